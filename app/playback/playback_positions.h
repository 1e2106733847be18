// Where the user left off in audio and video attachments. Spots live in
// memory, reach the preference "kestu.playback.positions" 5 s after a change
// (batched), and video spots are shared with the server so another device of
// the same user resumes at the same place.
//
// Stored form: {"<attachment id>": [position ms, saved-at epoch seconds], …},
// at most 500 members, oldest saved dropped first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"

namespace kestu {

class Prefs;

class PlaybackPositions {
public:
    static constexpr const char* prefsKey = "kestu.playback.positions";
    static constexpr std::size_t maxSpots = 500;
    static constexpr std::int64_t minPositionMs = 3'000;
    static constexpr std::int64_t endMarginMs = 2'000;
    static constexpr std::int64_t videoMinDurationMs = 60'000;
    static constexpr std::int64_t flushDelayMs = 5'000;
    static constexpr std::int64_t shareEveryMs = 15'000;
    static constexpr std::int64_t syncLimitMs = 1'000;

    struct Spot {
        std::int64_t positionMs = 0;
        std::int64_t savedAt = 0;  // seconds since the Unix epoch
        bool operator==(const Spot&) const = default;
    };

    PlaybackPositions();
    ~PlaybackPositions();

    // Reads the stored spots into memory (adding to what is there).
    QCoro::Task<void> load();
    void remember(std::int64_t id, std::int64_t positionMs, std::int64_t durationMs, bool share = false);
    void rememberVideo(std::int64_t id, std::int64_t positionMs, std::int64_t durationMs, bool share);
    void forget(std::int64_t id, bool share = false);
    std::optional<std::int64_t> positionOf(std::int64_t id) const;
    std::optional<std::int64_t> videoPositionOf(std::int64_t id, std::int64_t durationMs) const;
    // Takes the server's spot of a video when it is newer; gives up after 1 s.
    QCoro::Task<void> sync(std::int64_t id);
    // Sends what waits to be shared and writes the spots; fails when the
    // write fails (the changes then stay waiting for another try).
    QCoro::Task<void> flush();

    std::optional<Spot> spotOf(std::int64_t id) const;
    std::size_t size() const { return _spots.size(); }
    bool dirty() const { return _dirty; }
    bool flushPending() const { return _flushTimer.isActive(); }

    // The wall clock in seconds since the Unix epoch (tests set their own).
    static void setWallClock(std::function<std::int64_t()> secondsNow);

private:
    void store(std::int64_t id, Spot spot);
    void markDirty();
    void shareNow(std::int64_t id);
    void send(std::int64_t id, std::int64_t positionMs, bool finished);
    void evict();
    QString encoded() const;

    std::vector<std::pair<std::int64_t, Spot>> _spots;  // in insertion order
    Prefs* _prefs = nullptr;
    Timer _flushTimer;
    bool _dirty = false;
    std::set<std::int64_t> _pendingShares;
    std::unordered_map<std::int64_t, std::int64_t> _lastSentMs;  // on the monotonic clock
};

// The application's one instance, made on first use.
PlaybackPositions& playbackPositions();
// Tests: null drops it; the next call makes a fresh one.
void resetPlaybackPositions();

}  // namespace kestu
