// Bots of users: listing, creating, updating and deleting them. A bot is an
// account of its own; its token and manage key are kept only as hashes, its
// webhook address and secret as they are (the address is stored, never
// called). The built-in definition is answered by the bot runner.
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtSql/QSqlQuery>

#include "app/protocol/bot_definition.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Compared with QString::size(), which counts UTF-16 units: 64 letters pass, 65 do not, and an
// emoji outside the basic plane uses up two.
constexpr int kBotNameLimit = 64;

// One row of the bots table without its two hash columns, so code that works from a BotRow has no
// hash to pass on.
struct BotRow {
    std::uint64_t userId = 0;
    std::uint64_t owner = 0;
    QString webhookUrl;
    QString webhookSecret;
    QString builtin;
    qint64 createdAt = 0;
};

// Gives nullopt when the account has no bots row. The table is created first, so this may be the
// very first bot call on a fresh store.
std::optional<BotRow> botRow(Store& store, std::uint64_t userId)
{
    ensureBotTables(store);
    QSqlQuery& row = store.run(QStringLiteral("SELECT owner_id, webhook_url, webhook_secret, builtin, created_at "
                                              "FROM bots WHERE user_id = ?"),
                               {qint64(userId)});
    if (!row.next())
        return std::nullopt;
    // Columns are read by position and the struct is filled in field order, so the SELECT list,
    // these indexes and the fields of BotRow have to change together.
    BotRow bot{userId,
               row.value(0).toULongLong(),
               row.value(1).toString(),
               row.value(2).toString(),
               row.value(3).toString(),
               row.value(4).toLongLong()};
    // The query is a reference handed out by the store, so no destructor here ends it; finish()
    // releases the cursor once the values are copied out.
    row.finish();
    return bot;
}

// Everyone who opened a direct chat with the bot.
std::uint32_t botPlayers(Store& store, std::uint64_t bot)
{
    // Joins the bot's memberships to the other members of the same direct chats. With direct chats
    // with users 7 and 9 and a group shared with 12 the result is 2; DISTINCT keeps a user with
    // two direct chats from counting twice.
    return std::uint32_t(store
                             .value(QStringLiteral("SELECT COUNT(DISTINCT o.user_id) FROM members b JOIN chats c ON "
                                                   "c.id = b.chat_id AND c.kind = 'direct' JOIN members o ON o.chat_id "
                                                   "= b.chat_id AND o.user_id <> b.user_id WHERE b.user_id = ?"),
                                    {qint64(bot)})
                             .toUInt());
}

// Puts the webhook secret into the message in readable form, so it is meant for the owner alone:
// botsOf selects by owner, updateBot compares the owner first, and createBot has just made the bot
// for the asker.
std::optional<BotInfo> botInfo(Store& store, const BotRow& row)
{
    auto user = userById(store, row.userId);
    if (!user)
        return std::nullopt;
    BotInfo info;
    *info.mutable_user() = std::move(*user);
    info.set_webhook_url(row.webhookUrl.toStdString());
    info.set_webhook_secret(row.webhookSecret.toStdString());
    info.set_players(botPlayers(store, row.userId));
    info.set_created_at(row.createdAt);
    info.set_builtin(row.builtin.toStdString());
    return info;
}

ListBotsResponse botsOf(Store& store, std::uint64_t owner)
{
    ensureBotTables(store);
    // The ids are read out completely before the second loop, because botRow and botInfo run
    // statements of their own through the same store while `rows` is only a reference.
    std::vector<std::uint64_t> ids;
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT user_id FROM bots WHERE owner_id = ? ORDER BY created_at, user_id"), {qint64(owner)});
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    ListBotsResponse list;
    for (std::uint64_t id : ids) {
        // A bot whose row or account cannot be loaded is left out; the rest of the list is still
        // sent.
        if (auto row = botRow(store, id)) {
            if (auto info = botInfo(store, *row))
                *list.add_bots() = std::move(*info);
        }
    }
    return list;
}

// The text is Latin-1, so toLatin1() gives back the same bytes. Creating, rotating and looking up
// a token all hash that form; changing one of them alone would stop tokens from matching.
QString newBotSecret() { return QString::fromLatin1(randomToken(32)); }

// Capitals are refused, not folded: "quiz_bot" passes, "Quiz_bot" fails at its first letter, and
// "bot1" fails on length.
bool botHandleValid(const QString& handle)
{
    if (handle.size() < 5 || handle.size() > 32)
        return false;
    for (const QChar c : handle) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return false;
    }
    return true;
}

// https anywhere; plain http only to this machine.
bool webhookAllowed(const QString& address)
{
    // Strict mode rejects a malformed address instead of repairing it. An address carrying a user
    // name or password before the host is refused as well, whatever its scheme.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

void listBots(Request& request)
{
    Envelope answer;
    *answer.mutable_list_bots_response() = botsOf(request.store(), request.me());
    request.reply(std::move(answer));
}

// The account comes first because its id is the key of the bots row. The token and manage key
// appear in readable form only in this reply; a lost one has to be replaced through updateBot.
void createBot(Request& request)
{
    const CreateBotRequest& asked = request.envelope.create_bot_request();
    Store& store = request.store();
    const QString handle = QString::fromStdString(asked.username()).trimmed();
    const QString name = QString::fromStdString(asked.name()).trimmed();
    if (!botHandleValid(handle))
        return request.refuse(QStringLiteral("A handle is 5 to 32 characters: a-z, 0-9 and _"));
    if (name.size() > kBotNameLimit)
        return request.refuse(QStringLiteral("A name is at most 64 characters"));
    if (userIdNamed(store, handle) != 0)
        return request.refuse(QStringLiteral("This handle is taken"));
    ensureBotTables(store);
    // The account cannot sign in with a password: nobody ever learns it.
    const std::uint64_t bot = createAccount(request.server, {handle, QString(), newBotSecret(), handle, true});
    if (bot == 0)
        return request.refuse(QStringLiteral("This handle is taken"));
    // An empty name is stored as it is here, whereas in updateBot an empty name means "leave
    // unchanged".
    store.run(QStringLiteral("UPDATE users SET is_bot = 1, name = ? WHERE id = ?"), {name, qint64(bot)});
    const QString token = newBotSecret();
    const QString manageKey = newBotSecret();
    // The webhook address and the built-in definition are not listed, so they take the column
    // default ''. The bot runner therefore stays silent for a new bot until updateBot stores a
    // definition.
    store.run(QStringLiteral("INSERT INTO bots (user_id, owner_id, webhook_secret, token_hash, manage_key_hash, "
                             "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
              {qint64(bot), qint64(request.me()), newBotSecret(), hashToken(token.toLatin1()),
               hashToken(manageKey.toLatin1()), nowSeconds()});
    // Read back from the table so that the reply shows what was stored, defaults included.
    const auto row = botRow(store, bot);
    const auto info = row ? botInfo(store, *row) : std::nullopt;
    if (!info)
        return request.refuse(QStringLiteral("not stored"));
    request.server.say(QStringLiteral("bots: @%1 created").arg(handle));
    Envelope answer;
    auto* created = answer.mutable_create_bot_response();
    *created->mutable_bot() = *info;
    created->set_token(token.toStdString());
    created->set_manage_key(manageKey.toStdString());
    request.reply(std::move(answer));
}

// Each field is optional and an empty one leaves the stored value alone, so one request can change
// the name, the webhook, the definition and one credential together.
void updateBot(Request& request)
{
    const UpdateBotRequest& asked = request.envelope.update_bot_request();
    Store& store = request.store();
    const auto row = botRow(store, asked.bot_id());
    // An unknown id and a bot of somebody else get the same answer, so the reply does not tell the
    // two apart.
    if (!row || row->owner != request.me())
        return request.refuse(QStringLiteral("bot not found"));
    // Everything is checked before anything is written.
    const QString name = QString::fromStdString(asked.name()).trimmed();
    if (name.size() > kBotNameLimit)
        return request.refuse(QStringLiteral("A name is at most 64 characters"));
    const QString webhook = QString::fromStdString(asked.webhook_url()).trimmed();
    // clear_webhook wins over an address sent with it: that address is neither checked here nor
    // stored below.
    if (!webhook.isEmpty() && !asked.clear_webhook() && !webhookAllowed(webhook))
        return request.refuse(QStringLiteral("A webhook address starts with https:// (http:// only on this machine)"));
    // The last branch of the rotation below takes any remaining word as webhook_secret, so a new
    // kind of credential needs both an entry in this check and a branch of its own there.
    const std::string& rotate = asked.rotate();
    if (!rotate.empty() && rotate != "token" && rotate != "manage_key" && rotate != "webhook_secret")
        return request.refuse(QStringLiteral("unknown credential"));
    std::string builtin;
    // The definition is decoded and encoded again, so the stored text is the encoder's form and
    // not the bytes received. One without commands is refused and an empty field means no change,
    // so this request can replace a definition but not remove it.
    if (!asked.builtin().empty()) {
        const BotDefinition definition = BotDefinition::decode(std::string_view(asked.builtin()));
        if (definition.commands.empty())
            return request.refuse(QStringLiteral("builtin"));
        if (const auto problem = definition.problem())
            return request.refuse(QString::fromLatin1(botProblemWord(*problem)));
        builtin = definition.encode();
    }

    // The name lives in users and the rest in bots; the transaction makes the changes take effect
    // together.
    store.begin();
    if (!name.isEmpty())
        store.run(QStringLiteral("UPDATE users SET name = ? WHERE id = ?"), {name, qint64(row->userId)});
    if (asked.clear_webhook())
        store.run(QStringLiteral("UPDATE bots SET webhook_url = '' WHERE user_id = ?"), {qint64(row->userId)});
    else if (!webhook.isEmpty())
        store.run(QStringLiteral("UPDATE bots SET webhook_url = ? WHERE user_id = ?"), {webhook, qint64(row->userId)});
    if (!builtin.empty())
        store.run(QStringLiteral("UPDATE bots SET builtin = ? WHERE user_id = ?"),
                  {QString::fromStdString(builtin), qint64(row->userId)});
    QString secret;
    if (!rotate.empty()) {
        // The new hash overwrites the old one, so the previous token stops matching in botOfToken
        // once this is committed. Without a rotation `secret` stays empty in the reply.
        secret = newBotSecret();
        if (rotate == "token")
            store.run(QStringLiteral("UPDATE bots SET token_hash = ? WHERE user_id = ?"),
                      {hashToken(secret.toLatin1()), qint64(row->userId)});
        else if (rotate == "manage_key")
            store.run(QStringLiteral("UPDATE bots SET manage_key_hash = ? WHERE user_id = ?"),
                      {hashToken(secret.toLatin1()), qint64(row->userId)});
        else
            store.run(QStringLiteral("UPDATE bots SET webhook_secret = ? WHERE user_id = ?"),
                      {secret, qint64(row->userId)});
        // The log names the kind of credential and the bot, not the new value.
        request.server.say(
            QStringLiteral("bots: a new %1 for bot %2").arg(QString::fromStdString(rotate)).arg(row->userId));
    }
    store.commit();
    const auto now = botRow(store, row->userId);
    const auto info = now ? botInfo(store, *now) : std::nullopt;
    if (!info)
        return request.refuse(QStringLiteral("bot not found"));
    Envelope answer;
    auto* response = answer.mutable_bot_secret_response();
    *response->mutable_bot() = *info;
    response->set_secret(secret.toStdString());
    request.reply(std::move(answer));
}

// Answers with the owner's remaining bots, so the client can replace its list without asking
// again.
void deleteBot(Request& request)
{
    const std::uint64_t id = request.envelope.delete_bot_request().bot_id();
    Store& store = request.store();
    const auto row = botRow(store, id);
    if (!row || row->owner != request.me())
        return request.refuse(QStringLiteral("bot not found"));
    // Collected before the deletes, which remove the very member rows this query goes through.
    std::vector<qint64> directs;
    QSqlQuery& chats = store.run(QStringLiteral("SELECT c.id FROM chats c JOIN members m ON m.chat_id = c.id WHERE "
                                                "m.user_id = ? AND c.kind = 'direct'"),
                                 {qint64(id)});
    while (chats.next())
        directs.push_back(chats.value(0).toLongLong());
    store.begin();
    // The bot goes with everything it wrote and its direct chats.
    for (qint64 chat : directs) {
        // Those who talked to it lose the chat at once, as with a deleted chat.
        Envelope gone;
        gone.mutable_chat_deleted()->set_chat_id(std::uint64_t(chat));
        // The push is given only the chat id, so it goes out while the chat and its member rows
        // still exist.
        request.server.pushToChat(std::uint64_t(chat), gone);
        store.run(QStringLiteral("DELETE FROM messages WHERE chat_id = ?"), {chat});
        store.run(QStringLiteral("DELETE FROM members WHERE chat_id = ?"), {chat});
        store.run(QStringLiteral("DELETE FROM chats WHERE id = ?"), {chat});
    }
    // With the direct chats gone, this and the next delete take the bot out of its other chats;
    // those chats and the messages of others stay.
    store.run(QStringLiteral("DELETE FROM messages WHERE sender_id = ?"), {qint64(id)});
    store.run(QStringLiteral("DELETE FROM members WHERE user_id = ?"), {qint64(id)});
    store.run(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"), {qint64(id)});
    store.run(QStringLiteral("DELETE FROM bots WHERE user_id = ?"), {qint64(id)});
    store.run(QStringLiteral("DELETE FROM users WHERE id = ?"), {qint64(id)});
    store.commit();
    request.server.say(QStringLiteral("bots: bot %1 deleted").arg(id));
    Envelope answer;
    *answer.mutable_list_bots_response() = botsOf(store, request.me());
    request.reply(std::move(answer));
}

}  // namespace

// Cheap to repeat, so each function that touches the table can call it first and no startup order
// is needed. IF NOT EXISTS leaves an existing table as it is: a column added to this text does not
// reach a database that already has the table. The hashes have no default, so each INSERT must
// supply them.
void ensureBotTables(Store& store)
{
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS bots (user_id INTEGER PRIMARY KEY, owner_id INTEGER NOT "
                             "NULL, webhook_url TEXT NOT NULL DEFAULT '', webhook_secret TEXT NOT NULL DEFAULT '', "
                             "token_hash BLOB NOT NULL, manage_key_hash BLOB NOT NULL, builtin TEXT NOT NULL DEFAULT "
                             "'', created_at INTEGER NOT NULL)"));
    store.run(QStringLiteral("CREATE INDEX IF NOT EXISTS bots_owner ON bots (owner_id)"));
}

// Finds the bot by hashing the presented token the way createBot and updateBot did; 0 means no
// match.
std::uint64_t botOfToken(Store& store, const QString& token)
{
    if (token.isEmpty())
        return 0;
    ensureBotTables(store);
    return store.value(QStringLiteral("SELECT user_id FROM bots WHERE token_hash = ?"), {hashToken(token.toLatin1())})
        .toULongLong();
}

// An empty result stands both for an account that is no bot and for a bot without a definition;
// isDefinedBot tells them apart.
QString botBuiltin(Store& store, std::uint64_t userId)
{
    const auto row = botRow(store, userId);
    return row ? row->builtin : QString();
}

// True for any account with a bots row, even when its built-in definition is empty.
bool isDefinedBot(Store& store, std::uint64_t userId) { return botRow(store, userId).has_value(); }

// Stores handle, address and definition as given, without the checks of createBot and updateBot,
// so callers pass values that already meet them. Returns 0, with no bots row written, when the
// account could not be created.
std::uint64_t seedBot(Server& server, std::uint64_t owner, const QString& handle, const QString& name,
                      const QString& webhookUrl, const std::string& builtin)
{
    Store& store = server.store();
    ensureBotTables(store);
    const std::uint64_t bot = createAccount(server, {handle, QString(), newBotSecret(), name, true});
    if (bot == 0)
        return 0;
    store.run(QStringLiteral("UPDATE users SET is_bot = 1, name = ? WHERE id = ?"), {name, qint64(bot)});
    // Nobody was shown these, so nobody can act as the bot until its owner
    // issues new ones.
    store.run(QStringLiteral("INSERT INTO bots (user_id, owner_id, webhook_url, webhook_secret, token_hash, "
                             "manage_key_hash, builtin, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              {qint64(bot), qint64(owner), webhookUrl, newBotSecret(), hashToken(randomToken(32)),
               hashToken(randomToken(32)), QString::fromStdString(builtin), nowSeconds()});
    return bot;
}

std::span<const Handler> botHandlers()
{
    // Static, because the returned span only points at the array. A new bot request needs its
    // entry here to reach its function.
    static constexpr Handler handlers[] = {
        {Envelope::kListBotsRequest, true, listBots},
        {Envelope::kCreateBotRequest, true, createBot},
        {Envelope::kUpdateBotRequest, true, updateBot},
        {Envelope::kDeleteBotRequest, true, deleteBot},
    };
    return handlers;
}

}  // namespace kestu::devserver
