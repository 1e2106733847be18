/*
 * Keeps media as files, in one folder per category, and lets everyone who asks for the same file
 * share one running download. A request comes in through file() or the prefetch queue; both lead
 * to join(), which starts run() for a new key, and run() settles the waiters after at most two
 * tries of download(). The body goes from the network reply through a Transfer into a FileSink,
 * which writes a ".tmp" file on worker threads and renames it into place once its length is
 * accepted. The maps of running, cancelled and kept downloads are keyed by Key::text(), and
 * coroutines reach them through a QPointer because the cache may be gone when they resume.
 */
#include "app/media/media_cache.h"

#include <atomic>
#include <deque>
#include <mutex>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorofuture.h>

#include "app/core/app_paths.h"
#include "app/core/atomic_file.h"
#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/media/media.h"

namespace kestu {

// --- names and kinds ---

QString categoryName(MediaCategory category)
{
    // These words are also the cache's folder names and the first part of each key's text, so
    // changing one leaves the files stored under the old word unfound.
    switch (category) {
    case MediaCategory::image:
        return QStringLiteral("image");
    case MediaCategory::video:
        return QStringLiteral("video");
    case MediaCategory::audio:
        return QStringLiteral("audio");
    case MediaCategory::document:
        return QStringLiteral("document");
    case MediaCategory::file:
        return QStringLiteral("file");
    case MediaCategory::thumb:
        return QStringLiteral("thumb");
    }
    // Reached by a value outside the enum, such as one made by a cast.
    return QStringLiteral("file");
}

// Picks the folder by the attachment's kind: a GIF shares the folder of still images, and of the
// kind `other` an APK goes to `file` and the rest to `document`.
MediaCategory storageCategoryOf(const Attachment& attachment)
{
    switch (mediaKindOf(attachment)) {
    case MediaKind::image:
    case MediaKind::gif:
        return MediaCategory::image;
    case MediaKind::audio:
        return MediaCategory::audio;
    case MediaKind::video:
        return MediaCategory::video;
    case MediaKind::other:
        break;
    }
    return isApk(attachment) ? MediaCategory::file : MediaCategory::document;
}

// Joins the two only when the name is a single path component: "12_3400" gives folder/12_3400,
// while "", "..", "a/b" and a name with a zero character give none. The folder itself is taken as
// it comes.
std::optional<QString> confinedPath(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/') ||
        name.contains(u'\\') || name.contains(QChar(0)))
        return std::nullopt;
    return folder + u'/' + name;
}

// The received count is that of the whole file, so it includes bytes kept from an earlier try. The
// expected count may be 0 when the size is not known.
MediaDownloadTruncated::MediaDownloadTruncated(std::uint64_t id, std::int64_t received, std::int64_t expected)
    : _id(id)
    , _received(received)
    , _expected(expected)
    , _what("download cut short: got " + std::to_string(received) + " of " + std::to_string(expected) +
            " bytes for attachment " + std::to_string(id))
{
}

// Emits on a change of value alone, so repeated reports of -1.0 for an unknown total reach the
// listeners once.
void MediaProgress::setValue(double value)
{
    if (value == _value)
        return;
    _value = value;
    Q_EMIT changed(value);
}

namespace {

// --- the file a body is written to ---

// Writes one file on a worker thread, strictly in the order of the calls;
// the UI thread only queues. After an error every later write is dropped and
// the error is kept.
class FileSink : public std::enable_shared_from_this<FileSink> {
public:
    // Reading from the network pauses at 8 MiB of unwritten bytes and goes on at 2 MiB. The gap
    // keeps the transfer from stopping and starting around one mark for every piece.
    static constexpr qint64 highMark = 8 * 1024 * 1024;
    static constexpr qint64 lowMark = 2 * 1024 * 1024;

    enum class Ending { keep, remove, rename };

    // Returns a sink at once, before the file is opened. A folder or file that cannot be opened
    // shows up later as failed() and as a false result of finish().
    static std::shared_ptr<FileSink> open(const QString& path, bool append)
    {
        // queue() calls shared_from_this(), so the object must belong to a shared_ptr before the
        // first job. The private constructor rules out make_shared.
        auto sink = std::shared_ptr<FileSink>(new FileSink(path));
        sink->queue([sink, append] {
            QDir().mkpath(QFileInfo(sink->_path).absolutePath());
            sink->_file = std::make_unique<QFile>(sink->_path);
            // Unbuffered: what was written is on disk for a later resume.
            const auto mode =
                QIODevice::WriteOnly | QIODevice::Unbuffered | (append ? QIODevice::Append : QIODevice::Truncate);
            if (!sink->_file->open(mode))
                sink->fail(sink->_file->errorString());
        });
        return sink;
    }

    // Called on the UI thread once the backlog has fallen to the low mark
    // after reaching the high mark.
    std::function<void()> onDrained;

    qint64 backlog() const { return _backlog.load(); }
    bool failed() const { return _failed.load(); }

    // Takes the piece over and returns without touching the disk. The caller watches backlog() to
    // decide when to stop reading, since this method accepts any amount.
    void write(QByteArray piece)
    {
        const qint64 n = piece.size();
        _backlog += n;
        // Set before the job is queued: a fast worker could otherwise bring the backlog down
        // first, find the flag clear and skip the wake-up the transfer waits for.
        if (_backlog.load() >= highMark)
            _aboveHigh = true;
        queue([self = shared_from_this(), piece = std::move(piece), n] {
            if (!self->_failed.load() && self->_file && self->_file->write(piece) != n)
                self->fail(self->_file->errorString());
            // Dropped pieces are counted down too. After a write error the backlog therefore still
            // falls, and a paused transfer goes on to its end, where failed() is looked at.
            self->_backlog -= n;
            // The exchange gives one wake-up for each climb over the high mark: with 9 MiB queued,
            // the job that brings it to 2 MiB or less posts it and the later ones do not.
            if (self->_backlog.load() <= lowMark && self->_aboveHigh.exchange(false)) {
                detail::post([weak = std::weak_ptr<FileSink>(self)] {
                    if (auto sink = weak.lock(); sink && sink->onDrained)
                        sink->onDrained();
                });
            }
        });
    }

    // After every write: flushes and closes, then keeps, removes, or moves
    // the file over `target`. True when every write and the ending worked.
    Future<bool> finish(Ending ending, QString target = {})
    {
        // Runs as the last job, so it sees the outcome of every write queued before it. No write
        // may follow, because the file is closed and gone by then.
        Completer<bool> done;
        queue([self = shared_from_this(), ending, target, done] {
            if (self->_file) {
                if (!self->_file->flush())
                    self->fail(self->_file->errorString());
                self->_file->close();
                self->_file.reset();
            }
            bool ok = !self->_failed.load();
            const QByteArray from = QFile::encodeName(self->_path);
            // Removal goes ahead after a write error as well, a rename does not. As rename()
            // replaces the target in one step, a reader of the final path finds the older file or
            // the complete new one, not a half-written one.
            if (ending == Ending::remove)
                ::unlink(from.constData());
            else if (ending == Ending::rename && ok)
                ok = ::rename(from.constData(), QFile::encodeName(target).constData()) == 0;
            detail::post([done, ok] { done.complete(ok); });
        });
        return done.future();
    }

    // Takes the lock because a worker thread may be storing the text at the same moment.
    QString error() const
    {
        std::lock_guard lock(_mutex);
        return _error;
    }

private:
    explicit FileSink(QString path)
        : _path(std::move(path))
    {
    }

    // Keeps the first error; later ones are mostly its consequences. It locks _mutex, so it must
    // not be called by code that already holds it.
    void fail(const QString& why)
    {
        std::lock_guard lock(_mutex);
        if (!_failed.exchange(true))
            _error = why;
    }

    // At most one drainJobs() runs at a time, which is what keeps the jobs in order and lets them
    // use _file without a lock, even if the pool picks another thread for the next round.
    void queue(std::function<void()> job)
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
        if (_draining)
            return;
        _draining = true;
        QThreadPool::globalInstance()->start([self = shared_from_this()] { self->drainJobs(); });
    }

    void drainJobs()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(_mutex);
                if (_jobs.empty()) {
                    // Cleared under the same lock that found the queue empty. A job added right
                    // after sees false and starts a new round instead of being left in the queue.
                    _draining = false;
                    return;
                }
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            // Runs outside the lock: a job may call fail(), which takes the same non-recursive
            // mutex, and the UI thread must be able to queue while the disk is busy.
            job();
        }
    }

    const QString _path;
    std::unique_ptr<QFile> _file;  // touched only by jobs
    mutable std::mutex _mutex;
    std::deque<std::function<void()>> _jobs;
    bool _draining = false;
    // Bytes queued and not yet handled; the UI thread adds to it and the worker subtracts.
    std::atomic<qint64> _backlog{0};
    std::atomic<bool> _aboveHigh{false};
    std::atomic<bool> _failed{false};
    QString _error;
};

// Removes a file on a worker thread; failures are ignored.
QCoro::Task<void> removeFile(QString path)
{
    auto removing = QtConcurrent::run([path] { QFile::remove(path); });
    co_await removing;
}

// Tells the files whose partial download outlives a viewer's leave and is resumed on the first
// try. The size must be known, since partialLength() needs it to reject a part that is too long.
bool isVideoOriginal(MediaCategory category, std::uint64_t size, bool thumb)
{
    return category == MediaCategory::video && size > 0 && !thumb;
}

std::unique_ptr<MediaCache>& mediaCacheSlot()
{
    static std::unique_ptr<MediaCache> cache;
    return cache;
}

}  // namespace

// --- state ---

struct MediaCache::Key {
    std::uint64_t id = 0;
    std::uint64_t size = 0;
    MediaCategory category = MediaCategory::file;
    bool thumb = false;

    // Names a download in the shared maps: id 12 with 3400 bytes gives "video/12_3400", its
    // thumbnail "video/12_3400.thumb". The size is part of the name, so the same id with another
    // size is a separate file and a separate download.
    QString text() const
    {
        return categoryName(category) + u'/' + QString::number(id) + u'_' + QString::number(size) +
               (thumb ? QStringLiteral(".thumb") : QString());
    }
};

// One shared download. It stays in _running from join() until run() has its outcome, and the
// cancel and grace timer handlers hold or look it up to tell it from a later download under the
// same name.
struct MediaCache::Fetch {
    Key key;
    QString name;  // the key's text
    // Settled once, by run(). Each caller has a completer of its own that hangs on this one's
    // future, so one caller can give up without ending the wait of the others.
    Completer<QString> result;
    int waiters = 0;       // callers that can withdraw
    bool pinned = false;   // somebody waits without a way to withdraw
    bool handOff = false;  // a prefetched video: the last viewer's leave waits a little
    Timer grace;
    QPointer<QNetworkReply> reply;  // the running exchange, aborted by cancel
};

// A place in the prefetch queue, with the caller's result in `done`.
struct MediaCache::Prefetch {
    // 0 goes first and 2 last; 2 also marks an entry as heavy for drain().
    int priority = 0;
    Key key;
    Future<bool> cancelWhen;
    Completer<QString> done;
    // Decides who answers a cancellation: the queue before the start, the waiter registered by
    // join() after it.
    bool started = false;
};

MediaCache::MediaCache(QObject* parent)
    : QObject(parent)
{
}

MediaCache::~MediaCache()
{
    for (const auto& fetch : std::as_const(_running)) {
        if (fetch->reply)
            fetch->reply->abort();
    }
}

// Reads the setting while _root is still empty and keeps the answer, so a changed setting does not
// move the paths in mid-use. A relative path is refused, as it would depend on the working
// directory.
QString MediaCache::root()
{
    if (_root.isEmpty()) {
        const QString chosen = prefs().getString(QLatin1String(dirKey)).value_or(QString());
        if (!chosen.isEmpty() && QDir::isAbsolutePath(chosen)) {
            _root = QDir::cleanPath(chosen);
        } else {
            if (!chosen.isEmpty())
                dlog(QStringLiteral("media: the cache folder setting is not an absolute path; using the default"));
            _root = appSupportDir();
        }
    }
    return _root;
}

// Builds <root>/mediacache/<category>/<id>_<size>, with ".thumb" added for a thumbnail. download()
// puts its ".tmp" beside this path, which keeps the final rename within one folder.
QString MediaCache::pathOf(const Key& key)
{
    const QString folder = root() + QStringLiteral("/mediacache/") + categoryName(key.category);
    const QString name =
        QString::number(key.id) + u'_' + QString::number(key.size) + (key.thumb ? QStringLiteral(".thumb") : QString());
    // The name is made of numbers only; the check keeps it that way.
    auto path = confinedPath(folder, name);
    if (!path)
        throw std::logic_error("a cache file name must stay in its folder");
    return *path;
}

QString MediaCache::pathOf(std::uint64_t id, std::uint64_t size, MediaCategory category, bool thumb)
{
    return pathOf(Key{id, size, category, thumb});
}

QString MediaCache::playablePath(const QString& file) { return file; }

// --- whole files ---

bool MediaCache::isWhole(const QString& path, const Key& key)
{
    // One stat answers both questions; views ask this for every picture.
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat: a link planted in the cache is never followed.
    if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return false;
    // With a size of 0 or for a thumbnail there is no length to compare with, so any non-empty
    // regular file counts as whole.
    const bool sized = key.size >= 1 && !key.thumb;
    // A file of 3000 bytes under a key of 3400 would be served as complete for ever; deleting it
    // makes the next request fetch it anew. This means that a mere look-up can remove a file.
    if (sized && std::uint64_t(info.st_size) != key.size) {
        ::unlink(native.constData());
        return false;
    }
    // Re-stamp a file in use now and then, so the sweep keeps it.
    const std::int64_t restampAfter = key.category == MediaCategory::video ? 60 : 86'400;
    // Null times mean the present time. A picture stamped two hours ago (7,200 s) is under its
    // 86,400 and is left alone, a video stamped 61 s ago is past its 60 and is stamped again, so
    // repeated views rarely cost a disk write.
    if (std::int64_t(::time(nullptr)) - std::int64_t(info.st_mtime) >= restampAfter)
        ::utimensat(AT_FDCWD, native.constData(), nullptr, 0);
    return true;
}

// Answers from the disk alone and starts no download. It runs on the caller's thread.
std::optional<QString> MediaCache::cached(std::uint64_t id, std::uint64_t size, MediaCategory category, bool thumb)
{
    const QString path = pathOf(Key{id, size, category, thumb});
    if (isWhole(path, Key{id, size, category, thumb}))
        return path;
    return std::nullopt;
}

// Stores bytes already at hand under the key of the original, where a later file() finds them
// without a download. A failure is logged and not passed on, so the caller goes on as if nothing
// had been kept.
QCoro::Task<void> MediaCache::put(std::uint64_t id, std::uint64_t size, MediaCategory category, QByteArray bytes)
{
    const QString path = pathOf(Key{id, size, category, false});
    auto writing = QtConcurrent::run([path, bytes] {
        // A non-empty file already there is left as it is, whatever its length; isWhole() judges
        // it at the next look-up.
        if (QFileInfo(path).size() > 0)
            return;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString error;
        if (!writeFileAtomically(path, bytes, &error))
            dlog(QStringLiteral("media: cannot keep a sent file: ") + error);
    });
    co_await writing;
}

// Goes through file() without a way to cancel, which pins the download until it ends. The content
// is then read on a worker thread, whole and into memory.
QCoro::Task<QByteArray> MediaCache::bytes(std::uint64_t id, std::uint64_t size, MediaCategory category)
{
    auto fetching = file(id, size, category);
    const QString path = co_await fetching;
    auto reading = QtConcurrent::run([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        return file.readAll();
    });
    QByteArray content = co_await reading;
    co_return content;
}

// Null unless the original is being downloaded right now. The object is deleted when the download
// ends, so a holder must guard its pointer. Progress of a thumbnail is not reachable here, because
// the key is built with `thumb` false.
MediaProgress* MediaCache::progressOf(std::uint64_t id, std::uint64_t size, MediaCategory category) const
{
    return _progress.value(Key{id, size, category, false}.text());
}

// --- shared downloads ---

Future<QString> MediaCache::file(std::uint64_t id, std::uint64_t size, MediaCategory category,
                                 MediaFetchOptions options)
{
    Completer<QString> out;
    // The caller's completer is separate from the shared one, so this future can end by
    // cancellation while the download goes on for others.
    join(Key{id, size, category, options.thumb}, options.cancelWhen, false, out);
    return out.future();
}

// Attaches a caller to the download of `key`, starting it if there is none. `handOff` matters only
// to the caller that starts it; joining a running download leaves its setting as it was.
void MediaCache::join(const Key& key, std::optional<Future<bool>> cancelWhen, bool handOff, Completer<QString> out)
{
    const QString name = key.text();
    QPointer<MediaCache> self(this);

    // A download being stopped: wait for its end, then start afresh.
    if (_cancelled.contains(name) && _running.contains(name)) {
        const Future<QString> ending = _running.value(name)->result.future();
        ending.onDone([self, key, cancelWhen, handOff, out, ending] {
            try {
                out.complete(ending.result());
            } catch (const MediaDownloadCancelled&) {
                // run() takes the key out of the maps before it settles the result, so this second
                // join() finds no old entry and starts a new download rather than waiting for
                // itself.
                if (self)
                    self->join(key, cancelWhen, handOff, out);
                else
                    out.fail(MediaDownloadCancelled());
            } catch (...) {
                out.fail(std::current_exception());
            }
        });
        return;
    }

    std::shared_ptr<Fetch> fetch = _running.value(name);
    if (!fetch) {
        fetch = std::make_shared<Fetch>();
        fetch->key = key;
        fetch->name = name;
        fetch->handOff = handOff;
        // The entry and its progress object must be in place before run(), which starts at once
        // and reads them. For a file already on disk run() may even finish and remove the entry
        // within that call; the local `fetch` still carries the result.
        _running.insert(name, fetch);
        auto* progress = new MediaProgress(this);
        _progress.insert(name, progress);
        run(fetch);
    }

    const Future<QString> result = fetch->result.future();
    if (!cancelWhen) {
        // Never taken back: from here on the departure of other viewers cannot stop this download,
        // though cancel() still can.
        fetch->pinned = true;
        result.onDone([out, result] {
            try {
                out.complete(result.result());
            } catch (...) {
                out.fail(std::current_exception());
            }
        });
        return;
    }

    ++fetch->waiters;
    // Shared by the two callbacks below, so the first of them settles `out` and the other does
    // nothing. It also makes each waiter count down once at most.
    auto settled = std::make_shared<bool>(false);
    result.onDone([out, result, settled] {
        if (std::exchange(*settled, true))
            return;
        try {
            out.complete(result.result());
        } catch (...) {
            out.fail(std::current_exception());
        }
    });
    cancelWhen->onDone([self, fetch, out, settled] {
        if (std::exchange(*settled, true))
            return;  // the file came first
        out.fail(MediaDownloadCancelled());
        if (self)
            self->withdraw(fetch);
    });
}

// One waiter leaves; the last one stops the download unless it is pinned. With two viewers the
// count goes from 2 to 1 and nothing happens, then to 0 and the stop begins, after handOffMs for a
// prefetched video.
void MediaCache::withdraw(const std::shared_ptr<Fetch>& fetch)
{
    // The name may by now belong to a newer download, which this waiter has no part in.
    if (_running.value(fetch->name) != fetch)
        return;
    if (--fetch->waiters > 0 || fetch->pinned)
        return;
    if (!fetch->handOff) {
        viewerCancel(fetch->key);
        return;
    }
    // A player often asks for the same video right after its prefetch left.
    QPointer<MediaCache> self(this);
    // The counts are looked at again when the timer fires: a player that joined meanwhile has
    // raised `waiters` or set `pinned`, and the download goes on. The weak pointer keeps the timer
    // from holding its own owner.
    fetch->grace.start(handOffMs, [self, weak = std::weak_ptr<Fetch>(fetch)] {
        auto fetch = weak.lock();
        if (!self || !fetch || self->_running.value(fetch->name) != fetch)
            return;
        if (fetch->waiters == 0 && !fetch->pinned)
            self->viewerCancel(fetch->key);
    });
}

// Stops a download because nobody watches any more. For an original video the name goes into
// _keepPartial, so the part on disk stays and the next request resumes it.
void MediaCache::viewerCancel(const Key& key)
{
    if (isVideoOriginal(key.category, key.size, key.thumb))
        _keepPartial.insert(key.text());
    cancelKey(key.text());
}

// Stops the download for every waiter, pinned or not. Unlike viewerCancel() it does not ask to
// keep the part, so the temporary file goes unless a viewer's leave had already marked it.
void MediaCache::cancel(std::uint64_t id, std::uint64_t size, MediaCategory category, bool thumb)
{
    cancelKey(Key{id, size, category, thumb}.text());
}

void MediaCache::cancelKey(const QString& name)
{
    const auto fetch = _running.value(name);
    if (!fetch)
        return;
    // Marked before the abort, because abort() can emit the reply's signals at once and whatever
    // they wake must already see the cancellation. The entry stays in _running until run() ends,
    // which is how join() knows to wait.
    _cancelled.insert(name);
    if (QPointer<QNetworkReply> reply = std::exchange(fetch->reply, nullptr))
        reply->abort();
}

// Drives one download to its end and settles the shared result. No exception leaves it; a failure
// is kept and handed to the waiters.
QCoro::Task<void> MediaCache::run(std::shared_ptr<Fetch> fetch)
{
    QPointer<MediaCache> self(this);
    std::exception_ptr failure;
    QString path;
    try {
        auto fetching = fetchOne(fetch);
        path = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    // The maps are cleared before the result is settled below. A waiter that asks again from its
    // callback would otherwise meet the old entry, and a leftover mark in _cancelled would stop
    // the next download of this name.
    if (self && self->_running.value(fetch->name) == fetch) {
        self->_running.remove(fetch->name);
        self->_cancelled.remove(fetch->name);
        self->_keepPartial.remove(fetch->name);
        if (MediaProgress* progress = self->_progress.take(fetch->name))
            progress->deleteLater();
    }
    fetch->grace.stop();
    if (failure)
        fetch->result.fail(failure);
    else
        fetch->result.complete(path);
}

// Returns the file on disk if it is whole, else downloads it, with a second try after a
// truncation. Other failures, such as a 404, pass straight to run().
QCoro::Task<QString> MediaCache::fetchOne(std::shared_ptr<Fetch> fetch)
{
    const QString path = pathOf(fetch->key);
    if (isWhole(path, fetch->key))
        co_return path;
    QPointer<MediaCache> self(this);
    std::exception_ptr failure;
    try {
        // Only an original video resumes on the first try, as its part may have been kept on
        // purpose. Everything else begins at byte 0 and overwrites a leftover temporary file.
        auto first = download(fetch, isVideoOriginal(fetch->key.category, fetch->key.size, false));
        QString done = co_await first;
        co_return done;
    } catch (const MediaDownloadTruncated&) {
        failure = std::current_exception();
    }
    // `self` must be checked before the second try, since download() uses the cache's members as
    // soon as it starts.
    if (!self || self->_cancelled.contains(fetch->name))
        std::rethrow_exception(failure);
    // Once more, from what arrived.
    auto second = download(fetch, true);
    QString done = co_await second;
    co_return done;
}

namespace {

// One exchange's reply as it arrives: the head, then the body piece by piece
// into the sink, under the stall timer.
struct Transfer {
    QPointer<QNetworkReply> reply;
    Completer<bool> head;
    Completer<bool> done;
    Timer stall;
    bool timedOut = false;
    std::shared_ptr<FileSink> sink;
    // Counts from the start of the file, so a resumed transfer begins at its offset and not at 0.
    std::int64_t received = 0;
    // Length of the whole file, 0 when neither the server nor the key gives one.
    std::int64_t total = 0;
    std::int64_t lastReport = 0;
    QPointer<MediaProgress> progress;
    std::function<bool()> cancelled;

    // Completes `head` and `done` from the reply's signals.
    void watch(const std::shared_ptr<Transfer>& self)
    {
        Completer<bool> headSeen = head;
        Completer<bool> ended = done;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [headSeen] { headSeen.complete(true); });
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [headSeen, ended, weak = std::weak_ptr<Transfer>(self)] {
                             // Stopped at once, not when this resumes: the clock may be gone by then.
                             if (auto t = weak.lock())
                                 t->stall.stop();
                             // A link that breaks before any header still has to wake the wait for
                             // the head, so the end of the reply completes both.
                             headSeen.complete(true);
                             ended.complete(true);
                         });
    }

    // Starts the wait anew each time it is called. `timedOut` is set before the abort so that
    // download() can tell a stall from an abort by cancellation.
    void armStall()
    {
        stall.start(MediaCache::stallMs, [this] {
            timedOut = true;
            if (reply)
                reply->abort();
        });
    }

    // Moves what has arrived into the sink; stops at the sink's high mark
    // unless `all` (the reply has ended).
    void pump(bool all)
    {
        bool moved = false;
        while (reply && reply->bytesAvailable() > 0) {
            // Bytes left here stay in the reply, whose own buffer is limited, so a slow disk in
            // the end slows the sender. onDrained calls pump() again.
            if (!all && sink->backlog() >= FileSink::highMark)
                break;
            // Looked at before each piece, so that nothing more is queued once a cancellation is
            // marked.
            if (cancelled()) {
                reply->abort();
                return;
            }
            QByteArray piece = reply->read(256 * 1024);
            if (piece.isEmpty())
                break;
            received += piece.size();
            sink->write(std::move(piece));
            moved = true;
        }
        if (!moved)
            return;
        // Only moved data renews the time limit; a call that found nothing to read returned above.
        if (!all)
            armStall();
        const std::int64_t now = clock().nowMs();
        if (progress && now - lastReport >= MediaCache::progressEveryMs) {
            lastReport = now;
            // With 300 bytes kept from before and 200 new ones out of 1000 this reports 0.5. An
            // unknown total gives -1.0.
            progress->setValue(total < 1 ? -1.0 : std::clamp(double(received) / double(total), 0.0, 1.0));
        }
    }
};

// Tells a broken exchange from an answer the server gave. Qt numbers its network-layer errors 1 to
// 99, an aborted request among them; an HTTP refusal such as 404 has a higher code and a status,
// so it is not one.
bool isLinkFailure(QNetworkReply* reply)
{
    const int error = reply->error();
    return (error >= 1 && error <= 99) || error == QNetworkReply::ProtocolFailure ||
           !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// How much of an earlier download is on disk to resume from: none when the
// part is missing or not shorter than the whole file of `size` bytes.
std::int64_t partialLength(const QString& tmpPath, std::int64_t size)
{
    const QFileInfo partial(tmpPath);
    const std::int64_t length = partial.exists() ? partial.size() : 0;
    // For a size of 1000 a part of 400 bytes resumes at 400, while one of 1000 or 1200 starts
    // again from 0. With an unknown size any length is accepted.
    return size > 0 && length >= size ? 0 : length;
}

QNetworkRequest downloadRequest(const QUrl& address, std::int64_t offset)
{
    QNetworkRequest request = MediaClient::authorizedRequest(address);
    // The bytes as stored: a transparently unpacked body would not match its
    // length or a resumed range.
    request.setRawHeader("Accept-Encoding", "identity");
    // An offset of 400 asks for "bytes=400-", everything from the 401st byte on.
    if (offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
    return request;
}

// The length a finished download must have: the announced total (for a
// thumbnail only when the server announced one), else the known size.
std::optional<std::int64_t> expectedLength(bool thumb, bool hasLength, std::int64_t total, std::int64_t size)
{
    // The size in the key is not used for a thumbnail; without an announced length its body is
    // accepted at any length.
    if (thumb)
        return hasLength && total >= 1 ? std::optional<std::int64_t>(total) : std::nullopt;
    if (total > 0)
        return total;
    if (size >= 1)
        return size;
    return std::nullopt;
}

// More bytes than expected is a failure; fewer a truncation worth resuming.
void checkArrivedLength(std::uint64_t id, std::int64_t received, std::optional<std::int64_t> expected)
{
    // With 1000 expected, 1000 passes, 900 is a truncation that fetchOne() may resume, and 1001 is
    // a final failure. Without an expected length there is nothing to check.
    if (!expected || received == *expected)
        return;
    if (received > *expected)
        throw MediaDownloadFailed("media download failed: " + std::to_string(received) + " bytes arrived where " +
                                  std::to_string(*expected) + " were expected for " + std::to_string(id));
    throw MediaDownloadTruncated(id, received, *expected);
}

bool isTruncation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MediaDownloadTruncated&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Makes one exchange with the server and returns the final path. On failure it decides the fate of
// the temporary file, then throws: MediaDownloadTruncated invites another try,
// MediaDownloadCancelled ends the matter, and other errors go to the waiters as they are.
QCoro::Task<QString> MediaCache::download(std::shared_ptr<Fetch> fetch, bool resume)
{
    QPointer<MediaCache> self(this);
    const Key key = fetch->key;
    const QString name = fetch->name;
    // The key's size is unsigned; a value above INT64_MAX would turn negative in the comparisons
    // below, so it is capped.
    const std::int64_t size = std::int64_t(std::min<std::uint64_t>(key.size, INT64_MAX));
    // A cache that has been destroyed counts as a cancellation, which spares the later steps a
    // separate check before they look at its maps.
    const auto isCancelled = [self, name] { return !self || self->_cancelled.contains(name); };

    const QUrl address(key.thumb ? media().thumbnail(key.id) : media().original(key.id));
    if (isCancelled())
        throw MediaDownloadCancelled();
    const QString finalPath = pathOf(key);
    const QString tmpPath = finalPath + QStringLiteral(".tmp");

    std::int64_t offset = resume && !key.thumb ? partialLength(tmpPath, size) : 0;
    if (isCancelled())
        throw MediaDownloadCancelled();
    // Throws without a session token. That is still outside the try block, so an earlier part on
    // disk is left alone.
    const QNetworkRequest request = downloadRequest(address, offset);

    const std::int64_t started = clock().nowMs();
    auto transfer = std::make_shared<Transfer>();
    // Guarded: the client that owns the reply may go away while we wait.
    QPointer<QNetworkReply> reply = media().http()->get(request);
    // Caps what Qt holds in memory for this reply. Without a limit it would go on reading from the
    // network while pump() is paused at the high mark.
    reply->setReadBufferSize(1024 * 1024);
    // From here on cancelKey() and the destructor can abort the exchange.
    fetch->reply = reply;
    transfer->reply = reply;
    transfer->cancelled = isCancelled;
    transfer->progress = _progress.value(name);
    transfer->watch(transfer);
    transfer->armStall();

    std::exception_ptr failure;
    bool keepPartial = false;
    std::int64_t bodyBytes = 0;
    try {
        auto headArrived = transfer->head.future();
        co_await headArrived;
        if (isCancelled() || !reply)
            throw MediaDownloadCancelled();
        const std::int64_t headersMs = clock().nowMs() - started;
        // No head in time, or the link broke before it: nothing arrived.
        if (transfer->timedOut || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            throw MediaDownloadTruncated(key.id, offset, size);

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool partial = offset > 0 && status == 206;
        if (offset > 0) {
            const QByteArray range = reply->rawHeader("Content-Range");
            const bool rangeFits = range.startsWith("bytes " + QByteArray::number(offset) + "-");
            // The server cannot continue from this offset, or answered with another range, so the
            // part is useless. It is deleted first, and the truncation thrown then makes a further
            // try start at byte 0.
            if (status == 416 || (status == 206 && !rangeFits)) {
                auto dropping = removeFile(tmpPath);
                co_await dropping;
                throw MediaDownloadTruncated(key.id, 0, size);
            }
        }
        if (status != 200 && !partial)
            throw MediaDownloadFailed("media download failed (" + std::to_string(status) + ") for " +
                                      std::to_string(key.id));
        if (!partial)
            offset = 0;  // a server that ignored the range sends it all

        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const bool hasLength = length.isValid();
        // Content-Length covers just what is sent now: 600 bytes from offset 400 make a total of
        // 1000. For a full answer the offset was set to 0 above, so the same sum holds.
        transfer->total = hasLength ? length.toLongLong() + offset : size;
        // A length that disagrees with the known size would be stored and then
        // thrown away on every view: refuse it at once.
        if (hasLength && !key.thumb && size >= 1 && transfer->total != size)
            throw MediaDownloadFailed("media download failed: " + std::to_string(transfer->total) +
                                      " bytes offered where " + std::to_string(size) + " were expected for " +
                                      std::to_string(key.id));

        transfer->armStall();  // from the head to the first piece
        // Appends for a 206 and truncates for a 200. Appending a full body to an old part would
        // give a file that is too long.
        transfer->sink = FileSink::open(tmpPath, partial);
        transfer->received = offset;
        transfer->lastReport = clock().nowMs();
        // The sink belongs to the transfer and the callback to the sink, so a strong pointer here
        // would keep both alive for ever.
        std::weak_ptr<Transfer> weak = transfer;
        transfer->sink->onDrained = [weak] {
            if (auto t = weak.lock())
                t->pump(false);
        };
        connect(reply, &QNetworkReply::readyRead, reply, [weak] {
            if (auto t = weak.lock())
                t->pump(false);
        });
        // Body bytes may have come along with the head, before readyRead was connected; without
        // this call they would wait for the next signal.
        transfer->pump(false);
        auto ended = transfer->done.future();
        co_await ended;
        transfer->stall.stop();
        if (!self || !reply)
            throw MediaDownloadCancelled();
        // Takes the rest regardless of the high mark, because the byte count is judged right below
        // and must be complete.
        transfer->pump(true);
        bodyBytes = transfer->received - offset;
        if (isCancelled())
            throw MediaDownloadCancelled();
        // A disk error is treated like a cut link. The next try takes its offset from the file's
        // real length, so pieces the sink dropped are fetched again even though they were counted
        // as received.
        if (transfer->timedOut || isLinkFailure(reply) || transfer->sink->failed())
            throw MediaDownloadTruncated(key.id, transfer->received, transfer->total);

        const std::int64_t tookMs = clock().nowMs() - started;
        if (tookMs >= 1'500) {
            dlog(QStringLiteral("media: %1 %2 via %3 %4, %5 bytes, headers=%6ms body=%7ms")
                     .arg(key.id)
                     .arg(key.thumb ? QStringLiteral("thumb") : categoryName(key.category))
                     .arg(address.host())
                     .arg(status)
                     .arg(bodyBytes)
                     .arg(headersMs)
                     .arg(tookMs - headersMs));
        }
        // pump() reports at intervals, so its last value may fall short of the end.
        if (transfer->progress)
            transfer->progress->setValue(1.0);

        checkArrivedLength(key.id, transfer->received, expectedLength(key.thumb, hasLength, transfer->total, size));
        if (isCancelled())
            throw MediaDownloadCancelled();
        // The last step, after the length and the cancellation were checked: once renamed, the
        // file is served to everyone who asks.
        auto committing = transfer->sink->finish(FileSink::Ending::rename, finalPath);
        const bool committed = co_await committing;
        // The sink is finished whatever the outcome. Clearing it keeps the failure path below from
        // finishing it a second time.
        transfer->sink.reset();
        if (!committed)
            throw MediaDownloadTruncated(key.id, transfer->received, transfer->total);
    } catch (...) {
        failure = std::current_exception();
    }

    transfer->stall.stop();
    if (failure) {
        const bool truncated = isTruncation(failure);
        const bool cancelled = isCancelled();
        // The part stays when a viewer's leave asked for it, or after a truncation that was not a
        // cancellation. A thumbnail's part is dropped, as it is not resumed, and so is that of a
        // refused or oversized download.
        keepPartial = (self && self->_keepPartial.contains(name)) || (truncated && !key.thumb && !cancelled);
        if (transfer->sink) {
            // Awaited so that the file is closed before the caller can start the next try, which
            // opens the same path.
            auto closing = transfer->sink->finish(keepPartial ? FileSink::Ending::keep : FileSink::Ending::remove);
            co_await closing;
        } else if (!keepPartial) {
            auto dropping = removeFile(tmpPath);
            co_await dropping;
        }
        if (reply)
            reply->deleteLater();
        // An aborted reply looks like a truncation here. Reporting the cancellation instead keeps
        // fetchOne() from trying again and lets join() recognise the end it waits for.
        if (cancelled)
            throw MediaDownloadCancelled();
        std::rethrow_exception(failure);
    }
    if (reply)
        reply->deleteLater();
    co_return finalPath;
}

// --- the prefetch queue ---

Future<QString> MediaCache::prefetch(std::uint64_t id, std::uint64_t size, MediaCategory category,
                                     Future<bool> cancelWhen, bool thumb, bool behindPreviews)
{
    // The future returned at the end belongs to this entry and not to the download, since the
    // download may not start for a while.
    auto entry = std::make_shared<Prefetch>(Prefetch{0, Key{id, size, category, thumb}, cancelWhen, {}, false});
    if (thumb)
        entry->priority = 1;
    else if (behindPreviews)
        entry->priority = 2;
    else if (category == MediaCategory::audio)
        entry->priority = 0;
    else if (category == MediaCategory::image || category == MediaCategory::thumb)
        entry->priority = 1;
    else
        entry->priority = 2;

    // Goes in before the first entry of a higher number, thus behind its equals: adding a 1 to the
    // queue 0, 1, 2 gives 0, 1, 1, 2. drain() relies on this order when it looks at the front
    // alone.
    const auto at = std::find_if(_queue.begin(), _queue.end(),
                                 [&](const auto& queued) { return queued->priority > entry->priority; });
    _queue.insert(at, entry);

    QPointer<MediaCache> self(this);
    // Held weakly because the entry itself holds `cancelWhen`; a strong pointer would close a
    // circle.
    cancelWhen.onDone([self, weak = std::weak_ptr<Prefetch>(entry)] {
        auto entry = weak.lock();
        if (!self || !entry || entry->started)
            return;  // a started entry withdraws through its waiter
        std::erase(self->_queue, entry);
        entry->done.fail(MediaDownloadCancelled());
    });
    // Posted rather than called, so that prefetches asked for in one go are sorted before the
    // first of them starts.
    detail::post([self] {
        if (self)
            self->drain();
    });
    return entry->done.future();
}

// Starts the front entry if its lane is free. One light and one heavy download can run side by
// side, but a heavy one starts only while no light one is running; a light one need not wait for a
// heavy one.
void MediaCache::drain()
{
    if (_generalBusy || _queue.empty())
        return;
    const bool heavy = _queue.front()->priority == 2;
    // The queue is sorted, so a heavy front means there is no light entry behind it that could go
    // instead.
    if (heavy && _heavyBusy)
        return;
    auto entry = _queue.front();
    _queue.erase(_queue.begin());
    entry->started = true;
    (heavy ? _heavyBusy : _generalBusy) = true;

    Completer<QString> out;
    // An original video outlives its last waiter by handOffMs, time enough for a player to join
    // the same download.
    const bool handOff = entry->key.category == MediaCategory::video && !entry->key.thumb;
    join(entry->key, entry->cancelWhen, handOff, out);
    const Future<QString> fetched = out.future();
    QPointer<MediaCache> self(this);
    // The lane is freed after a success, a failure or a cancellation alike; otherwise one failed
    // prefetch would block the entries behind it.
    fetched.onDone([self, entry, fetched, heavy] {
        try {
            entry->done.complete(fetched.result());
        } catch (...) {
            entry->done.fail(std::current_exception());
        }
        if (!self)
            return;
        (heavy ? self->_heavyBusy : self->_generalBusy) = false;
        self->drain();
    });
}

// Gives a local file for the video. With `download` false it looks at the disk alone and may
// return none; with it true it waits for the file, and a failure or cancellation comes out as an
// exception.
QCoro::Task<std::optional<QString>>
MediaCache::localVideoPath(Attachment attachment, std::optional<Future<bool>> cancel, bool download, bool viaPrefetch)
{
    std::optional<QString> path;
    if (download) {
        // prefetch() requires a cancel signal, so a caller without one gets a future whose
        // completer is dropped at once and which nobody can complete with a value. file() takes
        // the optional as it is, and there a missing signal pins the download.
        Future<bool> never = Completer<bool>().future();
        Future<QString> fetching =
            viaPrefetch
                ? prefetch(attachment.id(), attachment.size(), MediaCategory::video, cancel.value_or(never))
                : file(attachment.id(), attachment.size(), MediaCategory::video, MediaFetchOptions{cancel, false});
        path = co_await fetching;
    } else {
        path = cached(attachment.id(), attachment.size(), MediaCategory::video);
    }
    if (!path)
        co_return std::nullopt;
    co_return playablePath(*path);
}

// Creates the cache on first use, and again after setMediaCache() was given null. A reference kept
// across that call would refer to a destroyed cache.
MediaCache& mediaCache()
{
    if (!mediaCacheSlot())
        mediaCacheSlot() = std::make_unique<MediaCache>();
    return *mediaCacheSlot();
}

// Destroys the previous cache, whose destructor aborts the exchanges still running.
void setMediaCache(std::unique_ptr<MediaCache> cache) { mediaCacheSlot() = std::move(cache); }

}  // namespace kestu
