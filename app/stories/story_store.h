// The one record of who has active stories: the tray of authors as the
// server lists it, whether each author's stories are all seen, when each
// author's newest story expires, and whether the user's own stories hold an
// unseen one. Rings and the story viewer read it; every change ends in one
// `changed()`. Authors drop out by themselves when their day is over: one
// timer, always armed for the earliest expiry, the end of the user's own
// unseen stories included.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/value_notifier.h"

namespace kestu {

class Session;
class Story;
class StoryAuthor;

// Epoch milliseconds as stories count them: wall time that runs on the
// program's clock.
std::int64_t storyNowMs();

class StoryStore : public ChangeNotifier {
    Q_OBJECT
public:
    using Author = std::shared_ptr<const StoryAuthor>;

    StoryStore();
    ~StoryStore() override;

    // The authors with active stories, in the server's order. An author is
    // never changed in place: a changed one is a new copy.
    const std::vector<Author>& tray() const { return _tray; }

    // Fetches the tray and the user's own stories. A call while one runs
    // answers the running one; with `changed` it also arranges exactly one
    // more refresh after it. Server and connection failures leave the state
    // as it was.
    Future<bool> refresh(bool changed = false);
    void replaceTray(std::vector<StoryAuthor> tray, const std::vector<Story>& mine);

    bool hasActive(std::uint64_t userId) const;
    bool hasUnseen(std::uint64_t userId) const;
    // The user has now seen all of that person's stories.
    void markAllSeen(std::uint64_t userId);
    // Forgets everything (sign-out, another account).
    void reset();

    // For tests.
    bool refreshing() const { return _running.has_value(); }
    bool expiryArmed() const { return _expiryTimer.isActive(); }

private:
    QCoro::Task<void> runRefresh(Completer<bool> done);
    QCoro::Task<void> fetchAndApply();
    void expire();

    std::vector<Author> _tray;
    std::unordered_map<std::uint64_t, bool> _allSeen;
    std::unordered_map<std::uint64_t, std::int64_t> _expiresAt;  // seconds
    std::int64_t _ownUnseenUntil = 0;
    Timer _expiryTimer;
    int _generation = 0;
    std::optional<Future<bool>> _running;
    bool _again = false;
};

// The app-wide store, made on first use and never replaced.
StoryStore& stories();

// Refreshes on every acceptance of the account, on reconnects and on every
// StoryChanged push; forgets the account's stories when it is left.
void installStoryStore(Session& session);

}  // namespace kestu
