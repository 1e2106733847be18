// Values of the preference store that take long to encode (the chat list,
// the carts): the encoding runs on a worker thread, one at a time, and of the
// writes asked for meanwhile only the newest of each key follows. The store
// itself is written on the UI thread, and only the store the write was asked
// of (a store replaced meanwhile gets nothing).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

namespace kestu {

class Prefs;

class PrefsWriter : public QObject {
    Q_OBJECT
public:
    // Runs on a worker thread: it may read only what it holds. None writes
    // nothing.
    using Encode = std::function<std::optional<QString>()>;

    explicit PrefsWriter(QObject* parent = nullptr);
    ~PrefsWriter() override;

    // Encodes off the UI thread and stores the text under `key` in the
    // current store.
    void write(QString key, Encode encode);
    // Waits for the encoding under way and writes everything asked for.
    void finish();
    // Nothing encoding and nothing waiting.
    bool idle() const { return !_running && _waiting.empty(); }
    // Encodings started so far.
    int encodings() const { return _encodings; }

Q_SIGNALS:
    // After each text reached the store.
    void written(const QString& key);

private:
    struct Job {
        QString key;
        Encode encode;
        QPointer<Prefs> store;
    };

    void startNext();
    void apply();

    QFutureWatcher<std::optional<QString>> _watcher;
    QFuture<std::optional<QString>> _encoding;
    bool _running = false;
    Job _job;
    std::vector<Job> _waiting;
    int _encodings = 0;
};

}  // namespace kestu
