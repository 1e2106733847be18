/*
 * Builds the look of a story's link and place pills, measures them and paints them. Both builders
 * end in the same StoryPill value, which the size and paint functions take as it is. Measuring and
 * painting share the padding, margin and font rules, so a box from storyPillSize holds what
 * paintStoryPill draws in it. The button keeps one pill, reports its size to layouts and paints it
 * centred.
 */
#include "app/stories/story_pills.h"
#include "app/theme/text_scale.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "kestu_story.pb.h"

namespace kestu {

namespace {

constexpr double storyPillMaxWidth = 240;
constexpr double storyPillPadX = 12;
constexpr double storyPillPadY = 8;
constexpr double storyPillMargin = 4;
constexpr double storyPillIcon = 18;
constexpr double storyPillGap = 6;

QFont storyPillFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(textPx(15));
    return font;
}

}  // namespace

StoryPill storyLinkPill(const QString& link, const QString& label, const StoryLinkSticker* sticker)
{
    StoryPill pill;
    pill.icon = QStringLiteral("🔗");
    if (sticker) {
        if (sticker->has_foreground())
            pill.foreground = QColor::fromRgba(sticker->foreground());
        if (sticker->has_background())
            pill.background = QColor::fromRgba(sticker->background());
        pill.outlined = sticker->outlined();
        // The sticker's outline also picks the corners: 12 when outlined, 24 when not. With no
        // sticker the StoryPill defaults stay.
        pill.radius = pill.outlined ? 12 : 24;
    }
    if (!label.isEmpty())
        pill.text = label;
    else if (sticker && !sticker->label().empty())
        pill.text = QString::fromStdString(sticker->label());
    else
        pill.text = link;
    return pill;
}

StoryPill storyPlacePill(const Story& story)
{
    StoryLinkSticker sticker;
    // The colours are read as ARGB: 0x66 of 0xFF is black at 40% opacity, under fully opaque
    // white.
    sticker.set_background(0x66000000);
    sticker.set_foreground(0xFFFFFFFF);
    sticker.set_outlined(true);
    StoryPill pill = storyLinkPill({}, QString::fromStdString(story.place().name()), &sticker);
    pill.icon = QStringLiteral("📍");
    return pill;
}

QSizeF storyPillSize(const StoryPill& pill, const QFont& base)
{
    const QFontMetricsF metrics(storyPillFont(base));
    const double text = pill.text.isEmpty() ? 0 : storyPillGap + metrics.horizontalAdvance(pill.text);
    // The cap applies to the inside: 240 - 24 - 8 leaves 208, so text wider than 208 - 18 - 6 =
    // 184 is elided when painted. An empty text drops the gap too, giving 18 + 32 = 50 in all.
    const double inner = std::min(storyPillMaxWidth - 2 * storyPillPadX - 2 * storyPillMargin, storyPillIcon + text);
    return {inner + 2 * storyPillPadX + 2 * storyPillMargin,
            std::max(storyPillIcon, metrics.height()) + 2 * storyPillPadY + 2 * storyPillMargin};
}

void paintStoryPill(QPainter& painter, const QRectF& box, const StoryPill& pill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = box.adjusted(storyPillMargin, storyPillMargin, -storyPillMargin, -storyPillMargin);
    painter.setBrush(pill.background);
    painter.setPen(pill.outlined ? QPen(pill.foreground, 1) : Qt::NoPen);
    // A radius over half the height is cut down to round ends: a body 34 high turns 24 into 17.
    const double radius = std::min(pill.radius, body.height() / 2);
    painter.drawRoundedRect(body, radius, radius);
    // The painter's font must be the base the box was measured with, or the text may be elided
    // early.
    QFont font = storyPillFont(painter.font());
    QFont iconFont = font;
    iconFont.setPixelSize(int(storyPillIcon) - 2);
    painter.setPen(pill.foreground);
    const QRectF content = body.adjusted(storyPillPadX, storyPillPadY, -storyPillPadX, -storyPillPadY);
    painter.setFont(iconFont);
    painter.drawText(QRectF(content.left(), content.top(), storyPillIcon, content.height()), Qt::AlignCenter,
                     pill.icon);
    if (!pill.text.isEmpty()) {
        painter.setFont(font);
        const QRectF textBox = content.adjusted(storyPillIcon + storyPillGap, 0, 0, 0);
        const QString shown = QFontMetricsF(font).elidedText(pill.text, Qt::ElideRight, textBox.width());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
    painter.restore();
}

StoryPillButton::StoryPillButton(QWidget* parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
}

void StoryPillButton::setPill(StoryPill pill)
{
    _pill = std::move(pill);
    setAccessibleName(_pill.text);
    updateGeometry();
    update();
}

// toSize() rounds to the nearest, so 100.4 would become 100 and clip the pill; the extra pixel
// keeps the widget no smaller than the pill.
QSize StoryPillButton::sizeHint() const { return storyPillSize(_pill, font()).toSize() + QSize(1, 1); }

void StoryPillButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSizeF size = storyPillSize(_pill, font());
    paintStoryPill(painter, QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), _pill);
}

}  // namespace kestu
