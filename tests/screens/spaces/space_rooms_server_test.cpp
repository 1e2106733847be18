// The room list of a space against the local server: the remembered view
// first, then the server's; the sectioned order and folded sections; reloads
// on messages and read marks in the space's rooms; what only a room manager
// sees; and every section and room action reaching the server, with the
// server's refusals.
#include <gtest/gtest.h>

#include <QtSql/QSqlQuery>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_results.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/spaces/room_tile.h"
#include "app/screens/spaces/section_dialogs.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/spaces/space_rooms.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/marks.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/scripted_voice_room.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Sets up one community with rooms in and out of sections on a local server, and checks the room
// list, its dialogs and the server's answers against it. The list is read back through its item
// names, its tiles and callbacks that record loads, opened rooms and joined rooms. Tests write
// rows straight into the store before a list opens, or send messages over a second connection
// while it is open, and then wait on those records. Who sits in a voice room comes from a scripted
// model held by the fixture. Posted events and deletions are run between steps, because a reload
// can replace tiles.
class SpaceRoomsServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        server = startLocalServer();
        ASSERT_TRUE(server);
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        ben = devserver::createAccount(*server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"),
                                                 QStringLiteral("ben-secret"), QStringLiteral("Ben Stone"), true});
        devserver::Store& store = server->store();
        // anna is passed as the maker and so manages the crew; ben is only in its member list. The
        // tests of what is refused rest on that difference.
        crew =
            devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Trail crew"), anna, {anna, ben});
        talk = devserver::addSection(store, crew, QStringLiteral("Talk"));
        later = devserver::addSection(store, crew, QStringLiteral("Later"));
        // Two rooms name no section, one names section 9999, two lie in Talk and one in Later. A
        // test that counts the remembered rooms relies on these six.
        plans = room("group", "plans", 0);
        campfire = room("voice", "Campfire", 0);
        orphan = room("group", "orphan", 9999);  // names a section that is gone
        gear = room("group", "gear", talk);
        summit = room("voice", "Summit call", talk);
        maps = room("group", "maps", later);
        // Both people share this chat, but it has no parent, so messages in it must not touch the
        // crew's list.
        other = devserver::createChat(store, QStringLiteral("group"), QStringLiteral("Elsewhere"), anna, {anna, ben});
        window.resize(420, 900);
        // Refusals are shown as toasts, and toast() can read them only when a messenger is
        // installed on this window.
        installAppMessenger(&window);
        window.show();
        // The model is a member of the fixture, so TearDown takes the global pointer back before
        // the member is destroyed.
        setVoiceRoomModel(&voiceModel);
    }

    void TearDown() override
    {
        if (PointerMenu* menu = openPointerMenuOf(&window))
            menu->close();
        // Only lets go of the pointer: the widget is still a child of the window and is deleted
        // with it.
        list = nullptr;
        // Folds are kept outside the list, and the next test's server may hand out the same
        // section ids. A fold left behind would hide rooms there.
        for (std::uint64_t id : {talk, later})
            setSectionCollapsed(id, false);
        setVoiceRoomModel(nullptr);
        resetVoicePresence();
        settle();
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    std::uint64_t room(const char* kind, const char* title, std::uint64_t section)
    {
        devserver::Store& store = server->store();
        // Creating a chat takes neither parent nor section, so both are written afterwards.
        // Writing them directly also lets a room name a section that does not exist.
        const std::uint64_t id =
            devserver::createChat(store, QLatin1String(kind), QLatin1String(title), anna, {anna, ben});
        store.run(QStringLiteral("UPDATE chats SET parent_id = ?, section_id = ? WHERE id = ?"),
                  {qint64(crew), qint64(section), qint64(id)});
        return id;
    }

    void signIn(const char* who)
    {
        await(session().login(QLatin1String(who), QLatin1String(who) + QStringLiteral("-secret")));
    }

    // Returns before the server's view has come, so callers wait with loaded(). A list opened
    // earlier is not deleted: a test that opens a second one gets rid of the first itself.
    SpaceRooms* open(std::uint64_t space, const QString& role = QStringLiteral("author"))
    {
        SpaceRoomsInputs in;
        in.spaceId = space;
        in.role = role;
        in.onLoaded = [this](const SpaceResponse&) { ++loads; };
        in.onOpenRoom = [this](const Chat& c, std::uint64_t lastRead) { opened.emplace_back(c.id(), lastRead); };
        // The voice callback hands over no last read message, so 0 fills the second half of the
        // pair.
        in.onOpenVoiceRoom = [this](const Chat& c) { opened.emplace_back(c.id(), 0); };
        in.onJoinVoiceRoom = [this](const Chat& c) { joined.push_back(c.id()); };
        list = new SpaceRooms(in, &window);
        list->resize(420, 900);
        list->show();
        return list;
    }

    bool loaded(int count = 1)
    {
        // Counts from the start of the test, so a test that opens a second list sets loads back to
        // 0 first; otherwise the first list's load would satisfy the wait.
        return waitUntil([&] { return loads >= count; });
    }

    static void settle()
    {
        // Handling one event can post another or schedule a deletion, so one pass is not enough.
        // Deferred deletions are sent by name because processEvents can leave them queued outside
        // a running loop.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QStringList items(std::initializer_list<QString> names) { return QStringList(names); }
    // Builds the names that shownItems uses: id 7 gives "room 7", and section id 3 gives "section
    // 3".
    static QString r(std::uint64_t id) { return QStringLiteral("room ") + QString::number(id); }
    static QString s(std::uint64_t id) { return QStringLiteral("section ") + QString::number(id); }

    template <class T = QWidget>
    T* overlay(const QString& name)
    {
        // When the wait runs out, the result is whatever the last look found, null if nothing has
        // that name, so callers assert on it.
        T* found = nullptr;
        waitUntil([&] {
            found = window.findChild<T*>(name);
            return found && found->isVisible();
        });
        return found;
    }

    void click(QWidget* w)
    {
        // On null this leaves the helper only; the calling test goes on with the failure recorded.
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    QString toast() const
    {
        // Empty both when no messenger is installed and when no toast is showing.
        return appMessenger() && appMessenger()->isShowing() ? appMessenger()->currentText() : QString();
    }

    std::vector<std::uint64_t> sectionIds() const
    {
        std::vector<std::uint64_t> ids;
        for (const Section& section : list->sections())
            ids.push_back(section.id());
        return ids;
    }

    const Chat* listed(std::uint64_t id) const
    {
        // The pointer aims into the list's own rooms and is good only until they are replaced, so
        // tests look the room up again after each reload.
        for (const Chat& c : list->rooms())
            if (c.id() == id)
                return &c;
        return nullptr;
    }

    // Voice rooms of the later section below one where two people sit; the
    // list is opened on them, signed in as Anna.
    struct RoomsBelowABusyOne {
        std::uint64_t busy = 0;
        std::uint64_t aimed = 0;  // right under the busy one
        std::vector<std::uint64_t> below;
    };
    RoomsBelowABusyOne openRoomsBelowABusyOne()
    {
        RoomsBelowABusyOne rooms;
        // Rooms of one kind in one section are expected in the order they were made, so Aimed
        // lands directly under Busy and the other four follow it.
        rooms.busy = room("voice", "Busy", later);
        rooms.aimed = room("voice", "Aimed", later);
        for (const char* title : {"Below one", "Below two", "Below three", "Below four"})
            rooms.below.push_back(room("voice", title, later));
        // The two people make Busy's tile taller. They are set before the list opens, so the tiles
        // below it start lower and have room to move up later.
        voiceModel.presence[std::int64_t(rooms.busy)] = {
            VoiceRoomParticipantView{voiceUser(int(ben), QStringLiteral("Ben")), false, false, false},
            VoiceRoomParticipantView{voiceUser(int(anna), QStringLiteral("Anna")), false, false, false}};
        signIn("anna");
        open(crew);
        return rooms;
    }

    // The people of the busy room leave: its tile shrinks, and the tile that
    // comes under `spot` in place of the aimed room's; none if none does.
    RoomTile* busyRoomEmpties(const RoomsBelowABusyOne& rooms, QPoint spot)
    {
        voiceModel.presence[std::int64_t(rooms.busy)] = {};
        // The presence map is plain data; the list hears of the change only through this call.
        voiceModel.notify();
        RoomTile* under = nullptr;
        waitUntil([&] {
            settle();
            under = hitAt(spot).tile;
            return under && under->room().id() != rooms.aimed;
        });
        // Checked again because the wait may have run out with the aimed tile, or no tile, still
        // under the spot. That gives null, and the caller's assertion stops the test.
        return under && under->room().id() != rooms.aimed ? under : nullptr;
    }

    // What a point of the list hits, and the tile it lies in, if any.
    struct Hit {
        RoomTile* tile = nullptr;
        QWidget* widget = nullptr;
    };
    Hit hitAt(QPoint global) const
    {
        // childAt gives the innermost widget, such as a label or a button, so the loop climbs the
        // parents until it meets a tile. Outside the tiles the climb ends at null.
        QWidget* hit = list->childAt(list->mapFromGlobal(global));
        for (QWidget* w = hit; w; w = w->parentWidget())
            if (auto* tile = qobject_cast<RoomTile*>(w))
                return {tile, hit};
        return {nullptr, hit};
    }

    // A click on `w` at a point of the screen.
    void clickAt(QWidget* w, QPoint global)
    {
        ASSERT_TRUE(w);
        // The events go to `w` itself, whatever lies on the screen there, so callers take `w` from
        // hitAt with the same point.
        QTest::mouseClick(w, Qt::LeftButton, {}, w->mapFromGlobal(global));
        settle();
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    QWidget window;
    ScriptedVoiceRoom voiceModel;
    QPointer<SpaceRooms> list;
    int loads = 0;
    // Room id and the last read message it was opened at.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> opened;
    std::vector<std::uint64_t> joined;
    std::uint64_t anna = 0, ben = 0, crew = 0, talk = 0, later = 0, other = 0;
    std::uint64_t plans = 0, campfire = 0, orphan = 0, gear = 0, summit = 0, maps = 0;
};

TEST_F(SpaceRoomsServerTest, ARememberedViewShowsAtOnceAndTheServersReplacesIt)
{
    signIn("anna");
    SpaceResponse old;
    Chat stale;
    stale.set_id(4242);
    stale.set_title("stale");
    stale.set_kind("group");
    *old.add_children() = stale;
    old.set_my_role("author");
    // The load number is taken before the list asks for its own, so the server's reply counts as
    // newer and may replace this view.
    rememberSpace(old, crew, nextSpaceLoad());

    open(crew);
    // The old view names no powers, and the author role alone brings no "add section" row.
    EXPECT_EQ(list->shownItems(), items({QStringLiteral("heading text"), r(4242)}));
    // Showing the remembered view is not reported as a load; only the server's reply is.
    EXPECT_EQ(loads, 0);
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(list->tileOf(4242));
    EXPECT_TRUE(list->tileOf(plans));
    ASSERT_TRUE(rememberedSpace(crew));
    // The six rooms made in SetUp; the stale one is gone from memory as well as from the list.
    EXPECT_EQ(rememberedSpace(crew)->children_size(), 6);
    settle();
    EXPECT_EQ(loads, 1);
}

TEST_F(SpaceRoomsServerTest, SectionsOrderTheRoomsAndTheHeadingsShowOnlyWithoutSections)
{
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    // Text before voice; a room whose section is gone joins the rooms without
    // one, which stand above the first heading with no heading of their own.
    EXPECT_EQ(list->shownItems(), items({QStringLiteral("add section"), r(plans), r(orphan), r(campfire), s(talk),
                                         r(gear), r(summit), s(later), r(maps)}));

    // The same space without sections: the kind headings come back.
    list->deleteLater();
    // Runs the deferred deletion, so the first list is gone before the second one opens.
    settle();
    // The rooms keep their section numbers, which now all name missing sections. With no section
    // left, the list goes back to grouping by kind.
    server->store().run(QStringLiteral("DELETE FROM sections WHERE chat_id = ?"), {qint64(crew)});
    loads = 0;
    open(crew);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(list->shownItems(),
              items({QStringLiteral("add section"), QStringLiteral("heading text"), r(plans), r(orphan), r(gear),
                     r(maps), QStringLiteral("heading voice"), r(campfire), r(summit)}));
}

TEST_F(SpaceRoomsServerTest, AFoldedSectionKeepsUnreadTextAndBusyVoiceRooms)
{
    devserver::Store& store = server->store();
    const std::uint64_t quiet = room("group", "quiet", talk);
    const std::uint64_t shared = room("voice", "Screens", talk);
    const std::uint64_t mine = room("voice", "Mine", talk);
    devserver::postMessage(*server, gear, ben, QStringLiteral("new boots"), devserver::nowSeconds());
    // Sets everyone's read mark back to 0, so that ben's message in gear counts as unread for
    // anna.
    store.run(QStringLiteral("UPDATE members SET last_read = 0"));
    VoiceRoomParticipantView sam{voiceUser(int(ben), QStringLiteral("Ben")), false, false, true};
    voiceModel.presence[std::int64_t(shared)] = {sam};
    // anna is still joining Mine and nobody is listed there, yet it has to count as her room.
    voiceModel.status_ = VoiceRoomStatus::joining;
    voiceModel.room_ = voiceRoom(std::int64_t(mine), QStringLiteral("Mine"));
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    // This local hides the fixture's open() for the rest of the test.
    const QStringList open = list->shownItems();
    EXPECT_TRUE(open.contains(r(quiet)) && open.contains(r(summit)));

    // A tap on the heading folds the section, for every list.
    QWidget* heading = list->sectionHeading(talk);
    ASSERT_TRUE(heading);
    click(heading->findChild<QWidget*>(QStringLiteral("section toggle")));
    EXPECT_TRUE(sectionCollapsed(talk));
    // Folded, Talk keeps gear for its unread message, Screens for the person in it and Mine
    // because anna is joining it. quiet and Summit call have none of these and go.
    EXPECT_EQ(list->shownItems(), items({QStringLiteral("add section"), r(plans), r(orphan), r(campfire), s(talk),
                                         r(gear), r(shared), r(mine), s(later), r(maps)}));
    // Joining hides the join button of that room only.
    RoomTile* mineTile = list->tileOf(mine);
    ASSERT_TRUE(mineTile);
    EXPECT_FALSE(mineTile->joinButton());
    ASSERT_TRUE(list->tileOf(shared));
    EXPECT_TRUE(list->tileOf(shared)->joinButton());

    // Once I leave, my room folds away too.
    voiceModel.status_ = VoiceRoomStatus::idle;
    voiceModel.room_.reset();
    // Status and room are plain fields, so the list must be told. Mine then has nobody in it and
    // folds away, while ben still sits in Screens.
    voiceModel.notify();
    EXPECT_TRUE(waitUntil([&] { return !list->shownItems().contains(r(mine)); }));

    // Unfolding brings everything back.
    click(list->sectionHeading(talk)->findChild<QWidget*>(QStringLiteral("section toggle")));
    EXPECT_FALSE(sectionCollapsed(talk));
    EXPECT_TRUE(list->shownItems().contains(r(quiet)));
}

TEST_F(SpaceRoomsServerTest, ASecondClickOfTheSamePlaceMeansTheSameVoiceRoomWhenTheListMovedUnderIt)
{
    const RoomsBelowABusyOne rooms = openRoomsBelowABusyOne();
    ASSERT_TRUE(loaded());
    settle();
    // From here time moves only as the test says, so "soon after" holds on
    // a busy machine too.
    FakeClock time;
    RoomTile* aimedTile = list->tileOf(rooms.aimed);
    ASSERT_TRUE(aimedTile);
    QLabel* name = aimedTile->nameLabel();
    ASSERT_TRUE(name);
    // Kept in screen coordinates, so the same point can be pressed again after the tiles have
    // moved under it.
    const QPoint spot = name->mapToGlobal(name->rect().center());
    ASSERT_EQ(hitAt(spot).tile, aimedTile);
    clickAt(hitAt(spot).tile, spot);
    EXPECT_EQ(joined, std::vector<std::uint64_t>{rooms.aimed});

    // Another room comes under the pointer.
    RoomTile* under = busyRoomEmpties(rooms, spot);
    ASSERT_TRUE(under);
    const std::uint64_t moved = under->room().id();
    EXPECT_NE(std::find(rooms.below.begin(), rooms.below.end(), moved), rooms.below.end());
    time.advance(SpaceRooms::kVoiceTapAgainMs - 1);
    clickAt(hitAt(spot).tile, spot);
    EXPECT_EQ(joined, (std::vector<std::uint64_t>{rooms.aimed, rooms.aimed})) << "the second click joined another room";

    // Later, the same place is whatever room is there.
    time.advance(SpaceRooms::kVoiceTapAgainMs + 1);
    // The clock now stands at twice the limit after the first click and one past it after the
    // second, so the time is over counted from either.
    clickAt(hitAt(spot).tile, spot);
    EXPECT_EQ(joined.back(), moved);

    // Aimed elsewhere at once, a click is that room's own.
    const std::uint64_t otherId = rooms.below.front() == moved ? rooms.below.back() : rooms.below.front();
    // The room is taken from the far end of the four, away from the tile that moved under the
    // spot. No time passes before this click, so only its distance sets it apart from the last
    // one.
    RoomTile* other = list->tileOf(otherId);
    ASSERT_TRUE(other);
    QLabel* otherName = other->nameLabel();
    ASSERT_TRUE(otherName);
    const QPoint otherSpot = otherName->mapToGlobal(otherName->rect().center());
    clickAt(hitAt(otherSpot).tile, otherSpot);
    EXPECT_EQ(joined.back(), otherId);
}

TEST_F(SpaceRoomsServerTest, ASecondClickOfAJoinButtonMeansTheSameRoomWhenTheListMovedUnderIt)
{
    const RoomsBelowABusyOne rooms = openRoomsBelowABusyOne();
    ASSERT_TRUE(loaded());
    settle();
    FakeClock time;
    RoomTile* aimedTile = list->tileOf(rooms.aimed);
    ASSERT_TRUE(aimedTile && aimedTile->joinButton());
    QWidget* button = aimedTile->joinButton();
    const QPoint spot = button->mapToGlobal(button->rect().center());
    // The press must land on the button itself and not on the tile around it, since both lead to a
    // join.
    ASSERT_EQ(hitAt(spot).widget, button);
    clickAt(hitAt(spot).widget, spot);
    EXPECT_EQ(joined, std::vector<std::uint64_t>{rooms.aimed});

    RoomTile* moved = busyRoomEmpties(rooms, spot);
    ASSERT_TRUE(moved);
    // The other room's join button, where it comes nearest the first click.
    QWidget* otherButton = moved->joinButton();
    ASSERT_TRUE(otherButton);
    const QRect area(otherButton->mapToGlobal(QPoint(0, 0)), otherButton->size());
    // The moved tile's button may lie a little off the first spot, so the nearest point inside it
    // is taken. With a spot at x 300 and a button from 310 to 340, the clamp gives 310.
    const QPoint again(std::clamp(spot.x(), area.left(), area.right()), std::clamp(spot.y(), area.top(), area.bottom()));
    // Both clicks must be close enough to count as the same place; further apart, joining the
    // other room would be right.
    ASSERT_LE((again - spot).manhattanLength(), QApplication::startDragDistance());
    ASSERT_EQ(hitAt(again).widget, otherButton);
    time.advance(SpaceRooms::kVoiceTapAgainMs - 1);
    clickAt(hitAt(again).widget, again);
    EXPECT_EQ(joined, (std::vector<std::uint64_t>{rooms.aimed, rooms.aimed})) << "the second click joined another room";
}

TEST_F(SpaceRoomsServerTest, AMessageOrMyReadMarkInARoomReloadsOthersDoNot)
{
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(list->tileOf(plans));
    EXPECT_FALSE(list->tileOf(plans)->plainBadge());

    // The shared session belongs to anna, so ben writes over a connection of his own.
    auto benApi = std::make_unique<ApiService>();
    benApi->connect();
    ASSERT_TRUE(await(benApi->awaitTransport()));
    const auto signedIn = await(api::login(*benApi, QStringLiteral("ben"), QStringLiteral("ben-secret")));
    benApi->markHealthy(signedIn.socket);
    // Pushes come in order: the message elsewhere arrives before the one here.
    api::sendMessage(*benApi, other, QStringLiteral("not here"));
    // None of the sends is awaited, so the two messages for plans go out back to back.
    api::sendMessage(*benApi, plans, QStringLiteral("meet at six"));
    api::sendMessage(*benApi, plans, QStringLiteral("@anna bring the map"));
    // The tile is looked up on each try, because a reload that changes its row puts a new widget
    // there.
    ASSERT_TRUE(waitUntil([&] { return list->tileOf(plans) && list->tileOf(plans)->mentionBadge(); }));
    ASSERT_TRUE(list->tileOf(plans)->plainBadge());
    EXPECT_EQ(list->tileOf(plans)->mentionBadge()->label(), QStringLiteral("@1"));
    // A message that mentions her counts in the "@" badge alone: two unread messages give "@1" and
    // "1", not "2".
    EXPECT_EQ(list->tileOf(plans)->plainBadge()->label(), QStringLiteral("1"));
    // The second message came while the first one's reload ran: one more
    // load follows it.
    ASSERT_TRUE(waitUntil([&] { return !list->loading(); }));
    settle();
    // One load on opening and two for the messages in plans. The message in the other chat adds
    // none.
    EXPECT_EQ(loads, 3);

    // Reading it (here or on another device) clears the badge.
    std::uint64_t newest = 0;
    for (const ChatMessage& message : await(api::history(session().api(), plans)))
        newest = std::max<std::uint64_t>(newest, message.id());
    api::markRead(session().api(), plans, newest);
    ASSERT_TRUE(waitUntil([&] { return list->tileOf(plans) && !list->tileOf(plans)->plainBadge(); }));
    EXPECT_FALSE(list->tileOf(plans)->mentionBadge());
    // The read mark brings exactly one more load after the three before it.
    EXPECT_EQ(loads, 4);

    // A tap opens the room at its last read message.
    click(list->tileOf(plans));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (std::pair<std::uint64_t, std::uint64_t>{plans, newest}));
}

TEST_F(SpaceRoomsServerTest, OnlyARoomManagerSeesTheControls)
{
    const std::pair<const char*, bool> cases[] = {{"anna", true}, {"ben", false}};
    for (const auto& [who, manager] : cases) {
        SCOPED_TRACE(who);
        signIn(who);
        // Each round waits for its own list's first load, so the count starts again.
        loads = 0;
        open(crew, manager ? QStringLiteral("author") : QStringLiteral("member"));
        ASSERT_TRUE(loaded());
        EXPECT_EQ(list->mayGovern(), manager);
        // Turned into a bool so that "there is a widget" can be compared with the expected flag in
        // both rounds.
        EXPECT_EQ(bool(list->addSectionTile()), manager);
        QWidget* heading = list->sectionHeading(talk);
        ASSERT_TRUE(heading);
        EXPECT_EQ(bool(heading->findChild<QWidget*>(QStringLiteral("section menu"))), manager);
        EXPECT_EQ(bool(heading->findChild<QWidget*>(QStringLiteral("section add room"))), manager);
        ASSERT_TRUE(list->tileOf(plans) && list->tileOf(campfire));
        EXPECT_EQ(bool(list->tileOf(plans)->menuButton()), manager);
        EXPECT_EQ(bool(list->tileOf(campfire)->menuButton()), manager);
        // Removed before the next person signs in, so that two lists do not stand in one window.
        delete list.data();
        settle();
    }
}

TEST_F(SpaceRoomsServerTest, MovingASectionSendsTheWholeNewOrder)
{
    // With three sections one can move up from the end and still leave the first where it is.
    const std::uint64_t last = devserver::addSection(server->store(), crew, QStringLiteral("Last"));
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    ASSERT_EQ(sectionIds(), (std::vector<std::uint64_t>{talk, later, last}));
    // Only the entries that can move are offered.
    list->openSectionMenu(list->sections()[0], 0, window.mapToGlobal(QPoint(100, 100)));
    PointerMenu* menu = openPointerMenuOf(&window);
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QWidget* entry : menu->entries())
        entries << entry->objectName();
    // The first section has nothing above it, so "up" is missing.
    EXPECT_EQ(entries, (QStringList{"rename", "down", "delete"}));
    menu->close();
    settle();

    // A move asks nothing, so it can be awaited, and the list holds the new order when it returns.
    // Moving index 2 up turns Talk, Later, Last into Talk, Last, Later.
    await(list->onSectionMenu(QStringLiteral("up"), list->sections()[2]));
    EXPECT_EQ(sectionIds(), (std::vector<std::uint64_t>{talk, last, later}));
    // The server holds the same order for a fresh view.
    const SpaceResponse fresh = await(api::space(session().api(), crew));
    // Pairs are sorted by position, so the check does not lean on the order of the reply. The
    // moved sections are numbered afresh as 0, 1, 2.
    std::vector<std::pair<int, std::uint64_t>> positions;
    for (const Section& section : fresh.sections())
        positions.emplace_back(section.position(), section.id());
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(positions, (std::vector<std::pair<int, std::uint64_t>>{{0, talk}, {1, last}, {2, later}}));
    // Nothing moves past either end.
    await(list->onSectionMenu(QStringLiteral("up"), list->sections()[0]));
    EXPECT_EQ(sectionIds(), (std::vector<std::uint64_t>{talk, last, later}));
}

TEST_F(SpaceRoomsServerTest, DeletingASectionAsksFirstAndTakesItsRoomsWithTheirMessages)
{
    devserver::postMessage(*server, gear, ben, QStringLiteral("boots"), devserver::nowSeconds());
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    // A copy, because it is used for two menu calls and the list's own sections are replaced when
    // it reloads.
    const Section section = list->sections()[0];

    // The task waits for an answer in the dialog, so it is started and not awaited.
    runLogged(list->onSectionMenu(QStringLiteral("delete"), section), QStringLiteral("test: delete"));
    QWidget* card = overlay(QStringLiteral("delete section"));
    ASSERT_TRUE(card);
    click(card->findChild<QWidget*>(QStringLiteral("cancel")));
    // The cancelled card has to be gone before the next one opens, since overlay finds a card by
    // name and could pick up the old one.
    settle();
    EXPECT_EQ(list->sections().size(), 2u);

    runLogged(list->onSectionMenu(QStringLiteral("delete"), section), QStringLiteral("test: delete"));
    card = overlay(QStringLiteral("delete section"));
    ASSERT_TRUE(card);
    click(card->findChild<QWidget*>(QStringLiteral("confirm delete")));
    ASSERT_TRUE(waitUntil([&] { return list->sections().size() == 1; }));
    // gear and Summit call were in Talk and go with it; plans, outside any section, stays.
    EXPECT_FALSE(listed(gear));
    EXPECT_FALSE(listed(summit));
    EXPECT_TRUE(listed(plans));
    // The list cannot show messages of a room that is gone, so the store is asked.
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ?"), {qint64(gear)})
                  .toInt(),
              0);
}

TEST_F(SpaceRoomsServerTest, TheRoomMenuMovesAndRenamesARoom)
{
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    list->openRoomMenu(*listed(plans), window.mapToGlobal(QPoint(100, 100)));
    PointerMenu* menu = openPointerMenuOf(&window);
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QWidget* entry : menu->entries())
        entries << entry->objectName();
    EXPECT_EQ(entries, (QStringList{"sees", "section", "rename"}));
    menu->close();
    settle();

    // "No section" first and ticked for a room without one; "Talk" moves it.
    runLogged(list->onRoomMenu(QStringLiteral("section"), *listed(plans)), QStringLiteral("test: move"));
    QWidget* pick = overlay(QStringLiteral("pick section"));
    ASSERT_TRUE(pick);
    // Row 0 means no section, so the real sections start at 1: Talk is row 1 although it is first
    // in the list.
    ASSERT_TRUE(pick->findChild<QWidget*>(QStringLiteral("section row 0")));
    click(pick->findChild<QWidget*>(QStringLiteral("section row 1")));
    ASSERT_TRUE(waitUntil([&] { return listed(plans) && listed(plans)->section_id() == talk; }));
    const QStringList shown = list->shownItems();
    EXPECT_GT(shown.indexOf(r(plans)), shown.indexOf(s(talk)));

    // A rename that keeps the name cannot be confirmed; a new one is saved.
    runLogged(list->onRoomMenu(QStringLiteral("rename"), *listed(plans)), QStringLiteral("test: rename"));
    auto* field = overlay<InsetField>(QStringLiteral("askTextField"));
    ASSERT_TRUE(field);
    auto* confirm = window.findChild<Pressable*>(QStringLiteral("askTextConfirm"));
    ASSERT_TRUE(confirm);
    // The text is trimmed before it is judged: "plans " equals the old name and blanks leave
    // nothing, so neither can be confirmed. The usable name comes last, because the confirm press
    // below takes whatever the field then holds.
    const std::pair<QString, bool> edits[] = {
        {QStringLiteral("plans "), false}, {QStringLiteral("   "), false}, {QStringLiteral("route plans"), true}};
    auto* edit = field->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    for (const auto& [text, ready] : edits) {
        // Selecting everything makes the typed text replace the last try instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        settle();
        EXPECT_EQ(confirm->isActive(), ready) << text.toStdString();
    }
    click(confirm);
    ASSERT_TRUE(waitUntil([&] { return listed(plans) && listed(plans)->title() == "route plans"; }));
    ASSERT_TRUE(list->tileOf(plans));
}

TEST_F(SpaceRoomsServerTest, WhoSeesARoomIsSavedAndTheListReloads)
{
    // Written straight into the store, because the server would refuse a rule naming a role the
    // space lacks.
    server->store().run(QStringLiteral("UPDATE chats SET see_by = 'roles:3' WHERE id = ?"), {qint64(plans)});
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(list->tileOf(plans));
    EXPECT_TRUE(list->tileOf(plans)->hasLock());
    runLogged(list->onRoomMenu(QStringLiteral("sees"), *listed(plans)), QStringLiteral("test: sees"));
    QWidget* sheet = overlay(QStringLiteral("work visibility"));
    ASSERT_TRUE(sheet);
    // The room's rule names a role the space does not have: no chip shows
    // it, and "Everyone" replaces it.
    auto* chips = sheet->findChild<WorkRuleChips*>(QStringLiteral("rule chips 0"));
    ASSERT_TRUE(chips);
    ASSERT_FALSE(chips->chips().empty());
    EXPECT_FALSE(chips->chips()[0].selected);
    QTest::mouseClick(chips, Qt::LeftButton, {}, chips->chipRect(0).center());
    click(sheet->findChild<QWidget*>(QStringLiteral("save")));
    // The second load is the one that follows the save; the first came with opening.
    ASSERT_TRUE(waitUntil([&] { return loads == 2; }));
    // "Everyone" is stored as an empty rule, which is why the lock disappears below.
    EXPECT_EQ(devserver::chatById(server->store(), plans)->see_by(), "");
    ASSERT_TRUE(list->tileOf(plans));
    EXPECT_FALSE(list->tileOf(plans)->hasLock());
}

TEST_F(SpaceRoomsServerTest, ARefusedRenameShowsTheServersReasonAndGivesNothing)
{
    signIn("ben");
    // Built by hand with just an id and a title, since ben's own list offers no menu that leads to
    // this dialog.
    Chat target;
    target.set_id(plans);
    target.set_title("plans");
    // The outer optional tells whether the dialog has ended, the inner one whether it gave a name.
    // Ended without a name is the case wanted here.
    std::optional<std::optional<QString>> result;
    // The lambda object dies at the end of this statement while its coroutine goes on. Everything
    // therefore comes in as parameters, which the coroutine keeps itself; captures would be left
    // dangling.
    runLogged(
        [](QWidget* w, Chat c, std::optional<std::optional<QString>>* out) -> QCoro::Task<void> {
            auto asking = showRenameRoomDialog(w, c);
            *out = co_await std::move(asking);
        }(&window, target, &result),
        QStringLiteral("test: rename"));
    auto* field = overlay<InsetField>(QStringLiteral("askTextField"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->findChild<QLineEdit*>());
    field->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(field->findChild<QLineEdit*>(), QStringLiteral("mine now"));
    settle();
    click(window.findChild<QWidget*>(QStringLiteral("askTextConfirm")));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(toast(), QStringLiteral("not allowed"));
}

TEST_F(SpaceRoomsServerTest, ANewRoomFromASectionIsCreatedThereAndOpened)
{
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    QWidget* heading = list->sectionHeading(talk);
    ASSERT_TRUE(heading);
    click(heading->findChild<QWidget*>(QStringLiteral("section add room")));
    QWidget* sheet = overlay(QStringLiteral("add room sheet"));
    ASSERT_TRUE(sheet);
    auto* name = sheet->findChild<QLineEdit*>();
    auto* header = sheet->findChild<SheetHeader*>();
    ASSERT_TRUE(name && header && header->actionButton());
    // Blanks are no name.
    EXPECT_FALSE(header->actionButton()->isActive());
    QTest::keyClicks(name, QStringLiteral("   "));
    EXPECT_FALSE(header->actionButton()->isActive());
    name->clear();
    // The blanks around the name are dropped on the way, so the room is listed as "Lookout".
    QTest::keyClicks(name, QStringLiteral("  Lookout  "));
    click(sheet->findChild<QWidget*>(QStringLiteral("voice chip")));
    ASSERT_TRUE(header->actionButton()->isActive());
    click(header->actionButton());
    // Waits for the open callback, which follows the creation. By then the list must already hold
    // the new room, since it is looked up there next.
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    const Chat* created = listed(opened[0].first);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->title(), "Lookout");
    EXPECT_EQ(created->kind(), "voice");
    EXPECT_EQ(created->section_id(), talk);
}

TEST_F(SpaceRoomsServerTest, ARefusedCreationStaysInTheSheetWithTheReason)
{
    signIn("ben");
    // Empty while the sheet is open; once it closes, the inner optional holds the room or nothing.
    std::optional<std::optional<Chat>> result;
    runLogged(
        [](QWidget* w, std::uint64_t space, std::optional<std::optional<Chat>>* out) -> QCoro::Task<void> {
            auto asking = showAddRoomSheet(w, std::nullopt, space);
            *out = co_await std::move(asking);
        }(&window, crew, &result),
        QStringLiteral("test: add room"));
    QWidget* sheet = overlay(QStringLiteral("add room sheet"));
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->findChild<QLineEdit*>(), QStringLiteral("my room"));
    auto* header = sheet->findChild<SheetHeader*>();
    ASSERT_TRUE(header && header->actionButton());
    click(header->actionButton());
    // The label exists from the start and stays hidden until there is a reason to show, so its
    // visibility is what is waited for.
    auto* error = sheet->findChild<QLabel*>(QStringLiteral("add room error"));
    ASSERT_TRUE(error);
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), QStringLiteral("adding rooms needs the manage_rooms power"));
    // The action is free again, so the person can change something and try once more.
    EXPECT_FALSE(header->isBusy());
    // The sheet grows to hold the reason, with the kind chips still in it.
    settle();
    auto* modal = qobject_cast<WindowModal*>(sheet);
    ASSERT_TRUE(modal);
    for (QWidget* part : {static_cast<QWidget*>(error), sheet->findChild<QWidget*>(QStringLiteral("voice chip"))}) {
        ASSERT_TRUE(part && part->isVisible());
        // Both parts are measured in the card's own coordinates: a part pushed past the card's
        // edge would still call itself visible.
        const QRect at(part->mapTo(modal->card(), QPoint(0, 0)), part->size());
        EXPECT_TRUE(modal->card()->rect().contains(at)) << part->objectName().toStdString();
    }
    EXPECT_EQ(sheet->findChild<QLineEdit*>()->text(), QStringLiteral("my room"));
    // The outer optional is still empty, so the refusal has not ended the dialog.
    EXPECT_FALSE(result.has_value());
    // Cancel closes it with nothing.
    click(header->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
}

// The server's side: who may change a space's rooms, and what it refuses.
TEST_F(SpaceRoomsServerTest, TheServerRefusesRoomChangesFromNonManagers)
{
    const std::uint64_t elsewhere =
        devserver::createChat(server->store(), QStringLiteral("community"), QStringLiteral("Other club"), anna, {anna});
    const std::uint64_t foreign = devserver::addSection(server->store(), elsewhere, QStringLiteral("Foreign"));
    struct Case {
        const char* who;
        const char* what;
        // A function and not a task, because a task would start on being made, before the right
        // person has signed in.
        std::function<QCoro::Task<void>()> run;
        QString reason;
    };
    // Set in the loop after each sign-in. The makers below capture this pointer by reference, so a
    // request described in advance goes out over the connection of whoever is signed in when it
    // runs.
    ApiService* api = nullptr;
    const auto move = [&](std::uint64_t room, std::uint64_t section) {
        // The coroutine reads its captures through the lambda object, so that object must outlive
        // the run. It does: each one is held in `cases` until the loop is over.
        return [&api, room, section]() -> QCoro::Task<void> {
            auto moving = api::moveRoom(*api, room, section);
            co_await std::move(moving);
        };
    };
    const auto rename = [&](std::uint64_t room, QString name) {
        return [&api, room, name]() -> QCoro::Task<void> {
            auto saving = api::updateProfile(*api, room, name);
            co_await std::move(saving);
        };
    };
    const auto sees = [&](std::uint64_t room, QString rule) {
        return [&api, room, rule, this]() -> QCoro::Task<void> {
            auto saving = api::setWorkVisibility(*api, crew, QStringLiteral("room"), room, rule, QStringLiteral("all"),
                                                 QStringLiteral("creator"));
            co_await std::move(saving);
        };
    };
    const auto section = [&](QString action, std::uint64_t id) {
        return [&api, action, id, this]() -> QCoro::Task<void> {
            auto editing = api::editSection(*api, crew, action, id, QStringLiteral("x"));
            co_await std::move(editing);
        };
    };
    // ben's four fail for want of power, whatever they ask. anna may manage rooms, so her three
    // get as far as the request itself and are refused for what it says.
    const Case cases[] = {
        {"ben", "move", move(plans, talk), QStringLiteral("not allowed")},
        {"ben", "rename", rename(plans, QStringLiteral("x")), QStringLiteral("not allowed")},
        {"ben", "restrict", sees(plans, QStringLiteral("roles:1")), QStringLiteral("not allowed")},
        {"ben", "delete section", section(QStringLiteral("delete"), talk), QStringLiteral("not allowed")},
        {"anna", "move to another space's section", move(plans, foreign), QStringLiteral("section not found")},
        {"anna", "rename to blanks", rename(plans, QStringLiteral("  ")), QStringLiteral("a title is needed")},
        {"anna", "unknown rule", sees(plans, QStringLiteral("everyone")), QStringLiteral("unknown rule")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        signIn(c.who);
        api = &session().api();
        try {
            await(c.run());
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ApiException& error) {
            EXPECT_EQ(error.message(), c.reason);
        }
    }
    // Nothing changed.
    const auto kept = devserver::chatById(server->store(), plans);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title(), "plans");
    EXPECT_EQ(kept->section_id(), 0u);
    EXPECT_EQ(kept->see_by(), "");

    // The manager's own changes go through.
    signIn("anna");
    // The reply to a move is the whole new view of the space, so the change can be checked without
    // asking again.
    const SpaceResponse moved = await(api::moveRoom(session().api(), plans, talk));
    EXPECT_TRUE(std::any_of(moved.children().begin(), moved.children().end(),
                            [&](const Chat& c) { return c.id() == plans && c.section_id() == talk; }));
    // A rule names roles of the space itself.
    const std::uint64_t leads = devserver::addRole(server->store(), {.spaceId = crew, .name = QStringLiteral("Leads")});
    const QString rule = QStringLiteral("roles:%1").arg(leads);
    // No outcome is checked here: a refusal would be thrown out of await and fail the test.
    await(api::setWorkVisibility(session().api(), crew, QStringLiteral("room"), plans, rule, QStringLiteral("all"),
                                 QStringLiteral("creator")));
    EXPECT_EQ(devserver::chatById(server->store(), plans)->see_by(), rule.toStdString());
}

// Every message in the space reloads the list: whoever scrolled down stays
// where they were, and a new header takes the old one's place.
TEST_F(SpaceRoomsServerTest, AReloadKeepsTheScrollAndANewHeaderReplacesTheOld)
{
    for (int i = 0; i < 30; ++i)
        room("group", "room", talk);
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    // At this height the 30 added rooms do not fit, which gives the list something to scroll.
    list->resize(420, 300);
    settle();
    auto* scroll = list->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A scroll bar holds its value within its range, so 400 can be kept only if the range goes
    // beyond it.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 400);
    scroll->verticalScrollBar()->setValue(400);
    auto reloading = list->load();
    await(std::move(reloading));
    // Back once the new content has its height.
    EXPECT_TRUE(waitUntil([scroll] { return scroll->verticalScrollBar()->value() == 400; }));
    settle();
    // Looked at again after more events, so a late layout that moves the list back to the top
    // would show.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 400);

    auto* first = new QLabel(QStringLiteral("first header"));
    list->setHeader(first);
    EXPECT_EQ(list->shownItems().front(), QStringLiteral("header"));
    // Turns null when the label is destroyed, which is how the test sees that the list deletes the
    // header it replaces.
    const QPointer<QLabel> old(first);
    auto* second = new QLabel(QStringLiteral("second header"));
    list->setHeader(second);
    settle();
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(second->isVisibleTo(list));
}

// A long list makes only the rows in and near its view; scrolled down, a
// press opens or joins exactly the room under it, and the rows below a voice
// room follow its people.
TEST_F(SpaceRoomsServerTest, ALongListMakesTheRowsInViewAndAPressTakesThatRoom)
{
    std::vector<std::uint64_t> made;
    for (int i = 0; i < 120; ++i)
        made.push_back(room(i % 5 == 0 ? "voice" : "group", "room", talk));
    signIn("anna");
    // Hides the fixture's member of the same name; the callback below fills this one.
    std::vector<std::uint64_t> joined;
    // Built here and not through open(), which would give it a height of 900. At 300 only a small
    // part of the rows fits.
    SpaceRoomsInputs in;
    in.spaceId = crew;
    in.role = QStringLiteral("author");
    in.onLoaded = [this](const SpaceResponse&) { ++loads; };
    in.onOpenRoom = [this](const Chat& c, std::uint64_t lastRead) { opened.emplace_back(c.id(), lastRead); };
    in.onJoinVoiceRoom = [&joined](const Chat& c) { joined.push_back(c.id()); };
    list = new SpaceRooms(in, &window);
    list->resize(420, 300);
    list->show();
    ASSERT_TRUE(loaded());
    settle();
    // Every room is listed, in order, while few of them have a widget.
    const QStringList shown = list->shownItems();
    for (std::uint64_t id : made)
        EXPECT_TRUE(shown.contains(r(id))) << id;
    EXPECT_LT(shown.indexOf(r(made[1])), shown.indexOf(r(made.back())));
    // Far fewer tiles than the more than 120 rooms listed: the names come from the list's order,
    // not from its widgets.
    EXPECT_LT(list->findChildren<RoomTile*>().size(), 40);
    EXPECT_FALSE(list->tileOf(made.back()));
    // A taller list has the rows to fill it.
    const auto tilesIn = [&](int top, int bottom) {
        int n = 0;
        for (RoomTile* tile : list->findChildren<RoomTile*>())
            if (tile->isVisible() && tile->geometry().top() >= top && tile->geometry().bottom() <= bottom)
                ++n;
        return n;
    };
    // Counts the tiles lying wholly inside the top 300 pixels, to compare with 900. The list has
    // not been scrolled yet, so positions in the content and in the view agree.
    const int few = tilesIn(0, 300);
    list->resize(420, 900);
    settle();
    EXPECT_GT(tilesIn(0, 900), few + 10);
    list->resize(420, 300);
    settle();

    auto* scroll = list->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    // The first room of a kind wholly in view.
    const auto inView = [&](bool voice) -> RoomTile* {
        for (std::size_t i = 0; i < made.size(); ++i) {
            // Rows away from the view have no widget, so null is usual here. Every fifth room is a
            // voice room: index 0, 5, 10 and so on.
            RoomTile* tile = list->tileOf(made[i]);
            if (!tile || (i % 5 == 0) != voice)
                continue;
            const QRect place(tile->mapTo(scroll->viewport(), QPoint(0, 0)), tile->size());
            if (scroll->viewport()->rect().contains(place))
                return tile;
        }
        return nullptr;
    };
    // Text rooms fill the middle, the voice rooms come last.
    bar->setValue(bar->maximum() / 2);
    settle();
    RoomTile* text = inView(false);
    ASSERT_TRUE(text);
    // The first text room must be out of view, or the press would prove nothing about a scrolled
    // list.
    ASSERT_NE(text->room().id(), made[1]);
    const std::uint64_t textId = text->room().id();
    click(text);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (std::pair<std::uint64_t, std::uint64_t>{textId, 0}));

    // Stops short of the end, among the voice rooms, so that there are rows both above and below
    // the one that is picked.
    bar->setValue(bar->maximum() - 200);
    settle();
    RoomTile* voice = inView(true);
    ASSERT_TRUE(voice);
    const std::uint64_t voiceId = voice->room().id();
    click(voice);
    EXPECT_EQ(joined, std::vector<std::uint64_t>{voiceId});
    // The press on the voice room joined it and opened nothing: the one entry is still the text
    // room's.
    EXPECT_EQ(opened.size(), 1u);

    // Two people come into the voice room: its row grows, the row below
    // moves down out of its way and the row above keeps its widget.
    const auto neighbour = [&](int step) {
        const QStringList names = list->shownItems();
        // An item named "room 57" is cut at the blank and gives 57. The neighbour has to be a
        // room, as a heading's number would be a section id.
        return names[names.indexOf(r(voiceId)) + step].section(QLatin1Char(' '), 1).toULongLong();
    };
    const std::uint64_t aboveId = neighbour(-1);
    const std::uint64_t belowId = neighbour(1);
    QPointer<RoomTile> above(list->tileOf(aboveId));
    ASSERT_TRUE(above);
    voiceModel.presence[std::int64_t(voiceId)] = {
        {voiceUser(801, QStringLiteral("Kit")), false, false, false},
        {voiceUser(802, QStringLiteral("Lou")), false, false, false},
    };
    voiceModel.notify();
    // The tile is fetched anew because the row may be drawn again when its people change.
    ASSERT_TRUE(
        waitUntil([&] { return list->tileOf(voiceId) && list->tileOf(voiceId)->participantRows().size() == 2; }));
    settle();
    // The pointer would be null had the tile been destroyed, so equality shows that the row above
    // kept the very same widget.
    EXPECT_EQ(above.data(), list->tileOf(aboveId));
    RoomTile* grown = list->tileOf(voiceId);
    RoomTile* below = list->tileOf(belowId);
    ASSERT_TRUE(below);
    // The row must be at least as tall as its content asks for, or the new names would be cut off.
    EXPECT_GE(grown->height(), grown->sizeHint().height());
    EXPECT_GT(below->geometry().top(), grown->geometry().bottom());
}

// A push reloads the view: the row it changes is drawn again in its place,
// the others keep their widgets.
TEST_F(SpaceRoomsServerTest, AReloadChangesOnlyTheRowsItTouches)
{
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    settle();
    // These turn null when their tile is deleted, so a replaced tile cannot be mistaken for a new
    // one made at the same address.
    QPointer<RoomTile> gearTile(list->tileOf(gear));
    QPointer<RoomTile> mapsTile(list->tileOf(maps));
    QPointer<RoomTile> plansTile(list->tileOf(plans));
    ASSERT_TRUE(gearTile && mapsTile && plansTile);
    // Copied now, because the tile itself is expected to be replaced.
    const QRect plansPlace = plansTile->geometry();

    auto benApi = std::make_unique<ApiService>();
    benApi->connect();
    ASSERT_TRUE(await(benApi->awaitTransport()));
    const auto signedIn = await(api::login(*benApi, QStringLiteral("ben"), QStringLiteral("ben-secret")));
    benApi->markHealthy(signedIn.socket);
    api::sendMessage(*benApi, plans, QStringLiteral("meet at six"));
    ASSERT_TRUE(waitUntil([&] { return list->tileOf(plans) && list->tileOf(plans)->plainBadge(); }));
    ASSERT_TRUE(waitUntil([&] { return !list->loading(); }));
    settle();
    EXPECT_EQ(list->tileOf(gear), gearTile.data());
    EXPECT_EQ(list->tileOf(maps), mapsTile.data());
    // The old pointer is null or still names the old widget; either way it differs from the new
    // tile.
    EXPECT_NE(list->tileOf(plans), plansTile.data());
    EXPECT_EQ(list->tileOf(plans)->geometry(), plansPlace);
}

// A language switch words every row again; the row that held the focus
// still holds it, and Tab goes on down the rows.
TEST_F(SpaceRoomsServerTest, ALanguageSwitchWordsEveryRowAgainAndTheFocusStaysOnItsRow)
{
    signIn("anna");
    open(crew);
    ASSERT_TRUE(loaded());
    settle();
    // A widget can hold the keyboard focus only in an active window, so this comes before
    // setFocus.
    window.activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(list->tileOf(plans));
    // Focus given as if by Tab, so that the focus mark is shown and can be checked after the
    // switch.
    list->tileOf(plans)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->tileOf(plans)->hasFocus());

    setLocale(Locale::parse(QStringLiteral("de")));
    settle();
    const QString german = lookupAppLocalizations(Locale::parse(QStringLiteral("de"))).spaceAddSection();
    auto* add = qobject_cast<RoomTile*>(list->addSectionTile());
    ASSERT_TRUE(add);
    // Were the German text the same as the English, the comparison below would pass without any
    // switch.
    EXPECT_NE(german, QStringLiteral("Add a section"));
    EXPECT_EQ(add->nameLabel()->text(), german);
    // Fetched again because the switch can make new tiles; the focus has to be on whichever widget
    // now stands for this room.
    RoomTile* focused = list->tileOf(plans);
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_TRUE(focused->isFocusShown());

    // Tab leaves the row's own buttons for the next row.
    for (int i = 0; i < 5 && (focused->hasFocus() || focused->isAncestorOf(QApplication::focusWidget())); ++i) {
        // Each Tab goes to the widget that has the focus at that moment, since the row's own
        // buttons may be stops on the way. The limit of 5 keeps a focus that is stuck from looping
        // without end.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
    }
    const QStringList shown = list->shownItems();
    RoomTile* next = list->tileOf(shown[shown.indexOf(r(plans)) + 1].section(QLatin1Char(' '), 1).toULongLong());
    ASSERT_TRUE(next);
    // The focus may rest on the next tile or on something inside it.
    EXPECT_TRUE(next == QApplication::focusWidget() || next->isAncestorOf(QApplication::focusWidget()));

    // The locale is shared by the whole process, so it is put back for the tests that follow.
    setLocale(std::nullopt);
    settle();
    EXPECT_EQ(qobject_cast<RoomTile*>(list->addSectionTile())->nameLabel()->text(), QStringLiteral("Add a section"));
}

}  // namespace
}  // namespace kestu::tests
