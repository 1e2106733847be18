/*
 * Presents a deck of slides, either following a live show reported from outside or paging through
 * a local preview. setDoc and setLive bring in new state and pass through changed(), which
 * rebuilds controls and slide, then renews autoplay and soundtrack. In a show the buttons only
 * send commands; the slide moves when the owner hands the new state back through setLive. Two
 * slide views trade places at each animated change, which is painted from two pictures while both
 * views are hidden. Work that goes on after a wait checks that the stage still exists before
 * touching it.
 */
#include "app/screens/work/presentation/presentation_stage.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QDateTime>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include "app/core/desktop_log.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/playback/audio_engine.h"
#include "app/screens/work/presentation/presentation_slide_view.h"
#include "app/screens/work/presentation/presentation_state.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"

namespace kestu {
namespace {

constexpr Icon kStageStopIcon{0xe047};
constexpr Icon kStageSoundIcon{0xe050};
constexpr Icon kStageMutedIcon{0xe04f};
constexpr Icon kStageFullIcon{0xe5d0};
constexpr Icon kStageExitFullIcon{0xe5d1};
constexpr int kStageBarHeight = 52;
constexpr int kStagePreviewBarWidth = 188;
constexpr int kStagePreviewBarHeight = 52;
constexpr int kStageExitSize = 40;
// Movement under this is a tap, over it a drag.
constexpr double kStageTapSlop = 10;

// Ignores the skin because the controls tinted with it lie on dark ground in every skin.
QColor stageWhite(const KestuSkin&) { return Qt::white; }

// "none" and "slide" as stored; any other stored text cross-fades.
std::string stageTransitionOf(const PresentationData& deck)
{
    // A missing entry, or one that is not a string, means no transition, so such a deck changes
    // slides at once.
    const auto found = deck.extra.find("transition");
    if (found == deck.extra.end() || !found->is_string())
        return "none";
    const std::string value = found->get<std::string>();
    return value == "none" || value == "slide" ? value : "fade";
}

// A picture of the slide view on the stage's black: only the slide itself
// is drawn, as the view shows it when no change runs.
QPixmap stagePicture(QWidget* view)
{
    // The picture is sized in device pixels to stay sharp: a view of 800 x 450 at a ratio of 2
    // gives 1600 x 900 pixels that still draw as 800 x 450.
    const qreal ratio = view->devicePixelRatioF();
    QPixmap picture(view->size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::black);
    view->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

}  // namespace

// Returns a reference to the stored factory, so assigning to it decides which engine each later
// soundtrack gets.
std::function<std::unique_ptr<AudioEngine>()>& _stageAudioEngines()
{
    static std::function<std::unique_ptr<AudioEngine>()> make = createAudioEngine;
    return make;
}

PresentationStage::PresentationStage(ApiService& api, PresentationStageInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _api(api)
    , _in(std::move(inputs))
{
    setObjectName(QStringLiteral("presentationStage"));
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that every pixel is painted here; paintEvent keeps that by filling the whole
    // widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _previewIndex = _in.startIndex;
    _manage = _in.manageAtFirst;
    // The deck has to be read before the clamp below, which needs the slide count. With 5 slides a
    // start index of 9 becomes 4; an empty deck gives 0.
    readDoc(shownDoc());
    if (_in.preview)
        _previewIndex = std::clamp(_previewIndex, 0, std::max(0, slideCount() - 1));

    _view = new PresentationSlideView(this);
    _view->setObjectName(QStringLiteral("stageSlide"));
    _view->installEventFilter(this);
    // Keeps the slide being left, to be drawn again while a change runs.
    _leaving = new PresentationSlideView(this);
    _leaving->setObjectName(QStringLiteral("stageLeavingSlide"));
    _leaving->installEventFilter(this);
    _leaving->hide();

    _bar = new QWidget(this);
    _bar->setObjectName(QStringLiteral("stageBar"));
    auto* row = new QHBoxLayout(_bar);
    row->setContentsMargins(4, 4, 8, 4);
    row->setSpacing(2);
    // Both helpers add their button to the row at once, so the order of the calls below is the
    // order in the bar.
    const auto icon = [&](Icon glyph, const char* name, std::function<void()> onTap) {
        auto* button = new IconButton(glyph, 40, _bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setOnTap(std::move(onTap));
        row->addWidget(button);
        return button;
    };
    const auto label = [&](const char* name, std::function<void()> onTap) {
        auto* button = new LabelButton(QString(), 14, 600, QSize(64, 36), 10, _bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setOnTap(std::move(onTap));
        row->addWidget(button);
        return button;
    };
    _back = icon(Icons::arrowBack, "stageBack", [this] {
        if (_in.leave)
            _in.leave();
    });
    _title = new QLabel(_bar);
    _title->setObjectName(QStringLiteral("stageTitle"));
    followSkinText(_title, &KestuSkin::text);
    // The title alone has a stretch, so it takes the free width and pushes the buttons after it to
    // the far end.
    row->addWidget(_title, 1);
    _manageButton = label("stageManage", [this] { takeControls(); });
    _startButton = label("stageStart", [this] { startShow(); });
    _previous = icon(Icons::chevronLeft, "stagePrevious", [this] { runLogged(send(QStringLiteral("slide"), index() - 1), QStringLiteral("stage: previous")); });
    _next = icon(Icons::chevronRight, "stageNext", [this] { runLogged(send(QStringLiteral("slide"), index() + 1), QStringLiteral("stage: next")); });
    _stop = icon(kStageStopIcon, "stageStop", [this] { runLogged(send(QStringLiteral("stop")), QStringLiteral("stage: stop")); });
    _sound = icon(kStageSoundIcon, "stageSound", [this] { setSoundOn(!_soundOn); });
    _full = icon(kStageFullIcon, "stageFullScreen", [this] { setFullScreen(true); });

    _exit = new IconButton(Icons::close, kStageExitSize, this);
    _exit->setObjectName(QStringLiteral("stageExit"));
    _exit->setTint(stageWhite);
    // One button with two duties: in a preview it leaves the stage, in a show it only ends full
    // screen.
    _exit->setOnTap([this] {
        if (isPreview()) {
            if (_in.leave)
                _in.leave();
        } else {
            setFullScreen(false);
        }
    });

    _previewBar = new QWidget(this);
    _previewBar->setObjectName(QStringLiteral("stagePreviewBar"));
    // Its own ground: the slide view lies between it and the stage.
    _previewBar->setAttribute(Qt::WA_StyledBackground, true);
    // The radius is half the bar's height of 52, which gives round ends.
    _previewBar->setStyleSheet(QStringLiteral("#stagePreviewBar { background: rgba(0, 0, 0, 184); border-radius: 26px; }"));
    auto* turns = new QHBoxLayout(_previewBar);
    turns->setContentsMargins(8, 6, 8, 6);
    _previewPrevious = new IconButton(Icons::chevronLeft, 40, _previewBar);
    _previewPrevious->setObjectName(QStringLiteral("previewPrevious"));
    _previewPrevious->setTint(stageWhite);
    _previewPrevious->setOnTap([this] { turnPreview(-1); });
    _counter = new QLabel(_previewBar);
    _counter->setObjectName(QStringLiteral("previewCounter"));
    _counter->setAlignment(Qt::AlignCenter);
    _counter->setStyleSheet(QStringLiteral("color: white; font-weight: 600;"));
    _previewNext = new IconButton(Icons::chevronRight, 40, _previewBar);
    _previewNext->setObjectName(QStringLiteral("previewNext"));
    _previewNext->setTint(stageWhite);
    _previewNext->setOnTap([this] { turnPreview(+1); });
    turns->addWidget(_previewPrevious);
    turns->addWidget(_counter, 1);
    turns->addWidget(_previewNext);

    onLanguageChange(this, [this] {
        _manageButton->setLabel(deckText("Управлять", "Manage"));
        _startButton->setLabel(appStrings().canvasStartPresentation());
        _previous->setToolTip(appStrings().canvasPreviousSlide());
        _next->setToolTip(appStrings().canvasNextSlide());
        _previewPrevious->setToolTip(appStrings().canvasPreviousSlide());
        _previewNext->setToolTip(appStrings().canvasNextSlide());
        _stop->setToolTip(appStrings().commonEnd());
        _sound->setToolTip(deckText("Звук слайда", "Slide soundtrack"));
        _full->setToolTip(deckText("На весь экран", "Full screen"));
        _exit->setToolTip(deckText("Выйти из полноэкранного режима", "Exit full screen"));
        retakePictures();
        update();
    });
    onSkinChange(this, [this] {
        rebuild();
        retakePictures();
    });
    // Has to come last, since rebuild touches every control made above.
    rebuild();
}

// Ends a load still under way as well as a playing engine. The engine's disposal runs in a task
// that shares ownership of it and does not need the stage.
PresentationStage::~PresentationStage()
{
    stopSoundtrack();
}

const WorkDoc& PresentationStage::shownDoc() const
{
    return _in.preview ? *_in.preview : _in.doc;
}

// Show times are compared with wall time, while animation and swipes use clock(). The caller can
// supply its own wall time.
std::int64_t PresentationStage::wallNow() const
{
    return _in.wallMs ? _in.wallMs() : QDateTime::currentMSecsSinceEpoch();
}

// Keys the attachments by decimal id, the form in which nodes name their media. Replacing the deck
// makes any pointer obtained from visibleSlide invalid.
void PresentationStage::readDoc(const WorkDoc& doc)
{
    _deck = PresentationData::decode(doc.body());
    _files.clear();
    for (const Attachment& attachment : doc.attachments())
        _files.insert_or_assign(std::to_string(attachment.id()), attachment);
}

PresentationStage::State PresentationStage::state() const
{
    if (isPreview())
        return State::preview;
    // Without a live show the stage is waiting or over, and only _seenLive tells the two apart.
    if (!_in.live)
        return _seenLive ? State::over : State::waiting;
    return _manage ? State::presenting : State::watching;
}

int PresentationStage::index() const
{
    if (isPreview())
        return _previewIndex;
    return _in.live ? int(_in.live->slide()) : 0;
}

// Null means there is nothing to show. The bounds matter because the index comes from outside and
// may not fit this copy of the deck: index 3 in a deck of three slides gives null.
const PresentationSlide* PresentationStage::visibleSlide() const
{
    if (!isPreview() && !_in.live)
        return nullptr;
    const int at = index();
    return at >= 0 && at < slideCount() ? &_deck.slides[std::size_t(at)] : nullptr;
}

// Start is offered only until a show has been seen; after one has ended, the button stays away.
bool PresentationStage::startShown() const
{
    return !isPreview() && _in.mayManage && !_in.live && !_seenLive;
}

bool PresentationStage::startEnabled() const
{
    // The deck's start is in seconds and wallNow in milliseconds, hence the factor of 1000. A
    // start of 0 lies in the past and allows starting at once.
    return !_sending && slideCount() > 0 && wallNow() >= _deck.starts() * 1000;
}

// Reads the clock at the moment of the call, unlike paintEvent, which goes by the last frame's
// time. No value means no change is running.
std::optional<double> PresentationStage::transitionProgress() const
{
    if (!_changeStartedMs)
        return std::nullopt;
    return std::clamp(double(clock().nowMs() - *_changeStartedMs) / double(kStageTransitionMs), 0.0, 1.0);
}

void PresentationStage::setDoc(const WorkDoc& doc)
{
    if (isPreview())
        return;
    _in.doc = doc;
    readDoc(doc);
    // The shown slide is drawn afresh and its soundtrack starts again.
    _shownIndex.reset();
    // Also forgets the soundtrack key; otherwise updateSoundtrack would take the same slide for
    // already playing and return. The start time may differ in the new document, so its timer is
    // set again next.
    stopSoundtrack();
    scheduleStart();
    changed();
}

// An empty value ends the show: visibleSlide turns null, so the slide is hidden, and the
// soundtrack stops.
void PresentationStage::setLive(std::optional<CanvasPresentation> live)
{
    if (isPreview())
        return;
    _in.live = std::move(live);
    changed();
}

void PresentationStage::changed()
{
    // Set before rebuild, which asks startShown, and that depends on it.
    if (_in.live)
        _seenLive = true;
    rebuild();
    queueAutoplay();
    runLogged(updateSoundtrack(), QStringLiteral("stage: soundtrack"));
}

void PresentationStage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later showings, such as coming back from a hidden page, must not start the show again or
    // take the focus.
    if (_started)
        return;
    _started = true;
    _seenLive = _in.live.has_value();
    // The page in front takes the keys: Escape is the stage's, not the screens' behind it.
    setFocus(Qt::OtherFocusReason);
    queueAutoplay();
    runLogged(updateSoundtrack(), QStringLiteral("stage: soundtrack"));
    if (isPreview())
        return;
    scheduleStart();
    if (_in.start && !_in.live) {
        const QPointer<PresentationStage> self(this);
        // Queued so that the start runs after the current event is finished. A live report may
        // arrive before then, so the condition is tested once more, along with whether the stage
        // still exists.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && !self->_in.live)
                    self->startShow();
            },
            Qt::QueuedConnection);
    }
}

// Derives all controls from the current state, so whatever changes that state calls it afterwards.
// It can be repeated freely: showSlide returns early when the slide is already in place.
void PresentationStage::rebuild()
{
    const bool live = _in.live.has_value();
    // The show controls need both the right to steer and a running show.
    const bool hold = _manage && live;
    const bool barShown = !isPreview() && !_fullScreen;
    _bar->setVisible(barShown);
    _title->setText(QString::fromStdString(shownDoc().title()));
    _manageButton->setVisible(_in.mayManage && !_manage && live);
    _startButton->setVisible(startShown());
    _startButton->setEnabled(startEnabled());
    // A disabled Start looks so until the scheduled instant.
    const KestuSkin& skin = skinOf(this);
    _manageButton->setColor(skin.accent);
    _startButton->setColor(startEnabled() ? skin.accent : skin.subtext);
    for (IconButton* control : {_previous, _next, _stop})
        control->setVisible(hold);
    _previous->setEnabled(!_sending && index() != 0);
    // In a deck of 5 the last index is 4, and 4 + 1 < 5 fails, so Next is off there. While a
    // command is under way all three show controls are off.
    _next->setEnabled(!_sending && index() + 1 < slideCount());
    _stop->setEnabled(!_sending);
    const bool visible = visibleSlide() != nullptr;
    _sound->setVisible(visible);
    _sound->setIcon(_soundOn ? kStageSoundIcon : kStageMutedIcon);
    _full->setVisible(visible);
    _exit->setVisible(isPreview() || _fullScreen);
    _exit->setIcon(isPreview() ? Icons::close : kStageExitFullIcon);
    _previewBar->setVisible(isPreview());
    _previewPrevious->setEnabled(_previewIndex >= 1);
    _previewNext->setEnabled(_previewIndex + 1 < slideCount());
    _counter->setText(QStringLiteral("%1 / %2").arg(_previewIndex + 1).arg(slideCount()));
    // Comes before showSlide, which takes pictures at the view's size; showing or hiding the bar
    // has just changed that size.
    layoutParts();
    showSlide(true);
    update();
}

QRect PresentationStage::bodyRect() const
{
    // isVisibleTo tells whether the bar would be visible once the stage is, so the answer is
    // already right before the first showing. isVisible would still be false then.
    const int top = _bar->isVisibleTo(this) ? kStageBarHeight : 0;
    return rect().adjusted(0, top, 0, 0);
}

void PresentationStage::layoutParts()
{
    _bar->setGeometry(0, 0, width(), kStageBarHeight);
    const QRect body = bodyRect();
    // Compared before the new geometry is set, or the difference would be gone. Both views get the
    // same rectangle, so their pictures cover each other exactly.
    const bool resized = _view->geometry().size() != body.size();
    _view->setGeometry(body);
    _leaving->setGeometry(body);
    // At a width of 1000 the button stands at 1000 - 12 - 40 = 948, or at 12 when the layout runs
    // right to left.
    _exit->setGeometry(isRightToLeft() ? 12 : width() - 12 - kStageExitSize, 8, kStageExitSize, kStageExitSize);
    _exit->raise();
    _previewBar->setGeometry((width() - kStagePreviewBarWidth) / 2, height() - 12 - kStagePreviewBarHeight,
                             kStagePreviewBarWidth, kStagePreviewBarHeight);
    _previewBar->raise();
    if (resized)
        retakePictures();
}

void PresentationStage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void PresentationStage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        layoutParts();
        retakePictures();
    } else if (event->type() == QEvent::FontChange) {
        retakePictures();
    }
}

void PresentationStage::showSlide(bool animate)
{
    const PresentationSlide* slide = visibleSlide();
    const std::optional<int> now = slide ? std::optional(index()) : std::nullopt;
    // A change under way to this very slide runs on: a rebuild (a new skin,
    // a report of the same slide) does not cut it short.
    if (now == _shownIndex && (_changeStartedMs || _view->isVisibleTo(this) == bool(slide)))
        return;
    // Animates only from one known slide to another. The first slide, the end of a show and a new
    // document, for which setDoc clears _shownIndex, all switch at once.
    const bool change = animate && _shownIndex && now && *_shownIndex != *now && stageTransitionOf(_deck) != "none" &&
                        !_view->size().isEmpty();
    if (change) {
        // The view that showed the slide being left keeps it; the other one
        // takes the new slide.
        std::swap(_view, _leaving);
        _view->setObjectName(QStringLiteral("stageSlide"));
        _leaving->setObjectName(QStringLiteral("stageLeavingSlide"));
        _view->setGeometry(_leaving->geometry());
        // If slide 4 arrives while 2 still changes to 3, the swap makes 3 the slide being left. It
        // is taken from its view as a finished picture, and the new change starts from there.
        _fromPicture = stagePicture(_leaving);
    }
    _shownIndex = now;
    if (!slide) {
        // Clears any running change as well, so paintEvent comes to its waiting text.
        endChange();
        _view->hide();
        return;
    }
    PresentationSlideViewInputs inputs;
    inputs.slide = *slide;
    inputs.files = _files;
    inputs.live = true;
    _view->setInputs(std::move(inputs));
    if (!change) {
        endChange();
        _view->show();
        return;
    }
    // Both slides are drawn as pictures while the change runs, the views
    // themselves only once it has ended.
    _toPicture = stagePicture(_view);
    // Child widgets are drawn over their parent, so a visible view would cover the pictures that
    // paintEvent draws.
    _view->hide();
    _leaving->hide();
    _changeStartedMs = clock().nowMs();
    // Equal to the start, so a paint before the first tick shows progress 0.
    _frameMs = *_changeStartedMs;
    _frames.startPeriodic(kStageFrameMs, [this] {
        _frameMs = clock().nowMs();
        // If no change is left, the fallback of 1.0 ends the timer. The slide may have gone in the
        // meantime, so the view is shown only if there is one.
        if (transitionProgress().value_or(1.0) >= 1.0) {
            endChange();
            if (visibleSlide())
                _view->show();
        }
        update();
    });
}

// Also called when no change is running, as on every direct switch, and then just leaves the
// second view empty and hidden.
void PresentationStage::endChange()
{
    _frames.stop();
    _changeStartedMs.reset();
    _fromPicture = {};
    _toPicture = {};
    _leaving->hide();
    // The slide left behind lets go of its players and pictures.
    _leaving->setInputs({});
}

void PresentationStage::retakePictures()
{
    // Pictures taken before a new skin, language or size would show the
    // slides as they no longer look: both are drawn again as they are now.
    if (!_changeStartedMs || _view->size().isEmpty())
        return;
    _fromPicture = stagePicture(_leaving);
    _toPicture = stagePicture(_view);
    update();
}

void PresentationStage::paintTransition(QPainter& painter, const QRect& area, const QPixmap& from,
                                        const QPixmap& to, double progress, const std::string& transition)
{
    progress = std::clamp(progress, 0.0, 1.0);
    if (transition == "slide") {
        // At a width of 1000 the shift is 120. At progress 0.25 the old slide stands at -30 and
        // the new one, drawn over it, at 90; at 1 the new one has reached 0.
        const double shift = 0.12 * area.width();
        painter.drawPixmap(QPointF(area.left() - shift * progress, area.top()), from);
        painter.drawPixmap(QPointF(area.left() + shift * (1.0 - progress), area.top()), to);
        return;
    }
    // The old picture stays fully opaque beneath the new one. If both were faded, the black ground
    // would show through halfway.
    painter.drawPixmap(area.topLeft(), from);
    painter.setOpacity(progress);
    painter.drawPixmap(area.topLeft(), to);
    painter.setOpacity(1.0);
}

void PresentationStage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const KestuSkin& skin = skinOf(this);
    painter.fillRect(rect(), Qt::black);
    if (_bar->isVisibleTo(this))
        painter.fillRect(_bar->geometry(), skin.panel);
    const QRect body = bodyRect();
    if (_changeStartedMs && !_fromPicture.isNull()) {
        painter.save();
        painter.setClipRect(body);
        // The frame's own instant: a repaint between two frames draws the same picture.
        const double progress = double(_frameMs - *_changeStartedMs) / double(kStageTransitionMs);
        paintTransition(painter, body, _fromPicture, _toPicture, progress,
                        stageTransitionOf(_deck));
        painter.restore();
    } else if (!visibleSlide()) {
        QFont font = painter.font();
        font.setPixelSize(18);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(body.adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         deckText("Ожидание начала показа", "Waiting for the presentation to start"));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (_exit->isVisibleTo(this)) {
        painter.setBrush(QColor(0, 0, 0, 110));
        painter.drawEllipse(QRectF(_exit->geometry()));
    }
}

void PresentationStage::turnPreview(int step)
{
    if (!isPreview() || slideCount() == 0)
        return;
    // Stops at both ends without wrapping round. On the last of 5 slides a step forward stays at
    // 4, and the return below then spares the rebuild and leaves the soundtrack as it is.
    const int next = std::clamp(_previewIndex + step, 0, slideCount() - 1);
    if (next == _previewIndex)
        return;
    _previewIndex = next;
    rebuild();
    runLogged(updateSoundtrack(), QStringLiteral("stage: soundtrack"));
}

QCoro::Task<void> PresentationStage::send(QString action, int slide)
{
    // One command at a time: a second one is dropped, not queued. The rebuild after the flag is
    // set turns the buttons off to match.
    if (isPreview() || _sending)
        co_return;
    _sending = true;
    rebuild();
    // The stage can be destroyed during the wait, so self is tested before members are used again.
    const QPointer<PresentationStage> self(this);
    const std::optional<std::uint64_t> run = _in.live ? std::optional(_in.live->run_id()) : std::nullopt;
    try {
        // The slide number goes out unsigned, so -1 is raised to 0 first; converted as it is, it
        // would become 4294967295. The run id is that of the show last reported, and absent before
        // there is one.
        auto asking = api::canvasPresentation(_api, _in.doc.chat_id(), _in.doc.id(), action,
                                              std::uint32_t(std::max(0, slide)), run);
        const CanvasPresentation reply = co_await std::move(asking);
        // The reply goes to the owner and does not move the slide here. The callback may close the
        // stage, which is why self is tested again below.
        if (self && self->_in.onLive)
            self->_in.onLive(reply);
    } catch (const std::exception& error) {
        dlog(QStringLiteral("stage: %1 failed: %2").arg(action, QString::fromUtf8(error.what())));
        if (self)
            showAppToast(appStrings().canvasPresentationFailed());
    }
    if (!self)
        co_return;
    // Reached after a failure too, so the buttons come back either way.
    self->_sending = false;
    self->rebuild();
}

void PresentationStage::startShow()
{
    // Set before the answer comes, so the state goes straight to presenting once the show is live.
    // If the start fails, the Start button is still offered, as startShown does not look at this
    // flag.
    _manage = true;
    rebuild();
    runLogged(send(QStringLiteral("start")), QStringLiteral("stage: start"));
}

// A purely local change that sends nothing. Autoplay is looked at again because it runs only for a
// stage that manages the show.
void PresentationStage::takeControls()
{
    _manage = true;
    rebuild();
    queueAutoplay();
}

// Switching off stops the track and forgets its key, so switching on again loads it and plays from
// the beginning.
void PresentationStage::setSoundOn(bool on)
{
    _soundOn = on;
    rebuild();
    runLogged(updateSoundtrack(), QStringLiteral("stage: soundtrack"));
}

// Within the stage this hides the bar, and the slide takes over its height.
void PresentationStage::setFullScreen(bool on)
{
    _fullScreen = on;
    rebuild();
}

void PresentationStage::scheduleStart()
{
    _startTimer.stop();
    const std::int64_t delay = _deck.starts() * 1000 - wallNow();
    // When the moment comes, a rebuild alone enables Start, as startEnabled compares the time
    // anew. A start already past needs no timer.
    if (delay > 0)
        _startTimer.start(delay, [this] { rebuild(); });
}

void PresentationStage::queueAutoplay()
{
    _autoplay.stop();
    const int seconds = _deck.autoSeconds();
    // Only the presenter's own stage advances the show, so others who can manage it do not send
    // the same step. An id of 0 is ruled out, or it would match a presenter id of 0. Nothing is
    // planned on the last slide.
    if (!_manage || !_in.live || seconds <= 0 || _in.myId == 0 || _in.live->presenter_id() != _in.myId ||
        int(_in.live->slide()) + 1 >= slideCount())
        return;
    // The slide is fixed when the timer is set, so the command asks for the one after it and
    // cannot skip one if the index has moved since.
    const int from = int(_in.live->slide());
    _autoplay.start(std::int64_t(seconds) * 1000, [this, from] {
        runLogged(send(QStringLiteral("slide"), from + 1), QStringLiteral("stage: autoplay"));
    });
}

QCoro::Task<void> PresentationStage::updateSoundtrack()
{
    const PresentationSlide* slide = visibleSlide();
    std::optional<std::pair<std::optional<std::uint64_t>, int>> key;
    if (slide)
        key.emplace(_in.live ? std::optional(_in.live->run_id()) : std::nullopt, index());
    // The key joins the run and the slide index. A repeated report of the same slide leaves the
    // track playing, while a new run of the same slide starts it again.
    if (key && key == _soundKey && _soundOn)
        co_return;
    stopSoundtrack();
    if (!_soundOn || !slide)
        co_return;
    _soundKey = key;
    const Attachment* track = nullptr;
    // The first audio attachment in node order is the soundtrack; further ones are ignored.
    for (const CanvasItem& node : slide->nodes) {
        if (node.mediaId.empty())
            continue;
        const auto found = _files.find(node.mediaId);
        if (found != _files.end() && QString::fromStdString(found->second.mime_type()).startsWith(QLatin1String("audio/"))) {
            track = &found->second;
            break;
        }
    }
    if (!track)
        co_return;
    // Copied because _files may be rebuilt by setDoc during the waits below.
    const Attachment attachment = *track;
    Completer<bool> load;
    // The member and the local copy stand for the same load. When stopSoundtrack completes it, the
    // download is told to cancel and current() turns false here.
    _soundLoad = load;
    const QPointer<PresentationStage> self(this);
    // Whether this load is still the one wanted.
    const auto current = [self, load] { return self && self->_soundLoad && !load.isDone(); };
    try {
        MediaFetchOptions options;
        options.cancelWhen = load.future();
        Future<QString> fetching = mediaCache().file(attachment.id(), attachment.size(), MediaCategory::audio, options);
        const QString path = co_await fetching;
        if (!current())
            co_return;
        std::shared_ptr<AudioEngine> engine(_stageAudioEngines()());
        // Stored before opening, so stopSoundtrack can reach and dispose of an engine that is
        // still opening. After the wait both the load and the engine are checked, as either may
        // have been replaced.
        self->_engine = engine;
        auto opening = engine->open(path);
        co_await opening;
        if (!current() || self->_engine != engine)
            co_return;
        // Played once from its start.
        runLogged([](std::shared_ptr<AudioEngine> playing) -> QCoro::Task<void> {
            auto starting = playing->play();
            co_await starting;
        }(engine), QStringLiteral("stage: soundtrack play"));
    } catch (const std::exception& error) {
        dlog(QStringLiteral("stage: soundtrack: ") + QString::fromUtf8(error.what()));
        // Only the load still wanted clears up; the failure of an older one must not stop the
        // track that followed it.
        if (current())
            self->stopSoundtrack();
    }
}

// Does nothing harmful when nothing plays, so callers use it without asking. The load is completed
// first, which keeps a waiting updateSoundtrack from going on with the engine taken away below.
void PresentationStage::stopSoundtrack()
{
    if (_soundLoad) {
        _soundLoad->complete(true);
        _soundLoad.reset();
    }
    if (_engine) {
        std::shared_ptr<AudioEngine> engine = std::move(_engine);
        _engine.reset();
        // The engine is passed as a parameter, not captured: parameters are kept in the
        // coroutine's frame, while captures would die with the temporary lambda at its first wait.
        runLogged([](std::shared_ptr<AudioEngine> going) -> QCoro::Task<void> {
            auto disposing = going->dispose();
            co_await disposing;
        }(std::move(engine)), QStringLiteral("stage: soundtrack stop"));
    }
    _soundKey.reset();
}

void PresentationStage::keyPressEvent(QKeyEvent* event)
{
    if (!isPreview()) {
        // Escape is the stage's own: it leaves full screen, then the stage,
        // and never reaches what lies behind it.
        if (event->key() != Qt::Key_Escape) {
            // The base class ignores the key, which lets it travel on to the parent widget.
            QWidget::keyPressEvent(event);
            return;
        }
        if (_fullScreen)
            setFullScreen(false);
        else if (_in.leave)
            _in.leave();
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        if (_in.leave)
            _in.leave();
        break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        turnPreview(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        turnPreview(+1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PresentationStage::mousePressEvent(QMouseEvent* event)
{
    // Gestures belong to the preview. _pressAt is set only here, and the move and release handlers
    // take its presence as the sign of a gesture.
    if (!isPreview() || event->button() != Qt::LeftButton || !visibleSlide())
        return QWidget::mousePressEvent(event);
    _pressAt = event->position();
    _lastMove = event->position();
    _lastMoveMs = clock().nowMs();
    _speed = 0;
}

void PresentationStage::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressAt)
        return QWidget::mouseMoveEvent(event);
    const std::int64_t now = clock().nowMs();
    // Speed in pixels per second over the latest step: 6 pixels in 8 ms give 750. Two events in
    // the same millisecond keep the old value, which avoids dividing by zero.
    if (now > _lastMoveMs)
        _speed = (event->position().x() - _lastMove.x()) * 1000.0 / double(now - _lastMoveMs);
    _lastMove = event->position();
    _lastMoveMs = now;
}

void PresentationStage::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressAt)
        return QWidget::mouseReleaseEvent(event);
    const QPointF moved = event->position() - *_pressAt;
    _pressAt.reset();
    // Measured as a straight line: an offset of (6, 7) is about 9.2 and still a tap, which goes
    // forward.
    if (std::hypot(moved.x(), moved.y()) < kStageTapSlop) {
        turnPreview(+1);
        return;
    }
    // A swipe to the right has positive speed and goes back, as if pulling in the slide before. A
    // slow drag turns nothing.
    if (std::abs(_speed) > kStageSwipeSpeed)
        turnPreview(_speed > 0 ? -1 : +1);
}

bool PresentationStage::eventFilter(QObject* watched, QEvent* event)
{
    // The slide view takes no input of its own in a show: its presses turn the preview.
    if ((watched == _view || watched == _leaving) && isPreview()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The event's position is relative to the slide view, while the handlers work in the
            // stage's coordinates. Returning true afterwards keeps the view from handling the
            // press itself.
            QMouseEvent mapped(type, _view->mapTo(this, mouse->position()), mouse->globalPosition(), mouse->button(),
                               mouse->buttons(), mouse->modifiers());
            if (type == QEvent::MouseButtonPress)
                mousePressEvent(&mapped);
            else if (type == QEvent::MouseMove)
                mouseMoveEvent(&mapped);
            else
                mouseReleaseEvent(&mapped);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestu
