/*
 * Draws one shop order as a card, with a header, tappable product lines, the buyer's note, the
 * total, a wrapping row of actions and an optional chat panel below. The card copies the order
 * when it is built, and after that only a language change rewrites the title, subtitle and total
 * caption. Helper widgets measure their text in sizeHint with the same fonts they paint with, so
 * the two must be changed together. Free functions turn dates and notes into text, make the cancel
 * button, and update unread counts in a list of orders without touching any card.
 */
#include "app/screens/shop/order_card.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "app/protocol/user.h"
#include "app/spaces/shop_attention.h"
#include "kestu_message.pb.h"
#include "app/screens/shop/shop_controls.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/icons.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/pressable.h"
#include "app/widgets/segmented_tabs.h"

namespace kestu {

namespace {

// The colour comes as a pointer to a skin member, not as a value, so the label names which colour
// it wants and not one skin's shade of it.
QLabel* orderLabel(QWidget* parent, double size, int weight, QColor KestuSkin::*colour, bool italic = false)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(textPx(size));
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    label->setFont(font);
    followSkinText(label, colour);
    return label;
}

// A label that cuts its text with an ellipsis to the width it gets.
class OrderElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole text apart from the shown one, because setText receives the cut version.
    // Text set directly with setText would be replaced by the kept one at the next resize.
    void setFullText(const QString& text)
    {
        _full = text;
        setToolTip(text);
        refit();
    }
    // A plain QLabel asks for at least the width of its current text, which would stop a layout
    // from squeezing it. A floor of 20 pixels lets the row shrink and leaves the ellipsis to do
    // the rest.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    void refit() { setText(fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, width()))); }
    QString _full;
};

// The white chat bubble and count on the accent.
class OrderUnreadChip : public QWidget {
public:
    OrderUnreadChip(std::uint32_t count, QWidget* parent) : QWidget(parent), _count(count)
    {
        followSkin(this);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The 28 pixels beside the digits are 6 of left padding, a 14 wide icon box, 2 spare and 6 of
    // right padding. Digits 14 wide give a chip of 42, and paintEvent then leaves them 42 - 26 =
    // 16 from x = 20. The font must match the one set there.
    QSize sizeHint() const override
    {
        QFont f = font();
        f.setPixelSize(textPx(11));
        f.setBold(true);
        return {QFontMetrics(f).horizontalAdvance(QString::number(_count)) + 14 + 14, 20};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const KestuSkin& skin = skinOf(this);
        p.setBrush(skin.accent);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // White, unless the accent is too pale for it.
        p.setPen(kit::onAccentFill(skin));
        p.setFont(iconFont(12));
        p.drawText(QRect(6, 0, 14, height()), Qt::AlignCenter, QString(QChar(Icons::chatBubble.code)));
        QFont f = font();
        f.setPixelSize(textPx(11));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(20, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft, QString::number(_count));
    }

private:
    std::uint32_t _count;
};

}  // namespace

// Takes seconds since the epoch and shows them in the device's time zone, day first and without
// the year. In a UTC zone, 0 gives "01.01 00:00".
QString orderDateText(std::int64_t createdAt)
{
    return QDateTime::fromSecsSinceEpoch(createdAt).toLocalTime().toString(QStringLiteral("dd.MM HH:mm"));
}

// A note that is empty or only whitespace gives an empty string, which the card takes as a sign to
// leave the note label out. Otherwise the trimmed text is put between curly quotes.
QString orderNoteText(const std::string& note)
{
    const QString trimmed = QString::fromStdString(note).trimmed();
    if (trimmed.isEmpty())
        return {};
    return QChar(0x201C) + trimmed + QChar(0x201D);
}

// --- OrderActionsRow ---------------------------------------------------------------

OrderActionsRow::OrderActionsRow(std::vector<QWidget*> actions, QWidget* parent)
    : QWidget(parent)
    , _actions(std::move(actions))
{
    // Reparenting hands the buttons to this row, so Qt deletes them along with it.
    for (QWidget* action : _actions)
        action->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a Qt layout would not ask heightForWidth, and a row that wraps would get
    // the height of a single line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Walks the actions once, either to measure (apply false) or to set their geometry too, so the
// measured height and the real placement cannot drift apart. With a width of 200 and hints of 90,
// 80 and 60 by 32, the first two sit at x = 0 and x = 98; the third would end at 186 + 60 = 246,
// so it wraps to y = 36, and the result is 68.
int OrderActionsRow::place(int width, bool apply) const
{
    int x = 0, y = 0, rowHeight = 0;
    for (QWidget* action : _actions) {
        const QSize hint = action->sizeHint();
        const int w = std::min(hint.width(), std::max(1, width));
        // The x > 0 test keeps the first action of a row from wrapping, so one wider than the row
        // is cut to its width and leaves no blank row above it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += rowHeight + 4;
            rowHeight = 0;
        }
        // Positions are worked out left to right, and visualRect mirrors them for right-to-left
        // layouts.
        if (apply)
            action->setGeometry(QStyle::visualRect(layoutDirection(), QRect(0, 0, width, height()),
                                                   QRect(x, y, w, hint.height())));
        x += w + 8;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight;
}

int OrderActionsRow::heightForWidth(int width) const { return place(width, false); }

// The preferred size is everything on one line. Each action adds its width and a gap of 8, then
// the last gap is taken off; the max keeps an empty row at 0 instead of -8.
QSize OrderActionsRow::sizeHint() const
{
    int w = 0;
    for (QWidget* action : _actions)
        w += action->sizeHint().width() + 8;
    return {std::max(0, w - 8), place(QWIDGETSIZE_MAX, false)};
}

// A zero minimum lets the card become narrower than its buttons laid side by side, which is when
// they wrap.
QSize OrderActionsRow::minimumSizeHint() const { return {0, 0}; }

void OrderActionsRow::resizeEvent(QResizeEvent*) { place(width(), true); }

// --- OrderCard ------------------------------------------------------------------------

OrderCard::OrderCard(Order order, QString statusText, bool seller, std::vector<QWidget*> actions, QWidget* chatPanel,
                     QWidget* parent)
    : QWidget(parent)
    , _order(std::move(order))
    , _seller(seller)
{
    setObjectName(QStringLiteral("order card"));
    followSkin(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    // The seller's view identifies the order by its buyer, so only there does an avatar appear.
    // The code reads _order from here on, since the order parameter has been moved from.
    if (_seller) {
        auto* avatar = new GlossyAvatar(displayName(_order.buyer()), 30, _order.buyer().avatar_id(), false, {}, this);
        header->addWidget(avatar, 0, Qt::AlignTop);
    }
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* title = new OrderElidedLabel(this);
    title->setObjectName(QStringLiteral("order title"));
    {
        QFont f = title->font();
        f.setPixelSize(textPx(15));
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
    }
    followSkinText(title, &KestuSkin::text);
    _title = title;
    _subtitle = orderLabel(this, 12, 400, &KestuSkin::subtext);
    _subtitle->setObjectName(QStringLiteral("order subtitle"));
    names->addWidget(_title);
    names->addWidget(_subtitle);
    header->addLayout(names, 1);
    if (_order.unread() > 0) {
        _chip = new OrderUnreadChip(_order.unread(), this);
        _chip->setObjectName(QStringLiteral("order unread chip"));
        header->addWidget(_chip, 0, Qt::AlignVCenter);
    }
    header->addWidget(new StatusPill(_order.status(), statusText, this), 0, Qt::AlignVCenter);
    column->addLayout(header);

    const std::string& currency = _order.currency();
    for (const OrderItem& item : _order.items()) {
        auto* line = new Pressable(this);
        line->setObjectName(QStringLiteral("order line"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new ProductThumb(item.has_cover() ? std::optional<Attachment>(item.cover()) : std::nullopt, 32, line));
        auto* name = new OrderElidedLabel(line);
        followSkinText(name, &KestuSkin::text);
        name->setFullText(QString::fromStdString(item.title()));
        row->addWidget(name, 1);
        auto* qty = orderLabel(line, 13, 400, &KestuSkin::subtext);
        qty->setText(QStringLiteral("× %1").arg(item.qty()));
        row->addWidget(qty);
        auto* amount = orderLabel(line, 13, 600, &KestuSkin::text);
        const auto lineTotal = orderLineAmount(item);
        // A line for which no amount can be given shows a dash, while the order's total below
        // comes from the order itself and not from adding up these lines.
        amount->setText(lineTotal ? formatMinor(*lineTotal, currency) : QStringLiteral("—"));
        row->addWidget(amount);
        // A post id of 0 means there is no product to open, so the line gets no tap handler. The
        // id is copied into the handler, which then doesn't depend on the order's data.
        if (item.post_id() != 0) {
            const std::uint64_t postId = item.post_id();
            line->setOnTap([postId] { openShopProduct(postId); });
        }
        column->addWidget(line);
        _lines.push_back(line);
    }

    const QString note = orderNoteText(_order.note());
    if (!note.isEmpty()) {
        _note = orderLabel(this, 13, 400, &KestuSkin::subtext, true);
        _note->setObjectName(QStringLiteral("order note"));
        _note->setWordWrap(true);
        _note->setText(note);
        column->addWidget(_note);
    }

    auto* totalRow = new QHBoxLayout;
    _totalCaption = orderLabel(this, 13, 400, &KestuSkin::subtext);
    _total = orderLabel(this, 17, 800, &KestuSkin::text);
    _total->setObjectName(QStringLiteral("order total"));
    _total->setText(formatMinor(_order.total_minor(), currency));
    totalRow->addWidget(_totalCaption);
    totalRow->addStretch(1);
    totalRow->addWidget(_total);
    column->addLayout(totalRow);

    // The emptiness check has to come before the move into OrderActionsRow. Without actions there
    // is neither divider nor row, only a little extra space.
    if (!actions.empty()) {
        auto* divider = new QWidget(this);
        divider->setFixedHeight(1);
        followSkinStyle(divider, [](const KestuSkin& skin) {
            return QStringLiteral("background: %1;").arg(skin.hairline.name(QColor::HexArgb));
        });
        column->addWidget(divider);
        column->addWidget(new OrderActionsRow(std::move(actions), this));
    } else {
        column->addSpacing(2);
    }
    if (chatPanel) {
        chatPanel->setParent(this);
        column->addWidget(chatPanel);
    }
    // Fills the labels that were created without text, so it must run after all three exist. The
    // same method then serves every language change.
    retext();
    onLanguageChange(this, [this] { retext(); });
}

void OrderCard::retext()
{
    const AppLocalizations& s = appStrings();
    const QString number = s.shopOrderNumber(qint64(_order.id()));
    const QString date = orderDateText(_order.created_at());
    // The cast holds because the constructor only ever stores an OrderElidedLabel in _title. Going
    // through setFullText also refreshes the tooltip and the cut.
    static_cast<OrderElidedLabel*>(_title)->setFullText(_seller ? displayName(_order.buyer()) : number);
    _subtitle->setText(_seller ? number + QStringLiteral(" · ") + date : date);
    _totalCaption->setText(s.shopTotal());
}

void OrderCard::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.panel);
    // The half pixel inset centres the 1 pixel outline on whole pixels, so it stays sharp and
    // isn't clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
}

// --- the chat toggle ---

OrderChatToggle::OrderChatToggle(bool open, bool dot, QWidget* parent)
    : Pressable(parent)
    , _open(open)
{
    setObjectName(QStringLiteral("order chat toggle"));
    followSkin(this);
    if (dot) {
        auto* mark = new AttentionDot(7, this);
        mark->setObjectName(QStringLiteral("order chat dot"));
        _mark = mark;
    }
    // The caption's width depends on the language, so the layout has to ask for the size again as
    // well as repaint.
    onLanguageChange(this, [this] {
        updateGeometry();
        update();
    });
}

QSize OrderChatToggle::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(textPx(13));
    f.setWeight(QFont::DemiBold);
    // A 16 pixel icon, a gap of 6, the caption and 4 spare. The caption is therefore painted from
    // x = 22. It reads the same open or closed; only the icon changes.
    return {16 + 6 + QFontMetrics(f).horizontalAdvance(appStrings().shopOpenOrderChat()) + 4, 32};
}

void OrderChatToggle::paintEvent(QPaintEvent*)
{
    const QColor tone = shopAccentTone(skinOf(this));
    QPainter p(this);
    p.setPen(tone);
    p.setFont(iconFont(16));
    p.drawText(visual(QRect(0, 8, 16, 16)), Qt::AlignCenter,
               QString(QChar((_open ? Icons::expandLess : Icons::chatBubbleOutline).code)));
    QFont f = font();
    f.setPixelSize(textPx(13));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.drawText(visual(QRect(22, 0, width() - 22, height())),
               QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter),
               appStrings().shopOpenOrderChat());
}

// The dot is placed on resize because its mirrored position depends on the width. The icon box
// spans x 0 to 16 and y 8 to 24, so the 7 pixel dot starts at x = 12, y = 5 and ends at x = 19, y
// = 12.
void OrderChatToggle::resizeEvent(QResizeEvent*)
{
    // On the icon's top end corner, 3 outside it.
    if (_mark)
        _mark->setGeometry(visual(QRect(16 - 7 + 3, 8 - 3, 7, 7)));
}

QRect OrderChatToggle::visual(const QRect& box) const { return QStyle::visualRect(layoutDirection(), rect(), box); }

// Updates the unread count of the order whose chat the message belongs to, in place, and returns
// true only if that count changed, so a caller can tell whether anything needs redrawing.
bool countOrderMessage(std::vector<Order>& orders, std::optional<std::uint64_t> talking, const ChatMessage& message,
                       std::uint64_t viewer)
{
    // The viewer's own messages don't count as unread. Chat id 0 is turned away first because it
    // would otherwise match an order whose chat id is unset, which also reads as 0.
    if (message.sender_id() == viewer || message.chat_id() == 0)
        return false;
    for (Order& order : orders) {
        if (order.chat_id() != message.chat_id())
            continue;
        // The chat being read gains no unread messages. With no chat open the optional is empty
        // and equals no id, so the count goes ahead.
        if (talking == order.id())
            return false;
        const std::uint32_t count = orderUnreadAfter(order.unread(), message.sender_id(), order.buyer().id(), viewer);
        if (count == order.unread())
            return false;
        order.set_unread(count);
        return true;
    }
    return false;
}

LabelButton* orderCancelButton(QWidget* parent)
{
    auto* cancel = new LabelButton(appStrings().shopCancelOrder(), 13, 600, QSize(0, 32), 4, parent);
    // The tint runs once now for the first colour and again on each skin change, reading the skin
    // afresh every time.
    const auto tint = [cancel] { cancel->setColor(skinOf(cancel).danger); };
    tint();
    onSkinChange(cancel, tint);
    return cancel;
}

}  // namespace kestu
