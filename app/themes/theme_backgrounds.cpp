/*
 * Brings wallpapers in from files, raw bytes, the server and the old storage, and keeps a local
 * copy of each in one directory. A new picture is checked, uploaded, written under the file name
 * its reference gives, and only then recorded for path lookups. Until its theme is stored it also
 * sits in a set of fresh adoptions, which the cleanup spares; noteBackgroundSaved takes it out
 * again. Failed uploads and fetches are written to the console and come back as an empty result,
 * not as an exception.
 */
#include "app/themes/theme_backgrounds.h"

#include <QtCore/QBuffer>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include "app/storage/app_storage.h"
#include "app/core/app_paths.h"
#include "app/media/avif_image.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/theme/theme_files.h"
#include "app/themes/active_theme.h"

namespace kestu {

namespace {

// Diagnostics of this area go to the debug console only.
void console(const QString& text) { qDebug().noquote() << QStringLiteral("theme background: ") + text; }

// Rethrows the stored exception because its type can only be told in a catch clause; anything not
// derived from std::exception gets a fixed text.
QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Empty until setWallpaperEncoder fills it; adoptThemeBackground then falls back to
// encodeWallpaperWebp.
WallpaperEncoder& encoder()
{
    static WallpaperEncoder encode;
    return encode;
}

// Pictures adopted in this run whose theme is not stored yet.
QSet<QString>& freshAdoptions()
{
    static QSet<QString> fresh;
    return fresh;
}

// None when the background yields no file name. Callers that dereference the result unchecked pass
// a reference or legacy name they have built or tested themselves.
std::optional<QString> localFileOf(const std::optional<QString>& background)
{
    const auto name = backgroundFileName(background);
    if (!name)
        return std::nullopt;
    return QDir(themeBackgroundsDir()).filePath(*name);
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves no half picture under the final name. That matters because primeThemeBackgrounds accepts
// a non-empty file there as complete.
void writeFlushed(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

// None means the file could not be opened; an empty file gives an empty array, which callers have
// to test for separately.
std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Takes "att:12:3456" apart into id 12 and size 3456. The check comes first because parts[1] and
// parts[2] are read without a length test; a number too large for 64 bits still gives none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> refParts(const QString& ref)
{
    if (!isWallpaperRef(ref))
        return std::nullopt;
    const QStringList parts = ref.split(u':');
    bool okId = false;
    bool okSize = false;
    const auto id = parts[1].toULongLong(&okId);
    const auto size = parts[2].toULongLong(&okSize);
    if (!okId || !okSize)
        return std::nullopt;
    return std::pair{id, size};
}

// Reads a picture kept as base64 text under "bg." and its name. The pull is awaited first, so the
// read comes after whatever it brings in.
QCoro::Task<std::optional<QByteArray>> legacyFromStorage(QString name)
{
    const AppStorage themes(QStringLiteral("themes"));
    auto pulling = themes.syncPull();
    co_await pulling;
    auto reading = themes.readString(QStringLiteral("bg.") + name);
    const auto text = co_await reading;
    if (!text || text->isEmpty())
        co_return std::nullopt;
    co_return QByteArray::fromBase64(text->toLatin1());
}

// Every wallpaper goes up here, so no caller can send what is no picture or
// name it a type it is not.
QCoro::Task<std::optional<QString>> publish(QByteArray bytes)
{
    const auto kind = wallpaperKindOf(bytes);
    if (!kind) {
        console(QStringLiteral("refused: not a picture"));
        co_return std::nullopt;
    }
    try {
        UploadOptions options;
        options.purpose = QStringLiteral("wallpaper");
        auto uploading = media().upload(bytes, QStringLiteral("wallpaper.") + kind->extension, kind->mime, options);
        const Attachment attachment = co_await uploading;
        // Id 12 and size 3456 give "att:12:3456", the form refParts reads back.
        const QString ref = QStringLiteral("att:%1:%2").arg(attachment.id()).arg(attachment.size());
        const QString path = *localFileOf(ref);
        // A failed write throws here, before the two lines below, so no record ever points at a
        // file that was not written.
        writeFlushed(path, bytes);
        recordThemeBackground(ref, path);
        // The theme that will use this picture is not saved yet, so without this entry
        // forgetUnusedBackgrounds could delete the file in between.
        freshAdoptions().insert(ref);
        co_return ref;
    } catch (...) {
        console(QStringLiteral("upload failed: ") + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

}  // namespace

// Creates the directory on each call, so callers can write into it straight away.
QString themeBackgroundsDir()
{
    const QString dir = appSupportDir() + QStringLiteral("/theme_backgrounds");
    QDir().mkpath(dir);
    return dir;
}

std::optional<QByteArray> themeBackgroundBytes(const std::optional<QString>& background, bool madeHere)
{
    const auto path = themeBackgroundPath(background, madeHere);
    if (!path)
        return std::nullopt;
    return readAll(*path);
}

// Prefers the local copy and asks the media cache only when there is none. Bytes from the cache
// are returned but not written to disk; primeThemeBackgrounds does that.
QCoro::Task<std::optional<QByteArray>> fetchWallpaper(QString ref)
{
    const auto parts = refParts(ref);
    if (!parts)
        co_return std::nullopt;
    try {
        const QString local = *localFileOf(ref);
        if (QFileInfo::exists(local)) {
            if (auto bytes = readAll(local))
                co_return bytes;
            // An existing but unreadable copy ends in the catch below and gives none; it is not
            // replaced by a download.
            throw std::runtime_error("the local copy cannot be read");
        }
        auto fetching = mediaCache().bytes(parts->first, parts->second, MediaCategory::image);
        QByteArray bytes = co_await fetching;
        co_return bytes;
    } catch (...) {
        console(QStringLiteral("could not fetch ") + ref + QStringLiteral(": ") + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

// Tells whether at least one picture was newly recorded. The list is taken by value, so the
// references into it stay valid across the awaits.
QCoro::Task<bool> primeThemeBackgrounds(QList<ThemeSpec> specs)
{
    bool gained = false;
    for (const ThemeSpec& spec : specs) {
        const auto& background = spec.backgroundImage;
        if (!background || background->isEmpty() || isLocalBackgroundPath(*background))
            continue;
        const auto path = localFileOf(background);
        if (!path || themeBackgroundPath(background, false))
            continue;  // an unusable name, or primed already
        // The try sits inside the loop, so one failing picture does not keep the others from
        // loading.
        try {
            // A non-empty file left from an earlier run only needs recording, with no fetch.
            if (QFileInfo(*path).isFile() && QFileInfo(*path).size() > 0) {
                recordThemeBackground(*background, *path);
                gained = true;
                continue;
            }
            std::optional<QByteArray> bytes;
            if (isWallpaperRef(background)) {
                auto fetching = fetchWallpaper(*background);
                bytes = co_await fetching;
            } else {
                auto pulling = legacyFromStorage(*background);
                bytes = co_await pulling;
            }
            if (!bytes || bytes->isEmpty())
                continue;
            writeFlushed(*path, *bytes);
            recordThemeBackground(*background, *path);
            gained = true;
        } catch (...) {
            console(QStringLiteral("could not fetch ") + *background + QStringLiteral(": ") +
                    errorText(std::current_exception()));
        }
    }
    co_return gained;
}

std::optional<QByteArray> encodeWallpaperWebp(const QString& path, int quality)
{
    QImageReader reader(path);
    // Applies the orientation stored in the picture while reading, so the new file shows upright
    // without that note.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    constexpr int longest = 2560;
    // Only shrinks, keeping the proportions: 5120 by 2880 becomes 2560 by 1440, while 800 by 600
    // stays as it is.
    if (image.width() > longest || image.height() > longest)
        image = image.scaled(longest, longest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return out;
}

// Tries the qualities from best to worst and returns the first result within the limit: if 88 is
// too large and 78 fits, 66 is never tried.
std::optional<QByteArray> fitWallpaper(const QString& path, const WallpaperEncoder& encode)
{
    for (const int quality : {88, 78, 66, 55}) {
        const auto bytes = encode ? encode(path, quality) : std::nullopt;
        if (bytes && !bytes->isEmpty() && bytes->size() <= kWallpaperLimit)
            return bytes;
    }
    // With no encoder, or when no attempt fits, the file's own bytes are used if they are small
    // enough. A picture the encoder cannot read can still get through this way.
    auto own = readAll(path);
    if (!own || own->size() > kWallpaperLimit)
        return std::nullopt;
    return own;
}

// Passing an empty encoder brings the built-in one back.
void setWallpaperEncoder(WallpaperEncoder encode) { encoder() = std::move(encode); }

std::optional<WallpaperKind> wallpaperKindOf(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kWallpaperLimit)
        return std::nullopt;
    QByteArray format;
    // Asked before Qt, which can name only the formats its installed plugins handle.
    if (looksLikeAvif(bytes)) {
        format = "avif";
    } else {
        QBuffer buffer;
        // The data has to be set before opening, since an open QBuffer ignores setData.
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        format = QImageReader::imageFormat(&buffer);
    }
    // Also the list of accepted formats: one that Qt recognises but that is not named here gives
    // none.
    static const QList<std::pair<QByteArray, WallpaperKind>> kinds = {
        {"webp", {QStringLiteral("image/webp"), QStringLiteral("webp")}},
        {"png", {QStringLiteral("image/png"), QStringLiteral("png")}},
        {"jpeg", {QStringLiteral("image/jpeg"), QStringLiteral("jpg")}},
        {"jpg", {QStringLiteral("image/jpeg"), QStringLiteral("jpg")}},
        {"gif", {QStringLiteral("image/gif"), QStringLiteral("gif")}},
        {"bmp", {QStringLiteral("image/bmp"), QStringLiteral("bmp")}},
        {"avif", {QStringLiteral("image/avif"), QStringLiteral("avif")}},
    };
    for (const auto& [name, kind] : kinds) {
        // A header is not enough: the whole picture must decode.
        if (name == format)
            return decodePicture(bytes).isNull() ? std::nullopt : std::optional(kind);
    }
    return std::nullopt;
}

QCoro::Task<WallpaperAdoption> adoptThemeBackground(QString path)
{
    const QFileInfo file(path);
    if (!file.isFile() || file.size() == 0)
        co_return WallpaperAdoption{std::nullopt, WallpaperRefusal::empty};
    // canRead looks at the start of the file only. For a picture Qt cannot read, the first 64
    // bytes are tested for AVIF.
    QImageReader reader(path);
    bool picture = reader.canRead();
    if (!picture) {
        QFile head(path);
        picture = head.open(QIODevice::ReadOnly) && looksLikeAvif(head.read(64));
    }
    if (!picture)
        co_return WallpaperAdoption{std::nullopt, WallpaperRefusal::notPicture};
    const WallpaperEncoder encode = encoder() ? encoder() : WallpaperEncoder(&encodeWallpaperWebp);
    const auto bytes = fitWallpaper(path, encode);
    if (!bytes || bytes->isEmpty())
        co_return WallpaperAdoption{std::nullopt, WallpaperRefusal::tooLarge};
    // fitWallpaper may hand back the raw file, whose header alone has been checked so far. Testing
    // here also lets the caller tell a broken picture from a failed upload, which publish reports
    // alike.
    if (!wallpaperKindOf(*bytes))
        co_return WallpaperAdoption{std::nullopt, WallpaperRefusal::notPicture};
    auto publishing = publish(*bytes);
    const auto ref = co_await publishing;
    co_return WallpaperAdoption{ref, ref ? WallpaperRefusal::none : WallpaperRefusal::uploadFailed};
}

// Uploads the bytes as they are, without encoding them again. Bytes that are no picture are
// refused in publish, so every kind of failure gives the same none.
QCoro::Task<std::optional<QString>> adoptThemeBackgroundBytes(QByteArray bytes)
{
    if (bytes.isEmpty() || bytes.size() > kWallpaperLimit)
        co_return std::nullopt;
    auto publishing = publish(bytes);
    co_return co_await publishing;
}

// Deletes each file in the directory that nothing in the keep set names. The list must therefore
// hold all stored themes: one left out loses its local picture unless it is on screen or freshly
// adopted.
QCoro::Task<void> forgetUnusedBackgrounds(QList<ThemeSpec> specs)
{
    QSet<QString> keep;
    auto keepOf = [&keep](const std::optional<QString>& background) {
        if (auto name = backgroundFileName(background))
            keep.insert(*name);
    };
    for (const ThemeSpec& spec : specs)
        keepOf(spec.backgroundImage);
    // The theme on screen and pictures still on their way into a theme.
    keepOf(activeThemeSpec().backgroundImage);
    for (const QString& fresh : std::as_const(freshAdoptions()))
        keepOf(fresh);

    const QDir dir(themeBackgroundsDir());
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (keep.contains(entry.fileName()))
            continue;
        // The record goes before the file, so a lookup is never left with the path of a deleted
        // picture. If a removal fails, the loop ends and the remaining files stay for a later
        // call.
        forgetThemeBackgroundsAt(entry.filePath());
        if (!QFile::remove(entry.filePath()))
            co_return;
    }
}

// Uploads local pictures that custom themes still hold under a legacy name and points those themes
// at the new references. Moved themes no longer match the name test, so a repeated run passes over
// them.
QCoro::Task<bool> migrateLegacyWallpapers()
{
    bool moved = false;
    try {
        for (const ThemeSpec& spec : loadCustomThemes()) {
            const auto& background = spec.backgroundImage;
            if (!background || !isLegacyWallpaperName(*background))
                continue;
            const QString path = *localFileOf(background);
            if (!QFileInfo::exists(path))
                continue;
            const auto bytes = readAll(path);
            if (!bytes)
                throw std::runtime_error("cannot read " + path.toStdString());
            auto publishing = publish(*bytes);
            const auto ref = co_await publishing;
            // A failed upload leaves this theme on its old name and goes on to the next; an
            // unreadable file above throws and ends the whole pass.
            if (!ref)
                continue;
            auto saving = saveCustomTheme(spec.copyWith({.backgroundImage = *ref}));
            co_await saving;
            moved = true;
        }
    } catch (...) {
        console(QStringLiteral("migration failed: ") + errorText(std::current_exception()));
    }
    co_return moved;
}

// Ends the cleanup's special protection for a picture. Call it only once the theme is stored,
// because from then on the theme itself must keep the file.
void noteBackgroundSaved(const std::optional<QString>& background)
{
    if (background)
        freshAdoptions().remove(*background);
}

// Clears what is held in memory and returns to the built-in encoder; the files in the directory
// are not deleted here.
void resetThemeBackgrounds()
{
    freshAdoptions().clear();
    forgetAllThemeBackgrounds();
    encoder() = nullptr;
}

}  // namespace kestu
