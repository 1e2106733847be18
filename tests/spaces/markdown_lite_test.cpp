/*
 * Checks how light markdown text becomes inline runs, styled editor runs and whole blocks. Small
 * helpers flatten the parsed results into strings or comparable structs, so an expected value can
 * be written as a literal and a mismatch prints readably. The two inline entry points have
 * opposite contracts: parseMarkdownInline drops the marks it understands, while
 * editableMarkdownSpans keeps them as runs of their own, so that its runs join back into the
 * input. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include "app/spaces/markdown_lite.h"

namespace kestu {
namespace {

// One run as "text|flags" with b(old) i(talic) s(trike) p (spoiler) c(ode),
// then "->link" when it has one.
QString describe(const MdSpan& run)
{
    // The letters are appended in a fixed order, so an expected string must follow it: bold and
    // italic together read "bi", not "ib".
    QString flags;
    if (run.bold)
        flags += u'b';
    if (run.italic)
        flags += u'i';
    if (run.strike)
        flags += u's';
    if (run.spoiler)
        flags += u'p';
    if (run.code)
        flags += u'c';
    // The bar is written even when no flag is set, so a plain run "a" becomes "a|" and can't be
    // confused with a flagged one.
    QString s = run.text + u'|' + flags;
    if (run.link)
        s += QStringLiteral("->") + *run.link;
    return s;
}

// Keeps the order and the boundaries of the runs, so a test also fails when the parser splits or
// merges text that is otherwise styled correctly.
QStringList describe(const QList<MdSpan>& runs)
{
    QStringList out;
    for (const MdSpan& run : runs)
        out.append(describe(run));
    return out;
}

// "__" nested `levels` deep around "a".
QString nestedStrong(int levels)
{
    // Two underscores make one strong mark, so levels = 2 gives "____a____".
    const QString marks(2 * levels, u'_');
    return marks + u'a' + marks;
}

// The name also becomes the suffix of the generated test's name, so it must be unique in the list
// and hold only letters and digits.
struct InlineCase {
    const char* name;
    QString input;
    QStringList runs;

    // Lets GoogleTest print a failing parameter by its name; without it the struct would be shown
    // as raw bytes.
    friend void PrintTo(const InlineCase& c, std::ostream* os) { *os << c.name; }
};

class InlineMarks : public ::testing::TestWithParam<InlineCase> {};

TEST_P(InlineMarks, ParsesRuns) { EXPECT_EQ(describe(parseMarkdownInline(GetParam().input)), GetParam().runs); }

// Underscore marks depend on their neighbours. In "__a__b__ c" the middle pair is followed by the
// word character b and can't close, so the bold run is "a__b". Cyrillic letters don't count as
// word characters, so "при_вет_" does open in mid-word. A backslash is ordinary text: \*a\* gives
// a plain backslash and then italic "a\". Nesting stops after sixteen levels: with seventeen pairs
// the innermost one stays as text, "__a__". A link whose target isn't accepted stays literal,
// brackets included.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineMarks,
    ::testing::Values(
        InlineCase{"Empty", "", {}}, InlineCase{"BoldAndItalic", "**bold** and *it*", {"bold|b", " and |", "it|i"}},
        InlineCase{"TripleIsBoth", "***x***", {"x|bi"}}, InlineCase{"Nested", "**a _b_**", {"a |b", "b|bi"}},
        InlineCase{"StrongAndEm", "__a__ _b_", {"a|b", " |", "b|i"}},
        InlineCase{"SnakeCaseStaysPlain", "snake_case_name", {"snake_case_name|"}},
        InlineCase{"CyrillicIsNotWordCharacter", "при_вет_ мир", {"при|", "вет|i", " мир|"}},
        InlineCase{"ShortestStrongAtWordEdge", "__a__b__ c", {"a__b|b", " c|"}},
        InlineCase{"LoneStarIsPlain", "a*b", {"a*b|"}}, InlineCase{"UnclosedBoldIsPlain", "**a", {"**a|"}},
        InlineCase{"ItalicThenRest", "*a*b*", {"a|i", "b*|"}}, InlineCase{"NoEscape", "\\*a\\*", {"\\|", "a\\|i"}},
        InlineCase{"StrikeAndSpoiler", "~~gone~~ ||secret||", {"gone|s", " |", "secret|p"}},
        InlineCase{"MarksStayOnOneLine", "**a\nb** and ~~c\nd~~", {"**a\nb** and ~~c\nd~~|"}},
        InlineCase{"WebLink", "[site](https://example.org/x)", {"site|->https://example.org/x"}},
        InlineCase{"LinkWithoutSchemeGainsOne", "[w](www.example.org)", {"w|->https://www.example.org"}},
        InlineCase{"DocumentLink", "[doc](doc:42)", {"doc|->doc:42"}},
        InlineCase{"BadDocumentLink", "[doc](doc:4a)", {"[doc](doc:4a)|"}},
        InlineCase{"OtherSchemeStaysText", "[x](ftp://a.org)", {"[x](ftp://a.org)|"}},
        InlineCase{"TrimmedTargetStaysText", "[x](https://a.org/b.)", {"[x](https://a.org/b.)|"}},
        InlineCase{"LabelNotParsed", "[**b**](https://a.org)", {"**b**|->https://a.org"}},
        InlineCase{
            "BareLinkInText", "see https://a.org/c now", {"see |", "https://a.org/c|->https://a.org/c", " now|"}},
        InlineCase{"LinkInCodeIsCode", "`https://a.org` and `**x**`", {"https://a.org|c", " and |", "**x**|c"}},
        InlineCase{"MentionIsPlainRun", "hi @bob", {"hi |", "@bob|"}},
        InlineCase{"SpoilerWithLink", "||[l](https://a.org)||", {"l|p->https://a.org"}},
        InlineCase{"BoldBareLink", "**https://a.org**", {"https://a.org|b->https://a.org"}},
        InlineCase{"NoBreakSpaceEndsTarget",
                   "[a](https://x.org\u00a0z)",
                   {"[a](|", "https://x.org|->https://x.org", "\u00a0z)|"}},
        InlineCase{"LoneSurrogate", QStringLiteral("**") + QChar(0xDC00) + "**", {QString(QChar(0xDC00)) + "|b"}},
        InlineCase{"SixteenLevelsParsed", nestedStrong(16), {"a|b"}},
        InlineCase{"SeventeenthLevelPlain", nestedStrong(17), {"__a__|b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The three stars give both bold and italic, and the link inside them inherits both, so one run
// carries everything the debug text has to show.
TEST(InlineMarks, DebugForm)
{
    const QList<MdSpan> runs = parseMarkdownInline("***[x](https://a.org)***");
    // Stops the test here when the count is wrong, because the next line indexes the first run.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].toString(), "MdSpan(x b i -> https://a.org)");
}

// Every character that isn't white space becomes a bullet, one for one: "ab c" gives two bullets,
// the space and a bullet. Line feeds and no-break spaces also pass through unchanged.
TEST(InlineMarks, SpoilerMaskKeepsWhiteSpace)
{
    EXPECT_EQ(spoilerMask("ab c"), "\u2022\u2022 \u2022");
    EXPECT_EQ(spoilerMask("a\nb\u00a0c"), "\u2022\n\u2022\u00a0\u2022");
}

// Puts the text of the runs back together, to compare it with the input they were made from.
QString joined(const QList<StyledRun>& runs)
{
    QString s;
    for (const StyledRun& run : runs)
        s += run.text;
    return s;
}

QStringList texts(const QList<StyledRun>& runs)
{
    QStringList out;
    for (const StyledRun& run : runs)
        out.append(run.text);
    return out;
}

// The base colour is black and the mark colour red, so the test can tell whether the mark colour
// leaks into the content between the marks.
TEST(EditableMarks, RunsCoverTheTextWithMarks)
{
    const QColor mark(Qt::red);
    QTextCharFormat base;
    base.setForeground(QColor(Qt::black));
    const QList<StyledRun> runs = editableMarkdownSpans("a **b** c", base, mark);
    EXPECT_EQ(texts(runs), (QStringList{"a ", "**", "b", "**", " c"}));
    // Text outside any mark must keep the base format exactly, not just look the same.
    EXPECT_EQ(runs[0].style, base);
    EXPECT_EQ(runs[1].style.foreground().color(), mark);
    EXPECT_EQ(runs[2].style.fontWeight(), QFont::Bold);
    EXPECT_EQ(runs[2].style.foreground().color(), QColor(Qt::black));
    EXPECT_EQ(runs[3].style.foreground().color(), mark);
}

TEST(EditableMarks, EachMarkStylesItsContent)
{
    const QColor mark(Qt::blue);
    const QTextCharFormat base;
    {
        const QList<StyledRun> runs = editableMarkdownSpans("[l](https://x)", base, mark);
        // The closing bracket and the whole target form a single mark run, so a link gives three
        // runs and its label is at index 1.
        EXPECT_EQ(texts(runs), (QStringList{"[", "l", "](https://x)"}));
        EXPECT_TRUE(runs[1].style.fontUnderline());
    }
    {
        const QList<StyledRun> runs = editableMarkdownSpans("`c` ***x***", base, mark);
        EXPECT_EQ(texts(runs), (QStringList{"`", "c", "`", " ", "***", "x", "***"}));
        EXPECT_TRUE(runs[1].style.fontFamilies().toStringList().contains("monospace"));
        EXPECT_EQ(runs[5].style.fontWeight(), QFont::Bold);
        EXPECT_TRUE(runs[5].style.fontItalic());
    }
    {
        const QList<StyledRun> runs = editableMarkdownSpans("||s|| ~~t~~", base, mark);
        EXPECT_EQ(texts(runs), (QStringList{"||", "s", "||", " ", "~~", "t", "~~"}));
        // rgb() leaves out the transparency, so this compares just the hue with the mark colour.
        // The opacity is checked on its own below, with a tolerance because colour channels are
        // stored rounded.
        EXPECT_EQ(runs[1].style.background().color().rgb(), mark.rgb());
        EXPECT_NEAR(runs[1].style.background().color().alphaF(), 0.2, 0.01);
        EXPECT_TRUE(runs[5].style.fontStrikeOut());
    }
}

TEST(EditableMarks, NestedMarksCombine)
{
    // The indices below follow from the split: 2 is the opening inner star and 3 is the "b" that
    // both marks cover.
    const QList<StyledRun> runs = editableMarkdownSpans("**a *b* c**", QTextCharFormat(), Qt::red);
    EXPECT_EQ(texts(runs), (QStringList{"**", "a ", "*", "b", "*", " c", "**"}));
    EXPECT_EQ(runs[3].style.fontWeight(), QFont::Bold);
    EXPECT_TRUE(runs[3].style.fontItalic());
    EXPECT_EQ(runs[2].style.fontWeight(), QFont::Bold);  // inner marks in the bold content style
    EXPECT_EQ(runs[2].style.foreground().color(), QColor(Qt::red));
}

// An editor that replaces its text with these runs must not lose or add a character. The inputs
// favour places where parsing gives up: an unchecked link scheme, marks across a line break,
// nesting beyond sixteen levels and half of a surrogate pair.
TEST(EditableMarks, JoinedRunsGiveTheTextBack)
{
    const QString inputs[] = {
        "",
        "plain",
        "a **b** c",
        "[x](ftp://not.checked) and [y](https://a.org)",
        "__a__b__ c *a*b* при_вет_",
        "**a\nb**\n~~c~~",
        nestedStrong(17),
        nestedStrong(30),
        QStringLiteral("||") + QChar(0xD800) + "||",
    };
    for (const QString& input : inputs)
        EXPECT_EQ(joined(editableMarkdownSpans(input, QTextCharFormat(), Qt::gray)), input) << input.toStdString();
}

// The last argument is the depth to start from. Starting at 16 leaves no level to parse, so even a
// well-formed bold stays one run with its stars.
TEST(EditableMarks, DeepStartIsOneRun)
{
    const QList<StyledRun> runs = editableMarkdownSpans("**a**", QTextCharFormat(), Qt::gray, 16);
    EXPECT_EQ(texts(runs), QStringList{"**a**"});
}

// A parsed block with its spans already flattened by describe(), so that a whole document compares
// with one literal list.
struct BlockView {
    MdKind kind;
    int level;
    QString label;
    QStringList runs;
    // Compares member by member, which the list comparisons in the tests below rely on.
    bool operator==(const BlockView&) const = default;
};

void PrintTo(const BlockView& b, std::ostream* os)
{
    *os << int(b.kind) << '/' << b.level << '/' << b.label.toStdString() << '/' << b.runs.join(u',').toStdString();
}

QList<BlockView> blocksOf(const QString& text)
{
    QList<BlockView> out;
    for (const MdBlock& b : parseMarkdownLite(text))
        out.append(BlockView{b.kind, b.level, b.label, describe(b.spans)});
    return out;
}

TEST(LightMarkdown, HeadingsParagraphsAndItems)
{
    // A single line feed stays inside the paragraph, and the blank line ends it. Labels are
    // normalised: "1)" becomes "1." and a dash becomes a bullet sign.
    EXPECT_EQ(blocksOf("# Title\nline one\nline two\n\n1) first\n- second"),
              (QList<BlockView>{
                  {MdKind::heading, 1, "", {"Title|"}},
                  {MdKind::paragraph, 0, "", {"line one\nline two|"}},
                  {MdKind::bullet, 0, "1.", {"first|"}},
                  {MdKind::bullet, 0, "\u2022", {"second|"}},
              }));
}

// A heading takes up to three hashes at the very start of the line, then a space or tab. A list
// item may be indented by three spaces but not four, and its number may have three digits but not
// four; leading zeros are kept, so "007)" is labelled "007.". Trailing spaces are cut from a
// heading but kept in an item. A carriage return or a line separator in the line turns either form
// into a plain paragraph.
TEST(LightMarkdown, LineForms)
{
    struct Case {
        QString line;
        BlockView block;
    };
    const Case cases[] = {
        {"#### four", {MdKind::paragraph, 0, "", {"#### four|"}}},
        {"  # indented", {MdKind::paragraph, 0, "", {"  # indented|"}}},
        {"#nospace", {MdKind::paragraph, 0, "", {"#nospace|"}}},
        {"###\tThird  ", {MdKind::heading, 3, "", {"Third|"}}},
        {"## **Bold** head", {MdKind::heading, 2, "", {"Bold|b", " head|"}}},
        {"12. x", {MdKind::bullet, 0, "12.", {"x|"}}},
        {"007) x", {MdKind::bullet, 0, "007.", {"x|"}}},
        {"1234. x", {MdKind::paragraph, 0, "", {"1234. x|"}}},
        {"   * star", {MdKind::bullet, 0, "\u2022", {"star|"}}},
        {"    - four spaces", {MdKind::paragraph, 0, "", {"    - four spaces|"}}},
        {"-x", {MdKind::paragraph, 0, "", {"-x|"}}},
        {"+ plus  ", {MdKind::bullet, 0, "\u2022", {"plus  |"}}},
        {"# ends in CR\r", {MdKind::paragraph, 0, "", {"# ends in CR\r|"}}},
        {"- a\u2028b", {MdKind::paragraph, 0, "", {"- a\u2028b|"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(blocksOf(c.line), QList<BlockView>{c.block}) << c.line.toStdString();
}

// A line of spaces and tabs counts as blank, and a final line feed adds no empty block.
TEST(LightMarkdown, BlankLinesEndParagraphs)
{
    EXPECT_EQ(blocksOf(""), QList<BlockView>{});
    EXPECT_EQ(blocksOf("a\n \t\nb\n"),
              (QList<BlockView>{{MdKind::paragraph, 0, "", {"a|"}}, {MdKind::paragraph, 0, "", {"b|"}}}));
    // A list item ends the paragraph before it, and the plain line after it starts a new paragraph
    // instead of continuing the item.
    EXPECT_EQ(blocksOf("p\n- i\nq"), (QList<BlockView>{{MdKind::paragraph, 0, "", {"p|"}},
                                                       {MdKind::bullet, 0, "\u2022", {"i|"}},
                                                       {MdKind::paragraph, 0, "", {"q|"}}}));
}

TEST(TextStyle, FontSizeRoundTrips)
{
    // A style without a size reports no value rather than a default. 17.5 has an exact binary
    // form, so it can be compared for equality after the round trip.
    QTextCharFormat style;
    EXPECT_EQ(fontSizeOf(style), std::nullopt);
    setFontSize(style, 17.5);
    EXPECT_EQ(fontSizeOf(style), 17.5);
}

}  // namespace
}  // namespace kestu
