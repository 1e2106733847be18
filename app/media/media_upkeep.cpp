/*
 * Ages out, caps, measures, moves and clears the media cache on disk. The functions in the upkeep
 * namespace take plain paths and times and do the blocking file work; the MediaCache coroutines
 * gather those values first, then run the work on a worker thread and await it, so the workers do
 * not touch the cache object. A separate last part measures cached pictures whose attachment lacks
 * a size and reports the result, one picture at a time.
 */
#include "app/media/media_upkeep.h"

#include <algorithm>
#include <stdexcept>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include "app/core/app_paths.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"

namespace kestu::upkeep {

namespace {

// QDir::System makes Qt list links whose target is gone, which sweepOlderThan has to see to remove
// them. It also lets in sockets and the like, so callers test isFile() themselves.
QFileInfoList upkeepEntries(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    // Folders too: a link to a folder is listed as one.
    return dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDir::NoSort);
}

bool upkeepRemove(const QFileInfo& info) { return QFile::remove(info.filePath()); }

// Makes paths comparable as text: "/data/a/../b/" becomes "/data/b". Links are not resolved.
QString upkeepClean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The added slash keeps "/data/cache2" from counting as inside "/data/cache".
bool upkeepWithin(const QString& inner, const QString& outer)
{
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

}  // namespace

// Looks at the top level of the given folders and returns the bytes freed. Removed links add
// nothing to the total, and a file modified exactly at the cutoff stays.
std::int64_t sweepOlderThan(const std::vector<UpkeepFolder>& folders, const QDateTime& cutoff)
{
    std::int64_t total = 0;
    for (const UpkeepFolder& folder : folders) {
        for (const QFileInfo& entry : upkeepEntries(folder.path)) {
            if (entry.isSymLink()) {
                // A link is kept only when it leads to a file.
                const QFileInfo target(entry.symLinkTarget());
                if (!target.exists() || !target.isFile())
                    upkeepRemove(entry);
                continue;
            }
            if (!entry.isFile())
                continue;
            if (entry.lastModified() < cutoff) {
                const std::int64_t size = entry.size();
                if (upkeepRemove(entry))
                    total += size;
            }
        }
    }
    return total;
}

// Deletes the least recently modified files first until the target is met. With a cap of 300, a
// target of 200 and files adding up to 350, it goes on until at least 150 is freed; a total of
// exactly 300 frees nothing.
std::int64_t enforceCapOn(const std::vector<UpkeepFolder>& folders, const QDateTime& now, std::int64_t cap,
                          std::int64_t target)
{
    struct Candidate {
        QString path;
        std::int64_t size;
        QDateTime modified;
    };
    const QDateTime videoCutoff = now.addSecs(-freshVideoSeconds);
    std::int64_t total = 0;
    std::vector<Candidate> candidates;
    for (const UpkeepFolder& folder : folders) {
        for (const QFileInfo& entry : upkeepEntries(folder.path)) {
            if (entry.isSymLink() || !entry.isFile())
                continue;
            const std::int64_t size = entry.size();
            const QDateTime modified = entry.lastModified();
            // Counted before the test for fresh videos: they take up room under the cap but are
            // not offered for deletion, so the candidates can run out before the target is
            // reached.
            total += size;
            if (folder.video && modified >= videoCutoff)
                continue;
            candidates.push_back({entry.filePath(), size, modified});
        }
    }
    if (total <= cap)
        return 0;
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.modified < b.modified; });
    std::int64_t freed = 0;
    for (const Candidate& c : candidates) {
        if (total - freed <= target)
            break;
        if (QFile::remove(c.path))
            freed += c.size;
    }
    return freed;
}

// Unlike the category sweeps, this descends into subfolders. It removes files alone, so emptied
// folders remain.
std::int64_t sweepTree(const QString& folder, const QDateTime& cutoff)
{
    if (!QDir(folder).exists())
        return 0;
    std::int64_t total = 0;
    // Links are neither followed nor descended into.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isSymLink() || !entry.isFile())
            continue;
        if (entry.lastModified() < cutoff) {
            const std::int64_t size = entry.size();
            if (QFile::remove(entry.filePath()))
                total += size;
        }
    }
    return total;
}

std::int64_t folderBytes(const QString& folder)
{
    std::int64_t total = 0;
    for (const QFileInfo& entry : upkeepEntries(folder))
        if (!entry.isSymLink() && entry.isFile())
            total += entry.size();
    return total;
}

// With the old root "/data", a move to "/data/mediacache/x" is overlapping, and so is a move from
// that folder back to "/data". "/data/other" is allowed, since it lies outside the cache's own
// subfolder.
RootMove checkRootMove(const QString& oldRoot, const QString& newRoot)
{
    const QString from = upkeepClean(oldRoot);
    const QString to = upkeepClean(newRoot);
    if (from == to)
        return RootMove::same;
    const QString oldCache = from + QStringLiteral("/mediacache");
    const QString newCache = to + QStringLiteral("/mediacache");
    // The new root inside the old cache (or the new cache holding the old
    // one) would move the files into what is then deleted.
    if (upkeepWithin(to, oldCache) || upkeepWithin(oldCache, newCache))
        return RootMove::overlapping;
    return RootMove::allowed;
}

// Expects roots that checkRootMove has allowed, because the last step deletes the old cache. An
// exception leaves before that step, so files not yet moved stay where they were.
void moveCacheFiles(const QString& oldRoot, const QString& newRoot, const QStringList& categories)
{
    const QString oldCache = oldRoot + QStringLiteral("/mediacache");
    if (!QFileInfo(oldCache).isDir() || QFileInfo(oldCache).isSymLink())
        return;
    const QString newCache = newRoot + QStringLiteral("/mediacache");
    for (const QString& category : categories) {
        const QString from = oldCache + QLatin1Char('/') + category;
        if (!QFileInfo(from).isDir())
            continue;
        const QString to = newCache + QLatin1Char('/') + category;
        if (!QDir().mkpath(to))
            throw std::runtime_error(("cannot create " + to).toStdString());
        for (const QFileInfo& entry : upkeepEntries(from)) {
            if (entry.isSymLink() || !entry.isFile())
                continue;
            const QString target = to + QLatin1Char('/') + entry.fileName();
            // QFile::rename() does not overwrite, so a file of the same name at the new place has
            // to go first; the old root's copy wins.
            QFile::remove(target);
            if (QFile::rename(entry.filePath(), target))
                continue;
            // Across drives: a copy under a temporary name, renamed once whole,
            // so a cut copy is never taken for a cached file.
            const QString part = target + QStringLiteral(".tmp");
            QFile::remove(part);
            if (!QFile::copy(entry.filePath(), part)) {
                QFile::remove(part);
                throw std::runtime_error(("cannot copy " + entry.filePath()).toStdString());
            }
            if (!QFile::rename(part, target)) {
                QFile::remove(part);
                throw std::runtime_error(("cannot place " + target).toStdString());
            }
            if (!QFile::remove(entry.filePath()))
                throw std::runtime_error(("cannot remove " + entry.filePath()).toStdString());
        }
    }
    // Reached once the listed categories went through without an exception. Links and subfolders
    // passed over above are deleted with the old folder.
    QDir(oldCache).removeRecursively();
}

}  // namespace kestu::upkeep

// --- the cache's upkeep members ---

namespace kestu {

namespace {

// Documents and other files are left out, so neither age nor the cap removes them.
const MediaCategory upkeepSwept[] = {MediaCategory::image, MediaCategory::thumb, MediaCategory::audio,
                                     MediaCategory::video};
const MediaCategory upkeepAll[] = {MediaCategory::image,    MediaCategory::video, MediaCategory::audio,
                                   MediaCategory::document, MediaCategory::file,  MediaCategory::thumb};

}  // namespace

QString MediaCache::location() { return root() + QStringLiteral("/mediacache"); }

// Does not call root(), so it gives none while _root is still empty instead of working the folder
// out.
std::optional<QString> MediaCache::localFileIfRootKnown(std::uint64_t id, std::uint64_t size, MediaCategory category,
                                                        bool thumb)
{
    if (_root.isEmpty())
        return std::nullopt;
    return pathOf(id, size, category, thumb);
}

QCoro::Task<std::int64_t> MediaCache::sweep(std::int64_t days)
{
    if (days < 1)
        co_return 0;
    std::vector<UpkeepFolder> folders;
    for (MediaCategory c : upkeepSwept)
        folders.push_back({location() + QLatin1Char('/') + categoryName(c), c == MediaCategory::video});
    // For 30 days this goes back 30 * 86,400 = 2,592,000 seconds.
    const QDateTime cutoff = wallClock().addSecs(-days * 86'400);
    auto running = QtConcurrent::run([folders, cutoff] { return upkeep::sweepOlderThan(folders, cutoff); });
    const std::int64_t total = co_await running;
    if (total > 0)
        dlog(QStringLiteral("media: swept %1 KB unopened for %2 days").arg(total / 1024).arg(days));
    co_return total;
}

QCoro::Task<std::int64_t> MediaCache::enforceCap()
{
    std::vector<UpkeepFolder> folders;
    for (MediaCategory c : upkeepSwept)
        folders.push_back({location() + QLatin1Char('/') + categoryName(c), c == MediaCategory::video});
    const QDateTime now = wallClock();
    auto running = QtConcurrent::run([folders, now] { return upkeep::enforceCapOn(folders, now); });
    const std::int64_t freed = co_await running;
    if (freed > 0)
        dlog(QStringLiteral("media: over the 300 MB cap, dropped %1 MB").arg(freed / 1'048'576));
    co_return freed;
}

QCoro::Task<std::int64_t> MediaCache::sweepTemp()
{
    const QString folder = appTempDir();
    const QDateTime cutoff = wallClock().addSecs(-upkeep::tempOldSeconds);
    auto running = QtConcurrent::run([folder, cutoff] { return upkeep::sweepTree(folder, cutoff); });
    const std::int64_t total = co_await running;
    if (total > 0)
        dlog(QStringLiteral("media: cleared %1 KB of old temporary files").arg(total / 1024));
    co_return total;
}

QCoro::Task<void> MediaCache::maybeSweep(std::int64_t keepDays)
{
    // The cache may be destroyed while a step is awaited. The guarded pointer is then null, and
    // going on would call a member of a dead object.
    QPointer<MediaCache> self(this);
    const std::int64_t now = wallClock().toMSecsSinceEpoch();
    const std::int64_t last = prefs().getInt(QLatin1String(lastSweepKey)).value_or(0);
    const std::int64_t since = now - last;
    if (since < upkeep::everyMs)
        co_return;
    // Stored before the work starts, so a second call during the round returns early, and a round
    // that fails is not tried again until the interval has passed.
    prefs().setInt(QLatin1String(lastSweepKey), now);
    try {
        auto aging = sweep(keepDays);
        co_await aging;
        if (!self)
            co_return;
        auto capping = enforceCap();
        co_await capping;
        if (!self)
            co_return;
        auto temporary = sweepTemp();
        co_await temporary;
    } catch (const std::exception& e) {
        dlog(QStringLiteral("media: sweep failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        dlog(QStringLiteral("media: sweep failed: unknown failure"));
    }
}

// The order matters: the checks throw before the preference is touched, then the preference
// changes, _root is emptied and root() is asked again, and the files move last. An empty folder
// stands for the default under appSupportDir().
QCoro::Task<void> MediaCache::moveTo(QString folder)
{
    const QString oldRoot = root();
    const QString wanted = folder.isEmpty() ? appSupportDir() : QDir::cleanPath(folder);
    if (!folder.isEmpty() && !QDir::isAbsolutePath(folder))
        throw std::invalid_argument("the cache folder must be an absolute path");
    const upkeep::RootMove check = upkeep::checkRootMove(oldRoot, wanted);
    if (check == upkeep::RootMove::overlapping)
        throw std::invalid_argument("the new cache folder overlaps the current one");
    if (folder.isEmpty())
        prefs().remove(QLatin1String(dirKey));
    else
        prefs().setString(QLatin1String(dirKey), folder);
    _root.clear();
    const QString newRoot = root();
    // The files follow what root() now answers, not `wanted`; when that is still the old folder
    // there is nothing to move.
    if (upkeep::checkRootMove(oldRoot, newRoot) == upkeep::RootMove::same)
        co_return;
    QStringList categories;
    for (MediaCategory c : upkeepAll)
        categories << categoryName(c);
    auto moving = QtConcurrent::run([oldRoot, newRoot, categories] {
        try {
            upkeep::moveCacheFiles(oldRoot, newRoot, categories);
            return QString();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    });
    const QString failure = co_await moving;
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
}

QCoro::Task<std::int64_t> MediaCache::categorySize(MediaCategory category)
{
    const QString folder = location() + QLatin1Char('/') + categoryName(category);
    QDir().mkpath(folder);
    auto measuring = QtConcurrent::run([folder] { return upkeep::folderBytes(folder); });
    const std::int64_t total = co_await measuring;
    co_return total;
}

QCoro::Task<void> MediaCache::clearCategory(MediaCategory category)
{
    const QString folder = location() + QLatin1Char('/') + categoryName(category);
    auto clearing = QtConcurrent::run([folder] {
        // A link in place of the folder is itself removed, so the content it leads to is kept. A
        // folder that does not exist counts as cleared.
        const QFileInfo info(folder);
        if (info.isSymLink())
            return QFile::remove(folder);
        return QDir(folder).removeRecursively();
    });
    const bool cleared = co_await clearing;
    if (!cleared)
        throw std::runtime_error(("could not clear " + folder).toStdString());
}

// --- picture sizes the server does not know ---

namespace {

// The ids already taken up in this run of the program. None is taken out again, so a picture gets
// one attempt, successful or not.
QSet<std::uint64_t>& upkeepHealed()
{
    static QSet<std::uint64_t> healed;
    return healed;
}

// The end of the chain of measurements; each waits for the one before.
std::optional<Future<bool>>& upkeepHealChain()
{
    static std::optional<Future<bool>> chain;
    return chain;
}

// A picture that is not cached, cannot be read or cannot be measured ends this quietly with no
// report. `bytes` lives in the coroutine's frame and so outlasts the wait for the probe.
QCoro::Task<void> upkeepMeasureAndReport(Attachment attachment)
{
    const std::optional<QString> file =
        mediaCache().cached(attachment.id(), attachment.size(), storageCategoryOf(attachment));
    if (!file)
        co_return;
    QFile in(*file);
    if (!in.open(QIODevice::ReadOnly))
        co_return;
    const QByteArray bytes = in.readAll();
    auto probing = probeImage(bytes);
    const std::optional<QSize> size = co_await probing;
    if (!size)
        co_return;
    auto reporting = media().reportMediaSize(attachment.id(), size->width(), size->height());
    co_await reporting;
}

}  // namespace

// Calls queue up: of A, B and C, B awaits A's future and C awaits B's, so one picture is read and
// measured at a time. Failures do not reach the caller.
QCoro::Task<void> healImageSize(Attachment attachment)
{
    if (attachment.width() >= 1 && attachment.height() >= 1)
        co_return;
    const MediaKind kind = mediaKindOf(attachment);
    if (kind != MediaKind::image && kind != MediaKind::gif)
        co_return;
    if (upkeepHealed().contains(attachment.id()))
        co_return;
    // Marked before the first await, so a second call for the same id made during the wait returns
    // at once.
    upkeepHealed().insert(attachment.id());
    const std::optional<Future<bool>> previous = upkeepHealChain();
    Completer<bool> done;
    // The tail is read and replaced with no await between, so another call on the same thread
    // cannot queue behind the same predecessor.
    upkeepHealChain() = done.future();
    if (previous) {
        try {
            co_await *previous;
        } catch (...) {
        }
    }
    try {
        auto measuring = upkeepMeasureAndReport(attachment);
        co_await measuring;
    } catch (...) {
    }
    // Has to be reached after a failure too, which is why both blocks above swallow exceptions: a
    // future left open would hold up the pictures queued behind it.
    done.complete(true);
}

}  // namespace kestu
