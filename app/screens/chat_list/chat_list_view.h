// The home list of the user's chats: a status strip (offline or updating),
// the folder bar, and the rows, drawn lazily, newest at the top or, with the
// reversed setting, at the bottom. A tap opens the chat through the shell;
// a long press shows the row menu as a sheet, a right click at the pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QRegion>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/protocol/user.h"
#include "app/screens/chat_list/chat_list_model.h"
#include "app/screens/chat_list/chat_row_texts.h"
#include "app/screens/chat_list/list_aids.h"
#include "app/themes/avatar_frame.h"
#include "app/themes/page_decor/decor_paint.h"
#include "app/widgets/kept_pixels.h"

namespace kestu {

class AppShell;
class AvatarFrameClock;
class DecorClock;
class FollowingStoryRing;
class ChatListView;

// The bar over the list while offline ("Connecting…" or the offline text)
// or while a slow reload runs; its height slides over 200 ms.
class ChatListStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;
    static constexpr int kSlideMs = 200;
    enum class Mode { none, offline, updating };

    explicit ChatListStrip(QWidget* parent = nullptr);
    void setMode(Mode mode, const QString& text);
    Mode mode() const { return _mode; }
    QString text() const { return _text; }
    int targetHeight() const { return _mode == Mode::none ? 0 : kHeight; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();

    Mode _mode = Mode::none;
    QString _text;
    double _from = 0;
    double _height = 0;
    std::int64_t _startMs = 0;
    Timer _tick;
};

// The folder tabs; scrolls sideways.
class ChatFolderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    explicit ChatFolderBar(ChatListModel& model, QWidget* parent = nullptr);
    // The tabs' places, in bar order (tests press them).
    std::vector<std::pair<QString, QRectF>> tabs() const;
    QSize sizeHint() const override;
    void setTopInset(int inset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    ChatListModel& _model;
    double _scroll = 0;
    int _inset = 0;
};

// The rows.
class ChatRowsList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    static constexpr int kScrollToMs = 350;

    ChatRowsList(ChatListView& view, QWidget* parent = nullptr);

    int rowHeight() const;
    // The chat under a point of the viewport, following slides.
    std::optional<std::uint64_t> chatAt(const QPoint& point) const;
    // The row's rectangle in the viewport, as drawn now.
    std::optional<QRectF> rowRect(std::uint64_t chatId) const;
    bool reversed() const;
    EdgeRefresh& edge() { return *_edge; }
    void rebuild();
    // The newest edge is in view.
    bool atNewestEdge() const;
    // Brings a row into view, a fifth of the way from the leading edge, over
    // 350 ms; a row not shown does nothing.
    void scrollToChat(std::uint64_t chatId);
    // The followed people's stories on the saved-messages row.
    FollowingStoryRing& followingRing() { return *_followingRing; }
    // Turns the avatar frames of the rows in sight.
    const AvatarFrameClock& frameClock() const { return *_frameClock; }
    // Slides the styled names of the rows in sight.
    const DecorClock& nameClock() const { return *_nameClock; }
    // The spots the last tick repainted, in viewport coordinates.
    QRegion tickedSpots() const;
    // The bytes of the ground kept under the moving spots (none while nothing moves).
    qsizetype keptGroundBytes() const { return _under.bytes(); }
    // How many times a row has been painted, whole or for a tick.
    int rowPaints() const { return _rowPaints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    double rowTop(int position) const;
    void paintRow(QPainter& painter, const ChatSummary& summary, const QRectF& rect, const QRegion& dirty) const;
    void paintSpinner(QPainter& painter) const;
    void updateRange();
    void animate();
    void repaintTicked();
    // The window the ticks draw in: the viewport's, found once and not
    // walked up to again every frame.
    QWidget* tickWindow();
    // The rows (and the spinner) over `region`, in viewport coordinates.
    void paintRows(QPainter& painter, const QRegion& region);
    // After a whole paint: which spots move, and which clocks run.
    void placeMoving();
    // Lays the kept ground under `region`.
    void layUnder(QPainter& painter, const QRegion& region) const;
    // A tick drawn straight into the window's picture and shown from there,
    // with no pass down the widget tree; false where that cannot be done
    // (something lies over the spots, the window is not drawn in memory).
    bool paintTickInPlace(const QRegion& spots);
    // A tick drawn from the pictures kept under its spots, in the picture of
    // `top`, the list's window; false where one of them is not kept.
    // `key` names the set of spots due (see noteDue).
    bool paintTickFromKept(const std::vector<QRect>& due, unsigned key, QWidget* top);
    // Whether a widget above the viewport covers part of `area`.
    bool coveredAbove(const QRect& area) const;
    // What the window paints under the list, kept from the passes that paint
    // it (those where the list is see-through) so that a tick can lay it
    // under its spots itself.
    void keepUnder(QPainter& painter, const QRegion& region);
    bool underKept(const QRegion& region) const;

    ChatListView& _view;
    EdgeRefresh* _edge;
    FollowingStoryRing* _followingRing = nullptr;
    // Turns the avatar frames of rows in sight; the frames it repaints, each
    // with the frames of the frame source between two of its ticks.
    AvatarFrameClock* _frameClock = nullptr;
    struct FramedRow {
        QRect spot;
        int stride = 1;
    };
    std::vector<FramedRow> _framedRows;
    // Slides the styled names; the names it repaints.
    DecorClock* _nameClock = nullptr;
    std::vector<QRect> _styledRows;
    // What lies under a moving spot up to its moving part, in the window's
    // device pixels, as an in-place tick found it, and what that part is: a
    // later tick lays the picture and draws only the part. Any pass of Qt's
    // over the list forgets them.
    struct KeptSpot {
        QRect spot;
        QRect inDevice;
        QImage under;
        AvatarFrame frame = AvatarFrame::none;
        QPointF centre;
        double size = 0;
        std::optional<QRectF> dot;
        QColor dotRim;
        NameStyle style = NameStyle::plain;
        double nameLeft = 0;
        double nameWidth = 0;
        bool onLight = false;
        StyledNameLetters letters;
        // The frame's step pictures, found once for the ticks.
        KeptAvatarFrame look;
    };
    mutable std::vector<KeptSpot> _kept;
    // The sets of spots the ticks since then were due on: their kept
    // spots, their region in the window and whether a widget lies over
    // them, for the window's picture they were found in, until the window
    // hears of a pass of Qt's over it or the kept spots change.
    struct DueArea {
        unsigned key = 0;
        std::vector<KeptSpot*> spots;
        QRegion inWindow;
        qint64 picture = 0;
        bool covered = false;
        bool dots = false;
    };
    std::vector<DueArea> _dueAreas;
    QPointer<QWidget> _passesOf;
    // Dropped whenever the viewport is shown, hidden or given another
    // parent: a move to another window shows or hides it on the way (a
    // hidden viewport ticks nothing until it is shown).
    QWidget* _tickWindow = nullptr;
    // Set while an in-place tick paints the rows: they keep their spots.
    bool _keepSpots = false;
    mutable int _rowPaints = 0;
    // The spots the last whole paint left moving, and those due this frame.
    QRegion _moving;
    bool _movingPlaced = false;
    // The spots the clocks move this frame, repainted in one pass once the
    // frame source has sent the frame to both, and those of the last tick.
    std::vector<QRect> _due;
    std::vector<QRect> _dueNow;
    std::vector<QRect> _lastDue;
    // The set of spots due this frame, named by what each clock's step took,
    // in their order, a digit in base 8 each: the longest stride of the
    // frames due (1 to 4) or the names. The rows they were taken from change
    // only with a whole paint, which drops the kept sets.
    static constexpr unsigned dueNames = 5;
    static constexpr unsigned dueKeyBound = 1u << 24;
    static constexpr unsigned dueUnknown = ~0u;
    unsigned _dueKey = 0;
    void noteDue(unsigned step);
    // A tick's pass: the list is opaque for it and lays the kept picture of
    // what lies under it below its spots.
    bool _opaqueTick = false;
    // What lies under the viewport, in device pixels, where it is known,
    // and where the viewport stood in its window when it was kept.
    KeptPixels _under;
    // Where a row's moving parts were drawn last, with the name as drawn
    // there: a tick repaints only these, and the rest of the row is not
    // laid out again for it.
    struct RowSpots {
        QRect frame;
        QRect name;
        QRectF nameBox;
        QString shownTitle;
        // The lettered disc as drawn there (flags -1: a picture or none).
        unsigned lookColor = 0;
        QString lookText;
        QString lookFont;
        int lookFlags = -1;
        // The frame or ring and the presence dot as drawn there: a story
        // seen or a presence change repaints the row whole, so a tick
        // takes them as they are.
        AvatarFrame shownFrame = AvatarFrame::none;
        bool ring = false;
        bool online = false;
    };
    mutable std::unordered_map<std::uint64_t, RowSpots> _spots;
    std::unordered_map<std::uint64_t, ListMove> _moves;
    std::vector<int> _rows;  // indices of the visible chats
    Timer _frames;
    Timer _longPress;
    Timer _wheelEnd;
    Timer _scrollTick;
    int _scrollFrom = 0;
    int _scrollTarget = 0;
    std::int64_t _scrollStartMs = 0;
    std::optional<QPoint> _pressAt;
    std::optional<std::uint64_t> _pressChat;
    int _pressScroll = 0;
    bool _dragging = false;
    bool _longPressed = false;
};

class ChatListView : public QWidget {
    Q_OBJECT
public:
    using OpenAction = std::function<void(const ChatSummary&)>;
    using SelectedId = std::function<std::optional<std::int64_t>()>;

    ChatListView(OpenAction open, SelectedId selected, QWidget* parent = nullptr, bool start = true);
    ~ChatListView() override;

    ChatListModel& model() { return *_model; }
    ChatListStrip* strip() const { return _strip; }
    ChatFolderBar* folderBar() const { return _bar; }
    ChatRowsList* rows() const { return _rows; }
    QWidget* spinner() const { return _spinner; }
    QWidget* emptyText() const { return _empty; }
    std::optional<std::int64_t> selectedChat() const { return _selected ? _selected() : std::nullopt; }

    void openChat(std::uint64_t chatId);
    // The row menu: a sheet without `at`, else at that global position.
    QWidget* showRowMenu(std::uint64_t chatId, std::optional<QPoint> at = std::nullopt);
    void runRowAction(std::uint64_t chatId, ChatRowAction action);
    // Redraws from the model.
    void refresh();

    // Whether the connection is up; the session's state unless replaced
    // (pictures).
    std::function<bool()> connected;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutParts();

    ChatListModel* _model;
    OpenAction _open;
    SelectedId _selected;
    ChatListStrip* _strip;
    ChatFolderBar* _bar;
    ChatRowsList* _rows;
    QWidget* _spinner;
    QWidget* _empty;
};

// The chats home page of a shell.
QWidget* makeChatListPage(AppShell& shell);
// Registers the chat list as the chats home page and loads the folders.
void installChatList();

}  // namespace kestu
