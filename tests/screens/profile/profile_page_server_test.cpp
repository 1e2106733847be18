// A decorated page read from the local server: the entity page wears the
// owner's cover, ornament, styled name, button effects and backdrop, and a
// page without decoration wears none of them.
#include <gtest/gtest.h>

#include "app/net/api_chats.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/entity/entity_page.h"
#include "app/screens/entity/entity_seams.h"
#include "app/screens/profile/profile_backdrop.h"
#include "app/screens/profile/profile_seams.h"
#include "app/shell_port/shell_hooks.h"
#include "app/theme/theme.h"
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

// Runs real pages against a local server with three accounts: Anna, who is signed in and looks,
// Ben, whose page is decorated, and Carl, whose page is plain. The decorations reach the pages
// through shared seams and hooks, which outlive a single test, so SetUp installs them and TearDown
// puts them back.
class ProfilePageServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied before installPageDecorations() runs, because the seams are one shared object and
        // TearDown needs the earlier state to write back.
        plainSeams = entityPageSeams();
        installPageDecorations();
        server = startLocalServer();
        ASSERT_TRUE(server);
        anna = account("anna", "Anna");
        ben = account("ben", "Ben Stone");
        carl = account("carl", "Carl");
        ProfilePalette palette;
        palette.set_background(0xFF102030);
        palette.set_accent(0xFFFF7A59);
        palette.set_text(0xFFF0F0F0);
        palette.set_subtext(0xFFA0A0A0);
        // Needs Ben's id, so his account comes first. The decoration goes straight into the
        // server's store before Anna signs in and before any page is opened, so the first load
        // already carries it. Carl gets none.
        devserver::setPageDecor(
            server->store(), ben,
            {QStringLiteral("gold"), QStringLiteral("On the ridge"),
             R"({"cover":"aurora","ornament":"snow","name":"rainbow","buttons":"glow","background":"waves"})", 0, 0,
             palette});
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        window.resize(900, 700);
        window.show();
    }
    void TearDown() override
    {
        window.hide();
        // Assigned through the reference that entityPageSeams() returns, which resets the seams
        // for whichever test runs next.
        entityPageSeams() = plainSeams;
        shellHooks().peerTitle = nullptr;
        setSession(nullptr);
        ServerConfig::reset();
    }

    std::uint64_t account(const char* username, const char* name) { return localAccount(*server, username, name); }
    // The caller owns the page although the window is its parent: deleting it through the
    // unique_ptr takes it off the window's children. A load that does not end in time is reported
    // by the EXPECT, but the page is still returned, so the tests check profile() before going on.
    std::unique_ptr<EntityPage> pageFor(std::uint64_t id)
    {
        auto page = std::make_unique<EntityPage>(EntityRef{QStringLiteral("user"), id}, EntityPageActions{}, &window);
        page->resize(900, 700);
        page->show();
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        return page;
    }

    EntityPageSeams plainSeams;
    TempAppFolder folder;
    // Members are destroyed in reverse order, so the window and whatever still lies on it go
    // before the server, and the server before the folder.
    std::unique_ptr<devserver::Server> server;
    QWidget window;
    std::uint64_t anna = 0, ben = 0, carl = 0;
};

TEST_F(ProfilePageServerTest, ADecoratedPageWearsEverySlotAndThePagesColours)
{
    auto page = pageFor(ben);
    ASSERT_TRUE(page->profile());
    auto* cover = page->findChild<PageCover*>(QStringLiteral("page cover"));
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->look().cover, ProfileCover::aurora);
    // On a page the cover moves; the nameplate in the chat title, with the same aurora, must stand
    // still.
    EXPECT_TRUE(cover->clock().running());
    EXPECT_EQ(cover->geometry(), cover->parentWidget()->rect()) << "behind the whole identity line";
    auto* ornament = page->findChild<PageOrnament*>(QStringLiteral("page ornament"));
    ASSERT_NE(ornament, nullptr);
    EXPECT_EQ(ornament->ornament(), OrnamentKind::snow);
    auto* name = page->findChild<StyledName*>(QStringLiteral("styled name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->nameStyle(), NameStyle::rainbow);
    EXPECT_EQ(name->text(), QStringLiteral("Ben Stone"));
    const auto buttons = page->findChildren<EffectButton*>(QStringLiteral("effect button"));
    // Without this check an empty list would let the loop below pass without looking at a single
    // button.
    ASSERT_FALSE(buttons.isEmpty());
    for (EffectButton* button : buttons)
        EXPECT_EQ(button->effect(), ButtonEffectKind::glow);
    auto* backdrop = page->findChild<ProfileBackdrop*>(QStringLiteral("profile backdrop"));
    ASSERT_NE(backdrop, nullptr);
    ASSERT_NE(backdrop->background(), nullptr);
    EXPECT_EQ(backdrop->background()->background(), BackgroundKind::waves);
    ASSERT_TRUE(backdrop->pageSkin());
    // The same object, not merely equal colours: a widget deep in the page finds the skin that the
    // backdrop holds.
    EXPECT_EQ(&skinOf(name), backdrop->pageSkin().get()) << "the page reads its owner's colours";
    EXPECT_NE(skinOf(name).accent, skinOf(nullptr).accent);
}

TEST_F(ProfilePageServerTest, APlainPageWearsNoDecoration)
{
    auto page = pageFor(carl);
    ASSERT_TRUE(page->profile());
    // Searched by type without an object name, so a decoration under any name would be found and
    // fail the test.
    EXPECT_EQ(page->findChild<PageCover*>(), nullptr);
    EXPECT_EQ(page->findChild<PageOrnament*>(), nullptr);
    EXPECT_EQ(page->findChild<StyledName*>(), nullptr);
    EXPECT_EQ(page->findChild<EffectButton*>(), nullptr);
    auto* backdrop = page->findChild<ProfileBackdrop*>();
    // The backdrop itself exists on a plain page too; it just holds neither a skin nor a
    // background.
    ASSERT_NE(backdrop, nullptr);
    EXPECT_FALSE(backdrop->pageSkin());
    EXPECT_EQ(backdrop->background(), nullptr);
}

TEST_F(ProfilePageServerTest, TheChatTitleRowWearsThePeersNameplateAndNameEffectAsTheServerSendsThem)
{
    // All three are members, so one chat list read by Anna brings the user records of both Ben and
    // Carl.
    devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Hikers"), anna, {anna, ben, carl});
    // Ben's dress reaches Anna with the chat's members.
    std::optional<User> shownBen, shownCarl;
    for (const ChatSummary& summary : await(api::listChats(session().api())))
        for (const User& member : summary.members()) {
            // The optionals hold copies, so both users can be used after the loop over the list
            // has ended.
            if (member.id() == ben)
                shownBen = member;
            if (member.id() == carl)
                shownCarl = member;
        }
    ASSERT_TRUE(shownBen && shownCarl);
    ASSERT_TRUE(shellHooks().peerTitle);
    QWidget area(&window);
    area.resize(300, 44);
    // The hook does two things: it returns the name widget to show, and it lays the nameplate into
    // the area as a child, which is why the plate is looked up there rather than returned.
    QWidget* name = shellHooks().peerTitle(*shownBen, QStringLiteral("Ben Stone"), &area);
    auto* styled = qobject_cast<StyledName*>(name);
    ASSERT_NE(styled, nullptr);
    EXPECT_EQ(styled->nameStyle(), NameStyle::rainbow);
    EXPECT_EQ(styled->text(), QStringLiteral("Ben Stone"));
    auto* plate = area.findChild<PageCover*>(QStringLiteral("chat nameplate"));
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->look().cover, ProfileCover::aurora);
    EXPECT_EQ(plate->look().radius, 14);
    EXPECT_TRUE(plate->look().still);
    // The side fade is optional, so it must be known to be set before the next line dereferences
    // it.
    ASSERT_TRUE(plate->look().fade.side);
    EXPECT_DOUBLE_EQ(*plate->look().fade.side, 0.55);
    EXPECT_FALSE(plate->clock().running()) << "a nameplate never moves";
    // The area's own rect starts at (0, 0), the plate's geometry is in the area's coordinates, and
    // so equal rects mean that the plate fills it.
    EXPECT_EQ(plate->geometry(), area.rect()) << "behind the whole title";

    // Carl wears nothing: the plain title stays and nothing lies behind it.
    QWidget plainArea(&window);
    EXPECT_EQ(shellHooks().peerTitle(*shownCarl, QStringLiteral("Carl"), &plainArea), nullptr);
    EXPECT_EQ(plainArea.findChild<PageCover*>(), nullptr);
}

}  // namespace
}  // namespace kestu::tests
