// The body of the task board under its toolbar: the visible columns in the
// chosen layout, drawn as panels of cards (columns, rows, grid) or as groups
// under headers (list, my day). A card pressed for 150 ms is dragged inside
// the window (so offscreen runs drive it too) and dropped on a panel or a
// list header. Every panel scrolls its own cards by wheel, by dragging them
// and by its scroll bar; the columns strip scrolls by wheel and by dragging,
// and a pull past its edge steps to the next or previous tab.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <optional>
#include <vector>

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "kestu_workspace.pb.h"

namespace kestu {

class WorkBoard;

class WorkBoardBody : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kDragPressMs = 150;
    static constexpr double kDragFaceWidth = 236;
    static constexpr double kEdgePull = 48;
    // A press that moves this far before it is held becomes a scroll.
    static constexpr double kDragSlop = 5;

    WorkBoardBody(WorkBoard* board, QWidget* parent);
    ~WorkBoardBody() override;

    // Lays the cards out again from the board's state.
    void rebuild();

    // --- what is laid out (tests and scenes) ---
    struct Card {
        std::uint64_t id = 0;
        QRectF rect;  // in the body's coordinates, scrolling applied
    };
    struct Panel {
        QString column;   // empty for a my-day group
        QString label;
        int count = 0;
        QRectF rect;      // the panel, or the list header
        bool header = false;  // a list or my-day header
        bool dropTarget = true;
        QRectF newCard;   // empty when the user may not create
        std::vector<Card> cards;
        double scroll = 0;         // a panel's own scroll of its cards
        double contentExtent = 0;  // the height (or width) its cards take
        double viewExtent = 0;     // what the panel shows of them
        bool across = false;       // the cards run sideways (rows layout)
        QRectF bar;                // the scroll bar's track; empty when the cards fit
        QRectF thumb;              // its thumb
    };
    const std::vector<Panel>& panels() const { return _panels; }
    double columnWidth() const { return _columnWidth; }
    double stripOffset() const { return _stripOffset; }
    double stripExtent() const { return _stripExtent; }
    double listOffset() const { return _listOffset; }
    QString emptyText() const { return _emptyText; }
    std::optional<QRectF> cardRect(std::uint64_t id) const;
    std::optional<QRectF> panelRect(const QString& column) const;
    std::optional<std::uint64_t> draggedId() const
    {
        return _drag && _drag->active ? std::optional(_drag->id) : std::nullopt;
    }
    QString hoveredTarget() const { return _hoverTarget; }
    double edgePull() const { return _pull; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Drag {
        std::uint64_t id = 0;
        QPointF grab;   // where in the face the card was taken, at drag width
        QPointF at;     // the pointer
        bool active = false;
    };
    void layoutPanels();
    bool bringFocusIntoView();
    void layoutColumns();
    void layoutRows();
    void layoutGrid();
    void layoutList(bool all);
    double placeCards(Panel& panel, const std::vector<const WorkTask*>& cards, const QRectF& area, bool strip);
    // Places a panel's cards from its kept scroll, brought back into range,
    // and sets its scroll bar.
    void fillPanel(Panel& panel, const std::vector<const WorkTask*>& cards, const QRectF& area, bool strip);
    void scrollPanelTo(const QString& column, double offset);
    void startScroll(QPointF at, QPointF moved);
    void dragScroll(QPointF at);
    void clampOffsets();
    double cardHeight(const WorkTask& task, double width);
    const Panel* panelAt(QPointF at) const;
    const Panel* dropTargetAt(QPointF at) const;
    std::optional<std::uint64_t> cardAt(QPointF at) const;
    void paintCard(QPainter& painter, const WorkTask& task, const QRectF& rect, bool focused, double opacity,
                   const QRectF& visible) const;

    struct MeasuredCard {
        std::uint64_t stamp = 0;
        double width = 0;
        double height = 0;
    };

    WorkBoard* _board;
    std::vector<Panel> _panels;
    std::unordered_map<std::uint64_t, MeasuredCard> _heights;
    std::map<QString, double> _panelScroll;
    // The focused card last brought into view.
    std::optional<std::uint64_t> _shownFocus;
    double _columnWidth = 0;
    double _stripOffset = 0;
    double _stripExtent = 0;
    double _listOffset = 0;
    double _listExtent = 0;
    QString _emptyText;

    std::optional<Drag> _drag;
    Timer _pressTimer;
    QString _hoverTarget;
    // A press not yet held nor moved: where it began and in which panel.
    std::optional<QPointF> _pressAt;
    QString _pressPanel;
    // A drag that scrolls: a panel's cards (by them or by its bar's thumb) or the list.
    enum class ScrollGrab { none, panel, thumb, list };
    ScrollGrab _scrollGrab = ScrollGrab::none;
    QString _grabPanel;
    double _grabScroll = 0;
    // Dragging the strip itself, and the pull past its edges.
    std::optional<QPointF> _stripGrab;
    double _stripGrabOffset = 0;
    bool _atStart = false;
    bool _atEnd = false;
    bool _edgeFired = false;
    double _pull = 0;
};

// One card's face height at a width.
double workCardHeight(const WorkTask& task, double width);

}  // namespace kestu
