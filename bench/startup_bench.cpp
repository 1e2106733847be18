// The program's start, measured from outside as a user meets it: the program
// itself against the in-process local server, offscreen (and on the X
// display named by DISPLAY, where one is set). Figures, each with its goal:
//
// - exec → chat list drawn on a second start, with a stored account and 200
//   chats in the cache (goal ≤ 250 ms), median of 5;
// - resident memory at the sign-in screen from a fresh home folder (goal
//   ≤ 42 MiB) and at the chat list with 200 chats (goal ≤ 55 MiB);
// - the shared libraries mapped at the chat list, and whether any of them is
//   a playback, call or camera library (goal: none).
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include "app/core/app_paths.h"
#include "app/core/prefs.h"
#include "app/core/secret_store.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"

namespace kestu::bench {
namespace {

// File-name prefixes of the libraries the start must leave out.
const char* const startupLeftOut[] = {
    "libmpv.so", "libavcodec.so", "libavformat.so", "libgstreamer-1.0.so", "libgstwebrtc-1.0.so",
    "libkestu_call_media.so", "libkestu_media_devices.so", "libgstreamermediaplugin.so", "libffmpegmediaplugin.so",
};

template <typename Ready>
bool startupSpin(Ready ready, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(500);
    }
    return true;
}

struct StartupRun {
    double drawnMs = -1;   // exec → the awaited mark
    double rssMiB = -1;    // at the mark, once settled
    int libraries = 0;     // shared libraries mapped then
    QStringList leftOutFound;
    QByteArray marks;  // the start's "startup:" lines
};

// One start of the program in `home` on `platform`: waits for the log line
// `mark` (of this start), reads its memory and maps, and ends it.
StartupRun startupRunOnce(const QString& programPath, const QString& home, const QString& platform, const QString& server,
                          const QString& mark)
{
    const QString folder = home + QStringLiteral("/Velk/Velk");
    QDir().mkpath(folder);
    const QString logPath = folder + QStringLiteral("/kestu.log");
    QFile::remove(logPath);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(name), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + "/no-bus");
    environment.insert(QStringLiteral("KESTU_SERVER"), server);
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    StartupRun run;
    QElapsedTimer sinceExec;
    sinceExec.start();
    program.start(programPath, {});
    const QByteArray wanted = ("startup: " + mark).toUtf8();
    const bool reached = startupSpin(
        [&] {
            QFile log(logPath);
            return program.state() == QProcess::NotRunning
                   || (log.open(QIODevice::ReadOnly) && log.readAll().contains(wanted));
        },
        30000);
    if (reached && program.state() == QProcess::Running) {
        run.drawnMs = double(sinceExec.nsecsElapsed()) / 1e6;
        // What the screen holds once it has settled, not mid-way.
        startupSpin([] { return false; }, 1500);
        QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    run.rssMiB = line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
        }
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        QSet<QByteArray> libraries;
        if (maps.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : maps.readAll().split('\n')) {
                const int slash = line.indexOf('/');
                if (slash < 0 || !line.contains(".so"))
                    continue;
                const QByteArray path = line.mid(slash);
                libraries.insert(path);
                const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
                for (const char* prefix : startupLeftOut)
                    if (name.startsWith(prefix) && !run.leftOutFound.contains(QString::fromLatin1(prefix)))
                        run.leftOutFound << QString::fromLatin1(prefix);
            }
        }
        run.libraries = int(libraries.size());
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray& line : log.readAll().split('\n'))
                if (line.contains("startup: "))
                    run.marks += "    " + line.mid(line.indexOf("startup: ") + 9) + '\n';
    }
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return run;
}

double startupMedian(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Signs the account in the way the program would, so the program finds it
// stored in `home`: its session, its token in the private secrets file.
bool startupStoreAccount(const QString& home, const QString& server)
{
    const QString folder = home + QStringLiteral("/Velk/Velk");
    QDir().mkpath(folder);
    setAppSupportDir(folder);
    setPrefs(std::make_unique<Prefs>(folder));
    setSecretStore(std::make_unique<SecretStore>(nullptr, folder));
    ServerConfig::reset();
    ServerConfig::setRunServer(server);
    setSession(std::make_unique<Session>());
    bool done = false, ok = false;
    auto signIn = [&]() -> QCoro::Task<void> {
        try {
            co_await session().login(QStringLiteral("amy"), QStringLiteral("secret-amy"));
            ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_startup: sign-in failed: %s\n", e.what());
        }
        done = true;
    };
    auto task = signIn();
    startupSpin([&] { return done; }, 20000);
    setSession(nullptr);
    setSecretStore(nullptr);
    setPrefs(nullptr);
    return ok;
}

// Every program given is measured in turn, start by start, so a busy
// machine weighs on each alike.
int startupMeasure(const QStringList& programs, const QString& platform, const QString& server)
{
    struct Figures {
        QTemporaryDir fresh, stored;
        std::vector<double> signInRss, drawn, listRss;
        StartupRun list;
    };
    std::vector<std::unique_ptr<Figures>> all;
    for (const QString& program : programs) {
        auto figures = std::make_unique<Figures>();
        if (!startupStoreAccount(figures->stored.path(), server))
            return 1;
        // The first start fills the cache; the second starts read it.
        startupRunOnce(program, figures->stored.path(), platform, server, QStringLiteral("chat list from server"));
        all.push_back(std::move(figures));
    }
    for (int i = 0; i < 5; ++i) {
        for (qsizetype p = 0; p < programs.size(); ++p) {
            Figures& f = *all[std::size_t(p)];
            // The sign-in screen from a fresh home folder.
            QDir(f.fresh.path()).removeRecursively();
            QDir().mkpath(f.fresh.path());
            const StartupRun signIn =
                startupRunOnce(programs[p], f.fresh.path(), platform, server, QStringLiteral("sign-in shown"));
            if (signIn.rssMiB > 0)
                f.signInRss.push_back(signIn.rssMiB);
            f.list = startupRunOnce(programs[p], f.stored.path(), platform, server, QStringLiteral("chat list drawn"));
            if (f.list.drawnMs > 0) {
                f.drawn.push_back(f.list.drawnMs);
                f.listRss.push_back(f.list.rssMiB);
            }
        }
    }
    const QByteArray name = platform.toLatin1();
    int failed = 0;
    for (qsizetype p = 0; p < programs.size(); ++p) {
        const Figures& f = *all[std::size_t(p)];
        const QByteArray which = programs.size() > 1 ? " " + programs[p].toUtf8() : QByteArray();
        std::printf("startup (%s)%s: exec -> chat list drawn, second start, 200 chats: %.0f ms (goal <= 250 ms)\n",
                    name.constData(), which.constData(), startupMedian(f.drawn));
        std::printf("startup (%s)%s: resident memory at the sign-in screen: %.1f MiB (goal <= 42 MiB)\n",
                    name.constData(), which.constData(), startupMedian(f.signInRss));
        std::printf("startup (%s)%s: resident memory at the chat list, 200 chats: %.1f MiB (goal <= 55 MiB)\n",
                    name.constData(), which.constData(), startupMedian(f.listRss));
        std::printf("startup (%s)%s: shared libraries mapped at the chat list: %d; playback, call or camera ones: "
                    "%s (goal: none)\n",
                    name.constData(), which.constData(), f.list.libraries,
                    f.list.leftOutFound.isEmpty() ? "none"
                                                  : f.list.leftOutFound.join(QLatin1Char(' ')).toUtf8().constData());
        std::printf("startup (%s)%s: the last second start's own marks:\n%s", name.constData(), which.constData(),
                    f.list.marks.constData());
        const bool met = !f.drawn.empty() && startupMedian(f.drawn) <= 250 && !f.signInRss.empty()
                         && startupMedian(f.signInRss) <= 42 && startupMedian(f.listRss) <= 55
                         && f.list.leftOutFound.isEmpty();
        failed |= met ? 0 : 1;
    }
    return failed;
}

}  // namespace
}  // namespace kestu::bench

int main(int argc, char** argv)
{
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kestu::devserver::Options options = kestu::devserver::Options::inMemory();
    options.say = [](const QString&) {};
    kestu::devserver::Server server(options);
    if (!server.start())
        return 1;
    kestu::devserver::createAccount(server, {QStringLiteral("amy"), QStringLiteral("amy@example.com"),
                                             QStringLiteral("secret-amy"), QStringLiteral("Amy"), true});
    kestu::devserver::seedManyChats(server, QStringLiteral("amy"), 200);
    const QString address = QStringLiteral("127.0.0.1:") + QString::number(server.port());
    // The programs to measure side by side (an older build, say); the one
    // built with this benchmark when none is named.
    QStringList programs = app.arguments().mid(1);
    if (programs.isEmpty())
        programs << QStringLiteral(KESTU_PROGRAM);
    int failed = kestu::bench::startupMeasure(programs, QStringLiteral("offscreen"), address);
    if (!display.isEmpty())
        failed |= kestu::bench::startupMeasure(programs, QStringLiteral("xcb"), address);
    return failed;
}
