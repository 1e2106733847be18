// The canvas editor's state against the fake server: when saves go out, what
// they carry, how failures read, who may change what, and how pushes of
// other members are taken over or merged.
#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/screens/work/canvas/work_canvas_state.h"
#include "app/widgets/toast.h"
#include "tests/support/api_fixture.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

// Drives the canvas state against a scripted server and a fake clock, so a test decides when time
// passes and when a save is answered. A test opens a state with openCanvas(), edits the model
// directly and reports it with changed(), then moves the clock until the delayed save goes out or
// awaits save() itself. The upsert handler answers with the document it was sent, or parks the
// request in `held` while `holdReplies` is set, which keeps a save in flight. Edits of other
// members arrive as pushes that carry the whole document.
constexpr std::uint64_t kCanvasChat = 40;
constexpr std::uint64_t kCanvasDoc = 77;

// The default creator, 5, is also the default viewer of openCanvas(), so a test that names neither
// has the document's creator looking at it.
WorkDoc canvasDoc(const std::string& body, std::uint64_t creator = 5)
{
    WorkDoc doc;
    doc.set_id(kCanvasDoc);
    doc.set_chat_id(kCanvasChat);
    doc.set_title("Plan");
    doc.set_kind("canvas");
    doc.set_body(body);
    doc.set_created_by_id(creator);
    return doc;
}

// The items are raw JSON, joined unescaped: two items a and b give
// {"v":1,"items":[a,b],"foreignBy":"all"}. `foreignBy` is the rule for who may change items that
// belong to someone else.
std::string canvasBodyOf(std::initializer_list<const char*> items, const char* foreignBy = "all")
{
    std::string body = R"({"v":1,"items":[)";
    bool first = true;
    for (const char* item : items) {
        body += first ? "" : ",";
        body += item;
        first = false;
    }
    return body + R"(],"foreignBy":")" + foreignBy + R"("})";
}

class WorkCanvasStateTest : public tests::ApiFixture {
protected:
    void SetUp() override
    {
        tests::ApiFixture::SetUp();
        window.resize(800, 600);
        // toastText() reads the messages through this messenger, so it has to exist before a save
        // can fail.
        installAppMessenger(&window);
        server.on(Envelope::kWorkDocUpsertRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            if (holdReplies) {
                held.push_back(request);
                // No reply means that the save stays in flight until the test answers the parked
                // request with server.reply().
                return std::nullopt;
            }
            return stored(request);
        });
        open();
    }
    void TearDown() override
    {
        // The state goes before the base fixture takes down what it talks to. Tests that have
        // already dropped it leave a null pointer here.
        if (state)
            state->tearDown();
        state.reset();
        tests::ApiFixture::TearDown();
    }

    // Builds the server's answer from the request alone, so a late reply to a parked request
    // carries that request's older body. Attachment ids are not echoed; the test about them reads
    // the request instead.
    static Envelope stored(const Envelope& request)
    {
        const auto& upsert = request.work_doc_upsert_request();
        Envelope reply;
        WorkDoc* doc = reply.mutable_work_doc_updated()->mutable_doc();
        doc->set_id(upsert.id());
        doc->set_chat_id(upsert.chat_id());
        doc->set_title(upsert.title());
        doc->set_body(upsert.body());
        doc->set_kind(upsert.kind());
        doc->set_created_by_id(5);
        return reply;
    }

    // Replaces the state of an earlier call. The reference lives only as long as something owns
    // the state, so it must not be used after `state` is reset or reopened.
    WorkCanvasState& openCanvas(const std::string& body, bool editable = true, bool manager = false,
                                QString me = QStringLiteral("5"))
    {
        state = WorkCanvasState::create(api, {kCanvasChat, canvasDoc(body), editable, manager, me});
        // pushBody() watches this counter to see that a push has arrived.
        state->start([this] { ++rerenders; });
        return *state;
    }

    // Holds the upserts of the whole test, so in a loop over cases the list keeps growing from
    // round to round.
    std::vector<Envelope> upserts() const { return server.received(Envelope::kWorkDocUpsertRequest); }

    // Runs the event loop until the socket work is done, without moving time.
    void settle(std::size_t expectUpserts)
    {
        // Sockets do not follow the fake clock, so this waits for them in real time. More upserts
        // than expected also pass here, which is why the tests check the exact count afterwards.
        ASSERT_TRUE(tests::waitUntil([&] { return upserts().size() >= expectUpserts; }));
        tests::FakeClock::settle();
    }

    void pushBody(const std::string& body)
    {
        Envelope push;
        *push.mutable_work_doc_updated()->mutable_doc() = canvasDoc(body);
        server.push(push);
        const std::size_t before = rerenders;
        // The outcome is not checked: a push that causes no rerender just uses up the wait, and
        // the tests then look for the item they need.
        tests::waitUntil([&] { return rerenders > before; }, 300);
        tests::FakeClock::settle();
    }

    QString toastText() const { return appMessenger() ? appMessenger()->currentText() : QString(); }

    tests::TempAppFolder folder;
    QWidget window;
    std::shared_ptr<WorkCanvasState> state;
    std::size_t rerenders = 0;
    bool holdReplies = false;
    std::vector<Envelope> held;
};

TEST_F(WorkCanvasStateTest, TenEditsAHundredMillisecondsApartSendOneUpsert)
{
    WorkCanvasState& canvas = openCanvas(canvasBodyOf({R"({"id":"a","k":"note","x":0,"y":0,"w":160,"h":120,"c":4294959738})"}));
    for (int i = 0; i < 10; ++i) {
        // A write to the model goes unnoticed until changed() reports it.
        canvas.model().items[0].x = 10 * (i + 1);
        canvas.changed();
        clock.advance(100);
    }
    // The edits fall at 0, 100 and so on up to 900, and the loop leaves the clock at 1,000. Each
    // edit restarts the 700 ms wait, so the save is due at 900 + 700 = 1,600: nothing at 1,599,
    // one upsert a millisecond later.
    clock.advance(599);
    tests::FakeClock::settle();
    EXPECT_TRUE(upserts().empty());
    clock.advance(1);
    settle(1);
    const std::vector<Envelope> sentOnce = upserts();
    ASSERT_EQ(sentOnce.size(), 1u);
    const auto& sent = sentOnce[0].work_doc_upsert_request();
    EXPECT_EQ(sent.body(), canvas.model().encode());
    EXPECT_EQ(sent.kind(), "canvas");
    EXPECT_EQ(sent.chat_id(), kCanvasChat);
    EXPECT_EQ(sent.title(), "Plan");
    ASSERT_TRUE(tests::waitUntil([&] { return !canvas.dirty(); }));
    // Far beyond another delay: a finished save leaves no timer behind that would send the same
    // body again.
    clock.advance(5000);
    tests::FakeClock::settle();
    EXPECT_EQ(upserts().size(), 1u);
}

TEST_F(WorkCanvasStateTest, APressHoldsTheSaveUntilItsEnd)
{
    WorkCanvasState& canvas = openCanvas(canvasBodyOf({R"({"id":"a","k":"note"})"}));
    canvas.model().items[0].x = 40;
    canvas.changed();
    // The save timer is already running when the press starts. The press does not cancel it, it
    // only makes each look put the save off.
    canvas.pressStarted();
    clock.advance(3000);
    tests::FakeClock::settle();
    EXPECT_TRUE(upserts().empty());
    // The timer looks again every 250 ms from 700: the first look after the
    // release (at 3,000) is at 3,200.
    canvas.pressEnded();
    // Brings the clock to 3,199, one millisecond short of the tenth repeat: 700 + 10 × 250 =
    // 3,200.
    clock.advance(199);
    tests::FakeClock::settle();
    EXPECT_TRUE(upserts().empty());
    clock.advance(1);
    settle(1);
    EXPECT_EQ(upserts().size(), 1u);
}

TEST_F(WorkCanvasStateTest, AnEditDuringASaveSendsASecondUpsertWithTheNewerBody)
{
    WorkCanvasState& canvas = openCanvas(canvasBodyOf({R"({"id":"a","k":"note"})"}));
    holdReplies = true;
    canvas.model().items[0].x = 40;
    canvas.changed();
    clock.advance(700);
    settle(1);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(canvas.saving());
    // The request in flight already carries x = 40, so its reply must not clear the dirty mark
    // that this edit sets.
    canvas.model().items[0].x = 80;
    canvas.changed();
    // Has to come before the reply. Otherwise the second upsert would be parked as well and
    // saving() would never end.
    holdReplies = false;
    server.reply(held[0], stored(held[0]));
    // No time passes here, so the second save follows from the first one's reply and does not wait
    // another 700 ms.
    settle(2);
    ASSERT_EQ(upserts().size(), 2u);
    // The second body is encoded from the model as it is now, with x = 80.
    EXPECT_NE(upserts()[1].work_doc_upsert_request().body().find(R"("x":80)"), std::string::npos);
    ASSERT_TRUE(tests::waitUntil([&] { return !canvas.dirty() && !canvas.saving(); }));
}

TEST_F(WorkCanvasStateTest, AFailedSaveSaysWhyAndStaysDirty)
{
    struct Case {
        const char* reason;
        const char* language;
        QString text;
    };
    // The two limit reasons have texts of their own in both languages. The last case shows that
    // another reason falls back to the general text.
    const Case cases[] = {
        {"workspace_board_metadata_limit", "en", QStringLiteral("There are too many canvas objects")},
        {"workspace_board_size_limit", "en", QStringLiteral("The 300 MB canvas limit has been reached")},
        {"workspace_board_size_limit", "ru", QStringLiteral("Достигнут лимит холста 300 МБ")},
        {"workspace_board_metadata_limit", "ru", QStringLiteral("Слишком много объектов на холсте")},
        {"no_access", "en", QStringLiteral("Could not save — try again")},
    };
    for (const Case& c : cases) {
        setLocale(Locale{QString::fromLatin1(c.language), {}, {}});
        server.refuse(Envelope::kWorkDocUpsertRequest, QString::fromLatin1(c.reason));
        WorkCanvasState& canvas = openCanvas(canvasBodyOf({R"({"id":"a","k":"note"})"}));
        canvas.model().items[0].x = 40;
        canvas.changed();
        // save() goes out at once, without the 700 ms delay, and its result tells whether the
        // server took the body.
        const bool saved = tests::await(canvas.save());
        EXPECT_FALSE(saved) << c.reason;
        EXPECT_TRUE(canvas.dirty());
        EXPECT_TRUE(canvas.saveFailed());
        EXPECT_EQ(toastText(), c.text) << c.reason << " " << c.language;
        state->tearDown();
        state.reset();
    }
    // The locale is not part of the fixture, so without this the last case's setting would carry
    // over into later tests.
    setLocale(std::nullopt);
}

TEST_F(WorkCanvasStateTest, ABodyOfTheRequestLimitIsRefusedUnsent)
{
    WorkCanvasState& canvas = openCanvas(canvasBodyOf({R"({"id":"a","k":"note"})"}));
    // The text alone is 256,001 bytes and the JSON around it adds more. The state turns it down
    // itself, with the same words as for the server's metadata limit.
    canvas.model().items[0].text = std::string(256'001, 'x');
    canvas.changed();
    EXPECT_FALSE(tests::await(canvas.save()));
    EXPECT_TRUE(upserts().empty());
    EXPECT_EQ(toastText(), QStringLiteral("There are too many canvas objects"));
    // Just under the limit goes out.
    canvas.model().items[0].text = std::string(255'000, 'x');
    canvas.changed();
    // The refusal does not stick: the same state saves again as soon as its body is small enough.
    EXPECT_TRUE(tests::await(canvas.save()));
    EXPECT_EQ(upserts().size(), 1u);
}

TEST_F(WorkCanvasStateTest, AttachmentsOfRemovedImagesLeaveWhileUnusedOnesStay)
{
    // Item i uses file 11 and item j uses file 14, while file 12 is attached below without any
    // item using it.
    WorkDoc doc = canvasDoc(canvasBodyOf({R"({"id":"i","k":"image","m":"11"})", R"({"id":"j","k":"image","m":"14"})"}));
    for (const std::uint64_t id : {11u, 12u, 14u})
        doc.add_attachments()->set_id(id);
    state = WorkCanvasState::create(api, {kCanvasChat, doc, true, false, QStringLiteral("5")});
    // Started by hand because openCanvas() builds a document without attachments.
    state->start([] {});
    Attachment added;
    added.set_id(13);
    state->addFile(added);
    CanvasItem image;
    image.id = "k";
    image.kind = "image";
    // Items name their file as text, attachments by number; "13" refers to the file added above.
    image.mediaId = "13";
    state->model().items.push_back(image);
    state->model().remove("i");
    state->changed();
    ASSERT_TRUE(tests::await(state->save()));
    const std::vector<Envelope> sent = upserts();
    ASSERT_EQ(sent.size(), 1u);
    const auto& ids = sent[0].work_doc_upsert_request().attachment_ids();
    // 11 leaves with its image. 12 stays although no item shows it, since no removal here
    // concerned it. The stored files keep their order and the new one follows: 12, 14, 13.
    EXPECT_EQ(std::vector<std::uint64_t>(ids.begin(), ids.end()), (std::vector<std::uint64_t>{12, 14, 13}));
}

TEST_F(WorkCanvasStateTest, WhoMayChangeAnItem)
{
    // The three items differ only in their owner: the viewer, another user, and nobody.
    const char* mine = R"({"id":"m","k":"note","owner":"8"})";
    const char* theirs = R"({"id":"t","k":"note","owner":"9"})";
    const char* ownerless = R"({"id":"o","k":"note"})";
    struct Case {
        const char* foreignBy;
        bool manager;
        bool rolesLoaded;
        bool mine, theirs, ownerless;
    };
    // The viewer's own item is open under every rule. The others open under "all", for a manager,
    // or when a role in the list is one the viewer holds. "roles:7,9" therefore stays closed until
    // the grants are loaded and then opens through role 9. A list that is empty, unreadable or
    // without role 9 keeps them closed, and so does an unknown rule.
    const Case cases[] = {
        {"all", false, false, true, true, true},
        {"creator", false, false, true, false, false},
        {"creator", true, false, true, true, true},
        {"roles:7,9", false, false, true, false, false},
        {"roles:7,9", false, true, true, true, true},
        {"roles:3", false, true, true, false, false},
        {"roles:x", false, true, true, false, false},
        {"roles:", false, true, true, false, false},
        {"whatever", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        // The document was made by user 5; the viewer is 8 and holds role 9.
        WorkCanvasState& canvas = openCanvas(canvasBodyOf({mine, theirs, ownerless}, c.foreignBy), true, c.manager,
                                             QStringLiteral("8"));
        if (c.rolesLoaded) {
            RolesResponse roles;
            auto* grant = roles.add_grants();
            grant->set_user_id(8);
            grant->set_role_id(9);
            // A grant of some other user, which gives the viewer nothing.
            auto* other = roles.add_grants();
            other->set_user_id(3);
            other->set_role_id(7);
            canvas.setRoles(roles);
        }
        const CanvasModel& model = canvas.model();
        EXPECT_EQ(canvas.canChange(*model.byId("m")), c.mine) << c.foreignBy;
        EXPECT_EQ(canvas.canChange(*model.byId("t")), c.theirs) << c.foreignBy;
        EXPECT_EQ(canvas.canChange(*model.byId("o")), c.ownerless) << c.foreignBy;
        state->tearDown();
    }
    // Ownerless items belong to the document's creator.
    WorkCanvasState& creator = openCanvas(canvasBodyOf({ownerless, theirs}, "creator"), true, false, QStringLiteral("5"));
    EXPECT_TRUE(creator.canChange(*creator.model().byId("o")));
    // Having made the document does not open other people's items: under "creator" an item of user
    // 9 stays closed even to user 5.
    EXPECT_FALSE(creator.canChange(*creator.model().byId("t")));
    state->tearDown();
    // A canvas that is not editable lets nobody change anything, and never saves.
    WorkCanvasState& viewOnly = openCanvas(canvasBodyOf({ownerless}), false, true);
    // The viewer is a manager here, so it is the missing edit right alone that closes the item.
    EXPECT_FALSE(viewOnly.canChange(*viewOnly.model().byId("o")));
    // With nothing to save, save() reports success without sending. Once changed() has been called
    // there is something it cannot store, so the next call gives false.
    EXPECT_TRUE(tests::await(viewOnly.save()));
    viewOnly.changed();
    EXPECT_FALSE(tests::await(viewOnly.save()));
    clock.advance(1000);
    tests::FakeClock::settle();
    EXPECT_TRUE(upserts().empty());
}

TEST_F(WorkCanvasStateTest, RolesAreAskedForOnlyWhenTheRuleNamesThem)
{
    // Set up before any canvas opens, because the state asks for the roles on its own after
    // start().
    server.on(Envelope::kRolesRequest, [](const Envelope&) {
        Envelope reply;
        auto* grant = reply.mutable_roles_response()->add_grants();
        grant->set_user_id(8);
        grant->set_role_id(9);
        return reply;
    });
    WorkCanvasState& all = openCanvas(canvasBodyOf({R"({"id":"t","k":"note","owner":"9"})"}), true, false, "8");
    tests::FakeClock::settle();
    state->tearDown();
    EXPECT_TRUE(server.received(Envelope::kRolesRequest).empty());
    (void)all;
    WorkCanvasState& named = openCanvas(canvasBodyOf({R"({"id":"t","k":"note","owner":"9"})"}, "roles:9"), true, false, "8");
    // Until the answer is in, the viewer's roles are unknown and items of others stay closed.
    EXPECT_FALSE(named.canChange(*named.model().byId("t")));
    ASSERT_TRUE(tests::waitUntil([&] { return named.roles().has_value(); }));
    EXPECT_TRUE(named.canChange(*named.model().byId("t")));
}

TEST_F(WorkCanvasStateTest, APartlyReadBodyStaysReadOnlyAndIsNeverSavedOver)
{
    // Item b has its x as text and item c a kind that is not known, so only a is read. Saving this
    // board would wipe b and c from the stored document, hence the whole canvas turns read-only.
    WorkCanvasState& canvas = openCanvas(
        canvasBodyOf({R"({"id":"a","k":"note"})", R"({"id":"b","k":"note","x":"5"})", R"({"id":"c","k":"hexagon"})"}));
    EXPECT_TRUE(canvas.readOnly());
    // openCanvas() passed the edit right, so the refusal comes from the partial read alone.
    EXPECT_FALSE(canvas.editable());
    ASSERT_EQ(canvas.model().items.size(), 1u);
    EXPECT_FALSE(canvas.canChange(canvas.model().items[0]));
    // A direct write gets round canChange(), so the delayed save and save() each have to refuse by
    // themselves.
    canvas.model().items[0].x = 99;
    canvas.changed();
    clock.advance(2000);
    tests::FakeClock::settle();
    EXPECT_FALSE(tests::await(canvas.save()));
    EXPECT_TRUE(upserts().empty());
}

TEST_F(WorkCanvasStateTest, APushIsTakenOverWhileNothingIsPending)
{
    WorkCanvasState& canvas = openCanvas(canvasBodyOf({R"({"id":"a","k":"note"})"}));
    // The push below no longer contains this item, so the selection would point at nothing if it
    // were kept.
    canvas.selected = "a";
    pushBody(canvasBodyOf({R"({"id":"b","k":"rect"})"}));
    ASSERT_TRUE(tests::waitUntil([&] { return canvas.model().byId("b") != nullptr; }));
    EXPECT_EQ(canvas.model().items.size(), 1u);
    EXPECT_FALSE(canvas.selected.has_value());
    // Taking over a push is no local edit; a dirty mark here would send the other member's board
    // straight back.
    EXPECT_FALSE(canvas.dirty());
}

// Their board with what changed here since the last stored body laid over it.
TEST_F(WorkCanvasStateTest, AHeldPushIsMergedByItemId)
{
    // The starting items spell their fields out while the pushes leave most of them away. An
    // omitted x reads as 0, as the expected lists show.
    const char* a = R"({"id":"a","k":"note","x":0,"y":0,"w":160,"h":120,"c":4294959738})";
    const char* b = R"({"id":"b","k":"note","x":0,"y":0,"w":160,"h":120,"c":4294959738})";
    const char* c = R"({"id":"c","k":"note","x":0,"y":0,"w":160,"h":120,"c":4294959738})";
    struct Case {
        // One round of the merge: `mine` edits the local board, `theirs` lists the items of the
        // push, and both start from a, b and c.
        const char* what;
        std::function<void(CanvasModel&)> mine;
        std::vector<const char*> theirs;
        std::vector<std::pair<std::string, double>> expected;  // id and x, in order
    };
    // What changed locally wins, the rest comes from the push. With b at 20 there and 10 here, b
    // ends at 10; untouched here, it ends at 20. A local removal holds even against a change
    // there. Local items that the push lacks go to the end, in the order e, d or a, c, b, but only
    // if they are new or changed here; an untouched one counts as removed by the other member.
    const Case cases[] = {
        {"both change different items", [](CanvasModel& m) { m.byId("a")->x = 10; },
         {R"({"id":"a","k":"note"})", R"({"id":"b","k":"note","x":20})", R"({"id":"c","k":"note"})"},
         {{"a", 10}, {"b", 20}, {"c", 0}}},
        {"both change one item: mine wins", [](CanvasModel& m) { m.byId("b")->x = 10; },
         {R"({"id":"a","k":"note"})", R"({"id":"b","k":"note","x":20})", R"({"id":"c","k":"note"})"},
         {{"a", 0}, {"b", 10}, {"c", 0}}},
        {"both add",
         [](CanvasModel& m) {
             CanvasItem item;
             item.id = "d";
             item.x = 4;
             m.items.push_back(item);
         },
         {R"({"id":"a","k":"note"})", R"({"id":"b","k":"note"})", R"({"id":"c","k":"note"})",
          R"({"id":"e","k":"note","x":5})"},
         {{"a", 0}, {"b", 0}, {"c", 0}, {"e", 5}, {"d", 4}}},
        {"removed here, untouched there", [](CanvasModel& m) { m.remove("c"); },
         {R"({"id":"a","k":"note"})", R"({"id":"b","k":"note"})", R"({"id":"c","k":"note"})",
          R"({"id":"e","k":"note"})"},
         {{"a", 0}, {"b", 0}, {"e", 0}}},
        {"removed here, changed there: removed", [](CanvasModel& m) { m.remove("c"); },
         {R"({"id":"a","k":"note"})", R"({"id":"b","k":"note"})", R"({"id":"c","k":"note","x":30})"},
         {{"a", 0}, {"b", 0}}},
        {"removed there, untouched here", [](CanvasModel& m) { m.byId("a")->x = 1; },
         {R"({"id":"a","k":"note"})", R"({"id":"c","k":"note"})"},
         {{"a", 1}, {"c", 0}}},
        {"removed there, changed here: kept", [](CanvasModel& m) { m.byId("b")->x = 7; },
         {R"({"id":"a","k":"note"})", R"({"id":"c","k":"note"})"},
         {{"a", 0}, {"c", 0}, {"b", 7}}},
    };
    for (const Case& test : cases) {
        WorkCanvasState& canvas = openCanvas(canvasBodyOf({a, b, c}));
        test.mine(canvas.model());
        canvas.changed();
        // The clock stands still until the merge has been checked, so the delayed save cannot come
        // in between.
        canvas.pressStarted();
        Envelope push;
        std::string theirs = R"({"v":1,"items":[)";
        for (std::size_t i = 0; i < test.theirs.size(); ++i)
            theirs += (i ? "," : "") + std::string(test.theirs[i]);
        theirs += R"(],"foreignBy":"all"})";
        *push.mutable_work_doc_updated()->mutable_doc() = canvasDoc(theirs);
        const std::string before = canvas.model().encode();
        server.push(push);
        ASSERT_TRUE(tests::waitUntil([&] { return canvas.pushHeld(); })) << test.what;
        // Held while the press lasts: the board is still the local one.
        EXPECT_EQ(canvas.model().encode(), before) << test.what;
        // The merge happens inside this call: the board is read right after it, with no turn of
        // the event loop.
        canvas.pressEnded();
        std::vector<std::pair<std::string, double>> got;
        for (const CanvasItem& item : canvas.model().items)
            got.emplace_back(item.id, item.x);
        EXPECT_EQ(got, test.expected) << test.what;
        // The merged board is not what the server has stored, so it still has to be saved.
        EXPECT_TRUE(canvas.dirty()) << test.what;
        // The next save carries the merged board.
        clock.advance(700);
        ASSERT_TRUE(tests::waitUntil([&] { return !canvas.dirty(); })) << test.what;
        // Earlier rounds have left their upserts in the list, so only the last one belongs to this
        // case.
        EXPECT_EQ(upserts().back().work_doc_upsert_request().body(), canvas.model().encode()) << test.what;
        state->tearDown();
        state.reset();
    }
}

// Another member's save stored just before ours: ours went over it, so its
// items come back through the push that arrived while ours was in flight.
TEST_F(WorkCanvasStateTest, APushDuringASaveIsMergedAgainstWhatTheSaveStoredAndNothingVanishesLater)
{
    // The last stored board has only a. The local one adds d and is being saved when the push with
    // a and e arrives.
    WorkCanvasState& canvas = openCanvas(canvasBodyOf({R"({"id":"a","k":"note"})"}));
    holdReplies = true;
    CanvasItem mine;
    mine.id = "d";
    mine.x = 4;
    canvas.model().items.push_back(mine);
    canvas.changed();
    clock.advance(700);
    settle(1);
    ASSERT_EQ(held.size(), 1u);
    Envelope push;
    *push.mutable_work_doc_updated()->mutable_doc() =
        canvasDoc(canvasBodyOf({R"({"id":"a","k":"note"})", R"({"id":"e","k":"note","x":5})"}));
    server.push(push);
    // No press is going on: a save in flight is enough to hold a push back.
    ASSERT_TRUE(tests::waitUntil([&] { return canvas.pushHeld(); }));
    holdReplies = false;
    server.reply(held[0], stored(held[0]));
    settle(2);
    ASSERT_TRUE(tests::waitUntil([&] { return !canvas.dirty() && !canvas.saving(); }));
    // The push lacks d because it was made before our save was stored, and that must not read as a
    // removal. The stored body in turn lacks e. The follow-up save has to carry both.
    const std::string second = upserts().back().work_doc_upsert_request().body();
    EXPECT_NE(second.find(R"("id":"d")"), std::string::npos) << second;
    EXPECT_NE(second.find(R"("id":"e")"), std::string::npos) << second;
    // The push is used up by the merge. Left in place, it would be applied again at the end of a
    // later press.
    EXPECT_FALSE(canvas.pushHeld());

    // A newer push is taken over, and a press after it brings back nothing older.
    pushBody(canvasBodyOf({R"({"id":"a","k":"note"})", R"({"id":"d","k":"note","x":4})",
                           R"({"id":"e","k":"note","x":5})", R"({"id":"f","k":"note"})"}));
    ASSERT_TRUE(tests::waitUntil([&] { return canvas.model().byId("f") != nullptr; }));
    // The end of a press is where a held push gets merged, so an empty press would bring out a
    // leftover one: f could vanish, or the board turn dirty.
    canvas.pressStarted();
    canvas.pressEnded();
    for (const char* id : {"a", "d", "e", "f"})
        EXPECT_TRUE(canvas.model().byId(id)) << id;
    EXPECT_FALSE(canvas.dirty());
}

TEST_F(WorkCanvasStateTest, TheSaveStartedAsTheScreenGoesShowsItsFailure)
{
    tests::LogCapture log;
    server.refuse(Envelope::kWorkDocUpsertRequest, QStringLiteral("workspace_board_size_limit"));
    {
        WorkCanvasState& canvas = openCanvas(canvasBodyOf({R"({"id":"a","k":"note"})"}));
        canvas.model().items[0].x = 40;
        canvas.changed();
        // Watches the state without owning it, so the check below shows whether something other
        // than the fixture keeps it alive.
        std::weak_ptr<WorkCanvasState> weak = state;
        // The edit is still waiting out its delay. Tearing down does not wait for the clock but
        // sends the save at once.
        state->tearDown();
        state.reset();
        // The save in flight holds the state.
        EXPECT_FALSE(weak.expired());
    }
    // The toast belongs to the window's messenger, so it can appear although the fixture has let
    // go of the state.
    ASSERT_TRUE(tests::waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(upserts().size(), 1u);
    EXPECT_EQ(toastText(), QStringLiteral("The 300 MB canvas limit has been reached"));
    EXPECT_EQ(log.count(QStringLiteral("save failed: workspace_board_size_limit")), 1);
}

TEST_F(WorkCanvasStateTest, DefaultStylesAreKeptPerUser)
{
    WorkCanvasState& canvas = openCanvas(canvasBodyOf({}), true, false, QStringLiteral("8"));
    // The viewer's id is part of the key, which is what keeps the styles of two users on one
    // machine apart.
    EXPECT_EQ(canvas.defaultsKey(), QStringLiteral("canvas.defaults.8"));
    CanvasItem style;
    style.kind = "text";
    style.color = 0xFF9ED0FF;
    style.bold = false;
    // The style is filed under its kind, "text".
    canvas.storeDefault(style);
    state->tearDown();
    // A new state has none of the old one's memory, so what it finds was written to storage and
    // read back.
    WorkCanvasState& again = openCanvas(canvasBodyOf({}), true, false, QStringLiteral("8"));
    ASSERT_TRUE(again.defaults().contains("text"));
    EXPECT_EQ(again.defaults().at("text").color, 0xFF9ED0FFu);
    // The explicit false has to survive storage: a text item without a value opens bold in the
    // style sheet.
    EXPECT_EQ(again.defaults().at("text").bold, false);
    state->tearDown();
    WorkCanvasState& other = openCanvas(canvasBodyOf({}), true, false, QStringLiteral("9"));
    EXPECT_TRUE(other.defaults().empty());
}

TEST_F(WorkCanvasStateTest, NewIdsAreUnique)
{
    WorkCanvasState& canvas = openCanvas(canvasBodyOf({}));
    std::set<std::string> ids;
    // None of the ids is put on the board, so newId() has to tell them apart without looking at
    // existing items. The set drops duplicates: a single repeat would leave 199.
    for (int i = 0; i < 200; ++i)
        ids.insert(canvas.newId());
    EXPECT_EQ(ids.size(), 200u);
}

}  // namespace
}  // namespace kestu
