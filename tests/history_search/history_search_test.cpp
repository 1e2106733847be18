// The in-chat search against the fake server with the clock in hand: the
// pause before a query goes out, paging by the scan cursor (and where it
// stops), empty windows, failures, stale answers, the highlighting and the
// tap that closes the panel and jumps.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_events.h"
#include "app/screens/chat/history_media.h"
#include "app/screens/chat/history_search.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

constexpr std::uint64_t kSearchChat = 77;

// Without a text the hit reads "red car 12" for id 12, so it matches the queries "red" and "red
// car". The sending time rises with the id, which keeps the two in the same order.
ChatMessage searchHit(std::uint64_t id, const std::string& text = {})
{
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(kSearchChat);
    m.set_sender_id(202);
    m.set_text(text.empty() ? "red car " + std::to_string(id) : text);
    m.set_sent_at(1'804'000'000 + std::int64_t(id));
    return m;
}

// Newest first with both ends included: searchHits(69, 60) gives 10 hits. As the id is unsigned,
// `id > 0` is what ends the loop when `oldest` is 0.
std::vector<ChatMessage> searchHits(std::uint64_t newest, std::uint64_t oldest)
{
    std::vector<ChatMessage> list;
    for (auto id = newest; id >= oldest && id > 0; --id)
        list.push_back(searchHit(id));
    return list;
}

// Holds the panel in a shown window, keeps each search request open until the test answers it and
// notes closing and jumping in one list. Two kinds of time are in play: pass() moves the fake
// clock for the panel's timers, while waitUntil() lets real time go by for the server.
class HistorySearch : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Requests are only recorded; nullopt leaves them open. The request of the media tab lands
        // here as well and is left unanswered, which is why tests count with textAsks().
        server.on(Envelope::kSearchHistoryRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            asks.push_back(request);
            return std::nullopt;
        });
        signIn({{anna, QStringLiteral("tok-anna")}});
        window = std::make_unique<QWidget>();
        window->resize(420, 700);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The close callback and the jump listener write into the same `events`, so their order
        // can be checked and not just that both came.
        panel = new HistorySearchPanel(kSearchChat, [this] { events.push_back("close"); }, window.get());
        column->addWidget(panel);
        window->show();
        // Listening lasts as long as the subscription is held, so it is kept in a member.
        jumps = jumpToMessageRequests().listen([this](const MessageJump& jump) {
            events.push_back("jump");
            jumped.push_back(jump);
        });
        // The media tab's first page goes out at once.
        ASSERT_TRUE(waitUntil([this] { return asks.size() == 1; }));
    }

    // The listener is ended first, then the panel goes with its window while the session is still
    // there, and the base fixture is taken down last.
    void TearDown() override
    {
        jumps = {};
        window.reset();
        SessionFixture::TearDown();
    }

    // Media requests carry a filter and text searches an empty one, which tells them apart. The
    // result is a copy, so later requests don't disturb it.
    std::vector<Envelope> textAsks() const
    {
        std::vector<Envelope> out;
        for (const Envelope& ask : asks)
            if (ask.search_history_request().media_filter().empty())
                out.push_back(ask);
        return out;
    }

    // Replaces the whole text in one change, so each call stands for one edit of the field.
    void type(const QString& text) { panel->field()->setText(text); }
    void pass(std::int64_t ms)
    {
        clock.advance(ms);
        FakeClock::settle();
    }
    // The next text request, once it has reached the server.
    Envelope nextAsk(std::size_t count)
    {
        // `count` starts at 1: nextAsk(2) waits for the second text request and returns it. If it
        // never comes, the expectation fails and at() throws, which ends the test.
        EXPECT_TRUE(waitUntil([&] { return textAsks().size() >= count; }));
        return textAsks().at(count - 1);
    }
    void answer(const Envelope& ask, const std::vector<ChatMessage>& hits, bool hasMore, std::uint64_t next = 0)
    {
        Envelope reply;
        auto* page = reply.mutable_search_history_response();
        for (const ChatMessage& hit : hits)
            *page->add_messages() = hit;
        page->set_has_more(hasMore);
        // With `next` 0 the field is left out altogether, as in a reply without a cursor; the
        // panel then goes on from the last hit's id.
        if (next != 0)
            page->set_next_before_id(next);
        server.reply(ask, reply);
    }
    // Refuses this one request with an error and leaves the connection open, so a retry can be
    // answered normally.
    void fail(const Envelope& ask)
    {
        Envelope refusal;
        refusal.mutable_error()->set_reason("search failed");
        server.reply(ask, refusal);
    }
    bool settled() { return waitUntil([this] { return !panel->loading(); }); }
    // Gives a wrongly sent request time to arrive.
    void quietly() { waitUntil([] { return false; }, 150); }

    std::vector<Envelope> asks;
    std::unique_ptr<QWidget> window;
    HistorySearchPanel* panel = nullptr;
    std::vector<std::string> events;
    std::vector<MessageJump> jumped;
    Subscription jumps;
};

TEST_F(HistorySearch, KeysUnderThePauseSendOneRequestForTheFinalTextWithThePromptMeanwhile)
{
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::media);
    // The keys come 150 apart, less than the pause of 200, and each one starts the pause anew.
    // Though 750 pass in all, nothing may be sent.
    for (const char* text : {"r", "re", "red", "red c", "red car"}) {
        type(QString::fromLatin1(text));
        EXPECT_EQ(panel->body(), HistorySearchPanel::Body::prompt) << text;
        pass(150);
    }
    // 150 have passed since the last key; 49 more make 199, one short of the pause.
    pass(49);
    // The fake clock stands still here. Only real time passes, enough for a request sent too early
    // to be seen.
    quietly();
    EXPECT_TRUE(textAsks().empty());
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::prompt);
    // The prompt has the panel's width, less its margins, and room for all its lines.
    auto* prompt = panel->findChild<QLabel*>(QStringLiteral("history search text"));
    ASSERT_NE(prompt, nullptr);
    // For the window's width of 420 this asks for at least 420 - 64 - 2 = 354.
    EXPECT_GE(prompt->width(), window->width() - 2 * 32 - 2);
    // A wrapped label can be given less height than its lines need and would then cut them off;
    // heightForWidth() tells what they need at this width.
    EXPECT_GE(prompt->height(), prompt->heightForWidth(prompt->width()));
    // The 200th step ends the pause, and one request goes out with the final text.
    pass(1);
    const Envelope ask = nextAsk(1);
    const SearchHistoryRequest& request = ask.search_history_request();
    EXPECT_EQ(request.query(), "red car");
    EXPECT_EQ(request.chat_id(), kSearchChat);
    EXPECT_EQ(request.before_id(), 0u);
    EXPECT_EQ(request.limit(), 30u);
    // Text search pages by the scan cursor, so a reply may hold no hits and still lead on. The
    // media tabs ask without it.
    EXPECT_TRUE(request.scan_cursor());
    EXPECT_EQ(request.owner_kind(), "");
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::spinner);
    quietly();
    EXPECT_EQ(textAsks().size(), 1u);
}

TEST_F(HistorySearch, ClearingTheFieldShowsTheTabsAtOnceAndSendsNothing)
{
    type(QStringLiteral("lake"));
    // The pause is still running, with 80 to go, when the text is replaced by blanks.
    pass(120);
    // Blanks alone count as an empty field. The running pause must be dropped with the text, or a
    // request for "lake" would go out during the wait below.
    type(QStringLiteral("   "));
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::media);
    EXPECT_FALSE(panel->hasMore());
    pass(1000);
    quietly();
    EXPECT_TRUE(textAsks().empty());

    // A query already answered goes the same way.
    type(QStringLiteral("lake"));
    pass(200);
    // This answer has hits and promises more, so clearing the field has something to throw away.
    answer(nextAsk(1), searchHits(9, 8), true, 8);
    ASSERT_TRUE(settled());
    EXPECT_EQ(panel->hits().size(), 2u);
    type(QString());
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::media);
    EXPECT_TRUE(panel->hits().empty());
}

TEST_F(HistorySearch, PagesFollowTheCursorUntilItStopsMovingDown)
{
    type(QStringLiteral("red"));
    pass(200);
    // The cursor sent, 70, differs from the last hit's id, 71, so the check below shows that the
    // one from the reply is used.
    answer(nextAsk(1), searchHits(100, 71), true, 70);
    ASSERT_TRUE(settled());
    EXPECT_EQ(panel->hits().size(), 30u);
    EXPECT_EQ(panel->cursor(), 70u);
    EXPECT_EQ(panel->footer(), HistorySearchPanel::Footer::more);

    panel->run();
    const Envelope second = nextAsk(2);
    EXPECT_EQ(second.search_history_request().before_id(), 70u);
    EXPECT_EQ(panel->footer(), HistorySearchPanel::Footer::spinner);
    // The second request is still open, so this call must send nothing; the count of three at the
    // end of the test would show an extra one.
    panel->run();  // one request at a time
    // No nextBeforeId: the last hit's id is the cursor.
    answer(second, searchHits(69, 60), true);
    ASSERT_TRUE(settled());
    // The page ends with hit 60 and names no cursor.
    EXPECT_EQ(panel->cursor(), 60u);

    panel->run();
    // A cursor that does not move below the last one ends the paging.
    answer(nextAsk(3), searchHits(59, 59), true, 75);
    ASSERT_TRUE(settled());
    // 30 + 10 + 1 hits. The last page is kept even though its cursor, 75, is not below 60 and so
    // ends the paging in spite of hasMore.
    EXPECT_EQ(panel->hits().size(), 41u);
    EXPECT_FALSE(panel->hasMore());
    EXPECT_EQ(panel->footer(), HistorySearchPanel::Footer::none);
    EXPECT_EQ(panel->list()->footerWidget(), nullptr);
    // Neither a direct call nor scrolling to the end may start a request once paging is over.
    panel->run();
    panel->scroll()->verticalScrollBar()->setValue(panel->scroll()->verticalScrollBar()->maximum());
    quietly();
    EXPECT_EQ(textAsks().size(), 3u);
}

TEST_F(HistorySearch, AnEmptyWindowIsFollowedSixtyMillisecondsLaterWithTheSpinnerKept)
{
    type(QStringLiteral("summit"));
    pass(200);
    // No hits, but more history below 500: the window scanned held no match, which is not yet an
    // end.
    answer(nextAsk(1), {}, true, 500);
    // Waits until the first answer has been taken in, so that the 60 counted from it start before
    // the clock is moved on.
    ASSERT_TRUE(waitUntil([&] { return panel->searched(); }));
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::spinner);
    // 59 must not be enough, and the one step after it must be, which pins the delay at 60.
    pass(59);
    quietly();
    EXPECT_EQ(textAsks().size(), 1u);
    pass(1);
    const Envelope second = nextAsk(2);
    EXPECT_EQ(second.search_history_request().before_id(), 500u);
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::spinner);

    // The last window: nothing left, nothing found.
    answer(second, {}, false, 300);
    // hasMore false ends the search although the reply names a cursor, 300, that lies below 500.
    ASSERT_TRUE(settled());
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::nothing);
    // Far longer than the 60 between windows, so a follow-up still planned would have been sent by
    // now.
    pass(500);
    quietly();
    EXPECT_EQ(textAsks().size(), 2u);
}

TEST_F(HistorySearch, AFailureKeepsTheHitsOffersRetryAndNeverContinuesOnItsOwn)
{
    type(QStringLiteral("red"));
    pass(200);
    // The first page fails with no hits to keep, so the whole body offers the retry. Later in this
    // test, with hits on show, the body keeps them and the footer offers it.
    fail(nextAsk(1));
    ASSERT_TRUE(waitUntil([&] { return panel->failed(); }));
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::retry);
    // Passes both the typing pause and the delay between windows, so no timer may hide a repeated
    // request.
    pass(1000);
    quietly();
    EXPECT_EQ(textAsks().size(), 1u) << "no retry unless asked";

    panel->run();  // the Retry button
    answer(nextAsk(2), searchHits(40, 31), true, 30);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(panel->failed());
    panel->run();
    fail(nextAsk(3));
    ASSERT_TRUE(waitUntil([&] { return panel->failed(); }));
    // Hits 40 to 31 of the first page outlive the failure of the second.
    EXPECT_EQ(panel->hits().size(), 10u);
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::hits);
    EXPECT_EQ(panel->footer(), HistorySearchPanel::Footer::retry);
    // Scrolling to the end does not retry.
    panel->scroll()->verticalScrollBar()->setValue(panel->scroll()->verticalScrollBar()->maximum());
    pass(500);
    quietly();
    EXPECT_EQ(textAsks().size(), 3u);
    // The cursor still stands at 30 because a failed request does not move it.
    panel->run();
    EXPECT_EQ(nextAsk(4).search_history_request().before_id(), 30u) << "the retry asks the same page";
}

TEST_F(HistorySearch, AnAnswerToAnOlderQueryIsDropped)
{
    type(QStringLiteral("red"));
    pass(200);
    // Kept open on purpose, to be answered after the newer query has gone out.
    const Envelope old = nextAsk(1);
    type(QStringLiteral("lake"));
    pass(200);
    const Envelope current = nextAsk(2);
    EXPECT_EQ(current.search_history_request().query(), "lake");
    // The old answer would add a hit and set a cursor if it were taken; neither may reach the
    // newer search.
    answer(old, {searchHit(5, "red one")}, true, 5);
    quietly();
    EXPECT_TRUE(panel->hits().empty());
    EXPECT_TRUE(panel->loading()) << "the newer request is still on its way";
    answer(current, {searchHit(4, "the lake")}, false);
    ASSERT_TRUE(settled());
    ASSERT_EQ(panel->hits().size(), 1u);
    EXPECT_EQ(panel->hits()[0].text(), "the lake");

    // A failure of an older query is dropped too.
    type(QStringLiteral("ridge"));
    pass(200);
    const Envelope third = nextAsk(3);
    // The pause for "ridges" has not run out, so no request of the new query is under way when the
    // old one fails. The prompt must stay and no failure may show.
    type(QStringLiteral("ridges"));
    fail(third);
    quietly();
    EXPECT_FALSE(panel->failed());
    EXPECT_EQ(panel->body(), HistorySearchPanel::Body::prompt);
}

TEST_F(HistorySearch, APunctuationQueryIsSentAndHighlightsNothing)
{
    type(QStringLiteral("?!"));
    pass(200);
    EXPECT_EQ(nextAsk(1).search_history_request().query(), "?!");
    answer(textAsks()[0], {searchHit(3, "Really?! yes")}, false);
    ASSERT_TRUE(settled());
    ASSERT_EQ(panel->list()->rowCount(), 1);
    // One plain span over all 12 letters of "Really?! yes": the query is sent as typed but has no
    // word in it to make bold.
    EXPECT_EQ(panel->list()->spansOf(0), (std::vector<HistoryTextSpan>{{0, 12, false}}));
}

TEST_F(HistorySearch, ATapClosesThePanelThenPostsOneJump)
{
    type(QStringLiteral("red"));
    pass(200);
    answer(nextAsk(1), {searchHit(12, "red\nline two"), searchHit(11)}, false);
    ASSERT_TRUE(settled());
    // The change of one pixel makes the window lay itself out again before the row's rectangle is
    // used for the click.
    window->resize(420, 701);
    QApplication::processEvents();
    ASSERT_EQ(panel->list()->rowCount(), 2);
    // The line break in the message is shown as a blank, so the row reads as one line.
    EXPECT_EQ(panel->list()->textOf(0), QStringLiteral("red line two"));
    QTest::mouseClick(panel->list(), Qt::LeftButton, {}, panel->list()->rowRect(1).center());
    // The click is handled before mouseClick() returns, so a jump posted within it would already
    // be in the list.
    EXPECT_EQ(events, (std::vector<std::string>{"close"})) << "closed first; the jump follows on the next turn";
    ASSERT_TRUE(waitUntil([&] { return !jumped.empty(); }));
    // Leaves time for a second jump, which the checks below would then find.
    quietly();
    EXPECT_EQ(events, (std::vector<std::string>{"close", "jump"}));
    ASSERT_EQ(jumped.size(), 1u);
    EXPECT_EQ(jumped[0], (MessageJump{std::int64_t(kSearchChat), 11}));
}

// --- the highlighting -------------------------------------------------------

std::vector<QString> boldPieces(const QString& text, const QString& query)
{
    std::vector<QString> bold;
    const auto spans = historySearchSpans(text, historySearchWords(query));
    // The end of the last span and the start of the next must agree, so a gap or an overlap fails.
    // For "art" in "start" the spans are {0, 2, plain} and {2, 3, bold}, and `covered` goes 0, 2,
    // 5.
    qsizetype covered = 0;
    for (const HistoryTextSpan& span : spans) {
        EXPECT_EQ(span.start, covered) << "letters follow each other";
        EXPECT_GE(span.length, 1);
        covered = span.start + span.length;
        // Pieces are cut from the text, not from the query, so they keep the capitals of the
        // message.
        if (span.bold)
            bold.push_back(text.mid(span.start, span.length));
    }
    EXPECT_EQ(covered, text.size()) << "letters cover the whole text";
    return bold;
}

// Each case lists the bold pieces in the order of the text; boldPieces() checks the plain spans
// between them as well.
TEST(HistorySearchSpans, TableOfCases)
{
    struct Case {
        const char* name;
        QString text;
        QString query;
        std::vector<QString> bold;
    };
    const QString dotted = QString::fromUtf8("\xC4\xB0");  // İ, two code units when lower-cased
    // Lies outside the basic plane and takes two code units, so a span ending in its middle would
    // tear it apart.
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
    // In "xaaa", "xa" takes 0 to 2. The search for "aa" finds 1 to 3 and goes on from 3, where one
    // letter is left, so the pair at 2 is never found and the one at 1 overlaps. In the text with
    // three dotted capitals, "Istanbul" starts at 4 but at 7 once lowered, and spans must count in
    // the text as given.
    const std::vector<Case> cases{
        {"two words, each everywhere", QStringLiteral("Red cars and a red carpet"), QStringLiteral("red car"),
         {QStringLiteral("Red"), QStringLiteral("car"), QStringLiteral("red"), QStringLiteral("car")}},
        {"an overlap keeps the first", QStringLiteral("cards"), QStringLiteral("card ard"), {QStringLiteral("card")}},
        {"same start: the longer", QStringLiteral("cards"), QStringLiteral("car card"), {QStringLiteral("card")}},
        {"inside a word", QStringLiteral("start"), QStringLiteral("art"), {QStringLiteral("art")}},
        {"repeats do not overlap", QStringLiteral("aaaa"), QStringLiteral("aa"), {QStringLiteral("aa"), QStringLiteral("aa")}},
        {"a word is found again only past its last match", QStringLiteral("xaaa"), QStringLiteral("xa aa"),
         {QStringLiteral("xa")}},
        {"punctuation only", QStringLiteral("Why?! Yes."), QStringLiteral("?!"), {}},
        {"accents count", QString::fromUtf8("Café at eight"), QStringLiteral("cafe"), {}},
        {"accents match themselves", QString::fromUtf8("CAFÉ at eight"), QString::fromUtf8("café"),
         {QString::fromUtf8("CAFÉ")}},
        {"dotted capital I, text before it longer when lowered",
         dotted + dotted + dotted + QStringLiteral(" Istanbul"), QStringLiteral("istanbul"),
         {QStringLiteral("Istanbul")}},
        {"dotted capital I as the query", QStringLiteral("x") + dotted + QStringLiteral("y"), dotted, {dotted}},
        {"emoji are not words and stay whole", grin + QStringLiteral("lake") + grin, grin + QStringLiteral(" lake"),
         {QStringLiteral("lake")}},
        {"a word after an emoji", QStringLiteral("a") + grin + QStringLiteral("b ab"), QStringLiteral("b"),
         {QStringLiteral("b"), QStringLiteral("b")}},
        {"no match", QStringLiteral("quiet day"), QStringLiteral("storm"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boldPieces(c.text, c.query), c.bold) << c.name;
}

// What a word-by-word search from each match's end finds: the spans must be
// exactly these, however the text is walked.
std::vector<HistoryTextSpan> plainSearchSpans(const QString& text, const QStringList& words)
{
    // Collects the matches of each word, overlaps between words included. The search goes on after
    // the whole match, and an empty word is skipped because it would match without ever moving on.
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (const QString& word : words)
        for (qsizetype from = 0, at; !word.isEmpty() && (at = text.indexOf(word, from, Qt::CaseInsensitive)) >= 0;
             from = at + word.size())
            ranges.push_back({at, at + word.size()});
    // Earlier starts come first and, at the same start, the longer match. For "car" and "card" in
    // "cards" the range 0 to 4 comes before 0 to 3, which is then dropped as an overlap.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](auto a, auto b) { return a.first != b.first ? a.first < b.first : a.second > b.second; });
    std::vector<HistoryTextSpan> spans;
    // The end of what the spans cover so far. A range starting before it overlaps one already
    // taken and is left out whole, not shortened.
    qsizetype p = 0;
    for (auto [start, end] : ranges) {
        if (start < p)
            continue;
        if (start > p)
            spans.push_back({p, start - p, false});
        spans.push_back({start, end - start, true});
        p = end;
    }
    // The rest after the last match becomes one plain span. An empty text gives no span at all.
    if (p < text.size())
        spans.push_back({p, text.size() - p, false});
    return spans;
}

TEST(HistorySearchSpans, AgreeWithAPlainSearchOverTrickyText)
{
    // Capitals and small letters of several scripts, final sigma, sharp s,
    // dotted I, a letter outside the basic plane (a surrogate pair with case)
    // and an emoji.
    QStringList letters{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"), QStringLiteral(" "),
                             QString::fromUtf8("Ï"), QString::fromUtf8("Ï"), QString::fromUtf8("Î£"),
                             QString::fromUtf8("Ã"), QString::fromUtf8("áº"),
                             QString::fromUtf8("Ä°"), QStringLiteral("i"), QString::fromUtf8("ð"),
                             QString::fromUtf8("ð¨"), QString::fromUtf8("ð")};
    // The fixed start value gives the same texts on each run, so a failing round can be repeated.
    std::uint32_t seed = 7;
    // The multiplication wraps at 32 bits, which unsigned numbers allow. The upper 16 bits are
    // used because the low bits of such a generator repeat after a few steps.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    // `letters` is taken by reference, so the rounds below change what is drawn from. `length`
    // counts draws, not code units, as some letters take two.
    auto make = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += letters[int(next() % std::uint32_t(letters.size()))];
        return text;
    };
    // Rounds over few letters, where matches overlap often, then over all.
    const QStringList all = letters;
    for (int round = 0; round < 800; ++round) {
        letters = round < 400 ? QStringList{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("x")} : all;
        // From 0 to 23 letters, so empty texts come up as well.
        const QString text = make(int(next() % 24));
        QStringList words;
        // One to three words of one to three letters. They are not made by historySearchWords(),
        // so in the later rounds a word may hold a blank.
        for (int w = 0, n = 1 + int(next() % 3); w < n; ++w)
            words << make(1 + int(next() % 3));
        ASSERT_EQ(historySearchSpans(text, words), plainSearchSpans(text, words))
            << qPrintable(text) << " / " << qPrintable(words.join(u'|'));
    }
}

TEST(HistorySearchSpans, LineBreaksBecomeBlanksAndDatesReadDayMonthYear)
{
    // Each character of a break becomes a blank of its own, so "\r\n" leaves two.
    EXPECT_EQ(historyHitText("one\ntwo\r\nthree"), QStringLiteral("one two  three"));
    EXPECT_EQ(historySearchWords(QStringLiteral("  red, car-park 42! ")),
              (QStringList{QStringLiteral("red"), QStringLiteral("car"), QStringLiteral("park"), QStringLiteral("42")}));
    // The time is built in the local zone and the expected date is the local one, so the check
    // holds wherever it runs. The day has no leading zero, the month has one.
    const QDateTime noon(QDate(2027, 3, 5), QTime(12, 0));
    EXPECT_EQ(historyHitDate(noon.toSecsSinceEpoch()), QStringLiteral("5.03.2027"));
    // Half an hour before the new year: in a zone behind UTC, a date read in UTC would already
    // show the next year.
    const QDateTime late(QDate(2026, 12, 31), QTime(23, 30));
    EXPECT_EQ(historyHitDate(late.toSecsSinceEpoch()), QStringLiteral("31.12.2026"));
}

}  // namespace
}  // namespace kestu::tests
