// Posts and the feed: pages of the two feed filters, likes and their likers,
// views, "not interested", following, editing, moving and deleting posts, the
// posts of an owner and the topic tags.
#include <algorithm>
#include <set>
#include <unordered_set>

#include <QtSql/QSqlQuery>

#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// The page size when a feed request leaves its limit at 0.
constexpr int feedPageSize = 10;
// The most posts one reply of feedPage or ownerPosts holds, and the default number of likers in
// postLikers.
constexpr int feedMaxPage = 50;
// As many as a new post may hold.
constexpr int feedMaxEditMedia = 20;
// Counted in UTF-16 units, as updatePost measures the text after turning it into a QString.
constexpr int feedMaxEditText = 20'000;
// Longer lists of ids in one request are cut here.
constexpr int feedMaxIds = 10'000;

// The part of a post that the permission checks need, so they can run without building the whole
// message. feedPostRow fills it by position, so the order of the fields must stay in step with the
// initializer there.
struct FeedPostRow {
    std::uint64_t id = 0;
    QString ownerKind;
    std::uint64_t ownerId = 0;
    std::uint64_t authorId = 0;
    bool isPublic = true;
    bool archived = false;
    bool feedFiltered = false;
};

// Reads the row with no regard to who is asking. A caller that answers a user has to pass the
// result through feedMayRead or feedMayEdit first.
std::optional<FeedPostRow> feedPostRow(Store& store, std::uint64_t id)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT owner_kind, owner_id, author_id, is_public, archived, feed_filtered "
                                              "FROM posts WHERE id = ?"),
                               {qint64(id)});
    if (!row.next())
        return std::nullopt;
    FeedPostRow out{id,
                    row.value(0).toString(),
                    row.value(1).toULongLong(),
                    row.value(2).toULongLong(),
                    row.value(3).toBool(),
                    row.value(4).toBool(),
                    row.value(5).toBool()};
    // The values are copied out by now, so the query is closed before the caller starts others.
    row.finish();
    return out;
}

// The direction matters: this asks whether user follows followee, not the reverse.
bool feedFollows(Store& store, std::uint64_t user, std::uint64_t followee)
{
    return store.value(QStringLiteral("SELECT 1 FROM follows WHERE user_id = ? AND followee_id = ?"),
                       {qint64(user), qint64(followee)})
        .isValid();
}

// The author, and for a channel's or a shop's post its authors and redactors.
bool feedMayEdit(Store& store, const FeedPostRow& post, std::uint64_t viewer)
{
    if (post.authorId == viewer)
        return true;
    // For any other owner kind the author is the sole editor, so a role lookup would have nothing
    // to add. For channels and shops the owner id is what roleIn looks the role up in.
    if (post.ownerKind != QLatin1String("channel") && post.ownerKind != QLatin1String("shop"))
        return false;
    const QString role = roleIn(store, post.ownerId, viewer);
    return role == QLatin1String("author") || role == QLatin1String("redactor");
}

// Archived posts only for those who may edit them; a followers-only post for
// its followers; nothing of a user who blocked the viewer.
bool feedMayRead(Store& store, const FeedPostRow& post, std::uint64_t viewer)
{
    // Editors pass before the archive and block tests, which is how an author can still open an
    // archived post of their own.
    if (feedMayEdit(store, post, viewer))
        return true;
    // This stands before the public test, so a block by the author hides public posts too.
    if (post.archived || isBlockedBy(store, post.authorId, viewer))
        return false;
    if (post.isPublic)
        return true;
    // The audience of a post that is not public depends on its owner: members of the channel or
    // shop, or else the followers of the author. Following the author of a channel post does not
    // open it.
    if (post.ownerKind == QLatin1String("channel") || post.ownerKind == QLatin1String("shop"))
        return isMember(store, post.ownerId, viewer);
    return feedFollows(store, viewer, post.authorId);
}

}  // namespace

std::optional<Post> postById(Store& store, std::uint64_t id, std::uint64_t viewer)
{
    const auto head = feedPostRow(store, id);
    // A missing post and one the viewer may not read both give nullopt, so callers answer the two
    // alike. Several handlers call postById for this check and drop the message it builds.
    if (!head || !feedMayRead(store, *head, viewer))
        return std::nullopt;
    // The columns are read by position, and reels_only at 12 is read out of turn below. Adding a
    // column anywhere but at the end shifts the indexes after it.
    QSqlQuery& row = store.run(
        QStringLiteral("SELECT kind, text, created_at, layout, mosaic_template, profile_section, tags, ref_kind, ref_id, "
                       "place_name, latitude, longitude, reels_only FROM posts WHERE id = ?"),
        {qint64(id)});
    if (!row.next())
        return std::nullopt;
    Post post;
    post.set_id(id);
    post.set_owner_kind(head->ownerKind.toStdString());
    post.set_owner_id(head->ownerId);
    post.set_kind(row.value(0).toString().toStdString());
    post.set_text(row.value(1).toString().toStdString());
    post.set_created_at(row.value(2).toLongLong());
    post.set_layout(row.value(3).toString().toStdString());
    post.set_mosaic_template(row.value(4).toUInt());
    post.set_profile_section(row.value(5).toString().toStdString());
    post.set_reels_only(row.value(12).toBool());
    // Tags are kept in one column, joined by commas, and empty pieces are dropped: "art,,music"
    // gives two tags. A comma inside a tag would split it, which is why updatePost takes commas
    // out.
    for (const QString& tag : row.value(6).toString().split(u',', Qt::SkipEmptyParts))
        post.add_tags(tag.toStdString());
    // The reference is left unset when the post has none, so a client can tell its absence from a
    // reference with id 0.
    if (!row.value(7).toString().isEmpty()) {
        post.mutable_reference()->set_kind(row.value(7).toString().toStdString());
        post.mutable_reference()->set_id(row.value(8).toULongLong());
    }
    // The name decides whether there is a place at all; coordinates stored without a name are not
    // sent.
    if (!row.value(9).toString().isEmpty()) {
        post.mutable_place()->set_name(row.value(9).toString().toStdString());
        post.mutable_place()->set_latitude(row.value(10).toDouble());
        post.mutable_place()->set_longitude(row.value(11).toDouble());
    }
    row.finish();
    post.set_is_public(head->isPublic);
    post.set_archived(head->archived);
    post.set_feed_filtered(head->feedFiltered);

    // An author who cannot be found leaves the field unset. The reads of post.author() further
    // down then see an empty default user, so the post still goes out, without a name.
    if (const auto author = userById(store, head->authorId))
        *post.mutable_author() = *author;
    // A channel's post is shown under the title and avatar of its chat. For other owners the
    // author stands in, by username when the name is empty.
    if (head->ownerKind == QLatin1String("channel")) {
        QSqlQuery& chat = store.run(QStringLiteral("SELECT title, avatar_id FROM chats WHERE id = ?"), {qint64(head->ownerId)});
        if (chat.next()) {
            post.set_owner_name(chat.value(0).toString().toStdString());
            post.set_owner_avatar_id(chat.value(1).toULongLong());
        }
        chat.finish();
    } else {
        post.set_owner_name(post.author().name().empty() ? post.author().username() : post.author().name());
        post.set_owner_avatar_id(post.author().avatar_id());
    }

    // The ids are read to the end before attachmentById is called, so that its lookups do not run
    // in the middle of this result. An attachment that cannot be found is left out and the rest
    // keep their order.
    std::vector<std::uint64_t> media;
    QSqlQuery& items =
        store.run(QStringLiteral("SELECT medium_id FROM post_media WHERE post_id = ? ORDER BY position"), {qint64(id)});
    while (items.next())
        media.push_back(items.value(0).toULongLong());
    for (const auto medium : media)
        if (const auto attachment = attachmentById(store, medium))
            *post.add_media() = *attachment;

    const qint64 pid = qint64(id);
    const qint64 me = qint64(viewer);
    // Likes and comments are counted at each read, so no stored counter has to be kept in step
    // when a like is added or removed.
    post.set_likes_count(store.value(QStringLiteral("SELECT COUNT(*) FROM post_likes WHERE post_id = ?"), {pid}).toUInt());
    // From here to the follow flag the fields depend on the viewer, so a message built for one
    // user must not be sent to another.
    post.set_liked_by_me(
        store.value(QStringLiteral("SELECT 1 FROM post_likes WHERE post_id = ? AND user_id = ?"), {pid, me}).isValid());
    post.set_seen_by_me(
        store.value(QStringLiteral("SELECT 1 FROM post_seen WHERE post_id = ? AND user_id = ?"), {pid, me}).isValid());
    post.set_not_interested_by_me(
        store.value(QStringLiteral("SELECT 1 FROM post_not_interested WHERE post_id = ? AND user_id = ?"), {pid, me})
            .isValid());
    post.set_viewer_follows(feedFollows(store, viewer, head->authorId));
    post.set_comment_count(
        store.value(QStringLiteral("SELECT COUNT(*) FROM post_comments WHERE post_id = ?"), {pid}).toUInt());
    // Called once the kind and owner are set. ownerPosts later reads product().hidden() from the
    // finished message.
    fillProduct(store, post);
    return post;
}

// Stores the post as given, with no check of rights, lengths or media; that is up to the caller.
// The archived and reels_only columns are not named in the insert, so they start at their defaults
// in the table.
std::uint64_t addPost(Store& store, const NewPost& post)
{
    QStringList tags = post.tags;
    const std::uint64_t id = std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO posts (owner_kind, owner_id, author_id, kind, text, is_public, layout, mosaic_template, "
                       "feed_filtered, tags, ref_kind, ref_id, place_name, latitude, longitude, created_at, "
                       "profile_section) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {post.ownerKind, qint64(post.ownerId), qint64(post.authorId), post.kind, post.text, post.isPublic ? 1 : 0,
         post.layout, post.mosaicTemplate, post.feedFiltered ? 1 : 0, tags.join(u','), post.refKind, qint64(post.refId),
         post.placeName, post.latitude, post.longitude, qint64(post.createdAt), post.profileSection}));
    // Positions count from 0 in the order of post.media, and postById sorts by them.
    int position = 0;
    for (const auto medium : post.media) {
        store.run(QStringLiteral("INSERT INTO post_media (post_id, position, medium_id) VALUES (?, ?, ?)"),
                  {qint64(id), position++, qint64(medium)});
    }
    return id;
}

namespace {

// Both functions that use the table call this first, so sections can be read before any were ever
// set, and repeated calls change nothing.
void feedEnsurePageSections(Store& store)
{
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS page_sections (user_id INTEGER NOT NULL, id TEXT NOT NULL, "
                             "title TEXT NOT NULL, grid INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL, "
                             "PRIMARY KEY (user_id, id))"));
}

}  // namespace

void setPageSections(Store& store, std::uint64_t userId, const std::vector<PageSection>& sections)
{
    feedEnsurePageSections(store);
    // The given list replaces the old one as a whole, so an empty list leaves the user with no
    // sections.
    store.run(QStringLiteral("DELETE FROM page_sections WHERE user_id = ?"), {qint64(userId)});
    int position = 0;
    for (const auto& section : sections) {
        // The wall is no section of its own.
        if (section.id.isEmpty())
            continue;
        // A repeated id keeps its last entry: for a, b, a the positions run 0, 1, 2, the second a
        // replaces the first, and the page reads b, a. Skipped entries use up no position.
        store.run(QStringLiteral("INSERT OR REPLACE INTO page_sections (user_id, id, title, grid, position) "
                                 "VALUES (?, ?, ?, ?, ?)"),
                  {qint64(userId), section.id, section.title, section.grid ? 1 : 0, position++});
    }
}

std::vector<PageSection> pageSectionsOf(Store& store, std::uint64_t userId)
{
    feedEnsurePageSections(store);
    std::vector<PageSection> sections;
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT id, title, grid FROM page_sections WHERE user_id = ? ORDER BY position"), {qint64(userId)});
    while (rows.next())
        sections.push_back({rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toBool()});
    rows.finish();
    return sections;
}

namespace {

// Keeps the first feedMaxIds entries and drops the rest without an error, which bounds the work
// one request can cause.
std::vector<std::uint64_t> feedIdsOf(const google::protobuf::RepeatedField<std::uint64_t>& ids)
{
    std::vector<std::uint64_t> out(ids.begin(), ids.begin() + std::min(ids.size(), feedMaxIds));
    return out;
}

void feedPage(Request& request)
{
    const FeedRequest& asked = request.envelope.feed_request();
    Store& store = request.store();
    // A limit of 0 gives 10 posts, 30 gives 30 and 200 is cut to 50.
    const int limit = asked.limit() == 0 ? feedPageSize : std::min<int>(int(asked.limit()), feedMaxPage);
    // Any filter other than "vertical" gets the feed of the remaining kinds.
    const bool vertical = asked.filter() == "vertical";
    // No cursor is read from the request: a client gets its next page by sending the ids it
    // already has. The posts the user dismissed join the same set, so one lookup covers both.
    std::unordered_set<std::uint64_t> skip;
    for (const auto id : feedIdsOf(asked.exclude_ids()))
        skip.insert(id);
    {
        QSqlQuery& dismissed =
            store.run(QStringLiteral("SELECT post_id FROM post_not_interested WHERE user_id = ?"), {qint64(request.me())});
        while (dismissed.next())
            skip.insert(dismissed.value(0).toULongLong());
    }
    // Filtered posts stay out of the feed; the rest, the viewer's own among
    // them, newest first. A shop's managers meet their products here as cards.
    std::vector<std::uint64_t> candidates;
    // The comparison kind = 'vertical' yields 1 or 0 and is matched against the bound flag, so one
    // statement serves both feeds. It has no LIMIT, because the skip set and the read check below
    // still drop rows, and a limit here could leave a page short while older posts remain.
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT id FROM posts WHERE archived = 0 AND feed_filtered = 0 AND "
                       "profile_section = '' AND (kind = 'vertical') = ? ORDER BY id DESC"),
        {vertical ? 1 : 0});
    while (rows.next())
        candidates.push_back(rows.value(0).toULongLong());

    Envelope answer;
    auto* page = answer.mutable_feed_response();
    for (const auto id : candidates) {
        // Stopping here keeps postById, which runs many queries for a post, from being called for
        // candidates beyond the page.
        if (page->posts_size() >= limit)
            break;
        if (skip.contains(id))
            continue;
        // A post the viewer may not read is passed over without taking a place on the page.
        if (auto post = postById(store, id, request.me()))
            *page->add_posts() = std::move(*post);
    }
    request.reply(std::move(answer));
}

void markSeen(Request& request)
{
    // No reply is sent. Ids that are unknown or hidden from the user are passed over, so one bad
    // id does not stop the others from being marked.
    for (const auto id : feedIdsOf(request.envelope.mark_posts_seen_request().post_ids()))
        if (postById(request.store(), id, request.me()))
            request.store().run(QStringLiteral("INSERT OR IGNORE INTO post_seen (post_id, user_id) VALUES (?, ?)"),
                                {qint64(id), qint64(request.me())});
}

void likePost(Request& request)
{
    const LikePostRequest& asked = request.envelope.like_post_request();
    Store& store = request.store();
    if (!postById(store, asked.post_id(), request.me()))
        return request.refuse(QStringLiteral("post not found"));
    // OR IGNORE skips a row that would break a unique key, so liking twice is no error. The time
    // stored here orders the list in postLikers.
    if (asked.like())
        store.run(QStringLiteral("INSERT OR IGNORE INTO post_likes (post_id, user_id, at) VALUES (?, ?, ?)"),
                  {qint64(asked.post_id()), qint64(request.me()), nowSeconds()});
    else
        store.run(QStringLiteral("DELETE FROM post_likes WHERE post_id = ? AND user_id = ?"),
                  {qint64(asked.post_id()), qint64(request.me())});
    // Read again after the write, since the first postById was made before the count and the
    // viewer's own like changed.
    const auto post = postById(store, asked.post_id(), request.me());
    Envelope answer;
    auto* liked = answer.mutable_like_post_response();
    liked->set_post_id(asked.post_id());
    liked->set_likes_count(post->likes_count());
    liked->set_liked_by_me(post->liked_by_me());
    request.reply(std::move(answer));
}

void postLikers(Request& request)
{
    const PostLikersRequest& asked = request.envelope.post_likers_request();
    Store& store = request.store();
    if (!postById(store, asked.post_id(), request.me()))
        return request.refuse(QStringLiteral("post not found"));
    // The cap differs from that of the feed: 0 gives 50 users, and 300 is cut to 200.
    const int limit = asked.limit() == 0 ? feedMaxPage : std::min<int>(int(asked.limit()), 200);
    std::vector<std::uint64_t> users;
    // The user id breaks ties between likes of the same second, so that pages taken by offset do
    // not shuffle those users between them.
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT user_id FROM post_likes WHERE post_id = ? ORDER BY at DESC, user_id LIMIT ? OFFSET ?"),
        {qint64(asked.post_id()), limit, qint64(asked.offset())});
    while (rows.next())
        users.push_back(rows.value(0).toULongLong());
    Envelope answer;
    auto* list = answer.mutable_post_likers_response();
    // Users who can no longer be found are left out after the limit was applied, so a reply may
    // hold fewer users than asked for although more pages follow.
    for (const auto id : users)
        if (const auto user = userById(store, id))
            *list->add_users() = *user;
    request.reply(std::move(answer));
}

void follow(Request& request)
{
    const FollowRequest& asked = request.envelope.follow_request();
    Store& store = request.store();
    // Following oneself is refused with the same words as an unknown user.
    if (asked.user_id() == request.me() || !userById(store, asked.user_id()))
        return request.refuse(QStringLiteral("user not found"));
    if (asked.follow())
        store.run(QStringLiteral("INSERT OR IGNORE INTO follows (user_id, followee_id) VALUES (?, ?)"),
                  {qint64(request.me()), qint64(asked.user_id())});
    else
        store.run(QStringLiteral("DELETE FROM follows WHERE user_id = ? AND followee_id = ?"),
                  {qint64(request.me()), qint64(asked.user_id())});
    Envelope answer;
    auto* followed = answer.mutable_follow_response();
    followed->set_user_id(asked.user_id());
    // The flag repeats what was asked, while the count is taken from the table after the change.
    followed->set_following(asked.follow());
    followed->set_follower_count(
        store.value(QStringLiteral("SELECT COUNT(*) FROM follows WHERE followee_id = ?"), {qint64(asked.user_id())})
            .toUInt());
    request.reply(std::move(answer));
}

void notInterested(Request& request)
{
    const NotInterestedRequest& asked = request.envelope.not_interested_request();
    Store& store = request.store();
    if (!postById(store, asked.post_id(), request.me()))
        return request.refuse(QStringLiteral("post not found"));
    // feedPage reads this table to leave the post out of the user's feed, so removing the row lets
    // the post appear there again. The post stays readable in other places, as feedMayRead does
    // not look at it.
    if (asked.not_interested())
        store.run(QStringLiteral("INSERT OR IGNORE INTO post_not_interested (post_id, user_id) VALUES (?, ?)"),
                  {qint64(asked.post_id()), qint64(request.me())});
    else
        store.run(QStringLiteral("DELETE FROM post_not_interested WHERE post_id = ? AND user_id = ?"),
                  {qint64(asked.post_id()), qint64(request.me())});
    Envelope answer;
    answer.mutable_not_interested_response()->set_post_id(asked.post_id());
    answer.mutable_not_interested_response()->set_not_interested(asked.not_interested());
    request.reply(std::move(answer));
}

// The post the viewer may change, or a refusal sent.
std::optional<FeedPostRow> feedEditable(Request& request, std::uint64_t id)
{
    // The read check comes first, so a user who cannot see the post is told "post not found"; "not
    // allowed" goes to those who can see it but not change it. On nullopt the refusal has been
    // sent already, and the caller must return without another reply.
    const auto post = feedPostRow(request.store(), id);
    if (!post || !feedMayRead(request.store(), *post, request.me())) {
        request.refuse(QStringLiteral("post not found"));
        return std::nullopt;
    }
    if (!feedMayEdit(request.store(), *post, request.me())) {
        request.refuse(QStringLiteral("not allowed"));
        return std::nullopt;
    }
    return post;
}

void deletePost(Request& request)
{
    const std::uint64_t id = request.envelope.delete_post_request().post_id();
    const auto post = feedEditable(request, id);
    if (!post)
        return;
    Store& store = request.store();
    // A product is the shop's: only those who run the shop now delete it.
    if (post->ownerKind == QLatin1String("shop") && !mayManageShop(store, post->ownerId, request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    // The rows that point to the post go first and the post itself last. Table names cannot be
    // bound as parameters, so they are put into the text from this fixed list.
    for (const char* table : {"post_media", "post_likes", "post_seen", "post_not_interested"})
        store.run(QStringLiteral("DELETE FROM %1 WHERE post_id = ?").arg(QLatin1String(table)), {qint64(id)});
    store.run(QStringLiteral("DELETE FROM posts WHERE id = ?"), {qint64(id)});
    Envelope answer;
    answer.mutable_post_deleted()->set_post_id(id);
    request.reply(std::move(answer));
}

void feedReplyPost(Request& request, std::uint64_t id)
{
    // The post is read anew, so the reply shows what the database holds after the change. A post
    // that cannot be read is reported inside post_response and not through refuse.
    Envelope answer;
    if (auto post = postById(request.store(), id, request.me()))
        *answer.mutable_post_response()->mutable_post() = std::move(*post);
    else
        answer.mutable_post_response()->set_error("post not found");
    request.reply(std::move(answer));
}

void updatePost(Request& request)
{
    const UpdatePostRequest& asked = request.envelope.update_post_request();
    const auto post = feedEditable(request, asked.post_id());
    if (!post)
        return;
    Store& store = request.store();
    // A product belongs to its shop: those who run the shop change it, and
    // no one else, whoever first wrote it.
    if (post->ownerKind == QLatin1String("shop") && !mayManageShop(store, post->ownerId, request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    // This check and the media checks below stand before the first UPDATE, so a refused edit
    // leaves the post as it was.
    if (QString::fromStdString(asked.text()).size() > feedMaxEditText)
        return request.refuse(QStringLiteral("Post is too long"));
    const qint64 id = qint64(asked.post_id());
    if (asked.replace_media()) {
        if (asked.media_ids_size() > feedMaxEditMedia)
            return request.refuse(QStringLiteral("Too many attachments"));
        // What the post holds already stays; anything new is the editor's own.
        std::set<std::uint64_t> held;
        // If the post holds media 5 and 8 and the edit sends 8 and 9, then 8 passes because it is
        // held, 9 must belong to the editor, and 5 is dropped by the later delete. Without this
        // set, a redactor could not keep the media an author attached.
        QSqlQuery& rows = store.run(QStringLiteral("SELECT medium_id FROM post_media WHERE post_id = ?"), {id});
        while (rows.next())
            held.insert(rows.value(0).toULongLong());
        rows.finish();
        for (const auto medium : asked.media_ids())
            if (!held.contains(medium) && !isOwnMedium(store, medium, request.me()))
                return request.refuse(QStringLiteral("Attachment not found"));
    }
    // Text and visibility have no flag of their own and are written on each update. A request that
    // means to change just the tags must still carry the current values of both.
    store.run(QStringLiteral("UPDATE posts SET text = ?, is_public = ? WHERE id = ?"),
              {QString::fromStdString(asked.text()), asked.is_public() ? 1 : 0, id});
    if (asked.replace_media()) {
        // The old rows are cleared and the new ones numbered from 0 in the order sent, which also
        // serves to reorder media. An empty list with replace_media set removes them all.
        store.run(QStringLiteral("DELETE FROM post_media WHERE post_id = ?"), {id});
        int position = 0;
        for (const auto medium : asked.media_ids())
            store.run(QStringLiteral("INSERT INTO post_media (post_id, position, medium_id) VALUES (?, ?, ?)"),
                      {id, position++, qint64(medium)});
    }
    // From here on each group is written only when its flag is set, so an unset flag leaves the
    // stored value alone and a default is not mistaken for a choice.
    if (asked.set_archived())
        store.run(QStringLiteral("UPDATE posts SET archived = ? WHERE id = ?"), {asked.archived() ? 1 : 0, id});
    if (asked.set_layout())
        store.run(QStringLiteral("UPDATE posts SET layout = ?, mosaic_template = ? WHERE id = ?"),
                  {QString::fromStdString(asked.layout()), asked.mosaic_template(), id});
    if (asked.replace_tags()) {
        QStringList tags;
        // The column joins tags with commas, so a comma inside a tag is removed: "a,b" is stored
        // as "ab" and does not come back as two tags.
        for (const auto& tag : asked.tags())
            tags << QString::fromStdString(tag).remove(u',');
        store.run(QStringLiteral("UPDATE posts SET tags = ? WHERE id = ?"), {tags.join(u','), id});
    }
    // Setting a place with an empty name takes the place off the post, since postById sends none
    // without a name.
    if (asked.set_place())
        store.run(QStringLiteral("UPDATE posts SET place_name = ?, latitude = ?, longitude = ? WHERE id = ?"),
                  {QString::fromStdString(asked.place().name()), asked.place().latitude(), asked.place().longitude(), id});
    feedReplyPost(request, asked.post_id());
}

void moveProfilePost(Request& request)
{
    const MoveProfilePostRequest& asked = request.envelope.move_profile_post_request();
    const auto post = feedEditable(request, asked.post_id());
    if (!post)
        return;
    // Only the wall or a section the owner's page has.
    const QString section = QString::fromStdString(asked.section());
    // An empty section means the wall and needs no lookup. Posts of a channel or shop get an empty
    // list here, so any named section is refused for them.
    if (!section.isEmpty()) {
        const auto sections = post->ownerKind == QLatin1String("user")
                                  ? pageSectionsOf(request.store(), post->ownerId)
                                  : std::vector<PageSection>{};
        if (std::none_of(sections.begin(), sections.end(), [&](const PageSection& s) { return s.id == section; }))
            return request.refuse(QStringLiteral("no such section"));
    }
    request.store().run(QStringLiteral("UPDATE posts SET profile_section = ? WHERE id = ?"),
                        {QString::fromStdString(asked.section()), qint64(asked.post_id())});
    feedReplyPost(request, asked.post_id());
}

void ownerPosts(Request& request)
{
    const OwnerPostsRequest& asked = request.envelope.owner_posts_request();
    Store& store = request.store();
    // A limit of 0 gives 20 posts here, not the feed's 10, and larger limits are cut to 50.
    const int limit = asked.limit() == 0 ? 20 : std::min<int>(int(asked.limit()), feedMaxPage);
    // Pages run downwards by id: the client sends the lowest id it has and gets older posts. With
    // 0 the bound becomes the largest qint64, so the first page starts at the newest.
    const qint64 before = asked.before_id() == 0 ? std::numeric_limits<qint64>::max() : qint64(asked.before_id());
    std::vector<std::uint64_t> ids;
    // The archive holds the archived posts of every section; a page, its
    // posts but the vertical videos kept for the videos alone.
    QSqlQuery& rows = store.run(QStringLiteral("SELECT id FROM posts WHERE owner_kind = ? AND owner_id = ? AND id < ? AND "
                                               "archived = ? AND (archived = 1 OR (profile_section = ? AND "
                                               "reels_only = 0)) ORDER BY id DESC"),
                                {QString::fromStdString(asked.owner_kind()), qint64(asked.owner_id()), before,
                                 asked.archive() ? 1 : 0, QString::fromStdString(asked.profile_section())});
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    Envelope answer;
    auto* list = answer.mutable_post_list();
    for (const auto id : ids) {
        // The limit is applied here and not in the SQL, because the checks below may still drop
        // posts and those should not use up places on the page.
        if (list->posts_size() >= limit)
            break;
        // The archive is for those who may edit the posts alone.
        const auto head = feedPostRow(store, id);
        if (asked.archive() && (!head || !feedMayEdit(store, *head, request.me())))
            continue;
        // Rights on posts outside the archive are checked inside postById, which gives nothing for
        // a post the viewer may not read.
        auto post = postById(store, id, request.me());
        // A hidden product is on the shop front of its managers alone.
        if (post && post->kind() == "product" && post->product().hidden() &&
            !mayManageShop(store, post->owner_id(), request.me()))
            continue;
        if (post)
            *list->add_posts() = std::move(*post);
    }
    request.reply(std::move(answer));
}

void tagList(Request& request)
{
    Envelope answer;
    auto* list = answer.mutable_tag_list();
    // The list does not depend on who asks, and the adult flag is passed on with no filtering
    // here.
    QSqlQuery& rows = request.store().run(QStringLiteral("SELECT id, slug, is_adult FROM tags ORDER BY id"));
    while (rows.next()) {
        auto* tag = list->add_tags();
        tag->set_id(rows.value(0).toULongLong());
        tag->set_slug(rows.value(1).toString().toStdString());
        tag->set_is_adult(rows.value(2).toBool());
    }
    request.reply(std::move(answer));
}

}  // namespace

std::span<const Handler> feedHandlers()
{
    // The array is static because the returned span merely points to it and must stay valid after
    // the call. A handler in this file is reached through its entry here, so a new request type
    // needs one too.
    static constexpr Handler handlers[] = {
        {Envelope::kFeedRequest, true, feedPage},
        {Envelope::kMarkPostsSeenRequest, true, markSeen},
        {Envelope::kLikePostRequest, true, likePost},
        {Envelope::kPostLikersRequest, true, postLikers},
        {Envelope::kFollowRequest, true, follow},
        {Envelope::kNotInterestedRequest, true, notInterested},
        {Envelope::kDeletePostRequest, true, deletePost},
        {Envelope::kUpdatePostRequest, true, updatePost},
        {Envelope::kMoveProfilePostRequest, true, moveProfilePost},
        {Envelope::kOwnerPostsRequest, true, ownerPosts},
        {Envelope::kTagsRequest, true, tagList},
    };
    return handlers;
}

}  // namespace kestu::devserver
