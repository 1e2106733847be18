/*
 * Shows a space's bans and appeals on two tabs, both drawn from the last answer held in `_bans`.
 * The first load, the reload after someone leaves, `unban` and `answerAppeal` all pass their
 * request to `run`, which stores the answer and calls `rebuild`. `rebuild` empties the column and
 * builds the view anew, so no row is edited in place and widgets last only until the next pass.
 * Switching tabs or language redraws from `_bans` without a request.
 */
#include "app/screens/spaces/space_bans.h"

#include <algorithm>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/screens/spaces/space_admin_kit.h"
#include "app/screens/spaces/space_text.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

QString spaceBansDate(std::int64_t at)
{
    // Gives the day in the device's local time zone: 86400 seconds is 02.01.1970 in UTC.
    return QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("dd.MM.yyyy"));
}

// An icon that answers a tap, in a colour of the skin.
Pressable* spaceBansIconButton(Icon icon, SpaceText::Tone tone, const QString& tip, QWidget* parent)
{
    auto* button = new Pressable(parent);
    button->setCircle(true);
    button->setFixedSize(36, 36);
    button->setToolTip(tip);
    auto* mark = new SpaceIcon(icon, 22, 36, std::move(tone), button);
    // The mark is a child lying on the button, so it lets the mouse through and the press lands on
    // the button itself.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

}  // namespace

// `name` is taken by value because the coroutine may be suspended long after the caller's string
// is gone.
QCoro::Task<std::optional<QString>> askBanReason(QWidget* context, QString name)
{
    AskTextOptions options;
    options.maxLines = 3;
    // An empty reason is a valid answer, so callers must test the optional and not the text.
    options.allowEmpty = true;
    options.destructive = true;
    options.messageOf = [] { return appStrings().spaceBanExplain(); };
    auto asking = askText(
        context, [] { return appStrings().spaceBan(); }, [] { return appStrings().spaceBanReasonHint(); },
        [name] { return appStrings().spaceBanWho(name); }, options);
    co_return co_await asking;
}

QString banLine(const SpaceBan& ban)
{
    // Only the parts present are joined: a ban with neither `by` nor a reason gives the date
    // alone, with no trailing separator.
    QStringList parts{spaceBansDate(ban.at())};
    if (ban.has_by())
        parts << displayName(ban.by());
    if (!ban.reason().empty())
        parts << QString::fromStdString(ban.reason());
    return parts.join(QStringLiteral(" · "));
}

QString appealLine(const SpaceAppeal& appeal)
{
    return spaceBansDate(appeal.at()) + QStringLiteral(" · ") + QString::fromStdString(appeal.text());
}

// The length is that of the text without its date, 40 giving two lines and 41 three. It is taken
// after the conversion to QString because the std::string counts UTF-8 bytes, where 30 Cyrillic
// letters would already be 60.
int appealLines(const SpaceAppeal& appeal) { return QString::fromStdString(appeal.text()).size() > 40 ? 3 : 2; }

int openAppeals(const SpaceBansResponse& bans)
{
    // Answered appeals can be in the same list, so its size is not this count: one open and two
    // accepted give 1.
    return int(std::count_if(bans.appeals().begin(), bans.appeals().end(),
                             [](const SpaceAppeal& appeal) { return appeal.status() == "open"; }));
}

SpaceBansScreen::SpaceBansScreen(const Chat& space, QWidget* parent)
    : QWidget(parent)
    , _space(space)
{
    setObjectName(QStringLiteral("space bans"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 8, 0, 0);
    _column->setSpacing(8);
    // `_bans` is still empty here, so this first pass puts up the spinner, and the answer to the
    // load below replaces it.
    rebuild();
    onLanguageChange(this, [this] { rebuild(); });
    runLogged(run(api::spaceBans(session().api(), _space.id())), QStringLiteral("spaces: load the bans"));
    // Someone leaving the space may have been banned meanwhile, from the
    // members sheet or another device.
    _leavers =
        session().api().memberChanges.listen([self = QPointer<SpaceBansScreen>(this)](const MemberChanged& change) {
            // Changes of other chats arrive here too, hence the id test. An empty role is what
            // marks a departure; a member who merely gets another role causes no reload.
            if (self && change.chat_id() == self->_space.id() && change.role().empty())
                runLogged(self->run(api::spaceBans(session().api(), self->_space.id())),
                          QStringLiteral("spaces: reload the bans"));
        });
}

SpaceBansScreen::~SpaceBansScreen() = default;

void SpaceBansScreen::selectTab(int tab)
{
    // Tab 0 holds the bans and tab 1 the appeals. The current tab and values such as -1 or 2 leave
    // the view as it is.
    if (tab == _tab || tab < 0 || tab > 1)
        return;
    _tab = tab;
    rebuild();
}

QCoro::Task<void> SpaceBansScreen::unban(std::uint64_t userId)
{
    // Hands back the task of `run`, so awaiting it ends once the lists are replaced or the failure
    // has been shown. The row stays until the answer comes, and a refusal leaves it in place.
    return run(api::spaceBan(session().api(), _space.id(), userId, {}, true));
}

QCoro::Task<void> SpaceBansScreen::answerAppeal(std::uint64_t appealId, bool accept)
{
    // Works as `unban` does: after a failure the appeal is still open in the list, with both its
    // buttons.
    return run(api::answerSpaceAppeal(session().api(), _space.id(), appealId, accept));
}

QCoro::Task<void> SpaceBansScreen::run(QCoro::Task<SpaceBansResponse> request)
{
    // The wait may outlast the screen, so no member is touched after it until `alive` has been
    // tested. The toasts can come before that test because they use nothing of the screen.
    const QPointer<SpaceBansScreen> alive(this);
    std::optional<SpaceBansResponse> answer;
    try {
        answer = co_await std::move(request);
    } catch (const ApiException& refusal) {
        showAppToast(refusal.message());
    } catch (...) {
        showAppToast(friendlyError(std::current_exception()));
    }
    if (!alive)
        co_return;
    if (answer) {
        _bans = std::move(*answer);
    } else if (!_bans) {
        // Whatever went wrong, the lists show rather than a spinner forever.
        _bans.emplace();
        _bans->set_chat_id(_space.id());
    } else {
        // Lists from an earlier answer are still up and still match `_bans`, so there is nothing
        // to redraw after the toast.
        co_return;
    }
    rebuild();
}

void SpaceBansScreen::rebuild()
{
    spaceAdminClear(_column);
    // The spinner path returns before new tabs are made; without this `tabs()` would hand out the
    // old pointer there.
    _tabs = nullptr;
    if (!_bans) {
        _column->addStretch(1);
        _column->addWidget(new Spinner(28, this), 0, Qt::AlignHCenter);
        _column->addStretch(1);
        return;
    }
    const AppLocalizations& strings = AppLocalizations::of(this);
    const int waiting = openAppeals(*_bans);
    // The set holds the index of the tab to mark, not a count: with three open appeals the second
    // label gets 3 while the set is still {1}.
    _tabs = new SegmentedTabs({strings.spaceBansTab(_bans->bans_size()), strings.spaceAppealsTab(waiting)}, _tab,
                              [this](int tab) { selectTab(tab); }, waiting > 0 ? QSet<int>{1} : QSet<int>{}, this);
    _tabs->setObjectName(QStringLiteral("bans tabs"));
    auto* tabsRow = new QHBoxLayout;
    tabsRow->setContentsMargins(16, 0, 16, 0);
    tabsRow->addWidget(_tabs);
    _column->addLayout(tabsRow);

    const bool banned = _tab == 0;
    // Goes by the length of the list and not by `waiting`: once every appeal is answered the tab
    // counts 0 but its rows still show.
    const bool empty = banned ? _bans->bans().empty() : _bans->appeals().empty();
    if (empty) {
        auto* none = new SpaceText(banned ? strings.spaceBansEmpty() : strings.spaceAppealsEmpty(), 15, 400,
                                   spaceSubtext, 2, Qt::AlignHCenter, this);
        none->setObjectName(QStringLiteral("bans empty"));
        // One part of stretch above and two below put the text a third of the way down the free
        // height.
        _column->addStretch(1);
        _column->addWidget(none);
        _column->addStretch(2);
        return;
    }
    QScrollArea* scroll = spaceScrollArea(this);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 4, 16, 16);
    rows->setSpacing(8);
    if (banned) {
        for (const SpaceBan& ban : _bans->bans())
            rows->addWidget(banRow(ban));
    } else {
        for (const SpaceAppeal& appeal : _bans->appeals())
            rows->addWidget(appealRow(appeal));
    }
    rows->addStretch(1);
    // `list` was made without a parent and belongs to the scroll area from here on. QScrollArea
    // needs the layout to be in place before this call.
    scroll->setWidget(list);
    _column->addWidget(scroll, 1);
}

QWidget* SpaceBansScreen::banRow(const SpaceBan& ban)
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    auto* row = new SpaceFrame;
    row->setObjectName(QStringLiteral("ban row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 8, 10);
    line->setSpacing(10);
    line->addWidget(new SpaceIcon(Icons::block, 22, 28, [](const KestuSkin& skin) { return skin.danger; }, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SpaceText(displayName(ban.user()), 15, 600, [](const KestuSkin& skin) { return skin.text; },
                                   1, Qt::AlignLeft, row));
    auto* small = new SpaceText(banLine(ban), 12, 400, spaceSubtext, 2, Qt::AlignLeft, row);
    small->setObjectName(QStringLiteral("ban line"));
    texts->addWidget(small);
    line->addLayout(texts, 1);
    auto* lift = new TextButton(row);
    lift->setObjectName(QStringLiteral("unban"));
    lift->setText(strings.spaceUnban());
    // The id is copied out because `ban` lives inside `_bans`, which the next answer replaces; a
    // reference kept by the tap handler would dangle.
    const std::uint64_t user = ban.user().id();
    lift->setOnTap([this, user] { runLogged(unban(user), QStringLiteral("spaces: unban")); });
    line->addWidget(lift);
    return row;
}

QWidget* SpaceBansScreen::appealRow(const SpaceAppeal& appeal)
{
    const AppLocalizations& strings = AppLocalizations::of(this);
    auto* row = new SpaceFrame;
    row->setObjectName(QStringLiteral("appeal row"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 8, 10);
    line->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SpaceText(displayName(appeal.user()), 15, 600,
                                   [](const KestuSkin& skin) { return skin.text; }, 1, Qt::AlignLeft, row));
    auto* small = new SpaceText(appealLine(appeal), 12, 400, spaceSubtext, appealLines(appeal), Qt::AlignLeft, row);
    small->setObjectName(QStringLiteral("appeal line"));
    texts->addWidget(small);
    line->addLayout(texts, 1);
    const std::uint64_t id = appeal.id();
    // Only "open" gets the two buttons. Of the rest, "accepted" has its own text and every other
    // status reads as rejected.
    if (appeal.status() == "open") {
        auto* accept = spaceBansIconButton(
            Icons::checkCircle, [](const KestuSkin& skin) { return skin.success; }, strings.spaceAppealAccept(), row);
        accept->setObjectName(QStringLiteral("accept appeal"));
        accept->setOnTap([this, id] { runLogged(answerAppeal(id, true), QStringLiteral("spaces: accept an appeal")); });
        auto* reject = spaceBansIconButton(
            Icons::close, [](const KestuSkin& skin) { return skin.danger; }, strings.spaceAppealReject(), row);
        reject->setObjectName(QStringLiteral("reject appeal"));
        reject->setOnTap([this, id] { runLogged(answerAppeal(id, false), QStringLiteral("spaces: reject an appeal")); });
        line->addWidget(accept);
        line->addWidget(reject);
    } else {
        auto* answered = new SpaceText(appeal.status() == "accepted" ? strings.spaceAppealAccepted()
                                                                      : strings.spaceAppealRejected(),
                                       12, 500, spaceSubtext, 1, Qt::AlignRight, row);
        answered->setObjectName(QStringLiteral("appeal answer"));
        line->addWidget(answered);
    }
    return row;
}

}  // namespace kestu
