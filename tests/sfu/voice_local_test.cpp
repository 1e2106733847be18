// Voice rooms through the local server: it hands out the test media server's
// address and a token, and two users in the room hear each other there.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "platform/sfu_room.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

struct VoiceLocalSide {
    std::mutex mutex;
    std::map<QString, std::vector<float>> heard;
    std::unique_ptr<platform::RtcEngine> engine;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<platform::SfuRoom> room;
    std::shared_ptr<platform::RtcLocalTrack> tone;
    std::uint64_t userId = 0;

    std::size_t count(const QString& track)
    {
        std::lock_guard lock(mutex);
        return heard[track].size();
    }
    std::vector<float> last(const QString& track, std::size_t n)
    {
        std::lock_guard lock(mutex);
        const auto& b = heard[track];
        return b.size() < n ? std::vector<float>{} : std::vector<float>(b.end() - std::ptrdiff_t(n), b.end());
    }
};

class VoiceLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        options.voiceSeatGraceMs = 300;
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        for (const char* name : {"amy", "ben", "cat"})
            ids[name] = devserver::createAccount(*server, {QString::fromLatin1(name),
                                                           QString::fromLatin1(name) + QStringLiteral("@example.com"),
                                                           QStringLiteral("secret-") + QString::fromLatin1(name),
                                                           QString::fromLatin1(name), true});
        lounge = devserver::createChat(server->store(), QStringLiteral("voice"), QStringLiteral("Lounge"), ids["amy"],
                                       {ids["amy"], ids["ben"]});
        try {
            amy = side("amy");
            ben = side("ben");
        } catch (const platform::RtcError& error) {
            GTEST_SKIP() << error.what();
        }
    }

    void TearDown() override
    {
        amy.reset();
        ben.reset();
        setSession(nullptr);
        ServerConfig::reset();
    }

    std::unique_ptr<VoiceLocalSide> side(const char* name)
    {
        auto made = std::make_unique<VoiceLocalSide>();
        VoiceLocalSide* raw = made.get();
        platform::RtcMediaSettings settings;
        settings.remoteAudioTap = [raw](const QString& track, const float* samples, int n) {
            std::lock_guard lock(raw->mutex);
            raw->heard[track].insert(raw->heard[track].end(), samples, samples + n);
        };
        made->engine = platform::makeGstRtcEngine(settings);
        made->room = platform::makeLiveKitRoom(*made->engine);
        made->api = std::make_unique<ApiService>();
        made->api->connect();
        EXPECT_TRUE(await(made->api->awaitTransport()));
        const AuthResult signedIn = await(
            api::login(*made->api, QString::fromLatin1(name), QStringLiteral("secret-") + QString::fromLatin1(name)));
        made->api->markHealthy(signedIn.socket);
        made->userId = ids[name];
        return made;
    }

    // Joins through the server and then the media server; the error text.
    QString join(VoiceLocalSide& s, int hz)
    {
        VoiceJoinResponse answer;
        try {
            answer = await(api::joinVoice(*s.api, lounge));
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        bool done = false;
        QString error;
        s.room->connect(QUrl(QString::fromStdString(answer.sfu_url())), QString::fromStdString(answer.token()),
                        [&](const QString& e) {
                            error = e;
                            done = true;
                        });
        if (!waitUntil([&] { return done; }, 10000))
            return QStringLiteral("no answer");
        if (!error.isEmpty())
            return error;
        s.tone = s.engine->openAudioSource(
            QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=%1").arg(hz));
        done = false;
        s.room->publishTrack(s.tone, platform::SfuTrackSource::microphone, [&](const QString& e) {
            error = e;
            done = true;
        });
        waitUntil([&] { return done; }, 10000);
        return error;
    }

    QString micOf(VoiceLocalSide& s, std::uint64_t userId, bool subscribed)
    {
        for (const auto& p : s.room->remoteParticipants())
            if (p.userId() == qint64(userId))
                if (const auto* mic = p.bySource(platform::SfuTrackSource::microphone))
                    return subscribed ? (mic->subscribed ? mic->trackId : QString()) : mic->sid;
        return {};
    }

    // Whether this side's media server room has the member in it.
    static bool sees(VoiceLocalSide& s, std::uint64_t userId)
    {
        const auto others = s.room->remoteParticipants();
        return std::any_of(others.begin(), others.end(),
                           [&](const platform::SfuParticipant& p) { return p.userId() == qint64(userId); });
    }

    // Leaves the media server room, as the program does, and then the
    // server's roster; the roster that remains.
    VoiceRoomState leave(VoiceLocalSide& s)
    {
        s.room->disconnect();
        s.room = platform::makeLiveKitRoom(*s.engine);
        if (s.tone)
            std::exchange(s.tone, nullptr)->stop();
        return await(api::leaveVoice(*s.api, lounge));
    }

    // The member's tone as this side receives it: its pitch once a second of
    // it has arrived; 0 when it does not.
    double pitchOf(VoiceLocalSide& s, std::uint64_t userId)
    {
        if (!waitUntil([&] { return !micOf(s, userId, false).isEmpty(); }, 10000))
            return 0;
        s.room->setSubscribed(micOf(s, userId, false), true);
        QString track;
        if (!waitUntil([&] { return !(track = micOf(s, userId, true)).isEmpty(); }, 10000))
            return 0;
        const std::size_t before = s.count(track);
        if (!waitUntil([&] { return s.count(track) >= before + 48000; }, 10000))
            return 0;
        const auto samples = s.last(track, 24000);
        int crossings = 0;
        for (std::size_t i = 1; i < samples.size(); ++i)
            crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        return crossings / 2.0 / 0.5;
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> ids;
    std::uint64_t lounge = 0;
    std::unique_ptr<VoiceLocalSide> amy, ben;
};

TEST_F(VoiceLocal, TwoMembersJoinThroughTheServerAndOneHearsTheOther)
{
    ASSERT_EQ(join(*amy, 440), QString());
    ASSERT_EQ(join(*ben, 660), QString());
    EXPECT_EQ(amy->room->localParticipant().userId(), qint64(ids["amy"]));

    ASSERT_TRUE(waitUntil([&] { return !micOf(*ben, ids["amy"], false).isEmpty(); }, 5000));
    ben->room->setSubscribed(micOf(*ben, ids["amy"], false), true);
    QString track;
    ASSERT_TRUE(waitUntil([&] { return !(track = micOf(*ben, ids["amy"], true)).isEmpty(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return ben->count(track) >= 48000; }, 10000));
    const auto samples = ben->last(track, 24000);
    int crossings = 0;
    double sum = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        sum += double(samples[i]) * samples[i];
    }
    EXPECT_NEAR(crossings / 2.0 / 0.5, 440, 22);
    EXPECT_GT(std::sqrt(sum / double(samples.size())), 0.05);

    // The server's roster has both, without their e-mail addresses.
    const VoiceJoinResponse again = await(api::joinVoice(*amy->api, lounge));
    ASSERT_EQ(again.state().participants_size(), 2);
    for (const auto& p : again.state().participants())
        EXPECT_FALSE(p.user().has_email());
    const VoiceRoomState left = await(api::leaveVoice(*ben->api, lounge));
    ASSERT_EQ(left.participants_size(), 1);
    EXPECT_EQ(left.participants(0).user().id(), ids["amy"]);
}

// A seat whose connection is lost waits for the device to come back; one
// that never comes back is freed for the others to see.
TEST_F(VoiceLocal, ASeatWhoseConnectionIsLostIsFreedUnlessItsDeviceComesBack)
{
    await(api::joinVoice(*amy->api, lounge));
    await(api::joinVoice(*ben->api, lounge));
    const auto seated = [this] {
        std::vector<std::uint64_t> ids;
        const VoiceJoinResponse view = await(api::joinVoice(*amy->api, lounge));
        for (const auto& p : view.state().participants())
            ids.push_back(p.user().id());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const std::vector<std::uint64_t> both = {std::min(ids["amy"], ids["ben"]), std::max(ids["amy"], ids["ben"])};
    ASSERT_EQ(seated(), both);

    // Ben's connection drops and his device takes the seat again in time.
    ben->api.reset();
    ben = side("ben");
    await(api::joinVoice(*ben->api, lounge));
    QTest::qWait(600);
    EXPECT_EQ(seated(), both);

    // Gone for good: the seat is freed once the grace time has passed.
    ben->api.reset();
    QTest::qWait(100);
    EXPECT_EQ(seated(), both) << "not before the grace time";
    EXPECT_TRUE(waitUntil([&] { return seated() == std::vector<std::uint64_t>{ids["amy"]}; }, 3000));
}

// A member who leaves and comes back twice is seen coming and going each
// time by the one who stays, hears him again after coming back, and the
// media server carries on through it all.
TEST_F(VoiceLocal, AMemberWhoLeavesAndComesBackTwiceIsSeenEachTimeAndHearsTheOtherAgain)
{
    ASSERT_EQ(join(*ben, 660), QString());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(join(*amy, 440), QString());
        ASSERT_TRUE(waitUntil([&] { return sees(*ben, ids["amy"]); }, 10000)) << "ben does not see amy join";
        ASSERT_TRUE(waitUntil([&] { return sees(*amy, ids["ben"]); }, 10000)) << "amy does not see ben";
        EXPECT_NEAR(pitchOf(*amy, ids["ben"]), 660, 22) << "amy does not hear ben";
        EXPECT_NEAR(pitchOf(*ben, ids["amy"]), 440, 22) << "ben does not hear amy";

        const VoiceRoomState left = leave(*amy);
        ASSERT_EQ(left.participants_size(), 1);
        EXPECT_EQ(left.participants(0).user().id(), ids["ben"]);
        ASSERT_TRUE(waitUntil([&] { return !sees(*ben, ids["amy"]); }, 10000)) << "ben does not see amy leave";
    }
    // The media server lives on: ben is still in its room, and the server
    // still answers.
    EXPECT_TRUE(ben->room->isConnected());
    EXPECT_EQ(await(api::leaveVoice(*ben->api, lounge)).participants_size(), 0);
}

TEST_F(VoiceLocal, OnlyMembersGetAToken)
{
    auto cat = side("cat");
    const QString refused = join(*cat, 880);
    EXPECT_TRUE(refused.contains("voice room not found")) << refused.toStdString();
    EXPECT_FALSE(cat->room->isConnected());

    // Nor is a chat of another kind a voice room.
    const auto direct = devserver::createChat(server->store(), QStringLiteral("direct"), QString(), ids["amy"],
                                              {ids["amy"], ids["cat"]});
    EXPECT_THROW(await(api::joinVoice(*cat->api, direct)), std::exception);
}

}  // namespace
}  // namespace kestu::tests
