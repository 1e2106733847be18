// Audio bubbles: a change of the now-playing controller with 200 audio
// bubbles on screen (goal: under 0.5 ms, only the active ones redraw), one
// frame of the progress fill painted in its own rectangle (goal: under
// 0.2 ms), and a 250 px album sleeve painted (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/music/album_art.h"
#include "app/music/audio_bubble.h"
#include "app/playback/audio_engine.h"
#include "bench/goals.h"
#include "bench/instant_audio_engine.h"
#include "app/theme/theme.h"

namespace {

using namespace kestu;

// Id, size and file name all follow from the id, so no two voices are alike: id 1 gives 1,001
// bytes and voice_1.ogg. The length is the same 60,000 ms that the benchmarks give their engine.
Attachment audioBenchVoice(std::uint64_t id)
{
    Attachment a;
    a.set_id(id);
    a.set_size(1000 + id);
    a.set_filename("voice_" + std::to_string(id) + ".ogg");
    a.set_mime_type("audio/ogg");
    a.set_duration_ms(60'000);
    return a;
}

void controllerChangeWith200Bubbles(benchmark::State& state)
{
    // The second function answers with a fixed path at once, so no download or lookup enters the
    // time. The controller is declared before the bubbles and so destroyed after them, as they
    // hold a pointer to it.
    NowPlayingController controller([] { return std::make_unique<bench::InstantAudioEngine>(60'000); },
                                     [](PlayingItem) -> QCoro::Task<QString> { co_return QStringLiteral("/x"); });
    std::vector<std::unique_ptr<AudioBubble>> bubbles;
    for (std::uint64_t id = 1; id <= 200; ++id) {
        AttachmentViewArgs args;
        args.attachment = audioBenchVoice(id);
        bubbles.push_back(std::make_unique<AudioBubble>(args, &controller));
    }
    // Ids start at 1, so index 100 is the voice with id 101.
    const PlayingItem item = bubbles[100]->item();
    for (auto _ : state)
        controller.scrub(item, 0.5);
    benchmark::DoNotOptimize(bubbles[0]->refreshes());
    // Bubble 0 has id 1 and is never scrubbed, so its count has to stay at 0 however many rounds
    // ran. A single redraw means that a change reached a bubble of another item, and the run is
    // reported as failed.
    if (bubbles[0]->refreshes() != 0)
        state.SkipWithError("a bubble of another item redrew");
}
BENCHMARK(controllerChangeWith200Bubbles)->Unit(benchmark::kMicrosecond);

void fillFramePainted(benchmark::State& state)
{
    NowPlayingController controller([] { return std::make_unique<bench::InstantAudioEngine>(60'000); },
                                     [](PlayingItem) -> QCoro::Task<QString> { co_return QStringLiteral("/x"); });
    AttachmentViewArgs args;
    args.attachment = audioBenchVoice(1);
    AudioBubble bubble(args, &controller);
    QImage image(240, 50, QImage::Format_ARGB32_Premultiplied);
    // Looked up once, outside the loop, so only the frame and its painting are timed.
    const KestuSkin& skin = skinOf(nullptr);
    for (auto _ : state) {
        bubble.fill()->frame(16'000);
        // A new painter each round, so its setup and the clip count towards the frame. The clip is
        // exactly the bubble's rectangle, leaving the image's last 6 rows untouched.
        QPainter p(&image);
        p.setClipRect(QRect(0, 0, 240, 44));
        bubble.paint(p, QRectF(0, 0, 240, 44), skin);
    }
}
BENCHMARK(fillFramePainted)->Unit(benchmark::kMicrosecond);

void sleevePainted(benchmark::State& state)
{
    AlbumSleeve sleeve(AlbumCardData{1, QStringLiteral("Night Trains"), QStringLiteral("Mara Quill"), 1999, 9, 0, 0},
                       250);
    // Sized from the widget instead of the 250 passed in, so whatever size the sleeve takes fits.
    QImage image(sleeve.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The image has an alpha channel, and render would blend onto the previous round's
        // picture. Clearing it is part of the measured time.
        image.fill(Qt::transparent);
        sleeve.render(&image);
    }
}
BENCHMARK(sleevePainted)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when the platform is chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Goals are in milliseconds even though the benchmarks print microseconds: 0.5 here means 500
    // µs. The names must match the registered functions.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("controllerChangeWith200Bubbles", 0.5),
        kestu::bench::timeUnder("fillFramePainted", 0.2),
        kestu::bench::timeUnder("sleevePainted", 1),
    });
    benchmark::Shutdown();
    return missed;
}
