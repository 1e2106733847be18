/*
 * Paints the unseen counter in two forms and places one of them on the round jump button. The pill
 * and the badge share one size function and one paint function, told apart by the `standalone`
 * flag, so the measured width and the drawn text stay in step. Each setCount() resizes its widget
 * to the new hint; the button's own setCount() passes the count on, hides the pill below 1 and
 * places both children again.
 */
#include "app/screens/chat/jump_controls.h"

#include <algorithm>

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

QFont badgeFont()
{
    QFont font;
    font.setPixelSize(textPx(12));
    font.setBold(true);
    return font;
}

}  // namespace

QString unseenText(int count) { return count < 100 ? QString::number(count) : QStringLiteral("99+"); }

namespace {

QSize unseenPillSize(int count, bool standalone)
{
    // Measured with the font and text used in painting. The 2 and 15 are the gap and the arrow: a
    // text 7 px wide gives a badge of 7 + 17 + 12 = 36, while the plain pill would be 19 and is
    // raised to 20, a full circle.
    const int text = QFontMetrics(badgeFont()).horizontalAdvance(unseenText(count));
    const int inner = standalone ? text + 2 + 15 : text;
    return {std::max(20, inner + 12), standalone ? 24 : 20};
}

// A pill of two accent tones with a hairline border and white bold text.
void paintUnseenPill(QPainter& p, const QRect& area, int count, bool standalone, const KestuSkin& skin)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward, so the 1 px border falls on whole pixels instead of being blurred over
    // two.
    const QRectF pill = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(0, area.top(), 0, area.bottom() + 1);
    fill.setColorAt(0, skin.accent);
    fill.setColorAt(1, skin.accentDeep);
    p.setBrush(fill);
    p.setPen(QPen(skin.hairline, 1));
    const double radius = standalone ? 12 : 10;
    p.drawRoundedRect(pill, radius, radius);
    p.setPen(Qt::white);
    p.setFont(badgeFont());
    const QString text = unseenText(count);
    if (!standalone) {
        p.drawText(area, Qt::AlignCenter, text);
        return;
    }
    const int textWidth = QFontMetrics(badgeFont()).horizontalAdvance(text);
    // Text, gap and arrow are centred as one group: with 24 px of content in a badge 36 wide, the
    // text starts 6 px in.
    const int left = area.left() + (area.width() - (textWidth + 2 + 15)) / 2;
    p.drawText(QRect(left, area.top(), textWidth, area.height()), Qt::AlignCenter, text);
    paintIcon(p, Icons::arrowDownward, QRectF(left + textWidth + 2, area.top() + (area.height() - 15) / 2.0, 15, 15),
              15, Qt::white);
}

}  // namespace

UnseenPill::UnseenPill(int count, QWidget* parent)
    : QWidget(parent)
    , _count(count)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followSkin(this);
    resize(sizeHint());
}

void UnseenPill::setCount(int count)
{
    if (count == _count)
        return;
    _count = count;
    resize(sizeHint());
    update();
}

QSize UnseenPill::sizeHint() const { return unseenPillSize(_count, false); }

void UnseenPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintUnseenPill(p, rect(), _count, false, skinOf(this));
}

UnseenBadge::UnseenBadge(int count, QWidget* parent)
    : Pressable(parent)
    , _count(count)
{
    setBorderRadius(12);
    followSkin(this);
    resize(sizeHint());
}

void UnseenBadge::setCount(int count)
{
    if (count == _count)
        return;
    _count = count;
    resize(sizeHint());
    update();
}

QSize UnseenBadge::sizeHint() const { return unseenPillSize(_count, true); }

void UnseenBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintUnseenPill(p, rect(), _count, true, skinOf(this));
}

JumpToNewestButton::JumpToNewestButton(int count, std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent)
    , _button(new GlossyCircleButton(Icons::arrowDownward, std::move(onPressed), {}, 44, false, this))
    , _badge(new UnseenPill(count, this))
{
    _button->setObjectName(QStringLiteral("jump to newest"));
    setCount(count);
}

void JumpToNewestButton::setCount(int count)
{
    // Visibility and place are set even when the count is the one the pill already holds and
    // ignores; the constructor relies on that.
    _badge->setCount(count);
    _badge->setVisible(count >= 1);
    place();
}

QSize JumpToNewestButton::sizeHint() const
{
    // The button with air around it; a wide pill may reach further left.
    return {std::max(44 + 2 * kAir, _badge->sizeHint().width() - 4 + kAir), 44 + 2 * kAir};
}

void JumpToNewestButton::place()
{
    const QSize size = sizeHint();
    resize(size);
    // At a width of 72 the button spans 14 to 58 and a 20 px pill starts at 42. The width from
    // sizeHint() keeps the start of a wider pill from falling below 0.
    const int right = size.width() - kAir;
    _button->setGeometry(right - 44, kAir, 44, 44);
    _badge->move(right + 4 - _badge->width(), kAir - 6);
    _badge->raise();
}

}  // namespace kestu
