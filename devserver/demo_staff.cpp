// The staff's demo: dave is the head administrator beside carol, the
// administrator; reports wait on a message, a post and a profile, and erin's
// account is a case; bob has
// answered a hidden post, and alice has a notice of every kind.
#include <QtSql/QSqlQuery>

#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"

namespace kestu::devserver {

namespace {

// Lays out moderation data for five demo accounts: a staff role, reports, one post filtered from
// the feed, and notices. seedStaffDemo takes the accounts by their position in ids and looks up
// messages and posts already in the store, so those have to be seeded first. A lookup that finds
// nothing gives 0, and the reports that rest on it are left out. The inserts are plain, so a
// second run on the same store would add the reports and notices again.
qint64 staffDemoPostOf(Store& store, std::uint64_t author)
{
    return store
        .value(QStringLiteral("SELECT id FROM posts WHERE author_id = ? AND owner_kind = 'user' ORDER BY id LIMIT 1"),
               {qint64(author)})
        .toLongLong();
}

// Zero in chat, message or post means the report does not concern one; with all three at 0 it is
// about the account itself. snapshot is the reported text copied into the row, or empty where the
// caller gives none.
void staffDemoReport(Store& store, std::uint64_t reporter, std::uint64_t target, qint64 chat, qint64 message,
                     qint64 post, ReportReason reason, const QString& subReason, const QString& details,
                     const QString& via, const QString& snapshot, std::int64_t at)
{
    store.insert(QStringLiteral("INSERT INTO reports (reporter_id, target_user_id, chat_id, message_id, post_id, "
                                "reason, details, sub_reason, via, made_at, snapshot) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {qint64(reporter), qint64(target), chat, message, post, int(reason), details, subReason, via,
                  qint64(at), snapshot});
}

// The body is stored twice, as the reason and as the body. An appeal is dated ten minutes after
// the notice, so one made at now - 7200 is answered at now - 6600; without an appeal that time is
// 0.
void staffDemoNotice(Store& store, std::uint64_t user, qint64 post, const QString& kind, const QString& body,
                     const QString& appeal, std::int64_t at)
{
    store.insert(QStringLiteral("INSERT INTO moderation_notices (user_id, post_id, kind, reason, body, appeal, "
                                "appeal_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {qint64(user), post, kind, body, body, appeal, appeal.isEmpty() ? qint64(0) : qint64(at + 600),
                  qint64(at)});
}

}  // namespace

void seedStaffDemo(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now)
{
    // Five names are read by position below, so with fewer accounts nothing is written.
    if (ids.size() < 5)
        return;
    Store& store = server.store();
    const std::uint64_t alice = ids[0], bob = ids[1], carol = ids[2], dave = ids[3], erin = ids[4];
    store.run(QStringLiteral("UPDATE users SET staff_role = 'head_admin' WHERE id = ?"), {qint64(dave)});

    // A message of bob's that alice reported.
    QSqlQuery& said = store.run(QStringLiteral("SELECT id, chat_id, text FROM messages WHERE sender_id = ? AND text "
                                               "<> '' ORDER BY id DESC LIMIT 1"),
                                {qint64(bob)});
    // These stay 0 when bob has sent no message with text, and the report on it is then skipped.
    qint64 message = 0, chat = 0;
    QString messageText;
    if (said.next()) {
        message = said.value(0).toLongLong();
        chat = said.value(1).toLongLong();
        messageText = said.value(2).toString();
    }
    // The newest message's fields are copied out first, and the query is finished before other
    // statements run on the store.
    said.finish();
    if (message != 0)
        staffDemoReport(store, alice, bob, chat, message, 0, REPORT_REASON_HARASSMENT, QStringLiteral("targets_me"),
                        QStringLiteral("He keeps writing this after I asked him to stop."), QStringLiteral("chat"),
                        messageText, now - 5400);

    // A post of erin's that bob reported, and dave's page that erin reported.
    const qint64 erinPost = staffDemoPostOf(store, erin);
    if (erinPost != 0)
        staffDemoReport(store, bob, erin, 0, 0, erinPost, REPORT_REASON_SPAM, QStringLiteral("ads"),
                        QStringLiteral("Looks like an advert."), QStringLiteral("feed"),
                        store.value(QStringLiteral("SELECT text FROM posts WHERE id = ?"), {erinPost}).toString(),
                        now - 3600);
    // Two more on erin make her account a case.
    if (erinPost != 0) {
        // With bob's report above, erin now has reports from three different accounts. These two
        // carry no snapshot, and carol's names no post, only the account.
        staffDemoReport(store, alice, erin, 0, 0, erinPost, REPORT_REASON_SPAM, QStringLiteral("ads"),
                        QStringLiteral("The same shop link again."), QStringLiteral("feed"), QString(), now - 3000);
        staffDemoReport(store, carol, erin, 0, 0, 0, REPORT_REASON_SPAM, QStringLiteral("ads"),
                        QStringLiteral("Her page only links to a shop."), QStringLiteral("page"), QString(),
                        now - 2400);
    }
    // Needs no post, so it is filed whatever the lookups found.
    staffDemoReport(store, erin, dave, 0, 0, 0, REPORT_REASON_FRAUD, QString(),
                    QStringLiteral("This page pretends to be a shop."), QStringLiteral("page"), QString(), now - 1800);

    // Bob's post kept from the public feed, with his answer waiting.
    const qint64 bobPost = staffDemoPostOf(store, bob);
    if (bobPost != 0) {
        // The flag and the notice belong together: the notice tells bob about the very post that
        // is filtered here.
        store.run(QStringLiteral("UPDATE posts SET feed_filtered = 1 WHERE id = ?"), {bobPost});
        staffDemoNotice(store, bob, bobPost, QStringLiteral("restricted"),
                        QStringLiteral("A report on this post was upheld: it looked like an advert."),
                        QStringLiteral("It is my own photo of the market, not an advert."), now - 7200);
    }

    // Alice: one notice of every kind, one restricted post she can still answer.
    const qint64 alicePost = staffDemoPostOf(store, alice);
    // Listed from oldest to newest, so the rows are also inserted in order of time; ago is in
    // seconds. The notices about her account carry post 0. If alice has no post, alicePost is 0 as
    // well, and the last three notices are still written, just without a post.
    const struct {
        const char* kind;
        const char* body;
        qint64 post;
        std::int64_t ago;
    } notices[] = {
        {"inform_user", "Links to shops in group chats go in the market room.", 0, 86400 * 3},
        {"warn_user", "Please keep the weekend hike chat friendly.", 0, 86400 * 2},
        {"restrict_strangers", "For a day, people you have not talked to cannot write to you first.", 0, 86400},
        {"restrict_messages", "Messages were paused for two hours after many reports.", 0, 50000},
        {"removed", "A post with someone else's photos was kept out of the public feed.", alicePost, 40000},
        {"restored", "Your post is back in the public feed after a second look.", alicePost, 30000},
        {"restricted", "This post is hidden from the public feed while a person looks at a report.", alicePost, 3000},
    };
    // The empty appeal leaves all of these unanswered. The texts are read as Latin-1, so they
    // should stay plain ASCII; a UTF-8 character such as a curly quote would come out garbled.
    for (const auto& n : notices)
        staffDemoNotice(store, alice, n.post, QLatin1String(n.kind), QLatin1String(n.body), QString(), now - n.ago);
}

}  // namespace kestu::devserver
