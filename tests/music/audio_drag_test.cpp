// A voice message in the chat's message list: a sideways drag over it
// scrubs and plays from where it was let go, a plain click still plays, and
// a drag that begins on text still selects text.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include "app/music/audio_bubble.h"
#include "app/playback/now_playing.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/chat/message_rows.h"
#include "tests/music/music_fixture.h"
#include "tests/support/chat_fixture.h"

namespace kestu::tests {
namespace {

// Shows one text message and one voice message in a real ChatMessagesView and sends it mouse
// events. The controller is the shared one behind nowPlaying(), so the tests read from it what a
// drag or click did.
class AudioDragTest : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        setNowPlaying(std::make_unique<NowPlayingController>(
            [] { return std::make_unique<SilentEngine>(10'000); },
            [](PlayingItem item) -> QCoro::Task<QString> { co_return QStringLiteral("/cache/%1").arg(item.id); }));
        installBubbleRows();
        installAudioBubbles();
        auto text = chatMessage(1, kChat, boris.id(), "a few words to select");
        text.set_sent_at(1'700'000'000);
        auto voice = chatMessage(2, kChat, boris.id());
        voice.set_sent_at(1'700'000'060);
        *voice.mutable_attachment() = audioAttachment(77, "voice_77.ogg", 10'000);
        // The messages have to be in place before open(), so that the chat has them once loaded()
        // succeeds.
        onServer = {text, voice};
        auto& chat = open();
        ASSERT_TRUE(loaded());
        window.resize(600, 700);
        // The window is the parent, but TearDown deletes the view itself. A deleted child leaves
        // its parent, so the window does not delete it again.
        view = new ChatMessagesView(chat, std::nullopt, &window);
        view->resize(600, 700);
        window.show();
        clock.advance(50);
        // The helpers search the laid-out rows by coordinates, so the rows need their final places
        // before a test starts.
        view->layoutNow();
        item = playingItemOf(voice.attachment());
    }
    void TearDown() override
    {
        // The view goes first, while the controller its bubbles use still exists. Only then are
        // the row factory cleared and the controller disposed of and removed.
        delete view;
        setRowFactory({});
        nowPlaying().dispose();
        setNowPlaying(nullptr);
        ChatFixture::TearDown();
    }

    // The leftmost and rightmost points of the row of `messageId` where the
    // row takes a drag, on one line through the middle of what takes it.
    std::pair<QPoint, QPoint> dragSpan(std::uint64_t messageId)
    {
        // Scans the message's row downwards in steps of 2 px until some x takes a drag, then moves
        // 10 px further down to get away from the edge. A second pass along that line finds the
        // last x that takes one.
        std::optional<QPoint> first;
        QPoint last;
        for (const auto& placed : view->laidOut()) {
            const auto hit = view->hitAt(placed.box.center());
            if (!hit || hit->messageId != messageId)
                continue;
            for (int y = placed.box.top(); y <= placed.box.bottom() && !first; y += 2)
                for (int x = placed.box.left(); x <= placed.box.right(); ++x) {
                    const auto at = view->rowAt({x, y});
                    if (at && at->row->dragsAt(at->local, at->width)) {
                        // The scan of this line runs on after the first match, and value_or keeps
                        // the leftmost point.
                        first = first.value_or(QPoint(x, y + 10));
                    }
                }
            if (!first)
                continue;
            for (int x = first->x(); x <= placed.box.right(); ++x) {
                const auto at = view->rowAt({x, first->y()});
                if (at && at->row->dragsAt(at->local, at->width))
                    last = {x, first->y()};
            }
        }
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. On failure both points are (0, 0), and the caller's check of the width
        // stops the test.
        EXPECT_TRUE(first) << "no part of message " << messageId << " takes a drag";
        return {first.value_or(QPoint()), last};
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        // Qt names the button that caused an event apart from the buttons held during it. A move
        // has no causing button, and a release names the left one while the held set is already
        // empty.
        QMouseEvent event(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    QWidget window;
    // Null until SetUp gets that far. If an earlier ASSERT there fails, TearDown still runs, and
    // deleting a null pointer does nothing.
    ChatMessagesView* view = nullptr;
    PlayingItem item;
};

TEST_F(AudioDragTest, ADragOverAVoiceMessageScrubsAndPlaysFromWhereItIsLetGo)
{
    const auto [left, right] = dragSpan(2);
    // The quarter points need enough distance between them for the move to count as a drag and for
    // the fraction to be read within 0.03.
    ASSERT_GT(right.x() - left.x(), 100);
    const QPoint quarter(left.x() + (right.x() - left.x()) / 4, left.y());
    const QPoint threeQuarters(left.x() + 3 * (right.x() - left.x()) / 4, left.y());

    mouse(QEvent::MouseButtonPress, quarter, Qt::LeftButton);
    mouse(QEvent::MouseMove, quarter + QPoint(1, 0), Qt::LeftButton);
    EXPECT_FALSE(nowPlaying().scrubOf(item)) << "a jitter is no drag";
    mouse(QEvent::MouseMove, threeQuarters, Qt::LeftButton);
    ASSERT_TRUE(nowPlaying().scrubOf(item));
    // The pointer went from 0.25 to 0.75. The scrub is the place under the pointer, not the half
    // width it travelled.
    EXPECT_NEAR(*nowPlaying().scrubOf(item), 0.75, 0.03);
    EXPECT_NE(view->rowDragged(), nullptr);
    EXPECT_FALSE(view->textSelection().hasSelection());

    mouse(QEvent::MouseButtonRelease, threeQuarters, Qt::NoButton);
    clock.advance(1);
    // Letting go starts the load and the playback, which finish later, so the test waits for the
    // item to be current and loaded.
    ASSERT_TRUE(waitUntil([&] { return nowPlaying().isCurrent(item) && !nowPlaying().loading(); }));
    EXPECT_TRUE(nowPlaying().isPlaying()) << "the release played, no tap paused it again";
    // 0.75 of 10'000 ms is 7'500, and the tolerance of 300 ms matches the 0.03 allowed for the
    // fraction.
    EXPECT_NEAR(double(nowPlaying().position()), 7'500, 300);
    EXPECT_EQ(view->rowDragged(), nullptr);

    // A click without a move is a tap: it pauses what plays.
    mouse(QEvent::MouseButtonPress, quarter, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, quarter, Qt::NoButton);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !nowPlaying().isPlaying(); }));
}

TEST_F(AudioDragTest, ADragFromTextStillSelectsAndTextTakesNoRowDrag)
{
    std::optional<QPoint> onText;
    for (const auto& placed : view->laidOut()) {
        for (int y = placed.box.top(); y <= placed.box.bottom() && !onText; y += 2)
            for (int x = placed.box.left(); x <= placed.box.right() && !onText; x += 2) {
                const auto at = view->rowAt({x, y});
                if (at && at->row->onText(at->local, at->width))
                    onText = QPoint(x, y);
            }
    }
    // Fatal because the point is dereferenced next.
    ASSERT_TRUE(onText);
    const auto at = view->rowAt(*onText);
    // Text and row drags exclude each other at a point; otherwise a press here could scrub instead
    // of select.
    EXPECT_FALSE(at->row->dragsAt(at->local, at->width));
    mouse(QEvent::MouseButtonPress, *onText, Qt::LeftButton);
    mouse(QEvent::MouseMove, *onText + QPoint(60, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, *onText + QPoint(60, 0), Qt::NoButton);
    EXPECT_TRUE(view->textSelection().hasSelection());
    // The drag selected text and left the controller without an item, so nothing began to play.
    EXPECT_FALSE(nowPlaying().item());
}

}  // namespace
}  // namespace kestu::tests
