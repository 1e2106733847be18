// The test media server run as its own program, for the benchmarks that
// measure what forwarding costs it: waiting on the event loop, starting it
// with a signing secret, and reading the CPU time it used.
#pragma once

#include <unistd.h>

#include <functional>

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

namespace kestu::bench {

// Runs the event loop until `done` or `ms` pass; whether it is done.
inline bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Starts the media server program `program` on a free port with `secret`;
// its address, or empty when it did not start within 10 s.
inline QString startSfuProcess(QProcess& sfu, const QString& program, const QByteArray& secret)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELK_SFU_SECRET"), QString::fromLatin1(secret));
    sfu.setProcessEnvironment(environment);
    sfu.start(program, {QStringLiteral("--port"), QStringLiteral("0")});
    QString url;
    spinUntil([&] {
        const QByteArray line = sfu.readLine();
        if (line.startsWith("listening "))
            url = QString::fromLatin1(line.mid(10).trimmed());
        return !url.isEmpty() || sfu.state() == QProcess::NotRunning;
    }, 10000);
    return url;
}

// CPU seconds a process used so far (user + system), from /proc.
inline double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace kestu::bench
