// What the Lottie module (libkestu_lottie.so, lottie_module.cpp) hands the
// program: rlottie's animations behind a table of plain functions. rlottie
// is mapped the first time an animation is decoded, not at every start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestu {

struct LottieModule {
    // A decoded animation, or null for data rlottie does not take.
    void* (*load)(const char* json, std::size_t size);
    void (*destroy)(void* animation);
    std::size_t (*frameCount)(const void* animation);
    double (*frameRate)(const void* animation);
    // Frame `index` into premultiplied ARGB32 pixels `width` × `height`.
    void (*render)(void* animation, std::size_t index, std::uint32_t* pixels, std::size_t width, std::size_t height,
                   std::size_t bytesPerLine);
};

inline constexpr const char* kLottieModuleName = "kestu_lottie_module";
using LottieModuleEntry = const LottieModule* (*)();

}  // namespace kestu
