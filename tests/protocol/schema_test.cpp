// The schema as a whole, read back through the generated descriptors: a
// snapshot of every record and field, every Envelope member with its tag and
// type, and the shape rules that every message keeps.
//
// A deliberate change to the schema updates the snapshot: run the test once
// with KESTU_UPDATE_SNAPSHOTS=1 and commit the rewritten schema.snapshot.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <gtest/gtest.h>

#include <QtCore/QtGlobal>

#include "kestu.pb.h"

namespace kestu {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// Every file reachable from the Envelope's, each once.
std::vector<const FileDescriptor*> schemaFiles()
{
    // A depth-first walk over the imports with an explicit stack. The order of the result follows
    // from the import statements alone: the Envelope's file first, then the last of its imports,
    // as the stack hands back the newest entry. The set of pointers is used for lookups and not
    // iterated, so addresses, which can differ from run to run, do not reach the snapshot.
    std::vector<const FileDescriptor*> files;
    std::set<const FileDescriptor*> seen;
    // The call to Envelope::descriptor() brings the schema into protobuf's pool if nothing has
    // done so yet. The pool owns the descriptors for the life of the process, so callers may keep
    // the raw pointers.
    std::vector<const FileDescriptor*> open{Envelope::descriptor()->file()};
    while (!open.empty()) {
        const FileDescriptor* file = open.back();
        open.pop_back();
        // A file that two others import can be pushed twice. The insert on popping settles it: the
        // second copy gets false and is dropped before its own imports are pushed again.
        if (!seen.insert(file).second)
            continue;
        files.push_back(file);
        // dependency() gives the direct imports; deeper ones turn up when the file pushed here is
        // popped in its turn.
        for (int i = 0; i < file->dependency_count(); ++i)
            open.push_back(file->dependency(i));
    }
    return files;
}

// Lists top-level messages, file by file in the order of schemaFiles(). A nested message would be
// left out, so the tests that loop over this result cover the whole schema as long as
// HoldsEveryMessageAndEnumerationOnceAtTheTop passes.
std::vector<const Descriptor*> allMessages()
{
    std::vector<const Descriptor*> out;
    for (const FileDescriptor* file : schemaFiles()) {
        for (int i = 0; i < file->message_type_count(); ++i)
            out.push_back(file->message_type(i));
    }
    return out;
}

// One expected row of the Envelope's oneof. Rows are looked up by tag, so their order does not
// affect the result, but a row entered twice would make the table longer than the oneof and fail
// the count.
struct Member {
    // Tags may have gaps: 52 belongs to requestId, which sits outside the oneof, and 214 to 217
    // have no row. The table test does not probe the gaps one by one; a member added at such a tag
    // shows up as a count that is one too high.
    int tag;
    // The lowerCamel form, since it is compared with camelcase_name(): savedItemsResponse stands
    // for the schema's saved_items_response.
    const char* field;
    // The short type name, without the package. It need not be unique: tags 7 and 283 both carry
    // SendMessage, and 286 and 287 both carry WorkspaceTabs, so the type alone does not tell which
    // member was sent.
    const char* message;
};

// The Envelope's payload members, in tag order.
const Member kEnvelopeMembers[] = {
    {1, "ping", "Ping"},
    {2, "pong", "Pong"},
    {3, "registerRequest", "RegisterRequest"},
    {4, "registerResponse", "RegisterResponse"},
    {5, "loginRequest", "LoginRequest"},
    {6, "loginResponse", "LoginResponse"},
    {7, "sendMessage", "SendMessage"},
    {8, "messageReceived", "MessageReceived"},
    {9, "error", "ErrorResponse"},
    {10, "createChatRequest", "CreateChatRequest"},
    {11, "openDirectRequest", "OpenDirectRequest"},
    {12, "addMemberRequest", "AddMemberRequest"},
    {13, "chatResponse", "ChatResponse"},
    {14, "memberChanged", "MemberChanged"},
    {15, "lookupUserRequest", "LookupUserRequest"},
    {16, "userResponse", "UserResponse"},
    {17, "listChatsRequest", "ListChatsRequest"},
    {18, "chatListResponse", "ChatListResponse"},
    {19, "historyRequest", "HistoryRequest"},
    {20, "historyResponse", "HistoryResponse"},
    {21, "resumeRequest", "ResumeRequest"},
    {22, "resumeResponse", "ResumeResponse"},
    {23, "verifyEmailRequest", "VerifyEmailRequest"},
    {24, "verifyEmailResponse", "VerifyEmailResponse"},
    {25, "resendCodeRequest", "ResendCodeRequest"},
    {26, "googleAuthRequest", "GoogleAuthRequest"},
    {27, "googleAuthResponse", "GoogleAuthResponse"},
    {28, "checkUsernameRequest", "CheckUsernameRequest"},
    {29, "usernameAvailableResponse", "UsernameAvailableResponse"},
    {30, "markReadRequest", "MarkReadRequest"},
    {31, "readReceipt", "ReadReceipt"},
    {32, "deleteMessageRequest", "DeleteMessageRequest"},
    {33, "messageDeleted", "MessageDeleted"},
    {34, "callOffer", "CallOffer"},
    {35, "callAnswer", "CallAnswer"},
    {36, "callIce", "CallIce"},
    {37, "callEnd", "CallEnd"},
    {38, "registerDeviceRequest", "RegisterDeviceRequest"},
    {39, "unregisterDeviceRequest", "UnregisterDeviceRequest"},
    {40, "presenceUpdate", "PresenceUpdate"},
    {41, "searchChatsRequest", "SearchChatsRequest"},
    {42, "chatSearchResponse", "ChatSearchResponse"},
    {43, "joinChatRequest", "JoinChatRequest"},
    {44, "removeMemberRequest", "RemoveMemberRequest"},
    {45, "leaveChatRequest", "LeaveChatRequest"},
    {46, "iceServers", "IceServers"},
    {47, "searchRequest", "SearchRequest"},
    {48, "searchResponse", "SearchResponse"},
    {49, "profileRequest", "ProfileRequest"},
    {50, "profileResponse", "ProfileResponse"},
    {51, "updateProfileRequest", "UpdateProfileRequest"},
    {53, "hideMessageRequest", "HideMessageRequest"},
    {54, "reportRequest", "ReportRequest"},
    {55, "reportResponse", "ReportResponse"},
    {56, "setBlockRequest", "SetBlockRequest"},
    {57, "setBlockResponse", "SetBlockResponse"},
    {58, "blockListRequest", "BlockListRequest"},
    {59, "blockListResponse", "BlockListResponse"},
    {60, "deleteAccountRequest", "DeleteAccountRequest"},
    {61, "deleteAccountResponse", "DeleteAccountResponse"},
    {62, "changeUsernameRequest", "ChangeUsernameRequest"},
    {63, "changeUsernameResponse", "ChangeUsernameResponse"},
    {64, "presence", "Presence"},
    {65, "presenceQuery", "PresenceQuery"},
    {66, "presenceList", "PresenceList"},
    {67, "messageScheduled", "MessageScheduled"},
    {68, "appDataPut", "AppDataPut"},
    {69, "appDataQuery", "AppDataQuery"},
    {70, "appDataList", "AppDataList"},
    {71, "setChatMutedRequest", "SetChatMutedRequest"},
    {72, "setChatMutedResponse", "SetChatMutedResponse"},
    {73, "createPostRequest", "CreatePostRequest"},
    {74, "postResponse", "PostResponse"},
    {75, "deletePostRequest", "DeletePostRequest"},
    {76, "postDeleted", "PostDeleted"},
    {77, "ownerPostsRequest", "OwnerPostsRequest"},
    {78, "postList", "PostList"},
    {79, "feedRequest", "FeedRequest"},
    {80, "feedResponse", "FeedResponse"},
    {81, "likePostRequest", "LikePostRequest"},
    {82, "likePostResponse", "LikePostResponse"},
    {83, "postLikersRequest", "PostLikersRequest"},
    {84, "postLikersResponse", "PostLikersResponse"},
    {85, "markPostsSeenRequest", "MarkPostsSeenRequest"},
    {86, "addCommentRequest", "AddCommentRequest"},
    {87, "addCommentResponse", "AddCommentResponse"},
    {88, "commentsRequest", "CommentsRequest"},
    {89, "commentList", "CommentList"},
    {90, "followRequest", "FollowRequest"},
    {91, "followResponse", "FollowResponse"},
    {92, "getPostRequest", "GetPostRequest"},
    {93, "updatePostRequest", "UpdatePostRequest"},
    {94, "feedbackRequest", "FeedbackRequest"},
    {95, "feedbackResponse", "FeedbackResponse"},
    {96, "tagsRequest", "TagsRequest"},
    {97, "tagList", "TagList"},
    {98, "notInterestedRequest", "NotInterestedRequest"},
    {99, "notInterestedResponse", "NotInterestedResponse"},
    {100, "reactRequest", "ReactRequest"},
    {101, "reactionsUpdate", "ReactionsUpdate"},
    {102, "deleteChatRequest", "DeleteChatRequest"},
    {103, "chatDeleted", "ChatDeleted"},
    {104, "moderationNoticesRequest", "ModerationNoticesRequest"},
    {105, "moderationNoticeList", "ModerationNoticeList"},
    {106, "appealRequest", "AppealRequest"},
    {107, "appealResponse", "AppealResponse"},
    {108, "searchHistoryRequest", "SearchHistoryRequest"},
    {109, "searchHistoryResponse", "SearchHistoryResponse"},
    {110, "chatUpdated", "ChatUpdated"},
    {111, "editMessageRequest", "EditMessageRequest"},
    {112, "messageEdited", "MessageEdited"},
    {113, "appleAuthRequest", "AppleAuthRequest"},
    {114, "callVideo", "CallVideo"},
    {115, "spaceRequest", "SpaceRequest"},
    {116, "spaceResponse", "SpaceResponse"},
    {117, "workBoardRequest", "WorkBoardRequest"},
    {118, "workBoardResponse", "WorkBoardResponse"},
    {119, "workTaskUpsertRequest", "WorkTaskUpsertRequest"},
    {120, "workTaskDeleteRequest", "WorkTaskDeleteRequest"},
    {121, "workTaskUpdated", "WorkTaskUpdated"},
    {122, "workEventsRequest", "WorkEventsRequest"},
    {123, "workEventsResponse", "WorkEventsResponse"},
    {124, "workEventUpsertRequest", "WorkEventUpsertRequest"},
    {125, "workEventDeleteRequest", "WorkEventDeleteRequest"},
    {126, "workEventUpdated", "WorkEventUpdated"},
    {127, "workDocsRequest", "WorkDocsRequest"},
    {128, "workDocsResponse", "WorkDocsResponse"},
    {129, "workDocUpsertRequest", "WorkDocUpsertRequest"},
    {130, "workDocDeleteRequest", "WorkDocDeleteRequest"},
    {131, "workDocUpdated", "WorkDocUpdated"},
    {132, "productUpsertRequest", "ProductUpsertRequest"},
    {133, "joinVoiceRequest", "JoinVoiceRequest"},
    {134, "voiceJoinResponse", "VoiceJoinResponse"},
    {135, "leaveVoiceRequest", "LeaveVoiceRequest"},
    {136, "voiceStateChanged", "VoiceStateChanged"},
    {137, "setVoicePolicyRequest", "SetVoicePolicyRequest"},
    {138, "requestJoinRequest", "RequestJoinRequest"},
    {139, "joinRequestState", "JoinRequestState"},
    {140, "decideJoinRequest", "DecideJoinRequest"},
    {141, "createInviteRequest", "CreateInviteRequest"},
    {142, "inviteResponse", "InviteResponse"},
    {143, "useInviteRequest", "UseInviteRequest"},
    {144, "useInviteResponse", "UseInviteResponse"},
    {145, "rolesRequest", "RolesRequest"},
    {146, "rolesResponse", "RolesResponse"},
    {147, "roleUpsertRequest", "RoleUpsertRequest"},
    {148, "roleDeleteRequest", "RoleDeleteRequest"},
    {149, "grantRoleRequest", "GrantRoleRequest"},
    {150, "rolesChanged", "RolesChanged"},
    {151, "setWorkVisibilityRequest", "SetWorkVisibilityRequest"},
    {152, "checkoutRequest", "CheckoutRequest"},
    {153, "ordersRequest", "OrdersRequest"},
    {154, "ordersResponse", "OrdersResponse"},
    {155, "setOrderStatusRequest", "SetOrderStatusRequest"},
    {156, "orderChanged", "OrderChanged"},
    {157, "shopEntriesRequest", "ShopEntriesRequest"},
    {158, "shopEntriesResponse", "ShopEntriesResponse"},
    {159, "shopEntryUpsertRequest", "ShopEntryUpsertRequest"},
    {160, "shopEntryDeleteRequest", "ShopEntryDeleteRequest"},
    {161, "shopEntryChanged", "ShopEntryChanged"},
    {162, "spaceSettingsRequest", "SpaceSettingsRequest"},
    {163, "takeWorkTaskRequest", "TakeWorkTaskRequest"},
    {164, "reviewsRequest", "ReviewsRequest"},
    {165, "reviewsResponse", "ReviewsResponse"},
    {166, "reviewUpsertRequest", "ReviewUpsertRequest"},
    {167, "reviewChanged", "ReviewChanged"},
    {168, "setChatPinnedRequest", "SetChatPinnedRequest"},
    {169, "setChatPinnedResponse", "SetChatPinnedResponse"},
    {170, "likeCommentRequest", "LikeCommentRequest"},
    {171, "likeCommentResponse", "LikeCommentResponse"},
    {172, "likeReviewRequest", "LikeReviewRequest"},
    {173, "likeReviewResponse", "LikeReviewResponse"},
    {174, "replyReviewRequest", "ReplyReviewRequest"},
    {175, "noticesRequest", "NoticesRequest"},
    {176, "noticesResponse", "NoticesResponse"},
    {177, "noticesSeenRequest", "NoticesSeenRequest"},
    {178, "dismissNoticesRequest", "DismissNoticesRequest"},
    {179, "noticeArrived", "NoticeArrived"},
    {180, "codeLoginRequest", "CodeLoginRequest"},
    {181, "codeLoginResponse", "CodeLoginResponse"},
    {182, "linkPreviewReady", "LinkPreviewReady"},
    {183, "sectionRequest", "SectionRequest"},
    {184, "moveRoomRequest", "MoveRoomRequest"},
    {185, "voiceSeatMoved", "VoiceSeatMoved"},
    {186, "spaceConfigRequest", "SpaceConfigRequest"},
    {187, "spaceBanRequest", "SpaceBanRequest"},
    {188, "spaceBansRequest", "SpaceBansRequest"},
    {189, "spaceBansResponse", "SpaceBansResponse"},
    {190, "spaceAppealRequest", "SpaceAppealRequest"},
    {191, "spaceAppealAnswerRequest", "SpaceAppealAnswerRequest"},
    {192, "adminStatsRequest", "AdminStatsRequest"},
    {193, "adminStatsResponse", "AdminStatsResponse"},
    {194, "adminModerationRequest", "AdminModerationRequest"},
    {195, "adminModerationResponse", "AdminModerationResponse"},
    {196, "adminActRequest", "AdminActRequest"},
    {197, "clientInfo", "ClientInfo"},
    {198, "sessionsRequest", "SessionsRequest"},
    {199, "sessionsResponse", "SessionsResponse"},
    {200, "endSessionRequest", "EndSessionRequest"},
    {201, "endSessionResponse", "EndSessionResponse"},
    {202, "logoutRequest", "LogoutRequest"},
    {203, "logoutResponse", "LogoutResponse"},
    {204, "adminStaffRequest", "AdminStaffRequest"},
    {205, "adminStaffResponse", "AdminStaffResponse"},
    {206, "adminSetStaffRequest", "AdminSetStaffRequest"},
    {207, "voiceStreamRequest", "VoiceStreamRequest"},
    {208, "voiceStreamResponse", "VoiceStreamResponse"},
    {209, "saveVideoPosition", "SaveVideoPosition"},
    {210, "videoPositionRequest", "VideoPositionRequest"},
    {211, "videoPositionResponse", "VideoPositionResponse"},
    {212, "steamLinkRequest", "SteamLinkRequest"},
    {213, "steamLinkResponse", "SteamLinkResponse"},
    {218, "steamAuthRequest", "SteamAuthRequest"},
    {219, "listBotsRequest", "ListBotsRequest"},
    {220, "listBotsResponse", "ListBotsResponse"},
    {221, "createBotRequest", "CreateBotRequest"},
    {222, "createBotResponse", "CreateBotResponse"},
    {223, "updateBotRequest", "UpdateBotRequest"},
    {224, "botSecretResponse", "BotSecretResponse"},
    {225, "deleteBotRequest", "DeleteBotRequest"},
    {233, "setEmblemRequest", "SetEmblemRequest"},
    {234, "setPageThemeRequest", "SetPageThemeRequest"},
    {238, "setPageDecorRequest", "SetPageDecorRequest"},
    {239, "saveAlbumRequest", "SaveAlbumRequest"},
    {240, "albumRequest", "AlbumRequest"},
    {241, "albumResponse", "AlbumResponse"},
    {242, "myAlbumsRequest", "MyAlbumsRequest"},
    {243, "albumsResponse", "AlbumsResponse"},
    {244, "libraryRequest", "LibraryRequest"},
    {245, "libraryAddRequest", "LibraryAddRequest"},
    {246, "libraryRemoveRequest", "LibraryRemoveRequest"},
    {247, "libraryResponse", "LibraryResponse"},
    {248, "workReviewsRequest", "WorkReviewsRequest"},
    {249, "workReviewsResponse", "WorkReviewsResponse"},
    {250, "saveWorkReviewRequest", "SaveWorkReviewRequest"},
    {251, "workReviewResponse", "WorkReviewResponse"},
    {252, "deleteWorkReviewRequest", "DeleteWorkReviewRequest"},
    {253, "likeWorkReviewRequest", "LikeWorkReviewRequest"},
    {256, "postStoryRequest", "PostStoryRequest"},
    {257, "storyResponse", "StoryResponse"},
    {258, "deleteStoryRequest", "DeleteStoryRequest"},
    {259, "storyTrayRequest", "StoryTrayRequest"},
    {260, "storyTrayResponse", "StoryTrayResponse"},
    {261, "storiesOfRequest", "StoriesOfRequest"},
    {262, "storyArchiveRequest", "StoryArchiveRequest"},
    {263, "storiesResponse", "StoriesResponse"},
    {264, "markStorySeen", "MarkStorySeen"},
    {265, "storyViewersRequest", "StoryViewersRequest"},
    {266, "storyViewersResponse", "StoryViewersResponse"},
    {267, "callSync", "CallSync"},
    {268, "callPresence", "CallPresence"},
    {269, "callTransfer", "CallTransfer"},
    {270, "callRedial", "CallRedial"},
    {271, "storyRequest", "StoryRequest"},
    {272, "votePoll", "VotePoll"},
    {273, "pollUpdate", "PollUpdate"},
    {274, "threadRequest", "ThreadRequest"},
    {275, "threadResponse", "ThreadResponse"},
    {276, "voiceSessionState", "VoiceSessionState"},
    {277, "storyChanged", "StoryChanged"},
    {281, "userLocale", "UserLocale"},
    {282, "voiceScreenState", "VoiceScreenState"},
    {283, "sendAlbum", "SendMessage"},
    {284, "accountSecurityRequest", "AccountSecurityRequest"},
    {285, "accountSecurityResponse", "AccountSecurityResponse"},
    {286, "workspaceTabsRequest", "WorkspaceTabs"},
    {287, "workspaceTabs", "WorkspaceTabs"},
    {288, "canvasPresentationRequest", "CanvasPresentationRequest"},
    {289, "canvasPresentation", "CanvasPresentation"},
    {290, "workBoardColumnsRequest", "WorkBoardColumns"},
    {291, "workBoardColumns", "WorkBoardColumns"},
    {292, "appDataChanged", "AppDataChanged"},
    {293, "directRequest", "DirectRequest"},
    {294, "directRequestResponse", "DirectRequestResponse"},
    {295, "workReviewRatingsRequest", "WorkReviewRatingsRequest"},
    {296, "moveProfilePostRequest", "MoveProfilePostRequest"},
    {297, "savedItemsRequest", "SavedItemsRequest"},
    {298, "savedItemsResponse", "SavedItemsResponse"},
};

// One line per record and per field, in the order the schema declares them:
// a field that is added, dropped, renamed, renumbered or retyped changes it.
std::string schemaSnapshot()
{
    // The text is built for a comparison line by line: a heading for the file, enumeration or
    // message, then its values or fields indented by two spaces. Keep one item to a line, or the
    // line number that MatchesItsSnapshot reports loses its use.
    std::ostringstream out;
    for (const FileDescriptor* file : schemaFiles()) {
        // Files come in the order of the walk, so reordering import statements can move whole
        // blocks and change the snapshot although no message changed.
        out << "file " << file->name() << "\n";
        for (int i = 0; i < file->enum_type_count(); ++i) {
            const EnumDescriptor* e = file->enum_type(i);
            out << "enum " << e->name() << "\n";
            for (int v = 0; v < e->value_count(); ++v)
                out << "  " << e->value(v)->number() << " " << e->value(v)->name() << "\n";
        }
        for (int i = 0; i < file->message_type_count(); ++i) {
            const Descriptor* type = file->message_type(i);
            out << "message " << type->name() << "\n";
            // field(f) counts in declaration order, not by tag. Moving a field inside its message
            // therefore changes the snapshot even when its tag stays the same.
            for (int f = 0; f < type->field_count(); ++f) {
                const FieldDescriptor* field = type->field(f);
                // The label knows two words, so a required field would print as optional here;
                // FieldsKeepTheShapeRules is the test that rejects one.
                out << "  " << field->number() << " " << field->name() << " "
                    << (field->is_repeated() ? "repeated " : "optional ");
                // For these two kinds type_name() would give just "message" or "enum", and
                // swapping one message type for another would go unnoticed. The name of the
                // referenced type is written instead; scalars get their keyword, such as uint32.
                if (field->type() == FieldDescriptor::TYPE_MESSAGE)
                    out << field->message_type()->name();
                else if (field->type() == FieldDescriptor::TYPE_ENUM)
                    out << field->enum_type()->name();
                else
                    out << field->type_name();
                // The suffix makes a move into or out of a oneof visible. The Envelope's last
                // member reads "298 saved_items_response optional SavedItemsResponse in payload"
                // after the indent.
                if (field->containing_oneof())
                    out << " in " << field->containing_oneof()->name();
                out << "\n";
            }
        }
    }
    return out.str();
}

TEST(Schema, MatchesItsSnapshot)
{
    // Built before the update switch is read, since both paths need it: one writes it, the other
    // compares it.
    const std::string actual = schemaSnapshot();
    const char* path = KESTU_SCHEMA_SNAPSHOT;
    // Any non-empty value switches the update on, so KESTU_UPDATE_SNAPSHOTS=0 rewrites the file as
    // well.
    if (!qEnvironmentVariableIsEmpty("KESTU_UPDATE_SNAPSHOTS")) {
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before the skip is reported. Binary mode keeps "\n" as it is on
        // Windows too.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
        // GTEST_SKIP returns from the test, so the new file is not compared with the text it was
        // just made from, and the run shows as skipped rather than passed.
        GTEST_SKIP() << "rewrote " << path;
    }
    // Binary again, to match how the file is written. A copy whose lines end in "\r\n" would
    // differ from the first line on, because getline leaves the "\r" in the string.
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "no snapshot at " << path << "; run with KESTU_UPDATE_SNAPSHOTS=1";
    std::ostringstream stored;
    stored << file.rdbuf();
    // The first differing line says what changed without a wall of text.
    std::istringstream want(stored.str());
    std::istringstream got(actual);
    std::string wantLine;
    std::string gotLine;
    int line = 0;
    while (true) {
        ++line;
        // Both streams are read on each pass before anything is decided, so they stay on the same
        // line number. The flags, not the strings, tell the end of a text, since a blank line
        // gives an empty string too.
        const bool moreWanted = bool(std::getline(want, wantLine));
        const bool moreGot = bool(std::getline(got, gotLine));
        // Both texts ended on the same pass with no difference before it, so they match. A missing
        // newline at the very end does not count, as getline returns the last line either way.
        if (!moreWanted && !moreGot)
            break;
        // The shorter text shows as "(end)": with 10 stored lines and 11 now, pass 11 compares the
        // new line with "(end)". ASSERT leaves the test at the first mismatch; after one inserted
        // line, nearly all that follows would fail as well.
        ASSERT_EQ(moreGot ? gotLine : "(end)", moreWanted ? wantLine : "(end)")
            << "schema.snapshot line " << line << " differs; if the change is meant, run with KESTU_UPDATE_SNAPSHOTS=1";
    }
}

// One set takes the names of messages and enumerations from all files, so a message and an
// enumeration cannot share a name either. The snapshot and the oneof test identify types by short
// name and depend on this.
TEST(Schema, HoldsEveryMessageAndEnumerationOnceAtTheTop)
{
    std::set<std::string> names;
    for (const FileDescriptor* file : schemaFiles()) {
        EXPECT_EQ(file->package(), "kestu") << file->name();
        // Under proto2 plain optional numbers and strings get has_ accessors, which tell an unset
        // field from one set to its default. The shop request tests read such accessors.
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2) << file->name();
        for (int i = 0; i < file->message_type_count(); ++i) {
            const Descriptor* type = file->message_type(i);
            // The second member of the insert result is false when the name was already taken by
            // an earlier type.
            EXPECT_TRUE(names.insert(type->name()).second) << type->name();
            // Neither count can be negative, so the sum is 0 exactly when both are. Nested types
            // would escape allMessages() and schemaSnapshot(), which read the top-level lists.
            EXPECT_EQ(type->nested_type_count() + type->enum_type_count(), 0) << type->name();
        }
        for (int i = 0; i < file->enum_type_count(); ++i)
            EXPECT_TRUE(names.insert(file->enum_type(i)->name()).second) << file->enum_type(i)->name();
    }
}

// Compares in both directions: the lookups by tag find rows that the schema lacks, and the equal
// counts find members that the table lacks. A new member needs a row here as well as a new
// snapshot.
TEST(Schema, EnvelopeMembersMatchTheTable)
{
    const Descriptor* envelope = Envelope::descriptor();
    // The tag that the table skips between updateProfileRequest at 51 and hideMessageRequest at
    // 53.
    const FieldDescriptor* requestId = envelope->FindFieldByNumber(52);
    ASSERT_NE(requestId, nullptr);
    EXPECT_EQ(requestId->camelcase_name(), "requestId");
    EXPECT_EQ(requestId->type(), FieldDescriptor::TYPE_UINT32);
    // A oneof holds one member at a time, so a request id inside it would be cleared as soon as a
    // payload was set. Outside it, the two can travel in the same Envelope.
    EXPECT_EQ(requestId->containing_oneof(), nullptr);

    // ASSERT rather than EXPECT, because oneof_decl(0) must exist for the lines after it.
    ASSERT_EQ(envelope->oneof_decl_count(), 1);
    const auto* payload = envelope->oneof_decl(0);
    EXPECT_EQ(payload->name(), "payload");
    EXPECT_EQ(payload->field_count(), int(std::size(kEnvelopeMembers)));
    // The one extra field is requestId. A second plain field beside the oneof would break this
    // count while the payload's own count still held.
    EXPECT_EQ(envelope->field_count(), int(std::size(kEnvelopeMembers)) + 1);

    for (const Member& member : kEnvelopeMembers) {
        // The tag is what goes over the wire, so it is the key here. A member that was renumbered
        // fails either as missing or through the name of whatever now holds its tag.
        const FieldDescriptor* field = envelope->FindFieldByNumber(member.tag);
        ASSERT_NE(field, nullptr) << "no member with tag " << member.tag;
        EXPECT_EQ(field->camelcase_name(), member.field) << "tag " << member.tag;
        EXPECT_EQ(field->containing_oneof(), payload) << member.field;
        // message_type() gives null for a field that is not a message, so the test must stop
        // before the next two checks use it.
        ASSERT_EQ(field->type(), FieldDescriptor::TYPE_MESSAGE) << member.field;
        EXPECT_EQ(field->message_type()->name(), member.message) << member.field;
        // The short name alone would also accept a type of the same name from another package.
        EXPECT_EQ(field->message_type()->file()->package(), "kestu") << member.field;
    }
}

TEST(Schema, EnvelopeCaseFollowsTheMembers)
{
    // The case enumeration is the member tag; dispatch can rely on it.
    Envelope envelope;
    // An Envelope with no member set has a case of its own, which a switch over payload_case() has
    // to expect.
    EXPECT_EQ(envelope.payload_case(), Envelope::PAYLOAD_NOT_SET);
    // Calling the mutable_ accessor is enough to select the member; the message inside may stay
    // empty.
    envelope.mutable_saved_items_response();
    EXPECT_EQ(envelope.payload_case(), Envelope::kSavedItemsResponse);
    // Ties the generated constant to the number in the table's last row, so the enumeration and
    // the tag cannot drift apart unseen.
    EXPECT_EQ(int(Envelope::kSavedItemsResponse), 298);
    // Selecting another member of a oneof drops the one held before, with no clear in between. The
    // has_ check at the end confirms that the first payload is gone.
    envelope.mutable_work_board_columns_request()->set_chat_id(4);
    EXPECT_EQ(envelope.payload_case(), Envelope::kWorkBoardColumnsRequest);
    EXPECT_FALSE(envelope.has_saved_items_response());
}

// Every field is optional or repeated (never required, a map or a group),
// repeated numbers are packed, and no repeated field holds an enumeration.
TEST(Schema, FieldsKeepTheShapeRules)
{
    for (const Descriptor* type : allMessages()) {
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor* field = type->field(i);
            EXPECT_FALSE(field->is_required()) << field->full_name();
            // A map field is a repeated message with an entry type generated inside its parent, so
            // it would break the rule against nested types too.
            EXPECT_FALSE(field->is_map()) << field->full_name();
            EXPECT_NE(field->type(), FieldDescriptor::TYPE_GROUP) << field->full_name();
            // is_packable() is false for strings, bytes and messages, which have no packed form
            // and pass by. Under proto2 a repeated number is packed only when the field says
            // [packed = true], so a new one without that option fails here.
            if (field->is_repeated() && field->is_packable()) {
                EXPECT_TRUE(field->is_packed()) << field->full_name();
            }
            if (field->is_repeated()) {
                // A proto2 parser puts an enumeration value it does not know among the unknown
                // fields. In a list, that entry would be missing and the later ones would move up.
                EXPECT_NE(field->type(), FieldDescriptor::TYPE_ENUM) << field->full_name();
            }
        }
    }
}

TEST(Schema, OnlyThreeMessagesHaveAOneof)
{
    // Keyed by short message name, with the tags in the order the oneof declares them. Two oneofs
    // in one message would run together into one list.
    std::map<std::string, std::vector<int>> oneofs;
    for (const Descriptor* type : allMessages()) {
        for (int i = 0; i < type->oneof_decl_count(); ++i) {
            const auto* oneof = type->oneof_decl(i);
            for (int j = 0; j < oneof->field_count(); ++j)
                oneofs[type->name()].push_back(oneof->field(j)->number());
        }
    }
    // The size has to be read before the lookups below, because operator[] adds an empty entry for
    // a name it does not find. A fourth message with a oneof fails here even if the three known
    // ones are unchanged.
    ASSERT_EQ(oneofs.size(), 3u);
    EXPECT_EQ(oneofs["SavedItemsRequest"], (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(oneofs["AccountSecurityRequest"], (std::vector<int>{1, 2}));
    // The size is enough here, since EnvelopeMembersMatchTheTable checks the tags themselves one
    // by one.
    EXPECT_EQ(oneofs["Envelope"].size(), std::size(kEnvelopeMembers));
}

// Values must run 0, 1, 2 and so on as declared, which rules out gaps, aliases and negative
// numbers. Add a new value at the end: slipping it in between and renumbering would pass here but
// change what the later numbers mean on the wire, and the snapshot would show it.
TEST(Schema, EnumerationsNumberTheirValuesInOrder)
{
    for (const FileDescriptor* file : schemaFiles()) {
        for (int i = 0; i < file->enum_type_count(); ++i) {
            const EnumDescriptor* e = file->enum_type(i);
            for (int v = 0; v < e->value_count(); ++v)
                EXPECT_EQ(e->value(v)->number(), v) << e->value(v)->name();
        }
    }
}

TEST(Schema, TwoFieldsKeepTheirOwnSchemaNames)
{
    // A digit has no capital, so the underscore before 24 leaves no trace in the camel-case form:
    // users_new_24h becomes usersNew24h, and nothing in that form shows where the underscore
    // stood. Both spellings are pinned for that reason.
    const Descriptor* stats = AdminStatsResponse::descriptor();
    EXPECT_EQ(stats->FindFieldByNumber(3)->name(), "users_new_24h");
    EXPECT_EQ(stats->FindFieldByNumber(3)->camelcase_name(), "usersNew24h");
    EXPECT_EQ(stats->FindFieldByNumber(4)->name(), "users_active_24h");
    EXPECT_EQ(stats->FindFieldByNumber(4)->camelcase_name(), "usersActive24h");
}

// Whether protobuf's database of generated files holds the file `name` now.
bool schemaFileRegistered(const std::string& name)
{
    // Only the answer matters; the filled-in file is thrown away. The query goes to the database
    // of serialised files and does not ask a message for its descriptor, so it does not set off
    // the registration it is meant to observe.
    google::protobuf::FileDescriptorProto file;
    return google::protobuf::DescriptorPool::internal_generated_database()->FindFileByName(name, &file);
}

// Read before main, by this file's static initialisation, which runs after
// the registrations generated code makes at start (theirs go first, by
// priority).
const bool schemaRegisteredBeforeMain = schemaFileRegistered("kestu.proto");

// The schema joins protobuf's descriptor pool the first time one of its
// messages asks for its descriptor, not at every start: parsing and
// serialising need none, and registered at start it cost each test process
// (CTest starts one per test) and the program some 9 million instructions.
// The first that asks brings its file with every import.
TEST(Schema, JoinsTheDescriptorPoolOnFirstUseWithEveryImport)
{
    // Uses the value stored before main, because an earlier test in the same process may have
    // loaded the schema by now. Asking again here would make the result depend on the order of the
    // tests.
    EXPECT_FALSE(schemaRegisteredBeforeMain);
    // This call reaches Envelope::descriptor(), the first use that the checks below rely on.
    const std::vector<const FileDescriptor*> files = schemaFiles();
    // The Envelope's file and the 14 others reached through imports. A schema file that is added
    // or removed changes this number.
    ASSERT_EQ(files.size(), 15u);
    for (const FileDescriptor* file : files) {
        EXPECT_TRUE(schemaFileRegistered(file->name())) << file->name();
        // Compares pointers: the lookup by name must lead to the same object that the walk over
        // the imports found, not to an equal copy.
        EXPECT_EQ(google::protobuf::DescriptorPool::generated_pool()->FindFileByName(file->name()), file);
    }
    // The same identity for a message, found by its full name with the package in front.
    EXPECT_EQ(google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("kestu.Envelope"),
              Envelope::descriptor());
}

}  // namespace
}  // namespace kestu
