// The canvas screen the docs tab opens for a document of kind "canvas": the
// editor state and the board drawn with pan and zoom. A body that could not
// be read whole is shown read-only with a notice (the board says so).
#pragma once

#include <functional>
#include <memory>

#include "app/screens/work/canvas/work_canvas_state.h"
#include "app/screens/work/work_doc_views.h"

namespace kestu {

class ApiService;
class CanvasBoard;

class WorkCanvas : public WorkDocView {
    Q_OBJECT
public:
    WorkCanvas(ApiService& api, WorkCanvasInputs inputs, QWidget* parent = nullptr);
    ~WorkCanvas() override;

    WorkCanvasState& state() { return *_state; }
    CanvasBoard* board() const { return _board; }

    std::uint64_t docId() const override;
    // Only a document that lost its body changes the board here; a newer body
    // comes through the pushes the state follows.
    void takeDoc(const WorkDoc& doc) override;
    void setActive(bool active) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<WorkCanvasState> _state;
    CanvasBoard* _board = nullptr;
    bool _active = false;
};

// Registers the canvas screen as the docs tab's view of boards.
void installCanvasView();

}  // namespace kestu
