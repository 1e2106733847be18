// Runs one built app: the current value of every name, the seven actions,
// the rules' conditions and the filling of "{name}" placeholders. Listeners
// are told once after each batch of actions (and after a removed list item);
// resetting and restoring from outside tell nobody. UI thread only.
#pragma once

#include <functional>

#include <limits>

#include <QtCore/QHash>

#include "app/apps/builder/app_doc.h"
#include "app/core/value_notifier.h"

namespace kestu {

class AppMachine : public ChangeNotifier {
    Q_OBJECT
public:
    // Holds the start value of every declared variable, in document order.
    explicit AppMachine(AppDoc doc, QObject* parent = nullptr);

    const AppDoc& doc() const { return _doc; }

    // What "say" does with its filled text; without one it does nothing.
    void setSayHandler(std::function<void(const QString&)> handler) { _say = std::move(handler); }
    // Told when a value was refused because the app's values would outgrow
    // their total cap.
    void setFullHandler(std::function<void()> handler) { _onFull = std::move(handler); }
    // The units all values hold now.
    qsizetype units() const { return _units; }

    // The stored value, else the first declared variable's start value,
    // else the whole number 0.
    AppValue valueOf(const QString& name) const;
    // Whether anything is stored under the name.
    bool holds(const QString& name) const { return _index.contains(name); }

    QString fill(const QString& text) const;
    // Runs the actions in order; false when one was refused for the total
    // cap, which ends the run there.
    bool run(const AppActions& actions);
    void fire(const AppPiece& piece, const QString& event);
    void setValue(const AppPiece& piece, AppValue value);
    void removeAt(const QString& name, qsizetype index);
    void reset(const QString& name);
    void restore(const AppJson& saved);
    bool test(const std::optional<AppCond>& cond) const;

    // Every stored name and its value, in the order they were first stored.
    AppJson toJson() const;

private:
    // False, and nothing stored, when the value would take the total past
    // its cap (a value that grows smaller is always stored).
    bool store(const QString& name, AppValue value);
    bool act(const AppAction& action);

    AppDoc _doc;
    std::vector<std::pair<QString, AppValue>> _values;
    QHash<QString, qsizetype> _index;
    std::function<void(const QString&)> _say;
    std::function<void()> _onFull;
    qsizetype _units = 0;
};

}  // namespace kestu
