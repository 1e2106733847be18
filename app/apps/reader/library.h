// The signed-in user's shelf: a JSON list in the reader's app storage,
// kept in step with the server's document store. No state in memory: every
// operation loads the list, changes it and writes it back, one at a time
// (network waits happen outside that turn, so none loses another's change).
// Signed out, the shelf is empty and nothing is written. UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include "app/apps/reader/book.h"

namespace kestu {

nlohmann::ordered_json bookToJson(const Book& book);
// None when the entry is to be dropped (a key of the wrong type).
std::optional<Book> bookFromJson(const nlohmann::ordered_json& entry);

class Library {
public:
    // Newest first (by openedAt, else addedAt).
    static QCoro::Task<std::vector<Book>> load();
    // Puts the book at the front, or answers the entry with its id (which
    // takes the new path when its own file is gone).
    static QCoro::Task<Book> add(Book book);
    // Drops every entry with the id, deletes its file when it lies in the
    // books folders, and asks the store to forget the document.
    static QCoro::Task<void> remove(QString id);
    static QCoro::Task<void> attachDocument(QString id, std::uint64_t docId, QString sha256);
    // Fetches a chat attachment into the books folder; its full path.
    static QCoro::Task<QString> downloadAttachment(std::int64_t attachmentId, BookFormat format);
    // The path of the book's file when it is here or could be fetched now
    // (recorded on the shelf); none otherwise.
    static QCoro::Task<std::optional<QString>> ensureDownloaded(Book book);
    static QCoro::Task<void> saveProgress(QString id, std::int64_t offset, std::int64_t total);
    // Adds the store's documents this shelf lacks, takes newer positions,
    // uploads books the store lacks. Never removes.
    static QCoro::Task<void> sync();
    // Created when missing.
    static QCoro::Task<QString> booksDir();

    // How a path is kept: files of the shelf's own folder relative to it.
    static QString storedPath(const QString& path);
    // The file name a fetched document gets in the books folder.
    static QString fetchedName(const Book& book);
};

}  // namespace kestu
