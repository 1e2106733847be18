// Text helpers shared by the reader's format parsers: white space as the
// reader counts it, trimming, collapsing, byte decoding, character
// references, and archive paths.
#pragma once

#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

namespace kestu::booktext {

// U+0009-U+000D, U+0020, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 and U+FEFF.
bool isSpace(char16_t c);

// White space and U+0085 removed at both ends.
QString trim(QStringView text);
// Every run of white space replaced by one space, then trimmed.
QString collapse(QStringView text);

// Strict UTF-8 (a byte-order mark is kept as U+FEFF); none on any malformed sequence.
std::optional<QString> decodeUtf8(const QByteArray& bytes);
// UTF-8, or ISO-8859-1 when the bytes are not valid UTF-8.
QString decode(const QByteArray& bytes);

// Appends the character of a numeric character reference; a number outside
// Unicode (or a surrogate) gives U+FFFD.
void appendCodePoint(QString& out, std::uint64_t value);

// Replaces "&name;", "&#123;" and "&#x1F;" references (a small table of names).
QString decodeEntities(const QString& text);

// An archive path: `href` taken relative to the folder `base`, with "." and
// ".." applied; a leading "/" is taken from the archive's root. The result
// only ever names an entry of the archive, never a file on disk.
QString resolve(const QString& base, const QString& href);

}  // namespace kestu::booktext
