// A draggable thumb on the right edge of a long, lazily loaded list or grid:
// it shows where the list stands as it scrolls, the month and year of the item
// under it while dragged, and loads more when dragged past what is loaded.
// The list runs top to bottom (offset 0 is the top).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"

class QAbstractScrollArea;

namespace kestu {

class DateScrollbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinItems = 60;
    static constexpr int kMinTrack = 88;
    static constexpr int kThumb = 44;
    static constexpr int kHideMs = 1400;
    static constexpr int kFadeMs = 180;

    struct Source {
        int totalCount = 0;
        int loadedCount = 0;
        // The date of a loaded item, else none.
        std::function<std::optional<QDate>(int index)> dateOf;
        std::function<QCoro::Task<void>(int index)> loadThrough;
    };

    DateScrollbar(QAbstractScrollArea* list, Source source, int topInset = 0, int bottomInset = 0,
                  QWidget* parent = nullptr);
    ~DateScrollbar() override;

    void setCounts(int totalCount, int loadedCount);

    bool thumbAvailable() const;
    bool thumbShown() const { return _thumbShown; }
    bool dragging() const { return _dragging; }
    double fraction() const { return _fraction; }
    int thumbIndex() const;
    // The thumb's area in this widget's pixels.
    QRect thumbRect() const;
    double thumbOpacity() const;
    // The label's text while dragging, else empty.
    QString dragLabel() const;

    // What the pointer does, in this widget's pixels.
    void beginDrag();
    void dragTo(double y);
    void endDrag();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Overlay;
    class Grip;

    void show_();
    void onScroll();
    QCoro::Task<void> dragToAsync(double y, double height);
    void setShown(bool shown);

    QPointer<QAbstractScrollArea> _list;
    Source _source;
    int _topInset;
    int _bottomInset;
    bool _thumbShown = false;
    bool _dragging = false;
    double _fraction = 0;
    int _lastRequested = -1;
    std::int64_t _shownChangedAt = 0;
    Timer _hideTimer;
    Timer _fadeTimer;
    Overlay* _overlay;
    Grip* _grip;
};

}  // namespace kestu
