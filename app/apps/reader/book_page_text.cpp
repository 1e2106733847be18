/*
 * Paints one page of book text from a cached QTextLayout that is built lazily: setPage and
 * changeEvent only ask for a repaint, and paintEvent lays the page out when the cache is missing
 * or stale.
 */
#include "app/apps/reader/book_page_text.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

namespace kestu {

BookPageText::BookPageText(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

BookPageText::~BookPageText() = default;

void BookPageText::setPage(const QString& text, const PageStyle& style, double textScale)
{
    if (text == _text && style == _style && textScale == _scale)
        return;
    _text = text;
    _style = style;
    _scale = textScale;
    // paintEvent compares only size and direction, so without this reset a new text, style or
    // scale would still paint the old lines.
    _laid.reset();
    // A screen reader reads the whole page.
    setAccessibleName(_text);
    update();
}

void BookPageText::changeEvent(QEvent* event)
{
    // The next paint finds _laidDirection out of date and lays out again.
    if (event->type() == QEvent::LayoutDirectionChange)
        update();
    QWidget::changeEvent(event);
}

void BookPageText::layOut()
{
    _laid = std::make_unique<QTextLayout>();
    _laidSize = size();
    _laidDirection = layoutDirection();
    setUpPageLayout(*_laid, _text, _style, _scale, _laidDirection);
    layOutPageLines(*_laid, width(), _style, _scale, height());
    _bottom = lastWholeLineBottom(*_laid, height());
}

void BookPageText::paintEvent(QPaintEvent*)
{
    ++_paints;
    if (width() <= 0 || height() <= 0)
        return;
    if (!_laid || _laidSize != size() || _laidDirection != layoutDirection())
        layOut();
    QPainter painter(this);
    painter.setPen(_style.ink);
    // Nothing below _bottom, measured in layOut, gets painted.
    painter.setClipRect(QRectF(0, 0, width(), _bottom));
    _laid->draw(&painter, QPointF(0, 0));
}

}  // namespace kestu
