/*
 * Turns light markdown into styled runs of text. One scan over the inline marks serves two
 * consumers: parsing for display, which strips the marks and finds links, and styling for editing,
 * which keeps each mark as its own run. Both recurse into a mark's content until a depth limit.
 * Block parsing sits on top: it sorts lines into headings, list items and paragraphs, then sends
 * each block's text through the inline parse. The compiled patterns are the only shared state, and
 * they are not changed after construction.
 */
#include "app/spaces/markdown_lite.h"

#include <QtCore/QRegularExpression>

#include "app/text/linkify.h"
#include "app/text/text_patterns.h"

namespace kestu {
namespace {

using markup::compilePattern;
using markup::matchIn;

// The longer marks stand before the shorter ones they begin with, since the first alternative that
// fits wins: with bold tried first, "***a***" would match as "***a**" and leave a stray "*". The
// lookarounds keep underscores inside words literal, so "snake_case_name" has no italic part.
struct Patterns {
    // The inline marks, tried in this order at the leftmost position where
    // any of them matches. `Group` follows the order of the groups.
    QRegularExpression inlineMarks =
        compilePattern(QStringLiteral(R"(\[(?<label>[^\]\n]+)\]\((?<url>[^()" KESTU_SPACE_SET R"(]+)\))"
                                      R"(|\*\*\*(?<both>[^\n]+?)\*\*\*)"
                                      R"(|\*\*(?<bold>[^\n]+?)\*\*)"
                                      R"(|(?<![A-Za-z0-9_])__(?<strong>[^\n]+?)__(?![A-Za-z0-9_]))"
                                      R"(|\*(?<italic>[^*\n]+)\*)"
                                      R"(|(?<![A-Za-z0-9_])_(?<em>[^_\n]+)_(?![A-Za-z0-9_]))"
                                      R"(|~~(?<strike>[^\n]+?)~~)"
                                      R"(|\|\|(?<spoiler>[^\n]+?)\|\|)"
                                      R"(|`(?<code>[^`\n]+)`)"));
    QRegularExpression docLink = compilePattern(QStringLiteral("^doc:[0-9]+\\z"));
    // Lines of light markdown.
    QRegularExpression heading = compilePattern(QStringLiteral("^(#{1,3})" KESTU_SPACE "+(" KESTU_DOT "*)\\z"));
    // The marker needs whitespace after it, so "1.5 km" stays ordinary text. Up to three digits
    // count, so "2024. A year" is no list item either.
    QRegularExpression numbered =
        compilePattern(QStringLiteral("^" KESTU_SPACE "{0,3}([0-9]{1,3})[.)]" KESTU_SPACE "+(" KESTU_DOT "*)\\z"));
    QRegularExpression bullet =
        compilePattern(QStringLiteral("^" KESTU_SPACE "{0,3}[-*+]" KESTU_SPACE "+(" KESTU_DOT "*)\\z"));
};

// Compiled on the first call and reused; initialisation of a function-local static is thread-safe.
const Patterns& patterns()
{
    static const Patterns compiled;
    return compiled;
}

// The values are capture numbers, so a group added to or moved in the inline pattern must change
// here too. scanMarks also relies on `label` being first and `code` last.
enum Group { label = 1, url, both, bold, strong, italic, em, strike, spoiler, code };

// Walks the marks of a text: plain(stretch) for the text between marks (and
// after the last), mark(match, group) for each mark. Match offsets index
// `text`.
template <typename Plain, typename Mark>
void scanMarks(const QString& text, Plain&& plain, Mark&& mark)
{
    // Matching runs on this form while the stretches are cut from `text`, so offsets must mean the
    // same position in both.
    const QString subject = markup::searchable(text);
    const QStringView source(text);
    qsizetype pos = 0;
    // Every mark opens with one of these: without any left, the rest is plain.
    const auto markAhead = [&subject](qsizetype from) {
        for (qsizetype i = from; i < subject.size(); ++i) {
            switch (subject[i].unicode()) {
            case u'[':
            case u'*':
            case u'_':
            case u'~':
            case u'|':
            case u'`':
                return true;
            default:
                break;
            }
        }
        return false;
    };
    // The check spares plain text the regex altogether. An opener that closes nothing, as in "2 *
    // 3", still gets here; the match then fails and the rest goes out as plain.
    while (pos < subject.size() && markAhead(pos)) {
        const QRegularExpressionMatch m = matchIn(patterns().inlineMarks, subject, pos);
        if (!m.hasMatch())
            break;
        // The stretch is empty when two marks touch or the text opens with one, so callbacks must
        // accept empty views.
        plain(source.sliced(pos, m.capturedStart(0) - pos));
        pos = m.capturedEnd(0);
        int group = label;
        // Groups that took no part report a start of -1. For "**a**" the walk passes label, url
        // and both, and stops at bold (4). A link stops at label, so url itself is never handed to
        // `mark`.
        while (group < code && m.capturedStart(group) < 0)
            ++group;
        mark(m, group);
    }
    plain(source.sliced(pos));
}

// Nesting is parsed down to this depth; deeper text stays as it is.
constexpr int kMaxDepth = 15;

// A markdown link target counts only when link detection takes all of it as
// one link; the detected address (with a scheme added if it had none) is used.
std::optional<QString> safeUrl(const QString& target)
{
    const QList<TextSpanPart> parts = linkify(target);
    // Comparing sizes rejects a target of which only a part was recognised as a link.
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
    // Bounds the recursion: the outermost text has depth 0, so content nested 16 marks deep is
    // emitted with its marks unparsed.
    if (depth > kMaxDepth) {
        out.append(MdSpan{text, false, false, false, false, false, std::nullopt});
        return;
    }
    const QStringView source(text);
    auto plain = [&](QStringView stretch) { appendPlain(stretch, out); };
    auto mark = [&](const QRegularExpressionMatch& m, int group) {
        auto captured = [&](int g) { return source.sliced(m.capturedStart(g), m.capturedLength(g)).toString(); };
        if (group == label) {
            const QString target = captured(url);
            std::optional<QString> link;
            // An internal "doc:12" target is taken literally and does not go through link
            // detection.
            if (patterns().docLink.match(target).hasMatch())
                link = target;
            else
                link = safeUrl(target);
            MdSpan run;
            // A refused target leaves the whole "[label](target)" visible as typed. The text must
            // be chosen before `link` is moved from on the next line. The label is not parsed
            // further, so marks inside it show as they are.
            run.text = link ? captured(label) : captured(0);
            run.link = std::move(link);
            out.append(std::move(run));
            return;
        }
        if (group == code) {
            // Code content is copied verbatim: neither marks nor addresses in it are interpreted.
            MdSpan run;
            run.text = captured(code);
            run.code = true;
            out.append(std::move(run));
            return;
        }
        QList<MdSpan> inner;
        parseInline(captured(group), depth + 1, inner);
        const bool isBold = group == both || group == bold || group == strong;
        const bool isItalic = group == both || group == italic || group == em;
        // Styles are added to what the inner parse set, never cleared. "**a _b_ c**" gives "a "
        // bold, "b" bold and italic, " c" bold; links found inside survive as well.
        for (MdSpan& run : inner) {
            run.bold = run.bold || isBold;
            run.italic = run.italic || isItalic;
            run.strike = run.strike || group == strike;
            run.spoiler = run.spoiler || group == spoiler;
            out.append(std::move(run));
        }
    };
    scanMarks(text, plain, mark);
}

// Joined in order, the runs give back `text` character for character, marks included, so positions
// in the styled text equal positions in the source. Any new branch must keep this. Unlike the
// display parse, a link's target is not checked here.
void editableRuns(const QString& text, const QTextCharFormat& style, const QColor& markColor, int depth,
                  QList<StyledRun>& out)
{
    if (depth > kMaxDepth) {
        out.append(StyledRun{text, style});
        return;
    }
    QTextCharFormat markStyle = style;
    markStyle.setForeground(markColor);
    const QStringView source(text);

    auto plain = [&](QStringView stretch) {
        if (!stretch.isEmpty())
            out.append(StyledRun{stretch.toString(), style});
    };
    auto mark = [&](const QRegularExpressionMatch& m, int group) {
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = m.capturedEnd(0);
        const qsizetype contentStart = m.capturedStart(group);
        const qsizetype contentEnd = m.capturedEnd(group);

        // Starting from the surrounding style lets nested marks accumulate; the mark characters
        // take that same style with only the colour changed.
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

        // The opening mark runs up to the content, the closing part from it
        // to the end ("](url)" for a link).
        out.append(StyledRun{source.sliced(start, contentStart - start).toString(), markStyle});
        const QString content = source.sliced(contentStart, contentEnd - contentStart).toString();
        // Label and code content stay one run, matching the display parse, which does not look for
        // marks in them either.
        if (group == label || group == code)
            out.append(StyledRun{content, contentStyle});
        else
            editableRuns(content, contentStyle, markColor, depth + 1, out);
        out.append(StyledRun{source.sliced(contentEnd, end - contentEnd).toString(), markStyle});
    };
    scanMarks(text, plain, mark);
}

}  // namespace

// Strike, spoiler and code are left out, so runs differing only in those print alike.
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

// `depth` counts towards the nesting limit: a caller starting above it gets the whole text back as
// a single run in `style`.
QList<StyledRun> editableMarkdownSpans(const QString& text, const QTextCharFormat& style, const QColor& markColor,
                                       int depth)
{
    QList<StyledRun> runs;
    editableRuns(text, style, markColor, depth, runs);
    return runs;
}

QList<MdBlock> parseMarkdownLite(const QString& text)
{
    QList<MdBlock> blocks;
    QStringList paragraph;
    // Collected lines are joined with "\n", and mark content cannot contain a newline, so a mark
    // opened on one line does not close on the next. Calling this with nothing collected adds no
    // block.
    auto endParagraph = [&] {
        if (paragraph.isEmpty())
            return;
        MdBlock block;
        block.kind = MdKind::paragraph;
        block.spans = parseMarkdownInline(paragraph.join(u'\n'));
        blocks.append(std::move(block));
        paragraph.clear();
    };
    auto item = [&](MdKind kind, int level, const QString& label, const QString& inlineText) {
        // Flushing first keeps blocks in source order: "a\nb\n- c" gives the paragraph "a\nb",
        // then the item "c".
        endParagraph();
        MdBlock block;
        block.kind = kind;
        block.level = level;
        block.label = label;
        block.spans = parseMarkdownInline(inlineText);
        blocks.append(std::move(block));
    };

    const Patterns& p = patterns();
    markup::forEachLine(text, [&](QStringView line, QStringView subject) {
        if (markup::trimmed(line).isEmpty()) {
            endParagraph();
            return;
        }
        QRegularExpressionMatch m;
        // Reads `m` by reference, so it cuts from whichever pattern matched last. Offsets found in
        // `subject` are applied to `line`, so the two must line up.
        auto group = [&](int g) { return line.sliced(m.capturedStart(g), m.capturedLength(g)); };
        // Four hashes fit no pattern here and fall through to the paragraph. Numbered items become
        // bullets whose label is rebuilt with a dot: "3) x" is labelled "3.".
        if ((m = matchIn(p.heading, subject)).hasMatch())
            item(MdKind::heading, int(m.capturedLength(1)), {}, markup::trimmed(group(2)).toString());
        else if ((m = matchIn(p.numbered, subject)).hasMatch())
            item(MdKind::bullet, 0, group(1).toString() + u'.', group(2).toString());
        else if ((m = matchIn(p.bullet, subject)).hasMatch())
            item(MdKind::bullet, 0, QStringLiteral("\u2022"), group(1).toString());
        else
            paragraph.append(line.toString());
    });
    // The last paragraph has no blank line or item after it to close it.
    endParagraph();
    return blocks;
}

// Works per UTF-16 unit, so the length and every offset stay the same: "hi you" becomes "•• •••",
// and a character stored as a surrogate pair becomes two bullets. Whitespace is kept, so the gaps
// between words remain.
QString spoilerMask(const QString& text)
{
    QString masked = text;
    for (QChar& c : masked) {
        if (!markup::isSpace(c))
            c = QChar(0x2022);
    }
    return masked;
}

// Only a pixel size counts; a format sized in points, or with a size of zero or less, gives none.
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
    // The point size is removed so that the format does not carry two competing sizes.
    style.clearProperty(QTextFormat::FontPointSize);
    style.setProperty(QTextFormat::FontPixelSize, size);
}

}  // namespace kestu
