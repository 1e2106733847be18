// The signed-in state of the client: the open account's user and token, the
// accounts stored on this device, and the one server connection. Resumes a
// stored account at start (at once from the cached user when there is one),
// signs the socket in again after every reconnect, carries out the sign-in
// operations, switches between stored accounts, adds (up to 5) and signs out.
//
// Stored values: the account list "kestu.accounts" (JSON: uid, name, user),
// the open account's user "kestu.session.user" and "kestu.installId" are
// preferences; every token lives in the secret store only: the open one
// under "kestu.session.token", each stored account's under
// "kestu.accounts.token.<uid>", and tokens whose sign-out could not reach the
// server under "kestu.session.pendingLogouts" until it can.
//
// `generation` rises when the open account is refused, on sign-out, when
// adding an account begins or is cancelled and on a switch; the start-up view
// then runs tryResume again and rebuilds the shell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/value_notifier.h"
#include "kestu_auth.pb.h"

namespace kestu {

class ApiService;
struct AuthResult;

// One stored sign-in. Accounts are told apart by id alone.
struct Account {
    User user;
    QString token;
    std::int64_t id() const { return static_cast<std::int64_t>(user.id()); }
};

// What other services do when the open account changes. The session calls
// each list in the order the callbacks were added.
struct AccountHooks {
    // Before the open account is left (sign-out, switch, adding an account,
    // refusal), each awaited in turn. Chat sending: Outgoing.reset(). Voice
    // rooms: voice.leave() while joining or joined. Playback: nowPlaying.stop().
    std::vector<std::function<QCoro::Task<void>()>> leaving;
    // Once user and token are gone: forget that account's state. Chat
    // sending: clearBlocks(). Voice rooms: voicePresence.clear().
    std::vector<std::function<void()>> left;
    // On sign-out, with the account's user id, awaited before it is left.
    // Chat sending: Outgoing.reset(), then Outbox.clearAll(id).
    std::vector<std::function<QCoro::Task<void>(std::int64_t)>> signingOut;
    // Side tasks once the server accepted the open account; started without
    // waiting. Blocked users: loadBlocks() (resume at start, first
    // confirmation of a cached account, fresh sign-in).
    std::vector<std::function<void()>> loadBlocks;
    // Outgoing.resumeAll() (resume at start and after every reconnect).
    std::vector<std::function<void()>> resumeOutbox;
    // media.refreshUploadLimit() (every acceptance).
    std::vector<std::function<void()>> refreshUploadLimit;
    // Every acceptance of the open account (resume, reconnect, sign-in).
    // Stories: stories().refresh().
    std::vector<std::function<void()>> accepted;
    // voice.reclaimSeat() (after every reconnect).
    std::vector<std::function<void()>> reclaimSeat;
    // True while switching and adding must be refused: calls, while the call
    // state is neither idle nor ended.
    std::vector<std::function<bool()>> busy;
};

// The device as ClientInfo names it: (device text, platform text).
using DeviceDescription = std::pair<QString, QString>;

// Whether a refusal says the token itself is no good (unknown, expired,
// revoked). Only such a refusal removes a stored account; any other refusal
// is taken as passing and tried again later.
bool refusalRejectsToken(const QString& reason);

class Session : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxAccounts = 5;

    explicit Session(QObject* parent = nullptr);
    ~Session() override;

    ApiService& api() { return *_api; }

    // The signed-in user, or null while signed out.
    const User* user() const { return _user.get(); }
    // A newer copy of the same user (a rename).
    void setUser(const User& user);
    const std::optional<QString>& token() const { return _token; }
    const std::vector<Account>& accounts() const { return _accounts; }
    bool addingAccount() const { return _addingAccount; }
    std::optional<std::int64_t> accountBeforeAdding() const { return _accountBeforeAdding; }
    // The user shown came from the cache and the server has not yet accepted
    // the token in this run.
    bool fromCache() const { return _fromCache; }
    // The account a resume at start opens first: the user cached with the
    // open token; 0 without one. Read before any session exists.
    static std::int64_t cachedUserId();

    ValueNotifier<int> generation{0};
    ValueNotifier<bool> isAdmin{false};
    ValueNotifier<QString> staffRole;
    AccountHooks hooks;

    // True when a signed-in shell may be shown. `onNetworkWait` is called
    // before the network is awaited (no cached user).
    QCoro::Task<bool> tryResume(std::function<void()> onNetworkWait = {});

    // The sign-in operations. They dial first; a refusal fails with the
    // server's ApiException, a transport failure with ConnectionLost, and
    // nothing stored changes then.
    QCoro::Task<void> login(QString username, QString password);
    // True when the e-mail address must be confirmed first (nothing stored).
    // (`register` is a reserved word.)
    QCoro::Task<bool> registerAccount(QString username, QString email, QString password);
    QCoro::Task<void> verifyEmail(QString email, QString code);
    QCoro::Task<void> resendCode(QString email);
    // None when a code was sent, else why not.
    QCoro::Task<std::optional<QString>> requestLoginCode(QString username);
    QCoro::Task<void> loginWithCode(QString username, QString code);
    // True when the server still needs a username (nothing stored).
    QCoro::Task<bool> loginWithGoogle(QString idToken, QString username = {});

    // Signs the open account out; the next stored account opens. A sign-out
    // the server cannot be told about now is sent on the next connection.
    QCoro::Task<void> logout();

    QCoro::Task<bool> beginAddAccount();
    QCoro::Task<void> cancelAddAccount();
    // True when another account was opened.
    QCoro::Task<bool> switchTo(std::int64_t userId);
    bool hasAccount(std::int64_t userId) const;

    // The device as reported to the server, asked once per run.
    Future<DeviceDescription> deviceDescription();

    // The tokens whose sign-out has still to reach the server (tests, and
    // the redaction of the diagnostic report).
    QCoro::Task<QStringList> pendingLogouts();

private:
    QCoro::Task<void> dial();
    // Dials, signs in with what `ask` gets and remembers it.
    QCoro::Task<void> signInWith(std::function<QCoro::Task<AuthResult>()> ask);
    void finishRegistration();
    QCoro::Task<void> sayWhichDevice();
    QCoro::Task<void> checkAdmin();
    QString installId();
    QCoro::Task<void> sendPendingLogoutsNow();
    QCoro::Task<bool> reauth();
    QCoro::Task<void> accountRejected();
    QCoro::Task<void> leaveOpenAccount();
    // Leaves the open account, forgets its keys, opens the first stored
    // account (if any) and raises the generation.
    QCoro::Task<void> leaveForNext();
    // Removes the matching stored accounts with their tokens.
    QCoro::Task<void> removeAccounts(std::function<bool(const Account&)> match);
    // `socket`: the socket the sign-in reply came on.
    QCoro::Task<void> remember(User user, QString token, std::uint64_t socket);

    QCoro::Task<void> loadAccounts();
    void saveAccounts();
    QCoro::Task<void> forgetTokensOf(std::vector<std::int64_t> ids);
    void cacheUser(const User& user);
    static std::optional<User> loadCachedUser();
    QCoro::Task<void> keepAccount(User user, QString token);
    QCoro::Task<void> makeOpen(Account account);
    QCoro::Task<void> forgetOpenAccount();
    QCoro::Task<std::optional<QString>> readOpenToken();

    void setOpen(std::optional<User> user, std::optional<QString> token);
    void startSideTasks(const std::vector<std::function<void()>>& tasks);
    bool busy() const;

    QCoro::Task<void> sendPendingLogouts();
    QCoro::Task<void> rememberLogout(QString token);
    QCoro::Task<void> storePendingLogouts(QStringList tokens);

    std::unique_ptr<ApiService> _api;
    std::unique_ptr<User> _user;
    std::optional<QString> _token;
    std::vector<Account> _accounts;
    // Stored accounts whose token could not be read this run (no secret
    // service): not offered, but written back as they were stored.
    std::vector<User> _unreadAccounts;
    bool _addingAccount = false;
    std::optional<std::int64_t> _accountBeforeAdding;
    bool _fromCache = false;
    std::optional<Future<DeviceDescription>> _deviceDescription;
    // Rises whenever the open account in memory changes (or starts being
    // left): a coroutine that finds it changed after a wait applies nothing.
    std::uint64_t _epoch = 0;
    std::optional<QStringList> _pendingLogouts;
    bool _sendingLogouts = false;
};

// The application's session, created on first use.
Session& session();
// Tests: replaces the session (null: a fresh one on next use).
void setSession(std::unique_ptr<Session> replacement);

}  // namespace kestu
