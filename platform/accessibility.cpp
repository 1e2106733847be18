#include "platform/accessibility.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace kestu::platform {

namespace {

// One GNOME setting through gsettings; none when it cannot be read.
std::optional<bool> gnomeSetting(const QString& schema, const QString& key)
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), schema, key});
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(100);
        return std::nullopt;
    }
    if (process.exitCode() != 0)
        return std::nullopt;
    const QByteArray value = process.readAllStandardOutput().trimmed();
    if (value == QByteArrayLiteral("true"))
        return true;
    if (value == QByteArrayLiteral("false"))
        return false;
    return std::nullopt;
}

bool askDesktop()
{
    if (qEnvironmentVariable("GTK_THEME").contains(QLatin1String("HighContrast"), Qt::CaseInsensitive))
        return true;
    return gnomeSetting(QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("high-contrast"))
        .value_or(false);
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

bool Accessibility::reduceMotion()
{
    if (_reduceMotionOverride)
        return *_reduceMotionOverride;
    if (!_desktopReduceMotion) {
        const auto animations =
            gnomeSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"));
        _desktopReduceMotion = animations.has_value() && !*animations;
    }
    return *_desktopReduceMotion;
}

void Accessibility::overrideReduceMotion(std::optional<bool> value)
{
    _reduceMotionOverride = value;
    emit changed();
}

Accessibility& accessibility()
{
    static Accessibility* instance = new Accessibility;
    return *instance;
}

}  // namespace kestu::platform
