/*
 * Shows a call's buttons and the options sheet behind More, and turns taps into requests to the
 * CallController. State travels in a circle: a tap or slider asks the controller for a change, its
 * `changed` signal runs rebuild() or refresh(), and these read the controller afresh. CallControls
 * boils the state down to a text key, builds new buttons only when that key differs, and leaves
 * their positions to place(). The sheet holds a CallVolume and two tiles, whose taps close the
 * sheet before starting their work over the window. CallControls, CallVolume and CallOptionsSheet
 * hold the controller by reference, so it must outlive them.
 */
#include "app/screens/call/call_controls.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include "app/calls/call_controller.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/call/call_screen_rules.h"
#include "app/screens/call/screen_picker.h"
#include "app/screens/call/screen_share_menu.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr Icon callIconMic{0xe029};
constexpr Icon callIconMicOff{0xe02b};
constexpr Icon callIconVideocam{0xe04b};
constexpr Icon callIconVideocamOff{0xe04c};
constexpr Icon callIconMore{0xe5d3};
constexpr Icon callIconEnd{0xe0b1};
constexpr Icon callIconPhone{0xe0b0};
constexpr Icon callIconSilence{0xe7f6};
constexpr Icon callIconVolumeOff{0xe04f};
constexpr Icon callIconVolumeUp{0xe050};
constexpr Icon callIconScreen{0xe0e2};
constexpr Icon callIconStopScreen{0xe0e3};
constexpr Icon callIconHighQuality{0xe024};

constexpr int callButton = 56;
constexpr int callEndButton = 64;
constexpr int callRowGap = 14;

// White at 38 of 255, about 15 % opaque, so whatever lies behind the button shows through.
QColor callNeutralFill() { return QColor(255, 255, 255, 38); }

// A text of the catalogue, read again in the current language.
using CallText = QString (AppLocalizations::*)() const;
// A colour of the skin; null for the neutral fill.
using CallFill = QColor KestuSkin::*;

// The colour is looked up through the member pointer at each paint, so a button stores which
// colour it wants and not the colour itself; a new skin needs only a repaint.
QColor callButtonFill(const QWidget* button, CallFill fill)
{
    return fill ? skinOf(button).*fill : callNeutralFill();
}

// A round icon button; with no tap action it is drawn dimmed and inert.
class CallRoundButton : public Pressable {
public:
    CallRoundButton(Icon icon, CallText tip, CallFill fill, int diameter, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _fill(fill)
        , _diameter(diameter)
    {
        setCircle(true);
        // A tooltip is a stored string, unlike text drawn in paintEvent(), so it has to be set
        // again for each language.
        onLanguageChange(this, [this, tip] { setToolTip((appStrings().*tip)()); });
        followSkin(this);
        setFixedSize(diameter, diameter);
        setCursor(Qt::PointingHandCursor);
    }
    int diameter() const { return _diameter; }
    // Used by place() to shrink the row; the icon follows by itself because it is painted relative
    // to width().
    void setDiameter(int d)
    {
        _diameter = d;
        setFixedSize(d, d);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(callButtonFill(this, _fill));
        // Inset by one pixel so the smoothed edge of the circle is not cut off at the widget's
        // border.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // The icon takes 45 % of the width: about 25 px in a 56 px button, about 29 px in a 64 px
        // one.
        paintIcon(p, _icon, QRectF(rect()), width() * 0.45, Qt::white);
    }

private:
    Icon _icon;
    CallFill _fill;
    int _diameter;
};

// A round button above its label; the whole column is the tap target.
class CallLabelledButton : public Pressable {
public:
    CallLabelledButton(Icon icon, CallText label, CallFill fill, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _label(label)
        , _fill(fill)
    {
        setBorderRadius(12);
        // The height covers the disc, which ends at y 62, and the label, which runs from 68 to 88;
        // paintEvent() uses these same fixed positions, so change them together.
        setFixedSize(96, 92);
        setCursor(Qt::PointingHandCursor);
        // The drawn label is read from the catalogue on each paint and needs only update(). The
        // tooltip also gives the full text when the label is elided.
        onLanguageChange(this, [this] {
            setToolTip((appStrings().*_label)());
            update();
        });
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc((width() - 60) / 2.0, 2, 60, 60);
        p.setPen(Qt::NoPen);
        p.setBrush(callButtonFill(this, _fill));
        p.drawEllipse(disc);
        paintIcon(p, _icon, disc, 28, Qt::white);
        QFont f = font();
        f.setPixelSize(textPx(13));
        p.setFont(f);
        p.setPen(QColor(255, 255, 255, 220));
        const QRect words(0, 68, width(), 20);
        p.drawText(words, Qt::AlignCenter,
                   QFontMetrics(f).elidedText((appStrings().*_label)(), Qt::ElideRight, width()));
    }

private:
    Icon _icon;
    CallText _label;
    CallFill _fill;
};

// The key for what rebuild() would build, for example "ringing:1:0" for an audio call still
// awaiting its offer. Every controller value that rebuild() reads must be part of it; one left out
// could change without the row following.
QString callControlsShape(const CallController& call)
{
    switch (call.state()) {
    case CallState::ringing:
        return QStringLiteral("ringing:%1:%2").arg(call.awaitingOffer()).arg(call.videoCall());
    case CallState::dialling:
    case CallState::active:
        // The state itself is included because dialling and active differ: More exists only in an
        // active call, and the camera button gets its tap action only there.
        return QStringLiteral("running:%1:%2:%3:%4")
            .arg(int(call.state()))
            .arg(call.muted())
            .arg(call.cameraOn())
            .arg(call.switchingMedia());
    default:
        // Any other state gives one shared key, for which rebuild() clears the row and adds
        // nothing.
        return QStringLiteral("none");
    }
}

}  // namespace

// --- CallControls ---

CallControls::CallControls(CallController& call, QWidget* parent)
    : QWidget(parent)
    , _call(call)
{
    setObjectName(QStringLiteral("call controls"));
    connect(&call, &ChangeNotifier::changed, this, &CallControls::rebuild);
    rebuild();
}

// The height of 96 fits both layouts: the 92 px labelled columns, and the 64 px end button with
// the capsule's 10 px above and below it, 84 in all.
QSize CallControls::sizeHint() const { return {480, 96}; }

QStringList CallControls::buttonNames() const
{
    QStringList names;
    for (QWidget* b : _buttons)
        names << b->objectName();
    return names;
}

// Gives null when the current state has no such button. The pointer is good only until the next
// rebuild that finds a new key, since that deletes the whole row.
QWidget* CallControls::button(const QString& name) const
{
    for (QWidget* b : _buttons)
        if (b->objectName() == name)
            return b;
    return nullptr;
}

// Runs on each `changed` signal and replaces the row only for a new key, so a change the row does
// not show, such as a new volume, leaves the buttons alone. The order of appending to `_buttons`
// is the order on screen, and the object names are what button() and place() go by.
void CallControls::rebuild()
{
    const QString shape = callControlsShape(_call);
    if (shape == _shape)
        return;
    _shape = shape;
    qDeleteAll(_buttons);
    _buttons.clear();
    CallController* call = &_call;
    if (_call.state() == CallState::ringing) {
        // Before the offer has arrived only Decline is shown. When awaitingOffer() turns false the
        // key changes, and the row is built again with Answer and Silence around it.
        if (!_call.awaitingOffer()) {
            auto* answer = new CallLabelledButton(_call.videoCall() ? callIconVideocam : callIconPhone,
                                                  &AppLocalizations::callAnswer, &KestuSkin::success, this);
            answer->setObjectName(QStringLiteral("answer"));
            answer->setOnTap([call] { runLogged(call->accept(), QStringLiteral("call: answer")); });
            _buttons << answer;
        }
        auto* decline = new CallLabelledButton(callIconEnd, &AppLocalizations::callDecline, &KestuSkin::danger, this);
        decline->setObjectName(QStringLiteral("decline"));
        decline->setOnTap([call] { runLogged(call->decline(), QStringLiteral("call: decline")); });
        _buttons << decline;
        if (!_call.awaitingOffer()) {
            auto* quiet = new CallLabelledButton(callIconSilence, &AppLocalizations::callQuiet, nullptr, this);
            quiet->setObjectName(QStringLiteral("silence"));
            quiet->setOnTap([call] { call->hideRing(); });
            _buttons << quiet;
        }
    } else if (_call.state() == CallState::dialling || _call.state() == CallState::active) {
        // Icon and fill are fixed when the button is made; muting changes the key, so the next
        // rebuild brings the other icon and the accent fill.
        auto* mic = new CallRoundButton(_call.muted() ? callIconMicOff : callIconMic, &AppLocalizations::callMic,
                                        _call.muted() ? &KestuSkin::accent : nullptr, callButton, this);
        mic->setObjectName(QStringLiteral("mic"));
        mic->setOnTap([call] { call->toggleMute(); });
        _buttons << mic;
        auto* camera = new CallRoundButton(_call.cameraOn() ? callIconVideocam : callIconVideocamOff,
                                           &AppLocalizations::callCamera, _call.cameraOn() ? &KestuSkin::accent : nullptr,
                                           callButton, this);
        camera->setObjectName(QStringLiteral("camera"));
        // Shown while dialling, usable once the call runs and no switch is under way.
        if (_call.state() == CallState::active && !_call.switchingMedia())
            camera->setOnTap([call] { runLogged(call->setCameraOn(!call->cameraOn()), QStringLiteral("call: camera")); });
        _buttons << camera;
        if (_call.state() == CallState::active) {
            auto* more = new CallRoundButton(callIconMore, &AppLocalizations::appsMore, nullptr, callButton, this);
            more->setObjectName(QStringLiteral("more"));
            QPointer<CallControls> self(this);
            // The widget is passed on only so that showCallOptions() can find the window to open
            // over.
            more->setOnTap([self, call] {
                if (self)
                    showCallOptions(*call, self);
            });
            _buttons << more;
        }
        auto* end = new CallRoundButton(callIconEnd, &AppLocalizations::commonEnd, &KestuSkin::danger, callEndButton, this);
        end->setObjectName(QStringLiteral("end"));
        end->setOnTap([call] { runLogged(call->hangUp(), QStringLiteral("call: hang up")); });
        _buttons << end;
    }
    // Children added to a parent that is already visible stay hidden until they are shown
    // explicitly.
    for (QWidget* b : _buttons)
        b->show();
    place();
    // The capsule is painted by this widget and not by the buttons, so it must be redrawn when the
    // row changes.
    update();
}

void CallControls::resizeEvent(QResizeEvent*) { place(); }

// place() mirrors positions by hand, so a switch of reading direction has to run it again.
void CallControls::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
}

// Positions the buttons for the current state, without a layout. It relies on rebuild() having
// filled `_buttons` for that same state: outside ringing each entry is cast to CallRoundButton,
// which the labelled ringing buttons are not.
void CallControls::place()
{
    if (_buttons.isEmpty())
        return;
    if (_call.state() == CallState::ringing) {
        // Spread evenly across a centred row.
        const int n = int(_buttons.size());
        // Each button gets a slot of up to 120 px and sits at its middle. With three buttons in a
        // width of 480, span is 360 and x0 is 60, so the centres fall at 120, 240 and 360, and the
        // 96 px columns start at 72, 192 and 312.
        const int span = std::min(width(), 120 * n);
        const int x0 = (width() - span) / 2;
        for (int i = 0; i < n; ++i) {
            QWidget* b = _buttons[i];
            const int cx = x0 + span * (2 * i + 1) / (2 * n);
            // A right-to-left language reads the row from the right.
            const int x = isRightToLeft() ? width() - cx - b->width() / 2 : cx - b->width() / 2;
            b->move(x, (height() - b->height()) / 2);
        }
        return;
    }
    // One capsule; the whole row shrinks when the window is narrow.
    int natural = 24 + callRowGap * int(_buttons.size() - 1);
    for (QWidget* b : _buttons)
        natural += static_cast<CallRoundButton*>(b)->diameter() == callEndButton ? callEndButton : callButton;
    // A new row of four buttons is 24 + 3 * 14 + 3 * 56 + 64 = 298 wide. In a width of 480 the
    // scale stays 1 and the first button starts at 91 + 12 = 103; in a width of 173 the scale is
    // 149 / 298 = 0.5 and it starts at 12 + 6 = 18.
    const double scale = std::min(1.0, (width() - 24.0) / natural);
    int x = int((width() - natural * scale) / 2 + 12 * scale);
    for (QWidget* b : _buttons) {
        auto* round = static_cast<CallRoundButton*>(b);
        // The full size comes from the name because diameter() holds the last scaled size; scaling
        // that again would make the button smaller with each pass.
        const int full = round->objectName() == QLatin1String("end") ? callEndButton : callButton;
        // The floor of 24 px also keeps the size positive when the widget is narrower than 24 px
        // and the scale turns negative.
        round->setDiameter(std::max(24, int(full * scale)));
        // `x` always counts from the reading side; only the final position is mirrored, so the
        // advance below is the same for both directions.
        round->move(isRightToLeft() ? width() - x - round->width() : x, (height() - round->height()) / 2);
        x += round->width() + int(callRowGap * scale);
    }
}

void CallControls::paintEvent(QPaintEvent*)
{
    // The ringing columns stand without a capsule. The check for an empty row must come first, as
    // front() and back() need at least one button.
    if (_buttons.isEmpty() || _call.state() == CallState::ringing)
        return;
    QRect span = _buttons.front()->geometry().united(_buttons.back()->geometry());
    for (QWidget* b : _buttons)
        span = span.united(b->geometry());
    // The capsule is derived from where place() put the buttons, so it shrinks with them. Around a
    // full-size end button it is 84 px high, with ends rounded by half of that.
    const QRectF capsule = QRectF(span).adjusted(-12, -10, 12, 10);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
}

// --- CallVolume ---

namespace {

// Builds one row and hands its parts back through the reference parameters. The names "icon" and
// "percent" matter: CallVolume keeps only the sliders and finds the labels by these names later.
QWidget* callVolumeRow(const QString& name, const QString& tip, QSlider*& slider, QLabel*& icon, QLabel*& text,
                       QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setToolTip(tip);
    icon->setFixedSize(28, 28);
    line->addWidget(icon);
    slider = new QSlider(Qt::Horizontal, row);
    // Forty steps of 0.05 cover 0 to 2.0, and a page step moves 10 %. The factor 20 in
    // callVolumeShow() and in the slider's handler depends on this range.
    slider->setRange(0, 40);
    slider->setSingleStep(1);
    slider->setPageStep(2);
    line->addWidget(slider, 1);
    text = new QLabel(row);
    text->setObjectName(QStringLiteral("percent"));
    text->setMinimumWidth(48);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(text);
    return row;
}

// Brings one row in line with the controller's value, where 1.0 is step 20. A value of exactly 0
// swaps the row's own icon for the muted one.
void callVolumeShow(QSlider* slider, QLabel* icon, QLabel* text, double value, Icon on, const QColor& tone)
{
    // Without the blocker, setValue() would emit valueChanged and send the displayed value back to
    // the controller as if the user had moved the slider.
    const QSignalBlocker quiet(slider);
    // Rounding and not truncating keeps 0.35 on step 7 even if the product comes out slightly
    // below 7.
    slider->setValue(int(std::lround(value * 20)));
    text->setText(callVolumeText(value));
    const Icon shown = value == 0 ? callIconVolumeOff : on;
    // The pixmap does not tell which icon it shows, so the code is kept as a readable property.
    icon->setProperty("iconCode", int(shown.code));
    // Twice the pixels with a device pixel ratio of 2: the painter still works in 28 by 28 units,
    // and the icon stays sharp on dense screens.
    QPixmap picture(28 * 2, 28 * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, shown, QRectF(0, 0, 28, 28), 22, tone);
    // Painting has to end before the pixmap is handed to the label, which shares its data.
    p.end();
    icon->setPixmap(picture);
}

}  // namespace

CallVolume::CallVolume(CallController& call, QWidget* parent)
    : QWidget(parent)
    , _call(call)
{
    setObjectName(QStringLiteral("call volume"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const AppLocalizations& s = appStrings();
    // Both rows are built into the same two pointers, so after the second call they name the
    // stream row's labels and must not be used for the voice row.
    QLabel *icon = nullptr, *text = nullptr;
    QWidget* voiceRow = callVolumeRow(QStringLiteral("voice row"), s.voiceVolumeVoice(), _voice, icon, text, this);
    column->addWidget(voiceRow);
    _streamRow = callVolumeRow(QStringLiteral("stream row"), s.voiceVolumeStream(), _stream, icon, text, this);
    column->addWidget(_streamRow);
    CallController* controller = &call;
    const auto follow = [](QSlider* slider, std::function<void(double)> set) {
        // Fires for drags, keys and clicks alike; step 7 becomes 0.35. The percentage label is not
        // touched here, it follows when the controller's `changed` runs refresh(). The tooltip
        // appears only while the handle is held.
        QObject::connect(slider, &QSlider::valueChanged, slider, [slider, set](int steps) {
            const double value = steps / 20.0;
            set(value);
            if (slider->isSliderDown())
                QToolTip::showText(QCursor::pos(), callVolumeText(value), slider);
        });
    };
    follow(_voice, [controller](double v) { controller->setPeerVolume(v); });
    follow(_stream, [controller](double v) { controller->setStreamVolume(v); });
    connect(&call, &ChangeNotifier::changed, this, &CallVolume::refresh);
    // The icons and percentages are drawn in the skin's text tone.
    onSkinChange(this, [this] { refresh(); });
    onLanguageChange(this, [this, voiceRow] {
        const AppLocalizations& strings = appStrings();
        voiceRow->findChild<QLabel*>(QStringLiteral("icon"))->setToolTip(strings.voiceVolumeVoice());
        _streamRow->findChild<QLabel*>(QStringLiteral("icon"))->setToolTip(strings.voiceVolumeStream());
    });
}

void CallVolume::refresh()
{
    const QColor tone = skinOf(this).text;
    // The voice row is not kept as a field and is reached as the slider's parent. The stream row
    // is brought up to date even while hidden, so it is already right when it appears.
    for (auto [row, slider, value, on] : {std::tuple{static_cast<QWidget*>(_voice->parentWidget()), _voice,
                                                     _call.peerVolume(), callIconVolumeUp},
                                          std::tuple{_streamRow, _stream, _call.streamVolume(), callIconScreen}}) {
        callVolumeShow(slider, row->findChild<QLabel*>(QStringLiteral("icon")),
                       row->findChild<QLabel*>(QStringLiteral("percent")), value, on, tone);
        row->findChild<QLabel*>(QStringLiteral("percent"))
            ->setStyleSheet(QStringLiteral("color: %1;").arg(tone.name()));
    }
    _streamRow->setVisible(_call.peerSharingScreen());
}

// --- the options sheet ---

namespace {

// A tile of the options sheet: leading icon and title; inert without action.
class CallOptionTile : public Pressable {
public:
    CallOptionTile(Icon icon, CallText title, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
        , _title(title)
    {
        setBorderRadius(10);
        setFixedHeight(48);
        followSkin(this);
        onLanguageChange(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        // Laid out left to right, mirrored whole for a right-to-left reading.
        const auto visual = [this](const QRect& box) { return QStyle::visualRect(layoutDirection(), rect(), box); };
        const auto align = [this](Qt::Alignment side) {
            // visualAlignment() marks its result as absolute, so the painter does not mirror the
            // side a second time.
            return int(QStyle::visualAlignment(layoutDirection(), side | Qt::AlignVCenter));
        };
        paintIcon(p, _icon, QRectF(visual(QRect(4, 0, 40, height()))), 22, skin.text);
        QFont f = font();
        f.setPixelSize(textPx(15));
        p.setFont(f);
        p.setPen(skin.text);
        p.drawText(visual(QRect(52, 0, width() - 56, height())), align(Qt::AlignLeft), (appStrings().*_title)());
        if (!_trailing.isEmpty()) {
            p.setPen(skin.subtext);
            p.drawText(visual(QRect(52, 0, width() - 64, height())), align(Qt::AlignRight), _trailing);
        }
    }
    void changeEvent(QEvent* event) override
    {
        Pressable::changeEvent(event);
        if (event->type() == QEvent::LayoutDirectionChange)
            update();
    }

public:
    // The text is only painted, so the property is what makes it readable from outside.
    void setTrailing(const QString& text)
    {
        _trailing = text;
        setProperty("trailing", text);
        update();
    }

private:
    Icon _icon;
    CallText _title;
    QString _trailing;
};

}  // namespace

CallOptionsSheet::CallOptionsSheet(CallController& call, QWidget* window)
    : WindowModal(window, {true, 520, 22}, 0)
    , _call(call)
{
    setObjectName(QStringLiteral("call options"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 10, 20, 18);
    column->setSpacing(10);
    auto* handle = new QWidget(card());
    handle->setObjectName(QStringLiteral("drag handle"));
    handle->setFixedSize(40, 4);
    followSkinStyle(handle, [](const KestuSkin& skin) {
        return QStringLiteral("background: %1; border-radius: 2px;").arg(skin.subtext.name());
    });
    column->addWidget(handle, 0, Qt::AlignHCenter);
    _volume = new CallVolume(call, card());
    column->addWidget(_volume);
    auto* screen = new CallOptionTile(call.sharingScreen() ? callIconStopScreen : callIconScreen, &AppLocalizations::callScreen,
                                     card());
    screen->setObjectName(QStringLiteral("screen"));
    screen->setOnTap([this] {
        // Window and controller are copied to locals because answer(0) closes this sheet; nothing
        // after that call may go through `this`. Closing first also means the picker opens over
        // the window and not over the sheet.
        QPointer<QWidget> window(parentWidget());
        CallController& call = _call;
        answer(0);
        runLogged(callToggleScreen(call, window), QStringLiteral("call: screen share"));
    });
    _screen = screen;
    column->addWidget(_screen);
    auto* quality = new CallOptionTile(callIconHighQuality, &AppLocalizations::screenShareQuality, card());
    quality->setObjectName(QStringLiteral("stream quality"));
    quality->setOnTap([this] {
        QPointer<QWidget> window(parentWidget());
        // The reference names the controller itself and not the sheet's field, so the menu's
        // callback can go on using it after the sheet has closed.
        CallController& call = _call;
        answer(0);
        if (window)
            runLogged(showScreenShareQualityMenu(
                          window, [&call](ScreenShareQuality q) { return call.setScreenQuality(q); },
                          call.screenQuality()),
                      QStringLiteral("call: stream quality"));
    });
    _quality = quality;
    column->addWidget(_quality);
    connect(&call, &ChangeNotifier::changed, this, &CallOptionsSheet::refresh);
    open();
    // Comes last because refresh() uses the volume and both tiles without a null check. If the
    // call is no longer active by now, this first pass already starts the closing.
    refresh();
}

// The screen tile stays visible but disabled during a media switch. The quality tile appears only
// for a share that is running, has its track and is not being switched.
void CallOptionsSheet::refresh()
{
    _screen->setEnabled(!_call.switchingMedia());
    _quality->setVisible(_call.sharingScreen() && !_call.switchingMedia() && _call.screenTrack() &&
                         _call.state() == CallState::active);
    // The field is a plain QWidget because the tile class is private to this source; the
    // constructor stores nothing but a CallOptionTile in it.
    static_cast<CallOptionTile*>(_quality)->setTrailing(screenShareLabel(_call.screenQuality()));
    if (_call.state() == CallState::active || _closing)
        return;
    // The call left `active`: the sheet empties and closes after this frame.
    _closing = true;
    _volume->hide();
    _screen->hide();
    _quality->hide();
    // Deferred so the sheet is not closed in the middle of the signal or the constructor that got
    // here. With `this` as context, the timer is dropped if the sheet is destroyed first.
    QTimer::singleShot(0, this, [this] { answer(0); });
}

// The window is held weakly, by value, since it may go away while the coroutine waits; the
// controller is held by reference and must live until the coroutine ends.
QCoro::Task<void> callToggleScreen(CallController& call, QPointer<QWidget> window)
{
    // Stopping is handled before the window is checked, because only the picker needs a window.
    if (call.sharingScreen()) {
        auto stopping = call.setScreenOn(false);
        co_await stopping;
        co_return;
    }
    if (!window)
        co_return;
    auto picking = pickScreenSource(window);
    const std::optional<QString> source = co_await picking;
    // A dismissed picker leaves sharing off; so does a call that ended meanwhile.
    if (!source || call.state() != CallState::active)
        co_return;
    auto starting = call.setScreenOn(true, *source);
    co_await starting;
}

// Constructing the sheet is enough to show it, since its constructor calls open(). `from` must not
// be null; it may be any widget inside the window.
CallOptionsSheet* showCallOptions(CallController& call, QWidget* from)
{
    QWidget* window = from->window();
    return new CallOptionsSheet(call, window);
}

}  // namespace kestu
