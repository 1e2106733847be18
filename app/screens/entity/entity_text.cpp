/*
 * Draws linked text and answers the mouse from one cached text object, which is built on first use
 * and again when the skin's colours change. Measuring, painting and mouse handling all go through
 * that object, so they share its last layout.
 */
#include "app/screens/entity/entity_text.h"

#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/spaces/linked_text.h"
#include "app/theme/theme.h"

namespace kestu {

EntityLinkedText::EntityLinkedText(QString text, double pixelSize, double lineHeight, Qt::Alignment align,
                                   QWidget* parent)
    : QWidget(parent)
    , _text(std::move(text))
    , _pixelSize(pixelSize)
    , _lineHeight(lineHeight)
    , _align(align)
{
    followSkin(this);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change over a link.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

EntityLinkedText::~EntityLinkedText() = default;

LinkedText& EntityLinkedText::laidOut() const
{
    const KestuSkin& skin = skinOf(this);
    // The shift keeps equal text and accent colours from cancelling to zero. Text ff000000 with
    // accent ff0000ff gives 010001fe.
    const QRgb ink = skin.text.rgba() ^ (skin.accent.rgba() << 1);
    if (!_linked || ink != _inkOf) {
        LinkedTextStyle style;
        style.font = font();
        style.font.setPixelSize(int(_pixelSize));
        style.color = skin.text;
        style.linkColor = skin.accent;
        style.lineHeight = _lineHeight;
        style.alignment = _align;
        _linked = std::make_unique<LinkedText>(_text, style, true);
        _inkOf = ink;
    }
    return *_linked;
}

int EntityLinkedText::heightForWidth(int width) const
{
    // Rounding up keeps the last line whole: 40.2 becomes 41.
    return int(std::ceil(laidOut().layout(std::max(1, width)).height()));
}

QSize EntityLinkedText::sizeHint() const { return {240, heightForWidth(240)}; }

void EntityLinkedText::paintEvent(QPaintEvent*)
{
    LinkedText& text = laidOut();
    // Measuring may have left the shared object wrapped to another width, such as the 240 of the
    // size hint, so it is laid out again before painting.
    text.layout(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    text.paint(painter, QPointF(0, 0));
}

void EntityLinkedText::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && laidOut().tap(event->position(), this))
        update();
}

void EntityLinkedText::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(laidOut().handCursorAt(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

}  // namespace kestu
