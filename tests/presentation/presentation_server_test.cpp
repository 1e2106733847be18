// Decks against the local server: an edit on one client shows on a second,
// a member the edit rule leaves out sees the deck read only and a forged
// write is refused, bodies the server keeps out, and the demo world's deck
// edited in the editor and seen by another member.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QtCore/QStandardPaths>
#include <QtWidgets/QWidget>

#include "app/canvas/presentation_data.h"
#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/work/canvas/canvas_toolbar.h"
#include "app/screens/work/presentation/work_presentation.h"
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

// Takes the task by value because awaiting uses it up. Empty means the call was accepted; an
// exception other than ApiException passes through to the test.
QString deckRefusal(QCoro::Task<WorkDoc> task)
{
    try {
        await(std::move(task));
        return {};
    } catch (const ApiException& error) {
        return error.message();
    }
}

class PresentationServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        // apiOf() and the login after the lost connection build the password by the same rule, so
        // the three places change together.
        for (const char* name : {"ana", "bo"})
            people[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("%1-secret").arg(QLatin1String(name)), QString::fromLatin1(name), true});
        space = devserver::createChat(server->store(), QStringLiteral("work"), QStringLiteral("Atlas"), people["ana"],
                                      {people["bo"]});
        window.resize(1000, 800);
        installAppMessenger(&window);
    }
    void TearDown() override
    {
        // Views go first, since they were built on a reference to a client that apis owns. The
        // session and the server configuration are global and are cleared so that the next test
        // starts without them.
        views.clear();
        apis.clear();
        setSession(nullptr);
        ServerConfig::reset();
    }

    ApiService& apiOf(const std::string& who)
    {
        // Signs in on first use and keeps the client, so later calls for the same name share it.
        // The reference into the map stays valid when another name is added.
        auto& api = apis[who];
        if (!api) {
            const QString name = QString::fromStdString(who);
            api = signedInClient(name, name + QStringLiteral("-secret"));
        }
        return *api;
    }

    // An id of 0 creates a document; the id of an existing one replaces its body.
    WorkDocUpsertRequest request(const std::string& body, std::uint64_t id = 0) const
    {
        WorkDocUpsertRequest asked;
        asked.set_chat_id(space);
        asked.set_kind("presentation");
        asked.set_title("Deck");
        asked.set_body(body);
        asked.set_id(id);
        return asked;
    }

    // mayEdit only tells the view what to offer. The server applies its own rule, so a test has to
    // pass the value that fits the visibility it set.
    WorkPresentation& open(const std::string& who, const WorkDoc& doc, bool mayEdit)
    {
        auto view = std::make_unique<WorkPresentation>(apiOf(who), WorkPresentationInputs{space, doc, mayEdit, false, people[who]},
                                                       &window);
        view->resize(1000, 700);
        // Taken before the move: the unique_ptr changes hands but the view stays where it is, so
        // the reference holds.
        auto& made = *view;
        views[who] = std::move(view);
        return made;
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> people;
    std::map<std::string, std::unique_ptr<ApiService>> apis;
    std::map<std::string, std::unique_ptr<WorkPresentation>> views;
    QWidget window;
    std::uint64_t space = 0;
};

TEST_F(PresentationServerTest, AnEditOnOneClientShowsOnASecond)
{
    const WorkDoc doc = await(api::upsertWorkDoc(apiOf("ana"), request(R"({"v":1,"slides":[{"title":"A","nodes":[]}]})")));
    await(api::setWorkVisibility(apiOf("ana"), space, QStringLiteral("doc"), doc.id(), {}, {}, QStringLiteral("all")));
    // Fetched again after the change of visibility, so both views start from the document as the
    // server now holds it. It is the only one in the space, hence front().
    const WorkDoc shared = await(api::workDocs(apiOf("ana"), space)).front();
    WorkPresentation& ana = open("ana", shared, true);
    WorkPresentation& bo = open("bo", shared, true);
    // The text goes onto the first slide before addSlide() makes a second; the node count below
    // checks that it landed there.
    ana._addText();
    ana.addSlide();
    ASSERT_TRUE(await(ana.state()._save()));
    // The test asks nothing on bo's behalf here; the change has to reach the second view by
    // itself.
    ASSERT_TRUE(waitUntil([&] { return bo.state().deck().slides.size() == 2; }));
    EXPECT_EQ(bo.state().deck().encode(), ana.state().deck().encode());
    EXPECT_EQ(bo.strip()->chipCount(), 2);
    EXPECT_EQ(bo.state().deck().slides[0].nodes.size(), 1u);
    // And back: bo's change reaches ana.
    bo.chooseSlide(1);
    bo._addShape("ellipse");
    ASSERT_TRUE(await(bo.state()._save()));
    ASSERT_TRUE(waitUntil([&] { return ana.state().deck().slides[1].nodes.size() == 1; }));
    EXPECT_EQ(ana.state().deck().slides[1].nodes[0].kind, "ellipse");
}

// ana's connection drops while bo adds a slide; the push never reaches
// her. Back online, her deck takes what she missed, so her next save keeps
// bo's slide on the server.
TEST_F(PresentationServerTest, ADeckBackFromALostConnectionTakesWhatItMissedBeforeItsNextSave)
{
    const WorkDoc doc = await(api::upsertWorkDoc(apiOf("ana"), request(R"({"v":1,"slides":[{"title":"A","nodes":[]}]})")));
    await(api::setWorkVisibility(apiOf("ana"), space, QStringLiteral("doc"), doc.id(), {}, {}, QStringLiteral("all")));
    const WorkDoc shared = await(api::workDocs(apiOf("ana"), space)).front();
    WorkPresentation& ana = open("ana", shared, true);
    WorkPresentation& bo = open("bo", shared, true);

    ApiService& anaApi = apiOf("ana");
    anaApi.disconnect();
    // bo must not save before ana's client has noticed the loss, or the push could still arrive.
    ASSERT_TRUE(waitUntil([&] { return anaApi.socketState() != SocketState::connected; }));
    bo.addSlide();
    ASSERT_TRUE(await(bo.state()._save()));
    // Back, signed in again as a returning client is.
    anaApi.connect();
    ASSERT_TRUE(await(anaApi.awaitTransport()));
    // The login runs on the same client, so the open view goes on using it. The socket number in
    // the answer tells markHealthy() which connection is meant.
    const AuthResult back = await(api::login(anaApi, QStringLiteral("ana"), QStringLiteral("ana-secret")));
    ASSERT_FALSE(back.token.isEmpty());
    anaApi.markHealthy(back.socket);
    // Waited for before ana edits anything, so the second slide can only be the one bo added.
    EXPECT_TRUE(waitUntil([&] { return ana.state().deck().slides.size() == 2; }));

    ana.chooseSlide(0);
    ana._addShape("ellipse");
    ASSERT_TRUE(await(ana.state()._save()));
    // Read through bo's client, so it is the server's copy and not ana's memory. A save built on
    // the old deck would have stored one slide.
    const PresentationData stored = PresentationData::decode(await(api::workDocs(apiOf("bo"), space)).front().body());
    ASSERT_EQ(stored.slides.size(), 2u);
    EXPECT_EQ(stored.slides[0].nodes.size(), 1u);
}

TEST_F(PresentationServerTest, AMemberTheEditRuleLeavesOutSeesItReadOnlyAndAForgedWriteIsRefused)
{
    const WorkDoc doc = await(api::upsertWorkDoc(apiOf("ana"), request(R"({"v":1,"slides":[{"title":"A","nodes":[]}]})")));
    await(api::setWorkVisibility(apiOf("ana"), space, QStringLiteral("doc"), doc.id(), {}, {}, QStringLiteral("creator")));
    const WorkDoc seen = await(api::workDocs(apiOf("bo"), space)).front();
    WorkPresentation& bo = open("bo", seen, false);
    EXPECT_FALSE(bo.editing());
    EXPECT_FALSE(bo.strip()->hasAddButton());
    EXPECT_FALSE(bo.toolbar()->parentWidget()->parentWidget()->parentWidget()->isVisibleTo(&bo));
    // "presentBy" names who may present; it gives no right to write.
    EXPECT_EQ(deckRefusal(api::upsertWorkDoc(apiOf("bo"), request(R"({"v":1,"presentBy":"all","slides":[]})", doc.id()))),
              QStringLiteral("not allowed to edit"));
    // The stored body is still the one ana created, so the refused request changed nothing.
    EXPECT_EQ(await(api::workDocs(apiOf("ana"), space)).front().body(), doc.body());
}

TEST_F(PresentationServerTest, BodiesTheServerKeepsOut)
{
    const WorkDoc doc = await(api::upsertWorkDoc(apiOf("ana"), request(R"({"v":1,"slides":[]})")));
    std::string hundredAndOne = R"({"v":1,"slides":[)";
    for (int i = 0; i < 101; ++i)
        hundredAndOne += std::string(i ? "," : "") + R"({"nodes":[]})";
    hundredAndOne += "]}";
    // The key x is no part of the decks used here, so it is the depth that gets refused: the
    // object and 70 arrays make 71 levels.
    const std::string deep = R"({"slides":[],"x":)" + std::string(70, '[') + std::string(70, ']') + "}";
    struct Case {
        const char* name;
        std::string body;
        QString refusal;
    };
    // The refusals come first and the accepted bodies last, because the check after the loop
    // expects the body of the final case; another accepted case at the end would change that
    // expectation. The kind circle is unknown and still stored, while text for x in a rect is
    // refused.
    const Case cases[] = {
        {"a node with a wrongly typed value", R"({"v":1,"slides":[{"nodes":[{"id":"a","k":"rect","x":"5"}]}]})",
         QStringLiteral("the presentation cannot be read")},
        {"101 slides", hundredAndOne, QStringLiteral("the presentation cannot be read")},
        {"nesting past the cap", deep, QStringLiteral("the presentation cannot be read")},
        {"not JSON", "{slides", QStringLiteral("the presentation cannot be read")},
        {"a node of a kind unknown here is kept", R"({"v":1,"slides":[{"nodes":[{"id":"a","k":"circle"}]}]})", QString()},
        {"real and text backgrounds fall back", R"({"v":1,"slides":[{"background":1.5},{"background":"x"}]})", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deckRefusal(api::upsertWorkDoc(apiOf("ana"), request(c.body, doc.id()))), c.refusal) << c.name;
    // What was refused left the stored body as the last accepted one.
    EXPECT_EQ(await(api::workDocs(apiOf("ana"), space)).front().body(),
              R"({"v":1,"slides":[{"background":1.5},{"background":"x"}]})");
}

// The demo world's deck: every node kind, a soundtrack and a video; alice
// edits it in the editor and bob sees the change.
TEST(PresentationDemo, TheOfficeDeckOpensIsEditedAndSavedAndAnotherMemberSeesIt)
{
    // There is no fixture here, so the order of the locals matters: the folder is made before the
    // server and outlives it, and the window outlives both views.
    TempAppFolder folder;
    auto server = startLocalServer();
    ASSERT_TRUE(server);
    std::map<std::string, QString> passwords;
    for (const devserver::DemoAccount& account : devserver::seedDemo(*server))
        passwords[account.username.toStdString()] = account.password;
    // A missing chat gives 0 from toULongLong(), which the check below turns into a stop.
    const std::uint64_t office =
        server->store().value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'")).toULongLong();
    ASSERT_NE(office, 0u);
    QWidget window;
    window.resize(1000, 800);
    installAppMessenger(&window);
    const auto alice = signedInClient(QStringLiteral("alice"), passwords.at("alice"));
    const auto bob = signedInClient(QStringLiteral("bob"), passwords.at("bob"));
    ASSERT_TRUE(alice && bob);
    // Asks the server anew at each call, so the last use below sees the saved deck. The result is
    // empty when no presentation has that title.
    const auto deckOf = [&](ApiService& api) {
        std::optional<WorkDoc> found;
        for (const WorkDoc& doc : await(api::workDocs(api, office)))
            if (doc.kind() == "presentation" && doc.title() == "Quarter review")
                found = doc;
        return found;
    };
    const std::optional<WorkDoc> deck = deckOf(*alice);
    ASSERT_TRUE(deck.has_value());
    const PresentationData data = PresentationData::decode(deck->body());
    EXPECT_TRUE(data.complete);
    ASSERT_GE(data.slides.size(), 3u);
    // Collected over all slides, so the set comparison fails both for a kind that went missing
    // from the demo and for one that was added.
    std::set<std::string> kinds;
    std::set<std::string> media;
    for (const PresentationSlide& slide : data.slides)
        for (const CanvasItem& node : slide.nodes) {
            kinds.insert(node.kind);
            if (!node.mediaId.empty())
                media.insert(node.mediaId);
        }
    EXPECT_EQ(kinds, (std::set<std::string>{"text", "rect", "ellipse", "triangle", "note", "arrow", "image"}));
    std::set<std::string> mimes;
    for (const Attachment& file : deck->attachments()) {
        // Each file of the deck must be shown by some node. Its numeric id is turned into text
        // because nodes hold media ids as strings.
        EXPECT_TRUE(media.contains(std::to_string(file.id()))) << file.filename();
        mimes.insert(file.mime_type().substr(0, file.mime_type().find('/')));
    }
    EXPECT_TRUE(mimes.contains("image"));
    EXPECT_TRUE(mimes.contains("audio"));
    // The demo has a video only where ffmpeg is installed, so its absence is logged and does not
    // fail the test.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_LOG_(INFO) << "no ffmpeg: the demo deck has no video";
    else
        EXPECT_TRUE(mimes.contains("video"));

    const std::uint64_t aliceId = deck->created_by_id();
    auto editor = std::make_unique<WorkPresentation>(*alice, WorkPresentationInputs{office, *deck, true, false, aliceId},
                                                     &window);
    editor->resize(1000, 700);
    const std::uint64_t bobId =
        server->store().value(QStringLiteral("SELECT id FROM users WHERE username = 'bob'")).toULongLong();
    auto watcher = std::make_unique<WorkPresentation>(*bob, WorkPresentationInputs{office, *deckOf(*bob), false, false, bobId},
                                                      &window);
    // alice renames the cover, moves a shape on the second slide and adds a slide.
    editor->state().deck().slides[0].title = "Quarter review, final";
    // The title is written straight into the deck, so the state has to be told of the change.
    editor->state()._changed();
    editor->chooseSlide(1);
    // The shape named plan is on the second slide, which is why that slide is chosen first.
    editor->moveNode("plan", QPointF(40, 20));
    editor->state()._changed();
    editor->addSlide();
    ASSERT_TRUE(await(editor->state()._save()));
    EXPECT_EQ(editor->state().doc().attachments_size(), deck->attachments_size());  // every file is still shown
    // One save carries all three edits, so once the extra slide shows, the new title must be there
    // too.
    ASSERT_TRUE(waitUntil([&] { return watcher->state().deck().slides.size() == data.slides.size() + 1; }));
    EXPECT_EQ(watcher->state().deck().slides[0].title, "Quarter review, final");
    EXPECT_EQ(watcher->strip()->chipLabel(0), QStringLiteral("1  Quarter review, final"));
    EXPECT_EQ(watcher->state().deck().encode(), editor->state().deck().encode());
    // The server keeps the text as sent, so the stored body and the editor's encoding match byte
    // for byte.
    EXPECT_EQ(deckOf(*bob)->body(), editor->state().deck().encode());
    // Views go before the clients they refer to, which live until the end of the scope; then the
    // global session and configuration are cleared, as the fixture's TearDown() does.
    editor.reset();
    watcher.reset();
    setSession(nullptr);
    ServerConfig::reset();
}

}  // namespace
}  // namespace kestu::tests
