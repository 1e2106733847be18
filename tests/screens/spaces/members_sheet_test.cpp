// The members sheet against the fake server: its order by name and by role,
// what each viewer is offered, actions that change the sheet only once the
// server took them, and leaving that stays put when refused.
#include <set>

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/core/async.h"
#include "app/protocol/user.h"
#include "app/screens/spaces/members_sheet.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/pressable.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The sheets opened here, the custom roles and the replies that name a chat share this id, so that
// they speak of the same chat.
constexpr std::uint64_t kSheetChat = 44;

// The fake server answers from handlers that a test can replace midway, which is how one test sees
// a request first refused and then accepted. A test opens a sheet with the members and roles it
// wants, awaits an action on it and compares the sheet's state with what the server was asked.
// Custom roles reach the sheet only through the server's reply.
class MembersSheetTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // With no animation time, presses and state changes do not leave the tests waiting for
        // effects to finish.
        Pressable::setAnimationDuration(0);
        server.on(Envelope::kPresenceQuery, [](const Envelope&) {
            Envelope reply;
            reply.mutable_presence_list();
            return reply;
        });
        server.on(Envelope::kListChatsRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_chat_list_response();
            return reply;
        });
        // The handler copies custom when a request arrives, not when it is registered. A test can
        // therefore add grants or powers to it, as long as it does so before opening the sheet
        // that should see them.
        server.on(Envelope::kRolesRequest, [this](const Envelope&) {
            Envelope reply;
            *reply.mutable_roles_response() = custom;
            return reply;
        });
        custom.set_chat_id(kSheetChat);
        Role* scouts = custom.add_roles();
        scouts->set_id(9);
        scouts->set_name("Scouts");
        scouts->set_color(0x112233);
        // Signing in comes after the handlers are in place, so requests sent from then on find an
        // answer.
        signIn({Account{anna, QStringLiteral("token-a")}});
        window.resize(420, 900);
        window.show();
    }

    void TearDown() override
    {
        // The pointer is null when the test has already deleted its sheet, and deleting null does
        // nothing.
        delete sheet.data();
        // Objects given to deleteLater() are destroyed here, while the session still exists. They
        // have to be asked for by event type, because with no event loop running a plain
        // processEvents() would leave them waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionFixture::TearDown();
    }

    // Does not delete an earlier sheet: the pointer just moves on to the new one. Tests that open
    // several delete the old one first. An empty myRole stands for a viewer without a role, and
    // roles may leave members out.
    MembersSheet* open(const char* kind, const char* myRole, std::vector<User> members,
                       std::map<std::uint64_t, QString> roles, const char* invitePolicy = "")
    {
        Chat chat;
        chat.set_id(kSheetChat);
        chat.set_kind(kind);
        chat.set_invite_policy(invitePolicy);
        sheet = new MembersSheet(chat, std::move(members), QString::fromLatin1(myRole), std::move(roles), &window);
        sheet->resize(420, 800);
        sheet->show();
        return sheet;
    }

    static std::vector<std::uint64_t> idsOf(const std::vector<const User*>& users)
    {
        std::vector<std::uint64_t> ids;
        for (const User* user : users)
            ids.push_back(user->id());
        return ids;
    }

    RolesResponse custom;
    QWidget window;
    QPointer<MembersSheet> sheet;
    const User anna = makeUser(101, "anna", "Anna");
    // Static, so the capture-free coroutine lambda in the Escape test can call it without a
    // fixture object.
    static User annaUser() { return makeUser(101, "anna", "Anna"); }
};

// The name order is the plain order of the lower-case display names, equal
// names in the members' order, whatever the names share: long common starts,
// one name the start of another, units at both ends of the range.
TEST_F(MembersSheetTest, TheNameOrderIsThatOfTheLowerCaseNames)
{
    // "Member 1200" and "member 1200" become equal once lower-cased, as do "Ann" and "ANN", so
    // they test that ties keep the members' order. An empty name is shown as "@" and the username.
    // The name with a zero byte needs its explicit length, because a plain C string would end at
    // that byte.
    const std::vector<std::string> names{
        "Member 1200", "member 120", "Member 12", "member 1200", "", "Member 1", "Ann", "anna", "ANN", "an",
        "Ёлка", "елка", "Яна", "zoë", "zoe", "Zoe\xef\xbf\xbfx", "zoe\x01", std::string("zo\0e", 5),
        "a very long name shared by two people, the first", "a very long name shared by two people, the first",
        "a very long name shared by two people, the second", "@b", "", "b"};
    std::vector<User> people;
    // Ids run from 1 in list order. The reference sort relies on this when it finds the user of an
    // id at index id - 1.
    for (std::size_t i = 0; i < names.size(); ++i)
        people.push_back(makeUser(i + 1, "user" + std::to_string(i), names[i]));
    // The ids (1, 2, ...) in the plain order of the lower-case names.
    const auto plainOrder = [](const std::vector<User>& users) {
        std::vector<std::uint64_t> ids;
        for (const User& user : users)
            ids.push_back(user.id());
        // The ids start in the members' order and the sort is stable, so equal names stay in that
        // order, which is the rule sortedMembers() is held to.
        std::stable_sort(ids.begin(), ids.end(), [&](std::uint64_t a, std::uint64_t b) {
            return displayName(users[a - 1]).toLower() < displayName(users[b - 1]).toLower();
        });
        return ids;
    };
    EXPECT_EQ(idsOf(sortedMembers(people, {}, nullptr, false)), plainOrder(people));
    // Many members with one start, as a large space has them.
    std::vector<User> many;
    // 7919 shares no factor with 1000, so each number from 0 to 999 comes up exactly three times
    // in 3000 ids. Ids 1, 1001 and 2001 are all "Member 919", for example, and must come out in
    // that order.
    for (std::uint64_t id = 1; id <= 3000; ++id)
        many.push_back(makeUser(id, "m" + std::to_string(id), "Member " + std::to_string((id * 7919) % 1000)));
    EXPECT_EQ(idsOf(sortedMembers(many, {}, nullptr, false)), plainOrder(many));
}

TEST_F(MembersSheetTest, SortedByNameOrByRankThenName)
{
    const std::vector<User> people{makeUser(1, "zed", "Zed"),   makeUser(2, "bob", ""),   makeUser(3, "cy", "cy"),
                                   makeUser(4, "amy", "Amy"),   makeUser(5, "abe", "")};
    // Members 2 and 5 have no entry here. That ranks them with a plain "member", as the by-rank
    // results below show.
    const std::map<std::uint64_t, QString> roles{{1, "author"}, {3, "redactor"}, {4, "member"}};
    MemberRole* grant = custom.add_grants();
    grant->set_user_id(2);
    grant->set_role_id(9);
    MemberRole* unknown = custom.add_grants();  // a role the reply does not list ranks nobody
    unknown->set_user_id(5);
    unknown->set_role_id(77);

    // "@abe" and "@bob" sort by their "@"-names.
    EXPECT_EQ(idsOf(sortedMembers(people, roles, &custom, false)), (std::vector<std::uint64_t>{5, 2, 4, 3, 1}));
    // The author (1) and the redactor (3) lead, then bob (2) through his listed custom role. Abe
    // (5) and Amy (4) share the lowest rank and fall back to the name order, where "@abe" comes
    // before "amy".
    EXPECT_EQ(idsOf(sortedMembers(people, roles, &custom, true)), (std::vector<std::uint64_t>{1, 3, 2, 5, 4}));
    // Without custom roles, holders rank as anyone else.
    EXPECT_EQ(idsOf(sortedMembers(people, roles, nullptr, true)), (std::vector<std::uint64_t>{1, 3, 5, 2, 4}));
    EXPECT_EQ(membersTitle(1), QStringLiteral("1 member"));
    EXPECT_EQ(membersTitle(0), QStringLiteral("0 members"));
    EXPECT_EQ(membersTitle(3), QStringLiteral("3 members"));

    // The sheet keeps its sorted copy until the sort changes.
    open("community", "author", people, roles);
    // The custom roles arrive after the sheet opens, and bob's rank depends on them, so the order
    // is checked only once they are here.
    ASSERT_TRUE(waitUntil([&] { return sheet->customRoles().has_value(); }));
    const std::vector<const User*>* first = &sheet->sorted();
    EXPECT_EQ(&sheet->sorted(), first);
    sheet->setByRole(true);
    EXPECT_EQ(idsOf(sheet->sorted()), (std::vector<std::uint64_t>{1, 3, 2, 5, 4}));
    // Bob's grant names role 9, which the reply lists. Abe's names 77, which it does not, so his
    // grant yields nothing to show.
    EXPECT_EQ(sheet->richOf(2).size(), 1u);
    EXPECT_TRUE(sheet->richOf(5).empty());
}

TEST_F(MembersSheetTest, WhatEachViewerIsOffered)
{
    const std::vector<User> two{anna, makeUser(2, "bob", "Bob")};
    const std::vector<User> three{anna, makeUser(2, "bob", "Bob"), makeUser(3, "cy", "Cy")};
    // The rows show how kind, role and invite policy combine. A plain group member may invite only
    // under the policy "members", while a redactor may without it. The same policy gives nothing
    // in a direct chat or to a channel viewer without a role. The authors here are not offered to
    // leave.
    const struct {
        const char* kind;
        const char* role;
        const char* policy;
        bool picker, invite, leave;
    } cases[] = {
        {"direct", "author", "members", true, false, false},
        {"group", "author", "", true, true, false},
        {"group", "redactor", "", false, true, true},
        {"group", "member", "", false, false, true},
        {"group", "member", "members", false, true, true},
        {"channel", "", "members", false, false, true},
    };
    for (const auto& c : cases) {
        open(c.kind, c.role, two, {}, c.policy);
        EXPECT_EQ(sheet->showsPicker(), c.picker) << c.kind << " " << c.role;
        EXPECT_EQ(sheet->showsInvite(), c.invite) << c.kind << " " << c.role;
        EXPECT_EQ(sheet->showsLeave(), c.leave) << c.kind << " " << c.role;
        // The flag and the widget are checked separately, so a button that is built against the
        // flag, or left out despite it, is caught.
        EXPECT_EQ(bool(sheet->findChild<QWidget*>("leave chat")), c.leave) << c.kind << " " << c.role;
        // Two members are too few for sort chips; the sheet with three, opened after the loop, has
        // them.
        EXPECT_FALSE(sheet->showsSortChips());
        delete sheet.data();
    }
    open("group", "author", three, {});
    EXPECT_TRUE(sheet->showsSortChips());
    EXPECT_TRUE(sheet->findChild<QWidget*>("sort name"));
    delete sheet.data();

    // In a group nobody bans and rows cannot be tapped; my own row and the
    // author's carry no actions.
    open("group", "author", three, {{101, "author"}, {2, "member"}, {3, "author"}});
    EXPECT_FALSE(sheet->mayBan());
    // Rows replaced while the sheet was being set up may still wait for deletion, and findChild
    // could return one of those in place of the current row.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // 101 is the viewer's own row. Member 3 is another author, so being an author oneself does not
    // open up that row either.
    EXPECT_FALSE(sheet->findChild<QWidget*>("member 101")->findChild<QWidget*>("remove member"));
    EXPECT_FALSE(sheet->findChild<QWidget*>("member 3")->findChild<QWidget*>("remove member"));
    EXPECT_TRUE(sheet->findChild<QWidget*>("member 2")->findChild<QWidget*>("remove member"));
    EXPECT_FALSE(sheet->findChild<QWidget*>("member 2")->findChild<QWidget*>("ban member"));
    delete sheet.data();

    // A holder of manage_members bans in a community but changes no roles.
    custom.add_my_powers("manage_members");
    open("community", "member", three, {{101, "member"}, {2, "member"}, {3, "author"}});
    // The viewer's role is just "member", so the right to ban comes from the powers in the roles
    // reply, and nothing can be checked before it is in.
    ASSERT_TRUE(waitUntil([&] { return sheet->customRoles().has_value(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet->mayBan());
    EXPECT_TRUE(sheet->findChild<QWidget*>("member 2")->findChild<QWidget*>("ban member"));
    EXPECT_FALSE(sheet->findChild<QWidget*>("member 2")->findChild<QWidget*>("role menu"));
    // The power does not reach the author: member 3 gets no ban button, though member 2 does.
    EXPECT_FALSE(sheet->findChild<QWidget*>("member 3")->findChild<QWidget*>("ban member"));
}

TEST_F(MembersSheetTest, RoleChangesAndRemovalsWaitForTheServer)
{
    open("group", "author", {anna, makeUser(2, "bob", "Bob")}, {{101, "author"}, {2, "member"}});
    // The handler holds this by reference, so flipping it turns the same request from refused to
    // accepted without registering a new handler.
    bool refuse = true;
    server.on(Envelope::kAddMemberRequest, [&](const Envelope& request) {
        Envelope reply;
        if (refuse) {
            reply.mutable_error()->set_reason("only the author changes roles");
            return reply;
        }
        auto* changed = reply.mutable_member_changed();
        changed->set_chat_id(kSheetChat);
        changed->set_user_id(request.add_member_request().user_id());
        changed->set_role(request.add_member_request().role());
        return reply;
    });
    await(sheet->setRole(2, QStringLiteral("reader")));
    // The old role is still there after the refusal, so the sheet did not show the new one on the
    // mere hope that it would be taken.
    EXPECT_EQ(sheet->roles().at(2), QStringLiteral("member"));
    EXPECT_EQ(sheet->error(), QStringLiteral("only the author changes roles"));
    // A refusal has to release the sheet, or the second attempt below could not go through.
    EXPECT_FALSE(sheet->isBusy());
    refuse = false;
    await(sheet->setRole(2, QStringLiteral("reader")));
    EXPECT_EQ(sheet->roles().at(2), QStringLiteral("reader"));
    // A success also clears the error that the refusal left behind.
    EXPECT_FALSE(sheet->error().has_value());

    server.refuse(Envelope::kRemoveMemberRequest, "not allowed");
    await(sheet->remove(2));
    EXPECT_EQ(sheet->members().size(), 2u);
    EXPECT_EQ(sheet->error(), QStringLiteral("not allowed"));
    server.on(Envelope::kRemoveMemberRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_member_changed()->set_user_id(request.remove_member_request().user_id());
        return reply;
    });
    await(sheet->remove(2));
    EXPECT_EQ(sheet->members().size(), 1u);
    // Removal drops the role entry together with the member, so the two collections stay in step.
    EXPECT_FALSE(sheet->roles().contains(2));
}

TEST_F(MembersSheetTest, AddingWaitsAndTakesTheLookedUpPerson)
{
    open("channel", "author", {anna}, {{101, "author"}});
    std::vector<AddMemberRequest> asked;
    // Each request is recorded before it is answered, so the tests below can tell an add that was
    // sent from one stopped in the sheet.
    server.on(Envelope::kAddMemberRequest, [&](const Envelope& request) {
        asked.push_back(request.add_member_request());
        Envelope reply;
        reply.mutable_member_changed()->set_user_id(request.add_member_request().user_id());
        reply.mutable_member_changed()->set_role(request.add_member_request().role());
        return reply;
    });
    server.on(Envelope::kLookupUserRequest, [](const Envelope&) {
        Envelope reply;
        *reply.mutable_user_response()->mutable_user() = makeUser(7, "gil", "Gil Looked");
        reply.mutable_user_response()->set_found(true);
        return reply;
    });
    SearchResult found;
    found.set_id(7);
    found.set_handle("gil");
    found.set_title("Gil");
    await(sheet->addFound(found));
    ASSERT_EQ(asked.size(), 1u);
    // In a channel the person is asked for as a reader, and the role from the reply is what the
    // sheet then records.
    EXPECT_EQ(asked[0].role(), "reader");
    ASSERT_EQ(sheet->members().size(), 2u);
    EXPECT_EQ(sheet->members().back().name(), "Gil Looked");
    EXPECT_EQ(sheet->roles().at(7), QStringLiteral("reader"));

    // Someone already in the sheet: nothing is sent.
    await(sheet->addFound(found));
    // The count is still 1, so the duplicate was caught from the sheet's own members.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(sheet->error(), QStringLiteral("Already a member"));

    // A refused add adds nobody.
    server.refuse(Envelope::kAddMemberRequest, "not allowed");
    // A new id gets past the duplicate check, so this add is really sent and meets the server's
    // refusal.
    found.set_id(8);
    await(sheet->addFound(found));
    EXPECT_EQ(sheet->members().size(), 2u);
    EXPECT_EQ(sheet->error(), QStringLiteral("not allowed"));
}

TEST_F(MembersSheetTest, LeavingWaitsAndARefusalKeepsTheSheet)
{
    open("group", "member", {anna, makeUser(2, "bob", "Bob")}, {{101, "member"}, {2, "author"}});
    // Empty means the sheet has not closed, false that it closed without leaving and true that the
    // viewer left. A plain bool could not tell the first two apart.
    std::optional<bool> closed;
    sheet->setOnClose([&](bool left) { closed = left; });
    server.refuse(Envelope::kLeaveChatRequest, "not a member");
    await(sheet->leave());
    EXPECT_FALSE(closed.has_value());
    EXPECT_EQ(sheet->error(), QStringLiteral("not a member"));
    EXPECT_FALSE(sheet->isBusy());
    server.on(Envelope::kLeaveChatRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_chat_response()->mutable_chat()->set_id(kSheetChat);
        return reply;
    });
    await(sheet->leave());
    // An empty optional does not equal true, so this fails both when the sheet stayed open and
    // when it closed without leaving.
    EXPECT_EQ(closed, true);
}

TEST_F(MembersSheetTest, OnlyRowsNearTheViewAreMade)
{
    std::vector<User> many;
    for (std::uint64_t id = 1; id <= 500; ++id)
        many.push_back(makeUser(id, "user" + std::to_string(id)));
    open("group", "member", many, {});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::size_t made = sheet->madeRows().size();
    // The lower bound matters as much as the upper one: a sheet that made no rows at all would
    // otherwise pass.
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 30u);
}

// A new order moves the rows already made: the same members keep their own
// rows at their new places, and rows no longer wanted show other members,
// each with that member's actions, a tap acting on whom the row shows now.
TEST_F(MembersSheetTest, ANewOrderReusesTheRowsMade)
{
    // Row objects are named "member " plus the id. The prefix is 7 characters long, so "member 41"
    // gives 41.
    const auto rowsById = [&] {
        std::map<std::uint64_t, QWidget*> rows;
        for (QWidget* row : sheet->madeRows())
            rows[row->objectName().mid(7).toULongLong()] = row;
        return rows;
    };
    open("group", "author",
         {anna, makeUser(2, "bob", "Bob"), makeUser(3, "cy", "Cy"), makeUser(4, "dee", "Dee")},
         {{101, "author"}, {2, "member"}, {3, "author"}, {4, "redactor"}});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::map<std::uint64_t, QWidget*> byName = rowsById();
    ASSERT_EQ(byName.size(), 4u);
    sheet->setByRole(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // By name the order was 101, 2, 3, 4. By rank Cy, an author, moves up to second place and Bob,
    // the plain member, drops to last.
    ASSERT_EQ(idsOf(sheet->sorted()), (std::vector<std::uint64_t>{101, 3, 4, 2}));
    // The maps hold widget pointers, so equality means the very same row objects and not just rows
    // with the same names.
    EXPECT_EQ(rowsById(), byName) << "each member keeps its row";
    for (std::size_t i = 0; i < 4; ++i) {
        QWidget* row = byName.at(sheet->sorted()[i]->id());
        // Rows are placed by hand at multiples of the row height, so after the change Cy's row
        // must sit at one row height and Bob's at three.
        EXPECT_EQ(row->y(), int(i) * MembersSheet::kRowHeight) << i;
        EXPECT_TRUE(row->isVisible()) << i;
    }
    delete sheet.data();

    // Redactors named Z first by rank, members named A first by name: the
    // rows near the top, buttons and all, show other people after the change.
    std::vector<User> many;
    std::map<std::uint64_t, QString> roles;
    // Ids 1 to 40 are members named "Aaa" and 41 to 80 redactors named "Zed", so the two orders
    // start with entirely different people. By rank the list begins with 41, by name with 1.
    for (std::uint64_t id = 1; id <= 80; ++id) {
        many.push_back(makeUser(id, "u" + std::to_string(id), (id <= 40 ? "Aaa " : "Zed ") + std::to_string(id)));
        roles[id] = id <= 40 ? QStringLiteral("member") : QStringLiteral("redactor");
    }
    open("group", "author", many, roles);
    sheet->setByRole(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::vector<QWidget*> byRank = sheet->madeRows();
    ASSERT_FALSE(byRank.empty());
    ASSERT_TRUE(byRank[0]->findChild<QWidget*>("remove member"));
    EXPECT_EQ(byRank[0]->objectName(), QStringLiteral("member 41"));
    sheet->setByRole(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::vector<QWidget*> names = sheet->madeRows();
    // Compared as sets, because a row may take another place in the list as long as no widget was
    // added or dropped.
    EXPECT_EQ(std::set<QWidget*>(names.begin(), names.end()), std::set<QWidget*>(byRank.begin(), byRank.end()))
        << "no row made or deleted";
    ASSERT_EQ(names.size(), byRank.size());
    // The list has not been scrolled, so row i shows the i-th member of the new order. Name,
    // avatar, place and buttons must all have changed over together.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const User& user = *sheet->sorted()[i];
        EXPECT_EQ(names[i]->objectName(), QStringLiteral("member ") + QString::number(user.id()));
        EXPECT_EQ(names[i]->y(), int(i) * MembersSheet::kRowHeight);
        ASSERT_TRUE(names[i]->findChild<GlossyAvatar*>());
        EXPECT_EQ(names[i]->findChild<GlossyAvatar*>()->name(), displayName(user));
        // Ids up to 40 are the "Aaa" half, so no row still shows one of the redactors it held
        // before.
        EXPECT_LE(user.id(), 40u);
        EXPECT_TRUE(names[i]->findChild<QWidget*>("remove member"));
        EXPECT_TRUE(names[i]->findChild<QWidget*>("role menu"));
    }
    std::vector<std::uint64_t> removed;
    server.on(Envelope::kRemoveMemberRequest, [&](const Envelope& request) {
        removed.push_back(request.remove_member_request().user_id());
        Envelope reply;
        reply.mutable_member_changed()->set_user_id(request.remove_member_request().user_id());
        return reply;
    });
    // In name order this is member 1, since "aaa 1" comes before "aaa 10". A button still tied to
    // the row's former member would send an id above 40.
    const std::uint64_t first = sheet->sorted()[0]->id();
    QTest::mouseClick(names[0]->findChild<QWidget*>("remove member"), Qt::LeftButton);
    // One of the 80 members is gone. The recorded list then shows that a single click sent a
    // single request.
    ASSERT_TRUE(waitUntil([&] { return sheet->members().size() == 79; }));
    EXPECT_EQ(removed, std::vector<std::uint64_t>{first});
}

TEST_F(MembersSheetTest, RowsTakeTheListsWidthOnceItIsLaidOut)
{
    // A direct chat loads nothing after opening: only the layout places its rows.
    for (const char* kind : {"direct", "group"}) {
        open(kind, "member", {annaUser(), makeUser(2, "bob", "Bob Okafor")}, {{101, "member"}, {2, "member"}});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Handles the pending layout events, which give the list its width and the rows theirs.
        QCoreApplication::processEvents();
        const std::vector<QWidget*> rows = sheet->madeRows();
        ASSERT_EQ(rows.size(), 2u) << kind;
        for (QWidget* row : rows) {
            EXPECT_EQ(row->width(), row->parentWidget()->width()) << kind;
            // Row and parent could agree while both still had a small width from before the
            // layout. The sheet is 420 wide, so more than 300 shows that it was really laid out.
            EXPECT_GT(row->width(), 300) << kind;
        }
        delete sheet.data();
    }
}

TEST_F(MembersSheetTest, EscapeClosesTheSheetAndGoesNoFurther)
{
    // What lies under the sheet counts the Escapes that reach it.
    struct Under : QWidget {
        int escapes = 0;
        using QWidget::QWidget;
        // Qt passes a key event that a child widget ignores on to its parent, which is how an
        // Escape the sheet did not accept could end up here.
        void keyPressEvent(QKeyEvent* event) override
        {
            if (event->key() == Qt::Key_Escape)
                ++escapes;
        }
    };
    auto* under = new Under(&window);
    under->resize(window.size());
    under->show();
    under->setFocus();
    Chat chat;
    chat.set_id(kSheetChat);
    chat.set_kind("group");
    std::optional<bool> left;
    // What the coroutine needs comes in as parameters, which are kept in its frame across the
    // suspension; captures would live only as long as the lambda object. The result is written
    // through a pointer, so left must outlive the task.
    auto showing = [](QWidget* over, Chat chat, std::optional<bool>* left) -> QCoro::Task<void> {
        auto sheet = showMembersSheet(over, chat, {annaUser()}, QStringLiteral("author"), {});
        *left = co_await std::move(sheet);
    };
    // Starts the task without waiting for it, so the test can go on to press the key while the
    // task is suspended on the open sheet.
    runLogged(showing(under, chat, &left), QStringLiteral("test: members sheet"));
    ASSERT_TRUE(waitUntil([&] { return window.findChild<MembersSheet*>() != nullptr; }));
    // Without an active window the application may have no focus widget, and the key then goes to
    // the widget beneath.
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : under;
    QTest::keyClick(focused, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return left.has_value(); }));
    // Escape closes the sheet with false, the answer for a viewer who stays in the chat.
    EXPECT_FALSE(*left);
    EXPECT_EQ(under->escapes, 0);
}

}  // namespace
}  // namespace kestu::tests
