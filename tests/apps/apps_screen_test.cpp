// The apps screen offscreen against the fake server: the grid from the
// bottom-left corner, a right click asking to remove, and the catalogue
// sheet leading to the removal dialog, with and without the app's data.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QGraphicsEffect>

#include "app/apps/app_registry.h"
#include "app/apps/apps_screen.h"
#include "app/apps/installed_apps.h"
#include "app/core/prefs.h"
#include "app/widgets/controls.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

// The n goes into both the id and the label, so builtApp(1) is "built.1" shown as "Built 1", and a
// test can follow one app from its tile to the id that the callback reports.
MiniApp builtApp(int n)
{
    return {QStringLiteral("built.%1").arg(n), QStringLiteral("Built %1").arg(n), Icons::smartToy, {}, {},
            std::nullopt};
}

// The installed set and the built app list are shared by the whole process, so SetUp and TearDown
// both clear them. Without that, an app installed in one test would appear as an extra tile in the
// next.
class AppsScreenTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        Pressable::setAnimationDuration(0);
        InstalledApps::reset();
        // Both lists are emptied before the sign-in, so what load() brings in for the fresh
        // account is the default set that the first test expects.
        builtAppList().setApps({});
        signIn({{anna, QStringLiteral("tok-anna")}});
        await(InstalledApps::load());
    }
    void TearDown() override
    {
        // The screen goes first because it follows the lists reset below. It must not be there to
        // rebuild its tiles while the fixture is being taken apart.
        screen.reset();
        builtAppList().setApps({});
        InstalledApps::reset();
        AppDataFixture::TearDown();
    }

    // Calling this again replaces the screen, so tiles and references taken from the earlier one
    // are dead afterwards. The opened list is not cleared, which is why a test that shows twice
    // looks at opened.back().
    void show(int width, int height = 800)
    {
        // The callback captures the fixture, which owns the screen and so outlives it.
        screen = std::make_unique<AppsScreen>([this](const MiniApp& app) { opened << app.id; });
        screen->resize(width, height);
        screen->show();
        settle();
    }
    // Handling one event can post another, such as a layout pass after a rebuild, so several
    // rounds are run. This suits work that is already queued; for replies from the server the
    // tests use waitUntil.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // The labels come in the order of tiles(), which starts at the bottom left and ends with
    // "More". They are read anew on each call, so they also show a rebuilt grid.
    QStringList labels() const
    {
        QStringList out;
        for (const AppTile* tile : screen->tiles())
            out << tile->label();
        return out;
    }
    // If several widgets of the type are visible, the last one found wins. Hidden ones are passed
    // over, because a closed dialog can still be a child of the screen. The result is null when
    // none turns up, so callers assert on it before use.
    template <class T>
    T* waitFor()
    {
        T* found = nullptr;
        waitUntil([&] {
            for (T* each : screen->findChildren<T*>()) {
                if (each->isVisible())
                    found = each;
            }
            return found != nullptr;
        });
        return found;
    }
    // An id that is not in the sheet gives rows().size(), which is no valid index. The tests use
    // the result directly, so the ids they pass must be in the catalogue.
    static std::size_t rowOf(const AppCatalogSheet& sheet, const char* id)
    {
        for (std::size_t i = 0; i < sheet.rows().size(); ++i) {
            if (sheet.rows()[i].app.id == QLatin1String(id))
                return i;
        }
        return sheet.rows().size();
    }

    std::unique_ptr<AppsScreen> screen;
    QStringList opened;
};

// Position is checked against the tile index: the column is the index modulo the tiles per row,
// and the rows count upwards from the bottom edge.
TEST_F(AppsScreenTest, TheDefaultsSitInOneRowAtTheBottomLeftAndManyTilesWrapUpwards)
{
    show(1400);
    EXPECT_EQ(labels(), (QStringList{"Reader", "Notes", "Player", "More"}));
    const auto& tiles = screen->tiles();
    const QWidget* grid = tiles.front()->parentWidget();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        // QRect::bottom() is y + height - 1, so a tile that touches the lower edge ends at the
        // grid's height less one.
        EXPECT_EQ(tiles[i]->geometry().bottom(), grid->height() - 1) << "on the bottom edge";
        // The step is 86 pixels, which puts the four default tiles at x = 0, 86, 172 and 258.
        EXPECT_EQ(tiles[i]->x(), int(i) * (72 + 14));
    }
    QTest::mouseClick(tiles[1], Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"notes"});

    // Every catalogue app and five built apps: 13 tiles, four to a row at
    // 420 px, the first row at the bottom and the "more" tile alone on top.
    for (const MiniApp& app : appCatalog())
        await(InstalledApps::install(app.id));
    builtAppList().setApps({builtApp(1), builtApp(2), builtApp(3), builtApp(4), builtApp(5)});
    show(420);
    // The catalogue has eight entries, one of them the PDF module that gets no tile. That leaves 7
    // apps, and with 5 built ones and "More" it makes 13.
    ASSERT_EQ(screen->tiles().size(), 13u);
    EXPECT_EQ(labels().mid(0, 8), (QStringList{"Reader", "Notes", "Player", "Arkanoid", "Tetris", "Racer", "Sudoku",
                                               "Built 1"}));
    EXPECT_FALSE(labels().contains(QStringLiteral("PDF"))) << "a module is never on the grid";
    // The tiles are fetched again because show() has destroyed the first screen, and the reference
    // taken from it went with it.
    const auto& many = screen->tiles();
    // Tile 4 begins the second row. As y grows downwards, the higher row has the smaller y and the
    // difference is positive.
    const int rowHeight = many[0]->y() - many[4]->y();
    EXPECT_EQ(rowHeight, many[0]->height() + 18);
    EXPECT_EQ(many[3]->y(), many[0]->y());
    EXPECT_EQ(many[8]->y(), many[4]->y() - rowHeight);
    EXPECT_EQ(many[12]->x(), 0);
    // Index 12 with four to a row is column 0 of row 3, so it sits three row heights above the
    // first tile.
    EXPECT_EQ(many[12]->y(), many[0]->y() - 3 * rowHeight);
    EXPECT_EQ(many[12]->label(), QStringLiteral("More"));
    QTest::mouseClick(many[7], Qt::LeftButton);
    EXPECT_EQ(opened.back(), QStringLiteral("built.1"));
    EXPECT_FALSE(many[7]->hasLongPress()) << "built apps are removed in the builder";

    // The grid follows the installed set.
    await(InstalledApps::remove(QStringLiteral("tetris")));
    settle();
    EXPECT_FALSE(labels().contains(QStringLiteral("Tetris")));
}

// Notes has stored nothing in this test, so the dialog has no data to offer for deletion and its
// tick must stay off even when it is toggled.
TEST_F(AppsScreenTest, ARightClickAsksAndAnAppWithoutDataCannotBeTicked)
{
    show(420);
    QTest::mouseClick(screen->tiles()[1], Qt::RightButton);
    auto* dialog = waitFor<AppRemoveDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->body(), QStringLiteral("It comes off your grid on all your devices. You can get it back any time."));
    EXPECT_EQ(dialog->tickText(), QStringLiteral("It is not holding any data."));
    dialog->toggle();
    EXPECT_FALSE(dialog->ticked());
    // Escape dismisses: nothing removed.
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(InstalledApps::has(QStringLiteral("notes")));
}

// The steps build on each other: the module needs the reader installed, the sizes need the data
// written first, and the dimmed row at the end needs the reader gone.
TEST_F(AppsScreenTest, TheSheetInstallsModulesAndRemovesAppsWithAndWithoutTheirData)
{
    show(420);
    QTest::mouseClick(screen->tiles().back(), Qt::LeftButton);
    auto* sheet = waitFor<AppCatalogSheet>();
    ASSERT_TRUE(sheet);
    // The sizes arrive some time after the sheet opens, so the card is checked after the measuring
    // has finished.
    ASSERT_TRUE(waitUntil([&] { return sheet->measured(); }));
    EXPECT_LE(sheet->card()->height(), sheet->maxHeight());
    EXPECT_EQ(sheet->card()->geometry().bottom(), screen->height() - 1) << "rising from the bottom";
    // With the default screen height of 800 the limit is 656 pixels.
    EXPECT_EQ(sheet->maxHeight(), int(800 * 0.82));
    ASSERT_EQ(sheet->rows().size(), 8u);
    EXPECT_TRUE(sheet->rows()[rowOf(*sheet, "reader.pdf")].module);
    EXPECT_EQ(sheet->rows()[rowOf(*sheet, "notes")].button->label(), QStringLiteral("Remove"));
    EXPECT_EQ(sheet->rows()[rowOf(*sheet, "tetris")].button->label(), QStringLiteral("Get"));

    // A module installs beside its parent.
    sheet->act(rowOf(*sheet, "reader.pdf"));
    ASSERT_TRUE(waitUntil([] { return InstalledApps::has(QStringLiteral("reader.pdf")); }));

    // The reader holds a book list and the module some pages; the sheet
    // measures again after a removal only, so remove notes first.
    const AppStorage reader(QStringLiteral("reader"));
    await(reader.writeString(QStringLiteral("library.101"), QStringLiteral("[\"moby\"]"), true));
    await(AppStorage(QStringLiteral("reader.pdf")).writeString(QStringLiteral("pages.101"), QStringLiteral("1"), true));
    sheet->act(rowOf(*sheet, "notes"));
    auto* plain = waitFor<AppRemoveDialog>();
    ASSERT_TRUE(plain);
    plain->confirm();
    ASSERT_TRUE(waitUntil([] { return !InstalledApps::has(QStringLiteral("notes")); }));
    // measured() may still be true from the first pass, which ran before the two writes. Asking
    // for a size above zero as well makes sure the new figures are in.
    ASSERT_TRUE(waitUntil([&] { return sheet->measured() && sheet->sizeWithModules(QStringLiteral("reader")) > 0; }));
    EXPECT_EQ(sheet->rows()[rowOf(*sheet, "notes")].button->label(), QStringLiteral("Get"));

    const qint64 size = sheet->sizeWithModules(QStringLiteral("reader"));
    // The PDF module leaves together with the reader, so the dialog has to quote the bytes of
    // both.
    EXPECT_EQ(size, sheet->sizes().at(QStringLiteral("reader")) + sheet->sizes().at(QStringLiteral("reader.pdf")));
    sheet->act(rowOf(*sheet, "reader"));
    // The first dialog hid when it answered: the one shown now is the new one.
    AppRemoveDialog* dialog = waitFor<AppRemoveDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->body(), QStringLiteral("It comes off your grid on all your devices, along with PDF. You can get "
                                             "it back any time."));
    EXPECT_EQ(dialog->tickText(), QStringLiteral("Also delete its data (%1 B)").arg(size));
    EXPECT_FALSE(dialog->warningShown());
    dialog->toggle();
    EXPECT_TRUE(dialog->warningShown());
    dialog->confirm();
    ASSERT_TRUE(waitUntil([] { return !InstalledApps::has(QStringLiteral("reader")); }));
    // The dialog was confirmed for the reader alone; the module goes along without a question of
    // its own.
    EXPECT_FALSE(InstalledApps::has(QStringLiteral("reader.pdf")));
    // Deleted data shows on the server as an entry with empty text, not as a missing one, so at()
    // still finds the key.
    ASSERT_TRUE(waitUntil([&] { return appData.at({"reader", "library.101"}).first.empty(); }));
    EXPECT_FALSE(await(reader.readString(QStringLiteral("library.101"))));

    // Without its parent the module's row is dimmed and inert.
    ASSERT_TRUE(waitUntil([&] { return !sheet->rows()[rowOf(*sheet, "reader.pdf")].enabled; }));
    // The row is looked up after the wait, since a refresh of the sheet may replace its rows.
    const auto& pdfRow = sheet->rows()[rowOf(*sheet, "reader.pdf")];
    ASSERT_TRUE(pdfRow.widget->graphicsEffect());
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(pdfRow.widget->graphicsEffect())->opacity(), 0.45);
    EXPECT_FALSE(pdfRow.button->hasTap());
    // act() is called past the button, so the disabled row has to be refused there as well and not
    // just by a missing tap handler.
    sheet->act(rowOf(*sheet, "reader.pdf"));
    settle();
    EXPECT_FALSE(InstalledApps::has(QStringLiteral("reader.pdf")));
}

}  // namespace
}  // namespace kestu
