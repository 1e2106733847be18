// A reference card drawn inside a painted row (a message bubble): the card
// lives off screen as a widget, is drawn into the row's painter and gets
// the row's taps.
#pragma once

#include <cstdint>
#include <memory>

#include <QtCore/QString>

#include "app/media_views/attachment_view.h"

namespace kestu {

class BubbleReferenceCard : public AttachmentPiece {
    Q_OBJECT
public:
    // Takes `card` (a ContentReferenceCard or a StoryRefCard).
    explicit BubbleReferenceCard(QWidget* card);
    ~BubbleReferenceCard() override;

    QWidget* card() const { return _card.get(); }
    QSizeF size(double maxWidth, QSizeF window) const override;
    void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const override;
    bool tap(QPointF local, QSizeF box, QWidget* host) override;
    bool handAt(QPointF local, QSizeF box) const override;

private:
    std::unique_ptr<QWidget> _card;
};

// The card of a message: a story it carries as `storyRef` is a StoryRefCard,
// anything else (a shared post, a whole-text story or review link) a
// compact ContentReferenceCard.
std::unique_ptr<AttachmentPiece> makeBubbleReference(const QString& kind, std::uint64_t id, bool light, bool fromLink);

}  // namespace kestu
