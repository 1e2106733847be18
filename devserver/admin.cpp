// The staff's requests: the server's figures, the work list of reports and
// appeals, and the actions on reports, accounts and posts. Every request is
// authorised by the caller's staff role as the store holds it.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStorageInfo>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtSql/QSqlQuery>

#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"

namespace kestu::devserver {

namespace {

// A tester is staff but not an administrator, and an empty role is no staff at all; both fail
// here.
bool adminIsAdministrator(const QString& role)
{
    return role == QLatin1String("admin") || role == QLatin1String("head_admin");
}

QString adminUsername(Store& store, std::uint64_t userId)
{
    return store.value(QStringLiteral("SELECT username FROM users WHERE id = ?"), {qint64(userId)}).toString();
}

// "spam", "child_safety", …: the reason's word as staff read it.
std::string adminReasonWord(int reason)
{
    // Protobuf gives an empty name for a number the enum does not have, and that ends as "other".
    // A name such as REPORT_REASON_SPAM loses its prefix and becomes "spam".
    std::string name = ReportReason_Name(ReportReason(reason));
    const std::string prefix = "REPORT_REASON_";
    if (name.rfind(prefix, 0) == 0)
        name = name.substr(prefix.size());
    // The cast matters: tolower is undefined for a negative char.
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name.empty() ? std::string("other") : name;
}

ReportHistory adminHistoryOf(Store& store, std::uint64_t userId)
{
    ReportHistory history;
    const qint64 id = qint64(userId);
    // Takes a condition with exactly one placeholder, which the user's id fills. The text is
    // joined into the SQL as it stands, so it must stay a literal from the code and never come
    // from a request.
    auto count = [&](const char* where) {
        return store.value(QStringLiteral("SELECT COUNT(*) FROM reports WHERE ") + QLatin1String(where), {id}).toUInt();
    };
    // The received and filed counts take in reports of every status, the upheld ones among them: 5
    // received with 2 upheld leaves 3 that are still open or went the other way.
    history.set_received(count("target_user_id = ?"));
    history.set_received_upheld(count("target_user_id = ? AND status = 'upheld'"));
    history.set_filed(count("reporter_id = ?"));
    history.set_filed_upheld(count("reporter_id = ? AND status = 'upheld'"));
    history.set_filed_dismissed(count("reporter_id = ? AND status = 'dismissed'"));
    return history;
}

// adminReportOf reads these columns by number, so the order here and the indexes there must change
// together.
constexpr const char* kAdminReportColumns =
    "id, made_at, reason, sub_reason, reporter_id, target_user_id, details, status, post_id, message_id, chat_id, "
    "snapshot";

// One row of the reports table read with kAdminReportColumns.
AdminReport adminReportOf(QSqlQuery& row)
{
    AdminReport report;
    report.set_id(row.value(0).toULongLong());
    report.set_created_at(row.value(1).toLongLong());
    report.set_reason(adminReasonWord(row.value(2).toInt()));
    report.set_sub_reason(row.value(3).toString().toStdString());
    report.set_reporter_id(row.value(4).toULongLong());
    report.set_target_id(row.value(5).toULongLong());
    report.set_details(row.value(6).toString().toStdString());
    report.set_status(row.value(7).toString().toStdString());
    report.set_post_id(row.value(8).toULongLong());
    report.set_message_id(row.value(9).toULongLong());
    report.set_chat_id(row.value(10).toULongLong());
    report.set_snapshot(row.value(11).toString().toStdString());
    // The first id that is set decides, the post before the message; with neither, the report is
    // about the profile. Post 0 and message 42 give "message". adminCompleteReport picks the
    // content in the same order.
    report.set_what(report.post_id() ? "post" : report.message_id() ? "message" : "profile");
    return report;
}

// Kept apart from adminReportOf because it runs queries of its own: callers read their rows,
// finish the query, and only then name the reports.
void adminNameReport(Store& store, AdminReport& report)
{
    report.set_reporter(adminUsername(store, report.reporter_id()).toStdString());
    report.set_target(adminUsername(store, report.target_id()).toStdString());
}

// The report in full: the people's histories and the content as it stands now.
void adminCompleteReport(Store& store, AdminReport& report)
{
    adminNameReport(store, report);
    *report.mutable_target_history() = adminHistoryOf(store, report.target_id());
    *report.mutable_reporter_history() = adminHistoryOf(store, report.reporter_id());
    // A report whose post or message is not found does not fall back to the profile; it is marked
    // as having no content available. The snapshot stored with the report is sent either way.
    bool available = true;
    if (report.post_id()) {
        const auto post = postById(store, report.post_id(), report.target_id());
        if (post)
            *report.mutable_post() = *post;
        available = post.has_value();
    } else if (report.message_id()) {
        const auto message = messageById(store, report.message_id(), report.target_id());
        if (message)
            report.set_current_text(message->text());
        available = message.has_value();
    } else if (const auto user = userById(store, report.target_id())) {
        *report.mutable_profile() = *user;
    } else {
        available = false;
    }
    report.set_content_available(available);
}

// An account becomes a case once this many open reports name it; it stays
// one until staff settle those reports.
constexpr int kAdminCaseReports = 3;

// The open cases, the oldest first: opened when the report that made them a
// case came in, named by the reason most of their open reports give.
std::vector<AdminCase> adminOpenCases(Store& store)
{
    // Only open reports count, so a case disappears by itself once enough of them are settled, and
    // there is no table of cases to keep in step. Two open reports make no case, three do.
    QSqlQuery& rows = store.run(QStringLiteral("SELECT target_user_id, COUNT(*) FROM reports WHERE status = 'open' "
                                               "GROUP BY target_user_id HAVING COUNT(*) >= ?"),
                                {kAdminCaseReports});
    std::vector<AdminCase> cases;
    while (rows.next()) {
        AdminCase one;
        one.set_subject_id(rows.value(0).toULongLong());
        one.set_reports(rows.value(1).toULongLong());
        cases.push_back(std::move(one));
    }
    rows.finish();
    for (AdminCase& one : cases) {
        const qint64 subject = qint64(one.subject_id());
        // A case has no id of its own and takes the account's; "close_clear" and "close_upheld" in
        // adminAct find it by that.
        one.set_id(one.subject_id());
        one.set_subject(adminUsername(store, one.subject_id()).toStdString());
        // The offset is the threshold less one, so this picks the third-oldest open report. With
        // open reports made at 100, 200, 300 and 400 the case opened at 300. Settling the one made
        // at 100 by itself moves the opening to 400.
        one.set_opened_at(store
                              .value(QStringLiteral("SELECT made_at FROM reports WHERE target_user_id = ? AND status = "
                                                    "'open' ORDER BY made_at, id LIMIT 1 OFFSET ?"),
                                     {subject, kAdminCaseReports - 1})
                              .toLongLong());
        // On a tie the reason with the newest report wins: with two reports for each of two
        // reasons, the one reported last names the case.
        one.set_reason(adminReasonWord(
            store
                .value(QStringLiteral("SELECT reason FROM reports WHERE target_user_id = ? AND status = 'open' GROUP "
                                      "BY reason ORDER BY COUNT(*) DESC, MAX(made_at) DESC LIMIT 1"),
                       {subject})
                .toInt()));
        one.set_restricted_posts(
            store.value(QStringLiteral("SELECT COUNT(*) FROM posts WHERE author_id = ? AND feed_filtered = 1"),
                        {subject})
                .toULongLong());
    }
    // The grouped query promises no order. Cases opened at the same time fall back to the
    // account's id, so the list does not shuffle between calls.
    std::sort(cases.begin(), cases.end(), [](const AdminCase& a, const AdminCase& b) {
        return a.opened_at() != b.opened_at() ? a.opened_at() < b.opened_at() : a.subject_id() < b.subject_id();
    });
    return cases;
}

// The work list: open cases, open reports (newest first, each named) and
// appeals that wait for a person.
void adminFillWorkList(Store& store, AdminModerationResponse& work)
{
    // The role is not checked here: adminModeration and adminAct let only administrators get this
    // far.
    work.set_admin(true);
    for (AdminCase& one : adminOpenCases(store))
        *work.add_cases() = std::move(one);
    QSqlQuery& rows = store.run(QStringLiteral("SELECT ") + QLatin1String(kAdminReportColumns) +
                                QStringLiteral(" FROM reports WHERE status = 'open' ORDER BY made_at DESC, id DESC"));
    std::vector<AdminReport> reports;
    while (rows.next())
        reports.push_back(adminReportOf(rows));
    rows.finish();
    // The names are looked up from the copies, after the query is finished; the appeals below are
    // handled the same way.
    for (AdminReport& report : reports) {
        adminNameReport(store, report);
        *work.add_reports() = std::move(report);
    }
    // An appeal waits while it has been made and not decided. adminStats counts with the same
    // condition, so a change here belongs there too. adminAct ends the wait by setting decided_at.
    QSqlQuery& appeals = store.run(QStringLiteral("SELECT post_id, user_id, appeal, appeal_at, reason FROM "
                                                  "moderation_notices WHERE kind = 'restricted' AND appeal_at > 0 AND "
                                                  "decided_at = 0 ORDER BY appeal_at"));
    std::vector<AdminAppeal> waiting;
    while (appeals.next()) {
        AdminAppeal appeal;
        appeal.set_post_id(appeals.value(0).toULongLong());
        appeal.set_author_id(appeals.value(1).toULongLong());
        appeal.set_text(appeals.value(2).toString().toStdString());
        appeal.set_appealed_at(appeals.value(3).toLongLong());
        appeal.set_reason(appeals.value(4).toString().toStdString());
        waiting.push_back(std::move(appeal));
    }
    appeals.finish();
    for (AdminAppeal& appeal : waiting) {
        appeal.set_author(adminUsername(store, appeal.author_id()).toStdString());
        *work.add_appeals() = std::move(appeal);
    }
}

// A notice for the user, and a push of their notices so an open screen and
// the privacy page's count follow.
void adminNotify(Request& request, std::uint64_t userId, std::uint64_t postId, const QString& kind,
                 const QString& reason, const QString& body)
{
    // A postId of 0 marks a notice about the account rather than a post.
    Store& store = request.store();
    store.insert(QStringLiteral("INSERT INTO moderation_notices (user_id, post_id, kind, reason, body, created_at) "
                                "VALUES (?, ?, ?, ?, ?, ?)"),
                 {qint64(userId), qint64(postId), kind, reason, body, nowSeconds()});
    // Counted after the insert, so that the number takes in the row just written. The push carries
    // the count alone, not the text of the notice.
    Envelope push;
    push.mutable_moderation_notice_list()->set_unseen(
        store.value(QStringLiteral("SELECT COUNT(*) FROM moderation_notices WHERE user_id = ? AND seen_at = 0"),
                    {qint64(userId)})
            .toUInt());
    request.server.pushToUser(userId, push);
}

// A verdict on one report. An upheld post report keeps the post out of the
// public feed; its author may answer that once.
void adminSettleReport(Request& request, qint64 reportId, bool uphold, const QString& reason)
{
    // The report must exist; adminAct makes sure of that before calling. The verdict is written
    // whatever the status was before.
    Store& store = request.store();
    store.run(QStringLiteral("UPDATE reports SET status = ? WHERE id = ?"),
              {uphold ? QStringLiteral("upheld") : QStringLiteral("dismissed"), reportId});
    const qint64 postId =
        store.value(QStringLiteral("SELECT post_id FROM reports WHERE id = ?"), {reportId}).toLongLong();
    // A dismissal, or a report that names no post, ends with the change of status: upholding a
    // report on a message or a profile does nothing more here.
    if (!uphold || postId == 0)
        return;
    QSqlQuery& post = store.run(QStringLiteral("SELECT author_id, feed_filtered FROM posts WHERE id = ?"), {postId});
    const bool found = post.next();
    const std::uint64_t author = found ? post.value(0).toULongLong() : 0;
    const bool alreadyOut = found && post.value(1).toInt() != 0;
    post.finish();
    // A post already kept out is not restricted, nor its author told, again.
    if (!found || alreadyOut)
        return;
    // When a case holds three open reports on the same post, only the first gets this far and
    // tells the author; the other two stop at the check above with just their status changed.
    store.run(QStringLiteral("UPDATE posts SET feed_filtered = 1 WHERE id = ?"), {postId});
    const QString why = reason.isEmpty() ? QStringLiteral("A report on this post was upheld") : reason;
    adminNotify(request, author, std::uint64_t(postId), QStringLiteral("restricted"), why, why);
}

// The bytes and files under a folder (none when it is empty or missing).
std::pair<std::uint64_t, std::uint64_t> adminFolderSize(const QString& folder)
{
    std::uint64_t bytes = 0, files = 0;
    if (folder.isEmpty())
        return {0, 0};
    // Goes through subfolders as well. Folders themselves add nothing, and a missing folder yields
    // no files and so zeros.
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += std::uint64_t(it.fileInfo().size());
        ++files;
    }
    return {bytes, files};
}

// The machine's figures from /proc; what cannot be read stays 0.
void adminMachineFigures(AdminStatsResponse& stats)
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        std::uint64_t total = 0, available = 0;
        // Once its blanks are simplified, a line such as "MemTotal: 16384 kB" splits into label,
        // number and unit. The number is in units of 1024 bytes, so 16384 becomes 16777216. The
        // empty piece after the last line break is too short and is skipped.
        for (const QByteArray& line : meminfo.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            if (parts[0] == "MemTotal:")
                total = parts[1].toULongLong() * 1024;
            else if (parts[0] == "MemAvailable:")
                available = parts[1].toULongLong() * 1024;
        }
        stats.set_mem_total_bytes(total);
        // Memory the system can give back, such as file cache, counts as available and so not as
        // used. The comparison keeps the unsigned difference from wrapping round.
        stats.set_mem_used_bytes(total > available ? total - available : 0);
    }
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        stats.set_load1(loadavg.readAll().split(' ').value(0).toDouble());
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (uptime.open(QIODevice::ReadOnly))
        stats.set_uptime_secs(std::uint64_t(uptime.readAll().split(' ').value(0).toDouble()));
    // The count of processors is held at 1 or more, so the division below cannot be by zero. The
    // percentage is an estimate from the one-minute load, not a measurement: a load of 2 on 8
    // processors gives 25, and a load of 12 would give 150 and is held at 100. When the load could
    // not be read, it is 0.
    const int cpus = std::max(1, QThread::idealThreadCount());
    stats.set_cpu_percent(std::min(100.0, stats.load1() * 100.0 / cpus));
}

// The machine's network counters, all interfaces summed (the loopback too:
// a local server's own traffic runs there); none when unreadable.
std::optional<std::pair<std::uint64_t, std::uint64_t>> adminNetworkTotals()
{
    QFile dev(QStringLiteral("/proc/net/dev"));
    if (!dev.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::uint64_t rx = 0, tx = 0;
    for (const QByteArray& line : dev.readAll().split('\n')) {
        // The heading lines have no colon and drop out here. Splitting starts after the colon,
        // because the first number may follow it without a blank.
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        if (fields.size() < 9)
            continue;
        // The receive columns come first, led by the bytes received; the ninth number is the bytes
        // sent, which is why a line needs at least nine fields.
        rx += fields[0].toULongLong();
        tx += fields[8].toULongLong();
    }
    return std::make_pair(rx, tx);
}

// The counters at the previous figures, kept with the server.
class AdminNetworkSample : public QObject {
public:
    // The server becomes the QObject parent and so the owner: the sample is deleted along with it.
    explicit AdminNetworkSample(Server& server)
        : QObject(&server)
    {
        setObjectName(name());
    }
    static QString name() { return QStringLiteral("velk-admin-network"); }
    static AdminNetworkSample& of(Server& server)
    {
        // The class has no Q_OBJECT, so findChild cannot search for its type and looks for a plain
        // QObject by name instead. The cast holds only as long as no other direct child of the
        // server bears this name.
        if (auto* sample = server.findChild<QObject*>(name(), Qt::FindDirectChildrenOnly))
            return *static_cast<AdminNetworkSample*>(sample);
        return *new AdminNetworkSample(server);
    }

    // The time is by the server's clock, and the totals are those read at that time. All callers
    // share one sample, so a rate covers the time since anyone last asked, not since the same
    // person did.
    std::int64_t atMs = 0;
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
    // Tells "nothing sampled yet" from a real sample whose totals are zero.
    bool taken = false;
};

// Bytes per second since the previous figures were asked for; 0 the first
// time, when there is nothing to compare with.
void adminNetworkRates(Server& server, AdminStatsResponse& stats)
{
    const auto totals = adminNetworkTotals();
    if (!totals)
        return;
    AdminNetworkSample& last = AdminNetworkSample::of(server);
    const std::int64_t now = server.nowMs();
    // The totals can fall, for instance when an interface goes away, and the unsigned differences
    // would then wrap to huge numbers. The test on the time keeps the division from being by zero.
    // When a test fails the rates stay unset, but the new totals still become the base for the
    // next call.
    if (last.taken && now > last.atMs && totals->first >= last.rx && totals->second >= last.tx) {
        // 1500000 bytes over 3000 ms come to 500000 bytes a second.
        const double seconds = double(now - last.atMs) / 1000.0;
        stats.set_net_rx_bps(std::uint64_t(double(totals->first - last.rx) / seconds));
        stats.set_net_tx_bps(std::uint64_t(double(totals->second - last.tx) / seconds));
    }
    last.atMs = now;
    last.rx = totals->first;
    last.tx = totals->second;
    last.taken = true;
}

// Nobody is refused; the answer differs in depth. Someone without a staff role gets an empty role
// and admin false, a tester also gets the number of users, and an administrator gets all the
// figures.
void adminStats(Request& request)
{
    Store& store = request.store();
    const QString role = staffRoleOf(store, request.me());
    Envelope answer;
    AdminStatsResponse* stats = answer.mutable_admin_stats_response();
    const bool admin = adminIsAdministrator(role);
    stats->set_admin(admin);
    stats->set_staff(role.toStdString());
    if (role.isEmpty()) {
        request.reply(std::move(answer));
        return;
    }
    // One day back, in seconds; the counts of new and of active users both start from this same
    // moment.
    const qint64 dayAgo = nowSeconds() - 86400;
    stats->set_users_total(store.value(QStringLiteral("SELECT COUNT(*) FROM users")).toULongLong());
    if (admin) {
        stats->set_reports_open(
            store.value(QStringLiteral("SELECT COUNT(*) FROM reports WHERE status = 'open'")).toULongLong());
        stats->set_appeals_waiting(store.value(QStringLiteral("SELECT COUNT(*) FROM moderation_notices WHERE kind = "
                                                              "'restricted' AND appeal_at > 0 AND decided_at = 0"))
                                       .toULongLong());
        stats->set_users_new_24h(
            store.value(QStringLiteral("SELECT COUNT(*) FROM users WHERE created_at >= ?"), {dayAgo}).toULongLong());
        stats->set_users_active_24h(
            store.value(QStringLiteral("SELECT COUNT(*) FROM users WHERE last_seen >= ?"), {dayAgo}).toULongLong());
        std::uint64_t online = 0;
        // Whether someone is online is known to the server and not to the users table, so each id
        // is asked about in turn.
        QSqlQuery& users = store.run(QStringLiteral("SELECT id FROM users"));
        std::vector<std::uint64_t> everyone;
        while (users.next())
            everyone.push_back(users.value(0).toULongLong());
        users.finish();
        for (std::uint64_t id : everyone)
            online += request.server.isOnline(id) ? 1 : 0;
        stats->set_online_now(online);
        // Comes from the same function as the work list, so the figure and the list follow one
        // rule.
        stats->set_cases_open(adminOpenCases(store).size());
        const CallCounts calls = callCounts(request.server);
        stats->set_calls_active(calls.active);
        stats->set_calls_ringing(calls.ringing);
        const VoiceCounts voice = voiceCounts(store);
        stats->set_voice_rooms_active(voice.rooms);
        stats->set_voice_people(voice.people);
        // The media store: each stored file once, however many uploads name it.
        QSqlQuery& media = store.run(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(size), 0) FROM (SELECT sha256, "
                                                    "MAX(size) AS size FROM media GROUP BY sha256)"));
        // The inner query makes one row for each hash: a file of 500 bytes uploaded three times
        // counts as 1 file and 500 bytes. With no media stored, COALESCE turns the null sum into
        // 0.
        if (media.next()) {
            stats->set_bucket_files(media.value(0).toULongLong());
            stats->set_bucket_bytes(media.value(1).toULongLong());
        }
        media.finish();
        adminNetworkRates(request.server, *stats);
        // What this server keeps on disk: the media folder and the database.
        const auto [mediaBytes, mediaFileCount] = adminFolderSize(request.server.mediaDir());
        stats->set_local_bytes(mediaBytes);
        (void)mediaFileCount;
        const QString dataDir = request.server.options().dataDir;
        // Without a data folder the database and disk figures stay unset. The name patterns end in
        // a star so that files kept beside the database, such as one ending in ".db-wal", are
        // counted with it.
        if (!dataDir.isEmpty()) {
            for (const QFileInfo& file : QDir(dataDir).entryInfoList({QStringLiteral("*.db*"), QStringLiteral("*.sqlite*")}, QDir::Files))
                stats->set_db_bytes(stats->db_bytes() + std::uint64_t(file.size()));
            const QStorageInfo disk(dataDir);
            if (disk.isValid()) {
                stats->set_disk_total_bytes(std::uint64_t(disk.bytesTotal()));
                // Used is the total less what this process may still write, so space the file
                // system holds in reserve counts as used.
                stats->set_disk_used_bytes(std::uint64_t(disk.bytesTotal() - disk.bytesAvailable()));
            }
        }
        adminMachineFigures(*stats);
    }
    request.reply(std::move(answer));
}

void adminModeration(Request& request)
{
    Store& store = request.store();
    Envelope answer;
    AdminModerationResponse* work = answer.mutable_admin_moderation_response();
    // A caller who is not an administrator gets an ordinary answer with admin false, where
    // adminAct refuses.
    if (!adminIsAdministrator(staffRoleOf(store, request.me()))) {
        work->set_admin(false);
        request.reply(std::move(answer));
        return;
    }
    const AdminModerationRequest& asked = request.envelope.admin_moderation_request();
    // The presence of the id chooses between one report in full and the work list. An id that is
    // not found gives an answer without a report, not a refusal. The status is not looked at, so a
    // settled report can still be opened.
    if (asked.has_report_id()) {
        work->set_admin(true);
        QSqlQuery& row = store.run(QStringLiteral("SELECT ") + QLatin1String(kAdminReportColumns) +
                                       QStringLiteral(" FROM reports WHERE id = ?"),
                                   {qint64(asked.report_id())});
        std::optional<AdminReport> report;
        if (row.next())
            report = adminReportOf(row);
        row.finish();
        if (report) {
            adminCompleteReport(store, *report);
            *work->add_reports() = std::move(*report);
        }
        request.reply(std::move(answer));
        return;
    }
    adminFillWorkList(store, *work);
    request.reply(std::move(answer));
}

// The actions whose effect on the person is a notice and nothing else: adminAct passes the
// action's name on as the kind of the notice. A name added here has to go into the known list
// there as well, or it is refused before this list is consulted.
const QStringList& adminUserActions()
{
    static const QStringList actions{QStringLiteral("inform_user"), QStringLiteral("warn_user"),
                                     QStringLiteral("restrict_strangers"), QStringLiteral("restrict_messages")};
    return actions;
}

// Every action is kept on the record; each has its effect and, where it
// concerns a person, their notice.
void adminAct(Request& request)
{
    Store& store = request.store();
    if (!adminIsAdministrator(staffRoleOf(store, request.me()))) {
        request.refuse(QStringLiteral("forbidden"));
        return;
    }
    const AdminActRequest& act = request.envelope.admin_act_request();
    static const QStringList known{
        QStringLiteral("hide_post"),      QStringLiteral("ban_user"),         QStringLiteral("unban_user"),
        QStringLiteral("block_account"),  QStringLiteral("unblock_account"),  QStringLiteral("ban_chat"),
        QStringLiteral("unban_chat"),     QStringLiteral("inform_user"),      QStringLiteral("warn_user"),
        QStringLiteral("restrict_strangers"), QStringLiteral("restrict_messages"), QStringLiteral("dismiss_report"),
        QStringLiteral("uphold_report"),  QStringLiteral("remove_post"),      QStringLiteral("restore_post"),
        QStringLiteral("close_upheld"),   QStringLiteral("close_clear")};
    const QString action = QString::fromStdString(act.action());
    // Checked before anything is written, so a word outside the list, or an id of 0, never reaches
    // the record below.
    if (!known.contains(action) || act.id() == 0) {
        request.refuse(QStringLiteral("bad request"));
        return;
    }
    // What the id names depends on the action: a post, a report or an account, and for closing a
    // case the account it is about.
    const qint64 id = qint64(act.id());
    // Cut once, here, so the notices and the staff record work from the same text of at most 200
    // characters.
    const QString reason = QString::fromStdString(act.reason()).left(200);
    auto postAuthor = [&](qint64 postId) {
        return store.value(QStringLiteral("SELECT author_id FROM posts WHERE id = ?"), {postId});
    };

    if (action == QLatin1String("hide_post")) {
        const QVariant author = postAuthor(id);
        if (!author.isValid()) {
            request.refuse(QStringLiteral("not found"));
            return;
        }
        // Unlike "remove_post", this leaves an appeal on an earlier restriction waiting.
        store.run(QStringLiteral("UPDATE posts SET feed_filtered = 1 WHERE id = ?"), {id});
        adminNotify(request, author.toULongLong(), act.id(), QStringLiteral("removed"), reason, reason);
    } else if (action == QLatin1String("dismiss_report") || action == QLatin1String("uphold_report")) {
        // Read only to learn whether the report exists, which adminSettleReport takes for granted.
        const QVariant status = store.value(QStringLiteral("SELECT status FROM reports WHERE id = ?"), {id});
        if (!status.isValid()) {
            request.refuse(QStringLiteral("not found"));
            return;
        }
        adminSettleReport(request, id, action == QLatin1String("uphold_report"), reason);
    } else if (action == QLatin1String("close_clear") || action == QLatin1String("close_upheld")) {
        // A case is settled by settling every open report in it.
        const std::vector<AdminCase> cases = adminOpenCases(store);
        const auto found = std::find_if(cases.begin(), cases.end(),
                                        [&](const AdminCase& one) { return one.subject_id() == act.id(); });
        // The case may be gone by now, if enough of its reports were settled after the caller
        // received the list.
        if (found == cases.end()) {
            request.refuse(QStringLiteral("not found"));
            return;
        }
        const bool upheld = action == QLatin1String("close_upheld");
        QSqlQuery& open = store.run(
            QStringLiteral("SELECT id FROM reports WHERE target_user_id = ? AND status = 'open'"), {id});
        // Collected first, because settling a report changes the very status this query selects
        // on.
        std::vector<qint64> reports;
        while (open.next())
            reports.push_back(open.value(0).toLongLong());
        open.finish();
        for (qint64 report : reports)
            adminSettleReport(request, report, upheld, reason);
        if (upheld) {
            // The list of cases was made before the settling, so the reason is still at hand
            // although the reports are no longer open. This notice comes once for the account, on
            // top of those for posts newly kept out of the feed.
            const QString why = reason.isEmpty()
                                    ? QStringLiteral("Several reports about your account were upheld (%1).")
                                          .arg(QString::fromStdString(found->reason()))
                                    : reason;
            adminNotify(request, act.id(), 0, QStringLiteral("warn_user"), why, why);
        }
    } else if (action == QLatin1String("remove_post") || action == QLatin1String("restore_post")) {
        const QVariant author = postAuthor(id);
        if (!author.isValid()) {
            request.refuse(QStringLiteral("not found"));
            return;
        }
        const bool restore = action == QLatin1String("restore_post");
        store.run(QStringLiteral("UPDATE posts SET feed_filtered = ? WHERE id = ?"), {restore ? 0 : 1, id});
        // Either decision answers the appeal: with decided_at set it leaves both the work list and
        // the count in adminStats. Notices decided earlier keep their time.
        store.run(QStringLiteral("UPDATE moderation_notices SET decided_at = ? WHERE post_id = ? AND kind = "
                                 "'restricted' AND decided_at = 0"),
                  {nowSeconds(), id});
        adminNotify(request, author.toULongLong(), act.id(),
                    restore ? QStringLiteral("restored") : QStringLiteral("removed"), reason, reason);
    } else if (adminUserActions().contains(action)) {
        if (!userById(store, act.id())) {
            request.refuse(QStringLiteral("user not found"));
            return;
        }
        adminNotify(request, act.id(), 0, action, reason, reason);
    }
    // The refusals above return before this point, so a refused action leaves no record.
    store.insert(QStringLiteral("INSERT INTO staff_actions (staff_id, action, target_id, hours, reason, created_at) "
                                "VALUES (?, ?, ?, ?, ?, ?)"),
                 {qint64(request.me()), action, id, qint64(act.hours()), reason, nowSeconds()});
    Envelope answer;
    // Read again after the action, so reports, cases and appeals it has just settled are already
    // off the list.
    adminFillWorkList(store, *answer.mutable_admin_moderation_response());
    request.reply(std::move(answer));
}

// The staff with their roles; only a head administrator changes them.
void adminFillStaff(Store& store, AdminStaffResponse& staff, const QString& role)
{
    // The role passed in is that of the person asking; it sets the two flags and does not change
    // who is listed.
    staff.set_admin(adminIsAdministrator(role));
    staff.set_can_edit(role == QLatin1String("head_admin"));
    // Lists everyone who has a role: head administrators first, then administrators, then the
    // rest, by username within each group.
    QSqlQuery& rows = store.run(QStringLiteral("SELECT id, username, staff_role FROM users WHERE staff_role <> '' "
                                               "ORDER BY CASE staff_role WHEN 'head_admin' THEN 0 WHEN 'admin' THEN 1 "
                                               "ELSE 2 END, username"));
    while (rows.next()) {
        AdminStaffMember* member = staff.add_members();
        member->set_user_id(rows.value(0).toULongLong());
        member->set_username(rows.value(1).toString().toStdString());
        member->set_role(rows.value(2).toString().toStdString());
    }
    rows.finish();
}

void adminStaff(Request& request)
{
    Store& store = request.store();
    const QString role = staffRoleOf(store, request.me());
    Envelope answer;
    AdminStaffResponse* staff = answer.mutable_admin_staff_response();
    if (!adminIsAdministrator(role))
        staff->set_admin(false);
    else
        adminFillStaff(store, *staff, role);
    request.reply(std::move(answer));
}

void adminSetStaff(Request& request)
{
    Store& store = request.store();
    const QString role = staffRoleOf(store, request.me());
    // Stricter than the other handlers: an ordinary administrator may read the staff list through
    // adminStaff but not change it.
    if (role != QLatin1String("head_admin")) {
        request.refuse(QStringLiteral("forbidden"));
        return;
    }
    const AdminSetStaffRequest& asked = request.envelope.admin_set_staff_request();
    const QString username = QString::fromStdString(asked.username()).trimmed();
    const QString newRole = QString::fromStdString(asked.role());
    // The empty role is a valid choice and takes the person off the staff, since the staff list
    // leaves out users without a role.
    static const QStringList roles{QString(), QStringLiteral("tester"), QStringLiteral("admin"),
                                   QStringLiteral("head_admin")};
    Envelope answer;
    AdminStaffResponse* staff = answer.mutable_admin_staff_response();
    const std::uint64_t userId = userIdNamed(store, username);
    // A refusal names its reason and carries no list.
    if (userId == 0) {
        staff->set_error("no such user");
    } else if (userId == request.me()) {
        // Nobody changes their own role, so after a change made here at least the caller is still
        // a head administrator.
        staff->set_error("own role");
    } else if (!roles.contains(newRole)) {
        staff->set_error("bad role");
    } else {
        store.run(QStringLiteral("UPDATE users SET staff_role = ? WHERE id = ?"), {newRole, qint64(userId)});
        adminFillStaff(store, *staff, role);
    }
    // Set on a refusal too, where adminFillStaff has not run; the caller is known to be a head
    // administrator by this point.
    staff->set_admin(true);
    staff->set_can_edit(true);
    request.reply(std::move(answer));
}

constexpr Handler kAdminHandlers[] = {
    {Envelope::kAdminStatsRequest, true, adminStats},
    {Envelope::kAdminModerationRequest, true, adminModeration},
    {Envelope::kAdminActRequest, true, adminAct},
    {Envelope::kAdminStaffRequest, true, adminStaff},
    {Envelope::kAdminSetStaffRequest, true, adminSetStaff},
};

}  // namespace

// The array stands at namespace scope, so the span stays good for as long as the program runs.
std::span<const Handler> adminHandlers() { return kAdminHandlers; }

}  // namespace kestu::devserver
