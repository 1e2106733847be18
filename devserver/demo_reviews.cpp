// The demo world's reviews of works: the first account's own, and reviews of
// the same works by people it follows, so that followed ratings show; one of
// them is shared in a post.
#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Fills the store with reviews from a fixed table and ties them to accounts, posters and one post.
// seedReviewsOnce is the guarded way in: it stops if the store has a review already, gathers
// account ids in ascending order and runs seedReviews inside one transaction. seedReviews uses
// each row's author as an index into those ids, stores a poster before the review that points at
// it, and remembers one review's id for the post it adds after the loop.
struct DemoReview {
    std::size_t author;  // index into the demo accounts
    const char* kind;
    const char* key;     // empty: typed by hand
    const char* title;
    int year;
    int rating;
    bool half;
    bool loved;
    const char* body;
    std::int64_t age;  // seconds before now
};

// Rows about the same work carry the same key: tmdb:603 stands here for authors 0, 1 and 2.
constexpr DemoReview kDemoReviews[] = {
    {0, "film", "tmdb:603", "The Matrix", 1999, 9, true, true,
     "Still the sharpest action film about waking up. The lobby scene has not aged a day.", 9 * 86400},
    {0, "book", "ol:OL893415W", "Dune", 1965, 8, false, false,
     "Slow to start, then impossible to put down. The appendices are half the fun.", 6 * 86400},
    {0, "game", "steam:620", "Portal 2", 2011, 10, false, true, "Funniest game I have played, and the co-op is a gem.",
     4 * 86400},
    {0, "music", "", "Night drives mixtape", 2023, 6, true, false, "", 2 * 86400},
    {1, "film", "tmdb:603", "The Matrix", 1999, 7, false, false, "Great first hour, then a lot of shooting.",
     5 * 86400},
    {2, "film", "tmdb:603", "The Matrix", 1999, 5, true, false, "I prefer the anime shorts.", 3 * 86400},
    {1, "series", "tvmaze:82", "Game of Thrones", 2011, 6, false, false, "The last season, though.", 3 * 86400},
    {1, "anime", "kitsu:1", "Cowboy Bebop", 1998, 10, false, true, "See you, space cowboy.", 26 * 3600},
};

}  // namespace

void seedReviews(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now)
{
    // The highest author index in the table is 2, so three accounts are the least it can be laid
    // over. A row with a higher index needs this limit raised with it.
    if (ids.size() < 3)
        return;
    Store& store = server.store();
    for (const std::size_t followed : {std::size_t(1), std::size_t(2)})
        store.run(QStringLiteral("INSERT OR IGNORE INTO follows (user_id, followee_id) VALUES (?, ?)"),
                  {qint64(ids[0]), qint64(ids[followed])});
    std::uint64_t shared = 0;
    for (const DemoReview& review : kDemoReviews) {
        const std::uint64_t author = ids[review.author];
        std::uint64_t poster = 0;
        // A row with an empty key skips the poster step, and its review is stored with poster_id
        // 0.
        const QString key = QString::fromLatin1(review.key);
        if (!key.isEmpty()) {
            const QByteArray image = demoCataloguePoster(key);
            if (!image.isEmpty())
                poster = storeMedium(server, author, image, QStringLiteral("image/jpeg"), QStringLiteral("poster.jpg"),
                                     300, 450);
            // Posters of reviews are seen by whoever may see the review.
            store.run(QStringLiteral("UPDATE media SET public = 1 WHERE id = ?"), {qint64(poster)});
        }
        const std::uint64_t id = std::uint64_t(store.insert(
            QStringLiteral("INSERT INTO work_reviews (author_id, kind, title, year, rating, rating_half, loved, body, "
                           "poster_id, source_key, synopsis, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {qint64(author), QString::fromLatin1(review.kind), QString::fromUtf8(review.title), review.year,
             review.rating, review.half, review.loved, QString::fromUtf8(review.body), qint64(poster), key,
             demoCatalogueSynopsis(key), qint64(now - review.age)}));
        // Picks the second account's anime review, so that the post below shares a review by its
        // own author. If the table had two such rows, the later one would win.
        if (review.author == 1 && QLatin1String(review.kind) == QLatin1String("anime"))
            shared = id;
    }
    // The review is 26 hours old and the post 20, so the sharing comes after the writing.
    if (shared != 0)
        addPost(store, {.authorId = ids[1],
                        .text = QStringLiteral("Rewatched it this week."),
                        .refKind = QStringLiteral("review"),
                        .refId = shared,
                        .createdAt = now - 20 * 3600});
}

void seedReviewsOnce(Server& server)
{
    Store& store = server.store();
    if (store.value(QStringLiteral("SELECT 1 FROM work_reviews LIMIT 1")).isValid())
        return;
    std::vector<std::uint64_t> ids;
    QSqlQuery& people = store.run(QStringLiteral("SELECT id FROM users WHERE is_system = 0 ORDER BY id LIMIT 5"));
    while (people.next())
        ids.push_back(people.value(0).toULongLong());
    // The ids are copied out and the query is finished before the transaction begins, so no
    // half-read SELECT stays open across it.
    people.finish();
    store.begin();
    seedReviews(server, ids, nowSeconds());
    store.commit();
}

}  // namespace kestu::devserver
