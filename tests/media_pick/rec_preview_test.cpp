/*
 * Checks the card size and the zoom badge as plain functions, then drives the preview widget with
 * made-up mouse, pinch and scale input. The widget reports a wanted zoom through one callback and
 * a lens switch through another, and the tests collect both. What it shows follows setZoom(),
 * which stands for the recorder's reply, so asking and showing are checked apart. The last test
 * puts a fake camera behind the preview to see that gestures do not reach it.
 */
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPointingDevice>
#include <QtWidgets/QApplication>

#include "app/media_pick/rec_preview.h"
#include "app/widgets/controls.h"
#include "tests/support/fake_camera.h"

namespace kestu::tests {
namespace {

TEST(RecPreviewTest, TheCardIsAPortraitOfAtMostSixtyTwoHundredthsOfTheHeight)
{
    struct Case {
        QSizeF window;
        double bottomInset, topSafe, bottomSafe;
        QSizeF card;
    };
    // The card is 4:5 and leaves 24 px of the window's width free. At 400 × 900 the width decides:
    // 376 / 0.8 = 470, below 0.62 × 900 = 558. At 1600 × 900 the height decides: 558 × 0.8 =
    // 446.4. The insets come off the height before the 0.62: 900 - 200 - 20 - 30 = 650.
    const std::vector<Case> cases{
        {{400, 900}, 0, 0, 0, {376, 470}},
        {{1600, 900}, 0, 0, 0, {446.4, 558}},
        {{400, 700}, 0, 0, 0, {347.2, 434}},          // 0.62 × 700 = 434 < 470
        {{400, 900}, 200, 20, 30, {322.4, 403}},      // 0.62 × 650
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width());
        const QSizeF card = recPreviewCardSize(c.window, c.bottomInset, c.topSafe, c.bottomSafe);
        EXPECT_NEAR(card.width(), c.card.width(), 1e-9);
        EXPECT_NEAR(card.height(), c.card.height(), 1e-9);
    }
}

TEST(RecPreviewTest, TheBadgeShowsAboveOnePointZeroFive)
{
    struct Case {
        double zoom;
        QString badge;
    };
    // The limit is exclusive, so 1.05 itself shows nothing. The comparison uses the unrounded zoom
    // and the text is then rounded to one decimal: 1.06 reads 1.1 and 19.96 reads 20.0.
    for (const Case& c : {Case{1.0, {}}, Case{1.04, {}}, Case{1.05, {}}, Case{1.06, QStringLiteral("1.1×")},
                          Case{2.0, QStringLiteral("2.0×")}, Case{19.96, QStringLiteral("20.0×")}}) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(recPreviewBadge(c.zoom), c.badge);
    }
}

class RecPreviewGestures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No camera is needed for gestures. The zoom starts at 1.0, the base from which the drag
        // test counts.
        preview = std::make_unique<RecPreview>(nullptr, 1.0, [this](double z) { asked.push_back(z); },
                                               [this] { ++flips; });
        preview->resize(376, 470);
        preview->show();
    }

    // Delivered synchronously, so its effects can be checked on the next line. On release the set
    // of held buttons is empty, as Qt reports the state after the event.
    void mouse(QEvent::Type type, QPointF at)
    {
        QMouseEvent event(type, at, preview->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(preview.get(), &event);
    }

    void pinch(Qt::NativeGestureType type, double value)
    {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 100),
                                  QPointF(100, 100), preview->mapToGlobal(QPointF(100, 100)), value, QPointF(), 0);
        QApplication::sendEvent(preview.get(), &event);
    }

    std::unique_ptr<RecPreview> preview;
    std::vector<double> asked;
    int flips = 0;
};

TEST_F(RecPreviewGestures, ATapAnywhereSwitchesTheLensWhenOffered)
{
    // One tap on the picture and one on the flip button must give one switch each; a button tap
    // handled twice would make the total 3.
    for (const QPointF at : {QPointF(180, 300), preview->flipRect().center()}) {
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
    }
    EXPECT_EQ(flips, 2);
    EXPECT_TRUE(asked.empty());
    // An empty callback withdraws the offer, and a later tap must then do nothing.
    preview->setOnFlip({});  // the recorder is busy
    EXPECT_FALSE(preview->offersFlip());
    mouse(QEvent::MouseButtonPress, {180, 300});
    mouse(QEvent::MouseButtonRelease, {180, 300});
    EXPECT_EQ(flips, 2);
}

TEST_F(RecPreviewGestures, AVerticalDragAsksForAtMostTwenty)
{
    mouse(QEvent::MouseButtonPress, {180, 400});
    mouse(QEvent::MouseMove, {180, 340});
    mouse(QEvent::MouseMove, {180, 280});
    ASSERT_FALSE(asked.empty());
    EXPECT_NEAR(asked.back(), 2.0, 1e-9);  // 120 px up: one step
    // From 400 to -3000 is 3400 px, more than 28 steps of 120, so the request stops at 20.
    mouse(QEvent::MouseMove, {180, -3000});
    EXPECT_NEAR(asked.back(), 20.0, 1e-9);
    mouse(QEvent::MouseButtonRelease, {180, -3000});
    EXPECT_EQ(flips, 0);  // a drag is no tap
}

TEST_F(RecPreviewGestures, APinchAsksForAnyFactor)
{
    preview->setZoom(2.0);
    pinch(Qt::BeginNativeGesture, 0);
    // Qt passes the change in scale, so each event multiplies by 1 + value. Starting from 2.0 this
    // gives 2 × 5 × 3 = 30.
    pinch(Qt::ZoomNativeGesture, 4.0);   // ×5
    pinch(Qt::ZoomNativeGesture, 2.0);   // ×3 more: ×15
    pinch(Qt::EndNativeGesture, 0);
    ASSERT_FALSE(asked.empty());
    EXPECT_NEAR(asked.back(), 30.0, 1e-9);  // beyond 20: the recorder clamps
}

TEST(RecPreviewCamera, TheZoomLayerAsksTheRecorderAndLeavesTheCameraAlone)
{
    auto script = std::make_shared<FakeCameraScript>();  // a camera of 1..4
    FakeCamera camera(script, Qt::blue);
    std::vector<double> asked;
    RecPreview preview(&camera, 1.0, [&](double zoom) { asked.push_back(zoom); });
    preview.resize(376, 470);
    preview.show();
    // The layer's own badge stays hidden: the card shows the recorder's zoom.
    EXPECT_FALSE(preview.badge()->isVisible());
    EXPECT_EQ(preview.camera(), &camera);
    preview.scaleStart();
    // A scale of 6 on a starting zoom of 1.0 asks for 6.
    preview.scaleUpdate({2, 6.0, {}});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NEAR(asked.back(), 6.0, 1e-9);  // past the camera's 4: the recorder clamps
    // The fake records the zooms set on it; none may arrive, since the request goes to the
    // callback alone.
    EXPECT_TRUE(script->zooms.empty());
    // Asking for 6 does not change the badge, which stays empty until setZoom() reports a new
    // factor.
    EXPECT_EQ(preview.badgeText(), QString());
    preview.setZoom(2.5);
    EXPECT_EQ(preview.badgeText(), QStringLiteral("2.5×"));
}

}  // namespace
}  // namespace kestu::tests
