// Comments of posts (threaded by the comment they answer, with likes) and
// publishing new posts on a user's page or in a channel.
#include <algorithm>
#include <limits>

#include <QtSql/QSqlQuery>

#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Longer comments are refused rather than cut.
constexpr int commentMaxText = 4000;
// Both the page size when a request gives no limit and the ceiling when it does.
constexpr int commentMaxPage = 5000;
// Counted in QString units (UTF-16), so an emoji outside the basic plane takes two of the 20,000.
constexpr int postMaxText = 20'000;
constexpr int postMaxMedia = 20;

// The little that addComment and likeComment need to check a comment before acting on it, without
// the lookups commentById makes.
struct CommentRow {
    std::uint64_t id = 0;
    std::uint64_t postId = 0;
};

// Tells whether a comment exists and which post it sits under. addComment compares that post with
// the one asked about; likeComment passes it to postById to see whether the viewer may reach it.
std::optional<CommentRow> commentRow(Store& store, std::uint64_t id)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT post_id FROM post_comments WHERE id = ?"), {qint64(id)});
    if (!row.next())
        return std::nullopt;
    // The value is copied out before finish(), because a finished query no longer gives access to
    // its row.
    CommentRow out{id, row.value(0).toULongLong()};
    row.finish();
    return out;
}

// Puts a comment together from its row, its author, its attachment and three counts. The viewer
// affects liked_by_me alone and no access is checked here, so callers first look the post up with
// postById for the same viewer.
std::optional<PostComment> commentById(Store& store, std::uint64_t id, std::uint64_t viewer)
{
    QSqlQuery& row = store.run(
        QStringLiteral("SELECT post_id, author_id, text, attachment_id, reply_to, created_at FROM post_comments WHERE id = ?"),
        {qint64(id)});
    if (!row.next())
        return std::nullopt;
    PostComment comment;
    comment.set_id(id);
    comment.set_post_id(row.value(0).toULongLong());
    // The author and attachment are held as plain ids until the row has been read and finished;
    // only then do further lookups run on the same store.
    const std::uint64_t author = row.value(1).toULongLong();
    comment.set_text(row.value(2).toString().toStdString());
    const std::uint64_t attachment = row.value(3).toULongLong();
    comment.set_reply_to(row.value(4).toULongLong());
    comment.set_created_at(row.value(5).toLongLong());
    row.finish();
    if (const auto user = userById(store, author))
        *comment.mutable_author() = *user;
    // Zero stands for no attachment. A NULL column reads as zero too, which covers rows written by
    // addDemoComment, whose insert leaves this column out.
    if (attachment != 0)
        if (const auto medium = attachmentById(store, attachment))
            *comment.mutable_attachment() = *medium;
    const qint64 cid = qint64(id);
    comment.set_likes_count(
        store.value(QStringLiteral("SELECT COUNT(*) FROM comment_likes WHERE comment_id = ?"), {cid}).toUInt());
    // No count is needed: a matching row yields a valid value and no row an invalid one, so
    // isValid() is the answer.
    comment.set_liked_by_me(store
                                .value(QStringLiteral("SELECT 1 FROM comment_likes WHERE comment_id = ? AND user_id = ?"),
                                       {cid, qint64(viewer)})
                                .isValid());
    // Counts direct answers only. If B answers A and C answers B, A has one reply and B has one.
    comment.set_reply_count(
        store.value(QStringLiteral("SELECT COUNT(*) FROM post_comments WHERE reply_to = ?"), {cid}).toUInt());
    return comment;
}

// Newest first; `beforeId` pages towards older ones.
void commentList(Request& request)
{
    const CommentsRequest& asked = request.envelope.comments_request();
    Store& store = request.store();
    // The lookup is made for the asking user, so a post it doesn't return for them is refused in
    // the same words as one that doesn't exist.
    if (!postById(store, asked.post_id(), request.me()))
        return request.refuse(QStringLiteral("post not found"));
    // Zero means no limit was given. So 0 becomes 5000, 50 stays 50 and 9000 is cut to 5000.
    const int limit = asked.limit() == 0 ? commentMaxPage : std::min<int>(int(asked.limit()), commentMaxPage);
    // Without a cursor the largest qint64 stands in, so `id < ?` lets the newest comments through.
    // With before_id 40 the page starts at the highest id below 40. Paging goes by id and not by
    // created_at, which addDemoComment lets its caller choose.
    const qint64 before = asked.before_id() == 0 ? std::numeric_limits<qint64>::max() : qint64(asked.before_id());
    // The ids are gathered first, so the list query has been read to its end before commentById
    // runs its own queries on the same store.
    std::vector<std::uint64_t> ids;
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT id FROM post_comments WHERE post_id = ? AND id < ? ORDER BY id DESC LIMIT ?"),
        {qint64(asked.post_id()), before, limit});
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    Envelope answer;
    auto* list = answer.mutable_comment_list();
    // A comment that can't be loaded is left out of the list instead of failing the whole request.
    for (const auto id : ids)
        if (auto comment = commentById(store, id, request.me()))
            *list->add_comments() = std::move(*comment);
    request.reply(std::move(answer));
}

// Runs in a fixed order: the post must be reachable, a repeated request is answered from what is
// stored, the new content is checked, and only then is anything written. Every failure therefore
// leaves the store untouched. Problems are reported in the response's error field, unlike
// commentList and likeComment, which call refuse().
void addComment(Request& request)
{
    const AddCommentRequest& asked = request.envelope.add_comment_request();
    Store& store = request.store();
    Envelope answer;
    auto* added = answer.mutable_add_comment_response();
    // Moves the answer away, so it can be called once and the handler must return straight after.
    // The error is set first because `added` points into that answer.
    const auto fail = [&](const char* why) {
        added->set_error(why);
        request.reply(std::move(answer));
    };
    if (!postById(store, asked.post_id(), request.me()))
        return fail("Post not found");
    const QString clientId = QString::fromStdString(asked.client_comment_id());
    if (clientId.size() > 128)
        return fail("Bad client comment id");
    if (!clientId.isEmpty()) {
        // Asked again after a lost reply: the comment stored the first time
        // (only the author's own; another's id finds nothing of theirs).
        const std::uint64_t known =
            madeUnderClientId(store, "client_comments", "comment_id", request.me(), clientId);
        if (known != 0) {
            const auto row = commentRow(store, known);
            // A client id used again under a different post is not taken for a repeat; the code
            // goes on and stores a new comment. The same happens when the noted comment no longer
            // exists.
            if (row && row->postId == asked.post_id())
                if (auto comment = commentById(store, known, request.me())) {
                    *added->mutable_comment() = std::move(*comment);
                    request.reply(std::move(answer));
                    return;
                }
        }
    }
    // Trimming comes before both checks, so spaces alone count as empty and outer blanks don't use
    // up the length. An attachment is enough without text.
    const QString text = QString::fromStdString(asked.text()).trimmed();
    if (text.isEmpty() && asked.attachment_id() == 0)
        return fail("Comment is empty");
    if (text.size() > commentMaxText)
        return fail("Comment is too long");
    if (asked.attachment_id() != 0 && !isOwnMedium(store, asked.attachment_id(), request.me()))
        return fail("Attachment not found");
    // The parent must belong to the same post, otherwise a thread would reach across two posts and
    // reply_count would include answers that commentList never shows beside it.
    if (asked.reply_to() != 0) {
        const auto parent = commentRow(store, asked.reply_to());
        if (!parent || parent->postId != asked.post_id())
            return fail("Comment not found");
    }
    // A comment that answers nothing, or carries no attachment, is stored with zero in that
    // column, the value commentById reads as none.
    const std::uint64_t id = std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO post_comments (post_id, author_id, text, attachment_id, reply_to, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?)"),
        {qint64(asked.post_id()), qint64(request.me()), text, qint64(asked.attachment_id()), qint64(asked.reply_to()),
         nowSeconds()}));
    noteClientId(store, "client_comments", "comment_id", request.me(), clientId, id);
    if (auto comment = commentById(store, id, request.me()))
        *added->mutable_comment() = std::move(*comment);
    request.reply(std::move(answer));
}

// Sets the like to the state asked for instead of flipping it, so a request that arrives twice
// ends in the same state. Access to a comment follows access to its post.
void likeComment(Request& request)
{
    const LikeCommentRequest& asked = request.envelope.like_comment_request();
    Store& store = request.store();
    const auto row = commentRow(store, asked.comment_id());
    if (!row || !postById(store, row->postId, request.me()))
        return request.refuse(QStringLiteral("comment not found"));
    if (asked.like())
        store.run(QStringLiteral("INSERT OR IGNORE INTO comment_likes (comment_id, user_id) VALUES (?, ?)"),
                  {qint64(asked.comment_id()), qint64(request.me())});
    else
        store.run(QStringLiteral("DELETE FROM comment_likes WHERE comment_id = ? AND user_id = ?"),
                  {qint64(asked.comment_id()), qint64(request.me())});
    // Read back after the write, so the count and the flag in the answer come from the table and
    // include other users' likes.
    const auto comment = commentById(store, asked.comment_id(), request.me());
    Envelope answer;
    auto* liked = answer.mutable_like_comment_response();
    liked->set_comment_id(asked.comment_id());
    liked->set_likes_count(comment ? comment->likes_count() : 0);
    liked->set_liked_by_me(comment && comment->liked_by_me());
    request.reply(std::move(answer));
}

// Matched in any letter case and also inside a longer word. The post is still stored and returned
// to its author; it only gets the feedFiltered mark.
constexpr const char* feedFilterWord = "spamword";

// A post on the user's own page, or in a channel where they are an author
// or redactor; only media they uploaded.
void createPost(Request& request)
{
    const CreatePostRequest& asked = request.envelope.create_post_request();
    Store& store = request.store();
    Envelope answer;
    auto* made = answer.mutable_post_response();
    const auto fail = [&](const char* why) {
        made->set_error(why);
        request.reply(std::move(answer));
    };
    const QString clientId = QString::fromStdString(asked.client_post_id());
    if (clientId.size() > 128)
        return fail("Bad client post id");
    // A repeat is answered before any owner or content check, so an author who has since lost a
    // channel role still gets the post made the first time. If that post can't be loaded any more,
    // the code goes on to make a new one.
    if (!clientId.isEmpty()) {
        const std::uint64_t known =
            store.value(QStringLiteral("SELECT post_id FROM client_posts WHERE author_id = ? AND client_id = ?"),
                        {qint64(request.me()), clientId})
                .toULongLong();
        if (known != 0) {
            if (auto stored = postById(store, known, request.me())) {
                *made->mutable_post() = std::move(*stored);
                request.reply(std::move(answer));
                return;
            }
        }
    }
    NewPost post;
    post.ownerKind = QString::fromStdString(asked.owner_kind());
    post.authorId = request.me();
    // An empty owner kind means the user's own page, as does an owner id of zero or their own id.
    if (post.ownerKind.isEmpty() || post.ownerKind == QLatin1String("user")) {
        post.ownerKind = QStringLiteral("user");
        post.ownerId = request.me();
        if (asked.owner_id() != 0 && asked.owner_id() != request.me()) {
            // A visitor writes on someone's main wall only where its owner
            // lets visitors post, and never past the owner's block.
            const std::uint64_t owner = asked.owner_id();
            // All conditions must hold together: a wall entry, no profile section, an existing
            // owner who takes visitors, and no block. One shared message covers them, so the
            // visitor can't tell which one failed.
            if (!asked.wall_entry() || !asked.profile_section().empty() || !userById(store, owner) ||
                !wallTakesVisitors(store, owner) || isBlockedBy(store, owner, request.me()))
                return fail("Not allowed");
            post.ownerId = owner;
        }
    } else if (post.ownerKind == QLatin1String("channel")) {
        const QString role = roleIn(store, asked.owner_id(), request.me());
        if (role != QLatin1String("author") && role != QLatin1String("redactor"))
            return fail("Not allowed");
        post.ownerId = asked.owner_id();
    } else if (post.ownerKind == QLatin1String("shop")) {
        // A shop holds products alone, made by its managers.
        const auto shop = chatById(store, asked.owner_id());
        if (!shop || shop->kind() != "shop" || asked.kind() != "product")
            return fail("Not allowed");
        if (!mayManageShop(store, asked.owner_id(), request.me()))
            return fail("Not allowed");
        post.ownerId = asked.owner_id();
    } else {
        return fail("Unknown owner");
    }
    // The other half of the shop rule: a shop takes nothing but products, and a product goes
    // nowhere but a shop.
    if (post.ownerKind != QLatin1String("shop") && asked.kind() == "product")
        return fail("Not allowed");
    post.kind = asked.kind().empty() ? QStringLiteral("text") : QString::fromStdString(asked.kind());
    post.text = QString::fromStdString(asked.text());
    if (post.text.size() > postMaxText)
        return fail("Post is too long");
    if (asked.media_ids_size() > postMaxMedia)
        return fail("Too many attachments");
    for (const auto medium : asked.media_ids()) {
        if (!isOwnMedium(store, medium, request.me()))
            return fail("Attachment not found");
        post.media.push_back(medium);
    }
    // The kind and a non-zero id are checked, but the target itself is not looked up here. A valid
    // reference counts as content, so a post may consist of it alone.
    if (asked.has_reference()) {
        post.refKind = QString::fromStdString(asked.reference().kind());
        post.refId = asked.reference().id();
        if ((post.refKind != QLatin1String("post") && post.refKind != QLatin1String("story") &&
             post.refKind != QLatin1String("review")) ||
            post.refId == 0)
            return fail("Reference unavailable");
    }
    // Trimming serves this test only; the stored text keeps its outer blanks, unlike that of a
    // comment.
    if (post.text.trimmed().isEmpty() && post.media.empty() && post.refKind.isEmpty())
        return fail("Post is empty");
    // A request that leaves the field out makes a public post; only an explicit false makes it
    // private.
    post.isPublic = !asked.has_is_public() || asked.is_public();
    // The automatic filter of the local server: a public post holding the
    // demo word stays out of the public feed.
    post.feedFiltered = post.isPublic && post.text.contains(QLatin1String(feedFilterWord), Qt::CaseInsensitive);
    post.layout = QString::fromStdString(asked.layout());
    post.mosaicTemplate = int(asked.mosaic_template());
    // Commas are cut out, so "lake,ridge" is kept as the single tag "lakeridge".
    for (const auto& tag : asked.tags())
        post.tags.push_back(QString::fromStdString(tag).remove(u','));
    if (asked.has_place()) {
        post.placeName = QString::fromStdString(asked.place().name());
        post.latitude = asked.place().latitude();
        post.longitude = asked.place().longitude();
    }
    post.createdAt = nowSeconds();
    const std::uint64_t id = addPost(store, post);
    // Replacing lets a client id whose earlier post is gone point to the new one. It is written
    // after addPost because it needs the new id.
    if (!clientId.isEmpty())
        store.run(QStringLiteral("INSERT OR REPLACE INTO client_posts (author_id, client_id, post_id) VALUES (?, ?, ?)"),
                  {qint64(request.me()), clientId, qint64(id)});
    // Never reached by a visitor's wall entry, since the owner check above turns down any that
    // names a section.
    if (!asked.profile_section().empty())
        store.run(QStringLiteral("UPDATE posts SET profile_section = ? WHERE id = ?"),
                  {QString::fromStdString(asked.profile_section()), qint64(id)});
    // Only a vertical video may be kept off its owner's page.
    if (asked.reels_only() && post.kind == QLatin1String("vertical"))
        store.run(QStringLiteral("UPDATE posts SET reels_only = 1 WHERE id = ?"), {qint64(id)});
    // Loaded after the updates above, so the answer is built from the row in its final state.
    if (auto stored = postById(store, id, request.me()))
        *made->mutable_post() = std::move(*stored);
    request.reply(std::move(answer));
}

}  // namespace

// The table must be static: the span only points at it and would dangle once the function returned
// if it were a local array.
std::span<const Handler> commentHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kCommentsRequest, true, commentList},
        {Envelope::kAddCommentRequest, true, addComment},
        {Envelope::kLikeCommentRequest, true, likeComment},
        {Envelope::kCreatePostRequest, true, createPost},
    };
    return handlers;
}

// Inserts directly, without the checks, trimming and client id of addComment; the caller vouches
// for the post, the author and the parent. Taking the time as an argument lets seeded comments lie
// in the past.
std::uint64_t addDemoComment(Store& store, std::uint64_t postId, std::uint64_t authorId, const QString& text,
                             std::uint64_t replyTo, std::int64_t at)
{
    return std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO post_comments (post_id, author_id, text, reply_to, created_at) VALUES (?, ?, ?, ?, ?)"),
        {qint64(postId), qint64(authorId), text, qint64(replyTo), qint64(at)}));
}

}  // namespace kestu::devserver
