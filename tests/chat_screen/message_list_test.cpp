// The list's model: rows, positions and keys, joining, days and unseen counts.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include "app/chat/outgoing.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat/jump_controls.h"
#include "app/screens/chat/message_list.h"

namespace kestu {
namespace {

// Checks the pure functions behind the message list, with no widget and no server. Messages and
// pending sends are first grouped into rows, then RowLayout numbers those rows from the bottom of
// the screen and gives them keys. Separate tests cover which neighbours join, where a new day
// starts and how it is labelled, and how many messages count as unseen. Most tests are tables
// whose case name is printed on failure. The day tests fix the time zone, so their results don't
// depend on the machine.
ChatMessage msg(std::uint64_t id, std::uint64_t sender, std::string group = {}, std::int64_t sentAt = 0)
{
    ChatMessage m;
    m.set_id(id);
    m.set_sender_id(sender);
    m.set_group_id(group);
    m.set_sent_at(sentAt);
    m.set_text("m" + std::to_string(id));
    return m;
}

// groupAlbums gives rows of indexes into the list; they are turned into message ids here so that
// the expected rows can be read straight from the cases.
std::vector<std::vector<std::uint64_t>> idsOfRows(const std::vector<ChatMessage>& list)
{
    std::vector<std::vector<std::uint64_t>> out;
    for (const MessageRow& row : groupAlbums(list)) {
        out.emplace_back();
        for (int index : row)
            out.back().push_back(list[std::size_t(index)].id());
    }
    return out;
}

// The client id takes the part the message id has in msg: it tells the pending sends apart in the
// expected rows.
std::shared_ptr<PendingMessage> pendingOf(std::uint64_t clientId, QString group = {})
{
    auto p = PendingMessage::ofText(QStringLiteral("p"), clientId);
    p->groupId = std::move(group);
    return p;
}

TEST(GroupAlbums, RowsFromTheShownList)
{
    const std::string a = "album:3:0:x1";
    const std::string b = "album:2:1:x2";
    struct Case {
        const char* name;
        std::vector<ChatMessage> list;
        std::vector<std::vector<std::uint64_t>> rows;
    };
    // Two rules are at work. Items of a well-formed album id join the row of their first item even
    // across other messages, while a plain group id joins only the row directly before it; both
    // need the same sender. A malformed album id falls back to the plain rule, which is why
    // messages 1 and 2 with "album:1:0:x" still share a row: they are neighbours with equal ids.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"singles", {msg(1, 7), msg(2, 7), msg(3, 8)}, {{1}, {2}, {3}}},
        {"album items with others between them stay in the first item's row",
         {msg(1, 7, a), msg(2, 8), msg(3, 7, a), msg(4, 7, a), msg(5, 8)},
         {{1, 3, 4}, {2}, {5}}},
        {"the same album id of two senders makes two rows", {msg(1, 7, b), msg(2, 8, b), msg(3, 7, b)}, {{1, 3}, {2}}},
        {"a plain group from one sender forms one row", {msg(1, 7, "g1"), msg(2, 7, "g1")}, {{1, 2}}},
        {"a plain group from two senders stays apart", {msg(1, 7, "g1"), msg(2, 8, "g1")}, {{1}, {2}}},
        {"a plain group joins only the last row", {msg(1, 7, "g1"), msg(2, 8), msg(3, 7, "g1")}, {{1}, {2}, {3}}},
        {"empty group ids never join", {msg(1, 7, ""), msg(2, 7, "")}, {{1}, {2}}},
        {"malformed album ids act as plain groups",
         {msg(1, 7, "album:1:0:x"), msg(2, 7, "album:1:0:x"), msg(3, 7, "album:31:0:y"), msg(4, 7, "album:2:3:z"),
          msg(5, 7, "album:2:0")},
         {{1, 2}, {3}, {4}, {5}}},
        {"duplicate ids keep every message", {msg(1, 7), msg(1, 7), msg(2, 7)}, {{1}, {1}, {2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOfRows(c.list), c.rows) << c.name;
}

TEST(GroupAlbums, PendingRowsShareAlbumsWhereTheFirstItemStood)
{
    const QString album = QStringLiteral("album:2:0:q");
    const auto rows = pendingRows({pendingOf(1, album), pendingOf(2), pendingOf(3, album), pendingOf(4, QStringLiteral("g")),
                                   pendingOf(5, QStringLiteral("g"))});
    std::vector<std::vector<std::uint64_t>> ids;
    for (const PendingRow& row : rows) {
        ids.emplace_back();
        for (const auto& p : row)
            ids.back().push_back(p->clientMsgId);
    }
    // Pending items 1 and 3 share the album row at the place of item 1. Unlike sent messages, the
    // neighbours 4 and 5 with the plain group "g" stay apart.
    EXPECT_EQ(ids, (std::vector<std::vector<std::uint64_t>>{{1, 3}, {2}, {4}, {5}}));
}

TEST(RowLayoutTest, PositionsAndKeysRunFromTheBottom)
{
    // Three message rows (one an album), two pending rows, the loader.
    const std::vector<ChatMessage> list = {msg(10, 7), msg(11, 7, "album:2:0:a"), msg(12, 7, "album:2:0:a"),
                                           msg(13, 8)};
    // The layout gets the list by address, so the list is a local declared before it and outlives
    // it.
    RowLayout layout(&list, groupAlbums(list), pendingRows({pendingOf(900), pendingOf(901)}), true);
    ASSERT_EQ(layout.messageRows(), 3);
    ASSERT_EQ(layout.pendingRowCount(), 2);
    // Three message rows and two pending rows make 5; the loader is no row but takes one more
    // position, so positions() is 6.
    EXPECT_EQ(layout.rowCount(), 5);
    EXPECT_EQ(layout.positions(), 6);
    struct Case {
        int position;
        QString key;
        int chronological;
    };
    // Position 0 is the newest row at the bottom, and the chronological index runs the other way:
    // rowCount - 1 - position. Position 0 gives 5 - 1 - 0 = 4, and the loader at position 5 gives
    // -1, which marks it as no row. An album's key carries the id of its first message, so the row
    // of 11 and 12 is "m:11".
    const std::vector<Case> cases = {
        {0, QStringLiteral("p:901"), 4}, {1, QStringLiteral("p:900"), 3}, {2, QStringLiteral("m:13"), 2},
        {3, QStringLiteral("m:11"), 1},  {4, QStringLiteral("m:10"), 0},  {5, QString(), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout.keyAt(c.position).text(), c.key) << c.position;
        EXPECT_EQ(layout.chronological(c.position), c.chronological) << c.position;
        // The loader's key text is empty and can't be parsed back, and the optional from parse may
        // only be dereferenced when it holds a value.
        if (!c.key.isEmpty()) {
            EXPECT_EQ(layout.positionOf(*RowKey::parse(c.key)), c.position) << c.position;
        }
    }
    EXPECT_TRUE(layout.isLoader(5));
    EXPECT_EQ(layout.positionOf(RowKey{RowKey::message, 12}), std::nullopt);  // not a row's first message
    // Unlike positionOf, this finds a row by any message in it: 12 is the album's second item, and
    // its row stands at position 3, above the two pending rows and message 13.
    EXPECT_EQ(layout.rowIndexOf(12), 3);
    EXPECT_EQ(layout.rowIndexOf(13), 2);
    EXPECT_EQ(layout.rowIndexOf(99), -1);
    // An unknown kind and a missing number both give no key instead of a made-up one.
    EXPECT_EQ(RowKey::parse(QStringLiteral("x:1")), std::nullopt);
    EXPECT_EQ(RowKey::parse(QStringLiteral("m:")), std::nullopt);
}

class Days : public ::testing::Test {
protected:
    const QTimeZone berlin{QByteArrayLiteral("Europe/Berlin")};
    const AppLocalizations en = lookupAppLocalizations(Locale::parse(u"en"));
    const AppLocalizations de = lookupAppLocalizations(Locale::parse(u"de"));

    // Wall-clock time in Berlin as epoch seconds, so the cases can be written as local times and
    // the clock changes are worked out by QTimeZone.
    std::int64_t at(int y, int mo, int d, int h, int mi) const
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), berlin).toSecsSinceEpoch();
    }
};

TEST_F(Days, JoiningNeighbours)
{
    const std::int64_t noon = at(2026, 5, 10, 12, 0);
    // The call and the reminder come 10 s after the other message and from the same sender, so
    // only their kind can keep them from joining.
    auto call = msg(2, 7, {}, noon + 10);
    call.mutable_call()->set_duration_s(5);
    auto reminder = msg(2, 7, {}, noon + 10);
    reminder.set_reminder_status(REMINDER_PENDING);
    struct Case {
        const char* name;
        ChatMessage older;
        ChatMessage newer;
        bool joined;
    };
    // The limit is 300 s, exclusive and counted in either direction. The messages across midnight
    // are just 120 s apart and have one sender, so there it is the change of day alone that parts
    // them.
    const std::vector<Case> cases = {
        {"299 s apart", msg(1, 7, {}, noon), msg(2, 7, {}, noon + 299), true},
        {"300 s apart", msg(1, 7, {}, noon), msg(2, 7, {}, noon + 300), false},
        {"299 s the other way", msg(1, 7, {}, noon + 299), msg(2, 7, {}, noon), true},
        {"another sender", msg(1, 7, {}, noon), msg(2, 8, {}, noon + 5), false},
        {"across midnight", msg(1, 7, {}, at(2026, 5, 10, 23, 59)), msg(2, 7, {}, at(2026, 5, 11, 0, 1)), false},
        {"a call", msg(1, 7, {}, noon), call, false},
        {"a reminder", msg(1, 7, {}, noon), reminder, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joins(c.older, c.newer, berlin), c.joined) << c.name;
}

TEST_F(Days, NewDaysAndTheirLabelsAcrossClockChanges)
{
    // The second time is that of the message before; without one, a day always starts. After that
    // the calendar date decides, not the distance: nearly 24 hours within 10 May start nothing,
    // one minute over midnight does.
    EXPECT_TRUE(startsNewDay(at(2026, 5, 10, 12, 0), std::nullopt, berlin));
    EXPECT_FALSE(startsNewDay(at(2026, 5, 10, 23, 59), at(2026, 5, 10, 0, 0), berlin));
    EXPECT_TRUE(startsNewDay(at(2026, 5, 11, 0, 0), at(2026, 5, 10, 23, 59), berlin));

    struct Case {
        const char* name;
        std::int64_t sent;
        std::int64_t now;
        QString english;
    };
    // Days are counted by calendar date. From the midnight of 28 March to that of 30 March there
    // are only 47 hours, which whole division by 24 would turn into one day and a wrong
    // "Yesterday". The year is added when it differs from the current one, and a future date is
    // written out like an old one.
    const std::vector<Case> cases = {
        {"same day", at(2026, 5, 10, 0, 1), at(2026, 5, 10, 23, 58), QStringLiteral("Today")},
        // Clocks went forward on 29 March: the midnights lie 23 hours apart.
        {"the day after clocks go forward", at(2026, 3, 28, 23, 30), at(2026, 3, 29, 23, 0),
         QStringLiteral("Yesterday")},
        {"two days over the spring change", at(2026, 3, 28, 1, 0), at(2026, 3, 30, 0, 30), QStringLiteral("March 28")},
        // Clocks went back on 25 October: 25 hours between the midnights.
        {"the day after clocks go back", at(2026, 10, 25, 0, 30), at(2026, 10, 26, 0, 10),
         QStringLiteral("Yesterday")},
        {"two days over the autumn change", at(2026, 10, 24, 23, 0), at(2026, 10, 26, 0, 10),
         QStringLiteral("October 24")},
        {"an earlier year", at(2025, 12, 31, 23, 0), at(2026, 1, 2, 9, 0), QStringLiteral("December 31, 2025")},
        {"the future", at(2026, 6, 1, 9, 0), at(2026, 5, 10, 9, 0), QStringLiteral("June 1")},
        {"time zero", 0, at(2026, 5, 10, 9, 0), QStringLiteral("January 1, 1970")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dayLabel(c.sent, en, QStringLiteral("en"), c.now, berlin), c.english) << c.name;
    EXPECT_EQ(dayLabel(at(2026, 3, 28, 1, 0), de, QStringLiteral("de"), at(2026, 3, 30, 0, 30), berlin),
              QStringLiteral("28. März"));
    EXPECT_EQ(dayLabel(at(2026, 3, 28, 23, 30), de, QStringLiteral("de"), at(2026, 3, 29, 23, 0), berlin),
              de.dateYesterday());
    EXPECT_EQ(formatSkeleton(at(2026, 3, 28, 1, 0), "yMMMM", QStringLiteral("en"), berlin), QStringLiteral("March 2026"));
}

TEST(Unseen, CountsWhatArrivedAfterTheMarkFromOthers)
{
    const std::vector<ChatMessage> list = {msg(1, 7), msg(2, 7), msg(3, 8), msg(4, 1), msg(5, 8)};
    struct Case {
        const char* name;
        std::uint64_t mark;
        std::optional<std::uint64_t> me;
        Unseen result;
    };
    // The result is the count and the id of the first message counted. With mark 1 and user 1,
    // messages 2, 3 and 5 count and 4 is the user's own, which gives {3, 2}. Without a user
    // nothing can be left out as one's own, so 4 counts as well.
    const std::vector<Case> cases = {
        {"nothing newer", 5, 1, {0, std::nullopt}},
        {"three from others and one of mine", 1, 1, {3, 2}},
        {"without a user every message counts", 1, std::nullopt, {4, 2}},
        {"only mine newer", 4, 4, {1, 5}},
        {"a mark of 0 counts all", 0, 1, {4, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unseenSince(list, c.mark, c.me), c.result) << c.name;
    EXPECT_EQ(unseenSince({}, 0, 1), (Unseen{0, std::nullopt}));
}

TEST(Unseen, BadgeText)
{
    EXPECT_EQ(unseenText(1), QStringLiteral("1"));
    EXPECT_EQ(unseenText(99), QStringLiteral("99"));
    // 99 is the last number written out; from 100 on the text stays the same, so the badge doesn't
    // grow wider.
    EXPECT_EQ(unseenText(100), QStringLiteral("99+"));
    EXPECT_EQ(unseenText(5000), QStringLiteral("99+"));
}

}  // namespace
}  // namespace kestu
