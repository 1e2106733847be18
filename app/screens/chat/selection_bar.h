// The bar that stands in for the composer while messages are selected: the
// count, leaving the selection, copying the texts, forwarding the messages
// (with an undo toast) and deleting the user's own selected messages.
#pragma once

#include <cstdint>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_message.pb.h"

class QLabel;

namespace kestu {

class ChatController;
class Pressable;

// The texts of `messages` in id order, empty ones left out, one per line.
QString selectionCopyText(std::vector<ChatMessage> messages);
// Those of `selected` sent by `myId` (none when 0), in their order.
std::vector<ChatMessage> selectionMine(const std::vector<ChatMessage>& selected, std::uint64_t myId);

class SelectionBar : public QWidget {
    Q_OBJECT
public:
    explicit SelectionBar(ChatController& controller, QWidget* parent = nullptr);
    ~SelectionBar() override;

    // The selected messages that are the signed-in user's own, by id.
    std::vector<ChatMessage> mine() const;
    // Puts the texts on the clipboard and ends the selection.
    void copy();
    // Picks a chat and forwards the selected messages after the undo toast.
    QCoro::Task<void> forward();
    // Asks "Delete N?" and deletes the own selected messages; completes once
    // asked for or declined.
    QCoro::Task<void> deleteMine();

    Pressable* closeButton() const { return _close; }
    Pressable* copyButton() const { return _copy; }
    Pressable* forwardButton() const { return _forward; }
    Pressable* deleteButton() const { return _delete; }
    QString countText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<ChatController> _controller;
    QLabel* _count = nullptr;
    Pressable* _close = nullptr;
    Pressable* _copy = nullptr;
    Pressable* _forward = nullptr;
    Pressable* _delete = nullptr;
};

}  // namespace kestu
