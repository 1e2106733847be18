// A message's attachment as the shared attachment view draws it inside a
// painted bubble: the pictures, file chips, download gate and restricted
// plate. The list's view that paints the bubble is repainted when the
// attachment changes (a picture decoded, a download's progress).
#pragma once

#include <functional>
#include <memory>

#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include "kestu_message.pb.h"

class QPainter;
class QWidget;

namespace kestu {

class AttachmentView;
class ChatController;
class KestuSkin;

class BubbleAttachment {
public:
    // None when the bubble keeps its own look for this kind (audio and
    // video while no view of theirs is registered).
    // With the chat's controller, the gallery pages through the chat's media
    // and credits the sender by name.
    static std::shared_ptr<BubbleAttachment> make(const ChatMessage& message, bool mine, bool inChat,
                                                  ChatController* controller = nullptr);
    ~BubbleAttachment();

    void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin);
    bool tap(QPointF local, QSizeF box, QWidget* view);
    bool hand(QPointF local, QSizeF box) const;
    QString toolTip(QPointF local, QSizeF box) const;
    bool dragsAt(QPointF local, QSizeF box) const;
    void dragTo(QPointF local, QSizeF box);
    void dragEnd();
    void dragCancel();
    AttachmentView& view() { return *_view; }

    // Cards of their own size (a shared theme or album) rather than a chip
    // of the bubble's: their box at `maxWidth`, which the bubble keeps until
    // the card's size changes.
    bool sizesItself() const { return _sizesItself; }
    QSizeF size(double maxWidth);
    // Called when a card's size changed: the bubble must be measured again.
    void setOnResize(std::function<void()> onResize) { *_onResize = std::move(onResize); }

private:
    BubbleAttachment() = default;

    std::unique_ptr<AttachmentView> _view;
    std::shared_ptr<QPointer<QWidget>> _host = std::make_shared<QPointer<QWidget>>();
    bool _sizesItself = false;
    struct Measured {
        double asked = -1;
        QSizeF given;
    };
    std::shared_ptr<Measured> _measured = std::make_shared<Measured>();
    std::shared_ptr<std::function<void()>> _onResize = std::make_shared<std::function<void()>>();
};

// Installs the message menu's save, reveal and picture copy steps, and
// starts the media cache's upkeep 45 s after start.
void installAttachments();

}  // namespace kestu
