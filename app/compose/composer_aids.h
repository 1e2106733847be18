// Aids to writing in a chat: the mention list over the composer, the text
// format items of its context menu, and the drop zone that stages files
// dragged onto the messages.
#pragma once

#include <functional>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "kestu_auth.pb.h"

class QAction;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class ChatController;
class EmoteTextController;

// The floating list of members to mention: rows from the bottom up (the
// best match next to the composer), 52 px each, at most 260 px, then it
// scrolls. Its rows take no focus, so a pick leaves the field focused.
class MentionList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 52;
    static constexpr int kMaxHeight = 260;

    MentionList(std::vector<User> candidates, std::function<void(const User&)> onPick, QWidget* parent = nullptr);
    const std::vector<User>& candidates() const { return _candidates; }
    // The row of a candidate (index into candidates()).
    QWidget* row(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<User> _candidates;
    QScrollArea* _scroll;
    std::vector<QWidget*> _rows;
};

// Watches the composer's text and floats the mention list right above
// `composer` (in its window) while there are candidates. Never in a direct
// chat.
class MentionAnchor : public QObject {
    Q_OBJECT
public:
    MentionAnchor(ChatController& controller, QWidget* composer);
    ~MentionAnchor() override;

    const std::vector<User>& candidates() const { return _candidates; }
    MentionList* list() const { return _list; }
    void pick(const User& member);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();
    void place();

    ChatController& _chat;
    QPointer<QWidget> _composer;
    std::vector<User> _candidates;
    QPointer<MentionList> _list;
};

// The five format items for the selection of `input` (none when the selection
// is empty or invalid), parented to `menu`; `onChanged` runs after a format
// has been applied.
QList<QAction*> textFormatItems(QMenu* menu, EmoteTextController& input, std::function<void()> onChanged = {});

// Makes the message area a drop target for desktop files while the user may
// post: an overlay shows while something is dragged over it; dropped files
// are staged one at a time in their order, folders and other non-files
// skipped.
class FileDropZone : public QWidget {
    Q_OBJECT
public:
    FileDropZone(ChatController& controller, QWidget* child, QWidget* parent = nullptr);
    bool dragging() const { return _dragging; }
    QWidget* child() const { return _child; }
    QWidget* overlay() const { return _overlay; }
    // Stages the dropped paths in order; answers how many were staged.
    int dropPaths(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setDragging(bool on);
    ChatController& _chat;
    QPointer<QWidget> _child;
    QWidget* _overlay;
    bool _dragging = false;
};

}  // namespace kestu
