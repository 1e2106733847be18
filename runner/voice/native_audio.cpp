/*
 * Builds the audio control from three engine callbacks and routes the channel's calls to it.
 * Installing loads no model: the library is opened and the worker thread started when the control
 * calls startWorker.
 */
#include "runner/voice/native_audio.h"

#include <QtCore/QCoreApplication>

#include <QCoro/QCoroTask>

#include "app/calls/desktop_noise.h"
#include "platform/call_media.h"
#include "runner/voice/audio_control.h"
#include "runner/voice/capture_stage.h"
#include "runner/voice/deep_filter_worker.h"
#include "runner/voice/microphone_denoiser.h"

namespace kestu {

namespace {

// Takes its arguments by value so that the coroutine frame owns them; an exception from
// HandleAudioCall is kept in the task for whoever awaits it.
QCoro::Task<QVariant> nativeAudioAnswer(AudioControl* control, QString method, QVariant argument)
{
    co_return control->HandleAudioCall(method, argument);
}

}  // namespace

void installNativeAudio()
{
    AudioEngineAccess engine;
    engine.available = [] { return platform::rtcCaptureAvailable(); };
    engine.setCapturePostProcessor = [](MicrophoneDenoiser& denoiser) {
        // Never freed: capture threads may hold it until the process ends.
        auto* shared = new SharedCaptureStage(
            denoiser, [&denoiser]() -> std::unique_ptr<CustomProcessing> {
                // The non-const reference picks the constructor that follows the shared stage's
                // settings but keeps its own filter state.
                return std::make_unique<MicrophoneDenoiser>(denoiser);
            });
        return platform::setCapturePostProcessor([shared] { return shared->attach(); });
    };
    engine.startWorker = [] {
        return DeepFilterWorker::start(loadDeepFilterLibrary(QCoreApplication::applicationDirPath()));
    };
    auto* control = new AudioControl(std::move(engine));
    setAudioChannelHandler([control](QString method, QVariant argument) {
        return nativeAudioAnswer(control, std::move(method), std::move(argument));
    });
}

}  // namespace kestu
