/*
 * Runs the recent strip against a scripted photo library and a fake clock, with no real gallery or
 * waiting. The fixture installs the library, and the strip, once shown, asks it for access, then
 * for the album that holds everything, then for a page of items and their thumbnails. The library
 * records these calls, so the tests can check what was asked as well as what is shown. The first
 * test covers loading and tapping; the second switches to videos and then makes loads fail, by
 * refusal and by silence, to show that the last good list survives.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/core/async.h"
#include "app/studio/recent_strip.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// A library of numbered items, every third a video; its listing can be held
// open to stand for a library that does not answer.
class ScriptedLibrary : public PhotoLibrary {
public:
    bool allowed = true;
    bool holdAssets = false;
    int items = 25;
    // One entry per access request, so its size also tells how many loads have started.
    std::vector<GalleryType> asked;
    std::vector<std::pair<int, int>> pages;
    // One completer for each listing held open; completing it lets that call go on and return its
    // items.
    std::vector<Completer<bool>> held;

    QCoro::Task<bool> requestAccess(GalleryType type) override
    {
        asked.push_back(type);
        co_return allowed;
    }
    QCoro::Task<std::vector<GalleryAlbum>> albums(GalleryType, bool onlyAll) override
    {
        EXPECT_TRUE(onlyAll);
        co_return std::vector<GalleryAlbum>{{QStringLiteral("all"), QStringLiteral("All"), true}};
    }
    QCoro::Task<std::vector<GalleryAsset>> assets(GalleryAlbum album, GalleryType type, int start, int end) override
    {
        EXPECT_TRUE(album.all);
        pages.emplace_back(start, end);
        if (holdAssets) {
            held.emplace_back();
            // The future is taken out before suspending, so the wait does not refer into the
            // vector, which may grow and move its elements meanwhile.
            auto waiting = held.back().future();
            co_await waiting;
        }
        std::vector<GalleryAsset> out;
        // The cap counts the items kept, not those looked at. For a page of 0 to 20 out of 25,
        // photos and videos give items 0 to 19, while videos alone give the nine from 0 to 24.
        for (int i = 0; i < items && int(out.size()) < end - start; ++i) {
            const bool video = i % 3 == 0;
            if (type == GalleryType::videos && !video)
                continue;
            out.push_back({QString::number(i), QStringLiteral("/pictures/%1").arg(i), video, {}});
        }
        co_return out;
    }
    QCoro::Task<int> count(GalleryAlbum, GalleryType) override { co_return items; }
    QCoro::Task<std::optional<QString>> fileOf(GalleryAsset asset) override
    {
        if (asset.id == QLatin1String("3"))
            co_return std::nullopt;  // gone meanwhile
        co_return asset.path;
    }
    QCoro::Task<QImage> thumbnail(GalleryAsset, QSize size) override
    {
        EXPECT_EQ(size, QSize(150, 150));
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        co_return image;
    }
};

class RecentStripTest : public ::testing::Test {
protected:
    RecentStripTest()
    {
        auto made = std::make_unique<ScriptedLibrary>();
        // Ownership moves on the next line, so this plain pointer is kept for the tests to script
        // the library; it is good only while the library stays installed.
        library = made.get();
        setPhotoLibrary(std::move(made));
    }
    ~RecentStripTest() override { setPhotoLibrary(nullptr); }

    FakeClock clock;
    ScriptedLibrary* library;
    QStringList picked;
};

TEST_F(RecentStripTest, TheTwentyNewestLoadOnceShownAndATapHandsOverTheFile)
{
    RecentStrip strip([&](const QString& file) { picked << file; }, false);
    strip.resize(420, RecentStrip::kHeight);
    EXPECT_TRUE(library->asked.empty());  // nothing before it shows
    strip.show();
    ASSERT_TRUE(waitUntil([&] { return !strip.assets().empty(); }));
    EXPECT_EQ(library->asked, std::vector<GalleryType>{GalleryType::all});
    // A single page of twenty, although the library has 25 items.
    EXPECT_EQ(library->pages, (std::vector<std::pair<int, int>>{{0, 20}}));
    ASSERT_EQ(strip.assets().size(), 20u);
    // Thumbnails come after the list, so wait for the one of the last item.
    EXPECT_TRUE(waitUntil([&] { return strip.hasThumbnail(QStringLiteral("19")); }));
    EXPECT_EQ(strip.height(), 56);
    // Tiles are 56 wide with a gap of 6, so the second starts at 62.
    EXPECT_EQ(strip.tileRect(1), QRect(62, 0, 56, 56));

    // Tile 1 shows item 1. Of the three clicks this is the one that yields a file, and the exact
    // comparison below would show a second.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.tileRect(1).center());
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.tileRect(3).center());  // its file is gone
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(strip.tileRect(6).right() + 3, 20));  // between tiles
    EXPECT_TRUE(waitUntil([&] { return !picked.isEmpty(); }));
    EXPECT_EQ(picked, QStringList{QStringLiteral("/pictures/1")});
}

TEST_F(RecentStripTest, VideosOnlyReloadsAndAFailedLoadKeepsTheLastList)
{
    RecentStrip strip([](const QString&) {}, false);
    strip.show();
    ASSERT_TRUE(waitUntil([&] { return strip.assets().size() == 20; }));

    strip.setVideosOnly(true);
    ASSERT_TRUE(waitUntil([&] { return strip.assets().size() == 9; }));  // 0, 3, … 24
    EXPECT_EQ(library->asked.back(), GalleryType::videos);
    for (const GalleryAsset& asset : strip.assets())
        EXPECT_TRUE(asset.video);

    struct Case {
        const char* name;
        std::function<void()> breakLibrary;
    };
    // The cases share one library and run in order: the second must allow access again, or the
    // load would be refused before it reached the listing that hangs.
    const std::vector<Case> cases{
        {"refused", [&] { library->allowed = false; }},
        {"no answer within 10 s", [&] {
             library->allowed = true;
             library->holdAssets = true;
         }},
    };
    // Photos and videos again in each case (the strip starts from videos
    // only): a load that went through would show 20.
    bool videos = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakLibrary();
        const std::size_t before = library->asked.size();
        // Going on and then off changes the setting in both cases: the first starts with videos
        // only already on, the second with it off.
        strip.setVideosOnly(true);
        strip.setVideosOnly(videos);
        // Move the clock only after the load has begun, since time passed beforehand would not
        // count towards its limit.
        ASSERT_TRUE(waitUntil([&] { return library->asked.size() > before; }));
        clock.advance(RecentStrip::kLimitMs);
        FakeClock::settle();
        EXPECT_EQ(strip.assets().size(), 9u);  // the last list stays
    }
    // The library answering after the limit changes nothing either.
    ASSERT_FALSE(library->held.empty());
    // The last held listing was for photos and videos and now returns twenty items, so a late
    // answer that was let in would show as 20 instead of 9.
    library->held.back().complete(true);
    FakeClock::settle();
    EXPECT_EQ(strip.assets().size(), 9u);
}

}  // namespace
}  // namespace kestu::tests
