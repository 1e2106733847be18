/*
 * Draws equal-width tabs with a highlight that fades from the old selection to the new, and turns
 * a released left button into a tab index for the owner. tabRect is the shared geometry: painting
 * and hit testing both use it, so the two agree. setSelected records the tab being left and runs
 * an animation whose blend value paintEvent reads.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/segmented_tabs.h"

#include <algorithm>

#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/theme/live_look.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

constexpr int kPad = 3;
constexpr int kLabelPadY = 8;
constexpr int kMoveMs = 160;
constexpr int kDotDiameter = 8;

// Linear in each channel, alpha included: t = 0 gives a and t = 1 gives b. t is not clamped, so it
// must stay within 0..1.
QColor mixed(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

void paintDot(QPainter& p, const QRectF& rect)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFFE53935));
    p.drawEllipse(rect);
}

}  // namespace

AttentionDot::AttentionDot(int diameter, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    // Clicks pass through to whatever the dot decorates.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AttentionDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintDot(p, QRectF(rect()));
}

SegmentedTabs::SegmentedTabs(const QStringList& labels, int selected, SelectAction onSelect, const QSet<int>& attention,
                             QWidget* parent)
    : QWidget(parent)
    , _labels(labels)
    , _selected(selected)
    , _onSelect(std::move(onSelect))
    , _attention(attention)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { update(); });
}

SegmentedTabs::SegmentedTabs(std::function<QStringList()> labels, int selected, SelectAction onSelect,
                             const QSet<int>& attention, QWidget* parent)
    : SegmentedTabs(QStringList(), selected, std::move(onSelect), attention, parent)
{
    // The delegated constructor has finished by now, so setLabels works on complete members.
    onLanguageChange(this, [this, labels = std::move(labels)] { setLabels(labels()); });
}

void SegmentedTabs::setLabels(const QStringList& labels)
{
    _labels = labels;
    updateGeometry();
    update();
}

void SegmentedTabs::setSelected(int index)
{
    if (index == _selected)
        return;
    // A change during a glide starts over from the tab just left; the one before it drops to
    // unselected at once.
    _previous = _selected;
    _selected = index;
    // A hidden widget has no glide to show, so the final state is set at once.
    if (!isVisible()) {
        _blend = 1;
        update();
        return;
    }
    if (!_move) {
        _move = new QVariantAnimation(this);
        _move->setEasingCurve(QEasingCurve::OutCubic);
        connect(_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _blend = v.toDouble();
            update();
        });
    }
    _move->stop();
    _move->setDuration(kMoveMs);
    _move->setStartValue(0.0);
    _move->setEndValue(1.0);
    _move->start();
}

void SegmentedTabs::setAttention(const QSet<int>& attention)
{
    _attention = attention;
    update();
}

QFont SegmentedTabs::labelFont(bool selected) const
{
    QFont f = font();
    f.setPixelSize(textPx(13));
    f.setWeight(selected ? QFont::Bold : QFont::Medium);
    return f;
}

QRect SegmentedTabs::tabRect(int index) const
{
    const int count = std::max<int>(1, int(_labels.size()));
    const QRect inner = rect().adjusted(kPad, kPad, -kPad, -kPad);
    // Both edges come from the same formula, so rounding leaves no gaps. In a 106 px widget the
    // inner width is 100, and three tabs start at 3, 36 and 69 with widths 33, 33 and 34. The
    // count of at least 1 avoids a division by zero.
    const int x0 = inner.left() + inner.width() * index / count;
    const int x1 = inner.left() + inner.width() * (index + 1) / count;
    QRect tab(x0, inner.top(), x1 - x0, inner.height());
    // Mirrors the tab within the inner box: the first one, at 3 to 35, moves to 70 to 102.
    if (layoutDirection() == Qt::RightToLeft)
        tab.moveLeft(inner.left() + inner.right() - tab.right());
    return tab;
}

QSize SegmentedTabs::sizeHint() const
{
    // Measured in bold, the weight of the selected tab, so a change of selection needs no new
    // width. Three tabs whose widest label takes 50 px ask for 3 * 66 + 6 = 204 px.
    const QFontMetrics bold(labelFont(true));
    int widest = 0;
    for (const QString& label : _labels)
        widest = std::max(widest, bold.horizontalAdvance(label));
    return {int(_labels.size()) * (widest + 16) + 2 * kPad, bold.height() + 2 * kLabelPadY + 2 * kPad};
}

QSize SegmentedTabs::minimumSizeHint() const { return {int(_labels.size()) * 24 + 2 * kPad, sizeHint().height()}; }

void SegmentedTabs::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1 px pen covers whole pixels instead of smearing over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.inset);
    p.drawRoundedRect(box, skin.radius, skin.radius);
    // Less by the padding, so the tab's corners run parallel to the box's.
    const double tabRadius = std::max(0.0, skin.radius - kPad);
    for (int i = 0; i < _labels.size(); ++i) {
        const QRect tab = tabRect(i);
        // How selected this tab looks right now (0..1), for the glide.
        double on = i == _selected ? 1.0 : 0.0;
        if (_blend < 1 && i == _selected)
            on = _blend;
        else if (_blend < 1 && i == _previous)
            on = 1 - _blend;
        if (on > 0) {
            QColor fill = skin.panel;
            fill.setAlphaF(float(fill.alphaF() * on));
            QColor border = skin.hairline;
            border.setAlphaF(float(border.alphaF() * on));
            p.setPen(QPen(border, 1));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(tab).adjusted(0.5, 0.5, -0.5, -0.5), tabRadius, tabRadius);
        }
        const bool bold = i == _selected;
        const QFont font = labelFont(bold);
        p.setFont(font);
        p.setPen(mixed(skin.subtext, skin.text, on));
        const QRect text = tab.adjusted(6, kLabelPadY - kPad, -6, -(kLabelPadY - kPad));
        p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(_labels[i], Qt::ElideRight, text.width()));
        if (_attention.contains(i)) {
            const QRectF dot(tab.right() + 1 - 4 - kDotDiameter, tab.top() - 4, kDotDiameter, kDotDiameter);
            paintDot(p, dot);
        }
    }
}

void SegmentedTabs::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_onSelect)
        return;
    for (int i = 0; i < _labels.size(); ++i) {
        // The padding counts as part of the tab beside it; where two enlarged tabs overlap, the
        // lower index wins. Nothing is touched after the call, as the handler may change or delete
        // the tabs.
        if (tabRect(i).adjusted(-kPad, -kPad, kPad, kPad).contains(event->position().toPoint())) {
            _onSelect(i);
            return;
        }
    }
}

}  // namespace kestu
