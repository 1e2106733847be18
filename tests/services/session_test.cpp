/*
 * Follows a session from start-up through reconnects, switches and refusals, and checks what stays
 * stored after each. Tests usually write the account list and the open account first, then resume:
 * a cached user opens at once, and without one the server must answer. A refusal that condemns the
 * token removes the account, while other refusals and timeouts keep it. The generation counts the
 * times the start-up view must resume again. A fake clock drives timeouts and reconnects, so a
 * test waits for the expected state before moving time on. Smaller tables check the device text
 * and the refusal reasons.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "app/core/device_name.h"
#include "app/core/locale.h"
#include "app/core/secret_store.h"
#include "app/media/media.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "tests/support/log_capture.h"
#include "tests/support/session_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::base64Of;
using tests::FakeClock;
using tests::futureOf;
using tests::settles;
using tests::waitUntil;

class SessionTest : public tests::SessionFixture {};

TEST_F(SessionTest, ResumesAtOnceFromTheCachedUserThenConfirmsOverTheNetwork)
{
    storeAccounts({{anna, QStringLiteral("tok-anna")}});
    storeOpen(QStringLiteral("tok-anna"), anna);
    User renamed = anna;
    renamed.set_name("Anna K.");
    // The server knows another name than the cache does, so the name shown tells which of the two
    // copies is in use.
    valid["tok-anna"] = renamed;

    EXPECT_TRUE(tryResumeNow());
    ASSERT_NE(session().user(), nullptr);
    EXPECT_EQ(session().user()->name(), "Anna");  // the cached copy, before any reply
    EXPECT_TRUE(session().fromCache());
    EXPECT_EQ(session().token(), QStringLiteral("tok-anna"));

    ASSERT_TRUE(waitConnected());
    EXPECT_FALSE(session().fromCache());
    EXPECT_EQ(session().user()->name(), "Anna K.");
    // Showing the cached user and confirming it over the network together cost one resume request.
    ASSERT_EQ(server.received(Envelope::kResumeRequest).size(), 1u);
    EXPECT_EQ(server.received(Envelope::kResumeRequest)[0].resume_request().token(), "tok-anna");
    // The confirmed user is also written back to the cache, which may happen slightly after the
    // socket is connected.
    ASSERT_TRUE(waitUntil([&] { return cachedUser() && cachedUser()->name() == "Anna K."; }));
    EXPECT_EQ(session().generation.value(), 0);
}

TEST_F(SessionTest, ResumesOverTheNetworkWithoutACachedUser)
{
    storeAccounts({{anna, QStringLiteral("tok-anna")}});
    // With no cached user stored, the resume cannot finish before the server has answered.
    storeOpen(QStringLiteral("tok-anna"), std::nullopt);
    valid["tok-anna"] = anna;
    int networkWaits = 0;

    EXPECT_TRUE(await(session().tryResume([&] { ++networkWaits; })));
    // The callback tells the caller that a network wait has begun. It runs once for one resume.
    EXPECT_EQ(networkWaits, 1);
    ASSERT_NE(session().user(), nullptr);
    EXPECT_EQ(session().user()->id(), 101u);
    EXPECT_FALSE(session().fromCache());
    EXPECT_EQ(session().api().socketState(), SocketState::connected);
    ASSERT_TRUE(cachedUser());
    EXPECT_EQ(cachedUser()->id(), 101u);
}

TEST_F(SessionTest, AnAcceptedAccountAsksForTheUploadLimitWithItsToken)
{
    // Registered before the sign-in, because the limit is asked for as soon as the account is
    // accepted. The body is the bare number as text.
    server.onHttp("GET", "/upload/limit", [](const tests::HttpRequest&) {
        return tests::HttpResponse{200, {}, "2048"};
    });
    signIn({{anna, QStringLiteral("tok-anna")}});
    ASSERT_TRUE(waitUntil([] { return media().uploadLimit() == 2048; }));
    const auto asked = server.httpRequests("/upload/limit");
    ASSERT_FALSE(asked.empty());
    // The newest request is the one checked, since an earlier one may have been sent already.
    EXPECT_EQ(asked.back().headers.at("authorization"), "Bearer tok-anna");
    EXPECT_EQ(mediaToken(), QStringLiteral("tok-anna"));
}

TEST_F(SessionTest, PresencePushesAndLanguageChangesFlowWhileSignedIn)
{
    signIn({{anna, QStringLiteral("tok-anna")}});

    // Sent by the server unasked, so it tests the path from the socket into the presence store
    // without any request.
    Envelope push;
    push.mutable_presence()->set_user_id(55);
    push.mutable_presence()->set_online(false);
    push.mutable_presence()->set_last_seen(1234);
    server.push(push);
    ASSERT_TRUE(waitUntil([] { return presenceStore().lastSeen(55) == 1234; }));

    // Emptying the record makes sure that the message found next was sent after the language
    // changed.
    server.clearReceived();
    setLocale(Locale{"de", {}, {}});
    const auto sent = server.waitForRequest(Envelope::kUserLocale);
    // The locale is restored before the assertion. A failed ASSERT leaves the test at once, and
    // German would then stay set for the tests that follow.
    setLocale(std::nullopt);
    resetLocaleState();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->user_locale().language(), "de");
}

TEST_F(SessionTest, ANetworkResumeGivesUpAfterSixSecondsAndDeletesNothing)
{
    storeAccounts({{anna, QStringLiteral("tok-anna")}});
    storeOpen(QStringLiteral("tok-anna"), std::nullopt);
    // Returning nothing leaves the request without an answer, so just the timeout can end the
    // resume.
    server.on(Envelope::kResumeRequest, [](const Envelope&) { return std::nullopt; });

    auto resumed = futureOf(session().tryResume());
    ASSERT_TRUE(server.waitForRequest(Envelope::kResumeRequest));
    // The limit is checked from both sides: still waiting at 5,999 ms, finished with false at
    // 6,000 ms.
    clock.advance(5'999);
    EXPECT_FALSE(resumed.isDone());
    clock.advance(1);
    ASSERT_TRUE(settles(resumed));
    EXPECT_FALSE(resumed.result());
    // Silence says nothing about the token, so the account, the open token and the session's token
    // all stay.
    EXPECT_EQ(session().token(), QStringLiteral("tok-anna"));
    EXPECT_EQ(storedIds(), std::vector<std::int64_t>{101});
    EXPECT_EQ(openToken(), QStringLiteral("tok-anna"));

    // A fresh socket tries again; once it is signed in the start-up view is
    // told, and shows the account from the cache.
    server.on(Envelope::kResumeRequest, [&](const Envelope&) {
        Envelope reply;
        *reply.mutable_resume_response()->mutable_user() = anna;
        return std::optional<Envelope>(reply);
    });
    clock.advance(500);
    ASSERT_TRUE(waitConnected());
    // The first resume has already returned false, so raising the generation is the way to tell
    // the start-up view that the account can be shown after all.
    ASSERT_TRUE(waitUntil([&] { return session().generation.value() == 1; }));
    // The start-up view resumes again: the live socket already carries this
    // token, so nothing is reopened and nothing in flight is cut.
    const auto socket = session().api().socketSerial();
    const auto resumes = server.received(Envelope::kResumeRequest).size();
    server.on(Envelope::kPing, [](const Envelope&) {
        Envelope reply;
        reply.mutable_pong()->set_text("pong");
        return std::optional<Envelope>(reply);
    });
    // A request is left in flight on purpose: reopening the socket would make it fail.
    auto inFlight = futureOf(session().api().ping());
    EXPECT_TRUE(tryResumeNow());
    EXPECT_EQ(session().user()->id(), 101u);
    ASSERT_TRUE(settles(inFlight));
    EXPECT_NO_THROW(inFlight.result());
    EXPECT_EQ(session().api().socketSerial(), socket);
    EXPECT_EQ(session().api().socketState(), SocketState::connected);
    EXPECT_EQ(server.received(Envelope::kResumeRequest).size(), resumes);
}

TEST_F(SessionTest, ARefusedTokenAtStartWithOneAccountSignsOut)
{
    storeAccounts({{anna, QStringLiteral("tok-anna")}});
    storeOpen(QStringLiteral("tok-anna"), std::nullopt);

    // No token has been entered as valid, so the server refuses this one for good and the account
    // is removed in the same call.
    EXPECT_FALSE(tryResumeNow());
    EXPECT_TRUE(session().accounts().empty());
    EXPECT_TRUE(storedIds().empty());
    EXPECT_FALSE(openToken());
    EXPECT_FALSE(cachedUser());
    EXPECT_FALSE(session().token());
    // The account's own copy of the token must go as well, not just the one for the open account.
    EXPECT_FALSE(await(secretStore().read(QStringLiteral("kestu.accounts.token.101"))));
}

TEST_F(SessionTest, ARefusedTokenAtStartOpensTheNextAccountInTheSameCall)
{
    storeAccounts({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    storeOpen(QStringLiteral("tok-anna"), std::nullopt);
    // Boris's token alone is valid. The refusal of anna's must lead on to his account instead of
    // to the sign-in screens.
    valid["tok-boris"] = boris;

    EXPECT_TRUE(tryResumeNow());
    ASSERT_NE(session().user(), nullptr);
    EXPECT_EQ(session().user()->id(), 202u);
    EXPECT_EQ(storedIds(), std::vector<std::int64_t>{202});
    EXPECT_EQ(openToken(), QStringLiteral("tok-boris"));
}

TEST_F(SessionTest, APassingRefusalKeepsTheAccountAndTriesAgainLater)
{
    storeAccounts({{anna, QStringLiteral("tok-anna")}});
    storeOpen(QStringLiteral("tok-anna"), std::nullopt);
    // This reason does not condemn the token, so the call fails without deleting anything. The
    // table of reasons at the end shows which ones do.
    server.refuse(Envelope::kResumeRequest, QStringLiteral("server busy, try again"));

    EXPECT_FALSE(tryResumeNow());
    EXPECT_EQ(storedIds(), std::vector<std::int64_t>{101});
    EXPECT_EQ(openToken(), QStringLiteral("tok-anna"));
    EXPECT_EQ(session().token(), QStringLiteral("tok-anna"));

    // The connection keeps trying; once the server accepts, the account is
    // back and the start-up view is told to show it.
    server.on(Envelope::kResumeRequest, [&](const Envelope&) {
        Envelope reply;
        *reply.mutable_resume_response()->mutable_user() = anna;
        return std::optional<Envelope>(reply);
    });
    // Moving the clock on lets the next connection attempt run, which now meets the new handler.
    clock.advance(500);
    ASSERT_TRUE(waitConnected());
    ASSERT_NE(session().user(), nullptr);
    EXPECT_EQ(session().user()->id(), 101u);
    ASSERT_TRUE(waitUntil([&] { return session().generation.value() == 1; }));
    EXPECT_TRUE(cachedUser());
    EXPECT_TRUE(tryResumeNow());
}

TEST_F(SessionTest, ThePassingRefusalAfterAReconnectKeepsTheAccount)
{
    signIn({{anna, QStringLiteral("tok-anna")}});

    // Set before the connections drop, so that the first resume after the reconnect already meets
    // the refusal.
    server.refuse(Envelope::kResumeRequest, QStringLiteral("internal error"));
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return !session().api().hasSocket(); }));
    clock.advance(500);
    ASSERT_TRUE(server.waitForRequest(Envelope::kResumeRequest));
    // The test expects nothing to change, so any wrong reaction gets time to show itself before
    // the checks.
    FakeClock::settle();
    EXPECT_EQ(session().generation.value(), 0);
    EXPECT_EQ(storedIds(), std::vector<std::int64_t>{101});
    EXPECT_EQ(session().token(), QStringLiteral("tok-anna"));
    // The user is already on screen and stays there; a passing refusal must not empty the view.
    EXPECT_NE(session().user(), nullptr);
}

TEST_F(SessionTest, SignsInAgainAfterEveryReconnect)
{
    signIn({{anna, QStringLiteral("tok-anna")}});

    for (int round = 0; round < 2; ++round) {
        server.dropConnections();
        // The client has to notice the loss before time moves, or the clock could be advanced
        // before the retry is scheduled.
        ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::reconnecting; }));
        clock.advance(500);
        ASSERT_TRUE(waitConnected()) << round;
    }
    const auto resumes = server.received(Envelope::kResumeRequest);
    // One resume comes from the first sign-in and one from each of the two rounds.
    ASSERT_EQ(resumes.size(), 3u);
    for (const auto& resume : resumes)
        EXPECT_EQ(resume.resume_request().token(), "tok-anna");
    // A user was shown throughout, so the start-up view has nothing to reopen and the generation
    // stays at 0.
    EXPECT_EQ(session().generation.value(), 0);
}

TEST_F(SessionTest, TheBlockListIsReloadedAfterEveryReSignIn)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kBlockListRequest).size() == 1; }));
    for (std::size_t round = 1; round <= 2; ++round) {
        server.dropConnections();
        ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::reconnecting; }));
        clock.advance(500);
        ASSERT_TRUE(waitConnected()) << round;
        // One request came from the sign-in, so round 1 expects 2 in all and round 2 expects 3.
        EXPECT_TRUE(waitUntil([&] { return server.received(Envelope::kBlockListRequest).size() == round + 1; }))
            << "round " << round;
    }
}

TEST_F(SessionTest, ATokenRefusedAfterAReconnectDropsThatAccountAndOpensTheNext)
{
    signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});

    valid.erase("tok-anna");  // revoked on the server meanwhile
    server.dropConnections();
    clock.advance(500);
    ASSERT_TRUE(waitUntil([] { return session().generation.value() == 1; }));
    // The refusal arrives on a running session, yet the outcome matches one at start: anna is
    // removed and boris becomes the open account. He is not loaded until the start-up view
    // resumes.
    EXPECT_EQ(storedIds(), std::vector<std::int64_t>{202});
    EXPECT_EQ(openToken(), QStringLiteral("tok-boris"));
    EXPECT_EQ(session().user(), nullptr);

    EXPECT_TRUE(tryResumeNow());  // what the start-up view does next
    EXPECT_EQ(session().user()->id(), 202u);
}

TEST_F(SessionTest, SwitchingOpensAnotherStoredAccount)
{
    signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    // Something known through anna's connection, used below to show that a switch empties the
    // presence store.
    Presence seen;
    seen.set_user_id(7);
    seen.set_online(true);
    presenceStore().apply(seen);

    EXPECT_FALSE(await(session().switchTo(101)));  // the open one
    EXPECT_FALSE(await(session().switchTo(999)));  // not stored
    // Both refused switches leave the generation alone, so the start-up view does not rebuild for
    // nothing.
    EXPECT_EQ(session().generation.value(), 0);

    bool inCall = true;
    // The hook reads the flag at each call, so the same switch is refused first and allowed once
    // the flag is cleared.
    session().hooks.busy.push_back([&] { return inCall; });
    EXPECT_FALSE(await(session().switchTo(202)));
    inCall = false;

    EXPECT_TRUE(await(session().switchTo(202)));
    EXPECT_EQ(session().generation.value(), 1);
    EXPECT_EQ(session().user(), nullptr);
    EXPECT_FALSE(presenceStore().isOnline(7));
    // The switch closes the old socket and stores boris as the open account with his cached user.
    // Connecting as him is left to the resume below.
    EXPECT_EQ(session().api().socketState(), SocketState::disconnected);
    EXPECT_EQ(openToken(), QStringLiteral("tok-boris"));
    EXPECT_EQ(cachedUser()->id(), 202u);
    EXPECT_EQ(storedIds(), (std::vector<std::int64_t>{101, 202}));

    EXPECT_TRUE(tryResumeNow());
    EXPECT_EQ(session().user()->id(), 202u);
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(server.received(Envelope::kResumeRequest).back().resume_request().token(), "tok-boris");
}

TEST_F(SessionTest, AReplyForAnAccountBeingLeftChangesNothing)
{
    storeAccounts({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    storeOpen(QStringLiteral("tok-anna"), std::nullopt);
    // Requests are kept here unanswered, so the test can choose the moment at which the reply
    // arrives.
    std::vector<Envelope> held;
    server.on(Envelope::kResumeRequest, [&](const Envelope& request) {
        held.push_back(request);
        return std::nullopt;
    });
    auto resumed = futureOf(session().tryResume());
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));

    // Leaving takes a while (a voice room is being left): the reply for
    // anna arrives meanwhile, on the socket that is still open.
    Completer<bool> voiceLeft;
    session().hooks.leaving.push_back([voiceLeft]() -> QCoro::Task<void> {
        // Held in a local variable, so the future lives in the coroutine for as long as it waits.
        auto done = voiceLeft.future();
        co_await done;
    });
    auto switched = futureOf(session().switchTo(202));
    // Lets the switch get as far as the hook, so the reply below arrives while anna is being left.
    FakeClock::settle();
    Envelope refusal;
    // At any other time this reason would remove the account. Here the reply belongs to an account
    // that is being left, so the resume ends with false and the list stays whole.
    refusal.mutable_error()->set_reason("invalid token");
    server.reply(held[0], refusal);
    ASSERT_TRUE(settles(resumed));
    EXPECT_FALSE(resumed.result());
    EXPECT_EQ(storedIds(), (std::vector<std::int64_t>{101, 202}));  // anna is not dropped

    voiceLeft.complete(true);
    ASSERT_TRUE(settles(switched));
    EXPECT_TRUE(switched.result());
    EXPECT_EQ(openToken(), QStringLiteral("tok-boris"));
    EXPECT_EQ(session().generation.value(), 1);
}

TEST_F(SessionTest, AddingAnAccountUpToFiveAndCancelling)
{
    std::vector<Account> five;
    // Ids 1 to 5, with tokens tok-1 to tok-5, fill the account list to its limit.
    for (std::uint64_t id = 1; id <= 5; ++id)
        five.push_back({tests::makeUser(id, "user" + std::to_string(id)), QStringLiteral("tok-%1").arg(id)});
    storeAccounts(five);
    storeOpen(QStringLiteral("tok-1"), five[0].user);
    EXPECT_TRUE(tryResumeNow());
    // A sixth account is refused before anything is closed, so the session does not enter the
    // adding state.
    EXPECT_FALSE(await(session().beginAddAccount()));
    EXPECT_FALSE(session().addingAccount());

    // The first four accounts, which leaves room for one. The new session below has to read this
    // shorter list afresh.
    storeAccounts({five.begin(), five.begin() + 4});
    setSession(std::make_unique<Session>());
    storeOpen(QStringLiteral("tok-2"), five[1].user);
    EXPECT_TRUE(tryResumeNow());
    EXPECT_TRUE(await(session().beginAddAccount()));
    EXPECT_TRUE(session().addingAccount());
    // The account that was open is remembered, so that cancelling can return to it.
    EXPECT_EQ(session().accountBeforeAdding(), 2);
    EXPECT_EQ(session().generation.value(), 1);
    // The open token and the cached user are cleared while all four accounts stay stored. That is
    // why a resume finds nothing to open and the sign-in screens appear.
    EXPECT_FALSE(openToken());
    EXPECT_FALSE(cachedUser());
    EXPECT_EQ(storedIds().size(), 4u);
    EXPECT_FALSE(tryResumeNow());  // the sign-in screens show

    await(session().cancelAddAccount());
    EXPECT_FALSE(session().addingAccount());
    // Entering and cancelling each raise the generation, since the start-up view has to change
    // both times.
    EXPECT_EQ(session().generation.value(), 2);
    EXPECT_EQ(openToken(), QStringLiteral("tok-2"));
    EXPECT_TRUE(tryResumeNow());
    EXPECT_EQ(session().user()->id(), 2u);
}

// A desktop secret service in memory that may be missing for a run.
struct MemoryService {
    // Read at each call, so changing it also affects a store that has already been built on this
    // service.
    bool up = true;
    QHash<QString, QString> secrets;
};

// Answers from the shared service while it is up and reports unavailable while it is down, without
// touching the secrets it holds. They are there again when the service comes back.
class MemoryBackend final : public SecretBackend {
public:
    explicit MemoryBackend(std::shared_ptr<MemoryService> service)
        : _s(std::move(service))
    {
    }
    QCoro::Task<Result> read(QString key) override
    {
        if (!_s->up)
            co_return Result{Outcome::unavailable, {}, QStringLiteral("no service")};
        if (!_s->secrets.contains(key))
            co_return Result{Outcome::notFound, {}, {}};
        co_return Result{Outcome::ok, _s->secrets.value(key), {}};
    }
    QCoro::Task<Result> write(QString key, QString value) override
    {
        if (!_s->up)
            co_return Result{Outcome::unavailable, {}, QStringLiteral("no service")};
        _s->secrets.insert(key, value);
        co_return Result{};
    }
    QCoro::Task<Result> remove(QString key) override
    {
        if (!_s->up)
            co_return Result{Outcome::unavailable, {}, QStringLiteral("no service")};
        co_return Result{_s->secrets.remove(key) ? Outcome::ok : Outcome::notFound, {}, {}};
    }

private:
    using Outcome = SecretBackend::Outcome;
    std::shared_ptr<MemoryService> _s;
};

TEST_F(SessionTest, AnAccountWhoseTokenCannotBeReadThisRunStaysStored)
{
    auto service = std::make_shared<MemoryService>();
    const auto newRun = [&](bool serviceUp) {
        // The old session goes first, so that nothing uses the store while it is replaced. The
        // service state is set before the new store is built, and the new session is made last, so
        // it finds everything in place.
        setSession(nullptr);
        folder.restart();
        service->up = serviceUp;
        setSecretStore(std::make_unique<SecretStore>(std::make_unique<MemoryBackend>(service), folder.path()));
        setSession(std::make_unique<Session>());
        // The callback belongs to the session's own api object, so it has to be set again for
        // every new session.
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    };
    // Sorted ids make the comparisons independent of the order in which accounts are listed.
    const auto ids = [](const std::vector<Account>& accounts) {
        std::vector<std::int64_t> list;
        for (const auto& account : accounts)
            list.push_back(account.id());
        std::sort(list.begin(), list.end());
        return list;
    };
    // Replaces the fixture's answer: any login signs in clara, and her token is accepted in later
    // runs.
    server.on(Envelope::kLoginRequest, [this](const Envelope&) {
        Envelope reply;
        *reply.mutable_login_response()->mutable_user() = clara;
        reply.mutable_login_response()->set_token("tok-clara");
        valid["tok-clara"] = clara;
        return std::optional<Envelope>(reply);
    });
    valid["tok-anna"] = anna;
    valid["tok-boris"] = boris;

    newRun(true);
    storeAccounts({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    // One secret for each account, both held by the service and therefore out of reach once it is
    // down.
    ASSERT_EQ(service->secrets.size(), 2);

    // No secret service this run: nothing stored can be resumed, but a new
    // sign-in writes the account list.
    newRun(false);
    EXPECT_FALSE(tryResumeNow());
    // The session offers accounts whose token it can read, while storedIds reports the list as
    // written. In this run the two differ.
    EXPECT_TRUE(session().accounts().empty()) << "not offered without a token";
    // The sign-in rewrites the stored list. It must carry anna and boris along, though the session
    // does not show them, or they would be lost for good.
    await(session().login(QStringLiteral("clara"), QStringLiteral("pw")));
    EXPECT_EQ(ids(session().accounts()), (std::vector<std::int64_t>{303}));
    auto stored = storedIds();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::int64_t>{101, 202, 303})) << "kept untouched";

    newRun(true);
    EXPECT_TRUE(tryResumeNow());
    // With the service back, all three tokens can be read, including the one clara received while
    // it was missing.
    EXPECT_EQ(ids(session().accounts()), (std::vector<std::int64_t>{101, 202, 303}));
}

TEST_F(SessionTest, DamagedStoredDataNeverStopsTheStart)
{
    // A list that cannot be read as an array is rebuilt from the open account, giving 101. The
    // third case is a proper array whose two elements are both bad, so it is left empty and not
    // rebuilt.
    const struct {
        const char* accounts;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"not json", {101}},               // rebuilt from the open account
        {"{\"uid\": 1}", {101}},           // not an array: rebuilt too
        {"[1, {\"user\": \"%%%\"}]", {}},  // bad elements dropped
    };
    for (const auto& c : cases) {
        setSession(std::make_unique<Session>());
        prefs().setString(QStringLiteral("kestu.accounts"), QString::fromLatin1(c.accounts));
        // Stored again in every round, because the rebuild depends on the open token and its
        // cached user.
        storeOpen(QStringLiteral("tok-anna"), anna);
        tryResumeNow();
        std::vector<std::int64_t> ids;
        for (const auto& account : session().accounts())
            ids.push_back(account.id());
        EXPECT_EQ(ids, c.expected) << c.accounts;
    }
}

TEST_F(SessionTest, TokensStayOutOfThePreferenceFile)
{
    storeAccounts({{anna, QStringLiteral("tok-anna-secret")}});
    storeOpen(QStringLiteral("tok-anna-secret"), std::nullopt);
    valid["tok-anna-secret"] = anna;
    EXPECT_TRUE(tryResumeNow());
    const QByteArray file = prefsFile();
    // Finding the list shows that the file was really written; without this, the check for the
    // missing token would prove little.
    EXPECT_TRUE(file.contains("kestu.accounts"));
    EXPECT_FALSE(file.contains("tok-anna-secret"));
}

TEST_F(SessionTest, TokensNeverReachTheLog)
{
    tests::LogCapture log;
    storeAccounts({{anna, QStringLiteral("tok-anna-secret")}});
    storeOpen(QStringLiteral("tok-anna-secret"), std::nullopt);
    // The server's own reason repeats the token, so hiding the places where the client logs it
    // would not be enough.
    server.refuse(Envelope::kResumeRequest, QStringLiteral("busy with tok-anna-secret"));
    EXPECT_FALSE(tryResumeNow());
    ASSERT_EQ(log.count(QStringLiteral("session: the server refused the stored account")), 1);
    EXPECT_EQ(log.count(QStringLiteral("tok-anna-secret")), 0);
    // The marker shows that the reason was logged with just the token replaced, not left out
    // altogether.
    EXPECT_EQ(log.count(QStringLiteral("[redacted]")), 1);
}

TEST_F(SessionTest, TokensLeftInThePreferenceFileMoveIntoTheSecretStore)
{
    auto list = nlohmann::ordered_json::array();
    // An entry in the layout that kept the token beside the user, who is stored as base64 of the
    // serialized message.
    list.push_back({{"uid", 101}, {"name", "Anna"}, {"token", "tok-old"}, {"user", base64Of(anna).toStdString()}});
    prefs().setString(QStringLiteral("kestu.accounts"), QString::fromStdString(list.dump()));
    // The same token also sits under the key for the open account, so there are two copies to
    // move.
    prefs().setString(QStringLiteral("kestu.session.token"), QStringLiteral("tok-old"));
    prefs().setString(QStringLiteral("kestu.session.user"), base64Of(anna));

    EXPECT_TRUE(tryResumeNow());
    EXPECT_EQ(session().token(), QStringLiteral("tok-old"));
    // Neither copy may remain in the preferences. Both are found in the secret store instead,
    // under the open account and under the key ending in 101.
    EXPECT_FALSE(prefsFile().contains("tok-old"));
    EXPECT_EQ(openToken(), QStringLiteral("tok-old"));
    EXPECT_EQ(await(secretStore().read(QStringLiteral("kestu.accounts.token.101"))), QStringLiteral("tok-old"));
}

TEST(DeviceTextTest, ProductAndHostJoinedWithAMiddleDot)
{
    // The dot appears when both parts exist, and one part alone is used as it is. A product of one
    // space counts as empty, and with no host either the text falls back to linux.
    const struct {
        const char* product;
        const char* host;
        const char* text;
    } cases[] = {
        {"Debian GNU/Linux 12 (bookworm)", "desk", "Debian GNU/Linux 12 (bookworm) \u00b7 desk"},
        {"Debian GNU/Linux 12 (bookworm)", "", "Debian GNU/Linux 12 (bookworm)"},
        {"", "desk", "desk"},
        {" ", "", "linux"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceText(QString::fromUtf8(c.product), QString::fromUtf8(c.host)), QString::fromUtf8(c.text))
            << c.product << "|" << c.host;
    // The real device text depends on the machine running the test, so it is merely required not
    // to be empty.
    const auto [device, platform] = await(describeThisDevice());
    EXPECT_FALSE(device.isEmpty());
    EXPECT_EQ(platform, QStringLiteral("linux"));
}

TEST(RefusalTest, OnlyARefusalThatCondemnsTheTokenCounts)
{
    // A match leads to the removal of an account, so unclear reasons must not count. Case and
    // underscores make no difference, as Token expired and invalid_token show. The word invalid is
    // not enough by itself: invalid request is not a verdict on the token, and neither is an empty
    // reason.
    const struct {
        const char* reason;
        bool rejects;
    } cases[] = {
        {"invalid token", true},
        {"invalid_token", true},
        {"Token expired", true},
        {"session not found", true},
        {"unauthorized", true},
        {"token revoked", true},
        {"server busy", false},
        {"internal error", false},
        {"rate_limited", false},
        {"invalid request", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalRejectsToken(QString::fromLatin1(c.reason)), c.rejects) << c.reason;
}

}  // namespace
}  // namespace kestu
