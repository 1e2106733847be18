// Runs the deep filter off the capture thread. The capture side hands each
// 480-sample frame over through a ring of eight slots under a lock it only
// tries, and takes back the filtered frame n − 2 when the worker has finished
// it, else the raw frame n − 5 (a miss). Changes between filtered and raw
// output are blended over 120 samples.
//
// A worker is started once and never stopped: its thread is detached and its
// model handle lives until the process ends.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <QtCore/QString>

namespace kestu {

// The deep-filter library's exports; a null `create` means no library.
struct DeepFilterApi {
    void* (*create)() = nullptr;
    void (*destroy)(void*) = nullptr;
    bool (*process)(void*, const float*, float*) = nullptr;
    bool (*reset)(void*) = nullptr;
    void (*setStrength)(void*, std::int32_t) = nullptr;
};

// The library in `folder` (the program's own folder), or an empty API when
// it is missing or incomplete.
DeepFilterApi loadDeepFilterLibrary(const QString& folder);

class DeepFilterWorker {
public:
    static constexpr int kFrame = 480;
    static constexpr int kSlots = 8;
    static constexpr int kBlend = 120;

    enum class SlotState : std::uint8_t { empty = 0, queued = 1, processing = 2, done = 3 };

    struct WorkerSlot {
        std::array<float, kFrame> input{};
        std::array<float, kFrame> output{};
        std::uint64_t frame = 0;
        std::uint64_t epoch = 0;
        SlotState state = SlotState::empty;
    };

    explicit DeepFilterWorker(DeepFilterApi api);
    DeepFilterWorker(const DeepFilterWorker&) = delete;
    DeepFilterWorker& operator=(const DeepFilterWorker&) = delete;

    // A new worker whose own detached thread loads the model and serves the
    // ring; null when the thread cannot be started.
    static DeepFilterWorker* start(DeepFilterApi api);

    // Capture thread.
    bool exchange(float* frame);
    void reactivate();

    std::atomic<bool> ready{false};
    std::atomic<std::int32_t> missed{0};
    std::atomic<std::int32_t> strength{0};

    // The worker thread's steps, public so that a test can run them in turn
    // instead of on a thread. loadModel: true when the model is there.
    bool loadModel();
    // Takes the next queued frame and filters it; false when nothing was queued.
    bool serviceOne();
    // The thread's whole life: load, then serve until the process ends.
    void run();

private:
    bool hasQueuedSlot() const;

    DeepFilterApi _api;
    void* _handle = nullptr;

    // Capture side.
    std::array<std::array<float, kFrame>, kSlots> _history{};
    std::array<float, kFrame> _local{};
    float _junctionOffset = 0;
    bool _lastFiltered = false;
    std::uint64_t _frameCount = 0;
    std::uint64_t _epoch = 0;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::array<WorkerSlot, kSlots> _slots{};

    // Worker side.
    std::array<float, kFrame> _in{};
    std::array<float, kFrame> _out{};
    std::uint64_t _expected = 0;
    std::uint64_t _lastEpoch = 0;
    int _successes = 0;
    std::int32_t _applied = 0;
};

}  // namespace kestu
