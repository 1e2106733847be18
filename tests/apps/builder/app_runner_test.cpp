// The runner offscreen against the fake server on the fake clock: the grid's
// layout, pieces worked with the mouse and the keyboard, rules at start and
// on their timers, and the values restored, saved after a pause and at
// once on closing, never over the stored ones while they are on their way.
#include <gtest/gtest.h>

#include <map>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"

#include "app/widgets/toast.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/apps/builder/app_runner.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/toast.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::waitUntil;

// A document that does not load is reported as a failure and replaced by an empty one, so the test
// goes on to its end instead of reading an empty optional.
AppDoc runnerDoc(const char* json)
{
    auto doc = AppDoc::fromJson(AppJson::parse(json));
    EXPECT_TRUE(doc);
    return doc ? *doc : AppDoc{};
}

// Looks the piece up by its id among the screen's views. An unknown id is reported with its name
// and gives null, which the tests use unchecked, so the id has to stand in the document the runner
// was opened with.
PieceView* viewOf(AppRunner& runner, const char* id)
{
    for (PieceView* view : runner.screen()->views()) {
        if (view->piece().id == QLatin1String(id))
            return view;
    }
    ADD_FAILURE() << "no piece " << id;
    return nullptr;
}

// The point is in the piece's own coordinates, not the window's, and is rounded to the nearest
// pixel. Press and release both land there.
void tap(PieceView* view, QPointF at)
{
    QTest::mouseClick(view, Qt::LeftButton, {}, at.toPoint());
}

class AppRunnerTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
    }
    // The runner goes before the fixture's own teardown: closing a runner that has a change
    // pending sends a save, and that still needs the session and the fake server.
    void TearDown() override
    {
        runner.reset();
        AppDataFixture::TearDown();
    }
    // Returns without waiting for the stored values, which is what a test needs that holds them
    // back. The new runner is built before the assignment destroys the old one, so a test in which
    // the old one's closing must come first resets it beforehand.
    void open(const AppDoc& doc, bool persist, QSize size = {420, 720})
    {
        runner = std::make_unique<AppRunner>(doc, persist);
        runner->resize(size);
        runner->show();
        QCoreApplication::processEvents();
    }
    // Waits until the runner reports running, which for a persisting one comes after the stored
    // values are in. A failed wait ends this helper, not the test that called it.
    void openRunning(const AppDoc& doc, bool persist, QSize size = {420, 720})
    {
        open(doc, persist, size);
        ASSERT_TRUE(waitUntil([&] { return runner->running(); }));
    }
    // What the fake server now holds for the app, under the same key the tests seed. The entry is
    // a pair whose first half is the JSON text; nullopt means nothing was seeded or written.
    std::optional<AppJson> stored(const std::string& app)
    {
        const auto it = appData.find({"built." + app, "values.101"});
        if (it == appData.end())
            return std::nullopt;
        return AppJson::parse(it->second.first);
    }

    std::unique_ptr<AppRunner> runner;
};

// The piece starts one cell in from the left and the top and covers 4 × 3 cells, so both its
// offset and its size show up in the geometry. Its variable is not declared, which the layout does
// not mind.
constexpr const char* kGridDoc = R"({"v":1,"id":"g","name":"G","pieces":[
    {"id":"p1","type":"value","x":1,"y":1,"w":4,"h":3,"var":"n"}]})";

TEST_F(AppRunnerTest, SquareCellsFitTheWindowAndTheGridIsCentred)
{
    // 12 of inset around the grid's space: 900 × 300 and 300 × 900.
    openRunning(runnerDoc(kGridDoc), false, {924, 324});
    // The grid is 6 cells wide and 10 high, and the tighter direction sets the cell: 900 / 6 is
    // 150 but 300 / 10 is 30, so 30. The grid is then 180 wide, and (900 - 180) / 2 leaves 360 on
    // its left.
    EXPECT_DOUBLE_EQ(runner->screen()->cellSize(), 30);
    EXPECT_EQ(runner->screen()->gridRect(), QRectF(360, 0, 180, 300));
    // One cell in from the grid's corner, then 3 pixels of gap on each side of the piece, so its
    // size loses 6 both ways: 114 × 84 at (393, 33).
    EXPECT_EQ(viewOf(*runner, "p1")->geometry(), QRect(360 + 30 + 3, 30 + 3, 120 - 6, 90 - 6));

    runner->resize(324, 924);
    QCoreApplication::processEvents();
    // Now the width is the tighter one: 300 / 6 is 50 against 900 / 10 at 90. The grid is 500
    // high, and (900 - 500) / 2 leaves 200 above it.
    EXPECT_DOUBLE_EQ(runner->screen()->cellSize(), 50);
    EXPECT_EQ(runner->screen()->gridRect(), QRectF(0, 200, 300, 500));
    EXPECT_EQ(viewOf(*runner, "p1")->geometry(), QRect(50 + 3, 200 + 50 + 3, 200 - 6, 150 - 6));
}

TEST_F(AppRunnerTest, PiecesShowFilledCaptionsAndValues)
{
    openRunning(runnerDoc(R"({"v":1,"id":"s","name":"S",
        "vars":[{"name":"n","kind":"number","initial":"2.5"},{"name":"t","kind":"text","initial":"hello"},
                {"name":"l","kind":"list"},{"name":"e","kind":"text"}],
        "pieces":[{"id":"b1","type":"button","label":"{n} pts","on":{"press":[{"op":"add","var":"n","value":"0.5"}]}},
                  {"id":"b2","type":"button","label":""},
                  {"id":"b3","type":"button","label":"{e}"},
                  {"id":"b4","type":"button","label":"{nobody}"},
                  {"id":"v1","type":"value","var":"t"},
                  {"id":"v2","type":"value"},
                  {"id":"v3","type":"value","var":"l"},
                  {"id":"v4","type":"value","var":"n"},
                  {"id":"x1","type":"text","label":"{t}, {l} items"}]})"),
                false);
    struct Case {
        const char* id;
        const char* shown;
    };
    // A broken number shows two decimals. An empty caption, or one that fills to nothing, becomes
    // a dot so the button keeps a face, while an unknown name stays as written. A list shows as []
    // in a value piece but as its count inside a caption.
    const Case before[] = {{"b1", "2.50 pts"}, {"b2", "•"},  {"b3", "•"},   {"b4", "{nobody}"},
                           {"v1", "hello"},    {"v2", "0"},  {"v3", "[]"},  {"v4", "2.50"},
                           {"x1", "hello, 0 items"}};
    for (const Case& c : before)
        EXPECT_EQ(viewOf(*runner, c.id)->shownText(), QString::fromUtf8(c.shown)) << c.id;
    // 2.5 and 0.5 make 3, and a whole result drops its decimals. The button's own caption and the
    // value piece both have to follow the one variable.
    tap(viewOf(*runner, "b1"), viewOf(*runner, "b1")->rect().center());
    EXPECT_EQ(viewOf(*runner, "b1")->shownText(), QStringLiteral("3 pts"));
    EXPECT_EQ(viewOf(*runner, "v4")->shownText(), QStringLiteral("3"));
}

// A tick paints from the texts laid out before; only a piece whose text
// changed lays it out again, and the screen then shows what a screen made
// fresh at the new values shows.
TEST_F(AppRunnerTest, ATickLaysOutOnlyTheTextsThatChanged)
{
    // Makes the same screen from a start value for t and a set of rules, so that the ticking
    // runner and the fresh one differ in nothing else. The temporary UTF-8 buffer lives until
    // runnerDoc has returned, and by then the text is parsed.
    const auto doc = [](const char* start, const char* rules) {
        return runnerDoc(QStringLiteral(R"({"v":1,"id":"k","name":"K",
            "vars":[{"name":"t","kind":"number","initial":"%1"},{"name":"items","kind":"list"}],
            "rules":[%2],
            "pieces":[{"id":"v1","type":"value","x":0,"y":0,"w":4,"h":2,"var":"t"},
                      {"id":"b1","type":"button","x":4,"y":0,"w":4,"h":2,"label":"{t} s"},
                      {"id":"x1","type":"text","x":0,"y":2,"w":4,"h":2,"label":"A caption long enough to wrap"},
                      {"id":"s1","type":"switch","x":4,"y":2,"w":4,"h":1,"label":"Sound","var":"t"},
                      {"id":"l1","type":"slider","x":0,"y":4,"w":4,"h":2,"label":"Level","var":"items"}]})")
                             .arg(QLatin1String(start), QLatin1String(rules))
                             .toUtf8()
                             .constData());
    };
    openRunning(doc("0", R"({"when":"every","ms":100,"do":[{"op":"add","var":"t","value":"1"}]})"), false);
    // The first paint makes the first layouts; the counts taken after it are what the tick is
    // measured against.
    runner->screen()->grab();
    std::map<QString, int> before;
    for (PieceView* view : runner->screen()->views())
        before[view->piece().id] = view->textLayouts();
    // Guards the comparisons below: a counter that stood at 0 would pass as unchanged without any
    // text having been laid out.
    for (const auto& [id, count] : before)
        EXPECT_GT(count, 0) << id.toStdString();

    clock.advance(100);
    ASSERT_EQ(runner->machine().valueOf(QStringLiteral("t")), AppValue(1));
    // This grab is the first paint after the tick. The image is kept for the comparison with the
    // fresh screen at the end.
    const QImage ticked = runner->screen()->grab().toImage();
    struct Case {
        const char* id;
        bool laidAgain;
    };
    // The switch is bound to t and turns on with it, but its caption does not mention t, so its
    // text stays as laid out. The slider's variable is left alone by the rule, and the text piece
    // has no variable at all.
    const Case cases[] = {{"v1", true}, {"b1", true}, {"x1", false}, {"s1", false}, {"l1", false}};
    for (const Case& c : cases) {
        const int now = viewOf(*runner, c.id)->textLayouts();
        if (c.laidAgain)
            EXPECT_GT(now, before[QLatin1String(c.id)]) << c.id;
        else
            EXPECT_EQ(now, before[QLatin1String(c.id)]) << c.id;
    }
    runner->screen()->grab();
    // These are exact totals over both grabs since the tick: two more for the pieces that show t,
    // none for the rest. A second paint that laid out again would push the count past them.
    for (const Case& c : cases)
        EXPECT_EQ(viewOf(*runner, c.id)->textLayouts(), before[QLatin1String(c.id)] + (c.laidAgain ? 2 : 0))
            << c.id << ": a paint without a change lays out nothing";

    // The cell size follows from the window's size, so the two images can be equal only if the
    // fresh runner gets the same one. It starts at 1 and has no rules, so no tick moves it on.
    const QSize size = runner->size();
    AppRunner fresh(doc("1", ""), false);
    fresh.resize(size);
    fresh.show();
    ASSERT_TRUE(waitUntil([&] { return fresh.running(); }));
    EXPECT_EQ(fresh.screen()->grab().toImage(), ticked);
}

TEST_F(AppRunnerTest, PiecesStoreWhatTheUserDoes)
{
    // The variables x, y, a and b are used by the pad and the discs but not declared; the checks
    // at the end show that adding to such a name counts from 0.
    openRunning(runnerDoc(R"({"v":1,"id":"w","name":"W",
        "vars":[{"name":"level","kind":"number"},{"name":"code","kind":"number"},{"name":"on","kind":"number","initial":"2"},
                {"name":"word","kind":"text","initial":"hi"},{"name":"moves","kind":"number"}],
        "pieces":[
          {"id":"s","type":"slider","x":0,"y":0,"w":6,"h":1,"var":"level","label":"Level",
           "on":{"change":[{"op":"add","var":"moves","value":"1"}]}},
          {"id":"v","type":"value","x":0,"y":1,"w":2,"h":1,"var":"level"},
          {"id":"i","type":"input","x":0,"y":2,"w":6,"h":1,"var":"code"},
          {"id":"t","type":"input","x":0,"y":3,"w":6,"h":1,"var":"word"},
          {"id":"sw","type":"switch","x":0,"y":4,"w":6,"h":1,"var":"on","label":"Power"},
          {"id":"pad","type":"pad","x":0,"y":5,"w":3,"h":3,
           "on":{"up":[{"op":"add","var":"y","value":"1"}],"left":[{"op":"add","var":"x","value":"-1"}]}},
          {"id":"ab","type":"ab","x":3,"y":5,"w":3,"h":3,
           "on":{"a":[{"op":"add","var":"a","value":"1"}],"b":[{"op":"add","var":"b","value":"1"}]}}]})"),
                false);
    AppMachine& machine = runner->machine();

    // The slider stores the rounded position as a real while it moves.
    PieceView* slider = viewOf(*runner, "s");
    const QRectF track = slider->sliderTrack();
    // The ends of the slider's range lie 10 pixels inside the track on either side, so the usable
    // span is 20 less than its width. A share of that span is the value in percent: 0.5 of it
    // gives 50.
    const double span = track.width() - 20;
    const QPointF at(track.left() + 10 + 0.376 * span, track.center().y());
    QTest::mousePress(slider, Qt::LeftButton, {}, at.toPoint());
    QTest::mouseMove(slider, QPointF(track.left() + 10 + 0.5 * span, track.center().y()).toPoint());
    // Read while the button is still down, so a slider that stored its value on release would fail
    // here.
    EXPECT_EQ(machine.valueOf(QStringLiteral("level")), AppValue(50.0));
    QTest::mouseMove(slider, at.toPoint());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at.toPoint());
    const AppValue level = machine.valueOf(QStringLiteral("level"));
    EXPECT_TRUE(level.isReal());
    // 0.376 of the span is 37.6, give or take the rounding to a pixel, and is stored as 38. The
    // tolerance alone would let 37.6 through; the next check asks for a whole number, which leaves
    // 38.
    EXPECT_NEAR(level.asDouble(), 38.0, 0.5);
    EXPECT_EQ(level.asDouble(), std::round(level.asDouble()));
    // The value went to 38, on to 50 and back, so the change event has fired at least twice. The
    // exact count is left open.
    EXPECT_GE(machine.valueOf(QStringLiteral("moves")).whole(), 2);

    // An input on a number keeps what was typed and stores its number.
    auto* code = viewOf(*runner, "i")->findChild<QLineEdit*>();
    ASSERT_TRUE(code);
    // A number at 0 shows as an empty field, so typing does not begin behind a zero.
    EXPECT_EQ(code->text(), QString());
    QTest::keyClicks(code, QStringLiteral("007"));
    EXPECT_EQ(machine.valueOf(QStringLiteral("code")), AppValue(7));
    // Storing 7 must not write "7" back into the field, or the zeros would vanish under the user's
    // hands.
    EXPECT_EQ(code->text(), QStringLiteral("007"));
    QTest::keyClicks(code, QStringLiteral("x"));
    // "007x" is not a number, so the variable falls to 0, yet the field keeps the text for the
    // user to correct.
    EXPECT_EQ(machine.valueOf(QStringLiteral("code")), AppValue(0));
    EXPECT_EQ(code->text(), QStringLiteral("007x"));
    auto* word = viewOf(*runner, "t")->findChild<QLineEdit*>();
    EXPECT_EQ(word->text(), QStringLiteral("hi"));
    QTest::keyClicks(word, QStringLiteral(" there"));
    EXPECT_EQ(machine.valueOf(QStringLiteral("word")), AppValue(QStringLiteral("hi there")));

    // A switch on 2 shows on; switching stores 0, then 1.
    PieceView* power = viewOf(*runner, "sw");
    tap(power, power->rect().center());
    EXPECT_EQ(machine.valueOf(QStringLiteral("on")), AppValue(0));
    tap(power, power->rect().center());
    EXPECT_EQ(machine.valueOf(QStringLiteral("on")), AppValue(1));

    // The pad's arrows and the A and B discs fire their events; the pad's
    // corner fires nothing.
    PieceView* pad = viewOf(*runner, "pad");
    tap(pad, pad->eventArea(QStringLiteral("up")).center());
    tap(pad, pad->eventArea(QStringLiteral("left")).center());
    // Taking (5, -5) from the top left corner goes 5 pixels left and 5 down, which is beside the
    // up arrow. Had it counted for either arrow, y would be 2 or x would be -2.
    tap(pad, pad->eventArea(QStringLiteral("up")).topLeft() - QPointF(5, -5));
    EXPECT_EQ(machine.valueOf(QStringLiteral("y")), AppValue(1));
    EXPECT_EQ(machine.valueOf(QStringLiteral("x")), AppValue(-1));
    PieceView* ab = viewOf(*runner, "ab");
    const QRectF a = ab->eventArea(QStringLiteral("a"));
    const QRectF b = ab->eventArea(QStringLiteral("b"));
    EXPECT_LT(a.center().y(), b.center().y()) << "B sits lower than A";
    EXPECT_LT(b.center().x(), a.center().x()) << "B on the left";
    // One tap on A and two on B, so discs that were mixed up would show in the counts.
    tap(ab, a.center());
    tap(ab, b.center());
    tap(ab, b.center());
    EXPECT_EQ(machine.valueOf(QStringLiteral("a")), AppValue(1));
    EXPECT_EQ(machine.valueOf(QStringLiteral("b")), AppValue(2));
}

TEST_F(AppRunnerTest, ListTicksRemoveItemsAndAnEmptiedSourceClearsItsInput)
{
    openRunning(runnerDoc(R"({"v":1,"id":"todo","name":"T",
        "vars":[{"name":"new","kind":"text"},{"name":"tasks","kind":"list"}],
        "pieces":[{"id":"p1","type":"input","x":0,"y":0,"w":4,"h":1,"var":"new","label":"What?"},
                  {"id":"p2","type":"button","x":4,"y":0,"w":2,"h":1,"label":"Add",
                   "on":{"press":[{"op":"push","var":"tasks","value":"new"}]}},
                  {"id":"p3","type":"list","x":0,"y":1,"w":6,"h":9,"var":"tasks"}]})"),
                false);
    AppMachine& machine = runner->machine();
    auto* field = viewOf(*runner, "p1")->findChild<QLineEdit*>();
    PieceView* add = viewOf(*runner, "p2");
    for (const char* task : {"milk", "  ", "eggs", "bread", "jam"}) {
        // Selecting all first makes the typing replace what is there. After the blank entry the
        // field still holds two spaces, and without this the next task would be "  eggs".
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(task));
        tap(add, add->rect().center());
        // A blank entry is not taken, so the field keeps it; a taken one
        // empties the source and so the field.
        EXPECT_EQ(field->text(), task[0] == ' ' ? QString::fromLatin1(task) : QString()) << task;
    }
    EXPECT_EQ(machine.valueOf(QStringLiteral("tasks")),
              AppValue(QStringList{QStringLiteral("milk"), QStringLiteral("eggs"), QStringLiteral("bread"),
                                   QStringLiteral("jam")}));

    PieceView* list = viewOf(*runner, "p3");
    // Ticks are counted from 0 in list order, so this one belongs to eggs, and the other three
    // close up in their order.
    tap(list, list->tickOf(1).center());
    EXPECT_EQ(machine.valueOf(QStringLiteral("tasks")),
              AppValue(QStringList{QStringLiteral("milk"), QStringLiteral("bread"), QStringLiteral("jam")}));
    // The same height as the first item's tick but 20 pixels from the left edge, on the row and
    // off the tick.
    tap(list, QPointF(20, list->tickOf(0).center().y()));
    EXPECT_EQ(machine.valueOf(QStringLiteral("tasks")).list().size(), 3) << "only the tick removes";
}

TEST_F(AppRunnerTest, OpenRulesRunInOrderBeforeAnyTickAndEveryRulesTickOnTheirPeriod)
{
    // The rule with the timer stands first on purpose of the check: t must still be 0 once the app
    // runs. The second open rule needs a at 5, which holds only after the first one has run, so b
    // at 5 proves their order.
    openRunning(runnerDoc(R"({"v":1,"id":"r","name":"R",
        "vars":[{"name":"a","kind":"number"},{"name":"b","kind":"number"},{"name":"t","kind":"number"},
                {"name":"fast","kind":"number"}],
        "rules":[{"when":"every","ms":1000,"do":[{"op":"add","var":"t","value":"1"}]},
                 {"when":"open","do":[{"op":"set","var":"a","value":"5"}]},
                 {"when":"open","if":{"var":"a","op":"==","value":"5"},"do":[{"op":"set","var":"b","value":"{a}"}]},
                 {"when":"every","ms":250,"if":{"var":"t","op":">=","value":"1"},
                  "do":[{"op":"add","var":"fast","value":"1"}]}]})"),
                false);
    AppMachine& machine = runner->machine();
    EXPECT_EQ(machine.valueOf(QStringLiteral("a")), AppValue(5));
    EXPECT_EQ(machine.valueOf(QStringLiteral("b")), AppValue(5));
    EXPECT_EQ(machine.valueOf(QStringLiteral("t")), AppValue(0));
    clock.advance(999);
    EXPECT_EQ(machine.valueOf(QStringLiteral("t")), AppValue(0));
    // The quick rule has come due at 250, 500 and 750 by now, each time with t at 0.
    EXPECT_EQ(machine.valueOf(QStringLiteral("fast")), AppValue(0)) << "its condition does not hold yet";
    clock.advance(1);
    EXPECT_EQ(machine.valueOf(QStringLiteral("t")), AppValue(1));
    clock.advance(1000);
    EXPECT_EQ(machine.valueOf(QStringLiteral("t")), AppValue(2));
    // Due at the same moment, the earlier rule ticks first: at 1000 the
    // quick rule already sees t at 1.
    EXPECT_EQ(machine.valueOf(QStringLiteral("fast")), AppValue(5));
    // Time runs on after the runner is gone. Nothing is compared; a rule's timer that outlived its
    // runner would reach into a destroyed machine here.
    runner.reset();
    clock.advance(5000);
}

// The second variable has a start value and no piece that changes it, so its value tells whether
// it came from the document or from the store.
constexpr const char* kCounterDoc = R"({"v":1,"id":"c1","name":"C",
    "vars":[{"name":"count","kind":"number"},{"name":"added","kind":"number","initial":"9"}],
    "pieces":[{"id":"p1","type":"button","x":0,"y":0,"w":3,"h":2,"label":"+",
               "on":{"press":[{"op":"add","var":"count","value":"1"}]}}]})";

TEST_F(AppRunnerTest, ValuesAreRestoredAndSavedTwoSecondsAfterTheLastChangeOrAtClose)
{
    // The stored values come from another state of the app: they lack "added" and carry "gone",
    // which the document does not declare.
    appData[{"built.c1", "values.101"}] = {R"({"count":4,"gone":1})", serverNow};
    openRunning(runnerDoc(kCounterDoc), true);
    AppMachine& machine = runner->machine();
    EXPECT_EQ(runner->valuesKey(), QStringLiteral("values.101"));
    EXPECT_EQ(machine.valueOf(QStringLiteral("count")), AppValue(4));
    EXPECT_EQ(machine.valueOf(QStringLiteral("added")), AppValue(9)) << "a variable added since keeps its start";
    const std::size_t puts = putCount();

    PieceView* plus = viewOf(*runner, "p1");
    tap(plus, plus->rect().center());
    clock.advance(1500);
    tap(plus, plus->rect().center());
    // The second tap, 1500 ms after the first, starts the pause again. Counted from the first tap
    // the save would have been due long before this point, 3499 ms on.
    clock.advance(1999);
    EXPECT_EQ(putCount(), puts);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return putCount() == puts + 1; }));
    // 4 and two taps make 6. The save writes the declared variables, so "added" joins with its
    // start value and "gone" drops out.
    EXPECT_EQ(stored("c1")->dump(), R"({"count":6,"added":9})");

    // Closing 3 s after the last change writes nothing more.
    clock.advance(3000);
    runner.reset();
    // Gives a save sent on closing the chance to arrive, so that the unchanged count means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(putCount(), puts + 1);

    // Closing 1 s after a change writes at once.
    openRunning(runnerDoc(kCounterDoc), true);
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("count")), AppValue(6));
    plus = viewOf(*runner, "p1");
    tap(plus, plus->rect().center());
    clock.advance(1000);
    runner.reset();
    // The clock stands still from the closing on, so this write cannot come from the 2 s timer,
    // which had 1 s to go.
    ASSERT_TRUE(waitUntil([&] { return putCount() == puts + 2; }));
    EXPECT_EQ((*stored("c1"))["count"], 7);
}

TEST_F(AppRunnerTest, AChangeWhileTheStoredValuesAreOnTheirWaySavesNoStartValuesOverThem)
{
    appData[{"built.c1", "values.101"}] = {R"({"count":40,"added":2})", serverNow};
    holdQueries = true;
    // Opened without waiting for running, which would not come while the answer is held.
    open(runnerDoc(kCounterDoc), true);
    // Waits until the query has reached the server, so the tap below surely falls between asking
    // and the answer.
    ASSERT_TRUE(waitUntil([&] { return !heldQueries.empty(); }));
    const std::size_t puts = putCount();
    PieceView* plus = viewOf(*runner, "p1");
    tap(plus, plus->rect().center());
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("count")), AppValue(1)) << "pieces work at once";
    // Well past the 2 s pause. A save now would put count 1 and added 9 over the stored 40 and 2.
    clock.advance(5000);
    EXPECT_EQ(putCount(), puts);
    EXPECT_EQ(stored("c1")->dump(), R"({"count":40,"added":2})");

    releaseQueries();
    ASSERT_TRUE(waitUntil([&] { return runner->running(); }));
    // The stored values win over the tap made in the meantime: 40, not 41 and not 1.
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("count")), AppValue(40));
    // The change made during the wait is still pending and is saved 2 s after the restore, by then
    // with the restored values, so the write leaves the store as it was.
    clock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return putCount() == puts + 1; }));
    EXPECT_EQ(stored("c1")->dump(), R"({"count":40,"added":2})");
    clock.advance(10000);
    EXPECT_EQ(putCount(), puts + 1) << "the pending change saves once";

    // Closed while the restore is on its way: nothing is written.
    holdQueries = true;
    // Closed by hand first, because open() would build the next runner while this one is still
    // alive.
    runner.reset();
    open(runnerDoc(kCounterDoc), true);
    ASSERT_TRUE(waitUntil([&] { return !heldQueries.empty(); }));
    plus = viewOf(*runner, "p1");
    tap(plus, plus->rect().center());
    runner.reset();
    // The answer arrives after its runner has been destroyed, so it must neither touch it nor set
    // off a save of the tap.
    releaseQueries();
    QCoreApplication::processEvents();
    EXPECT_EQ(putCount(), puts + 1);
}

TEST_F(AppRunnerTest, TheTrialRunNeitherReadsNorWritesAndStartsFresh)
{
    appData[{"built.c1", "values.101"}] = {R"({"count":40})", serverNow};
    // The second round shows that the first one's tap is not carried over; the stored 40 would
    // show in either round if it were read.
    for (int run = 0; run < 2; ++run) {
        openRunning(runnerDoc(kCounterDoc), false);
        EXPECT_EQ(runner->machine().valueOf(QStringLiteral("count")), AppValue(0));
        PieceView* plus = viewOf(*runner, "p1");
        tap(plus, plus->rect().center());
        // Longer than the 2 s pause, so both ways of saving, the timer and the closing, get their
        // chance.
        clock.advance(3000);
        runner.reset();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(putCount(), 0u);
    EXPECT_TRUE(server.received(Envelope::kAppDataQuery).empty());
}

TEST_F(AppRunnerTest, ValuesTooLargeToSaveAreNotWritten)
{
    // The text doubles on each tick, from 2 units to 65536 on the 15th, where it reaches its
    // limit. The second rule pushes a copy of it each time, so the list soon grows by 64 Ki a
    // tick, and 16 such texts already make 1 MiB.
    openRunning(runnerDoc(R"({"v":1,"id":"big","name":"B","vars":[{"name":"x","kind":"text","initial":"ab"}],
        "rules":[{"when":"every","ms":100,"do":[{"op":"set","var":"x","value":"{x}{x}"}]},
                 {"when":"every","ms":100,"do":[{"op":"set","var":"s","value":"{x}"},{"op":"push","var":"l","value":"s"}]}]})"),
                true);
    // The messages get a window of their own because the runner is destroyed before the toast is
    // read.
    QWidget window;
    installAppMessenger(&window);
    const std::size_t puts = putCount();
    for (int tick = 0; tick < 40; ++tick)
        clock.advance(100);
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("x")).text().size(), kAppMaxTextUnits);
    runner.reset();
    // The save it skipped is not a silent one.
    ASSERT_TRUE(appMessenger()->isShowing());
    EXPECT_EQ(appMessenger()->currentText(), appStrings().builtAppDataTooLarge());
    QCoreApplication::processEvents();
    EXPECT_EQ(putCount(), puts) << "a list of texts of 64 Ki units passes 1 MiB";
}

TEST_F(AppRunnerTest, ARuleThatFillsTheAppsMemoryStopsAndSaysSo)
{
    // The same growth as in the test before, with n counted last in the second rule, so n says how
    // often that rule got through to its end.
    openRunning(runnerDoc(R"({"v":1,"id":"fill","name":"F","vars":[{"name":"x","kind":"text","initial":"ab"}],
        "rules":[{"when":"every","ms":100,"do":[{"op":"set","var":"x","value":"{x}{x}"}]},
                 {"when":"every","ms":100,"do":[{"op":"set","var":"s","value":"{x}"},{"op":"push","var":"l","value":"s"},
                                                {"op":"add","var":"n","value":"1"}]}]})"),
                false);
    ToastHost* messenger = installAppMessenger(runner.get());
    bool told = false;
    for (int tick = 0; tick < 100; ++tick) {
        clock.advance(100);
        // Remembered over the ticks, since the message may have left the screen before the last of
        // them.
        told = told || messenger->currentText() == appStrings().builderValuesFull();
    }
    EXPECT_LE(runner->machine().units(), kAppMaxTotalUnits);
    EXPECT_TRUE(told);
    const AppValue ticks = runner->machine().valueOf(QStringLiteral("n"));
    // Without this a rule that had not run at all would pass the check below, as 0 stays equal to
    // 0.
    EXPECT_GT(ticks.asDouble(), 0);
    for (int tick = 0; tick < 10; ++tick)
        clock.advance(100);
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("n")), ticks) << "the rule that filled it stopped";
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("x")).text().size(), kAppMaxTextUnits)
        << "the other rule goes on";
}

}  // namespace
}  // namespace kestu
