// What the main shell shows and remembers: its mode, the chat in front with
// the space kept behind a room, the inner-page and entity-page stacks, the
// running mini-app, the home pager's page, and every navigation operation
// that changes them. The shell's widgets read this state and rebuild on
// `changed`; the screens of other features reach the operations through it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <QCoro/QCoroTask>

#include "app/apps/app_catalog.h"
#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/core/home_order.h"
#include "app/core/value_notifier.h"
#include "app/protocol/entity_ref.h"
#include "kestu_chat.pb.h"

class QWidget;

namespace kestu {

enum class ShellMode { login, home, chat, search, page, style, app, inner, empty, chats };
enum class ShellPane { solo, left, right };

// "_Mode.chat": the enumeration as the shell's log lines print it.
QString shellModeName(ShellMode mode);

// The screens kept in the left pane of the split window while a chat stands
// in the right one.
bool isLeftThing(ShellMode mode);

// Everything a chat is opened with.
struct ChatOpening {
    Chat chat;
    std::vector<User> members;
    std::vector<MemberRead> reads;
    QString myRole = QStringLiteral("member");
    QHash<std::int64_t, QString> memberRoles;
    bool muted = false;
    bool channelMessagesVisible = false;
    bool composeChannelPosts = false;
};

// The shell's hold on the chat in front: what it was opened with and the
// controller's view. The chat screen registered with `setChatScreenFactory`
// makes a subclass that carries the real controller; destroying it disposes
// the controller (which keeps the composer text as a draft).
class OpenChat : public QObject {
    Q_OBJECT
public:
    explicit OpenChat(ChatOpening opening, QObject* parent = nullptr);
    ~OpenChat() override;

    const Chat& chat() const { return _opening.chat; }
    // A pushed update of the same chat, taken in place.
    void replaceChat(const Chat& chat);
    // A member's new frame, cover or name effect; false when no member changed.
    bool takeMemberDress(const User& person);
    // Someone else left (removed, banned, gone) or got another role; false
    // when the chat's members do not change. Newcomers come with the chat list.
    bool takeMemberChange(const MemberChanged& change);
    bool hasMember(std::uint64_t userId) const;
    // The members, their roles and read marks as the chat list gives them now.
    void takeMembers(const ChatSummary& row);
    const std::vector<User>& members() const { return _opening.members; }
    // How many members the chat has: its member list, or the count its page
    // gave when the chat was opened without one (a visitor's shop or group).
    int memberCount() const;
    void takeMemberCount(int count);
    const std::vector<MemberRead>& reads() const { return _opening.reads; }
    const QString& myRole() const { return _opening.myRole; }
    const QHash<std::int64_t, QString>& memberRoles() const { return _opening.memberRoles; }
    bool muted() const { return _opening.muted; }
    bool channelMessagesVisible() const { return _opening.channelMessagesVisible; }
    bool composeChannelPosts() const { return _opening.composeChannelPosts; }
    // A member whose role is not "reader"; a visitor (no role) cannot post.
    bool canPost() const;
    bool canModerate() const;

    virtual void setChannelMessagesVisible(bool visible);
    // Gives the composer the keyboard focus.
    virtual void focusComposer();
    // The chat's screen; none until a chat screen is registered.
    virtual QWidget* view() { return nullptr; }

    int composerFocusRequests() const { return _focusRequests; }

Q_SIGNALS:
    void changed();

private:
    ChatOpening _opening;
    std::optional<int> _pageCount;
    int _focusRequests = 0;
};

using ChatScreenFactory = std::function<std::unique_ptr<OpenChat>(ChatOpening)>;
// The chat screen makes the controller and view of every chat the shell opens.
void setChatScreenFactory(ChatScreenFactory factory);

// A running mini-app: its id and its full-window view, built with the
// argument it was launched with.
struct RunningApp {
    QString id;
    std::function<QWidget*(const QVariant& arg)> view;
};

// The catalogue's app (or a built app) as the shell runs it; an entry
// without a screen of its own shows an empty area.
RunningApp runningAppOf(const MiniApp& app);

// One inner page: a body and its title. A title from the catalogue comes
// with `titleOf`, read again whenever the bar is made (a new language).
struct InnerPage {
    QPointer<QWidget> body;
    QString title;
    std::function<QString()> titleOf;
    QString shownTitle() const { return titleOf ? titleOf() : title; }
};

// The home pager's position as the shell sees it. The pager widget moves
// with it and reports back; without a widget a move lands at once.
class PagerPosition : public QObject {
    Q_OBJECT
public:
    explicit PagerPosition(int page, QObject* parent = nullptr);

    ValueNotifier<double> position;
    ValueNotifier<std::optional<int>> settled;
    bool attached() const { return _attached; }
    bool scrolling() const { return _scrolling; }
    double page() const { return position.value(); }

    void jumpTo(int page);
    void animateTo(int page, int ms);

    // From the pager widget.
    void attach(bool attached);
    void report(double position, bool scrolling);

Q_SIGNALS:
    void moveRequested(int page, int ms);  // 0 ms: a jump

private:
    void updateSettled();

    bool _attached = false;
    bool _scrolling = false;
};

class ShellState : public QObject {
    Q_OBJECT
public:
    explicit ShellState(bool signedIn, QObject* parent = nullptr);
    ~ShellState() override;

    // Subscribes to the request streams, pushes and settings. Once.
    void setUp();

    // --- what the views read ---
    ShellMode mode() const { return _mode; }
    ShellMode returnMode() const { return _returnMode; }
    std::optional<int> returnPage() const { return _returnPage; }
    OpenChat* chat() const { return _chat.get(); }
    OpenChat* spaceChat() const { return _spaceChat.get(); }
    const std::optional<Chat>& roomSpace() const { return _roomSpace; }
    // The space kept behind the open room, when a room of a community or a
    // workspace is in front.
    OpenChat* spaceOfRoom() const;
    const std::vector<EntityRef>& entityStack() const { return _entityStack; }
    const std::vector<InnerPage>& innerStack() const { return _innerStack; }
    bool entityOnRight() const { return _entityOnRight; }
    bool innerOnRight() const { return _innerOnRight; }
    bool chatSearchOpen() const { return _chatSearchOpen; }
    const std::set<std::int64_t>& channelMessagesShown() const { return _channelMessagesShown; }
    std::set<std::int64_t>& messageModeChannels() { return _messageModeChannels; }
    const std::optional<RunningApp>& app() const { return _app; }
    const QVariant& appArg() const { return _appArg; }
    const std::optional<std::pair<std::int64_t, std::int64_t>>& pendingPresentation() const
    {
        return _pendingPresentation;
    }
    // The workspace opened the presentation asked for.
    void forgetPendingPresentation() { _pendingPresentation.reset(); }

    // Home pager.
    int page() const { return _page; }
    const QList<HomeScreen>& lastOrder() const { return _lastOrder; }
    QList<HomeScreen> homeOrder() const;
    bool onChats() const;
    bool onFeed() const;
    PagerPosition& pager() { return *_pager; }
    const std::set<HomeScreen>& warmed() const { return _warmed; }
    ValueNotifier<int>& warmTick() { return _warmTick; }
    ValueNotifier<bool>& homeMidScroll(HomeScreen screen);
    ValueNotifier<bool>& searchMidScroll() { return _searchMidScroll; }
    // The search field's text: kept while the search is left for a result,
    // emptied when the search closes.
    ValueNotifier<QString>& searchQuery() { return _searchQuery; }

    // The id the chat list highlights: a room highlights its space.
    std::optional<std::int64_t> selectedChatListId() const;
    bool showChannelMessages() const;
    bool pageIsRight() const { return _mode == ShellMode::page && _entityOnRight; }
    bool innerIsRight() const { return _mode == ShellMode::inner && _innerOnRight; }
    bool rightHoldsMode() const { return pageIsRight() || innerIsRight(); }
    ShellMode leftUnderRight() const;
    // The mode a pane shows.
    ShellMode modeFor(ShellPane pane) const;
    // `_returnMode`, or home when what it would show is gone (logged).
    ShellMode returnBack() const;

    // The window's width decides the split layout, with the split setting.
    void setWindowWidth(int width);
    bool isSplit() const;

    // --- lifecycle ---
    void onAuthed();
    void onLoggedOut();
    // Leaves the running app unless its `appBackHandler` takes the step.
    void exitApp();

    // --- navigation ---
    void openChat(const Chat& chat, std::vector<User> members, std::vector<MemberRead> reads = {},
                  QString myRole = QStringLiteral("member"), QHash<std::int64_t, QString> memberRoles = {},
                  bool muted = false);
    void openChatFromSummary(const ChatSummary& row);
    QCoro::Task<void> openChatById(std::int64_t chatId, bool fromMessage = false);
    QCoro::Task<void> openChatFromEntity(Chat chat, std::vector<User> fallbackMembers = {},
                                         std::vector<MemberRead> fallbackReads = {}, QString fallbackRole = {});
    QCoro::Task<void> openChatOf(EntityRef ref);
    QCoro::Task<void> openTapped(EntityRef ref);
    QCoro::Task<void> openPublicChat(Chat chat, bool joined);
    QCoro::Task<void> openDirect(std::int64_t userId);
    QCoro::Task<void> openDirectWithUsername(QString username);
    QCoro::Task<void> openRoom(Chat room, std::int64_t lastReadMessageId);
    QCoro::Task<void> backToHome();
    // The signed-in user is no longer in `chatId`: the chat in front closes
    // when it is that chat or a room of it, with a notice of why.
    QCoro::Task<void> leftChat(std::uint64_t chatId);
    // Someone new in `chatId`, the chat in front or the space behind its room:
    // the chat list tells who they are.
    QCoro::Task<void> refreshMembers(std::uint64_t chatId);
    QCoro::Task<void> showSpaceOverview() { return backToHome(); }
    void openChatPage();
    // The channel's message mode: its messages are hidden and, when on, the
    // choice is kept for the next time the channel opens.
    void setChannelMessageMode(std::int64_t chatId, bool on);
    void openChatSearch();
    void closeChatSearch();
    std::int64_t chatAvatarId() const;
    std::optional<User> directPeer() const;
    void openInner(const QString& title, QWidget* body, bool right = false);
    void openInner(std::function<QString()> title, QWidget* body, bool right = false);
    void popInner();
    // Takes the inner page of `body` out of the stack wherever it stands
    // (not the top one): the way back then skips it.
    void removeInner(QWidget* body);
    // Puts `body` in place of the top inner page, in one rebuild.
    void replaceInner(const QString& title, QWidget* body);
    void openEntity(const EntityRef& ref);
    void popEntity();
    // Enters and leaves the search mode (the search views plug in as the
    // search screen).
    void openSearch();
    void closeSearch();
    void openStyle();
    void closeStyle();
    void launchApp(RunningApp app, QVariant arg = {});
    void toast(const QString& text);

    // --- home pager ---
    void goToPage(int index);
    bool canSwipeHome(int direction) const;
    void swipeHome(int direction);
    bool settleHomePage();
    void onPageChanged(int index);
    // The pager's neighbours of the current page, before a swipe starts.
    void warmNeighbours();
    void warmScreen(int index);
    void resetPages(int index);

    // Tests and the shell's views: whether a rebuild was asked for.
    int rebuilds() const { return _rebuilds; }
    // Whether the order-attention store knows this id as an order chat.
    static void setOrderChatLookup(std::function<bool(std::int64_t)> lookup);
    // Shows the welcome guide (once per registration).
    static void setOnboardingPresenter(std::function<void()> present);
    // Shows the welcome guide when a registration made it due.
    void maybeOnboard();

Q_SIGNALS:
    // Something the views show changed.
    void changed();
    // Shows a notice as a plain snack bar.
    void toastRequested(const QString& text);
    // The search field is to take the keyboard focus (the frame after the
    // search opened, while it is still open).
    void searchFocusRequested();

private:
    void rebuild();
    void disposeChat();
    void onSettingsChanged();
    void warmHomeLater();
    void warmNextScreen();
    void noticeArrived(const QString& text);
    QCoro::Task<void> openPresentation(std::int64_t chatId, std::int64_t docId);
    QCoro::Task<void> countMembersFromPage(Chat chat);
    void refreshPeerPresence();
    void focusComposerLater();
    std::optional<User> me() const;

    ShellMode _mode;
    ShellMode _returnMode = ShellMode::home;
    std::optional<int> _returnPage;
    std::unique_ptr<OpenChat> _chat;
    std::unique_ptr<OpenChat> _spaceChat;
    std::optional<Chat> _roomSpace;
    // While a room is being fetched: the chat in front that is to wait
    // behind it, and the room's id.
    QPointer<OpenChat> _keepAsSpace;
    std::int64_t _pendingRoomId = 0;
    std::set<std::int64_t> _channelMessagesShown;
    std::set<std::int64_t> _messageModeChannels;
    std::vector<EntityRef> _entityStack;
    void pushInner(InnerPage page, bool right);
    std::vector<InnerPage> _innerStack;
    bool _entityOnRight = false;
    bool _innerOnRight = false;
    bool _chatSearchOpen = false;
    std::optional<RunningApp> _app;
    QVariant _appArg;
    std::optional<std::pair<std::int64_t, std::int64_t>> _pendingPresentation;

    int _page = 0;
    QList<HomeScreen> _lastOrder;
    std::unique_ptr<PagerPosition> _pager;
    std::set<HomeScreen> _warmed;
    ValueNotifier<int> _warmTick{0};
    Timer _warmTimer;
    std::map<HomeScreen, std::unique_ptr<ValueNotifier<bool>>> _homeMidScroll;
    ValueNotifier<bool> _searchMidScroll{false};
    ValueNotifier<QString> _searchQuery{QString()};

    int _windowWidth = 0;
    int _rebuilds = 0;
    bool _setUp = false;
    std::vector<Subscription> _subscriptions;
};

}  // namespace kestu
