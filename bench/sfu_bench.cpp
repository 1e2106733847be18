// The test media server as its own process: what forwarding three Opus
// publishers to three subscribers (each hears the other two) costs it (goal:
// under 10 % of one core); and the room client taking a join with 50
// participants from a scripted server (goal: under 2 ms, loopback included).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include "bench/sfu_process.h"
#include "devserver/sfu.h"
#include "livekit_rtc.pb.h"
#include "platform/sfu_room.h"

namespace {

using namespace kestu::platform;

// Measures two costs of calls over loopback connections and returns nonzero when a goal is missed.
// forwardingCost starts the media server as a child process, joins three clients that publish a
// tone and hear each other, and compares the server's CPU time with the wall clock. joinHandling
// plays the server itself and times how long the room client takes to accept one prepared join.
// Both wait through spinUntil, which keeps the event loop turning so that callbacks can arrive,
// and both need the application object that main creates first.
int forwardingCost()
{
    // The same secret goes to the server process and into the tokens signed below; with two
    // different ones the joins would be refused.
    const QByteArray secret = QByteArrayLiteral("bench-only signing secret");
    QProcess sfu;
    const QString url = kestu::bench::startSfuProcess(sfu, QStringLiteral(VELK_SFU), secret);
    if (url.isEmpty()) {
        std::printf("forwarding: the media server did not start\n");
        return 1;
    }
    // Held by pointer because the audio tap keeps the address of its client, and because the
    // atomic cannot be moved when the vector grows. The room is declared after the engine it
    // refers to, so it is destroyed before it.
    struct Client {
        std::unique_ptr<RtcEngine> engine;
        std::unique_ptr<SfuRoom> room;
        std::shared_ptr<RtcLocalTrack> tone;
        std::atomic<qint64> samples{0};
    };
    std::vector<std::unique_ptr<Client>> clients;
    const int tones[] = {440, 660, 880};
    for (int i = 0; i < 3; ++i) {
        auto c = std::make_unique<Client>();
        Client* raw = c.get();
        RtcMediaSettings settings;
        settings.remoteAudioTap = [raw](const QString&, const float*, int n) { raw->samples += n; };
        c->engine = makeGstRtcEngine(settings);
        c->room = makeLiveKitRoom(*c->engine);
        bool done = false;
        const QString token = kestu::devserver::signSfuToken("velk", secret, "bench", QString::number(i + 1), "",
                                                             QDateTime::currentSecsSinceEpoch(), 3600);
        c->room->connect(QUrl(url), token, [&](const QString&) { done = true; });
        kestu::bench::spinUntil([&] { return done; }, 10000);
        // A live source produces samples at real-time pace, as a microphone would, instead of as
        // fast as it can.
        c->tone = c->engine->openAudioSource(
            QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=%1").arg(tones[i]));
        done = false;
        c->room->publishTrack(c->tone, SfuTrackSource::microphone, [&](const QString&) { done = true; });
        kestu::bench::spinUntil([&] { return done; }, 10000);
        clients.push_back(std::move(c));
    }
    // Each hears of the others' microphones, not only of the others: a
    // participant is announced before its track.
    kestu::bench::spinUntil([&] {
        // Ready when each client sees both others and a microphone track on each. The
        // subscriptions below need the track's sid, so starting them earlier would leave some out.
        for (auto& c : clients) {
            if (c->room->remoteParticipants().size() < 2)
                return false;
            for (const auto& p : c->room->remoteParticipants())
                if (!p.bySource(SfuTrackSource::microphone))
                    return false;
        }
        return true;
    }, 10000);
    for (auto& c : clients)
        for (const auto& p : c->room->remoteParticipants())
            if (const auto* mic = p.bySource(SfuTrackSource::microphone))
                c->room->setSubscribed(mic->sid, true);
    // Let everything settle, then measure a steady stretch.
    kestu::bench::spinUntil([] { return false; }, 2000);
    // Read after the settling time, so joining and subscribing are not charged to forwarding.
    const double cpuBefore = kestu::bench::processCpuSeconds(sfu.processId());
    qint64 heardBefore = 0;
    for (auto& c : clients)
        heardBefore += c->samples;
    QElapsedTimer wall;
    wall.start();
    // A long stretch evens out some of the machine's own noise.
    kestu::bench::spinUntil([] { return false; }, 15000);
    const double cpu = kestu::bench::processCpuSeconds(sfu.processId()) - cpuBefore;
    // Starts at minus the earlier total, so adding the later totals leaves the samples of this
    // stretch. At 48,000 a second, 4,320,000 samples print as 90 s, which is six streams of 15 s.
    qint64 heard = -heardBefore;
    for (auto& c : clients)
        heard += c->samples;
    // For example, 1.2 s of CPU over 15 s of wall time is 8 % of one core.
    const double share = cpu / (double(wall.elapsed()) / 1000.0) * 100.0;
    std::printf("forwarding 3 publishers to 3 subscribers: %.2f %% of one core (goal under 10 %%), "
                "%.1f s of audio heard in %.1f s\n",
                share, double(heard) / 48000.0, double(wall.elapsed()) / 1000.0);
    // The clients go first, while the server they are connected to still runs.
    clients.clear();
    sfu.terminate();
    sfu.waitForFinished(3000);
    // Sound must have been heard as well: a server that forwarded nothing would use little CPU and
    // meet the goal.
    return share < 10.0 && heard > 0 ? 0 : 1;
}

int joinHandling()
{
    QWebSocketServer server(QStringLiteral("bench"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port, which serverPort() gives back for the address
    // below.
    server.listen(QHostAddress::LocalHost, 0);
    QWebSocket* socket = nullptr;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server,
                     [&] { socket = server.nextPendingConnection(); });
    livekit::SignalResponse response;
    auto* join = response.mutable_join();
    join->mutable_participant()->set_sid("PA_me");
    join->mutable_participant()->set_identity("1");
    for (int i = 0; i < 50; ++i) {
        auto* p = join->add_other_participants();
        p->set_sid("PA_" + std::to_string(i));
        p->set_identity(std::to_string(100 + i));
        // Two tracks for each of the 50 participants make the 100 publications checked in each
        // round.
        for (auto source : {livekit::MICROPHONE, livekit::CAMERA}) {
            auto* t = p->add_tracks();
            t->set_sid("TR_" + std::to_string(i) + "_" + std::to_string(int(source)));
            t->set_source(source);
            t->set_type(source == livekit::MICROPHONE ? livekit::AUDIO : livekit::VIDEO);
        }
    }
    std::string bytes;
    response.SerializeToString(&bytes);
    const QByteArray frame = QByteArray::fromStdString(bytes);

    auto engine = makeGstRtcEngine(RtcMediaSettings{});
    std::vector<double> times;
    for (int round = 0; round < 30; ++round) {
        // Cleared so that the wait below ends on this round's connection and not on the previous
        // socket.
        socket = nullptr;
        auto room = makeLiveKitRoom(*engine);
        int published = 0;
        room->events.trackPublished = [&](const SfuParticipant&, const SfuPublication&) { ++published; };
        bool done = false;
        room->connect(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())), "token",
                      [&](const QString&) { done = true; });
        kestu::bench::spinUntil([&] { return socket != nullptr; }, 5000);
        // Started once the connection stands, so the handshake is not timed.
        QElapsedTimer timer;
        timer.start();
        socket->sendBinaryMessage(frame);
        // Sends the bytes now instead of at the next turn of the event loop.
        socket->flush();
        kestu::bench::spinUntil([&] { return done; }, 5000);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (published != 100)
            std::printf("join: %d publications seen, 100 sent\n", published);
        // The callbacks hold references to this round's published and done, so the room must not
        // outlive the round.
        room.reset();
        // The server owns the sockets it hands out; without this they would pile up until it is
        // destroyed.
        socket->deleteLater();
    }
    std::sort(times.begin(), times.end());
    // With 30 sorted times this is the sixteenth, the upper of the two middle ones.
    const double median = times[times.size() / 2];
    std::printf("a 50-participant join, sent to taken: median %.2f ms, worst %.2f ms (goal under 2 ms)\n", median,
                times.back());
    return median < 2.0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    // Both parts run even if the first misses its goal, so the exit status is 0, 1 or 2.
    failed += joinHandling();
    failed += forwardingCost();
    return failed;
}
