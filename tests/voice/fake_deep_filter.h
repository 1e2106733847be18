// A scripted stand-in for the deep-filter library: "filters" by halving, and
// records what the worker asked of it.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/voice/deep_filter_worker.h"

namespace kestu::test {

struct FakeDeepFilter {
    bool canCreate = true;
    bool processOk = true;
    bool resetOk = true;
    int processCalls = 0;
    int resetCalls = 0;
    std::vector<std::int32_t> strengths;
    // What happened, in order: 'p' process, 'r' reset, 's' strength.
    std::vector<char> calls;

    // The create callback gets no argument and a lambda with a capture cannot become a plain
    // function pointer, so it finds its fake through this one shared slot.
    static FakeDeepFilter*& current()
    {
        static FakeDeepFilter* fake = nullptr;
        return fake;
    }

    // Each call takes over the slot, so with two fakes a later create returns the one whose api
    // was asked for last. The fake must outlive the workers that use its handle.
    DeepFilterApi api()
    {
        current() = this;
        DeepFilterApi api;
        api.create = [] { return current()->canCreate ? static_cast<void*>(current()) : nullptr; };
        // The handle is the fake itself, which the test owns, so there is nothing to free.
        api.destroy = [](void*) {};
        // A scripted failure still counts, records and writes the halved frame; only the returned
        // value differs.
        api.process = [](void* handle, const float* in, float* out) {
            auto* self = static_cast<FakeDeepFilter*>(handle);
            ++self->processCalls;
            self->calls.push_back('p');
            for (int i = 0; i < DeepFilterWorker::kFrame; ++i)
                out[i] = in[i] * 0.5F;
            return self->processOk;
        };
        api.reset = [](void* handle) {
            auto* self = static_cast<FakeDeepFilter*>(handle);
            ++self->resetCalls;
            self->calls.push_back('r');
            return self->resetOk;
        };
        api.setStrength = [](void* handle, std::int32_t s) {
            auto* self = static_cast<FakeDeepFilter*>(handle);
            self->strengths.push_back(s);
            self->calls.push_back('s');
        };
        return api;
    }
};

}  // namespace kestu::test
