// Where a theme's wallpaper picture lives on this device. A theme names its
// picture by a server reference ("att:<id>:<size>"), by a local path (text
// with a backslash) or by the name of an older local-only wallpaper; the skin
// needs a local file.
#pragma once

#include <optional>

#include <QtCore/QString>

namespace kestu {

// "att:", the attachment id, ":" and the size, both decimal, nothing else.
bool isWallpaperRef(const std::optional<QString>& text);

// The local file of a background text: none for none or the empty text;
// for a local path the path itself, but only when `madeHere` (a theme that
// arrived from the server or in a file may not point the program at files
// of this device); otherwise the file recorded for it, or none until the
// background has been made available.
std::optional<QString> themeBackgroundPath(const std::optional<QString>& text, bool madeHere);

// Records the local file of a reference or an older wallpaper name once its
// picture is on disk; an empty path forgets it.
void recordThemeBackground(const QString& background, const QString& path);

}  // namespace kestu
