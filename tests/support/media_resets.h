// Registers the media services with the reset harness (singletons.h); for
// the fixtures of tests that link the media module.
#pragma once

#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "tests/support/singletons.h"

namespace kestu::tests {

[[maybe_unused]] inline const bool registeredMediaResets = registerSingletonReset(ResetLayer::media, [] {
    setMediaTokenSource(nullptr);
    setMediaCache(nullptr);
    setMedia(nullptr);
});

}  // namespace kestu::tests
