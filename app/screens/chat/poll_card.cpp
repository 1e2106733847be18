/*
 * Draws a poll as option rows with vote bars, finds the row under a point, and builds the form for
 * a new poll. PollCard works on its own copy of the poll: optionAt() turns a point into an index,
 * and tap() sends the vote for it without touching that copy. In PollSheet a changed text or a new
 * field runs refresh(), which opens or shuts the send button by the same rule that send() tests
 * again. Both ways of sending turn an exception into a toast.
 */
#include "app/screens/chat/poll_card.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/text/input_filter.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon kPollCheckBox{0xe834};
constexpr Icon kPollCheckBoxBlank{0xe835};
constexpr Icon kPollRadioOn{0xe837};
constexpr Icon kPollRadioOff{0xe836};

QFont pollFont(int pixels, int weight = 400)
{
    QFont font;
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

QColor pollDimmed(const KestuSkin& skin) { return skin.subtext; }

}  // namespace

// Repeated texts are kept, and blank fields may stand anywhere: " Yes ", "" and "No" give "Yes"
// and "No".
QStringList pollFilledOptions(const QStringList& fields)
{
    QStringList filled;
    for (const QString& field : fields)
        if (const QString text = field.trimmed(); !text.isEmpty())
            filled.append(text);
    return filled;
}

bool pollReady(const QString& question, const QStringList& fields)
{
    // "Lunch?" with "Yes" and a field of spaces is not ready, as only filled options count. Two
    // equal options count as two.
    return !question.trimmed().isEmpty() && pollFilledOptions(fields).size() >= 2;
}

QString pollFooter(const Poll& poll)
{
    const AppLocalizations& t = appStrings();
    QString footer = t.pollVoters(qint64(poll.voters()));
    if (poll.multi())
        footer += QStringLiteral(" · ") + t.pollMultiHint();
    return footer;
}

// --- the card ---

PollCard::PollCard(std::uint64_t messageId, Poll poll)
    : _messageId(messageId)
    , _poll(std::move(poll))
{
}

// Also keeps the width, which optionAt() needs for its right bound. Each option takes 38 and the
// footer 18, so three options make 132.
double PollCard::measure(double width)
{
    _width = width;
    return _poll.options_size() * kRowHeight + kFooterHeight;
}

void PollCard::paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const std::vector<std::optional<int>> shares = pollShares(_poll);
    // Votes, not voters: in a multi-answer poll one voter can count in several options. The bars
    // share out this sum, so 3 and 1 votes fill 0.75 and 0.25 of their tracks.
    std::uint64_t total = 0;
    for (const PollOption& option : _poll.options())
        total += option.votes();
    const QFont textFont = pollFont(14);
    const QFont shareFont = pollFont(12);
    double y = box.top();
    for (int i = 0; i < _poll.options_size(); ++i) {
        const PollOption& option = _poll.options(i);
        const QColor tone = option.mine() ? skin.accent : pollDimmed(skin);
        const Icon icon = _poll.multi() ? (option.mine() ? kPollCheckBox : kPollCheckBoxBlank)
                                        : (option.mine() ? kPollRadioOn : kPollRadioOff);
        // The parts of a row add up to kRowHeight: 5 above, 20 for the line, 9 down to the track
        // and 4 for the track, 38 in all. optionAt() divides by the same constant, so they have to
        // change together.
        const QRectF line(box.left(), y + 5, box.width(), 20);
        paintIcon(p, icon, QRectF(line.left(), line.top(), 18, line.height()), 18, tone);
        const QString share = shares[std::size_t(i)] ? QString::number(*shares[std::size_t(i)]) + u'%' : QString();
        const double shareW = QFontMetricsF(shareFont).horizontalAdvance(share);
        const QRectF textBox(line.left() + 18 + 8, line.top(), line.width() - 18 - 8 - 8 - shareW, line.height());
        p.setFont(textFont);
        p.setPen(skin.text);
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(textFont).elidedText(QString::fromStdString(option.text()), Qt::ElideRight,
                                                      std::max(0.0, textBox.width())));
        p.setFont(shareFont);
        p.setPen(pollDimmed(skin));
        p.drawText(QRectF(line.right() - shareW, line.top(), shareW, line.height()), Qt::AlignRight | Qt::AlignVCenter,
                   share);
        const QRectF track(box.left(), line.bottom() + 5 + 4, box.width(), 4);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.hairline);
        p.drawRoundedRect(track, 3, 3);
        const double fill = total == 0 ? 0.0 : double(option.votes()) / double(total);
        if (fill > 0) {
            p.setBrush(tone);
            p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * std::min(1.0, fill), track.height()), 3, 3);
        }
        y += kRowHeight;
    }
    p.setFont(pollFont(11));
    p.setPen(pollDimmed(skin));
    p.drawText(QRectF(box.left(), y + 2, box.width(), kFooterHeight - 2), Qt::AlignLeft | Qt::AlignVCenter,
               pollFooter(_poll));
    p.restore();
}

std::optional<int> PollCard::optionAt(QPointF local) const
{
    // Tested before the cast below, which cuts towards zero: a point 10 above the card would give
    // int(-0.26), which is 0, and hit the first row. The right bound is left out until measure()
    // has set a width.
    if (local.y() < 0 || local.x() < 0 || (_width > 0 && local.x() > _width))
        return std::nullopt;
    // A y of 80 gives 2.1 and so index 2. With three options the footer starts at 114, which gives
    // 3 and thus no option.
    const int index = int(local.y() / kRowHeight);
    if (index >= _poll.options_size())
        return std::nullopt;
    return index;
}

// The index is only a place in this card's poll; the new choice is worked out from the option's
// id. False means an index out of range or a send that threw.
bool PollCard::tap(int index) const
{
    if (index < 0 || index >= _poll.options_size())
        return false;
    try {
        api::votePoll(session().api(), _messageId, pollChoiceAfterTap(_poll, _poll.options(index).id()));
    } catch (...) {
        // Offline the send fails at once; it must not leave the click.
        showAppToast(friendlyError(std::current_exception()));
        return false;
    }
    return true;
}

// --- the sheet ---

PollSheet::PollSheet(std::uint64_t chatId, QWidget* parent)
    : QWidget(parent)
    , _chatId(chatId)
{
    setObjectName(QStringLiteral("poll sheet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 12);
    column->setSpacing(0);
    auto* title = new QLabel(body);
    title->setObjectName(QStringLiteral("poll title"));
    onLanguageChange(title, [title] { title->setText(appStrings().pollNew()); });
    followSkinText(title, &KestuSkin::text);
    QFont titleFont = title->font();
    titleFont.setPixelSize(textPx(17));
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addSpacing(10);

    InsetField::Options question;
    question.hintOf = [] { return appStrings().pollQuestion(); };
    question.autofocus = true;
    question.inputFormatters = {limitLength(kPollQuestionLimit)};
    // refresh() uses _add and _send, which are made further down, so the text must not change
    // before they exist.
    question.onChanged = [this](const QString&) { refresh(); };
    _question = new InsetField(question, body);
    _question->setObjectName(QStringLiteral("poll question"));
    _question->setMinimumHeight(_question->sizeHint().height());
    column->addWidget(_question);

    // A layout of its own keeps option fields added later between the question and the add button.
    _fields = new QVBoxLayout();
    _fields->setContentsMargins(0, 0, 0, 0);
    _fields->setSpacing(0);
    column->addLayout(_fields);

    _add = new PanelButton([] { return appStrings().pollAddOption(); }, [this] { addOption(); }, false, Icons::add, body);
    _add->setObjectName(QStringLiteral("poll add option"));
    column->addSpacing(8);
    column->addWidget(_add, 0, Qt::AlignLeft);

    // The handler writes the new value back into the row, which is where send() reads it.
    _multi = new SwitchRow(QString(), QString(), false, [this](bool on) { _multi->setValue(on); }, body);
    _multi->setObjectName(QStringLiteral("poll multi"));
    onLanguageChange(_multi, [this] { _multi->setTitle(appStrings().pollMultiHint()); });
    column->addSpacing(8);
    column->addWidget(_multi);

    _send = new GlossyButton([] { return appStrings().pollSend(); }, {}, true, 0.8, {}, body);
    _send->setObjectName(QStringLiteral("poll send"));
    column->addSpacing(12);
    column->addWidget(_send);
    column->addStretch(1);
    scroll->setWidget(body);
    seeThroughScroll(scroll);
    outer->addWidget(scroll);

    // Two fields to begin with, the fewest a poll needs. This comes last because addOption() uses
    // the question's parent, _fields and _add, and its refresh() the send button too.
    addOption();
    addOption();
}

QStringList PollSheet::optionTexts() const
{
    QStringList texts;
    for (const InsetField* field : _options)
        texts.append(field->text());
    return texts;
}

bool PollSheet::ready() const { return pollReady(_question->text(), optionTexts()); }

void PollSheet::addOption()
{
    if (int(_options.size()) >= kPollMaxOptionFields)
        return;
    InsetField::Options option;
    // The number is taken before the field joins _options, so the first field gets 1, and it is
    // kept by value for later calls of the hint.
    option.hintOf = [number = qint64(_options.size() + 1)] { return appStrings().pollOption(number); };
    option.inputFormatters = {limitLength(kPollOptionLimit)};
    option.onChanged = [this](const QString&) { refresh(); };
    auto* field = new InsetField(option, _question->parentWidget());
    field->setObjectName(QStringLiteral("poll option %1").arg(_options.size() + 1));
    field->setMinimumHeight(field->sizeHint().height());
    _fields->addSpacing(8);
    _fields->addWidget(field);
    // Tab goes from the field above to this one and on to the add button,
    // not in the order the widgets were made. The order is set between the
    // editors: a field's frame itself takes no focus.
    const auto editorOf = [](QWidget* w) { return w->focusProxy() ? w->focusProxy() : w; };
    QWidget::setTabOrder(editorOf(_options.empty() ? static_cast<QWidget*>(_question) : _options.back()),
                         editorOf(field));
    QWidget::setTabOrder(editorOf(field), _add);
    // Joins only now: the tab order above needs back() to be the previous field, while refresh()
    // has to count and read the new one.
    _options.push_back(field);
    refresh();
}

// The tenth field hides the add button. The send button's callback and its enabled state are set
// together, so a form that is not ready has nothing to call.
void PollSheet::refresh()
{
    _add->setVisible(int(_options.size()) < kPollMaxOptionFields);
    _send->setOnTap(ready() ? Pressable::Callback{[this] { send(); }} : Pressable::Callback{});
    _send->setEnabled(ready());
}

// Tests readiness itself, as it can be called without the button. The sheet closes only after
// sendMessage() has returned without throwing.
void PollSheet::send()
{
    if (!ready())
        return;
    SendMessageOptions options;
    options.pollOptions = pollFilledOptions(optionTexts());
    options.pollMulti = _multi->value();
    try {
        api::sendMessage(session().api(), _chatId, _question->text().trimmed(), options);
    } catch (...) {
        showAppToast(friendlyError(std::current_exception()));
        return;
    }
    closeChatSheetOf(this);
}

// The sheet is made without a parent and handed to showChatSheet(); this task ends when the one
// returned from there does.
QCoro::Task<void> showPollSheet(QWidget* context, std::uint64_t chatId)
{
    ChatSheetLook look;
    look.heightShare = 0.8;
    auto showing = showChatSheet(context, new PollSheet(chatId), look);
    co_await showing;
}

}  // namespace kestu
