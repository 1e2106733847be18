// The demo world's long chat: thousands of messages over five months (so it
// spans a change of the clocks), with albums, replies and mentions of the
// first demo user; and the chatter that makes a demo user post into it.
#include "devserver/demo.h"

#include <QtCore/QDateTime>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

const char* const kArchive[] = {
    "Did anyone keep the route notes from spring?",
    "They are in the shared folder, under 'routes'.",
    "The hut on the east side has new bunks now.",
    "I'd like to try the night walk again.",
    "Weather looks unstable for the weekend.",
    "Let's keep Sunday as a backup day.",
    "New boots are finally broken in.",
    "Has the bus timetable changed for the winter?",
    "Yes, the last bus now leaves at 17:05.",
    "Photos from the lake are up.",
    "Who wants to plan the next one?",
    "I can, give me a few days.",
};

constexpr int kLongChatMessages = 3200;
constexpr char kLongChatTitle[] = "Trail archive";

}  // namespace

std::uint64_t seedLongChat(Server& server, const std::vector<std::uint64_t>& members)
{
    Store& store = server.store();
    const std::uint64_t chat = createChat(store, QStringLiteral("group"), QString::fromLatin1(kLongChatTitle),
                                          members.front(), members);
    QRandomGenerator random(77031);
    const std::int64_t now = nowSeconds();
    const std::int64_t span = 150 * 86400;
    // A little short of the span on average, so the newest days are not
    // all squeezed against the present.
    const std::int64_t step = span * 9 / 10 / kLongChatMessages;
    // From the start of that day, so the messages keep their hours whatever
    // the hour of the seeding: where the days part in the list stays put.
    std::int64_t at = QDateTime::fromSecsSinceEpoch(now - span).date().startOfDay().toSecsSinceEpoch();
    const QString mention = QStringLiteral("@") +
                            store.value(QStringLiteral("SELECT username FROM users WHERE id = ?"),
                                        {qint64(members.front())})
                                .toString();
    std::vector<std::uint64_t> posted;
    posted.reserve(kLongChatMessages);
    int albums = 0;
    for (int i = 0; i < kLongChatMessages; ++i) {
        at += 1 + random.bounded(int(2 * step));
        const std::int64_t sentAt = std::min(at, now - 60);
        // Senders other than the first user, so the mentions count for them.
        const std::uint64_t sender = members[1 + random.bounded(int(members.size()) - 1)];
        if (i % 97 == 40) {
            // An album of three items sent at once.
            const QString group = QStringLiteral("album:3:%1:arc%2").arg(albums % 3).arg(albums);
            ++albums;
            for (int item = 0; item < 3; ++item) {
                const std::uint64_t id =
                    postMessage(server, chat, sender, item == 0 ? QStringLiteral("Trail photos") : QString(), sentAt);
                store.run(QStringLiteral("UPDATE messages SET group_id = ? WHERE id = ?"), {group, qint64(id)});
                posted.push_back(id);
            }
            continue;
        }
        QString text = QString::fromUtf8(kArchive[random.bounded(int(std::size(kArchive)))]);
        if (i % 61 == 7)
            text = mention + QStringLiteral(" what do you think?");
        const std::uint64_t replyTo =
            posted.size() > 10 && random.bounded(9) == 0 ? posted[posted.size() - 1 - random.bounded(10)] : 0;
        posted.push_back(postMessage(server, chat, sender, text, sentAt, 0, replyTo));
    }
    for (std::uint64_t member : members)
        store.run(QStringLiteral("UPDATE members SET last_read = ? WHERE chat_id = ? AND user_id = ?"),
                  {qint64(posted[posted.size() - 40]), qint64(chat), qint64(member)});
    return chat;
}

std::uint64_t postNow(Server& server, std::uint64_t chatId, std::uint64_t sender, const QString& text)
{
    const std::uint64_t id = postMessage(server, chatId, sender, text, nowSeconds());
    if (auto message = messageById(server.store(), id, sender)) {
        Envelope push;
        *push.mutable_message_received()->mutable_message() = *message;
        server.pushToChat(chatId, push);
    }
    return id;
}

void startDemoChatter(Server& server, int seconds)
{
    if (seconds <= 0)
        return;
    const std::uint64_t chat = server.store()
                                   .value(QStringLiteral("SELECT id FROM chats WHERE title = ? ORDER BY id LIMIT 1"),
                                          {QString::fromLatin1(kLongChatTitle)})
                                   .toULongLong();
    if (chat == 0) {
        server.say(QStringLiteral("demo chatter: no long demo chat in this data folder"));
        return;
    }
    auto* timer = new QTimer(&server);
    auto count = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, &server, [&server, chat, count] {
        Store& store = server.store();
        // A member other than the chat's owner speaks.
        const std::uint64_t sender =
            store.value(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? AND role != 'author' "
                                       "ORDER BY user_id LIMIT 1"),
                        {qint64(chat)})
                .toULongLong();
        if (sender == 0)
            return;
        ++*count;
        postNow(server, chat, sender,
                QString::fromUtf8(kArchive[std::size_t(*count) % std::size(kArchive)]) +
                    QStringLiteral(" (%1)").arg(*count));
    });
    timer->start(seconds * 1000);
    server.say(QStringLiteral("demo chatter: a message every %1 s in \"%2\"").arg(seconds).arg(QString::fromLatin1(kLongChatTitle)));
}

}  // namespace kestu::devserver
