// The door of a space: requests to join a space that takes members by
// request, their decision by the space's deciders, bans and the appeals of
// the banned, who may invite and what every member may do, and the
// configuration record (the welcome text among it).
#include <algorithm>

#include <QtSql/QSqlQuery>

#include "app/protocol/chat.h"
#include "app/protocol/space.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Holders of manage_members decide requests: the author, redactors, and
// members whose roles give it.
bool doorDecides(Store& store, std::uint64_t spaceId, std::uint64_t userId)
{
    // The check is for the power and never for a role name, so it agrees with doorBanGate, which
    // asks for the same manage_members.
    return holdsPower(store, spaceId, userId, "manage_members");
}

// The latest appeal of a banned person, when there is one.
std::optional<SpaceAppeal> doorAppealOf(Store& store, std::uint64_t spaceId, std::uint64_t userId)
{
    // Ids grow with each insert, so the highest id is the latest appeal. With appeals 4 and 9 from
    // one person, 9 is returned and 4 shows up only in the full list of doorBansOf.
    QSqlQuery& row = store.run(QStringLiteral("SELECT id, text, at, status FROM space_appeals WHERE chat_id = ? AND "
                                              "user_id = ? ORDER BY id DESC LIMIT 1"),
                               {qint64(spaceId), qint64(userId)});
    if (!row.next())
        return std::nullopt;
    SpaceAppeal appeal;
    appeal.set_id(row.value(0).toULongLong());
    appeal.set_text(row.value(1).toString().toStdString());
    appeal.set_at(row.value(2).toLongLong());
    appeal.set_status(row.value(3).toString().toStdString());
    // All columns are copied out before this point because userById runs a query of its own
    // through the same store. The result set is closed first and row is not touched again.
    row.finish();
    if (auto who = userById(store, userId))
        *appeal.mutable_user() = *who;
    return appeal;
}

// Builds the full record of one ban: the row itself, the banned person, who banned them and their
// latest appeal. Empty when there is no ban, which doorAppeal and spaceDoorFill use as their test
// for being banned.
std::optional<SpaceBan> doorBanOf(Store& store, std::uint64_t spaceId, std::uint64_t userId)
{
    QSqlQuery& row = store.run(
        QStringLiteral("SELECT by_id, reason, at FROM space_bans WHERE chat_id = ? AND user_id = ?"),
        {qint64(spaceId), qint64(userId)});
    if (!row.next())
        return std::nullopt;
    const std::uint64_t by = row.value(0).toULongLong();
    SpaceBan ban;
    ban.set_reason(row.value(1).toString().toStdString());
    ban.set_at(row.value(2).toLongLong());
    row.finish();
    if (auto who = userById(store, userId))
        *ban.mutable_user() = *who;
    // A by_id of 0, which is also how a NULL reads, means nobody is named. The by field then stays
    // unset, as it does when that account is not found.
    if (auto who = by ? userById(store, by) : std::nullopt)
        *ban.mutable_by() = *who;
    if (auto appeal = doorAppealOf(store, spaceId, userId))
        *ban.mutable_appeal() = *appeal;
    return ban;
}

// The bans in the order they were made and every appeal, newest first.
SpaceBansResponse doorBansOf(Store& store, std::uint64_t spaceId)
{
    // The answer to viewing, banning, unbanning and deciding an appeal alike: it is built anew
    // from the tables after each change, so a client can replace its whole list with it.
    SpaceBansResponse out;
    out.set_chat_id(spaceId);
    // The ids are gathered first and the query is finished before doorBanOf runs, since that call
    // issues several queries through the same store while this one would still be stepping.
    std::vector<std::uint64_t> banned;
    QSqlQuery& bans = store.run(QStringLiteral("SELECT user_id FROM space_bans WHERE chat_id = ? ORDER BY at, user_id"),
                                {qint64(spaceId)});
    while (bans.next())
        banned.push_back(bans.value(0).toULongLong());
    bans.finish();
    // Each ban carries just the latest appeal of its person. The appeals list below holds all of
    // the space's appeals, including answered ones and those of people no longer banned.
    for (std::uint64_t user : banned)
        if (auto ban = doorBanOf(store, spaceId, user))
            *out.add_bans() = *ban;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> appeals;
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT id, user_id FROM space_appeals WHERE chat_id = ? ORDER BY id DESC"), {qint64(spaceId)});
    while (rows.next())
        appeals.emplace_back(rows.value(0).toULongLong(), rows.value(1).toULongLong());
    rows.finish();
    for (const auto& [id, user] : appeals) {
        QSqlQuery& row = store.run(QStringLiteral("SELECT text, at, status FROM space_appeals WHERE id = ?"),
                                   {qint64(id)});
        if (!row.next())
            continue;
        SpaceAppeal* appeal = out.add_appeals();
        appeal->set_id(id);
        appeal->set_text(row.value(0).toString().toStdString());
        appeal->set_at(row.value(1).toLongLong());
        appeal->set_status(row.value(2).toString().toStdString());
        row.finish();
        if (auto who = userById(store, user))
            *appeal->mutable_user() = *who;
    }
    return out;
}

// The refusal for someone who may not see or change the bans, or "".
QString doorBanGate(Store& store, const std::optional<Chat>& space, std::uint64_t me)
{
    // The empty optional is tested before it is dereferenced. Only these two kinds keep bans, and
    // any other chat gets the same answer as an id that does not exist. Callers go on only when
    // the returned text is empty.
    if (!space || (space->kind() != "community" && space->kind() != "work"))
        return QStringLiteral("space not found");
    if (!holdsPower(store, space->id(), me, "manage_members"))
        return QStringLiteral("banning needs the manage_members power");
    return {};
}

// Reading the list needs the same power as changing it, because it shows reasons and appeal texts.
// A banned person sees their own ban through spaceDoorFill instead.
void doorBansView(Request& request)
{
    const std::uint64_t id = request.envelope.space_bans_request().chat_id();
    Store& store = request.store();
    if (const QString refusal = doorBanGate(store, chatById(store, id), request.me()); !refusal.isEmpty())
        return request.refuse(refusal);
    Envelope answer;
    *answer.mutable_space_bans_response() = doorBansOf(store, id);
    request.reply(std::move(answer));
}

// Bans or unbans one person, depending on the unban flag. Both ways end in the same fresh list of
// bans.
void doorBan(Request& request)
{
    const SpaceBanRequest& asked = request.envelope.space_ban_request();
    Store& store = request.store();
    const std::uint64_t id = asked.chat_id();
    if (const QString refusal = doorBanGate(store, chatById(store, id), request.me()); !refusal.isEmpty())
        return request.refuse(refusal);
    // Unbanning only removes the row: the person is not made a member again and has to join anew,
    // unlike an accepted appeal, which admits them. For someone who is not banned it deletes
    // nothing and still succeeds.
    if (asked.unban()) {
        store.run(QStringLiteral("DELETE FROM space_bans WHERE chat_id = ? AND user_id = ?"),
                  {qint64(id), qint64(asked.user_id())});
    } else {
        if (asked.user_id() == request.me())
            return request.refuse(QStringLiteral("you cannot ban yourself"));
        // Only the account has to exist. Someone who is not a member can be banned too, which
        // keeps them from asking to join later.
        if (!userById(store, asked.user_id()))
            return request.refuse(QStringLiteral("user not found"));
        if (roleIn(store, id, asked.user_id()) == QLatin1String("author"))
            return request.refuse(QStringLiteral("the author cannot be banned"));
        // Banning someone again replaces the conflicting row, so the newest reason, banner and
        // time count. The reason is trimmed before it is cut, so blanks at the ends do not use up
        // the 500 characters: three spaces and 500 letters keep all 500 letters.
        store.run(QStringLiteral("INSERT OR REPLACE INTO space_bans (chat_id, user_id, by_id, reason, at) VALUES (?, "
                                 "?, ?, ?, ?)"),
                  {qint64(id), qint64(asked.user_id()), qint64(request.me()),
                   QString::fromStdString(asked.reason()).trimmed().left(500), nowSeconds()});
        // The banned leave the space and every room of it.
        if (!roleIn(store, id, asked.user_id()).isEmpty()) {
            store.run(QStringLiteral("DELETE FROM members WHERE chat_id = ? AND user_id = ?"),
                      {qint64(id), qint64(asked.user_id())});
            // The empty role stands for no longer being a member, matching roleIn, whose empty
            // answer is read as not a member just above.
            memberChanged(request.server, id, asked.user_id(), QString());
        }
        // These two run for non-members as well. The seating of the rooms comes last, once the
        // membership row and the grants are gone, so that it works from the state after the ban.
        dropSpaceGrants(store, id, asked.user_id());
        seatSpaceRooms(request.server, id);
    }
    Envelope answer;
    *answer.mutable_space_bans_response() = doorBansOf(store, id);
    request.reply(std::move(answer));
}

// Takes an appeal from the banned person themselves. The ban is looked up for the asker, so nobody
// can appeal for someone else, and no power is needed.
void doorAppeal(Request& request)
{
    const SpaceAppealRequest& asked = request.envelope.space_appeal_request();
    Store& store = request.store();
    const auto ban = doorBanOf(store, asked.chat_id(), request.me());
    if (!ban)
        return request.refuse(QStringLiteral("you are not banned here"));
    // doorBanOf has attached the latest appeal to the ban, and mayAppealBan judges from that
    // record whether another one may be sent.
    if (!mayAppealBan(*ban))
        return request.refuse(QStringLiteral("your appeal is already on its way"));
    const QString text = QString::fromStdString(asked.text()).trimmed().left(1000);
    if (text.isEmpty())
        return request.refuse(QStringLiteral("an appeal needs a text"));
    // No status is written here, so it comes from the column's default. doorAppealAnswer decides
    // only appeals whose status is "open".
    store.insert(QStringLiteral("INSERT INTO space_appeals (chat_id, user_id, text, at) VALUES (?, ?, ?, ?)"),
                 {qint64(asked.chat_id()), qint64(request.me()), text, nowSeconds()});
    // The asker gets the space as they see it, not the list of bans, which takes manage_members.
    Envelope answer;
    *answer.mutable_space_response() = spaceOf(store, asked.chat_id(), request.me());
    request.reply(std::move(answer));
}

// Accepts or rejects one appeal, once. A rejection changes only the appeal's status and leaves the
// ban standing.
void doorAppealAnswer(Request& request)
{
    const SpaceAppealAnswerRequest& asked = request.envelope.space_appeal_answer_request();
    Store& store = request.store();
    const std::uint64_t id = asked.chat_id();
    if (const QString refusal = doorBanGate(store, chatById(store, id), request.me()); !refusal.isEmpty())
        return request.refuse(refusal);
    // The chat_id in the condition ties the appeal to the space whose power was just checked.
    // Without it, a decider of one space could answer an appeal made in another by sending its id.
    QSqlQuery& row = store.run(QStringLiteral("SELECT user_id, status FROM space_appeals WHERE id = ? AND chat_id = ?"),
                               {qint64(asked.appeal_id()), qint64(id)});
    if (!row.next())
        return request.refuse(QStringLiteral("appeal not found"));
    const std::uint64_t user = row.value(0).toULongLong();
    const bool open = row.value(1).toString() == QLatin1String("open");
    row.finish();
    // An appeal that has been decided stays decided: when two deciders answer the same one, the
    // second is refused and cannot turn the first answer around.
    if (!open)
        return request.refuse(QStringLiteral("this appeal was answered"));
    store.run(QStringLiteral("UPDATE space_appeals SET status = ? WHERE id = ?"),
              {asked.accept() ? QStringLiteral("accepted") : QStringLiteral("rejected"), qint64(asked.appeal_id())});
    if (asked.accept()) {
        // An accepted appeal lifts the ban and lets the person back in.
        store.run(QStringLiteral("DELETE FROM space_bans WHERE chat_id = ? AND user_id = ?"),
                  {qint64(id), qint64(user)});
        admitToSpace(request.server, id, user);
    }
    Envelope answer;
    *answer.mutable_space_bans_response() = doorBansOf(store, id);
    request.reply(std::move(answer));
}

// Who may invite and what every member may do: the author's to set.
void doorSettings(Request& request)
{
    const SpaceSettingsRequest& asked = request.envelope.space_settings_request();
    Store& store = request.store();
    const auto space = chatById(store, asked.chat_id());
    if (!space || !isSpace(space->kind()))
        return request.refuse(QStringLiteral("space not found"));
    if (roleIn(store, asked.chat_id(), request.me()) != QLatin1String("author"))
        return request.refuse(QStringLiteral("only the author changes these settings"));
    // An empty policy means leave it as it is, so a client can change the powers alone. An unknown
    // word is refused before anything is written.
    const QString policy = QString::fromStdString(asked.invite_policy());
    if (!policy.isEmpty()) {
        if (policy != QLatin1String("admins") && policy != QLatin1String("members"))
            return request.refuse(QStringLiteral("no such invite policy"));
        store.run(QStringLiteral("UPDATE chats SET invite_policy = ? WHERE id = ?"), {policy, qint64(asked.chat_id())});
    }
    // set_member_powers() reads a flag of the request here and sets nothing. It tells an empty
    // list meant to take all powers away from a request that does not touch them: flag on with no
    // words stores an empty string, flag off keeps the old value.
    if (asked.set_member_powers()) {
        // Managing roles and the space itself never go to every member.
        const std::vector<std::string> sent = canonicalPowers(asked.member_powers());
        // What may be offered depends on the kind of space. Words that are unknown or not offered
        // are dropped without a refusal: if a and b are offered and a, c, b are sent, "a,b" is
        // stored.
        const std::vector<Power> offered = memberPowerChoices(space->kind());
        QStringList kept;
        for (const std::string& word : sent)
            if (auto power = powerOf(word); power && std::find(offered.begin(), offered.end(), *power) != offered.end())
                kept << QString::fromStdString(word);
        store.run(QStringLiteral("UPDATE chats SET member_powers = ? WHERE id = ?"),
                  {kept.join(u','), qint64(asked.chat_id())});
        // Arranging rooms given to everyone opens the rooms kept for roles.
        seatSpaceRooms(request.server, asked.chat_id());
    }
    // The chat is read again after the updates so that the push carries the new values. The same
    // envelope serves as the reply, and it is moved only after the push has used it.
    Envelope push;
    if (auto chat = chatById(store, asked.chat_id()))
        *push.mutable_chat_updated()->mutable_chat() = *chat;
    request.server.pushToChat(asked.chat_id(), push);
    request.reply(std::move(push));
}

// Files a request to join for the asker. A space that is not public answers as if it did not
// exist, so its presence is not given away.
void doorRequestJoin(Request& request)
{
    const std::uint64_t id = request.envelope.request_join_request().chat_id();
    Store& store = request.store();
    const auto space = chatById(store, id);
    if (!space || !isSpace(space->kind()) || !space->is_public())
        return request.refuse(QStringLiteral("space not found"));
    if (space->join_policy() != "request")
        return request.refuse(QStringLiteral("this space takes no requests"));
    if (isMember(store, id, request.me()))
        return request.refuse(QStringLiteral("already a member"));
    if (bannedFromSpace(store, id, request.me()))
        return request.refuse(QStringLiteral("you are banned from this space"));
    // With no earlier request the value is null and reads as an empty string, which passes the
    // check below just as "declined" and "approved" do.
    const QString state =
        store
            .value(QStringLiteral("SELECT state FROM join_requests WHERE chat_id = ? AND user_id = ?"),
                   {qint64(id), qint64(request.me())})
            .toString();
    if (state == QLatin1String("pending"))
        return request.refuse(QStringLiteral("already asked"));
    // A declined (or earlier approved, since left) request is asked anew.
    store.run(QStringLiteral("INSERT OR REPLACE INTO join_requests (chat_id, user_id, state, created_at) VALUES (?, ?, "
                             "'pending', ?)"),
              {qint64(id), qint64(request.me()), nowSeconds()});
    // Asking again also renews created_at, which puts the person at the end of the queue that
    // spaceDoorFill sorts by that time.
    Envelope answer;
    auto* out = answer.mutable_join_request_state();
    out->set_chat_id(id);
    out->set_state("pending");
    request.reply(std::move(answer));
}

// Approves or declines a pending request. The role is filled in only on approval, since a declined
// person has none.
void doorDecide(Request& request)
{
    const DecideJoinRequest& asked = request.envelope.decide_join_request();
    Store& store = request.store();
    const auto space = chatById(store, asked.chat_id());
    if (!space || !isSpace(space->kind()))
        return request.refuse(QStringLiteral("space not found"));
    if (!doorDecides(store, asked.chat_id(), request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    const QString state =
        store
            .value(QStringLiteral("SELECT state FROM join_requests WHERE chat_id = ? AND user_id = ?"),
                   {qint64(asked.chat_id()), qint64(asked.user_id())})
            .toString();
    // A request that was never made and one already decided are refused alike, so of two deciders
    // acting on the same request only the first has an effect.
    if (state != QLatin1String("pending"))
        return request.refuse(QStringLiteral("no such request"));
    Envelope answer;
    auto* out = answer.mutable_join_request_state();
    out->set_chat_id(asked.chat_id());
    if (asked.approve()) {
        store.run(QStringLiteral("UPDATE join_requests SET state = 'approved' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(asked.chat_id()), qint64(asked.user_id())});
        admitToSpace(request.server, asked.chat_id(), asked.user_id());
        out->set_state("approved");
        out->set_role("member");
    } else {
        store.run(QStringLiteral("UPDATE join_requests SET state = 'declined' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(asked.chat_id()), qint64(asked.user_id())});
        out->set_state("declined");
    }
    request.reply(std::move(answer));
}

// Stores the configuration record, which takes manage_space and not the manage_members used for
// requests and bans.
void doorConfigure(Request& request)
{
    const SpaceConfigRequest& asked = request.envelope.space_config_request();
    Store& store = request.store();
    const auto space = chatById(store, asked.chat_id());
    if (!space || !isSpace(space->kind()))
        return request.refuse(QStringLiteral("space not found"));
    if (!holdsPower(store, asked.chat_id(), request.me(), "manage_space"))
        return request.refuse(QStringLiteral("not allowed"));
    // The request is const, so the welcome text is tidied in a copy. The record replaces the
    // stored one as a whole: a field the client leaves out is lost, not kept from before.
    SpaceConfig config = asked.config();
    config.set_welcome(QString::fromStdString(config.welcome()).trimmed().left(2000).toStdString());
    const std::string bytes = config.SerializeAsString();
    // The size is passed along because serialized bytes may contain zeros, at which a plain C
    // string would end. A record with nothing set serializes to no bytes at all, and spaceDoorFill
    // then shows no configuration.
    store.run(QStringLiteral("UPDATE chats SET space_config = ? WHERE id = ?"),
              {QByteArray(bytes.data(), qsizetype(bytes.size())), qint64(asked.chat_id())});
    Envelope answer;
    *answer.mutable_space_response() = spaceOf(store, asked.chat_id(), request.me());
    request.reply(std::move(answer));
}

}  // namespace

// Makes someone a member, for an approved request or an accepted appeal. It looks at neither bans,
// join policy nor powers, so the caller must have settled that the person may enter.
void admitToSpace(Server& server, std::uint64_t spaceId, std::uint64_t userId)
{
    Store& store = server.store();
    // An existing membership is left alone, so a person who already holds a higher role does not
    // lose it here.
    store.run(QStringLiteral("INSERT OR IGNORE INTO members (chat_id, user_id, role) VALUES (?, ?, 'member')"),
              {qint64(spaceId), qint64(userId)});
    memberChanged(server, spaceId, userId, QStringLiteral("member"));
    settleJoinRequest(store, spaceId, userId);
    // A member of the space takes part in the rooms open to them.
    seatSpaceRooms(server, spaceId);
}

// Closes a request left waiting when its person gets in some other way, for example through an
// accepted appeal, so that deciders no longer see it. Declined requests stay declined, and after
// doorDecide's approval there is nothing left to change.
void settleJoinRequest(Store& store, std::uint64_t spaceId, std::uint64_t userId)
{
    store.run(QStringLiteral("UPDATE join_requests SET state = 'approved' WHERE chat_id = ? AND user_id = ? AND "
                             "state = 'pending'"),
              {qint64(spaceId), qint64(userId)});
}

// The row's presence is the whole answer: no row gives an invalid value. It is the cheap test,
// without the people and appeal that doorBanOf loads.
bool bannedFromSpace(Store& store, std::uint64_t spaceId, std::uint64_t userId)
{
    return store
        .value(QStringLiteral("SELECT 1 FROM space_bans WHERE chat_id = ? AND user_id = ?"),
               {qint64(spaceId), qint64(userId)})
        .isValid();
}

// Adds the door's part to a space response, which must already hold the space with its id. What is
// filled in depends on the viewer: their own request and ban for anyone, the waiting requests only
// for deciders.
void spaceDoorFill(Store& store, SpaceResponse& space, std::uint64_t viewer)
{
    const std::uint64_t id = space.space().id();
    QSqlQuery& row =
        store.run(QStringLiteral("SELECT description, space_config FROM chats WHERE id = ?"), {qint64(id)});
    if (row.next()) {
        space.set_description(row.value(0).toString().toStdString());
        const QByteArray bytes = row.value(1).toByteArray();
        // Missing bytes and bytes that do not parse both leave the config unset, so a damaged
        // record does not keep the space from being shown.
        if (!bytes.isEmpty()) {
            SpaceConfig config;
            if (config.ParseFromArray(bytes.constData(), int(bytes.size())))
                *space.mutable_config() = config;
        }
    }
    row.finish();
    const QString mine = store
                             .value(QStringLiteral("SELECT state FROM join_requests WHERE chat_id = ? AND user_id = ?"),
                                    {qint64(id), qint64(viewer)})
                             .toString();
    // An approved state is not passed on: the row outlives the membership, so for someone who has
    // since left it would say nothing about the present.
    if (mine == QLatin1String("pending") || mine == QLatin1String("declined"))
        space.set_join_state(mine.toStdString());
    if (auto ban = doorBanOf(store, id, viewer))
        *space.mutable_my_ban() = *ban;
    // Everything after this names other people who asked to join, so viewers who cannot decide
    // stop here.
    if (!doorDecides(store, id, viewer))
        return;
    QSqlQuery& waiting = store.run(QStringLiteral("SELECT user_id, created_at FROM join_requests WHERE chat_id = ? AND "
                                                  "state = 'pending' ORDER BY created_at, user_id"),
                                   {qint64(id)});
    // Read out in full before the loop below, because userById queries the same store. The longest
    // waiting come first, and the user id settles equal times.
    std::vector<std::pair<std::uint64_t, qint64>> found;
    while (waiting.next())
        found.emplace_back(waiting.value(0).toULongLong(), waiting.value(1).toLongLong());
    waiting.finish();
    for (const auto& [user, at] : found) {
        // A request whose account is not found is skipped, so each pending entry has a person to
        // show.
        const auto who = userById(store, user);
        if (!who)
            continue;
        JoinRequest* pending = space.add_pending();
        *pending->mutable_user() = *who;
        // doorRequestJoin stores seconds, and this field goes out in thousandths: 1700 becomes
        // 1700000.
        pending->set_requested_at(at * 1000);
    }
}

std::span<const Handler> spaceDoorHandlers()
{
    // Static, because the returned span only points at the array and must stay valid after the
    // call. The handlers are local to this file, so a new one is reachable only once it has a row
    // here.
    static constexpr Handler handlers[] = {
        {Envelope::kRequestJoinRequest, true, doorRequestJoin},
        {Envelope::kDecideJoinRequest, true, doorDecide},
        {Envelope::kSpaceConfigRequest, true, doorConfigure},
        {Envelope::kSpaceBansRequest, true, doorBansView},
        {Envelope::kSpaceBanRequest, true, doorBan},
        {Envelope::kSpaceAppealRequest, true, doorAppeal},
        {Envelope::kSpaceAppealAnswerRequest, true, doorAppealAnswer},
        {Envelope::kSpaceSettingsRequest, true, doorSettings},
    };
    return handlers;
}

}  // namespace kestu::devserver
