/*
 * Checks how a chat bubble is laid out from data alone, with no widget and no painting. Small
 * builders make a message and a flag set, layoutBubble() turns the pair into a BubbleLayout, and
 * the tests compare its fields with fixed values. The corner table, the story reply text and the
 * link parser are also called directly, so a fault in one of them shows apart from the full
 * layout. The tests share no state: messages and flags are built afresh, and variants are made by
 * changing a local copy between calls.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include "app/l10n/app_localizations.h"
#include "app/screens/chat/bubble_layout.h"
#include "kestu_message.pb.h"

namespace kestu {
namespace {

// The comparison is exact and case-sensitive. A host with anything before or after "velk.app" is
// foreign, and the "VELK.app" row below needs its host lower-cased before it gets here.
bool ownHost(const QString& host) { return host == QLatin1String("velk.app"); }

// Sets no attachment, reference, buttons or forward, so a test that adds one of these sees the
// effect of that one alone.
ChatMessage text(const std::string& body)
{
    ChatMessage m;
    m.set_id(40);
    m.set_chat_id(5);
    m.set_sender_id(7);
    m.set_text(body);
    m.set_sent_at(1'700'000'000);
    return m;
}

// Takes the message by value, so the caller's copy stays as it was. The text is kept and serves as
// the caption; pass text("") for bare media.
ChatMessage withAttachment(ChatMessage m, const std::string& mime, const std::string& filename = "f")
{
    m.mutable_attachment()->set_id(900);
    m.mutable_attachment()->set_mime_type(mime);
    m.mutable_attachment()->set_filename(filename);
    m.mutable_attachment()->set_size(1000);
    return m;
}

// The four booleans are positional and easy to swap: mine, channel, notPersonal, mediaBubble.
// Fields without a parameter here, such as joinsNext, are set on the result.
BubbleFlags flags(bool mine = false, bool channel = false, bool notPersonal = false, bool mediaBubble = false,
                  BubbleShape shape = BubbleShape::classic)
{
    BubbleFlags f;
    f.mine = mine;
    f.channel = channel;
    f.notPersonal = notPersonal;
    f.mediaBubble = mediaBubble;
    f.shape = shape;
    // Link cards depend on this predicate: it is what tells the story link row from the foreign
    // one.
    f.isOwnHost = ownHost;
    return f;
}
BubbleFlags direct() { return flags(); }
// Differs from direct() in notPersonal only, so paired rows show what that one flag changes.
BubbleFlags group() { return flags(false, false, true); }

// Classic zeroes the fourth entry for own bubbles and the third for others. Round keeps the radius
// given, and pill gives 40 even for 6. Sharp stops at 4, so 12 becomes 4 while 3 stays 3. Leaf
// fits the radius plus 4 with a floor of 18: 8 gives 18, 20 gives 24; its zeros swap places with
// the side.
TEST(BubbleRadius, ShapesGiveTheirCornerTable)
{
    const struct {
        BubbleShape shape;
        bool mine;
        double r;
        BubbleCorners want;
    } cases[] = {
        {BubbleShape::classic, true, 16, {16, 16, 16, 0}},
        {BubbleShape::classic, false, 16, {16, 16, 0, 16}},
        {BubbleShape::round, true, 12, {12, 12, 12, 12}},
        {BubbleShape::sharp, false, 12, {4, 4, 4, 4}},
        {BubbleShape::sharp, true, 3, {3, 3, 3, 3}},
        {BubbleShape::leaf, true, 8, {18, 0, 18, 0}},
        {BubbleShape::leaf, false, 8, {0, 18, 0, 18}},
        {BubbleShape::leaf, true, 20, {24, 0, 24, 0}},
        {BubbleShape::pill, false, 6, {40, 40, 40, 40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bubbleRadius(c.shape, c.mine, c.r), c.want) << int(c.shape) << c.mine << c.r;
}

TEST(BubbleLayoutTest, DecisionTableOverTheEdgeCases)
{
    struct Row {
        const char* name;
        ChatMessage message;
        BubbleFlags flags;
        // Rows are filled by position, so these nine must keep their order; a swap would still
        // compile, as all are bool.
        bool painted, cardOnly, bigEmoji, mediaInBubble, fileRow, audioPill, inlineTime, stacked, singleEmoji;
        double fontSize;
    };
    // A reply keeps a lone emoji enlarged at 48 but puts it in a painted bubble, so bigEmoji is
    // false while singleEmoji stays true. Without the reply the same kind of text is unpainted at
    // 54.
    ChatMessage reply = text("🙂");
    reply.set_reply_to(12);
    ChatMessage forwarded = text("🙂🙂");
    forwarded.set_forwarded_from("Bob");
    // The story reference wins over the emoji rule: the message becomes a card at the normal size
    // of 15, with neither emoji flag set.
    ChatMessage storyEmoji = text("🔥");
    storyEmoji.set_story_ref(77);
    ChatMessage photoCaption = withAttachment(text("look"), "image/jpeg");
    // The text is empty, so the forward mark alone is what turns a bare photo into a painted
    // bubble.
    ChatMessage forwardedPhoto = withAttachment(text(""), "image/jpeg");
    forwardedPhoto.set_forwarded_from("Bob");
    // One button is enough to take the time off the text's line, as the false inlineTime in its
    // row shows; a pending reminder does the same.
    ChatMessage withButtons = text("pick one");
    withButtons.add_buttons("A");
    ChatMessage reminder = text("water the plants");
    reminder.set_reminder_status(REMINDER_PENDING);
    ChatMessage postShare = text("");
    postShare.set_post_ref(31);

    // Emoji sizes fall with the count and are smaller in a group: 54, 46 and 22 for one, two and
    // four in a direct chat, 26, 26 and 18 for one, three and four in a group. A photo goes
    // without a bubble only when it is direct, has no caption, is not forwarded and has the media
    // bubble flag off. A voice note sets both fileRow and audioPill, a plain file only fileRow.
    const Row rows[] = {
        {"plain text", text("hello"), direct(), true, false, false, true, false, false, true, false, false, 15},
        {"one emoji, direct", text("😀"), direct(), false, false, true, true, false, false, false, false, true, 54},
        {"one emoji, group", text("😀"), group(), false, false, true, true, false, false, false, false, true, 26},
        {"two emoji, direct", text("😀😀"), direct(), false, false, true, true, false, false, false, false, false, 46},
        {"three emoji, group", text("😀😀😀"), group(), false, false, true, true, false, false, false, false, false, 26},
        {"four emoji, direct", text("😀😀😀😀"), direct(), false, false, true, true, false, false, false, false, false, 22},
        {"four emoji, group", text("😀😀😀😀"), group(), false, false, true, true, false, false, false, false, false, 18},
        {"emoji reply", reply, direct(), true, false, false, true, false, false, false, false, true, 48},
        {"emoji forwarded", forwarded, direct(), true, false, false, true, false, false, true, false, false, 40},
        {"story reply emoji", storyEmoji, direct(), false, true, false, true, false, false, false, false, false, 15},
        {"bare photo, direct", withAttachment(text(""), "image/jpeg"), direct(), false, false, false, false, false, false,
         false, true, false, 15},
        {"photo, group", withAttachment(text(""), "image/jpeg"), group(), true, false, false, true, false, false, false,
         true, false, 15},
        {"photo with caption", photoCaption, direct(), true, false, false, true, false, false, false, true, false, 15},
        {"photo forwarded", forwardedPhoto, direct(), true, false, false, true, false, false, false, true, false, 15},
        {"photo, media bubble on", withAttachment(text(""), "image/png"),
         flags(false, false, false, true), true, false, false, true, false, false, false, true,
         false, 15},
        {"voice note", withAttachment(text(""), "audio/ogg", "vmsg_1.ogg"), direct(), true, false, false, true, true,
         true, false, false, false, 15},
        {"file", withAttachment(text(""), "application/pdf", "a.pdf"), direct(), true, false, false, true, true, false,
         false, false, false, 15},
        {"bot buttons", withButtons, direct(), true, false, false, true, false, false, false, false, false, 15},
        {"pending reminder", reminder, direct(), true, false, false, true, false, false, false, false, false, 15},
        {"shared post", postShare, direct(), false, true, false, true, false, false, false, true, false, 15},
        {"story link", text("https://velk.app/story/9"), direct(), false, true, false, true, false, false, false, true,
         false, 15},
        {"review link", text("https://VELK.app/review/3 "), direct(), false, true, false, true, false, false, false,
         true, false, 15},
        {"post link stays text", text("https://velk.app/p/9"), direct(), true, false, false, true, false, false, true,
         false, false, 15},
        {"foreign story link", text("https://evil.example/story/9"), direct(), true, false, false, true, false, false,
         true, false, false, 15},
    };
    for (const Row& r : rows) {
        // Names the row in each failure below; the EXPECT checks let the remaining fields and rows
        // run after a mismatch.
        SCOPED_TRACE(r.name);
        const BubbleLayout b = layoutBubble(r.message, r.flags);
        EXPECT_EQ(b.painted, r.painted);
        EXPECT_EQ(b.cardOnly, r.cardOnly);
        EXPECT_EQ(b.bigEmoji, r.bigEmoji);
        EXPECT_EQ(b.mediaInBubble, r.mediaInBubble);
        EXPECT_EQ(b.fileRow, r.fileRow);
        EXPECT_EQ(b.audioPill, r.audioPill);
        EXPECT_EQ(b.inlineTime, r.inlineTime);
        EXPECT_EQ(b.stacked, r.stacked);
        EXPECT_EQ(b.singleEmoji, r.singleEmoji);
        EXPECT_EQ(b.fontSize, r.fontSize);
    }
}

TEST(BubbleLayoutTest, BoxesPillCornersAndRuns)
{
    // The box is larger than the glyph: 94 around a font size of 54 here, 54 around 26 in the
    // group.
    EXPECT_EQ(layoutBubble(text("😀"), direct()).emojiBox, 94);
    EXPECT_EQ(layoutBubble(text("😀"), group()).emojiBox, 54);
    EXPECT_TRUE(layoutBubble(withAttachment(text(""), "image/gif"), group()).gifBox);
    EXPECT_FALSE(layoutBubble(withAttachment(text(""), "image/gif"), direct()).gifBox);

    // The file name is the default "f", so the scrubber here follows from the mime type and not
    // from a "vmsg_" name.
    const BubbleLayout voice = layoutBubble(withAttachment(text(""), "audio/ogg"), direct());
    EXPECT_TRUE(voice.scrubbed);
    EXPECT_EQ(voice.bubbleCorners, BubbleCorners::all(40));

    // Classic: square sender-side corner only on a run's last bubble.
    BubbleFlags mine = flags(true);
    EXPECT_EQ(layoutBubble(text("a"), mine).corners, (BubbleCorners{16, 16, 16, 0}));
    // Another bubble of the same run now follows, so the fourth corner goes from 0 back to 16.
    mine.joinsNext = true;
    EXPECT_EQ(layoutBubble(text("a"), mine).corners, BubbleCorners::all(16));
    // Other shapes keep their table inside runs.
    mine.shape = BubbleShape::leaf;
    // The flags leave the radius at its default. Classic showed that as 16, and leaf adds 4 to it,
    // hence 20.
    EXPECT_EQ(layoutBubble(text("a"), mine).corners, (BubbleCorners{20, 0, 20, 0}));
    // Own messages in a channel keep to the leading side.
    const BubbleLayout channel =
        layoutBubble(text("a"), flags(true, true, true));
    // Although mine is true, the channel flag decides the side, and the corners become those of
    // someone else's classic bubble.
    EXPECT_FALSE(channel.ownSide);
    EXPECT_EQ(channel.corners, (BubbleCorners{16, 16, 0, 16}));

    // Round shapes note the text's inset.
    EXPECT_TRUE(layoutBubble(text("a"), flags(false, false, false, false, BubbleShape::pill)).roundText);
}

TEST(BubbleLayoutTest, StoryReplyLabelsOfEveryLanguageAreDropped)
{
    // Pins the number of languages, so adding a locale fails here until the count is raised.
    ASSERT_EQ(AppLocalizations::supportedLocales().size(), 13);
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const QString label = lookupAppLocalizations(locale).storyReplyPrefix();
        SCOPED_TRACE(label.toStdString());
        // Two lines follow the label, so the check shows that only the label and its line break go
        // and the later break stays.
        ChatMessage m = text((label + QStringLiteral("\nnice one\nsecond line")).toStdString());
        m.set_story_ref(3);
        EXPECT_EQ(storyReplyText(m), QStringLiteral("nice one\nsecond line"));
        const BubbleLayout b = layoutBubble(m, direct());
        EXPECT_EQ(b.shownText, QStringLiteral("nice one\nsecond line"));
        // Zero means no story. The same text then comes back whole, so a label typed in an
        // ordinary message is kept.
        m.set_story_ref(0);
        EXPECT_EQ(storyReplyText(m), label + QStringLiteral("\nnice one\nsecond line"));
    }
    // The first line looks like a label but belongs to no language, so it stays even with a story
    // reference set.
    ChatMessage other = text("💬 Something else\nreply");
    other.set_story_ref(3);
    EXPECT_EQ(storyReplyText(other), QStringLiteral("💬 Something else\nreply"));
}

// The path word "p" yields the kind "post", while "story" and "review" keep their names. The
// layout table still shows a post link as plain text, so a parsed reference does not by itself
// make a card.
TEST(BubbleLayoutTest, OwnLinksNeedExactlyTwoSegmentsAndANumber)
{
    const struct {
        const char* link;
        std::optional<LinkReference> want;
    } cases[] = {
        {"https://velk.app/story/12", LinkReference{"story", 12}},
        {"http://velk.app/p/5", LinkReference{"post", 5}},
        {"https://velk.app/review/8", LinkReference{"review", 8}},
        {"https://velk.app/story/12/x", std::nullopt},
        {"https://velk.app//story/12", std::nullopt},
        {"https://velk.app/story/abc", std::nullopt},
        {"https://velk.app/story/-3", std::nullopt},
        {"https://velk.app/user/12", std::nullopt},
        {"https://velk.app.evil.example/story/12", std::nullopt},
        {"javascript:alert(1)//velk.app/story/1", std::nullopt},
    };
    // The doubled slash fails because it adds an empty segment, and "-3" because a sign is not
    // accepted in the number. The longer host fails the equality in ownHost(), and the javascript
    // link has no host at all, as no "//" follows its scheme.
    for (const auto& c : cases)
        EXPECT_EQ(referenceFromLink(QString::fromUtf8(c.link), ownHost), c.want) << c.link;
}

}  // namespace
}  // namespace kestu
