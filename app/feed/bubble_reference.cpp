/*
 * Lets a card widget that is never shown act as a piece of a painted row. The row asks `size` for
 * the room, `paint` renders the widget into an image and draws that, and `tap` and `handAt` map a
 * point in the row onto the card's child widgets. `size` and `paint` are const yet resize the
 * card, so its layout follows the last box it was given.
 */
#include "app/feed/bubble_reference.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/feed/content_reference.h"
#include "app/net/session.h"
#include "app/stories/story_ref_card.h"

namespace kestu {

BubbleReferenceCard::BubbleReferenceCard(QWidget* card)
    : _card(card)
{
    // Passes the card's content changes on as the piece's own, so the row can measure and draw
    // again. Other widget types are held but pass nothing on.
    if (auto* view = qobject_cast<ReferenceView*>(card))
        connect(view, &ReferenceView::contentChanged, this, &AttachmentPiece::changed);
    else if (auto* story = qobject_cast<StoryRefCard*>(card))
        connect(story, &StoryRefCard::contentChanged, this, &AttachmentPiece::changed);
}

BubbleReferenceCard::~BubbleReferenceCard() = default;

QSizeF BubbleReferenceCard::size(double maxWidth, QSizeF) const
{
    // The card's own width, cut to the room there is and never below 1: a hint of 320 in 280.7
    // gives 280.
    const int w = std::max(1, std::min(int(maxWidth), _card->sizeHint().width()));
    const int h = _card->hasHeightForWidth() ? _card->heightForWidth(w) : _card->sizeHint().height();
    if (_card->size() != QSize(w, h))
        _card->resize(w, h);
    return QSizeF(w, h);
}

void BubbleReferenceCard::paint(QPainter& painter, const QRectF& box, const KestuSkin&) const
{
    const QSize size = box.size().toSize();
    if (_card->size() != size)
        _card->resize(size);
    if (auto* view = qobject_cast<ReferenceView*>(_card.get()))
        view->place();
    // Drawn through a picture of its own: the card is never shown as a
    // window, and the row's painter belongs to another widget.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image is in device pixels: a 200 × 80 box at ratio 1.5 takes 300 × 120 and is still
    // drawn 200 × 80.
    QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    // Without `DrawWindowBackground`, the area around the card's own drawing stays transparent.
    _card->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.drawImage(box.topLeft(), picture);
}

bool BubbleReferenceCard::tap(QPointF local, QSizeF, QWidget* host)
{
    // The host is set before the events go out, because their handlers run inside `sendEvent`.
    if (auto* view = qobject_cast<ReferenceView*>(_card.get()))
        view->setHost(host);
    else if (auto* story = qobject_cast<StoryRefCard*>(_card.get()))
        story->setHost(host);
    const QPoint at = local.toPoint();
    QWidget* target = _card->childAt(at);
    if (!target)
        target = _card.get();
    // The hand cursor marks what can be tapped. A child without a cursor of its own reports its
    // parent's, so a label inside a tappable card counts too.
    if (target->cursor().shape() != Qt::PointingHandCursor)
        return false;
    const QPointF inTarget = target->mapFrom(_card.get(), at);
    QMouseEvent press(QEvent::MouseButtonPress, inTarget, inTarget, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inTarget, inTarget, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    return true;
}

// Applies the same test as `tap`, so the hand shows exactly where a tap would be taken.
bool BubbleReferenceCard::handAt(QPointF local, QSizeF) const
{
    QWidget* target = _card->childAt(local.toPoint());
    if (!target)
        target = _card.get();
    return target->cursor().shape() == Qt::PointingHandCursor;
}

std::unique_ptr<AttachmentPiece> makeBubbleReference(const QString& kind, std::uint64_t id, bool light, bool fromLink)
{
    ApiService& api = session().api();
    QWidget* card = nullptr;
    // Kind "story" with `fromLink` set goes to the other branch. Neither card gets a parent, so
    // the returned piece is its only owner.
    if (kind == QLatin1String("story") && !fromLink)
        card = new StoryRefCard(api, id, light);
    else
        card = new ContentReferenceCard(api, contentReference(kind, id), true, 0);
    return std::make_unique<BubbleReferenceCard>(card);
}

}  // namespace kestu
