/*
 * Checks that cleanTypedText turns a run of private-use or object-replacement characters into one
 * bullet and leaves other text, emoji included, as it is.
 */
#include <gtest/gtest.h>

#include "app/text/text_clean.h"

namespace kestu::tests {
namespace {

TEST(TextClean, RunsOfPrivateUseCharactersBecomeOneBullet)
{
    // This code point lies above U+FFFF, so QString holds it as two UTF-16 units; those must not
    // become two bullets.
    const QString supplementary = QString::fromUcs4(U"\U000F0001");
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("hi \uE000\uE001\uF8FF there"), QStringLiteral("hi • there")},
        {QStringLiteral("a\uFFFCb"), QStringLiteral("a•b")},
        {QStringLiteral("x") + supplementary + QStringLiteral("\uE000y"), QStringLiteral("x•y")},
        {QStringLiteral("\uE000a\uE000"), QStringLiteral("•a•")},
        {QStringLiteral("plain 👍 text"), QStringLiteral("plain 👍 text")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cleanTypedText(in), out) << in.toStdString();
}

}  // namespace
}  // namespace kestu::tests
