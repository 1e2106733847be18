/*
 * Runs slow encoders on the thread pool and puts their texts into the preference store on the
 * writer's own thread. write queues a job, startNext launches the first one waiting, and apply
 * stores its result and calls startNext again, so the queue drains itself.
 */
#include "app/core/prefs_writer.h"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>

#include "app/core/prefs.h"

namespace kestu {

PrefsWriter::PrefsWriter(QObject* parent)
    : QObject(parent)
{
    connect(&_watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this] {
        // finish() may already have applied this result, or a newer encoding may be running by the
        // time the signal arrives; both are filtered out here.
        if (_running && _encoding.isFinished())
            apply();
    });
}

// An encoding still under way holds its own copy of what it encodes; its
// text is dropped.
PrefsWriter::~PrefsWriter() = default;

void PrefsWriter::write(QString key, Encode encode)
{
    Job job{std::move(key), std::move(encode), &prefs()};
    // The job under way is not in this list. With a running, writes of a, b, a leave the newest a
    // and then b waiting.
    auto same = std::find_if(_waiting.begin(), _waiting.end(), [&job](const Job& j) { return j.key == job.key; });
    if (same != _waiting.end())
        *same = std::move(job);
    else
        _waiting.push_back(std::move(job));
    if (!_running)
        startNext();
}

void PrefsWriter::finish()
{
    // apply() starts the next job and sets _running again, so the loop lasts until the queue is
    // empty.
    while (_running) {
        _encoding.waitForFinished();
        apply();
    }
}

void PrefsWriter::startNext()
{
    if (_waiting.empty())
        return;
    _job = std::move(_waiting.front());
    _waiting.erase(_waiting.begin());
    _running = true;
    ++_encodings;
    _encoding = QtConcurrent::run([encode = _job.encode]() -> std::optional<QString> {
        try {
            return encode();
        } catch (...) {
            // An exception counts as no text; otherwise result() would throw it again in apply().
            return std::nullopt;
        }
    });
    _watcher.setFuture(_encoding);
}

void PrefsWriter::apply()
{
    _running = false;
    const std::optional<QString> text = _encoding.result();
    Job done = std::move(_job);
    _job = {};
    if (text && done.store && done.store == &prefs()) {
        done.store->setString(done.key, *text);
        Q_EMIT written(done.key);
    }
    startNext();
}

}  // namespace kestu
