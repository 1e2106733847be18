/*
 * Keeps the story state in maps keyed by user id and rebuilds it from two requests, the tray and
 * the signed-in user's own stories. A refresh passes through runRefresh, fetchAndApply and
 * replaceTray to expire, which prunes what has run out, re-arms the timer and emits changed(). A
 * generation number, raised by a new fetch, by markAllSeen and by a reset, lets an answer that was
 * asked for earlier be dropped instead of overwriting newer state. installStoryStore ties
 * refreshes and resets to the session's events.
 */
#include "app/stories/story_store.h"

#include <QtCore/QDateTime>

#include <algorithm>

#include <QtCore/QPointer>

#include "app/core/desktop_log.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "kestu_story.pb.h"

namespace kestu {

// Stories expire by the wall clock, moved on by the program's clock so that
// timers and tests agree with it: the epoch second when first asked, plus the
// clock's time since. Expiry times are whole seconds, and so is the start.
std::int64_t storyNowMs()
{
    // Both bases are taken once and kept. With a start at second 1,000 and the clock at 500 ms, a
    // clock reading of 2,500 ms gives 1,002,000 ms.
    static const std::int64_t wallAtFirst = QDateTime::currentSecsSinceEpoch() * 1000;
    static const std::int64_t clockAtFirst = clock().nowMs();
    return wallAtFirst + (clock().nowMs() - clockAtFirst);
}

namespace {

constexpr std::int64_t storyLifeSeconds = 86'400;

std::uint64_t storyStoreMyId()
{
    const User* user = session().user();
    return user ? user->id() : 0;
}

std::int64_t storyStoreNowSeconds() { return storyNowMs() / 1000; }

}  // namespace

StoryStore::StoryStore() = default;
StoryStore::~StoryStore() { _expiryTimer.stop(); }

Future<bool> StoryStore::refresh(bool changed)
{
    if (_running) {
        // Several pushes during one run collapse into this flag and cost a single further refresh;
        // a plain call leaves a flag set earlier as it is.
        _again = _again || changed;
        return *_running;
    }
    Completer<bool> done;
    Future<bool> future = done.future();
    _running = future;
    runLogged(runRefresh(done), QStringLiteral("stories refresh"));
    return future;
}

QCoro::Task<void> StoryStore::runRefresh(Completer<bool> done)
{
    QPointer<StoryStore> self(this);
    try {
        auto fetching = fetchAndApply();
        co_await fetching;
        done.complete(true);
    } catch (...) {
        done.fail(std::current_exception());
    }
    // The store can be gone after the wait, so its members are touched again only once the pointer
    // has been checked.
    if (!self)
        co_return;
    _running.reset();
    // _running is emptied before the rerun, or refresh() would hand back the finished run instead
    // of starting one. The flag is cleared first too, so the rerun does not ask for another.
    if (std::exchange(_again, false))
        refresh();
}

QCoro::Task<void> StoryStore::fetchAndApply()
{
    const std::uint64_t myId = storyStoreMyId();
    if (myId == 0)
        co_return;
    const int generation = ++_generation;
    QPointer<StoryStore> self(this);
    ApiService& api = session().api();
    std::vector<StoryAuthor> tray;
    std::vector<Story> mine;
    try {
        auto asking = api::storyTray(api);
        tray = co_await asking;
        if (!self)
            co_return;
        auto own = api::storiesOf(api, myId);
        mine = co_await own;
    } catch (const ApiException&) {
        co_return;
    }
    // With the same account, a higher generation still means the state was changed or asked for
    // again while these answers were on the way; applying them could show stories as unseen that
    // were just marked seen.
    if (!self || generation != _generation || storyStoreMyId() != myId)
        co_return;
    const auto unseen = std::count_if(mine.begin(), mine.end(), [](const Story& story) { return !story.seen(); });
    const auto authors = tray.size();
    replaceTray(std::move(tray), mine);
    dlog(QStringLiteral("stories: mine %1 active, %2 unseen; tray %3").arg(mine.size()).arg(unseen).arg(authors));
}

void StoryStore::replaceTray(std::vector<StoryAuthor> tray, const std::vector<Story>& mine)
{
    _tray.clear();
    _tray.reserve(tray.size());
    _allSeen.clear();
    _expiresAt.clear();
    for (StoryAuthor& author : tray) {
        const std::uint64_t id = author.user().id();
        _allSeen[id] = author.all_seen();
        // The tray gives the time of the newest story, so a day is added here, while own stories
        // carry their expiry themselves. A story from second 1,000 runs out at 87,400.
        _expiresAt[id] = author.newest_at() + storyLifeSeconds;
        _tray.push_back(std::make_shared<const StoryAuthor>(std::move(author)));
    }
    std::int64_t ownLatest = 0;
    std::int64_t ownUnseen = 0;
    for (const Story& story : mine) {
        ownLatest = std::max<std::int64_t>(ownLatest, story.expires_at());
        if (!story.seen())
            ownUnseen = std::max<std::int64_t>(ownUnseen, story.expires_at());
    }
    // Without own stories this stores 0, which expire() removes at once, so hasActive() answers
    // false for the user.
    _expiresAt[storyStoreMyId()] = ownLatest;
    _ownUnseenUntil = ownUnseen;
    expire();
}

void StoryStore::expire()
{
    _expiryTimer.stop();
    const std::int64_t now = storyNowMs();
    // _expiresAt is pruned first because the tray and _allSeen are then matched against it. An
    // entry goes in the very millisecond its expiry is reached.
    std::erase_if(_expiresAt, [now](const auto& entry) { return entry.second * 1000 <= now; });
    std::erase_if(_tray, [this](const Author& author) { return !_expiresAt.contains(author->user().id()); });
    std::erase_if(_allSeen, [this](const auto& entry) { return !_expiresAt.contains(entry.first); });
    if (_ownUnseenUntil * 1000 <= now)
        _ownUnseenUntil = 0;
    // The next moment anything read from here changes: an author's day
    // ends, or the user's own unseen stories run out before their seen ones.
    std::int64_t next = _ownUnseenUntil;
    // Zero stands for no moment found yet, so it must not win the comparison as the smallest
    // value.
    for (const auto& [id, expiresAt] : _expiresAt)
        if (next == 0 || expiresAt < next)
            next = expiresAt;
    if (next != 0)
        _expiryTimer.start(next * 1000 - now, [this] { expire(); });
    Q_EMIT changed();
}

bool StoryStore::hasActive(std::uint64_t userId) const
{
    const auto found = _expiresAt.find(userId);
    return found != _expiresAt.end() && found->second > storyStoreNowSeconds();
}

bool StoryStore::hasUnseen(std::uint64_t userId) const
{
    if (userId != 0 && userId == storyStoreMyId())
        return _ownUnseenUntil > storyStoreNowSeconds();
    if (!hasActive(userId))
        return false;
    const auto found = _allSeen.find(userId);
    return found != _allSeen.end() && !found->second;
}

void StoryStore::markAllSeen(std::uint64_t userId)
{
    ++_generation;
    // The refresh this drops may carry a change pushed meanwhile: it runs
    // once more when it ends.
    if (_running)
        _again = true;
    if (userId != 0 && userId == storyStoreMyId()) {
        if (_ownUnseenUntil != 0) {
            _ownUnseenUntil = 0;
            Q_EMIT changed();
        }
        return;
    }
    const auto found = _allSeen.find(userId);
    if (found == _allSeen.end() || found->second)
        return;
    found->second = true;
    for (Author& author : _tray) {
        if (author->user().id() != userId)
            continue;
        // Readers may still hold the old pointer, so a copy is changed and then swapped into the
        // tray.
        auto copy = std::make_shared<StoryAuthor>(*author);
        copy->set_all_seen(true);
        author = std::move(copy);
    }
    Q_EMIT changed();
}

void StoryStore::reset()
{
    _allSeen.clear();
    _expiresAt.clear();
    _tray.clear();
    _ownUnseenUntil = 0;
    _expiryTimer.stop();
    ++_generation;
    Q_EMIT changed();
}

StoryStore& stories()
{
    static StoryStore* store = new StoryStore;
    return *store;
}

void installStoryStore(Session& session)
{
    session.hooks.accepted.push_back([] { stories().refresh(); });
    session.hooks.left.push_back([] { stories().reset(); });
    ApiService& api = session.api();
    QObject::connect(&api, &ApiService::socketStateChanged, &stories(), [](SocketState state) {
        if (state == SocketState::connected)
            stories().refresh(true);
    });
    api.storyChanges.listen(&stories(), [](std::uint64_t) { stories().refresh(true); });
    QObject::connect(&session.generation, &ChangeNotifier::changed, &stories(), [] { stories().reset(); });
    if (session.user())
        stories().refresh();
}

}  // namespace kestu
