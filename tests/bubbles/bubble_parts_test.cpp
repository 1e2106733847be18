/*
 * Checks the small parts that sit in or under a chat bubble: call labels, bot buttons, reaction
 * chips, the time row and the strip for picking a reaction. The grid and the chip flow store no
 * width, so boxes, hit tests and painting must be given the same one to agree. Painting is checked
 * by drawing into an off-screen image and counting pixels where the text was measured to be. The
 * strip test alone relies on stored state, the recent emoji, and so runs under a fixture with a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/screens/chat/bubble_parts.h"
#include "app/screens/chat/reaction_strip.h"
#include "kestu_message.pb.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

TEST(CallRow, DurationsAndLabels)
{
    const struct {
        // Wide enough for a negative input, which is shown as zero, and for the largest 32-bit
        // count: 4294967295 s is 1193046 h, 28 min and 15 s. Hours appear from 3600 on and are
        // neither padded nor wrapped into days.
        std::int64_t seconds;
        const char* want;
    } durations[] = {{0, "0:00"}, {59, "0:59"}, {60, "1:00"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"},
                     {-5, "0:00"}, {4294967295LL, "1193046:28:15"}};
    for (const auto& d : durations)
        EXPECT_EQ(callDuration(d.seconds), QString::fromLatin1(d.want)) << d.seconds;

    // Declined and failed calls also have missed set, so both must be tested before it. The 30
    // seconds on the missed rows must not show up in the label.
    const struct {
        bool missed, mine;
        std::uint32_t seconds;
        const char* want;
        bool declined = false;
        bool failed = false;
    } labels[] = {
        {true, true, 30, "No answer"},
        {true, false, 30, "Missed call"},
        {false, true, 3725, "Outgoing call · 1:02:05"},
        {false, false, 0, "Incoming call · 0:00"},
        // The callee declined: the same word for the caller and the callee.
        {true, true, 0, "Declined", true},
        {true, false, 0, "Declined", true},
        // It failed before an answer: neither missed nor unanswered.
        {true, true, 0, "Call failed", false, true},
        {true, false, 0, "Call failed", false, true},
    };
    for (const auto& l : labels) {
        CallLog call;
        call.set_missed(l.missed);
        call.set_declined(l.declined);
        call.set_failed(l.failed);
        call.set_duration_s(l.seconds);
        // The wanted text holds a "·", which takes two bytes in UTF-8, so Latin-1 decoding would
        // not match; the durations above are plain ASCII.
        EXPECT_EQ(callLabel(call, l.mine), QString::fromUtf8(l.want)) << l.want;
    }
}

TEST(BotButtons, TwoToARowAndALoneLastOneFullWidth)
{
    BotButtonGrid grid{{"A", "B", "C"}};
    // The width splits into 100 + 6 + 100. Rows are 36 high with the same gap of 6, so the second
    // starts at 42.
    const auto boxes = grid.boxes(206);
    // Stops the test here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], QRectF(0, 0, 100, 36));
    EXPECT_EQ(boxes[1], QRectF(106, 0, 100, 36));
    EXPECT_EQ(boxes[2], QRectF(0, 42, 206, 36));
    // 36 + 6 + 36: no gap is added after the last row.
    EXPECT_EQ(grid.height(206), 78);
    EXPECT_EQ(grid.buttonAt(QPointF(150, 10), 206), 1);
    EXPECT_EQ(grid.buttonAt(QPointF(103, 10), 206), std::nullopt);  // the gap
    // This x lies in the right-hand column, so it hits button 2 only because the lone last button
    // spans the full width.
    EXPECT_EQ(grid.buttonAt(QPointF(190, 60), 206), 2);
    EXPECT_EQ(BotButtonGrid{{"only"}}.boxes(120).front(), QRectF(0, 0, 120, 36));
    // With no rows there is no gap to subtract either, so the height is 0 and not -6.
    EXPECT_EQ(BotButtonGrid{}.height(100), 0);
}

// The count and the number of reactors are set apart, so a test can make them disagree, as a
// server list shorter or longer than its count would.
ReactionChip chip(int count, int reactors)
{
    ReactionChip c{QStringLiteral("👍"), count, false, {}};
    for (int i = 0; i < reactors; ++i)
        c.reactors.emplace_back(QStringLiteral("R%1").arg(i), 0);
    return c;
}

TEST(ReactionChips, CountsAfterTheAvatars)
{
    // The number covers those without an avatar: 5 with 2 avatars leaves "+3". With no avatars the
    // plain count is shown, but a single reaction gets no number. At most three avatars are drawn,
    // so 300 leaves 297. If the list is longer than the count, as with 2 and 300, the list's
    // length is used.
    const struct {
        int count, reactors;
        const char* want;
    } cases[] = {
        {5, 2, "+3"}, {5, 0, "5"}, {1, 0, ""}, {2, 2, ""}, {0, 0, ""},
        // Hundreds of reactors: a few avatars, the rest counted.
        {300, 300, "+297"}, {2, 300, "+297"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chip(c.count, c.reactors).countText(), QString::fromLatin1(c.want)) << c.count << "/" << c.reactors;

    ChatMessage m;
    Reaction* r = m.add_reactions();
    r->set_emoji("❤️");
    r->set_count(2);
    r->set_mine(true);
    User* u = r->add_reactors();
    // No display name is set, so the reactor's label falls back to the handle with an "@".
    u->set_username("zed");
    m.add_reactions()->set_emoji("🔥");
    const auto chips = reactionChips(m);
    ASSERT_EQ(chips.size(), 2u);  // the server's order, unsorted
    EXPECT_EQ(chips[0].emoji, QStringLiteral("❤️"));
    EXPECT_TRUE(chips[0].mine);
    EXPECT_EQ(chips[0].reactors.front().first, QStringLiteral("@zed"));
    EXPECT_EQ(chips[1].emoji, QStringLiteral("🔥"));
}

TEST(ReactionChips, FlowWrapsWithinItsWidthAndHitsChips)
{
    ReactionFlow flow;
    // The remainder gives 0 to 3 reactors in turn, so the chips differ in width and the wrapping
    // is not tried on equal boxes only.
    for (int i = 0; i < 12; ++i)
        flow.chips.push_back(chip(3, i % 4));
    const auto boxes = flow.boxes(200);
    for (const QRectF& b : boxes)
        EXPECT_LE(b.right(), 200.01);
    // Being taller than one chip proves that the flow wrapped; the width check alone would not.
    EXPECT_GT(flow.size(200).height(), ReactionFlow::kChipHeight);
    EXPECT_EQ(flow.chipAt(boxes[5].center(), 200), 5);
    EXPECT_EQ(flow.chipAt(QPointF(-1, -1), 200), std::nullopt);

    // A chip of hundreds of reactors stays inside the flow.
    ReactionFlow crowd{{chip(900, 900)}};
    EXPECT_LE(crowd.boxes(120).front().width(), 120);
    QImage canvas(300, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    // Nothing is compared after this call; it makes sure that a chip with 900 reactors can be
    // painted at all.
    crowd.paint(p, QPointF(), 120, skinNotifier().value());
}

// Lit pixels (any channel above the clear background) inside `box`.
int litIn(const QImage& image, const QRect& box)
{
    int lit = 0;
    // The box is cut to the image, so callers may pass one that hangs over the edge. QRect's right
    // and bottom are inclusive, hence the "<=".
    for (int y = std::max(0, box.top()); y <= std::min(image.height() - 1, box.bottom()); ++y)
        for (int x = std::max(0, box.left()); x <= std::min(image.width() - 1, box.right()); ++x)
            lit += qAlpha(image.pixel(x, y)) > 40 ? 1 : 0;
    return lit;
}

// The time under a bubble, the "edited" mark and a chip's count are drawn
// where their row measured them, in a right-to-left language as well.
TEST(BubbleTexts, TheTimeTheEditedMarkAndAChipsCountStayWhereMeasuredRightToLeft)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        for (const bool edited : {false, true}) {
            const TimeRow row{edited, QStringLiteral("03:16"), std::nullopt};
            // Far wider than the row, so text pushed to the other side in a right-to-left layout
            // still lands on the canvas and is counted as stray.
            QImage canvas(1200, 30, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            painter.setLayoutDirection(direction);
            row.paint(painter, QPointF(10, 5), skinNotifier().value());
            // Painting must be finished before the image's pixels are read.
            painter.end();
            const QSizeF size = row.size();
            // The width is cut to whole pixels and one is added, so a fractional last column still
            // counts as inside. The stray check starts one further column along, which leaves room
            // for a soft edge.
            const QRect measured(10, 5, int(size.width()) + 1, int(size.height()));
            EXPECT_GT(litIn(canvas, measured), 10) << "edited " << edited;
            EXPECT_EQ(litIn(canvas, QRect(measured.right() + 2, 0, 1200, 30)), 0) << "edited " << edited;
        }

        ReactionFlow flow{{chip(5, 0)}};
        QImage canvas(300, 60, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setLayoutDirection(direction);
        flow.paint(painter, QPointF(), 300, skinNotifier().value());
        painter.end();
        // The emoji takes the chip's start (its padding and 18 px); the
        // count follows it inside the chip.
        const QRectF box = flow.boxes(300).front();
        // Starts 28 px into the chip, past the padding, the emoji and 2 px more. The 3 px insets
        // leave out the rim, which could otherwise be counted as text.
        const QRect countSide = box.adjusted(8 + 18 + 2, 3, -3, -3).toRect();
        int bright = 0;  // the count's light strokes on the dark chip
        // Unlike litIn(), this loop does not clip; it relies on the chip, painted at the origin,
        // fitting into the 300 by 60 canvas.
        for (int y = countSide.top(); y <= countSide.bottom(); ++y)
            for (int x = countSide.left(); x <= countSide.right(); ++x)
                bright += qGray(canvas.pixel(x, y)) > 110 && qAlpha(canvas.pixel(x, y)) > 200 ? 1 : 0;
        EXPECT_GT(bright, 5);
    }
}

// GoogleTest builds a new fixture for each test, so the folder lives for one test body. The first
// expectations need it to start without recent emoji.
class ReactionStripTest : public ::testing::Test {
protected:
    tests::TempAppFolder folder;
};

TEST_F(ReactionStripTest, RecentsFirstToppedUpByTheDefaults)
{
    const QStringList defaults{"👍", "❤️", "🔥", "😂", "😮", "😢"};
    EXPECT_EQ(quickReactions({}), defaults);
    // The recents keep their order and the defaults fill up to six. "😮" is not repeated, and "😢"
    // no longer fits.
    EXPECT_EQ(quickReactions({"😮", "🎉"}), (QStringList{"😮", "🎉", "👍", "❤️", "🔥", "😂"}));
    const QStringList eight{"a", "b", "c", "d", "e", "f", "g", "h"};
    EXPECT_EQ(quickReactions(eight), eight.mid(0, 6));

    int more = 0;
    QString picked;
    // Both callbacks hold references to the locals above, which must therefore outlive the strip.
    ReactionStrip strip([&](const QString& e) { picked = e; }, [&] { ++more; });
    // The strip is never shown, so no layout sizes it; the cells and clicks below need a real
    // size.
    strip.resize(strip.sizeHint());
    EXPECT_EQ(strip.emoji(), defaults);
    const auto cells = strip.cells();
    // Six emoji and the plus cell, which is last at index 6.
    ASSERT_EQ(cells.size(), 7);
    auto click = [&](QPointF at) {
        QMouseEvent down(QEvent::MouseButtonPress, at, strip.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        // sendEvent() delivers before it returns, so the results can be checked right after a
        // click without an event loop.
        QCoreApplication::sendEvent(&strip, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, strip.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(&strip, &up);
    };
    click(cells[2].center());
    EXPECT_EQ(picked, QStringLiteral("🔥"));
    click(cells[6].center());
    EXPECT_EQ(more, 1);
    // The callback only sets picked, so it is the strip itself that records the choice.
    EXPECT_EQ(recentEmoji(), QStringList{"🔥"});  // the plus cell records nothing

    // A new strip picks up the stored recent. "🔥" moves from third place to the front and is not
    // listed twice, so the size stays six.
    ReactionStrip next([](const QString&) {}, [] {});
    EXPECT_EQ(next.emoji().front(), QStringLiteral("🔥"));
    EXPECT_EQ(next.emoji().size(), 6);
}

}  // namespace
}  // namespace kestu
