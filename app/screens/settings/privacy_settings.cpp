/*
 * Builds two settings pages, one for privacy and one for advanced options, each a column of rows
 * in a scroll area. Neither updates its rows in place: a change of language, settings or unseen
 * count runs rebuild(), which creates the whole column anew and swaps it in. Rows that lead to
 * another page appear if that page is registered, and open it through privacyOpen(). The privacy
 * page also asks the server for moderation notices and shows the unseen count as a badge.
 */
#include "app/screens/settings/privacy_settings.h"

#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/screens/settings/frame_stats.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/theme.h"
#include "app/widgets/settings_controls.h"
#include "kestu_moderation.pb.h"

namespace kestu {

namespace {

// Opens a registered page under `title`; nothing when none is registered.
void privacyOpen(const SettingsActions& actions, SettingsPage page, QString (AppLocalizations::*title)() const)
{
    // Checked before the page is made, as a body created without openInner would have nobody to
    // take it.
    if (!actions.openInner)
        return;
    // The title is handed over as a function, so it can be read again after a language change.
    if (QWidget* body = makeSettingsPage(page, actions))
        actions.openInner([title] { return (appStrings().*title)(); }, body);
}

}  // namespace

// --- PrivacySettings ------------------------------------------------------------------------------

PrivacySettings::PrivacySettings(SettingsActions actions, QWidget* parent)
    : QWidget(parent)
    , _actions(std::move(actions))
    , _scroll(settingsScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &PrivacySettings::rebuild);
    // The rows are shown right away without a badge. The request runs on its own and rebuilds them
    // when the count arrives.
    rebuild();
    runLogged(loadNotices(), QStringLiteral("privacy: notices"));
}

QCoro::Task<void> PrivacySettings::loadNotices()
{
    // The page may be destroyed while the request is under way. After the await no member may be
    // touched until this guard has been checked.
    const QPointer<PrivacySettings> alive(this);
    try {
        auto asking = api::moderationNotices(session().api(), false);
        const ModerationNoticeList list = co_await asking;
        if (!alive)
            co_return;
        _unseen = int(list.unseen());
        rebuild();
    } catch (const std::exception&) {
        // No badge then; nothing to tell.
    }
}

// Reads the strings, the registered pages and _unseen afresh, so callers just change the state and
// call this.
void PrivacySettings::rebuild()
{
    const AppLocalizations& strings = appStrings();
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    QList<QWidget*> rows;
    // Both point into the content about to be replaced. Clearing them first leaves null, not a
    // stale row, when a page isn't registered.
    _blocked = nullptr;
    _moderation = nullptr;
    if (settingsPageRegistered(SettingsPage::blocked)) {
        _blocked = new ModuleRow(Icons::personOff, QColor(), strings.settingsBlocked(), strings.settingsBlockedSub(),
                                 {}, [this] { privacyOpen(_actions, SettingsPage::blocked, &AppLocalizations::settingsBlocked); });
        rows.append(_blocked);
    }
    if (settingsPageRegistered(SettingsPage::moderation)) {
        _moderation = new ModuleRow(Icons::shield, QColor(), strings.modBadge(), {}, {}, [this] {
            // Opening the page counts as having seen the notices, so the badge goes without asking
            // the server again. rebuild() comes last because it replaces the row whose tap is
            // being handled.
            _unseen = 0;
            privacyOpen(_actions, SettingsPage::moderation, &AppLocalizations::modBadge);
            rebuild();
        });
        if (_unseen > 0)
            _moderation->setBadge(_unseen);
        rows.append(_moderation);
    }
    // With neither page registered there is no panel at all instead of an empty one.
    if (!rows.isEmpty())
        column->addWidget(new SettingsPanel(rows));
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

// --- AdvancedSettings -----------------------------------------------------------------------------

AdvancedSettings::AdvancedSettings(SettingsActions actions, QWidget* parent)
    : QWidget(parent)
    , _actions(std::move(actions))
    , _scroll(settingsScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    // The switches get their state when they are built, so any change to the settings or the tap
    // trace, from here or elsewhere, must build them again to be seen.
    connect(&appSettings(), &SettingsController::changed, this, &AdvancedSettings::rebuild);
    connect(&tapTraceOn(), &ChangeNotifier::changed, this, &AdvancedSettings::rebuild);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AdvancedSettings::rebuild);
    rebuild();
}

// The playback and tap trace switches are there in any case, while the tools group depends on
// which pages are registered.
void AdvancedSettings::rebuild()
{
    const AppLocalizations& strings = appStrings();
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    column->addWidget(new SectionLabel(strings.settingsGroupPlayback()));
    column->addWidget(new SettingsPanel({new SwitchRow(strings.settingsVideoEngine(), strings.settingsVideoEngineSub(),
                                                       appSettings().value().videoEngine,
                                                       [](bool on) { appSettings().setVideoEngine(on); })}));
    column->addSpacing(18);
    auto* trace = new SwitchRow(strings.settingsTapTrace(), strings.settingsTapTraceSub(), tapTraceOn().value(),
                                [](bool on) { setTapTrace(on); });
    trace->setObjectName(QStringLiteral("tapTrace"));
    column->addWidget(new SettingsPanel({trace}));

    QList<QWidget*> tools;
    if (settingsPageRegistered(SettingsPage::diagnostics))
        tools.append(new ModuleRow(Icons::monitorHeart, QColor(), strings.diagTitle(), strings.diagSubtitle(), {}, [this] {
            privacyOpen(_actions, SettingsPage::diagnostics, &AppLocalizations::diagTitle);
        }));
    if (settingsPageRegistered(SettingsPage::testers))
        tools.append(new ModuleRow(Icons::science, QColor(), strings.settingsModuleAdvanced(),
                                   strings.settingsTestersSub(), {}, [this] {
                                       privacyOpen(_actions, SettingsPage::testers, &AppLocalizations::settingsModuleAdvanced);
                                   }));
    // The heading belongs to the group, so it and the space above are left out when there are no
    // tools.
    if (!tools.isEmpty()) {
        column->addSpacing(18);
        column->addWidget(new SectionLabel(strings.settingsGroupTools()));
        column->addWidget(new SettingsPanel(tools));
    }
    // Takes up the spare height, so the rows stay together at the top.
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

}  // namespace kestu
