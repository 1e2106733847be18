// The canvas screen the docs tab opens for a document of kind "canvas": a
// header, the toolbar (only where the board may be edited) and the board
// drawn with pan and zoom. A body that could not be read whole is shown
// read-only with a notice (the board says so).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QCoro/QCoroTask>

#include "app/screens/work/canvas/work_canvas_state.h"
#include "app/screens/work/work_doc_views.h"

class QScrollArea;

namespace kestu {

class ApiService;
class CanvasBar;
class CanvasBoard;

struct WorkCanvasCallbacks {
    std::function<void()> close;       // back to the list
    std::function<void()> visibility;  // the visibility sheet; empty when the user may not govern
};

class WorkCanvas : public WorkDocView {
    Q_OBJECT
public:
    WorkCanvas(ApiService& api, WorkCanvasInputs inputs, QWidget* parent = nullptr,
               WorkCanvasCallbacks callbacks = {});
    ~WorkCanvas() override;

    WorkCanvasState& state() { return *_state; }
    CanvasBoard* board() const { return _board; }
    CanvasBar* header() const { return _header; }
    CanvasBar* toolbar() const { return _toolbar; }

    std::uint64_t docId() const override;
    // Only a document that lost its body changes the board here, which then
    // only shows; a newer body comes through the pushes the state follows.
    void takeDoc(const WorkDoc& doc) override;
    void setActive(bool active) override;
    // A lost right ends the press under way and leaves the board showing only.
    void setMayEdit(bool mayEdit) override;

    // The item's style sheet; its answer is dropped when the item changed,
    // went or was locked meanwhile.
    QCoro::Task<void> write(std::string id);
    // The connector's dialog; Save applies only while the connector is still there.
    QCoro::Task<void> editArrow(std::string id);
    // Who besides an item's owner may change it; a new rule is saved with the board.
    QCoro::Task<void> editForeignAccess();
    // Saves and leaves, only once everything is saved.
    QCoro::Task<void> close();
    // Picks and uploads a picture and places it at the view's middle.
    QCoro::Task<void> addImage();
    bool uploading() const { return _uploading; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshBars();
    void layOutParts();

    std::shared_ptr<WorkCanvasState> _state;
    WorkCanvasCallbacks _callbacks;
    CanvasBoard* _board = nullptr;
    CanvasBar* _header = nullptr;
    CanvasBar* _toolbar = nullptr;
    QScrollArea* _toolScroll = nullptr;
    bool _active = false;
    bool _shapeMenu = false;
    bool _uploading = false;
};

// Registers the canvas screen as the docs tab's view of boards.
void installCanvasView();

}  // namespace kestu
