// The editor's view of the live show on the fake clock with the fake server:
// which reports count, the join window around a scheduled start, a show
// ended and the offer withdrawn until the schedule changes, a show lapsing by
// the refresh timer, the state asked again after a reconnection, and an
// inactive editor asking nothing.
#include <gtest/gtest.h>

#include <QtGui/QFontMetricsF>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/desktop/desktop_window.h"
#include "app/screens/work/canvas/canvas_toolbar.h"
#include "app/screens/work/presentation/presentation_stage.h"
#include "app/screens/work/presentation/presentation_state.h"
#include "app/screens/work/presentation/work_presentation.h"
#include "app/widgets/toast.h"
#include "tests/support/api_fixture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

constexpr std::uint64_t kLiveChat = 41;
constexpr std::uint64_t kLiveDoc = 88;
constexpr std::uint64_t kLiveMe = 7;
constexpr std::int64_t kLiveStart = 1'900'000'000;  // S, Unix seconds

// A starts of 0 gives a deck without a schedule, which some tests use to watch the show alone.
WorkDoc liveDoc(std::int64_t starts)
{
    WorkDoc doc;
    doc.set_id(kLiveDoc);
    doc.set_chat_id(kLiveChat);
    doc.set_kind("presentation");
    doc.set_title("Review");
    doc.set_created_by_id(kLiveMe);
    doc.set_body(R"({"v":1,"starts":)" + std::to_string(starts) + R"(,"slides":[{"nodes":[]}]})");
    return doc;
}

// The two ids carry the meaning: a presenter with a run is a show, a run with presenter 0 is a
// show stopped, and both 0 means neither. The document and chat defaults match liveDoc(), so a
// test overrides them only for a report that must not count.
CanvasPresentation report(std::uint64_t presenter, std::uint64_t run, std::int64_t expires,
                          std::uint64_t doc = kLiveDoc, std::uint64_t chat = kLiveChat)
{
    CanvasPresentation r;
    r.set_chat_id(chat);
    r.set_doc_id(doc);
    r.set_presenter_id(presenter);
    r.set_run_id(run);
    r.set_expires_at(expires);
    return r;
}

class PresentationLiveTest : public tests::ApiFixture {
protected:
    void SetUp() override
    {
        tests::ApiFixture::SetUp();
        // The handler reads answer when a request arrives, so a test can change the reply between
        // two requests.
        server.on(Envelope::kCanvasPresentationRequest, [this](const Envelope&) {
            Envelope reply;
            *reply.mutable_canvas_presentation() = answer;
            return reply;
        });
        open();
        api.markHealthy(api.socketSerial());
    }
    void TearDown() override
    {
        // The state calls back into this fixture for the time and the rerender count, so it is
        // shut down and let go before the base takes its own parts down.
        if (state)
            state->tearDown();
        state.reset();
        tests::ApiFixture::TearDown();
    }
    // The editor with the wall clock at `at` (Unix seconds) when the fake clock starts.
    WorkPresentationState& editor(std::int64_t at, std::int64_t starts = kLiveStart, bool active = true)
    {
        // Ties the wall clock to the fake one. With the fake clock at 5,000 ms and at = 100,
        // wallBase is 95,000, and the wall reads 100,000 ms now and 101,000 after advance(1000).
        wallBase = at * 1000 - clock.nowMs();
        state = WorkPresentationState::create(api, {kLiveChat, liveDoc(starts), true, false, kLiveMe});
        // Clock and activity are set before start(), which already depends on both: an inactive
        // editor sends no request and arms no timer.
        state->wallMs = [this] { return wallBase + clock.nowMs(); };
        state->setActive(active);
        state->start([this] { ++rerenders; });
        tests::FakeClock::settle();
        return *state;
    }
    std::size_t asked() const { return server.received(Envelope::kCanvasPresentationRequest).size(); }

    tests::TempAppFolder folder;
    std::shared_ptr<WorkPresentationState> state;
    CanvasPresentation answer = report(0, 0, 0);
    std::int64_t wallBase = 0;
    int rerenders = 0;
};

TEST_F(PresentationLiveTest, TheJoinWindowRunsFromFifteenMinutesBeforeUntilThreeHoursAfter)
{
    // Fifteen minutes are 900 seconds and three hours 10,800. The window includes its first second
    // and excludes its end: 10,799 still offers, 10,800 does not. startDue() turns true at the
    // start and stays so after the window closes.
    const struct {
        std::int64_t at;
        bool offer;
        bool startDue;
    } cases[] = {
        {kLiveStart - 901, false, false}, {kLiveStart - 900, true, false}, {kLiveStart - 1, true, false},
        {kLiveStart, true, true},         {kLiveStart + 10'799, true, true}, {kLiveStart + 10'800, false, true},
    };
    for (const auto& c : cases) {
        WorkPresentationState& deck = editor(c.at);
        EXPECT_EQ(deck.joinOffer(), c.offer) << c.at - kLiveStart;
        EXPECT_EQ(deck.startDue(), c.startDue) << c.at - kLiveStart;
        state->tearDown();
    }
    // Without a schedule only a live show makes an offer; "starts" as text is none.
    EXPECT_FALSE(editor(kLiveStart, 0).joinOffer());
    // Looks at the state the call above just made: with no start time there is nothing to wait
    // for, so a start is due at once.
    EXPECT_TRUE(state->startDue());
}

TEST_F(PresentationLiveTest, TheWindowOpensAndClosesByTheRefreshTimer)
{
    WorkPresentationState& deck = editor(kLiveStart - 901);
    EXPECT_FALSE(deck.joinOffer());
    const int before = rerenders;
    // One second takes the clock from 901 to exactly 900 seconds before the start, where the
    // window opens.
    clock.advance(1000);
    EXPECT_TRUE(deck.joinOffer());
    EXPECT_GT(rerenders, before);
    clock.advance(900'000);
    EXPECT_TRUE(deck.startDue());
    // Stops one millisecond short of three hours after the start; the last millisecond then closes
    // the window.
    clock.advance(10'800'000 - 1);
    EXPECT_TRUE(deck.joinOffer());
    clock.advance(1);
    EXPECT_FALSE(deck.joinOffer());
    EXPECT_FALSE(deck.refreshArmed());
}

TEST_F(PresentationLiveTest, WhichReportsCountAndWhatTheyLeave)
{
    WorkPresentationState& deck = editor(kLiveStart + 60);
    const std::int64_t later = kLiveStart + 3600;
    struct Step {
        const char* name;
        CanvasPresentation report;
        bool live;
        bool ended;
        bool offer;
    };
    // The steps build on each other, so their order matters. The two foreign reports say stopped
    // and must leave the first show live. The lapsed one ends at S while the clock stands at S +
    // 60, which drops the show without marking it ended, so the scheduled offer stays. A stop
    // withdraws the offer, a report with neither id brings it back, and the last stop sets the
    // mark that the new start time below has to lift.
    const Step steps[] = {
        {"a show", report(9, 4, later), true, false, true},
        {"another document", report(0, 4, 0, kLiveDoc + 1), true, false, true},
        {"another space", report(0, 4, 0, kLiveDoc, kLiveChat + 1), true, false, true},
        {"a show already lapsed", report(9, 4, kLiveStart), false, false, true},
        {"stopped", report(0, 4, 0), false, true, false},
        {"neither presenter nor run", report(0, 0, 0), false, false, true},
        {"stopped again", report(0, 5, 0), false, true, false},
    };
    for (const Step& step : steps) {
        deck._liveUpdate(step.report);
        EXPECT_EQ(deck.live().has_value(), step.live) << step.name;
        EXPECT_EQ(deck.ended(), step.ended) << step.name;
        EXPECT_EQ(deck.joinOffer(), step.offer) << step.name;
    }
    // A new start time brings the offer back.
    deck._read(liveDoc(kLiveStart + 120));
    EXPECT_FALSE(deck.ended());
    EXPECT_TRUE(deck.joinOffer());
}

TEST_F(PresentationLiveTest, ALiveShowLapsesWhenTheRefreshTimerFiresAtItsEnd)
{
    // With no schedule the offer can only come from the show. From S - 5000 to its end at S - 4000
    // are 1,000,000 ms, so the first advance stops one short.
    WorkPresentationState& deck = editor(kLiveStart - 5000, 0);
    deck._liveUpdate(report(9, 4, kLiveStart - 4000));
    ASSERT_TRUE(deck.live());
    clock.advance(999'999);
    EXPECT_TRUE(deck.live());
    clock.advance(1);
    EXPECT_FALSE(deck.live());
    EXPECT_FALSE(deck.joinOffer());
}

TEST_F(PresentationLiveTest, TheStateIsAskedOnStartAndAgainAfterAReconnection)
{
    answer = report(9, 4, kLiveStart + 3600);
    WorkPresentationState& deck = editor(kLiveStart);
    ASSERT_TRUE(tests::waitUntil([&] { return deck.live().has_value(); }));
    EXPECT_EQ(asked(), 1u);
    // The show stops while the connection is down.
    answer = report(0, 4, 0);
    server.dropConnections();
    // Each poll moves the fake clock by half a second, so waits measured on it run out, and marks
    // the new socket healthy once its transport is up, as SetUp() does for the first.
    ASSERT_TRUE(tests::waitUntil([&] {
        clock.advance(500);
        if (api.transportUp() && api.socketState() != SocketState::connected)
            api.markHealthy(api.socketSerial());
        return !deck.live().has_value();
    }));
    EXPECT_TRUE(deck.ended());
    // At least two, because more than one reconnection may take place before the answer lands.
    EXPECT_GE(asked(), 2u);
}

TEST_F(PresentationLiveTest, AnInactiveEditorAsksNothingAndKeepsNoTimerButTakesReports)
{
    // The window opens a second later, so an active editor would have a timer armed here.
    WorkPresentationState& deck = editor(kLiveStart - 901, kLiveStart, false);
    EXPECT_EQ(asked(), 0u);
    EXPECT_FALSE(deck.refreshArmed());
    deck._liveUpdate(report(9, 4, kLiveStart + 3600));
    EXPECT_TRUE(deck.live());
    deck.setActive(true);
    // Becoming active makes up for the request that was skipped at the start.
    ASSERT_TRUE(tests::waitUntil([&] { return asked() == 1; }));
    EXPECT_TRUE(deck.refreshArmed());
}

TEST_F(PresentationLiveTest, TheShowButtonsFollowTheScheduleAndTheShow)
{
    QWidget window;
    window.resize(1000, 700);
    window.show();
    installAppMessenger(&window);
    wallBase = (kLiveStart - 901) * 1000 - clock.nowMs();
    WorkPresentationInputs inputs{kLiveChat, liveDoc(kLiveStart), true, false, kLiveMe};
    // The view makes its own state, so the wall clock goes in through the inputs and not through a
    // member as in editor().
    inputs.wallMs = [this] { return wallBase + clock.nowMs(); };
    auto view = std::make_unique<WorkPresentation>(api, std::move(inputs), &window);
    view->resize(1000, 700);
    view->setActive(true);
    view->show();
    tests::FakeClock::settle();
    const auto names = [&] {
        std::vector<QString> out;
        for (const CanvasBarButton& button : view->showButtons()->buttons())
            out.push_back(button.name);
        return out;
    };
    using Names = std::vector<QString>;
    EXPECT_EQ(names(), (Names{"preview"}));
    clock.advance(1000);
    EXPECT_EQ(names(), (Names{"join", "preview"}));
    // The show buttons read their words beside their icons, Join filled.
    const QFontMetricsF words(view->showButtons()->font());
    double right = 0;
    for (const CanvasBarButton& button : view->showButtons()->buttons()) {
        SCOPED_TRACE(button.name.toStdString());
        EXPECT_GT(button.rect.width(), button.rect.height() + words.horizontalAdvance(button.tip()));
        // right holds the edge of the button before, so neighbours may touch but not overlap.
        EXPECT_GE(button.rect.left(), right);
        right = button.rect.right();
    }
    EXPECT_EQ(view->showButtons()->button(QStringLiteral("join"))->face, CanvasBarButton::Face::filled);
    EXPECT_EQ(view->showButtons()->button(QStringLiteral("preview"))->face, CanvasBarButton::Face::outlined);
    clock.advance(900'000);
    EXPECT_EQ(names(), (Names{"join", "preview", "start"}));

    // Preview shows the unsaved deck from the current slide; Escape leaves it.
    view->state().deck().slides[0].title = "Unsaved";
    ASSERT_TRUE(view->showButtons()->press(QStringLiteral("preview")));
    ASSERT_TRUE(tests::waitUntil([&] { return view->stage() != nullptr; }));
    EXPECT_TRUE(view->stage()->isPreview());
    // The title was changed in memory and not saved, so the stage must show the editor's deck and
    // not the stored body.
    EXPECT_EQ(view->stage()->visibleSlide()->title, "Unsaved");
    EXPECT_TRUE(desktopWindow().fullScreen().value());
    // The stage covers the window as it grows and shrinks.
    for (const QSize size : {QSize(1400, 900), QSize(420, 700)}) {
        window.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(view->stage()->geometry(), window.rect()) << size.width();
    }
    QTest::keyClick(view->stage(), Qt::Key_Escape);
    EXPECT_EQ(view->stage(), nullptr);
    // Deletions put off with deleteLater() are delivered here by hand, and full screen is looked
    // at only once they have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(desktopWindow().fullScreen().value());

    // While the show runs nobody edits the deck: no preview, no tools, no
    // Slide button; the strip still turns the editor's slide.
    EXPECT_TRUE(view->editing());
    view->state()._liveUpdate(report(9, 4, kLiveStart + 3600));
    EXPECT_EQ(names(), (Names{"liveControls"}));
    EXPECT_FALSE(view->editing());
    // The check goes three parents up from the toolbar, to the widget that holds the tools.
    // isVisibleTo() asks only about the path to the view, so the window's own state does not
    // matter.
    EXPECT_FALSE(view->toolbar()->parentWidget()->parentWidget()->parentWidget()->isVisibleTo(view.get()));

    // Open live controls: the stage holds the controls of the running show.
    ASSERT_TRUE(view->showButtons()->press(QStringLiteral("liveControls")));
    ASSERT_TRUE(tests::waitUntil([&] { return view->stage() != nullptr; }));
    EXPECT_EQ(view->stage()->state(), PresentationStage::State::presenting);
    // The live stage holds the keys, so Escape is its own.
    EXPECT_EQ(window.focusWidget(), view->stage());
    window.resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->stage()->geometry(), window.rect());
    view.reset();
}

TEST_F(PresentationLiveTest, TheScheduledStartStandsUnderTheHeader)
{
    QWidget window;
    window.resize(1000, 700);
    window.show();
    // Takes starts as raw JSON text, so a case can pass the start time as a quoted string.
    const auto bodyWith = [](const char* starts) {
        WorkDoc doc = liveDoc(0);
        doc.set_body(std::string(R"({"v":1,"starts":)") + starts + R"(,"slides":[{"nodes":[]}]})");
        return doc;
    };
    // Only the positive number makes a schedule: 0, a negative value and the same digits as text
    // leave the line hidden.
    const struct {
        const char* starts;
        bool shown;
    } cases[] = {{"1900000000", true}, {"0", false}, {"\"1900000000\"", false}, {"-5", false}};
    for (const auto& c : cases) {
        // The view lives on the stack with window as its parent. It goes at the end of each round,
        // which takes it off the parent before the parent could delete it.
        WorkPresentation view(api, {kLiveChat, bodyWith(c.starts), true, false, kLiveMe}, &window);
        view.resize(1000, 700);
        view.show();
        tests::FakeClock::settle();
        EXPECT_EQ(view.schedule()->isVisibleTo(&view), c.shown) << c.starts;
        if (!c.shown)
            continue;
        // 2030-03-17, 46 minutes past the hour in any whole-hour zone.
        const QString line = view.schedule()->text();
        EXPECT_TRUE(line.contains(QStringLiteral("2030"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(" · "))) << line.toStdString();
        // Looks only behind the first separator, so a 46 in the date part would not count.
        EXPECT_TRUE(line.section(QStringLiteral(" · "), 1).contains(QStringLiteral("46"))) << line.toStdString();
        EXPECT_GT(view.showButtons()->geometry().top(), view.schedule()->geometry().top());
    }
}

}  // namespace
}  // namespace kestu
