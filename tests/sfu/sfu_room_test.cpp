// The room client against the test media server, with real media over
// loopback: each client publishes a tone and measures what it hears.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>
#include <QtCore/QVariant>
#include <QtGui/QImage>
#include <QtNetwork/QHostAddress>

#include "devserver/sfu.h"
#include "platform/sfu_room.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu::platform {
namespace {

// How long joining, publishing or a subscription may take: ICE and DTLS on
// every connection, slow when many media tests share the machine.
constexpr int kSetUpMs = 30000;

// What one client hears, per received track.
class RoomEar {
public:
    // Called through the engine's remoteAudioTap with each block of decoded sound. The mutex lets
    // the tap run on another thread while the test reads. Samples are only appended, so a count
    // taken earlier still marks the same place in the buffer.
    void hear(const QString& trackId, const float* samples, int count)
    {
        std::lock_guard lock(_mutex);
        auto& buffer = _heard[trackId];
        buffer.insert(buffer.end(), samples, samples + count);
    }
    // An unknown track gets an empty entry and counts 0, so a caller can ask before the first
    // block has arrived.
    std::size_t count(const QString& trackId)
    {
        std::lock_guard lock(_mutex);
        return _heard[trackId].size();
    }
    // Answers a copy of the newest n samples, or of the whole buffer when it holds fewer. Callers
    // must be ready for a short or empty result.
    std::vector<float> last(const QString& trackId, std::size_t n)
    {
        std::lock_guard lock(_mutex);
        const auto& buffer = _heard[trackId];
        if (buffer.size() < n)
            return buffer;
        return {buffer.end() - std::ptrdiff_t(n), buffer.end()};
    }

private:
    std::mutex _mutex;
    std::map<QString, std::vector<float>> _heard;
};

// A tone crosses zero twice in each period, so half the sign changes divided by the length in
// seconds is its frequency. For example 12000 samples last 0.25 s, and 220 crossings give 220 / 2
// / 0.25 = 440 Hz; one crossing more or less moves the answer by 2 Hz. Flat silence gives 0. An
// empty vector gives 0.0 / 0.0, a NaN that no EXPECT_NEAR accepts.
double roomFrequency(const std::vector<float>& samples)
{
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    return crossings / 2.0 / (double(samples.size()) / 48000.0);
}

double roomRms(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// One participant with its own engine and room. The tap and the event handlers capture this, so a
// client has to stay at one address for life. The room uses the engine and is declared after it,
// so it is destroyed first; the ear that the tap writes to outlives both.
struct RoomClient {
    QString identity;
    int hz = 0;
    RoomEar ear;
    std::unique_ptr<RtcEngine> engine;
    std::unique_ptr<SfuRoom> room;
    std::shared_ptr<RtcLocalTrack> mic;
    QString micSid;
    QStringList log;
    QStringList speakers;

    RoomClient(QString id, int tone, SfuRoomOptions options = {})
        : identity(std::move(id))
        , hz(tone)
    {
        RtcMediaSettings settings;
        // Set before the engine is made, since the settings are handed over at construction.
        settings.remoteAudioTap = [this](const QString& track, const float* s, int n) { ear.hear(track, s, n); };
        engine = makeGstRtcEngine(settings);
        // Replaces whatever delays the caller's options held: the first retry comes at once, the
        // next after 100 and 300 ms, so the reconnect tests spend little time waiting.
        options.reconnectDelaysMs = {0, 100, 300};
        room = makeLiveKitRoom(*engine, options);
        // The handlers turn events into lines of text that the tests wait for.
        // QStringList::contains compares whole entries, so "muted 201" is not found in "unmuted
        // 201", nor "connected 103" in "disconnected 103". The log is never cleared: a line that
        // was there before an action proves nothing about that action.
        auto& e = room->events;
        e.participantConnected = [this](const SfuParticipant& p) { log << "connected " + p.identity; };
        e.participantDisconnected = [this](const SfuParticipant& p) { log << "disconnected " + p.identity; };
        e.trackPublished = [this](const SfuParticipant& p, const SfuPublication& t) {
            log << "published " + p.identity + " " + sfuTrackSourceName(t.source);
        };
        e.trackSubscribed = [this](const SfuParticipant& p, const SfuPublication&) { log << "subscribed " + p.identity; };
        e.trackUnsubscribed = [this](const SfuParticipant& p, const SfuPublication&) {
            log << "unsubscribed " + p.identity;
        };
        e.trackMuted = [this](const SfuParticipant& p, const SfuPublication&) { log << "muted " + p.identity; };
        e.trackUnmuted = [this](const SfuParticipant& p, const SfuPublication&) { log << "unmuted " + p.identity; };
        e.reconnecting = [this] { log << "reconnecting"; };
        e.resuming = [this] { log << "resuming"; };
        e.reconnected = [this] { log << "reconnected"; };
        e.reconnectAttempt = [this](int attempt, int max, int) {
            log << QStringLiteral("attempt %1/%2").arg(attempt).arg(max);
        };
        e.disconnected = [this](SfuDisconnectReason r) { log << "left " + sfuDisconnectReasonName(r); };
        // Keeps only the latest list, unlike the log, so a test can wait for the set of speakers
        // to become exactly what it expects.
        e.activeSpeakersChanged = [this](const QStringList& ids) { speakers = ids; };
    }

    // Turns the callback of connect into a return value: an empty string for success, the reason
    // for a refusal, or "no answer" when the wait runs out. Callers compare it with QString().
    QString join(const devserver::TestSfu& sfu, const QString& token)
    {
        bool done = false;
        QString error;
        room->connect(QUrl(sfu.url()), token, [&](const QString& e) {
            error = e;
            done = true;
        });
        if (!tests::waitUntil([&] { return done; }, kSetUpMs))
            return QStringLiteral("no answer");
        return error;
    }

    // Publishes `source`, or by default a sine at this client's own frequency, so that listeners
    // can tell publishers apart by pitch. A client made with 0 Hz gets a wave that never swings.
    // Like join, it answers an empty string on success.
    QString publishTone(QString source = {})
    {
        if (source.isEmpty())
            source = QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=%1").arg(hz);
        mic = engine->openAudioSource(source);
        bool done = false;
        QString error;
        room->publishTrack(mic, SfuTrackSource::microphone, [&](const QString& e) {
            error = e;
            done = true;
        });
        if (!tests::waitUntil([&] { return done; }, kSetUpMs))
            return QStringLiteral("no answer");
        // The sid is known only once the publication is answered. It is kept because setTrackMuted
        // names the track by it.
        micSid = room->localParticipant().bySource(SfuTrackSource::microphone)->sid;
        return error;
    }

    // The pointer leads into a list shared by all clients on this thread, which the next call to
    // remote, on this or another client, overwrites. Use it at once, or copy what is needed, as
    // micOf and heardTrack do.
    const SfuParticipant* remote(const QString& id) const
    {
        static thread_local std::vector<SfuParticipant> list;
        list = room->remoteParticipants();
        for (const auto& p : list)
            if (p.identity == id)
                return &p;
        return nullptr;
    }

    // The received microphone track of `id`, once subscribed.
    QString heardTrack(const QString& id) const
    {
        // Answers the track id, the key under which the ear files its samples, and not the
        // publication's sid. It is empty while the participant, its microphone or the subscription
        // is missing, so the tests poll it to learn that a subscription has taken effect.
        const SfuParticipant* p = remote(id);
        const SfuPublication* mic = p ? p->bySource(SfuTrackSource::microphone) : nullptr;
        return mic && mic->subscribed ? mic->trackId : QString();
    }

    // Answers the publication's sid, which is there as soon as the microphone is announced,
    // subscribed or not. This is the name that setSubscribed and the statistics go by.
    QString micOf(const QString& id) const
    {
        const SfuParticipant* p = remote(id);
        const SfuPublication* mic = p ? p->bySource(SfuTrackSource::microphone) : nullptr;
        return mic ? mic->sid : QString();
    }

    // Waits until fresh sound of `id` arrives and answers its frequency and level.
    std::pair<double, double> measure(const QString& id)
    {
        // Without a subscribed track the answer is {0, 0}, which falls short of every level and
        // frequency the tests expect.
        const QString track = heardTrack(id);
        if (track.isEmpty())
            return {0, 0};
        const std::size_t before = ear.count(track);
        // Waits for half a second of new samples, 24000, and then measures only the newest
        // quarter, 12000. The measured stretch therefore lies wholly in sound that came after the
        // call, clear of anything left from before a mute, a reconnect or a change of publisher.
        // If less arrives within five seconds, the newest samples at hand are measured.
        tests::waitUntil([&] { return ear.count(track) >= before + 48000 / 2; }, 5000);
        const auto samples = ear.last(track, 48000 / 4);
        return {roomFrequency(samples), roomRms(samples)};
    }
};

// Everything the client and the server write through Qt's message handler.
QStringList& roomLogLines()
{
    static QStringList lines;
    return lines;
}

// Collects Qt's messages for as long as it lives and then puts the previous handler back.
// Meanwhile messages do not reach that handler. Each capture starts with an empty list.
struct RoomLogCapture {
    RoomLogCapture()
    {
        roomLogLines().clear();
        // Qt takes a plain function pointer here, so the lambda cannot capture anything; that is
        // why the lines live in a function's static list and not in this object.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            roomLogLines().append(text);
        });
    }
    ~RoomLogCapture() { qInstallMessageHandler(previous); }
    QString text() const { return roomLogLines().join('\n'); }
    QtMessageHandler previous = nullptr;
};

// Members are destroyed in reverse order: the screen engines, then the clients, then the server.
// The clients therefore still have a server to talk to while they are taken down.
class SfuRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::SfuOptions options;
        options.secret = QByteArrayLiteral("a secret for tests only");
        sfu = std::make_unique<devserver::TestSfu>(options);
        // A skip in SetUp also keeps the test body from running, so a machine without the media
        // plugins reports skipped tests and not failures.
        if (!sfu->start())
            GTEST_SKIP() << "no webrtcbin";
    }

    // The reference stays valid while further clients are added, as the vector holds pointers and
    // growing it does not move the clients. An engine that cannot be made is reported as a test
    // failure and not thrown on.
    RoomClient& add(const QString& identity, int hz, SfuRoomOptions options = {})
    {
        try {
            clients.push_back(std::make_unique<RoomClient>(identity, hz, options));
        } catch (const RtcError& error) {
            ADD_FAILURE() << error.what();
        }
        return *clients.back();
    }

    // Joins, publishes a tone and subscribes to every other microphone.
    void joinAll()
    {
        // One client after the other joins and publishes, in the order they were added. The first
        // client is thus already in the room when the later ones arrive and sees each of them
        // connect.
        for (auto& c : clients) {
            ASSERT_EQ(c->join(*sfu, sfu->issueToken("room-1", c->identity, c->identity)), QString());
            ASSERT_EQ(c->publishTone(), QString());
        }
        for (auto& c : clients)
            for (auto& other : clients)
                if (other != c) {
                    // An announcement may lag behind the other client's own publish answer, and
                    // setSubscribed needs the sid that comes with it. Three clients make 3 x 2 = 6
                    // subscriptions.
                    ASSERT_TRUE(tests::waitUntil([&] { return !c->micOf(other->identity).isEmpty(); }, 5000));
                    c->room->setSubscribed(c->micOf(other->identity), true);
                }
        // Waiting is a pass of its own, so all subscriptions are asked for before any is waited on
        // and their set-up can overlap.
        for (auto& c : clients)
            for (auto& other : clients) {
                if (other == c)
                    continue;
                ASSERT_TRUE(tests::waitUntil([&] { return !c->heardTrack(other->identity).isEmpty(); }, kSetUpMs))
                    << c->identity.toStdString() << " never got " << other->identity.toStdString();
            }
    }

    // `publisher` shares a moving test pattern of `size` at 15 frames a second.
    std::shared_ptr<RtcLocalTrack> shareScreen(RoomClient& publisher, QSize size)
    {
        // What a screen capture shows is a setting of the engine, and the publisher's engine was
        // made without one. Each share therefore gets an engine of its own with a pattern of the
        // wanted size, and the track it opens is published in the publisher's room.
        RtcMediaSettings settings;
        settings.screenSource =
            QStringLiteral("videotestsrc is-live=true pattern=ball ! video/x-raw,width=%1,height=%2")
                .arg(size.width())
                .arg(size.height());
        // The engine is kept in the fixture because the returned track goes on being used after
        // this function ends.
        screenEngines.push_back(makeGstRtcEngine(settings));
        auto screen = screenEngines.back()->openScreen(RtcScreenCapture{0, {}, 15});
        bool published = false;
        publisher.room->publishTrack(screen, SfuTrackSource::screenShare, [&](const QString& e) {
            EXPECT_EQ(e, QString());
            published = true;
        });
        EXPECT_TRUE(tests::waitUntil([&] { return published; }, kSetUpMs));
        // Null only when no answer came in time. An answer with an error has already failed the
        // test through the expectation in the callback. EXPECT is used throughout, as ASSERT
        // cannot leave a function that returns a value.
        return published ? screen : nullptr;
    }

    std::unique_ptr<devserver::TestSfu> sfu;
    std::vector<std::unique_ptr<RoomClient>> clients;
    // Gone before the clients, as the shares they made.
    std::vector<std::unique_ptr<RtcEngine>> screenEngines;
};

TEST_F(SfuRoomTest, ThreeClientsEachHearTheOtherTwoTones)
{
    add("101", 440);
    add("102", 660);
    add("103", 880);
    joinAll();
    for (auto& c : clients)
        for (auto& other : clients) {
            if (other == c)
                continue;
            // The tolerance of 5 % cannot mistake one tone for its neighbour: 440 may read up to
            // 462, while 660 must read at least 627.
            const auto [hz, rms] = c->measure(other->identity);
            EXPECT_NEAR(hz, other->hz, other->hz * 0.05) << c->identity.toStdString() << " hearing " << other->identity.toStdString();
            EXPECT_GT(rms, 0.05) << c->identity.toStdString() << " hearing " << other->identity.toStdString();
        }
    EXPECT_GT(sfu->forwardedPackets(), 0);
    EXPECT_TRUE(clients[0]->log.contains("connected 103"));
}

// Sums of `fields` over the reports of what a listener receives of a track;
// -1 each when no statistics came.
std::vector<double> roomInbound(RoomClient& listener, const QString& trackSid, const QStringList& fields)
{
    // Shared with the callback: an answer after the wait gave up lands in
    // memory that is still there.
    auto got = std::make_shared<std::optional<std::vector<double>>>();
    // The reports come as a list of mixed types, of which only inbound-rtp ones are summed. A
    // field that a report lacks adds 0. Statistics without any inbound report thus give zeros,
    // which differs from the -1 for no answer at all.
    listener.room->getStats(trackSid, [got, fields](const QVariantList& reports) {
        std::vector<double> sums(std::size_t(fields.size()), 0.0);
        for (const QVariant& r : reports) {
            const QVariantMap report = r.toMap();
            if (report.value("type") != QStringLiteral("inbound-rtp"))
                continue;
            for (qsizetype i = 0; i < fields.size(); ++i)
                sums[std::size_t(i)] += report.value(fields[i]).toDouble();
        }
        *got = sums;
    });
    EXPECT_TRUE(tests::waitUntil([&] { return got->has_value(); }, kSetUpMs));
    return got->value_or(std::vector<double>(std::size_t(fields.size()), -1.0));
}

// What a listener has received of a track: payload bytes and packets.
std::pair<double, double> roomReceived(RoomClient& listener, const QString& trackSid)
{
    // Both counters run from the start of the stream, so a rate needs two readings and their
    // difference.
    const auto sums =
        roomInbound(listener, trackSid, {QStringLiteral("bytesReceived"), QStringLiteral("packetsReceived")});
    return {sums[0], sums[1]};
}

TEST_F(SfuRoomTest, MuteSilencesAPublisherAndUnmuteBringsItBack)
{
    auto& a = add("201", 440);
    auto& b = add("202", 660);
    joinAll();
    // Proves that sound flowed before the mute, so that the silence measured later means
    // something.
    ASSERT_GT(b.measure("201").second, 0.05);

    a.room->setTrackMuted(a.micSid, true);
    ASSERT_TRUE(tests::waitUntil([&] { return b.log.contains("muted 201"); }, 5000));
    const QString track = b.heardTrack("201");
    // Nothing new arrives, or only silence, once what was on its way is in.
    tests::waitUntil([] { return false; }, 300);
    const std::size_t before = b.ear.count(track);
    // A condition that is never true makes waitUntil a fixed pause that takes its full time.
    tests::waitUntil([] { return false; }, 600);
    const auto quiet = b.ear.last(track, 48000 / 4);
    // A flowing stream would add about 0.6 x 48000 = 28800 samples in the pause. Either fewer than
    // 12000 came, or the newest 12000 are near silence. Both are accepted, since a receiver may
    // stop delivering or go on delivering silence.
    EXPECT_TRUE(b.ear.count(track) < before + 48000 / 4 || roomRms(quiet) < 0.01);

    a.room->setTrackMuted(a.micSid, false);
    ASSERT_TRUE(tests::waitUntil([&] { return b.log.contains("unmuted 201"); }, 5000));
    EXPECT_NEAR(b.measure("201").first, 440, 22);
    // What the server held back while muted is no loss to the listener.
    const double lost = roomInbound(b, b.micOf("201"), {QStringLiteral("packetsLost")})[0];
    // The lower bound also catches the -1 that roomInbound answers when no statistics came.
    EXPECT_GE(lost, 0);
    EXPECT_LT(lost, 5);
}

TEST_F(SfuRoomTest, UnsubscribeStopsTheFlow)
{
    add("301", 440);
    auto& b = add("302", 660);
    joinAll();
    // Read before unsubscribing, as heardTrack answers an empty string as soon as the subscription
    // is off, while the ear keeps its samples under this id.
    const QString track = b.heardTrack("301");
    ASSERT_GT(b.measure("301").second, 0.05);

    b.room->setSubscribed(b.micOf("301"), false);
    // No wait here: the event has to have been raised by the time setSubscribed returns.
    EXPECT_TRUE(b.log.contains("unsubscribed 301"));
    tests::waitUntil([] { return false; }, 300);
    const std::size_t stopped = b.ear.count(track);
    tests::waitUntil([] { return false; }, 600);
    const auto after = b.ear.last(track, 48000 / 4);
    EXPECT_TRUE(b.ear.count(track) < stopped + 48000 / 4 || roomRms(after) < 0.01);

    b.room->setSubscribed(b.micOf("301"), true);
    ASSERT_TRUE(tests::waitUntil([&] { return !b.heardTrack("301").isEmpty(); }, 5000));
    EXPECT_NEAR(b.measure("301").first, 440, 22);
    // The packets held back while it was off are no loss to the listener:
    // the stream carries on from the last one it had.
    const double lost = roomInbound(b, b.micOf("301"), {QStringLiteral("packetsLost")})[0];
    EXPECT_GE(lost, 0);
    EXPECT_LT(lost, 5);
}

// The expected lists are compared whole, including their order. The listener 402 appears in its
// own list, and 403 must be absent from it. After the mute, 401 has to drop out while 402 stays.
TEST_F(SfuRoomTest, SpeakersComeFromAudioLevels)
{
    auto& a = add("401", 440);
    auto& b = add("402", 660);
    add("403", 0);  // publishes silence
    joinAll();
    // Each publisher's packets carry its level; the silent one never speaks.
    ASSERT_TRUE(tests::waitUntil([&] { return b.speakers == QStringList{"401", "402"}; }, 5000)) << b.speakers.join(",").toStdString();
    a.room->setTrackMuted(a.micSid, true);
    EXPECT_TRUE(tests::waitUntil([&] { return b.speakers == QStringList{"402"}; }, 5000)) << b.speakers.join(",").toStdString();
}

TEST_F(SfuRoomTest, ADroppedSignalIsResumedWhileTheMediaFlowOn)
{
    add("511", 440);
    auto& b = add("512", 660);
    joinAll();
    // Taken before the drop, so that the later comparison shows packets being forwarded beyond
    // this point.
    const std::int64_t forwardedBefore = sfu->forwardedPackets();
    ASSERT_TRUE(sfu->dropSignal("512"));
    ASSERT_TRUE(tests::waitUntil([&] { return b.log.contains("reconnected"); }, 10000)) << b.log.join(",").toStdString();
    EXPECT_TRUE(b.log.contains("resuming"));
    // Nothing was set up again: no full reconnect, no new session.
    EXPECT_FALSE(b.log.contains("reconnecting")) << b.log.join(",").toStdString();
    // The others must not have seen 512 leave: its seat was held while its signalling was away.
    EXPECT_FALSE(clients[0]->log.contains("disconnected 512"));
    EXPECT_TRUE(b.room->isConnected());
    EXPECT_EQ(sfu->participantCount("room-1"), 2);
    // Both directions are measured, as what a client sends and what it receives could fail
    // separately.
    EXPECT_NEAR(b.measure("511").first, 440, 22);
    EXPECT_NEAR(clients[0]->measure("512").first, 660, 33);
    EXPECT_GT(sfu->forwardedPackets(), forwardedBefore);
    // The resumed socket carries signalling again.
    b.room->setTrackMuted(b.micSid, true);
    EXPECT_TRUE(tests::waitUntil([&] { return clients[0]->log.contains("muted 512"); }, 5000));
}

TEST_F(SfuRoomTest, AReconnectAfterTheSignalDropsRestoresSubscriptions)
{
    add("501", 440);
    auto& b = add("502", 660);
    joinAll();
    // The server forgot the session: the resume is refused and the client
    // rejoins in full.
    ASSERT_TRUE(sfu->forget("502"));
    ASSERT_TRUE(tests::waitUntil([&] { return b.log.contains("reconnected"); }, 10000)) << b.log.join(",").toStdString();
    EXPECT_TRUE(b.log.contains("reconnecting"));
    EXPECT_TRUE(b.log.contains("attempt 1/5"));
    EXPECT_TRUE(b.room->isConnected());
    // The test asks for no subscription of its own after the rejoin. The one joinAll made has to
    // be restored by the room itself, with the longer wait because the media connection is set up
    // anew.
    ASSERT_TRUE(tests::waitUntil([&] { return !b.heardTrack("501").isEmpty(); }, kSetUpMs));
    EXPECT_NEAR(b.measure("501").first, 440, 22);
    // The other side still hears the reconnected one.
    ASSERT_TRUE(tests::waitUntil([&] { return !clients[0]->micOf("502").isEmpty(); }, 5000));
    // Two, not three: the rejoined client must not stand beside its old seat.
    EXPECT_EQ(sfu->participantCount("room-1"), 2);
}

// The pictures a view got. Shared with the sink, which a picture still on its
// way may reach after the test let go of it.
struct RoomEye {
    std::mutex mutex;
    std::vector<QSize> sizes;

    // Only the size is kept, not the picture, so a long run costs little memory.
    void see(const QImage& frame)
    {
        std::lock_guard lock(mutex);
        sizes.push_back(frame.size());
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return sizes.size();
    }
    // Before the first picture this is the invalid QSize(), which equals no expected size.
    QSize last()
    {
        std::lock_guard lock(mutex);
        return sizes.empty() ? QSize() : sizes.back();
    }
};

TEST_F(SfuRoomTest, AScreenShareArrivesAtTheSizeEachViewAsksFor)
{
    auto& a = add("701", 440);
    auto& b = add("702", 660);
    auto& c = add("703", 880);
    joinAll();
    auto screen = shareScreen(a, {1280, 720});
    ASSERT_TRUE(screen);

    // One view draws it as sent, the other at half size.
    const struct {
        // An empty `asked` means that no dimensions are requested, so the picture should come as
        // it was sent. The second view asks for 640 x 360, half of 1280 x 720 each way.
        RoomClient* viewer;
        QSize asked;
        QSize expected;
    } cases[] = {{&b, {}, {1280, 720}}, {&c, {640, 360}, {640, 360}}};
    std::vector<std::shared_ptr<RoomEye>> eyes;
    for (const auto& k : cases) {
        QString sid;
        // The predicate stores the sid as it looks, so after success the variable holds the very
        // one that ended the wait.
        ASSERT_TRUE(tests::waitUntil([&] {
            const SfuParticipant* p = k.viewer->remote("701");
            const SfuPublication* share = p ? p->bySource(SfuTrackSource::screenShare) : nullptr;
            sid = share ? share->sid : QString();
            return !sid.isEmpty();
        }, 5000));
        auto eye = std::make_shared<RoomEye>();
        eyes.push_back(eye);
        // The sink and the wanted size are set before subscribing, so they are in place when the
        // first picture arrives.
        k.viewer->room->setVideoSink(sid, [eye](const QImage& frame) { eye->see(frame); });
        if (!k.asked.isEmpty())
            k.viewer->room->setVideoDimensions(sid, k.asked.width(), k.asked.height());
        k.viewer->room->setSubscribed(sid, true);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& k = cases[i];
        // The first key frame may be a moment away; then pictures keep coming.
        ASSERT_TRUE(tests::waitUntil([&] { return eyes[i]->count() >= 10; }, 15000))
            << k.viewer->identity.toStdString() << " got " << eyes[i]->count() << " pictures; "
            << k.viewer->log.join(", ").toStdString();
        // Only the newest picture is checked, after at least ten have come, so earlier ones of
        // another size do not matter.
        EXPECT_EQ(eyes[i]->last(), k.expected) << k.viewer->identity.toStdString();
        EXPECT_TRUE(k.viewer->log.contains("subscribed 701"));
    }
    // Sound still flows beside the picture.
    EXPECT_NEAR(b.measure("701").first, 440, 22);
    for (const auto& k : cases)
        k.viewer->room->setVideoSink(k.viewer->remote("701")->bySource(SfuTrackSource::screenShare)->sid, nullptr);
    screen->stop();
}

TEST_F(SfuRoomTest, ALateViewerMakesThePublisherSendAKeyFrameOutOfTurn)
{
    auto& a = add("721", 440);
    auto& b = add("722", 660);
    joinAll();
    auto screen = shareScreen(a, {640, 360});
    ASSERT_TRUE(screen);
    const QString sid = a.room->localParticipant().bySource(SfuTrackSource::screenShare)->sid;

    // The publisher sends a key frame every 60 frames. Two of them show the
    // cadence; the viewer then comes in well between two.
    devserver::SfuVideoFrames seen;
    // Waits for a moment when the newest key frame is 5 to 15 frames old. At 15 frames a second
    // that is a third of a second to one second, and with a key frame every 60 frames at least 45
    // frames, or three seconds, remain for the viewer to join before the regular one. The
    // predicate fills `seen`, so the values used below are those that met the condition.
    ASSERT_TRUE(tests::waitUntil(
        [&] {
            seen = sfu->videoFrames(sid);
            return seen.keyFrames.size() >= 2 && seen.count - seen.keyFrames.back() >= 5 &&
                   seen.count - seen.keyFrames.back() <= 15;
        },
        20000))
        << seen.count << " frames, " << seen.keyFrames.size() << " key frames";
    // Key frames are recorded by frame number, so the difference is in frames, for example 120 -
    // 60 = 60.
    const std::int64_t cadence = seen.keyFrames.back() - seen.keyFrames[seen.keyFrames.size() - 2];
    const std::int64_t lastKey = seen.keyFrames.back();
    // Guards the comparison at the end: two key frames lying close together would leave no room to
    // tell an early one from a regular one.
    ASSERT_GT(cadence, 40);

    auto eye = std::make_shared<RoomEye>();
    ASSERT_TRUE(tests::waitUntil(
        [&] { return b.remote("721") && b.remote("721")->bySource(SfuTrackSource::screenShare); }, 5000));
    b.room->setVideoSink(sid, [eye](const QImage& frame) { eye->see(frame); });
    b.room->setSubscribed(sid, true);
    ASSERT_TRUE(tests::waitUntil([&] { return eye->count() >= 1; }, 15000));
    // The key frame the viewer began from came before its turn.
    seen = sfu->videoFrames(sid);
    std::int64_t next = -1;
    // Finds the first key frame after the one noted before the viewer came. Later ones may be
    // regular again and say nothing. If there is none, `next` stays -1 and the assertion below
    // fails.
    for (std::int64_t k : seen.keyFrames)
        if (k > lastKey) {
            next = k;
            break;
        }
    ASSERT_GE(next, 0);
    // With a cadence of 60, the key frame must come fewer than 55 frames after the last one. A
    // regular one, 60 frames after it, fails.
    EXPECT_LT(next - lastKey, cadence - 5) << "the first key frame after the viewer came was the regular one";
    b.room->setVideoSink(sid, nullptr);
    screen->stop();
}

// Rates are taken over the media's own time, not the machine's: a second
// speaker, sending silence without DTX, is heard by a second listener and
// its packets, one per 20 ms of sound, are the clock.
TEST_F(SfuRoomTest, TheAudioOptionsReachTheEncoderAsTheListenerSees)
{
    // White noise gives the encoder enough to spend its bitrate on, so those cases have a real
    // lower bound; silence cannot, and has 0. Without DTX 50 packets a second are expected and 60
    // allowed. With DTX in silence at most 20 may come.
    const struct {
        const char* name;
        int bitrate;
        bool dtx;
        const char* source;
        double minKbits, maxKbits, maxPackets;  // per second of sound, at the listener
    } cases[] = {
        {"16 kbit/s", 16000, false, "audiotestsrc is-live=true wave=white-noise volume=0.5", 8, 24, 60},
        {"96 kbit/s", 96000, false, "audiotestsrc is-live=true wave=white-noise volume=0.5", 60, 130, 60},
        {"DTX in silence", 64000, true, "audiotestsrc is-live=true wave=silence", 0, 6, 20},
        {"silence without DTX", 64000, false, "audiotestsrc is-live=true wave=silence", 0, 64, 60},
    };
    constexpr double kPacketSeconds = 0.02;
    constexpr double kClockPackets = 100;  // two seconds of the clock's sound
    // The cases' rooms run side by side, each measured on its own clock.
    struct Run {
        // Speaker and listener are the pair under measurement; metronome and timer are the clock,
        // with default options. A clockFrom or clockTo of -1 means that this end has not been read
        // yet, and the polling below decides by it what to do next.
        RoomClient* speaker = nullptr;
        RoomClient* listener = nullptr;
        RoomClient* metronome = nullptr;
        RoomClient* timer = nullptr;
        QString sid, clockSid;
        double clockFrom = -1, clockTarget = 0, clockTo = -1;
        std::pair<double, double> before, after;
    };
    constexpr std::size_t kCases = std::size(cases);
    Run runs[kCases];
    for (std::size_t n = 0; n < kCases; ++n) {
        SCOPED_TRACE(cases[n].name);
        SfuRoomOptions options;
        options.audioBitrate = cases[n].bitrate;
        options.dtx = cases[n].dtx;
        // A room for each case, so that a case's packets are counted apart from the others'.
        const QString room = QStringLiteral("options-%1").arg(n + 1);
        Run& run = runs[n];
        run.speaker = &add(QStringLiteral("80%1").arg(n + 1), 0, options);
        run.listener = &add(QStringLiteral("81%1").arg(n + 1), 0);
        run.metronome = &add(QStringLiteral("82%1").arg(n + 1), 0);
        run.timer = &add(QStringLiteral("83%1").arg(n + 1), 0);
        for (RoomClient* client : {run.speaker, run.listener, run.metronome, run.timer})
            ASSERT_EQ(client->join(*sfu, sfu->issueToken(room, client->identity, client->identity)), QString());
        ASSERT_EQ(run.speaker->publishTone(cases[n].source), QString());
        ASSERT_EQ(run.metronome->publishTone("audiotestsrc is-live=true wave=silence"), QString());
    }
    for (Run& run : runs) {
        ASSERT_TRUE(tests::waitUntil([&] {
            return !run.listener->micOf(run.speaker->identity).isEmpty() &&
                   !run.timer->micOf(run.metronome->identity).isEmpty();
        }, kSetUpMs));
        run.sid = run.listener->micOf(run.speaker->identity);
        run.clockSid = run.timer->micOf(run.metronome->identity);
        run.listener->room->setSubscribed(run.sid, true);
        run.timer->room->setSubscribed(run.clockSid, true);
    }
    for (Run& run : runs)
        ASSERT_TRUE(tests::waitUntil([&] {
            return !run.listener->heardTrack(run.speaker->identity).isEmpty() &&
                   !run.timer->heardTrack(run.metronome->identity).isEmpty();
        }, kSetUpMs));
    // Past the start, where the encoder settles, each speaker's stretch
    // holds its clock's stretch: its rates are at most what the counts say.
    // A stretch's ends are read as its clock reaches them.
    const bool measured = tests::waitUntil([&] {
        // The predicate does the measuring itself. Each poll takes a run at most one step further,
        // from not started to started or from started to finished, and `all` stays true only in a
        // poll that finds every run already finished.
        bool all = true;
        for (Run& run : runs) {
            if (run.clockTo >= 0)
                continue;
            all = false;
            const double clock = roomReceived(*run.timer, run.clockSid).second;
            if (run.clockFrom < 0) {
                // 25 clock packets are half a second of sound, left out as the start.
                if (clock >= 25) {
                    // The order of the readings matters. Here the speaker's count is read before
                    // the clock's, and at the end the clock's before the speaker's, so the
                    // speaker's stretch encloses the clock's. Turned round, the upper bounds could
                    // pass on counts that are too low.
                    run.before = roomReceived(*run.listener, run.sid);
                    run.clockFrom = roomReceived(*run.timer, run.clockSid).second;
                    // The clock may have moved on while the speaker was being read. With a first
                    // reading of 25 and a second of 27 the target is 127, a full 100 packets after
                    // the start that is used.
                    run.clockTarget = std::max(clock, run.clockFrom) + kClockPackets;
                }
            } else if (clock >= run.clockTarget) {
                run.clockTo = clock;
                run.after = roomReceived(*run.listener, run.sid);
            }
        }
        return all;
    }, kSetUpMs);
    ASSERT_TRUE(measured);
    for (std::size_t n = 0; n < kCases; ++n) {
        const auto& c = cases[n];
        const Run& run = runs[n];
        SCOPED_TRACE(c.name);
        // Media time, not wall time: from packet 27 to packet 130 it is 103 x 0.02 = 2.06 s,
        // however long the machine took over it.
        const double seconds = (run.clockTo - run.clockFrom) * kPacketSeconds;
        const double bytes = run.after.first - run.before.first;
        const double packets = run.after.second - run.before.second;
        ASSERT_GT(seconds, 0);
        // Bytes to kbit/s: 24000 bytes in 2 s are 24000 x 8 / 1000 / 2 = 96. As the speaker's
        // stretch may be the longer one, this figure can only err upwards, which suits an upper
        // bound but not a lower one.
        EXPECT_LE(bytes * 8 / 1000 / seconds, c.maxKbits) << packets / seconds << " packets/s";
        EXPECT_LE(packets / seconds, c.maxPackets) << bytes * 8 / 1000 / seconds << " kbit/s";
        if (!c.dtx) {
            // Without DTX every packet carries 20 ms: the bitrate is what its
            // packets hold.
            ASSERT_GT(packets, 0);
            // Here the speaker's own packets give the time, so the figure does not depend on how
            // well the two stretches match and can be held to a lower bound too. 100 packets of
            // 240 bytes are 24000 bytes in 2 s, again 96 kbit/s.
            const double kbits = bytes * 8 / 1000 / (packets * kPacketSeconds);
            EXPECT_GE(kbits, c.minKbits);
            EXPECT_LE(kbits, c.maxKbits);
            // The speaker must have sent at least 90 packets while its clock sent 100; the tenth
            // is slack for loss and for the reading of the counts.
            EXPECT_GE(packets, kClockPackets * 0.9) << "a packet every 20 ms";
        }
    }
}

TEST_F(SfuRoomTest, APublisherWhoLeavesIsSeenGoneAndTheServerCarriesOn)
{
    auto& a = add("701", 440);
    auto& b = add("702", 660);
    joinAll();
    ASSERT_GT(b.measure("701").second, 0.05);

    a.room->disconnect();
    ASSERT_TRUE(tests::waitUntil([&] { return b.log.contains("disconnected 701"); }, 5000)) << b.log.join(", ").toStdString();
    EXPECT_EQ(sfu->participantCount("room-1"), 1);

    // The server still takes a newcomer, and the one who stayed hears it.
    auto& c = add("703", 880);
    // Done by hand for the newcomer, as joinAll would make every client in the list join again,
    // including the two from before.
    ASSERT_EQ(c.join(*sfu, sfu->issueToken("room-1", c.identity, c.identity)), QString());
    ASSERT_EQ(c.publishTone(), QString());
    ASSERT_TRUE(tests::waitUntil([&] { return !b.micOf("703").isEmpty(); }, 5000));
    b.room->setSubscribed(b.micOf("703"), true);
    ASSERT_TRUE(tests::waitUntil([&] { return !b.heardTrack("703").isEmpty(); }, kSetUpMs));
    const auto [hz, rms] = b.measure("703");
    EXPECT_NEAR(hz, 880, 880 * 0.05);
    EXPECT_GT(rms, 0.05);
}

// A second connection under an identity already in the room takes its seat:
// the first is told so and let go, and the others see the seat change hands.
TEST_F(SfuRoomTest, ASecondConnectionOfAnIdentityTakesItsSeat)
{
    auto& a = add("711", 440);
    auto& b = add("712", 660);
    joinAll();
    // Copied at once, since the list behind remote is replaced by the next call. The identity
    // stays the same across the takeover, so only the sid can tell the new seat from the old.
    const QString first = b.remote("711")->sid;

    // The same identity with another tone: 880 Hz heard later proves that the sound comes from the
    // second connection and not from the first.
    auto& again = add("711", 880);
    ASSERT_EQ(again.join(*sfu, sfu->issueToken("room-1", again.identity, again.identity)), QString());
    ASSERT_TRUE(tests::waitUntil([&] { return a.log.contains("left duplicateIdentity"); }, 5000))
        << a.log.join(", ").toStdString();
    EXPECT_EQ(sfu->participantCount("room-1"), 2);
    // The participant may be absent for a moment between the two seats, so its presence is checked
    // before its sid.
    ASSERT_TRUE(tests::waitUntil([&] { return b.remote("711") && b.remote("711")->sid != first; }, 5000))
        << b.log.join(", ").toStdString();
    // No wait: those already in the room must be known by the time join has answered.
    EXPECT_TRUE(again.remote("712"));

    // The new seat is heard.
    ASSERT_EQ(again.publishTone(), QString());
    ASSERT_TRUE(tests::waitUntil([&] { return !b.micOf("711").isEmpty(); }, 5000));
    b.room->setSubscribed(b.micOf("711"), true);
    ASSERT_TRUE(tests::waitUntil([&] { return !b.heardTrack("711").isEmpty(); }, kSetUpMs));
    EXPECT_NEAR(b.measure("711").first, 880, 880 * 0.05);
}

TEST_F(SfuRoomTest, ATrackAskedForAsSoonAsItIsAnnouncedArrives)
{
    // As the voice rooms do: each asks for a microphone the moment the room
    // announces it, before its publisher's offer is in.
    auto& a = add("801", 440);
    auto& b = add("802", 660);
    for (RoomClient* c : {&a, &b})
        c->room->events.trackPublished = [c](const SfuParticipant&, const SfuPublication& t) {
            c->room->setSubscribed(t.sid, true);
        };
    ASSERT_EQ(a.join(*sfu, sfu->issueToken("room-1", a.identity, a.identity)), QString());
    ASSERT_EQ(a.publishTone(), QString());
    ASSERT_EQ(b.join(*sfu, sfu->issueToken("room-1", b.identity, b.identity)), QString());
    ASSERT_EQ(b.publishTone(), QString());
    for (const auto& pair : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        RoomClient* listener = pair.first;
        RoomClient* speaker = pair.second;
        ASSERT_TRUE(tests::waitUntil([&] { return !listener->heardTrack(speaker->identity).isEmpty(); }, kSetUpMs))
            << listener->identity.toStdString() << " never got " << speaker->identity.toStdString();
        const auto [hz, rms] = listener->measure(speaker->identity);
        EXPECT_NEAR(hz, speaker->hz, speaker->hz * 0.05) << listener->identity.toStdString();
        EXPECT_GT(rms, 0.05) << listener->identity.toStdString();
    }
}

// The sockets this process holds, from /proc: for each, whether it is UDP,
// and its local and remote address and port.
struct RoomSocket {
    bool udp = false;
    QHostAddress local;
    int localPort = 0;
    QHostAddress remote;
};

QHostAddress roomProcAddress(const QByteArray& hex)
{
    // Each 32-bit word as the kernel holds it: little-endian here.
    QByteArray bytes = QByteArray::fromHex(hex);
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        std::reverse(bytes.begin() + at, bytes.begin() + at + 4);
    if (bytes.size() == 4)
        return QHostAddress(qFromBigEndian<quint32>(bytes.constData()));
    Q_IPV6ADDR six;
    std::memcpy(six.c, bytes.constData(), std::min<qsizetype>(16, bytes.size()));
    return QHostAddress(six);
}

std::vector<RoomSocket> roomOwnSockets()
{
    // The tables under /proc/self/net list the sockets of the whole network namespace, other
    // processes' included. The inodes found behind this process's own descriptors pick out the
    // ones that belong to it.
    std::set<QByteArray> inodes;
    // QDir lists sockets only when QDir::System is in the filter.
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = fd.symLinkTarget().isEmpty() ? QFile::symLinkTarget(fd.filePath()) : fd.symLinkTarget();
        // The link text has the form socket:[12345], which Qt may answer as a path within the
        // directory; the file name strips that again.
        const QString name = QFileInfo(target).fileName();
        if (name.startsWith(QLatin1String("socket:[")))
            inodes.insert(name.mid(8, name.size() - 9).toLatin1());
    }
    std::vector<RoomSocket> sockets;
    for (const char* table : {"udp", "udp6", "tcp", "tcp6"}) {
        QFile file(QStringLiteral("/proc/self/net/") + QLatin1String(table));
        // A table that cannot be opened, such as the IPv6 ones on a system without IPv6, is passed
        // over.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();  // the heading
        while (!file.atEnd()) {
            // The columns are padded with spaces, which simplified() reduces to one each. Then
            // field 1 is the local address and port, field 2 the remote ones and field 9 the
            // inode.
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 10 || !inodes.count(fields[9]))
                continue;
            RoomSocket s;
            s.udp = QByteArray(table).startsWith("udp");
            s.local = roomProcAddress(fields[1].split(':').value(0));
            // The port is plain hexadecimal and needs no turning round: 1EC8 is 7880.
            s.localPort = fields[1].split(':').value(1).toInt(nullptr, 16);
            s.remote = roomProcAddress(fields[2].split(':').value(0));
            sockets.push_back(s);
        }
    }
    return sockets;
}

TEST_F(SfuRoomTest, TheMediaStayOnLoopbackAndNoRouterIsLookedFor)
{
    add("901", 440);
    add("902", 660);
    joinAll();
    const auto sockets = roomOwnSockets();
    ASSERT_FALSE(sockets.empty());
    // A socket that listens or is not connected has the any-address as its remote end, so that
    // passes here. The local end is held to loopback alone, since one bound to the any-address
    // could be reached from outside.
    const auto here = [](const QHostAddress& a) {
        return a.isLoopback() || a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6;
    };
    int udp = 0;
    for (const RoomSocket& s : sockets) {
        // Router discovery listens on the SSDP port, joined to its group.
        EXPECT_NE(s.localPort, 1900) << s.local.toString().toStdString();
        EXPECT_TRUE(s.local.isLoopback()) << s.local.toString().toStdString();
        EXPECT_TRUE(here(s.remote)) << s.remote.toString().toStdString();
        udp += s.udp;
    }
    EXPECT_GT(udp, 0);
    // The pair each listener's media come over is UDP at both ends.
    for (auto& c : clients) {
        const QString track = c->heardTrack(c->identity == "901" ? "902" : "901");
        // Shared with the callback for the same reason as in roomInbound.
        auto got = std::make_shared<std::optional<QVariantList>>();
        c->room->getStats(track, [got](const QVariantList& reports) { *got = reports; });
        ASSERT_TRUE(tests::waitUntil([&] { return got->has_value(); }, kSetUpMs));
        int candidates = 0;
        for (const QVariant& r : **got) {
            const QVariantMap report = r.toMap();
            const QString type = report.value("type").toString();
            if (type != QLatin1String("local-candidate") && type != QLatin1String("remote-candidate"))
                continue;
            ++candidates;
            EXPECT_EQ(report.value("protocol").toString(), "udp") << c->identity.toStdString();
            EXPECT_TRUE(QHostAddress(report.value("address").toString()).isLoopback())
                << report.value("address").toString().toStdString();
        }
        // One local and one remote candidate: the statistics have to name just the pair in use.
        EXPECT_EQ(candidates, 2) << c->identity.toStdString();
    }
}

TEST_F(SfuRoomTest, BadTokensAndAddressesAreRefusedWithTheirReason)
{
    auto& a = add("601", 440);
    // The first token is signed with another secret than the server's, the second is issued
    // already expired, and the third is not a token at all. Each must be refused for its own
    // reason, not with one general error.
    const struct {
        QString token;
        QString reason;
    } cases[] = {
        {devserver::signSfuToken("velk", "another secret", "room-1", "601", "x", 0, 1LL << 40), "bad signature"},
        {sfu->issueToken("room-1", "601", "x", -10), "expired"},
        {"not.a token", "invalid token"},
    };
    // The same room object is used for every attempt and for the good join further down, so a
    // refusal must leave it able to connect again.
    for (const auto& c : cases) {
        const QString error = a.join(*sfu, c.token);
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_FALSE(a.room->isConnected());
    }
    EXPECT_EQ(sfu->participantCount("room-1"), 0);

    RoomLogCapture logs;
    bool done = false;
    QString error;
    a.room->connect(QUrl("ws://example.org/"), "secret-token", [&](const QString& e) {
        error = e;
        done = true;
    });
    // Checked without waiting: the address is refused within the call itself, before any
    // connection is tried.
    EXPECT_TRUE(done);
    EXPECT_TRUE(error.contains("wss://")) << error.toStdString();

    // A good join never writes the token to the log.
    const QString token = sfu->issueToken("room-1", "601", "x");
    EXPECT_EQ(a.join(*sfu, token), QString());
    // section('.', 2) is everything from the third dot-separated part on, the token's signature.
    // Without it the other two parts cannot be used to join, so it is the part that must stay out
    // of the log.
    EXPECT_FALSE(logs.text().contains(token.section('.', 2)));
    EXPECT_FALSE(logs.text().contains("secret-token"));
    // Shows that the capture did receive the client's messages; without this line the two checks
    // above would also pass on an empty log.
    EXPECT_TRUE(logs.text().contains("livekit: signalling to ws://")) << logs.text().toStdString();
}

TEST(SfuUrl, OnlyEncryptedOrLoopback)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"wss://media.example.org", true},     {"ws://127.0.0.1:7880", true}, {"ws://localhost:7880", true},
        {"ws://[::1]:7880", true},             {"ws://10.0.0.5:7880", false}, {"ws://media.example.org", false},
        {"http://127.0.0.1:7880", false},      {"wss://", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sfuUrlAllowed(QUrl(c.url)), c.allowed) << c.url;
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so a conversion by way of floating
// point would show as ...992. The leading space, the trailing letter and the hexadecimal form make
// sure that the whole identity has to be a decimal number. Anything else gives no id, which is not
// the same as id 0.
TEST(SfuParticipantId, OnlyDecimalIntegersAreUserIds)
{
    const struct {
        const char* identity;
        std::optional<qint64> id;
    } cases[] = {
        {"42", 42}, {"9007199254740993", 9007199254740993LL}, {"-7", -7}, {"bot", std::nullopt},
        {"", std::nullopt}, {" 42", std::nullopt}, {"42x", std::nullopt}, {"0x2a", std::nullopt},
    };
    for (const auto& c : cases) {
        SfuParticipant p;
        p.identity = c.identity;
        EXPECT_EQ(p.userId(), c.id) << c.identity;
    }
}

}  // namespace
}  // namespace kestu::platform
