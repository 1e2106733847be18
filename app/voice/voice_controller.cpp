// The room connection: the step queue, joining, connecting, leaving, drops
// and seat moves, and the roster built from the server's state and the SFU.
#include "app/voice/voice_controller.h"

#include <algorithm>

#include <QtCore/QDebug>
#include <QtCore/QUrl>

#include "app/calls/call_hooks.h"
#include "app/calls/desktop_noise.h"
#include "app/calls/device_prefs.h"
#include "app/calls/talk_keys.h"
#include "app/calls/voice_cues.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/exception_name.h"
#include "app/core/settings.h"
#include "app/net/api_chats.h"
#include "app/net/session.h"
#include "app/playback/playback_gate.h"

namespace kestu {

namespace {

// The limits nest: a join that switches rooms may wait 5 s to leave the old one, 20 s to connect
// and 5 s to clean up after a failure, 30 s in all. That leaves 15 s of the 45 for the microphone
// question and the server's join. The log line in runStep spells out the 45.
constexpr std::int64_t voiceStepLimitMs = 45000;
// Must stay below the step limit, so that a hung connect fails inside doJoin and is torn down
// there, while that step still holds the queue.
constexpr std::int64_t voiceConnectLimitMs = 20000;
constexpr std::int64_t voiceTeardownLimitMs = 5000;
constexpr int voiceDefaultStreamHeight = 720;

// `error` must hold an exception: rethrowing a null pointer is undefined. VoiceException is caught
// before std::exception because it derives from it and carries its text as a QString.
QString voiceErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VoiceException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// An already completed future: the first item put on each chain then has something to wait for and
// does not wait.
Future<bool> voiceDoneFuture()
{
    Completer<bool> done;
    done.complete(true);
    return done.future();
}

// Turns a step into a task with a value, as Future<bool> needs. `step` is taken by value, so the
// lambda and its captures live in this coroutine's frame for as long as the task it made is
// running.
QCoro::Task<bool> voiceRunStepBody(std::function<QCoro::Task<void>()> step)
{
    auto running = step();
    co_await running;
    co_return true;
}

// Drops the room state that the server answers with; teardown only needs to know when the call
// ended, or that it threw.
QCoro::Task<bool> voiceServerLeave(VoiceWire* wire, std::uint64_t chatId)
{
    auto leaving = wire->leave(chatId);
    co_await leaving;
    co_return true;
}

// Holds no state beyond the wrapped wire: each call is handed on as it came, and both broadcasts
// are the wrapped wire's own.
class VoiceApiWire final : public VoiceWire {
public:
    explicit VoiceApiWire(ApiService& api)
        : _wire(api)
    {
    }
    QCoro::Task<VoiceJoinResponse> join(std::uint64_t chatId) override { return _wire.join(chatId); }
    QCoro::Task<VoiceRoomState> leave(std::uint64_t chatId) override { return _wire.leave(chatId); }
    QCoro::Task<std::optional<QString>> askStream(std::uint64_t chatId, bool screen) override
    {
        return _wire.askStream(chatId, screen);
    }
    QCoro::Task<std::optional<QString>> setWatching(std::uint64_t chatId, std::uint64_t streamerId,
                                                    bool watching) override
    {
        return _wire.setWatching(chatId, streamerId, watching);
    }
    void reportScreen(std::uint64_t chatId, bool sharing) override { _wire.reportScreen(chatId, sharing); }
    Broadcast<VoiceRoomState>& stateChanges() override { return _wire.stateChanges(); }
    Broadcast<std::uint64_t>& seatMoved() override { return _wire.seatMoved(); }

private:
    ApiVoiceWire _wire;
};

}  // namespace

// The switch has no default, so a compiler can warn when a new status is left out. A value outside
// the enum gives a null string.
QString voiceStatusName(VoiceStatus status)
{
    switch (status) {
    case VoiceStatus::idle:
        return QStringLiteral("VoiceStatus.idle");
    case VoiceStatus::joining:
        return QStringLiteral("VoiceStatus.joining");
    case VoiceStatus::joined:
        return QStringLiteral("VoiceStatus.joined");
    case VoiceStatus::failed:
        return QStringLiteral("VoiceStatus.failed");
    }
    return {};
}

// The base class gets the text as UTF-8 for what(); the QString is kept beside it, so text() needs
// no conversion back.
VoiceException::VoiceException(const QString& message)
    : std::runtime_error(message.toStdString())
    , _message(message)
{
}

QString VoiceException::text() const { return QStringLiteral("VoiceException: ") + _message; }

// Users are compared by id alone, so a change of only the user's other details leaves two members
// equal.
bool VoiceMember::operator==(const VoiceMember& other) const
{
    return user.id() == other.user.id() && muted == other.muted && speaking == other.speaking && isMe == other.isMe
           && cameraOn == other.cameraOn && screenOn == other.screenOn && video == other.video;
}

// Must agree with operator==: equal members have equal videos and so the same track sid. Members
// whose videos differ only in other fields share a hash, which a hash table allows.
size_t qHash(const VoiceMember& member, size_t seed)
{
    return qHashMulti(seed, quint64(member.user.id()), member.muted, member.speaking, member.isMe, member.cameraOn,
                      member.screenOn, member.video ? member.video->trackSid : QString());
}

std::unique_ptr<VoiceWire> makeApiVoiceWire(ApiService& api) { return std::make_unique<VoiceApiWire>(api); }

// All three chains start from a completed future, so the first work on each begins without
// waiting.
VoiceController::VoiceController(std::unique_ptr<VoiceWire> wire, VoiceEnvironment environment)
    : _wire(std::move(wire))
    , _env(std::move(environment))
    , _tail(voiceDoneFuture())
    , _syncTail(voiceDoneFuture())
    , _screenMuteTail(voiceDoneFuture())
{
    _recordingConnection =
        QObject::connect(&micRecording(), &ChangeNotifier::changed, this, [this] { applyAllVolumes(); });
    talkKeysFollow(*this);
}

VoiceController::~VoiceController()
{
    if (!_disposed)
        dispose();
}

// Runs once, from the owner or from the destructor, and waits for nothing. Coroutines still
// suspended find out when they resume, by the dead QPointer, by `_disposed` or by the changed
// generation.
void VoiceController::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _seatSub = {};
    QObject::disconnect(_recordingConnection);
    // What the teardown does at once: nothing of this room lives on.
    ++_generation;
    _stateSub = {};
    _levelTimer.stop();
    _statsTimer.stop();
    _viewTimer.stop();
    _capTimer.stop();
    if (_stopWatch) {
        // Emptied before it is called, so anything that comes back here during the call finds no
        // watch to stop twice.
        auto stop = std::exchange(_stopWatch, nullptr);
        stop();
    }
    QObject::disconnect(_devicesConnection);
    if (_gateHeld) {
        _gateHeld = false;
        if (_env.useMicGate) {
            QObject::disconnect(&micGate(), nullptr, this, nullptr);
            micGate().release();
        }
    }
    for (auto* track : {&_mic, &_camera, &_screen, &_screenSound})
        if (*track)
            std::exchange(*track, nullptr)->stop();
    if (auto room = std::move(_sfu)) {
        // The handlers hold a bare `this`, so they go before the disconnect, which could otherwise
        // call back into an object being destroyed.
        room->events = {};
        room->disconnect();
        releaseAudioRoute(QStringLiteral("voice"));
    }
}

std::optional<std::uint64_t> VoiceController::roomId() const
{
    if (!_room)
        return std::nullopt;
    return _room->id();
}

std::optional<std::uint64_t> VoiceController::myId() const
{
    if (_env.userId)
        return _env.userId();
    return std::nullopt;
}

// Only stores the status; the caller emits changed() once the fields that go with it are set too.
void VoiceController::setStatus(VoiceStatus status) { _status = status; }

// An engine lent by the environment wins and is not owned here. Otherwise one is made at the first
// call and kept by the controller for later rooms.
platform::RtcEngine& VoiceController::engine()
{
    if (_env.engine)
        return *_env.engine;
    if (!_ownEngine)
        _ownEngine = platform::makeGstRtcEngine({});
    return *_ownEngine;
}

// --- the step queue ---

Future<bool> VoiceController::queued(std::function<QCoro::Task<void>()> step)
{
    // The tail is replaced before the step starts, so whatever is queued next waits for this step,
    // and the steps run one after another in the order they were asked for.
    Completer<bool> done;
    Future<bool> previous = _tail;
    _tail = done.future();
    runLogged(runStep(previous, std::move(step), done), QStringLiteral("voice: step"));
    return done.future();
}

// Completes `done` on each path, or the steps behind it would wait forever. The result is true
// unless the step ran out of time or the controller was gone: a step that threw also gives true,
// so callers must read the status to learn whether a join worked.
QCoro::Task<void> VoiceController::runStep(Future<bool> previous, std::function<QCoro::Task<void>()> step,
                                           Completer<bool> done)
{
    QPointer<VoiceController> self(this);
    try {
        // Only the end of the previous step matters here, not how it ended.
        co_await previous;
    } catch (...) {
    }
    if (!self || _disposed) {
        done.complete(false);
        co_return;
    }
    bool timedOut = false;
    try {
        // Running out of time frees the queue but the step itself may still resume later. That is
        // why the steps compare generations after they wait.
        Future<bool> running = within(futureOf(voiceRunStepBody(std::move(step))), voiceStepLimitMs);
        co_await running;
    } catch (const TimedOut&) {
        timedOut = true;
    } catch (...) {
        // A failed step does not block the next one.
    }
    if (timedOut)
        dlog(QStringLiteral("voice: a step held the queue 45s — moving on"));
    done.complete(!timedOut);
}

Future<bool> VoiceController::join(Chat chat)
{
    // The same room asked for twice, as by a double click, adds no step: the caller gets the end
    // of what is queued already.
    if (_wanted && *_wanted == chat.id())
        return _tail;
    _wanted = chat.id();
    // The ticket marks this one wish. The step carries it along, so that its failure can be told
    // apart from a newer wish for the same room.
    const std::uint64_t ticket = ++_wantedTicket;
    return queued([this, chat, ticket] { return doJoin(chat, ticket); });
}

Future<bool> VoiceController::leave()
{
    // A room can be up without a wanted id (a seat taken back, a join whose
    // id a late step forgot): leaving must still reach it.
    const bool live = _status == VoiceStatus::joining || _status == VoiceStatus::joined;
    if (!_wanted && !live)
        return _tail;
    _wanted.reset();
    // A new ticket here too: a join that fails after this must not touch a wish made later.
    ++_wantedTicket;
    return queued([this] { return doLeave(); });
}

// Clears the wish only if it is still the one the step was queued for. With join A (ticket 1),
// leave (2) and join A again (3), the failure of the first join brings ticket 1, finds 3 and
// leaves the new wish alone.
void VoiceController::forgetWanted(std::uint64_t ticket)
{
    if (ticket == _wantedTicket)
        _wanted.reset();
}

// After each wait the step first checks that the controller is alive, then that no teardown has
// moved the generation on. If either fails it returns without touching the room, which may belong
// to a later step by then.
QCoro::Task<void> VoiceController::doJoin(Chat chat, std::uint64_t ticket)
{
    QPointer<VoiceController> self(this);
    const std::uint64_t id = chat.id();
    const bool live = _status == VoiceStatus::joining || _status == VoiceStatus::joined;
    if (live && _room && _room->id() == id)
        co_return;
    // Another room is up: it is left fully, on the server too, before any field is set for the new
    // one.
    if (live) {
        auto tearing = teardown(true);
        co_await tearing;
        if (!self)
            co_return;
    }
    _room = chat;
    _error.reset();
    _movedToOtherDevice = false;
    setStatus(VoiceStatus::joining);
    Q_EMIT changed();
    // Read after the teardown above, which raises it; an earlier value would make this join take
    // itself for an outdated one.
    const int generation = _generation;

    // Listening starts before the join is sent, so a state pushed while the answer is under way is
    // not missed. onPush drops states of other rooms.
    _stateSub = _wire->stateChanges().listen([this](const VoiceRoomState& state) { onPush(state); });
    // Unlike the state subscription, which teardown drops with each room, this one lasts until
    // dispose(), so it is made only once.
    if (!_seatSub.isActive())
        _seatSub = _wire->seatMoved().listen([this](const std::uint64_t& chatId) { onSeatMoved(chatId); });

    std::exception_ptr failure;
    try {
        // Asked before the server hears of the join, so a refusal puts nobody on the roster.
        if (_env.microphonePermission) {
            auto asking = _env.microphonePermission();
            const bool granted = co_await asking;
            if (!self || generation != _generation)
                co_return;
            if (!granted)
                throw VoiceException(QString::fromLatin1(kVoiceMicDenied));
        }
        loadVolumes();
        dlog(QStringLiteral("voice: joining %1").arg(id));
        auto joining = _wire->join(id);
        const VoiceJoinResponse answer = co_await joining;
        if (!self || generation != _generation)
            co_return;
        if (answer.sfu_url().empty() || answer.token().empty())
            throw VoiceException(QString::fromLatin1(kVoiceNoSfu));
        const QUrl url(QString::fromStdString(answer.sfu_url()));
        // The token is a credential: it goes to the media server and nowhere
        // else, and only over an encrypted line (or this machine's loopback).
        if (!url.isValid() || !platform::sfuUrlAllowed(url))
            throw VoiceException(QStringLiteral("the media server address must use wss://"));
        // A height below 1 means that none was given: 0 becomes 720, while 1080 is kept.
        _streamHeight = answer.stream_height() < 1 ? voiceDefaultStreamHeight : int(answer.stream_height());
        apply(answer.state());
        // apply() emits changed(), and a directly connected listener runs inside that call, so the
        // room may have changed before it returned.
        if (_status != VoiceStatus::joining || generation != _generation)
            co_return;
        // User info, query and fragment are cut from the logged address, since such parts can
        // carry credentials.
        dlog(QStringLiteral("voice: token for %1, connecting to %2")
                 .arg(id)
                 .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)));
        // When the time is up this throws into the catch below. The teardown there raises the
        // generation, and a connectRoom that resumes later sees it and gives up.
        Future<bool> connecting =
            within(futureOf(connectRoom(url.toString(), QString::fromStdString(answer.token()))), voiceConnectLimitMs);
        co_await connecting;
        if (!self)
            co_return;
        if (_status != VoiceStatus::joining || generation != _generation)
            co_return;
        setStatus(VoiceStatus::joined);
        reportScreen();
        playVoiceCue(VoiceCue::roomJoined);
        dlog(QStringLiteral("voice: in %1").arg(id));
        Q_EMIT changed();
        co_return;
    } catch (...) {
        // Kept for after the handler, because C++ does not allow co_await inside a catch block and
        // the cleanup has to wait for teardown.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const QString text = voiceErrorText(failure);
    dlog(QStringLiteral("voice: join %1 failed: %2").arg(id).arg(text));
    // A later step (after this one outlived the queue's limit) owns the room now.
    if (generation != _generation)
        co_return;
    // Set before the teardown, which does not clear it, so that listeners find the text together
    // with the failed status.
    _error = text;
    auto tearing = teardown(true);
    co_await tearing;
    if (!self)
        co_return;
    setStatus(VoiceStatus::failed);
    // Without this, join() would take the room for already wanted and a second try would do
    // nothing.
    forgetWanted(ticket);
    Q_EMIT changed();
}

// Returns false when the room was given up meanwhile and throws when the media server refuses.
// Address and token are taken by value because the coroutine can outlive the caller's strings.
QCoro::Task<bool> VoiceController::connectRoom(QString address, QString token)
{
    QPointer<VoiceController> self(this);
    const int generation = _generation;
    MediaDevicePrefs& devices = deviceChoice();
    dlog(QStringLiteral("voice: devices in=%1 out=%2")
             .arg(devices.input().value_or(QStringLiteral("system")), devices.output().value_or(QStringLiteral("system"))));

    platform::SfuRoomOptions options;
    // Tracks are not taken as they appear: syncSubscriptions decides which ones are received.
    options.autoSubscribe = false;
    options.audioBitrate = 64000;
    options.dtx = false;
    options.red = false;
    std::unique_ptr<platform::SfuRoom> made =
        _env.makeRoom ? _env.makeRoom(options) : platform::makeLiveKitRoom(engine(), options);
    // Kept to compare with `_sfu` after each wait. Once teardown has run, the room behind it is
    // gone, so it must not be followed before that check.
    platform::SfuRoom* room = made.get();
    // The handlers are in place before connecting, so no early event is lost.
    attachEvents(*room);
    _sfu = std::move(made);
    holdAudioRoute(QStringLiteral("voice"));

    Completer<QString> connected;
    // The callback holds only the completer and not the controller, so an answer that comes after
    // the controller is gone does no harm.
    room->connect(QUrl(address), token, [connected](const QString& error) { connected.complete(error); });
    Future<QString> answered = connected.future();
    // An empty text means that the room connected; anything else is the reason it did not.
    const QString refusal = co_await answered;
    if (!self)
        co_return false;
    if (generation != _generation || _sfu.get() != room) {
        dlog(QStringLiteral("voice: a late SFU connect, abandoned"));
        co_return false;
    }
    if (!refusal.isEmpty())
        throw std::runtime_error(refusal.toStdString());
    dlog(QStringLiteral("voice: SFU connected, %1 others there · %2")
             .arg(room->remoteParticipants().size())
             .arg(mediaMemory()));

    if (_env.followDevices) {
        devices.applyOutput(engine());
        _micSignature = micSignatureNow();
        if (!_stopWatch)
            _stopWatch = devices.watchHardware();
        QObject::disconnect(_devicesConnection);
        _devicesConnection =
            QObject::connect(&devices.changes, &ChangeNotifier::changed, this, [this] { devicesChanged(); });
    }

    // Someone who muted while joining gets no open microphone at all.
    if (!_muted) {
        auto opening = openMic();
        std::shared_ptr<platform::RtcLocalTrack> mic = co_await opening;
        // The new track is not in any member yet, so teardown could not have stopped it; it is
        // stopped here or the microphone would stay open.
        if (!self || generation != _generation || _sfu.get() != room) {
            if (mic)
                mic->stop();
            if (self)
                dlog(QStringLiteral("voice: a late SFU connect, abandoned"));
            co_return false;
        }
        auto publishing = publishMic(mic);
        co_await publishing;
        if (!self)
            co_return false;
    }
    // Publishing waited as well, so the room is checked once more before the timers and
    // subscriptions start for it.
    if (generation != _generation || _sfu.get() != room) {
        dlog(QStringLiteral("voice: a late SFU connect, abandoned"));
        co_return false;
    }
    syncMicGate();
    dlog(_muted ? QStringLiteral("voice: microphone muted") : QStringLiteral("voice: microphone published"));
    if (_mic && _env.followDevices)
        devices.logMicrophone(QStringLiteral("voice"), _mic.get(), _micCapture);
    // Covers the tracks that others had published before we came.
    syncSubscriptions();
    startStats();
    startLevels();
    co_return true;
}

// The handlers hold a bare `this`. That is sound because dispose() and teardown() both empty
// `events` before they let go of the room.
void VoiceController::attachEvents(platform::SfuRoom& room)
{
    platform::SfuRoomEvents& e = room.events;
    e.activeSpeakersChanged = [this](const QStringList& identities) { onSpeakers(identities); };
    e.participantConnected = [this](const platform::SfuParticipant&) { rebuild(); };
    // Whatever was kept under this user's id goes too, so if they come back they start with no old
    // mute and with their screen unwatched.
    e.participantDisconnected = [this](const platform::SfuParticipant& who) {
        if (auto id = who.userId()) {
            forgetMember(*id);
            _sfuMuted.erase(*id);
            _watched.erase(*id);
        }
        rebuild();
    };
    // Only microphones count towards the mute mark; a muted camera or screen is left out of it.
    e.trackMuted = [this](const platform::SfuParticipant& who, const platform::SfuPublication& pub) {
        if (pub.source == platform::SfuTrackSource::microphone)
            onMedia(who, true);
    };
    e.trackUnmuted = [this](const platform::SfuParticipant& who, const platform::SfuPublication& pub) {
        if (pub.source == platform::SfuTrackSource::microphone)
            onMedia(who, false);
    };
    e.trackPublished = [this](const platform::SfuParticipant&, const platform::SfuPublication&) {
        syncSubscriptions();
    };
    e.trackUnpublished = [this](const platform::SfuParticipant& who, const platform::SfuPublication& pub) {
        // The wish to watch ends with the share: a new one from the same person is not shown until
        // it is asked for again.
        if (pub.source == platform::SfuTrackSource::screenShare)
            if (auto id = who.userId())
                _watched.erase(*id);
        rebuild();
    };
    e.trackSubscribed = [this](const platform::SfuParticipant& who, const platform::SfuPublication& pub) {
        onTrackSubscribed(who, pub);
    };
    e.trackUnsubscribed = [this](const platform::SfuParticipant&, const platform::SfuPublication&) { rebuild(); };
    e.reconnecting = [] { dlog(QStringLiteral("voice: SFU reconnecting")); };
    e.resuming = [] { dlog(QStringLiteral("voice: SFU resuming signal")); };
    e.reconnectAttempt = [](int attempt, int maxAttempts, int nextDelayMs) {
        dlog(QStringLiteral("voice: SFU reconnect attempt %1/%2 in %3ms").arg(attempt).arg(maxAttempts).arg(nextDelayMs));
    };
    e.reconnected = [this] {
        dlog(QStringLiteral("voice: SFU reconnected"));
        reportScreen();
        syncSubscriptions();
    };
    e.localTrackPublished = [this](const platform::SfuPublication& pub) {
        if (pub.source == platform::SfuTrackSource::screenShare)
            reportScreen();
    };
    e.localTrackUnpublished = [this](const platform::SfuPublication& pub) { onLocalUnpublished(pub); };
    // A lost room is not torn down in this handler but through the queue, in turn with joins and
    // leaves.
    e.disconnected = [this](platform::SfuDisconnectReason reason) {
        dlog(QStringLiteral("voice: SFU disconnected (%1)").arg(platform::sfuDisconnectReasonName(reason)));
        onDropped();
    };
}

// Everything local is closed before the only wait, the one for the server, so a slow server does
// not keep the microphone open. With `leaveServer` false the server is not told, and its roster
// stays as it is.
QCoro::Task<void> VoiceController::teardown(bool leaveServer)
{
    QPointer<VoiceController> self(this);
    // Comes first: from here on, any coroutine of this room that resumes sees that it is outdated.
    ++_generation;
    shareCue(false);
    stopSizeCap();
    _viewTimer.stop();
    _views.clear();
    _watched.clear();
    _deafened = false;
    _screenAudioMuted = false;

    std::optional<Future<bool>> leaving;
    const QString roomText = _room ? QString::number(_room->id()) : QStringLiteral("?");
    // Sent before the local cleanup and waited for after it, so the two overlap. The id is read
    // now, while `_room` is still set.
    if (leaveServer && _room)
        leaving = within(futureOf(voiceServerLeave(_wire.get(), _room->id())), voiceTeardownLimitMs);
    _stateSub = {};
    // Silenced before disconnecting, or our own disconnect would be reported as a drop and queue
    // another step.
    if (_sfu)
        _sfu->events = {};

    _statsTimer.stop();
    _quality.clear();
    QObject::disconnect(_devicesConnection);
    if (_stopWatch) {
        auto stop = std::exchange(_stopWatch, nullptr);
        stop();
    }
    _micReopening = _micReopenAgain = false;
    _micSignature.clear();

    _levelTimer.stop();
    _levelRunning = false;
    _levelsSeen = false;
    _activeSpeakers.clear();
    _activity = VoiceActivity();
    _speakingSet.clear();
    _speakingNotifier.setValue({});

    // Moved out first, so `_sfu` is already null for code called from here on and for connects
    // that compare against it.
    std::unique_ptr<platform::SfuRoom> room = std::move(_sfu);
    for (auto* track : {&_mic, &_camera, &_screen, &_screenSound})
        if (*track)
            std::exchange(*track, nullptr)->stop();
    _micSid.clear();
    syncMicGate();

    if (room) {
        dlog(QStringLiteral("voice: leaving %1").arg(roomText));
        room->disconnect();
        room.reset();
        releaseAudioRoute(QStringLiteral("voice"));
        // The route can have another holder besides voice; in that case the in-call audio mode has
        // to stay.
        if (!audioRouteHeld())
            setInCallAudio(false);
        resetAudioToMedia();
        dlog(QStringLiteral("voice: left %1 · %2").arg(roomText, mediaMemory()));
    }
    releaseAudioRoute(QStringLiteral("voice"));

    if (leaving) {
        QString failure;
        try {
            // A failure or a timeout of the server's leave is only logged: the media is closed
            // already, and the caller still has to set the new status.
            co_await *leaving;
        } catch (...) {
            failure = voiceErrorText(std::current_exception());
        }
        if (!failure.isEmpty())
            dlog(QStringLiteral("voice: leaving the server roster: ") + failure);
        if (!self)
            co_return;
    }
    // Cleared only after the wait, so roomId() and the member list still answer with the old room
    // until the server replied or 5 s have passed.
    _room.reset();
    _roomState.reset();
    _members.clear();
    _speakingSet.clear();
    _sfuMuted.clear();
    // Mute belongs to one room: the next one starts unmuted.
    _muted = _muteBusy = _cameraOn = _screenOn = _videoBusy = false;
}

QCoro::Task<void> VoiceController::doLeave()
{
    QPointer<VoiceController> self(this);
    // Checked when the step runs and not only when it was queued, since a step ahead of it may
    // have ended the room already.
    if (_status != VoiceStatus::joining && _status != VoiceStatus::joined)
        co_return;
    auto tearing = teardown(true);
    co_await tearing;
    if (!self)
        co_return;
    setStatus(VoiceStatus::idle);
    Q_EMIT changed();
}

// Notes which room and which wish the drop belongs to, as both can change while the step waits its
// turn.
void VoiceController::onDropped()
{
    if (_status != VoiceStatus::joining && _status != VoiceStatus::joined)
        return;
    dlog(QStringLiteral("voice: dropped by the SFU"));
    const int generation = _generation;
    const std::uint64_t ticket = _wantedTicket;
    queued([this, generation, ticket]() -> QCoro::Task<void> { return dropStep(generation, ticket); });
}

QCoro::Task<void> VoiceController::dropStep(int generation, std::uint64_t ticket)
{
    QPointer<VoiceController> self(this);
    // A drop noted at generation 4 with a leave ahead of it in the queue finds generation 5 and
    // does nothing, so it cannot end a room joined afterwards.
    if (generation != _generation || (_status != VoiceStatus::joining && _status != VoiceStatus::joined))
        co_return;
    // The server is told as well: losing the media connection does not by itself mean that our
    // seat on its roster was given up.
    auto tearing = teardown(true);
    co_await tearing;
    if (!self)
        co_return;
    setStatus(VoiceStatus::idle);
    forgetWanted(ticket);
    Q_EMIT changed();
}

// The room is not compared here but in the step, against the room that is up when its turn comes.
void VoiceController::onSeatMoved(std::uint64_t chatId)
{
    const std::uint64_t ticket = _wantedTicket;
    queued([this, chatId, ticket] { return seatMovedStep(chatId, ticket); });
}

QCoro::Task<void> VoiceController::seatMovedStep(std::uint64_t chatId, std::uint64_t ticket)
{
    QPointer<VoiceController> self(this);
    if (_status != VoiceStatus::joining && _status != VoiceStatus::joined)
        co_return;
    if (!_room || _room->id() != chatId)
        co_return;
    // The seat is the other device's now: the server's roster stays.
    auto tearing = teardown(false);
    co_await tearing;
    if (!self)
        co_return;
    setStatus(VoiceStatus::idle);
    forgetWanted(ticket);
    // Stays set until the next doJoin clears it, so the interface can tell a moved seat from an
    // ordinary leave.
    _movedToOtherDevice = true;
    Q_EMIT changed();
}

Future<bool> VoiceController::reclaimSeat()
{
    return queued([this] { return reclaimStep(); });
}

// Joins again on the server only; the media connection is left as it is. A failure is logged and
// the room stays up, since sound may still flow.
QCoro::Task<void> VoiceController::reclaimStep()
{
    QPointer<VoiceController> self(this);
    if (_status != VoiceStatus::joined || !_room)
        co_return;
    const std::uint64_t id = _room->id();
    const int generation = _generation;
    QString failure;
    try {
        auto joining = _wire->join(id);
        const VoiceJoinResponse answer = co_await joining;
        if (!self || generation != _generation)
            co_return;
        apply(answer.state());
        reportScreen();
        // A copy, because the loop erases from `_watched`, and events can change the set too while
        // an answer is awaited.
        const std::set<std::int64_t> watched = _watched;
        for (std::int64_t member : watched) {
            auto asking = setWatching(id, member, true);
            const std::optional<QString> refusal = co_await asking;
            if (!self || generation != _generation)
                co_return;
            // The server refused, so the local wish goes as well; otherwise the roster would still
            // treat this screen as watched.
            if (refusal)
                _watched.erase(member);
        }
        Future<bool> syncing = syncSubscriptions();
        co_await syncing;
        if (!self)
            co_return;
        dlog(QStringLiteral("voice: seat in %1 taken back after a reconnect").arg(id));
    } catch (...) {
        failure = voiceErrorText(std::current_exception());
    }
    if (!failure.isEmpty() && self)
        dlog(QStringLiteral("voice: taking the seat in %1 back failed: %2").arg(id).arg(failure));
}

// Does not go through the step queue. The flag is stored even with no room up, and a repeated
// value does nothing.
QCoro::Task<void> VoiceController::setForeground(bool foreground)
{
    QPointer<VoiceController> self(this);
    if (foreground == _foreground)
        co_return;
    _foreground = foreground;
    if (_status != VoiceStatus::joining && _status != VoiceStatus::joined)
        co_return;
    // In the background the level timer stops and our own video is dropped. Coming back restarts
    // only the levels, and only if there is a media room; the video is not turned on again here.
    if (!foreground) {
        _levelTimer.stop();
        auto dropping = dropMyVideo(true);
        co_await dropping;
        if (!self)
            co_return;
    } else if (_sfu) {
        startLevels();
    }
    Future<bool> syncing = syncSubscriptions();
    co_await syncing;
    if (!self)
        co_return;
    Q_EMIT changed();
}

// --- the roster ---

bool VoiceController::videoAllowed() const { return _roomState && _roomState->video_allowed(); }

// Like videoAllowed, this is false until a first state has arrived.
bool VoiceController::screenAllowed() const { return _roomState && _roomState->screen_allowed(); }

void VoiceController::apply(const VoiceRoomState& state)
{
    _roomState = state;
    rebuild();
}

// Picks one picture for a member: the screen if one is shared, else the camera, skipping muted
// tracks. The flags tell what is being sent and the result what can be drawn, so a screen that we
// do not watch sets `screen` and still returns nothing.
std::optional<VoiceVideo> VoiceController::pictureOf(const platform::SfuParticipant* participant,
                                                     std::uint64_t userId, bool isMe, bool* screen,
                                                     bool* camera) const
{
    *screen = *camera = false;
    if (!participant)
        return std::nullopt;
    const platform::SfuPublication* lastScreen = nullptr;
    const platform::SfuPublication* lastCamera = nullptr;
    for (const auto& pub : participant->publications) {
        if (pub.kind != platform::RtcKind::video || pub.muted)
            continue;
        if (pub.source == platform::SfuTrackSource::screenShare)
            lastScreen = &pub;
        else if (pub.source == platform::SfuTrackSource::camera)
            lastCamera = &pub;
    }
    // Where there are several of a kind, the last one listed is taken.
    const platform::SfuPublication* chosen = lastScreen ? lastScreen : lastCamera;
    if (!chosen)
        return std::nullopt;
    *screen = chosen == lastScreen;
    *camera = !*screen;
    // Someone else's screen is drawn only while we watch it.
    if (*screen && !isMe && !_watched.count(std::int64_t(userId)))
        return std::nullopt;
    // Our own track is not subscribed to, so having a track id is enough; someone else's must be
    // subscribed and have its track.
    const bool received = isMe ? !chosen->trackId.isEmpty() : (chosen->subscribed && !chosen->trackId.isEmpty());
    if (!received)
        return std::nullopt;
    return VoiceVideo{chosen->sid, chosen->trackId, isMe, *screen};
}

// The server's state decides who is listed and in what order; the media server adds pictures and
// mutes. The list is built anew each time and changed() is emitted even if it came out the same.
void VoiceController::rebuild()
{
    std::vector<VoiceMember> members;
    if (_roomState) {
        const std::optional<std::uint64_t> me = myId();
        // The media server's view, read once: by user id.
        std::optional<platform::SfuParticipant> local;
        std::vector<platform::SfuParticipant> remote;
        // Points into `remote`, which must not grow or be moved once this is filled.
        std::map<std::uint64_t, const platform::SfuParticipant*> byId;
        if (_sfu) {
            local = _sfu->localParticipant();
            remote = _sfu->remoteParticipants();
            for (const auto& p : remote)
                if (const auto id = p.userId())
                    byId.emplace(std::uint64_t(*id), &p);  // the first one with that id
        }
        members.reserve(std::size_t(_roomState->participants_size()));
        for (const VoiceParticipant& p : _roomState->participants()) {
            VoiceMember m;
            m.user = p.user();
            const std::uint64_t id = p.user().id();
            m.isMe = me && *me == id;
            bool screen = false, camera = false;
            const platform::SfuParticipant* participant = nullptr;
            if (m.isMe) {
                participant = local ? &*local : nullptr;
            } else if (auto it = byId.find(id); it != byId.end()) {
                participant = it->second;
            }
            m.video = pictureOf(participant, id, m.isMe, &screen, &camera);
            const bool hasPicture = screen || camera;
            // What the media server reported about a microphone wins over the server's state,
            // which is used only for members without such a report.
            if (auto it = _sfuMuted.find(std::int64_t(id)); it != _sfuMuted.end())
                m.muted = it->second;
            else
                m.muted = m.isMe ? _muted : p.muted();
            m.speaking = _speakingSet.count(std::int64_t(id)) > 0;
            m.cameraOn = camera;
            // With a picture, the media server's view counts, so a camera alone gives false even
            // if the server still says sharing. With none, the server's flag is used.
            m.screenOn = hasPicture ? screen : p.screen();
            members.push_back(std::move(m));
        }
    }
    _members = std::move(members);
    Q_EMIT changed();
}

void VoiceController::onPush(const VoiceRoomState& state)
{
    if (!_room || state.chat_id() != _room->id())
        return;
    // Read before apply() replaces the state, because what matters below is a permission that was
    // there and now is gone.
    const bool videoWas = videoAllowed();
    const bool screenWas = screenAllowed();
    // The cues need the old state, so they come before apply() as well. Before the room is joined
    // they stay silent.
    if (_status == VoiceStatus::joined && _roomState)
        playRosterCues(*_roomState, state);
    apply(state);
    const bool videoLost = videoWas && !videoAllowed();
    const bool screenLost = screenWas && !screenAllowed();
    if (videoLost || screenLost)
        runLogged(withdrawn(), QStringLiteral("voice: room permissions"));
}

// The flags are read again after each wait, so video that the first drop already ended is not
// dropped a second time.
QCoro::Task<void> VoiceController::withdrawn()
{
    QPointer<VoiceController> self(this);
    if (_cameraOn && !videoAllowed()) {
        auto dropping = dropMyVideo(false);
        co_await dropping;
        if (!self)
            co_return;
    }
    if (_screenOn && !screenAllowed()) {
        auto dropping = dropMyVideo(false);
        co_await dropping;
        if (!self)
            co_return;
    }
    Future<bool> syncing = syncSubscriptions();
    co_await syncing;
}

// Gives at most one cue of a kind, in the order left, joined, sharing, however many people moved.
// If 1 and 2 were there and now 2 shares and 3 is new, the result is all three. A newcomer who is
// already sharing counts only as joined. With no `me`, our own entry counts like any other.
std::vector<VoiceCue> voiceRosterCues(const VoiceRoomState& before, const VoiceRoomState& after,
                                      std::optional<std::uint64_t> me)
{
    auto mapOf = [me](const VoiceRoomState& state) {
        std::map<std::uint64_t, bool> out;
        for (const auto& p : state.participants())
            if (!me || p.user().id() != *me)
                out[p.user().id()] = p.screen();
        return out;
    };
    const auto old = mapOf(before);
    const auto now = mapOf(after);
    bool left = false, joined = false, sharing = false;
    for (const auto& [id, screen] : old) {
        auto it = now.find(id);
        if (it == now.end())
            left = true;
        else if (!screen && it->second)
            sharing = true;
    }
    for (const auto& [id, screen] : now)
        if (!old.count(id))
            joined = true;
    std::vector<VoiceCue> cues;
    if (left)
        cues.push_back(VoiceCue::peerLeft);
    if (joined)
        cues.push_back(VoiceCue::peerJoined);
    if (sharing)
        cues.push_back(VoiceCue::peerSharing);
    return cues;
}

void VoiceController::playRosterCues(const VoiceRoomState& before, const VoiceRoomState& after)
{
    for (VoiceCue cue : voiceRosterCues(before, after, myId()))
        playVoiceCue(cue);
}

// --- the one instance ---

namespace {
// Kept apart from voice(), so that voiceExists() can look without creating the controller.
std::unique_ptr<VoiceController>& voiceInstance()
{
    static std::unique_ptr<VoiceController> instance;
    return instance;
}
}  // namespace

// Made at the first call from a copy of the defaults, with gaps filled from the session and the
// settings. Changing the defaults later does not reach a controller that exists, and the reference
// is dead after resetVoice().
VoiceController& voice()
{
    auto& instance = voiceInstance();
    if (!instance) {
        VoiceEnvironment environment = voiceEnvironmentDefaults();
        if (!environment.userId)
            environment.userId = []() -> std::optional<std::uint64_t> {
                if (const User* user = session().user())
                    return user->id();
                return std::nullopt;
            };
        if (!environment.saveScreen)
            environment.saveScreen = [] { return appSettings().value().saveScreen; };
        if (!environment.shareSound)
            environment.shareSound = [] { return appSettings().value().shareSound; };
        instance = std::make_unique<VoiceController>(makeApiVoiceWire(session().api()), std::move(environment));
    }
    return *instance;
}

bool voiceExists() { return bool(voiceInstance()); }

// `room` is called anew for each question and may return null, which reads as not live and not
// muted, so the conversation can outlast a controller.
TalkConversation voiceTalkConversation(std::function<VoiceController*()> room)
{
    TalkConversation conversation;
    conversation.live = [room] {
        const VoiceController* controller = room();
        return controller &&
               (controller->status() == VoiceStatus::joining || controller->status() == VoiceStatus::joined);
    };
    conversation.muted = [room] {
        const VoiceController* controller = room();
        return controller && controller->muted();
    };
    conversation.toggleMute = [room] {
        if (VoiceController* controller = room())
            runLogged(controller->toggleMute(), QStringLiteral("voice: mute key"));
    };
    return conversation;
}

void lendVoiceToTalkKeys()
{
    // Checks for the instance first, because voice() alone would create a controller as soon as
    // the keys asked about it.
    talkKeys().addConversation(voiceTalkConversation([] { return voiceExists() ? &voice() : nullptr; }));
}

// The destructor disposes, so a live room is closed here without waiting. The next voice() builds
// a new controller.
void resetVoice() { voiceInstance().reset(); }

// Shared and changeable; to have an effect, a change must come before the first voice(), or before
// the next one after resetVoice().
VoiceEnvironment& voiceEnvironmentDefaults()
{
    static VoiceEnvironment defaults;
    return defaults;
}

}  // namespace kestu
