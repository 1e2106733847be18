#include "app/spaces/doc_blocks.h"

#include <QtCore/QRegularExpression>

#include "app/spaces/markdown_lite.h"
#include "app/text_patterns.h"

namespace kestu {
namespace {

using markup::compilePattern;

// The line patterns, tried in this order on a line without trailing white space.
#define SP KESTU_SPACE
#define REST "(" KESTU_DOT "*)\\z"

const QRegularExpression& mediaLine()
{
    static const QRegularExpression re =
        compilePattern(QStringLiteral("^!\\[([^\\]]*)\\]\\(att:([0-9]+)\\)" SP "*\\z"));
    return re;
}

const QRegularExpression& dividerLine()
{
    static const QRegularExpression re =
        compilePattern(QStringLiteral("^" SP "{0,3}(-{3,}|\\*{3,}|_{3,})" SP "*\\z"));
    return re;
}

const QRegularExpression& headingLine()
{
    static const QRegularExpression re = compilePattern(QStringLiteral("^(#{1,3})" SP "+" REST));
    return re;
}

const QRegularExpression& checkLine()
{
    static const QRegularExpression re =
        compilePattern(QStringLiteral("^" SP "{0,3}[-*+]" SP "+\\[( |x|X)\\]" SP "?" REST));
    return re;
}

const QRegularExpression& bulletLine()
{
    static const QRegularExpression re =
        compilePattern(QStringLiteral("^" SP "{0,3}[-*+](?:" SP "+" REST ")?\\z"));
    return re;
}

const QRegularExpression& numberedLine()
{
    static const QRegularExpression re =
        compilePattern(QStringLiteral("^" SP "{0,3}[0-9]{1,4}[.)]" SP "+" REST));
    return re;
}

const QRegularExpression& calloutLine()
{
    static const QRegularExpression re =
        compilePattern(QStringLiteral("^>" SP "?\\[![iI][nN][fF][oO]\\]" SP "?" REST));
    return re;
}

const QRegularExpression& quoteLine()
{
    static const QRegularExpression re = compilePattern(QStringLiteral("^>" SP "?" REST));
    return re;
}

#undef SP
#undef REST

// Reads one non-blank line (trailing white space already removed).
DocBlock readLine(QStringView line, QStringView subject)
{
    QRegularExpressionMatch m;
    auto matches = [&](const QRegularExpression& re) {
        m = re.match(subject, 0, QRegularExpression::NormalMatch, markup::kSearchableText);
        return m.hasMatch();
    };
    auto group = [&](int g) {
        if (m.capturedStart(g) < 0)
            return QString();
        return line.sliced(m.capturedStart(g), m.capturedLength(g)).toString();
    };

    DocBlock block;
    if (matches(mediaLine())) {
        bool ok = false;
        const std::uint64_t id = group(2).toULongLong(&ok);
        // An id beyond 64 bits means nothing; the line stays as written.
        if (ok) {
            block.kind = DocKind::media;
            block.name = group(1);
            block.attachmentId = id;
            return block;
        }
    } else if (matches(dividerLine())) {
        block.kind = DocKind::divider;
        return block;
    } else if (matches(headingLine())) {
        const qsizetype level = m.capturedLength(1);
        block.kind = level == 1 ? DocKind::h1 : level == 2 ? DocKind::h2 : DocKind::h3;
        block.text = markup::trimmed(group(2)).toString();
        return block;
    } else if (matches(checkLine())) {
        block.kind = DocKind::check;
        block.done = group(1) != u" ";
        block.text = group(2);
        return block;
    } else if (matches(bulletLine())) {
        block.kind = DocKind::bullet;
        block.text = group(1);
        return block;
    } else if (matches(numberedLine())) {
        block.kind = DocKind::numbered;
        block.text = group(1);
        return block;
    } else if (matches(calloutLine())) {
        block.kind = DocKind::callout;
        block.text = group(1);
        return block;
    } else if (matches(quoteLine())) {
        block.kind = DocKind::quote;
        block.text = group(1);
        return block;
    }
    block.kind = DocKind::paragraph;
    block.text = line.toString();
    return block;
}

}  // namespace

QList<DocBlock> parseDocBlocks(const QString& source, bool preserveBlankLines)
{
    QList<DocBlock> blocks;
    const QString subject = markup::searchable(source);
    qsizetype lineStart = 0;
    while (lineStart <= source.size()) {
        qsizetype lineEnd = source.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = source.size();
        const QStringView line = QStringView(source).sliced(lineStart, lineEnd - lineStart);
        const qsizetype at = lineStart;
        lineStart = lineEnd + 1;

        const QStringView kept = markup::trimmedEnd(line);
        if (markup::trimmed(kept).isEmpty()) {
            if (preserveBlankLines)
                blocks.append(DocBlock{DocKind::paragraph, line.toString(), false, std::nullopt, {}});
            continue;
        }
        DocBlock block = readLine(kept, QStringView(subject).sliced(at, kept.size()));
        if (block.kind == DocKind::paragraph && preserveBlankLines)
            block.text = line.toString();
        blocks.append(std::move(block));
    }
    return blocks;
}

QString serializeDocBlocks(const QList<DocBlock>& blocks, bool preserveBlankLines)
{
    QStringList lines;
    int number = 0;
    for (const DocBlock& block : blocks) {
        number = block.kind == DocKind::numbered ? number + 1 : 0;
        QString text = block.text;
        text.replace(u'\n', u' ');
        switch (block.kind) {
        case DocKind::paragraph:
            lines.append(text);
            if (!preserveBlankLines)
                lines.append(QString());
            break;
        case DocKind::h1:
            lines.append(QStringLiteral("# ") + text);
            break;
        case DocKind::h2:
            lines.append(QStringLiteral("## ") + text);
            break;
        case DocKind::h3:
            lines.append(QStringLiteral("### ") + text);
            break;
        case DocKind::bullet:
            lines.append(QStringLiteral("- ") + text);
            break;
        case DocKind::numbered:
            lines.append(QString::number(number) + QStringLiteral(". ") + text);
            break;
        case DocKind::check:
            lines.append((block.done ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ")) + text);
            break;
        case DocKind::quote:
            lines.append(QStringLiteral("> ") + text);
            break;
        case DocKind::divider:
            lines.append(QStringLiteral("---"));
            break;
        case DocKind::media: {
            // A line feed in the name would split the line and lose the
            // attachment, so it becomes a space like one in a block's text.
            QString name = block.name;
            name.remove(u']');
            name.replace(u'\n', u' ');
            lines.append(QStringLiteral("![") + name + QStringLiteral("](att:") +
                         QString::number(block.attachmentId.value_or(0)) + u')');
            break;
        }
        case DocKind::callout:
            lines.append(QStringLiteral("> [!info] ") + text);
            break;
        }
    }
    const QString joined = lines.join(u'\n');
    if (preserveBlankLines)
        return joined;
    return markup::trimmed(joined).toString();
}

std::optional<DocKind> kindForTypedMarker(const QString& line)
{
    static const QHash<QString, DocKind> markers = {
        {QStringLiteral("# "), DocKind::h1},         {QStringLiteral("## "), DocKind::h2},
        {QStringLiteral("### "), DocKind::h3},       {QStringLiteral("- "), DocKind::bullet},
        {QStringLiteral("* "), DocKind::bullet},     {QStringLiteral("1. "), DocKind::numbered},
        {QStringLiteral("[] "), DocKind::check},     {QStringLiteral("[ ] "), DocKind::check},
        {QStringLiteral("> "), DocKind::quote},      {QStringLiteral("---"), DocKind::divider},
    };
    const auto it = markers.constFind(line);
    if (it == markers.constEnd())
        return std::nullopt;
    return *it;
}

QTextCharFormat inlineDocBlockStyle(const QTextCharFormat& style, DocKind kind)
{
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
        if (block.kind == DocKind::media && block.attachmentId)
            ids.append(*block.attachmentId);
    }
    return ids;
}

}  // namespace kestu
