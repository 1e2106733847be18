// The devices' module: media_devices_qt.cpp, camera_qt.cpp and sound_qt.cpp
// (Qt Multimedia) with the table the program reads. Linked with -Bsymbolic, so
// these addresses are the module's own functions and not the program's
// forwarders of the same names.
#include "platform/media_modules.h"

extern "C" __attribute__((visibility("default"))) const kestu::platform::MediaDevicesModule* kestu_media_devices_module()
{
    using namespace kestu::platform;
    static const MediaDevicesModule table{
        &makeQtMediaDeviceSource, &makeQtSoundMeter,      &v4l2DeviceOf,           &soundLevelDbfs,
        &cameraSystem,            &makeQtSoundEffect,     &makeQtMicrophoneCapture,
    };
    return &table;
}
