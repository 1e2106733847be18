/*
 * Holds the chat list in the order it is shown and keeps it current from three sides: whole
 * answers from the server, live events, and the user's own actions. start() connects the listeners
 * and boots: cached rows first, then a load. While a load is out, messages, own receipts and
 * changed members are also recorded under one rising number, and applyList replays them over the
 * answer that replaces the rows. Pinned rows are expected at the front, which the placing code
 * depends on. The coroutines may outlive the model, so they test a QPointer after waiting before
 * they touch it.
 */
#include "app/screens/chat_list/chat_list_model.h"

#include <algorithm>
#include <string_view>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>

#include "app/chat/chat_cache.h"
#include "app/spaces/shop_attention.h"
#include "app/stories/story_store.h"
#include "app/calls/call_controller.h"
#include "app/chat/friendly_error.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/presence.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/push.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/user.h"
#include "app/screens/chat_list/chat_row_texts.h"
#include "kestu_account.pb.h"
#include "kestu_message.pb.h"

namespace kestu {

// togglePin takes its provisional pin time from this clock until the server's answer brings the
// real one.
ChatListModel::ChatListModel(QObject* parent)
    : QObject(parent)
    , wallSeconds([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

ChatListModel::~ChatListModel() = default;

// 0 means signed out: applyIncoming then counts every message as unread, and onReadReceipt ignores
// receipts.
std::uint64_t ChatListModel::me() const
{
    const User* user = session().user();
    return user ? user->id() : 0;
}

void ChatListModel::start()
{
    // A second run would connect the listeners twice, and one message would raise the unread count
    // by 2.
    if (_started)
        return;
    _started = true;
    ApiService& api = session().api();
    api.incomingMessages.listen(this, [this](const ChatMessage& message) { onIncoming(message); });
    api.readReceipts.listen(this, [this](const ReadReceipt& receipt) { onReadReceipt(receipt); });
    api.messageEdits.listen(this, [this](const MessageEdited& edit) { onEdited(edit); });
    api.messageDeletions.listen(this, [this](const MessageDeleted& gone) { onDeleted(gone); });
    api.userUpdates.listen(this, [this](const User& person) { onDressed(person); });
    refreshChatRequests().listen(this, [this](std::int64_t) { scheduleReload(); });
    chatListShownRequests().listen(this, [this](const Event&) { refreshIfStale(); });
    connect(&api, &ApiService::socketStateChanged, this, [this] { onConnection(); });
    connect(&api, &ApiService::chatListRefreshChanged, this,
            [this] { runLogged(load(), QStringLiteral("chat list: load")); });
    // The cast gives null under a plain QCoreApplication, which has no application state to
    // follow.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // The window coming to the front at start (or back after a glance
            // away) finds the list loaded moments ago: no second load then.
            if (state == Qt::ApplicationActive && _loadsOut == 0 && !freshlyLoaded())
                scheduleReload(true);
        });
    // The folder set and both switches decide what visible() returns, so their change counts as a
    // change of the list.
    connect(&chatFolderSettings(), &ChatFolderSettings::changed, this, &ChatListModel::changed);
    // Read before boot(), which can announce cached rows at once; they are filtered by this
    // folder.
    _folderId = loadFolder();
    startSyncClock();
    runLogged(boot(), QStringLiteral("chat list: boot"));
}

// --- folders ---

std::vector<ChatFolderEntry> ChatListModel::folders() const
{
    const ChatFolderSettings& settings = chatFolderSettings();
    const auto entries = settings.entries();
    // With folders switched off the first entry stands alone. This needs a set that is not empty.
    if (!settings.showFolders())
        return {entries.front()};
    return shownChatFolders(_chats, entries, me());
}

ChatFolderEntry ChatListModel::selectedFolder() const
{
    // "all" is always offered and first: no need to look at the chats.
    const ChatFolderSettings& settings = chatFolderSettings();
    if (_folderId == QLatin1String("all") || !settings.showFolders())
        return settings.entries().front();
    // A selected folder that is hidden, deleted or without chats is not offered, and the first one
    // stands in. _folderId keeps the choice, so the folder is selected again once it is back.
    const auto list = folders();
    for (const ChatFolderEntry& entry : list)
        if (entry.id == _folderId)
            return entry;
    return list.empty() ? defaultChatFolders().front() : list.front();
}

void ChatListModel::selectFolder(const QString& id)
{
    _folderId = id;
    Q_EMIT changed();
    saveFolder(id);
}

// Returns indices into _chats, valid until the next change to it. With the rows group, saved, work
// and the work folder selected, the result is 1, 2; under "all" it is 1, 0, 2.
std::vector<int> ChatListModel::visible() const
{
    const ChatFolderEntry folder = selectedFolder();
    const bool everything = folder.isAll();
    const std::uint64_t user = me();
    // When on, the saved chat leads in every folder, even one it does not match; when off, it is
    // in none.
    const bool savedFirst = chatFolderSettings().showMine();
    std::vector<int> out;
    out.reserve(_chats.size());
    const auto isSavedRow = [](const ChatSummary& row) { return std::string_view(row.chat().kind()) == "saved"; };
    if (savedFirst)
        for (int i = 0; i < int(_chats.size()); ++i)
            if (isSavedRow(_chats[i]))
                out.push_back(i);
    for (int i = 0; i < int(_chats.size()); ++i)
        if (!isSavedRow(_chats[i]) && (everything || folder.matches(_chats[i], user)))
            out.push_back(i);
    return out;
}

// --- order ---

std::optional<int> ChatListModel::notedIndex(std::uint64_t chatId) const
{
    // Asked only for the rows in sight: a scan of the ids beats keeping a
    // map of every chat up to date on each push.
    const auto it = std::find(_noted.begin(), _noted.end(), chatId);
    if (it == _noted.end())
        return std::nullopt;
    return int(it - _noted.begin());
}

// Counts the unbroken run at the front, which is also the index of the first row that is not
// pinned.
int ChatListModel::pinnedCount() const
{
    int count = 0;
    while (count < int(_chats.size()) && _chats[count].pinned_at() != 0)
        ++count;
    return count;
}

// Gives -1 for a chat not in the list. The index goes stale with any insert or erase, so it is
// looked up again after waiting.
int ChatListModel::indexOf(std::uint64_t chatId) const
{
    for (int i = 0; i < int(_chats.size()); ++i)
        if (_chats[i].chat().id() == chatId)
            return i;
    return -1;
}

void ChatListModel::noteOrder()
{
    // Call this before rows move, as it records the order they leave. Until a server list has been
    // applied nothing is noted, so the step from cached rows to the first answer leaves no old
    // order behind.
    if (_chats.empty() || !_serverLoaded)
        return;
    _noted.clear();
    const auto rows = visible();
    _noted.reserve(rows.size());
    for (const int row : rows)
        _noted.push_back(_chats[row].chat().id());
    ++_orderStamp;
    _orderNotedAtMs = clock().nowMs();
}

void ChatListModel::place(std::uint64_t chatId, std::int64_t pinnedAt)
{
    const int at = indexOf(chatId);
    if (at < 0)
        return;
    ChatSummary row = std::move(_chats[at]);
    _chats.erase(_chats.begin() + at);
    row.set_pinned_at(pinnedAt);
    // Counted after the row is taken out, so it does not count itself. A pinned row goes to the
    // end of the pins. With two pins and activities 90, 70, 50 below, an unpinned row of 80 starts
    // at 2, passes 90 and lands at 3; among equals it goes first.
    int to = pinnedCount();
    if (pinnedAt == 0) {
        const std::int64_t activity = chatActivityAt(row);
        while (to < int(_chats.size()) && chatActivityAt(_chats[to]) > activity)
            ++to;
    }
    _chats.insert(_chats.begin() + to, std::move(row));
}

// --- loading ---

void ChatListModel::startSyncClock()
{
    // The strip starts hidden and appears only if syncing still goes on after kSyncClockMs, so a
    // quick load does not flash it.
    _strip = false;
    _syncTimer.start(kSyncClockMs, [this] {
        if (_syncing) {
            _strip = true;
            Q_EMIT changed();
        }
    });
}

QCoro::Task<void> ChatListModel::boot()
{
    QPointer<ChatListModel> self(this);
    // The cache is read on this turn; an empty or unreadable one gives nothing.
    auto cached = chatCache().load();
    if (!cached.empty()) {
        _chats = std::move(cached);
        _loading = false;
        Q_EMIT changed();
        startupMark(QStringLiteral("chat list from cache (") + QString::number(_chats.size()) + QLatin1Char(')'));
    }
    // The first server load waits while a call is coming up (at most 2 s of
    // an active call), so the call's screen gets the connection first.
    if (callsExist()) {
        auto settled = calls().untilSettled();
        co_await settled;
        if (!self)
            co_return;
    }
    // Signed out (the sign-in screen) there is nothing to ask for and no
    // connection to ask over; signing in connects, which loads the list.
    // Nothing is on its way either, so no spinner stands for it.
    if (!session().token()) {
        // Still set only if the cache gave no rows; otherwise the list was announced above and
        // needs no second redraw.
        if (_loading) {
            _loading = false;
            Q_EMIT changed();
        }
        co_return;
    }
    auto first = load();
    co_await first;
}

QCoro::Task<void> ChatListModel::load()
{
    // Every load of the list brings the story rings up to date.
    stories().refresh();
    QPointer<ChatListModel> self(this);
    // Loads can overlap and answer out of order. If load 2 is applied first, load 1 comes back
    // with 1 < 2 and is dropped, so older rows do not replace newer ones.
    const std::uint64_t generation = ++_loadGeneration;
    // The number the next recorded event will get. With _pushSeq at 5 this is 6, and events up to
    // 5, which came before the request, are not replayed over its answer.
    const std::uint64_t pushesFrom = _pushSeq + 1;
    // Raised before the wait, because the handlers record events only while this is above 0.
    ++_loadsOut;
    ++_loadsStarted;
    std::vector<ChatSummary> list;
    bool ok = true;
    try {
        auto asked = api::listChats(session().api());
        list = co_await asked;
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    --_loadsOut;
    if (!ok || generation < _appliedGeneration) {
        // A failure keeps what is shown; an answer older than the one applied
        // is dropped.
        if (!ok && generation > _appliedGeneration) {
            _loading = false;
            _syncing = false;
            Q_EMIT changed();
        }
        // The records are shared by the loads. They may go only when none is out, since another
        // answer may still need them.
        if (_loadsOut == 0) {
            _pushesDuringLoads.clear();
            _readsDuringLoads.clear();
            _dressDuringLoads.clear();
        }
        co_return;
    }
    _appliedGeneration = generation;
    applyList(std::move(list), pushesFrom);
}

// The start number lies above every recorded one, so nothing is replayed over a list given
// directly.
void ChatListModel::showList(std::vector<ChatSummary> list) { applyList(std::move(list), _pushSeq + 1); }

void ChatListModel::showSyncing(bool strip)
{
    _syncing = true;
    _strip = strip;
    Q_EMIT changed();
}

void ChatListModel::applyList(std::vector<ChatSummary> list, std::uint64_t pushesFrom)
{
    // Comes before the rows are replaced and before _serverLoaded is set, so the order noted is
    // that of an earlier server list or none.
    noteOrder();
    _chats = std::move(list);
    _loading = false;
    _syncing = false;
    _serverLoaded = true;
    // Messages pushed while this load was out may be missing from its answer;
    // the user's own read receipts seen meanwhile are applied again after the
    // messages they followed, so a message read then is not unread again.
    auto receipt = _readsDuringLoads.begin();
    // Merges two queues by number with one iterator that moves forward. For message 7, receipt 8
    // and message 9, the receipt is applied just before 9: the row goes to 1 unread, to 0, and
    // back to 1.
    const auto readsUntil = [&](std::uint64_t seq) {
        for (; receipt != _readsDuringLoads.end() && receipt->first < seq; ++receipt)
            if (receipt->first >= pushesFrom)
                applyOwnRead(receipt->second);
    };
    for (const auto& [seq, message] : _pushesDuringLoads) {
        if (seq < pushesFrom)
            continue;
        readsUntil(seq);
        const int at = indexOf(message.chat_id());
        // The answer decides which chats exist; a recorded message does not bring one back.
        if (at < 0)
            continue;
        // A message the answer already shows, or one older than its last, must not be applied
        // again: the unread count would rise twice. The order was noted above, so it is not noted
        // here.
        const ChatSummary& row = _chats[at];
        if (!row.has_last_message() || message.id() > row.last_message().id())
            applyIncoming(message, false);
    }
    // Applies the receipts that came after the last recorded message.
    readsUntil(_pushSeq + 1);
    // A dress told while the load was out may be older in its answer.
    for (const auto& [seq, person] : _dressDuringLoads)
        if (seq >= pushesFrom)
            applyDress(person);
    if (_loadsOut == 0) {
        _pushesDuringLoads.clear();
        _readsDuringLoads.clear();
        _dressDuringLoads.clear();
    }
    Q_EMIT changed();
    if (!_serverListLogged) {
        _serverListLogged = true;
        startupMark(QStringLiteral("chat list from server (") + QString::number(_chats.size()) + QLatin1Char(')'));
    }
    _lastLoadAtMs = clock().nowMs();
    save();
    // Runs on its own after the rows are announced, so they do not wait for the presence answer.
    runLogged(refreshPresence(), QStringLiteral("chat list: presence"));
}

void ChatListModel::scheduleReload(bool shown)
{
    // A list already syncing keeps its running clock; restarting it for each request would put the
    // strip off again and again.
    if (shown && !_syncing) {
        _syncing = true;
        // The clock clears the strip of a slow load before the redraw.
        startSyncClock();
        Q_EMIT changed();
    }
    _reloadTimer.start(kReloadDelayMs, [this] { runLogged(load(), QStringLiteral("chat list: load")); });
}

bool ChatListModel::freshlyLoaded() const
{
    // Cached rows do not count as fresh, however new: a server list must have been applied less
    // than kStaleMs ago.
    return _serverLoaded && _lastLoadAtMs && clock().nowMs() - *_lastLoadAtMs < kStaleMs;
}

void ChatListModel::refreshIfStale()
{
    if (freshlyLoaded())
        return;
    scheduleReload();
}

void ChatListModel::onConnection()
{
    // A new connection reloads, since messages may have been missed while it was down. Other
    // states only need a redraw.
    if (session().api().socketState() == SocketState::connected)
        scheduleReload(true);
    else
        Q_EMIT changed();
}

QCoro::Task<void> ChatListModel::refreshPresence()
{
    QPointer<ChatListModel> self(this);
    std::vector<std::uint64_t> peers;
    const std::uint64_t user = me();
    // A peer id of 0 means the row has nobody to ask about.
    for (const ChatSummary& chat : _chats)
        if (const std::uint64_t peer = chatRowPeerId(chat, user))
            peers.push_back(peer);
    if (peers.empty())
        co_return;
    try {
        auto asked = api::queryPresence(session().api(), std::move(peers));
        const auto answer = co_await asked;
        if (self)
            presenceStore().applyAll(answer);
    } catch (...) {
        // Presence is a nicety: the rows show no dot.
    }
}

void ChatListModel::save()
{
    // Writes of one turn go out as one.
    if (_savePending)
        return;
    _savePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so a change from here on can queue another write. The rows are
            // written as they are when this runs, including changes made after save() was called.
            _savePending = false;
            chatCache().save(_chats);
        },
        Qt::QueuedConnection);
}

// --- live updates ---

void ChatListModel::onIncoming(const ChatMessage& message)
{
    // Recorded before the check for an unknown chat: a load already out may bring that chat
    // without this message, and the replay then adds it.
    if (_loadsOut > 0)
        _pushesDuringLoads.emplace_back(++_pushSeq, message);
    // A message alone does not hold what a row needs, such as the chat and its members, so the
    // list is fetched.
    if (indexOf(message.chat_id()) < 0) {
        scheduleReload();
        return;
    }
    applyIncoming(message, true);
    Q_EMIT changed();
    save();
}

void ChatListModel::applyIncoming(const ChatMessage& message, bool note)
{
    const int at = indexOf(message.chat_id());
    if (at < 0)
        return;
    // Must come before the erase below, while the old order is whole.
    if (note)
        noteOrder();
    ChatSummary row = std::move(_chats[at]);
    _chats.erase(_chats.begin() + at);
    *row.mutable_last_message() = message;
    const std::uint64_t user = me();
    // The user's own messages do not count as unread, except a reminder, which carries the user as
    // sender but is news all the same.
    if (user == 0 || message.sender_id() != user || message.reminder_status() != REMINDER_NONE)
        row.set_unread(row.unread() + 1);
    // A pinned row goes back to the index it was taken from; any other rises to just below the
    // pins.
    const int to = row.pinned_at() != 0 ? at : pinnedCount();
    _chats.insert(_chats.begin() + to, std::move(row));
}

// A row shows its chat's newest message: an edit of it shows at once.
void ChatListModel::onEdited(const MessageEdited& edit)
{
    const int at = indexOf(edit.chat_id());
    if (at < 0 || !_chats[at].has_last_message() || _chats[at].last_message().id() != edit.message_id())
        return;
    // The text and the edit time are taken over; the row keeps its place and its unread count.
    ChatMessage* last = _chats[at].mutable_last_message();
    last->set_text(edit.text());
    last->set_edited_at(edit.edited_at());
    Q_EMIT changed();
    save();
}

void ChatListModel::onDressed(const User& person)
{
    // Recorded even if no row shows this person now, because the answer on its way may.
    if (_loadsOut > 0)
        _dressDuringLoads.emplace_back(++_pushSeq, person);
    if (!applyDress(person))
        return;
    Q_EMIT changed();
    save();
}

bool ChatListModel::applyDress(const User& person)
{
    // takeDress stands left of the || below so that it runs for every member. The other way round,
    // the first change would skip the rest.
    bool changedAny = false;
    for (ChatSummary& summary : _chats)
        for (User& member : *summary.mutable_members())
            changedAny = takeDress(member, person) || changedAny;
    return changedAny;
}

// The newest message deleted: the row shows the one before it, which only
// the server knows.
void ChatListModel::onDeleted(const MessageDeleted& gone)
{
    const int at = indexOf(gone.chat_id());
    if (at < 0 || !_chats[at].has_last_message() || _chats[at].last_message().id() != gone.message_id())
        return;
    // The row keeps showing the deleted message until that load is applied.
    scheduleReload();
}

void ChatListModel::onReadReceipt(const ReadReceipt& receipt)
{
    const std::uint64_t user = me();
    if (user == 0 || receipt.reader_id() != user)
        return;
    // Recorded whatever applyOwnRead makes of it: a row with nothing unread here may come back
    // with an older count in the answer.
    if (_loadsOut > 0)
        _readsDuringLoads.emplace_back(++_pushSeq, receipt);
    switch (applyOwnRead(receipt)) {
    case OwnRead::cleared:
        Q_EMIT changed();
        save();
        break;
    case OwnRead::needsServer:
        scheduleReload();
        break;
    case OwnRead::nothing:
        break;
    }
}

ChatListModel::OwnRead ChatListModel::applyOwnRead(const ReadReceipt& receipt)
{
    const int at = indexOf(receipt.chat_id());
    if (at < 0)
        return OwnRead::needsServer;
    ChatSummary& row = _chats[at];
    if (row.unread() == 0)
        return OwnRead::nothing;
    // What is still unread in a channel, or short of the last message, only
    // the server knows.
    if (row.chat().kind() == "channel")
        return OwnRead::needsServer;
    // With last message 50, a receipt up to 47 leaves a rest that cannot be counted here. Up to
    // 50, or 0 for no limit, clears the row.
    if (receipt.up_to_message_id() != 0 && row.has_last_message() &&
        receipt.up_to_message_id() < row.last_message().id())
        return OwnRead::needsServer;
    row.set_unread(0);
    return OwnRead::cleared;
}

// --- row actions ---

QCoro::Task<void> ChatListModel::togglePin(std::uint64_t chatId)
{
    QPointer<ChatListModel> self(this);
    const int at = indexOf(chatId);
    if (at < 0)
        co_return;
    // Kept so that a failed request can put the row back under its old pin time.
    const std::int64_t old = _chats[at].pinned_at();
    const bool pin = old == 0;
    noteOrder();
    // The row moves at once with a provisional time, before the server has agreed.
    place(chatId, pin ? wallSeconds() : 0);
    Q_EMIT changed();
    try {
        auto asked = api::setChatPinned(session().api(), chatId, pin);
        const std::int64_t pinnedAt = co_await asked;
        if (!self)
            co_return;
        // The order is not noted again, so the one from before the user's action stays the noted
        // one. The server's time replaces the provisional one.
        place(chatId, pinnedAt);
        Q_EMIT changed();
    } catch (...) {
        if (!self)
            co_return;
        noteOrder();
        place(chatId, old);
        Q_EMIT changed();
    }
    save();
}

QCoro::Task<void> ChatListModel::toggleMute(std::uint64_t chatId)
{
    QPointer<ChatListModel> self(this);
    const int at = indexOf(chatId);
    if (at < 0)
        co_return;
    const bool target = !_chats[at].muted();
    _chats[at].set_muted(target);
    Q_EMIT changed();
    bool now = target;
    try {
        auto asked = api::setChatMuted(session().api(), chatId, target);
        now = co_await asked;
    } catch (...) {
        // A failed request returns to the state before the toggle.
        now = !target;
    }
    if (!self)
        co_return;
    // The row may have moved or gone during the wait, so the first index is no longer good.
    const int again = indexOf(chatId);
    if (again < 0)
        co_return;
    _chats[again].set_muted(now);
    Q_EMIT changed();
}

// Gives the error text to show, or none on success; an unknown chat also gives none.
std::optional<QString> ChatListModel::markRead(std::uint64_t chatId)
{
    const int at = indexOf(chatId);
    if (at < 0)
        return std::nullopt;
    // 0 is sent when the row has no last message.
    const std::uint64_t upTo = _chats[at].has_last_message() ? _chats[at].last_message().id() : 0;
    try {
        api::markRead(session().api(), chatId, upTo);
    } catch (...) {
        return friendlyError(std::current_exception());
    }
    const int again = indexOf(chatId);
    if (again >= 0) {
        // Unlike applyOwnRead this clears a channel too, since the request covers everything up to
        // the row's last message.
        _chats[again].set_unread(0);
        // Read as a whole: the shop's order talk too.
        if (_chats[again].chat().kind() == "shop")
            orderAttention().readAll(chatId);
    }
    Q_EMIT changed();
    return std::nullopt;
}

std::optional<QString> ChatListModel::removeChat(std::uint64_t chatId)
{
    return dropChat(chatId, api::removeChat);
}

std::optional<QString> ChatListModel::deleteChat(std::uint64_t chatId)
{
    return dropChat(chatId, api::deleteChat);
}

// Shared by both ways of dropping a chat, which differ only in the request passed in. The row goes
// after the request returns; if it throws, the list stays as it was and the error text is
// returned.
std::optional<QString> ChatListModel::dropChat(std::uint64_t chatId, void (*request)(ApiService&, std::uint64_t))
{
    try {
        request(session().api(), chatId);
    } catch (...) {
        return friendlyError(std::current_exception());
    }
    const int at = indexOf(chatId);
    // A row already gone is no error: the chat is off the list either way.
    if (at >= 0)
        _chats.erase(_chats.begin() + at);
    Q_EMIT changed();
    return std::nullopt;
}

}  // namespace kestu
