// The screen of one open chat: a title slot on top, the message list, and a
// bottom slot for the composer or the selection bar. `ChatScreenChat` is the
// shell's hold on the chat: it owns the chat's controller, made from what the
// chat was opened with, and the screen; destroying it disposes both.
#pragma once

#include <functional>
#include <memory>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/screens/shell_state.h"

namespace kestu {

class ChatController;
class ChatMessagesView;
class FileDropZone;
class SelectionBar;

class ChatScreen : public QWidget {
    Q_OBJECT
public:
    // Until the composer measures itself, the bottom slot keeps this height.
    static constexpr int kBottomSlotHeight = 64;

    explicit ChatScreen(ChatController& controller, QWidget* parent = nullptr);

    ChatMessagesView* messages() const { return _messages; }
    // Files dropped on the messages are staged in the composer.
    FileDropZone* dropZone() const { return _drop; }
    // The band of the saved chat's tasks; none in other chats.
    class SavedTasksShelf* tasksShelf() const { return _shelf; }
    // The title row and the bottom bar; the screen takes ownership.
    void setTitleRow(QWidget* row);
    void setBottomBar(QWidget* bar);
    QWidget* titleSlot() const { return _titleSlot; }
    QWidget* bottomSlot() const { return _bottomSlot; }
    // Shown in place of the bottom bar while messages are selected.
    SelectionBar* selectionBar() const { return _selectionBar; }
    // What a channel or a shop shows instead of its messages: a channel's
    // stream of posts (while its messages are hidden), a shop's products;
    // none in other chats.
    QWidget* body() const { return _body; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    ChatController* _controller;
    QWidget* _titleSlot;
    ChatMessagesView* _messages;
    FileDropZone* _drop;
    class SavedTasksShelf* _shelf = nullptr;
    QWidget* _bottomSlot;
    QPointer<QWidget> _titleRow;
    QPointer<QWidget> _bottomBar;
    SelectionBar* _selectionBar = nullptr;
    QPointer<QWidget> _body;
};

// The body a chat of `kind` shows instead of its messages: the feed
// registers the stream of posts of a "channel" (shown while its messages are
// hidden), the shop its products ("shop"). Without one the chat shows its
// messages.
using ChatBodyFactory = std::function<QWidget*(ChatController&, QWidget* parent)>;
void setChatBodyFactory(const std::string& kind, ChatBodyFactory factory);

// What fills the chat screen's title and bottom slots; registered at start-up
// by the shell's bars. Either may be empty.
struct ChatBars {
    std::function<QWidget*(ChatController&, QWidget* parent)> titleRow;
    std::function<QWidget*(ChatController&, QWidget* parent)> bottomBar;
};
void setChatBars(ChatBars bars);

class ChatScreenChat : public OpenChat {
    Q_OBJECT
public:
    explicit ChatScreenChat(ChatOpening opening);
    ~ChatScreenChat() override;

    ChatController& controller() const { return *_controller; }
    ChatScreen* screen() const { return _screen; }

    void setChannelMessagesVisible(bool visible) override;
    void focusComposer() override;
    QWidget* view() override;

private:
    std::unique_ptr<ChatController> _controller;
    QPointer<ChatScreen> _screen;
};

// The factory the shell opens chats with.
std::unique_ptr<OpenChat> makeChatScreenChat(ChatOpening opening);

}  // namespace kestu
