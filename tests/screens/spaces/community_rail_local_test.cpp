// The rooms rail against the local server and its voice space: the rooms
// arrive in order, a member's message raises a badge, and moving to that
// room clears it.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/media/media.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/spaces/community_rail.h"
#include "app/screens/spaces/rail_tiles.h"
#include "app/screens/spaces/space_memory.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/pressable.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu_space.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/scripted_voice_room.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class CommunityRailLocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        for (const char* name : {"alice", "ben", "cara", "dan"})
            people.push_back(devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("%1-secret").arg(QLatin1String(name)), QString::fromLatin1(name), true}));
        devserver::seedVoiceSpace(*server, people);
        devserver::Store& store = server->store();
        spaceId = store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'")).toULongLong();
        plans = store.value(QStringLiteral("SELECT id FROM chats WHERE title = 'plans'")).toULongLong();
        campfire = store.value(QStringLiteral("SELECT id FROM chats WHERE title = 'Campfire'")).toULongLong();
        communityRailOpen().setValue(false);
        CommunityRail::setWidthDuration(0);
        RailTile::setShapeDuration(0);
        Pressable::setAnimationDuration(0);
    }

    void TearDown() override
    {
        rail.reset();
        setVoiceRoomModel(nullptr);
        resetVoicePresence();
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    std::vector<QString> titles() const
    {
        std::vector<QString> out;
        for (RailTile* tile : rail->tiles())
            out.push_back(QString::fromStdString(tile->values().room.title()));
        return out;
    }

    RailTile* tileOf(std::uint64_t id) const
    {
        for (RailTile* tile : rail->tiles())
            if (tile->values().room.id() == id)
                return tile;
        return nullptr;
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<CommunityRail> rail;
    std::vector<std::uint64_t> people;  // alice, ben, cara, dan
    std::uint64_t spaceId = 0, plans = 0, campfire = 0;
};

TEST_F(CommunityRailLocalTest, LoadsTheSpaceRaisesABadgeOnAMessageAndOpensTheRoom)
{
    ASSERT_NE(spaceId, 0u);
    await(session().login(QStringLiteral("alice"), QStringLiteral("alice-secret")));
    QStringList opened;
    CommunityRailInputs inputs;
    inputs.spaceId = spaceId;
    inputs.roomId = campfire;
    inputs.onOpenRoom = [&](const Chat& room, std::uint64_t lastRead) {
        opened << QStringLiteral("%1 %2").arg(QString::fromStdString(room.title())).arg(lastRead);
    };
    rail = std::make_unique<CommunityRail>(std::move(inputs));
    rail->resize(72, 600);
    rail->show();
    ASSERT_TRUE(waitUntil([&] { return rail->tiles().size() == 3; }));
    // One section holds every room: no divider, the text room before the voice rooms.
    EXPECT_EQ(titles(), (std::vector<QString>{"plans", "Campfire", "Summit call"}));
    EXPECT_EQ(rail->dividerCount(), 0);
    EXPECT_FALSE(tileOf(plans)->badge().has_value());

    // Ben writes in the plans: the rail reloads and shows it unread.
    auto benApi = std::make_unique<ApiService>();
    benApi->connect();
    ASSERT_TRUE(await(benApi->awaitTransport()));
    const auto signedIn = await(api::login(*benApi, QStringLiteral("ben"), QStringLiteral("ben-secret")));
    benApi->markHealthy(signedIn.socket);
    api::sendMessage(*benApi, plans, QStringLiteral("meet at six"));
    ASSERT_TRUE(waitUntil([&] { return tileOf(plans) && tileOf(plans)->badge().has_value(); }));
    EXPECT_EQ(tileOf(plans)->badge()->text, QStringLiteral("1"));

    // Three more in a row: the loads they start never leave an older count
    // shown, on the rail or in the remembered view.
    for (const char* text : {"or seven", "bring the map", "and the rope"})
        api::sendMessage(*benApi, plans, QString::fromLatin1(text));
    // The counts seen on the way, as often as the wait looks.
    std::vector<int> seen;
    const auto shown = [&] {
        const auto badge = tileOf(plans) ? tileOf(plans)->badge() : std::nullopt;
        const int count = badge ? badge->text.toInt() : 0;
        if (seen.empty() || seen.back() != count)
            seen.push_back(count);
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return shown() == 4 && !rail->loading(); }));
    waitUntil([&] { return shown() != 4; }, 200);
    EXPECT_EQ(shown(), 4);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "went back to an older count";
    const auto stored = rememberedSpace(spaceId);
    ASSERT_TRUE(stored);
    const auto counted = std::find_if(stored->counts().begin(), stored->counts().end(),
                                      [&](const RoomCounts& c) { return c.chat_id() == plans; });
    ASSERT_NE(counted, stored->counts().end());
    EXPECT_EQ(counted->unread(), 4u);

    // A tap opens it; once the shell moved there, no badge is left on it.
    QWidget* face = tileOf(plans)->face();
    QTest::mouseClick(face, Qt::LeftButton, {}, face->rect().center());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith(QStringLiteral("plans ")));
    rail->setRoomId(plans);
    ASSERT_TRUE(waitUntil([&] { return tileOf(plans) && tileOf(plans)->values().selected; }));
    EXPECT_FALSE(tileOf(plans)->badge().has_value());
}


// The open rail draws a line per person under a voice room, so people leaving
// a room move the rows below it up under a pointer that stays put. A second
// click of the same spot soon after means the room the first one meant.
TEST_F(CommunityRailLocalTest, ASecondClickOfTheSameSpotMeansTheSameVoiceRoomWhenTheRowsMovedUnderIt)
{
    devserver::Store& store = server->store();
    const std::uint64_t summit =
        store.value(QStringLiteral("SELECT id FROM chats WHERE title = 'Summit call'")).toULongLong();
    const qint64 section = store.value(QStringLiteral("SELECT section_id FROM chats WHERE id = ?"), {qint64(campfire)})
                               .toLongLong();
    std::vector<std::uint64_t> below;
    for (const char* title : {"Below one", "Below two", "Below three"}) {
        const std::uint64_t id =
            devserver::createChat(store, QStringLiteral("voice"), QLatin1String(title), people[0], people);
        store.run(QStringLiteral("UPDATE chats SET parent_id = ?, section_id = ? WHERE id = ?"),
                  {qint64(spaceId), section, qint64(id)});
        below.push_back(id);
    }
    ScriptedVoiceRoom voiceModel;
    voiceModel.me = std::int64_t(people[0]);
    voiceModel.presence[std::int64_t(campfire)] = {
        VoiceRoomParticipantView{voiceUser(std::int64_t(people[1]), QStringLiteral("ben")), false, false, false},
        VoiceRoomParticipantView{voiceUser(std::int64_t(people[2]), QStringLiteral("cara")), false, false, false},
        VoiceRoomParticipantView{voiceUser(std::int64_t(people[3]), QStringLiteral("dan")), false, false, false}};
    setVoiceRoomModel(&voiceModel);
    await(session().login(QStringLiteral("alice"), QStringLiteral("alice-secret")));
    communityRailOpen().setValue(true);
    std::vector<std::uint64_t> joined;
    CommunityRailInputs inputs;
    inputs.spaceId = spaceId;
    inputs.roomId = plans;
    inputs.onJoinVoiceRoom = [&](const Chat& room) { joined.push_back(room.id()); };
    rail = std::make_unique<CommunityRail>(std::move(inputs));
    rail->resize(240, 700);
    rail->show();
    ASSERT_TRUE(waitUntil([&] { return rail->rows().size() == 6 && !rail->loading(); }));
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    // The row whose line is under a point of the screen, if any.
    const auto rowAt = [&](QPoint global) -> RailRow* {
        for (QWidget* w = rail->childAt(rail->mapFromGlobal(global)); w; w = w->parentWidget())
            if (auto* row = qobject_cast<RailRow*>(w))
                return row;
        return nullptr;
    };
    const auto clickAt = [&](QPoint global) {
        QWidget* under = rail->childAt(rail->mapFromGlobal(global));
        ASSERT_TRUE(under);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(global));
        settle();
    };
    const auto rowOf = [&](std::uint64_t id) -> RailRow* {
        for (RailRow* row : rail->rows())
            if (row->values().room.id() == id)
                return row;
        return nullptr;
    };
    // From here time moves only as the test says.
    FakeClock time;
    ASSERT_TRUE(rowOf(summit));
    Pressable* head = rowOf(summit)->head();
    const QPoint spot = head->mapToGlobal(head->rect().center());
    ASSERT_EQ(rowAt(spot), rowOf(summit));
    clickAt(spot);
    EXPECT_EQ(joined, std::vector<std::uint64_t>{summit});

    // The campfire's people leave: their lines go and a room below comes
    // under the pointer.
    voiceModel.presence[std::int64_t(campfire)] = {};
    voiceModel.notify();
    RailRow* under = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settle();
        under = rowAt(spot);
        return under && under->values().room.id() != summit && under->head()->geometry().contains(
                                                                    under->mapFromGlobal(spot));
    }));
    const std::uint64_t moved = under->values().room.id();
    EXPECT_NE(std::find(below.begin(), below.end(), moved), below.end());
    time.advance(VoiceTapGuard::kAgainMs - 1);
    clickAt(spot);
    EXPECT_EQ(joined, (std::vector<std::uint64_t>{summit, summit})) << "the second click joined another room";

    // Later, the same spot is whatever room is there.
    time.advance(VoiceTapGuard::kAgainMs + 1);
    clickAt(spot);
    EXPECT_EQ(joined.back(), moved);

    // Aimed elsewhere at once, a click is that room's own.
    const std::uint64_t otherId = below.back() == moved ? below.front() : below.back();
    Pressable* otherHead = rowOf(otherId)->head();
    clickAt(otherHead->mapToGlobal(otherHead->rect().center()));
    EXPECT_EQ(joined.back(), otherId);
}

}  // namespace
}  // namespace kestu::tests
