// One loopback call with real media: how long after ICE connects the first
// audio arrives (goal: under 500 ms), and what the call costs (goal: under
// 5 % of one core, both sides together).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include "platform/call_media.h"

namespace {

using namespace kestu::platform;

// Joins two media engines in one process by passing the offer, the answer and the ICE candidates
// between their peers by hand, each step waiting in callAudioSpin for its callback. The tap of the
// callee's engine stamps the first audio and the callee's state callback stamps the connection,
// both on one clock. The CPU time of the process is then read before and after five seconds of
// running call. The exit code is 0 when both goals are met, 2 when one is missed and 1 when the
// call does not connect.
double callAudioCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Turns the event loop until done() holds or ms milliseconds have passed, then asks done() once
// more, so a condition met in the last round still counts. It polls without sleeping and so costs
// CPU of its own, which is why the measured stretch below does not use it.
bool callAudioSpin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::atomic<qint64> firstAudioAt{0};
    QElapsedTimer clock;
    clock.start();
    RtcMediaSettings settings;
    settings.microphoneSource = "audiotestsrc is-live=true samplesperbuffer=960 wave=sine freq=440 volume=0.2";
    settings.remoteAudioTap = [&](const QString&, const float*, int) {
        qint64 expected = 0;
        // Only the first buffer replaces the 0, which stands for "no audio yet"; for later ones
        // the exchange fails and the stamp stays.
        firstAudioAt.compare_exchange_strong(expected, clock.nsecsElapsed());
    };
    auto engine = makeGstRtcEngine(settings);
    RtcMediaSettings quiet = settings;
    quiet.remoteAudioTap = [](const QString&, const float*, int) {};
    auto other = makeGstRtcEngine(quiet);

    auto caller = other->createPeer({});
    auto callee = engine->createPeer({});
    bool calleeRemote = false, callerRemote = false;
    std::vector<RtcCandidate> toCallee, toCaller;
    // A candidate can turn up before the other peer has its remote description, and cannot be
    // added until then, so it waits in a list until the flag is set.
    caller->onIceCandidate = [&](const RtcCandidate& c) { calleeRemote ? void(callee->addIceCandidate(c)) : toCallee.push_back(c); };
    callee->onIceCandidate = [&](const RtcCandidate& c) { callerRemote ? void(caller->addIceCandidate(c)) : toCaller.push_back(c); };
    qint64 connectedAt = 0;
    callee->onConnectionState = [&](RtcPeerState s) {
        if (s == RtcPeerState::connected && !connectedAt)
            connectedAt = clock.nsecsElapsed();
    };
    // Only the caller adds a track, so the sound runs one way, towards the engine whose tap keeps
    // the time.
    caller->addTrack(other->openMicrophone({}), "local");

    QString offer, answer;
    bool step = false;
    caller->createOffer([&](QString sdp, QString) { offer = sdp; step = true; });
    callAudioSpin([&] { return step; }, 5000);
    // Cleared before the next request, not after it, so that a callback that runs at once is not
    // lost.
    step = false;
    caller->setLocalDescription(RtcSdpType::offer, offer, [&](QString) { step = true; });
    callAudioSpin([&] { return step; }, 5000);
    step = false;
    callee->setRemoteDescription(RtcSdpType::offer, offer, [&](QString) { step = true; });
    callAudioSpin([&] { return step; }, 5000);
    calleeRemote = true;
    for (const auto& c : toCallee)
        callee->addIceCandidate(c);
    step = false;
    callee->createAnswer([&](QString sdp, QString) { answer = sdp; step = true; });
    callAudioSpin([&] { return step; }, 5000);
    step = false;
    callee->setLocalDescription(RtcSdpType::answer, answer, [&](QString) { step = true; });
    callAudioSpin([&] { return step; }, 5000);
    step = false;
    caller->setRemoteDescription(RtcSdpType::answer, answer, [&](QString) { step = true; });
    callAudioSpin([&] { return step; }, 5000);
    callerRemote = true;
    for (const auto& c : toCaller)
        caller->addIceCandidate(c);

    if (!callAudioSpin([&] { return connectedAt && firstAudioAt; }, 10000)) {
        std::printf("the call did not connect\n");
        return 1;
    }
    const double firstAudioMs = double(firstAudioAt - connectedAt) / 1e6;

    const double cpuBefore = callAudioCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    {
        // A sleeping event loop, so that only the media threads count.
        QEventLoop idle;
        QTimer::singleShot(5000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    // CPU seconds over wall seconds: 0.15 s used in 5 s gives 3 %.
    const double share = (callAudioCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0) * 100.0;

    std::printf("first audio %.0f ms after connecting (goal < 500)\n", firstAudioMs);
    std::printf("call cost %.1f %% of one core (goal < 5)\n", share);
    return firstAudioMs < 500 && share < 5 ? 0 : 2;
}
