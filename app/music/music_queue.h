// The play queue of music tracks: a list and a starting index, played one
// after the other through the now-playing controller with the loop modes
// off, all and one. It chains itself into the controller's next-item hook
// and hands items that are not its own to the hook it replaced, so voice
// messages of a chat still play on.
//
// Beside it, how a track reads in the player: its item, title, length, and
// the summary line of an album.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/playback/now_playing.h"
#include "kestu_media.pb.h"

namespace kestu {

class AppLocalizations;

enum class LoopMode { off, all, one };

class MusicQueue {
public:
    static MusicQueue& instance();

    explicit MusicQueue(NowPlayingController* controller = nullptr);
    ~MusicQueue();

    const std::vector<Attachment>& tracks() const { return _tracks; }
    LoopMode loop() const { return _loop; }
    void setLoop(LoopMode loop) { _loop = loop; }

    // Replaces the queue and plays the track at `index`, held to the list.
    QCoro::Task<void> play(std::vector<Attachment> tracks, int index);
    // Plays the track `offset` away from the current one.
    QCoro::Task<void> skip(int offset);
    // What the installed hook answers after `finished`.
    std::optional<PlayingItem> next(const PlayingItem& finished) const;

private:
    NowPlayingController& controller() const;
    int indexOf(std::uint64_t id) const;

    NowPlayingController* _controller;
    std::vector<Attachment> _tracks;
    LoopMode _loop = LoopMode::off;
    NowPlayingController::NextItemHook _previous;
};

PlayingItem trackItem(const Attachment& track);
// The title, else the file name without its extension (unless the dot
// starts the name), else the file name, else "Voice message".
QString trackTitle(const Attachment& track);
// "m:ss"; empty under one second.
QString trackLength(const Attachment& track);
// "3 tracks", or "3 tracks · 12 min" from half a minute on.
QString albumSummary(const AppLocalizations& strings, const std::vector<Attachment>& tracks);

}  // namespace kestu
