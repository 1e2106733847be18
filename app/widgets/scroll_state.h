// Values that let distant views follow the chat composer and scrolling
// without knowing each other: the composer's height and top, and whether a
// watched list scrolls; plus the two wrappers that feed them.
#pragma once

#include <functional>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"

class QAbstractSlider;

namespace kestu {

// Height of the chat or channel composer last measured.
ValueNotifier<double>& composerHeight();
// Distance from the window's top to the composer's top, last measured; kept
// when the composer goes away.
ValueNotifier<double>& composerTop();
// A list inside a ScrollWatcher is scrolling.
ValueNotifier<bool>& isScrolling();

// The room the composer takes at the window's foot above the keyboard.
double composerClearance(double windowHeight, double keyboardInset = 0);

// Reports its child's height and its top in window coordinates, after
// layout and after every change of the window; a value equal to the last
// reported one is not reported again.
class MeasureHeight : public QWidget {
    Q_OBJECT
public:
    MeasureHeight(QWidget* child, std::function<void(double)> onHeight, std::function<void(double)> onTop,
                  QWidget* parent = nullptr);
    ~MeasureHeight() override;

    // Measures now (normally after the next frame).
    void measure();

    // The composers' wrapper: feeds composerHeight and composerTop.
    static MeasureHeight* forComposer(QWidget* composer, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void measureSoon();
    void watchWindow();

    QPointer<QWidget> _child;
    QPointer<QWidget> _window;
    std::function<void(double)> _onHeight;
    std::function<void(double)> _onTop;
    double _lastHeight = -1;
    double _lastTop = -1;
    bool _pending = false;
};

// Sets isScrolling while any list inside it scrolls. A scroll ends when its
// scroll bar is let go and has not moved for a short while.
class ScrollWatcher : public QWidget {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 150;

    explicit ScrollWatcher(QWidget* child, QWidget* parent = nullptr);

    // Looks for lists added since.
    void rescan();

protected:
    bool event(QEvent* event) override;

private:
    void moved(QAbstractSlider* bar);
    void settleLater(QAbstractSlider* bar);

    Timer _quiet;
};

}  // namespace kestu
