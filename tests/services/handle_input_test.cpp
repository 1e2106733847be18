/*
 * Runs edits through the handle filters, first as plain calls and then through a field that
 * receives key presses, to show that both give lower-case names of at most 32 permitted
 * characters.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/text/handle_input.h"
#include "app/widgets/skeuomorphic.h"

namespace kestu {
namespace {

// The rules in order, as a field applies them to one edit.
QString applied(const QString& before, const QString& after)
{
    QString kept = after;
    // Each rule gets the text before the edit and what the previous rule left of the new text, so
    // the rules build on each other.
    for (const InputFilter& rule : handleFormatters())
        kept = rule(before, kept);
    return kept;
}

TEST(HandleFormattersTest, EditsAreLoweredStrippedAndCapped)
{
    const QString full32(32, QLatin1Char('a'));
    struct Case {
        QString before;
        QString after;
        QString kept;
    };
    // The rows with 31 characters sit just below the cap: `B` still fits as `b`, while a space is
    // stripped and leaves the length at 31.
    const Case cases[] = {
        {"", "Anna", "anna"},
        {"", "ANNA_B", "anna_b"},
        {"", "an na", "anna"},
        {"", "a.b-c@d!", "abcd"},
        {"", "user_42", "user_42"},
        {"", "Ärger", "rger"},
        {"", "émile", "mile"},
        {"", "\t x \n", "x"},
        {full32, full32 + "b", full32},
        {full32.left(31), full32.left(31) + "B", full32.left(31) + "b"},
        {full32.left(31), full32.left(31) + " ", full32.left(31)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applied(c.before, c.after), c.kept) << c.after.toStdString();
}

TEST(HandleFormattersTest, AFieldAppliesThemAsTheUserTypes)
{
    InsetField field({.inputFormatters = handleFormatters()});
    field.show();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("Max Mu-ller_1"));
    EXPECT_EQ(field.text(), QStringLiteral("maxmuller_1"));
    // `insert` brings in text without a key press; the filters must catch that too.
    field.lineEdit()->insert(QStringLiteral("\u00fc"));
    EXPECT_EQ(field.text(), QStringLiteral("maxmuller_1"));
    field.setText({});
    QTest::keyClicks(field.lineEdit(), QString(33, QLatin1Char('Q')));
    EXPECT_EQ(field.text(), QString(32, QLatin1Char('q')));
}

}  // namespace
}  // namespace kestu
