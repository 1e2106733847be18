/*
 * Drives the account security page against a scripted server and checks what it sends and what it
 * then shows. The fixture answers security requests from its own fields and keeps a copy of each
 * in asked, so a test sets the fields, acts on the page, waits until it is no longer busy, and
 * then reads asked and the page. Building the page already sends one request, so asked[0] is that
 * first load and the first user action is asked[1].
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/screens/settings/account_security.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "tests/support/recording_url_launcher.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

class AccountSecurityTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // The handler reads the fields when a request arrives, not when it is registered. A test
        // can change hasPassword, providers or steamUrl between two requests and the next reply
        // follows.
        server.on(Envelope::kAccountSecurityRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            asked.push_back(request.account_security_request());
            Envelope reply;
            AccountSecurityResponse* response = reply.mutable_account_security_response();
            response->set_has_password(hasPassword);
            for (const std::string& p : providers)
                response->add_providers(p);
            const AccountSecurityRequest& r = request.account_security_request();
            if (r.has_service() && r.service().provider() == "steam")
                response->set_steam_link_url(steamUrl);
            // An error is used once: the reply that carries it clears it, so the request after it
            // succeeds unless the test sets nextError again.
            if (!nextError.empty()) {
                response->set_error(nextError);
                nextError.clear();
            }
            return reply;
        });
        signIn({{anna, QStringLiteral("tok-anna")}});
        window.resize(420, 800);
        // showPage() adds pages through window.layout(), which is null until this layout exists.
        new QVBoxLayout(&window);
    }

    void TearDown() override
    {
        // The token source is static, so one left in place would carry over into the next test.
        AccountSecurity::setGoogleTokenSource(nullptr);
        SessionFixture::TearDown();
    }

    // Returns once the first load has ended, so asked already holds that request. Adding the page
    // to the layout makes window its parent and owner.
    AccountSecurity* showPage(bool services)
    {
        auto* page = new AccountSecurity(services);
        window.layout()->addWidget(page);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle(page);
        return page;
    }

    void settle(AccountSecurity* page) { EXPECT_TRUE(tests::waitUntil([&] { return !page->busy(); })); }

    // On a null field the ASSERT leaves this helper, not the calling test, which goes on with a
    // recorded failure.
    void type(InsetField* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        field->lineEdit()->setText(text);
    }

    QWidget window;
    std::vector<AccountSecurityRequest> asked;
    bool hasPassword = true;
    std::vector<std::string> providers;
    std::string steamUrl = "https://steam.example.org/link?n=1";
    std::string nextError;
};

TEST(AccountSecurityTexts, EveryCodeHasItsTextAndUnknownCodesTheFailedOne)
{
    const AppLocalizations& s = appStrings();
    // Codes without a text of their own share the one for request_failed, so a code the page does
    // not know still reads as a failure.
    const std::pair<const char*, QString> cases[] = {
        {"password_mismatch", s.authErrPassMismatch()},
        {"password_length", s.accountPasswordLength()},
        {"wrong_password", s.accountWrongPassword()},
        {"password_changed", s.accountPasswordChangedElsewhere()},
        {"rate_limited", s.accountSecurityRateLimited()},
        {"identity_taken", s.accountServiceTaken()},
        {"request_failed", s.accountSecurityFailed()},
        {"teapot", s.accountSecurityFailed()},
        {"", s.accountSecurityFailed()},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(accountSecurityErrorText(QString::fromLatin1(code), s), text) << code;
}

TEST_F(AccountSecurityTest, DifferentNewPasswordsAreRefusedWithoutARequest)
{
    AccountSecurity* page = showPage(false);
    ASSERT_EQ(asked.size(), 1u);  // the first load
    type(page->currentField(), QStringLiteral("old-secret"));
    type(page->newField(), QStringLiteral("new-secret-1"));
    type(page->repeatField(), QStringLiteral("new-secret-2"));
    QTest::keyClick(page->saveButton(), Qt::Key_Return);
    // There is no reply to wait for, so the event loop runs for a moment to let a wrongly sent
    // request reach the server and be counted.
    QTest::qWait(30);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(page->shownError(), appStrings().authErrPassMismatch());

    // Matching: sent, with the current password.
    type(page->repeatField(), QStringLiteral("new-secret-1"));
    nextError = "wrong_password";
    QTest::keyClick(page->saveButton(), Qt::Key_Return);
    settle(page);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].password().current_password(), "old-secret");
    EXPECT_EQ(asked[1].password().new_password(), "new-secret-1");
    EXPECT_EQ(page->shownError(), appStrings().accountWrongPassword());
    // A refusal keeps what was typed.
    EXPECT_EQ(page->newField()->text(), QStringLiteral("new-secret-1"));
}

TEST_F(AccountSecurityTest, WithoutAPasswordThereIsNoCurrentFieldAndTheButtonAddsOne)
{
    hasPassword = false;
    AccountSecurity* page = showPage(false);
    EXPECT_EQ(page->currentField(), nullptr);
    ASSERT_NE(page->newField(), nullptr);
    type(page->newField(), QStringLiteral("fresh-secret"));
    type(page->repeatField(), QStringLiteral("fresh-secret"));
    QTest::keyClick(page->saveButton(), Qt::Key_Return);
    settle(page);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].password().current_password(), "");
    EXPECT_FALSE(page->errorCode().has_value());
    // Unlike a refusal, an accepted password is cleared from the field.
    EXPECT_EQ(page->newField()->text(), QString());
}

TEST_F(AccountSecurityTest, ATakenGoogleIdentityShowsItsTextAndStaysUnlinked)
{
    AccountSecurity::setGoogleTokenSource([]() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("id-token");
    });
    AccountSecurity* page = showPage(true);
    ASSERT_NE(page->serviceRow(QStringLiteral("apple")), nullptr);
    EXPECT_FALSE(page->serviceRow(QStringLiteral("apple"))->isActive());
    nextError = "identity_taken";
    QTest::keyClick(page->serviceRow(QStringLiteral("google")), Qt::Key_Return);
    settle(page);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].service().provider(), "google");
    EXPECT_EQ(asked[1].service().proof(), "id-token");
    EXPECT_EQ(page->shownError(), appStrings().accountServiceTaken());
    // An active row can still be used to link. After the refusal google stays active, whereas the
    // steam row in the next test turns inactive once the server lists it as linked.
    EXPECT_TRUE(page->serviceRow(QStringLiteral("google"))->isActive());

    // A declined sign-in sends nothing and shows nothing.
    AccountSecurity::setGoogleTokenSource([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    // The refusal's error is still shown when this second try starts, so the checks below also
    // prove that a new try clears it.
    QTest::keyClick(page->serviceRow(QStringLiteral("google")), Qt::Key_Return);
    settle(page);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(page->errorCode().has_value());
}

TEST_F(AccountSecurityTest, TheSteamWaitReloadsOnEachReturnUntilSteamIsLinked)
{
    auto launches = tests::recordLaunches();
    AccountSecurity* page = showPage(true);
    QTest::keyClick(page->serviceRow(QStringLiteral("steam")), Qt::Key_Return);
    settle(page);
    EXPECT_EQ(launches->opened, QList<QUrl>{QUrl(QString::fromStdString(steamUrl))});
    EXPECT_TRUE(page->steamWait());
    EXPECT_NE(page->refreshButton(), nullptr);

    // Request 1 was the load and 2 the link, so this return makes 3. The server still lists no
    // provider, which keeps the wait going.
    page->returnedToForeground();
    settle(page);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_TRUE(page->steamWait());

    providers = {"steam"};
    page->returnedToForeground();
    settle(page);
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_FALSE(page->steamWait());
    EXPECT_EQ(page->refreshButton(), nullptr);
    EXPECT_FALSE(page->serviceRow(QStringLiteral("steam"))->isActive());
    // The wait is over, so one more return must ask nothing and the count stays at 4.
    page->returnedToForeground();
    QTest::qWait(30);
    EXPECT_EQ(asked.size(), 4u);
}

TEST_F(AccountSecurityTest, ASteamAddressThatIsNoWebLinkIsNeverOpened)
{
    auto launches = tests::recordLaunches();
    // None of these has a web scheme. The page must show the general failure instead of handing
    // the address to the launcher or starting the wait.
    for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "steam://link"}) {
        SCOPED_TRACE(url);
        steamUrl = url;
        AccountSecurity* page = showPage(true);
        QTest::keyClick(page->serviceRow(QStringLiteral("steam")), Qt::Key_Return);
        settle(page);
        EXPECT_TRUE(launches->opened.isEmpty());
        EXPECT_FALSE(page->steamWait());
        EXPECT_EQ(page->shownError(), appStrings().accountSecurityFailed());
        EXPECT_EQ(page->refreshButton(), nullptr);
        // Takes this round's page away before the next showPage() adds another to the same layout.
        delete page;
    }
    // A browser that cannot start: the same.
    steamUrl = "https://steam.example.org/link";
    // This address is a proper web link and the launcher itself reports failure, so no wait may
    // start for a page that never opened.
    launches->succeeds = false;
    AccountSecurity* page = showPage(true);
    QTest::keyClick(page->serviceRow(QStringLiteral("steam")), Qt::Key_Return);
    settle(page);
    EXPECT_FALSE(page->steamWait());
    EXPECT_EQ(page->shownError(), appStrings().accountSecurityFailed());
}

TEST_F(AccountSecurityTest, AfterAnAccountSwitchThePageIsInert)
{
    AccountSecurity* page = showPage(true);
    ASSERT_EQ(asked.size(), 1u);
    // The page was built while anna was signed in. With boris in the session, load() and link()
    // must neither send a request nor leave busy set, or a page opened for one account could act
    // on the other.
    session().setUser(boris);
    EXPECT_FALSE(page->active());
    page->load();
    page->link(QStringLiteral("steam"));
    QTest::qWait(30);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(page->busy());
}

}  // namespace
}  // namespace kestu
