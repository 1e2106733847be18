// The theme creator: how it opens, saves and leaves, its rules, its controls
// and tabs, and the style screen's ways into it.
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/settings/style_view.h"
#include "app/screens/settings/theme_creator.h"
#include "app/screens/settings/theme_creator_controls.h"
#include "app/themes/bubble_fx.h"
#include "app/widgets/buttons.h"
#include "app/widgets/colour_picker.h"
#include "app/widgets/pressable.h"
#include "platform/accessibility.h"
#include "app/widgets/toast.h"
#include "app/desktop/desktop_chrome.h"
#include "app/desktop/desktop_window.h"
#include "tests/support/await.h"
#include "tests/support/recording_desktop.h"
#include "tests/support/painter_complaints.h"
#include "tests/support/fake_clock.h"
#include "tests/support/pictures.h"
#include "tests/support/stepped_animations.h"
#include "tests/themes/theme_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::customSpec;
using tests::waitUntil;

// The bare name counts as number one. With "My theme", "My theme 2" and "My theme 4" taken the gap
// at 3 is filled, and a lone "My theme 2" leaves the bare name free.
TEST(ThemeCreatorRules, FreshNamesTakeTheLowestFreeNumber)
{
    // Each list begins with the built-in themes, so a fresh name is looked for among those as
    // well.
    auto named = [](std::initializer_list<const char*> names) {
        QList<ThemeSpec> specs = KestuSkin::builtInSpecs();
        for (const char* name : names)
            specs << customSpec(QString::fromUtf8(name));
        return specs;
    };
    struct Case {
        QList<ThemeSpec> themes;
        const char* fresh;
    };
    const Case cases[] = {
        {named({}), "My theme"},
        {named({"Harbour"}), "My theme"},
        {named({"My theme"}), "My theme 2"},
        {named({"My theme", "My theme 2", "My theme 4"}), "My theme 3"},
        {named({"My theme 2"}), "My theme"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_freshName(c.themes), QString::fromUtf8(c.fresh)) << c.fresh;
    EXPECT_TRUE(isBuiltInThemeName(QStringLiteral("Dark")));
    // The comparison is exact in case and spaces. Trimming happens before it, on saving: there "
    // Dark " is refused.
    EXPECT_FALSE(isBuiltInThemeName(QStringLiteral("dark ")));
}

TEST(ThemeCreatorRules, ReadabilityIsTheContrastOfTextToTheMeanLuminance)
{
    // Two greys averaging a luminance of about 0.2 under white text: about
    // 1.05 / 0.25 = 4.2, under the line.
    const Argb a = 0xFF5A5A5A;  // luminance ~0.10
    const Argb b = 0xFF969696;  // luminance ~0.30
    // Pins the figure the second case rests on, so that a change to luminance() shows here first.
    ASSERT_NEAR((luminance(QColor::fromRgba(a)) + luminance(QColor::fromRgba(b))) / 2, 0.2, 0.01);
    ThemeSpec spec = customSpec(QStringLiteral("T"));
    // White has luminance 1, which makes the contrast 1.05 / (mean + 0.05).
    spec.textColor = 0xFFFFFFFF;
    struct Case {
        std::optional<QList<Argb>> backdrop;
        bool readable;
    };
    // Without a backdrop there is nothing to judge, so the theme passes. The two near blacks
    // average about 0.003, a contrast of about 20. Black and white average 0.5, and 1.05 / 0.55 is
    // about 1.9.
    const Case cases[] = {
        {std::nullopt, true},
        {QList<Argb>{a, b}, false},
        {QList<Argb>{0xFF000000, 0xFF101010}, true},
        // The luminance of the mean colour would pass here; the mean of the
        // luminances does not.
        {QList<Argb>{0xFF000000, 0xFFFFFFFF}, false},
    };
    for (const Case& c : cases) {
        spec.backdrop = c.backdrop;
        EXPECT_EQ(_readable(spec), c.readable) << (c.backdrop ? c.backdrop->size() : 0);
    }
}

TEST(ThemeCreatorRules, PalettesGiveLightOrDarkMainColoursAndMatchOnlyExactly)
{
    const auto& palettes = backdropPalettes();
    ASSERT_EQ(palettes.size(), 14);
    // The first six palettes are the light ones and the other eight the dark ones. The tolerance
    // of 0.005 leaves room for rounding to 8-bit channels, where one step is about 0.004.
    for (int i = 0; i < 14; ++i) {
        const Hsl main = hslOf(QColor::fromRgba(mainForBackdrop(palettes[i])));
        EXPECT_NEAR(main.lightness, i < 6 ? 0.93 : 0.11, 0.005) << "palette " << i + 1;
        EXPECT_EQ(qAlpha(mainForBackdrop(palettes[i])), 255);
    }
    const QList<Argb> first = palettes[0];
    QList<Argb> turned = first;
    // The swap gives a different list because the first two colours of this palette differ.
    std::swap(turned[0], turned[1]);
    EXPECT_TRUE(_sameColors(first, first));
    EXPECT_FALSE(_sameColors(std::nullopt, first));
    EXPECT_FALSE(_sameColors(turned, first)) << "order counts";
    // A list that merely starts the same is no match: the lengths have to agree too.
    EXPECT_FALSE(_sameColors(first.mid(0, 3), first));
}

// Shows a real window and opens the creator over it. `closed` holds the answer of the latest
// opening and is done once that page has gone, so a test calls leave() or presses a button and
// then waits on gone(). At 1000 pixels the window starts in the side-by-side layout.
class ThemeCreatorTest : public tests::ThemeFixture {
protected:
    void SetUp() override
    {
        tests::ThemeFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // Holds for the whole process, so TearDown lifts it again with nullopt.
        platform::accessibility().overrideReduceMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1000, 720);
        // Notices are read back through appMessenger(), which needs a window to show them in.
        installAppMessenger(window.get());
        window->show();
        // The creator puts its theme on after its first frame, and a window that is not yet
        // exposed gets no frames.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        await(loadSavedSkin());
    }
    void TearDown() override
    {
        // The window goes first, with a page that may still be open: closing such a page puts the
        // earlier theme back, and for that the state of the base fixture has to be there.
        window.reset();
        platform::accessibility().overrideReduceMotion(std::nullopt);
        tests::ThemeFixture::TearDown();
    }

    // Opens the page and waits until its name field is filled, the sign that the first frame has
    // run and the working theme is worn. With both arguments empty it starts from the worn theme
    // under a fresh name; `editing` keeps that theme's own name, `startFrom` copies a theme under
    // a fresh one.
    ThemeCreator* open(std::optional<ThemeSpec> editing = {}, std::optional<ThemeSpec> startFrom = {})
    {
        // Replaces the future of an earlier opening, so gone() is false again until this page has
        // left.
        closed.emplace(tests::futureOf(showThemeCreator(window.get(), std::move(editing), std::move(startFrom))));
        ThemeCreator* creator = openThemeCreatorOf(window.get());
        EXPECT_NE(creator, nullptr);
        // After the first frame the working theme is worn.
        waitUntil([creator] { return creator && !creator->nameField()->text().isEmpty(); });
        QCoreApplication::processEvents();
        return creator;
    }

    // Looks a child up by object name, null when there is none. The panel makes its controls again
    // after many choices, so tests ask anew instead of keeping pointers.
    template <class T = QWidget>
    T* in(QWidget* root, const char* name)
    {
        return root->findChild<T*>(QLatin1String(name));
    }

    // Clicks the middle of the target and then handles the waiting events. A null target ends this
    // helper alone; the calling test goes on.
    void tap(QWidget* target)
    {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
        QCoreApplication::processEvents();
    }

    void typeName(ThemeCreator* creator, const QString& name)
    {
        // Selected first, so that the typed text takes the place of the old name.
        creator->nameField()->selectAll();
        QTest::keyClicks(creator->nameField(), name);
    }

    // False before the first opening as well as while a page is up or fading out.
    bool gone() { return closed && closed->isDone(); }

    std::unique_ptr<QWidget> window;
    std::optional<Future<bool>> closed;
};

TEST_F(ThemeCreatorTest, OpensOnTheWornThemeAnOwnThemeOrACopyAndWearsItAfterTheFirstFrame)
{
    // Takes the bare name, so that a new theme and a copy both have to become "My theme 2".
    ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("My theme")))));
    const ThemeSpec harbour = customSpec(QStringLiteral("Harbour")).copyWith({.accent = 0xFF00AA88});
    ASSERT_TRUE(await(saveCustomTheme(harbour)));
    struct Case {
        std::optional<ThemeSpec> editing;
        std::optional<ThemeSpec> startFrom;
        QString name;
        Argb accent;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, QStringLiteral("My theme 2"), KestuSkin::darkSpec().accent},
        {harbour, std::nullopt, QStringLiteral("Harbour"), 0xFF00AA88},
        {std::nullopt, KestuSkin::ocean(), QStringLiteral("My theme 2"), KestuSkin::ocean().accent},
    };
    for (const Case& c : cases) {
        // Each round starts from Dark: the first case copies its accent, and leaving has to bring
        // it back.
        applyTheme(KestuSkin::darkSpec());
        ThemeCreator* creator = open(c.editing, c.startFrom);
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(creator->nameField()->text(), c.name);
        EXPECT_EQ(creator->spec().name, c.name);
        EXPECT_FALSE(creator->spec().builtIn) << "a copy is never built in";
        EXPECT_EQ(creator->spec().accent, c.accent);
        EXPECT_EQ(skinNotifier().value().name, c.name) << "the working theme is worn";
        EXPECT_EQ(creator->tab(), 0);
        creator->leave(false);
        ASSERT_TRUE(waitUntil([this] { return gone(); }));
        EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Dark"));
    }
}

TEST_F(ThemeCreatorTest, OpeningSavingAndLeavingDrawWithoutAPainterComplaint)
{
    // Collects from here on, so it stands before the page is opened.
    tests::PainterComplaints complaints;
    ThemeCreator* creator = open();
    ASSERT_NE(creator, nullptr);
    // Drawn while it fades in, and again once in.
    window->repaint();
    // The page takes this attribute once it has faded in, which makes it the sign that the fade is
    // over.
    ASSERT_TRUE(waitUntil([&] { return creator->testAttribute(Qt::WA_OpaquePaintEvent); }));
    creator->_edit(creator->spec().copyWith({.accent = 0xFF2288AA}));
    typeName(creator, QStringLiteral("Painted"));
    tap(in(creator, "creatorSave"));
    // Every step of the fade out is drawn.
    ASSERT_TRUE(waitUntil([&] {
        // Drawn inside the condition, so each look at gone() comes after a full paint of the fade
        // as it then stands.
        window->repaint();
        return gone();
    }));
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Painted"));
    EXPECT_TRUE(complaints.seen().isEmpty()) << complaints.seen().join(QLatin1Char('\n')).toStdString();
}

// In a window that draws its own caption the page must cover the program area exactly and leave
// the caption free, or the window could not be minimised or moved while a theme is being made.
TEST_F(ThemeCreatorTest, TheWindowsCaptionStaysInReachWhileThePageIsOpen)
{
    // Shared with the recording window, which is moved into the host; the test reads the request
    // to minimise from its own copy of the pointer.
    auto record = std::make_shared<tests::WindowRecord>();
    DesktopWindow host;
    host.setPlatform(std::make_unique<tests::RecordingWindow>(record), nullptr, nullptr);
    auto* program = new QWidget;
    auto* inside = new QWidget(program);
    DesktopChrome chrome(host, program);
    chrome.resize(900, 640);
    chrome.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chrome));

    // Opened from a widget deep in the program, not from the window: the page has to find the area
    // to cover by itself.
    closed.emplace(tests::futureOf(showThemeCreator(inside, std::nullopt, std::nullopt)));
    ThemeCreator* creator = openThemeCreatorOf(&chrome);
    ASSERT_NE(creator, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !creator->nameField()->text().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return creator->testAttribute(Qt::WA_OpaquePaintEvent); }));
    // The page covers the program under the caption, all of it.
    WindowCaption* caption = chrome.caption();
    // Both rectangles are put into the chrome's coordinates, since the page and the program may
    // have different parents.
    const QRect page(creator->mapTo(&chrome, QPoint(0, 0)), creator->size());
    EXPECT_EQ(page, QRect(program->mapTo(&chrome, QPoint(0, 0)), program->size()));
    EXPECT_FALSE(page.intersects(caption->geometry()));
    // Its buttons still answer: minimise.
    const QPoint minimise(caption->width() - (36 + 36 + 18), 12);
    // childAt() gives the topmost widget, so this also shows that nothing of the page lies over
    // the button. The point is 90 pixels in from the caption's right edge.
    EXPECT_EQ(chrome.childAt(caption->mapTo(&chrome, minimise)), caption);
    QTest::mouseClick(caption, Qt::LeftButton, {}, minimise);
    EXPECT_TRUE(record->minimized);
    creator->leave(false);
    ASSERT_TRUE(waitUntil([this] { return gone(); }));
}

// The name decides what a save does: the same name replaces the stored theme, a new one is stored
// beside it, blanks become a fresh name, and a built-in name is refused after trimming with the
// page left open.
TEST_F(ThemeCreatorTest, SavingReplacesRenamesFillsBlanksAndRefusesBuiltInNames)
{
    const ThemeSpec harbour = customSpec(QStringLiteral("Harbour"));
    struct Case {
        const char* typed;
        QStringList stored;  // names afterwards
        bool closes;
    };
    const Case cases[] = {
        {"Harbour", {"Harbour"}, true},
        {"Harbour 2", {"Harbour", "Harbour 2"}, true},
        {"   ", {"Harbour", "My theme"}, true},
        {"  Dark ", {"Harbour"}, false},
        {"Light", {"Harbour"}, false},
    };
    for (const Case& c : cases) {
        // Empties the stored list, so that each case begins with Harbour alone and the names
        // afterwards can be compared whole.
        prefs().remove(QStringLiteral("kestu.themes.custom"));
        ASSERT_TRUE(await(saveCustomTheme(harbour)));
        applyTheme(KestuSkin::darkSpec());
        ThemeCreator* creator = open(harbour);
        ASSERT_NE(creator, nullptr);
        // Marks the save: wherever this accent turns up later, the edited theme was stored or
        // worn.
        creator->_edit(creator->spec().copyWith({.accent = 0xFF123456}));
        typeName(creator, QString::fromUtf8(c.typed));
        tap(in(creator, "creatorSave"));
        if (c.closes) {
            ASSERT_TRUE(waitUntil([this] { return gone(); })) << c.typed;
            EXPECT_EQ(activeThemeSpec().accent, 0xFF123456u) << "a stored save keeps the theme";
        } else {
            // A refused save leaves the page open, with a line at the name and saving() false, so
            // that it can be tried again.
            QCoreApplication::processEvents();
            EXPECT_FALSE(gone()) << c.typed;
            EXPECT_EQ(creator->nameError(), appStrings().themeNameBuiltIn()) << c.typed;
            EXPECT_FALSE(creator->saving());
            typeName(creator, QStringLiteral("x"));
            EXPECT_TRUE(creator->nameError().isEmpty()) << "typing takes the line away";
            creator->leave(false);
            ASSERT_TRUE(waitUntil([this] { return gone(); }));
        }
        EXPECT_EQ(tests::namesOf(loadCustomThemes()), c.stored) << c.typed;
        const auto stored = loadCustomThemes();
        // The first stored theme is Harbour in each case. It takes the new accent when the typed
        // name was its own, and keeps the old one when the save went to another name or was
        // refused.
        EXPECT_EQ(stored.at(0).accent, QString::fromUtf8(c.typed) == QStringLiteral("Harbour")
                                           ? 0xFF123456u
                                           : harbour.accent)
            << "a renamed save leaves the old theme as it was";
    }
}

TEST_F(ThemeCreatorTest, AFullShelfRefusesANewNameWithANoticeButReplacesAStoredOne)
{
    // Fills the shelf to its limit with "Own 0", "Own 1" and so on, each at the index of its
    // number.
    for (int i = 0; i < kCustomThemeShelf; ++i)
        ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Own %1").arg(i)))));
    // The page opens as usual on a full shelf; the limit is met at the save, under a fresh name.
    ThemeCreator* creator = open();
    creator->_edit(creator->spec().copyWith({.accent = 0xFF0000FF}));
    tap(in(creator, "creatorSave"));
    ASSERT_TRUE(waitUntil([] { return appMessenger()->isShowing(); }));
    EXPECT_EQ(appMessenger()->currentText(), appStrings().qthemeShelfFull(kCustomThemeShelf));
    EXPECT_FALSE(gone());
    EXPECT_FALSE(creator->saving());
    EXPECT_EQ(creator->spec().accent, 0xFF0000FFu) << "the edits stay";
    EXPECT_EQ(loadCustomThemes().size(), kCustomThemeShelf);

    // A stored name needs no new place, so this save goes through. It replaces the theme where it
    // stands: the count stays, and index 7 holds the new accent.
    typeName(creator, QStringLiteral("Own 7"));
    tap(in(creator, "creatorSave"));
    ASSERT_TRUE(waitUntil([this] { return gone(); }));
    EXPECT_EQ(loadCustomThemes().size(), kCustomThemeShelf);
    EXPECT_EQ(loadCustomThemes().at(7).accent, 0xFF0000FFu);
}

TEST_F(ThemeCreatorTest, EveryWayOutButAStoredSaveWearsTheThemeFromBefore)
{
    applyTheme(KestuSkin::ocean());
    enum class Way { cancel, escape, backButton, saved };
    // The save comes last because it leaves "My theme" stored and worn, and the other ways expect
    // Ocean to be the theme from before.
    for (const Way way : {Way::cancel, Way::escape, Way::backButton, Way::saved}) {
        ThemeCreator* creator = open();
        // Two values are changed, so that the way back is checked on more than the accent.
        creator->_edit(creator->spec().copyWith({.accent = 0xFFAB0000, .radius = 3}));
        EXPECT_EQ(activeThemeSpec().accent, 0xFFAB0000u) << "edits are worn at once";
        switch (way) {
        case Way::cancel:
            tap(in(creator, "creatorCancel"));
            break;
        case Way::escape:
            QTest::keyClick(creator->nameField(), Qt::Key_Escape);
            break;
        case Way::backButton:
            // Clicked over the sample chat and then on the page's own surface, since the chat is a
            // widget of its own. After both the page has to end up gone, with the old theme on.
            QTest::mouseClick(creator->previewChat(), Qt::BackButton);
            QTest::mouseClick(creator, Qt::BackButton, Qt::NoModifier, QPoint(5, 300));
            break;
        case Way::saved:
            tap(in(creator, "creatorSave"));
            break;
        }
        ASSERT_TRUE(waitUntil([this] { return gone(); })) << int(way);
        if (way == Way::saved) {
            EXPECT_EQ(activeThemeSpec().accent, 0xFFAB0000u);
            EXPECT_EQ(skinNotifier().value().name, QStringLiteral("My theme"));
        } else {
            EXPECT_EQ(skinNotifier().value().name, KestuSkin::ocean().name) << int(way);
            EXPECT_EQ(activeThemeSpec().radius, KestuSkin::ocean().radius) << int(way);
        }
    }
}

// After Cancel or Escape the theme from before stays on, whatever the page
// had started: a slider's frame still pending, a slider let go or a
// picture's upload answering during the fade, its first frame not yet run.
TEST_F(ThemeCreatorTest, OnceLeftNothingThePageStartedPutsItsThemeOn)
{
    applyTheme(KestuSkin::ocean());
    // An accent that is never saved, so finding it worn after leaving means something of the page
    // came through late.
    const Argb unsaved = 0xFFAB0000;
    struct Case {
        const char* what;
        std::function<void(ThemeCreator&)> before;  // while the page is up
        std::function<void(ThemeCreator&)> after;   // once left, during the fade
    };
    const Case cases[] = {
        {"a slider frame still pending",
         [&](ThemeCreator& c) {
             // The first slide is worn at once and opens a frame; the second waits for that frame
             // to end. Leaving therefore meets a change still on its way.
             c.slide(c.spec().copyWith({.radius = 3}));
             c.slide(c.spec().copyWith({.accent = unsaved}));
         },
         [](ThemeCreator&) {}},
        {"a slider let go during the fade", [](ThemeCreator&) {},
         [&](ThemeCreator& c) { c.slide(c.spec().copyWith({.accent = unsaved})); }},
        {"a picture's answer during the fade", [](ThemeCreator&) {},
         [&](ThemeCreator& c) { c._edit(c.spec().copyWith({.accent = unsaved})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made before the page, so that the page's frames wait for advance() and not for real
        // time.
        tests::FakeClock clock;
        ThemeCreator* creator = open();
        ASSERT_NE(creator, nullptr);
        c.before(*creator);
        // The order is the point: leave, then the late answer, then a whole frame, by whose end
        // anything still waiting would have been worn.
        creator->leave(false);
        c.after(*creator);
        clock.advance(ThemeCreator::kFrameMs);
        ASSERT_TRUE(waitUntil([this] { return gone(); }));
        EXPECT_EQ(skinNotifier().value().name, KestuSkin::ocean().name);
        EXPECT_NE(activeThemeSpec().accent, unsaved);
        // The stored name counts as well as the worn one, because the next start reads it.
        EXPECT_EQ(prefs().getString(QStringLiteral("kestu.skin")), KestuSkin::ocean().name);
    }

    // Left before its first frame ran.
    closed.emplace(tests::futureOf(showThemeCreator(window.get(), std::nullopt, std::nullopt)));
    // Without open() and its wait the page is still before its first frame, the one that would put
    // the working theme on.
    ThemeCreator* early = openThemeCreatorOf(window.get());
    ASSERT_NE(early, nullptr);
    early->leave(false);
    ASSERT_TRUE(waitUntil([this] { return gone(); }));
    EXPECT_EQ(skinNotifier().value().name, KestuSkin::ocean().name);
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.skin")), KestuSkin::ocean().name);
}

TEST_F(ThemeCreatorTest, EscapeLeavesWhateverHeldTheKeyboardWhenThePageOpened)
{
    // As in the program: a row of the page below holds the focus when the
    // creator opens, and keys go to whatever holds it.
    applyTheme(KestuSkin::ocean());
    auto* below = new QLineEdit(window.get());
    below->show();
    below->setFocus(Qt::OtherFocusReason);
    ThemeCreator* creator = open();
    // The window's focus widget is where typed keys would go, so it has to be the page or
    // something inside it.
    QWidget* focused = window->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused == creator || creator->isAncestorOf(focused)) << "the page takes the keyboard";
    // A re-skin makes the page below again, and the focus can land there,
    // under the creator: Escape is still the creator's.
    below->setFocus(Qt::OtherFocusReason);
    // Sent to the field under the page, not to the page, which has to catch the key all the same.
    QTest::keyClick(below, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return gone(); }));
    EXPECT_EQ(skinNotifier().value().name, KestuSkin::ocean().name);
}

TEST_F(ThemeCreatorTest, ASecondPressWhileSavingIsIgnoredAndAFailedStoreKeepsThePageAndSaysWhy)
{
    // A sync holding the themes' turn keeps the save waiting.
    holdQueries = true;
    // Its query is held back, so the sync keeps its turn until releaseQueries() and the save has
    // to queue behind it.
    auto syncing = futureOf(syncCustomThemes());
    ThemeCreator* creator = open();
    // Counted before the first press, so that the check below sees what the two presses stored
    // together.
    const std::size_t puts = putCount();
    tap(in(creator, "creatorSave"));
    EXPECT_TRUE(creator->saving());
    // saving() is already true here, and that is what has to turn the second press away.
    tap(in(creator, "creatorSave"));
    releaseQueries();
    ASSERT_TRUE(waitUntil([this] { return gone(); }));
    EXPECT_EQ(putCount(), puts + 1) << "stored once";
    // The sync is seen to its end before the preference file is taken away, so that it does not
    // run into the next part.
    ASSERT_TRUE(tests::settles(syncing));

    // The preference file cannot be replaced: storing fails.
    ThemeCreator* second = open();
    second->_edit(second->spec().copyWith({.accent = 0xFF00FF00}));
    const QString file = prefs().filePath();
    // A folder now stands where the file should be, so the next write has nowhere to go.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    tap(in(second, "creatorSave"));
    ASSERT_TRUE(waitUntil([] { return appMessenger()->isShowing(); }));
    EXPECT_FALSE(appMessenger()->currentText().isEmpty());
    EXPECT_FALSE(gone());
    EXPECT_FALSE(second->saving());
    EXPECT_EQ(second->spec().accent, 0xFF00FF00u);
    // The first page stored "My theme". The second had a fresh name of its own, which must not
    // show up after the failed store.
    EXPECT_EQ(tests::namesOf(loadCustomThemes()), QStringList{QStringLiteral("My theme")})
        << "the stored list is as it was";
    // Frees the path again, so that later preference writes find a place for their file.
    QDir(file).removeRecursively();
}

TEST_F(ThemeCreatorTest, ClosingTheWindowWithThePageOpenStoresTheThemeFromBefore)
{
    applyTheme(KestuSkin::ocean());
    ASSERT_EQ(prefs().getString(QStringLiteral("kestu.skin")), KestuSkin::ocean().name);
    ThemeCreator* creator = open();
    creator->_edit(creator->spec().copyWith({.accent = 0xFF222222}));
    // A worn edit is stored at once, not on saving. That is why a page that is closed has to write
    // the earlier name back.
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.skin")), QStringLiteral("My theme"));
    // Destroys the page without leave(), so its destruction has to do the restoring. The pointer
    // is then null, and TearDown's own reset does nothing more.
    window.reset();
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.skin")), KestuSkin::ocean().name)
        << "the next start wears the theme from before, not an unsaved one";
}

TEST_F(ThemeCreatorTest, ResizingAcross760SwitchesLayoutsKeepingThemeAndTab)
{
    ThemeCreator* creator = open();
    creator->_edit(creator->spec().copyWith({.accent = 0xFF445566}));
    tap(in(creator->panel(), "creatorTab2"));
    EXPECT_EQ(creator->tab(), 2);
    // 759 and 760 stand on either side of the switch: 760 is still side by side, 759 is not. The
    // widths go back and forth, so both changes of layout are made with the same page.
    const std::pair<int, bool> sizes[] = {{1000, true}, {759, false}, {760, true}, {420, false}};
    for (const auto& [width, wide] : sizes) {
        window->resize(width, 720);
        QCoreApplication::processEvents();
        EXPECT_EQ(creator->sideBySide(), wide) << width;
        EXPECT_EQ(creator->panel()->wide(), wide) << width;
        const QRect panel = creator->panel()->geometry();
        if (wide) {
            EXPECT_EQ(panel.width(), ThemeCreator::kPanelWidth);
            // QRect::right() is left + width - 1, hence the extra 1: in a window of 1000 pixels
            // with a margin of 12 it is 987.
            EXPECT_EQ(panel.right(), width - 12 - 1);
        } else {
            EXPECT_EQ(panel.width(), width);
            // Stacked, the panel takes 48 percent of the height: 720 * 0.48 = 345.6, rounded to
            // 346.
            EXPECT_EQ(panel.height(), std::lround(720 * 0.48));
        }
        EXPECT_EQ(creator->tab(), 2);
        EXPECT_EQ(creator->spec().accent, 0xFF445566u);
    }
}

// The chat plays its arrivals when a choice concerns them, and replays() counts how often. An
// entrance or ornament adds one, even if chosen again; a header style changes the theme and adds
// none.
TEST_F(ThemeCreatorTest, TheSampleChatRestsUntilAnEntranceOrOrnamentChoiceReplaysIt)
{
    ThemeCreator* creator = open();
    ThemePreviewChat* chat = creator->previewChat();
    EXPECT_FALSE(chat->arrivals());
    ASSERT_EQ(chat->bubbles().size(), 3);
    for (const BubbleEntranceFx* bubble : chat->bubbles())
        EXPECT_FALSE(bubble->playing());
    tap(in(creator->panel(), "creatorTab3"));
    ASSERT_TRUE(waitUntil([&] { return in(creator->panel(), "entranceChips") != nullptr; }));
    // Finds the row and the chip again on each call, because a choice may have made the panel's
    // content anew.
    auto chip = [&](const char* row, int i) { return in<CreatorChips>(creator->panel(), row)->chips().at(i); };
    tap(chip("entranceChips", 2));  // pop
    EXPECT_EQ(creator->replays(), 1);
    EXPECT_EQ(creator->spec().fx.bubbleEntrance, BubbleEntrance::pop);
    EXPECT_TRUE(creator->previewChat()->arrivals());
    // Waits for the row to show the new choice before the same chip is tapped a second time.
    ASSERT_TRUE(waitUntil([&] { return in<CreatorChips>(creator->panel(), "entranceChips")->current() == 2; }));
    tap(chip("entranceChips", 2));
    EXPECT_EQ(creator->replays(), 2) << "the chosen chip replays again";
    ASSERT_TRUE(waitUntil([&] { return in(creator->panel(), "decorChips") != nullptr; }));
    tap(chip("decorChips", 3));
    EXPECT_EQ(creator->replays(), 3);
    tap(chip("headerChips", 2));
    EXPECT_EQ(creator->replays(), 3) << "other choices do not replay";
    EXPECT_EQ(creator->spec().fx.headerStyle, HeaderStyle::aurora);
}

// What a control paints at `at`, drawn alone over nothing.
QColor paintedAt(QWidget* control, QPoint at)
{
    // One image pixel for each of the control's own, so `at` is in the control's coordinates.
    QImage image(control->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground: the control's background is not filled in first,
    // so the alpha that is read comes from what it paints itself.
    control->render(&image, {}, {}, QWidget::DrawChildren);
    return image.pixelColor(at);
}

TEST_F(ThemeCreatorTest, AChosenChipFillsOverAStraight160MsTransitionOnTheAnimationClock)
{
    ThemeCreator* creator = open();
    tap(in(creator->panel(), "creatorTab3"));
    ASSERT_TRUE(waitUntil([&] { return in(creator->panel(), "entranceChips") != nullptr; }));
    // From here animations move by step() alone, so the tab is opened and waited for before.
    tests::SteppedAnimations frames;
    auto chips = [&] { return in<CreatorChips>(creator->panel(), "entranceChips"); };
    const int was = chips()->current();
    ASSERT_NE(was, 2);
    tap(chips()->chips().at(2));
    // Moves the pointer off the chip, so that a hover look does not mix into the fill.
    QTest::mouseMove(window.get(), QPoint(1, 1));
    ASSERT_TRUE(waitUntil([&] { return chips()->current() == 2; }));
    // Inside the chip's box, left of its label: the fill alone.
    auto fill = [&](int i) { return paintedAt(chips()->chips().at(i), QPoint(10, 17)).alpha(); };
    // The fill of a chosen chip is the text colour at a tenth of its strength: about 26 of 255
    // when the text is opaque.
    const int full = int(std::lround(0.10 * skinOf(creator).text.alphaF() * 255));
    ASSERT_GT(full, 20);
    EXPECT_LE(fill(2), 1) << "the chosen chip starts unfilled";
    EXPECT_NEAR(fill(was), full, 1) << "the one left starts filled";
    // Half of 160 ms on a straight line gives about half the fill, 13 of 26. The bounds at a
    // quarter and three quarters, about 6.5 and 19.5, leave room for a frame more or less.
    frames.step(80);
    EXPECT_GT(fill(2), full / 4.0) << "partly filled halfway along 160 ms";
    EXPECT_LT(fill(2), full * 3 / 4.0);
    EXPECT_GT(fill(was), 1);
    EXPECT_LT(fill(was), full);
    // The second half completes the 160 ms, so the two chips have changed places.
    frames.step(80);
    EXPECT_NEAR(fill(2), full, 1);
    EXPECT_LE(fill(was), 1);

}

// The tiles and the surface cards move to a new choice over 160 ms on a
// straight line, the tab buttons over 200 ms along an ease-out cubic: half
// way the tabs are almost there (0.875), the others about half. Each probe
// reads a pixel that only the control's box look paints: the left edge of a
// tile's or card's frame (hairline to text colour), the tab button's border.
TEST_F(ThemeCreatorTest, TilesCardsAndTabButtonsMoveToAChoiceOverTheirTransitions)
{
    struct Case {
        const char* what;
        int tab;
        bool numbered;  // the control's number is in its name (the tab buttons)
        const char* control;
        // The index of the control that loses the choice, and of the one that gets it.
        int left, chosen;
        int ms;
        double midLow, midHigh;  // share of the way at ms / 2
    };
    // The middle bounds tell the curves apart: a straight line stands at 0.5, inside 0.3 to 0.75,
    // while an ease-out cubic stands at 1 - 0.5 * 0.5 * 0.5 = 0.875, inside 0.8 to 0.95. Neither
    // would pass in the other's range.
    const Case cases[] = {
        {"pattern tile", 2, false, "tile", 0, 5, 160, 0.3, 0.75},
        {"surface card", 4, false, "surfaceCard", 0, 1, 160, 0.3, 0.75},
        {"tab button", 0, true, "creatorTab", 0, 3, 200, 0.8, 0.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A flat base and no pattern make the first card and the first tile the chosen ones, as
        // the cases expect.
        ThemeCreator* creator = open(customSpec(QStringLiteral("Fades")).copyWith({.base = ThemeBase::flat,
                                                                                 .pattern = ThemePattern::none}));
        if (c.tab != 0)
            tap(in(creator->panel(), (QByteArray("creatorTab") + QByteArray::number(c.tab)).constData()));
        // Looked up anew for each probe and null while the panel is not ready. Tab buttons have a
        // name each; tiles and cards share one and are told apart by their order.
        auto control = [&](int i) -> QWidget* {
            if (c.numbered)
                return in(creator->panel(), (QByteArray(c.control) + QByteArray::number(i)).constData());
            const auto all = creator->panel()->findChildren<Pressable*>(QLatin1String(c.control));
            return i < all.size() ? all.at(i) : nullptr;
        };
        ASSERT_TRUE(waitUntil([&] { return control(c.chosen) != nullptr; }));
        // Reads one edge pixel as four numbers, so that two looks can be compared by distance
        // whether they differ in colour, in alpha or in both.
        const auto probe = [&](int i) {
            QWidget* target = control(i);
            const QPoint at = c.numbered ? QPoint(3, target->height() / 2) : QPoint(0, target->height() / 3);
            const QColor colour = paintedAt(target, at);
            // Premultiplied: a clear pixel's colour channels say nothing.
            const double alpha = colour.alphaF();
            return std::array<double, 4>{colour.redF() * alpha, colour.greenF() * alpha, colour.blueF() * alpha, alpha};
        };
        // Both ends are read at rest, before the tap: the control about to be chosen still shows
        // the plain look, and the one about to be left shows the chosen look.
        const auto unselected = probe(c.chosen), selected = probe(c.left);
        double span = 0;
        for (int k = 0; k < 4; ++k)
            span += (selected[k] - unselected[k]) * (selected[k] - unselected[k]);
        // `span` is the squared distance between the two looks, and share() divides by it, so it
        // must not be near zero.
        ASSERT_GT(std::sqrt(span), 0.1) << "the chosen look stands out";
        tests::SteppedAnimations frames;
        // The driver runs before the choice: an animation started while it
        // is still idle would take its start from the wall clock.
        QVariantAnimation running;
        // Runs for 1000 seconds of animation time, far longer than the steps below, so the driver
        // does not fall idle during the case.
        running.setStartValue(0.0);
        running.setEndValue(1.0);
        running.setDuration(1'000'000);
        running.start();
        QCoreApplication::processEvents();
        frames.step(16);
        tap(control(c.chosen));
        QTest::mouseMove(window.get(), QPoint(1, 1));
        QCoreApplication::processEvents();
        // How far along from the plain look to the chosen one (or back).
        const auto share = [&](int i, bool toward) {
            const auto now = probe(i);
            // Projects the pixel onto the line from plain to chosen: 0 is the plain look, 1 the
            // chosen one, and a pixel halfway gives 0.5. For the control being left the share is
            // turned round, so both count up from 0 to 1.
            double along = 0;
            for (int k = 0; k < 4; ++k)
                along += (now[k] - unselected[k]) * (selected[k] - unselected[k]);
            return toward ? along / span : 1 - along / span;
        };
        EXPECT_LT(share(c.chosen, true), 0.08) << "the new choice starts from the plain look";
        EXPECT_LT(share(c.left, false), 0.08) << "the one left starts chosen";
        // Two halves of the control's own duration: the first ends where the curves differ most
        // clearly, the second at the end of the transition.
        frames.step(c.ms / 2);
        EXPECT_GT(share(c.chosen, true), c.midLow);
        EXPECT_LT(share(c.chosen, true), c.midHigh);
        EXPECT_GT(share(c.left, false), c.midLow);
        EXPECT_LT(share(c.left, false), c.midHigh);
        frames.step(c.ms / 2);
        EXPECT_NEAR(share(c.chosen, true), 1, 0.03);
        EXPECT_NEAR(share(c.left, false), 1, 0.03);
        creator->leave(false);
        // The fade out is an animation too and would stand still under the stepped clock, so it is
        // run past its length by hand.
        frames.run(ThemeCreator::kLeaveMs + 50);
        ASSERT_TRUE(waitUntil([&] { return gone(); }));
        closed.reset();
    }
}

TEST_F(ThemeCreatorTest, SlidersShowOutOfRangeValuesAtTheirEndsAndTheSizeWaitsForTheRelease)
{
    // A radius beyond the slider's range, which a stored theme may have.
    ThemeSpec wide = customSpec(QStringLiteral("Wide")).copyWith({.radius = 32, .pattern = ThemePattern::chat});
    ThemeCreator* creator = open(wide);
    tap(in(creator->panel(), "creatorTab4"));
    CreatorSlider* corners = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (corners = in<CreatorSlider>(creator->panel(), "corners")) != nullptr; }));
    // The thumb stops at the end of the track while the readout still gives the real 32. Showing
    // the value does not change it.
    EXPECT_DOUBLE_EQ(corners->thumbPosition(), 1.0);
    EXPECT_EQ(corners->readout(), QStringLiteral("32"));
    const QRectF track = corners->trackRect();
    QTest::mouseClick(corners, Qt::LeftButton, Qt::NoModifier, track.center().toPoint());
    // The middle of the track stands for 14, so one click replaces the 32 with a value the slider
    // can reach.
    EXPECT_EQ(creator->spec().radius, 14) << "moving it brings the radius into range";

    tap(in(creator->panel(), "creatorTab2"));
    CreatorSlider* size = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (size = in<CreatorSlider>(creator->panel(), "patternSize")) != nullptr; }));
    // The readout is a percentage, not the factor itself: a pattern scale of 1.0 reads as 40%.
    EXPECT_EQ(size->readout(), QStringLiteral("40%"));
    const QRectF sizeTrack = size->trackRect();
    QTest::mousePress(size, Qt::LeftButton, Qt::NoModifier, sizeTrack.topLeft().toPoint() + QPoint(0, 2));
    // The event says that the left button is held, which makes this move a drag.
    QMouseEvent drag(QEvent::MouseMove, QPointF(sizeTrack.right(), sizeTrack.center().y()),
                     size->mapToGlobal(QPointF(sizeTrack.right(), sizeTrack.center().y())), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(size, &drag);
    EXPECT_DOUBLE_EQ(creator->spec().patternScale, 1.6) << "the page follows the thumb";
    EXPECT_DOUBLE_EQ(skinNotifier().value().look.patternScale, 1.0) << "the program waits";
    // The release is what puts the size on the whole program; up to here the new scale was in the
    // page's own spec alone.
    QTest::mouseRelease(size, Qt::LeftButton, Qt::NoModifier, QPoint(int(sizeTrack.right()), 40));
    EXPECT_DOUBLE_EQ(skinNotifier().value().look.patternScale, 1.6);

    CreatorSlider* strength = in<CreatorSlider>(creator->panel(), "patternStrength");
    ASSERT_TRUE(waitUntil([&] { return (strength = in<CreatorSlider>(creator->panel(), "patternStrength")); }));
    // The left end of the track is 0, and unlike the size it reaches the worn skin without waiting
    // for a release.
    QTest::mouseClick(strength, Qt::LeftButton, Qt::NoModifier, strength->trackRect().topLeft().toPoint());
    EXPECT_DOUBLE_EQ(skinNotifier().value().look.patternOpacity, 0.0) << "strength is worn on every move";
}

TEST_F(ThemeCreatorTest, ADragReskinsTheProgramAtMostOnceAFrame)
{
    ThemeCreator* creator = open();
    tap(in(creator->panel(), "creatorTab4"));
    CreatorSlider* slider = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (slider = in<CreatorSlider>(creator->panel(), "transparency")) != nullptr; }));
    // Taken once the tab is up, so that the waits before it run in real time and the frames after
    // it end at advance().
    tests::FakeClock clock;
    int skins = 0;
    // The slider is the connection's context, so the counting stops if the slider goes.
    QObject::connect(&skinNotifier(), &SkinNotifier::changed, slider, [&skins] { ++skins; });
    const QRectF track = slider->trackRect();
    auto moveTo = [&](double share) {
        const QPointF at(track.left() + share * track.width(), track.center().y());
        QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &move);
    };
    // The press and the four moves fall into one frame. One new skin appears at once; the rest is
    // gathered, and the last value, 0.4, is what the frame's end puts on.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, track.topLeft().toPoint() + QPoint(0, 2));
    for (const double share : {0.1, 0.2, 0.3, 0.4})
        moveTo(share);
    EXPECT_EQ(skins, 1) << "one frame, one new skin";
    EXPECT_DOUBLE_EQ(creator->spec().translucency, 0.4) << "the page has every step";
    clock.advance(ThemeCreator::kFrameMs);
    EXPECT_EQ(skins, 2);
    EXPECT_DOUBLE_EQ(activeThemeSpec().translucency, 0.4);
    moveTo(0.5);
    clock.advance(ThemeCreator::kFrameMs);
    // The same pointer has to come back: were the panel made anew during a slide, the control
    // under the mouse would be gone and the drag with it.
    EXPECT_EQ(in<CreatorSlider>(creator->panel(), "transparency"), slider) << "the panel stays put while sliding";
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(int(track.center().x()), 40));
    // After the release the worn theme has the final value.
    EXPECT_DOUBLE_EQ(activeThemeSpec().translucency, 0.5);
}

TEST_F(ThemeCreatorTest, SwatchesMarkPresetsCustomColoursAndNone)
{
    const QList<Argb> presets = {0xFFFFFFFF, 0xFF000000, 0xFF3B82F6};
    struct Case {
        QColor current;
        int selectedPreset;  // -1: none
        bool custom;
        Argb dialog;
    };
    // A fully transparent colour means none: nothing is marked and the dialog would open on the
    // first preset, white. The blue preset marks index 2, and a blue one step away from it, F7 for
    // F6, belongs to the custom circle.
    const Case cases[] = {
        {QColor(0, 0, 0, 0), -1, false, 0xFFFFFFFF},
        {QColor::fromRgba(0xFF3B82F6), 2, false, 0xFF3B82F6},
        {QColor::fromRgba(0xFF3B82F7), -1, true, 0xFF3B82F7},
    };
    for (const Case& c : cases) {
        CreatorSwatches swatches(presets, c.current, [](QColor) {});
        const auto spots = swatches.spots();
        // Indexes 0 to 2 are the presets; the custom circle follows them at 3.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(spots[i].selected, i == c.selectedPreset) << i;
        EXPECT_EQ(spots[3].kind, CreatorSwatches::Circle::custom);
        EXPECT_EQ(spots[3].selected, c.custom);
        EXPECT_EQ(spots[3].color.isValid(), c.custom) << "otherwise the hue sweep";
        EXPECT_EQ(swatches.dialogColour().rgba(), c.dialog);
    }
    // The custom circle opens the dialog; its answer is reported.
    std::optional<QColor> chosen;
    // This one needs a place in the window, since it is clicked and its picker is looked for
    // there.
    auto* swatches = new CreatorSwatches(presets, QColor(0, 0, 0, 0), [&](QColor c) { chosen = c; }, {}, window.get());
    swatches->setGeometry(0, 0, 400, 100);
    swatches->show();
    tap(swatches->circles().at(3));
    QWidget* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = openColourPickerOf(window.get())) != nullptr; }));
    // Saved without touching anything, so the answer is the colour the picker was opened with.
    tap(picker->findChild<QWidget*>(QStringLiteral("colourSave")));
    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(chosen->rgba(), 0xFFFFFFFFu) << "opened on the first preset";
}

TEST_F(ThemeCreatorTest, TheBackgroundTabPicksPalettesEditsColoursAndTakesOnlyPictures)
{
    ThemeCreator* creator = open();
    tap(in(creator->panel(), "creatorTab1"));
    ASSERT_TRUE(waitUntil([&] { return in(creator->panel(), "backdropDots") != nullptr; }));
    // Asked for again each time, because the dots are made anew when the backdrop changes.
    auto dots = [&] { return in(creator->panel(), "backdropDots")->findChildren<Pressable*>(QStringLiteral("backdropDot")); };
    tap(dots().at(8));
    // Choosing a palette sets two things together, the backdrop and the main colour worked out
    // from it. Editing single colours afterwards changes the backdrop alone.
    EXPECT_EQ(creator->spec().backdrop, backdropPalettes()[8]);
    EXPECT_EQ(creator->spec().main, mainForBackdrop(backdropPalettes()[8]));
    // A dot is marked while the backdrop equals its palette, so the mark goes below as soon as one
    // colour is removed.
    ASSERT_TRUE(waitUntil([&] { return dots().at(8)->property("selected").toBool(); }));
    // Four colours: no plus; minus twice leaves two, then neither minus nor a
    // long press removes more.
    EXPECT_EQ(in(creator->panel(), "backdropAdd"), nullptr);
    tap(in(creator->panel(), "backdropRemove"));
    ASSERT_TRUE(waitUntil([&] { return creator->spec().backdrop->size() == 3; }));
    EXPECT_EQ(creator->spec().main, mainForBackdrop(backdropPalettes()[8])) << "editing keeps the main colour";
    ASSERT_TRUE(waitUntil([&] { return !dots().at(8)->property("selected").toBool(); }));
    tap(in(creator->panel(), "backdropAdd"));
    ASSERT_TRUE(waitUntil([&] { return creator->spec().backdrop->size() == 4; }));
    EXPECT_EQ(creator->spec().backdrop->at(3), creator->spec().backdrop->at(2)) << "a copy of the last";
    // Three tries for two removals, from 4 colours to 3 to 2. At two the button is gone, so the
    // last round finds none, and the wait is kept short and its result unused.
    for (int i = 0; i < 3; ++i) {
        QWidget* remove = nullptr;
        waitUntil([&] { return (remove = in(creator->panel(), "backdropRemove")) != nullptr; }, 300);
        if (remove)
            tap(remove);
    }
    ASSERT_TRUE(waitUntil([&] { return creator->spec().backdrop->size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(in(creator->panel(), "backdropRemove"), nullptr);
    auto* colour = in(creator->panel(), "backdropEdit")->findChild<Pressable*>(QStringLiteral("backdropColour"));
    // A right press on a colour has to respect the lower limit of two as well.
    QTest::mousePress(colour, Qt::RightButton);
    QTest::mouseRelease(colour, Qt::RightButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(creator->spec().backdrop->size(), 2);
    tap(in(creator->panel(), "backdropNone"));
    EXPECT_FALSE(creator->spec().backdrop);
    EXPECT_EQ(creator->spec().main, mainForBackdrop(backdropPalettes()[8])) << "none keeps the main colour";

    // Pictures only: anything else is told and changes nothing.
    const QString notes = folder.file(QStringLiteral("notes.png"));
    const QString photo = folder.file(QStringLiteral("photo.png"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A picture's name over 900 letters n: the content has to decide, not the ending.
        f.write(QByteArray(900, 'n'));
        QFile g(photo);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(tests::encodedImage(90, 60, "PNG"));
    }
    QString answer = notes;
    // The picker is a program-wide function, so the one in place is kept and put back at the end.
    const auto saved = _pickFiles();
    _pickFiles() = [&answer](QWidget*, bool, const QString&) { return QStringList{answer}; };
    ASSERT_TRUE(waitUntil([&] { return in(creator->panel(), "photoPick") != nullptr; }));
    tap(in(creator->panel(), "photoPick"));
    ASSERT_TRUE(waitUntil([] { return appMessenger()->isShowing(); }));
    EXPECT_EQ(appMessenger()->currentText(), appStrings().themePhotoNotPicture());
    EXPECT_FALSE(creator->spec().backgroundImage);
    // The refusal comes before anything is sent.
    EXPECT_TRUE(uploads.empty());
    answer = photo;
    tap(in(creator->panel(), "photoPick"));
    ASSERT_TRUE(waitUntil([&] { return creator->spec().backgroundImage.has_value(); }));
    // The PNG is uploaded as WebP, so the picture is encoded again on the way.
    EXPECT_EQ(uploads.back().header("content-type"), QByteArray("image/webp"));
    ASSERT_TRUE(waitUntil([&] { return in(creator->panel(), "wallpaperDim") != nullptr; }));
    _pickFiles() = saved;
}

TEST_F(ThemeCreatorTest, StartersKeepTheNameAndPictureAndTheEffectsTabNotesLiveEffectsOff)
{
    // Carries a picture and a fixed text colour, to see which of the two a starter leaves alone:
    // the picture stays, the text colour goes.
    ThemeSpec pictured = customSpec(QStringLiteral("Pictured"));
    pictured.backgroundImage = QStringLiteral("att:9:100");
    pictured.textColor = 0xFFFFFFFF;
    ThemeCreator* creator = open(pictured);
    auto starters = creator->panel()->findChildren<Pressable*>(QStringLiteral("starter"));
    ASSERT_EQ(starters.size(), KestuSkin::builtInSpecs().size());
    tap(starters.at(5));
    // The starters stand in the order of the built-in themes, so index 5 means the same theme in
    // both.
    const ThemeSpec& builtIn = KestuSkin::builtInSpecs().at(5);
    EXPECT_EQ(creator->spec().name, QStringLiteral("Pictured"));
    EXPECT_EQ(creator->spec().backgroundImage, QStringLiteral("att:9:100"));
    EXPECT_EQ(creator->spec().accent, builtIn.accent);
    EXPECT_EQ(creator->spec().fx, builtIn.fx);
    EXPECT_FALSE(creator->spec().textColor) << "fixed text colours go";
    EXPECT_FALSE(creator->spec().builtIn);

    tap(in(creator->panel(), "creatorTab3"));
    ASSERT_TRUE(waitUntil([&] { return in(creator->panel(), "ambientTiles") != nullptr; }));
    EXPECT_EQ(in(creator->panel(), "effectsOff"), nullptr);
    appSettings().setLiveEffects(false);
    // The setting is changed behind the panel's back, so the panel is told to read it again.
    creator->panel()->refresh();
    ASSERT_TRUE(waitUntil([&] { return in(creator->panel(), "effectsOff") != nullptr; }));
    auto tiles = in(creator->panel(), "ambientTiles")->findChildren<Pressable*>(QStringLiteral("tile"));
    ASSERT_EQ(tiles.size(), 8);
    tap(tiles.at(2));
    EXPECT_EQ(creator->spec().fx.ambient, AmbientEffect::snow) << "choices still change the theme";
}

TEST_F(ThemeCreatorTest, TheNegativeSwitchShowsOnlyForDrawnPatternsAndNoneHidesTheSliders)
{
    ThemeCreator* creator = open(customSpec(QStringLiteral("P")).copyWith({.pattern = ThemePattern::chat}));
    tap(in(creator->panel(), "creatorTab2"));
    ASSERT_TRUE(waitUntil([&] { return in(creator->panel(), "patternTiles") != nullptr; }));
    auto tiles = [&] { return in(creator->panel(), "patternTiles")->findChildren<Pressable*>(QStringLiteral("tile")); };
    ASSERT_EQ(tiles().size(), 17);
    // The ends of the two groups: tiles 1 and 12 have the negative switch, 13 and 16 do not. Tile
    // 0 is no pattern at all and is tried last.
    const std::pair<int, bool> cases[] = {{1, true}, {12, true}, {13, false}, {16, false}};
    for (const auto& [index, negative] : cases) {
        tap(tiles().at(index));
        QCoreApplication::processEvents();
        EXPECT_NE(in(creator->panel(), "patternStrength"), nullptr) << index;
        EXPECT_EQ(in(creator->panel(), "patternInverted") != nullptr, negative) << index;
    }
    // Read before the pattern is switched off, to show that hiding the slider does not reset its
    // value.
    const double strength = creator->spec().patternOpacity;
    tap(tiles().at(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(creator->spec().pattern, ThemePattern::none);
    EXPECT_EQ(in(creator->panel(), "patternStrength"), nullptr);
    EXPECT_EQ(in(creator->panel(), "patternSize"), nullptr);
    EXPECT_DOUBLE_EQ(creator->spec().patternOpacity, strength) << "the stored values stay";
}

// The creator's fixture under a name of its own, for the ways that lead from the style screen into
// the page.
class StyleEntriesTest : public ThemeCreatorTest {};

TEST_F(StyleEntriesTest, TheCreateCardEditButtonsAndBannerOpenTheCreatorOnTheRightTheme)
{
    const ThemeSpec harbour = customSpec(QStringLiteral("Harbour")).copyWith({.accent = 0xFF2288AA});
    ASSERT_TRUE(await(saveCustomTheme(harbour)));
    applyTheme(KestuSkin::ocean());
    auto* style = new StyleView(window.get());
    style->setGeometry(window->rect());
    style->show();
    QCoreApplication::processEvents();
    ASSERT_NE(style->createCard(), nullptr);
    // Built-in themes can be neither edited nor deleted, so their cards have no such buttons.
    for (const StyleThemeCard* card : style->galleryCards()) {
        EXPECT_EQ(card->editButton(), nullptr);
        EXPECT_EQ(card->deleteButton(), nullptr);
    }
    ASSERT_EQ(style->ownCards().size(), 1);
    EXPECT_NE(style->ownCards().at(0)->editButton(), nullptr);

    struct Case {
        const char* what;
        std::function<void()> enter;
        QString name;
        Argb accent;
    };
    // The create card and the banner copy the worn theme under a fresh name, while the edit button
    // opens the stored theme itself. The accent tells which of the two the page began with.
    const Case cases[] = {
        {"create card", [&] { tap(style->createCard()); }, QStringLiteral("My theme"), KestuSkin::ocean().accent},
        {"edit button", [&] { style->ownCards().at(0)->tapEdit(); }, QStringLiteral("Harbour"), 0xFF2288AA},
        {"make it mine", [&] { tap(style->wearingButton()); }, QStringLiteral("My theme"), KestuSkin::ocean().accent},
    };
    for (const Case& c : cases) {
        applyTheme(KestuSkin::ocean());
        QCoreApplication::processEvents();
        c.enter();
        ThemeCreator* creator = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (creator = openThemeCreatorOf(window.get())) != nullptr; })) << c.what;
        ASSERT_TRUE(waitUntil([&] { return !creator->nameField()->text().isEmpty(); }));
        EXPECT_EQ(creator->spec().name, c.name) << c.what;
        EXPECT_EQ(creator->spec().accent, c.accent) << c.what;
        // The page was not opened through open(), so gone() knows nothing of it. The guarded
        // pointer turns null when the page is destroyed, and then the next round can start.
        QPointer<ThemeCreator> guard(creator);
        creator->leave(false);
        ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    }
    // Wearing an own theme, the banner offers to customise it.
    applyTheme(harbour);
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<GlossyButton*>(style->wearingButton())->label(), appStrings().themeCustomize());
    tap(style->wearingButton());
    ThemeCreator* creator = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (creator = openThemeCreatorOf(window.get())) != nullptr; }));
    EXPECT_EQ(creator->nameField()->text(), QStringLiteral("Harbour"));
    creator->leave(false);
}

TEST_F(StyleEntriesTest, TheBannerButtonSaysItsTextInTheLanguageSwitchedTo)
{
    const ThemeSpec harbour = customSpec(QStringLiteral("Harbour"));
    ASSERT_TRUE(await(saveCustomTheme(harbour)));
    // One built-in and one own theme, because the banner's button has a different text for each.
    for (const ThemeSpec& worn : {KestuSkin::ocean(), harbour}) {
        applyTheme(worn);
        auto* style = new StyleView(window.get());
        style->show();
        QCoreApplication::processEvents();
        const auto label = [&] { return static_cast<GlossyButton*>(style->wearingButton())->label(); };
        // Read before the switch, both to see the text change and to see it come back.
        const QString english = label();
        setLocale(Locale{QStringLiteral("de"), {}, {}});
        QCoreApplication::processEvents();
        EXPECT_NE(label(), english) << worn.name.toStdString();
        // A different text alone would not do: it also has to be the right one of the two in the
        // new language.
        EXPECT_EQ(label(), worn.builtIn ? appStrings().themeMakeOwn() : appStrings().themeCustomize());
        // The locale belongs to the whole program, so it is given back before the next theme and
        // the next test.
        setLocale(std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(label(), english);
        // Deleted here and not left to the window, so that the views do not pile up from round to
        // round.
        delete style;
    }
}

}  // namespace
}  // namespace kestu
