// The Lottie module: rlottie behind the table of lottie_module.h.
#include <memory>
#include <string>

#include <rlottie.h>

#include "app/emotes/lottie_module.h"

namespace kestu {

namespace {

rlottie::Animation* lottieOf(const void* animation)
{
    return static_cast<rlottie::Animation*>(const_cast<void*>(animation));
}

// The bytes are copied into a string, so `json` need not outlive the call. `release` gives the
// animation up to the caller, who ends it through `lottieDestroy`; a refused load comes out as
// null.
void* lottieLoad(const char* json, std::size_t size)
{
    // Not cached by rlottie: every animation keeps its own model.
    return rlottie::Animation::loadFromData(std::string(json, size), std::string(), std::string(), false).release();
}

void lottieDestroy(void* animation) { delete lottieOf(animation); }

std::size_t lottieFrameCount(const void* animation) { return lottieOf(animation)->totalFrame(); }

double lottieFrameRate(const void* animation) { return lottieOf(animation)->frameRate(); }

void lottieRender(void* animation, std::size_t index, std::uint32_t* pixels, std::size_t width, std::size_t height,
                  std::size_t bytesPerLine)
{
    // The surface wraps the caller's buffer without copying: `pixels` must hold `height` ×
    // `bytesPerLine` bytes. The stride counts bytes, not pixels, so a row 100 wide needs at least
    // 400.
    rlottie::Surface surface(pixels, width, height, bytesPerLine);
    lottieOf(animation)->renderSync(index, surface);
}

}  // namespace

}  // namespace kestu

extern "C" __attribute__((visibility("default"))) const kestu::LottieModule* kestu_lottie_module()
{
    using namespace kestu;
    // Built once and never freed, so callers may keep the pointer while the module stays mapped.
    static const LottieModule table{&lottieLoad, &lottieDestroy, &lottieFrameCount, &lottieFrameRate, &lottieRender};
    return &table;
}
