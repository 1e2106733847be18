/*
 * Draws the call screen and brings it in and out over the shell. The host follows the call
 * controller: it creates the overlay when a call needs showing, animates a still picture of it,
 * and puts the live widget in place once the entry is over. The overlay rebuilds its visible state
 * from the controller on every change signal, attaches the video tracks, then lays everything out.
 * Pointer input feeds one set of pressed pointers, which decides when the controls may fade away.
 * Several timers run side by side, so most steps check the current state again before they act.
 */
#include "app/screens/call/call_overlay.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTouchEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>

#include "app/calls/call_controller.h"
#include "app/chat/chat_cache.h"
#include "app/core/async.h"
#include "app/core/settings.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/screens/call/call_controls.h"
#include "app/screens/call/call_screen_rules.h"
#include "app/screens/call/call_video_view.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "kestu_chat.pb.h"

namespace kestu {

namespace {

constexpr int callChromeHideMs = 2000;
constexpr int callChromeFadeMs = 200;
// 50 ms gives the ring 20 frames a second, enough for a slow pulse.
constexpr int callRingTickMs = 50;
constexpr double callAvatarSize = 120;
constexpr int callWatchdogMs = 6000;
constexpr int callPreviewGlideMs = 420;

// The overlay's own dark surface, a little of the skin's main tone in it.
QColor callOverlaySurface(const KestuSkin& skin)
{
    QColor base(10, 12, 18);
    // Uses the accent when the skin has no valid main colour. The mix is 85 % base and 15 % tint:
    // a white tint lifts red from 10 to 10 * 0.85 + 255 * 0.15, about 47, so the surface stays
    // dark under white text.
    const QColor tint = skin.main.isValid() ? skin.main : skin.accent;
    base.setRgbF(base.redF() * 0.85 + tint.redF() * 0.15, base.greenF() * 0.85 + tint.greenF() * 0.15,
                 base.blueF() * 0.85 + tint.blueF() * 0.15, 0.96);
    return base;
}

// Cubic ease-out, fast at first and slow at the end: half the time gives 1 - 0.5^3 = 0.875 of the
// way. The clamp keeps a late frame from overshooting.
double callEaseOut(double t) { return 1 - std::pow(1 - std::clamp(t, 0.0, 1.0), 3); }

// The statistics readout: six monospace lines on a dark panel.
class CallStatsPanel : public QWidget {
public:
    explicit CallStatsPanel(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("call stats"));
    }
    // The panel sizes itself to its text, with 10 px at each side and 8 px above and below,
    // matching the offsets in paintEvent. A widest line of 180 px gives a width of 200.
    // CallOverlay::place reads this size, so the lines must be set before the layout runs.
    void setLines(QStringList lines)
    {
        _lines = std::move(lines);
        QFont f = monoFont();
        const QFontMetrics m(f);
        int w = 0;
        for (const QString& line : _lines)
            w = std::max(w, m.horizontalAdvance(line));
        resize(w + 20, m.height() * int(_lines.size()) + 16);
        update();
    }
    QStringList lines() const { return _lines; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setFont(monoFont());
        p.setPen(QColor(255, 255, 255, 230));
        const int lh = QFontMetrics(monoFont()).height();
        for (int i = 0; i < _lines.size(); ++i)
            // Figures and codec names: they read left to right in every language.
            p.drawText(QRect(10, 8 + i * lh, width() - 20, lh),
                       Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextForceLeftToRight, _lines[i]);
    }

private:
    static QFont monoFont()
    {
        QFont f(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
        f.setPixelSize(textPx(11));
        return f;
    }
    QStringList _lines;
};

// A small round button on a translucent dark disc.
class CallOverlayButton : public Pressable {
public:
    CallOverlayButton(Icon icon, QString (AppLocalizations::*tip)() const, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
    {
        setCircle(true);
        setFixedSize(40, 40);
        // Keeps a pointer to the text's getter and not the text itself, so the tip can be looked
        // up again in the new language.
        onLanguageChange(this, [this, tip] { setToolTip((appStrings().*tip)()); });
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintIcon(p, _icon, QRectF(rect()), 24, QColor(255, 255, 255, isActive() ? 255 : 110));
    }

private:
    Icon _icon;
};

}  // namespace

// --- CallStatusLine ---

CallStatusLine::CallStatusLine(Provider provider, int pixelSize, bool centred, QWidget* parent)
    : QWidget(parent)
    , _provider(std::move(provider))
    , _pixelSize(pixelSize)
    , _centred(centred)
{
    setObjectName(QStringLiteral("call status"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Safe to repeat on every call change: a running timer is left alone, so its one-second beat does
// not start over. The tick merely repaints; the text is asked from the provider while painting.
void CallStatusLine::setTicking(bool ticking)
{
    if (ticking && !_timer.isActive())
        _timer.startPeriodic(1000, [this] { update(); });
    else if (!ticking)
        _timer.stop();
}

QSize CallStatusLine::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(textPx(_pixelSize));
    return {QFontMetrics(f).horizontalAdvance(_provider()) + 4, QFontMetrics(f).height() + 4};
}

void CallStatusLine::setCentred(bool centred)
{
    if (centred == _centred)
        return;
    _centred = centred;
    update();
}

void CallStatusLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QFont f = font();
    f.setPixelSize(textPx(_pixelSize));
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 200));
    // visualAlignment turns the leading side into the right one under a right-to-left layout,
    // while centring is unaffected.
    const Qt::Alignment side = _centred ? Qt::AlignHCenter : Qt::AlignLeading;
    p.drawText(rect(), int(QStyle::visualAlignment(layoutDirection(), side | Qt::AlignVCenter)), _provider());
}

// --- CallRing ---

CallRing::CallRing(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("call ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CallRing::setAnimating(bool on)
{
    // The timer itself is the on/off state, so a repeated request changes nothing and the run time
    // is not counted twice.
    if (on == _timer.isActive())
        return;
    if (on) {
        _since = clock().nowMs();
        _timer.startPeriodic(callRingTickMs, [this] {
            // Earlier runs count too, so the pulse resumes where it paused. After a run of 700 ms
            // and a pause, the first tick at 50 ms asks for the phase at 750 ms, passed as 750000
            // microseconds.
            _phase = callRingPhase((_runMs + clock().nowMs() - _since) * 1000);
            update();
        });
    } else {
        _runMs += clock().nowMs() - _since;
        _timer.stop();
    }
}

void CallRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    // Turns the phase into a smooth swell: 0 at phase 0, 1 at phase 0.5 and back to 0 at phase 1,
    // with no jump where the cycle repeats.
    const double k = 0.5 - 0.5 * std::cos(2 * M_PI * _phase);
    const QPointF c = QRectF(rect()).center();
    const double base = callAvatarSize / 2;
    // Space between the avatar's edge and the widget's edge: a 280 px ring leaves 140 - 60 = 80.
    // It turns negative when the widget is smaller than the avatar.
    const double room = std::min(width(), height()) / 2.0 - base;
    // The glow fades evenly to its edge, so one picture of it at full size,
    // scaled and faded, draws every frame; filling the gradient anew cost
    // about a millisecond a frame.
    const double full = base + room;
    const qreal dpr = devicePixelRatioF();
    const int side = std::max(1, int(std::ceil(2 * full * dpr)));
    // The side is counted in device pixels, so the picture is redrawn after a resize, a move to a
    // screen of another pixel ratio, or a change of accent.
    if (_glow.width() != side || _glowColour != skin.accent) {
        _glowColour = skin.accent;
        _glow = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        _glow.fill(Qt::transparent);
        QPainter g(&_glow);
        g.setRenderHint(QPainter::Antialiasing);
        QRadialGradient glow(QPointF(side / 2.0, side / 2.0), side / 2.0);
        QColor solid = skin.accent;
        solid.setAlphaF(1);
        glow.setColorAt(0, solid);
        // The outer stop keeps the accent's own colour at zero alpha, so the fade does not drift
        // toward black.
        QColor clear = solid;
        clear.setAlphaF(0);
        glow.setColorAt(1, clear);
        g.setPen(Qt::NoPen);
        g.setBrush(glow);
        g.drawEllipse(QRectF(0, 0, side, side));
    }
    // With base 60 and room 80 the glow grows from a radius of 92 to 140, while the opacity below
    // falls from 0.35 to 0, so it vanishes at its widest.
    const double r = base + room * (0.4 + 0.6 * k);
    p.save();
    p.setOpacity(0.35 * (1 - k));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), _glow);
    p.restore();
    // Lifted toward white so that the ring reads on the dark surface in every skin.
    QColor ring = QColor::fromRgbF(0.5 + 0.5 * skin.accent.redF(), 0.5 + 0.5 * skin.accent.greenF(),
                                   0.5 + 0.5 * skin.accent.blueF());
    ring.setAlphaF(0.25 + 0.45 * k);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    // The outline swells less than the glow: with room 80 it goes from 70 to 94, and it gets
    // stronger as the glow fades.
    const double rr = base + 10 + room * 0.3 * k;
    p.drawEllipse(c, rr, rr);
}

// --- CallOverlay ---

CallOverlay::CallOverlay(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("call overlay"));
    followSkin(this);
    // Without tracking, Qt reports moves only while a button is held, and a plain mouse move could
    // not bring the controls back.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::StrongFocus);

    _remoteView = new CallVideoView(this);
    _remoteView->setObjectName(QStringLiteral("call remote video"));
    _remoteView->hide();
    _selfView = new CallVideoView(this);
    _selfView->setObjectName(QStringLiteral("call-self-preview"));
    _selfView->hide();
    // A first picture proves that the camera works, so the pending recovery is called off.
    connect(_selfView, &CallVideoView::firstPicture, this, [this] { _watchdog.stop(); });

    _chrome = new QWidget(this);
    _chrome->setObjectName(QStringLiteral("call chrome"));
    _chrome->setMouseTracking(true);

    _ring = new CallRing(_chrome);
    _avatar = new GlossyAvatar(QStringLiteral("?"), callAvatarSize, 0, false, {}, _chrome);
    _name = new QLabel(_chrome);
    _name->setObjectName(QStringLiteral("call name"));
    _name->setAlignment(Qt::AlignCenter);
    QFont nameFont = _name->font();
    nameFont.setPixelSize(textPx(26));
    nameFont.setWeight(QFont::DemiBold);
    _name->setFont(nameFont);
    _name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    _status = new CallStatusLine([this] { return statusText(); }, 16, true, _chrome);
    _notice = new QLabel(_chrome);
    _notice->setObjectName(QStringLiteral("call notice"));
    _notice->setAlignment(Qt::AlignCenter);
    _notice->setStyleSheet(QStringLiteral("color: rgba(255,255,255,180); background: transparent;"));
    _controls = new CallControls(calls(), _chrome);
    auto* hide = new CallOverlayButton(Icon{0xe5cf}, &AppLocalizations::callHide, _chrome);  // expand_more
    hide->setObjectName(QStringLiteral("call hide"));
    hide->setOnTap([] { calls().minimize(); });
    _hide = hide;
    _stats = new CallStatsPanel(this);
    _stats->hide();
    auto* flip = new CallOverlayButton(Icon{0xe41e}, &AppLocalizations::callFlip, this);  // switch_camera
    flip->setObjectName(QStringLiteral("call flip"));
    flip->setOnTap([] { runLogged(calls().switchCamera(), QStringLiteral("call: flip camera")); });
    flip->hide();
    _flip = flip;

    connect(&calls(), &ChangeNotifier::changed, this, &CallOverlay::onCallChanged);
    connect(&appSettings(), &SettingsController::changed, this, &CallOverlay::onCallChanged);
    // Mouse events go to the child under the pointer, so the overlay watches them at the
    // application to notice activity over its buttons as well.
    qApp->installEventFilter(this);
    // Takes the keyboard from whatever field had it in the shell. The overlay gets the focus
    // later, when the host has finished the entry.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    // The name must be known first, because onCallChanged writes it into the label.
    resolvePeerName();
    onCallChanged();
}

CallOverlay::~CallOverlay()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QString CallOverlay::shownName() const { return _peerName.isEmpty() ? QStringLiteral("Velk") : _peerName; }

QString CallOverlay::statusText() const { return callStatusText(calls(), clock().nowMs()); }

QString CallOverlay::cameraNotice() const { return callCameraNotice(calls(), _peerName); }

// A true result also guarantees that the statistics hold a value, which onCallChanged relies on
// when it dereferences them.
bool CallOverlay::showsStats() const { return appSettings().value().showCallStats && calls().stats().has_value(); }

bool CallOverlay::hasLocalVideo() const
{
    const CallController& call = calls();
    return call.cameraOn() && call.cameraTrack() != nullptr;
}

// The peer's switch alone is not enough: the call must be active, a stream and a track must have
// arrived, and the track must not have gone quiet. Otherwise the avatar is shown, not an empty
// picture.
bool CallOverlay::hasRemoteVideo() const
{
    const CallController& call = calls();
    return (call.peerVideoOn() || call.peerSharingScreen()) && call.state() == CallState::active &&
           call.remoteStream() && !call.remoteVideoTrack().isEmpty() && !call.remoteVideoQuiet();
}

// Before the call is active our own picture fills the screen. Once it is active the picture moves
// to the corner, even if the peer sends no video.
bool CallOverlay::selfFull() const
{
    return hasLocalVideo() && !hasRemoteVideo() && calls().state() != CallState::active;
}

// Runs on every call change, so a view is attached again only if its epoch or its track differs
// from the last one attached. The epoch catches a renewed source whose track compares equal.
void CallOverlay::attachVideo()
{
    const CallController& call = calls();
    const auto local = call.localVideoTrack();
    if (call.captureEpoch() != _attachedCapture || local != _attachedLocal) {
        _attachedCapture = call.captureEpoch();
        _attachedLocal = local;
        _selfView->attachLocal(local);
    }
    if (call.remoteVideoEpoch() != _attachedRemote || call.remoteVideoTrack() != _attachedRemoteTrack) {
        _attachedRemote = call.remoteVideoEpoch();
        _attachedRemoteTrack = call.remoteVideoTrack();
        _remoteView->attachRemote(call.sharedPeer(), call.remoteVideoTrack());
    }
    armCameraWatchdog();
}

// Watches for a camera that is on but delivers nothing. It arms only in an active call, and not if
// the timer already runs, a picture has come, or recovery was already asked for in this capture
// epoch. That last check stops a dead camera from being reopened over and over.
void CallOverlay::armCameraWatchdog()
{
    const CallController& call = calls();
    if (!(call.cameraOn() && call.state() == CallState::active)) {
        _watchdog.stop();
        return;
    }
    if (_watchdog.isActive() || _selfView->pictureSize().width() > 0 || _recoveryAskedFor == call.captureEpoch())
        return;
    _watchdog.start(callWatchdogMs, [this] {
        CallController& call = calls();
        // The camera or the call may have ended during the six seconds, so the conditions are
        // tested afresh.
        if (!call.cameraOn() || call.state() != CallState::active)
            return;
        if (_selfView->pictureSize().width() < 1) {
            // Noted before the recovery starts, so a change signal raised by it finds this epoch
            // already handled.
            _recoveryAskedFor = call.captureEpoch();
            qDebug().noquote() << QStringLiteral("call: no picture from our own camera — reopening it");
            runLogged(call.recoverCamera(), QStringLiteral("call: recover camera"));
        }
    });
}

// Jumps when the preview is placed for the first time, is hidden, or the caller asks for no
// animation; otherwise it glides. An unchanged target leaves a running glide alone, so frequent
// call changes do not restart it.
void CallOverlay::placePreview(bool animate)
{
    const QSizeF small = callPreviewSize(QSizeF(size()));
    // The small preview keeps to the trailing top corner, away from the top bar.
    const QRectF target = selfFull()      ? QRectF(rect())
                          : isRightToLeft() ? QRectF(0, 0, small.width(), small.height())
                                            : QRectF(width() - small.width(), 0, small.width(), small.height());
    if (!_previewPlaced || !animate || !_selfView->isVisible()) {
        _previewPlaced = true;
        _glide.stop();
        _previewFrom = _previewTo = _previewNow = target;
    } else if (target != _previewTo) {
        // Starts from where the preview is now, so a target that changes in mid-glide causes no
        // jump.
        _previewFrom = _previewNow;
        _previewTo = target;
        _glideStart = clock().nowMs();
        _glide.startPeriodic(16, [this] {
            // With x going from 0 to 800, 210 of the 420 ms give t = 0.5 and an eased share of
            // 0.875, so x is 700.
            const double t = std::clamp(double(clock().nowMs() - _glideStart) / callPreviewGlideMs, 0.0, 1.0);
            const double e = 1 - std::pow(1 - t, 3);  // ease out
            _previewNow = QRectF(_previewFrom.x() + (_previewTo.x() - _previewFrom.x()) * e,
                                 _previewFrom.y() + (_previewTo.y() - _previewFrom.y()) * e,
                                 _previewFrom.width() + (_previewTo.width() - _previewFrom.width()) * e,
                                 _previewFrom.height() + (_previewTo.height() - _previewFrom.height()) * e);
            if (t >= 1) {
                _glide.stop();
                _previewNow = _previewTo;
            }
            _selfView->setGeometry(_previewNow.toAlignedRect());
            placeFlip();
            update();
        });
    }
    _selfView->setGeometry(_previewNow.toAlignedRect());
    placeFlip();
}

// Depends on the chrome as well as the call, so setChrome and onCallChanged both call it. A
// full-screen preview or a shared screen has no flip button.
void CallOverlay::showFlip()
{
    _flip->setVisible(hasLocalVideo() && !selfFull() && !calls().sharingScreen() && _chromeVisible);
}

void CallOverlay::placeFlip()
{
    // In the preview's bottom trailing corner.
    const QRect preview = _previewNow.toAlignedRect();
    // QRect::right() is the last pixel inside, hence the + 1. A preview from x 800 with width 200
    // and a 40 px button gives 1000 - 40 - 8 = 952.
    const int x = isRightToLeft() ? preview.left() + 8 : preview.right() + 1 - _flip->width() - 8;
    _flip->move(x, preview.bottom() + 1 - _flip->height() - 8);
}

// A ringing or ended call has no hide button. place also asks this to decide how much room the top
// bar leaves for it.
bool CallOverlay::hideAllowed() const
{
    return calls().state() == CallState::active || calls().state() == CallState::dialling;
}

// Looks the chat up in the cache and takes the first member who is not the user; if the user is
// unknown, simply the first member. With no cached row the name stays empty and the avatar shows a
// question mark.
void CallOverlay::resolvePeerName()
{
    const auto& chat = calls().chat();
    if (!chat)
        return;
    const User* me = session().user();
    for (const ChatSummary& row : chatCache().load()) {
        if (row.chat().id() != chat->id)
            continue;
        for (const User& member : row.members()) {
            if (!me || member.id() != me->id()) {
                _peerName = displayName(member);
                _peerAvatar = member.avatar_id();
                break;
            }
        }
        break;
    }
    _avatar->setName(_peerName.isEmpty() ? QStringLiteral("?") : _peerName);
    _avatar->setMediaId(_peerAvatar);
}

// Brings the whole screen in line with the controller and may run at any time, since each step
// sets a state and does not toggle one. The layout comes last because it needs the new size of the
// statistics panel and the new video state.
void CallOverlay::onCallChanged()
{
    const CallController& call = calls();
    const bool candidate = call.state() == CallState::active && !call.reconnecting() &&
                           (call.peerSharingScreen() || call.peerVideoOn()) && !call.remoteVideoTrack().isEmpty() &&
                           !call.remoteVideoQuiet();
    // Only a change of the auto-hide condition touches the chrome. It is shown first, because
    // armChrome starts no countdown while it is hidden.
    if (candidate != _autoHide) {
        _autoHide = candidate;
        setChrome(true);
        armChrome();
    }
    attachVideo();
    const bool remote = hasRemoteVideo(), local = hasLocalVideo(), full = selfFull();
    _remoteView->setVisible(remote);
    _remoteView->setFit(callVideoFitsWhole(call.peerSharingScreen(), width()) ? CallVideoFit::contain
                                                                               : CallVideoFit::cover);
    _selfView->setVisible(local);
    _selfView->setFit(call.sharingScreen() ? CallVideoFit::contain : CallVideoFit::cover);
    _selfView->setScrim(full);
    // A full-screen preview lies beneath the chrome, or it would cover the call buttons. The small
    // one goes on top, and the flip button is then raised above it.
    if (full)
        _selfView->stackUnder(_chrome);
    else
        _selfView->raise();
    showFlip();
    _flip->setEnabled(!call.switchingMedia());
    _flip->raise();
    const bool avatarMode = !remote && !full;
    _ring->setVisible(avatarMode);
    _avatar->setVisible(avatarMode);
    _name->setText(shownName());
    const QString notice = cameraNotice();
    _notice->setText(notice);
    _notice->setVisible(!notice.isEmpty());
    _status->setTicking(_chromeVisible && call.state() == CallState::active && !call.reconnecting());
    _status->update();
    _ring->setAnimating(_chromeVisible);
    _hide->setVisible(hideAllowed());
    if (showsStats()) {
        static_cast<CallStatsPanel*>(_stats)->setLines(callStatsLines(*call.stats()));
        _stats->show();
    } else {
        _stats->hide();
    }
    place();
    update();
}

// Each call starts the two-second countdown over. No countdown begins while a pointer is down, so
// the controls cannot vanish under a finger; pointerUp arms it again.
void CallOverlay::armChrome()
{
    _chromeTimer.stop();
    if (_autoHide && _chromeVisible && _pressed.empty())
        _chromeTimer.start(callChromeHideMs, [this] { setChrome(false); });
}

void CallOverlay::setChrome(bool visible)
{
    if (visible == _chromeVisible)
        return;
    _chromeVisible = visible;
    // The chrome fades as one picture: its controls carry effects of their
    // own, which do not nest under an opacity effect.
    if (_chrome->isVisible() || _fadeSnapshot.isNull())
        _fadeSnapshot = _chrome->grab();
    // The live chrome stays hidden during the fade and the overlay paints the snapshot. If the
    // direction turns in mid-fade the chrome is already hidden, so the existing snapshot is used
    // again.
    _chrome->hide();
    // A reversed fade goes on from the opacity reached. Turned back at 0.4, it stands at 0.4 + 0.6
    // * 0.5 = 0.7 after 100 of the 200 ms.
    _fadeFrom = _fadeOpacity;
    _fadeStart = clock().nowMs();
    _fade.startPeriodic(16, [this] {
        const double t = std::clamp(double(clock().nowMs() - _fadeStart) / callChromeFadeMs, 0.0, 1.0);
        _fadeOpacity = _fadeFrom + ((_chromeVisible ? 1.0 : 0.0) - _fadeFrom) * t;
        if (t >= 1) {
            _fade.stop();
            _fadeSnapshot = QPixmap();
            _chrome->setVisible(_chromeVisible);
        }
        update();
    });
    if (visible)
        unsetCursor();
    else
        setCursor(Qt::BlankCursor);
    // The flip button lies over the preview, outside the chrome, yet comes
    // and goes with it.
    showFlip();
    _ring->setAnimating(visible);
    const CallController& call = calls();
    _status->setTicking(visible && call.state() == CallState::active && !call.reconnecting());
}

// Id 0 is the mouse and touch points use their own id plus one, so the two cannot clash in the
// set.
void CallOverlay::pointerDown(int id)
{
    _pressed.insert(id);
    _chromeTimer.stop();
}

void CallOverlay::pointerUp(int id)
{
    // An id that was never pressed here, or was already released, does not restart the countdown.
    if (_pressed.erase(id))
        armChrome();
}

void CallOverlay::touchTap()
{
    if (!_autoHide)
        return;
    setChrome(!_chromeVisible);
    armChrome();
}

// Moves of zero length are dropped, so an event without real motion does not keep the controls on
// screen.
void CallOverlay::mouseMoved(const QPointF& delta)
{
    if (!_autoHide || delta.isNull())
        return;
    if (!_chromeVisible)
        setChrome(true);
    armChrome();
}

void CallOverlay::swipeEnded(double dragSum, double velocity)
{
    if (callSwipeMinimises(dragSum, velocity))
        calls().minimize();
}

bool CallOverlay::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        for (const QEventPoint& point : touch->points()) {
            if (point.state() == QEventPoint::Pressed) {
                pointerDown(point.id() + 1);
                _dragSum = 0;
                _touchStart = point.position();
                _touchStartMs = clock().nowMs();
            } else if (point.state() == QEventPoint::Updated) {
                _dragSum += point.position().x() - point.lastPosition().x();
            } else if (point.state() == QEventPoint::Released) {
                const double moved = (point.position() - _touchStart).manhattanLength();
                // At least 1 ms is assumed, which avoids a division by zero. A stroke of 150 px to
                // the left in 300 ms gives -150 / 0.3 = -500 px/s.
                const double seconds = std::max<std::int64_t>(1, clock().nowMs() - _touchStartMs) / 1000.0;
                // Less than 8 px in total counts as a tap, the rest as a swipe. The point is still
                // in the pressed set here, so the countdown starts with the pointerUp below.
                if (moved < 8)
                    touchTap();
                else
                    swipeEnded(_dragSum, (point.position().x() - _touchStart.x()) / seconds);
                pointerUp(point.id() + 1);
            }
        }
        // A cancelled touch may send no release, so the remaining touch ids are dropped here;
        // otherwise the controls would stay up for good. The loop walks a copy because pointerUp
        // erases from the set, and id 0 is left to the mouse.
        if (event->type() == QEvent::TouchCancel)
            for (int id : std::set<int>(_pressed))
                if (id > 0)
                    pointerUp(id);
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

// Accepting ends the event here. Qt would pass an ignored mouse event on to the parent, and so
// toward the shell underneath.
void CallOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void CallOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void CallOverlay::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// Observes without consuming: every path returns false, so the buttons still get their clicks. An
// event that climbs from child to parent is seen more than once, which does no harm: the set holds
// an id once, and the second move has zero length.
bool CallOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseMove)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !(widget == this || isAncestorOf(widget)))
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Mouse events that stand in for touches are skipped, since event() has handled the touch
    // itself.
    if (mouse->source() != Qt::MouseEventNotSynthesized)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        pointerDown(0);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // With several buttons held, the mouse counts as released when the last one is up.
        if (mouse->buttons() == Qt::NoButton)
            pointerUp(0);
    } else {
        const QPointF at = mouse->globalPosition();
        if (_lastMouse.x() >= 0)
            mouseMoved(at - _lastMouse);
        _lastMouse = at;
    }
    return false;
}

void CallOverlay::resizeEvent(QResizeEvent*)
{
    place();
    // The width also decides how the remote picture fits its view, so a resize needs the full
    // refresh as well.
    onCallChanged();
}

void CallOverlay::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The hide button, the readout, the details and the preview swap sides
    // at once; the preview jumps rather than glides across.
    if (event->type() == QEvent::LayoutDirectionChange) {
        place(false);
        update();
    }
}

// Sets the centred layout first, then moves the three text lines to the top bar if video fills the
// screen. At 1000 x 700 the ring is min(280, 315) = 280 px and its centre lies at y = 238, so the
// name starts at 382, the status at 420 and the notice at 446.
void CallOverlay::place(bool animate)
{
    const QRect r = rect();
    // Laid out left to right; a right-to-left reading mirrors every piece.
    const auto visual = [this, &r](const QRect& box) { return QStyle::visualRect(layoutDirection(), r, box); };
    _chrome->setGeometry(r);
    const double w = r.width(), h = r.height();
    const int ringSize = int(std::min(280.0, std::min(w, h) * 0.45));
    const int cy = int(h * 0.34);
    _ring->setGeometry(int(w / 2 - ringSize / 2.0), cy - ringSize / 2, ringSize, ringSize);
    _avatar->setGeometry(int(w / 2 - callAvatarSize / 2), int(cy - callAvatarSize / 2), int(callAvatarSize),
                         int(callAvatarSize));
    int y = cy + ringSize / 2 + 4;
    _name->setGeometry(24, y, int(w) - 48, 36);
    y += 38;
    _status->setGeometry(24, y, int(w) - 48, 24);
    y += 26;
    _notice->setGeometry(24, y, int(w) - 48, 22);
    const int ch = _controls->sizeHint().height();
    _controls->setGeometry(0, int(h) - ch - 40, int(w), ch);
    _hide->setGeometry(visual(QRect(QPoint(16, 16), _hide->size())));
    _stats->setGeometry(visual(QRect(QPoint(16, 64), _stats->size())));
    _remoteView->setGeometry(r);
    if (hasRemoteVideo() || selfFull()) {
        // Compact details in the top bar, on the leading side, clear of the
        // small preview on the trailing one.
        const int left = hideAllowed() ? 64 : 16;
        // The text ends 16 px before the preview. At width 1000 with a preview of 240 and a hide
        // button, it runs from 64 to 744, a span of 680; the minimum of 80 keeps a narrow window
        // from giving a negative width.
        const int right = int(w - callPreviewSize(QSizeF(size())).width()) - 16;
        const int span = std::max(80, right - left);
        // To the reading direction's edge, whatever the name's own script.
        const Qt::Alignment leading = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter);
        _name->setAlignment(leading);
        _status->setCentred(false);
        _notice->setAlignment(leading);
        _name->setGeometry(visual(QRect(left, 12, span, 30)));
        _status->setGeometry(visual(QRect(left, 42, span, 22)));
        _notice->setGeometry(visual(QRect(left, 64, span, 22)));
    } else {
        // Undoes the top bar's alignment when the video ends; the centred geometry was already set
        // above.
        _name->setAlignment(Qt::AlignCenter);
        _status->setCentred(true);
        _notice->setAlignment(Qt::AlignCenter);
    }
    placePreview(animate);
}

void CallOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    p.fillRect(rect(), callOverlaySurface(skin));
    if (hasRemoteVideo() || selfFull()) {
        if (_fade.isActive() && !_fadeSnapshot.isNull()) {
            p.setOpacity(_fadeOpacity);
            p.drawPixmap(_chrome->geometry(), _fadeSnapshot);
        }
        return;
    }
    // A soft glow of the accent behind the avatar.
    const QPointF c(width() / 2.0, height() * 0.34);
    const double r = std::max(width(), height()) * 0.45;
    QRadialGradient glow(c, r);
    QColor accent = skin.accent;
    accent.setAlphaF(0.22);
    glow.setColorAt(0, accent);
    accent.setAlphaF(0);
    glow.setColorAt(1, accent);
    p.fillRect(rect(), glow);
    if (_fade.isActive() && !_fadeSnapshot.isNull()) {
        p.setOpacity(_fadeOpacity);
        p.drawPixmap(_chrome->geometry(), _fadeSnapshot);
    }
}

// --- CallOverlayHost ---

CallOverlayHost::CallOverlayHost(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("call overlay host"));
    // The host is not in a layout, so it follows the parent's size through an event filter.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    connect(&calls(), &ChangeNotifier::changed, this, &CallOverlayHost::sync);
    updateInput();
    // A call may already be under way when the shell is built, and no change signal would announce
    // it.
    sync();
}

CallOverlayHost::~CallOverlayHost() = default;

bool CallOverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void CallOverlayHost::resizeEvent(QResizeEvent*)
{
    if (_overlay)
        _overlay->setGeometry(rect());
}

// Compares the wanted state with the shown one and starts the matching animation. The overlay
// outlives the exit animation, so a call restored in the meantime gets the same one back. An ended
// call is marked as a dismissal and leaves differently from a minimised one.
void CallOverlayHost::sync()
{
    const CallController& call = calls();
    if (call.state() != CallState::idle && !call.minimized()) {
        if (!_shown) {
            _shown = true;
            _overlay = new CallOverlay(this);
            _overlay->setGeometry(rect());
            // Kept hidden until the entry is over; until then run() grabs a picture of it and the
            // host paints that.
            _overlay->hide();
            show();
            raise();
        }
        _dismissal = false;
        run(1);
    } else if (_shown) {
        _dismissal = !call.minimized();
        run(-1);
    }
}

void CallOverlayHost::run(int direction)
{
    // Change signals come often during a call, and a repeated request must not restart the
    // animation.
    if (direction == _direction)
        return;
    if (direction > 0 && _progress >= 1 && _overlay && _overlay->isVisible())
        return;
    _direction = direction;
    // A turn in mid-flight continues from the progress reached: an entry reversed at 0.6 needs 0.6
    // of kDismissMs to leave.
    _from = _progress;
    _startMs = clock().nowMs();
    if (_overlay) {
        _overlay->setGeometry(rect());
        _snapshot = _overlay->grab();
        _overlay->hide();
    }
    updateInput();
    _frames.startPeriodic(16, [this] { step(); });
    // Paints the first frame at once, since the live overlay has just been hidden and the timer's
    // first tick is still to come.
    step();
}

void CallOverlayHost::step()
{
    const double elapsed = double(clock().nowMs() - _startMs);
    if (_direction > 0)
        _progress = std::min(1.0, _from + elapsed / kEntryMs);
    else if (_direction < 0)
        _progress = std::max(0.0, _from - elapsed / kDismissMs);
    update();
    if ((_direction > 0 && _progress >= 1) || (_direction < 0 && _progress <= 0))
        finished();
}

void CallOverlayHost::finished()
{
    _frames.stop();
    // Clearing the direction first marks the animation as over, so paintEvent stops drawing the
    // picture and updateInput sees a host at rest.
    const int direction = std::exchange(_direction, 0);
    _snapshot = QPixmap();
    if (direction > 0) {
        if (_overlay) {
            _overlay->show();
            _overlay->setFocus();
        }
    } else {
        // A call restored while the overlay left keeps it: look again.
        const CallController& call = calls();
        // _shown is cleared along with the overlay, so the next call makes a new one with the
        // peer's name looked up afresh.
        if (call.state() == CallState::idle || call.minimized()) {
            _shown = false;
            delete _overlay.data();
        } else {
            run(1);
            return;
        }
    }
    updateInput();
    update();
}

void CallOverlayHost::updateInput()
{
    // Nothing to catch while gone or leaving: the shell beneath is usable at once.
    setAttribute(Qt::WA_TransparentForMouseEvents, !_shown || _direction < 0);
    if (!_shown)
        hide();
}

void CallOverlayHost::paintEvent(QPaintEvent*)
{
    // At rest the host draws nothing: either the live overlay covers it or it is hidden.
    if (_direction == 0 || _snapshot.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    double opacity = 1, scale = 1, dy = 0;
    if (_direction < 0 && _dismissal) {
        // Lifts a little, then drops away while shrinking; fades in the second half.
        const double t = 1 - _progress;
        if (t < 0.25) {
            dy = -14 * std::sin(t / 0.25 * M_PI / 2);
        } else {
            const double u = (t - 0.25) / 0.75;
            // At height 800 the picture is 14 px up after a quarter of the time. At the end u = 1
            // gives dy = -14 + 280 = 266 and a scale of 0.82, with the opacity at 0.
            dy = -14 + u * u * height() * 0.35;
            scale = 1 - 0.18 * u;
        }
        opacity = t < 0.5 ? 1 : 1 - (t - 0.5) / 0.5;
    } else {
        // Used for the entry, and backwards for minimising. At progress 0.5, e is 0.875, so the
        // scale is 0.99 and the picture sits 3.5 px low.
        const double e = callEaseOut(_progress);
        opacity = e;
        scale = 0.92 + 0.08 * e;
        dy = (1 - e) * 28;
    }
    p.setOpacity(std::clamp(opacity, 0.0, 1.0));
    const QPointF c = QRectF(rect()).center();
    // Moves the origin to the centre and back around the scaling, so the picture shrinks about its
    // middle and not toward the top left corner.
    p.translate(c.x(), c.y() + dy);
    p.scale(scale, scale);
    p.translate(-c.x(), -c.y());
    p.drawPixmap(rect(), _snapshot);
}

}  // namespace kestu
