// The bubble of a message on its way: its preview and progress, its text,
// and the state line under it (sending or waiting for the network, sends
// when they are online, or failed with Retry and Delete). The state line
// reads the connection state when it is painted, so a change of the
// connection only needs a repaint.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include "app/chat/chat_controller.h"
#include "app/screens/chat/message_bubble.h"

class QPainter;
class QWidget;

namespace kestu {

class KestuSkin;
class PendingMessage;

class PendingBubble {
public:
    PendingBubble(std::shared_ptr<PendingMessage> pending, ChatController* controller, bool channel);
    ~PendingBubble();

    int measure(int width);
    // The send changed: the next measure lays the bubble out anew.
    void relayout() { _width = -1; }
    void paint(QPainter& painter, const QRect& box, const KestuSkin& skin) const;
    bool tap(QPointF local, QWidget* view);
    bool handCursorAt(QPointF local) const;

    // The state line's text as it would be painted now.
    QString stateText() const;
    QRectF bubbleRect() const { return _bubbleRect; }
    // Where Retry and Delete stand (empty unless failed).
    QRectF retryRect() const { return _retry; }
    QRectF deleteRect() const { return _delete; }

    // Whether the server connection is up; the session's by default (tests
    // and scenes put their own).
    static void setConnectedSource(std::function<bool()> source);

private:
    std::shared_ptr<PendingMessage> _pending;
    QPointer<ChatController> _controller;
    bool _channel;
    double _width = -1;
    double _height = 0;
    QRectF _bubbleRect;
    QRectF _retry;
    QRectF _delete;
    std::vector<BubbleElement> _elements;
};

}  // namespace kestu
