// Puts one processing stage on the microphone captures. The captures hand
// over blocks of any length of 48 kHz mono 16-bit samples; each capture cuts
// them into 10 ms frames for the stage, so its output runs one frame (10 ms)
// behind its input. Several captures may be open at once: with a per-capture
// maker each capture gets a stage of its own, so one capture's frames never
// enter another's state; frames run one at a time (the deep filter's worker
// serves one stream), and every frame waits its turn rather than pass
// unprocessed.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include <QtCore/QtGlobal>

namespace kestu {

class CustomProcessing;

class SharedCaptureStage {
public:
    static constexpr int kRate = 48000;
    static constexpr int kFrame = kRate / 100;

    using Maker = std::function<std::unique_ptr<CustomProcessing>()>;
    // `perCapture`, when given, makes each capture's own stage.
    explicit SharedCaptureStage(CustomProcessing& stage, Maker perCapture = {});

    // A new capture (UI thread): prepares the stage for its format and gives
    // the block handler that its capture thread runs.
    std::function<void(qint16* samples, int count)> attach();

private:
    friend class CaptureFramer;
    CustomProcessing& _stage;
    Maker _perCapture;
    std::mutex _mutex;
};

// One capture's cutting into frames; its state belongs to that capture's thread.
class CaptureFramer {
public:
    CaptureFramer(SharedCaptureStage& shared, std::unique_ptr<CustomProcessing> own);
    void push(qint16* samples, int count);

private:
    SharedCaptureStage& _shared;
    std::unique_ptr<CustomProcessing> _own;  // none: the shared stage
    std::array<float, SharedCaptureStage::kFrame> _frame{};
    std::array<qint16, SharedCaptureStage::kFrame> _out{};
    int _position = 0;
};

}  // namespace kestu
