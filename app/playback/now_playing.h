// The one owner of audio playback: voice messages and music tracks play
// through `nowPlaying()`, one item at a time. It loads the item's file
// through the media cache, plays it with an AudioEngine, resumes at the
// remembered spot, obeys the playback gate, scrubs, changes the speed, and
// on completion asks the next-item hook what comes next.
//
// Overlapping requests are ordered by a generation: every new play, stop and
// dispose raises it, and each step after a wait gives up silently when its
// generation is no longer the current one.
//
// The chat installs a next-item hook so that voice messages play one after
// the other; it removes the hook only while it is still its own. The music
// queue installs its own and passes foreign items to the one it replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/broadcast.h"
#include "app/core/value_notifier.h"
#include "app/media/media_cache.h"
#include "kestu_media.pb.h"

namespace kestu {

class AudioEngine;

struct PlayingItem {
    std::uint64_t id = 0;  // the attachment id
    std::uint64_t size = 0;
    QString title;
    QString artist;
    MediaCategory category = MediaCategory::audio;
    QString mimeType;
    QString fileName;

    // Two items are the same when their ids are.
    friend bool operator==(const PlayingItem& a, const PlayingItem& b) { return a.id == b.id; }
};

// An audio attachment as an item: the title, else the file name (with its
// extension), else "Voice message".
PlayingItem playingItemOf(const Attachment& attachment);

class NowPlayingController : public ChangeNotifier {
    Q_OBJECT
public:
    using NextItemHook = std::function<std::optional<PlayingItem>(const PlayingItem& completed)>;
    using EngineFactory = std::function<std::unique_ptr<AudioEngine>()>;
    using FileLoader = std::function<QCoro::Task<QString>(PlayingItem item)>;

    static constexpr double speeds[] = {1.0, 1.5, 2.0};

    // Without arguments: real engines and the media cache.
    explicit NowPlayingController(EngineFactory engines = {}, FileLoader files = {}, QObject* parent = nullptr);
    ~NowPlayingController() override;

    // --- what is shown ---
    const std::optional<PlayingItem>& item() const { return _item; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    double speed() const { return _speed; }
    const std::optional<PlayingItem>& finished() const { return _finished; }
    AudioEngine* engine() const { return _engine.get(); }
    bool isPlaying() const;
    std::int64_t position() const;  // ms
    std::int64_t duration() const;  // ms, 0 while unknown
    bool isAdvancing() const;
    bool seeking() const { return _seekTarget.has_value(); }
    bool isCurrent(const PlayingItem& item) const { return _item && *_item == item; }
    // The fraction a drag of this item shows, else the start fraction when
    // it is the current item, else none.
    std::optional<double> scrubOf(const PlayingItem& item) const;
    int generation() const { return _generation; }

    // --- what the user does ---
    QCoro::Task<void> play(PlayingItem item, std::optional<double> startAt = std::nullopt);
    QCoro::Task<void> toggle();
    QCoro::Task<void> stop();
    QCoro::Task<void> seekFraction(double fraction);
    void scrub(const PlayingItem& item, double fraction);
    QCoro::Task<void> endScrub(PlayingItem item);
    void cancelScrub();
    QCoro::Task<void> cycleSpeed();
    // Detaches the controller; only at the end of the process and in tests.
    void dispose();

    // --- the next-item hook ---
    // `owner` tells the installer apart for clearNextItemHook.
    void setNextItemHook(const void* owner, NextItemHook hook);
    // Clears the hook only when `owner` installed the one in place.
    void clearNextItemHook(const void* owner);
    const void* nextItemOwner() const { return _owner; }
    const NextItemHook& nextItemHook() const { return _hook; }
    // The item to play after `completed`, none to stop.
    std::optional<PlayingItem> nextAfter(const PlayingItem& completed) const;

    // Requests that wait for a recording to end (tests watch that none is
    // left behind by a superseded request).
    std::size_t recordingWaits() const { return _recordingWaits.size(); }

private:
    QCoro::Task<void> closeEngine();
    QCoro::Task<void> failed(int generation, PlayingItem item, QString label, QString text);
    QCoro::Task<void> resumeAfterRecording(std::shared_ptr<AudioEngine> engine);
    QCoro::Task<void> completion();
    Future<bool> recordingEnded();
    void raiseGeneration();
    void endLoading(int generation);
    void saveSpot();
    void onGate();
    void onLoudMedia();
    void notify();

    EngineFactory _engines;
    FileLoader _files;
    std::optional<PlayingItem> _item;
    bool _loading = false;
    std::optional<QString> _error;
    double _speed = 1.0;
    const void* _owner = nullptr;
    NextItemHook _hook;
    std::optional<PlayingItem> _finished;
    std::shared_ptr<AudioEngine> _engine;  // held by every step that awaits it
    std::optional<std::int64_t> _seekTarget;
    std::optional<PlayingItem> _scrubItem;
    double _scrubFraction = 0;
    std::optional<double> _startFraction;
    int _generation = 0;
    Subscription _positionsSub, _changedSub, _completedSub;
    QPointer<AudioEngine> _pausedByRecording;
    std::optional<Future<bool>> _pauseDone;
    struct RecordingWait {
        int id;
        Completer<bool> done;
        QMetaObject::Connection link;
    };
    std::vector<RecordingWait> _recordingWaits;
    int _lastWait = 0;
    std::vector<QMetaObject::Connection> _gateLinks;
    bool _disposed = false;
};

// The application's one controller, made on first use.
NowPlayingController& nowPlaying();
// Tests: a controller of their own (null puts the default back next time).
void setNowPlaying(std::unique_ptr<NowPlayingController> controller);

}  // namespace kestu
