/*
 * Draws a modal sheet at the foot of its window and turns a tap on one of its tiles into a single
 * call of the caller's pick function. The contents function supplies title and tiles, placePanel()
 * sizes the panel from them, and tileRects() derives the tile places that both painting and hit
 * testing use, so what is seen is what is pressed. Picking a tile, pressing outside the panel or
 * Escape all end in close(), which hides the widget at once and deletes it later.
 */
#include "app/screens/chat_list/chat_row_menu.h"

#include <algorithm>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/core/color_math.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

using kit::onAccentFill;
using kit::sizedFont;

namespace {

constexpr int kRowMenuHeader = 16 + 6 + 22;

}  // namespace

ChatRowMenu::ChatRowMenu(QWidget* window, Contents contents, Pick pick)
    : QWidget(window)
    , _contents(std::move(contents))
    , _pick(std::move(pick))
    , _guard(new MenuTapGuard(this))
{
    setObjectName(QStringLiteral("chat row menu"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    followSkin(this);
    setGeometry(window->rect());
    coverParent(this);
    // This callback is the one place that fills the title and tiles. The panel is placed again
    // after them because its height depends on how many tiles there are and which have hints.
    onLanguageChange(this, [this] {
        ChatRowMenuContents now = _contents();
        _title = std::move(now.title);
        _tiles = std::move(now.tiles);
        placePanel();
        update();
    });
    // Raised above its siblings and given the focus, without which Escape would not reach
    // keyPressEvent().
    show();
    raise();
    setFocus();
}

int ChatRowMenu::tileHeight(const ChatRowMenuTile& tile) const { return tile.hint.isEmpty() ? 48 : 60; }

int ChatRowMenu::panelHeight() const
{
    // The extra 8 is the gap under the last tile. Three plain tiles and one with a hint give 44 +
    // 8 + 3 * 48 + 60 = 256.
    int height = kRowMenuHeader + 8;
    for (const auto& tile : _tiles)
        height += tileHeight(tile);
    return height;
}

void ChatRowMenu::placePanel()
{
    const int h = panelHeight();
    const int w = std::min(width(), 560);
    // Full width up to 560, then centred: a window 800 wide puts the left edge at 120.
    _panel = QRect((width() - w) / 2, height() - h, w, h);
}

std::vector<std::pair<ChatRowAction, QRect>> ChatRowMenu::tileRects() const
{
    // Same order and count as _tiles; paintEvent() pairs the two by index.
    std::vector<std::pair<ChatRowAction, QRect>> out;
    int y = _panel.top() + kRowMenuHeader;
    for (const auto& tile : _tiles) {
        out.emplace_back(tile.action, QRect(_panel.left(), y, _panel.width(), tileHeight(tile)));
        y += tileHeight(tile);
    }
    return out;
}

void ChatRowMenu::pick(ChatRowAction action)
{
    // Moved into a local first, so nothing after close() needs the menu's members.
    auto run = std::move(_pick);
    close();
    if (run)
        run(action);
}

void ChatRowMenu::close()
{
    // Deletion waits for the event loop, because this is called from the menu's own event
    // handlers, which must still return through a live object.
    hide();
    deleteLater();
}

void ChatRowMenu::resizeEvent(QResizeEvent*) { placePanel(); }

void ChatRowMenu::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 0x66));
    p.setPen(Qt::NoPen);
    p.setBrush(skin.panel);
    // The shape runs 20 below the widget's bottom edge, where it is clipped, so only the top
    // corners look round.
    p.drawRoundedRect(QRectF(_panel).adjusted(0, 0, 0, 20), 20, 20);

    p.setPen(skin.text);
    p.setFont(sizedFont(font(), 16, 700, 0));
    const QRect header(_panel.left() + 16, _panel.top() + 14, _panel.width() - 32, 22);
    p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(_title, Qt::ElideRight, header.width()));

    const QColor danger = QColor::fromRgba(kChatRowDangerRgb);
    const auto places = tileRects();
    for (std::size_t i = 0; i < _tiles.size(); ++i) {
        const ChatRowMenuTile& tile = _tiles[i];
        const QRect r = places[i].second;
        const QColor colour = tile.danger ? danger : skin.text;
        paintIcon(p, tile.icon, QRectF(r.left() + 16, r.top() + (r.height() - 24) / 2.0, 24, 24), 22, colour);
        const int textLeft = r.left() + 16 + 24 + 16;
        p.setPen(colour);
        p.setFont(sizedFont(font(), 15, 500, 0));
        if (tile.hint.isEmpty()) {
            p.drawText(QRect(textLeft, r.top(), r.right() - textLeft - 12, r.height()), Qt::AlignVCenter, tile.title);
        } else {
            p.drawText(QRect(textLeft, r.top() + 9, r.right() - textLeft - 12, 22), Qt::AlignVCenter, tile.title);
            p.setPen(skin.subtext);
            p.setFont(sizedFont(font(), 11, 400, 0));
            p.drawText(QRect(textLeft, r.top() + 31, r.right() - textLeft - 12, 18), Qt::AlignVCenter, tile.hint);
        }
    }
}

void ChatRowMenu::mousePressEvent(QMouseEvent* event)
{
    // A press inside does nothing yet; tiles act on release.
    if (!_panel.contains(event->position().toPoint()))
        close();
}

void ChatRowMenu::mouseReleaseEvent(QMouseEvent* event)
{
    if (_guard->isAbsorbing())
        return;
    for (const auto& [action, r] : tileRects())
        if (r.contains(event->position().toPoint())) {
            // The menu is closing after this, so the loop must not go on.
            pick(action);
            return;
        }
}

void ChatRowMenu::keyPressEvent(QKeyEvent* event)
{
    // Other keys are dropped here, as the event stays accepted and does not travel on to the
    // window.
    if (event->key() == Qt::Key_Escape)
        close();
}

QWidget* showChatRowMenu(QWidget* window, ChatRowMenu::Contents contents, ChatRowMenu::Pick pick)
{
    // An empty pick is allowed: the tiles then only close the menu. The window owns the result,
    // which also deletes itself on closing, so callers should not keep the pointer.
    if (!window || !contents)
        return nullptr;
    return new ChatRowMenu(window, std::move(contents), std::move(pick));
}

}  // namespace kestu
