// The row texts and menu of the chat list, the folder rules and the list
// aids, as pure rules.
#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat_list/chat_folders.h"
#include "app/screens/chat_list/chat_row_texts.h"
#include "app/screens/chat_list/list_aids.h"
#include "kestu.pb.h"
#include "tests/screens/chat_list/chat_list_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Checks the rules behind the chat list by handing them built rows, stored JSON and explicit
// times, then comparing texts, menu tiles, folders and animation states. Rows are often copied
// from an earlier one and altered in a field or two, so that field accounts for the different
// result. Most tests walk a local table and stream the case's name or input into the failure
// message. The folder rules build on each other: a row is sorted by kind and members, a stored set
// is decoded, and both decide the tabs and the unread count. The slide and pull objects keep state
// between calls, so the order of calls in their tests is part of what is checked.
constexpr std::uint64_t kMe = 101;

// Puts the same text in username and name, so an expected "Boris" does not tell which of the two
// fields was displayed.
User rowUser(std::uint64_t id, const std::string& name, bool bot = false)
{
    User user;
    user.set_id(id);
    user.set_username(name);
    user.set_name(name);
    user.set_is_bot(bot);
    return user;
}

TEST(ChatRowTime, ShortTimeShowsTheClockTodayAndTheDayOtherwise)
{
    // The message time reaches the rule as bare seconds, without a zone. Building both the cases
    // and now in the system zone keeps the expected clock texts the same on any machine.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now(QDate(2026, 11, 3), QTime(15, 30), zone);
    // The calendar day decides, not the time passed: 23:59 on the evening before is less than 16
    // hours before 15:30, yet it already shows as 02.11. The year counts in that comparison but is
    // not printed, so 3 November 2025 gives 03.11 and not 09:05.
    struct Case {
        QDateTime at;
        QString shown;
    } cases[] = {
        {QDateTime(QDate(2026, 11, 2), QTime(23, 59), zone), QStringLiteral("02.11")},
        {QDateTime(QDate(2026, 11, 3), QTime(0, 1), zone), QStringLiteral("00:01")},
        {QDateTime(QDate(2026, 11, 3), QTime(9, 5), zone), QStringLiteral("09:05")},
        {QDateTime(QDate(2025, 11, 3), QTime(9, 5), zone), QStringLiteral("03.11")},
        {QDateTime(QDate(2025, 1, 7), QTime(12, 0), zone), QStringLiteral("07.01")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chatRowShortTime(c.at.toSecsSinceEpoch(), now), c.shown) << c.at.toString().toStdString();
}

TEST(ChatRowTexts, TitleAndSender)
{
    const AppLocalizations& s = appStrings();
    // Both sides of the chat are members, with the viewer first, so the title has to skip kMe to
    // arrive at "Boris".
    ChatSummary direct = listRow(1, "direct", 100);
    *direct.add_members() = rowUser(kMe, "me");
    *direct.add_members() = rowUser(7, "Boris");
    ChatSummary saved = listRow(2, "saved", 100);
    ChatSummary untitled = listRow(3, "group", 100);
    // Without a title the text falls back to one built from the chat id, here "3".
    untitled.mutable_chat()->clear_title();
    ChatSummary group = listRow(4, "group", 100);
    *group.add_members() = rowUser(202, "Clara");
    // Copied after Clara was added, so the member list is the same and only the sender id
    // separates the three group rows.
    ChatSummary mine = group;
    mine.mutable_last_message()->set_sender_id(kMe);
    ChatSummary gone = group;
    // 999 matches no member. The sender then comes back as an empty string rather than an id or a
    // placeholder.
    gone.mutable_last_message()->set_sender_id(999);

    EXPECT_EQ(chatRowTitle(direct, kMe, s), QStringLiteral("Boris"));
    EXPECT_EQ(chatRowTitle(saved, kMe, s), s.chatSavedMessages());
    EXPECT_EQ(chatRowTitle(untitled, kMe, s), s.chatUntitled(QStringLiteral("3")));
    EXPECT_EQ(chatRowTitle(group, kMe, s), QStringLiteral("group 4"));

    EXPECT_EQ(chatRowSender(direct, kMe, s), QString());  // personal chats name nobody
    EXPECT_EQ(chatRowSender(group, kMe, s), QStringLiteral("Clara"));
    EXPECT_EQ(chatRowSender(mine, kMe, s), s.commonYou());
    EXPECT_EQ(chatRowSender(gone, kMe, s), QString());
}

TEST(ChatRowTexts, PreviewByWhatHappenedLast)
{
    const AppLocalizations& s = appStrings();
    // A community shows its description even though the row also carries a message time.
    ChatSummary space = listRow(1, "community", 100);
    space.set_description("Hikers of the east");

    ChatSummary post = listRow(2, "group", 100);
    *post.add_members() = rowUser(202, "Clara");
    // 200 is later than the row's 100, so the post supplies the preview. Clara is a member here
    // too, but the expected text has no "Clara: " in front: the sender prefix belongs to messages,
    // not posts.
    post.set_last_post_at(200);
    post.set_last_post_text("Trail open");
    ChatSummary emptyPost = post;
    emptyPost.clear_last_post_text();
    ChatSummary botPost = post;
    // Known tokens turn into localized words and the bold marks vanish, while a token with no
    // translation stays in the text exactly as written, braces included.
    botPost.set_last_post_text("**{{sports.results}}** {{live}} {{odd.key}}");

    // No time is passed, which leaves the row without a last message and leads to the "no
    // messages" text.
    ChatSummary none = listRow(3, "group");

    // The same missed flag reads differently by sender: from the other side it is a missed call
    // with a danger icon, from kMe it is an unanswered one in an ordinary tone.
    ChatSummary missed = listRow(4, "direct", 100);
    missed.mutable_last_message()->mutable_call()->set_missed(true);
    ChatSummary noAnswer = missed;
    noAnswer.mutable_last_message()->set_sender_id(kMe);
    // The missed flag is still set in this copy, so declined has to be tested before missed.
    // Otherwise both declined rows would read as missed or unanswered calls.
    ChatSummary declinedByMe = missed;
    declinedByMe.mutable_last_message()->mutable_call()->set_declined(true);
    ChatSummary declinedByThem = declinedByMe;
    declinedByThem.mutable_last_message()->set_sender_id(kMe);
    // Also copied from the missed call, so failed has to win over missed as well. Unlike a missed
    // call, a failed one reads the same from either side and has no danger icon.
    ChatSummary failedOfThem = missed;
    failedOfThem.mutable_last_message()->mutable_call()->set_failed(true);
    ChatSummary failedOfMine = failedOfThem;
    failedOfMine.mutable_last_message()->set_sender_id(kMe);
    ChatSummary outgoing = listRow(5, "direct", 100);
    outgoing.mutable_last_message()->set_sender_id(kMe);
    // Durations are shown as minutes and two-digit seconds: 65 becomes 1:05, and 125 below becomes
    // 2:05.
    outgoing.mutable_last_message()->mutable_call()->set_duration_s(65);
    ChatSummary incoming = listRow(6, "direct", 100);
    incoming.mutable_last_message()->mutable_call()->set_duration_s(125);
    // The video flag does not change the words: the expected text is the plain incoming call
    // label.
    incoming.mutable_last_message()->mutable_call()->set_video(true);

    // In a group the preview joins three parts: the sender, the image label and the message text,
    // the last set off by two spaces.
    ChatSummary picture = listRow(7, "group", 100);
    *picture.add_members() = rowUser(202, "Clara");
    picture.mutable_last_message()->mutable_attachment()->set_mime_type("image/png");
    picture.mutable_last_message()->set_text("look");
    // A direct chat adds no sender prefix, and with the text cleared the label stands alone.
    ChatSummary file = listRow(8, "direct", 100);
    file.mutable_last_message()->mutable_attachment()->set_mime_type("application/pdf");
    file.mutable_last_message()->clear_text();

    // The text is cleared so that only the reference is left to describe the message; the shared
    // post below works the same way.
    ChatSummary story = listRow(9, "direct", 100);
    story.mutable_last_message()->clear_text();
    story.mutable_last_message()->set_story_ref(31);
    ChatSummary sharedPost = listRow(10, "direct", 100);
    sharedPost.mutable_last_message()->clear_text();
    sharedPost.mutable_last_message()->set_post_ref(32);
    ChatSummary voice = listRow(11, "direct", 100);
    voice.mutable_last_message()->clear_text();
    voice.mutable_last_message()->mutable_attachment()->set_mime_type("audio/ogg");
    voice.mutable_last_message()->mutable_attachment()->set_filename("voice_1700000000.ogg");
    // Keeps the audio/ogg type of the voice message and changes only the file name, so the name is
    // what tells a recording from an ordinary sound file.
    ChatSummary track = voice;
    track.mutable_last_message()->mutable_attachment()->set_filename("campfire.wav");

    // row is a reference, so the summaries must outlive the table; they are all locals declared
    // above it. dangerIcon defaults to false, and the loop checks it for each case, so an
    // unexpected danger tone fails too.
    struct Case {
        const char* name;
        const ChatSummary& row;
        QString plain;
        bool dangerIcon = false;
    } cases[] = {
        {"space", space, QStringLiteral("Hikers of the east")},
        {"post", post, QStringLiteral("Trail open")},
        {"post without text", emptyPost, s.chatListNewPost()},
        {"generated post, tokens in words and no bold marks", botPost,
         s.botSportsResults() + QStringLiteral(" ") + s.botLive() + QStringLiteral(" {{odd.key}}")},
        {"nothing yet", none, s.chatListNoMessages()},
        {"missed call of the other", missed, s.bubbleMissedCall(), true},
        {"own missed call", noAnswer, s.bubbleNoAnswer()},
        {"a call I declined", declinedByMe, s.bubbleDeclined()},
        {"my call they declined", declinedByThem, s.bubbleDeclined()},
        {"their call that failed", failedOfThem, s.callEndedFailed()},
        {"my call that failed", failedOfMine, s.callEndedFailed()},
        {"outgoing call", outgoing, s.bubbleOutgoingCall() + QStringLiteral(" · 1:05")},
        {"incoming video call", incoming, s.bubbleIncomingCall() + QStringLiteral(" · 2:05")},
        {"picture with text", picture, QStringLiteral("Clara: ") + s.chatListImage() + QStringLiteral("  look")},
        {"file alone", file, s.commonFile()},
        {"a shared story", story, s.storyCardTitle()},
        {"a shared post", sharedPost, s.shellPostTitle()},
        {"a voice message", voice, s.previewVoice()},
        {"a sound file", track, s.commonAudio()},
    };
    for (const Case& c : cases) {
        const ChatRowPreview preview = chatRowPreview(c.row, kMe, s);
        EXPECT_EQ(preview.plain(), c.plain) << c.name;
        EXPECT_EQ(preview.iconTone == ChatRowPreview::Tone::danger, c.dangerIcon) << c.name;
    }
    // A post newer than the last message takes the post's time.
    EXPECT_TRUE(chatRowPostShown(post));
    // This row has a message but no post time, so there is no post to prefer.
    EXPECT_FALSE(chatRowPostShown(picture));
}

TEST(ChatRowMenu, TilesByKindAndRole)
{
    const AppLocalizations& s = appStrings();
    // Only kind and role vary; id and message time stay fixed so that they cannot explain a
    // different menu.
    auto row = [](const std::string& kind, const std::string& role) {
        ChatSummary summary = listRow(1, kind, 100);
        summary.set_my_role(role);
        return summary;
    };
    using A = ChatRowAction;
    // Pin and mute open each menu, and the last tile depends on kind and role together. An author
    // deletes a group, channel or shop but merely removes a direct chat, and other roles leave or
    // unfollow. Shop rows have no markRead tile.
    struct Case {
        const char* name;
        ChatSummary summary;
        std::vector<A> actions;
        QString last;
    } cases[] = {
        {"group owner", row("group", "author"), {A::pin, A::mute, A::markRead, A::deleteChat}, s.chatListDeleteGroup()},
        {"group member", row("group", "member"), {A::pin, A::mute, A::markRead, A::remove}, s.commonLeave()},
        {"direct", row("direct", "author"), {A::pin, A::mute, A::markRead, A::remove}, s.chatListRemove()},
        {"channel reader", row("channel", "reader"), {A::pin, A::mute, A::markRead, A::remove}, s.chatListUnfollow()},
        {"channel owner", row("channel", "author"), {A::pin, A::mute, A::markRead, A::deleteChat},
         s.chatListDeleteChannel()},
        {"shop author", row("shop", "author"), {A::pin, A::mute, A::deleteChat}, s.chatListDeleteGroup()},
        {"shop redactor", row("shop", "redactor"), {A::pin, A::mute, A::remove}, s.commonLeave()},
    };
    for (const Case& c : cases) {
        const auto tiles = chatRowMenuTiles(c.summary, s);
        std::vector<A> actions;
        for (const auto& tile : tiles)
            actions.push_back(tile.action);
        // Compares whole vectors, so a tile in the wrong place fails just like a missing one.
        EXPECT_EQ(actions, c.actions) << c.name;
        EXPECT_EQ(tiles.back().title, c.last) << c.name;
    }
    // The role is empty here, and a direct chat still ends with the remove tile.
    ChatSummary pinnedMuted = row("direct", "");
    pinnedMuted.set_pinned_at(5);
    pinnedMuted.set_muted(true);
    const auto tiles = chatRowMenuTiles(pinnedMuted, s);
    // Pinned and muted change the titles to their opposites but not the places: pin stays at 0 and
    // mute at 1.
    EXPECT_EQ(tiles[0].title, s.chatListUnpin());
    EXPECT_EQ(tiles[1].title, s.commonUnmute());
    EXPECT_EQ(tiles.back().hint, s.chatListRemoveHint());
    // Removing a direct chat is not marked as dangerous.
    EXPECT_FALSE(tiles.back().danger);
}

TEST(ChatFolders, FolderOfByKind)
{
    // Has the same kind as row 3, which lands in people. The member flagged as a bot is what moves
    // this one to bots.
    ChatSummary botChat = listRow(1, "direct");
    *botChat.add_members() = rowUser(kMe, "me");
    *botChat.add_members() = rowUser(9, "bot", true);
    // Kinds and folders are not one to one: shop and work share a folder, saved counts as people,
    // and a kind the rule does not know falls into groups instead of being lost.
    struct Case {
        ChatSummary row;
        ChatFolder folder;
    } cases[] = {
        {botChat, ChatFolder::bots},        {listRow(2, "saved"), ChatFolder::people},
        {listRow(3, "direct"), ChatFolder::people}, {listRow(4, "community"), ChatFolder::groups},
        {listRow(5, "shop"), ChatFolder::work},    {listRow(6, "work"), ChatFolder::work},
        {listRow(7, "channel"), ChatFolder::channels}, {listRow(8, "something new"), ChatFolder::groups},
    };
    for (const Case& c : cases)
        EXPECT_EQ(folderOf(c.row, kMe), c.folder) << c.row.chat().kind();
}

// Reduces entries to their ids in order, so one comparison covers both which folders are present
// and where they stand.
QStringList idsOfFolders(const std::vector<ChatFolderEntry>& entries)
{
    QStringList ids;
    for (const auto& entry : entries)
        ids << entry.id;
    return ids;
}

TEST(ChatFolders, StoredSetIsReadLeniently)
{
    const QStringList defaults = idsOfFolders(defaultChatFolders());
    // ids is empty where the whole stored text must be refused. An unknown built-in folder costs
    // only that entry, but a missing member or a chat id of the wrong type rejects everything.
    // Built-in folders absent from the text are added at the end: custom-1 and people give all,
    // custom-1, people, then groups, work, channels and bots.
    struct Case {
        const char* name;
        QString json;
        std::optional<QStringList> ids;
    } cases[] = {
        {"all is ignored and stays first",
         R"([{"id":"all","name":"","chatIds":[],"hidden":true},{"id":"people","name":"","chatIds":[],"hidden":true}])",
         QStringList{"all", "people", "groups", "work", "channels", "bots"}},
        {"unknown built-in dropped, bots appended",
         R"([{"id":"groups","name":"","chatIds":[],"hidden":false},{"id":"odd","name":"","chatIds":[],"hidden":false}])",
         QStringList{"all", "groups", "people", "work", "channels", "bots"}},
        {"custom kept in place",
         R"([{"id":"custom-1","name":"Work mates","chatIds":["5"],"hidden":false},{"id":"people","name":"","chatIds":[],"hidden":false}])",
         QStringList{"all", "custom-1", "people", "groups", "work", "channels", "bots"}},
        {"missing hidden", R"([{"id":"people","name":"","chatIds":[]}])", std::nullopt},
        {"chat id not a string", R"([{"id":"custom-1","name":"x","chatIds":[5],"hidden":false}])", std::nullopt},
        {"not json", "{oops", std::nullopt},
        {"not an array", R"({"id":"people"})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = decodeChatFolders(c.json);
        // Stops the test on a mismatch, so the dereference of c.ids below is reached only when
        // both sides hold a value.
        ASSERT_EQ(decoded.has_value(), c.ids.has_value()) << c.name;
        if (decoded) {
            EXPECT_EQ(idsOfFolders(*decoded), *c.ids) << c.name;
        }
    }
    // The same custom id twice: the later content in the first place.
    const auto twice = decodeChatFolders(
        R"([{"id":"custom-1","name":"A","chatIds":["1"],"hidden":false},{"id":"people","name":"","chatIds":[],"hidden":true},{"id":"custom-1","name":"B","chatIds":["2"],"hidden":false}])");
    ASSERT_TRUE(twice);
    // Index 0 is the "all" folder put in front, so the custom folder sits at 1 and people at 2. B
    // replaces both the name and the chat ids of A; the ids are not merged into {1, 2}.
    EXPECT_EQ((*twice)[1].name, QStringLiteral("B"));
    EXPECT_EQ((*twice)[1].chatIds, std::set<QString>{QStringLiteral("2")});
    EXPECT_TRUE((*twice)[2].hidden);
    // Written in member order and read back the same.
    const QString json = encodeChatFolders(*twice);
    // Compares raw text, so the order id, name, chatIds, hidden and the lack of spaces are both
    // fixed by this check.
    EXPECT_TRUE(json.startsWith(QStringLiteral(R"([{"id":"all","name":"","chatIds":[],"hidden":false})"))) << json.toStdString();
    EXPECT_EQ(decodeChatFolders(json), twice);
    (void)defaults;
}

TEST(ChatFolders, TabsOfferedByContent)
{
    // Saved and direct both count as people, so these three chats fill just two built-in folders.
    std::vector<ChatSummary> chats{listRow(1, "saved"), listRow(2, "group"), listRow(3, "direct")};
    auto entries = defaultChatFolders();
    // A custom folder is offered even with no chats in it, whereas built-in folders without chats,
    // such as work and bots here, are left out.
    entries.push_back({QStringLiteral("custom-1"), QStringLiteral("Empty"), {}, false});
    entries[1].hidden = false;
    EXPECT_EQ(idsOfFolders(shownChatFolders(chats, entries, kMe)),
              (QStringList{"all", "people", "groups", "custom-1"}));
    // Hidden wins over content: people still has two chats but its tab goes away, while the new
    // channel brings in the channels tab.
    entries[1].hidden = true;
    chats.push_back(listRow(4, "channel"));
    EXPECT_EQ(idsOfFolders(shownChatFolders(chats, entries, kMe)),
              (QStringList{"all", "groups", "channels", "custom-1"}));
    // The unread pill counts chats that are not muted, with no cap.
    chats[1].set_unread(150);
    chats[2].set_unread(3);
    chats[3].set_unread(4);
    chats[3].set_muted(true);
    // Entry 0 is the "all" folder: 150 + 3 = 153, with the 4 of the muted channel left out.
    EXPECT_EQ(chatFolderUnread(chats, entries[0], kMe), 153);
}

TEST(ListMoveRules, SlidesByDistance)
{
    // offset is where the slide starts, and its sign follows from minus to: 0 to 1 starts at -1, 2
    // to 1 at 1. Longer moves do not start at their full distance: 5 to 0 starts at -1, 0 to 4 at
    // 0, and both fade. A row with no earlier place enters like a jump to the top. Reverse flips
    // the sign.
    struct Case {
        const char* name;
        std::optional<int> from;
        int to;
        bool reverse;
        double offset;
        bool fades;
    } cases[] = {
        {"down by one", 0, 1, false, -1, false},
        {"up by one", 2, 1, false, 1, false},
        {"jump to the top", 5, 0, false, -1, true},
        {"new row", std::nullopt, 3, false, -1, true},
        {"down by several", 0, 4, false, 0, true},
        {"down by one, reversed", 0, 1, true, 1, false},
        {"jump to the top, reversed", 5, 0, true, 1, true},
    };
    for (const Case& c : cases) {
        ListMove move;
        // The first argument is the stamp of the move, the second the time it happened and the
        // last the current time; here the last two are equal, so the slide is seen from its very
        // start.
        move.maybeStart(1, 1000, c.from, c.to, c.reverse, 1000);
        EXPECT_DOUBLE_EQ(move.offsetAt(1000), c.offset) << c.name;
        EXPECT_EQ(move.fades(), c.fades) << c.name;
        // The end is inclusive: at exactly kDurationMs the row is already in place and fully
        // opaque.
        EXPECT_DOUBLE_EQ(move.offsetAt(1000 + ListMove::kDurationMs), 0) << c.name;
        EXPECT_DOUBLE_EQ(move.opacityAt(1000 + ListMove::kDurationMs), 1) << c.name;
    }
}

TEST(ListMoveRules, NoReplayNoRestart)
{
    ListMove late;
    // Now is one millisecond past the end of the slide, so a row that is first seen late appears
    // in place without replaying the move.
    late.maybeStart(1, 1000, 5, 0, false, 1000 + ListMove::kDurationMs + 1);
    EXPECT_FALSE(late.runningAt(1300));
    EXPECT_DOUBLE_EQ(late.offsetAt(1300), 0);

    ListMove same;
    same.maybeStart(1, 1000, 1, 0, false, 1000);
    same.maybeStart(1, 1100, 0, 3, false, 1100);  // the same stamp: no new slide
    // The second call, 0 to 3, would have started at 0 with a fade. Finding 1 and no fade shows
    // that the slide from 1 to 0 was kept.
    EXPECT_DOUBLE_EQ(same.startOffset(), 1);
    EXPECT_FALSE(same.fades());
    ListMove still;
    // A new stamp alone starts nothing when the row has not changed place.
    still.maybeStart(2, 1000, 3, 3, false, 1000);
    EXPECT_FALSE(still.runningAt(1000));
}

TEST(EdgeRefreshRules, PullsAndRelease)
{
    // 80 falls short and drops back to 0, 90 is enough to refresh, and 140 is held at the cap of
    // 135.
    struct Case {
        double pull;
        bool refreshes;
        double kept;
    } cases[] = {{80, false, 0}, {90, true, 90}, {140, true, 135}};
    for (const Case& c : cases) {
        EdgeRefresh edge;
        // Pulling is a negative overscroll, hence the minus sign.
        edge.overscroll(true, true, -c.pull);
        EXPECT_DOUBLE_EQ(edge.pull(), std::min(c.pull, EdgeRefresh::kMaxPull));
        // released() answers whether to refresh and also clears a pull that was too short, so the
        // pull has to be read once before it and once after.
        EXPECT_EQ(edge.released(), c.refreshes) << c.pull;
        EXPECT_DOUBLE_EQ(edge.pull(), c.kept) << c.pull;
        EXPECT_EQ(edge.spinner().has_value(), c.refreshes) << c.pull;
    }
    // Both flags must be true for a pull to count; with either one false it stays at 0.
    EdgeRefresh away;
    away.overscroll(false, true, -50);
    away.overscroll(true, false, -50);
    EXPECT_DOUBLE_EQ(away.pull(), 0);
    away.overscroll(true, true, -50);
    // Scrolling drops the 50 gathered just before, so a half-made pull does not linger.
    away.scrolled(true);
    EXPECT_DOUBLE_EQ(away.pull(), 0);

    EdgeRefresh half;
    // 45 is half of the 90 that refreshes above, and the spinner is at half opacity there.
    half.overscroll(true, true, -45);
    const auto spinner = half.spinner();
    ASSERT_TRUE(spinner);
    EXPECT_DOUBLE_EQ(spinner->lift, 16);
    EXPECT_DOUBLE_EQ(spinner->opacity, 0.5);
    EXPECT_DOUBLE_EQ(spinner->scale, 0.8);
}

TEST(EdgeRefreshRules, RefreshHoldsTheSpinnerAndFailureResets)
{
    EdgeRefresh edge;
    edge.overscroll(true, true, -100);
    ASSERT_TRUE(edge.released());
    bool sawRefreshing = false;
    // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
    // error travels through the task instead of leaving the call directly.
    auto failing = [&]() -> QCoro::Task<void> {
        // Has to be read inside the action, since the refreshing state is gone once run ends. The
        // pull of 100 has by now settled to kTrigger.
        sawRefreshing = edge.refreshing() && edge.pull() == EdgeRefresh::kTrigger;
        edge.overscroll(true, true, -30);  // ignored while refreshing
        throw std::runtime_error("no reply in 20s");
        co_return;
    };
    bool failed = false;
    try {
        // The error must reach the caller and the edge must still return to rest; the checks below
        // cover both.
        await(edge.run(failing));
    } catch (const std::exception&) {
        failed = true;
    }
    EXPECT_TRUE(sawRefreshing);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(edge.refreshing());
    EXPECT_DOUBLE_EQ(edge.pull(), 0);
    EXPECT_FALSE(edge.spinner());
}

}  // namespace
}  // namespace kestu::tests
