/*
 * Exercises the settings controller against a real preference store. A test first opens a
 * temporary app folder, then either seeds raw keys through prefs() and calls load(), or calls
 * setters, and finally compares the published record with what the store holds. prefs() and
 * appSettings() are shared by all the tests, so the folder has to be created before either is
 * touched. The bool settings are driven from one table, while numbers, the denoiser choice and the
 * screen lists have their own cases for clamping, older forms and repair.
 */
#include <functional>

#include <gtest/gtest.h>

#include <QtCore/QVariant>

#include "app/core/atomic_file.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using enum HomeScreen;
using tests::TempAppFolder;
using List = QList<HomeScreen>;

// Every bool kept under its own key, with its default.
struct BoolRow {
    // Short name without the prefix that key() adds. It also labels failures.
    const char* key;
    // A member pointer, so that one loop can read any of the fields with value().*field.
    bool AppSettings::*field;
    // Tests store or set the opposite of this, so that a key that is never read shows up as a
    // leftover default.
    bool byDefault;
    // The returned bool tells whether the value was stored: true in the restart test, false when
    // the write is interrupted.
    bool (SettingsController::*setter)(bool);  // null: no setter
};

// One row covers the default, the load from its key and, where a setter is given, the
// notification, the write and the restart. Rows with nullptr take part only in the default and
// load tests.
const BoolRow kBools[] = {
    {"feedBorderless", &AppSettings::feedBorderless, true, &SettingsController::setFeedBorderless},
    {"compressBeforeSend", &AppSettings::compressBeforeSend, true, &SettingsController::setCompressBeforeSend},
    {"showEncodeSaving", &AppSettings::showEncodeSaving, false, &SettingsController::setShowEncodeSaving},
    {"pushNotifications", &AppSettings::pushNotifications, true, nullptr},
    {"silentNotifications", &AppSettings::silentNotifications, false, nullptr},
    {"chatRowBackground", &AppSettings::chatRowBackground, false, &SettingsController::setChatRowBackground},
    {"colorBlind", &AppSettings::colorBlind, false, &SettingsController::setColorBlind},
    {"videoEngine", &AppSettings::videoEngine, true, &SettingsController::setVideoEngine},
    {"mediaBubble", &AppSettings::mediaBubble, false, &SettingsController::setMediaBubble},
    {"reverseChatList", &AppSettings::reverseChatList, false, &SettingsController::setReverseChatList},
    {"autoplayVideos", &AppSettings::autoplayVideos, true, &SettingsController::setAutoplayVideos},
    {"hideBars", &AppSettings::hideBars, true, &SettingsController::setHideBars},
    {"showCallStats", &AppSettings::showCallStats, false, &SettingsController::setShowCallStats},
    {"highQualityVideo", &AppSettings::highQualityVideo, true, &SettingsController::setHighQualityVideo},
    {"saveScreen", &AppSettings::saveScreen, false, &SettingsController::setSaveScreen},
    {"noiseSuppress", &AppSettings::noiseSuppress, true, &SettingsController::setNoiseSuppress},
    {"compressor", &AppSettings::compressor, false, &SettingsController::setCompressor},
    {"limiter", &AppSettings::limiter, false, &SettingsController::setLimiter},
    {"autoGain", &AppSettings::autoGain, true, nullptr},
    {"shareSound", &AppSettings::shareSound, true, &SettingsController::setShareSound},
    {"recordCameraFront", &AppSettings::recordCameraFront, true, &SettingsController::setRecordCameraFront},
    {"earTransfer", &AppSettings::earTransfer, false, &SettingsController::setEarTransfer},
    {"glassEffect", &AppSettings::glassEffect, true, &SettingsController::setGlassEffect},
    {"avatarSheen", &AppSettings::avatarSheen, true, &SettingsController::setAvatarSheen},
    {"liveEffects", &AppSettings::liveEffects, true, &SettingsController::setLiveEffects},
    {"sideMediaCapsule", &AppSettings::sideMediaCapsule, true, &SettingsController::setSideMediaCapsule},
    {"splitWide", &AppSettings::splitWide, true, &SettingsController::setSplitWide},
    {"voiceQueue", &AppSettings::voiceQueue, true, &SettingsController::setVoiceQueue},
    {"recordingNoiseSuppress", &AppSettings::recordingNoiseSuppress, false,
     &SettingsController::setRecordingNoiseSuppress},
};

// Builds the full store key, so "hideBars" becomes "kestu.settings.hideBars".
QString key(const char* name) { return QStringLiteral("kestu.settings.") + QLatin1String(name); }

// Lets the clamping table pick a field by its key name. A name not listed here yields an invalid
// QVariant, which converts to 0, so a new numeric case needs its own branch.
QVariant numberOf(const AppSettings& s, const QString& name)
{
    if (name == "barOpacity")
        return s.barOpacity;
    if (name == "splitShare")
        return s.splitShare;
    if (name == "notifySoundVolume")
        return s.notifySoundVolume;
    if (name == "patternStrength")
        return s.patternStrength;
    if (name == "keepMediaDays")
        return s.keepMediaDays;
    if (name == "deepFilterStrength")
        return s.deepFilterStrength;
    if (name == "compressorRatio")
        return s.compressorRatio;
    if (name == "limiterHeadroom")
        return s.limiterHeadroom;
    return {};
}

TEST(Settings, AnEmptyStoreGivesTheDefaultRecord)
{
    TempAppFolder folder;
    appSettings().load();
    const AppSettings& s = appSettings().value();
    for (const BoolRow& row : kBools)
        EXPECT_EQ(s.*row.field, row.byDefault) << row.key;
    EXPECT_EQ(s.keepMediaDays, 7);
    // EXPECT_EQ compares doubles exactly, so the default has to be the very double that 0.6
    // denotes, not just a close one.
    EXPECT_EQ(s.notifySoundVolume, 0.6);
    EXPECT_EQ(s.barOpacity, 1.0);
    EXPECT_EQ(s.deepFilterStrength, 0);
    EXPECT_EQ(s.compressorRatio, 2);
    EXPECT_EQ(s.limiterHeadroom, 2);
    EXPECT_EQ(s.patternStrength, 0.5);
    EXPECT_EQ(s.splitShare, 0.4);
    EXPECT_FALSE(s.rnnoise);
    EXPECT_FALSE(s.deepFilter);
    EXPECT_EQ(s.mainScreens, (List{settings, feed, chats, apps, profile}));
    EXPECT_EQ(s.hiddenScreens, List{});
    // homeOrder is the visible part of mainScreens. With nothing hidden the two lists are equal.
    EXPECT_EQ(s.homeOrder, (List{settings, feed, chats, apps, profile}));
}

TEST(Settings, EveryBoolIsReadFromItsOwnKey)
{
    TempAppFolder folder;
    for (const BoolRow& row : kBools)
        prefs().setBool(key(row.key), !row.byDefault);
    appSettings().load();
    for (const BoolRow& row : kBools)
        EXPECT_EQ(appSettings().value().*row.field, !row.byDefault) << row.key;
}

TEST(Settings, NumbersAreClampedAndWrongTypesGiveTheDefault)
{
    struct Case {
        const char* name;
        // The held type selects the prefs setter below, so 4.0 and qlonglong(4) are different
        // cases: as a compressor ratio the first gives the default 2, the second gives 4.
        QVariant stored;  // double, qlonglong, QString or bool
        QVariant loaded;
    };
    // Out of range mostly means the nearest bound: a split share of 0.1 loads as 0.25 and 0.9 as
    // 0.66. keepMediaDays differs, since -5 gives the default 7 and not 0, while 0 itself is kept.
    // A patternStrength of 2.5 passes through unchanged.
    const Case cases[] = {
        {"barOpacity", 1.7, 1.0},
        {"barOpacity", -0.5, 0.0},
        {"barOpacity", 0.3, 0.3},
        {"barOpacity", qlonglong(0), 0.0},  // a whole number is still a real
        {"barOpacity", "0.5", 1.0},
        {"splitShare", 0.1, 0.25},
        {"splitShare", 0.9, 0.66},
        {"splitShare", 0.5, 0.5},
        {"compressorRatio", qlonglong(9), 6},
        {"compressorRatio", qlonglong(0), 2},
        {"compressorRatio", qlonglong(4), 4},
        {"compressorRatio", 4.0, 2},
        {"limiterHeadroom", qlonglong(1), 2},
        {"limiterHeadroom", qlonglong(99), 8},
        {"deepFilterStrength", qlonglong(-3), 0},
        {"deepFilterStrength", qlonglong(3), 3},
        {"keepMediaDays", qlonglong(30), qlonglong(30)},
        {"keepMediaDays", qlonglong(0), qlonglong(0)},
        {"keepMediaDays", qlonglong(-5), qlonglong(7)},
        {"keepMediaDays", true, qlonglong(7)},
        {"notifySoundVolume", 1.7, 1.0},
        {"notifySoundVolume", -0.2, 0.0},
        {"notifySoundVolume", 0.25, 0.25},
        {"notifySoundVolume", "loud", 0.6},
        {"patternStrength", 2.5, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.stored.toString().toStdString());
        // A new folder for each case, because many cases reuse a key and a value left by the
        // previous one would hide a failure.
        TempAppFolder folder;
        const QString k = key(c.name);
        switch (c.stored.typeId()) {
        case QMetaType::Double:
            prefs().setDouble(k, c.stored.toDouble());
            break;
        case QMetaType::LongLong:
            prefs().setInt(k, c.stored.toLongLong());
            break;
        case QMetaType::Bool:
            prefs().setBool(k, c.stored.toBool());
            break;
        // String cases such as "0.5" and "loud" end up here.
        default:
            prefs().setString(k, c.stored.toString());
            break;
        }
        appSettings().load();
        EXPECT_EQ(numberOf(appSettings().value(), c.name).toDouble(), c.loaded.toDouble());
        // Loading writes nothing back.
        EXPECT_EQ(prefs().contains(k), true);
        // The raw value must survive the load: a barOpacity of 1.7 is published as 1.0 but is
        // still 1.7 in the store.
        if (c.stored.typeId() == QMetaType::Double) {
            EXPECT_EQ(prefs().getDouble(k), c.stored.toDouble());
        }
    }
}

// A string under desktopDenoiser decides alone, and the older rnnoise bool counts only when that
// choice is absent or not a string. With "off" and an older true, both flags end up false.
TEST(Settings, TheDenoiserChoiceAndItsOlderForm)
{
    struct Case {
        // nullopt leaves the key out of the store, which is not the same as storing a value that
        // means off.
        std::optional<QVariant> choice;    // "kestu.settings.desktopDenoiser"
        std::optional<bool> olderRnnoise;  // "kestu.settings.rnnoise"
        bool rnnoise, deepFilter;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false},
        {std::nullopt, true, true, false},
        {std::nullopt, false, false, false},
        {"rnnoise", false, true, false},
        {"deepFilter", true, false, true},
        {"off", true, false, false},
        {"bogus", std::nullopt, false, false},
        {true, true, true, false},  // a choice of the wrong type counts as absent
    };
    for (const Case& c : cases) {
        TempAppFolder folder;
        if (c.choice) {
            if (c.choice->typeId() == QMetaType::Bool)
                prefs().setBool(key("desktopDenoiser"), c.choice->toBool());
            else
                prefs().setString(key("desktopDenoiser"), c.choice->toString());
        }
        if (c.olderRnnoise)
            prefs().setBool(key("rnnoise"), *c.olderRnnoise);
        appSettings().load();
        SCOPED_TRACE((c.choice ? c.choice->toString() : QStringLiteral("-")).toStdString() + " / " +
                     (c.olderRnnoise ? (*c.olderRnnoise ? "true" : "false") : "-"));
        EXPECT_EQ(appSettings().value().rnnoise, c.rnnoise);
        EXPECT_EQ(appSettings().value().deepFilter, c.deepFilter);
    }
}

// A stored order without feed gets it back right after settings, whether or not something is
// hidden. In the last case the hidden list shrinks to feed alone: chats and settings cannot be
// hidden, and the duplicate is dropped.
TEST(Settings, StoredPageOrdersMigrateOnlyWhileNothingIsHidden)
{
    struct Case {
        QStringList order, hidden;
        // visible is main without hiddenScreens, in the same order.
        List main, hiddenScreens, visible;
    };
    const Case cases[] = {
        {{"settings", "chats", "apps", "profile"},
         {},
         {settings, feed, chats, apps, profile},
         {},
         {settings, feed, chats, apps, profile}},
        {{"settings", "chats", "apps", "profile"},
         {"profile"},
         {settings, feed, chats, apps, profile},
         {profile},
         {settings, feed, chats, apps}},
        {{"settings", "chats", "profile", "apps"},
         {"apps"},
         {settings, feed, chats, profile, apps},
         {apps},
         {settings, feed, chats, profile}},
        {{},
         {"chats", "feed", "feed", "settings"},
         {settings, feed, chats, apps, profile},
         {feed},
         {settings, chats, apps, profile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.order.join(",") + " / " + c.hidden.join(",")).toStdString());
        TempAppFolder folder;
        // An empty order stands for a missing key, whereas the hidden list is written even when
        // empty.
        if (!c.order.isEmpty())
            prefs().setStringList(key("homeOrder"), c.order);
        prefs().setStringList(key("hiddenScreens"), c.hidden);
        appSettings().load();
        EXPECT_EQ(appSettings().value().mainScreens, c.main);
        EXPECT_EQ(appSettings().value().hiddenScreens, c.hiddenScreens);
        // The stored homeOrder key holds the full order, but the homeOrder field holds only the
        // visible screens. The full order is in mainScreens.
        EXPECT_EQ(appSettings().value().homeOrder, c.visible);
    }
}

TEST(Settings, SettersPublishFirstThenWriteAndSurviveARestart)
{
    TempAppFolder folder;
    appSettings().load();
    for (const BoolRow& row : kBools) {
        if (!row.setter)
            continue;
        SCOPED_TRACE(row.key);
        // Stays empty if the key is absent when the signal fires. It would also stay empty if the
        // signal never fired, which is why the count is checked too.
        std::optional<bool> storedWhenNotified;
        int notified = 0;
        // Without a receiver object the lambda runs directly inside the emit, so it sees the store
        // as it is in the middle of the setter call.
        const auto connection = QObject::connect(&appSettings(), &SettingsController::changed, [&] {
            ++notified;
            storedWhenNotified = prefs().getBool(key(row.key));
        });
        EXPECT_TRUE((appSettings().*row.setter)(!row.byDefault));
        // The lambda refers to locals of this iteration, so it must be gone before they are and
        // before the next row's setter emits.
        QObject::disconnect(connection);
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(storedWhenNotified, std::nullopt) << "listeners hear of the change before the store";
        EXPECT_EQ(appSettings().value().*row.field, !row.byDefault);
    }
    folder.restart();
    appSettings().load();
    for (const BoolRow& row : kBools) {
        // Rows without a setter were never changed above, so they would still hold their defaults.
        if (row.setter) {
            EXPECT_EQ(appSettings().value().*row.field, !row.byDefault) << row.key;
        }
    }
}

TEST(Settings, NumberSettersClampWhatTheyPublishAndStore)
{
    // There is no load() here: the setters start from the record the new folder leaves, and the
    // last check relies on its compressor ratio being 2.
    TempAppFolder folder;
    auto& s = appSettings();
    s.setBarOpacity(1.7);
    s.setSplitShare(0.05);
    s.setNotifySoundVolume(3.0);
    // A negative count becomes the default 7, the same rule as on loading.
    s.setKeepMediaDays(-1);
    s.setDeepFilterStrength(12);
    s.setCompressorRatio(1);
    s.setLimiterHeadroom(100);
    EXPECT_EQ(s.value().barOpacity, 1.0);
    EXPECT_EQ(s.value().splitShare, 0.25);
    EXPECT_EQ(s.value().notifySoundVolume, 1.0);
    EXPECT_EQ(s.value().keepMediaDays, 7);
    EXPECT_EQ(s.value().deepFilterStrength, 5);
    EXPECT_EQ(s.value().compressorRatio, 2);
    EXPECT_EQ(s.value().limiterHeadroom, 8);
    EXPECT_EQ(prefs().getDouble(key("barOpacity")), 1.0);
    EXPECT_EQ(prefs().getDouble(key("splitShare")), 0.25);
    EXPECT_EQ(prefs().getDouble(key("notifySoundVolume")), 1.0);
    // 7 is also the default, yet it is expected in the store, so this setter does not skip an
    // equal value as the compressor ratio's does.
    EXPECT_EQ(prefs().getInt(key("keepMediaDays")), 7);
    EXPECT_EQ(prefs().getInt(key("deepFilterStrength")), 5);
    EXPECT_EQ(prefs().getInt(key("limiterHeadroom")), 8);
    EXPECT_FALSE(prefs().contains(key("compressorRatio"))) << "1 clamps to the current 2: nothing to write";
}

TEST(Settings, AnUnchangedClampedIntNeitherNotifiesNorWritesButABoolDoes)
{
    TempAppFolder folder;
    auto& s = appSettings();
    s.setCompressorRatio(4);
    // The record keeps 4 while the key is gone, so a repeated write would be visible as the key
    // coming back.
    prefs().remove(key("compressorRatio"));
    int notified = 0;
    QObject::connect(&s, &SettingsController::changed, [&] { ++notified; });

    // True although nothing is written: an unchanged value counts as success.
    EXPECT_TRUE(s.setCompressorRatio(4));
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(prefs().contains(key("compressorRatio")));

    // hideBars is already true by default, yet the bool setter still notifies and writes.
    EXPECT_TRUE(s.setHideBars(true));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(prefs().getBool(key("hideBars")), true);
}

TEST(Settings, DeepFilterSwitchAndNewAccountDefaults)
{
    {
        TempAppFolder folder;
        prefs().setString(key("desktopDenoiser"), "rnnoise");
        appSettings().load();
        EXPECT_TRUE(appSettings().value().rnnoise);
        // Turning the deep filter off also clears rnnoise, although that was the active choice.
        appSettings().setDeepFilter(false);
        EXPECT_FALSE(appSettings().value().rnnoise);
        EXPECT_FALSE(appSettings().value().deepFilter);
        EXPECT_EQ(prefs().getString(key("desktopDenoiser")), "off") << "off, not back to RNNoise";
        appSettings().setDeepFilter(true);
        EXPECT_TRUE(appSettings().value().deepFilter);
        EXPECT_EQ(prefs().getString(key("desktopDenoiser")), "deepFilter");
    }
    {
        TempAppFolder folder;
        appSettings().load();
        // With neither denoiser key in the store, the new account defaults switch the deep filter
        // on and record that choice.
        EXPECT_TRUE(appSettings().applyNewAccountAudioDefaults());
        EXPECT_TRUE(appSettings().value().deepFilter);
        EXPECT_EQ(prefs().getString(key("desktopDenoiser")), "deepFilter");
    }
    {
        TempAppFolder folder;
        prefs().setBool(key("rnnoise"), false);  // a device that once chose: presence counts
        appSettings().load();
        appSettings().applyNewAccountAudioDefaults();
        // The stored value is false, but the key's existence alone keeps the defaults from being
        // applied.
        EXPECT_FALSE(appSettings().value().deepFilter);
        EXPECT_FALSE(prefs().contains(key("desktopDenoiser")));
    }
}

TEST(Settings, SetScreensRepairsPublishesOnceAndStoresBothLists)
{
    TempAppFolder folder;
    auto& s = appSettings();
    int notified = 0;
    QObject::connect(&s, &SettingsController::changed, [&] { ++notified; });

    // A list without settings is refused as a whole: no signal and no write. A list that lacks
    // only feed is repaired instead, as the next call shows.
    EXPECT_FALSE(s.setScreens({chats, feed, apps, profile}, {}));
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(prefs().contains(key("homeOrder")));

    // feed is inserted after settings, chats is dropped from the hidden list and the doubled apps
    // is kept once. That leaves five screens in the order and four visible.
    EXPECT_TRUE(s.setScreens({settings, chats, apps, profile}, {chats, apps, apps}));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(s.value().mainScreens, (List{settings, feed, chats, apps, profile}));
    EXPECT_EQ(s.value().hiddenScreens, List{apps});
    EXPECT_EQ(s.value().homeOrder, (List{settings, feed, chats, profile}));
    // The full order is stored, hidden apps included, so its position is not lost.
    EXPECT_EQ(prefs().getStringList(key("homeOrder")), QStringList({"settings", "feed", "chats", "apps", "profile"}));
    EXPECT_EQ(prefs().getStringList(key("hiddenScreens")), QStringList({"apps"}));
}

TEST(Settings, AFailedWriteKeepsThePublishedValueAndTheOldStoredOne)
{
    TempAppFolder folder;
    appSettings().load();
    setAtomicWritesInterruptedForTests(true);
    const bool written = appSettings().setHideBars(false);
    // Switched back before the checks, so that later writes in this process work normally.
    setAtomicWritesInterruptedForTests(false);
    EXPECT_FALSE(written);
    // Publishing comes before the write and is not undone when the write fails.
    EXPECT_FALSE(appSettings().value().hideBars);

    // What the next start would read.
    const Prefs onDisk(folder.path());
    // A second Prefs on the same folder shows what reached the disk. The key is absent, so a new
    // load would give the default true.
    EXPECT_FALSE(onDisk.contains(key("hideBars")));
}

}  // namespace
}  // namespace kestu
