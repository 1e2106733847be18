// The graffiti sketch offscreen: its sheet and PNG sizes in windows of
// several widths, what a tap, a colour change and undo leave in the PNG,
// dismissal, and the wall composer storing a drawing on the local server.
#include <cmath>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/media/media.h"
#include "app/net/session.h"
#include "app/screens/profile/wall_composer.h"
#include "app/studio/wall_sketch.h"
#include "app/widgets/controls.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// No PNG and bytes that do not decode both become a null image of size 0 x 0, so callers can check
// the image without first looking inside the optional.
QImage pngImage(const std::optional<QByteArray>& png)
{
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

class WallSketchTest : public ::testing::Test {
protected:
    // A window of 548 is just wide enough for the largest sheet, 420. The tests that measure
    // points on the sheet rely on this width.
    void SetUp() override { show(548); }
    void TearDown() override { window.hide(); }

    void show(int width)
    {
        window.resize(width, 860);
        window.show();
        // Lets the pending show and resize events through, so that a sheet opened next is measured
        // against the new width.
        QApplication::processEvents();
    }

    // The dialog is opened directly here, without the awaited answer that showWallSketch() gives,
    // so tests can reach its sheet and buttons at once.
    WallSketch* open()
    {
        WallSketch* dialog = openWallSketch(&window);
        QApplication::processEvents();
        return dialog;
    }

    // Presses at `from` and drags through `through` on the sheet.
    static void stroke(WallSketch* dialog, QPoint from, std::initializer_list<QPoint> through = {})
    {
        QTest::mousePress(dialog->sheet(), Qt::LeftButton, {}, from);
        for (const QPoint& point : through)
            QTest::mouseMove(dialog->sheet(), point);
        // The release comes at the last point of the drag. Without any points it is at the press
        // itself, which makes the stroke a tap. An initializer_list has no back(), hence the step
        // back from end().
        QTest::mouseRelease(dialog->sheet(), Qt::LeftButton, {}, through.size() ? *(through.end() - 1) : from);
    }

    static std::optional<QByteArray> finish(WallSketch* dialog)
    {
        // Taken before the click, so the dialog need not be touched again once it has been
        // finished.
        const Future<std::optional<QByteArray>> result = dialog->result();
        QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
        // ASSERT_TRUE returns without a value and cannot be used in this function. The test goes
        // on after a failure, so the next line asks for the result only when there is one.
        EXPECT_TRUE(settles(result));
        return result.isDone() ? result.result() : std::nullopt;
    }

    // Members are destroyed in reverse order: the window and what it holds go first, while the app
    // folder still exists.
    TempAppFolder folder;
    QWidget window;
};

TEST_F(WallSketchTest, TheSheetAndItsPngFollowTheWindowWidth)
{
    struct Case {
        int window;
        double sheetWidth;
        QSize png;
    };
    // Between the clamps the sheet is the window less 128: 400 gives 272. A window of 200 would
    // leave 72 and is raised to 120; 1280 would give 1152 and is cut to 420.
    const Case cases[] = {
        {548, 420, QSize(840, 614)},
        {200, 120, QSize(240, 176)},   // the lower clamp
        {1280, 420, QSize(840, 614)},  // the upper clamp
        {400, 272, QSize(544, 398)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        show(c.window);
        WallSketch* dialog = open();
        EXPECT_DOUBLE_EQ(dialog->sheetSize().width(), c.sheetWidth);
        // The sheet keeps the proportion 26 to 19. For a width of 272 the height is 198.77, and
        // the PNG has twice that, 397.54, rounded up to 398.
        EXPECT_NEAR(dialog->sheetSize().height(), c.sheetWidth * 19 / 26, 1e-9);
        EXPECT_EQ(dialog->sheet()->width(), int(std::ceil(c.sheetWidth)));
        // Something has to be drawn, because the done button does nothing for an empty sheet.
        stroke(dialog, QPoint(10, 10));
        const QImage png = pngImage(finish(dialog));
        EXPECT_EQ(png.size(), c.png);
    }
}

TEST_F(WallSketchTest, ATapLeavesADotAndUndoTakesItAwayWithTheButtons)
{
    WallSketch* dialog = open();
    EXPECT_FALSE(dialog->undoButton()->hasTap());
    EXPECT_FALSE(dialog->doneButton()->hasTap()) << "an empty drawing cannot be finished";

    // A press and release without a move still counts as one stroke, and that is enough to enable
    // both buttons.
    stroke(dialog, QPoint(50, 40));
    ASSERT_EQ(dialog->drawing().strokes().size(), 1u);
    EXPECT_TRUE(dialog->undoButton()->hasTap());
    EXPECT_TRUE(dialog->doneButton()->hasTap());

    QTest::mouseClick(dialog->undoButton(), Qt::LeftButton);
    // With its only stroke undone the drawing is empty again, so the buttons must follow it back
    // and not stay enabled.
    EXPECT_TRUE(dialog->drawing().isEmpty());
    EXPECT_FALSE(dialog->undoButton()->hasTap());
    EXPECT_FALSE(dialog->doneButton()->hasTap());

    // The tap again, finished: a black dot at twice its place, white around.
    stroke(dialog, QPoint(50, 40));
    const QImage png = pngImage(finish(dialog));
    ASSERT_FALSE(png.isNull());
    // The PNG has two pixels for each unit of the sheet, so the tap at (50, 40) is centred on
    // (100, 80).
    EXPECT_EQ(png.pixelColor(100, 80), QColor(Qt::black));
    // A radius of 2 is 4 pixels here, and this point lies 12 pixels below the centre.
    EXPECT_EQ(png.pixelColor(100, 92), QColor(Qt::white)) << "the dot's radius is 2 on the sheet";
    // The comparison includes alpha: the background must be opaque white and not transparent,
    // right into the corners.
    EXPECT_EQ(png.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(png.pixelColor(png.width() - 1, png.height() - 1), QColor(Qt::white));
}

TEST_F(WallSketchTest, AColourAppliesOnlyToStrokesBegunAfterIt)
{
    WallSketch* dialog = open();
    // Checked before at(1) is used below, which needs a second swatch to exist.
    ASSERT_EQ(dialog->swatches().size(), 6);
    stroke(dialog, QPoint(20, 30), {QPoint(120, 30)});
    Pressable* red = dialog->swatches().at(1);
    QTest::mouseClick(red, Qt::LeftButton);
    // The value is in ARGB order, with the leading FF for full opacity.
    EXPECT_EQ(dialog->colour(), QColor::fromRgba(0xFFF44336));
    stroke(dialog, QPoint(20, 100), {QPoint(120, 100)});

    const QImage png = pngImage(finish(dialog));
    ASSERT_FALSE(png.isNull());
    // Pixel (140, 60) is (70, 30) on the sheet, halfway along the first line; (140, 200) is the
    // same spot on the second. Red in the first would mean that the swatch had recoloured a stroke
    // already drawn.
    EXPECT_EQ(png.pixelColor(140, 60), QColor(Qt::black)) << "the first stroke kept its colour";
    EXPECT_EQ(png.pixelColor(140, 200), QColor::fromRgba(0xFFF44336));
}

TEST_F(WallSketchTest, DismissingAnswersNoneWhateverWasDrawn)
{
    struct Case {
        const char* how;
        bool drawn;
    };
    // Escape is tried with and without a drawing, since neither may give a picture. The last row
    // destroys the window under the open sketch, and the waiting caller must still get its answer.
    const Case cases[] = {{"escape", true}, {"escape", false}, {"tap beside", true}, {"window gone", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.drawn ? " after drawing" : ""));
        // Each round has its own window on the heap, because one of the cases deletes it.
        QWidget* host = new QWidget;
        host->resize(548, 860);
        host->show();
        auto showing = showWallSketch(host);
        // Holding the answer as a future lets the test act on the dialog while the question is
        // still open.
        const Future<std::optional<QByteArray>> result = futureOf(std::move(showing));
        QApplication::processEvents();
        // showWallSketch() hands back only the answer, so the dialog is found through its host.
        auto* dialog = host->findChild<WallSketch*>();
        ASSERT_NE(dialog, nullptr);
        if (c.drawn)
            stroke(dialog, QPoint(30, 30));
        if (std::string(c.how) == "escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (std::string(c.how) == "tap beside")
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
        else
            delete host, host = nullptr;
        // A dismissal has to complete the future with no value. Leaving it unfinished would keep
        // the caller waiting for good.
        ASSERT_TRUE(settles(result));
        EXPECT_FALSE(result.result().has_value());
        // After "window gone" the pointer is null and this does nothing; in the other cases it
        // frees the window.
        delete host;
    }
}

TEST(WallSketchPng, NothingToEncodeAnswersNone)
{
    SketchDrawing drawing;
    drawing.add(Qt::black, QPointF(1, 1));
    // The drawing does hold a stroke, so it is the empty size alone that yields no PNG.
    EXPECT_FALSE(encodeSketch(drawing, QSizeF(0, 0)).has_value());
    // Twice 10.2 is 20.4, which is rounded up to 21 so that no part of the sheet is cut off; twice
    // 7.5 is exactly 15.
    const QImage image = pngImage(encodeSketch(drawing, QSizeF(10.2, 7.5)));
    EXPECT_EQ(image.size(), QSize(21, 15));
}

TEST(WallSketchDrawing, ExtendingWithoutAStrokeChangesNothing)
{
    SketchDrawing drawing;
    // Counts the change signals. Neither extend() nor undo() may send one on an empty drawing,
    // while add() and the extend() after it send one each, which makes two.
    int told = 0;
    QObject::connect(&drawing, &SketchDrawing::changed, [&told] { ++told; });
    drawing.extend(QPointF(3, 3));
    drawing.undo();
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(drawing.isEmpty());
    drawing.add(Qt::red, QPointF(1, 2));
    drawing.extend(QPointF(5, 2));
    EXPECT_EQ(told, 2);
    // Extending moves the end of the path and leaves the start where the stroke began.
    EXPECT_EQ(drawing.strokes().front().start, QPointF(1, 2));
    EXPECT_EQ(drawing.strokes().front().path.currentPosition(), QPointF(5, 2));
}

// The wall's graffiti button against the local server: the drawing is
// stored as "graffiti.png" and reads back as the same picture.
class WallSketchUpload : public ::testing::Test {
protected:
    // The order matters: the account needs the server, and the login needs the account. A failed
    // ASSERT in here keeps the test body from running, but TearDown() is still called.
    void SetUp() override
    {
        server = startLocalServer(devserver::Options::inMemory());
        ASSERT_TRUE(server);
        ownerId = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                     QStringLiteral("secret-anna"), QStringLiteral("Anna"), true});
        await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
        ASSERT_NE(session().user(), nullptr);
        // This hook is shared by all composers in the process. It stays set until TearDown()
        // clears it, so that later tests do not open a real sketch.
        WallComposer::sketchOpener() = showWallSketch;
        window.resize(548, 860);
        window.show();
    }
    void TearDown() override
    {
        WallComposer::sketchOpener() = nullptr;
        window.hide();
        // Media and session are global too and would otherwise outlast the server they were used
        // with.
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // The window is declared last and so destroyed first, before the server, the clock and the
    // folder.
    TempAppFolder folder;
    FakeClock clock;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t ownerId = 0;
    QWidget window;
};

TEST_F(WallSketchUpload, ADrawingIsStoredAsAGraffitiPicture)
{
    Profile owner;
    owner.set_kind("user");
    // The wall belongs to the account that is logged in, so the user is drawing on their own wall.
    owner.set_id(ownerId);
    auto* wall = new WallComposer(owner, QString(), false, &window);
    wall->resize(540, 200);
    wall->show();
    ASSERT_TRUE(wall->sketchButton()->isVisibleTo(&window));

    QTest::mouseClick(wall->sketchButton(), Qt::LeftButton);
    // The sketch need not be there as soon as the click returns. It is searched for in the window,
    // not in the composer.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<WallSketch*>() != nullptr; }));
    auto* dialog = window.findChild<WallSketch*>();
    // The same press, move and release as in stroke(), written out because that helper belongs to
    // the other fixture.
    QTest::mousePress(dialog->sheet(), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(dialog->sheet(), QPoint(200, 120));
    QTest::mouseRelease(dialog->sheet(), Qt::LeftButton, {}, QPoint(200, 120));
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);

    // The attachment appears only after the PNG has been encoded and stored by the server, so this
    // wait has a longer limit.
    ASSERT_TRUE(waitUntil([&] { return wall->attachments().size() == 1; }, 10000));
    const Attachment& stored = wall->attachments().front();
    EXPECT_EQ(stored.filename(), "graffiti.png");
    EXPECT_EQ(stored.mime_type(), "image/png");
    // Fetched again by the stored id, so the checks below look at what the server kept and not at
    // the image in memory.
    const QByteArray body = await(media().fetch(QStringLiteral("/media/") + QString::number(stored.id())));
    const QImage image = QImage::fromData(body, "PNG");
    // The window is 548 wide, so the size is that of the largest sheet. The stroke began at (40,
    // 40), which is pixel (80, 80).
    EXPECT_EQ(image.size(), QSize(840, 614));
    EXPECT_EQ(image.pixelColor(80, 80), QColor(Qt::black));
}

}  // namespace
}  // namespace kestu::tests
