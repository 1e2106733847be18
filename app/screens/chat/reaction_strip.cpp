/*
 * Lays out, paints and hit-tests a row of quick emoji with one more cell at the end. The emoji are
 * chosen once, in the constructor, so a pick does not reorder a strip that is already showing.
 * cells() gives the boxes for both painting and cellAt(), and an index equal to _emoji.size()
 * means the last cell, which calls _onMore.
 */
#include "app/screens/chat/reaction_strip.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/core/color_math.h"
#include "app/core/prefs.h"
#include "app/screens/chat/bubble_parts.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

constexpr double kCell = 36;

const QStringList& defaultReactions()
{
    static const QStringList list{QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"),
                                  QStringLiteral("\U0001F525"), QStringLiteral("\U0001F602"),
                                  QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F622")};
    return list;
}

}  // namespace

// Keeps the order of the recent list, drops duplicates and stops at six. The six distinct defaults
// then fill the gaps, so the result has six entries even for an empty list; a recent list holding
// just the third default gives that one first, then the other five.
QStringList quickReactions(const QStringList& recent)
{
    QStringList out;
    for (const QString& e : recent) {
        if (out.size() == 6)
            break;
        if (!out.contains(e))
            out.append(e);
    }
    for (const QString& e : defaultReactions()) {
        if (out.size() == 6)
            break;
        if (!out.contains(e))
            out.append(e);
    }
    return out;
}

ReactionStrip::ReactionStrip(std::function<void(const QString&)> onPick, std::function<void()> onMore, QWidget* parent)
    : QWidget(parent)
    , _onPick(std::move(onPick))
    , _onMore(std::move(onMore))
    , _emoji(quickReactions(recentEmoji()))
{
    // Without tracking, move events come just while a button is held and hovering would show
    // nothing.
    setMouseTracking(true);
    followSkin(this);
}

QSize ReactionStrip::sizeHint() const { return {int(8 + 7 * kCell + 6 * 8 + 8), int(8 + kCell + 4)}; }

QList<QRectF> ReactionStrip::cells() const
{
    QList<QRectF> out;
    const int count = int(_emoji.size()) + 1;
    const double inner = width() - 16;
    // At the hinted width of 316 the step is (300 - 36) / 6 = 44, a cell plus a gap of 8. Below a
    // width of 268 the step drops under 36 and cells overlap; cellAt() then takes the left one.
    const double step = count > 1 ? (inner - kCell) / (count - 1) : 0;
    for (int i = 0; i < count; ++i)
        out.append(QRectF(8 + i * step, 8, kCell, kCell));
    return out;
}

int ReactionStrip::cellAt(QPointF pos) const
{
    const auto all = cells();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].contains(pos))
            return i;
    return -1;
}

void ReactionStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    const auto all = cells();
    for (int i = 0; i < all.size(); ++i) {
        if (i == _hover || i == _pressed) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(skin.text, i == _pressed ? 0.16 : 0.08));
            p.drawRoundedRect(all[i], 18, 18);
        }
        if (i < _emoji.size())
            paintEmoji(p, all[i], _emoji[i], 22, skin.text);
        else
            paintIcon(p, BubbleIcons::addReaction, all[i], 22, skin.subtext);
    }
}

void ReactionStrip::mousePressEvent(QMouseEvent* event)
{
    _pressed = event->button() == Qt::LeftButton ? cellAt(event->position()) : -1;
    update();
}

void ReactionStrip::mouseReleaseEvent(QMouseEvent* event)
{
    const int cell = cellAt(event->position());
    const int pressed = _pressed;
    _pressed = -1;
    update();
    // Press and release must hit the same cell. The test for -1 is separate because a press and
    // release both outside the cells would compare equal.
    if (cell < 0 || cell != pressed)
        return;
    if (cell < _emoji.size()) {
        const QString emoji = _emoji[cell];
        rememberEmoji(emoji);
        if (_onPick)
            _onPick(emoji);
    } else if (_onMore) {
        _onMore();
    }
}

void ReactionStrip::mouseMoveEvent(QMouseEvent* event)
{
    const int cell = cellAt(event->position());
    if (cell != _hover) {
        _hover = cell;
        setCursor(cell >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void ReactionStrip::leaveEvent(QEvent*)
{
    _hover = -1;
    update();
}

}  // namespace kestu
