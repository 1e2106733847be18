// The deep filter's model state: the three networks (encoder, band-gain
// decoder, deep-filtering decoder) and the signal processing around them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "deep_filter/df_runtime.h"
#include "deep_filter/df_signal.h"
#include "deep_filter/model_archive.h"

namespace kestu::df {

// Thresholds on the encoder's per-frame local SNR estimate, in dB.
constexpr float kDfNoiseOnlySnr = -10.0F;  // below: noise only, the frame is silenced
constexpr float kDfCleanSnr = 30.0F;       // above: neither stage runs
constexpr float kDfGainsOnlySnr = 20.0F;   // above: only the band gains run

// A state built from the model's files. Throws (OnnxError, std::exception)
// for a model that cannot be used.
std::unique_ptr<DfState> createModelState(const ModelFiles& files);

// A state from a model archive, or null when the archive or its model is
// unusable; then `error`, when given, says why.
std::unique_ptr<DfState> createArchiveState(const void* data, std::size_t size, std::string* error = nullptr);

}  // namespace kestu::df
