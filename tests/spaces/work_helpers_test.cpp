/*
 * Checks small helpers that turn work item data into display text: which column counts as done,
 * how assignees are named and how a time of day is written. They are called directly with literal
 * values and need no session.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include "app/spaces/work_helpers.h"
#include "kestu_auth.pb.h"

namespace kestu {
namespace {

// The match is exact and case-sensitive, so "Done" isn't recognised. Without a match the last
// column is used, and an empty list gives an empty string.
TEST(WorkHelpers, DoneColumn)
{
    EXPECT_EQ(doneWorkColumn({"todo", "done", "later"}), "done");
    EXPECT_EQ(doneWorkColumn({"todo", "later"}), "later");
    EXPECT_EQ(doneWorkColumn({"Done", "later"}), "later");
    EXPECT_EQ(doneWorkColumn({}), "");
}

User member(std::uint64_t id, const char* username, const char* name)
{
    User user;
    user.set_id(id);
    user.set_username(username);
    user.set_name(name);
    return user;
}

TEST(WorkHelpers, AssigneeNamesFollowTheIds)
{
    const std::vector<User> members = {member(1, "ann", "Ann Lee"), member(2, "bob", ""), member(3, "cy", "Cy")};
    // Order and duplicates are kept. 42 isn't a member and falls back to its number, and 2 has no
    // name and falls back to the username.
    const std::vector<std::uint64_t> ids = {3, 42, 2, 1, 3};
    EXPECT_EQ(assigneeNames(ids, members), (QStringList{"Cy", "#42", "@bob", "Ann Lee", "Cy"}));
    EXPECT_TRUE(assigneeNames({}, members).isEmpty());
    // The largest 64-bit value, which would print as -1 if it passed through a signed type.
    const std::uint64_t big[] = {18446744073709551615ULL};
    EXPECT_EQ(assigneeNames(big, {}), QStringList{"#18446744073709551615"});
}

TEST(WorkHelpers, ClockFollowsTheLocale)
{
    // Built without a zone, so it is local time and the test holds on any machine.
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(15, 7, 42));
    EXPECT_EQ(formatClock(afternoon, QLocale(QLocale::German, QLocale::Germany)), "15:07");
    const QString english = formatClock(afternoon, QLocale(QLocale::English, QLocale::UnitedStates));
    // Start and end are checked apart because the space before PM varies between versions of the
    // locale data.
    EXPECT_TRUE(english.startsWith("3:07")) << english.toStdString();
    EXPECT_TRUE(english.contains("PM")) << english.toStdString();

    // A time given in another zone is shown in local time.
    const QDateTime utc = afternoon.toUTC();
    EXPECT_EQ(formatClock(utc, QLocale(QLocale::German, QLocale::Germany)), "15:07");
}

}  // namespace
}  // namespace kestu
