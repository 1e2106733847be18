// The bell's store against the fake server: muted groups and what they hide,
// the unseen count, seen / dismiss / clear and what reaches the server, late
// replies after a reset, and the offline case.
#include <gtest/gtest.h>

#include "app/bell/bell_store.h"
#include "app/core/prefs.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "tests/activity/activity_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// The fixture pairs the bell with a fake server whose answer can change while a test runs. Each
// test decides when the store starts, so preferences and handlers can be put in place first.
class BellStoreTest : public ActivityFixture {
protected:
    void serve(std::vector<Notice> list)
    {
        served = std::move(list);
        // The handler reads served when a request arrives, not when it is registered. Assigning
        // served later therefore changes the next reply without another call to serve().
        server.on(Envelope::kNoticesRequest, [this](const Envelope&) { return noticesReply(served); });
    }
    // Reduces a list to its kinds in order, so one comparison checks which notices are left and
    // how they are sorted.
    std::vector<std::string> kinds(const std::vector<Notice>& list)
    {
        std::vector<std::string> out;
        for (const Notice& n : list)
            out.push_back(n.kind());
        return out;
    }
    std::vector<Notice> served;
};

TEST_F(BellStoreTest, StoredMutedNamesLoadAndUnknownOnesAreIgnored)
{
    // Names must match exactly: "Likes" and "BellGroup.likes" mute nothing, and neither does an
    // empty name. A name stored twice yields one entry, and the expected groups follow the stored
    // order.
    const struct {
        QStringList stored;
        std::vector<BellGroup> muted;
    } cases[] = {
        {{}, {}},
        {{"likes", "no-such-group", "orders"}, {BellGroup::likes, BellGroup::orders}},
        {{"Likes", "BellGroup.likes", ""}, {}},
        {{"presentations", "presentations", "comments"}, {BellGroup::presentations, BellGroup::comments}},
    };
    for (const auto& c : cases) {
        // The reset keeps the groups of the previous case from leaking into this one. The
        // preference is written before start(), because the muted groups are checked right after
        // it.
        resetBell();
        prefs().setStringList(BellStore::mutedKey, c.stored);
        bell().start();
        EXPECT_EQ(bell().muted(), c.muted) << c.stored.join(u',').toStdString();
    }
}

TEST_F(BellStoreTest, GroupTableIsExact)
{
    // The last two rows pin the fallback: a kind the table does not know lands in orders, and
    // since case counts, "Comment" does too. Muting orders therefore also hides kinds added later,
    // unless they get a row of their own.
    const struct {
        const char* kind;
        BellGroup group;
    } cases[] = {
        {"comment", BellGroup::comments},       {"reply", BellGroup::replies},
        {"comment_like", BellGroup::replies},   {"review_reply", BellGroup::replies},
        {"review_like", BellGroup::replies},    {"post_like", BellGroup::likes},
        {"follow", BellGroup::follows},         {"channel_follow", BellGroup::follows},
        {"review", BellGroup::reviews},         {"presentation_invite", BellGroup::presentations},
        {"order_status", BellGroup::orders},    {"direct_request", BellGroup::orders},
        {"Comment", BellGroup::orders},         {"something_new", BellGroup::orders},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BellStore::groupOf(QString::fromLatin1(c.kind)), c.group) << c.kind;
}

TEST_F(BellStoreTest, MutedGroupsHideNoticesButNeverMessageRequests)
{
    // The third argument marks a notice as seen. Notices 5 and 7 are seen, which leaves 5 of the 7
    // unseen.
    serve({notice(1, "comment"), notice(2, "order_status"), notice(3, "brand_new_kind"), notice(4, "direct_request"),
           notice(5, "direct_approved", true), notice(6, "post_like"), notice(7, "follow", true)});
    bell().start();
    await(bell().refresh());
    ASSERT_EQ(bell().notices().size(), 7u);
    EXPECT_EQ(bell().unseen(), 5);

    // Muting orders hides order_status and, through the fallback, brand_new_kind. The two direct_
    // kinds stay visible although direct_request belongs to the same group. Muting likes hides
    // post_like, so the unseen count drops from 5 to 2.
    bell().setMuted(BellGroup::orders, true);
    bell().setMuted(BellGroup::likes, true);
    EXPECT_EQ(kinds(bell().visible()),
              (std::vector<std::string>{"comment", "direct_request", "direct_approved", "follow"}));
    // Only visible unseen notices count: the comment and the request.
    EXPECT_EQ(bell().unseen(), 2);
    EXPECT_EQ(prefs().getStringList(BellStore::mutedKey), (QStringList{"orders", "likes"}));

    bell().setMuted(BellGroup::orders, false);
    EXPECT_EQ(prefs().getStringList(BellStore::mutedKey), (QStringList{"likes"}));
    // Unmuting orders brings back two unseen notices, 2 + 2 = 4, while the like stays hidden.
    EXPECT_EQ(bell().unseen(), 4);
}

TEST_F(BellStoreTest, ClosingMarksEverythingSeenOnlyWhenSomethingWasUnseen)
{
    serve({notice(1, "post_like"), notice(2, "comment", true)});
    bell().start();
    await(bell().refresh());
    // With likes muted the count is 0 although notice 1 is still unseen. A closed() that went by
    // unseen() would send nothing here.
    bell().setMuted(BellGroup::likes, true);
    ASSERT_EQ(bell().unseen(), 0);

    // The muted like is unseen: the server hears of it, and it is seen here.
    bell().closed();
    flushRequests(Envelope::kNoticesSeenRequest, 1);
    EXPECT_TRUE(std::all_of(bell().notices().begin(), bell().notices().end(), [](const Notice& n) { return n.seen(); }));

    // Nothing unseen: nothing is sent.
    bell().closed();
    server.clearReceived();
    api::dismissNotices(session().api(), {999});  // a marker that arrives after anything sent before
    flushRequests(Envelope::kDismissNoticesRequest, 1);
    EXPECT_EQ(count(Envelope::kNoticesSeenRequest), 0u);
}

TEST_F(BellStoreTest, DismissSendsEveryIdOfTheEntryAndClearSendsWhatWentOnly)
{
    // Two entries share id 7 but stand for different sets of ids. Dismissing the first removes
    // both from the list, as the kinds checked below show, yet only its own ids 7, 8 and 9 are
    // sent.
    serve({notice(7, "post_like", false, {7, 8, 9}), notice(3, "comment"), notice(7, "post_like", false, {7}),
           notice(4, "direct_request", false, {40}), notice(5, "review", true, {50, 51})});
    bell().start();
    await(bell().refresh());
    int notified = 0;
    // Connected after the first refresh, so the counter sees just the dismissal and the clearing:
    // one signal each, 2 in all.
    QObject::connect(&bell(), &BellStore::changed, [&notified] { ++notified; });

    bell().dismiss(bell().notices().front());
    EXPECT_EQ(kinds(bell().notices()), (std::vector<std::string>{"comment", "direct_request", "review"}));
    flushRequests(Envelope::kDismissNoticesRequest, 1);
    const DismissNoticesRequest first = server.received(Envelope::kDismissNoticesRequest)[0].dismiss_notices_request();
    EXPECT_EQ(std::vector<std::uint64_t>(first.ids().begin(), first.ids().end()), (std::vector<std::uint64_t>{7, 8, 9}));
    EXPECT_FALSE(first.all());

    // The pending request stays, here and on the server.
    bell().clear();
    EXPECT_EQ(kinds(bell().notices()), (std::vector<std::string>{"direct_request"}));
    flushRequests(Envelope::kDismissNoticesRequest, 2);
    const DismissNoticesRequest second = server.received(Envelope::kDismissNoticesRequest)[1].dismiss_notices_request();
    // Notice 3 was given no id list and goes out under its own id. The review contributes 50 and
    // 51, and id 40 of the kept request is absent.
    EXPECT_EQ(std::vector<std::uint64_t>(second.ids().begin(), second.ids().end()),
              (std::vector<std::uint64_t>{3, 50, 51}));
    EXPECT_FALSE(second.all());
    EXPECT_EQ(notified, 2);
}

TEST_F(BellStoreTest, OnlyTheLatestRefreshLandsAndNoneAfterAReset)
{
    std::vector<Envelope> held;
    // Returning nullopt leaves a request unanswered, so the test can reply by hand in the order it
    // wants.
    server.on(Envelope::kNoticesRequest, [&held](const Envelope& request) -> std::optional<Envelope> {
        held.push_back(request);
        return std::nullopt;
    });
    auto older = bell().refresh();
    auto newer = bell().refresh();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    // The newer request is answered first. The older reply then arrives last and must not replace
    // "follow" with "comment".
    server.reply(held[1], noticesReply({notice(2, "follow")}));
    server.reply(held[0], noticesReply({notice(1, "comment")}));
    await(std::move(newer));
    // The overtaken refresh must still complete, even though its result is thrown away.
    await(std::move(older));
    EXPECT_EQ(kinds(bell().notices()), (std::vector<std::string>{"follow"}));

    // The previous account's reply arrives after the reset: dropped.
    auto late = bell().refresh();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 3; }));
    bell().reset();
    server.reply(held[2], noticesReply({notice(9, "comment")}));
    await(std::move(late));
    EXPECT_TRUE(bell().notices().empty());
}

TEST_F(BellStoreTest, ANoticePushRefreshes)
{
    serve({});
    bell().start();
    // The refresh made by start() has to be counted before the push, or it could pass for the one
    // the push causes.
    ASSERT_TRUE(waitUntil([&] { return count(Envelope::kNoticesRequest) >= 1; }));
    const std::size_t before = count(Envelope::kNoticesRequest);
    served = {notice(5, "comment")};
    Envelope push;
    // The mutable accessor selects this message in the envelope and leaves it empty. The push
    // carries no notice, so the new one can only come from another request.
    push.mutable_notice_arrived();
    server.push(push);
    ASSERT_TRUE(waitUntil([&] { return bell().notices().size() == 1; }));
    EXPECT_GT(count(Envelope::kNoticesRequest), before);
}

TEST_F(BellStoreTest, OfflineChangesStayLocalAndThrowNothing)
{
    serve({notice(1, "comment"), notice(2, "follow"), notice(3, "direct_request")});
    bell().start();
    await(bell().refresh());
    server.stop();
    server.dropConnections();
    // The calls below are meaningful only once the client has noticed the loss; before that they
    // could still use the old connection.
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    EXPECT_NO_THROW(bell().closed());
    EXPECT_EQ(bell().unseen(), 0);
    EXPECT_NO_THROW(bell().dismiss(bell().notices().front()));
    EXPECT_NO_THROW(bell().clear());
    EXPECT_EQ(kinds(bell().notices()), (std::vector<std::string>{"direct_request"}));
    // A refresh that fails keeps the list.
    await(bell().refresh());
    EXPECT_EQ(bell().notices().size(), 1u);
}

}  // namespace
}  // namespace kestu::tests
