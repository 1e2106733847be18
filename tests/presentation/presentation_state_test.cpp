// The presentation editor's state against the fake server on the fake
// clock: when writes go out and what they carry, writes during writes, the
// last save as the editor closes, a push while the deck is dirty, a body
// not read whole, how failures read and who may present.
#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include "app/core/locale.h"
#include "app/screens/work/presentation/presentation_state.h"
#include "app/widgets/toast.h"
#include "tests/support/api_fixture.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

constexpr std::uint64_t kDeckChat = 41;
constexpr std::uint64_t kDeckDoc = 88;
// openDeck signs in as user 7 unless told otherwise, so most tests run as someone who did not
// create the deck. WhoMayPresent passes this id as me to get the author's case.
constexpr std::uint64_t kDeckAuthor = 5;

// Text node t sits on the first slide, and image node i, showing media 11, on the second. Tests
// reach these by index, as in slides[0].nodes[0], and theirsAdded further down repeats the first
// slide exactly, so changes to the order or the values here must be carried over there.
const char* const kTwoSlides =
    R"({"v":1,"presentBy":"creator","slides":[{"title":"A","nodes":[{"id":"t","k":"text","x":100,"y":120,"w":600,"h":160,"c":4294959738,"t":"Hi"}]},)"
    R"({"title":"B","nodes":[{"id":"i","k":"image","x":230,"y":130,"w":500,"h":280,"c":4294959738,"m":"11"}]}]})";

// Serves both as the document an editor opens and as the one the server sends back. updated_at
// stays unset, so a test that depends on which version is newer has to set it.
WorkDoc deckDoc(const std::string& body)
{
    WorkDoc doc;
    doc.set_id(kDeckDoc);
    doc.set_chat_id(kDeckChat);
    doc.set_title("Review");
    doc.set_kind("presentation");
    doc.set_body(body);
    doc.set_created_by_id(kDeckAuthor);
    return doc;
}

class PresentationStateTest : public tests::ApiFixture {
protected:
    void SetUp() override
    {
        tests::ApiFixture::SetUp();
        window.resize(800, 600);
        installAppMessenger(&window);
        // Returning nullopt leaves the request unanswered, which keeps the editor's write in
        // flight until answerHeld. A held request still counts in upserts(), so a test can see
        // that it went out.
        server.on(Envelope::kWorkDocUpsertRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            if (holdReplies) {
                held.push_back(request);
                return std::nullopt;
            }
            return stored(request);
        });
        open();
    }
    void TearDown() override
    {
        // A test that closes the editor itself leaves state null. Otherwise the state goes before
        // the fixture's own teardown, because it was created over the fixture's api.
        if (state)
            state->tearDown();
        state.reset();
        tests::ApiFixture::TearDown();
    }

    // Echoes only the body of the request; title, kind and ids come from deckDoc. User 7 is
    // openDeck's default user, so the reply names the editor's own user as the last to write.
    static Envelope stored(const Envelope& request)
    {
        const auto& upsert = request.work_doc_upsert_request();
        Envelope reply;
        WorkDoc* doc = reply.mutable_work_doc_updated()->mutable_doc();
        *doc = deckDoc(upsert.body());
        doc->mutable_updated_by()->set_id(7);
        return reply;
    }

    // Replaces any state held before. The returned reference is valid only while something owns
    // the state, so a test must not use it after tearDown and reset. rerenders keeps counting
    // across several decks in one test, which is why tests compare it with a value taken just
    // before.
    WorkPresentationState& openDeck(const std::string& body, std::uint64_t me = 7, bool mayEdit = true,
                                    bool manage = false)
    {
        state = WorkPresentationState::create(api, {kDeckChat, deckDoc(body), mayEdit, manage, me});
        state->start([this] { ++rerenders; });
        return *state;
    }

    std::vector<Envelope> upserts() const { return server.received(Envelope::kWorkDocUpsertRequest); }

    // Waits for at least this many writes and then lets pending work finish, so a write too many
    // also has time to show up. The count is a lower bound: a test that needs an exact number
    // checks upserts().size() afterwards. A failed ASSERT here returns from this helper only, not
    // from the calling test.
    void settle(std::size_t expectUpserts)
    {
        ASSERT_TRUE(tests::waitUntil([&] { return upserts().size() >= expectUpserts; }));
        tests::FakeClock::settle();
    }

    // Answers the oldest held request with the body that very request carried. The request is
    // copied out first because erase would invalidate a reference into the vector.
    void answerHeld()
    {
        ASSERT_FALSE(held.empty());
        const Envelope request = held.front();
        held.erase(held.begin());
        server.reply(request, stored(request));
    }

    QString toastText() const { return appMessenger() ? appMessenger()->currentText() : QString(); }

    tests::TempAppFolder folder;
    QWidget window;
    std::shared_ptr<WorkPresentationState> state;
    // Counts calls of the callback openDeck passes to start. Tests that call create themselves
    // pass an empty callback and leave it alone.
    std::size_t rerenders = 0;
    bool holdReplies = false;
    std::vector<Envelope> held;
};

// Each change restarts the 700 ms delay. The changes fall at 0, 300 and 600 ms, so a delay counted
// from the first one would already have run out at 700, inside the loop.
TEST_F(PresentationStateTest, ThreeChangesAFewHundredMillisecondsApartWriteOnce)
{
    WorkPresentationState& deck = openDeck(kTwoSlides);
    for (int i = 0; i < 3; ++i) {
        deck.deck().slides[0].nodes[0].x = 10 * (i + 1);
        deck._changed();
        clock.advance(300);
    }
    // The loop ended 300 ms after the last change, so this makes 699 ms: still one short of a
    // write. The single millisecond below completes the 700.
    clock.advance(399);
    tests::FakeClock::settle();
    EXPECT_TRUE(upserts().empty());
    clock.advance(1);
    settle(1);
    const std::vector<Envelope> sent = upserts();
    ASSERT_EQ(sent.size(), 1u);
    const auto& upsert = sent[0].work_doc_upsert_request();
    // The body is encoded when the write goes out, so it carries the last of the three positions,
    // x = 30.
    EXPECT_EQ(upsert.body(), deck.deck().encode());
    EXPECT_EQ(upsert.kind(), "presentation");
    EXPECT_EQ(upsert.id(), kDeckDoc);
    EXPECT_EQ(upsert.chat_id(), kDeckChat);
    EXPECT_EQ(upsert.title(), "Review");
    // The reply has to be handled before the deck counts as clean, and sending alone does not do
    // that.
    ASSERT_TRUE(tests::waitUntil([&] { return !deck.dirty() && !deck.writing(); }));
    // Typing passes no rebuild: the screen is not redrawn for it.
    const std::size_t before = rerenders;
    deck.deck().slides[0].nodes[0].text = "Hi!";
    deck._changed(false);
    EXPECT_EQ(rerenders, before);
    EXPECT_TRUE(deck.dirty());
}

TEST_F(PresentationStateTest, AChangeDuringAWriteIsWrittenRightAfterIt)
{
    WorkPresentationState& deck = openDeck(kTwoSlides);
    holdReplies = true;
    deck.deck().slides[0].title = "First";
    deck._changed();
    // The full delay passes, so the first write leaves and stays unanswered.
    clock.advance(700);
    settle(1);
    ASSERT_TRUE(deck.writing());
    // Made after the first body was encoded, so it can travel only in a second write. The first
    // one still carries B as the title of this slide.
    deck.deck().slides[1].title = "Second";
    deck._changed();
    // A save asked for now waits for the write in flight and then writes again.
    auto saving = deck._save();
    tests::FakeClock::settle();
    EXPECT_EQ(upserts().size(), 1u);
    // Cleared before the held request is answered: the follow-up write goes out once that reply is
    // in, and if it were held too, the awaited save would not finish.
    holdReplies = false;
    answerHeld();
    // The save reports true only after the second write, so the checks below can expect both
    // requests and a clean deck.
    const bool saved = tests::await(std::move(saving));
    EXPECT_TRUE(saved);
    const std::vector<Envelope> sent = upserts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(PresentationData::decode(sent[0].work_doc_upsert_request().body()).slides[1].title, "B");
    const PresentationData second = PresentationData::decode(sent[1].work_doc_upsert_request().body());
    EXPECT_EQ(second.slides[0].title, "First");
    EXPECT_EQ(second.slides[1].title, "Second");
    EXPECT_FALSE(deck.dirty());
    // The timer of the second change finds nothing left to write.
    clock.advance(700);
    tests::FakeClock::settle();
    EXPECT_EQ(upserts().size(), 2u);
}

TEST_F(PresentationStateTest, AFailedWriteSaysWhyAndTheNextChangeClearsTheMark)
{
    struct Case {
        const char* reason;
        const char* language;
        QString text;
    };
    // The two limit reasons are turned into text in the user's language, while a reason without a
    // translation of its own reaches the toast word for word.
    const Case cases[] = {
        {"workspace_board_metadata_limit", "en", QStringLiteral("There are too many slide objects")},
        {"workspace_board_metadata_limit", "ru", QStringLiteral("Слишком много объектов на слайдах")},
        {"workspace_board_size_limit", "en", QStringLiteral("The 300 MB presentation limit has been reached")},
        {"workspace_board_size_limit", "ru", QStringLiteral("Достигнут лимит презентации 300 МБ")},
        {"not allowed to edit", "en", QStringLiteral("not allowed to edit")},
    };
    for (const Case& c : cases) {
        setLocale(Locale{QString::fromLatin1(c.language), {}, {}});
        server.refuse(Envelope::kWorkDocUpsertRequest, QString::fromLatin1(c.reason));
        WorkPresentationState& deck = openDeck(kTwoSlides);
        deck.deck().slides[0].title = "X";
        deck._changed();
        EXPECT_FALSE(tests::await(deck._save())) << c.reason;
        // A refused write leaves the deck dirty, so the change is still waiting to be written.
        EXPECT_TRUE(deck.dirty());
        EXPECT_TRUE(deck.failed());
        EXPECT_EQ(toastText(), c.text) << c.reason << " " << c.language;
        const std::size_t before = rerenders;
        // Passing false normally asks for no redraw, as the typing check in the first test shows.
        // Here one comes all the same, because the failure mark on the screen has to disappear.
        deck._changed(false);
        EXPECT_FALSE(deck.failed());
        EXPECT_GT(rerenders, before);  // the mark goes at once
        state->tearDown();
        state.reset();
    }
    // The last case leaves its own locale set. Resetting it keeps that from reaching later tests
    // and gives the English text expected below for an empty reason.
    setLocale(std::nullopt);
    EXPECT_EQ(presentationSaveFailureText(QString()), QStringLiteral("Could not save — try again"));
}

TEST_F(PresentationStateTest, ABodyOverTheRequestLimitIsRefusedUnsent)
{
    WorkPresentationState& deck = openDeck(kTwoSlides);
    // The text alone has 256,001 characters and the encoded slides around it add more. The 255,000
    // used further down leave room for that surrounding JSON.
    deck.deck().slides[0].nodes[0].text = std::string(256'001, 'x');
    deck._changed();
    EXPECT_FALSE(tests::await(deck._save()));
    // The refusal happens in the editor: nothing reached the server, yet the user reads the same
    // text as for the server's metadata limit.
    EXPECT_TRUE(upserts().empty());
    EXPECT_EQ(toastText(), QStringLiteral("There are too many slide objects"));
    // A refusal for size does not block the deck. Once the text is shorter, the same state saves
    // normally.
    deck.deck().slides[0].nodes[0].text = std::string(255'000, 'x');
    deck._changed();
    EXPECT_TRUE(tests::await(deck._save()));
    EXPECT_EQ(upserts().size(), 1u);
}

TEST_F(PresentationStateTest, ClosingWritesAChangeYoungerThanTheDelay)
{
    WorkPresentationState& deck = openDeck(kTwoSlides);
    deck.deck().slides[0].title = "Late";
    deck._changed();
    clock.advance(200);
    // A weak pointer lets the test watch the state's lifetime without extending it. After the
    // reset below, only the unfinished save keeps the state alive.
    std::weak_ptr<WorkPresentationState> weak = state;
    state->tearDown();
    state.reset();
    // The clock stands at 200 ms and is not moved on, so this write comes from closing and not
    // from the 700 ms delay.
    settle(1);
    const std::vector<Envelope> sent = upserts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(PresentationData::decode(sent[0].work_doc_upsert_request().body()).slides[0].title, "Late");
    // The state lived until the reply, then went.
    ASSERT_TRUE(tests::waitUntil([&] { return weak.expired(); }));
}

TEST_F(PresentationStateTest, ClosingDuringAWriteWaitsAndAFailureIsStillShown)
{
    WorkPresentationState& deck = openDeck(kTwoSlides);
    holdReplies = true;
    deck.deck().slides[0].title = "One";
    deck._changed();
    clock.advance(700);
    settle(1);
    deck.deck().slides[0].title = "Two";
    deck._changed();
    // One write is in flight and a newer change is waiting. Closing must not send the second write
    // beside the first, so the count below stays at one until the reply is given.
    state->tearDown();
    state.reset();
    tests::FakeClock::settle();
    EXPECT_EQ(upserts().size(), 1u);
    // The follow-up write is refused: its failure reaches the user.
    holdReplies = false;
    // Set before the held reply is released, because the follow-up write leaves as soon as that
    // reply is handled and must already meet the refusal.
    server.refuse(Envelope::kWorkDocUpsertRequest, QStringLiteral("workspace_board_size_limit"));
    answerHeld();
    settle(2);
    // The test gave up its pointer long before this, so the toast shows that the closing save
    // still reports its failure.
    ASSERT_TRUE(tests::waitUntil([&] { return toastText() == QStringLiteral("The 300 MB presentation limit has been reached"); }));
    EXPECT_EQ(PresentationData::decode(upserts()[1].work_doc_upsert_request().body()).slides[0].title, "Two");
}

TEST_F(PresentationStateTest, APushWhileDirtyIsNotTakenAndTheWriteNamesWhoWasOverwritten)
{
    WorkPresentationState& deck = openDeck(kTwoSlides);
    deck.deck().slides[0].title = "Mine";
    deck._changed();
    // Has one slide where the open deck has two, so both the title and the slide count would give
    // it away if the push were taken.
    WorkDoc theirs = deckDoc(R"({"v":1,"slides":[{"title":"Theirs","nodes":[]}]})");
    theirs.mutable_updated_by()->set_id(9);
    theirs.mutable_updated_by()->set_name("Carol");
    Envelope push;
    *push.mutable_work_doc_updated()->mutable_doc() = theirs;
    server.push(push);
    // The push is not applied, but the deck remembers that its next write will replace someone
    // else's version. The name for the toast comes from updated_by of that push.
    ASSERT_TRUE(tests::waitUntil([&] { return deck.overwrites(); }));
    EXPECT_EQ(deck.deck().slides[0].title, "Mine");
    EXPECT_EQ(deck.deck().slides.size(), 2u);
    clock.advance(700);
    settle(1);
    ASSERT_TRUE(tests::waitUntil([&] { return !deck.writing(); }));
    EXPECT_EQ(toastText(), QStringLiteral("Saved over the changes of Carol"));
    EXPECT_EQ(PresentationData::decode(upserts()[0].work_doc_upsert_request().body()).slides[0].title, "Mine");

    // Clean now: the next version from outside is taken, and the text being
    // edited ends while the selection stays.
    deck.current = 1;
    deck._beginText(deck.deck().slides[0].nodes[0]);
    theirs.set_body(R"({"v":1,"slides":[{"title":"Newer","nodes":[]}]})");
    // The new deck has a single slide while current is 1, so the index has to fall back to 0 to
    // stay in range. The selection keeps t even though the new slide has no such node.
    deck.take(theirs);
    EXPECT_EQ(deck.deck().slides[0].title, "Newer");
    EXPECT_EQ(deck.current, 0);
    EXPECT_FALSE(deck.editingId());
    EXPECT_EQ(deck.selectedId(), std::optional<std::string>("t"));
}

// Another member's version stored while our write was on its way: once the
// reply is here it is laid under what the write stored and the merge is
// written next; the echo of what is stored, or a version older than the one
// the write went out over, adds nothing.
TEST_F(PresentationStateTest, APushDuringAWriteIsMergedAgainstWhatTheWriteStored)
{
    // Differs from kTwoSlides only on the second slide: a new title and an extra node n. Our
    // change is on the first slide, so a merge can keep both sides whole.
    const std::string theirsAdded =
        R"({"v":1,"presentBy":"creator","slides":[{"title":"A","nodes":[{"id":"t","k":"text","x":100,"y":120,"w":600,"h":160,"c":4294959738,"t":"Hi"}]},)"
        R"({"title":"Theirs","nodes":[{"id":"i","k":"image","x":230,"y":130,"w":500,"h":280,"c":4294959738,"m":"11"},)"
        R"({"id":"n","k":"rect","x":10,"y":10,"w":50,"h":50,"c":4288335359}]}]})";
    struct Case {
        const char* what;
        std::string pushed;  // empty: the body our write stores
        std::int64_t pushedAt;
        bool merged;
    };
    const Case cases[] = {
        {"stored elsewhere before our write", theirsAdded, 2000, true},
        {"the echo of our write", "", 2000, false},
        {"older than what our write went over", theirsAdded, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server's record and the held requests are emptied for each case, since the checks
        // below count writes from zero and answerHeld takes the oldest entry.
        server.clearReceived();
        held.clear();
        WorkDoc doc = deckDoc(kTwoSlides);
        // The version the write goes out over is stamped 1000. A push at 2000 is therefore newer
        // and is considered, while one at 500 is older and adds nothing.
        doc.set_updated_at(1000);
        state = WorkPresentationState::create(api, {kDeckChat, doc, true, false, 7});
        state->start([] {});
        WorkPresentationState& deck = *state;
        holdReplies = true;
        deck.deck().slides[0].title = "Mine";
        deck._changed();
        clock.advance(700);
        settle(1);
        ASSERT_TRUE(deck.writing());
        // The exact body sent, needed for the echo case: a push with this same body is what our
        // own write stored and must not lead to another write.
        const std::string mine = upserts()[0].work_doc_upsert_request().body();
        WorkDoc theirs = deckDoc(c.pushed.empty() ? mine : c.pushed);
        theirs.set_updated_at(c.pushedAt);
        theirs.mutable_updated_by()->set_id(9);
        theirs.mutable_updated_by()->set_name("Carol");
        Envelope push;
        *push.mutable_work_doc_updated()->mutable_doc() = theirs;
        server.push(push);
        tests::FakeClock::settle();
        EXPECT_EQ(deck.deck().slides[0].title, "Mine");  // nothing taken over mid-write
        // Cleared first so that the merged deck's write, which follows the held reply, is answered
        // at once.
        holdReplies = false;
        answerHeld();
        ASSERT_TRUE(tests::waitUntil([&] { return !deck.writing() && upserts().size() >= (c.merged ? 2u : 1u); }));
        tests::FakeClock::settle();
        // Gives a leftover timer its full delay, so that a needless extra write would show in the
        // exact count below.
        clock.advance(700);
        tests::FakeClock::settle();
        EXPECT_FALSE(deck.dirty());
        // A merge keeps Carol's changes, so the toast about saving over them must not appear.
        EXPECT_NE(toastText(), QStringLiteral("Saved over the changes of Carol"));
        const std::vector<Envelope> sent = upserts();
        ASSERT_EQ(sent.size(), c.merged ? 2u : 1u);
        const PresentationData last = PresentationData::decode(sent.back().work_doc_upsert_request().body());
        ASSERT_EQ(last.slides.size(), 2u);
        EXPECT_EQ(last.slides[0].title, "Mine");
        // With the merge, the second slide goes from B with one node to Theirs with two. Without
        // it, the slide stays as opened. Our title on the first slide stands in each case.
        EXPECT_EQ(last.slides[1].title, c.merged ? "Theirs" : "B");
        EXPECT_EQ(last.slides[1].nodes.size(), c.merged ? 2u : 1u);
        // The editor must hold what was last stored. If it still showed the unmerged deck, the
        // next write would undo the merge.
        EXPECT_EQ(deck.deck().encode(), last.encode());
        state->tearDown();
        state.reset();
    }
}

// The merge itself: what one side changed stands, what both changed is ours.
TEST(PresentationMerge, EachSideKeepsWhatItChanged)
{
    const auto deckOf = [](const std::string& body) { return PresentationData::decode(body); };
    const std::string base =
        R"({"v":1,"auto":0,"slides":[{"title":"A","nodes":[{"id":"a","k":"rect","x":1,"y":1,"w":50,"h":50}]},)"
        R"({"title":"B","nodes":[{"id":"b","k":"rect","x":2,"y":2,"w":50,"h":50}]}]})";
    struct Case {
        const char* what;
        std::string mine;
        std::string theirs;
        std::string expected;
    };
    const Case cases[] = {
        {"only they changed the slides",
         R"({"v":1,"auto":5,"slides":[{"title":"A","nodes":[{"id":"a","k":"rect","x":1,"y":1,"w":50,"h":50}]},{"title":"B","nodes":[{"id":"b","k":"rect","x":2,"y":2,"w":50,"h":50}]}]})",
         R"({"v":1,"auto":0,"slides":[{"title":"A","nodes":[]}]})",
         R"({"v":1,"auto":5,"slides":[{"title":"A","nodes":[]}]})"},
        {"both changed nodes and titles",
         R"({"v":1,"auto":0,"slides":[{"title":"Mine","nodes":[{"id":"a","k":"rect","x":9,"y":1,"w":50,"h":50}]},{"title":"B","nodes":[{"id":"b","k":"rect","x":2,"y":2,"w":50,"h":50}]}]})",
         R"({"v":1,"auto":0,"transition":"fade","slides":[{"title":"A","nodes":[{"id":"a","k":"rect","x":1,"y":1,"w":50,"h":50},{"id":"c","k":"note","x":3,"y":3,"w":50,"h":50}]},{"title":"Theirs","nodes":[]}]})",
         R"({"v":1,"auto":0,"transition":"fade","slides":[{"title":"Mine","nodes":[{"id":"a","k":"rect","x":9,"y":1,"w":50,"h":50},{"id":"c","k":"note","x":3,"y":3,"w":50,"h":50}]},{"title":"Theirs","nodes":[]}]})"},
        {"I added a slide, they added one with a node",
         R"({"v":1,"auto":0,"slides":[{"title":"A","nodes":[{"id":"a","k":"rect","x":1,"y":1,"w":50,"h":50}]},{"title":"B","nodes":[{"id":"b","k":"rect","x":2,"y":2,"w":50,"h":50}]},{"title":"Mine","nodes":[{"id":"m","k":"rect","x":4,"y":4,"w":50,"h":50}]}]})",
         R"({"v":1,"auto":0,"slides":[{"title":"A","nodes":[{"id":"a","k":"rect","x":1,"y":1,"w":50,"h":50}]},{"title":"B","nodes":[{"id":"b","k":"rect","x":2,"y":2,"w":50,"h":50}]},{"title":"C","nodes":[]},{"title":"Theirs","nodes":[{"id":"t","k":"rect","x":5,"y":5,"w":50,"h":50}]}]})",
         R"({"v":1,"auto":0,"slides":[{"title":"A","nodes":[{"id":"a","k":"rect","x":1,"y":1,"w":50,"h":50}]},{"title":"B","nodes":[{"id":"b","k":"rect","x":2,"y":2,"w":50,"h":50}]},{"title":"Mine","nodes":[{"id":"m","k":"rect","x":4,"y":4,"w":50,"h":50}]},{"title":"Theirs","nodes":[{"id":"t","k":"rect","x":5,"y":5,"w":50,"h":50}]}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected deck is decoded and encoded as well, so spacing, key order and fields left
        // out of the JSON above do not affect the comparison.
        EXPECT_EQ(presentationMerged(deckOf(base), deckOf(c.mine), deckOf(c.theirs)).encode(), deckOf(c.expected).encode());
    }
}

TEST_F(PresentationStateTest, ADeckNotReadWholeOpensReadOnlyAndIsNeverWritten)
{
    // x is a string instead of a number, and the second slide has no nodes list. Both slides are
    // still shown, but writing this deck back could lose what was not understood.
    const std::string body = R"({"v":1,"slides":[{"title":"A","nodes":[{"id":"a","k":"rect","x":"5"}]},{"title":"B"}]})";
    WorkPresentationState& deck = openDeck(body);
    // openDeck passes mayEdit as true, so it is the body that makes the deck read-only and not the
    // user's rights.
    EXPECT_TRUE(deck.readOnly());
    EXPECT_FALSE(deck.editable());
    EXPECT_EQ(deck.deck().slides.size(), 2u);
    deck.deck().slides[1].title = "C";
    // On a read-only deck a reported change does not mark it dirty, so no timer leads to a write.
    deck._changed();
    clock.advance(700);
    tests::FakeClock::settle();
    EXPECT_FALSE(deck.dirty());
    // True here means that nothing is left to save; no request was sent.
    EXPECT_TRUE(tests::await(deck._save()));
    std::weak_ptr<WorkPresentationState> weak = state;
    state->tearDown();
    state.reset();
    EXPECT_TRUE(weak.expired());  // no last save holds it
    EXPECT_TRUE(upserts().empty());
    EXPECT_FALSE(presentationPartialText().isEmpty());
}

TEST_F(PresentationStateTest, OnlyAttachmentsANodeShowsAreSent)
{
    WorkDoc doc = deckDoc(kTwoSlides);
    // Only 11 is shown by a node of kTwoSlides. 12 belongs to the document but no node uses it, so
    // it is expected to drop out of the first write.
    for (const std::uint64_t id : {11u, 12u})
        doc.add_attachments()->set_id(id);
    state = WorkPresentationState::create(api, {kDeckChat, doc, true, false, 7});
    state->start([] {});
    Attachment added;
    added.set_id(13);
    state->addFile(added);
    CanvasItem media;
    media.id = "m";
    media.kind = "image";
    // The node refers to its media by the id as text, while the attachment carries it as a number.
    // Matching the two is what gets 13 sent.
    media.mediaId = "13";
    state->deck().slides[0].nodes.push_back(media);
    state->_changed();
    ASSERT_TRUE(tests::await(state->_save()));
    // auto makes a copy of the list. That is needed because upserts() returns a temporary vector
    // that is gone at the end of the statement.
    auto ids = upserts()[0].work_doc_upsert_request().attachment_ids();
    EXPECT_EQ(std::vector<std::uint64_t>(ids.begin(), ids.end()), (std::vector<std::uint64_t>{11, 13}));
    // The last node showing an image goes: so does its attachment.
    state->deck().slides[1].nodes.clear();
    state->_changed();
    ASSERT_TRUE(tests::await(state->_save()));
    ids = upserts()[1].work_doc_upsert_request().attachment_ids();
    EXPECT_EQ(std::vector<std::uint64_t>(ids.begin(), ids.end()), (std::vector<std::uint64_t>{13}));
}

TEST_F(PresentationStateTest, WhoMayPresent)
{
    struct Case {
        const char* name;
        // Spliced into the JSON right before the slides key, so an entry that is not empty must
        // end with a comma.
        std::string extra;
        std::uint64_t me;
        bool manage;
        bool expected;
    };
    // Each case runs with the right to edit, so the default rule's false shows that editing does
    // not include presenting. When signed out the user id is 0, and even a presenter list holding
    // 0 must not match it. A rule the code does not know admits nobody beyond the author and
    // managers.
    const Case cases[] = {
        {"the author", "", kDeckAuthor, false, true},
        {"a manager", "", 7, true, true},
        {"the default rule", "", 7, false, false},
        {"a listed presenter", R"("presenters":[7],)", 7, false, true},
        {"everyone", R"("presentBy":"all",)", 7, false, true},
        {"signed out", R"("presenters":[0],)", 0, false, false},
        {"an unknown rule", R"("presentBy":"members",)", 7, false, false},
    };
    for (const Case& c : cases) {
        WorkPresentationState& deck = openDeck(R"({"v":1,)" + c.extra + R"("slides":[]})", c.me, true, c.manage);
        EXPECT_EQ(deck._canManage(), c.expected) << c.name;
        state->tearDown();
        state.reset();
    }
}

TEST_F(PresentationStateTest, ARoleRuleAdmitsOnceTheRolesAreLoaded)
{
    // Registered before the deck opens, so the request for roles finds an answer. It grants user 7
    // role 15, one of the two the rule lists; one match is enough.
    server.on(Envelope::kRolesRequest, [](const Envelope&) -> std::optional<Envelope> {
        Envelope reply;
        MemberRole* grant = reply.mutable_roles_response()->add_grants();
        grant->set_user_id(7);
        grant->set_role_id(15);
        return reply;
    });
    WorkPresentationState& deck = openDeck(R"({"v":1,"presentBy":"roles:12,15","slides":[]})");
    // Until the roles have arrived, a role rule refuses.
    EXPECT_FALSE(deck._canManage());
    ASSERT_TRUE(tests::waitUntil([&] { return deck.roles().has_value(); }));
    EXPECT_TRUE(deck._canManage());
    RolesResponse other;
    MemberRole* grant = other.add_grants();
    grant->set_user_id(7);
    grant->set_role_id(13);
    // New roles replace the earlier ones instead of adding to them: user 7 now has only 13, which
    // is not in 12,15, so the right is withdrawn.
    deck.setRoles(other);
    EXPECT_FALSE(deck._canManage());
}

TEST(PresentationManifest, CollectsUpToFourMebibytes)
{
    ManifestBytes exact;
    // Two halves of 2,097,152 bytes reach exactly 4,194,304, which is still accepted: the limit is
    // inclusive.
    const QByteArray half(2 * 1024 * 1024, 'a');
    exact.add(half);
    exact.add(half);
    EXPECT_EQ(exact.bytes().size(), 4 * 1024 * 1024);
    try {
        // Must throw. If it returns, FAIL on the next line ends the test.
        exact.add(QByteArray(1, 'b'));
        FAIL() << "one byte past the limit was taken";
    } catch (const PresentationFormatError& error) {
        EXPECT_STREQ(error.what(), "Presentation metadata is too large");
    }
    // The byte that was refused is not kept: what had been collected before the throw is unchanged
    // in size.
    EXPECT_EQ(exact.bytes().size(), 4 * 1024 * 1024);
}

}  // namespace
}  // namespace kestu
