/*
 * Builds two settings pages, the appearance page and the home-screens page opened from it, along
 * with the percentage slider and the app icon choice the first one uses. Neither page edits its
 * widgets in place: a control writes to the settings controller, whose changed signal runs
 * rebuild, and rebuild lays out fresh content from the stored values and swaps it into the scroll
 * area. Changes of language and skin run the same rebuild. The icon choice differs, as it reads
 * and sets the desktop window's icon and keeps its own state while a change is under way.
 */
#include "app/screens/settings/appearance_settings.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QIcon>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/desktop/desktop_window.h"
#include "app/screens/settings/settings_rows.h"
#include "app/screens/shell/bar_content.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/theme/theme_definition.h"
#include "app/widgets/controls.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/themed_dropdown.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

const QColor kAppearanceTileStyle(0xaf, 0x52, 0xde);
const QColor kAppearanceTileScreens(0x34, 0x8f, 0xf2);

// Rounds to the nearest whole percent, as slider steps rarely land on one: 0.4648 gives "46%". A
// plain cast would also turn 0.29 into 28, since 0.29 * 100 falls just under 29 in floating point.
QString appearancePercent(double value) { return QString::number(std::lround(value * 100)) + QStringLiteral("%"); }

// The two colours the colour-blind mode changes, side by side.
class AppearanceCallPreview : public QWidget {
public:
    // 44 is the 24 px icon with 10 px above and below, matching the y of 10 used when painting.
    AppearanceCallPreview() { setFixedHeight(44); }

protected:
    // Reads the skin at paint time, so a repaint picks up the current success and danger colours.
    // The icons sit evenly around the middle with 32 px between them: at a width of 300 they span
    // 110 to 134 and 166 to 190.
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double x = width() / 2.0;
        paintIcon(p, Icons::call, QRectF(x - 40, 10, 24, 24), 24, skin.success);
        paintIcon(p, Icons::callEnd, QRectF(x + 16, 10, 24, 24), 24, skin.danger);
    }
};

}  // namespace

// --- SliderRow ------------------------------------------------------------------------------------

SliderRow::SliderRow(const QString& label, double min, double max, int steps, double value,
                     std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent)
    , _label(label)
    , _min(min)
    , _max(max)
    , _steps(steps)
    , _slider(new QSlider(Qt::Horizontal))
    , _text(new QLabel(label))
    , _onChanged(std::move(onChanged))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 8);
    column->setSpacing(4);
    QFont f = _text->font();
    f.setPixelSize(textPx(15));
    f.setWeight(QFont::Medium);
    _text->setFont(f);
    // HexArgb keeps the colour's alpha, which the default name format would drop.
    followSkinStyle(_text, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.text.name(QColor::HexArgb));
    });
    column->addWidget(_text);
    _slider->setRange(0, steps);
    // Maps the value to the nearest step, clamped first so a stored value outside the range lands
    // on an end. With 0.25 to 0.66 in 21 steps, 0.5 gives 12.8 and so step 13. Needs max above
    // min, as their difference is the divisor. It is set before the signals are connected, so
    // building a row never reports a change; otherwise a rebuild would write settings back.
    _slider->setValue(int(std::lround((std::clamp(value, min, max) - min) / (max - min) * steps)));
    followSkinStyle(_slider, [](const KestuSkin& look) { return skinSliderSheet(look); });
    column->addWidget(_slider);
    // Reports each step as it happens, not just the last one on release. The percentage replaces
    // the label only while the handle is held, so a change by key or wheel is reported but leaves
    // the label alone.
    connect(_slider, &QSlider::valueChanged, this, [this](int step) {
        if (_slider->isSliderDown())
            _text->setText(appearancePercent(valueAt(step)));
        if (_onChanged)
            _onChanged(valueAt(step));
    });
    // Shows the percentage as soon as the handle is pressed, before valueChanged has had a reason
    // to fire. The this-> is needed because the constructor's parameter hides the method of the
    // same name.
    connect(_slider, &QSlider::sliderPressed, this, [this] { _text->setText(appearancePercent(this->value())); });
    connect(_slider, &QSlider::sliderReleased, this, [this] { _text->setText(_label); });
}

// The inverse of the mapping in the constructor: step 0 gives the minimum, the last step the
// maximum, and step 7 of 20 over 0 to 1 gives 0.35.
double SliderRow::valueAt(int step) const { return _min + (_max - _min) * double(step) / _steps; }

double SliderRow::value() const { return valueAt(_slider->value()); }

QString SliderRow::shownLabel() const { return _text->text(); }

// --- AppIconSetting -------------------------------------------------------------------------------

AppIconSetting::AppIconSetting(bool black, std::function<void(bool)> apply, QWidget* parent)
    : QWidget(parent)
    , _black(black)
    , _apply(std::move(apply))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A layout constructed with a widget installs itself there, which is why layout() finds it on
    // the next line and in rebuild.
    new QVBoxLayout(this);
    layout()->setContentsMargins(16, 10, 16, 12);
    rebuild();
}

// Empties the column and fills it again from _black and _busy, so both must be up to date before
// the call.
void AppIconSetting::rebuild()
{
    QLayout* column = layout();
    // takeAt passes ownership of the item to the caller, and deleting an item does not delete its
    // widget, so the two are released separately. The widgets go through deleteLater so that one
    // still handling an event outlives it.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const AppLocalizations& strings = appStrings();
    auto* head = new QWidget;
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel;
    picture->setPixmap(QIcon(_black ? QStringLiteral(":/tray/kestu-black.svg") : QStringLiteral(":/tray/kestu.svg"))
                           .pixmap(28, 28));
    row->addWidget(picture);
    auto* title = new TextLine(strings.velkIcon(), 15);
    row->addWidget(title, 1);
    column->addWidget(head);
    ThemedDropdown::Options options;
    options.isExpanded = true;
    // Replaces the pointer to the previous drop-down, which is already due for deletion; change()
    // relies on it pointing at the one shown.
    _dropdown = themedDropdown({{QVariant(false), strings.velkIconBlue()}, {QVariant(true), strings.velkIconBlack()}},
                               [this](const QVariant& value) { change(value.toBool()); }, QVariant(_black), options);
    _dropdown->setEnabled(!_busy);
    column->addWidget(_dropdown);
}

void AppIconSetting::change(bool black)
{
    // Picking the icon already in use does nothing, and a pick during a running change is dropped
    // rather than queued.
    if (black == _black || _busy)
        return;
    // Set before the call is queued, so no second change can slip in before changeNow runs.
    _busy = true;
    _dropdown->setEnabled(false);
    // The drop-down that called is rebuilt once its own handler has returned.
    QMetaObject::invokeMethod(this, [this, black] { changeNow(black); }, Qt::QueuedConnection);
}

// Applies the choice and commits it only once _apply has returned. If it throws a std::exception,
// _black keeps its old value, a toast reports the failure and the rebuild puts the drop-down back
// on the old icon.
void AppIconSetting::changeNow(bool black)
{
    try {
        if (_apply)
            _apply(black);
        _black = black;
    } catch (const std::exception&) {
        showAppToast(appStrings().velkIconFailed());
    }
    // Cleared before the rebuild, which enables the new drop-down according to this flag.
    _busy = false;
    rebuild();
}

// --- AppearanceSettings ---------------------------------------------------------------------------

AppearanceSettings::AppearanceSettings(SettingsActions actions, QWidget* parent)
    : QWidget(parent)
    , _actions(std::move(actions))
    , _scroll(settingsScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    connect(&appSettings(), &SettingsController::changed, this, &AppearanceSettings::rebuild);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AppearanceSettings::rebuild);
    connect(&skinNotifier(), &SkinNotifier::changed, this, &AppearanceSettings::rebuild);
    rebuild();
}

// The widget now in the scroll area. Ask again after a rebuild instead of keeping the pointer,
// since each rebuild puts in a new one.
QWidget* AppearanceSettings::content() const { return _scroll->widget(); }

void AppearanceSettings::rebuild()
{
    const AppLocalizations& strings = appStrings();
    const AppSettings& s = appSettings().value();
    // The callbacks below capture this pointer by value, because they run long after the local
    // references here have gone.
    SettingsController* settings = &appSettings();
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);

    auto* style = new ModuleRow(Icons::palette, kAppearanceTileStyle, strings.settingsStyle(), {},
                                themeDisplayName(skinNotifier().value().name), [this] {
                                    if (_actions.openStyle)
                                        _actions.openStyle();
                                });
    auto* screens = new ModuleRow(Icons::apps, kAppearanceTileScreens, strings.settingsMainScreens(),
                                  strings.settingsMainScreensSubtitle(), {}, [this] {
                                      // The title is passed as a function, so it can be read again
                                      // in the language current at that time. The page is created
                                      // only on a tap and without a parent, so openInner has to
                                      // take it over.
                                      if (_actions.openInner)
                                          _actions.openInner([] { return appStrings().settingsMainScreens(); }, new HomeScreensSetup);
                                  });
    auto* icon = new AppIconSetting(desktopWindow().blackIcon(), [](bool black) { desktopWindow().setBlackIcon(black); });
    column->addWidget(new SettingsPanel({style, screens, icon}));

    // The object name is the translated title, so looking up a switch by name depends on the
    // language; the sliders get fixed names instead. Capturing by reference is fine as the helper
    // is used only within this method.
    auto toggle = [&](const QString& title, const QString& subtitle, bool value, std::function<void(bool)> set) {
        auto* row = new SwitchRow(title, subtitle, value, std::move(set));
        row->setObjectName(title);
        return row;
    };
    column->addSpacing(18);
    column->addWidget(new SectionLabel(strings.settingsGroupLayout()));
    // Twenty steps over 0 to 1 make each one 5 percent.
    auto* barOpacity = new SliderRow(strings.settingsBarOpacity(), 0, 1, 20, s.barOpacity,
                                     [settings](double v) { settings->setBarOpacity(v); });
    barOpacity->setObjectName(QStringLiteral("barOpacity"));
    // Media bubbles are inverted like the chat row background: the switch is on while mediaBubble
    // is false, and turning it on stores false. The other switches here store their state
    // directly.
    column->addWidget(new SettingsPanel({
        toggle(strings.settingsImmersive(), strings.settingsImmersiveSub(), s.hideBars,
               [settings](bool on) { settings->setHideBars(on); }),
        barOpacity,
        toggle(strings.settingsSideCapsule(), strings.settingsSideCapsuleSub(), s.sideMediaCapsule,
               [settings](bool on) { settings->setSideMediaCapsule(on); }),
        toggle(strings.settingsChatFromBottom(), strings.settingsChatFromBottomSub(), s.reverseChatList,
               [settings](bool on) { settings->setReverseChatList(on); }),
        // Worded the other way round from the stored value: on means none.
        toggle(strings.settingsChatRowBackground(), {}, !s.chatRowBackground,
               [settings](bool on) { settings->setChatRowBackground(!on); }),
        toggle(strings.settingsBubbleMedia(), {}, !s.mediaBubble, [settings](bool on) { settings->setMediaBubble(!on); }),
        toggle(strings.settingsFeedBorderless(), strings.settingsFeedBorderlessSub(), s.feedBorderless,
               [settings](bool on) { settings->setFeedBorderless(on); }),
    }));

    column->addSpacing(18);
    column->addWidget(new SectionLabel(strings.settingsGroupDisplay()));
    QList<QWidget*> display{
        toggle(strings.settingsAvatarSheen(), {}, s.avatarSheen, [settings](bool on) { settings->setAvatarSheen(on); }),
        toggle(strings.settingsLiveEffects(), strings.settingsLiveEffectsSub(), s.liveEffects,
               [settings](bool on) { settings->setLiveEffects(on); }),
    };
    // A matte skin has no glass switch. The row comes and goes with the skin because a skin change
    // runs this method again.
    if (!skinNotifier().value().matte)
        display.append(toggle(strings.settingsGlass(), strings.settingsGlassSub(), s.glassEffect,
                              [settings](bool on) { settings->setGlassEffect(on); }));
    display.append(toggle(strings.settingsColorBlind(), strings.settingsColorBlindSub(), s.colorBlind,
                          [settings](bool on) { settings->setColorBlind(on); }));
    display.append(new AppearanceCallPreview);
    column->addWidget(new SettingsPanel(display));

    column->addSpacing(18);
    column->addWidget(new SectionLabel(strings.settingsGroupWindow()));
    QList<QWidget*> window{toggle(strings.settingsSplit(), strings.settingsSplitSub(), s.splitWide,
                                  [settings](bool on) { settings->setSplitWide(on); })};
    // The share slider exists only while splitting is on; flipping the switch above changes the
    // settings, and the rebuild adds or removes it.
    if (s.splitWide) {
        // 21 steps over 0.41 make each one just under 2 percentage points.
        auto* share = new SliderRow(strings.settingsSplitShare(), 0.25, 0.66, 21, s.splitShare,
                                    [settings](double v) { settings->setSplitShare(v); });
        share->setObjectName(QStringLiteral("splitShare"));
        auto* note = new TextLine(strings.settingsSplitShareSub(), 12, TextLine::Tone::secondary);
        note->setContentsMargins(16, 0, 16, 10);
        note->setObjectName(QStringLiteral("splitShareNote"));
        // Wraps the slider and its note so that the panel receives them as a single entry.
        auto* block = new QWidget;
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(0);
        blockColumn->addWidget(share);
        blockColumn->addWidget(note);
        window.append(block);
    }
    column->addWidget(new SettingsPanel(window));
    column->addStretch(1);
    // Swapped in last, once the new content is complete.
    replaceScrollContent(_scroll, content);
}

// --- HomeScreensSetup -----------------------------------------------------------------------------

QString homeScreenLabel(HomeScreen screen, const AppLocalizations& strings)
{
    // No default case, so a compiler can warn when a screen is added without a label. A value
    // outside the enum falls through to the empty string.
    switch (screen) {
    case HomeScreen::settings:
        return strings.settingsTitle();
    case HomeScreen::chats:
        return strings.homeChats();
    case HomeScreen::profile:
        return strings.homeProfile();
    case HomeScreen::apps:
        return strings.homeApps();
    case HomeScreen::feed:
        return strings.feedTitle();
    }
    return {};
}

HomeScreensSetup::HomeScreensSetup(QWidget* parent)
    : QWidget(parent)
    , _scroll(settingsScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    connect(&appSettings(), &SettingsController::changed, this, &HomeScreensSetup::rebuild);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &HomeScreensSetup::rebuild);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, &HomeScreensSetup::rebuild);
    rebuild();
}

// Reads the order back from the row widgets, so it tells what is shown rather than what is stored.
QList<HomeScreen> HomeScreensSetup::rows() const
{
    QList<HomeScreen> screens;
    for (QWidget* row : _rowWidgets)
        screens.append(HomeScreen(row->property("homeScreen").toInt()));
    return screens;
}

// Ignores a start index outside the list. The target is the index the screen has after the move;
// the hidden set is passed along unchanged because setScreens takes both.
void HomeScreensSetup::move(int from, int to)
{
    const AppSettings& s = appSettings().value();
    if (from < 0 || from >= s.mainScreens.size())
        return;
    appSettings().setScreens(home_order::moved(s.mainScreens, from, to), s.hiddenScreens);
}

// Changes only the hidden set, so a hidden screen keeps its place in the order and returns there
// when shown again.
void HomeScreensSetup::toggle(HomeScreen screen)
{
    const AppSettings& s = appSettings().value();
    appSettings().setScreens(s.mainScreens, home_order::toggledHidden(s.hiddenScreens, screen));
}

bool HomeScreensSetup::eventFilter(QObject* watched, QEvent* event)
{
    // A drag starts on a row's handle and drops where the pointer is let go.
    auto* handle = qobject_cast<QWidget*>(watched);
    if (!handle)
        return false;
    // Consuming the press keeps the button from acting on it. Qt still sends the release to the
    // widget that was pressed, even with the pointer over another row, so the drop arrives here
    // too.
    if (event->type() == QEvent::MouseButtonPress) {
        _dragFrom = handle->property("rowIndex").toInt();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && _dragFrom >= 0) {
        const int from = _dragFrom;
        // Cleared before move(), whose settings change can rebuild the rows and handles this drag
        // refers to.
        _dragFrom = -1;
        // Global coordinates, because the event's own position is relative to the handle while the
        // drop is compared with other rows.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Counts the other rows whose centre lies above the drop, which is the index in the list
        // without the dragged row. With centres at 27, 81, 135 and 189, dropping row 0 at 140
        // passes two of them and gives 2.
        int to = 0;
        for (int i = 0; i < _rowWidgets.size(); ++i) {
            // Counting the dragged row as well would make a drop just below its own centre look
            // like a move by one.
            if (i == from)
                continue;
            const QWidget* row = _rowWidgets[i];
            const QPoint centre = row->mapToGlobal(row->rect().center());
            if (at.y() > centre.y())
                ++to;
        }
        // A drop in the row's own place writes nothing.
        if (to != from)
            move(from, to);
        return true;
    }
    return false;
}

void HomeScreensSetup::rebuild()
{
    const AppLocalizations& strings = appStrings();
    const KestuSkin& skin = skinOf(this);
    const AppSettings& s = appSettings().value();
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    auto* help = new TextLine(strings.homeReorderHelp(), 14, TextLine::Tone::secondary);
    column->addWidget(help);
    column->addSpacing(12);
    // The old pointers belong to the content about to be replaced, and the drop arithmetic needs
    // this list to match the rows on screen.
    _rowWidgets.clear();
    QList<QWidget*> rows;
    for (int i = 0; i < s.mainScreens.size(); ++i) {
        const HomeScreen screen = s.mainScreens[i];
        const bool hidden = s.hiddenScreens.contains(screen);
        auto* row = new QWidget;
        row->setProperty("homeScreen", int(screen));
        row->setFixedHeight(54);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 0, 12, 0);
        auto* handle = new IconButton(Icons::dragHandle, 22, nullptr);
        // The position in mainScreens, hidden screens included, so eventFilter can hand it to
        // move() as it is.
        handle->setProperty("rowIndex", i);
        handle->setObjectName(QStringLiteral("handle"));
        handle->setCursor(Qt::SizeVerCursor);
        handle->installEventFilter(this);
        line->addWidget(handle);
        auto* face = new ModuleRow(homeFace(screen).outlined, QColor(), homeScreenLabel(screen, strings), {}, {}, {});
        face->setChevron(false);
        face->setIcon(homeFace(screen).outlined, hidden ? skin.subtext : skin.text);
        face->setTitleColor(hidden ? skin.subtext : QColor());
        // The face only displays; with this attribute the mouse passes through it instead of
        // reaching a row that has no action.
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(face, 1);
        // A screen that may not be hidden gets no eye button, so toggle() is never offered for it
        // here.
        if (homeScreenMayHide(screen)) {
            // The icon shows the present state, not what a tap will do.
            auto* eye = new IconButton(hidden ? Icons::visibilityOff : Icons::visibility, 22, nullptr);
            eye->setObjectName(QStringLiteral("visibility"));
            eye->setOnTap([this, screen] { toggle(screen); });
            line->addWidget(eye);
        }
        _rowWidgets.append(row);
        rows.append(row);
    }
    column->addWidget(new SettingsPanel(rows));
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

}  // namespace kestu
