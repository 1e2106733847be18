/*
 * Draws one report for staff, as a head line that opens into the full content, and carries out the
 * decisions on it. The title, line, height and paint functions need no widget, so a list can paint
 * a collapsed row with the same code that the card uses. Opening a card starts loadNow(), which
 * fetches the full report and has rebuild() fill the body again. A button leads to act(), which
 * for account actions first awaits the dialog, then sends the action, calls the list's reload
 * callback and loads the report anew. Coroutines test that the card still exists after an await.
 */
#include "app/screens/settings/admin_report_card.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/friendly_error.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/media/media.h"
#include "app/media_views/attachment_view.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/theme/live_look.h"
#include "app/theme/skin_paint.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/inset_field.h"

namespace kestu {

namespace {

// The widest a reported medium is shown.
constexpr double kAdminMediumWidth = 360;

// 90 days of 24 hours; adminActionReady() accepts this value itself and refuses 2161.
constexpr int kAdminMaxHours = 2160;

QString adminText(const std::string& text) { return QString::fromStdString(text); }

// A plain-text label in a skin colour; selectable where staff may copy it.
QLabel* adminLabel(const QString& text, int pixels, QColor KestuSkin::*colour, bool bold = false,
                   bool selectable = false)
{
    auto* label = new QLabel(text);
    // Report texts are written by users. Left to detect the format itself, QLabel would render
    // text that looks like markup instead of showing it as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(textPx(pixels));
    f.setBold(bold);
    label->setFont(f);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    followSkinText(label, colour);
    return label;
}

class AdminDivider : public QWidget {
public:
    AdminDivider()
    {
        setFixedHeight(1);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), skinOf(this).hairline); }
};

// Heights are measured and texts are drawn with the fonts made here. A size changed in one place
// only would cut the lines off or leave a gap.
QFont adminHeadFont(const QFont& font, int pixels, bool bold)
{
    QFont f = font;
    f.setPixelSize(textPx(pixels));
    f.setBold(bold);
    return f;
}

// The card's head: painted as the list paints a row without a card, so a
// card made for a row looks as the row did.
class AdminReportHead : public Pressable {
public:
    AdminReportHead(QString title, QString line)
        : _title(std::move(title))
        , _line(std::move(line))
    {
        setBorderRadius(6);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        followSkin(this);
    }
    // The fixed vertical policy takes the height from this hint; the width of 0 leaves the width
    // to the column layout.
    QSize sizeHint() const override { return {0, adminReportHeadHeight(font())}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base paints first, so the texts lie on top of whatever it draws.
        Pressable::paintEvent(event);
        QPainter p(this);
        paintAdminReportHead(p, rect(), font(), skinOf(this), layoutDirection(), _title, _line);
    }

private:
    QString _title;
    QString _line;
};

}  // namespace

QString adminReportTitle(const AdminReport& report)
{
    // Report 12 against user5 gives "#12 · @user5". The handle is appended after arg() has run, so
    // a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("#%1 · @").arg(report.id()) + adminText(report.target());
}

QString adminReportLine(const AdminReport& report)
{
    // Reason "spam", sub-reason "ads" and status "open" give "spam / ads · open"; an empty
    // sub-reason drops its slash too.
    QString line = adminText(report.reason());
    if (!report.sub_reason().empty())
        line += QStringLiteral(" / ") + adminText(report.sub_reason());
    return line + QStringLiteral(" · ") + adminText(report.status());
}

int adminReportHeadHeight(const QFont& font)
{
    // The title line, 2 between, and the second line: heights of 17 and 15 give 34.
    // paintAdminReportHead() places its lines by the same sum, so change both together.
    return QFontMetrics(adminHeadFont(font, 14, true)).height() + 2 +
           QFontMetrics(adminHeadFont(font, 12, false)).height();
}

// A collapsed card holds nothing but its head, and its layout uses the same top and bottom
// margins; a height worked out here therefore fits the real card.
int adminCollapsedCardHeight(const QFont& font) { return kAdminCardTop + adminReportHeadHeight(font) + kAdminCardBottom; }

// The rectangle includes the gap to the next card, which stays unpainted: with a gap of 8, a row
// 60 high gets an outline from 0.5 to 51.5. The half pixels centre the 1 px edge on whole pixels.
void paintAdminCardPanel(QPainter& p, const QRect& rect, const KestuSkin& skin)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Filled, then its 1 px edge filled as a ring: stroking it cost more than
    // the rest of a card.
    const QRectF line = QRectF(rect).adjusted(0.5, 0.5, -0.5, -kAdminCardGap - 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(skin.surface);
    p.drawRoundedRect(line, 12, 12);
    p.setBrush(skin.hairline);
    p.drawPath(hairlineRing(line, 12));
    p.restore();
}

// The caller's painter may go on to paint other rows, so its font and pen are saved and put back.
void paintAdminReportHead(QPainter& p, const QRect& box, const QFont& font, const KestuSkin& skin,
                          Qt::LayoutDirection direction, const QString& title, const QString& line)
{
    const QFont titleFont = adminHeadFont(font, 14, true);
    const QFont lineFont = adminHeadFont(font, 12, false);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics lineMetrics(lineFont);
    // drawText() does not mirror plain left alignment by itself for this layout direction;
    // visualAlignment() turns it into right alignment when the direction is right to left.
    const int align = int(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter));
    p.save();
    p.setFont(titleFont);
    p.setPen(skin.text);
    const QRect top(box.left(), box.top(), box.width(), titleMetrics.height());
    p.drawText(top, align, titleMetrics.elidedText(title, Qt::ElideRight, box.width()));
    p.setFont(lineFont);
    p.setPen(skin.subtext);
    // QRect::bottom() is the last row inside the rectangle, hence the 1 before the spacing of 2.
    // With a title 17 high from 0, bottom() is 16 and the second line starts at 19.
    const QRect bottom(box.left(), top.bottom() + 1 + 2, box.width(), lineMetrics.height());
    p.drawText(bottom, align, lineMetrics.elidedText(line, Qt::ElideRight, box.width()));
    p.restore();
}

QString adminActionLabel(const QString& action)
{
    const AppLocalizations& s = appStrings();
    if (action == QLatin1String("inform_user"))
        return s.adminInform();
    if (action == QLatin1String("warn_user"))
        return s.adminWarn();
    if (action == QLatin1String("ban_user"))
        return s.adminRestrictPosts();
    if (action == QLatin1String("restrict_strangers"))
        return s.adminRestrictStrangers();
    if (action == QLatin1String("restrict_messages"))
        return s.adminRestrictMessages();
    if (action == QLatin1String("block_account"))
        return s.adminBlockAccount();
    if (action == QLatin1String("dismiss_report"))
        return s.adminDismiss();
    // Reached by `uphold_report` and by every name not listed above, so a new action needs its own
    // branch or its button reads as upholding.
    return s.adminUphold();
}

bool adminActionTakesHours(const QString& action)
{
    // The prefix covers both restrictions and any later action named in the same way. Informing,
    // warning and the two verdicts take no duration.
    return action == QLatin1String("ban_user") || action == QLatin1String("block_account") ||
           action.startsWith(QLatin1String("restrict_"));
}

int adminHoursOf(const QString& text)
{
    // Text that is no number, or one too large for an int, gives 0, which adminActionReady()
    // refuses as below 1. " 24 " gives 24 and "2h" gives 0.
    bool ok = false;
    const int hours = text.trimmed().toInt(&ok);
    return ok ? hours : 0;
}

bool adminActionReady(const QString& action, const QString& reason, const QString& hours, const QString& typedName,
                      const QString& account)
{
    // A reason is required for every action, and spaces alone do not count as one.
    if (reason.trimmed().isEmpty())
        return false;
    // For an action without a duration the hours text is not looked at, whatever it holds.
    if (adminActionTakesHours(action)) {
        const int value = adminHoursOf(hours);
        if (value < 1 || value > kAdminMaxHours)
            return false;
    }
    // Blocking asks for the account name typed out. The comparison is exact, upper and lower case
    // included; only spaces around the typed name are forgiven.
    if (action == QLatin1String("block_account") && typedName.trimmed() != account)
        return false;
    return true;
}

AdminButton::AdminButton(QString label, Style style, QColor KestuSkin::*colour, QWidget* parent)
    : Pressable(parent)
    , _label(std::move(label))
    , _style(style)
    , _colour(colour)
{
    setBorderRadius(8);
    followSkin(this);
}

void AdminButton::setLabel(const QString& label)
{
    _label = label;
    // The preferred width depends on the label, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize AdminButton::sizeHint() const
{
    // The same font as in paintEvent(), or the label would not fit its box. A text 60 wide gives a
    // button of 88 by 34, with 14 on either side.
    QFont f = font();
    f.setPixelSize(textPx(13));
    f.setWeight(QFont::DemiBold);
    return {QFontMetrics(f).horizontalAdvance(_label) + 28, 34};
}

void AdminButton::paintEvent(QPaintEvent* event)
{
    Pressable::paintEvent(event);
    const KestuSkin& skin = skinOf(this);
    const QColor colour = skin.*_colour;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A button counts as disabled when it has no tap handler; clearing the handler is enough to
    // have it painted faint.
    if (!hasTap())
        p.setOpacity(0.4);
    // Half a pixel inwards, so that the 1 px outline falls on whole pixels and is not cut at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor textColour = colour;
    if (_style == Style::filled) {
        p.setPen(Qt::NoPen);
        // The accent fill is the skin's primary button; others keep their colour.
        const bool accent = _colour == &KestuSkin::accent;
        p.setBrush(accent ? skin.primaryButton() : colour);
        p.drawRoundedRect(box, 8, 8);
        textColour = accent ? skin.onPrimary() : QColor(Qt::white);
    } else if (_style == Style::outlined) {
        p.setPen(QPen(colour, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 8, 8);
    }
    QFont f = font();
    f.setPixelSize(textPx(13));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(textColour);
    p.drawText(rect(), Qt::AlignCenter, _label);
}

// Builds only the fields the action needs: the reason in any case, the hours for a timed action,
// the account name for a block. The members of the other fields stay null, and refresh() allows
// for that.
AdminReportActionDialog::AdminReportActionDialog(QWidget* window, QString action, QString title, QString account,
                                                 QString initialReason)
    : WindowModal(window, {false, 420, 16}, -1)
    , _action(std::move(action))
    , _account(std::move(account))
{
    setObjectName(QStringLiteral("adminActionDialog"));
    const AppLocalizations& s = appStrings();
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(22, 18, 22, 12);
    column->setSpacing(8);
    auto* heading = adminLabel(title, 19, &KestuSkin::text, true);
    heading->setObjectName(QStringLiteral("title"));
    column->addWidget(heading);
    column->addWidget(adminLabel(QStringLiteral("@") + _account, 14, &KestuSkin::subtext));

    column->addWidget(adminLabel(s.adminActionReason(), 12, &KestuSkin::subtext));
    InsetField::Options reason;
    reason.maxLines = 3;
    reason.onChanged = [this](const QString&) { refresh(); };
    _reason = new InsetField(std::move(reason));
    _reason->setObjectName(QStringLiteral("reason"));
    _reason->setText(initialReason);
    column->addWidget(_reason);

    if (adminActionTakesHours(_action)) {
        column->addWidget(adminLabel(s.adminDuration(), 12, &KestuSkin::subtext));
        InsetField::Options hours;
        hours.keyboardType = KeyboardType::number;
        hours.onChanged = [this](const QString&) { refresh(); };
        _hours = new InsetField(std::move(hours));
        _hours->setObjectName(QStringLiteral("hours"));
        // A usable value from the start; refresh() uses the same 24 when there is no hours field.
        _hours->setText(QStringLiteral("24"));
        column->addWidget(_hours);
    }
    if (_action == QLatin1String("block_account")) {
        column->addSpacing(8);
        column->addWidget(adminLabel(s.adminBlockConfirm(), 13, &KestuSkin::text));
        InsetField::Options name;
        name.hint = _account;
        name.autocorrect = false;
        name.onChanged = [this](const QString&) { refresh(); };
        _confirmName = new InsetField(std::move(name));
        _confirmName->setObjectName(QStringLiteral("confirm-account-name"));
        column->addWidget(_confirmName);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new AdminButton(s.commonCancel(), AdminButton::Style::text, &KestuSkin::subtext);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setOnTap([this] { answer(-1); });
    buttons->addWidget(cancel);
    _confirm = new AdminButton(title, AdminButton::Style::filled,
                               _action == QLatin1String("block_account") ? &KestuSkin::danger : &KestuSkin::accent);
    _confirm->setObjectName(QStringLiteral("confirm"));
    buttons->addWidget(_confirm);
    column->addLayout(buttons);
    // Sets the button's state before the dialog is seen. With a reason handed in, the button works
    // at once, except for a block, which still waits for the typed name.
    refresh();
    open();
}

void AdminReportActionDialog::refresh()
{
    const QString reason = _reason ? _reason->text() : QString();
    const QString hours = _hours ? _hours->text() : QStringLiteral("24");
    const QString typed = _confirmName ? _confirmName->text() : QString();
    // The callbacks of the fields are set before the button is made, so a call that comes that
    // early has to end here.
    if (!_confirm)
        return;
    if (adminActionReady(_action, reason, hours, typed, _account)) {
        // The fields are read again at the tap. The choice is stored before answer(), because the
        // coroutine awaiting that signal reads it as soon as it resumes.
        _confirm->setOnTap([this] {
            const QString hoursText = _hours ? _hours->text() : QStringLiteral("24");
            _choice = AdminActionChoice{adminHoursOf(hoursText), _reason->text().trimmed()};
            answer(1);
        });
    } else {
        _confirm->setOnTap(nullptr);
    }
    _confirm->update();
}

QCoro::Task<std::optional<AdminActionChoice>> askAdminReportAction(QWidget* context, QString action, QString account,
                                                                   QString initialReason)
{
    if (!context || !context->window())
        co_return std::nullopt;
    // A QPointer, since the dialog belongs to the window and may be gone when the await ends; that
    // counts as no choice, like any answer but 1.
    QPointer<AdminReportActionDialog> dialog =
        new AdminReportActionDialog(context->window(), action, adminActionLabel(action), account, initialReason);
    const int answered = co_await qCoro(dialog.data(), &WindowModal::answered);
    if (answered != 1 || !dialog)
        co_return std::nullopt;
    co_return dialog->choice();
}

AdminReportActionDialog* openAdminActionDialogOf(QWidget* window)
{
    if (!window)
        return nullptr;
    // Dialogs that are closed but not yet deleted can still be children of the window, so the
    // visible one is looked for.
    for (auto* dialog : window->findChildren<AdminReportActionDialog*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

AdminReportCard::AdminReportCard(const AdminReport& report, std::function<void()> reload, QWidget* parent)
    : QWidget(parent)
    , _listed(report)
    , _reload(std::move(reload))
{
    setObjectName(QStringLiteral("report %1").arg(report.id()));
    followSkin(this);
    _body = new QVBoxLayout(this);
    // The panel leaves 8 below it as the gap to the next card.
    _body->setContentsMargins(kAdminCardSide, kAdminCardTop, kAdminCardSide, kAdminCardBottom);
    _body->setSpacing(6);
    // The texts are fetched anew by each rebuild, which is all a change of language needs.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AdminReportCard::rebuild);
    rebuild();
}

void AdminReportCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintAdminCardPanel(p, rect(), skinOf(this));
}

void AdminReportCard::setListed(const AdminReport& report)
{
    // Replaces only the list's copy; a full report loaded earlier stays until the next load brings
    // another.
    _listed = report;
    rebuild();
}

QString AdminReportCard::headerText() const { return adminReportTitle(shown()); }

QString AdminReportCard::lineText() const { return adminReportLine(shown()); }

void AdminReportCard::setExpanded(bool expanded)
{
    // An unchanged value must not load again. Each real opening does load, even if a full report
    // is already there, and that older one stays on view meanwhile.
    if (_expanded == expanded)
        return;
    _expanded = expanded;
    rebuild();
    if (expanded)
        load();
}

void AdminReportCard::load() { runLogged(loadNow(), QStringLiteral("admin: report")); }

QCoro::Task<void> AdminReportCard::loadNow()
{
    if (_loading)
        co_return;
    // The request can outlast the card. Its outcome is therefore kept in a local variable and
    // copied to the members only once `alive` has been tested.
    const QPointer<AdminReportCard> alive(this);
    _loading = true;
    // The old error is cleared and the card redrawn before the request, so the spinner takes the
    // place of the retry button.
    _error.reset();
    rebuild();
    std::optional<QString> failure;
    try {
        auto asking = api::adminModeration(session().api(), _listed.id());
        const AdminModerationResponse reply = co_await asking;
        // Exactly one report answers a load of one.
        if (reply.reports_size() != 1)
            failure = appStrings().adminNothing();
        else if (alive)
            _full = reply.reports(0);
    } catch (...) {
        // Has to be called inside the handler, where std::current_exception() still holds the
        // error. `_full` is left alone, so a failed load keeps the earlier content under the
        // error.
        failure = friendlyError(std::current_exception());
    }
    if (!alive)
        co_return;
    _loading = false;
    _error = failure;
    rebuild();
}

QCoro::Task<void> AdminReportCard::act(QString action, bool verdict)
{
    if (_busy)
        co_return;
    const QPointer<AdminReportCard> alive(this);
    // A copy, because the dialog and the request may take long and the stored report can be
    // replaced in the meantime.
    const AdminReport report = shown();
    // A verdict skips the dialog and is sent with these values: 24 hours and the report's own
    // reason.
    int hours = 24;
    QString reason = adminText(report.reason());
    if (!verdict) {
        auto asking = askAdminReportAction(this, action, adminText(report.target()), reason);
        const std::optional<AdminActionChoice> choice = co_await asking;
        // A cancelled dialog leaves the card as it was: nothing is sent and no busy state has
        // begun.
        if (!choice || !alive)
            co_return;
        hours = choice->hours;
        reason = choice->reason;
    }
    _busy = true;
    rebuild();
    std::optional<QString> failure;
    try {
        // The subject depends on the kind of action. For report 12 against user 5 a verdict names
        // 12 and an account action names 5; the report's id goes along as the last argument in
        // both cases.
        auto acting = api::adminAct(session().api(), action, verdict ? report.id() : report.target_id(),
                                    std::uint32_t(hours), reason, report.id());
        co_await acting;
    } catch (...) {
        failure = friendlyError(std::current_exception());
    }
    if (!alive)
        co_return;
    // The list is not reloaded after a failure, and the buttons get their handlers back for
    // another try.
    if (failure) {
        _error = failure;
        _busy = false;
        rebuild();
        co_return;
    }
    if (_reload)
        _reload();
    _busy = false;
    rebuild();
    // Fetches the report once more, so that the body shows what the action changed, its status for
    // one.
    auto reloading = loadNow();
    co_await reloading;
}

void AdminReportCard::rebuild()
{
    // Read before the old head is hidden, as hiding a widget takes the focus from it.
    const bool headFocused = _head && _head->hasFocus();
    while (QLayoutItem* item = _body->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Deletion is put off because a rebuild can start from a tap on one of these very
            // widgets, whose handler is still running. Until then they stay children of the card
            // under the same object names; hiding them is how actionButton(), retryButton() and
            // bodyTexts() tell them from the new ones.
            old->hide();
            old->deleteLater();
        }
        // The verdict row is a layout of its own. Its buttons are children of the card and would
        // survive the deletion of that layout, so they are removed one by one.
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                if (QWidget* w = child->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete child;
            }
        }
        // takeAt() hands the item over to the caller; for the verdict row the item is the layout
        // itself.
        delete item;
    }
    _head = nullptr;
    fillBody();
    // Shown now rather than on the layout's queued call: a tap or a look
    // that comes before the event loop turns finds what the card shows.
    if (isVisible())
        for (int i = 0; i < _body->count(); ++i) {
            QLayoutItem* item = _body->itemAt(i);
            if (QWidget* widget = item->widget())
                widget->show();
            else if (QLayout* inner = item->layout())
                for (int j = 0; j < inner->count(); ++j)
                    if (QWidget* widget = inner->itemAt(j)->widget())
                        widget->show();
        }
    // The head is made anew: the focus stays on it.
    if (headFocused && _head) {
        // Shown first, since a hidden widget does not take the focus right away.
        _head->show();
        _head->setFocus(Qt::TabFocusReason);
    }
}

// Fills the empty layout in three stages: the head alone when collapsed, then the spinner or the
// error, then the content if a full report has been loaded. The last stage does not depend on the
// second, so older content stays readable during a load or after an error.
void AdminReportCard::fillBody()
{
    const AppLocalizations& s = appStrings();
    const AdminReport& r = shown();

    auto* head = new AdminReportHead(headerText(), lineText());
    _head = head;
    head->setObjectName(QStringLiteral("header"));
    // The tap ends in rebuild(), which replaces this very head while its handler runs.
    head->setOnTap([this] { setExpanded(!_expanded); });
    _body->addWidget(head);
    if (!_expanded)
        return;

    if (_loading) {
        auto* bar = new Spinner(16, nullptr);
        bar->setObjectName(QStringLiteral("loading"));
        _body->addWidget(bar, 0, Qt::AlignLeft);
    }
    if (_error) {
        auto* retry = new AdminButton(*_error, AdminButton::Style::text, &KestuSkin::danger);
        retry->setObjectName(QStringLiteral("retry"));
        // Loads the report again, also when the error came from an action; the action itself is
        // not repeated.
        retry->setOnTap([this] { load(); });
        _body->addWidget(retry, 0, Qt::AlignLeft);
    }
    if (!_full)
        return;

    _body->addWidget(adminLabel(s.adminReportContent(), 13, &KestuSkin::text, true));
    // An id of 0 means there is none, and the most specific one wins: post 0, message 7 and target
    // 5 show 7.
    const std::uint64_t shownId = r.post_id() ? r.post_id() : r.message_id() ? r.message_id() : r.target_id();
    _body->addWidget(adminLabel(adminText(r.what()) + QStringLiteral(" · %1").arg(shownId), 12, &KestuSkin::subtext));
    if (!r.content_available())
        _body->addWidget(adminLabel(s.adminContentMissing(), 12, &KestuSkin::danger));
    if (r.has_profile()) {
        auto* person = new Pressable;
        person->setObjectName(QStringLiteral("profile"));
        auto* row = new QHBoxLayout(person);
        row->setContentsMargins(0, 2, 0, 2);
        // Without a display name the username serves for both the avatar and the label.
        const QString name = r.profile().name().empty() ? adminText(r.profile().username()) : adminText(r.profile().name());
        auto* avatar = new GlossyAvatar(name, 40, r.profile().avatar_id());
        // The avatar and the label let the mouse through, so that a tap on them reaches the row
        // that holds the handler.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(avatar);
        auto* label = adminLabel(name + QStringLiteral(" (@") + adminText(r.profile().username()) + u')', 13,
                                 &KestuSkin::text);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label, 1);
        // Copied out of the report: the handler runs later, when `r` may refer to a report that
        // has been replaced.
        const std::uint64_t target = r.target_id();
        person->setOnTap([target] { requestOpenEntity(QStringLiteral("user"), target); });
        _body->addWidget(person);
    }
    // Text that staff may need to quote: selectable, and with an object name, without which
    // bodyTexts() would pass over it.
    auto addBody = [&](const QString& text, const char* name) {
        auto* label = adminLabel(text, 13, &KestuSkin::text, false, true);
        label->setObjectName(QLatin1String(name));
        _body->addWidget(label);
    };
    if (!r.current_text().empty())
        addBody(adminText(r.current_text()), "currentText");
    // Staff judge what they see: each medium as a chat shows it, a tap opening
    // the viewer on the post's media.
    auto addMedium = [&](const Attachment& medium, std::vector<Attachment> gallery) {
        AttachmentViewArgs args;
        args.attachment = medium;
        // Each view owns its list. A single attachment is handed over with an empty one.
        args.gallery = std::move(gallery);
        args.maxWidth = kAdminMediumWidth;
        auto* view = new AttachmentWidget(std::move(args));
        view->setObjectName(QStringLiteral("medium"));
        _body->addWidget(view, 0, Qt::AlignLeft);
    };
    if (r.has_post()) {
        addBody(adminText(r.post().text()), "postText");
        // Copied once into a vector, from which every medium of the post gets the full list.
        const std::vector<Attachment> media(r.post().media().begin(), r.post().media().end());
        for (const Attachment& medium : media)
            addMedium(medium, media);
    }
    if (r.has_attachment())
        addMedium(r.attachment(), {});
    _body->addWidget(new AdminDivider);
    if (!r.snapshot().empty())
        addBody(QStringLiteral("«") + adminText(r.snapshot()) + QStringLiteral("»"), "snapshot");
    if (!r.details().empty())
        addBody(adminText(r.details()), "details");

    _body->addWidget(adminLabel(s.adminReportPeople(), 13, &KestuSkin::text, true));
    // The counts are bare numbers in a fixed order: reports received / upheld, then filed / upheld
    // / dismissed. Four received with one upheld read "4 / 1".
    auto personRow = [&](const QString& label, const std::string& name, std::uint64_t userId,
                         const ReportHistory& h) {
        auto* row = new Pressable;
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 2, 0, 2);
        column->setSpacing(1);
        auto* top = adminLabel(label + QStringLiteral(": @") + adminText(name), 13, &KestuSkin::text);
        auto* sub = adminLabel(s.adminReportsAgainst() + QStringLiteral(": %1 / %2").arg(h.received()).arg(h.received_upheld()) +
                                   u'\n' + s.adminReportsFiled() +
                                   QStringLiteral(": %1 / %2 / %3").arg(h.filed()).arg(h.filed_upheld()).arg(h.filed_dismissed()),
                               11, &KestuSkin::subtext);
        top->setAttribute(Qt::WA_TransparentForMouseEvents);
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(top);
        column->addWidget(sub);
        // An id of 0 leaves the row as plain text, for there is no profile to open.
        if (userId != 0)
            row->setOnTap([userId] { requestOpenEntity(QStringLiteral("user"), userId); });
        _body->addWidget(row);
    };
    // The reported account is passed as the author of the content; it is also the one the action
    // buttons below apply to.
    personRow(s.adminReportAuthor(), r.target(), r.target_id(), r.target_history());
    personRow(s.adminReportReporter(), r.reporter(), r.reporter_id(), r.reporter_history());
    _body->addWidget(new AdminDivider);

    auto* actions = new QWidget;
    auto* flow = new QGridLayout(actions);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setHorizontalSpacing(8);
    flow->setVerticalSpacing(4);
    int index = 0;
    for (const char* action : kAdminAccountActions) {
        const QString name = QLatin1String(action);
        const bool block = name == QLatin1String("block_account");
        auto* button = new AdminButton(adminActionLabel(name), AdminButton::Style::outlined,
                                       block ? &KestuSkin::danger : &KestuSkin::accent);
        // The action's own name serves as object name; actionButton() finds the button by it.
        button->setObjectName(name);
        // Without a handler the button is painted faint. That happens while an action runs and
        // when the report names no account to act on.
        if (!_busy && r.target_id() != 0)
            button->setOnTap([this, name] { runLogged(act(name, false), QStringLiteral("admin: act")); });
        // Two buttons to a row: index 3 lands in row 1, column 1.
        flow->addWidget(button, index / 2, index % 2);
        ++index;
    }
    _body->addWidget(actions);
    // A verdict can be given only while the report is open; the account actions above are offered
    // whatever its status.
    if (r.status() == "open") {
        auto* verdicts = new QHBoxLayout;
        verdicts->addStretch(1);
        auto* reject = new AdminButton(s.adminDismiss(), AdminButton::Style::text, &KestuSkin::accent);
        reject->setObjectName(QStringLiteral("dismiss_report"));
        auto* confirm = new AdminButton(s.adminUphold(), AdminButton::Style::filled, &KestuSkin::accent);
        confirm->setObjectName(QStringLiteral("uphold_report"));
        if (!_busy) {
            // The `true` marks a verdict, so act() sends it at once without the dialog.
            reject->setOnTap([this] { runLogged(act(QStringLiteral("dismiss_report"), true), QStringLiteral("admin: verdict")); });
            confirm->setOnTap([this] { runLogged(act(QStringLiteral("uphold_report"), true), QStringLiteral("admin: verdict")); });
        }
        verdicts->addWidget(reject);
        verdicts->addWidget(confirm);
        _body->addLayout(verdicts);
    }
}

AdminButton* AdminReportCard::actionButton(const QString& action) const
{
    // Buttons from before a rebuild may still be children under the same name, waiting for
    // deletion; the hidden ones are passed over.
    for (AdminButton* button : findChildren<AdminButton*>(action))
        if (!button->isHidden())
            return button;
    return nullptr;
}

Pressable* AdminReportCard::retryButton() const
{
    for (Pressable* button : findChildren<Pressable*>(QStringLiteral("retry")))
        if (!button->isHidden())
            return button;
    return nullptr;
}

QStringList AdminReportCard::bodyTexts() const
{
    QStringList texts;
    // Labels without an object name, such as headings and the people's names, are left out. The
    // others read as "details: " followed by their text.
    for (QLabel* label : findChildren<QLabel*>())
        if (!label->isHidden() && !label->objectName().isEmpty())
            texts.append(label->objectName() + QStringLiteral(": ") + label->text());
    return texts;
}

}  // namespace kestu
