// The people picker in both modes and the people sheet: the pool filtered
// locally with the signed-in user first, the server asked after a pause with
// only people offered, the excluded never offered, and the sheet's answer.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/screens/activity/user_picker.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/widgets/inset_field.h"
#include "tests/activity/activity_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Types, scrolls and picks in the people picker, then compares the ids it offers with the expected
// ones, on a fake server and a fake clock. A picker built with a pool filters it locally; one
// built with std::nullopt sends the text to the server. type() edits the field and lets the pause
// pass, after which results() can be read. Picks arrive through the callback in picked, while the
// people sheet answers through the awaited result of pickPeople. PeoplePool is checked on its own,
// without a widget, against Qt's case-blind search.
class UserPickerTest : public ActivityFixture {
protected:
    void SetUp() override
    {
        ActivityFixture::SetUp();
        // The answer mixes kinds whatever the query is, so the picker itself has to drop the group
        // and the channel.
        server.on(Envelope::kSearchRequest, [](const Envelope& request) {
            const std::string q = request.search_request().query();
            return searchReply({hit("group", 50, "Group " + q), hit("user", 202, "Boris", "boris"),
                                hit("user", 303, "Clara", "clara"), hit("channel", 60, "News")});
        });
    }
    // The signed-in user stands third here, so finding 101 first in the results proves that the
    // picker moved it. 505 has no name and can be found by its username alone.
    std::vector<User> pool() const
    {
        return {makeUser(202, "boris", "Boris Petrov"), makeUser(404, "dana", "Dana Scully"), anna,
                makeUser(505, "eve_x", "")};
    }
    static std::vector<std::uint64_t> ids(const std::vector<SearchResult>& results)
    {
        std::vector<std::uint64_t> out;
        for (const SearchResult& r : results)
            out.push_back(r.id());
        return out;
    }
    // As the user types: select all, erase, type the text.
    void type(UserPicker& picker, const QString& text)
    {
        QLineEdit* edit = picker.field()->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::keyClicks(edit, text);
        // The clock is fake, so the pause after typing ends only when it is advanced; without this
        // a server search would not start.
        clock.advance(UserPicker::kPauseMs);
        FakeClock::settle();
    }
    std::vector<SearchResult> picked;
};

// The pool folds its names once; what it keeps for a query is what a
// case-blind search of each name keeps, letters outside ASCII and outside
// the first plane too.
TEST(PeoplePoolTest, AQueryKeepsWhatACaseBlindSearchOfEachNameKeeps)
{
    const QStringList names = {QStringLiteral("Élodie Durand"), QStringLiteral("ΣΟΦΙΑ Παππά"), QStringLiteral("Straße Ölberg"),
                               QStringLiteral("İlker Işık"), QStringLiteral("Анна Каренина"), QStringLiteral("𐐀𐐁 Deseret"),
                               QStringLiteral("plain ascii")};
    std::vector<User> people;
    for (qsizetype i = 0; i < names.size(); ++i) {
        User user;
        user.set_id(std::uint64_t(100 + i));
        user.set_name(names[i].toStdString());
        user.set_username("u" + std::to_string(i));
        people.push_back(user);
    }
    const PeoplePool pool(people);
    const QStringList queries = {QStringLiteral("élodie"), QStringLiteral("ÉLO"), QStringLiteral("σοφια"), QStringLiteral("ΠΑΠΠΆ"),
                                 QStringLiteral("STRASSE"), QStringLiteral("straße"), QStringLiteral("ölb"), QStringLiteral("i̇lker"),
                                 QStringLiteral("IŞIK"), QStringLiteral("АННА"), QStringLiteral("𐐨𐐩"), QStringLiteral("PLAIN"),
                                 QStringLiteral("U3"), QStringLiteral("nobody")};
    for (const QString& query : queries) {
        SCOPED_TRACE(query.toStdString());
        // The expected indexes come from QString::contains and not from a written list, so the
        // pool has to agree with Qt even on pairs such as STRASSE and Straße. They are positions
        // in people, in rising order: U3 is found through the username u3 and gives index 3.
        std::vector<std::size_t> expected;
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i].contains(query, Qt::CaseInsensitive) ||
                QString::fromStdString(people[std::size_t(i)].username()).contains(query, Qt::CaseInsensitive))
                expected.push_back(std::size_t(i));
        EXPECT_EQ(pool.filter(query, {}, 0), expected);
    }
    // Exclusion goes by user id, not by index: 100 is the id of the first person, whom this same
    // query found in the loop above.
    EXPECT_EQ(pool.filter(QStringLiteral("élodie"), {100}, 0), std::vector<std::size_t>{}) << "an excluded one stays out";
}

TEST_F(UserPickerTest, PoolModeFiltersLocallyWithTheSignedInUserFirst)
{
    UserPicker picker(pool(), [this](const SearchResult& r) { picked.push_back(r); }, {404}, std::nullopt, 320);
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return !picker.results().empty(); }));
    // 101 comes first although it is third in the pool; the others keep the pool's order, without
    // the excluded 404.
    EXPECT_EQ(ids(picker.results()), (std::vector<std::uint64_t>{101, 202, 505}));

    // Name and username both count, and spaces around the text do not. For "e", 202 stays because
    // of Petrov and 505 because of eve_x, while "_x" matches as plain text.
    const struct {
        const char* typed;
        std::vector<std::uint64_t> offered;
    } cases[] = {
        {"bOrIs", {202}},      {"PETROV", {202}}, {"  ann ", {101}}, {"e", {202, 505}},
        {"dana", {}},           // excluded even when typed for
        {"scully", {}},        {"_x", {505}},     {"nobody", {}},    {"", {101, 202, 505}},
    };
    for (const auto& c : cases) {
        type(picker, QString::fromUtf8(c.typed));
        EXPECT_EQ(ids(picker.results()), c.offered) << c.typed;
    }
    // type() let the pause run out for each case, so a search wrongly sent in pool mode would be
    // counted here.
    EXPECT_EQ(count(Envelope::kSearchRequest), 0u);

    // A new exclusion set or pool filters again at once.
    picker.setExcluded({101});
    // The new set replaces the old one: 404 is offered again and 101 is gone. The field is empty
    // after the last case, so nothing else narrows the list.
    EXPECT_EQ(ids(picker.results()), (std::vector<std::uint64_t>{202, 404, 505}));
    picker.setPool(std::vector<User>{makeUser(606, "finn", "Finn")});
    EXPECT_EQ(ids(picker.results()), (std::vector<std::uint64_t>{606}));
}

TEST_F(UserPickerTest, PoolPickHandsThePersonOverAndEmptiesTheField)
{
    UserPicker picker(pool(), [this](const SearchResult& r) { picked.push_back(r); }, {}, std::nullopt, 320);
    picker.show();
    type(picker, QStringLiteral("dana"));
    ASSERT_EQ(picker.results().size(), 1u);
    picker.pick(0);
    ASSERT_EQ(picked.size(), 1u);
    // A person from the pool is handed over in the same form as a server hit, with the name as
    // title and the username as handle.
    EXPECT_EQ(picked[0].kind(), "user");
    EXPECT_EQ(picked[0].title(), "Dana Scully");
    EXPECT_EQ(picked[0].handle(), "dana");
    EXPECT_TRUE(picker.text().isEmpty());
    // With the field empty the whole pool is back, Dana included: the picker does not exclude what
    // was picked, that is up to its owner.
    ASSERT_TRUE(waitUntil([&] { return picker.results().size() == 4; }));
}

// A long pool makes rows only in and around the view: scrolled far down,
// the rows there are made, each in its person's place, and a tap on one
// picks that person.
TEST_F(UserPickerTest, ALongPoolMakesRowsOnlyAroundTheView)
{
    std::vector<User> many;
    for (int i = 0; i < 500; ++i)
        many.push_back(makeUser(1000 + i, "user" + std::to_string(i), "Person " + std::to_string(i)));
    // Leaving out 1007 gives 499 results and moves the later people up by one: row 6 is 1006, row
    // 7 is 1008, and so row 300 is 1301.
    UserPicker picker(many, [this](const SearchResult& r) { picked.push_back(r); }, {1000 + 7}, std::nullopt, 240);
    picker.resize(400, 320);
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return picker.results().size() == 499 && !picker.rows().empty(); }));
    // Five rows in view, a screen's worth on either side.
    EXPECT_LE(picker.rows().size(), 16u);
    EXPECT_EQ(picker.rows().front()->geometry().top(), 0);

    auto* scroll = picker.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A scroll bar clamps its value to its range, so before the content is laid out the jump below
    // would end at 0.
    ASSERT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    const int rowHeight = picker.rows().front()->height();
    scroll->verticalScrollBar()->setValue(300 * rowHeight);
    EXPECT_LE(picker.rows().size(), 16u);
    QWidget* shown = nullptr;
    // rows() holds just the rows that exist now, so its index is not the person's index. Row 300
    // is found by its place in the content, at 300 row heights from the top.
    for (QWidget* row : picker.rows())
        if (row->geometry().top() == 300 * rowHeight)
            shown = row;
    ASSERT_NE(shown, nullptr) << "the row in view is made";
    EXPECT_EQ(shown->width(), scroll->viewport()->width());
    QTest::mouseClick(shown, Qt::LeftButton);
    ASSERT_EQ(picked.size(), 1u);
    // Row 300 of the offered: the excluded 1007 stands before it no more.
    EXPECT_EQ(picked[0].id(), 1000u + 301);
    EXPECT_EQ(picked[0].title(), "Person 301");
}

TEST_F(UserPickerTest, ServerModeOffersOnlyPeopleNotExcludedAndEmptyTextAsksNothing)
{
    // Passing std::nullopt for the pool is what selects the server mode.
    UserPicker picker(std::nullopt, [this](const SearchResult& r) { picked.push_back(r); }, {303}, std::nullopt, 220);
    picker.show();
    type(picker, QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return !picker.loading() && !picker.results().empty(); }));
    // Of the four hits, 50 and 60 are not people and 303 is excluded, which leaves 202.
    EXPECT_EQ(ids(picker.results()), (std::vector<std::uint64_t>{202}));
    EXPECT_EQ(count(Envelope::kSearchRequest), 1u);

    type(picker, QString());
    EXPECT_TRUE(picker.results().empty());
    EXPECT_FALSE(picker.loading());
    // The pause passed again after the erasing, yet the count is still 1: an empty field clears
    // the list without a request.
    EXPECT_EQ(count(Envelope::kSearchRequest), 1u);

    type(picker, QStringLiteral("bo"));
    ASSERT_TRUE(waitUntil([&] { return !picker.results().empty(); }));
    picker.pick(0);
    // Picking empties the field, and in this mode an empty field means an empty list, where pool
    // mode would show everyone again.
    EXPECT_TRUE(picker.results().empty());
    EXPECT_TRUE(picker.text().isEmpty());
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].id(), 202u);
}

TEST_F(UserPickerTest, PeopleSheetOffersThePickedNoMoreUntilRemovedAndReturnsOnDone)
{
    QWidget window;
    window.resize(500, 800);
    window.show();

    // Done with changes: the picked list.
    auto asking = pickPeople(&window, pool(), {makeUser(202, "boris", "Boris Petrov")}, QStringLiteral("Attendees"));
    PeopleSheet* sheet = nullptr;
    // pickPeople hands back only the pending answer, so the sheet is looked up among the window's
    // children once it is there.
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PeopleSheet*>()) != nullptr; }));
    UserPicker* picker = sheet->picker();
    ASSERT_TRUE(waitUntil([&] { return picker->results().size() == 3; }));
    EXPECT_EQ(ids(picker->results()), (std::vector<std::uint64_t>{101, 404, 505}));
    picker->pick(1);  // Dana
    // The sheet keeps its chosen people out of the picker: 202 was chosen from the start, and with
    // 404 added two of the four remain.
    ASSERT_TRUE(waitUntil([&] { return picker->results().size() == 2; }));
    EXPECT_EQ(ids(picker->results()), (std::vector<std::uint64_t>{101, 505}));
    sheet->remove(202);
    // Removing someone offers them again at once, in their old place in the pool's order.
    EXPECT_EQ(ids(picker->results()), (std::vector<std::uint64_t>{101, 202, 505}));
    // The pointer turns null when the sheet is destroyed. Waiting for that keeps the next
    // findChild from returning the old sheet.
    QPointer<PeopleSheet> first(sheet);
    sheet->pressDone();
    const auto chosen = await(std::move(asking));
    ASSERT_TRUE(waitUntil([&] { return !first; }));
    ASSERT_TRUE(chosen.has_value());
    ASSERT_EQ(chosen->size(), 1u);
    EXPECT_EQ((*chosen)[0].id(), 404u);
    EXPECT_EQ((*chosen)[0].name(), "Dana Scully");

    // Done without changes: the initial list.
    auto again = pickPeople(&window, std::nullopt, {anna}, QStringLiteral("People"));
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PeopleSheet*>()) != nullptr; }));
    QPointer<PeopleSheet> second(sheet);
    sheet->pressDone();
    const auto same = await(std::move(again));
    ASSERT_TRUE(waitUntil([&] { return !second; }));
    ASSERT_TRUE(same.has_value());
    ASSERT_EQ(same->size(), 1u);
    EXPECT_EQ((*same)[0].id(), anna.id());

    // Closed otherwise: none, whatever was picked.
    auto dropped = pickPeople(&window, pool(), {}, QStringLiteral("People"));
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PeopleSheet*>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !sheet->picker()->results().empty(); }));
    sheet->picker()->pick(0);
    closeChatSheetOf(sheet);
    // No value means that the sheet was not confirmed, which the caller can tell apart from a
    // confirmed empty list.
    EXPECT_FALSE(await(std::move(dropped)).has_value());
}

}  // namespace
}  // namespace kestu::tests
