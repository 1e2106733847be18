#include "app/screens/chat/jump_controls.h"

#include <algorithm>

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

QFont badgeFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

}  // namespace

QString unseenText(int count) { return count < 100 ? QString::number(count) : QStringLiteral("99+"); }

UnseenBadge::UnseenBadge(int count, bool standalone, QWidget* parent)
    : Pressable(parent)
    , _count(count)
    , _standalone(standalone)
{
    setBorderRadius(standalone ? 12 : 10);
    if (!standalone)
        setAttribute(Qt::WA_TransparentForMouseEvents);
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

QSize UnseenBadge::sizeHint() const
{
    const int text = QFontMetrics(badgeFont()).horizontalAdvance(unseenText(_count));
    const int inner = _standalone ? text + 2 + 15 : text;
    return {std::max(20, inner + 12), _standalone ? 24 : 20};
}

void UnseenBadge::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, skin.accent);
    fill.setColorAt(1, skin.accentDeep);
    p.setBrush(fill);
    p.setPen(QPen(skin.hairline, 1));
    const double radius = _standalone ? 12 : 10;
    p.drawRoundedRect(pill, radius, radius);
    p.setPen(Qt::white);
    p.setFont(badgeFont());
    const QString text = unseenText(_count);
    if (!_standalone) {
        p.drawText(rect(), Qt::AlignCenter, text);
        return;
    }
    const int textWidth = QFontMetrics(badgeFont()).horizontalAdvance(text);
    const int left = (width() - (textWidth + 2 + 15)) / 2;
    p.drawText(QRect(left, 0, textWidth, height()), Qt::AlignCenter, text);
    paintIcon(p, Icons::arrowDownward, QRectF(left + textWidth + 2, (height() - 15) / 2.0, 15, 15), 15, Qt::white);
}

JumpToNewestButton::JumpToNewestButton(int count, std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent)
    , _button(new GlossyCircleButton(Icons::arrowDownward, std::move(onPressed), {}, 44, false, this))
    , _badge(new UnseenBadge(count, false, this))
{
    _button->setObjectName(QStringLiteral("jump to newest"));
    setCount(count);
}

void JumpToNewestButton::setCount(int count)
{
    _badge->setCount(count);
    _badge->setVisible(count >= 1);
    place();
}

QSize JumpToNewestButton::sizeHint() const
{
    // Room for the badge beyond the button's top-right corner.
    return {std::max(44 + 4, _badge->sizeHint().width()), 44 + 6};
}

void JumpToNewestButton::place()
{
    const QSize size = sizeHint();
    resize(size);
    const int right = size.width() - 4;
    _button->setGeometry(right - 44, 6, 44, 44);
    _badge->move(right + 4 - _badge->width(), 0);
    _badge->raise();
}

}  // namespace kestu
