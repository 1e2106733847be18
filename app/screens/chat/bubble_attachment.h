// A message's attachment as the shared attachment view draws it inside a
// painted bubble: the pictures, file chips, download gate and restricted
// plate. The list's view that paints the bubble is repainted when the
// attachment changes (a picture decoded, a download's progress).
#pragma once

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
    AttachmentView& view() { return *_view; }

private:
    BubbleAttachment() = default;

    std::unique_ptr<AttachmentView> _view;
    std::shared_ptr<QPointer<QWidget>> _host = std::make_shared<QPointer<QWidget>>();
};

// Installs the message menu's save, reveal and picture copy steps, and
// starts the media cache's upkeep 45 s after start.
void installAttachments();

}  // namespace kestu
