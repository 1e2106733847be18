/*
 * Keeps one looped tone in step with the call controller. Each change notification makes sync
 * derive the wanted tone; a real change is linked to _chain, where chained waits for the previous
 * change before apply stops the old player and starts a new one. _tone holds the latest wish and
 * is shared by all queued changes, so an outdated one can see that it has been replaced.
 */
#include "app/calls/call_sound.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QPointer>

#include "app/calls/call_controller.h"
#include "app/calls/call_hooks.h"
#include "app/core/clock.h"
#include "platform/media_devices.h"

namespace kestu {

namespace {

constexpr double callToneVolume = 0.7;
constexpr int callToneFadeSteps = 10;
constexpr std::int64_t callToneFadeMs = 150;
const QString callToneSound = QStringLiteral(":/sounds/ringback.wav");

// Plays the tone from the resources: no copy on disk.
class ResourceTonePlayer final : public CallTonePlayer {
public:
    QCoro::Task<void> initialize() override
    {
        // Checked up front so a missing file fails here, where apply catches it. The other methods
        // do nothing until _effect exists.
        if (!QFile::exists(callToneSound))
            throw std::runtime_error("the tone is missing from the program");
        _effect = platform::makeQtSoundEffect();
        _effect->setSource(callToneSound);
        co_return;
    }
    void setLooping(bool on) override
    {
        if (_effect)
            _effect->setLooping(on);
    }
    void setVolume(double volume) override
    {
        if (_effect)
            _effect->setVolume(volume);
    }
    void play() override
    {
        if (_effect)
            _effect->play();
    }
    void pause() override
    {
        if (_effect)
            _effect->stop();
    }
    void dispose() override { _effect.reset(); }

private:
    std::unique_ptr<platform::SoundEffect> _effect;
};

std::unique_ptr<CallSound>& callSoundInstance()
{
    static std::unique_ptr<CallSound> instance;
    return instance;
}

// A future that is already complete: the first link of the chain, so the first tone change does
// not wait.
Future<bool> callSoundDone()
{
    Completer<bool> done;
    done.complete(true);
    return done.future();
}

}  // namespace

CallSound::CallSound(CallController& calls, PlayerMaker makePlayer)
    : _calls(calls)
    , _makePlayer(std::move(makePlayer))
    , _chain(callSoundDone())
{
    if (!_makePlayer)
        _makePlayer = [] { return std::make_unique<ResourceTonePlayer>(); };
    // Passing this as the context ends the connection with the object. The direct sync call picks
    // up a state that was set before the connection existed.
    connect(&calls, &ChangeNotifier::changed, this, [this] { sync(); });
    sync();
}

CallSound::~CallSound()
{
    _tone.clear();
    stop();
}

void CallSound::sync()
{
    QString wanted;
    if (_calls.state() == CallState::dialling)
        wanted = QStringLiteral("ringback");
    else if (_calls.state() == CallState::ringing && !_calls.ringHidden())
        wanted = QStringLiteral("ring");
    if (wanted == _tone)
        return;
    _tone = wanted;
    Completer<bool> done;
    // Takes the old tail of the chain to wait on and leaves its own future as the new tail, so a
    // third change waits for the second, not the first.
    Future<bool> before = std::exchange(_chain, done.future());
    runLogged(chained(before, done, wanted), QStringLiteral("call sound"));
}

QCoro::Task<void> CallSound::chained(Future<bool> before, Completer<bool> done, QString tone)
{
    QPointer<CallSound> self(this);
    co_await before;
    if (self) {
        try {
            auto applying = apply(tone);
            co_await applying;
        } catch (...) {
        }
    }
    // Completed even if apply failed or the object is gone; otherwise each later change would wait
    // for ever.
    done.complete(true);
}

QCoro::Task<void> CallSound::apply(QString tone)
{
    QPointer<CallSound> self(this);
    stop();
    // The old sound is already stopped. A tone replaced while it was queued ends here, before a
    // player is made.
    if (tone.isEmpty() || tone != _tone)
        co_return;
    if (playCallTone(tone == QLatin1String("ring")))
        co_return;  // the platform sounds it (never on the desktop)
    try {
        _player = _makePlayer();
        auto loading = _player->initialize();
        co_await loading;
        if (!self)
            co_return;
        if (tone != _tone || !_player) {
            stop();
            co_return;
        }
        _player->setLooping(true);
        // Silent before play, so the fade begins from nothing.
        _player->setVolume(0);
        _player->play();
        // A soft start: the volume rises to 0.7 in ten steps over 150 ms.
        for (int step = 1; step <= callToneFadeSteps; ++step) {
            // Each pause is 150 / 10 = 15 ms; step 1 sets 0.07 and step 5 sets 0.35.
            auto pause = sleepFor(callToneFadeMs / callToneFadeSteps);
            co_await pause;
            // A replaced tone need not be stopped here: the change that replaced it is next in the
            // chain, and its apply begins with stop.
            if (!self || tone != _tone || !_player)
                co_return;
            _player->setVolume(callToneVolume * step / callToneFadeSteps);
        }
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        qDebug().noquote() << QStringLiteral("call sound: could not play ringback (") + QString::fromUtf8(error.what())
                                  + QStringLiteral(")");
        stop();
    }
}

void CallSound::stop()
{
    // Moved out first, so sounding() turns false at once and a repeated call finds nothing to do.
    // Player errors are swallowed because the destructor also calls this.
    auto player = std::move(_player);
    if (!player)
        return;
    try {
        player->setVolume(0);
        player->pause();
        player->dispose();
    } catch (...) {
    }
}

CallSound& callSound()
{
    auto& instance = callSoundInstance();
    if (!instance)
        instance = std::make_unique<CallSound>(calls());
    return *instance;
}

void resetCallSound() { callSoundInstance().reset(); }

}  // namespace kestu
