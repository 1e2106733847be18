// Demo chats the first account is outside of: a public group to join and a
// public channel to subscribe to; and a direct chat with someone that
// account blocked.
#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

void seedOutsideChats(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now)
{
    if (ids.size() < 5)
        return;
    Store& store = server.store();
    const std::uint64_t group =
        createChat(store, QStringLiteral("group"), QStringLiteral("Ridge runners"), ids[2], {ids[1], ids[3], ids[4]});
    store.run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'ridgerunners' WHERE id = ?"), {qint64(group)});
    const char* const runs[] = {"Sunday long run from the lake, 8:00.", "Bring a headlamp, the tunnel is dark.",
                                "Who is in for hill repeats on Wednesday?"};
    std::int64_t at = now - 3 * 86400;
    int turn = 0;
    for (const char* line : runs) {
        at += 3 * 3600;
        postMessage(server, group, ids[2 + (turn++ % 3)], QString::fromUtf8(line), at);
    }

    const std::uint64_t channel =
        createChat(store, QStringLiteral("channel"), QStringLiteral("Hut weather"), ids[3], {ids[1], ids[2]});
    store.run(QStringLiteral("UPDATE members SET role = 'reader' WHERE chat_id = ? AND user_id <> ?"),
              {qint64(channel), qint64(ids[3])});
    store.run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'hutweather' WHERE id = ?"), {qint64(channel)});
    const char* const reports[] = {"Clear skies, light wind at the upper hut.", "Fresh snow above 2000 m tonight."};
    at = now - 2 * 86400;
    for (const char* line : reports) {
        at += 6 * 3600;
        postMessage(server, channel, ids[3], QString::fromUtf8(line), at);
    }

    // The first account blocked the fourth; their old chat stays.
    const std::uint64_t direct = directChat(store, ids[0], ids[3]);
    postMessage(server, direct, ids[3], QStringLiteral("Still got my map?"), now - 4 * 86400);
    store.run(QStringLiteral("INSERT OR REPLACE INTO blocks (user_id, blocked_id, hide_me) VALUES (?, ?, 0)"),
              {qint64(ids[0]), qint64(ids[3])});
}

}  // namespace kestu::devserver
