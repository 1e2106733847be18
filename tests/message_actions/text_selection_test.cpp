// One text selection across the list's bubbles: a drag over five bubbles
// selects their texts (no times, no buttons, no card texts) and Ctrl+C copies
// it; a right click over it opens the text menu.
#include <gtest/gtest.h>

#include <map>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/core/locale.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/chat/message_rows.h"
#include "app/screens/chat/text_selection.h"
#include "app/widgets/pointer_menu.h"
#include "tests/support/chat_fixture.h"

namespace kestu::tests {
namespace {

// Fixture with a chat of five short messages shown in a real ChatMessagesView. Tests find points
// on the laid-out text, send mouse events there and read back the selected text or the painted
// pixels.
class TextSelectionTest : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        // The row factory is set before the view exists, so the rows the view builds are bubbles;
        // TearDown takes it back.
        installBubbleRows();
        const char* texts[] = {"alpha one", "bravo two", "charlie three", "delta four", "echo five"};
        // Ids run from 1 to 5 and the senders alternate: Boris has 1, 3 and 5, Anna 2 and 4. They
        // are a minute apart, so a drag crosses bubbles of both people.
        for (std::uint64_t i = 0; i < 5; ++i) {
            auto m = chatMessage(i + 1, kChat, i % 2 ? anna.id() : boris.id(), texts[i]);
            m.set_sent_at(1'700'000'000 + std::int64_t(i) * 60);
            onServer.push_back(m);
        }
        auto& chat = open();
        ASSERT_TRUE(loaded());
        window.resize(600, 900);
        view = new ChatMessagesView(chat, std::nullopt, &window);
        view->resize(600, 900);
        window.show();
        // Time stands still unless moved. The step plus an explicit layout makes sure the rows
        // have their boxes before a test looks for points in them.
        clock.advance(50);
        view->layoutNow();
    }
    void TearDown() override
    {
        // The view was given the chat by reference, so it goes before the base fixture tears down.
        // Deleting it also takes it off the window's list of children, so the window does not
        // delete it again.
        delete view;
        setRowFactory({});
        ChatFixture::TearDown();
    }

    // A point on the text of the row showing `messageId`: its first or its
    // last text point, scanning the row's box.
    QPoint onTextOf(std::uint64_t messageId, bool first)
    {
        std::optional<QPoint> found;
        for (const auto& placed : view->laidOut()) {
            // The centre of a box tells which message the row shows; rows that are no message, or
            // another one, are passed over.
            const auto hit = view->hitAt(placed.box.center());
            if (!hit || hit->messageId != messageId)
                continue;
            // The scan goes line by line, left to right, in steps of two pixels. The first find is
            // therefore the start of the top line, the last one the end of the bottom line.
            for (int y = placed.box.top(); y <= placed.box.bottom(); y += 2) {
                for (int x = placed.box.left(); x <= placed.box.right(); x += 2) {
                    const QPoint p(x, y);
                    const auto at = view->rowAt(p);
                    if (at && at->row->onText(at->local, at->width)) {
                        if (first)
                            return p;
                        found = p;
                    }
                }
            }
        }
        // A helper that returns a value cannot use ASSERT, so a miss is recorded as a failure and
        // the point (0, 0) is returned.
        EXPECT_TRUE(found) << messageId;
        return found.value_or(QPoint());
    }

    // Sends the event straight to the viewport. The buttons argument is what is held down after
    // the event: Left during a drag, none on release. A move names no button of its own, as Qt
    // expects.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    QWidget window;
    ChatMessagesView* view = nullptr;
};

TEST_F(TextSelectionTest, ADragOverFiveBubblesSelectsTheirTextsAndCtrlCCopiesIt)
{
    ASSERT_EQ(view->rowCount(), 5);
    const QPoint from = onTextOf(1, true);
    // Two pixels is the step of the scan, so this point is below the last text point found and no
    // longer on the text: the drag ends just past the message.
    const QPoint to = onTextOf(5, false) + QPoint(0, 2);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Through every bubble on the way, as a hand would.
    for (std::uint64_t id = 2; id <= 5; ++id)
        mouse(QEvent::MouseMove, onTextOf(id, true), Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    // One line per bubble, from top to bottom. The exact match is also what shows that no times or
    // sender names slipped in.
    EXPECT_EQ(view->selectedText(),
              QStringLiteral("alpha one\nbravo two\ncharlie three\ndelta four\necho five"));
    EXPECT_TRUE(view->textSelection().hasSelection());
    // The drag chose nothing: no message got selected by its release.
    EXPECT_FALSE(controller->selecting());
    // Emptied first, so text left from before cannot make the copy look right.
    QGuiApplication::clipboard()->clear();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view->selectedText());

    // A right click over the selection opens the text menu, not the message's.
    mouse(QEvent::MouseButtonPress, onTextOf(3, true), Qt::RightButton, Qt::RightButton);
    // The menu is there after the press alone; no release has been sent.
    PointerMenu* menu = openPointerMenuOf(&window);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->entries().size(), 2u);
    EXPECT_EQ(qobject_cast<PointerMenuEntry*>(menu->entries()[0])->look().title, QStringLiteral("Copy"));
    menu->close();

    // A plain click elsewhere clears it.
    mouse(QEvent::MouseButtonPress, onTextOf(2, true), Qt::LeftButton);
    // The click is on a bubble that was part of the selection: it ends the selection and does not
    // start another.
    mouse(QEvent::MouseButtonRelease, onTextOf(2, true), Qt::NoButton);
    EXPECT_FALSE(view->textSelection().hasSelection());
    EXPECT_TRUE(view->selectedText().isEmpty());
}

// A new language makes every row again: the bubbles the selection runs
// through and from keep their highlight, not only the one it ends in.
TEST_F(TextSelectionTest, TheHighlightStaysOnEveryBubbleWhenTheRowsAreMadeAgain)
{
    mouse(QEvent::MouseButtonPress, onTextOf(1, true), Qt::LeftButton);
    for (std::uint64_t id = 2; id <= 4; ++id)
        mouse(QEvent::MouseMove, onTextOf(id, true), Qt::LeftButton);
    // First to the start of message 4, then to its last text point, so that the bubble where the
    // drag ends is covered in full. Message 5 stays outside as the control.
    mouse(QEvent::MouseMove, onTextOf(4, false), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, onTextOf(4, false), Qt::NoButton);
    ASSERT_TRUE(view->textSelection().hasSelection());
    setLocale(Locale::parse(QStringLiteral("de")));
    clock.advance(50);
    view->layoutNow();
    // The selection itself must survive the new rows; only then does it make sense to compare the
    // paint.
    EXPECT_EQ(view->selectedText(), QStringLiteral("alpha one\nbravo two\ncharlie three\ndelta four"));
    const auto boxOf = [&](std::uint64_t id) {
        for (const auto& placed : view->laidOut())
            if (const auto hit = view->hitAt(placed.box.center()); hit && hit->messageId == id)
                return placed.box;
        return QRect();
    };
    // Pictures of each bubble with the selection on. They are compared with pictures of the same
    // bubbles after clearing, so any difference comes from the highlight.
    std::map<std::uint64_t, QImage> selected;
    for (std::uint64_t id = 1; id <= 5; ++id)
        selected[id] = view->viewport()->grab(boxOf(id)).toImage();
    view->textSelection().clear();
    clock.advance(50);
    view->layoutNow();
    for (std::uint64_t id = 1; id <= 5; ++id) {
        const QImage plain = view->viewport()->grab(boxOf(id)).toImage();
        // The loops below use the same coordinates in both pictures, which needs equal sizes.
        ASSERT_EQ(plain.size(), selected[id].size()) << id;
        // Counts the pixels that differ. Messages 1 to 4 must differ in more than 100, which
        // leaves no room for a stray edge; message 5 must not differ at all.
        int tinted = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                tinted += plain.pixel(x, y) != selected[id].pixel(x, y);
        if (id <= 4)
            EXPECT_GT(tinted, 100) << "message " << id << " lost its highlight";
        else
            EXPECT_EQ(tinted, 0) << "message " << id << " was not selected";
    }
    setLocale(std::nullopt);
}

// The drag runs 40 pixels to the right from the first text point, on one line. "charlie three" has
// 13 characters, so fewer than 13 means that only a part was taken. The check for emptiness is
// needed, since every string starts with an empty one.
TEST_F(TextSelectionTest, ADragWithinOneBubbleSelectsPartOfIt)
{
    const QPoint from = onTextOf(3, true);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPoint(40, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, from + QPoint(40, 0), Qt::NoButton);
    const QString picked = view->selectedText();
    EXPECT_FALSE(picked.isEmpty());
    EXPECT_TRUE(QStringLiteral("charlie three").startsWith(picked)) << picked.toStdString();
    EXPECT_LT(picked.size(), 13);
}

// Works on the selection model alone, with a list made of four functions: key to position,
// position to key, a count of 5000, and a row lookup that finds no built row.
TEST(MessageTextSelectionModel, ManyRowsAndMissingRowsStaySane)
{
    // Rows that are not built (far off screen) add nothing and break nothing.
    MessageTextSelection selection({
        [](const RowKey& key) { return std::optional<int>(int(key.id)); },
        [](int position) { return RowKey{RowKey::message, std::uint64_t(position)}; },
        [] { return 5000; },
        [](int) -> ListRow* { return nullptr; },
    });
    // Starts at the last row and extends upwards to the first, so the end lies before the start
    // and the whole list is in between.
    selection.start({RowKey{RowKey::message, 4999}, 3});
    selection.extendTo({RowKey{RowKey::message, 0}, 2});
    // Active and selected are different things: a drag is under way, but without built rows there
    // is no text, so nothing counts as selected.
    EXPECT_FALSE(selection.hasSelection());
    EXPECT_TRUE(selection.active());
    const auto range = selection.rangeAt(2500);
    EXPECT_TRUE(!range || range->first == range->second) << "an unbuilt row has no text to cover";
    selection.clear();
    EXPECT_FALSE(selection.active());
}

}  // namespace
}  // namespace kestu::tests
