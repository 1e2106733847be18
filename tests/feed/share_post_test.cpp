// The share sheet's rules: the destinations used last (per account, at
// most 24, never "outside"), which chats are offered by role, the grid's
// order and its search, and what the sheet closes with.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "app/core/locale.h"
#include "app/feed/share_post.h"
#include "app/l10n/app_localizations.h"
#include "tests/support/fake_clock.h"

namespace kestu::tests {
namespace {

// The kind belongs to the chat itself, while the role sits on the summary, because it is the
// account's own role in that chat and decides whether the chat is offered.
ChatSummary shareChat(std::uint64_t id, const std::string& kind, const std::string& role, const std::string& title)
{
    ChatSummary summary;
    summary.mutable_chat()->set_id(id);
    summary.mutable_chat()->set_kind(kind);
    summary.mutable_chat()->set_title(title);
    summary.set_my_role(role);
    return summary;
}

TEST(ShareRecentsTest, TheChosenOneComesFirstOnceAndTheListKeepsTwentyFour)
{
    // A destination already in the list moves instead of repeating: "chat:2" leaves the third
    // place for the first, and the other two keep their order.
    EXPECT_EQ(withShareRecent({"chat:1", "wall", "chat:2"}, "chat:2"), QStringList({"chat:2", "chat:1", "wall"}));
    EXPECT_EQ(withShareRecent({}, "story"), QStringList({"story"}));
    EXPECT_EQ(withShareRecent({"wall"}, "outside"), QStringList({"wall"}));
    QStringList full;
    // With 24 as the maximum this fills chat:0 to chat:23, so putting chat:99 in front must push
    // out chat:23 and leave chat:22 last.
    for (int i = 0; i < kShareRecentsMax; ++i)
        full << QStringLiteral("chat:%1").arg(i);
    const QStringList next = withShareRecent(full, "chat:99");
    ASSERT_EQ(next.size(), kShareRecentsMax);
    EXPECT_EQ(next.first(), QStringLiteral("chat:99"));
    EXPECT_EQ(next.last(), QStringLiteral("chat:22"));
    EXPECT_EQ(shareRecentsKey(4021), QStringLiteral("content_share_recents_4021"));
}

TEST(ShareDestinationsTest, ReadersAndPlainChannelMembersAreNotOffered)
{
    // The direct chat is offered with an empty role, while a channel with an empty role is not, so
    // a missing role counts against a chat by its kind.
    const struct {
        const char* kind;
        const char* role;
        bool offered;
    } cases[] = {
        {"direct", "", true},          {"group", "member", true},     {"group", "reader", false},
        {"channel", "author", true},   {"channel", "redactor", true}, {"channel", "member", false},
        {"channel", "reader", false},  {"channel", "", false},        {"group", "owner", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shareOffersChat(shareChat(1, c.kind, c.role, "x")), c.offered) << c.kind << " " << c.role;
    // The wall and the story come ahead of the chats whatever is passed in; the channel is dropped
    // for its member role, which leaves three entries.
    const auto list = shareDestinationsOf(
        {shareChat(5, "group", "member", "Hikers"), shareChat(6, "channel", "member", "News")}, appStrings());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, QStringLiteral("wall"));
    EXPECT_EQ(list[1].id, QStringLiteral("story"));
    EXPECT_EQ(list[2].id, QStringLiteral("chat:5"));
    EXPECT_EQ(list[2].label, QStringLiteral("Hikers"));
}

class ShareSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before a sheet is built, so its texts can be looked up; the lambda captures nothing
        // and does not depend on the fixture staying alive.
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        // The window gets its size and is shown before a sheet opens, because the right-to-left
        // test compares real tile positions with the sheet's width.
        window.resize(420, 860);
        window.show();
    }

    ContentShareSheet* open(QStringList recents)
    {
        auto* sheet = new ContentShareSheet(&window, std::move(recents),
                                            [this](std::optional<ShareDestination> chosen) {
                                                closed = true;
                                                result = std::move(chosen);
                                            });
        return sheet;
    }

    // Three chats plus the wall and the story make five destinations, the number the search test
    // expects once the query is cleared.
    std::vector<ShareDestination> destinations() const
    {
        return shareDestinationsOf({shareChat(1, "direct", "", "Ben"), shareChat(2, "group", "member", "Trail talk"),
                                    shareChat(3, "group", "member", "Cooking")},
                                   appStrings());
    }

    FakeClock clock;
    QWidget window;
    // Needed beside the result, since an empty result alone cannot tell a dismissed sheet from one
    // that is still open.
    bool closed = false;
    std::optional<ShareDestination> result;
};

TEST_F(ShareSheetTest, RecentOnesFirstInTheirOrderAndOnesNoLongerOfferedAreSkipped)
{
    ContentShareSheet* sheet = open({"chat:3", "chat:404", "wall"});
    EXPECT_TRUE(sheet->waiting());
    sheet->setDestinations(destinations());
    // chat:404 matches no destination and leaves no gap; the ones not used recently follow in the
    // order they were offered.
    EXPECT_EQ(sheet->shownIds(), QStringList({"chat:3", "wall", "story", "chat:1", "chat:2"}));
}

TEST_F(ShareSheetTest, RightToLeftTheFirstTileLeadsOnTheRightAndATapFindsIt)
{
    // The direction is set before the sheet opens, so the sheet is built and laid out under it.
    window.setLayoutDirection(Qt::RightToLeft);
    ContentShareSheet* sheet = open({});
    sheet->setDestinations(destinations());
    const QString first = sheet->shownIds().first();
    QList<QWidget*> avatars;
    for (auto* child : sheet->findChildren<QWidget*>())
        if (child->inherits("kestu::GlossyAvatar"))
            avatars << child;
    ASSERT_GE(avatars.size(), 2);
    // Made in the order shown.
    EXPECT_GT(avatars[0]->geometry().center().x(), sheet->width() / 2);
    EXPECT_LT(avatars[1]->geometry().center().x(), avatars[0]->geometry().center().x());
    // The click goes to the sheet, not the avatar, so the sheet must work out the tile from the
    // position; this relies on avatar geometry being in the sheet's coordinates.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, avatars[0]->geometry().center());
    ASSERT_TRUE(closed);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->id, first);
}

TEST_F(ShareSheetTest, SearchIgnoresCaseAndTrailingBlanks)
{
    ContentShareSheet* sheet = open({});
    sheet->setDestinations(destinations());
    // Only "Trail talk" contains the lowered and trimmed query, so chat:2 alone stays.
    sheet->searchEdit()->setText(QStringLiteral("TRAIL "));
    EXPECT_EQ(sheet->query(), QStringLiteral("trail"));
    EXPECT_EQ(sheet->shownIds(), QStringList({"chat:2"}));
    sheet->searchEdit()->setText(QString());
    EXPECT_EQ(sheet->shownIds().size(), 5);
}

TEST_F(ShareSheetTest, ClosesWithTheChosenTileTheOutsideButtonOrNothing)
{
    ContentShareSheet* first = open({});
    first->setDestinations(destinations());
    first->choose(QStringLiteral("chat:2"));
    ASSERT_TRUE(closed);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->label, QStringLiteral("Trail talk"));
    ASSERT_TRUE(result->chat);

    // Reset so the next check cannot pass on the previous close.
    closed = false;
    // No destinations were set here, so the outside choice has to work while the sheet is still
    // waiting for them.
    open({})->chooseOutside();
    ASSERT_TRUE(closed);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->id, QStringLiteral("outside"));

    closed = false;
    open({})->dismiss();
    EXPECT_TRUE(closed);
    // The result still held the outside destination from the step above, so this shows that
    // dismissing handed over an empty one.
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace kestu::tests
