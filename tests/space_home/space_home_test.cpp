// The welcome panel's faces (banned, way-in line), the banned user's appeal
// against the fake server, the here pile and the about card following the
// presence stores, and the who-is-here sheet.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLayout>

#include "app/core/app_events.h"
#include "app/core/presence.h"
#include "app/core/settings.h"
#include "app/screens/shell/docks.h"
#include "app/screens/spaces/here_pile.h"
#include "app/screens/spaces/space_about.h"
#include "app/screens/spaces/space_door.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/spaces/space_text.h"
#include "app/screens/spaces/space_welcome.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/buttons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// One builder serves spaces and their rooms: the tests pass "community", "work" or "shop" as the
// kind of a space, and "group" or "voice" as the kind of a child room.
Chat spaceChat(std::uint64_t id, const std::string& kind, const std::string& policy, const std::string& title)
{
    Chat chat;
    chat.set_id(id);
    chat.set_kind(kind);
    chat.set_join_policy(policy);
    chat.set_title(title);
    return chat;
}

// The id 7 and the title "Alpine club" are fixed here, and the tests compare against both, so a
// change to either must be made there too.
SpaceResponse bannedFrom(const std::string& reason, const std::string& appealStatus)
{
    SpaceResponse space;
    *space.mutable_space() = spaceChat(7, "community", "open", "Alpine club");
    // mutable_my_ban() creates the ban message even when the reason is empty, so a ban without a
    // reason is still a ban.
    SpaceBan* ban = space.mutable_my_ban();
    ban->set_reason(reason);
    // An empty status leaves the appeal message unset: "no appeal was ever written" is its
    // absence, not an appeal with a blank status.
    if (!appealStatus.empty())
        ban->mutable_appeal()->set_status(appealStatus);
    return space;
}

// Feeds the presence store directly, so no server and no signed-in session is needed to move
// someone on or off line.
void setOnline(std::uint64_t userId, bool online)
{
    Presence presence;
    presence.set_user_id(userId);
    presence.set_online(online);
    presenceStore().apply(presence);
}

// Ids run from 1 to count in list order, so an id also tells the position: people(12) ends with id
// 12, "Person 12".
std::vector<User> people(int count)
{
    std::vector<User> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(makeUser(std::uint64_t(i), "user" + std::to_string(i), "Person " + std::to_string(i)));
    return out;
}

// Keeps the order of the users, so a comparison with the result checks the sorting as well as who
// is in the list.
std::vector<std::uint64_t> idsOf(const std::vector<User>& users)
{
    std::vector<std::uint64_t> out;
    for (const User& user : users)
        out.push_back(user.id());
    return out;
}

class SpaceHomeTest : public SessionFixture {
protected:
    // Both stores are reached through free functions and are not owned by the fixture, so whatever
    // a test puts in them would still be there for the next one in the same process. They are
    // emptied before the base fixture takes its own part down.
    void TearDown() override
    {
        presenceStore().clear();
        voicePresence().clear();
        SessionFixture::TearDown();
    }
};

TEST_F(SpaceHomeTest, TheWelcomePanelSaysHowOneGetsIn)
{
    // The line of text and the door vary separately. A pending request turns the door to asked
    // while the text still says "Join", and a work space with no policy has an open door although
    // its text says "Ask to join".
    const struct {
        const char* kind;
        const char* policy;
        const char* joinState;
        const char* wayIn;
        DoorState door;
    } cases[] = {
        {"community", "closed", "", "This space is by invitation only.", DoorState::shut},
        {"community", "request", "pending", "A community. Join to see its rooms and voice channels.", DoorState::asked},
        {"work", "", "", "A work space. Ask to join to see its rooms, board, calendar and documents.", DoorState::open},
    };
    for (const auto& c : cases) {
        SpaceResponse space;
        *space.mutable_space() = spaceChat(7, c.kind, c.policy, "Alpine club");
        space.set_join_state(c.joinState);
        SpaceWelcome welcome(space, [] {});
        EXPECT_EQ(welcome.wayInText(), QString::fromLatin1(c.wayIn)) << c.kind << "/" << c.policy;
        // Stops the test here on null, because the next line dereferences the door.
        ASSERT_NE(welcome.door(), nullptr);
        EXPECT_EQ(welcome.door()->state(), c.door);
        EXPECT_EQ(welcome.bannedView(), nullptr);
    }
}

TEST_F(SpaceHomeTest, ABannedUserSeesOnlyTheBanAndMayAppealWhenNoAppealWaits)
{
    // The appeal field is there when no appeal exists and after a rejection. An open or an
    // accepted appeal takes it away, and each of those has its own state line.
    const struct {
        const char* appeal;
        const char* stateLine;  // "" for none
        bool mayAppeal;
    } cases[] = {
        {"", "", true},
        {"open", "Your appeal is waiting for an answer.", false},
        {"rejected", "Your last appeal was rejected. You can write a new one.", true},
        {"accepted", "Accepted", false},
    };
    for (const auto& c : cases) {
        // An open door would offer "Join"; the ban hides it.
        SpaceWelcome welcome(bannedFrom("spam", c.appeal), [] {});
        ASSERT_NE(welcome.bannedView(), nullptr) << c.appeal;
        EXPECT_EQ(welcome.door(), nullptr);
        // door() returning null would not rule out a door widget left among the children, so the
        // widget tree is searched as well.
        EXPECT_EQ(welcome.findChild<SpaceDoor*>(), nullptr);
        SpaceBannedView* view = welcome.bannedView();
        EXPECT_EQ(view->findChild<SpaceText*>(QStringLiteral("banned title"))->text(),
                  QStringLiteral("You are banned from “Alpine club”"));
        EXPECT_EQ(view->findChild<SpaceText*>(QStringLiteral("banned reason"))->text(), QStringLiteral("Reason: spam"));
        // Without an appeal the state label is expected to be missing. The missing label is mapped
        // to a null QString, which Qt treats as equal to the empty string from the table.
        auto* state = view->findChild<SpaceText*>(QStringLiteral("appeal state"));
        EXPECT_EQ(state ? state->text() : QString(), QString::fromUtf8(c.stateLine)) << c.appeal;
        EXPECT_EQ(view->appealField() != nullptr, c.mayAppeal) << c.appeal;
    }
    // An empty reason must drop the whole label, not leave a bare "Reason: ".
    SpaceWelcome noReason(bannedFrom("", ""), [] {});
    EXPECT_EQ(noReason.bannedView()->findChild<SpaceText*>(QStringLiteral("banned reason")), nullptr);
}

TEST_F(SpaceHomeTest, AnAppealIsSentOnceAndTheOwnerReloads)
{
    signIn({{anna, QStringLiteral("t-anna")}});
    std::vector<Envelope> held;
    // Returning nullopt sends no answer. The request is only stored, so the view stays in its
    // sending state until the test replies by hand.
    server.on(Envelope::kSpaceAppealRequest, [&held](const Envelope& request) -> std::optional<Envelope> {
        held.push_back(request);
        return std::nullopt;
    });
    int changed = 0;
    SpaceWelcome welcome(bannedFrom("spam", "rejected"), [&changed] { ++changed; });
    SpaceBannedView* view = welcome.bannedView();
    ASSERT_NE(view->appealField(), nullptr);

    // White space alone must end the call without making the view busy. The later check for
    // exactly one held request covers this call too.
    view->appealField()->setText(QStringLiteral("   "));
    await(view->send());
    EXPECT_FALSE(view->isBusy());

    view->appealField()->setText(QStringLiteral("  I will not post links again.  "));
    // The second call starts while the first is still unanswered. Both futures have to finish, but
    // only one request may go out.
    auto first = futureOf(view->send());
    auto second = futureOf(view->send());
    ASSERT_TRUE(waitUntil([&held] { return !held.empty(); }));
    EXPECT_TRUE(view->isBusy());
    // waitUntil returns as soon as one request is in, so this pause gives a wrongly sent second
    // one time to arrive before they are counted.
    QTest::qWait(50);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].space_appeal_request().chat_id(), 7u);
    // The spaces typed around the text are gone from the request.
    EXPECT_EQ(held[0].space_appeal_request().text(), "I will not post links again.");

    // The reply is a whole space response in which the appeal is now open. It is tied to the held
    // request, which is why that envelope was kept.
    Envelope reply;
    *reply.mutable_space_response() = bannedFrom("spam", "open");
    server.reply(held[0], reply);
    ASSERT_TRUE(settles(first));
    ASSERT_TRUE(settles(second));
    // Read after both futures have settled, so a second run of the callback caused by the second
    // call would show as 2.
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(view->isBusy());
}

TEST_F(SpaceHomeTest, TheHerePileFollowsWhoIsOnline)
{
    const std::vector<User> twelve = people(12);
    int taps = 0;
    // With nobody online the pile shows the total, 12, and the first three members as faces.
    HerePile pile(twelve, [&taps] { ++taps; });
    EXPECT_EQ(pile.label(), QStringLiteral("12"));
    EXPECT_EQ(idsOf(pile.shown()), (std::vector<std::uint64_t>{1, 2, 3}));

    setOnline(9, true);
    // One person online is enough to switch the pile from counting members to counting who is
    // here, and the faces then show online people only.
    ASSERT_TRUE(waitUntil([&pile] { return pile.onlineCount() == 1; }));
    EXPECT_EQ(pile.label(), QStringLiteral("1 here"));
    EXPECT_EQ(idsOf(pile.shown()), (std::vector<std::uint64_t>{9}));

    // With 9 already online these four make five. The faces follow the member list, not the order
    // of arrival, and stop at three: of 2, 5, 9, 11, 12 they show 2, 5, 9. The checks come
    // straight after the loop, with no wait.
    for (std::uint64_t id : {2, 5, 11, 12})
        setOnline(id, true);
    EXPECT_EQ(pile.label(), QStringLiteral("5 here"));
    EXPECT_EQ(idsOf(pile.shown()), (std::vector<std::uint64_t>{2, 5, 9}));

    pile.show();
    QTest::mouseClick(&pile, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST_F(SpaceHomeTest, TheAboutCardCountsPeopleInTheVoiceRooms)
{
    SpaceResponse space;
    *space.mutable_space() = spaceChat(7, "community", "", "Alpine club");
    *space.add_children() = spaceChat(71, "group", "", "general");
    *space.add_children() = spaceChat(72, "voice", "", "Lounge");
    *space.add_children() = spaceChat(73, "voice", "", "Summit");
    // A child widget reports isVisible() as false until its parent is shown, so without
    // host.show() the first visibility check would pass for the wrong reason. The host is declared
    // before the card so that the card is destroyed first and the host does not try to delete a
    // stack object.
    QWidget host;
    SpaceAbout about(space, &host);
    host.show();
    // The card is hidden at this point but not collapsed for good: a space with voice rooms keeps
    // a height it can grow into, unlike the bare space at the end of the test.
    EXPECT_GT(about.maximumHeight(), 0);
    EXPECT_EQ(about.statsText(), QString());
    // Nothing to say yet: no description and nobody in voice.
    EXPECT_FALSE(about.isVisible());

    // Rooms 72 and 73 are voice rooms with 2 and 1 people. Room 71 is a text room with 2 more, so
    // counting by room state alone would give 5 instead of 3.
    for (const auto& [room, users] :
         {std::pair{72u, std::vector<std::uint64_t>{1, 2}}, std::pair{73u, std::vector<std::uint64_t>{3}},
          std::pair{71u, std::vector<std::uint64_t>{4, 5}}}) {
        VoiceRoomState state;
        state.set_chat_id(room);
        for (std::uint64_t id : users)
            *state.add_participants()->mutable_user() = makeUser(id, "u" + std::to_string(id));
        voicePresence().learn(state);
    }
    EXPECT_EQ(about.inVoice(), 3);  // text rooms do not count
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(about.findChild<SpaceText*>(QStringLiteral("about in voice"))->text(), QStringLiteral("3 in voice"));

    // No description and no voice room: the card gets no height at all.
    SpaceResponse bare;
    *bare.mutable_space() = spaceChat(8, "community", "", "Quiet");
    *bare.add_children() = spaceChat(81, "group", "", "general");
    SpaceAbout none(bare);
    EXPECT_EQ(none.maximumHeight(), 0);
}

TEST_F(SpaceHomeTest, TheHereSheetListsWhoIsInVoiceOnlineAndOffline)
{
    SpaceResponse space;
    *space.mutable_space() = spaceChat(7, "community", "", "Alpine club");
    *space.add_children() = spaceChat(72, "voice", "", "Lounge");
    // The sheet is handed only the id 7. The title "Lounge" for room 72 has to come from the space
    // remembered here.
    rememberSpace(space, 7, nextSpaceLoad());
    // Bo has no display name, so the sheet falls back to "@bo", which matters for the sorting and
    // the search below.
    std::vector<User> members = {makeUser(1, "zed", "Zed"), makeUser(2, "amy", "Amy"), makeUser(3, "bo", ""),
                                 makeUser(4, "cat", "Cat")};
    VoiceRoomState lounge;
    lounge.set_chat_id(72);
    *lounge.add_participants()->mutable_user() = members[0];
    voicePresence().learn(lounge);
    setOnline(1, true);  // online and in voice: listed under In voice only
    setOnline(4, true);

    std::vector<std::pair<QString, std::int64_t>> opened;
    QObject context;
    openEntityRequests().listen(&context,
                                [&opened](const EntityRequest& open) { opened.emplace_back(open.kind, open.id); });

    // 900 is the first width that gets the corner card; one pixel less gives the sheet at the
    // bottom edge.
    const struct {
        int width;
        bool topRight;
    } windows[] = {{900, true}, {899, false}};
    for (const auto& w : windows) {
        QWidget window;
        window.resize(w.width, 700);
        window.show();
        // The future stays pending while the sheet is open and finishes only after the click on a
        // row, so all the checks in between look at a live sheet.
        auto showing = futureOf(showHereSheet(&window, members, {{4, QStringLiteral("author")}}, 7));
        auto* list = window.findChild<HereList*>();
        ASSERT_NE(list, nullptr);
        auto* sheet = window.findChild<WindowModal*>();
        ASSERT_NE(sheet, nullptr);
        const QRect card = sheet->card()->geometry();
        if (w.topRight) {
            // In the 900 wide window x is 900 - 16 - 320 = 564, which leaves a margin of 16 on the
            // right.
            EXPECT_EQ(card, QRect(w.width - 16 - 320, 64, 320, 480));
        } else {
            // QRect::bottom() is top + height - 1, so 699 means the card touches the lower edge of
            // the 700 high window. Its top is then at 210.
            EXPECT_EQ(card.bottom(), 699);
            EXPECT_EQ(card.height(), 490);
        }

        const auto groups = list->groups();
        ASSERT_EQ(groups.size(), 3u);
        EXPECT_EQ(groups[0].title, QStringLiteral("In voice"));
        EXPECT_EQ(idsOf(groups[0].members), std::vector<std::uint64_t>{1});
        // The list named second runs parallel to members: index 0 is the line under the first
        // member.
        EXPECT_EQ(groups[0].second[0], QStringLiteral("in voice · Lounge"));
        EXPECT_EQ(groups[1].title, QStringLiteral("Online"));
        EXPECT_EQ(idsOf(groups[1].members), std::vector<std::uint64_t>{4});
        EXPECT_EQ(groups[1].second[0], QStringLiteral("online"));
        EXPECT_EQ(groups[2].title, QStringLiteral("Offline"));
        EXPECT_FALSE(groups[2].live);
        // "@bo" sorts before "amy": the display name decides.
        EXPECT_EQ(idsOf(groups[2].members), (std::vector<std::uint64_t>{3, 2}));
        EXPECT_EQ(groups[2].second[0], QString());  // nothing known of bo

        // The query matches "@bo" alone. Groups without a match disappear, so Offline becomes the
        // only group and moves to index 0.
        list->setQuery(QStringLiteral("@b"));
        ASSERT_EQ(list->groups().size(), 1u);
        EXPECT_EQ(idsOf(list->groups()[0].members), std::vector<std::uint64_t>{3});

        // Someone leaves the room: they move to Online.
        list->setQuery({});
        // A state with no participants replaces what was known of room 72. The voice group goes
        // away, Online comes first, and Cat sorts before Zed there.
        VoiceRoomState empty;
        empty.set_chat_id(72);
        voicePresence().learn(empty);
        EXPECT_EQ(list->groups()[0].title, QStringLiteral("Online"));
        EXPECT_EQ(idsOf(list->groups()[0].members), (std::vector<std::uint64_t>{4, 1}));
        // Puts Zed back in the room so that the next window starts from the same three groups.
        voicePresence().learn(lounge);

        // A row closes the sheet and asks for the member's page.
        opened.clear();
        auto* row = list->findChild<Pressable*>(QStringLiteral("here row 4"));
        ASSERT_NE(row, nullptr);
        // mouseClick without a position aims at the middle of the row. Activating the layouts by
        // hand gives the row its final place and size first.
        for (QWidget* child : sheet->findChildren<QWidget*>())
            if (child->layout())
                child->layout()->activate();
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(settles(showing));
        // The request for the page may come after the sheet's future has finished, so it is waited
        // for separately.
        ASSERT_TRUE(waitUntil([&opened] { return !opened.empty(); }));
        EXPECT_EQ(opened, (std::vector<std::pair<QString, std::int64_t>>{{QStringLiteral("user"), 4}}));
    }
}

TEST_F(SpaceHomeTest, TheWideHereSheetSitsInTheTrailingCornerAndMovesWithTheReadingDirection)
{
    std::vector<User> members = {makeUser(1, "zed", "Zed")};
    // The direction is set before the sheet opens, so the first check covers the initial placement
    // and the second one the move. At 1000 the window is wide enough for the corner card.
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(1000, 700);
    window.show();
    auto showing = futureOf(showHereSheet(&window, members, {}, 7));
    auto* sheet = window.findChild<WindowModal*>();
    ASSERT_NE(sheet, nullptr);
    // Trailing means left here, so x is just the margin of 16; after the switch it is 1000 - 16 -
    // 320 = 664.
    EXPECT_EQ(sheet->card()->geometry(), QRect(16, 64, 320, 480));
    // A language that reads left to right takes it back to the right.
    window.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(sheet->card()->geometry(), QRect(1000 - 16 - 320, 64, 320, 480));
    // Closes the sheet so that its future finishes while the window still exists.
    sheet->answer(0);
    ASSERT_TRUE(settles(showing));
}

TEST_F(SpaceHomeTest, TheClearanceFollowsTheFloatingBarsAndTheDocks)
{
    // One object lives through all the cases, so it has to follow each change of the setting and
    // the docks, not just read them when it is built.
    SpaceClearance clearance;
    // A gap of 8 is there in each case, 56 is added when hideBars is set, and the docks add their
    // own height: {true, 44} gives 56 + 8 + 44 = 108.
    const struct {
        bool hideBars;
        double docks;
        int height;
    } cases[] = {{true, 0, 56 + 8}, {true, 44, 56 + 8 + 44}, {false, 44, 8 + 44}, {false, 0, 8}};
    for (const auto& c : cases) {
        appSettings().setHideBars(c.hideBars);
        dockClearance().setValue(c.docks);
        EXPECT_EQ(clearance.height(), c.height) << c.hideBars << "/" << c.docks;
    }
    // Both values are shared by the whole process, so the test leaves them in a known state: no
    // docks and hideBars on.
    dockClearance().setValue(0);
    appSettings().setHideBars(true);
}

TEST_F(SpaceHomeTest, TheDoorOffersTheWayInOfItsState)
{
    // Three outcomes are told apart: a button, something shown without a button (a pending
    // request), and nothing at all (a closed space). In the last row the role "member" wins over
    // the declined request, so a member sees no door.
    const struct {
        const char* kind;
        const char* policy;
        const char* joinState;
        const char* role;
        const char* button;  // "" for none
        bool primary;
        bool anything;
    } cases[] = {
        {"community", "", "", "", "Join", true, true},
        {"shop", "open", "", "", "Add shop", true, true},
        {"community", "request", "", "", "Request to join", true, true},
        {"community", "request", "declined", "", "Ask again", false, true},
        {"community", "request", "pending", "", "", false, true},
        {"community", "closed", "", "", "", false, false},
        {"community", "request", "declined", "member", "", false, false},
    };
    for (const auto& c : cases) {
        SpaceDoor door(spaceChat(7, c.kind, c.policy, "Alpine club"), QString::fromLatin1(c.role),
                       QString::fromLatin1(c.joinState), {}, [] {});
        const QString what = QStringLiteral("%1/%2/%3/%4").arg(c.kind, c.policy, c.joinState, c.role);
        EXPECT_EQ(door.showsAnything(), c.anything) << what.toStdString();
        // No button is read as an empty label, so "" in the table demands that the button is
        // absent or blank.
        EXPECT_EQ(door.actionButton() ? door.actionButton()->label() : QString(), QString::fromLatin1(c.button))
            << what.toStdString();
        if (door.actionButton()) {
            EXPECT_EQ(door.actionButton()->isPrimary(), c.primary) << what.toStdString();
        }
        // An empty door must ask for no height, or it would leave a gap in the layout around it.
        if (!c.anything) {
            EXPECT_EQ(door.sizeHint().height(), 0) << what.toStdString();
        }
    }
}

}  // namespace
}  // namespace kestu::tests
