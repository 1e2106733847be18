// The device's photo library as the gallery grid sees it: on Linux the XDG
// Pictures and Videos folders, newest first, each subfolder an album, always
// readable. Tests put a library of their own in its place.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

namespace kestu {

enum class GalleryType { all, photos, videos };

struct GalleryAsset {
    QString id;
    QString path;
    bool video = false;
    QDateTime created;
    bool operator==(const GalleryAsset& other) const { return id == other.id; }
};

struct GalleryAlbum {
    QString id;
    QString name;
    bool all = false;  // the collection of every item
};

class PhotoLibrary {
public:
    virtual ~PhotoLibrary() = default;
    // Whether the library may be read.
    virtual QCoro::Task<bool> requestAccess(GalleryType type) = 0;
    // The collections holding items of `type`; only the all-items one when
    // `onlyAll`.
    virtual QCoro::Task<std::vector<GalleryAlbum>> albums(GalleryType type, bool onlyAll) = 0;
    // Items [start, end) of a collection, newest first.
    virtual QCoro::Task<std::vector<GalleryAsset>> assets(GalleryAlbum album, GalleryType type, int start,
                                                          int end) = 0;
    virtual QCoro::Task<int> count(GalleryAlbum album, GalleryType type) = 0;
    // The item's file, or none when it is gone.
    virtual QCoro::Task<std::optional<QString>> fileOf(GalleryAsset asset) = 0;
    // A picture of the item at most `size`, made off the UI thread; null when
    // none can be made.
    virtual QCoro::Task<QImage> thumbnail(GalleryAsset asset, QSize size) = 0;
};

// The library over files in folders: every picture and video under each root
// (its first-level subfolders are the albums), by modification time.
class FolderPhotoLibrary : public PhotoLibrary {
public:
    explicit FolderPhotoLibrary(QStringList roots);
    // The XDG Pictures and Videos folders.
    static QStringList standardRoots();

    QCoro::Task<bool> requestAccess(GalleryType type) override;
    QCoro::Task<std::vector<GalleryAlbum>> albums(GalleryType type, bool onlyAll) override;
    QCoro::Task<std::vector<GalleryAsset>> assets(GalleryAlbum album, GalleryType type, int start, int end) override;
    QCoro::Task<int> count(GalleryAlbum album, GalleryType type) override;
    QCoro::Task<std::optional<QString>> fileOf(GalleryAsset asset) override;
    QCoro::Task<QImage> thumbnail(GalleryAsset asset, QSize size) override;

    struct Entry {
        GalleryAsset asset;
        QString album;  // the album's folder, empty at a root
    };

    using Entries = std::shared_ptr<const std::vector<Entry>>;

private:
    // The entries, scanned once. A call may outlive the library (it is
    // replaced while a scan runs): after the scan nothing touches the library
    // unless it is still there.
    QCoro::Task<Entries> index();
    static std::vector<Entry> matching(const std::vector<Entry>& entries, const GalleryAlbum& album,
                                       GalleryType type);

    QStringList _roots;
    Entries _entries;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

PhotoLibrary& photoLibrary();
// Tests set their own; null: the folders again.
void setPhotoLibrary(std::unique_ptr<PhotoLibrary> library);

// A picture's thumbnail read scaled (orientation applied), on the calling thread.
QImage _photoThumbnailNow(const QString& path, QSize size);

}  // namespace kestu
