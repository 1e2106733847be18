// The one place that asks the system for the microphone and the camera.
// Where the system has no permission service (Qt 6.4 on the desktop has
// none), access counts as granted, so nothing ever blocks a call or a
// recording for want of an answer.
#pragma once

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

namespace kestu {

enum class PermissionResult { alreadyGranted, justGranted, denied };

// What a permission service answers.
enum class PermissionStatus { granted, limited, denied, undetermined };
enum class PermissionKind { microphone, camera };

// A system permission service; each call may throw when the service fails.
struct PermissionService {
    std::function<PermissionStatus(PermissionKind)> status;
    std::function<QCoro::Task<PermissionStatus>(PermissionKind)> request;
};

class AppPermissions {
public:
    static QCoro::Task<PermissionResult> requestMicrophone();
    static QCoro::Task<PermissionResult> requestCamera();
    static QCoro::Task<bool> microphone();
    static QCoro::Task<bool> camera();
    // Granted now, without asking; false when the service cannot tell.
    static QCoro::Task<bool> cameraAllowed();

    // Tests and a future service put one in place; none: no service.
    static void setService(std::optional<PermissionService> service);
};

}  // namespace kestu
