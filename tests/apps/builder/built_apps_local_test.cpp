// Built apps against the local server on two devices of one user: an app
// made from a template and used on the laptop opens on the desktop with
// the values it was left with; one built in the editor from nothing, tried,
// saved and run from the apps screen, the same on the other; and the demo's
// first user has two built apps holding saved values.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/apps/app_registry.h"
#include "app/storage/app_storage.h"
#include "app/apps/builder/app_editor_parts.h"
#include "app/apps/builder/app_editor_screen.h"
#include "app/apps/builder/app_runner.h"
#include "app/apps/builder/built_apps.h"
#include "app/core/app_paths.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/themed_dropdown.h"
#include "app/widgets/toast.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

class BuiltAppsLocalTest : public ::testing::Test {
protected:
    // The list of built apps belongs to the whole process, not to this fixture, so it is emptied
    // before each test as well as after it.
    void SetUp() override
    {
        server = tests::startLocalServer();
        ASSERT_TRUE(server);
        BuiltApps::docs().setValue({});
    }
    // The order matters: closing the runner can still send a save through the session, the session
    // talks to the server, and the server itself is a member that is destroyed after this has run.
    void TearDown() override
    {
        runner.reset();
        BuiltApps::docs().setValue({});
        setAppStorageRoots({}, {});
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Signs in on a device of its own: its preferences, folders and session.
    void useDevice(tests::TempAppFolder& device, const QString& user, const QString& password)
    {
        // The earlier device's session ends before the folders change under it.
        setSession(nullptr);
        setAppSupportDir(device.path());
        device.restart();
        setAppStorageRoots(device.file(QStringLiteral("docs")), device.file(QStringLiteral("tmp")));
        setSession(std::make_unique<Session>());
        // Answers for the app's lifecycle, which no platform reports in a test: it is in the
        // foreground.
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        await(session().login(user, password));
        // Signing in is not the end of it; the tests go on once the socket is connected too.
        ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
        // Emptied after signing in, so the built apps a test finds on this device have to come
        // from the server and not from the device before.
        BuiltApps::docs().setValue({});
    }
    // Goes through the entry the apps screen would use instead of building a runner directly. The
    // cast relies on that entry building an AppRunner, and with no parent given the pointer here
    // is its sole owner. A runner already open is destroyed after the new one is built.
    void open(const AppDoc& doc)
    {
        const MiniApp app = BuiltApps::asMiniApp(doc);
        runner.reset(static_cast<AppRunner*>(app.build(nullptr, {})));
        runner->resize(420, 760);
        runner->show();
        ASSERT_TRUE(waitUntil([&] { return runner->running(); }));
    }
    // An id that is not on the screen is passed over without a failure, so the caller has to check
    // the value the press should have changed.
    void press(const char* id)
    {
        for (PieceView* view : runner->screen()->views()) {
            if (view->piece().id == QLatin1String(id))
                QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        }
    }

    // Declared before the runner, so it is destroyed after it.
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<AppRunner> runner;
    tests::TempAppFolder laptop;
    tests::TempAppFolder desktop;
};

TEST_F(BuiltAppsLocalTest, AnAppBuiltOnOneDeviceRunsWithItsSavedValuesOnTheOther)
{
    devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                       QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
    useDevice(laptop, QStringLiteral("anna"), QStringLiteral("anna-secret"));
    AppDoc doc;
    for (const AppTemplate& tpl : appTemplates()) {
        if (tpl.id == QLatin1String("counter"))
            doc = tpl.build(appStrings());
    }
    doc.name = QStringLiteral("Laps");
    await(BuiltApps::save(doc));
    open(doc);
    // p3 is the template's button that adds one, and p2, pressed on the other device, takes one
    // away.
    for (int i = 0; i < 3; ++i)
        press("p3");
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("count")), AppValue(3));
    // Closing at once saves at once.
    runner.reset();
    const QString values = QStringLiteral("built.") + doc.id;
    // The first entry stored under the app's name, or an empty text as long as there is none. The
    // session is looked up at each call, so after the change of device the same lambda asks as the
    // desktop.
    const auto onServer = [&values] {
        for (const AppDataEntry& entry : await(api::queryAppData(session().api(), values)))
            return entry.value();
        return std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return onServer() == R"({"count":3})"; })) << onServer();

    useDevice(desktop, QStringLiteral("anna"), QStringLiteral("anna-secret"));
    // Proves the list starts empty here, so the document compared below was loaded.
    EXPECT_TRUE(BuiltApps::docs().value().empty());
    await(BuiltApps::load());
    ASSERT_EQ(BuiltApps::docs().value().size(), 1u);
    const AppDoc there = BuiltApps::docs().value()[0];
    EXPECT_EQ(there, doc);
    open(there);
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("count")), AppValue(3));
    press("p2");
    runner.reset();
    // 3 restored and one taken away is 2: the desktop went on from the laptop's value instead of
    // starting at 0.
    ASSERT_TRUE(waitUntil([&] { return onServer() == R"({"count":2})"; })) << onServer();
}

// The sheet open over the editor's window, once it is shown.
PieceSheet* openSheet(QWidget* window)
{
    // Hidden sheets are passed over, as a closed one may still be a child of the window. The tests
    // ask again after each step instead of keeping a pointer to a sheet that may be gone.
    for (PieceSheet* sheet : window->findChildren<PieceSheet*>()) {
        if (sheet->isVisible())
            return sheet;
    }
    return nullptr;
}

void pickIn(ThemedDropdown* dropdown, const QString& value)
{
    ASSERT_TRUE(dropdown);
    const int index = dropdown->findData(value);
    ASSERT_GE(index, 0) << value.toStdString();
    dropdown->setCurrentIndex(index);
    // Setting the index from code does not emit activated in a Qt combo box as a user's pick does,
    // so it is emitted by hand.
    Q_EMIT dropdown->activated(index);
    // Widgets given to deleteLater go now; handling the posted events in the ordinary way would
    // leave them waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(BuiltAppsLocalTest, AnAppBuiltInTheEditorIsTriedSavedAndRunOnBothDevices)
{
    devserver::createAccount(*server, {QStringLiteral("bo"), QStringLiteral("bo@example.com"),
                                       QStringLiteral("bo-secret"), QStringLiteral("Bo"), true});
    useDevice(laptop, QStringLiteral("bo"), QStringLiteral("bo-secret"));
    installBuiltApps(session());
    QWidget window;
    window.resize(420, 820);
    installAppMessenger(&window);
    AppDoc blank;
    blank.id = newAppId();
    // The window is the parent and would delete the editor with itself; the test deletes it
    // sooner, which also takes it off the window.
    auto* editor = new AppEditorScreen(blank, &window);
    editor->setGeometry(window.rect());
    window.show();
    QCoreApplication::processEvents();

    // A variable, then a number piece showing it and a button adding to it.
    editor->selectTab(1);
    // Clears away what the change of tab has left for deletion, so the search below does not meet
    // a widget on its way out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.findChild<DataTab*>()->addVar();
    ASSERT_EQ(editor->doc().vars.size(), 1u);
    // The editor picks the name, so the test reads it and uses it from here on, down to the JSON
    // expected on the server.
    const QString var = editor->doc().vars[0].name;
    editor->selectTab(0);
    editor->addPiece(QStringLiteral("value"));
    ASSERT_TRUE(openSheet(&window));
    pickIn(openSheet(&window)->varPicker()->dropdown(), var);
    QTest::mouseClick(openSheet(&window)->doneButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    editor->addPiece(QStringLiteral("button"));
    PieceSheet* sheet = openSheet(&window);
    ASSERT_TRUE(sheet);
    sheet->labelField()->setText(QStringLiteral("Add {") + var + QStringLiteral("}"));
    ASSERT_EQ(sheet->actionEditors().size(), 1u);
    // The action is taken as the editor proposes it. That it adds 1 to the variable shows in the
    // trial run.
    sheet->actionEditors()[0]->addAction();
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(editor->doc().pieces.size(), 2u);
    EXPECT_EQ(editor->doc().pieces[0].variable, var);
    EXPECT_EQ(editor->doc().pieces[1].label, QStringLiteral("Add {") + var + QStringLiteral("}"));

    // Tried: it counts, and nothing of the run is kept.
    editor->setTrying(true);
    // There may be no runner yet right after switching to the trial, so the pointer is tested
    // before it is asked.
    ASSERT_TRUE(waitUntil([&] { return editor->runner() && editor->runner()->running(); }));
    for (PieceView* view : editor->runner()->screen()->views()) {
        if (view->piece().type == QLatin1String("button"))
            QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    }
    EXPECT_EQ(editor->runner()->machine().valueOf(var), AppValue(1));
    editor->setTrying(false);

    editor->nameField()->setText(QStringLiteral("Tally"));
    await(editor->save());
    ASSERT_EQ(BuiltApps::docs().value().size(), 1u);
    const AppDoc saved = BuiltApps::docs().value()[0];
    EXPECT_EQ(saved.name, QStringLiteral("Tally"));
    delete editor;

    // On the apps screen and run from there, twice pressed.
    ASSERT_EQ(builtAppList().apps().size(), 1u);
    const MiniApp listed = builtAppList().apps()[0];
    EXPECT_EQ(listed.id, QStringLiteral("built.") + saved.id);
    EXPECT_EQ(listed.name, QStringLiteral("Tally"));
    // Built from the listed entry itself and not by open(), which would make its own from the
    // document and leave the list's untested.
    runner.reset(static_cast<AppRunner*>(listed.build(nullptr, {})));
    runner->resize(420, 760);
    runner->show();
    ASSERT_TRUE(waitUntil([&] { return runner->running(); }));
    EXPECT_EQ(runner->machine().valueOf(var), AppValue(0)) << "the trial run kept nothing";
    press("p2");
    press("p2");
    EXPECT_EQ(runner->machine().valueOf(var), AppValue(2));
    runner.reset();
    const QString values = QStringLiteral("built.") + saved.id;
    // Two presses from 0. The one press of the trial would have made it 3.
    const QString expected = QStringLiteral(R"({"%1":2})").arg(var);
    const auto onServer = [&values] {
        for (const AppDataEntry& entry : await(api::queryAppData(session().api(), values)))
            return QString::fromStdString(entry.value());
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return onServer() == expected; })) << onServer().toStdString();

    useDevice(desktop, QStringLiteral("bo"), QStringLiteral("bo-secret"));
    await(BuiltApps::load());
    ASSERT_EQ(BuiltApps::docs().value().size(), 1u);
    EXPECT_EQ(BuiltApps::docs().value()[0], saved);
    open(BuiltApps::docs().value()[0]);
    EXPECT_EQ(runner->machine().valueOf(var), AppValue(2));
    runner.reset();
    // This list outlives the test and the teardown does not empty it.
    builtAppList().setApps({});
}

TEST_F(BuiltAppsLocalTest, TheFirstDemoUserHasACounterAndAToDoListWithSavedValues)
{
    const auto accounts = devserver::seedDemo(*server);
    ASSERT_FALSE(accounts.empty());
    useDevice(laptop, accounts[0].username, accounts[0].password);
    await(BuiltApps::load());
    // A copy, so the documents used below do not depend on the shared list.
    const std::vector<AppDoc> docs = BuiltApps::docs().value();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].icon, QStringLiteral("counter"));
    EXPECT_EQ(docs[1].icon, QStringLiteral("list"));
    EXPECT_EQ(docs[0].pieces.size(), 4u);
    // The minus sign of the Unicode table, not the hyphen of the keyboard.
    EXPECT_EQ(docs[0].pieces[1].label, QString(QChar(0x2212)));

    open(docs[0]);
    // The saved 12, where a counter without stored values would start at 0.
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("count")), AppValue(12));
    press("p3");
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("count")), AppValue(13));
    open(docs[1]);
    const AppValue tasks = runner->machine().valueOf(QStringLiteral("tasks"));
    // Asked first, because the count below makes sense for a list alone.
    ASSERT_TRUE(tasks.isList());
    EXPECT_EQ(tasks.list().size(), 3);
}

}  // namespace
}  // namespace kestu
