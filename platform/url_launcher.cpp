/*
 * Keeps one replaceable launcher for the whole process and falls back to Qt's desktop services
 * while none is set.
 */
#include "platform/url_launcher.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace kestu::platform {

namespace {

class SystemLauncher final : public UrlLauncher {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

std::unique_ptr<UrlLauncher>& replacement()
{
    static std::unique_ptr<UrlLauncher> current;
    return current;
}

}  // namespace

UrlLauncher& urlLauncher()
{
    static SystemLauncher system;
    if (replacement())
        return *replacement();
    return system;
}

// Destroys the launcher held before, so a reference to it from `urlLauncher` ends here.
void setUrlLauncher(std::unique_ptr<UrlLauncher> launcher) { replacement() = std::move(launcher); }

}  // namespace kestu::platform
