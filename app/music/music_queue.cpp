/*
 * Plays a list of tracks in sequence by answering the now-playing controller's question of what
 * follows a finished item. `play` stores the list and installs the hook, `next` answers it, and
 * `skip` moves by hand. The queue keeps no current index: the position is looked up by the item's
 * id each time, so an item from elsewhere is simply not found. The free functions turn a track or
 * an album into display text.
 */
#include "app/music/music_queue.h"

#include <algorithm>
#include <cmath>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"

namespace kestu {

MusicQueue& MusicQueue::instance()
{
    static MusicQueue queue;
    return queue;
}

MusicQueue::MusicQueue(NowPlayingController* controller)
    : _controller(controller)
{
}

MusicQueue::~MusicQueue()
{
    // The installed hook captures `this`, so it must not outlive the queue.
    if (_controller)
        _controller->clearNextItemHook(this);
}

NowPlayingController& MusicQueue::controller() const { return _controller ? *_controller : nowPlaying(); }

int MusicQueue::indexOf(std::uint64_t id) const
{
    // The first match wins: in a list with ids 4, 7, 4, id 4 is at 0.
    for (std::size_t i = 0; i < _tracks.size(); ++i)
        if (_tracks[i].id() == id)
            return int(i);
    return -1;
}

QCoro::Task<void> MusicQueue::play(std::vector<Attachment> tracks, int index)
{
    if (tracks.empty())
        co_return;
    _tracks = std::move(tracks);
    NowPlayingController& c = controller();
    // Never keep our own hook as the fallback: that would ask itself forever.
    if (c.nextItemOwner() != this)
        _previous = c.nextItemHook();
    c.setNextItemHook(this, [this](const PlayingItem& finished) { return next(finished); });
    // With three tracks, index 7 becomes 2 and -1 becomes 0. The clamp needs the non-empty list
    // ensured above.
    const int at = std::clamp(index, 0, int(_tracks.size()) - 1);
    auto playing = c.play(trackItem(_tracks[std::size_t(at)]));
    co_await playing;
}

std::optional<PlayingItem> MusicQueue::next(const PlayingItem& finished) const
{
    const int at = indexOf(finished.id);
    if (at < 0)
        return _previous ? _previous(finished) : std::nullopt;
    // Repeating one track applies only when it ends by itself; `skip` still moves to a neighbour
    // in this mode.
    if (_loop == LoopMode::one)
        return trackItem(_tracks[std::size_t(at)]);
    if (at + 1 < int(_tracks.size()))
        return trackItem(_tracks[std::size_t(at + 1)]);
    if (_loop == LoopMode::all)
        return trackItem(_tracks.front());
    return std::nullopt;
}

QCoro::Task<void> MusicQueue::skip(int offset)
{
    NowPlayingController& c = controller();
    if (_tracks.empty() || !c.item())
        co_return;
    const int at = indexOf(c.item()->id);
    if (at < 0)
        co_return;
    int to = at + offset;
    // Out-of-range steps land on an end and do not wrap by the remainder: in three tracks, +2 from
    // the last gives the first. With looping off, going back from the first plays the first again,
    // and going past the last does nothing.
    if (to < 0) {
        to = _loop != LoopMode::off ? int(_tracks.size()) - 1 : 0;
    } else if (to >= int(_tracks.size())) {
        if (_loop == LoopMode::off)
            co_return;
        to = 0;
    }
    auto playing = c.play(trackItem(_tracks[std::size_t(to)]));
    co_await playing;
}

PlayingItem trackItem(const Attachment& track)
{
    PlayingItem item = playingItemOf(track);
    item.title = trackTitle(track);
    return item;
}

QString trackTitle(const Attachment& track)
{
    const QString title = QString::fromStdString(track.title());
    if (!title.isEmpty())
        return title;
    const QString name = QString::fromStdString(track.filename());
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.b.mp3" gives "a.b", while ".ogg" stays whole because its dot is at 0.
    if (dot > 0)
        return name.left(dot);
    if (!name.isEmpty())
        return name;
    return appStrings().previewVoice();
}

QString trackLength(const Attachment& track)
{
    const std::int64_t ms = track.duration_ms();
    if (ms < 1000)
        return {};
    // Rounds down: 65,900 ms is 65 s and reads "1:05". Hours are not split off, so 3,725,000 ms
    // reads "62:05".
    const std::int64_t seconds = ms / 1000;
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString albumSummary(const AppLocalizations& strings, const std::vector<Attachment>& tracks)
{
    std::int64_t total = 0;
    for (const Attachment& t : tracks)
        total += t.duration_ms();
    const int count = int(tracks.size());
    // Rounds halves up: 29,999 ms gives 0 and only the count is shown, 30,000 gives 1, 90,000
    // gives 2. Tracks of unknown length add nothing to the total.
    const auto minutes = std::int64_t(std::llround(double(total) / 60'000.0));
    if (minutes < 1)
        return strings.musicTracks(count);
    return strings.musicTracksMinutes(count, int(minutes));
}

}  // namespace kestu
