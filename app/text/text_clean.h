// Cleaning of typed text before it is sent.
#pragma once

#include <QtCore/QString>

namespace kestu {

// Private-use characters (U+E000..U+F8FF, the supplementary private-use
// planes) and U+FFFC left in a typed text after its emotes became tokens are
// display stand-ins that must not reach the server: each run of them becomes
// one bullet "•". A text without any comes back unchanged.
QString cleanTypedText(const QString& text);

// The text for a QTextLayout, which breaks lines at a line separator and
// never at a line feed: each line feed becomes one (the length is kept, so
// positions in the text stay valid).
QString withLayoutBreaks(QString text);

}  // namespace kestu
