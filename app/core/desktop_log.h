// The log every part of the program writes through `dlog`.
//
// Each call prints its text to the debug console and, once `initDesktopLog`
// has opened "kestu.log" in the application-support folder, appends one line:
// the local time as YYYY-MM-DDTHH:MM:SS, a blank, the text. Lines reach the
// file strictly in call order, written by one background writer; the file has
// mode 0600 and is moved to "kestu.log.old" whenever it grows past 1 MiB (at
// start-up and while running).
//
// Secrets never reach the log: every text is redacted first (see
// `redactSecrets`), both by pattern ("token=…", "Bearer …", passwords, one-time
// and OAuth codes) and by value for every secret the program has told the log
// about through `addLogSecret`. `SecretStore` does that for every secret it
// reads or writes; code that holds a one-time code, an OAuth code or verifier
// or a password outside the store calls `addLogSecret` before it may log.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorofwd.h>

namespace kestu {

// Appends one line to the log (see above). Never fails; any thread.
void dlog(const QString& text);

// Logs "startup: ", the label, " +", the whole milliseconds since the first
// mark of the run, and "ms". The first mark therefore shows +0ms.
void startupMark(const QString& label);

// "rss=<n>MiB peakRss=<n>MiB": the current and the peak resident memory of the
// process in whole MiB, for the lines of voice, call and media logging.
QString mediaMemory();

// Opens the log file for this run: moves a "kestu.log" larger than 1 MiB to
// "kestu.log.old", then logs "start v" and the version. A failure prints
// "desktop log: " and the reason to the console; the run then logs to the
// console only.
void initDesktopLog();

// Waits until every line logged so far is on disk (before the process ends).
void flushDesktopLog();

// Tells the log a secret value: from now on it is replaced by "[redacted]"
// wherever it appears in a logged line, the log tail and the diagnostic report.
void addLogSecret(const QString& secret);

// The last `lines` lines of the current log, after pending writes, redacted.
// "no log on this platform" when no log file is open; "could not read the
// log: " and the reason when reading fails.
QCoro::Task<QString> readLogTail(int lines);

// The diagnostic report as UTF-8: a header with the version, the system and
// the collection time, then the tails of "kestu.log.old" (at most 1 MiB) and
// "kestu.log" (at most 6 MiB), redacted. `secret` (the session token) and
// every secret the secret store holds or the log was told about become
// "[redacted]". Read and redacted off the UI thread. Throws
// DiagnosticLogError("no diagnostic log") when no log file is open, and
// std::runtime_error when a file cannot be read.
QCoro::Task<QByteArray> readDiagnosticReport(QString secret);

class DiagnosticLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The redaction rule, in order: values after "Bearer " and after secret-like
// keys ("token", "password", "credential", "access_token", "api-key",
// "client secret", "auth_code", "otp", "code_verifier", "?code=" in a URL, …,
// with ":" or "=") become "[redacted]" while the key stays; NUL characters
// are removed; every non-empty entry of `secrets` becomes "[redacted]".
QString redactSecrets(const QString& text, const QStringList& secrets);

// What the report reads of one file: its last `limit` bytes. When the file is
// longer, the partial first line is dropped and "[Earlier bytes omitted]\n"
// put in front. Malformed UTF-8 becomes U+FFFD. Throws std::runtime_error.
QString readLogFileTail(const QString& path, qint64 limit);

// The body of the report, built from plain values (it runs on a worker).
QByteArray buildDiagnosticReport(const QString& logPath, const QString& header, const QStringList& secrets);

inline constexpr qint64 kLogRotateBytes = 1 << 20;

// The log behind `dlog`. The application has one (`desktopLog()`); tests make
// their own with a folder and a clock, and may install it.
class DesktopLog {
public:
    struct Options {
        QString folder;                    // empty: the application-support folder
        std::function<QDateTime()> clock;  // local time; empty: the system clock
        bool console = true;               // echo lines to the debug console
    };

    DesktopLog();
    explicit DesktopLog(Options options);
    ~DesktopLog();  // writes what is queued
    DesktopLog(const DesktopLog&) = delete;
    DesktopLog& operator=(const DesktopLog&) = delete;

    bool open();
    bool isOpen() const;
    QString path() const;

    void write(const QString& text);
    void startupMark(const QString& label);
    void flush();

    void addSecret(const QString& secret);
    QStringList secrets() const;

private:
    friend struct DesktopLogAccess;
    struct State;
    std::shared_ptr<State> _state;
};

// The application's log, created on first use (not yet writing to a file).
DesktopLog& desktopLog();

// Replaces the application's log (tests). Null: a fresh, unopened one next time.
void setDesktopLog(std::unique_ptr<DesktopLog> log);

}  // namespace kestu
