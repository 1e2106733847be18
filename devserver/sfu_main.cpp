// velk-sfu: the test media server as a program of its own.
//
//   VELK_SFU_SECRET=<signing secret> velk-sfu --port 7880 [--address 127.0.0.1]
//       [--media-ports 50000-50100]
//
// VELK_SFU_PORT and VELK_SFU_MEDIA_PORTS stand in for the options left out.
// The secret comes from the environment, not the command line, where every
// user of the machine could read it. Prints "listening <url>" once it takes
// connections.
#include <cstdio>

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>

#include "devserver/sfu.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QString defaultPort = qEnvironmentVariable("VELK_SFU_PORT", QStringLiteral("7880"));
    const QCommandLineOption port({"p", "port"}, "Port to listen on (0: any free one).", "port", defaultPort);
    const QCommandLineOption address("address", "Address to listen on; media candidates use it alone.", "address",
                                     "127.0.0.1");
    const QCommandLineOption mediaPorts("media-ports", "UDP ports media take, <first>-<last> (default: any).",
                                        "range", qEnvironmentVariable("VELK_SFU_MEDIA_PORTS"));
    parser.addOptions({port, address, mediaPorts});
    parser.process(app);

    kestu::devserver::SfuOptions options;
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        std::fprintf(stderr, "velk-sfu: --port wants a number from 0 to 65535\n");
        return 2;
    }
    options.port = quint16(portNumber);
    options.address = QHostAddress(parser.value(address));
    if (!parser.value(mediaPorts).isEmpty() && !kestu::devserver::parseSfuMediaPorts(parser.value(mediaPorts), options)) {
        std::fprintf(stderr, "velk-sfu: --media-ports wants <first>-<last>, such as 50000-50100\n");
        return 2;
    }
    options.secret = qgetenv("VELK_SFU_SECRET");
    if (options.secret.isEmpty()) {
        std::fprintf(stderr, "velk-sfu: a signing secret is needed in VELK_SFU_SECRET\n");
        return 2;
    }
    kestu::devserver::TestSfu sfu(options);
    if (!sfu.start()) {
        std::fprintf(stderr, "velk-sfu: cannot listen, or webrtcbin is missing\n");
        return 1;
    }
    std::printf("listening %s\n", qPrintable(sfu.url()));
    std::fflush(stdout);
    return app.exec();
}
