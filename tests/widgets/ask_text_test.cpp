/*
 * Opens the askText prompt over a real window, works it with simulated keys and clicks, and checks
 * what its future answers. Confirming gives the trimmed text, skipping gives an empty string, and
 * every other way out tried here gives no value. The fixture's ask() opens the prompt and lets
 * pending work run, after which the tests find its parts by object name. The rule for when
 * confirming is allowed, askTextReady, is also checked alone from a table.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "app/core/locale.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

TEST(AskTextReady, FollowsTheBlankAndUnchangedRules)
{
    struct Case {
        QString text;
        QString initial;
        bool allowEmpty;
        bool ready;
    };
    // Text is compared after trimming, so " Work  " still counts as the unchanged "Work".
    // allowEmpty makes blank text acceptable, both for a fresh prompt and for clearing an initial
    // value.
    const Case cases[] = {
        {"", "", false, false},          {"   ", "", false, false},
        {" Work ", "", false, true},     {"", "", true, true},
        {"Work", "Work", false, false},  {" Work  ", "Work", false, false},
        {"Work 2", "Work", false, true}, {"", "Work", true, true},
        {"", "Work", false, false},
    };
    for (const Case& c : cases) {
        AskTextOptions options;
        options.initial = c.initial;
        options.allowEmpty = c.allowEmpty;
        EXPECT_EQ(askTextReady(c.text, options), c.ready)
            << "'" << c.text.toStdString() << "' initial '" << c.initial.toStdString() << "'";
    }
}

class AskTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no animation, button states can be checked directly after a key or click.
        Pressable::setAnimationDuration(0);
        window.resize(480, 600);
        window.show();
        // Simulated input needs a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    Future<std::optional<QString>> ask(AskTextOptions options = {})
    {
        auto future = futureOf(askText(&window, QStringLiteral("Save"), QStringLiteral("Name"),
                                       QStringLiteral("Folder name"), std::move(options)));
        // Lets the prompt finish opening, so that callers can look up its parts at once.
        tests::FakeClock::settle();
        return future;
    }

    // Null when no prompt is open. button() and field() search inside the result, so they may be
    // called only while one is.
    QWidget* overlay() const { return window.findChild<QWidget*>(QStringLiteral("askText")); }
    Pressable* button(const char* name) const { return overlay()->findChild<Pressable*>(QLatin1String(name)); }
    InsetField* field() const { return overlay()->findChild<InsetField*>(QStringLiteral("askTextField")); }

    void tap(QWidget* target) { QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center()); }

    QWidget window;
};

TEST_F(AskTextTest, ConfirmAnswersTheTrimmedTextAndEnterConfirmsOneLine)
{
    auto answer = ask();
    ASSERT_NE(overlay(), nullptr);
    EXPECT_FALSE(button("askTextConfirm")->isActive());
    QTest::keyClicks(field()->lineEdit(), "  Reading list  ");
    EXPECT_TRUE(button("askTextConfirm")->isActive());
    QTest::keyClick(field()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(tests::settles(answer));
    // The spaces typed on both sides are gone, while the one between the words stays.
    EXPECT_EQ(answer.result(), std::optional<QString>(QStringLiteral("Reading list")));
    // The overlay may outlast the answer for a moment, so its removal is waited for.
    EXPECT_TRUE(tests::waitUntil([this] { return overlay() == nullptr; }));
}

TEST_F(AskTextTest, AnUnchangedInitialTextCannotBeConfirmedUntilItChanges)
{
    AskTextOptions options;
    options.initial = QStringLiteral("Work");
    auto answer = ask(options);
    EXPECT_EQ(field()->text(), QStringLiteral("Work"));
    EXPECT_FALSE(button("askTextConfirm")->isActive());
    QTest::keyClick(field()->lineEdit(), Qt::Key_Return);  // not ready: nothing happens
    EXPECT_FALSE(answer.isDone());
    QTest::keyClicks(field()->lineEdit(), "s");
    EXPECT_TRUE(button("askTextConfirm")->isActive());
    // Deleting the "s" brings back "Work" and disables the button again: what counts is the
    // difference from the initial text, not whether anything was typed.
    QTest::keyClick(field()->lineEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(button("askTextConfirm")->isActive());
    QTest::keyClicks(field()->lineEdit(), " 2");
    tap(button("askTextConfirm"));
    ASSERT_TRUE(tests::settles(answer));
    EXPECT_EQ(answer.result(), std::optional<QString>(QStringLiteral("Work 2")));
}

TEST_F(AskTextTest, TheLeftButtonCancelsOrSkipsAndAnOutsideClickOrEscapeAnswersNone)
{
    {
        auto answer = ask();
        tap(button("askTextLeft"));
        ASSERT_TRUE(tests::settles(answer));
        EXPECT_EQ(answer.result(), std::nullopt);
    }
    {
        AskTextOptions options;
        options.skip = QStringLiteral("Skip");
        auto answer = ask(options);
        QTest::keyClicks(field()->lineEdit(), "typed");
        tap(button("askTextLeft"));
        ASSERT_TRUE(tests::settles(answer));
        // An empty string, not a missing value: this is how a caller tells skipping from
        // cancelling. The typed text is dropped.
        EXPECT_EQ(answer.result(), std::optional<QString>(QString()));
    }
    {
        AskTextOptions options;
        options.skip = QStringLiteral("Skip");
        auto answer = ask(options);
        // A point near the corner hits the overlay beside the card. Offering a skip does not
        // change the outcome: clicking outside still answers none.
        QTest::mouseClick(overlay(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        ASSERT_TRUE(tests::settles(answer));
        EXPECT_EQ(answer.result(), std::nullopt);
    }
    {
        auto answer = ask();
        QTest::keyClick(overlay(), Qt::Key_Escape);
        ASSERT_TRUE(tests::settles(answer));
        EXPECT_EQ(answer.result(), std::nullopt);
    }
}

TEST_F(AskTextTest, SeveralLinesTakeEnterAsANewLineAndTheLimitCutsAPaste)
{
    AskTextOptions options;
    // More than one line makes the field a QPlainTextEdit, so textEdit() is used here where the
    // other tests use lineEdit().
    options.maxLines = 3;
    options.maxLength = 10;
    auto answer = ask(options);
    QPlainTextEdit* edit = field()->textEdit();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "ab");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, "cd");
    EXPECT_FALSE(answer.isDone());
    EXPECT_EQ(field()->text(), QStringLiteral("ab\ncd"));
    edit->insertPlainText(QStringLiteral("efghijklmnop"));
    // The line break counts towards the limit: "ab", the break and "cd" make 5 characters, so only
    // the 5 letters "efghi" of the paste fit into 10.
    EXPECT_EQ(field()->text(), QStringLiteral("ab\ncdefghi"));
    tap(button("askTextConfirm"));
    ASSERT_TRUE(tests::settles(answer));
    EXPECT_EQ(answer.result(), std::optional<QString>(QStringLiteral("ab\ncdefghi")));
}

// Worded by readers, an open prompt takes a new language at once: its
// title, explanation, hint and both buttons; it still answers.
TEST_F(AskTextTest, AnOpenPromptTakesTheNewLanguageFromItsReaders)
{
    QString language = QStringLiteral("en");
    // Makes a reader that looks at language each time it is called, by reference. language must
    // therefore outlive the open prompt.
    const auto word = [&language](const char* en, const char* de) {
        return [&language, en, de] { return QString::fromUtf8(language == QLatin1String("de") ? de : en); };
    };
    AskTextOptions options;
    options.messageOf = word("Why?", "Warum?");
    options.skipOf = word("Skip", "Weiter");
    auto answer = futureOf(askText(&window, word("Save", "Sichern"), word("Name", "Name eingeben"),
                                   word("Folder name", "Ordnername"), std::move(options)));
    tests::FakeClock::settle();
    const auto texts = [this] {
        QStringList shown;
        for (const QLabel* label : overlay()->findChildren<QLabel*>())
            shown << label->text();
        return shown;
    };
    // Hides the fixture's button(), because here the wording is wanted and label() belongs to
    // LabelButton.
    const auto button = [this](const char* name) {
        return overlay()->findChild<LabelButton*>(QLatin1String(name))->label();
    };
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Folder name"), QStringLiteral("Why?")}));
    EXPECT_EQ(field()->lineEdit()->placeholderText(), QStringLiteral("Name"));

    language = QStringLiteral("de");
    // Changing the variable alone tells the prompt nothing; this signal makes it call its readers
    // again. The checks follow without any waiting, so the update has to happen within the signal.
    Q_EMIT localeNotifier().changed();
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Ordnername"), QStringLiteral("Warum?")}));
    EXPECT_EQ(field()->lineEdit()->placeholderText(), QStringLiteral("Name eingeben"));
    EXPECT_EQ(button("askTextLeft"), QStringLiteral("Weiter"));
    EXPECT_EQ(button("askTextConfirm"), QStringLiteral("Sichern"));

    QTest::keyClicks(field()->lineEdit(), "Trips");
    tap(overlay()->findChild<LabelButton*>(QStringLiteral("askTextConfirm")));
    ASSERT_TRUE(tests::settles(answer));
    EXPECT_EQ(answer.result(), std::optional<QString>(QStringLiteral("Trips")));
}

// Uses a host window of its own, made with new, because the test deletes it while the prompt is
// open.
TEST_F(AskTextTest, AWindowClosedUnderThePromptAnswersNone)
{
    auto* host = new QWidget;
    host->resize(300, 300);
    host->show();
    auto answer = futureOf(askText(host, QStringLiteral("OK"), {}, QStringLiteral("Title")));
    tests::FakeClock::settle();
    delete host;
    // The future must still complete when its window goes, or code waiting for the answer would
    // hang.
    ASSERT_TRUE(tests::settles(answer));
    EXPECT_EQ(answer.result(), std::nullopt);
}

}  // namespace
}  // namespace kestu
