/*
 * Translates between the words and numbers of the moderation messages and the client's own enums,
 * and builds the requests for reports, notices, staff actions and bot settings. Incoming words go
 * through small tables, and the resulting kind then selects what the client does. Outgoing staff
 * actions pass through one shared builder, and the functions that call it choose which id,
 * duration and reason belong to the action. Functions returning an optional use an empty result to
 * say that there is nothing to send or show. No state is kept here; the one function that changes
 * its argument is the notice filter.
 */
#include "app/protocol/moderation.h"

#include <algorithm>

#include "app/protocol/word_table.h"
#include "kestu_moderation.pb.h"

namespace kestu {

namespace {

constexpr std::string_view kInvolvesMinor = "involves_minor";

// These words go out in requests, so a new AdminAction needs its row here and a larger array size.
// If it is aimed at a user, isAccountAction needs it too.
constexpr std::array<WordEntry<AdminAction>, 12> kActions{{
    {"inform_user", AdminAction::informUser},
    {"warn_user", AdminAction::warnUser},
    {"ban_user", AdminAction::banUser},
    {"restrict_strangers", AdminAction::restrictStrangers},
    {"restrict_messages", AdminAction::restrictMessages},
    {"block_account", AdminAction::blockAccount},
    {"uphold_report", AdminAction::upholdReport},
    {"dismiss_report", AdminAction::dismissReport},
    {"close_clear", AdminAction::closeClear},
    {"close_upheld", AdminAction::closeUpheld},
    {"restore_post", AdminAction::restorePost},
    {"remove_post", AdminAction::removePost},
}};

constexpr std::array<WordEntry<BotCredential>, 3> kCredentials{{
    {"token", BotCredential::token},
    {"manage_key", BotCredential::manageKey},
    {"webhook_secret", BotCredential::webhookSecret},
}};

// True for actions aimed at a user. reportCardAct relies on it to pick the reported user's id
// instead of the report's id and to insist on a typed reason.
bool isAccountAction(AdminAction action)
{
    switch (action) {
    case AdminAction::informUser:
    case AdminAction::warnUser:
    case AdminAction::banUser:
    case AdminAction::restrictStrangers:
    case AdminAction::restrictMessages:
    case AdminAction::blockAccount:
        return true;
    default:
        return false;
    }
}

// What `id` refers to depends on the action: a user, a report, the subject of a case or a post.
// Nothing is checked here, so the callers must pair the two correctly.
AdminActRequest act(AdminAction action, std::uint64_t id, std::uint32_t hours, std::string reason)
{
    AdminActRequest request;
    request.set_action(std::string(adminActionWord(action)));
    request.set_id(id);
    request.set_hours(hours);
    request.set_reason(std::move(reason));
    return request;
}

}  // namespace

ReportReason reportReasonOf(ReportChoice choice)
{
    switch (choice) {
    case ReportChoice::spam:
        return REPORT_REASON_SPAM;
    case ReportChoice::harassment:
        return REPORT_REASON_HARASSMENT;
    case ReportChoice::violence:
        return REPORT_REASON_VIOLENCE;
    case ReportChoice::fraud:
        return REPORT_REASON_FRAUD;
    case ReportChoice::dangerousOrganisations:
        return REPORT_REASON_TERRORISM;
    case ReportChoice::illegal:
        return REPORT_REASON_ILLEGAL;
    // Sexual content has no branch of its own and is sent as the general reason; only the sub
    // reason, such as "nudity", then tells it from other reports.
    case ReportChoice::sexual:
    case ReportChoice::other:
        break;
    }
    return REPORT_REASON_OTHER;
}

std::vector<std::string_view> reportRefinements(ReportChoice choice)
{
    // The views point at string literals, so they stay valid after the returned vector is gone.
    switch (choice) {
    case ReportChoice::harassment:
        return {"targets_me", "targets_other"};
    case ReportChoice::violence:
        return {"graphic", "threat", "animal"};
    case ReportChoice::sexual:
        return {"nudity", "sexual_services"};
    default:
        return {};
    }
}

bool asksAboutMinor(ReportChoice choice)
{
    // These are the same choices that offer refinements; one that is added here without any can
    // only ever send the minor marker as its sub reason.
    return choice == ReportChoice::harassment || choice == ReportChoice::violence || choice == ReportChoice::sexual;
}

std::string reportSubReason(ReportChoice choice, std::string_view refinement, bool minorInvolved)
{
    // The minor marker replaces the refinement: violence with "threat" and a minor sends
    // "involves_minor". For a choice that does not ask, such as spam, the flag is ignored.
    if (minorInvolved && asksAboutMinor(choice))
        return std::string(kInvolvesMinor);
    const auto offered = reportRefinements(choice);
    // A refinement left over from another choice is dropped, so violence with "nudity" sends an
    // empty sub reason.
    if (std::find(offered.begin(), offered.end(), refinement) != offered.end())
        return std::string(refinement);
    return {};
}

ReportTarget reportedMessage(std::uint64_t senderId, std::uint64_t chatId, std::uint64_t messageId)
{
    // The values are positional: user, chat, message, post. A zero marks a part that does not
    // apply, and reportRequest copies it as it is.
    return {senderId, chatId, messageId, 0};
}

ReportTarget reportedPost(std::uint64_t authorId, std::uint64_t postId) { return {authorId, 0, 0, postId}; }

ReportTarget reportedUser(std::uint64_t userId) { return {userId, 0, 0, 0}; }

ReportRequest reportRequest(const ReportTarget& target, ReportChoice choice, std::string_view refinement,
                            bool minorInvolved, const QString& details, ReportVia via)
{
    ReportRequest request;
    request.set_target_user_id(target.userId);
    request.set_chat_id(target.chatId);
    request.set_message_id(target.messageId);
    // Reason and sub reason are both derived from the same `choice`, so the pair in the request
    // cannot contradict each other.
    request.set_reason(reportReasonOf(choice));
    request.set_details(details.toStdString());
    request.set_post_id(target.postId);
    request.set_sub_reason(reportSubReason(choice, refinement, minorInvolved));
    switch (via) {
    case ReportVia::chat:
        request.set_via("chat");
        break;
    case ReportVia::feed:
        request.set_via("feed");
        break;
    case ReportVia::page:
        request.set_via("page");
        break;
    }
    return request;
}

NoticeKind noticeKindOf(std::string_view kind)
{
    static constexpr std::array<WordEntry<NoticeKind>, 13> table{{
        {"comment", NoticeKind::comment},
        {"reply", NoticeKind::reply},
        {"comment_like", NoticeKind::commentLike},
        {"review", NoticeKind::review},
        {"review_reply", NoticeKind::reviewReply},
        {"review_like", NoticeKind::reviewLike},
        {"follow", NoticeKind::follow},
        {"channel_follow", NoticeKind::channelFollow},
        {"post_like", NoticeKind::postLike},
        {"direct_request", NoticeKind::directRequest},
        {"direct_approved", NoticeKind::directApproved},
        {"presentation_invite", NoticeKind::presentationInvite},
        {"order_status", NoticeKind::orderStatus},
    }};
    return wordToValue(kind, table, NoticeKind::other);
}

NoticeAction noticeActionOf(const Notice& notice)
{
    switch (noticeKindOf(notice.kind())) {
    case NoticeKind::follow:
    case NoticeKind::channelFollow:
        return NoticeAction::nothing;
    case NoticeKind::directRequest:
        return NoticeAction::acceptDirectRequest;
    case NoticeKind::directApproved:
        // Without a chat id there is no chat to open, so the notice stays readable but does
        // nothing when used; the order and post cases follow the same rule.
        return notice.chat_id() != 0 ? NoticeAction::openChat : NoticeAction::nothing;
    case NoticeKind::presentationInvite:
        return NoticeAction::openPresentation;
    case NoticeKind::orderStatus:
        return notice.chat_id() != 0 ? NoticeAction::openOrder : NoticeAction::nothing;
    // Comments, replies, reviews, likes and unknown kinds all end here, so a new kind of notice
    // that carries a post id opens its post without any change.
    default:
        return notice.post_id() != 0 ? NoticeAction::openPost : NoticeAction::nothing;
    }
}

// Matches by prefix, so it covers direct requests and approvals as well as any later kind that
// begins the same way.
bool noticeAlwaysShown(std::string_view kind) { return kind.starts_with("direct_"); }

DismissNoticesRequest dismissNotice(const Notice& notice)
{
    // One notice can stand for several ids, and all of them are dismissed together.
    DismissNoticesRequest request;
    *request.mutable_ids() = notice.ids();
    request.set_all(false);
    return request;
}

DismissNoticesRequest dismissAllNotices()
{
    // The id list stays empty; the flag alone selects everything.
    DismissNoticesRequest request;
    request.set_all(true);
    return request;
}

void keepAfterClearingAll(google::protobuf::RepeatedPtrField<Notice>& notices)
{
    // Only direct requests, which still wait for an answer, survive, in their old order. Approvals
    // go, even though noticeAlwaysShown covers them. The kept notices are moved out, and the swap
    // leaves the emptied remains to be destroyed with the local list.
    google::protobuf::RepeatedPtrField<Notice> kept;
    for (Notice& notice : notices) {
        if (notice.kind() == "direct_request")
            kept.Add(std::move(notice));
    }
    notices.Swap(&kept);
}

ModerationKind moderationKindOf(std::string_view kind)
{
    static constexpr std::array<WordEntry<ModerationKind>, 7> table{{
        {"inform_user", ModerationKind::informUser},
        {"warn_user", ModerationKind::warnUser},
        {"restrict_strangers", ModerationKind::restrictStrangers},
        {"restrict_messages", ModerationKind::restrictMessages},
        {"restricted", ModerationKind::restricted},
        {"removed", ModerationKind::removed},
        {"restored", ModerationKind::restored},
    }};
    return wordToValue(kind, table, ModerationKind::other);
}

bool mayAppealNotice(const ModerationNotice& notice)
{
    // The exact word counts: "restrict_messages" and "restrict_strangers" do not qualify. A
    // non-zero appeal time closes the way to another appeal.
    return notice.kind() == "restricted" && notice.appeal_at() == 0;
}

std::optional<std::int64_t> restoresInHours(std::int64_t restoresAt, std::int64_t nowSecs)
{
    if (restoresAt <= 0)
        return std::nullopt;
    // A time already past counts as 0 left, which the minimum below turns into 1 hour rather than
    // a negative number.
    const std::int64_t left = restoresAt > nowSecs ? restoresAt - nowSecs : 0;
    // Adding half an hour rounds to the nearest hour: 5400 seconds give 7200 / 3600 = 2, and 5399
    // give 1. Anything under half an hour still shows 1.
    return std::max<std::int64_t>(1, (left + 1800) / 3600);
}

StaffRole staffRoleOf(std::string_view role)
{
    static constexpr std::array<WordEntry<StaffRole>, 3> table{{
        {"tester", StaffRole::tester},
        {"admin", StaffRole::admin},
        {"head_admin", StaffRole::headAdmin},
    }};
    // No role at all is kept apart from a role word this client does not know.
    if (role.empty())
        return StaffRole::none;
    return wordToValue(role, table, StaffRole::other);
}

StaffRole staffRoleOf(const AdminStatsResponse& stats)
{
    // The plain admin flag matters only when no role word came; a word that is present wins over
    // it.
    if (stats.staff().empty())
        return stats.admin() ? StaffRole::admin : StaffRole::none;
    return staffRoleOf(stats.staff());
}

QString uptimeText(std::uint64_t seconds)
{
    // These are running totals, not remainders, hence the modulo below. 90061 seconds are 1 day
    // and 25 hours in total, shown as "1d 1h"; anything under a minute shows "0m".
    const std::uint64_t days = seconds / 86400;
    const std::uint64_t hours = seconds / 3600;
    const std::uint64_t minutes = seconds / 60;
    if (days > 0)
        return QStringLiteral("%1d %2h").arg(days).arg(hours % 24);
    if (hours > 0)
        return QStringLiteral("%1h %2m").arg(hours).arg(minutes % 60);
    return QStringLiteral("%1m").arg(minutes);
}

StaffError staffErrorOf(std::string_view error)
{
    if (error.empty())
        return StaffError::none;
    // The texts are compared exactly, so they must match the server's wording letter for letter;
    // any other text becomes the general failure.
    if (error == "no such user")
        return StaffError::noSuchUser;
    if (error == "own role")
        return StaffError::ownRole;
    return StaffError::failed;
}

std::string_view adminActionWord(AdminAction action) { return valueToWord(action, kActions); }

bool actionAsksForHours(AdminAction action)
{
    // The account actions missing here, informing and warning, have no duration to choose.
    return action == AdminAction::banUser || action == AdminAction::restrictStrangers ||
           action == AdminAction::restrictMessages || action == AdminAction::blockAccount;
}

std::optional<AdminActRequest> reportCardAct(AdminAction action, const AdminReport& report, std::uint32_t hours,
                                             const QString& reason)
{
    // Account actions need a known user and a reason that is not blank. The report id goes along,
    // so that the action stays tied to the report it came from.
    if (isAccountAction(action)) {
        if (report.target_id() == 0)
            return std::nullopt;
        const QString trimmed = reason.trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        if (actionAsksForHours(action)) {
            if (hours < 1 || hours > kMaxActionHours)
                return std::nullopt;
        } else {
            // The caller's value is ignored for actions without a duration, and a fixed 24 is
            // sent.
            hours = 24;
        }
        AdminActRequest request = act(action, report.target_id(), hours, trimmed.toStdString());
        request.set_report_id(report.id());
        return request;
    }
    // Here the report itself is the target, so its id is sent twice, and its own reason is used
    // instead of the typed one. A report that is no longer open gives no request.
    if (action == AdminAction::upholdReport || action == AdminAction::dismissReport) {
        if (report.status() != "open")
            return std::nullopt;
        AdminActRequest request = act(action, report.id(), 24, report.reason());
        request.set_report_id(report.id());
        return request;
    }
    // Closing a case and restoring or removing a post do not belong to a report card; caseAct and
    // appealAct build those.
    return std::nullopt;
}

AdminActRequest caseAct(bool upheld, const AdminCase& entry)
{
    return act(upheld ? AdminAction::closeUpheld : AdminAction::closeClear, entry.subject_id(), 0, "");
}

AdminActRequest appealAct(bool restore, const AdminAppeal& appeal)
{
    return act(restore ? AdminAction::restorePost : AdminAction::removePost, appeal.post_id(), 0, "");
}

std::uint64_t reportedContentId(const AdminReport& report)
{
    // The most specific content wins: a report with both a post and a message id yields the post,
    // and the user id is used only when both are 0.
    if (report.post_id() != 0)
        return report.post_id();
    if (report.message_id() != 0)
        return report.message_id();
    return report.target_id();
}

std::string_view botCredentialWord(BotCredential credential) { return valueToWord(credential, kCredentials); }

UpdateBotRequest webhookUpdate(std::uint64_t botId, const QString& address)
{
    UpdateBotRequest request;
    request.set_bot_id(botId);
    const QString trimmed = address.trimmed();
    // A blank address means removal and needs the separate clear flag; only one of the two fields
    // is ever set.
    if (trimmed.isEmpty())
        request.set_clear_webhook(true);
    else
        request.set_webhook_url(trimmed.toStdString());
    return request;
}

UpdateBotRequest rotateCredential(std::uint64_t botId, BotCredential credential)
{
    UpdateBotRequest request;
    request.set_bot_id(botId);
    request.set_rotate(std::string(botCredentialWord(credential)));
    return request;
}

std::optional<std::string> rotatedSecretToShow(BotCredential rotated, const BotSecretResponse& reply)
{
    // A new webhook secret is withheld even when the reply contains it; a token or manage key is
    // returned only if the reply holds one.
    if (rotated == BotCredential::webhookSecret || reply.secret().empty())
        return std::nullopt;
    return reply.secret();
}

// A bot counts as active if it has a webhook to call or is built in; either one is enough.
bool botActive(const BotInfo& bot) { return !bot.webhook_url().empty() || !bot.builtin().empty(); }

}  // namespace kestu
