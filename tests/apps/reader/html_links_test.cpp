// The one-pass reading of a listing's links against the full parser: on
// every page it answers for, the same links with the same targets and
// texts; the forms it does not follow go to the parser instead. A table of
// pages, then a few thousand generated ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/apps/reader/html_links.h"
#include "app/apps/reader/html_tree.h"

namespace kestu::booktext {
namespace {

// The common form both readings are turned into, so that one comparison covers target and text.
// hasHref keeps a link without the attribute apart from one with an empty target.
struct LinkSeen {
    bool hasHref;
    std::string href;
    std::string text;
    bool operator==(const LinkSeen&) const = default;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of LinkSeen. A
// missing target prints as [none], an empty one as [].
void PrintTo(const LinkSeen& link, std::ostream* out)
{
    *out << (link.hasHref ? "[" + link.href + "]" : std::string("[none]")) << " \"" << link.text << "\"";
}

// The parser's answer; none when it gives no tree.
std::optional<std::vector<LinkSeen>> linksByTree(const std::string& html, const HtmlSelector& selector)
{
    const HtmlTree tree(html);
    if (!tree.root())
        return std::nullopt;
    std::vector<LinkSeen> links;
    for (const HtmlNode* link : selector.all(tree.root())) {
        // A null string means the attribute is absent; toStdString would turn null and empty into
        // the same text, so the difference is recorded first.
        const QString href = htmlAttribute(link, "href");
        links.push_back({!href.isNull(), href.toStdString(), htmlTextBelow(link).toStdString()});
    }
    return links;
}

// Passes a refusal on as nullopt. An empty vector is a different answer: the pass read the page
// and found no links.
std::optional<std::vector<LinkSeen>> linksByPass(const std::string& html, const HtmlSelector& selector)
{
    const std::optional<std::vector<HtmlLink>> found = htmlLinksIn(html, selector);
    if (!found)
        return std::nullopt;
    std::vector<LinkSeen> links;
    for (const HtmlLink& link : *found)
        links.push_back({link.hasHref, link.href, link.text});
    return links;
}

// Each page goes through the pass first. Where an answer is expected, the tree's answer must be
// equal; where a refusal is expected, only the refusal is checked and the tree is not asked.
TEST(HtmlLinks, ReadsAsTheFullParserDoesOrLeavesThePageToIt)
{
    struct Case {
        const char* what;
        const char16_t* selector;
        std::string html;
        bool onePass;  // whether the pass answers for it
    };
    // Three thousand links inside nested divs, each with its own number in target and text, so a
    // lost, doubled or swapped link shows in the comparison.
    const std::string many = [] {
        std::string page = "<html><body><div id=\"text\"><div class=\"alst\">";
        for (int i = 0; i < 3000; ++i)
            page += "<a href=\"/author/a" + std::to_string(i) + "/index.html\">Автор " + std::to_string(i) + "</a><br>\n";
        return page + "</div></div></body></html>";
    }();
    // Beyond the parser's memory: it gives no tree, so the pass may not answer.
    std::string tiny;
    // Each link is 8 bytes, so 2 MiB hold 262144 of them. The page is small in bytes and huge in
    // nodes.
    while (tiny.size() < 2 * 1024 * 1024)
        tiny += "<a>x</a>";
    // Proves the premise of the last case: if the parser did give a tree here, expecting a refusal
    // from the pass would be unfounded.
    ASSERT_FALSE(HtmlTree(tiny).root());
    // The cases that expect an answer come mostly first, the refusals after them. The two pages
    // with named references differ only in the bare &# at the end, which alone turns the answer
    // into a refusal.
    const std::vector<Case> cases = {
        {"a listing", u"#text .alst a", many, true},
        {"a whole page with its head", u"#text .alst a",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\" \"x\">\r\n<html lang=ru><head><meta charset=\"utf-8\">"
         "<title>Авторы &amp; книги</title><style>a > b { color: red }</style><script>if (a < b && c) x();</script>"
         "<link rel=stylesheet href=/s.css></head>\r\n<body class=\"page\"><!-- top --><div id=\"text\">"
         "<h1>Авторы</h1><div class=\"x alst y\"><ul><li><a href=\"/author/a/index.html\">А&nbsp;Б</a><li>"
         "<a HREF='/author/b/index.html?x=1&amp;y=2'>В&#1046;&#x416;&laquo;</a></ul></div></div></body></html>",
         true},
        {"no html, head or body tags", u"#bst_l a",
         "  <div id=bst_l><a href=/text/5/index.html>Раз</a> <A href=/text/6/index.html>Два</A></div>", true},
        {"text before the body opens it", u"#text a",
         "<head><title>t</title></head>слово<div id=text><a href=/text/1/index.html>1</a></div>", true},
        {"links outside the selected part", u"#text .alst a",
         "<body><div class=alst><a href=/a>вне</a></div><div id=text><div class=alst><a href=/b>в</a></div>"
         "</div><a href=/c>после</a>",
         true},
        {"paragraphs and lists closed by the rules", u"#text a",
         "<body><div id=text><p>один<p><a href=/1>два</a><div>три</div><ul><li>х<li><a href=/2>у</a></ul>"
         "<dl><dt>т<dd><a href=/3>д</a><dt>е</dl></div>",
         true},
        {"a link with inner elements, text and a script", u"#text a",
         "<div id=text><a href=/1><b>жир</b> <span>и <i>курсив</i></span><br>\n<script>var s = 1;</script></a>"
         "<pre>\n<a href=/2>пре</a></pre></div>",
         true},
        {"every named reference the pass resolves", u"a",
         "<a href='/&amp;&lt;&gt;&quot;&apos;'>&nbsp;&shy;&copy;&laquo;&raquo;&middot;&ndash;&mdash;&lsquo;&rsquo;"
         "&ldquo;&rdquo;&bdquo;&hellip;&sect; &#65;&#x10FFFD;&#xd7ff; a & b &#</a>",
         false},
        {"every named reference the pass resolves, in plain use", u"a",
         "<a href='/&amp;&lt;&gt;&quot;&apos;'>&nbsp;&shy;&copy;&laquo;&raquo;&middot;&ndash;&mdash;&lsquo;&rsquo;"
         "&ldquo;&rdquo;&bdquo;&hellip;&sect; &#65;&#x10FFFD;&#xd7ff; a & b</a>",
         true},
        {"a link without a target, and duplicate attributes", u"#text a",
         "<div id=text><a>нет</a><a href=/first href=/second id=x id=y>два</a></div>", true},
        {"an end tag for nothing open", u"#text a", "<div id=text></span></b><a href=/1>а</a></li></div>", true},
        {"content after the body's end", u"#text a",
         "<body><div id=text></body><a href=/1>после</a></html><a href=/2>ещё</a>", true},
        {"an open link at the end", u"#text a", "<div id=text><a href=/1>хвост", true},
        {"a link left open by a block", u"#text a", "<div id=text><div><a href=/1>а</div>б</div>", false},
        {"a link in a link", u"#text a", "<div id=text><a href=/1>а<a href=/2>б</a></a></div>", false},
        {"misnested formatting", u"#text a", "<div id=text><a href=/1><b>а</a>б</b></div>", false},
        {"a paragraph closing a link", u"#text a", "<div id=text><p><a href=/1>а<p>б</div>", false},
        {"a table", u"#text a", "<div id=text><table><tr><td><a href=/1>а</a></table></div>", false},
        {"a tag the parser does not know", u"#text a", "<div id=text><zz><a href=/1>а</a></zz></div>", false},
        {"a reference the pass does not resolve", u"#text a", "<div id=text><a href=/1>&eacute;</a></div>", false},
        {"a reference without its semicolon", u"#text a", "<div id=text><a href=/1>&amp x</a></div>", false},
        {"a numeric reference the parser replaces", u"#text a", "<div id=text><a href=/1>&#128;</a></div>", false},
        {"a comment of the odd form", u"#text a", "<div id=text><!--><a href=/1>а</a></div>", false},
        {"a second body", u"#text a", "<body><div id=text><body id=x><a href=/1>а</a></div>", false},
        {"selecting other elements", u"#text p", "<div id=text><p>а</p></div>", false},
        {"more tiny nodes than the parser's memory holds", u"a", tiny, false},
    };
    for (const Case& c : cases) {
        const HtmlSelector selector(c.selector);
        const std::optional<std::vector<LinkSeen>> byPass = linksByPass(c.html, selector);
        // Checked in both directions: answering a page that belongs to the parser fails just as
        // refusing a page the pass should read. EXPECT lets the remaining cases run.
        EXPECT_EQ(byPass.has_value(), c.onePass) << c.what;
        if (!byPass)
            continue;
        const std::optional<std::vector<LinkSeen>> byTree = linksByTree(c.html, selector);
        // ASSERT, because the next lines dereference the value.
        ASSERT_TRUE(byTree) << c.what;
        // Two empty lists would agree without proving anything, so each answered page of the table
        // must hold at least one selected link.
        EXPECT_FALSE(byTree->empty()) << c.what;
        EXPECT_EQ(*byPass, *byTree) << c.what;
    }
}

// Pages put together at random: mostly elements opened and closed in turn,
// now and then a tag that breaks the nesting or a form the pass leaves to
// the parser. Where the pass answers, the parser agrees, and the pass
// answers for a good share of them.
TEST(HtmlLinks, GeneratedPagesReadAsTheFullParserDoes)
{
    struct Element {
        const char* open;
        const char* close;
    };
    // An empty close marks an element that is left for the parser's rules, or the end of the page,
    // to close. Upper-case tags, unquoted values and missing spaces between attributes are mixed
    // in on purpose.
    const std::vector<Element> elements = {
        {"<div id=text>", "</div>"}, {"<div class=\"alst x\">", "</div>"}, {"<div id=bst_l>", "</div>"},
        {"<div>", "</div>"}, {"<p>", "</p>"}, {"<p class=alst>", ""}, {"<ul>", "</ul>"}, {"<li>", "</li>"},
        {"<li>", ""}, {"<dl>", "</dl>"}, {"<dt>", ""}, {"<dd>", "</dd>"}, {"<b>", "</b>"}, {"<i>", "</i>"},
        {"<em>", "</em>"}, {"<span class=alst>", "</span>"}, {"<label>", "</label>"}, {"<h2>", "</h2>"},
        {"<section id=text>", "</section>"}, {"<pre>\n", "</pre>"}, {"<a href=\"/author/a_1/index.html\">", "</a>"},
        {"<a href=/text/7/p.2/index.html id=k>", "</a>"}, {"<A HREF='/text/9/index.html?a=1&amp;b'>", "</A>"},
        {"<a>", "</a>"}, {"<a href=\"/x\"id=y>", "</A>"}, {"<a href=/y/>", "</a>"},
        {"<a title=\"&quot;q&quot;\" href='&lt;/a&gt;'>", "</a>"}, {"<P>", "</P>"}, {"<DIV ID=text>", "</DIV>"},
        {"<body class=alst>", ""}, {"<head>", "</head>"}, {"<html id=text>", ""}};
    // Pieces that leave nothing to close later. The script holds a <b> in a string, which must not
    // be read as a tag.
    const std::vector<std::string> loose = {"слово ", " ", "\r\n", "&amp;", "&nbsp;", "&#1046;", "<br>", "<hr>",
                                            "<img src=x>", "<!-- c -->", "<script>var a = '<b>';</script>",
                                            "<title>Т&lt;</title>", "<meta charset=utf-8>", "<!DOCTYPE html>",
                                            "&#x416;"};
    // End tags that may match nothing or the wrong element, start tags whose ends are not kept,
    // and references the pass may not resolve.
    const std::vector<std::string> breaking = {"</div>", "</p>", "</a>", "</b>", "</li>", "</span>", "</body>",
                                               "</html>", "<table>", "<td>", "<zz>", "&x;", "&#0;", "<h3>", "</h2>"};
    const std::vector<const char16_t*> selectors = {u"#text .alst a", u"#bst_l a", u"#text a", u"a",
                                                    u"div a, span a"};
    // A fixed seed with plain remainders gives the same pages on each run and platform, as the
    // standard fixes this generator's sequence but not that of its distributions.
    std::mt19937 random(20261220);
    int answered = 0;
    int withLinks = 0;
    constexpr int kPages = 4000;
    for (int n = 0; n < kPages; ++n) {
        std::string html;
        std::vector<const char*> open;
        // From 5 to 54 steps.
        const int steps = 5 + int(random() % 50);
        for (int k = 0; k < steps; ++k) {
            // Of 100 rolls, 35 open an element, 25 close one, 37 add a loose piece and 3 add a
            // breaking one. With nothing open, the closing rolls fall through to loose pieces.
            // Raising the breaking share would make more pages end in a refusal.
            const unsigned roll = random() % 100;
            if (roll < 35) {
                const Element& e = elements[random() % elements.size()];
                html += e.open;
                if (*e.close)
                    open.push_back(e.close);
            } else if (roll < 60 && !open.empty()) {
                // The newest end tag goes first, which keeps the nesting right. Whatever is still
                // on the stack after the last step stays open in the page.
                html += open.back();
                open.pop_back();
            } else if (roll < 97) {
                html += loose[random() % loose.size()];
            } else {
                html += breaking[random() % breaking.size()];
            }
        }
        const HtmlSelector selector(selectors[random() % selectors.size()]);
        const std::optional<std::vector<LinkSeen>> byPass = linksByPass(html, selector);
        // A refusal is a valid outcome for a generated page; the counts at the end make sure it is
        // not the usual excuse.
        if (!byPass)
            continue;
        ++answered;
        // Counted apart from the answers, since agreeing on a page without links says little.
        withLinks += byPass->empty() ? 0 : 1;
        const std::optional<std::vector<LinkSeen>> byTree = linksByTree(html, selector);
        ASSERT_TRUE(byTree) << html;
        // Stops at the first page that differs and prints it whole, so it can be copied into the
        // table above as a case.
        ASSERT_EQ(*byPass, *byTree) << html;
    }
    // More than 500 of the 4000 pages must be answered and more than 100 must have links.
    // Otherwise a pass that refused nearly everything would go through this test unnoticed.
    EXPECT_GT(answered, kPages / 8);
    EXPECT_GT(withLinks, kPages / 40);
}

}  // namespace
}  // namespace kestu::booktext
