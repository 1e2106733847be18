// pickMedia: the file dialog alone, or the Files/GIFs sheet.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/core/async.h"
#include "app/widgets/pressable.h"
#include "app/media_pick/gif_pick_tab.h"
#include "app/media_pick/media_pick_sheet.h"
#include "tests/support/await.h"
#include "tests/support/emote_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/window_resizes.h"

namespace kestu {
namespace {

using tests::waitUntil;

// Swaps the function behind _pickFiles() for a stub, so no real file dialog opens and a test can
// see what would have been asked of it.
class MediaPickSheetTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        server.onHttp("GET", "/gifs", [](const tests::HttpRequest&) {
            return tests::HttpResponse{200, {}, R"({"gifs":[]})"};
        });
        saved = _pickFiles();
        // The stub notes its arguments and returns `answer` as it stands at the time of the call;
        // an empty list plays a cancelled dialog.
        _pickFiles() = [this](QWidget*, bool multiple, const QString& filter) {
            asked.push_back({multiple, filter});
            return answer;
        };
        window.resize(400, 800);
        window.show();
    }
    void TearDown() override
    {
        // The stub captures this fixture. Left in place, it would be called with a dangling
        // pointer by whatever picks files next.
        _pickFiles() = saved;
        SignedInMediaTest::TearDown();
    }
    // Searches the window's children at any depth and gives null while no sheet exists, which the
    // tests use to wait for one to appear.
    MediaPickSheet* sheet() const { return window.findChild<MediaPickSheet*>(); }

    std::function<QStringList(QWidget*, bool, const QString&)> saved;
    std::vector<std::pair<bool, QString>> asked;
    QStringList answer;
    QWidget window;
};

TEST_F(MediaPickSheetTest, WithoutGifsTheDialogOpensWithTheKindsAsked)
{
    struct Case {
        PickMediaOptions options;
        bool multiple;
        bool videosOnlyFilter;
    };
    const Case cases[] = {
        {{true, false, false, true, false}, true, true},
        {{false, false, false, false, false}, false, false},
        {{false, false, true, false, false}, false, false},  // startWithGifs alone changes nothing
    };
    answer = {QStringLiteral("/home/a/clip.mp4")};
    for (const Case& c : cases) {
        // Cleared for each row, so that the size check below counts the dialogs of this case
        // alone.
        asked.clear();
        const QStringList files = tests::await(pickMedia(&window, c.options));
        EXPECT_EQ(files, answer);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, c.multiple);
        EXPECT_EQ(asked[0].second, _fileType(c.videosOnlyFilter, false));
        EXPECT_EQ(sheet(), nullptr);
    }
    // An empty filter lets the dialog offer any file, and the second argument alone is enough for
    // that.
    EXPECT_TRUE(_fileType(false, true).isEmpty());
    EXPECT_TRUE(_fileType(true, false).contains(QLatin1String("*.mp4")));
    EXPECT_FALSE(_fileType(true, false).contains(QLatin1String("*.png")));
    EXPECT_TRUE(_fileType(false, false).contains(QLatin1String("*.png")));
}

TEST_F(MediaPickSheetTest, TheOpenSheetFollowsItsWindowsSize)
{
    PickMediaOptions options;
    options.gifs = true;
    auto picking = futureOf(pickMedia(&window, options));
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    tests::expectFollowsWindowResizes(&window, sheet(), [&](QSize size) {
        // The panel keeps its share of the height, cut to whole pixels, and sits on the bottom
        // edge. At a share of 0.6, a window 800 high gives a panel of 480 that starts at y = 320.
        const int height = int(size.height() * MediaPickSheet::kStart);
        EXPECT_EQ(sheet()->panel()->geometry(), QRect(0, size.height() - height, size.width(), height));
    });
    // Closes the sheet so that the pending pick ends while the window and the fixture still exist.
    sheet()->done({});
    ASSERT_TRUE(tests::settles(picking));
}

TEST_F(MediaPickSheetTest, TheSheetOpensOnItsTabAndClosesWithWhatWasChosen)
{
    PickMediaOptions options;
    options.gifs = true;
    options.avatar = true;
    auto picking = futureOf(pickMedia(&window, options));
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    EXPECT_EQ(sheet()->tab(), MediaPickSheet::files);
    EXPECT_DOUBLE_EQ(sheet()->fraction(), 0.6);
    // A drag above the limit is held at 0.92, while 0.5 is taken as it is and leaves the sheet
    // open. Further down 0.4 closes it, so the closing point lies between those two.
    sheet()->dragTo(0.99);
    EXPECT_DOUBLE_EQ(sheet()->fraction(), 0.92);
    sheet()->dragTo(0.5);
    EXPECT_DOUBLE_EQ(sheet()->fraction(), 0.5);
    EXPECT_FALSE(picking.isDone());
    // Files tab, dialog cancelled: the sheet closes with nothing; an avatar takes any file.
    answer.clear();
    // Found by object name, so renaming the button in the sheet breaks this lookup.
    auto* choose = sheet()->findChild<Pressable*>(QStringLiteral("choose files"));
    ASSERT_NE(choose, nullptr);
    QTest::mouseClick(choose, Qt::LeftButton, Qt::NoModifier, choose->rect().center());
    ASSERT_TRUE(tests::settles(picking));
    EXPECT_TRUE(picking.result().isEmpty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].second.isEmpty());

    options.startWithGifs = true;
    auto dragged = futureOf(pickMedia(&window, options));
    // Visibility is checked too, so that a closed sheet still among the window's children is not
    // taken for the new one.
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr && sheet()->isVisible(); }));
    EXPECT_EQ(sheet()->tab(), MediaPickSheet::gifsTab);
    // Dragging the sheet away counts as cancelling: the pick finishes with an empty list rather
    // than staying pending.
    sheet()->dragTo(0.4);
    ASSERT_TRUE(tests::settles(dragged));
    EXPECT_TRUE(dragged.result().isEmpty());

    auto chosen = futureOf(pickMedia(&window, options));
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr && sheet()->isVisible(); }));
    // Calls done() directly, without a GIF search or download; its list becomes the result of the
    // pick unchanged.
    sheet()->done({QStringLiteral("/tmp/x.gif")});
    ASSERT_TRUE(tests::settles(chosen));
    EXPECT_EQ(chosen.result(), QStringList{QStringLiteral("/tmp/x.gif")});
}

}  // namespace
}  // namespace kestu
