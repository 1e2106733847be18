/*
 * Pins a child widget through a helper object, owned by the child, that sets the child's geometry
 * again whenever the parent is resized or changes direction.
 */
#include "app/widgets/leading_edge.h"

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

namespace kestu {

namespace {

class LeadingEdgeKeeper : public QObject {
public:
    LeadingEdgeKeeper(QWidget* child, QRect ltr)
        : QObject(child)
        , _child(child)
        , _ltr(ltr)
    {
        child->parentWidget()->installEventFilter(this);
        place();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _child->parentWidget() &&
            (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
            place();
        return QObject::eventFilter(watched, event);
    }

private:
    void place()
    {
        QWidget* parent = _child->parentWidget();
        // visualRect leaves _ltr as it is for left to right and mirrors it in the parent's rect
        // otherwise: in a parent 300 wide, x 10 with width 40 becomes x 250.
        _child->setGeometry(QStyle::visualRect(parent->layoutDirection(), parent->rect(), _ltr));
    }

    QWidget* _child;
    QRect _ltr;
};

}  // namespace

void keepAtLeadingEdge(QWidget* child, QRect ltr)
{
    if (child && child->parentWidget())
        new LeadingEdgeKeeper(child, ltr);
}

}  // namespace kestu
