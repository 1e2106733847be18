// One side of a call through the local server for tests that measure tones:
// a user signed in on a connection of its own, with a call controller on the
// real media engine, whose microphone plays a tone and whose received sound
// is kept per track.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "app/calls/call_controller.h"
#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "platform/call_media.h"
#include "tests/support/await.h"
#include "tests/support/heard_tracks.h"
#include "tests/support/wait.h"

namespace kestu::tests {

struct LocalCallSide {
    HeardTracks ear;
    std::unique_ptr<platform::RtcEngine> engine;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<CallController> calls;
    std::uint64_t userId = 0;
};

// Signs `name` in with `password`; its microphone plays `hz` (or is
// `microphoneSource` when given), its camera (when given) is `cameraSource`.
// Throws RtcError where the media engine is missing.
inline std::unique_ptr<LocalCallSide> signInCallSide(const QString& name, const QString& password,
                                                     std::uint64_t userId, int hz, const QString& cameraSource = {},
                                                     const QString& microphoneSource = {})
{
    auto made = std::make_unique<LocalCallSide>();
    platform::RtcMediaSettings settings;
    settings.microphoneSource = microphoneSource.isEmpty()
                                    ? QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=%1").arg(hz)
                                    : microphoneSource;
    if (!cameraSource.isEmpty())
        settings.cameraSource = cameraSource;
    LocalCallSide* raw = made.get();
    settings.remoteAudioTap = [raw](const QString& track, const float* samples, int count) {
        raw->ear.hear(track, samples, count);
    };
    made->engine = platform::makeGstRtcEngine(settings);
    made->api = std::make_unique<ApiService>();
    made->api->connect();
    EXPECT_TRUE(await(made->api->awaitTransport()));
    const AuthResult signedIn = await(api::login(*made->api, name, password));
    made->api->markHealthy(signedIn.socket);
    made->userId = userId;
    CallEnvironment env;
    env.engine = made->engine.get();
    env.userId = [userId] { return std::optional<std::uint64_t>(userId); };
    made->calls = std::make_unique<CallController>(*made->api, env);
    return made;
}

// The peer's voice as this side hears it: frequency and level.
inline std::pair<double, double> heardVoice(LocalCallSide& side)
{
    QString voice;
    EXPECT_TRUE(waitUntil([&] {
        for (const QString& track : side.calls->remoteAudioTracks())
            if (track != side.calls->remoteScreenAudioTrackId())
                voice = track;
        return !voice.isEmpty();
    }, 10000));
    side.ear.forget();
    std::vector<float> samples;
    EXPECT_TRUE(waitUntil([&] { return !(samples = side.ear.last(voice, 24000)).empty(); }, 10000));
    return measureTone(samples);
}

}  // namespace kestu::tests
