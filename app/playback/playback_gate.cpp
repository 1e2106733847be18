/*
 * Keeps one process-wide GateState behind all accessors and drives the audio session from it. The
 * slot is filled on first access and emptied by a reset, so values, session and route step are
 * renewed together, and references taken before a reset must not be used after it. The focus
 * coroutines suspend while obtaining the session, so the condition that decides is asked after the
 * wait.
 */
#include "app/playback/playback_gate.h"

#include <memory>

#include "app/core/async.h"
#include "app/core/desktop_log.h"

namespace kestu {

namespace {

struct GateState {
    ValueNotifier<std::int64_t> loud{0};
    ValueNotifier<bool> silenced{false};
    ValueNotifier<bool> recording{false};
    AudioSession session;
    std::function<QCoro::Task<void>()> routeReset;
};

std::unique_ptr<GateState>& gateSlot()
{
    static std::unique_ptr<GateState> state;
    return state;
}

GateState& gate()
{
    if (!gateSlot())
        gateSlot() = std::make_unique<GateState>();
    return *gateSlot();
}

}  // namespace

ValueNotifier<std::int64_t>& loudMedia() { return gate().loud; }
ValueNotifier<bool>& mediaSilenced() { return gate().silenced; }
ValueNotifier<bool>& micRecording() { return gate().recording; }

std::int64_t claimLoud(std::int64_t id)
{
    loudMedia().setValue(id);
    return id;
}

void releaseLoud(std::int64_t id)
{
    // Only the current holder can clear the claim: after claims by 7 and then 9, a late release by
    // 7 leaves 9 in place.
    if (loudMedia().value() == id)
        loudMedia().setValue(0);
}

void AudioSession::configureForMusic(QString focusGain)
{
    _setup = Setup{true, QStringLiteral("music"), QStringLiteral("media"), std::move(focusGain)};
}

void AudioSession::activate()
{
    // Without earlier set-up the focus gain becomes "gain"; after initMediaPlayback the
    // "gainTransient" chosen there stays.
    if (!_setup.configured)
        configureForMusic(QStringLiteral("gain"));
    _active = true;
    ++_activations;
}

void AudioSession::deactivate() { _active = false; }

AudioSession& audioSession() { return gate().session; }

QCoro::Task<AudioSession*> obtainAudioSession()
{
    Completer<bool> turn;
    turn.complete(true);
    co_await turn.future();
    co_return &audioSession();
}

void setAudioRouteReset(std::function<QCoro::Task<void>()> reset) { gate().routeReset = std::move(reset); }

void initMediaPlayback()
{
    try {
        audioSession().configureForMusic(QStringLiteral("gainTransient"));
    } catch (const std::exception& e) {
        dlog(QStringLiteral("playback: audio session set-up failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> holdAudioFocus(bool resetRoute)
{
    // Asked before the route reset as well, so a running recording keeps its route.
    if (micRecording().value())
        co_return;
    try {
        // If the reset step throws, the catch below ends the call and the session is not
        // activated.
        if (resetRoute && gate().routeReset) {
            auto resetting = gate().routeReset();
            co_await resetting;
        }
        auto obtaining = obtainAudioSession();
        AudioSession* session = co_await obtaining;
        // A recording that began during the wait wins.
        if (micRecording().value())
            co_return;
        session->activate();
    } catch (...) {
    }
}

QCoro::Task<void> releaseAudioFocusIf(std::function<bool()> stillIdle)
{
    try {
        auto obtaining = obtainAudioSession();
        AudioSession* session = co_await obtaining;
        // An empty callback counts as not idle and leaves the session as it is.
        if (stillIdle && stillIdle())
            session->deactivate();
    } catch (...) {
    }
}

void resetPlaybackGate() { gateSlot().reset(); }

}  // namespace kestu
