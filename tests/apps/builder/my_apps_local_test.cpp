// Against the local server on two devices of one user: an app started from
// a template on the laptop's templates page and saved there shows on the
// desktop's list of apps after its load, and opens there with the values it
// was left with.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/storage/app_storage.h"
#include "app/apps/builder/app_runner.h"
#include "app/apps/builder/app_templates_screen.h"
#include "app/apps/builder/built_apps.h"
#include "app/apps/builder/my_apps_screen.h"
#include "app/core/app_paths.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/buttons.h"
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

// A point of (0, 0) counts as not given and means the middle of the widget, so that corner cannot
// be asked for. A null widget fails here, but the calling test goes on.
void myAppsLocalTap(QWidget* widget, QPoint at = {})
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

class MyAppsLocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        server = tests::startLocalServer();
        ASSERT_TRUE(server);
        // The account is made once on the server, and both devices sign in to it.
        devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                           QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        BuiltApps::docs().setValue({});
    }
    void TearDown() override
    {
        // The widgets go before the storage folders and the session are taken away, so none of
        // them is left open without a session.
        runner.reset();
        screen.reset();
        templates.reset();
        BuiltApps::docs().setValue({});
        setAppStorageRoots({}, {});
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Signs anna in on a device of its own, with the list of apps open.
    void useDevice(tests::TempAppFolder& device)
    {
        // Screens and session of the device before are closed ahead of the change of folders, so
        // the old session is never pointed at the new device's files. The runner is not closed
        // here; the test does that before it switches.
        screen.reset();
        templates.reset();
        setSession(nullptr);
        setAppSupportDir(device.path());
        device.restart();
        setAppStorageRoots(device.file(QStringLiteral("docs")), device.file(QStringLiteral("tmp")));
        setSession(std::make_unique<Session>());
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
        // The list lives in the process, not in the device's folder. Without this the desktop
        // would show the laptop's apps before loading anything.
        BuiltApps::docs().setValue({});
        edits.clear();
        screen = std::make_unique<MyAppsScreen>(
            [this](std::function<QString()>, QWidget* page) {
                // The page is handed over without an owner; the fixture keeps it and drops any
                // earlier one.
                templates.reset(qobject_cast<AppTemplatesScreen*>(page));
                templates->resize(420, 800);
                templates->show();
            },
            [this](QWidget*, AppDoc doc, bool) { edits.push_back(std::move(doc)); });
        screen->resize(420, 800);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    // Opens an app as the apps screen does.
    void run(const AppDoc& doc)
    {
        // Goes through the same entry that the apps list uses, which is known to build an
        // AppRunner. It has no parent, so the fixture owns it.
        runner.reset(static_cast<AppRunner*>(BuiltApps::asMiniApp(doc).build(nullptr, {})));
        runner->resize(420, 760);
        runner->show();
        ASSERT_TRUE(waitUntil([&] { return runner->running(); }));
    }
    PieceView* piece(const char* id)
    {
        for (PieceView* view : runner->screen()->views()) {
            if (view->piece().id == QLatin1String(id))
                return view;
        }
        ADD_FAILURE() << id;
        return nullptr;
    }

    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<MyAppsScreen> screen;
    std::unique_ptr<AppTemplatesScreen> templates;
    std::unique_ptr<AppRunner> runner;
    // What the page handed to the editor, recorded in place of opening one. Emptied by
    // useDevice(), so its size counts the taps on the current device only.
    std::vector<AppDoc> edits;
    tests::TempAppFolder laptop;
    tests::TempAppFolder desktop;
};

TEST_F(MyAppsLocalTest, AnAppMadeFromATemplateOnOneDeviceOpensOnTheOtherWithItsValues)
{
    useDevice(laptop);
    myAppsLocalTap(screen->createButton());
    ASSERT_TRUE(templates);
    AppTemplateTile* todo = nullptr;
    for (AppTemplateTile* tile : templates->tiles()) {
        if (tile->templateId() == QLatin1String("todo"))
            todo = tile;
    }
    // If no tile matched, the pointer is null and the tap reports it.
    myAppsLocalTap(todo);
    ASSERT_EQ(edits.size(), 1u);
    // The editor's save.
    await(BuiltApps::save(edits[0]));
    ASSERT_EQ(screen->rows().size(), 1);
    EXPECT_EQ(screen->rows()[0]->name(), appStrings().builderTplTodo());

    run(BuiltApps::docs().value()[0]);
    auto* field = piece("p1")->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Buy rope"));
    myAppsLocalTap(piece("p2"), piece("p2")->eventArea(QStringLiteral("press")).center().toPoint());
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("tasks")), AppValue(QStringList{QStringLiteral("Buy rope")}));
    // The app is closed before the server is asked, so the value must get there without the
    // runner.
    runner.reset();
    const QString id = edits[0].id;
    const QString values = QStringLiteral("built.") + id;
    // Gives the first entry stored for the app, or an empty string while there is none, so it can
    // be polled from the start.
    const auto onServer = [&values] {
        for (const AppDataEntry& entry : await(api::queryAppData(session().api(), values)))
            return entry.value();
        return std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return onServer().find("Buy rope") != std::string::npos; })) << onServer();

    useDevice(desktop);
    // Signing in alone brings no apps to this page; they come with the load below.
    EXPECT_TRUE(screen->rows().isEmpty());
    await(BuiltApps::load());
    ASSERT_EQ(screen->rows().size(), 1);
    EXPECT_EQ(screen->rows()[0]->appId(), id);
    // The three pieces are the field, the add button and the list of tasks.
    EXPECT_EQ(screen->rows()[0]->countText(), appStrings().builderPiecesCount(3));
    myAppsLocalTap(screen->rows()[0]);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].id, id);
    run(edits[0]);
    // The desktop has a folder of its own, so the task can only have come from the server.
    EXPECT_EQ(runner->machine().valueOf(QStringLiteral("tasks")), AppValue(QStringList{QStringLiteral("Buy rope")}));
}

}  // namespace
}  // namespace kestu
