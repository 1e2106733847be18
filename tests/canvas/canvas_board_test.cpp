// The board drawn offscreen and probed pixel by pixel: fitting, the dots'
// spacing, dashes, heads, text colour on light and dark fills, and which
// pictures a drag draws again.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/net/api_service.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/work_canvas_state.h"
#include "app/theme/theme.h"

namespace kestu {
namespace {

// Shared fixture: boardOf() builds a state and a board from a JSON body, and shot() renders the
// current board into an image the tests can probe. The board is a real widget, but it is never put
// on screen here.
class CanvasBoardTest : public ::testing::Test {
protected:
    // Replaces the fixture's state and board, so a reference returned by an earlier call dangles
    // once this runs again. Tests that build several boards finish checking one before they make
    // the next.
    CanvasBoard& boardOf(const std::string& body, QSize size = QSize(1000, 800))
    {
        WorkDoc doc;
        doc.set_id(1);
        doc.set_kind("canvas");
        doc.set_body(body);
        state = WorkCanvasState::create(api, {1, doc, true, true, QStringLiteral("1")});
        board = std::make_unique<CanvasBoard>(state);
        // The size comes before fit(), and both get the same value, so the fitted transform
        // matches the area that shot() later renders. Tests that need exact pixel positions
        // overwrite this transform with setTransform().
        board->resize(size);
        board->fit(QSizeF(size));
        return *board;
    }

    QImage shot()
    {
        QImage image(board->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps the widget's background out, so a pixel
        // the board leaves alone stays at alpha 0. The dot, head and notice checks rely on that.
        board->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Members are destroyed in reverse order: the board goes first, then this fixture's hold on
    // the state, and the service both were built on goes last. Keep that order when adding
    // members.
    ApiService api;
    std::shared_ptr<WorkCanvasState> state;
    std::unique_ptr<CanvasBoard> board;
};

TEST_F(CanvasBoardTest, FittingFramesTheContentAndNeverZoomsPastOne)
{
    // With no items to frame, the view centres on scene (3000, 3000) at zoom 1, which lands in the
    // middle of the 1000 x 800 view at (500, 400).
    CanvasBoard& empty = boardOf("");
    EXPECT_DOUBLE_EQ(empty.scale(), 1);
    EXPECT_EQ(empty.transform().map(QPointF(3000, 3000)), QPointF(500, 400));

    // The note gives no size. Its centre is expected at (180, 160), which is (100 + 80, 100 + 60),
    // so the default note measures 160 x 120. A small item is centred but not enlarged.
    CanvasBoard& one = boardOf(R"({"items":[{"id":"a","k":"note","x":100,"y":100}]})");
    EXPECT_DOUBLE_EQ(one.scale(), 1);
    EXPECT_EQ(one.transform().map(QPointF(180, 160)), QPointF(500, 400));

    // With default 160 x 120 notes the content spans 0 to 6000 both ways. The view height alone
    // would ask for 800 / 6000, about 0.13, and the expected scale is the lower zoom limit.
    CanvasBoard& spread = boardOf(
        R"({"items":[{"id":"a","k":"note","x":0,"y":0},{"id":"b","k":"note","x":5840,"y":5880}]})");
    EXPECT_DOUBLE_EQ(spread.scale(), kCanvasMinZoom);
}

TEST_F(CanvasBoardTest, ZoomStaysWithinItsRangeAboutThePointer)
{
    CanvasBoard& view = boardOf(R"({"items":[{"id":"a","k":"note","x":1000,"y":1000}]})");
    const QPointF pointer(300, 200);
    const QPointF under = view.toScene(pointer);
    // The second argument multiplies the current scale. The lone note was fitted at 1, so the
    // result is 2, and the scene point under the pointer must stay where it was.
    view.zoomAbout(pointer, 2);
    EXPECT_DOUBLE_EQ(view.scale(), 2);
    EXPECT_NEAR(view.toScene(pointer).x(), under.x(), 1e-9);
    EXPECT_NEAR(view.toScene(pointer).y(), under.y(), 1e-9);
    // 2 x 100 would give 200, so this runs into the upper limit; the next call then starts from
    // that limit and runs into the lower one.
    view.zoomAbout(pointer, 100);
    EXPECT_DOUBLE_EQ(view.scale(), kCanvasMaxZoom);
    view.zoomAbout(pointer, 0.0001);
    EXPECT_DOUBLE_EQ(view.scale(), kCanvasMinZoom);
    // Panning stops 6000 units past the board's edge.
    view.zoomAbout(pointer, 1 / kCanvasMinZoom);
    // The zoom call before this brought the scale back to 1. A huge positive pan pushes the
    // content right until the view's left edge shows scene x = -kCanvasPanMargin.
    view.panBy(QPointF(1e9, 1e9));
    EXPECT_NEAR(view.toScene(QPointF(0, 0)).x(), -kCanvasPanMargin, 1e-6);
    // The opposite limit is probed at the view's bottom right corner, (1000, 800), because there
    // it is the right edge that stops.
    view.panBy(QPointF(-1e9, -1e9));
    EXPECT_NEAR(view.toScene(QPointF(1000, 800)).x(), kCanvasBoardSize + kCanvasPanMargin, 1e-6);
}

TEST_F(CanvasBoardTest, DotsHalveTheirDensityBelowZoom04)
{
    // Both points are screen pixels: a dot must be painted at one and nothing at the other. At
    // zoom 0.4 the dot at scene (60, 20) falls on pixel (60 x 0.4, 20 x 0.4) = (24, 8), while
    // pixel 16 is scene x 40, midway between dots at 20 and 60.
    struct Case {
        double zoom;
        QPoint dot, clear;
    };
    // Scene (0, 0) at the screen's origin: dots at 20 + k x spacing.
    const Case cases[] = {
        {0.4, QPoint(24, 8), QPoint(16, 8)},     // scene (60, 20) is a dot at spacing 40
        {0.39, QPoint(39, 8), QPoint(24, 8)},    // spacing 80: scene (100, 20) is, (61.5, 20) is not
    };
    for (const Case& c : cases) {
        CanvasBoard& view = boardOf("", QSize(200, 100));
        // Replaces the fitted transform with a pure scale, so scene coordinates times the zoom
        // give pixels. The dot at scene (100, 20) then lies at (39, 7.8) for zoom 0.39.
        view.setTransform(QTransform(c.zoom, 0, 0, c.zoom, 0, 0));
        const QImage image = shot();
        EXPECT_GT(qAlpha(image.pixel(c.dot)), 0) << c.zoom;
        EXPECT_EQ(qAlpha(image.pixel(c.clear)), 0) << c.zoom;
    }
}

// One horizontal connector from (200, 50) to (700, 50) at zoom 1, the origin on screen.
QImage connectorShot(CanvasBoardTest& test, CanvasBoard& view, int lineStyle, int startHead, int endHead,
                     std::uint32_t colour = 0xFF2060C0)
{
    // The connector must be the third item in the body, after the two items it joins. Callers that
    // use another order would have a different item restyled here.
    CanvasItem& arrow = view.state().model().items[2];
    arrow.lineStyle = lineStyle;
    arrow.startHead = startHead;
    arrow.endHead = endHead;
    arrow.color = colour;
    // The fields above were written straight into the model, so the board is rebuilt before it is
    // rendered. The identity transform then makes one scene unit one pixel.
    view.rebuild();
    view.setTransform(QTransform());
    // shot() is a protected member of the fixture and out of reach for a free function, so its
    // rendering steps are repeated here.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    (void)test;
    return image;
}

TEST_F(CanvasBoardTest, ConnectorsAreDashedByOurOwnPatternAndHeadedAlongTheirEnds)
{
    CanvasBoard& view = boardOf(R"({"items":[{"id":"a","k":"rect","x":100,"y":0,"w":100,"h":100},)"
                                R"({"id":"b","k":"rect","x":700,"y":0,"w":100,"h":100},)"
                                R"({"id":"c","k":"arrow","a":"a","b":"b"}]})",
                                QSize(900, 100));
    // The line runs along y = 50. A threshold of 40 ignores faint antialiasing at a dash's end,
    // while a fully covered line pixel has an alpha near 184.
    const auto onLine = [](const QImage& image, int x) { return qAlpha(image.pixel(x, 50)) > 40; };
    // Dashed (12 on, 6 off): from x 200, dashes over 200..212, gaps 212..218.
    const QImage dashed = connectorShot(*this, view, 1, 0, 0);
    EXPECT_TRUE(onLine(dashed, 206));
    // The pattern repeats every 18 units: 206 lies in the first dash, 215 in the first gap, 224 in
    // the dash 218..230 and 233 in the gap 230..236.
    EXPECT_FALSE(onLine(dashed, 215));
    EXPECT_TRUE(onLine(dashed, 224));
    EXPECT_FALSE(onLine(dashed, 233));
    // Short dashes (5 on, 6 off): 200..205 on, 205..211 off.
    const QImage shortDash = connectorShot(*this, view, 2, 0, 0);
    EXPECT_TRUE(onLine(shortDash, 202));
    EXPECT_FALSE(onLine(shortDash, 208));
    // Any other style is solid, and the line takes 72 % of its colour's opacity.
    const QImage solid = connectorShot(*this, view, 7, 0, 0);
    // Steps of 7 share no factor with the dash periods 18 and 11, so the samples drift through a
    // whole period and would land in a gap if style 7 were drawn dashed.
    for (int x = 210; x < 690; x += 7)
        EXPECT_TRUE(onLine(solid, x)) << x;
    // 0.72 x 255 is 183.6; the tolerance of 3 absorbs rounding in the blend.
    EXPECT_NEAR(qAlpha(solid.pixel(400, 49)), 0.72 * 255, 3);
    // A large head at the start only, at full opacity: 22 long, 22 wide.
    const QImage headed = connectorShot(*this, view, 0, 2, 0);
    // Its wide side lies 22 along the line: 9 either side at x 218.
    EXPECT_EQ(qAlpha(headed.pixel(218, 44)), 255);
    EXPECT_EQ(qAlpha(headed.pixel(218, 55)), 255);
    // Only 3 units from the tip the head reaches about 1.5 either side of y = 50, so row 44 is
    // still clear. This shows that the tip points at the start item. The next check is near the
    // other end, where no head was asked for.
    EXPECT_EQ(qAlpha(headed.pixel(203, 44)), 0);
    EXPECT_EQ(qAlpha(headed.pixel(694, 44)), 0);
    // The end head (13) points into the end item: its wide side lies before the tip.
    const QImage ended = connectorShot(*this, view, 0, 0, 1);
    // Pixel 690 is 10 units before the tip at 700 and so inside the head's 13. Row 46 lies off the
    // line itself, which means the paint there comes from the head.
    EXPECT_EQ(qAlpha(ended.pixel(690, 46)), 255);
    EXPECT_EQ(qAlpha(ended.pixel(210, 46)), 0);
}

// The colour 0xFFFFFFFF on a connector stands for automatic: the skin's text colour is used at 75
// % instead of plain white.
TEST_F(CanvasBoardTest, AnAutomaticConnectorTakesTheSkinsTextColour)
{
    CanvasBoard& view = boardOf(R"({"items":[{"id":"a","k":"rect","x":100,"y":0,"w":100,"h":100},)"
                                R"({"id":"b","k":"rect","x":700,"y":0,"w":100,"h":100},)"
                                R"({"id":"c","k":"arrow","a":"a","b":"b"}]})",
                                QSize(900, 100));
    const QImage image = connectorShot(*this, view, 0, 0, 1, 0xFFFFFFFF);
    const QColor text = skinOf(nullptr).text;
    const QRgb line = image.pixel(400, 49);
    // The line's own 72 % is applied on top of the 75 %. For an opaque text colour that gives 0.75
    // x 0.72 x 255, about 138, while the head below skips the 72 % and comes to about 191.
    EXPECT_NEAR(qAlpha(line), 0.75 * 0.72 * text.alphaF() * 255, 3);
    const QRgb head = image.pixel(692, 47);
    EXPECT_NEAR(qAlpha(head), 0.75 * text.alphaF() * 255, 3);
}

TEST_F(CanvasBoardTest, TextIsDarkOnLightFillsAndWhiteOnDarkOnes)
{
    struct Case {
        std::uint32_t fill;
        bool darkText;
    };
    // The colour function is checked directly first, then through rendered text, so a board that
    // ignored the function's answer would still be caught. Red is the fallback passed in, and a
    // note must not return it.
    for (const Case c : {Case{0xFFFFE27A, true}, Case{0xFF171A22, false}}) {
        CanvasItem note;
        note.id = "n";
        note.kind = "note";
        note.color = c.fill;
        EXPECT_EQ(canvasTextColourOn(note, Qt::red).rgba(), c.darkText ? 0xFF1B1D22u : 0xFFFFFFFFu);
        // JSON has no hexadecimal numbers, so the fill is written in decimal: 0xFFFFE27A becomes
        // 4294959738. The size 60 text gives strokes broad enough to contain fully covered pixels.
        const std::string body = R"({"items":[{"id":"n","k":"note","x":0,"y":0,"w":300,"h":120,"fs":60,"c":)"
            + std::to_string(c.fill) + R"(,"t":"WWWW"}]})";
        CanvasBoard& view = boardOf(body, QSize(300, 120));
        view.setTransform(QTransform());
        const QImage image = shot();
        // The extreme pixel inside the text area differs from the fill toward the text colour.
        int darkest = 255, lightest = 0;
        // The note fills the whole 300 x 120 image, so the scanned area is opaque. A transparent
        // pixel would read as grey 0 and make the dark text check pass without any text.
        for (int y = 20; y < 100; ++y)
            for (int x = 20; x < 280; ++x) {
                const int grey = qGray(image.pixel(x, y));
                darkest = std::min(darkest, grey);
                lightest = std::max(lightest, grey);
            }
        // The dark text colour has a grey of 29 against 219 for the light fill, and white has 255
        // against 26 for the dark fill. The limits 60 and 200 separate text from fill in both
        // cases.
        if (c.darkText)
            EXPECT_LT(darkest, 60);
        else
            EXPECT_GT(lightest, 200);
    }
    // An item of kind text takes the colour passed in, here red, instead of one chosen by
    // contrast. Its own textColor, once set, wins over that.
    CanvasItem text;
    text.kind = "text";
    EXPECT_EQ(canvasTextColourOn(text, Qt::red), QColor(Qt::red));
    text.textColor = 0xFF00FF00;
    EXPECT_EQ(canvasTextColourOn(text, Qt::red).rgba(), 0xFF00FF00u);
}

TEST_F(CanvasBoardTest, TextThatDoesNotFitFadesOut)
{
    // 320 characters cannot fit a 200 x 100 note, so lines run on past its lower edge.
    std::string words;
    for (int i = 0; i < 80; ++i)
        words += "WWW ";
    CanvasBoard& view = boardOf(R"({"items":[{"id":"n","k":"note","x":0,"y":0,"w":200,"h":100,"c":4294967295,"t":")"
                                    + words + R"("}]})",
                                QSize(200, 100));
    view.setTransform(QTransform());
    const QImage image = shot();
    // Smallest grey value in the rows from top up to but not including bottom. The ranges must
    // stay on the white note, because a transparent pixel counts as grey 0 and would look like
    // black text.
    const auto darkestIn = [&](int top, int bottom) {
        int darkest = 255;
        for (int y = top; y < bottom; ++y)
            for (int x = 10; x < 190; ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    EXPECT_LT(darkestIn(12, 40), 80);   // full text near the top
    EXPECT_GT(darkestIn(88, 90), 150);  // nearly gone at the bottom edge of the text area
}

TEST_F(CanvasBoardTest, ADragDrawsOnlyTheMovedItemsAgain)
{
    std::string items;
    // Lays out 8 columns and 5 rows. The last note starts at (790, 540), so with the default size
    // all 40 lie inside the 1000 x 800 view at zoom 1 and get drawn.
    for (int i = 0; i < 40; ++i)
        items += std::string(i ? "," : "") + R"({"id":"n)" + std::to_string(i) + R"(","k":"note","x":)"
            + std::to_string(20 + (i % 8) * 110) + R"(,"y":)" + std::to_string(20 + (i / 8) * 130) + "}";
    CanvasBoard& view = boardOf(R"({"items":[)" + items + "]}");
    view.setTransform(QTransform());
    shot();
    // picturesDrawn() is a running total that is not reset between renders, so the later checks
    // compare against this first value.
    const int first = view.picturesDrawn();
    EXPECT_EQ(first, 40);
    shot();
    EXPECT_EQ(view.picturesDrawn(), first);  // cached
    const std::uint64_t before = view.state().revision();
    // The model is changed directly and moved() then names the changed item. That pair is one drag
    // step: it redraws this note's picture and raises the revision, leaving the other 39 pictures
    // in use.
    view.state().model().byId("n3")->x += 15;
    view.moved({"n3"});
    EXPECT_GT(view.state().revision(), before);  // the connector layer follows
    shot();
    EXPECT_EQ(view.picturesDrawn(), first + 1);
    // A new zoom step draws them at the new size.
    view.zoomAbout(QPointF(0, 0), 0.5);
    shot();
    // Halving the zoom about (0, 0) keeps all 40 notes in view, and none of the pictures made for
    // zoom 1 is reused: 40 + 1 + 40 = 81.
    EXPECT_EQ(view.picturesDrawn(), first + 1 + 40);
}

TEST_F(CanvasBoardTest, AReadOnlyBoardShowsItsNotice)
{
    // The x is a string where a number belongs. The item cannot be read as it stands, and the
    // whole board becomes view-only.
    CanvasBoard& view = boardOf(R"({"items":[{"id":"a","k":"note","x":"bad"}]})", QSize(600, 200));
    EXPECT_TRUE(view.state().readOnly());
    view.setTransform(QTransform(1, 0, 0, 1, -5000, -5000));  // nothing of the board on screen
    const QImage image = shot();
    int painted = 0;
    // Counts the painted pixels along one row through the notice. Asking for more than 100 of 600
    // keeps a few stray pixels from passing as a notice.
    for (int x = 0; x < 600; ++x)
        painted += qAlpha(image.pixel(x, 30)) > 0 ? 1 : 0;
    EXPECT_GT(painted, 100);
    EXPECT_FALSE(view.state().viewOnlyReason().isEmpty());
}

TEST_F(CanvasBoardTest, DashesAreCutAtTheContourEnd)
{
    // A dash is stored as a move and a line, so two dashes make four elements. Elements 0 and 2
    // are the starts, 1 and 3 the ends; the 12 + 6 period puts the second start at 18.
    const QPainterPath dashes = canvasDashedContour(QPolygonF({QPointF(0, 0), QPointF(30, 0)}), {12, 6});
    // 0..12, 18..30 (cut at the end).
    ASSERT_EQ(dashes.elementCount(), 4);
    EXPECT_EQ(QPointF(dashes.elementAt(1)), QPointF(12, 0));
    EXPECT_EQ(QPointF(dashes.elementAt(2)), QPointF(18, 0));
    EXPECT_EQ(QPointF(dashes.elementAt(3)), QPointF(30, 0));
    // An empty pattern means a solid line, both for style 0 and for an unknown style such as 7.
    // Otherwise the pair is the length drawn, then the length skipped.
    EXPECT_TRUE(canvasDashPattern(0).empty());
    EXPECT_TRUE(canvasDashPattern(7).empty());
    EXPECT_EQ(canvasDashPattern(3), (std::vector<double>{24, 6}));
}

}  // namespace
}  // namespace kestu

namespace kestu {
namespace {

// During a drag the other connectors come from their picture, the moving
// item's connectors follow it, and the next edit draws them all afresh.
TEST_F(CanvasBoardTest, ConnectorsFollowADraggedItem)
{
    // Two level connectors, ab at y = 50 and cd at y = 250. Only ab touches the item that is
    // dragged, and "eh":0 leaves out heads that could cover the probed pixels.
    CanvasBoard& view = boardOf(R"({"items":[{"id":"a","k":"rect","x":0,"y":0,"w":100,"h":100},)"
                                R"({"id":"b","k":"rect","x":400,"y":0,"w":100,"h":100},)"
                                R"({"id":"c","k":"rect","x":0,"y":200,"w":100,"h":100},)"
                                R"({"id":"d","k":"rect","x":400,"y":200,"w":100,"h":100},)"
                                R"({"id":"ab","k":"arrow","a":"a","b":"b","eh":0},)"
                                R"({"id":"cd","k":"arrow","a":"c","b":"d","eh":0}]})",
                                QSize(600, 500));
    view.setTransform(QTransform());
    const auto lineAt = [](const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) > 40; };
    QImage before = shot();
    EXPECT_TRUE(lineAt(before, 250, 50));
    EXPECT_TRUE(lineAt(before, 250, 250));
    // Two steps with a render after each, so the second step starts from whatever the board kept
    // after the first one.
    for (const double y : {50.0, 100.0}) {
        view.state().model().byId("b")->y = y;
        view.moved({"b"});
        shot();
    }
    const QImage during = shot();
    EXPECT_FALSE(lineAt(during, 250, 50));  // the old line is gone
    EXPECT_TRUE(lineAt(during, 250, 100));  // halfway from (100, 50) to (400, 150)
    EXPECT_TRUE(lineAt(during, 250, 250));  // the other one, from the picture
    // This edit skips moved() and relies on rebuild() alone. The connector cd now runs between
    // centres at y 250 and 350, so it crosses x = 250 at y = 300; a picture kept from the drag
    // would still show it at 250.
    view.state().model().byId("d")->y = 300;
    view.rebuild();  // what an edit's re-render does
    const QImage after = shot();
    EXPECT_TRUE(lineAt(after, 250, 300));
    EXPECT_FALSE(lineAt(after, 250, 250));
}

}  // namespace
}  // namespace kestu

#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPointingDevice>
#include <QtGui/QWheelEvent>

namespace kestu {
namespace {

// A mouse wheel zooms about the pointer (a notch: e^(100 / 200)), a touchpad
// pinch zooms too, and touchpad scrolling pans.
TEST_F(CanvasBoardTest, WheelPinchAndTouchpadScroll)
{
    CanvasBoard& view = boardOf(R"({"items":[{"id":"a","k":"note","x":2900,"y":2900}]})");
    // Puts scene (2500, 2500) at the view's origin, far from the panning limits, so the pan below
    // is not cut short.
    view.setTransform(QTransform(1, 0, 0, 1, -2500, -2500));
    const QPointF pointer(300, 200);
    const QPointF under = view.toScene(pointer);
    // No pixel delta and no scroll phase mark this as a mouse wheel; an angle delta of 120 is one
    // notch.
    QWheelEvent notch(pointer, pointer, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(&view, &notch);
    EXPECT_NEAR(view.scale(), std::exp(0.5), 1e-9);
    EXPECT_NEAR(view.toScene(pointer).x(), under.x(), 1e-6);

    // The gesture's value is a relative change, so -0.5 multiplies the scale by 1 - 0.5. The scale
    // goes from about 1.649 to 0.824.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, pointer, pointer,
                              pointer, -0.5, QPointF());
    QCoreApplication::sendEvent(&view, &pinch);
    EXPECT_NEAR(view.scale(), std::exp(0.5) * 0.5, 1e-9);

    const double zoom = view.scale();
    const QPointF origin = view.toScene(QPointF(0, 0));
    // A pixel delta together with a scroll phase marks touchpad scrolling, which must move the
    // view and leave the scale alone.
    QWheelEvent swipe(pointer, pointer, QPoint(-30, 12), QPoint(-30, 12), Qt::NoButton, Qt::NoModifier,
                      Qt::ScrollUpdate, false);
    QCoreApplication::sendEvent(&view, &swipe);
    EXPECT_DOUBLE_EQ(view.scale(), zoom);
    // The content follows the fingers: 30 pixels to the left bring scene x up by 30 / 0.824, about
    // 36.4, at the origin, and 12 pixels down lower y by about 14.6.
    EXPECT_NEAR(view.toScene(QPointF(0, 0)).x(), origin.x() + 30 / zoom, 1e-6);
    EXPECT_NEAR(view.toScene(QPointF(0, 0)).y(), origin.y() - 12 / zoom, 1e-6);
}

}  // namespace
}  // namespace kestu

#include "app/screens/shell/swipe_back.h"
#include "app/screens/work/canvas/work_canvas.h"

namespace kestu {
namespace {

// The switch is read through a global function, so a canvas that left it on would affect screens
// shown after it. The test covers both ways of leaving: deactivation and destruction.
TEST(WorkCanvasScreen, PageSwipingIsOffWhileTheCanvasTabIsShown)
{
    ApiService api;
    WorkDoc doc;
    doc.set_id(3);
    doc.set_kind("canvas");
    doc.set_body(R"({"v":1,"items":[],"foreignBy":"all"})");
    auto canvas = std::make_unique<WorkCanvas>(api, WorkCanvasInputs{1, doc, true, false, QStringLiteral("1")});
    EXPECT_EQ(canvas->docId(), 3u);
    canvas->setActive(true);
    // setActive() does not change the switch at once. The new value shows up after the event loop
    // has run, which is why processEvents() stands before the later checks.
    EXPECT_FALSE(swipeNavigationOff().value());  // after the frame
    QCoreApplication::processEvents();
    EXPECT_TRUE(swipeNavigationOff().value());
    canvas->setActive(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(swipeNavigationOff().value());
    canvas->setActive(true);
    QCoreApplication::processEvents();
    // Destroys the canvas while it is still active, without setActive(false). The switch must
    // still be released, again after events have been processed.
    canvas.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(swipeNavigationOff().value());
}

}  // namespace
}  // namespace kestu
