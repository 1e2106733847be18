/*
 * Shows the tools for a message selection that lives in the controller; the bar itself keeps no
 * copy of it. A change signal from the controller, a new language or a new skin leads to
 * refresh(), which rereads the selection, rewrites the count and decides whether deleting is
 * offered. Each action reads the selection again when it starts, so it works on what is selected
 * then. Copying and a deletion that went through end the selection, while a declined or failed
 * deletion leaves it standing.
 */
#include "app/screens/chat/selection_bar.h"

#include <algorithm>
#include <optional>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include "app/chat/chat_controller.h"
#include "app/chat/friendly_error.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/screens/chat/message_confirm.h"
#include "app/screens/chat/message_menu.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "kestu_auth.pb.h"

namespace kestu {

namespace {

namespace BarIcons {
constexpr Icon close{0xe5cd};
constexpr Icon copy{0xe14d};
constexpr Icon forward{0xe154};
constexpr Icon deleteOutline{0xe92e};
}  // namespace BarIcons

// A round icon button in a colour of its owner's choosing.
class SelectionBarIcon : public Pressable {
public:
    SelectionBarIcon(Icon icon, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
    {
        setCircle(true);
        setFixedSize(40, 40);
    }
    // With std::nullopt the icon falls back to the skin's text colour, which paintEvent() looks up
    // at each paint, so no colour of an old skin is kept here.
    void setColor(std::optional<QColor> color)
    {
        _color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, _icon, rect(), 22, _color.value_or(skinOf(this).text), layoutDirection());
    }

private:
    Icon _icon;
    std::optional<QColor> _color;
};

// Gives 0 when nobody is signed in; selectionMine() answers that with an empty list, which in turn
// switches the delete button off.
std::uint64_t selectionMyId()
{
    const User* me = session().user();
    return me ? me->id() : 0;
}

}  // namespace

// Takes the messages by value because it sorts them. Ids 7, 3 and 5, with 5 holding no text, give
// the text of 3, a line break and the text of 7; a selection without texts gives an empty string.
QString selectionCopyText(std::vector<ChatMessage> messages)
{
    std::stable_sort(messages.begin(), messages.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.id() < b.id(); });
    QStringList texts;
    for (const auto& message : messages) {
        if (!message.text().empty())
            texts << QString::fromStdString(message.text());
    }
    return texts.join(u'\n');
}

std::vector<ChatMessage> selectionMine(const std::vector<ChatMessage>& selected, std::uint64_t myId)
{
    std::vector<ChatMessage> out;
    // An unset sender_id reads as 0 in protobuf, so without this check a signed-out user would own
    // every message that lacks a sender.
    if (myId == 0)
        return out;
    for (const auto& message : selected) {
        if (message.sender_id() == myId)
            out.push_back(message);
    }
    return out;
}

SelectionBar::SelectionBar(ChatController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(&controller)
{
    setObjectName(QStringLiteral("selectionBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(2);
    _close = new SelectionBarIcon(BarIcons::close, this);
    _close->setObjectName(QStringLiteral("selectionClose"));
    // _controller is a QPointer and turns null when the controller is destroyed, so a bar that
    // outlives it ignores the tap.
    _close->setOnTap([this] {
        if (_controller)
            _controller->clearSelection();
    });
    _count = new QLabel(this);
    _count->setObjectName(QStringLiteral("selectionCount"));
    QFont f = _count->font();
    f.setPointSizeF(14 * textScale());
    f.setWeight(QFont::DemiBold);
    _count->setFont(f);
    _copy = new SelectionBarIcon(BarIcons::copy, this);
    _copy->setObjectName(QStringLiteral("selectionCopy"));
    _copy->setOnTap([this] { copy(); });
    _forward = new SelectionBarIcon(BarIcons::forward, this);
    _forward->setObjectName(QStringLiteral("selectionForward"));
    _forward->setOnTap([this] {
        auto forwarding = forward();
        runLogged(std::move(forwarding), QStringLiteral("forward selection"));
    });
    _delete = new SelectionBarIcon(BarIcons::deleteOutline, this);
    _delete->setObjectName(QStringLiteral("selectionDelete"));
    row->addWidget(_close);
    // The stretch of 1 gives the label all spare width, which keeps the close button at one end
    // and the three actions at the other.
    row->addWidget(_count, 1);
    row->addWidget(_copy);
    row->addWidget(_forward);
    row->addWidget(_delete);
    connect(&controller, &ChangeNotifier::changed, this, [this] { refresh(); });
    // The count and the tooltips in the catalogue's words, the delete
    // button in the skin's danger colour, from every change on.
    onLanguageChange(this, [this] {
        const auto& s = appStrings();
        _close->setToolTip(s.commonCancel());
        _copy->setToolTip(s.commonCopy());
        _forward->setToolTip(s.bubbleForward());
        _delete->setToolTip(s.commonDelete());
        refresh();
    });
    onSkinChange(this, [this] { refresh(); });
}

SelectionBar::~SelectionBar() = default;

QSize SelectionBar::sizeHint() const { return {360, 56}; }

QString SelectionBar::countText() const { return _count->text(); }

std::vector<ChatMessage> SelectionBar::mine() const
{
    if (!_controller)
        return {};
    return selectionMine(_controller->selectedMessages(), selectionMyId());
}

// Safe to repeat at any time: it derives everything from the controller and replaces the delete
// handler instead of adding a second one.
void SelectionBar::refresh()
{
    if (!_controller)
        return;
    const auto& skin = skinOf(this);
    _count->setText(appStrings().selectedCount(qint64(_controller->selected().size())));
    followSkinText(_count, &KestuSkin::text);
    auto* del = static_cast<SelectionBarIcon*>(_delete);
    // One own message is enough to offer deletion. With five selected and two of them the user's,
    // the count says 5, the button is on, and deleteMine() asks about 2.
    if (mine().empty()) {
        del->setColor(std::nullopt);  // disabled: drawn dimmed by the kit
        _delete->setOnTap(nullptr);
    } else {
        del->setColor(skin.danger);
        _delete->setOnTap([this] {
            auto deleting = deleteMine();
            runLogged(std::move(deleting), QStringLiteral("delete selection"));
        });
    }
    update();
}

void SelectionBar::copy()
{
    if (!_controller)
        return;
    // The texts must be read before clearSelection(), which empties the list they come from.
    QGuiApplication::clipboard()->setText(selectionCopyText(_controller->selectedMessages()));
    _controller->clearSelection();
}

QCoro::Task<void> SelectionBar::forward()
{
    if (!_controller)
        co_return;
    // What is forwarded is fixed now; later changes of the selection do not count.
    auto taken = _controller->selectedMessages();
    auto forwarding = forwardWithUndo(this, _controller, std::move(taken), false);
    co_await std::move(forwarding);
}

QCoro::Task<void> SelectionBar::deleteMine()
{
    // The bar can be destroyed while the question is open; this pointer tells the resumed
    // coroutine whether its members may still be touched.
    QPointer<SelectionBar> self = this;
    // A copy taken before the question, so the number asked about and the messages deleted agree
    // even if the selection changes meanwhile.
    const auto own = mine();
    if (own.empty())
        co_return;
    const auto& s = appStrings();
    MessageConfirmText text;
    text.title = s.selectionDelete() + QStringLiteral(" ") + QString::number(own.size()) + QStringLiteral("?");
    text.action = s.selectionDelete();
    text.actionColor = skinOf(this).danger;
    auto asking = askMessageConfirm(this, text);
    const bool yes = co_await std::move(asking);
    // The order matters: _controller is a member, so it may be read only once `self` has shown
    // that the bar still exists.
    if (!yes || !self || !_controller)
        co_return;
    try {
        // The first throw ends the loop. If the second of three messages throws, the first has
        // already been handed to the controller and the third is not tried.
        for (const auto& message : own)
            _controller->deleteMessage(message);
    } catch (...) {
        // Offline the first request fails: say so and keep the selection.
        showNotice(friendlyError(std::current_exception()));
        co_return;
    }
    _controller->clearSelection();
}

void SelectionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto& skin = skinOf(this);
    painter.fillRect(rect(), skin.panel);
    // Drawn after the panel fill, which would otherwise cover this one-pixel line along the top
    // edge.
    painter.fillRect(QRect(0, 0, width(), 1), skin.hairline);
}

}  // namespace kestu
