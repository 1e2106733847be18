/*
 * Redacts each text on the caller's thread, queues it, and lets one background thread append the
 * queued lines to a file, rotate it and sync it to disk. The shared State ties this together: its
 * mutex guards the queue, counters, flags and secrets, while the file descriptor and size belong
 * to the writer once it runs. Lines reach the file only after open() has succeeded; before that
 * they go to the console at most. The log tail and the report gather the known secrets first, then
 * flush, read and redact on a detached thread while the calling coroutine is suspended.
 */
#include "app/core/desktop_log.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <exception>
#include <mutex>
#include <thread>
#include <typeinfo>

#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QTimeZone>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "app/core/app_paths.h"
#include "app/core/app_version.h"
#include "app/core/exception_name.h"
#include "app/core/secret_store.h"

namespace kestu {
namespace {

const QString kRedacted = QStringLiteral("[redacted]");
constexpr qint64 kReportCurrentBytes = 6 * 1024 * 1024;
constexpr qint64 kReportOldBytes = 1024 * 1024;

// Key words whose value is a secret. Compound words may be written joined,
// or with one "_", "-" or blank between them.
QString secretKeyPattern()
{
    const QString j = QStringLiteral("[_\\- ]?");
    const QStringList keys = {
        QStringLiteral("tokens?"),
        QStringLiteral("password"),
        QStringLiteral("credential"),
        QStringLiteral("(?:access|refresh|session|id|fcm|apns|account)") + j + QStringLiteral("tokens?"),
        QStringLiteral("api") + j + QStringLiteral("key"),
        QStringLiteral("client") + j + QStringLiteral("secret"),
        QStringLiteral("(?:current|new|old)") + j + QStringLiteral("password"),
        QStringLiteral("(?:auth|authorization|oauth|verification|login|dev)") + j + QStringLiteral("code"),
        QStringLiteral("one") + j + QStringLiteral("time") + j + QStringLiteral("code"),
        QStringLiteral("code") + j + QStringLiteral("verifier"),
        QStringLiteral("otp"),
    };
    // Non-capturing, as are the groups inside the key words: a capturing one would shift the
    // numbering that the `\1` in redactSecrets() relies on.
    return QStringLiteral("(?:") + keys.join(QLatin1Char('|')) + QStringLiteral(")");
}

const QRegularExpression& secretPattern()
{
    // White space as the rest of the program sees it (Unicode), without
    // making \b Unicode-aware: a key glued to a letter, digit or "_" stays.
    static const QString space = QStringLiteral(
        "\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
    // The branch reset `(?|` gives both alternatives group number 1, so `\1` restores whichever
    // prefix matched. A bare "code" counts only after "?" or "&", which keeps "zipcode=123" as it
    // is.
    static const QString prefix = QStringLiteral("(?|\\b(Bearer[ \\t]+|") + secretKeyPattern() +
                                  QStringLiteral("[\"']?[ \\t]*[:=][ \\t]*)|(?<=[?&])(code=))");
    // A quoted value is taken up to its closing quote, blanks included; an unquoted one ends at
    // white space, a quote or a separator. So `password="a b"` becomes `password=[redacted]`, and
    // `token=abc&x=1` becomes `token=[redacted]&x=1`.
    static const QString value =
        QStringLiteral("(\"[^\"\\r\\n]*\"|'[^'\\r\\n]*'|[^") + space + QStringLiteral("\"',;&<>]+)");
    // One compiled pattern per thread, so that callers of dlog and report workers never share a
    // QRegularExpression object; the source strings are shared and built once.
    thread_local const QRegularExpression re(prefix + value, QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Whether `text` could hold what the pattern matches: "Bearer", or the last
// word of one of its keys ("code" also of "?code=") followed by an optional
// quote, blanks and ":" or "=". Most lines hold none, and are spared the
// pattern, which the first line to need it compiles, with its machine code.
bool mayHoldSecret(const QString& text)
{
    if (text.contains(QLatin1String("bearer"), Qt::CaseInsensitive))
        return true;
    // Must cover the ending of each key in secretKeyPattern(). A key added there with a new last
    // word would otherwise never reach the pattern.
    static const QLatin1String words[] = {
        QLatin1String("token"), QLatin1String("password"), QLatin1String("credential"), QLatin1String("key"),
        QLatin1String("secret"), QLatin1String("code"), QLatin1String("verifier"), QLatin1String("otp"),
    };
    // Past the end this gives a null character, which equals none of the characters tested below,
    // so the scan needs no bounds checks of its own.
    const auto at = [&text](qsizetype i) { return i < text.size() ? text.at(i) : QChar(); };
    for (const QLatin1String word : words) {
        // Goes on after a miss, since a harmless use may come first: in "token count, token=abc"
        // the first "token" is followed by "c", the second by "=".
        for (qsizetype found = text.indexOf(word, 0, Qt::CaseInsensitive); found >= 0;
             found = text.indexOf(word, found + 1, Qt::CaseInsensitive)) {
            qsizetype i = found + word.size();
            if (word == QLatin1String("token") && at(i).toCaseFolded() == u's')
                ++i;
            if (at(i) == u'"' || at(i) == u'\'')
                ++i;
            while (at(i) == u' ' || at(i) == u'\t')
                ++i;
            if (at(i) == u':' || at(i) == u'=')
                return true;
        }
    }
    return false;
}

QString stampOf(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Runs `work` on a thread of its own and resumes with its result; an
// exception it throws is thrown here.
template <class R>
QCoro::Task<R> onWorker(std::function<R()> work)
{
    QPromise<R> promise;
    // Taken before the promise moves into the thread, because the local promise is empty after
    // that. The thread is detached, so `work` must own whatever it uses.
    QFuture<R> future = promise.future();
    std::thread([promise = std::move(promise), work = std::move(work)]() mutable {
        promise.start();
        try {
            promise.addResult(work());
        } catch (...) {
            promise.setException(std::current_exception());
        }
        // Reached after a result and after an exception alike; without it the awaiting coroutine
        // would never resume.
        promise.finish();
    }).detach();
    R result = co_await future;
    co_return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// The log's state, shared with its writer thread and with report workers.

struct DesktopLog::State {
    Options options;
    // Assigned in open() before the writer starts and left alone while it runs, which is why
    // rotate() may read it without the lock.
    QString path;

    mutable std::mutex mutex;
    // `wake` tells the writer about new lines or a stop; `drained` tells waiting flush() calls
    // that `written` has moved.
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<QByteArray> queue;
    // Running totals of lines, never reset: `queued` counts lines accepted, `written` lines the
    // writer is done with. The difference is what is still in the queue or in the batch in hand.
    quint64 queued = 0;
    quint64 written = 0;
    bool open = false;
    bool stopping = false;
    std::thread writer;
    QStringList secrets;  // longest first, so a secret inside another leaves no fragment

    std::once_flag startOnce;
    QElapsedTimer sinceStart;
    std::set<QString> stagesMarked;  // under `mutex`

    // Writer thread only.
    int fd = -1;
    // Length of the file behind `fd`, set by openFile() and advanced by append(), so that the
    // rotation check needs no system call per line.
    qint64 size = 0;

    QDateTime now() const { return options.clock ? options.clock() : QDateTime::currentDateTime(); }

    // Hands out a copy so that redaction, the slow part of a write, runs without holding the
    // mutex.
    QStringList secretsCopy() const
    {
        std::lock_guard lock(mutex);
        return secrets;
    }

    bool openFile()
    {
        // The mode argument counts only when the file is created, so fchmod() below also narrows a
        // file that already existed with wider rights.
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::fchmod(fd, 0600);
        struct stat st {};
        // Starts from the existing length: lines kept from an earlier run count towards the
        // rotation limit.
        size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
        return true;
    }

    void rotate()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        const QByteArray from = QFile::encodeName(path);
        const QByteArray to = QFile::encodeName(path + QStringLiteral(".old"));
        // rename() replaces an earlier ".old", so one old file is kept. If it fails, the same file
        // is reopened with its size still over the limit, and the next line tries the rotation
        // again.
        if (::rename(from.constData(), to.constData()) != 0)
            std::fprintf(stderr, "desktop log: cannot rotate: %s\n", std::strerror(errno));
        if (!openFile())
            std::fprintf(stderr, "desktop log: cannot reopen: %s\n", std::strerror(errno));
    }

    void append(const QByteArray& bytes)
    {
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        // write() may accept only part of the bytes, so the loop continues from where it stopped.
        // `size` grows by what was really written. With no file open the bytes are dropped.
        while (left > 0 && fd >= 0) {
            const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;  // a failed write is dropped; later lines still go out
            }
            data += n;
            left -= n;
            size += n;
        }
    }

    void writerLoop()
    {
        // The lock is held except while a batch is being written, so callers of write() never wait
        // for the disk.
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            // Stops only once the queue is empty; lines queued before the destructor ran are still
            // written.
            if (queue.empty() && stopping)
                return;
            std::deque<QByteArray> batch;
            batch.swap(queue);
            // Only this thread changes `written`, so the sum stays right while the lock is
            // released: 40 written and a batch of 3 give 43.
            const quint64 target = written + batch.size();
            lock.unlock();

            QByteArray pending;
            for (const QByteArray& line : batch) {
                if (fd < 0)
                    openFile();  // a rotation that could not reopen tries again
                // Checked before a line is added, so a rotation falls between two lines. With a
                // size of 1048000 and 700 bytes pending, the sum 1048700 exceeds 1048576: the
                // pending bytes go to the old file and this line starts the new one.
                if (size + pending.size() > kLogRotateBytes) {
                    append(pending);
                    pending.clear();
                    // Asked again because a failed write leaves `size` where it was, and then
                    // there is nothing to rotate yet.
                    if (size > kLogRotateBytes)
                        rotate();
                }
                pending += line;
            }
            append(pending);
            // Must come before `written` is advanced, as flush() takes that counter to mean the
            // lines have been synced.
            if (fd >= 0)
                ::fsync(fd);

            lock.lock();
            // Advanced even when a write failed; otherwise flush() would wait forever for a
            // dropped line.
            written = target;
            drained.notify_all();
        }
    }

    void flush()
    {
        std::unique_lock lock(mutex);
        if (!open)
            return;
        // Fixes the goal at the lines queued so far, so a steady stream of new ones cannot keep
        // the caller waiting. Must not be called on the writer thread, which would then wait for
        // itself.
        const quint64 target = queued;
        drained.wait(lock, [&] { return written >= target; });
    }
};

DesktopLog::DesktopLog()
    : DesktopLog(Options{})
{
}

DesktopLog::DesktopLog(Options options)
    : _state(std::make_shared<State>())
{
    _state->options = std::move(options);
}

DesktopLog::~DesktopLog()
{
    {
        // Set under the mutex: otherwise the writer could test its condition, miss the
        // notification and sleep on, and join() would never return.
        std::lock_guard lock(_state->mutex);
        _state->stopping = true;
    }
    _state->wake.notify_all();
    // There is no thread to join when open() never succeeded. The join has to precede the close
    // below, since the writer uses `fd` until it ends.
    if (_state->writer.joinable())
        _state->writer.join();
    if (_state->fd >= 0)
        ::close(_state->fd);
}

bool DesktopLog::open()
{
    State& s = *_state;
    {
        std::lock_guard lock(s.mutex);
        if (s.open)
            return true;
    }
    const QString folder = s.options.folder.isEmpty() ? appSupportDir() : s.options.folder;
    QDir().mkpath(folder);
    s.path = QDir(folder).filePath(QStringLiteral("kestu.log"));

    const QFileInfo info(s.path);
    if (info.exists() && info.size() > kLogRotateBytes) {
        const QString old = s.path + QStringLiteral(".old");
        // QFile::rename() does not overwrite an existing file, so the earlier ".old" has to go
        // first.
        QFile::remove(old);
        if (!QFile::rename(s.path, old)) {
            qWarning().noquote() << "desktop log: cannot move" << s.path << "to" << old;
            return false;
        }
    }
    if (!s.openFile()) {
        qWarning().noquote() << "desktop log:" << s.path << errnoText();
        return false;
    }
    {
        std::lock_guard lock(s.mutex);
        // Set before the "start" line is written, because write() drops lines for the file while
        // this is false. Lines queued before the writer runs simply wait for it.
        s.open = true;
    }
    // A plain pointer is enough: the destructor joins this thread before it lets go of `_state`.
    s.writer = std::thread([state = _state.get()] { state->writerLoop(); });
    write(QStringLiteral("start v") + QLatin1String(kAppVersion));
    return true;
}

bool DesktopLog::isOpen() const
{
    std::lock_guard lock(_state->mutex);
    return _state->open;
}

QString DesktopLog::path() const
{
    std::lock_guard lock(_state->mutex);
    return _state->open ? _state->path : QString();
}

void DesktopLog::write(const QString& text)
{
    State& s = *_state;
    // Taken on entry, so the stamp shows when the call was made, not when the line got through the
    // lock or reached the disk.
    const QDateTime at = s.now();
    // The copy is made and its lock released before the lock below is taken; the mutex is not
    // recursive, so nesting the two would deadlock.
    const QString clean = redactSecrets(text, s.secretsCopy());
    if (s.options.console)
        qDebug().noquote() << clean;

    std::lock_guard lock(s.mutex);
    if (!s.open)
        return;
    // One entry counts as one in `queued`, even if the text itself contains line breaks.
    s.queue.push_back((stampOf(at) + QLatin1Char(' ') + clean + QLatin1Char('\n')).toUtf8());
    ++s.queued;
    s.wake.notify_one();
}

void DesktopLog::startupMark(const QString& label)
{
    // Read at once: on a busy machine the lock below can wait long enough to
    // show in the figure.
    bool first = false;
    // Concurrent callers block here until the timer has started, so elapsed() below is never read
    // from an unstarted timer. Only the caller that started it reports 0.
    std::call_once(_state->startOnce, [&] {
        _state->sinceStart.start();
        first = true;
    });
    const qint64 at = first ? 0 : _state->sinceStart.elapsed();
    // A stage is marked once: what repeats it later (a reload after a
    // reconnect) is no longer start-up. The stage is the label without its
    // figures in brackets.
    {
        std::lock_guard lock(_state->mutex);
        // "chats loaded (12 rows)" is stored as "chats loaded", so a later "chats loaded (15
        // rows)" is dropped. The lock ends with this block because write() takes the same mutex.
        if (!_state->stagesMarked.insert(label.section(QStringLiteral(" ("), 0, 0)).second)
            return;
    }
    write(QStringLiteral("startup: %1 +%2ms").arg(label).arg(at));
}

void DesktopLog::flush() { _state->flush(); }

void DesktopLog::addSecret(const QString& secret)
{
    if (secret.isEmpty())
        return;
    std::lock_guard lock(_state->mutex);
    QStringList& list = _state->secrets;
    if (list.contains(secret))
        return;
    // Finds the first shorter entry and inserts before it, which keeps the list longest first.
    // Were "abc" replaced before "abcdef", the text "abcdef" would end up as "[redacted]def".
    const auto at = std::find_if(list.begin(), list.end(), [&](const QString& s) { return s.size() < secret.size(); });
    list.insert(at, secret);
}

QStringList DesktopLog::secrets() const { return _state->secretsCopy(); }

struct DesktopLogAccess {
    // A handle that outlives a replaced log, for workers still waiting on it.
    static std::function<void()> flusher(DesktopLog& log)
    {
        // Captures the shared State, not the log. If the log is destroyed meanwhile, its
        // destructor has already drained the queue and flush() returns at once.
        return [state = log._state] { state->flush(); };
    }
};

// ---------------------------------------------------------------------------

namespace {

// Guards the pointer below, not the log it points to, which has a mutex of its own.
std::mutex globalMutex;
DesktopLog* globalLog = nullptr;  // left alive at exit, so late lines still have a home

}  // namespace

DesktopLog& desktopLog()
{
    std::lock_guard lock(globalMutex);
    if (!globalLog) {
        globalLog = new DesktopLog;
        // A function-local static, so the exit handler is registered once even when a log is
        // created again after setDesktopLog() with null.
        static const bool flushAtExit = [] { return std::atexit([] { flushDesktopLog(); }) == 0; }();
        Q_UNUSED(flushAtExit);
    }
    return *globalLog;
}

void setDesktopLog(std::unique_ptr<DesktopLog> log)
{
    DesktopLog* old = nullptr;
    {
        std::lock_guard lock(globalMutex);
        old = globalLog;
        globalLog = log.release();
    }
    // Deleted outside the lock, because the destructor waits for the writer and would hold up each
    // dlog() call meanwhile. References obtained earlier from desktopLog() are invalid from here
    // on.
    delete old;
}

QString exceptionTypeName(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    // The demangled name is allocated with malloc() and must go back through free(), which accepts
    // the null returned on failure. The mangled name then serves instead.
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    std::free(plain);
    return name;
}

void dlog(const QString& text) { desktopLog().write(text); }

void startupMark(const QString& label) { desktopLog().startupMark(label); }

void initDesktopLog() { desktopLog().open(); }

void flushDesktopLog() { desktopLog().flush(); }

void addLogSecret(const QString& secret) { desktopLog().addSecret(secret); }

QString mediaMemory()
{
    // Both figures from one read of the process status, so the peak is never
    // behind the current figure it was read with.
    qint64 rss = 0;
    qint64 peak = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            // Cuts off the key and reads the first number after it, given in KiB: "VmRSS:   5120
            // kB" gives 5120 * 1024 = 5242880 bytes, shown as 5MiB.
            const auto kib = [&line](const char* key) {
                return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
            };
            if (line.startsWith("VmRSS:"))
                rss = kib("VmRSS:");
            else if (line.startsWith("VmHWM:"))
                peak = kib("VmHWM:");
        }
    }
    // Used when the status file gave no peak; on Linux ru_maxrss is in KiB as well.
    if (peak == 0) {
        struct rusage usage {};
        if (::getrusage(RUSAGE_SELF, &usage) == 0)
            peak = qint64(usage.ru_maxrss) * 1024;
    }
    peak = std::max(peak, rss);
    return QStringLiteral("rss=%1MiB peakRss=%2MiB").arg(rss / 1048576).arg(peak / 1048576);
}

QString redactSecrets(const QString& text, const QStringList& secrets)
{
    QString out = text;
    if (mayHoldSecret(out))
        out.replace(secretPattern(), QStringLiteral("\\1") + kRedacted);
    // Comes before the replacement by value, so that a secret with a NUL inside it is joined up
    // again and recognised.
    out.remove(QChar(u'\0'));
    // Expects longer secrets first, as addSecret() and secretsToRedact() arrange them. Empty
    // entries are skipped because replacing an empty string would insert the mark between all
    // characters.
    for (const QString& secret : secrets)
        if (!secret.isEmpty())
            out.replace(secret, kRedacted);
    return out;
}

QString readLogFileTail(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    // A file of 10000 bytes with a limit of 4000 is read from byte 6000; a file no longer than the
    // limit is read whole.
    const qint64 start = std::max<qint64>(0, file.size() - limit);
    if (!file.seek(start))
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    QByteArray chunk = file.readAll();
    // Error state and text are saved before close(), which can clear them.
    const bool failed = file.error() != QFileDevice::NoError;
    const QString error = file.errorString();
    file.close();
    if (failed)
        throw std::runtime_error((path + QStringLiteral(": ") + error).toStdString());
    if (start == 0)
        return QString::fromUtf8(chunk);
    // The cut may fall inside a UTF-8 character or between a key and its value, so everything up
    // to the first line break is dropped. A chunk without a line break is kept as it is.
    const qsizetype newline = chunk.indexOf('\n');
    if (newline >= 0)
        chunk.remove(0, newline + 1);
    return QStringLiteral("[Earlier bytes omitted]\n") + QString::fromUtf8(chunk);
}

QByteArray buildDiagnosticReport(const QString& logPath, const QString& header, const QStringList& secrets)
{
    // The current file is read before the old one: a rotation between the two reads then leaves
    // these lines in both parts rather than in neither.
    const QString current = readLogFileTail(logPath, kReportCurrentBytes);
    const QString oldPath = logPath + QStringLiteral(".old");
    const QString old = QFile::exists(oldPath) ? readLogFileTail(oldPath, kReportOldBytes) : QString();
    QString text = header;
    if (!old.isEmpty())
        text += QStringLiteral("\n--- kestu.log.old ---\n") + old;
    text += QStringLiteral("\n--- kestu.log ---\n") + current;
    return redactSecrets(text, secrets).toUtf8();
}

namespace {

// Every secret the report must not show: the given one, those the log was
// told about, and every secret the store holds (other accounts' tokens too).
QCoro::Task<QStringList> secretsToRedact(QString secret)
{
    QStringList all = desktopLog().secrets();
    // An unreadable store does not stop the report; it is logged, and redaction goes on with the
    // secrets known from elsewhere.
    try {
        auto stored = secretStore().readAll();
        all += co_await stored;
    } catch (const std::exception& e) {
        dlog(QStringLiteral("desktop log: could not read the stored secrets: ") + QString::fromUtf8(e.what()));
    }
    if (!secret.isEmpty())
        all.append(secret);
    all.removeDuplicates();
    // Appending broke the longest-first order that redactSecrets() relies on, so it is restored
    // here.
    std::stable_sort(all.begin(), all.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    co_return all;
}

}  // namespace

QCoro::Task<QString> readLogTail(int lines)
{
    DesktopLog& log = desktopLog();
    if (!log.isOpen())
        co_return QStringLiteral("no log on this platform");
    const QString path = log.path();
    // Path and flush handle are taken before the first suspension, as the log may be replaced
    // while this coroutine waits.
    const std::function<void()> flush = DesktopLogAccess::flusher(log);
    const QString noSecret;
    const QStringList secrets = co_await secretsToRedact(noSecret);
    // GCC 12 mishandles temporaries inside a co_await expression: the work
    // and the task are named first.
    std::function<QString()> work = [flush, path, secrets, lines]() -> QString {
        try {
            flush();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            QString text = QString::fromUtf8(file.readAll());
            // Without this the final line break would count as an empty last line: for "a\nb\n"
            // and one line asked, the answer is "b", not an empty text.
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            QStringList all = text.split(QLatin1Char('\n'));
            // Of 5 lines with 2 asked, mid(3) keeps the last two. Zero or a negative number gives
            // an empty text.
            if (all.size() > lines)
                all = all.mid(all.size() - std::max(lines, 0));
            // Lines were redacted when written, but a secret the log learned of later can still
            // stand in older ones.
            return redactSecrets(all.join(QLatin1Char('\n')), secrets);
        } catch (const std::exception& e) {
            return QStringLiteral("could not read the log: ") + QString::fromUtf8(e.what());
        }
    };
    auto task = onWorker<QString>(std::move(work));
    const QString tail = co_await task;
    co_return tail;
}

QCoro::Task<QByteArray> readDiagnosticReport(QString secret)
{
    DesktopLog& log = desktopLog();
    if (!log.isOpen())
        throw DiagnosticLogError("no diagnostic log");
    const QString path = log.path();
    const QStringList secrets = co_await secretsToRedact(secret);

    const QDateTime local = QDateTime::currentDateTime();
    // offsetFromUtc() counts seconds, so 7200 is shown as 120 minutes. Both time figures come from
    // the same reading of the clock.
    const QString header = QStringLiteral("%1 v%2 — %3 %4\nCollected at %5; app timestamps local (offset %6 minutes)\n")
                               .arg(QLatin1String(kAppDisplayName), QLatin1String(kAppVersion), QSysInfo::kernelType(),
                                    QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") +
                                        QSysInfo::kernelVersion() + QLatin1Char(')'),
                                    local.toUTC().toString(Qt::ISODateWithMs))
                               .arg(local.offsetFromUtc() / 60);
    // Flushes first so that the queued lines are part of the report. Unlike in readLogTail(), a
    // read error is not turned into text: onWorker() carries it to the caller.
    std::function<QByteArray()> work = [flush = DesktopLogAccess::flusher(log), path, header, secrets] {
        flush();
        return buildDiagnosticReport(path, header, secrets);
    };
    auto task = onWorker<QByteArray>(std::move(work));
    const QByteArray report = co_await task;
    co_return report;
}

}  // namespace kestu
