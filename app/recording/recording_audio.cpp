/*
 * Counts the focus holders in one process-wide state and sets micRecording() from that count.
 * begin() and end() change the count at once, then queue the acquire or release step behind the
 * previous step. Each begin() that takes the focus queues an acquire, while a release is queued by
 * the end() that brings the count to zero.
 */
#include "app/recording/recording_audio.h"

#include <exception>
#include <optional>

#include <QtCore/QDebug>

#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/playback/playback_gate.h"

namespace kestu {

namespace {

struct RecordingFocusState {
    int count = 0;
    std::optional<Future<bool>> tail;
    std::function<QCoro::Task<void>()> acquire;
    std::function<QCoro::Task<void>()> release;
};

RecordingFocusState& recordingFocus()
{
    static RecordingFocusState state;
    return state;
}

QCoro::Task<void> recordingFocusNothing() { co_return; }

// Runs `step` after the previous focus step; the chain goes on whatever the
// step did, and the caller gets the step's own outcome.
QCoro::Task<void> recordingFocusChange(std::function<QCoro::Task<void>()> step)
{
    auto& state = recordingFocus();
    Completer<bool> mine;
    // The tail is swapped before the first wait, so steps line up in call order: a third step
    // waits for the second one's future, not the first's.
    std::optional<Future<bool>> previous = std::exchange(state.tail, mine.future());
    if (previous) {
        try {
            co_await *previous;
        } catch (...) {
        }
    }
    try {
        auto running = step ? step() : recordingFocusNothing();
        co_await std::move(running);
    } catch (...) {
        // The future is completed on failure too; otherwise the next step in the chain would wait
        // forever.
        mine.complete(true);
        throw;
    }
    mine.complete(true);
}

}  // namespace

RecordingAudio::~RecordingAudio()
{
    // A recorder dropped while holding the focus still gives it back.
    if (_held) {
        _held = false;
        if (--recordingFocus().count == 0)
            micRecording().setValue(false);
    }
}

QCoro::Task<void> RecordingAudio::begin()
{
    if (_held)
        co_return;
    // Marked before the step runs, so another begin() on this recorder meanwhile does not count it
    // twice.
    _held = true;
    ++recordingFocus().count;
    micRecording().setValue(true);
    std::exception_ptr failed;
    try {
        auto changing = recordingFocusChange(recordingFocus().acquire);
        co_await std::move(changing);
    } catch (...) {
        failed = std::current_exception();
    }
    // Done outside the handler because end() must be awaited. It lowers the count again before the
    // failure reaches the caller.
    if (failed) {
        auto ending = end();
        co_await std::move(ending);
        std::rethrow_exception(failed);
    }
}

QCoro::Task<void> RecordingAudio::end()
{
    if (!_held)
        co_return;
    _held = false;
    auto& state = recordingFocus();
    // With two holders the first end() goes from 2 to 1 and stops here; the second reaches 0 and
    // runs the release step.
    if (--state.count != 0)
        co_return;
    try {
        auto changing = recordingFocusChange(state.release);
        co_await std::move(changing);
    } catch (const std::exception& e) {
        qDebug().noquote() << "recording: audio focus release failed:" << e.what();
    } catch (...) {
        qDebug().noquote() << "recording: audio focus release failed: unknown error";
    }
    // The count is read again because another recorder may have begun during the release step, and
    // its flag must stay set.
    if (recordingFocus().count == 0)
        micRecording().setValue(false);
}

int RecordingAudio::holders() { return recordingFocus().count; }

void RecordingAudio::setFocusSteps(std::function<QCoro::Task<void>()> acquire,
                                   std::function<QCoro::Task<void>()> release)
{
    recordingFocus().acquire = std::move(acquire);
    recordingFocus().release = std::move(release);
}

void RecordingAudio::reset()
{
    auto& state = recordingFocus();
    state.count = 0;
    state.tail.reset();
    state.acquire = nullptr;
    state.release = nullptr;
}

}  // namespace kestu
