// Boards against the local server: a save on one client taken over on
// another, the echo to the sender, the space's size limit, and the rules of
// others' items and of who may change them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <memory>

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include "app/canvas/canvas_model.h"
#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/canvas_gestures.h"
#include "app/screens/work/canvas/work_canvas_state.h"
#include "app/widgets/toast.h"
#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Each test gets its own server, three accounts and one space. Clients and board states are made
// on demand by apiOf() and open(), and kept by name so that TearDown can end them in order.
class CanvasServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        // Small enough that a single long text passes it, so the limit can be tested without
        // building a huge board.
        options.boardSizeLimit = 20'000;
        server = startLocalServer(std::move(options));
        ASSERT_TRUE(server);
        // Passwords follow one pattern, the name and "-secret". apiOf() builds the same string to
        // sign in, so the two have to change together.
        for (const char* name : {"ana", "bo", "cy"})
            people[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("%1-secret").arg(QLatin1String(name)), QString::fromLatin1(name), true});
        devserver::Store& store = server->store();
        // ana creates the space; bo and cy are members of it.
        space = devserver::createChat(store, QStringLiteral("work"), QStringLiteral("Atlas"), people["ana"],
                                      {people["bo"], people["cy"]});
        // Only bo is given the role. cy stays without one and so serves as the member whom a
        // "roles:" rule leaves out.
        drawers = devserver::addRole(store, {.spaceId = space, .name = QStringLiteral("Drawers")});
        devserver::grantRole(store, drawers, people["bo"]);
        window.resize(600, 400);
        // Messages to the user need a window to appear in; the limit test reads the current one
        // back.
        installAppMessenger(&window);
    }

    void TearDown() override
    {
        // Users go before what they use: the states are torn down and dropped first, then the
        // subscriptions, then the clients both depend on. The session and server settings are
        // global and are reset last, so the next test starts without them.
        for (auto& [who, state] : states)
            state->tearDown();
        states.clear();
        pushes.clear();
        apis.clear();
        setSession(nullptr);
        ServerConfig::reset();
    }

    // One signed-in client per name, made at the first call and reused after that. The map keeps
    // its elements in place, so the reference stays valid while further clients are added.
    ApiService& apiOf(const std::string& who)
    {
        auto& api = apis[who];
        if (!api) {
            const QString name = QString::fromStdString(who);
            api = signedInClient(name, name + QStringLiteral("-secret"));
            // The name is captured by copy because the argument may be a temporary that is gone
            // when a push arrives. Each push is recorded, so a test can look for one that came
            // earlier.
            pushes[who] = api->workDocUpdates.listen([this, who](const WorkDocUpdated& push) { heard[who].push_back(push); });
        }
        return *api;
    }

    // Turns a save into text that can be compared: empty when the server accepted it, otherwise
    // the refusal's message. Other kinds of exception are not caught and fail the test.
    static QString outcome(QCoro::Task<WorkDoc> task)
    {
        try {
            await(std::move(task));
            return {};
        } catch (const ApiException& error) {
            return error.message();
        }
    }

    WorkDocUpsertRequest request(const std::string& body, std::uint64_t id = 0) const
    {
        WorkDocUpsertRequest asked;
        asked.set_chat_id(space);
        asked.set_kind("canvas");
        asked.set_title("Board");
        asked.set_body(body);
        // Zero means a new board: the id is then left unset. With an id the request writes over
        // that board.
        if (id != 0)
            asked.set_id(id);
        return asked;
    }

    // The board is made by ana, who is therefore its creator. By default its edit rule lets
    // everyone in, so that a refusal in a test comes from the rule about others' items and not
    // from this one.
    WorkDoc board(const std::string& body, const std::string& editBy = "all")
    {
        const WorkDoc made = await(api::upsertWorkDoc(apiOf("ana"), request(body)));
        await(api::setWorkVisibility(apiOf("ana"), space, QStringLiteral("doc"), made.id(), {}, {},
                                     QString::fromStdString(editBy)));
        return made;
    }

    // Opens the board as the named user. The states map owns the result, so the reference lasts
    // until the map is cleared or the same name is opened again.
    WorkCanvasState& open(const std::string& who, const WorkDoc& doc, bool manager)
    {
        auto state = WorkCanvasState::create(
            apiOf(who), {space, doc, true, manager, QString::number(people[who])});
        // Started before use, so the state follows the server's pushes; the callback has nothing
        // to do here.
        state->start([] {});
        states[who] = state;
        return *state;
    }

    tests::TempAppFolder folder;
    // Members are destroyed in reverse order, so the server declared here outlives the clients and
    // states below it.
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> people;
    std::map<std::string, std::unique_ptr<ApiService>> apis;
    std::map<std::string, Subscription> pushes;
    std::map<std::string, std::vector<WorkDocUpdated>> heard;
    std::map<std::string, std::shared_ptr<WorkCanvasState>> states;
    QWidget window;
    std::uint64_t space = 0;
    std::uint64_t drawers = 0;
};

TEST_F(CanvasServerTest, ASaveOnOneClientIsTakenOverOnAnother)
{
    const WorkDoc doc = board(R"({"v":1,"items":[{"id":"a","k":"note","x":10,"y":10,"w":160,"h":120,"c":1}],"foreignBy":"all"})");
    WorkCanvasState& ana = open("ana", doc, true);
    WorkCanvasState& bo = open("bo", doc, false);
    // The save carries two changes at once, a moved item (x from 10 to 300) and a new one, and the
    // other client must get both.
    ana.model().byId("a")->x = 300;
    CanvasItem added;
    added.id = ana.newId();
    added.kind = "rect";
    added.owner = std::to_string(people["ana"]);
    ana.model().items.push_back(added);
    // The model was edited directly, past the gestures, so the state has to be told that there is
    // something to save.
    ana.changed();
    ASSERT_TRUE(await(ana.save()));
    // bo does nothing here: the second item can only reach his board through the push.
    ASSERT_TRUE(waitUntil([&] { return bo.model().items.size() == 2; }));
    EXPECT_EQ(bo.model().byId("a")->x, 300);
    // Comparing the encoded boards covers every field and the order of the items, not just the two
    // changes. Taking them over must not count as bo's own change.
    EXPECT_EQ(bo.model().encode(), ana.model().encode());
    EXPECT_FALSE(bo.dirty());
    // The sender hears its own change too.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(heard["ana"].begin(), heard["ana"].end(),
                           [&](const WorkDocUpdated& push) { return push.doc().body() == ana.model().encode(); });
    }));
    // The echo matches what ana already holds and must not make her board look changed again.
    EXPECT_FALSE(ana.dirty());
}

// Two members at their boards, by pointer: ana creates, connects and moves;
// bo's board follows each save. Under "creator" bo's drag on ana's item moves
// nothing, and a change forced into bo's board is refused by the server.
TEST_F(CanvasServerTest, TwoBoardsFollowEachOtherDrawnByPointer)
{
    // The rectangle is ana's and neither user is opened as manager, so under "creator" bo has no
    // right to it.
    const std::string anaId = std::to_string(people["ana"]);
    const WorkDoc doc = board(R"({"v":1,"items":[{"id":"a","k":"rect","x":100,"y":100,"w":200,"h":100,"owner":")"
                              + anaId + R"("}],"foreignBy":"creator"})");
    WorkCanvasState& ana = open("ana", doc, false);
    WorkCanvasState& bo = open("bo", doc, false);
    std::map<std::string, std::unique_ptr<CanvasBoard>> boards;
    for (const char* who : {"ana", "bo"}) {
        auto& view = boards[who];
        view = std::make_unique<CanvasBoard>(states[who]);
        view->resize(1000, 800);
        // Pixels and board coordinates coincide in both views, so the points below can be read
        // against the body above.
        view->setTransform(QTransform());
    }
    CanvasBoard& anaBoard = *boards["ana"];
    // A drag as a pointer makes it, with four moves between press and release. From (200, 150) to
    // (200, 450) they pass y 225, 300, 375 and 450. Each move carries the left button as held.
    const auto drag = [](CanvasBoard& view, QPoint from, QPoint to) {
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) {
            const QPointF at = QPointF(from) + QPointF(to - from) * (step / 4.0);
            QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&view, &move);
        }
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    };
    // True once bo's board encodes exactly as ana's does, which shows that a save has arrived in
    // full.
    const auto followed = [&] {
        return waitUntil([&] { return bo.model().encode() == ana.model().encode(); });
    };

    // A note by a tap, then a connector dragged from the rectangle's right port to it.
    anaBoard.gestures().activate(CanvasTool::note);
    QTest::mouseClick(&anaBoard, Qt::LeftButton, {}, QPoint(700, 150));
    ASSERT_EQ(ana.model().items.size(), 2u);
    // The id was generated by the board, so it is copied here to recognise the connector's end
    // later.
    const std::string note = ana.model().items.back().id;
    // The rectangle is selected first so that its ports can be grabbed. Its right edge is at 300,
    // and the drag starts at 323, just outside it, so it draws a connector instead of moving the
    // item.
    ana.selected = "a";
    drag(anaBoard, QPoint(323, 150), QPoint(650, 150));
    ASSERT_EQ(ana.model().items.size(), 3u);
    EXPECT_EQ(ana.model().items.back().kind, "arrow");
    EXPECT_EQ(ana.model().items.back().to, note);
    ASSERT_TRUE(await(ana.save()));
    ASSERT_TRUE(followed());
    EXPECT_EQ(bo.model().items.size(), 3u);

    // The drag starts inside the rectangle and goes 300 down, so y turns from 100 to 400.
    drag(anaBoard, QPoint(200, 150), QPoint(200, 450));
    EXPECT_DOUBLE_EQ(ana.model().byId("a")->y, 400);
    ASSERT_TRUE(await(ana.save()));
    ASSERT_TRUE(followed());
    EXPECT_DOUBLE_EQ(bo.model().byId("a")->y, 400);

    // bo may not change ana's items: the drag moves nothing, Delete takes nothing.
    CanvasBoard& boBoard = *boards["bo"];
    // The rectangle now covers y 400 to 500, so (200, 450) hits its middle. Had bo been allowed to
    // move it, y would become 550.
    drag(boBoard, QPoint(200, 450), QPoint(600, 600));
    EXPECT_DOUBLE_EQ(bo.model().byId("a")->y, 400);
    EXPECT_EQ(bo.selected.value_or(""), "");
    boBoard.setTransform(QTransform());  // the drag on an item bo may not move panned the view
    // Selecting another's item is allowed; changing it is not. The selection also gives Delete a
    // target, so the check after it means something.
    QTest::mouseClick(&boBoard, Qt::LeftButton, {}, QPoint(200, 450));
    EXPECT_EQ(bo.selected.value_or(""), "a");
    QTest::keyClick(&boBoard, Qt::Key_Delete);
    EXPECT_TRUE(bo.model().byId("a"));
    EXPECT_FALSE(bo.dirty());

    // Forced past the board's own checks, the change is refused by the server.
    bo.model().byId("a")->x = 900;
    bo.changed();
    // A refused save returns false instead of throwing, and the state remembers the failure.
    EXPECT_FALSE(await(bo.save()));
    EXPECT_TRUE(bo.saveFailed());
    // Read afresh from the server through ana's client, because bo's own model still holds the
    // forced 900. The stored x is the old 100.
    const std::vector<WorkDoc> stored = await(api::workDocs(apiOf("ana"), space, doc.id()));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(CanvasModel::decode(stored[0].body()).byId("a")->x, 100);
    boards.clear();
}

TEST_F(CanvasServerTest, BoardsOfASpaceStayWithinTheirLimit)
{
    const WorkDoc doc = board(R"({"v":1,"items":[],"foreignBy":"all"})");
    WorkCanvasState& ana = open("ana", doc, true);
    CanvasItem big;
    big.id = "big";
    // 25,000 characters in one item are more than the 20,000 allowed for the whole space.
    big.text = std::string(25'000, 'x');
    ana.model().items.push_back(big);
    ana.changed();
    // The refusal must not lose the change: the board stays dirty, so it can be made smaller and
    // saved again.
    EXPECT_FALSE(await(ana.save()));
    EXPECT_TRUE(ana.dirty());
    ASSERT_NE(appMessenger(), nullptr);
    // The wording is fixed text and does not follow the limit set in SetUp.
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("The 300 MB canvas limit has been reached"));
    // Making it smaller again passes.
    ana.model().items.back().text = std::string(100, 'x');
    // The same item now holds 100 characters. The change is announced again, and the save that was
    // refused goes through.
    ana.changed();
    EXPECT_TRUE(await(ana.save()));
}

TEST_F(CanvasServerTest, OthersItemsChangeOnlyWhereTheRuleAdmits)
{
    const std::string anaId = std::to_string(people["ana"]);
    const std::string boId = std::to_string(people["bo"]);
    const std::string body = R"({"v":1,"items":[{"id":"a","k":"note","x":0,"y":0,"w":160,"h":120,"c":1,"owner":")"
        + anaId + R"("},{"id":"b","k":"note","x":0,"y":0,"w":160,"h":120,"c":1,"owner":")" + boId
        + R"("}],"foreignBy":"creator"})";
    const WorkDoc doc = board(body);
    // Builds each request from the board as it was first made, not from the result of the case
    // before, so the cases do not add up.
    const auto edited = [&](const std::function<void(CanvasModel&)>& change) {
        CanvasModel model = CanvasModel::decode(doc.body());
        change(model);
        return request(model.encode(), doc.id());
    };
    struct Case {
        const char* what;
        const char* who;
        std::function<void(CanvasModel&)> change;
        // An empty text means that the change is accepted, matching what outcome() returns.
        QString expected;
    };
    const Case cases[] = {
        {"own item", "bo", [](CanvasModel& m) { m.byId("b")->x = 5; }, {}},
        {"another's item", "bo", [](CanvasModel& m) { m.byId("a")->x = 5; },
         QStringLiteral("not allowed to change others' objects")},
        {"removing another's item", "bo", [](CanvasModel& m) { m.remove("a"); },
         QStringLiteral("not allowed to change others' objects")},
        {"adding one in another's name", "bo",
         [&](CanvasModel& m) {
             // bo sends a new item that claims ana as its owner. It is judged by that owner, so
             // adding it counts as touching another's item.
             CanvasItem forged;
             forged.id = "f";
             forged.owner = anaId;
             m.items.push_back(forged);
         },
         QStringLiteral("not allowed to change others' objects")},
        {"the rule, by a non-governor", "bo", [](CanvasModel& m) { m.foreignBy = "all"; },
         QStringLiteral("only who governs the board changes who may edit others' objects")},
        {"the rule, by its creator", "ana",
         [&](CanvasModel& m) { m.foreignBy = "roles:" + std::to_string(drawers); }, {}},
    };
    for (const Case& c : cases) {
        const QString got = outcome(api::upsertWorkDoc(apiOf(c.who), edited(c.change)));
        EXPECT_EQ(got, c.expected) << c.what;
        // An accepted change is undone so that the next case meets the first board again; refused
        // ones stored nothing. The last case is left standing because the steps after the loop
        // need its rule. A failure here is not caught and ends the test.
        if (got.isEmpty() && std::string(c.what) != "the rule, by its creator")
            await(api::upsertWorkDoc(apiOf("ana"), request(doc.body(), doc.id())));  // back as it was
    }
    // Now the rule names bo's role: another's item changes.
    const std::vector<WorkDoc> now = await(api::workDocs(apiOf("bo"), space, doc.id()));
    ASSERT_EQ(now.size(), 1u);
    // Starts from the stored board so that the rule in it is sent back unchanged. bo does not
    // govern the board, and a different rule would be refused for that reason instead.
    CanvasModel named = CanvasModel::decode(now[0].body());
    ASSERT_EQ(named.foreignBy, "roles:" + std::to_string(drawers));
    named.byId("a")->x = 40;
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("bo"), request(named.encode(), doc.id()))), QString());
    // cy holds no role: still refused.
    named.byId("a")->x = 80;
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("cy"), request(named.encode(), doc.id()))),
              QStringLiteral("not allowed to change others' objects"));
    // A body that cannot be read is never stored.
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("ana"), request(R"({"items":[{"k":"note","x":"1"}]})", doc.id()))),
              QStringLiteral("the board cannot be read"));
}

// ana's connection drops while bo adds to the board; the push of bo's save
// never reaches her. Her next write, after the connection is back, must not
// take bo's item off the server: whether she drew while offline (the save
// that failed then is tried again) or only after her return.
TEST_F(CanvasServerTest, AWriteAfterAnOfflineSpellKeepsWhatAnotherMemberAddedMeanwhile)
{
    for (const bool drewOffline : {true, false}) {
        SCOPED_TRACE(drewOffline ? "drawn while offline" : "drawn after the return");
        // A new board for each round, so the items of the first do not count in the second.
        const WorkDoc doc = board(R"({"v":1,"items":[],"foreignBy":"all"})");
        WorkCanvasState& ana = open("ana", doc, true);
        WorkCanvasState& bo = open("bo", doc, true);
        // Adds a rectangle owned by the named user and marks the board changed, but does not save,
        // so the caller decides when the write goes out. The id is returned to find the item
        // later.
        const auto addItem = [&](WorkCanvasState& state, const std::string& who, int x) {
            CanvasItem item;
            item.id = state.newId();
            item.kind = "rect";
            item.x = x;
            item.owner = std::to_string(people[who]);
            state.model().items.push_back(item);
            state.changed();
            return item.id;
        };

        ApiService& anaApi = apiOf("ana");
        anaApi.disconnect();
        // bo must not save before the connection is really down, or his push could still reach
        // ana.
        ASSERT_TRUE(waitUntil([&] { return anaApi.socketState() != SocketState::connected; }));
        const std::string bos = addItem(bo, "bo", 400);
        ASSERT_TRUE(await(bo.save()));
        std::string anas;
        if (drewOffline) {
            anas = addItem(ana, "ana", 40);
            // Without a connection the save fails, but ana's item stays in her model for the next
            // try.
            EXPECT_FALSE(await(ana.save()));
            EXPECT_TRUE(ana.saveFailed());
        }
        // Back, signed in again as a returning client is.
        anaApi.connect();
        // The order counts: the transport must be up before the login can be sent, and the login's
        // reply supplies the socket that markHealthy() needs.
        ASSERT_TRUE(await(anaApi.awaitTransport()));
        const AuthResult back = await(api::login(anaApi, QStringLiteral("ana"), QStringLiteral("ana-secret")));
        ASSERT_FALSE(back.token.isEmpty());
        anaApi.markHealthy(back.socket);
        ASSERT_EQ(anaApi.socketState(), SocketState::connected);
        if (!drewOffline) {
            // Her board catches up with what she missed before she draws.
            ASSERT_TRUE(waitUntil([&] { return ana.model().byId(bos) != nullptr; }));
            anas = addItem(ana, "ana", 40);
        }
        // Retried once what she missed has come (held under her change, or
        // taken); the server's copy below tells whether it came.
        waitUntil([&] { return ana.pushHeld() || ana.model().byId(bos); });
        // This is the write at risk. If it sent ana's board without what she missed, bo's item
        // would vanish from the server.
        ASSERT_TRUE(await(ana.save()));

        const std::vector<WorkDoc> stored = await(api::workDocs(apiOf("bo"), space, doc.id()));
        ASSERT_EQ(stored.size(), 1u);
        const CanvasModel onServer = CanvasModel::decode(stored[0].body());
        EXPECT_TRUE(onServer.byId(bos)) << stored[0].body();
        EXPECT_TRUE(onServer.byId(anas)) << stored[0].body();
        // Exactly two items: neither was lost, and merging did not add one twice.
        EXPECT_EQ(onServer.items.size(), 2u);
        EXPECT_TRUE(ana.model().byId(bos));
        // bo hears of ana's item through the push of her save, which shows that the connection
        // works again in both directions.
        ASSERT_TRUE(waitUntil([&] { return bo.model().byId(anas) != nullptr; }));
        EXPECT_EQ(bo.model().items.size(), 2u);

        // The next round opens boards under the same names, and open() would replace these states
        // without tearing them down. The clients stay and are used again.
        for (auto& [who, state] : states)
            state->tearDown();
        states.clear();
    }
}

TEST_F(CanvasServerTest, TheEditRuleStillDecidesFirst)
{
    const WorkDoc doc = board(R"({"v":1,"items":[],"foreignBy":"all"})", "creator");
    // bo sends the very body that is stored, so there is no changed item to object to. The refusal
    // comes from the board's own edit rule, which admits only the creator here.
    EXPECT_EQ(outcome(api::upsertWorkDoc(apiOf("bo"), request(R"({"v":1,"items":[],"foreignBy":"all"})", doc.id()))),
              QStringLiteral("not allowed to edit"));
}

// The demo world's board in the office, as its members open it.
TEST(CanvasDemo, TheOfficeBoardHoldsEveryKindAndItsRuleNamesTheEditors)
{
    tests::TempAppFolder folder;
    auto server = startLocalServer();
    ASSERT_TRUE(server);
    std::map<std::string, QString> passwords;
    // The seeding returns the accounts with their passwords; they are kept by name for signing in.
    for (const devserver::DemoAccount& account : devserver::seedDemo(*server))
        passwords[account.username.toStdString()] = account.password;
    const std::uint64_t office =
        server->store().value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'")).toULongLong();
    // A query that finds no row converts to 0, so this catches a missing office before the id is
    // used.
    ASSERT_NE(office, 0u);
    const auto bob = signedInClient(QStringLiteral("bob"), passwords.at("bob"));
    const auto carol = signedInClient(QStringLiteral("carol"), passwords.at("carol"));
    ASSERT_TRUE(bob && carol);
    std::optional<WorkDoc> board;
    for (const WorkDoc& doc : await(api::workDocs(*bob, office)))
        if (doc.kind() == "canvas")
            board = doc;
    ASSERT_TRUE(board.has_value());
    const CanvasModel model = CanvasModel::decode(board->body());
    EXPECT_TRUE(model.complete);
    std::set<std::string> kinds;
    bool locked = false;
    for (const CanvasItem& item : model.items) {
        kinds.insert(item.kind);
        locked = locked || item.locked;
    }
    // Equality of the sets demands that each of these seven kinds occurs at least once and that no
    // other does.
    EXPECT_EQ(kinds, (std::set<std::string>{"note", "rect", "ellipse", "triangle", "text", "arrow", "image"}));
    EXPECT_TRUE(locked);
    ASSERT_EQ(board->attachments_size(), 1);
    // The image refers to its file by the attachment's id written as a decimal string.
    EXPECT_EQ(model.byId("view")->mediaId, std::to_string(board->attachments(0).id()));

    // bob holds the role the rule names: alice's items are his to change;
    // carol only changes her own.
    const RolesResponse roles = await(api::roles(*bob, office));
    // Each member is asked twice, once on the client through canChange() and once on the server by
    // a real save, and both must agree. bob's accepted save replaces the board, so carol starts
    // from his version.
    for (const auto& [who, api, canChangeAlices] :
         {std::tuple{"bob", bob.get(), true}, std::tuple{"carol", carol.get(), false}}) {
        const std::uint64_t me = server->store()
                                     .value(QStringLiteral("SELECT id FROM users WHERE username = ?"),
                                            {QString::fromLatin1(who)})
                                     .toULongLong();
        // Neither is opened as a governor, so the answer comes from the rule and the roles alone.
        auto state = WorkCanvasState::create(*api, {office, *board, true, false, QString::number(me)});
        // The roles are handed over directly, since this state is not started.
        state->setRoles(roles);
        EXPECT_EQ(state->canChange(*state->model().byId("goals")), canChangeAlices) << who;
        EXPECT_TRUE(state->canChange(*state->model().byId("notes"))) << who;  // carol's own; bob by the role
        // The change is made on a copy, so the state under test keeps the board it was given.
        CanvasModel changed = state->model();
        changed.byId("goals")->x += 40;
        WorkDocUpsertRequest asked;
        asked.set_id(board->id());
        asked.set_chat_id(office);
        asked.set_kind("canvas");
        asked.set_title(board->title());
        asked.set_body(changed.encode());
        // The board's image depends on its attachment, so the request names the same files again.
        for (const Attachment& file : board->attachments())
            asked.add_attachment_ids(file.id());
        QString refusal;
        try {
            const WorkDoc stored = await(api::upsertWorkDoc(*api, asked));
            *board = stored;
        } catch (const ApiException& error) {
            refusal = error.message();
        }
        EXPECT_EQ(refusal.isEmpty(), canChangeAlices) << who << " " << refusal.toStdString();
        state->tearDown();
    }
    // This test has no fixture to clean up after it, so the global session and settings are reset
    // here.
    setSession(nullptr);
    ServerConfig::reset();
}

}  // namespace
}  // namespace kestu::tests
