/*
 * Holds which screen each pane of the shell shows and moves between them. Taps, requests and
 * server events end in methods that change the mode, the mode to return to, the page stacks or the
 * chat in front, and then call rebuild, which emits changed for the widgets. Roads that need the
 * server are coroutines: they fetch, check that the shell still lives, and hand a newly opened
 * chat to openChat. The home pager reports its position back, and that sets the current home page.
 * setUp has to run once before requests and server events reach the shell.
 */
#include "app/screens/shell_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include "app/apps/app_host.h"
#include "app/apps/installed_apps.h"
#include "app/chat/friendly_error.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/core/presence.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_spaces.h"
#include "app/net/push.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/user.h"
#include "app/screens/space_layer.h"
#include "app/widgets/toast.h"
#include "kestu.pb.h"

namespace kestu {

namespace {

// A static inside a function is made on first use, so the factory can be set before any shell
// exists. All shells share it, as they do the lookup and the presenter below.
ChatScreenFactory& chatScreenFactory()
{
    static ChatScreenFactory factory;
    return factory;
}

std::function<bool(std::int64_t)>& orderChatLookup()
{
    static std::function<bool(std::int64_t)> lookup;
    return lookup;
}

std::function<void()>& onboardingPresenter()
{
    static std::function<void()> present;
    return present;
}

// A factory may decline by returning null, and then a plain OpenChat is made. The opening is
// passed to the factory without a move because this fallback still needs it.
std::unique_ptr<OpenChat> makeOpenChat(ChatOpening opening)
{
    if (chatScreenFactory()) {
        if (auto made = chatScreenFactory()(opening))
            return made;
    }
    return std::make_unique<OpenChat>(std::move(opening));
}

// If a user is listed twice, the later role replaces the earlier one.
QHash<std::int64_t, QString> rolesOf(const ChatSummary& row)
{
    QHash<std::int64_t, QString> roles;
    for (const ChatMemberSpec& spec : row.member_roles())
        roles.insert(static_cast<std::int64_t>(spec.user_id()), QString::fromStdString(spec.role()));
    return roles;
}

template <class T>
std::vector<T> listOf(const google::protobuf::RepeatedPtrField<T>& field)
{
    return std::vector<T>(field.begin(), field.end());
}

// The result points into the caller's vector, so that vector has to outlive every use of the row.
// Null means the chat is not in the list.
const ChatSummary* rowWithId(const std::vector<ChatSummary>& rows, std::uint64_t id)
{
    for (const ChatSummary& row : rows) {
        if (row.chat().id() == id)
            return &row;
    }
    return nullptr;
}

}  // namespace

QString shellModeName(ShellMode mode)
{
    // Indexed by the enum's number: the names must stand in the order ShellMode declares its
    // values, and a new mode needs a name here, or the read goes past the end of the array.
    static const char* const names[] = {"login", "home", "chat",  "search", "page",
                                        "style", "app",  "inner", "empty",  "chats"};
    return QStringLiteral("_Mode.") + QLatin1String(names[static_cast<int>(mode)]);
}

// These modes take the left pane of a split window, so a chat can stay open on the right while one
// of them is the current mode. openChat and backToHome rely on this to leave the mode alone.
bool isLeftThing(ShellMode mode)
{
    return mode == ShellMode::search || mode == ShellMode::page || mode == ShellMode::style ||
           mode == ShellMode::inner || mode == ShellMode::app;
}

void setChatScreenFactory(ChatScreenFactory factory) { chatScreenFactory() = std::move(factory); }

// --- OpenChat ---

OpenChat::OpenChat(ChatOpening opening, QObject* parent)
    : QObject(parent)
    , _opening(std::move(opening))
{
}

OpenChat::~OpenChat() = default;

void OpenChat::replaceChat(const Chat& chat)
{
    _opening.chat = chat;
    Q_EMIT changed();
}

bool OpenChat::takeMemberDress(const User& person)
{
    bool changedAny = false;
    // The call stands before the old result on purpose: with the two swapped, || would skip
    // takeDress for everyone after the first member that changed.
    for (User& member : _opening.members)
        changedAny = takeDress(member, person) || changedAny;
    if (changedAny)
        Q_EMIT changed();
    return changedAny;
}

// An empty role in the change means the member is out, any other value is the new role. The result
// is true, and changed is emitted, only if something held here became different. Nobody is added:
// a user without an entry in the role table gives false, and ShellState fetches the list for such
// newcomers.
bool OpenChat::takeMemberChange(const MemberChanged& change)
{
    if (change.chat_id() != _opening.chat.id())
        return false;
    const auto id = static_cast<std::int64_t>(change.user_id());
    if (!change.role().empty()) {
        const QString now = QString::fromStdString(change.role());
        // One's own new role: the bars made for the old one are made again.
        const User* me = session().user();
        const bool mine = me && me->id() == change.user_id() && _opening.myRole != now;
        if (mine)
            _opening.myRole = now;
        auto role = _opening.memberRoles.find(id);
        // For another user, a missing entry or an equal role means there is nothing to do. One's
        // own change goes on to the signal even then, because myRole has already been set above.
        if (role == _opening.memberRoles.end() || *role == now) {
            if (!mine)
                return false;
        } else {
            *role = now;
        }
    } else {
        const auto before = _opening.members.size();
        std::erase_if(_opening.members, [&](const User& member) { return member.id() == change.user_id(); });
        std::erase_if(_opening.reads, [&](const MemberRead& read) { return read.user_id() == change.user_id(); });
        // remove stands first so that it runs in any case. The change counts as news if either the
        // role entry or the member was there; a removed read mark alone does not count.
        if (!_opening.memberRoles.remove(id) && before == _opening.members.size())
            return false;
    }
    Q_EMIT changed();
    return true;
}

bool OpenChat::hasMember(std::uint64_t userId) const
{
    return std::any_of(_opening.members.begin(), _opening.members.end(),
                       [&](const User& member) { return member.id() == userId; });
}

int OpenChat::memberCount() const
{
    // A real member list wins over the count taken from the chat's page. With an empty list and a
    // page count of 40 the answer is 40; without a page count it is 0.
    if (!_opening.members.empty() || !_pageCount)
        return static_cast<int>(_opening.members.size());
    return *_pageCount;
}

void OpenChat::takeMemberCount(int count)
{
    if (_pageCount == count)
        return;
    _pageCount = count;
    Q_EMIT changed();
}

void OpenChat::takeMembers(const ChatSummary& row)
{
    // The row brings the list itself, so the count from the page is dropped; otherwise an empty
    // list would still show the old number. One's own role is not taken from the row here.
    _pageCount.reset();
    _opening.members = listOf(row.members());
    _opening.reads = listOf(row.reads());
    _opening.memberRoles = rolesOf(row);
    Q_EMIT changed();
}

// An empty role is that of someone who has not joined, as when openPublicChat opens a chat to look
// at, and it may not post.
bool OpenChat::canPost() const { return !_opening.myRole.isEmpty() && _opening.myRole != QLatin1String("reader"); }

bool OpenChat::canModerate() const { return mayModerate(chatRoleOf(_opening.myRole.toStdString())); }

void OpenChat::setChannelMessagesVisible(bool visible)
{
    if (_opening.channelMessagesVisible == visible)
        return;
    _opening.channelMessagesVisible = visible;
    Q_EMIT changed();
}

void OpenChat::focusComposer() { ++_focusRequests; }

// --- PagerPosition ---

PagerPosition::PagerPosition(int page, QObject* parent)
    : QObject(parent)
    , position(page)
    , settled(page)
{
}

void PagerPosition::jumpTo(int page) { animateTo(page, 0); }

void PagerPosition::animateTo(int page, int ms)
{
    // With a view attached, this only asks it to move, and position follows through report. Code
    // that reads position right after the call may still get the old page. Without a view the new
    // page is set at once.
    if (_attached) {
        Q_EMIT moveRequested(page, ms);
        return;
    }
    report(page, false);
}

void PagerPosition::attach(bool attached)
{
    _attached = attached;
    // A view that goes away in the middle of a scroll can't report its end, and settled would stay
    // empty for good.
    if (!attached)
        _scrolling = false;
    updateSettled();
}

void PagerPosition::report(double value, bool scrolling)
{
    _scrolling = scrolling;
    position.setValue(value);
    updateSettled();
}

void PagerPosition::updateSettled()
{
    // Empty while the pager moves, otherwise the nearest page: 1.4 settles as 1 and 1.5 as 2.
    if (_scrolling)
        settled.setValue(std::nullopt);
    else
        settled.setValue(static_cast<int>(std::lround(position.value())));
}

// --- ShellState ---

ShellState::ShellState(bool signedIn, QObject* parent)
    : QObject(parent)
    , _mode(signedIn ? ShellMode::home : ShellMode::login)
    , _lastOrder(homeOrder())
{
    // indexOf gives -1 if the order has no chats page; the shell then starts on page 0.
    _page = std::max<int>(0, static_cast<int>(_lastOrder.indexOf(HomeScreen::chats)));
    _pager = std::make_unique<PagerPosition>(_page);
    // The current page changes as soon as the position reaches the halfway mark, not when the
    // scroll ends: from page 0, a position of 0.5 already makes it page 1. Smaller moves are
    // ignored.
    connect(&_pager->position, &ChangeNotifier::changed, this, [this] {
        const int nearest = static_cast<int>(std::lround(_pager->position.value()));
        if (nearest != _page)
            onPageChanged(nearest);
    });
}

ShellState::~ShellState()
{
    // The handlers capture this, so they are let go while the members they use still exist.
    _subscriptions.clear();
    _warmTimer.stop();
}

void ShellState::setUp()
{
    // A second run would subscribe every handler twice, and each request would then be carried out
    // twice.
    if (_setUp)
        return;
    _setUp = true;
    // The installed set starts from the defaults with every shell, and the
    // signed-in user's own set follows.
    InstalledApps::reset();
    if (_mode != ShellMode::login)
        runLogged(InstalledApps::load(), QStringLiteral("shell: loading the installed apps"));
    connect(&onboardingDue(), &ChangeNotifier::changed, this, &ShellState::maybeOnboard);
    // Covers a guide that was due before the connection above was made, once control is back in
    // the event loop.
    QTimer::singleShot(0, this, &ShellState::maybeOnboard);
    // The sign-in screen covers the home pages: they are made once signed in.
    if (_mode != ShellMode::login)
        warmHomeLater();

    // The push road passes true, which makes openChatById show a channel's messages right away.
    _subscriptions.push_back(pushOpenChatRequests().listen([this](const std::int64_t& id) { openChatById(id, true); }));
    _subscriptions.push_back(openChatByIdRequests().listen([this](const std::int64_t& id) { openChatById(id); }));
    _subscriptions.push_back(openPresentationRequests().listen(
        [this](const PresentationRequest& request) { openPresentation(request.chatId, request.docId); }));
    _subscriptions.push_back(
        openDirectRequests().listen([this](const QString& username) { openDirectWithUsername(username); }));
    _subscriptions.push_back(openEntityRequests().listen([this](const EntityRequest& request) {
        runLogged(openTapped({request.kind, request.id}), QStringLiteral("shell: opening a page"));
    }));
    _subscriptions.push_back(exitAppRequests().listen([this](const Event&) {
        if (_mode == ShellMode::app)
            exitApp();
    }));

    ApiService& api = session().api();
    _subscriptions.push_back(api.chatDeleted.listen([this](const ChatDeleted& deleted) {
        if (_mode == ShellMode::chat && _chat && _chat->chat().id() == deleted.chat_id())
            runLogged(backToHome(), QStringLiteral("shell: closing a deleted chat"));
    }));
    // Removed, banned or gone on another device: the screen follows at once.
    _subscriptions.push_back(api.memberChanges.listen([this](const MemberChanged& changed) {
        const User* me = session().user();
        if (changed.role().empty() && me && changed.user_id() == me->id()) {
            runLogged(leftChat(changed.chat_id()), QStringLiteral("shell: closing a chat one is out of"));
            return;
        }
        // The counts of the chat in front (and of the space behind a room) follow.
        bool moved = _chat && _chat->takeMemberChange(changed);
        // The call again stands before ||, so the space behind gets the change even if the chat in
        // front already took it.
        moved = (_spaceChat && _spaceChat->takeMemberChange(changed)) || moved;
        if (moved)
            rebuild();
        // Someone with a role in an open chat whose member list lacks them. takeMemberChange can't
        // add a person, so the chat list is fetched again for them.
        const auto newcomer = [&](const OpenChat* open) {
            return open && open->chat().id() == changed.chat_id() && !changed.role().empty() &&
                   !open->hasMember(changed.user_id());
        };
        if (newcomer(_chat.get()) || newcomer(_spaceChat.get()))
            runLogged(refreshMembers(changed.chat_id()), QStringLiteral("shell: taking a chat's newcomers"));
    }));
    _subscriptions.push_back(api.chatUpdated.listen([this](const Chat& updated) {
        if (_chat && _chat->chat().id() == updated.id()) {
            _chat->replaceChat(updated);
            rebuild();
        }
    }));
    // The open chat's title row wears the peer's new dress.
    _subscriptions.push_back(api.userUpdates.listen([this](const User& person) {
        if (_chat && _chat->takeMemberDress(person))
            rebuild();
    }));
    _subscriptions.push_back(noticeRequests().listen([this](const QString& text) { noticeArrived(text); }));
    connect(&appSettings(), &SettingsController::changed, this, &ShellState::onSettingsChanged);
}

void ShellState::rebuild()
{
    ++_rebuilds;
    Q_EMIT changed();
}

// --- derived values ---

QList<HomeScreen> ShellState::homeOrder() const { return appSettings().value().homeOrder; }

bool ShellState::onChats() const
{
    const auto order = homeOrder();
    // The order is read live from the settings and may be shorter than the one _page was set for
    // until onSettingsChanged has run, hence the range check.
    return _page >= 0 && _page < order.size() && order[_page] == HomeScreen::chats;
}

bool ShellState::onFeed() const
{
    const auto order = homeOrder();
    return _page >= 0 && _page < order.size() && order[_page] == HomeScreen::feed;
}

ValueNotifier<bool>& ShellState::homeMidScroll(HomeScreen screen)
{
    auto& entry = _homeMidScroll[screen];
    // Made on the first request and held by pointer, so the returned reference stays good when the
    // map takes in more screens.
    if (!entry)
        entry = std::make_unique<ValueNotifier<bool>>(false);
    return *entry;
}

std::optional<std::int64_t> ShellState::selectedChatListId() const
{
    if (!_chat)
        return std::nullopt;
    const Chat& chat = _chat->chat();
    // A room has no entry of its own to mark, so its space is selected: a room 12 with parent 5
    // gives 5.
    return static_cast<std::int64_t>(chat.parent_id() != 0 ? chat.parent_id() : chat.id());
}

bool ShellState::showChannelMessages() const
{
    return _chat && _chat->chat().kind() == "channel" &&
           _channelMessagesShown.count(static_cast<std::int64_t>(_chat->chat().id()));
}

// What the left pane shows while the right one holds the current mode. A search or an inner stack
// that the page was opened from stays visible there; an inner stack that sits on the right itself
// does not count, and everything else gives home.
ShellMode ShellState::leftUnderRight() const
{
    if (_returnMode == ShellMode::search)
        return ShellMode::search;
    if (_returnMode == ShellMode::inner && !_innerOnRight && !_innerStack.empty())
        return ShellMode::inner;
    return ShellMode::home;
}

ShellMode ShellState::modeFor(ShellPane pane) const
{
    switch (pane) {
    case ShellPane::solo:
        return _mode;
    case ShellPane::right:
        // The first match wins: an inner page, then an entity page, then the chat. With none of
        // them the pane is empty while home is on its chats page, and gets the chats mode while
        // home shows another page.
        if (innerIsRight())
            return ShellMode::inner;
        if (pageIsRight())
            return ShellMode::page;
        if (_chat)
            return ShellMode::chat;
        return onChats() ? ShellMode::empty : ShellMode::chats;
    case ShellPane::left:
        if (rightHoldsMode())
            return leftUnderRight();
        return isLeftThing(_mode) ? _mode : ShellMode::home;
    }
    return _mode;
}

ShellMode ShellState::returnBack() const
{
    // The place to return to may have closed in the meantime, and its mode would then show a chat
    // or a stack that no longer exists. Callers that leave a page, search or style first check
    // that the return mode isn't the very mode they are leaving.
    const bool gone = (_returnMode == ShellMode::chat && !_chat) ||
                      (_returnMode == ShellMode::page && _entityStack.empty()) ||
                      (_returnMode == ShellMode::inner && _innerStack.empty());
    if (!gone)
        return _returnMode;
    dlog(QStringLiteral("shell: back to ") + shellModeName(_returnMode) +
         QStringLiteral(", which is gone — home instead"));
    return ShellMode::home;
}

void ShellState::setWindowWidth(int width) { _windowWidth = width; }

// The same test as shellIsWide in the layout code. The two have to change together, or the
// geometry and the modes would disagree about having two panes.
bool ShellState::isSplit() const { return appSettings().value().splitWide && _windowWidth >= 900; }

std::optional<User> ShellState::me() const
{
    if (const User* user = session().user())
        return *user;
    return std::nullopt;
}

void ShellState::setOnboardingPresenter(std::function<void()> present) { onboardingPresenter() = std::move(present); }

void ShellState::maybeOnboard()
{
    // Without a guide to show, or a user, the flag waits for a later call.
    if (!onboardingDue().value() || !session().user() || !onboardingPresenter())
        return;
    // Cleared before the guide shows. The change signal leads back into this method, which then
    // stops at the flag instead of showing a second guide.
    onboardingDue().setValue(false);
    onboardingPresenter()();
}

void ShellState::setOrderChatLookup(std::function<bool(std::int64_t)> lookup) { orderChatLookup() = std::move(lookup); }

// --- lifecycle ---

void ShellState::onSettingsChanged()
{
    const QList<HomeScreen> order = homeOrder();
    if (order == _lastOrder)
        return;
    // The screen in view is followed by what it is, not by its index: if feed, chats becomes
    // chats, feed while page 1 is shown, the page moves to 0. A screen that left the order gives
    // way to chats, and without chats to page 0.
    const HomeScreen inView = _page >= 0 && _page < _lastOrder.size() ? _lastOrder[_page] : HomeScreen::chats;
    int index = static_cast<int>(order.indexOf(inView));
    if (index < 0)
        index = static_cast<int>(order.indexOf(HomeScreen::chats));
    if (index < 0)
        index = 0;
    _lastOrder = order;
    resetPages(index);
    rebuild();
}

void ShellState::resetPages(int index)
{
    // _page is set before the pager moves, so the position listener finds nothing new and neither
    // rebuilds nor announces the page. The report after the jump sets the position at once,
    // without waiting for an attached view to answer.
    _page = index;
    _pager->jumpTo(index);
    _pager->report(index, false);
}

void ShellState::onAuthed()
{
    _mode = ShellMode::home;
    rebuild();
    // The pager makes the page in view now, the others one by one after it.
    _warmTick.setValue(_warmTick.value() + 1);
    warmHomeLater();
    runLogged(InstalledApps::load(), QStringLiteral("shell: loading the installed apps"));
}

void ShellState::onLoggedOut()
{
    // Everything tied to the account goes, including the places to return to, so that the next
    // sign-in can't step back into a chat or page of the last one. One rebuild at the end shows
    // the result.
    disposeChat();
    _spaceChat.reset();
    _innerStack.clear();
    _innerOnRight = false;
    _entityStack.clear();
    _entityOnRight = false;
    _roomSpace.reset();
    _returnMode = ShellMode::home;
    _returnPage.reset();
    resetPages(std::max<int>(0, static_cast<int>(homeOrder().indexOf(HomeScreen::chats))));
    _mode = ShellMode::login;
    _warmTimer.stop();
    InstalledApps::reset();
    rebuild();
}

void ShellState::exitApp()
{
    // The mini-app has the first say: a handler that returns true has used the back step itself,
    // and the app stays open.
    if (const auto& handler = appBackHandler().value(); handler && handler())
        return;
    _mode = _returnMode == ShellMode::app ? ShellMode::home : returnBack();
    _app.reset();  // leaving ends the mini-app; a relaunch starts it afresh
    _appArg = QVariant();
    // The handler belongs to the app that has just ended and must not be asked on behalf of the
    // next one.
    appBackHandler().setValue(nullptr);
    rebuild();
    // launchApp remembered the page only if the app was started from home; without one this does
    // nothing.
    if (_mode == ShellMode::home)
        settleHomePage();
}

void ShellState::noticeArrived(const QString& text)
{
    // The signal below goes out with or without a host to show the bar.
    if (ToastHost* host = appMessenger()) {
        host->hideCurrentSnackBar();
        host->showSnackBar(noticeSnackBar(text, std::chrono::seconds(5)));
    }
    Q_EMIT toastRequested(text);
}

void ShellState::toast(const QString& text)
{
    if (ToastHost* host = appMessenger())
        host->showSnackBar(noticeSnackBar(text));
    Q_EMIT toastRequested(text);
}

// --- putting a chat in front ---

OpenChat* ShellState::spaceOfRoom() const
{
    // Answers only while a room is in front, its space waits behind it and _roomSpace is set,
    // which openRoom does once the room has opened. The pointer belongs to _spaceChat and ends
    // with it.
    if (!_spaceChat || !_chat || !_roomSpace)
        return nullptr;
    const std::string& kind = _spaceChat->chat().kind();
    if (kind != "community" && kind != "work")
        return nullptr;
    return _chat->chat().parent_id() == _spaceChat->chat().id() ? _spaceChat.get() : nullptr;
}

void ShellState::disposeChat()
{
    communityRailOpen().setValue(false);
    // Showing a channel's messages lasts as long as the channel is in front. openChat, which calls
    // this, saves the mark beforehand when it opens the same channel again.
    if (_chat && _chat->chat().kind() == "channel")
        _channelMessagesShown.erase(static_cast<std::int64_t>(_chat->chat().id()));
    _chat.reset();
}

void ShellState::openChatFromSummary(const ChatSummary& row)
{
    openChat(row.chat(), listOf(row.members()), listOf(row.reads()), QString::fromStdString(row.my_role()),
             rolesOf(row), row.muted());
}

void ShellState::openChat(const Chat& chat, std::vector<User> members, std::vector<MemberRead> reads, QString myRole,
                          QHash<std::int64_t, QString> memberRoles, bool muted)
{
    const auto id = static_cast<std::int64_t>(chat.id());
    // Taken out before the old chat is disposed of and put back afterwards. If channel 7 is in
    // front and a push opens 7 again, disposeChat would otherwise erase the mark that openChatById
    // has just set.
    const bool messagesShown = _channelMessagesShown.erase(id) > 0;
    // openRoom sets both the chat to keep and the id of the awaited room. Both have to match, so
    // another chat opened while the room is being fetched closes the chat in front as usual.
    if (_keepAsSpace && _chat.get() == _keepAsSpace && _pendingRoomId == id) {
        // The room road: the chat in front waits behind the room.
        _spaceChat = std::move(_chat);
    } else {
        disposeChat();
    }
    // The mark is good for one opening; left set, it would point to a chat that may be gone by the
    // next.
    _keepAsSpace = nullptr;
    if (messagesShown)
        _channelMessagesShown.insert(id);

    _roomSpace.reset();
    // The space stays behind only for its own rooms. A chat with another parent, or with none,
    // lets it go.
    if (_spaceChat && chat.parent_id() != _spaceChat->chat().id())
        _spaceChat.reset();
    // A page in the right pane lies over the place where the chat appears, so its stack is closed
    // and the mode falls back to the one below. The same goes for an entity page.
    if (innerIsRight()) {
        _innerStack.clear();
        _innerOnRight = false;
        _mode = _returnMode == ShellMode::inner ? ShellMode::home : returnBack();
    }
    if (pageIsRight()) {
        _entityStack.clear();
        _entityOnRight = false;
        _mode = _returnMode == ShellMode::page ? ShellMode::home : returnBack();
    }

    // In a split window a search, page or style on the left keeps the mode, and the chat simply
    // fills the right pane. In all other cases the chat becomes the mode and the way back is
    // recorded.
    if (isSplit() && isLeftThing(_mode)) {
        _returnPage.reset();
    } else {
        // From a search, through a page found there, into a chat: closing the chat leads back to
        // the search, not to home.
        const bool fromSearch =
            _mode == ShellMode::search || (_mode == ShellMode::page && _returnMode == ShellMode::search);
        _returnMode = fromSearch ? ShellMode::search : ShellMode::home;
        // A page that is already set stays, because openChatById names the chats page before it
        // comes here.
        if (!_returnPage && !fromSearch)
            _returnPage = _page;
        _mode = ShellMode::chat;
    }

    ChatOpening opening;
    opening.chat = chat;
    opening.members = std::move(members);
    opening.reads = std::move(reads);
    opening.myRole = std::move(myRole);
    opening.memberRoles = std::move(memberRoles);
    opening.muted = muted;
    opening.channelMessagesVisible = messagesShown;
    opening.composeChannelPosts = _messageModeChannels.count(id) > 0;
    _chat = makeOpenChat(std::move(opening));
    _chatSearchOpen = false;
    rebuild();

    focusComposerLater();
    refreshPeerPresence();
}

void ShellState::focusComposerLater()
{
    // The shell may open another chat before the event loop gets to this. The guarded pointer
    // covers a deleted chat, and the comparison covers one that lives on behind a room.
    QPointer<OpenChat> target(_chat.get());
    QTimer::singleShot(0, this, [this, target] {
        if (target && _chat.get() == target && target->canPost())
            target->focusComposer();
    });
}

void ShellState::refreshPeerPresence()
{
    if (!_chat || _chat->chat().kind() != "direct")
        return;
    const auto self = me();
    std::vector<std::uint64_t> ids;
    for (const User& member : _chat->members()) {
        // Without a signed-in user every member is asked about, as there is no id to leave out.
        if (!self || member.id() != self->id())
            ids.push_back(member.id());
    }
    if (ids.empty())
        return;
    // The ids go in as a parameter, which is kept in the coroutine's frame. A capture would live
    // in the lambda object, which is gone once this statement ends, while the coroutine may still
    // be waiting.
    [](std::vector<std::uint64_t> ids) -> QCoro::Task<void> {
        try {
            auto query = api::queryPresence(session().api(), std::move(ids));
            const auto answer = co_await query;
            presenceStore().applyAll(answer);
        } catch (const std::exception&) {
            // A presence that cannot be refreshed stays as it was.
        }
    }(std::move(ids));
}

// --- roads to a chat ---

QCoro::Task<void> ShellState::openChatById(std::int64_t chatId, bool fromMessage)
{
    if (!session().user())
        co_return;
    // The shell can be destroyed during any wait, so each co_await is followed by a test of this
    // pointer before a member is touched. The other coroutines here follow the same rule.
    const QPointer<ShellState> alive(this);
    try {
        ApiService& api = session().api();
        // A request may come in before the connection is up; it waits here instead of failing on
        // the first call.
        auto connecting = api.awaitConnected();
        co_await connecting;
        if (!alive)
            co_return;
        auto listing = api::listChats(api);
        const std::vector<ChatSummary> rows = co_await listing;
        if (!alive)
            co_return;
        const int chatsPage = static_cast<int>(homeOrder().indexOf(HomeScreen::chats));
        if (const ChatSummary* row = rowWithId(rows, static_cast<std::uint64_t>(chatId))) {
            // Set before openChat, which keeps a page it finds. Closing the chat then leads to the
            // chats page even if the feed was in view. If the order has no chats page this is -1,
            // which settleHomePage ignores.
            _returnPage = chatsPage;
            if (fromMessage && row->chat().kind() == "channel")
                _channelMessagesShown.insert(chatId);
            openChatFromSummary(*row);
            co_return;
        }
        // Order chats are not in the chat list; any other id is not ours to open.
        if (orderChatLookup() && orderChatLookup()(chatId)) {
            Chat order;
            order.set_id(static_cast<std::uint64_t>(chatId));
            order.set_kind("order");
            order.set_title(appStrings().orderChatTitle().toStdString());
            _returnPage = chatsPage;
            openChat(order, {});
            co_return;
        }
        dlog(QStringLiteral("shell: chat ") + QString::number(chatId) + QStringLiteral(" is not in the chat list"));
        toast(appStrings().entityNotFound());
    } catch (const ApiException&) {
        if (alive)
            toast(friendlyError(std::current_exception()));
    }
}

QCoro::Task<void> ShellState::openPresentation(std::int64_t chatId, std::int64_t docId)
{
    const QPointer<ShellState> alive(this);
    auto opening = openChatById(chatId);
    co_await opening;
    if (!alive)
        co_return;
    // openChatById answers a failure of the server with a toast and returns normally, so the chat
    // in front is what tells whether the road succeeded.
    if (_chat && static_cast<std::int64_t>(_chat->chat().id()) == chatId && _chat->chat().kind() == "work") {
        _pendingPresentation = std::make_pair(chatId, docId);
        rebuild();
    }
}

QCoro::Task<void> ShellState::openChatFromEntity(Chat chat, std::vector<User> fallbackMembers,
                                                 std::vector<MemberRead> fallbackReads, QString fallbackRole)
{
    const QPointer<ShellState> alive(this);
    // Fetched before anything is closed: if the request throws, the pages and the mode are still
    // as they were, and the caller deals with the error.
    auto listing = api::listChats(session().api());
    const std::vector<ChatSummary> rows = co_await listing;
    if (!alive)
        co_return;
    // The pages go and the mode falls back before openChat runs, because openChat takes its way
    // back from the current mode. For a page opened from the search it then sees the search.
    _entityStack.clear();
    _entityOnRight = false;
    if (_mode == ShellMode::page)
        _mode = _returnMode == ShellMode::page ? ShellMode::home : returnBack();
    // The row is preferred over the fallback values, since it carries the members, read marks and
    // roles as the server lists them.
    if (const ChatSummary* row = rowWithId(rows, chat.id())) {
        openChatFromSummary(*row);
        co_return;
    }
    // Asked now, because the vector is moved away in the next call.
    const bool withoutMembers = fallbackMembers.empty();
    openChat(chat, std::move(fallbackMembers), std::move(fallbackReads), std::move(fallbackRole));
    if (!withoutMembers)
        co_return;
    auto counting = countMembersFromPage(chat);
    co_await counting;
}

QCoro::Task<void> ShellState::countMembersFromPage(Chat chat)
{
    if (chat.kind() == "direct" || isSaved(chat.kind()))
        co_return;
    // Outside the chat list its member list is not ours to have: the header
    // counts the members its page counts.
    const QPointer<ShellState> alive(this);
    // Remembers which chat is in front when the question is asked. If another one is there when
    // the answer comes, the count is dropped rather than given to the wrong chat.
    const QPointer<OpenChat> opened(_chat.get());
    std::optional<Profile> page;
    try {
        auto asking = api::profile(session().api(), QString::fromStdString(chat.kind()), chat.id());
        page = co_await asking;
    } catch (const ApiException&) {
        co_return;  // the count stays at what the chat was opened with
    }
    if (!alive || !opened || opened != _chat.get() || !page || !page->has_member_count())
        co_return;
    opened->takeMemberCount(static_cast<int>(page->member_count()));
    rebuild();
}

QCoro::Task<void> ShellState::openChatOf(EntityRef ref)
{
    const QPointer<ShellState> alive(this);
    try {
        ApiService& api = session().api();
        auto listing = api::listChats(api);
        const std::vector<ChatSummary> rows = co_await listing;
        if (!alive)
            co_return;
        if (const ChatSummary* row = rowWithId(rows, ref.id)) {
            auto opening = openChatFromEntity(row->chat());
            co_await opening;
            co_return;
        }
        auto asking = api::profile(api, ref.kind, ref.id);
        const std::optional<Profile> page = co_await asking;
        if (!alive)
            co_return;
        // Without a profile there is no title to make a chat from, so the entity's page opens
        // instead.
        if (!page) {
            openEntity(ref);
            co_return;
        }
        Chat chat;
        chat.set_id(ref.id);
        chat.set_kind(ref.kind.toStdString());
        chat.set_title(page->title());
        chat.set_is_public(true);
        auto opening = openChatFromEntity(chat);
        co_await opening;
    } catch (const ApiException&) {
        if (alive)
            toast(friendlyError(std::current_exception()));
    }
}

QCoro::Task<void> ShellState::openTapped(EntityRef ref)
{
    if (ref.kind == QLatin1String("user")) {
        openEntity(ref);
        co_return;
    }
    auto opening = openChatOf(ref);
    co_await opening;
}

QCoro::Task<void> ShellState::openPublicChat(Chat chat, bool joined)
{
    // A joined chat goes through the chat list for its members and role. Any other opens at once
    // with an empty role, which rules out posting, and its member count follows from its page.
    if (joined) {
        auto opening = openChatFromEntity(chat);
        co_await opening;
        co_return;
    }
    openChat(chat, {}, {}, QString());
    auto counting = countMembersFromPage(chat);
    co_await counting;
}

QCoro::Task<void> ShellState::openDirect(std::int64_t userId)
{
    const QPointer<ShellState> alive(this);
    try {
        auto asking = api::openDirect(session().api(), static_cast<std::uint64_t>(userId));
        const Chat chat = co_await asking;
        if (!alive)
            co_return;
        auto opening = openChatFromEntity(chat);
        co_await opening;
    } catch (const ApiException&) {
        if (alive)
            toast(friendlyError(std::current_exception()));
    }
}

QCoro::Task<void> ShellState::openDirectWithUsername(QString username)
{
    if (!session().user())
        co_return;
    const QPointer<ShellState> alive(this);
    try {
        ApiService& api = session().api();
        auto lookup = api::lookupUser(api, username);
        const std::optional<User> found = co_await lookup;
        if (!alive)
            co_return;
        if (!found) {
            toast(appStrings().shellNoUserNamed(username));
            co_return;
        }
        const auto self = me();
        // No direct chat is opened with oneself.
        if (self && self->id() == found->id())
            co_return;
        auto asking = api::openDirect(api, found->id());
        const Chat chat = co_await asking;
        if (!alive)
            co_return;
        // Both people are known already, so the chat opens without another request for the list,
        // and directPeer finds the other one straight away.
        std::vector<User> members;
        if (const auto current = me())
            members.push_back(*current);
        members.push_back(*found);
        openChat(chat, std::move(members));
    } catch (const ApiException&) {
        if (alive)
            toast(friendlyError(std::current_exception()));
    }
}

// --- rooms of a space ---

QCoro::Task<void> ShellState::openRoom(Chat room, std::int64_t lastReadMessageId)
{
    const QPointer<ShellState> alive(this);
    // The one read mark known at this point is one's own. It serves if the room isn't in the chat
    // list; otherwise the row's marks are used.
    std::vector<MemberRead> reads;
    if (const auto self = me()) {
        MemberRead read;
        read.set_user_id(self->id());
        read.set_last_read_message_id(static_cast<std::uint64_t>(lastReadMessageId));
        reads.push_back(read);
    }

    // From one room to another of the same space: the space already waits behind and stays there,
    // and only the room in front is exchanged.
    if (spaceOfRoom() && room.parent_id() == _spaceChat->chat().id()) {
        if (_chat->chat().id() == room.id())
            co_return;
        // Copied, because openChat clears _roomSpace on the way. It is put back only if the wanted
        // room is the one in front afterwards.
        const Chat space = *_roomSpace;
        auto opening = openChatFromEntity(room, _spaceChat->members(), std::move(reads), _spaceChat->myRole());
        co_await opening;
        if (alive && _chat && _chat->chat().id() == room.id())
            _roomSpace = space;
        co_return;
    }

    // The chat in front stays in front while the room is fetched; it moves
    // behind the room only once the room opens, so a failed road leaves the
    // shell as it was.
    const QString role = _chat ? _chat->myRole() : QString();
    const std::vector<User> members = _chat ? _chat->members() : std::vector<User>{};
    // Read by openChat, which moves this chat behind the room when the room with the pending id
    // opens.
    _keepAsSpace = _chat.get();
    _pendingRoomId = static_cast<std::int64_t>(room.id());
    try {
        auto opening = openChatFromEntity(room, members, std::move(reads), role);
        co_await opening;
    } catch (...) {
        // A later call for another room may have taken over the mark by now, and a failure of this
        // one must not undo it.
        if (alive && _pendingRoomId == static_cast<std::int64_t>(room.id()))
            _keepAsSpace = nullptr;
        throw;
    }
    if (!alive)
        co_return;
    _keepAsSpace = nullptr;
    // With the room in front and its parent behind, _roomSpace is set and the way back leads to
    // the space. If the chat in front turns out not to belong to the chat behind, the one behind
    // is let go.
    if (_spaceChat && _chat && _chat->chat().id() == room.id() && room.parent_id() == _spaceChat->chat().id())
        _roomSpace = _spaceChat->chat();
    else if (_spaceChat && !(_chat && _chat->chat().parent_id() == _spaceChat->chat().id()))
        _spaceChat.reset();
    rebuild();
}

QCoro::Task<void> ShellState::backToHome()
{
    // The left pane holds the mode here, so only the chat on the right closes. A return mode of
    // chat would point to the chat just closed and becomes home.
    if (isSplit() && isLeftThing(_mode) && !_roomSpace) {
        disposeChat();
        _chatSearchOpen = false;
        if (_returnMode == ShellMode::chat)
            _returnMode = ShellMode::home;
        rebuild();
        co_return;
    }
    if (!_roomSpace) {
        disposeChat();
        _chatSearchOpen = false;
        _mode = _returnMode == ShellMode::chat ? ShellMode::home : returnBack();
        rebuild();
        if (isSplit()) {
            _returnPage.reset();
        } else if (_mode == ShellMode::home && !settleHomePage()) {
            const auto order = homeOrder();
            if (_page >= 0 && _page < order.size())
                notifyHomeScreenShown(order[_page]);
        }
        co_return;
    }
    // Copied before the reset, as the space is still needed below to choose the way back.
    const Chat space = *_roomSpace;
    _roomSpace.reset();
    _chatSearchOpen = false;
    // The space still waits behind the room, so it comes back as it was left, with no request. The
    // room is disposed of first, while it is still the one in _chat.
    if (_spaceChat && _spaceChat->chat().id() == space.id()) {
        disposeChat();
        _chat = std::move(_spaceChat);
        _mode = ShellMode::chat;
        rebuild();
        co_return;
    }
    // The space is no longer held, so it is opened afresh through the chat list.
    auto opening = openChatFromEntity(space);
    co_await opening;
}

QCoro::Task<void> ShellState::refreshMembers(std::uint64_t chatId)
{
    const QPointer<ShellState> alive(this);
    std::vector<ChatSummary> rows;
    try {
        auto listing = api::listChats(session().api());
        rows = co_await listing;
    } catch (const ApiException&) {
        co_return;  // the next open takes them
    }
    if (!alive)
        co_return;
    for (const ChatSummary& row : rows) {
        if (row.chat().id() != chatId)
            continue;
        // Looked up after the wait, since the chat may have moved behind a room, come back or
        // closed in the meantime.
        for (OpenChat* open : {_chat.get(), _spaceChat.get()})
            if (open && open->chat().id() == chatId)
                open->takeMembers(row);
        rebuild();
    }
}

QCoro::Task<void> ShellState::leftChat(std::uint64_t chatId)
{
    if (!_chat)
        co_return;
    // A copy, because backToHome destroys the open chat while its title and kind are needed for
    // the notice.
    const Chat front = _chat->chat();
    // Whoever is out of a space is out of the room in front too: leaving space 5 closes its room
    // 12.
    const bool spaceOfRoom = front.parent_id() != 0 && front.parent_id() == chatId;
    if (front.id() != chatId && !spaceOfRoom)
        co_return;
    // The notice names the space rather than the room that happened to be open.
    const Chat gone = spaceOfRoom && _roomSpace ? *_roomSpace : front;
    if (spaceOfRoom) {
        // Out of the space: the room does not fall back to it.
        _roomSpace.reset();
        _spaceChat.reset();
    }
    const QPointer<ShellState> alive(this);
    auto closing = backToHome();
    co_await closing;
    if (!alive)
        co_return;
    const QString title = QString::fromStdString(gone.title());
    QString notice = appStrings().spaceNoLongerMember(title);
    if (isSpace(gone.kind())) {
        // A ban says so; the space tells whether there is one.
        try {
            auto asking = api::space(session().api(), gone.id());
            const SpaceResponse seen = co_await asking;
            if (seen.has_my_ban())
                notice = appStrings().spaceBannedTitle(title);
        } catch (const ApiException&) {
        }
        if (!alive)
            co_return;
    }
    toast(notice);
}

// --- the chat in front ---

void ShellState::openChatPage()
{
    if (!_chat)
        return;
    const Chat& chat = _chat->chat();
    if (isSpace(chat.kind()) || chat.parent_id() != 0) {
        // The members sheet of a space comes with the spaces screens.
        if (showsMembers(chat.kind()))
            dlog(QStringLiteral("shell: no members sheet to show"));
        return;
    }
    if (chat.kind() == "direct") {
        if (const auto peer = directPeer())
            openEntity({QStringLiteral("user"), peer->id()});
        return;
    }
    openEntity({QString::fromStdString(chat.kind()), chat.id()});
}

void ShellState::setChannelMessageMode(std::int64_t chatId, bool on)
{
    // The two sets differ in how long they last. _channelMessagesShown goes when the channel
    // closes, while _messageModeChannels stays until it is switched off here, and openChat reads
    // it for the next opening.
    _channelMessagesShown.erase(chatId);
    if (on)
        _messageModeChannels.insert(chatId);
    else
        _messageModeChannels.erase(chatId);
    rebuild();
}

void ShellState::openChatSearch()
{
    if (!_chat)
        return;
    if (_chat->chat().kind() == "channel") {
        // The mark answers showChannelMessages and the flag tells the open chat; both are set, so
        // the two agree. Closing the search leaves the messages visible.
        _channelMessagesShown.insert(static_cast<std::int64_t>(_chat->chat().id()));
        _chat->setChannelMessagesVisible(true);
    }
    _chatSearchOpen = true;
    rebuild();
}

void ShellState::closeChatSearch()
{
    _chatSearchOpen = false;
    rebuild();
}

std::optional<User> ShellState::directPeer() const
{
    if (!_chat || _chat->chat().kind() != "direct")
        return std::nullopt;
    const auto self = me();
    for (const User& member : _chat->members()) {
        // Without a signed-in user the first member counts as the peer. If the list holds nobody
        // but oneself, there is no peer.
        if (!self || member.id() != self->id())
            return member;
    }
    return std::nullopt;
}

std::int64_t ShellState::chatAvatarId() const
{
    if (!_chat)
        return 0;
    if (_chat->chat().kind() == "direct") {
        const auto peer = directPeer();
        return peer ? static_cast<std::int64_t>(peer->avatar_id()) : 0;
    }
    return static_cast<std::int64_t>(_chat->chat().avatar_id());
}

// --- page stacks, style, mini-apps ---

void ShellState::openInner(const QString& title, QWidget* body, bool right) { pushInner({body, title, {}}, right); }

void ShellState::openInner(std::function<QString()> title, QWidget* body, bool right)
{
    const QString now = title ? title() : QString();
    pushInner({body, now, std::move(title)}, right);
}

void ShellState::pushInner(InnerPage page, bool right)
{
    // A page on the right lies over an inner stack that is still visible on the left, and the new
    // inner page belongs to that stack. The right page closes and the mode goes back to inner
    // first; otherwise the next block would take this for a new stack and clear the old one.
    if (_mode == ShellMode::page && _entityOnRight && leftUnderRight() == ShellMode::inner && !right) {
        _entityStack.clear();
        _entityOnRight = false;
        _mode = ShellMode::inner;
    }
    // The first page of a stack records where to return to and starts on the left; later pages are
    // simply put on top.
    if (_mode != ShellMode::inner) {
        _returnMode = _mode;
        _innerStack.clear();
        _innerOnRight = false;
    }
    _innerStack.push_back(std::move(page));
    _mode = ShellMode::inner;
    // Only switched on here, so pages pushed later without this flag stay in the right pane with
    // the rest of the stack.
    if (right && isSplit())
        _innerOnRight = true;
    rebuild();
}

void ShellState::replaceInner(const QString& title, QWidget* body)
{
    // With no inner page to replace, the body opens as the first page of a new stack.
    if (_mode != ShellMode::inner || _innerStack.empty())
        return openInner(title, body);
    _innerStack.back() = {body, title, {}};
    rebuild();
}

void ShellState::removeInner(QWidget* body)
{
    // Takes out a page that lies beneath the top one. The top page and a lone page are left to
    // popInner, which also sets the mode.
    if (!body || _innerStack.size() < 2 || _innerStack.back().body == body)
        return;
    // The search stops before the last page, so end() - 1 stands for not found. The size check
    // above makes sure that position exists.
    const auto gone = std::find_if(_innerStack.begin(), _innerStack.end() - 1,
                                   [body](const InnerPage& page) { return page.body == body; });
    if (gone == _innerStack.end() - 1)
        return;
    _innerStack.erase(gone);
    rebuild();
}

void ShellState::popInner()
{
    if (!_innerStack.empty())
        _innerStack.pop_back();
    // The stack is empty, so the mode has to change; a return mode of inner would lead straight
    // back to nothing and becomes home.
    if (_innerStack.empty()) {
        _mode = _returnMode == ShellMode::inner ? ShellMode::home : returnBack();
        _innerOnRight = false;
    }
    rebuild();
}

void ShellState::openEntity(const EntityRef& ref)
{
    // A second tap on the entity already shown doesn't pile the same page on itself.
    if (_mode == ShellMode::page && !_entityStack.empty() && _entityStack.back() == ref)
        return;
    if (_mode != ShellMode::page) {
        // Pages left behind by another road are not under this one.
        _entityStack.clear();
        _returnMode = _mode;
        const auto self = me();
        const bool ownPage =
            ref.kind == QLatin1String("user") && self && self->id() == ref.id;
        // The side is chosen with the first page and holds for all pages opened on top of it. In a
        // split window one's own page goes left and any other goes right.
        _entityOnRight = isSplit() && !ownPage;
    }
    _entityStack.push_back(ref);
    _mode = ShellMode::page;
    rebuild();
}

void ShellState::popEntity()
{
    if (!_entityStack.empty())
        _entityStack.pop_back();
    if (_entityStack.empty()) {
        _mode = _returnMode == ShellMode::page ? ShellMode::home : returnBack();
        _entityOnRight = false;
    }
    rebuild();
}

void ShellState::openSearch()
{
    ShellMode from = _mode;
    // The search takes over the mode, so a page on the right is closed first, and the search will
    // return to whatever lay beneath that page.
    if (from == ShellMode::page && _entityOnRight) {
        _entityStack.clear();
        _entityOnRight = false;
        from = _returnMode == ShellMode::page ? ShellMode::home : returnBack();
    }
    // Opened again from within itself, the search keeps its old way back instead of leading to
    // itself.
    if (from == ShellMode::search)
        from = _returnMode;
    _returnMode = from;
    _mode = ShellMode::search;
    rebuild();
    // Asked for after the widgets have had a turn of the event loop to follow the rebuild, and
    // only if the search is still open by then.
    QTimer::singleShot(0, this, [this] {
        if (_mode == ShellMode::search)
            Q_EMIT searchFocusRequested();
    });
}

void ShellState::closeSearch()
{
    _searchQuery.setValue(QString());
    // A page or inner page in the right pane stays; closing it later goes
    // home rather than back to the search.
    if (rightHoldsMode())
        _returnMode = ShellMode::home;
    else if (_mode == ShellMode::search)
        _mode = _returnMode == ShellMode::search ? ShellMode::home : returnBack();
    rebuild();
}

void ShellState::openStyle()
{
    _returnMode = _mode;
    _mode = ShellMode::style;
    rebuild();
}

void ShellState::closeStyle()
{
    if (_mode != ShellMode::style)
        return;
    // If style was opened while already in style, the return mode is style itself, and home takes
    // its place.
    _mode = _returnMode == ShellMode::style ? ShellMode::home : returnBack();
    rebuild();
}

RunningApp runningAppOf(const MiniApp& app)
{
    // The MiniApp is copied into the function, which can be called long after the argument is
    // gone. An app without a build function gets an empty widget, so the caller isn't handed a
    // null one for it.
    return {app.id, [app](const QVariant& arg) -> QWidget* {
                // The shell gives the screen its place when it shows it.
                return app.build ? app.build(nullptr, arg) : new QWidget;
            }};
}

void ShellState::launchApp(RunningApp app, QVariant arg)
{
    // An app launched from another app replaces it but keeps the first one's way back, so leaving
    // the second doesn't return to the first.
    if (_mode != ShellMode::app) {
        _returnMode = _mode;
        _returnPage = _mode == ShellMode::home ? std::optional<int>(_page) : std::nullopt;
    }
    _app = std::move(app);
    _appArg = std::move(arg);
    _mode = ShellMode::app;
    // Both belong to the app that runs. They are put back to their starting values here, so the
    // new app doesn't inherit what the previous one set.
    appSwipeBackEnabled().setValue(true);
    appBackHandler().setValue(nullptr);
    rebuild();
}

// --- home pager ---

void ShellState::goToPage(int index)
{
    // Warmed before the pager moves, so the page can be made by the time it slides into view.
    warmScreen(index);
    _pager->animateTo(index, 120);
}

bool ShellState::canSwipeHome(int direction) const
{
    const int target = _page + direction;
    return target >= 0 && target < homeOrder().size();
}

void ShellState::swipeHome(int direction)
{
    if (canSwipeHome(direction))
        _pager->animateTo(_page + direction, 260);
}

bool ShellState::settleHomePage()
{
    // Taken out as it is read, so a remembered page is used once. The result is true only if the
    // pager was told to jump, and backToHome depends on that.
    const auto remembered = std::exchange(_returnPage, std::nullopt);
    if (!remembered)
        return false;
    if (*remembered < 0 || *remembered >= homeOrder().size())
        return false;
    const int current = static_cast<int>(std::lround(_pager->page()));
    // Both the current page and the pager's position have to match already; if either differs the
    // jump is still needed.
    if (*remembered == _page && *remembered == current)
        return false;
    _pager->jumpTo(*remembered);
    return true;
}

void ShellState::onPageChanged(int index)
{
    warmScreen(index);
    // Set before the rebuild, because onChats, onFeed and modeFor read it while the widgets are
    // being updated.
    _page = index;
    rebuild();
    const auto order = homeOrder();
    if (index >= 0 && index < order.size())
        notifyHomeScreenShown(order[index]);
}

void ShellState::warmNeighbours()
{
    warmScreen(_page - 1);
    warmScreen(_page + 1);
}

void ShellState::warmScreen(int index)
{
    const auto order = homeOrder();
    // An index outside the order is ignored, so warmNeighbours can ask for the pages beside the
    // first and last without a check. The chats page needs no warming.
    if (index < 0 || index >= order.size() || order[index] == HomeScreen::chats)
        return;
    // insert reports whether the screen was new, so the tick moves once for each screen and not on
    // later visits.
    if (_warmed.insert(order[index]).second)
        _warmTick.setValue(_warmTick.value() + 1);
}

void ShellState::warmHomeLater()
{
    // After the first frame.
    QTimer::singleShot(0, this, [this] { _warmTimer.start(100, [this] { warmNextScreen(); }); });
}

void ShellState::warmNextScreen()
{
    // Making a page during a scroll could make it stutter, so this round is skipped and the timer
    // below tries again.
    if (!_pager->scrolling()) {
        const auto order = homeOrder();
        std::vector<int> left;
        for (int i = 0; i < order.size(); ++i) {
            if (order[i] != HomeScreen::chats && !_warmed.count(order[i]))
                left.push_back(i);
        }
        // Returning without starting the timer again is what ends the chain.
        if (left.empty())
            return;
        // The nearest pages come first, and equal distances keep the order of the pages: with page
        // 2 of five in view and chats there, the sequence is 1, 3, 0, 4. It is worked out anew
        // each round, since the page in view may have changed.
        std::stable_sort(left.begin(), left.end(),
                         [this](int a, int b) { return std::abs(a - _page) < std::abs(b - _page); });
        warmScreen(left.front());
    }
    // One screen a round, with a pause between, spreads the work of making the pages.
    _warmTimer.start(150, [this] { warmNextScreen(); });
}

}  // namespace kestu
