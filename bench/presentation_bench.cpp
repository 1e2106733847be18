// Presentations: decoding and encoding a 255,000-byte deck of 100 slides
// (goal under 10 ms each), and painting a slide of 60 nodes at 1920 x 1080
// (goal under 8 ms).
#include <benchmark/benchmark.h>

#include <string>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/canvas/presentation_data.h"
#include "app/screens/work/presentation/presentation_slide_view.h"
#include "bench/goals.h"

namespace {

// Measures decoding and encoding a deck of fixed size, and painting one full slide off screen. One
// generator makes the nodes for both: the deck takes 18 per slide and is padded to its exact size,
// the painted slide takes 56 and adds four arrows. The encoded deck is built once and shared, and
// the encode run starts from its decoded form, so it also checks that decoding and encoding give
// back the same bytes.
kestu::CanvasItem presentationBenchNode(int slide, int index)
{
    static const char* const kinds[] = {"rect", "ellipse", "triangle", "note", "text", "text"};
    kestu::CanvasItem node;
    node.id = "n" + std::to_string(slide) + "-" + std::to_string(index);
    // Six entries with "text" twice, so a third of the nodes are text; the second of each six is
    // the markdown one below.
    node.kind = kinds[index % 6];
    // A grid eight across with 10 units between the boxes. Index 17 is in column 1 of row 2, at x
    // = 120 and y = 142.
    node.x = (index % 8) * 110 + 10;
    node.y = (index / 8) * 66 + 10;
    node.w = 100;
    node.h = 56;
    // Gives each index its own colour. The carry goes from blue into green (index 1 gives
    // 0xFF9ED100) and leaves the alpha at FF.
    node.color = 0xFF9ED0FFu + std::uint32_t(index);
    node.text = "Point " + std::to_string(index);
    node.fontSize = 14;
    if (index % 6 == 5) {
        node.markdown = true;
        node.text = "**Point** " + std::to_string(index);
    }
    return node;
}

// 100 slides whose nodes and text fill the body to 255,000 bytes.
const std::string& presentationBenchBody()
{
    static const std::string body = [] {
        kestu::PresentationData deck;
        deck.extra["presentBy"] = "all";
        for (int s = 0; s < 100; ++s) {
            kestu::PresentationSlide slide;
            slide.title = "Slide " + std::to_string(s + 1);
            // At most 99 is added to 0x40, so only the blue part changes from slide to slide.
            slide.background = 0xFF202A40u + std::uint32_t(s);
            for (int i = 0; i < 18; ++i)
                slide.nodes.push_back(presentationBenchNode(s, i));
            deck.slides.push_back(std::move(slide));
        }
        // Encoded once without padding to learn how much is lacking. If that were 205,030 bytes,
        // each slide would get 49,970 / 100 = 499 letters and 70 bytes would be left for the last
        // slide.
        const std::size_t bare = deck.encode().size();
        const std::size_t pad = bare < 255000 ? (255000 - bare) / 100 : 0;
        for (auto& slide : deck.slides)
            slide.nodes[0].text += std::string(pad, 'x');
        std::string text = deck.encode();
        // The last few bytes on the last slide, to land on the size exactly.
        if (text.size() < 255000) {
            // Works because a plain letter adds exactly one byte to the encoded text.
            deck.slides.back().nodes[0].text += std::string(255000 - text.size(), 'y');
            text = deck.encode();
        }
        return text;
    }();
    return body;
}

void DecodeDeck(benchmark::State& state)
{
    const std::string& body = presentationBenchBody();
    for (auto _ : state) {
        // The deck is destroyed at the end of each round, so freeing it is part of the time.
        kestu::PresentationData deck = kestu::PresentationData::decode(body);
        benchmark::DoNotOptimize(deck.slides.data());
    }
    // Decoded once more outside the timing, to check that the whole deck was read and not just its
    // beginning.
    const kestu::PresentationData deck = kestu::PresentationData::decode(body);
    state.counters["bytes"] = double(body.size());
    state.counters["slides"] = double(deck.slides.size());
    if (!deck.complete || deck.slides.size() != 100)
        state.SkipWithError("the deck was not read whole");
}
BENCHMARK(DecodeDeck)->Unit(benchmark::kMillisecond);

void EncodeDeck(benchmark::State& state)
{
    const kestu::PresentationData deck = kestu::PresentationData::decode(presentationBenchBody());
    for (auto _ : state) {
        std::string text = deck.encode();
        benchmark::DoNotOptimize(text.data());
    }
    // Compares byte for byte, so a field lost or written differently on the way fails the run.
    if (deck.encode() != presentationBenchBody())
        state.SkipWithError("the deck did not encode to the same bytes");
}
BENCHMARK(EncodeDeck)->Unit(benchmark::kMillisecond);

void PaintSixtyNodes(benchmark::State& state)
{
    kestu::PresentationSlideView view;
    view.resize(1920, 1080);
    kestu::PresentationSlideViewInputs in;
    // Seven rows of eight boxes; the four arrows below bring the slide to 60 nodes.
    for (int i = 0; i < 56; ++i)
        in.slide.nodes.push_back(presentationBenchNode(0, i));
    for (int i = 0; i < 4; ++i) {
        kestu::CanvasItem link;
        link.id = "link" + std::to_string(i);
        link.kind = "arrow";
        // Arrows name their ends by id and have no position of their own. The first goes from node
        // 0 to node 10, two columns right and one row down.
        link.from = in.slide.nodes[std::size_t(i)].id;
        link.to = in.slide.nodes[std::size_t(i + 10)].id;
        link.color = 0xFFFFFFFF;
        in.slide.nodes.push_back(link);
    }
    in.selectedId = in.slide.nodes[3].id;
    view.setInputs(std::move(in));
    // Premultiplied ARGB is a format Qt's raster painter draws to directly, so no conversion adds
    // to the time.
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Paints the view and its children into the image without showing a window. With
        // DrawChildren alone, the window background is left out.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["nodes"] = 60;
}
BENCHMARK(PaintSixtyNodes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before the application is constructed, which reads it to choose its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("DecodeDeck", 10),
        kestu::bench::timeUnder("EncodeDeck", 10),
        kestu::bench::timeUnder("PaintSixtyNodes", 8),
    });
    benchmark::Shutdown();
    return missed;
}
