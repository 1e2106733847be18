// Stories: publishing, the tray of authors with active stories, a person's
// active stories, one story, the own archive, seen marks with reactions, the
// viewers of an own story, deleting, and the StoryChanged push to followers.
// GET /story-video/<id> answers with the relative address of the story's HLS
// playlist; the playlist and its segments are made by ffmpeg on first use.
#include <algorithm>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QUrlQuery>
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"
#include "devserver/stories.h"
#include "devserver/transport.h"

namespace kestu::devserver {

namespace {

// Serves story requests out of the stories, story_views and follows tables. Requests enter through
// the table in storyHandlers, and the storyServe functions read rows through readStories, mostly
// by way of storyRow or activeStoriesOf, which hold the block check between author and viewer.
// Posting and deleting write first, then reply, then push the change. Video takes another path:
// serveStoryVideo gives a signed-in user an address with a ticket in it, and playlist and segment
// requests are then checked against that ticket instead of the session. The address has to be
// asked for first, since that call makes the files.
constexpr std::int64_t storyLifeSeconds = 86'400;
constexpr int storyArchiveMaxPage = 60;
// Compared with QString::size(), which counts UTF-16 units, so an emoji outside the basic plane
// uses two of the 2000.
constexpr int storyMaxText = 2'000;

// The order here is a contract with readStories, which picks the values by position from 0 (id) to
// 12 (expires_at). A column added in the middle shifts the ones after it, so both places must
// change together.
const QString& storyColumns()
{
    static const QString columns = QStringLiteral(
        "id, author_id, kind, media_id, text, bg, link, sticker, place_name, latitude, longitude, created_at, expires_at");
    return columns;
}

// One direction only: whether `user` follows `followee`. The selected value does not matter; a
// missing row gives an invalid QVariant, and that is the "no".
bool storyFollows(Store& store, std::uint64_t user, std::uint64_t followee)
{
    return store.value(QStringLiteral("SELECT 1 FROM follows WHERE user_id = ? AND followee_id = ?"),
                       {qint64(user), qint64(followee)})
        .isValid();
}

// Counts and the viewer's own seen mark are filled after the row is read.
std::vector<Story> readStories(Store& store, const QString& where, std::initializer_list<QVariant> values, std::uint64_t viewer)
{
    // `where` is pasted into the SQL text and may also carry ORDER BY and LIMIT. Callers pass
    // fixed text and put what varies into `values`, in the order of the question marks, which also
    // keeps the number of distinct prepared statements small.
    std::vector<Story> out;
    QSqlQuery& rows =
        store.run(QStringLiteral("SELECT ") + storyColumns() + QStringLiteral(" FROM stories WHERE ") + where, values);
    while (rows.next()) {
        Story story;
        story.set_id(rows.value(0).toULongLong());
        story.set_author_id(rows.value(1).toULongLong());
        story.set_kind(rows.value(2).toString().toStdString());
        story.set_media_id(rows.value(3).toULongLong());
        story.set_text(rows.value(4).toString().toStdString());
        story.set_bg(rows.value(5).toUInt());
        story.set_link(rows.value(6).toString().toStdString());
        const QByteArray sticker = rows.value(7).toByteArray();
        // An empty or NULL blob means the story has no sticker, so the field stays unset instead
        // of holding an empty message.
        if (!sticker.isEmpty())
            story.mutable_link_sticker()->ParseFromArray(sticker.constData(), int(sticker.size()));
        // The name decides whether there is a place at all. addStory writes 0.0 for both
        // coordinates when there is none, so testing the coordinates would turn such a story into
        // one at latitude 0, longitude 0.
        if (!rows.value(8).toString().isEmpty()) {
            story.mutable_place()->set_name(rows.value(8).toString().toStdString());
            story.mutable_place()->set_latitude(rows.value(9).toDouble());
            story.mutable_place()->set_longitude(rows.value(10).toDouble());
        }
        story.set_created_at(rows.value(11).toLongLong());
        story.set_expires_at(rows.value(12).toLongLong());
        out.push_back(std::move(story));
    }
    // The cursor is closed before the loop below runs more queries on the same store. The query
    // object belongs to the store, so `rows` is not to be read after this.
    rows.finish();
    for (Story& story : out) {
        // A medium that can't be found leaves `media` unset while media_id stays, so the story is
        // still returned.
        if (story.media_id() != 0)
            if (auto media = attachmentById(store, story.media_id()))
                *story.mutable_media() = *media;
        // Authors count as having seen their own stories without a query; storyServeSeen writes no
        // row for them, so the lookup would say no.
        story.set_seen(story.author_id() == viewer ||
                       store.value(QStringLiteral("SELECT 1 FROM story_views WHERE story_id = ? AND user_id = ?"),
                                   {qint64(story.id()), qint64(viewer)})
                           .isValid());
        // The counts are filled for the author alone; to other viewers the story carries no view
        // or reaction numbers.
        if (story.author_id() == viewer) {
            story.set_views(store.value(QStringLiteral("SELECT COUNT(*) FROM story_views WHERE story_id = ?"),
                                        {qint64(story.id())})
                                .toUInt());
            // A reaction lives in the viewer's row in story_views, so this is a part of the views:
            // five viewers, two of them with an emoji, give views 5 and reactions 2.
            story.set_reactions(
                store.value(QStringLiteral("SELECT COUNT(*) FROM story_views WHERE story_id = ? AND emoji <> ''"),
                            {qint64(story.id())})
                    .toUInt());
        }
    }
    return out;
}

// Looks a story up for one viewer; unknown, deleted and blocked all come back as nullopt, so
// callers can't tell them apart. Expiry is not tested, which lets an author still open, delete or
// list the viewers of a story that has left the active list.
std::optional<Story> storyRow(Store& store, std::uint64_t id, std::uint64_t viewer)
{
    auto found = readStories(store, QStringLiteral("id = ? AND deleted = 0"), {qint64(id)}, viewer);
    if (found.empty() || isBlockedBy(store, found.front().author_id(), viewer))
        return std::nullopt;
    return found.front();
}

// The block check comes first and gives an empty list, the same as for an author without active
// stories. The expiry test is strict: a story created at 1000 expires at 87400, is listed at 87399
// and is gone at 87400. Ordering by id puts the earliest stored first.
std::vector<Story> activeStoriesOf(Store& store, std::uint64_t author, std::uint64_t viewer)
{
    if (isBlockedBy(store, author, viewer))
        return {};
    return readStories(store, QStringLiteral("author_id = ? AND deleted = 0 AND expires_at > ? ORDER BY id"),
                       {qint64(author), nowSeconds()}, viewer);
}

void pushStoryChanged(Server& server, std::uint64_t author)
{
    Envelope push;
    push.mutable_story_changed()->set_author_id(author);
    // The list starts with the author, so the push goes to them too and not just to the followers.
    std::vector<std::uint64_t> followers{author};
    QSqlQuery& rows = server.store().run(QStringLiteral("SELECT user_id FROM follows WHERE followee_id = ?"),
                                         {qint64(author)});
    while (rows.next())
        followers.push_back(rows.value(0).toULongLong());
    // The followers are copied out and the cursor closed before pushing, so no read stays open
    // while messages are sent.
    rows.finish();
    for (const auto user : followers)
        server.pushToUser(user, push);
}

// Builds the tray in three passes: one grouped query for authors with active stories, a filter for
// blocks and follows, then a sort. The requester's own stories are left out by the query.
void storyServeTray(Request& request)
{
    Store& store = request.store();
    const std::uint64_t me = request.me();
    const bool followingOnly = request.envelope.story_tray_request().following_only();
    struct Entry {
        std::uint64_t author;
        std::int64_t newest;
        bool allSeen;
        bool follows;
    };
    std::vector<Entry> entries;
    // The viewer's id is matched in the ON clause, not in WHERE, so a story without a view row
    // survives the join with NULLs and the SUM counts it as unseen. With three active stories of
    // which two were viewed the sum is 1 and allSeen is false; at 0 the author is fully seen.
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT s.author_id, MAX(s.created_at), "
                       "SUM(CASE WHEN v.user_id IS NULL THEN 1 ELSE 0 END) FROM stories s "
                       "LEFT JOIN story_views v ON v.story_id = s.id AND v.user_id = ? "
                       "WHERE s.deleted = 0 AND s.expires_at > ? AND s.author_id <> ? GROUP BY s.author_id"),
        {qint64(me), nowSeconds(), qint64(me)});
    while (rows.next())
        entries.push_back({rows.value(0).toULongLong(), rows.value(1).toLongLong(), rows.value(2).toInt() == 0, false});
    rows.finish();
    std::erase_if(entries, [&](Entry& entry) {
        // Looked up even when following_only is off, because the answer carries it as
        // viewer_follows.
        entry.follows = storyFollows(store, me, entry.author);
        return isBlockedBy(store, entry.author, me) || (followingOnly && !entry.follows);
    });
    // Unseen first, then the newest.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.allSeen != b.allSeen)
            return !a.allSeen;
        // Newest here is the author's latest active story. Authors equal in both keys have no
        // fixed order, as std::sort is not stable.
        return a.newest > b.newest;
    });
    Envelope answer;
    auto* tray = answer.mutable_story_tray_response();
    for (const Entry& entry : entries) {
        auto user = userById(store, entry.author);
        // An author whose user record can't be read is dropped, since an entry without a user
        // would have nothing to show.
        if (!user)
            continue;
        StoryAuthor* author = tray->add_authors();
        *author->mutable_user() = *user;
        author->set_newest_at(entry.newest);
        author->set_all_seen(entry.allSeen);
        author->set_viewer_follows(entry.follows);
    }
    request.reply(std::move(answer));
}

void storyServeOf(Request& request)
{
    Envelope answer;
    for (Story& story : activeStoriesOf(request.store(), request.envelope.stories_of_request().user_id(), request.me()))
        *answer.mutable_stories_response()->add_stories() = std::move(story);
    // Touching the field selects the response even when the loop added nothing, so a person
    // without stories yields an empty list and not an envelope with no payload.
    answer.mutable_stories_response();
    request.reply(std::move(answer));
}

void storyServeOne(Request& request)
{
    Envelope answer;
    auto* reply = answer.mutable_story_response();
    if (auto story = storyRow(request.store(), request.envelope.story_request().id(), request.me())) {
        reply->set_ok(true);
        *reply->mutable_story() = std::move(*story);
    } else {
        reply->set_ok(false);
        reply->set_error("story not found");
    }
    request.reply(std::move(answer));
}

// Pages backwards by id, expired stories included. The client passes the smallest id it has as
// before_id; a new story posted between two pages doesn't shift the next one, as an offset would.
void storyServeArchive(Request& request)
{
    const StoryArchiveRequest& asked = request.envelope.story_archive_request();
    // A limit of 0 means the full page: 0 gives 60, 20 gives 20 and 200 gives 60.
    const int limit = asked.limit() == 0 ? storyArchiveMaxPage : std::min<int>(int(asked.limit()), storyArchiveMaxPage);
    // Without before_id the bound is the largest signed 64-bit value, so one SQL text serves the
    // first page and the later ones.
    const qint64 before = asked.before_id() != 0 ? qint64(asked.before_id()) : std::numeric_limits<qint64>::max();
    Envelope answer;
    auto* page = answer.mutable_stories_response();
    for (Story& story : readStories(request.store(),
                                    QStringLiteral("author_id = ? AND deleted = 0 AND id < ? ORDER BY id DESC LIMIT ?"),
                                    {qint64(request.me()), before, limit}, request.me()))
        *page->add_stories() = std::move(story);
    request.reply(std::move(answer));
}

// Sends no reply in either case: a story that can't be read, or the requester's own, is passed
// over silently. Leaving out the author keeps the view count to other people.
void storyServeSeen(Request& request)
{
    const MarkStorySeen& asked = request.envelope.mark_story_seen();
    Store& store = request.store();
    const auto story = storyRow(store, asked.story_id(), request.me());
    if (!story || story->author_id() == request.me())
        return;
    const QString emoji = QString::fromStdString(asked.emoji()).left(16);
    // A repeated view keeps its first time, and an empty emoji keeps the earlier reaction. Seen at
    // 100 with a heart and again at 200 without one, the row still says 100 and heart; a new emoji
    // at 200 replaces the heart but not the time.
    store.run(QStringLiteral("INSERT INTO story_views (story_id, user_id, at, emoji) VALUES (?, ?, ?, ?) "
                             "ON CONFLICT (story_id, user_id) DO UPDATE SET "
                             "emoji = CASE WHEN excluded.emoji <> '' THEN excluded.emoji ELSE emoji END"),
              {qint64(story->id()), qint64(request.me()), nowSeconds(), emoji});
}

void storyServeViewers(Request& request)
{
    Store& store = request.store();
    const std::uint64_t id = request.envelope.story_viewers_request().story_id();
    const auto story = storyRow(store, id, request.me());
    // A story that doesn't exist and one of somebody else get the same refusal, so the answer
    // doesn't tell which it was.
    if (!story || story->author_id() != request.me())
        return request.refuse(QStringLiteral("not your story"));
    std::vector<std::pair<std::uint64_t, std::pair<std::int64_t, QString>>> rows;
    QSqlQuery& views = store.run(
        QStringLiteral("SELECT user_id, at, emoji FROM story_views WHERE story_id = ? ORDER BY at DESC, user_id"),
        {qint64(id)});
    while (views.next())
        rows.push_back({views.value(0).toULongLong(), {views.value(1).toLongLong(), views.value(2).toString()}});
    // The rows are copied out and the cursor closed before userById is called for each of them.
    views.finish();
    Envelope answer;
    auto* list = answer.mutable_story_viewers_response();
    for (const auto& [user, seen] : rows) {
        auto who = userById(store, user);
        // Viewers without a readable user record are left out, so this list can be shorter than
        // the view count on the story.
        if (!who)
            continue;
        StoryViewer* viewer = list->add_viewers();
        *viewer->mutable_user() = *who;
        viewer->set_at(seen.first);
        viewer->set_emoji(seen.second.toStdString());
    }
    request.reply(std::move(answer));
}

void storyServeDelete(Request& request)
{
    Store& store = request.store();
    const std::uint64_t id = request.envelope.delete_story_request().id();
    Envelope answer;
    auto* reply = answer.mutable_story_response();
    const auto story = storyRow(store, id, request.me());
    if (!story || story->author_id() != request.me()) {
        reply->set_ok(false);
        reply->set_error(story ? "not your story" : "story not found");
        return request.reply(std::move(answer));
    }
    // The row stays and is merely marked; the story reads in these handlers filter on deleted = 0.
    // Its view rows and the client_stories entry are not touched.
    store.run(QStringLiteral("UPDATE stories SET deleted = 1 WHERE id = ?"), {qint64(id)});
    reply->set_ok(true);
    request.reply(std::move(answer));
    // Pushed after the reply, so the requester's answer goes out before the news of it.
    pushStoryChanged(request.server, request.me());
}

// The local server has no classifier of its own: a picture whose file name
// begins with "adult" stands for one that a classifier marked, so that the
// refusal can be tried.
bool storyPictureMarkedAdult(Store& store, std::uint64_t mediumId)
{
    QSqlQuery& row =
        store.run(QStringLiteral("SELECT mime, filename FROM media WHERE id = ?"), {qint64(mediumId)});
    // An unknown medium counts as not marked. Both tests below must hold: "Adult-1.jpg" as
    // image/jpeg is marked, while the same name as video/mp4 is not.
    if (!row.next())
        return false;
    return row.value(0).toString().startsWith(QLatin1String("image/")) &&
           row.value(1).toString().startsWith(QLatin1String("adult"), Qt::CaseInsensitive);
}

// Checks the request, looks for an earlier story under the same client id, and only then inserts.
// The order matters: a repeat must be found before addStory, or a lost reply would leave two
// stories.
void storyServePost(Request& request)
{
    const PostStoryRequest& asked = request.envelope.post_story_request();
    Store& store = request.store();
    Envelope answer;
    auto* reply = answer.mutable_story_response();
    const QString kind = QString::fromStdString(asked.kind());
    const QString text = QString::fromStdString(asked.text());
    QString fault;
    // The first failing test names the fault. A text story needs text that isn't just spaces and
    // the other kinds need a medium; the length limit covers captions as well, and a medium
    // attached to a text story is checked like the rest.
    if (kind != QLatin1String("photo") && kind != QLatin1String("video") && kind != QLatin1String("text"))
        fault = QStringLiteral("unknown story kind");
    else if (kind == QLatin1String("text") ? text.trimmed().isEmpty() : asked.media_id() == 0)
        fault = QStringLiteral("empty story");
    else if (text.size() > storyMaxText)
        fault = QStringLiteral("text too long");
    else if (asked.media_id() != 0 && !mayReadMedium(store, asked.media_id(), request.me()))
        fault = QStringLiteral("medium not found");
    else if (asked.media_id() != 0 && storyPictureMarkedAdult(store, asked.media_id()))
        fault = QStringLiteral("adult_media");
    const QString clientId = QString::fromStdString(asked.client_story_id());
    // Stands outside the chain above, so an overlong client id replaces whatever fault was found
    // before.
    if (clientId.size() > 128)
        fault = QStringLiteral("bad client story id");
    if (!fault.isEmpty()) {
        reply->set_ok(false);
        reply->set_error(fault.toStdString());
        return request.reply(std::move(answer));
    }
    if (!clientId.isEmpty()) {
        // Asked again after a lost reply: the story shared the first time.
        const std::uint64_t known = madeUnderClientId(store, "client_stories", "story_id", request.me(), clientId);
        if (known != 0) {
            // If the earlier story can no longer be read, for instance because it was deleted, the
            // request goes on and makes a new one. A repeat that finds its story returns here
            // without a second push.
            if (auto stored = storyRow(store, known, request.me())) {
                reply->set_ok(true);
                *reply->mutable_story() = std::move(*stored);
                return request.reply(std::move(answer));
            }
        }
    }
    NewStory story{.authorId = request.me(), .kind = kind, .mediaId = asked.media_id(), .text = text,
                   .bg = asked.bg(), .link = QString::fromStdString(asked.link())};
    if (asked.has_link_sticker())
        story.sticker = asked.link_sticker();
    if (asked.has_place())
        story.place = asked.place();
    story.createdAt = nowSeconds();
    const std::uint64_t id = addStory(store, story);
    if (!clientId.isEmpty())
        store.run(QStringLiteral("INSERT OR IGNORE INTO client_stories (author_id, client_id, story_id) VALUES (?, ?, ?)"),
                  {qint64(request.me()), clientId, qint64(id)});
    // Read back through storyRow so the reply has the same form as other reads, with medium, seen
    // mark and counts filled in.
    if (auto stored = storyRow(store, id, request.me())) {
        reply->set_ok(true);
        *reply->mutable_story() = std::move(*stored);
    }
    request.reply(std::move(answer));
    pushStoryChanged(request.server, request.me());
}

// --- HLS ---

QByteArray storyVideoTicket(Server& server, std::uint64_t storyId)
{
    // One ticket per story and server data folder, kept beside the segments.
    const QString path = server.mediaDir() + QStringLiteral("/story-hls/%1.ticket").arg(storyId);
    // A ticket already on disk is reused, so addresses handed out earlier stay valid across
    // restarts. Removing the file makes the next request create a new ticket and ends the old
    // addresses.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        return file.readAll();
    QDir().mkpath(server.mediaDir() + QStringLiteral("/story-hls"));
    const QByteArray ticket = randomToken(18);
    if (file.open(QIODevice::WriteOnly))
        file.write(ticket);
    return ticket;
}

// The story's video as HLS in its own folder; false when ffmpeg could not.
bool storyHlsReady(Server& server, const Story& story, const QString& folder)
{
    // A playlist already there answers at once, without starting ffmpeg.
    if (QFile::exists(folder + QStringLiteral("/index.m3u8")))
        return true;
    const QString sha = server.store()
                            .value(QStringLiteral("SELECT sha256 FROM media WHERE id = ?"), {qint64(story.media_id())})
                            .toString();
    // Media files lie in the media folder under their sha256, so an empty hash, from an unknown
    // medium, would point at the folder itself; that is why it is tested too.
    const QString source = server.mediaDir() + QStringLiteral("/") + sha;
    if (sha.isEmpty() || !QFile::exists(source))
        return false;
    QDir().mkpath(folder);
    QProcess ffmpeg;
    // The streams are copied, not encoded again, which is quick but lets ffmpeg cut only at
    // keyframes, so segments can run longer than the 2 seconds asked for. List size 0 keeps all
    // segments in the playlist instead of the last few.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), source,
                  QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("hls"),
                  QStringLiteral("-hls_time"), QStringLiteral("2"), QStringLiteral("-hls_list_size"),
                  QStringLiteral("0"), QStringLiteral("-hls_segment_filename"),
                  folder + QStringLiteral("/seg%03d.ts"), folder + QStringLiteral("/index.m3u8")});
    // Blocks the calling thread for up to 60 seconds. A program that can't be started, a timeout,
    // a crash and a nonzero exit code all give false.
    return ffmpeg.waitForFinished(60'000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Accepts the names made by the seg%03d.ts pattern, so a request can't name another file or climb
// out of the folder. Up to 16 characters leave room for ten digits, since the pattern grows past
// three: seg1000.ts is valid.
bool isStorySegmentName(const QByteArray& name)
{
    if (!name.startsWith("seg") || !name.endsWith(".ts") || name.size() > 16)
        return false;
    return std::all_of(name.begin() + 3, name.end() - 3, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Does no checks of its own; kind, text and medium are taken as given, and storyServePost tests
// them before calling. createdAt must be set, as expiry is counted from it: 1000 is stored with
// expires_at 87400. Returns 0 when the insert fails.
std::uint64_t addStory(Store& store, const NewStory& story)
{
    QByteArray sticker;
    if (story.sticker)
        sticker = QByteArray::fromStdString(story.sticker->SerializeAsString());
    return std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO stories (author_id, kind, media_id, text, bg, link, sticker, place_name, latitude, "
                       "longitude, created_at, expires_at, demo_age) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {qint64(story.authorId), story.kind, qint64(story.mediaId), story.text, story.bg, story.link,
         sticker.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(sticker),
         story.place ? QString::fromStdString(story.place->name()) : QString(),
         story.place ? story.place->latitude() : 0.0, story.place ? story.place->longitude() : 0.0,
         qint64(story.createdAt), qint64(story.createdAt + storyLifeSeconds),
         story.demoAge ? QVariant(qint64(*story.demoAge)) : QVariant(QMetaType(QMetaType::LongLong))}));
}

// Replaces the whole row, unlike storyServeSeen: a second call sets the new time, and an empty
// emoji removes an earlier reaction. Neither blocks nor authorship are looked at.
void markStoryViewed(Store& store, std::uint64_t storyId, std::uint64_t userId, std::int64_t at, const QString& emoji)
{
    store.run(QStringLiteral("INSERT OR REPLACE INTO story_views (story_id, user_id, at, emoji) VALUES (?, ?, ?, ?)"),
              {qint64(storyId), qint64(userId), qint64(at), emoji});
}

// Returns false, with nothing written, when the path isn't a story video address; true means a
// reply was written, be it an error. "/story-video/7" splits into three parts and asks for the
// address, "/story-video/7/seg000.ts" into four and asks for a file.
bool serveStoryVideo(HttpContext& context)
{
    const QList<QByteArray> parts = context.request.pathOnly().split('/');  // "", "story-video", id, [file]
    if (parts.value(1) != "story-video" || parts.size() < 3 || parts.size() > 4)
        return false;
    bool ok = false;
    const std::uint64_t id = parts[2].toULongLong(&ok);
    if (!ok || context.request.method != "GET") {
        transport::writeReply(context.socket, 404, {}, "not found");
        return true;
    }
    Store& store = context.server.store();
    const QString folder = context.server.mediaDir() + QStringLiteral("/story-hls/%1").arg(id);
    if (parts.size() == 3) {
        // The address of the playlist: asked with the session's token.
        if (context.userId == 0) {
            transport::writeReply(context.socket, 401, {}, "sign in first");
            return true;
        }
        const auto story = storyRow(store, id, context.userId);
        // Tested from cheap to costly: ffmpeg is reached only for a video story with a medium that
        // this user may read.
        if (!story || story->kind() != "video" || story->media_id() == 0 ||
            !storyHlsReady(context.server, *story, folder)) {
            transport::writeReply(context.socket, 404, {}, "no playlist");
            return true;
        }
        transport::writeReply(context.socket, 200, {{"Content-Type", "text/plain"}},
                   "/story-video/" + QByteArray::number(id) + "/master.m3u8?t=" + storyVideoTicket(context.server, id));
        return true;
    }
    // The playlist and its segments: the ticket stands in for the token.
    const QUrlQuery query(QUrl(QString::fromLatin1(context.request.path)).query());
    const QByteArray ticket = query.queryItemValue(QStringLiteral("t")).toLatin1();
    // The playlist must exist before the ticket is compared, because storyVideoTicket creates a
    // ticket file when there is none; otherwise requests with made-up ids would leave files
    // behind.
    if (ticket.isEmpty() || !QFile::exists(folder + QStringLiteral("/index.m3u8")) ||
        ticket != storyVideoTicket(context.server, id)) {
        transport::writeReply(context.socket, 403, {}, "bad ticket");
        return true;
    }
    const QByteArray name = parts[3];
    if (name == "master.m3u8") {
        QFile file(folder + QStringLiteral("/index.m3u8"));
        if (!file.open(QIODevice::ReadOnly)) {
            transport::writeReply(context.socket, 404, {}, "not found");
            return true;
        }
        // Segments carry the ticket too.
        QByteArray out;
        // Players resolve segment names against the playlist's address and drop its query, so the
        // ticket is added to each one: "seg000.ts" becomes "seg000.ts?t=" and the ticket. Lines
        // starting with # are tags and pass unchanged.
        for (const QByteArray& line : file.readAll().split('\n')) {
            out += line;
            if (!line.isEmpty() && !line.startsWith('#'))
                out += "?t=" + ticket;
            out += '\n';
        }
        transport::writeReply(context.socket, 200, {{"Content-Type", "application/vnd.apple.mpegurl"}}, out.trimmed() + '\n');
        return true;
    }
    QFile segment(folder + QStringLiteral("/") + QString::fromLatin1(name));
    // The name is tested before open() is called; building the QFile above does not touch the
    // disk.
    if (!isStorySegmentName(name) || !segment.open(QIODevice::ReadOnly)) {
        transport::writeReply(context.socket, 404, {}, "not found");
        return true;
    }
    transport::writeReply(context.socket, 200, {{"Content-Type", "video/mp2t"}}, segment.readAll());
    return true;
}

std::span<const Handler> storyHandlers()
{
    // Static, because the returned span only points at the array. A new story request is
    // dispatched once it has an entry here.
    static constexpr Handler handlers[] = {
        {Envelope::kStoryTrayRequest, true, storyServeTray},
        {Envelope::kStoriesOfRequest, true, storyServeOf},
        {Envelope::kStoryRequest, true, storyServeOne},
        {Envelope::kStoryArchiveRequest, true, storyServeArchive},
        {Envelope::kMarkStorySeen, true, storyServeSeen},
        {Envelope::kStoryViewersRequest, true, storyServeViewers},
        {Envelope::kDeleteStoryRequest, true, storyServeDelete},
        {Envelope::kPostStoryRequest, true, storyServePost},
    };
    return handlers;
}

}  // namespace kestu::devserver
