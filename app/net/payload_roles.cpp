/*
 * Classifies server payloads by one constant table and answers lookups from an array derived from
 * it. At compile time the table's case numbers are checked against the array's size. The first
 * payloadRole() call fills the array with the default role and lays the table rows over it; later
 * calls only check the range and read one slot. payloadTable() exposes the same rows for callers
 * that walk them, so both views come from one source.
 */
#include "app/net/payload_roles.h"

#include <array>

#include "kestu.pb.h"

namespace kestu {
namespace {

// Row order carries no meaning, but each case should appear once: the index is filled from top to
// bottom, so a later duplicate would win while payloadTable() still showed both rows. Names do not
// settle the role either: kStoryChanged is a push, kOrderChanged is both and kShopEntryChanged is
// a reply. Leaving out a push is not noticed at compile time; payloadRole() would then report it
// as a reply, and completesRequest() would be true for it.
constexpr PayloadEntry kPayloads[] = {
    {Envelope::PAYLOAD_NOT_SET, PayloadRole::ignored},
    // A refusal of the request.
    {Envelope::kError, PayloadRole::refusal},
    // Pushes.
    {Envelope::kReadReceipt, PayloadRole::push},
    {Envelope::kMessageDeleted, PayloadRole::push},
    {Envelope::kCallOffer, PayloadRole::push},
    {Envelope::kCallAnswer, PayloadRole::push},
    {Envelope::kCallIce, PayloadRole::push},
    {Envelope::kCallEnd, PayloadRole::push},
    {Envelope::kCallVideo, PayloadRole::push},
    {Envelope::kCallSync, PayloadRole::push},
    {Envelope::kCallPresence, PayloadRole::push},
    {Envelope::kCallRedial, PayloadRole::push},
    {Envelope::kIceServers, PayloadRole::push},
    {Envelope::kPresence, PayloadRole::push},
    {Envelope::kMessageScheduled, PayloadRole::push},
    {Envelope::kReactionsUpdate, PayloadRole::push},
    {Envelope::kChatDeleted, PayloadRole::push},
    {Envelope::kMessageEdited, PayloadRole::push},
    {Envelope::kNoticeArrived, PayloadRole::push},
    {Envelope::kLinkPreviewReady, PayloadRole::push},
    {Envelope::kVoiceSeatMoved, PayloadRole::push},
    {Envelope::kPollUpdate, PayloadRole::push},
    {Envelope::kVoiceSessionState, PayloadRole::push},
    {Envelope::kStoryChanged, PayloadRole::push},
    {Envelope::kAppDataChanged, PayloadRole::push},
    // Pushes that are also replies: the stream hears first.
    {Envelope::kMessageReceived, PayloadRole::both},
    {Envelope::kModerationNoticeList, PayloadRole::both},
    {Envelope::kChatUpdated, PayloadRole::both},
    {Envelope::kWorkTaskUpdated, PayloadRole::both},
    {Envelope::kWorkEventUpdated, PayloadRole::both},
    {Envelope::kWorkDocUpdated, PayloadRole::both},
    {Envelope::kVoiceStateChanged, PayloadRole::both},
    {Envelope::kJoinRequestState, PayloadRole::both},
    {Envelope::kRolesChanged, PayloadRole::both},
    {Envelope::kOrderChanged, PayloadRole::both},
    {Envelope::kWorkspaceTabs, PayloadRole::both},
    {Envelope::kCanvasPresentation, PayloadRole::both},
    {Envelope::kWorkBoardColumns, PayloadRole::both},
    // A push without a request id, else only a reply.
    {Envelope::kSavedItemsResponse, PayloadRole::pushUnlessAsked},
    {Envelope::kMemberChanged, PayloadRole::pushUnlessAsked},
    // A person's new look (frame, cover, name effect), told to who sees them.
    {Envelope::kUserResponse, PayloadRole::pushUnlessAsked},
    // Replies.
    {Envelope::kPong, PayloadRole::reply},
    {Envelope::kRegisterResponse, PayloadRole::reply},
    {Envelope::kLoginResponse, PayloadRole::reply},
    {Envelope::kChatResponse, PayloadRole::reply},
    {Envelope::kChatListResponse, PayloadRole::reply},
    {Envelope::kHistoryResponse, PayloadRole::reply},
    {Envelope::kResumeResponse, PayloadRole::reply},
    {Envelope::kVerifyEmailResponse, PayloadRole::reply},
    {Envelope::kGoogleAuthResponse, PayloadRole::reply},
    {Envelope::kUsernameAvailableResponse, PayloadRole::reply},
    {Envelope::kChatSearchResponse, PayloadRole::reply},
    {Envelope::kSearchResponse, PayloadRole::reply},
    {Envelope::kProfileResponse, PayloadRole::reply},
    {Envelope::kReportResponse, PayloadRole::reply},
    {Envelope::kSetBlockResponse, PayloadRole::reply},
    {Envelope::kBlockListResponse, PayloadRole::reply},
    {Envelope::kDeleteAccountResponse, PayloadRole::reply},
    {Envelope::kChangeUsernameResponse, PayloadRole::reply},
    {Envelope::kPresenceList, PayloadRole::reply},
    {Envelope::kAppDataList, PayloadRole::reply},
    {Envelope::kSetChatMutedResponse, PayloadRole::reply},
    {Envelope::kPostResponse, PayloadRole::reply},
    {Envelope::kPostDeleted, PayloadRole::reply},
    {Envelope::kPostList, PayloadRole::reply},
    {Envelope::kFeedResponse, PayloadRole::reply},
    {Envelope::kLikePostResponse, PayloadRole::reply},
    {Envelope::kPostLikersResponse, PayloadRole::reply},
    {Envelope::kAddCommentResponse, PayloadRole::reply},
    {Envelope::kCommentList, PayloadRole::reply},
    {Envelope::kFollowResponse, PayloadRole::reply},
    {Envelope::kFeedbackResponse, PayloadRole::reply},
    {Envelope::kTagList, PayloadRole::reply},
    {Envelope::kNotInterestedResponse, PayloadRole::reply},
    {Envelope::kAppealResponse, PayloadRole::reply},
    {Envelope::kSearchHistoryResponse, PayloadRole::reply},
    {Envelope::kSpaceResponse, PayloadRole::reply},
    {Envelope::kWorkBoardResponse, PayloadRole::reply},
    {Envelope::kWorkEventsResponse, PayloadRole::reply},
    {Envelope::kWorkDocsResponse, PayloadRole::reply},
    {Envelope::kVoiceJoinResponse, PayloadRole::reply},
    {Envelope::kInviteResponse, PayloadRole::reply},
    {Envelope::kUseInviteResponse, PayloadRole::reply},
    {Envelope::kRolesResponse, PayloadRole::reply},
    {Envelope::kOrdersResponse, PayloadRole::reply},
    {Envelope::kShopEntriesResponse, PayloadRole::reply},
    {Envelope::kShopEntryChanged, PayloadRole::reply},
    {Envelope::kReviewsResponse, PayloadRole::reply},
    {Envelope::kReviewChanged, PayloadRole::reply},
    {Envelope::kSetChatPinnedResponse, PayloadRole::reply},
    {Envelope::kLikeCommentResponse, PayloadRole::reply},
    {Envelope::kLikeReviewResponse, PayloadRole::reply},
    {Envelope::kNoticesResponse, PayloadRole::reply},
    {Envelope::kCodeLoginResponse, PayloadRole::reply},
    {Envelope::kSpaceBansResponse, PayloadRole::reply},
    {Envelope::kAdminStatsResponse, PayloadRole::reply},
    {Envelope::kAdminModerationResponse, PayloadRole::reply},
    {Envelope::kSessionsResponse, PayloadRole::reply},
    {Envelope::kEndSessionResponse, PayloadRole::reply},
    {Envelope::kLogoutResponse, PayloadRole::reply},
    {Envelope::kAdminStaffResponse, PayloadRole::reply},
    {Envelope::kVoiceStreamResponse, PayloadRole::reply},
    {Envelope::kVideoPositionResponse, PayloadRole::reply},
    {Envelope::kSteamLinkResponse, PayloadRole::reply},
    {Envelope::kListBotsResponse, PayloadRole::reply},
    {Envelope::kCreateBotResponse, PayloadRole::reply},
    {Envelope::kBotSecretResponse, PayloadRole::reply},
    {Envelope::kAlbumResponse, PayloadRole::reply},
    {Envelope::kAlbumsResponse, PayloadRole::reply},
    {Envelope::kLibraryResponse, PayloadRole::reply},
    {Envelope::kWorkReviewsResponse, PayloadRole::reply},
    {Envelope::kWorkReviewResponse, PayloadRole::reply},
    {Envelope::kStoryResponse, PayloadRole::reply},
    {Envelope::kStoryTrayResponse, PayloadRole::reply},
    {Envelope::kStoriesResponse, PayloadRole::reply},
    {Envelope::kStoryViewersResponse, PayloadRole::reply},
    {Envelope::kThreadResponse, PayloadRole::reply},
    {Envelope::kAccountSecurityResponse, PayloadRole::reply},
    {Envelope::kDirectRequestResponse, PayloadRole::reply},
};

// One past the highest case number the index can hold, so 511 still fits and 512 does not. Field
// numbers may have gaps; an unused number costs one slot of one byte, as PayloadRole is stored in
// a std::uint8_t.
constexpr int kIndexSize = 512;

// Walks the rows during compilation, which is possible because the table is constexpr too. Both
// ends are tested because payloadCase is a signed int.
constexpr bool allIndexable()
{
    for (const PayloadEntry& entry : kPayloads)
        if (entry.payloadCase < 0 || entry.payloadCase >= kIndexSize)
            return false;
    return true;
}
// The RoleIndex constructor writes to its array without a range check and relies on this
// assertion. A row with field number 512 or more stops the build here until kIndexSize is raised.
static_assert(allIndexable(), "a payload's field number is past the role index");

// Indexed by payload case, which is the field number of the payload.
struct RoleIndex {
    static constexpr int kSize = kIndexSize;
    // Has no initial values of its own; the constructor's fill gives every slot a defined role
    // before any row is applied.
    std::array<PayloadRole, kSize> roles;

    RoleIndex()
    {
        // The fill must come before the rows, or it would wipe them out. Slots without a row keep
        // reply, the same answer payloadRole() gives for numbers outside the array.
        // PAYLOAD_NOT_SET is 0 in protobuf, so its row turns slot 0 from reply into ignored.
        roles.fill(PayloadRole::reply);
        for (const PayloadEntry& entry : kPayloads)
            roles[static_cast<std::size_t>(entry.payloadCase)] = entry.role;
    }
};

}  // namespace

// The span refers to the constant array itself, which has static storage, so it may be kept for
// the life of the program and nothing is copied.
std::span<const PayloadEntry> payloadTable() { return kPayloads; }

// Accepts any int. For example, 0 gives ignored, the number of kPresence gives push, and -1 or 512
// gives reply without touching the array.
PayloadRole payloadRole(int payloadCase)
{
    // Built on the first call and shared by all later ones; C++ guarantees that concurrent first
    // calls construct it once. It is never changed afterwards, so reading it needs no lock.
    static const RoleIndex index;
    // The static assertion covers only the table's own numbers, while this one comes from the
    // caller. Without the test, a negative value would turn into a huge index in the cast below,
    // and std::array's operator[] does not promise a bounds check.
    if (payloadCase < 0 || payloadCase >= RoleIndex::kSize)
        return PayloadRole::reply;
    return index.roles[static_cast<std::size_t>(payloadCase)];
}

}  // namespace kestu
