// The five exports of a deep-filter library built with a model inside (band
// gains 0.5, an SNR estimate of 25 dB: only the gain stage runs), loaded as
// the program loads it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <numbers>
#include <vector>

namespace kestu {
namespace {

struct DfEmbeddedApi {
    void* library = nullptr;
    void* (*create)() = nullptr;
    void (*destroy)(void*) = nullptr;
    bool (*process)(void*, const float*, float*) = nullptr;
    bool (*reset)(void*) = nullptr;
    void (*setStrength)(void*, std::int32_t) = nullptr;
};

DfEmbeddedApi dfEmbeddedLoad(const char* path = KESTU_TEST_EMBEDDED_LIBRARY)
{
    DfEmbeddedApi api;
    api.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!api.library)
        return api;
    api.create = reinterpret_cast<void* (*)()>(dlsym(api.library, "kestu_df_create"));
    api.destroy = reinterpret_cast<void (*)(void*)>(dlsym(api.library, "kestu_df_destroy"));
    api.process = reinterpret_cast<bool (*)(void*, const float*, float*)>(dlsym(api.library, "kestu_df_process"));
    api.reset = reinterpret_cast<bool (*)(void*)>(dlsym(api.library, "kestu_df_reset"));
    api.setStrength = reinterpret_cast<void (*)(void*, std::int32_t)>(dlsym(api.library, "kestu_df_set_strength"));
    return api;
}

// The level of a steady tone after the filter, as a share of its input level.
float dfEmbeddedShare(const DfEmbeddedApi& api, void* handle)
{
    constexpr int kHops = 20;
    std::vector<float> in(480), out(480);
    double inEnergy = 0, outEnergy = 0;
    for (int h = 0; h < kHops; ++h) {
        for (int i = 0; i < 480; ++i)
            in[std::size_t(i)] = float(0.3 * std::sin(2 * std::numbers::pi * 3000.0 * (h * 480 + i) / 48000.0));
        EXPECT_TRUE(api.process(handle, in.data(), out.data()));
        if (h < 6)
            continue;  // the transform's and the look-ahead's delay
        for (int i = 0; i < 480; ++i) {
            inEnergy += double(in[std::size_t(i)]) * in[std::size_t(i)];
            outEnergy += double(out[std::size_t(i)]) * out[std::size_t(i)];
        }
    }
    return float(std::sqrt(outEnergy / inEnergy));
}

float dfEmbeddedPostFilter(float g, float beta)
{
    const float ratio = 1.0F / std::sin(std::numbers::pi_v<float> * g / 2.0F);
    return (1.0F + beta) / (1.0F + beta * ratio * ratio);
}

TEST(DeepFilterEmbedded, StrengthMapsToTheLimitAndThePostFilterAndAResetUndoesIt)
{
    const DfEmbeddedApi api = dfEmbeddedLoad();
    ASSERT_TRUE(api.library) << dlerror();
    ASSERT_TRUE(api.create && api.destroy && api.process && api.reset && api.setStrength);
    void* handle = api.create();
    ASSERT_NE(handle, nullptr);

    // Gain g under a limit that keeps k of the input, with the post-filter's factor.
    auto expected = [](int strength) {
        const float limit = 40.0F + 12.0F * float(strength);
        const float keep = limit >= 100.0F ? 0.0F : std::pow(10.0F, -limit / 20.0F);
        const float beta = 0.01F * float(strength);
        const float filtered = strength > 0 ? 0.5F * dfEmbeddedPostFilter(0.5F, beta) : 0.5F;
        return filtered * (1.0F - keep) + keep;
    };
    struct Case {
        std::int32_t given;
        int applied;
    };
    const Case cases[] = {{0, 0}, {-3, 0}, {2, 2}, {5, 5}, {9, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_TRUE(api.reset(handle));
        api.setStrength(handle, c.given);
        EXPECT_NEAR(dfEmbeddedShare(api, handle), expected(c.applied), 2e-3);
    }
    // The creation settings come back with a reset: a 40 dB limit, no post-filter.
    api.setStrength(handle, 5);
    ASSERT_TRUE(api.reset(handle));
    EXPECT_NEAR(dfEmbeddedShare(api, handle), expected(0), 2e-3);

    // Two handles are independent; destroy takes null.
    void* other = api.create();
    ASSERT_NE(other, nullptr);
    api.setStrength(other, 5);
    EXPECT_NEAR(dfEmbeddedShare(api, other), expected(5), 2e-3);
    EXPECT_NEAR(dfEmbeddedShare(api, handle), expected(0), 2e-3);
    api.destroy(other);
    api.destroy(handle);
    api.destroy(nullptr);
}

TEST(DeepFilterEmbedded, AModelWithAnOutputNoOperatorWritesGivesNoFilterAndSaysWhy)
{
    const DfEmbeddedApi api = dfEmbeddedLoad(KESTU_TEST_HOSTILE_LIBRARY);
    ASSERT_NE(api.library, nullptr) << dlerror();
    ASSERT_NE(api.create, nullptr);
    // What the library writes to stderr, caught in a file for the call.
    std::FILE* caught = std::tmpfile();
    ASSERT_NE(caught, nullptr);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(fileno(caught), 2);
    void* handle = api.create();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(caught);
    std::string said(4096, '\0');
    said.resize(std::fread(said.data(), 1, said.size(), caught));
    std::fclose(caught);
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(said.find("the model in this build cannot be used: Relu: output ghost is never written"),
              std::string::npos)
        << said;
    dlclose(api.library);
}

}  // namespace
}  // namespace kestu
