// The pages of the user's built apps and of the templates against the fake
// server: the list follows the store, a delete goes only after Delete, a
// tap hands the editor a copy, and a template makes a new app each time;
// the settings home's "My apps" row opens the page, whose taps go to the
// editor that is installed.
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/storage/app_storage.h"
#include "app/apps/builder/app_templates_screen.h"
#include "app/apps/builder/builder_hooks.h"
#include "app/apps/builder/built_apps.h"
#include "app/apps/builder/my_apps_screen.h"
#include "app/core/locale.h"
#include "app/desktop/desktop_update.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/settings/settings_pages.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/shell_state.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/window_modal.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

// One call to the editor as the test saw it. The widget is only pointed at, never deleted through
// this; the document is the test's own and can be changed freely.
struct MyAppsEdit {
    QWidget* from = nullptr;
    AppDoc doc;
    bool isNew = false;
};

// A page that was asked to be opened. Nothing else takes it over, so TearDown() deletes it.
struct MyAppsOpened {
    QString title;
    QWidget* page = nullptr;
};

// Stacks the buttons in the first column, one to a row, so that they do not share a cell. Each
// piece is added before the next id is asked for, so the document already holds it when it gives
// out another.
AppDoc myAppsDoc(const char* id, const char* name, int pieces)
{
    AppDoc doc;
    doc.id = QString::fromLatin1(id);
    doc.name = QString::fromLatin1(name);
    for (int i = 0; i < pieces; ++i) {
        AppPiece piece;
        piece.id = doc.newPieceId();
        piece.type = QStringLiteral("button");
        piece.x = 0;
        piece.y = i;
        doc.pieces.push_back(piece);
    }
    return doc;
}

QStringList myAppsRowIds(const MyAppsScreen& screen)
{
    QStringList ids;
    for (const MyAppRow* row : screen.rows())
        ids << row->appId();
    return ids;
}

// The click is delivered to this very widget, even where a child covers its middle, so a row is
// tapped and not a label inside it.
void myAppsTap(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

class MyAppsTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        Pressable::setAnimationDuration(0);
        signIn({{anna, QStringLiteral("tok-anna")}});
        BuiltApps::docs().setValue({});
        window.resize(420, 800);
        // The layout belongs to the window; the tests put their page into it.
        new QVBoxLayout(&window);
    }
    void TearDown() override
    {
        // These pages have no parent, and they are deleted while the session of the base fixture
        // is still up.
        for (const MyAppsOpened& each : opened)
            delete each.page;
        opened.clear();
        BuiltApps::docs().setValue({});
        // The hook set by the last test refers to a local variable of that test, so it must not
        // stay installed once the test has ended.
        builderEditHook() = nullptr;
        // The settings pages, the presenter and the desktop update are also held outside the
        // fixture, and are put back to nothing for the tests that follow.
        clearSettingsPages();
        ShellState::setOnboardingPresenter(nullptr);
        setDesktopUpdate(nullptr);
        AppDataFixture::TearDown();
    }

    // The window takes over the screen, so callers must not delete it. The title is asked for at
    // once and kept as text. A missed exposure is only an EXPECT, because ASSERT cannot be used in
    // a function that returns a value.
    MyAppsScreen* show()
    {
        auto* screen = new MyAppsScreen(
            [this](std::function<QString()> title, QWidget* page) { opened.push_back({title(), page}); },
            [this](QWidget* from, AppDoc doc, bool isNew) { edits.push_back({from, std::move(doc), isNew}); });
        window.layout()->addWidget(screen);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return screen;
    }
    // The delete question open over the window, if any.
    WindowModal* question() { return window.findChild<WindowModal*>(QStringLiteral("builderDeleteAsk")); }
    // The server's copy of the list, empty until something has been written there, so check it
    // before use when polling.
    std::optional<AppJson> storedList()
    {
        const auto it = appData.find({"builder", "apps.101"});
        if (it == appData.end())
            return std::nullopt;
        return AppJson::parse(it->second.first);
    }

    // Lives until the fixture itself is destroyed, which is after TearDown(), so a screen inside
    // is still there when the documents are emptied.
    QWidget window;
    std::vector<MyAppsOpened> opened;
    std::vector<MyAppsEdit> edits;
};

TEST_F(MyAppsTest, TheListFollowsTheStoreAndCountsEachAppsPieces)
{
    const AppLocalizations& s = appStrings();
    MyAppsScreen* screen = show();
    // Nothing built yet: the explanation and the way to the templates only.
    EXPECT_TRUE(screen->rows().isEmpty());
    // With no apps there is no empty panel either.
    EXPECT_EQ(screen->findChild<SettingsPanel*>(), nullptr);
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("intro"))->text(), s.builderMyAppsSub());
    ASSERT_NE(screen->createButton(), nullptr);
    EXPECT_EQ(screen->createButton()->label(), s.builderCreate());

    struct Case {
        const char* id;
        int pieces;
        const char* shown;
    };
    // One case for each form of the count: none, the singular and the plural. They are saved in
    // this order and the rows must follow it, which lets the loop below use one index for both.
    const Case cases[] = {{"none", 0, "0 pieces"}, {"one", 1, "1 piece"}, {"two", 2, "2 pieces"}};
    for (const Case& c : cases)
        await(BuiltApps::save(myAppsDoc(c.id, c.id, c.pieces)));
    ASSERT_EQ(myAppsRowIds(*screen), (QStringList{QStringLiteral("none"), QStringLiteral("one"), QStringLiteral("two")}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(screen->rows()[i]->countText(), QString::fromLatin1(cases[i].shown));
        EXPECT_EQ(screen->rows()[i]->deleteButton()->toolTip(), s.commonDelete());
    }

    // A save in place keeps the row where it was; the new count shows.
    await(BuiltApps::save(myAppsDoc("none", "none", 1)));
    // The id "none" is already in the list, so the save replaces it: still three rows, with the
    // first going from no pieces to one.
    ASSERT_EQ(screen->rows().size(), 3);
    EXPECT_EQ(screen->rows()[0]->appId(), QStringLiteral("none"));
    EXPECT_EQ(screen->rows()[0]->countText(), QStringLiteral("1 piece"));
}

// Each way to answer the question gets the same two apps. Three of them must leave everything as
// it was, and only the delete button may remove the app together with its values.
TEST_F(MyAppsTest, AnAppGoesOnlyWhenDeleteIsTapped)
{
    const QString gone = QStringLiteral("values.101");
    struct Case {
        const char* how;
        std::function<void(WindowModal*)> answer;
        bool deleted;
    };
    // The point (4, 4) of the "beside" case lies in the corner of the modal, away from the box
    // with the question. The key and that click go to the modal itself.
    const Case cases[] = {
        {"cancel", [](WindowModal* q) { myAppsTap(q->findChild<QWidget*>(QStringLiteral("cancel"))); }, false},
        {"escape", [](WindowModal* q) { QTest::keyClick(q, Qt::Key_Escape); }, false},
        {"beside", [](WindowModal* q) { QTest::mouseClick(q, Qt::LeftButton, {}, QPoint(4, 4)); }, false},
        {"delete", [](WindowModal* q) { myAppsTap(q->findChild<QWidget*>(QStringLiteral("delete"))); }, true},
    };
    MyAppsScreen* screen = show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Puts the list back for each round, as the rounds share one screen. The value is written
        // anew as well, so that every answer has something to lose.
        BuiltApps::docs().setValue({});
        await(BuiltApps::save(myAppsDoc("keep", "Keep", 1)));
        await(BuiltApps::save(myAppsDoc("goner", "Goner", 2)));
        const AppStorage values(QStringLiteral("built.goner"));
        await(values.writeString(gone, QStringLiteral("{\"n\":4}")));
        ASSERT_EQ(screen->rows().size(), 2);

        // The second row is the app saved last, "Goner".
        myAppsTap(screen->rows()[1]->deleteButton());
        WindowModal* asked = question();
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(asked->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Delete «Goner»?"));
        EXPECT_TRUE(edits.empty()) << "the delete button does not open the app";
        c.answer(asked);
        // The question is looked up by name until it is gone. After this the old pointer must not
        // be used, since the modal may have been deleted.
        ASSERT_TRUE(waitUntil([&] { return !question(); }));

        if (c.deleted) {
            // The delete starts from the answer and nothing here can wait on it directly, so the
            // row and the stored list are polled.
            ASSERT_TRUE(waitUntil([&] { return screen->rows().size() == 1; }));
            EXPECT_EQ(myAppsRowIds(*screen), QStringList{QStringLiteral("keep")});
            EXPECT_EQ(BuiltApps::docs().value().size(), 1u);
            ASSERT_TRUE(waitUntil([&] { return storedList() && storedList()->size() == 1; }));
            EXPECT_EQ((*storedList())[0]["id"], "keep");
            EXPECT_FALSE(await(values.readString(gone)));
        } else {
            // Gives a delete that was started by mistake the chance to show before the rows are
            // compared; without it the check could pass too early.
            QCoreApplication::processEvents();
            EXPECT_EQ(myAppsRowIds(*screen), (QStringList{QStringLiteral("keep"), QStringLiteral("goner")}));
            EXPECT_EQ(await(values.readString(gone)), QStringLiteral("{\"n\":4}"));
        }
    }
}

// The editor gets the document by value. Renaming it and clearing its pieces must reach neither
// the store nor the row, which still says two pieces.
TEST_F(MyAppsTest, TappingAnAppEditsACopyAndTheStoredAppWaitsForASave)
{
    await(BuiltApps::save(myAppsDoc("a1", "Tea", 2)));
    MyAppsScreen* screen = show();
    myAppsTap(screen->rows()[0]);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].from, screen);
    EXPECT_FALSE(edits[0].isNew);
    // Compares the whole document, so nothing is lost on the way to the editor.
    EXPECT_EQ(edits[0].doc, BuiltApps::docs().value()[0]);

    // Changed in the editor and left without saving: the list is as it was.
    edits[0].doc.name = QStringLiteral("Coffee");
    edits[0].doc.pieces.clear();
    EXPECT_EQ(BuiltApps::docs().value()[0].name, QStringLiteral("Tea"));
    EXPECT_EQ(screen->rows()[0]->name(), QStringLiteral("Tea"));
    EXPECT_EQ(screen->rows()[0]->countText(), QStringLiteral("2 pieces"));
}

TEST_F(MyAppsTest, TheSameTemplateTwiceSavedTwiceIsTwoApps)
{
    const AppLocalizations& s = appStrings();
    MyAppsScreen* screen = show();
    myAppsTap(screen->createButton());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, s.builderTemplates());
    // The cast gives null if some other page was opened. The page was handed over without a
    // parent, so the test has to size and show it itself.
    auto* templates = qobject_cast<AppTemplatesScreen*>(opened[0].page);
    ASSERT_NE(templates, nullptr);
    templates->resize(420, 800);
    templates->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(templates));

    // Every template, in order, under the name of the app it makes.
    QStringList ids;
    for (const AppTemplateTile* tile : templates->tiles())
        ids << tile->templateId();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("blank"), QStringLiteral("counter"), QStringLiteral("clicker"),
                                QStringLiteral("stopwatch"), QStringLiteral("todo"), QStringLiteral("remote")}));
    // The second tile is the counter by the order just checked.
    AppTemplateTile* counter = templates->tiles()[1];
    EXPECT_EQ(counter->title(), s.builderTplCounter());
    EXPECT_EQ(counter->blurb(), s.builderTplCounterNote());
    EXPECT_EQ(templates->tiles()[0]->blurb(), s.builderTplBlankNote());
    // Two columns, tiles a little wider than high.
    EXPECT_EQ(templates->tiles()[0]->y(), counter->y());
    EXPECT_LT(templates->tiles()[0]->x(), counter->x());
    EXPECT_GT(templates->tiles()[2]->y(), counter->y());
    EXPECT_NEAR(double(counter->width()) / counter->height(), 1.05, 0.02);

    // Both taps go to the same tile: the templates page stays open, and each tap builds a new
    // document.
    myAppsTap(counter);
    myAppsTap(counter);
    ASSERT_EQ(edits.size(), 2u);
    for (const MyAppsEdit& edit : edits) {
        EXPECT_TRUE(edit.isNew);
        EXPECT_EQ(edit.from, templates) << "the editor opens over the templates";
        EXPECT_EQ(edit.doc.name, s.builderTplCounter());
        EXPECT_EQ(edit.doc.pieces.size(), 4u);
    }
    // This is what makes them two apps: the store matches by id, so with equal ids the second save
    // would replace the first.
    EXPECT_NE(edits[0].doc.id, edits[1].doc.id);
    // Not saved: no trace.
    EXPECT_TRUE(screen->rows().isEmpty());

    // The editor saves each through the store.
    await(BuiltApps::save(edits[0].doc));
    await(BuiltApps::save(edits[1].doc));
    EXPECT_EQ(myAppsRowIds(*screen), (QStringList{edits[0].doc.id, edits[1].doc.id}));
    // Waits for both saves to reach the server. The order there must be that of the saves, so the
    // second entry has the second id.
    ASSERT_TRUE(waitUntil([&] { return storedList() && storedList()->size() == 2; }));
    EXPECT_EQ(QString::fromStdString((*storedList())[1]["id"].get<std::string>()), edits[1].doc.id);
}

TEST_F(MyAppsTest, TheSettingsRowOpensThePageAndItsTapsGoToTheInstalledEditor)
{
    const AppLocalizations& s = appStrings();
    installSettingsScreens();
    // The role and the app are in place before the settings home is built.
    session().staffRole.setValue(QStringLiteral("tester"));
    await(BuiltApps::save(myAppsDoc("a1", "Tea", 1)));
    // Only the action for opening an inner page is set, as it is the one this test uses.
    SettingsActions actions;
    actions.openInner = [this](std::function<QString()> title, QWidget* page) { opened.push_back({title(), page}); };
    auto* home = new SettingsView(actions);
    window.layout()->addWidget(home);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ModuleRow* row = home->rowTitled(s.builderMyApps());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->subtitle(), s.builderMyAppsSub());
    myAppsTap(row);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, s.builderMyApps());
    // The page comes from the settings row and not from show(), so its taps run through the
    // installed hook and do not end up in the fixture's list of edits.
    auto* page = qobject_cast<MyAppsScreen*>(opened[0].page);
    ASSERT_NE(page, nullptr);
    page->resize(420, 800);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    ASSERT_EQ(page->rows().size(), 1);

    // No editor yet: a tap opens nothing.
    myAppsTap(page->rows()[0]);
    std::vector<MyAppsEdit> seen;
    // The page was built before the hook was set and its next tap still reaches it, so the hook is
    // looked up at the tap. Exactly one call also shows that the earlier tap was not kept and
    // played back later.
    builderEditHook() = [&seen](QWidget* from, AppDoc doc, bool isNew) { seen.push_back({from, doc, isNew}); };
    myAppsTap(page->rows()[0]);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].from, page);
    EXPECT_EQ(seen[0].doc.id, QStringLiteral("a1"));
    EXPECT_FALSE(seen[0].isNew);
}

}  // namespace
}  // namespace kestu
