/*
 * Decides what the studio shows and which controls respond, and builds the camera stage with its
 * shutter, tabs, overlay and swipe detection. The functions at the top are pure rules over plain
 * inputs. The stage keeps little state of its own: `refresh` reads the `StudioCamera` and pushes
 * its values into the child widgets, and taps go back to the camera or out through `Actions`.
 * Visibility has to be set before `place` runs, because hidden rows give up their space.
 */
#include "app/studio/studio_stage.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QFileInfo>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>

#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_pick/camera_zoom.h"
#include "app/studio/recent_strip.h"
#include "app/theme/live_look.h"
#include "app/studio/studio_camera.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"

namespace kestu {

// The order is the rule, as several inputs can hold at once. A recorded work in rec mode wins over
// a text card, a text card wins over the article, and the camera appears when no work of any kind
// is left to show.
StudioStageKind studioStageFor(const StudioStageInputs& in)
{
    if (in.restoring)
        return StudioStageKind::progress;
    if (in.mode == StudioMode::rec && in.recWork)
        return StudioStageKind::rec;
    if (in.mode == StudioMode::post && in.postShown)
        return StudioStageKind::post;
    if (in.textCard)
        return StudioStageKind::textCard;
    if (in.mode == StudioMode::article)
        return in.hasTarget ? StudioStageKind::article : StudioStageKind::articleEmpty;
    if (!in.storyMedia)
        return StudioStageKind::camera;
    return StudioStageKind::story;
}

StudioBottomBar studioBottomBarFor(const StudioStageInputs& in)
{
    // Work that fills the stage leaves no bar, and this outranks the text card: a card with story
    // media present gets none, not the colours.
    if (in.storyMedia || (in.mode == StudioMode::post && in.postShown) || in.editing)
        return StudioBottomBar::none;
    if (in.textCard)
        return StudioBottomBar::cardColours;
    if (in.mode == StudioMode::article || (in.mode == StudioMode::rec && in.recWork))
        return StudioBottomBar::modes;
    return StudioBottomBar::controls;
}

StudioEnabled studioEnabled(const StudioActivity& now)
{
    // The same condition as `StudioCamera::capturing`, worked out from the inputs so that the rule
    // needs no camera.
    const bool capturing = now.recording || now.captureBusy || now.countdown > 0;
    StudioEnabled on;
    on.close = !now.busy;
    on.storyNext = !now.busy;
    // An empty draft blocks the step onwards, except while editing an existing post.
    on.postNext = !now.busy && !now.restoring && (!now.draftEmpty || now.editing);
    on.target = !now.editing && !now.busy && !capturing;
    on.textPost = !now.busy && !capturing;
    on.gallery = !capturing;
    // Timer and lens look at `recording` alone, so they stay enabled during a countdown, unlike
    // the gallery and the modes.
    on.timer = !now.recording;
    on.lens = !now.recording;
    on.modes = !capturing && now.pauseDepth == 0 && !now.busy && !now.editing;
    return on;
}

// Turns a fling into the neighbouring mode. A positive speed, towards the right, goes one mode
// back and a negative one goes forward. A speed of exactly `kStudioSwipeSpeed` counts. At either
// end the clamp returns the current mode, not none, so the caller may be given the mode it already
// has.
std::optional<StudioMode> studioSwipeTarget(StudioMode mode, double velocity, bool storyMedia, bool postShown)
{
    if (!std::isfinite(velocity) || std::abs(velocity) < kStudioSwipeSpeed || storyMedia || postShown)
        return std::nullopt;
    const int index = std::clamp(int(mode) + (velocity > 0 ? -1 : 1), int(StudioMode::post), int(StudioMode::article));
    return StudioMode(index);
}

// Minutes are unpadded and seconds take two digits: 75 gives "● 1:15", 5 gives "● 0:05", and a
// negative value is shown as 0:00.
QString studioRecordingTime(int seconds)
{
    seconds = std::max(0, seconds);
    return QStringLiteral("● %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// --- the shutter ---

StudioShutter::StudioShutter(QWidget* parent)
    : Pressable(parent)
{
    setObjectName(QStringLiteral("studioShutter"));
    setFixedSize(kSize, kSize);
    setCircle(true);
    _animation.setDuration(kMorphMs);
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    QObject::connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // `_morph` runs from 0, the idle circle, to 1, the recording square, and painting depends
        // on it alone for the shape.
        _morph = value.toDouble();
        update();
    });
}

void StudioShutter::setRecording(bool recording)
{
    // The stage calls this on each refresh; without the early return the animation would restart
    // every time.
    if (recording == _recording)
        return;
    _recording = recording;
    _animation.stop();
    // Starting from the present value lets a change of mind halfway turn back smoothly: stopped at
    // 0.4, the shape goes from 0.4 to 0 without jumping to the full square first.
    _animation.setStartValue(_morph);
    _animation.setEndValue(recording ? 1.0 : 0.0);
    _animation.start();
}

void StudioShutter::setRed(bool red)
{
    if (red != _red) {
        _red = red;
        update();
    }
}

void StudioShutter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4 px pen is centred on the ellipse, so an inset of 2 keeps its outer half within the
    // widget.
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    // 58 px circle (radius 29) to a 30 px square with 10 px corners.
    const double side = 58 + (30 - 58) * _morph;
    // At `_morph` 0.5 the side is 58 - 14 = 44 and the radius 22 + (10 - 22) * 0.5 = 16. The
    // radius starts from half the current side, so at 0 the rounded square is a true circle.
    const double radius = side / 2 + (10 - side / 2) * _morph;
    QRectF inner(0, 0, side, side);
    inner.moveCenter(QRectF(rect()).center());
    p.setPen(Qt::NoPen);
    p.setBrush(_red ? QColor(0xE5, 0x39, 0x35) : QColor(Qt::white));
    p.drawRoundedRect(inner, radius, radius);
}

// --- the swipe ---

StudioSwipeDetector::StudioSwipeDetector(QWidget* target, std::function<void(double)> onFling)
    : QObject(target)
    , _onFling(std::move(onFling))
{
    target->installEventFilter(this);
}

// Watches without consuming: the result is false on each path, so the target still handles its own
// presses and scrolls.
bool StudioSwipeDetector::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != parent())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        _dragging = true;
        _velocity.clear();
        _velocity.add(mouse->position().x(), clock().nowMs());
        break;
    }
    case QEvent::MouseMove:
        // Moves count after a left press only, as a widget with mouse tracking also reports plain
        // hovering.
        if (_dragging)
            _velocity.add(static_cast<QMouseEvent*>(event)->position().x(), clock().nowMs());
        break;
    case QEvent::MouseButtonRelease:
        if (_dragging) {
            _dragging = false;
            _velocity.add(static_cast<QMouseEvent*>(event)->position().x(), clock().nowMs());
            // Called for a plain click as well, with whatever speed was measured. No threshold is
            // applied here; `studioSwipeTarget` is what drops slow and non-finite speeds.
            _onFling(_velocity.perSecond());
        }
        break;
    case QEvent::Wheel: {
        // A sideways touchpad scroll: its phases end it, or a pause without them.
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Ordinary mouse wheels usually give no pixel delta, so the angle is used in its place.
        const QPoint pixels = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
        const bool sideways = std::abs(pixels.x()) > std::abs(pixels.y());
        // Stopping the timer first keeps a gesture that has just ended from being reported again
        // by its pause.
        const auto fling = [this] {
            _scrollEnd.stop();
            _scrolling = false;
            _onFling(_velocity.perSecond());
        };
        // A gesture starts with the device's own begin phase or, where there are no phases, with
        // the first sideways event. The sample at 0 gives the speed a point to measure from.
        if (wheel->phase() == Qt::ScrollBegin || (!_scrolling && sideways)) {
            _scrolling = true;
            _scrolled = 0;
            _velocity.clear();
            _velocity.add(0, clock().nowMs());
        }
        if (_scrolling && sideways) {
            // Wheel events carry steps while the velocity takes positions, so the steps are
            // summed: 30 and then 20 become the positions 0, 30, 50.
            _scrolled += pixels.x();
            _velocity.add(_scrolled, clock().nowMs());
            // Without phases nothing announces the end, so a pause of `kScrollPauseMs` after a
            // sideways event is taken for it.
            if (wheel->phase() == Qt::NoScrollPhase)
                _scrollEnd.start(kScrollPauseMs, fling);
        }
        if (_scrolling && (wheel->phase() == Qt::ScrollEnd || wheel->phase() == Qt::ScrollMomentum))
            fling();
        break;
    }
    default:
        break;
    }
    return false;
}

// --- the camera stage ---

namespace {

const QColor studioAmber(0xFF, 0xC1, 0x07);

// A capture tab: white text, bold when selected, else medium at half opacity.
class StudioCaptureTab : public TextButton {
public:
    using TextButton::TextButton;
    bool selected = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont font = this->font();
        font.setPixelSize(14);
        font.setWeight(selected ? QFont::Bold : QFont::Medium);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        p.setFont(font);
        p.setPen(selected ? QColor(Qt::white) : QColor(255, 255, 255, 128));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The self-timer: the delay in amber when set, else a timer icon.
class StudioTimerButton : public Pressable {
public:
    explicit StudioTimerButton(QWidget* parent)
        : Pressable(parent)
    {
        setObjectName(QStringLiteral("studioTimer"));
        setFixedSize(48, 48);
        setBorderRadius(12);
    }
    // Set by `StudioCameraStage::refresh`, which must also call update() because a plain field
    // repaints nothing.
    int delay = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (delay > 0) {
            QFont font = this->font();
            font.setPointSize(24);
            font.setWeight(QFont::ExtraBold);
            p.setFont(font);
            p.setPen(studioAmber);
            p.drawText(rect(), Qt::AlignCenter, QString::number(delay));
        } else {
            paintIcon(p, Icons::timer, rect(), 28, Qt::white);
        }
    }
};

// What lies over the preview and takes no touches: the camera's error, the
// recording line and the countdown.
class StudioCameraOverlay : public QWidget {
public:
    StudioCameraOverlay(StudioCameraStage* stage, StudioCamera* camera)
        : QWidget(stage)
        , _stage(stage)
        , _camera(camera)
    {
        // Presses pass through to the zoom layer beneath, which this widget covers completely.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An error from an earlier start is not drawn once a camera is ready.
        if (!_camera->ready() && _camera->failed()) {
            p.setPen(QColor(255, 255, 255, 178));
            p.drawText(rect(), Qt::AlignCenter, AppLocalizations::of(this).composeCameraError());
        }
        if (_camera->recording()) {
            // The track leaves 56 px at the left and 16 at the right: a stage 400 px wide gives
            // 328, of which 164 are filled at half the allowed time. A stage narrower than the
            // margins gives a width of 0 instead of a negative one.
            const QRectF track(56, 8, std::max(0, width() - 56 - 16), 3);
            p.fillRect(track, QColor(255, 255, 255, 60));
            p.fillRect(QRectF(track.topLeft(), QSizeF(track.width() * _stage->recordingShare(), 3)), Qt::white);
            QFont font = this->font();
            font.setPointSize(18);
            font.setWeight(QFont::Bold);
            p.setFont(font);
            p.setPen(QColor(0xE5, 0x39, 0x35));
            // Counts up from the bottom: margin 16, control row 76, gap 12, and 40 for the text
            // itself, so on a height of 800 the line starts at 656. `place` lays out the same
            // rows, and a change there has to be matched here.
            p.drawText(QRectF(0, height() - 16 - 76 - 12 - 40, width(), 40), Qt::AlignCenter, _stage->recordingText());
        }
        if (_camera->countdown() > 0) {
            QFont font = this->font();
            font.setPointSize(StudioCameraStage::kCountdownPt);
            font.setWeight(QFont::ExtraBold);
            p.setFont(font);
            const QString number = QString::number(_camera->countdown());
            // The soft shadow is the number's outline filled, so one text is drawn.
            const QFontMetricsF metrics(font);
            // addText takes the start of the baseline, not a corner, so the centre of the tight
            // box is subtracted. A box from (2, -70) to (42, 0) has its centre at (22, -35), which
            // puts the baseline 22 px left of the middle and 35 px below it, plus 4 px of shadow
            // offset.
            const QRectF box = metrics.tightBoundingRect(number);
            QPainterPath shadow;
            shadow.addText(QPointF(width() / 2.0 - box.center().x(), height() / 2.0 - box.center().y() + 4), font,
                           number);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(shadow, QColor(0, 0, 0, 90));
            p.setPen(Qt::white);
            p.drawText(rect(), Qt::AlignCenter, number);
        }
    }

private:
    StudioCameraStage* _stage;
    StudioCamera* _camera;
};

}  // namespace

// Neither the stage nor its overlay owns the camera, yet both read it whenever they paint or lay
// out, so it must outlive them. Siblings stack in the order they are made: zoom first, the overlay
// above it, then the controls on top where they can be pressed.
StudioCameraStage::StudioCameraStage(StudioCamera* camera, Actions actions, QWidget* parent)
    : QWidget(parent)
    , _camera(camera)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("studioCameraStage"));
    _zoom = new CameraZoom(kBadgeTop, this);
    _zoom->setSwipe(_actions.swipe);
    _countdown = new StudioCameraOverlay(this, camera);
    _recent = new RecentStrip([this](const QString& file) {
        if (_actions.recent)
            _actions.recent(file);
    }, false, this);
    auto* photo = new StudioCaptureTab(this);
    photo->setObjectName(QStringLiteral("studioPhotoTab"));
    _photo = photo;
    auto* video = new StudioCaptureTab(this);
    video->setObjectName(QStringLiteral("studioVideoTab"));
    _video = video;
    _sound = new TextButton(this, 260);
    _sound->setObjectName(QStringLiteral("studioSound"));
    _gallery = new IconButton(Icon{0xe413}, 48, this);
    _gallery->setObjectName(QStringLiteral("studioGallery"));
    _gallery->setTint([](const KestuSkin&) { return QColor(Qt::white); });
    _timer = new StudioTimerButton(this);
    _shutter = new StudioShutter(this);
    // Set once and left alone by `refresh`, so the shutter keeps its action while other controls
    // are switched off.
    _shutter->setOnTap([this] { runLogged(_camera->shoot(), QStringLiteral("studio shutter")); });
    _lens = new IconButton(Icon{0xe41e}, 48, this);
    _lens->setObjectName(QStringLiteral("studioLens"));
    _lens->setTint([](const KestuSkin&) { return QColor(Qt::white); });
    onLanguageChange(this, [this] { retranslate(); });
}

void StudioCameraStage::retranslate()
{
    const AppLocalizations& t = AppLocalizations::of(this);
    _photo->setText(t.createPhoto());
    _video->setText(t.createVideo());
    const std::optional<QString>& sound = _camera->sound();
    // Shows the last part of the path: "songs/a/tune.mp3" becomes "tune.mp3", and a name without a
    // slash is shown whole.
    _sound->setText(sound ? sound->section(QLatin1Char('/'), -1) : t.createSound());
    // New texts change the sound button's size hint, so the layout has to follow them.
    place();
    update();
}

QString StudioCameraStage::recordingText() const
{
    return _camera->recording() ? studioRecordingTime(_camera->recordingSeconds()) : QString();
}

double StudioCameraStage::recordingShare() const
{
    // 45 seconds of 180 give 0.25. The lower bound of 1 avoids a division by zero, and the clamp
    // holds the line at full length if the count passes the limit.
    return std::clamp(double(_camera->recordingSeconds()) / std::max(1, _camera->maxSeconds()), 0.0, 1.0);
}

// The stage does not listen to the camera itself, so this has to be called after a change in the
// camera or the mode for the controls to show it.
void StudioCameraStage::refresh(StudioMode mode, const StudioEnabled& enabled)
{
    _mode = mode;
    // The zoom layer gets null until the controller is initialized, so it never works on a camera
    // that is still starting.
    _zoom->setCamera(_camera->ready() ? _camera->camera() : nullptr);
    // Rec mode is video whatever the photo and video tabs last chose.
    const bool video = mode == StudioMode::rec || _camera->videoCapture();
    _recent->setVideosOnly(mode == StudioMode::rec);
    // These casts rely on the constructor having made exactly these types; the members are
    // declared with a more general one.
    static_cast<StudioCaptureTab*>(_photo)->selected = !_camera->videoCapture();
    static_cast<StudioCaptureTab*>(_video)->selected = _camera->videoCapture();
    // An empty callback is how a control is switched off here, both when the rules forbid it and
    // when the page supplied no action.
    const auto tab = [this, enabled](bool videoTab) -> Pressable::Callback {
        if (!enabled.modes || !_actions.captureTab)
            return {};
        return [this, videoTab] { _actions.captureTab(videoTab); };
    };
    _photo->setOnTap(tab(false));
    _video->setOnTap(tab(true));
    _sound->setOnTap(_actions.sound ? Pressable::Callback(_actions.sound) : Pressable::Callback());
    _gallery->setOnTap(enabled.gallery && _actions.gallery ? Pressable::Callback(_actions.gallery)
                                                           : Pressable::Callback());
    auto* timer = static_cast<StudioTimerButton*>(_timer);
    timer->delay = _camera->delay();
    timer->setOnTap(enabled.timer ? Pressable::Callback([this] { _camera->cycleDelay(); }) : Pressable::Callback());
    timer->update();
    _lens->setOnTap(enabled.lens ? Pressable::Callback([this] { _camera->flip(); }) : Pressable::Callback());
    _shutter->setRecording(_camera->recording());
    _shutter->setRed(video);

    const bool idle = !_camera->capturing();
    _recent->setVisible(idle);
    _photo->setVisible(idle && mode != StudioMode::rec);
    _video->setVisible(idle && mode != StudioMode::rec);
    _sound->setVisible(video && idle);
    // Comes last because it also runs `place`, which reads the visibility and texts set above.
    retranslate();
}

void StudioCameraStage::resizeEvent(QResizeEvent*) { place(); }

void StudioCameraStage::changeEvent(QEvent* event)
{
    // Mirroring affects positions computed by hand in `place`, which Qt does not redo when the
    // direction changes.
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
    QWidget::changeEvent(event);
}

// Builds the layout from the bottom up, with `y` as the top edge of the row placed last. The sound
// button and the tabs move `y` only when visible, so the rows above them slide down into the free
// space.
void StudioCameraStage::place()
{
    _zoom->setGeometry(rect());
    _countdown->setGeometry(rect());
    const int w = width();
    int y = height() - 16 - StudioShutter::kSize;
    // Four controls spread evenly, from the trailing side right to left.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    // `share` is the control's centre as a fraction of the width: at 400 px the four sit at 50,
    // 150, 250 and 350, and mirroring sends the gallery from 50 to 350. `y` is captured by
    // reference, so these calls must come before it moves up to the next row.
    const auto centreAt = [&](QWidget* control, double share) {
        if (mirrored)
            share = 1.0 - share;
        control->move(int(w * share - control->width() / 2.0), y + (StudioShutter::kSize - control->height()) / 2);
    };
    centreAt(_gallery, 1.0 / 8);
    centreAt(_timer, 3.0 / 8);
    centreAt(_shutter, 5.0 / 8);
    centreAt(_lens, 7.0 / 8);
    y -= 12;
    // isVisibleTo asks whether the button would show along with the stage. isVisible would be
    // false while the stage itself is hidden, and a layout made then would leave the row out.
    if (_sound->isVisibleTo(this)) {
        const QSize hint = _sound->sizeHint();
        y -= hint.height();
        _sound->setGeometry((w - hint.width()) / 2, y, hint.width(), hint.height());
        y -= 6;
    }
    if (_photo->isVisibleTo(this)) {
        const int tabW = 110;
        y -= 32;
        // The tabs sit 4 px either side of the middle: at 400 px the left one spans 86 to 196 and
        // the right one 204 to 314, swapped when mirrored. `_photo` answers for both because
        // `refresh` shows and hides them together.
        _photo->setGeometry(mirrored ? w / 2 + 4 : w / 2 - tabW - 4, y, tabW, 32);
        _video->setGeometry(mirrored ? w / 2 - tabW - 4 : w / 2 + 4, y, tabW, 32);
        y -= 6;
    }
    y -= RecentStrip::kHeight;
    _recent->setGeometry(12, y, std::max(0, w - 24), RecentStrip::kHeight);
}

void StudioCameraStage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

}  // namespace kestu
