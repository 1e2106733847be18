// The account's own settings: its sessions and their history, ending
// sessions, the password and the linked sign-in services (with the page that
// completes a Steam link), renaming, deletion, feedback, moderation notices,
// the staff role and the staff's diagnostic report upload.
#include <QtCore/QUrlQuery>
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// 30 days in seconds, 2,592,000; deleteAccount adds it to the current time.
constexpr qint64 kSettingsPurgeDelayS = 30 * 86400;
constexpr qint64 kSteamLinkLifetimeS = 10 * 60;
// Both limits are inclusive and count UTF-16 units, as QString::size() does, so a character
// outside the basic plane counts as two. 7 units are refused, 8 and 256 pass, 257 is refused.
constexpr int kSettingsMinPassword = 8;
constexpr int kSettingsMaxPassword = 256;
constexpr int kSettingsHistoryRows = 50;
// 8,388,608 bytes; a body of exactly this size is still taken.
constexpr qint64 kDiagnosticReportLimit = 8 * 1024 * 1024;
// What the local server takes as a Google sign-in's proof: it cannot ask
// Google, so its stand-in sign-in hands out "dev-google:<subject>".
const QString kDevGooglePrefix = QStringLiteral("dev-google:");

// Reads the bytes as UTF-8, which is how protobuf string fields carry text. Length limits applied
// to the result therefore count UTF-16 units, not bytes.
QString settingsText(const std::string& value) { return QString::fromStdString(value); }

// The state the security page shows.
void fillSecurity(Store& store, std::uint64_t userId, AccountSecurityResponse& response)
{
    // Every account of this server has a password: registration asks for one.
    response.set_has_password(true);
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT provider FROM linked_services WHERE user_id = ? ORDER BY provider"), {qint64(userId)});
    while (rows.next())
        response.add_providers(rows.value(0).toString().toStdString());
    rows.finish();
}

// Links a provider's subject to the user; false when another account has it.
bool linkService(Store& store, std::uint64_t userId, const QString& provider, const QString& subject)
{
    // An invalid owner means no account holds this subject. Linking a subject the user already
    // holds passes too, so repeating a link does no harm.
    const QVariant owner = store.value(
        QStringLiteral("SELECT user_id FROM linked_services WHERE provider = ? AND subject = ?"), {provider, subject});
    if (owner.isValid() && owner.toULongLong() != userId)
        return false;
    // The ownership check has to come first: SQLite's OR REPLACE deletes a row that conflicts on a
    // unique key instead of failing, so a clash would not show up here as an error.
    store.run(QStringLiteral("INSERT OR REPLACE INTO linked_services (user_id, provider, subject) VALUES (?, ?, ?)"),
              {qint64(userId), provider, subject});
    return true;
}

// The loopback address opens only in a browser on the machine that runs the server. The path and
// the nonce parameter must match what serveSettingsRoutes reads.
QString steamLinkAddress(Request& request, const QString& nonce)
{
    return QStringLiteral("http://127.0.0.1:%1/steam/link?nonce=%2").arg(request.server.port()).arg(nonce);
}

// Handles at most one change per request and then reports the resulting state. The password branch
// comes first, so a request that also carries a service has only its password part handled; a
// request with neither just reads the state.
void accountSecurity(Request& request)
{
    const AccountSecurityRequest& asked = request.envelope.account_security_request();
    Store& store = request.store();
    const std::uint64_t me = request.me();
    Envelope answer;
    AccountSecurityResponse* response = answer.mutable_account_security_response();
    // Every path ends here exactly once, because the reply moves the answer away. The security
    // state is read after the change, so the page gets the new state, and on an error it gets the
    // unchanged one next to the error code.
    auto finish = [&](const char* error) {
        if (error)
            response->set_error(error);
        fillSecurity(store, me, *response);
        request.reply(std::move(answer));
    };

    if (asked.has_password()) {
        const QString key = QStringLiteral("password-change:%1").arg(me);
        // Asked before the password is looked at, so a limited caller learns nothing about whether
        // it was right. The key holds the user id, for example "password-change:7", which keeps
        // these attempts apart from those noted under other keys.
        if (!request.server.mayTrySignIn(key, request.connection.peer))
            return finish("rate_limited");
        const AccountPasswordChange& change = asked.password();
        const QString next = settingsText(change.new_password());
        if (next.size() < kSettingsMinPassword || next.size() > kSettingsMaxPassword)
            return finish("password_length");
        // The page asked without a current password: it still thinks the
        // account has none, so the password was set somewhere else.
        if (!change.has_current_password() || change.current_password().empty())
            return finish("password_changed");
        // Only a wrong current password is noted as a failed attempt. A bad length or a missing
        // current password has already returned by now and costs nothing.
        if (!passwordHolds(store, me, settingsText(change.current_password()))) {
            request.server.noteFailedSignIn(key, request.connection.peer);
            return finish("wrong_password");
        }
        setPassword(request.server, me, next);
        return finish(nullptr);
    }

    if (asked.has_service()) {
        const AccountServiceLink& link = asked.service();
        const QString provider = settingsText(link.provider());
        if (provider == QLatin1String("google")) {
            const QString proof = settingsText(link.proof());
            // The second test refuses a bare prefix, which would give an empty subject.
            // "dev-google:42" passes and links the subject "42".
            if (!proof.startsWith(kDevGooglePrefix) || proof.size() == kDevGooglePrefix.size())
                return finish("request_failed");
            if (!linkService(store, me, provider, proof.mid(kDevGooglePrefix.size())))
                return finish("identity_taken");
            return finish(nullptr);
        }
        if (provider == QLatin1String("steam")) {
            const QString nonce = QString::fromLatin1(randomToken(18));
            // The row ties the nonce to this user, because the page that completes the link gets
            // nothing but the nonce. No link exists yet, so the providers in this reply are the
            // same as before; the client has to ask again once the page has been opened.
            store.run(QStringLiteral("INSERT INTO steam_links (nonce, user_id, expires_at) VALUES (?, ?, ?)"),
                      {nonce, qint64(me), nowSeconds() + kSteamLinkLifetimeS});
            response->set_steam_link_url(steamLinkAddress(request, nonce).toStdString());
            return finish(nullptr);
        }
        // Apple links only from the iPhone app; anything else is unknown.
        return finish("request_failed");
    }
    finish(nullptr);
}

// Builds two lists: the live tokens, newest first, and the latest sign-ins, which stay listed
// after their tokens are gone. Both mark the caller's own entry by comparing token hashes; the
// hashes themselves are not sent.
void sessions(Request& request)
{
    Store& store = request.store();
    Envelope answer;
    SessionsResponse* response = answer.mutable_sessions_response();
    QSqlQuery& tokens = store.run(QStringLiteral("SELECT rowid, hash, device, platform, app_version, ip, created_at, "
                                                 "last_seen FROM tokens WHERE user_id = ? ORDER BY created_at DESC"),
                                  {qint64(request.me())});
    while (tokens.next()) {
        SessionInfo* info = response->add_sessions();
        // The table's rowid serves as the session's public id. endSession matches against the same
        // column, so the two must change together.
        info->set_id(tokens.value(0).toULongLong());
        info->set_device(tokens.value(2).toString().toStdString());
        info->set_platform(tokens.value(3).toString().toStdString());
        info->set_app_version(tokens.value(4).toString().toStdString());
        info->set_ip(tokens.value(5).toString().toStdString());
        info->set_created_at(tokens.value(6).toLongLong());
        info->set_last_seen(tokens.value(7).toLongLong());
        info->set_current(tokens.value(1).toByteArray() == request.connection.tokenHash);
    }
    tokens.finish();
    // The id breaks ties between sign-ins of the same second, so the order, and which rows fall
    // within the 50, stays stable.
    QSqlQuery& history = store.run(
        QStringLiteral("SELECT at, device, platform, ip, method, ended_at, ended_how, token_hash FROM sign_ins "
                       "WHERE user_id = ? ORDER BY at DESC, id DESC LIMIT ?"),
        {qint64(request.me()), kSettingsHistoryRows});
    while (history.next()) {
        SignInRecord* record = response->add_history();
        record->set_at(history.value(0).toLongLong());
        record->set_device(history.value(1).toString().toStdString());
        record->set_platform(history.value(2).toString().toStdString());
        record->set_ip(history.value(3).toString().toStdString());
        record->set_method(history.value(4).toString().toStdString());
        // Zero means the sign-in has not been ended; endSignIn relies on the same value.
        record->set_ended_at(history.value(5).toLongLong());
        record->set_ended_how(history.value(6).toString().toStdString());
        record->set_current(history.value(7).toByteArray() == request.connection.tokenHash);
    }
    history.finish();
    request.reply(std::move(answer));
}

// Ends one session by id, or all but the caller's own. With rowids 4 (the caller), 7 and 9, asking
// for 9 ends 9, asking for all others ends 7 and 9, and asking for 4 gives "not_found", since the
// caller's own token is skipped before the id is compared.
void endSession(Request& request)
{
    const EndSessionRequest& asked = request.envelope.end_session_request();
    Store& store = request.store();
    // The hashes are collected first and the rows deleted later, so the table is not changed while
    // the query is still walking it. The list is also needed again after the reply.
    std::vector<QByteArray> ended;
    QSqlQuery& rows =
        store.run(QStringLiteral("SELECT rowid, hash FROM tokens WHERE user_id = ?"), {qint64(request.me())});
    while (rows.next()) {
        const QByteArray hash = rows.value(1).toByteArray();
        if (hash == request.connection.tokenHash)
            continue;
        if (asked.all_others() || rows.value(0).toULongLong() == asked.id())
            ended.push_back(hash);
    }
    rows.finish();
    Envelope answer;
    EndSessionResponse* response = answer.mutable_end_session_response();
    // Having no other session is an error only when one was asked for by id; "all others" with
    // nothing to end succeeds.
    if (!asked.all_others() && ended.empty())
        response->set_error("not_found");
    for (const QByteArray& hash : ended) {
        // The history row is closed, not removed, so the session still appears in the list of past
        // sign-ins after its token is deleted.
        endSignIn(store, hash, QStringLiteral("ended"));
        store.run(QStringLiteral("DELETE FROM tokens WHERE hash = ?"), {hash});
    }
    request.reply(std::move(answer));
    // Runs last, when the token rows are already gone and the reply is on its way. The caller's
    // hash is never in this list.
    for (const QByteArray& hash : ended)
        request.server.dropToken(hash);
}

void changeUsername(Request& request)
{
    // Trimmed and lowercased before the check and the lookup, so " Anna " is tested, compared and
    // stored as "anna".
    const QString username = settingsText(request.envelope.change_username_request().username()).trimmed().toLower();
    if (!isValidUsername(username))
        return request.refuse(QStringLiteral("invalid username"));
    // Zero means nobody has the name. Asking for one's own current name is allowed and simply
    // writes it again.
    const std::uint64_t holder = userIdNamed(request.store(), username);
    if (holder != 0 && holder != request.me())
        return request.refuse(QStringLiteral("username taken"));
    request.store().run(QStringLiteral("UPDATE users SET username = ? WHERE id = ?"), {username, qint64(request.me())});
    // Read back after the update, so the reply carries the new name.
    Envelope answer;
    *answer.mutable_change_username_response()->mutable_user() = *userById(request.store(), request.me());
    request.reply(std::move(answer));
}

// Only sets the time the account falls due and reports it; no data is deleted here. Asking again
// moves the date to 30 days from the new request.
void deleteAccount(Request& request)
{
    const qint64 purgeAt = nowSeconds() + kSettingsPurgeDelayS;
    request.store().run(QStringLiteral("UPDATE users SET purge_at = ? WHERE id = ?"), {purgeAt, qint64(request.me())});
    Envelope answer;
    answer.mutable_delete_account_response()->set_purge_at(purgeAt);
    request.reply(std::move(answer));
}

void feedback(Request& request)
{
    const FeedbackRequest& asked = request.envelope.feedback_request();
    const QString text = settingsText(asked.text()).trimmed();
    Envelope answer;
    if (text.isEmpty()) {
        answer.mutable_feedback_response()->set_error("empty");
    } else {
        request.store().insert(
            QStringLiteral("INSERT INTO feedback (user_id, text, tags, created_at) VALUES (?, ?, ?, ?)"),
            {qint64(request.me()), text, settingsText(asked.tags()), nowSeconds()});
        // The tags and text go in through one two-argument arg() call, which fills both places in
        // a single pass. Chained calls would treat a "%3" typed into the tags as a placeholder.
        // The log line gets the first 200 units; the table keeps the full text.
        request.server.say(QStringLiteral("feedback from user %1 [%2]: %3")
                               .arg(request.me())
                               .arg(settingsText(asked.tags()), text.left(200)));
        // Touching the field selects the feedback response in the envelope, so success goes out as
        // an empty response without an error.
        answer.mutable_feedback_response();
    }
    request.reply(std::move(answer));
}

void moderationNotices(Request& request)
{
    Store& store = request.store();
    const qint64 me = qint64(request.me());
    Envelope answer;
    ModerationNoticeList* list = answer.mutable_moderation_notice_list();
    // Counted before anything is marked as seen, so the number matches the seen_at values in the
    // rows below.
    list->set_unseen(
        store.value(QStringLiteral("SELECT COUNT(*) FROM moderation_notices WHERE user_id = ? AND seen_at = 0"), {me})
            .toUInt());
    QSqlQuery& rows = store.run(QStringLiteral("SELECT id, post_id, kind, reason, body, appeal, appeal_at, seen_at, "
                                               "created_at FROM moderation_notices WHERE user_id = ? "
                                               "ORDER BY created_at DESC, id DESC"),
                                {me});
    while (rows.next()) {
        ModerationNotice* notice = list->add_notices();
        notice->set_id(rows.value(0).toULongLong());
        notice->set_post_id(rows.value(1).toULongLong());
        notice->set_kind(rows.value(2).toString().toStdString());
        notice->set_reason(rows.value(3).toString().toStdString());
        notice->set_body(rows.value(4).toString().toStdString());
        notice->set_appeal(rows.value(5).toString().toStdString());
        notice->set_appeal_at(rows.value(6).toLongLong());
        notice->set_seen_at(rows.value(7).toLongLong());
        notice->set_created_at(rows.value(8).toLongLong());
    }
    rows.finish();
    // Marking comes after the rows are read, so this reply still shows which notices were new.
    // With three unseen notices it reports 3, and the next request reports 0 if nothing was added
    // meanwhile.
    if (request.envelope.moderation_notices_request().mark_seen())
        store.run(QStringLiteral("UPDATE moderation_notices SET seen_at = ? WHERE user_id = ? AND seen_at = 0"),
                  {nowSeconds(), me});
    request.reply(std::move(answer));
}

// An answer to a post kept from the public feed: once per notice, and only
// by the notice's own user. A person reads it on the staff's work list.
void moderationAppeal(Request& request)
{
    Store& store = request.store();
    const AppealRequest& asked = request.envelope.appeal_request();
    const QString text = settingsText(asked.text()).trimmed().left(800);
    Envelope answer;
    AppealResponse* reply = answer.mutable_appeal_response();
    // Picks the newest restricted notice for the post that has no appeal yet. The condition on
    // appeal_at allows one appeal per notice: once it is set, the row no longer matches. If the
    // post has an older unanswered notice, a second appeal goes to that one.
    const QVariant notice = store.value(QStringLiteral("SELECT id FROM moderation_notices WHERE user_id = ? AND "
                                                       "post_id = ? AND kind = 'restricted' AND appeal_at = 0 "
                                                       "ORDER BY id DESC LIMIT 1"),
                                        {qint64(request.me()), qint64(asked.post_id())});
    if (text.isEmpty()) {
        reply->set_error("empty");
    } else if (asked.post_id() == 0 || !notice.isValid()) {
        reply->set_error("not found");
    } else {
        store.run(QStringLiteral("UPDATE moderation_notices SET appeal = ?, appeal_at = ? WHERE id = ?"),
                  {text, nowSeconds(), notice});
        reply->set_accepted(true);
    }
    request.reply(std::move(answer));
}

// Lives as long as the program, so the span that settingsHandlers returns stays valid.
constexpr Handler kSettingsHandlers[] = {
    {Envelope::kAccountSecurityRequest, true, accountSecurity},
    {Envelope::kSessionsRequest, true, sessions},
    {Envelope::kEndSessionRequest, true, endSession},
    {Envelope::kChangeUsernameRequest, true, changeUsername},
    {Envelope::kDeleteAccountRequest, true, deleteAccount},
    {Envelope::kFeedbackRequest, true, feedback},
    {Envelope::kModerationNoticesRequest, true, moderationNotices},
    {Envelope::kAppealRequest, true, moderationAppeal},
};

// Both texts are escaped and then filled in by one arg() call, so "%2" inside a title stays as it
// is. The title appears twice, in the head and as the heading.
QByteArray settingsPage(const QString& title, const QString& line)
{
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body style=\"font-family:sans-serif;text-align:center;padding-top:4em\">"
                          "<h1>%1</h1><p>%2</p></body></html>")
        .arg(title.toHtmlEscaped(), line.toHtmlEscaped())
        .toUtf8();
}

}  // namespace

std::span<const Handler> settingsHandlers() { return kSettingsHandlers; }

// Empty both for a user without a role and for an id with no row; callers take a non-empty result
// to mean staff.
QString staffRoleOf(Store& store, std::uint64_t userId)
{
    return store.value(QStringLiteral("SELECT staff_role FROM users WHERE id = ?"), {qint64(userId)}).toString();
}

// The token's row has to exist already, because the first statement only updates it. The history
// row is written without a device or platform; noteClientInfo adds them once the client has
// described itself.
void recordSignIn(Server& server, std::uint64_t userId, const QByteArray& tokenHash, const QString& ip,
                  const QString& method)
{
    server.store().run(QStringLiteral("UPDATE tokens SET ip = ?, last_seen = ? WHERE hash = ?"),
                       {ip, nowSeconds(), tokenHash});
    server.store().insert(
        QStringLiteral("INSERT INTO sign_ins (user_id, token_hash, at, ip, method) VALUES (?, ?, ?, ?, ?)"),
        {qint64(userId), tokenHash, nowSeconds(), ip, method});
}

void endSignIn(Store& store, const QByteArray& tokenHash, const QString& how)
{
    if (tokenHash.isEmpty())
        return;
    // The test for ended_at = 0 lets only the first ending count: a later call for the same token
    // changes neither the time nor the reason.
    store.run(QStringLiteral("UPDATE sign_ins SET ended_at = ?, ended_how = ? WHERE token_hash = ? AND ended_at = 0"),
              {nowSeconds(), how, tokenHash});
}

// Stores what the client says about itself, cut to fixed lengths. It does nothing on a connection
// without a user or a token.
void noteClientInfo(Request& request)
{
    const QByteArray hash = request.connection.tokenHash;
    if (request.me() == 0 || hash.isEmpty())
        return;
    const ClientInfo& info = request.envelope.client_info();
    const QString device = settingsText(info.device()).left(120);
    const QString platform = settingsText(info.platform()).left(40);
    const QString version = settingsText(info.app_version()).left(40);
    request.store().run(
        QStringLiteral("UPDATE tokens SET device = ?, platform = ?, app_version = ?, last_seen = ? WHERE hash = ?"),
        {device, platform, version, nowSeconds(), hash});
    // Unlike the token, which follows each report, the history row is filled only while its device
    // is empty. It so keeps the first device named, even if the client later reports another. A
    // report with an empty device leaves the row open for the next one.
    request.store().run(QStringLiteral("UPDATE sign_ins SET device = ?, platform = ? WHERE token_hash = ? AND device = ''"),
                        {device, platform, hash});
}

// Returns true once it has written a reply, whatever the status, and false without touching the
// socket when the route is not its own. A request for /steam/link with a method other than GET
// also gives false, while /diagnostics/logs answers every method itself.
bool serveSettingsRoutes(HttpContext& context)
{
    const QByteArray path = context.request.pathOnly();
    Store& store = context.server.store();
    if (path == "/diagnostics/logs") {
        if (context.request.method != "POST") {
            transport::writeReply(context.socket, 405, {}, "method not allowed");
            return true;
        }
        // Staff tokens only.
        if (context.userId == 0) {
            transport::writeReply(context.socket, 401, {}, "unauthorized");
            return true;
        }
        // The role is looked up on every upload, so a change to it takes effect with the next
        // request.
        if (staffRoleOf(store, context.userId).isEmpty()) {
            transport::writeReply(context.socket, 403, {}, "forbidden");
            return true;
        }
        const QByteArray& body = context.request.body;
        // An empty body is refused along with one over the limit, so every stored report has
        // content.
        if (body.isEmpty() || body.size() > kDiagnosticReportLimit) {
            transport::writeReply(context.socket, 400, {}, "bad report");
            return true;
        }
        const qint64 id = store.insert(
            QStringLiteral("INSERT INTO diagnostic_reports (user_id, body, created_at) VALUES (?, ?, ?)"),
            {qint64(context.userId), body, nowSeconds()});
        if (id <= 0) {
            transport::writeReply(context.socket, 500, {}, "not stored");
            return true;
        }
        context.server.say(QStringLiteral("diagnostic report %1 from user %2 (%3 bytes)")
                               .arg(id)
                               .arg(context.userId)
                               .arg(body.size()));
        // The reply's body is the new report's id as plain decimal text, the same number as in the
        // log line.
        transport::writeReply(context.socket, 201, {{"Content-Type", "text/plain"}}, QByteArray::number(id));
        return true;
    }
    if (path == "/steam/link" && context.request.method == "GET") {
        // For "/steam/link?nonce=abc" the question mark is at index 11, so parsing starts at 12
        // with "nonce=abc". Without one, indexOf gives -1 and the whole path is parsed; it holds
        // no nonce, and the request ends in the 404 below.
        const QUrlQuery query(QString::fromUtf8(context.request.path.mid(context.request.path.indexOf('?') + 1)));
        const QString nonce = query.queryItemValue(QStringLiteral("nonce"));
        // The nonce alone tells which user is linking; the page does not look at context.userId.
        // An unknown nonce and an expired one both find no row and get the same page.
        const QVariant owner = store.value(
            QStringLiteral("SELECT user_id FROM steam_links WHERE nonce = ? AND expires_at >= ?"), {nonce, nowSeconds()});
        if (nonce.isEmpty() || !owner.isValid()) {
            transport::writeReply(context.socket, 404, {{"Content-Type", "text/html; charset=utf-8"}},
                                  settingsPage(QStringLiteral("Link expired"),
                                               QStringLiteral("Start the Steam connection again in Velk.")));
            return true;
        }
        // Deleted before the link is tried, so a nonce works once, even when the result is the 409
        // page. Opening the address a second time shows "Link expired".
        store.run(QStringLiteral("DELETE FROM steam_links WHERE nonce = ?"), {nonce});
        const std::uint64_t userId = owner.toULongLong();
        // The local server has no Steam: the stand-in account id is the user's own.
        const bool linked = linkService(store, userId, QStringLiteral("steam"), QStringLiteral("dev-steam-%1").arg(userId));
        transport::writeReply(context.socket, linked ? 200 : 409, {{"Content-Type", "text/html; charset=utf-8"}},
                              linked ? settingsPage(QStringLiteral("Steam connected"),
                                                    QStringLiteral("You can return to Velk now."))
                                     : settingsPage(QStringLiteral("Already connected"),
                                                    QStringLiteral("This Steam account belongs to another Velk account.")));
        return true;
    }
    return false;
}

}  // namespace kestu::devserver
