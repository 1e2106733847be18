/*
 * Shows a menu of entries at a point of a window. The menu is a child that covers the window and
 * draws the card's background itself, so a press beside the card arrives at the menu and closes
 * it. The builder makes the entries, placeCard() sizes the card from their size hints, and
 * AtPointer finds its corner; the card is placed again when the window, the bottom inset or the
 * language changes. Closing hides the menu at once and emits closed(), which showPointerMenu waits
 * for, while the object itself is deleted later.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/pointer_menu.h"

#include <algorithm>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

namespace {

constexpr double kPointerMenuRadius = 10;
constexpr int kPointerMenuShadow = 8;  // the card's elevation, drawn as a soft shadow
constexpr int kPointerEntrySide = 12;
constexpr int kPointerEntryGap = 8;
constexpr int kPointerEntryIcon = 20;

QFont pointerEntryFont(const QWidget* widget, int pixels)
{
    QFont f = widget->font();
    f.setPixelSize(textPx(pixels));
    return f;
}

}  // namespace

// --- AtPointer -----------------------------------------------------------------------------------

QPointF AtPointer::place(QSizeF card, QSizeF area) const
{
    // Right to left is solved as left to right in a mirrored area and mirrored back. With an area
    // 1000 wide, a card of 200 and the pointer at 300, the mirrored pointer is 700; if the card
    // fits there, its left edge comes back as 1000 - 700 - 200 = 100, so its right edge touches
    // the pointer.
    if (rightToLeft) {
        const QPointF mirrored = AtPointer{{area.width() - pointer.x(), pointer.y()}}.place(card, area);
        return {area.width() - mirrored.x() - card.width(), mirrored.y()};
    }
    double left = pointer.x();
    // A card that would run past the far edge opens to the other side of the pointer, held within
    // the margins.
    if (pointer.x() + card.width() + kMargin > area.width())
        left = std::clamp(pointer.x() - card.width(), kMargin, std::max(kMargin, area.width() - card.width() - kMargin));
    // Vertically the card slides up instead of flipping. The inner max keeps the upper bound from
    // falling below kMargin, which std::clamp requires; a card too tall for the area starts at the
    // margin.
    const double top =
        std::clamp(pointer.y(), kMargin, std::max(kMargin, area.height() - card.height() - kMargin));
    return {left, top};
}

// --- PointerMenuEntry -------------------------------------------------------------------------------

PointerMenuEntry::PointerMenuEntry(PointerMenu& menu, Look look, std::function<void()> action)
    : Pressable(nullptr)
    , _menu(&menu)
    , _look(std::move(look))
    , _action(std::move(action))
{
    setObjectName(_look.title);
    setAccessibleName(_look.title);
    setOnTap([this] { choose(); });
}

// The new title changes the width that sizeHint reports, hence updateGeometry. The object name
// keeps the title given at construction.
void PointerMenuEntry::setTitleOf(std::function<QString()> titleOf)
{
    onLanguageChange(this, [this, titleOf = std::move(titleOf)] {
        _look.title = titleOf();
        setAccessibleName(_look.title);
        updateGeometry();
        update();
    });
}

// The action is copied to a local first, so that running it does not depend on this entry still
// existing once the menu has closed.
void PointerMenuEntry::choose()
{
    // The menu goes first: what the entry does may open another surface.
    auto action = _action;
    if (_menu)
        _menu->close();
    if (action)
        action();
}

QSize PointerMenuEntry::sizeHint() const
{
    const QFontMetrics title(pointerEntryFont(this, 14));
    int width = title.horizontalAdvance(_look.title);
    int height = 40;
    if (!_look.subtitle.isEmpty()) {
        width = std::max(width, QFontMetrics(pointerEntryFont(this, 11)).horizontalAdvance(_look.subtitle));
        height = 52;
    }
    // A title 100 wide gives 24 + 20 + 8 + 100 + 4 = 156. paintEvent takes 52 of that for the
    // sides, icon and gap, which leaves the text 104: the spare 4 keeps small differences in
    // measuring from eliding it.
    return {kPointerEntrySide * 2 + kPointerEntryIcon + kPointerEntryGap + width + 4, height};
}

void PointerMenuEntry::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& skin = skinOf(this);
    // A fixed colour wins, then the named skin colour, then the skin's text colour. The skin is
    // read at each paint, so the entry follows a change of skin.
    const QColor color = _look.color.value_or(_look.skinColor ? skin.*_look.skinColor : skin.text);
    const QRectF iconBox(kPointerEntrySide, 0, kPointerEntryIcon, height());
    if (!_look.icon.isNull())
        paintIcon(painter, _look.icon, iconBox, 20, color, layoutDirection());
    const double textLeft = kPointerEntrySide + kPointerEntryIcon + kPointerEntryGap;
    const double textWidth = width() - textLeft - kPointerEntrySide;
    const QFont titleFont = pointerEntryFont(this, 14);
    const QFontMetricsF titleMetrics(titleFont);
    painter.setFont(titleFont);
    painter.setPen(color);
    if (_look.subtitle.isEmpty()) {
        painter.drawText(QRectF(textLeft, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeading,
                         titleMetrics.elidedText(_look.title, Qt::ElideRight, textWidth));
        return;
    }
    const QFont subFont = pointerEntryFont(this, 11);
    const QFontMetricsF subMetrics(subFont);
    // Title and subtitle are centred as one block, with 2 pixels between them.
    const double block = titleMetrics.height() + 2 + subMetrics.height();
    const double top = (height() - block) / 2;
    painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeading,
                     titleMetrics.elidedText(_look.title, Qt::ElideRight, textWidth));
    painter.setFont(subFont);
    painter.setPen(skin.subtext);
    painter.drawText(QRectF(textLeft, top + titleMetrics.height() + 2, textWidth, subMetrics.height()),
                     Qt::AlignLeading, subMetrics.elidedText(_look.subtitle, Qt::ElideRight, textWidth));
}

// --- PointerMenu -----------------------------------------------------------------------------------

PointerMenu::PointerMenu(QWidget* window, QPointF at, const Builder& build)
    : QWidget(window)
    , _at(at)
{
    setObjectName(QStringLiteral("pointerMenu"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("pointerMenuCard"));
    _scroll = new QScrollArea(_card);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(0, 6, 0, 6);
    _column->setSpacing(0);
    _scroll->setWidget(body);
    auto* cardLayout = new QVBoxLayout(_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(_scroll);
    _guard = new MenuTapGuard(this);
    // The window is watched for its resizes, because a child widget is not resized along with its
    // parent by itself.
    window->installEventFilter(this);
    installEventFilter(this);
    setGeometry(window->rect());
    // The entries are made again in a new language: they hold their texts.
    onLanguageChange(this, [this, build] { makeEntries(build); });
    show();
    raise();
    // Escape is looked for among the menu's own key events, so the menu needs the keyboard focus.
    setFocus();
    placeCard();
}

void PointerMenu::makeEntries(const Builder& build)
{
    for (QWidget* old : _entries) {
        _column->removeWidget(old);
        // Hidden at once but deleted from the event loop, so that an entry whose code is still
        // running can finish first.
        old->hide();
        old->deleteLater();
    }
    _entries = build(*this);
    for (QWidget* entry : _entries)
        _column->addWidget(entry);
    placeCard();
}

PointerMenu::~PointerMenu()
{
    // A menu destroyed without close(), for example along with its window, still emits closed(),
    // so a coroutine waiting for it goes on. The flag keeps the signal to one emission.
    if (!_closed) {
        _closed = true;
        Q_EMIT closed();
    }
}

void PointerMenu::close()
{
    if (_closed)
        return;
    // Set before the signal: a listener that calls close() again returns at once, and
    // openPointerMenuOf passes over this menu while it waits to be deleted.
    _closed = true;
    hide();
    Q_EMIT closed();
    deleteAfterQueuedCalls(this);
}

void PointerMenu::setBottomInset(int inset)
{
    _bottomInset = std::max(0, inset);
    placeCard();
}

void PointerMenu::placeCard()
{
    int contentWidth = 0;
    // Starts with the column's margins, 6 above and 6 below. Two plain entries and one with a
    // subtitle then make 12 + 40 + 40 + 52 = 144.
    int contentHeight = 12;
    for (QWidget* entry : _entries) {
        const QSize hint = entry->sizeHint();
        contentWidth = std::max(contentWidth, hint.width());
        contentHeight += hint.height();
    }
    // At least 160 wide for short entries, but kMaxWidth has the last word.
    const int width = std::min(kMaxWidth, std::max(contentWidth, 160));
    const int area = height() - _bottomInset;
    const int cap = int(kMaxHeightShare * area);
    // Entries taller than the cap scroll inside the card. The outer max keeps the height from
    // going negative when the inset exceeds the menu's height.
    const int cardHeight = std::max(0, std::min(contentHeight, cap));
    const QPointF topLeft = AtPointer{_at, isRightToLeft()}.place(QSizeF(width, cardHeight), QSizeF(this->width(), area));
    _card->setGeometry(QRect(topLeft.toPoint(), QSize(width, cardHeight)));
    update();
}

void PointerMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = _card->geometry();
    // Eight faint layers, the largest first, overlap into a shadow that darkens towards the card.
    // The outermost reaches 4 pixels to the sides, 2 above and 6 below, so it looks lit from
    // above.
    for (int i = kPointerMenuShadow; i > 0; --i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(card.adjusted(-i * 0.5, -i * 0.25, i * 0.5, i * 0.75), kPointerMenuRadius + i * 0.5,
                                kPointerMenuRadius + i * 0.5);
    }
    const auto& skin = skinOf(this);
    painter.setBrush(skin.surface);
    painter.setPen(QPen(skin.hairline, 1));
    painter.drawRoundedRect(card, kPointerMenuRadius, kPointerMenuRadius);
}

void PointerMenu::mousePressEvent(QMouseEvent* event)
{
    // A press inside the card that no entry took leaves the menu open.
    if (!_card->geometry().contains(event->position().toPoint()))
        close();
}

void PointerMenu::resizeEvent(QResizeEvent*) { placeCard(); }

bool PointerMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Following the window's size leads to resizeEvent, which places the card again from the same
    // point _at.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (watched == this && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Taken here: the Escape that closes the menu closes nothing under it.
        event->accept();
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

PointerMenu* openPointerMenu(QWidget* context, QPointF windowPos, const PointerMenu::Builder& build)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    // The earlier menu closes, and its closed() is emitted, before the new one is built, so a
    // window shows one open menu at a time.
    if (auto* open = openPointerMenuOf(window))
        open->close();
    return new PointerMenu(window, windowPos, build);
}

QCoro::Task<void> showPointerMenu(QWidget* context, QPointF windowPos, PointerMenu::Builder build)
{
    QPointer<PointerMenu> menu = openPointerMenu(context, windowPos, build);
    // The signal of a menu that is already closed has been emitted, and waiting for it now would
    // not end.
    if (!menu || menu->isClosed())
        co_return;
    co_await qCoro(menu.data(), &PointerMenu::closed);
}

PointerMenu* openPointerMenuOf(QWidget* window)
{
    if (!window)
        return nullptr;
    // Menus are made as direct children of the window, so the search need not go deeper.
    for (auto* menu : window->findChildren<PointerMenu*>(Qt::FindDirectChildrenOnly)) {
        if (!menu->isClosed())
            return menu;
    }
    return nullptr;
}

}  // namespace kestu
