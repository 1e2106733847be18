// The order of a space's loads against the fake server: one load in flight
// per screen with at most one queued behind it, and the remembered view that
// the room list and the rail share never going back to an older reply,
// whichever screen's reply comes last. Replies are held and answered by hand;
// time limits run on the fake clock.
#include <gtest/gtest.h>

#include "app/core/async.h"
#include "app/screens/spaces/community_rail.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/spaces/space_rooms.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/pressable.h"
#include "kestu_space.pb.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class SpaceLoadsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        CommunityRail::setWidthDuration(0);
        communityRailOpen().setValue(false);
        // Spaces stay remembered for the whole process: each test has its own.
        static std::uint64_t spaces = 7700;
        spaceId = ++spaces;
        server.on(Envelope::kSpaceRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            held.push_back(request);
            return std::nullopt;
        });
        signIn({Account{anna, QStringLiteral("token-a")}});
        window.resize(900, 700);
        window.show();
    }

    void TearDown() override
    {
        delete list.data();
        delete rail.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetVoicePresence();
        SessionFixture::TearDown();
    }

    // A view of the space with `rooms` text rooms, ids 1 up.
    SpaceResponse viewWith(int rooms, std::uint64_t space = 0) const
    {
        SpaceResponse view;
        view.mutable_space()->set_id(space ? space : spaceId);
        view.set_my_role("member");
        for (int i = 1; i <= rooms; ++i) {
            Chat* room = view.add_children();
            room->set_id(spaceId * 100 + std::uint64_t(i));
            room->set_kind("group");
            room->set_title("room " + std::to_string(i));
            room->set_position(i);
        }
        return view;
    }

    void openList()
    {
        SpaceRoomsInputs in;
        in.spaceId = spaceId;
        in.role = QStringLiteral("member");
        in.onLoaded = [this](const SpaceResponse& view) { reported.push_back(view.children_size()); };
        list = new SpaceRooms(in, &window);
        list->resize(420, 700);
        list->show();
    }

    void openRail()
    {
        CommunityRailInputs in;
        in.spaceId = spaceId;
        in.roomId = spaceId * 100 + 1;
        rail = new CommunityRail(in, &window);
        rail->resize(communityRailWidth(), 600);
        rail->show();
    }

    bool sent(std::size_t count)
    {
        return waitUntil([&] { return held.size() >= count; }) && held.size() == count;
    }

    void answer(std::size_t index, const SpaceResponse& view)
    {
        Envelope reply;
        *reply.mutable_space_response() = view;
        server.reply(held.at(index), reply);
        waitUntil([] { return false; }, 100);
    }

    // Lets what was just triggered reach the server, without moving time.
    void settle()
    {
        waitUntil([] { return false; }, 150);
    }

    int listRooms() const { return list && list->hasRooms() ? int(list->rooms().size()) : -1; }
    int railRooms() const { return rail && rail->kept() ? rail->kept()->children_size() : -1; }
    int storedRooms() const
    {
        const auto stored = rememberedSpace(spaceId);
        return stored ? stored->children_size() : -1;
    }

    void pushMessage(std::uint64_t chatId)
    {
        Envelope push;
        ChatMessage* message = push.mutable_message_received()->mutable_message();
        message->set_id(++messageIds);
        message->set_chat_id(chatId);
        message->set_sender_id(202);
        message->set_text("hi");
        server.push(push);
    }

    QWidget window;
    std::uint64_t spaceId = 0;
    std::vector<Envelope> held;
    std::vector<int> reported;  // the room counts the list reported as loaded
    std::uint64_t messageIds = 5000;
    QPointer<SpaceRooms> list;
    QPointer<CommunityRail> rail;
};

TEST_F(SpaceLoadsTest, ThreeTriggersDuringOneLoadSendTwoRequestsInAll)
{
    // The rail reloads on messages only once it knows the rooms.
    rememberSpace(viewWith(2), spaceId, nextSpaceLoad());
    const struct {
        const char* what;
        std::function<void()> open;
        std::function<void()> trigger;
        std::function<int()> shown;
    } cases[] = {
        {"the room list", [&] { openList(); }, [&] { runLogged(list->load(), QStringLiteral("test: load")); },
         [&] { return listRooms(); }},
        {"the rail", [&] { openRail(); }, [&] { pushMessage(spaceId * 100 + 2); }, [&] { return railRooms(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        held.clear();
        c.open();
        ASSERT_TRUE(sent(1));
        for (int i = 0; i < 3; ++i)
            c.trigger();
        settle();
        EXPECT_EQ(held.size(), 1u) << "nothing more while the first is in flight";
        answer(0, viewWith(3));
        EXPECT_EQ(c.shown(), 3);
        ASSERT_TRUE(sent(2)) << "the three triggers queued one load";
        answer(1, viewWith(4));
        settle();
        EXPECT_EQ(held.size(), 2u);
        EXPECT_EQ(c.shown(), 4);
        EXPECT_EQ(storedRooms(), 4);
        delete list.data();
        delete rail.data();
    }
}

TEST_F(SpaceLoadsTest, WhoeverAwaitsAQueuedLoadGoesOnAfterItAndWhenTheListCloses)
{
    openList();
    ASSERT_TRUE(sent(1));
    bool done = false;
    const auto waiting = [&]() -> QCoro::Task<void> {
        auto loading = list->load();
        co_await std::move(loading);
        done = true;
    };
    runLogged(waiting(), QStringLiteral("test: queued load"));
    answer(0, viewWith(1));
    EXPECT_FALSE(done) << "the load that began after the call has not answered yet";
    ASSERT_TRUE(sent(2));
    answer(1, viewWith(2));
    EXPECT_TRUE(done);

    // Queued behind a load in flight, then the list goes: the waiter goes on.
    done = false;
    runLogged(list->load(), QStringLiteral("test: load"));
    ASSERT_TRUE(sent(3));
    runLogged(waiting(), QStringLiteral("test: queued load"));
    delete list.data();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The late reply of the closed list is dropped, and nothing asks again.
    answer(2, viewWith(5));
    settle();
    EXPECT_EQ(held.size(), 3u);
    EXPECT_EQ(storedRooms(), 2);
}

TEST_F(SpaceLoadsTest, ALateOlderReplyNeverReplacesANewerViewOnEitherScreenOrInTheStore)
{
    for (bool listAsksFirst : {true, false}) {
        SCOPED_TRACE(listAsksFirst ? "the list asks first" : "the rail asks first");
        spaceId += 5000;  // a space not remembered yet
        held.clear();
        if (listAsksFirst) {
            openList();
            ASSERT_TRUE(sent(1));
            openRail();
        } else {
            openRail();
            ASSERT_TRUE(sent(1));
            openList();
        }
        ASSERT_TRUE(sent(2));
        // The later request answers first with the newer view.
        answer(1, viewWith(3));
        EXPECT_EQ(storedRooms(), 3);
        EXPECT_EQ(listAsksFirst ? railRooms() : listRooms(), 3);
        // The earlier request's reply comes last: its screen shows the store's.
        answer(0, viewWith(1));
        EXPECT_EQ(listRooms(), 3);
        EXPECT_EQ(railRooms(), 3);
        EXPECT_EQ(storedRooms(), 3);
        EXPECT_EQ(reported, std::vector<int>{3}) << "the list reports what it shows";
        reported.clear();
        delete list.data();
        delete rail.data();
    }
}

TEST_F(SpaceLoadsTest, AReplyForAnotherSpaceIsNoAnswer)
{
    openList();
    openRail();
    ASSERT_TRUE(sent(2));
    answer(0, viewWith(3, spaceId + 1000));
    answer(1, viewWith(3, spaceId + 1000));
    EXPECT_TRUE(list->isFailed());
    EXPECT_EQ(railRooms(), -1);
    EXPECT_EQ(storedRooms(), -1);
    EXPECT_FALSE(rememberedSpace(spaceId + 1000).has_value());
    EXPECT_TRUE(reported.empty());
}

TEST_F(SpaceLoadsTest, ALoadThatRunsOutOfTimeFailsAndTheQueuedOneGoesNext)
{
    openList();
    openRail();
    ASSERT_TRUE(sent(2));
    runLogged(list->load(), QStringLiteral("test: load"));
    rail->setRoomId(spaceId * 100 + 2);
    settle();
    ASSERT_EQ(held.size(), 2u);

    // Before any content: the list shows its failure, the rail stays empty,
    // and each sends the load it queued.
    clock.advance(session().api().timings().replyLimit + 1);
    ASSERT_TRUE(sent(4));
    EXPECT_TRUE(list->isFailed());
    EXPECT_EQ(railRooms(), -1);
    answer(2, viewWith(2));
    answer(3, viewWith(2));
    EXPECT_FALSE(list->isFailed());
    EXPECT_EQ(listRooms(), 2);
    EXPECT_EQ(railRooms(), 2);

    // After content: a reload that runs out of time keeps what is shown.
    runLogged(list->load(), QStringLiteral("test: load"));
    rail->setRoomId(spaceId * 100 + 1);
    ASSERT_TRUE(sent(6));
    clock.advance(session().api().timings().replyLimit + 1);
    settle();
    EXPECT_FALSE(list->isFailed());
    EXPECT_EQ(listRooms(), 2);
    EXPECT_EQ(railRooms(), 2);
    EXPECT_EQ(storedRooms(), 2);
}

}  // namespace
}  // namespace kestu::tests
