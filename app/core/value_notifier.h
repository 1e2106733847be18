// A value that tells its listeners when it changes. Setting the value it
// already holds tells nobody. UI thread only.
#pragma once

#include <utility>

#include <QtCore/QObject>

namespace kestu {

// The signal half; templates cannot declare signals.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

template <class T>
class ValueNotifier : public ChangeNotifier {
public:
    explicit ValueNotifier(T initial = T{}, QObject* parent = nullptr)
        : ChangeNotifier(parent)
        , _value(std::move(initial))
    {
    }

    const T& value() const { return _value; }

    void setValue(T value)
    {
        if (_value == value)
            return;
        _value = std::move(value);
        Q_EMIT changed();
    }

private:
    T _value;
};

}  // namespace kestu
