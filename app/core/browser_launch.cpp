#include "app/core/browser_launch.h"

#include <QtCore/QUrl>

#include "platform/url_launcher.h"

namespace kestu {

namespace {

// A launcher that is a function, for tests that script the browser.
class ScriptedLauncher final : public platform::UrlLauncher {
public:
    explicit ScriptedLauncher(BrowserLauncher open)
        : _open(std::move(open))
    {
    }
    bool open(const QUrl& url) override { return _open(url); }

private:
    BrowserLauncher _open;
};

}  // namespace

bool openInBrowser(const QUrl& url) { return platform::urlLauncher().open(url); }

void setBrowserLauncher(BrowserLauncher replacement)
{
    platform::setUrlLauncher(replacement ? std::make_unique<ScriptedLauncher>(std::move(replacement)) : nullptr);
}

}  // namespace kestu
