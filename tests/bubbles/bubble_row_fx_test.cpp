// The theme's effects on painted bubble rows: the entrance of a fresh
// message, the decoration growing in beside it, and the own bubbles' fill.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/core/settings.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/message_bubble.h"
#include "app/theme/theme.h"
#include "app/themes/backdrop.h"
#include "app/themes/bubble_fx.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// Counts the repaint requests a row sends while it animates. Tests compare the count before and
// after moving the clock, as that is how frames show without an event loop drawing them. Requests
// to measure again are ignored.
class RowFxCountingHost : public RowHost {
public:
    int repaints = 0;
    void repaint(const ListRow*) override { ++repaints; }
    void remeasure(const ListRow*) override {}
};

class BubbleRowFxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no transition time the skin set by wear() is the one the next render sees, not a
        // blend of the old and the new.
        skinNotifier().setTransitionDuration(0);
        forgetFreshMessages();
    }
    void TearDown() override
    {
        // The skin notifier is shared by the whole process, so a theme worn here would reach the
        // next test unless the plain dark one is put back.
        skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec())));
        forgetFreshMessages();
        resetThemeImages();
    }

    void wear(const ThemeSpec& theme)
    {
        skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(theme, false, true)));
    }
    const KestuSkin& skin() const { return skinNotifier().value(); }

    static MessageRowArgs fresh(std::uint64_t id, bool mine, bool entrance)
    {
        MessageRowArgs a;
        a.message.set_id(id);
        a.message.set_chat_id(5);
        a.message.set_sender_id(7);
        a.message.set_text("a message that has just come in");
        // This is the system clock, not fakeClock: advancing the fake clock moves the animations
        // but leaves the age written into a new message alone.
        a.message.set_sent_at(std::uint64_t(QDateTime::currentSecsSinceEpoch()));
        a.mine = mine;
        a.entrance = entrance;
        return a;
    }

    QImage render(ListRow& row, int width = 600)
    {
        // The measured height sizes both the image and the paint rectangle, so the row has to be
        // measured before it is painted.
        const int h = row.measure(width);
        QImage image(width, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(skin().main);
        QPainter p(&image);
        // The frame time comes from the clock, so rendering one row twice with an advance in
        // between gives two moments of its animation.
        row.paint(p, QRect(0, 0, width, h), RowPaint{&skin(), clock().nowMs()});
        return image;
    }

    tests::TempAppFolder folder;
    tests::FakeClock fakeClock;
    RowFxCountingHost host;
};

// Counts exactly unequal pixels, with no tolerance, in the area both images share. Rows or columns
// that only one image has are not counted, so 0 does not prove equal sizes.
int rowFxDiffering(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

TEST_F(BubbleRowFxTest, AFreshMessageEntersFromNothingAndSettlesWhereItBelongs)
{
    wear(KestuSkin::darkSpec().copyWith({.bubbleEntrance = BubbleEntrance::rise}));
    auto settled = makeBubbleRow(fresh(1, false, false));
    const QImage still = render(*settled);

    auto row = makeBubbleRow(fresh(2, false, true));
    row->setHost(&host);
    QImage blank(still.size(), still.format());
    blank.fill(skin().main);
    EXPECT_EQ(rowFxDiffering(render(*row), blank), 0) << "faded out at the start";
    fakeClock.advance(208);
    EXPECT_GT(host.repaints, 5) << "repainted every frame while it enters";
    const QImage halfway = render(*row);
    EXPECT_GT(rowFxDiffering(halfway, blank), 0);
    EXPECT_GT(rowFxDiffering(halfway, still), 0) << "still lower and fainter than at rest";
    // A full entrance on top of the 208 ms already passed puts the row beyond its end.
    fakeClock.advance(kBubbleEntranceMs);
    EXPECT_EQ(rowFxDiffering(render(*row), still), 0);
    const int repaints = host.repaints;
    fakeClock.advance(200);
    EXPECT_LE(host.repaints, repaints + 1) << "no frames once it has entered";

    // Without live effects it stands at rest at once.
    appSettings().setLiveEffects(false);
    // No clock advance follows: the very first paint has to match the settled image, although the
    // row asks for an entrance.
    auto calm = makeBubbleRow(fresh(3, false, true));
    EXPECT_EQ(rowFxDiffering(render(*calm), still), 0);
    appSettings().setLiveEffects(true);
}

TEST_F(BubbleRowFxTest, TheDecorationGrowsInBesideAFreshBubbleOnly)
{
    wear(KestuSkin::darkSpec().copyWith({.bubbleDecor = BubbleDecor::hearts}));
    // One bubble in three (ids that are multiples of 3) carries it.
    auto plain = makeBubbleRow(fresh(4, true, false));
    // 6 leaves no remainder by 3 and gets the hearts, 4 leaves 1 and stays plain. Both share text
    // and side, so the decoration is what can set them apart.
    auto grown = makeBubbleRow(fresh(6, true, false));
    grown->setHost(&host);
    const QImage plainImage = render(*plain);
    EXPECT_EQ(rowFxDiffering(render(*grown), plainImage), 0) << "not grown at the first paint";
    fakeClock.advance(kBubbleDecorMs + 20);
    EXPECT_GT(rowFxDiffering(render(*grown), plainImage), 20);

    // A message met again later is shown grown at once.
    fakeClock.advance(1000);
    MessageRowArgs later = fresh(9, true, false);
    // An hour is taken off the sending time while entrance stays false as before, so it is the
    // message's age that skips the growth.
    later.message.set_sent_at(later.message.sent_at() - 3600);
    auto old = makeBubbleRow(later);
    EXPECT_GT(rowFxDiffering(render(*old), plainImage), 20);
}

TEST_F(BubbleRowFxTest, OwnBubblesOfAPatternFillWearTheDoodlesAndTheirsDoNot)
{
    const ThemeSpec filled = KestuSkin::darkSpec().copyWith({.bubbleFill = BubbleFill::pattern});
    // Polls until the tile exists; a bubble painted earlier could lack its doodles and the pixel
    // count would fail.
    ASSERT_TRUE(tests::waitUntil([] { return doodleTile(ThemePattern::chat, 0.5, 1).has_value(); }));
    for (bool mine : {true, false}) {
        wear(KestuSkin::darkSpec());
        auto before = makeBubbleRow(fresh(10, mine, false));
        const QImage solid = render(*before);
        wear(filled);
        // Same id, text and side as the row before, so the changed pixels come from the fill.
        auto after = makeBubbleRow(fresh(10, mine, false));
        const int changed = rowFxDiffering(render(*after), solid);
        if (mine)
            EXPECT_GT(changed, 100);
        else
            EXPECT_EQ(changed, 0);
    }
}

}  // namespace
}  // namespace kestu
