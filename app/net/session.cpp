/*
 * Keeps the stored accounts, the one open account and its sign-in on the socket. At start
 * tryResume() opens an account from the cache or by asking the server, and reauth() signs a later
 * socket in again. The sign-in methods end in remember(); signing out, switching and adding go
 * through leaveOpenAccount(). Coroutines note _epoch before a wait and compare it afterwards, so
 * that a late reply cannot change an account opened meanwhile. Raising generation announces that
 * the open account has changed, after the stored values are in place.
 */
#include "app/net/session.h"

#include <algorithm>

#include <typeinfo>

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

#include "app/core/app_events.h"
#include "app/core/app_version.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/device_name.h"
#include "app/core/exception_name.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/core/presence.h"
#include "app/core/secret_store.h"
#include "app/core/settings.h"
#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/api_spaces.h"
#include "app/net/blocks.h"
#include "app/protocol/sign_in.h"
#include "app/protocol/user.h"
#include "app/protocol/json_text.h"
#include "kestu.pb.h"

namespace kestu {

namespace {

// The account list, the cached user and the install id live in the preferences. The open token,
// the tokens of the accounts and the pending sign-outs live in the secret store, where
// kOpenTokenKey holds a second copy of the open account's token.
const QString kAccountsKey = QStringLiteral("kestu.accounts");
const QString kOpenTokenKey = QStringLiteral("kestu.session.token");
const QString kCachedUserKey = QStringLiteral("kestu.session.user");
const QString kInstallIdKey = QStringLiteral("kestu.installId");
const QString kPendingLogoutsKey = QStringLiteral("kestu.session.pendingLogouts");

// A resume at start without a cached user waits this long in all.
constexpr std::int64_t kResumeLimitMs = 6'000;

// Each account has its own entry: id 42 is kept under "kestu.accounts.token.42".
QString accountTokenKey(std::int64_t id) { return QStringLiteral("kestu.accounts.token.") + QString::number(id); }

// The serialized message is binary, so it is kept as Base64 to survive as preference text;
// decodeUser() reverses it.
QString encodeUser(const User& user)
{
    const std::string bytes = user.SerializeAsString();
    return QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64());
}

std::optional<User> decodeUser(const QString& text)
{
    // Tested first because empty text is valid Base64 for zero bytes, which could parse as a user
    // with default fields instead of counting as absent.
    if (text.isEmpty())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    User user;
    if (!user.ParseFromArray(decoded.decoded.constData(), int(decoded.decoded.size())))
        return std::nullopt;
    return user;
}

}  // namespace

// Decides whether a refusal means the token itself is dead, so that callers drop an account only
// then. "Session expired" gives true; "Invalid password" gives false, as it names neither a token
// nor a session. Words must match whole, so "sessions" does not count as "session". Unrecognised
// text gives false, which keeps the account.
bool refusalRejectsToken(const QString& reason)
{
    static const QRegularExpression separators(QStringLiteral("[^a-z]+"));
    const QString text = reason.toLower();
    const QStringList words = text.split(separators, Qt::SkipEmptyParts);
    const auto has = [&](std::initializer_list<const char*> list) {
        return std::any_of(list.begin(), list.end(),
                           [&](const char* word) { return words.contains(QLatin1String(word)); });
    };
    if (has({"unauthorized", "unauthorised", "unauthenticated"}))
        return true;
    if (!has({"token", "session"}))
        return false;
    // "Not found" is two words after the split, so it is looked for in the whole text.
    return has({"invalid", "expired", "revoked", "unknown", "bad", "wrong"}) ||
           text.contains(QLatin1String("not found"));
}

Session::Session(QObject* parent)
    : QObject(parent)
    , _api(std::make_unique<ApiService>())
{
    // Lets the connection sign a new socket in through this session, which knows the open token.
    _api->reauthHook = [this] { return reauth(); };
    hooks.loadBlocks.push_back([] { loadBlocks(); });
    hooks.left.push_back([] { clearBlocks(); });
    ApiService* api = _api.get();
    // With api as the context object, Qt ends this connection when the service is destroyed, so
    // the captured pointer is not used after that.
    QObject::connect(&localeNotifier(), &LocaleNotifier::changed, api, [api] { api->syncLocale(); });
    _api->presenceUpdates.listen(this, [](const Presence& presence) { presenceStore().apply(presence); });
    // The own page dressed on another device: the user shown everywhere here
    // wears it too.
    _api->userUpdates.listen(this, [this](const User& user) {
        // Cached again only when takeDress reports true, so that the next start from the cache
        // shows the same look.
        if (_user && takeDress(*_user, user))
            cacheUser(*_user);
    });
    QObject::connect(api, &ApiService::socketStateChanged, this, [this](SocketState state) {
        // Sign-outs that did not reach the server are tried again whenever the main socket
        // connects; sendPendingLogouts() ignores a call while one is running.
        if (state == SocketState::connected)
            runLogged(sendPendingLogouts(), QStringLiteral("session: sending a sign-out"));
    });
}

Session::~Session() = default;

// Assigns into the existing object, so a pointer from user() stays valid when a reply refreshes
// the same account. It leaves _epoch alone, unlike setOpen().
void Session::setUser(const User& user)
{
    if (_user)
        *_user = user;
    else
        _user = std::make_unique<User>(user);
}

// Opens an account, or none when both values are empty. The epoch advances even for the same
// token, so a caller that goes on to wait must read _epoch after this call. The user object is
// replaced, which ends the life of earlier user() pointers.
void Session::setOpen(std::optional<User> user, std::optional<QString> token)
{
    ++_epoch;
    // The caches belong to the account behind the token; opening the same token again keeps them.
    if (token != _token)
        _api->clearAccountCaches();
    _user = user ? std::make_unique<User>(std::move(*user)) : nullptr;
    _token = std::move(token);
}

// Looks only at accounts whose token was read; an entry in _unreadAccounts does not count as
// stored here.
bool Session::hasAccount(std::int64_t userId) const
{
    return std::any_of(_accounts.begin(), _accounts.end(), [&](const Account& a) { return a.id() == userId; });
}

// One hook answering true is enough to hold back switching and adding an account.
bool Session::busy() const
{
    return std::any_of(hooks.busy.begin(), hooks.busy.end(), [](const auto& check) { return check(); });
}

// Each task has its own try block, so one that throws a std::exception is logged and the rest
// still start.
void Session::startSideTasks(const std::vector<std::function<void()>>& tasks)
{
    for (const auto& task : tasks) {
        try {
            task();
        } catch (const std::exception& e) {
            dlog(QStringLiteral("session: a side task failed: ") + QString::fromUtf8(e.what()));
        }
    }
}

// --- stored values ---

QCoro::Task<std::optional<QString>> Session::readOpenToken()
{
    // A token kept in the preferences by an older layout moves into the
    // secret store.
    if (const auto legacy = prefs().getString(kOpenTokenKey)) {
        prefs().remove(kOpenTokenKey);
        // An empty old value counts as no token, and the secret store is asked instead.
        if (!legacy->isEmpty()) {
            addLogSecret(*legacy);
            auto moving = secretStore().write(kOpenTokenKey, *legacy);
            co_await moving;
            co_return legacy;
        }
    }
    auto reading = secretStore().read(kOpenTokenKey);
    auto token = co_await reading;
    if (token && token->isEmpty())
        token.reset();
    co_return token;
}

// Reads the stored list and sorts its entries into accounts with a token, accounts whose token
// still sits in the preferences, and users whose token could not be read. The members are replaced
// only after the waits, so an exception from a token write leaves them as they were.
QCoro::Task<void> Session::loadAccounts()
{
    std::vector<Account> list;
    std::vector<Account> moved;  // tokens still in the preference file
    std::vector<User> unread;
    // Stays true when the list is missing or is not a JSON array. A stored empty array clears it:
    // that is a valid list without accounts and must not be refilled from the open token.
    bool rebuild = true;
    if (const auto raw = prefs().getString(kAccountsKey)) {
        // Broken text yields a discarded value, which is tested below.
        const auto doc = parseOrderedJson(raw->toStdString(), nullptr, false);
        if (!doc.is_discarded() && doc.is_array()) {
            rebuild = false;
            for (const auto& element : doc) {
                if (!element.is_object())
                    continue;
                // The "user" field is the one that restores an account; an entry without it, or
                // with one that does not decode, is skipped and the others still load.
                const auto userField = element.find("user");
                if (userField == element.end() || !userField->is_string())
                    continue;
                auto user = decodeUser(QString::fromStdString(userField->get<std::string>()));
                if (!user)
                    continue;
                Account account{std::move(*user), {}};
                const auto legacy = element.find("token");
                if (legacy != element.end() && legacy->is_string() && !legacy->get<std::string>().empty()) {
                    account.token = QString::fromStdString(legacy->get<std::string>());
                    addLogSecret(account.token);
                    moved.push_back(account);
                } else {
                    std::optional<QString> token;
                    try {
                        auto reading = secretStore().read(accountTokenKey(account.id()));
                        token = co_await reading;
                    } catch (const SecretStoreError& e) {
                        dlog(QStringLiteral("session: could not read a stored token: ") + QString::fromUtf8(e.what()));
                    }
                    // A failed read was caught above and leaves the token empty, so it is treated
                    // like a missing one.
                    if (!token || token->isEmpty()) {
                        // Unreadable now is not gone: keep the entry for a later run.
                        unread.push_back(std::move(account.user));
                        continue;
                    }
                    account.token = *token;
                }
                // If an id occurs twice, the first entry wins and keeps its place in the order.
                const auto id = account.id();
                if (std::none_of(list.begin(), list.end(), [id](const Account& a) { return a.id() == id; }))
                    list.push_back(std::move(account));
            }
        }
    }
    // Without a usable list, one account can be rebuilt from the open token and the cached user.
    // Both are needed: the token alone does not tell whose it is.
    if (rebuild) {
        auto reading = readOpenToken();
        const auto token = co_await reading;
        if (const auto cached = loadCachedUser(); token && cached) {
            Account account{*cached, *token};
            auto writing = secretStore().write(accountTokenKey(account.id()), account.token);
            co_await writing;
            list.push_back(std::move(account));
        }
    }
    // These tokens must reach the secret store before saveAccounts() rewrites the list, because
    // the new list holds no tokens. If a write throws, the old preference text is still there with
    // them.
    for (const auto& account : moved) {
        auto writing = secretStore().write(accountTokenKey(account.id()), account.token);
        co_await writing;
    }
    _accounts = std::move(list);
    _unreadAccounts.clear();
    for (auto& user : unread) {
        const auto id = static_cast<std::int64_t>(user.id());
        const auto same = [id](const User& u) { return static_cast<std::int64_t>(u.id()) == id; };
        // An unread entry is dropped when the same id was loaded with a token or is already kept,
        // so no id stands in the saved list twice.
        if (!hasAccount(id) && std::none_of(_unreadAccounts.begin(), _unreadAccounts.end(), same))
            _unreadAccounts.push_back(std::move(user));
    }
    // An ordinary load changes nothing on disk; only a rebuilt list or moved tokens need the
    // rewrite.
    if (rebuild || !moved.empty())
        saveAccounts();
}

// Writes the whole list anew, without tokens. Unread users are written too, otherwise one failed
// read of the secret store would remove their accounts for good.
void Session::saveAccounts()
{
    auto list = nlohmann::ordered_json::array();
    const auto add = [&list](const User& user) {
        nlohmann::ordered_json entry;
        entry["uid"] = static_cast<std::int64_t>(user.id());
        entry["name"] = displayName(user).toStdString();
        entry["user"] = encodeUser(user).toStdString();
        list.push_back(std::move(entry));
    };
    for (const auto& account : _accounts)
        add(account.user);
    for (const auto& user : _unreadAccounts) {
        if (!hasAccount(static_cast<std::int64_t>(user.id())))
            add(user);
    }
    prefs().setString(kAccountsKey, QString::fromStdString(dumpJson(list)));
}

QCoro::Task<void> Session::forgetTokensOf(std::vector<std::int64_t> ids)
{
    for (const auto id : ids) {
        // Checked for each id again, since every removal is a wait during which keepAccount() may
        // store that account.
        if (hasAccount(id))
            continue;  // stored again meanwhile
        auto removing = secretStore().remove(accountTokenKey(id));
        co_await removing;
    }
}

void Session::cacheUser(const User& user) { prefs().setString(kCachedUserKey, encodeUser(user)); }

// Gives 0 when there is no cached user or it does not decode.
std::int64_t Session::cachedUserId()
{
    const auto cached = loadCachedUser();
    return cached ? std::int64_t(cached->id()) : 0;
}

std::optional<User> Session::loadCachedUser()
{
    const auto text = prefs().getString(kCachedUserKey);
    return text ? decodeUser(*text) : std::nullopt;
}

// Adds the account or replaces the one with the same id. A replaced account keeps its position,
// which matters because the front of _accounts is the one opened when no other is chosen.
QCoro::Task<void> Session::keepAccount(User user, QString token)
{
    const auto id = static_cast<std::int64_t>(user.id());
    // The token is written before the list: if this throws, the saved list does not gain an
    // account without a token. The search comes after the wait, as _accounts may have changed
    // during it.
    auto writing = secretStore().write(accountTokenKey(id), token);
    co_await writing;
    const auto it = std::find_if(_accounts.begin(), _accounts.end(), [id](const Account& a) { return a.id() == id; });
    if (it != _accounts.end())
        *it = Account{std::move(user), std::move(token)};
    else
        _accounts.push_back(Account{std::move(user), std::move(token)});
    saveAccounts();
}

// Only stores which account is the open one; _user, _token and the socket stay untouched until
// tryResume() reads these values. The account is taken by value because _accounts may change
// during the wait.
QCoro::Task<void> Session::makeOpen(Account account)
{
    auto writing = secretStore().write(kOpenTokenKey, account.token);
    co_await writing;
    cacheUser(account.user);
}

// Clears the cached user and the open token only. The account's own token and its list entry stay,
// so it can be opened again later.
QCoro::Task<void> Session::forgetOpenAccount()
{
    prefs().remove(kCachedUserKey);
    auto removing = secretStore().remove(kOpenTokenKey);
    co_await removing;
}

// --- resuming ---

QCoro::Task<bool> Session::tryResume(std::function<void()> onNetworkWait)
{
    // The list is loaded before anything is decided, since the fallback below needs it. While an
    // account is being added this ends with false, so that no stored account opens over the
    // sign-in.
    auto loading = loadAccounts();
    co_await loading;
    if (_addingAccount)
        co_return false;

    auto reading = readOpenToken();
    std::optional<QString> token = co_await reading;
    // No account is marked open but some are stored, so the first becomes the open one. makeOpen()
    // also caches its user, which lets the cached branch below take over.
    if (!token && !_accounts.empty()) {
        const Account first = _accounts.front();
        auto opening = makeOpen(first);
        co_await opening;
        token = first.token;
    }
    if (!token)
        co_return false;
    // The live socket has signed in with this very token: resuming again
    // would only cut what is in flight on it.
    if (_user && _token == *token && _api->socketState() == SocketState::connected)
        co_return true;

    // Answers true before the server has confirmed the token. _fromCache makes the first
    // successful reauth() store the fresh user; a refusal that rejects the token is handled there
    // as well.
    if (auto cached = loadCachedUser()) {
        setOpen(std::move(*cached), *token);
        startupMark(QStringLiteral("cached account ready"));
        _fromCache = true;
        _api->reauthenticate(true);
        co_return true;
    }

    setOpen(std::nullopt, *token);
    // Read after setOpen(), which advances the counter; a value taken earlier would never match
    // again.
    const auto epoch = _epoch;
    if (onNetworkWait)
        onNetworkWait();
    _api->connect();
    User reply;
    std::uint64_t socket = 0;
    std::optional<QString> refusal;
    try {
        auto resuming = futureOf(api::resume(*_api, *token));
        // Limits the wait to 6000 ms, because without a cached user there is no account to show
        // meanwhile.
        auto limited = within(resuming, kResumeLimitMs);
        const AuthResult resumed = co_await limited;
        reply = resumed.user;
        socket = resumed.socket;
    } catch (const TimedOut&) {
        // A fresh socket tries again; its sign-in tells the start-up view.
        if (_epoch == epoch)
            _api->reauthenticate();
        co_return false;
    } catch (const ConnectionLost&) {
        co_return false;  // the connection reconnects and signs in by itself
    } catch (const ApiException& e) {
        // Kept for later because C++ does not allow co_await inside a catch block, and dropping
        // the account needs several waits.
        refusal = e.message();
    }
    if (_epoch != epoch)
        co_return false;  // another account was opened meanwhile

    if (refusal) {
        dlog(QStringLiteral("session: the server refused the stored account: ") + *refusal);
        // "Session expired" goes on to drop the account, while a reason such as "server busy"
        // keeps it and tries again.
        if (!refusalRejectsToken(*refusal)) {
            // Passing trouble: keep everything and try again on a new socket.
            _api->reauthenticate();
            co_return false;
        }
        const QString refused = *token;
        // The token is cleared before the disconnect, so a reauth() started from here on finds
        // nothing to sign in with.
        setOpen(std::nullopt, std::nullopt);
        _api->disconnect();
        // Matched by token, since no user is known on this path.
        auto removing = removeAccounts([&](const Account& a) { return a.token == refused; });
        co_await removing;
        auto forgetOpen = forgetOpenAccount();
        co_await forgetOpen;
        if (_accounts.empty())
            co_return false;
        // With accounts A and B stored and A refused, A is gone by now and B becomes the open one.
        // The repeated call can then return from the cached branch, as makeOpen() cached B's user.
        // It gets no onNetworkWait, so that callback is not run a second time.
        auto opening = makeOpen(_accounts.front());
        co_await opening;
        auto again = tryResume();
        co_return co_await again;
    }

    startupMark(QStringLiteral("socket signed in"));
    setUser(reply);
    _fromCache = false;
    // Gets the socket the reply came on, as the connection may have moved to another one since.
    _api->markHealthy(socket);
    cacheUser(reply);
    auto keeping = keepAccount(reply, *token);
    co_await keeping;
    // Storing was a wait too; the side tasks below must not start for an account that has been
    // left.
    if (_epoch != epoch)
        co_return false;
    // This and checkAdmin() are not awaited: they run alongside, catch their own exceptions and
    // check the epoch themselves.
    sayWhichDevice();
    startSideTasks(hooks.loadBlocks);
    startSideTasks(hooks.resumeOutbox);
    checkAdmin();
    startSideTasks(hooks.refreshUploadLimit);
    startSideTasks(hooks.accepted);
    co_return true;
}

// Signs the current socket in with the open token. True means signed in, no token to sign in with,
// or another account opened meanwhile; false means that the sign-in failed or was refused.
QCoro::Task<bool> Session::reauth()
{
    if (!_token)
        co_return true;
    // Copied, because _token can be replaced while the reply is awaited.
    const QString token = *_token;
    const auto epoch = _epoch;
    // Must be read before setUser(), which creates the user if there is none.
    const bool shown = _user != nullptr;
    User reply;
    std::uint64_t socket = 0;
    std::optional<QString> refusal;
    try {
        auto resuming = api::resume(*_api, token);
        const AuthResult resumed = co_await resuming;
        reply = resumed.user;
        socket = resumed.socket;
    } catch (const ConnectionLost&) {
        co_return false;
    } catch (const ApiException& e) {
        refusal = e.message();
    } catch (const std::exception&) {
        co_return false;
    }
    if (refusal) {
        // A refusal for an account that is no longer open is ignored, so a late reply cannot drop
        // its successor.
        if (_epoch == epoch && refusalRejectsToken(*refusal)) {
            // Started on its own, so this function can answer false without waiting for the
            // leaving hooks and the secret store.
            runLogged(accountRejected(), QStringLiteral("session: dropping a refused account"));
        } else if (_epoch == epoch) {
            dlog(QStringLiteral("session: signing in again was refused for now: ") + *refusal);
        }
        co_return false;
    }
    if (_epoch != epoch)
        co_return true;  // another account is open: this reply changes nothing

    setUser(reply);
    // Reads and clears the flag in one step, so only the first sign-in after a cached start counts
    // as such.
    const bool wasFromCache = std::exchange(_fromCache, false);
    _api->markHealthy(socket);
    sayWhichDevice();
    // Blocks may have changed while the socket was away.
    startSideTasks(hooks.loadBlocks);
    startSideTasks(hooks.resumeOutbox);
    checkAdmin();
    startSideTasks(hooks.refreshUploadLimit);
    startSideTasks(hooks.accepted);
    startSideTasks(hooks.reclaimSeat);
    // A cached start has wasFromCache and shown both true: the user is stored and generation
    // stays. After a start that timed out both are false: the user is stored and generation goes
    // up by one. A plain reconnect has false and true and skips all of this.
    if (wasFromCache || !shown) {
        if (wasFromCache)
            startupMark(QStringLiteral("socket signed in"));
        // The side tasks just started may have changed the open account, so the epoch is compared
        // once more before its user is cached.
        if (_epoch == epoch) {
            cacheUser(reply);
            auto keeping = keepAccount(reply, token);
            co_await keeping;
        }
        // A start that gave up waiting showed no account: now there is one.
        if (!shown && _epoch == epoch)
            generation.setValue(generation.value() + 1);
    }
    co_return true;
}

QCoro::Task<void> Session::accountRejected()
{
    // Id and token are copied before leaving clears them. Without a shown user there is no id, and
    // the token alone finds the account.
    const std::optional<std::int64_t> id =
        _user ? std::optional<std::int64_t>(static_cast<std::int64_t>(_user->id())) : std::nullopt;
    const auto token = _token;
    auto removing =
        removeAccounts([&](const Account& a) { return (id && a.id() == *id) || (token && a.token == *token); });
    // Removal comes before leaving, so that leaveForNext() cannot pick the rejected account as the
    // next one.
    co_await removing;
    auto leaving = leaveForNext();
    co_await leaving;
}

QCoro::Task<void> Session::removeAccounts(std::function<bool(const Account&)> match)
{
    // The ids are collected before erasing, as they are needed afterwards to delete the tokens.
    std::vector<std::int64_t> removed;
    for (const auto& account : _accounts) {
        if (match(account))
            removed.push_back(account.id());
    }
    std::erase_if(_accounts, match);
    std::erase_if(_unreadAccounts, [&](const User& user) {
        // Unread users are offered with an empty token, so a match by id finds them and a match by
        // a real token does not.
        if (!match(Account{user, {}}))
            return false;
        removed.push_back(static_cast<std::int64_t>(user.id()));
        return true;
    });
    // The list is saved before the tokens go: if a removal fails, a token without an entry
    // remains, not an entry that is unread at each start.
    saveAccounts();
    auto forgetting = forgetTokensOf(removed);
    co_await forgetting;
}

// Closes the open account and marks the first remaining one as open, if there is one. generation
// is raised last, also when no account is left, so that a tryResume() run in answer finds the new
// values in the stores.
QCoro::Task<void> Session::leaveForNext()
{
    auto leaving = leaveOpenAccount();
    co_await leaving;
    auto forgetOpen = forgetOpenAccount();
    co_await forgetOpen;
    if (!_accounts.empty()) {
        auto opening = makeOpen(_accounts.front());
        co_await opening;
    }
    generation.setValue(generation.value() + 1);
}

QCoro::Task<void> Session::leaveOpenAccount()
{
    ++_epoch;  // replies for the account being left change nothing from now on
    // A copy, because the steps are awaited and the hook list could change during the loop. The
    // hooks still find the user, the token and the socket in place.
    const auto leaving = hooks.leaving;
    for (const auto& hook : leaving) {
        try {
            auto step = hook();
            co_await step;
        } catch (const std::exception& e) {
            dlog(QStringLiteral("session: leaving the account: ") + QString::fromUtf8(e.what()));
        }
    }
    // Cleared before the left hooks run, so they see no open account; the socket is closed after
    // them.
    setOpen(std::nullopt, std::nullopt);
    _fromCache = false;
    isAdmin.setValue(false);
    staffRole.setValue(QString());
    startSideTasks(hooks.left);
    presenceStore().clear();
    _api->disconnect();
}

QCoro::Task<void> Session::remember(User user, QString token, std::uint64_t socket)
{
    // Refused before any state changes, so an account without a token is neither opened nor
    // stored.
    if (token.isEmpty())
        throw ApiException(QStringLiteral("unexpected reply"));
    // Passes copies, since both values are stored further down. The epoch is read after it for the
    // same reason as in tryResume().
    setOpen(user, token);
    const auto epoch = _epoch;
    _fromCache = false;
    _api->markHealthy(socket);
    auto writing = secretStore().write(kOpenTokenKey, token);
    co_await writing;
    // If another account was opened while the token was written, this user must not replace the
    // cached one.
    if (_epoch == epoch) {
        cacheUser(user);
        auto keeping = keepAccount(user, token);
        co_await keeping;
    }
    _addingAccount = false;
    if (_epoch != epoch)
        co_return;
    sayWhichDevice();
    startSideTasks(hooks.loadBlocks);
    checkAdmin();
    startSideTasks(hooks.refreshUploadLimit);
    startSideTasks(hooks.accepted);
}

// --- signing in ---

QCoro::Task<void> Session::dial()
{
    // The connection is asked for first and then awaited. The outcome is not examined: callers
    // send their request either way.
    _api->connect();
    auto up = _api->awaitTransport();
    co_await up;
}

// Takes a function instead of a task because a QCoro task starts running when it is created; the
// request must not start before dial() has finished.
QCoro::Task<void> Session::signInWith(std::function<QCoro::Task<AuthResult>()> ask)
{
    auto dialing = dial();
    co_await dialing;
    auto asking = ask();
    AuthResult result = co_await asking;
    auto remembering = remember(std::move(result.user), std::move(result.token), result.socket);
    co_await remembering;
}

QCoro::Task<void> Session::login(QString username, QString password)
{
    addLogSecret(password);
    auto signingIn = signInWith([this, username, password] { return api::login(*_api, username, password); });
    co_await signingIn;
}

// Returns true when the email must be verified first. Nothing is remembered then, and
// verifyEmail() completes the sign-in and the registration steps later.
QCoro::Task<bool> Session::registerAccount(QString username, QString email, QString password)
{
    addLogSecret(password);
    auto dialing = dial();
    co_await dialing;
    auto registering = api::registerAccount(*_api, username, email, password);
    RegisterResult result = co_await registering;
    if (result.emailVerificationRequired)
        co_return true;
    auto remembering = remember(std::move(result.user), std::move(result.token), result.socket);
    co_await remembering;
    finishRegistration();
    co_return false;
}

QCoro::Task<void> Session::verifyEmail(QString email, QString code)
{
    addLogSecret(code);
    auto verifying = signInWith([this, email, code] { return api::verifyEmail(*_api, email, code); });
    co_await verifying;
    finishRegistration();
}

QCoro::Task<void> Session::resendCode(QString email)
{
    auto dialing = dial();
    co_await dialing;
    auto resending = api::resendCode(*_api, email);
    co_await resending;
}

// Uses the same request as loginWithCode() but opens no account: the reply is only turned into a
// failure text, and an empty optional means there was none.
QCoro::Task<std::optional<QString>> Session::requestLoginCode(QString username)
{
    auto dialing = dial();
    co_await dialing;
    auto asking = api::codeLogin(*_api, username, QString());
    const CodeLoginResult reply = co_await asking;
    co_return codeRequestFailure(reply.response);
}

QCoro::Task<void> Session::loginWithCode(QString username, QString code)
{
    addLogSecret(code);
    auto dialing = dial();
    co_await dialing;
    auto signingIn = api::codeLogin(*_api, username, code);
    const CodeLoginResult result = co_await signingIn;
    const CodeLoginResponse& reply = result.response;
    // A reply can arrive and still carry a refusal, so it becomes an ApiException before its user
    // and token are used.
    if (const auto failure = codeSignInFailure(reply))
        throw ApiException(*failure);
    auto remembering = remember(reply.user(), QString::fromStdString(reply.token()), result.socket);
    co_await remembering;
}

// Returns true when the server wants a username; the caller then asks for one and calls again with
// it.
QCoro::Task<bool> Session::loginWithGoogle(QString idToken, QString username)
{
    addLogSecret(idToken);
    auto dialing = dial();
    co_await dialing;
    auto signingIn = api::googleAuth(*_api, idToken, username);
    GoogleAuthResult result = co_await signingIn;
    if (result.needsUsername)
        co_return true;
    if (!result.user)
        throw ApiException(QStringLiteral("unexpected reply"));
    auto remembering = remember(std::move(*result.user), std::move(result.token), result.socket);
    co_await remembering;
    // The registration steps run only when a username was sent along; signing in to an existing
    // account leaves the audio settings alone.
    if (!username.isEmpty())
        finishRegistration();
    co_return false;
}

// Failing to save the audio defaults is only logged, so onboarding is still due after it.
void Session::finishRegistration()
{
    QString failure;
    try {
        if (!appSettings().applyNewAccountAudioDefaults())
            failure = QStringLiteral("SettingsWriteFailed");
    } catch (const std::exception& e) {
        failure = exceptionTypeName(e);
    }
    if (!failure.isEmpty())
        dlog(QStringLiteral("audio: could not save registration defaults (") + failure + QStringLiteral(")"));
    onboardingDue().setValue(true);
}

// --- signing out ---

QCoro::Task<void> Session::logout()
{
    // Copied now, because leaving clears the member and the token may have to be remembered for
    // later.
    const auto token = _token;
    // Only a socket signed in as this account can end its server session.
    bool reached = false;
    // A normal reply and an ApiException both count as reached, since the server answered. A lost
    // connection, a timeout or a socket that was not connected leave reached false.
    if (token && _api->socketState() == SocketState::connected) {
        try {
            auto signingOut = api::logout(*_api);
            co_await signingOut;
            reached = true;
        } catch (const ConnectionLost&) {
        } catch (const ApiException&) {
            reached = true;  // the server answered
        } catch (const std::exception&) {
            // the short limit passed: it may not have arrived
        }
    }
    // Must come before the account is removed: removal deletes the stored token, and without this
    // copy the server session could not be ended later.
    if (token && !reached) {
        auto remembering = rememberLogout(*token);
        co_await remembering;
    }

    const std::optional<std::int64_t> id =
        _user ? std::optional<std::int64_t>(static_cast<std::int64_t>(_user->id())) : std::nullopt;
    if (id) {
        // These hooks run while the account is still stored and open, and get its id. One that
        // throws a std::exception does not stop the sign-out.
        const auto signingOut = hooks.signingOut;
        for (const auto& hook : signingOut) {
            try {
                auto step = hook(*id);
                co_await step;
            } catch (const std::exception& e) {
                dlog(QStringLiteral("session: signing out: ") + QString::fromUtf8(e.what()));
            }
        }
        auto removing = removeAccounts([&](const Account& a) { return a.id() == *id; });
        co_await removing;
    }
    auto leaving = leaveForNext();
    co_await leaving;
}

// --- side tasks ---

QCoro::Task<void> Session::sayWhichDevice()
{
    // Callers do not await this, so the session may be destroyed or the account changed during the
    // wait. The QPointer turns null in the first case, the epoch differs in the second.
    QPointer<Session> self(this);
    const auto epoch = _epoch;
    try {
        auto describing = deviceDescription();
        const DeviceDescription device = co_await describing;
        if (!self || _epoch != epoch)
            co_return;
        api::sendClientInfo(*_api, QString::fromLatin1(kAppVersion), device.first, installId(), device.second);
    } catch (const std::exception&) {
        // Never a reason to fail anything.
    }
}

QCoro::Task<void> Session::checkAdmin()
{
    QPointer<Session> self(this);
    const auto epoch = _epoch;
    try {
        auto asking = api::adminStats(*_api);
        const AdminStatsResponse reply = co_await asking;
        if (!self || _epoch != epoch)
            co_return;
        isAdmin.setValue(reply.admin());
        // A staff text from the server wins over the admin flag. With staff "support" and admin
        // true the role is "support"; with no staff text and admin true it is "admin"; otherwise
        // it is empty.
        staffRole.setValue(!reply.staff().empty() ? QString::fromStdString(reply.staff())
                           : reply.admin()        ? QStringLiteral("admin")
                                                  : QString());
    } catch (const std::exception&) {
        // The flags stay as they were.
    }
}

QString Session::installId()
{
    // An empty stored value counts as missing, so a new id is made and kept.
    if (const auto stored = prefs().getString(kInstallIdKey); stored && !stored->isEmpty())
        return *stored;
    // Sixteen bytes are filled as four 32-bit words and become 32 hex digits.
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    const QString made = QString::fromLatin1(bytes.toHex());
    prefs().setString(kInstallIdKey, made);
    return made;
}

// --- switching and adding ---

QCoro::Task<bool> Session::beginAddAccount()
{
    // Only accounts with a readable token count towards the limit, as unread ones are not in
    // _accounts.
    if (busy() || int(_accounts.size()) >= kMaxAccounts)
        co_return false;
    // Noted before leaving clears _user, so that cancelAddAccount() can return to this account.
    _accountBeforeAdding = _user ? std::optional<std::int64_t>(static_cast<std::int64_t>(_user->id())) : std::nullopt;
    auto leaving = leaveOpenAccount();
    co_await leaving;
    // Set before generation is raised, so that a tryResume() run in answer stops early and does
    // not open the first stored account.
    _addingAccount = true;
    auto forgetOpen = forgetOpenAccount();
    co_await forgetOpen;
    generation.setValue(generation.value() + 1);
    co_return true;
}

QCoro::Task<void> Session::cancelAddAccount()
{
    _addingAccount = false;
    // Prefers the account that was open before, then the first stored one. With accounts 5 and 8
    // stored and 8 open before, 8 is taken; if 8 is gone, 5. With none stored, only generation
    // changes.
    std::optional<Account> next;
    for (const auto& account : _accounts) {
        if (_accountBeforeAdding && account.id() == *_accountBeforeAdding)
            next = account;
    }
    if (!next && !_accounts.empty())
        next = _accounts.front();
    if (next) {
        auto opening = makeOpen(*next);
        co_await opening;
    }
    generation.setValue(generation.value() + 1);
}

// Returns false without touching anything when a busy hook objects, the account is not stored, or
// it is already open. On true the new account is only marked as open in the stores; tryResume()
// signs it in.
QCoro::Task<bool> Session::switchTo(std::int64_t userId)
{
    if (busy())
        co_return false;
    const auto it =
        std::find_if(_accounts.begin(), _accounts.end(), [&](const Account& a) { return a.id() == userId; });
    if (it == _accounts.end() || (_user && static_cast<std::int64_t>(_user->id()) == userId))
        co_return false;
    // A copy, because the iterator may no longer be valid after the waits below.
    const Account chosen = *it;
    auto leaving = leaveOpenAccount();
    co_await leaving;
    auto opening = makeOpen(chosen);
    co_await opening;
    generation.setValue(generation.value() + 1);
    co_return true;
}

// --- the device ---

Future<DeviceDescription> Session::deviceDescription()
{
    // The description is asked for once; later callers share the same future, even while it is
    // still pending.
    if (!_deviceDescription)
        _deviceDescription = futureOf(describeThisDevice());
    return *_deviceDescription;
}

// --- sign-outs that could not reach the server ---

QCoro::Task<QStringList> Session::pendingLogouts()
{
    // Read from the secret store once and then kept in memory. Text that is not a JSON array gives
    // an empty list, and items that are not non-empty strings are skipped.
    if (!_pendingLogouts) {
        auto reading = secretStore().read(kPendingLogoutsKey);
        const auto stored = co_await reading;
        QStringList tokens;
        if (stored) {
            const auto doc = parseJson(stored->toStdString(), nullptr, false);
            if (!doc.is_discarded() && doc.is_array()) {
                for (const auto& item : doc) {
                    if (item.is_string() && !item.get<std::string>().empty())
                        tokens.append(QString::fromStdString(item.get<std::string>()));
                }
            }
        }
        for (const auto& token : tokens)
            addLogSecret(token);
        // Tested again because another caller may have filled the list during the read, and its
        // newer value must not be overwritten.
        if (!_pendingLogouts)
            _pendingLogouts = tokens;
    }
    // A copy: the coroutine's promise moves from a non-const lvalue, which
    // would forget the remembered sign-outs for the next reader.
    co_return QStringList(*_pendingLogouts);
}

QCoro::Task<void> Session::storePendingLogouts(QStringList tokens)
{
    // Memory is updated before the wait, so a reader in between gets the new list. An empty list
    // removes the stored key.
    _pendingLogouts = tokens;
    if (tokens.isEmpty()) {
        auto removing = secretStore().remove(kPendingLogoutsKey);
        co_await removing;
        co_return;
    }
    auto list = nlohmann::json::array();
    for (const auto& token : tokens)
        list.push_back(token.toStdString());
    auto writing = secretStore().write(kPendingLogoutsKey, QString::fromStdString(dumpJson(list)));
    co_await writing;
}

QCoro::Task<void> Session::rememberLogout(QString token)
{
    auto reading = pendingLogouts();
    QStringList tokens = co_await reading;
    // A token already waiting is not added twice.
    if (tokens.contains(token))
        co_return;
    tokens.append(token);
    auto storing = storePendingLogouts(tokens);
    co_await storing;
}

QCoro::Task<void> Session::sendPendingLogouts()
{
    // The socket can connect again while a round is still running; a second round would send the
    // same sign-outs in parallel.
    if (_sendingLogouts)
        co_return;
    QPointer<Session> self(this);
    _sendingLogouts = true;
    std::optional<QString> failure;
    try {
        auto sending = sendPendingLogoutsNow();
        co_await sending;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Checked before any member is touched, since the session may have been destroyed during the
    // wait.
    if (!self)
        co_return;
    _sendingLogouts = false;
    if (failure)
        dlog(QStringLiteral("session: a remembered sign-out could not be sent: ") + *failure);
}

QCoro::Task<void> Session::sendPendingLogoutsNow()
{
    QPointer<Session> self(this);
    QStringList finished;
    auto reading = pendingLogouts();
    const QStringList tokens = co_await reading;
    if (!self)
        co_return;
    if (!tokens.isEmpty()) {
        // A connection of its own: signing the main socket in as an account
        // that was left would bring that account's pushes into the open one.
        auto side = std::make_unique<ApiService>();
        side->setTimings(_api->timings());
        side->lifecycleResumed = nullptr;
        side->connect();
        auto up = side->awaitTransport();
        const bool transport = co_await up;
        for (const auto& token : tokens) {
            // Without a transport the loop ends at the first token, so all of them stay
            // remembered. If the session is gone it also ends here, and the side connection is
            // still closed below.
            if (!self || !transport)
                break;
            bool done = false;
            try {
                // The side socket must be signed in with the token before it can end that session.
                // The inner try keeps the two refusals apart: one to the logout means done, one to
                // the resume is done only if it rejects the token, so "Session expired" finishes
                // it and "server busy" keeps it.
                auto resuming = api::resume(*side, token);
                co_await resuming;
                try {
                    auto signingOut = api::logout(*side);
                    co_await signingOut;
                    done = true;
                } catch (const ConnectionLost&) {
                } catch (const ApiException&) {
                    done = true;  // the server answered
                }
            } catch (const ConnectionLost&) {
            } catch (const ApiException& e) {
                done = refusalRejectsToken(e.message());  // that session is gone already
            } catch (const std::exception&) {
            }
            if (done)
                finished.append(token);
        }
        side->disconnect();
    }
    if (!self)
        co_return;
    if (!finished.isEmpty()) {
        // Starts from the list as it is now, not from the copy read above, so a sign-out
        // remembered during the loop survives. With A and B read, A finished and C added
        // meanwhile, B and C remain.
        QStringList remaining = _pendingLogouts.value_or(QStringList());
        for (const auto& token : finished)
            remaining.removeAll(token);
        auto storing = storePendingLogouts(remaining);
        co_await storing;
    }
}

// --- the global session ---

namespace {
// Kept for the life of the process: never destroyed after the application.
Session* g_session = nullptr;
}  // namespace

// Created at first use, so nothing is constructed before a caller needs it.
Session& session()
{
    if (!g_session)
        g_session = new Session;
    return *g_session;
}

// The replacement is in place before the old session is deleted, and earlier references from
// session() end with the old one. After a null replacement the next session() call creates a new
// object.
void setSession(std::unique_ptr<Session> replacement) { delete std::exchange(g_session, replacement.release()); }

}  // namespace kestu
