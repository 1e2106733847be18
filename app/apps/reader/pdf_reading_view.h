// The reader's screen for a PDF book: the toolbar over the pages, shown in
// the scroll view or the flip view as the reader's settings say (switching at
// once, at the same page), a page rail over the right edge, and the current
// page kept on the shelf. Without the PDF module it offers to get it; a file
// not on this device or one that would not open shows a message instead.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include "app/apps/reader/book.h"
#include "app/apps/reader/pdf_views.h"

namespace kestu {

class ReaderToolbar;

// The draggable strip over the right edge: a thumb at `fraction` of the
// window's height, growing while dragged, and the "12 / 240" bubble.
class PdfPageRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStripWidth = 34;
    static constexpr int kAnimationMs = 120;

    PdfPageRail(std::function<void(double)> onChanged, std::function<void()> onEnd, QWidget* parent);

    void setValues(double fraction, QString label);
    bool dragging() const { return _dragging; }
    // The thumb's rectangle and the bubble's, in window coordinates.
    QRectF thumbRect() const;
    QRectF bubbleRect() const;
    const QString& label() const { return _label; }
    // Reports a pointer at window height `y`, as a drag does.
    void report(double windowY);

    // Draws the bubble; the screen calls it over everything.
    void paintBubble(QPainter& painter, QPointF windowOrigin) const;

signals:
    void looksChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setDragging(bool dragging);
    double windowHeight() const;
    double thumbTopFor(double thumbHeight) const;

    std::function<void(double)> _onChanged;
    std::function<void()> _onEnd;
    double _fraction = 0;
    QString _label;
    bool _dragging = false;
    // 0 at rest, 1 dragged; the thumb's top follows `_top`.
    QVariantAnimation _grow;
    QVariantAnimation _top;
    double _lastThumbHeight = 44;
};

class PdfReadingView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kModule = "reader.pdf";

    PdfReadingView(Book book, std::function<void()> onClose, QWidget* parent = nullptr);
    ~PdfReadingView() override;

    int page() const { return _page; }
    int pageCount() const { return _pageCount; }
    bool flipMode() const { return _flipMode; }
    const std::optional<QString>& error() const { return _error; }
    bool moduleMissing() const;
    PdfPageView* pageView() const { return _view; }
    PdfPageRail* rail() const { return _rail; }
    ReaderToolbar* toolbar() const { return _toolbar; }
    // The message shown instead of the pages, if any.
    QWidget* message() const;

    void _goTo(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Message;
    class BubbleLayer;

    void build();
    void place();
    void _onSettingsChanged();
    void _onPage(int page);
    void _persist();
    void updateRail();
    PdfPageView::Events viewEvents();

    Book _book;
    std::function<void()> _onClose;
    PdfScrollHandle _handle;
    bool _flipMode = false;
    std::optional<QString> _error;
    int _page = 1;
    int _pageCount = 0;
    std::optional<double> _dragPosition;
    // What `build` made the screen show last.
    enum class Shows { nothing, install, error, pages };
    Shows _shows = Shows::nothing;
    bool _viewFlips = false;

    ReaderToolbar* _toolbar = nullptr;
    QWidget* _pages = nullptr;
    PdfPageView* _view = nullptr;
    PdfPageRail* _rail = nullptr;
    BubbleLayer* _bubble = nullptr;
    Message* _message = nullptr;
};

}  // namespace kestu
