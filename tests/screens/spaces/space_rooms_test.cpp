// The room list of a space against the fake server, for what the local
// server cannot be made to do: a first load that fails and then succeeds, a
// failed reload after content was shown, an author without the power to
// manage rooms, and the exact order a section move sends.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/screens/spaces/room_tile.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/spaces/space_rooms.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the SpaceRooms list against a fake server whose answers to a space request come from the
// fixture's `view` and `refuse`. A test sets these two, calls open() and waits for `loads` or
// isFailed() before it looks at the items shown, since a reply arrives only after the list is
// already up. The handlers read both members at the time of each request, so a change between two
// requests changes the second answer. The later tests go on to act on the loaded list, by its
// section menu or a rename, and check the exact request the server got.
constexpr std::uint64_t kSpace = 77;

Chat spaceRoomsRoom(std::uint64_t id, const char* title, const char* kind = "group")
{
    Chat room;
    room.set_id(id);
    room.set_title(title);
    room.set_kind(kind);
    room.set_parent_id(kSpace);
    return room;
}

class SpaceRoomsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Without animation a press takes effect at once, so tests need no extra waiting after a
        // click.
        Pressable::setAnimationDuration(0);
        server.on(Envelope::kPresenceQuery, [](const Envelope&) {
            Envelope reply;
            reply.mutable_presence_list();
            return reply;
        });
        server.on(Envelope::kListChatsRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_chat_list_response();
            return reply;
        });
        // `refuse` is looked at on each request, so one test can have its first load refused and
        // its retry answered with no new handler.
        server.on(Envelope::kSpaceRequest, [this](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            if (refuse) {
                reply.mutable_error()->set_reason("space not found");
                return reply;
            }
            *reply.mutable_space_response() = view;
            return reply;
        });
        // The fake gives back `view` as it stands and applies no edit to it, so a section test has
        // to check the request sent and not the order shown afterwards.
        server.on(Envelope::kSectionRequest, [this](const Envelope&) {
            Envelope reply;
            *reply.mutable_space_response() = view;
            return reply;
        });
        signIn({Account{anna, QStringLiteral("token-a")}});
        window.resize(420, 800);
        installAppMessenger(&window);
        window.show();
    }

    void TearDown() override
    {
        // The list goes while the session still stands. `window` is a member and is destroyed only
        // after TearDown, so a list left to it would outlive what the base class takes down.
        // Deleting is harmless if the list is already gone, because the QPointer is then null.
        delete list.data();
        // Objects given to deleteLater() wait for an event loop that no longer runs here, so their
        // deletion is forced before the resets below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetVoicePresence();
        SessionFixture::TearDown();
    }

    // The new list is a child of `window`, and `list` only watches it. A second call points `list`
    // at the new one and leaves the old one in the window, so a test that opens twice deletes the
    // first itself.
    void open(const QString& role, std::uint64_t space = kSpace)
    {
        SpaceRoomsInputs in;
        in.spaceId = space;
        in.role = role;
        in.onLoaded = [this](const SpaceResponse&) { ++loads; };
        list = new SpaceRooms(in, &window);
        list->resize(420, 800);
        list->show();
    }

    std::size_t spaceRequests() const { return server.received(Envelope::kSpaceRequest).size(); }

    QWidget window;
    QPointer<SpaceRooms> list;
    SpaceResponse view;
    bool refuse = false;
    int loads = 0;
};

TEST_F(SpaceRoomsTest, AFailedFirstLoadOffersRetryAndRetryLoads)
{
    refuse = true;
    // An id of its own keeps this a true first load: content is remembered by space id, and
    // anything remembered for this one would be shown in place of the failure.
    open(QStringLiteral("member"), 78);
    ASSERT_TRUE(waitUntil([&] { return list->isFailed(); }));
    EXPECT_EQ(list->shownItems(), QStringList{QStringLiteral("failed")});
    ASSERT_TRUE(list->retryButton());

    refuse = false;
    *view.add_children() = spaceRoomsRoom(5, "plans");
    QTest::mouseClick(list->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }));
    EXPECT_FALSE(list->isFailed());
    // One child of kind "group" gives two items, a heading and the room under it.
    EXPECT_EQ(list->shownItems(), (QStringList{QStringLiteral("heading text"), QStringLiteral("room 5")}));
}

TEST_F(SpaceRoomsTest, AFailedReloadKeepsWhatIsShown)
{
    SpaceResponse remembered;
    *remembered.add_children() = spaceRoomsRoom(5, "plans");
    // Remembering the space before the list opens gives it content from the start, so the refused
    // request that follows counts as a reload and not as a first load.
    rememberSpace(remembered, 79, nextSpaceLoad());
    refuse = true;
    open(QStringLiteral("member"), 79);
    ASSERT_TRUE(waitUntil([&] { return spaceRequests() >= 1; }));
    // The request having reached the server does not mean that the refusal has reached the list.
    // Without these two steps the checks below could pass before there was anything to react to.
    FakeClock::settle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->isFailed());
    EXPECT_TRUE(list->tileOf(5));
    EXPECT_EQ(loads, 0);
}

TEST_F(SpaceRoomsTest, AnEmptySpaceOffersWhatTheRoleAndPowersAllow)
{
    struct Case {
        const char* name;
        QString role;
        std::vector<std::string> powers;
        QStringList shown;
    };
    // The power decides before the role: with manage_rooms even a member gets "add section", while
    // an author or redactor without it gets "add room". A member with only "post" sees nothing but
    // the empty note.
    const Case cases[] = {
        {"a member who manages rooms",
         QStringLiteral("member"),
         {"manage_rooms"},
         {QStringLiteral("add section"), QStringLiteral("empty")}},
        {"an author without the power",
         QStringLiteral("author"),
         {"post"},
         {QStringLiteral("add room"), QStringLiteral("empty")}},
        {"a redactor without the power",
         QStringLiteral("redactor"),
         {},
         {QStringLiteral("add room"), QStringLiteral("empty")}},
        {"a plain member", QStringLiteral("member"), {"post"}, {QStringLiteral("empty")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Powers are appended to `view`, so without a fresh one each case would also hold those of
        // the cases before it.
        view = SpaceResponse();
        for (const std::string& power : c.powers)
            view.add_my_powers(power);
        loads = 0;
        open(c.role);
        // All cases share one space id, so the wait is for a reported load and not for content,
        // which might still be what the case before left behind. This is also why `loads` goes
        // back to 0 first.
        ASSERT_TRUE(waitUntil([&] { return loads == 1; }));
        EXPECT_EQ(list->shownItems(), c.shown);
        delete list.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SpaceRoomsTest, MovingASectionDownSendsEveryIdInTheNewOrder)
{
    // The positions rise with the ids, so the list starts out as 11, 12, 13.
    for (std::uint64_t id : {11, 12, 13}) {
        Section* section = view.add_sections();
        section->set_id(id);
        section->set_title("s" + std::to_string(id));
        section->set_position(int(id));
    }
    view.add_my_powers("manage_rooms");
    *view.add_children() = spaceRoomsRoom(5, "plans");
    open(QStringLiteral("author"));
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }));
    // Index 0 is section 11. Moved down, it changes places with 12, which gives 12, 11, 13. The
    // await returns when the edit is done, so the request can be read right after it.
    await(list->onSectionMenu(QStringLiteral("down"), list->sections()[0]));
    const auto sent = server.received(Envelope::kSectionRequest);
    ASSERT_EQ(sent.size(), 1u);
    const SectionRequest& request = sent[0].section_request();
    EXPECT_EQ(request.action(), "order");
    EXPECT_EQ(request.chat_id(), kSpace);
    EXPECT_EQ(std::vector<std::uint64_t>(request.order().begin(), request.order().end()),
              (std::vector<std::uint64_t>{12, 11, 13}));
    // A reply of an edit is taken and remembered, but not reported.
    EXPECT_EQ(loads, 1);
}

TEST_F(SpaceRoomsTest, ARenameSendsTheRoomsIdAndNameAlone)
{
    // Any other field sent would overwrite the room's own on the server.
    server.on(Envelope::kUpdateProfileRequest, [](const Envelope& request) {
        Envelope reply;
        Profile* profile = reply.mutable_profile_response()->mutable_profile();
        profile->set_id(request.update_profile_request().chat_id());
        profile->set_title(request.update_profile_request().name());
        reply.mutable_profile_response()->set_found(true);
        return reply;
    });
    view.add_my_powers("manage_rooms");
    *view.add_children() = spaceRoomsRoom(5, "plans");
    open(QStringLiteral("author"));
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }));
    // A copy, so both rounds below start from the same room even if the first rename changes the
    // list's own.
    const Chat plans = list->rooms()[0];
    const struct {
        const char* road;
        std::function<void()> start;
    } roads[] = {
        {"the room list's menu",
         [&] { runLogged(list->onRoomMenu(QStringLiteral("rename"), plans), QStringLiteral("test: rename")); }},
        {"the rename dialog of a room",
         [&] {
             // The widget and the room are passed as parameters because a coroutine copies these
             // into its frame. Captures would live in the temporary lambda, which is gone while
             // the dialog still waits for an answer.
             runLogged(
                 [](QWidget* w, Chat c) -> QCoro::Task<void> {
                     auto asking = showRenameRoomDialog(w, c);
                     co_await std::move(asking);
                 }(list, plans),
                 QStringLiteral("test: rename"));
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        // Without this the second round could be handed the rename request of the first and pass
        // without sending its own.
        server.clearReceived();
        road.start();
        InsetField* field = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            field = window.findChild<InsetField*>(QStringLiteral("askTextField"));
            return field && field->isVisible();
        }));
        auto* edit = field->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        // Typing replaces the selected text; otherwise a name already in the field would stay as
        // part of the new one.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("route plans"));
        auto* confirm = window.findChild<QWidget*>(QStringLiteral("askTextConfirm"));
        ASSERT_TRUE(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
        const auto request = server.waitForRequest(Envelope::kUpdateProfileRequest);
        ASSERT_TRUE(request);
        // The debug string lists every field that is set, so a further field in the request fails
        // the comparison even though no line here names it.
        EXPECT_EQ(request->update_profile_request().ShortDebugString(), R"(chat_id: 5 name: "route plans")");
        // Lets the dialog go before the next round, whose search by the same object name could
        // otherwise find the old field.
        waitUntil([&] { return !window.findChild<InsetField*>(QStringLiteral("askTextField")); }, 1000);
    }
}

}  // namespace
}  // namespace kestu::tests
