// The thread of one message in a sheet: the message, its replies as
// bubbles, and a small composer that replies in the thread with text, emoji,
// emotes and GIFs. Replies come from the server's thread answer and live from
// the incoming stream, each held once.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/emotes/emote_services.h"
#include "kestu_media.pb.h"
#include "kestu_message.pb.h"

class QLabel;
class QScrollArea;

namespace kestu {

class ChatController;
class EmoteField;
class EmoteTextController;
class IconButton;
class Spinner;

inline constexpr std::int64_t kThreadLoadLimitMs = 10000;
inline constexpr double kThreadSheetShare = 0.85;

// Appends the replies of an answer not yet held, then orders all by id.
void mergeThreadReplies(std::vector<ChatMessage>& replies, const std::vector<ChatMessage>& answer);
// Appends a live message when it replies to `rootId` and is not yet held;
// true when it was appended.
bool addThreadReply(std::vector<ChatMessage>& replies, std::uint64_t rootId, const ChatMessage& message);

class ThreadList;

class ThreadView : public QWidget {
    Q_OBJECT
public:
    using GifUpload = std::function<QCoro::Task<Attachment>(Gif)>;

    ThreadView(ChatController& controller, ChatMessage root, QWidget* parent = nullptr);
    ~ThreadView() override;

    const ChatMessage& root() const { return _root; }
    const std::vector<ChatMessage>& replies() const { return _replies; }
    bool loading() const { return _loading; }
    bool sendingMedia() const { return _sendingMedia; }
    QString title() const;
    EmoteTextController& composer() { return *_composer; }
    IconButton* emojiButton() const { return _emoji; }
    ThreadList* list() const { return _list; }

    // Sends the composer's text as a reply; a failure keeps the text and says
    // why.
    void send();
    // Uploads a picked GIF and sends it as a reply, unless the view went or
    // the account changed meanwhile.
    QCoro::Task<void> sendGif(Gif gif);
    // Tests stand in for the upload.
    void setGifUpload(GifUpload upload) { _upload = std::move(upload); }

private:
    QCoro::Task<void> load();
    QCoro::Task<void> pickMedia();
    void refresh();

    QPointer<ChatController> _controller;
    std::uint64_t _chatId;
    bool _direct;
    ChatMessage _root;
    std::vector<ChatMessage> _replies;
    bool _loading = true;
    bool _sendingMedia = false;
    GifUpload _upload;
    EmoteTextController* _composer;
    QLabel* _title;
    QScrollArea* _scroll;
    ThreadList* _list;
    EmoteField* _field;
    IconButton* _emoji;
    IconButton* _sendButton;
};

// The rows of the thread: the root, a divider, a spinner while loading, the
// replies.
class ThreadList : public QWidget {
    Q_OBJECT
public:
    explicit ThreadList(QWidget* parent = nullptr);
    ~ThreadList() override;

    void setRows(const ChatMessage& root, const std::vector<ChatMessage>& replies, bool loading, bool direct,
                 std::uint64_t me);
    int rowCount() const;
    // Lays the rows out at `width`; the height of the whole list. Only rows
    // near the part in sight are measured; the others stand at the mean
    // height of those measured until they come near.
    int layOut(int width);
    int measuredRows() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Row;
    // The band of the list worth measuring: what the scroll area shows, and
    // as much again below and half above.
    std::pair<int, int> sight() const;
    // Measures rows that came near since the last lay-out.
    void measureSight();
    double estimate() const;
    void remakeRows();

    std::vector<std::unique_ptr<Row>> _rows;
    double _measuredSum = 0;
    int _measuredCount = 0;
    Spinner* _spinner;
    int _dividerY = 0;
    int _laidWidth = -1;
    int _height = 0;
};

QCoro::Task<void> showThreadSheet(QWidget* context, ChatController& controller, ChatMessage root);
// Bubbles open threads through this sheet from now on.
void installThreadSheet();

}  // namespace kestu
