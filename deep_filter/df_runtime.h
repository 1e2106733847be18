// The deep filter's model state behind the exports: one complete state of the
// model (its settings, its STFT and network buffers) that can be copied.
#pragma once

#include <memory>
#include <string>

namespace kestu::df {

class DfState {
public:
    virtual ~DfState() = default;
    virtual std::unique_ptr<DfState> clone() const = 0;
    virtual int sampleRate() const = 0;
    virtual int hopSize() const = 0;
    // One hop of hopSize() samples; false on failure.
    virtual bool process(const float* input, float* output) = 0;
    // dB; 100 or more: no limit; below 0.01: no reduction at all.
    virtual void setAttenuationLimit(float db) = 0;
    // 0 switches the post-filter off.
    virtual void setPostFilterBeta(float beta) = 0;
    virtual float attenuationLimit() const = 0;
    virtual float postFilterBeta() const = 0;
};

// Whether this build holds a model archive.
bool hasEmbeddedModel();

// The state of the model embedded in this build, or null without one (or
// when the embedded archive is unusable; then `error`, when given, says why).
std::unique_ptr<DfState> createEmbeddedState(std::string* error = nullptr);

}  // namespace kestu::df
