/*
 * Drives the settings screen as a user would, by clicks and keys, and reads back the rows it
 * shows. Before each test the fixture pins the system language to English, installs an updater
 * without self-update and registers a factory per settings page that only notes it was asked.
 * Tests that need the whole screen put one view into a shared window; those about the update row
 * build that row alone against the current updater. Theme, locale, updater and page registry live
 * outside the fixture, so what a test changes there has to be put back before the next one runs.
 */
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/desktop/desktop_update.h"
#include "app/screens/settings/settings_view.h"
#include "app/theme/theme.h"
#include "app/theme/theme_definition.h"
#include "app/widgets/pressable.h"
#include "tests/support/recording_url_launcher.h"
#include "tests/support/session_fixture.h"

namespace kestu {
namespace {

using tests::recordLaunches;

const QUrl kSettingsTestDownloadPage(QStringLiteral("https://example.org/download"));

class SettingsViewTest : public tests::SessionFixture {
protected:
    // The locale source is set before loadSavedLocale(), so with the locale state just reset the
    // strings come out in English whatever the machine's language is.
    void SetUp() override
    {
        SessionFixture::SetUp();
        // With no animation a click or key has its effect at once, so the tests can check right
        // after sending it.
        Pressable::setAnimationDuration(0);
        resetLocaleState();
        setSystemLocalesSource([] { return QList<Locale>{Locale{QStringLiteral("en"), {}, {}}}; });
        loadSavedLocale();
        useUpdater(false);
        for (SettingsPage page : {SettingsPage::appearance, SettingsPage::chatList, SettingsPage::chats,
                                  SettingsPage::calls, SettingsPage::privacy, SettingsPage::storage,
                                  SettingsPage::admin, SettingsPage::advanced, SettingsPage::bots,
                                  SettingsPage::builtApps, SettingsPage::feedback, SettingsPage::account}) {
            // The factory captures this and writes to built, so it must not outlive the fixture;
            // TearDown() clears the registry for that reason.
            registerSettingsPage(page, [this, page](const SettingsActions&) -> QWidget* {
                built.push_back(page);
                return new QWidget;
            });
        }
        window.resize(420, 900);
        new QVBoxLayout(&window);
    }

    // Undoes the global state set up above and leaves the base fixture for last, the reverse of
    // SetUp().
    void TearDown() override
    {
        clearSettingsPages();
        setDesktopUpdate(nullptr);
        resetLocaleState();
        setSystemLocalesSource(nullptr);
        SessionFixture::TearDown();
    }

    // An updater that can update itself (a key and a writable install) or not.
    void useUpdater(bool selfUpdate)
    {
        UpdateSources sources;
        sources.downloadPage = kSettingsTestDownloadPage;
        if (selfUpdate) {
            sources.publicKey = QByteArray(32, '\x07');
            // The folder is really created, inside the temporary directory, which removes it
            // together with the fixture.
            sources.installDir = installRoot.filePath(QStringLiteral("velk"));
            QDir().mkpath(sources.installDir);
        }
        setDesktopUpdate(std::make_unique<DesktopUpdate>(sources));
    }

    // The layout makes the window the view's parent, so the window deletes it and tests must not.
    // The wait is checked with EXPECT because ASSERT can only be used in functions returning void.
    SettingsView* showView()
    {
        SettingsActions actions;
        // Stands in for the navigation to an inner page: it notes the title the row passed and
        // deletes the page, which it was handed to own. Together, opened and built tell which
        // title went with which page.
        actions.openInner = [this](std::function<QString()> title, QWidget* page) {
            opened.append(title());
            delete page;
        };
        auto* view = new SettingsView(actions);
        window.layout()->addWidget(view);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return view;
    }

    QWidget window;
    QTemporaryDir installRoot;
    QStringList opened;
    std::vector<SettingsPage> built;
};

// One view lives through all roles, so rows have to appear and vanish when staffRole changes,
// without the screen being built again. A tester gets the staff rows but not the admin panel; both
// admin roles get everything.
TEST_F(SettingsViewTest, StaffRowsFollowTheRole)
{
    const AppLocalizations& s = appStrings();
    struct Case {
        QString role;
        bool admin;
        bool staff;
    };
    const Case cases[] = {
        {QString(), false, false},
        {QStringLiteral("tester"), false, true},
        {QStringLiteral("admin"), true, true},
        {QStringLiteral("head_admin"), true, true},
    };
    SettingsView* view = showView();
    for (const Case& c : cases) {
        // Names the role in a failure message, since the same checks run for each case.
        SCOPED_TRACE(c.role.toStdString());
        session().staffRole.setValue(c.role);
        EXPECT_EQ(view->rowTitled(s.adminPanel()) != nullptr, c.admin);
        EXPECT_EQ(view->rowTitled(s.settingsModuleAdvanced()) != nullptr, c.staff);
        EXPECT_EQ(view->rowTitled(s.devBots()) != nullptr, c.staff);
        EXPECT_EQ(view->rowTitled(s.builderMyApps()) != nullptr, c.staff);
        // What everyone sees.
        for (const QString& title : {s.settingsModuleAppearance(), s.homeChats(), s.settingsModuleChats(),
                                     s.settingsModuleCalls(), s.settingsModulePrivacy(), s.settingsStorage(),
                                     s.settingsLanguage(), s.settingsFeedback(), s.settingsAccount()})
            EXPECT_NE(view->rowTitled(title), nullptr) << title.toStdString();
        EXPECT_NE(view->updateRow(), nullptr);
        EXPECT_NE(view->aboutButton(), nullptr);
    }
}

TEST_F(SettingsViewTest, ARowOpensItsOwnPageUnderItsTitleAndAnUnregisteredPageHasNoRow)
{
    const AppLocalizations& s = appStrings();
    // Replaces the factory SetUp() registered with an empty one, before the view is built, so the
    // storage row should be missing.
    registerSettingsPage(SettingsPage::storage, nullptr);
    SettingsView* view = showView();
    EXPECT_EQ(view->rowTitled(s.settingsStorage()), nullptr);

    ModuleRow* privacy = view->rowTitled(s.settingsModulePrivacy());
    ASSERT_NE(privacy, nullptr);
    QTest::mouseClick(privacy, Qt::LeftButton, Qt::NoModifier, privacy->rect().center());
    ModuleRow* feedback = view->rowTitled(s.settingsFeedback());
    ASSERT_NE(feedback, nullptr);
    QTest::mouseClick(feedback, Qt::LeftButton, Qt::NoModifier, feedback->rect().center());
    // Compared in order: the first click must give the privacy title and the privacy page, the
    // second the feedback pair. A row wired to a neighbour's page would differ in built even with
    // the right title.
    EXPECT_EQ(opened, (QStringList{s.settingsModulePrivacy(), s.settingsFeedback()}));
    EXPECT_EQ(built, (std::vector<SettingsPage>{SettingsPage::privacy, SettingsPage::feedback}));
}

TEST_F(SettingsViewTest, TheAppearanceRowShowsTheStoredThemeNameAndTheAccountRowTheUsername)
{
    const AppLocalizations& s = appStrings();
    SettingsView* view = showView();
    EXPECT_EQ(view->rowTitled(s.settingsModuleAppearance())->value(), skinNotifier().value().name);
    EXPECT_EQ(view->rowTitled(s.settingsAccount())->subtitle(), s.settingsAccountSub());
}

// A built-in theme is named in the chosen language; a theme of the user's
// own keeps the name it was given.
TEST_F(SettingsViewTest, TheAppearanceRowNamesABuiltInThemeInTheLanguageAndAnOwnThemeAsGiven)
{
    // Without a transition the new theme is in place when setValue() returns, so the row can be
    // read on the next line.
    skinNotifier().setTransitionDuration(0);
    const auto wear = [](ThemeSpec spec) {
        skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec)));
    };
    // The notifier is shared by all tests, so the theme worn before is held here and put back at
    // the end. The checks in between are EXPECTs, which do not leave the test early and skip that.
    const std::shared_ptr<const KestuSkin> before = skinNotifier().valuePtr();
    wear(KestuSkin::darkSpec());
    SettingsView* view = showView();
    // Looks the row up anew each time, by the title in the current language: after the switch to
    // German the old title no longer finds it, and an old row pointer could be gone.
    const auto shown = [view] { return view->rowTitled(appStrings().settingsModuleAppearance())->value(); };
    EXPECT_EQ(shown(), appStrings().themeDark());

    setLocale(Locale{QStringLiteral("de"), {}, {}});
    // Guards the next check: were the German name also "Dark", a row that ignored the switch would
    // pass.
    EXPECT_NE(appStrings().themeDark(), QStringLiteral("Dark"));
    EXPECT_EQ(shown(), appStrings().themeDark());
    wear(KestuSkin::lightSpec());
    EXPECT_EQ(shown(), appStrings().themeLight());

    ThemeSpec own = KestuSkin::darkSpec();
    // Only the name differs from the built-in dark theme, so a row that recognised themes by their
    // colours would wrongly show the translated dark name here.
    own.name = QStringLiteral("Meine Nacht");
    wear(own);
    EXPECT_EQ(shown(), QStringLiteral("Meine Nacht"));
    skinNotifier().setValue(before);
}

// Each case gives the updater's state and whether it can update itself, then what the row must
// show. Only an available update is bold and in the success colour; downloading, ready and
// installing take no tap.
TEST_F(SettingsViewTest, TheUpdateRowFollowsEveryState)
{
    const AppLocalizations& s = appStrings();
    struct Case {
        UpdateState state;
        bool selfUpdate;
        QString subtitle;
        Icon trailing;
        bool tappable;
        bool bold;
    };
    const QString v = QStringLiteral("v0.0.3.0");
    const Case cases[] = {
        {UpdateState::idle, true, s.settingsUpdateLatest(), Icons::refresh, true, false},
        {UpdateState::idle, false, s.settingsUpdateDownload(), Icons::openInNew, true, false},
        {UpdateState::checking, true, s.settingsUpdateChecking(), Icons::hourglassEmpty, true, false},
        {UpdateState::available, true, s.settingsUpdateAvailable(v), Icons::download, true, true},
        {UpdateState::downloading, true, s.settingsUpdateProgress(v, 43), Icons::downloading, false, false},
        {UpdateState::ready, true, s.settingsUpdateReady(v), Icons::restartAlt, false, false},
        {UpdateState::installing, true, s.settingsUpdateInstalling(v), Icons::restartAlt, false, false},
        {UpdateState::failed, false, s.settingsUpdateFailed(), Icons::refresh, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        // Replaces the global updater, so the row is made after this call and deleted before the
        // next round, as it is built on the updater it was given.
        useUpdater(c.selfUpdate);
        auto* row = new UpdateRow(desktopUpdate());
        // The fraction 0.4271 is 42.71 percent and the downloading case expects 43, so the row
        // must round and not cut off. The other states get the same values, and their subtitles
        // show no percentage.
        desktopUpdate().showStateForPreview(c.state, v, 0.4271);
        EXPECT_EQ(row->subtitle(), c.subtitle);
        EXPECT_EQ(row->trailingIcon(), c.trailing);
        EXPECT_EQ(row->hasTap(), c.tappable);
        EXPECT_EQ(row->titleBold(), c.bold);
        EXPECT_EQ(row->iconColor(), c.bold ? skinOf(row).success : skinOf(row).subtext);
        delete row;
    }
}

// Uses the updater without self-update from SetUp(). The key is sent straight to the row, which
// needs no window around it.
TEST_F(SettingsViewTest, WithoutSelfUpdateTheIdleAndFailedRowsOpenTheDownloadPage)
{
    auto launches = recordLaunches();
    auto* row = new UpdateRow(desktopUpdate());
    row->resize(400, 60);
    // Checking is tried as well and opens the page like the other two, which makes three launches.
    for (UpdateState state : {UpdateState::idle, UpdateState::failed, UpdateState::checking}) {
        desktopUpdate().showStateForPreview(state, std::nullopt, std::nullopt);
        QTest::keyClick(row, Qt::Key_Return);
    }
    EXPECT_EQ(launches->opened, (QList<QUrl>{kSettingsTestDownloadPage, kSettingsTestDownloadPage,
                                             kSettingsTestDownloadPage}));
    // Downloading: nothing happens.
    desktopUpdate().showStateForPreview(UpdateState::downloading, QStringLiteral("v1"), std::nullopt);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(launches->opened.size(), 3);
    // A download whose progress is not known yet reads as 0 percent.
    EXPECT_EQ(row->subtitle(), appStrings().settingsUpdateProgress(QStringLiteral("v1"), 0));
    // Deleted here, while the updater it was built on still exists; TearDown() removes that.
    delete row;
}

TEST_F(SettingsViewTest, TheLanguagePickerListsTheSystemRowThenEveryLanguageAndSetsTheChoice)
{
    const AppLocalizations& s = appStrings();
    SettingsView* view = showView();
    EXPECT_EQ(view->rowTitled(s.settingsLanguage())->value(), s.languageSystem());

    LanguageSheet* sheet = view->pickLanguage();
    QStringList codes;
    // Row 0 is the system choice with an empty code, then the languages follow by code, so index 2
    // is "de" in the lines below.
    for (ModuleRow* row : sheet->rows())
        codes.append(LanguageSheet::codeOf(row));
    EXPECT_EQ(codes, (QStringList{QString(), QStringLiteral("ar"), QStringLiteral("de"), QStringLiteral("en"),
                                  QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("hi"),
                                  QStringLiteral("id"), QStringLiteral("it"), QStringLiteral("ja"),
                                  QStringLiteral("pt"), QStringLiteral("ru"), QStringLiteral("tr"),
                                  QStringLiteral("zh")}));
    EXPECT_EQ(sheet->rows()[0]->trailingIcon(), Icons::check);
    // Languages are named in their own language, here while the rest of the screen is still
    // English.
    EXPECT_EQ(sheet->rows()[2]->title(), QStringLiteral("Deutsch"));

    // A QPointer turns null when its object is destroyed, so it can tell that the sheet is gone
    // without touching freed memory.
    QPointer<LanguageSheet> open(sheet);
    QTest::keyClick(sheet->rows()[2], Qt::Key_Return);
    // Objects released with deleteLater() wait for an event loop, and none runs in the test, so
    // the pending deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(open);
    ASSERT_TRUE(localeNotifier().value().has_value());
    EXPECT_EQ(localeNotifier().value()->languageCode, QStringLiteral("de"));
    // The strings are fetched again, because s was taken before the switch to German.
    EXPECT_EQ(view->rowTitled(appStrings().settingsLanguage())->value(), QStringLiteral("Deutsch"));

    // Ticked now: German. The system row takes the choice away again.
    sheet = view->pickLanguage();
    EXPECT_TRUE(sheet->rows()[0]->trailingIcon().isNull());
    EXPECT_EQ(sheet->rows()[2]->trailingIcon(), Icons::check);
    QTest::keyClick(sheet->rows()[0], Qt::Key_Return);
    // No value means that the system decides, and the system is pinned to English, so the picker
    // is back where it began.
    EXPECT_FALSE(localeNotifier().value().has_value());
    EXPECT_EQ(view->rowTitled(appStrings().settingsLanguage())->value(), appStrings().languageSystem());
}

// A sheet closed by a pointer or by Escape hands the keyboard back without
// the ring that only keyboard navigation shows, also when the language
// switch it made rebuilt every row behind it.
TEST_F(SettingsViewTest, ClosingTheLanguageSheetLeavesNoFocusRingBehind)
{
    SettingsView* view = showView();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Returns the name and class of the first pressable showing a ring, or an empty string if none
    // does, so a failure says which widget is at fault.
    const auto ringShown = [this] {
        for (Pressable* pressable : window.findChildren<Pressable*>())
            if (pressable->isFocusShown())
                return pressable->objectName() + QStringLiteral(" ") + QString::fromLatin1(pressable->metaObject()->className());
        return QString();
    };
    // The Escape round runs first and keeps the language; the second picks German, so the focus
    // must return to a row that was rebuilt meanwhile.
    for (const bool switchLanguage : {false, true}) {
        SCOPED_TRACE(switchLanguage ? "language switched" : "closed by Escape");
        ModuleRow* row = view->rowTitled(appStrings().settingsLanguage());
        ASSERT_TRUE(row);
        // Opened with the pointer and not through pickLanguage(), since how the sheet was opened
        // bears on whether a ring may show.
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        auto* sheet = window.findChild<LanguageSheet*>();
        ASSERT_TRUE(sheet);
        if (switchLanguage) {
            ModuleRow* german = sheet->rows()[2];
            QTest::mouseClick(german, Qt::LeftButton, {}, german->rect().center());
        } else {
            QTest::keyClick(sheet, Qt::Key_Escape);
        }
        // The sheet is destroyed first and the remaining events run afterwards, so focus changes
        // caused by its closing are done before the ring is looked for.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.findChild<LanguageSheet*>());
        EXPECT_EQ(ringShown(), QString());
    }
}

}  // namespace
}  // namespace kestu
