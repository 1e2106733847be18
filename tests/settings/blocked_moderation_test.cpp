/*
 * Runs the blocked people screen and the moderation notices screen against a test server whose
 * handlers record requests and answer from the fixture's fields. A test sets those fields, shows a
 * screen, presses its controls and waits until the recorded requests or the screen's state change.
 * Requests can be refused, and block requests can also be held back, which exposes the state
 * between a press and its answer. Recorded requests only prove arrival at the server, so many
 * waits also ask for a change on the screen.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/net/blocks.h"
#include "app/screens/settings/blocked_screen.h"
#include "app/screens/settings/moderation_screen.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// The screen's clock and the expected times both use this instant, so the hour texts don't depend
// on when the tests run.
constexpr std::int64_t kNoticesTestNow = 1'800'000'000;

// The refuse flags make a handler answer with an error, the hold flags make it keep the request
// for a later server.reply(). Handlers read the flags when a request arrives, so a flag has to be
// set before the action that sends it. A block change never edits serverBlocks; a test that wants
// a different list on the next load must change it itself.
class BlockedAndNoticesTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // The source is static and therefore shared by every ModerationScreen, which is why
        // TearDown takes it away again.
        ModerationScreen::setNowSource([] { return kNoticesTestNow; });
        server.on(Envelope::kBlockListRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Counted first, so that refused and held loads are included.
            ++listLoads;
            if (refuseList)
                return refusal();
            if (holdList) {
                heldLists.push_back(request);
                // Returning no envelope leaves the request unanswered, and the stored copy is what
                // a test later replies to.
                return std::nullopt;
            }
            Envelope reply;
            for (const BlockedUser& entry : serverBlocks)
                *reply.mutable_block_list_response()->add_blocked() = entry;
            return reply;
        });
        server.on(Envelope::kSetBlockRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            sets.push_back(request.set_block_request());
            // Holding is looked at before refusing here, the reverse of the list handler: with
            // both flags set, a change is held while a list load is refused.
            if (holdSets) {
                heldSets.push_back(request);
                return std::nullopt;
            }
            if (refuseSets)
                return refusal();
            Envelope reply;
            reply.mutable_set_block_response()->set_blocked(request.set_block_request().blocked());
            return reply;
        });
        server.on(Envelope::kModerationNoticesRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            marks.push_back(request.moderation_notices_request().mark_seen());
            if (refuseNotices)
                return refusal();
            Envelope reply;
            // Touching the list makes it present in the reply even with no notices, so the screen
            // gets an empty list and not an envelope without content.
            reply.mutable_moderation_notice_list();
            for (const ModerationNotice& notice : serverNotices)
                *reply.mutable_moderation_notice_list()->add_notices() = notice;
            return reply;
        });
        server.on(Envelope::kAppealRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            appeals.push_back(request.appeal_request());
            if (refuseAppeal)
                return refusal();
            Envelope reply;
            reply.mutable_appeal_response()->set_accepted(true);
            reply.mutable_appeal_response()->set_restores_at(restoresAt);
            return reply;
        });
        // Signing in comes after the handlers because it sets off a block list load that they have
        // to answer and count.
        signIn({{anna, QStringLiteral("tok-anna")}});
        // The session loads the blocks once after signing in; only the
        // screens' own requests count here.
        EXPECT_TRUE(tests::waitUntil([&] { return listLoads >= 1; }));
        listLoads = 0;
        window.resize(420, 900);
        new QVBoxLayout(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        ModerationScreen::setNowSource(nullptr);
        SessionFixture::TearDown();
    }

    // An error reply, not silence, so the screens see a completed request that failed.
    static Envelope refusal()
    {
        Envelope reply;
        reply.mutable_error()->set_reason("busy right now");
        return reply;
    }

    static BlockedUser blocked(const User& user, bool hideMe)
    {
        BlockedUser entry;
        *entry.mutable_user() = user;
        entry.set_hide_me(hideMe);
        return entry;
    }

    // The post id is 1000 plus the notice id, so notice 5 belongs to post 1005 and a mix-up of the
    // two ids shows. An appealAt of 0 means no appeal was made; any other value also fills in the
    // appeal text.
    static ModerationNotice notice(std::uint64_t id, const std::string& kind, std::int64_t appealAt = 0)
    {
        ModerationNotice n;
        n.set_id(id);
        n.set_post_id(1000 + id);
        n.set_kind(kind);
        n.set_body("Body of " + kind);
        n.set_appeal_at(appealAt);
        if (appealAt)
            n.set_appeal("I meant well");
        return n;
    }

    // Edits through the inner text editor, so the field's own handling of changes, such as its
    // length limit, takes part. Clearing first makes the call replace the old text.
    static void typeInto(InsetField* field, const QString& text)
    {
        field->textEdit()->clear();
        field->textEdit()->insertPlainText(text);
    }

    // The window owns the screen through its layout. A test that shows several in turn deletes the
    // old one first.
    template <class Screen>
    Screen* show()
    {
        auto* screen = new Screen;
        window.layout()->addWidget(screen);
        return screen;
    }

    // Gives an empty vector both for a list not loaded yet and for a loaded empty one; tests that
    // care about the difference ask list().has_value().
    static std::vector<std::uint64_t> idsOf(const BlockedScreen& screen)
    {
        std::vector<std::uint64_t> ids;
        if (screen.list())
            for (const BlockedUser& entry : *screen.list())
                ids.push_back(entry.user().id());
        return ids;
    }

    QWidget window;
    std::vector<BlockedUser> serverBlocks;
    std::vector<SetBlockRequest> sets;
    std::vector<Envelope> heldSets;
    std::vector<Envelope> heldLists;
    std::vector<bool> marks;
    std::vector<AppealRequest> appeals;
    std::vector<ModerationNotice> serverNotices;
    std::int64_t restoresAt = 0;
    int listLoads = 0;
    bool refuseList = false;
    bool holdList = false;
    bool refuseSets = false;
    bool holdSets = false;
    bool refuseNotices = false;
    bool refuseAppeal = false;
};

TEST_F(BlockedAndNoticesTest, BlockedPeopleShowsLoadingEmptyListAndError)
{
    const AppLocalizations& s = appStrings();
    holdList = true;
    auto* screen = show<BlockedScreen>();
    ASSERT_TRUE(tests::waitUntil([&] { return heldLists.size() == 1; }));
    // No list and no text is the loading state. The explanation for an empty list may appear only
    // once the server has answered, or people would briefly read that nobody is blocked.
    EXPECT_FALSE(screen->list().has_value());
    EXPECT_TRUE(screen->shownText().isEmpty());
    Envelope empty;
    empty.mutable_block_list_response();
    server.reply(heldLists[0], empty);
    ASSERT_TRUE(tests::waitUntil([&] { return screen->list().has_value(); }));
    EXPECT_EQ(screen->shownText(), s.blockedEmpty());
    delete screen;

    holdList = false;
    serverBlocks = {blocked(boris, false), blocked(clara, true)};
    screen = show<BlockedScreen>();
    ASSERT_TRUE(tests::waitUntil([&] { return screen->list().has_value(); }));
    // Boris is 202 and Clara is 303, in the order the server sent them.
    EXPECT_EQ(idsOf(*screen), (std::vector<std::uint64_t>{202, 303}));
    EXPECT_TRUE(screen->shownText().isEmpty());
    ASSERT_NE(screen->hideMeSwitchOf(202), nullptr);
    EXPECT_FALSE(screen->hideMeSwitchOf(202)->value());
    EXPECT_EQ(screen->hideMeSwitchOf(202)->subtitle(), s.blockedTheyCan());
    EXPECT_TRUE(screen->hideMeSwitchOf(303)->value());
    EXPECT_EQ(screen->hideMeSwitchOf(303)->subtitle(), s.blockedTheyCant());
    delete screen;

    // serverBlocks still holds two people, so a failed load must show its error and not claim that
    // the list is empty.
    refuseList = true;
    screen = show<BlockedScreen>();
    ASSERT_TRUE(tests::waitUntil([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->shownText(), screen->errorText());
    EXPECT_NE(screen->shownText(), s.blockedEmpty());
}

TEST_F(BlockedAndNoticesTest, UnblockLeavesAtOnceAndTheAppForgetsOnlyAfterTheServerAgreed)
{
    serverBlocks = {blocked(boris, false), blocked(clara, false)};
    // The load at sign-in found no blocks, so the app's own record has to be filled by hand before
    // isBlocked() can be seen to change.
    rememberBlock(202, true);
    rememberBlock(303, true);
    auto* screen = show<BlockedScreen>();
    ASSERT_TRUE(tests::waitUntil([&] { return screen->list().has_value(); }));

    // Holding the answer separates two effects of one press: the row leaves the screen at once,
    // while isBlocked(202) stays true until the reply arrives.
    holdSets = true;
    QTest::keyClick(screen->unblockButtonOf(202), Qt::Key_Return);
    EXPECT_EQ(idsOf(*screen), std::vector<std::uint64_t>{303});
    ASSERT_TRUE(tests::waitUntil([&] { return heldSets.size() == 1; }));
    EXPECT_FALSE(sets[0].blocked());
    EXPECT_FALSE(sets[0].hide_me());
    EXPECT_TRUE(isBlocked(202));
    Envelope done;
    done.mutable_set_block_response()->set_blocked(false);
    server.reply(heldSets[0], done);
    ASSERT_TRUE(tests::waitUntil([] { return !isBlocked(202); }));

    // A refused unblock: the server's list brings the person back, still
    // hidden everywhere.
    holdSets = false;
    refuseSets = true;
    // Boris has been unblocked by now, so the list that the refusal makes the screen load contains
    // only Clara.
    serverBlocks = {blocked(clara, false)};
    const int loadsBefore = listLoads;
    QTest::keyClick(screen->unblockButtonOf(303), Qt::Key_Return);
    // Read before the refusal is handled: the only row is already gone and the explanation stands
    // in its place.
    EXPECT_EQ(screen->shownText(), appStrings().blockedEmpty());
    // The load is counted when its request arrives, so the second condition waits for the answer
    // to reach the screen as well.
    ASSERT_TRUE(tests::waitUntil([&] { return listLoads == loadsBefore + 1 && !idsOf(*screen).empty(); }));
    EXPECT_EQ(idsOf(*screen), std::vector<std::uint64_t>{303});
    EXPECT_TRUE(isBlocked(303));

    // Unblocking the last person leaves the explanation.
    refuseSets = false;
    QTest::keyClick(screen->unblockButtonOf(303), Qt::Key_Return);
    ASSERT_TRUE(tests::waitUntil([] { return !isBlocked(303); }));
    // serverBlocks still names 303, so the empty text comes from the local removal; a fresh load
    // would have brought the row back.
    EXPECT_EQ(screen->shownText(), appStrings().blockedEmpty());
}

TEST_F(BlockedAndNoticesTest, HideMeSwitchesAtOnceInOrderAndAFailureShowsTheServerState)
{
    serverBlocks = {blocked(boris, false)};
    auto* screen = show<BlockedScreen>();
    ASSERT_TRUE(tests::waitUntil([&] { return screen->list().has_value(); }));
    const int loadsBefore = listLoads;

    QTest::keyClick(screen->hideMeSwitchOf(202), Qt::Key_Return);
    EXPECT_TRUE(screen->hideMeSwitchOf(202)->value());
    EXPECT_EQ(screen->hideMeSwitchOf(202)->subtitle(), appStrings().blockedTheyCant());
    // Pressed again without waiting for the first answer. The requests must arrive as true, then
    // false; swapped, the server would end with the opposite of what the switch shows.
    QTest::keyClick(screen->hideMeSwitchOf(202), Qt::Key_Return);
    EXPECT_FALSE(screen->hideMeSwitchOf(202)->value());
    ASSERT_TRUE(tests::waitUntil([&] { return sets.size() == 2; }));
    EXPECT_TRUE(sets[0].blocked());
    EXPECT_TRUE(sets[0].hide_me());
    EXPECT_TRUE(sets[1].blocked());
    EXPECT_FALSE(sets[1].hide_me());
    // Lets both answers come in. The one for the first press must not turn the switch on again,
    // and successful changes cause no new load.
    QTest::qWait(30);
    EXPECT_FALSE(screen->hideMeSwitchOf(202)->value());
    EXPECT_EQ(listLoads, loadsBefore);

    refuseSets = true;
    // The switch goes on at once, then the refusal triggers one load. The server's entry still has
    // hide_me off, so the switch falls back.
    QTest::keyClick(screen->hideMeSwitchOf(202), Qt::Key_Return);
    EXPECT_TRUE(screen->hideMeSwitchOf(202)->value());
    ASSERT_TRUE(tests::waitUntil(
        [&] { return listLoads == loadsBefore + 1 && !screen->hideMeSwitchOf(202)->value(); }));
}

// The function is given the current time, so no fixture or clock source is needed.
TEST(ModerationHours, RoundsHalvesAwayAndNeverReadsBelowOne)
{
    const std::int64_t now = kNoticesTestNow;
    // 90 minutes is 1.5 hours and gives 2, 9000 seconds is 2.5 hours and gives 3; rounding halves
    // to even would give 2 for both. One second less, 8999, gives 2. Twenty minutes would round to
    // 0 and a past time would go negative, and both are raised to 1.
    const std::pair<std::int64_t, int> cases[] = {
        {now + 90 * 60, 2}, {now + 20 * 60, 1}, {now, 1},          {now - 7200, 1},
        {now + 3600, 1},    {now + 9000, 3},    {now + 8999, 2},   {now + 100 * 3600, 100},
    };
    for (const auto& [at, hours] : cases)
        EXPECT_EQ(moderationHoursUntil(at, now), hours) << (at - now);
}

TEST_F(BlockedAndNoticesTest, NoticeCardsByKindAndOnlyAnOpenRestrictionTakesAnAnswer)
{
    const AppLocalizations& s = appStrings();
    // Notices 5 and 8 share a kind, but 8 already carries an appeal from a minute before the
    // test's now. Notice 9 has an unknown kind and must still get a card, under the general title.
    serverNotices = {notice(1, "inform_user"), notice(2, "warn_user"),     notice(3, "restrict_strangers"),
                     notice(4, "restrict_messages"), notice(5, "restricted"), notice(6, "removed"),
                     notice(7, "restored"),     notice(8, "restricted", kNoticesTestNow - 60), notice(9, "mystery")};
    auto* screen = show<ModerationScreen>();
    ASSERT_TRUE(tests::waitUntil([&] { return !screen->loading(); }));
    const std::pair<std::uint64_t, QString> titles[] = {
        {1, s.adminInform()},      {2, s.adminWarn()},       {3, s.adminRestrictStrangers()},
        {4, s.adminRestrictMessages()}, {5, s.modPostRestricted()}, {6, s.modPostRemoved()},
        {7, s.modPostRestored()},  {8, s.modPostRestricted()}, {9, s.modBadge()},
    };
    for (const auto& [id, title] : titles) {
        NoticeCard* card = screen->cardOf(id);
        ASSERT_NE(card, nullptr) << id;
        EXPECT_EQ(card->titleText(), title) << id;
        // Only 5 is a restricted post without an appeal. The other restrictions, the removed post
        // and the one already appealed offer no field.
        EXPECT_EQ(card->appealField() != nullptr, id == 5) << id;
    }
    EXPECT_TRUE(screen->shownText().isEmpty());
    // Opening the screen makes one request, and that same request marks the notices as seen.
    EXPECT_EQ(marks, std::vector<bool>{true});
}

TEST_F(BlockedAndNoticesTest, AnAppealIsSentTrimmedOnceAndEveryLoadMarksSeen)
{
    serverNotices = {notice(5, "restricted")};
    // One and a half hours ahead, which rounds up to the 2 expected in the text further down.
    restoresAt = kNoticesTestNow + 90 * 60;
    auto* screen = show<ModerationScreen>();
    ASSERT_TRUE(tests::waitUntil([&] { return !screen->loading(); }));
    NoticeCard* card = screen->cardOf(5);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->appealField(), nullptr);

    // Blanks only: nothing goes.
    typeInto(card->appealField(), QStringLiteral("   "));
    QTest::keyClick(card->sendButton(), Qt::Key_Return);
    // Gives a request sent by mistake time to arrive before the check that there is none.
    QTest::qWait(30);
    EXPECT_TRUE(appeals.empty());

    // The field takes no more than the limit.
    typeInto(card->appealField(), QString(NoticeCard::kAppealLimit + 20, QLatin1Char('x')));
    EXPECT_LE(card->appealField()->text().size(), NoticeCard::kAppealLimit);

    // A refused appeal keeps the words for another try.
    refuseAppeal = true;
    typeInto(card->appealField(), QStringLiteral("  It is a cat  "));
    QTest::keyClick(card->sendButton(), Qt::Key_Return);
    // The appeal is recorded on arrival, while sending() ends only once the card has handled the
    // answer. Both are needed before the field is read.
    ASSERT_TRUE(tests::waitUntil([&] { return appeals.size() == 1 && !card->sending(); }));
    ASSERT_NE(card->appealField(), nullptr);
    // Trimming applies to what is sent, not to what stands in the field, so the blanks are still
    // there after the refusal.
    EXPECT_EQ(card->appealField()->text(), QStringLiteral("  It is a cat  "));
    EXPECT_TRUE(card->sentText().isEmpty());

    // The reloaded notice still has no appeal: the box stays hidden anyway.
    refuseAppeal = false;
    // Pressed without typing again, so the second appeal is made of the words the field kept.
    QTest::keyClick(card->sendButton(), Qt::Key_Return);
    // An accepted appeal loads the notices again, which makes the second mark after the one from
    // opening the screen.
    ASSERT_TRUE(tests::waitUntil([&] { return marks.size() == 2 && !screen->loading(); }));
    ASSERT_EQ(appeals.size(), 2u);
    // The appeal names the post, 1000 + 5, and not the notice.
    EXPECT_EQ(appeals[1].post_id(), 1005u);
    EXPECT_EQ(appeals[1].text(), "It is a cat");
    QTest::qWait(30);
    // Looked up again because the reload may have replaced the card, and the old pointer must not
    // be used after that.
    card = screen->cardOf(5);
    ASSERT_NE(card, nullptr);
    // The server's notice has no appeal in it, so this text can only come from what the screen
    // remembered of the accepted answer.
    EXPECT_EQ(card->sentText(), appStrings().modRestoresIn(2));
    EXPECT_EQ(card->appealField(), nullptr);
    // Two loads in all: the refused appeal did not cause one.
    EXPECT_EQ(marks, (std::vector<bool>{true, true}));
}

TEST_F(BlockedAndNoticesTest, ARestoreTimeOfZeroWaitsForAPerson)
{
    // restoresAt keeps its default of 0, so the appeal is accepted without a time to count down
    // to.
    serverNotices = {notice(5, "restricted")};
    auto* screen = show<ModerationScreen>();
    ASSERT_TRUE(tests::waitUntil([&] { return !screen->loading(); }));
    NoticeCard* card = screen->cardOf(5);
    typeInto(card->appealField(), QStringLiteral("Please look again"));
    QTest::keyClick(card->sendButton(), Qt::Key_Return);
    ASSERT_TRUE(tests::waitUntil([&] { return marks.size() == 2; }));
    // The second mark only tells that the reload was requested. The card is looked up on each try
    // and tested for null, since it may be missing or replaced while the list is rebuilt.
    ASSERT_TRUE(tests::waitUntil([&] { return screen->cardOf(5) && !screen->cardOf(5)->sentText().isEmpty(); }));
    EXPECT_EQ(screen->cardOf(5)->sentText(), appStrings().modWaitsForPerson());
}

TEST_F(BlockedAndNoticesTest, AFailedLoadShowsItsTextAndRetryNotNothingToShow)
{
    refuseNotices = true;
    auto* screen = show<ModerationScreen>();
    // A refused load has to end the loading state too, or this wait would run out.
    ASSERT_TRUE(tests::waitUntil([&] { return !screen->loading(); }));
    EXPECT_FALSE(screen->errorText().isEmpty());
    EXPECT_EQ(screen->shownText(), screen->errorText());
    EXPECT_NE(screen->shownText(), appStrings().modNoticesEmpty());
    ASSERT_NE(screen->retryButton(), nullptr);

    refuseNotices = false;
    QTest::keyClick(screen->retryButton(), Qt::Key_Return);
    // loading() alone could still be false from the failed attempt, so the second request is
    // awaited with it.
    ASSERT_TRUE(tests::waitUntil([&] { return marks.size() == 2 && !screen->loading(); })) << marks.size();
    EXPECT_EQ(screen->shownText(), appStrings().modNoticesEmpty());
    // The button belongs to the error state and goes away with it, even though the list that
    // arrived is empty.
    EXPECT_EQ(screen->retryButton(), nullptr);
    EXPECT_EQ(marks, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace kestu
