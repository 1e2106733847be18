/*
 * Runs sign-in, registration, account switching and sign-out against a scripted server, then
 * compares the session with what was stored. SetUp installs the usual answers for login, admin
 * stats and logout; a test replaces one by registering a new handler for the same request. Tokens
 * handed out at login are recorded as valid, so a later resume with them is accepted. Leaving an
 * account and opening the next are separate steps: the first updates the stored state and raises
 * the generation, and the second happens in tryResumeNow.
 */
#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>

#include "app/core/app_events.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "tests/support/session_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::futureOf;
using tests::makeUser;
using tests::settles;
using tests::waitUntil;

// Sign-in operations against a server that knows anna and boris by password.
class SessionSignInTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The password alone decides whether a login is accepted. The user is anna for her name
        // and boris for any other, and the token is built from the name, for example tok-anna.
        server.on(Envelope::kLoginRequest, [this](const Envelope& request) {
            Envelope reply;
            const auto& login = request.login_request();
            if (login.password() != "pw") {
                reply.mutable_error()->set_reason("wrong_password");
                return std::optional<Envelope>(reply);
            }
            const User& user = login.username() == "anna" ? anna : boris;
            const std::string token = "tok-" + login.username();
            // Without this entry the server would refuse the token when the account is resumed
            // after a switch.
            valid[token] = user;
            *reply.mutable_login_response()->mutable_user() = user;
            reply.mutable_login_response()->set_token(token);
            return std::optional<Envelope>(reply);
        });
        // This answer is what makes a signed-in account an admin with the staff role admin.
        server.on(Envelope::kAdminStatsRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_admin_stats_response()->set_admin(true);
            return std::optional<Envelope>(reply);
        });
        server.on(Envelope::kLogoutRequest, [](const Envelope&) {
            Envelope reply;
            // Touching the field selects it as the reply's payload; an empty envelope would not be
            // a logout response.
            reply.mutable_logout_response();
            return std::optional<Envelope>(reply);
        });
        // The flag is shared by the whole process, so it is cleared before and after each test.
        onboardingDue().setValue(false);
    }

    void TearDown() override
    {
        onboardingDue().setValue(false);
        SessionFixture::TearDown();
    }
};

TEST_F(SessionSignInTest, ALoginIsRememberedAndTheDeviceAnnounced)
{
    await(session().login(QStringLiteral("anna"), QStringLiteral("pw")));
    ASSERT_NE(session().user(), nullptr);
    EXPECT_EQ(session().user()->id(), 101u);
    EXPECT_EQ(session().token(), QStringLiteral("tok-anna"));
    EXPECT_EQ(session().api().socketState(), SocketState::connected);
    // A sign-in leaves the generation alone; it is raised when the start-up view has to open
    // something again.
    EXPECT_EQ(session().generation.value(), 0);
    EXPECT_EQ(storedIds(), std::vector<std::int64_t>{101});
    EXPECT_EQ(openToken(), QStringLiteral("tok-anna"));
    EXPECT_EQ(cachedUser()->id(), 101u);
    // The token belongs in the secret store, while the preference file may name the account but
    // not hold its token.
    EXPECT_FALSE(prefsFile().contains("tok-anna"));

    const auto info = server.waitForRequest(Envelope::kClientInfo);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->client_info().platform(), "linux");
    EXPECT_EQ(info->client_info().app_version(), "0.0.2.9_26");
    EXPECT_FALSE(info->client_info().device().empty());
    const QString installId = QString::fromStdString(info->client_info().install_id());
    // The install id is 32 lowercase hex digits, and the one sent must equal the one stored.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(installId).hasMatch())
        << installId.toStdString();
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.installId")), installId);
    // The role is learnt from a request of its own, so it may arrive after login has returned.
    ASSERT_TRUE(waitUntil([] { return session().isAdmin.value(); }));
    EXPECT_EQ(session().staffRole.value(), QStringLiteral("admin"));

    // The same install id after signing out and in again.
    await(session().logout());
    // Anna's device message is still on record and would satisfy the wait below, so the record is
    // emptied first.
    server.clearReceived();
    await(session().login(QStringLiteral("boris"), QStringLiteral("pw")));
    const auto again = server.waitForRequest(Envelope::kClientInfo);
    ASSERT_TRUE(again);
    EXPECT_EQ(QString::fromStdString(again->client_info().install_id()), installId);
}

TEST_F(SessionSignInTest, ARefusedLoginChangesNothingStored)
{
    // The reason given by the server reaches the caller unchanged, and neither the account list
    // nor the open token is written.
    EXPECT_EQ(failureOfTask(session().login(QStringLiteral("anna"), QStringLiteral("nope"))), "wrong_password");
    EXPECT_EQ(session().user(), nullptr);
    EXPECT_TRUE(storedIds().empty());
    EXPECT_FALSE(openToken());
}

TEST_F(SessionSignInTest, RegistrationWithAndWithoutConfirmation)
{
    // One handler serves both halves of the test: it captures this flag by reference and reads it
    // at each request.
    bool verify = true;
    server.on(Envelope::kRegisterRequest, [&](const Envelope&) {
        Envelope reply;
        auto* response = reply.mutable_register_response();
        // The reply carries a user and a token even when confirmation is required, so this flag
        // alone has to keep the client signed out.
        response->set_email_verification_required(verify);
        *response->mutable_user() = clara;
        response->set_token("tok-clara");
        return std::optional<Envelope>(reply);
    });
    // True means the address still has to be confirmed. Nobody is signed in, nothing is stored and
    // no onboarding is due.
    EXPECT_TRUE(await(
        session().registerAccount(QStringLiteral("clara"), QStringLiteral("c@x.org"), QStringLiteral("secret1"))));
    EXPECT_EQ(session().user(), nullptr);
    EXPECT_TRUE(storedIds().empty());
    EXPECT_FALSE(onboardingDue().value());

    verify = false;
    // False means the registration is complete: the account is opened and stored, and onboarding
    // becomes due.
    EXPECT_FALSE(await(
        session().registerAccount(QStringLiteral("clara"), QStringLiteral("c@x.org"), QStringLiteral("secret1"))));
    ASSERT_NE(session().user(), nullptr);
    EXPECT_EQ(session().user()->id(), 303u);
    EXPECT_EQ(session().token(), QStringLiteral("tok-clara"));
    EXPECT_EQ(storedIds(), std::vector<std::int64_t>{303});
    EXPECT_TRUE(onboardingDue().value());
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.settings.desktopDenoiser")), QStringLiteral("deepFilter"));
}

TEST_F(SessionSignInTest, CodeSignInRefusalsCarryTheirTexts)
{
    server.on(Envelope::kCodeLoginRequest, [](const Envelope& request) {
        Envelope reply;
        auto* response = reply.mutable_code_login_response();
        // The same request type is used twice: with no code it asks for one to be sent, and with a
        // code it tries to sign in.
        if (request.code_login_request().code().empty()) {
            response->set_sent(false);
        } else {
            *response->mutable_user() = makeUser(404, "dora");  // but no token
        }
        return std::optional<Envelope>(reply);
    });
    EXPECT_EQ(await(session().requestLoginCode(QStringLiteral("dora"))), QStringLiteral("no code was sent"));

    // A reply with a user but no token must count as a failure; otherwise an account would be
    // stored that could never be resumed.
    EXPECT_EQ(failureOfTask(session().loginWithCode(QStringLiteral("dora"), QStringLiteral("123456"))),
              "wrong or expired code");
    EXPECT_EQ(session().user(), nullptr);
    EXPECT_TRUE(storedIds().empty());
}

TEST_F(SessionSignInTest, GoogleSignInAsksForAUsernameFirst)
{
    server.on(Envelope::kGoogleAuthRequest, [&](const Envelope& request) {
        Envelope reply;
        auto* response = reply.mutable_google_auth_response();
        *response->mutable_user() = clara;
        response->set_token("tok-clara");
        // The reply says that a name is needed as long as the request brings none, although it
        // already holds a user and a token.
        response->set_needs_username(request.google_auth_request().username().empty());
        return std::optional<Envelope>(reply);
    });
    // True tells the caller to ask for a username and call again with the same id token. Until
    // then the received token is not used.
    EXPECT_TRUE(await(session().loginWithGoogle(QStringLiteral("id-token"))));
    EXPECT_EQ(session().user(), nullptr);
    EXPECT_TRUE(storedIds().empty());

    EXPECT_FALSE(await(session().loginWithGoogle(QStringLiteral("id-token"), QStringLiteral("clara"))));
    EXPECT_EQ(session().user()->id(), 303u);
    EXPECT_TRUE(onboardingDue().value());
}

TEST_F(SessionSignInTest, AddSwitchAndSignOut)
{
    await(session().login(QStringLiteral("anna"), QStringLiteral("pw")));
    ASSERT_TRUE(await(session().beginAddAccount()));
    // Anna's session is closed to make room for the sign-in, which raises the generation once; she
    // stays in the stored list.
    EXPECT_EQ(session().generation.value(), 1);
    await(session().login(QStringLiteral("boris"), QStringLiteral("pw")));
    EXPECT_FALSE(session().addingAccount());
    EXPECT_EQ(session().user()->id(), 202u);
    EXPECT_EQ(storedIds(), (std::vector<std::int64_t>{101, 202}));
    EXPECT_EQ(session().generation.value(), 1);  // a sign-in raises nothing

    // The switch only changes which account is stored as open. The resume that follows loads the
    // user and connects.
    ASSERT_TRUE(await(session().switchTo(101)));
    EXPECT_TRUE(tryResumeNow());
    EXPECT_EQ(session().user()->id(), 101u);
    ASSERT_TRUE(waitConnected());

    std::vector<std::int64_t> outboxCleared;
    // The hook receives the id of the account that is leaving. It must be a coroutine, and
    // co_return makes it one even though it awaits nothing. The vector it captures by reference
    // outlives both sign-outs.
    session().hooks.signingOut.push_back([&](std::int64_t id) -> QCoro::Task<void> {
        outboxCleared.push_back(id);
        co_return;
    });
    await(session().logout());
    EXPECT_EQ(outboxCleared, std::vector<std::int64_t>{101});
    EXPECT_EQ(server.received(Envelope::kLogoutRequest).size(), 1u);
    EXPECT_EQ(storedIds(), std::vector<std::int64_t>{202});
    EXPECT_EQ(openToken(), QStringLiteral("tok-boris"));  // the next account opens
    // The next account's token is already the open one, but no user is loaded until the start-up
    // view resumes.
    EXPECT_EQ(session().user(), nullptr);

    EXPECT_TRUE(tryResumeNow());
    ASSERT_TRUE(waitConnected());
    await(session().logout());
    EXPECT_TRUE(storedIds().empty());
    EXPECT_FALSE(openToken());
    EXPECT_FALSE(cachedUser());
    // The install id belongs to the device, not to an account, so it outlives the last sign-out.
    EXPECT_TRUE(prefs().getString(QStringLiteral("kestu.installId")));
    // With no account left there is nothing to resume, and the call says so.
    EXPECT_FALSE(tryResumeNow());
}

TEST_F(SessionSignInTest, WhatTheConnectionKeptForAnAccountGoesWithIt)
{
    server.on(Envelope::kSpaceRequest, [](const Envelope& request) {
        Envelope reply;
        auto* response = reply.mutable_space_response();
        response->mutable_space()->set_id(request.space_request().chat_id());
        response->mutable_config()->set_welcome("hello");
        return std::optional<Envelope>(reply);
    });
    signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    // The reply leaves a copy of the space's settings on the connection, where spaceConfigOf finds
    // it without another request.
    await(api::space(session().api(), 9));
    ASSERT_EQ(session().api().spaceConfigOf(9).welcome(), "hello");

    ASSERT_TRUE(await(session().switchTo(202)));
    // Space 9 was loaded for anna. After the switch it has to read as a default config with an
    // empty welcome, or boris would see her data.
    EXPECT_EQ(session().api().spaceConfigOf(9).welcome(), "");
}

TEST_F(SessionSignInTest, ASignOutThatCannotReachTheServerIsSentOnTheNextConnection)
{
    await(session().login(QStringLiteral("anna"), QStringLiteral("pw")));
    server.on(Envelope::kLogoutRequest, [](const Envelope&) { return std::nullopt; });  // never answered

    // The wrapper gives futureOf a task with a bool result. The lambda captures nothing, so its
    // coroutine can run on after the temporary lambda object is gone.
    auto signingOut = futureOf([]() -> QCoro::Task<bool> {
        auto out = session().logout();
        co_await out;
        co_return true;
    }());
    // The request must have gone out before the clock moves, so that the wait for an answer is
    // already running.
    ASSERT_TRUE(server.waitForRequest(Envelope::kLogoutRequest));
    // After 3 seconds without an answer the sign-out completes anyway. The account is gone
    // locally, and its token is remembered for a later attempt.
    clock.advance(3'000);
    ASSERT_TRUE(settles(signingOut));
    EXPECT_EQ(await(session().pendingLogouts()), QStringList{QStringLiteral("tok-anna")});
    EXPECT_TRUE(storedIds().empty());

    // Next run: the sign-out is still remembered and goes out on a
    // connection of its own once the client is connected again.
    setSession(std::make_unique<Session>());
    server.on(Envelope::kLogoutRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_logout_response();
        return std::optional<Envelope>(reply);
    });
    server.clearReceived();
    // Taken before the login, so the difference counts just the connections opened from here on.
    const int connectionsBefore = server.connectionCount();
    await(session().login(QStringLiteral("boris"), QStringLiteral("pw")));
    ASSERT_TRUE(server.waitForRequest(Envelope::kLogoutRequest));
    // Boris signs in by password and needs no resume, so the one resume on record comes from the
    // connection that signs anna out.
    const auto resumes = server.received(Envelope::kResumeRequest);
    ASSERT_EQ(resumes.size(), 1u);
    EXPECT_EQ(resumes[0].resume_request().token(), "tok-anna");
    EXPECT_EQ(server.connectionCount(), connectionsBefore + 2);  // boris's and the errand's
    ASSERT_TRUE(waitUntil([&] {
        // pendingLogouts is asynchronous, and its result may be read once it has settled, so the
        // order of the two conditions matters.
        auto pending = futureOf(session().pendingLogouts());
        return settles(pending) && pending.result().isEmpty();
    }));
    // Signing anna out on a second connection must leave boris's user and socket as they were.
    EXPECT_EQ(session().user()->id(), 202u);
    EXPECT_EQ(session().api().socketState(), SocketState::connected);
}

TEST_F(SessionSignInTest, ASignOutWhileOfflineIsRememberedWithoutWaiting)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    server.dropConnections();
    // Dropping the connections is noticed later by the client, so the test waits until the session
    // knows that it is offline.
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::reconnecting; }));
    // The clock is never advanced here, so this completes only if sign-out does not wait for an
    // answer while offline.
    await(session().logout());
    EXPECT_TRUE(server.received(Envelope::kLogoutRequest).empty());
    // Read as often as a sending and a further sign-out read it: still there.
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(await(session().pendingLogouts()), QStringList{QStringLiteral("tok-anna")}) << "read " << read;
    // The start-up view is told about the sign-out even though the server has not heard of it yet.
    EXPECT_EQ(session().generation.value(), 1);
}

}  // namespace
}  // namespace kestu
