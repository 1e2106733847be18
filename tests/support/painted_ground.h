// A ground for a see-through widget whose ticks must paint nothing under
// it: a gradient made once and blitted, so that a part of it painted alone
// is that part of the whole, with a count of its paints.
#pragma once

#include <QtGui/QBackingStore>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace kestu::tests {

struct PaintedGround : QWidget {
    using QWidget::QWidget;
    int paints = 0;
    QImage picture;
    // The gradient over the widget's present size, corner to corner.
    void setFrom(const QColor& from, const QColor& to = QColor(0xc0, 0x70, 0x30))
    {
        picture = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        QLinearGradient fill(0, 0, width(), height());
        fill.setColorAt(0, from);
        fill.setColorAt(1, to);
        p.fillRect(rect(), fill);
    }
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        if (picture.isNull())
            setFrom(QColor(0x20, 0x30, 0x60));
        QPainter(this).drawImage(0, 0, picture);
    }
};

// What the window's picture in memory shows now.
inline QImage shownIn(const QWidget* window)
{
    return static_cast<QImage*>(window->backingStore()->paintDevice())->copy();
}

}  // namespace kestu::tests
