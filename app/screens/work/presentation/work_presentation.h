// The presentation editor the docs tab opens for a document of kind
// "presentation": a header, a strip of slides, the current slide drawn by
// the slide view and a toolbar that adds and edits text, shapes and media
// and adds, orders, names, colours and removes slides. Every change is made
// on the decoded deck and handed to the state's save loop. A deck that could
// not be read whole is shown read-only with a notice.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/screens/work/presentation/presentation_state.h"
#include "app/screens/work/work_doc_views.h"
#include "app/screens/work/presentation/presentation_stage.h"

class QLabel;
class QScrollArea;

namespace kestu {

class ApiService;
class BlockEditor;
class CanvasBar;
struct CanvasBarButton;
class PresentationSlideView;

// The strip of slides: a chip per slide ("1  Title"), the current one
// marked, and the Slide button at the end while the deck may grow.
class PresentationStrip : public QWidget {
    Q_OBJECT
public:
    explicit PresentationStrip(QWidget* parent = nullptr);
    void setSlides(std::vector<QString> titles, int current, bool addButton);
    int chipCount() const { return int(_titles.size()); }
    bool hasAddButton() const { return _add; }
    QString chipLabel(int index) const;
    QRectF chipRect(int index) const;
    QRectF addRect() const;
    QSize sizeHint() const override;

    std::function<void(int index)> onChoose;
    std::function<void()> onAdd;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<QRectF> layOut() const;

    std::vector<QString> _titles;
    int _current = 0;
    bool _add = false;
};

struct WorkPresentationCallbacks {
    std::function<void()> close;       // back to the list
    std::function<void()> visibility;  // the visibility sheet; empty when the user may not govern
};

class WorkPresentation : public WorkDocView {
    Q_OBJECT
public:
    WorkPresentation(ApiService& api, WorkPresentationInputs inputs, QWidget* parent = nullptr,
                     WorkPresentationCallbacks callbacks = {});
    ~WorkPresentation() override;

    WorkPresentationState& state() { return *_state; }
    std::uint64_t docId() const override;
    void takeDoc(const WorkDoc& doc) override;
    void setActive(bool active) override;

    CanvasBar* header() const { return _header; }
    CanvasBar* toolbar() const { return _toolbar; }
    CanvasBar* nodeTools() const { return _nodeBar; }
    // A button of either tool row, by name; pressing it runs it as a click would.
    const CanvasBarButton* tool(const QString& name) const;
    bool pressTool(const QString& name);
    PresentationStrip* strip() const { return _strip; }
    PresentationSlideView* slideView() const { return _slide; }
    BlockEditor* textEditor() const { return _textEditor; }
    QLabel* notice() const { return _notice; }
    // The scheduled start under the header.
    QLabel* schedule() const { return _schedule; }

    // The user changes the deck here; nobody does while it is shown live.
    bool editing() const { return _state->editable() && !_state->live(); }
    // Low, editing, and typing on a text node: only the header and the slide.
    bool compact() const;

    PresentationSlide* _current();
    CanvasItem* _node();
    void chooseSlide(int index);
    void addSlide();
    void moveSlide(int delta);
    void deleteSlide();
    void _addText();
    void _addShape(const std::string& kind);
    QCoro::Task<void> _addMedia();
    QCoro::Task<void> _editNode(std::string id);
    QCoro::Task<void> _resize(std::string id);
    QCoro::Task<void> _textColor(std::string id);
    void _moveLayer(const std::string& id, bool toFront);
    void deleteNode();
    void setFontSize(double size);
    void setAlign(int align);
    QCoro::Task<void> _editTitle();
    QCoro::Task<void> _background();
    QCoro::Task<void> _close();

    // --- showing the deck and the file ---
    // Saves, then opens the live stage; with `start` the stage starts a show.
    QCoro::Task<void> _join(bool start = false);
    // The stage on the unsaved deck, from the current slide; nothing is saved.
    QCoro::Task<void> _preview();
    void _dismissStage();
    PresentationStage* stage() const { return _stage; }
    // Saves, writes the file, then keeps a copy where the user picks, hands
    // it to a chat (`inVelk`) or to the rest of the desktop (`share`); true
    // on success.
    QCoro::Task<bool> _export(bool inVelk = false, bool share = false);
    // Asks, offering to save a copy first, then deletes the presentation.
    QCoro::Task<void> _delete();
    // The show settings dialog, its result written into the deck and saved.
    QCoro::Task<void> _settings();
    // The buttons of the show row, by name ("join", "preview", "start", "liveControls").
    CanvasBar* showButtons() const { return _buttons; }

    // A node moved by a drag step, kept on the slide.
    void moveNode(const std::string& id, QPointF offset);
    // Which toolbar menu is unfolded: "", "shape", "size" or "align".
    const QString& menu() const { return _menu; }

    static std::string _id();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    // Hands the live stage the newer document and show.
    void followOnStage();
    void refreshBars();
    void refreshSlide();
    void syncTextEditor();
    void endTextEditor();
    void layOutParts();
    void updateSwipe();

    std::shared_ptr<WorkPresentationState> _state;
    WorkPresentationCallbacks _callbacks;
    CanvasBar* _header = nullptr;
    QLabel* _notice = nullptr;
    QLabel* _schedule = nullptr;
    CanvasBar* _buttons = nullptr;
    QScrollArea* _stripScroll = nullptr;
    PresentationStrip* _strip = nullptr;
    QWidget* _slideArea = nullptr;
    PresentationSlideView* _slide = nullptr;
    BlockEditor* _textEditor = nullptr;
    std::string _textNode;
    QScrollArea* _toolScroll = nullptr;
    QWidget* _toolRows = nullptr;
    CanvasBar* _toolbar = nullptr;
    CanvasBar* _nodeBar = nullptr;
    QString _menu;
    bool _busy = false;
    bool _active = false;
    QPointer<PresentationStage> _stage;
    std::string _stageDoc;
    std::string _stageLive;
};

// Registers the editor as the docs tab's view of presentations.
void installPresentationView();

}  // namespace kestu
