// The gallery grid over a library in memory: paging, chips, selection kept
// across chips, handing back, the camera photo, and the hints.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <QtTest/QTest>

#include "app/theme/theme.h"

#include "app/core/async.h"
#include "app/media_pick/camera_capture.h"
#include "app/media_pick/camera_tile.h"
#include <QtWidgets/QAbstractScrollArea>

#include "app/screens/chat/date_scrollbar.h"
#include "app/media_pick/gallery_grid.h"
#include "app/media_pick/photo_library.h"
#include "tests/support/await.h"
#include "tests/support/fake_camera.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::waitUntil;

// Items "p<n>" (photos) and "v<n>" (videos), newest first; an album holds a
// chosen few. Records what was asked.
class MemoryLibrary : public PhotoLibrary {
public:
    std::vector<GalleryAsset> items;
    std::map<QString, std::vector<QString>> albumItems;  // album id → asset ids
    // The answer to requestAccess; false brings the grid to its denied state.
    bool allowed = true;
    // Makes albums() throw, which is the error the grid has to show.
    bool failing = false;
    // The start and end of each assets() call as asked, before clipping. Its size tells how many
    // loads there were.
    std::vector<std::pair<int, int>> ranges;
    QStringList gone;  // assets whose file vanished

    // Appends, so a test that wants a different library clears items first. The numbers of the
    // videos go on from the photos: fill(3, 2) gives p0, p1, p2, v3, v4.
    void fill(int photos, int videos = 0)
    {
        // Each item is an hour older than the one before it, which makes the list newest first
        // without sorting.
        const QDateTime newest(QDate(2026, 12, 1), QTime(12, 0));
        for (int i = 0; i < photos + videos; ++i) {
            const bool video = i >= photos;
            const QString id = (video ? QStringLiteral("v") : QStringLiteral("p")) + QString::number(i);
            items.push_back({id, QStringLiteral("/pictures/") + id + (video ? ".mp4" : ".jpg"), video,
                             newest.addSecs(-3600LL * i)});
        }
    }

    // Keeps the order of items, so what it returns is newest first as well. assets() and count()
    // both go through it and therefore agree on the total.
    std::vector<GalleryAsset> matching(const GalleryAlbum& album, GalleryType type) const
    {
        std::vector<GalleryAsset> out;
        for (const GalleryAsset& a : items) {
            // For photos and videos the two comparisons must match: asking for photos makes the
            // left side false, which only a non-video equals.
            const bool typeOk = type == GalleryType::all || (type == GalleryType::videos) == a.video;
            // The whole-library album skips the member list. For the others count() comes first,
            // as at() would throw on an id the map does not have.
            const bool albumOk =
                album.all || (albumItems.count(album.id) && std::count(albumItems.at(album.id).begin(),
                                                                       albumItems.at(album.id).end(), a.id));
            if (typeOk && albumOk)
                out.push_back(a);
        }
        return out;
    }

    QCoro::Task<bool> requestAccess(GalleryType) override { co_return allowed; }
    QCoro::Task<std::vector<GalleryAlbum>> albums(GalleryType type, bool onlyAll) override
    {
        // Thrown inside a coroutine, so it surfaces where the task is awaited and not at the call.
        if (failing)
            throw std::runtime_error("library offline");
        std::vector<GalleryAlbum> out;
        // With nothing of the asked type there is no album at all, not even the one for
        // everything.
        if (matching({QString(), QString(), true}, type).empty())
            co_return out;
        out.push_back({QStringLiteral("all"), QStringLiteral("All"), true});
        if (!onlyAll) {
            // The map gives the albums sorted by id, and the id doubles as the name. An album is
            // listed even if none of its members are of the asked type.
            for (const auto& [id, members] : albumItems)
                out.push_back({id, id, false});
        }
        co_return out;
    }
    QCoro::Task<std::vector<GalleryAsset>> assets(GalleryAlbum album, GalleryType type, int start, int end) override
    {
        ranges.emplace_back(start, end);
        const auto all = matching(album, type);
        std::vector<GalleryAsset> out;
        // end is exclusive and may lie past the last item: 120 to 360 over 130 items returns the
        // last ten.
        for (int i = start; i < std::min(end, int(all.size())); ++i)
            out.push_back(all[size_t(i)]);
        co_return out;
    }
    QCoro::Task<int> count(GalleryAlbum album, GalleryType type) override
    {
        co_return int(matching(album, type).size());
    }
    QCoro::Task<std::optional<QString>> fileOf(GalleryAsset asset) override
    {
        // A vanished asset is still listed by assets(); it is missing only when its file is asked
        // for.
        if (gone.contains(asset.id))
            co_return std::nullopt;
        co_return asset.path;
    }
    QCoro::Task<QImage> thumbnail(GalleryAsset, QSize size) override
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        co_return image;
    }
};

// Puts a library in memory and fake cameras in place of the real ones. The fixture keeps raw
// pointers to both, since the setters take ownership. Tests fill the library and plug cameras in
// before open(), because the grid starts loading then.
class GalleryGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<MemoryLibrary>();
        library = owned.get();
        setPhotoLibrary(std::move(owned));
        // No camera unless a test plugs one in.
        auto fakeCameras = std::make_unique<tests::FakeCameras>();
        cameras = fakeCameras.get();
        platform::setCameraSystem(std::move(fakeCameras));
    }
    void TearDown() override
    {
        // The grid goes while the library and the cameras it uses are still there, and the events
        // are run so that work it left behind ends before they are replaced.
        grid.reset();
        QCoreApplication::processEvents();
        // These hooks live outside the grid and would survive into the next test, where the
        // lambdas that tests put in would refer to local variables that are gone.
        GalleryGrid::takePhoto() = nullptr;
        CameraTile::cameraAllowed() = nullptr;
        setPhotoLibrary(nullptr);
        platform::setCameraSystem(nullptr);
    }
    void plugCamera()
    {
        cameras->list = {{QStringLiteral("rear"), QStringLiteral("Rear"), platform::LensDirection::back},
                         {QStringLiteral("selfie"), QStringLiteral("Selfie"), platform::LensDirection::front}};
    }
    // The colour a little right of and below the tile's centre, taken from a fresh rendering.
    // Without a tile it is an invalid colour, which equals none of the expected ones.
    QColor tileCentre() const
    {
        CameraTile* tile = grid->cameraTile();
        return tile ? tile->grab().toImage().pixelColor(tile->width() / 2 + 25, tile->height() / 2 + 25) : QColor();
    }

    void open()
    {
        // Each hand-over adds one entry, so the size of handed tells whether it happened once.
        grid = std::make_unique<GalleryGrid>([this](QStringList files) { handed.push_back(files); });
        grid->resize(420, 700);
        grid->show();
        // Loading ends in one of three ways: a list, access denied, or an error. Waiting for any
        // of them lets the tests of failures use open() too.
        ASSERT_TRUE(waitUntil([&] { return grid->assets().has_value() || grid->denied() || grid->errorText(); }));
    }
    // -1 while no list is there, to tell that apart from 0 for a loaded but empty one.
    int loaded() const { return grid->assets() ? int(grid->assets()->size()) : -1; }
    // The place in the list as loaded under the current chip, which is what pick() takes; -1 if
    // the id is not in it. Needs a loaded list.
    int indexOf(const QString& id) const
    {
        for (size_t i = 0; i < grid->assets()->size(); ++i)
            if ((*grid->assets())[i].id == id)
                return int(i);
        return -1;
    }
    // 1 and up in the order of tapping, 0 for a listed item that is not selected, -1 for one that
    // is not in the loaded list.
    int numberOf(const QString& id) const
    {
        for (const GalleryAsset& a : *grid->assets())
            if (a.id == id)
                return grid->selectionNumber(a);
        return -1;
    }

    tests::TempAppFolder folder;
    tests::FakeCameras* cameras = nullptr;
    MemoryLibrary* library = nullptr;
    std::unique_ptr<GalleryGrid> grid;
    std::vector<QStringList> handed;
};

TEST_F(GalleryGridTest, PagesOf120LoadTheRestNearTheEnd)
{
    struct Case {
        int items;
        int firstLoaded;
        bool atEndFirst;
    };
    // 130 items leave ten for a second page. Exactly 120 fill the first page, and the grid must
    // know it is at the end without asking again.
    const Case cases[] = {{130, 120, false}, {120, 120, true}, {119, 119, true}, {0, 0, true}};
    for (const Case& c : cases) {
        // The old grid is gone before its library is emptied and refilled.
        grid.reset();
        library->items.clear();
        library->ranges.clear();
        library->fill(c.items);
        open();
        EXPECT_EQ(loaded(), c.firstLoaded) << c.items;
        EXPECT_EQ(grid->total(), c.items);
        EXPECT_EQ(grid->atEnd(), c.atEndFirst) << c.items;
        EXPECT_EQ(library->ranges.front(), std::make_pair(0, 120));
        if (c.atEndFirst)
            continue;
        // A cell far from the end asks for nothing; one within six of it does.
        grid->cellBuilt(100);
        // 100 is twenty cells before the end of the 120 loaded ones. 114 is the first within six
        // of it, as 120 - 6 = 114.
        EXPECT_EQ(library->ranges.size(), 1u);
        grid->cellBuilt(114);
        ASSERT_TRUE(waitUntil([&] { return grid->atEnd(); }));
        EXPECT_EQ(loaded(), 130);
        // The second page starts where the first ended and asks for 240 items, though only ten are
        // left.
        EXPECT_EQ(library->ranges.back(), std::make_pair(120, 360));
    }
}

// The date scrollbar takes the cells inside it and stands in their place;
// the grid shows it, and the cells fill it.
TEST_F(GalleryGridTest, TheDateScrollbarStandsInThePlaceOfTheCells)
{
    library->fill(300);
    // The hook gets the grid and its scroll area of cells and returns the widget to show in their
    // place. The source here has one date for everything and loads nothing, as only the layout is
    // tested.
    GalleryGrid::dateScrollbar() = [](GalleryGrid& g, QAbstractScrollArea* cells) -> QWidget* {
        DateScrollbar::Source source;
        std::tie(source.totalCount, source.loadedCount) = g.cellCounts();
        source.dateOf = [](int) -> std::optional<QDate> { return QDate(2026, 12, 1); };
        source.loadThrough = [](int) -> QCoro::Task<void> { co_return; };
        return new DateScrollbar(cells, std::move(source), 0, 0, nullptr);
    };
    open();
    // Cleared as soon as the grid is built, because TearDown does not reset this hook.
    GalleryGrid::dateScrollbar() = nullptr;
    QWidget* bar = grid->scrollbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(grid->cellsPage(), bar);
    EXPECT_TRUE(bar->isVisible());
    auto* cells = bar->findChild<QAbstractScrollArea*>();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->parentWidget(), bar);
    EXPECT_TRUE(cells->isVisible());
    EXPECT_EQ(cells->size(), bar->size());
    // Equal sizes alone would also hold if both had stayed tiny, so the width is checked against
    // the grid's 420.
    EXPECT_GT(bar->width(), 300);
}

TEST_F(GalleryGridTest, SelectionIsNumberedInTapOrderAndHandedBackOnce)
{
    library->fill(10);
    open();
    // The second tap on p1 takes it out again, and p2 moves up from 3 to 2.
    for (const char* id : {"p0", "p1", "p2", "p1"})
        grid->pick(indexOf(QString::fromLatin1(id)));
    EXPECT_EQ(numberOf(QStringLiteral("p0")), 1);
    EXPECT_EQ(numberOf(QStringLiteral("p1")), 0);
    EXPECT_EQ(numberOf(QStringLiteral("p2")), 2);
    auto* add = grid->findChild<QWidget*>(QStringLiteral("gallery add"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    // addSelected() is called anew on each poll until the files arrive. That must still give one
    // hand-over, since calls made while the grid is busy are dropped.
    ASSERT_TRUE(waitUntil([&] {
        auto adding = grid->addSelected();
        runLogged(std::move(adding), QStringLiteral("test"));
        return !handed.empty();
    }));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], (QStringList{QStringLiteral("/pictures/p0.jpg"), QStringLiteral("/pictures/p2.jpg")}));
    EXPECT_TRUE(grid->busy());
    // Busy stays: no second hand-over, from the button or the camera.
    runLogged(grid->addSelected(), QStringLiteral("test"));
    runLogged(grid->tookPhoto(QStringLiteral("/tmp/photo.jpg")), QStringLiteral("test"));
    // Nothing is expected to happen, so the events are run to let a wrong second hand-over show
    // itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(GalleryGridTest, ACameraPhotoComesAfterTheSelectedFilesAndVanishedOnesAreSkipped)
{
    library->fill(5);
    // p3 stays in the list and can be picked, but fileOf finds no file for it when the selection
    // is handed back.
    library->gone << QStringLiteral("p3");
    open();
    grid->pick(indexOf(QStringLiteral("p4")));
    grid->pick(indexOf(QStringLiteral("p3")));
    grid->pick(indexOf(QStringLiteral("p0")));
    // Taking a photo hands back the selection with it, without the add button: p4, p3, p0 were
    // tapped, p3 drops out, and the photo comes last.
    runLogged(grid->tookPhoto(QStringLiteral("/tmp/photo.jpg")), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return !handed.empty(); }));
    EXPECT_EQ(handed[0], (QStringList{QStringLiteral("/pictures/p4.jpg"), QStringLiteral("/pictures/p0.jpg"),
                                      QStringLiteral("/tmp/photo.jpg")}));
}

TEST_F(GalleryGridTest, ChipsFilterWhileTheSelectionStays)
{
    library->fill(4, 0);
    library->albumItems[QStringLiteral("Holiday")] = {QStringLiteral("p2")};
    open();
    // open() waits only for the pictures, so the albums need a wait of their own. The library
    // returns two, but the grid keeps the one for everything out of this list.
    ASSERT_TRUE(waitUntil([&] { return grid->albums().size() == 1; }));
    grid->pick(indexOf(QStringLiteral("p1")));
    grid->pick(indexOf(QStringLiteral("p2")));

    grid->choose(grid->albums()[0], std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return loaded() == 1; }));
    // p2 keeps its number 2 although p1, which holds number 1, is not in this album.
    EXPECT_EQ(numberOf(QStringLiteral("p2")), 2);
    EXPECT_EQ(grid->selection().size(), 2u);
    EXPECT_TRUE(grid->cameraCell());

    // No videos: the empty hint; photos: the camera cell with everything.
    grid->choose(std::nullopt, GalleryType::videos);
    ASSERT_TRUE(waitUntil([&] { return grid->assets().has_value(); }));
    EXPECT_EQ(loaded(), 0);
    // Choosing with nullopt for the album drops the album picked before, so the type filters the
    // whole library.
    EXPECT_FALSE(grid->album().has_value());
    EXPECT_EQ(grid->hint(), QStringLiteral("No photos or videos here — use the Files tab."));
    EXPECT_FALSE(grid->cameraCell());
    grid->choose(std::nullopt, GalleryType::photos);
    ASSERT_TRUE(waitUntil([&] { return grid->assets().has_value(); }));
    EXPECT_EQ(loaded(), 4);
    EXPECT_TRUE(grid->hint().isEmpty());
    EXPECT_TRUE(grid->cameraCell());
    // The same chip again changes nothing (no new load).
    const auto asked = library->ranges.size();
    grid->choose(std::nullopt, GalleryType::photos);
    EXPECT_TRUE(grid->assets().has_value());
    // A load would have added a range, so an unchanged count shows that none was started.
    EXPECT_EQ(library->ranges.size(), asked);
}

TEST_F(GalleryGridTest, TheCameraCellShowsTheLiveBackCameraAndLetsGoOfItForTheCapturePage)
{
    plugCamera();
    library->fill(5);
    // The real capture page is plugged in here, so the click below runs the whole way from the
    // cell through the page to the hand-over.
    GalleryGrid::takePhoto() = takePhotoInApp;
    open();
    CameraTile* tile = grid->cameraTile();
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tile->live(); }));
    EXPECT_EQ(cameras->opened, std::vector<QString>{QStringLiteral("rear")});
    // The small preview asks for the low preset; the capture page opens its own camera with the
    // high one.
    EXPECT_EQ(cameras->presets, std::vector<platform::CameraPreset>{platform::CameraPreset::low});
    EXPECT_EQ(tile->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(tileCentre(), QColor(Qt::blue));
    // Frames as they come.
    cameras->last->yieldFrame(Qt::green);
    EXPECT_EQ(tileCentre(), QColor(Qt::green));

    grid->pick(indexOf(QStringLiteral("p1")));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    CameraCapturePage* page = nullptr;
    // The page appears under the grid's window some time after the click and opens its camera
    // later still, so both are awaited.
    ASSERT_TRUE(waitUntil([&] {
        page = grid->window()->findChild<CameraCapturePage*>();
        return page && page->camera();
    }));
    // The page holds the only open camera: the cell let go of its own.
    EXPECT_EQ(tile->camera(), nullptr);
    EXPECT_TRUE(tile->opening());
    // Two cameras have been opened by now, the preview's and the page's. One live camera means the
    // first was closed.
    EXPECT_EQ(cameras->script->live, 1);
    EXPECT_EQ(cameras->presets.back(), platform::CameraPreset::high);

    runLogged(page->shoot(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return !handed.empty(); }));
    // p1, selected before, and then the new photo.
    ASSERT_EQ(handed[0].size(), 2);
    EXPECT_EQ(handed[0][0], QStringLiteral("/pictures/p1.jpg"));
    EXPECT_TRUE(QFile::exists(handed[0][1]));
    // A photo taken: the preview does not start again.
    QCoreApplication::processEvents();
    // One opening for the preview and one for the page; a restarted preview would make it three.
    EXPECT_EQ(cameras->opened.size(), 2u);
    EXPECT_FALSE(tile->live());
}

// Right to left the camera cell leads on the right, a click on the leftmost
// cell of the first row picks the second picture, and a direction switch
// under the open grid puts the camera back on the left.
TEST_F(GalleryGridTest, RightToLeftTheCameraLeadsOnTheRightAndClicksFindTheirCell)
{
    library->fill(5);
    // Built here and not by open(), because the direction has to be set before the grid is first
    // shown.
    grid = std::make_unique<GalleryGrid>([this](QStringList files) { handed.push_back(files); });
    grid->setLayoutDirection(Qt::RightToLeft);
    grid->resize(420, 700);
    grid->show();
    ASSERT_TRUE(waitUntil([&] { return grid->assets().has_value(); }));
    CameraTile* tile = grid->cameraTile();
    ASSERT_NE(tile, nullptr);
    QWidget* viewport = tile->parentWidget();
    // QRect::right() is the last pixel inside, so a tile flush with the edge ends at width - 1.
    EXPECT_EQ(tile->geometry().right(), viewport->width() - 1);
    EXPECT_EQ(tile->y(), 0);
    // The row has three cells. From the right they are the camera, the first picture and the
    // second, so the leftmost is index 1.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(numberOf((*grid->assets())[1].id), 1);
    EXPECT_EQ(numberOf((*grid->assets())[0].id), 0);

    grid->setLayoutDirection(Qt::LeftToRight);
    // The cells are laid out anew within the call, so no wait is needed.
    EXPECT_EQ(tile->geometry().topLeft(), QPoint(0, 0));
    // The middle cell of the first row is the first picture either way.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, 10));
    // The second picture was tapped first and keeps number 1, which makes this one number 2.
    EXPECT_EQ(numberOf((*grid->assets())[0].id), 2);
    EXPECT_EQ(numberOf((*grid->assets())[1].id), 1);
}

TEST_F(GalleryGridTest, TheCameraCellRestartsAfterThePageClosesEmptyAndAfterTheBackground)
{
    plugCamera();
    library->fill(2);
    // The capture page, closed without a photo; meanwhile the cell holds nothing.
    int liveWhileTaking = -1;
    GalleryGrid::takePhoto() = [&](QWidget*) -> QCoro::Task<std::optional<QString>> {
        liveWhileTaking = cameras->script->live;
        co_return std::nullopt;
    };
    open();
    CameraTile* tile = grid->cameraTile();
    ASSERT_TRUE(waitUntil([&] { return tile->live(); }));
    runLogged(tile->openFull(), QStringLiteral("test"));
    // live() alone could still be true of the first preview; the second opening proves the
    // restart.
    ASSERT_TRUE(waitUntil([&] { return tile->live() && cameras->opened.size() == 2; }));
    EXPECT_EQ(liveWhileTaking, 0);
    EXPECT_TRUE(handed.empty());

    // The signal is sent by hand in place of really hiding the program. The preview is expected to
    // close before the emit returns, whereas reopening takes a wait.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_FALSE(tile->live());
    EXPECT_EQ(cameras->script->live, 0);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return tile->live(); }));
    EXPECT_EQ(cameras->opened.size(), 3u);
    EXPECT_EQ(cameras->script->live, 1);

    // Only videos: no camera cell, and its camera closes.
    library->fill(0, 1);
    grid->choose(std::nullopt, GalleryType::videos);
    // The cell is gone as soon as choose() returns; closing its camera may take a little longer.
    EXPECT_EQ(grid->cameraTile(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return cameras->script->live == 0; }));
}

TEST_F(GalleryGridTest, TheCameraCellStaysAPlaceholderWithoutACameraOrPermission)
{
    struct Case {
        const char* name;
        bool camera;
        bool allowed;
    };
    const Case cases[] = {{"no camera", false, true}, {"not allowed", true, false}};
    for (const Case& c : cases) {
        // The previous grid is destroyed before the cameras change, so its cell cannot add to the
        // log of openings.
        grid.reset();
        cameras->list.clear();
        cameras->opened.clear();
        if (c.camera)
            plugCamera();
        const bool allowed = c.allowed;
        CameraTile::cameraAllowed() = [allowed]() -> QCoro::Task<bool> { co_return allowed; };
        int taken = 0;
        // Counts the taps that get through instead of opening a page, so the test covers the cell
        // alone.
        GalleryGrid::takePhoto() = [&](QWidget*) -> QCoro::Task<std::optional<QString>> {
            ++taken;
            co_return std::nullopt;
        };
        library->items.clear();
        library->fill(1);
        open();
        CameraTile* tile = grid->cameraTile();
        ASSERT_NE(tile, nullptr);
        // There is no event to wait for when nothing should happen. A few rounds give an attempt
        // to open the camera time to show.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(tile->live()) << c.name;
        // Without permission the cell never opens the camera by itself.
        if (!c.allowed) {
            EXPECT_TRUE(cameras->opened.empty()) << c.name;
        }
        // The placeholder is painted in the theme's inset colour, so any frame from the camera
        // would differ.
        EXPECT_EQ(tileCentre(), skinOf(tile).inset) << c.name;
        // A tap still goes to the capture page, which asks for itself.
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        ASSERT_TRUE(waitUntil([&] { return taken == 1; })) << c.name;
    }
}

TEST_F(GalleryGridTest, ACameraThatOpensAfterTheProgramLeftTheForegroundIsClosedAtOnce)
{
    plugCamera();
    library->fill(1);
    // Holds each opening until the completer is completed. The opening is logged before it waits,
    // so the test can act in between.
    cameras->holdOpen = Completer<bool>();
    open();
    ASSERT_TRUE(waitUntil([&] { return cameras->opened.size() == 1; }));
    // Inactive counts as leaving the foreground too, not just Hidden.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    cameras->holdOpen->complete(true);
    // The camera arrives when nobody wants it any more, so it has to be disposed of and not kept
    // for a later return.
    ASSERT_TRUE(waitUntil([&] { return cameras->script->disposed == 1; }));
    EXPECT_FALSE(grid->cameraTile()->live());
    EXPECT_EQ(cameras->script->live, 0);
    // Back in front: a fresh preview.
    cameras->holdOpen.reset();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return grid->cameraTile()->live(); }));
    EXPECT_EQ(cameras->script->live, 1);
}

TEST_F(GalleryGridTest, ACameraThatOpensAfterTheCellIsGoneIsClosedAtOnce)
{
    plugCamera();
    library->fill(1);
    cameras->holdOpen = Completer<bool>();
    open();
    ASSERT_TRUE(waitUntil([&] { return cameras->opened.size() == 1; }));
    // The cell is destroyed while its opening is pending. What runs afterwards must close the
    // camera without touching the cell.
    grid.reset();
    cameras->holdOpen->complete(true);
    ASSERT_TRUE(waitUntil([&] { return cameras->script->disposed == 1; }));
    EXPECT_EQ(cameras->script->live, 0);
}

TEST_F(GalleryGridTest, DeniedAndFailingLibrariesShowOnlyTheirHint)
{
    library->fill(3);
    library->allowed = false;
    open();
    EXPECT_TRUE(grid->denied());
    EXPECT_EQ(grid->hint(), QStringLiteral("Velk cannot see your photos. Grant photo access in system settings, or "
                                           "use the Files tab."));
    // Denial belongs to the grid that asked, so a new grid is needed to ask the library again.
    grid.reset();
    library->allowed = true;
    library->failing = true;
    open();
    ASSERT_TRUE(grid->errorText().has_value());
    // The text of the exception thrown by albums() follows the fixed sentence after an empty line.
    EXPECT_EQ(grid->hint(),
              QStringLiteral("Could not open the gallery — use the Files tab instead.\n\nlibrary offline"));
}

// Two root folders are read as one library, sorted by the time of change. Each file is given an
// age in days so that the order does not depend on how fast they are written.
TEST(FolderPhotoLibraryTest, NewestFirstWithSubfoldersAsAlbums)
{
    QTemporaryDir pictures;
    QTemporaryDir videos;
    const auto write = [](const QString& path, int age) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        if (path.endsWith(QLatin1String(".mp4"))) {
            // The content is no video, so d.mp4 can be taken for one only by its name.
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("not really");
        } else {
            image.save(path);
        }
        QFile file(path);
        // The time can be set only on an open file, and WriteOnly would empty it. It is set last
        // because writing would change it again.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addDays(-age), QFileDevice::FileModificationTime);
    };
    write(pictures.filePath(QStringLiteral("a.jpg")), 3);
    write(pictures.filePath(QStringLiteral("Trip/b.png")), 1);
    write(pictures.filePath(QStringLiteral("Trip/day2/c.jpg")), 5);
    // The newest file of all, so it would come first if files other than pictures and videos were
    // let in.
    write(pictures.filePath(QStringLiteral("notes.txt")), 0);
    write(videos.filePath(QStringLiteral("d.mp4")), 2);
    FolderPhotoLibrary library({pictures.path(), videos.path()});
    const auto all = tests::await(library.albums(GalleryType::all, false));
    // One album for everything and one for Trip. day2 lies deeper and gets none of its own, nor do
    // the files directly in a root folder.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].all);
    EXPECT_EQ(all[1].name, QStringLiteral("Trip"));
    const auto items = tests::await(library.assets(all[0], GalleryType::all, 0, 120));
    QStringList names;
    for (const auto& item : items)
        names << QFileInfo(item.path).fileName();
    // Ages 1, 2, 3 and 5 days, with the video from the other root sorted in among the pictures.
    EXPECT_EQ(names, (QStringList{"b.png", "d.mp4", "a.jpg", "c.jpg"}));
    // b.png and day2/c.jpg: an album includes the folders below it.
    EXPECT_EQ(tests::await(library.count(all[1], GalleryType::all)), 2);
    EXPECT_EQ(tests::await(library.count(all[0], GalleryType::videos)), 1);
    const QImage thumb = tests::await(library.thumbnail(items[0], QSize(200, 200)));
    EXPECT_FALSE(thumb.isNull());
}

TEST(FolderPhotoLibraryTest, AScanThatOutlivesItsLibraryStillAnswersAndTouchesNothingOfIt)
{
    QTemporaryDir pictures;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int i = 0; i < 50; ++i)
        image.save(pictures.filePath(QStringLiteral("p%1.png").arg(i)));
    auto library = std::make_unique<FolderPhotoLibrary>(QStringList{pictures.path()});
    // Both scans are started before either is awaited, and their futures are held outside the
    // library so that they outlast it.
    Future<std::vector<GalleryAlbum>> albums = futureOf(library->albums(GalleryType::all, true));
    // The album is written out by hand, since the list of albums has not been awaited yet.
    Future<int> count = futureOf(library->count({QStringLiteral("all"), QString(), true}, GalleryType::all));
    // Replaced while its scan runs, as a test or the start-up may do.
    library.reset();
    ASSERT_TRUE(tests::settles(albums));
    ASSERT_TRUE(tests::settles(count));
    EXPECT_EQ(albums.result().size(), 1u);
    // The full count shows that the scan ran to its end with its own copy of what it needs, rather
    // than stopping when the library went.
    EXPECT_EQ(count.result(), 50);
}

}  // namespace
}  // namespace kestu
