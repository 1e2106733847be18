/*
 * Draws the information rows and wrapped text lines of the settings pages and handles their
 * scrolling column. Both widgets paint themselves without child labels, so their size hints repeat
 * the arithmetic of their paint code, and the two must change together. A page makes its scroll
 * area once, then fills a fresh column and swaps it in through replaceScrollContent for each new
 * state.
 */
#include "app/screens/settings/settings_rows.h"

#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/color_math.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {
constexpr int kInfoPadX = 16;
constexpr int kInfoPadY = 12;
constexpr int kInfoIcon = 24;
constexpr int kInfoGap = 14;
constexpr int kInfoTitlePx = 15;
constexpr int kInfoLinePx = 13;

// Shared by sizeHint and paintEvent, so the measured and the drawn text have the same size.
// Starting from the widget's font keeps its family.
QFont infoFont(const QWidget* w, int px, bool bold)
{
    QFont f = w->font();
    f.setPixelSize(textPx(px));
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return f;
}
}  // namespace

InfoRow::InfoRow(Icon icon, const QColor& iconColor, const QString& title, const QStringList& lines,
                 QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , _icon(icon)
    , _iconColor(iconColor)
    , _title(title)
    , _lines(lines)
    , _trailing(trailing)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row becomes the owner, and resizeEvent places the widget, since there is no layout.
    if (_trailing)
        _trailing->setParent(this);
    followSkin(this);
}

QSize InfoRow::sizeHint() const
{
    // Each line adds its height and a 1 pixel gap. With a title of 18 and three lines of 16 that
    // is 18 + 3 * 17 = 69, and 93 with the padding; a title alone would give 42 and is raised to
    // 56.
    const int lines = QFontMetrics(infoFont(this, kInfoTitlePx, true)).height() +
                      int(_lines.size()) * (QFontMetrics(infoFont(this, kInfoLinePx, false)).height() + 1);
    return {360, std::max(56, lines + 2 * kInfoPadY)};
}

void InfoRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_trailing) {
        const QSize size = _trailing->sizeHint().expandedTo(QSize(36, 36));
        // The widget reaches 6 pixels into the side padding. In a row 360 wide, one of 36 starts
        // at 314 and ends 10 from the edge; right to left it starts at 10.
        const int x = layoutDirection() == Qt::RightToLeft ? kInfoPadX - 6 : width() - kInfoPadX - size.width() + 6;
        _trailing->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
    }
}

void InfoRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int iconX = rtl ? width() - kInfoPadX - kInfoIcon : kInfoPadX;
    paintIcon(p, _icon, QRectF(iconX, kInfoPadY, kInfoIcon, kInfoIcon), kInfoIcon,
              _iconColor.isValid() ? _iconColor : skin.subtext, layoutDirection());
    // A fixed reserve, whatever the real width. At 360 the text has 360 - 32 - 24 - 14 - 44 = 246
    // pixels and ends at 300, so a trailing widget up to 50 wide stays clear of it.
    const int trailing = _trailing ? 44 : 0;
    // The lower limit keeps the width positive in a very narrow row, where the subtraction would
    // go below zero.
    const int room = std::max(20, width() - 2 * kInfoPadX - kInfoIcon - kInfoGap - trailing);
    const int x = rtl ? width() - kInfoPadX - kInfoIcon - kInfoGap - room : kInfoPadX + kInfoIcon + kInfoGap;
    int y = kInfoPadY;
    const QFont titleFont = infoFont(this, kInfoTitlePx, true);
    const QFont lineFont = infoFont(this, kInfoLinePx, false);
    const int align = int(Qt::AlignLeading | Qt::AlignTop) | Qt::TextSingleLine;
    p.setFont(titleFont);
    p.setPen(skin.text);
    const QFontMetrics tm(titleFont);
    p.drawText(QRect(x, y, room, tm.height()), align, tm.elidedText(_title, Qt::ElideRight, room));
    y += tm.height() + 1;
    p.setFont(lineFont);
    p.setPen(skin.subtext);
    const QFontMetrics lm(lineFont);
    for (const QString& line : _lines) {
        p.drawText(QRect(x, y, room, lm.height()), align, lm.elidedText(line, Qt::ElideRight, room));
        y += lm.height() + 1;
    }
}

TextLine::TextLine(const QString& text, int pixels, Tone tone, Qt::Alignment align, bool bold, QWidget* parent)
    : QWidget(parent)
    , _text(text)
    , _pixels(pixels)
    , _tone(tone)
    , _align(align)
    , _bold(bold)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tells layouts that the height depends on the width, as the text wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    followSkin(this);
}

void TextLine::setText(const QString& text)
{
    _text = text;
    // New text may wrap to another number of lines, so the layout has to ask for the height again;
    // update() repaints even if the size stays the same.
    updateGeometry();
    update();
}

QFont TextLine::lineFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(_pixels));
    f.setWeight(_bold ? QFont::Bold : QFont::Normal);
    return f;
}

int TextLine::heightForWidth(int width) const
{
    // The tall rectangle leaves the height open while the width forces the wrapping. The 4 extra
    // pixels are the 2 above and 2 below that paintEvent leaves free: one line of 18 gives 22.
    return QFontMetrics(lineFont()).boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, _text)
               .height() +
           4;
}

QSize TextLine::sizeHint() const { return {360, heightForWidth(360)}; }

void TextLine::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(lineFont());
    p.setPen(_tone == Tone::danger      ? skin.danger
             : _tone == Tone::secondary ? skin.subtext
             : _tone == Tone::accent    ? skin.accent
                                        : skin.text);
    // The caller's alignment matters only sideways; the text stays at the top, in line with the
    // measured height.
    p.drawText(rect().adjusted(0, 2, 0, -2), int(_align | Qt::AlignTop) | Qt::TextWordWrap, _text);
}

QScrollArea* settingsScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so text wraps to it and the horizontal bar isn't
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QVBoxLayout* settingsColumn(QWidget* content)
{
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(0);
    return column;
}

void replaceScrollContent(QScrollArea* scroll, QWidget* content)
{
    // Read before the old content is taken out, since that changes the bar's range.
    const int kept = scroll->verticalScrollBar()->value();
    // setWidget() would delete the previous content at once, so it is taken out first and left to
    // deleteLater().
    if (QWidget* old = scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll->setWidget(content);
    // Must follow setWidget(), which brings the new range. The bar limits the value to it, so
    // shorter content ends up at its bottom.
    scroll->verticalScrollBar()->setValue(kept);
}

}  // namespace kestu
