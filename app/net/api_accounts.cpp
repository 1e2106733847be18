// The routines of accounts, sign-in, presence and mini-app data.
#include "app/net/api_accounts.h"

#include "app/net/api_call.h"
#include "app/net/api_results.h"
#include "app/protocol/account.h"

namespace kestu {

using apicall::ask;
using apicall::utf8;

// The reply brings the user but no token is read from it, so the result repeats the one passed in.
// The third value is the serial of the socket the reply came on, which markHealthy needs.
QCoro::Task<AuthResult> api::resume(ApiService& api, QString token)
{
    Envelope request;
    request.mutable_resume_request()->set_token(utf8(token));
    auto asking = apicall::signIn(api, std::move(request), Envelope::kResumeResponse);
    const auto signedIn = co_await asking;
    co_return AuthResult{signedIn.first.resume_response().user(), token, signedIn.second};
}

// The strings are taken by value, here and in the other coroutines, because the coroutine keeps
// its own copies while it waits and the caller's may be gone by then.
QCoro::Task<AuthResult> api::login(ApiService& api, QString username, QString password)
{
    Envelope request;
    auto* login = request.mutable_login_request();
    login->set_username(utf8(username));
    login->set_password(utf8(password));
    auto asking = apicall::signIn(api, std::move(request), Envelope::kLoginResponse);
    const auto [reply, socket] = co_await asking;
    // A reference into reply, which lives in the coroutine until it returns. The result copies
    // what it needs out of it.
    const LoginResponse& response = reply.login_response();
    // A sign-in without a token is no sign-in: nothing may store it.
    if (response.token().empty())
        throw ApiException(QString::fromLatin1(apicall::kUnexpectedReply));
    co_return AuthResult{response.user(), QString::fromStdString(response.token()), socket};
}

QCoro::Task<RegisterResult> api::registerAccount(ApiService& api, QString username, QString email, QString password)
{
    Envelope request;
    auto* registration = request.mutable_register_request();
    registration->set_username(utf8(username));
    registration->set_email(utf8(email));
    registration->set_password(utf8(password));
    auto asking = apicall::signIn(api, std::move(request), Envelope::kRegisterResponse);
    const auto [reply, socket] = co_await asking;
    // Registration may end without a finished sign-in. The verification flag, user and token are
    // passed on exactly as the server sent them, so callers look at the flag before they use the
    // token.
    const RegisterResponse& response = reply.register_response();
    co_return RegisterResult{response.email_verification_required(), response.user(),
                             QString::fromStdString(response.token()), socket};
}

QCoro::Task<AuthResult> api::verifyEmail(ApiService& api, QString email, QString code)
{
    Envelope request;
    auto* verify = request.mutable_verify_email_request();
    verify->set_email(utf8(email));
    verify->set_code(utf8(code));
    // The reply is handled as a sign-in like that of login: it has a user and a token, and the
    // serial ties it to the socket that is now signed in.
    auto asking = apicall::signIn(api, std::move(request), Envelope::kVerifyEmailResponse);
    const auto [reply, socket] = co_await asking;
    const VerifyEmailResponse& response = reply.verify_email_response();
    co_return AuthResult{response.user(), QString::fromStdString(response.token()), socket};
}

QCoro::Task<void> api::resendCode(ApiService& api, QString email)
{
    Envelope request;
    request.mutable_resend_code_request()->set_email(utf8(email));
    // Not a coroutine itself: it builds the request and hands back the task of anyReply. Since the
    // sending happens in there, an error such as a missing socket shows up when the task is
    // awaited and not at this call.
    return apicall::anyReply(api, std::move(request));
}

QCoro::Task<bool> api::checkUsername(ApiService& api, QString username)
{
    Envelope request;
    request.mutable_check_username_request()->set_username(utf8(username));
    // The answer is the server's view at that moment only. The name can be taken before a later
    // registration, which then has to deal with the refusal.
    return ask(api, std::move(request), Envelope::kUsernameAvailableResponse,
               [](const Envelope& reply) { return reply.username_available_response().available(); });
}

QCoro::Task<CodeLoginResult> api::codeLogin(ApiService& api, QString username, QString code)
{
    Envelope request;
    auto* login = request.mutable_code_login_request();
    login->set_username(utf8(username));
    login->set_code(utf8(code));
    auto asking = apicall::signIn(api, std::move(request), Envelope::kCodeLoginResponse);
    const auto [reply, socket] = co_await asking;
    // The response is handed over whole, so the caller reads its outcome from the fields, and only
    // the socket serial is added.
    co_return CodeLoginResult{reply.code_login_response(), socket};
}

QCoro::Task<GoogleAuthResult> api::googleAuth(ApiService& api, QString idToken, QString username)
{
    Envelope request;
    auto* auth = request.mutable_google_auth_request();
    auth->set_id_token(utf8(idToken));
    auth->set_username(utf8(username));
    auto asking = apicall::signIn(api, std::move(request), Envelope::kGoogleAuthResponse);
    const auto [reply, socket] = co_await asking;
    const GoogleAuthResponse& response = reply.google_auth_response();
    GoogleAuthResult result;
    // Set before the branch, so both outcomes name the socket the reply came on.
    result.socket = socket;
    // The account still lacks a name. User and token stay at their defaults, and the caller asks
    // again with a username filled in.
    if (response.needs_username()) {
        result.needsUsername = true;
        co_return result;
    }
    result.user = response.user();
    result.token = QString::fromStdString(response.token());
    co_return result;
}

QCoro::Task<void> api::logout(ApiService& api)
{
    Envelope request;
    // The message has no fields to fill, but touching it selects the payload. Without this call
    // the envelope would go out with no payload at all. deleteAccount below does the same.
    request.mutable_logout_request();
    // Only this caller stops waiting after the short limit; the request
    // itself waits for its own 20 s.
    auto pending = api._request(std::move(request));
    // The reply's payload is not checked: whichever reply or error comes first within the limit
    // ends the wait. Errors reach the caller, who has to be ready to sign out locally anyway.
    auto limited = within(pending, api.timings().logoutLimit);
    co_await limited;
}

QCoro::Task<QDateTime> api::deleteAccount(ApiService& api)
{
    Envelope request;
    request.mutable_delete_account_request();
    return ask(api, std::move(request), Envelope::kDeleteAccountResponse, [](const Envelope& reply) {
        // purge_at counts seconds, not milliseconds: 86400 becomes midnight UTC at the start of 2
        // January 1970. The QDateTime is in local time.
        return QDateTime::fromSecsSinceEpoch(reply.delete_account_response().purge_at());
    });
}

QCoro::Task<User> api::changeUsername(ApiService& api, QString username)
{
    Envelope request;
    request.mutable_change_username_request()->set_username(utf8(username));
    return ask(api, std::move(request), Envelope::kChangeUsernameResponse,
               [](const Envelope& reply) { return reply.change_username_response().user(); });
}

QCoro::Task<AccountSecurityResponse> api::accountSecurity(ApiService& api)
{
    // An empty request sets no fields, so it asks without changing anything by itself. The other
    // overload sends whatever the caller has filled in.
    return accountSecurity(api, AccountSecurityRequest());
}

QCoro::Task<AccountSecurityResponse> api::accountSecurity(ApiService& api, AccountSecurityRequest security)
{
    Envelope request;
    *request.mutable_account_security_request() = std::move(security);
    // The member pointer serves as the reader: the sub-message is taken from the envelope as it
    // is, with no conversion.
    return ask(api, std::move(request), Envelope::kAccountSecurityResponse, &Envelope::account_security_response);
}

QCoro::Task<SessionsResponse> api::sessions(ApiService& api, QString lang)
{
    Envelope request;
    // The language travels with the request, separately from the one syncLocale reports for the
    // connection.
    request.mutable_sessions_request()->set_lang(utf8(lang));
    return ask(api, std::move(request), Envelope::kSessionsResponse, &Envelope::sessions_response);
}

QCoro::Task<void> api::endSession(ApiService& api, std::uint64_t id, bool allOthers)
{
    Envelope request;
    auto* end = request.mutable_end_session_request();
    end->set_id(id);
    // Both fields are sent as given and nothing here checks one against the other.
    end->set_all_others(allOthers);
    auto call = apicall::reply(api, std::move(request), Envelope::kEndSessionResponse);
    const Envelope reply = co_await call;
    // This reply can carry its own error text even though it has the expected payload. It is
    // turned into an ApiException so that callers handle it just like a refusal.
    if (!reply.end_session_response().error().empty())
        throw ApiException(QString::fromStdString(reply.end_session_response().error()));
}

void api::sendClientInfo(ApiService& api, QString appVersion, QString device, QString installId, QString platform)
{
    Envelope request;
    auto* info = request.mutable_client_info();
    info->set_app_version(utf8(appVersion));
    info->set_device(utf8(device));
    info->set_install_id(utf8(installId));
    info->set_platform(utf8(platform));
    // Sent without a request id, so no reply is awaited and success means only that the frame was
    // handed to the channel. Without a channel it throws ConnectionLost, unlike sendQuietly, which
    // swallows that.
    api._send(request);
}

// --- presence and mini-app data ---

QCoro::Task<std::vector<Presence>> api::queryPresence(ApiService& api, std::vector<std::uint64_t> userIds)
{
    // When there is nothing to ask, presenceQueryFor gives no query, and the result is an empty
    // list without any traffic or need for a socket.
    auto query = presenceQueryFor(userIds);
    if (!query)
        co_return std::vector<Presence>{};
    Envelope request;
    *request.mutable_presence_query() = std::move(*query);
    auto call = apicall::reply(api, std::move(request), Envelope::kPresenceList);
    const Envelope reply = co_await call;
    co_return apicall::listOf(reply.presence_list().presence());
}

QCoro::Task<std::vector<AppDataEntry>> api::queryAppData(ApiService& api, QString app)
{
    Envelope request;
    request.mutable_app_data_query()->set_app(utf8(app));
    // The entries are copied out of the reply inside the reader, because the envelope does not
    // outlive the call.
    return ask(api, std::move(request), Envelope::kAppDataList,
               [](const Envelope& reply) { return apicall::listOf(reply.app_data_list().entries()); });
}

void api::putAppData(ApiService& api, QString app, QString key, QByteArray value,
                     std::optional<std::uint64_t> ifStamp)
{
    Envelope request;
    auto* put = request.mutable_app_data_put();
    put->set_app(utf8(app));
    put->set_key(utf8(key));
    // The value is raw bytes and skips utf8(). toStdString copies the full length, so zero bytes
    // inside it survive.
    put->set_value(value.toStdString());
    // The optional decides, not the number: a given stamp of 0 is still set, while no stamp leaves
    // the field untouched.
    if (ifStamp)
        put->set_if_updated_at(*ifStamp);
    // As with sendClientInfo there is no request id and no reply to wait for, so a put that the
    // server turns down is not reported to the caller.
    api._send(request);
}

}  // namespace kestu
