// The capture page and openCamera on a fake camera system that yields frames.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QNativeGestureEvent>
#include <QtWidgets/QApplication>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/media_pick/camera_capture.h"
#include "platform/camera.h"
#include "tests/support/await.h"
#include "tests/support/fake_camera.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using platform::CameraInfo;
using platform::LensDirection;
using tests::waitUntil;

using tests::FakeCameras;

// The fixture installs a fake camera system for the test and keeps a raw pointer to it, as the
// platform holds the owner. page is a QPointer, so it reads null once the page has been destroyed.
class CameraCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<FakeCameras>();
        // The raw pointer has to be taken before the move below empties owned.
        cameras = owned.get();
        cameras->list = {{QStringLiteral("rear"), QStringLiteral("Rear"), LensDirection::back},
                         {QStringLiteral("selfie"), QStringLiteral("Selfie"), LensDirection::front}};
        platform::setCameraSystem(std::move(owned));
    }
    void TearDown() override
    {
        // The page goes first, while the fake system it took its camera from is still installed. A
        // test that opened no page deletes null, which does nothing.
        delete page.data();
        platform::setCameraSystem(nullptr);
    }
    void openPage()
    {
        page = new CameraCapturePage;
        // A close without a photo is recorded too, as nullopt, so an empty closedWith means that
        // the page never closed.
        page->closed = [this](std::optional<QString> photo) { closedWith.push_back(photo); };
        page->resize(400, 800);
        page->show();
        // Opening is asynchronous and may end in a camera or in a failure; waiting for either lets
        // the test without a camera use this helper too.
        ASSERT_TRUE(waitUntil([&] { return page->camera() || page->failed(); }));
    }

    tests::TempAppFolder folder;
    FakeCameras* cameras = nullptr;
    QPointer<CameraCapturePage> page;
    std::vector<std::optional<QString>> closedWith;
};

TEST_F(CameraCaptureTest, OpenCameraTakesTheLensAskedForElseTheFirst)
{
    struct Case {
        QList<CameraInfo> list;
        LensDirection asked;
        // The id of the one camera that must be opened; nullopt where openCamera must give null.
        std::optional<QString> opened;
    };
    const CameraInfo rear{QStringLiteral("rear"), {}, LensDirection::back};
    const CameraInfo selfie{QStringLiteral("selfie"), {}, LensDirection::front};
    // The third row asks for the back lens where there is just a front one and gets "selfie", the
    // first in the list. The fourth has no camera at all.
    const Case cases[] = {
        {{rear, selfie}, LensDirection::front, QStringLiteral("selfie")},
        {{rear, selfie}, LensDirection::back, QStringLiteral("rear")},
        {{selfie}, LensDirection::back, QStringLiteral("selfie")},
        {{}, LensDirection::back, std::nullopt},
    };
    for (const Case& c : cases) {
        cameras->list = c.list;
        // The fake adds to this log with each opening, so it is emptied to compare one row's
        // openings.
        cameras->opened.clear();
        auto camera = tests::await(openCamera(c.asked, platform::CameraPreset::high));
        EXPECT_EQ(camera != nullptr, c.opened.has_value());
        if (c.opened) {
            EXPECT_EQ(cameras->opened, std::vector<QString>{*c.opened});
        }
    }
    // A camera that is listed but fails to open gives null, the same answer as an empty list.
    cameras->list = {rear};
    cameras->failing = true;
    EXPECT_EQ(tests::await(openCamera(LensDirection::back, platform::CameraPreset::low)), nullptr);
}

TEST_F(CameraCaptureTest, WithoutACameraThePageSaysSo)
{
    // The list must be emptied before the page opens, as the page looks for its camera then.
    cameras->list.clear();
    openPage();
    EXPECT_TRUE(page->failed());
    EXPECT_FALSE(page->zoom().badgeShown());
    // Shooting without a camera must not close the page; the events are run so that a wrong close
    // would have arrived by the check.
    runLogged(page->shoot(), QStringLiteral("test"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(closedWith.empty());
}

TEST_F(CameraCaptureTest, TheZoomBadgeFollowsPinchesDragsAndRefusals)
{
    openPage();
    ASSERT_TRUE(page->zoom().ready());
    EXPECT_TRUE(page->zoom().badgeShown());
    EXPECT_EQ(page->zoom().badgeText(), QStringLiteral("1.0×"));

    // From 2.0×, three times the finger distance: 4.0× at most.
    runLogged(page->zoom().setZoom(2.0), QStringLiteral("test"));
    // A zoom counts as applied only once the camera took it. The pinch below starts from this
    // value, so 2.0 has to be in place first.
    ASSERT_TRUE(waitUntil([&] { return page->zoom().applied() == 2.0; }));
    page->scaleStart();
    // Two fingers at scale 3.0: 2.0 × 3.0 = 6.0 is asked, and the camera's maximum cuts it to 4.0.
    page->scaleUpdate({2, 3.0, {}});
    ASSERT_TRUE(waitUntil([&] { return page->zoom().applied() == 4.0; }));
    EXPECT_EQ(page->zoom().badgeText(), QStringLiteral("4.0×"));

    // A refused value snaps back to what the camera last took.
    cameras->script->refused = {3.0};
    page->scaleStart();
    // One finger dragged 120 px down lowers the zoom by 1.0, so 4.0 becomes 3.0, just the value
    // the camera refuses.
    page->scaleUpdate({1, 1.0, {0, 120}});
    ASSERT_TRUE(waitUntil([&] { return page->zoom().shown() == 4.0; }));
    EXPECT_EQ(page->zoom().applied(), 4.0);

    // The badge resets to 1×.
    auto* badge = page->findChild<QWidget*>(QStringLiteral("zoom badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    runLogged(page->zoom().setZoom(1), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->zoom().applied() == 1.0; }));
}

TEST_F(CameraCaptureTest, ATouchpadPinchScalesFromTheZoomAtItsStart)
{
    openPage();
    ASSERT_TRUE(page->zoom().ready());
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        // Local and scene position are the same point because the page is its own window.
        // sendEvent delivers at once, while the zoom follows later, hence the waits below.
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 100),
                                  QPointF(100, 100), page->mapToGlobal(QPointF(100, 100)), value, QPointF(), 0);
        QApplication::sendEvent(page.data(), &event);
    };
    pinch(Qt::BeginNativeGesture, 0);
    pinch(Qt::ZoomNativeGesture, 0.5);  // ×1.5
    ASSERT_TRUE(waitUntil([&] { return page->zoom().applied() == 1.5; }));
    pinch(Qt::ZoomNativeGesture, 1.0);  // ×2 more: 3.0
    ASSERT_TRUE(waitUntil([&] { return page->zoom().applied() == 3.0; }));
    pinch(Qt::ZoomNativeGesture, 1.0);  // 6.0 asked: the camera's 4.0
    ASSERT_TRUE(waitUntil([&] { return page->zoom().applied() == 4.0; }));
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_EQ(page->zoom().badgeText(), QStringLiteral("4.0×"));
}

TEST_F(CameraCaptureTest, ACameraWithoutAZoomRangeShowsNoBadgeAndIgnoresPinches)
{
    // A range whose ends are equal leaves nothing to zoom, so it must act like no range at all: no
    // badge, and the pinch to 3.0 stays at 1.0.
    cameras->script->range = std::make_pair(1.0, 1.0);
    openPage();
    EXPECT_FALSE(page->zoom().badgeShown());
    page->scaleStart();
    page->scaleUpdate({2, 3.0, {}});
    QCoreApplication::processEvents();
    EXPECT_EQ(page->zoom().shown(), 1.0);
    delete page.data();
    // The second round has no range whatever. The page reads it while opening, so the old page is
    // deleted and a new one opened.
    cameras->script->range.reset();
    openPage();
    EXPECT_FALSE(page->zoom().ready());
    EXPECT_FALSE(page->zoom().badgeShown());
}

TEST_F(CameraCaptureTest, TwoQuickShutterTapsTakeOnePhotoAndCloseWithIt)
{
    openPage();
    // The picture is held back until release completes, so the second tap and the lens switch
    // surely come while the first shot is under way.
    cameras->script->holdPicture = true;
    runLogged(page->shoot(), QStringLiteral("test"));
    // release gets its value when the fake is asked for the picture, which shows that the first
    // shot has reached the camera.
    ASSERT_TRUE(waitUntil([&] { return cameras->script->release.has_value(); }));
    runLogged(page->shoot(), QStringLiteral("test"));
    // Switching the lens while shooting does nothing either.
    runLogged(page->switchLens(), QStringLiteral("test"));
    EXPECT_EQ(page->lens(), LensDirection::back);
    cameras->script->release->complete(true);
    ASSERT_TRUE(waitUntil([&] { return !closedWith.empty(); }));
    // Two taps, yet the camera was asked once; the second shoot() was dropped and not queued
    // behind the first.
    EXPECT_EQ(cameras->script->pictures, 1);
    ASSERT_TRUE(closedWith[0].has_value());
    EXPECT_TRUE(QFile::exists(*closedWith[0]));
    EXPECT_TRUE(closedWith[0]->startsWith(appTempDir()));
}

TEST_F(CameraCaptureTest, TheLensSwitchReopensTheOtherCamera)
{
    openPage();
    EXPECT_EQ(cameras->opened, std::vector<QString>{QStringLiteral("rear")});
    runLogged(page->switchLens(), QStringLiteral("test"));
    // The size alone is not enough: an opening is logged when it starts, before the page has the
    // camera.
    ASSERT_TRUE(waitUntil([&] { return cameras->opened.size() == 2 && page->camera(); }));
    EXPECT_EQ(cameras->opened.back(), QStringLiteral("selfie"));
    // The rear camera was let go in the switch, so the page does not keep two open.
    EXPECT_EQ(cameras->script->disposed, 1);
    // close() reports through the callback before it returns, so nothing is awaited here.
    page->close(std::nullopt);
    ASSERT_EQ(closedWith.size(), 1u);
    EXPECT_FALSE(closedWith[0].has_value());
}

}  // namespace
}  // namespace kestu
