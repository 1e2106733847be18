// velk-sfu: the test media server as a program of its own.
//
//   VELK_SFU_SECRET=<signing secret> velk-sfu --port 7880 [--address 127.0.0.1]
//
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
    const QCommandLineOption port({"p", "port"}, "Port to listen on (0: any free one).", "port", "7880");
    const QCommandLineOption address("address", "Address to listen on.", "address", "127.0.0.1");
    parser.addOptions({port, address});
    parser.process(app);

    kestu::devserver::SfuOptions options;
    options.port = quint16(parser.value(port).toUInt());
    options.address = QHostAddress(parser.value(address));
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
