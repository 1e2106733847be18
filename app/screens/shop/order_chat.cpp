#include "app/screens/shop/order_chat.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/screens/chat/message_bubble.h"
#include "app/screens/chat/pending_bubble.h"
#include "app/screens/shop/shop_controls.h"
#include "app/spaces/shop_attention.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/return_key.h"
#include "kestu.pb.h"

namespace kestu {

namespace {

// The rows, newest at the bottom; the wheel scrolls up into older ones.
class OrderChatRows : public QWidget {
public:
    OrderChatRows(OrderChatPanel& panel, ChatController& c) : QWidget(&panel), _panel(panel), _c(c)
    {
        followSkin(this);
        setFixedHeight(OrderChatPanel::kListHeight);
        // Bubbles lay their words out once: a new language or skin lays them out anew.
        onLanguageChange(this, [this] { rebuild(); });
        onSkinChange(this, [this] { rebuild(); });
    }

    void rebuild()
    {
        _rows.clear();
        const std::uint64_t me = session().user() ? session().user()->id() : 0;
        const auto& pending = _c.pending();
        // Pending messages first (from the bottom), the newest nearest the composer.
        for (auto it = pending.rbegin(); it != pending.rend(); ++it)
            _rows.push_back(Row{nullptr, std::make_unique<PendingBubble>(*it, &_c, false)});
        const auto& messages = _c.messages();
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            BubbleArgs args;
            args.controller = &_c;
            args.message = *it;
            args.mine = me != 0 && it->sender_id() == me;
            if (!args.mine)
                args.senderName = _panel._who(it->sender_id());
            _rows.push_back(Row{std::make_unique<MessageBubble>(std::move(args)), nullptr});
        }
        _measuredWidth = -1;
        update();
    }

    int rowCount() const { return int(_rows.size()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        measure();
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setClipRect(rect());
        int bottom = height() + _scroll;
        for (std::size_t i = 0; i < _rows.size() && bottom > 0; ++i) {
            const int h = _heights[i];
            const QRect box(0, bottom - h, width(), h);
            bottom -= h + 4;
            if (box.bottom() < 0 || box.top() > height())
                continue;
            if (_rows[i].sent)
                _rows[i].sent->paint(p, box, skin);
            else
                _rows[i].unsent->paint(p, box, skin);
        }
    }

    void wheelEvent(QWheelEvent* event) override
    {
        measure();
        const int total = _total - height();
        const int scroll = std::clamp(_scroll + event->angleDelta().y() / 2, 0, std::max(0, total));
        // At either end the wheel goes on to what holds the panel (the
        // sheet's list), so the composer below can still be reached.
        if (scroll == _scroll) {
            event->ignore();
            return;
        }
        _scroll = scroll;
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        int bottom = height() + _scroll;
        for (std::size_t i = 0; i < _rows.size(); ++i) {
            const int h = _heights[i];
            const QRect box(0, bottom - h, width(), h);
            bottom -= h + 4;
            if (!box.contains(event->position().toPoint()))
                continue;
            const QPointF local = event->position() - QPointF(box.topLeft());
            if (_rows[i].sent)
                _rows[i].sent->tap(local, this);
            else
                _rows[i].unsent->tap(local, this);
            update();
            return;
        }
    }

    void resizeEvent(QResizeEvent*) override { _measuredWidth = -1; }

private:
    void measure()
    {
        if (_measuredWidth == width())
            return;
        _measuredWidth = width();
        _heights.clear();
        _total = 0;
        for (auto& row : _rows) {
            const int h = row.sent ? row.sent->measure(width()) : row.unsent->measure(width());
            _heights.push_back(h);
            _total += h + 4;
        }
    }

    struct Row {
        std::unique_ptr<MessageBubble> sent;
        std::unique_ptr<PendingBubble> unsent;
    };
    OrderChatPanel& _panel;
    ChatController& _c;
    std::vector<Row> _rows;
    std::vector<int> _heights;
    int _total = 0;
    int _scroll = 0;
    int _measuredWidth = -1;
};

Chat orderChatOf(const Order& order, const QString& shopTitle)
{
    Chat chat;
    chat.set_id(order.chat_id());
    chat.set_kind("order");
    chat.set_title(shopTitle.toStdString());
    chat.set_parent_id(order.shop_id());
    return chat;
}

}  // namespace

OrderChatPanel::OrderChatPanel(Order order, QString shopTitle, QWidget* parent)
    : QWidget(parent)
    , _order(std::move(order))
    , _shopTitle(std::move(shopTitle))
{
    setObjectName(QStringLiteral("order chat panel"));
    orderAttention().opened(_order.chat_id());
    ChatControllerOptions options;
    options.myRole = QStringLiteral("member");
    _c = std::make_unique<ChatController>(orderChatOf(_order, _shopTitle), std::vector<User>{_order.buyer()},
                                          std::move(options));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(6);
    auto* area = new QWidget(this);
    area->setFixedHeight(kListHeight);
    auto* rows = new OrderChatRows(*this, *_c);
    rows->setParent(area);
    _list = rows;
    _spinner = new Spinner(20, area);
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(rows);
    column->addWidget(area);
    _spinner->raise();

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("order chat composer"));
    followSkinStyle(bar, [](const KestuSkin& skin) {
        return QStringLiteral("#order\\ chat\\ composer { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(skin.inset.name(QColor::HexArgb), skin.hairline.name(QColor::HexArgb))
            .arg(int(skin.radius));
    });
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    auto* attach = new IconButton(Icons::attachFile, 32, bar);
    attach->setObjectName(QStringLiteral("order chat attach"));
    attach->setOnTap([this] { runLogged(_c->pickAndStageAttachment(this), QStringLiteral("order chat: attach")); });
    row->addWidget(attach);
    _staged = new QLabel(bar);
    followSkinText(_staged, &KestuSkin::subtext);
    row->addWidget(_staged);
    _field = new QPlainTextEdit(bar);
    _field->setObjectName(QStringLiteral("order chat field"));
    _field->setFrameShape(QFrame::NoFrame);
    _field->setFixedHeight(QFontMetrics(_field->font()).height() + 14);
    _field->setPlainText(_c->input().text());
    _field->setStyleSheet(QStringLiteral("background: transparent;"));
    followSkinText(_field, &KestuSkin::text);
    const auto rehint = [this] { _field->setPlaceholderText(appStrings().composerMessageHint()); };
    rehint();
    onLanguageChange(_field, rehint);
    connect(_field, &QPlainTextEdit::textChanged, this, [this] {
        if (_syncing)
            return;
        _syncing = true;
        _c->input().setText(_field->toPlainText());
        // One to four lines.
        const int lines = std::clamp(int(_field->document()->size().height()), 1, 4);
        _field->setFixedHeight(QFontMetrics(_field->font()).height() * lines + 14);
        _syncing = false;
    });
    _field->installEventFilter(this);
    row->addWidget(_field, 1);
    auto* sendButton = new Pressable(bar);
    sendButton->setObjectName(QStringLiteral("order chat send"));
    sendButton->setFixedSize(32, 32);
    auto* sendIcon = new QLabel(sendButton);
    sendIcon->setFont(iconFont(20));
    sendIcon->setText(QString(QChar(Icons::send.code)));
    sendIcon->setAlignment(Qt::AlignCenter);
    sendIcon->setGeometry(0, 0, 32, 32);
    followSkinStyle(sendIcon, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(shopAccentTone(skin).name(QColor::HexArgb));
    });
    sendButton->setOnTap([this] { _c->send(false, false); });
    row->addWidget(sendButton);
    column->addWidget(bar);

    connect(_c.get(), &ChangeNotifier::changed, this, [this] { refresh(); });
    connect(&_c->input(), &ChangeNotifier::changed, this, [this] {
        if (_syncing || _field->toPlainText() == _c->input().text())
            return;
        _syncing = true;
        _field->setPlainText(_c->input().text());
        _syncing = false;
    });
    refresh();
}

OrderChatPanel::~OrderChatPanel()
{
    orderAttention().closed(_order.chat_id());
    delete _list;
    _list = nullptr;
    _c->dispose();
}

bool OrderChatPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _field || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    switch (returnKeyOf(*static_cast<QKeyEvent*>(event))) {
    case ReturnKey::submit:
        _c->send(false, false);
        return true;
    case ReturnKey::lineBreak:
        _field->textCursor().insertText(QStringLiteral("\n"));
        _field->ensureCursorVisible();
        return true;
    case ReturnKey::other:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QString OrderChatPanel::_who(std::uint64_t senderId) const
{
    if (senderId == _order.buyer().id())
        return displayName(_order.buyer());
    return _shopTitle;
}

bool OrderChatPanel::showsSpinner() const { return _spinner->isVisibleTo(this); }

void OrderChatPanel::refresh()
{
    const bool waiting = _c->loading() && _c->messages().empty();
    _spinner->setVisible(waiting);
    _spinner->move((width() - _spinner->width()) / 2, (kListHeight - _spinner->height()) / 2);
    _list->setVisible(!waiting);
    static_cast<OrderChatRows*>(_list)->rebuild();
    const auto staged = _c->staged().size();
    _staged->setVisible(staged > 0);
    _staged->setText(QStringLiteral("📎 %1").arg(staged));
}

QStringList OrderChatPanel::rowsFromBottom() const
{
    QStringList rows;
    const std::uint64_t me = session().user() ? session().user()->id() : 0;
    auto& c = const_cast<ChatController&>(*_c);
    for (auto it = c.pending().rbegin(); it != c.pending().rend(); ++it)
        rows << QStringLiteral("pending: ") + (*it)->text;
    for (auto it = c.messages().rbegin(); it != c.messages().rend(); ++it)
        rows << (it->sender_id() == me ? QStringLiteral("me") : _who(it->sender_id())) + QStringLiteral(": ") +
                    QString::fromStdString(it->text());
    return rows;
}

}  // namespace kestu
