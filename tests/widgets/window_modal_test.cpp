#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"
#include "tests/support/await.h"

namespace kestu {
namespace {

class Question : public WindowModal {
public:
    explicit Question(QWidget* window)
        : WindowModal(window, Look{}, -1)
    {
        open();
    }
};

QCoro::Task<int> answerOf(Question* question)
{
    const int answer = co_await qCoro(question, &WindowModal::answered);
    co_return answer;
}

// A wait that spins the event loop flushes deferred deletions on their own;
// the task awaiting the answer still gets it.
TEST(WindowModalTest, AnAwaitedAnswerArrivesWhenDeletionsAreFlushedFirst)
{
    QWidget window;
    window.resize(480, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPointer<Question> question = new Question(&window);
    auto answer = futureOf(answerOf(question));
    question->answer(3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(tests::settles(answer, 2000));
    EXPECT_EQ(answer.result(), 3);
    EXPECT_TRUE(tests::waitUntil([&] { return question.isNull(); }, 2000)) << "the modal goes after answering";
}

// An answered modal gives the keyboard back to the control that opened it,
// with its ring when the keyboard had brought it there, and to nothing when
// that control has gone meanwhile: never, as if by Tab, to the next one.
TEST(WindowModalTest, AnAnswerHandsTheFocusBackToWhereItWas)
{
    Pressable::setAnimationDuration(0);
    QWidget window;
    window.resize(480, 640);
    auto* column = new QVBoxLayout(&window);
    auto* first = new Pressable;
    auto* second = new Pressable;
    for (Pressable* pressable : {first, second}) {
        pressable->setFocusPolicy(Qt::StrongFocus);
        pressable->setMinimumSize(100, 40);
        pressable->setOnTap([] {});
        column->addWidget(pressable);
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case {
        const char* name;
        Qt::FocusReason reason;
        bool openerGone;
        bool ring;
    };
    for (const Case& c : {Case{"by pointer", Qt::MouseFocusReason, false, false},
                          Case{"by keyboard", Qt::TabFocusReason, false, true},
                          Case{"opener gone", Qt::TabFocusReason, true, false}}) {
        SCOPED_TRACE(c.name);
        auto* opener = new Pressable;
        opener->setFocusPolicy(Qt::StrongFocus);
        opener->setMinimumSize(100, 40);
        opener->setOnTap([] {});
        column->insertWidget(0, opener);
        opener->show();
        opener->setFocus(c.reason);
        ASSERT_TRUE(opener->hasFocus());
        auto* question = new Question(&window);
        EXPECT_TRUE(question->hasFocus());
        if (c.openerGone)
            delete opener;
        question->answer(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(first->isFocusShown());
        EXPECT_FALSE(second->isFocusShown());
        if (c.openerGone) {
            EXPECT_EQ(QApplication::focusWidget(), nullptr);
        } else {
            EXPECT_TRUE(opener->hasFocus());
            EXPECT_EQ(opener->isFocusShown(), c.ring);
            delete opener;
        }
    }
}

class FixedSheet : public WindowModal {
public:
    FixedSheet(QWidget* window, int cardHeight)
        : WindowModal(window, Look{.atBottom = true, .maxWidth = 400}, -1)
    {
        auto* column = new QVBoxLayout(card());
        column->addWidget(new QWidget(card()));
        card()->setFixedHeight(cardHeight);
        open();
    }
};

// A bottom card of a fixed height stands on the window's bottom edge: placed
// by its content's smaller wish it hung past the edge, its end unseen.
TEST(WindowModalTest, ABottomCardOfAFixedHeightEndsAtTheWindowsEdge)
{
    QWidget window;
    window.resize(480, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* sheet = new FixedSheet(&window, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->card()->height(), 600);
    EXPECT_EQ(sheet->card()->geometry().bottom(), sheet->height() - 1);
    EXPECT_EQ(sheet->card()->y(), sheet->height() - 600);
    sheet->answer(0);
}

}  // namespace
}  // namespace kestu
