#include "tools/screenshot/kept_demo_world.h"

#include <cerrno>
#include <cstring>

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>

#include "devserver/demo.h"
#include "devserver/server.h"

namespace kestu::screenshot {
namespace {

// A world is re-seeded once this old: it is seeded relative to its own
// "now" (a presentation about to start, messages of a minute ago), and a
// drawing should not see it aged by much more than its own length.
constexpr qint64 kDefaultMaxAgeSeconds = 120;

// The GNU build id of this program, when the linker wrote one.
QByteArray buildId()
{
    QByteArray id;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) -> int {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type != PT_NOTE)
                    continue;
                const char* at = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
                const char* end = at + header.p_memsz;
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
                    const char* name = at + sizeof(ElfW(Nhdr));
                    const char* desc = name + ((note->n_namesz + 3) & ~3u);
                    if (desc + note->n_descsz > end)
                        break;
                    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                        *static_cast<QByteArray*>(out) = QByteArray(desc, int(note->n_descsz));
                        return 1;
                    }
                    at = desc + ((note->n_descsz + 3) & ~3u);
                }
            }
            return 1;  // the first object is the program itself
        },
        &id);
    return id;
}

// Names the program that seeded a world: its build id, and the file's size
// and time, so that a rebuilt tool (or another copy of it) seeds its own.
QString programKey()
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(buildId());
    hash.addData(QByteArray::number(program.size()));
    hash.addData(QByteArray::number(program.lastModified().toMSecsSinceEpoch()));
    return QString::fromLatin1(hash.result().toHex().left(16));
}

qint64 maxAgeSeconds()
{
    bool ok = false;
    const qint64 set = qEnvironmentVariable("VELK_DEMO_WORLD_MAX_AGE").toLongLong(&ok);
    return ok && set >= 0 ? set : kDefaultMaxAgeSeconds;
}

// When a kept world was made: the time of its "made" file, written last.
qint64 madeAt(const QString& world)
{
    const QFileInfo made(world + QStringLiteral("/made"));
    return made.exists() ? made.lastModified().toSecsSinceEpoch() : 0;
}

// Seeds a world into `folder` as the drawings' local server would, then
// closes its store so that the whole of it is in the database file.
bool seedInto(const QString& folder)
{
    devserver::Options options = devserver::Options::inMemory();
    options.memory = false;
    options.dataDir = folder;
    {
        devserver::Server server(options);
        if (!server.start() || devserver::seedDemo(server).empty())
            return false;
        server.stop();
    }
    if (QFileInfo::exists(folder + QStringLiteral("/velk.sqlite-wal")))
        return false;
    QFile made(folder + QStringLiteral("/made"));
    return made.open(QIODevice::WriteOnly);
}

bool copyFile(const QString& from, const QString& to) { return QFile::copy(from, to); }

// The media files under their hashes are written once (to a new name, then
// renamed) and never again in place: they are linked where the file system
// allows. What lies in folders under them (upload parts, story tickets) is
// written in place, so it is copied.
bool copyMedia(const QString& from, const QString& to, bool link)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + u'/' + entry.fileName();
        if (entry.isDir()) {
            if (!copyMedia(entry.filePath(), target, false))
                return false;
        } else if (!(link && ::link(QFile::encodeName(entry.filePath()).constData(),
                                    QFile::encodeName(target).constData()) == 0) &&
                   !copyFile(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
}

bool copyWorld(const QString& world, const QString& dataDir)
{
    if (!QDir().mkpath(dataDir))
        return false;
    for (const QFileInfo& entry : QDir(world).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = dataDir + u'/' + entry.fileName();
        if (entry.fileName() == QLatin1String("made"))
            continue;
        if (entry.isDir() ? !copyMedia(entry.filePath(), target, entry.fileName() == QLatin1String("media"))
                          : !copyFile(entry.filePath(), target))
            return false;
    }
    return true;
}

}  // namespace

bool restoreKeptDemoWorld(const QString& dataDir)
{
    const QString cache = qEnvironmentVariable("VELK_DEMO_WORLD_CACHE");
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return false;
    // The drawings of a check run side by side: one seeds, the others wait
    // and copy what it made. A lock left by a process that died is taken
    // over; one held by a live process is never, however long it seeds.
    QLockFile lock(cache + QStringLiteral("/lock"));
    lock.setStaleLockTime(0);
    if (!lock.lock())
        return false;
    const QString key = programKey();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 maxAge = maxAgeSeconds();
    const QDir folder(cache);
    QString kept;
    qint64 keptAt = 0;
    for (const QFileInfo& world : folder.entryInfoList({key + QStringLiteral(".*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 at = madeAt(world.filePath());
        if (at > 0 && now - at < maxAge && at >= keptAt) {
            kept = world.filePath();
            keptAt = at;
        }
    }
    if (kept.isEmpty()) {
        // Made under another name and renamed once whole: a seeding cut off
        // leaves only a "making" folder, never a world half made.
        const QString making = folder.filePath(QStringLiteral("making.%1").arg(QCoreApplication::applicationPid()));
        QDir(making).removeRecursively();
        const QString world = folder.filePath(
            QStringLiteral("%1.%2-%3").arg(key).arg(now).arg(QCoreApplication::applicationPid()));
        if (!seedInto(making) || !QDir().rename(making, world)) {
            QDir(making).removeRecursively();
            return false;
        }
        kept = world;
        keptAt = madeAt(world);
    }
    // What no drawing takes any more goes: this program's older worlds,
    // other programs' aged ones, and what a process cut off left.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = entry.filePath();
        if (path == kept)
            continue;
        const bool ours = entry.fileName().startsWith(key + u'.');
        if (entry.fileName().startsWith(QLatin1String("making.")) || ours || now - madeAt(path) >= maxAge)
            QDir(path).removeRecursively();
    }
    if (copyWorld(kept, dataDir))
        return true;
    QDir(dataDir).removeRecursively();
    return false;
}

}  // namespace kestu::screenshot
