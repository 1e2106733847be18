// Theme files (".qtheme"): how a theme travels through a chat.
//
// A file is the UTF-8 text of one compact JSON object: "qtheme" (2 when the
// theme's wallpaper is a server reference, else 1), "theme" (the theme's JSON
// form; version 1 without "bg") and, in version 1 only, "wallpaper" (the
// picture in base64) when the theme's picture could be read.
//
// For the chat's theme-file card:
// - `isQthemeName` tells whether an attachment's file name is a theme file;
// - `decodeQtheme` reads the bytes for the preview; it never raises, and any
//   input it does not accept gives none (see its limits below);
// - `installSharedTheme` stores the decoded theme under a free name, uploads
//   an embedded wallpaper, and applies it. Await it on the UI thread; none
//   means the shelf of custom themes is full and nothing was applied.
#pragma once

#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/theme/theme_definition.h"

namespace kestu {

// Limits of a file that is read.
inline constexpr qsizetype kQthemeMaxBytes = 204'800;
inline constexpr int kQthemeMaxDepth = 32;
inline constexpr int kQthemeNameMax = 40;

// A decoded theme file: the theme (never built in, never made on this device,
// with a background only when it is a server reference) and the embedded
// picture, if any.
struct SharedTheme {
    ThemeSpec theme;
    std::optional<QByteArray> wallpaper;
};

// The file of a theme, with the picture embedded when it is not on the server.
QCoro::Task<QByteArray> encodeQtheme(ThemeSpec spec);

// The theme of a file, or none when the bytes are empty or over 204,800, not
// UTF-8, not JSON, nested deeper than 32, not version 1 or 2, or of a wrong
// shape (including a "wallpaper" that is not valid base64). The name is
// cleaned of control characters, cut to 40 UTF-16 units (never inside a
// character) and trimmed ("Theme" when nothing is left); radius,
// translucency and texture are clamped.
std::optional<SharedTheme> decodeQtheme(const QByteArray& bytes);

// Whether a file name ends in ".qtheme", in any case.
bool isQthemeName(const QString& fileName);

// Installs and applies the theme under its name, or its name with " 2", " 3"
// ... when taken; none when the custom-theme shelf is full.
QCoro::Task<std::optional<ThemeSpec>> installSharedTheme(SharedTheme shared);

}  // namespace kestu
