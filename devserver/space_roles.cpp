// The custom roles of a space as the local server keeps them: named, coloured
// sets of powers that members hold beside their built-in role. Members read
// them with RolesRequest; the powers of held roles count wherever the server
// checks a power. Holders of manage_roles create, edit, delete, give and take
// away roles; every member then gets the new roles (RolesChanged).
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <set>

#include "app/protocol/chat.h"
#include "app/protocol/space.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Stored as the words joined by ",", in canonical order.
QString spaceRolesPowerText(const QStringList& powers)
{
    // The words go through canonicalPowers, so the stored text follows its order and not the order
    // in which the caller collected them.
    PowerList words;
    for (const QString& power : powers)
        words.Add(power.toStdString());
    QStringList out;
    for (const std::string& word : canonicalPowers(words))
        out << QString::fromStdString(word);
    return out.join(u',');
}

// Reading the roles needs membership alone, not manage_roles, so this does not go through
// spaceRolesGate.
void spaceRolesView(Request& request)
{
    const std::uint64_t spaceId = request.envelope.roles_request().chat_id();
    Store& store = request.store();
    const auto space = chatById(store, spaceId);
    if (!space || !isSpace(space->kind()))
        return request.refuse(QStringLiteral("space not found"));
    // roleIn gives an empty string for someone without a seat in the space, and that is the
    // membership test used throughout.
    if (roleIn(store, spaceId, request.me()).isEmpty())
        return request.refuse(QStringLiteral("only members see the roles"));
    // The answer is built for the asker, because rolesOf adds the viewer's own powers to the
    // shared list of roles and grants.
    Envelope answer;
    *answer.mutable_roles_response() = rolesOf(store, spaceId, request.me());
    request.reply(std::move(answer));
}

// The asker gets the roles as the reply; every member of the space (the
// asker's other connections included) gets them pushed with their own powers.
void spaceRolesChanged(Request& request, std::uint64_t spaceId)
{
    Store& store = request.store();
    // The ids are copied out and the query finished before the seating and the pushes start, since
    // both run further queries on the same store.
    std::vector<std::uint64_t> members;
    QSqlQuery& rows =
        store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ?"), {qint64(spaceId)});
    while (rows.next())
        members.push_back(rows.value(0).toULongLong());
    rows.finish();
    // Rooms kept for roles follow who holds them.
    seatSpaceRooms(request.server, spaceId);
    // One envelope cannot serve all members: my_powers inside it differs from person to person, so
    // rolesOf runs again for each of them.
    for (std::uint64_t member : members) {
        Envelope push;
        *push.mutable_roles_changed()->mutable_roles() = rolesOf(store, spaceId, member);
        // The connection that asked is skipped because it gets the same content as its reply
        // below; a second device of the same person still receives the push.
        request.server.pushToUserWhere(member, push,
                                       [&](const Connection& to) { return &to != &request.connection; });
    }
    // Powers are worked out after the change was stored, so an editor who has just lost
    // manage_roles through it sees that in this reply.
    Envelope answer;
    *answer.mutable_roles_changed()->mutable_roles() = rolesOf(store, spaceId, request.me());
    request.reply(std::move(answer));
}

// The refusal for someone who may not edit the roles of the space, or "".
QString spaceRolesGate(Store& store, std::uint64_t spaceId, std::uint64_t me)
{
    const auto space = chatById(store, spaceId);
    if (!space || !isSpace(space->kind()))
        return QStringLiteral("space not found");
    // Someone who is not a member fails here too, since powersIn gives them an empty list.
    if (!holdsPower(store, spaceId, me, "manage_roles"))
        return QStringLiteral("managing roles needs the manage_roles power");
    // An empty string means the caller may go on, which is why callers test the refusal with
    // isEmpty before using it.
    return {};
}

// Creates a role when the asked id is 0 and edits the existing one otherwise. Both ways share the
// checks and the merging of powers, then end in spaceRolesChanged.
void spaceRolesUpsert(Request& request)
{
    const Role& asked = request.envelope.role_upsert_request().role();
    Store& store = request.store();
    const std::uint64_t spaceId = asked.chat_id();
    if (const QString refusal = spaceRolesGate(store, spaceId, request.me()); !refusal.isEmpty())
        return request.refuse(refusal);
    // Trimming comes before the cut, so leading blanks do not use up the 64 UTF-16 units a name
    // may have. A name of blanks alone ends up empty and is refused below.
    const QString name = QString::fromStdString(asked.name()).trimmed().left(64);
    if (name.isEmpty())
        return request.refuse(QStringLiteral("a role needs a name"));
    // This ties the role to the space whose power was checked. The SELECT and UPDATE further down
    // go by role id alone and rely on it.
    if (asked.id() != 0 && !spaceHasRole(store, spaceId, asked.id()))
        return request.refuse(QStringLiteral("role not found"));
    // A power the editor lacks keeps the value the role had.
    QStringList before;
    // For a new role the list stays empty, so a power the creator lacks has no earlier value to
    // keep and is left out.
    if (asked.id() != 0)
        before = store.value(QStringLiteral("SELECT powers FROM space_roles WHERE id = ?"), {qint64(asked.id())})
                     .toString()
                     .split(u',', Qt::SkipEmptyParts);
    const std::vector<std::string> mine = powersIn(store, spaceId, request.me());
    QStringList powers;
    // Walking the known powers, not the words in the request, drops unknown words and repeats
    // without a separate check.
    for (int i = 0; i < kPowerCount; ++i) {
        const std::string word(powerWord(Power(i)));
        const QString text = QString::fromStdString(word);
        const bool held = std::find(mine.begin(), mine.end(), word) != mine.end();
        const bool wanted = std::find(asked.powers().begin(), asked.powers().end(), word) != asked.powers().end();
        // For a power the editor holds the request decides; for any other the stored role does.
        // Say a role has post and manage_rooms, and an editor without manage_rooms sends an empty
        // list: post goes, manage_rooms stays. If the same editor asks for manage_rooms on a role
        // that lacks it, it is not added.
        if (held ? wanted : before.contains(text))
            powers << text;
    }
    // Keeps the low 24 bits, so 0xFF112233 is stored as 0x112233.
    const std::uint32_t color = asked.color() & 0xFFFFFFu;
    if (asked.id() == 0) {
        addRole(store, {.spaceId = spaceId, .name = name, .powers = powers, .color = color, .authorId = request.me()});
    } else {
        // Position and author_id are left as they were, so an edited role keeps its place in the
        // list.
        store.run(QStringLiteral("UPDATE space_roles SET name = ?, powers = ?, color = ? WHERE id = ?"),
                  {name, spaceRolesPowerText(powers), qint64(color), qint64(asked.id())});
    }
    spaceRolesChanged(request, spaceId);
}

// Removes a role together with its grants. The ids of members who held it need not be collected,
// because spaceRolesChanged works out seats and powers afresh for the whole space.
void spaceRolesDelete(Request& request)
{
    const RoleDeleteRequest& asked = request.envelope.role_delete_request();
    Store& store = request.store();
    if (const QString refusal = spaceRolesGate(store, asked.chat_id(), request.me()); !refusal.isEmpty())
        return request.refuse(refusal);
    if (!spaceHasRole(store, asked.chat_id(), asked.role_id()))
        return request.refuse(QStringLiteral("role not found"));
    // Grants go before the role, so at no point does a grant row refer to a role that is already
    // gone.
    store.run(QStringLiteral("DELETE FROM role_grants WHERE role_id = ?"), {qint64(asked.role_id())});
    store.run(QStringLiteral("DELETE FROM space_roles WHERE id = ?"), {qint64(asked.role_id())});
    spaceRolesChanged(request, asked.chat_id());
}

// Gives a role to a member or takes it away, depending on the grant flag. Changes to the role
// itself belong to spaceRolesUpsert.
void spaceRolesGrant(Request& request)
{
    const GrantRoleRequest& asked = request.envelope.grant_role_request();
    Store& store = request.store();
    if (const QString refusal = spaceRolesGate(store, asked.chat_id(), request.me()); !refusal.isEmpty())
        return request.refuse(refusal);
    if (!spaceHasRole(store, asked.chat_id(), asked.role_id()))
        return request.refuse(QStringLiteral("role not found"));
    if (asked.grant()) {
        const QString target = roleIn(store, asked.chat_id(), asked.user_id());
        if (target.isEmpty())
            return request.refuse(QStringLiteral("not a member"));
        // The author already holds all powers the space offers through powersIn, so a role would
        // add none.
        if (target == QLatin1String("author"))
            return request.refuse(QStringLiteral("the author is given no roles"));
        // Granting a role is switching its powers on for someone: only powers
        // the granter holds, as in editing one.
        const std::vector<std::string> mine = powersIn(store, asked.chat_id(), request.me());
        const QStringList powers =
            store.value(QStringLiteral("SELECT powers FROM space_roles WHERE id = ?"), {qint64(asked.role_id())})
                .toString()
                .split(u',', Qt::SkipEmptyParts);
        // One power the granter lacks refuses the whole grant; the role is never given in part.
        // With a role of post and manage_rooms, a granter who holds post but not manage_rooms is
        // turned away before anything is written.
        for (const QString& power : powers)
            if (std::find(mine.begin(), mine.end(), power.toStdString()) == mine.end())
                return request.refuse(QStringLiteral("the role holds powers you do not"));
        grantRole(store, asked.role_id(), asked.user_id());
    } else {
        // Taking away a role the person does not hold deletes no row, and the current roles are
        // still sent out below.
        store.run(QStringLiteral("DELETE FROM role_grants WHERE role_id = ? AND user_id = ?"),
                  {qint64(asked.role_id()), qint64(asked.user_id())});
    }
    spaceRolesChanged(request, asked.chat_id());
}

}  // namespace

// Stores a new role at the end of the space's list. It checks neither the author's powers nor the
// space, so that is up to the caller, as spaceRolesUpsert does through its gate.
std::uint64_t addRole(Store& store, const NewRole& role)
{
    // With no roles yet, COALESCE turns the missing maximum into -1 and the first role gets
    // position 0. Gaps left by deletions are not filled: positions 0, 1 and 4 lead to 5.
    const int next =
        store
            .value(QStringLiteral("SELECT COALESCE(MAX(position), -1) + 1 FROM space_roles WHERE chat_id = ?"),
                   {qint64(role.spaceId)})
            .toInt();
    // The name is trimmed and the colour masked here as well, so these hold for callers that do
    // not come through spaceRolesUpsert.
    return std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO space_roles (chat_id, name, powers, position, color, author_id) VALUES (?, ?, ?, "
                       "?, ?, ?)"),
        {qint64(role.spaceId), role.name.trimmed(), spaceRolesPowerText(role.powers), next,
         qint64(role.color & 0xFFFFFFu), qint64(role.authorId)}));
}

// Records that a person holds a role, without checking membership or powers. OR IGNORE makes a row
// that would break a uniqueness constraint a quiet no-op instead of an error.
void grantRole(Store& store, std::uint64_t roleId, std::uint64_t userId)
{
    store.run(QStringLiteral("INSERT OR IGNORE INTO role_grants (role_id, user_id) VALUES (?, ?)"),
              {qint64(roleId), qint64(userId)});
}

// Works out someone's effective powers in three steps: a base from the built-in role, the powers
// of all held roles added to it, then a filter by the kind of space. Nothing is cached, so a
// change to roles or grants counts from the next call.
std::vector<std::string> powersIn(Store& store, std::uint64_t spaceId, std::uint64_t viewer)
{
    const QString role = roleIn(store, spaceId, viewer);
    // Leaving early matters for people who left: grants that may remain in role_grants give them
    // nothing without a membership.
    if (role.isEmpty())
        return {};
    const auto space = chatById(store, spaceId);
    const std::string kind = space ? space->kind() : std::string();
    std::set<std::string> held;
    // Whoever runs the space holds every power it offers; any other member
    // what the author gives every member.
    if (role == QLatin1String("author") || role == QLatin1String("redactor")) {
        for (Power power : powersFor(kind))
            held.insert(std::string(powerWord(power)));
    } else if (space && isSpace(kind)) {
        // These are read from the space itself, so changing them there affects all ordinary
        // members at once without touching a role.
        held.insert(space->member_powers().begin(), space->member_powers().end());
    } else {
        // In a chat that is not a space, an ordinary member starts with posting alone.
        held.insert("post");
    }
    // The join is limited to roles of this space; roles the person holds in another space do not
    // count here.
    QSqlQuery& roles = store.run(QStringLiteral("SELECT r.powers FROM space_roles r JOIN role_grants g ON g.role_id = "
                                                "r.id WHERE r.chat_id = ? AND g.user_id = ?"),
                                 {qint64(spaceId), qint64(viewer)});
    while (roles.next())
        for (const QString& power : roles.value(0).toString().split(u',', Qt::SkipEmptyParts))
            held.insert(power.toStdString());
    roles.finish();
    // Only what this kind of space offers, in canonical order.
    std::vector<std::string> out;
    // A stored power that this kind does not offer is dropped here, whichever step brought it in.
    // The set has already merged repeats, so post from both the base and a role comes out once.
    for (Power power : powersFor(kind))
        if (held.contains(std::string(powerWord(power))))
            out.emplace_back(powerWord(power));
    return out;
}

// Each call runs the queries of powersIn again. To test several powers of one person, take the
// list once and search it, as spaceRolesUpsert does.
bool holdsPower(Store& store, std::uint64_t spaceId, std::uint64_t viewer, std::string_view power)
{
    const std::vector<std::string> powers = powersIn(store, spaceId, viewer);
    return std::find(powers.begin(), powers.end(), power) != powers.end();
}

// Both ids must match, so a role of another space counts as not found. With no matching row the
// value is an invalid QVariant.
bool spaceHasRole(Store& store, std::uint64_t spaceId, std::uint64_t roleId)
{
    return store
        .value(QStringLiteral("SELECT 1 FROM space_roles WHERE id = ? AND chat_id = ?"),
               {qint64(roleId), qint64(spaceId)})
        .isValid();
}

// Builds the full picture of a space's roles: the roles in order, who holds them, and the viewer's
// powers. The viewer affects my_powers alone, so callers that want just the grants pass 0.
RolesResponse rolesOf(Store& store, std::uint64_t spaceId, std::uint64_t viewer)
{
    RolesResponse out;
    out.set_chat_id(spaceId);
    // The count joins the members table, so a grant of someone who has left is not counted, in
    // line with the grants listed below. The id settles the order when two positions are equal.
    QSqlQuery& roles = store.run(
        QStringLiteral("SELECT r.id, r.name, r.powers, r.position, r.color, (SELECT COUNT(*) FROM role_grants g JOIN "
                       "members m ON m.user_id = g.user_id AND m.chat_id = r.chat_id WHERE g.role_id = r.id) FROM "
                       "space_roles r WHERE r.chat_id = ? ORDER BY r.position, r.id"),
        {qint64(spaceId)});
    while (roles.next()) {
        Role* role = out.add_roles();
        role->set_id(roles.value(0).toULongLong());
        role->set_chat_id(spaceId);
        role->set_name(roles.value(1).toString().toStdString());
        for (const QString& power : roles.value(2).toString().split(u',', Qt::SkipEmptyParts))
            role->add_powers(power.toStdString());
        role->set_position(roles.value(3).toInt());
        role->set_color(roles.value(4).toUInt());
        role->set_member_count(roles.value(5).toUInt());
    }
    roles.finish();
    // Grants of members only: someone who left holds nothing here.
    QSqlQuery& grants = store.run(
        QStringLiteral("SELECT g.user_id, g.role_id FROM role_grants g JOIN space_roles r ON r.id = g.role_id JOIN "
                       "members m ON m.user_id = g.user_id AND m.chat_id = r.chat_id WHERE r.chat_id = ? ORDER BY "
                       "r.position, r.id, g.user_id"),
        {qint64(spaceId)});
    while (grants.next()) {
        MemberRole* grant = out.add_grants();
        grant->set_user_id(grants.value(0).toULongLong());
        grant->set_role_id(grants.value(1).toULongLong());
    }
    grants.finish();
    // The vector returned by powersIn lives until the loop ends, so its strings can be moved out
    // instead of copied.
    for (std::string& power : powersIn(store, spaceId, viewer))
        out.add_my_powers(std::move(power));
    return out;
}

std::span<const Handler> spaceRoleHandlers()
{
    // The table is static because the returned span merely points at it and must stay valid after
    // the call.
    static constexpr Handler handlers[] = {
        {Envelope::kRolesRequest, true, spaceRolesView},
        {Envelope::kRoleUpsertRequest, true, spaceRolesUpsert},
        {Envelope::kRoleDeleteRequest, true, spaceRolesDelete},
        {Envelope::kGrantRoleRequest, true, spaceRolesGrant},
    };
    return handlers;
}

}  // namespace kestu::devserver
