/*
 * Walks a user through reporting something or blocking someone, over the window they are looking
 * at. showReportSheet asks one question at a time: it opens a sheet through reportSheetPick, waits
 * for a row number, turns that number into a choice and moves on, until the request goes out. Each
 * sheet hands back only an int, so the order of its rows and of the list the caller indexes must
 * agree, and a negative number means the user stopped. confirmBlock follows the same pattern with
 * a single dialog. Both return false without sending anything when an answer is missing, and let a
 * failed request throw to the caller.
 */
#include "app/moderation/report_sheet.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/blocks.h"
#include "app/moderation/sheet_row.h"
#include "app/net/session.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

constexpr Icon reportIconBlocked{0xe14b};
constexpr Icon reportIconSad{0xe811};
constexpr Icon reportIconWarning{0xe002};
constexpr Icon reportIconAdult{0xe01e};
constexpr Icon reportIconCard{0xe870};
constexpr Icon reportIconDanger{0xe160};
constexpr Icon reportIconGavel{0xe90e};
constexpr Icon reportIconMore{0xe5d3};
constexpr Icon reportIconDash{0xe15b};

// Given to askText as the limit on the optional details.
constexpr int reportDetailsMax = 500;

// What a report sheet says, made again in a new language.
struct ReportSheetTexts {
    QString title;
    // Empty means no subtitle label is made. That is settled when the sheet is built, so a
    // callback should be consistently empty or non-empty.
    QString subtitle;
    // A row's position here is the number the sheet answers with, so the caller's own list must
    // keep the same order.
    std::vector<SheetRowLook> rows;
};

// The frame the three report sheets share: a title, a subtitle when there is
// one, the rows, and always a last Cancel row. The card stands at the bottom of
// the window over a dimmed page; a click beside it closes it with no result.
class ReportSheetFrame : public WindowModal {
public:
    // Calls texts once to lay the sheet out, then stores a copy of it in the language callback and
    // calls it again there. The callable must therefore own what it captures and give the same
    // rows in the same order each time.
    ReportSheetFrame(const std::function<ReportSheetTexts()>& texts, QWidget* window)
        : WindowModal(window, {true, 520, 22}, -1)
    {
        setObjectName(QStringLiteral("reportSheet"));
        const ReportSheetTexts first = texts();
        QWidget* sheet = card();
        auto* column = new QVBoxLayout(sheet);
        column->setContentsMargins(12, 18, 12, 12);
        column->setSpacing(2);
        auto* heading = new QLabel(sheet);
        heading->setObjectName(QStringLiteral("title"));
        // The title can hold a noun passed in by the caller; plain text keeps Qt from reading
        // anything in it as markup.
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        heading->setContentsMargins(8, 0, 8, 0);
        QFont headingFont = heading->font();
        headingFont.setPixelSize(textPx(17));
        headingFont.setBold(true);
        heading->setFont(headingFont);
        followSkinText(heading, &KestuSkin::text);
        column->addWidget(heading);
        QLabel* sub = nullptr;
        if (!first.subtitle.isEmpty()) {
            sub = new QLabel(sheet);
            sub->setObjectName(QStringLiteral("subtitle"));
            sub->setTextFormat(Qt::PlainText);
            sub->setWordWrap(true);
            sub->setContentsMargins(8, 2, 8, 0);
            QFont subFont = sub->font();
            subFont.setPixelSize(textPx(12));
            sub->setFont(subFont);
            followSkinText(sub, &KestuSkin::subtext);
            column->addWidget(sub);
        }
        column->addSpacing(8);
        std::vector<ModerationSheetRow*> rows;
        for (std::size_t i = 0; i < first.rows.size(); ++i) {
            auto* row = new ModerationSheetRow(first.rows[i], sheet);
            row->setObjectName(QStringLiteral("row %1").arg(i));
            // Captures i by value, since the loop variable is gone by the time the row is tapped.
            // The third row, for example, answers 2.
            row->setOnTap([this, i] { answer(int(i)); });
            column->addWidget(row);
            rows.push_back(row);
        }
        // Made with an empty label; its word is set in the language callback below.
        auto* cancel = new ModerationSheetRow({Icons::close, QString()}, sheet);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setOnTap([this] { answer(-1); });
        column->addWidget(cancel);
        // The heading, the subtitle and the Cancel row get their words nowhere else in this
        // constructor. The rows already carry the labels from the first call and only have them
        // replaced here.
        onLanguageChange(this, [texts, heading, sub, rows, cancel] {
            const ReportSheetTexts now = texts();
            heading->setText(now.title);
            if (sub)
                sub->setText(now.subtitle);
            // Bounded by both lists, so a shorter new list leaves the remaining rows with their
            // old labels instead of reading past its end. Icons and chevrons stay as they were
            // built.
            for (std::size_t i = 0; i < rows.size() && i < now.rows.size(); ++i)
                rows[i]->setLabel(now.rows[i].label);
            cancel->setLabel(appStrings().commonCancel());
        });
        // Comes last, when the card has all its rows and words.
        open();
    }
};

// Blocking's question: the name, what blocking does, and "also hide me", which
// starts ticked. Answers -1 (cancelled), 0 or 1 (blocked, hide me off or on).
class BlockDialog : public WindowModal {
public:
    BlockDialog(const QString& name, QWidget* window)
        : WindowModal(window, {false, 380, 16}, -1)
    {
        setObjectName(QStringLiteral("blockDialog"));
        const KestuSkin& skin = skinOf(window);
        const auto& s = appStrings();
        QWidget* box = card();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(24, 20, 24, 14);
        column->setSpacing(12);
        QPalette text = palette();
        text.setColor(QPalette::WindowText, skin.text);
        QPalette quiet = palette();
        quiet.setColor(QPalette::WindowText, skin.subtext);
        auto* title = new QLabel(s.commonBlock() + u' ' + name + u'?', box);
        title->setObjectName(QStringLiteral("title"));
        // The name is chosen by another user, so it must be shown literally and not parsed as rich
        // text.
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        QFont titleFont = title->font();
        titleFont.setPixelSize(textPx(20));
        title->setFont(titleFont);
        title->setPalette(text);
        column->addWidget(title);
        auto* body = new QLabel(s.blockBody(), box);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setPalette(text);
        column->addWidget(body);

        auto* hideRow = new Pressable(box);
        hideRow->setObjectName(QStringLiteral("hide me"));
        hideRow->setBorderRadius(8);
        auto* rowLayout = new QHBoxLayout(hideRow);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        rowLayout->setSpacing(10);
        _check = new CheckBox(hideRow);
        _check->setObjectName(QStringLiteral("hide me box"));
        _check->setChecked(true);
        // The box and the row around it share toggle(), so a tap on either one changes the same
        // state.
        _check->setOnTap([this] { toggle(); });
        rowLayout->addWidget(_check, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* hideLabel = new QLabel(s.blockHideMe(), hideRow);
        hideLabel->setTextFormat(Qt::PlainText);
        hideLabel->setWordWrap(true);
        QFont bold = hideLabel->font();
        bold.setBold(true);
        hideLabel->setFont(bold);
        hideLabel->setPalette(text);
        // Lets clicks on the words fall through to the row below, which does the toggling. Without
        // this on both labels, the text would get the mouse events instead of the row.
        hideLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* hideBody = new QLabel(s.blockHideMeBody(), hideRow);
        hideBody->setTextFormat(Qt::PlainText);
        hideBody->setWordWrap(true);
        QFont small = hideBody->font();
        small.setPixelSize(textPx(12));
        hideBody->setFont(small);
        hideBody->setPalette(quiet);
        hideBody->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(hideLabel);
        texts->addWidget(hideBody);
        rowLayout->addLayout(texts, 1);
        hideRow->setOnTap([this] { toggle(); });
        column->addWidget(hideRow);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new LabelButton(s.commonCancel(), 15, 600, QSize(64, 36), 12, box);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setColor(skin.subtext);
        cancel->setOnTap([this] { answer(-1); });
        auto* block = new LabelButton(s.commonBlock(), 15, 700, QSize(64, 36), 12, box);
        block->setObjectName(QStringLiteral("block"));
        block->setColor(skin.danger);
        // Reads the box when Block is tapped, so the last state counts: ticked answers 1, unticked
        // 0. Both are zero or more, which is how confirmBlock tells them from a cancel.
        block->setOnTap([this] { answer(_check->isChecked() ? 1 : 0); });
        buttons->addWidget(cancel);
        buttons->addWidget(block);
        column->addLayout(buttons);
        open();
    }

private:
    void toggle() { _check->setChecked(!_check->isChecked()); }

    // Owned by the row through Qt's parent link. It is also the only record of the "hide me"
    // choice.
    CheckBox* _check;
};

// Opens one sheet and waits for its answer: the index of the tapped row, or -1 for Cancel. A QCoro
// task starts running when it is called, so the sheet is already made before the caller awaits the
// result. The texts come by value because the coroutine outlives the call expression.
QCoro::Task<int> reportSheetPick(QWidget* window, std::function<ReportSheetTexts()> texts)
{
    QPointer<ReportSheetFrame> frame = new ReportSheetFrame(texts, window);
    const int picked = co_await qCoro(frame.data(), &ReportSheetFrame::answered);
    co_return picked;
}

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new reason. Such a reason would get the same icon as "other" until it has a case.
Icon reportReasonIcon(ReportChoice choice)
{
    switch (choice) {
    case ReportChoice::spam:
        return reportIconBlocked;
    case ReportChoice::harassment:
        return reportIconSad;
    case ReportChoice::violence:
        return reportIconWarning;
    case ReportChoice::sexual:
        return reportIconAdult;
    case ReportChoice::fraud:
        return reportIconCard;
    case ReportChoice::dangerousOrganisations:
        return reportIconDanger;
    case ReportChoice::illegal:
        return reportIconGavel;
    case ReportChoice::other:
        break;
    }
    return reportIconMore;
}

// Turns a refinement code into words in the current language. A code with no case here is shown as
// it is, which keeps its row usable.
QString reportKindLabel(std::string_view code)
{
    const auto& s = appStrings();
    if (code == "targets_me")
        return s.reportSubTargetsMe();
    if (code == "targets_other")
        return s.reportSubTargetsOther();
    if (code == "graphic")
        return s.reportSubGraphic();
    if (code == "threat")
        return s.reportSubThreat();
    if (code == "animal")
        return s.reportSubAnimal();
    if (code == "nudity")
        return s.reportSubNudity();
    if (code == "sexual_services")
        return s.reportSubSexualServices();
    // Passes the length explicitly, because a string_view need not end in a null character.
    return QString::fromUtf8(code.data(), qsizetype(code.size()));
}

}  // namespace

// The array order is the order on screen, and showReportSheet uses it to turn a row number back
// into a reason. The labels are in the language current at the call, while the order does not
// depend on the language.
std::vector<ReportReasonRow> reportReasonRows()
{
    const auto& s = appStrings();
    const std::pair<ReportChoice, QString> reasons[] = {
        {ReportChoice::spam, s.reportSpam()},
        {ReportChoice::harassment, s.reportHarassBully()},
        {ReportChoice::violence, s.reportViolence()},
        {ReportChoice::sexual, s.reportSexual()},
        {ReportChoice::fraud, s.reportFraud()},
        {ReportChoice::dangerousOrganisations, s.reportDangerousOrgs()},
        {ReportChoice::illegal, s.reportIllegal()},
        {ReportChoice::other, s.reportOther()},
    };
    std::vector<ReportReasonRow> rows;
    // hasKinds draws the chevron and comes from the same non-empty test that later decides whether
    // the second sheet opens, so the two agree.
    for (const auto& [choice, label] : reasons)
        rows.push_back({choice, label, !reportRefinements(choice).empty()});
    return rows;
}

QCoro::Task<bool> showReportSheet(QWidget* context, std::uint64_t chatId, std::uint64_t targetUserId,
                                  ReportSheetOptions options)
{
    // A QPointer becomes null when the window is destroyed, which can happen during any wait
    // below. That is why the window is tested again after each answer; context itself is not
    // touched after this line.
    QPointer<QWidget> window = context ? context->window() : nullptr;
    if (!window)
        co_return false;
    const auto& s = appStrings();
    // The sheets are worded anew in a new language: their texts come from
    // the catalogue each time.
    const std::optional<QString> what = options.what;
    // A noun given by the caller stays as it is, while the default is looked up at each call and
    // so follows a language change.
    const auto nounOf = [what] { return what.value_or(appStrings().reportMessageNoun()); };
    const QString noun = nounOf();

    // Taken once, before the sheet opens, and used to read the answer. The callback builds fresh
    // rows for their labels, but in the same order, so an index stays right even if the language
    // changes while the sheet is open.
    const auto reasons = reportReasonRows();
    auto pickingReason = reportSheetPick(window, [nounOf] {
        ReportSheetTexts texts{appStrings().reportThis(nounOf()), appStrings().reportGoesToUs(), {}};
        for (const auto& reason : reportReasonRows())
            texts.rows.push_back({reportReasonIcon(reason.choice), reason.label, reason.hasKinds});
        return texts;
    });
    const int reasonAt = co_await std::move(pickingReason);
    // Tests for a negative answer before the cast, since -1 as a size_t would be a huge number.
    // The upper bound guards the indexing below.
    if (!window || reasonAt < 0 || std::size_t(reasonAt) >= reasons.size())
        co_return false;
    const ReportReasonRow reason = reasons[std::size_t(reasonAt)];

    // Stays empty for a reason without refinements and is passed on to reportSubReason that way.
    std::string kind;
    const auto kinds = reportRefinements(reason.choice);
    if (!kinds.empty()) {
        // Captures the choice and the kinds by value, because the sheet keeps this callback for
        // later language changes. It looks the reason's label up again each time so that the
        // subtitle is translated too.
        auto pickingKind = reportSheetPick(window, [choice = reason.choice, kinds] {
            QString label;
            for (const auto& row : reportReasonRows())
                if (row.choice == choice)
                    label = row.label;
            ReportSheetTexts texts{appStrings().reportSubTitle(), label, {}};
            for (const auto code : kinds)
                texts.rows.push_back({Icon{}, reportKindLabel(code), false});
            return texts;
        });
        const int kindAt = co_await std::move(pickingKind);
        if (!window || kindAt < 0 || std::size_t(kindAt) >= kinds.size())
            co_return false;
        kind = std::string(kinds[std::size_t(kindAt)]);
    }

    bool minor = false;
    // Asked only for some reasons; for the others minor stays false. Row 0 is yes and row 1 is no,
    // so tapping the second row gives 1 and leaves minor false. Cancel gives -1 and ends the whole
    // report instead of counting as a no.
    if (asksAboutMinor(reason.choice)) {
        auto asking = reportSheetPick(window, [] {
            const auto& t = appStrings();
            return ReportSheetTexts{t.reportMinorQuestion(),
                                    t.reportMinorHelp(),
                                    {{Icons::check, t.reportMinorYes(), false}, {reportIconDash, t.reportMinorNo(), false}}};
        });
        const int answer = co_await std::move(asking);
        if (!window || answer < 0)
            co_return false;
        minor = answer == 0;
    }

    AskTextOptions detailsOptions;
    detailsOptions.maxLength = reportDetailsMax;
    detailsOptions.maxLines = 4;
    detailsOptions.skip = s.reportSkip();
    auto askingDetails = askText(window, s.reportSendReport(), s.reportDetailsHint(noun), s.reportAddMore(),
                                 detailsOptions);
    const std::optional<QString> details = co_await std::move(askingDetails);
    // Only a missing value stops the report. An empty text is still a value, so the report then
    // goes out with empty details.
    if (!window || !details)
        co_return false;

    // The user id goes before the chat id here, the reverse of this function's own parameters.
    // Both are std::uint64_t, so the compiler would not notice a swap. A missing message or post
    // id is sent as 0.
    auto reporting = api::report(session().api(), targetUserId, chatId, reportReasonOf(reason.choice),
                                 details->trimmed(),
                                 QString::fromStdString(reportSubReason(reason.choice, kind, minor)), options.via,
                                 options.messageId.value_or(0), options.postId.value_or(0));
    // A failed request throws out of this wait, so true is returned only once it has completed.
    co_await std::move(reporting);
    co_return true;
}

QCoro::Task<bool> confirmBlock(QWidget* context, std::uint64_t userId, QString name)
{
    // A plain pointer is enough, as the window is not used after the dialog has been made.
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return false;
    QPointer<BlockDialog> dialog = new BlockDialog(name, window);
    const int answer = co_await qCoro(dialog.data(), &BlockDialog::answered);
    if (answer < 0)
        co_return false;
    // The last argument is the "hide me" choice: 1 is ticked, 0 is not, and a cancel has already
    // returned above.
    auto blocking = api::setBlocked(session().api(), userId, true, answer == 1);
    co_await std::move(blocking);
    // Must stay after the wait: if the request throws, this is skipped and the block is not
    // remembered locally.
    rememberBlock(userId, true);
    co_return true;
}

// Finds the sheet by the object name its constructor sets, so the two strings must change
// together. The same holds for the dialog below.
QWidget* openReportSheetOf(QWidget* window) { return shownOverlayOf(window, QStringLiteral("reportSheet")); }

QWidget* openBlockDialogOf(QWidget* window) { return shownOverlayOf(window, QStringLiteral("blockDialog")); }

}  // namespace kestu

