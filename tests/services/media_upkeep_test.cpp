/*
 * Checks how cached media files are trimmed, swept, moved and measured, using real files in a
 * temporary folder. The earlier tests call the upkeep functions directly with a list of folders
 * and a fixed present time. The later ones install a MediaCache and await its calls, so moves,
 * sizes and sweeps are checked through the cache and the stored preferences as well. File ages are
 * counted back from upkeepNow rather than from the real clock, which keeps limits exact to the
 * second.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/core/app_paths.h"
#include "app/core/prefs.h"
#include "app/media/media_cache.h"
#include "app/media/media_upkeep.h"
#include "tests/support/await.h"
#include "tests/support/media_resets.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::await;

constexpr std::int64_t upkeepMiB = 1'048'576;
const QDateTime upkeepNow = QDateTime::fromSecsSinceEpoch(1'800'000'000);

// A file of `size` bytes (sparse: nothing is written) modified `ageSeconds` ago.
QString upkeepPlace(const QString& path, std::int64_t size, std::int64_t ageSeconds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // EXPECT is used instead of ASSERT because a fatal assertion returns without a value, which a
    // function returning QString can't do.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(size));
    f.close();
    // The time is set last, on a second open, so that resizing and closing can't replace it with
    // the real time. ReadWrite keeps the size just given; a second WriteOnly open would truncate
    // the file to zero bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    EXPECT_TRUE(f.setFileTime(upkeepNow.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    return path;
}

// exists() follows links and is false for one whose target is gone. The isSymLink() half makes a
// dangling link still count as present, so the age sweep test can tell a deleted link from one
// merely broken.
bool upkeepPresent(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

// googletest builds a new fixture for each test, so files and preferences of one test don't reach
// the next. Loops inside a test share the folder and must clear it themselves.
class UpkeepTest : public ::testing::Test {
protected:
    QString at(const QString& rel) const { return folder.file(rel); }
    std::vector<UpkeepFolder> swept() const
    {
        // Only the video entry sets the second member. In the cap tests a recent video survives on
        // that account, while a picture 5 seconds old in the image folder gets no such grace.
        return {{at(QStringLiteral("image"))}, {at(QStringLiteral("video")), true}};
    }
    tests::TempAppFolder folder;
};

TEST_F(UpkeepTest, CapTrimsOldestFirstDownToTheTargetToTheByte)
{
    struct Case {
        const char* what;
        std::int64_t extra;  // added to the newest file
        std::int64_t freed;
    };
    // Three files of 100 MiB add up to 300 MiB, which is still allowed. With one byte more, the
    // file aged 3000 seconds goes and 200 MiB plus one byte remain. The other two must survive, so
    // trimming stops as soon as the target is met.
    const Case cases[] = {
        {"exactly the cap is left alone", 0, 0},
        {"one byte over drops the oldest", 1, 100 * upkeepMiB},
    };
    for (const Case& c : cases) {
        // Without this, survivors of the previous case would count towards the total of this one.
        QDir(at(QStringLiteral("image"))).removeRecursively();
        const QString a = upkeepPlace(at(QStringLiteral("image/1_a")), 100 * upkeepMiB, 3000);
        const QString b = upkeepPlace(at(QStringLiteral("image/2_b")), 100 * upkeepMiB, 2000);
        const QString n = upkeepPlace(at(QStringLiteral("image/3_c")), 100 * upkeepMiB + c.extra, 1000);
        EXPECT_EQ(upkeep::enforceCapOn(swept(), upkeepNow), c.freed) << c.what;
        EXPECT_EQ(upkeepPresent(a), c.freed == 0) << c.what;
        EXPECT_TRUE(upkeepPresent(b) && upkeepPresent(n)) << c.what;
    }
}

TEST_F(UpkeepTest, CapSparesVideosOfTheLast960Seconds)
{
    struct Case {
        std::int64_t videoAge;
        bool videoKept;
    };
    // The limit is inclusive: 960 seconds is still spared, 961 is not. Both files together hold
    // 330 MiB, which is over the cap. At 961 the video goes first as the older file, and the 50
    // MiB left let the picture stay.
    const Case cases[] = {{300, true}, {959, true}, {960, true}, {961, false}};
    for (const Case& c : cases) {
        QDir(at(QStringLiteral("image"))).removeRecursively();
        QDir(at(QStringLiteral("video"))).removeRecursively();
        const QString video = upkeepPlace(at(QStringLiteral("video/5_v")), 280 * upkeepMiB, c.videoAge);
        const QString picture = upkeepPlace(at(QStringLiteral("image/6_p")), 50 * upkeepMiB, 5);
        upkeep::enforceCapOn(swept(), upkeepNow);
        EXPECT_EQ(upkeepPresent(video), c.videoKept) << "video aged " << c.videoAge;
        // A spared video leaves the total above the target: the picture goes.
        EXPECT_EQ(upkeepPresent(picture), !c.videoKept) << "video aged " << c.videoAge;
    }
}

TEST_F(UpkeepTest, AgeSweepDeletesOldFilesAndBrokenLinksOnly)
{
    const QString old = upkeepPlace(at(QStringLiteral("image/old")), 10, 8 * 86'400);
    const QString fresh = upkeepPlace(at(QStringLiteral("image/fresh")), 10, 86'400);
    // Older than the limit but outside the swept folders, so it can only be lost if a sweep
    // follows one of the links made below.
    const QString outside = upkeepPlace(at(QStringLiteral("elsewhere/keep")), 10, 30 * 86'400);
    const QString goodLink = at(QStringLiteral("image/good"));
    const QString deadLink = at(QStringLiteral("image/dead"));
    const QString dirLink = at(QStringLiteral("image/dir"));
    ASSERT_TRUE(QFile::link(outside, goodLink));
    ASSERT_TRUE(QFile::link(at(QStringLiteral("nowhere")), deadLink));
    // A link to a folder is removed like a dead one, although its target exists; only a link
    // leading to a file is kept.
    ASSERT_TRUE(QFile::link(at(QStringLiteral("elsewhere")), dirLink));

    // The limit is 7 days, so the file of 8 days goes and the one of 1 day stays. The result
    // counts bytes freed: 10 for the old file, and nothing for the two links removed.
    EXPECT_EQ(upkeep::sweepOlderThan(swept(), upkeepNow.addSecs(-7 * 86'400)), 10);
    EXPECT_FALSE(upkeepPresent(old));
    EXPECT_TRUE(upkeepPresent(fresh));
    EXPECT_TRUE(upkeepPresent(goodLink)) << "a link to a file stays";
    EXPECT_TRUE(upkeepPresent(outside)) << "what a link leads to is never touched";
    EXPECT_FALSE(upkeepPresent(deadLink));
    EXPECT_FALSE(upkeepPresent(dirLink));
}

TEST_F(UpkeepTest, TempSweepWalksTheTreeWithoutFollowingLinks)
{
    const QString tmp = at(QStringLiteral("tmp"));
    const QString oldNested = upkeepPlace(tmp + QStringLiteral("/a/b/old.part"), 5, 2 * 86'400);
    const QString fresh = upkeepPlace(tmp + QStringLiteral("/new.part"), 5, 60);
    const QString foreign = upkeepPlace(at(QStringLiteral("other/precious")), 7, 9 * 86'400);
    ASSERT_TRUE(QFile::link(at(QStringLiteral("other")), tmp + QStringLiteral("/link")));
    // Both .part files hold 5 bytes, so a result of 5 means just one was deleted. Following the
    // link would also take the 9 day old file and give 12.
    EXPECT_EQ(upkeep::sweepTree(tmp, upkeepNow.addSecs(-upkeep::tempOldSeconds)), 5);
    EXPECT_FALSE(upkeepPresent(oldNested));
    EXPECT_TRUE(upkeepPresent(fresh));
    EXPECT_TRUE(upkeepPresent(foreign));
    // A folder that doesn't exist is no error; nothing is freed.
    EXPECT_EQ(upkeep::sweepTree(at(QStringLiteral("missing")), upkeepNow), 0);
}

TEST_F(UpkeepTest, RootMovesThatOverlapAreRefused)
{
    struct Case {
        const char* from;
        const char* to;
        upkeep::RootMove expected;
    };
    // What must not overlap is the "mediacache" folder below each root, not the roots themselves.
    // Moving /data/app to /data/app/sub is fine, since the two cache folders lie side by side.
    // Moving it to /data/app/mediacache would put the new cache inside the old one, and the case
    // starting at /data/app/mediacache/x is the reverse. The last case shows that a shared
    // beginning of the name is not enough; whole path parts count.
    const Case cases[] = {
        {"/data/app", "/data/app", upkeep::RootMove::same},
        {"/data/app", "/data/app/", upkeep::RootMove::same},
        {"/data/app", "/data/other", upkeep::RootMove::allowed},
        {"/data/app", "/data/app/sub", upkeep::RootMove::allowed},
        {"/data/app", "/data/app/mediacache", upkeep::RootMove::overlapping},
        {"/data/app", "/data/app/mediacache/image", upkeep::RootMove::overlapping},
        {"/data/app/mediacache/x", "/data/app", upkeep::RootMove::overlapping},
        {"/data/app", "/data/app-mediacache", upkeep::RootMove::allowed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(upkeep::checkRootMove(QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.expected)
            << c.from << " -> " << c.to;
}

TEST_F(UpkeepTest, MovingTheCacheMovesEveryFileAndDeletesTheOldFolder)
{
    setMediaCache(std::make_unique<MediaCache>());
    MediaCache& cache = mediaCache();
    const QString oldRoot = cache.root();
    const QString picture = upkeepPlace(oldRoot + QStringLiteral("/mediacache/image/7_10"), 10, 0);
    const QString doc = upkeepPlace(oldRoot + QStringLiteral("/mediacache/document/8_20"), 20, 0);
    const QString target = folder.file(QStringLiteral("drive2"));
    QDir().mkpath(target);

    // The target lies inside the folder being moved. The refusal must come before the preference
    // is written, or the next start would look for the cache in a place where nothing was moved.
    EXPECT_THROW(await(cache.moveTo(oldRoot + QStringLiteral("/mediacache/inner"))), std::invalid_argument);
    EXPECT_FALSE(prefs().getString(QLatin1String(MediaCache::dirKey))) << "refused before anything changes";
    EXPECT_TRUE(upkeepPresent(picture));

    await(cache.moveTo(target));
    // The preference holds the chosen root, while location() adds the "mediacache" folder to it.
    EXPECT_EQ(prefs().getString(QLatin1String(MediaCache::dirKey)), target);
    EXPECT_EQ(cache.location(), target + QStringLiteral("/mediacache"));
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/mediacache/image/7_10")).size(), 10);
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/mediacache/document/8_20")).size(), 20);
    EXPECT_FALSE(upkeepPresent(oldRoot + QStringLiteral("/mediacache")));
    EXPECT_FALSE(upkeepPresent(doc));
    // The name 7_10 is made of the id and the size passed here, so the lookup finds the file at
    // its new place.
    EXPECT_TRUE(cache.cached(7, 10, MediaCategory::image).has_value());

    // The same folder again: only the preference, nothing moves.
    await(cache.moveTo(target));
    EXPECT_TRUE(upkeepPresent(target + QStringLiteral("/mediacache/image/7_10")));
}

TEST_F(UpkeepTest, SizesCountRegularFilesOnlyAndClearingRemovesTheFolder)
{
    setMediaCache(std::make_unique<MediaCache>());
    MediaCache& cache = mediaCache();
    EXPECT_FALSE(cache.localFileIfRootKnown(1, 2, MediaCategory::image)) << "none before the root is known";
    // Asking for location() is what makes the root known, so the two checks of
    // localFileIfRootKnown must stay on either side of it. The second one succeeds although no
    // file 1_2 exists.
    const QString images = cache.location() + QStringLiteral("/image");
    upkeepPlace(images + QStringLiteral("/1_100"), 100, 0);
    upkeepPlace(images + QStringLiteral("/2_23.thumb"), 23, 0);
    upkeepPlace(images + QStringLiteral("/sub/3_1000"), 1000, 0);
    const QString big = upkeepPlace(folder.file(QStringLiteral("big")), 5000, 0);
    ASSERT_TRUE(QFile::link(big, images + QStringLiteral("/link")));
    EXPECT_TRUE(cache.localFileIfRootKnown(1, 2, MediaCategory::image));

    struct Case {
        MediaCategory category;
        std::int64_t bytes;
    };
    // The image size is 100 + 23 = 123: the file in "sub" and the link to 5000 bytes don't count.
    // The .thumb file belongs to the folder it lies in, so the thumb category stays at 0.
    const Case cases[] = {{MediaCategory::image, 123}, {MediaCategory::video, 0}, {MediaCategory::thumb, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(await(cache.categorySize(c.category)), c.bytes) << categoryName(c.category).toStdString();
    await(cache.clearCategory(MediaCategory::image));
    EXPECT_EQ(await(cache.categorySize(MediaCategory::image)), 0);
    EXPECT_TRUE(upkeepPresent(big)) << "clearing never follows a link";
}

TEST_F(UpkeepTest, UpkeepRunsAtMostEverySixHours)
{
    setMediaCache(std::make_unique<MediaCache>());
    MediaCache& cache = mediaCache();
    QDateTime now = upkeepNow;
    // Captured by reference, so assigning to now moves the cache's clock.
    cache.wallClock = [&] { return now; };
    const QString images = cache.location() + QStringLiteral("/image/");
    const auto oldPicture = [&](const char* name) { return upkeepPlace(images + QLatin1String(name), 10, 40 * 86'400); };
    const QString tmpOld = upkeepPlace(appTempDir() + QStringLiteral("/x.part"), 3, 3 * 86'400);

    const QString first = oldPicture("1_10");
    // No earlier sweep is stored in the new folder, so this one runs at once. It covers the temp
    // folder too and then stores its time in milliseconds.
    await(cache.maybeSweep(7));
    EXPECT_FALSE(upkeepPresent(first)) << "a first start sweeps";
    EXPECT_FALSE(upkeepPresent(tmpOld));
    EXPECT_EQ(prefs().getInt(QLatin1String(MediaCache::lastSweepKey)), now.toMSecsSinceEpoch());

    struct Step {
        std::int64_t laterMs;
        bool sweeps;
    };
    // One millisecond short of the interval does nothing, and the full interval sweeps. A clock
    // set back by 5 seconds doesn't sweep either.
    const Step steps[] = {{upkeep::everyMs - 1, false}, {-5'000, false}, {upkeep::everyMs, true}};
    for (const Step& s : steps) {
        const QString picture = oldPicture("2_10");
        // Counted from the stored time of the last sweep, so each step means the same whatever the
        // steps before it did.
        now = QDateTime::fromMSecsSinceEpoch(prefs().getInt(QLatin1String(MediaCache::lastSweepKey)).value() + s.laterMs);
        await(cache.maybeSweep(7));
        EXPECT_EQ(upkeepPresent(picture), !s.sweeps) << "after " << s.laterMs << " ms";
    }

    // Forever: the age sweep keeps everything.
    const QString kept = oldPicture("3_10");
    // Zero days means no age limit, so even a file 40 days old stays and no bytes are freed.
    EXPECT_EQ(await(cache.sweep(0)), 0);
    EXPECT_TRUE(upkeepPresent(kept));
}

}  // namespace
}  // namespace kestu
