// A book's file read into paragraphs for the reading view, whatever its
// format. The parse runs on a worker thread and hands back plain values.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include "app/apps/reader/book.h"
#include "app/apps/reader/book_formats.h"

namespace kestu {

struct BookContent {
    // The book's own title (FB2, EPUB) when it has one, else the shelf's.
    QString title;
    // Trimmed and, but for FB2's empty lines, never empty.
    QStringList paragraphs;
    // Why the book cannot be shown, in the user's language; paragraphs are
    // empty then. None when the file was read, even if it gave no paragraphs.
    std::optional<QString> error;
    // What `error` says, kept so that the text can be put again in another
    // language.
    BookError errorKind = BookError::none;
    QString errorDetail;
    std::int64_t errorFileBytes = 0;

    // The paragraphs joined with a blank line between two: the text that
    // reading positions and page bounds count UTF-16 units of.
    QString text() const;
};

// Why a book cannot be shown, in the current language.
QString bookErrorText(BookError error, const QString& detail, std::int64_t fileBytes = 0);

// Reads and parses the book's file on the calling thread; never throws. A
// raised `stop` ends a plain text or FB2 parse early, with an error.
ParsedBook readBook(const QString& path, BookFormat format, const QString& title,
                    const std::atomic<bool>* stop = nullptr);
// The content the reading view shows, with the error put into words; on the
// UI thread.
BookContent contentOf(const ParsedBook& parsed);

// The book's content, parsed on a worker thread; never fails: every failure
// comes back as content with an error.
QCoro::Task<BookContent> parseBook(Book book, std::shared_ptr<std::atomic<bool>> stop = {});

}  // namespace kestu
