#include "app/screens/shell/reader_services.h"

#include "app/apps/installed_apps.h"

namespace kestu {
namespace {

std::shared_ptr<const ReaderServices>& readerServicesSlot()
{
    static std::shared_ptr<const ReaderServices> services;
    return services;
}

}  // namespace

void answerFromMiniApps(ReaderServices& services)
{
    services.appById = [](const QString& appId) -> std::optional<RunningApp> {
        const auto app = appById(appId);
        if (!app)
            return std::nullopt;
        return runningAppOf(*app);
    };
    services.installedApps.has = [](const QString& appId) { return InstalledApps::has(appId); };
    services.installedApps.install = [](QString appId) { return InstalledApps::install(std::move(appId)); };
}

std::shared_ptr<const ReaderServices> readerServices() { return readerServicesSlot(); }

void setReaderServices(std::shared_ptr<const ReaderServices> services) { readerServicesSlot() = std::move(services); }

}  // namespace kestu
