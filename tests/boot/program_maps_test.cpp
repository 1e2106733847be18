// The program as a user starts it maps none of the playback, call or camera
// stacks: neither its link line nor its memory at the sign-in screen holds
// them. Each is opened the first time its feature needs it.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "tests/support/wait.h"

namespace kestu {
namespace {

// File-name prefixes of what the start must leave out: libmpv and FFmpeg's
// libraries, GStreamer with webrtcbin, the program's call and device modules,
// Qt Multimedia with its backends, the sound server's client library, the
// updater's archive library, the audio tag reader, and the document reader's
// libzip with the libcrypto it brings (also the uploads' digests), and the
// updater's signature library.
const QStringList programMapsLeftOut = {
    QStringLiteral("libmpv.so"),          QStringLiteral("libavcodec.so"),
    QStringLiteral("libavformat.so"),     QStringLiteral("libavfilter.so"),
    QStringLiteral("libswscale.so"),      QStringLiteral("libgstreamer-1.0.so"),
    QStringLiteral("libgstwebrtc-1.0.so"), QStringLiteral("libkestu_call_media.so"),
    QStringLiteral("libkestu_media_devices.so"), QStringLiteral("libgstreamermediaplugin.so"),
    QStringLiteral("libffmpegmediaplugin.so"), QStringLiteral("libQt6Multimedia.so"),
    QStringLiteral("libpulse.so"),        QStringLiteral("libarchive.so"),
    QStringLiteral("libtag.so"),          QStringLiteral("libkestu_audio_tags.so"),
    QStringLiteral("libzip.so"),          QStringLiteral("libcrypto.so"),
    QStringLiteral("libsodium.so"),
};

// The left-out libraries among the paths in `text` (lines of ldd or of
// /proc/PID/maps).
QStringList programMapsFound(const QByteArray& text)
{
    QStringList found;
    for (const QByteArray& line : text.split('\n')) {
        for (const QByteArray& word : line.split(' ')) {
            const QByteArray name = word.mid(word.lastIndexOf('/') + 1);
            for (const QString& prefix : programMapsLeftOut)
                if (name.startsWith(prefix.toUtf8()) && !found.contains(prefix))
                    found << prefix;
        }
    }
    return found;
}

TEST(ProgramMaps, TheLinkLineHoldsNoPlaybackCallOrCameraLibrary)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(KESTU_PROGRAM)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QByteArray listed = ldd.readAllStandardOutput();
    ASSERT_TRUE(listed.contains("libQt6Widgets.so")) << listed.toStdString();
    EXPECT_EQ(programMapsFound(listed), QStringList());
}

TEST(ProgramMaps, TheSignInScreenMapsNoPlaybackCallOrCameraLibrary)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(name), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No desktop services: the secret service and the rest stay silent.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    // A loopback port nothing listens on: the sign-in screen needs no server.
    environment.insert(QStringLiteral("KESTU_SERVER"), QStringLiteral("127.0.0.1:9"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KESTU_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const QString log = home.filePath(QStringLiteral("Velk/Velk/kestu.log"));
    const bool shown = tests::waitUntil(
        [&] {
            QFile file(log);
            return program.state() == QProcess::Running && file.open(QIODevice::ReadOnly)
                   && file.readAll().contains("startup: sign-in shown");
        },
        30000);
    QByteArray maps;
    if (shown) {
        // Let the screen draw and settle before reading what it mapped.
        tests::waitUntil([&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("startup: first frame");
        }, 10000);
        QFile file(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        if (file.open(QIODevice::ReadOnly))
            maps = file.readAll();
    }
    program.terminate();
    if (!program.waitForFinished(10000))
        program.kill();
    ASSERT_TRUE(shown) << program.readAll().toStdString();
    ASSERT_TRUE(maps.contains("libQt6Widgets.so"));
    EXPECT_EQ(programMapsFound(maps), QStringList());
}

}  // namespace
}  // namespace kestu
