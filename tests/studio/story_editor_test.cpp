/*
 * Drives the story editor's preview with generated pictures and checks it through its geometry,
 * its pixels and the edits it writes. The fixture's edits are the shared state: a test fills them
 * in, the preview draws from them, and mouse, wheel and touch gestures change the positions stored
 * there. Other tests compare the captured overlay with what the screen shows, and watch how much a
 * drag repaints. The last one needs no preview and checks the colour effects on two pixels.
 */
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPointingDevice>
#include <QtTest/QTest>

#include "app/studio/story_editor.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The preview holds a pointer to edits, so it must go first; the tests keep it in a local, which
// is destroyed before the fixture's members.
class StoryEditorTest : public ::testing::Test {
protected:
    // Writes a picture of one flat colour, so that a pixel check can tell exactly what was drawn
    // over it.
    QString photo(const char* name, QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // A preview laid out at 360 × 640 with its media measured.
    std::unique_ptr<StoryEditorPreview> preview(const QString& file, StoryEditorCallbacks callbacks = {})
    {
        auto shown = std::make_unique<StoryEditorPreview>(file, false, &edits, false, std::move(callbacks));
        shown->resize(360, 640);
        shown->show();
        // The shape is found out after the widget is shown, and positions read before then may not
        // be final. A file that cannot be read also counts as measured.
        EXPECT_TRUE(waitUntil([&] { return shown->measured(); }));
        QCoreApplication::processEvents();
        return shown;
    }

    QImage grab(QWidget& widget)
    {
        QImage image(widget.size(), QImage::Format_ARGB32);
        // Start from clear pixels, so that places the widget leaves unpainted do not show leftover
        // memory.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        widget.render(&painter);
        return image;
    }

    TempAppFolder app;
    QTemporaryDir dir;
    StoryEdits edits;
};

TEST_F(StoryEditorTest, TheShapeComesFromTheProbeElse916)
{
    auto wide = preview(photo("wide.png", QSize(800, 400), Qt::blue));
    ASSERT_TRUE(waitUntil([&] { return wide->ratio() == 2.0; }));
    // At ratio 2 the full width of 360 gives a height of 180, and (640 − 180) / 2 = 230 centres
    // it.
    EXPECT_EQ(wide->storyBox(), QRectF(0, 230, 360, 180));
    // A picture by its name only, so the probe has no size to report.
    QFile junk(dir.filePath(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    junk.close();
    auto broken = preview(junk.fileName());
    QCoreApplication::processEvents();
    EXPECT_EQ(broken->ratio(), kStoryDefaultRatio);
    // The default shape fills 360 × 640 exactly, leaving no bands.
    EXPECT_EQ(broken->storyBox(), QRectF(0, 0, 360, 640));
}

TEST_F(StoryEditorTest, TheGifSitsWhereTheRenderPutsIt)
{
    edits.gif = photo("red.png", QSize(64, 64), Qt::red);
    auto shown = preview(photo("black.png", QSize(720, 1280), Qt::black));
    // 720 / 1280 is exactly 0.5625 in binary, so comparing with == is sound here.
    ASSERT_TRUE(waitUntil([&] { return shown->ratio() == 0.5625; }));
    const QImage frame = grab(*shown);
    // The render's centre on 720 px, (720 − 202) × 0.825 + 101 = 528.35, is 264.2 here.
    const double s = kStoryGifShare * 360;
    // The GIF's left edge sits at 0.825 of the width left free beside it, and half its side leads
    // on to the centre. Vertically it is in the middle of 640.
    const QPointF centre((360 - s) * 0.825 + s / 2, 320);
    EXPECT_NEAR(centre.x(), ((720 - 202) * 0.825 + 101) / 2, 1.0);
    EXPECT_EQ(frame.pixelColor(centre.toPoint()), QColor(Qt::red));
    // Black three pixels beyond either side shows that the GIF is not drawn wider than its share,
    // which the centre pixel alone would not tell.
    EXPECT_EQ(frame.pixelColor((centre + QPointF(s / 2 + 3, 0)).toPoint()), QColor(Qt::black));
    EXPECT_EQ(frame.pixelColor((centre - QPointF(s / 2 + 3, 0)).toPoint()), QColor(Qt::black));
}

TEST_F(StoryEditorTest, TheCapturedLayerHoldsFrameAndTextButNotTheLink)
{
    edits.text = QStringLiteral("Hi");
    edits.frame = 2;
    edits.link = QStringLiteral("https://example.org");
    // Low on the story, away from the text, so the pill's place in the layer can be checked on its
    // own.
    edits.linkPosition = {QPointF(0, 0.75), 1, 0};
    auto shown = preview(photo("p.png", QSize(720, 1280), Qt::darkGray));
    // The preview registers its layer with the edits, which is how captureOverlay below reaches
    // it.
    ASSERT_EQ(edits.overlayLayer(), shown->overlayLayer());
    const auto png = await(edits.captureOverlay());
    ASSERT_TRUE(png.has_value());
    const QImage layer = QImage::fromData(*png, "PNG");
    ASSERT_EQ(layer.width(), 720);
    EXPECT_EQ(layer.height(), 1280);
    // The 18-unit frame of colour 0xFFFFDA7C, at twice the size.
    EXPECT_EQ(layer.pixel(10, 640), 0xFFFFDA7Cu);
    // The text's fill is white, around the centre.
    bool white = false;
    // Where the letters' strokes fall depends on the font, so a box of 120 × 80 around the centre
    // is searched and one pure white pixel is enough.
    for (int x = 300; x < 420 && !white; ++x)
        for (int y = 600; y < 680 && !white; ++y)
            white = layer.pixel(x, y) == 0xFFFFFFFFu;
    EXPECT_TRUE(white);
    // Where the link pill shows on the screen, the layer is clear.
    const QRectF pill = shown->elementShape(StoryElementKind::link)->boundingRect();
    // The shape is in preview units and the layer is twice that size, hence the factor of 2.
    EXPECT_EQ(qAlpha(layer.pixel((pill.center() * 2).toPoint())), 0);
    // On the screen the pill's dark body covers the photo there.
    const QImage onScreen = grab(*shown);
    int dark = 0;
    // Walks the pill's middle row. The photo's red is 128, so only the pill can be below 40; a
    // third is enough, as its content may be lighter.
    for (int x = int(pill.left()); x < int(pill.right()); ++x)
        dark += qRed(onScreen.pixel(x, int(pill.center().y()))) < 40 ? 1 : 0;
    EXPECT_GT(dark, pill.width() / 3);
    shown.reset();
    // The layer must withdraw from the edits when the preview goes, or a later capture would reach
    // a deleted widget.
    EXPECT_EQ(edits.overlayLayer(), nullptr);
}

TEST_F(StoryEditorTest, TheMouseDragsTapsAndTheWheelScalesAndTurns)
{
    edits.text = QStringLiteral("Drag me");
    int taps = 0;
    auto shown = preview(photo("p.png", QSize(720, 1280), Qt::darkGray), {.onText = [&] { ++taps; }});
    const QPoint centre = shown->elementShape(StoryElementKind::text)->boundingRect().center().toPoint();
    // A press and release on the same spot is a tap and calls onText once.
    QTest::mousePress(shown.get(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(shown.get(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(taps, 1);
    QTest::mousePress(shown.get(), Qt::LeftButton, {}, centre);
    // Built by hand so that it reports the left button as held, which is what makes the move a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(9, 0)), shown->mapToGlobal(QPointF(centre + QPoint(9, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(shown.get(), &move);
    QTest::mouseRelease(shown.get(), Qt::LeftButton, {}, centre + QPoint(9, 0));
    // The release that ends a drag must not count as another tap.
    EXPECT_EQ(taps, 1);
    // Alignment runs from −1 to 1 across the width, so a pixel is worth 2 / 360, and 9 pixels make
    // 0.05. The full distance counts, with nothing lost to a drag threshold.
    EXPECT_DOUBLE_EQ(edits.textPosition.alignment.x(), 9 * 2 / 360.0);

    // Read again because the drag has moved the text.
    const QPointF at = shown->elementShape(StoryElementKind::text)->boundingRect().center();
    // An angle delta of 120 is one notch of an ordinary wheel, and one notch up scales by 1.1.
    QWheelEvent up(at, shown->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(shown.get(), &up);
    EXPECT_NEAR(edits.textPosition.scale, 1.1, 1e-9);
    QWheelEvent turn(at, shown->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ShiftModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(shown.get(), &turn);
    // With Shift a notch turns by 15 degrees instead. Turning back from 0 is stored as 345
    // degrees, not as −15.
    EXPECT_NEAR(edits.textPosition.rotation, 2 * std::numbers::pi - std::numbers::pi / 12, 1e-9);
    // Outside every element the wheel changes nothing.
    const StoryElementPosition before = edits.textPosition;
    QWheelEvent away(QPointF(5, 5), shown->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(shown.get(), &away);
    EXPECT_EQ(edits.textPosition, before);
}

// Records the bounds of every region painted in the widgets it watches.
class PaintedRegions : public QObject {
public:
    // The widget and the bounding box of its paint event, in that widget's own coordinates.
    std::vector<std::pair<QObject*, QRect>> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.emplace_back(watched, static_cast<QPaintEvent*>(event)->region().boundingRect());
        // The event is only observed; returning true would stop the widget from painting.
        return false;
    }
};

TEST_F(StoryEditorTest, ADragStepRepaintsOnlyWhereTheElementWasAndIs)
{
    edits.gif = photo("red.png", QSize(64, 64), Qt::red);
    edits.text = QStringLiteral("Stay");
    // The text sits near the top, far from the GIF, so a repaint that touches it is easy to tell.
    edits.textPosition = {QPointF(0, -0.8), 1, 0};
    auto shown = preview(photo("p.png", QSize(720, 1280), Qt::darkGray));
    ASSERT_TRUE(waitUntil([&] { return shown->ratio() == 0.5625 && shown->elementShape(StoryElementKind::gif); }));
    // Let the first paints finish before the filters go in, or full repaints would be recorded as
    // part of the drag.
    QCoreApplication::processEvents();
    const QPoint from = shown->elementShape(StoryElementKind::gif)->boundingRect().center().toPoint();
    QTest::mousePress(shown.get(), Qt::LeftButton, {}, from);
    PaintedRegions regions;
    shown->installEventFilter(&regions);
    // The children are watched too, since a layer may be a widget of its own with its own paint
    // events.
    for (QWidget* child : shown->findChildren<QWidget*>())
        child->installEventFilter(&regions);
    const QPoint to = from + QPoint(0, 30);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), shown->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(shown.get(), &move);
    shown->repaint(QRegion());  // nothing more than what the step asked
    QCoreApplication::processEvents();
    // Without this the loop below would pass when nothing was painted at all.
    ASSERT_FALSE(regions.painted.empty());
    const QRect gifNow = shown->elementShape(StoryElementKind::gif)->boundingRect().toAlignedRect();
    for (const auto& [widget, area] : regions.painted) {
        SCOPED_TRACE(widget->objectName().toStdString());
        // Where the GIF was and is, not the whole stage nor the text at its top.
        EXPECT_LT(area.width(), 200);
        EXPECT_LT(area.height(), 260);
        auto* painted = static_cast<QWidget*>(widget);
        // A child's area is shifted into the preview's coordinates before it is compared with the
        // text's place.
        EXPECT_GT(area.top() + (painted == shown.get() ? 0 : painted->mapTo(shown.get(), QPoint(0, 0)).y()), 80);
    }
    auto* firstWidget = static_cast<QWidget*>(regions.painted.front().first);
    const QRect first = regions.painted.front().second.translated(
        firstWidget == shown.get() ? QPoint(0, 0) : firstWidget->mapTo(shown.get(), QPoint(0, 0)));
    // Two pixels are taken off each side to allow for rounding at the edges.
    EXPECT_TRUE(first.contains(gifNow.adjusted(2, 2, -2, -2))) << first.x() << "," << first.y() << " " << first.width()
                                                               << "x" << first.height();
    QTest::mouseRelease(shown.get(), Qt::LeftButton, {}, to);
}

TEST_F(StoryEditorTest, TwoFingersPinchTheElementTheFirstTook)
{
    edits.gif = photo("g.png", QSize(32, 32), Qt::green);
    int gifTaps = 0;
    auto shown = preview(photo("p.png", QSize(720, 1280), Qt::darkGray), {.onGif = [&] { ++gifTaps; }});
    QPointingDevice* screen = QTest::createTouchDevice();
    const QPoint on = shown->elementShape(StoryElementKind::gif)->boundingRect().center().toPoint();
    // Each of these statements sends one touch event when its temporary object is destroyed, so
    // contacts chained in one statement arrive together.
    QTest::touchEvent(shown.get(), screen).press(0, on);
    QTest::touchEvent(shown.get(), screen).stationary(0).press(1, on + QPoint(0, -20));
    // The fingers spread from 20 to 60 pixels, a factor of 3, but the scale is expected to stop at
    // 2.5. They stay on one vertical line, so the rotation remains 0.
    QTest::touchEvent(shown.get(), screen).stationary(0).move(1, on + QPoint(0, -60));
    EXPECT_NEAR(edits.gifPosition.scale, 2.5, 1e-9);
    EXPECT_NEAR(edits.gifPosition.rotation, 0, 1e-9);
    QTest::touchEvent(shown.get(), screen).release(0, on).release(1, on + QPoint(0, -60));
    // The first finger never moved, yet a touch that became a pinch is not a tap; the lone touch
    // after it is.
    EXPECT_EQ(gifTaps, 0);
    QTest::touchEvent(shown.get(), screen).press(0, on);
    QTest::touchEvent(shown.get(), screen).release(0, on);
    EXPECT_EQ(gifTaps, 1);
}

TEST(StoryEffects, TheMatrixIsAppliedPerChannel)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(200, 100, 50, 255));
    image.setPixel(1, 0, qRgba(255, 255, 255, 128));
    const QImage mono = storyEffectImage(image, StoryEffect::monochrome);
    // 60 + 59 + 5.5 is 124.5, and the added half rounds it to 125 rather than cutting it to 124.
    const int grey = int(0.3 * 200 + 0.59 * 100 + 0.11 * 50 + 0.5);
    EXPECT_EQ(mono.pixel(0, 0), qRgba(grey, grey, grey, 255));
    const QImage warm = storyEffectImage(image, StoryEffect::warm);
    EXPECT_EQ(warm.pixel(0, 0), qRgba(214, 98, 42, 255));
    // The effect changes colour but leaves alpha alone. Warm raises red, as 200 becoming 214
    // shows, so white's red has to be held at 255 instead of wrapping round.
    EXPECT_EQ(qAlpha(warm.pixel(1, 0)), 128);
    EXPECT_EQ(qRed(warm.pixel(1, 0)), 255);
    EXPECT_EQ(storyEffectImage(image, StoryEffect::original), image);
}

}  // namespace
}  // namespace kestu::tests
