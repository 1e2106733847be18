/*
 * Turns user actions and gate signals into chains of awaited steps on an AudioEngine held in
 * _engine. play() saves the old spot and closes the old engine, then makes a new one, fetches the
 * file, opens it, seeks and starts; the engine's completion event leads either to play() again or
 * to stop(). After a wait the code checks a QPointer to the controller, the generation or the
 * engine's identity, because another action may have run meanwhile. While an item loads, drags are
 * kept in _startFraction, which play() reads before it starts the sound; afterwards they become
 * _seekTarget. Gate listeners pause, stop or resume the engine from outside these chains.
 */
#include "app/playback/now_playing.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/playback/audio_engine.h"
#include "app/playback/playback_gate.h"
#include "app/playback/playback_positions.h"

namespace kestu {

namespace {

// The item is taken by value, so the coroutine frame keeps its own copy while the cache fetches
// the file.
QCoro::Task<QString> nowPlayingFileOf(PlayingItem item)
{
    Future<QString> file = mediaCache().file(item.id, item.size, MediaCategory::audio);
    const QString path = co_await file;
    co_return MediaCache::playablePath(path);
}

// Runs one engine step while holding the engine, so closing it meanwhile
// cannot pull it away from under the step.
QCoro::Task<void> nowPlayingPauseHeld(std::shared_ptr<AudioEngine> engine)
{
    auto pausing = engine->pause();
    co_await pausing;
}

// Yields a value, unlike nowPlayingPauseHeld(), so that onGate() can keep the running pause as a
// Future<bool> and resumeAfterRecording() can wait for it.
QCoro::Task<bool> nowPlayingPausedHeld(std::shared_ptr<AudioEngine> engine)
{
    auto pausing = engine->pause();
    co_await pausing;
    co_return true;
}

QCoro::Task<void> nowPlayingDisposeHeld(std::shared_ptr<AudioEngine> engine)
{
    auto disposing = engine->dispose(true);
    co_await disposing;
}

// Reads both values at the moment of the call, so an answer from before a wait says nothing about
// the time after it.
bool nowPlayingGateClosed() { return mediaSilenced().value() || micRecording().value(); }

QString nowPlayingWhat(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

PlayingItem playingItemOf(const Attachment& attachment)
{
    PlayingItem item;
    item.id = attachment.id();
    item.size = attachment.size();
    item.artist = QString::fromStdString(attachment.artist());
    item.mimeType = QString::fromStdString(attachment.mime_type());
    item.fileName = QString::fromStdString(attachment.filename());
    const QString title = QString::fromStdString(attachment.title());
    item.title = !title.isEmpty() ? title : !item.fileName.isEmpty() ? item.fileName : appStrings().previewVoice();
    return item;
}

NowPlayingController::NowPlayingController(EngineFactory engines, FileLoader files, QObject* parent)
    : ChangeNotifier(parent)
    , _engines(engines ? std::move(engines) : EngineFactory([] { return createAudioEngine(); }))
    , _files(files ? std::move(files) : FileLoader(nowPlayingFileOf))
{
    // The connections are kept so that dispose() can cut them and no gate signal reaches a
    // disposed controller.
    _gateLinks.push_back(connect(&mediaSilenced(), &ChangeNotifier::changed, this, [this] { onGate(); }));
    _gateLinks.push_back(connect(&micRecording(), &ChangeNotifier::changed, this, [this] { onGate(); }));
    _gateLinks.push_back(connect(&loudMedia(), &ChangeNotifier::changed, this, [this] { onLoudMedia(); }));
}

NowPlayingController::~NowPlayingController()
{
    if (!_disposed)
        dispose();
}

// Silent after disposal, because awaited steps may still finish and report then.
void NowPlayingController::notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

// --- reads ---

bool NowPlayingController::isPlaying() const { return _engine && _engine->playing(); }

std::int64_t NowPlayingController::position() const
{
    // During a seek the target is reported, so the shown position does not fall back to the old
    // spot until the engine arrives.
    if (_seekTarget)
        return *_seekTarget;
    return _engine ? _engine->position() : 0;
}

std::int64_t NowPlayingController::duration() const
{
    return _engine ? _engine->duration().value_or(0) : 0;
}

// False during a seek even if the engine plays, since position() then stands still at the target.
bool NowPlayingController::isAdvancing() const { return !_loading && !_seekTarget && isPlaying(); }

std::optional<double> NowPlayingController::scrubOf(const PlayingItem& item) const
{
    if (_scrubItem && *_scrubItem == item)
        return _scrubFraction;
    // This is empty again once loading ends, because endLoading() clears the start fraction.
    if (isCurrent(item))
        return _startFraction;
    return std::nullopt;
}

// --- the next-item hook ---

void NowPlayingController::setNextItemHook(const void* owner, NextItemHook hook)
{
    _owner = owner;
    _hook = std::move(hook);
}

void NowPlayingController::clearNextItemHook(const void* owner)
{
    if (_owner != owner)
        return;
    _owner = nullptr;
    _hook = nullptr;
}

std::optional<PlayingItem> NowPlayingController::nextAfter(const PlayingItem& completed) const
{
    return _hook ? _hook(completed) : std::nullopt;
}

// --- generation and waits ---

void NowPlayingController::raiseGeneration()
{
    // Steps that remembered the old number find a mismatch at their next check and give up.
    ++_generation;
    // A request waiting for a recording to end is superseded: wake it so it
    // gives up now instead of listening until the recording ends.
    auto waits = std::move(_recordingWaits);
    // The waits were moved to a local list first, so code woken by complete() can add a new wait
    // without disturbing the loop below. The clear gives the moved-from vector a definite empty
    // state.
    _recordingWaits.clear();
    for (auto& wait : waits) {
        disconnect(wait.link);
        wait.done.complete(true);
    }
}

// Expects a recording to be running: the future is completed by the next change that leaves
// micRecording false, or by raiseGeneration(), so the caller must check afterwards which of the
// two happened.
Future<bool> NowPlayingController::recordingEnded()
{
    const int id = ++_lastWait;
    Completer<bool> done;
    auto link = connect(&micRecording(), &ChangeNotifier::changed, this, [this, id] {
        if (micRecording().value())
            return;
        // Found by id, because positions in the vector shift when other waits are erased. The
        // entry is gone if raiseGeneration() has already taken it.
        auto it = std::find_if(_recordingWaits.begin(), _recordingWaits.end(),
                               [id](const RecordingWait& w) { return w.id == id; });
        if (it == _recordingWaits.end())
            return;
        disconnect(it->link);
        it->done.complete(true);
        _recordingWaits.erase(it);
    });
    _recordingWaits.push_back(RecordingWait{id, done, link});
    return done.future();
}

void NowPlayingController::endLoading(int generation)
{
    // A late request must not end the loading of a newer one: with generation 5 current, a call
    // for 4 changes nothing.
    if (generation != _generation)
        return;
    _loading = false;
    _startFraction.reset();
    notify();
}

void NowPlayingController::saveSpot()
{
    // While loading, the engine does not yet stand at the item's spot, and saving would overwrite
    // the remembered one before play() has read it.
    if (_loading || !_item || !_engine)
        return;
    // completion() has just forgotten this item's spot; without this check the stop() or play()
    // that follows would store the end position again.
    if (_finished && _finished->id == _item->id)
        return;
    playbackPositions().remember(std::int64_t(_item->id), _engine->position(), _engine->duration().value_or(0));
}

QCoro::Task<void> NowPlayingController::closeEngine()
{
    // The local pointer keeps the engine alive until its disposal is done, while the controller
    // already counts as having none.
    std::shared_ptr<AudioEngine> engine = std::move(_engine);
    _engine.reset();
    _seekTarget.reset();
    // Cancelled before the disposal, so late events of the old engine cannot save a spot or start
    // a completion for the item that follows.
    _positionsSub.cancel();
    _changedSub.cancel();
    _completedSub.cancel();
    if (!engine)
        co_return;
    auto disposing = engine->dispose(true);
    co_await disposing;
}

// --- play ---

QCoro::Task<void> NowPlayingController::play(PlayingItem item, std::optional<double> startAt)
{
    if (nowPlayingGateClosed())
        co_return;
    // Asking again for the item that is already loading leaves the running request alone, and
    // startAt is then ignored.
    if (_loading && isCurrent(item))
        co_return;
    runLogged(holdAudioFocus(true), QStringLiteral("now_playing: audio focus"));
    claimLoud(std::int64_t(item.id));
    // The controller may be destroyed during a wait; this pointer turns null then and is tested
    // before members are touched.
    QPointer<NowPlayingController> self(this);

    // The open engine is reused for the same item. startAt plays no part here; endScrub() sends a
    // drag of the current item to seekFraction() instead.
    if (isCurrent(item) && _engine) {
        if (!_engine->playing()) {
            std::shared_ptr<AudioEngine> engine = _engine;
            if (_finished && *_finished == item) {
                // Played to its end and asked for again: from the start.
                _finished.reset();
                auto rewinding = engine->seek(0);
                co_await rewinding;
                if (!self || _engine != engine)
                    co_return;
            }
            auto playing = engine->play();
            co_await playing;
            if (self)
                notify();
        }
        co_return;
    }

    // Must come before closeEngine() and the new _item: it needs the old item together with its
    // engine, and returns without saving once _engine is empty.
    saveSpot();
    raiseGeneration();
    const int generation = _generation;
    // QCoro tasks start running when called, so _engine is already empty and its subscriptions are
    // cancelled on return; the disposal alone may still be pending and is awaited below.
    auto closing = closeEngine();
    // With the mark left in place, saveSpot() would skip every position of the replay.
    if (_finished && *_finished == item)
        _finished.reset();
    _item = item;
    _loading = true;
    // Without startAt the fraction stays empty, which makes the seek loop below use the remembered
    // spot. A value such as 1.2 becomes 1.0.
    _startFraction = startAt ? std::optional<double>(std::clamp(*startAt, 0.0, 1.0)) : std::nullopt;
    _error.reset();
    notify();

    // self is tested first, as the generation of a destroyed controller cannot be read.
    const auto moved = [&] { return !self || self->_generation != generation; };
    std::shared_ptr<AudioEngine> engine;
    QString failure;
    bool failedHere = false;
    try {
        // Awaited inside the try, so a failed disposal of the old engine is reported as a failure
        // of this request. The new engine is made after the old one is done.
        co_await closing;
        if (moved())
            co_return;

        engine = std::shared_ptr<AudioEngine>(_engines());
        // The local copy keeps the engine alive through this request's waits even when a newer
        // request empties _engine.
        _engine = engine;
        _positionsSub = engine->positions().listen([this](const std::int64_t&) {
            saveSpot();
            notify();
        });
        _changedSub = engine->changed().listen([this](const Happened&) { notify(); });
        _completedSub = engine->completed().listen(
            [this](const Happened&) { runLogged(completion(), QStringLiteral("now_playing: completion")); });

        auto fetching = _files(item);
        const QString path = co_await fetching;
        if (moved())
            co_return;

        // The gate was open when play() began, but a recording may have started since; the file is
        // opened only after it ends.
        if (micRecording().value()) {
            Future<bool> ended = recordingEnded();
            co_await ended;
            if (moved())
                co_return;
            if (mediaSilenced().value()) {
                endLoading(generation);
                co_return;
            }
        }

        dlog(QStringLiteral("now_playing: ") + engine->libraryName() + QStringLiteral(" opens ") +
             QString::number(item.id) + QStringLiteral(" (") + path.section(QLatin1Char('/'), -1) +
             QStringLiteral(", ") + QString::number(QFileInfo(path).size()) + QStringLiteral(" B)"));
        auto opening = engine->open(path);
        co_await opening;
        if (moved())
            co_return;
        const auto length = engine->duration();
        dlog(QStringLiteral("now_playing: opened ") + QString::number(item.id) + QStringLiteral(", ") +
             (length ? QString::number(*length) + QStringLiteral(" ms") : QStringLiteral("length unknown")));

        // The engine is new, so the chosen speed has to be set again. If cycleSpeed() runs during
        // this wait it sets the newer speed on this engine itself.
        auto speeding = engine->setSpeed(_speed);
        co_await speeding;
        if (moved())
            co_return;
        // onGate() ignores changes while there is no engine, so a silence that began while the old
        // one was closing is noticed here. The item stays current and open but does not start.
        if (mediaSilenced().value()) {
            endLoading(generation);
            co_return;
        }

        // A drag during loading changes _startFraction, so the seek repeats until the fraction is
        // the same before and after it. With a length of 200000 ms, 0.25 seeks to 50000; if the
        // user drags to 0.5 meanwhile, a second round seeks to 100000.
        for (;;) {
            const std::optional<double> start = _startFraction;
            const std::optional<std::int64_t> duration = engine->duration();
            std::optional<std::int64_t> target;
            if (start && duration) {
                target = std::llround(double(*duration) * *start);
            } else {
                // Without a length a fraction means nothing: the remembered spot holds.
                const auto spot = playbackPositions().positionOf(std::int64_t(item.id));
                // A spot at or past the end is not used: 90000 with a length of 60000 leaves the
                // target empty, and playback starts without a seek.
                if (spot && (!duration || *duration > *spot))
                    target = *spot;
            }
            if (target) {
                auto seeking = engine->seek(*target);
                co_await seeking;
            }
            if (moved())
                co_return;
            if (mediaSilenced().value()) {
                endLoading(generation);
                co_return;
            }
            if (_startFraction == start)
                break;  // no drag while it sought
        }

        if (!micRecording().value()) {
            auto playing = engine->play();
            co_await playing;
            if (moved())
                co_return;
        } else {
            // The recording began after the check above. onGate() marks only an engine that was
            // playing, so the mark is set here to have this one started when the recording ends.
            _pausedByRecording = engine.get();
        }
        endLoading(generation);
    } catch (const std::exception& e) {
        // C++ does not allow co_await inside a catch handler, so the failure is only noted here
        // and handled after the try block.
        failedHere = true;
        failure = nowPlayingWhat(e);
    } catch (...) {
        failedHere = true;
        failure = QStringLiteral("unknown failure");
    }
    if (!failedHere || moved())
        co_return;  // a superseded request fails silently
    // There is no engine yet if closing the old one or making the new one threw.
    const QString label = engine ? engine->libraryName() : QStringLiteral("audio");
    auto failing = failed(generation, item, label, failure);
    co_await failing;
}

// _item stays set while the engine is closed, so the error is shown with its item and toggle() can
// try again through play().
QCoro::Task<void> NowPlayingController::failed(int generation, PlayingItem item, QString label, QString text)
{
    QPointer<NowPlayingController> self(this);
    _error = QStringLiteral("Playback failed (") + label + QStringLiteral("): ") + text;
    dlog(QStringLiteral("now_playing: ") + label + QStringLiteral(" refused ") + QString::number(item.id) +
         QStringLiteral(": ") + text);
    QString closeFailure;
    try {
        auto closing = closeEngine();
        co_await closing;
    } catch (const std::exception& e) {
        closeFailure = nowPlayingWhat(e);
    } catch (...) {
        closeFailure = QStringLiteral("unknown failure");
    }
    // A failure to close goes to the log alone; _error keeps the reason playback failed.
    if (!closeFailure.isEmpty())
        dlog(QStringLiteral("now_playing: could not release failed ") + label + QStringLiteral(": ") + closeFailure);
    releaseLoud(std::int64_t(item.id));
    // Checks the generation once more, as a newer request may have started during the close.
    if (self)
        endLoading(generation);
}

// --- completion, stop, toggle ---

QCoro::Task<void> NowPlayingController::completion()
{
    // Set before play() or stop() runs, because both call saveSpot(), which relies on this mark to
    // leave the forgotten spot forgotten.
    _finished = _item;
    if (_item)
        playbackPositions().forget(std::int64_t(_item->id));
    std::optional<PlayingItem> next;
    if (_item && _hook)
        next = _hook(*_item);
    if (next) {
        auto playing = play(*next);
        co_await playing;
    } else {
        auto stopping = stop();
        co_await stopping;
    }
}

QCoro::Task<void> NowPlayingController::stop()
{
    QPointer<NowPlayingController> self(this);
    // Without this, the end of a recording could still count as a reason to resume.
    _pausedByRecording = nullptr;
    raiseGeneration();
    const int generation = _generation;
    saveSpot();
    auto closing = closeEngine();
    co_await closing;
    // A play() that began during the close owns the item and the loading flag now, so nothing
    // below may clear them.
    if (!self || self->_generation != generation)
        co_return;
    runLogged(playbackPositions().flush(), QStringLiteral("now_playing: positions flush"));
    if (_item)
        releaseLoud(std::int64_t(_item->id));
    _item.reset();
    _error.reset();
    _startFraction.reset();
    _loading = false;
    notify();
    // The condition is handed over as a function, so it can be judged when the release is due:
    // focus is kept if a newer request, another loud medium, a silence or a recording has come up.
    // It captures self, as the controller may be gone by then.
    auto releasing = releaseAudioFocusIf([self, generation] {
        return self && self->_generation == generation && !self->_engine && loudMedia().value() == 0 &&
               !mediaSilenced().value() && !micRecording().value();
    });
    co_await releasing;
}

QCoro::Task<void> NowPlayingController::toggle()
{
    if (!_item || _loading)
        co_return;
    QPointer<NowPlayingController> self(this);
    // A copy, because _item can change during the waits while the loud claim to release is still
    // this one's.
    const PlayingItem item = *_item;
    if (_engine && _engine->playing()) {
        std::shared_ptr<AudioEngine> engine = _engine;
        auto pausing = engine->pause();
        co_await pausing;
        if (!self)
            co_return;
        saveSpot();
        runLogged(playbackPositions().flush(), QStringLiteral("now_playing: positions flush"));
        releaseLoud(std::int64_t(item.id));
        notify();
        co_return;
    }
    // Tested after the pause branch, so a playing item can be paused with the gate closed but not
    // started.
    if (nowPlayingGateClosed())
        co_return;
    // After a failure the item is left without an engine, so it is loaded again from the beginning
    // of play().
    if (!_engine) {
        auto playing = play(item);
        co_await playing;
        co_return;
    }
    claimLoud(std::int64_t(item.id));
    std::shared_ptr<AudioEngine> engine = _engine;
    auto playing = engine->play();
    co_await playing;
    if (self)
        notify();
}

// --- seeking and dragging ---

QCoro::Task<void> NowPlayingController::seekFraction(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    // There is nothing to seek in yet; the loop in play() picks this fraction up before it starts
    // the sound.
    if (_loading) {
        _startFraction = fraction;
        notify();
        co_return;
    }
    if (!_engine)
        co_return;
    const std::int64_t length = _engine->duration().value_or(0);
    if (length <= 0)
        co_return;
    // Half of 180001 ms gives 90000.5, rounded to 90001. The clamp above keeps the target between
    // 0 and the length.
    const std::int64_t target = std::llround(double(length) * fraction);
    _seekTarget = target;
    notify();
    QPointer<NowPlayingController> self(this);
    std::shared_ptr<AudioEngine> engine = _engine;
    auto seeking = engine->seek(target);
    co_await seeking;
    // With several seeks under way, an earlier one must not clear a later target: if 30000
    // finishes while _seekTarget is 60000, it stays.
    if (!self || _engine != engine || _seekTarget != target)
        co_return;
    _seekTarget.reset();
    notify();
}

// Changes what is shown and leaves the engine alone; the seek follows in endScrub().
void NowPlayingController::scrub(const PlayingItem& item, double fraction)
{
    _scrubItem = item;
    _scrubFraction = std::clamp(fraction, 0.0, 1.0);
    notify();
}

QCoro::Task<void> NowPlayingController::endScrub(PlayingItem item)
{
    if (!_scrubItem || !(*_scrubItem == item))
        co_return;
    // Copied before the wait, since a new drag may overwrite the field.
    const double fraction = _scrubFraction;
    _scrubItem.reset();
    QPointer<NowPlayingController> self(this);
    if (isCurrent(item)) {
        auto seeking = seekFraction(fraction);
        co_await seeking;
    } else {
        auto playing = play(item, fraction);
        co_await playing;
    }
    // play() and seekFraction() can return early without a signal, so the end of the drag is
    // announced here in any case.
    if (self)
        notify();
}

void NowPlayingController::cancelScrub()
{
    if (!_scrubItem)
        return;
    _scrubItem.reset();
    notify();
}

QCoro::Task<void> NowPlayingController::cycleSpeed()
{
    // Comparing doubles exactly works because _speed is only set to values from this list. It goes
    // 1.0, 1.5, 2.0 and back to 1.0.
    const auto* at = std::find(std::begin(speeds), std::end(speeds), _speed);
    double next = 1.0;
    if (at != std::end(speeds) && at + 1 != std::end(speeds))
        next = *(at + 1);
    _speed = next;
    QPointer<NowPlayingController> self(this);
    if (std::shared_ptr<AudioEngine> engine = _engine) {
        auto speeding = engine->setSpeed(next);
        co_await speeding;
    }
    if (self)
        notify();
}

// --- the gate ---

void NowPlayingController::onLoudMedia()
{
    if (!_item || loudMedia().value() == std::int64_t(_item->id))
        return;
    // Another medium has taken over, so the end of a recording must not bring this item back.
    _pausedByRecording = nullptr;
    if (_engine && _engine->playing()) {
        saveSpot();
        runLogged(nowPlayingPauseHeld(_engine), QStringLiteral("now_playing: pause for another medium"));
        notify();
    }
}

void NowPlayingController::onGate()
{
    if (!_engine)
        return;
    // Silence is tested first and outranks a recording: it closes the engine, while a recording
    // only pauses it.
    if (mediaSilenced().value()) {
        _pausedByRecording = nullptr;
        runLogged(stop(), QStringLiteral("now_playing: stop for a call"));
    } else if (micRecording().value() && _engine->playing()) {
        _pausedByRecording = _engine.get();
        // The pause is kept because the recording may end before the engine has finished pausing.
        _pauseDone = futureOf(nowPlayingPausedHeld(_engine));
        notify();
    } else if (!micRecording().value() && _pausedByRecording && _pausedByRecording == _engine.get()) {
        runLogged(resumeAfterRecording(_engine), QStringLiteral("now_playing: resume after recording"));
    }
}

QCoro::Task<void> NowPlayingController::resumeAfterRecording(std::shared_ptr<AudioEngine> engine)
{
    QPointer<NowPlayingController> self(this);
    // Waiting for the pause keeps it from taking effect after the play() below and leaving the
    // item silent.
    if (_pauseDone) {
        Future<bool> pausing = *_pauseDone;
        co_await pausing;
        if (!self)
            co_return;
    }
    // Asked again after the waits: the user may have stopped or changed the item, or the gate may
    // have closed again.
    const auto still = [&] {
        return self && self->_pausedByRecording == engine.get() && self->_engine == engine && !nowPlayingGateClosed() &&
               self->_item;
    };
    if (!still())
        co_return;
    const std::int64_t loud = loudMedia().value();
    if (loud != 0 && loud != std::int64_t(_item->id))
        co_return;
    auto focusing = holdAudioFocus(true);
    co_await focusing;
    if (!still())
        co_return;
    // Cleared before starting, so a further gate change during the wait does not resume a second
    // time.
    _pausedByRecording = nullptr;
    claimLoud(std::int64_t(_item->id));
    auto playing = engine->play();
    co_await playing;
    if (self)
        notify();
}

// --- the end ---

void NowPlayingController::dispose()
{
    if (_disposed)
        return;
    // Also wakes the requests that wait for a recording, so they end instead of hanging on a
    // disposed controller.
    raiseGeneration();
    for (const auto& link : _gateLinks)
        disconnect(link);
    _gateLinks.clear();
    _positionsSub.cancel();
    _changedSub.cancel();
    _completedSub.cancel();
    // Without an application (the end of the process) the engine just goes.
    if (std::shared_ptr<AudioEngine> engine = std::exchange(_engine, nullptr); engine && QCoreApplication::instance())
        runLogged(nowPlayingDisposeHeld(std::move(engine)), QStringLiteral("now_playing: dispose"));
    _disposed = true;
}

namespace {

std::unique_ptr<NowPlayingController>& nowPlayingSlot()
{
    // A local static is built at the first call, so it does not depend on the order in which other
    // globals are set up.
    static std::unique_ptr<NowPlayingController> controller;
    return controller;
}

}  // namespace

NowPlayingController& nowPlaying()
{
    auto& slot = nowPlayingSlot();
    if (!slot)
        slot = std::make_unique<NowPlayingController>();
    return *slot;
}

// Replacing the controller destroys the previous one, whose destructor disposes it; references
// taken from nowPlaying() before are invalid afterwards.
void setNowPlaying(std::unique_ptr<NowPlayingController> controller)
{
    nowPlayingSlot() = std::move(controller);
}

}  // namespace kestu
