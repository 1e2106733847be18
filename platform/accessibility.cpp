/*
 * Answers whether to use high contrast and reduced motion. An override wins; otherwise the desktop
 * is asked on the first call and that answer is kept for later calls.
 */
#include "platform/accessibility.h"

#include "platform/gnome_settings.h"

namespace kestu::platform {

namespace {

// One GNOME switch; none when it cannot be read.
std::optional<bool> gnomeSwitch(const QString& schema, const QString& key)
{
    const std::optional<QString> value = gnomeSetting(schema, key);
    // An empty optional equals neither string, so a failed read ends as nullopt, like any other
    // text.
    if (value == QStringLiteral("true"))
        return true;
    if (value == QStringLiteral("false"))
        return false;
    return std::nullopt;
}

bool askDesktop()
{
    if (qEnvironmentVariable("GTK_THEME").contains(QLatin1String("HighContrast"), Qt::CaseInsensitive))
        return true;
    return gnomeSwitch(QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("high-contrast"))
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
    // nullopt drops the override, so highContrast() falls back to the desktop's answer.
    _override = value;
    emit changed();
}

bool Accessibility::reduceMotion()
{
    if (_reduceMotionOverride)
        return *_reduceMotionOverride;
    if (!_desktopReduceMotion) {
        const auto animations =
            gnomeSwitch(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"));
        // The sense is inverted: "false" for animations gives true here, while "true" or an
        // unreadable setting leaves motion on.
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
    // Never deleted, so the reference stays valid even during static destruction.
    static Accessibility* instance = new Accessibility;
    return *instance;
}

}  // namespace kestu::platform
