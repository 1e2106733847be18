/*
 * Swaps the process-wide log for one that writes to a file in a temporary folder, and answers
 * queries by reading that file back. Each query reads it afresh, so it sees what was logged up to
 * that call.
 */
#include "tests/support/log_capture.h"

#include <memory>

#include <QtCore/QFile>

#include "app/core/desktop_log.h"

namespace kestu::tests {

LogCapture::LogCapture()
{
    DesktopLog::Options options;
    options.folder = _dir.path();
    options.console = false;
    auto log = std::make_unique<DesktopLog>(options);
    log->open();
    setDesktopLog(std::move(log));
}

LogCapture::~LogCapture() { setDesktopLog(nullptr); }

QStringList LogCapture::lines() const
{
    // Text the log still holds in memory would otherwise be absent from the file.
    desktopLog().flush();
    QFile file(desktopLog().path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // "YYYY-MM-DDTHH:MM:SS text"
        const qsizetype blank = line.indexOf(' ');
        // The piece after the final newline is empty, has no blank and is skipped.
        if (blank > 0)
            out << QString::fromUtf8(line.mid(blank + 1));
    }
    return out;
}

int LogCapture::count(const QString& part) const
{
    int n = 0;
    for (const QString& line : lines())
        n += line.contains(part) ? 1 : 0;
    return n;
}

}  // namespace kestu::tests
