/*
 * Reads a book's file, picks the parser by format and turns the outcome into what the reading view
 * shows. parseBook is the asynchronous way in: it runs readBook on a worker, then contentOf on the
 * awaiting side. readBook reports trouble as a BookError with raw detail, and the wording is left
 * to bookErrorText, which looks strings up in the current language. Plain text and FB2 are loaded
 * whole under a size limit, while EPUB and Word files are handed to their readers by path.
 */
#include "app/apps/reader/book_parser.h"

#include <cmath>
#include <exception>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <qcoro/qcorofuture.h>

#include "app/apps/reader/word_reader.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"

namespace kestu {

namespace {

// The paragraphs stay empty, which is what the view expects beside an error.
ParsedBook failure(const QString& title, BookError error, QString detail = {})
{
    ParsedBook book;
    book.title = title;
    book.error = error;
    book.detail = std::move(detail);
    return book;
}

// None when the file is over the limit of a text read whole.
std::optional<QByteArray> readWhole(const QString& path, std::int64_t* size)
{
    // Open and read errors are thrown here and become couldNotRead in readBook; only the size
    // limit is answered with an empty result.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    *size = file.size();
    // The size is stored before this test because the caller quotes it in the refusal.
    if (*size > kMaxTextBookBytes)
        return std::nullopt;
    // One byte past the limit at most, should the file grow meanwhile.
    QByteArray bytes = file.read(kMaxTextBookBytes + 1);
    // Here the size reported is that of the bytes read, one past the limit, since the earlier
    // figure was still within it.
    if (bytes.size() > kMaxTextBookBytes) {
        *size = bytes.size();
        return std::nullopt;
    }
    // read() hands back what it got before an error, so without this check a partly read file
    // would pass for a whole book.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    return bytes;
}

}  // namespace

QString bookErrorText(BookError error, const QString& detail, std::int64_t fileBytes)
{
    // Rounds to the nearest whole megabyte: 1,572,864 bytes are 1.5 and give 2.
    const auto megabytes = [](std::int64_t bytes) { return int(std::lround(double(bytes) / (1024.0 * 1024.0))); };
    const AppLocalizations& strings = appStrings();
    switch (error) {
    case BookError::fileGone:
        return strings.readerFileGone();
    case BookError::pdfNotHere:
        return strings.readerPdfNotHere();
    case BookError::unknownFormat:
        return strings.errReaderFormat();
    case BookError::badEpub:
        return strings.readerBadEpub();
    case BookError::epubNoOpf:
        return strings.readerEpubNoOpf();
    case BookError::tooLarge:
        return strings.readerFileTooBig(megabytes(fileBytes), megabytes(kMaxTextBookBytes));
    case BookError::couldNotRead:
        return strings.readerCouldNotRead(detail);
    // No error gives an empty string.
    case BookError::none:
        break;
    }
    return {};
}

// Stored positions depend on this exact separator: "ab" and "cd" join to "ab\n\ncd", so the second
// paragraph starts at unit 4.
QString BookContent::text() const { return paragraphs.join(QStringLiteral("\n\n")); }

ParsedBook readBook(const QString& path, BookFormat format, const QString& title, const std::atomic<bool>* stop)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return failure(title, BookError::fileGone);
    try {
        switch (format) {
        case BookFormat::txt:
        case BookFormat::fb2: {
            std::int64_t size = 0;
            const std::optional<QByteArray> bytes = readWhole(path, &size);
            if (!bytes) {
                ParsedBook refused = failure(title, BookError::tooLarge);
                refused.fileBytes = size;
                return refused;
            }
            return format == BookFormat::txt ? parseTxt(title, *bytes, stop) : parseFb2(title, *bytes, stop);
        }
        case BookFormat::epub:
            return parseEpubFile(title, path);
        case BookFormat::docx:
        case BookFormat::doc: {
            ParsedBook book;
            book.title = title;
            book.paragraphs = readWordParagraphs(path);
            return book;
        }
        case BookFormat::pdf:
            return failure(title, BookError::pdfNotHere);
        case BookFormat::unsupported:
            return failure(title, BookError::unknownFormat);
        }
    } catch (const std::exception& e) {
        // The file errors above were stored as UTF-8 by toStdString(), so they are decoded the
        // same way.
        return failure(title, BookError::couldNotRead, QString::fromUtf8(e.what()));
    } catch (...) {
        // Catches what does not derive from std::exception, so that nothing escapes into the
        // worker's future.
        return failure(title, BookError::couldNotRead, QStringLiteral("unknown error"));
    }
    // Reached only when the format holds a value that no case names.
    return failure(title, BookError::unknownFormat);
}

BookContent contentOf(const ParsedBook& parsed)
{
    BookContent content;
    content.title = parsed.title;
    if (parsed.error != BookError::none) {
        // The text is fixed in the language current now; the raw parts kept beside it let
        // bookErrorText build it again.
        content.error = bookErrorText(parsed.error, parsed.detail, parsed.fileBytes);
        content.errorKind = parsed.error;
        content.errorDetail = parsed.detail;
        content.errorFileBytes = parsed.fileBytes;
        return content;
    }
    content.paragraphs = parsed.paragraphs;
    return content;
}

QCoro::Task<BookContent> parseBook(Book book, std::shared_ptr<std::atomic<bool>> stop)
{
    // Only plain values cross to the worker and back; the flag is shared
    // with it so that it outlives whichever side ends first.
    ParsedBook parsed = co_await QtConcurrent::run([path = book.path, format = book.format, title = book.title, stop] {
        // A null `stop` gives a null pointer here, and the parse then cannot be ended early.
        return readBook(path, format, title, stop.get());
    });
    co_return contentOf(parsed);
}

}  // namespace kestu
