// A voice recorder for tests: its start answers when the test says so (or at
// once), and its stop gives a real take file of the size the test chose, in
// a folder of the test's own, so what the chat does with the file can be seen.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>

#include "app/core/async.h"
#include "app/recording/recording_audio.h"
#include "app/recording/recording_noise.h"
#include "app/recording/voice_recorder.h"
#include "tests/support/singletons.h"

namespace kestu::tests {

[[maybe_unused]] inline const bool registeredRecordingResets = registerSingletonReset(ResetLayer::media, [] {
    voiceRecorderFactory() = nullptr;
    audioCaptureFactory() = nullptr;
    recordingNoiseRunner() = nullptr;
    RecordingAudio::reset();
});

struct FakeVoiceScript {
    // Start answers at once when true; otherwise it waits for releaseStart().
    bool startAtOnce = true;
    bool startResult = true;
    // Bytes of the take that stop gives; 0: no file.
    int takeBytes = 4096;
    std::vector<QString> calls;
    std::vector<QString> takes;  // every take file handed out
    std::optional<Completer<bool>> pendingStart;
    int alive = 0;
    QTemporaryDir folder;

    void releaseStart(bool result = true)
    {
        if (pendingStart)
            pendingStart->complete(result);
        pendingStart.reset();
    }
    int count(const QString& call) const
    {
        return int(std::count(calls.begin(), calls.end(), call));
    }
    bool running = false;
};

class FakeVoiceRecorder final : public VoiceRecorder {
public:
    explicit FakeVoiceRecorder(std::shared_ptr<FakeVoiceScript> script)
        : _script(std::move(script))
    {
        ++_script->alive;
    }
    ~FakeVoiceRecorder() override { --_script->alive; }

    QCoro::Task<bool> start() override
    {
        auto script = _script;
        script->calls.push_back(QStringLiteral("start"));
        bool ok = script->startResult;
        if (!script->startAtOnce) {
            script->pendingStart.emplace();
            auto waiting = script->pendingStart->future();
            ok = co_await waiting;
        }
        script->running = ok;
        co_return ok;
    }

    QCoro::Task<std::optional<QString>> stop() override
    {
        auto script = _script;
        script->calls.push_back(QStringLiteral("stop"));
        script->running = false;
        if (script->takeBytes <= 0)
            co_return std::nullopt;
        const QString path = script->folder.path() + QStringLiteral("/voice_") +
                             QString::number(script->takes.size() + 1) + QStringLiteral(".m4a");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(script->takeBytes, 'v'));
        file.close();
        script->takes.push_back(path);
        co_return path;
    }

    QCoro::Task<void> pause() override
    {
        _script->calls.push_back(QStringLiteral("pause"));
        co_return;
    }
    QCoro::Task<void> resume() override
    {
        _script->calls.push_back(QStringLiteral("resume"));
        co_return;
    }
    QCoro::Task<void> dispose() override
    {
        _script->calls.push_back(QStringLiteral("dispose"));
        _script->running = false;
        co_return;
    }

private:
    std::shared_ptr<FakeVoiceScript> _script;
};

// Makes every chat's recorder a fake driven by the returned script.
inline std::shared_ptr<FakeVoiceScript> installFakeVoiceRecorder()
{
    auto script = std::make_shared<FakeVoiceScript>();
    voiceRecorderFactory() = [script] { return std::make_unique<FakeVoiceRecorder>(script); };
    return script;
}

}  // namespace kestu::tests
