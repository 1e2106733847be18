/*
 * Answers whether a widget's pixels can go straight into its window's picture, and settles what
 * must come first. coveredAbove looks for widgets painted over an area, effectsDrawStraight for an
 * effect that would redirect the painting; paintPending clears waiting repaints, and watchWindow
 * moves an event filter from one window to another.
 */
#include "app/widgets/covered_above.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QWidget>
#include <QtWidgets/private/qwidget_p.h>
#include <QtWidgets/private/qwidgetrepaintmanager_p.h>

#include "app/theme/skin_paint.h"

namespace kestu {

bool coveredAbove(const QWidget* widget, const QRect& area)
{
    // A plain widget test (isWidgetType) over a cast: a window has many children.
    const auto covers = [](const QObject* child, const QRect& r) {
        if (!child->isWidgetType())
            return false;
        const auto* w = static_cast<const QWidget*>(child);
        // A child that is a window is no part of this window's picture.
        return !w->isWindow() && w->isVisible() && w->geometry().intersects(r);
    };
    for (const QObject* child : widget->children())
        if (covers(child, area))
            return true;
    const QWidget* at = widget;
    QRect inParent = area;
    while (!at->isWindow()) {
        const QWidget* parent = at->parentWidget();
        if (!parent)
            return true;
        // From here inParent is in the parent's coordinates, as are the siblings' geometries it is
        // tested against.
        inParent.translate(at->pos());
        // Later children lie above the earlier ones.
        const QObjectList& siblings = parent->children();
        auto it = std::find(siblings.begin(), siblings.end(), at);
        if (it == siblings.end())
            return true;
        for (++it; it != siblings.end(); ++it)
            if (covers(*it, inParent))
                return true;
        at = parent;
    }
    return false;
}

bool effectsDrawStraight(const QWidget* widget)
{
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (QGraphicsEffect* effect = at->graphicsEffect(); effect && effect->isEnabled()) {
            const auto* shape = dynamic_cast<const ShapeEffect*>(effect);
            if (!shape || !shape->drawsStraight())
                return false;
        }
        // Checked after the window's own effect, which therefore counts too.
        if (at->isWindow())
            break;
    }
    return true;
}

void paintPending(QWidget* window)
{
    const QWidgetRepaintManager* waiting = QWidgetPrivate::get(window)->maybeRepaintManager();
    if (waiting && !waiting->isDirty())
        return;
    // Sent, not posted, so the event has been handled when the call returns.
    QEvent sync(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &sync);
}

bool watchWindow(QObject* filter, QPointer<QWidget>& watched, QWidget* window)
{
    if (watched == window)
        return false;
    // Let go of the old window first, or the filter would hear both; the pointer is null if that
    // window has been destroyed.
    if (watched)
        watched->removeEventFilter(filter);
    watched = window;
    window->installEventFilter(filter);
    return true;
}

}  // namespace kestu
