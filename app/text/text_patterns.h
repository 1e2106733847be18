// Patterns of the text markup (links, mentions, inline marks, block lines).
//
// The markup is defined with ECMAScript regular-expression semantics, which
// other clients share. QRegularExpression (PCRE2) differs in a few places, so
// our patterns never use \s, \w, \d, "." or "$" and never the case-insensitive
// option; they are written with the explicit pieces below instead:
// - white space is the ECMAScript set (Unicode spaces and line terminators);
// - word characters, digits and letter cases are ASCII only;
// - "." stops at every line terminator, "$" only at the very end (\z).
#pragma once

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace kestu::markup {

// The members of a character class for ECMAScript white space.
#define KESTU_SPACE_SET                                                                                                \
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"
// One white-space character.
#define KESTU_SPACE "[" KESTU_SPACE_SET "]"
// One word character.
#define KESTU_WORD "[A-Za-z0-9_]"
// One character that ECMAScript's "." accepts.
#define KESTU_DOT "[^\\n\\r\\x{2028}\\x{2029}]"

// Whether a character is white space in the markup's sense.
bool isSpace(QChar c);
// The text without leading and trailing white space.
QStringView trimmed(QStringView text);
// The text without trailing white space.
QStringView trimmedEnd(QStringView text);

// Compiles one of our constant patterns, ready for matching. A pattern that
// does not compile is a programming error and stops the program.
QRegularExpression compilePattern(const QString& pattern);

// Text that the pattern engine can search: PCRE2 refuses UTF-16 with unpaired
// surrogates, so those become U+FFFD. Offsets stay the same, since one code
// unit replaces one. Returns the text itself (shared) when it is well formed.
QString searchable(const QString& text);

// Searches text that went through searchable() (known to be valid, so the
// engine need not check it again), from an offset. `subject` must outlive
// the match.
inline QRegularExpressionMatch matchIn(const QRegularExpression& re, QStringView subject, qsizetype offset = 0)
{
    return re.match(subject, offset, QRegularExpression::NormalMatch,
                    QRegularExpression::DontCheckSubjectStringMatchOption);
}

// Calls visit(line, searchableLine) for every line of the text split at line
// feeds, the empty line after a final line feed included. Both views share
// their offsets.
template <typename Visit>
void forEachLine(const QString& text, Visit&& visit)
{
    const QString subject = searchable(text);
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const qsizetype length = end - start;
        visit(QStringView(text).sliced(start, length), QStringView(subject).sliced(start, length));
        start = end + 1;
    }
}

}  // namespace kestu::markup
