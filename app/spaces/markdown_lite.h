// Light markdown: the inline marks of user text (bold, italic, strike-through,
// spoiler, inline code, links) and a small line syntax of headings and lists.
// Chat messages, posts, documents and saved tasks all read text through these
// pure functions; the view is in markdown_lite_view.h.
#pragma once

#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QTextCharFormat>

namespace kestu {

// One inline run of parsed text. Runs have no value equality: two runs with
// equal fields are still different runs.
struct MdSpan {
    QString text;  // the visible text, marks removed
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool spoiler = false;
    bool code = false;
    // An http(s) address, or "doc:" and a document id.
    std::optional<QString> link;

    // A debugging form only.
    QString toString() const;
};

enum class MdKind { heading, bullet, paragraph };

// One block of light markdown. A numbered item is a bullet labelled with its number.
struct MdBlock {
    MdKind kind = MdKind::paragraph;
    QList<MdSpan> spans;
    int level = 0;  // 1 to 3 for a heading
    QString label;  // "•", "<number>." or empty
};

// The inline runs of a text, in order. Plain stretches are split at web links;
// marks nest down to sixteen levels; there is no escape character.
QList<MdSpan> parseMarkdownInline(const QString& text);

// One styled run of an editable text.
struct StyledRun {
    QString text;
    QTextCharFormat style;
};

// Styled runs that cover every character of the text exactly once, marks
// included (drawn in `markColor`), so offsets of an editable field stay valid.
QList<StyledRun> editableMarkdownSpans(const QString& text, const QTextCharFormat& style, const QColor& markColor,
                                       int depth = 0);

// The blocks of a light-markdown text: headings ("#" to "###"), bullet and
// numbered items, and paragraphs separated by blank lines.
QList<MdBlock> parseMarkdownLite(const QString& text);

// A hidden spoiler as drawn: every character that is not white space becomes
// "•", so the text keeps its length, spaces and line breaks.
QString spoilerMask(const QString& text);

// Text styles carry their font size in logical pixels; these read and set it.
std::optional<qreal> fontSizeOf(const QTextCharFormat& style);
void setFontSize(QTextCharFormat& style, qreal size);

}  // namespace kestu
