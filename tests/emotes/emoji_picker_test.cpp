// The picker: categories, recents, the section kept for the run, and the
// picture tabs against the fake server on the fake clock.
#include <gtest/gtest.h>

#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include "app/core/prefs.h"
#include "app/emotes/emoji_picker.h"
#include "app/emotes/emote_views.h"
#include "app/emotes/net_picture.h"
#include "app/text/emote_text.h"
#include "tests/support/emote_fixture.h"

namespace kestu {
namespace {

// The bool exists only so that the registration runs during static initialization, before the
// tests. Pickers share their section and category for the run, and the reset keeps one test's
// choice from leaking into the next.
[[maybe_unused]] const bool registeredPickerReset =
    tests::registerSingletonReset(tests::ResetLayer::widgets, [] { resetEmojiPickerState(); });

// Which callbacks are set matters even when they do nothing: the picker offers the GIF section
// here because onGif is present. A given vector must outlive the handlers, which hold only its
// pointer.
EmojiPickerHandlers dockHandlers(std::vector<Gif>* gifs = nullptr)
{
    EmojiPickerHandlers handlers;
    handlers.onPick = [](const QString&) {};
    handlers.onEmote = [](const Emote&) {};
    handlers.onGif = [gifs](const Gif& gif) {
        if (gifs)
            gifs->push_back(gif);
    };
    handlers.onBackspace = [] {};
    return handlers;
}

TEST(EmojiCategories, ExactlyAsListed)
{
    const auto& categories = emojiCategories();
    ASSERT_EQ(categories.size(), 6u);
    const std::pair<QString, int> sizes[] = {{"Smileys", 80}, {"Gestures", 50}, {"Animals", 50}, {"Food", 60}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(categories[i].key, sizes[i].first);
        EXPECT_EQ(categories[i].emoji.size(), sizes[i].second);
    }
    EXPECT_EQ(categories[0].emoji.front(), QStringLiteral("😀"));
    // Escapes make the invisible joiner and selectors plain to see. A list entry that lost its
    // U+FE0F would look much the same but fail here.
    EXPECT_TRUE(categories[0].emoji.contains(QString::fromUtf16(u"\U0001F62E\u200D\U0001F4A8")));
    EXPECT_TRUE(categories[1].emoji.contains(QString::fromUtf16(u"\u270C\uFE0F")));
    EXPECT_TRUE(categories[3].emoji.contains(QString::fromUtf16(u"\U0001F336\uFE0F")));
    EXPECT_EQ(categories[4].emoji.mid(0, 5), (QStringList{QStringLiteral("📱"), QStringLiteral("💻"),
                                                          QString::fromUtf16(u"\u2328\uFE0F"),
                                                          QString::fromUtf16(u"\U0001F5A5\uFE0F"),
                                                          QString::fromUtf16(u"\U0001F5A8\uFE0F")}));
    EXPECT_EQ(categories[5].glyph, QStringLiteral("✅"));
    // A set drops repeats, so equal sizes mean that no emoji is listed twice within its category.
    for (const auto& category : categories)
        EXPECT_EQ(QSet<QString>(category.emoji.begin(), category.emoji.end()).size(), category.emoji.size())
            << category.key.toStdString();
}

class PickerTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        setPrefs(std::make_unique<Prefs>(folder.path()));
    }
};

TEST_F(PickerTest, AFreshInstallShowsSmileysAndKeepsAtMostTwentyFourRecents)
{
    EmojiPicker picker(dockHandlers());
    // Category -1 is the recents. With none yet, the picker shows the smileys and marks their
    // button, though category() still says -1.
    EXPECT_EQ(picker.category(), -1);
    EXPECT_EQ(picker.selectedCategoryButton(), 0);
    EXPECT_EQ(picker.shownEmoji(), emojiCategories()[0].emoji);

    const QStringList animals = emojiCategories()[2].emoji;
    // 25 picks are one more than is kept: animals[0], the oldest, falls out and animals[24] stands
    // first.
    for (int i = 0; i < 25; ++i)
        picker.pick(animals[i]);
    QStringList recents = recentEmoji();
    ASSERT_EQ(recents.size(), 24);
    EXPECT_EQ(recents.front(), animals[24]);
    EXPECT_FALSE(recents.contains(animals[0]));
    // Picking one that is already in the list moves it to the front, so the size stays 24 and no
    // second copy appears.
    picker.pick(animals[10]);
    recents = recentEmoji();
    EXPECT_EQ(recents.size(), 24);
    EXPECT_EQ(recents.front(), animals[10]);
    EXPECT_EQ(recents.count(animals[10]), 1);
    EXPECT_EQ(prefs().getStringList(kRecentEmojiKey).value_or(QStringList()), recents);
    // The picker stays on the smileys it showed; the next one opens on the recents.
    EXPECT_EQ(picker.selectedCategoryButton(), 0);
    EXPECT_EQ(picker.shownEmoji(), emojiCategories()[0].emoji);
    EmojiPicker next(dockHandlers());
    EXPECT_EQ(next.selectedCategoryButton(), -1);
    EXPECT_EQ(next.shownEmoji(), recents);
}

TEST_F(PickerTest, AFailedEmoteInACellKeepsItsNameInsideTheCell)
{
    const QString token = QStringLiteral("<:velkWaveHello:0123456789abcdef>");
    ASSERT_TRUE(emoteTokenAt(token));
    // This starts the load at 31.2 pixels, 1.2 times the glyph size painted below, so that
    // painting meets a picture already known to have failed.
    emotePicture(QStringLiteral("0123456789abcdef"), 26 * 1.2);
    ASSERT_TRUE(tests::waitUntil([] { return emotePictureFailed(QStringLiteral("0123456789abcdef"), 26 * 1.2); }));
    QImage picture(200, 60, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // The cell covers x 70 to 130 of a picture 200 wide, leaving 70 empty pixels on each side
    // where a name that is too long would show. It fills the full height, so only sideways spill
    // can be seen.
    const QRectF cell(70, 0, 60, 60);
    {
        // The scope ends the painter before the pixels are read.
        QPainter p(&picture);
        paintEmojiGlyph(p, cell, token, 26, Qt::white);
    }
    int inside = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) == 0)
                continue;
            // Pixel centres are tested because QRectF counts its edges as inside: the corner of
            // pixel 130 would pass, but its centre at 130.5 does not.
            EXPECT_TRUE(cell.contains(QPointF(x + 0.5, y + 0.5))) << "painted at " << x << "," << y;
            ++inside;
            // One stray pixel is enough; going on could report thousands of them.
            if (!cell.contains(QPointF(x + 0.5, y + 0.5)))
                return;
        }
    // Without this, painting nothing at all would pass.
    EXPECT_GT(inside, 0) << "the name is shown";
}

TEST_F(PickerTest, TwoPicksInARowLandOnTheTabTheUserIsOn)
{
    EmojiPicker picker(dockHandlers());
    const QStringList smileys = emojiCategories()[0].emoji;
    // If the first pick switched the grid to the recents, it would hold a single emoji and index 6
    // below would find nothing.
    picker.pick(picker.shownEmoji().value(5));
    ASSERT_GT(picker.shownEmoji().size(), 6) << "the grid still holds the smileys";
    picker.pick(picker.shownEmoji().value(6));
    EXPECT_EQ(recentEmoji(), (QStringList{smileys[6], smileys[5]}));
    picker.openCategory(-1);
    EXPECT_EQ(picker.shownEmoji(), recentEmoji());
}

TEST_F(PickerTest, TheSectionIsKeptForTheRunWhereTheHostOffersIt)
{
    {
        EmojiPicker dock(dockHandlers());
        EXPECT_EQ(dock.sections(), (QList<EmojiSection>{EmojiSection::emoji, EmojiSection::gif, EmojiSection::emote}));
        // The category is set while the GIF section is open. The two are kept apart, so the sheet
        // below finds category 3 and the next dock finds the GIF section.
        dock.openSection(EmojiSection::gif);
        dock.openCategory(3);
    }
    EmojiPickerHandlers sheetHandlers;
    sheetHandlers.onPick = [](const QString&) {};
    sheetHandlers.onEmote = [](const Emote&) {};
    EmojiPicker sheet(sheetHandlers);
    EXPECT_EQ(sheet.sections(), (QList<EmojiSection>{EmojiSection::emoji, EmojiSection::emote}));
    // The sheet has no onGif and so falls back to the emoji section. That fallback must not
    // overwrite the kept choice, as the dock made after it shows.
    EXPECT_EQ(sheet.section(), EmojiSection::emoji);
    EXPECT_EQ(sheet.category(), 3);
    EmojiPicker dock(dockHandlers());
    EXPECT_EQ(dock.section(), EmojiSection::gif);
}

// Numbers run from "from" upwards, so gifPage(20, 10) lists 20 to 29, with addresses such as
// /g/20.gif and /p/20.gif. Overlapping ranges give pages that share pictures.
QByteArray gifPage(int from, int count)
{
    QByteArray body = R"({"attribution":"Demo","gifs":[)";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(from + i);
        body += (i ? "," : "") + QByteArray(R"({"url":"/g/)") + n + R"(.gif","preview":"/p/)" + n + R"(.gif"})";
    }
    return body + "]}";
}

QString queryKey(const tests::HttpRequest& request, const QString& key)
{
    const auto at = request.path.indexOf('?');
    return QUrlQuery(QString::fromUtf8(request.path.mid(at + 1))).queryItemValue(key, QUrl::FullyDecoded);
}

class PictureTabTest : public PickerTest {
protected:
    void SetUp() override
    {
        PickerTest::SetUp();
        // A request without a page counts as page 1. Both answer and hold are read per request, so
        // a test can change them between loads.
        server.onHttp("GET", "/gifs", [this](const tests::HttpRequest& request) {
            const int page = queryKey(request, "page").isEmpty() ? 1 : queryKey(request, "page").toInt();
            tests::HttpResponse reply{200, {}, answer(queryKey(request, "q"), page)};
            reply.hold = hold.contains(queryKey(request, "q"));
            return reply;
        });
    }
    // Page 1 holds 0 to 23 and later pages 20 to 29, so the second page brings four repeats and
    // six new pictures.
    std::function<QByteArray(const QString&, int)> answer = [](const QString&, int page) {
        return page == 1 ? gifPage(0, 24) : gifPage(20, 10);
    };
    QSet<QString> hold;
    // This counts every request to /gifs, including the one a new tab sends by itself.
    std::size_t searches() const { return server.httpRequests("/gifs").size(); }
};

TEST_F(PictureTabTest, TypingWaitsForQuietAndEnterSearchesAtOnce)
{
    PictureTab tab(true, {});
    ASSERT_TRUE(tests::waitUntil([&] { return !tab.loading(); }));
    ASSERT_EQ(searches(), 1u);
    tab.searchField()->setText("c");
    clock.advance(100);
    tab.searchField()->setText("ca");
    clock.advance(100);
    tab.searchField()->setText("cat");
    // 199 ms plus the debounce have now passed since "c", but one less than the debounce since
    // "cat". A timer that did not restart with each change would already have searched.
    clock.advance(kPictureSearchDebounceMs - 1);
    EXPECT_EQ(searches(), 1u);
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return searches() == 2; }));
    EXPECT_EQ(queryKey(server.httpRequests("/gifs").back(), "q"), "cat");

    tab.searchField()->setText("dog");
    // Enter is raised as the field's signal, and the search must arrive without the fake clock
    // moving.
    QMetaObject::invokeMethod(tab.searchField(), "returnPressed");
    ASSERT_TRUE(tests::waitUntil([&] { return searches() == 3; }));
    // Setting "dog" also began a quiet wait. Had Enter left it running, moving the clock on could
    // send a fourth search.
    clock.advance(1000);
    tests::waitUntil([] { return false; }, 50);
    EXPECT_EQ(searches(), 3u);
}

TEST_F(PictureTabTest, OnlyTheNewestQueryIsShown)
{
    answer = [](const QString& q, int) { return gifPage(q == "old" ? 100 : 200, 3); };
    PictureTab tab(true, {});
    ASSERT_TRUE(tests::waitUntil([&] { return !tab.loading(); }));
    hold = {"old"};
    tab.load("old");
    // The old request must have reached the server before the new one starts, so that its answer
    // really comes last.
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1; }));
    tab.load("new");
    ASSERT_TRUE(tests::waitUntil([&] { return !tab.loading(); }));
    server.releaseHttp();
    tests::waitUntil([] { return false; }, 100);
    EXPECT_EQ(tab.shownQuery(), "new");
    // The new pictures start at 200 and the old ones at 100. The address checked is the preview's,
    // under /p/, not the full GIF's.
    EXPECT_TRUE(tab.pictures().front().url.endsWith("/p/200.gif"));
}

TEST_F(PictureTabTest, PagesOfTwentyFourMeanMoreDuplicatesAreDroppedAndAShortPageTopsUp)
{
    PictureTab tab(true, {});
    tab.resize(420, 400);
    tab.show();
    // The first page does not fill two viewports: the next one comes at once.
    ASSERT_TRUE(tests::waitUntil([&] { return tab.page() == 2; }));
    EXPECT_EQ(queryKey(server.httpRequests("/gifs").back(), "page"), "2");
    // Page 2 repeated 20..23: only 24..29 were added; 10 hits end the paging.
    EXPECT_EQ(tab.pictures().size(), 30u);
    EXPECT_FALSE(tab.more());
    EXPECT_EQ(tab.attribution(), "Demo");

    // 23 hits are one short of a full page, so paging ends there, and the new query has put the
    // page back to 1.
    answer = [](const QString&, int) { return gifPage(0, 23); };
    tab.load("x");
    ASSERT_TRUE(tests::waitUntil([&] { return !tab.loading(); }));
    EXPECT_FALSE(tab.more());
    tests::waitUntil([] { return false; }, 50);
    EXPECT_EQ(tab.page(), 1);
}

TEST_F(PictureTabTest, AFailedFirstPageShowsTheReasonAndRetryLoadsAgain)
{
    // The server answers 200 here, so the error comes from the reason in the body and not from the
    // status.
    answer = [](const QString&, int) { return QByteArray(R"({"gifs":[],"reason":"no GIF key"})"); };
    PictureTab tab(false, {});
    PictureTab gifs(true, {});
    ASSERT_TRUE(tests::waitUntil([&] { return !gifs.loading(); }));
    ASSERT_TRUE(gifs.error());
    EXPECT_EQ(*gifs.error(), "no GIF key");
    // The answer is swapped before the retry, which must clear the error as well as load the two
    // pictures.
    answer = [](const QString&, int) { return gifPage(0, 2); };
    gifs.retry();
    ASSERT_TRUE(tests::waitUntil([&] { return !gifs.loading(); }));
    EXPECT_FALSE(gifs.error());
    EXPECT_EQ(gifs.pictures().size(), 2u);

    // The emote tab without a server to reach.
    ASSERT_TRUE(tests::waitUntil([&] { return !tab.loading(); }));
    EXPECT_TRUE(tab.error());  // the fake server has no "/emotes": it answered 404
    EXPECT_EQ(*tab.error(), "the server answered 404");
}

TEST_F(PictureTabTest, AFailedPreviewTriesItsProxyOnce)
{
    // A second server stands for a foreign host. The preview points there by full address, while
    // the proxy is a bare path that goes to the app's own server.
    tests::FakeServer outside;
    outside.onHttp("GET", "/p.gif", [](const tests::HttpRequest&) { return tests::HttpResponse{404, {}, {}}; });
    server.onHttp("GET", "/proxy/p.gif", [](const tests::HttpRequest&) { return tests::HttpResponse{500, {}, {}}; });
    answer = [&](const QString&, int) {
        return QByteArray(R"({"gifs":[{"url":")") + outside.httpBase().toUtf8() + R"(/g.gif","preview":")" +
               outside.httpBase().toUtf8() + R"(/p.gif","proxy_preview":"/proxy/p.gif"}]})";
    };
    PictureTab tab(true, {});
    ASSERT_TRUE(tests::waitUntil([&] { return !tab.loading() && !tab.pictures().empty(); }));
    // Asking for the picture starts its fetch; the 404 then switches the entry to its proxy.
    tab.pictureOf(0);
    ASSERT_TRUE(tests::waitUntil([&] { return tab.pictures()[0].onFallback; }));
    // The picture is asked for again because after the switch the entry stands for the proxy's
    // picture, not the one returned before.
    NetPicture* proxy = tab.pictureOf(0);
    ASSERT_TRUE(tests::waitUntil([&] { return proxy->state() == NetPicture::State::failed; }));
    // Both addresses have failed by now, and the wait gives a repeated attempt time to show in the
    // counts.
    tests::waitUntil([] { return false; }, 100);
    EXPECT_EQ(outside.httpRequests("/p.gif").size(), 1u);
    // The bearer token must not go to a foreign host; only the proxy request carries it.
    EXPECT_EQ(outside.httpRequests("/p.gif")[0].header("authorization"), "");
    EXPECT_EQ(server.httpRequests("/proxy/p.gif").size(), 1u);
    EXPECT_EQ(server.httpRequests("/proxy/p.gif")[0].header("authorization"), "Bearer tok");
}

}  // namespace
}  // namespace kestu
