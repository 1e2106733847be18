// The custom roles of a space as the local server keeps them: named, coloured
// sets of powers that members hold beside their built-in role. Members read
// them with RolesRequest; the powers of held roles count wherever the server
// checks a power. Editing roles is not served here.
#include <QtSql/QSqlQuery>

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
    PowerList words;
    for (const QString& power : powers)
        words.Add(power.toStdString());
    QStringList out;
    for (const std::string& word : canonicalPowers(words))
        out << QString::fromStdString(word);
    return out.join(u',');
}

void spaceRolesView(Request& request)
{
    const std::uint64_t spaceId = request.envelope.roles_request().chat_id();
    Store& store = request.store();
    const auto space = chatById(store, spaceId);
    if (!space || !isSpace(space->kind()))
        return request.refuse(QStringLiteral("space not found"));
    if (roleIn(store, spaceId, request.me()).isEmpty())
        return request.refuse(QStringLiteral("only members see the roles"));
    Envelope answer;
    *answer.mutable_roles_response() = rolesOf(store, spaceId, request.me());
    request.reply(std::move(answer));
}

}  // namespace

std::uint64_t addRole(Store& store, const NewRole& role)
{
    const int next =
        store
            .value(QStringLiteral("SELECT COALESCE(MAX(position), -1) + 1 FROM space_roles WHERE chat_id = ?"),
                   {qint64(role.spaceId)})
            .toInt();
    return std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO space_roles (chat_id, name, powers, position, color, author_id) VALUES (?, ?, ?, "
                       "?, ?, ?)"),
        {qint64(role.spaceId), role.name.trimmed(), spaceRolesPowerText(role.powers), next,
         qint64(role.color & 0xFFFFFFu), qint64(role.authorId)}));
}

void grantRole(Store& store, std::uint64_t roleId, std::uint64_t userId)
{
    store.run(QStringLiteral("INSERT OR IGNORE INTO role_grants (role_id, user_id) VALUES (?, ?)"),
              {qint64(roleId), qint64(userId)});
}

std::vector<std::string> powersIn(Store& store, std::uint64_t spaceId, std::uint64_t viewer)
{
    const QString role = roleIn(store, spaceId, viewer);
    if (role.isEmpty())
        return {};
    const auto space = chatById(store, spaceId);
    const std::string kind = space ? space->kind() : std::string();
    std::set<std::string> held;
    // Whoever runs the space holds every power it offers; any member posts.
    if (role == QLatin1String("author") || role == QLatin1String("redactor")) {
        for (Power power : powersFor(kind))
            held.insert(std::string(powerWord(power)));
    } else {
        held.insert("post");
    }
    QSqlQuery& roles = store.run(QStringLiteral("SELECT r.powers FROM space_roles r JOIN role_grants g ON g.role_id = "
                                                "r.id WHERE r.chat_id = ? AND g.user_id = ?"),
                                 {qint64(spaceId), qint64(viewer)});
    while (roles.next())
        for (const QString& power : roles.value(0).toString().split(u',', Qt::SkipEmptyParts))
            held.insert(power.toStdString());
    roles.finish();
    // Only what this kind of space offers, in canonical order.
    std::vector<std::string> out;
    for (Power power : powersFor(kind))
        if (held.contains(std::string(powerWord(power))))
            out.emplace_back(powerWord(power));
    return out;
}

bool holdsPower(Store& store, std::uint64_t spaceId, std::uint64_t viewer, std::string_view power)
{
    const std::vector<std::string> powers = powersIn(store, spaceId, viewer);
    return std::find(powers.begin(), powers.end(), power) != powers.end();
}

bool spaceHasRole(Store& store, std::uint64_t spaceId, std::uint64_t roleId)
{
    return store
        .value(QStringLiteral("SELECT 1 FROM space_roles WHERE id = ? AND chat_id = ?"),
               {qint64(roleId), qint64(spaceId)})
        .isValid();
}

RolesResponse rolesOf(Store& store, std::uint64_t spaceId, std::uint64_t viewer)
{
    RolesResponse out;
    out.set_chat_id(spaceId);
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
    for (std::string& power : powersIn(store, spaceId, viewer))
        out.add_my_powers(std::move(power));
    return out;
}

std::span<const Handler> spaceRoleHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kRolesRequest, true, spaceRolesView},
    };
    return handlers;
}

}  // namespace kestu::devserver
