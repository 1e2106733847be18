// Where a theme's wallpaper picture lives on this device. A theme names its
// picture by a server reference ("att:<id>:<size>"), by a local path or by the
// name of an older local-only wallpaper; the skin needs a local file.
//
// On this desktop a local path is an absolute path ("/..."), and only a theme
// made on this device may name one: a theme that came from the server or a
// file must not point the program at files of this machine. A text with a
// backslash is a path of another system and names nothing here. An older
// wallpaper name with "/", "\", ".." or a control character is ignored, so no
// name reaches outside the wallpaper folder.
#pragma once

#include <optional>

#include <QtCore/QString>

namespace kestu {

// "att:", the attachment id, ":" and the size, both decimal, nothing else.
bool isWallpaperRef(const std::optional<QString>& text);

// A local path: absolute, or holding a backslash. Never copied, fetched or
// deleted.
bool isLocalBackgroundPath(const QString& text);

// An older wallpaper name that may name a file in the wallpaper folder: not
// empty, not a reference, not a path, and free of "/", "\", ".." and control
// characters.
bool isLegacyWallpaperName(const QString& text);

// The file name in the wallpaper folder: "att_<id>.webp" for a reference, the
// name + ".webp" for an older wallpaper name, none for anything else.
std::optional<QString> backgroundFileName(const std::optional<QString>& text);

// The local file of a background text: none for none or the empty text; for
// an absolute local path the path itself, but only when `madeHere`; for a
// reference or an older name the file recorded for it, or none until the
// background has been made available.
std::optional<QString> themeBackgroundPath(const std::optional<QString>& text, bool madeHere);

// Records the local file of a reference or an older wallpaper name once its
// picture is on disk; an empty path forgets it.
void recordThemeBackground(const QString& background, const QString& path);

// Forgets every background recorded at `path`.
void forgetThemeBackgroundsAt(const QString& path);

// Forgets every recorded background (tests).
void forgetAllThemeBackgrounds();

}  // namespace kestu
