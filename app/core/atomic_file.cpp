/*
 * Replaces a file in steps that a crash can cut short without harm, and reads JSON objects back
 * with an empty object as the fallback. The writer fills and flushes a sibling ".tmp", and only
 * the rename makes it visible under the real name. The reader drops a leftover ".tmp", parses the
 * real file and moves aside what does not parse to an object. Both sides must agree on the ".tmp"
 * suffix.
 */
#include "app/core/atomic_file.h"

#include <atomic>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

#include "app/core/desktop_log.h"
#include "app/protocol/json_text.h"

namespace kestu {
namespace {

std::atomic<bool> interruptedForTests{false};

QString fileErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// write() may take only part of the data: if 4 of 10 bytes go out, the next pass offers the
// remaining 6.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            // A signal arrived before anything was written, so the same bytes are offered again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// A rename changes the folder, not the file, so the folder needs its own flush to survive a power
// cut. This is best effort: a failure here is not reported.
void syncFolderOf(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString tmpPath = path + QStringLiteral(".tmp");
    const QByteArray tmp = QFile::encodeName(tmpPath);
    auto fail = [&](const QString& what) {
        if (error)
            *error = what + QStringLiteral(": ") + fileErrnoText();
        return false;
    };

    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QStringLiteral("cannot create ") + tmpPath);
    // An older temporary file keeps its mode through O_CREAT: set it again.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close() may overwrite errno, and the message below must name the step that failed.
    const int savedErrno = errno;
    ::close(fd);
    if (!written) {
        errno = savedErrno;
        // The message is built before unlink(), which could change errno.
        fail(QStringLiteral("cannot write ") + tmpPath);
        ::unlink(tmp.constData());
        return false;
    }
    if (interruptedForTests.load()) {
        if (error)
            *error = QStringLiteral("interrupted before the rename");
        return false;
    }
    // The temporary file sits in the same folder because rename() cannot cross file systems.
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        fail(QStringLiteral("cannot replace ") + path);
        ::unlink(tmp.constData());
        return false;
    }
    syncFolderOf(path);
    return true;
}

void setAtomicWritesInterruptedForTests(bool interrupted) { interruptedForTests.store(interrupted); }

nlohmann::json readJsonObjectFile(const QString& path, const QString& area)
{
    const QString tmpPath = path + QStringLiteral(".tmp");
    if (QFile::exists(tmpPath))
        QFile::remove(tmpPath);

    QFile file(path);
    if (!file.exists())
        return nlohmann::json::object();
    // The file stays in place here, as its content was never seen to be bad.
    if (!file.open(QIODevice::ReadOnly)) {
        dlog(area + QStringLiteral(": cannot read ") + path + QStringLiteral(": ") + file.errorString());
        return nlohmann::json::object();
    }
    const QByteArray bytes = file.readAll();
    file.close();

    // Our files are flat: anything nested deeper than a list in a value is
    // dropped while parsing, so a damaged file cannot make the parser build a
    // deep tree.
    const nlohmann::json::parser_callback_t flat = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        // In {"a":[1,[2]]} the outer list starts at depth 1, the 1 is at depth 2 and the 2 at
        // depth 3, so the inner list ends up empty.
        return depth <= 2;
    };
    nlohmann::json parsed = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())), flat, false);
    if (parsed.is_object())
        return parsed;

    const QString aside =
        path + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // QFile::rename refuses an existing target, so a file set aside within the same second is
    // removed first.
    QFile::remove(aside);
    if (QFile::rename(path, aside))
        dlog(area + QStringLiteral(": unreadable file moved aside to ") + aside);
    else
        dlog(area + QStringLiteral(": unreadable file ") + path + QStringLiteral(" could not be moved aside"));
    return nlohmann::json::object();
}

}  // namespace kestu
