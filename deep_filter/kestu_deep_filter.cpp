// The five exports around the model runtime. A handle holds two complete
// states: the pristine one as created and the working one that process,
// reset and set-strength use; reset replaces the working state by a copy of
// the pristine one. No exception leaves an export.
#include "deep_filter/kestu_deep_filter.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "deep_filter/df_runtime.h"

namespace {

struct DeepFilterHandle {
    std::unique_ptr<kestu::df::DfState> pristine;
    std::unique_ptr<kestu::df::DfState> working;
};

void deepFilterLogMissingModel(const std::string& why)
{
    static std::once_flag once;
    std::call_once(once, [&why] {
        if (kestu::df::hasEmbeddedModel())
            std::fprintf(stderr, "deep filter: the model in this build cannot be used: %s\n", why.c_str());
        else
            std::fputs("deep filter: no model in this build\n", stderr);
    });
}

}  // namespace

extern "C" {

void* kestu_df_create(void)
{
    try {
        std::string why;
        std::unique_ptr<kestu::df::DfState> state = kestu::df::createEmbeddedState(&why);
        if (!state) {
            deepFilterLogMissingModel(why);
            return nullptr;
        }
        if (state->sampleRate() != 48000 || state->hopSize() != 480)
            return nullptr;
        auto handle = std::make_unique<DeepFilterHandle>();
        handle->working = state->clone();
        handle->pristine = std::move(state);
        return handle.release();
    } catch (...) {
        return nullptr;
    }
}

void kestu_df_destroy(void* handle)
{
    delete static_cast<DeepFilterHandle*>(handle);
}

bool kestu_df_process(void* handle, const float* input, float* output)
{
    if (!handle || !input || !output)
        return false;
    try {
        return static_cast<DeepFilterHandle*>(handle)->working->process(input, output);
    } catch (...) {
        return false;
    }
}

bool kestu_df_reset(void* handle)
{
    if (!handle)
        return false;
    auto* self = static_cast<DeepFilterHandle*>(handle);
    try {
        std::unique_ptr<kestu::df::DfState> fresh = self->pristine->clone();
        self->working = std::move(fresh);
        return true;
    } catch (...) {
        return false;
    }
}

void kestu_df_set_strength(void* handle, int32_t strength)
{
    if (!handle)
        return;
    const int32_t s = std::clamp<int32_t>(strength, 0, 5);
    auto* self = static_cast<DeepFilterHandle*>(handle);
    try {
        self->working->setAttenuationLimit(40.0F + 12.0F * float(s));
        self->working->setPostFilterBeta(0.01F * float(s));
    } catch (...) {
    }
}

}  // extern "C"
