// Voice rooms: the roster rebuilt for a room of 50 members who each publish a
// microphone and a camera (goal: under 200 µs); and the test media server as
// its own process forwarding three controllers' Opus tones to each other
// (goal: under 10 % of one core).
#include <unistd.h>

#include <cstdio>

#include <benchmark/benchmark.h>

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/core/prefs.h"
#include "app/voice/voice_controller.h"
#include "bench/goals.h"
#include "bench/sfu_process.h"
#include "devserver/sfu.h"

namespace kestu {
namespace {

// The server's side: every join answers with `url`, a token for the member
// and the given roster.
class VoiceBenchWire final : public VoiceWire {
public:
    QString url;
    // Called at each join, so a token is made when it is needed. It must be set before the first
    // join, because calling an empty std::function throws.
    std::function<QString()> token;
    // The template for each join answer. It is copied, so one answer's changes do not reach the
    // next.
    VoiceRoomState state;
    Broadcast<VoiceRoomState> states;
    Broadcast<std::uint64_t> seats;

    QCoro::Task<VoiceJoinResponse> join(std::uint64_t chatId) override
    {
        VoiceJoinResponse answer;
        answer.set_sfu_url(url.toStdString());
        answer.set_token(token().toStdString());
        answer.set_stream_height(720);
        *answer.mutable_state() = state;
        // Set after the copy above, which would otherwise overwrite the chat id.
        answer.mutable_state()->set_chat_id(chatId);
        co_return answer;
    }
    QCoro::Task<VoiceRoomState> leave(std::uint64_t) override { co_return VoiceRoomState(); }
    QCoro::Task<std::optional<QString>> askStream(std::uint64_t, bool) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> setWatching(std::uint64_t, std::uint64_t, bool) override
    {
        co_return std::nullopt;
    }
    void reportScreen(std::uint64_t, bool) override {}
    Broadcast<VoiceRoomState>& stateChanges() override { return states; }
    Broadcast<std::uint64_t>& seatMoved() override { return seats; }
};

// A media-server room already full: 50 others, each with a received
// microphone and camera.
class VoiceBenchRoom final : public platform::SfuRoom {
public:
    // Builds the members so that they match the roster from the wire: identities "100" to "149"
    // are the user ids the roster case adds there, and the local "1" is the id its environment
    // reports. With two tracks each, the room holds 100 publications.
    VoiceBenchRoom()
    {
        _local.sid = QStringLiteral("PA_me");
        _local.identity = QStringLiteral("1");
        for (int i = 0; i < 50; ++i) {
            platform::SfuParticipant p;
            p.sid = QStringLiteral("PA_%1").arg(i);
            p.identity = QString::number(100 + i);
            for (auto source : {platform::SfuTrackSource::microphone, platform::SfuTrackSource::camera}) {
                platform::SfuPublication pub;
                // Joins the member's index and the source's number, so no two tracks share an id.
                pub.sid = QStringLiteral("TR_%1_%2").arg(i).arg(int(source));
                pub.source = source;
                pub.kind = source == platform::SfuTrackSource::camera ? platform::RtcKind::video
                                                                      : platform::RtcKind::audio;
                pub.subscribed = true;
                pub.trackId = QStringLiteral("track-") + pub.sid;
                p.publications.push_back(pub);
            }
            _remote.push_back(p);
        }
    }
    // Reports success, an empty string, before it returns, so no network takes part in the join.
    void connect(const QUrl&, const QString&, Done done) override { done(QString()); }
    void disconnect() override {}
    bool isConnected() const override { return true; }
    std::vector<platform::SfuParticipant> remoteParticipants() const override { return _remote; }
    platform::SfuParticipant localParticipant() const override { return _local; }
    // Refuses with an error text; the roster case joins muted and does not depend on publishing.
    void publishTrack(std::shared_ptr<platform::RtcLocalTrack>, platform::SfuTrackSource, Done done) override
    {
        done(QStringLiteral("not here"));
    }
    void unpublishTrack(const QString&) override {}
    void setTrackMuted(const QString&, bool) override {}
    void setSubscribed(const QString&, bool) override {}
    void setVideoDimensions(const QString&, int, int) override {}
    void setVolume(const QString&, double) override {}
    void getStats(const QString&, std::function<void(QVariantList)> result) override { result({}); }

    platform::SfuParticipant _local;
    std::vector<platform::SfuParticipant> _remote;
};

void BM_VoiceRosterRebuild50(benchmark::State& state)
{
    auto wire = std::make_unique<VoiceBenchWire>();
    // Only a placeholder for the join answer, as VoiceBenchRoom ignores the address it is given.
    wire->url = QStringLiteral("ws://127.0.0.1:1");
    wire->token = [] { return QStringLiteral("t"); };
    for (int i = 0; i < 50; ++i) {
        VoiceParticipant* p = wire->state.add_participants();
        p->mutable_user()->set_id(std::uint64_t(100 + i));
        p->mutable_user()->set_name("member " + std::to_string(i));
    }
    wire->state.set_video_allowed(true);
    wire->state.set_screen_allowed(true);
    // Points at the room handed over to the controller and does not own it. It stays null if no
    // room was asked for, which is checked after the join.
    VoiceBenchRoom* room = nullptr;
    VoiceEnvironment env;
    env.userId = [] { return std::optional<std::uint64_t>(1); };
    env.useMicGate = false;
    env.followDevices = false;
    // Puts the full room in place of a real connection and notes its address before ownership
    // moves on.
    env.makeRoom = [&room](const platform::SfuRoomOptions&) {
        auto made = std::make_unique<VoiceBenchRoom>();
        room = made.get();
        return made;
    };
    VoiceController voice(std::move(wire), env);
    // Muted: the join opens no microphone.
    runLogged(voice.setMuted(true), QStringLiteral("bench"));
    Chat chat;
    chat.set_id(7);
    Future<bool> joining = voice.join(chat);
    // Waits at most 5 seconds. The status check below catches both a refused join and one that
    // never finished.
    bench::spinUntil([&] { return joining.isDone(); }, 5000);
    if (voice.status() != VoiceStatus::joined || !room) {
        state.SkipWithError("the room did not join");
        return;
    }
    // A participant arriving rebuilds the whole roster.
    const platform::SfuParticipant someone = room->_remote.front();
    // The event is raised by hand with someone already in the room, so the roster keeps its 50
    // members and each pass does the same work.
    for (auto _ : state) {
        room->events.participantConnected(someone);
        benchmark::DoNotOptimize(voice.members().data());
    }
    // Confirms that the timed work gave a real roster: all 50 members, and a camera on the one
    // sampled.
    if (voice.members().size() != 50 || !voice.members()[10].video)
        state.SkipWithError("the roster is not what was sent");
    state.counters["members"] = double(voice.members().size());
}
BENCHMARK(BM_VoiceRosterRebuild50)->Unit(benchmark::kMicrosecond);

// Opens a generated sine tone in place of a microphone. is-live=true paces the source by the clock
// like a real device, instead of producing samples as fast as it can. It awaits nothing and is a
// coroutine only to fit the openMicrophone hook.
QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> voiceBenchTone(platform::RtcEngine& engine, int hz)
{
    co_return engine.openAudioSource(QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=%1").arg(hz));
}

// Returns 0 when the goal is met or the machine has no media engine, and 1 when the server or a
// join fails, nothing is heard or the goal is missed.
int voiceForwardingCost()
{
    if (!platform::rtcCaptureAvailable()) {
        std::printf("forwarding: no media engine on this machine\n");
        return 0;
    }
    // The server and the tokens signed below must use the same secret, or the joins would be
    // refused.
    const QByteArray secret = QByteArrayLiteral("bench-only signing secret");
    // Declared before the members, so on an early return they are destroyed while the process
    // object still exists.
    QProcess sfu;
    const QString url = bench::startSfuProcess(sfu, QStringLiteral(VELK_SFU), secret);
    if (url.isEmpty()) {
        std::printf("forwarding: the media server did not start\n");
        return 1;
    }
    struct Member {
        // Declared before the controller because members are destroyed in reverse order, and the
        // controller holds a plain pointer to this engine.
        std::unique_ptr<platform::RtcEngine> engine;
        std::unique_ptr<VoiceController> voice;
        // Atomic because the audio tap may add to it from another thread while the main thread
        // reads it.
        std::atomic<qint64> samples{0};
    };
    // Held by pointer so that a member keeps its address when the vector grows; its audio tap has
    // stored that address.
    std::vector<std::unique_ptr<Member>> members;
    const int tones[] = {440, 660, 880};
    VoiceRoomState roster;
    for (int i = 0; i < 3; ++i)
        roster.add_participants()->mutable_user()->set_id(std::uint64_t(i + 1));
    for (int i = 0; i < 3; ++i) {
        auto m = std::make_unique<Member>();
        Member* raw = m.get();
        platform::RtcMediaSettings settings;
        settings.remoteAudioTap = [raw](const QString&, const float*, int n) { raw->samples += n; };
        m->engine = platform::makeGstRtcEngine(settings);
        auto wire = std::make_unique<VoiceBenchWire>();
        wire->url = url;
        wire->state = roster;
        // The identity matches the member's id in the roster, and the room name belongs to chat 7,
        // which all three join. The token is signed at the join and lasts 3600 seconds.
        wire->token = [secret, i] {
            return devserver::signSfuToken("velk", secret, QStringLiteral("chat-7"), QString::number(i + 1), {},
                                           QDateTime::currentSecsSinceEpoch(), 3600);
        };
        VoiceEnvironment env;
        env.engine = m->engine.get();
        env.userId = [i] { return std::optional<std::uint64_t>(i + 1); };
        env.useMicGate = false;
        env.followDevices = false;
        const int hz = tones[i];
        // Captures the frequency by value, since the hook outlives this turn of the loop.
        env.openMicrophone = [hz](platform::RtcEngine& engine) { return voiceBenchTone(engine, hz); };
        m->voice = std::make_unique<VoiceController>(std::move(wire), env);
        Chat chat;
        chat.set_id(7);
        Future<bool> joining = m->voice->join(chat);
        // Members join one after another, each with up to 20 seconds.
        bench::spinUntil([&] { return joining.isDone(); }, 20000);
        if (m->voice->status() != VoiceStatus::joined) {
            std::printf("forwarding: member %d did not join: %s\n", i + 1,
                        qPrintable(m->voice->error().value_or(QString())));
            return 1;
        }
        members.push_back(std::move(m));
    }
    // Everyone hears the other two, then a steady stretch is measured.
    bench::spinUntil([&] {
        for (auto& m : members) {
            // Counts the other members' microphones this one is subscribed to. One member below
            // two keeps the whole wait going.
            int heard = 0;
            for (const auto& p : m->voice->sfuRoom()->remoteParticipants())
                if (const auto* mic = p.bySource(platform::SfuTrackSource::microphone); mic && mic->subscribed)
                    ++heard;
            if (heard < 2)
                return false;
        }
        return true;
    }, 15000);
    // A condition that is never true makes this a plain 2-second pause with the event loop
    // running, so the cost of joining is over before measuring starts.
    bench::spinUntil([] { return false; }, 2000);
    // Reads the server process alone, so the encoding and decoding done by the members here is
    // left out.
    const double cpuBefore = bench::processCpuSeconds(sfu.processId());
    qint64 heardBefore = 0;
    for (auto& m : members)
        heardBefore += m->samples;
    QElapsedTimer wall;
    wall.start();
    // A long stretch evens out some of the machine's own noise.
    bench::spinUntil([] { return false; }, 15000);
    const double cpu = bench::processCpuSeconds(sfu.processId()) - cpuBefore;
    // Starts at minus the earlier total, so adding the final counts leaves only what was heard in
    // between: 1000 before and 5000 after gives 4000.
    qint64 heard = -heardBefore;
    for (auto& m : members)
        heard += m->samples;
    // CPU seconds over wall seconds: 0.6 s of CPU in 15 s is 4 % of one core.
    const double share = cpu / (double(wall.elapsed()) / 1000.0) * 100.0;
    // Samples become seconds at 48,000 a second, added up over all three members.
    std::printf("voice room: forwarding 3 publishers to 3 subscribers: %.2f %% of one core (goal under 10 %%), "
                "%.1f s of audio heard in %.1f s\n",
                share, double(heard) / 48000.0, double(wall.elapsed()) / 1000.0);
    // Everyone leaves while the server is still running to answer; controllers and engines go
    // next, and the process last.
    for (auto& m : members) {
        Future<bool> leaving = m->voice->leave();
        bench::spinUntil([&] { return leaving.isDone(); }, 10000);
    }
    members.clear();
    sfu.terminate();
    sfu.waitForFinished(3000);
    // Hearing something is required as well, because a server that forwards nothing would look
    // cheap.
    return share < 10.0 && heard > 0 ? 0 : 1;
}

}  // namespace
}  // namespace kestu

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // Settings live in a temporary folder, so a run does not touch the user's own.
    kestu::setPrefs(std::make_unique<kestu::Prefs>(folder.path()));
    benchmark::Initialize(&argc, argv);
    // The goal is in milliseconds: 0.2 is the 200 µs named above.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_VoiceRosterRebuild50", 0.2),
    });
    benchmark::Shutdown();
    // The forwarding case runs once, outside the timing loop.
    const int failed = kestu::voiceForwardingCost();
    kestu::setPrefs(nullptr);
    // Combines the bits, so either part failing gives a nonzero exit code.
    return missed | failed;
}
