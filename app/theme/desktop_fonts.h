// The fonts the window uses. The main family is "Roboto"; text in scripts it
// lacks (colour emoji, Japanese, Chinese, Devanagari, Arabic) falls back to
// Noto families, in an order that depends on the language.
//
// The families are taken from the fonts folder beside the executable
// ("data/fonts", one file per family) when a file is there, else from the
// fonts installed on the system (Debian's Roboto and Noto packages). Either
// way each family is known to Qt under the name used here ("NotoSansJP"...),
// so a QFont with these family names finds it.
#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>

class QFont;

namespace kestu {

// Loads the families from the fonts folder beside the executable and the
// system's fonts. Never fails: a missing or damaged file is skipped.
void loadDesktopFonts();

// The same from a given folder, with `installedFamilies` standing for the
// families installed on the system.
void loadDesktopFonts(const QString& folder, const QStringList& installedFamilies);

// "NotoColorEmoji" when that family loaded, else none (the system's own
// emoji font is used).
std::optional<QString> desktopEmojiFamily();

// The fallback families for a language code, the loaded ones only; none when
// no fallback family loaded.
std::optional<QStringList> desktopFontFallback(const QString& languageCode);

// The fallback families that loaded, in their fixed order.
QStringList loadedFallbackFamilies();

// Lets go of the glyph engines Qt keeps for `fonts` (each face mapped, its
// layout tables and glyphs) where nothing else draws with them: for a screen
// that has gone and whose sizes or weights no other screen uses. Given the
// last copies of the fonts (they hold their engines too); engines still in
// use stay. Returns how many were let go.
int releaseFontEngines(QList<QFont> fonts);

// Forgets what was loaded (tests).
void resetDesktopFonts();

}  // namespace kestu
