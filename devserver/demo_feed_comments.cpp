// The demo world's talk around posts: comments with answers under several
// posts and the videos, a long channel the demo user reads, one they write
// and one they may join.
#include <QtSql/QSqlQuery>

#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

// Puts comment threads under posts that already exist, fills the trail channel up to sixty posts
// and creates three more channels in which the demo user has different standing. It has to run
// after the feed is seeded, because it picks the posts to comment on from the table. ids[0] is the
// demo user, and at least five ids are needed, since ids[4] writes for the trail channel. Nothing
// here looks for an earlier run, so each call creates the three channels anew.
void seedFeedComments(Server& server, const std::vector<std::uint64_t>& ids, std::uint64_t channel, std::int64_t now)
{
    Store& store = server.store();
    const std::uint64_t me = ids[0];
    // Never the demo user: the index wraps within the other ids.
    const auto someone = [&](std::size_t i) { return ids[1 + i % (ids.size() - 1)]; };

    // Threads under the newest posts of the feed, the videos among them.
    std::vector<std::uint64_t> posts;
    {
        // Ordinary channel posts are left out. The ids are copied into a vector first, because the
        // query is borrowed from the store and the loops below run statements of their own.
        QSqlQuery& rows = store.run(QStringLiteral("SELECT id FROM posts WHERE owner_kind = 'user' OR kind = 'vertical' "
                                                   "ORDER BY id DESC LIMIT 12"));
        while (rows.next())
            posts.push_back(rows.value(0).toULongLong());
    }
    const char* const openers[] = {"What a view!", "Where exactly is this?", "Adding it to my list.",
                                   "The light here is unreal.", "Was it crowded?"};
    const char* const answers[] = {"Right above the east hut.", "Not at all, we had it to ourselves.",
                                   "Go early, the clouds come at noon.", "Same, next weekend!"};
    // Every comment moves this clock on. Twelve posts give 24 threads and 16 answers, so 24 * 300
    // + 16 * 120 = 9120 seconds, and the talk ends more than 17 hours before now.
    std::int64_t at = now - 20 * 3600;
    for (std::size_t p = 0; p < posts.size(); ++p) {
        // The counts go 1, 2, 3 and repeat. Thread t gets t answers, so the third post has threads
        // with 0, 1 and 2 answers.
        const int threads = 1 + int(p % 3);
        for (int t = 0; t < threads; ++t) {
            const std::uint64_t top = addDemoComment(store, posts[p], someone(p + std::size_t(t)),
                                                     QString::fromUtf8(openers[(p + std::size_t(t)) % 5]), 0, at += 300);
            // Each answer hangs on the opening comment, not on the answer before it. The second
            // answer of a thread comes from the demo user.
            for (int a = 0; a < t; ++a)
                addDemoComment(store, posts[p], a % 2 ? me : someone(p + 2),
                               QString::fromUtf8(answers[(p + std::size_t(a)) % 4]), top, at += 120);
            // The first thread of every other post gets one like, from the person who follows its
            // author in the cycle.
            if (t == 0 && p % 2 == 0)
                store.run(QStringLiteral("INSERT OR IGNORE INTO comment_likes (comment_id, user_id) VALUES (?, ?)"),
                          {qint64(top), qint64(someone(p + 1))});
        }
    }

    // The trail channel grows to sixty posts, so it pages.
    const char* const news[] = {"Trail report", "Snow line update", "Hut opening hours", "Lost and found at the pass",
                                "Bridge repairs", "Weather for the weekend"};
    // Even sixty steps of 13 hours make only 32.5 days, so these posts end at least a week back
    // and stay clear of the cap of four hours ago.
    std::int64_t posted = now - 40 * 86400;
    int count = int(store.value(QStringLiteral("SELECT COUNT(*) FROM posts WHERE owner_kind = 'channel' AND owner_id = ?"),
                                {qint64(channel)})
                        .toInt());
    // Only the shortfall is added: with 2 posts present, 58 follow. The number in the text comes
    // from i, so it starts at #1 whatever was there before.
    for (int i = 0; count < 60; ++i, ++count) {
        posted += 13 * 3600;
        addPost(store, {.ownerKind = QStringLiteral("channel"), .ownerId = channel, .authorId = ids[4],
                        .text = QStringLiteral("%1 #%2").arg(QString::fromUtf8(news[i % 6])).arg(i + 1),
                        .createdAt = std::min<std::int64_t>(posted, now - 4 * 3600)});
    }
    // Changes an existing membership only; if the demo user has no row in this channel, nothing
    // happens.
    store.run(QStringLiteral("UPDATE members SET role = 'reader' WHERE chat_id = ? AND user_id = ?"),
              {qint64(channel), qint64(me)});

    // A channel of the demo user's own.
    const std::uint64_t mine = createChat(store, QStringLiteral("channel"), QStringLiteral("My trail notes"), me, {me});
    // Three, two and one days ago, so the notes are in time order.
    for (int i = 0; i < 3; ++i)
        addPost(store, {.ownerKind = QStringLiteral("channel"), .ownerId = mine, .authorId = me,
                        .text = QStringLiteral("Note %1: packed, checked, ready.").arg(i + 1),
                        .createdAt = now - (3 - i) * 86400});

    // A channel the demo user edits for someone else.
    const std::uint64_t edited =
        createChat(store, QStringLiteral("channel"), QStringLiteral("Ridge reports"), ids[2], {ids[2], me});
    // createChat is given only the owner and the member list, so a particular role is set
    // afterwards.
    store.run(QStringLiteral("UPDATE members SET role = 'redactor' WHERE chat_id = ? AND user_id = ?"),
              {qint64(edited), qint64(me)});

    // A public channel the demo user is not in yet.
    const std::uint64_t open = createChat(store, QStringLiteral("channel"), QStringLiteral("Alpine photo club"), ids[2],
                                          {ids[2], ids[3]});
    // The demo user is not in the member list above, so the channel is made public and given a
    // handle.
    store.run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'alpinephoto' WHERE id = ?"), {qint64(open)});
    for (int i = 0; i < 5; ++i)
        addPost(store, {.ownerKind = QStringLiteral("channel"), .ownerId = open, .authorId = ids[2],
                        .text = QStringLiteral("Photo of the week %1").arg(i + 1),
                        .createdAt = now - (6 - i) * 86400});
    // Both numbers are counted from the tables, so rows from before this call are included.
    server.say(QStringLiteral("demo: %1 comments under the feed, %2 posts in the trail channel")
                   .arg(store.value(QStringLiteral("SELECT COUNT(*) FROM post_comments")).toInt())
                   .arg(store.value(QStringLiteral("SELECT COUNT(*) FROM posts WHERE owner_id = ? AND owner_kind = 'channel'"),
                                    {qint64(channel)})
                            .toInt()));
}

}  // namespace kestu::devserver
