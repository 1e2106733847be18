// The bot runner: a bot with a built-in definition answers its direct chats
// itself. Opening the chat or "/start" gets the start reply, a text or a
// button's label the command that has it among its words, anything else the
// fallback (nothing when that is empty).
#include <QtSql/QSqlQuery>

#include "app/protocol/bot_definition.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// The bot of a direct chat, when the other member is a bot with a definition.
std::uint64_t builtinBotOf(Store& store, std::uint64_t chatId, std::uint64_t speaker)
{
    ensureBotTables(store);
    return store
        .value(QStringLiteral("SELECT b.user_id FROM members m JOIN bots b ON b.user_id = m.user_id JOIN chats c ON "
                              "c.id = m.chat_id WHERE m.chat_id = ? AND c.kind = 'direct' AND m.user_id <> ? AND "
                              "b.builtin <> '' LIMIT 1"),
               {qint64(chatId), qint64(speaker)})
        .toULongLong();
}

void botSays(Server& server, std::uint64_t chatId, std::uint64_t bot, const BotCommand& command)
{
    if (command.reply.trimmed().isEmpty())
        return;
    const std::uint64_t id = postMessage(server, chatId, bot, command.reply, nowSeconds());
    if (!command.buttons.isEmpty())
        server.store().run(QStringLiteral("UPDATE messages SET buttons = ? WHERE id = ?"),
                           {command.buttons.join(u'\n'), qint64(id)});
    if (auto message = messageById(server.store(), id, bot)) {
        Envelope push;
        *push.mutable_message_received()->mutable_message() = *message;
        server.pushToChat(chatId, push);
    }
}

}  // namespace

void runBotAnswer(Server& server, const ChatMessage& message)
{
    Store& store = server.store();
    const std::uint64_t bot = builtinBotOf(store, message.chat_id(), message.sender_id());
    if (bot == 0 || bot == message.sender_id())
        return;
    BotDefinition definition = BotDefinition::decode(botBuiltin(store, bot));
    const QString said = QString::fromStdString(message.text());
    if (const BotCommand* command = definition.commandFor(said))
        return botSays(server, message.chat_id(), bot, *command);
    if (norm(said) == QLatin1String("start"))
        return botSays(server, message.chat_id(), bot, definition.start());
    if (!definition.fallback.trimmed().isEmpty())
        botSays(server, message.chat_id(), bot, BotCommand({}, definition.fallback));
}

void runBotOpened(Server& server, std::uint64_t chatId, std::uint64_t opener)
{
    Store& store = server.store();
    const std::uint64_t bot = builtinBotOf(store, chatId, opener);
    if (bot == 0 || bot == opener)
        return;
    // Only a chat the bot has not spoken in yet is greeted.
    if (store
            .value(QStringLiteral("SELECT 1 FROM messages WHERE chat_id = ? AND sender_id = ? LIMIT 1"),
                   {qint64(chatId), qint64(bot)})
            .isValid())
        return;
    BotDefinition definition = BotDefinition::decode(botBuiltin(store, bot));
    if (definition.commands.empty())
        return;
    botSays(server, chatId, bot, definition.start());
}

}  // namespace kestu::devserver
