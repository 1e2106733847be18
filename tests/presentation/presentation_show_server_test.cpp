// Live shows and show settings against the local server: who may start,
// turn and stop a show, run ids of older shows refused, every member told,
// the show keys kept the author's, the calendar entry a scheduled deck keeps,
// a show on two clients' stages (one starts, the other follows its autoplay
// and its stop), an open editor whose deck is closed to its user, and the
// demo world's show ten minutes ahead.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include "app/canvas/presentation_data.h"
#include "app/net/api_service.h"
#include "app/net/api_chats.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/work/presentation/presentation_stage.h"
#include "app/screens/work/presentation/presentation_state.h"
#include "app/screens/work/presentation/work_presentation.h"
#include "app/screens/work/canvas/canvas_toolbar.h"
#include "app/widgets/toast.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/work_items.h"
#include "kestu_workspace.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the request to its end and returns the server's refusal, or an empty text when it went
// through. Comparing with the expected words therefore also fails for a request that was wrongly
// accepted. Exceptions other than ApiException pass through to the test.
template <class T>
QString refusalOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
        return {};
    } catch (const ApiException& error) {
        return error.message();
    }
}

// Gives each test its own server with a work space "Atlas", created by ana with bo and cy as
// members. Tests act through one signed-in client per person, made when first needed, so several
// people can be online in one process. Decks made by deck() are ana's unless another name is
// given.
class PresentationShowServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        // The password is the name followed by "-secret", and apiOf() builds the same text to sign
        // in. The two must be changed together.
        for (const char* name : {"ana", "bo", "cy"})
            people[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("%1-secret").arg(QLatin1String(name)), QString::fromLatin1(name), true});
        space = devserver::createChat(server->store(), QStringLiteral("work"), QStringLiteral("Atlas"), people["ana"],
                                      {people["bo"], people["cy"]});
    }
    void TearDown() override
    {
        // The clients go first, while the server still runs, then the session and the
        // configuration that are shared by the process. The server itself is a member and is
        // destroyed with the fixture, after this method.
        apis.clear();
        setSession(nullptr);
        ServerConfig::reset();
    }

    ApiService& apiOf(const std::string& who)
    {
        // The map owns each client through a pointer, so a reference handed out earlier stays
        // valid when another person's client is added. Editors and stages keep using these
        // clients, so they must be gone before TearDown clears the map.
        auto& api = apis[who];
        if (!api) {
            const QString name = QString::fromStdString(who);
            api = signedInClient(name, name + QStringLiteral("-secret"));
        }
        return *api;
    }

    // With id 0 a new deck is made, and with an existing id that deck gets the new body. A refusal
    // is thrown out of await() as an ApiException, so tests that expect one use refusalOf() on a
    // task instead.
    WorkDoc deck(const std::string& body, std::uint64_t id = 0, const std::string& who = "ana")
    {
        WorkDocUpsertRequest asked;
        asked.set_chat_id(space);
        asked.set_kind("presentation");
        asked.set_title("Kick-off");
        asked.set_body(body);
        asked.set_id(id);
        return await(api::upsertWorkDoc(apiOf(who), asked));
    }

    // With no action it only asks how the show stands. "start" needs no run, while "slide" and
    // "stop" must name the running one. It returns the task without awaiting it, so a test can
    // either await it or hand it to refusalOf().
    QCoro::Task<CanvasPresentation> ask(const std::string& who, std::uint64_t doc, QString action = {},
                                        std::uint32_t slide = 0, std::optional<std::uint64_t> run = {})
    {
        return api::canvasPresentation(apiOf(who), space, doc, std::move(action), slide, run);
    }

    // `who`'s editor of `doc` in `window`, shown and active.
    WorkPresentation* openEditor(QWidget& window, const std::string& who, const WorkDoc& doc, bool mayEdit)
    {
        window.resize(1000, 700);
        window.show();
        // The window is the parent and deletes the editor with itself, unless the test deletes it
        // earlier. mayEdit is only what the editor is told: the server decides by the deck's own
        // rules.
        auto* view = new WorkPresentation(apiOf(who), {space, doc, mayEdit, false, people[who]}, &window);
        view->resize(1000, 700);
        view->setActive(true);
        view->show();
        return view;
    }

    // Reads the space's calendar as ana and keeps the events tied to this deck, so other entries
    // cannot disturb the counts.
    std::vector<WorkEvent> showEvents(std::uint64_t doc)
    {
        std::vector<WorkEvent> found;
        for (const WorkEvent& event : await(api::workEvents(apiOf("ana"), space, 0, 0)))
            if (event.presentation_id() == doc)
                found.push_back(event);
        return found;
    }

    // Declared first and so destroyed last: the members go in reverse order, the clients before
    // the server and the server before the folder.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> people;
    std::map<std::string, std::unique_ptr<ApiService>> apis;
    std::uint64_t space = 0;
};

// The slides count from 0, so 2 is the last one that can be shown and 3 is the first to be
// refused.
constexpr const char* kThreeSlides = R"({"v":1,"slides":[{"nodes":[]},{"nodes":[]},{"nodes":[]}]})";

TEST_F(PresentationShowServerTest, AShowIsStartedTurnedAndStoppedAndEveryMemberHearsIt)
{
    const WorkDoc doc = deck(kThreeSlides);
    // Must be declared before the subscription: the listener writes into it by reference, and the
    // subscription is then destroyed first.
    std::vector<CanvasPresentation> heard;
    const Subscription listening = apiOf("bo").canvasPresentations.listen([&](const CanvasPresentation& report) {
        heard.push_back(report);
    });
    // Without a show the answer still names the deck, with presenter 0 and run 0. Presenter 0 is
    // the sign that nothing runs. The run id is not, since it stays set after a stop.
    const CanvasPresentation none = await(ask("bo", doc.id()));
    EXPECT_EQ(none.presenter_id(), 0u);
    EXPECT_EQ(none.run_id(), 0u);
    EXPECT_EQ(none.doc_id(), doc.id());

    // Taken before the request, so the lower bound for the expiry holds however long the start
    // takes to come back.
    const std::int64_t before = QDateTime::currentSecsSinceEpoch();
    const CanvasPresentation started = await(ask("ana", doc.id(), "start"));
    EXPECT_EQ(started.presenter_id(), people["ana"]);
    EXPECT_EQ(started.slide(), 0u);
    EXPECT_NE(started.run_id(), 0u);
    EXPECT_GE(started.expires_at(), before + devserver::kShowLapseSeconds);
    // Replies to bo's own requests come through the same stream.
    ASSERT_TRUE(waitUntil([&] { return !heard.empty() && heard.back().presenter_id() == people["ana"]; }));
    EXPECT_EQ(heard.back().run_id(), started.run_id());

    // A second start joins the running show.
    EXPECT_EQ(await(ask("ana", doc.id(), "start")).run_id(), started.run_id());
    const CanvasPresentation turned = await(ask("ana", doc.id(), "slide", 2, started.run_id()));
    EXPECT_EQ(turned.slide(), 2u);
    ASSERT_TRUE(waitUntil([&] { return !heard.empty() && heard.back().slide() == 2; }));

    struct Case {
        const char* name;
        std::string who;
        QString action;
        std::uint32_t slide;
        std::optional<std::uint64_t> run;
        QString refusal;
    };
    // The first row names the right run and is still refused, so knowing the run id gives nobody
    // the right to turn. A run id that is not the running one and no run id at all get the same
    // answer.
    const Case refused[] = {
        {"a member the deck does not name", "bo", "slide", 1, started.run_id(), "not allowed to present"},
        {"a member starting", "bo", "start", 0, {}, "not allowed to present"},
        {"a slide past the last", "ana", "slide", 3, started.run_id(), "no such slide"},
        {"an older run", "ana", "slide", 1, started.run_id() + 7, "the show has ended"},
        {"no run", "ana", "stop", 0, {}, "the show has ended"},
        {"an unknown action", "ana", "pause", 0, started.run_id(), "unknown action"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(refusalOf(ask(c.who, doc.id(), c.action, c.slide, c.run)), c.refusal) << c.name;
    // Asked after all the refusals: the show is still on slide 2, so none of them moved it.
    EXPECT_EQ(await(ask("cy", doc.id())).slide(), 2u);

    // A stop clears the presenter but keeps the run id, both in this reply and when bo asks later.
    // Clients can so tell which show has ended.
    const CanvasPresentation stopped = await(ask("ana", doc.id(), "stop", 0, started.run_id()));
    EXPECT_EQ(stopped.presenter_id(), 0u);
    EXPECT_EQ(stopped.run_id(), started.run_id());
    ASSERT_TRUE(waitUntil([&] { return heard.back().presenter_id() == 0; }));
    EXPECT_EQ(await(ask("bo", doc.id())).run_id(), started.run_id());
    // A stopped show's run id no longer turns anything; a new start is a new run.
    EXPECT_EQ(refusalOf(ask("ana", doc.id(), "slide", 1, started.run_id())), QStringLiteral("the show has ended"));
    // Run ids grow from one show to the next, so a request left over from the stopped show cannot
    // match the new one.
    EXPECT_GT(await(ask("ana", doc.id(), "start")).run_id(), started.run_id());
}

TEST_F(PresentationShowServerTest, OnTwoStagesOneStartsAndTheOtherFollowsTheAutoplayAndTheStop)
{
    const WorkDoc doc =
        deck(R"({"v":1,"auto":1,"transition":"slide","slides":[{"title":"A","nodes":[]},{"title":"B","nodes":[]},)"
             R"({"title":"C","nodes":[]}]})");
    QWidget window;
    window.resize(1200, 500);
    window.show();
    // Takes the QPointer by reference, so the callback can be made before its stage exists and
    // does nothing once the stage is gone. Reports about other decks are passed over. A report
    // with presenter 0 becomes an empty optional, which tells the stage that no show runs.
    const auto following = [id = doc.id()](QPointer<PresentationStage>& stage) {
        return [&stage, id](const CanvasPresentation& report) {
            if (stage && report.doc_id() == id)
                stage->setLive(report.presenter_id() != 0 ? std::optional(report) : std::nullopt);
        };
    };
    QPointer<PresentationStage> ana;
    QPointer<PresentationStage> bo;
    // The callback is built on the same pointer that is filled one step later, so a report
    // arriving while the constructor still runs is dropped. The two stages sit side by side in the
    // 1200 wide window, the presenter's on the left.
    const auto open = [&](const std::string& who, bool presents, QPointer<PresentationStage>& into) {
        PresentationStageInputs in;
        in.doc = doc;
        in.start = presents;
        in.mayManage = presents;
        in.myId = people[who];
        in.onLive = following(into);
        in.leave = [] {};
        into = new PresentationStage(apiOf(who), std::move(in), &window);
        into->setGeometry(presents ? 0 : 600, 0, 600, 500);
        into->show();
    };
    // Bo waits for the show with what the server tells every member.
    open("bo", false, bo);
    // Only bo's stage is fed from the client's stream. Ana's has just its onLive callback, so what
    // bo sees has travelled through the server.
    const Subscription toBo = apiOf("bo").canvasPresentations.listen(following(bo));
    EXPECT_EQ(bo->state(), PresentationStage::State::waiting);
    // Ana opens the stage to start: the show begins and turns by itself every second.
    open("ana", true, ana);
    ASSERT_TRUE(waitUntil([&] { return bo->state() == PresentationStage::State::watching; }));
    EXPECT_EQ(ana->state(), PresentationStage::State::presenting);
    // With "auto":1 nobody presses anything: ana's stage turns after a second and bo's follows
    // from the report.
    ASSERT_TRUE(waitUntil([&] { return bo->index() == 1; }));
    EXPECT_EQ(bo->visibleSlide()->title, "B");
    ASSERT_TRUE(waitUntil([&] { return bo->index() == 2 && ana->index() == 2; }))
        << "ana " << ana->index() << " armed " << ana->autoplayArmed() << " sending " << ana->sending() << ", bo "
        << bo->index();
    // On the last slide the show stays; only the presenter's client ever turned it.
    EXPECT_FALSE(ana->autoplayArmed());
    EXPECT_FALSE(bo->autoplayArmed());
    // Cy has no stage, so this is the server's own state. It shows that the turns were sent there
    // and that none went past the last slide.
    EXPECT_EQ(await(ask("cy", doc.id())).slide(), 2u);

    QTest::mouseClick(ana->findChild<QWidget*>(QStringLiteral("stageStop")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bo->state() == PresentationStage::State::over; }));
    EXPECT_EQ(ana->state(), PresentationStage::State::over);
    EXPECT_FALSE(ana->startShown());
    EXPECT_EQ(await(ask("bo", doc.id())).presenter_id(), 0u);
}

// The audience in the editors: a member who had the deck open hears of the
// show, one who opens it later asks for it; both are offered Join and none
// edits while it runs; a member who joins follows the presenter's slide,
// and the stop ends it for them.
TEST_F(PresentationShowServerTest, MembersWithTheDeckOpenAreOfferedTheShowAndFollowItsSlide)
{
    const WorkDoc doc = deck(R"({"v":1,"slides":[{"title":"A","nodes":[]},{"title":"B","nodes":[]},)"
                             R"({"title":"C","nodes":[]}]})");
    // Owns the windows, and through them the editors. The tests below hold only QPointers, which
    // turn null when an editor is deleted.
    std::map<std::string, std::unique_ptr<QWidget>> windows;
    const auto editor = [&](const std::string& who) {
        auto& window = windows[who];
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        // Everyone is let in as an editor, so when editing() is false further down, the running
        // show is the reason and not a lack of rights.
        WorkPresentationInputs inputs{space, doc, true, false, people[who]};
        auto* view = new WorkPresentation(apiOf(who), std::move(inputs), window.get());
        view->resize(1000, 700);
        view->setActive(true);
        view->show();
        return QPointer<WorkPresentation>(view);
    };
    // Takes an editor that is already gone as offering nothing, so it can be polled in waitUntil()
    // at any time.
    const auto offers = [](const QPointer<WorkPresentation>& view, const char* name) {
        return view && view->showButtons()->button(QString::fromLatin1(name)) != nullptr;
    };
    QPointer<WorkPresentation> ana = editor("ana");
    QPointer<WorkPresentation> bo = editor("bo");
    ASSERT_TRUE(waitUntil([&] { return offers(ana, "start"); }));
    EXPECT_FALSE(offers(bo, "join"));  // nothing runs, nothing is scheduled
    EXPECT_TRUE(bo->editing());

    ASSERT_TRUE(ana->showButtons()->press(QStringLiteral("start")));
    // The stage is null until the start has opened it, so both the pointer and its state are part
    // of the wait.
    ASSERT_TRUE(waitUntil([&] { return ana->stage() && ana->stage()->state() == PresentationStage::State::presenting; }));
    // Bo had the deck open: the server's word brings the offer.
    ASSERT_TRUE(waitUntil([&] { return offers(bo, "join"); }));
    EXPECT_FALSE(bo->editing());
    EXPECT_FALSE(offers(bo, "start"));
    EXPECT_FALSE(ana->editing());
    // Cy opens the deck while the show runs: the editor asks for it.
    QPointer<WorkPresentation> cy = editor("cy");
    // Cy's editor did not exist when the start was announced, so the offer can only come from its
    // own question to the server.
    ASSERT_TRUE(waitUntil([&] { return offers(cy, "join"); }));
    EXPECT_FALSE(cy->editing());

    ASSERT_TRUE(bo->showButtons()->press(QStringLiteral("join")));
    ASSERT_TRUE(waitUntil([&] { return bo->stage() != nullptr; }));
    PresentationStage* watching = bo->stage();
    EXPECT_EQ(watching->state(), PresentationStage::State::watching);
    EXPECT_EQ(watching->visibleSlide()->title, "A");
    // The presenter turns: the member's stage follows.
    QTest::mouseClick(ana->stage()->findChild<QWidget*>(QStringLiteral("stageNext")), Qt::LeftButton);
    // Fetches the stage from the editor again on each poll and does not rely on the pointer taken
    // above, which would dangle if the editor replaced its stage.
    ASSERT_TRUE(waitUntil([&] { return bo->stage() && bo->stage()->index() == 1; }));
    EXPECT_EQ(bo->stage()->visibleSlide()->title, "B");
    // Cy has not joined and has no stage, yet the editor's state still keeps up with the slide of
    // the running show.
    EXPECT_EQ(cy->state().live()->slide(), 1u);

    QTest::mouseClick(ana->stage()->findChild<QWidget*>(QStringLiteral("stageStop")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bo->stage() && bo->stage()->state() == PresentationStage::State::over; }));
    // The stop also reaches an editor that never joined: the offer goes and editing comes back.
    ASSERT_TRUE(waitUntil([&] { return !offers(cy, "join") && cy->editing(); }));
    EXPECT_TRUE(cy->state().ended());
    // Deletes the editors while the clients they work with still exist, as TearDown drops those.
    windows.clear();
}

TEST_F(PresentationShowServerTest, WhoThePresentRuleAdmitsMayRunAShow)
{
    const WorkDoc byAll = deck(R"({"v":1,"presentBy":"all","slides":[{"nodes":[]}]})");
    // "presenters" holds user ids as plain numbers, so bo's id is written in when the deck is
    // made. With no "presentBy" beside it, being named there is enough to start a show.
    const WorkDoc byBo = deck(R"({"v":1,"presenters":[)" + std::to_string(people["bo"]) + R"(],"slides":[{"nodes":[]}]})");
    EXPECT_EQ(await(ask("cy", byAll.id(), "start")).presenter_id(), people["cy"]);
    EXPECT_EQ(await(ask("bo", byBo.id(), "start")).presenter_id(), people["bo"]);
    // Bo's show is already running here. The right to present is checked even then, so cy is
    // refused and does not join it as a second start by ana did above.
    EXPECT_EQ(refusalOf(ask("cy", byBo.id(), "start")), QStringLiteral("not allowed to present"));
    // Taking over a running show makes the taker the presenter.
    const CanvasPresentation running = await(ask("cy", byAll.id()));
    // Turns to slide 0, where the show already is, so the presenter is the one thing that changes.
    EXPECT_EQ(await(ask("bo", byAll.id(), "slide", 0, running.run_id())).presenter_id(), people["bo"]);
}

TEST_F(PresentationShowServerTest, OnlyTheAuthorChangesTheShowKeys)
{
    const WorkDoc doc = deck(R"({"v":1,"presentBy":"all","slides":[]})");
    // bo may edit the deck; its slides, but not how it is shown.
    await(api::setWorkVisibility(apiOf("ana"), space, QStringLiteral("doc"), doc.id(), {}, {}, QStringLiteral("all")));
    EXPECT_EQ(deck(R"({"v":1,"presentBy":"all","slides":[{"nodes":[]}]})", doc.id(), "bo").id(), doc.id());
    // Each body differs from the stored deck in a single show key. The last one leaves "presentBy"
    // out: dropping a key counts as changing it, just like adding one or giving it another value.
    const char* forged[] = {
        R"({"v":1,"presentBy":"creator","slides":[]})",
        R"({"v":1,"presentBy":"all","starts":1900000000,"slides":[]})",
        R"({"v":1,"presentBy":"all","calendar":true,"slides":[]})",
        R"({"v":1,"presentBy":"all","invite":{"all":true},"slides":[]})",
        R"({"v":1,"presentBy":"all","presenters":[5],"slides":[]})",
        R"({"v":1,"slides":[]})",
    };
    for (const char* body : forged) {
        // Built here and not through deck(), which awaits the request itself. refusalOf() needs
        // the task that has not been awaited yet.
        WorkDocUpsertRequest asked;
        asked.set_chat_id(space);
        asked.set_kind("presentation");
        asked.set_id(doc.id());
        asked.set_body(body);
        EXPECT_EQ(refusalOf(api::upsertWorkDoc(apiOf("bo"), asked)),
                  QStringLiteral("only the author changes how the presentation is shown"))
            << body;
    }
    // The same kind of change from the author goes through, so it is the person who is refused
    // above and not the keys.
    EXPECT_EQ(deck(R"({"v":1,"presentBy":"creator","starts":5,"slides":[]})", doc.id(), "ana").id(), doc.id());
}

TEST_F(PresentationShowServerTest, AScheduledDeckKeepsOneCalendarEvent)
{
    const WorkDoc doc = deck(R"({"v":1,"slides":[]})");
    struct Step {
        const char* name;
        std::string body;
        std::int64_t startsAt;  // 0: no event
    };
    // The steps run on one deck in this order, each starting from what the last one left. The
    // event so appears, moves by an hour from 1900000000 to 1900003600, disappears when the start
    // is text and no longer a number, and is made again.
    const Step steps[] = {
        {"a start without the calendar", R"({"v":1,"starts":1900000000,"slides":[]})", 0},
        {"the calendar without a start", R"({"v":1,"calendar":true,"slides":[]})", 0},
        {"both", R"({"v":1,"starts":1900000000,"calendar":true,"slides":[]})", 1900000000},
        {"the start moved", R"({"v":1,"starts":1900003600,"calendar":true,"slides":[]})", 1900003600},
        {"the start as text", R"({"v":1,"starts":"1900003600","calendar":true,"slides":[]})", 0},
        {"both again", R"({"v":1,"starts":1900007200,"calendar":true,"slides":[]})", 1900007200},
    };
    for (const Step& step : steps) {
        deck(step.body, doc.id());
        const std::vector<WorkEvent> events = showEvents(doc.id());
        if (step.startsAt == 0) {
            EXPECT_TRUE(events.empty()) << step.name;
            // Steps without an event end here, since the checks below read events[0].
            continue;
        }
        // Exactly one: a moved start must change the event that is there and not put a second one
        // beside it.
        ASSERT_EQ(events.size(), 1u) << step.name;
        EXPECT_EQ(events[0].starts_at(), step.startsAt) << step.name;
        EXPECT_EQ(events[0].title(), "Kick-off");
    }
    // Deleting the deck takes its event along.
    await(api::deleteWorkDoc(apiOf("ana"), space, doc.id()));
    EXPECT_TRUE(showEvents(doc.id()).empty());
}

// Bo edits the deck and looks at his unsaved slides on the stage; then the
// deck stops being his to open. The stage closes, the editor shows no slides
// and his edits are given up: nothing is left to write, and what ana stored
// stays as it was.
TEST_F(PresentationShowServerTest, ADeckClosedToTheUserClosesTheStageAndDropsTheUnsavedEdits)
{
    struct Case {
        const char* name;
        std::function<void(const WorkDoc&)> close;
    };
    // Sets the three rules of a deck at once, in the order see, open, edit. In the first case the
    // see rule is left empty while the other two go back to the creator, so only the opening is
    // taken from bo.
    const auto rules = [this](const WorkDoc& doc, const char* see, const char* open, const char* edit) {
        await(api::setWorkVisibility(apiOf("ana"), space, QStringLiteral("doc"), doc.id(), QString::fromLatin1(see),
                                     QString::fromLatin1(open), QString::fromLatin1(edit)));
    };
    // Taking bo out of the space must stay the last case. Each round makes a new deck and reads it
    // as bo, which he could not do once he is no longer a member.
    const Case cases[] = {
        {"he may see it but no longer open it", [&](const WorkDoc& doc) { rules(doc, "", "creator", "creator"); }},
        {"he may no longer see it", [&](const WorkDoc& doc) { rules(doc, "creator", "creator", "creator"); }},
        {"it is deleted", [&](const WorkDoc& doc) { await(api::deleteWorkDoc(apiOf("ana"), space, doc.id())); }},
        {"he is taken out of the space", [&](const WorkDoc&) { await(api::removeMember(apiOf("ana"), space, people["bo"])); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stored = R"({"v":1,"slides":[{"title":"A","nodes":[]},{"title":"B","nodes":[]}]})";
        const WorkDoc doc = deck(stored);
        rules(doc, "", "", "all");
        // Read through bo's own client after the rules are set, so the editor starts from what the
        // server really gives him. at(0) throws if the deck is not among the results.
        const WorkDoc open = await(api::workDocs(apiOf("bo"), space, doc.id())).at(0);
        ASSERT_EQ(open.body(), stored);

        QWidget window;
        WorkPresentation* bo = openEditor(window, "bo", open, true);
        ASSERT_TRUE(bo->editing());
        // Makes an edit that exists only in bo's editor. Without it there would be nothing to give
        // up, and the checks for dirty() and the kept body would pass by themselves.
        bo->addSlide();
        ASSERT_TRUE(bo->state().dirty());
        ASSERT_TRUE(bo->showButtons()->press(QStringLiteral("preview")));
        ASSERT_TRUE(waitUntil([&] { return bo->stage() != nullptr; }));
        // A second pointer to the same stage. bo->stage() turning null shows that the editor let
        // go of it, and this one turning null shows that the widget was really destroyed.
        const QPointer<PresentationStage> stage = bo->stage();

        c.close(doc);
        ASSERT_TRUE(waitUntil([&] { return !bo->stage() && !stage; }));
        EXPECT_FALSE(bo->state().open());
        EXPECT_FALSE(bo->state().dirty());
        EXPECT_FALSE(bo->editing());
        EXPECT_EQ(bo->strip()->chipCount(), 0);
        EXPECT_FALSE(bo->state().live());
        // Nothing is pending: the save has nothing to write and fails nothing.
        EXPECT_TRUE(await(bo->state()._save()));
        EXPECT_FALSE(bo->state().failed());
        delete bo;  // leaving writes nothing either
        // Goes through all of ana's decks and does not ask for this one by id, because in the
        // deletion case it no longer exists and the loop then simply finds nothing to compare.
        for (const WorkDoc& kept : await(api::workDocs(apiOf("ana"), space)))
            if (kept.id() == doc.id())
                EXPECT_EQ(kept.body(), stored);
    }
}

// Taken out of the space, bo's screen goes before his editor hears of it
// (the shell closes the space first): the last save his leaving starts is
// refused, and that is not shown to him as a failed save.
TEST_F(PresentationShowServerTest, AnEditorClosedAsItsUserLeavesTheSpaceShowsNoFailedSave)
{
    const std::string stored = R"({"v":1,"slides":[{"title":"A","nodes":[]}]})";
    const WorkDoc doc = deck(stored);
    await(api::setWorkVisibility(apiOf("ana"), space, QStringLiteral("doc"), doc.id(), {}, {}, QStringLiteral("all")));
    QWidget window;
    // Gives the program a messenger to show texts in. The check at the end reads it to see that no
    // failure was reported.
    installAppMessenger(&window);
    QPointer<WorkPresentation> bo;
    // Stands in for the shell. A member change with an empty role means the user was taken out,
    // and the editor is deleted right inside the callback. The QPointer turns null with it, so a
    // second such report would delete nothing.
    const Subscription shell = apiOf("bo").memberChanges.listen([&](const MemberChanged& change) {
        if (change.user_id() == people["bo"] && change.role().empty())
            delete bo.data();
    });
    bo = openEditor(window, "bo", doc, true);
    bo->addSlide();
    ASSERT_TRUE(bo->state().dirty());
    // The state is shared and can outlive the editor while the last save is still on its way.
    // Holding it weakly lets the test see when it is released without keeping it alive.
    const std::weak_ptr<WorkPresentationState> state = bo->state().shared_from_this();

    await(api::removeMember(apiOf("ana"), space, people["bo"]));
    // Waits for the state as well as the widget. Once the editor alone is gone, the refused save
    // may still be running, and the messenger would be read too early.
    ASSERT_TRUE(waitUntil([&] { return !bo && state.expired(); }));
    EXPECT_EQ(appMessenger()->currentText(), QString());
    EXPECT_EQ(await(api::workDocs(apiOf("ana"), space, doc.id())).at(0).body(), stored);
}

// Bo watches ana's show; then ana closes the deck to him. His stage closes
// and the editor follows no show and offers none.
TEST_F(PresentationShowServerTest, AWatchedShowClosesWhenTheDeckIsClosedToTheWatcher)
{
    const WorkDoc doc = deck(R"({"v":1,"slides":[{"title":"A","nodes":[]},{"title":"B","nodes":[]}]})");
    QWidget window;
    WorkPresentation* bo = openEditor(window, "bo", doc, false);
    // Ana starts the show by a plain request and has no stage of her own, so whatever closes later
    // in this test is on bo's side.
    const CanvasPresentation started = await(ask("ana", doc.id(), "start"));
    ASSERT_TRUE(waitUntil([&] { return bo->showButtons()->button(QStringLiteral("join")) != nullptr; }));
    ASSERT_TRUE(bo->showButtons()->press(QStringLiteral("join")));
    ASSERT_TRUE(waitUntil([&] { return bo->stage() && bo->stage()->state() == PresentationStage::State::watching; }));

    // Changes the open rule alone to the creator. Bo stays a member of the space and the show
    // keeps running, so the stage must close because of the rule.
    await(api::setWorkVisibility(apiOf("ana"), space, QStringLiteral("doc"), doc.id(), {}, QStringLiteral("creator"),
                                 {}));
    ASSERT_TRUE(waitUntil([&] { return !bo->stage(); }));
    EXPECT_FALSE(bo->state().live());
    EXPECT_FALSE(bo->state().joinOffer());
    EXPECT_EQ(bo->showButtons()->button(QStringLiteral("join")), nullptr);
    // The show goes on for those who may open the deck.
    EXPECT_EQ(await(ask("ana", doc.id(), "slide", 1, started.run_id())).slide(), 1u);
    EXPECT_EQ(bo->strip()->chipCount(), 0);
    delete bo;
}

// Does not use the fixture: it needs the seeded demo accounts and spaces, not ana, bo and cy.
TEST(PresentationShowDemo, TheOfficeShowStartsTenMinutesAheadWithItsCalendarEntry)
{
    TempAppFolder folder;
    auto server = startLocalServer();
    ASSERT_TRUE(server);
    std::map<std::string, QString> passwords;
    // Read before the seeding, which takes its own time. The start is compared with a margin of 60
    // seconds, so anything from now + 540 to now + 660 passes.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    for (const devserver::DemoAccount& account : devserver::seedDemo(*server))
        passwords[account.username.toStdString()] = account.password;
    // Finds the space by its handle straight in the server's store, since seedDemo() returns the
    // accounts but no ids of spaces.
    const std::uint64_t office =
        server->store().value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'")).toULongLong();
    const auto bob = signedInClient(QStringLiteral("bob"), passwords.at("bob"));
    ASSERT_TRUE(bob);
    std::optional<WorkDoc> show;
    // Looks for the deck as bob and not in the store, so finding it also shows that an ordinary
    // demo account may see it.
    for (const WorkDoc& doc : await(api::workDocs(*bob, office)))
        if (doc.kind() == "presentation" && doc.title() == "Weekly kick-off")
            show = doc;
    ASSERT_TRUE(show);
    const PresentationData deck = PresentationData::decode(show->body());
    EXPECT_EQ(deck.slides.size(), 3u);
    EXPECT_NEAR(double(deck.starts()), double(now + 600), 60);
    EXPECT_EQ(deck.autoSeconds(), 5);
    EXPECT_EQ(deck.transition(), "slide");
    EXPECT_EQ(show->attachments_size(), 1);
    // Counts the entries and does not stop at the first, so a deck with two calendar events fails.
    // Each one found must also carry the deck's own start.
    int entries = 0;
    for (const WorkEvent& event : await(api::workEvents(*bob, office, 0, 0)))
        if (event.presentation_id() == show->id()) {
            ++entries;
            EXPECT_EQ(event.starts_at(), deck.starts());
        }
    EXPECT_EQ(entries, 1);
    // Everyone may present it: bob starts the show.
    EXPECT_NE(await(api::canvasPresentation(*bob, office, show->id(), QStringLiteral("start"))).run_id(), 0u);
}

}  // namespace
}  // namespace kestu::tests
