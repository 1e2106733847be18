// Call video: a decoded 1920×1080 picture handed to a 960×540 view and drawn
// (goal: under 4 ms, with no copy of the picture on the way); one frame of
// the ring's pulse (goal: under 1 ms); and a real 1280×720 at 30 frames
// loopback video call, both ways with sound, decoded at a 960×540 view
// (goal: under one core for both sides together).
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/screens/call/call_overlay.h"
#include "app/screens/call/call_video_view.h"
#include "bench/goals.h"
#include "platform/call_media.h"

namespace {

using namespace kestu::platform;

// Times three parts of call video: the hand-over and drawing of one picture, one frame of the
// ring, and a whole call between two engines in this process. The first two render widgets into
// images offscreen. The call is set up untimed, with offer, answer and candidates passed by hand,
// and then runs for five seconds while the CPU time of the process and the pictures that arrive
// are counted. main holds the results against the goals and returns the outcome as the exit code.
QImage callVideoBenchFrame()
{
    QImage frame(1920, 1080, QImage::Format_RGB32);
    QPainter p(&frame);
    QLinearGradient shade(0, 0, 1920, 1080);
    shade.setColorAt(0, QColor(30, 80, 160));
    shade.setColorAt(1, QColor(220, 140, 40));
    p.fillRect(frame.rect(), shade);
    return frame;
}

void callVideoBenchDrawFrame(benchmark::State& state)
{
    kestu::CallVideoView view;
    view.resize(960, 540);
    const QImage frame = callVideoBenchFrame();
    const RtcFrameSink sink = view.attachSink();
    QImage target(960, 540, QImage::Format_ARGB32_Premultiplied);
    std::int64_t copies = 0;
    for (auto _ : state) {
        sink(frame);
        // Lets anything the sink has posted to this thread run before the picture is checked and
        // drawn.
        QCoreApplication::processEvents();
        // The view holds the media's picture itself: a copy would have detached it.
        if (frame.isDetached())
            ++copies;
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    // A total over the run, not an average: a single copy gives 1, already over the limit of 0.5
    // in main.
    state.counters["full_frame_copies"] = double(copies);
}
BENCHMARK(callVideoBenchDrawFrame)->Unit(benchmark::kMillisecond);

void callVideoBenchRingFrame(benchmark::State& state)
{
    kestu::CallRing ring(nullptr);
    ring.resize(280, 280);
    QImage target(280, 280, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The ring is rendered without its background, so without this each frame would be drawn
        // over the last one. The clearing is part of the measured time.
        target.fill(Qt::transparent);
        ring.render(&target, {}, {}, QWidget::RenderFlags());
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(callVideoBenchRingFrame)->Unit(benchmark::kMicrosecond);

// User and system time of the whole process, all threads included, so both sides of the call are
// in it, and so is whatever the main thread does.
double callVideoBenchCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Keeps the event loop turning until done() holds or the time is up, and returns what done() says
// last. It polls without sleeping, so it serves the set-up and not the measured window.
bool callVideoBenchSpin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// One end of the call. The peer is declared after its engine and so is destroyed before it.
struct CallVideoBenchSide {
    std::unique_ptr<RtcEngine> engine;
    std::unique_ptr<RtcPeer> peer;
    // Candidates meant for this side's peer that came before its remote description was set.
    std::vector<RtcCandidate> held;
    bool remoteSet = false;
    QString videoTrack;
    // Shared with the video sink, which keeps the counter alive by itself, and atomic, so that
    // pictures may be counted on another thread than the one reading it.
    std::shared_ptr<std::atomic<int>> pictures = std::make_shared<std::atomic<int>>(0);
};

// Runs one asynchronous step: start gets a callback to call when the step is over. The result is
// false when that takes longer than five seconds; true says only that the callback came.
bool callVideoBenchStep(const std::function<void(std::function<void()>)>& start)
{
    bool done = false;
    start([&done] { done = true; });
    return callVideoBenchSpin([&] { return done; }, 5000);
}

// Measures one window of a running call. A missing engine, a failed step or video that does not
// arrive both ways ends it as skipped with an error, before anything is timed.
void callVideoBenchLoopback(benchmark::State& state)
{
    CallVideoBenchSide a, b;
    try {
        for (CallVideoBenchSide* side : {&a, &b}) {
            RtcMediaSettings settings;
            settings.microphoneSource = side == &a ? "audiotestsrc is-live=true wave=sine freq=440 volume=0.2"
                                                   : "audiotestsrc is-live=true wave=sine freq=660 volume=0.2";
            settings.cameraSource = "videotestsrc is-live=true pattern=ball";
            settings.remoteAudioTap = [](const QString&, const float*, int) {};
            side->engine = makeGstRtcEngine(settings);
            side->peer = side->engine->createPeer({});
        }
    } catch (const RtcError& error) {
        state.SkipWithError(error.what());
        return;
    }
    for (CallVideoBenchSide* side : {&a, &b}) {
        CallVideoBenchSide* other = side == &a ? &b : &a;
        // What this side gathers belongs to the other one: added at once if that peer has its
        // remote description, otherwise left in its held list.
        side->peer->onIceCandidate = [other](const RtcCandidate& c) {
            other->remoteSet ? void(other->peer->addIceCandidate(c)) : other->held.push_back(c);
        };
        side->peer->onTrack = [side](const RtcRemoteTrack& t) {
            if (t.kind == RtcKind::video)
                side->videoTrack = t.id;
        };
    }
    // Both tracks and the codec order come before createOffer, so that the offer describes them.
    a.peer->addTrack(a.engine->openMicrophone({}), "local");
    a.peer->addTrack(a.engine->openCamera({{}, 1280, 720, 30}), "local");
    a.peer->setCodecPreferences(1, {"video/H264", "video/VP8"});
    QString offer, answer;
    // Called once the side's remote description is in place. The flag goes up first, so later
    // candidates go straight to the peer, and then the held ones follow.
    const auto apply = [](CallVideoBenchSide& side) {
        side.remoteSet = true;
        for (const RtcCandidate& c : side.held)
            side.peer->addIceCandidate(c);
        side.held.clear();
    };
    // After a step that fails, the && keeps the remaining ones from starting.
    bool ok = callVideoBenchStep([&](auto done) { a.peer->createOffer([&offer, done](QString sdp, QString) { offer = sdp; done(); }); });
    ok = ok && callVideoBenchStep([&](auto done) { a.peer->setLocalDescription(RtcSdpType::offer, offer, [done](QString) { done(); }); });
    ok = ok && callVideoBenchStep([&](auto done) { b.peer->setRemoteDescription(RtcSdpType::offer, offer, [done](QString) { done(); }); });
    apply(b);
    // Added between the offer and the answer, so that the answer carries b's own sound and video
    // back to a.
    b.peer->addTrack(b.engine->openMicrophone({}), "local");
    b.peer->addTrack(b.engine->openCamera({{}, 1280, 720, 30}), "local");
    ok = ok && callVideoBenchStep([&](auto done) { b.peer->createAnswer([&answer, done](QString sdp, QString) { answer = sdp; done(); }); });
    ok = ok && callVideoBenchStep([&](auto done) { b.peer->setLocalDescription(RtcSdpType::answer, answer, [done](QString) { done(); }); });
    ok = ok && callVideoBenchStep([&](auto done) { a.peer->setRemoteDescription(RtcSdpType::answer, answer, [done](QString) { done(); }); });
    apply(a);
    // The track ids arrive through onTrack, and the sinks below need them.
    if (!ok || !callVideoBenchSpin([&] { return !a.videoTrack.isEmpty() && !b.videoTrack.isEmpty(); }, 10000)) {
        state.SkipWithError("the call did not carry video both ways");
        return;
    }
    for (CallVideoBenchSide* side : {&a, &b}) {
        auto pictures = side->pictures;
        // Asks for pictures at the size of the view, not the 1280×720 that is sent. The sink holds
        // the counter and not the side.
        side->peer->setVideoSink(side->videoTrack, [pictures](const QImage&) { ++*pictures; }, QSize(960, 540));
    }
    // Waits for more than ten pictures each way, to keep the start of the streams out of the
    // window.
    callVideoBenchSpin([&] { return *a.pictures > 10 && *b.pictures > 10; }, 10000);

    double cores = 0, fps = 0;
    for (auto _ : state) {
        const int before = *a.pictures + *b.pictures;
        const double cpuBefore = callVideoBenchCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        {
            // A sleeping event loop, so that only the media threads count.
            QEventLoop idle;
            QTimer::singleShot(5000, &idle, &QEventLoop::quit);
            idle.exec();
        }
        const double seconds = double(wall.elapsed()) / 1000.0;
        // CPU seconds per wall second: 3.5 s used in 5 s is 0.7 of a core.
        cores = (callVideoBenchCpuSeconds() - cpuBefore) / seconds;
        // Both sides' pictures are counted together and halved: 300 in 5 s is 30 a second each
        // way.
        fps = double(*a.pictures + *b.pictures - before) / seconds / 2;
        state.SetIterationTime(seconds);
    }
    state.counters["cores"] = cores;
    state.counters["received_fps_each_way"] = fps;
    for (CallVideoBenchSide* side : {&a, &b}) {
        // The sinks go before the peers close, so no more pictures are asked for during the
        // teardown.
        side->peer->setVideoSink(side->videoTrack, nullptr);
        side->peer->close();
    }
}
// One iteration is the whole five-second window, and its time is the measured wall time without
// the set-up.
BENCHMARK(callVideoBenchLoopback)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is made, which is when Qt picks its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The time limits are in milliseconds, also for the ring, which reports microseconds.
    // received_fps_each_way is only printed and has no goal.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("callVideoBenchDrawFrame", 4),
        kestu::bench::counterUnder("callVideoBenchDrawFrame", "full_frame_copies", 0.5),
        kestu::bench::timeUnder("callVideoBenchRingFrame", 1),
        kestu::bench::counterUnder("callVideoBenchLoopback", "cores", 1),
    });
    benchmark::Shutdown();
    return missed;
}
