// velk-devserver: the local server for development and demonstration.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <QtCore/QCommandLineParser>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>

#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/online_library.h"
#include "devserver/server.h"
#include "devserver/sfu.h"

using namespace kestu::devserver;

namespace {

void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is block-buffered by default. Without the flush, a program waiting for the
    // "listening on" line might not see it while the server runs.
    std::fflush(stdout);
}

// Read end first, write end second. Global because a signal handler gets no argument of its own
// through which to reach the pipe.
int stopPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls and allocation are not allowed but write() is. It only
// wakes the event loop; the notifier set up in quitOnStopSignals does the actual stopping.
void onStopSignal(int)
{
    const char byte = 1;
    // The result can be ignored: the write end does not block, and if the pipe were full, a
    // wake-up would already be waiting in it.
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

// Ctrl-C or a TERM ends the event loop, so that the server stops as it does
// on any other end: one in memory takes its media folder with it. A second
// signal ends the process at once, should the stop hang.
void quitOnStopSignals(QCoreApplication& app)
{
    // If there is no pipe, the signals keep their default effect and end the process directly.
    // Close-on-exec keeps both ends out of programs started from here.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        // The byte is never read, so the pipe stays readable and the notifier would fire again and
        // again if it were left on.
        notifier->setEnabled(false);
        // With the default actions back, a second signal kills the process even if the shutdown
        // after quit() does not finish.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are restarted where possible, instead of failing
    // with EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    // The handlers are installed last, when the pipe and its notifier are ready to receive the
    // byte.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

// Returns 2 for an option value rejected here and 1 when a server cannot start; otherwise the
// event loop's result. The server and the library are declared after `app`, so they are destroyed
// before it.
int main(int argc, char** argv)
{
    // Avatars and demo pictures are drawn without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the variable has to be set before it.
    // A platform the user has set is kept.
    QGuiApplication app(argc, argv);
    // Must precede the lookup of the default data folder, whose path is built from the application
    // name.
    QCoreApplication::setApplicationName(QStringLiteral("velk-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local Velk server for development and demonstration."));
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Keep everything in DIR."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption memoryOption(QStringLiteral("memory"), QStringLiteral("Keep everything in memory."));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Listen on port N (default 8765, 0: any free one)."),
                                        QStringLiteral("N"), QStringLiteral("8765"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Listen on ADDR (default 127.0.0.1)."), QStringLiteral("ADDR"),
                                          QStringLiteral("127.0.0.1"));
    const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Seed the demo world."));
    const QCommandLineOption chatterOption(
        QStringLiteral("demo-chatter"),
        QStringLiteral("With --demo: a demo user posts into the long demo chat every N seconds."), QStringLiteral("N"),
        QStringLiteral("0"));
    const QCommandLineOption updatesOption(
        QStringLiteral("updates"), QStringLiteral("Serve the update manifests and archives in DIR under /download/."),
        QStringLiteral("DIR"));
    const QCommandLineOption manyChatsOption(
        QStringLiteral("demo-chats"), QStringLiteral("With --demo: N more groups for the first demo account."),
        QStringLiteral("N"));
    // The environment variable is passed as the default value. isSet() stays false for it, which
    // is why the code below asks whether the value is empty; the same holds for the media ports.
    const QCommandLineOption sfuPortOption(
        QStringLiteral("sfu-port"),
        QStringLiteral("The voice rooms' media server listens on port N, started at once (default: any free one, "
                       "at the first join; VELK_SFU_PORT). Its token secret comes from VELK_SFU_SECRET when set."),
        QStringLiteral("N"), qEnvironmentVariable("VELK_SFU_PORT"));
    const QCommandLineOption sfuMediaOption(
        QStringLiteral("sfu-media-ports"),
        QStringLiteral("UDP ports the media server's media take, <first>-<last> (VELK_SFU_MEDIA_PORTS)."),
        QStringLiteral("RANGE"), qEnvironmentVariable("VELK_SFU_MEDIA_PORTS"));
    const QCommandLineOption libraryPortOption(
        QStringLiteral("library-port"),
        QStringLiteral("Serve the online library of generated classic texts on port N (0: any free one)."),
        QStringLiteral("N"));
    // Shortened limits and a slowed seeding, for the tests that run this program.
    QCommandLineOption headLimitOption(QStringLiteral("head-limit-ms"),
                                       QStringLiteral("Close a connection whose request head takes over N ms."),
                                       QStringLiteral("N"));
    QCommandLineOption signInIdleOption(
        QStringLiteral("sign-in-idle-ms"),
        QStringLiteral("Close a WebSocket that neither signs in nor sends anything for N ms."), QStringLiteral("N"));
    QCommandLineOption guestLimitOption(
        QStringLiteral("guest-limit"),
        QStringLiteral("Hold at most N connections that have not signed in (default: a quarter of the open-files "
                       "limit)."),
        QStringLiteral("N"));
    QCommandLineOption seedPauseOption(QStringLiteral("seed-pause-ms"),
                                       QStringLiteral("With --demo: pause N ms after each seeding stage."),
                                       QStringLiteral("N"));
    QCommandLineOption boardLimitOption(QStringLiteral("board-size-limit"),
                                        QStringLiteral("A space's boards may hold N bytes together."),
                                        QStringLiteral("N"));
    // Goes through pointers so that the options themselves are changed, and comes before
    // addOptions, since the parser keeps copies.
    for (QCommandLineOption* hidden :
         {&headLimitOption, &signInIdleOption, &guestLimitOption, &seedPauseOption, &boardLimitOption})
        hidden->setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({dataOption, memoryOption, portOption, listenOption, demoOption, chatterOption, updatesOption,
                       manyChatsOption, sfuPortOption, sfuMediaOption, libraryPortOption, headLimitOption, signInIdleOption,
                       guestLimitOption, seedPauseOption, boardLimitOption});
    // Does not return for --help or an unknown option: it prints its text and ends the process.
    parser.process(app);

    Options options;
    options.memory = parser.isSet(memoryOption);
    if (parser.isSet(updatesOption))
        options.updatesDir = QDir(parser.value(updatesOption)).absolutePath();
    // Made absolute at once, so a relative DIR means the folder the program was started in, even
    // if the working directory changes later.
    options.dataDir = parser.isSet(dataOption)
                          ? QDir(parser.value(dataOption)).absolutePath()
                          : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // toUInt already fails on "abc" and "-1". The range test catches numbers that parse but do not
    // fit: 70000 would be cut to 4464 by the conversion to quint16.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "velk-devserver: --port wants a number from 0 to 65535\n");
        return 2;
    }
    options.port = quint16(port);
    // Each option is paired with the address of its field, so one loop can check and store all
    // four. An option that is not given leaves the default in Options untouched.
    for (auto [option, field] : {std::pair{&headLimitOption, &options.headTimeoutMs},
                                 std::pair{&signInIdleOption, &options.signInIdleMs},
                                 std::pair{&guestLimitOption, &options.guestLimit},
                                 std::pair{&seedPauseOption, &options.seedPauseMs}}) {
        if (!parser.isSet(*option))
            continue;
        const int ms = parser.value(*option).toInt(&ok);
        if (!ok || ms < 0) {
            std::fprintf(stderr, "velk-devserver: --%s wants a number of milliseconds\n",
                         option->names().constFirst().toUtf8().constData());
            return 2;
        }
        *field = ms;
    }
    if (parser.isSet(boardLimitOption)) {
        // Kept out of the loop above because it is read as 64 bits: a limit of 3000000000 bytes
        // does not fit an int.
        const qint64 bytes = parser.value(boardLimitOption).toLongLong(&ok);
        if (!ok || bytes < 0) {
            std::fprintf(stderr, "velk-devserver: --board-size-limit wants a number of bytes\n");
            return 2;
        }
        options.boardSizeLimit = bytes;
    }
    // Only a numeric address is accepted; no host name is looked up.
    if (!options.address.setAddress(parser.value(listenOption))) {
        std::fprintf(stderr, "velk-devserver: --listen wants an IP address\n");
        return 2;
    }
    if (!parser.value(sfuPortOption).isEmpty()) {
        const uint sfuPort = parser.value(sfuPortOption).toUInt(&ok);
        if (!ok || sfuPort > 65535) {
            std::fprintf(stderr, "velk-devserver: --sfu-port wants a number from 0 to 65535\n");
            return 2;
        }
        options.sfuPort = quint16(sfuPort);
    }
    if (!parser.value(sfuMediaOption).isEmpty()) {
        // Parsed into a temporary, of which just the two port bounds are taken over.
        SfuOptions range;
        if (!parseSfuMediaPorts(parser.value(sfuMediaOption), range)) {
            std::fprintf(stderr, "velk-devserver: --sfu-media-ports wants <first>-<last>, such as 50000-50100\n");
            return 2;
        }
        options.sfuMediaPortMin = range.mediaPortMin;
        options.sfuMediaPortMax = range.mediaPortMax;
    }
    options.sfuSecret = qgetenv("VELK_SFU_SECRET");

    // Lines for people go to the console and, with a data folder, to its log.
    std::shared_ptr<QFile> log;
    // A server in memory creates no folder and writes no log. If the folder or the file cannot be
    // had, the lines still go to the console.
    if (!options.memory && QDir().mkpath(options.dataDir)) {
        log = std::make_shared<QFile>(options.dataDir + QStringLiteral("/devserver.log"));
        if (!log->open(QIODevice::Append | QIODevice::Text))
            log.reset();
    }
    // The lambda holds its own share of the log, so the file stays open as long as any copy of
    // `say` exists. It has to be in place before the server is built from these options.
    options.say = [log](const QString& line) {
        print(line);
        if (log) {
            log->write((QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + u' ' + line + u'\n').toUtf8());
            // Flushed line by line, so the log is up to date even when the process is killed.
            log->flush();
        }
    };

    Server server(options);
    QString error;
    // Nothing is seeded or announced unless the start succeeds.
    if (!server.start(&error)) {
        std::fprintf(stderr, "velk-devserver: %s\n", error.toUtf8().constData());
        return 1;
    }
    // Seeding runs before the event loop takes any connection; "listening on"
    // comes last, so whoever waits for it finds the accounts above it.
    if (!options.memory)
        options.say(QStringLiteral("data in %1").arg(options.dataDir));
    if (parser.isSet(demoOption)) {
        const auto accounts = seedDemo(server);
        for (const DemoAccount& account : accounts)
            options.say(QStringLiteral("demo account: %1 %2").arg(account.username, account.password));
        // The extra groups go to the first account, so the list must not be empty when front() is
        // called. A value that is no number counts as 0.
        if (!accounts.empty() && parser.isSet(manyChatsOption))
            seedManyChats(server, accounts.front().username, parser.value(manyChatsOption).toInt());
    }
    // Without --demo the chatter interval is ignored.
    if (parser.isSet(demoOption))
        startDemoChatter(server, parser.value(chatterOption).toInt());
    startReminderDelivery(server);
    // Port 0 counts as not given: the media server is then not started here.
    if (options.sfuPort) {
        const QString sfuUrl = startVoiceMediaServer(server);
        if (sfuUrl.isEmpty()) {
            std::fprintf(stderr, "velk-devserver: the media server cannot listen, or webrtcbin is missing\n");
            return 1;
        }
        options.say(QStringLiteral("media server on %1").arg(sfuUrl));
    }
    // Declared outside the block so that it lives as long as main; inside, it would be gone before
    // the event loop served its first request.
    OnlineLibrarySite library;
    if (parser.isSet(libraryPortOption)) {
        const uint libraryPort = parser.value(libraryPortOption).toUInt(&ok);
        if (!ok || libraryPort > 65535) {
            std::fprintf(stderr, "velk-devserver: --library-port wants a number from 0 to 65535\n");
            return 2;
        }
        if (!library.listen(options.address, quint16(libraryPort))) {
            std::fprintf(stderr, "velk-devserver: the online library cannot listen on port %u\n", libraryPort);
            return 1;
        }
        options.say(QStringLiteral("online library on http://%1/").arg(library.hostName()));
    }
    // An IPv6 address contains colons itself. In a URL it needs brackets, so that the colon before
    // the port can be told apart.
    const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + options.address.toString() + u']'
                             : options.address.toString();
    // Listening on all interfaces counts as well, since the wildcard address is not a loopback
    // one.
    if (!options.address.isLoopback())
        options.say(QStringLiteral("warning: listening on %1, reachable from other machines; this server is for "
                                   "development only and speaks plain ws:// and http://")
                        .arg(options.address.toString()));
    // Only from here: a signal during the seeding above still ends the
    // process at once (the next server in memory sweeps what it left).
    quitOnStopSignals(app);
    // Asks the server for its port instead of taking it from the options: with --port 0 the system
    // picks one, and this line is where a caller learns it.
    options.say(QStringLiteral("listening on ws://%1:%2/ws").arg(host).arg(server.port()));
    // Returns once quit() is called; leaving main then destroys the library and the server in an
    // orderly way.
    return app.exec();
}
