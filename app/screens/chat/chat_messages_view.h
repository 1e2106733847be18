// The messages of one open chat: a reversed list (offset 0 is the bottom)
// with the newest message at the bottom and the user's pending sends below
// it. One scroll area paints every row (message_rows.h); only the rows within
// the window and 1.5 window heights on each side are built and measured, the
// rest is estimated and corrected without moving the visible rows.
//
// Around the list: older pages as the user nears the top, both ends of a
// history window, the unseen count with its badge and jump button, jumps to
// any message with the way back, the floating day chip, and the composer's
// focus given back whenever nothing else needs it.
//
// Layout-dependent steps run after the next frame: a frame is a layout pass
// on the application clock, 16 ms after it was asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/screens/chat/held_scroll.h"
#include "app/screens/chat/message_list.h"
#include "app/screens/chat/message_rows.h"
#include "app/screens/chat/text_selection.h"

namespace kestu {

class ChatController;
class JumpToNewestButton;
class UnseenBadge;

class ChatMessagesView : public QAbstractScrollArea, private RowHost {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;
    static constexpr double kSidePad = 10;
    static constexpr double kAtBottom = 24;
    static constexpr double kOlderAhead = 1200;
    static constexpr double kWindowOlderAhead = 600;
    static constexpr int kHighlightMs = 1600;
    static constexpr int kChipHideMs = 1200;
    static constexpr int kChipFadeMs = 180;

    ChatMessagesView(ChatController& controller, std::optional<int> topInset = {}, QWidget* parent = nullptr);
    ~ChatMessagesView() override;

    // What the view shows.
    enum class Face { spinner, empty, list };
    Face face() const;

    // Room kept free above the rows (a band laid over the list); none: the
    // list's own default.
    void setTopInset(std::optional<int> inset);

    // The composer whose focus the list gives back (none: nothing to give).
    void setComposer(QWidget* composer);
    // The text selected across rows; empty when nothing is selected.
    void setSelectedText(const QString& text);
    const QString& selectedText() const { return _selectedText; }

    // --- the rows ---
    const RowLayout& rows() const { return _rows; }
    int rowCount() const { return _rows.rowCount(); }
    int rowIndexOf(std::uint64_t messageId) const { return _rows.rowIndexOf(messageId); }
    // The laid-out rows, lowest first: position and box in viewport pixels.
    struct Placed {
        int position = 0;
        QRect box;
    };
    std::vector<Placed> laidOut() const;
    std::optional<RowHit> hitAt(QPoint viewportPoint) const;
    // The row under a viewport point, the point relative to it and its width.
    struct RowAt {
        ListRow* row = nullptr;
        QPoint local;
        int width = 0;
    };
    std::optional<RowAt> rowAt(QPoint viewportPoint) const;
    // Where a viewport point falls relative to a built row, inside it or not;
    // none when the row is not laid out any more.
    std::optional<RowAt> rowPointOf(const ListRow* row, QPoint viewportPoint) const;
    // The row a drag went to (a voice message being scrubbed); none.
    const ListRow* rowDragged() const { return _rowDrag && _rowDrag->moving ? _rowDrag->row : nullptr; }
    // The day chip drawn above the laid-out row at a position; empty when
    // it has none or is not laid out.
    QString chipAt(int position) const;
    // Runs the frame's layout now.
    void layoutNow();

    // --- scrolling ---
    HeldScrollController& scroll() { return *_scroll; }
    bool atBottom() const;
    QCoro::Task<void> scrollToRowOf(std::uint64_t messageId, bool animate = true);
    QCoro::Task<void> nextFrame();

    // --- unseen and jumps ---
    std::uint64_t seenMark() const { return _seenMark; }
    int unseenCount() const { return _unseenCount; }
    std::optional<std::uint64_t> oldestUnseen() const { return _oldestUnseen; }
    bool awayFromBottom() const { return _awayFromBottom; }
    std::optional<double> returnOffset() const { return _returnOffset; }
    std::optional<std::uint64_t> returnMessage() const { return _returnMessage; }
    bool afterUnreadJump() const { return _afterUnreadJump; }
    bool jumping() const { return _jumping; }
    std::optional<std::uint64_t> highlighted() const { return _highlighted; }
    std::optional<std::uint64_t> newerAnchor() const { return _newerAnchor; }
    QCoro::Task<void> jumpTo(std::uint64_t messageId, bool remember = true);
    QCoro::Task<void> jumpToUnread();
    QCoro::Task<void> onJumpPressed();
    void toBottom();
    // The jump control shown now: the button, the standalone badge, or none.
    JumpToNewestButton* jumpButton() const;
    UnseenBadge* unseenBadge() const;

    // --- floating date ---
    // The day the chip names, in the catalogue's words now.
    std::optional<QString> floatDate() const;
    double floatOpacity() const;

    int pointersDown() const { return _pointersDown; }

    // --- text selected across rows ---
    MessageTextSelection& textSelection() { return *_textSelection; }
    // Copies the selected text; false when nothing is selected.
    bool copySelection();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Slot {
        std::unique_ptr<ListRow> row;
        std::unique_ptr<ListRow> chip;
        QString chipLabel;
        std::uint64_t revision = 0;
        std::uint64_t identity = 0;   // pending rows: which sends the row shows
        std::uint64_t checkedAt = 0;  // the model generation it was last checked against
        int width = -1;
        int height = 0;  // chip and row
        int chipHeight = 0;
    };

    // RowHost
    void repaint(const ListRow* row) override;
    void remeasure(const ListRow* row) override;

    // Model.
    void onControllerChanged();
    void regroup();
    const std::vector<ChatMessage>& shown() const;
    std::optional<std::int64_t> previousSeconds(int k) const;
    Slot& slotAt(int position);
    int heightAt(int position) const;
    double estimate() const;
    int rowWidth() const;
    double topInset() const;
    double contentExtent() const;

    // Frames.
    void requestFrame();
    void frame();
    void layoutPass();
    void syncScrollBar();

    // Scrolling (the list's own reactions).
    void onScroll();
    void noteMotion();
    QCoro::Task<void> loadNewer();
    void keepComposer();
    void returnFocus();
    double composerOverlap() const;
    // Space under the newest row: 12 px above the composer's top.
    double bottomPad() const;

    // Unseen.
    std::optional<std::uint64_t> newestVisibleId() const;
    void updateUnseen();
    void markSeen();
    void scheduleUnseenCheck();
    void onMessagesChanged();
    void takePendingJump();
    void setAway(bool away);
    void placeJumpControl();
    void clearWayBack();

    // Floating date.
    void updateFloatDate();
    // The chip's text from the rows laid out now; false when they name no day.
    bool floatDateFromRows();
    // `day`: a moment of the day the chip names; none hides it.
    void setFloatDate(std::optional<std::int64_t> day);

    void paintList(QPainter& painter);
    // The message's action menu for a right click on its row, or the text
    // menu over selected text.
    void openActionsAt(QPoint viewportPoint);
    // The laid-out row at a viewport point (the nearest one by height when
    // `nearest`), its position and the point relative to the row.
    struct PlacedHit {
        int position = 0;
        ListRow* row = nullptr;
        QPoint local;
        int width = 0;
    };
    std::optional<PlacedHit> placedAt(QPoint viewportPoint, bool nearest) const;
    ListRow* builtRow(int position) const;
    // Drags select text; true when the event belonged to the drag.
    bool selectionPress(QPoint viewportPoint);
    bool selectionMove(QPoint viewportPoint);
    bool selectionRelease();

    ChatController& _controller;
    std::optional<int> _topInset;
    QPointer<QWidget> _composer;
    std::unique_ptr<HeldScrollController> _scroll;

    RowLayout _rows;
    std::uint64_t _generation = 1;
    std::unordered_map<RowKey, Slot, RowKeyHash> _slots;
    // Pending sends whose row has played its entrance: once per send.
    std::unordered_set<std::uint64_t> _enteredPending;
    int _slotWidth = -1;
    double _measuredSum = 0;
    int _measuredCount = 0;
    std::vector<Placed> _placed;
    // The lowest row in sight at the last layout, its screen foot and the
    // offset it was placed at.
    struct Anchor {
        RowKey key;
        double bottom = 0;
        double atOffset = 0;
    };
    std::optional<Anchor> _anchor;
    bool _frameRequested = false;
    Timer _frameTimer;
    bool _syncingBar = false;
    bool _firstFrameDone = false;

    std::optional<std::uint64_t> _newerAnchor;
    int _pointersDown = 0;
    std::int64_t _lastWheelAt = 0;
    bool _wheelSeen = false;
    double _motionSum = 0;
    std::optional<double> _motionPixels;
    Timer _motionTimer;
    QString _motionTrace;
    QString _selectedText;
    std::unique_ptr<MessageTextSelection> _textSelection;
    std::optional<MessageTextSelection::End> _dragAnchor;
    QPoint _dragFrom;
    bool _dragging = false;
    // A press on a part of a row that takes drags; moving once past the drag distance.
    struct RowDrag {
        ListRow* row = nullptr;
        QPoint from;
        bool moving = false;
    };
    std::optional<RowDrag> _rowDrag;
    bool rowDragMove(QPoint point);
    bool rowDragRelease();
    void rowDragCancel();
    Timer _focusTimer;

    std::uint64_t _seenMark = 0;
    int _unseenCount = 0;
    std::optional<std::uint64_t> _oldestUnseen;
    bool _unseenCheckPending = false;
    bool _awayFromBottom = false;
    std::optional<double> _returnOffset;
    std::optional<std::uint64_t> _returnMessage;
    bool _afterUnreadJump = false;
    std::uint64_t _lastMentionJump = 0;
    bool _jumping = false;
    std::optional<std::uint64_t> _highlighted;
    std::int64_t _highlightSince = 0;
    Timer _highlightTimer;
    std::optional<RowKey> _targetKey;
    Subscription _jumpSubscription;

    // Days, not words: the chip words them when it paints, so a language
    // chosen while it shows or fades out is the one it reads in.
    std::optional<std::int64_t> _floatDay;
    std::int64_t _floatChangedAt = 0;
    bool _floatShown = false;
    std::optional<std::int64_t> _floatShownDay;  // named while it fades out too
    Timer _floatTimer;
    Timer _fadeTimer;

    JumpToNewestButton* _jumpButton = nullptr;
    UnseenBadge* _badge = nullptr;
    std::vector<QMetaObject::Connection> _connections;
    QPointer<ChatMessagesView> _self;
};

}  // namespace kestu
