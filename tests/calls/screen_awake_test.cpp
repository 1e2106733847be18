// When the display is kept awake: calls, notes and videos, only in front.
#include <gtest/gtest.h>

#include "app/calls/screen_awake.h"
#include "app/playback/playback_gate.h"
#include "platform/screen_wake.h"

namespace kestu {
namespace {

class RecordingWakeLock final : public platform::DisplayWakeLock {
public:
    explicit RecordingWakeLock(std::vector<bool>* log)
        : _log(log)
    {
    }
    bool set(bool on) override
    {
        _log->push_back(on);
        _held = on;
        return true;
    }
    bool held() const override { return _held; }

private:
    std::vector<bool>* _log;
    bool _held = false;
};

class ScreenAwakeTest : public ::testing::Test {
protected:
    void SetUp() override { keepScreenAwakeWhileBusy(std::make_unique<RecordingWakeLock>(&handed)); }
    void TearDown() override
    {
        resetScreenAwake();
        mediaSilenced().setValue(false);
        micRecording().setValue(false);
    }
    std::vector<bool> handed;
};

TEST_F(ScreenAwakeTest, aCallHoldsTheDisplayOnlyWhileInFront)
{
    EXPECT_EQ(handed, std::vector<bool>({false}));  // evaluated at once
    mediaSilenced().setValue(true);
    setScreenAwakeInFront(false);
    setScreenAwakeInFront(true);
    micRecording().setValue(true);  // already awake: nothing new handed
    mediaSilenced().setValue(false);
    micRecording().setValue(false);
    EXPECT_EQ(handed, std::vector<bool>({false, true, false, true, false}));
    // A second install adds no second watcher.
    keepScreenAwakeWhileBusy(std::make_unique<RecordingWakeLock>(&handed));
    mediaSilenced().setValue(true);
    EXPECT_EQ(handed.size(), 6u);
}

TEST_F(ScreenAwakeTest, twoVideosHoldUntilTheLastLetsGo)
{
    auto first = std::make_unique<ScreenAwakeHold>();
    ScreenAwakeHold second;
    first->setHolding(true);
    second.setHolding(true);
    first->setHolding(true);  // holding twice counts once
    first.reset();            // going away lets go
    EXPECT_EQ(handed, std::vector<bool>({false, true}));
    second.setHolding(false);
    EXPECT_EQ(handed, std::vector<bool>({false, true, false}));
}

}  // namespace
}  // namespace kestu
