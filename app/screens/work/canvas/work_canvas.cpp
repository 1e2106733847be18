#include "app/screens/work/canvas/work_canvas.h"

#include <QtCore/QPointer>

#include "app/screens/work/canvas/canvas_board.h"

namespace kestu {

WorkCanvas::WorkCanvas(ApiService& api, WorkCanvasInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _state(WorkCanvasState::create(api, std::move(inputs)))
{
    _board = new CanvasBoard(_state, this);
    QPointer<WorkCanvas> self(this);
    _state->start([self] {
        if (!self)
            return;
        self->_board->rebuild();
        self->update();
    });
}

WorkCanvas::~WorkCanvas() { _state->tearDown(); }

void WorkCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _board->setGeometry(rect());
}

}  // namespace kestu
