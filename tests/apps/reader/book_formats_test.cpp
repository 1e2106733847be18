/*
 * Checks how parseTxt, parseFb2 and parseEpub turn raw bytes into a title and a list of
 * paragraphs, and how each refuses bad or oversized input. The small builders put a body, a
 * nesting depth or a set of archive entries into a complete file, so a test spells out just the
 * part it is about. Input is refused in two ways: an EPUB without its container or package comes
 * back with an error code in the result, while broken files, exceeded caps and a requested stop
 * throw. The tests share no state that changes and can run in any order.
 */
#include <atomic>

#include <gtest/gtest.h>

#include <QtCore/QStringEncoder>

#include "app/apps/reader/book_formats.h"
#include "tests/apps/reader/fixtures.h"

namespace kestu {
namespace {

using namespace testing;

// Handed to the parsers as the title to fall back on. Plain text always gets it; the other formats
// use it when they name none.
const QString kShelfTitle = QStringLiteral("Shelf title");

TEST(ParseTxt, SplitsAtBlankLines)
{
    // The run of empty lines and the line of spaces count as one break and give no empty
    // paragraph. The single break after "First line" stays, because that line is too short to have
    // been wrapped.
    const ParsedBook book = parseTxt(kShelfTitle, "First line\nsecond line\n\n\n  \nNext");
    EXPECT_EQ(book.title, kShelfTitle);
    EXPECT_EQ(book.paragraphs, (QStringList{QStringLiteral("First line\nsecond line"), QStringLiteral("Next")}));
    // CRLF reads as one line break, spaces at both ends of a line go, and the two spaces inside "a
    // b" stay. The line separator at the end is trimmed like other white space.
    EXPECT_EQ(parseTxt(kShelfTitle, "a  b \r\n  c\r\n\r\nd\u2028").paragraphs,
              (QStringList{QStringLiteral("a  b\nc"), QStringLiteral("d")}));
    // The three bytes of a byte order mark must not end up in the first paragraph.
    EXPECT_EQ(parseTxt(kShelfTitle, "\xEF\xBB\xBF"
                                    "Title\n\nBody")
                  .paragraphs,
              (QStringList{QStringLiteral("Title"), QStringLiteral("Body")}));
    // White space alone gives no paragraph at all, not one empty paragraph.
    EXPECT_EQ(parseTxt(kShelfTitle, " \n\n \t\n").paragraphs, QStringList());
    // Windows-1251 text is not UTF-8 and is read one character per byte.
    EXPECT_EQ(parseTxt(kShelfTitle, "\xCF\xF0\xE8\xE2\xE5\xF2").paragraphs,
              QStringList{QString::fromLatin1("\xCF\xF0\xE8\xE2\xE5\xF2")});
}

// A single line break is kept where its writer made it (a list, short lines)
// and read as a space only after a line a wrapping editor broke.
TEST(ParseTxt, KeepsShortLinesAndListsAndJoinsWrappedLines)
{
    const QByteArray wrappedLine = "It was a bright cold day in April, and the clocks were striking";
    // Guards the test data: a line counts as possibly wrapped from about this length on, and a
    // shorter one would quietly test the rule for short lines instead.
    ASSERT_GE(wrappedLine.size(), 60);
    struct Case {
        const char* name;
        QByteArray text;
        QStringList paragraphs;
    };
    // After a long line the break becomes a space unless a list item follows. "2. second" is an
    // item and keeps its line; "-like words" has no space after the dash, so it is prose and is
    // joined. In the last case the long line takes in "thirteen.", but "thirteen." itself is
    // short, so the break after it stays.
    const Case cases[] = {
        {"a list of five", "Shopping:\n- milk\n- bread\n- eggs\n- tea\n- jam",
         {QStringLiteral("Shopping:\n- milk\n- bread\n- eggs\n- tea\n- jam")}},
        {"short lines", "line one\nline two  \n  line three", {QStringLiteral("line one\nline two\nline three")}},
        {"wrapped prose", wrappedLine + "\nthirteen.\n\nNext", {QString::fromUtf8(wrappedLine) + QStringLiteral(" thirteen."), QStringLiteral("Next")}},
        {"a numbered item after a long line", wrappedLine + "\n2. second",
         {QString::fromUtf8(wrappedLine) + QStringLiteral("\n2. second")}},
        {"a dash inside wrapped prose", wrappedLine + "\n-like words", {QString::fromUtf8(wrappedLine) + QStringLiteral(" -like words")}},
        {"a short line after a wrapped one", wrappedLine + "\nthirteen.\nNext line",
         {QString::fromUtf8(wrappedLine) + QStringLiteral(" thirteen.\nNext line")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseTxt(kShelfTitle, c.text).paragraphs, c.paragraphs) << c.name;
}

// A long line that closes a sentence keeps its break when no wrapping
// editor would have made it there: the text shows no wrapping, or the next
// word would have fitted within the width of the text's wrapped lines.
TEST(ParseTxt, ASentenceThatEndsBeforeTheTextsWidthKeepsItsLine)
{
    const QByteArray dayOne = "Day one. We left the hut at six and reached the ridge by noon.";
    const QByteArray dayTwo = "Day two. Fog in the morning; the lake was still as glass.";
    // The exact lengths matter: at 62 characters the first note is long enough to look wrapped, so
    // it is the end of its sentence, in a text without wrapping, that keeps the break.
    ASSERT_EQ(dayOne.size(), 62);
    ASSERT_EQ(dayTwo.size(), 57);
    // Wrapped at 70 columns: two of its lines end a sentence, but the next
    // word would not have fitted on either.
    const QList<QByteArray> wrapped = {
        "The path climbed through the pines for an hour, and then the trees",
        "thinned out. Above us the ridge ran north in one long, grey line and",
        "the wind came over it cold, straight off the lake that lay below us.",
        "Afterwards nobody spoke much; the view did the talking for all of us",
        "while we sat at the cairn and the clouds lifted from the far summits.",
        "Then we went down.",
    };
    // Leaves out the last line, which is short because the paragraph ends there. The others set
    // the width of the wrapped text.
    for (qsizetype i = 0; i + 1 < wrapped.size(); ++i)
        ASSERT_GE(wrapped[i].size(), 66) << i;
    // Two of these lines end a sentence and are joined all the same. "us." ends at column 68 and
    // "Afterwards" would have reached 79; "summits." ends at 69 and "Then" would have reached 74.
    // Both are past 70, so a wrapping editor had to break there.
    const QByteArray wrappedText = wrapped.join('\n');
    const QString wrappedParagraph = QString::fromUtf8(wrapped.join(' '));
    // Ends a sentence 7 columns short of the wrapped lines; "In" would have fitted.
    const QByteArray shortSentence = "We camped by the water that night and watched the stars rise.";
    // With a space and "In" the line would be 61 + 1 + 2 = 64 columns long, within the 66 to 69 of
    // the wrapped lines, so the break was the writer's own.
    ASSERT_EQ(shortSentence.size(), 61);
    const QList<QByteArray> list = {
        "Before you go, check these things carefully, one after another:",
        "The weather forecast for the whole weekend, not only for today.",
        "Water, at least two litres for each person who walks with you!",
        "Did you tell someone at home where you are going, and by when?",
        "And the last bus back leaves at \xE2\x80\x9Chalf past seven, sharp.\xE2\x80\x9D",
    };
    // Each item is long enough to look wrapped, so the breaks have to be kept for the way the
    // lines end and not for their length.
    for (const QByteArray& item : list)
        ASSERT_GE(item.size(), 60) << item.constData();

    struct Case {
        const char* name;
        QByteArray text;
        QStringList paragraphs;
    };
    // In the last case the text shows no wrapping either, but "striking" does not end a sentence,
    // and that is enough to join the lines.
    const Case cases[] = {
        {"two day notes of 62 and 57 characters", "Trail notes\n\n" + dayOne + "\n" + dayTwo + "\n",
         {QStringLiteral("Trail notes"), QString::fromUtf8(dayOne + "\n" + dayTwo)}},
        {"a paragraph wrapped at 70 columns", wrappedText, {wrappedParagraph}},
        {"a sentence that ends short in a wrapped text",
         wrappedText + "\n\n" + shortSentence + "\nIn the morning the tent was white with frost.",
         {wrappedParagraph, QString::fromUtf8(shortSentence + "\nIn the morning the tent was white with frost.")}},
        {"a list of long sentences", list.join('\n'), {QString::fromUtf8(list.join('\n'))}},
        {"a long line that does not end a sentence", "It was a bright cold day in April, and the clocks were striking\n"
                                                   "thirteen.",
         {QStringLiteral("It was a bright cold day in April, and the clocks were striking thirteen.")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseTxt(kShelfTitle, c.text).paragraphs, c.paragraphs) << c.name;
}

// The declaration can be changed but the bytes are UTF-8 whatever it says, so a test can declare
// an encoding that does not fit them. The spaces around the title are there to be trimmed.
QByteArray fb2(const QString& body,
               const QString& declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"))
{
    return (declaration + QStringLiteral("\n<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
                                         "<description><title-info><book-title> The Book </book-title></title-info>"
                                         "</description>%1</FictionBook>")
                              .arg(body))
        .toUtf8();
}

TEST(ParseFb2, ReadsBodiesButNotNotes)
{
    const ParsedBook book = parseFb2(
        kShelfTitle,
        fb2(QStringLiteral(
            "<body><title><p>Part</p><p>One</p></title><section><title><p>Chapter</p></title>"
            "<p>First   paragraph</p><empty-line/><p>Second <emphasis>with</emphasis> <strong>marks</strong></p>"
            "<subtitle>* * *</subtitle><poem><stanza><v>a verse</v></stanza></poem><p>  </p></section></body>"
            "<body name=\"notes\"><section><p>A footnote</p></section></body>")));
    EXPECT_EQ(book.title, u"The Book");
    // The two lines of the title join without a space, as there is nothing between their elements.
    // Runs of spaces shrink to one, the empty line gives an empty string, and the blank paragraph
    // gives nothing. The verse is not taken, and the body named "notes" is left out whole.
    EXPECT_EQ(book.paragraphs,
              (QStringList{QStringLiteral("PartOne"), QStringLiteral("Chapter"), QStringLiteral("First paragraph"),
                           QString(), QStringLiteral("Second with marks"), QStringLiteral("* * *")}));
}

// The line break between the two title lines is text of the title and shrinks to one space, which
// gives "Part One" where the test above gets "PartOne".
TEST(ParseFb2, JoinsTitleLinesAsWritten)
{
    EXPECT_EQ(
        parseFb2(kShelfTitle, fb2(QStringLiteral("<body><title><p>Part</p>\n<p>One</p></title></body>"))).paragraphs,
        QStringList{QStringLiteral("Part One")});
    // Prefixed names count by their local part.
    EXPECT_EQ(parseFb2(kShelfTitle, fb2(QStringLiteral("<body xmlns:f=\"x\"><f:title><f:p>T</f:p></f:title>"
                                                       "<f:p>P</f:p></body>")))
                  .paragraphs,
              (QStringList{QStringLiteral("T"), QStringLiteral("P")}));
}

TEST(ParseFb2, FallsBackToTheShelfTitle)
{
    // A title of spaces is empty after trimming and counts as missing. The root names no namespace
    // here, and the book is read all the same.
    const QByteArray noTitle("<?xml version=\"1.0\"?><FictionBook><description><title-info><book-title>  </book-title>"
                             "</title-info></description><body><p>x</p></body></FictionBook>");
    EXPECT_EQ(parseFb2(kShelfTitle, noTitle).title, kShelfTitle);
}

TEST(ParseFb2, HonoursTheDeclaredEncoding)
{
    QStringEncoder encoder("windows-1251");
    // Whether this encoding is known depends on the Qt build. Without it the bytes below could not
    // be made, so the test stops here.
    ASSERT_TRUE(encoder.isValid());
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<FictionBook><description>"
                                        "<title-info><book-title>\u0412\u043E\u0439\u043D\u0430 \u0438 "
                                        "\u043C\u0438\u0440</book-title></title-info></description>"
                                        "<body><p>\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440</p></body>"
                                        "</FictionBook>");
    // Each Cyrillic letter becomes one byte, so the text comes out right just when the declared
    // encoding is followed.
    const QByteArray bytes = encoder.encode(text);
    const ParsedBook book = parseFb2(kShelfTitle, bytes);
    EXPECT_EQ(book.title, u"\u0412\u043E\u0439\u043D\u0430 \u0438 \u043C\u0438\u0440");
    EXPECT_EQ(book.paragraphs, QStringList{QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440")});

    // Single quotes and spaces around the equals sign are allowed, and the name comes back as
    // written. An attribute of the root element is no declaration and gives an empty name.
    EXPECT_EQ(declaredXmlEncoding("<?xml version='1.0' encoding = 'KOI8-R' ?><a/>"), "KOI8-R");
    EXPECT_EQ(declaredXmlEncoding("<a encoding=\"x\"/>"), "");
    // An encoding nobody knows: UTF-8, else Latin-1.
    EXPECT_EQ(parseFb2(kShelfTitle, fb2(QStringLiteral("<body><p>caf\u00E9</p></body>"),
                                        QStringLiteral("<?xml version=\"1.0\" encoding=\"x-unknown\"?>")))
                  .paragraphs,
              QStringList{QStringLiteral("caf\u00E9")});
}

TEST(ParseFb2, RefusesBrokenXmlAndRunawayText)
{
    // The paragraph is not closed before the body ends, so the XML is not well formed and no
    // partial book is returned.
    EXPECT_THROW(parseFb2(kShelfTitle, "<FictionBook><body><p>x</body>"), std::runtime_error);
    // Paragraphs nested in paragraphs repeat their text at every level: the
    // book's text is capped instead of growing with the square of the depth.
    QString nested = QStringLiteral("<FictionBook><body>");
    // Every level would repeat the 100,000 characters, about 50 million in all. A depth of 500 is
    // still below the nesting cap, so it is the cap on text that has to stop this.
    for (int i = 0; i < 500; ++i)
        nested += QStringLiteral("<p>");
    nested += QString(100000, u'x');
    for (int i = 0; i < 500; ++i)
        nested += QStringLiteral("</p>");
    nested += QStringLiteral("</body></FictionBook>");
    // Caught by hand to compare the message: the nesting cap throws the same type, and the test
    // has to know which of the two was hit.
    try {
        parseFb2(kShelfTitle, nested.toUtf8());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FB2 text is too large");
    }
    // No DTD is read and no entity of one expanded.
    const QByteArray dtd("<?xml version=\"1.0\"?><!DOCTYPE b [<!ENTITY e \"EXPANDED\">]>"
                         "<FictionBook><body><p>&e;&#x110000;</p></body></FictionBook>");
    // The entity stays in the text as it was written. The number 110000 is one past the last
    // Unicode character, 10FFFF, and becomes the replacement character.
    EXPECT_EQ(parseFb2(kShelfTitle, dtd).paragraphs, QStringList{QStringLiteral("&e;\uFFFD")});
}

// The paragraphs sit inside two further elements, so the innermost one is at level depth + 2.
QByteArray nestedFb2(int depth, const QString& inner)
{
    QString text = QStringLiteral("<FictionBook><body>");
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("<p>");
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("</p>");
    return (text + QStringLiteral("</body></FictionBook>")).toUtf8();
}

// Paragraphs come in the order in which they open, so the outer "a bc d" stands before the "bc"
// and "c" inside it, and the empty line falls between those two. A title's own lines are not
// listed again, which is why "T" is missing, but a subtitle inside the title is: "TS", then "S".
// The element <p/> gives nothing.
TEST(ParseFb2, ANestedParagraphHoldsItsPartOfTheOuterText)
{
    // Each paragraph still gives the whole text below it, read in one pass.
    EXPECT_EQ(parseFb2(kShelfTitle, fb2(QStringLiteral("<body><p>a <p>b<empty-line/><p>c</p></p> d</p>"
                                                       "<section><title><p>T</p><subtitle>S</subtitle></title></section>"
                                                       "<p/><p>e</p></body>")))
                  .paragraphs,
              (QStringList{QStringLiteral("a bc d"), QStringLiteral("bc"), QString(), QStringLiteral("c"),
                           QStringLiteral("TS"), QStringLiteral("S"), QStringLiteral("e")}));
    EXPECT_EQ(parseFb2(kShelfTitle, nestedFb2(500, QString(1000, u' '))).paragraphs, QStringList())
        << "white space alone gives no paragraph at any depth";
    // Each paragraph is trimmed and judged by itself. The blank one inside "a" adds nothing, while
    // the outer one around "b" holds no text of its own and still gives "b", as does the inner
    // one.
    EXPECT_EQ(parseFb2(kShelfTitle, fb2(QStringLiteral("<body><p>a<p> </p></p><p> <p>b</p> </p></body>"))).paragraphs,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b")}));
    // With FictionBook and body on top the elements go kMaxFb2Depth - 1 levels deep, close under
    // the cap, and each of the paragraphs still gives its "x".
    const ParsedBook deep = parseFb2(kShelfTitle, nestedFb2(kMaxFb2Depth - 3, QStringLiteral("x")));
    EXPECT_EQ(deep.paragraphs, QStringList(kMaxFb2Depth - 3, QStringLiteral("x")));
}

TEST(ParseFb2, RefusesNestingPastTheCap)
{
    // 20,000 nested empty paragraphs once took seconds; now they are refused
    // as soon as the walk goes past the cap.
    try {
        // There is no text in these paragraphs, so the cap on text cannot be what stops the
        // parser.
        parseFb2(kShelfTitle, nestedFb2(20000, {}));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FB2 elements are nested too deeply");
    }
}

TEST(ParseFb2, AndPlainTextStopWhenAskedTo)
{
    // Already set before the parsing begins, so the result does not depend on the timing between
    // two threads.
    std::atomic<bool> stop{true};
    QString many = QStringLiteral("<FictionBook><body>");
    for (int i = 0; i < 10000; ++i)
        many += QStringLiteral("<p>line</p>");
    many += QStringLiteral("</body></FictionBook>");
    EXPECT_THROW(parseFb2(kShelfTitle, many.toUtf8(), &stop), ParseStopped);
    // One paragraph without a single line break: the flag has to be looked at while reading the
    // text and not just between paragraphs.
    EXPECT_THROW(parseTxt(kShelfTitle, QByteArray(200000, 'a'), &stop), ParseStopped);
    // The same input then parses in full, which shows that the flag and nothing else caused the
    // two exceptions. The flag is read at each call, so one object can be used again.
    stop = false;
    EXPECT_EQ(parseFb2(kShelfTitle, many.toUtf8(), &stop).paragraphs.size(), 10000);
    EXPECT_EQ(parseTxt(kShelfTitle, QByteArray(200000, 'a'), &stop).paragraphs.size(), 1);
}

// Adds the two entries an EPUB needs besides its content: the type, put first, and the container
// that points to the package. The package itself is the caller's part, so epub({}) is an archive
// whose container points to an entry that is not there.
QByteArray epub(const std::vector<ZipEntry>& entries, const QString& opfPath = QStringLiteral("OEBPS/content.opf"))
{
    std::vector<ZipEntry> all{{QStringLiteral("mimetype"), "application/epub+zip", true},
                              {QStringLiteral("META-INF/container.xml"), containerXml(opfPath)}};
    all.insert(all.end(), entries.begin(), entries.end());
    return buildZip(all);
}

TEST(ParseEpub, ReadsTheSpineInOrder)
{
    const QByteArray bytes = epub({
        {QStringLiteral("OEBPS/content.opf"),
         opfXml(QStringLiteral(" My &amp; Book "),
                {{QStringLiteral("c1"), QStringLiteral("../Text/ch1.xhtml")},
                 {QStringLiteral("c2"), QStringLiteral("ch2.xhtml")},
                 {QStringLiteral("gone"), QStringLiteral("missing.xhtml")}},
                {QStringLiteral("c2"), QStringLiteral("nope"), QStringLiteral("gone"), QStringLiteral("c1")})},
        {QStringLiteral("Text/ch1.xhtml"), xhtml(QStringLiteral("<div>Intro<p>One</p><p>Two</p></div>"))},
        {QStringLiteral("OEBPS/ch2.xhtml"), xhtml(QStringLiteral("Just text"))},
    });
    // The spine lists c2, nope, gone and c1. "nope" is not in the manifest and "gone" has no entry
    // in the archive; both are passed over without an error. Names count from the package's
    // folder, so "../Text/ch1.xhtml" under OEBPS becomes "Text/ch1.xhtml".
    const ParsedBook book = parseEpub(kShelfTitle, bytes);
    EXPECT_EQ(book.error, BookError::none);
    EXPECT_EQ(book.title, u"My & Book");
    // A chapter without paragraphs gives its whole text, "Just text". Where there are paragraphs,
    // loose text beside them such as "Intro" is not taken.
    EXPECT_EQ(book.paragraphs,
              (QStringList{QStringLiteral("Just text"), QStringLiteral("One"), QStringLiteral("Two")}));
}

TEST(ParseEpub, RefusesArchivesWithoutAPackage)
{
    const QByteArray noContainer = buildZip({{QStringLiteral("mimetype"), "application/epub+zip"}});
    // A missing container and a missing package are reported in the result, each with its own
    // code. A container that names no package, or bytes that are no archive, throw instead.
    EXPECT_EQ(parseEpub(kShelfTitle, noContainer).error, BookError::badEpub);
    EXPECT_EQ(parseEpub(kShelfTitle, epub({})).error, BookError::epubNoOpf);
    const QByteArray noRootfile = buildZip({{QStringLiteral("META-INF/container.xml"), "<container/>"}});
    EXPECT_THROW(parseEpub(kShelfTitle, noRootfile), std::runtime_error);
    EXPECT_THROW(parseEpub(kShelfTitle, "not a zip"), std::runtime_error);
}

TEST(ParseEpub, TakesNamesExactlyAsWritten)
{
    // Prefixed package elements are not the ones looked for; hrefs are not
    // percent-decoded; the later of two entries with one name counts.
    const QByteArray prefixed =
        epub({{QStringLiteral("OEBPS/content.opf"),
               "<opf:package xmlns:opf=\"x\"><opf:manifest><opf:item id=\"a\" href=\"a.xhtml\"/>"
               "</opf:manifest><opf:spine><opf:itemref idref=\"a\"/></opf:spine></opf:package>"},
              {QStringLiteral("OEBPS/a.xhtml"), xhtml(QStringLiteral("<p>A</p>"))}});
    // No chapter is found, since the names must match with their prefix. FB2 differs here: there
    // the part after the prefix counts.
    EXPECT_EQ(parseEpub(kShelfTitle, prefixed).paragraphs, QStringList());

    QByteArray twice =
        epub({{QStringLiteral("OEBPS/content.opf"), opfXml(QStringLiteral("T"),
                                                           {{QStringLiteral("a"), QStringLiteral("my%20ch.xhtml")},
                                                            {QStringLiteral("b"), QStringLiteral("b.xhtml")}},
                                                           {QStringLiteral("a"), QStringLiteral("b")})},
              {QStringLiteral("OEBPS/my ch.xhtml"), xhtml(QStringLiteral("<p>decoded</p>"))},
              {QStringLiteral("OEBPS/b.xhtml"), xhtml(QStringLiteral("<p>first</p>"))},
              {QStringLiteral("OEBPS/B.xhtml"), xhtml(QStringLiteral("<p>second</p>"))}});
    // The archive is built with two different names and one is changed afterwards in the finished
    // bytes. Both names have 13 characters, so nothing in the archive has to move.
    renameEntries(twice, "OEBPS/B.xhtml", "OEBPS/b.xhtml");
    // "decoded" is missing because "my%20ch.xhtml" is looked up as it stands and does not match
    // the entry with a space in its name.
    EXPECT_EQ(parseEpub(kShelfTitle, twice).paragraphs, QStringList{QStringLiteral("second")});
}

TEST(ParseEpub, NeverReadsOutsideTheArchive)
{
    // An href that climbs out of the archive names an entry, not a file:
    // "../../../../etc/hostname" is looked up as "etc/hostname" inside it.
    const QByteArray climbing = epub({{QStringLiteral("OEBPS/content.opf"),
                                       opfXml(QStringLiteral("T"),
                                              {{QStringLiteral("a"), QStringLiteral("../../../../etc/hostname")},
                                               {QStringLiteral("b"), QStringLiteral("/etc/passwd")}},
                                              {QStringLiteral("a"), QStringLiteral("b")})}});
    // Neither name is an entry of this archive, so both chapters are passed over and the book
    // stays empty.
    EXPECT_EQ(parseEpub(kShelfTitle, climbing).paragraphs, QStringList());
    const QByteArray inside =
        epub({{QStringLiteral("OEBPS/content.opf"),
               opfXml(QStringLiteral("T"), {{QStringLiteral("a"), QStringLiteral("../../../../etc/hostname")}},
                      {QStringLiteral("a")})},
              {QStringLiteral("etc/hostname"), xhtml(QStringLiteral("<p>from the archive</p>"))}});
    // The first ".." leaves OEBPS and the further ones stay at the top of the archive, so the name
    // ends as "etc/hostname" and finds the entry.
    EXPECT_EQ(parseEpub(kShelfTitle, inside).paragraphs, QStringList{QStringLiteral("from the archive")});
}

// Gives the message of whatever was thrown. A book that comes back with an error code also counts
// as "no error" here, so this suits just those failures that throw.
std::string epubError(const QByteArray& bytes)
{
    try {
        parseEpub(kShelfTitle, bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST(ParseEpub, RefusesZipBombs)
{
    // 17 MiB of zeros packs into a few KiB.
    const QByteArray zeros(17 * 1024 * 1024, '\0');
    const QByteArray opf =
        opfXml(QStringLiteral("T"), {{QStringLiteral("a"), QStringLiteral("a.xhtml")}}, {QStringLiteral("a")});
    const QByteArray oneBig =
        epub({{QStringLiteral("OEBPS/content.opf"), opf}, {QStringLiteral("OEBPS/a.xhtml"), zeros}});
    // Makes sure the archive itself is small, so that it is refused for its unpacked size and not
    // for the size of the file.
    ASSERT_LT(oneBig.size(), 100 * 1024);
    EXPECT_EQ(epubError(oneBig), "EPUB entry unpacks to more than 16 MiB: OEBPS/a.xhtml");

    // An entry that claims a small size but unpacks to more.
    QByteArray lying = oneBig;
    // The size written in the archive now says 100 bytes, which would pass a check of that number
    // alone. The exact message is left open; some error is enough.
    setDeclaredSize(lying, "OEBPS/a.xhtml", 100);
    EXPECT_NE(epubError(lying), "no error");

    // A spine that names one chapter five times: five times its size in
    // all. Shown with small limits; the real ones are as large again.
    const QByteArray chapter = xhtml(QStringLiteral("<p>x</p>")) + QByteArray(900 * 1024, ' ');
    QStringList spine;
    for (int i = 0; i < 5; ++i)
        spine.append(QStringLiteral("a"));
    const QByteArray repeated =
        epub({{QStringLiteral("OEBPS/content.opf"),
               opfXml(QStringLiteral("T"), {{QStringLiteral("a"), QStringLiteral("a.xhtml")}}, spine)},
              {QStringLiteral("OEBPS/a.xhtml"), chapter}});
    // The last value caps the total. Five readings come to a little over 4,500 KiB, above 4 MiB
    // (4,096 KiB) and below 5 MiB (5,120 KiB).
    const EpubLimits small{10 * 1024 * 1024, 1024 * 1024, 4 * 1024 * 1024};
    try {
        parseEpub(kShelfTitle, repeated, small);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "EPUB unpacks to more than 4 MiB");
    }
    // Just the total is raised, and the same book is read. The chapter gives its paragraph once
    // for each time the spine names it, so the total has to count each reading too.
    EXPECT_EQ(parseEpub(kShelfTitle, repeated, {10 * 1024 * 1024, 1024 * 1024, 5 * 1024 * 1024}).paragraphs.size(), 5);
}

}  // namespace
}  // namespace kestu
