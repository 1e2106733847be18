// What Qt's event loop costs on its own at the decorations' frame rate: the
// floor under bench_idle's moving seconds. A bare application with one
// 1280 × 800 window shown and a timer every 33 ms (the frame source's
// period), measured as bench_idle measures (the whole process, seconds
// 2–29 of 30): with nothing done on the timer, and with the least a tick
// that shows a change can do (a 52 × 52 spot written into the window's
// picture and shown; two such spots, shown with a flush each or one for
// both; a caret's blink alone and with two or four spots). Without the
// timer it is what the loop costs asleep. The cases "…ThenRest" and
// "…ThenTheCaret" stop their spots 15 s in, when the program's decorations
// rest, so their cpu_ms_per_s reads as bench_idle's does. `kernelTimerAlone` is the machine's own share: a timer
// file polled every 33 ms with no Qt loop at all.
// No goals: these are what bench_idle's goals are set against.
#include <benchmark/benchmark.h>

#include <sys/timerfd.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <QtCore/QTimer>
#include <QtGui/QBackingStore>
#include <QtGui/QConicalGradient>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QStaticText>
#include <QtGui/QRegion>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "bench/goals.h"
#include "bench/idle_seconds.h"

namespace {

constexpr int kSeconds = 30;
constexpr int kSettleSeconds = 2;
constexpr int kFrameMs = 33;
// As bench_idle: the program rests its decorations 15 s after the last input.
constexpr int kMovingMs = 15000;
constexpr int kRestedAfterSeconds = 16;

QWidget& window()
{
    static QWidget* shown = [] {
        auto* w = new QWidget;
        w->resize(1280, 800);
        w->show();
        return w;
    }();
    return *shown;
}

void report(benchmark::State& run, const std::vector<double>& seconds)
{
    run.counters["cpu_ms_per_s"] = kestu::bench::idleMean(seconds, kSettleSeconds);
    run.counters["resting_ms_per_s"] = kestu::bench::idleMean(seconds, kRestedAfterSeconds);
    const std::vector<double> moving(seconds.begin(), seconds.begin() + kRestedAfterSeconds);
    run.counters["moving_ms_per_s"] = kestu::bench::idleMean(moving, kSettleSeconds);
}

enum class Frames { Always, ThenRest };

// The mean CPU of seconds 2–29 while `tick` runs every frame (none: no
// timer), for all 30 s or for the first 15.
void measure(benchmark::State& run, const std::function<void()>& tick, Frames frames = Frames::Always)
{
    window();
    QCoreApplication::processEvents();
    for (auto _ : run) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        if (tick) {
            QObject::connect(&timer, &QTimer::timeout, tick);
            timer.start(kFrameMs);
            if (frames == Frames::ThenRest)
                QTimer::singleShot(kMovingMs, &timer, &QTimer::stop);
        }
        report(run, kestu::bench::idleSeconds(kSeconds));
    }
}

void restingLoop(benchmark::State& run) { measure(run, {}); }
BENCHMARK(restingLoop)->Iterations(1)->Unit(benchmark::kSecond);

void bareFrameTimer(benchmark::State& run)
{
    measure(run, [] {});
}
BENCHMARK(bareFrameTimer)->Iterations(1)->Unit(benchmark::kSecond);

// A timer file read every 33 ms, each second's CPU taken as idleSeconds
// takes it: what waking 30 times a second costs before any of Qt runs.
void kernelTimerAlone(benchmark::State& run)
{
    for (auto _ : run) {
        const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        if (timer < 0) {
            run.SkipWithError("no timer file");
            return;
        }
        const itimerspec every{{0, kFrameMs * 1000000L}, {0, kFrameMs * 1000000L}};
        timerfd_settime(timer, 0, &every, nullptr);
        std::vector<double> seconds;
        double before = kestu::bench::idleCpuMs();
        std::uint64_t frames = 0;
        for (int second = 0; second < kSeconds; ++second) {
            const std::uint64_t end = std::uint64_t(second + 1) * 1000 / kFrameMs;
            while (frames < end) {
                pollfd due{timer, POLLIN, 0};
                std::uint64_t expired = 0;
                if (poll(&due, 1, -1) > 0 && read(timer, &expired, sizeof expired) == sizeof expired)
                    frames += expired;
            }
            const double now = kestu::bench::idleCpuMs();
            seconds.push_back(now - before);
            before = now;
        }
        close(timer);
        report(run, seconds);
    }
}
BENCHMARK(kernelTimerAlone)->Iterations(1)->Unit(benchmark::kSecond);

// Writes `spots` into the window's picture, each between its own begin and
// end as a view's tick does; shows them with one flush each, or with one
// flush of their union (as the frame source's ticks are shown).
void showSpots(int& step, const std::vector<QRect>& spots, bool oneFlush)
{
    QWidget& w = window();
    QBackingStore* store = w.backingStore();
    QWindow* shown = w.windowHandle();
    if (!store || !shown || !shown->isExposed())
        return;
    const quint32 colour = 0xff000000u | quint32(++step & 0xff) << 8;
    QRegion all;
    for (const QRect& spot : spots) {
        store->beginPaint(spot);
        if (store->paintDevice()->devType() == QInternal::Image) {
            auto* picture = static_cast<QImage*>(store->paintDevice());
            for (int y = spot.top(); y <= spot.bottom(); ++y) {
                auto* line = reinterpret_cast<quint32*>(picture->scanLine(y)) + spot.left();
                std::fill(line, line + spot.width(), colour);
            }
        }
        store->endPaint();
        if (oneFlush)
            all += spot;
        else
            store->flush(spot, shown);
    }
    if (oneFlush)
        store->flush(all, shown);
}

void frameTimerShowingASpot(benchmark::State& run)
{
    int step = 0;
    measure(run, [&step] { showSpots(step, {QRect(100, 100, 52, 52)}, true); });
}
BENCHMARK(frameTimerShowingASpot)->Iterations(1)->Unit(benchmark::kSecond);

// Two spots of one frame, as the chat list's frame and a chat header's ring:
// one flush each, or one for both.
void frameTimerShowingTwoSpots(benchmark::State& run)
{
    int step = 0;
    const bool oneFlush = run.range(0) != 0;
    measure(run, [&step, oneFlush] {
        showSpots(step, {QRect(100, 100, 52, 52), QRect(700, 20, 52, 52)}, oneFlush);
    });
}
BENCHMARK(frameTimerShowingTwoSpots)->ArgName("one_flush")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// The chat list's schedule: its two spots in one flush a frame, then rest.
void twoSpotsThenRest(benchmark::State& run)
{
    int step = 0;
    measure(
        run, [&step] { showSpots(step, {QRect(100, 100, 52, 52), QRect(700, 20, 52, 52)}, true); },
        Frames::ThenRest);
}
BENCHMARK(twoSpotsThenRest)->Iterations(1)->Unit(benchmark::kSecond);

// A text caret's blink: a 2 × 20 spot shown every 500 ms on a timer of its
// own, as a focused composer's caret is. With `spots`, the frame timer shows
// them too, in one flush a frame; with `drawn`, the frame timer draws them
// (drawPictures).
struct Drawn;
void drawPictures(int& step, const std::vector<std::vector<Drawn>>& views);

void blinkingWith(benchmark::State& run, const std::vector<QRect>& spots, Frames frames = Frames::Always,
                  const std::vector<std::vector<Drawn>>* drawn = nullptr)
{
    int blinkStep = 0;
    QTimer blink;
    blink.setTimerType(Qt::PreciseTimer);
    QObject::connect(&blink, &QTimer::timeout, [&blinkStep] { showSpots(blinkStep, {QRect(600, 760, 2, 20)}, true); });
    blink.start(500);
    int step = 0;
    if (drawn)
        measure(run, [&step, drawn] { drawPictures(step, *drawn); }, frames);
    else if (spots.empty())
        measure(run, {});
    else
        measure(run, [&step, &spots] { showSpots(step, spots, true); }, frames);
}

// What a chat with a dressed-up peer shows while nothing is touched: a
// blinking caret alone (its decorations at rest), and with the four spots
// that move before they rest (the list row's frame and name, the header's
// ring and name).
void aCaretBlinking(benchmark::State& run) { blinkingWith(run, {}); }
BENCHMARK(aCaretBlinking)->Iterations(1)->Unit(benchmark::kSecond);

const std::vector<QRect>& dressedChatSpots()
{
    static const std::vector<QRect> spots{
        QRect(16, 120, 52, 52), QRect(80, 124, 140, 18), QRect(420, 8, 44, 44), QRect(472, 12, 140, 18)};
    return spots;
}

void fourSpotsAndACaret(benchmark::State& run) { blinkingWith(run, dressedChatSpots()); }
BENCHMARK(fourSpotsAndACaret)->Iterations(1)->Unit(benchmark::kSecond);

// A chat's schedule when its peer is not dressed up: the list's two spots
// beside it and the caret, then the caret.
void twoSpotsAndACaretThenTheCaret(benchmark::State& run)
{
    static const std::vector<QRect> spots{QRect(100, 100, 52, 52), QRect(700, 20, 52, 52)};
    blinkingWith(run, spots, Frames::ThenRest);
}
BENCHMARK(twoSpotsAndACaretThenTheCaret)->Iterations(1)->Unit(benchmark::kSecond);

// The dressed chat's schedule: the four spots and the caret, then the caret.
void fourSpotsAndACaretThenTheCaret(benchmark::State& run)
{
    blinkingWith(run, dressedChatSpots(), Frames::ThenRest);
}
BENCHMARK(fourSpotsAndACaretThenTheCaret)->Iterations(1)->Unit(benchmark::kSecond);

// What Qt's painter costs to draw what the decorations' ticks show, not the
// least change a spot can make: an avatar frame's step over the ground under
// it, and a name's letters in a sliding gradient over theirs. Each view's
// spots are drawn between one begin and end of the window's picture, and
// all of a frame's are shown with one flush, as the program's ticks are.
struct Drawn {
    QRect spot;
    bool name = false;
};

// An opaque ground as large as the largest spot.
const QImage& groundPicture()
{
    static const QImage ground = [] {
        QImage picture(160, 60, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&picture);
        QLinearGradient shade(0, 0, 160, 60);
        shade.setColorAt(0, QColor(0x23, 0x2a, 0x36));
        shade.setColorAt(1, QColor(0x2e, 0x36, 0x44));
        p.fillRect(picture.rect(), shade);
        return picture;
    }();
    return ground;
}

// 24 steps of a ring turning, `size` across, kept as an avatar frame's
// steps are.
const std::vector<QImage>& ringSteps(int size)
{
    static std::map<int, std::vector<QImage>> made;
    std::vector<QImage>& steps = made[size];
    for (int i = int(steps.size()); i < 24; ++i) {
        QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        QConicalGradient turn(size / 2.0, size / 2.0, i * 15.0);
        turn.setColorAt(0, QColor(0xff, 0x6b, 0x6b));
        turn.setColorAt(0.5, QColor(0xff, 0xd9, 0x3d));
        turn.setColorAt(1, QColor(0xff, 0x6b, 0x6b));
        p.setPen(QPen(QBrush(turn), 3));
        p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
        steps.push_back(std::move(picture));
    }
    return steps;
}

void drawPictures(int& step, const std::vector<std::vector<Drawn>>& views)
{
    QWidget& w = window();
    QBackingStore* store = w.backingStore();
    QWindow* shown = w.windowHandle();
    if (!store || !shown || !shown->isExposed())
        return;
    ++step;
    QRegion all;
    for (const std::vector<Drawn>& view : views) {
        QRegion spots;
        for (const Drawn& drawn : view)
            spots += drawn.spot;
        store->beginPaint(spots);
        {
            QPainter p(store->paintDevice());
            for (const Drawn& drawn : view) {
                const QRect& r = drawn.spot;
                p.setClipRect(r);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(r.topLeft(), groundPicture(), QRect(QPoint(), r.size()));
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                if (!drawn.name) {
                    const std::vector<QImage>& steps = ringSteps(r.width());
                    p.drawImage(r.topLeft(), steps[std::size_t(step) % steps.size()]);
                    continue;
                }
                // The gradient slides a pixel a frame and repeats.
                const double shift = step % r.width();
                QLinearGradient slide(r.left() + shift, 0, r.right() + shift, 0);
                slide.setSpread(QGradient::RepeatSpread);
                slide.setColorAt(0, QColor(0xff, 0xd7, 0x00));
                slide.setColorAt(0.5, QColor(0xff, 0xf4, 0xb0));
                slide.setColorAt(1, QColor(0xff, 0xd7, 0x00));
                p.setPen(QPen(QBrush(slide), 1));
                // Laid out once, as a view keeps its text's layout.
                static const QStaticText letters(QStringLiteral("Bob Fischer"));
                p.drawStaticText(r.topLeft(), letters);
            }
        }
        store->endPaint();
        all += spots;
    }
    store->flush(all, shown);
}

// The chat list's row of a dressed-up peer: its frame and its name.
const std::vector<Drawn>& listRowPictures()
{
    static const std::vector<Drawn> row{{QRect(16, 120, 52, 52)}, {QRect(80, 124, 140, 18), true}};
    return row;
}

// The chat list's schedule, its pictures drawn, then rest.
void twoPicturesThenRest(benchmark::State& run)
{
    int step = 0;
    const std::vector<std::vector<Drawn>> views{listRowPictures()};
    measure(run, [&step, &views] { drawPictures(step, views); }, Frames::ThenRest);
}
BENCHMARK(twoPicturesThenRest)->Iterations(1)->Unit(benchmark::kSecond);

// A chat's schedule without a dressed-up peer: the list's row beside it and
// the caret, then the caret.
void twoPicturesAndACaretThenTheCaret(benchmark::State& run)
{
    const std::vector<std::vector<Drawn>> views{listRowPictures()};
    blinkingWith(run, {}, Frames::ThenRest, &views);
}
BENCHMARK(twoPicturesAndACaretThenTheCaret)->Iterations(1)->Unit(benchmark::kSecond);

// The dressed chat's schedule: the list's row, the header's ring and name,
// and the caret, then the caret.
void fourPicturesAndACaretThenTheCaret(benchmark::State& run)
{
    const std::vector<std::vector<Drawn>> views{
        listRowPictures(), {{QRect(420, 8, 44, 44)}, {QRect(472, 12, 140, 18), true}}};
    blinkingWith(run, {}, Frames::ThenRest, &views);
}
BENCHMARK(fourPicturesAndACaretThenTheCaret)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return kestu::bench::benchMain(argc, argv, {});
}
