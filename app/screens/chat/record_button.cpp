/*
 * Drives voice recording from one round button and shows the running recording in a row over the
 * input. RecordButtonFace turns presses, holds, drags and releases into calls on the
 * ChatController, which holds the recording's state; the face and RecordingIndicator listen to its
 * changed signal and redraw from what it reports. Whether the recording is locked at mouse down
 * decides if that press is read as a hold or as a tap with a long press. RecordButton wraps the
 * face and paints its glow, and PulsingDot marks a recording that is not paused.
 */
#include "app/screens/chat/record_button.h"

#include <cmath>

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include "app/chat/chat_controller.h"
#include "app/chat/chat_helpers.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat/composer.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr Icon recordIconHourglass{0xe88b};
constexpr Icon recordIconSend{0xe163};
constexpr Icon recordIconPause{0xe034};
constexpr Icon recordIconStop{0xe047};
constexpr Icon recordIconMic{0xe029};
constexpr Icon recordIconBin{0xe872};
constexpr Icon recordIconLeft{0xe5c4};
constexpr Icon recordIconLock{0xe897};
constexpr Icon recordIconUp{0xe5d8};
constexpr Icon recordIconDot{0xe061};

// One value shared by all faces and written by setFillDuration(). Zero or less makes refresh()
// switch the colour at once, without an animation.
int& recordFillMs()
{
    static int ms = 150;
    return ms;
}

const QColor recordLiveRed(0xE5, 0x39, 0x35);

Icon recordGlyph(RecordIcon icon)
{
    switch (icon) {
    case RecordIcon::hourglass:
        return recordIconHourglass;
    case RecordIcon::send:
        return recordIconSend;
    case RecordIcon::pause:
        return recordIconPause;
    case RecordIcon::stop:
        return recordIconStop;
    case RecordIcon::mic:
        break;
    }
    return recordIconMic;
}

// A small painted glyph in a colour of the indicator.
class RecordGlyph : public QWidget {
public:
    RecordGlyph(Icon icon, int size, QColor color, QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
        , _color(color)
    {
        setFixedSize(size, size);
        // Mouse events pass through to what lies beneath, so a glyph inside a Pressable does not
        // swallow its taps.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, _icon, rect(), width(), _color, layoutDirection());
    }

private:
    Icon _icon;
    QColor _color;
};

QLabel* recordText(const QString& text, int pixels, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(textPx(pixels));
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

}  // namespace

// The order of the tests matters. Starting or finishing wins over everything, and locked with
// paused must come before locked alone, or a paused recording would show pause instead of send.
// tap() uses the same function, so the action matches the glyph for the current state.
RecordIcon recordIconFor(const ChatController& chat)
{
    if (chat.recordStarting() || chat.recordFinishing())
        return RecordIcon::hourglass;
    if (chat.recordLocked() && chat.recordPaused())
        return RecordIcon::send;
    if (chat.recordLocked())
        return RecordIcon::pause;
    if (chat.recording())
        return RecordIcon::stop;
    return RecordIcon::mic;
}

// --- the face ---

void RecordButtonFace::setFillDuration(int ms) { recordFillMs() = ms; }

RecordButtonFace::RecordButtonFace(ChatController& chat, QWidget* parent)
    : QWidget(parent)
    , _chat(&chat)
{
    setObjectName(QStringLiteral("record face"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    connect(&chat, &ChangeNotifier::changed, this, &RecordButtonFace::refresh);
    // Taken straight from the chat, so a button made during a recording is red from its first
    // paint instead of fading in.
    _live = chat.recording() && !chat.recordPaused();
    _mix = _live ? 1.0 : 0.0;
    _icon = recordIconFor(chat);
}

RecordButtonFace::~RecordButtonFace() = default;

// Runs on every change of the chat, drag updates included. The glyph is chosen anew each time, but
// the colour moves just when the live state flips, where live means recording and not paused.
void RecordButtonFace::refresh()
{
    if (!_chat || _chat->disposed())
        return;
    _icon = recordIconFor(*_chat);
    const bool live = _chat->recording() && !_chat->recordPaused();
    if (live != _live) {
        _live = live;
        if (_fill)
            _fill->stop();
        if (recordFillMs() <= 0) {
            _mix = live ? 1.0 : 0.0;
            if (_lookChanged)
                _lookChanged();
        } else {
            // Made on the first flip and reused after that. Its ticks also call _lookChanged,
            // because the glow is drawn by the surrounding RecordButton and a repaint of the face
            // alone would leave it behind.
            if (!_fill) {
                _fill = new QVariantAnimation(this);
                connect(_fill, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                    _mix = v.toDouble();
                    if (_lookChanged)
                        _lookChanged();
                    update();
                });
            }
            _fill->setDuration(recordFillMs());
            // Starts from the present mix, so a flip halfway through does not jump: pausing at 0.4
            // fades from 0.4 to 0, over the full duration.
            _fill->setStartValue(_mix);
            _fill->setEndValue(live ? 1.0 : 0.0);
            _fill->start();
        }
    }
    update();
}

// Follows the same _mix as the fill, from the skin's accent glow at 0 to a red one at 1. The live
// glow has no offset, hence the zeros in the blend: at 0.25 the idle offset has shrunk to three
// quarters.
QList<BoxShadow> RecordButtonFace::glow() const
{
    const BoxShadow idle = skinOf(this).accentGlow(0.6);
    QColor red = recordLiveRed;
    red.setAlphaF(0.6f);
    const BoxShadow live{red, QPointF(0, 0), 12, 1};
    if (_mix <= 0)
        return {idle};
    if (_mix >= 1)
        return {live};
    const auto mixed = [t = _mix](double a, double b) { return a + (b - a) * t; };
    return {BoxShadow{lerpColor(idle.color, live.color, _mix),
                      QPointF(mixed(idle.offset.x(), 0), mixed(idle.offset.y(), 0)),
                      mixed(idle.blurRadius, live.blurRadius), mixed(idle.spreadRadius, live.spreadRadius)}};
}

void RecordButtonFace::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(skin.accentSweep().brush(body));
    p.drawEllipse(body);
    // The red lies over the accent with _mix as its opacity, so the accent shows through until the
    // fill is complete.
    if (_mix > 0) {
        QColor red = recordLiveRed;
        red.setAlphaF(float(_mix));
        p.setBrush(red);
        p.drawEllipse(body);
    }
    // A matte skin's own ink suits its accent, so it gives way to white once the red makes up half
    // of the fill.
    const QColor ink = (skin.matte && _mix < 0.5) ? skin.onPrimary() : QColor(Qt::white);
    paintIcon(p, recordGlyph(_icon), body, kSize * 0.48, ink, layoutDirection());
}

void RecordButtonFace::mousePressEvent(QMouseEvent* event)
{
    if (!_chat)
        return;
    if (event->button() != Qt::LeftButton) {
        // Accepted so that the matching release comes to this widget; the right button acts on
        // release.
        event->accept();
        return;
    }
    event->accept();
    _down = true;
    _holdActive = false;
    _longFired = false;
    // In global coordinates, so the drag distance stays right even if the button itself moves
    // under the pointer.
    _pressGlobal = event->globalPosition();
    // The gestures are chosen anew on every press: a hold while unlocked, a
    // long press while locked (not for channel posts).
    _pressLocked = _chat->recordLocked();
    // At most one timer runs per press. For a locked channel post neither does, so its release is
    // a plain tap however long the press was.
    if (!_pressLocked)
        _holdTimer.start(kHoldMs, [this] { holdStarted(); });
    else if (!_chat->composeChannelPosts())
        _longTimer.start(kLongPressMs, [this] { longPressed(); });
}

void RecordButtonFace::holdStarted()
{
    if (!_down || !_chat)
        return;
    // Set even if the recording was locked in the meantime; the release is then still treated as
    // the end of a hold and leaves the locked recording running.
    _holdActive = true;
    // The lambda captures nothing and gets the chat as a parameter. Parameters are copied into the
    // coroutine's frame, while captures would be gone with the temporary lambda after the first
    // suspension.
    if (!_chat->recordLocked())
        runLogged([](QPointer<ChatController> chat) -> QCoro::Task<void> {
            if (!chat)
                co_return;
            auto starting = chat->startVoice();
            co_await std::move(starting);
        }(_chat), QStringLiteral("chat: voice hold"));
}

void RecordButtonFace::longPressed()
{
    if (!_down || !_chat)
        return;
    // Marked before the pause test, so the release after a long press does not also tap, even
    // where no options are shown.
    _longFired = true;
    if (!_chat->recordPaused())
        return;
    // The options are answered later, when the chat may be gone, so the callback holds a QPointer
    // and tests it.
    QPointer<ChatController> chat = _chat;
    showSendOptions(this, _chat->chat().kind() == "direct", [chat](bool silent, bool whenOnline) {
        if (chat)
            runLogged(chat->stopRecordingAndSend(silent, whenOnline), QStringLiteral("chat: voice send"));
    });
}

void RecordButtonFace::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!_down || !_holdActive || !_chat)
        return;
    // Once the slide has locked the recording, further movement is ignored. A recording that is
    // still starting counts too, so an early slide is not lost.
    if (_chat->recordLocked() || !(_chat->recording() || _chat->recordStarting()))
        return;
    // Up and left are negative, hence the comparisons with less than.
    const QPointF d = event->globalPosition() - _pressGlobal;
    // The lock test first: a slide up and to the left locks.
    if (d.y() < kLockDy)
        _chat->lockRecording();
    else if (d.x() < kCancelDx)
        runLogged(_chat->cancelRecording(), QStringLiteral("chat: voice cancel"));
    else
        _chat->setRecordDrag(d);
}

void RecordButtonFace::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!_chat)
        return;
    if (event->button() == Qt::RightButton) {
        // The voice/video switch, only while nothing records.
        if (!_chat->recording())
            _chat->toggleMode();
        return;
    }
    if (event->button() != Qt::LeftButton || !_down)
        return;
    // Copied out because resetPress() clears the hold and long-press flags. It runs before any
    // call on the chat, so the gesture is already closed when the chat reports changes.
    const bool hold = _holdActive;
    const bool pressLocked = _pressLocked;
    const bool longFired = _longFired;
    resetPress();
    if (hold) {
        if (_chat->recordLocked())
            return;
        // Decides by kReleaseHint, sideways before upwards, just as the indicator picks its hint
        // in rebuild(). The two must stay in step, or letting go would do something other than the
        // text says.
        const QPointF drag = _chat->recordDrag();
        if (drag.x() < kReleaseHint)
            runLogged(_chat->cancelRecording(), QStringLiteral("chat: voice cancel"));
        else if (drag.y() < kReleaseHint)
            _chat->lockRecording();
        else
            runLogged(_chat->stopRecordingAndSend(), QStringLiteral("chat: voice send"));
        return;
    }
    // Goes by the state at mouse down: a press on a locked recording is a tap or a long press,
    // whatever has changed since.
    if (pressLocked) {
        if (!longFired)
            tap();
        return;
    }
    // The press never became a hold: the hold is cancelled first (nothing
    // while idle), then the tap acts. While the hourglass shows a tap does
    // nothing at all, so it cannot cut short a start it did not begin.
    if (!_chat->recordLocked() && !_chat->recordStarting() && !_chat->recordFinishing())
        runLogged(_chat->cancelVoice(), QStringLiteral("chat: voice cancel"));
    tap();
}

// Acts on the chat's state at this moment, not on the stored _icon. Send and stop both end the
// recording and send it; from the microphone a tap starts one that is locked from the outset, so
// nothing has to be held.
void RecordButtonFace::tap()
{
    if (!_chat)
        return;
    switch (recordIconFor(*_chat)) {
    case RecordIcon::hourglass:
        return;
    case RecordIcon::send:
    case RecordIcon::stop:
        runLogged(_chat->stopRecordingAndSend(), QStringLiteral("chat: voice send"));
        return;
    case RecordIcon::pause:
        runLogged(_chat->pauseRecording(), QStringLiteral("chat: voice pause"));
        return;
    case RecordIcon::mic:
        runLogged(_chat->startVoiceLocked(), QStringLiteral("chat: voice tap"));
        return;
    }
}

// _pressLocked is left as it is, since the next left press sets it before it is read.
void RecordButtonFace::resetPress()
{
    _down = false;
    _holdActive = false;
    _longFired = false;
    _holdTimer.stop();
    _longTimer.stop();
}

// Ends a press whose release may not arrive, because the button was hidden or its window lost
// activation. An unlocked hold is cancelled, as nobody is left to let go of it; a locked recording
// carries on. A release that does come later finds _down false and is ignored.
void RecordButtonFace::pointerLost()
{
    if (!_down)
        return;
    const bool hold = _holdActive;
    resetPress();
    if (hold && _chat && !_chat->recordLocked())
        runLogged(_chat->cancelVoice(), QStringLiteral("chat: voice pointer lost"));
}

void RecordButtonFace::hideEvent(QHideEvent* event)
{
    pointerLost();
    QWidget::hideEvent(event);
}

void RecordButtonFace::changeEvent(QEvent* event)
{
    // The event comes on gaining activation as well as on losing it, so the window is asked which
    // one it was.
    if (event->type() == QEvent::ActivationChange && window() && !window()->isActiveWindow())
        pointerLost();
    QWidget::changeEvent(event);
}

// --- the button with its look ---

RecordButton::RecordButton(ChatController& chat, QWidget* parent)
    : PressLook(new RecordButtonFace(chat), parent)
    , _face(static_cast<RecordButtonFace*>(child()))
{
    setObjectName(QStringLiteral("record button"));
    setFixedSize(RecordButtonFace::kSize, RecordButtonFace::kSize);
    // The glow is worked out whenever the shadows are asked for. The QPointer covers a request
    // that comes after the face is gone, which gets an empty list.
    setShadows([face = QPointer<RecordButtonFace>(_face)] { return face ? face->glow() : QList<BoxShadow>{}; });
    _face->setOnLookChanged([this] { shadowsChanged(); });
    // The idle glow takes its colour from the skin, so a new skin needs new shadows even while
    // nothing records.
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { shadowsChanged(); });
}

// --- the pulsing dot ---

PulsingDot::PulsingDot(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pulsing dot"));
    setFixedSize(12, 12);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _started = clock().nowMs();
}

// A triangle wave between 0.35 and 1: 0.35 at 0, 1 at kHalfMs, and 0.35 + 0.65 * 0.5 = 0.675 at
// one and a half times kHalfMs. The second modulo brings a negative elapsed time, as after the
// clock steps back, into the period too.
double PulsingDot::opacityAt(std::int64_t elapsedMs)
{
    const std::int64_t t = ((elapsedMs % (2 * kHalfMs)) + 2 * kHalfMs) % (2 * kHalfMs);
    const double phase = t < kHalfMs ? double(t) / kHalfMs : double(2 * kHalfMs - t) / kHalfMs;
    return 0.35 + 0.65 * phase;
}

double PulsingDot::opacity() const { return opacityAt(clock().nowMs() - _started); }

void PulsingDot::showEvent(QShowEvent* event)
{
    // Repaints just while shown. The opacity comes from the clock and not from counted ticks, so a
    // hidden dot returns in the right phase.
    _frames.startPeriodic(33, [this] { update(); });
    QWidget::showEvent(event);
}

void PulsingDot::hideEvent(QHideEvent* event)
{
    _frames.stop();
    QWidget::hideEvent(event);
}

void PulsingDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor red = recordLiveRed;
    red.setAlphaF(float(opacity()));
    p.setBrush(red);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- the indicator ---

RecordingIndicator::RecordingIndicator(ChatController& chat, QWidget* parent)
    : QWidget(parent)
    , _chat(&chat)
    , _row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("recording indicator"));
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    // Two signals with different costs: a change of the chat may remake the row, while the voice
    // tick just rewrites the time.
    connect(&chat, &ChangeNotifier::changed, this, &RecordingIndicator::rebuild);
    connect(&chat.voiceTick(), &ChangeNotifier::changed, this, &RecordingIndicator::tick);
    // Its texts and glyphs take their words and colours when made: a new
    // language, or a new skin once its blend has landed, makes them again.
    const auto remake = [this] {
        // Clearing _built gets rebuild() past its early return though nothing about the recording
        // changed. The old dot's start is handed over so the pulse runs on without a jump, then
        // dropped, so an ordinary rebuild starts a fresh pulse.
        _built = false;
        if (_dot)
            _pulseFrom = _dot->started();
        rebuild();
        _pulseFrom.reset();
    };
    connect(&localeNotifier(), &LocaleNotifier::changed, this, remake);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [remake] {
        if (&skinNotifier().current() == &skinNotifier().value())
            remake();
    });
    rebuild();
}

QString RecordingIndicator::timeText() const { return _time ? _time->text() : QString(); }

void RecordingIndicator::tick()
{
    if (_chat && _time)
        _time->setText(fmtDuration(_chat->recordSeconds()));
}

void RecordingIndicator::paintEvent(QPaintEvent*)
{
    // The capsule of the input, laid exactly over it.
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.panel);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, 24, 24);
}

void RecordingIndicator::rebuild()
{
    // A disposed chat may still send a last change; the row then stays as it was.
    if (!_chat || _chat->disposed())
        return;
    const AppLocalizations& s = appStrings();
    const bool locked = _chat->recordLocked();
    const bool paused = _chat->recordPaused();
    QString hint;
    // Cancel is tested before lock, so a slide that passes both limits shows cancel. A locked
    // recording has no hint and leaves the string empty.
    if (!locked) {
        const QPointF d = _chat->recordDrag();
        hint = d.x() < RecordButtonFace::kReleaseHint   ? s.composerReleaseCancel()
               : d.y() < RecordButtonFace::kReleaseHint ? s.composerReleaseLock()
                                                        : s.composerCancelHint();
    }
    // Changes also arrive for each step of a drag. As long as lock, pause and hint are the same,
    // the widgets stay and just the time is refreshed, which keeps the dot's pulse and a press on
    // a button intact.
    if (_built && locked == _locked && paused == _paused && hint == _hint) {
        tick();
        return;
    }
    _built = true;
    _locked = locked;
    _paused = paused;
    _hint = hint;
    _lockedText.clear();
    // takeAt() hands over the item, so it is deleted here. Its widget goes through deleteLater(),
    // because this can run inside the tap of one of these very widgets, as when resume changes the
    // chat; hide() takes it off screen until then. Spacers have no widget.
    while (QLayoutItem* item = _row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old widgets are on their way out, so the pointers are cleared first. Those without a
    // part in the new state stay null, and tick() and remake test for that.
    _time = nullptr;
    _dot = nullptr;
    _discard = nullptr;
    _resume = nullptr;
    const KestuSkin& skin = skinOf(this);
    QPointer<ChatController> chat = _chat;
    if (!locked) {
        _row->addSpacing(12);
        _dot = new PulsingDot(this);
        if (_pulseFrom)
            _dot->continueFrom(*_pulseFrom);
        _row->addWidget(_dot, 0, Qt::AlignVCenter);
        _row->addSpacing(12);
        _time = recordText(fmtDuration(_chat->recordSeconds()), 16, skin.text, this);
        _time->setObjectName(QStringLiteral("record time"));
        _row->addWidget(_time, 0, Qt::AlignVCenter);
        _row->addStretch(1);
        // The neutral hint is a small row with arrow and lock glyphs for the two directions. Past
        // a limit it becomes one label, in the danger colour for cancel and the accent for lock.
        if (hint == s.composerCancelHint()) {
            auto* box = new QWidget(this);
            box->setObjectName(QStringLiteral("record hint"));
            auto* hints = new QHBoxLayout(box);
            hints->setContentsMargins(0, 0, 0, 0);
            hints->setSpacing(2);
            hints->addWidget(new RecordGlyph(recordIconLeft, 14, skin.subtext, box));
            hints->addWidget(recordText(hint, 13, skin.subtext, box));
            hints->addSpacing(10);
            hints->addWidget(new RecordGlyph(recordIconLock, 14, skin.subtext, box));
            hints->addWidget(new RecordGlyph(recordIconUp, 14, skin.subtext, box));
            _row->addWidget(box, 0, Qt::AlignVCenter);
        } else {
            auto* label = recordText(hint, 13, hint == s.composerReleaseCancel() ? skin.danger : skin.accent, this);
            label->setObjectName(QStringLiteral("record hint"));
            _row->addWidget(label, 0, Qt::AlignVCenter);
        }
        _row->addSpacing(8);
        return;
    }
    _row->addSpacing(4);
    auto* bin = new Pressable(new RecordGlyph(recordIconBin, 22, skin.danger, nullptr), this);
    bin->setObjectName(QStringLiteral("discard"));
    bin->setCircle(true);
    bin->setFixedSize(36, 36);
    bin->setToolTip(s.composerDiscard());
    // A click here leaves the keyboard focus where it was.
    bin->setFocusPolicy(Qt::NoFocus);
    bin->setOnTap([chat] {
        if (chat)
            runLogged(chat->cancelRecording(), QStringLiteral("chat: voice discard"));
    });
    _discard = bin;
    _row->addWidget(bin, 0, Qt::AlignVCenter);
    // A paused recording shows a still glyph in place of the dot, so _dot stays null and there is
    // no pulse to carry over.
    if (paused) {
        _row->addWidget(new RecordGlyph(recordIconPause, 14, skin.subtext, this), 0, Qt::AlignVCenter);
    } else {
        _dot = new PulsingDot(this);
        if (_pulseFrom)
            _dot->continueFrom(*_pulseFrom);
        _row->addWidget(_dot, 0, Qt::AlignVCenter);
    }
    _row->addSpacing(10);
    _time = recordText(fmtDuration(_chat->recordSeconds()), 16, skin.text, this);
    _time->setObjectName(QStringLiteral("record time"));
    _row->addWidget(_time, 0, Qt::AlignVCenter);
    _row->addStretch(1);
    if (paused) {
        auto* content = new QWidget;
        auto* inside = new QHBoxLayout(content);
        inside->setContentsMargins(8, 0, 8, 0);
        inside->setSpacing(4);
        inside->addWidget(new RecordGlyph(recordIconDot, 14, skin.danger, content));
        inside->addWidget(recordText(s.composerResume(), 14, skin.accent, content));
        auto* resume = new Pressable(content, this);
        resume->setObjectName(QStringLiteral("resume"));
        resume->setBorderRadius(14);
        resume->setFocusPolicy(Qt::NoFocus);
        resume->setOnTap([chat] {
            if (chat)
                runLogged(chat->resumeRecording(), QStringLiteral("chat: voice resume"));
        });
        _resume = resume;
        _row->addWidget(resume, 0, Qt::AlignVCenter);
    } else {
        // Set just for a locked recording that is running; the clear() above empties it for the
        // other states.
        _lockedText = s.composerLocked();
        auto* label = recordText(_lockedText, 13, skin.subtext, this);
        label->setObjectName(QStringLiteral("record locked"));
        _row->addWidget(label, 0, Qt::AlignVCenter);
    }
    _row->addSpacing(8);
}

}  // namespace kestu
