// One page of the gallery. The gallery's body takes every pointer event (so
// drags close and swipe over any page) and passes taps, double taps and long
// presses on to the current page.
#pragma once

#include <QtCore/QPointF>
#include <QtWidgets/QWidget>

namespace kestu {

class GalleryPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setActive(bool active) = 0;
    virtual bool isVideo() const { return false; }
    virtual void tap(QPointF) {}
    virtual void doubleTap(QPointF) {}
    virtual void pressBegan() {}
    virtual void scrub(double, double) {}
    virtual void pressEnded() {}
    virtual void togglePlay() {}
    // The page was popped: stop, and hand a healthy player back when destroyed.
    virtual void setClosing() {}
};

}  // namespace kestu
