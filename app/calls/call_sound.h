// The ringback the caller hears while dialling and the ring the callee hears
// while a call rings in (unless the ring was hidden): one looped sound that
// follows the call controller's state. Tone changes run strictly one after
// another, each re-checking the wanted tone after every wait, so a tone that
// was superseded while its player was being made never sounds.
#pragma once

#include <functional>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/async.h"

namespace kestu {

class CallController;

// A looping sound player for the tone.
class CallTonePlayer {
public:
    virtual ~CallTonePlayer() = default;
    // Loads the sound; fails when it cannot be played.
    virtual QCoro::Task<void> initialize() = 0;
    virtual void setLooping(bool on) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void dispose() = 0;
};

class CallSound : public QObject {
public:
    using PlayerMaker = std::function<std::unique_ptr<CallTonePlayer>()>;
    // Without a maker, the tone plays from the program's resources.
    explicit CallSound(CallController& calls, PlayerMaker makePlayer = {});
    ~CallSound() override;

    // "ring", "ringback" or empty.
    const QString& tone() const { return _tone; }
    bool sounding() const { return bool(_player); }

private:
    void sync();
    QCoro::Task<void> chained(Future<bool> before, Completer<bool> done, QString tone);
    QCoro::Task<void> apply(QString tone);
    void stop();

    CallController& _calls;
    PlayerMaker _makePlayer;
    QString _tone;
    std::unique_ptr<CallTonePlayer> _player;
    Future<bool> _chain;
};

// The one instance, made at start-up right after media playback.
CallSound& callSound();
void resetCallSound();

}  // namespace kestu
