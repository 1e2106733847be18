/*
 * Asks the installed service for access in two steps: the status first, and a request only if that
 * does not already grant it. Both devices share ensure(), which lets access through when the
 * service is missing or throws, while cameraAllowed() answers no in those cases. All calls read
 * the one service that setService() replaces.
 */
#include "app/desktop/app_permissions.h"

#include <optional>
#include <stdexcept>

namespace kestu {

namespace {

std::optional<PermissionService>& service()
{
    static std::optional<PermissionService> s;
    return s;
}

bool counts(PermissionStatus status) { return status == PermissionStatus::granted || status == PermissionStatus::limited; }

QCoro::Task<PermissionResult> ensure(PermissionKind kind)
{
    // A missing or failing service never blocks: access counts as granted.
    const auto current = service();
    // `current` is a copy, so a setService() during the co_await below leaves this request's
    // callables alive.
    if (!current || !current->status || !current->request)
        co_return PermissionResult::alreadyGranted;
    try {
        if (counts(current->status(kind)))
            co_return PermissionResult::alreadyGranted;
        auto asking = current->request(kind);
        const PermissionStatus answer = co_await asking;
        // An answer that is still undetermined is reported as denied, a limited one as granted.
        co_return counts(answer) ? PermissionResult::justGranted : PermissionResult::denied;
    } catch (...) {
        co_return PermissionResult::alreadyGranted;
    }
}

}  // namespace

QCoro::Task<PermissionResult> AppPermissions::requestMicrophone() { return ensure(PermissionKind::microphone); }
QCoro::Task<PermissionResult> AppPermissions::requestCamera() { return ensure(PermissionKind::camera); }

QCoro::Task<bool> AppPermissions::microphone()
{
    auto asking = requestMicrophone();
    co_return (co_await asking) != PermissionResult::denied;
}

QCoro::Task<bool> AppPermissions::camera()
{
    auto asking = requestCamera();
    co_return (co_await asking) != PermissionResult::denied;
}

QCoro::Task<bool> AppPermissions::cameraAllowed()
{
    const auto current = service();
    if (!current || !current->status)
        co_return false;
    try {
        // Stricter than counts(): limited access is not enough here.
        co_return current->status(PermissionKind::camera) == PermissionStatus::granted;
    } catch (...) {
        co_return false;
    }
}

void AppPermissions::setService(std::optional<PermissionService> s) { service() = std::move(s); }

}  // namespace kestu
