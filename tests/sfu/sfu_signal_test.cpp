// The room client's signalling against a scripted server socket: what it
// sends, and how it takes frames it cannot use. And the fake room that the
// voice controller's tests drive.
#include <algorithm>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkRequest>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include "devserver/sfu.h"
#include "livekit_rtc.pb.h"
#include "platform/sfu_room.h"
#include "tests/support/fake_sfu_room.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu::platform {
namespace {

QByteArray signalBytes(const livekit::SignalResponse& response)
{
    std::string bytes;
    response.SerializeToString(&bytes);
    return QByteArray::fromStdString(bytes);
}

// One scripted media server: takes one socket and keeps what it receives.
struct ScriptedSignal {
    QWebSocketServer server{QStringLiteral("scripted"), QWebSocketServer::NonSecureMode};
    QWebSocket* socket = nullptr;
    QUrl requested;
    std::vector<livekit::SignalRequest> received;

    ScriptedSignal()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            socket = server.nextPendingConnection();
            requested = socket->requestUrl();
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray& frame) {
                livekit::SignalRequest request;
                if (request.ParseFromArray(frame.constData(), int(frame.size())))
                    received.push_back(request);
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())); }
    void send(const livekit::SignalResponse& response) { socket->sendBinaryMessage(signalBytes(response)); }
    void join(const QString& self, const std::vector<std::pair<QString, QString>>& others)
    {
        livekit::SignalResponse response;
        auto* join = response.mutable_join();
        join->mutable_participant()->set_sid(self.toStdString());
        join->mutable_participant()->set_identity("7");
        for (const auto& [sid, identity] : others) {
            auto* p = join->add_other_participants();
            p->set_sid(sid.toStdString());
            p->set_identity(identity.toStdString());
            auto* track = p->add_tracks();
            track->set_sid(("TR_" + sid).toStdString());
            track->set_type(livekit::AUDIO);
            track->set_source(livekit::MICROPHONE);
        }
        send(response);
    }
};

QStringList& signalLogLines()
{
    static QStringList lines;
    return lines;
}

struct SignalLogCapture {
    SignalLogCapture()
    {
        signalLogLines().clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            signalLogLines().append(text);
        });
    }
    ~SignalLogCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous = nullptr;
};

class SfuSignalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            engine = makeGstRtcEngine(RtcMediaSettings{});
        } catch (const RtcError& error) {
            GTEST_SKIP() << error.what();
        }
        room = makeLiveKitRoom(*engine);
    }

    void connect()
    {
        room->connect(script.url(), QStringLiteral("header.claims.signature"), [this](const QString& error) {
            connectError = error;
            connected = true;
        });
        ASSERT_TRUE(tests::waitUntil([&] { return script.socket != nullptr; }));
    }

    ScriptedSignal script;
    std::unique_ptr<RtcEngine> engine;
    std::unique_ptr<SfuRoom> room;
    bool connected = false;
    QString connectError;
};

TEST_F(SfuSignalTest, JoinsAtRtcWithoutAutomaticSubscription)
{
    connect();
    EXPECT_EQ(script.requested.path(), QStringLiteral("/rtc"));
    const QUrlQuery query(script.requested);
    EXPECT_EQ(query.queryItemValue("auto_subscribe"), QStringLiteral("0"));
    EXPECT_EQ(query.queryItemValue("access_token"), QStringLiteral("header.claims.signature"));
    script.join("PA_me", {{"PA_a", "11"}, {"PA_b", "bot-helper"}});
    ASSERT_TRUE(tests::waitUntil([&] { return connected; }));
    EXPECT_EQ(connectError, QString());
    const auto others = room->remoteParticipants();
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].userId(), 11);
    EXPECT_EQ(others[1].userId(), std::nullopt);

    // A subscription names the track and its participant.
    room->setSubscribed("TR_PA_a", true);
    ASSERT_TRUE(tests::waitUntil([&] {
        return !script.received.empty() && script.received.back().has_subscription();
    }));
    const auto& subscription = script.received.back().subscription();
    EXPECT_TRUE(subscription.subscribe());
    ASSERT_EQ(subscription.track_sids_size(), 1);
    EXPECT_EQ(subscription.track_sids(0), "TR_PA_a");
    EXPECT_EQ(subscription.participant_tracks(0).participant_sid(), "PA_a");

    room->setVideoDimensions("TR_PA_a", 641, 361);
    ASSERT_TRUE(tests::waitUntil([&] { return script.received.back().has_track_setting(); }));
    EXPECT_EQ(script.received.back().track_setting().width(), 641u);
    EXPECT_EQ(script.received.back().track_setting().height(), 361u);

    room->disconnect();
    ASSERT_TRUE(tests::waitUntil([&] { return script.received.back().has_leave(); }));
    EXPECT_EQ(script.received.back().leave().reason(), livekit::CLIENT_INITIATED);
}

TEST_F(SfuSignalTest, TheOfferNamesEachPublishedTrackByItsCid)
{
    connect();
    script.join("PA_me", {});
    ASSERT_TRUE(tests::waitUntil([&] { return connected; }));
    std::vector<std::shared_ptr<RtcLocalTrack>> tracks{
        engine->openAudioSource("audiotestsrc is-live=true wave=sine freq=440"),
        engine->openAudioSource("audiotestsrc is-live=true wave=sine freq=660")};
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        room->publishTrack(tracks[i], i == 0 ? SfuTrackSource::microphone : SfuTrackSource::screenShareAudio, {});
        ASSERT_TRUE(tests::waitUntil([&] {
            return std::count_if(script.received.begin(), script.received.end(),
                                 [](const auto& r) { return r.has_add_track(); }) == long(i + 1);
        }, 10000));
        livekit::SignalResponse published;
        published.mutable_track_published()->set_cid(tracks[i]->id().toStdString());
        published.mutable_track_published()->mutable_track()->set_sid("TR_" + std::to_string(i));
        published.mutable_track_published()->mutable_track()->set_type(livekit::AUDIO);
        script.send(published);
        ASSERT_TRUE(tests::waitUntil([&] {
            return std::count_if(script.received.begin(), script.received.end(),
                                 [](const auto& r) { return r.has_offer(); }) >= long(i + 1);
        }, 10000));
        // Answer it, so that the next track is offered.
        auto offer = std::find_if(script.received.rbegin(), script.received.rend(), [](const auto& r) { return r.has_offer(); });
        auto answerer = engine->createPeer(RtcConfig{});
        bool answered = false;
        answerer->setRemoteDescription(RtcSdpType::offer, QString::fromStdString(offer->offer().sdp()), [&](const QString&) {
            answerer->createAnswer([&](const QString& sdp, const QString&) {
                livekit::SignalResponse answer;
                answer.mutable_answer()->set_type("answer");
                answer.mutable_answer()->set_sdp(sdp.toStdString());
                script.send(answer);
                answered = true;
            });
        });
        ASSERT_TRUE(tests::waitUntil([&] { return answered; }, 10000));
    }
    const auto last = std::find_if(script.received.rbegin(), script.received.rend(), [](const auto& r) { return r.has_offer(); });
    const QString sdp = QString::fromStdString(last->offer().sdp());
    for (const auto& track : tracks) {
        EXPECT_TRUE(sdp.contains("a=msid:PA_me " + track->id() + "\r\n")) << sdp.toStdString();
        EXPECT_TRUE(sdp.contains(QRegularExpression("a=ssrc:\\d+ msid:PA_me " + QRegularExpression::escape(track->id()))))
            << sdp.toStdString();
    }
    EXPECT_FALSE(sdp.contains("webrtctransceiver")) << sdp.toStdString();
    // Each line's cid sits in the line the map gives its track.
    const QStringList lines = sdp.split("\r\n");
    for (const auto& [mid, sid] : last->offer().mid_to_track_id()) {
        const qsizetype at = lines.indexOf("a=mid:" + QString::fromStdString(mid));
        ASSERT_GE(at, 0);
        const auto& track = tracks[sid == "TR_0" ? 0 : 1];
        qsizetype end = at;
        while (end + 1 < lines.size() && !lines[end + 1].startsWith("m="))
            ++end;
        qsizetype begin = at;
        while (begin > 0 && !lines[begin].startsWith("m="))
            --begin;
        EXPECT_TRUE(lines.mid(begin, end - begin + 1).contains("a=msid:PA_me " + track->id())) << mid;
    }
}

TEST_F(SfuSignalTest, AnUndecodableFrameIsLoggedAndDropped)
{
    SignalLogCapture logs;
    connect();
    script.socket->sendBinaryMessage(QByteArray("\xff\xff\xff\xff garbage", 13));
    script.join("PA_me", {{"PA_a", "11"}});
    ASSERT_TRUE(tests::waitUntil([&] { return connected; }));
    EXPECT_EQ(connectError, QString());
    EXPECT_EQ(room->remoteParticipants().size(), 1u);
    EXPECT_TRUE(signalLogLines().join('\n').contains("undecodable signalling frame")) << signalLogLines().join('\n').toStdString();
    EXPECT_FALSE(signalLogLines().join('\n').contains("header.claims.signature"));
}

TEST_F(SfuSignalTest, AStalledSocketIsClosedAfterThePingTimeoutAndTheClientRejoins)
{
    SignalLogCapture logs;
    QStringList seen;
    room->events.resuming = [&] { seen << "resuming"; };
    room->events.reconnecting = [&] { seen << "reconnecting"; };
    room->events.reconnectAttempt = [&](int attempt, int max, int) { seen << QStringLiteral("attempt %1/%2").arg(attempt).arg(max); };
    connect();
    // Pings every second, and silence for more than two counts as a stall.
    livekit::SignalResponse response;
    auto* join = response.mutable_join();
    join->mutable_participant()->set_sid("PA_me");
    join->mutable_participant()->set_identity("7");
    join->set_ping_interval(1);
    join->set_ping_timeout(2);
    script.send(response);
    ASSERT_TRUE(tests::waitUntil([&] { return connected; }));
    QWebSocket* stalled = script.socket;
    // The scripted server goes quiet: it keeps the socket open and answers nothing.
    ASSERT_TRUE(tests::waitUntil([&] { return script.socket != stalled; }, 6000)) << seen.join(", ").toStdString();
    EXPECT_TRUE(std::any_of(script.received.begin(), script.received.end(),
                            [](const livekit::SignalRequest& r) { return r.has_ping_req(); }));
    // First it asks to resume the session on the new socket.
    EXPECT_EQ(seen.value(0), QStringLiteral("resuming"));
    const QUrlQuery resume(script.requested);
    EXPECT_EQ(resume.queryItemValue("reconnect"), QStringLiteral("1"));
    EXPECT_EQ(resume.queryItemValue("sid"), QStringLiteral("PA_me"));
    EXPECT_TRUE(signalLogLines().join('\n').contains("no word from the media server")) << signalLogLines().join('\n').toStdString();
    // The stalled socket was closed from our side.
    EXPECT_TRUE(tests::waitUntil([&] { return stalled->state() == QAbstractSocket::UnconnectedState; }, 3000));
    EXPECT_FALSE(room->isConnected());
    // The server says nothing to that either: after the ping timeout the
    // client rejoins in full.
    QWebSocket* resumed = script.socket;
    ASSERT_TRUE(tests::waitUntil([&] { return script.socket != resumed; }, 6000)) << seen.join(", ").toStdString();
    EXPECT_EQ(seen.mid(1, 2), (QStringList{"reconnecting", "attempt 1/5"}));
    EXPECT_FALSE(QUrlQuery(script.requested).hasQueryItem("reconnect"));
}

TEST_F(SfuSignalTest, TheServersIntervalsAreBoundedBeforeTheyBecomeMilliseconds)
{
    SignalLogCapture logs;
    connect();
    livekit::SignalResponse response;
    auto* join = response.mutable_join();
    join->mutable_participant()->set_sid("PA_me");
    join->mutable_participant()->set_identity("7");
    join->set_ping_interval(std::numeric_limits<std::int32_t>::max());
    join->set_ping_timeout(std::numeric_limits<std::int32_t>::max());
    script.send(response);
    ASSERT_TRUE(tests::waitUntil([&] { return connected; }));
    EXPECT_EQ(connectError, QString());
    // The signalling drops: the resume waits the bounded timeout too.
    QWebSocket* first = script.socket;
    first->close();
    ASSERT_TRUE(tests::waitUntil([&] { return script.socket != first; }));
    const QString log = signalLogLines().join(u'\n');
    EXPECT_FALSE(log.contains(QStringLiteral("negative interval"), Qt::CaseInsensitive)) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Timers cannot"), Qt::CaseInsensitive)) << log.toStdString();
}

TEST_F(SfuSignalTest, ParticipantUpdatesBecomeRoomEvents)
{
    QStringList seen;
    auto& e = room->events;
    e.participantConnected = [&](const SfuParticipant& p) { seen << "connected " + p.identity; };
    e.participantDisconnected = [&](const SfuParticipant& p) { seen << "disconnected " + p.identity; };
    e.trackPublished = [&](const SfuParticipant& p, const SfuPublication& t) {
        seen << "published " + p.identity + " " + sfuTrackSourceName(t.source);
    };
    e.trackUnpublished = [&](const SfuParticipant& p, const SfuPublication&) { seen << "unpublished " + p.identity; };
    e.trackMuted = [&](const SfuParticipant& p, const SfuPublication&) { seen << "muted " + p.identity; };
    e.trackUnmuted = [&](const SfuParticipant& p, const SfuPublication&) { seen << "unmuted " + p.identity; };
    e.activeSpeakersChanged = [&](const QStringList& ids) { seen << "speakers " + ids.join(','); };
    e.disconnected = [&](SfuDisconnectReason r) { seen << "left " + sfuDisconnectReasonName(r); };
    connect();
    script.join("PA_me", {});
    ASSERT_TRUE(tests::waitUntil([&] { return connected; }));

    auto update = [&](const char* sid, const char* identity, std::vector<std::pair<livekit::TrackSource, bool>> tracks,
                      bool gone = false) {
        livekit::SignalResponse response;
        auto* p = response.mutable_update()->add_participants();
        p->set_sid(sid);
        p->set_identity(identity);
        p->set_state(gone ? livekit::ParticipantInfo::DISCONNECTED : livekit::ParticipantInfo::ACTIVE);
        int n = 0;
        for (const auto& [source, muted] : tracks) {
            auto* t = p->add_tracks();
            t->set_sid(std::string(sid) + "_" + std::to_string(n++));
            t->set_source(source);
            t->set_muted(muted);
        }
        script.send(response);
    };
    update("PA_x", "21", {{livekit::MICROPHONE, false}});
    update("PA_x", "21", {{livekit::MICROPHONE, true}, {livekit::SCREEN_SHARE, false}});
    update("PA_x", "21", {{livekit::MICROPHONE, false}});
    livekit::SignalResponse speakers;
    auto* s = speakers.mutable_speakers_changed()->add_speakers();
    s->set_sid("PA_x");
    s->set_active(true);
    auto* me = speakers.mutable_speakers_changed()->add_speakers();
    me->set_sid("PA_me");
    me->set_active(true);
    script.send(speakers);
    update("PA_x", "21", {}, true);
    livekit::SignalResponse leave;
    leave.mutable_leave()->set_reason(livekit::ROOM_DELETED);
    script.send(leave);
    ASSERT_TRUE(tests::waitUntil([&] { return seen.contains("left roomDeleted"); })) << seen.join(" | ").toStdString();
    EXPECT_EQ(seen, (QStringList{"connected 21", "published 21 microphone", "muted 21", "published 21 screen_share",
                                 "unpublished 21", "unmuted 21", "speakers 21,7", "disconnected 21",
                                 "left roomDeleted"}));
}

TEST(FakeSfuRoom, PlaysTheServersSideThroughTheInterface)
{
    tests::FakeSfuRoom fake;
    SfuRoom& room = fake;
    QStringList seen;
    room.events.trackSubscribed = [&](const SfuParticipant& p, const SfuPublication& t) {
        seen << p.identity + " " + t.trackId;
    };
    room.events.disconnected = [&](SfuDisconnectReason r) { seen << sfuDisconnectReasonName(r); };
    fake.setLocal("7");
    QString error = "unset";
    room.connect(QUrl("wss://media.example.org"), "token", [&](const QString& e) { error = e; });
    EXPECT_EQ(error, QString());
    const QStringList sids = fake.arrive("11", {SfuTrackSource::microphone});
    room.setSubscribed(sids[0], true);
    EXPECT_EQ(seen, QStringList{"11 track-" + sids[0]});
    EXPECT_TRUE(room.remoteParticipants()[0].publications[0].subscribed);
    fake.drop(SfuDisconnectReason::serverShutdown);
    EXPECT_EQ(seen.last(), "serverShutdown");
    EXPECT_FALSE(room.isConnected());
    EXPECT_EQ(fake.calls, (QStringList{"connect wss://media.example.org", "subscribe " + sids[0]}));
}

}  // namespace
}  // namespace kestu::platform

namespace kestu::devserver {
namespace {

QByteArray sfuTestB64(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A token with the given header and claims, signed with `secret`.
QString sfuTestToken(const QByteArray& header, const QByteArray& claims, const QByteArray& secret)
{
    const QByteArray head = sfuTestB64(header) + '.' + sfuTestB64(claims);
    return QString::fromLatin1(head + '.' +
                               sfuTestB64(QMessageAuthenticationCode::hash(head, secret, QCryptographicHash::Sha256)));
}

TEST(SfuToken, ChecksSignatureIssuerTimesAndGrant)
{
    const QByteArray secret = "token secret";
    const QByteArray hs = R"({"alg":"HS256","typ":"JWT"})";
    const QByteArray good = R"({"iss":"velk","sub":"42","name":"Amy","nbf":1000,"exp":2000,
                                "video":{"room":"chat-7","roomJoin":true}})";
    const struct {
        QString token;
        const char* why;  // empty: accepted
    } cases[] = {
        {sfuTestToken(hs, good, secret), ""},
        {signSfuToken("velk", secret, "chat-7", "42", "Amy", 1000, 1000), ""},
        {sfuTestToken(R"({"alg":"none"})", good, secret), "unsupported signing algorithm"},
        {sfuTestToken(hs, good, "another secret"), "bad signature"},
        {sfuTestToken(hs, good, secret).replace(".eyJ", ".eyK"), "bad signature"},
        {sfuTestToken(hs, QByteArray(good).replace("velk", "other"), secret), "unknown API key"},
        {sfuTestToken(hs, QByteArray(good).replace("2000", "1500"), secret), "expired"},
        {sfuTestToken(hs, QByteArray(good).replace("1000", "1900"), secret), "not valid yet"},
        {sfuTestToken(hs, QByteArray(good).replace("true", "false"), secret), "no room join"},
        {sfuTestToken(hs, QByteArray(good).replace(R"("sub":"42",)", ""), secret), "no room join"},
        {"only.two", "invalid token"},
        {"", "invalid token"},
    };
    for (const auto& c : cases) {
        QString why;
        const auto grant = checkSfuToken(c.token, "velk", secret, 1500 + (QByteArray(c.why) == "expired"), &why);
        EXPECT_EQ(grant.has_value(), !*c.why) << c.why << " / " << why.toStdString();
        EXPECT_TRUE(why.contains(QString::fromLatin1(c.why))) << c.why << " / " << why.toStdString();
        if (grant) {
            EXPECT_EQ(grant->identity, "42");
            EXPECT_EQ(grant->room, "chat-7");
        }
    }
}

TEST(SfuKeyFrames, ReadFromThePayloadOfEachVideoCodec)
{
    const struct {
        const char* encoding;
        std::vector<std::uint8_t> payload;
        bool key;
    } cases[] = {
        // VP8: descriptor, then the frame's first byte, whose lowest bit is 0 on a key frame.
        {"VP8", {0x10, 0x00}, true},
        {"VP8", {0x10, 0x01}, false},
        {"VP8", {0x00, 0x00}, false},                         // not a frame's first packet
        {"VP8", {0x11, 0x00}, false},                         // a later partition
        {"VP8", {0x90, 0x80, 0x81, 0x23, 0x00}, true},        // 15-bit picture id
        {"VP8", {0x90, 0x80, 0x05, 0x01}, false},             // 7-bit picture id
        {"VP8", {0x90, 0xe0, 0x05, 0x07, 0x21, 0x00}, true},  // picture id, TL0PICIDX, TID
        {"VP8", {0x90, 0x80, 0x85}, false},                   // cut short
        // VP9: not predicted, beginning a frame.
        {"VP9", {0x08}, true},
        {"VP9", {0x48}, false},
        {"VP9", {0x00}, false},
        // H.264: single units, aggregates and fragments.
        {"H264", {0x65, 0x88}, true},
        {"H264", {0x67, 0x42}, true},
        {"H264", {0x41, 0x9a}, false},
        {"H264", {0x78, 0x00, 0x02, 0x67, 0x42, 0x00, 0x02, 0x68, 0xce}, true},
        {"H264", {0x78, 0x00, 0x02, 0x41, 0x9a}, false},
        {"H264", {0x78, 0x00, 0x09, 0x65}, false},  // a size past the end
        {"H264", {0x7c, 0x85, 0x88}, true},
        {"H264", {0x7c, 0x05, 0x88}, false},  // not the first fragment
        {"H264", {0x7c, 0x81, 0x9a}, false},
        {"h264", {0x65}, true},
        {"OPUS", {0x10, 0x00}, false},
        {"VP8", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sfuKeyFramePayload(QString::fromLatin1(c.encoding), c.payload.data(), c.payload.size()), c.key)
            << c.encoding << " "
            << QByteArray(reinterpret_cast<const char*>(c.payload.data()), qsizetype(c.payload.size()))
                   .toHex()
                   .toStdString();
    }
}

TEST(SfuServer, DropsUndecodableFramesAndKeepsTheConnection)
{
    SfuOptions options;
    options.secret = "frames secret";
    TestSfu sfu(options);
    if (!sfu.start())
        GTEST_SKIP() << "no webrtcbin";
    QWebSocket socket;
    std::vector<livekit::SignalResponse> got;
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket, [&](const QByteArray& frame) {
        livekit::SignalResponse response;
        if (response.ParseFromArray(frame.constData(), int(frame.size())))
            got.push_back(response);
    });
    socket.open(QUrl(sfu.url() + "/rtc?access_token=" + sfu.issueToken("r", "5", "Eve")));
    ASSERT_TRUE(tests::waitUntil([&] { return !got.empty(); }));
    ASSERT_TRUE(got[0].has_join());
    EXPECT_EQ(got[0].join().participant().identity(), "5");
    socket.sendBinaryMessage(QByteArray("\x0a\xff\xff\xff\xff\xff", 6));
    livekit::SignalRequest ping;
    ping.mutable_ping_req()->set_timestamp(1234);
    std::string bytes;
    ping.SerializeToString(&bytes);
    socket.sendBinaryMessage(QByteArray::fromStdString(bytes));
    ASSERT_TRUE(tests::waitUntil([&] { return got.back().has_pong_resp(); }));
    EXPECT_EQ(got.back().pong_resp().last_ping_timestamp(), 1234);
    EXPECT_EQ(sfu.participantCount("r"), 1);
}

// A raw signalling client of the test media server.
struct RawSignal {
    QWebSocket socket;
    std::vector<livekit::SignalResponse> got;
    bool refused = false;

    RawSignal()
    {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket, [this](const QByteArray& frame) {
            livekit::SignalResponse response;
            if (response.ParseFromArray(frame.constData(), int(frame.size())))
                got.push_back(response);
        });
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &socket, [this] { refused = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { refused = true; });
    }
    bool joined() const { return !got.empty() && got[0].has_join(); }
};

TEST(SfuServer, TakesSignallingAtRtcWithTheTokenInTheQueryOrTheHeader)
{
    SfuOptions options;
    options.secret = "paths secret";
    TestSfu sfu(options);
    if (!sfu.start())
        GTEST_SKIP() << "no webrtcbin";
    const QString token = sfu.issueToken("r", "5", "Eve");
    const struct {
        QString path;
        bool header;
        bool joins;
    } cases[] = {
        {"/rtc?access_token=" + token, false, true},
        {"/rtc", true, true},
        // Newer clients ask here first and fall back on a refusal.
        {"/rtc/v1?access_token=" + token, false, false},
        {"/rtc/v1", true, false},
        {"/elsewhere?access_token=" + token, false, false},
        {"/rtc", false, false},
    };
    for (const auto& c : cases) {
        RawSignal raw;
        QNetworkRequest request(QUrl(sfu.url() + c.path));
        if (c.header)
            request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        raw.socket.open(request);
        ASSERT_TRUE(tests::waitUntil([&] { return raw.joined() || raw.refused; }, 5000)) << c.path.left(20).toStdString();
        EXPECT_EQ(raw.joined(), c.joins) << c.path.left(20).toStdString() << (c.header ? " with the header" : "");
        if (!c.joins && c.path.startsWith("/rtc/v1")) {
            // Refused before the upgrade, as a plain 404.
            EXPECT_NE(raw.socket.state(), QAbstractSocket::ConnectedState);
            EXPECT_TRUE(raw.socket.errorString().contains("404")) << raw.socket.errorString().toStdString();
        }
        if (raw.joined()) {
            livekit::SignalRequest leave;
            leave.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
            std::string bytes;
            leave.SerializeToString(&bytes);
            raw.socket.sendBinaryMessage(QByteArray::fromStdString(bytes));
        }
        ASSERT_TRUE(tests::waitUntil([&] { return sfu.participantCount("r") == 0; }, 5000));
    }
}

TEST(SfuServer, OffersItsReceivingSideAtJoinWithCandidatesOnItsAddressAndPorts)
{
    SfuOptions options;
    options.secret = "candidates secret";
    ASSERT_TRUE(parseSfuMediaPorts("47210-47229", options));
    TestSfu sfu(options);
    if (!sfu.start())
        GTEST_SKIP() << "no webrtcbin";
    RawSignal raw;
    raw.socket.open(QUrl(sfu.url() + "/rtc?access_token=" + sfu.issueToken("r", "5", "Eve")));
    const auto trickles = [&] {
        std::vector<QJsonObject> out;
        for (const auto& r : raw.got)
            if (r.has_trickle() && r.trickle().target() == livekit::SUBSCRIBER)
                out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(r.trickle().candidateinit())).object());
        return out;
    };
    ASSERT_TRUE(tests::waitUntil([&] { return trickles().size() >= 1; }, 5000));
    const auto offer = std::find_if(raw.got.begin(), raw.got.end(), [](const auto& r) { return r.has_offer(); });
    ASSERT_NE(offer, raw.got.end());
    const QString sdp = QString::fromStdString(offer->offer().sdp());
    // The channels data packets arrive on.
    EXPECT_TRUE(sdp.contains("m=application")) << sdp.toStdString();
    for (const QJsonObject& init : trickles()) {
        // "candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type>"
        const QStringList fields = init.value("candidate").toString().split(' ');
        ASSERT_GE(fields.size(), 8) << init.value("candidate").toString().toStdString();
        EXPECT_EQ(fields[4], "127.0.0.1");
        if (fields[2].toLower() == "udp") {
            EXPECT_GE(fields[5].toInt(), 47210);
            EXPECT_LE(fields[5].toInt(), 47229);
        }
        // The candidate's line by its mid, as the offer names it.
        const QString mid = init.value("sdpMid").toString();
        EXPECT_TRUE(sdp.contains("a=mid:" + mid + "\r\n")) << mid.toStdString();
        bool number = false;
        mid.toInt(&number);
        EXPECT_FALSE(number) << mid.toStdString();
    }
}

TEST(SfuServer, ReadsMediaPortRanges)
{
    const struct {
        const char* text;
        bool ok;
        quint16 min;
        quint16 max;
    } cases[] = {
        {"50000-50100", true, 50000, 50100}, {" 7-7 ", true, 7, 7}, {"50100-50000", false, 0, 0},
        {"0-10", false, 0, 0}, {"5000", false, 0, 0}, {"1-70000", false, 0, 0}, {"a-b", false, 0, 0},
    };
    for (const auto& c : cases) {
        SfuOptions options;
        EXPECT_EQ(parseSfuMediaPorts(c.text, options), c.ok) << c.text;
        EXPECT_EQ(options.mediaPortMin, c.min) << c.text;
        EXPECT_EQ(options.mediaPortMax, c.max) << c.text;
    }
}

}  // namespace
}  // namespace kestu::devserver
