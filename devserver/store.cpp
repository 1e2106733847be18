#include "devserver/store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QtCore/QDebug>
#include <QtSql/QSqlError>

namespace kestu::devserver {

namespace {

// Each entry moves the schema one version up; never edit one that shipped,
// add the next instead.
const char* const kMigrations[] = {
    // 1: accounts, chats, messages, media.
    R"(
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    email TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
    name TEXT NOT NULL DEFAULT '',
    salt BLOB NOT NULL,
    hash BLOB NOT NULL,
    rounds INTEGER NOT NULL,
    verified INTEGER NOT NULL DEFAULT 0,
    avatar_id INTEGER NOT NULL DEFAULT 0,
    is_system INTEGER NOT NULL DEFAULT 0,
    last_seen INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL);
CREATE INDEX users_email ON users(email);
CREATE TABLE codes (
    user_id INTEGER NOT NULL,
    purpose TEXT NOT NULL,
    code TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, purpose));
CREATE TABLE tokens (
    hash BLOB PRIMARY KEY,
    user_id INTEGER NOT NULL,
    device TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL);
CREATE INDEX tokens_user ON tokens(user_id);
CREATE TABLE chats (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    handle TEXT NOT NULL DEFAULT '',
    is_public INTEGER NOT NULL DEFAULT 0,
    avatar_id INTEGER NOT NULL DEFAULT 0,
    direct_key TEXT UNIQUE,
    created_at INTEGER NOT NULL);
CREATE TABLE members (
    chat_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    role TEXT NOT NULL DEFAULT 'member',
    last_read INTEGER NOT NULL DEFAULT 0,
    muted INTEGER NOT NULL DEFAULT 0,
    pinned_at INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (chat_id, user_id));
CREATE INDEX members_user ON members(user_id);
CREATE TABLE messages (
    id INTEGER PRIMARY KEY,
    chat_id INTEGER NOT NULL,
    sender_id INTEGER NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    sent_at INTEGER NOT NULL,
    attachment_id INTEGER NOT NULL DEFAULT 0,
    reply_to INTEGER NOT NULL DEFAULT 0,
    client_msg_id INTEGER NOT NULL DEFAULT 0,
    group_id TEXT NOT NULL DEFAULT '',
    edited_at INTEGER NOT NULL DEFAULT 0);
CREATE INDEX messages_chat ON messages(chat_id, id);
CREATE UNIQUE INDEX messages_once ON messages(sender_id, client_msg_id) WHERE client_msg_id <> 0;
CREATE TABLE reactions (
    message_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    emoji TEXT NOT NULL,
    PRIMARY KEY (message_id, user_id, emoji));
CREATE TABLE blocks (
    user_id INTEGER NOT NULL,
    blocked_id INTEGER NOT NULL,
    hide_me INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (user_id, blocked_id));
CREATE TABLE media (
    id INTEGER PRIMARY KEY,
    owner_id INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    mime TEXT NOT NULL DEFAULT '',
    size INTEGER NOT NULL,
    filename TEXT NOT NULL DEFAULT '',
    width INTEGER NOT NULL DEFAULT 0,
    height INTEGER NOT NULL DEFAULT 0,
    duration_ms INTEGER NOT NULL DEFAULT 0,
    title TEXT NOT NULL DEFAULT '',
    artist TEXT NOT NULL DEFAULT '',
    thumb_sha256 TEXT NOT NULL DEFAULT '',
    public INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL);
)",
    // 2: the previews of links to the server's own demo pages.
    R"(
CREATE TABLE link_previews (
    message_id INTEGER PRIMARY KEY,
    url TEXT NOT NULL,
    site_name TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '');
)",
    // 3: call-log rows, bot buttons and bot accounts.
    R"(
ALTER TABLE messages ADD COLUMN call_kind INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN call_missed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN call_duration INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN buttons TEXT NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN is_bot INTEGER NOT NULL DEFAULT 0;
)",
    // 4: per-app values of each user (themes, notes, games...).
    R"(
CREATE TABLE app_data (
    user_id INTEGER NOT NULL,
    app TEXT NOT NULL,
    key TEXT NOT NULL,
    value BLOB NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, app, key));
)",
    // 5: chat roles carry the client's names: the creator is the author, an
    // appointed manager a redactor.
    R"(
UPDATE members SET role = 'author' WHERE role = 'owner';
UPDATE members SET role = 'redactor' WHERE role = 'admin';
)",
    // 6: acting on messages: hidden for one reader, forward credits, reports, restricted media.
    R"(
CREATE TABLE hidden_messages (
    user_id INTEGER NOT NULL,
    message_id INTEGER NOT NULL,
    PRIMARY KEY (user_id, message_id));
CREATE TABLE forwards (
    message_id INTEGER PRIMARY KEY,
    from_name TEXT NOT NULL DEFAULT '',
    chat_id INTEGER NOT NULL DEFAULT 0,
    source_id INTEGER NOT NULL DEFAULT 0,
    post_ref INTEGER NOT NULL DEFAULT 0,
    story_ref INTEGER NOT NULL DEFAULT 0);
CREATE TABLE reports (
    id INTEGER PRIMARY KEY,
    reporter_id INTEGER NOT NULL,
    target_user_id INTEGER NOT NULL,
    chat_id INTEGER NOT NULL DEFAULT 0,
    message_id INTEGER NOT NULL DEFAULT 0,
    post_id INTEGER NOT NULL DEFAULT 0,
    reason INTEGER NOT NULL DEFAULT 0,
    details TEXT NOT NULL DEFAULT '',
    sub_reason TEXT NOT NULL DEFAULT '',
    via TEXT NOT NULL DEFAULT '',
    made_at INTEGER NOT NULL);
CREATE TABLE restricted_media (
    media_id INTEGER PRIMARY KEY);
)",
    // 7: staff roles, account deletion, sessions and their history, linked
    // sign-in services, feedback, moderation notices and diagnostic reports.
    R"(
ALTER TABLE users ADD COLUMN staff_role TEXT NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN purge_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tokens ADD COLUMN platform TEXT NOT NULL DEFAULT '';
ALTER TABLE tokens ADD COLUMN app_version TEXT NOT NULL DEFAULT '';
ALTER TABLE tokens ADD COLUMN ip TEXT NOT NULL DEFAULT '';
ALTER TABLE tokens ADD COLUMN last_seen INTEGER NOT NULL DEFAULT 0;
CREATE TABLE sign_ins (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL,
    token_hash BLOB NOT NULL,
    at INTEGER NOT NULL,
    device TEXT NOT NULL DEFAULT '',
    platform TEXT NOT NULL DEFAULT '',
    ip TEXT NOT NULL DEFAULT '',
    method TEXT NOT NULL DEFAULT '',
    ended_at INTEGER NOT NULL DEFAULT 0,
    ended_how TEXT NOT NULL DEFAULT '');
CREATE INDEX sign_ins_user ON sign_ins(user_id);
CREATE INDEX sign_ins_token ON sign_ins(token_hash);
CREATE TABLE linked_services (
    user_id INTEGER NOT NULL,
    provider TEXT NOT NULL,
    subject TEXT NOT NULL,
    PRIMARY KEY (user_id, provider),
    UNIQUE (provider, subject));
CREATE TABLE steam_links (
    nonce TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL,
    expires_at INTEGER NOT NULL);
CREATE TABLE feedback (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL,
    text TEXT NOT NULL,
    tags TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL);
CREATE TABLE moderation_notices (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL,
    post_id INTEGER NOT NULL DEFAULT 0,
    kind TEXT NOT NULL DEFAULT '',
    reason TEXT NOT NULL DEFAULT '',
    body TEXT NOT NULL DEFAULT '',
    appeal TEXT NOT NULL DEFAULT '',
    appeal_at INTEGER NOT NULL DEFAULT 0,
    seen_at INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL);
CREATE TABLE diagnostic_reports (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL,
    body BLOB NOT NULL,
    created_at INTEGER NOT NULL);
)",
    // 8: threads, polls and the saved chat's tasks and reminders.
    R"(
ALTER TABLE messages ADD COLUMN reminder_status INTEGER NOT NULL DEFAULT 0;
CREATE INDEX messages_reply_to ON messages(reply_to) WHERE reply_to <> 0;
CREATE TABLE polls (
    message_id INTEGER PRIMARY KEY,
    multi INTEGER NOT NULL DEFAULT 0);
CREATE TABLE poll_options (
    message_id INTEGER NOT NULL,
    option_id INTEGER NOT NULL,
    text TEXT NOT NULL,
    PRIMARY KEY (message_id, option_id));
CREATE TABLE poll_votes (
    message_id INTEGER NOT NULL,
    option_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    PRIMARY KEY (message_id, option_id, user_id));
CREATE TABLE saved_tasks (
    chat_id INTEGER NOT NULL,
    id INTEGER NOT NULL,
    title TEXT NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    PRIMARY KEY (chat_id, id));
CREATE TABLE saved_reminders (
    chat_id INTEGER NOT NULL,
    id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    text TEXT NOT NULL,
    due_at INTEGER NOT NULL,
    repeat INTEGER NOT NULL DEFAULT 0,
    confirm INTEGER NOT NULL DEFAULT 0,
    utc_offset INTEGER NOT NULL DEFAULT 0,
    day INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (chat_id, id));
CREATE INDEX saved_reminders_due ON saved_reminders(due_at);
)",
    // 9: posts on pages and channels, their media, likes, views and the
    // viewer's "not interested"; following; the topic tags.
    R"(
CREATE TABLE posts (
    id INTEGER PRIMARY KEY,
    owner_kind TEXT NOT NULL,
    owner_id INTEGER NOT NULL,
    author_id INTEGER NOT NULL,
    kind TEXT NOT NULL DEFAULT 'text',
    text TEXT NOT NULL DEFAULT '',
    is_public INTEGER NOT NULL DEFAULT 1,
    archived INTEGER NOT NULL DEFAULT 0,
    layout TEXT NOT NULL DEFAULT '',
    mosaic_template INTEGER NOT NULL DEFAULT 0,
    profile_section TEXT NOT NULL DEFAULT '',
    feed_filtered INTEGER NOT NULL DEFAULT 0,
    tags TEXT NOT NULL DEFAULT '',
    ref_kind TEXT NOT NULL DEFAULT '',
    ref_id INTEGER NOT NULL DEFAULT 0,
    place_name TEXT NOT NULL DEFAULT '',
    latitude REAL NOT NULL DEFAULT 0,
    longitude REAL NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL);
CREATE INDEX posts_owner ON posts(owner_kind, owner_id, id);
CREATE TABLE post_media (
    post_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    medium_id INTEGER NOT NULL,
    PRIMARY KEY (post_id, position));
CREATE TABLE post_likes (
    post_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    at INTEGER NOT NULL,
    PRIMARY KEY (post_id, user_id));
CREATE TABLE post_seen (
    post_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    PRIMARY KEY (post_id, user_id));
CREATE TABLE post_not_interested (
    post_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    PRIMARY KEY (post_id, user_id));
CREATE TABLE follows (
    user_id INTEGER NOT NULL,
    followee_id INTEGER NOT NULL,
    PRIMARY KEY (user_id, followee_id));
CREATE INDEX follows_followee ON follows(followee_id);
CREATE TABLE tags (
    id INTEGER PRIMARY KEY,
    slug TEXT NOT NULL UNIQUE,
    is_adult INTEGER NOT NULL DEFAULT 0);
INSERT INTO tags (slug, is_adult) VALUES
('news', 0),
('politics', 0),
('business', 0),
('finance', 0),
('crypto', 0),
('tech', 0),
('programming', 0),
('science', 0),
('education', 0),
('history', 0),
('books', 0),
('art', 0),
('music', 0),
('movies', 0),
('anime', 0),
('gaming', 0),
('cybersport', 0),
('streaming', 0),
('humor', 0),
('memes', 0),
('sport', 0),
('football', 0),
('basketball', 0),
('hockey', 0),
('motorsport', 0),
('fitness', 0),
('extreme', 0),
('dance', 0),
('health', 0),
('beauty', 0),
('fashion', 0),
('food', 0),
('travel', 0),
('nature', 0),
('animals', 0),
('pets', 0),
('countryside', 0),
('garden', 0),
('home', 0),
('diy', 0),
('construction', 0),
('cars', 0),
('fishing', 0),
('hunting', 0),
('hiking', 0),
('weather', 0),
('family', 0),
('kids', 0),
('relationships', 0),
('psychology', 0),
('religion', 0),
('military', 0),
('photography', 0),
('gambling', 0),
('adult', 1);
)",
    // Spaces and their rooms, the activity bell, message requests.
    R"(
ALTER TABLE chats ADD COLUMN parent_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE chats ADD COLUMN section_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE chats ADD COLUMN join_policy TEXT NOT NULL DEFAULT '';
CREATE TABLE sections (
    id INTEGER PRIMARY KEY,
    chat_id INTEGER NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    position INTEGER NOT NULL DEFAULT 0);
CREATE INDEX sections_by_chat ON sections (chat_id, position);
CREATE TABLE notices (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    actor_id INTEGER NOT NULL DEFAULT 0,
    actor_kind TEXT NOT NULL DEFAULT '',
    post_id INTEGER NOT NULL DEFAULT 0,
    post_title TEXT NOT NULL DEFAULT '',
    cover_id INTEGER NOT NULL DEFAULT 0,
    comment_id INTEGER NOT NULL DEFAULT 0,
    review_id INTEGER NOT NULL DEFAULT 0,
    order_id INTEGER NOT NULL DEFAULT 0,
    order_status TEXT NOT NULL DEFAULT '',
    chat_id INTEGER NOT NULL DEFAULT 0,
    presentation_id INTEGER NOT NULL DEFAULT 0,
    direct_request_id INTEGER NOT NULL DEFAULT 0,
    direct_request_text TEXT NOT NULL DEFAULT '',
    important INTEGER NOT NULL DEFAULT 0,
    seen INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL);
CREATE INDEX notices_by_user ON notices (user_id, created_at);
CREATE TABLE direct_requests (
    id INTEGER PRIMARY KEY,
    from_id INTEGER NOT NULL,
    to_id INTEGER NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL DEFAULT 'pending',
    created_at INTEGER NOT NULL);
)",
    // Staff actions: what was done to whom, for how long and why.
    R"(
CREATE TABLE staff_actions (
    id INTEGER PRIMARY KEY,
    staff_id INTEGER NOT NULL,
    action TEXT NOT NULL,
    target_id INTEGER NOT NULL,
    hours INTEGER NOT NULL DEFAULT 0,
    reason TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL);
CREATE INDEX staff_actions_by_target ON staff_actions (target_id, action);
)",
    // The music library of each user, in the user's order.
    R"(
CREATE TABLE library_tracks (
    user_id INTEGER NOT NULL,
    media_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    PRIMARY KEY (user_id, media_id));
)",
    // Comments of posts, threaded by the comment they answer, and their likes.
    R"(
CREATE TABLE post_comments (
    id INTEGER PRIMARY KEY,
    post_id INTEGER NOT NULL,
    author_id INTEGER NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    attachment_id INTEGER NOT NULL DEFAULT 0,
    reply_to INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL);
CREATE INDEX post_comments_by_post ON post_comments(post_id, id);
CREATE TABLE comment_likes (
    comment_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    PRIMARY KEY (comment_id, user_id));
)",
    // Stories: 24 hours each, their views and reactions; `demo_age` keeps
    // a demo story the same age at every start.
    R"(
CREATE TABLE stories (
    id INTEGER PRIMARY KEY,
    author_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    media_id INTEGER NOT NULL DEFAULT 0,
    text TEXT NOT NULL DEFAULT '',
    bg INTEGER NOT NULL DEFAULT 0,
    link TEXT NOT NULL DEFAULT '',
    sticker BLOB,
    place_name TEXT NOT NULL DEFAULT '',
    latitude REAL NOT NULL DEFAULT 0,
    longitude REAL NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    demo_age INTEGER);
CREATE INDEX stories_author ON stories(author_id, expires_at);
CREATE TABLE story_views (
    story_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    at INTEGER NOT NULL,
    emoji TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (story_id, user_id));
)",
    R"(
CREATE TABLE work_reviews (
    id INTEGER PRIMARY KEY,
    author_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    year INTEGER NOT NULL DEFAULT 0,
    rating INTEGER NOT NULL DEFAULT 0,
    rating_half INTEGER NOT NULL DEFAULT 0,
    loved INTEGER NOT NULL DEFAULT 0,
    body TEXT NOT NULL DEFAULT '',
    poster_id INTEGER NOT NULL DEFAULT 0,
    source_key TEXT NOT NULL DEFAULT '',
    synopsis TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL);
CREATE INDEX work_reviews_author ON work_reviews(author_id, created_at);
CREATE INDEX work_reviews_source ON work_reviews(source_key, kind);
CREATE TABLE work_review_photos (
    review_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    media_id INTEGER NOT NULL,
    PRIMARY KEY (review_id, position));
CREATE TABLE work_review_likes (
    review_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    PRIMARY KEY (review_id, user_id));
)",
    // Requests to join a space, one per person and space; a space's
    // description and its configuration record.
    R"(
CREATE TABLE join_requests (
    chat_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    state TEXT NOT NULL DEFAULT 'pending',
    created_at INTEGER NOT NULL,
    PRIMARY KEY (chat_id, user_id));
ALTER TABLE chats ADD COLUMN description TEXT NOT NULL DEFAULT '';
ALTER TABLE chats ADD COLUMN space_config BLOB;
)",
    // Who sees a room of a space ("" for every member).
    R"(
ALTER TABLE chats ADD COLUMN see_by TEXT NOT NULL DEFAULT '';
)",
    // The custom roles of a space and who holds them; powers are words
    // joined by ",", in canonical order; colour 0xRRGGBB, 0 for none.
    R"(
CREATE TABLE space_roles (
    id INTEGER PRIMARY KEY,
    chat_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    powers TEXT NOT NULL DEFAULT '',
    position INTEGER NOT NULL DEFAULT 0,
    color INTEGER NOT NULL DEFAULT 0,
    author_id INTEGER NOT NULL DEFAULT 0);
CREATE INDEX space_roles_by_chat ON space_roles (chat_id, position);
CREATE TABLE role_grants (
    role_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    PRIMARY KEY (role_id, user_id));
CREATE INDEX role_grants_by_user ON role_grants (user_id);
)",
    // The client's own ids of the posts it created: a create repeated with
    // one answers with the post already stored.
    R"(
CREATE TABLE client_posts (
    author_id INTEGER NOT NULL,
    client_id TEXT NOT NULL,
    post_id INTEGER NOT NULL,
    PRIMARY KEY (author_id, client_id));
)",
    // The staff's verdicts on reports, what was reported as it stood, and
    // appeals once staff decided them.
    R"(
ALTER TABLE reports ADD COLUMN status TEXT NOT NULL DEFAULT 'open';
ALTER TABLE reports ADD COLUMN snapshot TEXT NOT NULL DEFAULT '';
ALTER TABLE moderation_notices ADD COLUMN decided_at INTEGER NOT NULL DEFAULT 0;
)",
    // The documents of work spaces, every kind in one table (rules as
    // written, "" for a row's default), and the files each holds in order.
    R"(
CREATE TABLE work_docs (
    id INTEGER PRIMARY KEY,
    chat_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    body TEXT NOT NULL DEFAULT '',
    parent_id INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT '',
    created_by INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_by INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL DEFAULT 0,
    see_by TEXT NOT NULL DEFAULT '',
    open_by TEXT NOT NULL DEFAULT '',
    edit_by TEXT NOT NULL DEFAULT '');
CREATE INDEX work_docs_by_chat ON work_docs (chat_id, parent_id);
CREATE TABLE work_doc_files (
    doc_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    medium_id INTEGER NOT NULL,
    PRIMARY KEY (doc_id, position));
CREATE INDEX work_doc_files_by_medium ON work_doc_files (medium_id);
)",
    // Who may invite to a space and what every member may do there (NULL:
    // posting only); bans of a space and the appeals of the banned.
    R"(
ALTER TABLE chats ADD COLUMN invite_policy TEXT NOT NULL DEFAULT '';
ALTER TABLE chats ADD COLUMN member_powers TEXT;
CREATE TABLE space_bans (
    chat_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    by_id INTEGER NOT NULL DEFAULT 0,
    reason TEXT NOT NULL DEFAULT '',
    at INTEGER NOT NULL,
    PRIMARY KEY (chat_id, user_id));
CREATE TABLE space_appeals (
    id INTEGER PRIMARY KEY,
    chat_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    text TEXT NOT NULL,
    at INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'open');
CREATE INDEX space_appeals_by_chat ON space_appeals (chat_id, user_id);
)",
    // The reader's document store: one row per document on a user's shelf;
    // the file itself lies in the media folder under its SHA-256.
    R"(
CREATE TABLE documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    size INTEGER NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    filename TEXT NOT NULL DEFAULT '',
    format TEXT NOT NULL DEFAULT '',
    mime TEXT NOT NULL DEFAULT '',
    char_offset INTEGER NOT NULL DEFAULT 0,
    total_chars INTEGER NOT NULL DEFAULT 0,
    added_at INTEGER NOT NULL,
    opened_at INTEGER NOT NULL DEFAULT 0,
    restricted INTEGER NOT NULL DEFAULT 0,
    UNIQUE (owner_id, sha256));
CREATE INDEX documents_by_sha ON documents (sha256);
)",
    // Albums: a title, artist, year, credits and cover over the owner's own
    // uploaded tracks, in album order.
    R"(
CREATE TABLE albums (
    id INTEGER PRIMARY KEY,
    owner_id INTEGER NOT NULL,
    title TEXT NOT NULL,
    artist TEXT NOT NULL DEFAULT '',
    year INTEGER NOT NULL DEFAULT 0,
    credits TEXT NOT NULL DEFAULT '',
    cover_id INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL);
CREATE INDEX albums_by_owner ON albums (owner_id, id);
CREATE TABLE album_tracks (
    album_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    media_id INTEGER NOT NULL,
    PRIMARY KEY (album_id, position));
CREATE INDEX album_tracks_by_media ON album_tracks (media_id);
)",
    // The task boards and calendars of work spaces: a board's columns, each
    // card and event as its encoded message (the creator by id alone, files
    // in their own table) beside what is searched by.
    R"(
CREATE TABLE work_boards (
    chat_id INTEGER PRIMARY KEY,
    columns BLOB NOT NULL);
CREATE TABLE work_tasks (
    id INTEGER PRIMARY KEY,
    chat_id INTEGER NOT NULL,
    item BLOB NOT NULL);
CREATE INDEX work_tasks_by_chat ON work_tasks (chat_id);
CREATE TABLE work_task_files (
    task_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    medium_id INTEGER NOT NULL,
    PRIMARY KEY (task_id, position));
CREATE INDEX work_task_files_by_medium ON work_task_files (medium_id);
CREATE TABLE work_events (
    id INTEGER PRIMARY KEY,
    chat_id INTEGER NOT NULL,
    starts_at INTEGER NOT NULL,
    ends_at INTEGER NOT NULL,
    item BLOB NOT NULL);
CREATE INDEX work_events_by_chat ON work_events (chat_id, starts_at);
)",
    // Vertical videos shown only among the videos, not on their owner's page.
    R"(
ALTER TABLE posts ADD COLUMN reels_only INTEGER NOT NULL DEFAULT 0;
)",
    // The client's own ids of the stories it shared and the documents it
    // made: a share repeated with one answers with the story already stored,
    // a new document written again is the one made the first time.
    R"(
CREATE TABLE client_stories (
    author_id INTEGER NOT NULL,
    client_id TEXT NOT NULL,
    story_id INTEGER NOT NULL,
    PRIMARY KEY (author_id, client_id));
CREATE TABLE client_docs (
    author_id INTEGER NOT NULL,
    client_id TEXT NOT NULL,
    doc_id INTEGER NOT NULL,
    PRIMARY KEY (author_id, client_id));
)",
    // The same for comments, albums, tasks and events: each asked again
    // under its client id is answered with the one made the first time.
    R"(
CREATE TABLE client_comments (
    author_id INTEGER NOT NULL,
    client_id TEXT NOT NULL,
    comment_id INTEGER NOT NULL,
    PRIMARY KEY (author_id, client_id));
CREATE TABLE client_albums (
    author_id INTEGER NOT NULL,
    client_id TEXT NOT NULL,
    album_id INTEGER NOT NULL,
    PRIMARY KEY (author_id, client_id));
CREATE TABLE client_tasks (
    author_id INTEGER NOT NULL,
    client_id TEXT NOT NULL,
    task_id INTEGER NOT NULL,
    PRIMARY KEY (author_id, client_id));
CREATE TABLE client_events (
    author_id INTEGER NOT NULL,
    client_id TEXT NOT NULL,
    event_id INTEGER NOT NULL,
    PRIMARY KEY (author_id, client_id));
)",
};

std::atomic<int> connections{0};

}  // namespace

// Copies the write-ahead log back into the database from a connection on
// a thread of its own. Left to SQLite, the copy ran inside whichever commit
// filled the log, and the sends of that turn waited for it.
class StoreCheckpoints {
public:
    explicit StoreCheckpoints(QString path)
        : _path(std::move(path))
        , _thread([this] { run(); })
    {
    }
    ~StoreCheckpoints()
    {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        _thread.join();
    }

private:
    void run()
    {
        const QString name = QStringLiteral("velk-devserver-checkpoints-%1").arg(++connections);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(_path);
            if (db.open()) {
                QSqlQuery checkpoint(db);
                std::unique_lock lock(_mutex);
                while (!_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return _stop; })) {
                    lock.unlock();
                    // A passive one waits for no reader or writer.
                    checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
                    checkpoint.finish();
                    lock.lock();
                }
            } else {
                qWarning().noquote() << "store: no checkpoint connection:" << db.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    const QString _path;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stop = false;
    std::thread _thread;  // last: it reads the members above
};

Store::Store() : _name(QStringLiteral("velk-devserver-%1").arg(++connections)) {}

Store::~Store()
{
    // Before the last connection closes, which checkpoints what is left.
    _checkpoints.reset();
    _prepared.clear();
    if (_db.isValid())
        _db.close();
    _db = QSqlDatabase();
    QSqlDatabase::removeDatabase(_name);
}

int Store::latestVersion() { return int(std::size(kMigrations)); }

bool Store::open(const QString& path, QString* error)
{
    _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
    _db.setDatabaseName(path.isEmpty() ? QStringLiteral(":memory:") : path);
    if (!_db.open()) {
        if (error)
            *error = _db.lastError().text();
        return false;
    }
    QSqlQuery pragmas(_db);
    pragmas.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    pragmas.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    pragmas.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    if (!path.isEmpty()) {
        pragmas.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        _checkpoints = std::make_unique<StoreCheckpoints>(path);
    }
    return migrate(error);
}

int Store::schemaVersion() { return value(QStringLiteral("PRAGMA user_version")).toInt(); }

bool Store::migrate(QString* error)
{
    for (int version = schemaVersion(); version < latestVersion(); ++version) {
        if (!_db.transaction()) {
            if (error)
                *error = _db.lastError().text();
            return false;
        }
        const QStringList statements = QString::fromUtf8(kMigrations[version]).split(u';', Qt::SkipEmptyParts);
        QSqlQuery query(_db);
        for (const QString& statement : statements) {
            if (statement.trimmed().isEmpty())
                continue;
            if (!query.exec(statement)) {
                if (error)
                    *error = QStringLiteral("migration %1: %2").arg(version + 1).arg(query.lastError().text());
                _db.rollback();
                return false;
            }
        }
        query.exec(QStringLiteral("PRAGMA user_version=%1").arg(version + 1));
        if (!_db.commit()) {
            if (error)
                *error = _db.lastError().text();
            return false;
        }
    }
    return true;
}

QSqlQuery& Store::run(const QString& sql, std::initializer_list<QVariant> values)
{
    auto it = _prepared.find(sql);
    if (it == _prepared.end()) {
        QSqlQuery query(_db);
        // Rows are read once, in order: a scrollable result would make and
        // free a cache of 128 rows' values on every run.
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            qWarning().noquote() << "store: cannot prepare" << sql << query.lastError().text();
        it = _prepared.emplace(sql, std::move(query)).first;
    }
    QSqlQuery& query = it->second;
    query.finish();
    int index = 0;
    for (const QVariant& value : values) {
        // A null text means "no text" here, never SQL NULL.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.bindValue(index++, QStringLiteral(""));
        else
            query.bindValue(index++, value);
    }
    if (!query.exec())
        qWarning().noquote() << "store:" << query.lastError().text() << "in" << sql;
    return query;
}

qint64 Store::insert(const QString& sql, std::initializer_list<QVariant> values)
{
    QSqlQuery& query = run(sql, values);
    return query.isActive() ? query.lastInsertId().toLongLong() : 0;
}

QVariant Store::value(const QString& sql, std::initializer_list<QVariant> values)
{
    QSqlQuery& query = run(sql, values);
    QVariant result = query.next() ? query.value(0) : QVariant();
    query.finish();
    return result;
}

// Nested calls are savepoints inside the outer transaction: an inner
// rollback undoes its own writes only; the outermost commit makes them last.
bool Store::begin()
{
    if (_depth++ == 0)
        return _db.transaction();
    QSqlQuery query(_db);
    return query.exec(QStringLiteral("SAVEPOINT level%1").arg(_depth));
}

bool Store::commit()
{
    if (_depth == 0)
        return true;
    if (--_depth == 0)
        return _db.commit();
    QSqlQuery query(_db);
    return query.exec(QStringLiteral("RELEASE level%1").arg(_depth + 1));
}

void Store::rollback()
{
    if (_depth == 0)
        return;
    if (--_depth == 0) {
        _db.rollback();
        return;
    }
    QSqlQuery query(_db);
    query.exec(QStringLiteral("ROLLBACK TO level%1").arg(_depth + 1));
    query.exec(QStringLiteral("RELEASE level%1").arg(_depth + 1));
}

std::uint64_t madeUnderClientId(Store& store, const char* table, const char* column, std::uint64_t author,
                                const QString& clientId)
{
    if (clientId.isEmpty())
        return 0;
    return store
        .value(QStringLiteral("SELECT %1 FROM %2 WHERE author_id = ? AND client_id = ?")
                   .arg(QLatin1String(column), QLatin1String(table)),
               {qint64(author), clientId})
        .toULongLong();
}

void noteClientId(Store& store, const char* table, const char* column, std::uint64_t author, const QString& clientId,
                  std::uint64_t id)
{
    if (clientId.isEmpty())
        return;
    store.run(QStringLiteral("INSERT OR REPLACE INTO %1 (author_id, client_id, %2) VALUES (?, ?, ?)")
                  .arg(QLatin1String(table), QLatin1String(column)),
              {qint64(author), clientId, qint64(id)});
}

}  // namespace kestu::devserver
