/*
 * Runs the settings pages for devices, microphone, talk keys, message sound, voice cues and bell.
 * A control writes its change to a shared store such as appSettings(), deviceChoice(), micGate()
 * or talkKeys(), and the store's changed signal brings the page back in line with the stored
 * values, mostly by rebuilding a section. soundReplace() does that swap and deletes the old
 * widgets later, because the change may come from one of them. Settings changes that arrive while
 * a slider is dragged skip the rebuild. The microphone test is stopped when the page hides or a
 * conversation goes live.
 */
#include "app/screens/settings/sound_settings.h"

#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include "app/bell/bell_store.h"
#include "app/calls/desktop_noise.h"
#include "app/calls/mic_gate.h"
#include "app/calls/mic_test.h"
#include "app/calls/talk_keys.h"
#include "app/calls/voice_cues.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/screens/settings/settings_pages.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/themed_dropdown.h"

namespace kestu {

namespace {

constexpr Icon soundIconSpeaker{0xe050};
constexpr Icon soundIconCamera{0xe04b};
constexpr Icon soundIconHearing{0xe023};
constexpr Icon soundIconStop{0xe047};
constexpr Icon soundIconBellOn{0xe7f7};
constexpr Icon soundIconBellOff{0xe7f6};

// A small grey footnote under a card.
QLabel* soundFootnote(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setContentsMargins(16, 6, 16, 10);
    QFont f = label->font();
    f.setPixelSize(textPx(12));
    label->setFont(f);
    // The colour is written with its alpha part, as #AARRGGBB, which Qt style sheets accept. The
    // plain name() would drop the alpha and turn a translucent grey opaque.
    followSkinStyle(label, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.subtext.name(QColor::HexArgb));
    });
    return label;
}

QLabel* soundTitle(const QString& text)
{
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setPixelSize(textPx(15));
    f.setWeight(QFont::Medium);
    label->setFont(f);
    followSkinStyle(label, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name(QColor::HexArgb));
    });
    return label;
}

// An icon glyph as a small widget.
class SoundIcon : public QWidget {
public:
    SoundIcon(Icon icon, QWidget* parent = nullptr)
        : QWidget(parent)
        , _icon(icon)
    {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, _icon, QRectF(rect()), 22, skinOf(this).text);
    }

private:
    Icon _icon;
};

// A device row: icon and title, and the dropdown at its end, half the row
// wide but 120 to 260 px.
class SoundDeviceRow : public QWidget {
public:
    SoundDeviceRow(Icon icon, const QString& title, ThemedDropdown* dropdown, QWidget* parent = nullptr)
        : QWidget(parent)
        , _dropdown(dropdown)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 12, 8);
        row->setSpacing(12);
        row->addWidget(new SoundIcon(icon));
        row->addWidget(soundTitle(title), 1);
        row->addWidget(dropdown);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The width is set by hand because it depends on the row's own width. A row of 400 px
        // gives 200, one of 200 px is raised from 100 to 120, and one of 600 px is cut from 300 to
        // 260.
        _dropdown->setFixedWidth(std::clamp(width() / 2, 120, 260));
        QWidget::resizeEvent(event);
    }

private:
    ThemedDropdown* _dropdown;
};

// The hear-yourself button: icon and text in the accent tone.
class SoundTestButton : public Pressable {
public:
    explicit SoundTestButton(QWidget* parent = nullptr)
        : Pressable(parent)
    {
        setBorderRadius(10);
        setFixedHeight(40);
    }
    // Sets icon, text and enabled state in one go. It hides QWidget::show() by name, so a plain
    // show() can't be called through this type; the button becomes visible with the parent that
    // its layout gives it.
    void show(Icon icon, const QString& text, bool enabled)
    {
        _icon = icon;
        _text = text;
        setEnabled(enabled);
        update();
    }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Pressable::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        QColor tone = isEnabled() ? skin.accent : skin.subtext;
        // The background is the text's own colour at 14 percent, so a disabled button turns grey
        // as a whole.
        QColor fill = tone;
        fill.setAlphaF(0.14);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        QFont f = font();
        f.setPixelSize(textPx(15));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        const int textWidth = QFontMetrics(f).horizontalAdvance(_text);
        // Icon, gap and text are centred as one block. In a button 300 px wide with a text of 100
        // px the block takes 130, so it starts at x 85: the icon fills 85 to 107 and the text
        // begins at 115, which is the x + 30 below.
        const int total = 22 + 8 + textWidth;
        const int x = (width() - total) / 2;
        paintIcon(p, _icon, QRectF(x, (height() - 22) / 2.0, 22, 22), 20, tone);
        p.setPen(tone);
        p.drawText(QRect(x + 30, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
    }

private:
    Icon _icon;
    QString _text;
};

// Starts with the default entry, whose value is an invalid QVariant, then adds the listed devices.
// A device whose label is just its id gets the row's title, so no raw id is shown. A chosen device
// that isn't listed is added at the end as unavailable, so the dropdown can still show the choice:
// with a and b listed and c chosen, the entries are default, a, b and unavailable.
QList<DropdownItem> soundDeviceItems(const std::vector<MediaDeviceChoice>& listed, const std::optional<QString>& chosen,
                                     const QString& rowTitle)
{
    const AppLocalizations& strings = appStrings();
    QList<DropdownItem> items{{QVariant(), strings.settingsDeviceDefault()}};
    bool found = false;
    for (const auto& device : listed) {
        items.append({device.id, device.label == device.id ? rowTitle : device.label});
        found = found || (chosen && device.id == *chosen);
    }
    if (chosen && !found)
        items.append({*chosen, strings.settingsDeviceUnavailable()});
    return items;
}

// Turns a dropdown value back into a choice. The invalid value of the default entry becomes
// nullopt, which the device setters take as no device chosen.
std::optional<QString> soundChosenId(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

// Replaces what a rebuilt part shows; the old content goes on a later turn,
// since the control that asked may be inside it.
void soundReplace(QVBoxLayout* column, QWidget*& content, QWidget* fresh)
{
    // On the first call there is nothing to take away. Later, the old widget is hidden and removed
    // from the column at once, so the two never show together while the deletion waits. content is
    // a reference to the caller's member, so searches through that member see only the fresh
    // widgets from here on.
    if (content) {
        content->hide();
        column->removeWidget(content);
        content->deleteLater();
    }
    content = fresh;
    column->addWidget(fresh);
}

// Gives back an empty holder and, through column, its layout. The page adds the holder once at its
// fixed place and keeps the layout, so that soundReplace() can change the content later without
// moving the parts around it.
QWidget* soundPart(QVBoxLayout*& column)
{
    auto* part = new QWidget;
    column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return part;
}

}  // namespace

// --- SoundSlider ------------------------------------------------------------------------------------

SoundSlider::SoundSlider(const QString& title, int steps, int step, std::function<QString(int)> label,
                         std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent)
    , _slider(new QSlider(Qt::Horizontal))
    , _value(new QLabel)
    , _label(std::move(label))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 6);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    if (!title.isEmpty())
        head->addWidget(soundTitle(title), 1);
    else
        head->addStretch(1);
    followSkinStyle(_value, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.subtext.name(QColor::HexArgb));
    });
    head->addWidget(_value);
    column->addLayout(head);
    // The range comes first, since setValue() clamps to the range in force.
    _slider->setRange(0, steps);
    _slider->setValue(step);
    followSkinStyle(_slider, [](const KestuSkin& look) { return skinSliderSheet(look); });
    column->addWidget(_slider);
    _value->setText(_label(step));
    // Connected only after the first setValue(), so building a slider never writes to a store.
    // This is also why the first text is set by hand above.
    connect(_slider, &QSlider::valueChanged, this, [this, onChanged = std::move(onChanged)](int at) {
        _value->setText(_label(at));
        if (onChanged)
            onChanged(at);
    });
    // onReleased is read at the release and not copied here, so an owner can set it after
    // construction or leave it empty.
    connect(_slider, &QSlider::sliderReleased, this, [this] {
        if (onReleased)
            onReleased(_slider->value());
    });
}

QString SoundSlider::valueText() const
{
    return _value->text();
}

// Follows a change of the stored value. A slider being dragged is left alone, or it would jump
// away from the pointer. The signals are blocked so that the new position isn't written back to
// the store it came from; that also silences the handler that updates the text, so the text is set
// here.
void SoundSlider::setStep(int step)
{
    if (_slider->isSliderDown() || _slider->value() == step)
        return;
    const QSignalBlocker quiet(_slider);
    _slider->setValue(step);
    _value->setText(_label(step));
}

// --- keys -------------------------------------------------------------------------------------------

std::function<std::optional<std::int64_t>(QWidget* parent)>& pressAKeyRunner()
{
    // The runner is handed out by reference, so a caller can put another function in place of the
    // dialog. The default one blocks in exec() until the dialog closes.
    static std::function<std::optional<std::int64_t>(QWidget*)> runner = [](QWidget* parent) {
        PressAKey dialog(parent ? parent->window() : nullptr);
        dialog.exec();
        return dialog.chosen();
    };
    return runner;
}

KeyRow::KeyRow(const QString& label, std::int64_t key, std::function<void(std::int64_t)> onChosen, QWidget* parent)
    : Pressable(parent)
    , _label(label)
    , _key(key)
    , _onChosen(std::move(onChosen))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOnTap([this] {
        // exec() runs its own event loop, in which a rebuild of the section may delete this row,
        // so the weak pointer is tested before any member is touched. chosen is tested for
        // presence and not for its value: a 0, which clears the key, still has to reach _onChosen.
        QPointer<KeyRow> self(this);
        const auto chosen = pressAKeyRunner()(this);
        if (self && chosen && _onChosen)
            _onChosen(*chosen);
    });
}

// 0 stands for no key. A key that has no name is shown by its number, so an id of 42 without a
// label reads #42.
QString KeyRow::keyText() const
{
    if (_key == 0)
        return appStrings().settingsKeyNone();
    const QString name = logicalKeyLabel(_key);
    return name.isEmpty() ? QStringLiteral("#") + QString::number(_key) : name;
}

QSize KeyRow::sizeHint() const
{
    // The vertical policy is Fixed, so the 50 px given here are the height the row really gets.
    return {240, 50};
}

void KeyRow::paintEvent(QPaintEvent* event)
{
    Pressable::paintEvent(event);
    QPainter p(this);
    const KestuSkin& skin = skinOf(this);
    QFont f = font();
    f.setPixelSize(textPx(15));
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(skin.text);
    const QRect area = rect().adjusted(16, 0, -16, 0);
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeading, _label);
    // The key uses the same area as the label but sits at the other end, and it takes the accent
    // colour only when a key is set.
    p.setPen(_key == 0 ? skin.subtext : skin.accent);
    p.drawText(area, Qt::AlignVCenter | Qt::AlignTrailing, keyText());
}

PressAKey::PressAKey(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
{
    // paintEvent() draws a rounded panel; without the translucent background the dialog's corners
    // would be filled outside it.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(360, 120);
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
}

bool PressAKey::event(QEvent* event)
{
    // Tab and the like would move the focus instead of reaching keyPressEvent.
    if (event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    // Accepting ShortcutOverride keeps the application's shortcuts from taking the key, so it
    // arrives here as a normal key press. Releases are swallowed, since the choice is made on the
    // press.
    if (event->type() == QEvent::KeyRelease || event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

void PressAKey::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    // Escape and Backspace are handled before the key is looked up, so neither can be assigned.
    // Escape leaves _chosen untouched, while Backspace sets it to 0 and so clears the key.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        _chosen = 0;
        accept();
        return;
    }
    const std::int64_t id = logicalKeyOf(*event);
    // A key press without a usable id keeps the dialog open. Taking it as the choice would clear
    // the key, because 0 means none.
    if (id == 0)
        return;
    _chosen = id;
    accept();
}

void PressAKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    QFont f = font();
    f.setPixelSize(textPx(15));
    p.setFont(f);
    p.setPen(skin.text);
    p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, appStrings().settingsPressAKey());
}

TalkKeysSection::TalkKeysSection(QWidget* parent)
    : QWidget(parent)
{
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // The rows never change themselves after a tap: they write to talkKeys(), and its signal leads
    // back to rebuild().
    connect(&talkKeys(), &ChangeNotifier::changed, this, [this] { rebuild(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

void TalkKeysSection::rebuild()
{
    const AppLocalizations& strings = appStrings();
    TalkKeys& keys = talkKeys();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QList<QWidget*> rows;
    rows << new KeyRow(strings.settingsMuteKey(), keys.muteKey(), [](std::int64_t id) { talkKeys().setMuteKey(id); });
    _ptt = new SwitchRow(strings.settingsPushToTalk(), strings.settingsPushToTalkSub(), keys.pttOn(),
                         [](bool on) { talkKeys().setPtt(on); });
    rows << _ptt;
    // The talk key matters only with push-to-talk, so its row comes and goes with the switch
    // above. Turning the switch on therefore rebuilds the section that holds the switch, and
    // soundReplace() keeps the old one alive until the tap is over.
    if (keys.pttOn())
        rows << new KeyRow(strings.settingsTalkKey(), keys.talkKey(), [](std::int64_t id) { talkKeys().setTalkKey(id); });
    column->addWidget(new SettingsPanel(rows));
    column->addWidget(soundFootnote(strings.settingsTalkKeysSub()));
    soundReplace(_column, _content, content);
}

// Gives the rows of the current content only: the mute key alone, or the mute and talk keys while
// push-to-talk is on.
QList<KeyRow*> TalkKeysSection::keyRows() const
{
    return _content ? _content->findChildren<KeyRow*>() : QList<KeyRow*>{};
}

// --- ChatsSettings ----------------------------------------------------------------------------------

ChatsSettings::ChatsSettings(QWidget* parent, std::optional<MediaDeviceList> devices)
    : QWidget(parent)
    , _test(new MicTest)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QScrollArea* scroll = settingsScrollArea(this);
    layout->addWidget(scroll);
    auto* page = new QWidget;
    QVBoxLayout* column = settingsColumn(page);
    using Text = QString (AppLocalizations::*)() const;
    // Captions and footnotes sit outside the rebuilt parts, so they follow the language by
    // themselves. The text is passed as a pointer to a member function, which can be asked again
    // for the new language where a finished string could not.
    const auto caption = [](Text text) {
        auto* label = new SectionLabel(QString());
        onLanguageChange(label, [label, text] { label->setCaption((appStrings().*text)()); });
        return label;
    };
    const auto footnote = [](Text text) {
        QLabel* label = soundFootnote(QString());
        onLanguageChange(label, [label, text] { label->setText((appStrings().*text)()); });
        return label;
    };

    column->addWidget(caption(&AppLocalizations::settingsSectionDevices));
    column->addWidget(soundPart(_devicesColumn));
    column->addWidget(footnote(&AppLocalizations::settingsDevicesSub));

    column->addWidget(caption(&AppLocalizations::settingsGroupSound));
    column->addWidget(soundPart(_soundColumn));
    column->addWidget(footnote(&AppLocalizations::settingsMicProcessingSub));

    column->addWidget(new TalkKeysSection);
    // Filled by rebuildSound() together with the sound part, but kept as a part of its own because
    // the talk keys stand between the two.
    column->addWidget(soundPart(_switchColumn));
    column->addStretch(1);
    scroll->setWidget(page);

    // The devices are not listed yet at this point. Building the rows now gives the page its full
    // shape at once, and rebuildDevices() runs again when the list is there.
    rebuildDevices();
    rebuildSound();
    connect(&deviceChoice(), &ChangeNotifier::changed, this, [this] { rebuildDevices(); });
    connect(&appSettings(), &SettingsController::changed, this, [this] { rebuildSound(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        rebuildDevices();
        rebuildSound();
    });
    connect(_test, &ChangeNotifier::changed, this, [this] { rebuildSound(); });
    // A new threshold only moves the slider and rebuilds nothing. A value of -50 becomes step 40;
    // if the change came from this slider, setStep() finds it already there and does nothing.
    connect(&micGate().threshold, &ChangeNotifier::changed, this, [this] {
        if (_sensitivity)
            _sensitivity->setStep(int(std::lround(micGate().threshold.value() + 90)));
    });
    // Calls and voice rooms report to the keys' list of conversations.
    connect(&talkKeys().conversations, &ChangeNotifier::changed, this, [this] {
        // The test must not hold the microphone during a conversation. The rebuild after it blocks
        // the button, or unblocks it once the last conversation is over.
        stopTestDuringCall();
        rebuildSound();
    });
    // Covers the case where the whole application goes to the background. A test that is still
    // starting is stopped as well, or it would open the microphone after the user has left.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if ((state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) && (_test->active() || _test->starting()))
            runLogged(_test->stop(), QStringLiteral("mic test: stop"));
    });
    // The page filters its own events, so eventFilter() sees its Hide event without a separate
    // hideEvent() override.
    installEventFilter(this);

    // A list passed in is used as it stands, and the system is not asked for devices.
    if (devices) {
        _devices = *devices;
        rebuildDevices();
    } else {
        runLogged(enumerateDevices(), QStringLiteral("settings: devices"));
    }
}

ChatsSettings::~ChatsSettings()
{
    // MicTest was created without a parent, so nothing else deletes it. It is disposed of first
    // and deleted on a later turn of the event loop.
    _test->dispose();
    _test->deleteLater();
}

bool ChatsSettings::eventFilter(QObject* watched, QEvent* event)
{
    // A minimised or hidden window hides the page too.
    if (watched == this && event->type() == QEvent::Hide && (_test->active() || _test->starting()))
        runLogged(_test->stop(), QStringLiteral("mic test: stop"));
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> ChatsSettings::enumerateDevices()
{
    // The page may be closed while the listing is awaited. The weak pointer lives in the
    // coroutine's own frame, so it can be tested after co_await before any member is used.
    QPointer<ChatsSettings> self(this);
    auto listing = deviceChoice().enumerate(true, true);
    MediaDeviceList list = co_await listing;
    if (!self)
        co_return;
    _devices = std::move(list);
    rebuildDevices();
}

bool ChatsSettings::conversationLive() const
{
    return talkKeys().live();
}

void ChatsSettings::stopTestDuringCall()
{
    if (conversationLive() && (_test->active() || _test->starting()))
        runLogged(_test->stop(), QStringLiteral("mic test: stop"));
}

void ChatsSettings::rebuildDevices()
{
    const AppLocalizations& strings = appStrings();
    const DeviceChoice choice = deviceChoice().value();
    // One record per dropdown, so that microphone, speaker and camera share the loop below. listed
    // points into _devices, which is fine because the records don't outlive this call.
    struct Row {
        Icon icon;
        QString title;
        const std::vector<MediaDeviceChoice>* listed;
        std::optional<QString> chosen;
        std::function<void(const std::optional<QString>&)> set;
    };
    const Row rows[] = {
        {Icons::mic, strings.settingsDeviceMic(), &_devices.inputs, choice.input,
         [](const std::optional<QString>& id) { deviceChoice().setInput(id); }},
        {soundIconSpeaker, strings.settingsDeviceSpeaker(), &_devices.outputs, choice.output,
         [](const std::optional<QString>& id) { deviceChoice().setOutput(id); }},
        {soundIconCamera, strings.voiceCamera(), &_devices.cameras, choice.camera,
         [](const std::optional<QString>& id) { deviceChoice().setCamera(id); }},
    };
    QList<QWidget*> widgets;
    for (const Row& row : rows) {
        // set is copied into the handler, since the table is gone by the time the user picks
        // something. Picking the default entry passes nullopt to the setter.
        auto* dropdown = themedDropdown(soundDeviceItems(*row.listed, row.chosen, row.title),
                                        [set = row.set](const QVariant& value) { set(soundChosenId(value)); },
                                        row.chosen ? QVariant(*row.chosen) : QVariant());
        widgets << new SoundDeviceRow(row.icon, row.title, dropdown);
    }
    soundReplace(_devicesColumn, _devicesContent, new SettingsPanel(widgets));
}

QList<ThemedDropdown*> ChatsSettings::deviceDropdowns() const
{
    return _devicesContent ? _devicesContent->findChildren<ThemedDropdown*>() : QList<ThemedDropdown*>{};
}

void ChatsSettings::rebuildSound()
{
    const AppLocalizations& strings = appStrings();
    // A copy, so that all rows of this pass are built from the same values.
    const AppSettings s = appSettings().value();

    // Sliders being dragged stay: only the rest is rebuilt around them.
    if (_sensitivity && _sensitivity->slider()->isSliderDown())
        return;
    // A drag on either slider puts off the whole rebuild, because new content would take the
    // slider from under the pointer.
    if (_strength && _strength->slider()->isSliderDown())
        return;

    QList<QWidget*> rows;
    // Sensitivity: title with the "Default" button, the slider and its caption.
    auto* sensitivity = new QWidget;
    auto* sensitivityColumn = new QVBoxLayout(sensitivity);
    sensitivityColumn->setContentsMargins(0, 8, 0, 0);
    sensitivityColumn->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(16, 0, 12, 0);
    head->addWidget(soundTitle(strings.settingsMicSensitivity()), 1);
    auto* reset = new TextButton(nullptr);
    reset->setText(strings.language() == Language::ru ? QStringLiteral("По умолчанию") : QStringLiteral("Default"));
    // Only the store is written here. The slider follows through the threshold's changed signal,
    // which the constructor ties to setStep().
    reset->setOnTap([] { micGate().setThreshold(MicGate::defaultThreshold); });
    head->addWidget(reset);
    sensitivityColumn->addLayout(head);
    // Steps 0 to 80 stand for thresholds of -90 to -10 dBFS, so step = threshold + 90. A stored
    // -45 puts the slider at 45, and moving it to 50 stores -40. Step 0 stores -90 and is labelled
    // as off.
    _sensitivity = new SoundSlider(
        QString(), 80, int(std::lround(micGate().threshold.value() + 90)),
        [](int step) {
            return step == 0 ? appStrings().settingsMicGateOff() : QStringLiteral("%1 dBFS").arg(step - 90);
        },
        [](int step) { micGate().setThreshold(step - 90); });
    sensitivityColumn->addWidget(_sensitivity);
    sensitivityColumn->addWidget(soundFootnote(strings.settingsMicSensitivitySub()));
    rows << sensitivity;

    // Hear yourself.
    auto* test = new QWidget;
    auto* testColumn = new QVBoxLayout(test);
    testColumn->setContentsMargins(16, 10, 16, 4);
    testColumn->setSpacing(0);
    // A look set by showTestLook() replaces the live state. Without one, a live conversation
    // blocks the button only while no test is active, so a running test can still be stopped by
    // hand.
    const bool active = _look ? _look->active : _test->active();
    const bool blocked = _look ? _look->blocked : conversationLive() && !active;
    const bool starting = _look ? _look->starting : _test->starting();
    const bool failed = _look ? _look->failed : _test->failed();
    auto* button = new SoundTestButton;
    button->show(active ? soundIconStop : soundIconHearing, active ? strings.settingsMicTestStop() : strings.settingsMicTest(),
                 !blocked && !starting);
    button->setOnTap([this] { _test->toggle(); });
    _testButton = button;
    testColumn->addWidget(button);
    // Being blocked comes before having failed: during a conversation the caption explains why the
    // button is off, even if an earlier test went wrong.
    _testCaption = soundFootnote(blocked ? strings.settingsMicTestInRoom()
                                 : failed ? strings.settingsMicTestFailed()
                                                   : strings.settingsMicTestSub());
    _testCaption->setContentsMargins(0, 6, 0, 6);
    testColumn->addWidget(_testCaption);
    rows << test;

    rows << new SwitchRow(strings.settingsNoiseSuppress(), strings.settingsNoiseSuppressSub(), s.noiseSuppress,
                          [](bool on) { appSettings().setNoiseSuppress(on); });
    // Shown as on only while noise suppression is on too, and without it the row gets no action.
    // The stored deepFilter isn't changed by that, so it counts again as soon as noise suppression
    // returns.
    rows << new SwitchRow(QStringLiteral("DeepFilterNet3"), QString(), s.noiseSuppress && s.deepFilter,
                          s.noiseSuppress ? SwitchRow::ChangeAction([](bool on) { appSettings().setDeepFilter(on); })
                                          : SwitchRow::ChangeAction());
    // The earlier slider goes away with the old content. If the new content has none, the member
    // has to be null, or the drag test at the top of the next call would look at the old slider.
    _strength = nullptr;
    if (s.noiseSuppress && s.deepFilter) {
        // Six steps of 20 percent, so a stored 3 reads 60%. A stored value outside 0 to 5 is
        // brought to the nearer end, so 7 puts the slider at 5.
        _strength = new SoundSlider(
            QString(), 5, std::clamp(s.deepFilterStrength, 0, 5), [](int step) { return QStringLiteral("%1%").arg(step * 20); },
            [](int step) {
                // An unchanged strength is neither stored nor applied again. A new one is stored
                // first and then applied to the audio.
                if (step == appSettings().value().deepFilterStrength)
                    return;
                appSettings().setDeepFilterStrength(step);
                runLogged(applyDesktopDeepFilterStrength(step), QStringLiteral("audio: strength"));
            });
        _strength->slider()->setAccessibleName(strings.settingsNoiseSuppress() + QStringLiteral(" %1%").arg(s.deepFilterStrength * 20));
        rows << _strength;
    }
    rows << new SwitchRow(strings.settingsMicCompressor(), QString(), s.compressor, [](bool on) {
        // Stored first, since applyDesktopVoiceDynamics() is given no value of its own. The
        // limiter below keeps the same order.
        appSettings().setCompressor(on);
        runLogged(applyDesktopVoiceDynamics(), QStringLiteral("audio: dynamics"));
    });
    rows << new SwitchRow(strings.settingsMicLimiter(), QString(), s.limiter, [](bool on) {
        appSettings().setLimiter(on);
        runLogged(applyDesktopVoiceDynamics(), QStringLiteral("audio: dynamics"));
    });
    rows << new SwitchRow(strings.settingsRecordingNoise(), strings.settingsRecordingNoiseSub(), s.recordingNoiseSuppress,
                          [](bool on) { appSettings().setRecordingNoiseSuppress(on); });
    soundReplace(_soundColumn, _soundContent, new SettingsPanel(rows));

    // Media and calls switches.
    auto* switches = new QWidget;
    auto* column = new QVBoxLayout(switches);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SectionLabel(strings.settingsGroupMedia()));
    column->addWidget(new SettingsPanel({
        new SwitchRow(strings.settingsVoiceQueue(), strings.settingsVoiceQueueSub(), s.voiceQueue,
                      [](bool on) { appSettings().setVoiceQueue(on); }),
        new SwitchRow(strings.settingsFrontCamera(), strings.settingsFrontCameraSub(), s.recordCameraFront,
                      [](bool on) { appSettings().setRecordCameraFront(on); }),
        new SwitchRow(strings.settingsEarTransfer(), strings.settingsEarTransferSub(), s.earTransfer,
                      [](bool on) { appSettings().setEarTransfer(on); }),
        new SwitchRow(strings.settingsCompressMedia(), strings.settingsCompressMediaSub(), s.compressBeforeSend,
                      [](bool on) { appSettings().setCompressBeforeSend(on); }),
        new SwitchRow(strings.settingsAutoplay(), strings.settingsAutoplaySub(), s.autoplayVideos,
                      [](bool on) { appSettings().setAutoplayVideos(on); }),
    }));
    column->addWidget(new SectionLabel(strings.settingsGroupCalls()));
    // The first switch is the reverse of its setting: saving video traffic on means
    // highQualityVideo off, so the value is negated both when read and when written.
    column->addWidget(new SettingsPanel({
        new SwitchRow(strings.settingsSaveVideo(), strings.settingsSaveVideoSub(), !s.highQualityVideo,
                      [](bool on) { appSettings().setHighQualityVideo(!on); }),
        new SwitchRow(strings.settingsShareSound(), strings.settingsShareSoundSub(), s.shareSound,
                      [](bool on) { appSettings().setShareSound(on); }),
        new SwitchRow(strings.settingsSaveScreen(), strings.settingsSaveScreenSub(), s.saveScreen,
                      [](bool on) { appSettings().setSaveScreen(on); }),
    }));
    soundReplace(_switchColumn, _switchContent, switches);
}

// Fixes what the test button and its caption show, whatever the real test is doing. The look stays
// for later rebuilds, and only the drawing uses it: taps and the automatic stops still go by
// _test.
void ChatsSettings::showTestLook(TestLook look)
{
    _look = look;
    rebuildSound();
}

QString ChatsSettings::testButtonText() const
{
    // The cast holds because rebuildSound() is what sets _testButton, and it always stores a
    // SoundTestButton there.
    return _testButton ? static_cast<SoundTestButton*>(_testButton)->text() : QString();
}

QString ChatsSettings::testCaption() const
{
    return _testCaption ? _testCaption->text() : QString();
}

// Looks through both parts that rebuildSound() fills, by the title in the current language. The
// push-to-talk switch belongs to TalkKeysSection and isn't found here.
SwitchRow* ChatsSettings::switchRow(const QString& title) const
{
    for (QWidget* part : {_soundContent, _switchContent})
        if (part)
            for (SwitchRow* row : part->findChildren<SwitchRow*>())
                if (row->title() == title)
                    return row;
    return nullptr;
}

// --- CallsSettings ----------------------------------------------------------------------------------

CallsSettings::CallsSettings(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QScrollArea* scroll = settingsScrollArea(this);
    layout->addWidget(scroll);
    auto* page = new QWidget;
    QVBoxLayout* outer = settingsColumn(page);
    outer->addWidget(soundPart(_column));
    outer->addStretch(1);
    scroll->setWidget(page);
    rebuild();
    // Dragging the volume stores a value at each step, and a rebuild at each would replace the
    // slider in the user's hand. The rebuild skipped here is made up for by onReleased.
    connect(&appSettings(), &SettingsController::changed, this, [this] {
        if (!_volume || !_volume->slider()->isSliderDown())
            rebuild();
    });
    connect(&mutedVoiceCues(), &ChangeNotifier::changed, this, [this] { rebuild(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
    connect(&bell(), &BellStore::changed, this, [this] { rebuild(); });
}

void CallsSettings::rebuild()
{
    const AppLocalizations& strings = appStrings();
    const double volume = appSettings().value().notifySoundVolume;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Message sound.
    auto* sound = new QWidget;
    auto* soundColumn = new QVBoxLayout(sound);
    soundColumn->setContentsMargins(0, 8, 0, 0);
    soundColumn->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(16, 0, 16, 0);
    head->setSpacing(12);
    head->addWidget(new SoundIcon(volume > 0 ? soundIconBellOn : soundIconBellOff));
    head->addWidget(soundTitle(strings.settingsMessageSound()), 1);
    soundColumn->addLayout(head);
    // The volume is a fraction shown in tenths: 0.7 is step 7 and reads 70%. A stored 0.25 rounds
    // to step 3, so it shows as 30% until the slider is moved.
    _volume = new SoundSlider(
        QString(), 10, int(std::lround(volume * 10)), [](int step) { return QStringLiteral("%1%").arg(step * 10); },
        [](int step) { appSettings().setNotifySoundVolume(step / 10.0); });
    // The rebuild brings the bell icon up to date after the drag, then the sound is played at the
    // chosen level, or not at all at step 0. This function belongs to the slider that rebuild()
    // replaces; it can finish because soundReplace() deletes that slider only later.
    _volume->onReleased = [this](int step) {
        rebuild();
        if (step > 0)
            runLogged(notifySound().play(QStringLiteral("message"), step / 10.0), QStringLiteral("settings: chime"));
    };
    soundColumn->addWidget(_volume);
    soundColumn->addWidget(soundFootnote(strings.settingsMessageSoundSub()));
    column->addWidget(new SettingsPanel({sound}));

    // Voice cues.
    column->addWidget(new SectionLabel(strings.settingsVoiceCues()));
    const std::vector<VoiceCue>& muted = mutedVoiceCues().value();
    const std::pair<VoiceCue, QString> cues[] = {
        {VoiceCue::micMuted, strings.settingsCueMicMuted()},       {VoiceCue::micOn, strings.settingsCueMicOn()},
        {VoiceCue::roomJoined, strings.settingsCueRoomJoined()},   {VoiceCue::peerJoined, strings.settingsCuePeerJoined()},
        {VoiceCue::peerLeft, strings.settingsCuePeerLeft()},       {VoiceCue::callEnded, strings.settingsCueCallEnded()},
        {VoiceCue::cameraOn, strings.settingsCueCameraOn()},       {VoiceCue::cameraOff, strings.settingsCueCameraOff()},
        {VoiceCue::shareStarted, strings.settingsCueShareStarted()}, {VoiceCue::shareEnded, strings.settingsCueShareEnded()},
        {VoiceCue::peerSharing, strings.settingsCuePeerSharing()},
    };
    QList<QWidget*> cueRows;
    for (const auto& [cue, title] : cues) {
        // The store lists the muted cues, so a cue missing from the list is on. With an empty list
        // all switches are on, and the handler negates the value for the same reason.
        const bool on = std::find(muted.begin(), muted.end(), cue) == muted.end();
        cueRows << new SwitchRow(title, QString(), on, [cue = cue](bool value) {
            runLogged(setVoiceCueMuted(cue, !value), QStringLiteral("settings: cue"));
        });
    }
    column->addWidget(new SettingsPanel(cueRows));

    // The bell.
    column->addWidget(new SectionLabel(strings.bellSettings()));
    const std::pair<BellGroup, QString> groups[] = {
        {BellGroup::comments, strings.bellKindComments()}, {BellGroup::replies, strings.bellKindReplies()},
        {BellGroup::likes, strings.bellKindLikes()},       {BellGroup::follows, strings.bellKindFollows()},
        {BellGroup::reviews, strings.bellKindReviews()},   {BellGroup::orders, strings.bellKindOrders()},
    };
    QList<QWidget*> bellRows;
    // As with the cues, the store keeps what is muted while the switch shows what is heard, so the
    // value is turned round in both directions.
    for (const auto& [group, title] : groups)
        bellRows << new SwitchRow(title, QString(), !bell().isMuted(group),
                                  [group = group](bool value) { bell().setMuted(group, !value); });
    column->addWidget(new SettingsPanel(bellRows));
    column->addWidget(soundFootnote(strings.bellSettingsHint()));
    soundReplace(_column, _content, content);
}

// Searches the current content, cues and bell groups alike, by the title in the current language.
// The result is good only until the next rebuild.
SwitchRow* CallsSettings::switchRow(const QString& title) const
{
    if (_content)
        for (SwitchRow* row : _content->findChildren<SwitchRow*>())
            if (row->title() == title)
                return row;
    return nullptr;
}

void registerSoundSettingsPages()
{
    // The settings home shows rows only for registered pages, so the chats and calls rows depend
    // on this call. A new page widget is made each time one is opened.
    registerSettingsPage(SettingsPage::chats, [](const SettingsActions&) -> QWidget* { return new ChatsSettings; });
    registerSettingsPage(SettingsPage::calls, [](const SettingsActions&) -> QWidget* { return new CallsSettings; });
}

}  // namespace kestu
