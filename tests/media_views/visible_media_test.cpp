/*
 * Checks how VisibilityDetector measures the visible share of a widget and how VisibleMedia turns
 * it into reports of true and false. The fixture builds a window over a long column, moves that
 * column by hand and steps a fake clock. Reports of a move fall due as the clock advances, so the
 * tests advance it before they look; fraction() and the application's state changes answer at
 * once.
 */
#include <vector>

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include "app/media_views/visible_media.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

// A window with a scroll area 300 high over a column 2000 high; the medium
// is a 100-high box at y = 1000 of the column.
class VisibleMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        area = new QScrollArea(&window);
        area->setGeometry(0, 0, 400, 300);
        // Without a frame and scroll bars the viewport is the full 400x300, which the fractions in
        // the tests count on.
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        column = new QWidget;
        column->resize(380, 2000);
        area->setWidget(column);
        medium = new QWidget(column);
        medium->setGeometry(0, 1000, 200, 100);
        window.show();
    }

    void scrollTo(int y)
    {
        column->move(0, -y);
        clock.advance(VisibilityDetector::reportEveryMs);
    }

    // Declared before the window, so it is there before the widgets and is destroyed after them.
    tests::FakeClock clock;
    QWidget window;
    QScrollArea* area = nullptr;
    QWidget* column = nullptr;
    QWidget* medium = nullptr;
};

TEST_F(VisibleMediaTest, FractionFollowsClippingAncestors)
{
    VisibilityDetector detector(medium, {});
    struct Case {
        int scroll;
        double fraction;
    };
    const Case cases[] = {
        {0, 0.0},      // below the viewport
        {750, 0.5},    // half inside from below (viewport 750..1050)
        {850, 1.0},    // wholly inside
        {1050, 0.5},   // half gone above
        {1100, 0.0},   // just gone
        {1099, 0.01},  // one row left
    };
    for (const Case& c : cases) {
        column->move(0, -c.scroll);
        EXPECT_NEAR(detector.fraction(), c.fraction, 1e-6) << "scrolled to " << c.scroll;
    }
}

TEST_F(VisibleMediaTest, ReportsOnlyChangesAndHonoursPageWindowAndApplication)
{
    std::vector<bool> reports;
    new VisibleMedia(medium, [&](bool v) { reports.push_back(v); });
    clock.advance(0);
    EXPECT_TRUE(reports.empty()) << "starts off screen: false is not repeated";

    scrollTo(850);
    scrollTo(860);  // still visible: nothing new
    ASSERT_EQ(reports, std::vector<bool>({true}));

    scrollTo(0);
    EXPECT_EQ(reports, std::vector<bool>({true, false}));
    scrollTo(850);

    window.hide();
    clock.advance(VisibilityDetector::reportEveryMs);
    window.show();
    clock.advance(VisibilityDetector::reportEveryMs);

    // Hidden and Suspended both count as not visible, so the second adds no report. The full list
    // below reads: scrolled in, out, in, window hidden, shown, application hidden, active.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationSuspended);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(reports, std::vector<bool>({true, false, true, false, true, false, true}));
}

TEST_F(VisibleMediaTest, AnotherPageHidesIt)
{
    QStackedWidget pages;
    auto* page = new QWidget;
    auto* picture = new QWidget(page);
    picture->setGeometry(10, 10, 50, 50);
    pages.addWidget(page);
    pages.addWidget(new QWidget);
    pages.resize(200, 200);
    pages.show();
    std::vector<bool> reports;
    auto* visible = new VisibleMedia(picture, [&](bool v) { reports.push_back(v); });
    clock.advance(0);
    pages.setCurrentIndex(1);
    clock.advance(VisibilityDetector::reportEveryMs);
    pages.setCurrentIndex(0);
    clock.advance(VisibilityDetector::reportEveryMs);
    EXPECT_EQ(reports, std::vector<bool>({true, false, true}));

    // A page told it is not current (one frame later).
    visible->setPageCurrent(false);
    // Still three reports: the change is put off and arrives within the next 16 ms.
    EXPECT_EQ(reports.size(), 3u);
    clock.advance(16);
    EXPECT_EQ(reports, std::vector<bool>({true, false, true, false}));
}

TEST_F(VisibleMediaTest, MeasuresAtMostEvery120msAndNeverAfterItIsGone)
{
    int measured = 0;
    VisibilityDetector detector(medium, [&](double) { ++measured; });
    clock.advance(0);
    ASSERT_EQ(measured, 1);
    // Ten moves in 100 ms: one measurement, at the end of the 120 ms.
    for (int i = 0; i < 10; ++i) {
        // The scroll goes from 800 to 890, and the box at 1000 to 1100 stays wholly inside the
        // viewport throughout, so the late measurement gives 1.0. The ten steps take 100 ms, and
        // the 20 ms after them complete the interval.
        column->move(0, -(800 + 10 * i));
        clock.advance(10);
    }
    EXPECT_EQ(measured, 1);
    clock.advance(20);
    EXPECT_EQ(measured, 2);
    EXPECT_NEAR(detector.reported(), 1.0, 1e-6);

    int calls = 0;
    auto* media = new VisibleMedia(medium, [&](bool) { ++calls; });
    // The move would make a measurement due, but the object is deleted before the clock runs, so
    // its pending work must go with it.
    column->move(0, -5000);
    delete media;
    clock.advance(1000);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kestu
