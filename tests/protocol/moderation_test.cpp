/*
 * Checks the helpers behind reports, the notice bell, moderation notices, staff tools and bot
 * settings. Words from the server are mapped to enums, with a fallback for unlisted ones, and user
 * choices are turned into requests. For requests the tests look at which fields are present as
 * well as at their values, because an explicit zero and an absent field differ on the wire. Report
 * card actions may be refused, so their optional result is asserted before it is read.
 */
#include <gtest/gtest.h>

#include "app/protocol/moderation.h"
#include "app/protocol/wire.h"
#include "kestu_moderation.pb.h"

namespace kestu {
namespace {

TEST(Reports, ReasonsRefinementsAndTheMinorQuestion)
{
    struct Case {
        ReportChoice choice;
        ReportReason reason;
        std::size_t refinements;
        bool minor;
    };
    // Sexual and other share one wire reason, so the reason alone doesn't tell them apart. The
    // three choices with refinements are also the three that ask about a minor.
    const Case cases[] = {
        {ReportChoice::spam, REPORT_REASON_SPAM, 0, false},
        {ReportChoice::harassment, REPORT_REASON_HARASSMENT, 2, true},
        {ReportChoice::violence, REPORT_REASON_VIOLENCE, 3, true},
        {ReportChoice::sexual, REPORT_REASON_OTHER, 2, true},
        {ReportChoice::fraud, REPORT_REASON_FRAUD, 0, false},
        {ReportChoice::dangerousOrganisations, REPORT_REASON_TERRORISM, 0, false},
        {ReportChoice::illegal, REPORT_REASON_ILLEGAL, 0, false},
        {ReportChoice::other, REPORT_REASON_OTHER, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reportReasonOf(c.choice), c.reason);
        EXPECT_EQ(reportRefinements(c.choice).size(), c.refinements);
        EXPECT_EQ(asksAboutMinor(c.choice), c.minor);
    }

    // A yes to the minor question replaces the chosen refinement, but just for choices that ask
    // it. Without it, a refinement is kept if the choice offers it and becomes empty otherwise.
    EXPECT_EQ(reportSubReason(ReportChoice::violence, "threat", false), "threat");
    EXPECT_EQ(reportSubReason(ReportChoice::violence, "threat", true), "involves_minor");
    EXPECT_EQ(reportSubReason(ReportChoice::sexual, "", true), "involves_minor");
    EXPECT_EQ(reportSubReason(ReportChoice::violence, "nudity", false), "");  // not offered here
    EXPECT_EQ(reportSubReason(ReportChoice::spam, "", true), "");             // no minor question for spam
}

TEST(Reports, TargetsCarryExplicitZeros)
{
    const ReportRequest post =
        reportRequest(reportedPost(4, 90), ReportChoice::spam, "", false, QString(), ReportVia::feed);
    // Both ids read as 0 even when unset, so presence has to be checked on its own to know that
    // the zeros are sent.
    EXPECT_TRUE(post.has_chat_id());
    EXPECT_TRUE(post.has_message_id());
    EXPECT_EQ(post.chat_id(), 0u);
    EXPECT_EQ(post.message_id(), 0u);
    EXPECT_EQ(post.post_id(), 90u);
    EXPECT_EQ(post.target_user_id(), 4u);
    EXPECT_EQ(post.via(), "feed");
    EXPECT_TRUE(post.has_reason());

    const ReportRequest message = reportRequest(reportedMessage(5, 6, 7), ReportChoice::harassment, "targets_me", false,
                                                QStringLiteral("details"), ReportVia::chat);
    // Fields 1 to 3 hold 5, 6 and 7, and field 4 the reason. 2a 07 starts the 7 bytes of
    // "details", 30 00 is field 6 written as an explicit zero, 3a 0a starts the 10 bytes of
    // "targets_me", and 42 04 starts "chat".
    EXPECT_EQ(wire::encode(message).toHex(' '),
              QByteArray("08 05 10 06 18 07 20 02 2a 07 64 65 74 61 69 6c 73 30 00 3a 0a 74 61 72 67 65 74 73 "
                         "5f 6d 65 42 04 63 68 61 74"));

    const ReportRequest page = reportRequest(reportedUser(3), ReportChoice::other, "", false, {}, ReportVia::page);
    EXPECT_EQ(page.via(), "page");
    EXPECT_EQ(page.post_id(), 0u);
}

// Post id comes before chat id in the arguments; a row that needs a chat must pass 0 for the post
// first.
Notice notice(const char* kind, std::uint64_t postId = 0, std::uint64_t chatId = 0)
{
    Notice n;
    n.set_kind(kind);
    n.set_post_id(postId);
    n.set_chat_id(chatId);
    return n;
}

TEST(Bell, TappingARow)
{
    struct Case {
        Notice notice;
        NoticeAction expected;
    };
    // The kind decides which id counts. An order needs the chat id, so post 5 with chat 0 does
    // nothing, and a follow ignores its post id. An unlisted kind still opens a post when it has
    // one, which keeps new kinds usable.
    const Case cases[] = {
        {notice("comment", 5), NoticeAction::openPost},
        {notice("review_like", 5), NoticeAction::openPost},
        {notice("post_like", 0), NoticeAction::nothing},
        {notice("follow", 5), NoticeAction::nothing},
        {notice("channel_follow", 5), NoticeAction::nothing},
        {notice("direct_request"), NoticeAction::acceptDirectRequest},
        {notice("direct_approved", 0, 12), NoticeAction::openChat},
        {notice("direct_approved", 0, 0), NoticeAction::nothing},
        {notice("presentation_invite", 0, 12), NoticeAction::openPresentation},
        {notice("order_status", 0, 12), NoticeAction::openOrder},
        {notice("order_status", 5, 0), NoticeAction::nothing},
        {notice("mystery", 5), NoticeAction::openPost},
        {notice("mystery", 0), NoticeAction::nothing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noticeActionOf(c.notice), c.expected) << c.notice.kind() << " " << c.notice.post_id();

    EXPECT_TRUE(noticeAlwaysShown("direct_request"));
    EXPECT_TRUE(noticeAlwaysShown("direct_approved"));
    EXPECT_FALSE(noticeAlwaysShown("comment"));
    EXPECT_EQ(noticeKindOf("mystery"), NoticeKind::other);
}

TEST(Bell, DismissingAndClearing)
{
    // One row can stand for several notices. Dismissing it sends the grouped ids 11 and 12, not
    // the row's own id 1.
    Notice row = notice("comment");
    row.set_id(1);
    row.add_ids(11);
    row.add_ids(12);
    const DismissNoticesRequest one = dismissNotice(row);
    EXPECT_EQ(std::vector<std::uint64_t>(one.ids().begin(), one.ids().end()), (std::vector<std::uint64_t>{11, 12}));
    EXPECT_FALSE(one.all());

    // Clearing everything is told by the flag alone, with no ids listed.
    const DismissNoticesRequest all = dismissAllNotices();
    EXPECT_TRUE(all.all());
    EXPECT_EQ(all.ids_size(), 0);

    google::protobuf::RepeatedPtrField<Notice> bell;
    *bell.Add() = notice("comment");
    *bell.Add() = notice("direct_request");
    *bell.Add() = notice("direct_approved");
    bell.Add()->CopyFrom(notice("direct_request", 9));
    // Works on the list in place. The two requests stay in their old order, while direct_approved
    // goes, although noticeAlwaysShown is true for it: the two rules are separate.
    keepAfterClearingAll(bell);
    ASSERT_EQ(bell.size(), 2);
    EXPECT_EQ(bell[0].kind(), "direct_request");
    EXPECT_EQ(bell[1].post_id(), 9u);
}

TEST(ModerationNotices, AppealsAndRestoring)
{
    // An appeal needs a fitting kind and no earlier appeal. Each condition is broken in turn:
    // first by a set appeal time, then by the kind "removed" with the time back at 0.
    ModerationNotice n;
    n.set_kind("restricted");
    EXPECT_TRUE(mayAppealNotice(n));
    n.set_appeal_at(5);
    EXPECT_FALSE(mayAppealNotice(n));
    n.set_kind("removed");
    n.set_appeal_at(0);
    EXPECT_FALSE(mayAppealNotice(n));
    EXPECT_EQ(moderationKindOf("restrict_messages"), ModerationKind::restrictMessages);
    EXPECT_EQ(moderationKindOf("banned"), ModerationKind::other);

    const std::int64_t now = 1'000'000;
    // A time of 0 means there is no restoring date, so no hours are shown.
    EXPECT_EQ(restoresInHours(0, now), std::nullopt);
    EXPECT_EQ(restoresInHours(now + 600, now), 1);  // less than an hour shows 1
    EXPECT_EQ(restoresInHours(now - 600, now), 1);
    // Hours are rounded to the nearest, halves up: 5400 seconds is 1.5 and gives 2, one second
    // less gives 1. The result never drops below 1 here, even for a time that has already passed.
    EXPECT_EQ(restoresInHours(now + 5400, now), 2);  // 1.5 h rounds up
    EXPECT_EQ(restoresInHours(now + 5399, now), 1);
    EXPECT_EQ(restoresInHours(now + 48 * 3600, now), 48);
}

TEST(Admin, StaffRoleAndUptime)
{
    AdminStatsResponse stats;
    EXPECT_EQ(staffRoleOf(stats), StaffRole::none);
    stats.set_admin(true);
    EXPECT_EQ(staffRoleOf(stats), StaffRole::admin);
    // The admin flag is still set, so the staff word wins over it. The flag counts when the word
    // is empty.
    stats.set_staff("head_admin");
    EXPECT_EQ(staffRoleOf(stats), StaffRole::headAdmin);
    stats.set_staff("tester");
    EXPECT_EQ(staffRoleOf(stats), StaffRole::tester);
    EXPECT_EQ(staffRoleOf("janitor"), StaffRole::other);

    // Two units are shown at most, and smaller ones are cut off, not rounded: 2 days, 5 hours and
    // 59 minutes stay "2d 5h".
    const std::pair<std::uint64_t, const char*> uptimes[] = {
        {0, "0m"},          {59, "0m"},       {61, "1m"},
        {3599, "59m"},      {3600, "1h 0m"},  {3 * 3600 + 7 * 60, "3h 7m"},
        {86399, "23h 59m"}, {86400, "1d 0h"}, {2 * 86400 + 5 * 3600 + 59 * 60, "2d 5h"},
    };
    for (const auto& [seconds, text] : uptimes)
        EXPECT_EQ(uptimeText(seconds), QString::fromLatin1(text)) << seconds;

    EXPECT_EQ(staffErrorOf(""), StaffError::none);
    EXPECT_EQ(staffErrorOf("no such user"), StaffError::noSuchUser);
    EXPECT_EQ(staffErrorOf("own role"), StaffError::ownRole);
    EXPECT_EQ(staffErrorOf("database down"), StaffError::failed);
}

// Target 8 and report 70 differ on purpose of the checks below, which can then tell which of the
// two ids a request carries.
AdminReport openReport()
{
    AdminReport report;
    report.set_id(70);
    report.set_target_id(8);
    report.set_reason("spam");
    report.set_status("open");
    return report;
}

TEST(Admin, ReportCardActions)
{
    const AdminReport report = openReport();

    // An action on a user carries the target as its id and names the report separately; the typed
    // reason is trimmed.
    const auto ban = reportCardAct(AdminAction::banUser, report, 48, QStringLiteral("  repeated spam "));
    ASSERT_TRUE(ban);
    EXPECT_EQ(ban->action(), "ban_user");
    EXPECT_EQ(ban->id(), 8u);
    EXPECT_EQ(ban->hours(), 48u);
    EXPECT_EQ(ban->reason(), "repeated spam");
    EXPECT_EQ(ban->report_id(), 70u);

    // The allowed span is 1 to 2160 hours, which is 90 days. Both values here lie just outside it,
    // and the next two checks sit on its ends.
    for (std::uint32_t hours : {0u, 2161u})
        EXPECT_EQ(reportCardAct(AdminAction::blockAccount, report, hours, QStringLiteral("x")), std::nullopt) << hours;
    EXPECT_TRUE(reportCardAct(AdminAction::restrictStrangers, report, 1, QStringLiteral("x")));
    EXPECT_TRUE(reportCardAct(AdminAction::restrictMessages, report, 2160, QStringLiteral("x")));
    EXPECT_EQ(reportCardAct(AdminAction::warnUser, report, 0, QStringLiteral("   ")), std::nullopt);

    // A warning takes no length from the caller: 0 is passed and 24 is sent, so the range check
    // above doesn't apply to it.
    const auto warn = reportCardAct(AdminAction::warnUser, report, 0, QStringLiteral("be nice"));
    ASSERT_TRUE(warn);
    EXPECT_EQ(warn->hours(), 24u);

    AdminReport noTarget = report;
    noTarget.set_target_id(0);
    EXPECT_EQ(reportCardAct(AdminAction::informUser, noTarget, 0, QStringLiteral("x")), std::nullopt);

    // Deciding on the report itself uses the report's id and its own reason, so no typed text is
    // needed.
    const auto uphold = reportCardAct(AdminAction::upholdReport, report, 0, QString());
    ASSERT_TRUE(uphold);
    EXPECT_EQ(uphold->id(), 70u);
    EXPECT_EQ(uphold->reason(), "spam");
    EXPECT_EQ(uphold->hours(), 24u);
    // A report that is no longer open can't be decided again.
    AdminReport closed = report;
    closed.set_status("upheld");
    EXPECT_EQ(reportCardAct(AdminAction::dismissReport, closed, 0, QString()), std::nullopt);
    EXPECT_EQ(reportCardAct(AdminAction::closeClear, report, 0, QString()), std::nullopt);  // not on a report card
}

TEST(Admin, QueueActions)
{
    // Cases are addressed by their subject. The report id is left unset instead of 0, as no report
    // is involved.
    AdminCase entry;
    entry.set_subject_id(4);
    const AdminActRequest clear = caseAct(false, entry);
    EXPECT_EQ(clear.action(), "close_clear");
    EXPECT_EQ(clear.id(), 4u);
    EXPECT_EQ(clear.hours(), 0u);
    EXPECT_TRUE(clear.reason().empty());
    EXPECT_FALSE(clear.has_report_id());
    EXPECT_EQ(caseAct(true, entry).action(), "close_upheld");

    AdminAppeal appeal;
    appeal.set_post_id(33);
    EXPECT_EQ(appealAct(true, appeal).action(), "restore_post");
    EXPECT_EQ(appealAct(false, appeal).id(), 33u);

    // Ids are added from least to most specific while the earlier ones stay set. The post wins
    // over the message, and the message over the target user.
    AdminReport report;
    report.set_target_id(3);
    EXPECT_EQ(reportedContentId(report), 3u);
    report.set_message_id(2);
    EXPECT_EQ(reportedContentId(report), 2u);
    report.set_post_id(1);
    EXPECT_EQ(reportedContentId(report), 1u);
}

TEST(Bots, WebhookAndCredentials)
{
    // Blank input means removal: the clear flag is set and the address field stays absent, so the
    // request doesn't carry an empty address.
    const UpdateBotRequest clear = webhookUpdate(5, QStringLiteral("   "));
    EXPECT_TRUE(clear.clear_webhook());
    EXPECT_FALSE(clear.has_webhook_url());
    const UpdateBotRequest set = webhookUpdate(5, QStringLiteral(" https://bot.example/hook "));
    EXPECT_EQ(set.webhook_url(), "https://bot.example/hook");
    EXPECT_FALSE(set.clear_webhook());

    EXPECT_EQ(rotateCredential(5, BotCredential::manageKey).rotate(), "manage_key");
    BotSecretResponse reply;
    reply.set_secret("s3cret");
    EXPECT_EQ(rotatedSecretToShow(BotCredential::token, reply), "s3cret");
    // The reply still holds a secret, but for this credential it isn't handed on for display. An
    // empty secret gives nothing for a token either.
    EXPECT_EQ(rotatedSecretToShow(BotCredential::webhookSecret, reply), std::nullopt);
    reply.set_secret("");
    EXPECT_EQ(rotatedSecretToShow(BotCredential::token, reply), std::nullopt);

    BotInfo bot;
    EXPECT_FALSE(botActive(bot));
    bot.set_builtin("{}");
    EXPECT_TRUE(botActive(bot));
}

}  // namespace
}  // namespace kestu
