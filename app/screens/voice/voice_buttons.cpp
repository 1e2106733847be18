/*
 * Holds the controls of a voice room: the row of own buttons, the watch mark, the dock pill, the
 * volume sliders and the coroutines behind them. Most widgets follow the VoiceRoomModel: its
 * `changed` signal makes them read the state again, a tap calls the model, and the result comes
 * back through the same signal. The watch mark is the exception, fixed when it is built. Widgets
 * and coroutines refer to the model without owning it, so it must outlive them. Context widgets
 * are held by QPointer because they may go during a wait.
 */
#include "app/screens/voice/voice_buttons.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/user.h"
#include "app/screens/call/screen_picker.h"
#include "app/screens/call/screen_share_menu.h"
#include "app/screens/shell/island_dock.h"
#include "app/screens/voice/voice_grid.h"
#include "app/screens/voice/voice_room_model.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/toast.h"

namespace kestu {

// --- VoiceIconButton ---

VoiceIconButton::VoiceIconButton(Icon icon, double iconSize, QColor color, const QString& tooltip, Callback onTap,
                                 QWidget* parent)
    : Pressable(parent)
    , _icon(icon)
    , _iconSize(iconSize)
    , _color(color)
{
    setCircle(true);
    // Leaves 6 pixels around the icon and rounds up: an icon of 18 gives a button of 30, one of
    // 18.5 gives 31.
    const int side = static_cast<int>(std::ceil(iconSize + 12));
    setFixedSize(side, side);
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setOnTap(std::move(onTap));
}

// Changes only what is painted; size and tooltip stay as the constructor set them.
void VoiceIconButton::setLook(Icon icon, QColor color)
{
    _icon = icon;
    _color = color;
    update();
}

void VoiceIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, _icon, QRectF(rect()), _iconSize, _color);
}

// --- MyVoiceRowButtons ---

MyVoiceRowButtons::MyVoiceRowButtons(VoiceRoomModel& model, double iconSize, QWidget* parent)
    : QWidget(parent)
    , _model(model)
    , _iconSize(iconSize)
{
    setObjectName(QStringLiteral("own voice buttons"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    connect(&model, &VoiceRoomModel::changed, this, &MyVoiceRowButtons::rebuild);
    // The buttons hold their colours and tooltips: made again on a skin step and in a new language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &MyVoiceRowButtons::rebuild);
    onSkinChange(this, [this] { rebuild(); });
}

// Works in three steps: list the buttons the model's state calls for, compare a text of their
// looks with the last one, and replace the widgets only if it differs.
void MyVoiceRowButtons::rebuild()
{
    // What one button needs. The name becomes its object name, by which button() finds it and
    // which shown() reports.
    struct Spec {
        const char* name;
        Icon icon;
        QColor color;
        QString tip;
        std::function<void()> tap;
    };
    std::vector<Spec> specs;
    const AppLocalizations& s = appStrings();
    const KestuSkin& skin = skinOf(this);
    VoiceRoomModel* model = &_model;
    // The taps start coroutines that may still run after this row is gone, so they get a guarded
    // pointer.
    QPointer<QWidget> self(this);
    // While video is changing over, the camera, screen and quality buttons are left out. Something
    // already on keeps its button even if publishing is no longer possible, so that it can still
    // be turned off.
    const bool busy = _model.videoBusy();
    const bool sharing = _model.screenOn();
    if (_model.videoAllowed() && !busy && (_model.cameraOn() || _model.canPublishVideo()))
        specs.push_back({"camera", _model.cameraOn() ? VoiceIcons::videocam : VoiceIcons::videocamOff,
                         _model.cameraOn() ? skin.accent : skin.subtext, s.voiceCamera(), [model, self] {
                             runLogged(toggleCamera(self, *model), QStringLiteral("voice: camera button"));
                         }});
    if (_model.screenAllowed() && !busy && (sharing || _model.canPublishScreen()))
        specs.push_back({"screen", sharing ? VoiceIcons::stopScreenShare : VoiceIcons::screenShare,
                         sharing ? skin.accent : skin.subtext, s.voiceShareScreen(), [model, self] {
                             runLogged(toggleScreenShare(self, *model), QStringLiteral("voice: screen button"));
                         }});
    if (sharing && !busy)
        specs.push_back({"quality", VoiceIcons::highQuality, skin.subtext,
                         s.screenShareQuality() + QStringLiteral(" \u00B7 ") + screenShareLabel(_model.screenQuality()),
                         [model, self] {
                             runLogged(chooseVoiceScreenQuality(self, *model), QStringLiteral("voice: quality button"));
                         }});
    // Does not depend on `busy`, so the sound of a running share can be muted while the video
    // changes over.
    if (sharing && _model.hasScreenAudio()) {
        const bool off = _model.screenAudioMuted();
        specs.push_back({"screen sound", off ? VoiceIcons::volumeOff : VoiceIcons::volumeUp,
                         off ? skin.subtext : skin.accent, s.voiceVolumeStream(), [model] {
                             runLogged(model->toggleScreenAudioMute(), QStringLiteral("voice: screen sound button"));
                         }});
    }
    const bool deaf = _model.deafened();
    // This button and the next are added without a condition, so the row is never empty.
    specs.push_back({"deafen", deaf ? VoiceIcons::headsetOff : VoiceIcons::headset, deaf ? skin.danger : skin.subtext,
                     deaf ? s.voiceUndeafen() : s.voiceDeafen(), [model] { model->toggleDeafened(); }});
    specs.push_back({"leave", VoiceIcons::callEnd, skin.danger, s.commonLeave(),
                     [model] { runLogged(model->leave(), QStringLiteral("voice: leave from the own row")); }});

    // The model changes many times a second while people speak; the buttons
    // are made again only when what they show changes.
    QString look;
    // Builds a text of name, icon, colour and tooltip for each button. Turning the camera on
    // changes its icon and colour, a new language the tooltips, and either makes the texts differ.
    // The taps can be left out, as they capture only the model and this widget, which stay the
    // same.
    for (const Spec& spec : specs)
        look += QLatin1String(spec.name) + u'|' + QChar(spec.icon.code) + u'|' + QString::number(spec.color.rgba()) +
                u'|' + spec.tip + u';';
    if (_built && look == _look)
        return;
    _built = true;
    _look = look;

    auto* row = static_cast<QHBoxLayout*>(layout());
    // A tap on one of these buttons may be what led here, so they are hidden now and deleted once
    // control is back in the event loop.
    for (QWidget* old : findChildren<VoiceIconButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        row->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    for (Spec& spec : specs) {
        auto* b = new VoiceIconButton(spec.icon, _iconSize, spec.color, spec.tip, std::move(spec.tap), this);
        b->setObjectName(QLatin1String(spec.name));
        row->addWidget(b);
    }
}

// Reads the layout, not the children, because replaced buttons leave the layout at once but remain
// children until they are deleted.
QStringList MyVoiceRowButtons::shown() const
{
    QStringList names;
    for (int i = 0; i < layout()->count(); ++i)
        if (QWidget* w = layout()->itemAt(i)->widget())
            names << w->objectName();
    return names;
}

VoiceIconButton* MyVoiceRowButtons::button(const QString& name) const
{
    return findChild<VoiceIconButton*>(name, Qt::FindDirectChildrenOnly);
}

// --- VoiceWatchButton ---

VoiceWatchButton::VoiceWatchButton(std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , _hasAction(bool(action))
{
    // `_hasAction` is set in the initialiser list, before `action` is moved into the button below.
    setObjectName(QStringLiteral("watch"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const AppLocalizations& s = appStrings();
    const QColor tone = skinOf(this).success;
    QWidget* mark = nullptr;
    if (_hasAction) {
        mark = new VoiceIconButton(VoiceIcons::screenShare, 18, tone, s.voiceWatchStream(), std::move(action), this);
    } else {
        // The bare mark: no button, only its tooltip.
        auto* bare = new QLabel(this);
        // 60 by 60 pixels at a ratio of 2 make a picture of 30 by 30, the size of a
        // VoiceIconButton with an icon of 18, so both forms of the mark take the same room. The
        // painter works in the 30 by 30 coordinates.
        QPixmap picture(30 * 2, 30 * 2);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, VoiceIcons::screenShare, QRectF(0, 0, 30, 30), 18, tone);
        // The painter has to finish with the pixmap before the label takes it.
        p.end();
        bare->setPixmap(picture);
        bare->setToolTip(s.voiceStopSharing());
        mark = bare;
    }
    mark->setObjectName(QStringLiteral("mark"));
    row->addWidget(mark);
}

// --- the operations ---

QCoro::Task<bool> voiceMayStream(VoiceRoomModel& model, QString refusal, bool screen)
{
    // An empty answer from the model is the permission. A reason only decides that the result is
    // false; the toast shows the caller's `refusal` text, not the reason.
    auto asking = model.askToStream(screen);
    const std::optional<QString> reason = co_await asking;
    if (!reason)
        co_return true;
    showAppToast(refusal);
    co_return false;
}

QCoro::Task<void> toggleCamera(QPointer<QWidget> context, VoiceRoomModel& model)
{
    Q_UNUSED(context);
    // Turning off needs no permission, so this path skips the question to the model.
    if (model.cameraOn()) {
        co_await model.setCameraOn(false);
        co_return;
    }
    auto asking = voiceMayStream(model, appStrings().voiceServerBusy(), false);
    if (!co_await asking)
        co_return;
    co_await model.setCameraOn(true);
    // Still in the room and the camera still off: none could be opened. Said,
    // or the press looks as if it did nothing.
    if (!model.cameraOn() && !model.videoBusy() && model.status() == VoiceRoomStatus::joined)
        showAppToast(appStrings().composeCameraError());
}

QCoro::Task<void> toggleScreenShare(QPointer<QWidget> context, VoiceRoomModel& model)
{
    // Stopping comes before the context check, so a share can be ended even when the widget that
    // asked is gone.
    if (model.screenOn()) {
        co_await model.setScreenOn(false, QString());
        co_return;
    }
    if (!context)
        co_return;
    // The source first: a refusal of the guard comes after the picker closed.
    auto picking = pickScreenSource(context);
    // No source means the picker was left without a choice; the share is then dropped without a
    // message.
    const std::optional<QString> source = co_await picking;
    if (!source)
        co_return;
    auto asking = voiceMayStream(model, appStrings().voiceServerBusy(), true);
    if (!co_await asking)
        co_return;
    co_await model.setScreenOn(true, *source);
}

QCoro::Task<void> chooseVoiceScreenQuality(QPointer<QWidget> context, VoiceRoomModel& model)
{
    if (!context)
        co_return;
    VoiceRoomModel* m = &model;
    // The menu gets the current quality and a callback that passes the new one to the model.
    co_await showScreenShareQualityMenu(
        context, [m](ScreenShareQuality q) { return m->setScreenQuality(q); }, model.screenQuality());
}

QCoro::Task<void> watchVoiceStream(QPointer<QWidget> context, VoiceRoomModel& model, std::int64_t user)
{
    // An empty answer means the stream is being watched. A failure is put into words only while
    // the context still exists.
    auto watching = model.watchStream(user);
    const std::optional<QString> reason = co_await watching;
    if (!reason || !context)
        co_return;
    const AppLocalizations& s = appStrings();
    // "viewers" is the one reason with its own text; any other is shown as an unavailable stream.
    showAppToast(*reason == QLatin1String("viewers") ? s.voiceViewerLimit() : s.voiceStreamUnavailable());
}

// --- VoiceDock ---

VoiceDock::VoiceDock(VoiceRoomModel& model, bool compact, bool labelWhenCompact, std::function<void()> onTap,
                     QWidget* parent)
    : QWidget(parent)
    , _model(model)
    , _compact(compact)
    , _labelWhenCompact(labelWhenCompact)
    , _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("voice"));
    connect(&model, &VoiceRoomModel::changed, this, &VoiceDock::rebuild);
    // The pill's colours, label and tooltips are handed to its parts: it is
    // built again in a new skin or language.
    onSkinChange(this, [this] { rebuild(); });
    onLanguageChange(this, [this] { rebuild(); });
}

// Takes the old pill away and builds a new one while the room is joining or joined. In any other
// state no pill is left and the size hint falls to zero. Unlike the row of own buttons, nothing is
// compared first, so each change of the model makes a new pill.
void VoiceDock::rebuild()
{
    // A focused part that is taken away would pass the focus on as if by Tab,
    // ringing the next control; the focus is kept for the pill built anew.
    QWidget* focused = QApplication::focusWidget();
    // Has to be worked out before the old pill goes, since the focused widget is one of its
    // descendants.
    const bool hadFocus = _dock && focused && _dock->isAncestorOf(focused);
    if (hadFocus)
        focused->clearFocus();
    // The old pill may hold the very button whose tap led here, so its deletion waits for the
    // event loop. The pointer is cleared now so that nothing reaches the old pill through it.
    if (_dock) {
        _dock->hide();
        _dock->deleteLater();
        _dock = nullptr;
    }
    // Cleared first, so count() does not keep an old number when the pill is gone or the room has
    // become small.
    _count.reset();
    const VoiceRoomStatus status = _model.status();
    if (status != VoiceRoomStatus::joining && status != VoiceRoomStatus::joined) {
        // Tells the surrounding layout to ask for the size hint again, which is now zero.
        updateGeometry();
        return;
    }
    const AppLocalizations& s = appStrings();
    const KestuSkin& skin = skinOf(this);
    // One measure for the pill's height and its round buttons: 40 when compact, otherwise 50.
    const double z = _compact ? 40 : 50;
    VoiceRoomModel* model = &_model;

    IslandButton::Options lead;
    lead.size = z;
    lead.icon = VoiceIcons::equalizer;
    lead.color = skin.success;

    IslandDock::Options parts;
    parts.height = z;
    parts.leading = new IslandButton(lead);
    if (!_compact || _labelWhenCompact) {
        if (status == VoiceRoomStatus::joining) {
            parts.label = s.voiceConnecting();
        } else {
            // The room may be unknown or have no title; both end in an empty `title`, and the
            // label then offers the way back instead.
            const std::optional<Chat> room = _model.room();
            const QString title = room ? QString::fromStdString(room->title()) : QString();
            parts.label = title.isEmpty() ? s.voiceDockReturn() : title;
        }
    }
    const std::size_t members = _model.members().size();
    // The number appears from four members on: with three there is no label and count() is empty,
    // with four both say 4.
    if (members > 3) {
        _count = static_cast<int>(members);
        auto* count = new QLabel(QString::number(members));
        count->setObjectName(QStringLiteral("count"));
        QFont f = count->font();
        f.setPixelSize(textPx(13));
        f.setBold(true);
        count->setFont(f);
        QPalette pal = count->palette();
        // 70 % of the dock's text tone: white on the dark glass, and still
        // readable on a light skin's.
        QColor tone = skin.dark ? QColor(Qt::white) : skin.text;
        tone.setAlphaF(0.7);
        pal.setColor(QPalette::WindowText, tone);
        count->setPalette(pal);
        count->setContentsMargins(2, 0, 4, 0);
        parts.buttons.push_back(count);
    }
    IslandButton::Options mic;
    mic.size = z;
    // The icon shows the present state and the tooltip what a press will do: a muted microphone
    // has the crossed icon and the text for unmuting.
    mic.icon = _model.muted() ? VoiceIcons::micOff : VoiceIcons::mic;
    mic.tooltip = _model.muted() ? s.commonUnmute() : s.commonMute();
    if (!_model.muteBusy())
        mic.onTap = [model] { runLogged(model->toggleMute(), QStringLiteral("voice: mute from the dock")); };
    auto* micButton = new IslandButton(mic);
    micButton->setObjectName(QStringLiteral("mic"));
    parts.buttons.push_back(micButton);
    IslandButton::Options leave;
    leave.size = z;
    leave.icon = VoiceIcons::callEnd;
    leave.color = skin.danger;
    leave.tooltip = s.commonLeave();
    leave.onTap = [model] { runLogged(model->leave(), QStringLiteral("voice: leave from the dock")); };
    auto* leaveButton = new IslandButton(leave);
    leaveButton->setObjectName(QStringLiteral("leave"));
    parts.trailing = leaveButton;
    parts.onTap = _onTap;
    _dock = new IslandDock(parts, this);
    // The dock has no layout, so the pill is fitted by hand, here and in resizeEvent().
    _dock->setGeometry(rect());
    _dock->show();
    // The focus goes to the first pressable part of the new pill, which need not be the control
    // that held it before.
    if (hadFocus)
        if (auto* first = _dock->findChild<Pressable*>())
            first->setFocus(Qt::OtherFocusReason);
    // The new pill may differ in width, for instance when a label or count has come or gone, so
    // the layout must measure again.
    updateGeometry();
}

std::optional<QString> VoiceDock::label() const
{
    auto* dock = qobject_cast<IslandDock*>(_dock);
    // Empty both without a pill and with a compact pill that carries no label.
    if (!dock || !dock->label())
        return std::nullopt;
    return dock->label()->text();
}

std::optional<int> VoiceDock::count() const { return _count; }

QSize VoiceDock::sizeHint() const
{
    auto* dock = qobject_cast<IslandDock*>(_dock);
    if (!dock)
        return {0, 0};
    // The pill's row leaves its label out; the dock wants room for it.
    QSize size = dock->sizeHint();
    // A label 80 wide adds 96 to the pill's own width: the text and 16 of spacing.
    if (dock->label())
        size.rwidth() += dock->label()->sizeHint().width() + 16;
    return size;
}

void VoiceDock::resizeEvent(QResizeEvent*)
{
    if (_dock)
        _dock->setGeometry(rect());
}

// --- VoiceVolumeSlider ---

VoiceVolumeSlider::VoiceVolumeSlider(VoiceRoomModel& model, std::int64_t user, bool stream, bool onDark,
                                     QWidget* parent)
    : QWidget(parent)
    , _model(model)
    , _user(user)
    , _stream(stream)
    , _onDark(onDark)
{
    setObjectName(stream ? QStringLiteral("stream volume") : QStringLiteral("voice volume"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    _slider = new QSlider(Qt::Horizontal, this);
    // One step is a twentieth of full volume: 20 stands for 1.0, 30 for 1.5 and the end at 40 for
    // 2.0. A page step of 2 is therefore a tenth.
    _slider->setRange(0, 40);
    _slider->setSingleStep(1);
    _slider->setPageStep(2);
    _slider->setFixedWidth(150);
    _percent = new QLabel(this);
    _percent->setObjectName(QStringLiteral("percent"));
    // The fixed width keeps the row from shifting as the number gains or loses digits.
    _percent->setFixedWidth(44);
    _percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Reacts to any change of the slider's value, by hand or by code, which is why refresh() has
    // to silence the slider while it sets it.
    connect(_slider, &QSlider::valueChanged, this, [this](int steps) { set(steps / 20.0); });
    connect(&model, &VoiceRoomModel::changed, this, &VoiceVolumeSlider::refresh);
    // The toggle's and the percentage's tone come from the skin.
    onSkinChange(this, [this] { refresh(); });
    row->addWidget(_slider);
    row->addWidget(_percent);
}

// Silence wins over the stored volumes, and it covers the member's stream as well as the voice.
double VoiceVolumeSlider::value() const
{
    if (_model.isSilenced(_user))
        return 0;
    return _stream ? _model.streamVolumeOf(_user) : _model.volumeOf(_user);
}

QString VoiceVolumeSlider::percentText() const { return _percent->text(); }

// Shared by the slider and the toggle. The volume is limited to 0 to 2 and sent to the model, for
// the stream or the voice as this slider was made. The silence can only be toggled, so it is
// checked first; without that, raising an audible member would silence them.
void VoiceVolumeSlider::set(double v)
{
    v = std::clamp(v, 0.0, 2.0);
    VoiceRoomModel* model = &_model;
    const std::int64_t user = _user;
    if (_stream)
        runLogged(model->setStreamVolume(user, v), QStringLiteral("voice: stream volume"));
    else
        runLogged(model->setVolume(user, v), QStringLiteral("voice: volume"));
    // Turning a silenced member up lifts the silence; 0 does not silence.
    if (v > 0 && model->isSilenced(user))
        model->toggleSilenced(user);
}

// Brings toggle, slider, percentage and colours in line with the model. The toggle is made on the
// first call and reused after that.
void VoiceVolumeSlider::refresh()
{
    const double v = value();
    const QColor tone = _onDark ? QColor(Qt::white) : skinOf(this).text;
    if (!_toggle) {
        // The toggle does not remember a volume: from 0.6 it goes to 0, and the next press gives
        // 1.0. For a silenced member the value reads 0, so a press sets 1.0 and lifts the silence.
        _toggle = new VoiceIconButton(VoiceIcons::volumeUp, 20, tone, QString(),
                                      [this] { set(value() == 0 ? 1.0 : 0.0); }, this);
        _toggle->setObjectName(QStringLiteral("toggle"));
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, _toggle);
    }
    _toggle->setLook(v == 0 ? VoiceIcons::volumeOff : VoiceIcons::volumeUp, tone);
    {
        // Without the blocker, setValue() would call set() and write the rounded step back to the
        // model: a volume of 0.33 becomes step 7 and would return as 0.35.
        const QSignalBlocker quiet(_slider);
        _slider->setValue(static_cast<int>(std::lround(v * 20)));
    }
    // Uses the model's volume, not the slider's step, so a value between two steps is not rounded
    // to one of them here.
    _percent->setText(voicePercent(v));
    QPalette pal = _percent->palette();
    pal.setColor(QPalette::WindowText, tone);
    _percent->setPalette(pal);
    if (_onDark)
        _slider->setStyleSheet(QStringLiteral(
            "QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,77); border-radius: 2px; }"
            "QSlider::sub-page:horizontal { background: white; border-radius: 2px; }"
            "QSlider::handle:horizontal { background: white; width: 14px; margin: -5px 0; border-radius: 7px; }"));
}

// --- the volume menu ---

namespace {

// The menu's one entry: rebuilt whenever the model changes, so a member who
// starts sharing grows the stream slider at once.
class VoiceVolumeMenuBody : public QWidget {
public:
    VoiceVolumeMenuBody(VoiceRoomModel& model, std::int64_t user)
        : _model(model)
        , _user(user)
    {
        setObjectName(QStringLiteral("voice volume menu"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(4);
        connect(&model, &VoiceRoomModel::changed, this, &VoiceVolumeMenuBody::rebuild);
        // The headings are texts of the catalogue: built again in a new language.
        onLanguageChange(this, [this] {
            // Sharing has not changed with the language, so without this reset rebuild() would
            // return early and keep the old headings.
            _built = false;
            rebuild();
        });
    }

private:
    // Runs on each model change but does its work only the first time and when sharing starts or
    // stops. In between the sliders stay in place and refresh themselves, so a drag is not cut off
    // by someone speaking.
    void rebuild()
    {
        const bool sharing = memberSharing();
        if (_built && sharing == _sharing)
            return;
        _built = true;
        _sharing = sharing;
        QLayoutItem* item = nullptr;
        // takeAt() hands the item to the caller, and deleting an item does not delete its widget,
        // so the two are disposed of separately. The widgets go later, as one of them may still be
        // handling an event.
        while ((item = layout()->takeAt(0))) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const AppLocalizations& s = appStrings();
        auto* column = static_cast<QVBoxLayout*>(layout());
        // With a single slider the heading names plain volume; once a stream slider joins it, the
        // heading says that this one is for the voice.
        column->addWidget(label(memberName() + QStringLiteral(" \u00B7 ") +
                                (sharing ? s.voiceVolumeVoice() : s.voiceVolume())));
        // The two flags are stream and dark background, so this slider sets the voice and the one
        // below, with true first, the stream.
        column->addWidget(new VoiceVolumeSlider(_model, _user, false, false, this));
        if (sharing) {
            column->addWidget(label(s.voiceVolumeStream()));
            column->addWidget(new VoiceVolumeSlider(_model, _user, true, false, this));
        }
        // Fits the body to one or two sliders after the change.
        adjustSize();
    }

    QLabel* label(const QString& text)
    {
        auto* l = new QLabel(text, this);
        l->setObjectName(QStringLiteral("label"));
        QFont f = l->font();
        f.setPixelSize(textPx(12));
        l->setFont(f);
        followSkinText(l, &KestuSkin::subtext);
        return l;
    }

    // A member who is not in the live list counts as not sharing, so the stream slider goes when
    // they leave.
    bool memberSharing() const
    {
        for (const VoiceRoomMember& m : _model.members())
            if (static_cast<std::int64_t>(m.user.id()) == _user)
                return m.screenOn;
        return false;
    }

    // Keeps the last name seen in the live list, so the heading still has one after the member has
    // left. The room's participant view is searched only if no name was ever found, and the result
    // is empty if that fails too.
    QString memberName()
    {
        for (const VoiceRoomMember& m : _model.members())
            if (static_cast<std::int64_t>(m.user.id()) == _user)
                return _name = displayName(m.user);
        // Not in the live list (any more): the name it had, else from presence.
        if (_name.isEmpty())
            if (const std::optional<Chat> room = _model.room())
                for (const VoiceRoomParticipantView& p : _model.inRoom(static_cast<std::int64_t>(room->id())))
                    if (static_cast<std::int64_t>(p.user.id()) == _user)
                        _name = displayName(p.user);
        return _name;
    }

    VoiceRoomModel& _model;
    std::int64_t _user;
    QString _name;
    bool _built = false;
    bool _sharing = false;
};

}  // namespace

QCoro::Task<void> showVoiceVolume(QPointer<QWidget> context, VoiceRoomModel& model, std::int64_t user,
                                  QPointF windowPos)
{
    if (!context)
        co_return;
    VoiceRoomModel* m = &model;
    // The closure holds the model's address and the user id by value. The body it makes stays
    // connected to the model, which must therefore live as long as the menu is open.
    co_await showPointerMenu(context, windowPos, [m, user](PointerMenu&) -> std::vector<QWidget*> {
        return {new VoiceVolumeMenuBody(*m, user)};
    });
}

}  // namespace kestu
