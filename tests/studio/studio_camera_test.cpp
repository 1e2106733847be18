// The studio's capture on a fake camera system (none, one or two cameras)
// and the fake clock: when the camera runs, stale start-ups, the self-timer,
// the recording limits and pauses.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/core/app_paths.h"
#include "app/desktop/app_permissions.h"
#include "app/studio/studio_camera.h"
#include "tests/support/await.h"
#include "tests/support/fake_camera.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using platform::LensDirection;
using tests::FakeClock;

// The fake system records the ids of the cameras it opens, so the tests recognise a lens by "rear"
// or "selfie".
const platform::CameraInfo rearCamera{QStringLiteral("rear"), QStringLiteral("Rear"), LensDirection::back};
const platform::CameraInfo selfieCamera{QStringLiteral("selfie"), QStringLiteral("Selfie"), LensDirection::front};

// Runs a StudioCamera against fake cameras and a fake clock. A test changes `page`, which the
// camera reads through its host, and calls sync(); what comes back is seen in the counters, in
// `chosen` and in the fake system's records.
class StudioCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // studioCameraClick() hands out the replaceable click function, so the clicks are counted
        // here and not played.
        studioCameraClick() = [this] { ++clicks; };
        auto owned = std::make_unique<tests::FakeCameras>();
        // The camera system takes ownership below; the plain pointer kept for the tests is valid
        // until TearDown removes that system.
        cameras = owned.get();
        cameras->list = {rearCamera, selfieCamera};
        platform::setCameraSystem(std::move(owned));
        StudioCamera::Host host;
        // The page is read anew at each call, so a change to `page` takes effect at the next
        // sync() without telling the camera.
        host.needs = [this] { return page; };
        host.generation = [this] { return generation; };
        host.changed = [this] { ++updates; };
        host.chosen = [this](QStringList files) { chosen.push_back(files); };
        capture = std::make_unique<StudioCamera>(host);
    }
    void TearDown() override
    {
        // The capture goes first, while the system it releases its camera to still exists.
        // Settling then lets the pending work finish before the system is removed.
        capture.reset();
        FakeClock::settle();
        platform::setCameraSystem(nullptr);
        AppPermissions::setService(std::nullopt);
    }
    // The call only begins opening or closing; settling runs the queued work, so the tests can
    // check the result directly afterwards.
    void sync()
    {
        capture->sync();
        FakeClock::settle();
    }

    tests::TempAppFolder folder;
    FakeClock clock;
    tests::FakeCameras* cameras = nullptr;
    StudioCameraNeeds page;
    int generation = 0;
    int updates = 0;
    int clicks = 0;
    std::vector<QStringList> chosen;
    std::unique_ptr<StudioCamera> capture;
};

// Each case starts from default needs, which do want the camera, and applies its own change, so a
// wrong result points to one reason.
TEST(StudioNeedsCameraTest, EachReasonTurnsTheCameraOff)
{
    struct Case {
        const char* what;
        std::function<void(StudioCameraNeeds&)> change;
        bool needed;
    };
    const Case cases[] = {
        {"the post camera", [](StudioCameraNeeds&) {}, true},
        {"the rec mode before anything was recorded", [](StudioCameraNeeds& n) { n.mode = StudioMode::rec; }, true},
        {"the story camera", [](StudioCameraNeeds& n) { n.mode = StudioMode::story; }, true},
        {"disposed", [](StudioCameraNeeds& n) { n.disposed = true; }, false},
        {"restoring", [](StudioCameraNeeds& n) { n.restoring = true; }, false},
        {"in the background", [](StudioCameraNeeds& n) { n.foreground = false; }, false},
        {"paused", [](StudioCameraNeeds& n) { n.pauseDepth = 1; }, false},
        {"story media", [](StudioCameraNeeds& n) { n.storyMedia = true; }, false},
        {"the text card", [](StudioCameraNeeds& n) { n.textCard = true; }, false},
        {"the post stage", [](StudioCameraNeeds& n) { n.postPreview = true; }, false},
        {"the article", [](StudioCameraNeeds& n) { n.mode = StudioMode::article; }, false},
        {"a recorded video",
         [](StudioCameraNeeds& n) {
             // Recorded work turns the camera off only together with the rec mode; the last case
             // sets the same flag in the default mode and keeps the camera.
             n.mode = StudioMode::rec;
             n.recWork = true;
         },
         false},
        {"recorded work outside the rec mode", [](StudioCameraNeeds& n) { n.recWork = true; }, true},
    };
    for (const Case& c : cases) {
        StudioCameraNeeds needs;
        c.change(needs);
        EXPECT_EQ(studioNeedsCamera(needs), c.needed) << c.what;
    }
}

TEST_F(StudioCameraTest, AWishChangedWhileOpeningReleasesTheStaleCamera)
{
    // The opening hangs until the test completes it, which leaves time to change the wish in
    // between.
    cameras->holdOpen = Completer<bool>();
    capture->sync();
    FakeClock::settle();
    ASSERT_EQ(cameras->opened.size(), 1u);
    // The rec mode wants a video while the photo camera is still opening.
    page.mode = StudioMode::rec;
    capture->sync();
    // The opening that is no longer wanted now succeeds. Its camera must still be released, or two
    // would be live at once.
    cameras->holdOpen->complete(true);
    FakeClock::settle();
    ASSERT_NE(capture->camera(), nullptr);
    // The first opening was for photos, without sound, and the second for the video of the rec
    // mode, with sound. One camera disposed and one live show that only the newer one stayed.
    EXPECT_EQ(cameras->audio, (std::vector<bool>{false, true}));
    EXPECT_EQ(cameras->script->disposed, 1);
    EXPECT_EQ(cameras->script->live, 1);
    EXPECT_TRUE(static_cast<tests::FakeCamera*>(capture->camera())->audio());
}

TEST_F(StudioCameraTest, TheCameraRestartsOnlyForANewLensVideoWishOrForeground)
{
    sync();
    ASSERT_TRUE(capture->ready());
    EXPECT_EQ(cameras->opened, std::vector<QString>{QStringLiteral("rear")});
    EXPECT_EQ(cameras->presets, std::vector<platform::CameraPreset>{platform::CameraPreset::high});

    // post → story with the same wish keeps the running camera.
    page.mode = StudioMode::story;
    sync();
    EXPECT_EQ(cameras->opened.size(), 1u);

    // flip() restarts the camera by itself, so settling is enough and no sync() follows.
    capture->flip();
    FakeClock::settle();
    EXPECT_EQ(cameras->opened.back(), QStringLiteral("selfie"));
    EXPECT_EQ(capture->lens(), LensDirection::front);

    capture->setVideoCapture(true);
    sync();
    EXPECT_EQ(cameras->opened.size(), 3u);
    EXPECT_EQ(cameras->audio.back(), true);

    // Minimised and back: a fresh camera of the new foreground period.
    page.foreground = false;
    // A new generation marks a new foreground period, so a camera from before the break is not
    // taken for a current one.
    ++generation;
    sync();
    EXPECT_EQ(capture->camera(), nullptr);
    page.foreground = true;
    sync();
    // The openings so far are rear, selfie, selfie with sound, and the one after the return: four,
    // with one of them still live.
    EXPECT_EQ(cameras->opened.size(), 4u);
    EXPECT_EQ(cameras->script->live, 1);
    EXPECT_FALSE(capture->failed());

    // The text card turns it off.
    page.textCard = true;
    sync();
    EXPECT_EQ(capture->camera(), nullptr);
    EXPECT_EQ(cameras->script->live, 0);
}

TEST_F(StudioCameraTest, NoCameraARefusalOrAFailedStartIsTheCameraError)
{
    // `refused` denies the permission and `failing` makes the fake's start-up fail, so each row
    // reaches the same error by another road.
    struct Case {
        const char* what;
        QList<platform::CameraInfo> list;
        bool refused;
        bool failing;
    };
    const Case cases[] = {
        {"no camera", {}, false, false},
        {"the permission refused", {rearCamera}, true, false},
        {"a failed start", {rearCamera}, false, true},
    };
    for (const Case& c : cases) {
        cameras->list = c.list;
        cameras->failing = c.failing;
        cameras->opened.clear();
        PermissionService service;
        service.status = [&](PermissionKind) {
            return c.refused ? PermissionStatus::denied : PermissionStatus::granted;
        };
        service.request = [&](PermissionKind) -> QCoro::Task<PermissionStatus> {
            co_return c.refused ? PermissionStatus::denied : PermissionStatus::granted;
        };
        AppPermissions::setService(service);
        // A new capture for each case begins without the failure of the one before. Nothing is
        // shot here, so the host's last callback stays empty.
        capture = std::make_unique<StudioCamera>(StudioCamera::Host{[this] { return page; }, [] { return 0; },
                                                                    [] {}, {}});
        sync();
        EXPECT_TRUE(capture->failed()) << c.what;
        EXPECT_EQ(capture->camera(), nullptr) << c.what;
        // A refusal has to stop the start before any device is touched; the same error after an
        // opening would not be enough.
        if (c.refused) {
            EXPECT_TRUE(cameras->opened.empty()) << c.what;
        }
    }
}

TEST_F(StudioCameraTest, ARefusedMicrophoneRecordsSilently)
{
    PermissionService service;
    service.status = [](PermissionKind kind) {
        // Only the microphone is denied, so the rec mode, which opens with sound otherwise, must
        // fall back to a silent camera and still become ready.
        return kind == PermissionKind::microphone ? PermissionStatus::denied : PermissionStatus::granted;
    };
    service.request = [](PermissionKind kind) -> QCoro::Task<PermissionStatus> {
        co_return kind == PermissionKind::microphone ? PermissionStatus::denied : PermissionStatus::granted;
    };
    AppPermissions::setService(service);
    page.mode = StudioMode::rec;
    sync();
    ASSERT_TRUE(capture->ready());
    EXPECT_EQ(cameras->audio, std::vector<bool>{false});
}

TEST_F(StudioCameraTest, TheSelfTimerClicksEachSecondAndFiresAtTheLast)
{
    // The delay steps through 3, 5 and 10 s and back to none. The fifth step leaves it at 3 for
    // the countdown below.
    const int steps[] = {3, 5, 10, 0, 3};
    for (const int delay : steps) {
        capture->cycleDelay();
        EXPECT_EQ(capture->delay(), delay);
    }
    sync();
    // The shot finishes only after the clock has moved, so it is started without waiting; awaiting
    // it here would never return.
    runLogged(capture->shoot(), QStringLiteral("test"));
    EXPECT_EQ(capture->countdown(), 3);
    // The first click comes with the press and the next two after 1 s and 2 s. At 3 s the photo is
    // taken with no fourth click.
    EXPECT_EQ(clicks, 1);
    for (const int left : {2, 1}) {
        clock.advance(1000);
        EXPECT_EQ(capture->countdown(), left);
        EXPECT_TRUE(chosen.empty());
    }
    EXPECT_EQ(clicks, 3);
    clock.advance(1000);
    FakeClock::settle();
    EXPECT_EQ(capture->countdown(), 0);
    EXPECT_EQ(clicks, 3);
    ASSERT_EQ(chosen.size(), 1u);
    ASSERT_EQ(chosen[0].size(), 1);
    EXPECT_TRUE(QFile::exists(chosen[0][0]));
    EXPECT_EQ(cameras->script->pictures, 1);

    // A press while counting cancels without a photo.
    runLogged(capture->shoot(), QStringLiteral("test"));
    clock.advance(1000);
    // The same call that starts a countdown ends a running one, here after 1 s of 3.
    runLogged(capture->shoot(), QStringLiteral("test"));
    EXPECT_EQ(capture->countdown(), 0);
    // The time runs well past the end of the cancelled countdown, so a timer left behind would
    // take its photo now.
    clock.advance(5000);
    FakeClock::settle();
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(cameras->script->pictures, 1);
}

// Runs each mode to one second before its limit and then over it, so a limit that is too short or
// too long is noticed.
TEST_F(StudioCameraTest, ARecordingStopsByItselfAtItsModesLimit)
{
    struct Case {
        const char* what;
        StudioMode mode;
        bool video;
        int limit;
    };
    const Case cases[] = {
        {"a story video", StudioMode::story, true, 60},
        {"a post video", StudioMode::post, true, 180},
        {"a rec video", StudioMode::rec, false, 180},
    };
    // The cases share one capture, so each also shows that the recording before it left the
    // shutter free again.
    for (const Case& c : cases) {
        chosen.clear();
        page.mode = c.mode;
        // The rec mode records without this switch; the story and post modes need it, or the
        // shutter would take a photo.
        capture->setVideoCapture(c.video);
        sync();
        ASSERT_TRUE(capture->ready()) << c.what;
        runLogged(capture->shoot(), QStringLiteral("test"));
        FakeClock::settle();
        ASSERT_TRUE(capture->recording()) << c.what;
        EXPECT_EQ(capture->maxSeconds(), c.limit) << c.what;
        // For a story this is 59 s, still recording; the next 1000 ms reach the limit of 60.
        clock.advance((c.limit - 1) * 1000);
        EXPECT_TRUE(capture->recording()) << c.what;
        EXPECT_EQ(capture->recordingSeconds(), c.limit - 1) << c.what;
        clock.advance(1000);
        // The file is delivered by queued work after the limit has been reached, so `chosen` is
        // read only once things have settled.
        FakeClock::settle();
        EXPECT_FALSE(capture->recording()) << c.what;
        EXPECT_FALSE(capture->captureBusy()) << c.what;
        ASSERT_EQ(chosen.size(), 1u) << c.what;
        EXPECT_TRUE(chosen[0][0].endsWith(QStringLiteral(".mp4"))) << c.what;
        EXPECT_TRUE(QFile::exists(chosen[0][0])) << c.what;
    }
}

TEST_F(StudioCameraTest, TheShutterStopsARecordingAtOnceDespiteTheTimer)
{
    page.mode = StudioMode::rec;
    sync();
    runLogged(capture->shoot(), QStringLiteral("test"));
    FakeClock::settle();
    ASSERT_TRUE(capture->recording());
    // The delay is set while the recording runs. It must apply to starting a shot, not to stopping
    // this one.
    capture->cycleDelay();
    ASSERT_EQ(capture->delay(), 3);
    // The lens stays while recording.
    capture->flip();
    EXPECT_EQ(capture->lens(), LensDirection::back);
    clock.advance(9000);
    EXPECT_EQ(capture->recordingSeconds(), 9);
    runLogged(capture->shoot(), QStringLiteral("test"));
    FakeClock::settle();
    EXPECT_EQ(capture->countdown(), 0);
    EXPECT_FALSE(capture->recording());
    ASSERT_EQ(chosen.size(), 1u);
    // No click at all shows that neither the start nor the stop went through the countdown.
    EXPECT_EQ(clicks, 0);
}

TEST_F(StudioCameraTest, LeavingTheForegroundDropsTheRecordingAndAFailedStartReturnsToIdle)
{
    page.mode = StudioMode::rec;
    sync();
    runLogged(capture->shoot(), QStringLiteral("test"));
    FakeClock::settle();
    ASSERT_TRUE(capture->recording());
    // The recording is dropped before the page reports the background and sync() takes the camera
    // away.
    capture->leaveForeground();
    page.foreground = false;
    ++generation;
    sync();
    EXPECT_FALSE(capture->recording());
    EXPECT_EQ(capture->camera(), nullptr);
    // 200 s lie beyond the 180 s limit of the rec mode, so a limit timer that outlived the
    // recording would fire here and deliver a file.
    clock.advance(200'000);
    FakeClock::settle();
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(cameras->script->recorded.empty());

    page.foreground = true;
    sync();
    ASSERT_TRUE(capture->ready());
    cameras->script->failRecordingStart = true;
    runLogged(capture->shoot(), QStringLiteral("test"));
    FakeClock::settle();
    EXPECT_FALSE(capture->recording());
    // A start that fails must also clear the busy state, or the shutter would stay blocked
    // afterwards.
    EXPECT_FALSE(capture->captureBusy());
    EXPECT_TRUE(chosen.empty());
}

TEST_F(StudioCameraTest, APauseTurnsTheCameraOffAroundItsActionEvenWhenItFails)
{
    sync();
    ASSERT_TRUE(capture->ready());
    bool ranWithout = false;
    tests::await(capture->withCameraPaused([&]() -> QCoro::Task<void> {
        // Checked from inside the action: the camera has to be gone before the action begins, not
        // just some time later.
        ranWithout = capture->camera() == nullptr && capture->pauseDepth() == 1;
        co_return;
    }));
    EXPECT_TRUE(ranWithout);
    FakeClock::settle();
    EXPECT_TRUE(capture->ready());
    EXPECT_EQ(capture->pauseDepth(), 0);

    bool thrown = false;
    try {
        // The co_return after the throw makes the lambda a coroutine. The exception is then
        // carried in its task and reaches the caller through await, as with a real action that
        // fails.
        tests::await(capture->withCameraPaused([]() -> QCoro::Task<void> {
            throw std::runtime_error("picker failed");
            co_return;
        }));
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    FakeClock::settle();
    // The depth has to fall back to 0 on the failing path too; a pause left over would keep the
    // camera off for good.
    EXPECT_EQ(capture->pauseDepth(), 0);
    EXPECT_TRUE(capture->ready());
    // One opening at the start and one after each of the two pauses.
    EXPECT_EQ(cameras->opened.size(), 3u);
}

TEST(StudioClickSoundTest, TheClickIsAShortMonoWave)
{
    const QByteArray wav = studioClickSound();
    // A plain WAV header takes 44 bytes, so a longer file has at least some sound data.
    ASSERT_GT(wav.size(), 44);
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    // Reads a little-endian number, lowest byte first: the bytes 01 00 give 1, and 00 01 give 256.
    const auto le = [&](int at, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint32_t(std::uint8_t(wav[at + i])) << (8 * i);
        return v;
    };
    EXPECT_EQ(le(22, 2), 1u);  // mono
    const std::uint32_t rate = le(24, 4);
    const std::uint32_t data = le(40, 4);
    // The length written in the header must match the bytes that follow it, or players would cut
    // the click short or read past its end.
    EXPECT_EQ(int(data), wav.size() - 44);
    // Two bytes make one sample: 4410 bytes at a rate of 44100 are 2205 samples, or 50 ms.
    const double ms = data / 2.0 / rate * 1000;
    EXPECT_GT(ms, 10);
    EXPECT_LT(ms, 100);
    // Not silence.
    int loudest = 0;
    // The cast to 16 bits brings the sign back: 0xC000 is read as 49152, becomes -16384 and counts
    // as 16384. The bound i + 1 keeps both bytes of a sample inside the data.
    for (int i = 44; i + 1 < wav.size(); i += 2)
        loudest = std::max(loudest, std::abs(int(std::int16_t(le(i, 2)))));
    EXPECT_GT(loudest, 8000);
}

}  // namespace
}  // namespace kestu
