// The demo world's activity: a notice of every kind in the first account's
// bell (one of them a pending message request), a shop with an order on its
// way, and a public community with its rooms for the search to suggest.
#include <QtSql/QSqlQuery>

#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// The club's guides: a coloured role that only posts.
void seedClubRole(Store& store, std::uint64_t club, std::uint64_t author, std::uint64_t guide)
{
    // The role has to exist before it can be granted: addRole returns the id that grantRole then
    // ties to the guide.
    const std::uint64_t guides = addRole(store, {.spaceId = club,
                                                 .name = QStringLiteral("Guides"),
                                                 .powers = {QStringLiteral("post")},
                                                 .color = 0x4CAF7A,
                                                 .authorId = author});
    grantRole(store, guides, guide);
}

}  // namespace

// Builds the post, the chats and the message request first, because the notices at the end carry
// their ids. It opens no transaction and does not look for an earlier run; seedActivityOnce does
// both around its call.
void seedActivity(Server& server, const std::vector<std::uint64_t>& ids, std::uint64_t group, std::int64_t now)
{
    // Indexes up to ids[4] are read below. Leaving before the first write keeps a small world from
    // ending up half seeded.
    if (ids.size() < 5)
        return;
    Store& store = server.store();
    const std::uint64_t me = ids[0];

    NewPost post;
    post.ownerId = me;
    post.authorId = me;
    post.text = QStringLiteral("Sunrise over the east ridge, worth the 4 am start.");
    post.createdAt = now - 2 * 86400;
    const std::uint64_t postId = addPost(store, post);
    const QString postTitle = QStringLiteral("Sunrise over the east ridge");
    // The oldest stored JPEG serves as the picture for the shop goods and the post notices. When
    // there is none, the invalid value converts to 0.
    const std::uint64_t cover =
        store.value(QStringLiteral("SELECT id FROM media WHERE mime = 'image/jpeg' ORDER BY id LIMIT 1")).toULongLong();

    const std::uint64_t shop = createChat(store, QStringLiteral("shop"), QStringLiteral("Trail outfitters"), ids[1],
                                          {ids[1], me});
    store.run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'outfitters', join_policy = 'open' WHERE id = ?"),
              {qint64(shop)});
    // The returned order id is kept for the order_status notice further down, so that notice
    // points at an order of this shop.
    const std::uint64_t pastOrder = demoShopGoods(server, shop, ids[1], me, cover, now, ids[2]);

    const std::uint64_t club =
        createChat(store, QStringLiteral("community"), QStringLiteral("Alpine club"), ids[2], {ids[2], ids[3], ids[4]});
    // The handle 'alpineclub' doubles as the marker that seedActivityOnce looks up. Change it in
    // both places, or the lookup misses the club and the whole world of activity is seeded again.
    store.run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'alpineclub', join_policy = 'open' WHERE id = ?"),
              {qint64(club)});
    const std::uint64_t section = addSection(store, club, QStringLiteral("General"));
    for (const auto& [kind, title] : {std::pair{QStringLiteral("group"), QStringLiteral("general")},
                                      std::pair{QStringLiteral("voice"), QStringLiteral("Lounge")}}) {
        const std::uint64_t room = createChat(store, kind, title, ids[2], {ids[3], ids[4]});
        // The rooms are created as ordinary chats; this update is what hangs them under the club
        // and into its "General" section.
        store.run(QStringLiteral("UPDATE chats SET parent_id = ?, section_id = ? WHERE id = ?"),
                  {qint64(club), qint64(section), qint64(room)});
    }

    // ids[2] created the club, so they are the role's author, and ids[3] becomes the guide.
    seedClubRole(store, club, ids[2], ids[3]);

    SpaceConfig clubConfig;
    clubConfig.set_welcome("Welcome to the club! Say hello in #general and check the Lounge on Thursday evenings, "
                           "when we plan the weekend's routes.");
    // The message is serialized to binary, which may hold zero bytes. That is why the QByteArray
    // below is built with an explicit size instead of stopping at the first zero.
    const std::string clubConfigBytes = clubConfig.SerializeAsString();
    store.run(QStringLiteral("UPDATE chats SET description = ?, space_config = ? WHERE id = ?"),
              {QStringLiteral("Hut-to-hut routes, climbing partners and the weather up high."),
               QByteArray(clubConfigBytes.data(), qsizetype(clubConfigBytes.size())), qint64(club)});

    // A community of the first account's that takes members by request, with
    // one person waiting at its door.
    const std::uint64_t patrol =
        createChat(store, QStringLiteral("community"), QStringLiteral("Dawn patrol"), me, {me, ids[1]});
    store.run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'dawnpatrol', join_policy = 'request', "
                             "description = ? WHERE id = ?"),
              {QStringLiteral("Fast and light along the ridges, every Sunday at dawn."), qint64(patrol)});
    const std::uint64_t patrolRoom =
        createChat(store, QStringLiteral("group"), QStringLiteral("meetups"), me, {me, ids[1]});
    store.run(QStringLiteral("UPDATE chats SET parent_id = ? WHERE id = ?"), {qint64(patrol), qint64(patrolRoom)});
    // The waiting person is ids[4], who is not among the members given to createChat above; the
    // request is an hour old.
    store.run(QStringLiteral("INSERT INTO join_requests (chat_id, user_id, state, created_at) VALUES (?, ?, "
                             "'pending', ?)"),
              {qint64(patrol), qint64(ids[4]), qint64(now - 3600)});

    // The id is kept so the last notice can refer to this request and read its text back.
    const std::uint64_t request =
        addDirectRequest(store, ids[3], me, QStringLiteral("Hi! I saw your ridge photos in the trail news. Could I "
                                                           "ask you about the route up from the lake?"));
    std::int64_t at = now - 3 * 86400;
    // Moves the clock first and then returns it, so the first notice is dated 69 hours before now,
    // not 72. Fourteen notices take a time here, which puts the last of them at now minus 30
    // hours.
    const auto next = [&at] { return at += 3 * 3600; };
    // Fills in what the notices about the post share and takes the next time slot. Callers set the
    // remaining fields through notices.back(), so those lines must directly follow their
    // push_back.
    const auto postNotice = [&](const QString& kind, std::uint64_t actor) {
        NewNotice n;
        n.userId = me;
        n.kind = kind;
        n.actorId = actor;
        n.postId = postId;
        n.postTitle = postTitle;
        n.coverId = cover;
        n.createdAt = next();
        return n;
    };
    std::vector<NewNotice> notices;
    notices.push_back(postNotice(QStringLiteral("post_like"), ids[4]));
    notices.back().seen = true;
    notices.push_back(postNotice(QStringLiteral("comment"), ids[1]));
    notices.back().commentId = 1;
    notices.back().seen = true;
    notices.push_back(postNotice(QStringLiteral("reply"), ids[2]));
    notices.back().commentId = 2;
    notices.push_back(postNotice(QStringLiteral("comment_like"), ids[3]));
    notices.back().commentId = 1;
    notices.push_back(postNotice(QStringLiteral("review"), ids[1]));
    notices.back().reviewId = 1;
    notices.back().important = true;
    notices.push_back(postNotice(QStringLiteral("review_reply"), ids[2]));
    notices.back().reviewId = 1;
    notices.push_back(postNotice(QStringLiteral("review_like"), ids[4]));
    notices.back().reviewId = 1;
    // A follow has no post, so it skips postNotice and must take its time from next() itself. The
    // braces fill the leading fields by position: receiver, kind, actor.
    notices.push_back({me, QStringLiteral("follow"), ids[2]});
    notices.back().createdAt = next();
    notices.push_back({me, QStringLiteral("channel_follow"), ids[3]});
    notices.back().createdAt = next();
    // With the first entry, the same post now has likes from three different people: ids[4],
    // ids[2] and ids[1].
    notices.push_back(postNotice(QStringLiteral("post_like"), ids[2]));
    notices.push_back(postNotice(QStringLiteral("post_like"), ids[1]));
    NewNotice invite{me, QStringLiteral("presentation_invite"), ids[1]};
    invite.chatId = group;
    invite.presentationId = 1;
    invite.createdAt = next();
    notices.push_back(invite);
    // The actor here is a chat id, not a user id; actorKind "shop" below marks it as such.
    NewNotice order{me, QStringLiteral("order_status"), shop};
    order.actorKind = QStringLiteral("shop");
    order.chatId = shop;
    order.orderId = pastOrder;
    order.orderStatus = QStringLiteral("shipping");
    order.createdAt = next();
    notices.push_back(order);
    NewNotice approved{me, QStringLiteral("direct_approved"), ids[4]};
    approved.chatId = directChat(store, me, ids[4]);
    approved.createdAt = next();
    notices.push_back(approved);
    NewNotice asked{me, QStringLiteral("direct_request"), ids[3]};
    asked.directRequestId = request;
    // Reading the text from the stored request keeps the notice and the request the same without a
    // second copy of the wording.
    asked.directRequestText = store.value(QStringLiteral("SELECT text FROM direct_requests WHERE id = ?"),
                                          {qint64(request)})
                                  .toString();
    // Dated ten minutes ago instead of through next(), which makes the pending request the newest
    // notice.
    asked.createdAt = now - 600;
    notices.push_back(asked);
    // The list was built from oldest to newest, so the notices are added in the order of their
    // times.
    for (const NewNotice& notice : notices)
        addNotice(server, notice);
}

void seedActivityOnce(Server& server)
{
    Store& store = server.store();
    const QVariant seeded = store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'alpineclub'"));
    if (seeded.isValid()) {
        // A club seeded before spaces had roles gets its guides now.
        const std::uint64_t club = seeded.toULongLong();
        const QVariant author = store.value(
            QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? AND role = 'author'"), {qint64(club)});
        // The lowest user id among the others is picked, so the choice does not depend on row
        // order.
        const QVariant guide = store.value(
            QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? AND role <> 'author' ORDER BY user_id"),
            {qint64(club)});
        // One existing role of whatever name is enough to skip this, so a club that already has
        // roles is not given a second set.
        if (author.isValid() && guide.isValid() &&
            !store.value(QStringLiteral("SELECT 1 FROM space_roles WHERE chat_id = ?"), {qint64(club)}).isValid())
            seedClubRole(store, club, author.toULongLong(), guide.toULongLong());
        return;
    }
    std::vector<std::uint64_t> ids;
    // Sorted by id, so ids[0] is the first account, as seedActivity expects; system users are left
    // out.
    QSqlQuery& people = store.run(QStringLiteral("SELECT id FROM users WHERE is_system = 0 ORDER BY id LIMIT 5"));
    while (people.next())
        ids.push_back(people.value(0).toULongLong());
    people.finish();
    const std::uint64_t group =
        store.value(QStringLiteral("SELECT id FROM chats WHERE title = 'Weekend hike' ORDER BY id LIMIT 1")).toULongLong();
    // Nothing has been written at this point, the marker included, so a later call tries again
    // once the people and the hike group exist.
    if (ids.size() < 5 || group == 0)
        return;
    // The club that marks the work as done is committed together with the rest, so an interrupted
    // run does not leave the marker without its notices.
    store.begin();
    seedActivity(server, ids, group, nowSeconds());
    store.commit();
}

}  // namespace kestu::devserver
