/*
 * Asks who may see a workspace item and saves the answer. The coroutine turns the space's roles
 * into pairs of label and rule, shows them in a modal of check rows and sends the picked rule to
 * the server. The dialog hands back only a row index, so its rows must stay in the order of
 * `choices`. The context widget may vanish during a wait, which is why it is held by a QPointer.
 */
#include "app/screens/spaces/work_visibility_sheet.h"

#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/workspace.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "kestu_space.pb.h"

namespace kestu {

namespace {

// `rule` is the text sent to the server: "all", or "roles:" and a role's id, such as "roles:7" for
// the role with id 7.
struct WorkVisibilityChoice {
    QString label;
    QString rule;
};

class WorkVisibilityDialog : public WindowModal {
public:
    WorkVisibilityDialog(QWidget* window, const std::vector<WorkVisibilityChoice>& choices, const QString& current)
        : WindowModal(window, {false, 360, 16}, -1)
    {
        setObjectName(QStringLiteral("work visibility"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(12, 18, 12, 12);
        column->setSpacing(0);
        column->addWidget(modalHeading(appStrings().workWhoSees(), card()));
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const int index = int(i);
            auto* row = new FormCheckRow(
                choices[i].label, choices[i].rule == current, [this, index] { answer(index); }, card());
            row->setObjectName(QStringLiteral("visibility row %1").arg(index));
            column->addWidget(row);
        }
        open();
    }
};

}  // namespace

QCoro::Task<bool> showWorkVisibilitySheet(QWidget* context, std::uint64_t spaceId, std::uint64_t itemId, QString kind,
                                          QString seeBy, WorkVisibilityOptions options)
{
    if (!context)
        co_return false;
    QPointer<QWidget> guard(context);
    // The default comes first and needs no request, so the dialog has at least one row even when
    // the roles can't be fetched.
    std::vector<WorkVisibilityChoice> choices{{appStrings().workVisibilityDefault(), QStringLiteral("all")}};
    try {
        auto asking = api::roles(session().api(), spaceId);
        const RolesResponse roles = co_await std::move(asking);
        for (const Role& role : roles.roles())
            choices.push_back(
                {QString::fromStdString(role.name()), QStringLiteral("roles:") + QString::number(role.id())});
    } catch (const ApiException&) {
        // Without the roles only "every member" is offered.
    }
    // The widget may have gone while the roles loaded, and its window is needed as the dialog's
    // parent.
    if (!guard)
        co_return false;
    // An empty or unreadable rule reads as "every member".
    const auto rule = visibilityRuleOf(seeBy.toStdString());
    // Rules are compared as text, so this one has to be spelled like those in `choices`. If it
    // matches none, as with a role that is no longer listed, no row is checked.
    const QString current = rule ? QString::fromStdString(visibilityText(*rule)) : QStringLiteral("all");
    QPointer<WorkVisibilityDialog> dialog = new WorkVisibilityDialog(guard->window(), choices, current);
    const int picked = co_await qCoro(dialog.data(), &WindowModal::answered);
    // The range is tested before the index is used; a negative answer counts as no choice. Picking
    // the current rule again saves nothing.
    if (picked < 0 || picked >= int(choices.size()) || choices[std::size_t(picked)].rule == current)
        co_return false;
    try {
        // The open and edit rules go out with each save, so a caller that passes no options sends
        // the defaults "all" and "creator".
        auto saving = api::setWorkVisibility(session().api(), spaceId, kind, itemId, choices[std::size_t(picked)].rule,
                                             options.openBy, options.editBy);
        co_await std::move(saving);
    } catch (const ApiException& error) {
        if (guard)
            showAppToast(error.message());
        co_return false;
    }
    co_return true;
}

}  // namespace kestu
