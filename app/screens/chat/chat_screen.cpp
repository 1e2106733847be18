/*
 * Lays out one chat from slots and keeps it in step with its controller. The bars and the bodies
 * for special kinds come from registries that the constructor reads once, so a later registration
 * reaches just the screens built after it. Resizes, new bars and the controller changes that
 * matter here end in place(), which sets positions and visibility. The holder class makes the
 * controller first and the widgets on demand, and takes them down in the opposite order.
 */
#include "app/screens/chat/chat_screen.h"

#include "app/screens/app_shell.h"

#include <cmath>
#include <map>
#include <string>

#include "app/chat/chat_controller.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/compose/composer_aids.h"
#include "app/screens/chat/saved_items.h"
#include "app/screens/chat/selection_bar.h"

namespace kestu {

namespace {

ChatBars& bars()
{
    static ChatBars value;
    return value;
}

ChatControllerOptions optionsOf(const ChatOpening& opening)
{
    ChatControllerOptions options;
    options.reads = opening.reads;
    options.myRole = opening.myRole;
    for (auto it = opening.memberRoles.begin(); it != opening.memberRoles.end(); ++it)
        options.memberRoles.insert(std::uint64_t(it.key()), it.value());
    options.muted = opening.muted;
    options.channelMessagesVisible = opening.channelMessagesVisible;
    options.composeChannelPosts = opening.composeChannelPosts;
    return options;
}

}  // namespace

void setChatBars(ChatBars value) { bars() = std::move(value); }

namespace {
std::map<std::string, ChatBodyFactory>& chatBodyFactories()
{
    static std::map<std::string, ChatBodyFactory> factories;
    return factories;
}

// A channel shows its messages when asked to; a shop never does.
bool chatBodyShown(const ChatController& controller)
{
    return controller.chat().kind() != "channel" || !controller.channelMessagesVisible();
}
}  // namespace

void setChatBodyFactory(const std::string& kind, ChatBodyFactory factory)
{
    // A second registration for a kind replaces the first. An empty function leaves the chat on
    // its messages, since the constructor tests it before calling.
    chatBodyFactories()[kind] = std::move(factory);
}

ChatScreen::ChatScreen(ChatController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(&controller)
    , _titleSlot(new QWidget(this))
    , _messages(new ChatMessagesView(controller, std::nullopt, this))
    , _drop(new FileDropZone(controller, _messages, this))
    , _bottomSlot(new QWidget(this))
{
    setObjectName(QStringLiteral("chat screen"));
    _titleSlot->setObjectName(QStringLiteral("chat title slot"));
    _bottomSlot->setObjectName(QStringLiteral("chat bottom slot"));
    if (bars().titleRow)
        setTitleRow(bars().titleRow(controller, _titleSlot));
    if (bars().bottomBar)
        setBottomBar(bars().bottomBar(controller, _bottomSlot));
    if (controller.chat().kind() == "saved") {
        // The title row's height comes off the reported inset because the list starts below that
        // row: an inset of 100.4 with a row of 56 gives a band of 44. A band of zero or less gives
        // the list its own default back.
        _shelf = new SavedTasksShelf(controller.chat().id(), 0, [this](double inset) {
            const int top = _titleRow ? _titleRow->sizeHint().height() : 0;
            const int band = int(std::lround(inset)) - top;
            _messages->setTopInset(band > 0 ? std::optional<int>(band) : std::nullopt);
        }, this);
    }
    if (const auto made = chatBodyFactories().find(controller.chat().kind());
        made != chatBodyFactories().end() && made->second)
        _body = made->second(controller, this);
    // While messages are selected the selection bar stands in for the bottom bar.
    _selectionBar = new SelectionBar(controller, this);
    _selectionBar->hide();
    // Lays out again just when the widgets disagree with the controller. After place() the body is
    // hidden exactly when chatBodyShown() is false, so the two being equal means the body is out
    // of step.
    connect(&controller, &ChangeNotifier::changed, this, [this] {
        if (_controller->selecting() != _selectionBar->isVisible() ||
            (_body && _body->isHidden() == chatBodyShown(*_controller)))
            place();
    });
}

void ChatScreen::setTitleRow(QWidget* row)
{
    // The old row is deleted at once, so this must not run from inside one of that row's own
    // handlers. Null empties the slot, and place() then gives it no height.
    delete _titleRow.data();
    _titleRow = row;
    if (row)
        row->setParent(_titleSlot);
    place();
}

void ChatScreen::setBottomBar(QWidget* bar)
{
    delete _bottomBar.data();
    _bottomBar = bar;
    if (bar) {
        bar->setParent(_bottomSlot);
        _messages->setComposer(bar->focusProxy() ? bar->focusProxy() : bar);
    }
    place();
}

void ChatScreen::resizeEvent(QResizeEvent*)
{
    place();
    // The shell tells its insets right after it sizes the body.
    if (_shelf)
        QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
}

void ChatScreen::place()
{
    // At a height of 800 with a title of 56 and no bottom bar, the drop zone starts at 56 and is
    // 680 high (800 - 56 - 64).
    const int titleHeight = _titleRow ? _titleRow->sizeHint().height() : 0;
    const int bottomHeight = _bottomBar ? std::max(0, _bottomBar->sizeHint().height()) : kBottomSlotHeight;
    _titleSlot->setGeometry(0, 0, width(), titleHeight);
    _bottomSlot->setGeometry(0, height() - bottomHeight, width(), bottomHeight);
    _drop->setGeometry(0, titleHeight, width(), std::max(0, height() - titleHeight - bottomHeight));
    if (_shelf) {
        // Without a title row of its own the chat lies under the shell's
        // floating title bar: the band starts below it.
        const ShellInsets insets = shellInsetsOf(this);
        _shelf->setTop(_titleRow ? titleHeight : std::max(insets.top, insets.clearance));
    }
    if (_body) {
        const bool shown = chatBodyShown(*_controller);
        _body->setGeometry(_drop->geometry());
        _body->setVisible(shown);
        _drop->setVisible(!shown);
    }
    if (_titleRow) {
        _titleRow->setGeometry(_titleSlot->rect());
        _titleRow->show();
    }
    if (_bottomBar) {
        _bottomBar->setGeometry(_bottomSlot->rect());
        _bottomBar->show();
    }
    // Null while the constructor sets the bars, because each setter already calls place(). The
    // drop zone's height above comes from the bottom bar either way, so entering selection does
    // not resize the list.
    if (_selectionBar) {
        const bool selecting = _controller->selecting();
        const int barHeight = _selectionBar->sizeHint().height();
        _selectionBar->setGeometry(0, height() - barHeight, width(), barHeight);
        _selectionBar->setVisible(selecting);
        _bottomSlot->setVisible(!selecting);
        if (selecting)
            _selectionBar->raise();
    }
}

ChatScreenChat::ChatScreenChat(ChatOpening opening)
    : OpenChat(opening)
    , _controller(std::make_unique<ChatController>(opening.chat, opening.members, optionsOf(opening)))
{
}

ChatScreenChat::~ChatScreenChat()
{
    // The screen reads the controller while it goes.
    delete _screen.data();
    _controller->dispose();
}

void ChatScreenChat::setChannelMessagesVisible(bool visible)
{
    OpenChat::setChannelMessagesVisible(visible);
    _controller->setChannelMessagesVisible(visible);
}

void ChatScreenChat::focusComposer()
{
    OpenChat::focusComposer();
    Q_EMIT _controller->focusRequested();
}

QWidget* ChatScreenChat::view()
{
    // Held through a QPointer: if the widget's new parent deletes it, the next call builds another
    // screen on the same controller.
    if (!_screen)
        _screen = new ChatScreen(*_controller);
    return _screen;
}

std::unique_ptr<OpenChat> makeChatScreenChat(ChatOpening opening)
{
    return std::make_unique<ChatScreenChat>(std::move(opening));
}

}  // namespace kestu
