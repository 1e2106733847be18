/*
 * Checks the rules that turn a chat's kind and role words, activity times and read marks into
 * decisions for the app. Words are first mapped to enums, with a catch-all value for unknown ones,
 * and most of the other rules take the enum. The summary tests build one message step by step, so
 * each expectation depends on the fields set before it.
 */
#include <gtest/gtest.h>

#include "app/protocol/chat.h"
#include "kestu_chat.pb.h"

namespace kestu {
namespace {

TEST(Chats, KindsAndTheirGroups)
{
    // Exact, case-sensitive comparisons: "Community" and "Work" are no spaces.
    struct Case {
        const char* kind;
        ChatKind expected;
        bool personal;
        bool space;
        bool saved;
        bool members;
        bool voiceRoom;
    };
    // An unknown word is neither personal nor a space but does show members, so a new kind behaves
    // much like a group until it is added. The shop is the one space without members. Even a
    // trailing blank makes a word unknown.
    const Case cases[] = {
        {"direct", ChatKind::direct, true, false, false, false, false},
        {"saved", ChatKind::saved, true, false, true, false, false},
        {"group", ChatKind::group, false, false, false, true, false},
        {"channel", ChatKind::channel, false, false, false, true, false},
        {"community", ChatKind::community, false, true, false, true, false},
        {"shop", ChatKind::shop, false, true, false, false, false},
        {"work", ChatKind::work, false, true, false, true, false},
        {"voice", ChatKind::voice, false, false, false, true, true},
        {"order", ChatKind::other, false, false, false, true, false},
        {"", ChatKind::other, false, false, false, true, false},
        {"Work", ChatKind::other, false, false, false, true, false},
        {"Community", ChatKind::other, false, false, false, true, false},
        {"Saved", ChatKind::other, false, false, false, true, false},
        {"Voice", ChatKind::other, false, false, false, true, false},
        {"shop ", ChatKind::other, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chatKindOf(c.kind), c.expected) << c.kind;
        EXPECT_EQ(isPersonal(c.kind), c.personal) << c.kind;
        EXPECT_EQ(isSpace(c.kind), c.space) << c.kind;
        EXPECT_EQ(isSaved(c.kind), c.saved) << c.kind;
        EXPECT_EQ(showsMembers(c.kind), c.members) << c.kind;
        Chat chat;
        chat.set_kind(c.kind);
        EXPECT_EQ(isVoiceRoom(chat), c.voiceRoom) << c.kind;
    }
}

TEST(Chats, MemberRoles)
{
    // An empty role and an unknown one are kept apart: the first gives none, the second other.
    EXPECT_EQ(chatRoleOf(""), ChatRole::none);
    EXPECT_EQ(chatRoleOf("author"), ChatRole::author);
    EXPECT_EQ(chatRoleOf("redactor"), ChatRole::redactor);
    EXPECT_EQ(chatRoleOf("reader"), ChatRole::reader);
    EXPECT_EQ(chatRoleOf("owner"), ChatRole::other);
    EXPECT_EQ(chatRoleWord(ChatRole::member), "member");
    EXPECT_TRUE(mayModerate(ChatRole::author));
    EXPECT_TRUE(mayModerate(ChatRole::redactor));
    EXPECT_FALSE(mayModerate(ChatRole::member));

    // Channels add people as readers, groups as members. The changeable roles also depend on the
    // kind, and author is in neither list.
    EXPECT_EQ(addedMemberRole(ChatKind::channel), ChatRole::reader);
    EXPECT_EQ(addedMemberRole(ChatKind::group), ChatRole::member);
    EXPECT_EQ(changeableRoles(ChatKind::channel), (std::vector<ChatRole>{ChatRole::redactor, ChatRole::reader}));
    EXPECT_EQ(changeableRoles(ChatKind::community), (std::vector<ChatRole>{ChatRole::member, ChatRole::reader}));
}

TEST(Chats, NewChatsDoorAndLeaving)
{
    EXPECT_EQ(newChatJoinPolicy(ChatKind::group, false), "open");
    EXPECT_EQ(newChatJoinPolicy(ChatKind::group, true), "request");
    // Work chats ask for a request even where the same flag leaves a group open.
    EXPECT_EQ(newChatJoinPolicy(ChatKind::work, false), "request");

    EXPECT_EQ(leaveEffectOf(ChatKind::direct), LeaveEffect::removeFromList);
    EXPECT_EQ(leaveEffectOf(ChatKind::saved), LeaveEffect::removeFromList);
    EXPECT_EQ(leaveEffectOf(ChatKind::channel), LeaveEffect::unfollow);
    EXPECT_EQ(leaveEffectOf(ChatKind::group), LeaveEffect::leave);
    EXPECT_EQ(leaveEffectOf(ChatKind::community), LeaveEffect::leave);
}

TEST(Chats, ActivityIsTheLaterOfPostAndMessage)
{
    ChatSummary summary;
    // A time that isn't set reads as 0, so the later of the two also works when one or both are
    // missing. With a post at 500, a message at 400 changes nothing and one at 900 takes over.
    EXPECT_EQ(chatActivityAt(summary), 0);
    summary.set_last_post_at(500);
    EXPECT_EQ(chatActivityAt(summary), 500);
    summary.mutable_last_message()->set_sent_at(400);
    EXPECT_EQ(chatActivityAt(summary), 500);
    summary.mutable_last_message()->set_sent_at(900);
    EXPECT_EQ(chatActivityAt(summary), 900);
}

TEST(Chats, NeverOpenedNeedsAMessageAndNoOwnReadMark)
{
    ChatSummary summary;
    EXPECT_FALSE(chatNeverOpened(summary, 7));  // empty chat
    summary.mutable_last_message()->set_id(30);
    EXPECT_TRUE(chatNeverOpened(summary, 7));  // no entry of mine
    // Another member's read mark must not count, even when it has reached the last message.
    MemberRead* other = summary.add_reads();
    other->set_user_id(8);
    other->set_last_read_message_id(30);
    EXPECT_TRUE(chatNeverOpened(summary, 7));
    MemberRead* mine = summary.add_reads();
    mine->set_user_id(7);
    // An own entry with mark 0 still means never opened. Any message read is enough to change
    // that: 12 will do although the last message is 30.
    mine->set_last_read_message_id(0);
    EXPECT_TRUE(chatNeverOpened(summary, 7));
    mine->set_last_read_message_id(12);
    EXPECT_FALSE(chatNeverOpened(summary, 7));
}

}  // namespace
}  // namespace kestu
