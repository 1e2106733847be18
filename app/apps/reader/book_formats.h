// The parsers of plain text, FB2 and EPUB over the bytes of a file.
// Blocking and thread-safe; failures are exceptions whose what() is the text
// to show after "Could not read it: ", except the two EPUB refusals that have
// texts of their own (BookError).
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu {

enum class BookError { none, fileGone, pdfNotHere, unknownFormat, badEpub, epubNoOpf, tooLarge, couldNotRead };

// What a parse hands back: plain values, with no text in the user's language
// yet, so it can travel from a worker thread.
struct ParsedBook {
    QString title;
    QStringList paragraphs;
    BookError error = BookError::none;
    QString detail;  // why, for couldNotRead
    std::int64_t fileBytes = 0;  // the file's size, for tooLarge
};

// Thrown by a parse whose stop flag was raised: nobody waits for its result.
struct ParseStopped : std::runtime_error {
    ParseStopped() : std::runtime_error("stopped") {}
};

// An EPUB is refused above this size, before it is read.
inline constexpr std::int64_t kMaxEpubFileBytes = 256 * 1024 * 1024;
// No entry of an EPUB unpacks to more than this...
inline constexpr std::int64_t kMaxEpubEntryBytes = 16 * 1024 * 1024;
// ...and all the entries read from one EPUB together to no more than this.
inline constexpr std::int64_t kMaxEpubUnpackedBytes = 64 * 1024 * 1024;
// The paragraphs of one FB2 book together hold at most this many UTF-16 units.
inline constexpr std::int64_t kMaxFb2TextChars = 32 * 1024 * 1024;
// FB2 elements nest at most this deep.
inline constexpr int kMaxFb2Depth = 1024;
// A plain text or FB2 file is read whole, and refused above this size.
inline constexpr std::int64_t kMaxTextBookBytes = 100 * 1024 * 1024;

struct EpubLimits {
    std::int64_t fileBytes = kMaxEpubFileBytes;
    std::int64_t entryBytes = kMaxEpubEntryBytes;
    std::int64_t unpackedBytes = kMaxEpubUnpackedBytes;
};

// Both stop with ParseStopped soon after `stop` is raised.
ParsedBook parseTxt(const QString& title, const QByteArray& bytes, const std::atomic<bool>* stop = nullptr);
ParsedBook parseFb2(const QString& title, const QByteArray& bytes, const std::atomic<bool>* stop = nullptr);
ParsedBook parseEpub(const QString& title, const QByteArray& bytes, const EpubLimits& limits = {});
// Refuses a file over the size limit before reading any of it.
ParsedBook parseEpubFile(const QString& title, const QString& path);

// The encoding named by an XML declaration at the start of the bytes, empty
// when there is none.
QByteArray declaredXmlEncoding(const QByteArray& bytes);

}  // namespace kestu
