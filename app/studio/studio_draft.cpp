/*
 * Stores studio snapshots as JSON records in draft folders and copies the media they refer to
 * alongside them. `list` scans the account's folders on a worker and wraps each readable one,
 * while `save`, `archive` and `remove` pass a job to `_queue`, which chains it behind the previous
 * one through `_tail`. A save settles the archived flag, skips an unchanged snapshot, lets
 * `_persist` swap marked files for private copies, and writes the record last. The memory of what
 * was written changes on success, so a failed save can be repeated with the same snapshot.
 */
#include "app/studio/studio_draft.h"

#include <stdexcept>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <qcoro/qcorofuture.h>

#include "app/core/app_paths.h"
#include "app/core/atomic_file.h"
#include "app/core/json_depth.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

constexpr int kStudioJsonDepth = 64;
// The hex escape ends at the "s" because that is no hex digit; a mark starting with a letter from
// a to f would be swallowed into the escape.
constexpr const char* kFileMark = "\x01studio-file";

std::optional<StudioDraft::Json> readStudioRecord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    // The depth is measured on the raw text, before the parser builds nested values from it.
    if (jsonNestingDepth(text, kStudioJsonDepth) > kStudioJsonDepth)
        return std::nullopt;
    StudioDraft::Json json = parseOrderedJson(std::string_view(text.constData(), std::size_t(text.size())), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

struct ListedStudioDraft {
    QString directory;
    QDateTime modified;
};

std::vector<ListedStudioDraft> scanStudioDrafts(const QString& rootPath, std::optional<bool> archived)
{
    std::vector<ListedStudioDraft> found;
    const QDir root(rootPath);
    if (!root.exists())
        return found;
    const QFileInfoList entries = root.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        // isDir follows links, so a link to a folder would pass without the separate link test.
        if (entry.isSymLink() || !entry.isDir())
            continue;
        const QString record = entry.absoluteFilePath() + QStringLiteral("/state.json");
        const auto state = readStudioRecord(record);
        if (!state)
            continue;
        if (archived) {
            // A missing or non-boolean flag counts as not archived: such a draft is listed for
            // `archived` = false and skipped for true.
            const auto flag = state->find("archived");
            const bool isArchived = flag != state->end() && flag->is_boolean() && flag->get<bool>();
            if (isArchived != *archived)
                continue;
        }
        // The time is that of state.json, since the folder's own time also moves when a media
        // folder is added.
        found.push_back({entry.absoluteFilePath(), QFileInfo(record).lastModified()});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const ListedStudioDraft& a, const ListedStudioDraft& b) { return a.modified > b.modified; });
    return found;
}

// A new uniquely named folder `prefix`… inside `parent`, kept on disk.
QString makeUniqueFolder(const QString& parent, const QString& prefix)
{
    QTemporaryDir made(parent + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!made.isValid())
        throw std::runtime_error("could not make a folder in " + parent.toStdString());
    // Without this the folder would be deleted again as `made` goes out of scope on return.
    made.setAutoRemove(false);
    return made.path();
}

// Each copy gets a folder of its own, so /a/clip.mp4 and /b/clip.mp4 both keep their name without
// colliding. A failed copy takes its folder away again.
QString copyIntoStudioDraft(const QString& directory, const QString& source)
{
    const QString folder = makeUniqueFolder(directory, QStringLiteral("media-"));
    const QString target = folder + u'/' + QFileInfo(source).fileName();
    if (!QFile::copy(source, target)) {
        QDir(folder).removeRecursively();
        throw std::runtime_error("could not copy " + source.toStdString());
    }
    return target;
}

// The atomic write with its flush to disk, off the UI thread (a flush can
// wait for every byte a large copy left in the page cache); a null text on
// success, else the reason.
QCoro::Task<QString> writeStudioRecord(QString path, QByteArray bytes)
{
    auto writing = QtConcurrent::run([path, bytes] {
        QString error;
        if (writeFileAtomically(path, bytes, &error))
            return QString();
        // A null string means success to the caller, so a failure that left no text must be given
        // one.
        return error.isNull() ? QStringLiteral("write failed") : error;
    });
    co_return co_await writing;
}

Future<bool> doneFuture()
{
    Completer<bool> done;
    done.complete(true);
    return done.future();
}

// Runs one job after its predecessor. `result` carries the outcome to whoever queued the job,
// `tail` just says that it has ended. The parameters are taken by value because the coroutine
// outlives the call; `job` in particular must stay in this frame, since a lambda that is itself a
// coroutine reads its captures from there until it finishes.
QCoro::Task<void> runStudioJob(Future<bool> previous, std::function<QCoro::Task<void>()> job, Completer<bool> result,
                               Completer<bool> tail)
{
    try {
        co_await previous;
    } catch (...) {
    }
    try {
        auto running = job();
        co_await running;
        result.complete(true);
    } catch (...) {
        result.fail(std::current_exception());
    }
    // Reached after success and failure alike; if it were skipped, the jobs queued behind this one
    // would wait forever.
    tail.complete(true);
}

}  // namespace

StudioDraft::StudioDraft(QString directory)
    : _directory(QDir(directory).absolutePath())
    , _tail(doneFuture())
{
}

std::shared_ptr<StudioDraft> StudioDraft::at(QString directory)
{
    // The constructor is private, which rules out make_shared. Shared ownership is required,
    // because the queueing methods call shared_from_this.
    return std::shared_ptr<StudioDraft>(new StudioDraft(std::move(directory)));
}

QString StudioDraft::root(const QString& account)
{
    return appSupportDir() + QStringLiteral("/studio/") + account;
}

std::shared_ptr<StudioDraft> StudioDraft::create(const QString& account)
{
    const QString rootPath = root(account);
    if (!QDir().mkpath(rootPath))
        throw std::runtime_error("could not make " + rootPath.toStdString());
    // The new folder has no state.json yet, so `list` passes over it until the first save.
    return at(makeUniqueFolder(rootPath, QStringLiteral("publication-")));
}

QCoro::Task<std::vector<std::shared_ptr<StudioDraft>>> StudioDraft::list(QString account,
                                                                          std::optional<bool> archived)
{
    auto scanning = QtConcurrent::run(scanStudioDrafts, root(account), archived);
    const std::vector<ListedStudioDraft> found = co_await scanning;
    std::vector<std::shared_ptr<StudioDraft>> drafts;
    drafts.reserve(found.size());
    for (const auto& entry : found)
        drafts.push_back(at(entry.directory));
    co_return drafts;
}

StudioDraft::Json StudioDraft::file(const QString& path)
{
    Json marked = Json::object();
    marked[kFileMark] = path.toStdString();
    return marked;
}

// The object must hold the mark and nothing else; one with further keys is treated as ordinary
// data and walked by `_persist`.
bool StudioDraft::isFile(const Json& value)
{
    return value.is_object() && value.size() == 1 && value.contains(kFileMark) && value[kFileMark].is_string();
}

QString StudioDraft::_record() const
{
    return _directory + QStringLiteral("/state.json");
}

std::optional<StudioDraft::Json> StudioDraft::read() const
{
    return readStudioRecord(_record());
}

Future<bool> StudioDraft::_queue(std::function<QCoro::Task<void>()> job)
{
    Completer<bool> result;
    Completer<bool> tail;
    const Future<bool> previous = _tail;
    // The tail is replaced before the job starts, so a job queued while this one runs lines up
    // behind it.
    _tail = tail.future();
    runStudioJob(previous, std::move(job), result, tail);
    return result.future();
}

Future<bool> StudioDraft::save(Json snapshot, std::optional<bool> archived)
{
    auto self = shared_from_this();
    return _queue([self, snapshot = std::move(snapshot), archived]() { return self->_save(snapshot, archived); });
}

Future<bool> StudioDraft::archive()
{
    auto self = shared_from_this();
    return _queue([self]() { return self->_archive(); });
}

Future<bool> StudioDraft::remove()
{
    auto self = shared_from_this();
    // The captured `self` keeps the draft alive until its turn comes, even if the caller has let
    // go of it.
    return _queue([self]() -> QCoro::Task<void> {
        const QString directory = self->_directory;
        auto removing = QtConcurrent::run([directory] {
            QDir folder(directory);
            // A folder that is already gone counts as removed, so removing twice succeeds.
            return !folder.exists() || folder.removeRecursively();
        });
        const bool removed = co_await removing;
        if (!removed)
            throw std::runtime_error("could not remove " + directory.toStdString());
    });
}

QCoro::Task<void> StudioDraft::_save(Json snapshot, std::optional<bool> archived)
{
    // The flag comes from the argument, else from this object's last write, else from disk. A
    // draft archived on disk and wrapped by `at` therefore stays archived when saved without an
    // argument.
    bool flag = false;
    if (archived) {
        flag = *archived;
    } else if (_archived) {
        flag = *_archived;
    } else if (const auto onDisk = read()) {
        const auto it = onDisk->find("archived");
        flag = it != onDisk->end() && it->is_boolean() && it->get<bool>();
    }
    snapshot["archived"] = flag;
    // Files compare by their source paths, so an unchanged state costs one
    // encoding and no copying.
    std::string comparison = dumpJson(snapshot);
    // The flag is part of the compared text, so changing it alone still causes a write.
    if (_lastWritten && *_lastWritten == comparison)
        co_return;
    auto persisting = _persist(std::move(snapshot));
    const Json persisted = co_await persisting;
    auto writing = writeStudioRecord(_record(), QByteArray::fromStdString(dumpJson(persisted)));
    const QString error = co_await writing;
    if (!error.isNull())
        throw std::runtime_error("studio draft not written: " + error.toStdString());
    _archived = flag;
    _lastWritten = std::move(comparison);
}

// Returns the value with each marked file replaced by the plain path of its copy, descending
// through arrays and objects. A throw on the way ends the save before state.json is touched, and
// copies already made stay known for the next attempt.
QCoro::Task<StudioDraft::Json> StudioDraft::_persist(Json value)
{
    if (isFile(value)) {
        const QString source = QString::fromStdString(value[kFileMark].get<std::string>());
        // A file two levels below the draft is already its own: for
        // /d/publication-a/media-x/clip.mp4 the folder above media-x is /d/publication-a, which
        // equals `_directory`, so the path is kept uncopied.
        const QString grand = QDir::cleanPath(QFileInfo(source).absolutePath() + QStringLiteral("/.."));
        if (grand == _directory)
            co_return Json(source.toStdString());
        if (const auto known = _copies.constFind(source); known != _copies.cend())
            co_return Json(known->toStdString());
        const QString directory = _directory;
        // The worker gets copies of both paths and hands a failure back as text in the pair, so no
        // exception has to cross the thread.
        auto copying = QtConcurrent::run([directory, source]() -> std::pair<QString, QString> {
            try {
                return {copyIntoStudioDraft(directory, source), QString()};
            } catch (const std::exception& failure) {
                return {QString(), QString::fromUtf8(failure.what())};
            }
        });
        const auto [copy, failure] = co_await copying;
        if (copy.isEmpty())
            throw std::runtime_error(failure.toStdString());
        _copies.insert(source, copy);
        co_return Json(copy.toStdString());
    }
    if (value.is_array()) {
        Json out = Json::array();
        // Elements are awaited one at a time, which keeps their order and lets a source named
        // twice find its first copy in `_copies`.
        for (auto& element : value) {
            auto persisting = _persist(std::move(element));
            out.push_back(co_await persisting);
        }
        co_return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string key = it.key();
            auto persisting = _persist(std::move(it.value()));
            out[key] = co_await persisting;
        }
        co_return out;
    }
    co_return value;
}

QCoro::Task<void> StudioDraft::_archive()
{
    auto state = read();
    // With no readable record there is nothing to mark, and the job still counts as done.
    if (!state)
        co_return;
    (*state)["archived"] = true;
    // The record is about to differ from the last saved text. If that were kept, save(s, false),
    // archive(), save(s, false) would skip the last write and leave the draft archived.
    _lastWritten.reset();
    auto writing = writeStudioRecord(_record(), QByteArray::fromStdString(state->dump()));
    const QString error = co_await writing;
    if (!error.isNull())
        throw std::runtime_error("studio draft not archived: " + error.toStdString());
    _archived = true;
}

}  // namespace kestu
