// A media command runner that runs nothing: it records every argument list,
// answers each session from a script (return code, log, bytes written to the
// output path), can hold sessions open until released, and answers probes
// from a table.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>

#include <QtCore/QFile>

#include "app/media/media_command_runner.h"

namespace kestu::tests {

class FakeMediaRunner : public MediaCommandRunner {
public:
    struct Answer {
        int returnCode = 0;
        QString log;
        QByteArray output;  // written to the last argument when not empty
        std::vector<MediaStatistics> statistics;
        bool hold = false;  // ends only by `release` or a cancel
    };

    struct Started {
        int id = 0;
        QStringList arguments;
        MediaSessionHooks hooks;
        Answer answer;
        Completer<MediaSessionEnd> end;
    };

    // Answers used in order; once used up, the last one again (0 with no
    // output when none was given).
    std::deque<Answer> answers;
    std::map<QString, MediaProbe> probes;
    std::vector<std::shared_ptr<Started>> sessions;
    std::vector<int> cancelled;

    MediaSession start(QStringList arguments, MediaSessionHooks hooks) override
    {
        auto started = std::make_shared<Started>();
        started->id = int(sessions.size()) + 1;
        started->arguments = arguments;
        started->hooks = std::move(hooks);
        if (!answers.empty()) {
            started->answer = answers.front();
            if (answers.size() > 1)
                answers.pop_front();
        }
        sessions.push_back(started);
        for (const MediaStatistics& report : started->answer.statistics) {
            if (started->hooks.onStatistics)
                started->hooks.onStatistics(report);
        }
        if (!started->answer.hold)
            finish(*started, started->answer.returnCode);
        return MediaSession{started->id, started->end.future()};
    }

    void cancel(int sessionId) override
    {
        cancelled.push_back(sessionId);
        for (const auto& started : sessions) {
            if (started->id == sessionId && !started->end.isDone())
                started->end.complete(MediaSessionEnd{sessionId, kMediaSessionCancelled, started->answer.log});
        }
    }

    // Ends a held session with its scripted answer.
    void release(int sessionId)
    {
        for (const auto& started : sessions) {
            if (started->id == sessionId)
                finish(*started, started->answer.returnCode);
        }
    }

    QCoro::Task<std::optional<MediaProbe>> probe(QString path) override
    {
        probed.push_back(path);
        const auto it = probes.find(path);
        if (it == probes.end())
            co_return std::nullopt;
        co_return it->second;
    }

    std::vector<QString> probed;

private:
    static void finish(Started& started, int code)
    {
        if (started.end.isDone())
            return;
        if (!started.answer.output.isEmpty() && !started.arguments.isEmpty()) {
            QFile out(started.arguments.last());
            if (out.open(QIODevice::WriteOnly))
                out.write(started.answer.output);
        }
        started.end.complete(MediaSessionEnd{started.id, code, started.answer.log});
    }
};

// Puts a fake runner in for one test and the real one back afterwards.
class FakeMediaRunnerScope {
public:
    FakeMediaRunnerScope()
    {
        auto fake = std::make_unique<FakeMediaRunner>();
        _fake = fake.get();
        setMediaCommandRunner(std::move(fake));
    }
    ~FakeMediaRunnerScope() { setMediaCommandRunner(nullptr); }
    FakeMediaRunnerScope(const FakeMediaRunnerScope&) = delete;
    FakeMediaRunnerScope& operator=(const FakeMediaRunnerScope&) = delete;

    FakeMediaRunner& operator*() const { return *_fake; }
    FakeMediaRunner* operator->() const { return _fake; }

private:
    FakeMediaRunner* _fake;
};

}  // namespace kestu::tests
