/*
 * Paints short texts, icons and framed boxes in colours read from the skin at each repaint, and
 * builds the clear scrolling area. For text, one font builder serves measuring, wrapping and
 * painting, so the three agree. A text of several lines is wrapped by one shared routine, which
 * both the height calculation and the painting call with a width. Setters that alter the text's
 * extent also tell the layout; the rest only repaint.
 */
#include "app/screens/spaces/space_text.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollArea>

#include "app/theme/theme.h"

namespace kestu {

// The tone is called without a check on every paint, so it must hold a function. A line limit
// below one becomes one, which the equality test in linesFor relies on to stop.
SpaceText::SpaceText(QString text, double pixelSize, int weight, Tone tone, int maxLines, Qt::Alignment align,
                     QWidget* parent)
    : QWidget(parent)
    , _text(std::move(text))
    , _pixelSize(pixelSize)
    , _weight(weight)
    , _tone(std::move(tone))
    , _maxLines(std::max(1, maxLines))
    , _align(align)
{
    followSkin(this);
    // A single line keeps the height of its hint, while wrapped text takes its height from its
    // width.
    QSizePolicy policy(QSizePolicy::Preferred, _maxLines == 1 ? QSizePolicy::Fixed : QSizePolicy::Minimum);
    policy.setHeightForWidth(_maxLines != 1);
    setSizePolicy(policy);
}

void SpaceText::setText(const QString& text)
{
    if (text == _text)
        return;
    _text = text;
    updateGeometry();
    update();
}

void SpaceText::setOpacity(double opacity)
{
    _opacity = opacity;
    update();
}

void SpaceText::setLetterSpacing(double spacing)
{
    _spacing = spacing;
    updateGeometry();
    update();
}

void SpaceText::setItalic(bool italic)
{
    _italic = italic;
    updateGeometry();
    update();
}

QFont SpaceText::textFont() const
{
    QFont font = this->font();
    // Rounds to the nearest whole pixel, so 13.5 gives 14, and stays at one or more because Qt
    // rejects a pixel size of zero.
    font.setPixelSize(std::max(1, int(_pixelSize + 0.5)));
    font.setWeight(QFont::Weight(_weight));
    font.setItalic(_italic);
    if (_spacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, _spacing);
    return font;
}

QStringList SpaceText::linesFor(int width) const
{
    const QFontMetricsF metrics(textFont());
    // With no width or no text there is nothing to wrap; one entry still comes back, so the height
    // stays one line.
    if (width <= 0 || _text.isEmpty())
        return {_text};
    QStringList lines;
    QTextLayout layout(_text, textFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With a limit of 3, two lines are wrapped normally and the third starts the cut
        // remainder.
        if (lines.size() + 1 == _maxLines) {
            // The last line allowed takes the rest, cut.
            const QString rest = _text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << _text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QSize SpaceText::sizeHint() const
{
    const QFontMetricsF metrics(textFont());
    // Rounding up and adding a pixel keeps an uncapped line from being elided at its own hint:
    // 120.3 becomes 122.
    const int w = int(std::ceil(metrics.horizontalAdvance(_text))) + 1;
    return {std::min(w, 400), int(std::ceil(metrics.height()))};
}

QSize SpaceText::minimumSizeHint() const
{
    const QFontMetricsF metrics(textFont());
    return {0, int(std::ceil(metrics.height()))};
}

int SpaceText::heightForWidth(int width) const
{
    const QFontMetricsF metrics(textFont());
    const auto count = std::max<qsizetype>(1, linesFor(width).size());
    // Rounded once, after multiplying, to match the unrounded steps of painting: three lines of
    // 17.25 need 52, not 54.
    return int(std::ceil(metrics.height() * count));
}

void SpaceText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(_opacity);
    p.setFont(textFont());
    p.setPen(_tone(skinOf(this)));
    const QFontMetricsF metrics(textFont());
    const QStringList lines =
        _maxLines == 1 ? QStringList{metrics.elidedText(_text, Qt::ElideRight, width())} : linesFor(width());
    double y = 0;
    if (_maxLines == 1)
        y = (height() - metrics.height()) / 2;
    for (const QString& line : lines) {
        p.drawText(QRectF(0, y, width(), metrics.height()), int(_align | Qt::AlignVCenter), line);
        y += metrics.height();
    }
}

QColor spaceSubtext(const KestuSkin& skin) { return skin.subtext; }

SpaceIcon::SpaceIcon(Icon icon, double size, int box, SpaceText::Tone tone, QWidget* parent)
    : QWidget(parent)
    , _icon(icon)
    , _size(size)
    , _tone(std::move(tone))
{
    setFixedSize(box, box);
    followSkin(this);
}

void SpaceIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, _icon, QRectF(rect()), _size, _tone(skinOf(this)));
}

SpaceFrame::SpaceFrame(QWidget* parent)
    : QWidget(parent)
{
    followSkin(this);
}

void SpaceFrame::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel border on whole pixels, so it stays inside the
    // widget and sharp.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
    p.fillPath(path, skin.panel);
    p.setPen(QPen(skin.hairline, 1));
    p.drawPath(path);
}

QScrollArea* spaceScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    QPalette clear = scroll->palette();
    // QScrollArea turns on background filling for the widget it is given, so the inherited Window
    // colour must be clear too.
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(clear);
    return scroll;
}

}  // namespace kestu
