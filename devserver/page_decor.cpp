// How a person dresses the own page: the avatar frame, a status line, the
// decoration of the page's slots, a wallpaper, a status song and the colours
// the page wears. The frame, the cover and the name effect also go wherever
// the person is shown.
#include <QtSql/QSqlQuery>

#include "app/protocol/page_decor.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Counted in QString units after trimming, while the decoration's limit below is in bytes. The
// refusal text names the number 80 itself, so change both together.
constexpr int kStatusLineLimit = 80;
constexpr int kFrameWordLimit = 32;

// Each function that touches the table calls this first, so none depends on another having run. A
// table that already exists is left as it is, which means a column added here does not reach an
// existing database.
void pageDecorEnsure(Store& store)
{
    store.run(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS page_decor (user_id INTEGER PRIMARY KEY, frame TEXT NOT NULL DEFAULT '', "
        "status_line TEXT NOT NULL DEFAULT '', decor TEXT NOT NULL DEFAULT '', status_song_id INTEGER NOT NULL "
        "DEFAULT 0, wallpaper_id INTEGER NOT NULL DEFAULT 0, has_palette INTEGER NOT NULL DEFAULT 0, "
        "palette_background INTEGER NOT NULL DEFAULT 0, palette_accent INTEGER NOT NULL DEFAULT 0, palette_text "
        "INTEGER NOT NULL DEFAULT 0, palette_subtext INTEGER NOT NULL DEFAULT 0)"));
}

// A file the person may wear on the page: none, or one they uploaded.
bool pageDecorOwnFile(Store& store, std::uint64_t mediumId, std::uint64_t me)
{
    // Zero is how a request says that no file is worn.
    if (mediumId == 0)
        return true;
    // An id without a row reads as 0, so a file that does not exist is turned down like somebody
    // else's.
    return store.value(QStringLiteral("SELECT owner_id FROM media WHERE id = ?"), {qint64(mediumId)}).toULongLong() ==
           me;
}

// The new frame, cover and name effect reach the person's other devices and
// everyone who shares a chat with them (but whom they blocked), as a
// UserResponse without a request id.
void pageDecorTell(Request& request)
{
    Store& store = request.store();
    const std::uint64_t me = request.me();
    // Read from the store again, so the new decoration has to be saved before this runs.
    const std::optional<User> dressed = userById(store, me);
    if (!dressed)
        return;
    Envelope push;
    push.mutable_user_response()->set_found(true);
    *push.mutable_user_response()->mutable_user() = *dressed;
    // The connection that asked is left out, as it gets a reply to its own request.
    const Connection* asking = &request.connection;
    request.server.pushToUserWhere(me, push, [asking](const Connection& to) { return &to != asking; });
    // The self join finds the members of all chats the person is in. Two people may share several
    // chats, and DISTINCT keeps that from sending the same push more than once.
    QSqlQuery& seen = store.run(QStringLiteral("SELECT DISTINCT other.user_id FROM members mine JOIN members other ON "
                                               "other.chat_id = mine.chat_id AND other.user_id <> mine.user_id WHERE "
                                               "mine.user_id = ?"),
                                {qint64(me)});
    // run() hands back a reference to a query kept elsewhere. The ids are copied out and the query
    // finished before isBlockedBy() is given the store.
    std::vector<std::uint64_t> viewers;
    while (seen.next())
        viewers.push_back(seen.value(0).toULongLong());
    seen.finish();
    for (const std::uint64_t viewer : viewers)
        if (!isBlockedBy(store, me, viewer))
            request.server.pushToUser(viewer, push);
}

// All checks come before the write, so a refused request leaves the old row as it was. The request
// describes the whole decoration: a field left out is saved as empty or zero and does not keep its
// earlier value.
void pageDecorSave(Request& request)
{
    Store& store = request.store();
    const SetPageDecorRequest& asked = request.envelope.set_page_decor_request();
    const QString status = QString::fromStdString(asked.status_line()).trimmed();
    if (status.size() > kStatusLineLimit)
        return request.refuse(QStringLiteral("a status line is at most 80 characters"));
    const QString frame = QString::fromStdString(asked.frame()).trimmed();
    // After trimming, a space that remains stands between words: " gold " is kept as "gold", while
    // "gold ring" is refused. An empty frame passes and takes the frame off.
    if (frame.size() > kFrameWordLimit || frame.contains(QLatin1Char(' ')))
        return request.refuse(QStringLiteral("a frame is one word"));
    if (asked.decor().size() > PageDecor::maxTextBytes)
        return request.refuse(QStringLiteral("the decoration is too long"));
    if (!pageDecorOwnFile(store, asked.status_song_id(), request.me()) ||
        !pageDecorOwnFile(store, asked.wallpaper_id(), request.me()))
        return request.refuse(QStringLiteral("only your own files can dress your page"));
    // Kept as read, so what is stored is always a decoration the clients know.
    const std::string decor = PageDecor::parse(asked.decor()).encode();
    pageDecorEnsure(store);
    // Without a palette in the request this is the default message with zeros in it. The
    // has_palette column tells that apart from a palette whose colours really are 0.
    const ProfilePalette& palette = asked.palette();
    // REPLACE drops the old row and inserts a new one, so a column missing from this list would
    // fall back to its default at each save.
    store.run(QStringLiteral("INSERT OR REPLACE INTO page_decor (user_id, frame, status_line, decor, status_song_id, "
                             "wallpaper_id, has_palette, palette_background, palette_accent, palette_text, "
                             "palette_subtext) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {qint64(request.me()), frame, status, QString::fromStdString(decor), qint64(asked.status_song_id()),
               qint64(asked.wallpaper_id()), asked.has_palette() ? 1 : 0, qint64(palette.background()),
               qint64(palette.accent()), qint64(palette.text()), qint64(palette.subtext())});
    Envelope answer;
    auto* response = answer.mutable_profile_response();
    // The profile is read back from the store, so the person sees what was really kept, with the
    // decoration as parse() understood it.
    response->set_found(fillProfile(store, *response->mutable_profile(), QStringLiteral("user"), request.me(),
                                    request.me()));
    request.reply(std::move(answer));
    pageDecorTell(request);
}

}  // namespace

// Stores a seed directly, without the length and ownership checks of pageDecorSave() and without
// telling anyone, so the caller answers for the values. The decoration still goes through parse()
// and encode().
void setPageDecor(Store& store, std::uint64_t userId, const PageDecorSeed& seed)
{
    pageDecorEnsure(store);
    store.run(QStringLiteral("INSERT OR REPLACE INTO page_decor (user_id, frame, status_line, decor, status_song_id, "
                             "wallpaper_id, has_palette, palette_background, palette_accent, palette_text, "
                             "palette_subtext) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {qint64(userId), seed.frame, seed.statusLine, QString::fromStdString(PageDecor::parse(seed.decor).encode()),
               qint64(seed.statusSongId), qint64(seed.wallpaperId), seed.palette ? 1 : 0,
               qint64(seed.palette ? seed.palette->background() : 0), qint64(seed.palette ? seed.palette->accent() : 0),
               qint64(seed.palette ? seed.palette->text() : 0), qint64(seed.palette ? seed.palette->subtext() : 0)});
}

// A person without a row leaves the profile untouched, so its fields keep whatever they held
// before.
void fillPageDecor(Store& store, Profile& page, std::uint64_t userId)
{
    pageDecorEnsure(store);
    QSqlQuery& row = store.run(QStringLiteral("SELECT frame, status_line, decor, status_song_id, wallpaper_id, "
                                              "has_palette, palette_background, palette_accent, palette_text, "
                                              "palette_subtext FROM page_decor WHERE user_id = ?"),
                               {qint64(userId)});
    if (!row.next())
        return;
    page.set_frame(row.value(0).toString().toStdString());
    page.set_status_line(row.value(1).toString().toStdString());
    page.set_decor(row.value(2).toString().toStdString());
    // Both ids are taken out of the row before finish(), because the lookups of the attachments
    // below use the store again.
    const std::uint64_t song = row.value(3).toULongLong();
    const std::uint64_t wallpaper = row.value(4).toULongLong();
    if (row.value(5).toBool()) {
        ProfilePalette* palette = page.mutable_palette();
        palette->set_background(row.value(6).toUInt());
        palette->set_accent(row.value(7).toUInt());
        palette->set_text(row.value(8).toUInt());
        palette->set_subtext(row.value(9).toUInt());
    }
    row.finish();
    // If the file can no longer be found, the field stays unset and the rest of the page is still
    // filled.
    if (song != 0)
        if (const auto attachment = attachmentById(store, song))
            *page.mutable_status_song() = *attachment;
    if (wallpaper != 0)
        if (const auto attachment = attachmentById(store, wallpaper))
            *page.mutable_wallpaper() = *attachment;
}

// The short form for places where a person is merely shown. It needs the user's id to be set
// already, and takes the name effect and the cover out of the stored decoration text.
void fillUserDecor(Store& store, User& user)
{
    pageDecorEnsure(store);
    QSqlQuery& row =
        store.run(QStringLiteral("SELECT frame, decor FROM page_decor WHERE user_id = ?"), {qint64(user.id())});
    if (!row.next())
        return;
    const std::string frame = row.value(0).toString().toStdString();
    const PageDecor decor = PageDecor::parse(row.value(1).toString().toStdString());
    row.finish();
    // Empty values are not set, so the user message carries just what the person really wears.
    if (!frame.empty())
        user.set_frame(frame);
    if (!decor.name().empty())
        user.set_name_style(decor.name());
    if (!decor.cover().empty())
        user.set_cover(decor.cover());
}

bool hasPageDecor(Store& store, std::uint64_t userId)
{
    pageDecorEnsure(store);
    // The row itself counts, not what is in it: someone who saved an empty decoration still has
    // one here.
    return store.value(QStringLiteral("SELECT 1 FROM page_decor WHERE user_id = ?"), {qint64(userId)}).isValid();
}

bool pageDecorMedium(Store& store, std::uint64_t mediumId)
{
    pageDecorEnsure(store);
    // The question is whether anyone's page wears the file, as a song or as a wallpaper, so no
    // user is named. The id is bound twice because each question mark takes its own value.
    return store
        .value(QStringLiteral("SELECT 1 FROM page_decor WHERE status_song_id = ? OR wallpaper_id = ? LIMIT 1"),
               {qint64(mediumId), qint64(mediumId)})
        .isValid();
}

std::span<const Handler> pageDecorHandlers()
{
    // Static storage keeps the array alive after the return, since the span merely points to it.
    static constexpr Handler handlers[] = {
        {Envelope::kSetPageDecorRequest, true, pageDecorSave},
    };
    return handlers;
}

}  // namespace kestu::devserver
