/*
 * Drives the appearance and privacy settings widgets with key presses and slider moves, then
 * compares what they show with the record behind appSettings() or with the requests a test server
 * received. Appearance tests press a control, read the stored field and look the control up again,
 * because a change to the settings rebuilds the page. Privacy tests answer the notices request
 * from a handler and follow the unseen count into the row's badge. Settings and registered pages
 * outlive a single test, so the fixtures clear them around each one.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/screens/settings/appearance_settings.h"
#include "app/screens/settings/privacy_settings.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/themed_dropdown.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// Gives each test a shown window with a layout and a messenger. Pages added to the window belong
// to it and are still alive while TearDown runs, since the window goes only with the fixture
// object.
class AppearanceTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // Settings are reached through a free function, so a value changed by one test, such as a
        // moved home page, would otherwise be the starting point of the next.
        setAppSettings(nullptr);
        window.resize(420, 1400);
        // A layout constructed with a widget installs itself there, which is what makes
        // window.layout() usable in the tests.
        new QVBoxLayout(&window);
        // The failing icon test reads its message back through appMessenger(), so one has to be
        // installed first.
        installAppMessenger(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        clearSettingsPages();
        setAppSettings(nullptr);
        SessionFixture::TearDown();
    }

    AppearanceSettings* showPage()
    {
        // Adding the page to the layout hands it to the window, so tests must not delete it
        // through a second owner.
        auto* page = new AppearanceSettings({});
        window.layout()->addWidget(page);
        return page;
    }

    // Rows carry their title as object name, so the lookup needs the localized text. It gives
    // nullptr when the page has no such row, which tests also use to prove absence.
    static SwitchRow* switchTitled(AppearanceSettings* page, const QString& title)
    {
        return page->content()->findChild<SwitchRow*>(title);
    }

    QWidget window;
};

TEST_F(AppearanceTest, TheInvertedSwitchesShowAndStoreTheOpposite)
{
    const AppLocalizations& s = appStrings();
    struct Case {
        QString title;
        // A pointer to member lets one loop read a different bool of the record for each title.
        bool AppSettings::*field;
    };
    const Case cases[] = {
        {s.settingsChatRowBackground(), &AppSettings::chatRowBackground},
        {s.settingsBubbleMedia(), &AppSettings::mediaBubble},
    };
    AppearanceSettings* page = showPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        SwitchRow* row = switchTitled(page, c.title);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->value(), !(appSettings().value().*c.field));
        // Copied before the key press, because the press changes the record. With a field of true
        // the switch shows false; after the press the field is false and the switch shows true,
        // which equals the old field value.
        const bool before = appSettings().value().*c.field;
        QTest::keyClick(row, Qt::Key_Return);
        EXPECT_EQ(appSettings().value().*c.field, !before);
        // Rebuilt from the new record: still the opposite.
        EXPECT_EQ(switchTitled(page, c.title)->value(), before);
    }
    // A plain one stores what it shows.
    SwitchRow* immersive = switchTitled(page, s.settingsImmersive());
    const bool shown = immersive->value();
    QTest::keyClick(immersive, Qt::Key_Return);
    EXPECT_EQ(appSettings().value().hideBars, !shown);
}

TEST_F(AppearanceTest, SlidersMoveInStepsAndReadPercentWhileDragged)
{
    struct Case {
        double min;
        double max;
        int steps;
        QString first;
        QString last;
    };
    const Case cases[] = {{0, 1, 20, QStringLiteral("0%"), QStringLiteral("100%")},
                          {0.25, 0.66, 21, QStringLiteral("25%"), QStringLiteral("66%")}};
    // The slider counts steps, not values: position 20 of 20 on the range 0 to 1 is 1.0 and reads
    // "100%", position 0 reads "0%". The second range checks that the minimum is added, so
    // position 0 is 0.25 and not zero.
    for (const Case& c : cases) {
        std::vector<double> stored;
        SliderRow row(QStringLiteral("Label"), c.min, c.max, c.steps, c.min, [&](double v) { stored.push_back(v); });
        EXPECT_EQ(row.shownLabel(), QStringLiteral("Label"));
        // Marks the handle as held without a mouse. The percent replaces the label only in this
        // state, and letting go brings the label back.
        row.slider()->setSliderDown(true);
        row.slider()->setValue(c.steps);
        EXPECT_EQ(row.shownLabel(), c.last);
        row.slider()->setValue(0);
        EXPECT_EQ(row.shownLabel(), c.first);
        row.slider()->setSliderDown(false);
        EXPECT_EQ(row.shownLabel(), QStringLiteral("Label"));
        // Each of the two position changes stores once, and the release adds no third call. The
        // size is asserted first because the next lines index the vector.
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_DOUBLE_EQ(stored[0], c.max);
        EXPECT_DOUBLE_EQ(stored[1], c.min);
    }
    // One step is 1/20 = 0.05, so a starting value of 0.5 lands on position 10.
    SliderRow opacity(QStringLiteral("Bars"), 0, 1, 20, 0.5, {});
    EXPECT_DOUBLE_EQ(opacity.valueAt(1) - opacity.valueAt(0), 0.05);
    EXPECT_EQ(opacity.slider()->value(), 10);
}

TEST_F(AppearanceTest, TheSplitShareOnlyWhileSplitIsOnAndNoGlassOnAMatteSkin)
{
    AppearanceSettings* page = showPage();
    appSettings().setSplitWide(true);
    EXPECT_NE(page->content()->findChild<SliderRow*>(QStringLiteral("splitShare")), nullptr);
    appSettings().setSplitWide(false);
    EXPECT_EQ(page->content()->findChild<SliderRow*>(QStringLiteral("splitShare")), nullptr);
    EXPECT_EQ(page->content()->findChild<QWidget*>(QStringLiteral("splitShareNote")), nullptr);
    // Set while the row is absent, so the row created by the next call has to take its value from
    // the record. The tolerance below leaves room for rounding to a slider step.
    appSettings().setSplitShare(0.5);
    appSettings().setSplitWide(true);
    auto* share = page->content()->findChild<SliderRow*>(QStringLiteral("splitShare"));
    ASSERT_NE(share, nullptr);
    EXPECT_NEAR(share->value(), 0.5, 0.01);

    // The missing glass switch means something only under a matte skin, so that is asserted first.
    // Finding the color blind switch then shows that the lookup itself works.
    ASSERT_TRUE(skinNotifier().value().matte);
    EXPECT_EQ(switchTitled(page, appStrings().settingsGlass()), nullptr);
    EXPECT_NE(switchTitled(page, appStrings().settingsColorBlind()), nullptr);
}

TEST_F(AppearanceTest, AFailingIconSwitchKeepsTheOldChoiceAndSaysSo)
{
    int calls = 0;
    bool fail = true;
    auto* icon = new AppIconSetting(false, [&](bool) {
        ++calls;
        if (fail)
            throw std::runtime_error("no tray");
    });
    window.layout()->addWidget(icon);
    icon->change(false);  // the same choice: nothing
    // Gives a queued call the chance to run, so that a count of zero is not just too early a look.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);

    icon->change(true);
    // The choice is still pending when change() returns, and the dropdown stays disabled until the
    // outcome is known. The exception ends the busy state, leaves black() at false and becomes a
    // message.
    EXPECT_TRUE(icon->busy());
    EXPECT_FALSE(icon->dropdown()->isEnabled());
    ASSERT_TRUE(tests::waitUntil([&] { return !icon->busy(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(icon->black());
    EXPECT_EQ(appMessenger()->currentText(), appStrings().velkIconFailed());
    EXPECT_TRUE(icon->dropdown()->isEnabled());

    fail = false;
    icon->change(true);
    ASSERT_TRUE(tests::waitUntil([&] { return !icon->busy(); }));
    EXPECT_TRUE(icon->black());
    EXPECT_EQ(icon->dropdown()->value(), QVariant(true));
}

TEST_F(AppearanceTest, TheHomeScreensSetupMovesAndHidesPages)
{
    HomeScreensSetup setup;
    EXPECT_EQ(setup.rows(), defaultHomeOrder());
    // Moves and toggles are written to the settings at once, with no saving step in between.
    // Hiding a page also takes it out of homeOrder.
    setup.move(0, 4);
    EXPECT_EQ(appSettings().value().mainScreens.last(), HomeScreen::settings);
    EXPECT_EQ(setup.rows().last(), HomeScreen::settings);
    setup.toggle(HomeScreen::feed);
    EXPECT_EQ(appSettings().value().hiddenScreens, QList<HomeScreen>{HomeScreen::feed});
    EXPECT_FALSE(appSettings().value().homeOrder.contains(HomeScreen::feed));
    setup.toggle(HomeScreen::feed);
    EXPECT_TRUE(appSettings().value().hiddenScreens.isEmpty());
}

class PrivacyTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        server.on(Envelope::kModerationNoticesRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Recorded before the answer is chosen, so a refused request is counted as well.
            markedSeen.push_back(request.moderation_notices_request().mark_seen());
            Envelope reply;
            if (refuse)
                reply.mutable_error()->set_reason("busy");
            else
                reply.mutable_moderation_notice_list()->set_unseen(3);
            return reply;
        });
        signIn({{anna, QStringLiteral("tok-anna")}});
        // The factories return widgets without a parent, so whoever receives one through openInner
        // has to delete it.
        for (SettingsPage page : {SettingsPage::blocked, SettingsPage::moderation})
            registerSettingsPage(page, [](const SettingsActions&) -> QWidget* { return new QWidget; });
    }

    void TearDown() override
    {
        clearSettingsPages();
        SessionFixture::TearDown();
    }

    std::vector<bool> markedSeen;
    bool refuse = false;
};

TEST_F(PrivacyTest, TheBadgeCountsUnseenNoticesUntilTheRowIsTapped)
{
    QStringList opened;
    SettingsActions actions;
    actions.openInner = [&](std::function<QString()> title, QWidget* page) {
        opened.append(title());
        delete page;
    };
    PrivacySettings page(actions);
    EXPECT_EQ(page.moderationRow()->badge(), 0);
    ASSERT_TRUE(tests::waitUntil([&] { return page.unseen() == 3; }));
    EXPECT_EQ(page.moderationRow()->badge(), 3);
    // Fetching the count must not mark anything as seen, hence one request with false.
    EXPECT_EQ(markedSeen, std::vector<bool>{false});
    QTest::keyClick(page.moderationRow(), Qt::Key_Return);
    // The server would still answer 3, so the zero comes from the tap itself and needs no new
    // reply.
    EXPECT_EQ(page.unseen(), 0);
    EXPECT_EQ(page.moderationRow()->badge(), 0);
    EXPECT_EQ(opened, QStringList{appStrings().modBadge()});
    ASSERT_NE(page.blockedRow(), nullptr);
}

TEST_F(PrivacyTest, ARefusedRequestShowsNoBadge)
{
    refuse = true;
    PrivacySettings page({});
    ASSERT_TRUE(tests::waitUntil([&] { return markedSeen.size() == 1; }));
    // The wait above ends when the server gets the request, which is before the page has handled
    // the refusal.
    QTest::qWait(30);
    EXPECT_EQ(page.moderationRow()->badge(), 0);
}

}  // namespace
}  // namespace kestu
