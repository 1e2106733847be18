#include <gtest/gtest.h>

#include <optional>

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/widgets/ask_text.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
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

// A sheet over the window that answers Escape from anywhere in it (as the
// members sheet does), and what is opened over it.
class EscapeSheet : public WindowModal {
public:
    explicit EscapeSheet(QWidget* window)
        : WindowModal(window, Look{.atBottom = true, .maxWidth = 400}, 0)
    {
        auto* column = new QVBoxLayout(card());
        owner = new QWidget(card());
        owner->setMinimumHeight(200);
        column->addWidget(owner);
        new EscapeCloses(this, [this] { answer(0); });
        open();
    }
    QWidget* owner = nullptr;
};

void pressEscape(QWidget* window)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, Qt::Key_Escape);
    QCoreApplication::processEvents();
}

// Escape closes the top layer only, wherever the keyboard focus is: a
// question or a prompt over a sheet goes first, and the sheet still answers
// the next press.
TEST(WindowModalTest, EscapeClosesOnlyTheTopLayer)
{
    QWidget window;
    window.resize(480, 640);
    auto* behind = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        const char* name;
        bool prompt;        // a text prompt over the sheet, else a question
        bool focusBehind;   // the focus handed back under both
    };
    for (const Case& c : {Case{"question", false, false}, Case{"prompt", true, false},
                          Case{"question, focus left behind", false, true}}) {
        SCOPED_TRACE(c.name);
        QPointer<EscapeSheet> sheet = new EscapeSheet(&window);
        std::optional<QCoro::Task<std::optional<QString>>> asking;
        QPointer<Question> question;
        if (c.prompt)
            asking.emplace(askText(sheet->owner, QStringLiteral("Ban"), QStringLiteral("Reason"), QStringLiteral("Ban?")));
        else
            question = new Question(&window);
        QCoreApplication::processEvents();
        ASSERT_EQ(shownLayers(&window).size(), 2);
        QWidget* top = shownLayers(&window).last();
        EXPECT_NE(top, sheet.data());
        EXPECT_TRUE(isTopLayer(top));
        EXPECT_FALSE(isTopLayer(sheet));
        if (c.focusBehind)
            behind->setFocus();
        pressEscape(&window);
        EXPECT_FALSE(top->isVisible()) << "the top layer closes";
        ASSERT_TRUE(sheet) << "the sheet under it stays";
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(isTopLayer(sheet));
        pressEscape(&window);
        EXPECT_TRUE(!sheet || !sheet->isVisible()) << "the next press closes the sheet";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shownLayers(&window).isEmpty());
    }
}

// A prompt asked for a sheet that goes meanwhile goes with it, answering
// nothing: left standing, its button would act for nobody.
TEST(WindowModalTest, APromptGoesWithTheSheetItWasAskedFor)
{
    QWidget window;
    window.resize(480, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* sheet = new EscapeSheet(&window);
    auto answer = futureOf(askText(sheet->owner, QStringLiteral("Ban"), QStringLiteral("Reason"), QStringLiteral("Ban?")));
    QCoreApplication::processEvents();
    ASSERT_EQ(shownLayers(&window).size(), 2);
    delete sheet;
    ASSERT_TRUE(tests::settles(answer, 2000));
    EXPECT_EQ(answer.result(), std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shownLayers(&window).isEmpty());
    EXPECT_TRUE(window.findChildren<QWidget*>(QStringLiteral("askText")).isEmpty());
}

}  // namespace
}  // namespace kestu
