#include "app/apps/reader/book_parser.h"

#include <exception>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <qcoro/qcorofuture.h>

#include "app/apps/reader/word_reader.h"

namespace kestu {

namespace {

ParsedBook failure(const QString& title, BookError error, QString detail = {})
{
    ParsedBook book;
    book.title = title;
    book.error = error;
    book.detail = std::move(detail);
    return book;
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    return bytes;
}

// The reader's texts, in English until the catalogue serves them.
QString errorText(BookError error, const QString& detail)
{
    switch (error) {
    case BookError::fileGone:
        return QStringLiteral("The file is gone. Open it again from the chat it came from.");
    case BookError::pdfNotHere:
        return QStringLiteral("PDF does not open in this view yet.");
    case BookError::unknownFormat:
        return QStringLiteral("The reader does not know that format.");
    case BookError::badEpub:
        return QStringLiteral("Not a valid EPUB.");
    case BookError::epubNoOpf:
        return QStringLiteral("EPUB is missing its OPF.");
    case BookError::couldNotRead:
        return QStringLiteral("Could not read it: ") + detail;
    case BookError::none:
        break;
    }
    return {};
}

}  // namespace

QString BookContent::text() const { return paragraphs.join(QStringLiteral("\n\n")); }

ParsedBook readBook(const QString& path, BookFormat format, const QString& title)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return failure(title, BookError::fileGone);
    try {
        switch (format) {
        case BookFormat::txt:
            return parseTxt(title, readWhole(path));
        case BookFormat::fb2:
            return parseFb2(title, readWhole(path));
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
        return failure(title, BookError::couldNotRead, QString::fromUtf8(e.what()));
    } catch (...) {
        return failure(title, BookError::couldNotRead, QStringLiteral("unknown error"));
    }
    return failure(title, BookError::unknownFormat);
}

BookContent contentOf(const ParsedBook& parsed)
{
    BookContent content;
    content.title = parsed.title;
    if (parsed.error != BookError::none) {
        content.error = errorText(parsed.error, parsed.detail);
        return content;
    }
    content.paragraphs = parsed.paragraphs;
    return content;
}

QCoro::Task<BookContent> parseBook(Book book)
{
    // Only plain values cross to the worker and back.
    ParsedBook parsed = co_await QtConcurrent::run(&readBook, book.path, book.format, book.title);
    co_return contentOf(parsed);
}

}  // namespace kestu
