/*
 * Offers a moderator the actions on a post, a user and a chat, and carries out the one picked.
 * showModeratorSheet builds the rows, waits for a pick in the bottom sheet and hands the row to
 * moderatorAct, which asks for a length and a reason where the row wants them; moderatorRun then
 * sends the action and shows a toast. Dismissing any of these questions ends the run with nothing
 * sent. The window can go while a question is open, so it is held by a guarded pointer and checked
 * after each answer.
 */
#include "app/moderation/moderator_sheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/moderation/sheet_row.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "kestu_moderation.pb.h"

namespace kestu {

namespace {

constexpr Icon moderatorIconHide{0xe8f5};     // an eye struck through
constexpr Icon moderatorIconTimer{0xe425};    // the pauses
constexpr Icon moderatorIconUnlock{0xe898};   // the lifts
constexpr Icon moderatorIconBlock{0xe14b};    // blocking
constexpr Icon moderatorIconPerson{0xe174};   // a person with a tick
constexpr int moderatorReasonMax = 200;

// Both bans share the timer, and the two unbans fall through to the open lock. An action without a
// branch here gets that lock as well.
Icon moderatorIconOf(const QString& action)
{
    if (action == u"hide_post")
        return moderatorIconHide;
    if (action == u"ban_user" || action == u"ban_chat")
        return moderatorIconTimer;
    if (action == u"block_account")
        return moderatorIconBlock;
    if (action == u"unblock_account")
        return moderatorIconPerson;
    return moderatorIconUnlock;
}

// The last return serves unban_chat but also catches any unknown name, so a new action needs its
// own branch or it will be labelled as lifting a chat's ban.
QString moderatorLabelOf(const QString& action)
{
    const auto& s = appStrings();
    if (action == u"hide_post")
        return s.modHidePost();
    if (action == u"ban_user")
        return s.modBanUser();
    if (action == u"unban_user")
        return s.modUnbanUser();
    if (action == u"block_account")
        return s.modBlockAccount();
    if (action == u"unblock_account")
        return s.modUnblockAccount();
    if (action == u"ban_chat")
        return s.modBanChat();
    return s.modUnbanChat();
}

// Names the hours that moderatorLengths offers: 168 is seven days, 720 is thirty. Everything else,
// 0 included, reads as forever, so a length added there needs a case here.
QString moderatorLengthLabel(std::uint32_t hours)
{
    const auto& s = appStrings();
    switch (hours) {
    case 1:
        return s.modHour();
    case 24:
        return s.modDay();
    case 168:
        return s.modWeek();
    case 720:
        return s.modMonth();
    default:
        return s.modForever();
    }
}

// The sheet at the bottom of the window, or the length question in the
// middle: a title when given and one row per entry. Answers the entry's
// index, or -1 when dismissed.
class ModeratorPick : public WindowModal {
public:
    ModeratorPick(QWidget* window, bool sheet, const QString& title, const std::vector<SheetRowLook>& entries)
        : WindowModal(window, {sheet, sheet ? 520 : 340, sheet ? 22.0 : 16.0}, -1)
    {
        // openModeratorSheetOf and openModeratorLengthOf look the overlay up by these names; keep
        // them the same.
        setObjectName(sheet ? QStringLiteral("moderatorSheet") : QStringLiteral("moderatorLength"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(12, title.isEmpty() ? 12 : 18, 12, 12);
        column->setSpacing(2);
        if (!title.isEmpty())
            column->addWidget(modalHeading(title, card(), 6));
        const QString rowName = sheet ? QStringLiteral("row %1") : QStringLiteral("choice %1");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto* row = new ModerationSheetRow(entries[i], card());
            row->setObjectName(rowName.arg(i));
            // The index is captured by value, as the loop is long over when the tap comes. It is
            // the entry's place in the list, which callers use to find their own item again.
            row->setOnTap([this, i] { answer(int(i)); });
            column->addWidget(row);
        }
        open();
    }
};

// The title and the entries are taken by value, so they live in the coroutine itself and do not
// depend on the caller's variables while it waits.
QCoro::Task<int> moderatorPick(QWidget* window, bool sheet, QString title, std::vector<SheetRowLook> entries)
{
    QPointer<ModeratorPick> pick = new ModeratorPick(window, sheet, title, entries);
    const int picked = co_await qCoro(pick.data(), &WindowModal::answered);
    co_return picked;
}

// Gives none when the question is dismissed and an empty string when it is confirmed without text.
// Callers must keep the two apart: the first stops the action, the second sends it without a
// reason.
QCoro::Task<std::optional<QString>> moderatorAskReason(QWidget* window, QString title)
{
    const auto& s = appStrings();
    AskTextOptions options;
    options.maxLength = moderatorReasonMax;
    options.allowEmpty = true;
    auto asking = askText(window, s.modConfirm(), s.modReasonHint(), title, options);
    co_return co_await std::move(asking);
}

QCoro::Task<void> moderatorRun(QString action, std::uint64_t id, std::uint32_t hours, QString reason)
{
    const auto& s = appStrings();
    bool done = false;
    try {
        // The call stands inside the try together with its await, so an exception from either
        // leaves done false and leads to the failure toast.
        auto acting = api::adminAct(session().api(), action, id, hours, reason);
        co_await std::move(acting);
        done = true;
    } catch (...) {
        // Any refusal or lost connection: said once, nothing kept.
    }
    showAppToast(done ? s.modDone() : s.modFailed());
}

// What a tapped row does after the sheet has closed.
QCoro::Task<void> moderatorAct(QPointer<QWidget> window, ModeratorRow row)
{
    const auto& s = appStrings();
    std::uint32_t hours = 0;
    QString reason;
    switch (row.ask) {
    case ModeratorRow::Ask::nothing:
        break;
    case ModeratorRow::Ask::reason: {
        auto asking = moderatorAskReason(window, s.modHidePost());
        const auto answer = co_await std::move(asking);
        // Tests whether there is an answer, not whether it has text: an empty reason goes on.
        if (!answer || !window)
            co_return;
        reason = *answer;
        break;
    }
    case ModeratorRow::Ask::lengthAndReason: {
        // Kept until the answer is in, because the choices are made in the same order and the
        // picked index is read back from this list: index 2 is 168 hours.
        const auto lengths = moderatorLengths(row.offersForever);
        std::vector<SheetRowLook> choices;
        for (const std::uint32_t length : lengths)
            choices.push_back({Icon{}, moderatorLengthLabel(length)});
        auto picking = moderatorPick(window, false, s.modForHowLong(), choices);
        const int picked = co_await std::move(picking);
        // The negative check must come first: -1 cast to an unsigned size would be a huge number.
        // It stands for a dismissed question.
        if (picked < 0 || std::size_t(picked) >= lengths.size() || !window)
            co_return;
        // May be 0, the choice labelled forever. Rows without a length question also send 0, so
        // there the number says nothing about a length.
        hours = lengths[std::size_t(picked)];
        // The reason carries the pause's title for all three lengthed actions.
        auto asking = moderatorAskReason(window, s.modBanUser());
        const auto answer = co_await std::move(asking);
        if (!answer || !window)
            co_return;
        reason = *answer;
        break;
    }
    }
    auto running = moderatorRun(row.action, row.id, hours, reason);
    co_await std::move(running);
}

}  // namespace

bool isModerator() { return session().isAdmin.value(); }

// An id of 0 counts as absent, like none. The order is post, user, chat, and the sheet shows it
// unchanged: a post and a user without a chat give five rows, hide_post first. The lifts ask
// nothing; block_account is the only row with both flags set.
std::vector<ModeratorRow> moderatorRows(std::optional<std::uint64_t> chatId, std::optional<std::uint64_t> userId,
                                        std::optional<std::uint64_t> postId)
{
    using Ask = ModeratorRow::Ask;
    std::vector<ModeratorRow> rows;
    if (postId && *postId != 0)
        rows.push_back({QStringLiteral("hide_post"), *postId, Ask::reason, false, true});
    if (userId && *userId != 0) {
        rows.push_back({QStringLiteral("ban_user"), *userId, Ask::lengthAndReason, false, false});
        rows.push_back({QStringLiteral("unban_user"), *userId, Ask::nothing, false, false});
        rows.push_back({QStringLiteral("block_account"), *userId, Ask::lengthAndReason, true, true});
        rows.push_back({QStringLiteral("unblock_account"), *userId, Ask::nothing, false, false});
    }
    if (chatId && *chatId != 0) {
        rows.push_back({QStringLiteral("ban_chat"), *chatId, Ask::lengthAndReason, false, false});
        rows.push_back({QStringLiteral("unban_chat"), *chatId, Ask::nothing, false, false});
    }
    return rows;
}

std::vector<std::uint32_t> moderatorLengths(bool offersForever)
{
    // In hours, and in the order the choices are shown. Forever is 0 and comes last, so the other
    // indexes are the same with and without it.
    std::vector<std::uint32_t> lengths{1, 24, 168, 720};
    if (offersForever)
        lengths.push_back(0);
    return lengths;
}

QCoro::Task<void> showModeratorSheet(QWidget* context, std::optional<std::uint64_t> chatId,
                                     std::optional<std::uint64_t> userId, std::optional<std::uint64_t> postId)
{
    // Only the window is kept, so the sheet does not depend on the widget that opened it. Without
    // a context there is no window and nothing opens.
    QPointer<QWidget> window = context ? context->window() : nullptr;
    const auto rows = moderatorRows(chatId, userId, postId);
    if (!window || rows.empty())
        co_return;
    std::vector<SheetRowLook> entries;
    // One entry per row in the same order, so that the picked index fits both lists.
    for (const ModeratorRow& row : rows)
        entries.push_back({moderatorIconOf(row.action), moderatorLabelOf(row.action), false, row.danger});
    auto picking = moderatorPick(window, true, QString(), entries);
    const int picked = co_await std::move(picking);
    if (picked < 0 || std::size_t(picked) >= rows.size() || !window)
        co_return;
    // Started and not awaited: this task ends once a row is picked, while the questions and the
    // request go on by themselves.
    runLogged(moderatorAct(window, rows[std::size_t(picked)]), QStringLiteral("moderator action"));
}

QWidget* openModeratorSheetOf(QWidget* window) { return shownOverlayOf(window, QStringLiteral("moderatorSheet")); }

QWidget* openModeratorLengthOf(QWidget* window)
{
    return shownOverlayOf(window, QStringLiteral("moderatorLength"));
}

}  // namespace kestu
