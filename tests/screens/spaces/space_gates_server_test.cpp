// Who may do what in a space, as the local server answers it: every request a
// space's roles gate, sent by its author, a redactor, a holder of a custom
// role, a plain member, an outsider, a removed member and a banned person,
// with the answer each gets and what the server then holds. Membership is one
// truth: whoever leaves the space (removed, gone, banned) leaves its rooms,
// whoever comes in (added, joined, by a link) takes the rooms open to them,
// and a room kept for a role follows who holds it.
#include <gtest/gtest.h>

#include <QtSql/QSqlQuery>

#include "devserver/work_items.h"
#include "kestu_workspace.pb.h"
#include "tests/screens/spaces/space_gates_fixture.h"

namespace kestu::tests {
namespace {

TEST_F(SpaceGatesServerTest, EveryGateAnswersEachStandingAsTheServerStoresIt)
{
    const std::set<std::string> members = {"author", "redactor", "warden", "member"};
    const std::set<std::string> runners = {"author", "redactor"};
    const std::set<std::string> wardens = {"author", "redactor", "warden"};
    const std::set<std::string> author = {"author"};
    std::uint64_t target = 0;
    const Gate gates[] = {
        {"read the open room", members, QStringLiteral("chat not found"),
         [&](Who who) { return outcome(send(who, historyOf(cast.lobby))); }},
        {"write in the open room", members, QStringLiteral("not allowed to write here"),
         [&](Who who) { return writeAs(who, cast.lobby); },
         [&](Who who, bool went) { EXPECT_EQ(writtenBy(who, cast.lobby), went ? 1 : 0); }},
        {"read the room kept for the wardens", wardens, QStringLiteral("chat not found"),
         [&](Who who) { return outcome(send(who, historyOf(cast.wardens))); }},
        {"write in the room kept for the wardens", wardens, QStringLiteral("not allowed to write here"),
         [&](Who who) { return writeAs(who, cast.wardens); },
         [&](Who who, bool went) { EXPECT_EQ(writtenBy(who, cast.wardens), went ? 1 : 0); }},
        {"see the space",
         {"author", "redactor", "warden", "member", "outsider", "removed", "banned"},
         {},
         [&](Who who) {
             const SpaceResponse seen = await(api::space(cast.api(who), cast.space));
             bool kept = false;
             for (const Chat& room : seen.children())
                 kept = kept || room.id() == cast.wardens;
             // Only those who may open the kept room are shown it.
             EXPECT_EQ(kept, wardens.contains(who)) << who;
             EXPECT_EQ(seen.has_my_ban(), who == "banned") << who;
             return QString();
         }},
        {"add someone to the space", author, QStringLiteral("only the author adds people"),
         [&](Who who) {
             target = newcomer(false);
             return outcome(ignored(api::addMember(cast.api(who), cast.space, target, QStringLiteral("member"))));
         },
         [&](Who, bool went) {
             EXPECT_EQ(in(target, cast.space), went);
             EXPECT_EQ(in(target, cast.lobby), went);
             EXPECT_EQ(in(target, cast.camp), went);
             EXPECT_FALSE(in(target, cast.wardens));
         }},
        {"remove a member", author, QStringLiteral("only the author removes people"),
         [&](Who who) {
             target = newcomer(true);
             return outcome(ignored(api::removeMember(cast.api(who), cast.space, target)));
         },
         [&](Who, bool went) {
             EXPECT_EQ(in(target, cast.space), !went);
             EXPECT_EQ(in(target, cast.lobby), !went);
             EXPECT_EQ(in(target, cast.camp), !went);
         }},
        {"ban a member", wardens, QStringLiteral("banning needs the manage_members power"),
         [&](Who who) {
             target = newcomer(true);
             return outcome(ignored(api::spaceBan(cast.api(who), cast.space, target, QStringLiteral("rude"))));
         },
         [&](Who, bool went) {
             EXPECT_EQ(devserver::bannedFromSpace(cast.server->store(), cast.space, target), went);
             EXPECT_EQ(in(target, cast.space), !went);
             EXPECT_EQ(in(target, cast.lobby), !went);
         }},
        {"see the bans", wardens, QStringLiteral("banning needs the manage_members power"),
         [&](Who who) { return outcome(ignored(api::spaceBans(cast.api(who), cast.space))); }},
        {"decide a join request",
         wardens,
         QStringLiteral("not allowed"),
         [&](Who who) {
             return outcome(ignored(api::decideJoinRequest(cast.api(who), cast.space, cast.ids["outsider"], true)));
         },
         {},
         QStringLiteral("no such request")},
        {"see the roles", members, QStringLiteral("only members see the roles"),
         [&](Who who) { return outcome(ignored(api::roles(cast.api(who), cast.space))); }},
        {"give a role", runners, QStringLiteral("managing roles needs the manage_roles power"),
         [&](Who who) {
             target = newcomer(true);
             return outcome(ignored(api::grantRole(cast.api(who), cast.space, target, cast.wardenRole, true)));
         },
         [&](Who, bool went) {
             // The role's holders sit in the room kept for it.
             EXPECT_EQ(in(target, cast.wardens), went);
         }},
        {"add a section", runners, QStringLiteral("not allowed"),
         [&](Who who) {
             return outcome(ignored(api::editSection(cast.api(who), cast.space, QStringLiteral("create"), 0,
                                                     QStringLiteral("by ") + QString::fromStdString(who))));
         },
         [&](Who who, bool went) {
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sections WHERE chat_id = ? AND title = ?"),
                             {qint64(cast.space), QStringLiteral("by ") + QString::fromStdString(who)}),
                       went ? 1 : 0);
         }},
        {"add a room", runners, QStringLiteral("adding rooms needs the manage_rooms power"),
         [&](Who who) {
             return outcome(ignored(api::createChat(cast.api(who), QStringLiteral("group"),
                                                    QStringLiteral("room of ") + QString::fromStdString(who),
                                                    {.parentId = cast.space})));
         },
         [&](Who who, bool went) {
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM chats WHERE parent_id = ? AND title = ?"),
                             {qint64(cast.space), QStringLiteral("room of ") + QString::fromStdString(who)}),
                       went ? 1 : 0);
         }},
        {"choose who sees a room", runners, QStringLiteral("not allowed"),
         [&](Who who) {
             return outcome(api::setWorkVisibility(cast.api(who), cast.space, QStringLiteral("room"), cast.lobby,
                                                   QStringLiteral("all"), {}, {}));
         }},
        {"change who may invite", author, QStringLiteral("only the author changes these settings"),
         [&](Who who) {
             return outcome(ignored(api::spaceSettings(cast.api(who), cast.space, QStringLiteral("admins"))));
         }},
        {"change the welcome", runners, QStringLiteral("not allowed"),
         [&](Who who) {
             SpaceConfig config;
             config.set_welcome("hi from " + who);
             return outcome(ignored(api::setSpaceConfig(cast.api(who), cast.space, config)));
         }},
        {"mint an invite link", runners,
         QStringLiteral("inviting here needs the creator, an editor or the members policy"),
         [&](Who who) { return outcome(ignored(api::createInvite(cast.api(who), cast.space, true))); }},
    };
    runGates(gates);
}

// Messages of others in the rooms: those who run the space delete them, no one
// else; one's own go with whoever wrote them while they are in.
TEST_F(SpaceGatesServerTest, MessagesOfOthersGoOnlyByThoseWhoRunTheSpace)
{
    const std::set<std::string> runners = {"author", "redactor"};
    std::uint64_t target = 0;
    const auto written = [&](std::uint64_t id) {
        return count(QStringLiteral("SELECT COUNT(*) FROM messages WHERE id = ?"), {qint64(id)}) == 1;
    };
    const auto othersIn = [&](std::uint64_t room, const char* writer) {
        return [&, room, writer](Who who) {
            EXPECT_EQ(writeAs(writer, room), QString());
            target = lastBy(writer, room);
            return deleteAs(who, room, target);
        };
    };
    const Gate gates[] = {
        // A member's own message is theirs to delete.
        {"delete a member's message in the open room",
         {"author", "redactor", "member"},
         QStringLiteral("message not found"),
         othersIn(cast.lobby, "member"), [&](Who, bool went) { EXPECT_EQ(written(target), !went); }},
        // The warden's own message is the warden's to delete.
        {"delete a warden's message in the room kept for them",
         {"author", "redactor", "warden"},
         QStringLiteral("message not found"),
         othersIn(cast.wardens, "warden"),
         [&](Who, bool went) { EXPECT_EQ(written(target), !went); }},
        // Changing a message's words is its writer's alone, whoever runs the space.
        {"edit a member's message in the open room",
         {"member"},
         QStringLiteral("message not found"),
         [&](Who who) {
             EXPECT_EQ(writeAs("member", cast.lobby), QString());
             target = lastBy("member", cast.lobby);
             Envelope request;
             request.mutable_edit_message_request()->set_chat_id(cast.lobby);
             request.mutable_edit_message_request()->set_message_id(target);
             request.mutable_edit_message_request()->set_text("edited by " + who);
             bool edited = false;
             auto listening = cast.api(who).messageEdits.listen(
                 [&](const MessageEdited& change) { edited |= change.message_id() == target; });
             return pushedOrRefused(who, std::move(request), [&] { return edited; });
         },
         [&](Who who, bool went) {
             EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM messages WHERE id = ? AND text = ?"),
                             {qint64(target), QStringLiteral("edited by ") + QString::fromStdString(who)}),
                       went ? 1 : 0);
         }},
    };
    runGates(gates);
}

// A built-in role set in the space is the role in each of its rooms: made a
// redactor, a member moderates the rooms at once; made a member again, no
// longer.
TEST_F(SpaceGatesServerTest, ARoleSetInTheSpaceHoldsInEachOfItsRooms)
{
    const auto roomRole = [&](Who who, std::uint64_t room) {
        return cast.server->store()
            .value(QStringLiteral("SELECT role FROM members WHERE chat_id = ? AND user_id = ?"),
                   {qint64(room), qint64(cast.ids[who])})
            .toString();
    };
    ApiService& author = cast.api("author");
    await(api::addMember(author, cast.space, cast.ids["member"], QStringLiteral("redactor")));
    await(api::addMember(author, cast.space, cast.ids["redactor"], QStringLiteral("member")));
    for (std::uint64_t room : {cast.lobby, cast.camp}) {
        EXPECT_EQ(roomRole("member", room), QStringLiteral("redactor")) << room;
        EXPECT_EQ(roomRole("redactor", room), QStringLiteral("member")) << room;
    }
    ASSERT_EQ(writeAs("warden", cast.lobby), QString());
    const std::uint64_t first = lastBy("warden", cast.lobby);
    EXPECT_EQ(deleteAs("redactor", cast.lobby, first), QStringLiteral("message not found"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM messages WHERE id = ?"), {qint64(first)}), 1);
    EXPECT_EQ(deleteAs("member", cast.lobby, first), QString());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM messages WHERE id = ?"), {qint64(first)}), 0);
    // The new redactor reaches the room kept for the wardens, as every redactor does.
    EXPECT_TRUE(cast.seated("member", cast.wardens));
    EXPECT_FALSE(cast.seated("redactor", cast.wardens));
}

// The work items of a work space: only members reach them, and creating
// needs the power to create.
TEST_F(SpaceGatesServerTest, WorkItemsAnswerEachStanding)
{
    SpaceCast office;
    ASSERT_TRUE(office.start(QStringLiteral("work")));
    devserver::storeWorkBoardColumns(office.server->store(), office.space, {QStringLiteral("To do")});
    const std::set<std::string> members = {"author", "redactor", "warden", "member"};
    const std::set<std::string> makers = {"author", "redactor"};
    const QString outside = QStringLiteral("only members see the workspace");
    const auto docsBy = [&](Who who) {
        return count(office, QStringLiteral("SELECT COUNT(*) FROM work_docs WHERE chat_id = ? AND title = ?"),
                     {qint64(office.space), QStringLiteral("notes of ") + QString::fromStdString(who)});
    };
    Gate gates[] = {
        {"see the documents", members, outside,
         [&](Who who) { return outcome(ignored(api::workDocs(office.api(who), office.space))); }},
        {"write a document", makers, QStringLiteral("not allowed to create"),
         [&](Who who) {
             WorkDocUpsertRequest doc;
             doc.set_chat_id(office.space);
             doc.set_title("notes of " + who);
             return outcome(ignored(api::upsertWorkDoc(office.api(who), doc)));
         },
         [&](Who who, bool went) { EXPECT_EQ(docsBy(who), went ? 1 : 0); }},
        {"see the board", members, outside,
         [&](Who who) { return outcome(ignored(api::workBoard(office.api(who), office.space))); }},
        {"add a card", makers, QStringLiteral("not allowed to create"),
         [&](Who who) {
             WorkTaskUpsertRequest task;
             task.set_chat_id(office.space);
             task.set_title("card of " + who);
             return outcome(ignored(api::upsertWorkTask(office.api(who), task)));
         }},
    };
    // Outsiders, the removed and the banned are refused before any rule.
    for (Gate& gate : gates)
        if (gate.refusal != outside)
            gate.refusals = {{"outsider", outside}, {"removed", outside}, {"banned", outside}};
    runGates(gates);
}

TEST_F(SpaceGatesServerTest, WhoeverLeavesTheSpaceLeavesEveryRoomOfItAndHearsOfEach)
{
    // The cast's removed and banned people sit nowhere.
    for (const char* who : {"removed", "banned"})
        for (std::uint64_t room : {cast.lobby, cast.camp, cast.wardens})
            EXPECT_FALSE(cast.seated(who, room)) << who << " " << room;
    EXPECT_TRUE(cast.seated("warden", cast.wardens));
    EXPECT_FALSE(cast.seated("member", cast.wardens));

    // A member leaving ("Leave chat") hears that every room of the space went.
    ApiService& member = cast.api("member");
    std::set<std::uint64_t> gone;
    auto listening = member.memberChanges.listen([&](const MemberChanged& changed) {
        if (changed.user_id() == cast.ids["member"] && changed.role().empty())
            gone.insert(changed.chat_id());
    });
    await(api::removeChatConfirmed(member, cast.space));
    ASSERT_TRUE(waitUntil([&] { return gone.size() >= 3; }));
    EXPECT_EQ(gone, (std::set<std::uint64_t>{cast.space, cast.lobby, cast.camp}));
    for (std::uint64_t room : {cast.lobby, cast.camp})
        EXPECT_FALSE(cast.seated("member", room));
    // Nothing of the space reaches them any more.
    int heard = 0;
    bool echoed = false;
    auto messages = member.incomingMessages.listen([&](const ChatMessage&) { ++heard; });
    auto echoes = cast.api("author").incomingMessages.listen([&](const ChatMessage&) { echoed = true; });
    api::sendMessage(cast.api("author"), cast.lobby, QStringLiteral("after you left"));
    ASSERT_TRUE(waitUntil([&] { return echoed; }));
    // Any push of that message would have come before this answer.
    EXPECT_EQ(outcome(send("member", historyOf(cast.lobby))), QStringLiteral("chat not found"));
    EXPECT_EQ(writeAs("member", cast.lobby), QStringLiteral("not allowed to write here"));
    EXPECT_EQ(heard, 0);
}

// A room's seats are its space's: neither leaving a room alone nor the
// author taking someone out of one is taken, so the room a member is shown
// stays one they sit in and open.
TEST_F(SpaceGatesServerTest, ARoomIsLeftOnlyWithItsSpace)
{
    ApiService& member = cast.api("member");
    EXPECT_EQ(outcome(api::removeChatConfirmed(member, cast.lobby)), QStringLiteral("leave the space to leave its rooms"));
    EXPECT_EQ(outcome(ignored(api::removeMember(cast.api("author"), cast.lobby, cast.ids["member"]))),
              QStringLiteral("people are removed from the space, not from its rooms"));
    EXPECT_TRUE(cast.seated("member", cast.lobby));
    EXPECT_EQ(outcome(send("member", historyOf(cast.lobby))), QString());
    EXPECT_EQ(writeAs("member", cast.lobby), QString());
}

TEST_F(SpaceGatesServerTest, AddedJoinedAndInvitedPeopleTakeTheSameRooms)
{
    const auto rooms = [&](std::uint64_t user) {
        std::set<std::uint64_t> out;
        for (std::uint64_t room : {cast.lobby, cast.camp, cast.wardens})
            if (in(user, room))
                out.insert(room);
        return out;
    };
    const std::set<std::uint64_t> open = {cast.lobby, cast.camp};

    const std::uint64_t added = newcomer(false);
    await(api::addMember(cast.api("author"), cast.space, added, QStringLiteral("member")));
    EXPECT_EQ(rooms(added), open);

    await(api::joinChat(cast.api("outsider"), cast.space));
    EXPECT_EQ(rooms(cast.ids["outsider"]), open);

    // The removed person comes back by a link.
    const InviteResponse link = await(api::createInvite(cast.api("author"), cast.space, true));
    await(api::useInvite(cast.api("removed"), QString::fromStdString(link.token())));
    EXPECT_EQ(rooms(cast.ids["removed"]), open);

    // Someone removed comes back without the roles they held.
    await(api::removeMember(cast.api("author"), cast.space, cast.ids["warden"]));
    await(api::addMember(cast.api("author"), cast.space, cast.ids["warden"], QStringLiteral("member")));
    EXPECT_EQ(rooms(cast.ids["warden"]), open);

    // The banned person stays out by every road.
    EXPECT_EQ(
        outcome(ignored(api::addMember(cast.api("author"), cast.space, cast.ids["banned"], QStringLiteral("member")))),
        QStringLiteral("this person is banned from the space"));
    EXPECT_EQ(outcome(ignored(api::joinChat(cast.api("banned"), cast.space))),
              QStringLiteral("you are banned from this space"));
    EXPECT_TRUE(rooms(cast.ids["banned"]).empty());
}

TEST_F(SpaceGatesServerTest, ARoomKeptForARoleFollowsWhoHoldsItAndWhoIsShownIt)
{
    ApiService& warden = cast.api("warden");
    std::set<std::uint64_t> gone;
    auto listening = warden.memberChanges.listen([&](const MemberChanged& changed) {
        if (changed.user_id() == cast.ids["warden"] && changed.role().empty())
            gone.insert(changed.chat_id());
    });
    await(api::grantRole(cast.api("author"), cast.space, cast.ids["warden"], cast.wardenRole, false));
    ASSERT_TRUE(waitUntil([&] { return gone.contains(cast.wardens); }));
    EXPECT_FALSE(cast.seated("warden", cast.wardens));
    EXPECT_EQ(outcome(send("warden", historyOf(cast.wardens))), QStringLiteral("chat not found"));

    // Opening the room to everyone seats every member; keeping it again unseats them.
    await(api::setWorkVisibility(cast.api("author"), cast.space, QStringLiteral("room"), cast.wardens,
                                 QStringLiteral("all"), {}, {}));
    EXPECT_TRUE(cast.seated("member", cast.wardens));
    await(api::setWorkVisibility(cast.api("author"), cast.space, QStringLiteral("room"), cast.wardens,
                                 QStringLiteral("roles:%1").arg(cast.wardenRole), {}, {}));
    EXPECT_FALSE(cast.seated("member", cast.wardens));
    EXPECT_TRUE(cast.seated("redactor", cast.wardens));
}

}  // namespace
}  // namespace kestu::tests
