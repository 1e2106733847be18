/*
 * Drives the settings page for storage against real files, from the first measurement to clearing,
 * sweeping and moving the cache. The fixture installs a fresh media cache and recording file
 * actions before each test, and the tests write files of known size and age. A screen is then
 * created, measured, and compared with the texts it shows and with what is left on disk. Files are
 * placed before the measurement, because the rows show what was last measured. The cache and the
 * file actions are shared by the whole program, so TearDown removes both.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include "app/storage/app_storage.h"
#include "app/core/settings.h"
#include "app/media/media_cache.h"
#include "app/screens/settings/storage_screen.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/media_resets.h"
#include "tests/support/recording_file_actions.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;

class StorageScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setMediaCache(std::make_unique<MediaCache>());
        auto fake = std::make_unique<tests::RecordingFileActions>();
        // The pointer is taken before the move gives the fake away. It lets a test prepare
        // answers, and is good only while the platform keeps the fake.
        actions = fake.get();
        platform::setFileActions(std::move(fake));
    }
    void TearDown() override
    {
        platform::setFileActions(nullptr);
        setMediaCache(nullptr);
    }
    // Makes a file of exactly `size` bytes in the category's folder and returns its path. An age
    // of 0 leaves the modification time at now.
    QString place(MediaCategory category, const QString& name, qint64 size, int ageDays = 0)
    {
        const QString path = mediaCache().location() + u'/' + categoryName(category) + u'/' + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(size);
        f.close();
        if (ageDays > 0) {
            // Opened again with ReadWrite because WriteOnly would truncate the file to 0 bytes,
            // and setFileTime needs an open file. The time is set after the resize, which would
            // otherwise renew it.
            EXPECT_TRUE(f.open(QIODevice::ReadWrite));
            f.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime);
        }
        return path;
    }

    // Members outlive TearDown, so the folder is still there when the cache is taken down.
    tests::TempAppFolder folder;
    tests::RecordingFileActions* actions = nullptr;
};

TEST_F(StorageScreenTest, MeasuresEachSectionAndClearsPicturesWithTheirThumbnails)
{
    // Bucket 0 counts pictures and thumbnails together: 2048 + 1024 = 3072 bytes, shown as 3 KB.
    place(MediaCategory::image, QStringLiteral("1_2048"), 2048);
    place(MediaCategory::thumb, QStringLiteral("1_2048.thumb"), 1024);
    place(MediaCategory::video, QStringLiteral("2_5"), 5 * 1'048'576);
    StorageScreen screen;
    EXPECT_EQ(screen.bucketText(0), QStringLiteral("measuring…"));
    EXPECT_FALSE(screen.bucketClearable(0));
    EXPECT_EQ(screen.locationText(), QStringLiteral("measuring…"));
    await(screen.measure());
    struct Case {
        int bucket;
        const char* text;
        bool clearable;
    };
    const Case cases[] = {{0, "3 KB", true}, {1, "5.0 MB", true}, {2, "empty", false}, {3, "empty", false},
                          {4, "empty", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(screen.bucketText(c.bucket), QString::fromUtf8(c.text)) << c.bucket;
        EXPECT_EQ(screen.bucketClearable(c.bucket), c.clearable) << c.bucket;
    }
    EXPECT_EQ(screen.locationText(), mediaCache().location());

    // With the confirmation passed in, the clear runs without a card to click.
    await(screen.clearBucket(0, /*confirmed=*/true));
    EXPECT_EQ(screen.bucketText(0), QStringLiteral("empty"));
    EXPECT_EQ(screen.bucketText(1), QStringLiteral("5.0 MB"));
    EXPECT_FALSE(QFileInfo::exists(mediaCache().location() + QStringLiteral("/thumb/1_2048.thumb")));
}

TEST_F(StorageScreenTest, AnAppsRowIsMeasuredClearedAfterTheQuestionAndMeasuredAgain)
{
    Pressable::setAnimationDuration(0);
    // Puts the program-wide app list back in its destructor, which also runs when a failed ASSERT
    // leaves the test early.
    struct AppsBack {
        std::function<std::vector<StorageApp>()> was = storageInstalledApps();
        ~AppsBack() { storageInstalledApps() = was; }
    } back;
    storageInstalledApps() = [] {
        return std::vector<StorageApp>{{QStringLiteral("notes"), QStringLiteral("Notes"), {}},
                                       {QStringLiteral("reader"), QStringLiteral("Reader"), {}}};
    };
    const AppStorage notes(QStringLiteral("notes"));
    const QString files = await(notes.filesDir());
    // 3000 bytes are about 2.93 KB, shown rounded as 3 KB. The second app gets no file and so
    // stands at empty.
    QFile kept(files + QStringLiteral("/kept.bin"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write(QByteArray(3000, 'n'));
    kept.close();
    QWidget window;
    window.resize(480, 900);
    auto* screen = new StorageScreen(&window);
    screen->resize(480, 900);
    window.show();
    // Nobody calls measure() here: showing the page starts it.
    ASSERT_TRUE(tests::waitUntil([screen] { return screen->measured(); }));
    EXPECT_EQ(screen->appText(0), QStringLiteral("3 KB"));
    EXPECT_TRUE(screen->appClearable(0));
    EXPECT_EQ(screen->appText(1), QStringLiteral("empty"));
    EXPECT_FALSE(screen->appClearable(1));
    // The object names end in the app's id, not in its title.
    auto* clearNotes = screen->findChild<IconButton*>(QStringLiteral("clear app notes"));
    auto* clearReader = screen->findChild<IconButton*>(QStringLiteral("clear app reader"));
    ASSERT_TRUE(clearNotes && clearReader);
    EXPECT_TRUE(clearNotes->isEnabled());
    EXPECT_FALSE(clearReader->isEnabled()) << "nothing to clear at 0 bytes";
    EXPECT_EQ(clearNotes->toolTip(), QStringLiteral("Clear Notes data?"));

    // Straight to the button, wherever the page's scrolling put it.
    const auto press = [](QWidget* button) {
        const QPointF at = QRectF(button->rect()).center();
        QMouseEvent down(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        // A release reports the buttons still held after it, so none, while the press already
        // counts the left one.
        QMouseEvent up(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(button, &down);
        QCoreApplication::sendEvent(button, &up);
    };
    // Presses one button of the confirm card, then waits until the card is gone, so that a later
    // call cannot find the old one.
    const auto answer = [&window, &press](const char* button) {
        QWidget* card = nullptr;
        EXPECT_TRUE(tests::waitUntil([&] { return (card = window.findChild<QWidget*>(QStringLiteral("storage confirm"))); }));
        auto* target = card ? card->findChild<Pressable*>(QLatin1String(button)) : nullptr;
        ASSERT_NE(target, nullptr);
        press(target);
        EXPECT_TRUE(tests::waitUntil([&window] { return !window.findChild<QWidget*>(QStringLiteral("storage confirm")); }));
    };
    // The page makes its rows again on a change of look: found anew each time.
    const auto notesButton = [screen] { return screen->findChild<IconButton*>(QStringLiteral("clear app notes")); };
    press(notesButton());
    answer("cancel");
    EXPECT_TRUE(QFileInfo::exists(kept.fileName())) << "no clear without a yes";

    int measures = 0;
    // Connected after the cancelled round, so the one measurement counted below is the one that
    // follows the clear.
    QObject::connect(screen, &StorageScreen::remeasured, [&measures] { ++measures; });
    press(notesButton());
    answer("clear");
    ASSERT_TRUE(tests::waitUntil([&measures] { return measures == 1; }));
    EXPECT_FALSE(QFileInfo::exists(kept.fileName()));
    EXPECT_EQ(screen->appText(0), QStringLiteral("empty"));
    EXPECT_FALSE(screen->appClearable(0));
    EXPECT_FALSE(notesButton()->isEnabled());
}

TEST_F(StorageScreenTest, KeepPeriodSweepsAtOnceAndForeverKeepsEverything)
{
    const QString old = place(MediaCategory::image, QStringLiteral("3_10"), 10, 5);
    const QString fresh = place(MediaCategory::image, QStringLiteral("4_10"), 10, 1);
    const QString oldDoc = place(MediaCategory::document, QStringLiteral("5_10"), 10, 40);
    StorageScreen screen;
    // 0 stands for forever: even the picture of 5 days stays.
    await(screen.chooseKeepDays(0));
    EXPECT_EQ(appSettings().value().keepMediaDays, 0);
    EXPECT_TRUE(QFileInfo::exists(old));
    // With 3 days the sweep runs at once: the picture of 5 days goes and the one of 1 day stays,
    // which leaves the 10 bytes measured below.
    await(screen.chooseKeepDays(3));
    EXPECT_EQ(appSettings().value().keepMediaDays, 3);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(oldDoc)) << "documents are only cleared by hand";
    EXPECT_EQ(screen.bucketText(0), QStringLiteral("10 B"));
}

TEST_F(StorageScreenTest, MovingTheCacheShowsMovingThenTheNewFolder)
{
    place(MediaCategory::document, QStringLiteral("6_700"), 700);
    StorageScreen screen;
    await(screen.measure());
    const QString target = folder.file(QStringLiteral("other-drive"));
    QDir().mkpath(target);

    // Cancelled: nothing changes.
    await(screen.pickCacheDir());
    EXPECT_EQ(screen.locationText(), mediaCache().location());

    // Until this line the fake had no folder to give, which counted as cancelling.
    actions->folderChoice.path = target;
    bool sawMoving = false;
    // Notes whether a new measurement was ever announced while the page still said it was moving.
    QObject::connect(&screen, &StorageScreen::remeasured, [&] { sawMoving = sawMoving || screen.moving(); });
    // The future is kept instead of awaited, to look at the page while the move is under way.
    auto moving = screen.pickCacheDir();
    EXPECT_TRUE(screen.moving());
    EXPECT_EQ(screen.locationText(), QStringLiteral("Moving…"));
    await(std::move(moving));
    EXPECT_FALSE(screen.moving());
    EXPECT_FALSE(sawMoving);
    // The cache makes its own folder inside the chosen one, and the files keep their category path
    // in it.
    EXPECT_EQ(screen.locationText(), target + QStringLiteral("/mediacache"));
    EXPECT_EQ(screen.bucketText(3), QStringLiteral("700 B"));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/mediacache/document/6_700")));
}

}  // namespace
}  // namespace kestu
