// The media tabs of the in-chat search against the fake server: the first
// page, tab changes (during a load, the same tab again), where paging stops
// (hasMore false, a repeated page), the tiles and rows, and a large grid
// that loads only the pictures on screen.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/media_views/cached_image.h"
#include "app/screens/chat/history_media.h"
#include "app/widgets/segmented_tabs.h"
#include "tests/support/pictures.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The view under test opens this chat, and mediaItem stamps the same id on each item it builds.
constexpr std::uint64_t kMediaChat = 78;

// The attachment id is 1000 plus the message id, so message 5 carries attachment 1005. The large
// grid test registers its thumbnail paths by the same sum, and the two must change together. An
// empty `filename` becomes "file-5"; an empty title or artist leaves its field unset.
ChatMessage mediaItem(std::uint64_t id, const std::string& mime, bool thumb = true, const std::string& title = {},
                      const std::string& artist = {}, const std::string& filename = {})
{
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(kMediaChat);
    Attachment* a = m.mutable_attachment();
    a->set_id(1000 + id);
    a->set_mime_type(mime);
    a->set_size(2048);
    a->set_has_thumbnail(thumb);
    a->set_filename(filename.empty() ? "file-" + std::to_string(id) : filename);
    if (!title.empty())
        a->set_title(title);
    if (!artist.empty())
        a->set_artist(artist);
    m.set_attachment_id(a->id());
    return m;
}

// Both ends are included, newest first: pictures(100, 71) gives 30 items. The check on `id > 0`
// matters when `oldest` is 0, since an unsigned id is never below 0 and would wrap round instead
// of ending the loop.
std::vector<ChatMessage> pictures(std::uint64_t newest, std::uint64_t oldest)
{
    std::vector<ChatMessage> list;
    for (auto id = newest; id >= oldest && id > 0; --id)
        list.push_back(mediaItem(id, "image/jpeg"));
    return list;
}

// Shows the view in a real window and keeps its search requests unanswered in `asks`. A test
// replies to them by index, so it chooses when an answer comes and in which order.
class HistoryMediaTabs : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The handler is set before the view exists, so the request sent on creation is caught
        // too. Returning nullopt leaves the request open until a test calls answer().
        server.on(Envelope::kSearchHistoryRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            asks.push_back(request);
            return std::nullopt;
        });
        signIn({{anna, QStringLiteral("tok-anna")}});
        window = std::make_unique<QWidget>();
        window->resize(400, 600);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The window is the view's parent and deletes it; `view` is only a pointer to look
        // through.
        view = new HistoryMedia(kMediaChat, [this](const ChatMessage& m) { opened.push_back(m.id()); }, window.get());
        column->addWidget(view);
        window->show();
        // Tests may use ask(0) straight away because the first request is known to have arrived
        // here.
        ASSERT_TRUE(waitUntil([this] { return asks.size() == 1; }));
    }

    // The window goes first, and the view with it, while the session and the server of the base
    // fixture still stand.
    void TearDown() override
    {
        window.reset();
        SessionFixture::TearDown();
    }

    // Replies to the request recorded at `index`, not to the latest one, which lets a test answer
    // an abandoned request late. An index not yet recorded throws from at().
    void answer(std::size_t index, const std::vector<ChatMessage>& items, bool hasMore)
    {
        Envelope reply;
        auto* page = reply.mutable_search_history_response();
        for (const ChatMessage& item : items)
            *page->add_messages() = item;
        page->set_has_more(hasMore);
        server.reply(asks.at(index), reply);
    }
    bool settled() { return waitUntil([this] { return !view->loading(); }); }
    bool asked(std::size_t count) { return waitUntil([&] { return asks.size() >= count; }); }
    // The condition never holds, so the wait runs to its limit. Tests use it before checking that
    // something did not happen.
    void quietly() { waitUntil([] { return false; }, 150); }
    // Pending events run first so that the scroll bar's maximum takes in the items just added;
    // otherwise the jump could end short of the real end.
    void toEnd()
    {
        QApplication::processEvents();
        view->scroll()->verticalScrollBar()->setValue(view->scroll()->verticalScrollBar()->maximum());
    }
    // The reference points into `asks`, which may move its elements when another request is
    // recorded, so read it at once and don't keep it.
    const SearchHistoryRequest& ask(std::size_t index) const { return asks.at(index).search_history_request(); }

    std::vector<Envelope> asks;
    std::unique_ptr<QWidget> window;
    HistoryMedia* view = nullptr;
    std::vector<std::uint64_t> opened;
};

// A `before_id` of 0 asks from the newest item on. After the empty answer with hasMore false, a
// direct load() must send nothing, so the count stays at 1.
TEST_F(HistoryMediaTabs, TheFirstPageGoesOutAtOnceAndAnEmptyChatSaysNothingFound)
{
    EXPECT_EQ(ask(0).media_filter(), "media");
    EXPECT_EQ(ask(0).query(), "");
    EXPECT_EQ(ask(0).before_id(), 0u);
    EXPECT_EQ(ask(0).limit(), 30u);
    EXPECT_FALSE(ask(0).scan_cursor());
    EXPECT_EQ(view->body(), HistoryMedia::Body::spinner);
    EXPECT_EQ(view->tabs()->labels().size(), 3);
    answer(0, {}, false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->body(), HistoryMedia::Body::nothing);
    view->load();
    quietly();
    EXPECT_EQ(asks.size(), 1u);
}

TEST_F(HistoryMediaTabs, SwitchingDuringALoadDropsTheOldTabAndTheSameTabDoesNothing)
{
    // Request 0, for the media tab, is still open when the files tab is clicked, so two requests
    // are under way from here on.
    QTest::mouseClick(view->tabs(), Qt::LeftButton, {}, view->tabs()->tabRect(1).center());
    EXPECT_EQ(view->tab(), MediaTab::files);
    EXPECT_EQ(view->tabs()->selected(), 1);
    ASSERT_TRUE(asked(2));
    EXPECT_EQ(ask(1).media_filter(), "files");
    answer(0, pictures(50, 45), true);  // the media page, late
    quietly();
    // The late page holds six pictures and says there are more. It must neither fill the files tab
    // nor end the loading state that belongs to request 1.
    EXPECT_TRUE(view->items().empty());
    EXPECT_TRUE(view->loading());
    answer(1, {mediaItem(30, "application/zip")}, false);
    ASSERT_TRUE(settled());
    ASSERT_EQ(view->items().size(), 1u);
    EXPECT_EQ(view->items()[0].id(), 30u);

    view->pick(MediaTab::files);
    quietly();
    EXPECT_EQ(asks.size(), 2u);
    EXPECT_EQ(view->items().size(), 1u);
}

TEST_F(HistoryMediaTabs, PagingStopsOnHasMoreFalseAndOnARepeatedPage)
{
    // Ids 100 down to 71 are 30 items, a whole page. The next request asks below the last of them,
    // hence `before_id` 71.
    answer(0, pictures(100, 71), true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->footer(), HistoryMedia::Footer::more);
    view->load();
    ASSERT_TRUE(asked(2));
    EXPECT_EQ(ask(1).before_id(), 71u);
    // The server repeats the page: nothing is added twice and paging ends.
    answer(1, pictures(100, 71), true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->items().size(), 30u);
    EXPECT_FALSE(view->hasMore());
    EXPECT_EQ(view->footer(), HistoryMedia::Footer::none);
    // Paging can be started by scrolling and by load(); both are tried, and the count must stay at
    // 2.
    toEnd();
    view->load();
    quietly();
    EXPECT_EQ(asks.size(), 2u);

    // On another tab, a page overlapping the last keeps each item once, and
    // hasMore false ends it.
    view->pick(MediaTab::music);
    ASSERT_TRUE(asked(3));
    answer(2, {mediaItem(9, "audio/ogg"), mediaItem(8, "audio/ogg")}, true);
    ASSERT_TRUE(settled());
    view->load();
    ASSERT_TRUE(asked(4));
    // The new tab pages from its own last item, 8, and not from the 71 reached on the media tab.
    EXPECT_EQ(ask(3).before_id(), 8u);
    answer(3, {mediaItem(8, "audio/ogg"), mediaItem(7, "audio/ogg")}, false);
    ASSERT_TRUE(settled());
    // The pages 9, 8 and 8, 7 overlap in one item, which leaves 9, 8 and 7.
    EXPECT_EQ(view->items().size(), 3u);
    EXPECT_EQ(view->footer(), HistoryMedia::Footer::none);
    EXPECT_EQ(view->list()->footerWidget(), nullptr);
    toEnd();
    quietly();
    EXPECT_EQ(asks.size(), 4u);
}

TEST_F(HistoryMediaTabs, AFailureKeepsTheItemsAndOffersRefreshUntilPressed)
{
    answer(0, pictures(60, 31), true);
    ASSERT_TRUE(settled());
    view->load();
    ASSERT_TRUE(asked(2));
    Envelope refusal;
    // The refusal is an error reply to this one request; the connection stays up, so the retry
    // below can go out on it.
    refusal.mutable_error()->set_reason("no");
    server.reply(asks.at(1), refusal);
    ASSERT_TRUE(waitUntil([&] { return view->failed(); }));
    EXPECT_EQ(view->items().size(), 30u);
    EXPECT_EQ(view->footer(), HistoryMedia::Footer::retry);
    toEnd();
    quietly();
    EXPECT_EQ(asks.size(), 2u) << "no loading on scroll after a failure";
    // A direct load() is what gets past the failure. It asks below 31 again, so the failed request
    // has not moved the paging.
    view->load();
    ASSERT_TRUE(asked(3));
    EXPECT_EQ(ask(2).before_id(), 31u);
}

TEST_F(HistoryMediaTabs, TilesAndRowsShowWhatEachItemCarries)
{
    // The three items cover a video without the thumbnail flag, a picture without it and a picture
    // with it. The category follows from the MIME type.
    answer(0, {mediaItem(5, "video/mp4", /*thumb=*/false), mediaItem(4, "image/png", false),
               mediaItem(3, "image/jpeg", true)},
           false);
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    const HistoryMediaList* list = view->list();
    ASSERT_EQ(list->itemCount(), 3);
    EXPECT_LE(list->itemRect(0).width(), kHistoryMediaTileMax);
    // QRect::right() is left + width - 1, so one more is taken off to get the free pixels between
    // two tiles.
    EXPECT_EQ(list->itemRect(1).left() - list->itemRect(0).right() - 1, kHistoryMediaGap);
    struct Tile {
        int index;
        MediaCategory category;
        bool thumb;
    };
    for (const Tile tile : {Tile{0, MediaCategory::video, true}, Tile{1, MediaCategory::image, false},
                            Tile{2, MediaCategory::image, true}}) {
        const CachedImage* image = list->imageOf(tile.index);
        ASSERT_NE(image, nullptr) << tile.index;
        EXPECT_EQ(image->params().category, tile.category) << tile.index;
        EXPECT_EQ(image->params().thumb, tile.thumb) << "a video is shown by its thumbnail, flag or not";
        EXPECT_EQ(image->params().cacheWidth, std::optional<int>(kHistoryMediaDecodeWidth));
    }
    // Tile 1 is the second item of the page, which has id 4.
    QTest::mouseClick(view->list(), Qt::LeftButton, {}, list->itemRect(1).center());
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{4}));

    view->pick(MediaTab::music);
    ASSERT_TRUE(asked(2));
    answer(1, {mediaItem(9, "audio/ogg", false, "Ridge song", "The Hikers"),
               mediaItem(8, "audio/wav", false, "", "", "campfire.wav")},
           false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(list->titleOf(0), QStringLiteral("Ridge song"));
    EXPECT_EQ(list->subtitleOf(0), QStringLiteral("The Hikers"));
    EXPECT_EQ(list->titleOf(1), QStringLiteral("campfire.wav")) << "no title: the file name";
    EXPECT_EQ(list->subtitleOf(1), QString()) << "no artist: no subtitle";
    EXPECT_EQ(list->imageCount(), 0) << "rows load no pictures";
}

TEST_F(HistoryMediaTabs, ALargeGridLoadsOnlyTheTilesOnScreen)
{
    const QByteArray thumb = encodedImage(64, 64, "JPEG");
    // Attachments 1001 to 4000 each get a thumbnail path, matching message ids 1 to 3000.
    for (std::uint64_t id = 1; id <= 3000; ++id)
        server.onHttp("GET", "/media/" + QByteArray::number(1000 + id) + "/thumb",
                      [thumb](const HttpRequest& request) { return rangeReply(request, thumb); });
    // 3,000 items in 100 pages, as a scroll to the end would have loaded.
    for (int page = 0; page < 100; ++page) {
        // Page 0 holds 3000 to 2971 and page 99 holds 30 to 1.
        const auto newest = std::uint64_t(3000 - page * 30);
        answer(std::size_t(page), pictures(newest, newest - 29), page < 99);
        ASSERT_TRUE(settled());
        // The last page says there is no more, so another load() would send nothing and asked()
        // would wait in vain. After page 0 the second request is awaited, hence `page` + 2.
        if (page < 99) {
            view->load();
            ASSERT_TRUE(asked(std::size_t(page) + 2));
        }
    }
    ASSERT_EQ(view->items().size(), 3000u);
    QApplication::processEvents();
    const int columns = view->list()->columns();
    const int tile = view->list()->itemRect(0).height();
    // The division rounds down; the 2 added allow for rows cut off at the top and at the bottom.
    const int visibleRows = view->scroll()->viewport()->height() / (tile + kHistoryMediaGap) + 2;
    EXPECT_LE(view->list()->imageCount(), columns * visibleRows);
    EXPECT_GT(view->list()->imageCount(), 0);
    const auto thumbLoads = [&] {
        std::size_t count = 0;
        for (const HttpRequest& request : server.httpRequests())
            count += request.pathOnly().endsWith("/thumb") ? 1 : 0;
        return count;
    };
    // First each picture made must have asked for its thumbnail, then the quiet time lets any
    // surplus request show up before the upper limit is checked.
    ASSERT_TRUE(waitUntil([&] { return thumbLoads() >= std::size_t(view->list()->imageCount()); }));
    quietly();
    EXPECT_LE(thumbLoads(), std::size_t(columns * visibleRows));

    // Scrolling far down makes pictures there, not in between.
    const int middle = view->scroll()->verticalScrollBar()->maximum() / 2;
    view->scroll()->verticalScrollBar()->setValue(middle);
    QApplication::processEvents();
    // The doubled limit leaves room for pictures from the old position next to those at the new
    // one.
    EXPECT_LE(view->list()->imageCount(), 2 * columns * visibleRows);
    // One is added to step past the row that may be cut off at the top. If that row were 500 with
    // 3 columns, the tile checked as shown would be 1500, and the one checked as never made 750,
    // in row 250.
    const int shownRow = middle / (tile + kHistoryMediaGap) + 1;
    EXPECT_NE(view->list()->imageOf(shownRow * columns), nullptr);
    EXPECT_EQ(view->list()->imageOf(shownRow * columns / 2), nullptr) << "tiles scrolled past are never made";
}

}  // namespace
}  // namespace kestu::tests
