// The program's media modules: the calls' WebRTC engine (GStreamer, with the
// shared screen's sound route over the sound server) and the devices,
// cameras, sounds and microphone (Qt Multimedia) are built as shared modules
// of their own, which the program opens the first time a call, a voice room, a
// device list or a camera needs them (media_module_loader.cpp). Each module
// hands over one table of the functions its header declares.
#pragma once

#include <memory>
#include <optional>

#include <QtCore/QString>

#include "platform/call_media.h"
#include "platform/camera.h"
#include "platform/media_devices.h"
#include "platform/share_sound_route.h"

namespace kestu::platform {

struct CallMediaModule {
    std::unique_ptr<RtcEngine> (*makeEngine)(RtcMediaSettings settings);
    bool (*captureAvailable)();
    bool (*setPostProcessor)(RtcCapturePostProcessor factory);
    QString (*directionName)(std::optional<RtcDirection> direction);
    QString (*peerStateName)(RtcPeerState state);
    std::unique_ptr<ShareSoundRoute> (*openShareSoundRoute)(const QString& speaker,
                                                           const std::function<void(const QString&)>& keepOwnOn);
};

struct MediaDevicesModule {
    std::unique_ptr<MediaDeviceSource> (*makeDeviceSource)();
    std::unique_ptr<SoundMeter> (*makeSoundMeter)();
    QString (*v4l2DeviceOf)(const QString& cameraId);
    double (*soundLevelDbfs)(const qint16* samples, int count);
    CameraSystem& (*cameraSystem)();
    std::unique_ptr<SoundEffect> (*makeSoundEffect)();
    std::unique_ptr<MicrophoneCapture> (*makeMicrophoneCapture)();
};

}  // namespace kestu::platform

// The one name each module exports for the program to look up.
extern "C" {
const kestu::platform::CallMediaModule* kestu_call_media_module();
const kestu::platform::MediaDevicesModule* kestu_media_devices_module();
}
