// Text drawn in a rectangle as QPainter::drawText(rect, flags, text) draws
// it (the same lines, offsets and clip), from a layout made once and kept:
// a repaint of a text that did not change shapes nothing again. Off the UI
// thread drawKeptText is drawText.
#pragma once

#include <memory>

#include <QtCore/QRectF>
#include <QtCore/QString>

class QFont;
class QPainter;
class QTextLayout;

namespace kestu {

// One text laid out for a room with the painter's font and direction.
struct LaidText {
    LaidText();
    ~LaidText();
    LaidText(LaidText&&) noexcept;
    LaidText& operator=(LaidText&&) noexcept;

    std::unique_ptr<QTextLayout> layout;
    // The widest line and the lines' height, as drawText aligns them.
    double width = 0;
    double height = 0;
    // Drawn by QPainter::drawText each time: wrapped right-to-left text.
    bool byPainter = false;
    QString text;
};

// Lays `text` out as drawText would in `rect` with `flags`, with the
// painter's font, device and layout direction.
LaidText layOutText(QPainter& painter, const QRectF& rect, int flags, const QString& text);
// Draws what layOutText made, aligned in `rect` as drawText aligns it.
void drawLaidText(QPainter& painter, const LaidText& laid, const QRectF& rect, int flags);

// drawText from a layout kept per text, font, flags, room, direction and
// device resolution; the last 1,024 are kept.
void drawKeptText(QPainter& painter, const QRectF& rect, int flags, const QString& text);
// How many layouts drawKeptText has made (tests).
int keptTextLayouts();

// QFontMetricsF(font).horizontalAdvance(text) and
// QFontMetricsF(font).elidedText(text, Qt::ElideRight, width), kept per
// text, font (and width): a repaint measures nothing again.
double keptAdvance(const QFont& font, const QString& text);
QString keptElided(const QFont& font, const QString& text, double width);
// How many texts those have measured (tests).
int keptMeasures();

}  // namespace kestu
