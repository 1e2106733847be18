// A page dressed on one device, against the local server: another person's
// chat list row, open chat header, sender lines and open page of the owner
// wear it at once, and the owner's other device shows the new page, with no
// reload asked of anyone.
#include <gtest/gtest.h>

#include "app/boot/main.h"
#include "app/chat/chat_controller.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/protocol/page_decor.h"
#include "app/screens/app_shell.h"
#include "app/screens/chat_list/chat_list_view.h"
#include "app/screens/entity/entity_page.h"
#include "app/screens/profile/profile_view.h"
#include "app/screens/shell/bar_content.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/themes/page_decor/decor_views.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_accounts.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Fixture with Anna and Ben, who share a direct chat and a group. session() is the device that
// watches; benDresses() makes the change from a second connection, so whatever the watching side
// shows afterwards has reached it through the server.
class DressPushLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        anna = account("anna", "Anna");
        ben = account("ben", "Ben Stone");
        devserver::Store& store = server->store();
        // One base time for both messages: the direct chat's is a minute old and the group's ten
        // minutes, so their order does not depend on how fast the seeding runs.
        const std::int64_t now = devserver::nowSeconds();
        direct = devserver::directChat(store, anna, ben);
        devserver::postMessage(*server, direct, ben, QStringLiteral("see you"), now - 60);
        hikers = devserver::createChat(store, QStringLiteral("group"), QStringLiteral("Hikers"), anna, {anna, ben});
        devserver::postMessage(*server, hikers, ben, QStringLiteral("morning"), now - 600);
        // What the program installs for chats, the chat list and the pages.
        for (auto& step : Startup(HostHooks{}).steps())
            if (step.name == QLatin1String("session hooks") || step.name == QLatin1String("chat sending") ||
                step.name == QLatin1String("chat list") || step.name == QLatin1String("entity pages"))
                await(step.run());
        // The loop above runs only the startup steps these tests need, picked by name. The shell's
        // chrome is installed separately, and both must be in place before a test builds an
        // AppShell.
        installShellChrome();
    }

    void TearDown() override
    {
        // The shell goes first, while the session and the extension it was built with still exist;
        // the fixture's own members would be destroyed only after this function.
        shell.reset();
        setShellExtension(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    std::uint64_t account(const char* username, const char* name) { return localAccount(*server, username, name); }

    // Ben dresses his page on a device of his own.
    void benDresses(std::unique_ptr<ApiService>& device)
    {
        // The connection is handed back through the parameter, which keeps the return type void,
        // as ASSERT needs, and lets the caller keep the device alive. A failed ASSERT leaves only
        // this helper, so the tests still check the result themselves.
        device = signedInClient(QStringLiteral("ben"), QStringLiteral("ben-secret"));
        ASSERT_TRUE(device);
        // The frame travels as its own argument, beside the decor text that holds the cover and
        // the name effect. That is why the tests look for "fire" in two places.
        ASSERT_TRUE(await(api::setPageDecor(*device, QStringLiteral(R"({"cover":"ocean","name":"fire"})"),
                                            QStringLiteral("fire"), {}, QStringLiteral("On the ridge"), 0, 0)));
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<AppShell> shell;
    std::uint64_t anna = 0, ben = 0, direct = 0, hikers = 0;
};

// Finds a member's entry in a chat summary. The result points into the summary, so it is good only
// as long as that summary is; the test looks it up again after the push instead of keeping it.
const User* dressMember(const ChatSummary& summary, std::uint64_t id)
{
    for (const User& member : summary.members())
        if (member.id() == id)
            return &member;
    // Null when the person is not a member, which callers check before they read the dress.
    return nullptr;
}

TEST_F(DressPushLocal, AnotherPersonSeesTheNewDressInTheListHeaderSenderLinesAndPageAtOnce)
{
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    // Built after the login, so the chat list loads for Anna.
    shell = std::make_unique<AppShell>(true);
    shell->resize(600, 800);
    shell->show();
    ChatListView* list = nullptr;
    // The list is searched for on each try, since it may not exist yet, and it counts only once
    // the server's rows are in.
    ASSERT_TRUE(waitUntil([&] {
        list = shell->findChild<ChatListView*>();
        return list && list->model().serverLoaded();
    }));
    ChatListModel& model = list->model();
    const int directAt = model.indexOf(direct);
    const int hikersAt = model.indexOf(hikers);
    // Fatal, because a negative index would be used on chats() just below.
    ASSERT_GE(directAt, 0);
    ASSERT_GE(hikersAt, 0);
    ASSERT_NE(dressMember(model.chats()[directAt], ben), nullptr);
    // The starting state. Each place checked after the change is first shown to be bare here, so a
    // dress that was there all along cannot pass.
    EXPECT_EQ(dressMember(model.chats()[directAt], ben)->cover(), "");

    // The direct chat open in the shell, the group's messages in a chat of
    // their own, and Ben's page.
    shell->state().openChatFromSummary(model.chats()[directAt]);
    ASSERT_TRUE(waitUntil([&] { return shell->findChild<ChatTitleRow*>() != nullptr; }));
    EXPECT_EQ(shell->findChild<PageCover*>(QStringLiteral("chat nameplate")), nullptr);
    // A copy, not a reference into the model: the group chat gets its members from here, so a
    // later change to the list's row cannot be what changes its sender lines.
    const ChatSummary group = model.chats()[hikersAt];
    ChatController groupChat(group.chat(), {group.members().begin(), group.members().end()});
    // Carries only the chat and the sender, so the cover and name effect must be found through the
    // sender's id.
    ChatMessage fromBen;
    fromBen.set_chat_id(hikers);
    fromBen.set_sender_id(ben);
    EXPECT_EQ(groupChat.coverFor(fromBen), QString());
    QWidget window;
    window.resize(900, 700);
    window.show();
    // On the stack with a parent, which works because it is declared after the window: the page is
    // destroyed first and takes itself off the window's list of children.
    EntityPage page(EntityRef{QStringLiteral("user"), ben}, EntityPageActions{}, &window);
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.profile().has_value() && !page.isLoading(); }));
    EXPECT_EQ(page.findChild<PageCover*>(QStringLiteral("page cover")), nullptr);

    std::unique_ptr<ApiService> bensDevice;
    benDresses(bensDevice);
    // The four places may change in any order, so the wait ends when all have. Its result is not
    // checked on purpose: the ASSERTs that follow then tell which place was left behind.
    waitUntil([&] {
        // The index is asked for again on each try, as the rows may have moved since directAt was
        // read.
        const User* shown = dressMember(model.chats()[model.indexOf(direct)], ben);
        auto* plate = shell->findChild<PageCover*>(QStringLiteral("chat nameplate"));
        auto* cover = page.findChild<PageCover*>(QStringLiteral("page cover"));
        return shown && shown->cover() == "ocean" && plate && cover && groupChat.coverFor(fromBen) == "ocean";
    });
    ASSERT_EQ(dressMember(model.chats()[model.indexOf(direct)], ben)->cover(), "ocean");
    ASSERT_EQ(groupChat.coverFor(fromBen), QStringLiteral("ocean"));
    ASSERT_NE(page.findChild<PageCover*>(QStringLiteral("page cover")), nullptr);
    ASSERT_NE(shell->findChild<PageCover*>(QStringLiteral("chat nameplate")), nullptr);

    // The list's rows, every one Ben is in.
    for (const std::uint64_t chat : {direct, hikers}) {
        // The change was made once, on Ben's page, and must reach his entry in both rows, not only
        // in the chat that is open.
        const User* shown = dressMember(model.chats()[model.indexOf(chat)], ben);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->frame(), "fire");
        EXPECT_EQ(shown->cover(), "ocean");
        EXPECT_EQ(shown->name_style(), "fire");
    }
    // The header: the plate behind the title and the name effect on it.
    auto* plate = shell->findChild<PageCover*>(QStringLiteral("chat nameplate"));
    EXPECT_EQ(plate->look().cover, ProfileCover::ocean);
    // Searched from the title row down, so a styled name elsewhere in the shell is not picked up.
    auto* title = shell->findChild<ChatTitleRow*>()->findChild<StyledName*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->nameStyle(), NameStyle::fire);
    // The effect changes how the name is drawn, not the name.
    EXPECT_EQ(title->text(), QStringLiteral("Ben Stone"));
    // The group's sender lines.
    EXPECT_EQ(groupChat.nameStyleFor(fromBen), QStringLiteral("fire"));
    // The page, loaded again as it now stands.
    ASSERT_TRUE(page.profile());
    // The page holds the decor as text, so it is parsed before the cover is compared; the frame
    // and the status line are fields of their own.
    EXPECT_EQ(PageDecor::parse(page.profile()->decor()).cover(), "ocean");
    EXPECT_EQ(page.profile()->frame(), "fire");
    EXPECT_EQ(page.profile()->status_line(), "On the ridge");
    EXPECT_EQ(page.findChild<PageCover*>(QStringLiteral("page cover"))->look().cover, ProfileCover::ocean);
    // A null QString equals an empty one, so this says that the reload left no error.
    EXPECT_EQ(page.error(), QString());
}

TEST_F(DressPushLocal, TheOwnersOtherDeviceShowsTheNewPageAndWearsItsOwnNewFrame)
{
    // Here the watching session belongs to Ben himself, so the same account is signed in on two
    // devices.
    await(session().login(QStringLiteral("ben"), QStringLiteral("ben-secret")));
    QWidget window;
    window.resize(600, 800);
    window.show();
    ProfileView own(true, {}, &window);
    own.resize(600, 800);
    own.show();
    ASSERT_TRUE(waitUntil([&] { return !own.isLoading() && own.profile().has_value(); }));
    // An empty decor is the starting point that the wait further down relies on.
    EXPECT_EQ(own.profile()->decor(), "");
    ASSERT_NE(session().user(), nullptr);
    // Copied as a string, because the session's user may be replaced when the change arrives.
    const std::string email = session().user()->email();

    std::unique_ptr<ApiService> otherDevice;
    benDresses(otherDevice);
    // The profile is tested on each try before its decor is read. Nothing here asks the view to
    // reload.
    ASSERT_TRUE(waitUntil([&] { return own.profile() && !own.profile()->decor().empty(); }));
    EXPECT_EQ(PageDecor::parse(own.profile()->decor()).name(), "fire");
    EXPECT_EQ(own.profile()->status_line(), "On the ridge");
    auto* backdrop = own.findChild<CoverBackdrop*>();
    ASSERT_NE(backdrop, nullptr);
    // The backdrop can exist without a cover, so both are checked before the look is read.
    ASSERT_NE(backdrop->cover(), nullptr);
    EXPECT_EQ(backdrop->cover()->look().cover, ProfileCover::ocean);
    // The signed-in user wears the new frame; the rest of it stays.
    EXPECT_EQ(session().user()->frame(), "fire");
    EXPECT_EQ(session().user()->name_style(), "fire");
    // The change brings only the dress, so a field it has nothing to do with must come through
    // untouched.
    EXPECT_EQ(session().user()->email(), email);
}

}  // namespace
}  // namespace kestu::tests
