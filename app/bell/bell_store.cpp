/*
 * Keeps the signed-in user's notices in memory and reloads them whenever the connection reports a
 * new notice or becomes connected. Replies arrive asynchronously, so refresh() numbers each
 * request with _generation, and replace() and reset() raise that number to make replies still on
 * their way stale. Muting removes nothing from the list: visible() and unseen() filter it on each
 * call. Changes to the list or the muted groups are announced through changed().
 */
#include "app/bell/bell_store.h"

#include <algorithm>
#include <memory>

#include <QtCore/QPointer>

#include "app/core/async.h"
#include "app/core/prefs.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "kestu_auth.pb.h"

namespace kestu {

namespace {

// Indexed by the value of BellGroup, so the order must match the enum. The names are also what the
// preference stores: after a renaming, loadMuted() would no longer recognise the old entry and the
// group would show again.
constexpr const char* kBellGroupNames[] = {"comments", "replies", "likes", "follows",
                                           "reviews",  "orders",  "presentations"};

// Matches at position 0 only. These kinds have no group of their own and would fall under orders
// in groupOf(), so visible() and unseen() test for them first; otherwise muting orders would hide
// message requests.
bool bellIsDirectKind(const std::string& kind) { return kind.rfind("direct_", 0) == 0; }

std::uint64_t bellSignedInId()
{
    // 0 stands for signed out, and refresh() asks for nothing then.
    const User* user = session().user();
    return user ? user->id() : 0;
}

std::unique_ptr<BellStore>& bellSlot()
{
    static std::unique_ptr<BellStore> store;
    return store;
}

}  // namespace

QString bellGroupName(BellGroup group) { return QString::fromLatin1(kBellGroupNames[static_cast<int>(group)]); }

std::optional<BellGroup> bellGroupNamed(QStringView name)
{
    for (BellGroup group : kBellGroups)
        if (name == QLatin1String(kBellGroupNames[static_cast<int>(group)]))
            return group;
    return std::nullopt;
}

BellStore::BellStore(QObject* parent)
    : QObject(parent)
{
}

BellStore::~BellStore() = default;

BellGroup BellStore::groupOf(QStringView kind)
{
    // Kinds are compared whole: "review" belongs to reviews, but "review_reply" and "review_like"
    // to replies.
    if (kind == u"comment")
        return BellGroup::comments;
    if (kind == u"reply" || kind == u"comment_like" || kind == u"review_reply" || kind == u"review_like")
        return BellGroup::replies;
    if (kind == u"post_like")
        return BellGroup::likes;
    if (kind == u"follow" || kind == u"channel_follow")
        return BellGroup::follows;
    if (kind == u"review")
        return BellGroup::reviews;
    if (kind == u"presentation_invite")
        return BellGroup::presentations;
    return BellGroup::orders;
}

void BellStore::start()
{
    if (_started)
        return;
    // Attaching twice would register the listeners twice and refresh twice for each notice.
    _started = true;
    attach(session().api());
    loadMuted();
}

void BellStore::attach(ApiService& api)
{
    api.noticeArrived.listen(this, [this](const Event&) {
        runLogged(refresh(), QStringLiteral("bell: refresh on a notice"));
    });
    connect(&api, &ApiService::socketStateChanged, this, [this](SocketState state) {
        if (state == SocketState::connected)
            runLogged(refresh(), QStringLiteral("bell: refresh on reconnect"));
    });
    // A connection that is already up may send no state change, so the first load is begun here.
    if (api.socketState() == SocketState::connected)
        runLogged(refresh(), QStringLiteral("bell: first refresh"));
}

void BellStore::loadMuted()
{
    const QStringList names = prefs().getStringList(mutedKey).value_or(QStringList());
    for (const QString& name : names) {
        const auto group = bellGroupNamed(name);
        // Unknown and repeated names are passed over, so a group is in _muted at most once:
        // "likes", "x", "likes" gives likes alone.
        if (group && !isMuted(*group))
            _muted.push_back(*group);
    }
    Q_EMIT changed();
}

QCoro::Task<void> BellStore::refresh()
{
    const std::uint64_t user = bellSignedInId();
    if (user == 0)
        co_return;
    // With two refreshes under way, the first holds 1 and the second 2; the reply to the first
    // finds _generation at 2 and is dropped, whichever arrives first.
    const std::uint64_t generation = ++_generation;
    // The store may be destroyed during the wait, so `alive` has to be tested before any member is
    // read.
    const QPointer<BellStore> alive(this);
    std::vector<Notice> fresh;
    try {
        auto loading = api::notices(session().api());
        fresh = co_await loading;
    } catch (...) {
        co_return;  // the list stays as it was
    }
    // A newer refresh, a reset or another account since: this reply is stale.
    if (!alive || generation != _generation || bellSignedInId() != user)
        co_return;
    _notices = std::move(fresh);
    Q_EMIT changed();
}

void BellStore::replace(std::vector<Notice> notices)
{
    // Keeps a refresh begun earlier from overwriting this list.
    ++_generation;
    _notices = std::move(notices);
    Q_EMIT changed();
}

void BellStore::reset()
{
    ++_generation;
    _notices.clear();
    Q_EMIT changed();
}

void BellStore::closed()
{
    // Muted notices count here too. With nothing unseen, neither the server nor the listeners are
    // bothered.
    const bool anyUnseen = std::any_of(_notices.begin(), _notices.end(), [](const Notice& n) { return !n.seen(); });
    if (!anyUnseen)
        return;
    try {
        api::noticesSeen(session().api());
    } catch (const ApiException&) {
        // Offline: seen here now, and the server marks them on the next close.
    }
    for (Notice& notice : _notices)
        notice.set_seen(true);
    Q_EMIT changed();
}

void BellStore::dismiss(const Notice& notice)
{
    // Copied first: the notice may be one of the list's own entries.
    const std::uint64_t id = notice.id();
    std::vector<std::uint64_t> ids(notice.ids().begin(), notice.ids().end());
    // From here on `notice` may refer to a different entry or to none, so only the copies are
    // used. The entry is found by its id(), while the server is sent the whole of ids().
    std::erase_if(_notices, [id](const Notice& n) { return n.id() == id; });
    try {
        api::dismissNotices(session().api(), std::move(ids));
    } catch (const ApiException&) {
        // Offline: the next refresh brings it back if the server still holds it.
    }
    Q_EMIT changed();
}

void BellStore::clear()
{
    // The server is told exactly what went, so the requests still shown stay
    // there too.
    std::vector<std::uint64_t> removed;
    std::vector<Notice> kept;
    for (Notice& notice : _notices) {
        if (notice.kind() == "direct_request") {
            kept.push_back(std::move(notice));
            continue;
        }
        removed.insert(removed.end(), notice.ids().begin(), notice.ids().end());
    }
    _notices = std::move(kept);
    if (!removed.empty()) {
        try {
            api::dismissNotices(session().api(), std::move(removed));
        } catch (const ApiException&) {
        }
    }
    Q_EMIT changed();
}

void BellStore::setMuted(BellGroup group, bool muted)
{
    const bool was = isMuted(group);
    if (muted && !was)
        _muted.push_back(group);
    else if (!muted && was)
        std::erase(_muted, group);
    Q_EMIT changed();
    QStringList names;
    for (BellGroup g : _muted)
        names.push_back(bellGroupName(g));
    // Rewrites the whole list from _muted, so names that loadMuted() did not recognise are gone
    // after the first change.
    prefs().setStringList(mutedKey, names);
}

bool BellStore::isMuted(BellGroup group) const
{
    return std::find(_muted.begin(), _muted.end(), group) != _muted.end();
}

std::vector<Notice> BellStore::visible() const
{
    std::vector<Notice> out;
    for (const Notice& notice : _notices)
        if (bellIsDirectKind(notice.kind()) || !isMuted(groupOf(QString::fromStdString(notice.kind()))))
            out.push_back(notice);
    return out;
}

int BellStore::unseen() const
{
    // Applies the same test as visible(), so that the count never includes a notice the list
    // hides; the two must change together.
    int count = 0;
    for (const Notice& notice : _notices)
        if (!notice.seen() &&
            (bellIsDirectKind(notice.kind()) || !isMuted(groupOf(QString::fromStdString(notice.kind())))))
            ++count;
    return count;
}

BellStore& bell()
{
    // The slot owns the store, so a reference kept from here dangles after resetBell(). A new
    // store is empty and listens to nothing until start() is called.
    auto& slot = bellSlot();
    if (!slot)
        slot = std::make_unique<BellStore>();
    return *slot;
}

void resetBell() { bellSlot().reset(); }

}  // namespace kestu
