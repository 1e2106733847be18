// A studio preview player whose position the test sets; seeks can be held open.
#pragma once

#include <optional>
#include <vector>

#include "app/core/async.h"
#include "app/studio/story_video_preview.h"

namespace kestu::tests {

// Plays nothing: the calls change current, which value() returns, or note their arguments for the
// test to check.
class FakeLoopPlayer : public StoryLoopPlayer {
public:
    bool failInit = false;
    bool holdSeeks = false;
    // Filled by the test before initialize(), which then waits until it is completed.
    std::optional<Completer<bool>> heldInit;
    std::vector<std::int64_t> seeks;
    std::vector<double> speeds;
    // Filled by seekTo() while holdSeeks is set; the test completes it to let the seek finish.
    std::optional<Completer<bool>> heldSeek;
    PlayerValue current;

    QCoro::Task<void> initialize() override
    {
        if (heldInit) {
            auto waiting = heldInit->future();
            co_await waiting;
        }
        // Checked after the wait, so a test can hold the start and then let it fail.
        if (failInit)
            throw PlayerFailed("no decoder");
        current.initialized = true;
    }
    void setLooping(bool looping) override { current.looping = looping; }
    void play() override
    {
        current.playing = true;
        emit changed();
    }
    void pause() override
    {
        current.playing = false;
        emit changed();
    }
    void setSpeed(double speed) override
    {
        speeds.push_back(speed);
        current.speed = speed;
    }
    void setVolume(double volume) override { current.volume = volume; }
    QCoro::Task<void> seekTo(std::int64_t ms) override
    {
        // Noted before any wait, so a held seek is already visible while the position is still the
        // old one.
        seeks.push_back(ms);
        if (holdSeeks) {
            heldSeek.emplace();
            auto waiting = heldSeek->future();
            co_await waiting;
        }
        current.positionMs = ms;
    }
    PlayerValue value() const override { return current; }

    // Moves the position and announces it, whereas seekTo() changes it silently.
    void at(std::int64_t ms)
    {
        current.positionMs = ms;
        emit changed();
    }
};

}  // namespace kestu::tests
