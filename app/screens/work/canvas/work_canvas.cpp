/*
 * Runs the canvas screen: a header, a toolbar that scrolls sideways and the board, all working on
 * one shared WorkCanvasState. Gestures, dialogs and uploads change that state, and refreshBars()
 * then builds the button rows anew from it. The member coroutines can outlast the widget, so they
 * hold the state by shared pointer and the screen by QPointer, and they check both the screen and
 * the item or right concerned again after a wait. installCanvasView() registers the factory that
 * makes this view for canvas documents.
 */
#include "app/screens/work/canvas/work_canvas.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/screens/shell/swipe_back.h"
#include "app/screens/work/canvas/canvas_arrow_dialog.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/canvas_gestures.h"
#include "app/screens/work/canvas/canvas_permissions.h"
#include "app/screens/work/canvas/canvas_style_sheet.h"
#include "app/screens/work/canvas/canvas_toolbar.h"
#include "app/screens/work/work_files.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

namespace {

constexpr int kCanvasHeaderHeight = 48;
constexpr int kCanvasToolbarHeight = 54;

// Glyphs of the icon font the kit has no name for yet.
constexpr Icon kCanvasHandIcon{0xe925};
constexpr Icon kCanvasFrameIcon{0xe162};
constexpr Icon kCanvasLineIcon{0xe8e4};
constexpr Icon kCanvasSketchIcon{0xe155};
constexpr Icon kCanvasTextIcon{0xe262};
constexpr Icon kCanvasRectIcon{0xe3c6};
constexpr Icon kCanvasEllipseIcon{0xe40c};
constexpr Icon kCanvasTriangleIcon{0xe86b};
constexpr Icon kCanvasUnlockedIcon{0xe898};
constexpr Icon kCanvasFitIcon{0xe56b};

// Any locale whose name does not start with "ru" gets the English text. The locale is read at each
// call, so a tip that calls this from its lambda follows the language of the moment it is shown.
QString canvasScreenText(const char* ru, const char* en)
{
    return appStrings().localeName().startsWith(QLatin1String("ru")) ? QString::fromUtf8(ru) : QString::fromUtf8(en);
}

Icon canvasShapeIcon(CanvasShape shape)
{
    // There is no default label, so a compiler can warn when a shape is added to the enum and not
    // handled here. Until it is, such a shape gets the rectangle's icon.
    switch (shape) {
    case CanvasShape::ellipse:
        return kCanvasEllipseIcon;
    case CanvasShape::triangle:
        return kCanvasTriangleIcon;
    case CanvasShape::rect:
        break;
    }
    return kCanvasRectIcon;
}

QString canvasShapeLabel(CanvasShape shape)
{
    switch (shape) {
    case CanvasShape::ellipse:
        return appStrings().canvasEllipse();
    case CanvasShape::triangle:
        return canvasScreenText("Треугольник", "Triangle");
    case CanvasShape::rect:
        break;
    }
    return appStrings().canvasRect();
}

}  // namespace

// Both bars, the scroll area and the board have to exist before the first refreshBars(), which
// uses all of them.
WorkCanvas::WorkCanvas(ApiService& api, WorkCanvasInputs inputs, QWidget* parent, WorkCanvasCallbacks callbacks)
    : WorkDocView(parent)
    , _state(WorkCanvasState::create(api, std::move(inputs)))
    , _callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("workCanvas"));
    _header = new CanvasBar(false, this);
    _header->setObjectName(QStringLiteral("canvasHeader"));
    _toolScroll = new QScrollArea(this);
    _toolScroll->setFrameShape(QFrame::NoFrame);
    _toolScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _toolScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // refreshBars() and resizeEvent() set the toolbar's width by hand, so the scroll area must
    // leave it alone.
    _toolScroll->setWidgetResizable(false);
    _toolScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Made without a parent because setWidget() below takes ownership.
    _toolbar = new CanvasBar(true);
    _toolbar->setObjectName(QStringLiteral("canvasToolbar"));
    _toolScroll->setWidget(_toolbar);
    _board = new CanvasBoard(_state, this);
    // A running coroutine can keep the state alive after this widget is gone, so the callbacks
    // below hold a guarded pointer and test it instead of capturing this.
    QPointer<WorkCanvas> self(this);
    CanvasGestures& gestures = _board->gestures();
    gestures.onChange = [self] {
        if (self)
            self->refreshBars();
    };
    gestures.onWrite = [self](const std::string& id) {
        if (self)
            runLogged(self->write(id), QStringLiteral("canvas write"));
    };
    gestures.onEditArrow = [self](const std::string& id) {
        if (self)
            runLogged(self->editArrow(id), QStringLiteral("canvas arrow"));
    };
    // The open board is a layer of the window: Escape takes back what it
    // holds (a press, a connector's pending end, the selection) one press at
    // a time, then closes the board as its back button does, and the
    // workspace under it waits for the next press.
    new EscapeCloses(this, [self] {
        if (self && !self->_board->gestures().escapeOne())
            runLogged(self->close(), QStringLiteral("canvas close"));
    });
    _state->start([self] {
        if (!self)
            return;
        self->_board->rebuild();
        self->refreshBars();
    });
    // Fills the bars from the state as it is now, without waiting for start() to call back.
    refreshBars();
}

// The reset of the shell's swiping is posted to the application object, since a call queued on
// this widget would be dropped with it. It is posted only by an active canvas, so that closing a
// hidden one does not switch swiping on under another that is in use.
WorkCanvas::~WorkCanvas()
{
    // The state may live on in a save still under way, so it is torn down here and not left to its
    // own destructor.
    _state->tearDown();
    // The shell's page swiping comes back after the frame.
    if (_active)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { swipeNavigationOff().setValue(false); }, Qt::QueuedConnection);
}

std::uint64_t WorkCanvas::docId() const { return _state->doc().id(); }

// Acts on one kind of news only: the body of this same document has become empty while the copy
// held here still has one. Editing then ends. Other updates to the document pass through here
// without effect.
void WorkCanvas::takeDoc(const WorkDoc& doc)
{
    if (doc.id() == docId() && doc.body().empty() && !_state->doc().body().empty()) {
        _board->gestures().activate(CanvasTool::hand);
        _state->bodyRemoved(doc);
        _state->setMayEdit(false);
        refreshBars();
    }
}

void WorkCanvas::setMayEdit(bool mayEdit)
{
    // Nothing is done when the right already is as asked, nor when it is granted on a state that
    // is read-only.
    if (mayEdit == _state->editable() || (mayEdit && _state->readOnly()))
        return;
    // Without this a drawing tool would stay in hand on a board that may no longer be changed.
    if (!mayEdit)
        _board->gestures().activate(CanvasTool::hand);
    _state->setMayEdit(mayEdit);
    _board->rebuild();
    refreshBars();
}

// While the canvas's tab is shown, a swipe on the board pans it instead of
// leaving the page: the shell's swiping is off from the next frame.
void WorkCanvas::setActive(bool active)
{
    const bool changed = active != _active;
    _active = active;
    // Done on every call with false, even a repeated one, so no press stays held on a hidden tab.
    if (!active)
        _board->gestures().cancelPress();
    if (!changed)
        return;
    QPointer<WorkCanvas> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // Reads _active when the call runs, not when it was queued. If the tab is shown and
            // hidden again within one frame, both queued calls write false, so the last switch
            // wins.
            if (self)
                swipeNavigationOff().setValue(self->_active);
        },
        Qt::QueuedConnection);
}

// Has to be called after a change to anything the bars show: tool, shape, selection, rights, save
// state or upload. It can run from inside a button's own handler and replace that very button, so
// the handlers capture what they need by value.
void WorkCanvas::refreshBars()
{
    const AppLocalizations& strings = appStrings();
    CanvasGestures& gestures = _board->gestures();
    WorkCanvasState& state = *_state;
    const bool editable = state.editable();
    QPointer<WorkCanvas> self(this);

    std::vector<CanvasBarButton> head;
    // The order of the pushes is the order on screen. Back is alone in group 0, which the header
    // puts at the left; the rest are in group 1 and go to the right.
    head.push_back({QStringLiteral("back"), Icons::arrowBack, [] { return canvasScreenText("Назад", "Back"); },
                    [self] {
                        if (self)
                            runLogged(self->close(), QStringLiteral("canvas close"));
                    },
                    0});
    // The rule for other people's items is kept in the canvas model, so changing it is an edit,
    // and a manager who may not edit gets no button for it.
    if (state.manager() && editable)
        head.push_back({QStringLiteral("permissions"), Icons::adminPanelSettings,
                        [] { return canvasScreenText("Права на элементы холста", "Canvas object permissions"); },
                        [self] {
                            if (self)
                                runLogged(self->editForeignAccess(), QStringLiteral("canvas permissions"));
                        },
                        1});
    if (_callbacks.visibility)
        head.push_back({QStringLiteral("visibility"), Icons::visibility, [] { return appStrings().workVisibility(); },
                        _callbacks.visibility, 1});
    head.push_back({QStringLiteral("fit"), kCanvasFitIcon, [] { return appStrings().canvasFit(); },
                    [self] {
                        if (self)
                            self->_board->fit(QSizeF(self->_board->size()));
                    },
                    1});
    if (editable && state.saveFailed())
        head.push_back({QStringLiteral("retry"), Icons::refresh, [] { return appStrings().commonRetry(); },
                        [self] {
                            if (!self)
                                return;
                            // The state is passed as a parameter, not captured: a coroutine copies
                            // its parameters into its frame, while the captures go away with the
                            // lambda. The save can thus finish even if the screen is closed
                            // meanwhile.
                            auto saving = [](std::shared_ptr<WorkCanvasState> kept) -> QCoro::Task<void> {
                                co_await kept->save();
                            };
                            runLogged(saving(self->_state), QStringLiteral("canvas retry"));
                        },
                        1});
    // The note stands for changes not yet saved, whether or not a request is running. After a
    // failed save it gives way to the Retry button, so the two are not shown together.
    _header->setNote(editable && !state.saveFailed() && state.dirty() ? strings.docSaving() : QString());
    _header->setTitle(QString::fromStdString(state.doc().title()), Icons::dashboard);
    _header->setButtons(std::move(head));

    _toolScroll->setVisible(editable);
    // Without the right to edit, the toolbar is hidden with its old buttons still in it, and
    // layOutParts() gives its space to the board.
    if (!editable) {
        layOutParts();
        return;
    }
    // The outer lambda may capture by reference because it is used only during this call. The
    // press handler inside runs later, so it captures self and the tool by value. Taking up one of
    // these tools also closes the row of shapes.
    const auto tool = [&](const char* name, CanvasTool value, Icon icon, std::function<QString()> tip, int group) {
        return CanvasBarButton{QString::fromLatin1(name), icon, std::move(tip),
                               [self, value] {
                                   if (!self)
                                       return;
                                   self->_shapeMenu = false;
                                   self->_board->gestures().activate(value);
                               },
                               group, gestures.tool() == value};
    };
    std::vector<CanvasBarButton> tools;
    tools.push_back(tool("hand", CanvasTool::hand, kCanvasHandIcon, [] { return appStrings().canvasHand(); }, 1));
    tools.push_back(tool("frame", CanvasTool::frame, kCanvasFrameIcon,
                         [] { return canvasScreenText("Выбрать рамкой", "Marquee select"); }, 1));
    tools.push_back(tool("line", CanvasTool::line, kCanvasLineIcon, [] { return appStrings().canvasArrow(); }, 1));
    CanvasBarButton shape{QStringLiteral("shape"), canvasShapeIcon(gestures.shape()),
                          [self] { return self ? canvasShapeLabel(self->_board->gestures().shape()) : QString(); },
                          [self] {
                              if (!self)
                                  return;
                              CanvasGestures& g = self->_board->gestures();
                              // Coming from another tool with the row closed, the first press
                              // takes up the last used shape, the second opens the row of shapes
                              // and the third closes it. The open row is tested first, or a press
                              // with the shape tool in hand would keep opening it.
                              if (self->_shapeMenu)
                                  self->_shapeMenu = false;
                              else if (g.tool() == CanvasTool::shape)
                                  self->_shapeMenu = true;
                              else
                                  g.activate(CanvasTool::shape, g.shape());
                              self->refreshBars();
                          },
                          2, gestures.tool() == CanvasTool::shape};
    shape.dropDown = true;
    tools.push_back(shape);
    // The menu is not a popup but more buttons in the same group, so opening it makes the toolbar
    // wider and it may start to scroll.
    if (_shapeMenu)
        for (const CanvasShape each : {CanvasShape::rect, CanvasShape::ellipse, CanvasShape::triangle})
            tools.push_back({QStringLiteral("shape-") + QLatin1String(canvasShapeName(each)), canvasShapeIcon(each),
                             [each] { return canvasShapeLabel(each); },
                             [self, each] {
                                 if (!self)
                                     return;
                                 self->_shapeMenu = false;
                                 self->_board->gestures().activate(CanvasTool::shape, each);
                             },
                             2, gestures.tool() == CanvasTool::shape && gestures.shape() == each});
    tools.push_back(tool("sketch", CanvasTool::sketch, kCanvasSketchIcon,
                         [] { return canvasScreenText("Распознать фигуру", "Recognize shape"); }, 2));
    tools.push_back(tool("note", CanvasTool::note, Icons::stickyNote, [] { return appStrings().canvasNote(); }, 2));
    tools.push_back(tool("text", CanvasTool::text, kCanvasTextIcon, [] { return appStrings().canvasItemText(); }, 2));
    CanvasBarButton image{QStringLiteral("image"), Icons::image,
                          [] { return canvasScreenText("Добавить изображение", "Add image"); },
                          [self] {
                              if (self)
                                  runLogged(self->addImage(), QStringLiteral("canvas image"));
                          },
                          2};
    // Only the look and the click are blocked here; addImage() tests the flag again for itself.
    image.enabled = !_uploading;
    tools.push_back(image);
    if (!gestures.shapeKind().empty())
        tools.push_back({QStringLiteral("style"), Icons::palette,
                         [] { return canvasScreenText("Стиль новой фигуры", "New shape style"); },
                         [self] {
                             if (!self)
                                 return;
                             auto edit = [](QPointer<WorkCanvas> screen) -> QCoro::Task<void> {
                                 // The kind is asked for at the time of the press, not kept from
                                 // when the button was built, so the dialog opens for the tool now
                                 // in hand.
                                 const std::string kind = screen->_board->gestures().shapeKind();
                                 if (kind.empty())
                                     co_return;
                                 const auto& defaults = screen->_state->defaults();
                                 CanvasItem start;
                                 // A kind with no stored default starts from an untouched
                                 // CanvasItem, with just the kind filled in.
                                 if (const auto found = defaults.find(kind); found != defaults.end())
                                     start = found->second;
                                 start.kind = kind;
                                 auto asking = editCanvasItem(screen, start, CanvasStyleOptions{true, false});
                                 const std::optional<CanvasItem> copy = co_await asking;
                                 if (!screen || !copy)
                                     co_return;
                                 screen->_state->storeDefault(*copy);
                                 screen->refreshBars();
                             };
                             runLogged(edit(self), QStringLiteral("canvas defaults"));
                         },
                         2});
    // The selection is an id, and the item it names may have left the model. The lookup then gives
    // null, and the screen acts as if nothing were selected.
    const CanvasItem* selected = state.selected ? state.model().byId(*state.selected) : nullptr;
    if (!state.marked.empty() || selected) {
        // A single arrow gets no lock button, but a marked group does, whatever it holds. If
        // marked is empty, the outer test has already shown that selected is not null, so it can
        // be read here. A marked group shows the open lock whether or not its items are locked.
        if (!state.marked.empty() || !selected->isArrow())
            tools.push_back({QStringLiteral("lock"),
                             selected && state.marked.empty() && selected->locked ? Icons::lock : kCanvasUnlockedIcon,
                             [] { return canvasScreenText("Заблокировать или разблокировать", "Lock or unlock"); },
                             [self] {
                                 if (self)
                                     self->_board->gestures().toggleLock();
                             },
                             3});
        if (selected) {
            const bool may = !selected->locked && state.canChange(*selected);
            // The handlers keep the id and not the pointer, because the model's items can move or
            // vanish before the press comes.
            const std::string id = selected->id;
            const bool arrow = selected->isArrow();
            CanvasBarButton write{QStringLiteral("write"), Icons::edit, [] { return appStrings().canvasWrite(); },
                                  [self, id, arrow] {
                                      if (!self)
                                          return;
                                      CanvasGestures& g = self->_board->gestures();
                                      // An arrow has its own dialog, reached through the hook set
                                      // in the constructor. If that hook is empty, the press does
                                      // nothing and does not fall through to the editor for other
                                      // items.
                                      if (arrow && g.onEditArrow)
                                          g.onEditArrow(id);
                                      else if (!arrow)
                                          runLogged(self->write(id), QStringLiteral("canvas write"));
                                  },
                                  3};
            write.enabled = may;
            tools.push_back(write);
            CanvasBarButton remove{QStringLiteral("delete"), Icons::deleteOutline,
                                   [] { return appStrings().commonDelete(); },
                                   [self] {
                                       if (self)
                                           self->_board->gestures().deleteSelected();
                                   },
                                   3};
            remove.enabled = may;
            remove.danger = true;
            tools.push_back(remove);
        }
    }
    _toolbar->setButtons(std::move(tools));
    // Must follow setButtons(), since the size hint is the sum of the new buttons. Buttons that
    // need 900 in a view of 600 make the toolbar 900 wide and scrollable; if they need 400 it is
    // stretched to 600.
    _toolbar->resize(std::max(_toolbar->sizeHint().width(), _toolScroll->viewport()->width()),
                     kCanvasToolbarHeight);
    // Comes last, because it compares the toolbar's new width with the screen's.
    layOutParts();
}

// The id is taken by value: the coroutine goes on after its caller has returned, when a reference
// to the caller's string could be dead.
QCoro::Task<void> WorkCanvas::write(std::string id)
{
    QPointer<WorkCanvas> self(this);
    const std::shared_ptr<WorkCanvasState> state = _state;
    const CanvasItem* item = state->model().byId(id);
    if (!item || item->locked || !state->canChange(*item))
        co_return;
    // A full copy, to compare with later. The pointer must not be used after the wait, because the
    // list of items may have changed under it.
    const CanvasItem before = *item;
    auto asking = editCanvasItem(this, before);
    const std::optional<CanvasItem> copy = co_await asking;
    if (!self || !copy)
        co_return;
    // A push or another edit may have changed or taken the item meanwhile.
    CanvasItem* now = state->model().byId(id);
    // Any difference in the item's JSON form drops the dialog's answer, so it does not overwrite
    // what someone else changed while it was open.
    if (!now || now->locked || now->toJson() != before.toJson() || !state->canChange(*now))
        co_return;
    if (now->kind == "ellipse") {
        // The base in the answer is read as height divided by width. An ellipse 200 by 100 has
        // 0.5, and an answer of 0.75 makes it 150 high, within the limits of the board. One that
        // is 100 by 150 is clamped to 1, so an answer of 1 counts as unchanged and leaves its
        // height alone.
        const double ratio = canvasClamp(now->h / now->w, 0.25, 1);
        if (copy->base != ratio)
            now->h = canvasClamp(now->w * copy->base, kCanvasMinSide, kCanvasBoardSize - now->y);
    }
    copyCanvasStyle(*copy, *now);
    now->text = copy->text;
    // Only text items pass their look on to the next new one from here; the toolbar's style button
    // stores defaults for the kind of the tool in hand.
    if (now->kind == "text")
        state->storeDefault(*copy);
    state->changed();
}

QCoro::Task<void> WorkCanvas::editArrow(std::string id)
{
    QPointer<WorkCanvas> self(this);
    const std::shared_ptr<WorkCanvasState> state = _state;
    const CanvasItem* connector = state->model().byId(id);
    if (!connector || !connector->isArrow() || !state->canChange(*connector))
        co_return;
    auto asking = editCanvasArrow(this, *connector);
    const CanvasArrowAnswer answer = co_await asking;
    if (!self)
        co_return;
    if (answer.answer == CanvasArrowDialog::removed) {
        // Removal goes through the gestures, which delete whatever is selected. If the selection
        // has moved on while the dialog was open, going ahead would delete a different item.
        if (state->selected == id)
            _board->gestures().deleteSelected();
        co_return;
    }
    // A push may have taken the connector meanwhile: then Save does nothing.
    CanvasItem* now = state->model().byId(id);
    if (answer.answer != CanvasArrowDialog::saved || !now || !now->isArrow() || !state->canChange(*now))
        co_return;
    // Only these four fields are written, so other changes made to the connector during the dialog
    // are kept. That is why, unlike in write(), nothing is compared with an earlier copy.
    now->startHead = answer.look.startHead;
    now->endHead = answer.look.endHead;
    now->lineStyle = answer.look.lineStyle;
    now->color = answer.look.color;
    state->changed();
}

QCoro::Task<void> WorkCanvas::editForeignAccess()
{
    QPointer<WorkCanvas> self(this);
    const std::shared_ptr<WorkCanvasState> state = _state;
    // The roles come first because the dialog offers them as choices. If none are there after the
    // fetch, it still opens, with an empty list of roles.
    auto loading = state->fetchRoles();
    co_await loading;
    if (!self)
        co_return;
    std::vector<CanvasRoleChoice> roles;
    if (state->roles())
        for (const Role& role : state->roles()->roles())
            roles.push_back({std::to_string(role.id()), QString::fromStdString(role.name())});
    auto asking = editCanvasPermissions(this, std::move(roles), state->model().foreignBy);
    const std::optional<std::string> rule = co_await asking;
    // The right to edit may have been withdrawn while the dialog was open, and choosing the same
    // rule again must not count as a change.
    if (!self || !rule || !state->editable() || *rule == state->model().foreignBy)
        co_return;
    state->model().foreignBy = *rule;
    state->changed();
}

// The close callback runs only after the save reports success. When it fails the screen stays open
// with the edits still on it.
QCoro::Task<void> WorkCanvas::close()
{
    QPointer<WorkCanvas> self(this);
    const std::shared_ptr<WorkCanvasState> state = _state;
    auto saving = state->save();
    const bool saved = co_await saving;
    if (saved && self && self->_callbacks.close)
        self->_callbacks.close();
}

QCoro::Task<void> WorkCanvas::addImage()
{
    if (_uploading)
        co_return;
    QPointer<WorkCanvas> self(this);
    const std::shared_ptr<WorkCanvasState> state = _state;
    // Set before the first wait, so a second press during the upload returns at the test above.
    _uploading = true;
    refreshBars();
    std::optional<Attachment> picked;
    try {
        auto picking = pickAndUploadWorkFile(this, WorkFileType::image);
        picked = co_await picking;
    } catch (...) {
        // The flag has to be cleared on failure too, or the image button would stay disabled for
        // as long as the screen is open. The exception then goes on to whoever awaits the task.
        if (self) {
            self->_uploading = false;
            self->refreshBars();
        }
        throw;
    }
    if (!self)
        co_return;
    _uploading = false;
    // Editing may have ended during the upload; the picture is then not placed, and the bars are
    // rebuilt to enable the button again.
    if (!picked || !state->editable()) {
        refreshBars();
        co_return;
    }
    // The new picture goes to the middle of the part of the board now in view, so the widget's
    // centre is turned into scene coordinates.
    const QPointF centre = _board->toScene(QPointF(_board->width() / 2.0, _board->height() / 2.0));
    // A width or height below 1 counts as a square picture, which also avoids a division by zero.
    const double aspect
        = picked->width() >= 1 && picked->height() >= 1 ? double(picked->width()) / double(picked->height()) : 1;
    CanvasItem item;
    item.id = state->newId();
    item.kind = "image";
    // Fits the picture into 280 by 230 with its proportions kept: 400 by 200 becomes 280 by 140, a
    // square 230 by 230, and 100 by 200 becomes 115 by 230. Only a very wide picture loses its
    // proportions, when its height is raised to the smallest side allowed.
    item.w = std::min(230 * aspect, 280.0);
    item.h = canvasClamp(item.w / aspect, kCanvasMinSide, 230);
    // Needs the size worked out above. The clamp keeps the whole picture on the board even when
    // the view is centred on an edge.
    item.x = canvasClamp(centre.x() - item.w / 2, 0, kCanvasBoardSize - item.w);
    item.y = canvasClamp(centre.y() - item.h / 2, 0, kCanvasBoardSize - item.h);
    item.color = 0xFFFFE27A;
    item.mediaId = std::to_string(picked->id());
    item.owner = state->myId().toStdString();
    state->addFile(*picked);
    state->model().items.push_back(item);
    // Makes the new picture the only selection, so the toolbar rebuilt below offers the buttons
    // for it.
    state->selected = item.id;
    state->marked.clear();
    state->changed();
    refreshBars();
}

void WorkCanvas::layOutParts()
{
    const int w = width();
    int top = 0;
    _header->setGeometry(0, top, w, kCanvasHeaderHeight);
    top += kCanvasHeaderHeight;
    // Asks whether the toolbar would show along with this widget, which is right even before the
    // window appears; isVisible() would still be false then and the toolbar would get no space.
    if (_toolScroll->isVisibleTo(this)) {
        // A toolbar wider than the screen gets 10 more, 64 in all, so that the scroll bar does not
        // cover the buttons.
        _toolScroll->setGeometry(0, top, w, kCanvasToolbarHeight + (_toolbar->width() > w ? 10 : 0));
        top += _toolScroll->height();
    }
    _board->setGeometry(0, top, w, std::max(0, height() - top));
}

void WorkCanvas::resizeEvent(QResizeEvent* event)
{
    WorkDocView::resizeEvent(event);
    // The same rule as at the end of refreshBars(), repeated because a resize builds no buttons.
    // It has to come before layOutParts(), which looks at the toolbar's width.
    _toolbar->resize(std::max(_toolbar->sizeHint().width(), width()), kCanvasToolbarHeight);
    layOutParts();
}

void installCanvasView()
{
    setWorkDocView(WorkDocKind::canvas, [](const WorkDocViewInputs& inputs, QWidget* parent) -> WorkDocView* {
        const User* me = session().user();
        WorkCanvasInputs canvas;
        canvas.chatId = inputs.chatId;
        canvas.doc = inputs.doc;
        // A document with an empty body opens for viewing only, whatever the rights, in line with
        // takeDoc(), which ends editing when the body goes away later.
        canvas.editable = inputs.mayEdit && !inputs.doc.body().empty();
        canvas.manager = inputs.mayGovern;
        // With no user in the session the id is left empty.
        canvas.myId = me ? QString::number(me->id()) : QString();
        auto* view = new WorkCanvas(session().api(), std::move(canvas), parent, {inputs.close, inputs.visibility});
        view->setActive(inputs.active);
        return view;
    });
}

}  // namespace kestu
