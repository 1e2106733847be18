// The entity page against the local server: following and unfollowing a
// person, subscribing to a channel, a direct request to a person who takes
// them only by request, blocking and unblocking from the page, and pages
// edited (the own page with an emblem, an owned community) and read back by
// a second client; refusals of what a caller may not change.
#include <gtest/gtest.h>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/blocks.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/entity/edit_page_sheet.h"
#include "app/screens/entity/entity_page.h"
#include "app/widgets/buttons.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Fixture for a live server in the same process, with session() signed in as Anna and the pages
// built as children of one window. People and chats are written straight into the store, so each
// test starts from known rows and only the action under test goes through the client.
class EntityServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        anna = account("anna", "Anna");
        ben = account("ben", "Ben Stone");
        dave = account("dave", "Dave");
        // Dave is the only person here set to take messages by request, which is what his page
        // later reports as direct_access "request".
        devserver::setPageDetails(server->store(), dave, QStringLiteral("Guide"), {QStringLiteral("alps")},
                                  QStringLiteral("request"));
        // Ben is the only member, so Anna's view of the channel starts with joined() false and the
        // subscribe test has something to change.
        channel = devserver::createChat(server->store(), QStringLiteral("channel"), QStringLiteral("Trail news"), ben,
                                        {ben});
        // Publicity and the handle are written by SQL after the chat exists. The channel page is
        // expected to show its invite link to Anna, who is not a member.
        server->store().run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'trailnews' WHERE id = ?"),
                            {qint64(channel)});
        // Anna owns the community and Ben is a plain member: she may edit it, while he can still
        // read it back as the second client.
        club = devserver::createChat(server->store(), QStringLiteral("community"), QStringLiteral("Crew"), anna,
                                     {anna, ben});
        // The password follows the pattern set in account(): the username plus "-secret". The
        // login comes after the seeding, so the session never sees a half-built world.
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        window.resize(900, 700);
        window.show();
    }
    void TearDown() override
    {
        window.hide();
        // The session goes while the server is still up, because the fixture's members are
        // destroyed only after TearDown returns. Resetting the config keeps this server's address
        // out of the next test.
        setSession(nullptr);
        ServerConfig::reset();
    }

    std::uint64_t account(const char* username, const char* name)
    {
        const QString user = QString::fromLatin1(username);
        return devserver::createAccount(*server, {user, user + QStringLiteral("@example.com"),
                                                  user + QStringLiteral("-secret"), QString::fromLatin1(name), true});
    }
    // Builds a page and returns it once its first load has ended. A load that ends in failure is
    // returned too, so callers check profile() before they read it.
    std::unique_ptr<EntityPage> pageFor(EntityRef ref)
    {
        EntityPageActions actions;
        // Records the chat instead of opening it, so a test can see that the page asked for it.
        // The callback holds the fixture's this; the page is a local of the test body and is gone
        // before the fixture.
        actions.openChat = [this](const Chat& chat) { opened.push_back(chat); };
        auto page = std::make_unique<EntityPage>(std::move(ref), std::move(actions), &window);
        page->resize(900, 700);
        page->show();
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        return page;
    }
    // Ben's view, through a connection of his own.
    Profile asBen(const QString& kind, std::uint64_t id)
    {
        // A service separate from session(), so the answer cannot come from anything Anna's client
        // holds. It lives only for this call.
        ApiService other;
        other.connect();
        // The transport has to be up before the login request is sent over it.
        EXPECT_TRUE(await(other.awaitTransport()));
        const AuthResult signedIn = await(api::login(other, QStringLiteral("ben"), QStringLiteral("ben-secret")));
        // The login was made on the bare service, not through a session, so the socket it names is
        // marked healthy here by hand.
        other.markHealthy(signedIn.socket);
        auto asking = api::profile(other, kind, id);
        const std::optional<Profile> page = await(std::move(asking));
        EXPECT_TRUE(page.has_value());
        // With no page, the failure is already recorded above; the empty Profile lets the caller's
        // comparisons fail in turn instead of reading an empty optional.
        return page.value_or(Profile{});
    }

    // Declared first, so destroyed last: the folder outlives the server and the window.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    QWidget window;
    std::uint64_t anna = 0, ben = 0, dave = 0, channel = 0, club = 0;
    std::vector<Chat> opened;
};

TEST_F(EntityServerTest, FollowAndUnfollowAPersonFromThePage)
{
    auto page = pageFor({QStringLiteral("user"), ben});
    ASSERT_TRUE(page->profile());
    EXPECT_FALSE(page->profile()->following());
    EXPECT_EQ(page->profile()->follower_count(), 0u);
    ASSERT_NE(page->findChild<QWidget*>(QStringLiteral("follow button")), nullptr);
    page->runFollow();
    // The page must be idle as well as changed, so that the next action does not start while this
    // one is still running.
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy() && page->profile()->following(); }));
    EXPECT_EQ(page->profile()->follower_count(), 1u);
    // Followed, only the message button is left, in the primary look.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("follow button")), nullptr);
    page->runMenuEntry(EntityMenuEntry::unfollow);
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy() && !page->profile()->following(); }));
    EXPECT_EQ(page->profile()->follower_count(), 0u);
    // The page could show the right state from its own memory, so the store is asked too. An
    // invalid value means that no row was found.
    EXPECT_FALSE(server->store()
                     .value(QStringLiteral("SELECT 1 FROM follows WHERE user_id = ? AND followee_id = ?"),
                            {qint64(anna), qint64(ben)})
                     .isValid());
}

TEST_F(EntityServerTest, SubscribeToAChannelAndItsAddress)
{
    auto page = pageFor({QStringLiteral("channel"), channel});
    ASSERT_TRUE(page->profile());
    EXPECT_FALSE(page->profile()->joined());
    auto* main = page->findChild<PanelButton*>(QStringLiteral("main button"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->label(), appStrings().commonSubscribe());
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("invite link")), nullptr);
    // Joins first and then asks for the chat to be opened, so the openChat callback is the sign
    // that the whole action has run.
    page->runMainAction();
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.front().id(), channel);
    EXPECT_TRUE(devserver::isMember(server->store(), channel, anna));
    // Going to another id and back makes the page load again from the server. Both calls run back
    // to back, so the first load may still be under way when the second is asked for, and the
    // profile checked below has to be the second one's.
    page->setReference({QStringLiteral("channel"), channel + 1000});
    page->setReference({QStringLiteral("channel"), channel});
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    ASSERT_TRUE(page->profile());
    EXPECT_TRUE(page->profile()->joined()) << page->profile()->ShortDebugString() << " gen " << page->loadGeneration();
    // The button is looked up anew, because the earlier pointer belongs to the page as it was
    // before the reload. A member is offered Open where a stranger was offered Subscribe.
    EXPECT_EQ(page->findChild<PanelButton*>(QStringLiteral("main button"))->label(), appStrings().mediaOpen());
}

TEST_F(EntityServerTest, ADirectRequestToAPersonWhoTakesRequests)
{
    auto page = pageFor({QStringLiteral("user"), dave});
    ASSERT_TRUE(page->profile());
    EXPECT_EQ(page->profile()->direct_access(), "request");
    // What the page sends, as the dialog would give it.
    DirectRequest request;
    request.set_recipient_id(dave);
    request.set_text("Hello, could you guide us on Saturday?");
    // A refusal would throw out of await and fail the test, so getting past this line means the
    // server took the request.
    await(api::directRequest(session().api(), request));
    // The server now says pending, and a second request is refused.
    page->setReference({QStringLiteral("user"), dave + 1000});
    page->setReference({QStringLiteral("user"), dave});
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->profile()->direct_access(), "pending");
    // The very same request is sent again, so the only difference from the accepted one is that
    // the first is still pending.
    EXPECT_THROW(await(api::directRequest(session().api(), request)), ApiException);
    // A person who closed their messages cannot be asked; neither can an
    // empty request go.
    devserver::setPageDetails(server->store(), ben, {}, {}, QStringLiteral("nobody"));
    DirectRequest closed;
    closed.set_recipient_id(ben);
    closed.set_text("hi");
    EXPECT_THROW(await(api::directRequest(session().api(), closed)), ApiException);
    // Ben takes requests again, so the blank text is the one reason left for the refusal below.
    devserver::setPageDetails(server->store(), ben, {}, {}, QStringLiteral("request"));
    // Text of spaces alone counts as empty; it is the server that refuses it, since the call is
    // made without the page.
    closed.set_text("   ");
    EXPECT_THROW(await(api::directRequest(session().api(), closed)), ApiException);
}

TEST_F(EntityServerTest, BlockAndUnblockFromThePage)
{
    auto page = pageFor({QStringLiteral("user"), ben});
    ASSERT_TRUE(page->profile());
    await(api::setBlocked(session().api(), ben, true));
    // The block was set by a direct call and not through the page, so the client's own record,
    // which isBlocked() reads, is brought into line by hand.
    rememberBlock(ben, true);
    const std::vector<EntityMenuRow> blockedRows = entityMenuRows(*page->profile(), true, isBlocked(ben), false,
                                                                  appStrings());
    // Unblock takes the last place in the menu of a person who is already blocked.
    EXPECT_EQ(blockedRows.back().entry, EntityMenuEntry::unblock);
    EXPECT_TRUE(devserver::isBlockedBy(server->store(), anna, ben));
    // The server's row goes before its answer reaches the page: the page's
    // own end of the action is what is waited for.
    bool acted = false;
    // Connected before the action starts, so the signal cannot be missed.
    QObject::connect(page.get(), &EntityPage::acted, page.get(), [&] { acted = true; });
    page->runMenuEntry(EntityMenuEntry::unblock);
    ASSERT_TRUE(waitUntil([&] { return acted; }));
    EXPECT_FALSE(devserver::isBlockedBy(server->store(), anna, ben));
    // Both sides must agree: the server's row is gone and the client's record is cleared as well.
    EXPECT_FALSE(isBlocked(ben));
}

TEST_F(EntityServerTest, TheOwnPageWithAnEmblemIsSeenByASecondClient)
{
    // value() throws if there is no page, which ends the test here rather than editing an empty
    // profile.
    Profile mine = await(api::profile(session().api(), QStringLiteral("user"), anna)).value();
    // Held by QPointer because the sheet may be deleted once it has saved; the pointer then reads
    // as null.
    QPointer<EditPageSheet> sheet = new EditPageSheet(&window, mine, {});
    sheet->setName(QStringLiteral("Anna Berg"));
    sheet->setDescription(QStringLiteral("Climber"));
    sheet->setTags(QStringLiteral("rock, ice"));
    sheet->setEmblem(QStringLiteral("🧗"));
    auto saving = sheet->save();
    // Either end counts: the sheet is gone, or it is still there and no longer saving. In the
    // second case the check below prints the sheet's error, if it has one.
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isSaving(); }));
    if (sheet)
        EXPECT_TRUE(sheet->errorText().isEmpty()) << sheet->errorText().toStdString();
    const Profile seen = asBen(QStringLiteral("user"), anna);
    EXPECT_EQ(seen.title(), "Anna Berg");
    EXPECT_EQ(seen.emblem(), "🧗");
    EXPECT_EQ(seen.description(), "Climber");
    // The one typed string is split at the comma and the space after it is dropped, so "rock, ice"
    // comes back as two tags in the order typed.
    EXPECT_EQ(std::vector<std::string>(seen.tags().begin(), seen.tags().end()),
              (std::vector<std::string>{"rock", "ice"}));
}

TEST_F(EntityServerTest, AnOwnedCommunityIsEditedFieldByFieldAndRefusedToOthers)
{
    Profile page = await(api::profile(session().api(), QStringLiteral("chat"), club)).value();
    EXPECT_EQ(page.my_role(), "author");
    // The chat id aims the sheet at the community; the own-page test passes empty options instead.
    QPointer<EditPageSheet> sheet = new EditPageSheet(&window, page, {.chatId = club});
    sheet->setName(QStringLiteral("Trail crew"));
    sheet->setDescription(QStringLiteral("We keep the trails open"));
    sheet->setHandle(QStringLiteral("trailcrew"));
    // The door chosen here is what comes back as join_policy.
    sheet->chooseDoor(QStringLiteral("request"));
    sheet->setPublic(true);
    auto saving = sheet->save();
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isSaving(); }));
    // Ben reads the page over his own connection, so these values have been through the server and
    // are not the sheet's own copies.
    const Profile seen = asBen(QStringLiteral("chat"), club);
    EXPECT_EQ(seen.title(), "Trail crew");
    EXPECT_EQ(seen.description(), "We keep the trails open");
    EXPECT_EQ(seen.handle(), "trailcrew");
    EXPECT_EQ(seen.join_policy(), "request");
    EXPECT_TRUE(seen.is_public());

    // A rename alone keeps every other field.
    UpdateProfileOptions renameOnly;
    // Options with nothing set must not clear anything: only the title passed beside them changes.
    await(api::updateProfile(session().api(), club, QStringLiteral("Trail crew 2"), renameOnly));
    const Profile renamed = asBen(QStringLiteral("chat"), club);
    EXPECT_EQ(renamed.title(), "Trail crew 2");
    EXPECT_EQ(renamed.description(), "We keep the trails open");
    EXPECT_EQ(renamed.handle(), "trailcrew");
    EXPECT_EQ(renamed.join_policy(), "request");

    // What a caller may not change is refused with a reason.
    struct Case {
        // One refused call: the chat it aims at and the options it carries. The title is the same
        // "x" for all.
        std::uint64_t chat;
        UpdateProfileOptions options;
    };
    UpdateProfileOptions badDoor;
    badDoor.joinPolicy = QStringLiteral("sometimes");
    UpdateProfileOptions badHandle;
    badHandle.handle = QStringLiteral("no spaces here");
    UpdateProfileOptions takenHandle;
    // "ben" is the username of an account, so a community cannot take it as its handle.
    takenHandle.handle = QStringLiteral("ben");
    UpdateProfileOptions ownHandle;
    ownHandle.handle = QStringLiteral("someoneelse");
    // The first three aim at Anna's own community and differ only in one bad value. The fourth is
    // a bare rename of Ben's channel, where nothing but the ownership is wrong. The last pairs
    // chat id 0 with a well-formed handle.
    const Case cases[] = {{club, badDoor}, {club, badHandle}, {club, takenHandle}, {channel, {}}, {0, ownHandle}};
    for (const Case& c : cases)
        EXPECT_THROW(await(api::updateProfile(session().api(), c.chat, QStringLiteral("x"), c.options)),
                     ApiException);
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

// The demo world as `scripts/run` serves it, seen by its first account: each
// page in its layout with the main button its rules give.
class EntityDemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        // Swallows the server's messages, so they do not mix with the test output.
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        const std::vector<devserver::DemoAccount> accounts = devserver::seedDemo(*server);
        ASSERT_FALSE(accounts.empty());
        // The seeding returns the accounts with their passwords, so the test does not have to
        // repeat them. The first one is the viewer for every page below.
        await(session().login(accounts[0].username, accounts[0].password));
        window.resize(1280, 800);
        window.show();
    }
    void TearDown() override
    {
        window.hide();
        setSession(nullptr);
        ServerConfig::reset();
    }
    // Gives 0 when the query finds no row, so a name missing from the demo data shows up as a page
    // without a profile in pageFor().
    std::uint64_t value(const QString& sql) { return server->store().value(sql).toULongLong(); }
    std::unique_ptr<EntityPage> pageFor(EntityRef ref)
    {
        // Empty actions are enough, since this test only looks at the pages and runs nothing on
        // them.
        auto page = std::make_unique<EntityPage>(std::move(ref), EntityPageActions{}, &window);
        page->resize(1280, 800);
        page->show();
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        EXPECT_TRUE(page->profile().has_value());
        return page;
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    QWidget window;
};

TEST_F(EntityDemoTest, EveryDemoPageOpensInItsLayout)
{
    // The four pages are siblings in one window and stay alive together, so each lookup starts
    // from its own page and not from the window.
    auto bob = pageFor({QStringLiteral("user"), value(QStringLiteral("SELECT id FROM users WHERE username = 'bob'"))});
    EXPECT_NE(bob->findChild<QWidget*>(QStringLiteral("profile identity row")), nullptr);
    EXPECT_NE(bob->findChild<QWidget*>(QStringLiteral("section tabs")), nullptr);
    EXPECT_EQ(bob->profile()->content().sections_size(), 2);
    EXPECT_GT(bob->profile()->tags_size(), 0);

    auto fern = pageFor({QStringLiteral("user"), value(QStringLiteral("SELECT id FROM users WHERE username = 'fern'"))});
    auto* ask = fern->findChild<QWidget*>(QStringLiteral("message button"));
    ASSERT_NE(ask, nullptr);
    // Fern's button is there like any other person's, but its label offers a direct request
    // instead of a message.
    EXPECT_EQ(entityMessageButton(*fern->profile(), appStrings()).label, appStrings().profileSendDirectRequest());

    auto news = pageFor({QStringLiteral("channel"), value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailnews'"))});
    // A channel is laid out without the identity row that Bob's page has; the invite link and
    // description are there instead.
    EXPECT_EQ(news->findChild<QWidget*>(QStringLiteral("profile identity row")), nullptr);
    EXPECT_NE(news->findChild<QWidget*>(QStringLiteral("invite link")), nullptr);
    EXPECT_NE(news->findChild<QWidget*>(QStringLiteral("entity description")), nullptr);

    auto crew = pageFor({QStringLiteral("community"), value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'"))});
    // The viewer already belongs to the crew, so the main button opens it, although its join
    // policy is "request" for others.
    EXPECT_EQ(crew->findChild<PanelButton*>(QStringLiteral("main button"))->label(), appStrings().mediaOpen());
    // The demo user owns the crew: its page offers the editor.
    EXPECT_NE(crew->findChild<QWidget*>(QStringLiteral("edit page button")), nullptr);
    EXPECT_EQ(crew->profile()->join_policy(), "request");
}

}  // namespace
}  // namespace kestu::tests
