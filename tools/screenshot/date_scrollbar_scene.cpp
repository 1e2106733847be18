// The date scrollbar over a gallery-like grid: 400 of 1,200 pictures loaded,
// newest first, one a day. The thumb shows after a small scroll; --state
// drag=1 holds it a fifth of the way down with the month label beside it.
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>

#include "app/screens/chat/date_scrollbar.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

constexpr int kTotal = 1200;
constexpr int kLoaded = 400;

QIcon tile(int index)
{
    QPixmap picture(88, 88);
    QColor colour = QColor::fromHsv((index * 37) % 360, 90, 200);
    picture.fill(colour);
    QPainter p(&picture);
    p.setPen(colour.darker(130));
    p.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    return QIcon(picture);
}

class ScrollbarBoard : public Board {
public:
    ScrollbarBoard()
    {
        grid = new QListWidget;
        grid->setViewMode(QListView::IconMode);
        grid->setMovement(QListView::Static);
        grid->setResizeMode(QListView::Adjust);
        grid->setIconSize(QSize(88, 88));
        grid->setGridSize(QSize(96, 96));
        grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        grid->setFrameShape(QFrame::NoFrame);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setStyleSheet(QStringLiteral("background: transparent;"));
        for (int i = 0; i < kLoaded; ++i)
            grid->addItem(new QListWidgetItem(tile(i), QString()));
        DateScrollbar::Source source;
        source.totalCount = kTotal;
        source.loadedCount = kLoaded;
        source.dateOf = [](int index) -> std::optional<QDate> {
            if (index >= kLoaded)
                return std::nullopt;
            return QDate(2026, 12, 1).addDays(-index);
        };
        source.loadThrough = [](int) -> QCoro::Task<void> { co_return; };
        bar = new DateScrollbar(grid, std::move(source), 0, 0, this);
    }

    QListWidget* grid;
    DateScrollbar* bar;

protected:
    void resizeEvent(QResizeEvent*) override { bar->setGeometry(rect()); }
};

QWidget* build(const SceneOptions&) { return new ScrollbarBoard; }

void prepare(QWidget* widget, const SceneOptions& options)
{
    auto* board = static_cast<ScrollbarBoard*>(widget);
    QApplication::processEvents();
    if (options.state.value(QStringLiteral("drag")) == QLatin1String("1")) {
        board->bar->beginDrag();
        // A fifth of the way down: within the loaded part, so the label
        // has a date to show.
        board->bar->dragTo(22 + 0.2 * (board->height() - 44));
    } else {
        // A small scroll shows the thumb where the loaded part puts it.
        QScrollBar* scroll = board->grid->verticalScrollBar();
        scroll->setValue(scroll->maximum() / 3);
    }
    // Past the thumb's fade-in.
    QEventLoop wait;
    QTimer::singleShot(300, &wait, &QEventLoop::quit);
    wait.exec();
}

}  // namespace

KESTU_SCENE(QStringLiteral("date-scrollbar"),
            {QStringLiteral("the date scrollbar over a grid of 1,200 pictures, 400 loaded; --state drag=1: dragged "
                            "with the month label"),
             QSize(420, 800), build, prepare});

}  // namespace kestu::screenshot
