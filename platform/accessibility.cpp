#include "platform/accessibility.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace kestu::platform {

namespace {

bool askDesktop()
{
    if (qEnvironmentVariable("GTK_THEME").contains(QLatin1String("HighContrast"), Qt::CaseInsensitive))
        return true;
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return false;
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.a11y.interface"),
                              QStringLiteral("high-contrast")});
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(100);
        return false;
    }
    return process.exitCode() == 0
           && process.readAllStandardOutput().trimmed() == QByteArrayLiteral("true");
}

}  // namespace

bool Accessibility::highContrast()
{
    if (_override)
        return *_override;
    if (!_desktop)
        _desktop = askDesktop();
    return *_desktop;
}

void Accessibility::overrideHighContrast(std::optional<bool> value)
{
    _override = value;
    emit changed();
}

Accessibility& accessibility()
{
    static Accessibility* instance = new Accessibility;
    return *instance;
}

}  // namespace kestu::platform
