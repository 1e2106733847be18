/*
 * Takes themes through saving, deleting, synchronising and wearing, and compares what is left in
 * the preferences, in the list of themesNotifier and in the skin of skinNotifier. A save or delete
 * is awaited before its local result is read, while its upload is waited for separately by
 * counting puts. Server lists are planted with a chosen stamp, since a sync decides by stamps
 * whether to take a list. The fixture can also hold a query back, which fixes the order of
 * overlapping operations.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

#include "app/core/settings.h"
#include "tests/support/await.h"
#include "tests/themes/theme_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::customSpec;
using tests::namesOf;

class ActiveThemeTest : public tests::ThemeFixture {
protected:
    QStringList storedNames() { return namesOf(loadCustomThemes()); }
    QStringList customShown()
    {
        // Cuts the built-ins off by their number, so it relies on them standing first in the shown
        // list.
        return namesOf(themesNotifier().value().mid(KestuSkin::builtInSpecs().size()));
    }
};

TEST_F(ActiveThemeTest, StartWithoutASavedNameWearsDarkAndStoresEveryLaterSkin)
{
    await(loadSavedSkin());
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Dark"));
    // The fallback is worn without being recorded as a choice: until applyTheme runs, the accent
    // is stored but no name.
    EXPECT_FALSE(prefs().getString(QStringLiteral("kestu.skin")));
    // rgba() is an unsigned 32-bit value, and an opaque colour is above the range of a signed int,
    // so the comparison is made in 64 bits.
    EXPECT_EQ(prefs().getInt(QStringLiteral("kestu.skin.accent")), qint64(skinNotifier().value().accent.rgba()));

    applyTheme(KestuSkin::ocean());
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.skin")), KestuSkin::ocean().name);
    EXPECT_EQ(prefs().getInt(QStringLiteral("kestu.skin.accent")), qint64(skinNotifier().value().accent.rgba()));
}

TEST_F(ActiveThemeTest, ACustomThemeNamedLikeABuiltInIsKeptButNeverShownOrChosen)
{
    ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Light")))));
    ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("Mine")))));
    EXPECT_EQ(storedNames(), (QStringList{"Light", "Mine"}));
    EXPECT_EQ(customShown(), QStringList{"Mine"});

    // Written straight into the preferences, as a choice kept from an earlier run would be. Just
    // the name is stored, so loading has to settle which of the two themes called Light is meant.
    prefs().setString(QStringLiteral("kestu.skin"), QStringLiteral("Light"));
    await(loadSavedSkin());
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Light"));
    EXPECT_TRUE(activeThemeSpec().builtIn) << "the built-in wins the shared name";

    prefs().setString(QStringLiteral("kestu.skin"), QStringLiteral("Mine"));
    await(loadSavedSkin());
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Mine"));
    EXPECT_FALSE(activeThemeSpec().builtIn);
}

TEST_F(ActiveThemeTest, TheShelfHoldsFiftyAndReplacesByNameInPlace)
{
    for (int i = 0; i < kCustomThemeShelf; ++i)
        ASSERT_TRUE(await(saveCustomTheme(customSpec(QStringLiteral("T%1").arg(i)))));
    const QStringList full = storedNames();
    ASSERT_EQ(full.size(), 50);
    // All fifty uploads must be in before the refused save, or a late one would be counted against
    // it below.
    ASSERT_TRUE(tests::waitUntil([&] { return putCount() == 50; }));

    EXPECT_FALSE(await(saveCustomTheme(customSpec(QStringLiteral("T50")))));
    EXPECT_EQ(storedNames(), full);
    // The condition never holds, so this runs the event loop for the full 100 ms and gives an
    // upload that should not happen the time to show up.
    tests::waitUntil([] { return false; }, 100);
    EXPECT_EQ(putCount(), 50u) << "a refused save sends nothing";

    // T7 is already on the full shelf, so saving it again adds no entry and is accepted. It must
    // stay at index 7, as the list keeps its order.
    ThemeSpec changed = customSpec(QStringLiteral("T7"));
    changed.accent = 0xFF112233;
    EXPECT_TRUE(await(saveCustomTheme(changed)));
    EXPECT_EQ(storedNames(), full);
    EXPECT_EQ(loadCustomThemes().at(7).accent, 0xFF112233u);
    EXPECT_EQ(customShown(), full);
}

TEST_F(ActiveThemeTest, DeletingTheThemeInUseFallsBackToDarkAndAnotherLeavesTheSkin)
{
    await(saveCustomTheme(customSpec(QStringLiteral("A"))));
    await(saveCustomTheme(customSpec(QStringLiteral("B"))));
    // Index 0 is A, the theme saved first; B is deleted while A is worn, then A itself.
    applyTheme(loadCustomThemes().at(0));

    await(deleteCustomTheme(QStringLiteral("B")));
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("A"));
    await(deleteCustomTheme(QStringLiteral("A")));
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Dark"));
    EXPECT_TRUE(storedNames().isEmpty());
    EXPECT_EQ(themesNotifier().value().size(), KestuSkin::builtInSpecs().size());
}

TEST_F(ActiveThemeTest, SyncTakesANewerListAndKeepsItsFirstFifty)
{
    QList<ThemeSpec> sixty;
    for (int i = 0; i < 60; ++i)
        sixty << customSpec(QStringLiteral("S%1").arg(i));
    // With no local stamp to compare with, even a stamp of 1 counts as newer. Of the sixty themes
    // S0 to S49 are kept and S50 to S59 dropped.
    serverThemes(sixty, 1);  // older than nothing local: taken
    EXPECT_TRUE(await(syncCustomThemes()));
    EXPECT_EQ(storedNames(), namesOf(sixty.mid(0, 50)));
    EXPECT_EQ(customShown(), namesOf(sixty.mid(0, 50)));

    EXPECT_FALSE(await(syncCustomThemes())) << "nothing newer on the server";
    ThemeSpec changed = customSpec(QStringLiteral("S0"));
    changed.accent = 0xFF010203;
    EXPECT_TRUE(await(saveCustomTheme(changed)));
    // The upload has to arrive before the next server list is planted, so that it cannot land on
    // top of that list.
    ASSERT_TRUE(tests::waitUntil([&] { return putCount() == 1; }));
    // Stamped no later than the list this device last took from the server:
    // not taken over the local write (stamps compare with the server's own,
    // never with the device's clock).
    serverThemes({customSpec(QStringLiteral("Old"))}, 1);
    EXPECT_FALSE(await(syncCustomThemes())) << "a list not newer than the one seen is not taken";
    EXPECT_EQ(storedNames().size(), 50);
    EXPECT_EQ(loadCustomThemes().at(0).accent, 0xFF010203u);
}

TEST_F(ActiveThemeTest, SyncRefusesAListOfTheWrongShape)
{
    await(saveCustomTheme(customSpec(QStringLiteral("Kept"))));
    ASSERT_TRUE(tests::waitUntil([&] { return putCount() == 1; }));
    for (const char* text : {"{\"a\":1}", "[1,2]", "not json"}) {
        // Each text gets a later stamp than the one before, so it is refused for its shape and not
        // for being old. The three are an object in place of a list, a list whose entries are not
        // objects, and text that does not parse.
        appData[{"themes", "custom"}] = {text, ++serverNow + 100};
        EXPECT_FALSE(await(syncCustomThemes())) << text;
        EXPECT_EQ(storedNames(), QStringList{"Kept"}) << text;
    }
}

TEST_F(ActiveThemeTest, ColourBlindnessReappliesTheThemeOnceAndOtherSettingsNever)
{
    applyTheme(KestuSkin::ocean());
    // The spy is made after applyTheme, so that the change to ocean is not counted.
    QSignalSpy changes(&skinNotifier(), &SkinNotifier::changed);
    syncThemeAppearance();
    EXPECT_EQ(changes.count(), 0);

    appSettings().setColorBlind(true);
    syncThemeAppearance();
    // The second call finds the colours already adapted and must not notify again, which keeps the
    // count at 1.
    syncThemeAppearance();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(skinNotifier().value().success.rgba(), 0xFF0072B2u);
    EXPECT_EQ(skinNotifier().value().name, KestuSkin::ocean().name);
}

TEST_F(ActiveThemeTest, AnUnreadableEntryIsSkippedAndGoneAfterTheNextWrite)
{
    // One of the four entries can be read. Loading skips the other three without rewriting the
    // preference; the next save writes back what was read plus the new theme, 1 + 1 = 2 entries.
    prefs().setStringList(QStringLiteral("kestu.themes.custom"),
                          {QStringLiteral("{broken"), QString::fromStdString(customSpec("Good").toJson().dump()),
                           QStringLiteral("[1]"), QStringLiteral("{\"name\":5}")});
    EXPECT_EQ(storedNames(), QStringList{"Good"});
    await(saveCustomTheme(customSpec(QStringLiteral("More"))));
    EXPECT_EQ(prefs().getStringList(QStringLiteral("kestu.themes.custom"))->size(), 2);
}

// A sync whose answer is late and a save made meanwhile: the save waits for
// the sync, so the list the sync takes over does not drop the saved theme.
TEST_F(ActiveThemeTest, ASaveDuringASyncWaitsForItAndLosesNothing)
{
    serverThemes({customSpec(QStringLiteral("Remote"))}, serverNow + 100);
    holdQueries = true;
    auto syncing = tests::futureOf(syncCustomThemes());
    // Once its query is held, the sync is known to be under way, so the save and the delete
    // started next come behind it.
    ASSERT_TRUE(tests::waitUntil([&] { return heldQueries.size() == 1; }));
    auto saving = tests::futureOf(saveCustomTheme(customSpec(QStringLiteral("Fresh"))));
    auto deleting = tests::futureOf(deleteCustomTheme(QStringLiteral("Remote")));
    // Gives the save a chance to run too early, which the next two checks would show.
    QCoreApplication::processEvents();
    EXPECT_FALSE(saving.isDone());
    EXPECT_TRUE(storedNames().isEmpty()) << "nothing written while the sync waits";

    releaseQueries();
    // The delete was started last, and its end is taken as the end of all three. In that order the
    // sync brings Remote, the save adds Fresh and the delete removes Remote, leaving Fresh alone.
    ASSERT_TRUE(tests::waitUntil([&] { return deleting.isDone(); }));
    EXPECT_TRUE(syncing.result());
    EXPECT_TRUE(saving.result());
    EXPECT_EQ(storedNames(), QStringList{"Fresh"});
    EXPECT_EQ(customShown(), QStringList{"Fresh"});
}

}  // namespace
}  // namespace kestu
