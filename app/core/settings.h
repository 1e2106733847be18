// The user's device-wide settings: one record, `AppSettings`, held by the one
// controller `appSettings()`. Nothing here is per account and nothing is sent
// to the server. Every field lives under "kestu.settings." and its name in
// the preference store, except the derived ones (`homeOrder`, `rnnoise`,
// `deepFilter`) and the page order, kept under "kestu.settings.homeOrder".
//
// The controller starts with the default record, so code that runs before
// `load` sees the defaults. `load` reads the store once at start-up; a value
// of the wrong type reads as absent and gives the default, and numbers are
// brought into their range, so no stored value can stop the start. Each
// setter publishes the new record (signal `changed`) before it writes the
// store, and returns whether the write succeeded; a failed write leaves the
// published record changed.
#pragma once

#include <memory>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include "app/core/home_order.h"

namespace kestu {

struct AppSettings {
    bool feedBorderless = true;
    bool compressBeforeSend = true;
    bool showEncodeSaving = false;
    qint64 keepMediaDays = 7;        // 0: keep forever; never negative
    double notifySoundVolume = 0.6;  // 0..1
    bool pushNotifications = true;
    bool silentNotifications = false;
    bool chatRowBackground = false;
    bool colorBlind = false;
    bool videoEngine = true;
    QList<HomeScreen> mainScreens = defaultHomeOrder();  // full order, hidden pages included
    QList<HomeScreen> hiddenScreens;
    QList<HomeScreen> homeOrder = defaultHomeOrder();  // visible pages in order
    bool mediaBubble = false;
    bool reverseChatList = false;
    bool autoplayVideos = true;
    bool hideBars = true;
    double barOpacity = 1.0;  // 0..1
    bool showCallStats = false;
    bool highQualityVideo = true;
    bool saveScreen = false;
    bool noiseSuppress = true;
    bool rnnoise = false;        // derived from the denoiser choice
    bool deepFilter = false;     // derived from the denoiser choice
    int deepFilterStrength = 0;  // 0..5
    bool compressor = false;
    int compressorRatio = 2;  // 2..6
    bool limiter = false;
    int limiterHeadroom = 2;  // 2..8 dB
    bool autoGain = true;
    bool shareSound = true;
    bool recordCameraFront = true;
    bool earTransfer = false;
    bool glassEffect = true;
    bool avatarSheen = true;
    bool liveEffects = true;
    bool sideMediaCapsule = true;
    double patternStrength = 0.5;
    bool splitWide = true;
    double splitShare = 0.4;  // 0.25..0.66
    bool voiceQueue = true;
    bool recordingNoiseSuppress = false;
};

class SettingsController : public QObject {
    Q_OBJECT
public:
    explicit SettingsController(QObject* parent = nullptr);

    const AppSettings& value() const { return _value; }

    // Reads every setting from the preference store and publishes one record.
    // Writes nothing: stored values outside their range stay as they are
    // until their setter is next used.
    void load();

    bool setFeedBorderless(bool on);
    bool setCompressBeforeSend(bool on);
    bool setShowEncodeSaving(bool on);
    bool setChatRowBackground(bool on);
    bool setColorBlind(bool on);
    bool setVideoEngine(bool on);
    bool setMediaBubble(bool on);
    bool setReverseChatList(bool on);
    bool setAutoplayVideos(bool on);
    bool setHideBars(bool on);
    bool setShowCallStats(bool on);
    bool setHighQualityVideo(bool on);
    bool setSaveScreen(bool on);
    bool setNoiseSuppress(bool on);
    bool setCompressor(bool on);
    bool setLimiter(bool on);
    bool setShareSound(bool on);
    bool setRecordCameraFront(bool on);
    bool setEarTransfer(bool on);
    bool setGlassEffect(bool on);
    bool setAvatarSheen(bool on);
    bool setLiveEffects(bool on);
    bool setSideMediaCapsule(bool on);
    bool setSplitWide(bool on);
    bool setVoiceQueue(bool on);
    bool setRecordingNoiseSuppress(bool on);

    bool setBarOpacity(double opacity);        // clamped to 0..1
    bool setSplitShare(double share);          // clamped to 0.25..0.66
    bool setNotifySoundVolume(double volume);  // clamped to 0..1
    bool setKeepMediaDays(qint64 days);        // a negative count gives the default
    // Clamped to 0..5, 2..6 and 2..8; a value equal to the current one after
    // clamping changes and writes nothing.
    bool setDeepFilterStrength(int strength);
    bool setCompressorRatio(int ratio);
    bool setLimiterHeadroom(int headroom);

    // Selects the deep filter (true) or no native denoiser (false).
    bool setDeepFilter(bool on);

    // Stores a page order and the hidden pages, both repaired as on loading.
    // An order without chats or without settings changes and writes nothing
    // and returns false.
    bool setScreens(const QList<HomeScreen>& order, const QList<HomeScreen>& hidden);

    // After a new account's registration: selects the deep filter when the
    // device has never stored a denoiser choice.
    bool applyNewAccountAudioDefaults();

signals:
    void changed();

private:
    template <class T>
    bool setField(T AppSettings::*field, T value, const char* name);
    bool setDesktopDenoiser(const QString& choice);
    void publish(AppSettings next);

    AppSettings _value;
};

// The application's settings, created on first use with the default record.
SettingsController& appSettings();

// Replaces the application's settings (tests). Null: a fresh default
// controller next time.
void setAppSettings(std::unique_ptr<SettingsController> settings);

}  // namespace kestu
