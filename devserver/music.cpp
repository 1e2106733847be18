// The music library: each user's ordered list of audio media. Every request
// is answered with the whole list as it stands afterwards. Beside it, albums:
// made from the owner's own uploads, and readable by the owner and the
// members of the chats where the owner shared its card (a small file naming
// it).
#include <algorithm>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Shared ending of the three library requests, so the client can replace its list instead of
// merging changes.
void answerLibrary(Request& request)
{
    Envelope answer;
    // Taking the mutable response before reading marks it as set, so an empty library is still
    // answered as a library response.
    auto* tracks = answer.mutable_library_response()->mutable_tracks();
    std::vector<std::uint64_t> ids;
    // The medium id breaks ties, which keeps the order stable when two tracks share a position.
    QSqlQuery& rows = request.store().run(
        QStringLiteral("SELECT media_id FROM library_tracks WHERE user_id = ? ORDER BY position, media_id"),
        {qint64(request.me())});
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    // Ends the query before attachmentById uses the store. A track whose medium is not found is
    // left out of the answer, though its row stays.
    rows.finish();
    for (std::uint64_t id : ids)
        if (const auto attachment = attachmentById(request.store(), id))
            *tracks->Add() = *attachment;
    request.reply(std::move(answer));
}

void libraryList(Request& request) { answerLibrary(request); }

// Skips what it can't add without an error; the client learns which tracks made it from the list
// that comes back.
void libraryAdd(Request& request)
{
    Store& store = request.store();
    const auto& ids = request.envelope.library_add_request().attachment_ids();
    // Only audio the user may hear; everything else is skipped.
    for (std::uint64_t id : ids) {
        const auto attachment = attachmentById(store, id);
        if (!attachment || !mayReadMedium(store, id, request.me()) ||
            !QString::fromStdString(attachment->mime_type()).startsWith(QLatin1String("audio/")))
            continue;
        // Asked again for each id, so tracks keep the order of the request: a library ending at
        // position 5 gives the next two 6 and 7, and an empty one starts at 1.
        const qint64 next = store
                                .value(QStringLiteral("SELECT COALESCE(MAX(position), 0) + 1 FROM library_tracks "
                                                      "WHERE user_id = ?"),
                                       {qint64(request.me())})
                                .toLongLong();
        store.run(QStringLiteral("INSERT OR IGNORE INTO library_tracks (user_id, media_id, position) VALUES (?, ?, ?)"),
                  {qint64(request.me()), qint64(id), next});
    }
    answerLibrary(request);
}

// Removing a track that is not there changes nothing and is answered the same way. The gap left in
// the positions does no harm, as they only serve for sorting.
void libraryRemove(Request& request)
{
    request.store().run(QStringLiteral("DELETE FROM library_tracks WHERE user_id = ? AND media_id = ?"),
                        {qint64(request.me()), qint64(request.envelope.library_remove_request().attachment_id())});
    answerLibrary(request);
}

// Makes no access check: albumRequest asks mayReadAlbum first, while saveAlbum and myAlbums pass
// ids of the user's own albums.
std::optional<Album> albumById(Store& store, std::uint64_t id)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT owner_id, title, artist, year, credits, cover_id, created_at "
                                              "FROM albums WHERE id = ?"),
                               {qint64(id)});
    if (!row.next())
        return std::nullopt;
    Album album;
    album.set_id(id);
    album.set_owner_id(row.value(0).toULongLong());
    album.set_title(row.value(1).toString().toStdString());
    album.set_artist(row.value(2).toString().toStdString());
    album.set_year(row.value(3).toInt());
    album.set_credits(row.value(4).toString().toStdString());
    // Kept aside as a number, because the cover is looked up only after this query is finished.
    const std::uint64_t cover = row.value(5).toULongLong();
    album.set_created_at(row.value(6).toLongLong());
    row.finish();
    if (cover != 0)
        if (const auto picture = attachmentById(store, cover))
            *album.mutable_cover() = *picture;
    std::vector<std::uint64_t> tracks;
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT media_id FROM album_tracks WHERE album_id = ? ORDER BY position"), {qint64(id)});
    while (rows.next())
        tracks.push_back(rows.value(0).toULongLong());
    rows.finish();
    // Tracks whose medium is not found are skipped, so the list can be shorter than what was
    // saved.
    for (std::uint64_t track : tracks)
        if (const auto attachment = attachmentById(store, track))
            *album.add_tracks() = *attachment;
    return album;
}

// Whether `mediumId` was uploaded by `userId` and its type starts with `kind`.
bool ownUpload(Store& store, std::uint64_t mediumId, std::uint64_t userId, QLatin1String kind)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT owner_id, mime FROM media WHERE id = ?"), {qint64(mediumId)});
    if (!row.next())
        return false;
    const bool own = row.value(0).toULongLong() == userId && row.value(1).toString().startsWith(kind);
    row.finish();
    return own;
}

// Checks everything before storing anything: one track that is not the user's refuses the whole
// album, and no part of it is left behind.
void saveAlbum(Request& request)
{
    Store& store = request.store();
    const SaveAlbumRequest& asked = request.envelope.save_album_request();
    // Reads the album back from the store, so a first save and a repeated one are answered in the
    // same form.
    const auto answerWith = [&](std::uint64_t id) {
        Envelope answer;
        AlbumResponse* response = answer.mutable_album_response();
        response->set_found(true);
        if (const auto album = albumById(store, id))
            *response->mutable_album() = *album;
        request.reply(std::move(answer));
    };
    const QString clientId = QString::fromStdString(asked.client_album_id());
    if (clientId.size() > 128)
        return request.refuse(QStringLiteral("bad client album id"));
    if (!clientId.isEmpty()) {
        // Asked again after a lost reply: the album made the first time, if
        // it is still there (the key is per owner: another's id finds none).
        const std::uint64_t known =
            store
                .value(QStringLiteral("SELECT a.id FROM client_albums c JOIN albums a ON a.id = c.album_id "
                                      "WHERE c.author_id = ? AND c.client_id = ? AND a.owner_id = ?"),
                       {qint64(request.me()), clientId, qint64(request.me())})
                .toULongLong();
        // Returned before the other fields are looked at, so a repeat with a changed title still
        // gets the album as first stored. If that album was deleted, the join finds nothing and a
        // new one is made.
        if (known != 0)
            return answerWith(known);
    }
    const QString title = QString::fromStdString(asked.title()).trimmed();
    if (title.isEmpty())
        return request.refuse(QStringLiteral("album title required"));
    if (asked.track_ids().empty())
        return request.refuse(QStringLiteral("album without tracks"));
    // A cover id of 0 means no cover and passes.
    if (asked.cover_id() != 0 && !ownUpload(store, asked.cover_id(), request.me(), QLatin1String("image/")))
        return request.refuse(QStringLiteral("cover is not your upload"));
    for (std::uint64_t track : asked.track_ids())
        if (!ownUpload(store, track, request.me(), QLatin1String("audio/")))
            return request.refuse(QStringLiteral("track is not your upload"));
    // A year outside 1000 to 2100 is not refused but stored as 0: 1999 stays, 99 becomes 0.
    const int year = asked.year() >= 1000 && asked.year() <= 2100 ? asked.year() : 0;
    const std::vector<std::uint64_t> tracks(asked.track_ids().begin(), asked.track_ids().end());
    const std::uint64_t id = storeAlbum(store, request.me(), title, QString::fromStdString(asked.artist()).trimmed(),
                                        year, QString::fromStdString(asked.credits()).trimmed(), asked.cover_id(),
                                        tracks, nowSeconds());
    // Has to follow storeAlbum, whose id it ties to the client's key; this is what the lookup
    // above finds on a repeat.
    noteClientId(store, "client_albums", "album_id", request.me(), clientId, id);
    answerWith(id);
}

// An album that does not exist and one the user may not read both come back as found = false, so
// the answer does not reveal which it was.
void albumRequest(Request& request)
{
    Envelope answer;
    AlbumResponse* response = answer.mutable_album_response();
    const std::uint64_t id = request.envelope.album_request().id();
    const auto album = mayReadAlbum(request.store(), id, request.me()) ? albumById(request.store(), id) : std::nullopt;
    response->set_found(album.has_value());
    if (album)
        *response->mutable_album() = *album;
    request.reply(std::move(answer));
}

// Newest first by id. The ids are gathered before albumById runs, as it makes several queries for
// each album.
void myAlbums(Request& request)
{
    Store& store = request.store();
    std::vector<std::uint64_t> ids;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT id FROM albums WHERE owner_id = ? ORDER BY id DESC"),
                                {qint64(request.me())});
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    rows.finish();
    Envelope answer;
    AlbumsResponse* albums = answer.mutable_albums_response();  // also when there are none
    for (std::uint64_t id : ids)
        if (const auto album = albumById(store, id))
            *albums->add_albums() = *album;
    request.reply(std::move(answer));
}

}  // namespace

// Can be called any number of times, as both statements do nothing once table and index exist;
// code here that touches album_cards calls it first.
void ensureAlbumCards(Store& store)
{
    // Which album each uploaded card names, read once when it is stored.
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS album_cards (medium_id INTEGER PRIMARY KEY, album_id INTEGER "
                             "NOT NULL)"));
    // The primary key finds a card by medium, while mayReadAlbum starts from the album and needs
    // this second way in.
    store.run(QStringLiteral("CREATE INDEX IF NOT EXISTS album_cards_by_album ON album_cards (album_id)"));
}

// Files that are not cards fall through quietly: bytes that don't parse give an empty object, thus
// an empty id, and nothing is noted.
void noteAlbumCard(Store& store, std::uint64_t mediumId, const QByteArray& bytes)
{
    if (bytes.size() > 8192)
        return;  // the client reads no larger card
    bool ok = false;
    // The id must be a JSON string, as albumFileBytes writes it: "42" is noted as album 42, while
    // a bare number 42 reads as an empty string and fails the conversion.
    const qint64 album = QJsonDocument::fromJson(bytes).object().value(QLatin1String("id")).toString().toLongLong(&ok);
    if (!ok || album <= 0)
        return;
    ensureAlbumCards(store);
    // Each medium names one album at most; noting it again replaces the earlier entry.
    store.run(QStringLiteral("INSERT OR REPLACE INTO album_cards (medium_id, album_id) VALUES (?, ?)"),
              {qint64(mediumId), album});
}

// The owner is settled first, without touching the cards. An unknown album and user 0 are both
// refused.
bool mayReadAlbum(Store& store, std::uint64_t albumId, std::uint64_t userId)
{
    const QVariant owner = store.value(QStringLiteral("SELECT owner_id FROM albums WHERE id = ?"), {qint64(albumId)});
    if (!owner.isValid() || userId == 0)
        return false;
    if (owner.toULongLong() == userId)
        return true;
    // A card counts only as its owner's upload: anyone may write a file
    // naming any album.
    ensureAlbumCards(store);
    // Follows the card from medium to message to chat: a medium uploaded by the album's owner, a
    // message that has it attached, and the user among that chat's members now. Someone who leaves
    // the chat loses this way in, and so does everyone once the message is deleted.
    return store
        .value(QStringLiteral("SELECT 1 FROM album_cards c JOIN media ON media.id = c.medium_id AND media.owner_id = ? "
                              "JOIN messages m ON m.attachment_id = c.medium_id JOIN members ON members.chat_id = "
                              "m.chat_id AND members.user_id = ? WHERE c.album_id = ? LIMIT 1"),
               {owner.toLongLong(), qint64(userId), qint64(albumId)})
        .isValid();
}

// Opens a track or cover to whoever may read at least one album that holds it. UNION lists an
// album once even if the medium is there twice; with no album at all the answer is false.
bool albumMediumReadable(Store& store, std::uint64_t mediumId, std::uint64_t userId)
{
    std::vector<std::uint64_t> albums;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT album_id FROM album_tracks WHERE media_id = ? UNION "
                                               "SELECT id FROM albums WHERE cover_id = ?"),
                                {qint64(mediumId), qint64(mediumId)});
    while (rows.next())
        albums.push_back(rows.value(0).toULongLong());
    rows.finish();
    return std::ranges::any_of(albums, [&](std::uint64_t album) { return mayReadAlbum(store, album, userId); });
}

// Checks neither ownership nor titles; saveAlbum does that before it calls.
std::uint64_t storeAlbum(Store& store, std::uint64_t owner, const QString& title, const QString& artist, int year,
                         const QString& credits, std::uint64_t coverId, const std::vector<std::uint64_t>& tracks,
                         std::int64_t at)
{
    store.run(QStringLiteral("INSERT INTO albums (owner_id, title, artist, year, credits, cover_id, created_at) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {qint64(owner), title, artist, year, credits, qint64(coverId), qint64(at)});
    // Must come right after the album's insert: the track inserts below would change what
    // last_insert_rowid() returns.
    const std::uint64_t id = store.value(QStringLiteral("SELECT last_insert_rowid()")).toULongLong();
    int position = 0;
    // Positions count from 0 in the order given, and albumById sorts by them, so the album plays
    // back in that order.
    for (std::uint64_t track : tracks)
        store.run(QStringLiteral("INSERT INTO album_tracks (album_id, position, media_id) VALUES (?, ?, ?)"),
                  {qint64(id), position++, qint64(track)});
    return id;
}

// Builds the card that noteAlbumCard reads: the id goes out in quotes, as that function accepts it
// only as a string.
QByteArray albumFileBytes(std::int64_t id, const QString& title, const QString& artist, int year, int tracks,
                          std::uint64_t cover, std::uint64_t coverSize)
{
    // The client reads these members in this order; strings escaped as JSON.
    auto text = [](const QString& value) {
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    return "{\"v\":1,\"id\":\"" + QByteArray::number(qint64(id)) + "\",\"title\":" + text(title) +
           ",\"artist\":" + text(artist) + ",\"year\":" + QByteArray::number(year) +
           ",\"tracks\":" + QByteArray::number(tracks) + ",\"cover\":" + QByteArray::number(qulonglong(cover)) +
           ",\"coverSize\":" + QByteArray::number(qulonglong(coverSize)) + "}";
}

// Appends like libraryAdd, but without its checks for audio type and read access, which are left
// to the caller. It sends no answer either.
void addToLibrary(Store& store, std::uint64_t userId, std::uint64_t mediumId)
{
    const qint64 next =
        store.value(QStringLiteral("SELECT COALESCE(MAX(position), 0) + 1 FROM library_tracks WHERE user_id = ?"),
                    {qint64(userId)})
            .toLongLong();
    store.run(QStringLiteral("INSERT OR IGNORE INTO library_tracks (user_id, media_id, position) VALUES (?, ?, ?)"),
              {qint64(userId), qint64(mediumId), next});
}

// Hands out a view of a static table, which outlives the call; each row ties one request kind to
// its handler.
std::span<const Handler> musicHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kLibraryRequest, true, libraryList},
        {Envelope::kLibraryAddRequest, true, libraryAdd},
        {Envelope::kLibraryRemoveRequest, true, libraryRemove},
        {Envelope::kSaveAlbumRequest, true, saveAlbum},
        {Envelope::kAlbumRequest, true, albumRequest},
        {Envelope::kMyAlbumsRequest, true, myAlbums},
    };
    return handlers;
}

}  // namespace kestu::devserver
