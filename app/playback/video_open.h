// What every video surface shares: opening the player of a video attachment
// (from the cache or streamed), noticing a stream that does not advance, a
// soft start, and handing one live player between a bubble and the full
// screen viewer so the video goes on without reopening.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/playback/mpv_player.h"
#include "kestu_media.pb.h"

namespace kestu {

using VideoPlayer = MpvPlayer;
using VideoPlayerPtr = std::shared_ptr<VideoPlayer>;

// A one-shot signal a caller fires when it no longer wants the player.
class VideoCancelToken {
public:
    void fire() const { _fired.complete(true); }
    bool fired() const { return _fired.isDone(); }
    Future<bool> future() const { return _fired.future(); }

private:
    Completer<bool> _fired;
};

struct OpenVideoOptions {
    bool downloadOnStreamFailure = false;
    VideoPlayerPtr handed = nullptr;
    std::optional<PlayerOptions> options = std::nullopt;
    bool prefetch = false;
    bool recoverFromStall = false;
};

// The longest wait for a player to become ready.
constexpr std::int64_t videoOpenLimitMs = 30'000;

// An initialised player of the attachment, from a local file when there is
// (or should be) one and streamed otherwise. Fails with
// MediaDownloadCancelled when `token` fires first; no player it made
// outlives a failure.
QCoro::Task<VideoPlayerPtr> openAttachmentVideo(Attachment attachment, bool download, VideoCancelToken token,
                                                OpenVideoOptions options = {});

// Calls `onStall` when a streamed video that should play advanced less than
// `minimumProgress` of the time within an 8 s window.
class VideoStallWatch : public QObject {
public:
    static constexpr std::int64_t windowMs = 8'000;

    VideoStallWatch(VideoPlayerPtr player, std::function<void()> onStall, double minimumProgress = 0.25,
                    std::function<bool()> playbackRequested = {});
    ~VideoStallWatch() override;
    void dispose();

    // One change of the player's value (the watch calls it on every change).
    void observe(const PlayerValue& value);

    double collectedMs() const { return _collectedMs; }
    bool checking() const { return _check.isActive(); }

private:
    bool countsAsPlaying(const PlayerValue& value) const;
    void check();

    VideoPlayerPtr _player;
    std::function<void()> _onStall;
    double _minimumProgress;
    std::function<bool()> _playbackRequested;
    Timer _check;
    std::int64_t _lastPositionMs = 0;
    double _collectedMs = 0;
    PlayerValue _seen;
    QMetaObject::Connection _link;
};

// Plays with a short volume fade-in; `canPlay` (when given) is asked again
// after each wait.
QCoro::Task<void> playSoftly(VideoPlayerPtr player, std::function<bool()> canPlay = {});

// The hand-over registry.
void handVideo(std::int64_t id, VideoPlayerPtr player);
VideoPlayerPtr takeHandedVideo(std::int64_t id);
using VideoTaker = std::function<void(VideoPlayerPtr)>;
VideoTaker awaitVideoBack(std::int64_t id, VideoTaker taker);
void giveVideoBack(std::int64_t id, VideoPlayerPtr player);
void cancelVideoBack(std::int64_t id);
// Disposes every handed-over player and forgets every taker (leaving an
// account).
void dropHandedVideos();
// Tests: as dropHandedVideos, and the soft starts' ramps forgotten.
void resetVideoHandOver();

}  // namespace kestu
