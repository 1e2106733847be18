/*
 * Keeps the reader's settings and the reading light in app-wide values and stores them in the
 * preferences. loadReaderSettings() fills both from the stored keys; after that each setter
 * publishes a changed copy through readerSettings() and then writes its own key. The light's level
 * lives apart from the settings: a view calls begin() when it opens, nudge() while a drag moves,
 * settle() when the drag is over and end() when it closes. The level is stored only when
 * saveBrightnessLevel() is called, not by the light itself.
 */
#include "app/apps/reader/reader_settings.h"

#include <algorithm>
#include <array>

#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "platform/window_brightness.h"

namespace kestu {
namespace {

// These keys are what finds the choices saved on a device; with a changed key the setting falls
// back to its default.
const QString kPaperKey = QStringLiteral("kestu.reader.paper");
const QString kFlipKey = QStringLiteral("kestu.reader.pdfFlipMode");
const QString kDragKey = QStringLiteral("kestu.reader.brightnessDrag");
const QString kLevelKey = QStringLiteral("kestu.reader.brightnessLevel");

// The papers that loading recognises. One missing here could be saved but would not be restored.
constexpr std::array<ReaderPaper, 4> kReaderPapers{ReaderPaper::paper, ReaderPaper::white, ReaderPaper::sepia,
                                                   ReaderPaper::night};

// None means that no level has been chosen, and then opening a book leaves the window's brightness
// alone.
std::optional<double>& readingLevel()
{
    static std::optional<double> level;
    return level;
}

}  // namespace

// The name is written to the preferences and matched again on loading, so a changed text loses the
// saved choice. It is not for display; the label is.
QString paperName(ReaderPaper paper)
{
    switch (paper) {
    case ReaderPaper::white:
        return QStringLiteral("white");
    case ReaderPaper::sepia:
        return QStringLiteral("sepia");
    case ReaderPaper::night:
        return QStringLiteral("night");
    case ReaderPaper::paper:
        break;
    }
    return QStringLiteral("paper");
}

// Looks the label up in the current language at each call, so a kept result goes stale when the
// language changes.
ReaderPaperColours paperColours(ReaderPaper paper)
{
    const AppLocalizations& s = appStrings();
    ReaderPaperColours colours;
    switch (paper) {
    case ReaderPaper::paper:
        colours = {QColor::fromRgba(0xFFF3E9D8), QColor::fromRgba(0xFF2B2620), {}, s.readerPaperPaper()};
        break;
    case ReaderPaper::white:
        colours = {QColor::fromRgba(0xFFFBFBF9), QColor::fromRgba(0xFF1F1F1F), {}, s.readerPaperWhite()};
        break;
    case ReaderPaper::sepia:
        colours = {QColor::fromRgba(0xFFE8D9BC), QColor::fromRgba(0xFF3A2F1E), {}, s.readerPaperSepia()};
        break;
    case ReaderPaper::night:
        colours = {QColor::fromRgba(0xFF14120F), QColor::fromRgba(0xFFCFC7BA), {}, s.readerPaperNight()};
        break;
    }
    colours.faint = colours.ink;
    colours.faint.setAlphaF(0.55f);
    return colours;
}

ReaderSettings ReaderSettings::withPaper(ReaderPaper value) const
{
    ReaderSettings copy = *this;
    copy.paper = value;
    return copy;
}

ReaderSettings ReaderSettings::withPdfFlipMode(bool value) const
{
    ReaderSettings copy = *this;
    copy.pdfFlipMode = value;
    return copy;
}

ReaderSettings ReaderSettings::withBrightnessDrag(bool value) const
{
    ReaderSettings copy = *this;
    copy.brightnessDrag = value;
    return copy;
}

ValueNotifier<ReaderSettings>& readerSettings()
{
    static ValueNotifier<ReaderSettings> settings;
    return settings;
}

QCoro::Task<void> loadReaderSettings()
{
    const QString stored = prefs().getString(kPaperKey).value_or(QString());
    ReaderSettings settings;
    // With no stored name, or one that matches no paper, the default paper stays.
    for (ReaderPaper paper : kReaderPapers) {
        if (paperName(paper) == stored)
            settings.paper = paper;
    }
    settings.pdfFlipMode = prefs().getBool(kFlipKey).value_or(false);
    settings.brightnessDrag = prefs().getBool(kDragKey).value_or(true);
    readerSettings().setValue(settings);
    // Any negative number stands for no level. A stored 0.02 is raised to 0.05, so a book can't
    // open on a darker window than a drag allows.
    const double level = prefs().getDouble(kLevelKey).value_or(-1);
    ReadingLight::remember(level >= 0 ? std::optional<double>(std::clamp(level, ReadingLight::kLeast, 1.0))
                                      : std::nullopt);
    co_return;
}

QCoro::Task<void> setReaderPaper(ReaderPaper paper)
{
    readerSettings().setValue(readerSettings().value().withPaper(paper));
    prefs().setString(kPaperKey, paperName(paper));
    co_return;
}

QCoro::Task<void> setPdfFlipMode(bool on)
{
    readerSettings().setValue(readerSettings().value().withPdfFlipMode(on));
    prefs().setBool(kFlipKey, on);
    co_return;
}

QCoro::Task<void> setBrightnessDrag(bool on)
{
    readerSettings().setValue(readerSettings().value().withBrightnessDrag(on));
    prefs().setBool(kDragKey, on);
    co_return;
}

QCoro::Task<void> saveBrightnessLevel(std::optional<double> level)
{
    // The preference holds a plain number, so no level is written as -1, which lies outside the
    // 0.05 to 1 of a real one.
    prefs().setDouble(kLevelKey, level.value_or(-1));
    co_return;
}

ValueNotifier<std::optional<double>>& ReadingLight::showing()
{
    static ValueNotifier<std::optional<double>> showing;
    return showing;
}

std::optional<double> ReadingLight::remembered() { return readingLevel(); }

void ReadingLight::remember(std::optional<double> level) { readingLevel() = level; }

void ReadingLight::begin()
{
    if (readingLevel())
        platform::windowBrightness().set(*readingLevel());
}

void ReadingLight::nudge(double delta)
{
    // The first drag starts from the window's own level, or from the middle if that isn't known:
    // 0.5 nudged by 0.1 gives 0.6. Later ones go on from the remembered level, and 0.95 nudged by
    // 0.1 stops at 1.
    double level = readingLevel().value_or(platform::windowBrightness().current().value_or(0.5));
    level = std::clamp(level + delta, kLeast, 1.0);
    readingLevel() = level;
    showing().setValue(level);
    platform::windowBrightness().set(level);
}

void ReadingLight::settle() { showing().setValue(std::nullopt); }

void ReadingLight::end()
{
    // The remembered level is kept, so the next begin() applies it again.
    showing().setValue(std::nullopt);
    platform::windowBrightness().reset();
}

void ReadingLight::reset()
{
    readingLevel().reset();
    showing().setValue(std::nullopt);
}

}  // namespace kestu
