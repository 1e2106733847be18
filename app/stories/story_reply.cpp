// The reply bar under someone else's story and the viewers sheet of one's
// own story.
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/ask_again.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/stories/story_viewer.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/toast.h"
#include "kestu_chat.pb.h"

namespace kestu {

// --- reply bar ---

const QStringList& StoryReplyBar::reactions()
{
    // The reply bar makes one button for each entry, in this order, and sends the entry itself as
    // the reply's text.
    static const QStringList all{QStringLiteral("❤️"), QStringLiteral("🔥"), QStringLiteral("😂"),
                                 QStringLiteral("😮"), QStringLiteral("👍")};
    return all;
}

StoryReplyBar::StoryReplyBar(std::uint64_t authorId, std::uint64_t storyId, std::function<void(bool)> onPause,
                             QWidget* parent)
    : QWidget(parent)
    , _authorId(authorId)
    , _storyId(storyId)
    , _onPause(std::move(onPause))
{
    setObjectName(QStringLiteral("story-reply"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 8);
    column->setSpacing(4);
    _feedback = new QLabel(this);
    _feedback->setStyleSheet(QStringLiteral("color: white; %1;").arg(cssFontSize(13)));
    _feedback->hide();
    column->addWidget(_feedback);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    _field = new QLineEdit(this);
    onLanguageChange(_field, [this] { _field->setPlaceholderText(appStrings().storyReplyHint()); });
    _field->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: rgba(0,0,0,0.38); border: none; "
                                         "border-radius: 20px; padding: 9px 14px; %1; }")
                               .arg(cssFontSize(14)));
    // The filter only watches the field's focus to pause and resume the story; it does not swallow
    // the events.
    _field->installEventFilter(this);
    connect(_field, &QLineEdit::returnPressed, this,
            [this] { runLogged(send(_field->text()), QStringLiteral("story reply")); });
    row->addWidget(_field, 1);
    for (const QString& emoji : reactions()) {
        auto* button = new QPushButton(emoji, this);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumSize(34, 40);
        // White like the field beside it: the viewer is dark in every skin,
        // and an emoji drawn without its colours takes the pen's.
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 20px; background: transparent; "
                                             "border: none; }"
                                             "QPushButton:disabled { color: rgba(255,255,255,0.4); }"));
        // A reaction passes its emoji twice: as the text of the reply and as the mark put on the
        // story.
        connect(button, &QPushButton::clicked, this,
                [this, emoji] { runLogged(send(emoji, emoji), QStringLiteral("story reaction")); });
        row->addWidget(button);
        _buttons.push_back(button);
    }
    column->addLayout(row);
}

// isHidden() tells whether the label itself was hidden, so the text can be read even while the bar
// is not on screen.
QString StoryReplyBar::feedback() const { return _feedback->isHidden() ? QString() : _feedback->text(); }

bool StoryReplyBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        _onPause(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

// Sends one reply or reaction: opens the direct chat with the author, sends the text there, then
// shows a short notice. Both arguments are taken by value because the coroutine outlives the call
// that started it. One send runs at a time, and the ways out that find the bar alive must clear
// _sending and enable the buttons again, or the bar would stay locked.
QCoro::Task<void> StoryReplyBar::send(QString text, std::optional<QString> reaction)
{
    const QString sent = text.trimmed();
    // The buttons are disabled during a send but the field is not, so this check is what stops a
    // second Enter.
    if (sent.isEmpty() || _sending)
        co_return;
    QPointer<StoryReplyBar> self(this);
    _sending = true;
    for (auto* button : _buttons)
        button->setEnabled(false);
    // Copied because the code after the first wait may run when the bar is gone and must not read
    // its members.
    const std::uint64_t storyId = _storyId;
    // The same words sent again after an unknown outcome keep their id.
    const std::uint64_t clientId = sent == _unsureText && _unsureId != 0 ? _unsureId : newClientMsgId();
    // The token the send begins under, compared later so that the reply is not repeated under
    // another sign-in.
    const std::optional<QString> token = session().token();
    try {
        ApiService& api = session().api();
        auto opening = api::openDirect(api, _authorId);
        const Chat chat = co_await opening;
        // Stored or not when the connection goes before the answer: asked
        // again under the same id once it is back.
        auto sending = askUntilAnswered<void>(
            api, [&] { return api::sendStoryReply(api, chat.id(), sent, storyId, clientId); },
            [&token] {
                if (session().token() != token)
                    throw ConnectionLost(ConnectionLost::notConnected);
            },
            false);
        co_await sending;
        // Runs before the check on the bar, so the reaction is put on the story even when the
        // viewer was closed during the send. It is not awaited.
        if (reaction)
            api::markStorySeen(api, storyId, *reaction);
    } catch (const std::exception& failure) {
        // With the bar gone there is nothing to unlock and no failure notice is shown.
        if (!self)
            co_return;
        // Only a lost connection leaves it open whether the server stored it.
        const bool unsure = dynamic_cast<const ConnectionLost*>(&failure) != nullptr;
        // After a lost connection the words and their id are kept as a pair: "hi" that failed
        // under id 7 goes out again as 7, while "hi!" gets a new id. Any other failure clears the
        // pair, so a new try is a new message. The field keeps its text for that try.
        _unsureText = unsure ? sent : QString();
        _unsureId = unsure ? clientId : 0;
        if (ToastHost* host = appMessenger())
            host->showSnackBar(noticeSnackBar(appStrings().storyReplyFailed()));
        _sending = false;
        for (auto* button : _buttons)
            button->setEnabled(true);
        co_return;
    }
    if (!self)
        co_return;
    // Once its message is through, the id is dropped, so the same words sent later count as a new
    // message. A different text getting through leaves the pair alone: with "hi" unsure under 7,
    // sending "yo" under 8 keeps 7 for "hi".
    if (_unsureId == clientId) {
        _unsureText.clear();
        _unsureId = 0;
    }
    if (!self)
        co_return;
    // The field stays editable during the send, so it is cleared only if it still holds what was
    // sent. A reaction leaves a half-written reply where it is.
    if (!reaction && _field->text().trimmed() == sent) {
        _field->clear();
        _field->clearFocus();
    }
    // Tells the viewer the state as it is now: the story stays paused only while the field still
    // has the focus.
    _onPause(_field->hasFocus());
    // The countdown of an earlier notice is stopped before the new text goes up.
    _feedbackTimer.stop();
    _feedback->setText(reaction ? *reaction + QLatin1Char(' ') + appStrings().storyReactionSent()
                                : appStrings().storyReplySent());
    _feedback->show();
    _feedbackTimer.start(feedbackMs, [this] { _feedback->hide(); });
    _sending = false;
    for (auto* button : _buttons)
        button->setEnabled(true);
}

// --- viewers sheet ---

StoryViewersSheet::StoryViewersSheet(const Story& story, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent)
    , _storyId(story.id())
{
    setObjectName(QStringLiteral("story-viewers"));
    // The sheet must be able to take the focus, or Escape would not reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("story-viewers-panel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    // The background is bound to the panel's object name so that the child widgets do not take the
    // colour and rounded corners as well.
    _panel->setStyleSheet(QStringLiteral("#story-viewers-panel { background: #1E1E24; border-top-left-radius: 16px; "
                                         "border-top-right-radius: 16px; } QLabel { color: white; }"));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(16, 14, 16, 16);
    auto* head = new QHBoxLayout;
    // The count starts at zero and is replaced when the viewers arrive.
    _title = new QLabel(appStrings().storySeenBy(0), _panel);
    _title->setStyleSheet(QStringLiteral("%1; font-weight: 600;").arg(cssFontSize(16)));
    head->addWidget(_title, 1);
    auto* remove = new QPushButton(QStringLiteral("🗑"), _panel);
    remove->setObjectName(QStringLiteral("story-delete"));
    remove->setToolTip(appStrings().storyDelete());
    remove->setAccessibleName(appStrings().storyDelete());
    remove->setFlat(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(QStringLiteral("QPushButton { font-size: 18px; color: white; border: none; }"));
    // The first press only adds a confirm button to the panel; onDelete runs from that button
    // alone. Pressing again finds the button by its object name, so a second one is not added.
    connect(remove, &QPushButton::clicked, this, [this, onDelete = std::move(onDelete)] {
        // Deleting cannot be undone: asked first, as for posts.
        if (auto* ask = findChild<QWidget*>(QStringLiteral("story-delete-ask"))) {
            ask->show();
            return;
        }
        auto* confirm = new QPushButton(appStrings().storyDelete(), _panel);
        confirm->setObjectName(QStringLiteral("story-delete-ask"));
        confirm->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #C62828; border: none; "
                                              "border-radius: 10px; padding: 10px; %1; }")
                                   .arg(cssFontSize(14)));
        // Index 1 is right below the head row and above the line for no viewers.
        static_cast<QVBoxLayout*>(_panel->layout())->insertWidget(1, confirm);
        connect(confirm, &QPushButton::clicked, this, [onDelete] { onDelete(); });
        relayout();
    });
    head->addWidget(remove);
    column->addLayout(head);
    _nobody = new QLabel(appStrings().storyNobodyYet(), _panel);
    _nobody->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.6);"));
    // Hidden until an answer comes, so neither a wait nor a failed load claims that nobody has
    // seen the story.
    _nobody->hide();
    column->addWidget(_nobody);
    auto* scroll = new QScrollArea(_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    _list = new QWidget;
    new QVBoxLayout(_list);
    _list->layout()->setContentsMargins(0, 6, 0, 0);
    // The stretch stays the last item and pushes the rows to the top when they do not fill the
    // list.
    static_cast<QVBoxLayout*>(_list->layout())->addStretch(1);
    scroll->setWidget(_list);
    seeThroughScroll(scroll);
    column->addWidget(scroll, 1);
    runLogged(load(), QStringLiteral("story viewers"));
}

QString StoryViewersSheet::header() const { return _title->text(); }
QStringList StoryViewersSheet::rows() const { return _rows; }
bool StoryViewersSheet::nobodyShown() const { return !_nobody->isHidden(); }

QCoro::Task<void> StoryViewersSheet::load()
{
    // The sheet may be closed while the list is on its way; the pointer is checked before any
    // widget is touched.
    QPointer<StoryViewersSheet> self(this);
    std::vector<StoryViewer> viewers;
    try {
        auto asking = api::storyViewers(session().api(), _storyId);
        viewers = co_await asking;
    } catch (const std::exception&) {
        // After a failed load the sheet stays as it was built, and deleting still works.
        co_return;
    }
    if (!self)
        co_return;
    _title->setText(appStrings().storySeenBy(int(viewers.size())));
    _nobody->setVisible(viewers.empty());
    auto* column = static_cast<QVBoxLayout*>(_list->layout());
    for (const StoryViewer& viewer : viewers) {
        // A viewer without a name is listed by username. The entry in rows() also carries the
        // reaction, as in "Ann 🔥", while the widget shows it in a label of its own.
        const QString name = viewer.user().name().empty() ? QString::fromStdString(viewer.user().username())
                                                          : QString::fromStdString(viewer.user().name());
        const QString emoji = QString::fromStdString(viewer.emoji());
        _rows.push_back(emoji.isEmpty() ? name : name + QLatin1Char(' ') + emoji);
        auto* row = new QWidget(_list);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(new GlossyAvatar(name, 36, viewer.user().avatar_id(), false, {}, row));
        auto* label = new QLabel(name, row);
        label->setStyleSheet(QStringLiteral("color: white; %1;").arg(cssFontSize(14)));
        line->addWidget(label, 1);
        if (!emoji.isEmpty()) {
            auto* mark = new QLabel(emoji, row);
            mark->setStyleSheet(QStringLiteral("font-size: 22px;"));
            line->addWidget(mark);
        }
        // Inserted just before the closing stretch, which keeps the order of the answer: with two
        // rows in place the count is 3, so the next goes in at index 2.
        column->insertWidget(column->count() - 1, row);
    }
    // The panel's height depends on the number of rows, which has just changed.
    relayout();
}

void StoryViewersSheet::relayout()
{
    // Each row adds 48 to a base of 120, with 220 as the least wanted and six tenths of the sheet
    // as the limit, which wins. In a sheet 800 high, two rows give 216, raised to 220; three give
    // 264; eight give 504, cut to 480, and the rest scrolls.
    const int h = std::min(height() * 6 / 10, std::max(220, 120 + int(_rows.size()) * 48));
    const int w = std::min(width(), 560);
    // Centred along the bottom edge: a sheet 800 wide puts the 560 wide panel at x = 120.
    _panel->setGeometry((width() - w) / 2, height() - h, w, h);
}

void StoryViewersSheet::paintEvent(QPaintEvent*)
{
    // Placing the panel here makes it follow the sheet's size. Setting a geometry it already has
    // changes nothing, so this does not keep asking for new paints.
    relayout();
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

void StoryViewersSheet::mouseReleaseEvent(QMouseEvent* event)
{
    // A release on a bare part of the panel can reach the sheet too; only one outside the panel
    // closes it.
    if (!_panel->geometry().contains(event->position().toPoint()))
        Q_EMIT finished();
}

void StoryViewersSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT finished();
        return;
    }
    // Other keys go to the base class, which lets them pass on to the parent.
    QWidget::keyPressEvent(event);
}

}  // namespace kestu
