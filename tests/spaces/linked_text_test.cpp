#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include "app/core/app_events.h"
#include "app/spaces/linked_text.h"
#include "app/spaces/markdown_lite_view.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

LinkedTextStyle style(int px = 15)
{
    LinkedTextStyle s;
    s.font.setPixelSize(px);
    s.color = QColor(0xFF, 0xFF, 0xFF);
    s.linkColor = QColor(0x80, 0xC0, 0xFF);
    return s;
}

int partWith(const LinkedText& text, const QString& needle)
{
    for (int i = 0; i < text.parts().size(); ++i)
        if (text.parts()[i].text.contains(needle))
            return i;
    return -1;
}

class LinkedTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _saved = markdownLinkRoutes();
        markdownLinkRoutes() = MarkdownLinkRoutes{
            [this](const QString& link) {
                routed.append(link);
                return false;
            },
            [this](const QUrl& url) {
                launched.append(url);
                return launchSucceeds;
            },
            [this](QWidget*) { ++failures; },
        };
    }
    void TearDown() override { markdownLinkRoutes() = _saved; }

    // Taps the middle of the first character of the part holding `needle`.
    bool tapOn(LinkedText& text, const QString& needle)
    {
        const int part = partWith(text, needle);
        EXPECT_GE(part, 0) << needle.toStdString();
        const auto at = text.pointOf(part);
        EXPECT_TRUE(at.has_value());
        return at && text.tap(*at, &view);
    }

    QWidget view;
    QStringList routed;
    QList<QUrl> launched;
    int failures = 0;
    bool launchSucceeds = true;

private:
    MarkdownLinkRoutes _saved;
};

TEST_F(LinkedTextTest, PlainTextStaysOneRunAndTheTrailingBoxEndsTheLastLine)
{
    LinkedText plain(QStringLiteral("Just a plain sentence"), style());
    EXPECT_TRUE(plain.plain());
    EXPECT_EQ(plain.parts().size(), 1);

    LinkedText timed(QStringLiteral("Just a plain sentence"), style());
    timed.setTrailing(QSizeF(40, 14));
    const QSizeF size = timed.layout(400);
    const QRectF box = timed.trailingRect();
    EXPECT_EQ(box.size(), QSizeF(40, 14));
    EXPECT_NEAR(box.right(), size.width(), 1.5);  // last thing on the line
    EXPECT_NEAR(box.bottom(), size.height(), 4);  // sits on the line's foot
    EXPECT_GT(box.left(), timed.layout(400).width() / 2);

    // Too narrow for the box beside the text: it wraps onto a line of its own.
    const QSizeF narrow = timed.layout(QFontMetricsF(style().font).horizontalAdvance("Just a plain sentence") + 5);
    EXPECT_GT(narrow.height(), size.height());
    EXPECT_LT(timed.trailingRect().left(), 5);
}

TEST_F(LinkedTextTest, SpoilersMaskTheirTextUntilTappedAndHideAgainForANewText)
{
    LinkedText text(QStringLiteral("see ||a  b c|| end"), style());
    text.layout(300);
    const int spoiler = partWith(text, "a  b");
    ASSERT_GE(spoiler, 0);
    EXPECT_TRUE(text.shownText().contains(QStringLiteral("see •  • • end")));
    EXPECT_FALSE(text.shownText().contains(QStringLiteral("a  b")));
    EXPECT_TRUE(text.handCursorAt(*text.pointOf(spoiler)));

    EXPECT_TRUE(text.tap(*text.pointOf(spoiler), nullptr));
    EXPECT_TRUE(text.revealed(spoiler));
    EXPECT_TRUE(text.shownText().contains(QStringLiteral("a  b c")));
    EXPECT_GT(text.layout(300).height(), 0);

    text.setText(QStringLiteral("see ||a  b c|| end!"));
    text.layout(300);
    EXPECT_FALSE(text.revealed(partWith(text, "a  b")));
    EXPECT_FALSE(text.shownText().contains(QStringLiteral("a  b")));
}

TEST_F(LinkedTextTest, LinksInSpoilersAndCodeAreNotOpened)
{
    LinkedText spoiled(QStringLiteral("||https://example.org/x|| and `https://example.com @bob`"), style());
    spoiled.layout(600);
    ASSERT_TRUE(tapOn(spoiled, "example.org"));  // uncovers
    EXPECT_TRUE(tapOn(spoiled, "example.org"));  // a tap on the uncovered text: still the spoiler's
    const int code = partWith(spoiled, "example.com");
    EXPECT_FALSE(spoiled.tappable(code));
    EXPECT_FALSE(spoiled.tap(*spoiled.pointOf(code), nullptr));
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_TRUE(routed.isEmpty());
}

TEST_F(LinkedTextTest, LinksOpenThroughTheRoutesAndMentionsAskForTheDirectChat)
{
    std::optional<QString> direct;
    const Subscription sub = openDirectRequests().listen([&](const QString& name) { direct = name; });

    LinkedText text(QStringLiteral("hi @carol, see https://example.org/page and [docs](https://docs.example.org)"),
                    style());
    text.layout(800);
    ASSERT_TRUE(tapOn(text, "@carol"));
    ASSERT_TRUE(tests::waitUntil([&] { return direct.has_value(); }, 1000));
    EXPECT_EQ(*direct, "carol");

    ASSERT_TRUE(tapOn(text, "example.org/page"));
    ASSERT_TRUE(tapOn(text, "docs"));
    EXPECT_EQ(launched, (QList<QUrl>{QUrl("https://example.org/page"), QUrl("https://docs.example.org")}));
    EXPECT_EQ(failures, 0);

    launchSucceeds = false;
    ASSERT_TRUE(tapOn(text, "example.org/page"));
    EXPECT_EQ(failures, 1);

    // Plain words are no target.
    EXPECT_FALSE(tapOn(text, "and"));
}

TEST_F(LinkedTextTest, ProfileModeKeepsMarksLiteralLinksBareDomainsAndIgnoresNames)
{
    LinkedText text(QStringLiteral("**bold** at velk.app by @dave"), style(), true);
    EXPECT_EQ(text.parts()[0].text, QStringLiteral("**bold** at "));
    const int domain = partWith(text, "velk.app");
    ASSERT_GE(domain, 0);
    EXPECT_TRUE(text.parts()[domain].link.has_value());
    EXPECT_FALSE(text.tappable(partWith(text, "@dave")));
}

TEST_F(LinkedTextTest, EmotesBecomeBoxesOfOnePointThreeFiveTheFontButNotInsideLinks)
{
    const QString token = QStringLiteral("<:pog:0123456789ab>");
    LinkedText text(QStringLiteral("wow ") + token, style(20));
    EXPECT_FALSE(text.plain());
    text.layout(500);
    EXPECT_FALSE(text.shownText().contains(token));
    const QSizeF withEmote = text.layout(500);
    EXPECT_GE(withEmote.height(), 27 - 0.5);  // the line grows to the 27 px picture

    LinkedText linked(QStringLiteral("[") + token + QStringLiteral("](https://example.org)"), style(20));
    linked.layout(500);
    EXPECT_TRUE(linked.shownText().contains(token));
}

// An emote whose picture fails is laid out again as its name: before the
// failure as a picture box, after it as ":name:", already failed from the start
// as ":name:" at once; the others stay pictures.
TEST_F(LinkedTextTest, AFailedEmoteIsLaidOutAsItsName)
{
    auto failed = std::make_shared<QStringList>();
    setEmoteFailedCheck([failed](const QString& id) { return failed->contains(id); });
    const QString pog = QStringLiteral("<:pog:0123456789ab>");
    const QString wave = QStringLiteral("<:wave:ZYXWVUTSRQPO>");
    LinkedText text(QStringLiteral("wow ") + pog + QStringLiteral(" and ") + wave, style(20));
    const QSizeF pictures = text.layout(500);
    EXPECT_FALSE(text.emotesChanged());
    EXPECT_FALSE(text.shownText().contains(QStringLiteral(":pog:")));

    failed->append(QStringLiteral("0123456789ab"));
    EXPECT_TRUE(text.emotesChanged());
    const QSizeF named = text.layout(500);
    EXPECT_FALSE(text.emotesChanged());
    EXPECT_TRUE(text.shownText().startsWith(QStringLiteral("wow :pog: and ")));
    EXPECT_FALSE(text.shownText().contains(QStringLiteral(":wave:")));
    EXPECT_NE(named.width(), pictures.width());

    LinkedText later(QStringLiteral("wow ") + pog, style(20));
    later.layout(500);
    EXPECT_EQ(later.shownText(), QStringLiteral("wow :pog:"));
    EXPECT_FALSE(later.emotesChanged());
    setEmoteFailedCheck(nullptr);
}

TEST_F(LinkedTextTest, TheParseIsKeptAcrossWidthsAndInstances)
{
    LinkedText::clearParseCache();
    const int before = LinkedText::parseCount();
    LinkedText first(QStringLiteral("**cached** https://example.org"), style());
    EXPECT_EQ(LinkedText::parseCount(), before + 1);
    first.layout(300);
    first.layout(120);
    LinkedText second(QStringLiteral("**cached** https://example.org"), style());
    second.layout(200);
    EXPECT_EQ(LinkedText::parseCount(), before + 1);
    LinkedText profile(QStringLiteral("**cached** https://example.org"), style(), true);
    EXPECT_EQ(LinkedText::parseCount(), before + 2);
}

// Laid out at one width and then at another, a text comes out as a text laid
// out at the second width from the start: kept lines where nothing wrapped
// and nothing moves, new ones where a line breaks or sits against the right.
TEST_F(LinkedTextTest, AWidthChangeGivesTheLinesAFreshLayoutWouldGive)
{
    const QString longText = QStringLiteral("I think we should move the meeting to Thursday, the room is taken on Wednesday");
    struct Case {
        const char* name;
        QString text;
        double from;
        double to;
        Qt::Alignment alignment = Qt::AlignLeft;
        QSizeF trailing;
    };
    const std::vector<Case> cases = {
        {"short", QStringLiteral("ok"), 300, 310, Qt::AlignLeft, {}},
        {"two lines of its own", QStringLiteral("first line\nsecond line"), 300, 280, Qt::AlignLeft, {}},
        {"wrapped, then wider", longText, 200, 700, Qt::AlignLeft, {}},
        {"one line, then too narrow", longText, 700, 150, Qt::AlignLeft, {}},
        {"right to left", QStringLiteral("مرحبا بالعالم كيف حالك"), 300, 340, Qt::AlignLeft, {}},
        {"emoji", QStringLiteral("😂🎉"), 300, 301, Qt::AlignLeft, {}},
        {"with its time box", QStringLiteral("see you"), 300, 320, Qt::AlignLeft, QSizeF(30, 12)},
        {"right-aligned", QStringLiteral("ok"), 300, 320, Qt::AlignRight, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedTextStyle st = style();
        st.alignment = c.alignment;
        LinkedText moved(c.text, st);
        LinkedText fresh(c.text, st);
        if (!c.trailing.isEmpty()) {
            moved.setTrailing(c.trailing);
            fresh.setTrailing(c.trailing);
        }
        moved.layout(c.from);
        const QSizeF size = moved.layout(c.to);
        EXPECT_EQ(size, fresh.layout(c.to));
        EXPECT_EQ(moved.trailingRect(), fresh.trailingRect());
        EXPECT_EQ(moved.rangeRects(0, moved.cursorEnd()), fresh.rangeRects(0, fresh.cursorEnd()));
        EXPECT_EQ(moved.cursorAt(QPointF(c.to - 2, 4)), fresh.cursorAt(QPointF(c.to - 2, 4)));
    }
}

// A typed line break starts a new line, whatever marks the text holds, and
// a copy of the whole gives the breaks back as typed.
TEST_F(LinkedTextTest, LineBreaksStartNewLinesAndCopyBackAsTyped)
{
    const std::vector<std::pair<const char*, QString>> cases = {
        {"plain", QStringLiteral("line one\nline two\nline three")},
        {"bold first line", QStringLiteral("**line one**\nline two\nline three")},
        {"a link on the middle line", QStringLiteral("line one\nsee https://example.org\nline three")},
        {"an empty line between", QStringLiteral("line one\n\nline three")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        LinkedText linked(text, style());
        const QSizeF size = linked.layout(600);
        const QList<QRectF> rects = linked.rangeRects(0, linked.cursorEnd());
        QList<double> tops;
        for (const QRectF& rect : rects)
            if (!tops.contains(rect.top()))
                tops.append(rect.top());
        const int expected = int(text.count(QLatin1Char('\n'))) + 1;
        // An empty line has nothing to cover; the height still counts it.
        EXPECT_GE(tops.size(), expected - int(text.count(QStringLiteral("\n\n"))));
        EXPECT_GE(size.height(), expected * QFontMetricsF(style().font).height() - 1);
        EXPECT_LT(size.width(), QFontMetricsF(style().font).horizontalAdvance(text) - 20);
        QString copied = linked.plainRange(0, linked.cursorEnd());
        EXPECT_EQ(copied.count(QLatin1Char('\n')), text.count(QLatin1Char('\n'))) << copied.toStdString();
    }
}

// Texts that repeat share their lines: the second of two alike texts is not
// laid out again, yet each draws what a layout of its own would, and one
// laid out anew, or with a spoiler uncovered, leaves the other as it was.
TEST_F(LinkedTextTest, AlikeTextsShareTheirLinesAndEachDrawsAsItsOwnWould)
{
    const auto drawn = [](const LinkedText& text) {
        QImage image(320, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        text.paint(p, QPointF(4, 4));
        return image;
    };
    const struct {
        const char* name;
        QString text;
        bool inked;  // drawn in the text's colour (colour emoji are not)
    } cases[] = {
        {"plain", QStringLiteral("see you tomorrow then, the room is booked from nine"), true},
        {"emoji", QStringLiteral("🎉🎉🎉"), false},
        {"marks and a link", QStringLiteral("look at **this**: https://example.org/docs (details inside)"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedText first(c.text, style());
        first.setTrailing(QSizeF(30, 12));
        const QSizeF size = first.layout(300);
        const QImage firstImage = drawn(first);

        const int made = LinkedText::layoutsMade();
        LinkedText second(c.text, style());
        second.setTrailing(QSizeF(30, 12));
        EXPECT_EQ(second.layout(300), size);
        EXPECT_EQ(LinkedText::layoutsMade(), made) << "the second was laid out again";
        EXPECT_EQ(second.trailingRect(), first.trailingRect());
        EXPECT_EQ(drawn(second), firstImage);
        EXPECT_EQ(second.rangeRects(0, second.cursorEnd()), first.rangeRects(0, first.cursorEnd()));

        // Another colour or another box is another look: laid out apart.
        LinkedTextStyle red = style();
        red.color = QColor(0xFF, 0x40, 0x40);
        LinkedText reddened(c.text, red);
        reddened.setTrailing(QSizeF(30, 12));
        reddened.layout(300);
        EXPECT_EQ(LinkedText::layoutsMade(), made + 1);
        if (c.inked)
            EXPECT_NE(drawn(reddened), firstImage);
        LinkedText boxless(c.text, style());
        boxless.layout(300);
        EXPECT_EQ(LinkedText::layoutsMade(), made + 2);

        // One laid out narrower gets lines of its own; the other keeps its.
        LinkedText fresh(c.text, style());
        fresh.setTrailing(QSizeF(30, 12));
        const QSizeF narrow = fresh.layout(40);
        EXPECT_EQ(first.layout(40), narrow);
        EXPECT_EQ(second.size(), size);
        EXPECT_EQ(drawn(second), firstImage);
    }

    // A spoiler uncovered in one stays covered in the other.
    const QString secret = QStringLiteral("the answer is ||forty two||");
    LinkedText shown(secret, style());
    LinkedText hidden(secret, style());
    shown.layout(300);
    hidden.layout(300);
    const QImage covered = drawn(hidden);
    ASSERT_TRUE(tapOn(shown, QStringLiteral("forty")));
    EXPECT_TRUE(shown.shownText().contains(QStringLiteral("forty two")));
    EXPECT_FALSE(hidden.shownText().contains(QStringLiteral("forty two")));
    EXPECT_EQ(drawn(hidden), covered);
    EXPECT_NE(drawn(shown), covered);
}

TEST_F(LinkedTextTest, HostileTextsLayOutWithinTheirWidth)
{
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"long word", QString(10000, QLatin1Char('w'))},
        {"combining run", QStringLiteral("a") + QString(3000, QChar(0x0301))},
        {"bidi override", QStringLiteral("\u202Eevil text https://example.org")},
        {"deep marks", QString(20, QLatin1Char('*')) + QStringLiteral("x") + QString(20, QLatin1Char('*')) +
                           QString(40, QLatin1Char('~')) + QStringLiteral("||y||")},
    };
    QImage canvas(320, 200, QImage::Format_ARGB32_Premultiplied);
    for (const auto& c : cases) {
        LinkedText text(c.text, style());
        text.setTrailing(QSizeF(30, 12));
        const QSizeF size = text.layout(300);
        EXPECT_LE(size.width(), 300) << c.name;
        EXPECT_GT(size.height(), 0) << c.name;
        EXPECT_TRUE(QRectF(0, 0, 300.5, size.height() + 0.5).contains(text.trailingRect())) << c.name;
        QPainter p(&canvas);
        text.paint(p, QPointF());
    }
    // An override left open does not carry the box to the start of the line.
    LinkedText rtl(QStringLiteral("\u202Eabc"), style());
    rtl.setTrailing(QSizeF(30, 12));
    rtl.layout(300);
    EXPECT_GT(rtl.trailingRect().left(), 10);
}

}  // namespace
}  // namespace kestu

namespace kestu {
namespace {

// A long list's texts: only the last used keep their laid-out lines; one
// laid out again draws, hits and measures as it did, at the width it had,
// and keeps a spoiler it uncovered.
TEST_F(LinkedTextTest, OnlyTheTextsUsedLastStayLaidOutAndTheOthersComeBackAsTheyWere)
{
    const QString body = QStringLiteral("Meet at **eight** near https://example.org/trail and ||bring rope|| please");
    const double width = 140;
    LinkedText first(body, style());
    const QSizeF size = first.layout(width);
    QImage before(200, 120, QImage::Format_ARGB32_Premultiplied);
    before.fill(Qt::black);
    {
        QPainter p(&before);
        first.paint(p, QPointF(4, 4));
    }
    const int link = partWith(first, QStringLiteral("example.org"));
    const auto linkAt = first.pointOf(link);
    ASSERT_TRUE(linkAt.has_value());
    const int end = first.cursorEnd();
    const QString shown = first.shownText();

    // Enough other texts laid out after it to push it out of the kept ones.
    std::vector<std::unique_ptr<LinkedText>> others;
    for (int i = 0; i < LinkedText::kLaidOutKept + 20; ++i) {
        others.push_back(std::make_unique<LinkedText>(QStringLiteral("Message number %1").arg(i), style()));
        others.back()->layout(width);
        EXPECT_LE(LinkedText::laidOutCount(), LinkedText::kLaidOutKept);
    }
    EXPECT_EQ(LinkedText::laidOutCount(), LinkedText::kLaidOutKept);

    // Measured again at its width it keeps its size without laying out.
    EXPECT_EQ(first.layout(width), size);
    EXPECT_EQ(first.size(), size);
    // Drawn and asked, it lays itself out again the same.
    QImage after(200, 120, QImage::Format_ARGB32_Premultiplied);
    after.fill(Qt::black);
    {
        QPainter p(&after);
        first.paint(p, QPointF(4, 4));
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(first.pointOf(link), linkAt);
    EXPECT_EQ(first.hitAt(*linkAt).kind, LinkedText::HitKind::link);
    EXPECT_EQ(first.cursorEnd(), end);
    EXPECT_EQ(first.shownText(), shown);

    // An uncovered spoiler stays uncovered across a release.
    ASSERT_TRUE(tapOn(first, QStringLiteral("rope")));
    const QString uncovered = first.shownText();
    EXPECT_TRUE(uncovered.contains(QStringLiteral("bring rope")));
    {
        QPainter p(&after);
        for (auto& other : others)
            other->paint(p, QPointF());
    }
    EXPECT_EQ(first.shownText(), uncovered);
    // A new width lays it out anew.
    EXPECT_GT(first.layout(60).height(), size.height());
    others.clear();
    EXPECT_EQ(LinkedText::laidOutCount(), 1);
}

// An emote that fails while its text is not laid out comes back as its name,
// and the owner is told to measure again.
TEST_F(LinkedTextTest, AnEmoteThatFailsWhileTheTextIsReleasedAsksForAMeasure)
{
    auto failed = std::make_shared<QStringList>();
    setEmoteFailedCheck([failed](const QString& id) { return failed->contains(id); });
    LinkedText text(QStringLiteral("wow <:pog:0123456789ab> there"), style(20));
    const QSizeF pictures = text.layout(500);
    std::vector<std::unique_ptr<LinkedText>> others;
    for (int i = 0; i < LinkedText::kLaidOutKept; ++i) {
        others.push_back(std::make_unique<LinkedText>(QStringLiteral("Other %1").arg(i), style()));
        others.back()->layout(500);
    }
    failed->append(QStringLiteral("0123456789ab"));
    EXPECT_EQ(text.layout(500), pictures);  // released: its kept size
    EXPECT_TRUE(text.shownText().contains(QStringLiteral(":pog:")));
    EXPECT_TRUE(text.emotesChanged());
    const QSizeF named = text.layout(500);
    EXPECT_NE(named.width(), pictures.width());
    EXPECT_FALSE(text.emotesChanged());
    setEmoteFailedCheck(nullptr);
}

}  // namespace
}  // namespace kestu
