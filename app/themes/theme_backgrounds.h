// The wallpapers of themes: a local copy of every picture in one folder
// ("theme_backgrounds" in the application-support folder), fetched from the
// server by reference, uploaded when the user picks one, forgotten when no
// theme names it any more, and moved to the server from the older local-only
// form. The naming and path rules live in app/theme/theme_files.h.
//
// Nothing here raises: a failure becomes none, false or a skipped theme, with
// a "theme background: " line on the debug console.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/theme/theme_definition.h"

namespace kestu {

// The largest wallpaper sent to the server.
inline constexpr qsizetype kWallpaperLimit = 524'288;

// The folder of the local copies, created when missing.
QString themeBackgroundsDir();

// The bytes of the background's local file, or none.
std::optional<QByteArray> themeBackgroundBytes(const std::optional<QString>& background, bool madeHere);

// The picture of a reference: the local copy, else the media cache's file.
QCoro::Task<std::optional<QByteArray>> fetchWallpaper(QString ref);

// Makes the local copies of the themes' backgrounds; true when at least one
// became available by this call.
QCoro::Task<bool> primeThemeBackgrounds(QList<ThemeSpec> specs);

// Re-encodes a picture file at a quality (1..100); none when it cannot.
using WallpaperEncoder = std::function<std::optional<QByteArray>(const QString& path, int quality)>;
// WebP at the given quality, at most 2560 pixels on the longer side.
std::optional<QByteArray> encodeWallpaperWebp(const QString& path, int quality);
// The travel form of a picked picture: the first re-encoding at 88, 78, 66,
// 55 that has 1..kWallpaperLimit bytes, else the file itself when it is small
// enough, else none.
std::optional<QByteArray> fitWallpaper(const QString& path, const WallpaperEncoder& encode);
// Replaces the encoder (tests); null: the WebP one again.
void setWallpaperEncoder(WallpaperEncoder encode);

// What a wallpaper's bytes are: the type and file name they travel under.
struct WallpaperKind {
    QString mime;       // "image/webp", "image/png", ...
    QString extension;  // "webp", "png", ...
};
// The kind of bytes that decode as a still picture; none for anything else.
std::optional<WallpaperKind> wallpaperKindOf(const QByteArray& bytes);

enum class WallpaperRefusal { none, empty, notPicture, tooLarge, uploadFailed };

// The outcome of adopting a picked file: the reference, or why there is none.
struct WallpaperAdoption {
    std::optional<QString> ref;
    WallpaperRefusal refusal = WallpaperRefusal::none;

    explicit operator bool() const { return ref.has_value(); }
};

// Uploads a picked picture file. Only pictures go up, each under its own type.
QCoro::Task<WallpaperAdoption> adoptThemeBackground(QString path);
// Uploads picture bytes of 1..kWallpaperLimit unchanged; their reference, or
// none (also for bytes that are no picture).
QCoro::Task<std::optional<QString>> adoptThemeBackgroundBytes(QByteArray bytes);

// Deletes the files of the folder that none of `specs` names, except those of
// the active theme and of pictures adopted in this run and not saved since.
QCoro::Task<void> forgetUnusedBackgrounds(QList<ThemeSpec> specs);

// Uploads the older local-only wallpapers of the custom themes and stores
// those themes with references; true when at least one moved.
QCoro::Task<bool> migrateLegacyWallpapers();

// A custom theme naming `background` was stored: its picture no longer needs
// protecting as a fresh adoption.
void noteBackgroundSaved(const std::optional<QString>& background);

// Drops what this run remembers (tests).
void resetThemeBackgrounds();

}  // namespace kestu
