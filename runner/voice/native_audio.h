// The program's microphone processing: answers "kestu/audio" with the stage
// that every microphone capture of the calls and voice rooms runs.
#pragma once

namespace kestu {

// Once, before the application starts; what it makes lives until the process ends.
void installNativeAudio();

}  // namespace kestu
