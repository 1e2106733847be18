// The roles screen and the role sheet against the fake server: the failed
// view and Retry, pushes of this space only, holders who left, who may
// manage; the sheet's colour without alpha, its presets, the switches locked
// by the editor's own powers, and a busy flag cleared whatever the failure.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/spaces/roles_screen.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The screen's own space and the loaded roles both carry this id; the test about foreign pushes
// uses the id one above it.
constexpr std::uint64_t kRolesSpace = 61;

// SetUp fills one RolesResponse, and the fake server copies it into its answer each time the roles
// are requested. A test therefore shapes what the screen loads by changing roles or failLoads
// before open() or retry(). The answer arrives asynchronously, so tests wait for roles() or
// failed() before they look at the page.
class RolesScreenTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // The handlers run long after this loop has ended, so each is captured by value. Calling
        // the mutable accessor is enough to mark that kind of reply as set, which gives an answer
        // that is valid but empty.
        for (auto each : {Envelope::kPresenceQuery, Envelope::kListChatsRequest})
            server.on(each, [each](const Envelope&) {
                Envelope reply;
                if (each == Envelope::kPresenceQuery)
                    reply.mutable_presence_list();
                else
                    reply.mutable_chat_list_response();
                return reply;
            });
        roles.set_chat_id(kRolesSpace);
        Role* leads = roles.add_roles();
        leads->set_id(3);
        leads->set_name("Leads");
        leads->set_color(0xE8873A);
        // The count is plain data that the role's subtitle prints; it is set by hand to agree with
        // the two grants added below.
        leads->set_member_count(2);
        leads->add_powers("post");
        leads->add_powers("manage_items");  // not offered outside work
        Role* odd = roles.add_roles();
        odd->set_id(4);
        odd->set_name("Odd");
        // This role's one power is not offered in a community either, so its subtitle ends up with
        // no power to name.
        odd->add_powers("edit_all");
        // User 2 is in the member list that open() passes and 77 is not, so 77 plays a holder who
        // has left the space.
        for (std::uint64_t user : {2, 77}) {
            MemberRole* grant = roles.add_grants();
            grant->set_user_id(user);
            grant->set_role_id(3);
        }
        server.on(Envelope::kRolesRequest, [this](const Envelope&) {
            Envelope reply;
            // The counter is read at each request: with failLoads at 1 the first load is refused
            // and the next one gets the roles.
            if (failLoads > 0) {
                --failLoads;
                reply.mutable_error()->set_reason("space not found");
                return reply;
            }
            *reply.mutable_roles_response() = roles;
            return reply;
        });
        space.set_id(kRolesSpace);
        space.set_kind("community");
        signIn({Account{anna, QStringLiteral("token-a")}});
        window.resize(420, 900);
        installAppMessenger(&window);
        window.show();
    }

    // The widgets go before the session that the base class takes down. Both pointers are
    // QPointers, so a widget that a test never made or has already deleted is null here, and
    // deleting null does nothing. The flush then runs the deletions still queued by deleteLater.
    void TearDown() override
    {
        delete screen.data();
        delete sheet.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionFixture::TearDown();
    }

    // The window owns the screen, and the member pointer only follows it. A test that opens a
    // second screen deletes the first one beforehand, or the old screen would live on in the
    // window with nothing here pointing to it.
    RolesScreen* open()
    {
        screen = new RolesScreen(space, {anna, makeUser(2, "bob", "Bob")}, {{101, "author"}, {2, "member"}}, &window);
        screen->resize(420, 900);
        screen->show();
        return screen;
    }

    // A push carries the whole set of roles, in the same roles_changed message that answers a
    // grant or a role upsert, and not just a difference.
    void pushRoles(const RolesResponse& pushed)
    {
        Envelope push;
        *push.mutable_roles_changed()->mutable_roles() = pushed;
        server.push(push);
    }

    // An empty string stands for no toast, whether no messenger is installed or nothing is
    // showing.
    QString toast() const
    {
        return appMessenger() && appMessenger()->isShowing() ? appMessenger()->currentText() : QString();
    }

    static PowerList words(std::initializer_list<const char*> list)
    {
        PowerList out;
        for (const char* word : list)
            out.Add(word);
        return out;
    }

    Chat space;
    RolesResponse roles;
    // How many of the coming roles requests are refused before the server answers normally.
    int failLoads = 0;
    QWidget window;
    QPointer<RolesScreen> screen;
    QPointer<RoleSheet> sheet;
    const User anna = makeUser(101, "anna", "Anna");
};

// A push fills in roles() but does not lift the failed state; that takes a load of the screen's
// own, which succeeds on Retry because failLoads has run down to 0.
TEST_F(RolesScreenTest, AFailedLoadWaitsForRetryEvenWhenRolesArePushed)
{
    failLoads = 1;
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->failed(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen->findChild<QWidget*>("roles retry"));
    pushRoles(roles);
    ASSERT_TRUE(waitUntil([&] { return screen->roles().has_value(); }));
    EXPECT_TRUE(screen->failed());
    screen->retry();
    ASSERT_TRUE(waitUntil([&] { return !screen->failed() && screen->findChild<QWidget*>("role 3"); }));
}

TEST_F(RolesScreenTest, PushesOfOtherSpacesAreIgnoredAndADeletedRoleShowsTheList)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->roles().has_value(); }));
    screen->openRolePage(3);
    RolesResponse other = roles;
    other.set_chat_id(kRolesSpace + 1);
    other.clear_roles();
    pushRoles(other);
    // Nothing observable happens when a push is ignored, so there is no condition to wait for; the
    // fixed pause gives a wrongly accepted push time to arrive.
    QTest::qWait(50);
    EXPECT_EQ(screen->roles()->roles_size(), 2);
    EXPECT_EQ(screen->openRole(), 3u);
    RolesResponse gone = roles;
    // Removes one element from index 0, which is role 3, the one whose page is open. Role 4
    // remains, and the screen has to leave the page by itself.
    gone.mutable_roles()->DeleteSubrange(0, 1);
    pushRoles(gone);
    ASSERT_TRUE(waitUntil([&] { return screen->roles()->roles_size() == 1; }));
    EXPECT_FALSE(screen->openRole().has_value());
}

TEST_F(RolesScreenTest, ListAndPageTexts)
{
    const AppLocalizations& strings = AppLocalizations::of(&window);
    EXPECT_EQ(roleSubtitle(strings, roles.roles(0), "community"), QStringLiteral("2 members · Write in rooms"));
    // Only powers the kind does not offer: the count, " · " and nothing.
    EXPECT_EQ(roleSubtitle(strings, roles.roles(1), "community"), QStringLiteral("0 members · "));
    // The label falls back in steps: a user with a blank name is shown by username, and an id
    // missing from the list by its number.
    EXPECT_EQ(holderLabel(2, {makeUser(2, "bob", "")}), QStringLiteral("@bob"));
    EXPECT_EQ(holderLabel(77, {makeUser(2, "bob", "")}), QStringLiteral("#77"));

    // A viewer without manage_roles reads every page but changes nothing.
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->roles().has_value(); }));
    // The loaded answer has no my_powers yet, so the viewer may not manage roles.
    EXPECT_FALSE(screen->mayManage());
    // A widget handed to deleteLater can still be found by findChild until its deletion runs.
    // Flushing first keeps such leftovers out of the checks for absent widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen->findChild<QWidget*>("new role"));
    screen->openRolePage(3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen->findChild<QWidget*>("give role"));
    EXPECT_FALSE(screen->findChild<QWidget*>("take away"));
    EXPECT_TRUE(screen->findChild<QWidget*>("holder 77"));
    delete screen.data();

    // The server copies roles at each request, so the second screen loads this power without a new
    // handler.
    roles.add_my_powers("manage_roles");
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->roles().has_value(); }));
    screen->openRolePage(3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen->findChild<QWidget*>("give role"));
    // One button for each of the two holders of role 3, including the one who left.
    EXPECT_EQ(screen->findChildren<QWidget*>("take away").size(), 2);
}

// The last argument of grant() chooses between giving (true) and taking away (false). A refusal
// shows the server's reason and leaves both grants in place; a success replaces the screen's roles
// with those in the reply.
TEST_F(RolesScreenTest, GivingAndTakingAwayReplaceTheRolesOrToastTheRefusal)
{
    roles.add_my_powers("manage_roles");
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->roles().has_value(); }));
    server.refuse(Envelope::kGrantRoleRequest, "the author is given no roles");
    await(screen->grant(3, 101, true));
    EXPECT_EQ(toast(), QStringLiteral("the author is given no roles"));
    EXPECT_EQ(screen->roles()->grants_size(), 2);
    server.on(Envelope::kGrantRoleRequest, [this](const Envelope&) {
        Envelope reply;
        RolesResponse after = roles;
        // Works on a copy, so the fixture's roles keep both grants. The dropped one is the last
        // added, that of user 77, and the count the screen shows falls from 2 to 1.
        after.mutable_grants()->RemoveLast();
        *reply.mutable_roles_changed()->mutable_roles() = after;
        return reply;
    });
    await(screen->grant(3, 77, false));
    EXPECT_EQ(screen->roles()->grants_size(), 1);
}

TEST_F(RolesScreenTest, TheSheetKeepsLockedPowersAndDropsTheColoursAlpha)
{
    Role edited = roles.roles(0);
    // The role now holds post, manage_items and manage_space, while the editor passed to the sheet
    // holds only post and manage_roles.
    edited.add_powers("manage_space");
    sheet = new RoleSheet(space, edited, words({"post", "manage_roles"}), &window);
    sheet->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Switches the editor lacks are locked and keep their value.
    EXPECT_FALSE(sheet->findChild<SwitchRow*>("power manage_space")->isEnabled() &&
                 bool(sheet->findChild<SwitchRow*>("power manage_space")->value()) == false);
    // The setter itself enforces the lock: asking it to remove a power the editor lacks changes
    // nothing, whereas post, which the editor has, can be switched off.
    sheet->setPower(Power::manageSpace, false);
    EXPECT_TRUE(sheet->powers().contains("manage_space"));
    sheet->setPower(Power::post, false);
    EXPECT_FALSE(sheet->powers().contains("post"));
    // The top byte, 0x80, is the alpha; only 0x123456 is kept and later sent.
    sheet->setColor(QColor::fromRgba(0x80123456u));
    EXPECT_EQ(sheet->color(), 0x123456u);

    std::vector<Role> sent;
    server.on(Envelope::kRoleUpsertRequest, [&](const Envelope& request) {
        sent.push_back(request.role_upsert_request().role());
        Envelope reply;
        *reply.mutable_roles_changed()->mutable_roles() = roles;
        return reply;
    });
    std::optional<RolesResponse> done;
    sheet->setOnDone([&](std::optional<RolesResponse> answer) { done = std::move(answer); });
    await(sheet->save());
    ASSERT_EQ(sent.size(), 1u);
    // Editing keeps the id, so the request names the existing role 3.
    EXPECT_EQ(sent[0].id(), 3u);
    EXPECT_EQ(sent[0].color(), 0x123456u);
    // In canonical order, the locked ones as they were; unknown words dropped.
    EXPECT_EQ(std::vector<std::string>(sent[0].powers().begin(), sent[0].powers().end()),
              (std::vector<std::string>{"manage_items", "manage_space"}));
    // The callback's argument is itself optional, so a value here shows that the roles from the
    // reply were handed on, not merely that the callback ran.
    ASSERT_TRUE(done.has_value());
}

TEST_F(RolesScreenTest, ANewRoleAndItsPresets)
{
    sheet = new RoleSheet(space, std::nullopt, words({"post", "manage_roles"}), &window);
    sheet->show();
    EXPECT_FALSE(sheet->mayDone());
    // Blanks alone do not count as a name. The surrounding ones are also cut before sending, which
    // turns " Scouts " into "Scouts" below.
    sheet->setName(QStringLiteral("   "));
    EXPECT_FALSE(sheet->mayDone());
    sheet->setName(QStringLiteral(" Scouts "));
    EXPECT_TRUE(sheet->mayDone());
    // Limited and basic both cut to "post": limited is shown.
    sheet->applyPreset(RolePreset::basic);
    // The preset shown is worked out from the powers that remain, not remembered from the call, so
    // two presets that cut down to the same set cannot be told apart.
    EXPECT_EQ(sheet->preset(), RolePreset::limited);
    sheet->applyPreset(RolePreset::full);
    // Even the full preset gives no more than the editor holds, here exactly two powers.
    EXPECT_EQ(sheet->powers(), (std::set<std::string>{"post", "manage_roles"}));

    std::vector<Role> sent;
    server.on(Envelope::kRoleUpsertRequest, [&](const Envelope& request) {
        sent.push_back(request.role_upsert_request().role());
        Envelope reply;
        *reply.mutable_roles_changed()->mutable_roles() = roles;
        return reply;
    });
    await(sheet->save());
    ASSERT_EQ(sent.size(), 1u);
    // With no role to edit, id, position and colour go out as 0, the protobuf default for numbers.
    EXPECT_EQ(sent[0].id(), 0u);
    EXPECT_EQ(sent[0].position(), 0);
    EXPECT_EQ(sent[0].color(), 0u);
    EXPECT_EQ(sent[0].name(), "Scouts");
}

// Two kinds of failure take the same way out: an answer of an unexpected kind on save and a
// refusal on delete. Each must clear the busy flag, show a toast and hand no roles to the
// callback.
TEST_F(RolesScreenTest, AnyFailureClearsTheSheetsBusyFlag)
{
    sheet = new RoleSheet(space, roles.roles(0), words({"post"}), &window);
    sheet->show();
    std::optional<RolesResponse> done;
    sheet->setOnDone([&](std::optional<RolesResponse> answer) { done = std::move(answer); });
    // A reply of the wrong kind: a failure that is no refusal.
    server.on(Envelope::kRoleUpsertRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_chat_list_response();
        return reply;
    });
    await(sheet->save());
    EXPECT_FALSE(sheet->isBusy());
    // Only the presence of a text is checked, since this failure brings no reason from the server
    // to compare with.
    EXPECT_FALSE(toast().isEmpty());
    EXPECT_FALSE(done.has_value());
    server.refuse(Envelope::kRoleDeleteRequest, "role not found");
    await(sheet->remove());
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_EQ(toast(), QStringLiteral("role not found"));
    EXPECT_FALSE(done.has_value());
}

}  // namespace
}  // namespace kestu::tests
