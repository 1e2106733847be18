/*
 * Converts an edit rule between its string form and a list of role ids, and lets the user change
 * it in a modal dialog. The constructor parses the rule into a switch state and a list of chosen
 * ids; taps alter these two values and queue a refill, which builds the controls again from them.
 * The coroutine at the end opens the dialog, and a slot on its answer composes the new rule from
 * the same two values while the dialog still exists.
 */
#include "app/screens/work/canvas/canvas_permissions.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "app/theme/live_look.h"
#include "app/widgets/controls.h"
#include "app/widgets/settings_controls.h"

namespace kestu {

namespace {

QString permissionsText(const char* ru, const char* en)
{
    return appStrings().localeName().startsWith(QLatin1String("ru")) ? QString::fromUtf8(ru) : QString::fromUtf8(en);
}

}  // namespace

std::vector<std::string> canvasRuleRoleIds(const std::string& rule)
{
    // Empty pieces are skipped: "roles:7,,12" gives "7" at 6, nothing at 8 and "12" at 9, then at
    // becomes 12, past the size of 11, and the loop ends.
    std::vector<std::string> ids;
    constexpr std::string_view prefix = "roles:";
    if (!rule.starts_with(prefix))
        return ids;
    std::size_t at = prefix.size();
    while (at <= rule.size()) {
        // The last id has no comma after it, so npos is cut to the size; otherwise the + 1 below
        // would wrap to 0 and the scan would start over.
        const std::size_t comma = std::min(rule.find(',', at), rule.size());
        if (comma > at)
            ids.push_back(rule.substr(at, comma - at));
        at = comma + 1;
    }
    return ids;
}

std::string canvasForeignRule(bool all, const std::vector<std::string>& roleIds)
{
    if (all)
        return "all";
    // A "roles:" rule without ids therefore comes back as "creator".
    if (roleIds.empty())
        return "creator";
    std::string rule = "roles:";
    for (std::size_t i = 0; i < roleIds.size(); ++i)
        rule += (i ? "," : "") + roleIds[i];
    return rule;
}

CanvasPermissionsDialog::CanvasPermissionsDialog(QWidget* window, std::vector<CanvasRoleChoice> roles,
                                                 const std::string& rule)
    : WindowModal(window, Look{false, 420, 16}, cancelled)
    , _roles(std::move(roles))
    , _chosen(canvasRuleRoleIds(rule))
    , _all(rule == "all")
{
    setObjectName(QStringLiteral("canvasPermissions"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 18, 20, 14);
    auto* scroll = new QScrollArea(card());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    followSkinStyle(scroll, [](const KestuSkin& skin) {
        return QStringLiteral("QScrollArea, QWidget#content { background: %1; border: none; }")
            .arg(skin.surface.name(QColor::HexArgb));
    });
    // Made without a parent; setWidget hands its ownership to the scroll area.
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("content"));
    scroll->setWidget(_content);
    // The window's height less 120, but at least 240: a window 700 high allows 580, one 300 high
    // still 240.
    scroll->setMaximumHeight(std::max(240, window ? window->height() - 120 : 600));
    column->addWidget(scroll);
    fill();
    onLanguageChange(this, [this] { fill(); });
    open();
}

void CanvasPermissionsDialog::setAll(bool all)
{
    // The chosen roles are kept, so switching this on and off again brings the same chips back.
    _all = all;
    // Queued because fill() deletes the switch whose handler may be running; with this as context,
    // the call is dropped if the dialog goes first.
    QMetaObject::invokeMethod(this, [this] { fill(); }, Qt::QueuedConnection);
}

void CanvasPermissionsDialog::toggleRole(const std::string& id)
{
    const auto found = std::find(_chosen.begin(), _chosen.end(), id);
    // A new id goes to the end, so the saved order follows the taps: with 7 and 12 chosen, tapping
    // 7 twice gives "roles:12,7".
    if (found == _chosen.end())
        _chosen.push_back(id);
    else
        _chosen.erase(found);
    QMetaObject::invokeMethod(this, [this] { fill(); }, Qt::QueuedConnection);
}

// Built again whole after each choice and on a language change.
void CanvasPermissionsDialog::fill()
{
    // Never runs inside a handler of the widgets it replaces: taps reach it queued.
    qDeleteAll(_content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // A widget holds one layout at a time, so the old one must go before a new one is installed.
    delete _content->layout();
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        modalHeading(permissionsText("Кто может менять чужие элементы", "Who can edit others\u2019 objects"), _content));
    auto* all = new SwitchRow(permissionsText("Все редакторы холста", "All canvas editors"), QString(), _all,
                              [this](bool on) { setAll(on); }, _content);
    all->setObjectName(QStringLiteral("all"));
    column->addWidget(all);
    if (!_all) {
        auto* chips = new WorkRuleChips(
            [this](int index) {
                // Chips are added in the order of _roles, so a chip's index is the role's index.
                if (index >= 0 && std::size_t(index) < _roles.size())
                    toggleRole(_roles[std::size_t(index)].id);
            },
            _content);
        chips->setObjectName(QStringLiteral("roles"));
        std::vector<WorkRuleChips::Chip> shown;
        for (const CanvasRoleChoice& role : _roles)
            shown.push_back({role.name, std::find(_chosen.begin(), _chosen.end(), role.id) != _chosen.end(), {}});
        chips->setChips(std::move(shown));
        column->addWidget(chips);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new TextButton(_content);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setText(appStrings().commonCancel());
    cancel->setOnTap([this] { answer(cancelled); });
    buttons->addWidget(cancel);
    auto* save = new TextButton(_content);
    save->setObjectName(QStringLiteral("save"));
    save->setText(appStrings().commonSave());
    save->setOnTap([this] { answer(saved); });
    buttons->addWidget(save);
    column->addLayout(buttons);
    column->activate();
    // On a refill the parent is already visible, and new children would otherwise appear a turn of
    // the event loop later.
    for (QWidget* child : _content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->show();
}

QCoro::Task<std::optional<std::string>> editCanvasPermissions(QWidget* context, std::vector<CanvasRoleChoice> roles,
                                                              std::string rule)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    QPointer<CanvasPermissionsDialog> dialog = new CanvasPermissionsDialog(window, std::move(roles), rule);
    std::optional<std::string> result;
    CanvasPermissionsDialog* shown = dialog.data();
    // Capturing result by reference works because it lives in the coroutine's frame, which lasts
    // through the suspension.
    QObject::connect(dialog, &WindowModal::answered, dialog, [&result, shown](int value) {
        if (value == CanvasPermissionsDialog::saved)
            result = shown->rule();
    });
    // The slot above was connected first, so it has filled the result before this resumes; the
    // dialog is not read afterwards.
    const int answer = co_await qCoro(dialog.data(), &WindowModal::answered);
    (void)answer;
    co_return result;
}

}  // namespace kestu
