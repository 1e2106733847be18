// The space's settings, its members sheet and its roles screen follow the
// server while they are open: when the author takes a power from the person
// looking at them, the controls it gave go at once, a question asked under it
// closes, and a change sent on the old gates comes back refused with the
// server's reason. Against the local server, the cast of
// tests/support/space_cast.h and this process's own session as one of it.
#include <gtest/gtest.h>

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/spaces/members_sheet.h"
#include "app/screens/spaces/roles_screen.h"
#include "app/screens/spaces/space_settings.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/qt_print.h"
#include "tests/support/space_cast.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class SpaceGatesScreensTest : public ::testing::Test {
protected:
    using Who = const std::string&;

    void SetUp() override
    {
        ASSERT_TRUE(cast.start());
        Pressable::setAnimationDuration(0);
        window.resize(480, 900);
        installAppMessenger(&window);
        window.show();
    }

    void TearDown() override
    {
        delete settings.data();
        delete sheet.data();
        delete roles.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // This process's session as one of the cast.
    void signInAs(const std::string& who)
    {
        await(session().login(QString::fromStdString(who), SpaceCast::password(who)));
    }

    Chat space() { return await(api::space(cast.api("author"), cast.space)).space(); }

    void openSettings(const char* role)
    {
        settings = new SpaceSettingsScreen(space(), QString::fromLatin1(role), {}, {}, &window);
        settings->resize(480, 900);
        settings->show();
        ASSERT_TRUE(waitUntil([&] { return settings->isLoaded(); }));
    }

    void openSheet(const char* role)
    {
        std::vector<User> members;
        std::map<std::uint64_t, QString> roles;
        for (const char* who : {"author", "redactor", "warden", "member"}) {
            User user;
            user.set_id(cast.ids[who]);
            user.set_username(who);
            user.set_name(who);
            members.push_back(user);
            roles[user.id()] = devserver::roleIn(cast.server->store(), cast.space, user.id());
        }
        sheet = new MembersSheet(space(), std::move(members), QString::fromLatin1(role), std::move(roles), &window);
        sheet->resize(480, 800);
        sheet->show();
        ASSERT_TRUE(waitUntil([&] { return sheet->customRoles().has_value(); }));
    }

    // Whether the control is there, once what went is gone.
    template <class Root>
    static bool shows(Root* root, const QString& name)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* found = root ? root->template findChild<QWidget*>(name) : nullptr;
        return found && !found->isHidden();
    }

    bool banOn(Who who)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* row = sheet->findChild<QWidget*>(QStringLiteral("member %1").arg(cast.ids[who]));
        return row && shows(row, QStringLiteral("ban member"));
    }

    static QString toast()
    {
        return appMessenger() && appMessenger()->isShowing() ? appMessenger()->currentText() : QString();
    }

    TempAppFolder folder;
    SpaceCast cast;
    QWidget window;
    QPointer<SpaceSettingsScreen> settings;
    QPointer<MembersSheet> sheet;
    QPointer<RolesScreen> roles;
};

// The redactor is made a plain member while the settings are open: the bans
// row and the voice and welcome sections go, and a welcome sent on the old
// gates is refused with the server's words and taken back.
TEST_F(SpaceGatesScreensTest, TheSettingsLoseWhatARoleTakenAwayGave)
{
    signInAs("redactor");
    openSettings("redactor");
    // Rows laid in after the page was shown show once their turn comes.
    ASSERT_TRUE(waitUntil([&] {
        return shows(settings.data(), QStringLiteral("bans row")) &&
               shows(settings.data(), QStringLiteral("voice video")) &&
               shows(settings.data(), QStringLiteral("welcome text"));
    }));
    const std::string before = settings->config()->welcome();

    await(api::addMember(cast.api("author"), cast.space, cast.ids["redactor"], QStringLiteral("member")));
    // Sent before the screen heard of it.
    runLogged(settings->configure([](SpaceConfig& config) { config.set_welcome("mine now"); }),
              QStringLiteral("test: welcome"));
    ASSERT_TRUE(waitUntil([&] { return toast() == QStringLiteral("not allowed"); })) << toast().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !settings->isBusy(); }));
    EXPECT_EQ(settings->config()->welcome(), before);

    ASSERT_TRUE(waitUntil([&] { return !shows(settings.data(), QStringLiteral("bans row")); }));
    EXPECT_EQ(settings->myRole(), QStringLiteral("member"));
    EXPECT_FALSE(settings->mayConfigure());
    EXPECT_FALSE(shows(settings.data(), QStringLiteral("voice video")));
    EXPECT_FALSE(shows(settings.data(), QStringLiteral("welcome text")));
    EXPECT_TRUE(shows(settings.data(), QStringLiteral("roles row")));
}

// The warden's role (and its manage_members) is taken away, then every member
// is given manage_members: the bans row goes and comes back.
TEST_F(SpaceGatesScreensTest, TheSettingsFollowACustomRoleAndTheMembersPowers)
{
    signInAs("warden");
    openSettings("member");
    ASSERT_TRUE(waitUntil([&] { return shows(settings.data(), QStringLiteral("bans row")); }));

    await(api::grantRole(cast.api("author"), cast.space, cast.ids["warden"], cast.wardenRole, false));
    ASSERT_TRUE(waitUntil([&] { return !shows(settings.data(), QStringLiteral("bans row")); }));
    EXPECT_FALSE(settings->mayBan());

    await(api::spaceSettings(cast.api("author"), cast.space, std::nullopt,
                             QStringList{QStringLiteral("post"), QStringLiteral("manage_members")}));
    ASSERT_TRUE(waitUntil([&] { return shows(settings.data(), QStringLiteral("bans row")); }));
    EXPECT_TRUE(settings->mayBan());
}

// The redactor is made a plain member while the members sheet is open, with
// the role picker of a member in front: the ban buttons and the picker go, and
// a role given on the old gates comes back refused with the server's reason.
TEST_F(SpaceGatesScreensTest, TheMembersSheetLosesWhatARoleTakenAwayGave)
{
    signInAs("redactor");
    openSheet("redactor");
    ASSERT_TRUE(waitUntil([&] { return banOn("member"); }));
    ASSERT_TRUE(sheet->showsLeave());
    sheet->pickRoles(cast.ids["member"]);
    ASSERT_TRUE(waitUntil([&] { return shows(&window, QStringLiteral("role picker")); }));

    await(api::addMember(cast.api("author"), cast.space, cast.ids["redactor"], QStringLiteral("member")));
    await(sheet->setCustomRole(cast.ids["member"], cast.wardenRole, true));
    ASSERT_TRUE(sheet->error().has_value());
    EXPECT_EQ(*sheet->error(), QStringLiteral("managing roles needs the manage_roles power"));
    EXPECT_FALSE(devserver::isMember(cast.server->store(), cast.wardens, cast.ids["member"]));

    ASSERT_TRUE(waitUntil([&] { return !banOn("member"); }));
    EXPECT_FALSE(sheet->mayBan());
    EXPECT_TRUE(waitUntil([&] { return !shows(&window, QStringLiteral("role picker")); }));
    // The sheet's own copy says who the redactor is now.
    EXPECT_EQ(sheet->roles().at(cast.ids["redactor"]), QStringLiteral("member"));
    EXPECT_TRUE(sheet->showsLeave());
}

// Others' places follow too: a member the author removes leaves the list, and
// one made redactor is shown so.
TEST_F(SpaceGatesScreensTest, TheMembersSheetFollowsOthersPlaces)
{
    signInAs("warden");
    openSheet("member");
    ASSERT_TRUE(waitUntil([&] { return banOn("member"); }));
    ApiService& author = cast.api("author");
    await(api::addMember(author, cast.space, cast.ids["member"], QStringLiteral("redactor")));
    ASSERT_TRUE(waitUntil([&] { return sheet->roles().at(cast.ids["member"]) == QStringLiteral("redactor"); }));
    await(api::removeMember(author, cast.space, cast.ids["member"]));
    ASSERT_TRUE(waitUntil([&] { return sheet->members().size() == 3; }));
    EXPECT_FALSE(sheet->roles().contains(cast.ids["member"]));
}

// The author removes the warden from the open sheet and adds them back: the
// server dropped the warden's role with the membership, and so does the row.
TEST_F(SpaceGatesScreensTest, AMemberRemovedAndAddedBackLosesTheirOldRoleTag)
{
    signInAs("author");
    openSheet("author");
    const std::uint64_t warden = cast.ids["warden"];
    ASSERT_EQ(sheet->richOf(warden).size(), 1u);

    await(sheet->remove(warden));
    ASSERT_FALSE(devserver::isMember(cast.server->store(), cast.space, warden));
    SearchResult found;
    found.set_id(warden);
    found.set_handle("warden");
    found.set_title("warden");
    await(sheet->addFound(found));
    ASSERT_FALSE(sheet->error().has_value()) << sheet->error()->toStdString();
    ASSERT_TRUE(std::any_of(sheet->members().begin(), sheet->members().end(),
                            [&](const User& user) { return user.id() == warden; }));
    EXPECT_EQ(sheet->roles().at(warden), QStringLiteral("member"));
    EXPECT_TRUE(sheet->richOf(warden).empty());
    // The sheet's roles data holds no grant of theirs.
    EXPECT_FALSE(std::any_of(sheet->customRoles()->grants().begin(), sheet->customRoles()->grants().end(),
                             [&](const MemberRole& grant) { return grant.user_id() == warden; }));
}

// The redactor is made a plain member while the roles screen is open, with a
// role's sheet in front: the sheet goes, and so do the new-role row, the
// role's edit button and its take-away buttons; a role given on the old gates
// comes back refused with the server's reason.
TEST_F(SpaceGatesScreensTest, TheRolesScreenLosesWhatARoleTakenAwayGave)
{
    signInAs("redactor");
    roles = new RolesScreen(space(), {}, {{cast.ids["author"], QStringLiteral("author")}}, &window);
    roles->resize(480, 800);
    roles->show();
    ASSERT_TRUE(waitUntil([&] { return roles->roles().has_value(); }));
    ASSERT_TRUE(roles->mayManage());
    ASSERT_TRUE(waitUntil([&] { return shows(roles.data(), QStringLiteral("new role")); }));
    const Role warden = *std::find_if(roles->roles()->roles().begin(), roles->roles()->roles().end(),
                                      [&](const Role& role) { return role.id() == cast.wardenRole; });
    runLogged(roles->edit(warden), QStringLiteral("test: edit"));
    ASSERT_TRUE(waitUntil([&] { return shows(&window, QStringLiteral("role sheet")); }));

    await(api::addMember(cast.api("author"), cast.space, cast.ids["redactor"], QStringLiteral("member")));
    // Sent before the screen heard of it.
    runLogged(roles->grant(cast.wardenRole, cast.ids["member"], true), QStringLiteral("test: give"));
    ASSERT_TRUE(waitUntil([&] { return toast() == QStringLiteral("managing roles needs the manage_roles power"); }))
        << toast().toStdString();
    EXPECT_FALSE(devserver::isMember(cast.server->store(), cast.wardens, cast.ids["member"]));

    ASSERT_TRUE(waitUntil([&] { return !shows(roles.data(), QStringLiteral("new role")); }));
    EXPECT_FALSE(roles->mayManage());
    EXPECT_TRUE(waitUntil([&] { return !shows(&window, QStringLiteral("role sheet")); }));
    roles->openRolePage(cast.wardenRole);
    EXPECT_TRUE(waitUntil([&] { return shows(roles.data(), QStringLiteral("role powers")); }));
    EXPECT_FALSE(shows(roles.data(), QStringLiteral("edit role")));
    EXPECT_FALSE(shows(roles.data(), QStringLiteral("take away")));
    EXPECT_FALSE(shows(roles.data(), QStringLiteral("give role")));
}

// A member-wide power follows too: a member who manages roles through a
// role of their own edits the wardens' role; once every member is given
// manage_members, the sheet lets them switch it, and no more once it is taken.
TEST_F(SpaceGatesScreensTest, TheRoleSheetFollowsTheMembersPowers)
{
    devserver::Store& store = cast.server->store();
    const std::uint64_t keepers = devserver::addRole(store, {.spaceId = cast.space,
                                                             .name = QStringLiteral("Keepers"),
                                                             .powers = {QStringLiteral("manage_roles")},
                                                             .color = 0x22AA66,
                                                             .authorId = cast.ids["author"]});
    devserver::grantRole(store, keepers, cast.ids["member"]);
    signInAs("member");
    roles = new RolesScreen(space(), {}, {}, &window);
    roles->resize(480, 800);
    roles->show();
    ASSERT_TRUE(waitUntil([&] { return roles->roles().has_value(); }));
    ASSERT_TRUE(roles->mayManage());
    const Role warden = *std::find_if(roles->roles()->roles().begin(), roles->roles()->roles().end(),
                                      [&](const Role& role) { return role.id() == cast.wardenRole; });
    runLogged(roles->edit(warden), QStringLiteral("test: edit"));
    ASSERT_TRUE(waitUntil([&] { return shows(&window, QStringLiteral("role sheet")); }));
    const QPointer<RoleSheet> sheet = window.findChild<RoleSheet*>();
    ASSERT_TRUE(sheet);
    ASSERT_FALSE(sheet->mayToggle(Power::manageMembers));

    ApiService& author = cast.api("author");
    await(api::spaceSettings(author, cast.space, std::nullopt,
                             QStringList{QStringLiteral("post"), QStringLiteral("manage_members")}));
    ASSERT_TRUE(waitUntil([&] { return sheet && sheet->mayToggle(Power::manageMembers); }));
    await(api::spaceSettings(author, cast.space, std::nullopt, QStringList{QStringLiteral("post")}));
    ASSERT_TRUE(waitUntil([&] { return sheet && !sheet->mayToggle(Power::manageMembers); }));
    EXPECT_TRUE(sheet->mayToggle(Power::manageRoles));
    EXPECT_TRUE(roles->mayManage());
}

// The warden asks the reason of a ban; the author takes the warden's role
// (and with it manage_members) while the question is up: it closes, and no
// ban is sent.
TEST_F(SpaceGatesScreensTest, TheBanQuestionGoesWithThePower)
{
    signInAs("warden");
    openSheet("member");
    ASSERT_TRUE(waitUntil([&] { return banOn("member"); }));
    bool done = false;
    const auto asking = [](MembersSheet* sheet, std::uint64_t user, bool* done) -> QCoro::Task<void> {
        auto banning = sheet->ban(user);
        co_await std::move(banning);
        *done = true;
    };
    runLogged(asking(sheet.data(), cast.ids["member"], &done), QStringLiteral("test: ban"));
    ASSERT_TRUE(waitUntil([&] { return shows(&window, QStringLiteral("askText")); }));

    await(api::grantRole(cast.api("author"), cast.space, cast.ids["warden"], cast.wardenRole, false));
    ASSERT_TRUE(waitUntil([&] { return !shows(&window, QStringLiteral("askText")); }));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(sheet->mayBan());
    EXPECT_FALSE(banOn("member"));
    EXPECT_TRUE(cast.seated("member", cast.space));
}

}  // namespace
}  // namespace kestu::tests
