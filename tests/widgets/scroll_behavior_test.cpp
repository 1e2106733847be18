/*
 * Checks the scroll bars that the program-wide style gives to scroll areas and text views. The
 * fixture installs the style before each test, and most tests then build a 200 × 200 view around
 * content of a chosen size and read the bar's geometry, visibility or range. The drag test sends
 * mouse events to a live bar, while the painting test skips the event path and has the style draw
 * into an image whose pixels it counts. The numbers hang together: content 1000 high in a view of
 * 200 gives a range of 800 and a thumb of 40.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOptionSlider>

#include "app/theme/theme.h"
#include "app/widgets/scroll_behavior.h"

namespace kestu {
namespace {

// The style is set on the application and outlives a single test, so SetUp calls install() again
// for each one; that works because a repeated call leaves the style in place.
class ScrollBehaviorTest : public ::testing::Test {
protected:
    void SetUp() override { KestuScrollBehavior::install(); }

    // A view of `content` at 200 × 200, shown and laid out.
    std::unique_ptr<QScrollArea> view(QSize content, Qt::LayoutDirection direction = Qt::LeftToRight)
    {
        // The caller owns the area, and the area takes over `inside` through setWidget, so
        // dropping the returned pointer frees both.
        auto area = std::make_unique<QScrollArea>();
        area->setLayoutDirection(direction);
        area->setFrameShape(QFrame::NoFrame);
        auto* inside = new QWidget;
        inside->setMinimumSize(content);
        area->setWidget(inside);
        area->resize(200, 200);
        area->show();
        // Handles the posted layout and show events; without it the bars' visibility, range and
        // place could still be those from before the layout.
        QApplication::processEvents();
        return area;
    }
};

TEST_F(ScrollBehaviorTest, OneStyleForTheWholeProgramInstalledOnce)
{
    auto* style = QApplication::style();
    ASSERT_TRUE(qobject_cast<KestuScrollBehavior*>(style));
    KestuScrollBehavior::install();
    EXPECT_EQ(QApplication::style(), style) << "a second call changes nothing";
}

TEST_F(ScrollBehaviorTest, TheVerticalBarLiesOverTheContentAtTheEdgeOfReading)
{
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        const auto area = view({150, 1000}, direction);
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible()) << "content taller than the view";
        EXPECT_EQ(area->viewport()->width(), 200) << "the bar takes no room";
        // The bar need not be a direct child of the area, so its corner is mapped into the area's
        // coordinates before it is compared with the edges. QRect::right() is the last column
        // inside, so a bar flush with the right edge of a 200 px view gives 199.
        const QRect at(bar->mapTo(area.get(), QPoint(0, 0)), bar->size());
        EXPECT_EQ(at.width(), KestuScrollBehavior::kExtent);
        if (direction == Qt::LeftToRight)
            EXPECT_EQ(at.right(), 199);
        else
            EXPECT_EQ(at.left(), 0);
        // 1000 of content less the 200 in view leaves 800 to scroll. The full viewport height
        // counts.
        EXPECT_EQ(bar->maximum(), 800);
    }
}

TEST_F(ScrollBehaviorTest, NoBarWhereNothingScrollsVerticallyAndNeverAHorizontalOne)
{
    struct Case {
        QSize content;
        bool vertical;
    };
    // The middle case is wide but not tall: it overflows sideways only, and neither bar may show.
    // The last overflows both ways and gets just the vertical one, with the viewport still 200
    // high.
    for (const Case c : {Case{{150, 150}, false}, Case{{1000, 150}, false}, Case{{1000, 1000}, true}}) {
        // Packs both sides into one number for the failure message: 1000 × 150 reads as 10000150.
        SCOPED_TRACE(c.content.width() * 10000 + c.content.height());
        const auto area = view(c.content);
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        EXPECT_EQ(area->viewport()->height(), 200);
        EXPECT_EQ(area->verticalScrollBar()->isVisible(), c.vertical);
    }
    // Asked for outright, a horizontal bar still has no room to show in.
    const auto area = view({1000, 150});
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QApplication::processEvents();
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    // Hiding the bar must not take away its range, since the range is what lets the content move
    // sideways.
    EXPECT_GT(area->horizontalScrollBar()->maximum(), 0) << "the content still scrolls sideways";
}

TEST_F(ScrollBehaviorTest, TheThumbCanBeDraggedAndNoArrowButtonsExist)
{
    const auto area = view({150, 1000});
    QScrollBar* bar = area->verticalScrollBar();
    // The option is filled by hand from the bar's present state because the style is asked
    // directly for its rectangles, outside any paint event.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = bar->value();
    option.rect = bar->rect();
    auto* style = bar->style();
    const QRect thumb = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    EXPECT_EQ(thumb.top(), 0) << "no arrow above";
    // View height times page over content height: 200 * 200 / 1000 = 40, which leaves 200 - 40 =
    // 160 for the thumb to travel.
    EXPECT_EQ(thumb.height(), 200 * 200 / 1000);
    for (const auto arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());

    // The press has to land on the thumb itself, as a press on the groove beside it would not
    // start a drag. Its centre is 20 px down.
    const QPointF grip = QRectF(thumb).center();
    QMouseEvent press(QEvent::MouseButtonPress, grip, bar->mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    const QPointF down = grip + QPointF(0, 80);  // 80 of the 160 the thumb can travel
    // A move is triggered by no button but reports the left one as held; the release below is the
    // other way round. Without the held button the bar would not take the move as part of a drag.
    QMouseEvent move(QEvent::MouseMove, down, bar->mapToGlobal(down), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, down, bar->mapToGlobal(down), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
    // Half the travel is half the range: 80 / 160 * 800 = 400. The content's y is the negative of
    // the value.
    EXPECT_EQ(bar->value(), 400);
    EXPECT_EQ(area->widget()->y(), -400) << "the content followed";
}

// The thumb in the skin's text colour while it is of use, nothing otherwise.
TEST_F(ScrollBehaviorTest, TheThumbIsPaintedInTheSkinOnlyWhileOfUse)
{
    // This bar has no scroll area around it, so range and page are set by hand to the numbers of
    // the views above. It is not shown either; only the style's drawing is under test.
    QScrollBar bar(Qt::Vertical);
    bar.resize(KestuScrollBehavior::kExtent, 200);
    bar.setRange(0, 800);
    bar.setPageStep(200);
    const QColor text = skinOf(&bar).text;
    struct Case {
        const char* name;
        QStyle::State state;
        int thickness;  // 0: nothing drawn
    };
    const Case cases[] = {
        {"idle", QStyle::State_None, 0},
        {"scrolling", QStyle::State_On, KestuScrollBehavior::kThin},
        {"under the pointer", QStyle::State_MouseOver, KestuScrollBehavior::kThick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStyleOptionSlider option;
        option.initFrom(&bar);
        // initFrom() copies the widget's real state, which could include the pointer being over
        // it. Both flags are cleared first so that each case decides alone.
        option.state = (option.state & ~(QStyle::State_MouseOver | QStyle::State_On)) | c.state;
        option.orientation = Qt::Vertical;
        option.minimum = 0;
        option.maximum = 800;
        option.pageStep = 200;
        option.sliderPosition = 0;
        option.rect = bar.rect();
        QImage picture(bar.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; starting from transparent makes any alpha above 0
        // proof of paint.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        bar.style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
        // Painting must be finished before the picture is read.
        painter.end();
        int painted = 0;  // columns with paint, across the thumb's middle
        QColor seen;
        for (int x = 0; x < picture.width(); ++x) {
            // The thumb is 200 * 200 / (800 + 200) = 40 high and starts at 0, so row 20 crosses
            // its middle, away from its ends. Row 150, read further down, lies well below it.
            const QColor pixel = picture.pixelColor(x, 20);
            if (pixel.alpha() > 0) {
                ++painted;
                seen = pixel;
            }
        }
        if (c.thickness == 0) {
            EXPECT_EQ(painted, 0);
            continue;
        }
        EXPECT_EQ(painted, c.thickness);
        EXPECT_EQ(picture.pixelColor(0, 20).alpha(), 0) << "lies at the far edge";
        EXPECT_EQ(picture.pixelColor(picture.width() - 4, 150).alpha(), 0) << "the thumb covers only its page";
        // Leaves the alpha out, so a translucent thumb can still match the text colour.
        // Premultiplied 8-bit storage rounds the channels of soft pixels, which the tolerance of 3
        // allows for.
        const QColor unpremultiplied = QColor::fromRgbF(seen.redF(), seen.greenF(), seen.blueF());
        EXPECT_NEAR(unpremultiplied.red(), text.red(), 3);
        EXPECT_NEAR(unpremultiplied.green(), text.green(), 3);
        EXPECT_NEAR(unpremultiplied.blue(), text.blue(), 3);
    }
}

// A text view builds its own scroll bars without QScrollArea, so this shows that the style reaches
// them too: the viewport keeps all 200 px and the bar has the same extent.
TEST_F(ScrollBehaviorTest, TextViewsGetTheSameBar)
{
    QPlainTextEdit edit;
    edit.setFrameShape(QFrame::NoFrame);
    edit.setPlainText(QString(QStringLiteral("line\n")).repeated(200));
    edit.resize(200, 200);
    edit.show();
    QApplication::processEvents();
    ASSERT_TRUE(edit.verticalScrollBar()->isVisible());
    EXPECT_EQ(edit.viewport()->width(), 200);
    EXPECT_EQ(edit.verticalScrollBar()->width(), KestuScrollBehavior::kExtent);
}

}  // namespace
}  // namespace kestu
