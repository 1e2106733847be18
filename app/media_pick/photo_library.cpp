/*
 * Serves a gallery from plain folders: a scan on a worker thread lists the photos and videos below
 * the roots, and albums, pages and counts are filtered from that list. The first finished scan is
 * kept for the library's life, so pages asked for one after another come from the same order. The
 * list is shared and const, so a call still waiting can read it after the library is gone. Callers
 * reach the library through one slot, filled with the standard folders on first use.
 */
#include "app/media_pick/photo_library.h"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtGui/QImageReader>

#include <qcoro/qcorofuture.h>

#include "app/media/media.h"
#include "app/media/recording.h"

namespace kestu {

namespace {

bool photoLibraryIsPhoto(const QString& suffix)
{
    static const QStringList photos{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"),
                                    QStringLiteral("heic")};
    return photos.contains(suffix);
}

std::vector<FolderPhotoLibrary::Entry> photoLibraryScan(const QStringList& roots)
{
    std::vector<FolderPhotoLibrary::Entry> entries;
    for (const QString& root : roots) {
        const QDir base(root);
        // An empty path would make QDir mean the working directory, and that would be scanned
        // instead.
        if (root.isEmpty() || !base.exists())
            continue;
        // Subfolders are walked to any depth, but linked folders aren't entered, as FollowSymlinks
        // isn't given.
        QDirIterator it(root, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // A link could lead anywhere; only real files of the folders count.
            if (info.isSymLink())
                continue;
            // Lowercased because the list of photo endings is in lower case, so JPG counts as
            // well.
            const QString suffix = info.suffix().toLower();
            const bool video = isVideoFileName(info.fileName());
            if (!video && !photoLibraryIsPhoto(suffix))
                continue;
            FolderPhotoLibrary::Entry entry;
            entry.asset.id = info.absoluteFilePath();
            entry.asset.path = info.absoluteFilePath();
            entry.asset.video = video;
            entry.asset.created = info.lastModified();
            // The album is the first folder below the root, however deep the file lies: for root
            // /p, a file in /p/Trip/Day1 gets /p/Trip. A file directly in the root gives a dot and
            // keeps an empty album.
            const QString relative = base.relativeFilePath(info.absolutePath());
            if (relative != QLatin1String("."))
                entry.album = base.absoluteFilePath(relative.section(u'/', 0, 0));
            entries.push_back(std::move(entry));
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // Newest first, with the path deciding between equal times, so the order doesn't hang on
        // how the folders were walked.
        return a.asset.created != b.asset.created ? a.asset.created > b.asset.created : a.asset.path < b.asset.path;
    });
    return entries;
}

bool photoLibraryMatches(const GalleryAsset& asset, GalleryType type)
{
    // Anything but all or videos means photos, so the two sides are equal exactly when the asset
    // is of the wanted kind.
    return type == GalleryType::all || (type == GalleryType::videos) == asset.video;
}

std::unique_ptr<PhotoLibrary>& photoLibrarySlot()
{
    static std::unique_ptr<PhotoLibrary> library;
    return library;
}

}  // namespace

QImage _photoThumbnailNow(const QString& path, QSize size)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Larger pictures are scaled while being read, which spares a full-size image: 4000 by 3000
    // for a size of 200 by 200 becomes 266 by 200. With no known size the picture is read as it
    // is, and a failed read gives a null image.
    if (full.isValid() && (full.width() > size.width() || full.height() > size.height()))
        reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

FolderPhotoLibrary::FolderPhotoLibrary(QStringList roots)
    : _roots(std::move(roots))
{
}

QStringList FolderPhotoLibrary::standardRoots()
{
    return {QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
            QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)};
}

QCoro::Task<FolderPhotoLibrary::Entries> FolderPhotoLibrary::index()
{
    if (_entries)
        co_return _entries;
    // The library may be replaced during the scan. The weak pointer tells so without touching the
    // object, and the worker gets its own copy of the roots.
    const std::weak_ptr<int> alive = _alive;
    const QStringList roots = _roots;
    auto scanning = QtConcurrent::run([roots] { return photoLibraryScan(roots); });
    Entries scanned = std::make_shared<const std::vector<Entry>>(co_await scanning);
    // The members are gone, but the caller still gets its entries.
    if (alive.expired())
        co_return scanned;
    // Two calls may scan at once: the first result stays.
    if (!_entries)
        _entries = scanned;
    co_return _entries;
}

std::vector<FolderPhotoLibrary::Entry> FolderPhotoLibrary::matching(const std::vector<Entry>& entries,
                                                                    const GalleryAlbum& album, GalleryType type)
{
    std::vector<Entry> out;
    for (const Entry& entry : entries) {
        // With album.all set the id isn't looked at, so files outside any album count too.
        if (photoLibraryMatches(entry.asset, type) && (album.all || entry.album == album.id))
            out.push_back(entry);
    }
    return out;
}

QCoro::Task<bool> FolderPhotoLibrary::requestAccess(GalleryType)
{
    co_return true;
}

QCoro::Task<std::vector<GalleryAlbum>> FolderPhotoLibrary::albums(GalleryType type, bool onlyAll)
{
    auto indexing = index();
    const Entries entries = co_await indexing;
    std::vector<GalleryAlbum> out;
    // A throwaway album that takes everything: with no item of the type there isn't even an all
    // album.
    if (matching(*entries, {QString(), QString(), true}, type).empty())
        co_return out;
    out.push_back({QStringLiteral("all"), QStringLiteral("All"), true});
    if (onlyAll)
        co_return out;
    QStringList seen;
    // Entries are newest first, so the albums follow their newest matching item. The id is the
    // full path, so folders of the same name under two roots stay apart.
    for (const Entry& entry : *entries) {
        if (entry.album.isEmpty() || seen.contains(entry.album) || !photoLibraryMatches(entry.asset, type))
            continue;
        seen << entry.album;
        out.push_back({entry.album, QFileInfo(entry.album).fileName(), false});
    }
    co_return out;
}

// The range runs from start up to but not including end, cut to what exists: with 130 matches, 120
// to 240 gives the last ten, and a start past the end gives none.
QCoro::Task<std::vector<GalleryAsset>> FolderPhotoLibrary::assets(GalleryAlbum album, GalleryType type, int start,
                                                                  int end)
{
    auto indexing = index();
    const Entries entries = co_await indexing;
    const auto chosen = matching(*entries, album, type);
    std::vector<GalleryAsset> out;
    for (int i = std::max(0, start); i < std::min(end, int(chosen.size())); ++i)
        out.push_back(chosen[size_t(i)].asset);
    co_return out;
}

QCoro::Task<int> FolderPhotoLibrary::count(GalleryAlbum album, GalleryType type)
{
    auto indexing = index();
    const Entries entries = co_await indexing;
    co_return int(matching(*entries, album, type).size());
}

QCoro::Task<std::optional<QString>> FolderPhotoLibrary::fileOf(GalleryAsset asset)
{
    // Looked up again, since the file may have been moved or deleted after the scan.
    const QFileInfo info(asset.path);
    if (!info.exists() || !info.isReadable())
        co_return std::nullopt;
    co_return info.absoluteFilePath();
}

QCoro::Task<QImage> FolderPhotoLibrary::thumbnail(GalleryAsset asset, QSize size)
{
    if (asset.video) {
        auto poster = videoPoster(asset.path);
        const std::optional<QByteArray> jpeg = co_await poster;
        if (!jpeg)
            co_return QImage();
        QImage frame = QImage::fromData(*jpeg);
        // An undecodable poster is passed on as a null image. The longer side may exceed the
        // wanted size, since the frame covers it and isn't cropped.
        co_return frame.isNull() ? frame : frame.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    const QString path = asset.path;
    // Decoding runs on a worker thread with copies of its input, so it doesn't hold up the
    // caller's thread or depend on the library.
    auto reading = QtConcurrent::run([path, size] { return _photoThumbnailNow(path, size); });
    QImage image = co_await reading;
    co_return image;
}

PhotoLibrary& photoLibrary()
{
    // Built on first use, and again after a null library was set. The reference is valid only
    // until setPhotoLibrary replaces the library, so it shouldn't be stored.
    if (!photoLibrarySlot())
        photoLibrarySlot() = std::make_unique<FolderPhotoLibrary>(FolderPhotoLibrary::standardRoots());
    return *photoLibrarySlot();
}

void setPhotoLibrary(std::unique_ptr<PhotoLibrary> library) { photoLibrarySlot() = std::move(library); }

}  // namespace kestu
