#include <gtest/gtest.h>

#include "app/apps/reader/book.h"
#include "app/apps/reader/book_text.h"
#include "app/apps/reader/html_tree.h"
#include "app/apps/reader/xhtml_text.h"
#include "tests/apps/reader/fixtures.h"

namespace kestu {
namespace {

using namespace booktext;

TEST(FormatOf, ClassifiesNamesExtensionsAndMimeTypes)
{
    const std::vector<std::pair<QString, BookFormat>> cases{
        {QStringLiteral("Notes.TXT"), BookFormat::txt},
        {QStringLiteral("txt"), BookFormat::txt},
        {QStringLiteral("text/plain"), BookFormat::txt},
        {QStringLiteral("war.fb2"), BookFormat::fb2},
        {QStringLiteral("application/epub+zip"), BookFormat::epub},
        // A file name counts by its last extension; only MIME types by a mention.
        {QStringLiteral("republic.docx"), BookFormat::docx},
        {QStringLiteral("Republic.pdf"), BookFormat::pdf},
        {QStringLiteral("epub-notes.txt"), BookFormat::txt},
        {QStringLiteral("books/pdf-guide.epub"), BookFormat::epub},
        {QStringLiteral("pdfmanual"), BookFormat::unsupported},
        {QStringLiteral("application/x-pdf"), BookFormat::pdf},
        {QStringLiteral("application/x-epub"), BookFormat::epub},
        {QStringLiteral("Text/Plain; charset=utf-8"), BookFormat::txt},
        {QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"), BookFormat::docx},
        {QStringLiteral("docx"), BookFormat::docx},
        {QStringLiteral("letter.docx"), BookFormat::docx},
        {QStringLiteral("application/msword"), BookFormat::doc},
        {QStringLiteral("old.DOC"), BookFormat::doc},
        {QStringLiteral("application/pdf"), BookFormat::pdf},
        {QStringLiteral("book.fb2.zip"), BookFormat::unsupported},
        {QStringLiteral("application/octet-stream"), BookFormat::unsupported},
    };
    for (const auto& [text, format] : cases)
        EXPECT_EQ(formatOf(text), format) << text.toStdString();
    EXPECT_EQ(formatName(BookFormat::epub), u"epub");
    EXPECT_EQ(formatName(BookFormat::unsupported), u"unsupported");
    EXPECT_TRUE(isReadable(QStringLiteral("scan.bin"), QStringLiteral("application/pdf")));
    EXPECT_FALSE(isReadable(QStringLiteral("a.bin"), QStringLiteral("application/octet-stream")));
}

TEST(BookText, TrimsAndCollapsesTheReadersWhiteSpace)
{
    EXPECT_EQ(trim(u"\uFEFF\u00A0 text \u0085\u3000"), u"text");
    EXPECT_EQ(collapse(u"  a \t\n b\u2028\u2029c\u00A0\u00A0d  "), u"a b c d");
    EXPECT_EQ(collapse(u"\u0085 x"), u"x");
    EXPECT_EQ(collapse(u"\u200B"), u"\u200B");  // zero-width space is not white space here
}

TEST(BookText, DecodesUtf8OrElseLatin1)
{
    EXPECT_EQ(decode(QByteArray("caf\xC3\xA9")), u"caf\u00E9");
    // Windows-1251 "Привет" is not UTF-8: one character per byte.
    const QByteArray cp1251("\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(decode(cp1251), QString::fromLatin1(cp1251));
    // The byte-order mark is kept, for trimming to remove.
    EXPECT_EQ(decode(QByteArray("\xEF\xBB\xBFz")), u"\uFEFFz");
    for (const QByteArray& malformed :
         {QByteArray("\xC3"), QByteArray("\xC0\xAF"), QByteArray("\xED\xA0\x80"), QByteArray("\xF4\x90\x80\x80")})
        EXPECT_FALSE(decodeUtf8(malformed)) << malformed.toHex().toStdString();
}

TEST(BookText, DecodesCharacterReferences)
{
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("no references"), QStringLiteral("no references")},
        {QStringLiteral("a &amp; b &lt;&gt; &quot;&apos;"), QStringLiteral("a & b <> \"'")},
        {QStringLiteral("&laquo;x&raquo;&nbsp;&mdash;&hellip;&trade;"),
         QStringLiteral("\u00ABx\u00BB \u2014\u2026\u2122")},
        {QStringLiteral("&#65;&#x42;&#x1F600;"), QStringLiteral("AB") + QString::fromUcs4(U"\U0001F600", 1)},
        {QStringLiteral("&#X41; stays"), QStringLiteral("&#X41; stays")},
        {QStringLiteral("&unknown; &#12ab;"), QStringLiteral("&unknown; &#12ab;")},
        // Outside Unicode, or a surrogate: the replacement character.
        {QStringLiteral("&#x110000;|&#1114112;|&#xD800;|&#99999999999999999999999;"),
         QStringLiteral("\uFFFD|\uFFFD|\uFFFD|\uFFFD")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decodeEntities(in), out) << in.toStdString();
}

TEST(BookText, ResolvesArchivePaths)
{
    const std::vector<std::tuple<QString, QString, QString>> cases{
        {QStringLiteral("OEBPS/"), QStringLiteral("../Text/ch1.xhtml"), QStringLiteral("Text/ch1.xhtml")},
        {QStringLiteral("OEBPS/"), QStringLiteral("ch1.xhtml"), QStringLiteral("OEBPS/ch1.xhtml")},
        {QStringLiteral(""), QStringLiteral("./a//b.xhtml"), QStringLiteral("a/b.xhtml")},
        {QStringLiteral("OEBPS/"), QStringLiteral("/abs/x.xhtml"), QStringLiteral("abs/x.xhtml")},
        {QStringLiteral("a/"), QStringLiteral("../../../../etc/passwd"), QStringLiteral("etc/passwd")},
        {QStringLiteral("a/"), QStringLiteral("my%20ch.xhtml#p1"), QStringLiteral("a/my%20ch.xhtml#p1")},
    };
    for (const auto& [base, href, out] : cases)
        EXPECT_EQ(resolve(base, href), out) << href.toStdString();
}

TEST(StripTags, DropsScriptsAndTurnsTagsIntoLines)
{
    EXPECT_EQ(stripTags(QStringLiteral("<p>One &amp; two</p><SCRIPT type=x>var a = '<p>no</p>';</script >"
                                       "<script>x</SCRIPT><style>p{}</style><p>  Three\n four </p>a<>b")),
              (QStringList{QStringLiteral("One & two"), QStringLiteral("Three"), QStringLiteral("four"),
                           QStringLiteral("a<>b")}));
    // An unclosed script is not removed: its text stays.
    EXPECT_EQ(stripTags(QStringLiteral("<script>left open<p>x")),
              (QStringList{QStringLiteral("left open"), QStringLiteral("x")}));
}

TEST(StripTags, StaysLinearOnUnclosedOpenings)
{
    // Thousands of openings that never close, then one ">" far away: every
    // opening would rescan the rest of the text if nothing were remembered.
    QString text;
    for (int i = 0; i < 200000; ++i)
        text += QStringLiteral("<script");
    text += QStringLiteral(">tail");
    const QStringList lines = stripTags(text);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], u"tail");
}

TEST(XhtmlParagraphs, TakesInnermostBlocks)
{
    EXPECT_EQ(xhtmlParagraphs(QStringLiteral("<html><body><div>Intro<p>One</p><p>Two</p></div></body></html>")),
              (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    EXPECT_EQ(xhtmlParagraphs(QStringLiteral("<html><body>Just   text</body></html>")),
              QStringList{QStringLiteral("Just text")});
    EXPECT_EQ(xhtmlParagraphs(QStringLiteral("<body><nav><p>Menu</p></nav><h1>Title</h1>"
                                             "<ul><li>a <b>bold</b> item</li></ul><table><tr><td>cell</td></tr></table>"
                                             "<p>x&nbsp;&#x41;&eacute;</p><script>p()</script></body>")),
              (QStringList{QStringLiteral("Title"), QStringLiteral("a bold item"), QStringLiteral("cell"),
                           QStringLiteral("x A\u00E9")}));
    EXPECT_EQ(xhtmlParagraphs(QStringLiteral("")), QStringList());
}

TEST(XhtmlParagraphs, ReadsHostileShapesWithoutTheParser)
{
    // Nesting far deeper than any book: read by stripping tags instead.
    QString deep;
    for (int i = 0; i < 100000; ++i)
        deep += QStringLiteral("<div>");
    deep += QStringLiteral("deep text");
    EXPECT_EQ(xhtmlParagraphs(deep), QStringList{QStringLiteral("deep text")});

    // A tag with thousands of attributes.
    QString wide = QStringLiteral("<p ");
    for (int i = 0; i < 20000; ++i)
        wide += QStringLiteral("a%1=1 ").arg(i);
    wide += QStringLiteral(">wide text</p>");
    EXPECT_EQ(xhtmlParagraphs(wide), QStringList{QStringLiteral("wide text")});
}

TEST(XhtmlParagraphs, BoundsTheParsersMemory)
{
    // Formatting elements left open are rebuilt in every later paragraph:
    // 60 of them (under the limit on open formatting) times 40,000
    // paragraphs would be 2.4 million elements. The parser runs out of its
    // budget and the text is read by stripping tags.
    QString text = QStringLiteral("<body><p>");
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("<b id=%1>").arg(i);
    for (int i = 0; i < 40000; ++i)
        text += QStringLiteral("<p>x</p>");
    const QStringList paragraphs = xhtmlParagraphs(text);
    EXPECT_EQ(paragraphs.size(), 40000);
    EXPECT_EQ(paragraphs.first(), u"x");
}

// Tags the parser does not know go by the name as written, which its nodes
// keep as a place in the markup: the tree must not lean on its caller's text.
TEST(HtmlTreeMarkup, NamesAsWrittenOutliveTheCallersText)
{
    std::string html = "<body><div id=\"text\"><z>Конец</z><p><v>Строка</v></p></div></body>";
    const HtmlTree tree(html);
    std::fill(html.begin(), html.end(), 'x');
    html.clear();
    html.shrink_to_fit();
    ASSERT_TRUE(tree.root());
    const std::vector<const HtmlNode*> found = HtmlSelector(u"#text z, #text v").all(tree.root());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(htmlTagName(found[0]), u"z");
    EXPECT_EQ(htmlTextBelow(found[0]), u"Конец");
    EXPECT_EQ(htmlTagName(found[1]), u"v");
}

// The parser's memory is handed out from slabs and reused by size: a large
// page with many nodes parses whole, and the trees of a thousand small ones
// made one after another each stand on their own.
TEST(HtmlTreeMarkup, LargeAndManySmallTreesParseWhole)
{
    std::string big = "<body><div class=\"alst\">";
    for (int i = 0; i < 20000; ++i)
        big += "<a href=\"/author/a" + std::to_string(i) + "/index.html\">Автор " + std::to_string(i) + "</a><br>\n";
    big += "</div></body>";
    const HtmlTree large(big);
    ASSERT_TRUE(large.root());
    const std::vector<const HtmlNode*> links = HtmlSelector(u".alst a").all(large.root());
    ASSERT_EQ(links.size(), 20000u);
    EXPECT_EQ(htmlAttribute(links[19999], "href"), u"/author/a19999/index.html");
    EXPECT_EQ(htmlTextBelow(links[12345]), u"Автор 12345");

    for (int i = 0; i < 1000; ++i) {
        const HtmlTree small("<p title=\"t" + std::to_string(i) + "\">" + std::string(std::size_t(i % 300), 'w') + "</p>");
        const HtmlNode* p = HtmlSelector(u"p").first(small.root());
        ASSERT_TRUE(p);
        ASSERT_EQ(htmlAttribute(p, "title"), QStringLiteral("t%1").arg(i));
        ASSERT_EQ(htmlTextBelow(p).size(), i % 300);
    }
}

}  // namespace
}  // namespace kestu
