/*
 * Checks the line-based text form of documents in both directions: parseDocBlocks turns text into
 * DocBlock values and serializeDocBlocks writes them back in one canonical form. Two parameterized
 * suites run tables of named cases, one comparing parsed blocks and one sending text through
 * parse, write and parse again. Both functions take a preserve flag, and a round trip has to use
 * the same value on each side. Small builders make the expected blocks, and PrintTo overloads keep
 * failure messages readable. Plain tests cover what does not survive a round trip, markers as they
 * are typed, text styles and the collecting of attachment ids.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include "app/spaces/doc_blocks.h"
#include "app/spaces/markdown_lite.h"

namespace kestu {

// GoogleTest finds this overload through the namespace of DocBlock, so it has to stay in kestu and
// not move into the unnamed namespace below. Fields left at their defaults are omitted: a ticked
// item prints as its kind number, its text and "done".
void PrintTo(const DocBlock& b, std::ostream* os)
{
    *os << "{kind " << int(b.kind) << ", \"" << b.text.toStdString() << "\"";
    if (b.done)
        *os << ", done";
    // Tests whether an id is present, not its value, so id 0 prints as "att 0" and stays distinct
    // from no id.
    if (b.attachmentId)
        *os << ", att " << *b.attachmentId;
    if (!b.name.isEmpty())
        *os << ", name \"" << b.name.toStdString() << "\"";
    *os << '}';
}

namespace {

// The values are positional: kind, text, done, attachment id, name. A new or reordered field in
// DocBlock has to be matched in all three builders.
DocBlock block(DocKind kind, const QString& text = {}) { return DocBlock{kind, text, false, std::nullopt, {}}; }

DocBlock check(const QString& text, bool done) { return DocBlock{DocKind::check, text, done, std::nullopt, {}}; }

// The label goes into name and text stays empty. No id (nullopt) and id 0 are different values,
// and the tests below rely on that.
DocBlock media(const QString& name, std::optional<std::uint64_t> id)
{
    return DocBlock{DocKind::media, {}, false, id, name};
}

struct ParseCase {
    const char* name;
    QString source;
    // With false, blank lines vanish and line ends are trimmed. With true, each blank line is a
    // paragraph of its own and a paragraph keeps its outer spaces.
    bool preserve;
    QList<DocBlock> blocks;

    // Prints the case name instead of a dump of the whole struct.
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class DocParse : public ::testing::TestWithParam<ParseCase> {};

// Compares complete lists, so a surplus or missing block fails as well as a wrong one.
TEST_P(DocParse, ReadsBlocks) { EXPECT_EQ(parseDocBlocks(GetParam().source, GetParam().preserve), GetParam().blocks); }

// The cases pin the limits of the markers. Four hashes or the five-digit "12345." stay plain text.
// A list marker or divider may follow up to three white-space characters of any sort, but a quote
// marker none: " > q" is a paragraph. A check item drops one space after the bracket, so "- [ ]
// spaced" keeps the other. An attachment id must fit in 64 bits: 18446744073709551615 is read, one
// more leaves the line as text. Empty input gives no blocks, or one empty paragraph when
// preserving.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocParse,
    ::testing::Values(
        ParseCase{"Empty", "", false, {}}, ParseCase{"EmptyPreserved", "", true, {block(DocKind::paragraph)}},
        ParseCase{"Headings",
                  "# One\n##   Two  \n### Three\n#### Four",
                  false,
                  {block(DocKind::h1, "One"), block(DocKind::h2, "Two"), block(DocKind::h3, "Three"),
                   block(DocKind::paragraph, "#### Four")}},
        ParseCase{"EmptyHeadingIsParagraph", "### ", false, {block(DocKind::paragraph, "###")}},
        ParseCase{"CheckItems",
                  "* [X] done\n- [ ] open\n- [ ]  spaced",
                  false,
                  {check("done", true), check("open", false), check(" spaced", false)}},
        ParseCase{"OtherBracketIsBullet", "- [y] x", false, {block(DocKind::bullet, "[y] x")}},
        ParseCase{"SpacedDashesAreBullet", "- - -", false, {block(DocKind::bullet, "- -")}},
        ParseCase{"Dividers",
                  "***\n_____\n  ---  ",
                  false,
                  {block(DocKind::divider), block(DocKind::divider), block(DocKind::divider)}},
        ParseCase{"TwoDashesAreParagraph", "--", false, {block(DocKind::paragraph, "--")}},
        ParseCase{"LoneDashIsEmptyBullet", "-", false, {block(DocKind::bullet)}},
        ParseCase{
            "Numbered",
            "7. x\n8) y\n12345. z",
            false,
            {block(DocKind::numbered, "x"), block(DocKind::numbered, "y"), block(DocKind::paragraph, "12345. z")}},
        ParseCase{"CalloutAnyCase",
                  "> [!INFO] Note\n>[!info]x",
                  false,
                  {block(DocKind::callout, "Note"), block(DocKind::callout, "x")}},
        ParseCase{
            "Quotes", ">quote\n> spaced", false, {block(DocKind::quote, "quote"), block(DocKind::quote, "spaced")}},
        ParseCase{"Media", "![pic](att:12)   \n![](att:0)", false, {media("pic", 12), media("", 0)}},
        ParseCase{"BracketInNameIsParagraph", "![a]b](att:5)", false, {block(DocKind::paragraph, "![a]b](att:5)")}},
        ParseCase{"IdBeyondSixtyFourBitsStaysText",
                  "![x](att:18446744073709551616)",
                  false,
                  {block(DocKind::paragraph, "![x](att:18446744073709551616)")}},
        ParseCase{"LargestId", "![x](att:18446744073709551615)", false, {media("x", 18446744073709551615ULL)}},
        ParseCase{"CarriageReturnsDropped",
                  "# T\r\npara\r",
                  false,
                  {block(DocKind::h1, "T"), block(DocKind::paragraph, "para")}},
        ParseCase{"ParagraphKeepsLeadingSpaces",
                  "a\n  indented  ",
                  false,
                  {block(DocKind::paragraph, "a"), block(DocKind::paragraph, "  indented")}},
        ParseCase{"PreservedLinesUntouched",
                  "  a  \n\n \t\n- b \r",
                  true,
                  {block(DocKind::paragraph, "  a  "), block(DocKind::paragraph), block(DocKind::paragraph, " \t"),
                   block(DocKind::bullet, "b")}},
        ParseCase{"MarkersAfterAtMostThreeSpaces",
                  "   - a\n    - b\n\u3000\u00a0 7. c\n    7. d\n \t ***\n    ***\n > q",
                  false,
                  {block(DocKind::bullet, "a"), block(DocKind::paragraph, "    - b"), block(DocKind::numbered, "c"),
                   block(DocKind::paragraph, "    7. d"), block(DocKind::divider), block(DocKind::paragraph, "    ***"),
                   block(DocKind::paragraph, " > q")}},
        ParseCase{"UnicodeSpaceIsWhiteSpace", "-\u00a0item\u3000", false, {block(DocKind::bullet, "item")}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RoundTripCase {
    const char* name;
    QString source;
    bool preserve;
    // The exact text expected from the writer, which may differ from the source even when both
    // parse to the same blocks.
    QString canonical;
    // For example, "  indented" in first place is written as "indented", so its paragraph reads
    // back without the two spaces.
    bool readsBackSame = true;  // false where the whole text's leading white space is lost

    friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }
};

class DocRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(DocRoundTrip, WritesCanonicalFormThatReadsBackTheSame)
{
    const RoundTripCase& c = GetParam();
    const QList<DocBlock> blocks = parseDocBlocks(c.source, c.preserve);
    // The same flag goes to both functions. "a\n\nb" is two paragraphs without preserve but three
    // with it, so mixing the values would change the blocks.
    const QString written = serializeDocBlocks(blocks, c.preserve);
    EXPECT_EQ(written, c.canonical);
    if (c.readsBackSame) {
        EXPECT_EQ(parseDocBlocks(written, c.preserve), blocks);
    }
    // Canonical text must be a fixed point: reading and writing it once more changes nothing. This
    // holds even for the case whose blocks do not read back the same.
    EXPECT_EQ(serializeDocBlocks(parseDocBlocks(written, c.preserve), c.preserve), written);
}

// Without preserve a blank line follows each paragraph that has something after it, and other
// blocks get none. Numbers are counted afresh from 1 in each run, so "4. a", a paragraph and "9.
// b" become 1, the paragraph and 1 again. An empty bullet is written "- " inside the text, but at
// the very end it loses the space, because the end of the whole text is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocRoundTrip,
    ::testing::Values(RoundTripCase{"ParagraphsGetBlankLine", "a\nb", false, "a\n\nb"},
                      RoundTripCase{"PreservedUnchanged", "a\nb", true, "a\nb"},
                      RoundTripCase{"PreservedSpacesAndBlanks", "  a  \n\n   \nb", true, "  a  \n\n   \nb"},
                      RoundTripCase{"Renumbered", "7. x\n8) y", false, "1. x\n2. y"},
                      RoundTripCase{"ParagraphRestartsCount", "4. a\npara\n9. b", false, "1. a\npara\n\n1. b"},
                      RoundTripCase{"CheckCanonical", "* [X] done\n+   [ ] open", false, "- [x] done\n- [ ] open"},
                      RoundTripCase{"BulletsCanonical", "   * a\n+    b", false, "- a\n- b"},
                      RoundTripCase{"LoneDashInside", "-\nx", false, "- \nx"},
                      RoundTripCase{"LoneDashLast", "-", false, "-"},
                      RoundTripCase{"DividersCanonical", "***\n_____\n-----", false, "---\n---\n---"},
                      RoundTripCase{"CalloutCanonical", "> [!INFO] Note", false, "> [!info] Note"},
                      RoundTripCase{"QuoteCanonical", ">quote", false, "> quote"},
                      RoundTripCase{"HeadingSpacesCollapse", "##    Two   ", false, "## Two"},
                      RoundTripCase{"MediaTrailingSpaces", "![pic](att:12)  ", false, "![pic](att:12)"},
                      RoundTripCase{"CarriageReturns", "x\r\ny\r", false, "x\n\ny"},
                      RoundTripCase{"IndentedInside", "para\n  indented", false, "para\n\n  indented"},
                      RoundTripCase{"IndentedFirstLine", "  indented\npara", false, "indented\n\npara", false},
                      RoundTripCase{"BlankRunsCollapse", "a  \n\n\n\nb\n\n# h\n\n\n- i\n---", false,
                                    "a\n\nb\n\n# h\n- i\n---"},
                      RoundTripCase{"MixedDocument",
                                    "# Plan\n> [!info] Owner: me\nIntro **bold**\n1. one\n2. two\n- [x] shipped\n"
                                    "---\n![chart](att:77)\n> said",
                                    false,
                                    "# Plan\n> [!info] Owner: me\nIntro **bold**\n\n1. one\n2. two\n- [x] shipped\n"
                                    "---\n![chart](att:77)\n> said"}),
    [](const auto& info) { return std::string(info.param.name); });

// The writer does not escape text that looks like a marker, so a paragraph "- not a bullet" comes
// back as a bullet. An empty heading or numbered item loses its trailing space when written alone,
// and "#" or "1." without it is read as a paragraph.
TEST(DocWrite, ExceptionsThatReadBackAsAnotherKind)
{
    struct Case {
        DocBlock written;
        QString line;
        DocBlock readBack;
    };
    const Case cases[] = {
        {block(DocKind::h1), "#", block(DocKind::paragraph, "#")},
        {block(DocKind::h3), "###", block(DocKind::paragraph, "###")},
        {block(DocKind::numbered), "1.", block(DocKind::paragraph, "1.")},
        {block(DocKind::paragraph, "# not a heading"), "# not a heading", block(DocKind::h1, "not a heading")},
        {block(DocKind::paragraph, "- not a bullet"), "- not a bullet", block(DocKind::bullet, "not a bullet")},
        {block(DocKind::quote, "[!info] x"), "> [!info] x", block(DocKind::callout, "x")},
    };
    for (const Case& c : cases) {
        // Both calls leave preserve at its default, so the two directions still agree.
        const QString line = serializeDocBlocks({c.written});
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(parseDocBlocks(line), QList<DocBlock>{c.readBack}) << line.toStdString();
    }
}

TEST(DocWrite, LineForms)
{
    // These blocks are built by hand because parsing could not yield some of them, such as a text
    // with a line break or a name with "]". The writer must still keep to one line per block: a
    // line break becomes a space, "]" is dropped from the name because it would stop the line from
    // being read as media, and a missing id is written as 0.
    const QList<DocBlock> blocks = {
        block(DocKind::paragraph, "a\nb"),
        check("open", false),
        check("shut", true),
        media("x]y", 7),
        media("no id", std::nullopt),
        media("two\nlines", 3),
        block(DocKind::callout, "c"),
        block(DocKind::numbered, "n"),
    };
    // Preserve is on, so no blank line follows the first paragraph.
    EXPECT_EQ(serializeDocBlocks(blocks, true),
              "a b\n- [ ] open\n- [x] shut\n![xy](att:7)\n![no id](att:0)\n![two lines](att:3)\n"
              "> [!info] c\n1. n");
    // A name with a line break stays one media line.
    EXPECT_EQ(docAttachmentIds(parseDocBlocks(serializeDocBlocks(blocks))), (QList<std::uint64_t>{7, 0, 3}));
}

// Typing is matched more strictly than parsing. "+ ", "2. ", "1) " and "----" give nothing here,
// though the parser takes such markers, while "[] " makes a check item without a bullet before it.
// The whole string has to match, with its trailing space and no leading one; the divider alone
// needs no space.
TEST(DocMarkers, TypedLines)
{
    struct Case {
        const char* line;
        // Holds nullopt where the typed text must not change the block.
        std::optional<DocKind> kind;
    };
    const Case cases[] = {
        {"# ", DocKind::h1},     {"## ", DocKind::h2},       {"### ", DocKind::h3},   {"- ", DocKind::bullet},
        {"* ", DocKind::bullet}, {"1. ", DocKind::numbered}, {"[] ", DocKind::check}, {"[ ] ", DocKind::check},
        {"> ", DocKind::quote},  {"---", DocKind::divider},  {"#", std::nullopt},     {"#### ", std::nullopt},
        {"+ ", std::nullopt},    {"2. ", std::nullopt},      {"1) ", std::nullopt},   {"[x] ", std::nullopt},
        {"----", std::nullopt},  {" - ", std::nullopt},      {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindForTypedMarker(c.line), c.kind) << c.line;
}

TEST(DocStyles, DerivedFromTheBaseStyle)
{
    // The size 10 makes the factors easy to read off: 16, 13 and 11 are 1.6, 1.3 and 1.1 times the
    // base. The colour is set to show that a heading keeps what it does not override.
    QTextCharFormat base;
    setFontSize(base, 10);
    base.setForeground(QColor(Qt::darkGreen));

    const QTextCharFormat h1 = inlineDocBlockStyle(base, DocKind::h1);
    // fontSizeOf gives an optional, which is dereferenced directly because the base has a size.
    // EXPECT_DOUBLE_EQ allows for rounding in the scaled value.
    EXPECT_DOUBLE_EQ(*fontSizeOf(h1), 16);
    EXPECT_EQ(h1.fontWeight(), 800);
    EXPECT_EQ(h1.foreground().color(), QColor(Qt::darkGreen));
    EXPECT_DOUBLE_EQ(*fontSizeOf(inlineDocBlockStyle(base, DocKind::h2)), 13);
    EXPECT_EQ(inlineDocBlockStyle(base, DocKind::h2).fontWeight(), 700);
    EXPECT_DOUBLE_EQ(*fontSizeOf(inlineDocBlockStyle(base, DocKind::h3)), 11);
    EXPECT_EQ(inlineDocBlockStyle(base, DocKind::h3).fontWeight(), 700);
    EXPECT_TRUE(inlineDocBlockStyle(base, DocKind::quote).fontItalic());
    EXPECT_EQ(inlineDocBlockStyle(base, DocKind::callout).fontWeight(), 500);
    // Paragraphs and check items get the base format back unchanged.
    EXPECT_EQ(inlineDocBlockStyle(base, DocKind::paragraph), base);
    EXPECT_EQ(inlineDocBlockStyle(base, DocKind::check), base);

    // Without a size the headings scale from 32.
    EXPECT_DOUBLE_EQ(*fontSizeOf(inlineDocBlockStyle(QTextCharFormat(), DocKind::h1)), 32 * 1.6);
}

// Ids are collected by block kind, so text that looks like media inside a paragraph (att:9) is
// ignored. A media block without an id is skipped, an id of 0 is kept, and the repeated 5 stays
// twice, in document order.
TEST(DocAttachments, MediaIdsInOrder)
{
    const QList<DocBlock> blocks = {media("a", 5), block(DocKind::paragraph, "![x](att:9)"), media("b", std::nullopt),
                                    media("c", 5), media("d", 0)};
    EXPECT_EQ(docAttachmentIds(blocks), (QList<std::uint64_t>{5, 5, 0}));
    EXPECT_TRUE(docAttachmentIds({}).isEmpty());
}

}  // namespace
}  // namespace kestu
