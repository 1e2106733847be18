// Call-log rows and the demo bot: a bot account offers buttons under its
// message; a member who sends a button's label gets the bot's answer.
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtSql/QSqlQuery>

#include "app/protocol/bot_templates.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Gives messages two extra forms, call rows and button offers, and plays the bot's side of a
// button chat. Both forms are posted as ordinary messages first, and an UPDATE then fills the
// extra columns of the same row. When a member writes, the text is compared with the newest offer
// a bot made in that chat, and a match schedules the bot's reply on a timer. One table of answers
// serves both ends: seeding takes the button labels from it, and the reply looks its text up
// there.
struct Answer {
    const char* label;
    const char* text;
};

// Labels are read as Latin-1 and texts as UTF-8, so a label must stay within Latin-1. The order
// here is the order of the buttons in the seeded chat.
constexpr Answer kAnswers[] = {
    {"Weather", "Sunny on the ridge until Saturday noon, rain after that."},
    {"Route", "The east ridge: eleven kilometres, about five hours with breaks."},
    {"Bus times", "The last bus from the valley leaves at 17:05."},
};

// The match is exact, case included: "Route" gives the ridge text. An offer may carry labels this
// table lacks, and those are echoed, so "Maybe" gives "You chose: Maybe".
QString answerTo(const QString& label)
{
    for (const Answer& answer : kAnswers) {
        if (label == QLatin1String(answer.label))
            return QString::fromUtf8(answer.text);
    }
    return QStringLiteral("You chose: ") + label;
}

}  // namespace

std::uint64_t postCall(Server& server, std::uint64_t chatId, std::uint64_t caller, bool video, bool missed,
                       std::uint32_t seconds, std::int64_t sentAt, CallRowMark mark)
{
    const std::uint64_t id = postMessage(server, chatId, caller, QString(), sentAt);
    // call_missed: 0 talked, 1 nobody answered, 2 the callee declined, 3 it
    // failed before an answer.
    missed = missed || mark != CallRowMark::none;
    // The mark is tested before the flag, because the line above has already set the flag for any
    // mark. A declined call posted with missed = false therefore stores 2, not 1.
    const int missedValue = mark == CallRowMark::declined ? 2 : mark == CallRowMark::failed ? 3 : missed ? 1 : 0;
    // A call nobody talked on keeps no duration: 12 seconds with the mark `failed` are stored as
    // call_missed 3 and call_duration 0.
    server.store().run(QStringLiteral("UPDATE messages SET call_kind = ?, call_missed = ?, call_duration = ? "
                                      "WHERE id = ?"),
                       {video ? 2 : 1, missedValue, qint64(missed ? 0 : seconds), qint64(id)});
    return id;
}

std::uint64_t postButtons(Server& server, std::uint64_t chatId, std::uint64_t bot, const QString& text,
                          const QStringList& labels, std::int64_t sentAt)
{
    const std::uint64_t id = postMessage(server, chatId, bot, text, sentAt);
    // One label per line. answerBotButton splits at the same character and drops empty parts, so a
    // label must be neither empty nor hold a line break.
    server.store().run(QStringLiteral("UPDATE messages SET buttons = ? WHERE id = ?"),
                       {labels.join(u'\n'), qint64(id)});
    return id;
}

void answerBotButton(Server& server, const ChatMessage& message, int delayMs)
{
    Store& store = server.store();
    // Most chats have no bot: one look at the members, not at the messages.
    if (!store.value(QStringLiteral("SELECT 1 FROM members m JOIN users u ON u.id = m.user_id WHERE m.chat_id = ? "
                                    "AND u.is_bot = 1 LIMIT 1"),
                     {qint64(message.chat_id())})
             .isValid())
        return;
    // Only the newest offer counts: once a bot posts another set of buttons, the labels of the
    // older set get no answer.
    QSqlQuery& offer = store.run(QStringLiteral("SELECT m.sender_id, m.buttons FROM messages m JOIN users u ON "
                                                "u.id = m.sender_id WHERE m.chat_id = ? AND u.is_bot = 1 AND "
                                                "m.buttons <> '' ORDER BY m.id DESC LIMIT 1"),
                                 {qint64(message.chat_id())});
    if (!offer.next())
        return;
    const std::uint64_t bot = offer.value(0).toULongLong();
    const QStringList labels = offer.value(1).toString().split(u'\n', Qt::SkipEmptyParts);
    // Sender and labels are copied out before this, since finish() ends the result; the query
    // belongs to the store and is only borrowed here.
    offer.finish();
    // Spaces around the text are forgiven, so " Route " still matches "Route".
    const QString said = QString::fromStdString(message.text()).trimmed();
    // A bot made by a user answers through the runner, never with these.
    if (bot == message.sender_id() || !labels.contains(said) || isDefinedBot(store, bot))
        return;
    const std::uint64_t chatId = message.chat_id();
    // The reply runs after this call has returned, so the lambda holds plain copies and a guarded
    // pointer, not the message or a bare reference to the server.
    QPointer<Server> alive(&server);
    QTimer::singleShot(delayMs, &server, [alive, chatId, bot, said] {
        if (alive)
            postNow(*alive, chatId, bot, answerTo(said));
    });
}

std::uint64_t seedBotChat(Server& server, const QString& botPassword, const std::vector<std::uint64_t>& members,
                          std::int64_t at)
{
    Store& store = server.store();
    // The first member owns the chat and asks the opening question, so the list must not be empty.
    const std::uint64_t owner = members.front();
    const std::uint64_t bot = createAccount(server, {QStringLiteral("trailbot"), QStringLiteral("trailbot@example.com"),
                                                     botPassword, QStringLiteral("Trail bot"), true});
    // answerBotButton looks for is_bot = 1 in both of its queries; without this flag the buttons
    // would get no reply.
    store.run(QStringLiteral("UPDATE users SET is_bot = 1 WHERE id = ?"), {qint64(bot)});
    std::vector<std::uint64_t> all = members;
    all.push_back(bot);
    const std::uint64_t chat = createChat(store, QStringLiteral("group"), QStringLiteral("Trail helper"), owner, all);
    postMessage(server, chat, owner, QStringLiteral("What does the weekend look like?"), at);
    QStringList labels;
    for (const Answer& answer : kAnswers)
        labels << QString::fromLatin1(answer.label);
    // Five seconds after the question, so the offer sorts behind it by time as well.
    postButtons(server, chat, bot, QStringLiteral("Hello! I know the weather, the route and the buses. Pick one:"),
                labels, at + 5);
    return chat;
}

void seedDemoBotsOnce(Server& server)
{
    Store& store = server.store();
    const std::uint64_t owner = userIdNamed(store, QStringLiteral("alice"));
    // The card bot stands for the whole set: once it exists, the other two are not looked for. It
    // is also the first one seeded below.
    if (owner == 0 || userIdNamed(store, QStringLiteral("alice_card_bot")) != 0)
        return;
    const QString card = QStringLiteral("Alice's card");
    seedBot(server, owner, QStringLiteral("alice_card_bot"), card, QString(),
            templateBot(QStringLiteral("card"), card, false).encode());
    seedBot(server, owner, QStringLiteral("alice_hook_bot"), QStringLiteral("Trail alerts"),
            QStringLiteral("https://hooks.example.com/velk/trail-alerts"), std::string());
    seedBot(server, owner, QStringLiteral("alice_new_bot"), QString(), QString(), std::string());
}

}  // namespace kestu::devserver
