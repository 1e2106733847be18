// The global search's list against the fake server on the test's clock: one
// search per pause in typing, blanks, only the latest answer shown, failures
// keep the hits, the "Suggested" heading, and the texts of a hit.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/core/settings.h"
#include "app/screens/activity/activity_screens.h"
#include "app/screens/activity/global_search.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell_state.h"
#include "app/net/api_chats.h"
#include "app/net/session.h"
#include "app/widgets/entity_icon.h"
#include "app/widgets/glossy_avatar.h"
#include "tests/activity/activity_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Runs the list on a clock the tests advance by hand. The handler answers searches at once or,
// while hold is set, parks them in held for a later reply, and taps on hits are recorded in
// opened.
class GlobalSearchTest : public ActivityFixture {
protected:
    void SetUp() override
    {
        ActivityFixture::SetUp();
        server.on(Envelope::kSearchRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            if (hold) {
                held.push_back(request);
                return std::nullopt;
            }
            return answerFor(request.search_request().query());
        });
        list = std::make_unique<SearchResultsList>([this](const SearchResult& h) { opened.push_back(h.id()); });
        list->resize(400, 600);
    }
    void TearDown() override
    {
        // The list goes before the base fixture is torn down, the reverse of SetUp, so it does not
        // outlive what it was built on.
        list.reset();
        ActivityFixture::TearDown();
    }

    // The title and id are derived from the query, so a hit shows which request it answers: "abc"
    // gives "Found abc" with id 10 + 3 = 13. The empty query gives two fixed hits, which stand for
    // the suggestions.
    static Envelope answerFor(const std::string& query)
    {
        if (query.empty())
            return searchReply({hit("community", 1, "Alpine club"), hit("user", 2, "Ben")});
        return searchReply({hit("group", 10 + query.size(), "Found " + query)});
    }
    // Lists the texts as the server received them, which can differ from what was typed.
    std::vector<std::string> queries() const
    {
        std::vector<std::string> out;
        for (const Envelope& e : server.received(Envelope::kSearchRequest))
            out.push_back(e.search_request().query());
        return out;
    }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const SearchResult& r : list->results())
            out.push_back(r.title());
        return out;
    }
    // Moves the test clock, by default one full typing pause, so a search that is due fires
    // without real waiting.
    void pause(std::int64_t ms = SearchResultsList::kPauseMs) { clock.advance(ms); }

    bool hold = false;
    std::vector<Envelope> held;
    std::vector<std::uint64_t> opened;
    std::unique_ptr<SearchResultsList> list;
};

TEST_F(GlobalSearchTest, SearchesOncePerPauseForTheWholeText)
{
    // Showing the list with no text also schedules a search. It sends the empty query, and its
    // hits appear under the heading.
    list->show();
    pause();
    ASSERT_TRUE(waitUntil([&] { return list->results().size() == 2; }));
    EXPECT_EQ(queries(), (std::vector<std::string>{""}));
    EXPECT_TRUE(list->headingShown());

    list->setQuery(QStringLiteral("a"));
    // Each change restarts the pause. By the check below 60 + 60 + 179 = 299 ms have passed since
    // "a", but only 179 since "abc", so nothing has been sent; one more millisecond completes the
    // 180.
    pause(60);
    list->setQuery(QStringLiteral("ab"));
    pause(60);
    list->setQuery(QStringLiteral("abc"));
    pause(179);
    // Gives a search that fired too early the chance to show up before the count is checked.
    FakeClock::settle();
    EXPECT_EQ(queries().size(), 1u);
    pause(1);
    ASSERT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"Found abc"}; }));
    EXPECT_EQ(queries(), (std::vector<std::string>{"", "abc"}));
    EXPECT_FALSE(list->headingShown());
    EXPECT_FALSE(list->loading());
}

TEST_F(GlobalSearchTest, BlanksAreTheEmptyQueryAndATrailingBlankSearchesAgain)
{
    // The text is trimmed for sending, but changes are detected on the text as typed. Going from "
    // ben" to " ben " therefore sends "ben" a second time.
    const struct {
        QString typed;
        std::string sent;
        bool heading;
    } cases[] = {
        {QStringLiteral("   "), "", true},
        {QStringLiteral(" ben"), "ben", false},
        {QStringLiteral(" ben "), "ben", false},
        {QStringLiteral("\tben  "), "ben", false},
    };
    // Starting from "x" makes the blank first case a real change and gives the request count a
    // known start of 1.
    list->setQuery(QStringLiteral("x"));
    list->show();
    pause();
    ASSERT_TRUE(waitUntil([&] { return queries().size() == 1; }));
    std::size_t sent = 1;
    for (const auto& c : cases) {
        list->setQuery(c.typed);
        pause();
        ASSERT_TRUE(waitUntil([&] { return queries().size() == sent + 1; })) << c.typed.toStdString();
        EXPECT_EQ(queries().back(), c.sent);
        // A request reaches the server before its answer reaches the list, so the heading is
        // checked only after loading has ended.
        ASSERT_TRUE(waitUntil([&] { return !list->loading(); }));
        EXPECT_EQ(list->headingShown(), c.heading) << c.typed.toStdString();
        ++sent;
    }
    // The same text again is no change.
    list->setQuery(cases[3].typed);
    pause();
    FakeClock::settle();
    EXPECT_EQ(queries().size(), sent);
}

TEST_F(GlobalSearchTest, OnlyTheLatestAnswerShowsWhateverTheOrder)
{
    // While requests are held, each full pause leaves one of them open: held[0] is "x" and held[1]
    // is "xy".
    hold = true;
    list->setQuery(QStringLiteral("x"));
    list->show();
    pause();
    list->setQuery(QStringLiteral("xy"));
    pause();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    EXPECT_TRUE(list->loading());
    // The older answer first: dropped, the newer one still awaited.
    hold = false;
    server.reply(held[0], answerFor("x"));
    await(api::search(session().api(), QStringLiteral("marker")));  // replies come in order
    EXPECT_TRUE(list->results().empty());
    EXPECT_TRUE(list->loading());
    server.reply(held[1], answerFor("xy"));
    ASSERT_TRUE(waitUntil([&] { return !list->loading(); }));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Found xy"}));
}

TEST_F(GlobalSearchTest, AFailureKeepsTheHitsAndNothingFoundShowsWhenEmpty)
{
    list->setQuery(QStringLiteral("ab"));
    list->show();
    pause();
    ASSERT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"Found ab"}; }));
    server.refuse(Envelope::kSearchRequest, QStringLiteral("busy"));
    list->setQuery(QStringLiteral("abc"));
    pause();
    // The request count is part of the condition so that the idle state left by the first search
    // cannot pass for the end of the second.
    ASSERT_TRUE(waitUntil([&] { return queries().size() == 2 && !list->loading(); }));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Found ab"}));
    EXPECT_FALSE(list->nothingShown());

    // This handler takes the place of the refusal. A successful answer without hits empties the
    // list, where the failure above left "Found ab" standing.
    server.on(Envelope::kSearchRequest, [](const Envelope&) { return searchReply({}); });
    list->setQuery(QStringLiteral("zzz"));
    pause();
    ASSERT_TRUE(waitUntil([&] { return list->results().empty() && !list->loading(); }));
    EXPECT_TRUE(list->nothingShown());
}

TEST_F(GlobalSearchTest, ReversedPutsTheHeadingNextToTheFirstHitAtTheBottom)
{
    list->setReversed(true);
    list->show();
    pause();
    ASSERT_TRUE(waitUntil([&] { return list->results().size() == 2; }));
    // Reversed, the rows from the top are hit 2, hit 1 and the heading, so the best hit sits
    // nearest the bottom.
    const auto rows = list->rowsTopDown();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.back()->objectName(), QStringLiteral("search suggested"));
    // The cast holds only because index 1 is a hit in this order; the heading at index 2 is
    // another kind of row.
    EXPECT_EQ(static_cast<SearchHitTile*>(rows[1])->hit().id(), 1u);

    list->setReversed(false);
    // Read without a pause or a wait: turning the order round rearranges the rows at once and
    // needs no new search.
    const auto upright = list->rowsTopDown();
    EXPECT_EQ(upright.front()->objectName(), QStringLiteral("search suggested"));
}

TEST_F(GlobalSearchTest, ClosingDropsThePendingSearchAndTheHits)
{
    list->show();
    pause();
    ASSERT_TRUE(waitUntil([&] { return list->results().size() == 2; }));
    // The new text starts a pause, and hiding the list before it ends must cancel the search. The
    // count stays at the one request made on showing.
    list->setQuery(QStringLiteral("late"));
    list->hide();
    pause();
    FakeClock::settle();
    EXPECT_EQ(queries().size(), 1u);
    EXPECT_TRUE(list->results().empty());
}

TEST_F(GlobalSearchTest, ATapOpensTheHit)
{
    list->show();
    pause();
    ASSERT_TRUE(waitUntil([&] { return list->results().size() == 2; }));
    // In upright order the heading is row 0 and the hits are rows 1 and 2, so this tile is the hit
    // with id 2.
    auto* tile = static_cast<SearchHitTile*>(list->rowsTopDown()[2]);
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{2}));
}

// In the shell, under its floating bars: the hits start below the bar that
// holds the search field, or, run upwards from the bottom, end above the
// bottom bar.
TEST_F(GlobalSearchTest, InTheShellTheHitsClearTheBars)
{
    installActivityScreens();
    for (const bool reversed : {false, true}) {
        appSettings().setReverseChatList(reversed);
        AppShell shell(true);
        shell.resize(700, 700);
        shell.show();
        QCoreApplication::processEvents();
        shell.state().openSearch();
        QCoreApplication::processEvents();
        auto* screen = shell.findChild<GlobalSearchScreen*>();
        ASSERT_NE(screen, nullptr);
        // Hits are handed to the list directly, which keeps the typing pause and the server out of
        // a test that is about geometry.
        screen->list()->present({hit("community", 1, "Alpine club"), hit("user", 2, "Ben")}, false);
        QCoreApplication::processEvents();
        const auto rows = screen->list()->rowsTopDown();
        ASSERT_FALSE(rows.empty());
        // Positions are mapped into the shell, because the rows and the bars have different
        // parents. At a height of 700 the rows may span from 64 to 644.
        const int top = rows.front()->mapTo(&shell, QPoint(0, 0)).y();
        const int bottom = rows.back()->mapTo(&shell, QPoint(0, rows.back()->height())).y();
        // The top edge matters only in upright order, where the hits begin there; reversed hits
        // grow from the bottom.
        if (!reversed) {
            EXPECT_GE(top, 56 + 8) << "the first hit lies under the search field";
        }
        EXPECT_LE(bottom, 700 - 56) << "the last hit lies under the bottom bar";
    }
    // The factory was installed for the application as a whole, so it is taken out again before
    // other tests run.
    setSearchScreenFactory(nullptr);
}

TEST(SearchHitTexts, SubtitleJoinsWhatIsThere)
{
    // Empty parts and a member count of 0 are left out together with their separator, and a count
    // of 1 takes the singular. The expected text is read as UTF-8 because of the middle dot.
    const struct {
        const char* handle;
        std::uint64_t members;
        const char* description;
        const char* subtitle;
    } cases[] = {
        {"", 0, "", ""},
        {"alpine", 0, "", "@alpine"},
        {"", 12, "", "12 members"},
        {"", 0, "Hikes and huts", "Hikes and huts"},
        {"alpine", 3, "Hikes", "@alpine · 3 members · Hikes"},
        {"", 1, "x", "1 member · x"},
    };
    for (const auto& c : cases) {
        SearchResult h;
        h.set_handle(c.handle);
        h.set_member_count(c.members);
        h.set_description(c.description);
        EXPECT_EQ(searchHitSubtitle(h), QString::fromUtf8(c.subtitle));
    }
}

TEST(SearchHitTexts, EntityIconsByExactKind)
{
    for (const char* kind : {"channel", "group", "community", "shop", "work", "user"})
        EXPECT_FALSE(entityIcon(QString::fromLatin1(kind)).isNull()) << kind;
    // A kind without an icon yields a null icon, not a substitute. "Group" is among them, since
    // case counts.
    for (const char* kind : {"", "voice", "Group", "direct", "saved"})
        EXPECT_TRUE(entityIcon(QString::fromLatin1(kind)).isNull()) << kind;
}

TEST(SearchHitTile, RightToLeftTheAvatarStandsOnTheRightAndMovesBackWithTheDirection)
{
    SearchResult hit;
    hit.set_id(1);
    hit.set_title("Alpine club");
    QWidget holder;
    holder.setLayoutDirection(Qt::RightToLeft);
    auto* tile = new SearchHitTile(hit, {}, &holder);
    tile->setGeometry(0, 0, 420, tile->sizeHint().height());
    holder.resize(420, 80);
    holder.show();
    auto* avatar = tile->findChild<GlossyAvatar*>();
    ASSERT_NE(avatar, nullptr);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. An avatar 40 wide
    // at x 364 would end at 403, and 420 - 403 - 1 = 16.
    EXPECT_EQ(tile->width() - avatar->geometry().right() - 1, 16);
    // Only the parent changes. Qt passes the direction on to the tile, which must move its avatar
    // right away, since no events are processed before the check.
    holder.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(avatar->x(), 16);
}

}  // namespace
}  // namespace kestu::tests
