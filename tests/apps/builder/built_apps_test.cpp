// The store of built apps against the fake server (saving in place or at
// the end, deleting with the app's values, loading unreadable lists, the
// apps screen's list kept in step), and the six templates driven through
// the runner on the fake clock.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/apps/app_host.h"
#include "app/apps/app_registry.h"
#include "app/storage/app_storage.h"
#include "app/apps/builder/app_runner.h"
#include "app/apps/builder/built_apps.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

// Sets only the id and the name and leaves the rest at the defaults of AppDoc. The text is read as
// Latin-1, so pass plain ASCII literals.
AppDoc namedDoc(const char* id, const char* name)
{
    AppDoc doc;
    doc.id = QString::fromLatin1(id);
    doc.name = QString::fromLatin1(name);
    return doc;
}

QStringList idsOf(const std::vector<AppDoc>& docs)
{
    QStringList ids;
    for (const AppDoc& doc : docs)
        ids << doc.id;
    return ids;
}

// The document list and the list behind the apps screen are reached through static and free
// functions, not through an object the test owns, so what one test leaves in them would be seen by
// the next. SetUp() and TearDown() therefore empty the documents, and TearDown() empties the apps
// screen's list too.
class BuiltAppsTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
        BuiltApps::docs().setValue({});
    }
    void TearDown() override
    {
        // The runner goes first, while the session and the fake server of the base fixture are
        // still there.
        runner.reset();
        BuiltApps::docs().setValue({});
        builtAppList().setApps({});
        AppDataFixture::TearDown();
    }
    // Reads the list as the fake server holds it, not as this device does. The result is empty
    // until a first write arrives, so a polling condition has to test it before looking inside.
    // The stored pair is the text and its server time; only the text is parsed.
    std::optional<AppJson> storedList()
    {
        const auto it = appData.find({"builder", "apps.101"});
        if (it == appData.end())
            return std::nullopt;
        return AppJson::parse(it->second.first);
    }
    // Waits until the machine runs, since a tap or a clock step before that would not count. The
    // ASSERT leaves only this helper, not the test that called it.
    void run(const AppDoc& doc)
    {
        runner = std::make_unique<AppRunner>(doc, false);
        runner->resize(420, 720);
        runner->show();
        ASSERT_TRUE(waitUntil([&] { return runner->running(); }));
    }
    // Finds a piece by the id it has in the document. An id that is not on the screen records a
    // failure and gives null, so pass only ids that the running template has.
    PieceView* view(const char* id)
    {
        for (PieceView* piece : runner->screen()->views()) {
            if (piece->piece().id == QLatin1String(id))
                return piece;
        }
        ADD_FAILURE() << id;
        return nullptr;
    }
    // Clicks the middle of the area that the piece assigns to the event, so one piece can be
    // tapped in several places: the cross of the remote answers to "up" or "left", its buttons to
    // "a" and "b", and a plain button to "press".
    void tap(const char* id, const QString& event = QStringLiteral("press"))
    {
        PieceView* piece = view(id);
        QTest::mouseClick(piece, Qt::LeftButton, {}, piece->eventArea(event).center().toPoint());
    }
    // The sign-out waits a moment on the clock for the server's answer.
    void signOutNow()
    {
        bool done = false;
        // The flag comes in as a parameter, not as a capture: parameters are copied into the
        // coroutine's frame, while captures live in the lambda object, which is a temporary and is
        // gone once the coroutine is suspended and this statement ends.
        runLogged(
            [](bool* ended) -> QCoro::Task<void> {
                auto out = session().logout();
                co_await out;
                *ended = true;
            }(&done),
            QStringLiteral("test: sign out"));
        // At most 20 steps of 500 ms, so 10 seconds on the fake clock. Events are handled after
        // each step so that whatever the step released can run, and the loop ends as soon as the
        // flag is set.
        for (int i = 0; i < 20 && !done; ++i) {
            clock.advance(500);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(done);
    }
    AppValue value(const QString& name) { return runner->machine().valueOf(name); }
    // Builds a new document on each call, so two calls with the same template give documents with
    // different ids.
    AppDoc fromTemplate(const char* id)
    {
        for (const AppTemplate& tpl : appTemplates()) {
            if (tpl.id == QLatin1String(id))
                return tpl.build(appStrings());
        }
        ADD_FAILURE() << id;
        return {};
    }

    std::unique_ptr<AppRunner> runner;
};

// Saving matches by id: a1 is saved, then a2, then a1 under a new name, and the order stays a1, a2
// with the new name in the first place.
TEST_F(BuiltAppsTest, SavingReplacesInPlaceOrAppendsAndWritesACopy)
{
    AppDoc first = namedDoc("a1", "First");
    await(BuiltApps::save(first));
    await(BuiltApps::save(namedDoc("a2", "Second")));
    first.name = QStringLiteral("First again");
    await(BuiltApps::save(first));
    EXPECT_EQ(idsOf(BuiltApps::docs().value()), (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
    EXPECT_EQ(BuiltApps::docs().value()[0].name, QStringLiteral("First again"));

    // A change after saving stays out of the list until it is saved again.
    first.name = QStringLiteral("Unsaved");
    EXPECT_EQ(BuiltApps::docs().value()[0].name, QStringLiteral("First again"));

    // The server's copy is polled for, as the end of save() is not taken to mean that the write
    // has arrived there.
    ASSERT_TRUE(waitUntil([&] { return storedList() && storedList()->size() == 2; }));
    EXPECT_EQ((*storedList())[0]["name"], "First again");
    EXPECT_EQ((*storedList())[1]["v"], 1);
    // Compares the text exactly: the stored list must be the encoded documents joined by commas
    // inside brackets, so a difference in key order or spacing fails here even when the JSON means
    // the same.
    EXPECT_EQ(QString::fromStdString(storedList()->dump()),
              QLatin1Char('[') + BuiltApps::docs().value()[0].encode() + QLatin1Char(',') +
                  BuiltApps::docs().value()[1].encode() + QLatin1Char(']'));
}

TEST_F(BuiltAppsTest, DeletingDropsTheAppAndItsValuesOnThisDevice)
{
    await(BuiltApps::save(namedDoc("a1", "One")));
    await(BuiltApps::save(namedDoc("a2", "Two")));
    const AppStorage values(QStringLiteral("built.a1"));
    // Of the two values only this one is written with the last argument set, and it is the one
    // whose copy on the server is looked up at the end.
    await(values.writeString(QStringLiteral("values.101"), QStringLiteral("{\"n\":1}"), true));
    // A second key under the same app shows that the delete clears every value written here, not
    // just one known key.
    await(values.writeString(QStringLiteral("values.202"), QStringLiteral("{\"n\":2}")));
    const QString kept = await(values.filesDir()) + QStringLiteral("/kept.txt");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Closed before the delete, since an open handle can keep a file from being removed on some
    // platforms. Its content does not matter, only whether it exists.
    file.close();

    await(BuiltApps::remove(QStringLiteral("a1")));
    EXPECT_EQ(idsOf(BuiltApps::docs().value()), QStringList{QStringLiteral("a2")});
    EXPECT_FALSE(await(values.readString(QStringLiteral("values.101"))));
    EXPECT_FALSE(await(values.readString(QStringLiteral("values.202"))));
    EXPECT_FALSE(QFile::exists(kept));
    ASSERT_TRUE(waitUntil([&] { return storedList() && storedList()->size() == 1; }));
    EXPECT_EQ(appData.at({"built.a1", "values.101"}).first, "{\"n\":1}") << "the server keeps its copy";
}

// The name of an app's storage is "built." followed by its id. With the id "../../x" that makes
// "built.../../x", which read as a path is a folder "built...", one step up, then x. Starting from
// docs it ends in docs/x, where the file of this test lies. Deleting the app must drop its keys
// and leave that file.
TEST_F(BuiltAppsTest, AnIdThatClimbsOutOfTheFoldersRemovesKeysOnly)
{
    const QString docs = folder.file(QStringLiteral("docs"));
    QDir().mkpath(docs + QStringLiteral("/x"));
    const QString outside = docs + QStringLiteral("/x/mine.txt");
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const AppStorage values(QStringLiteral("built.../../x"));
    await(values.writeString(QStringLiteral("values.101"), QStringLiteral("{}")));

    await(BuiltApps::save(namedDoc("../../x", "Odd")));
    await(BuiltApps::remove(QStringLiteral("../../x")));
    EXPECT_TRUE(BuiltApps::docs().value().empty());
    EXPECT_FALSE(await(values.readString(QStringLiteral("values.101"))));
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(BuiltAppsTest, LoadingKeepsReadableDocumentsAndLeavesUnreadableTextAlone)
{
    struct Case {
        const char* stored;
        QStringList ids;
    };
    // The brackets balance, so this is well-formed JSON, 70 arrays deep; it is not a syntax error
    // that is tried here. The string has a name because the case below keeps only a pointer into
    // it.
    std::string deep(70, '[');
    deep += std::string(70, ']');
    // In the first case the entry with "v" 2 and the bare number 5 are skipped one by one, and a
    // and c stay in their order. A document that is not inside an array gives no apps at all.
    const Case cases[] = {
        {R"([{"v":1,"id":"a"},{"v":2,"id":"b"},{"v":1,"id":"c","name":"  C "},5])",
         {QStringLiteral("a"), QStringLiteral("c")}},
        {"not json", {}},
        {R"({"v":1,"id":"a"})", {}},
        {deep.c_str(), {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Starts from a list that is not empty, so an empty result shows that the load replaced it
        // and did not merely leave it alone.
        BuiltApps::docs().setValue({namedDoc("old", "Old")});
        // The server time goes up with each case, so its text is newer than the one the device
        // kept from the case before.
        appData[{"builder", "apps.101"}] = {c.stored, ++serverNow};
        await(BuiltApps::load());
        EXPECT_EQ(idsOf(BuiltApps::docs().value()), c.ids) << c.stored;
        // The device keeps the text as it came, skipped entries included. Writing back only what
        // could be read would lose the entry with "v" 2 for good.
        if (c.stored[0] != 0)
            EXPECT_EQ(await(AppStorage(QStringLiteral("builder")).readString(QStringLiteral("apps.101"))),
                      QString::fromUtf8(c.stored))
                << c.stored;
    }
    // One query for each load and none besides, counted over all the cases.
    EXPECT_EQ(server.received(Envelope::kAppDataQuery).size(), std::size(cases));

    // Signed out, a load changes nothing.
    BuiltApps::docs().setValue({namedDoc("kept", "Kept")});
    signOutNow();
    await(BuiltApps::load());
    EXPECT_EQ(idsOf(BuiltApps::docs().value()), QStringList{QStringLiteral("kept")});
}

// Installing is enough to fill the list: no load is called here, and the app found on the server
// still turns up.
TEST_F(BuiltAppsTest, TheAppsScreenListFollowsTheDocumentsAndOpensARunnerWithATitleBar)
{
    appData[{"builder", "apps.101"}] = {R"([{"v":1,"id":"k1","name":"Tally","icon":"counter"}])", serverNow};
    installBuiltApps(session());
    ASSERT_TRUE(waitUntil([] { return builtAppList().apps().size() == 1; }));
    // A copy, so it stays usable when the list is replaced by the saves below.
    const MiniApp app = builtAppList().apps()[0];
    EXPECT_EQ(app.id, QStringLiteral("built.k1"));
    EXPECT_EQ(app.name, QStringLiteral("Tally"));
    EXPECT_EQ(app.icon, Icons::exposurePlus1);
    EXPECT_TRUE(app.blurb.isEmpty());
    EXPECT_FALSE(app.parent);
    ASSERT_TRUE(app.build);
    // Built without a parent, so the pointer here is the sole owner and has to delete it.
    std::unique_ptr<QWidget> screen(app.build(nullptr, {}));
    auto* opened = dynamic_cast<AppRunner*>(screen.get());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->findChild<AppExitArrow*>());
    screen.reset();

    await(BuiltApps::save(namedDoc("k2", "Second")));
    // Read without waiting: the apps list must already be in step when save() or remove() has
    // finished.
    EXPECT_EQ(builtAppList().apps().size(), 2u);
    await(BuiltApps::remove(QStringLiteral("k1")));
    ASSERT_EQ(builtAppList().apps().size(), 1u);
    EXPECT_EQ(builtAppList().apps()[0].id, QStringLiteral("built.k2"));

    // Leaving the account forgets its apps; the next acceptance loads again.
    signOutNow();
    EXPECT_TRUE(builtAppList().apps().empty());
}

TEST_F(BuiltAppsTest, IconNames)
{
    EXPECT_EQ(appIconOf(QStringLiteral("timer")), Icons::timer);
    EXPECT_EQ(appIconOf(QStringLiteral("list")), Icons::checklist);
    EXPECT_EQ(appIconOf(QStringLiteral("game")), Icons::sportsEsports);
    EXPECT_EQ(appIconOf(QStringLiteral("heart")), Icons::favoriteBorder);
    EXPECT_EQ(appIconOf(QStringLiteral("calc")), Icons::calculate);
    EXPECT_EQ(appIconOf(QStringLiteral("apps")), Icons::widgets);
    // A name that is not known gets the same icon as "apps", so a document with an odd icon name
    // can still be shown.
    EXPECT_EQ(appIconOf(QStringLiteral("rocket")), Icons::widgets);
}

TEST_F(BuiltAppsTest, TemplatesMakeFreshDocumentsAsTabled)
{
    QStringList ids;
    for (const AppTemplate& tpl : appTemplates()) {
        const AppDoc doc = tpl.build(appStrings());
        EXPECT_EQ(doc.cols, 6);
        EXPECT_EQ(doc.rows, 10);
        EXPECT_EQ(doc.icon, tpl.icon);
        EXPECT_FALSE(doc.id.isEmpty());
        // The second document is built just for its id. Were the ids the same, saving a template
        // twice would replace the first app.
        EXPECT_NE(doc.id, tpl.build(appStrings()).id) << "a fresh id on each use";
        // Every template reads back as it was written.
        const auto again = AppDoc::fromJson(doc.toJson());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, doc) << tpl.id.toStdString();
        ids << tpl.id;
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("blank"), QStringLiteral("counter"), QStringLiteral("clicker"),
                                QStringLiteral("stopwatch"), QStringLiteral("todo"), QStringLiteral("remote")}));
    const AppDoc blank = fromTemplate("blank");
    EXPECT_EQ(blank.name, QStringLiteral("My app"));
    EXPECT_TRUE(blank.vars.empty() && blank.pieces.empty() && blank.rules.empty());
    EXPECT_EQ(fromTemplate("todo").name, QStringLiteral("To-do list"));
    // The label keeps its braces in the document; the machine puts the number in when it runs, as
    // the clicker test checks.
    EXPECT_EQ(fromTemplate("clicker").pieces[1].label, QStringLiteral("auto: {auto}/s"));
    EXPECT_EQ(appTemplateBlurb(appTemplates()[5], appStrings()), QStringLiteral("A cross and A / B, bound to numbers"));
}

// p3 adds one, p2 takes one away and p4 resets. Two up and one down give 1, two more down give -1,
// so the count does not stop at zero.
TEST_F(BuiltAppsTest, TheCounterTemplateCountsBothWaysAndResets)
{
    run(fromTemplate("counter"));
    const QString count = QStringLiteral("count");
    tap("p3");
    tap("p3");
    tap("p2");
    EXPECT_EQ(value(count), AppValue(1));
    tap("p2");
    tap("p2");
    EXPECT_EQ(value(count), AppValue(-1));
    tap("p4");
    EXPECT_EQ(value(count), AppValue(0));
}

// Three seconds with auto at 0 add nothing. p3 then gives one point, and two taps on p4 raise auto
// to 2 without costing any. One second later the score is 1 + 2 = 3, and after two more it is 3 +
// 4 = 7.
TEST_F(BuiltAppsTest, TheClickerTemplateAddsItsAutoPointsEverySecond)
{
    run(fromTemplate("clicker"));
    const QString score = QStringLiteral("score");
    clock.advance(3000);
    EXPECT_EQ(value(score), AppValue(0)) << "auto at 0";
    tap("p3");
    tap("p4");
    tap("p4");
    EXPECT_EQ(value(score), AppValue(1));
    clock.advance(1000);
    EXPECT_EQ(value(score), AppValue(3));
    clock.advance(2000);
    EXPECT_EQ(value(score), AppValue(7));
    EXPECT_EQ(runner->machine().fill(view("p2")->piece().label), QStringLiteral("auto: 2/s"));
}

// p2 both starts and stops. Three seconds running count to 3, two stopped add nothing, and one
// more running gives 4. p3 clears the seconds and stops the watch as well, so the last two seconds
// leave 0.
TEST_F(BuiltAppsTest, TheStopwatchTemplateCountsOnlyWhileRunning)
{
    run(fromTemplate("stopwatch"));
    const QString seconds = QStringLiteral("seconds");
    clock.advance(2000);
    EXPECT_EQ(value(seconds), AppValue(0));
    tap("p2");
    clock.advance(3000);
    EXPECT_EQ(value(seconds), AppValue(3));
    tap("p2");
    clock.advance(2000);
    EXPECT_EQ(value(seconds), AppValue(3));
    tap("p2");
    clock.advance(1000);
    EXPECT_EQ(value(seconds), AppValue(4));
    tap("p3");
    EXPECT_EQ(value(seconds), AppValue(0));
    EXPECT_EQ(value(QStringLiteral("running")), AppValue(0));
    clock.advance(2000);
    EXPECT_EQ(value(seconds), AppValue(0));
}

TEST_F(BuiltAppsTest, TheTodoTemplateAddsTypedTasksAndTicksThemOff)
{
    run(fromTemplate("todo"));
    auto* field = view("p1")->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("What needs doing?"));
    // The spaces around the text are dropped when the task is added, and the field is emptied.
    // Adding from an empty field or from spaces alone must make no task, which the list of just
    // two entries shows.
    QTest::keyClicks(field, QStringLiteral("  call mum "));
    tap("p2");
    EXPECT_EQ(field->text(), QString());
    tap("p2");
    QTest::keyClicks(field, QStringLiteral("   "));
    tap("p2");
    QTest::keyClicks(field, QStringLiteral("post"));
    tap("p2");
    EXPECT_EQ(value(QStringLiteral("tasks")), AppValue(QStringList{QStringLiteral("call mum"), QStringLiteral("post")}));
    PieceView* list = view("p3");
    // Ticking a task takes it out of the list; it is not kept as done. The entry at 0 is "call
    // mum", so "post" remains.
    QTest::mouseClick(list, Qt::LeftButton, {}, list->tickOf(0).center().toPoint());
    EXPECT_EQ(value(QStringLiteral("tasks")), AppValue(QStringList{QStringLiteral("post")}));
}

// Up adds to y and right adds to x: two up and one down give y = 1, one right and two left give x
// = -1. The a button adds a point, and b sets all three back to 0.
TEST_F(BuiltAppsTest, TheRemoteTemplateMovesWithTheCrossAndBResetsEverything)
{
    run(fromTemplate("remote"));
    tap("p3", QStringLiteral("up"));
    tap("p3", QStringLiteral("up"));
    tap("p3", QStringLiteral("right"));
    tap("p3", QStringLiteral("down"));
    tap("p3", QStringLiteral("left"));
    tap("p3", QStringLiteral("left"));
    tap("p4", QStringLiteral("a"));
    EXPECT_EQ(value(QStringLiteral("x")), AppValue(-1));
    EXPECT_EQ(value(QStringLiteral("y")), AppValue(1));
    EXPECT_EQ(value(QStringLiteral("score")), AppValue(1));
    EXPECT_EQ(runner->machine().fill(view("p1")->piece().label), QStringLiteral("x = -1   y = 1"));
    tap("p4", QStringLiteral("b"));
    EXPECT_EQ(value(QStringLiteral("x")), AppValue(0));
    EXPECT_EQ(value(QStringLiteral("y")), AppValue(0));
    EXPECT_EQ(value(QStringLiteral("score")), AppValue(0));
}

}  // namespace
}  // namespace kestu
