// The canvas screen the docs tab opens for a document of kind "canvas": the
// editor state and the board, with a notice when the body could not be read
// whole (the board then only shows it).
#pragma once

#include <functional>
#include <memory>

#include <QtWidgets/QWidget>

#include "app/screens/work/canvas/work_canvas_state.h"

namespace kestu {

class ApiService;
class CanvasBoard;

class WorkCanvas : public QWidget {
    Q_OBJECT
public:
    WorkCanvas(ApiService& api, WorkCanvasInputs inputs, QWidget* parent = nullptr);
    ~WorkCanvas() override;

    WorkCanvasState& state() { return *_state; }
    CanvasBoard* board() const { return _board; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<WorkCanvasState> _state;
    CanvasBoard* _board = nullptr;
};

}  // namespace kestu
