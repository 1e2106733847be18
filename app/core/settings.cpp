/*
 * Keeps the settings record in memory and mirrors it to the preference store. Loading builds a
 * complete record from stored values and defaults, brings the numbers into range, and publishes it
 * in one step. The plain setters share one path that replaces the record, signals the change, then
 * writes and flushes a single key. The denoiser choice and the page order take their own paths,
 * because one user action there changes several fields. Loading and setting depend on the same key
 * names and range functions, so a change to one must suit the other. Creating the controller reads
 * nothing; the stored values appear only after `load`.
 */
#include "app/core/settings.h"

#include <cmath>
#include <type_traits>

#include "app/core/prefs.h"

namespace kestu {
namespace {

const QString kPrefix = QStringLiteral("kestu.settings.");
const QString kHomeOrderKey = QStringLiteral("kestu.settings.homeOrder");
const QString kHiddenScreensKey = QStringLiteral("kestu.settings.hiddenScreens");
const QString kDenoiserKey = QStringLiteral("kestu.settings.desktopDenoiser");
// Only read here, never written: it matters while the newer denoiser key is absent.
const QString kOldRnnoiseKey = QStringLiteral("kestu.settings.rnnoise");

// For example, "limiter" becomes "kestu.settings.limiter".
QString keyOf(const char* name) { return kPrefix + QLatin1String(name); }

// Pairs a key name with a pointer to the field, so one loop can load the whole table. The setters
// pass the same name again as a literal; if the two spellings differed, a value would be written
// under one key and looked up under another on the next start.
struct BoolField {
    const char* name;
    bool AppSettings::*member;
};

// Every bool field that is kept under its own name.
const BoolField kBoolFields[] = {
    {"feedBorderless", &AppSettings::feedBorderless},
    {"compressBeforeSend", &AppSettings::compressBeforeSend},
    {"showEncodeSaving", &AppSettings::showEncodeSaving},
    {"pushNotifications", &AppSettings::pushNotifications},
    {"silentNotifications", &AppSettings::silentNotifications},
    {"chatRowBackground", &AppSettings::chatRowBackground},
    {"colorBlind", &AppSettings::colorBlind},
    {"videoEngine", &AppSettings::videoEngine},
    {"mediaBubble", &AppSettings::mediaBubble},
    {"reverseChatList", &AppSettings::reverseChatList},
    {"autoplayVideos", &AppSettings::autoplayVideos},
    {"hideBars", &AppSettings::hideBars},
    {"showCallStats", &AppSettings::showCallStats},
    {"highQualityVideo", &AppSettings::highQualityVideo},
    {"saveScreen", &AppSettings::saveScreen},
    {"noiseSuppress", &AppSettings::noiseSuppress},
    {"compressor", &AppSettings::compressor},
    {"limiter", &AppSettings::limiter},
    {"autoGain", &AppSettings::autoGain},
    {"shareSound", &AppSettings::shareSound},
    {"recordCameraFront", &AppSettings::recordCameraFront},
    {"earTransfer", &AppSettings::earTransfer},
    {"glassEffect", &AppSettings::glassEffect},
    {"avatarSheen", &AppSettings::avatarSheen},
    {"liveEffects", &AppSettings::liveEffects},
    {"sideMediaCapsule", &AppSettings::sideMediaCapsule},
    {"splitWide", &AppSettings::splitWide},
    {"voiceQueue", &AppSettings::voiceQueue},
    {"recordingNoiseSuppress", &AppSettings::recordingNoiseSuppress},
};

// Built from the initializers in the header, so a default is changed there and both loading and
// the range functions follow.
const AppSettings kDefaults{};

double realIn(double value, double low, double high, double fallback)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// Clamps in 64 bits before narrowing. Narrowed first, a stored 4294967297 would typically become 1
// and look valid; this way a range of 0 to 5 gives 5.
int intIn(qint64 value, int low, int high) { return static_cast<int>(std::clamp<qint64>(value, low, high)); }

// The range of every number, applied on loading and by the setters.
double barOpacityOf(double v) { return realIn(v, 0.0, 1.0, kDefaults.barOpacity); }
double splitShareOf(double v) { return realIn(v, 0.25, 0.66, kDefaults.splitShare); }
double notifySoundVolumeOf(double v) { return realIn(v, 0.0, 1.0, kDefaults.notifySoundVolume); }
// Has no bounds: a finite number passes as it is, negative ones included, and only NaN or infinity
// gives the default.
double patternStrengthOf(double v) { return std::isfinite(v) ? v : kDefaults.patternStrength; }
// Zero must pass through, since it means keep forever. A negative count gives the default of 7 and
// is not raised to 0, which would turn a bad value into unlimited keeping.
qint64 keepMediaDaysOf(qint64 v) { return v < 0 ? kDefaults.keepMediaDays : v; }
int deepFilterStrengthOf(qint64 v) { return intIn(v, 0, 5); }
int compressorRatioOf(qint64 v) { return intIn(v, 2, 6); }
int limiterHeadroomOf(qint64 v) { return intIn(v, 2, 8); }

// Returns the owning pointer itself by reference, so that creating and replacing the controller
// work on the same slot. It is empty until one of them fills it.
std::unique_ptr<SettingsController>& globalSettings()
{
    static std::unique_ptr<SettingsController> instance;
    return instance;
}

// The branch is picked at compile time by exact type. Whatever is neither bool nor double ends in
// the integer branch, which is meant for int and qint64; a field of another kind needs its own
// branch.
template <class T>
void store(const QString& key, const T& value)
{
    if constexpr (std::is_same_v<T, bool>)
        prefs().setBool(key, value);
    else if constexpr (std::is_same_v<T, double>)
        prefs().setDouble(key, value);
    else
        prefs().setInt(key, value);
}

}  // namespace

SettingsController::SettingsController(QObject* parent)
    : QObject(parent)
{
}

void SettingsController::publish(AppSettings next)
{
    // The record is replaced before the signal, so a directly connected slot that calls `value()`
    // sees the new one. The signal is sent even when the new record equals the old.
    _value = std::move(next);
    emit changed();
}

void SettingsController::load()
{
    const Prefs& p = prefs();
    AppSettings next;

    // The hidden pages are read first because reading the order needs to know whether there are
    // any.
    next.hiddenScreens = home_order::readHidden(p.getStringList(kHiddenScreensKey));
    next.mainScreens = home_order::readOrder(p.getStringList(kHomeOrderKey), next.hiddenScreens.isEmpty());

    for (const BoolField& f : kBoolFields)
        next.*f.member = p.getBool(keyOf(f.name)).value_or(kDefaults.*f.member);

    // These two only supply the stored number or the default; the range functions below do the
    // checking. A stored compressorRatio of 9 thus loads as 6, and an absent one as 2.
    auto real = [&](const char* name, double fallback) { return p.getDouble(keyOf(name)).value_or(fallback); };
    auto integer = [&](const char* name, qint64 fallback) { return p.getInt(keyOf(name)).value_or(fallback); };
    next.barOpacity = barOpacityOf(real("barOpacity", kDefaults.barOpacity));
    next.splitShare = splitShareOf(real("splitShare", kDefaults.splitShare));
    next.notifySoundVolume = notifySoundVolumeOf(real("notifySoundVolume", kDefaults.notifySoundVolume));
    next.patternStrength = patternStrengthOf(real("patternStrength", kDefaults.patternStrength));
    next.keepMediaDays = keepMediaDaysOf(integer("keepMediaDays", kDefaults.keepMediaDays));
    next.deepFilterStrength = deepFilterStrengthOf(integer("deepFilterStrength", kDefaults.deepFilterStrength));
    next.compressorRatio = compressorRatioOf(integer("compressorRatio", kDefaults.compressorRatio));
    next.limiterHeadroom = limiterHeadroomOf(integer("limiterHeadroom", kDefaults.limiterHeadroom));

    // The denoiser choice; devices from before it kept only "rnnoise" as a bool.
    const std::optional<QString> choice = p.getString(kDenoiserKey);
    // A stored choice wins even over an old "rnnoise" of true, so "off" stays off. The old bool
    // counts only without a choice. Text other than the two names tested below leaves both flags
    // false.
    const QString denoiser =
        choice ? *choice
               : (p.getBool(kOldRnnoiseKey).value_or(false) ? QStringLiteral("rnnoise") : QStringLiteral("off"));
    next.rnnoise = denoiser == QLatin1String("rnnoise");
    next.deepFilter = denoiser == QLatin1String("deepFilter");

    // Must follow both lists, as the visible order is computed from them and is not stored itself.
    next.homeOrder = home_order::visibleOrder(next.mainScreens, next.hiddenScreens);
    publish(std::move(next));
}

// T is deduced from both the field and the value, so the two types must match exactly: an int
// passed for a qint64 field does not compile.
template <class T>
bool SettingsController::setField(T AppSettings::*field, T value, const char* name)
{
    AppSettings next = _value;
    next.*field = value;
    publish(std::move(next));
    // Reads the field back from the record instead of using `value`. If a slot run by the signal
    // sets the same field again, the inner call has already stored the newer value, and this line
    // repeats it instead of overwriting it with the older one.
    store(keyOf(name), _value.*field);
    return prefs().flush();
}

bool SettingsController::setFeedBorderless(bool on)
{
    return setField(&AppSettings::feedBorderless, on, "feedBorderless");
}
bool SettingsController::setCompressBeforeSend(bool on)
{
    return setField(&AppSettings::compressBeforeSend, on, "compressBeforeSend");
}
bool SettingsController::setShowEncodeSaving(bool on)
{
    return setField(&AppSettings::showEncodeSaving, on, "showEncodeSaving");
}
bool SettingsController::setChatRowBackground(bool on)
{
    return setField(&AppSettings::chatRowBackground, on, "chatRowBackground");
}
bool SettingsController::setColorBlind(bool on) { return setField(&AppSettings::colorBlind, on, "colorBlind"); }
bool SettingsController::setVideoEngine(bool on) { return setField(&AppSettings::videoEngine, on, "videoEngine"); }
bool SettingsController::setMediaBubble(bool on) { return setField(&AppSettings::mediaBubble, on, "mediaBubble"); }
bool SettingsController::setReverseChatList(bool on)
{
    return setField(&AppSettings::reverseChatList, on, "reverseChatList");
}
bool SettingsController::setAutoplayVideos(bool on)
{
    return setField(&AppSettings::autoplayVideos, on, "autoplayVideos");
}
bool SettingsController::setHideBars(bool on) { return setField(&AppSettings::hideBars, on, "hideBars"); }
bool SettingsController::setShowCallStats(bool on)
{
    return setField(&AppSettings::showCallStats, on, "showCallStats");
}
bool SettingsController::setHighQualityVideo(bool on)
{
    return setField(&AppSettings::highQualityVideo, on, "highQualityVideo");
}
bool SettingsController::setSaveScreen(bool on) { return setField(&AppSettings::saveScreen, on, "saveScreen"); }
bool SettingsController::setNoiseSuppress(bool on)
{
    return setField(&AppSettings::noiseSuppress, on, "noiseSuppress");
}
bool SettingsController::setCompressor(bool on) { return setField(&AppSettings::compressor, on, "compressor"); }
bool SettingsController::setLimiter(bool on) { return setField(&AppSettings::limiter, on, "limiter"); }
bool SettingsController::setShareSound(bool on) { return setField(&AppSettings::shareSound, on, "shareSound"); }
bool SettingsController::setRecordCameraFront(bool on)
{
    return setField(&AppSettings::recordCameraFront, on, "recordCameraFront");
}
bool SettingsController::setEarTransfer(bool on) { return setField(&AppSettings::earTransfer, on, "earTransfer"); }
bool SettingsController::setGlassEffect(bool on) { return setField(&AppSettings::glassEffect, on, "glassEffect"); }
bool SettingsController::setAvatarSheen(bool on) { return setField(&AppSettings::avatarSheen, on, "avatarSheen"); }
bool SettingsController::setLiveEffects(bool on) { return setField(&AppSettings::liveEffects, on, "liveEffects"); }
bool SettingsController::setSideMediaCapsule(bool on)
{
    return setField(&AppSettings::sideMediaCapsule, on, "sideMediaCapsule");
}
bool SettingsController::setSplitWide(bool on) { return setField(&AppSettings::splitWide, on, "splitWide"); }
bool SettingsController::setVoiceQueue(bool on) { return setField(&AppSettings::voiceQueue, on, "voiceQueue"); }
bool SettingsController::setRecordingNoiseSuppress(bool on)
{
    return setField(&AppSettings::recordingNoiseSuppress, on, "recordingNoiseSuppress");
}

// An opacity of -0.2 becomes 0.0, but NaN becomes the default 1.0.
bool SettingsController::setBarOpacity(double opacity)
{
    return setField(&AppSettings::barOpacity, barOpacityOf(opacity), "barOpacity");
}

bool SettingsController::setSplitShare(double share)
{
    return setField(&AppSettings::splitShare, splitShareOf(share), "splitShare");
}

bool SettingsController::setNotifySoundVolume(double volume)
{
    return setField(&AppSettings::notifySoundVolume, notifySoundVolumeOf(volume), "notifySoundVolume");
}

bool SettingsController::setKeepMediaDays(qint64 days)
{
    return setField(&AppSettings::keepMediaDays, keepMediaDaysOf(days), "keepMediaDays");
}

// An unchanged value returns true without a signal or a write, so true does not prove that
// anything was flushed. With 5 current, asking for 8 clamps to 5 and ends here.
bool SettingsController::setDeepFilterStrength(int strength)
{
    const int v = deepFilterStrengthOf(strength);
    return v == _value.deepFilterStrength || setField(&AppSettings::deepFilterStrength, v, "deepFilterStrength");
}

bool SettingsController::setCompressorRatio(int ratio)
{
    const int v = compressorRatioOf(ratio);
    return v == _value.compressorRatio || setField(&AppSettings::compressorRatio, v, "compressorRatio");
}

bool SettingsController::setLimiterHeadroom(int headroom)
{
    const int v = limiterHeadroomOf(headroom);
    return v == _value.limiterHeadroom || setField(&AppSettings::limiterHeadroom, v, "limiterHeadroom");
}

// Switching off stores "off" for the whole choice, so it also clears `rnnoise` if that was
// selected.
bool SettingsController::setDeepFilter(bool on)
{
    return setDesktopDenoiser(on ? QStringLiteral("deepFilter") : QStringLiteral("off"));
}

// One string sets both flags, so at most one can be true. `setField` does not fit, because the
// flags have no keys of their own and the stored value is the choice.
bool SettingsController::setDesktopDenoiser(const QString& choice)
{
    AppSettings next = _value;
    next.rnnoise = choice == QLatin1String("rnnoise");
    next.deepFilter = choice == QLatin1String("deepFilter");
    publish(std::move(next));
    prefs().setString(kDenoiserKey, choice);
    return prefs().flush();
}

bool SettingsController::setScreens(const QList<HomeScreen>& order, const QList<HomeScreen>& hidden)
{
    // Tests the order as the caller gave it, before any repair, so a refused order leaves the
    // record and store untouched.
    if (!order.contains(HomeScreen::chats) || !order.contains(HomeScreen::settings))
        return false;
    AppSettings next = _value;
    // Goes through names so that the same repair functions as in `load` apply to both lists.
    next.hiddenScreens = home_order::readHidden(homeScreenNames(hidden));
    next.mainScreens = home_order::readOrder(homeScreenNames(order));
    next.homeOrder = home_order::visibleOrder(next.mainScreens, next.hiddenScreens);
    publish(std::move(next));
    // The "homeOrder" key holds the full order from `mainScreens`, not the `homeOrder` field.
    // Hidden pages therefore keep their place and return to it when shown again.
    prefs().setStringList(kHomeOrderKey, homeScreenNames(_value.mainScreens));
    prefs().setStringList(kHiddenScreensKey, homeScreenNames(_value.hiddenScreens));
    return prefs().flush();
}

bool SettingsController::applyNewAccountAudioDefaults()
{
    // Asks the store and not the record, since a record with both flags false looks the same for a
    // stored "off" and for no choice at all. The old key counts even when it holds false. Nothing
    // to do is reported as success.
    if (prefs().contains(kDenoiserKey) || prefs().contains(kOldRnnoiseKey))
        return true;
    return setDesktopDenoiser(QStringLiteral("deepFilter"));
}

// The reference is valid only until `setAppSettings` replaces the controller, so it should not be
// kept across such a call.
SettingsController& appSettings()
{
    auto& instance = globalSettings();
    if (!instance)
        instance = std::make_unique<SettingsController>();
    return *instance;
}

// Assigning destroys the previous controller, which also ends the signal connections made to it.
void setAppSettings(std::unique_ptr<SettingsController> settings) { globalSettings() = std::move(settings); }

}  // namespace kestu
