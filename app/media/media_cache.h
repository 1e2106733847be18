// The media disk cache: every medium downloaded or uploaded, kept on disk as
// "<root>/mediacache/<category>/<id>_<size>" (and "<id>_<size>.thumb" for the
// server's thumbnail), where the root is the folder of the preference
// "kestu.cache.dir" or else the application-support folder.
//
// One download runs per file at a time, shared by everybody who asks for it.
// A caller that passes a cancel signal may withdraw; when the last such
// caller withdraws and nobody waits without one, the download stops (a video
// keeps its partial file for a later resume). Bodies go to "<name>.tmp" as
// they arrive, written on a worker thread, and are moved into place once
// whole and checked. A prefetch queue fetches in the background on two lanes.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "kestu_media.pb.h"

namespace kestu {

// The cache folder of a medium; the folder is named like the value.
enum class MediaCategory { image, video, audio, document, file, thumb };

QString categoryName(MediaCategory category);
MediaCategory storageCategoryOf(const Attachment& attachment);

// The path of `name` inside `folder`, joined with "/"; none for a name that
// could reach outside it (empty, ".", "..", or holding a separator or NUL).
std::optional<QString> confinedPath(const QString& folder, const QString& name);

// A picture larger than this (or shown thumbnail first) is prefetched
// behind the small previews.
constexpr std::uint64_t previewBytes = 131'072;
constexpr bool queuesBehindPreviews(bool thumbnailFirst, std::uint64_t size)
{
    return thumbnailFirst || size > previewBytes;
}

// The download, or the caller's interest in it, was cancelled.
class MediaDownloadCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "download cancelled"; }
};

// The body ended or stopped before all of it arrived.
class MediaDownloadTruncated : public std::exception {
public:
    MediaDownloadTruncated(std::uint64_t id, std::int64_t received, std::int64_t expected);
    std::uint64_t id() const { return _id; }
    std::int64_t received() const { return _received; }
    std::int64_t expected() const { return _expected; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    std::uint64_t _id;
    std::int64_t _received;
    std::int64_t _expected;
    std::string _what;
};

// Any other failed download: a refusing status, or a length that disagrees
// with the medium's known size.
class MediaDownloadFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The progress of one running download: a fraction from 0.0 to 1.0, or -1
// without a known total. Lives while the download runs.
class MediaProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    double value() const { return _value; }
    void setValue(double value);

Q_SIGNALS:
    void changed(double value);

private:
    double _value = 0.0;
};

struct MediaFetchOptions {
    // Fires (completes) when the caller no longer wants the file.
    std::optional<Future<bool>> cancelWhen;
    bool thumb = false;
};

class MediaCache : public QObject {
    Q_OBJECT
public:
    static constexpr const char* dirKey = "kestu.cache.dir";
    // The longest wait for the reply head and between two pieces of the body.
    static constexpr std::int64_t stallMs = 30'000;
    // How long a prefetched video waits for a new viewer after the last left.
    static constexpr std::int64_t handOffMs = 250;
    static constexpr std::int64_t progressEveryMs = 100;

    explicit MediaCache(QObject* parent = nullptr);
    ~MediaCache() override;

    // The whole file on disk, downloaded when missing.
    Future<QString> file(std::uint64_t id, std::uint64_t size, MediaCategory category, MediaFetchOptions options = {});
    // The file when it is already whole on disk; never downloads. A file of
    // the wrong length is deleted.
    std::optional<QString> cached(std::uint64_t id, std::uint64_t size, MediaCategory category, bool thumb = false);
    QCoro::Task<QByteArray> bytes(std::uint64_t id, std::uint64_t size, MediaCategory category);
    // Keeps bytes as the original medium unless a non-empty file is there.
    QCoro::Task<void> put(std::uint64_t id, std::uint64_t size, MediaCategory category, QByteArray bytes);
    // Stops the running download of that file, if any.
    void cancel(std::uint64_t id, std::uint64_t size, MediaCategory category, bool thumb = false);
    // The progress of the running download of the original medium, or null.
    // Hold it in a QPointer: it goes away when the download ends.
    MediaProgress* progressOf(std::uint64_t id, std::uint64_t size, MediaCategory category) const;
    // As file(), started through the prefetch queue.
    Future<QString> prefetch(std::uint64_t id, std::uint64_t size, MediaCategory category, Future<bool> cancelWhen,
                             bool thumb = false, bool behindPreviews = false);
    // The playable file of a video attachment: fetched (queued when
    // `viaPrefetch`) when `download`, else only a whole cached file; none
    // when there is no file.
    QCoro::Task<std::optional<QString>> localVideoPath(Attachment attachment, std::optional<Future<bool>> cancel,
                                                       bool download, bool viaPrefetch);
    static QString playablePath(const QString& file);

    // The folder holding "mediacache", resolved once and then remembered.
    QString root();
    // The final path of a cached file.
    QString pathOf(std::uint64_t id, std::uint64_t size, MediaCategory category, bool thumb = false);

    // --- upkeep (media_upkeep.h); the steps run on a worker thread ---
    static constexpr const char* lastSweepKey = "kestu.cache.lastSweep";
    // Runs the age sweep, the size cap and the sweep of old temporary files
    // when the last upkeep is 6 h old or more; never fails.
    QCoro::Task<void> maybeSweep(std::int64_t keepDays);
    // Deletes pictures, thumbnails, voice and videos not opened for `days`
    // (nothing below 1); the bytes deleted.
    QCoro::Task<std::int64_t> sweep(std::int64_t days);
    QCoro::Task<std::int64_t> enforceCap();
    // Old files of the application's own temporary folder (appTempDir).
    QCoro::Task<std::int64_t> sweepTemp();
    // Makes `folder` the root (empty: the default) and moves the cached files
    // there. A folder inside the old cache, or holding it, is refused before
    // anything changes.
    QCoro::Task<void> moveTo(QString folder);
    QCoro::Task<std::int64_t> categorySize(MediaCategory category);
    // Throws when the folder could not be deleted whole.
    QCoro::Task<void> clearCategory(MediaCategory category);
    // The cache folder, for display.
    QString location();
    // The path a medium would have, or none before the root was resolved.
    std::optional<QString> localFileIfRootKnown(std::uint64_t id, std::uint64_t size, MediaCategory category,
                                                bool thumb = false);
    // The wall clock the upkeep reads; tests set it.
    std::function<QDateTime()> wallClock = [] { return QDateTime::currentDateTime(); };

    int runningDownloads() const { return int(_running.size()); }
    int queuedPrefetches() const { return int(_queue.size()); }

private:
    struct Key;
    struct Fetch;
    struct Prefetch;

    void join(const Key& key, std::optional<Future<bool>> cancelWhen, bool handOff, Completer<QString> out);
    void withdraw(const std::shared_ptr<Fetch>& fetch);
    void viewerCancel(const Key& key);
    void cancelKey(const QString& key);
    QCoro::Task<void> run(std::shared_ptr<Fetch> fetch);
    QCoro::Task<QString> fetchOne(std::shared_ptr<Fetch> fetch);
    QCoro::Task<QString> download(std::shared_ptr<Fetch> fetch, bool resume);
    bool isWhole(const QString& path, const Key& key);
    QString pathOf(const Key& key);
    void drain();

    QString _root;
    QHash<QString, std::shared_ptr<Fetch>> _running;
    QSet<QString> _cancelled;
    QSet<QString> _keepPartial;
    QHash<QString, MediaProgress*> _progress;
    std::vector<std::shared_ptr<Prefetch>> _queue;
    bool _generalBusy = false;
    bool _heavyBusy = false;
};

// The application's one media cache, created on first use.
MediaCache& mediaCache();
// Tests replace it; null: the next mediaCache() makes a fresh one.
void setMediaCache(std::unique_ptr<MediaCache> cache);

}  // namespace kestu
