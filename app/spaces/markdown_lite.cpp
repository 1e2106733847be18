#include "app/spaces/markdown_lite.h"

#include <QtCore/QRegularExpression>

#include "app/linkify.h"
#include "app/text_patterns.h"

namespace kestu {
namespace {

using markup::compilePattern;

// The inline marks, tried in this order at the leftmost position where any
// of them matches. Group numbers below follow the order of the groups.
const QRegularExpression& inlinePattern()
{
    static const QRegularExpression re = compilePattern(QStringLiteral(
        R"(\[(?<label>[^\]\n]+)\]\((?<url>[^()" KESTU_SPACE_SET R"(]+)\))"
        R"(|\*\*\*(?<both>[^\n]+?)\*\*\*)"
        R"(|\*\*(?<bold>[^\n]+?)\*\*)"
        R"(|(?<![A-Za-z0-9_])__(?<strong>[^\n]+?)__(?![A-Za-z0-9_]))"
        R"(|\*(?<italic>[^*\n]+)\*)"
        R"(|(?<![A-Za-z0-9_])_(?<em>[^_\n]+)_(?![A-Za-z0-9_]))"
        R"(|~~(?<strike>[^\n]+?)~~)"
        R"(|\|\|(?<spoiler>[^\n]+?)\|\|)"
        R"(|`(?<code>[^`\n]+)`)"));
    return re;
}

enum Group { label = 1, url, both, bold, strong, italic, em, strike, spoiler, code };

int matchedGroup(const QRegularExpressionMatch& m)
{
    for (int g = label; g <= code; ++g) {
        if (m.capturedStart(g) >= 0)
            return g;
    }
    return 0;
}

const QRegularExpression& docLinkPattern()
{
    static const QRegularExpression re = compilePattern(QStringLiteral("^doc:[0-9]+\\z"));
    return re;
}

const QRegularExpression& headingLine()
{
    static const QRegularExpression re =
        compilePattern(QStringLiteral("^(#{1,3})" KESTU_SPACE "+(" KESTU_DOT "*)\\z"));
    return re;
}

const QRegularExpression& numberedLine()
{
    static const QRegularExpression re = compilePattern(
        QStringLiteral("^" KESTU_SPACE "{0,3}([0-9]{1,3})[.)]" KESTU_SPACE "+(" KESTU_DOT "*)\\z"));
    return re;
}

const QRegularExpression& bulletLine()
{
    static const QRegularExpression re = compilePattern(
        QStringLiteral("^" KESTU_SPACE "{0,3}[-*+]" KESTU_SPACE "+(" KESTU_DOT "*)\\z"));
    return re;
}

// Nesting is parsed down to this depth; deeper text stays as it is.
constexpr int kMaxDepth = 15;

// A markdown link target counts only when link detection takes all of it as
// one link; the detected address (with a scheme added if it had none) is used.
std::optional<QString> safeUrl(const QString& target)
{
    const QList<TextSpanPart> parts = linkify(target);
    if (parts.size() != 1 || !parts[0].link || parts[0].text.size() != target.size())
        return std::nullopt;
    return parts[0].link;
}

void appendPlain(QStringView stretch, QList<MdSpan>& out)
{
    if (stretch.isEmpty())
        return;
    for (const TextSpanPart& part : linkify(stretch.toString())) {
        if (part.text.isEmpty())
            continue;
        MdSpan run;
        run.text = part.text;
        run.link = part.link;
        out.append(std::move(run));
    }
}

void parseInline(const QString& text, int depth, QList<MdSpan>& out)
{
    if (depth > kMaxDepth) {
        out.append(MdSpan{text, false, false, false, false, false, std::nullopt});
        return;
    }
    const QString subject = markup::searchable(text);
    const QStringView source(text);
    const QRegularExpression& re = inlinePattern();
    qsizetype pos = 0;
    while (pos < subject.size()) {
        const QRegularExpressionMatch m =
            re.match(subject, pos, QRegularExpression::NormalMatch, markup::kSearchableText);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = m.capturedEnd(0);
        appendPlain(source.sliced(pos, start - pos), out);
        pos = end;

        const int group = matchedGroup(m);
        auto captured = [&](int g) {
            return source.sliced(m.capturedStart(g), m.capturedLength(g)).toString();
        };
        if (group == label) {
            const QString target = captured(url);
            std::optional<QString> link;
            if (docLinkPattern().match(target).hasMatch())
                link = target;
            else
                link = safeUrl(target);
            MdSpan run;
            if (link) {
                run.text = captured(label);
                run.link = std::move(link);
            } else {
                run.text = source.sliced(start, end - start).toString();
            }
            out.append(std::move(run));
            continue;
        }
        if (group == code) {
            MdSpan run;
            run.text = captured(code);
            run.code = true;
            out.append(std::move(run));
            continue;
        }
        QList<MdSpan> inner;
        parseInline(captured(group), depth + 1, inner);
        const bool isBold = group == both || group == bold || group == strong;
        const bool isItalic = group == both || group == italic || group == em;
        for (MdSpan& run : inner) {
            run.bold = run.bold || isBold;
            run.italic = run.italic || isItalic;
            run.strike = run.strike || group == strike;
            run.spoiler = run.spoiler || group == spoiler;
            out.append(std::move(run));
        }
    }
    appendPlain(source.sliced(pos), out);
}

void editableRuns(const QString& text, const QTextCharFormat& style, const QColor& markColor,
                  int depth, QList<StyledRun>& out)
{
    if (depth > kMaxDepth) {
        out.append(StyledRun{text, style});
        return;
    }
    QTextCharFormat markStyle = style;
    markStyle.setForeground(markColor);

    const QString subject = markup::searchable(text);
    const QStringView source(text);
    const QRegularExpression& re = inlinePattern();
    qsizetype pos = 0;
    while (pos < subject.size()) {
        const QRegularExpressionMatch m =
            re.match(subject, pos, QRegularExpression::NormalMatch, markup::kSearchableText);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = m.capturedEnd(0);
        if (start > pos)
            out.append(StyledRun{source.sliced(pos, start - pos).toString(), style});
        pos = end;

        const int group = matchedGroup(m);
        qsizetype opening = 1;
        if (group == both)
            opening = 3;
        else if (group == bold || group == strong || group == strike || group == spoiler)
            opening = 2;
        const qsizetype contentStart = m.capturedStart(group);
        const qsizetype contentEnd = m.capturedEnd(group);
        Q_ASSERT(contentStart == start + opening);

        QTextCharFormat contentStyle = style;
        switch (group) {
        case both:
            contentStyle.setFontWeight(QFont::Bold);
            contentStyle.setFontItalic(true);
            break;
        case bold:
        case strong:
            contentStyle.setFontWeight(QFont::Bold);
            break;
        case italic:
        case em:
            contentStyle.setFontItalic(true);
            break;
        case strike:
            contentStyle.setFontStrikeOut(true);
            break;
        case label:
            contentStyle.setFontUnderline(true);
            break;
        case code:
            contentStyle.setFontFamilies({QStringLiteral("monospace")});
            contentStyle.setFontStyleHint(QFont::Monospace);
            break;
        case spoiler: {
            QColor shade = markColor;
            shade.setAlphaF(0.2f);
            contentStyle.setBackground(shade);
            break;
        }
        default:
            break;
        }

        out.append(StyledRun{source.sliced(start, opening).toString(), markStyle});
        const QString content = source.sliced(contentStart, contentEnd - contentStart).toString();
        if (group == label || group == code)
            out.append(StyledRun{content, contentStyle});
        else
            editableRuns(content, contentStyle, markColor, depth + 1, out);
        out.append(StyledRun{source.sliced(contentEnd, end - contentEnd).toString(), markStyle});
    }
    if (pos < source.size())
        out.append(StyledRun{source.sliced(pos).toString(), style});
}

}  // namespace

QString MdSpan::toString() const
{
    QString s = QStringLiteral("MdSpan(") + text;
    if (bold)
        s += QStringLiteral(" b");
    if (italic)
        s += QStringLiteral(" i");
    if (link)
        s += QStringLiteral(" -> ") + *link;
    return s + u')';
}

QList<MdSpan> parseMarkdownInline(const QString& text)
{
    QList<MdSpan> runs;
    parseInline(text, 0, runs);
    return runs;
}

QList<StyledRun> editableMarkdownSpans(const QString& text, const QTextCharFormat& style,
                                       const QColor& markColor, int depth)
{
    QList<StyledRun> runs;
    editableRuns(text, style, markColor, depth, runs);
    return runs;
}

QList<MdBlock> parseMarkdownLite(const QString& text)
{
    QList<MdBlock> blocks;
    QStringList paragraph;
    auto endParagraph = [&] {
        if (paragraph.isEmpty())
            return;
        MdBlock block;
        block.kind = MdKind::paragraph;
        block.spans = parseMarkdownInline(paragraph.join(u'\n'));
        blocks.append(std::move(block));
        paragraph.clear();
    };

    const QString subject = markup::searchable(text);
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = QStringView(text).sliced(lineStart, lineEnd - lineStart);
        const QStringView lineSubject = QStringView(subject).sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        if (markup::trimmed(line).isEmpty()) {
            endParagraph();
            continue;
        }
        auto group = [&](const QRegularExpressionMatch& m, int g) {
            return line.sliced(m.capturedStart(g), m.capturedLength(g)).toString();
        };
        const auto options = markup::kSearchableText;
        if (const auto m = headingLine().match(lineSubject, 0, QRegularExpression::NormalMatch, options);
            m.hasMatch()) {
            endParagraph();
            MdBlock block;
            block.kind = MdKind::heading;
            block.level = int(m.capturedLength(1));
            block.spans = parseMarkdownInline(markup::trimmed(group(m, 2)).toString());
            blocks.append(std::move(block));
        } else if (const auto n = numberedLine().match(lineSubject, 0, QRegularExpression::NormalMatch, options);
                   n.hasMatch()) {
            endParagraph();
            MdBlock block;
            block.kind = MdKind::bullet;
            block.label = group(n, 1) + u'.';
            block.spans = parseMarkdownInline(group(n, 2));
            blocks.append(std::move(block));
        } else if (const auto b = bulletLine().match(lineSubject, 0, QRegularExpression::NormalMatch, options);
                   b.hasMatch()) {
            endParagraph();
            MdBlock block;
            block.kind = MdKind::bullet;
            block.label = QStringLiteral("\u2022");
            block.spans = parseMarkdownInline(group(b, 1));
            blocks.append(std::move(block));
        } else {
            paragraph.append(line.toString());
        }
    }
    endParagraph();
    return blocks;
}

QString spoilerMask(const QString& text)
{
    QString masked = text;
    for (QChar& c : masked) {
        if (!markup::isSpace(c))
            c = QChar(0x2022);
    }
    return masked;
}

std::optional<qreal> fontSizeOf(const QTextCharFormat& style)
{
    if (!style.hasProperty(QTextFormat::FontPixelSize))
        return std::nullopt;
    const qreal size = style.property(QTextFormat::FontPixelSize).toDouble();
    if (size <= 0)
        return std::nullopt;
    return size;
}

void setFontSize(QTextCharFormat& style, qreal size)
{
    style.clearProperty(QTextFormat::FontPointSize);
    style.setProperty(QTextFormat::FontPixelSize, size);
}

}  // namespace kestu
