/*
 * Drives RecRecorder against a fake camera system and checks which lens it opens, how it limits
 * the zoom and what a recording leaves behind. The fake system and the controllers it opens note
 * what was asked of them in one shared FakeCameraWorld, which the tests fill beforehand and read
 * afterwards. The recorder reaches the fakes through the global platform::setCameraSystem, so
 * SetUp installs them before a test builds its recorder and TearDown takes them out again.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/core/app_paths.h"
#include "app/core/settings.h"
#include "app/playback/playback_gate.h"
#include "app/recording/rec_recorder.h"
#include "tests/support/await.h"
#include "tests/support/fake_voice_recorder.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// Held by shared_ptr, since it has to outlive the controllers: tests read the counts and the path
// after the recorder has given up its camera. asked counts listings of the cameras, opened counts
// controllers made.
struct FakeCameraWorld {
    QList<platform::CameraInfo> cameras;
    std::pair<double, double> range{1.0, 4.0};
    int asked = 0;
    int opened = 0;
    int disposed = 0;
    std::vector<double> zooms;
    std::vector<QString> shown;  // ids the controller was pointed at
    QString recordedTo;
    bool recording = false;
    int fps = 0;
    int bitrate = 0;
};

class FakeRecCamera final : public platform::CameraController {
public:
    // Opening counts as being pointed at a camera, so shown gets its first id here and later ones
    // from setCamera().
    FakeRecCamera(std::shared_ptr<FakeCameraWorld> world, QString id)
        : _world(std::move(world))
    {
        _world->shown.push_back(id);
    }
    bool initialized() const override { return !_gone; }
    QSize previewSize() const override { return {640, 480}; }
    QImage frame() const override { return {}; }
    // Without co_await or co_return this is a plain function, so it throws at the call itself, not
    // when the task is awaited.
    QCoro::Task<QString> takePicture(QString) override { throw std::runtime_error("no"); }
    std::optional<std::pair<double, double>> zoomRange() const override { return _world->range; }
    QCoro::Task<void> setZoom(double zoom) override
    {
        _world->zooms.push_back(zoom);
        co_return;
    }
    QCoro::Task<void> dispose() override
    {
        _gone = true;
        ++_world->disposed;
        co_return;
    }
    QCoro::Task<void> startRecording(QString path, int fps, int bitrate) override
    {
        _world->recordedTo = path;
        _world->fps = fps;
        _world->bitrate = bitrate;
        _world->recording = true;
        co_return;
    }
    bool isRecording() const override { return _world->recording; }
    // The file first appears here, as startRecording() only notes the path. QFile doesn't make
    // parent folders, so the folder must exist by now.
    QCoro::Task<QString> stopRecording() override
    {
        _world->recording = false;
        QFile file(_world->recordedTo);
        file.open(QIODevice::WriteOnly);
        file.write("video");
        co_return _world->recordedTo;
    }
    QCoro::Task<void> setCamera(platform::CameraInfo camera) override
    {
        _world->shown.push_back(camera.id);
        co_return;
    }

private:
    std::shared_ptr<FakeCameraWorld> _world;
    bool _gone = false;
};

class FakeRecCameras final : public platform::CameraSystem {
public:
    explicit FakeRecCameras(std::shared_ptr<FakeCameraWorld> world)
        : _world(std::move(world))
    {
    }
    QList<platform::CameraInfo> cameras() override
    {
        ++_world->asked;
        return _world->cameras;
    }
    QCoro::Task<std::unique_ptr<platform::CameraController>> open(platform::CameraInfo camera, platform::CameraPreset,
                                                                  bool) override
    {
        ++_world->opened;
        co_return std::make_unique<FakeRecCamera>(_world, camera.id);
    }

private:
    std::shared_ptr<FakeCameraWorld> _world;
};

class RecRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = std::make_shared<FakeCameraWorld>();
        platform::setCameraSystem(std::make_unique<FakeRecCameras>(world));
        resetPlaybackGate();
    }
    // Both settings are global and would carry over into the next test. The recorder, a local of
    // the test body, is already gone by now.
    void TearDown() override
    {
        platform::setCameraSystem(nullptr);
        RecRecorder::cameraAllowed() = nullptr;
    }
    const platform::CameraInfo back{QStringLiteral("back"), QStringLiteral("Back"), platform::LensDirection::back};
    const platform::CameraInfo front{QStringLiteral("front"), QStringLiteral("Front"), platform::LensDirection::front};
    TempAppFolder folder;
    std::shared_ptr<FakeCameraWorld> world;
};

TEST_F(RecRecorderTest, TheLensFollowsTheSettingAndTheCamerasThereAre)
{
    // frontAfterSwitch is what switchCamera() should return. With a single back camera there is
    // nothing to switch to, so it stays false. The last case lists the front camera first, so
    // simply taking the first one would fail.
    struct Case {
        const char* name;
        QList<platform::CameraInfo> cameras;
        bool preferFront;
        bool ready;
        QString opened;
        bool frontAfterSwitch;
    };
    const std::vector<Case> cases{
        {"no camera", {}, true, false, {}, false},
        {"one back camera though front is wanted", {back}, true, true, "back", false},
        {"two cameras, front wanted", {back, front}, true, true, "front", false},
        {"two cameras, back wanted", {front, back}, false, true, "back", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->cameras = c.cameras;
        // The rounds share one world, so without this front() would still give the id from an
        // earlier case.
        world->shown.clear();
        appSettings().setRecordCameraFront(c.preferFront);
        RecRecorder recorder;
        EXPECT_EQ(await(recorder.prepare()), c.ready);
        EXPECT_EQ(recorder.isReady(), c.ready);
        // Nothing was opened, so shown is empty and calling front() on it would be undefined.
        if (!c.ready)
            continue;
        EXPECT_EQ(world->shown.front(), c.opened);
        EXPECT_EQ(await(recorder.switchCamera()), c.frontAfterSwitch);
        EXPECT_EQ(recorder.isFront(), c.frontAfterSwitch);
        await(recorder.release());
    }
}

TEST_F(RecRecorderTest, WithoutACameraItAsksAgainNextTime)
{
    RecRecorder recorder;
    EXPECT_FALSE(await(recorder.prepare()));
    EXPECT_FALSE(await(recorder.prepare()));
    // Two failed attempts listed the cameras twice: finding none isn't remembered.
    EXPECT_EQ(world->asked, 2);
    world->cameras = {back};
    EXPECT_TRUE(await(recorder.prepare()));
    EXPECT_TRUE(await(recorder.prepare()));  // ready: nothing asked
    // The third prepare() made the third listing and found the camera; the fourth added none and
    // opened nothing more.
    EXPECT_EQ(world->asked, 3);
    EXPECT_EQ(world->opened, 1);
}

TEST_F(RecRecorderTest, ARefusedCameraOpensNothing)
{
    world->cameras = {back};
    RecRecorder::cameraAllowed() = []() -> QCoro::Task<bool> { co_return false; };
    RecRecorder recorder;
    EXPECT_FALSE(await(recorder.prepare()));
    // No listing at all shows that permission is asked before the cameras are looked up.
    EXPECT_EQ(world->asked, 0);
    EXPECT_EQ(world->opened, 0);
}

TEST_F(RecRecorderTest, TheZoomStaysInTheCamerasRange)
{
    world->cameras = {back};
    RecRecorder recorder;
    ASSERT_TRUE(await(recorder.prepare()));
    EXPECT_EQ(recorder.zoom(), 1.0);
    await(recorder.setZoom(10));
    EXPECT_EQ(recorder.zoom(), 4.0);
    await(recorder.setZoom(10));  // already there: nothing asked
    await(recorder.setZoom(0.2));
    // 10 is cut to 4.0 and sent; the second 10 is cut to 4.0 again, equals the current zoom and
    // isn't sent; 0.2 is raised to 1.0 and sent.
    EXPECT_EQ(world->zooms, (std::vector<double>{4.0, 1.0}));
}

TEST_F(RecRecorderTest, ARecordingHoldsTheFocusAndGivesItsFile)
{
    world->cameras = {back};
    RecRecorder recorder;
    EXPECT_FALSE(await(recorder.start()));  // not prepared
    ASSERT_TRUE(await(recorder.prepare()));
    ASSERT_TRUE(await(recorder.start()));
    EXPECT_TRUE(micRecording().value());
    EXPECT_EQ(world->fps, 30);
    EXPECT_EQ(world->bitrate, 3'000'000);
    EXPECT_TRUE(QFileInfo(world->recordedTo).absolutePath().startsWith(appTempDir() + QStringLiteral("/rec_")));
    const auto path = await(recorder.stop());
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QFileInfo::exists(*path));
    EXPECT_FALSE(micRecording().value());
    EXPECT_FALSE(recorder.isReady());  // the camera is given up
    EXPECT_EQ(world->disposed, 1);
    // The first stop gave the camera up, so a second one has no file to give.
    EXPECT_FALSE(await(recorder.stop()).has_value());
}

}  // namespace
}  // namespace kestu::tests
