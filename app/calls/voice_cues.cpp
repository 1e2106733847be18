/*
 * Queues short cue sounds and plays them one after another. playVoiceCue puts a cue in the queue
 * and starts the loop coroutine if none runs; the loop takes cues from the front, plays each
 * through a NotifySound and waits a moment before the next. Queue, flags and cue player live in
 * one static record. Cues are dropped until enableVoiceCues has read the muted set from the
 * preferences. The message chime has a NotifySound of its own, so the two do not hold each other
 * up.
 */
#include "app/calls/voice_cues.h"

#include <algorithm>
#include <deque>

#include <QtCore/QFile>
#include <QtCore/QPointer>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "platform/media_devices.h"

namespace kestu {

namespace {

// enableVoiceCues walks this array to rebuild the muted set, so a cue left out here would come
// back unmuted at every start.
constexpr VoiceCue voiceCueOrder[] = {VoiceCue::callEnded,  VoiceCue::roomJoined, VoiceCue::peerJoined, VoiceCue::peerLeft,
                                      VoiceCue::peerSharing, VoiceCue::shareStarted, VoiceCue::shareEnded, VoiceCue::micMuted,
                                      VoiceCue::micOn,       VoiceCue::cameraOn,    VoiceCue::cameraOff};

// Holds the names of the muted cues. The older key below is one switch for all cues and is read
// only while this list is absent.
const QString voiceCuesKey = QStringLiteral("kestu.settings.mutedVoiceCues");
const QString voiceCuesOldKey = QStringLiteral("kestu.settings.voiceCues");
// A level, not a player volume: NotifySound squares it, so 0.55 reaches the output as 0.3025.
constexpr double voiceCueVolume = 0.55;
constexpr std::int64_t voiceCueGapMs = 220;

// Sounds play straight from the program's resources: nothing is copied to
// a shared temporary folder first.
class ResourceSoundOutput final : public SoundOutput {
public:
    // A missing resource throws inside the coroutine, so the error surfaces where the task is
    // awaited; NotifySound::play logs it there.
    QCoro::Task<void> play(const QString& sound, double volume) override
    {
        const QString path = QStringLiteral(":/sounds/") + sound + QStringLiteral(".wav");
        if (!QFile::exists(path))
            throw std::runtime_error(("no sound " + sound).toStdString());
        // The player is kept while the same sound repeats. The test for a null player covers an
        // earlier attempt that failed after the reset.
        if (_sound != sound || !_effect) {
            // One player for the latest sound: another sound replaces it.
            _effect.reset();
            _effect = platform::makeQtSoundEffect();
            _effect->setSource(path);
            _sound = sound;
        }
        // Set on every play, because a kept player still has the level of its last sound.
        _effect->setVolume(volume);
        _effect->stop();
        _effect->play();
        co_return;
    }

private:
    std::unique_ptr<platform::SoundEffect> _effect;
    QString _sound;
};

struct VoiceCueState {
    std::deque<VoiceCue> pending;
    bool enabled = false;
    // True while a loop runs; it keeps playVoiceCue from starting a second one that would drain
    // the same queue.
    bool busy = false;
    std::unique_ptr<NotifySound> desktop;
};

VoiceCueState& voiceCueState()
{
    static VoiceCueState state;
    return state;
}

// Made on first use, unless setVoiceCueOutput has already put a player there.
NotifySound& voiceCuePlayer()
{
    auto& state = voiceCueState();
    if (!state.desktop)
        state.desktop = std::make_unique<NotifySound>();
    return *state.desktop;
}

bool voiceCueMuted(VoiceCue cue)
{
    const auto& muted = mutedVoiceCues().value();
    return std::find(muted.begin(), muted.end(), cue) != muted.end();
}

QCoro::Task<void> voiceCueLoop()
{
    auto& state = voiceCueState();
    state.busy = true;
    // Busy is cleared however the loop ends.
    struct Unbusy {
        VoiceCueState& state;
        ~Unbusy() { state.busy = false; }
    } unbusy{state};
    while (!state.pending.empty()) {
        // The cue leaves the queue before it plays, so the same cue asked for meanwhile is queued
        // again rather than taken for a duplicate.
        const VoiceCue cue = state.pending.front();
        state.pending.pop_front();
        // Checked again here because the cue may have been muted while it waited.
        if (voiceCueMuted(cue))
            continue;
        try {
            auto playing = voiceCuePlayer().play(QStringLiteral("voice_") + voiceCueName(cue), voiceCueVolume);
            co_await playing;
        } catch (const std::exception& error) {
            dlog(QStringLiteral("voice cue ") + voiceCueName(cue) + QStringLiteral(": ") + QString::fromUtf8(error.what()));
            continue;
        }
        // The output completes once a sound has started, so the 220 ms run from a cue's start, not
        // from its end.
        auto gap = sleepFor(voiceCueGapMs);
        co_await gap;
    }
}

std::unique_ptr<NotifySound>& notifySoundInstance()
{
    static std::unique_ptr<NotifySound> instance;
    return instance;
}

}  // namespace

// The name is both stored in the preferences and part of the resource name (callEnded plays
// voice_callEnded.wav), so changing one loses the saved choice and the sound. A value outside the
// enum gives an empty string.
QString voiceCueName(VoiceCue cue)
{
    switch (cue) {
    case VoiceCue::callEnded:
        return QStringLiteral("callEnded");
    case VoiceCue::roomJoined:
        return QStringLiteral("roomJoined");
    case VoiceCue::peerJoined:
        return QStringLiteral("peerJoined");
    case VoiceCue::peerLeft:
        return QStringLiteral("peerLeft");
    case VoiceCue::peerSharing:
        return QStringLiteral("peerSharing");
    case VoiceCue::shareStarted:
        return QStringLiteral("shareStarted");
    case VoiceCue::shareEnded:
        return QStringLiteral("shareEnded");
    case VoiceCue::micMuted:
        return QStringLiteral("micMuted");
    case VoiceCue::micOn:
        return QStringLiteral("micOn");
    case VoiceCue::cameraOn:
        return QStringLiteral("cameraOn");
    case VoiceCue::cameraOff:
        return QStringLiteral("cameraOff");
    }
    return {};
}

ValueNotifier<std::vector<VoiceCue>>& mutedVoiceCues()
{
    static ValueNotifier<std::vector<VoiceCue>> muted;
    return muted;
}

void playVoiceCue(VoiceCue cue)
{
    auto& state = voiceCueState();
    if (!state.enabled || voiceCueMuted(cue))
        return;
    // A cue already waiting is not queued twice: two micOn requests during another sound play
    // once.
    if (std::find(state.pending.begin(), state.pending.end(), cue) == state.pending.end())
        state.pending.push_back(cue);
    if (!state.busy) {
        state.busy = true;
        runLogged(voiceCueLoop(), QStringLiteral("voice cues"));
    }
}

// Erasing first keeps the set free of duplicates and moves a cue that is muted again to the end.
QCoro::Task<void> setVoiceCueMuted(VoiceCue cue, bool muted)
{
    std::vector<VoiceCue> set = mutedVoiceCues().value();
    std::erase(set, cue);
    if (muted)
        set.push_back(cue);
    mutedVoiceCues().setValue(set);
    QStringList names;
    for (VoiceCue each : set)
        names << voiceCueName(each);
    prefs().setStringList(voiceCuesKey, names);
    co_return;
}

QCoro::Task<void> enableVoiceCues()
{
    const auto list = prefs().getStringList(voiceCuesKey);
    std::vector<VoiceCue> muted;
    for (VoiceCue cue : voiceCueOrder) {
        // A stored list decides alone. Without one, the old switch mutes all cues when it is false
        // and none when it is true or missing.
        const bool off = list ? list->contains(voiceCueName(cue)) : !prefs().getBool(voiceCuesOldKey).value_or(true);
        if (off)
            muted.push_back(cue);
    }
    mutedVoiceCues().setValue(muted);
    voiceCueState().enabled = true;
    co_return;
}

NotifySound::NotifySound(std::unique_ptr<SoundOutput> output)
    : _output(output ? std::move(output) : std::make_unique<ResourceSoundOutput>())
{
}

NotifySound::~NotifySound() = default;

QCoro::Task<void> NotifySound::play(QString sound, std::optional<double> volume)
{
    // An explicit volume wins, then the function from the settings; 0.6 serves until that function
    // is set.
    const double level = volume ? *volume : (notifySoundVolume() ? notifySoundVolume()() : 0.6);
    // A sound that arrives while another is being started is dropped, not queued; the queue for
    // cues is in voiceCueLoop.
    if (level <= 0 || _busy)
        co_return;
    const std::int64_t now = clock().nowMs();
    // With no explicit volume, a play 999 ms after the last is dropped and one after 1000 ms goes
    // through. Cues pass a volume and skip this limit.
    if (!volume && _lastPlayMs && now - *_lastPlayMs < 1000)
        co_return;
    // Recorded before the attempt, so a play that fails counts towards the limit too.
    _lastPlayMs = now;
    _busy = true;
    try {
        auto playing = _output->play(sound, level * level);
        co_await playing;
    } catch (const std::exception& error) {
        // The error ends here so that the busy flag below is cleared and later sounds can play.
        dlog(QStringLiteral("notify sound: ") + QString::fromUtf8(error.what()));
    }
    _busy = false;
}

NotifySound& notifySound()
{
    auto& instance = notifySoundInstance();
    if (!instance)
        instance = std::make_unique<NotifySound>();
    return *instance;
}

std::function<double()>& notifySoundVolume()
{
    static std::function<double()> volume;
    return volume;
}

void setVoiceCueOutput(std::unique_ptr<SoundOutput> output)
{
    voiceCueState().desktop = std::make_unique<NotifySound>(std::move(output));
}

// Also drops both players, so the next use builds them anew with the default output.
void resetVoiceCues()
{
    auto& state = voiceCueState();
    state.pending.clear();
    state.enabled = false;
    state.busy = false;
    state.desktop.reset();
    notifySoundInstance().reset();
    mutedVoiceCues().setValue({});
}

}  // namespace kestu
