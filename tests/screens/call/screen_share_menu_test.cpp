// The stream quality menu: its labels, and what a choice does with the setter.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/calls/screen_share_quality.h"
#include "app/screens/call/screen_share_menu.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The label is made of the height and the frame rate, so 1280 × 720 at 30 reads "720p / 30".
// Format and label come from separate functions, and the table holds them together.
TEST(ScreenShareQuality, TheThreeQualitiesAndTheirLabels)
{
    const struct {
        ScreenShareQuality quality;
        int width, height, fps;
        const char* label;
    } cases[] = {{ScreenShareQuality::standard, 1280, 720, 30, "720p / 30"},
                 {ScreenShareQuality::fullHd, 1920, 1080, 60, "1080p / 60"},
                 {ScreenShareQuality::quadHd, 2560, 1440, 60, "1440p / 60"}};
    for (const auto& c : cases) {
        const ScreenShareFormat format = screenShareFormat(c.quality);
        EXPECT_EQ(format.width, c.width);
        EXPECT_EQ(format.height, c.height);
        EXPECT_EQ(format.frameRate, c.fps);
        EXPECT_EQ(screenShareLabel(c.quality), QString::fromLatin1(c.label));
    }
    EXPECT_EQ(kScreenShareQualities.front(), ScreenShareQuality::standard);
}

// Hosts the menu in a plain window with a toast host installed on it, so a test can see both what
// the setter was asked and whether the user was told of a refusal.
class ScreenShareMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        window.resize(800, 600);
        window.show();
        messenger = installAppMessenger(&window);
    }
    ScreenShareQualitySheet* sheet() const { return window.findChild<ScreenShareQualitySheet*>(); }
    // Opens the menu with a setter that answers `applies`; taps `choice`
    // (none: dismisses). The qualities the setter was given.
    std::vector<ScreenShareQuality> choose(std::optional<ScreenShareQuality> choice, bool applies,
                                           ScreenShareQuality current = ScreenShareQuality::standard)
    {
        std::vector<ScreenShareQuality> asked;
        // The setter records the quality before it answers, so refused choices are in the result
        // too. It writes to a local by reference, which is why choose() waits for the menu to
        // settle before it returns.
        auto setter = [&asked, applies](ScreenShareQuality q) -> QCoro::Task<bool> {
            asked.push_back(q);
            co_return applies;
        };
        auto menu = futureOf(showScreenShareQualityMenu(&window, setter, current));
        // EXPECT and the null check below stand in for ASSERT, which googletest allows only in
        // functions returning void.
        EXPECT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
        ScreenShareQualitySheet* open = sheet();
        if (open) {
            // The row of the quality in force has to be marked before anything is tapped.
            EXPECT_TRUE(open->row(current)->property("selected").toBool());
            if (choice) {
                QWidget* row = open->row(*choice);
                QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
            } else {
                QTest::keyClick(open, Qt::Key_Escape);
            }
        }
        EXPECT_TRUE(settles(menu));
        return asked;
    }

    QWidget window;
    ToastHost* messenger = nullptr;
};

// The setter would answer false here, so a mistaken call would show twice: in the returned list
// and as a toast. The first call taps the current quality, the second presses Escape with another
// quality in force.
TEST_F(ScreenShareMenuTest, TheQualityInForceOrADismissalChangesNothing)
{
    EXPECT_TRUE(choose(ScreenShareQuality::standard, false).empty());
    EXPECT_FALSE(messenger->isShowing());
    EXPECT_TRUE(choose(std::nullopt, false, ScreenShareQuality::fullHd).empty());
    EXPECT_FALSE(messenger->isShowing());
}

// Comparing whole vectors fixes the number of setter calls as well as the value. The accepted
// choice comes first because a toast left by the refusal would spoil its check that nothing is
// showing. Both calls start from standard, so both choices are real changes.
TEST_F(ScreenShareMenuTest, AnotherQualityGoesToTheSetterAndARefusalIsToldOnce)
{
    EXPECT_EQ(choose(ScreenShareQuality::quadHd, true), std::vector<ScreenShareQuality>{ScreenShareQuality::quadHd});
    EXPECT_FALSE(messenger->isShowing());
    EXPECT_EQ(choose(ScreenShareQuality::fullHd, false), std::vector<ScreenShareQuality>{ScreenShareQuality::fullHd});
    ASSERT_TRUE(messenger->isShowing());
    EXPECT_EQ(messenger->currentText(), QStringLiteral("Could not change stream quality."));
}

}  // namespace
}  // namespace kestu::tests
