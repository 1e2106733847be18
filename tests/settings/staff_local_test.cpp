// The staff road against the local server: a post reported by one user is
// upheld by an administrator, its author reads the notice on the notices
// page and answers it, and the answer reaches the staff's work list; a plain
// user's staff requests are refused; blocks made elsewhere are undone on the
// blocked people page.
#include <gtest/gtest.h>

#include <QtSql/QSqlQuery>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/blocks.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/settings/blocked_screen.h"
#include "app/screens/settings/moderation_screen.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs a server in memory with three accounts: amy, whose content is judged, ben, a plain user,
// and cat, an administrator. Ben and cat act through API clients of their own, side by side; amy
// signs in through the global session(), because the pages under test read from it. Tests write
// straight to the server's store for states they do not mean to reach through requests, and read
// it to check what a request left behind.
class StaffLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        // The server asks for the time through this closure, so a test moves time on by adding to
        // clockMs; otherwise it stands still.
        options.nowMs = [this] { return clockMs; };
        server = startLocalServer(options);
        // A fatal failure in SetUp() skips the test body, but TearDown() still runs, so that has
        // to cope with a half-built fixture.
        ASSERT_TRUE(server);
        for (const char* name : {"amy", "ben", "cat"})
            ids[name] = devserver::createAccount(*server, {QString::fromLatin1(name),
                                                           QString::fromLatin1(name) + QStringLiteral("@example.com"),
                                                           QStringLiteral("secret-") + QString::fromLatin1(name),
                                                           QString::fromLatin1(name), true});
        // Written into the store directly, since only a head administrator may hand out roles and
        // there is none yet.
        server->store().run(QStringLiteral("UPDATE users SET staff_role = 'admin' WHERE id = ?"), {qint64(ids["cat"])});
        for (const char* name : {"ben", "cat"})
            clients[name] = client(name);
        Pressable::setAnimationDuration(0);
    }

    // The clients go first, while the server they talk to still runs; the server itself is
    // destroyed later, with the fixture's fields. The rest is global and would otherwise carry
    // over into the next test.
    void TearDown() override
    {
        clients.clear();
        clearBlocks();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Signs in with the password SetUp() built from the name. If that fails, the test is marked as
    // failed but still gets an object that is not signed in, so that dereferencing the client does
    // not crash.
    std::unique_ptr<ApiService> client(const char* name)
    {
        auto api = signedInClient(QString::fromLatin1(name), QStringLiteral("secret-") + QString::fromLatin1(name));
        EXPECT_TRUE(api) << "could not sign in as " << name;
        return api ? std::move(api) : std::make_unique<ApiService>();
    }

    // Its own folder for the sessions' secrets: the test-mode folder is
    // shared by every test program running at once.
    TempAppFolder folder;
    // Traffic rates are measured on this clock.
    std::int64_t clockMs = 1'000'000;
    // Declared after clockMs and therefore destroyed before it, because the server's clock reads
    // that field. The clients below are destroyed earlier still.
    std::unique_ptr<devserver::Server> server;
    // Looking up a name that was never added yields 0 and no error, so a typing mistake in a test
    // shows up as a wrong user id.
    std::map<std::string, std::uint64_t> ids;
    std::map<std::string, std::unique_ptr<ApiService>> clients;
};

// Follows one post all the way round: reported, upheld, answered by its author, restored. Each
// step is checked twice where possible, in the reply the person gets and in the server's store.
TEST_F(StaffLocal, AnUpheldPostReportIsAnsweredByItsAuthorAndTheAnswerReachesTheWorkList)
{
    devserver::NewPost made;
    made.ownerId = ids["amy"];
    made.authorId = ids["amy"];
    made.text = QStringLiteral("A sunset over the bay");
    made.createdAt = devserver::nowSeconds();
    const std::uint64_t postId = devserver::addPost(server->store(), made);
    await(api::report(*clients["ben"], ids["amy"], 0, REPORT_REASON_SPAM, QStringLiteral("an advert"), QString(),
                      QStringLiteral("feed"), 0, postId));

    // The work list names the open report; one report loads in full.
    const AdminModerationResponse work = await(api::adminModeration(*clients["cat"]));
    ASSERT_TRUE(work.admin());
    ASSERT_EQ(work.reports_size(), 1);
    const AdminReport& listed = work.reports(0);
    EXPECT_EQ(listed.status(), "open");
    EXPECT_EQ(listed.target(), "amy");
    EXPECT_EQ(listed.reporter(), "ben");
    EXPECT_EQ(listed.reason(), "spam");
    // With a report's id the reply holds that report alone, with the post, the snapshot and the
    // histories to judge it by.
    const AdminModerationResponse one = await(api::adminModeration(*clients["cat"], listed.id()));
    ASSERT_EQ(one.reports_size(), 1);
    const AdminReport& full = one.reports(0);
    EXPECT_EQ(full.what(), "post");
    EXPECT_EQ(full.snapshot(), "A sunset over the bay");
    EXPECT_EQ(full.details(), "an advert");
    EXPECT_EQ(full.post().text(), "A sunset over the bay");
    EXPECT_TRUE(full.content_available());
    EXPECT_EQ(full.target_history().received(), 1u);
    EXPECT_EQ(full.reporter_history().filed(), 1u);
    // An id that no report has gives an empty list and not an error.
    EXPECT_EQ(await(api::adminModeration(*clients["cat"], listed.id() + 99)).reports_size(), 0);

    // Upheld: the post leaves the public feed and the report the list.
    const AdminModerationResponse after = await(
        api::adminAct(*clients["cat"], QStringLiteral("uphold_report"), listed.id(), 24, QStringLiteral("spam"),
                      listed.id()));
    // The reply to an action is the work list as it stands afterwards, so no second request is
    // needed.
    EXPECT_EQ(after.reports_size(), 0);
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT feed_filtered FROM posts WHERE id = ?"), {qint64(postId)})
                  .toInt(),
              1);
    // A settled report leaves the list but can still be read by its id, now with its outcome.
    EXPECT_EQ(await(api::adminModeration(*clients["cat"], listed.id())).reports(0).status(), "upheld");

    // Amy reads it on her notices page and answers once.
    await(session().login(QStringLiteral("amy"), QStringLiteral("secret-amy")));
    ASSERT_NE(session().user(), nullptr);
    QWidget window;
    window.resize(420, 800);
    new QVBoxLayout(&window);
    auto* screen = new ModerationScreen;
    window.layout()->addWidget(screen);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    ASSERT_EQ(screen->notices().size(), 1u);
    EXPECT_EQ(screen->notices()[0].kind(), "restricted");
    // Loading the page marked the notice as seen on the server, so none is left with seen_at 0.
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT COUNT(*) FROM moderation_notices WHERE user_id = ? AND seen_at = 0"),
                         {qint64(ids["amy"])})
                  .toInt(),
              0);
    NoticeCard* card = screen->cardOf(screen->notices()[0].id());
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->appealField(), nullptr);
    card->appealField()->textEdit()->insertPlainText(QStringLiteral("It is my own photo, not an advert"));
    QTest::keyClick(card->sendButton(), Qt::Key_Return);
    // The card is looked up again on every try, because the page may replace it once the answer is
    // in. Both are awaited: the card showing the sent text and the notice carrying the appeal.
    ASSERT_TRUE(waitUntil([&] {
        NoticeCard* shown = screen->cardOf(screen->notices()[0].id());
        return shown && !shown->sentText().isEmpty() && !screen->notices()[0].appeal().empty();
    }));
    EXPECT_EQ(screen->cardOf(screen->notices()[0].id())->sentText(), appStrings().modWaitsForPerson());
    // The field is gone after one answer, so the page offers no second one; the request below
    // tries it past the page.
    EXPECT_EQ(screen->cardOf(screen->notices()[0].id())->appealField(), nullptr);
    // A second answer to the same notice is not taken.
    const AppealResponse again = await(api::appeal(session().api(), postId, QStringLiteral("again")));
    EXPECT_FALSE(again.accepted());

    // The answer waits on the staff's list; restoring the post settles it.
    const AdminModerationResponse appeals = await(api::adminModeration(*clients["cat"]));
    ASSERT_EQ(appeals.appeals_size(), 1);
    EXPECT_EQ(appeals.appeals(0).author(), "amy");
    EXPECT_EQ(appeals.appeals(0).post_id(), postId);
    EXPECT_EQ(appeals.appeals(0).text(), "It is my own photo, not an advert");
    // This action takes the post's id, where uphold_report above took the report's.
    const AdminModerationResponse settled =
        await(api::adminAct(*clients["cat"], QStringLiteral("restore_post"), postId));
    EXPECT_EQ(settled.appeals_size(), 0);
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT feed_filtered FROM posts WHERE id = ?"), {qint64(postId)})
                  .toInt(),
              0);
    // The open page is told to fetch again. The old notice stays and the new one comes before it,
    // so index 0 is "restored" and the list grows from one to two.
    screen->load();
    ASSERT_TRUE(waitUntil([&] { return screen->notices().size() == 2; }));
    EXPECT_EQ(screen->notices()[0].kind(), "restored");
}

// Reading and acting are refused in different ways: a read gives an empty reply without the admin
// mark, an action throws ApiException.
TEST_F(StaffLocal, APlainUsersStaffRequestsAreRefused)
{
    ApiService& ben = *clients["ben"];
    EXPECT_FALSE(await(api::adminStats(ben)).admin());
    const AdminModerationResponse work = await(api::adminModeration(ben));
    EXPECT_FALSE(work.admin());
    EXPECT_EQ(work.reports_size(), 0);
    EXPECT_THROW(await(api::adminAct(ben, QStringLiteral("uphold_report"), 1)), ApiException);
    EXPECT_THROW(await(api::adminAct(ben, QStringLiteral("warn_user"), ids["amy"], 24, QStringLiteral("x"))),
                 ApiException);
    // Checks that the refused warning left nothing behind either, since an exception alone does
    // not show that the server wrote nothing.
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT COUNT(*) FROM moderation_notices WHERE user_id = ?"), {qint64(ids["amy"])})
                  .toInt(),
              0);
    // The same request from an administrator is answered, so the refusal depends on who asks. The
    // three users are the accounts from SetUp().
    const AdminStatsResponse stats = await(api::adminStats(*clients["cat"]));
    EXPECT_TRUE(stats.admin());
    EXPECT_EQ(stats.users_total(), 3u);
}

TEST_F(StaffLocal, ABlockIsUndoneOnTheBlockedPeoplePage)
{
    await(session().login(QStringLiteral("amy"), QStringLiteral("secret-amy")));
    ASSERT_NE(session().user(), nullptr);
    // The last argument comes back as hide_me in the list below.
    await(api::setBlocked(session().api(), ids["ben"], true, true));
    // The request above went past the app's own record of blocks, so that is brought in line by
    // hand; otherwise the wait for isBlocked() to turn false would succeed at once and prove
    // nothing.
    rememberBlock(ids["ben"], true);
    QWidget window;
    window.resize(420, 800);
    new QVBoxLayout(&window);
    auto* screen = new BlockedScreen;
    window.layout()->addWidget(screen);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return screen->list().has_value(); }));
    // Must stop the test on failure, because front() on an empty list is undefined.
    ASSERT_EQ(screen->list()->size(), 1u);
    EXPECT_TRUE(screen->list()->front().hide_me());
    QTest::keyClick(screen->unblockButtonOf(ids["ben"]), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !isBlocked(ids["ben"]); }));
    // The wait covered the app's own record; this asks the server, where the block has to be gone
    // too.
    EXPECT_TRUE(await(api::blockedUsers(session().api())).empty());
    EXPECT_EQ(screen->shownText(), appStrings().blockedEmpty());
}

// An administrator may read the staff list but not change it, and a plain user may do neither. The
// second half raises cat to head administrator and tries the same call again.
TEST_F(StaffLocal, OnlyAHeadAdminChangesRolesAndNeverTheirOwn)
{
    ApiService& cat = *clients["cat"];
    const AdminStaffResponse asAdmin = await(api::adminStaff(cat));
    EXPECT_TRUE(asAdmin.admin());
    EXPECT_FALSE(asAdmin.can_edit());
    EXPECT_THROW(await(api::adminSetStaff(cat, QStringLiteral("ben"), QStringLiteral("tester"))), ApiException);
    EXPECT_FALSE(await(api::adminStaff(*clients["ben"])).admin());
    EXPECT_THROW(await(api::adminSetStaff(*clients["ben"], QStringLiteral("ben"), QStringLiteral("admin"))),
                 ApiException);

    // The same signed-in client is used afterwards, so the server has to go by the role stored now
    // and not by the one cat signed in with.
    server->store().run(QStringLiteral("UPDATE users SET staff_role = 'head_admin' WHERE id = ?"), {qint64(ids["cat"])});
    // Once the caller has the right, a mistake in the request comes back as text in error(), where
    // a missing right throws.
    EXPECT_EQ(await(api::adminSetStaff(cat, QStringLiteral("nobody"), QStringLiteral("tester"))).error(), "no such user");
    EXPECT_EQ(await(api::adminSetStaff(cat, QStringLiteral("cat"), QString())).error(), "own role");
    // The name is matched without its outer spaces and regardless of case, so " Ben " finds ben.
    const AdminStaffResponse after = await(api::adminSetStaff(cat, QStringLiteral(" Ben "), QStringLiteral("tester")));
    EXPECT_TRUE(after.error().empty());
    // Amy has no role and is not listed. Cat comes before ben, so the list is not ordered by name.
    ASSERT_EQ(after.members_size(), 2);
    EXPECT_EQ(after.members(0).username(), "cat");
    EXPECT_EQ(after.members(0).role(), "head_admin");
    EXPECT_EQ(after.members(1).username(), "ben");
    EXPECT_EQ(after.members(1).role(), "tester");
    EXPECT_TRUE(await(api::adminStaff(cat)).can_edit());
}

// A case opens at the third open report against one person. All three come from ben about the same
// post, so reports are counted, not the people or posts behind them.
TEST_F(StaffLocal, ThreeOpenReportsMakeACaseThatStaffSettle)
{
    ApiService& ben = *clients["ben"];
    ApiService& cat = *clients["cat"];
    auto postOf = [&](const char* name, const char* text) {
        devserver::NewPost made;
        // The post stands on its author's own page, so owner and author are the same account.
        made.ownerId = made.authorId = ids[name];
        made.text = QString::fromLatin1(text);
        made.createdAt = devserver::nowSeconds();
        return devserver::addPost(server->store(), made);
    };
    const std::uint64_t amyPost = postOf("amy", "Cheap watches, follow the link");
    const std::uint64_t hidden = postOf("amy", "An older advert");
    // Takes the older post out of the public feed without any report, so that restricted_posts
    // below has exactly one to count.
    server->store().run(QStringLiteral("UPDATE posts SET feed_filtered = 1 WHERE id = ?"), {qint64(hidden)});
    auto reportAmy = [&](ReportReason reason) {
        await(api::report(ben, ids["amy"], 0, reason, QString(), QString(), QStringLiteral("feed"), 0, amyPost));
    };
    reportAmy(REPORT_REASON_SPAM);
    reportAmy(REPORT_REASON_HARASSMENT);
    // Two reports are not enough, neither for the work list nor for the count in the figures.
    EXPECT_EQ(await(api::adminModeration(cat)).cases_size(), 0);
    EXPECT_EQ(await(api::adminStats(cat)).cases_open(), 0u);
    reportAmy(REPORT_REASON_SPAM);

    const AdminModerationResponse work = await(api::adminModeration(cat));
    ASSERT_EQ(work.cases_size(), 1);
    const AdminCase& opened = work.cases(0);
    EXPECT_EQ(opened.subject_id(), ids["amy"]);
    EXPECT_EQ(opened.subject(), "amy");
    // Two of the three reports say spam and one harassment, and the case carries spam.
    EXPECT_EQ(opened.reason(), "spam");
    EXPECT_EQ(opened.reports(), 3u);
    EXPECT_EQ(opened.restricted_posts(), 1u);
    // The case dates from its newest report, the one that completed the three, so the time is
    // compared with the latest made_at.
    EXPECT_EQ(opened.opened_at(),
              server->store()
                  .value(QStringLiteral("SELECT MAX(made_at) FROM reports WHERE target_user_id = ?"), {qint64(ids["amy"])})
                  .toLongLong());
    EXPECT_EQ(await(api::adminStats(cat)).cases_open(), 1u);
    // A plain user sees no cases and cannot settle one.
    EXPECT_EQ(await(api::adminModeration(ben)).cases_size(), 0);
    EXPECT_THROW(await(api::adminAct(ben, QStringLiteral("close_upheld"), ids["amy"])), ApiException);

    // Confirmed: every report in it upheld, the reported post out of the
    // public feed, and amy warned.
    const AdminModerationResponse closed = await(api::adminAct(cat, QStringLiteral("close_upheld"), ids["amy"]));
    EXPECT_EQ(closed.cases_size(), 0);
    EXPECT_EQ(closed.reports_size(), 0);
    // Runs a query with a single placeholder for the id and returns its first value as a number.
    auto count = [&](const char* sql, std::uint64_t id) {
        return server->store().value(QString::fromLatin1(sql), {qint64(id)}).toInt();
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM reports WHERE target_user_id = ? AND status = 'upheld'", ids["amy"]), 3);
    EXPECT_EQ(count("SELECT feed_filtered FROM posts WHERE id = ?", amyPost), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM moderation_notices WHERE user_id = ? AND kind = 'warn_user'", ids["amy"]), 1);
    // Three reports on one post: one restriction, one notice.
    EXPECT_EQ(count("SELECT COUNT(*) FROM moderation_notices WHERE user_id = ? AND kind = 'restricted'", ids["amy"]),
              1);
    // With its reports settled the case no longer exists, so closing it again throws and does not
    // warn amy twice.
    EXPECT_THROW(await(api::adminAct(cat, QStringLiteral("close_upheld"), ids["amy"])), ApiException);

    // Nothing wrong: the reports are dismissed and nobody is told.
    for (int i = 0; i < 3; ++i)
        await(api::report(cat, ids["ben"], 0, REPORT_REASON_FRAUD, QString(), QString(), QStringLiteral("page")));
    ASSERT_EQ(await(api::adminModeration(cat)).cases_size(), 1);
    // These reports name no post, so a case can also rest on reports about the person alone.
    const AdminModerationResponse cleared = await(api::adminAct(cat, QStringLiteral("close_clear"), ids["ben"]));
    EXPECT_EQ(cleared.cases_size(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM reports WHERE target_user_id = ? AND status = 'dismissed'", ids["ben"]), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM moderation_notices WHERE user_id = ?", ids["ben"]), 0);
}

// Asks for the figures twice, with known activity in between, and checks the difference. The first
// request also sets the starting point from which the second measures traffic.
TEST_F(StaffLocal, TheFiguresCountCallsVoiceRoomsStoredFilesAndTraffic)
{
    ApiService& cat = *clients["cat"];
    const AdminStatsResponse before = await(api::adminStats(cat));
    EXPECT_EQ(before.calls_ringing(), 0u);
    EXPECT_EQ(before.voice_people(), 0u);
    EXPECT_EQ(before.bucket_files(), 0u);
    // The first figures have nothing to compare with.
    EXPECT_EQ(before.net_rx_bps(), 0u);
    EXPECT_EQ(before.net_tx_bps(), 0u);

    // One file uploaded twice counts once.
    for (const char* sha : {"aa", "aa", "bb"})
        server->store().insert(QStringLiteral("INSERT INTO media (owner_id, sha256, size, created_at) VALUES (?, ?, ?, 0)"),
                               {qint64(ids["ben"]), QString::fromLatin1(sha), QString::fromLatin1(sha) == "aa" ? 1000 : 24});
    // Ben rings amy.
    const std::uint64_t direct = devserver::directChat(server->store(), ids["ben"], ids["amy"]);
    // The offer is sent without waiting for a reply, so the next line polls the server until it
    // has taken the call in.
    api::sendCallOffer(*clients["ben"], direct, 77, CALL_MEDIA_AUDIO, QStringLiteral("v=0"));
    ASSERT_TRUE(waitUntil([&] { return devserver::callCounts(*server).ringing == 1; }));
    // Cat sits in a voice room where a media server can run here.
    const std::uint64_t lounge =
        devserver::createChat(server->store(), QStringLiteral("voice"), QStringLiteral("Lounge"), ids["cat"], {ids["cat"]});
    // Joining fails where no media server can run. The test then goes on and leaves out just the
    // checks on voice rooms.
    bool seated = true;
    try {
        await(api::joinVoice(cat, lounge));
    } catch (const ApiException&) {
        seated = false;
    }

    // The server's clock moves only by hand. Without this step no time would lie between the two
    // figures, and a rate per second needs some; here the traffic is spread over two seconds.
    clockMs += 2000;
    const AdminStatsResponse after = await(api::adminStats(cat));
    EXPECT_EQ(after.calls_ringing(), 1u);
    // Amy has not picked up, so the call counts as ringing and not as active.
    EXPECT_EQ(after.calls_active(), 0u);
    EXPECT_EQ(after.bucket_files(), 2u);
    EXPECT_EQ(after.bucket_bytes(), 1024u);
    if (seated) {
        EXPECT_EQ(after.voice_rooms_active(), 1u);
        EXPECT_EQ(after.voice_people(), 1u);
    }
    // The requests in between went over the loopback.
    EXPECT_GT(after.net_rx_bps(), 0u);
    // Just more than zero is asked for, because the exact number of bytes depends on the requests
    // made and their headers.
    EXPECT_GT(after.net_tx_bps(), 0u);
}

}  // namespace
}  // namespace kestu::tests
