/*
 * Works out how much larger or smaller than normal the desktop wants text to be. GNOME's text
 * scaling factor is asked first and the X resource Xft.dpi second; both are read as text and pass
 * the same number check before use. The settings come through an interface, so the calculation
 * does not depend on where they are read.
 */
#include "platform/desktop_text_scale.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include "platform/gnome_settings.h"

#include <X11/Xlib.h>

namespace kestu::platform {

namespace {

constexpr double kTextScaleLowest = 0.5;
constexpr double kTextScaleHighest = 3.0;
constexpr double kTextScaleBaseDpi = 96.0;

// Gives a number only if it is finite and above zero; missing text, words, "0", "-1" and "nan" all
// give nothing, which lets the caller try its next source.
std::optional<double> textScalePositive(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    // gsettings prints typed values now and then ("double 1.25").
    if (t.startsWith(QLatin1String("double ")))
        t = t.mid(7).trimmed();
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

// Takes the first matching line; the 8 skipped characters are the length of "Xft.dpi:".
std::optional<QString> xftDpiOf(Display* display)
{
    if (const char* resources = XResourceManagerString(display)) {
        const QStringList lines = QString::fromUtf8(resources).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("Xft.dpi:")))
                return line.mid(8).trimmed();
        }
    }
    return std::nullopt;
}

class SystemDesktopTextSettings : public DesktopTextSettings {
public:
    std::optional<QString> textScalingFactor() override
    {
        return gnomeSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor"));
    }

    std::optional<QString> xftDpi() override
    {
        // The window system's own connection read the resources when it
        // opened; a second connection is made only where there is none.
        if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
            if (Display* display = x11->display())
                return xftDpiOf(display);
        // Reached under Wayland too, where an X server for older programs may still offer the
        // resource.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return std::nullopt;
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return std::nullopt;
        // Copies the value out before the connection closes, as the resource string belongs to the
        // display.
        std::optional<QString> found = xftDpiOf(display);
        XCloseDisplay(display);
        return found;
    }
};

}  // namespace

std::unique_ptr<DesktopTextSettings> makeDesktopTextSettings() { return std::make_unique<SystemDesktopTextSettings>(); }

double desktopTextScaleFactor(DesktopTextSettings& settings)
{
    // A valid factor wins even when it is 1.0, and the DPI is then not read. Otherwise 120 DPI
    // gives 120 / 96 = 1.25, while 336 gives 3.5 and is cut to 3.0.
    std::optional<double> factor = textScalePositive(settings.textScalingFactor());
    if (!factor) {
        if (const auto dpi = textScalePositive(settings.xftDpi()))
            factor = *dpi / kTextScaleBaseDpi;
    }
    if (!factor)
        return 1.0;
    return std::clamp(*factor, kTextScaleLowest, kTextScaleHighest);
}

}  // namespace kestu::platform
