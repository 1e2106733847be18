/*
 * Holds the state of one open chat and keeps it in step with the server. Cached messages are shown
 * first, then the newest page is merged in, and live pushes change the list from there; older
 * pages are put in front, and a separate history window can show the surroundings of a distant
 * message. Requests and pushes share one counter, so a page that was on its way during a push can
 * be corrected when it lands. Coroutines must check that the controller still exists after each
 * wait. dispose cuts all listeners and keeps the unsent text.
 */
#include "app/chat/chat_controller.h"

#include <algorithm>
#include <iterator>

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>

#include "app/chat/chat_cache.h"
#include "app/chat/outgoing.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/core/shared_in.h"
#include "app/net/api_chats.h"
#include "app/net/api_spaces.h"
#include "app/net/blocks.h"
#include "app/net/idle.h"
#include "app/net/push.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/user.h"
#include "app/recording/voice_recorder.h"
#include "kestu.pb.h"

namespace kestu {


namespace {

// Composer texts of closed chat views, by chat id; never stored on disk.
std::map<std::uint64_t, QString>& drafts()
{
    static std::map<std::uint64_t, QString> map;
    return map;
}

// Server pages come newest first, while the lists in this class run oldest first. The argument is
// taken by value, so a reply moved in is turned around in place.
std::vector<ChatMessage> reversed(std::vector<ChatMessage> list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

// There is no explicit voice flag to test. A titled audio file is not a voice message even when
// its name starts with "voice_".
bool isVoiceAttachment(const Attachment& attachment)
{
    return mediaKindOfMime(QString::fromStdString(attachment.mime_type())) == MediaKind::audio &&
           attachment.title().empty() &&
           QString::fromStdString(attachment.filename()).startsWith(QLatin1String("voice_"));
}

}  // namespace

std::optional<std::vector<ChatMessage>> mergeNewestPage(const std::vector<ChatMessage>& current,
                                                        const std::vector<ChatMessage>& page,
                                                        const std::unordered_set<std::uint64_t>& arrivedInFlight)
{
    // Both lists are oldest first. With 1..30 held and a page of 41..90, messages 31..40 may be
    // missing, so no merge is possible and the caller replaces its list.
    if (current.empty() || page.empty() || current.back().id() < page.front().id())
        return std::nullopt;
    const std::uint64_t first = page.front().id();
    std::vector<ChatMessage> merged;
    merged.reserve(current.size() + page.size());
    // With 1..50 held and a page of 41..90, 1..40 are kept and the page supplies the rest. A held
    // message from 41 on that the page lacks is dropped as gone, unless it arrived while the page
    // was travelling.
    for (const auto& message : current) {
        if (message.id() < first)
            merged.push_back(message);
    }
    // Marks where the page part begins. It is an index and not an iterator because the inserts
    // below may move the storage; they all land at or after it, so it stays right.
    const auto older = merged.size();
    merged.insert(merged.end(), page.begin(), page.end());
    if (arrivedInFlight.empty())
        return merged;
    // Pushed while the page was on its way and missing from it: keep them in id order.
    std::unordered_set<std::uint64_t> inPage;
    for (const auto& message : page)
        inPage.insert(message.id());
    for (const auto& message : current) {
        if (message.id() < first || !arrivedInFlight.count(message.id()) || inPage.count(message.id()))
            continue;
        // Searching from the page part on is enough, since the ids left here are not below the
        // page's first. The search relies on that part being in ascending id order.
        const auto at = std::upper_bound(merged.begin() + qsizetype(older), merged.end(), message.id(),
                                         [](std::uint64_t id, const ChatMessage& m) { return id < m.id(); });
        merged.insert(at, message);
    }
    return merged;
}

ChatController::ChatController(Chat chatValue, std::vector<User> memberList, ChatControllerOptions options)
    : _chat(std::move(chatValue))
    , _members(std::move(memberList))
    , _myRole(std::move(options.myRole))
    , _memberRoles(std::move(options.memberRoles))
    , _muted(options.muted)
    , _channelMessagesVisible(options.channelMessagesVisible)
    , _composeChannelPosts(options.composeChannelPosts)
{
    const std::uint64_t chatId = _chat.id();
    // The draft goes in before the listener on _input is connected, so the single _onInput call
    // below takes account of it.
    if (const auto it = drafts().find(chatId); it != drafts().end() && !it->second.isEmpty())
        _input.setWire(it->second);
    if (auto share = takeShareFor(chatId))
        runLogged(_stageShare(std::move(*share)), QStringLiteral("chat: share"));
    _connections.push_back(QObject::connect(&_input, &ChangeNotifier::changed, this, [this] { _onInput(); }));
    _onInput();

    auto& api = session().api();
    // These listeners capture the bare `this`. They are held in _subscriptions and _connections so
    // that dispose can drop them before the object goes.
    _subscriptions.push_back(api.incomingMessages.listen([this](const ChatMessage& m) { _onIncoming(m); }));
    _subscriptions.push_back(api.readReceipts.listen([this](const ReadReceipt& r) { _onReadReceipt(r); }));
    _subscriptions.push_back(api.messageDeletions.listen([this](const MessageDeleted& d) { _onDeleted(d); }));
    _subscriptions.push_back(api.messageEdits.listen([this](const MessageEdited& e) { _onEdited(e); }));
    if (isSaved(_chat.kind()))
        _subscriptions.push_back(
            api.savedItemsUpdates.listen([this](const SavedItemsResponse& r) { _onSavedItems(r); }));
    _subscriptions.push_back(api.linkPreviews.listen([this](const LinkPreviewReady& r) { _onLinkPreview(r); }));
    _subscriptions.push_back(api.reactionUpdates.listen([this](const ReactionsUpdate& u) { _onReactions(u); }));
    _subscriptions.push_back(api.pollUpdates.listen([this](const PollUpdate& u) { _onPoll(u); }));
    _subscriptions.push_back(api.userUpdates.listen([this](const User& person) { _onDressed(person); }));
    _connections.push_back(QObject::connect(&api, &ApiService::socketStateChanged, this,
                                            [this](SocketState state) { _onConnectionChange(state); }));
    _subscriptions.push_back(refreshChatRequests().listen([this, chatId](std::int64_t id) {
        // The request carries a signed id, so it is tested for being positive before the cast; a
        // negative one would become a huge unsigned number.
        if (id > 0 && std::uint64_t(id) == chatId)
            startLoad();
    }));
    // A chat with a parent takes its role colours from the parent, so both the request and the
    // updates go by the parent's id.
    if (_chat.parent_id() != 0) {
        runLogged(_loadRoleColors(), QStringLiteral("chat: roles"));
        _subscriptions.push_back(api.roleUpdates.listen([this](const RolesResponse& roles) {
            if (roles.chat_id() == _chat.parent_id())
                _applyRoles(roles);
        }));
    }
    _connections.push_back(QObject::connect(&blockedUserIds(), &ChangeNotifier::changed, this, [this] { notify(); }));
    // The cast gives null when the application object is not a GUI one, and the chat then runs
    // without lifecycle events.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        _connections.push_back(QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                                                [this](Qt::ApplicationState state) { _onLifecycle(state); }));
    _connections.push_back(QObject::connect(&userAway(), &ChangeNotifier::changed, this, [this] { _onAwayChanged(); }));

    const std::uint64_t me = myId();
    // Other members' marks are folded into the furthest one: with marks of 40 and 25 from others
    // and 10 from this user, _peerReadUpTo is at least 40 and _myReadUpTo is 10.
    for (const auto& read : options.reads) {
        if (read.user_id() != me)
            _peerReadUpTo = std::max<std::int64_t>(_peerReadUpTo, std::int64_t(read.last_read_message_id()));
        else
            _myReadUpTo = read.last_read_message_id();
    }
    // The music queue may keep this hook as its fallback after the chat has
    // gone, so the hook must not reach a closed chat.
    nowPlaying().setNextItemHook(this, [chat = QPointer<ChatController>(this)](const PlayingItem& item) {
        return chat ? chat->nextRecordedAfter(item) : std::nullopt;
    });

    _connections.push_back(QObject::connect(&out(), &ChangeNotifier::changed, this, [this] { notify(); }));
    // Started last, so that pushes arriving during the first load already find their listeners.
    runLogged(_boot(), QStringLiteral("chat: boot"));
}

ChatController::~ChatController()
{
    if (!_disposed)
        dispose();
}

namespace {

// The recorder is passed by value and so lives in the coroutine's frame. It can finish closing
// after the controller that owned it has been destroyed.
QCoro::Task<void> chatVoiceDisposeRecorder(std::shared_ptr<VoiceRecorder> recorder)
{
    auto disposing = recorder->dispose();
    co_await std::move(disposing);
}

}  // namespace

// Every change signal goes through here, so nothing is announced once dispose has begun.
void ChatController::notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

// Gives 0 when nobody is signed in.
std::uint64_t ChatController::myId() const
{
    const User* me = session().user();
    return me ? me->id() : 0;
}

// Fetched on first use and then held, so the chat's queue of unsent messages lives at least as
// long as this controller.
Outgoing& ChatController::out()
{
    if (!_out)
        _out = Outgoing::of(_chat.id()).shared_from_this();
    return *_out;
}

const std::vector<std::shared_ptr<PendingMessage>>& ChatController::pending() { return out().items(); }

std::vector<std::shared_ptr<PendingMessage>> ChatController::visiblePending()
{
    // The history window shows another stretch of the chat, where messages still being sent would
    // be out of place.
    if (_historyWindow)
        return {};
    return pending();
}

QString ChatController::title() const
{
    const QString kind = QString::fromStdString(_chat.kind());
    if (isSaved(_chat.kind()))
        return appStrings().chatSavedMessages();
    if (kind == QLatin1String("direct")) {
        const std::uint64_t me = myId();
        // The first member who is not this user names the chat. A direct chat without such a
        // member falls through to the stored title.
        for (const auto& member : _members) {
            if (member.id() != me)
                return displayName(member);
        }
    }
    if (_chat.title().empty())
        return appStrings().chatNoTitle();
    return QString::fromStdString(_chat.title());
}

bool ChatController::verified() const
{
    if (_chat.kind() == "direct") {
        const std::uint64_t me = myId();
        for (const auto& member : _members) {
            if (member.id() != me)
                return member.verified();
        }
    }
    return _chat.verified();
}

std::optional<User> ChatController::blockedPeer() const
{
    if (_chat.kind() != "direct")
        return std::nullopt;
    const std::uint64_t me = myId();
    for (const auto& member : _members) {
        if (member.id() != me && isBlocked(member.id()))
            return member;
    }
    return std::nullopt;
}

// --- per-sender caches ---

void ChatController::buildSenderCaches()
{
    // Built once, on the first lookup, so later lookups cost one map search each. Whatever changes
    // _members afterwards must also correct these maps, as _onDressed does.
    if (_cachesBuilt)
        return;
    _cachesBuilt = true;
    for (const auto& member : _members) {
        const auto id = member.id();
        // A member without a name is shown by user name, such as "@anna".
        _names[id] = member.name().empty() ? QStringLiteral("@") + QString::fromStdString(member.username())
                                           : QString::fromStdString(member.name());
        _avatars[id] = member.avatar_id();
        if (!member.emblem().empty())
            _emblems[id] = QString::fromStdString(member.emblem());
        if (!member.name_style().empty())
            _nameStyles[id] = QString::fromStdString(member.name_style());
        if (!member.cover().empty())
            _covers[id] = QString::fromStdString(member.cover());
        if (member.is_bot())
            _botIds.insert(id);
    }
}

void ChatController::_onDressed(const User& person)
{
    const auto member =
        std::find_if(_members.begin(), _members.end(), [&](const User& shown) { return shown.id() == person.id(); });
    if (member == _members.end() || !takeDress(*member, person))
        return;
    // If the maps are not built yet, there is nothing to correct: building them later reads the
    // changed member.
    if (_cachesBuilt) {
        const std::uint64_t id = person.id();
        // Erased first because only non-empty values are stored. Otherwise a style or cover that
        // was taken off would stay on screen.
        _nameStyles.erase(id);
        _covers.erase(id);
        if (!member->name_style().empty())
            _nameStyles[id] = QString::fromStdString(member->name_style());
        if (!member->cover().empty())
            _covers[id] = QString::fromStdString(member->cover());
    }
    notify();
}

std::optional<QString> ChatController::nameFor(const ChatMessage& message)
{
    buildSenderCaches();
    const auto it = _names.find(message.sender_id());
    // None means that the sender is not in the member list.
    if (it == _names.end())
        return std::nullopt;
    return it->second;
}

std::uint64_t ChatController::avatarFor(const ChatMessage& message)
{
    buildSenderCaches();
    const auto it = _avatars.find(message.sender_id());
    return it == _avatars.end() ? 0 : it->second;
}

QString ChatController::emblemFor(const ChatMessage& message)
{
    buildSenderCaches();
    const auto it = _emblems.find(message.sender_id());
    return it == _emblems.end() ? QString() : it->second;
}

QString ChatController::nameStyleFor(const ChatMessage& message)
{
    buildSenderCaches();
    const auto it = _nameStyles.find(message.sender_id());
    return it == _nameStyles.end() ? QString() : it->second;
}

QString ChatController::coverFor(const ChatMessage& message)
{
    buildSenderCaches();
    const auto it = _covers.find(message.sender_id());
    return it == _covers.end() ? QString() : it->second;
}

std::optional<std::uint32_t> ChatController::roleColorFor(const ChatMessage& message) const
{
    // These colours are filled by _applyRoles and not from the members, so no cache has to be
    // built first.
    const auto it = _roleColors.find(message.sender_id());
    if (it == _roleColors.end())
        return std::nullopt;
    return it->second;
}

bool ChatController::isBotSender(const ChatMessage& message)
{
    buildSenderCaches();
    return _botIds.count(message.sender_id()) != 0;
}

// --- loading ---

QCoro::Task<void> ChatController::_boot()
{
    // Goes null when the controller is destroyed during a wait. It must be tested before
    // _disposed, since reading that member needs a living object.
    QPointer<ChatController> self = this;
    auto cached = chatCache().loadMessages(_chat.id());
    // Cached messages end the loading state at once, so the chat can be read before there is a
    // connection.
    if (!cached.empty()) {
        _messages = std::move(cached);
        _loading = false;
        notify();
    }
    // Restored before the history is requested, so that the resolve calls in _load can match
    // waiting messages from disk with those the server already has.
    auto restoring = out().restoreFromDisk();
    co_await std::move(restoring);
    if (!self || _disposed)
        co_return;
    auto loadingTask = _load();
    co_await std::move(loadingTask);
}

void ChatController::startLoad()
{
    if (!_disposed)
        runLogged(_load(), QStringLiteral("chat: history"));
}

QCoro::Task<void> ChatController::_load(int attempt, std::uint64_t firstGeneration)
{
    QPointer<ChatController> self = this;
    ApiService* api = &session().api();
    // The first try waits for the connection; retries go ahead after their pause.
    if (attempt == 0) {
        auto connected = api->awaitConnected();
        co_await std::move(connected);
        if (!self || _disposed)
            co_return;
    }
    // Numbers are given out when a request leaves. If request 2 is answered before request 1,
    // _loadApplied is 2 and the late reply to 1 is not applied. A retry takes a new number, so the
    // chain's first one is carried along for the comparison further down.
    const std::uint64_t generation = ++_loadIssued;
    if (attempt == 0)
        firstGeneration = generation;
    // Taken right before sending: pushes counted after this mark may be missing from the reply.
    const std::uint64_t pushMark = _pageSent();
    // The failure is carried out of the handler because a coroutine may not wait inside a catch
    // block, and the retry below has to pause.
    std::exception_ptr failure;
    std::vector<ChatMessage> page;
    try {
        auto request = api::history(*api, _chat.id());
        page = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A closed chat ignores the reply but still has to balance its _pageSent.
    if (_disposed) {
        _pageDone();
        co_return;
    }
    if (!failure) {
        // A reply overtaken by a later request's reply carries older news.
        if (generation > _loadApplied) {
            _loadApplied = generation;
            _takeNewestPage(reversed(std::move(page)), pushMark);
            // The loop runs over a copy, so it stays valid if resolving a message leads to a
            // change of _messages.
            const auto settled = _messages;
            for (const auto& message : settled)
                out().resolve(message);
        }
        // Has to follow _takeNewestPage, because it may clear the push notes which that call uses.
        _pageDone();
        _loadFailed = false;
        _loading = false;
        notify();
        _cacheMessagesNow();
        // Chats with a parent are not marked read by loading; that waits until
        // setRoomBottomVisible reports the newest message in view.
        if (_chat.parent_id() == 0)
            _markReadToNewest();
        co_return;
    }
    _pageDone();
    // A load begun after this chain has already brought a fresh list: this
    // chain's failure is old news, like its success would be.
    if (_loadApplied > firstGeneration)
        co_return;
    QString reason;
    try {
        // Throwing it again is how the stored exception's type is found, to get a readable reason.
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        reason = e.message();
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("unknown error");
    }
    if (attempt >= kLoadRetries) {
        qDebug().noquote() << "chat: history gave up after 3 tries";
        // Only the last try sets the failed state. Until then the chat stays as it was, with
        // cached messages showing if there were some.
        _loadFailed = true;
        _loading = false;
        notify();
        co_return;
    }
    qDebug().noquote() << QStringLiteral("chat: history failed (") + reason + QStringLiteral(") — retrying (") +
                              QString::number(attempt + 1) + QStringLiteral(")");
    auto pause = sleepFor(kLoadRetryMs);
    co_await std::move(pause);
    if (!self || _disposed)
        co_return;
    // Passing firstGeneration on lets the next try see whether a load from outside this chain has
    // brought a list meanwhile.
    auto retry = _load(attempt + 1, firstGeneration);
    co_await std::move(retry);
}

std::uint64_t ChatController::_pageSent()
{
    // Each call needs exactly one _pageDone on every path, including failures. While the count is
    // above zero, pushes are noted down for the pages on their way.
    ++_pagesInFlight;
    return _pushCounter;
}

void ChatController::_patchPage(std::vector<ChatMessage>& page, std::uint64_t pushMark) const
{
    for (const auto& note : _pushNotes) {
        // With a mark of 7, a note stamped 6 is skipped, as it came before the request left and
        // the reply should contain it. A note stamped 8 is applied. Notes run in the order they
        // arrived, so the latest edit wins.
        if (note.at <= pushMark)
            continue;
        // A note without a change function stands for a deletion.
        if (!note.change) {
            std::erase_if(page, [&](const ChatMessage& m) { return m.id() == note.id; });
            continue;
        }
        for (auto& m : page) {
            if (m.id() != note.id)
                continue;
            ChatMessage copy = m;
            note.change(copy);
            m = std::move(copy);
        }
    }
}

void ChatController::_pageDone()
{
    // With two pages on their way, the first to finish leaves the notes in place because the
    // second may still need them. They are dropped with the last one, so they do not pile up.
    if (_pagesInFlight > 0 && --_pagesInFlight > 0)
        return;
    _pushedAt.clear();
    _pushNotes.clear();
}

void ChatController::_takeNewestPage(std::vector<ChatMessage> page, std::uint64_t pushMark)
{
    // Patched before merging, so that a message deleted or edited during the request does not come
    // back in its old form.
    _patchPage(page, pushMark);
    std::unordered_set<std::uint64_t> arrived;
    for (const auto& [id, at] : _pushedAt) {
        if (at > pushMark)
            arrived.insert(id);
    }
    auto merged = mergeNewestPage(_messages, page, arrived);
    // No merge was possible: the lists do not meet, or one is empty. The page then takes the place
    // of the held list, so an empty page clears cached messages of a chat that has none left.
    // Older history may now exist before the page's first message, hence the reset.
    if (!merged) {
        _reachedOldest = false;
        // Messages pushed while the page travelled stay even without overlap.
        if (!arrived.empty()) {
            std::unordered_set<std::uint64_t> inPage;
            for (const auto& message : page)
                inPage.insert(message.id());
            for (const auto& message : _messages) {
                if (arrived.count(message.id()) && !inPage.count(message.id())) {
                    const auto at =
                        std::upper_bound(page.begin(), page.end(), message.id(),
                                         [](std::uint64_t id, const ChatMessage& m) { return id < m.id(); });
                    page.insert(at, message);
                }
            }
        }
        _messages = std::move(page);
    } else {
        _messages = std::move(*merged);
    }
    // The live list has gone past the end of the open window, so the window can be extended
    // towards newer messages.
    if (_historyWindow && !_historyWindow->empty() && !_messages.empty() &&
        _messages.back().id() > _historyWindow->back().id())
        _windowHasNewer = true;
}

QCoro::Task<void> ChatController::loadOlder()
{
    // One request at a time. An empty list has no oldest message to ask before.
    if (_loadingOlder || _reachedOldest || _messages.empty())
        co_return;
    QPointer<ChatController> self = this;
    _loadingOlder = true;
    notify();
    // Kept to compare after the wait: if the front of the list is no longer this message, the
    // reply would not join on.
    const std::uint64_t beforeId = _messages.front().id();
    const std::uint64_t pushMark = _pageSent();
    try {
        auto request = api::history(session().api(), _chat.id(), beforeId);
        auto reply = co_await std::move(request);
        if (!self)
            co_return;
        _patchPage(reply, pushMark);
        // A reload that replaced the list meanwhile leaves this page with a gap.
        if (!_disposed && !_messages.empty() && _messages.front().id() == beforeId) {
            if (reply.empty()) {
                _reachedOldest = true;
            } else {
                if (reply.size() < std::size_t(kPageSize))
                    _reachedOldest = true;
                auto older = reversed(std::move(reply));
                // Joined into a list of just the size needed: a long chat paged
                // back holds thousands of messages, and growing by doubling
                // would leave room for thousands more.
                const std::size_t added = older.size();
                std::vector<ChatMessage> joined;
                joined.reserve(added + _messages.size());
                std::move(older.begin(), older.end(), std::back_inserter(joined));
                std::move(_messages.begin(), _messages.end(), std::back_inserter(joined));
                _messages = std::move(joined);
                // An older message may be the server's copy of one still waiting to be sent, so
                // the added ones are resolved too. They occupy the first `added` places.
                for (std::size_t i = 0; i < added; ++i)
                    out().resolve(_messages[i]);
                _cacheMessagesSoon();
            }
        }
    } catch (...) {
        // A failed page is not reported. The flag is released below, so a later call can ask
        // again.
        if (!self)
            co_return;
    }
    _pageDone();
    _loadingOlder = false;
    notify();
}

QCoro::Task<bool> ChatController::openHistoryWindow(std::uint64_t messageId)
{
    QPointer<ChatController> self = this;
    // Opening again or closing raises the token, which makes a reply still on its way out of date.
    const int token = ++_windowToken;
    const std::uint64_t pushMark = _pageSent();
    std::vector<ChatMessage> reply;
    try {
        auto request = api::historyAround(session().api(), _chat.id(), messageId);
        reply = co_await std::move(request);
    } catch (...) {
        // The count has to be released before the error goes on to the caller, or push notes would
        // be collected from then on without end.
        if (self)
            _pageDone();
        throw;
    }
    if (!self)
        co_return false;
    _patchPage(reply, pushMark);
    _pageDone();
    if (_disposed || token != _windowToken)
        co_return false;
    const auto it = std::find_if(reply.begin(), reply.end(), [&](const ChatMessage& m) { return m.id() == messageId; });
    // The asked message is not in the reply or was deleted during the request. A window that was
    // open before is left as it is.
    if (it == reply.end())
        co_return false;
    // The reply is newest first, so the position equals the number of newer messages: in 9, 8, 7,
    // 6 the message 7 sits at 2, with 9 and 8 being newer.
    const auto newer = std::size_t(it - reply.begin());
    _windowHasNewer = newer >= std::size_t(kWindowSide);
    _windowHasOlder = reply.size() - newer >= std::size_t(kWindowSide);
    _historyWindow = reversed(std::move(reply));
    _windowLoading = false;
    // The newest messages are no longer in view, so returning from being away must not mark them
    // read.
    _roomBottomVisible = false;
    notify();
    co_return true;
}

QCoro::Task<bool> ChatController::loadHistorySide(bool newer)
{
    if (!_historyWindow || _historyWindow->empty() || _windowLoading || !(newer ? _windowHasNewer : _windowHasOlder))
        co_return false;
    QPointer<ChatController> self = this;
    // Only read here, not raised: two pages of the same window belong together, while another open
    // or a close makes this one stale.
    const int token = _windowToken;
    _windowLoading = true;
    notify();
    const std::uint64_t edge = newer ? _historyWindow->back().id() : _historyWindow->front().id();
    const std::uint64_t pushMark = _pageSent();
    std::vector<ChatMessage> reply;
    try {
        // Both calls ask from the window's edge. The newer one leaves out the upper bound and
        // passes the edge as the lower one.
        auto request = newer ? api::history(session().api(), _chat.id(), std::nullopt, edge)
                             : api::history(session().api(), _chat.id(), edge);
        reply = co_await std::move(request);
    } catch (...) {
        if (self)
            _pageDone();
        // The flag is touched only if this window is still the current one; a window opened
        // meanwhile has its own loading state.
        if (self && !_disposed && token == _windowToken && _historyWindow) {
            _windowLoading = false;
            notify();
        }
        co_return false;
    }
    if (!self)
        co_return false;
    _patchPage(reply, pushMark);
    _pageDone();
    // A changed token means that another open or a close has begun, so the page no longer has a
    // place to go.
    if (_disposed || token != _windowToken || !_historyWindow)
        co_return false;
    const bool full = reply.size() == std::size_t(kPageSize);
    auto page = reversed(std::move(reply));
    if (newer) {
        _historyWindow->insert(_historyWindow->end(), page.begin(), page.end());
        // A push may have reached the live list while this page travelled, so there can be more to
        // fetch even after a page that was not full.
        _windowHasNewer =
            full || (!_messages.empty() && !_historyWindow->empty() && _messages.back().id() > _historyWindow->back().id());
    } else {
        _historyWindow->insert(_historyWindow->begin(), page.begin(), page.end());
        _windowHasOlder = full;
    }
    _windowLoading = false;
    notify();
    co_return !page.empty();
}

void ChatController::closeHistoryWindow()
{
    // Raised even when no window is open, so that one still being fetched does not appear after
    // the user has left.
    ++_windowToken;
    if (!_historyWindow)
        return;
    _historyWindow.reset();
    _windowHasNewer = false;
    _windowLoading = false;
    notify();
}

// --- pushes ---

void ChatController::_onIncoming(const ChatMessage& message)
{
    if (_disposed || message.chat_id() != _chat.id())
        return;
    // Comes before the duplicate test: a message already brought by a page can still have its
    // waiting copy here, which must be settled.
    out().resolve(message);
    const auto id = message.id();
    // Leaving here also keeps a repeated push from raising the reply count twice. Messages with id
    // 0 are not compared, as they would all look alike.
    if (id != 0 && std::any_of(_messages.begin(), _messages.end(), [id](const ChatMessage& m) { return m.id() == id; }))
        return;
    _messages.push_back(message);
    // The stamp tells _takeNewestPage that this message may be missing from a page requested
    // earlier and has to be kept.
    if (_pagesInFlight > 0)
        _pushedAt[id] = ++_pushCounter;
    if (_historyWindow)
        _windowHasNewer = true;
    if (message.reply_to() != 0) {
        for (auto& m : _messages) {
            if (m.id() == message.reply_to()) {
                ChatMessage copy = m;
                copy.set_reply_count(copy.reply_count() + 1);
                m = std::move(copy);
                break;
            }
        }
    }
    notify();
    _cacheMessagesSoon();
    if (_chat.parent_id() == 0)
        _markReadToNewest();
}

void ChatController::_onReadReceipt(const ReadReceipt& receipt)
{
    if (_disposed || receipt.chat_id() != _chat.id())
        return;
    // The mark only moves forward: with 40 reached, a late receipt for 35 changes nothing. This
    // user's own receipts say nothing about the others.
    if (receipt.reader_id() == myId() || std::int64_t(receipt.up_to_message_id()) <= _peerReadUpTo)
        return;
    _peerReadUpTo = std::int64_t(receipt.up_to_message_id());
    notify();
}

void ChatController::_onDeleted(const MessageDeleted& deleted)
{
    if (_disposed || deleted.chat_id() != _chat.id())
        return;
    const auto id = deleted.message_id();
    const auto gone = [id](const ChatMessage& m) { return m.id() == id; };
    // A reply that goes takes its count off the message it answered.
    std::uint64_t parent = 0;
    // The answered message's id has to be read before the reply is erased. Both lists are searched
    // because the reply may be in just one of them.
    for (const auto* list : {&_messages, _historyWindow ? &*_historyWindow : nullptr}) {
        if (!list || parent != 0)
            continue;
        if (const auto found = std::find_if(list->begin(), list->end(), gone); found != list->end())
            parent = found->reply_to();
    }
    bool recounted = false;
    if (parent != 0) {
        const auto uncount = [&](std::vector<ChatMessage>& list) {
            for (auto& m : list) {
                // A count already at 0 is left there instead of going below.
                if (m.id() != parent || m.reply_count() == 0)
                    continue;
                ChatMessage copy = m;
                copy.set_reply_count(copy.reply_count() - 1);
                m = std::move(copy);
                recounted = true;
            }
        };
        uncount(_messages);
        if (_historyWindow)
            uncount(*_historyWindow);
    }
    const auto before = _messages.size();
    std::erase_if(_messages, gone);
    _pushedAt.erase(id);
    // Noted even if the message was not found here, since a page on its way may still contain it.
    if (_pagesInFlight > 0)
        _pushNotes.push_back({++_pushCounter, id, nullptr});
    bool changedWindow = false;
    if (_historyWindow) {
        const auto windowBefore = _historyWindow->size();
        std::erase_if(*_historyWindow, gone);
        changedWindow = _historyWindow->size() != windowBefore;
    }
    const bool shrank = _messages.size() != before;
    // Written at once, not after the usual delay, so that a deleted message does not stay on disk
    // if the program ends before the timer fires.
    if (shrank || recounted)
        chatCache().saveMessages(_chat.id(), _messages);
    if (shrank || changedWindow || recounted)
        notify();
}

void ChatController::_updateMessage(std::uint64_t id, std::function<void(ChatMessage&)> change)
{
    bool found = false;
    bool inLive = false;
    // The same message can be in the live list and in the history window, so the change is applied
    // to both. Only the live list is cached.
    const auto apply = [&](std::vector<ChatMessage>& list) {
        bool hit = false;
        for (auto& m : list) {
            if (m.id() != id)
                continue;
            ChatMessage copy = m;
            change(copy);
            m = std::move(copy);
            hit = true;
        }
        return hit;
    };
    inLive = apply(_messages);
    found = inLive;
    if (_historyWindow)
        found = apply(*_historyWindow) || found;
    if (inLive)
        _cacheMessagesSoon();
    if (found)
        notify();
    // Last, because the function is moved away here. The note is kept even when nothing matched:
    // the page now travelling may bring the message in its old state.
    if (_pagesInFlight > 0)
        _pushNotes.push_back({++_pushCounter, id, std::move(change)});
}

void ChatController::_onEdited(const MessageEdited& edited)
{
    if (_disposed || edited.chat_id() != _chat.id())
        return;
    // The new values are captured by copy, because the function may be kept in _pushNotes and run
    // after this push object is gone. The handlers below do the same.
    _updateMessage(edited.message_id(), [edited](ChatMessage& m) {
        m.set_text(edited.text());
        m.set_edited_at(edited.edited_at());
    });
}

void ChatController::_onReactions(const ReactionsUpdate& update)
{
    if (_disposed || update.chat_id() != _chat.id())
        return;
    _updateMessage(update.message_id(),
                   [reactions = update.reactions()](ChatMessage& m) { *m.mutable_reactions() = reactions; });
}

void ChatController::_onPoll(const PollUpdate& update)
{
    if (_disposed || update.chat_id() != _chat.id())
        return;
    _updateMessage(update.message_id(), [poll = update.poll()](ChatMessage& m) { *m.mutable_poll() = poll; });
}

void ChatController::_onLinkPreview(const LinkPreviewReady& ready)
{
    if (_disposed || ready.chat_id() != _chat.id())
        return;
    _updateMessage(ready.message_id(),
                   [preview = ready.preview()](ChatMessage& m) { *m.mutable_link_preview() = preview; });
}

void ChatController::_onSavedItems(const SavedItemsResponse& response)
{
    // An id of 0 means that the update does not report a finished reminder.
    if (_disposed || response.chat_id() != _chat.id() || response.finished_reminder_message_id() == 0)
        return;
    _updateMessage(response.finished_reminder_message_id(),
                   [](ChatMessage& m) { m.set_reminder_status(REMINDER_DONE); });
    _cacheMessagesSoon();
}

void ChatController::_onConnectionChange(SocketState state)
{
    // Pushes sent during a break in the connection were missed, so the newest page is fetched
    // again.
    if (state == SocketState::connected)
        startLoad();
}

void ChatController::_onAwayChanged()
{
    if (_disposed || userAway().value())
        return;
    // Someone has come back, so marks held back while away can go out. For a chat with a parent
    // the call repeats its own tests with the stored visibility.
    if (_chat.parent_id() == 0)
        _markReadToNewest();
    else if (_roomBottomVisible)
        setRoomBottomVisible(true);
}

void ChatController::_onLifecycle(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        startLoad();
}

// --- read marks ---

void ChatController::_markReadToNewest()
{
    // With a history window open, the newest message is not what the user is looking at.
    if (_disposed || _historyWindow || _messages.empty())
        return;
    if (_chat.kind() == "channel" && !_channelMessagesVisible)
        return;
    auto& api = session().api();
    // Nothing is queued when the app is in the background or offline. Later loads, pushes or a
    // return from being away call this again.
    if (!api.foreground() || !api.hasSocket())
        return;
    try {
        api::markRead(api, _chat.id(), _messages.back().id());
    } catch (const std::exception&) {
        // A lost socket: the next load marks again.
    }
}

void ChatController::setRoomBottomVisible(bool visible)
{
    if (_chat.parent_id() == 0)
        return;
    // Stored before the tests below, so that a view at the bottom while the user is away is
    // remembered and handled by _onAwayChanged.
    _roomBottomVisible = visible;
    auto& api = session().api();
    if (!visible || _messages.empty() || _loading || !api.foreground() || !api.hasSocket() || userAway().value())
        return;
    const auto newest = _messages.back().id();
    // Scrolling may report the same bottom many times; a newest message that was already handled
    // sends nothing more.
    if (newest <= _lastRoomRead)
        return;
    _lastRoomRead = newest;
    _markReadToNewest();
}

void ChatController::setChannelMessagesVisible(bool visible)
{
    if (visible == _channelMessagesVisible)
        return;
    _channelMessagesVisible = visible;
    // During loading no mark is needed here, as _load makes one itself when it ends for a chat
    // without a parent.
    if (visible && !_loading)
        _markReadToNewest();
}

// --- role colours ---

QCoro::Task<void> ChatController::_loadRoleColors()
{
    QPointer<ChatController> self = this;
    try {
        auto request = api::roles(session().api(), _chat.parent_id());
        const auto roles = co_await std::move(request);
        // A failed request leaves the colours as they are. They are decoration, so no error is
        // shown.
        if (self)
            _applyRoles(roles);
    } catch (...) {
    }
}

void ChatController::_applyRoles(const RolesResponse& response)
{
    if (_disposed)
        return;
    // Roles without a colour are dropped before ranking, so a plain role at the front does not
    // hide a coloured one behind it. The pointers lead into `response` and are not kept after this
    // call.
    std::vector<const Role*> kept;
    for (const auto& role : response.roles()) {
        if (role.color() != 0)
            kept.push_back(&role);
    }
    // A lower position goes first, and equal positions are settled by the lower id, so the result
    // does not depend on the order in the reply.
    std::sort(kept.begin(), kept.end(), [](const Role* a, const Role* b) {
        return a->position() != b->position() ? a->position() < b->position() : a->id() < b->id();
    });
    std::unordered_map<std::uint64_t, std::size_t> rank;
    for (std::size_t i = 0; i < kept.size(); ++i)
        rank.emplace(kept[i]->id(), i);
    std::unordered_map<std::uint64_t, std::size_t> best;
    // Each user keeps the smallest rank among their grants: someone with roles at positions 3 and
    // 1 gets the colour of the one at position 1. Grants of roles that were dropped above are
    // skipped.
    for (const auto& grant : response.grants()) {
        const auto it = rank.find(grant.role_id());
        if (it == rank.end())
            continue;
        const auto have = best.find(grant.user_id());
        if (have == best.end() || it->second < have->second)
            best[grant.user_id()] = it->second;
    }
    // Rebuilt from nothing, so a user whose role was taken away loses its colour.
    _roleColors.clear();
    for (const auto& [user, index] : best)
        _roleColors[user] = kept[index]->color();
    notify();
}

// --- message cache ---

void ChatController::_cacheMessagesSoon()
{
    // Each change starts the delay over, so a burst of pushes ends in one write. A write still
    // waiting when the chat closes is made by dispose.
    _cacheTimer.stop();
    _cacheTimer.start(kCacheDelayMs, [this] { _cacheMessagesNow(); });
}

void ChatController::_cacheMessagesNow()
{
    // This write covers whatever the timer was waiting to save.
    _cacheTimer.stop();
    chatCache().saveMessages(_chat.id(), _messages);
}

// --- voice queue ---

std::optional<PlayingItem> ChatController::nextRecordedAfter(const PlayingItem& item) const
{
    if (!appSettings().value().voiceQueue)
        return std::nullopt;
    const std::uint64_t me = myId();
    bool found = false;
    // Walks towards newer messages, first to the one playing and then to the next voice message
    // from someone else. After A, with an own recording and a photo in between, it returns B. None
    // if the playing item is not in the live list or is not a voice message.
    for (const auto& message : _messages) {
        if (!message.has_attachment())
            continue;
        const auto& attachment = message.attachment();
        if (!found) {
            if (attachment.id() != item.id)
                continue;
            if (!isVoiceAttachment(attachment))
                return std::nullopt;
            found = true;
            continue;
        }
        if (message.sender_id() == me || !isVoiceAttachment(attachment))
            continue;
        return playingItemOf(attachment);
    }
    return std::nullopt;
}

// --- disposal ---

void ChatController::dispose()
{
    if (_disposed)
        return;
    // Set first, so that whatever the steps below set off finds the chat closed and notify stays
    // silent.
    _disposed = true;
    // A recording running now is not sent; its take is deleted with the
    // recorder.
    _holding = false;
    _voiceClock.stop();
    _recordLimit.stop();
    if (_recorder) {
        // Ownership moves to a shared pointer that the coroutine can hold, as closing the recorder
        // may outlast this object.
        std::shared_ptr<VoiceRecorder> recorder(std::move(_recorder));
        runLogged(chatVoiceDisposeRecorder(recorder), QStringLiteral("chat: voice dispose"));
    }
    // A running timer means that changes have not been saved yet.
    if (_cacheTimer.isActive())
        _cacheMessagesNow();
    _cacheTimer.stop();
    nowPlaying().clearNextItemHook(this);
    _subscriptions.clear();
    for (const auto& connection : _connections)
        QObject::disconnect(connection);
    _connections.clear();
    const QString wire = _input.toWire();
    // Trimming is just for the test; the draft itself keeps its spaces. Blank text removes an
    // earlier draft, so sent or deleted text does not return.
    if (!wire.trimmed().isEmpty())
        drafts()[_chat.id()] = wire;
    else
        drafts().erase(_chat.id());
}

std::optional<QString> ChatController::draftFor(std::uint64_t chatId)
{
    const auto it = drafts().find(chatId);
    if (it == drafts().end())
        return std::nullopt;
    return it->second;
}

void ChatController::clearDraft(std::uint64_t chatId) { drafts().erase(chatId); }

void ChatController::clearDrafts() { drafts().clear(); }

// Leaves _input alone, so dispose stores a draft again if text is still in the composer.
void ChatController::removeDraft() { drafts().erase(_chat.id()); }

}  // namespace kestu
