// The paragraphs of Word documents as plain texts: DOCX by its XML, DOC
// (Word 97-2003) by its piece table inside a compound file. Blocking; meant
// for a worker thread. Every failure is an exception whose what() is the
// text to show; nothing partial is returned.
#pragma once

#include <cstdint>
#include <stdexcept>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu {

// A Word document refused with one of the reader's fixed messages.
class WordFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The unpacked DOCX body never exceeds this.
inline constexpr std::int64_t kMaxWordXmlBytes = 8 * 1024 * 1024;
// A DOC file is read whole, up to this size.
inline constexpr std::int64_t kMaxBinaryWordBytes = 100 * 1024 * 1024;
// ccpText, the characters of a DOC's main text, at most.
inline constexpr std::int64_t kMaxWordTextChars = 0x800000;

// Chooses by content: the compound-file signature means DOC, else DOCX.
QStringList readWordParagraphs(const QString& path);

QStringList readDocx(const QString& path);
QStringList readBinaryWord(const QString& path);
// The same readers over bytes in memory.
QStringList readDocxBytes(const QByteArray& bytes);
QStringList readBinaryWordBytes(const QByteArray& bytes);

}  // namespace kestu
