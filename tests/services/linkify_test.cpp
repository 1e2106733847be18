/*
 * Checks how linkify cuts a string into plain, link and mention parts, and how hasLink, ownPostIn,
 * ownHandleIn and ownInviteIn judge a single link. The linkify cases sit in a parameter table run
 * by one test body, with expected parts built by the small helpers text, link and mention. The
 * own-link tests loop over local tables instead and pass ownHost as the callback that decides
 * which web hosts count as the app's own. No state is changed between tests, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include "app/text/linkify.h"

namespace kestu {

// Kept outside the unnamed namespace because gtest finds PrintTo by argument-dependent lookup,
// which would not see it in there. Failed comparisons then show lines such as Mention(@ann) for a
// part.
void PrintTo(const TextSpanPart& part, std::ostream* os) { *os << part.toString().toStdString(); }

namespace {

TextSpanPart text(const QString& s) { return {s, std::nullopt, std::nullopt}; }

TextSpanPart link(const QString& s, const QString& address) { return {s, address, std::nullopt}; }

TextSpanPart link(const QString& s) { return link(s, s); }

// The shown text keeps the @ sign while the name field goes without it, so mention("abc") expects
// "@abc" and "abc".
TextSpanPart mention(const QString& name) { return {u'@' + name, std::nullopt, name}; }

struct LinkifyCase {
    // Becomes the last piece of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores; gtest stops at registration otherwise.
    const char* name;
    QString input;
    // True turns mentions off and bare domains on. "velk.app" then links by itself, but
    // "example.de" stays plain until a path or query follows, as in "example.de/x" or "a.de?q=1".
    bool profile;
    QList<TextSpanPart> parts;

    friend void PrintTo(const LinkifyCase& c, std::ostream* os) { *os << c.name; }
};

// The table registers this suite as Cases/Linkify, so the plain TEST(Linkify, ...) tests further
// down form a separate suite and do not clash with the fixture.
class Linkify : public ::testing::TestWithParam<LinkifyCase> {};

TEST_P(Linkify, SplitsTextIntoParts)
{
    const LinkifyCase& c = GetParam();
    const QList<TextSpanPart> parts = linkify(c.input, c.profile);
    EXPECT_EQ(parts, c.parts);
    // Joining the shown texts must give back the input exactly, so no character may be lost,
    // doubled or altered. This also catches a table row whose expected parts do not add up to its
    // own input.
    QString joined;
    for (const TextSpanPart& part : parts)
        joined += part.text;
    EXPECT_EQ(joined, c.input);
}

// Exactly 32 characters (26 letters, an underscore, five digits), the longest name accepted. With
// one more x the whole word stays plain text instead of being cut to a 32-character mention.
const QString name32 = QStringLiteral("abcdefghijklmnopqrstuvwxyz_12345");

INSTANTIATE_TEST_SUITE_P(
    Cases, Linkify,
    ::testing::Values(
        LinkifyCase{"Empty", "", false, {text("")}},
        LinkifyCase{"NoLinks", "just words, no links.", false, {text("just words, no links.")}},
        LinkifyCase{"ParenthesesAndFullStop",
                    "see (https://a.com/x).",
                    false,
                    {text("see ("), link("https://a.com/x"), text(").")}},
        LinkifyCase{"BalancedParenthesisKept",
                    "https://en.wikipedia.org/wiki/Foo_(bar). next",
                    false,
                    {link("https://en.wikipedia.org/wiki/Foo_(bar)"), text(". next")}},
        LinkifyCase{"BalancedParenthesisThenComma",
                    "https://x.org/a_(b), ok",
                    false,
                    {link("https://x.org/a_(b)"), text(", ok")}},
        LinkifyCase{
            "ExtraClosingParenthesisCut", "https://x.org/a(b))", false, {link("https://x.org/a(b)"), text(")")}},
        LinkifyCase{"AllTrailingCharacters",
                    "https://x.org/p.,;:!?)]}'\u00bb\u2026 end",
                    false,
                    {link("https://x.org/p"), text(".,;:!?)]}'\u00bb\u2026 end")}},
        LinkifyCase{"StopsAtQuoteAndBrackets",
                    "\"https://x.org/q\" <http://y.org>",
                    false,
                    {text("\""), link("https://x.org/q"), text("\" <"), link("http://y.org"), text(">")}},
        LinkifyCase{"WwwGetsScheme",
                    "go to WwW.Site.com/A!",
                    false,
                    {text("go to "), link("WwW.Site.com/A", "https://WwW.Site.com/A"), text("!")}},
        LinkifyCase{"WwwAtTheStart", "www.x.org", false, {link("www.x.org", "https://www.x.org")}},
        LinkifyCase{"NearlyMarkers", "at 10:30, ww.x.org or a:/b", false, {text("at 10:30, ww.x.org or a:/b")}},
        LinkifyCase{"CapitalSchemeKept", "HTTPS://EXAMPLE.COM/X", false, {link("HTTPS://EXAMPLE.COM/X")}},
        LinkifyCase{"NoBareDomainsInChat", "velk.app is nice", false, {text("velk.app is nice")}},
        LinkifyCase{"TwoCharacterName", "@ab hi", false, {text("@ab hi")}},
        LinkifyCase{"ThreeCharacterName", "@abc", false, {mention("abc")}},
        LinkifyCase{"ThirtyTwoCharacterName", u'@' + name32, false, {mention(name32)}},
        LinkifyCase{"ThirtyThreeCharacterName", u'@' + name32 + u'x', false, {text(u'@' + name32 + u'x')}},
        LinkifyCase{"MentionAfterParenthesis", "(@alice)", false, {text("("), mention("alice"), text(")")}},
        LinkifyCase{"MentionEndsAtDot", "hi @bob_1.smith", false, {text("hi "), mention("bob_1"), text(".smith")}},
        LinkifyCase{"EmailIsPlain", "write to ann@example.com", false, {text("write to ann@example.com")}},
        LinkifyCase{"NoBreakSpaceIsWhiteSpace", "hi\u00a0@abc", false, {text("hi\u00a0"), mention("abc")}},
        LinkifyCase{"NextLineIsNotWhiteSpace", "hi\u0085@abc", false, {text("hi\u0085@abc")}},
        LinkifyCase{
            "LinkEndsAtNoBreakSpace", "https://x.org\u00a0next", false, {link("https://x.org"), text("\u00a0next")}},
        LinkifyCase{"ProfileNamesArePlain",
                    "@alice and www.x.org",
                    true,
                    {text("@alice and "), link("www.x.org", "https://www.x.org")}},
        LinkifyCase{"ProfileBareDomain",
                    "visit velk.app.",
                    true,
                    {text("visit "), link("velk.app", "https://velk.app"), text(".")}},
        LinkifyCase{"ProfileCyrillicEnding",
                    "VELK.\u0420\u0424 \u0441\u0430\u0439\u0442",
                    true,
                    {link("VELK.\u0420\u0424", "https://VELK.\u0420\u0424"), text(" \u0441\u0430\u0439\u0442")}},
        LinkifyCase{"ProfileOtherEndingNeedsPath",
                    "example.de and example.de/x and a.de?q=1",
                    true,
                    {text("example.de and "), link("example.de/x", "https://example.de/x"), text(" and "),
                     link("a.de?q=1", "https://a.de?q=1")}},
        LinkifyCase{"ProfileEmailDomainNotTaken", "mail a@b.com", true, {text("mail a@b.com")}},
        LinkifyCase{
            "ProfileEndingFollowedByLabel", "a.com.evil x.com- x.comma", true, {text("a.com.evil x.com- x.comma")}},
        LinkifyCase{"ProfileDomainInParentheses",
                    "(velk.app).",
                    true,
                    {text("("), link("velk.app", "https://velk.app"), text(").")}},
        LinkifyCase{"LoneSurrogateKept",
                    QStringLiteral("a") + QChar(0xD800) + " https://x.org",
                    false,
                    {text(QStringLiteral("a") + QChar(0xD800) + " "), link("https://x.org")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Linkify, DiagnosticText)
{
    EXPECT_EQ(text("a").toString(), "Text(a)");
    EXPECT_EQ(link("w.x", "https://w.x").toString(), "Link(w.x -> https://w.x)");
    EXPECT_EQ(mention("ann").toString(), "Mention(@ann)");
}

// Mentions and bare domains do not count, nor does a scheme with nothing after it. The scheme is
// matched in any letter case.
TEST(Linkify, HasLinkCountsWebLinksOnly)
{
    EXPECT_TRUE(hasLink("see HTTP://x.org"));
    EXPECT_TRUE(hasLink("www.x.org"));
    EXPECT_FALSE(hasLink("@alice"));
    EXPECT_FALSE(hasLink("velk.app"));
    EXPECT_FALSE(hasLink(""));
    EXPECT_FALSE(hasLink("https://"));
}

bool ownHost(const QString& host)
{
    const QString h = host.toLower();
    return h == u"velk.app" || h == u"kestu.example";
}

struct PostCase {
    const char* link;
    // An empty optional means the link must not be taken as a post link.
    std::optional<qint64> id;
};

// An id has just one accepted spelling: zero, a sign, a leading zero or a trailing slash gives no
// result, while a query and fragment are ignored. The largest qint64, 9223372036854775807, is
// accepted, and one more must be refused rather than wrap round.
TEST(OwnLinks, PostLinks)
{
    const PostCase cases[] = {
        {"kestu://post/42", 42},
        {"https://velk.app/p/42", 42},
        {"http://VELK.app/p/42?x=1#c", 42},
        {"https://kestu.example/p/9223372036854775807", 9223372036854775807LL},
        {"https://velk.app/p/9223372036854775808", std::nullopt},
        {"https://velk.app/p/99999999999999999999", std::nullopt},
        {"https://velk.app/p/42/", std::nullopt},
        {"https://velk.app/p/042", std::nullopt},
        {"https://velk.app/p/0", std::nullopt},
        {"https://velk.app/p/-1", std::nullopt},
        {"https://velk.app/q/42", std::nullopt},
        {"https://other.org/p/42", std::nullopt},
        {"ftp://velk.app/p/42", std::nullopt},
        {"kestu://post/42/", std::nullopt},
        {"kestu://post/", std::nullopt},
        {"kestu://posts/42", std::nullopt},
        {"not a link", std::nullopt},
        {"http://[broken/p/1", std::nullopt},
    };
    // Streaming the link names the failing row, and EXPECT_EQ lets the remaining rows run.
    for (const PostCase& c : cases)
        EXPECT_EQ(ownPostIn(c.link, ownHost), c.id) << c.link;
}

TEST(OwnLinks, DeepLinkNeedsNoHostTest)
{
    EXPECT_EQ(ownPostIn("kestu://post/7", {}), 7);
    EXPECT_EQ(ownPostIn("https://velk.app/p/7", {}), std::nullopt);
    EXPECT_EQ(ownHandleIn("https://velk.app/alice", {}), std::nullopt);
}

struct TextCase {
    const char* link;
    std::optional<QString> result;
};

// Handles follow the 3 to 32 character limits of mentions. One leading @ and, unlike for posts,
// one trailing slash are dropped, but a second path segment such as "/alice/posts" refuses the
// link.
TEST(OwnLinks, HandleLinks)
{
    const TextCase cases[] = {
        {"https://velk.app/alice", "alice"},
        {"https://velk.app/@alice", "alice"},
        {"https://velk.app/alice/", "alice"},
        {"https://velk.app/alice?tab=posts#top", "alice"},
        {"https://velk.app/abc", "abc"},
        {"https://velk.app/abcdefghijklmnopqrstuvwxyz_12345", "abcdefghijklmnopqrstuvwxyz_12345"},
        {"https://velk.app/abcdefghijklmnopqrstuvwxyz_123456", std::nullopt},
        {"https://velk.app/ab", std::nullopt},
        {"https://velk.app/alice/posts", std::nullopt},
        {"https://velk.app/", std::nullopt},
        {"https://velk.app/al-ice", std::nullopt},
        {"https://other.org/alice", std::nullopt},
        {"kestu://post/alice", std::nullopt},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ownHandleIn(c.link, ownHost), c.result) << c.link;
}

// The code must be exactly 22 characters long, so 21 and 23 are refused, and so are capital hex
// digits. A trailing slash is accepted and left out of the result.
TEST(OwnLinks, InviteLinks)
{
    const TextCase cases[] = {
        {"https://velk.app/i/0123456789abcdef012345", "0123456789abcdef012345"},
        {"https://velk.app/i/0123456789abcdef012345/", "0123456789abcdef012345"},
        {"https://velk.app/i/0123456789ABCDEF012345", std::nullopt},
        {"https://velk.app/i/0123456789abcdef01234", std::nullopt},
        {"https://velk.app/i/0123456789abcdef0123456", std::nullopt},
        {"https://velk.app/j/0123456789abcdef012345", std::nullopt},
        {"https://other.org/i/0123456789abcdef012345", std::nullopt},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ownInviteIn(c.link, ownHost), c.result) << c.link;
}

}  // namespace
}  // namespace kestu
