#include "app/screens/work/canvas/work_canvas.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include "app/net/session.h"
#include "app/screens/shell/swipe_back.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/canvas_gestures.h"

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

WorkCanvas::~WorkCanvas()
{
    _state->tearDown();
    // The shell's page swiping comes back after the frame.
    if (_active)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { swipeNavigationOff().setValue(false); }, Qt::QueuedConnection);
}

std::uint64_t WorkCanvas::docId() const { return _state->doc().id(); }

void WorkCanvas::takeDoc(const WorkDoc& doc)
{
    if (doc.id() == docId() && doc.body().empty() && !_state->doc().body().empty()) {
        _board->gestures().cancelPress();
        _state->bodyRemoved(doc);
    }
}

// While the canvas's tab is shown, a swipe on the board pans it instead of
// leaving the page: the shell's swiping is off from the next frame.
void WorkCanvas::setActive(bool active)
{
    const bool changed = active != _active;
    _active = active;
    if (!active)
        _board->gestures().cancelPress();
    if (!changed)
        return;
    QPointer<WorkCanvas> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                swipeNavigationOff().setValue(self->_active);
        },
        Qt::QueuedConnection);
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
        auto* view = new WorkCanvas(session().api(), std::move(canvas), parent);
        view->setActive(inputs.active);
        return view;
    });
}

}  // namespace kestu
