// The theme the application wears and the user's own themes.
//
// `skinNotifier` (app/theme/theme.h) carries the current skin; `themesNotifier`
// every selectable theme: the 14 built-ins, then the custom themes in stored
// order without those named like a built-in. Up to 50 custom themes live in the
// preference "kestu.themes.custom" (one JSON text per theme) and are mirrored
// to the app storage "themes" under "custom", which follows the user through
// the server.
//
// Save, delete and sync take turns on one chain: each starts only when the one
// before it has ended, so a sync that pulls an older list while a save waits
// cannot drop the saved theme, and the stored list is always one whole list.
#pragma once

#include <stdexcept>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/theme/theme_definition.h"

namespace kestu {

// Every selectable theme. Every load or write publishes a fresh list, so
// `changed` fires for each.
class ThemesNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<ThemeSpec>& value() const { return _value; }
    void setValue(QList<ThemeSpec> value);

Q_SIGNALS:
    void changed();

private:
    QList<ThemeSpec> _value;
};

ThemesNotifier& themesNotifier();

// The most recently applied spec ("Dark" until something is applied).
const ThemeSpec& activeThemeSpec();

// Makes `spec` the active theme and publishes its matte skin, coloured for
// colour blindness when the setting asks for it.
void applyTheme(const ThemeSpec& spec);

// Start-up: publishes the themes, applies the one named in "kestu.skin" (else
// "Dark") with its wallpaper on disk, and from then on stores the name and
// accent of every skin published.
QCoro::Task<void> loadSavedSkin();

// A settings listener: re-applies the active theme when the colour-blind
// setting no longer matches the skin. Costs one comparison otherwise.
void syncThemeAppearance();

// The readable custom themes of the preference store; unreadable entries are
// skipped.
QList<ThemeSpec> loadCustomThemes();
// The specs whose names are not built-in names, in order.
QList<ThemeSpec> withoutBuiltInNames(const QList<ThemeSpec>& specs);
// The built-ins followed by the custom themes.
QList<ThemeSpec> allThemes();

// The custom themes could not be written to the preference store; the text
// says why. The stored list is left as it was.
class ThemeStoreFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most custom themes kept.
inline constexpr int kCustomThemeShelf = 50;

// Stores the theme, replacing one of the same name in place; false when the
// shelf is full and the name is new. Throws ThemeStoreFailed when the list
// cannot be written (so does deleteCustomTheme).
QCoro::Task<bool> saveCustomTheme(ThemeSpec spec);
// Removes the themes of that name and the pictures nothing uses any more; the
// theme in use falls back to "Dark".
QCoro::Task<void> deleteCustomTheme(QString name);
// Takes over a newer list from the server; true when it did.
QCoro::Task<bool> syncCustomThemes();

// Back to the state at program start (tests).
void resetActiveTheme();

}  // namespace kestu
