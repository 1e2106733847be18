/*
 * Pins down the small decisions around calls and voice rooms: end texts, which of two crossing
 * calls survives, what a sync message does to a call, and when a join reply can be used. These are
 * plain functions of their arguments, so no server or clock is needed.
 */
#include <gtest/gtest.h>

#include "app/protocol/call.h"
#include "kestu_call.pb.h"

namespace kestu {
namespace {

TEST(Calls, EndReasonsShowTheirText)
{
    // Four reasons share the plain "ended" text: unspecified, hangup, superseded and moved.
    const std::pair<CallEndReason, CallEndText> cases[] = {
        {CALL_END_REASON_UNSPECIFIED, CallEndText::ended},
        {CALL_END_REASON_HANGUP, CallEndText::ended},
        {CALL_END_REASON_DECLINED, CallEndText::declined},
        {CALL_END_REASON_BUSY, CallEndText::busy},
        {CALL_END_REASON_UNAVAILABLE, CallEndText::unavailable},
        {CALL_END_REASON_FAILED, CallEndText::failed},
        {CALL_END_REASON_SUPERSEDED, CallEndText::ended},
        {CALL_END_REASON_ANSWERED_ELSEWHERE, CallEndText::answeredElsewhere},
        {CALL_END_REASON_MOVED, CallEndText::ended},
    };
    for (const auto& [reason, text] : cases)
        EXPECT_EQ(callEndText(reason), text) << reason;
}

TEST(Calls, GlareKeepsTheLowerUserIdsCall)
{
    // Each side asks with its own id first, so the two get opposite answers and exactly one call
    // remains.
    EXPECT_TRUE(ownCallWinsGlare(3, 8));
    EXPECT_FALSE(ownCallWinsGlare(8, 3));
}

TEST(Calls, CallIdsStayInRange)
{
    for (int i = 0; i < 1000; ++i)
        EXPECT_LE(newCallId(), kMaxCallId);
}

TEST(Calls, SyncConfirmsOrEndsAfterTheGrace)
{
    CallSync sync;
    sync.add_call_ids(11);
    sync.add_call_ids(12);
    // A listed call is confirmed however large the third argument is. An unlisted one is left
    // alone up to 19 and ended from 20 on; an empty list counts as unlisted.
    EXPECT_EQ(callSyncAction(sync, 12, 0), CallSyncAction::confirm);
    EXPECT_EQ(callSyncAction(sync, 12, 500), CallSyncAction::confirm);
    EXPECT_EQ(callSyncAction(sync, 13, 19), CallSyncAction::nothing);
    EXPECT_EQ(callSyncAction(sync, 13, 20), CallSyncAction::endCall);
    EXPECT_EQ(callSyncAction(CallSync(), 13, 100), CallSyncAction::endCall);

    const CallSync reply = callSyncConfirming(12);
    ASSERT_EQ(reply.call_ids_size(), 1);
    EXPECT_EQ(reply.call_ids(0), 12u);
}

TEST(Calls, DeclinePath) { EXPECT_EQ(callDeclinePath(42, 2147483646), "/call/42/2147483646/decline"); }

TEST(VoiceRooms, JoinReplyAndStreams)
{
    VoiceJoinResponse reply;
    // An unset height reads as 0 in protobuf and is replaced by 720.
    EXPECT_EQ(voiceStreamHeight(reply), 720u);
    reply.set_stream_height(1080);
    EXPECT_EQ(voiceStreamHeight(reply), 1080u);

    EXPECT_FALSE(voiceJoinUsable(reply));
    reply.set_sfu_url("wss://sfu.example");
    EXPECT_FALSE(voiceJoinUsable(reply));
    reply.set_token("t");
    EXPECT_TRUE(voiceJoinUsable(reply));
    reply.set_sfu_url("");
    EXPECT_FALSE(voiceJoinUsable(reply));

    EXPECT_EQ(watchRefusalOf("viewers"), WatchRefusal::viewerLimit);
    EXPECT_EQ(watchRefusalOf("Viewers"), WatchRefusal::unavailable);
    EXPECT_EQ(watchRefusalOf(""), WatchRefusal::unavailable);
}

}  // namespace
}  // namespace kestu
