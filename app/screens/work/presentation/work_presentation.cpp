/*
 * Shows one presentation document for editing and turns clicks, drags and dialog answers into
 * changes of its deck. The deck lives in WorkPresentationState: handlers here change it in place
 * and then call _changed or _select, and the callback given to the state's start runs rebuild,
 * which brings the stage, the text editor, the slide and the bars back in line with it. Longer
 * actions are coroutines that hold a QPointer to the view, and the state as well where it must
 * last, and look the slide or node up again after waiting, because the deck may have changed or
 * the view may have gone. A running show or a preview is a separate stage widget laid over the
 * whole window, one at a time. installPresentationView registers the view for presentation
 * documents.
 */
#include "app/screens/work/presentation/work_presentation.h"

#include <algorithm>
#include <chrono>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/shared_in.h"
#include "app/desktop/desktop_window.h"
#include "app/desktop/share_out.h"
#include "app/media/media_saving.h"
#include "app/net/api_spaces.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/screens/shell/swipe_back.h"
#include "app/block_editor/block_editor.h"
#include "app/screens/work/canvas/canvas_style_sheet.h"
#include "app/screens/work/canvas/canvas_toolbar.h"
#include "app/screens/work/presentation/presentation_import.h"
#include "app/screens/work/presentation/presentation_file.h"
#include "app/screens/work/presentation/presentation_slide_view.h"
#include "app/screens/work/presentation/presentation_settings.h"
#include "app/screens/work/presentation/presentation_stage.h"
#include "app/screens/work/work_files.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/colour_picker.h"
#include "app/widgets/controls.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// Pixel heights of the bands that layOutParts stacks: header, button row, slide strip and one row
// of tools.
constexpr int kDeckHeaderHeight = 48;
constexpr int kDeckRowHeight = 44;
constexpr int kDeckStripHeight = 54;
constexpr int kDeckToolbarHeight = 54;
// Compared in compact with the view's height, not its width: at 359 with a text open the extra
// bars go, at 360 they stay.
constexpr int kDeckCompactBelow = 360;
// The sizes offered for text. The button whose number equals the node's size is marked, and a node
// without a size counts as 32.
constexpr double kDeckTextSizes[] = {18, 24, 32, 36, 44, 56, 72, 96};

// Glyphs of the icon font the kit has no name for yet.
constexpr Icon kDeckTextIcon{0xe262};
constexpr Icon kDeckShapeIcon{0xe574};
constexpr Icon kDeckSizeIcon{0xe245};
constexpr Icon kDeckAlignIcon{0xe236};
// Serves twice: on the slide title tool and beside the document's title in the header.
constexpr Icon kDeckTitleIcon{0xe264};
constexpr Icon kDeckBackIcon{0xe5d8};  // arrow upward: to the back of the list order
constexpr Icon kDeckFrontIcon{0xe5db};
constexpr Icon kDeckLayerSizeIcon{0xe85b};
constexpr Icon kDeckTextColourIcon{0xe23c};
constexpr Icon kDeckMediaIcon{0xe251};
constexpr Icon kDeckJoinIcon{0xe1c4};
constexpr Icon kDeckPreviewIcon{0xe5d0};
constexpr Icon kDeckControlsIcon{0xe429};
constexpr Icon kDeckStartIcon{0xe41b};
constexpr Icon kDeckSaveIcon{0xe2c4};
constexpr Icon kDeckSendIcon{0xe163};
constexpr Icon kDeckShareIcon{0xe80d};
constexpr Icon kDeckSettingsIcon{0xe8b8};

// Before a delete: Cancel, save a copy first, or delete.
class DeckDeleteQuestion : public WindowModal {
public:
    // These come back as plain ints through the answered signal, and _delete compares them by
    // value.
    enum Answer { cancelled = 0, saveFirst = 1, remove = 2 };
    explicit DeckDeleteQuestion(QWidget* window)
        : WindowModal(window, Look{false, 380, 16}, cancelled)
    {
        setObjectName(QStringLiteral("presentationDeleteQuestion"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(20, 18, 20, 14);
        // deckText chooses the language at the moment it is called, so the heading gets a function
        // to call rather than a finished string.
        column->addWidget(modalHeading([] { return deckText("Удалить презентацию из Velk?", "Delete presentation from Velk?"); },
                                       card()));
        auto* text = new QLabel(card());
        text->setWordWrap(true);
        followSkinText(text, &KestuSkin::subtext);
        onLanguageChange(text, [text] {
            text->setText(deckText("Сначала можно сохранить редактируемую копию.", "You can save an editable copy first."));
        });
        column->addWidget(text);
        column->addLayout(deckDialogButtons(this, {{"cancel", [] { return appStrings().commonCancel(); }, cancelled},
                                                   {"save", [] { return appStrings().commonSave(); }, saveFirst},
                                                   {"delete", [] { return appStrings().commonDelete(); }, remove, &KestuSkin::danger}}));
        open();
    }
};

// The scheduled start in local time: the full date, then the hour and minute.
QString deckStartLine(std::int64_t starts)
{
    // Zero or less stands for no schedule and gives an empty line; refreshBars hides the label by
    // the same test.
    if (starts <= 0)
        return {};
    return presentationStartText(QDateTime::fromSecsSinceEpoch(starts), true);
}

// Turns the state's list of pairs into a map keyed by media id. If an id occurs twice, the later
// entry replaces the earlier one.
std::map<std::string, Attachment> deckFiles(const WorkPresentationState& state)
{
    std::map<std::string, Attachment> files;
    for (const auto& [id, attachment] : state.files())
        files.insert_or_assign(id, attachment);
    return files;
}

// The size dialog of a node: two sliders and Cancel / Save.
class DeckSizeDialog : public WindowModal {
public:
    enum Answer { cancelled = 0, saved = 1 };
    // The width and height passed in are the starting positions of the sliders. The dialog changes
    // no node itself; _resize reads the values when an answer comes.
    DeckSizeDialog(QWidget* window, int width, int height)
        : WindowModal(window, Look{false, 380, 16}, cancelled)
    {
        setObjectName(QStringLiteral("presentationSizeDialog"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(20, 18, 20, 14);
        column->addWidget(modalHeading([] { return deckText("Размер элемента", "Layer size"); }, card()));
        // Builds one caption and slider pair and returns the slider, so its value can be read
        // later. The name becomes the slider's object name.
        const auto row = [&](std::function<QString()> caption, int lo, int hi, int value, const char* name) {
            auto* label = new QLabel(card());
            followSkinText(label, &KestuSkin::text);
            auto* slider = new QSlider(Qt::Horizontal, card());
            slider->setObjectName(QString::fromLatin1(name));
            slider->setRange(lo, hi);
            // A side outside the range starts at the nearest end: a node 20 high opens at 35, and
            // saving without touching the slider stores 35.
            slider->setValue(std::clamp(value, lo, hi));
            followSkinStyle(slider, [](const KestuSkin& skin) { return skinSliderSheet(skin); });
            // Writes the caption and the present value together, such as "Width: 240". It runs on
            // a language change and on a slider move, so it must ask for the caption afresh.
            const auto relabel = [label, slider, caption] {
                label->setText(QStringLiteral("%1: %2").arg(caption()).arg(slider->value()));
            };
            onLanguageChange(label, relabel);
            // The label is the context object, so the connection ends when the label does and
            // relabel never writes to a deleted one.
            QObject::connect(slider, &QSlider::valueChanged, label, relabel);
            column->addWidget(label);
            column->addWidget(slider);
            return slider;
        };
        // Both ranges are in slide units, the same as the node's w and h, not in screen pixels.
        _width = row([] { return deckText("Ширина", "Width"); }, 40, 960, width, "width");
        _height = row([] { return deckText("Высота", "Height"); }, 35, 540, height, "height");
        column->addLayout(deckDialogButtons(this, {{"cancel", [] { return appStrings().commonCancel(); }, cancelled},
                                                   {"save", [] { return appStrings().commonSave(); }, saved}}));
        open();
    }
    // Reads the slider directly, so it may be called only while the dialog still exists.
    int widthValue() const { return _width->value(); }
    int heightValue() const { return _height->value(); }

private:
    QSlider* _width = nullptr;
    QSlider* _height = nullptr;
};

}  // namespace

// --- The strip --------------------------------------------------------------------------

PresentationStrip::PresentationStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("presentationStrip"));
    followSkin(this);
    setCursor(Qt::PointingHandCursor);
}

void PresentationStrip::setSlides(std::vector<QString> titles, int current, bool addButton)
{
    _titles = std::move(titles);
    _current = current;
    _add = addButton;
    // The scroll area is told not to resize its widget, so the strip has to take the width of its
    // own chips here. layOutParts later reads that width to decide whether a scroll bar needs
    // room.
    resize(sizeHint().width(), kDeckStripHeight);
    updateGeometry();
    update();
}

// Slides are counted from 1 for the reader: index 2 with the title "Plan" gives "3  Plan", and
// without a title just "3".
QString PresentationStrip::chipLabel(int index) const
{
    const QString& title = _titles[std::size_t(index)];
    return QString::number(index + 1) + (title.isEmpty() ? QString() : QStringLiteral("  ") + title);
}

// The single source of the strip's geometry: one rectangle for each chip, then the add button's if
// it is shown. Painting, hit testing and the size hint go through it, so what is drawn and what
// reacts to a click stay the same.
std::vector<QRectF> PresentationStrip::layOut() const
{
    std::vector<QRectF> rects;
    QFont chip = font();
    chip.setPixelSize(14);
    const QFontMetricsF metrics(chip);
    // Starts at the left margin. A first label 40 wide gives a chip of 40 + 28 = 68 at x 12, and
    // the next chip starts at 12 + 68 + 8 = 88. A label 300 wide is held at 220.
    double x = 12;
    for (int i = 0; i < chipCount(); ++i) {
        const double w = std::min(220.0, metrics.horizontalAdvance(chipLabel(i)) + 28);
        rects.emplace_back(x, 11, w, 32);
        x += w + 8;
    }
    // The add button must stay last: addRect takes the last rectangle, and a click past the chips
    // is read as this button. Of the 52 extra pixels, 32 lie left of the text for the icon and 20
    // right of it.
    if (_add)
        rects.emplace_back(x, 11, metrics.horizontalAdvance(deckText("Слайд", "Slide")) + 52, 32);
    return rects;
}

// The index is not checked, so the caller must pass one that layOut has a rectangle for.
QRectF PresentationStrip::chipRect(int index) const { return layOut()[std::size_t(index)]; }

// With _add set the list holds at least the button's rectangle, so back() has something to return
// even for a deck without slides.
QRectF PresentationStrip::addRect() const { return _add ? layOut().back() : QRectF(); }

QSize PresentationStrip::sizeHint() const
{
    // The 12 added after the last rectangle mirrors the left margin; an empty strip is just the
    // two margins, 24 wide.
    const std::vector<QRectF> rects = layOut();
    return QSize(rects.empty() ? 24 : int(rects.back().right() + 12), kDeckStripHeight);
}

void PresentationStrip::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Must be the size layOut measures with. With another size the labels would no longer fit the
    // rectangles made for them.
    QFont chip = font();
    chip.setPixelSize(14);
    painter.setFont(chip);
    const std::vector<QRectF> rects = layOut();
    const QFontMetricsF metrics(chip);
    for (int i = 0; i < chipCount(); ++i) {
        const QRectF box = rects[std::size_t(i)];
        const bool current = i == _current;
        painter.setPen(current ? Qt::NoPen : QPen(skin.hairline, 1));
        painter.setBrush(current ? skin.primaryButton() : skin.surface);
        // Moving the edges in by half a pixel keeps the one pixel outline inside the rectangle.
        // The radius is half of the chip's height of 32, which makes the ends round.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        painter.setPen(current ? skin.onPrimary() : skin.text);
        // The 28 taken off is the same padding layOut adds, so a label is shortened just when its
        // chip hit the limit: a chip of 220 leaves 192 for the text.
        painter.drawText(box.adjusted(14, 0, -14, 0), Qt::AlignCenter,
                         metrics.elidedText(chipLabel(i), Qt::ElideRight, box.width() - 28));
    }
    if (_add) {
        const QRectF box = rects.back();
        paintIcon(painter, Icons::add, QRectF(box.left() + 6, box.top() + 4, 24, 24), 20, skin.accent);
        painter.setPen(skin.accent);
        painter.drawText(box.adjusted(32, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, deckText("Слайд", "Slide"));
    }
}

// Acts on the release of the left button. A release in a gap between chips or in the margin does
// nothing.
void PresentationStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A copy of the geometry. A callback below may lead to setSlides and replace the titles, and
    // the loop returns right after calling it, without touching the old chips again.
    const std::vector<QRectF> rects = layOut();
    for (int i = 0; i < int(rects.size()); ++i) {
        if (!rects[std::size_t(i)].contains(event->position()))
            continue;
        // Indexes below chipCount are slides; the one beyond them can only be the add button.
        if (i < chipCount()) {
            if (onChoose)
                onChoose(i);
        } else if (onAdd) {
            onAdd();
        }
        return;
    }
}

// --- The editor -------------------------------------------------------------------------

WorkPresentation::WorkPresentation(ApiService& api, WorkPresentationInputs inputs, QWidget* parent,
                                   WorkPresentationCallbacks callbacks)
    : WorkDocView(parent)
    , _state(WorkPresentationState::create(api, std::move(inputs)))
    , _callbacks(std::move(callbacks))
{
    // The parts are built before the state is started, because the callback handed to start runs
    // rebuild, and that touches nearly all of them.
    setObjectName(QStringLiteral("workPresentation"));
    _header = new CanvasBar(false, this);
    _header->setObjectName(QStringLiteral("presentationHeader"));
    _notice = new QLabel(this);
    _notice->setObjectName(QStringLiteral("presentationNotice"));
    _notice->setWordWrap(true);
    _notice->setContentsMargins(16, 4, 16, 4);
    followSkinText(_notice, &KestuSkin::subtext);
    onLanguageChange(_notice, [this] { _notice->setText(presentationPartialText()); });
    _schedule = new QLabel(this);
    _schedule->setObjectName(QStringLiteral("presentationSchedule"));
    _schedule->setContentsMargins(16, 2, 16, 2);
    followSkinText(_schedule, &KestuSkin::subtext);
    // The date line is also made again on a language change, since refreshBars may not have
    // another reason to run at that moment.
    onLanguageChange(_schedule, [this] { _schedule->setText(deckStartLine(_state->deck().starts())); });
    _buttons = new CanvasBar(true, this);
    _buttons->setObjectName(QStringLiteral("presentationButtons"));
    _stripScroll = new QScrollArea(this);
    _stripScroll->setFrameShape(QFrame::NoFrame);
    _stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip keeps its own width and is scrolled sideways when the view is narrower. With
    // resizing on, the area would force it to the viewport's size.
    _stripScroll->setWidgetResizable(false);
    _stripScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Made without a parent: setWidget on the next line hands it to the scroll area, which owns it
    // from then on.
    _strip = new PresentationStrip;
    _stripScroll->setWidget(_strip);
    _slideArea = new QWidget(this);
    _slideArea->setObjectName(QStringLiteral("presentationSlideArea"));
    _slide = new PresentationSlideView(_slideArea);
    _slide->setObjectName(QStringLiteral("presentationSlide"));
    _toolScroll = new QScrollArea(this);
    _toolScroll->setFrameShape(QFrame::NoFrame);
    _toolScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _toolScroll->setWidgetResizable(false);
    _toolScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The slide's tools and the selected node's: one row when both fit, else two.
    _toolRows = new QWidget;
    // Both bars are children of one plain widget without a layout. layOutParts places them by
    // hand, side by side or one below the other.
    _toolbar = new CanvasBar(true, _toolRows);
    _toolbar->setObjectName(QStringLiteral("presentationToolbar"));
    _nodeBar = new CanvasBar(true, _toolRows);
    _nodeBar->setObjectName(QStringLiteral("presentationNodeTools"));
    _toolScroll->setWidget(_toolRows);

    // The state can outlive this view, since a last save keeps it alive until the reply. Callbacks
    // stored outside the view therefore hold a guarded pointer and check it before use.
    QPointer<WorkPresentation> self(this);
    _strip->onChoose = [self](int index) {
        if (self)
            self->chooseSlide(index);
    };
    _strip->onAdd = [self] {
        if (self)
            self->addSlide();
    };
    // Set before start, so the state already knows whether its tab is showing when it begins to
    // follow the document.
    _state->setActive(_active);
    _state->start([self] {
        if (self)
            self->rebuild();
    });
    onLanguageChange(this, [self] {
        if (self)
            self->refreshBars();
    });
    // The first drawing does not wait for the state to report a change; a deck that stays as it is
    // must appear too.
    rebuild();
}

// The stage's parent is the window, not this view, so it would stay on the screen after the view
// has gone unless it is removed here.
WorkPresentation::~WorkPresentation()
{
    if (_stage)
        _stage->deleteLater();
    // Brings the slide view back from the editor's layout while the widgets it involves still
    // exist.
    endTextEditor();
    // Writes a change still waiting for its timer. It stands after endTextEditor, so the text
    // field is closed before the last save starts.
    _state->tearDown();
    // An editor that is active and editable may have switched swipe navigation off, and then has
    // to give it back. An inactive one leaves the flag alone, as another view may have set it. The
    // call is queued on the application, because one queued on this object would be dropped with
    // it.
    if (_active && _state->editable())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { swipeNavigationOff().setValue(false); }, Qt::QueuedConnection);
}

std::uint64_t WorkPresentation::docId() const { return _state->doc().id(); }

void WorkPresentation::takeDoc(const WorkDoc& doc) { _state->take(doc); }

// A repeated value is ignored, so a caller may pass the present state again, as the factory below
// does right after construction.
void WorkPresentation::setActive(bool active)
{
    if (active == _active)
        return;
    _active = active;
    _state->setActive(active);
    updateSwipe();
}

// Swiping back is off while an editable deck is in front, where a sideways drag may be meant for a
// node.
void WorkPresentation::updateSwipe()
{
    QPointer<WorkPresentation> self(this);
    // The flag is worked out when the queued call runs, not when it is made. After a quick change
    // from active to inactive and back, both calls therefore set the final value.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                swipeNavigationOff().setValue(self->_active && self->_state->editable());
        },
        Qt::QueuedConnection);
}

// Makes a node id from the microseconds since the epoch, written in base 36. The ids must differ
// across the whole deck, because nodes are looked up and merged by them.
std::string WorkPresentation::_id()
{
    // Shared by all editors in the process, so two open decks do not hand out the same number
    // either. If the clock reads 1000 twice, the second id is made from 1001; a clock set back
    // continues from the last number in the same way.
    static std::uint64_t last = 0;
    auto micros = std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
    // Two nodes made within one microsecond still get two ids.
    micros = std::max(micros, last + 1);
    last = micros;
    return base36(micros);
}

// Looks among the slide's tools first, then among the node's. A name used in both bars would find
// the slide's button, so names must differ between them, as "deleteSlide" and "delete" do.
const CanvasBarButton* WorkPresentation::tool(const QString& name) const
{
    if (const CanvasBarButton* found = _toolbar->button(name))
        return found;
    return _nodeBar->button(name);
}

bool WorkPresentation::pressTool(const QString& name)
{
    return _toolbar->button(name) ? _toolbar->press(name) : _nodeBar->press(name);
}

// Null when the index points past the deck, as with no slides at all. The pointer leads into the
// deck's vector and holds only until slides are added, removed or replaced, so it must be fetched
// again after a co_await.
PresentationSlide* WorkPresentation::_current()
{
    auto& slides = _state->deck().slides;
    const int index = _state->current;
    return index >= 0 && index < int(slides.size()) ? &slides[std::size_t(index)] : nullptr;
}

// Finds the selection by id within the slide shown; an id that is not on this slide gives null.
// The pointer goes stale when the slide's node list changes.
CanvasItem* WorkPresentation::_node()
{
    PresentationSlide* slide = _current();
    const auto& selected = _state->selectedId();
    if (!slide || !selected)
        return nullptr;
    for (CanvasItem& node : slide->nodes)
        if (node.id == *selected)
            return &node;
    return nullptr;
}

// True while a text is being edited in a low view. refreshBars then drops everything but the
// header and the back button, leaving the height to the field.
bool WorkPresentation::compact() const
{
    return height() < kDeckCompactBelow && editing() && _state->editingId().has_value();
}

// Passes changes on to a running show. A preview is left out: it has its own copy of the deck,
// made when it opened.
void WorkPresentation::followOnStage()
{
    if (!_stage || _stage->isPreview())
        return;
    // rebuild runs far more often than the stored document changes, so the serialised bytes are
    // compared and the stage is told only about a real difference.
    const std::string doc = _state->doc().SerializeAsString();
    if (doc != _stageDoc) {
        // Remembered before the stage is told. Should setDoc lead back here, the bytes already
        // match and the call does not repeat.
        _stageDoc = doc;
        _stage->setDoc(_state->doc());
    }
    const std::optional<CanvasPresentation>& live = _state->live();
    // The absence of a show is compared as empty text, so the end of a show is also passed on as a
    // change.
    const std::string shown = live ? live->SerializeAsString() : std::string();
    if (shown != _stageLive) {
        _stageLive = shown;
        _stage->setLive(live);
    }
}

// The one place that brings everything on screen in line with the state. When the deck has been
// closed to the user, _dismissStage clears _stage and calls rebuild again, so this run ends there
// and the second one does the drawing.
void WorkPresentation::rebuild()
{
    // A deck no longer open to the user is shown on no stage.
    if (_stage && !_state->open())
        return _dismissStage();
    followOnStage();
    // Kept to notice a newly opened editor further down. An old editor is deleted later, not at
    // once, so the new one cannot have been given the same address.
    const BlockEditor* before = _textEditor;
    // Comes before refreshSlide, which hands the editor's text field to the slide view and needs
    // the editor to exist by then.
    syncTextEditor();
    refreshSlide();
    refreshBars();
    // The caret goes in once the field stands in its node (moving it there drops the focus).
    if (_textEditor && _textEditor != before)
        _textEditor->focusEnd();
}

// Describes the slide shown to the slide view. Without a slide the inputs stay empty, and without
// the right to edit they carry no callbacks, so the slide can be looked at but not selected or
// moved.
void WorkPresentation::refreshSlide()
{
    PresentationSlide* slide = _current();
    PresentationSlideViewInputs in;
    if (slide) {
        // The view gets a copy of the slide. A later change to the deck shows up only once
        // refreshSlide has run again.
        in.slide = *slide;
        in.files = deckFiles(*_state);
    }
    if (slide && editing()) {
        QPointer<WorkPresentation> self(this);
        in.selectedId = _state->selectedId();
        in.onSelect = [self](const CanvasItem& node) {
            if (self)
                self->_state->_select(&node);
        };
        in.onEditText = [self](const CanvasItem& node) {
            if (self)
                self->_state->_beginText(node);
        };
        in.onBackgroundTap = [self] {
            if (self)
                self->_state->_select(nullptr);
        };
        // Runs for the steps of a drag and changes the deck without announcing it. The save is
        // left to onMoveEnd, so a drag of fifty steps counts as one change.
        in.onMove = [self](const CanvasItem& node, QPointF offset) {
            if (self)
                self->moveNode(node.id, offset);
        };
        in.onMoveEnd = [self] {
            if (self)
                self->_state->_changed();
        };
        if (_textEditor) {
            // Tells the view which node is being typed in and gives it the live field to put in
            // that node's place.
            in.editingId = _textNode;
            in.editor = _textEditor->field();
        }
    }
    _slide->setInputs(std::move(in));
}

// The id is looked up on each step, since the node the view passes comes from its own copy of the
// slide. An unknown id changes nothing.
void WorkPresentation::moveNode(const std::string& id, QPointF offset)
{
    PresentationSlide* slide = _current();
    if (!slide || !editing())
        return;
    for (CanvasItem& node : slide->nodes) {
        if (node.id != id)
            continue;
        // The offset is the step since the last call, in slide units, and is added to the position
        // already moved. The limit keeps the top left corner at least kCanvasMinSide inside the
        // right and bottom edges, so a node can hang over an edge but still be grabbed.
        node.x = canvasClamp(node.x + offset.x(), 0, kSlideWidth - kCanvasMinSide);
        node.y = canvasClamp(node.y + offset.y(), 0, kSlideHeight - kCanvasMinSide);
        // Redraws the slide alone. _changed here would rebuild the bars and put off the save on
        // every step.
        refreshSlide();
        return;
    }
}

// The text node edited in place lives in a block editor whose layout puts
// the format bar on top and the slide below, its text field in the node.
void WorkPresentation::syncTextEditor()
{
    const auto& editingId = _state->editingId();
    CanvasItem* node = nullptr;
    // The edited node must also be the selected one. Once the selection moves elsewhere, node
    // stays null and the editor is closed below.
    if (editing() && editingId && _state->selectedId() == editingId)
        node = _node();
    if (!node || node->kind != "text") {
        endTextEditor();
        return;
    }
    // The right editor is already open. Keeping it preserves the caret and the typing state, since
    // rebuild also runs for reasons unrelated to the text.
    if (_textEditor && _textNode == node->id)
        return;
    // Two editors cannot be open together, because each takes the one slide view into its layout.
    endTextEditor();
    _textNode = node->id;
    PresentationSlide* slide = _current();
    // The slide's background goes in as well, because the text's look is worked out against it.
    QTextCharFormat style = slideTextStyle(*node, slide->background);
    // The field types at the slide's scale.
    const double scale = _slide->scale() > 0 ? _slide->scale()
                                             : std::max(0.1, std::min(width() / kSlideWidth,
                                                                      std::max(1, height() - kDeckHeaderHeight) / kSlideHeight));
    QFont font = style.font();
    // The field is drawn in screen pixels while the node's size is in slide units: 36 at a scale
    // of 0.5 becomes 18, and 10 at 0.4 would be 4 and is raised to 6.
    font.setPixelSize(std::max(6, int(std::lround(node->fontSize.value_or(32) * scale))));
    style.setFont(font);
    BlockEditorArgs args;
    args.initialText = QString::fromStdString(node->text);
    args.preserveBlankLines = true;
    args.textStyle = style;
    // 1 is centred and 2 is right; 0, no value and anything else are left.
    args.textAlign = node->align == 1 ? Qt::AlignHCenter : node->align == 2 ? Qt::AlignRight : Qt::AlignLeft;
    args.scrollable = true;
    args.insets = QMargins(16, 0, 16, 120);
    args.minLines = 1;
    QPointer<WorkPresentation> self(this);
    // The id is copied because the callback below lives as long as the editor, while the node
    // pointer is good only until the slide's list changes.
    const std::string id = node->id;
    // Runs as the user types. It finds the node again by id on the slide shown, and drops the text
    // if the node is no longer there.
    args.onChanged = [self, id](const QString& markup) {
        if (!self)
            return;
        PresentationSlide* current = self->_current();
        if (!current)
            return;
        for (CanvasItem& each : current->nodes)
            if (each.id == id) {
                each.text = markup.toStdString();
                // The editor returns markup, so the node is marked as such from the first
                // keystroke; otherwise the markup's signs could be taken for plain text.
                each.markdown = true;
                // Passes false because the field already shows the new text and the screen need
                // not be built again for each letter.
                self->_state->_changed(false);
                return;
            }
    };
    PresentationSlideView* view = _slide;
    // Puts the slide view itself into the editor's layout, which makes the editor its parent.
    // endTextEditor has to take it back, or the view would be deleted with the editor.
    args.builder = [view](QWidget* field, QWidget* bar) -> QWidget* {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(bar);
        layout->addWidget(view, 1);
        // The field is deliberately not placed here. refreshSlide gives it to the slide view,
        // which sets it in the node.
        Q_UNUSED(field);
        return column;
    };
    _textEditor = new BlockEditor(std::move(args), _slideArea);
    _textEditor->setObjectName(QStringLiteral("presentationTextEditor"));
    // Lets eventFilter see Escape before the field does.
    _textEditor->field()->installEventFilter(this);
    _textEditor->show();
    // The new editor has no geometry yet; this gives it the slide area at once.
    layOutParts();
}

// Does nothing when no editor is open, so callers need not check first.
void WorkPresentation::endTextEditor()
{
    if (!_textEditor)
        return;
    BlockEditor* editor = _textEditor;
    // Cleared before the widgets are touched, so that code reached by the steps below already
    // finds no open editor.
    _textEditor = nullptr;
    _textNode.clear();
    // The slide view goes back to the slide area before the editor goes.
    _slide->setParent(_slideArea);
    // Qt hides a widget when its parent changes, so the slide has to be shown again explicitly.
    _slide->show();
    if (QWidget* field = editor->field())
        field->removeEventFilter(this);
    // Deleted later because this can run inside the field's own key handling: Escape clears the
    // selection, which may lead through rebuild to here. Deleting at once would remove the field
    // while its event is still being delivered.
    editor->hide();
    editor->deleteLater();
}

bool WorkPresentation::eventFilter(QObject* watched, QEvent* event)
{
    // The stage covers the window whatever size it takes (full screen comes later).
    if (_stage && watched == _stage->parentWidget() && event->type() == QEvent::Resize)
        _stage->setGeometry(_stage->parentWidget()->rect());
    // Escape in the field ends the editing by dropping the selection. The event is swallowed, so
    // it does not also reach a handler that would close something larger.
    if (_textEditor && watched == _textEditor->field() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        _state->_select(nullptr);
        return true;
    }
    return WorkDocView::eventFilter(watched, event);
}

// Builds the buttons of all bars anew from the state and then lays the parts out. Nothing is
// patched in place, so a caller only has to change the state or _menu and call this. The handlers
// check the guarded pointer, as a bar may still call one late.
void WorkPresentation::refreshBars()
{
    const bool isCompact = compact();
    const bool open = _state->open();
    const bool edit = editing();
    QPointer<WorkPresentation> self(this);

    std::vector<CanvasBarButton> head;
    head.push_back({QStringLiteral("back"), Icons::arrowBack, [] { return deckText("Назад", "Back"); },
                    [self] {
                        if (!self)
                            return;
                        // Decided at the press, not when the button was made. While a text is
                        // edited in a low view, the first press leaves the text and a second one
                        // closes the document.
                        if (self->compact())
                            self->_state->_select(nullptr);
                        else
                            runLogged(self->_close(), QStringLiteral("presentation close"));
                    },
                    0});
    // The button exists only if the owner of the view supplied an action for it.
    if (!isCompact && _callbacks.visibility)
        head.push_back({QStringLiteral("visibility"), Icons::visibility, [] { return appStrings().workWhoSees(); },
                        _callbacks.visibility, 1});
    if (!isCompact && edit)
        head.push_back({QStringLiteral("settings"), kDeckSettingsIcon,
                        [] { return deckText("Настройки презентации", "Settings"); },
                        [self] {
                            if (self)
                                runLogged(self->_settings(), QStringLiteral("presentation settings"));
                        },
                        1});
    // An author gets save, send, share and delete; a manager who is not the author gets delete
    // alone.
    if (!isCompact && (_state->_author() || _state->manager())) {
        const bool author = _state->_author();
        const auto action = [&](const char* name, Icon icon, std::function<QString()> tip, std::function<void()> run) {
            CanvasBarButton button{QString::fromLatin1(name), icon, std::move(tip), std::move(run), 1};
            // Greyed out while an export or an upload is running, so a second one is not started
            // beside it. Whoever changes _busy must refresh the bars for this to show.
            button.enabled = !_busy;
            button.danger = std::string_view(name) == "delete";
            head.push_back(std::move(button));
        };
        if (author) {
            action("save", kDeckSaveIcon, [] { return appStrings().commonSave(); }, [self] {
                // The view goes to the coroutine as a parameter, not as a capture. Parameters are
                // copied into the coroutine's frame, while captures live in the lambda object,
                // which is gone once this statement ends. The two actions below follow the same
                // pattern.
                if (self)
                    runLogged([](QPointer<WorkPresentation> view) -> QCoro::Task<void> {
                        auto exporting = view->_export();
                        co_await exporting;
                    }(self), QStringLiteral("presentation save file"));
            });
            action("send", kDeckSendIcon, [] { return deckText("Отправить в Velk", "Send in Velk"); }, [self] {
                if (self)
                    runLogged([](QPointer<WorkPresentation> view) -> QCoro::Task<void> {
                        auto exporting = view->_export(true);
                        co_await exporting;
                    }(self), QStringLiteral("presentation send file"));
            });
            action("share", kDeckShareIcon, [] { return deckText("Поделиться файлом", "Share file"); }, [self] {
                if (self)
                    runLogged([](QPointer<WorkPresentation> view) -> QCoro::Task<void> {
                        auto exporting = view->_export(false, true);
                        co_await exporting;
                    }(self), QStringLiteral("presentation share file"));
            });
        }
        action("delete", Icons::deleteOutline, [] { return appStrings().commonDelete(); }, [self] {
            if (self)
                runLogged(self->_delete(), QStringLiteral("presentation delete"));
        });
    }
    _header->setTitle(QString::fromStdString(_state->doc().title()), kDeckTitleIcon);
    // The saving note shows while a change waits and nothing has failed. After a failure it gives
    // way to the retry button in the row below.
    _header->setNote(edit && !_state->failed() && _state->dirty() ? appStrings().docSaving() : QString());
    _header->setButtons(std::move(head));

    _notice->setVisible(_state->readOnly() && !isCompact);
    const std::int64_t starts = _state->deck().starts();
    _schedule->setVisible(open && !isCompact && starts > 0);
    _schedule->setText(deckStartLine(starts));

    std::vector<CanvasBarButton> row;
    if (open && !isCompact && _state->failed())
        row.push_back({QStringLiteral("retry"), Icons::refresh, [] { return appStrings().commonRetry(); },
                       [self] {
                           if (!self)
                               return;
                           // The retry takes the shared state, not the view, so the save runs to
                           // its end even if the user leaves the document meanwhile.
                           auto saving = [](std::shared_ptr<WorkPresentationState> kept) -> QCoro::Task<void> {
                               co_await kept->_save();
                           };
                           runLogged(saving(self->_state), QStringLiteral("presentation retry"));
                       },
                       0});
    if (open && !isCompact) {
        const bool manage = _state->_canManage();
        const bool live = _state->live().has_value();
        // A manager of a running show is not offered Join, since the live controls below lead to
        // the same stage. A manager without a running show, and everyone else in the join window,
        // does see it.
        if (_state->joinOffer() && (!live || !manage)) {
            row.push_back({QStringLiteral("join"), kDeckJoinIcon,
                           [] { return deckText("Присоединиться к презентации", "Join presentation"); },
                           [self] {
                               if (self)
                                   runLogged(self->_join(), QStringLiteral("presentation join"));
                           },
                           1});
            row.back().face = CanvasBarButton::Face::filled;
        }
        // Preview needs the right to edit and a slide to begin with; it does not need the right to
        // run a show.
        if (edit && _current()) {
            row.push_back({QStringLiteral("preview"), kDeckPreviewIcon, [] { return deckText("Предпросмотр", "Preview"); },
                           [self] {
                               if (self)
                                   runLogged(self->_preview(), QStringLiteral("presentation preview"));
                           },
                           1});
            row.back().face = CanvasBarButton::Face::outlined;
        }
        // The controls and Start exclude each other: with a show running there is nothing to
        // start, and without one there is nothing to control.
        if (manage && _current()) {
            if (live) {
                row.push_back({QStringLiteral("liveControls"), kDeckControlsIcon,
                               [] { return deckText("Открыть управление показом", "Open live controls"); },
                               [self] {
                                   // The same call as Join. _join sees that the user may manage
                                   // and a show is live, and opens the stage with the controls.
                                   if (self)
                                       runLogged(self->_join(), QStringLiteral("presentation controls"));
                               },
                               1});
                row.back().face = CanvasBarButton::Face::outlined;
            } else if (_state->startDue()) {
                row.push_back({QStringLiteral("start"), kDeckStartIcon, [] { return appStrings().canvasStartPresentation(); },
                               [self] {
                                   if (self)
                                       runLogged(self->_join(true), QStringLiteral("presentation start"));
                               },
                               1});
                row.back().face = CanvasBarButton::Face::filled;
            }
        }
    }
    // An empty row is hidden, and layOutParts then gives its 44 pixels to the slide.
    _buttons->setVisible(!row.empty());
    _buttons->setButtons(std::move(row));

    // The strip.
    const auto& slides = _state->deck().slides;
    std::vector<QString> titles;
    titles.reserve(slides.size());
    for (const PresentationSlide& slide : slides)
        titles.push_back(QString::fromStdString(slide.title));
    // The add button goes once the deck is full; addSlide tests the same limit again, as it can be
    // called in other ways.
    _strip->setSlides(std::move(titles), _state->current, edit && slides.size() < kMaxSlides);
    _stripScroll->setVisible(open && !isCompact);

    // The toolbar.
    PresentationSlide* slide = _current();
    const bool tools = slide && edit && !isCompact;
    // When the tools are hidden their old buttons are left as they are. They are built afresh
    // before the bar is shown again.
    _toolScroll->setVisible(tools);
    if (tools) {
        const int index = _state->current;
        const int count = int(slides.size());
        std::vector<CanvasBarButton> list;
        list.push_back({QStringLiteral("text"), kDeckTextIcon, [] { return deckText("Добавить текст", "Add text"); },
                        [self] {
                            if (self)
                                self->_addText();
                        },
                        1});
        CanvasBarButton shape{QStringLiteral("shape"), kDeckShapeIcon,
                              [] { return deckText("Добавить фигуру", "Add shape"); },
                              [self] {
                                  if (!self)
                                      return;
                                  // _menu holds the name of the one unfolded menu, so opening this
                                  // one closes another, and a second press folds it up.
                                  self->_menu = self->_menu == QLatin1String("shape") ? QString() : QStringLiteral("shape");
                                  // An unfolded menu belongs to this view and not to the document,
                                  // so the bars are redrawn without _changed and nothing is saved.
                                  self->refreshBars();
                              },
                              1, _menu == QLatin1String("shape")};
        shape.dropDown = true;
        list.push_back(shape);
        if (_menu == QLatin1String("shape")) {
            const auto add = [&](const char* kind, Icon icon, std::function<QString()> tip) {
                // The unfolded choices are ordinary buttons in the same bar, named after their
                // kind, such as "shape-rect".
                list.push_back({QStringLiteral("shape-") + QLatin1String(kind), icon, std::move(tip),
                                [self, kind = std::string(kind)] {
                                    if (!self)
                                        return;
                                    // Folded up before the action, because adding the shape can
                                    // redraw the bars, and they would still show the menu.
                                    self->_menu.clear();
                                    self->_addShape(kind);
                                },
                                1});
            };
            add("rect", Icon{0xe3c6}, [] { return appStrings().canvasRect(); });
            add("ellipse", Icon{0xe40c}, [] { return appStrings().canvasEllipse(); });
            add("triangle", Icon{0xe86b}, [] { return deckText("Треугольник", "Triangle"); });
        }
        list.push_back({QStringLiteral("background"), Icons::palette,
                        [] { return deckText("Цвет фона слайда", "Slide background color"); },
                        [self] {
                            if (self)
                                runLogged(self->_background(), QStringLiteral("presentation background"));
                        },
                        1});
        CanvasBarButton media{QStringLiteral("media"), kDeckMediaIcon, [] { return deckText("Добавить медиа", "Add media"); },
                              [self] {
                                  if (self)
                                      runLogged(self->_addMedia(), QStringLiteral("presentation media"));
                              },
                              1};
        media.enabled = !_busy;
        list.push_back(media);
        list.push_back({QStringLiteral("title"), kDeckTitleIcon, [] { return deckText("Название слайда", "Slide title"); },
                        [self] {
                            if (self)
                                runLogged(self->_editTitle(), QStringLiteral("presentation title"));
                        },
                        1});
        CanvasBarButton earlier{QStringLiteral("previous"), Icons::chevronLeft,
                                [] { return appStrings().canvasPreviousSlide(); },
                                [self] {
                                    if (self)
                                        self->moveSlide(-1);
                                },
                                2};
        // Only a neighbour can be swapped with: in a deck of three, the first slide cannot go
        // earlier and the third, index 2, cannot go later.
        earlier.enabled = index > 0;
        list.push_back(earlier);
        CanvasBarButton later{QStringLiteral("next"), Icons::chevronRight, [] { return appStrings().canvasNextSlide(); },
                              [self] {
                                  if (self)
                                      self->moveSlide(1);
                              },
                              2};
        later.enabled = index + 1 < count;
        list.push_back(later);
        CanvasBarButton removeSlide{QStringLiteral("deleteSlide"), Icons::deleteForever,
                                    [] { return deckText("Удалить слайд", "Delete slide"); },
                                    [self] {
                                        if (self)
                                            self->deleteSlide();
                                    },
                                    2};
        removeSlide.danger = true;
        list.push_back(removeSlide);

        _toolbar->setButtons(std::move(list));
        // The tools of the selected node go into a list of their own. It stays empty without a
        // selection, and the second bar is then hidden.
        std::vector<CanvasBarButton> nodeList;
        if (CanvasItem* node = _node()) {
            // From here to the end of the block this name means the node's list. The slide's list
            // of the same name has already been moved into its bar.
            std::vector<CanvasBarButton>& list = nodeList;
            // The handlers keep the id rather than the pointer: they run at some later press, when
            // the slide's nodes may have been moved in memory.
            const std::string id = node->id;
            if (node->kind == "text") {
                CanvasBarButton size{QStringLiteral("size"), kDeckSizeIcon, [] { return deckText("Размер текста", "Text size"); },
                                     [self] {
                                         if (!self)
                                             return;
                                         self->_menu = self->_menu == QLatin1String("size") ? QString() : QStringLiteral("size");
                                         self->refreshBars();
                                     },
                                     3, _menu == QLatin1String("size")};
                size.dropDown = true;
                list.push_back(size);
                // One button for each offered size, named such as "size-24". The comparison is
                // exact, so a size that is not in the list leaves them all unmarked.
                if (_menu == QLatin1String("size"))
                    for (const double each : kDeckTextSizes) {
                        // The sizes are named by their number, drawn as the button's tooltip.
                        list.push_back({QStringLiteral("size-%1").arg(int(each)), Icon{0xe245},
                                        [each] { return QString::number(int(each)); },
                                        [self, each] {
                                            if (!self)
                                                return;
                                            self->_menu.clear();
                                            self->setFontSize(each);
                                        },
                                        3, node->fontSize.value_or(32) == each});
                    }
                list.push_back({QStringLiteral("textColor"), kDeckTextColourIcon,
                                [] { return deckText("Цвет текста", "Text color"); },
                                [self, id] {
                                    if (self)
                                        runLogged(self->_textColor(id), QStringLiteral("presentation text colour"));
                                },
                                3});
                CanvasBarButton align{QStringLiteral("align"), kDeckAlignIcon,
                                      [] { return deckText("Выравнивание текста", "Text alignment"); },
                                      [self] {
                                          if (!self)
                                              return;
                                          self->_menu = self->_menu == QLatin1String("align") ? QString() : QStringLiteral("align");
                                          self->refreshBars();
                                      },
                                      3, _menu == QLatin1String("align")};
                align.dropDown = true;
                list.push_back(align);
                if (_menu == QLatin1String("align")) {
                    // A node without an alignment is shown as left, in agreement with how
                    // syncTextEditor sets up the field.
                    const int current = node->align.value_or(0);
                    const auto choice = [&](int value, Icon icon, std::function<QString()> tip) {
                        list.push_back({QStringLiteral("align-%1").arg(value), icon, std::move(tip),
                                        [self, value] {
                                            if (!self)
                                                return;
                                            self->_menu.clear();
                                            self->setAlign(value);
                                        },
                                        3, current == value});
                    };
                    choice(0, Icon{0xe236}, [] { return deckText("По левому краю", "Left"); });
                    choice(1, Icon{0xe234}, [] { return deckText("По центру", "Center"); });
                    choice(2, Icon{0xe237}, [] { return deckText("По правому краю", "Right"); });
                }
            } else if (node->mediaId.empty()) {
                // Reached for a node that is neither text nor media, that is, a drawn shape.
                list.push_back({QStringLiteral("style"), Icons::tune, [] { return deckText("Стиль фигуры", "Shape style"); },
                                [self, id] {
                                    if (self)
                                        runLogged(self->_editNode(id), QStringLiteral("presentation style"));
                                },
                                3});
            }
            const auto& nodes = slide->nodes;
            CanvasBarButton back{QStringLiteral("toBack"), kDeckBackIcon, [] { return deckText("На задний план", "Send to back"); },
                                 [self, id] {
                                     if (self)
                                         self->_moveLayer(id, false);
                                 },
                                 4};
            // The nodes are listed from back to front, so the first one is already at the back. A
            // lone node is first and last at once, and both buttons are off.
            back.enabled = nodes.front().id != id;
            list.push_back(back);
            CanvasBarButton front{QStringLiteral("toFront"), kDeckFrontIcon,
                                  [] { return deckText("На передний план", "Bring to front"); },
                                  [self, id] {
                                      if (self)
                                          self->_moveLayer(id, true);
                                  },
                                  4};
            front.enabled = nodes.back().id != id;
            list.push_back(front);
            list.push_back({QStringLiteral("layerSize"), kDeckLayerSizeIcon,
                            [] { return deckText("Размер элемента", "Layer size"); },
                            [self, id] {
                                if (self)
                                    runLogged(self->_resize(id), QStringLiteral("presentation size"));
                            },
                            4});
            CanvasBarButton remove{QStringLiteral("delete"), Icons::deleteOutline, [] { return appStrings().commonDelete(); },
                                   [self] {
                                       if (self)
                                           self->deleteNode();
                                   },
                                   4};
            remove.danger = true;
            list.push_back(remove);
        }
        _nodeBar->setButtons(std::move(nodeList));
        // layOutParts asks about this visibility to decide between one row and two, so it must be
        // settled before that call.
        _nodeBar->setVisible(!_nodeBar->buttons().empty());
        // Both bars take the width of their new buttons here, because layOutParts works from their
        // present widths.
        _toolbar->resize(_toolbar->sizeHint().width(), kDeckToolbarHeight);
        _nodeBar->resize(_nodeBar->sizeHint().width(), kDeckToolbarHeight);
    }
    layOutParts();
}

// Stacks the bands from the top and the tools from the bottom, and leaves the rest to the slide.
// In a view 700 high with header, buttons, strip and one tool row, the top reaches 48 + 44 + 54 =
// 146, the tools start at 646, and 500 remain.
void WorkPresentation::layOutParts()
{
    const int w = width();
    int top = 0;
    _header->setGeometry(0, top, w, kDeckHeaderHeight);
    top += kDeckHeaderHeight;
    // Asks whether the part itself is hidden. Plain isVisible would also be false while the whole
    // view is not yet on screen, and the first layout would then leave the bands out.
    if (_notice->isVisibleTo(this)) {
        // The notice wraps its text, so its height depends on the width and is worked out again at
        // each layout.
        const int h = _notice->heightForWidth(w);
        _notice->setGeometry(0, top, w, std::max(h, 24));
        top += _notice->height();
    }
    if (_schedule->isVisibleTo(this)) {
        _schedule->setGeometry(0, top, w, std::max(_schedule->sizeHint().height(), 22));
        top += _schedule->height();
    }
    if (_buttons->isVisibleTo(this)) {
        _buttons->setGeometry(0, top, w, kDeckRowHeight);
        top += kDeckRowHeight;
    }
    if (_stripScroll->isVisibleTo(this)) {
        // When the chips are wider than the view a horizontal scroll bar appears; the 10 extra
        // pixels keep it from covering them.
        _stripScroll->setGeometry(0, top, w, kDeckStripHeight + (_strip->width() > w ? 10 : 0));
        top += _stripScroll->height();
    }
    int bottom = height();
    if (_toolScroll->isVisibleTo(this)) {
        const bool node = _nodeBar->isVisibleTo(_toolRows);
        const int slideWidth = _toolbar->width();
        const int nodeWidth = node ? _nodeBar->width() : 0;
        // Widths of 500 and 420 do not fit a view of 800, so the bars go on two rows: 500 wide and
        // 108 high. In a view of 920 they just fit on one.
        const bool oneRow = !node || slideWidth + nodeWidth <= w;
        const int rowsWidth = oneRow ? slideWidth + nodeWidth : std::max(slideWidth, nodeWidth);
        const int rowsHeight = oneRow ? kDeckToolbarHeight : 2 * kDeckToolbarHeight;
        // At least as wide as the view, so that short bars in a right-to-left language can still
        // begin at the view's right edge.
        const int across = std::max(rowsWidth, w);
        _toolRows->resize(across, rowsHeight);
        // Laid from the reading start: the right edge in right-to-left languages.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Mirrors x for right-to-left: with 800 across, a bar of 500 meant for x 0 is moved to 300
        // and ends at the right edge.
        const auto place = [&](QWidget* bar, int x, int y) { bar->move(rtl ? across - x - bar->width() : x, y); };
        place(_toolbar, 0, 0);
        place(_nodeBar, oneRow ? slideWidth : 0, oneRow ? 0 : kDeckToolbarHeight);
        const int h = rowsHeight + (rowsWidth > w ? 10 : 0);
        bottom -= h;
        _toolScroll->setGeometry(0, bottom, w, h);
    }
    const bool slideShown = _current() != nullptr;
    _slideArea->setVisible(slideShown);
    // In a very low view the bands can meet or overlap, so the height is held at zero rather than
    // going negative. The open text editor takes the whole area, with the slide in its layout;
    // otherwise the slide is placed directly with a margin of 8.
    _slideArea->setGeometry(0, top, w, std::max(0, bottom - top));
    if (_textEditor)
        _textEditor->setGeometry(_slideArea->rect());
    else
        _slide->setGeometry(_slideArea->rect().adjusted(8, 8, -8, -8));
}

// refreshBars ends in layOutParts, so the new size is applied there and needs no call of its own.
void WorkPresentation::resizeEvent(QResizeEvent* event)
{
    WorkDocView::resizeEvent(event);
    // Below 360 the compact layout hides the strip and the tools.
    refreshBars();
}

// Also works in a deck that is only being read, as choosing a slide changes nothing that is
// stored.
void WorkPresentation::chooseSlide(int index)
{
    if (index < 0 || index >= int(_state->deck().slides.size()))
        return;
    // Set before the selection is dropped, so a redraw that follows from _select already shows the
    // new slide. A selected node belongs to the slide being left and cannot stay selected.
    _state->current = index;
    _state->_select(nullptr);
}

void WorkPresentation::addSlide()
{
    auto& slides = _state->deck().slides;
    if (!editing() || slides.size() >= kMaxSlides)
        return;
    slides.push_back(PresentationSlide{});
    // The new slide goes to the end of the deck, not after the present one, and is shown at once.
    _state->current = int(slides.size()) - 1;
    _state->_select(nullptr);
    _state->_changed();
}

// Swaps the slide with its neighbour, -1 for earlier and 1 for later. A move past either end does
// nothing.
void WorkPresentation::moveSlide(int delta)
{
    auto& slides = _state->deck().slides;
    const int from = _state->current;
    const int to = from + delta;
    if (!editing() || from < 0 || from >= int(slides.size()) || to < 0 || to >= int(slides.size()))
        return;
    std::swap(slides[std::size_t(from)], slides[std::size_t(to)]);
    // The index follows the slide, so the user keeps seeing the one being moved. The selection can
    // stay, because it is held by node id.
    _state->current = to;
    _state->_changed();
}

void WorkPresentation::deleteSlide()
{
    auto& slides = _state->deck().slides;
    const int index = _state->current;
    if (!editing() || index < 0 || index >= int(slides.size()))
        return;
    slides.erase(slides.begin() + index);
    // The slide that moved into the gap is shown. After removing index 1 of four it stays 1; after
    // removing the last, index 3, it becomes 2. An empty deck keeps 0, for which _current returns
    // null.
    _state->current = slides.empty() ? 0 : std::min(index, int(slides.size()) - 1);
    _state->_select(nullptr);
    _state->_changed();
}

void WorkPresentation::_addText()
{
    PresentationSlide* slide = _current();
    if (!slide || !editing())
        return;
    CanvasItem node;
    node.id = _id();
    node.kind = "text";
    node.x = 100;
    node.y = 120;
    node.w = 600;
    node.h = 160;
    node.color = 0xFFFFE27A;
    node.fontSize = 36;
    node.markdown = true;
    slide->nodes.push_back(node);
    // Takes the node as it stands in the slide, and opens it for typing, so the user can write
    // without a second click.
    _state->_beginText(slide->nodes.back());
    _state->_changed(false);
}

// Adds a shape in front of everything, or, with a node selected, a frame around that node.
void WorkPresentation::_addShape(const std::string& kind)
{
    PresentationSlide* slide = _current();
    if (!slide || !editing())
        return;
    CanvasItem shape;
    shape.id = _id();
    shape.kind = kind;
    if (kind == "rect")
        shape.radius = 12;
    std::size_t at = slide->nodes.size();
    // The frame is 12 wider on each side: a node of 600 by 160 at (100, 120) gets one of 624 by
    // 184 at (88, 108), as long as the slide's limits allow it.
    if (const CanvasItem* selected = _node()) {
        // A frame around the selected node, directly behind it.
        shape.w = canvasClamp(selected->w + 24, kCanvasMinSide, kSlideWidth);
        shape.h = canvasClamp(selected->h + 24, kCanvasMinSide, kSlideHeight);
        shape.x = canvasClamp(selected->x - 12, 0, kSlideWidth - kCanvasMinSide);
        shape.y = canvasClamp(selected->y - 12, 0, kSlideHeight - kCanvasMinSide);
        // Fully transparent, so the frame does not hide what lies behind it. Its line takes the
        // colour the selected node's text is drawn in.
        shape.color = 0x00000000;
        shape.stroke = std::uint32_t(slideTextStyle(*selected, slide->background).foreground().color().rgba());
        // The position is worked out before the insertion, which may move the nodes in memory and
        // leave the selected pointer stale. Inserting at the node's own index puts the frame just
        // below it in the order.
        at = std::size_t(selected - slide->nodes.data());
    } else {
        shape.x = 110;
        shape.y = 130;
        shape.w = 340;
        shape.h = 180;
        shape.color = 0xFF9ED0FF;
    }
    slide->nodes.insert(slide->nodes.begin() + std::ptrdiff_t(at), shape);
    // The node is read again by index from the changed list, since the local shape is not the one
    // stored in the slide.
    _state->_select(&slide->nodes[at]);
    _state->_changed(false);
}

// Lets the user pick a file, uploads it and places it on the slide that was showing at the start.
// If the slide changed while the upload ran, no node is added.
QCoro::Task<void> WorkPresentation::_addMedia()
{
    if (!_current() || _busy || !editing())
        co_return;
    QPointer<WorkPresentation> self(this);
    const std::shared_ptr<WorkPresentationState> state = _state;
    const int slideIndex = state->current;
    // Kept for comparison only and not read through after the wait. A different address means the
    // list of slides was changed meanwhile.
    const PresentationSlide* before = _current();
    _busy = true;
    refreshBars();
    std::optional<Attachment> picked;
    // A failed upload leaves picked empty and from here on counts as a cancelled choice.
    try {
        auto picking = pickAndUploadWorkFile(this, WorkFileType::presentation);
        picked = co_await picking;
    } catch (...) {
    }
    if (!self)
        co_return;
    // Lifted on every way out on which the view still exists; otherwise the media and file buttons
    // would stay grey.
    _busy = false;
    PresentationSlide* slide = _current();
    // The slide must still be the one the file was picked for.
    if (!picked || !slide || slide != before || state->current != slideIndex || !editing()) {
        refreshBars();
        co_return;
    }
    // The file is made known before the node that refers to it, so the first drawing of the node
    // can already find it.
    state->addFile(*picked);
    CanvasItem node;
    node.id = _id();
    node.kind = "image";
    node.x = 230;
    node.y = 130;
    node.w = 500;
    // Audio gets a low box of 90, anything else one of 280. The kind is "image" for all of them;
    // the attachment's own type tells them apart.
    node.h = QString::fromStdString(picked->mime_type()).startsWith(QLatin1String("audio/")) ? 90 : 280;
    node.color = 0xFFFFE27A;
    // The link between node and file is the attachment's id written as decimal text, the key under
    // which files are looked up.
    node.mediaId = std::to_string(picked->id());
    slide->nodes.push_back(node);
    state->_select(&slide->nodes.back());
    state->_changed(false);
}

// The id comes by value, because a reference to the caller's string could end while the dialog is
// still open.
QCoro::Task<void> WorkPresentation::_editNode(std::string id)
{
    QPointer<WorkPresentation> self(this);
    CanvasItem* node = _node();
    if (!node || node->id != id || !editing())
        co_return;
    // A copy for the dialog, since the node in the deck may move or vanish before it is answered.
    const CanvasItem start = *node;
    auto asking = editCanvasItem(this, start, CanvasStyleOptions{start.text.empty(), true});
    const std::optional<CanvasItem> result = co_await asking;
    if (!self || !result || !editing())
        co_return;
    PresentationSlide* slide = _current();
    if (!slide)
        co_return;
    for (CanvasItem& each : slide->nodes)
        if (each.id == id) {
            // Style and text are taken over instead of replacing the node whole, as the result
            // grew from a copy made before the wait.
            copyCanvasStyle(*result, each);
            each.text = result->text;
            _state->_changed();
            co_return;
        }
}

QCoro::Task<void> WorkPresentation::_resize(std::string id)
{
    QPointer<WorkPresentation> self(this);
    CanvasItem* node = _node();
    if (!node || node->id != id || !window())
        co_return;
    // Sides are cut to whole numbers for the sliders: 240.7 opens as 240.
    QPointer<DeckSizeDialog> dialog = new DeckSizeDialog(window(), int(node->w), int(node->h));
    int width = 0, height = 0;
    // The values are taken in the moment of the answer, because the dialog may no longer exist
    // when the coroutine goes on. The two variables live in the coroutine's frame, which waits
    // below until the signal has come.
    QObject::connect(dialog, &WindowModal::answered, dialog, [&width, &height, dialog](int) {
        width = dialog->widthValue();
        height = dialog->heightValue();
    });
    const int answer = co_await qCoro(dialog.data(), &WindowModal::answered);
    if (!self || answer != DeckSizeDialog::saved || !editing())
        co_return;
    // Dropped when another node was selected meanwhile.
    CanvasItem* now = _node();
    if (!now || now->id != id)
        co_return;
    now->w = width;
    now->h = height;
    _state->_changed();
}

QCoro::Task<void> WorkPresentation::_textColor(std::string id)
{
    QPointer<WorkPresentation> self(this);
    PresentationSlide* slide = _current();
    CanvasItem* node = _node();
    if (!slide || !node || node->id != id)
        co_return;
    // Remembered so that a colour chosen after the user has gone to another slide is dropped.
    const int slideIndex = _state->current;
    // The picker opens on the colour the text is drawn in, which also works for a node that has no
    // colour of its own.
    const QColor start = slideTextStyle(*node, slide->background).foreground().color();
    auto asking = pickColor(this, start);
    const std::optional<QColor> colour = co_await asking;
    if (!self || !colour || !editing() || _state->current != slideIndex)
        co_return;
    PresentationSlide* now = _current();
    if (!now)
        co_return;
    // Searched by id on the present slide, so the node need not still be selected, unlike in
    // _resize.
    for (CanvasItem& each : now->nodes)
        if (each.id == id) {
            each.textColor = colour->rgba();
            _state->_changed();
            co_return;
        }
}

// Takes the node out and puts it back at one end of the order: from a, b, c, bringing a to the
// front gives b, c, a.
void WorkPresentation::_moveLayer(const std::string& id, bool toFront)
{
    PresentationSlide* slide = _current();
    if (!slide || !editing())
        return;
    auto& nodes = slide->nodes;
    const auto found = std::find_if(nodes.begin(), nodes.end(), [&](const CanvasItem& node) { return node.id == id; });
    if (found == nodes.end())
        return;
    CanvasItem node = std::move(*found);
    nodes.erase(found);
    if (toFront)
        nodes.push_back(std::move(node));
    else
        nodes.insert(nodes.begin(), std::move(node));
    _state->_changed();
}

void WorkPresentation::deleteNode()
{
    PresentationSlide* slide = _current();
    CanvasItem* node = _node();
    if (!slide || !node || !editing())
        return;
    // Copied first, because the node pointer leads into the very list that is being cleared below.
    const std::string id = node->id;
    std::erase_if(slide->nodes, [&](const CanvasItem& each) { return each.id == id; });
    _state->_select(nullptr);
    _state->_changed();
}

void WorkPresentation::setFontSize(double size)
{
    CanvasItem* node = _node();
    if (!node || !editing())
        return;
    // The order here matters: syncTextEditor keeps an editor that is already open for the same
    // node, so the old one must be closed before _changed brings the rebuild that opens it with
    // the new size.
    node->fontSize = size;
    endTextEditor();  // the field takes the new size when it opens again
    _state->_changed();
}

void WorkPresentation::setAlign(int align)
{
    CanvasItem* node = _node();
    if (!node || !editing())
        return;
    // The field gets its alignment when it is created, so here too the editor is closed and opened
    // again.
    node->align = align;
    endTextEditor();
    _state->_changed();
}

QCoro::Task<void> WorkPresentation::_editTitle()
{
    QPointer<WorkPresentation> self(this);
    PresentationSlide* slide = _current();
    if (!slide)
        co_return;
    const int slideIndex = _state->current;
    AskTextOptions options;
    options.initial = QString::fromStdString(slide->title);
    // An empty answer is allowed and clears the title, after which the chip shows just its number.
    // Cancelling gives no value at all and changes nothing.
    options.allowEmpty = true;
    auto asking = askText(
        this, [] { return appStrings().commonSave(); }, nullptr,
        [] { return deckText("Название слайда", "Slide title"); }, options);
    const std::optional<QString> title = co_await asking;
    if (!self || !title || !editing() || _state->current != slideIndex || !_current())
        co_return;
    // Spaces at both ends are removed, so a title of blanks alone is stored as no title.
    _current()->title = title->trimmed().toStdString();
    _state->_changed();
}

QCoro::Task<void> WorkPresentation::_background()
{
    QPointer<WorkPresentation> self(this);
    PresentationSlide* slide = _current();
    if (!slide)
        co_return;
    // The colour belongs to the slide shown when the picker opened; after a change of slide the
    // answer is dropped and not laid on the wrong one.
    const int slideIndex = _state->current;
    auto asking = pickColor(this, QColor::fromRgba(slide->background));
    const std::optional<QColor> colour = co_await asking;
    if (!self || !colour || !editing() || _state->current != slideIndex || !_current())
        co_return;
    _current()->background = colour->rgba();
    _state->_changed();
}

// Saves first and closes only if that worked. After a failure the document stays open with its
// changes, and the user can retry.
QCoro::Task<void> WorkPresentation::_close()
{
    QPointer<WorkPresentation> self(this);
    const std::shared_ptr<WorkPresentationState> state = _state;
    auto saving = state->_save();
    const bool saved = co_await saving;
    if (saved && self && self->_callbacks.close)
        self->_callbacks.close();
}

// Opens the stage over the window to join a show or, with start set, to begin one. Only one stage
// may exist, so a second call returns at once.
QCoro::Task<void> WorkPresentation::_join(bool start)
{
    if (_stage)
        co_return;
    QPointer<WorkPresentation> self(this);
    const std::shared_ptr<WorkPresentationState> state = _state;
    // The stage is given the stored document, so unsaved changes have to be written first; if that
    // fails no stage is opened.
    auto saving = state->_save();
    const bool saved = co_await saving;
    // Everything is checked again, as during the save the view may have gone, another stage may
    // have opened or the deck may have been closed to the user.
    if (!saved || !self || self->_stage || !self->window() || !state->open())
        co_return;
    PresentationStageInputs inputs;
    inputs.doc = state->doc();
    inputs.live = state->live();
    inputs.start = start;
    inputs.mayManage = state->_canManage();
    // The controls are in front from the beginning only for a manager who enters a show that is
    // already running.
    inputs.manageAtFirst = inputs.mayManage && inputs.live.has_value();
    inputs.myId = state->myId();
    inputs.wallMs = state->wallMs;
    // A weak pointer, so the stage does not keep the editor's state alive; reports that come after
    // it has gone are dropped.
    inputs.onLive = [weak = std::weak_ptr<WorkPresentationState>(state)](const CanvasPresentation& report) {
        if (auto kept = weak.lock())
            kept->_liveUpdate(report);
    };
    inputs.leave = [self] {
        if (self)
            self->_dismissStage();
    };
    // Records what the stage starts with, so the next followOnStage does not send the same
    // document and show again.
    _stageDoc = state->doc().SerializeAsString();
    _stageLive = state->live() ? state->live()->SerializeAsString() : std::string();
    auto* stage = new PresentationStage(state->api(), std::move(inputs), window());
    // The filter is what keeps the stage as large as the window: eventFilter sets its geometry at
    // each resize.
    window()->installEventFilter(this);
    stage->setGeometry(window()->rect());
    stage->show();
    stage->raise();
    stage->setFocus(Qt::OtherFocusReason);
    _stage = stage;
    rebuild();
}

// Shows the deck as it stands, without saving it and without a show on the server. It starts at
// the slide being edited.
QCoro::Task<void> WorkPresentation::_preview()
{
    if (_stage || _state->deck().slides.empty() || !window())
        co_return;
    // The unsaved deck with every file the editor knows.
    WorkDoc copy = _state->doc();
    copy.set_body(_state->deck().encode());
    // The attachment list is replaced by the state's own, which includes files added here since
    // the document was last stored.
    copy.clear_attachments();
    for (const auto& [id, attachment] : _state->files())
        *copy.add_attachments() = attachment;
    QPointer<WorkPresentation> self(this);
    PresentationStageInputs inputs;
    inputs.preview = copy;
    inputs.startIndex = _state->current;
    inputs.leave = [self] {
        if (self)
            self->_dismissStage();
    };
    // The window goes full screen for the preview and back after it.
    const bool wasFull = desktopWindow().fullScreen().value();
    if (!wasFull)
        desktopWindow().setFullScreen(true);
    // If full screen was switched on for the preview, it is left when the stage is destroyed. That
    // covers each way of closing it, including the removal of the whole editor, and a window that
    // was already full stays so.
    auto* stage = new PresentationStage(_state->api(), std::move(inputs), window());
    if (!wasFull)
        QObject::connect(stage, &QObject::destroyed, [] { desktopWindow().setFullScreen(false); });
    window()->installEventFilter(this);
    stage->setGeometry(window()->rect());
    stage->show();
    stage->raise();
    stage->setFocus(Qt::OtherFocusReason);
    _stage = stage;
    co_return;
}

void WorkPresentation::_dismissStage()
{
    if (!_stage)
        return;
    // _stage is cleared first, so that the rebuild at the end sees no stage. The widget is deleted
    // later, because this is called from the stage's own leave callback, which must still return
    // into it.
    PresentationStage* going = _stage;
    _stage = nullptr;
    going->hide();
    going->deleteLater();
    rebuild();
}

// Writes the deck to a file and passes it on: into a chat with inVelk, to another program with
// share, otherwise to a place the user picks. Returns true once it was handed over, which _delete
// relies on before it asks again.
QCoro::Task<bool> WorkPresentation::_export(bool inVelk, bool share)
{
    if (_busy)
        co_return false;
    QPointer<WorkPresentation> self(this);
    const std::shared_ptr<WorkPresentationState> state = _state;
    // The file is made from the stored document, so the last changes must be in it before the
    // export begins.
    auto saving = state->_save();
    const bool saved = co_await saving;
    if (!saved || !self)
        co_return false;
    _busy = true;
    rebuild();
    // Declared outside the try block, because the folder around the file is removed further down
    // even when a later step failed. That removal takes the whole folder, so an export must have
    // one to itself.
    QString file;
    bool done = false;
    try {
        auto exporting = exportPresentation(state->doc());
        file = co_await std::move(exporting);
        const QString name = QFileInfo(file).fileName();
        if (self && inVelk) {
            // The chat's send reads the file later: it stays until the next start.
            incomingShare().setValue(SharedIn{QString(), {file}});
            done = true;
        } else if (self && share) {
            auto sharing = shareFileOutside(self, file, name);
            done = co_await std::move(sharing);
        } else if (self) {
            auto asking = saveAs(self, file, name);
            const SavedAs where = co_await std::move(asking);
            // No path means the user cancelled the choice of a place, and that does not count as a
            // saved copy.
            done = where.path.has_value();
        }
    } catch (const std::exception& error) {
        if (self)
            showAppToast(presentationSaveFailureText(QString::fromUtf8(error.what())));
    }
    // A saved copy, or the share road's own, leaves nothing behind here.
    if (!inVelk && !file.isEmpty())
        QDir(QFileInfo(file).absolutePath()).removeRecursively();
    // Reached after success and failure alike, so the buttons come back in both cases.
    if (self) {
        self->_busy = false;
        self->rebuild();
    }
    co_return done;
}

// Asks before deleting. Choosing to save first exports a copy and then puts the question again, so
// the deletion itself always needs its own answer.
QCoro::Task<void> WorkPresentation::_delete()
{
    QPointer<WorkPresentation> self(this);
    while (self && window()) {
        QPointer<DeckDeleteQuestion> question = new DeckDeleteQuestion(window());
        const int answer = co_await qCoro(question.data(), &WindowModal::answered);
        if (!self || answer == DeckDeleteQuestion::cancelled)
            co_return;
        // If the copy was cancelled or failed, the whole deletion ends here and the document
        // stays.
        if (answer == DeckDeleteQuestion::saveFirst) {
            auto exporting = _export();
            const bool kept = co_await exporting;
            if (!kept)
                co_return;
            continue;
        }
        const std::shared_ptr<WorkPresentationState> state = _state;
        // The waiting save is dropped and the one in flight is waited for, so that no write of
        // this editor reaches the server after the deletion.
        state->cancelSave();
        try {
            auto waiting = state->settle();
            co_await waiting;
            // On failure this throws; the view then stays open with a message, and close is not
            // called.
            auto deleting = api::deleteWorkDoc(state->api(), state->doc().chat_id(), state->doc().id());
            co_await deleting;
            if (self && self->_callbacks.close)
                self->_callbacks.close();
        } catch (const std::exception& error) {
            if (self)
                showAppToast(presentationSaveFailureText(QString::fromUtf8(error.what())));
        }
        co_return;
    }
}

// Loads the space's roles, shows the settings dialog and hands the answer to the state, which
// changes the deck and saves it.
QCoro::Task<void> WorkPresentation::_settings()
{
    QPointer<WorkPresentation> self(this);
    const std::shared_ptr<WorkPresentationState> state = _state;
    auto loading = state->_loadRoles();
    co_await loading;
    if (!self)
        co_return;
    // Stays empty when the roles could not be loaded, and the dialog opens all the same.
    std::vector<Role> roles;
    if (state->roles())
        roles.assign(state->roles()->roles().begin(), state->roles()->roles().end());
    auto asking = editPresentationSettings(this, state->deck(), state->_author(), state->members(), std::move(roles));
    const std::optional<nlohmann::ordered_json> keys = co_await std::move(asking);
    // Editing may have been withdrawn while the dialog was open; its answer is then dropped.
    if (!self || !keys || !self->editing())
        co_return;
    state->applySettings(*keys);
}

// Meant to be called at the start of the program: it registers the view and the import, and clears
// the folders that the last run's handed-over files were left in.
void installPresentationView()
{
    setWorkDocView(WorkDocKind::presentation, [](const WorkDocViewInputs& inputs, QWidget* parent) -> WorkDocView* {
        // Asked when a document is opened, not at registration, so the view gets the user signed
        // in at that moment, or 0 when nobody is.
        const User* me = session().user();
        WorkPresentationInputs deck;
        deck.chatId = inputs.chatId;
        deck.doc = inputs.doc;
        deck.mayEdit = inputs.mayEdit;
        deck.manage = inputs.manager;
        deck.myId = me ? me->id() : 0;
        deck.members = inputs.members;
        // The two callbacks are matched by position, close first and then visibility, so their
        // order must follow the struct's.
        auto* view = new WorkPresentation(session().api(), std::move(deck), parent, {inputs.close, inputs.visibility});
        view->setActive(inputs.active);
        return view;
    });
    setWorkPresentationImport(importPresentation);
    // Share and send folders of the last run: their files were handed over.
    sweepShowFolders();
}

}  // namespace kestu
