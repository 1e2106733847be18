// Accounts and sign-in: registration with an e-mail code (printed, since no
// mail goes out), password and one-time code sign-in, token resume and
// sign-out, presence. Passwords are kept as salted PBKDF2-SHA256 hashes,
// tokens only as their SHA-256.
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtNetwork/QPasswordDigestor>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Fifteen minutes in seconds, 900, the unit of nowSeconds(). A code made at 1000 is stored with
// expires_at 1900, and takeCode still accepts it at 1900 but not at 1901.
constexpr std::int64_t kCodeLifetimeS = 15 * 60;
// Compared with QString::size(), so it counts UTF-16 units: a character outside the basic plane
// counts as two. registerAccount applies it; createAccount and setPassword take the password as
// given.
constexpr int kMinPassword = 6;

// The count has to be a multiple of 4, because the buffer starts uninitialised and is filled in
// whole 32-bit words: 16 bytes take 4 words, 32 bytes take 8. The system generator is used since
// the result ends up in salts and tokens.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// Only salt and rounds are stored with each user, so the hash algorithm and the 32-byte length are
// fixed here: changing either makes every stored hash stop matching. The password is hashed as
// UTF-8, untrimmed.
QByteArray derive(const QString& password, const QByteArray& salt, int rounds)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, rounds, 32);
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of all pairs: 0x41 against 0x43 leaves 0x02, and a later equal
    // pair cannot clear it again. It stays zero only if every byte agrees.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QString newCode()
{
    // The bound is exclusive, so the number runs from 0 to 999999. Padding keeps six digits, as 42
    // becomes "000042"; takeCode compares text, so the leading zeros matter.
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

// Upper case does not match, so callers lower the name first: "anna_1" passes, "Anna" and "an" do
// not.
bool validUsername(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]{3,32}$"));
    return pattern.match(name).hasMatch();
}

bool validEmail(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(email).hasMatch();
}

// For names, addresses and codes, where stray blanks around the input should not count. Passwords
// are converted without it, since trimming would change them.
QString text(const std::string& value) { return QString::fromStdString(value).trimmed(); }

void sendCode(Server& server, std::uint64_t userId, const QString& purpose, const QString& to)
{
    const QString code = newCode();
    // REPLACE drops an older row only where a unique key collides. takeCode reads a single value
    // per user and purpose, so it counts on there being one row for each such pair, with a new
    // code displacing the previous one.
    server.store().run(QStringLiteral("INSERT OR REPLACE INTO codes (user_id, purpose, code, expires_at) "
                                      "VALUES (?, ?, ?, ?)"),
                       {qint64(userId), purpose, code, nowSeconds() + kCodeLifetimeS});
    server.say(QStringLiteral("%1 code for %2: %3").arg(purpose, to, code));
}

// Checks a code and uses it up. A match deletes the row, so a code works once; a wrong guess
// leaves it in place, and limiting the guesses is up to the callers through mayTrySignIn and
// noteFailedSignIn.
bool takeCode(Store& store, std::uint64_t userId, const QString& purpose, const QString& code)
{
    const QVariant stored = store.value(
        QStringLiteral("SELECT code FROM codes WHERE user_id = ? AND purpose = ? AND expires_at >= ?"),
        {qint64(userId), purpose, nowSeconds()});
    // No row, whether never sent, used or expired, gives an invalid value and counts as a wrong
    // code. Callers cannot tell these cases apart.
    if (!stored.isValid() || code.isEmpty() || !sameBytes(stored.toString().toUtf8(), code.toUtf8()))
        return false;
    store.run(QStringLiteral("DELETE FROM codes WHERE user_id = ? AND purpose = ?"), {qint64(userId), purpose});
    return true;
}

// Returns 0 when there is no such user, because an invalid QVariant converts to 0; callers test
// for that. createAccount stores names in lower case, so the name should be lowered before it gets
// here.
std::uint64_t userIdByName(Store& store, const QString& username)
{
    return store.value(QStringLiteral("SELECT id FROM users WHERE username = ?"), {username}).toULongLong();
}

bool passwordMatches(Store& store, std::uint64_t userId, const QString& password)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT salt, hash, rounds FROM users WHERE id = ?"), {qint64(userId)});
    if (!row.next())
        return false;
    const QByteArray salt = row.value(0).toByteArray();
    const QByteArray hash = row.value(1).toByteArray();
    // The rounds come from the row, not from the server options, so a hash made under an earlier
    // setting still verifies after the option changes.
    const int rounds = row.value(2).toInt();
    // The values are copied out before this, as finish() gives up the result set.
    row.finish();
    return sameBytes(derive(password, salt, rounds), hash);
}

// Signs the connection in with a fresh token and returns it; `method` names
// the way in for the sign-in history.
QString openSession(Request& request, std::uint64_t userId, const QString& method)
{
    const QString token = issueToken(request.server, userId, QString());
    // Must equal the hash issueToken stored. The token is plain ASCII, so toUtf8() gives back the
    // very bytes that were hashed there, and the connection and the history then refer to the same
    // token row.
    const QByteArray hash = hashToken(token.toUtf8());
    recordSignIn(request.server, userId, hash, request.connection.peer, method);
    request.server.signIn(request.connection, userId, hash);
    return token;
}

void registerAccount(Request& request)
{
    const RegisterRequest& asked = request.envelope.register_request();
    const QString username = text(asked.username()).toLower();
    const QString email = text(asked.email());
    // Kept exactly as typed, blanks included; login converts it the same way, so both derive from
    // the same bytes.
    const QString password = QString::fromStdString(asked.password());
    if (!validUsername(username))
        return request.refuse(QStringLiteral("invalid username"));
    if (!validEmail(email))
        return request.refuse(QStringLiteral("invalid email"));
    if (password.size() < kMinPassword)
        return request.refuse(QStringLiteral("password too short"));
    if (userIdByName(request.store(), username) != 0)
        return request.refuse(QStringLiteral("username taken"));
    // The username doubles as the first display name, and the account starts unverified. No
    // session is opened here: the client gets its token from verifyEmail.
    const std::uint64_t id = createAccount(request.server, {username, email, password, username, false});
    // The insert can fail even though the name was free a moment ago; an id of 0 is answered like
    // a taken name, and no code is sent.
    if (id == 0)
        return request.refuse(QStringLiteral("username taken"));
    sendCode(request.server, id, QStringLiteral("e-mail"), email);
    Envelope answer;
    answer.mutable_register_response()->set_email_verification_required(true);
    request.reply(std::move(answer));
}

void verifyEmail(Request& request)
{
    const VerifyEmailRequest& asked = request.envelope.verify_email_request();
    const QString email = text(asked.email());
    const QString code = text(asked.code());
    // Attempts are counted by address and peer here, where login and codeLogin count by username
    // and peer.
    if (!request.server.mayTrySignIn(email, request.connection.peer))
        return request.refuse(QStringLiteral("too many attempts, try again later"));
    // The newest unverified account with this address.
    const std::uint64_t id = request.store()
                                 .value(QStringLiteral("SELECT id FROM users WHERE email = ? AND verified = 0 "
                                                       "ORDER BY id DESC LIMIT 1"),
                                        {email})
                                 .toULongLong();
    // Several unverified accounts may share an address. With ids 7 and 9 waiting, only the code
    // sent for 9 is accepted; once 9 is verified, the query picks 7.
    if (id == 0 || !takeCode(request.store(), id, QStringLiteral("e-mail"), code)) {
        request.server.noteFailedSignIn(email, request.connection.peer);
        return request.refuse(QStringLiteral("wrong code"));
    }
    request.store().run(QStringLiteral("UPDATE users SET verified = 1 WHERE id = ?"), {qint64(id)});
    savedChat(request.store(), id);
    Envelope answer;
    auto* verified = answer.mutable_verify_email_response();
    verified->set_verified(true);
    // The token travels to the client in this answer only, since the store holds just its hash.
    verified->set_token(openSession(request, id, QStringLiteral("register")).toStdString());
    *verified->mutable_user() = *userById(request.store(), id);
    request.reply(std::move(answer));
}

void resendCode(Request& request)
{
    const QString email = text(request.envelope.resend_code_request().email());
    const std::uint64_t id = request.store()
                                 .value(QStringLiteral("SELECT id FROM users WHERE email = ? AND verified = 0 "
                                                       "ORDER BY id DESC LIMIT 1"),
                                        {email})
                                 .toULongLong();
    // The new code gets its own full lifetime, counted from now.
    if (id != 0)
        sendCode(request.server, id, QStringLiteral("e-mail"), email);
    // The same answer either way: whether an address has an account is not told.
    Envelope answer;
    answer.mutable_verify_email_response()->set_verified(false);
    request.reply(std::move(answer));
}

void checkUsername(Request& request)
{
    const QString username = text(request.envelope.check_username_request().username()).toLower();
    Envelope answer;
    auto* available = answer.mutable_username_available_response();
    // The name goes back as it was checked, so " Anna " returns as "anna" and the client can see
    // which form the answer is about.
    available->set_username(username.toStdString());
    // A malformed name counts as not available and never reaches the database.
    available->set_available(validUsername(username) && userIdByName(request.store(), username) == 0);
    request.reply(std::move(answer));
}

void login(Request& request)
{
    const LoginRequest& asked = request.envelope.login_request();
    // Normalised before the attempt check, so "@Anna", "anna" and " ANNA " share one counter.
    // Every @ is removed, not just a leading one.
    const QString username = text(asked.username()).toLower().remove(QLatin1Char('@'));
    if (!request.server.mayTrySignIn(username, request.connection.peer))
        return request.refuse(QStringLiteral("too many attempts, try again later"));
    const std::uint64_t id = userIdByName(request.store(), username);
    // An unknown name and a wrong password get the same count and the same refusal, so the answer
    // does not tell which it was.
    if (id == 0 || !passwordMatches(request.store(), id, QString::fromStdString(asked.password()))) {
        request.server.noteFailedSignIn(username, request.connection.peer);
        return request.refuse(QStringLiteral("wrong username or password"));
    }
    // Asked only after the password has matched, so the state of an account is shown just to
    // someone who knows its password. It is not counted as a failed attempt.
    if (!request.store().value(QStringLiteral("SELECT verified FROM users WHERE id = ?"), {qint64(id)}).toBool())
        return request.refuse(QStringLiteral("e-mail address not verified yet"));
    Envelope answer;
    auto* response = answer.mutable_login_response();
    response->set_token(openSession(request, id, QStringLiteral("password")).toStdString());
    *response->mutable_user() = *userById(request.store(), id);
    request.reply(std::move(answer));
}

// Without a code: a code is made and printed (the one place a real server
// would post it to the user's other devices). With one: it signs in.
void codeLogin(Request& request)
{
    const CodeLoginRequest& asked = request.envelope.code_login_request();
    const QString username = text(asked.username()).toLower().remove(QLatin1Char('@'));
    const QString code = text(asked.code());
    Envelope answer;
    auto* response = answer.mutable_code_login_response();
    if (!request.server.mayTrySignIn(username, request.connection.peer)) {
        response->set_error("too many attempts, try again later");
        return request.reply(std::move(answer));
    }
    const std::uint64_t id = userIdByName(request.store(), username);
    // First step: the client asks for a code. Problems in this step are reported in the response's
    // error field, whereas a wrong code in the second step is a refusal.
    if (code.isEmpty()) {
        if (id != 0)
            sendCode(request.server, id, QStringLiteral("sign-in"), QStringLiteral("@") + username);
        else
            request.server.noteFailedSignIn(username, request.connection.peer);
        response->set_sent(id != 0);
        if (id == 0)
            response->set_error("no such user");
        return request.reply(std::move(answer));
    }
    // The purpose keeps the two kinds of code apart: one sent to confirm an address is stored as
    // "e-mail" and is not found here.
    if (id == 0 || !takeCode(request.store(), id, QStringLiteral("sign-in"), code)) {
        request.server.noteFailedSignIn(username, request.connection.peer);
        return request.refuse(QStringLiteral("wrong code"));
    }
    response->set_token(openSession(request, id, QStringLiteral("code")).toStdString());
    *response->mutable_user() = *userById(request.store(), id);
    request.reply(std::move(answer));
}

void resume(Request& request)
{
    const QByteArray hash = hashToken(QByteArray::fromStdString(request.envelope.resume_request().token()));
    const std::uint64_t id = userOfToken(request.store(), hash);
    if (id == 0)
        return request.refuse(QStringLiteral("invalid token"));
    // The connection is tied to the token it came with: no new token is issued and no sign-in is
    // recorded, unlike in openSession.
    request.server.signIn(request.connection, id, hash);
    Envelope answer;
    *answer.mutable_resume_response()->mutable_user() = *userById(request.store(), id);
    request.reply(std::move(answer));
}

void logout(Request& request)
{
    // A local copy, because the hash is needed through to the last line, after the connection's
    // own state may have changed.
    const QByteArray hash = request.connection.tokenHash;
    // The history entry is closed first, then the token row goes, so a later resume with it finds
    // no user. The answer is sent before dropToken, while the connection still holds its session.
    endSignIn(request.store(), hash, QStringLiteral("logout"));
    request.store().run(QStringLiteral("DELETE FROM tokens WHERE hash = ?"), {hash});
    request.reply([] {
        Envelope answer;
        answer.mutable_logout_response();
        return answer;
    }());
    request.server.dropToken(hash);
}

void ping(Request& request)
{
    Envelope answer;
    answer.mutable_pong()->set_text(request.envelope.ping().text());
    request.reply(std::move(answer));
}

void lookupUser(Request& request)
{
    const QString username = text(request.envelope.lookup_user_request().username()).toLower().remove(u'@');
    Envelope answer;
    auto* response = answer.mutable_user_response();
    // An unknown name is a normal answer, not a refusal: found keeps its default of false and no
    // user is set.
    if (const std::uint64_t id = userIdByName(request.store(), username); id != 0) {
        response->set_found(true);
        *response->mutable_user() = *userById(request.store(), id);
    }
    request.reply(std::move(answer));
}

// More ids than any chat list holds peers is refused; the rest is one
// statement, however many ids are named.
constexpr int kPresenceQueryMaxIds = 5000;

void queryPresence(Request& request)
{
    const auto& ids = request.envelope.presence_query().user_ids();
    if (ids.size() > kPresenceQueryMaxIds)
        return request.refuse(QStringLiteral("too many users"));
    // Builds a JSON array to bind as one parameter: ids 3 and 8 give "[3,8]", and no ids give
    // "[]", which matches no rows. A size above 1 means an id already follows the bracket, so a
    // comma is due.
    QByteArray list = "[";
    for (std::uint64_t id : ids) {
        if (list.size() > 1)
            list += ',';
        list += QByteArray::number(qint64(id));
    }
    list += ']';
    Envelope answer;
    auto* presence = answer.mutable_presence_list();
    QSqlQuery& rows = request.store().run(
        QStringLiteral("SELECT id, last_seen FROM users WHERE id IN (SELECT value FROM json_each(?))"),
        {QString::fromLatin1(list)});
    // One entry per matching user: an id named twice comes back once, and an unknown id is left
    // out, so the answer may be shorter than the question and in another order.
    while (rows.next()) {
        auto* one = presence->add_presence();
        one->set_user_id(rows.value(0).toULongLong());
        one->set_last_seen(rows.value(1).toULongLong());
    }
    rows.finish();
    // Done in a second pass, after the query is finished, because being online is known to the
    // server object and not to the database.
    for (Presence& one : *presence->mutable_presence())
        one.set_online(request.server.isPresent(one.user_id()));
    request.reply(std::move(answer));
}

// Sent without waiting; nothing to answer.
void quiet(Request&) {}

// The client is in front and in use, or idle or hidden: told to the peers.
void presenceReport(Request& request)
{
    request.server.setForeground(request.connection, request.envelope.presence_update().foreground());
}

}  // namespace

std::span<const Handler> accountHandlers()
{
    // Static, because the returned span only points at the array and must stay valid after the
    // call. A new request kind needs its row here to be reached through this table.
    static constexpr Handler handlers[] = {
        {Envelope::kPing, false, ping},
        {Envelope::kRegisterRequest, false, registerAccount},
        {Envelope::kVerifyEmailRequest, false, verifyEmail},
        {Envelope::kResendCodeRequest, false, resendCode},
        {Envelope::kCheckUsernameRequest, false, checkUsername},
        {Envelope::kLoginRequest, false, login},
        {Envelope::kCodeLoginRequest, false, codeLogin},
        {Envelope::kResumeRequest, false, resume},
        {Envelope::kLogoutRequest, true, logout},
        {Envelope::kLookupUserRequest, true, lookupUser},
        {Envelope::kPresenceQuery, true, queryPresence},
        {Envelope::kPresenceUpdate, true, presenceReport},
        {Envelope::kClientInfo, false, noteClientInfo},
        {Envelope::kUserLocale, false, quiet},
    };
    return handlers;
}

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// Gives 32 raw bytes, not hex. One unsalted pass is enough for long random tokens, which cannot be
// guessed from a list as passwords can, and it lets the hash serve as a lookup key.
QByteArray hashToken(const QByteArray& token) { return QCryptographicHash::hash(token, QCryptographicHash::Sha256); }

std::uint64_t userOfToken(Store& store, const QByteArray& tokenHash)
{
    // hashToken never returns an empty array, even for an empty token, so an empty hash means none
    // was ever computed.
    if (tokenHash.isEmpty())
        return 0;
    return store.value(QStringLiteral("SELECT user_id FROM tokens WHERE hash = ?"), {tokenHash}).toULongLong();
}

// Empty when there is no such row. The handlers above dereference the result directly, so they
// must pass an id they have just looked up or created.
std::optional<User> userById(Store& store, std::uint64_t id)
{
    QSqlQuery& row = store.run(
        QStringLiteral("SELECT username, name, avatar_id, verified, is_system, is_bot FROM users WHERE id = ?"),
        {qint64(id)});
    if (!row.next())
        return std::nullopt;
    User user;
    user.set_id(id);
    user.set_username(row.value(0).toString().toStdString());
    user.set_name(row.value(1).toString().toStdString());
    user.set_avatar_id(row.value(2).toULongLong());
    user.set_verified(row.value(3).toBool());
    user.set_is_system(row.value(4).toBool());
    user.set_is_bot(row.value(5).toBool());
    // The statement belongs to the store, so it is read out and finished before fillUserDecor gets
    // the same store.
    row.finish();
    fillUserDecor(store, user);
    return user;
}

// Does no checks of its own: the caller validates name, address and password. Returns the new
// row's id, with 0 treated by registerAccount as failure.
std::uint64_t createAccount(Server& server, const NewAccount& account)
{
    const QByteArray salt = randomBytes(16);
    const int rounds = server.options().passwordRounds;
    return std::uint64_t(server.store().insert(
        QStringLiteral("INSERT INTO users (username, email, name, salt, hash, rounds, verified, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {account.username.toLower(), account.email, account.name.isEmpty() ? account.username : account.name, salt,
         derive(account.password, salt, rounds), rounds, account.verified ? 1 : 0, nowSeconds()}));
}

QString issueToken(Server& server, std::uint64_t userId, const QString& device)
{
    // 32 bytes make 44 base64 characters, the last a padding sign that is left off, so a token has
    // 43. The URL alphabet is ASCII, which makes the Latin-1 conversion below lossless.
    const QByteArray token = randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    server.store().run(QStringLiteral("INSERT INTO tokens (hash, user_id, device, created_at) VALUES (?, ?, ?, ?)"),
                       {hashToken(token), qint64(userId), device, nowSeconds()});
    return QString::fromLatin1(token);
}

bool isValidUsername(const QString& name) { return validUsername(name); }

std::uint64_t userIdNamed(Store& store, const QString& username) { return userIdByName(store, username); }

bool passwordHolds(Store& store, std::uint64_t userId, const QString& password)
{
    return passwordMatches(store, userId, password);
}

void setPassword(Server& server, std::uint64_t userId, const QString& password)
{
    const QByteArray salt = randomBytes(16);
    const int rounds = server.options().passwordRounds;
    // Salt, hash and rounds change in one statement, since passwordMatches derives from all three:
    // a new hash beside an old salt or round count would lock the user out.
    server.store().run(QStringLiteral("UPDATE users SET salt = ?, hash = ?, rounds = ? WHERE id = ?"),
                       {salt, derive(password, salt, rounds), rounds, qint64(userId)});
}

// The argument counts random bytes, not characters, and must be a multiple of 4 as randomBytes
// requires: 16 gives a 22-character string. Nothing is stored; keeping or hashing it is left to
// the caller.
QByteArray randomToken(int bytes)
{
    return randomBytes(bytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace kestu::devserver
