/*
 * Builds the testers page from the stored settings and writes each change of a control straight
 * back to them. rebuild() makes the whole content anew when the settings, the language or the skin
 * change, so no control is updated in place and a slider has to be looked up again afterwards. The
 * two sliders store their number first and then run one hook shared by the whole program, which
 * learns only that something changed.
 */
#include "app/screens/settings/testers_screen.h"

#include <cmath>

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/screens/settings/onboarding.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/settings_controls.h"

namespace kestu {

namespace {

std::function<void()>& testersVoiceHook()
{
    // Kept inside the function, so it exists from the first call on, whatever order the program's
    // static objects are made in. It starts empty, and one hook serves every page.
    static std::function<void()> hook;
    return hook;
}

// A title with its value at the end, and a whole-number slider under it.
QWidget* testersDynamicsSlider(const QString& valueText, int largest, std::function<void(int)> onChanged,
                               const QString& title, int value, const QString& name)
{
    auto* block = new QWidget;
    block->setObjectName(name);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->addWidget(new TextLine(title, 15), 1);
    auto* shown = new TextLine(valueText, 14, TextLine::Tone::secondary, Qt::AlignTrailing);
    shown->setObjectName(QStringLiteral("value"));
    head->addWidget(shown);
    column->addLayout(head);
    auto* slider = new QSlider(Qt::Horizontal);
    // The slider holds its value between 2 and largest: a value of 9 with largest 6 puts the
    // handle at 6, while the text at the end still reads as the caller gave it.
    slider->setRange(2, largest);
    slider->setPageStep(1);
    // Set before valueChanged is connected below, so that placing the handle does not write the
    // setting again.
    slider->setValue(value);
    // An empty onChanged means the value can't be changed now: the slider still shows it but
    // doesn't move.
    slider->setEnabled(bool(onChanged));
    followSkinStyle(slider, [enabled = bool(onChanged)](const KestuSkin& look) { return skinSliderSheet(look, enabled); });
    if (onChanged)
        QObject::connect(slider, &QSlider::valueChanged, block, [onChanged](int v) { onChanged(v); });
    column->addWidget(slider);
    return block;
}

// The hook takes no value, so the new number must be in the settings before this is called.
// Without a hook nothing happens.
void testersApplyDynamics()
{
    if (testersVoiceHook())
        testersVoiceHook()();
}

}  // namespace

QString testersRatioText(int ratio) { return QString::number(ratio) + QStringLiteral(":1"); }

QString testersCeilingText(int headroom)
{
    return QStringLiteral("\u2212") + QString::number(headroom) + QStringLiteral(" dBFS");
}

// Replaces the hook set before; an empty function takes it away.
void TestersScreen::setVoiceDynamicsHook(std::function<void()> apply) { testersVoiceHook() = std::move(apply); }

TestersScreen::TestersScreen(QWidget* parent)
    : QWidget(parent)
    , _scroll(settingsScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    connect(&appSettings(), &SettingsController::changed, this, &TestersScreen::rebuild);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &TestersScreen::rebuild);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, &TestersScreen::rebuild);
    rebuild();
}

QSlider* TestersScreen::ratioSlider() const
{
    // Looked up by name on each call, since rebuild() puts new content in the scroll area. The
    // name is on the block, not on the slider itself.
    QWidget* block = _scroll->widget()->findChild<QWidget*>(QStringLiteral("ratio"));
    return block ? block->findChild<QSlider*>() : nullptr;
}

QSlider* TestersScreen::ceilingSlider() const
{
    QWidget* block = _scroll->widget()->findChild<QWidget*>(QStringLiteral("ceiling"));
    return block ? block->findChild<QSlider*>() : nullptr;
}

void TestersScreen::rebuild()
{
    const AppLocalizations& strings = appStrings();
    const AppSettings& s = appSettings().value();
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    column->setContentsMargins(16, 14, 16, 28);
    auto* blurb = new TextLine(strings.settingsTestersBlurb(), 12, TextLine::Tone::secondary);
    blurb->setContentsMargins(4, 0, 4, 0);
    column->addWidget(blurb);
    column->addSpacing(14);

    auto* replay = new ModuleRow(Icons::helpOutline, QColor(), strings.onbReplay(), {}, {}, [this] {
        runLogged(showOnboarding(this), QStringLiteral("testers: welcome guide"));
    });
    // The accent is read once here; a skin change brings the new one by running rebuild() again.
    replay->setIcon(Icons::helpOutline, skinOf(this).accent);
    replay->setObjectName(QStringLiteral("replay"));
    auto* stats = new SwitchRow(strings.settingsCallStats(), strings.settingsCallStatsSub(), s.showCallStats,
                                [](bool on) { appSettings().setShowCallStats(on); });
    auto* saving = new SwitchRow(strings.settingsEncodeSaving(), strings.settingsEncodeSavingSub(), s.showEncodeSaving,
                                 [](bool on) { appSettings().setShowEncodeSaving(on); });
    column->addWidget(new SettingsPanel({replay, stats, saving}));
    column->addSpacing(22);
    column->addWidget(new SectionLabel(strings.settingsDeviceMic()));
    // Stays empty while the compressor is off, which makes testersDynamicsSlider() disable the
    // slider.
    std::function<void(int)> ratioChange;
    if (s.compressor)
        ratioChange = [](int v) {
            appSettings().setCompressorRatio(v);
            testersApplyDynamics();
        };
    std::function<void(int)> ceilingChange;
    if (s.limiter)
        ceilingChange = [](int v) {
            appSettings().setLimiterHeadroom(v);
            testersApplyDynamics();
        };
    column->addWidget(new SettingsPanel({
        testersDynamicsSlider(testersRatioText(s.compressorRatio), 6, ratioChange, strings.settingsMicCompressorRatio(),
                              s.compressorRatio, QStringLiteral("ratio")),
        testersDynamicsSlider(testersCeilingText(s.limiterHeadroom), 8, ceilingChange,
                              strings.settingsMicLimiterCeiling(), s.limiterHeadroom, QStringLiteral("ceiling")),
    }));
    column->addStretch(1);
    // The new content goes in only when it is complete, in one swap.
    replaceScrollContent(_scroll, content);
}

}  // namespace kestu
