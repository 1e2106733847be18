// What the shell's book road needs of the mini-app catalogue, the installed
// apps, the reader's shelf and its document store. The reader feature
// registers them; until it does, books from chats open nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/apps/reader/book.h"
#include "app/apps/reader/document_error.h"
#include "app/screens/shell_state.h"
#include "kestu_profile.pb.h"

namespace kestu {

struct ReaderServices {
    // The catalogue's entry of this id as a launchable app; none when the
    // catalogue has no such app.
    std::function<std::optional<RunningApp>(const QString& appId)> appById;

    struct Installed {
        // Whether the id is in the signed-in user's installed set.
        std::function<bool(const QString& appId)> has;
        // Adds the catalogue app (and a module's parent) and saves the set.
        std::function<QCoro::Task<void>(QString appId)> install;
    } installedApps;

    struct Shelf {
        // The signed-in user's shelf, newest first; empty on any failure.
        std::function<QCoro::Task<std::vector<Book>>()> load;
        // The path of the book's file when it is here or could be fetched
        // again (a fetched file may land at another path than the book's);
        // none when fetching failed or the book is restricted.
        std::function<QCoro::Task<std::optional<QString>>(Book book)> ensureDownloaded;
        // Fetches a chat attachment into the books folder; the file's path.
        // Fails with DocumentError or the transport's own error.
        std::function<QCoro::Task<QString>(std::int64_t attachmentId, BookFormat format)> downloadAttachment;
        // Puts the book at the front of the shelf, or answers the entry that
        // already has its id.
        std::function<QCoro::Task<Book>(Book book)> add;
        // Records the store's document on every entry with the book's id.
        std::function<QCoro::Task<void>(QString bookId, std::uint64_t docId, QString sha256)> attachDocument;
        // Merges the store's shelf into the local one.
        std::function<QCoro::Task<void>()> sync;
    } library;

    struct Store {
        // Links the file to the user's server shelf by its hash, uploading it
        // when the store lacks it; the store's document. Fails with
        // DocumentError (empty, too big, a refused status).
        std::function<QCoro::Task<Document>(QString path, QString fileName, QString format, QString title,
                                            QString mime)>
            add;
    } documents;
};

// Answers `appById` and `installedApps` from the mini-app catalogue and
// the installed set; the reader feature fills the rest.
void answerFromMiniApps(ReaderServices& services);

// Answers `library` and `documents` from the reader's shelf and its
// document store.
void answerFromShelf(ReaderServices& services);

// Null until the reader feature registers its services.
std::shared_ptr<const ReaderServices> readerServices();
void setReaderServices(std::shared_ptr<const ReaderServices> services);

}  // namespace kestu
