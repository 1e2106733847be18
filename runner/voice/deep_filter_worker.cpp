/*
 * Binds the deep-filter library and runs its model on a thread of its own. The capture side
 * numbers its frames in exchange and queues them in the slots; the worker loop picks one in
 * serviceOne, filters a copy with the lock released and posts the result to the same slot. The
 * mutex guards the slots; history and blend state belong to the capture thread, the model handle
 * to the worker.
 */
#include "runner/voice/deep_filter_worker.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <QtCore/QDir>

namespace kestu {

DeepFilterApi loadDeepFilterLibrary(const QString& folder)
{
    DeepFilterApi api;
    const QByteArray path = QDir(folder).filePath(QStringLiteral("libkestu_deep_filter.so")).toLocal8Bit();
    void* library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return api;
    // Kept loaded for the life of the process, like the worker that uses it.
    api.create = reinterpret_cast<void* (*)()>(dlsym(library, "kestu_df_create"));
    api.destroy = reinterpret_cast<void (*)(void*)>(dlsym(library, "kestu_df_destroy"));
    api.process = reinterpret_cast<bool (*)(void*, const float*, float*)>(dlsym(library, "kestu_df_process"));
    api.reset = reinterpret_cast<bool (*)(void*)>(dlsym(library, "kestu_df_reset"));
    api.setStrength = reinterpret_cast<void (*)(void*, std::int32_t)>(dlsym(library, "kestu_df_set_strength"));
    // One absent export empties the whole API, so loadModel finds no create and the worker never
    // becomes ready.
    if (!api.create || !api.destroy || !api.process || !api.reset || !api.setStrength)
        return DeepFilterApi{};
    return api;
}

DeepFilterWorker::DeepFilterWorker(DeepFilterApi api)
    : _api(api)
{
}

DeepFilterWorker* DeepFilterWorker::start(DeepFilterApi api)
{
    auto* worker = new DeepFilterWorker(api);
    try {
        std::thread([worker] { worker->run(); }).detach();
    } catch (const std::system_error&) {
        delete worker;
        return nullptr;
    }
    return worker;
}

void DeepFilterWorker::reactivate()
{
    // Frame numbers start again at 0, so only the epoch tells the new stream's frame 3 from an old
    // frame 3 still in the ring.
    ++_epoch;
    _frameCount = 0;
    _junctionOffset = 0;
    _lastFiltered = false;
}

bool DeepFilterWorker::exchange(float* w)
{
    if (!ready.load(std::memory_order_acquire))
        return false;
    const std::uint64_t n = _frameCount++;
    auto& fresh = _history[n % kSlots];
    for (int j = 0; j < kFrame; ++j) {
        const float s = w[j] / 32768.0F;
        fresh[std::size_t(j)] = std::isfinite(s) ? s : 0.0F;
    }
    // Frames 0 to 4 have no raw frame to fall back on: they come out silent and are not counted as
    // misses.
    const std::array<float, kFrame>* raw = n >= 5 ? &_history[(n - 5) % kSlots] : nullptr;
    bool filtered = false;
    _local.fill(0.0F);
    // The capture thread must not wait for the worker. If the lock is taken, this frame is not
    // queued, and the worker finds a gap in the numbers at the next one.
    if (_mutex.try_lock()) {
        if (raw) {
            const WorkerSlot& back = _slots[(n - 2) % kSlots];
            // Slots are reused every eight frames: at n = 10, slot 0 must hold frame 8, not a
            // leftover frame 0.
            if (back.state == SlotState::done && back.epoch == _epoch && back.frame == n - 2) {
                _local = back.output;
                filtered = true;
            }
        }
        WorkerSlot& slot = _slots[n % kSlots];
        slot.input = fresh;
        slot.frame = n;
        slot.epoch = _epoch;
        slot.state = SlotState::queued;
        _wake.notify_one();
        _mutex.unlock();
    }
    if (!raw) {
        std::fill(w, w + kFrame, 0.0F);
        return false;
    }
    if (!filtered)
        missed.fetch_add(1, std::memory_order_relaxed);
    const auto& source = filtered ? _local : *raw;
    const bool blend = filtered != _lastFiltered;
    for (int j = 0; j < kFrame; ++j) {
        const float r = (*raw)[std::size_t(j)];
        float s = source[std::size_t(j)];
        if (!std::isfinite(s))
            s = r;
        float y = s;
        if (blend && j < kBlend) {
            const float f = float(j + 1) / float(kBlend);
            // Fades from the raw signal, shifted to where the last output ended, into the new
            // source, so the junction does not jump: f is 0.5 at j = 59 and 1 at j = 119, where y
            // equals s.
            y = (1.0F - f) * _junctionOffset + r + (s - r) * f;
        }
        w[j] = std::clamp(y * 32768.0F, -32768.0F, 32767.0F);
    }
    _junctionOffset = w[kFrame - 1] / 32768.0F - (*raw)[kFrame - 1];
    _lastFiltered = filtered;
    return filtered;
}

bool DeepFilterWorker::loadModel()
{
    _handle = _api.create ? _api.create() : nullptr;
    if (!_handle)
        return false;
    ready.store(true, std::memory_order_release);
    return true;
}

bool DeepFilterWorker::hasQueuedSlot() const
{
    return std::any_of(_slots.begin(), _slots.end(), [](const WorkerSlot& slot) {
        return slot.state == SlotState::queued;
    });
}

bool DeepFilterWorker::serviceOne()
{
    std::unique_lock lock(_mutex);
    WorkerSlot* newest = nullptr;
    for (auto& slot : _slots) {
        if (slot.state != SlotState::queued)
            continue;
        if (!newest || slot.epoch > newest->epoch || (slot.epoch == newest->epoch && slot.frame > newest->frame))
            newest = &slot;
    }
    if (!newest)
        return false;
    WorkerSlot* chosen = nullptr;
    for (auto& slot : _slots) {
        if (slot.state != SlotState::queued)
            continue;
        // With frame 10 newest, 7 is dropped while 8, 9 and 10 stay, and the lowest goes first to
        // keep the model's input in order. The newest slot passes this test itself, so `chosen` is
        // set after the loop.
        if (slot.epoch < newest->epoch || slot.frame + 2 < newest->frame) {
            slot.state = SlotState::empty;
            continue;
        }
        if (!chosen || slot.frame < chosen->frame)
            chosen = &slot;
    }
    chosen->state = SlotState::processing;
    _in = chosen->input;
    const std::uint64_t frame = chosen->frame;
    const std::uint64_t epoch = chosen->epoch;
    lock.unlock();

    _out.fill(0.0F);
    bool ok = false;
    // After a gap or in a new epoch the model's state belongs to other audio, so the other branch
    // resets it and sets the strength again.
    if (frame == _expected && epoch == _lastEpoch) {
        const std::int32_t wanted = strength.load(std::memory_order_relaxed);
        if (wanted != _applied) {
            _api.setStrength(_handle, wanted);
            _applied = wanted;
        }
        ok = _api.process(_handle, _in.data(), _out.data());
    } else {
        if (_api.reset(_handle)) {
            const std::int32_t wanted = strength.load(std::memory_order_relaxed);
            _api.setStrength(_handle, wanted);
            _applied = wanted;
            ok = _api.process(_handle, _in.data(), _out.data());
        }
        _lastEpoch = epoch;
        _successes = 0;
    }
    _expected = frame + 1;
    // The first three successes after a reset are withheld: with a reset at frame 20, frame 23 is
    // the first that can be used.
    const bool usable = ok && _successes >= 3;
    if (ok)
        ++_successes;

    lock.lock();
    // While the lock was free, exchange may have queued a newer frame in this slot; that frame
    // must stay queued and the old result is dropped.
    if (chosen->state == SlotState::processing && chosen->frame == frame && chosen->epoch == epoch) {
        if (usable) {
            chosen->output = _out;
            chosen->state = SlotState::done;
        } else {
            chosen->state = SlotState::empty;
        }
    }
    return true;
}

void DeepFilterWorker::run()
{
    if (!loadModel())
        return;
    for (;;) {
        if (serviceOne())
            continue;
        std::unique_lock lock(_mutex);
        // The predicate is checked under the lock, so a frame queued since serviceOne returned is
        // not slept through.
        _wake.wait(lock, [this] { return hasQueuedSlot(); });
    }
}

}  // namespace kestu
