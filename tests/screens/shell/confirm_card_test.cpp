/*
 * Opens the confirm card over a plain window and checks its size, its answers and how its body is
 * drawn. ask() starts the card and hands back the pending answer, card() finds the overlay by its
 * object name, and tap() clicks a button inside it. A test holds the future while the card is
 * open, then answers the card and waits for that future to settle.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/widgets/confirm_card.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/window_resizes.h"

namespace kestu {
namespace {

class ConfirmCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        window.resize(480, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    Future<bool> ask()
    {
        auto future = futureOf(askConfirmCard(&window, {QStringLiteral("card"), QStringLiteral("Join?"),
                                                        QStringLiteral("<b>code</b>"), QStringLiteral("Join"),
                                                        QStringLiteral("join"), Qt::blue, Qt::gray}));
        // Lets the card be built, so that card() finds it as soon as ask() returns.
        tests::FakeClock::settle();
        return future;
    }

    QWidget* card() const { return window.findChild<QWidget*>(QStringLiteral("card")); }
    void tap(const char* name)
    {
        auto* target = card()->findChild<Pressable*>(QLatin1String(name));
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    }

    QWidget window;
};

TEST_F(ConfirmCardTest, TheOpenCardFollowsItsWindowsSize)
{
    auto answer = ask();
    QWidget* overlay = card();
    ASSERT_NE(overlay, nullptr);
    QWidget* join = overlay->findChild<Pressable*>(QStringLiteral("join"));
    ASSERT_NE(join, nullptr);
    QWidget* panel = join->parentWidget();
    tests::expectFollowsWindowResizes(&window, overlay, [&](QSize size) {
        // A margin of 24 px on either side until the panel reaches 400: a window 440 wide gives
        // 392, one 480 wide gives 400.
        EXPECT_EQ(panel->width(), std::min(size.width() - 48, 400));
        EXPECT_NEAR(panel->geometry().center().x(), size.width() / 2, 1);
        EXPECT_NEAR(panel->geometry().center().y(), size.height() / 2, 1);
    });
    tap("cancel");
    ASSERT_TRUE(tests::settles(answer));
}

TEST_F(ConfirmCardTest, TheActionAnswersYesAndCancelOrAnOutsideClickAnswersNo)
{
    struct Case {
        const char* how;
        bool expected;
    };
    for (const Case& c : {Case{"join", true}, Case{"cancel", false}, Case{"outside", false}}) {
        SCOPED_TRACE(c.how);
        auto answer = ask();
        ASSERT_NE(card(), nullptr);
        // The point (4, 4) lies outside the centred panel, which leaves at least 24 px on either
        // side.
        if (QByteArray(c.how) == "outside")
            QTest::mouseClick(card(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        else
            tap(c.how);
        ASSERT_TRUE(tests::settles(answer));
        EXPECT_EQ(answer.result(), c.expected);
        // The lookup goes by name, so a card still closing would be taken for the next round's.
        EXPECT_TRUE(tests::waitUntil([this] { return card() == nullptr; }));
    }
}

TEST_F(ConfirmCardTest, TheBodyIsShownAsPlainText)
{
    auto answer = ask();
    bool found = false;
    for (auto* label : card()->findChildren<QLabel*>()) {
        // A label left on Qt's automatic format would read these tags as markup, so the format is
        // checked beside the text.
        if (label->text() == QStringLiteral("<b>code</b>")) {
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(found);
    tap("cancel");
    ASSERT_TRUE(tests::settles(answer));
}

}  // namespace
}  // namespace kestu
