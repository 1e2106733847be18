// The two ways a PDF is shown: every page in one vertical scroll, or one page
// at a time turned by a vertical swipe. Each view opens the file itself,
// reports the page count or the error, draws its pages through tiles and the
// render queue, and zooms with two fingers, Ctrl + wheel or a double tap.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/apps/reader/pdf_page_tile.h"
#include "app/apps/reader/pdf_render.h"
#include "app/apps/reader/pinch_zoom.h"
#include "app/core/clock.h"
#include "app/widgets/drag_velocity.h"

namespace kestu {

class PdfScrollView;
class QuickDoubleTap;

// Jump requests from the screen to the scroll view attached now.
class PdfScrollHandle {
public:
    void jumpToPage(int page);
    PdfScrollView* attached() const { return _view; }

private:
    friend class PdfScrollView;
    QPointer<PdfScrollView> _view;
};

// What both views share: opening, the spinner, the zoom and the pointer.
class PdfPageView : public QWidget, protected ZoomHost {
    Q_OBJECT
public:
    static constexpr double kDefaultAspect = 1 / 1.414;
    static constexpr double kSlotGap = 8;

    struct Events {
        std::function<void(int)> onOpened;
        std::function<void(QString)> onError;
    };

    ~PdfPageView() override;

    bool isOpen() const { return _document != nullptr; }
    int pageCount() const { return _pageCount; }
    double aspect() const { return _aspect; }
    ViewZoom& zoom() { return _zoom; }
    double scrollXNow() const { return _x; }
    double scrollYNow() const { return _y; }
    void setColors(QColor pageColor, QColor progressColor);
    QColor pageColor() const { return _pageColor; }
    // The tiles made now, for pages on screen.
    std::vector<PdfPageTile*> tiles() const;
    // The widget that takes the pointer (tiles are drawn inside it).
    QWidget* pointerArea() const;

protected:
    PdfPageView(QString path, Events events, QColor pageColor, QColor progressColor, QWidget* parent);

    // Lays the pages out for the size, zoom and offsets now.
    virtual void relayout() = 0;
    virtual void documentOpened() {}
    // A one-finger drag: moves, and its end with the speed along y.
    virtual void dragBy(QPointF delta);
    virtual void dragEnded(double velocityY) { (void)velocityY; }
    virtual void wheelTurned(int angleDelta) = 0;
    virtual void offsetsChanged() {}

    // The zoom's view of this view.
    std::optional<double> scrollX() const override;
    std::optional<double> scrollY() const override;
    void jumpX(double offset) override;
    void jumpY(double offset) override;
    QSizeF viewportSize() const override { return _viewport; }
    void zoomChanged() override;
    void afterFrame(std::function<void()> fn) override;

    void setOffsets(double x, double y);
    double renderWidthFor(double layoutWidth) const;
    void resizeEvent(QResizeEvent* event) override;

    QString _path;
    PdfDocument _document;
    int _pageCount = 0;
    double _aspect = kDefaultAspect;
    QSizeF _viewport{1, 1};
    double _x = 0;
    double _y = 0;
    QColor _pageColor;
    QColor _progressColor;
    ViewZoom _zoom;
    QWidget* _area = nullptr;
    ZoomLayer* _layer = nullptr;

private:
    class Area;
    class Ring;
    friend class Area;

    QCoro::Task<void> _open();
    void pointerDown(QPointF at);
    void pointerMove(QPointF at);
    void pointerUp();

    Events _events;
    double _laidOutScale = 1;
    double _laidOutRenderScale = 1;
    PinchZoom* _pinch = nullptr;
    QuickDoubleTap* _doubleTap = nullptr;
    Ring* _ring = nullptr;
    std::optional<QPointF> _dragAt;
    DragVelocity _velocity;
};

class PdfScrollView final : public PdfPageView {
    Q_OBJECT
public:
    PdfScrollView(QString path, int page, PdfScrollHandle* handle, std::function<void(int)> onPage, Events events,
                  QColor pageColor, QColor progressColor, QWidget* parent = nullptr);
    ~PdfScrollView() override;

    int currentPage() const { return _currentPage; }
    double itemExtent() const { return _itemExtent; }
    double maxScrollY() const override;
    double maxScrollX() const override;
    void scrollTo(double offset);
    void _jumpToPage(int page);

protected:
    void relayout() override;
    void documentOpened() override;
    void wheelTurned(int angleDelta) override;
    void offsetsChanged() override;
    double verticalLimit(double scale) const override;

private:
    void _onScroll();

    int _firstPage;
    PdfScrollHandle* _handle;
    std::function<void(int)> _onPage;
    int _currentPage = 1;
    double _itemExtent = 1;
    std::map<int, PdfPageTile*> _tiles;
};

class PdfFlipView final : public PdfPageView {
    Q_OBJECT
public:
    static constexpr double kTurnSpeed = 120;

    PdfFlipView(QString path, int page, std::function<void(int)> onStep, Events events, QColor pageColor,
                QColor progressColor, QWidget* parent = nullptr);

    // The page the screen shows now.
    void setPage(int page);
    int shownPage() const;
    double maxScrollY() const override;
    double maxScrollX() const override;

protected:
    void relayout() override;
    void dragBy(QPointF delta) override;
    void dragEnded(double velocityY) override;
    void wheelTurned(int angleDelta) override;
    double verticalLimit(double scale) const override;

private:
    int _page;
    std::function<void(int)> _onStep;
    PdfPageTile* _tile = nullptr;
};

}  // namespace kestu
