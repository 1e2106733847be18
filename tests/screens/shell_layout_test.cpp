#include <gtest/gtest.h>

#include "app/screens/shell_layout.h"

namespace kestu {
namespace {

TEST(ShellLayout, SplitsFrom900WideWhenTheSettingIsOn)
{
    struct Case {
        double width;
        bool splitWide;
        ShellMode mode;
        bool split;
    };
    const Case cases[] = {
        {899, true, ShellMode::home, false},
        {900, true, ShellMode::home, true},
        {1400, false, ShellMode::home, false},
        {1400, true, ShellMode::login, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ShellLook look;
        look.splitWide = c.splitWide;
        EXPECT_EQ(shellSplit(look, {c.width, 700}, c.mode, ShellMode::chats).split, c.split);
    }
}

TEST(ShellLayout, LeftPaneWidthKeeps320OnBothSides)
{
    struct Case {
        double width, share, left;
    };
    const Case cases[] = {{1000, 0.25, 320}, {1000, 0.66, 660}, {900, 0.66, 580}, {1000, 0.4, 400}};
    for (const Case& c : cases) {
        ShellLook look;
        look.splitShare = c.share;
        EXPECT_DOUBLE_EQ(shellLeftWidth(look, c.width), c.left) << c.width << " " << c.share;
    }
    ShellLook look;
    // Snapped to device pixels: 1001 * 0.4 = 400.4 at 1.5x is 600.6 -> 601 px.
    EXPECT_NEAR(shellSplit(look, {1001, 700, 0, 0, 1.5}, ShellMode::home, ShellMode::chats).leftWidth, 601 / 1.5, 1e-9);
    EXPECT_DOUBLE_EQ(shellPaneWidth(look, 1000, ShellMode::home), 599);
    EXPECT_DOUBLE_EQ(shellPaneWidth(look, 800, ShellMode::home), 800);
}

TEST(ShellLayout, TheWallpaperTintCoversOnlyTheLeftPaneBesideNothingOpen)
{
    ShellLook look;
    const auto empty = shellSplit(look, {1000, 700}, ShellMode::home, ShellMode::empty);
    ASSERT_TRUE(empty.tintWidth);
    EXPECT_DOUBLE_EQ(*empty.tintWidth, 400);
    EXPECT_FALSE(shellSplit(look, {1000, 700}, ShellMode::home, ShellMode::chats).tintWidth);
    EXPECT_FALSE(shellSplit(look, {1000, 700}, ShellMode::home, ShellMode::empty).solidBars);
    EXPECT_TRUE(shellSplit(look, {1000, 700}, ShellMode::login, ShellMode::empty).solidBars);
}

TEST(ShellLayout, PaneInsetsByModeAndBars)
{
    const ShellWindow window{800, 600, 10, 4};
    const double barH = 50;  // 56 - (10 - 4)
    ShellLook floating;
    ShellLook solid;
    solid.hideBars = false;

    // Home under floating bars: the body runs under both bars and is told
    // of T + barH / 4 above and 64 + B below.
    PaneContent home;
    auto out = shellPaneLayout(floating, window, home);
    EXPECT_TRUE(out.underBars);
    EXPECT_EQ(out.insetTop, 0);
    EXPECT_DOUBLE_EQ(*out.bodyTopInset, 10 + barH / 4);
    EXPECT_DOUBLE_EQ(out.bodyBottomInset, 64 + 4);
    EXPECT_DOUBLE_EQ(out.clearance, 10 + barH);

    // Solid bars push the body below the title bar and above the bottom bar.
    out = shellPaneLayout(solid, window, home);
    EXPECT_FALSE(out.underBars);
    EXPECT_DOUBLE_EQ(out.insetTop, 10 + barH);
    EXPECT_DOUBLE_EQ(out.insetBottom, 4 + 56);
    EXPECT_EQ(*out.bodyTopInset, 0);

    // Login: never floating, a quarter bar on top.
    PaneContent login;
    login.mode = ShellMode::login;
    out = shellPaneLayout(floating, window, login);
    EXPECT_FALSE(out.floating);
    EXPECT_FALSE(out.solid);
    EXPECT_DOUBLE_EQ(out.insetTop, 10 + barH / 4);

    // A chat with a small composer counts it as 56 high.
    PaneContent chat;
    chat.mode = ShellMode::chat;
    chat.chatOpen = true;
    chat.composerChat = true;
    chat.composerHeight = 30;
    out = shellPaneLayout(solid, window, chat);
    EXPECT_DOUBLE_EQ(out.insetBottom, 4 + 56);
    out = shellPaneLayout(floating, window, chat);
    EXPECT_TRUE(out.underBars);
    EXPECT_DOUBLE_EQ(out.bodyBottomInset, 56 + 4);
    chat.composerHeight = 90;
    EXPECT_DOUBLE_EQ(shellPaneLayout(floating, window, chat).bodyBottomInset, 90 + 4);

    // An entity page under floating bars gets the insets to lay out itself.
    PaneContent page;
    page.mode = ShellMode::page;
    out = shellPaneLayout(floating, window, page);
    EXPECT_TRUE(out.underBars);
    EXPECT_DOUBLE_EQ(out.pageTopInset, 10 + barH / 4);
    EXPECT_DOUBLE_EQ(out.pageBottomInset, 4);

    // A mini-app: no bar room at all.
    PaneContent app;
    app.mode = ShellMode::app;
    out = shellPaneLayout(floating, window, app);
    EXPECT_DOUBLE_EQ(out.insetTop, 10);
    EXPECT_EQ(out.titleMinHeight, 0);
    EXPECT_EQ(out.bottomMinHeight, 0);

    // The feed's videos: no bottom bar and no bottom inset.
    PaneContent reels;
    reels.reelsFull = true;
    out = shellPaneLayout(solid, window, reels);
    EXPECT_FALSE(out.bottomBar);
    EXPECT_DOUBLE_EQ(out.insetBottom, 4);

    // Search keeps its field clear unless the list runs bottom-up.
    PaneContent search;
    search.mode = ShellMode::search;
    EXPECT_DOUBLE_EQ(shellPaneLayout(floating, window, search).bodyBottomInset, 64 + 4);
    ShellLook reversed;
    reversed.reverseChatList = true;
    reversed.hideBars = false;
    out = shellPaneLayout(reversed, window, search);
    EXPECT_DOUBLE_EQ(out.insetBottom, 4 + 56);
}

TEST(ShellLayout, BodyChildPerMode)
{
    EXPECT_EQ(shellBodyChild(ShellMode::login), 0);
    EXPECT_EQ(shellBodyChild(ShellMode::home), 1);
    EXPECT_EQ(shellBodyChild(ShellMode::search), 2);
    for (ShellMode mode : {ShellMode::chat, ShellMode::page, ShellMode::style, ShellMode::app, ShellMode::inner})
        EXPECT_EQ(shellBodyChild(mode), 3);
}

}  // namespace
}  // namespace kestu
