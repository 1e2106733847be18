// What the emote tests share: the media fixture (fake server as the
// configured server, token "tok", fake clock) with the emote area's
// process-wide state registered for the reset harness.
#pragma once

#include "app/emotes/emoji_anim.h"
#include "app/emotes/emote_services.h"
#include "app/emotes/net_picture.h"
#include "tests/support/media_fixture.h"
#include "tests/support/singletons.h"

namespace kestu::tests {

[[maybe_unused]] inline const bool registeredEmoteResets = registerSingletonReset(ResetLayer::widgets, [] {
    resetNetPictures();
    resetEmojiAnimations();
    setEmotePictureBase({});
});

}  // namespace kestu::tests
