// Rules around the notice, report, moderation, administration and bot
// messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QString>
#include <google/protobuf/repeated_field.h>

namespace kestu {
class AdminActRequest;
class AdminAppeal;
class AdminCase;
class AdminReport;
class AdminStatsResponse;
class BotInfo;
class BotSecretResponse;
class DismissNoticesRequest;
class ModerationNotice;
class Notice;
class ReportRequest;
class UpdateBotRequest;
enum ReportReason : int;

// --- Reports ------------------------------------------------------------------
// The reasons the report sheet offers, in its order.
enum class ReportChoice { spam, harassment, violence, sexual, fraud, dangerousOrganisations, illegal, other };

ReportReason reportReasonOf(ReportChoice choice);
// The refinements offered under a reason (empty: none).
std::vector<std::string_view> reportRefinements(ReportChoice choice);
// Whether the sheet asks if a minor is involved.
bool asksAboutMinor(ReportChoice choice);

// A yes to the minor question replaces any refinement with "involves_minor";
// a refinement the reason does not offer is not sent.
std::string reportSubReason(ReportChoice choice, std::string_view refinement, bool minorInvolved);

enum class ReportVia { chat, feed, page };

// What is reported; every id the target does not use is sent as 0.
struct ReportTarget {
    std::uint64_t userId = 0;
    std::uint64_t chatId = 0;
    std::uint64_t messageId = 0;
    std::uint64_t postId = 0;
};
ReportTarget reportedMessage(std::uint64_t senderId, std::uint64_t chatId, std::uint64_t messageId);
ReportTarget reportedPost(std::uint64_t authorId, std::uint64_t postId);
ReportTarget reportedUser(std::uint64_t userId);

ReportRequest reportRequest(const ReportTarget& target, ReportChoice choice, std::string_view refinement,
                            bool minorInvolved, const QString& details, ReportVia via);

// --- The bell -----------------------------------------------------------------
enum class NoticeKind {
    comment,
    reply,
    commentLike,
    review,
    reviewReply,
    reviewLike,
    follow,
    channelFollow,
    postLike,
    directRequest,
    directApproved,
    presentationInvite,
    orderStatus,
    other,  // worded like an order status, opens the post
};
NoticeKind noticeKindOf(std::string_view kind);

// What tapping a bell row does.
enum class NoticeAction { nothing, openPost, acceptDirectRequest, openChat, openPresentation, openOrder };
NoticeAction noticeActionOf(const Notice& notice);

// Kinds beginning "direct_" are always shown; the others can be muted.
bool noticeAlwaysShown(std::string_view kind);

// Swiping a row away removes every notice the row stands for.
DismissNoticesRequest dismissNotice(const Notice& notice);
DismissNoticesRequest dismissAllNotices();
// Clearing the bell keeps only the direct-message requests.
void keepAfterClearingAll(google::protobuf::RepeatedPtrField<Notice>& notices);

// --- Moderation notices ----------------------------------------------------------
enum class ModerationKind {
    informUser,
    warnUser,
    restrictStrangers,
    restrictMessages,
    restricted,
    removed,
    restored,
    other
};
ModerationKind moderationKindOf(std::string_view kind);

// The appeal form is offered for a restricted post not yet appealed.
bool mayAppealNotice(const ModerationNotice& notice);

inline constexpr int kMaxAppealLength = 800;

// Whole hours until a post restores itself, rounded, at least 1; none when it
// waits for a person (restoresAt 0).
std::optional<std::int64_t> restoresInHours(std::int64_t restoresAt, std::int64_t nowSecs);

// --- Administration -------------------------------------------------------------
// The staff role of the account; an empty one reads as "admin" for an admin.
enum class StaffRole { none, tester, admin, headAdmin, other };
StaffRole staffRoleOf(std::string_view role);
StaffRole staffRoleOf(const AdminStatsResponse& stats);

// Uptime as whole days and hours ("2d 5h"), else hours and minutes ("3h 7m"),
// else minutes ("42m").
QString uptimeText(std::uint64_t seconds);

enum class StaffError { none, noSuchUser, ownRole, failed };
StaffError staffErrorOf(std::string_view error);

enum class AdminAction {
    informUser,
    warnUser,
    banUser,
    restrictStrangers,
    restrictMessages,
    blockAccount,
    upholdReport,
    dismissReport,
    closeClear,
    closeUpheld,
    restorePost,
    removePost,
};
std::string_view adminActionWord(AdminAction action);

// Hours of a restriction or block: asked for four actions, 1 to 2160.
inline constexpr std::uint32_t kMaxActionHours = 2160;
bool actionAsksForHours(AdminAction action);

// A decision taken on a report card: the account actions apply to the
// reported account (none without one, or with hours out of range where they
// are asked for, or with a blank reason); the verdicts apply to the report
// while it is open and carry its reason.
std::optional<AdminActRequest> reportCardAct(AdminAction action, const AdminReport& report, std::uint32_t hours,
                                             const QString& reason);
// The two verdicts of a case card and of an appeal card.
AdminActRequest caseAct(bool upheld, const AdminCase& entry);
AdminActRequest appealAct(bool restore, const AdminAppeal& appeal);

// The reported content's id shown in the report: the first of post, message
// and account that is set.
std::uint64_t reportedContentId(const AdminReport& report);

// --- Bots ---------------------------------------------------------------------
enum class BotCredential { token, manageKey, webhookSecret };
std::string_view botCredentialWord(BotCredential credential);

// Saving the webhook address: an empty one removes the webhook.
UpdateBotRequest webhookUpdate(std::uint64_t botId, const QString& address);
UpdateBotRequest rotateCredential(std::uint64_t botId, BotCredential credential);

// The new credential to show once after a rotation; none for the webhook
// secret, which reaches the screen with the bot itself.
std::optional<std::string> rotatedSecretToShow(BotCredential rotated, const BotSecretResponse& reply);

// A bot is in use once it has a webhook or a no-code definition.
bool botActive(const BotInfo& bot);

}  // namespace kestu
