/*
 * Turns block markup into a list of blocks and back, one line of text for a block. parseDocBlocks
 * trims a line and hands it to readLine, which narrows the kind by the leading characters and
 * confirms it with patterns compiled once for the process. serializeDocBlocks puts the matching
 * marker in front of the text, so a marker changed in one direction has to change in the other.
 * The remaining functions find a kind for a typed marker, a text style for a kind and the
 * attachment ids in a list.
 */
#include "app/spaces/doc_blocks.h"

#include <QtCore/QRegularExpression>

#include "app/spaces/markdown_lite.h"
#include "app/text/text_patterns.h"

namespace kestu {
namespace {

using markup::compilePattern;
using markup::matchIn;

#define SP KESTU_SPACE
// Holds a capture group and the end anchor, so nothing but the end may follow it, and its text is
// the group after those before it: group 2 in heading, group 1 in bullet.
#define REST "(" KESTU_DOT "*)\\z"

// The line patterns, tried in this order on a line without trailing white space.
struct BlockPatterns {
    QRegularExpression media = compilePattern(QStringLiteral("^!\\[([^\\]]*)\\]\\(att:([0-9]+)\\)" SP "*\\z"));
    // One character has to repeat: "***" is a divider, "-*-" is not.
    QRegularExpression divider = compilePattern(QStringLiteral("^" SP "{0,3}(-{3,}|\\*{3,}|_{3,})" SP "*\\z"));
    QRegularExpression heading = compilePattern(QStringLiteral("^(#{1,3})" SP "+" REST));
    // Group 1 is the mark and group 2 the text. This has to be tried before bullet, which also
    // fits "- [x] milk" and would take "[x] milk" as its text.
    QRegularExpression check = compilePattern(QStringLiteral("^" SP "{0,3}[-*+]" SP "+\\[( |x|X)\\]" SP "?" REST));
    // The text is optional because trailing white space is gone by now: an empty item arrives as a
    // lone "-".
    QRegularExpression bullet = compilePattern(QStringLiteral("^" SP "{0,3}[-*+](?:" SP "+" REST ")?\\z"));
    QRegularExpression numbered = compilePattern(QStringLiteral("^" SP "{0,3}[0-9]{1,4}[.)]" SP "+" REST));
    // Has to be tried before quote, which fits the same lines.
    QRegularExpression callout = compilePattern(QStringLiteral("^>" SP "?\\[![iI][nN][fF][oO]\\]" SP "?" REST));
    QRegularExpression quote = compilePattern(QStringLiteral("^>" SP "?" REST));
};

#undef SP
#undef REST

const BlockPatterns& blockPatterns()
{
    static const BlockPatterns compiled;
    return compiled;
}

// Reads one non-blank line (trailing white space already removed).
DocBlock readLine(QStringView line, QStringView subject)
{
    const BlockPatterns& p = blockPatterns();
    QRegularExpressionMatch m;
    // Keeps the last match tried in m, a failed one too, so group() speaks of the pattern that has
    // just matched.
    auto matches = [&](const QRegularExpression& re) { return (m = matchIn(re, subject)).hasMatch(); };
    auto group = [&](int g) {
        // A group that took no part starts at -1, as group 1 of bullet does for a lone "-".
        if (m.capturedStart(g) < 0)
            return QString();
        // The offsets come from subject but cut line, so the two views have to agree index for
        // index.
        return line.sliced(m.capturedStart(g), m.capturedLength(g)).toString();
    };
    auto withText = [](DocKind kind, QString text) { return DocBlock{kind, std::move(text), false, std::nullopt, {}}; };
    // Every pattern opens with its marker, at the start or after at most
    // three spaces: a line whose first characters fit none is a paragraph
    // without running the patterns (most lines of a long page).
    const QChar first = subject.isEmpty() ? QChar() : subject.front();
    qsizetype indent = 0;
    while (indent < subject.size() && indent < 4 && markup::isSpace(subject[indent]))
        ++indent;
    // Four leading spaces leave 0 here, which fits no list marker, digit or divider, so such a
    // line is a paragraph even with "- x" behind them. Headings, quotes and media test first
    // instead and allow no indent.
    const char16_t lead = indent <= 3 && indent < subject.size() ? subject[indent].unicode() : 0;
    const bool listLead = lead == u'-' || lead == u'*' || lead == u'+';

    if (first == u'!' && matches(p.media)) {
        bool ok = false;
        const std::uint64_t id = group(2).toULongLong(&ok);
        // An id beyond 64 bits means nothing; the line then stays as written.
        if (ok)
            return DocBlock{DocKind::media, {}, false, id, group(1)};
    } else if ((listLead || lead == u'_') && matches(p.divider)) {
        return withText(DocKind::divider, {});
    } else if (first == u'#' && matches(p.heading)) {
        const qsizetype level = m.capturedLength(1);
        const DocKind kind = level == 1 ? DocKind::h1 : level == 2 ? DocKind::h2 : DocKind::h3;
        return withText(kind, markup::trimmed(group(2)).toString());
    } else if (listLead && matches(p.check)) {
        // Both "x" and "X" count as ticked.
        return DocBlock{DocKind::check, group(2), group(1) != u" ", std::nullopt, {}};
    } else if (listLead && matches(p.bullet)) {
        return withText(DocKind::bullet, group(1));
    } else if (lead >= u'0' && lead <= u'9' && matches(p.numbered)) {
        return withText(DocKind::numbered, group(1));
    } else if (first == u'>' && matches(p.callout)) {
        return withText(DocKind::callout, group(1));
    } else if (first == u'>' && matches(p.quote)) {
        return withText(DocKind::quote, group(1));
    }
    return withText(DocKind::paragraph, line.toString());
}

}  // namespace

QList<DocBlock> parseDocBlocks(const QString& source, bool preserveBlankLines)
{
    QList<DocBlock> blocks;
    markup::forEachLine(source, [&](QStringView line, QStringView subject) {
        const QStringView kept = markup::trimmedEnd(line);
        if (markup::trimmed(kept).isEmpty()) {
            if (preserveBlankLines)
                blocks.append(DocBlock{DocKind::paragraph, line.toString(), false, std::nullopt, {}});
            return;
        }
        // Cutting subject to the same length puts the end anchor of the patterns where the kept
        // text ends.
        DocBlock block = readLine(kept, subject.first(kept.size()));
        // A paragraph takes the untrimmed line back, so spaces typed at its end survive; the other
        // kinds lose them.
        if (block.kind == DocKind::paragraph && preserveBlankLines)
            block.text = line.toString();
        blocks.append(std::move(block));
    });
    return blocks;
}

QString serializeDocBlocks(const QList<DocBlock>& blocks, bool preserveBlankLines)
{
    // One string grown in place: editors hand the whole body over after
    // every keystroke.
    QString out;
    // Eight characters a block leave room for the marker and line feeds; a low guess costs a
    // reallocation and nothing else.
    qsizetype guess = 0;
    for (const DocBlock& block : blocks)
        guess += block.text.size() + block.name.size() + 8;
    out.reserve(guess);
    bool first = true;
    // Starts a line by putting a line feed before it, except for the first. With
    // preserveBlankLines three blocks so give two line feeds, which read back as three lines.
    auto line = [&]() -> QString& {
        if (!first)
            out.append(u'\n');
        first = false;
        return out;
    };
    auto text = [&](const QString& t) {
        const qsizetype at = out.size();
        out.append(t);
        // A line feed inside a block would split it: it becomes a space.
        for (qsizetype i = at; i < out.size(); ++i)
            if (out[i] == u'\n')
                out[i] = u' ';
    };
    int number = 0;
    for (const DocBlock& block : blocks) {
        // Another kind ends the run: two numbered items, a bullet and a numbered item get the
        // numbers 1, 2 and again 1.
        number = block.kind == DocKind::numbered ? number + 1 : 0;
        switch (block.kind) {
        case DocKind::paragraph:
            line();
            text(block.text);
            // Opens an empty line behind the paragraph: "a" followed by a heading "b" gives "a",
            // an empty line and "# b".
            if (!preserveBlankLines)
                line();
            break;
        case DocKind::h1:
            line().append(QLatin1String("# "));
            text(block.text);
            break;
        case DocKind::h2:
            line().append(QLatin1String("## "));
            text(block.text);
            break;
        case DocKind::h3:
            line().append(QLatin1String("### "));
            text(block.text);
            break;
        case DocKind::bullet:
            line().append(QLatin1String("- "));
            text(block.text);
            break;
        case DocKind::numbered:
            line().append(QString::number(number)).append(QLatin1String(". "));
            text(block.text);
            break;
        case DocKind::check:
            line().append(block.done ? QLatin1String("- [x] ") : QLatin1String("- [ ] "));
            text(block.text);
            break;
        case DocKind::quote:
            line().append(QLatin1String("> "));
            text(block.text);
            break;
        case DocKind::divider:
            line().append(QLatin1String("---"));
            break;
        case DocKind::media: {
            // A line feed in the name would split the line and lose the
            // attachment, so it becomes a space like one in a block's text.
            QString name = block.name;
            // The media pattern ends the name at the first "]", so one inside the name would make
            // the line read back as a paragraph.
            name.remove(u']');
            line().append(QLatin1String("!["));
            text(name);
            out.append(QLatin1String("](att:")).append(QString::number(block.attachmentId.value_or(0))).append(u')');
            break;
        }
        case DocKind::callout:
            line().append(QLatin1String("> [!info] "));
            text(block.text);
            break;
        }
    }
    if (preserveBlankLines)
        return out;
    // Cuts the empty line that a closing paragraph has opened. The view points into out, so the
    // shorter text is copied before out goes away.
    const QStringView trimmed = markup::trimmed(out);
    if (trimmed.size() == out.size())
        return out;
    return trimmed.toString();
}

std::optional<DocKind> kindForTypedMarker(const QString& line)
{
    // The whole line has to match, trailing space included, so "-" or "2. " gives none. A check
    // item is typed without the dash that its stored form has.
    static const QHash<QString, DocKind> markers = {
        {QStringLiteral("# "), DocKind::h1},     {QStringLiteral("## "), DocKind::h2},
        {QStringLiteral("### "), DocKind::h3},   {QStringLiteral("- "), DocKind::bullet},
        {QStringLiteral("* "), DocKind::bullet}, {QStringLiteral("1. "), DocKind::numbered},
        {QStringLiteral("[] "), DocKind::check}, {QStringLiteral("[ ] "), DocKind::check},
        {QStringLiteral("> "), DocKind::quote},  {QStringLiteral("---"), DocKind::divider},
    };
    const auto it = markers.constFind(line);
    if (it == markers.constEnd())
        return std::nullopt;
    return *it;
}

QTextCharFormat inlineDocBlockStyle(const QTextCharFormat& style, DocKind kind)
{
    // Headings scale from the base size, or from 32 if the style has none: a base of 20 gives 32,
    // 26 and 22 for the three levels.
    const qreal size = fontSizeOf(style).value_or(32);
    QTextCharFormat result = style;
    switch (kind) {
    case DocKind::h1:
        setFontSize(result, size * 1.6);
        result.setFontWeight(QFont::ExtraBold);
        break;
    case DocKind::h2:
        setFontSize(result, size * 1.3);
        result.setFontWeight(QFont::Bold);
        break;
    case DocKind::h3:
        setFontSize(result, size * 1.1);
        result.setFontWeight(QFont::Bold);
        break;
    case DocKind::quote:
        result.setFontItalic(true);
        break;
    case DocKind::callout:
        result.setFontWeight(QFont::Medium);
        break;
    default:
        break;
    }
    return result;
}

QList<std::uint64_t> docAttachmentIds(const QList<DocBlock>& blocks)
{
    QList<std::uint64_t> ids;
    for (const DocBlock& block : blocks) {
        // A media block without an id adds nothing, so positions in the result need not match
        // positions among the media blocks.
        if (block.kind == DocKind::media && block.attachmentId)
            ids.append(*block.attachmentId);
    }
    return ids;
}

}  // namespace kestu
