#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

#include <QCoro/QCoroSignal>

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

}  // namespace
}  // namespace kestu
