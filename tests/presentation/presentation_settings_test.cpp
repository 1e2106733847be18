// The show settings: what the working values take from a deck and what Save
// writes back for the author and for any other member, the autoplay choices,
// a stored "all" that stays unless a role is chosen, and the dialog's
// controls for each of them.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include "app/core/locale.h"
#include "app/screens/work/presentation/presentation_settings.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/themed_dropdown.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using Json = nlohmann::ordered_json;

// The keys go in front of "slides" as they stand, so each pair passed in must end with its own
// comma. R"("auto":7,)" gives {"v":1,"auto":7,"slides":[]}, and an empty string still gives a
// valid deck.
PresentationData settingsDeck(const std::string& keys)
{
    return PresentationData::decode(R"({"v":1,)" + keys + R"("slides":[]})");
}

TEST(PresentationSettingsValues, SaveWritesWhatEachMemberMayChange)
{
    // Holds the seven keys the settings write, plus two probes. "x" is a key the settings do not
    // know and must come back untouched. The roles are stored as 7,3, out of order, so a rewritten
    // rule can be told from one copied as it was.
    const std::string full =
        R"("starts":1900000000,"calendar":true,"invite":{"all":false,"users":[9,4],"roles":[2]},)"
        R"("presentBy":"roles:7,3","presenters":[5],"auto":7,"transition":"spin","x":1,)";
    struct Case {
        const char* name;
        std::string keys;
        // Passed to result(). When false, only the interval and the transition are taken from the
        // working values and the other keys come from the deck.
        bool author;
        std::function<void(PresentationSettings&)> change;
        std::string written;
    };
    // The expected texts fix the order of the keys too. Keys the deck already held keep their
    // place, and the others follow as auto, transition, starts, calendar, presenters, presentBy,
    // invite. "v" and "slides" are not part of the result.
    const Case cases[] = {
        {"a member changes only the interval and the change", full, false,
         [](PresentationSettings& v) {
             // All four changes reach the working values, but only the first two may be written
             // for a member. The cleared start and the added presenter 8 must not show up, and the
             // roles stay "7,3" because the stored rule is not rewritten.
             v.autoSeconds = 10;
             v.chooseTransition("fade");
             v.clearStart();
             v.presenters.push_back(8);
         },
         R"({"starts":1900000000,"calendar":true,"invite":{"all":false,"users":[9,4],"roles":[2]},)"
         R"("presentBy":"roles:7,3","presenters":[5],"auto":10,"transition":"fade","x":1})"},
        {"an unknown transition goes back unchanged; roles ascending; held order kept", full, true,
         [](PresentationSettings& v) {
             // toggle() adds an id that is not held and takes away one that is. The users go from
             // 9,4 to 9,4,6 and then, without the 9, to 4,6. The roles 7,3 with 1 added are
             // written as 1,3,7.
             PresentationSettings::toggle(v.presentingRoles, 1);
             PresentationSettings::toggle(v.invitedUsers, 6);
             PresentationSettings::toggle(v.invitedUsers, 9);
         },
         R"({"starts":1900000000,"calendar":true,"invite":{"all":false,"users":[4,6],"roles":[2]},)"
         R"("presentBy":"roles:1,3,7","presenters":[5],"auto":7,"transition":"spin","x":1})"},
        {"no start: starts 0, the hidden invitations kept, calendar off", full, true,
         [](PresentationSettings& v) { v.clearStart(); },
         R"({"starts":0,"calendar":false,"invite":{"all":false,"users":[9,4],"roles":[2]},)"
         R"("presentBy":"roles:3,7","presenters":[5],"auto":7,"transition":"spin","x":1})"},
        {"a stored all stays all", R"("presentBy":"all",)", true, [](PresentationSettings&) {},
         R"({"presentBy":"all","auto":0,"transition":"none","starts":0,"calendar":false,"presenters":[],)"
         R"("invite":{"all":false,"users":[],"roles":[]}})"},
        {"all with a role chosen", R"("presentBy":"all",)", true,
         [](PresentationSettings& v) { PresentationSettings::toggle(v.presentingRoles, 4); },
         R"({"presentBy":"roles:4","auto":0,"transition":"none","starts":0,"calendar":false,"presenters":[],)"
         R"("invite":{"all":false,"users":[],"roles":[]}})"},
        {"the last role taken away", R"("presentBy":"roles:4",)", true,
         [](PresentationSettings& v) { PresentationSettings::toggle(v.presentingRoles, 4); },
         R"({"presentBy":"creator","auto":0,"transition":"none","starts":0,"calendar":false,"presenters":[],)"
         R"("invite":{"all":false,"users":[],"roles":[]}})"},
        {"an interval above 120 and starts as text", R"("auto":500,"starts":"soon",)", true,
         [](PresentationSettings&) {},
         R"({"auto":120,"starts":0,"transition":"none","calendar":false,"presenters":[],"presentBy":"creator",)"
         R"("invite":{"all":false,"users":[],"roles":[]}})"},
    };
    for (const Case& c : cases) {
        const PresentationData deck = settingsDeck(c.keys);
        // The working values are separate from the deck, which is handed to result() again so that
        // keys the settings do not own or may not change can be copied from it.
        PresentationSettings values = PresentationSettings::of(deck);
        c.change(values);
        // Compares the dumped text and not the parsed JSON, so a key that moves to another place
        // fails the case even when its value is right.
        EXPECT_EQ(values.result(deck, c.author).dump(), c.written) << c.name;
    }
}

TEST(PresentationSettingsValues, TheValuesTakenFromADeck)
{
    // Each list mixes good entries with ones to be dropped: "x", -1 and 2.5 are not ids, and the
    // second 3 and the second 5 are repeats. What is left keeps the order in which it was stored.
    const PresentationSettings values = PresentationSettings::of(settingsDeck(
        R"("starts":1900000000,"calendar":1,"presentBy":"roles:3,x,3,8","presenters":[5,-1,5,2.5,6],"transition":"spin",)"));
    // Must stop the test when there is no start, because the next line reads through the optional.
    ASSERT_TRUE(values.start);
    EXPECT_EQ(values.start->toSecsSinceEpoch(), 1900000000);
    EXPECT_FALSE(values.calendar);  // only the literal true
    EXPECT_EQ(values.presentingRoles, (std::vector<std::uint64_t>{3, 8}));
    EXPECT_EQ(values.presenters, (std::vector<std::uint64_t>{5, 6}));
    // An unknown transition is shown as "none" but not replaced in the values: the Save cases
    // above write "spin" back unless another one is chosen.
    EXPECT_EQ(values.shownTransition(), "none");
    // An interval outside the usual list is put in at its sorted place, so 7 lands between 5 and
    // 10. One that is already listed, such as 30, is not repeated.
    EXPECT_EQ(PresentationSettings::autoplayChoices(7), (std::vector<int>{0, 5, 7, 10, 15, 30, 60}));
    EXPECT_EQ(PresentationSettings::autoplayChoices(30), (std::vector<int>{0, 5, 10, 15, 30, 60}));
}

TEST(PresentationSettingsDialogTest, AMemberSeesTheTwoDropdownsAndTheAuthorTheRest)
{
    tests::TempAppFolder folder;
    QWidget window;
    window.resize(900, 800);
    window.show();
    User member;
    member.set_id(4);
    member.set_username("bo");
    Role role;
    role.set_id(2);
    role.set_name("Leads");
    const PresentationData deck = settingsDeck(R"("starts":1900000000,"calendar":true,)");
    auto* other = new PresentationSettingsDialog(&window, deck, false, {member}, {role});
    other->refresh();
    EXPECT_NE(other->findChild<ThemedDropdown*>(QStringLiteral("autoplay")), nullptr);
    EXPECT_NE(other->findChild<ThemedDropdown*>(QStringLiteral("transition")), nullptr);
    // findChild also finds hidden children, so a null here means the control was never built for a
    // member, not just that it is out of sight.
    EXPECT_EQ(other->findChild<SwitchRow*>(QStringLiteral("calendar")), nullptr);
    EXPECT_EQ(other->findChild<WorkRuleChips*>(QStringLiteral("presenterChips")), nullptr);
    delete other;

    auto* author = new PresentationSettingsDialog(&window, deck, true, {member}, {role});
    author->refresh();
    // The deck names no presenters, so these chips are the ones on offer. Roles come before
    // members, a role under its name and a member under the username with an @.
    auto* presenters = author->findChild<WorkRuleChips*>(QStringLiteral("presenterChips"));
    ASSERT_NE(presenters, nullptr);
    ASSERT_EQ(presenters->chips().size(), 2u);
    EXPECT_EQ(presenters->chips()[0].label, QStringLiteral("Leads"));
    EXPECT_EQ(presenters->chips()[1].label, QStringLiteral("@bo"));
    EXPECT_NE(author->findChild<WorkRuleChips*>(QStringLiteral("inviteChips")), nullptr);
    EXPECT_TRUE(author->findChild<SwitchRow*>(QStringLiteral("calendar"))->value());
    // Without a start the calendar cannot be switched and nobody is invited.
    author->values().clearStart();
    author->refresh();
    // A widget given to deleteLater() stays a child of its parent until its deferred delete is
    // delivered, and processEvents() does not promise to do that. Delivering it here keeps
    // findChild from returning a row from before the refresh.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* calendar = author->findChild<SwitchRow*>(QStringLiteral("calendar"));
    ASSERT_NE(calendar, nullptr);
    EXPECT_FALSE(calendar->value());
    // The switch is still there without a start, so the click has a target. The values are read
    // afterwards, because the working value must stay false as well as the picture.
    QTest::mouseClick(calendar, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(author->values().calendar);
    EXPECT_EQ(author->findChild<WorkRuleChips*>(QStringLiteral("inviteChips")), nullptr);
    delete author;
}

TEST(PresentationSettingsDialogTest, TheStartReadsInTheProgramsLanguageWithoutSeconds)
{
    tests::TempAppFolder folder;
    QWidget window;
    window.resize(900, 800);
    window.show();
    // The system's own locale writes the seconds: it must not be the one read.
    const QLocale system;
    QLocale::setDefault(QLocale::c());
    // 17 seconds past a minute.
    const std::int64_t starts = 1'900'000'017;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(starts);
    const PresentationData deck = settingsDeck(R"("starts":1900000017,)");
    const struct {
        const char* language;
        const char* clock;  // the language's hour and minute
    } cases[] = {{"de", "HH:mm"}, {"ru", "HH:mm"}, {"en", "h:mm AP"}};
    // One dialog left open while the language changes under it.
    auto* author = new PresentationSettingsDialog(&window, deck, true, {}, {});
    for (const auto& c : cases) {
        setLocale(Locale{QString::fromLatin1(c.language), {}, {}});
        QCoreApplication::processEvents();
        QWidget* when = nullptr;
        int shown = 0;
        // Looks at all the buttons with this name, since an old row may still wait for its
        // deletion. isVisibleTo(author) asks whether a button would show whenever the dialog does,
        // so the dialog itself need not be on screen.
        for (QWidget* button : author->findChildren<QWidget*>(QStringLiteral("startTime")))
            if (button->isVisibleTo(author)) {
                when = button;
                ++shown;
            }
        // The row of the language before is gone, not drawn under the new one.
        EXPECT_EQ(shown, 1) << c.language;
        ASSERT_NE(when, nullptr);
        const QLocale language{QString::fromLatin1(c.language)};
        // Built from a QLocale made for the language by name, never from the default one, which is
        // set to C above. The date uses the language's short form and the clock a pattern without
        // seconds.
        const QString expected = language.toString(at.date(), QLocale::ShortFormat) + QStringLiteral(" · ") +
                                 language.toString(at.time(), QString::fromLatin1(c.clock));
        EXPECT_EQ(when->accessibleName(), expected) << c.language;
        EXPECT_FALSE(when->accessibleName().contains(QStringLiteral(":17"))) << c.language;
        // The text changes its length with the language. A button that kept its old width would
        // cut off the longer text.
        EXPECT_GE(when->width(), when->sizeHint().width()) << c.language;
    }
    delete author;
    setLocale(std::nullopt);
    // The default QLocale belongs to the whole process, so it is put back for the tests that run
    // after this one.
    QLocale::setDefault(system);
}

}  // namespace
}  // namespace kestu
