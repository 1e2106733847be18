// The music library: each user's ordered list of audio media. Every request
// is answered with the whole list as it stands afterwards.
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

void answerLibrary(Request& request)
{
    Envelope answer;
    auto* tracks = answer.mutable_library_response()->mutable_tracks();
    std::vector<std::uint64_t> ids;
    QSqlQuery& rows = request.store().run(
        QStringLiteral("SELECT media_id FROM library_tracks WHERE user_id = ? ORDER BY position, media_id"),
        {qint64(request.me())});
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    rows.finish();
    for (std::uint64_t id : ids)
        if (const auto attachment = attachmentById(request.store(), id))
            *tracks->Add() = *attachment;
    request.reply(std::move(answer));
}

void libraryList(Request& request) { answerLibrary(request); }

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

void libraryRemove(Request& request)
{
    request.store().run(QStringLiteral("DELETE FROM library_tracks WHERE user_id = ? AND media_id = ?"),
                        {qint64(request.me()), qint64(request.envelope.library_remove_request().attachment_id())});
    answerLibrary(request);
}

}  // namespace

void addToLibrary(Store& store, std::uint64_t userId, std::uint64_t mediumId)
{
    const qint64 next =
        store.value(QStringLiteral("SELECT COALESCE(MAX(position), 0) + 1 FROM library_tracks WHERE user_id = ?"),
                    {qint64(userId)})
            .toLongLong();
    store.run(QStringLiteral("INSERT OR IGNORE INTO library_tracks (user_id, media_id, position) VALUES (?, ?, ?)"),
              {qint64(userId), qint64(mediumId), next});
}

std::span<const Handler> musicHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kLibraryRequest, true, libraryList},
        {Envelope::kLibraryAddRequest, true, libraryAdd},
        {Envelope::kLibraryRemoveRequest, true, libraryRemove},
    };
    return handlers;
}

}  // namespace kestu::devserver
