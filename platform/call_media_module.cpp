// The calls' module: call_media_gst.cpp and share_sound_route_pulse.cpp with
// the table the program reads.
// Linked with -Bsymbolic, so these addresses are the module's own functions
// and not the program's forwarders of the same names.
#include "platform/media_modules.h"

extern "C" __attribute__((visibility("default"))) const kestu::platform::CallMediaModule* kestu_call_media_module()
{
    using namespace kestu::platform;
    static const CallMediaModule table{
        &makeGstRtcEngine, &rtcCaptureAvailable, &setCapturePostProcessor, &rtcDirectionName, &rtcPeerStateName,
        &openShareSoundRoute,
    };
    return &table;
}
