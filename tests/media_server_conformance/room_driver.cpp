// Our room client without a screen, for the conformance test: joins a room,
// publishes a tone, subscribes to every remote microphone and says what it
// hears. Lines on standard output:
//
//   joined <participant sid>
//   heard <identity> <frequency Hz> <rms>   (once per participant, after a second of sound)
//   left
//
// "leave" on standard input, or its end, leaves the room.
//
//   velk-room-driver <url> <token> <tone Hz>
#include <cstdio>
#include <set>

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include "platform/sfu_room.h"
#include "tests/support/heard_tracks.h"

using namespace kestu;

namespace {

void driverSay(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: velk-room-driver <url> <token> <tone Hz>\n");
        return 2;
    }
    tests::HeardTracks heard;
    platform::RtcMediaSettings settings;
    settings.remoteAudioTap = [&heard](const QString& track, const float* s, int n) { heard.hear(track, s, n); };
    std::unique_ptr<platform::RtcEngine> engine;
    try {
        engine = platform::makeGstRtcEngine(settings);
    } catch (const platform::RtcError& error) {
        std::fprintf(stderr, "velk-room-driver: %s\n", error.what());
        return 1;
    }
    auto room = platform::makeLiveKitRoom(*engine);
    std::shared_ptr<platform::RtcLocalTrack> tone;
    std::set<QString> told;

    // As the voice rooms do: every remote microphone is asked for.
    const auto subscribeAll = [&] {
        for (const auto& p : room->remoteParticipants())
            for (const auto& t : p.publications)
                if (t.source == platform::SfuTrackSource::microphone && !t.subscribed)
                    room->setSubscribed(t.sid, true);
    };
    room->events.trackPublished = [&](const platform::SfuParticipant&, const platform::SfuPublication&) {
        subscribeAll();
    };
    room->events.participantConnected = [&](const platform::SfuParticipant&) { subscribeAll(); };
    room->events.disconnected = [&](platform::SfuDisconnectReason reason) {
        driverSay(QStringLiteral("left ") + platform::sfuDisconnectReasonName(reason));
        app.exit(0);
    };

    QTimer listening;
    listening.setInterval(100);
    QObject::connect(&listening, &QTimer::timeout, [&] {
        for (const auto& p : room->remoteParticipants()) {
            const platform::SfuPublication* mic = p.bySource(platform::SfuTrackSource::microphone);
            if (told.count(p.identity) || !mic || !mic->subscribed || mic->trackId.isEmpty())
                continue;
            const auto samples = heard.last(mic->trackId, 48000);
            if (samples.empty())
                continue;
            const auto [hz, rms] = tests::measureTone({samples.end() - 12000, samples.end()});
            told.insert(p.identity);
            driverSay(QStringLiteral("heard %1 %2 %3").arg(p.identity).arg(hz, 0, 'f', 1).arg(rms, 0, 'f', 3));
        }
    });

    room->connect(QUrl(args[1]), args[2], [&](const QString& error) {
        if (!error.isEmpty()) {
            std::fprintf(stderr, "velk-room-driver: %s\n", error.toUtf8().constData());
            app.exit(1);
            return;
        }
        driverSay(QStringLiteral("joined ") + room->localParticipant().sid);
        tone = engine->openAudioSource(
            QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=%1").arg(args[3].toInt()));
        room->publishTrack(tone, platform::SfuTrackSource::microphone, [](const QString& error) {
            if (!error.isEmpty())
                std::fprintf(stderr, "velk-room-driver: publishing: %s\n", error.toUtf8().constData());
        });
        subscribeAll();
        listening.start();
    });

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin) || QByteArray(line).trimmed() == "leave") {
            input.setEnabled(false);
            room->disconnect();
            // A room that never joined says nothing on leaving.
            QTimer::singleShot(0, &app, [&] { app.exit(0); });
        }
    });
    const int code = app.exec();
    room.reset();
    tone.reset();
    return code;
}
