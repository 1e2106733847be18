// The sheets laid over a chat window: the keys reach an opened sheet, so
// Escape closes it even when the focus was elsewhere in the window, while a
// view that took the focus into its own field keeps it.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/screens/chat/chat_sheet.h"

namespace kestu::tests {
namespace {

TEST(ChatSheetKeys, EscapeClosesASheetOpenedWhileTheFocusWasInTheWindow)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.resize(600, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), field);

    QPointer<ChatSheet> sheet = openChatSheet(field, new QWidget, ChatSheetLook{0, true, 560});
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == sheet);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet) << "Escape closed the sheet";

    // A view that focused its own field keeps it; Escape there still closes.
    auto* view = new QWidget;
    auto* own = new QLineEdit(view);
    (new QVBoxLayout(view))->addWidget(own);
    own->setFocus();
    QPointer<ChatSheet> second = openChatSheet(field, view, ChatSheetLook{0, true, 560});
    own->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), own);
    QTest::keyClick(own, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
}

}  // namespace
}  // namespace kestu::tests
