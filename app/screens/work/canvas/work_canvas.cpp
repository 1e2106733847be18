#include "app/screens/work/canvas/work_canvas.h"

#include <QtCore/QPointer>

#include "app/net/session.h"
#include "app/screens/work/canvas/canvas_board.h"

namespace kestu {

WorkCanvas::WorkCanvas(ApiService& api, WorkCanvasInputs inputs, QWidget* parent)
    : WorkDocView(parent)
    , _state(WorkCanvasState::create(api, std::move(inputs)))
{
    setObjectName(QStringLiteral("workCanvas"));
    _board = new CanvasBoard(_state, this);
    QPointer<WorkCanvas> self(this);
    _state->start([self] {
        if (self)
            self->_board->rebuild();
    });
}

WorkCanvas::~WorkCanvas() { _state->tearDown(); }

std::uint64_t WorkCanvas::docId() const { return _state->doc().id(); }

void WorkCanvas::takeDoc(const WorkDoc& doc)
{
    if (doc.id() == docId() && doc.body().empty() && !_state->doc().body().empty())
        _state->bodyRemoved(doc);
}

void WorkCanvas::setActive(bool active)
{
    if (!active)
        _state->pressEnded();
}

void WorkCanvas::resizeEvent(QResizeEvent* event)
{
    WorkDocView::resizeEvent(event);
    _board->setGeometry(rect());
}

void installCanvasView()
{
    setWorkDocView(WorkDocKind::canvas, [](const WorkDocViewInputs& inputs, QWidget* parent) -> WorkDocView* {
        const User* me = session().user();
        WorkCanvasInputs canvas;
        canvas.chatId = inputs.chatId;
        canvas.doc = inputs.doc;
        canvas.editable = inputs.mayEdit && !inputs.doc.body().empty();
        canvas.manager = inputs.mayGovern;
        canvas.myId = me ? QString::number(me->id()) : QString();
        return new WorkCanvas(session().api(), std::move(canvas), parent);
    });
}

}  // namespace kestu
