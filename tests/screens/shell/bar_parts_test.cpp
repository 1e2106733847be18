// The bars and what they are made of: what each mode shows, the new-chat fit,
// wheel paging, edge fades, glass, bar surfaces, docks and swipe back.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtTest/QTest>

#include "app/core/settings.h"
#include "app/core/color_math.h"
#include "app/screens/shell/bar_content.h"
#include "app/screens/shell/docks.h"
#include "app/screens/shell/shell_bars.h"
#include "app/screens/shell/swipe_back.h"
#include "app/theme/theme.h"
#include "tests/support/fake_clock.h"
#include "tests/support/singletons.h"

namespace kestu {
namespace {

using M = ShellMode;
using T = TitleContent;

// "online" under a chat's title reads in every skin: the bright green of the
// dark ones vanished on the light bars.
TEST(BarRules, OnlineReadsOnTheBarOfEverySkin)
{
    for (const ThemeSpec& spec : KestuSkin::builtInSpecs()) {
        SCOPED_TRACE(spec.name.toStdString());
        const KestuSkin skin = KestuSkin::fromSpec(spec, false, true);
        // A skin may have no bar colour of its own, and then its main colour stands in. A
        // translucent bar colour is first laid over the main colour, so the contrast is measured
        // against what is really seen.
        const QColor bar = over(skin.barColor.isValid() ? skin.barColor : skin.main, skin.main);
        EXPECT_GE(contrastRatio(presenceOnlineInk(skin), bar), 3.0)
            << presenceOnlineInk(skin).name().toStdString() << " on " << bar.name().toStdString();
    }
}

// What scrolls under a floating bar stays behind its icons and words: a text
// under the scrim keeps at most a tenth of its contrast, on every skin.
TEST(BarRules, ContentUnderTheScrimKeepsAtMostATenthOfItsContrast)
{
    // Plain alpha blending, channel by channel, with the lower colour as the first argument. It
    // hides the namespace's over() inside this test, and the result is opaque.
    const auto over = [](const QColor& under, const QColor& scrim) {
        const double a = scrim.alphaF();
        return QColor::fromRgbF(float(under.redF() * (1 - a) + scrim.redF() * a),
                                float(under.greenF() * (1 - a) + scrim.greenF() * a),
                                float(under.blueF() * (1 - a) + scrim.blueF() * a));
    };
    for (const ThemeSpec& spec : KestuSkin::builtInSpecs()) {
        SCOPED_TRACE(spec.name.toStdString());
        const KestuSkin skin = KestuSkin::fromSpec(spec, false, true);
        const QColor scrim = barScrimColor(skin);
        // A row's text on its card: the skin's text on its main colour.
        const QColor text = over(skin.text, scrim);
        const QColor card = over(skin.main, scrim);
        // The distance between two colours is their largest channel difference. Both colours get
        // the same scrim, so its own share cancels out and the distance shrinks by the factor 1 -
        // a: a scrim with alpha 0.9 leaves 0.1 of it. The check below therefore holds a skin's
        // scrim to an alpha of about 0.9 or more.
        const auto apart = [](const QColor& a, const QColor& b) {
            return std::max({std::abs(a.redF() - b.redF()), std::abs(a.greenF() - b.greenF()),
                             std::abs(a.blueF() - b.blueF())});
        };
        const double before = apart(skin.text, skin.main);
        const double after = apart(text, card);
        EXPECT_LE(after, before * 0.1 + 1e-6) << before << " -> " << after;
    }
}

TEST(BarRules, TitleContentByModeForSolidAndFloatingBars)
{
    struct Case {
        M mode;
        std::optional<HomeScreen> page;
        bool reversed;
        T solid;
        T floating;
    };
    // The page matters in the home rows, and the reversed flag is set in one search row, where the
    // field gives way to the logo. Wherever a solid bar shows the logo, a floating one shows
    // nothing; the other rows are the same for both.
    const Case cases[] = {
        {M::login, std::nullopt, false, T::none, T::none},
        {M::home, HomeScreen::feed, false, T::feedSwitch, T::feedSwitch},
        {M::home, HomeScreen::chats, false, T::logo, T::none},
        {M::chat, std::nullopt, false, T::chatTitle, T::chatTitle},
        {M::search, std::nullopt, false, T::searchField, T::searchField},
        {M::search, std::nullopt, true, T::logo, T::none},
        {M::page, std::nullopt, false, T::pageBar, T::pageBar},
        {M::style, std::nullopt, false, T::styleBar, T::styleBar},
        {M::app, std::nullopt, false, T::none, T::none},
        {M::inner, std::nullopt, false, T::innerBar, T::innerBar},
        {M::empty, std::nullopt, false, T::none, T::none},
        {M::chats, std::nullopt, false, T::logo, T::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shellModeName(c.mode).toStdString());
        EXPECT_EQ(titleContentFor(c.mode, c.page, true, c.reversed), c.solid);
        EXPECT_EQ(titleContentFor(c.mode, c.page, false, c.reversed), c.floating);
    }
}

// The second argument is the reversed search: it moves the search field to the bottom bar, just as
// the title table above takes it out of the top one.
TEST(BarRules, BottomContentByMode)
{
    EXPECT_EQ(bottomContentFor(M::home, false), BottomContent::homeBar);
    EXPECT_EQ(bottomContentFor(M::chat, false), BottomContent::chatBar);
    EXPECT_EQ(bottomContentFor(M::search, false), BottomContent::pageIcons);
    EXPECT_EQ(bottomContentFor(M::search, true), BottomContent::searchField);
    EXPECT_EQ(bottomContentFor(M::chats, false), BottomContent::chatsButtons);
    for (M mode : {M::login, M::page, M::style, M::app, M::inner, M::empty})
        EXPECT_EQ(bottomContentFor(mode, false), BottomContent::none) << shellModeName(mode).toStdString();
}

TEST(BarRules, ChatBottomBarByKindAndRole)
{
    struct Case {
        std::string kind;
        QString role;
        bool messagesShown;
        bool composePosts;
        ChatBottom expected;
    };
    // In a channel the composer needs three things at once: a role that may post, composePosts
    // set, and the messages not shown. The three channel rows after the first "author" one and the
    // one before it each lack one of them. In a shop the role alone decides, and an empty role
    // counts as a buyer.
    const Case cases[] = {
        {"group", "member", false, false, ChatBottom::composer},
        {"direct", "member", false, false, ChatBottom::composer},
        {"channel", "reader", false, false, ChatBottom::channelBar},
        {"channel", "author", false, true, ChatBottom::composer},
        {"channel", "author", true, true, ChatBottom::channelBar},  // the messages are shown
        {"channel", "reader", false, true, ChatBottom::channelBar},  // not a moderator
        {"shop", "member", false, false, ChatBottom::shopCart},
        {"shop", "redactor", false, false, ChatBottom::shopOwner},
        {"shop", "author", false, false, ChatBottom::shopOwner},   // the owner keeps the ledger's way in
        {"shop", "", false, false, ChatBottom::shopCart},          // a visitor buys too
        {"shop", "reader", false, false, ChatBottom::shopCart},
        {"community", "author", false, false, ChatBottom::nothing},
        {"work", "member", false, false, ChatBottom::nothing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chatBottomFor(c.kind, c.role, c.messagesShown, c.composePosts), c.expected)
            << c.kind << " " << c.role.toStdString();
}

TEST(BarRules, NewChatFitsBesideFivePageIconsFrom420)
{
    // Five icons of 42 take 210, and what is left is split between the two sides; one side must
    // hold at least 104. At 417 that is 103.5, which must not be rounded up. With three icons the
    // limit moves to 334: (334 - 126) / 2 = 104.
    EXPECT_TRUE(plusFitsBeside(420, 5));   // (420 - 210) / 2 = 105
    EXPECT_TRUE(plusFitsBeside(418, 5));   // exactly 104
    EXPECT_FALSE(plusFitsBeside(414, 5));  // 102
    EXPECT_FALSE(plusFitsBeside(417, 5));
    EXPECT_TRUE(plusFitsBeside(334, 3));
}

TEST(PageIconsTest, TheFirstPageLeadsOnEitherSideOfTheReading)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // Declared before the icons because their callback keeps a reference to it.
        std::vector<int> taps;
        PageIcons icons({HomeScreen::settings, HomeScreen::chats, HomeScreen::profile}, 1,
                        [&taps](int page) { taps.push_back(page); });
        icons.setLayoutDirection(direction);
        icons.resize(200, 56);
        // Three icons of 42 centred in 200: slots start at 37, 79 and 121.
        for (const int x : {40, 160})
            QTest::mouseClick(&icons, Qt::LeftButton, {}, QPoint(x, 28));
        // The clicks fall in the leftmost and the rightmost slot. Read from right to left, the
        // leftmost slot holds the last page, so the same two clicks report 2 and then 0.
        const std::vector<int> expected = direction == Qt::LeftToRight ? std::vector<int>{0, 2} : std::vector<int>{2, 0};
        EXPECT_EQ(taps, expected) << (direction == Qt::RightToLeft ? "right to left" : "left to right");
    }
}

TEST(BarRules, CallButtonOnlyInDirectChatsWithoutASystemMember)
{
    Chat direct;
    direct.set_kind("direct");
    User person;
    person.set_id(2);
    User system;
    system.set_id(3);
    system.set_is_system(true);
    EXPECT_TRUE(showsCallButton(direct, {person}));
    // One system member is enough to take the button away, even with an ordinary person in the
    // chat.
    EXPECT_FALSE(showsCallButton(direct, {person, system}));
    Chat group;
    group.set_kind("group");
    EXPECT_FALSE(showsCallButton(group, {person}));
}

TEST(WheelPagingTest, NotchesWithinTheQuietTimeAddUp)
{
    WheelPaging wheel;
    const std::int64_t t0 = 5000;
    EXPECT_EQ(wheel.feed(t0, 40, 0), 0);
    // 40 + 40 = 80 turns a page, and the turn empties the sum, so the surplus does not count
    // towards the next page.
    EXPECT_EQ(wheel.feed(t0 + 399, 40, 0), 1);  // one page forward
    EXPECT_EQ(wheel.sum(), 0);
    EXPECT_EQ(wheel.feed(t0 + 700, 40, 0), 0);
    // Had the 40 from 401 ms earlier still counted, the sum would be 80 and a page would turn. The
    // old sum is dropped first, then this notch is added, which leaves 40.
    EXPECT_EQ(wheel.feed(t0 + 1101, 40, 0), 0);  // 401 ms later: starts afresh
    EXPECT_EQ(wheel.sum(), 40);
    // Backwards, and the sideways distance when there is no vertical one.
    EXPECT_EQ(wheel.feed(t0 + 2000, 0, -30), 0);
    // The gap before the previous call dropped the old 40, so the sum runs from 0 to -30 to -60.
    // Going backwards, 60 is already enough for a page.
    EXPECT_EQ(wheel.feed(t0 + 2100, 0, -30), -1);
}

TEST(EdgeFadeTest, StopsAndAlphasFromTheEdgeInward)
{
    // Compares the five stops with the default positions. The first two both stand at 0 because
    // there is no solid part unless one is asked for.
    const auto check = [](int alpha, std::array<int, 5> alphas) {
        const auto stops = edgeFadeStops(alpha);
        const double at[] = {0, 0, 0.35, 0.7, 1};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_DOUBLE_EQ(stops[i].at, at[i]) << alpha << " stop " << i;
            EXPECT_EQ(stops[i].alpha, alphas[i]) << alpha << " stop " << i;
        }
    };
    // The third and fourth alphas are 0.72 and 0.24 of the first, rounded: 184 gives 132.48 and
    // 44.16, so 132 and 44; 144 gives 103.68 and 34.56, so 104 and 35.
    check(184, {184, 184, 132, 44, 0});
    check(144, {144, 144, 104, 35, 0});
    // A solid part pushes the fade into the rest of the length: the 0.35 stop lands at 0.5 + 0.5 x
    // 0.35 = 0.675 and the 0.7 stop at 0.5 + 0.5 x 0.7 = 0.85.
    const auto half = edgeFadeStops(100, 0.5);
    EXPECT_DOUBLE_EQ(half[1].at, 0.5);
    EXPECT_DOUBLE_EQ(half[2].at, 0.675);
    EXPECT_DOUBLE_EQ(half[3].at, 0.85);
    // The solid part is limited to 0..1.
    EXPECT_DOUBLE_EQ(edgeFadeStops(100, 3)[1].at, 1);
}

// Picks the first built-in skin that is dark or light as asked, not one by name, and sets the
// wanted base on its own copy. Tests should rely on nothing but darkness and base, since the other
// colours depend on which skin comes first.
KestuSkin skinNamed(bool dark, ThemeBase base = ThemeBase::flat)
{
    for (const ThemeSpec& spec : KestuSkin::builtInSpecs()) {
        KestuSkin skin = KestuSkin::fromSpec(spec);
        if (skin.dark == dark) {
            skin.base = base;
            return skin;
        }
    }
    // Marks the test as failed without stopping it, so a default skin is still returned for the
    // caller to go on with.
    ADD_FAILURE() << "no built-in skin with dark=" << dark;
    return {};
}

TEST(GlassTest, CapsuleOnLightDarkAndOverMedia)
{
    const KestuSkin light = skinNamed(false);
    const KestuSkin dark = skinNamed(true);
    const GlassDecoration onLight = glassCapsule(light, 23);
    EXPECT_TRUE(onLight.shadow);
    EXPECT_FALSE(onLight.rimOverMedia);
    // The mask drops the alpha byte, which rgb() reports as opaque in any case. The real alpha is
    // checked on its own below, with a tolerance wider than the rounding to 255 steps.
    EXPECT_EQ(onLight.from.rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(onLight.from.alphaF(), 0.85, 0.005);
    EXPECT_NEAR(onLight.to.alphaF(), 0.7, 0.005);
    // The rim is told whether it lies over media, not which skin it belongs to, so the flag from
    // the decoration has to be passed on.
    const auto [lightTop, lightBottom] = GlassRim(23, onLight.rimOverMedia).colors();
    EXPECT_EQ(lightTop.rgb() & 0xFFFFFF, 0u);  // black
    EXPECT_NEAR(lightTop.alphaF(), 0.22, 0.005);
    EXPECT_NEAR(lightBottom.alphaF(), 0.13, 0.005);

    const GlassDecoration onDark = glassCapsule(dark, 23);
    EXPECT_TRUE(onDark.shadow);
    // A dark skin borrows the light rim used over media, yet keeps its shadow. The two flags are
    // independent and both need checking.
    EXPECT_TRUE(onDark.rimOverMedia);
    const auto [darkTop, darkBottom] = GlassRim(23, onDark.rimOverMedia).colors();
    EXPECT_EQ(darkTop.rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(darkTop.alphaF(), 0.56, 0.005);
    EXPECT_NEAR(darkBottom.alphaF(), 0.28, 0.005);

    // Over media the skin no longer matters: both give the same black fill, from alpha 82/255
    // (about 0.32) to 102/255 (0.4), with no shadow.
    for (const KestuSkin* skin : {&light, &dark}) {
        const GlassDecoration media = glassCapsule(*skin, 12, true);
        EXPECT_FALSE(media.shadow);
        EXPECT_TRUE(media.rimOverMedia);
        EXPECT_EQ(media.from, QColor(0, 0, 0, 0x52));
        EXPECT_EQ(media.to, QColor(0, 0, 0, 0x66));
    }
    const GlassRim rim(10, false, 2);
    // scale() returns a new rim with radius and width both multiplied, 10 to 15 and 2 to 3. The
    // original stays as it was, which the margins of 2 below confirm.
    const GlassRim scaled = rim.scale(1.5);
    EXPECT_DOUBLE_EQ(scaled.radius(), 15);
    EXPECT_DOUBLE_EQ(scaled.width(), 3);
    EXPECT_EQ(rim.dimensions(), QMarginsF(2, 2, 2, 2));
}

class SettingsTest : public ::testing::Test {
protected:
    // The test changes settings that the whole process shares, so they are reset here; otherwise
    // later tests would start with the bars not hiding.
    void TearDown() override { tests::resetSingletons(); }
};

TEST_F(SettingsTest, FloatingHeaderClearanceFollowsHideBars)
{
    EXPECT_DOUBLE_EQ(floatingHeaderClearance(), 56);
    EXPECT_DOUBLE_EQ(floatingHeaderClearance(24), 80);
    appSettings().setHideBars(false);
    // When the bars do not hide, the clearance is 0 altogether: the inset of 24 is not kept
    // either, although it was added to 56 above.
    EXPECT_DOUBLE_EQ(floatingHeaderClearance(24), 0);
}

TEST(TexturedBarTest, HairlineAtTheInnerEdgeOfFlatBarsAndAtTheTopOfGlossyOnes)
{
    const QRectF r(0, 0, 400, 56);
    const KestuSkin flat = skinNamed(true, ThemeBase::flat);
    const KestuSkin glossy = skinNamed(true, ThemeBase::glossy);
    // The last argument tells a top bar from a bottom one. A flat bar draws the line on the side
    // facing the content, y = 56 for the top bar and 0 for the bottom bar; a glossy one has it at
    // 0 in both places.
    EXPECT_DOUBLE_EQ(texturedBarHairlineY(r, flat, true), 56);
    EXPECT_DOUBLE_EQ(texturedBarHairlineY(r, flat, false), 0);
    EXPECT_DOUBLE_EQ(texturedBarHairlineY(r, glossy, true), 0);
    EXPECT_DOUBLE_EQ(texturedBarHairlineY(r, glossy, false), 0);
}

TEST(LevelFadeTest, RunsFromWhereItStandsWithItsCurve)
{
    tests::FakeClock clock;
    int steps = 0;
    LevelFade fade([&steps] { ++steps; });
    fade.jumpTo(0);
    // A jump reports a step too, so whoever draws from the callback sees the new level without a
    // run.
    EXPECT_EQ(steps, 1);

    struct Case {
        double from;
        double to;
        int ms;
        bool easeOut;
        int after;
        double expected;
    };
    // Times that end mid-run are multiples of 16, so that they fall on a step. At 112 of 220 ms, t
    // is 0.509 and the ease-out gives 1 - 0.491 x 0.491 = 0.759; the run from 1 to 0 mirrors that
    // with 0.241. Linear, 96 / 180 = 0.533.
    const Case cases[] = {
        // It steps every 16 ms.
        {0, 1, 220, true, 112, 0.759},  // ease-out: 1 - (1 - t)^2
        {0, 1, 180, false, 96, 0.533},  // linear
        {1, 0, 220, true, 112, 0.241},
        {0, 0.4, 220, true, 240, 0.4},  // lands on the target exactly
        {0.5, 1, 0, true, 0, 1},        // no time: stands there at once
    };
    for (const Case& c : cases) {
        // The jump also drops a run that the previous case left unfinished, so the cases do not
        // affect one another.
        fade.jumpTo(c.from);
        fade.runTo(c.to, c.ms, c.easeOut);
        clock.advance(c.after);
        EXPECT_NEAR(fade.value(), c.expected, 0.005) << c.from << "->" << c.to << " at " << c.after;
    }
    EXPECT_FALSE(fade.running());

    // A new target mid-run starts from the level reached; the same target
    // does not restart the run.
    fade.jumpTo(0);
    fade.runTo(1, 200, false);
    clock.advance(96);
    // Asking again for the same target must leave the first run going: 96 + 112 = 208 ms is past
    // its 200, so the level is 1. A restarted run would be at 112 / 200 = 0.56.
    fade.runTo(1, 200, false);
    clock.advance(112);
    EXPECT_DOUBLE_EQ(fade.value(), 1);
    // Down from 1, 96 of 200 ms cover 0.48 of the way, which leaves 0.52. The next run starts from
    // there and covers 0.48 of the remaining 0.48, which gives about 0.75.
    fade.runTo(0, 200, false);
    clock.advance(96);
    EXPECT_NEAR(fade.value(), 0.52, 0.005);
    fade.runTo(1, 200, false);
    clock.advance(96);
    EXPECT_NEAR(fade.value(), 0.52 + 0.48 * 0.48, 0.005);
}

// setLook() takes whether the bar is solid, its opacity, the inset and the least height of the
// content. The target changes at once, while the fill drawn follows it over time.
TEST(BarSurfaceTest, FillFadesOver220MsAndIsNoneWhenNotSolid)
{
    tests::FakeClock clock;
    BarSurface bar(BarEdge::top, nullptr);
    bar.setLook(false, 1, 0, 56);
    clock.advance(300);
    EXPECT_DOUBLE_EQ(bar.fillOpacity(), 0);  // not solid: no fill at any opacity

    bar.setLook(true, 1, 0, 56);
    clock.advance(300);
    EXPECT_DOUBLE_EQ(bar.fillOpacity(), 1);
    bar.setLook(true, 0.4, 0, 56);
    EXPECT_DOUBLE_EQ(bar.fillTarget(), 0.4);
    // Halfway through the 220 ms the fill must lie strictly between the two levels. The curve is
    // left open here; the LevelFade test checks the values.
    clock.advance(110);
    EXPECT_GT(bar.fillOpacity(), 0.4);
    EXPECT_LT(bar.fillOpacity(), 1);
    // 110 + 120 = 230 ms is past the end, so the fill rests exactly on its target.
    clock.advance(120);
    EXPECT_DOUBLE_EQ(bar.fillOpacity(), 0.4);

    // The content sits under the inset band, at least the minimum tall.
    auto* content = new QLabel(QStringLiteral("x"));
    bar.setContent(content);
    bar.setLook(true, 0.4, 24, 56);
    // The inset comes on top of the least height: 24 + 56 = 80. Given that height, the content
    // starts at y = 24 and fills the remaining 56.
    EXPECT_EQ(bar.wantedHeight(), 80);
    bar.show();
    bar.resize(300, 80);
    EXPECT_EQ(content->geometry(), QRect(0, 24, 300, 56));
}

// --- docks ---

DockPane paneOf(M mode, double width, bool portrait = false)
{
    // A pane 800 high whose docks below the bar start at 47 + 6 = 53. That is the top of the strip
    // in the chat test, and a bar centre of 28 puts a dock 40 high at y = 8.
    DockPane pane;
    pane.mode = mode;
    pane.width = width;
    pane.height = 800;
    pane.portrait = portrait;
    pane.top = (56 + 38) / 2.0 + 6;
    pane.barCentre = 28;
    return pane;
}

TEST(DockPlanTest, CallAndAudioSitInTheTitleBarOfAWideHome)
{
    DockSnapshot s;
    s.call = CallPhase::connected;
    // A connected call gets a dock once it is minimised; at full size it has none. For audio, a
    // title is enough.
    s.callMinimised = true;
    s.audioTitle = QStringLiteral("song");
    const auto kinds = shownDocks(s, false);
    ASSERT_EQ(kinds, (std::vector<DockKind>{DockKind::call, DockKind::audio}));
    const DockPlan plan = planDocks(kinds, paneOf(M::home, 1200));
    ASSERT_EQ(plan.docks.size(), 2u);
    // start 622, room 518, n = floor(526 / 168) = 3 limited to 2, w = 255.
    EXPECT_EQ(plan.docks[0].form, DockForm::inBar);
    EXPECT_EQ(plan.docks[0].rect, QRectF(622, 8, 255, 40));
    // The two docks and the gap fill the room exactly: 255 + 8 + 255 = 518, so the second one ends
    // at 1140. Docks inside the bar push no content down, hence the room of 0.
    EXPECT_EQ(plan.docks[1].rect, QRectF(622 + 255 + 8, 8, 255, 40));
    EXPECT_DOUBLE_EQ(plan.room, 0);
}

TEST(DockPlanTest, InAChatTheFirstStandsBesideTheTitleAndTheRestAreStrips)
{
    const std::vector<DockKind> kinds{DockKind::call, DockKind::audio};
    const DockPlan plan = planDocks(kinds, paneOf(M::chat, 1200));
    ASSERT_EQ(plan.docks.size(), 2u);
    EXPECT_EQ(plan.docks[0].form, DockForm::besideTitle);
    EXPECT_EQ(plan.docks[1].form, DockForm::strip);
    // A strip leaves 12 at each side, so 1200 gives 1176. The first dock sits in the title bar and
    // takes no room, so the plan asks for one strip's 56 and not for two.
    EXPECT_EQ(plan.docks[1].rect, QRectF(12, 53, 1176, 50));
    EXPECT_DOUBLE_EQ(plan.room, 56);
}

TEST(DockPlanTest, PortraitTakesSideCapsulesOrStrips)
{
    const std::vector<DockKind> kinds{DockKind::voice, DockKind::audio};
    DockPane pane = paneOf(M::home, 420, true);
    const DockPlan side = planDocks(kinds, pane);
    EXPECT_TRUE(side.side);
    EXPECT_DOUBLE_EQ(side.room, 0);
    for (const PlacedDock& dock : side.docks)
        EXPECT_EQ(dock.form, DockForm::side);
    // Without side capsules the docks fall back to strips stacked 56 apart: the second starts 56
    // below the first, and together they ask for 112.
    pane.sideCapsule = false;
    const DockPlan strips = planDocks(kinds, pane);
    ASSERT_EQ(strips.docks.size(), 2u);
    EXPECT_EQ(strips.docks[1].rect.top(), pane.top + 56);
    EXPECT_DOUBLE_EQ(strips.room, 112);
    // A narrow landscape bar without room for one pill: strips.
    EXPECT_DOUBLE_EQ(planDocks(kinds, paneOf(M::home, 400)).room, 112);
    EXPECT_DOUBLE_EQ(planDocks(kinds, paneOf(M::home, 500)).room, 56);  // one pill fits
}

TEST(DockPlanTest, TheElsewhereDockNeedsTheConnectionAndNothingHere)
{
    DockSnapshot s;
    s.remoteCall = true;
    EXPECT_EQ(shownDocks(s, false), std::vector<DockKind>{DockKind::elsewhere});
    // Works on copies of the snapshot, so each variant differs from the remote call alone in a
    // single field.
    DockSnapshot down = s;
    down.connected = false;
    EXPECT_TRUE(shownDocks(down, false).empty());
    DockSnapshot local = s;
    // The call here is not minimised, so it has no dock itself, and it still keeps the elsewhere
    // dock away.
    local.call = CallPhase::connected;
    EXPECT_TRUE(shownDocks(local, false).empty());  // the local call is full size: no dock at all
    DockSnapshot voiceHere = s;
    voiceHere.voiceJoined = true;
    // A joined voice room replaces the elsewhere dock too. With the room in front its own dock
    // goes as well, and the remote call does not come back in its place.
    EXPECT_EQ(shownDocks(voiceHere, false), std::vector<DockKind>{DockKind::voice});
    EXPECT_TRUE(shownDocks(voiceHere, true).empty());  // the voice room is in front
}

TEST(DockPlanTest, WidthsAndSpeedLabels)
{
    EXPECT_DOUBLE_EQ(firstDockWidth(DockKind::call, true, 800), 200);
    EXPECT_DOUBLE_EQ(firstDockWidth(DockKind::call, false, 800), 100);
    EXPECT_DOUBLE_EQ(firstDockWidth(DockKind::voice, false, 800), 164);
    // The width of 640 itself already counts as wide: 240 there, 180 one pixel below.
    EXPECT_DOUBLE_EQ(firstDockWidth(DockKind::audio, true, 640), 240);
    EXPECT_DOUBLE_EQ(firstDockWidth(DockKind::audio, true, 639), 180);
    EXPECT_DOUBLE_EQ(firstDockWidth(DockKind::audio, false, 639), 144);
    // A whole speed loses its decimal, while 1.5 keeps it.
    EXPECT_EQ(speedLabel(1.0), QStringLiteral("1×"));
    EXPECT_EQ(speedLabel(1.5), QStringLiteral("1.5×"));
    EXPECT_EQ(speedLabel(2.0), QStringLiteral("2×"));
}

TEST(DockPlanTest, TheRoomIsPublishedAfterTheFrameAndOnlyOnChange)
{
    // The clearance is one value for the whole process. It is set to 0 here so that the first
    // publish finds no change, and again at the end so that later tests start from 0.
    dockClearance().setValue(0);
    QObject owner;
    // The result tells whether a change was scheduled. 0 equals the current value, so nothing is.
    EXPECT_FALSE(publishDockClearance(0, &owner));
    EXPECT_TRUE(publishDockClearance(56, &owner));
    EXPECT_DOUBLE_EQ(dockClearance().value(), 0);  // not yet: after the frame
    // The new value is set from the event loop, so the loop has to run once before it can be read.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(dockClearance().value(), 56);
    EXPECT_FALSE(publishDockClearance(56, &owner));
    {
        // The owner is destroyed before the loop runs, and the pending change has to go with it.
        // Otherwise the value would become 112 on behalf of a shell that no longer exists.
        QObject gone;
        EXPECT_TRUE(publishDockClearance(112, &gone));
    }
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(dockClearance().value(), 56);  // its shell went first
    dockClearance().setValue(0);
}

// Without a call there is nothing up. An ended call still covers the window until its screen is
// minimised, so the phase alone does not decide.
TEST(DockTest, CallUpWhileTheScreenIsFullSizeEvenWhenEnded)
{
    DockSnapshot s;
    EXPECT_FALSE(callUp(s));
    s.call = CallPhase::ended;
    EXPECT_TRUE(callUp(s));
    s.callMinimised = true;
    EXPECT_FALSE(callUp(s));
}

// --- swipe back ---

TEST(SwipeTrackerTest, DistanceOrSpeedDecides)
{
    struct Case {
        double distance;
        double velocity;
        bool back;
    };
    // On a width of 1000 the distance limit is 220 and the speed limit 500, and both must be
    // exceeded: 220 and 500 themselves do not go back. Either one is enough, as 30 at a speed of
    // 600 shows, and both directions count.
    const Case cases[] = {
        {221, 0, true}, {220, 0, false}, {-221, 0, true},   {30, 600, true},
        {30, 500, false}, {-30, -600, true}, {-30, -500, false},
    };
    for (const Case& c : cases) {
        SwipeTracker tracker(18);
        // Starts in the middle, so that the same moves work to the left and to the right.
        tracker.down({500, 300}, 0);
        tracker.move({500 + c.distance, 300}, 100);
        EXPECT_TRUE(tracker.claimed());
        EXPECT_DOUBLE_EQ(tracker.offset(), c.distance);
        EXPECT_EQ(tracker.end(1000, c.velocity), c.back) << c.distance << " at " << c.velocity;
        // Ending puts the offset back to 0 whether or not the swipe went back, so the next one
        // starts clean.
        EXPECT_DOUBLE_EQ(tracker.offset(), 0);
    }
}

TEST(SwipeTrackerTest, ClaimedPastHalfTheSlopAndMostlySideways)
{
    // A slop of 18 makes the limit 9. At (10, 7) the move is long enough but too steep, since 1.5
    // x 7 = 10.5; at (10, 6) it needs more than 9 sideways and has 10.
    SwipeTracker tracker(18);
    tracker.down({0, 0}, 0);
    EXPECT_FALSE(tracker.move({9, 0}, 10));  // 9 is not past 9
    EXPECT_FALSE(tracker.move({10, 7}, 20));  // 10 is not wider than 1.5 x 7
    EXPECT_TRUE(tracker.move({10, 6}, 30));
    // The offset counts from where the finger went down. The distance used up before the claim is
    // not taken off, so the page jumps to 10 at once.
    EXPECT_DOUBLE_EQ(tracker.offset(), 10);
    tracker.move({40, 6}, 40);
    EXPECT_DOUBLE_EQ(tracker.offset(), 40);
    tracker.cancel();
    EXPECT_DOUBLE_EQ(tracker.offset(), 0);
    // A speed of 5000 would go back by itself, so the refusal comes from the cancel and not from a
    // slow swipe.
    EXPECT_FALSE(tracker.end(1000, 5000));  // nothing to end after a cancel

    EXPECT_FALSE(SwipeTracker::admits(PointerKind::mouse, false));
    EXPECT_TRUE(SwipeTracker::admits(PointerKind::trackpad, false));
    EXPECT_TRUE(SwipeTracker::admits(PointerKind::touch, false));
    // The second argument can rule out a kind that is otherwise admitted; a mouse is refused even
    // without it.
    EXPECT_FALSE(SwipeTracker::admits(PointerKind::touch, true));
}

// Puts a swipe area over a body 1000 wide, which makes 220 the distance to pass, with an exempt
// strip near its lower edge. Tests send wheel events to a chosen widget and count how often the
// callback ran.
class SwipeBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(1000, 600);
        auto* body = new QWidget(&window);
        body->setGeometry(window.rect());
        scrubber = new QWidget(body);
        scrubber->setGeometry(0, 500, 1000, 50);
        markSwipeBackExempt(scrubber);
        swipe = new SwipeBack(body, [this] { ++backs; }, true);
        window.show();
    }

    // A two-finger touchpad swipe of `dx` over `ms`, on `target`.
    void touchpad(QWidget* target, double dx, int steps = 10)
    {
        // The begin and end phases frame the gesture: the tracker's decision falls at the end
        // event. Each update carries dx / steps cut to whole pixels, so dx should divide evenly or
        // part of the distance is lost.
        send(target, QPoint(), Qt::ScrollBegin);
        for (int i = 0; i < steps; ++i) {
            // The clock moves before each update, so the swipe has a speed: 40 steps take 640 ms,
            // 10 steps 160 ms.
            clock.advance(16);
            send(target, QPoint(static_cast<int>(dx / steps), 0), Qt::ScrollUpdate);
        }
        send(target, QPoint(), Qt::ScrollEnd);
    }

    void send(QWidget* target, QPoint pixels, Qt::ScrollPhase phase)
    {
        // The position is the same for every target and lies outside the scrubber, so what makes a
        // swipe exempt in these tests is the widget that receives the event.
        QWheelEvent event(QPointF(100, 100), QPointF(100, 100), pixels, pixels * 4, Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QApplication::sendEvent(target, &event);
    }

    // Declared before the window, so it is built earlier and destroyed later than the widgets that
    // run on its time.
    tests::FakeClock clock;
    QWidget window;
    QWidget* scrubber = nullptr;
    SwipeBack* swipe = nullptr;
    int backs = 0;
};

TEST_F(SwipeBackTest, ATouchpadSwipeGoesBackAndAMouseWheelNever)
{
    touchpad(swipe->child(), 300);  // slow: 300 over 160 ms is fast too; the distance decides anyway
    EXPECT_EQ(backs, 1);
    EXPECT_DOUBLE_EQ(swipe->offset(), 0);

    // A mouse wheel turned sideways has no phases.
    QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(-1200, 0), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // The turn is large and sideways, so the missing phase is what has to keep it from going back.
    QApplication::sendEvent(swipe->child(), &wheel);
    EXPECT_EQ(backs, 1);
}

TEST_F(SwipeBackTest, ExemptRegionsAndADisabledSwipeLeaveTheDragAlone)
{
    touchpad(scrubber, 400);
    // 400 is well past 220, so the exempt mark is what stops the swipe; the same distance on the
    // body would go back.
    EXPECT_EQ(backs, 0);
    swipe->setEnabledSwipe(false);
    touchpad(swipe->child(), 400);
    EXPECT_EQ(backs, 0);
    // A disabled swipe must not move the page either, not merely leave the callback uncalled.
    EXPECT_EQ(swipe->child()->geometry().left(), 0);
}

TEST_F(SwipeBackTest, AShortSlowSwipeReturnsToItsPlace)
{
    // 200 over 40 frames of 16 ms: 312 px/s and less than 0.22 x 1000.
    touchpad(swipe->child(), 200, 40);
    EXPECT_EQ(backs, 0);
    // A swipe that falls short has to bring the page back to x = 0, since the drag had moved it
    // along.
    EXPECT_EQ(swipe->child()->geometry().left(), 0);
}

}  // namespace
}  // namespace kestu
