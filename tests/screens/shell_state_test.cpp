/*
 * Drives a ShellState through the operations a user or the server can cause and reads back its
 * mode, panes, open chat, page stacks, home pager and toasts. Operations that finish later are
 * passed to run(), while requests sent through free functions or server pushes are awaited with
 * waitUntil before anything is checked. The fixture supplies the state, the server answers, a
 * clock moved by hand and the two users anna and boris. Some inputs are shared beyond a single
 * state: the app settings, the onboarding flag and the static hooks on ShellState. A test that
 * needs a clean shell in the middle calls makeState again.
 */
#include <gtest/gtest.h>

#include "app/core/app_events.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/push.h"
#include "app/screens/shell/bar_content.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/log_capture.h"

namespace kestu {
namespace {

using tests::makeChat;
using tests::waitUntil;

// Gives the step functions in Transition a type to name. They reach state and run() through a
// ShellStateTest reference, not through this, so both have to be public in the fixture.
class ShellStateTest : public tests::ShellFixture {};

// --- the mode and pane machine ---

struct Transition {
    // Goes into the failure trace, since all rows share the same EXPECT lines.
    const char* name;
    // Picks the wide or the narrow window before the steps run.
    bool split;
    // Runs on a state made for this row, with the fixture passed in.
    std::function<void(ShellStateTest&)> steps;
    // The overall mode, checked in both layouts. In split it can differ from the right pane: a
    // chat opened beside the search leaves it at search.
    ShellMode mode;
    ShellMode left;   // solo pane when not split
    ShellMode right;  // ignored when not split
};

TEST_F(ShellStateTest, ModesAndPanesFollowEveryOperation)
{
    const Chat direct = makeChat(5, "direct");
    const EntityRef other{QStringLiteral("user"), 202};
    // The ids decide the pane in split: the page of 101 stands left with nothing beside it, the
    // page of 202 stands right beside home. They must therefore stay the signed-in user and
    // somebody else.
    const EntityRef own{QStringLiteral("user"), 101};
    // Each row gives name, split, steps, overall mode, then left and right pane. Without split the
    // fourth mode is the solo pane and the last one is a filler that is not compared.
    const std::vector<Transition> table = {
        {"chat over home", false, [&](auto& t) { t.state->openChat(direct, {}); }, ShellMode::chat, ShellMode::chat,
         ShellMode::chat},
        {"chat over home, back", false,
         [&](auto& t) {
             t.state->openChat(direct, {});
             // backToHome completes asynchronously, so it goes through run() to be finished before
             // the mode is read.
             t.run(t.state->backToHome());
         },
         ShellMode::home, ShellMode::home, ShellMode::chats},
        {"chat from search, back", false,
         [&](auto& t) {
             t.state->openSearch();
             t.state->openChat(direct, {});
             t.run(t.state->backToHome());
         },
         ShellMode::search, ShellMode::search, ShellMode::chats},
        {"chat from a page opened from search, back", false,
         [&](auto& t) {
             // Search, then page, then chat: back lands on the search, so the page in between is
             // skipped and not shown again.
             t.state->openSearch();
             t.state->openEntity(other);
             t.state->openChat(direct, {});
             t.run(t.state->backToHome());
         },
         ShellMode::search, ShellMode::search, ShellMode::chats},
        {"split: chat beside the search", true,
         [&](auto& t) {
             // With two panes the chat takes the right one and the search keeps both the left pane
             // and the overall mode. In the narrow window the same steps would put the chat over
             // the search.
             t.state->openSearch();
             t.state->openChat(direct, {});
         },
         ShellMode::search, ShellMode::search, ShellMode::chat},
        {"split: back closes only the chat", true,
         [&](auto& t) {
             // Back removes what stands right and leaves the left pane alone, so the right one
             // ends as empty and the search stays.
             t.state->openSearch();
             t.state->openChat(direct, {});
             t.run(t.state->backToHome());
         },
         ShellMode::search, ShellMode::search, ShellMode::empty},
        {"split: home on chats, nothing open", true, [](auto&) {}, ShellMode::home, ShellMode::home, ShellMode::empty},
        {"split: home on another page", true, [](auto& t) { t.state->goToPage(0); }, ShellMode::home, ShellMode::home,
         ShellMode::chats},
        {"split: another's page stands right", true, [&](auto& t) { t.state->openEntity(other); }, ShellMode::page,
         ShellMode::home, ShellMode::page},
        {"split: own page stands left", true, [&](auto& t) { t.state->openEntity(own); }, ShellMode::page,
         ShellMode::page, ShellMode::empty},
        {"split: a chat closes the right page stack", true,
         [&](auto& t) {
             // The page of 202 and the chat compete for the right pane. The chat wins, and the
             // overall mode moves from page to chat while home stays left.
             t.state->openEntity(other);
             t.state->openChat(direct, {});
         },
         ShellMode::chat, ShellMode::home, ShellMode::chat},
        {"split: inner page on the right, left keeps search", true,
         [&](auto& t) {
             // The last argument asks for the right pane. It takes effect in split only; a later
             // row makes the same call in a narrow window and gets a solo inner page.
             t.state->openSearch();
             t.state->openInner(QStringLiteral("Sounds"), nullptr, true);
         },
         ShellMode::inner, ShellMode::search, ShellMode::inner},
        {"split: a chat clears right inner pages", true,
         [&](auto& t) {
             t.state->openInner(QStringLiteral("Sounds"), nullptr, true);
             t.state->openChat(direct, {});
         },
         ShellMode::chat, ShellMode::home, ShellMode::chat},
        {"inner page pushed right outside split stays solo", false,
         [&](auto& t) { t.state->openInner(QStringLiteral("Sounds"), nullptr, true); }, ShellMode::inner,
         ShellMode::inner, ShellMode::chats},
        {"style and back", false,
         [&](auto& t) {
             t.state->openStyle();
             t.state->closeStyle();
         },
         ShellMode::home, ShellMode::home, ShellMode::chats},
        {"mini-app and exit", false,
         [&](auto& t) {
             t.state->launchApp({QStringLiteral("notes"), {}});
             t.state->exitApp();
         },
         ShellMode::home, ShellMode::home, ShellMode::chats},
        {"mini-app over a chat returns to it", false,
         [&](auto& t) {
             // The mini-app remembers the mode it was launched from, so leaving it gives chat here
             // and home in the row above.
             t.state->openChat(direct, {});
             t.state->launchApp({QStringLiteral("notes"), {}});
             t.state->exitApp();
         },
         ShellMode::chat, ShellMode::chat, ShellMode::chat},
        {"sign-out", false,
         [&](auto& t) {
             t.state->openChat(direct, {});
             t.state->onLoggedOut();
         },
         ShellMode::login, ShellMode::login, ShellMode::chats},
    };
    for (const Transition& row : table) {
        SCOPED_TRACE(row.name);
        // A new state for each row keeps stacks, return mode and open chat of the previous row out
        // of this one.
        makeState();
        // The width has to be set before the steps, because where a page or chat lands depends on
        // whether the window is split at that moment.
        state->setWindowWidth(row.split ? wide : narrow);
        row.steps(*this);
        EXPECT_EQ(state->mode(), row.mode);
        if (row.split) {
            EXPECT_EQ(state->modeFor(ShellPane::left), row.left);
            EXPECT_EQ(state->modeFor(ShellPane::right), row.right);
        } else {
            // Outside split there is one pane, and its expected mode is kept in the left column.
            EXPECT_EQ(state->modeFor(ShellPane::solo), row.left);
        }
        // A chat mode always has a chat behind it.
        if (state->mode() == ShellMode::chat) {
            EXPECT_NE(state->chat(), nullptr);
        }
    }
}

TEST_F(ShellStateTest, ShellStartsInLoginWithoutAUserAndGoesHomeOnceSignedIn)
{
    // The false argument makes the shell without a signed-in user.
    makeState(false);
    EXPECT_EQ(state->mode(), ShellMode::login);
    state->onAuthed();
    EXPECT_EQ(state->mode(), ShellMode::home);
    EXPECT_EQ(state->page(), pageOf(HomeScreen::chats));
}

TEST_F(ShellStateTest, SignOutLeavesNothingOpenAndStartsOverOnChats)
{
    // Page 0 is not the chats page, so ending on chats after the next sign-in shows that the pager
    // was reset and did not just stay put.
    state->goToPage(0);
    state->openChat(makeChat(5, "direct"), {});
    state->openEntity({QStringLiteral("group"), 7});
    state->openInner(QStringLiteral("Sounds"), nullptr);
    state->onLoggedOut();
    EXPECT_EQ(state->mode(), ShellMode::login);
    EXPECT_EQ(state->chat(), nullptr);
    EXPECT_TRUE(state->entityStack().empty());
    EXPECT_TRUE(state->innerStack().empty());
    // The way back is cleared as well as the stacks. Otherwise the first back after a new sign-in
    // could lead to a place from the old session.
    EXPECT_EQ(state->returnMode(), ShellMode::home);
    EXPECT_FALSE(state->returnPage());
    state->onAuthed();
    EXPECT_EQ(state->mode(), ShellMode::home);
    EXPECT_EQ(state->page(), pageOf(HomeScreen::chats));
}

// --- the back rule of the page stacks ---

TEST_F(ShellStateTest, PoppingThePageStacksReturnsWhereTheyWereOpened)
{
    // Entity pages over a chat: each pop shows the page below, the last
    // pop the chat.
    state->openChat(makeChat(5, "group"), {});
    state->openEntity({QStringLiteral("user"), 202});
    state->openEntity({QStringLiteral("user"), 202});  // the same page again: nothing
    state->openEntity({QStringLiteral("group"), 5});
    // Three calls leave two entries: user 202, its repeat dropped because it is already on top,
    // and group 5.
    ASSERT_EQ(state->entityStack().size(), 2u);
    // The return mode belongs to the whole stack. It is taken when the first page opens over the
    // chat, and the second page does not replace it with page.
    EXPECT_EQ(state->returnMode(), ShellMode::chat);
    state->popEntity();
    EXPECT_EQ(state->mode(), ShellMode::page);
    state->popEntity();
    EXPECT_EQ(state->mode(), ShellMode::chat);

    // Inner pages opened from the search go back to it.
    state->openSearch();
    // The first inner page records search as the place to return to. B is then pushed on A, so one
    // pop shows A and the next one leaves the stack.
    state->openInner(QStringLiteral("A"), nullptr);
    state->openInner(QStringLiteral("B"), nullptr);
    state->popInner();
    EXPECT_EQ(state->mode(), ShellMode::inner);
    EXPECT_EQ(state->innerStack().back().title, QStringLiteral("A"));
    state->popInner();
    EXPECT_EQ(state->mode(), ShellMode::search);
}

// Covers a remembered return mode whose content has been cleared in the meantime. Returning to
// page with an empty stack would show nothing, so the shell falls back to home and logs it.
TEST_F(ShellStateTest, BackToAModeThatIsGoneGoesHomeAndSaysSo)
{
    // Split: a page, then a mini-app beside it; a chat opened from the page
    // clears the page stack while the mini-app stays in the left pane.
    state->setWindowWidth(wide);
    // This is the user's own page, which stands left in split, so the mini-app launched next takes
    // over the same pane and remembers page.
    state->openEntity({QStringLiteral("user"), 101});
    state->launchApp({QStringLiteral("notes"), {}});
    EXPECT_EQ(state->returnMode(), ShellMode::page);
    run(state->openPublicChat(makeChat(5, "group"), true));
    // The chat opens on the right and does not take the overall mode from the mini-app, yet the
    // page stack under it is already empty.
    EXPECT_EQ(state->mode(), ShellMode::app);
    EXPECT_TRUE(state->entityStack().empty());

    // Capturing starts just before exitApp, so the fallback line has to come from that call. The
    // text is compared literally, including the spelling of the mode name.
    tests::LogCapture log;
    state->exitApp();
    EXPECT_EQ(state->mode(), ShellMode::home);
    EXPECT_TRUE(log.contains(QStringLiteral("shell: back to _Mode.page, which is gone — home instead")));
}

TEST_F(ShellStateTest, APageStackOpenedFromAnotherModeStartsEmpty)
{
    const EntityRef a{QStringLiteral("user"), 202};
    const EntityRef b{QStringLiteral("group"), 7};
    // Leaves a page by way of a chat instead of popping it, the path on which an old entry could
    // stay in the stack. The ASSERT inside returns from the lambda only, so the test body goes on
    // after a failure.
    const auto pageThenChatThenHome = [&] {
        state->openEntity(a);
        state->openChat(makeChat(5, "direct"), {});
        run(state->backToHome());
        ASSERT_EQ(state->mode(), ShellMode::home);
    };
    state->setWindowWidth(narrow);
    pageThenChatThenHome();
    // A repeat of the page on top is ignored, so a leftover entry for the same user could swallow
    // this call. The stack must hold one entry and the mode must really change.
    state->openEntity(a);
    EXPECT_EQ(state->mode(), ShellMode::page) << "the same page opens again";
    EXPECT_EQ(state->entityStack(), std::vector<EntityRef>{a});
    state->popEntity();
    EXPECT_EQ(state->mode(), ShellMode::home);

    pageThenChatThenHome();
    // With a different page, a leftover would lie beneath it and appear on the first pop. One pop
    // must reach home.
    state->openEntity(b);
    EXPECT_EQ(state->entityStack(), std::vector<EntityRef>{b});
    state->popEntity();
    EXPECT_EQ(state->mode(), ShellMode::home) << "no stale page under the new one";
    EXPECT_TRUE(state->entityStack().empty());
}

// --- roads to a chat ---

TEST_F(ShellStateTest, PushSearchAndLinkRoadsOpenTheSameChatWithTheListData)
{
    // The row carries the role and the muted flag that each road has to pick up, since none of the
    // roads supplies them itself.
    addRow(makeChat(42, "group", "Friends"), "author", true);
    struct Road {
        const char* name;
        std::function<void()> go;
    };
    // Three roads post a request and return at once; the search hit is run directly. It brings a
    // stale title on purpose, so finding Friends shows that the list row wins over the chat handed
    // in.
    const std::vector<Road> roads = {
        {"notification", [] { requestOpenChat(42, 0); }},
        {"event bus by id", [] { requestOpenChatById(42); }},
        {"search hit, joined", [this] { run(state->openPublicChat(makeChat(42, "group", "stale title"), true)); }},
        {"link to the page", [] { requestOpenEntity(QStringLiteral("group"), 42); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Without a new state, chat 42 from the previous road would satisfy the wait below at
        // once.
        makeState();
        road.go();
        ASSERT_TRUE(waitUntil([this] { return chatId() == 42; }));
        OpenChat* chat = state->chat();
        EXPECT_EQ(chat->chat().title(), "Friends");
        EXPECT_EQ(chat->myRole(), QStringLiteral("author"));
        EXPECT_TRUE(chat->muted());
        // No road hands over members, so both of them, and the role of boris, come from the list
        // data.
        ASSERT_EQ(chat->members().size(), 2u);
        EXPECT_EQ(chat->memberRoles().value(static_cast<std::int64_t>(boris.id())), QStringLiteral("redactor"));
        EXPECT_EQ(state->mode(), ShellMode::chat);
    }
}

TEST_F(ShellStateTest, AChannelFromANotificationShowsItsMessagesOtherRoadsItsPosts)
{
    addRow(makeChat(8, "channel"));
    // The notification road turns the message view on. Opening the same channel by id later, from
    // home, shows its posts.
    requestOpenChat(8, 0);
    ASSERT_TRUE(waitUntil([this] { return chatId() == 8; }));
    EXPECT_TRUE(state->chat()->channelMessagesVisible());
    EXPECT_TRUE(state->showChannelMessages());

    // Re-opening it while in front keeps the message view.
    run(state->openChatById(8));
    EXPECT_TRUE(state->chat()->channelMessagesVisible());

    // Leaving the front forgets it.
    run(state->backToHome());
    run(state->openChatById(8));
    EXPECT_FALSE(state->chat()->channelMessagesVisible());
}

TEST_F(ShellStateTest, OpeningByIdReturnsToTheChatsPage)
{
    addRow(makeChat(42, "group"));
    // The pager is moved off chats first. Opening by id still records chats as the page to return
    // to, unlike openChat, which records the page in view.
    state->goToPage(0);
    run(state->openChatById(42));
    EXPECT_EQ(state->returnPage(), pageOf(HomeScreen::chats));
    run(state->backToHome());
    EXPECT_EQ(state->page(), pageOf(HomeScreen::chats));
    // The return page is used up by the return, so it cannot steer a later one.
    EXPECT_FALSE(state->returnPage());
}

TEST_F(ShellStateTest, ReturningHomeJumpsBackToThePageTheChatWasOpenedOn)
{
    const int feed = pageOf(HomeScreen::feed);
    state->goToPage(feed);
    state->openChat(makeChat(5, "direct"), {});
    // Back must use the page recorded when the chat was opened, not the one the pager shows now.
    state->goToPage(pageOf(HomeScreen::chats));  // the pager moved meanwhile
    run(state->backToHome());
    EXPECT_EQ(state->page(), feed);
}

TEST_F(ShellStateTest, AnIdOutsideTheChatListIsNotFoundUnlessItIsAKnownOrderChat)
{
    // 77 has no row, so the answer is a toast, with no chat opened and the mode unchanged.
    run(state->openChatById(77));
    EXPECT_EQ(state->chat(), nullptr);
    EXPECT_EQ(state->mode(), ShellMode::home);
    EXPECT_EQ(toasts, QStringList{appStrings().entityNotFound()});

    // The lookup is a static hook, shared by all states rather than held by this one. With it, 77
    // opens as a chat of kind order whose title comes from the localized strings, as there is no
    // row to take one from.
    ShellState::setOrderChatLookup([](std::int64_t id) { return id == 77; });
    run(state->openChatById(77));
    ASSERT_NE(state->chat(), nullptr);
    EXPECT_EQ(state->chat()->chat().kind(), "order");
    EXPECT_EQ(QString::fromStdString(state->chat()->chat().title()), appStrings().orderChatTitle());
}

TEST_F(ShellStateTest, ServerFailuresOfTheRoadsBecomeAToastAndChangeNothing)
{
    refuseList = true;
    state->openChat(makeChat(5, "direct"), {});
    // Kept to compare the object itself: a failed road must not even replace the open chat with an
    // equal one.
    OpenChat* before = state->chat();
    run(state->openChatById(42));
    run(state->openChatOf({QStringLiteral("group"), 42}));
    EXPECT_EQ(toasts, (QStringList{QStringLiteral("busy"), QStringLiteral("busy")}));
    EXPECT_EQ(state->chat(), before);
    EXPECT_EQ(state->mode(), ShellMode::chat);
}

TEST_F(ShellStateTest, APageWithoutAChatOpensItsChatFromTheProfileOrThePageItself)
{
    Profile page;
    page.set_kind("channel");
    page.set_id(61);
    page.set_title("News");
    // Serves as the profile answer for id 61. The chat is then built from it, public and read-only
    // for a visitor.
    pages[61] = page;
    run(state->openChatOf({QStringLiteral("channel"), 61}));
    ASSERT_NE(state->chat(), nullptr);
    EXPECT_EQ(state->chat()->chat().title(), "News");
    EXPECT_TRUE(state->chat()->chat().is_public());
    EXPECT_FALSE(state->chat()->canPost());  // a visitor

    // No profile was stored for 62, so there is nothing to build a chat from and the page itself
    // opens instead.
    run(state->openChatOf({QStringLiteral("channel"), 62}));
    EXPECT_EQ(state->mode(), ShellMode::page);
    EXPECT_EQ(state->entityStack().back(), (EntityRef{QStringLiteral("channel"), 62}));
}

TEST_F(ShellStateTest, AChatOpenedOutsideTheListCountsTheMembersItsPageCounts)
{
    // Two members but none handed over: a visitor's shop, group and channel.
    struct Case {
        // Goes both into the profile and into the chat, and decides the wording of the header:
        // followers for a channel, members for the others.
        const char* kind;
        std::uint64_t id;
        QString header;
    };
    const Case cases[] = {
        {"shop", 71, appStrings().roleMembersCount(2)},
        {"group", 72, appStrings().roleMembersCount(2)},
        {"channel", 73, appStrings().profileFollowers(2)},
    };
    // From its page, and from a search hit of a chat not joined.
    for (const bool fromSearch : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + (fromSearch ? " from a search hit" : " from its page"));
            Profile page;
            page.set_kind(c.kind);
            page.set_id(c.id);
            page.set_title("Darkroom");
            // The count comes from the profile alone. The member list stays empty, so a header
            // that counted the list would show 0 instead of 2.
            page.set_member_count(2);
            pages[c.id] = page;
            Chat chat = makeChat(c.id, c.kind);
            if (fromSearch) {
                chat.set_is_public(true);
                // The false argument marks the chat as not joined, so it cannot be taken from the
                // user's own list.
                run(state->openPublicChat(chat, false));
            } else {
                run(state->openChatFromEntity(chat));
            }
            ASSERT_NE(state->chat(), nullptr);
            EXPECT_TRUE(state->chat()->members().empty());
            EXPECT_EQ(state->chat()->memberCount(), 2);
            EXPECT_EQ(headerLineFor(appStrings(), state->chat(), std::nullopt, anna.id()).text, c.header);
        }
    }
}

TEST_F(ShellStateTest, DirectByUsername)
{
    run(state->openDirectWithUsername(QStringLiteral("nobody")));
    EXPECT_EQ(toasts, QStringList{appStrings().shellNoUserNamed(QStringLiteral("nobody"))});

    // Drops the toast about nobody, so the empty list below speaks for the user's own name only.
    toasts.clear();
    run(state->openDirectWithUsername(QStringLiteral("anna")));  // myself
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(state->chat(), nullptr);

    run(state->openDirectWithUsername(QStringLiteral("boris")));
    ASSERT_NE(state->chat(), nullptr);
    ASSERT_EQ(state->chat()->members().size(), 2u);
    // The user comes first and the peer second; directPeer picks the one who is not the user.
    EXPECT_EQ(state->chat()->members()[0].id(), anna.id());
    EXPECT_EQ(state->chat()->members()[1].id(), boris.id());
    EXPECT_EQ(state->directPeer()->id(), boris.id());
    EXPECT_TRUE(server.waitForRequest(Envelope::kPresenceQuery));
}

TEST_F(ShellStateTest, TheComposerTakesTheFocusOnlyWhereTheUserMayPost)
{
    // The last argument is the user's role in the chat. A member may post in a group, a reader may
    // not post in a channel.
    state->openChat(makeChat(5, "group"), {}, {}, QStringLiteral("member"));
    OpenChat* member = state->chat();
    ASSERT_TRUE(waitUntil([&] { return member->composerFocusRequests() == 1; }));
    state->openChat(makeChat(6, "channel"), {}, {}, QStringLiteral("reader"));
    OpenChat* reader = state->chat();
    // Focus requests arrive through the event loop. Letting it run gives a wrong request the
    // chance to show up before zero is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(reader->composerFocusRequests(), 0);
}

TEST_F(ShellStateTest, TitleBarValuesOfADirectChatWithoutAPeer)
{
    Chat self = makeChat(5, "direct");
    // Only the user is a member here, so there is no peer: the avatar id falls back to 0 and the
    // chat page has no target.
    state->openChat(self, {anna});
    EXPECT_EQ(state->chatAvatarId(), 0);
    EXPECT_FALSE(state->directPeer());
    state->openChatPage();
    EXPECT_EQ(state->mode(), ShellMode::chat);  // nothing to open
}

// --- rooms of a space ---

TEST_F(ShellStateTest, ARoomKeepsItsSpaceBehindItAndBackBringsItBackWithoutARequest)
{
    const Chat space = makeChat(10, "community", "Club");
    addRow(space, "author");
    // The last argument is the id of the space the room belongs to, here 10.
    addRow(makeChat(11, "group", "Room one", 10));
    addRow(makeChat(12, "group", "Room two", 10));
    state->openChat(space, {anna, boris}, {}, QStringLiteral("author"));
    OpenChat* spaceChat = state->chat();

    run(state->openRoom(makeChat(11, "group", "Room one", 10), 3));
    EXPECT_EQ(chatId(), 11);
    EXPECT_EQ(state->spaceChat(), spaceChat);
    ASSERT_TRUE(state->roomSpace());
    // Rooms are marked in the chat list through their space: with room 11 open, row 10 is the
    // selected one.
    EXPECT_EQ(state->selectedChatListId(), 10);

    // A second room of the same space keeps the same space behind.
    run(state->openRoom(makeChat(12, "group", "Room two", 10), 0));
    EXPECT_EQ(chatId(), 12);
    EXPECT_EQ(state->spaceChat(), spaceChat);

    // Compared after going back, to prove that the kept space returns without asking for the list
    // again. The pointer check below shows it is the same object.
    const int asked = listings;
    run(state->backToHome());
    EXPECT_EQ(state->chat(), spaceChat);
    EXPECT_EQ(state->mode(), ShellMode::chat);
    EXPECT_EQ(listings, asked);
    EXPECT_FALSE(state->roomSpace());
}

TEST_F(ShellStateTest, AFailedRoomRoadLeavesTheChatInFront)
{
    const Chat space = makeChat(10, "community", "Club");
    state->openChat(space, {anna}, {}, QStringLiteral("author"));
    OpenChat* spaceChat = state->chat();
    refuseList = true;
    bool sawChatModeWithoutChat = false;
    // The slot has no context object, so it is called directly on each signal. That catches a
    // passing moment of chat mode without a chat, which the checks at the end would miss.
    QObject::connect(state.get(), &ShellState::changed, [&] {
        if (state->mode() == ShellMode::chat && !state->chat())
            sawChatModeWithoutChat = true;
    });
    // openRoom passes the failure on to its caller, whereas openChatById turns it into a toast.
    EXPECT_ANY_THROW(run(state->openRoom(makeChat(11, "group", "Room", 10), 0)));
    EXPECT_EQ(state->chat(), spaceChat);
    EXPECT_EQ(state->mode(), ShellMode::chat);
    // The space is still the chat in front, so it must not be listed as kept behind as well.
    EXPECT_EQ(state->spaceChat(), nullptr);
    EXPECT_FALSE(state->roomSpace());
    EXPECT_FALSE(sawChatModeWithoutChat);

    // The next room opens normally.
    refuseList = false;
    run(state->openRoom(makeChat(11, "group", "Room", 10), 0));
    EXPECT_EQ(state->spaceChat(), spaceChat);
}

TEST_F(ShellStateTest, AChatOutsideTheSpaceLetsTheKeptSpaceGo)
{
    state->openChat(makeChat(10, "community"), {}, {}, QStringLiteral("author"));
    run(state->openRoom(makeChat(11, "group", "Room", 10), 0));
    ASSERT_NE(state->spaceChat(), nullptr);
    // Chat 5 is no room of space 10, so nothing needs the space behind it any longer.
    state->openChat(makeChat(5, "direct"), {});
    EXPECT_EQ(state->spaceChat(), nullptr);
    EXPECT_FALSE(state->roomSpace());
}

// --- pushes ---

TEST_F(ShellStateTest, PushesAboutTheChatInFront)
{
    addRow(makeChat(42, "group", "Old"));
    run(state->openChatById(42));

    Envelope update;
    *update.mutable_chat_updated()->mutable_chat() = makeChat(42, "channel", "New");
    server.push(update);
    // The push arrives later, so the condition is polled and tests the chat for null first. Kind
    // and title change in place and the mode stays chat.
    ASSERT_TRUE(waitUntil([this] { return state->chat() && state->chat()->chat().title() == "New"; }));
    EXPECT_EQ(state->chat()->chat().kind(), "channel");
    EXPECT_EQ(state->mode(), ShellMode::chat);

    Envelope otherGone;
    // Goes out ahead of the one for 42, so the shell meets a deletion of a chat it does not show
    // before its own.
    otherGone.mutable_chat_deleted()->set_chat_id(99);
    server.push(otherGone);
    Envelope gone;
    gone.mutable_chat_deleted()->set_chat_id(42);
    server.push(gone);
    ASSERT_TRUE(waitUntil([this] { return state->mode() == ShellMode::home; }));
    EXPECT_EQ(state->chat(), nullptr);
}

TEST_F(ShellStateTest, ANoticeIsShownAsAToast)
{
    // The notice travels to the shell as an event, so the toast is awaited rather than expected at
    // once.
    showNotice(QStringLiteral("Saved"));
    ASSERT_TRUE(waitUntil([this] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.front(), QStringLiteral("Saved"));
}

TEST_F(ShellStateTest, AStateThatIsGoneIgnoresLateAnswers)
{
    addRow(makeChat(42, "group"));
    // Started but not awaited, so the state is destroyed while the road is still open. Awaiting it
    // afterwards must end quietly, without touching the state that is gone.
    auto road = state->openChatById(42);
    state.reset();
    EXPECT_NO_THROW(tests::await(std::move(road)));
}

TEST_F(ShellStateTest, OnboardingShowsOncePerRegistration)
{
    int shown = 0;
    // The presenter is static and captures a local by reference, so it has to be removed before
    // this test returns.
    ShellState::setOnboardingPresenter([&] { ++shown; });
    // With a shell running, raising the flag presents the onboarding within this call and lowers
    // the flag again, which keeps maybeOnboard from showing it twice.
    onboardingDue().setValue(true);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(onboardingDue().value());
    state->maybeOnboard();  // the first frame comes later
    EXPECT_EQ(shown, 1);

    // Raised before the shell exists: shown after its first frame.
    state.reset();
    onboardingDue().setValue(true);
    // Making the shell does not present anything yet, so the count stays at 1 until the event loop
    // delivers the first frame.
    makeState();
    EXPECT_EQ(shown, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 2);
    ShellState::setOnboardingPresenter(nullptr);
}

// --- home pager ---

TEST_F(ShellStateTest, PagerFollowsTheHomeOrderOfTheSettings)
{
    // settings, feed, chats, apps, profile
    const int feed = pageOf(HomeScreen::feed);
    state->goToPage(feed);
    // Baseline for the rebuild counter: a settings change that leaves the home order alone must
    // not raise it.
    const int rebuilt = state->rebuilds();

    appSettings().setBarOpacity(0.5);  // not the order: nothing moves
    EXPECT_EQ(state->rebuilds(), rebuilt);

    // Feed moves to the end: it stays in view at its new index.
    appSettings().setScreens(
        {HomeScreen::settings, HomeScreen::chats, HomeScreen::apps, HomeScreen::profile, HomeScreen::feed}, {});
    // Feed moved from index 1 to the last of five places, so the pager follows it to 4 instead of
    // staying on 1, which is now chats.
    EXPECT_EQ(state->page(), 4);
    EXPECT_EQ(state->pager().page(), 4);
    EXPECT_EQ(state->lastOrder(), appSettings().value().homeOrder);

    // Hiding it moves the pager to chats.
    appSettings().setScreens(appSettings().value().homeOrder.mid(0, 4) << HomeScreen::feed, {HomeScreen::feed});
    // Feed is still last in the order but hidden, so it cannot stay in view. Chats stands second
    // in the new order, at index 1.
    EXPECT_EQ(state->page(), 1);
}

TEST_F(ShellStateTest, SwipesStayInsideTheOrder)
{
    state->goToPage(0);
    EXPECT_FALSE(state->canSwipeHome(-1));
    EXPECT_TRUE(state->canSwipeHome(1));
    // A swipe past the first page is ignored, so the index neither drops to -1 nor wraps round.
    state->swipeHome(-1);
    EXPECT_EQ(state->page(), 0);
    state->swipeHome(1);
    EXPECT_EQ(state->page(), 1);
    const int last = static_cast<int>(appSettings().value().homeOrder.size()) - 1;
    state->goToPage(last);
    EXPECT_FALSE(state->canSwipeHome(1));
}

TEST_F(ShellStateTest, WarmUpBuildsThePagesNearestFirstOneAtATime)
{
    // settings, feed, chats, apps, profile; the pager on chats (2).
    QCoreApplication::processEvents();  // the first frame
    // Collects the screens in the order they are first seen. The warmed set is read in full at
    // each tick, so screens already noted are skipped.
    std::vector<HomeScreen> order;
    QObject::connect(&state->warmTick(), &ChangeNotifier::changed, [&] {
        for (HomeScreen screen : state->warmed()) {
            if (std::find(order.begin(), order.end(), screen) == order.end())
                order.push_back(screen);
        }
    });
    // The first page is built within 100 ms of the first frame, and each of the next three
    // advances of 150 ms brings one more.
    clock.advance(100);
    EXPECT_EQ(order, std::vector<HomeScreen>{HomeScreen::feed});
    clock.advance(150);
    clock.advance(150);
    clock.advance(150);
    // From chats at 2, feed (1) and apps (3) are one step away, settings (0) and profile (4) two.
    // At equal distance the lower index goes first.
    EXPECT_EQ(order,
              (std::vector<HomeScreen>{HomeScreen::feed, HomeScreen::apps, HomeScreen::settings, HomeScreen::profile}));
    clock.advance(1000);
    // Four ticks for the four pages other than the one in view. The extra second adds none, so
    // warming stops when all are built.
    EXPECT_EQ(state->warmTick().value(), 4);
}

TEST_F(ShellStateTest, HomeMidScrollEntriesAreMadeOnFirstUse)
{
    // Reading an entry that does not exist yet creates it as false. Each screen has its own, so
    // setting the one for feed leaves apps untouched.
    EXPECT_FALSE(state->homeMidScroll(HomeScreen::feed).value());
    state->homeMidScroll(HomeScreen::feed).setValue(true);
    EXPECT_TRUE(state->homeMidScroll(HomeScreen::feed).value());
    EXPECT_FALSE(state->homeMidScroll(HomeScreen::apps).value());
}

}  // namespace
}  // namespace kestu
