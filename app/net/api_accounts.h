// The request routines of accounts and sign-in, presence and mini-app data.
// Each takes the connection (api_service.h) first; the messages they take and
// give are forward-declared here, so a caller includes the generated header of
// the area it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/net/api_service.h"

namespace kestu {

class AccountSecurityRequest;
class AccountSecurityResponse;
class AppDataEntry;
class Presence;
class SessionsResponse;
class User;

// Results of the sign-in routines (api_results.h).
struct AuthResult;
struct CodeLoginResult;
struct GoogleAuthResult;
struct RegisterResult;

namespace api {

// Account and sign-in.
// The account `token` signs in, with that token, on this socket.
QCoro::Task<AuthResult> resume(ApiService& api, QString token);
QCoro::Task<AuthResult> login(ApiService& api, QString username, QString password);
// `register` is a reserved word in C++.
QCoro::Task<RegisterResult> registerAccount(ApiService& api, QString username, QString email, QString password);
QCoro::Task<AuthResult> verifyEmail(ApiService& api, QString email, QString code);
QCoro::Task<void> resendCode(ApiService& api, QString email);
QCoro::Task<bool> checkUsername(ApiService& api, QString username);
// An empty code asks for one; the caller reads `sent`, `error`, `user`, `token`.
QCoro::Task<CodeLoginResult> codeLogin(ApiService& api, QString username, QString code = {});
QCoro::Task<GoogleAuthResult> googleAuth(ApiService& api, QString idToken, QString username);
// Waits at most 3 s for the reply, then fails with TimedOut.
QCoro::Task<void> logout(ApiService& api);
// When the account will be purged, in local time.
QCoro::Task<QDateTime> deleteAccount(ApiService& api);
QCoro::Task<User> changeUsername(ApiService& api, QString username);
// Without a request it only reads the state.
QCoro::Task<AccountSecurityResponse> accountSecurity(ApiService& api);
QCoro::Task<AccountSecurityResponse> accountSecurity(ApiService& api, AccountSecurityRequest request);
QCoro::Task<SessionsResponse> sessions(ApiService& api, QString lang);
QCoro::Task<void> endSession(ApiService& api, std::uint64_t id = 0, bool allOthers = false);
void sendClientInfo(ApiService& api, QString appVersion, QString device, QString installId, QString platform);

// Presence and mini-app data.
// An empty list is answered at once, without a frame.
QCoro::Task<std::vector<Presence>> queryPresence(ApiService& api, std::vector<std::uint64_t> userIds);
QCoro::Task<std::vector<AppDataEntry>> queryAppData(ApiService& api, QString app);
// With `ifStamp` the server stores the value only while its stamp of the key
// is still that one (0: no entry yet), else tells this client the app's data
// changed.
void putAppData(ApiService& api, QString app, QString key, QByteArray value,
                std::optional<std::uint64_t> ifStamp = std::nullopt);

}  // namespace api

}  // namespace kestu
