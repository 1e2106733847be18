// The slide view: letterboxing, what lies under what, cutting at the slide's
// edge, the text style, what media show where, and which taps and drags
// reach which callback.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>

#include "app/screens/work/presentation/presentation_slide_view.h"
#include "app/theme/theme.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

// Builds a node with only id, kind, box and fill set. Everything else keeps its default, so a test
// adds just the fields it is about, such as from and to for a connector or mediaId for media. A
// colour of 0 has zero alpha and so is no visible fill.
CanvasItem slideNode(const char* id, const char* kind, double x, double y, double w, double h, std::uint32_t colour)
{
    CanvasItem node;
    node.id = id;
    node.kind = kind;
    node.x = x;
    node.y = y;
    node.w = w;
    node.h = h;
    node.color = colour;
    return node;
}

// Draws the view into an image of its own size, without a window on screen. Nothing is scaled on
// the way, so widget coordinates are image coordinates.
QImage rendered(PresentationSlideView& view)
{
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the widget's window background. Pixels that the view does not
    // paint itself therefore stay transparent, and the letterbox and clipping checks read exactly
    // that through the alpha.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Takes a point in slide coordinates. The view must still have the size it had when the image was
// rendered, because toWidget answers for the present size and a later resize would read the wrong
// pixel.
QRgb at(const QImage& image, const PresentationSlideView& view, QPointF slidePoint)
{
    return image.pixel(view.toWidget(slidePoint).toPoint());
}

// The slide measures 960 by 540 in its own units and is fitted whole. In a 1000 by 1000 view the
// width is the tighter side: the scale is 1000 / 960, the height 540 * 1000 / 960 = 562.5, and the
// bars above and below are 218.75 each, so y = 100 lies in the upper bar.
TEST(PresentationSlideView, AnEmptySlideIsItsBackgroundLetterboxed)
{
    PresentationSlideView view;
    view.resize(1000, 1000);
    PresentationSlideViewInputs in;
    in.slide.background = 0xFF336699;
    view.setInputs(in);
    EXPECT_DOUBLE_EQ(view.scale(), 1000 / 960.0);
    EXPECT_NEAR(view.slideRect().top(), (1000 - 562.5) / 2, 1e-9);
    EXPECT_NEAR(view.slideRect().height(), 562.5, 1e-9);
    const QImage image = rendered(view);
    EXPECT_EQ(image.pixel(500, 500), 0xFF336699u);
    EXPECT_EQ(qAlpha(image.pixel(500, 100)), 0);  // above the slide: nothing
    // Now the height is the tighter side: 540 / 540 gives scale 1, and the spare width is split in
    // two, (2000 - 960) / 2 = 520.
    view.resize(2000, 540);
    EXPECT_DOUBLE_EQ(view.scale(), 1.0);
    EXPECT_DOUBLE_EQ(view.slideRect().left(), 520);
}

// The connector runs at y = 150 from the right side of a (x = 200) to the left side of b (x =
// 500). The cover spans x 320 to 380, so x = 350 tests the stacking and x = 260 the bare line.
// Being last in the list does not lift the connector above the nodes.
TEST(PresentationSlideView, ConnectorsLieUnderNodesAndNodesAreCutAtTheEdge)
{
    PresentationSlideView view;
    view.resize(960, 540);
    PresentationSlideViewInputs in;
    in.slide.nodes.push_back(slideNode("a", "rect", 100, 100, 100, 100, 0xFFFF0000));
    in.slide.nodes.push_back(slideNode("b", "rect", 500, 100, 100, 100, 0xFFFF0000));
    // A rect over the middle of the connector, listed before it.
    in.slide.nodes.insert(in.slide.nodes.begin(), slideNode("cover", "rect", 320, 120, 60, 60, 0xFF00FF00));
    // The box is all zeros because a connector takes its ends from the nodes named in from and to.
    CanvasItem link = slideNode("link", "arrow", 0, 0, 0, 0, 0xFFFFFFFF);
    link.from = "a";
    link.to = "b";
    in.slide.nodes.push_back(link);
    // This connector names an end that is not on the slide. The pixels expected below must come
    // out the same with it in the list.
    CanvasItem lost = slideNode("lost", "arrow", 0, 0, 0, 0, 0xFF0000FF);
    lost.from = "a";
    lost.to = "gone";
    in.slide.nodes.push_back(lost);
    // Spans x 900 to 1100 while the slide ends at 960: x = 950 is still painted, x = 1000 must not
    // be.
    in.slide.nodes.push_back(slideNode("wide", "rect", 900, 400, 200, 100, 0xFF0000FF));
    view.setInputs(in);
    const QImage image = rendered(view);
    EXPECT_EQ(at(image, view, {350, 150}), 0xFF00FF00u);  // the cover hides the connector
    EXPECT_EQ(at(image, view, {260, 150}), 0xFFFFFFFFu);  // the connector between the two
    EXPECT_EQ(at(image, view, {950, 450}), 0xFF0000FFu);
    // At a width of 960 the point x = 1000 would lie outside the image and prove nothing. At 1200
    // by 540 the scale stays 1 and the slide starts at 120, so the point lands on widget x = 1120,
    // inside the image but in the side bar.
    QImage wider(1200, 540, QImage::Format_ARGB32);
    wider.fill(Qt::transparent);
    view.resize(1200, 540);
    view.render(&wider, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(wider.pixel(view.toWidget({1000, 450}).toPoint())), 0);  // cut at the slide's right edge
}

// Text without a colour of its own turns white on the dark default background and dark on white. A
// colour set on the node wins on either. The text in a shape stays dark even on the dark
// background, so the rule depends on the kind of node too.
TEST(PresentationSlideView, TextStyleFollowsTheBackground)
{
    struct Case {
        const char* name;
        const char* kind;
        std::uint32_t background;
        std::optional<std::uint32_t> textColor;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"text on the default background", "text", 0xFF171A22, std::nullopt, 0xFFFFFFFF},
        {"text on white", "text", 0xFFFFFFFF, std::nullopt, 0xFF171A22},
        {"its own colour on white", "text", 0xFFFFFFFF, 0xFF00FF00, 0xFF00FF00},
        {"its own colour on the default", "text", 0xFF171A22, 0xFF123456, 0xFF123456},
        {"a shape on the default background", "rect", 0xFF171A22, std::nullopt, 0xFF171A22},
    };
    for (const Case& c : cases) {
        CanvasItem node = slideNode("n", c.kind, 0, 0, 100, 100, 0);
        node.textColor = c.textColor;
        EXPECT_EQ(slideTextStyle(node, c.background).foreground().color().rgba(), c.expected) << c.name;
    }
    // A fresh node has no size or weight set, which gives 32 pixels and normal weight; the lines
    // after it check that values on the node replace these.
    CanvasItem node = slideNode("n", "text", 0, 0, 100, 100, 0);
    EXPECT_EQ(slideTextStyle(node, kSlideBackground).font().pixelSize(), 32);
    EXPECT_EQ(slideTextStyle(node, kSlideBackground).font().weight(), QFont::Normal);
    node.fontSize = 44;
    node.bold = true;
    node.italic = true;
    EXPECT_EQ(slideTextStyle(node, kSlideBackground).font().pixelSize(), 44);
    EXPECT_EQ(slideTextStyle(node, kSlideBackground).font().weight(), QFont::Bold);
    EXPECT_TRUE(slideTextStyle(node, kSlideBackground).font().italic());
}

TEST(PresentationSlideView, AShowsPlayerLooksTheSameInEverySkin)
{
    tests::TempAppFolder folder;
    // Without a transition time a new skin does not fade in from the old one, which would leave
    // mixed colours in the drawings compared below.
    skinNotifier().setTransitionDuration(0);
    PresentationSlideViewInputs in;
    Attachment sound;
    sound.set_id(4);
    sound.set_mime_type("audio/wav");
    sound.set_filename("kick-off.wav");
    sound.set_size(1000);
    // Files are looked up by the id written as a decimal string, the same form that a node's
    // mediaId has.
    in.files.insert_or_assign("4", sound);
    CanvasItem node = slideNode("sound", "image", 200, 300, 560, 120, 0);
    node.mediaId = "4";
    in.slide.nodes = {node};
    in.live = true;
    // The slide's own dark or light decides, not the skin of whoever watches.
    for (const std::uint32_t background : {0xFF1F2A55u, 0xFFF4F1E8u}) {
        in.slide.background = background;
        std::vector<QImage> drawn;
        for (const ThemeSpec& spec : {KestuSkin::darkSpec(), KestuSkin::lightSpec()}) {
            // The skin is set before the view is made, so each drawing is built from the start
            // under its own skin.
            skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true)));
            PresentationSlideView view;
            view.resize(960, 540);
            view.setInputs(in);
            // Stops the test if no player is shown. Two drawings without one could match and the
            // comparison would then say nothing about the player.
            ASSERT_EQ(view.contentOf(node), PresentationSlideView::Content::player);
            drawn.push_back(rendered(view));
        }
        EXPECT_TRUE(drawn[0] == drawn[1]) << std::hex << background;
    }
    // The skin outlives this test, so the dark one is put back for the tests that run after it.
    skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true)));
}

TEST(PresentationSlideView, MediaShowAsFileNamesInTheEditorAndPlayLive)
{
    tests::TempAppFolder folder;
    PresentationSlideView view;
    view.resize(960, 540);
    PresentationSlideViewInputs in;
    // Adds an attachment under its id as text. Only the mime type differs between the files, so it
    // alone decides between picture, file name and player.
    const auto file = [&](std::uint64_t id, const char* mime) {
        Attachment attachment;
        attachment.set_id(id);
        attachment.set_mime_type(mime);
        attachment.set_filename("f");
        in.files.insert_or_assign(std::to_string(id), attachment);
    };
    file(1, "image/png");
    file(2, "image/gif");
    file(3, "video/mp4");
    const auto media = [](const char* id, const char* mediaId) {
        CanvasItem node = slideNode(id, "image", 0, 0, 100, 100, 0);
        node.mediaId = mediaId;
        return node;
    };
    // No file has the id 9. A node like this falls back to its text if it has any, and otherwise
    // counts as empty.
    CanvasItem missing = media("missing", "9");
    missing.text = "left behind";
    CanvasItem text = slideNode("text", "text", 0, 0, 100, 100, 0);
    text.text = "**hi**";
    text.markdown = true;
    using C = PresentationSlideView::Content;
    struct Case {
        CanvasItem node;
        C editor;
        C live;
    };
    const Case cases[] = {
        {media("png", "1"), C::picture, C::picture},
        {media("gif", "2"), C::fileName, C::picture},
        {media("video", "3"), C::fileName, C::player},
        {missing, C::text, C::text},
        {media("empty", "9"), C::empty, C::empty},
        {text, C::markdown, C::markdown},
    };
    for (const Case& c : cases) {
        for (const bool live : {false, true}) {
            in.live = live;
            // contentOf answers from the inputs last set, so they are handed over again for each
            // change of live.
            view.setInputs(in);
            EXPECT_EQ(view.contentOf(c.node), live ? c.live : c.editor) << c.node.id << (live ? " live" : " editor");
        }
    }
    // A node whose media are gone gets neither fill nor outline.
    in.live = false;
    // The fill is red and the outline green, so either would show. The point (50, 50) is the
    // middle of the node and (1, 50) lies on its left edge, where an outline would run.
    CanvasItem gone = media("gone", "9");
    gone.color = 0xFFFF0000;
    gone.stroke = 0xFF00FF00;
    in.slide.nodes = {gone};
    view.setInputs(in);
    const QImage image = rendered(view);
    EXPECT_EQ(at(image, view, {50, 50}), kSlideBackground);
    EXPECT_EQ(at(image, view, {1, 50}), kSlideBackground);
}

// At 960 by 540 the scale is 1 and the slide starts at the corner, so slide points equal widget
// pixels. The callbacks append to one list, which lets a test check their order as well as their
// number.
class SlideTaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(960, 540);
        in.slide.nodes.push_back(slideNode("shape", "rect", 100, 100, 200, 100, 0xFF9ED0FF));
        CanvasItem text = slideNode("text", "text", 500, 100, 300, 100, 0);
        text.text = "Hello";
        in.slide.nodes.push_back(text);
    }
    // Clears the four optional callbacks first, because the inputs are kept between calls and a
    // callback from an earlier wiring would otherwise stay. The background callback is set each
    // time.
    void wire(bool select, bool editText, bool move)
    {
        in.onSelect = nullptr;
        in.onEditText = nullptr;
        in.onMove = nullptr;
        in.onMoveEnd = nullptr;
        if (select)
            in.onSelect = [this](const CanvasItem& node) { calls.push_back("select " + node.id); };
        if (editText)
            in.onEditText = [this](const CanvasItem& node) { calls.push_back("edit " + node.id); };
        if (move) {
            in.onMove = [this](const CanvasItem& node, QPointF offset) {
                calls.push_back("move " + node.id);
                // Each offset is the step since the last report, not the distance from the press,
                // so the sum is the whole drag.
                moved += offset;
            };
            in.onMoveEnd = [this] { calls.push_back("end"); };
        }
        in.onBackgroundTap = [this] { calls.push_back("background"); };
        view.setInputs(in);
    }
    void tap(QPointF slidePoint) { QTest::mouseClick(&view, Qt::LeftButton, {}, view.toWidget(slidePoint).toPoint()); }
    void drag(QPointF from, QPointF to)
    {
        QTest::mousePress(&view, Qt::LeftButton, {}, view.toWidget(from).toPoint());
        for (int step = 1; step <= 4; ++step) {
            const QPointF point = view.toWidget(from + (to - from) * (step / 4.0));
            // The moves are built by hand so that each says the left button is held and keeps its
            // fractional position.
            QMouseEvent move(QEvent::MouseMove, point, view.mapToGlobal(point), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&view, &move);
        }
        QTest::mouseRelease(&view, Qt::LeftButton, {}, view.toWidget(to).toPoint());
    }

    PresentationSlideView view;
    PresentationSlideViewInputs in;
    std::vector<std::string> calls;
    QPointF moved;
};

TEST_F(SlideTaps, TapsReachTheCallbacksGiven)
{
    wire(false, true, false);
    tap({150, 150});
    tap({600, 150});
    // A tap on an inert node is not passed on as a background tap either.
    EXPECT_EQ(calls, (std::vector<std::string>{}));  // nodes are inert without onSelect
    wire(true, false, false);
    tap({600, 150});
    tap({150, 150});
    tap({50, 400});
    EXPECT_EQ(calls, (std::vector<std::string>{"select text", "select shape", "background"}));
    calls.clear();
    // With both callbacks given, a tap on text edits and does not select. Dragging the shape
    // selects it first, then reports the moves, then the end.
    wire(true, true, true);
    tap({600, 150});
    drag({150, 150}, {250, 210});
    EXPECT_EQ(calls.front(), "edit text");
    EXPECT_EQ(calls[1], "select shape");
    EXPECT_EQ(calls.back(), "end");
    EXPECT_NEAR(moved.x(), 100, 1e-6);
    EXPECT_NEAR(moved.y(), 60, 1e-6);
}

TEST_F(SlideTaps, ANodeBeingEditedMovesOnlyByItsHandle)
{
    QWidget field;
    in.editingId = "text";
    in.editor = &field;
    wire(true, true, true);
    EXPECT_EQ(field.parentWidget(), &view);
    // The node's box is (500, 100, 300, 100). The field is inset by 4 on each side and stops 4
    // short of the 40 wide handle: 504 + 252 = 756, and the handle starts at 760.
    EXPECT_EQ(field.geometry(), QRect(504, 104, 252, 92));  // clear of the handle
    tap({600, 150});
    EXPECT_TRUE(calls.empty());  // the body of the edited node takes no taps
    const QRectF handle = view.moveHandle();
    EXPECT_EQ(handle, QRectF(760, 100, 40, 40));
    drag(handle.center(), handle.center() + QPointF(-80, 40));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "move text");  // no select from the handle
    EXPECT_EQ(calls.back(), "end");
    EXPECT_NEAR(moved.x(), -80, 1e-6);
    EXPECT_NEAR(moved.y(), 40, 1e-6);
    // The field is a local and dies before the fixture's view, so the view is told to let go of it
    // while the pointer is still good.
    in.editor = nullptr;
    view.setInputs(in);
}

}  // namespace
}  // namespace kestu
