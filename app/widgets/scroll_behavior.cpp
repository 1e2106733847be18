/*
 * Replaces the scroll bars' look and geometry with slim pills that float over the content, and
 * hands other controls to the wrapped style. install puts the style on the application, and Qt
 * then asks it for hints, sizes, part rects and painting. The part rects and the painting both
 * start from one thumb computation, so the pill is drawn where the pointer can grab it.
 */
#include "app/widgets/scroll_behavior.h"

#include <algorithm>

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOptionSlider>

#include "app/core/color_math.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

constexpr int kShortestThumb = 28;
constexpr int kEdgeGap = 2;

// A scroll bar widget answers by its own orientation, whatever the option says. With neither a bar
// nor an option the answer is false, so the bar counts as vertical.
bool horizontal(const QStyleOption* option, const QWidget* widget)
{
    if (const auto* bar = qobject_cast<const QScrollBar*>(widget))
        return bar->orientation() == Qt::Horizontal;
    return option && (option->state & QStyle::State_Horizontal);
}

// The thumb's place along the whole bar: no arrow buttons take room.
QRect thumbRect(const QStyleOptionSlider& bar)
{
    const bool across = bar.orientation == Qt::Horizontal;
    const int length = across ? bar.rect.width() : bar.rect.height();
    // Widened first: the distance between two far-apart int bounds may not fit an int.
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int thumb = length;
    if (range > 0) {
        // A page of at least 1 keeps the divisor positive. A 400 px bar with range 1200 and page
        // 400 gets a thumb of 400 * 400 / 1600 = 100 px; at position 600 it starts at 150 of the
        // 300 px left.
        const qint64 page = std::max(1, bar.pageStep);
        thumb = int(qint64(length) * page / (range + page));
    }
    // std::clamp needs its lower bound no greater than the upper, so a 20 px bar uses 20 for both.
    thumb = std::clamp(thumb, std::min(kShortestThumb, length), length);
    const int at = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - thumb,
                                                   bar.upsideDown);
    return across ? QRect(bar.rect.left() + at, bar.rect.top(), thumb, bar.rect.height())
                  : QRect(bar.rect.left(), bar.rect.top() + at, bar.rect.width(), thumb);
}

}  // namespace

void KestuScrollBehavior::install()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (qobject_cast<KestuScrollBehavior*>(QApplication::style()))
        return;
    // The base is created anew by name, since setStyle may delete the style it replaces. The proxy
    // takes ownership of its base.
    QApplication::setStyle(new KestuScrollBehavior(QStyleFactory::create(QApplication::style()->name())));
}

KestuScrollBehavior::KestuScrollBehavior(QStyle* base)
    : QProxyStyle(base)
{
}

int KestuScrollBehavior::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                   QStyleHintReturn* returnData) const
{
    // Bars that lie over the content and show only while they are of use.
    if (hint == SH_ScrollBar_Transient)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int KestuScrollBehavior::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
    case PM_ScrollView_ScrollBarOverlap:
        // A horizontal bar has no room at all, so no view shows one.
        return horizontal(option, widget) ? 0 : kExtent;
    case PM_ScrollBarSliderMin:
        return kShortestThumb;
    case PM_ScrollView_ScrollBarSpacing:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect KestuScrollBehavior::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                          const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect thumb = thumbRect(*bar);
    const bool across = bar->orientation == Qt::Horizontal;
    const QRect& all = bar->rect;
    switch (sub) {
    case SC_ScrollBarGroove:
        return all;
    case SC_ScrollBarSlider:
        return thumb;
    case SC_ScrollBarSubPage:
        return across ? QRect(all.left(), all.top(), thumb.left() - all.left(), all.height())
                      : QRect(all.left(), all.top(), all.width(), thumb.top() - all.top());
    case SC_ScrollBarAddPage:
        // QRect::right() is the last pixel inside, hence the + 1. With a bar of 0 to 399 and a
        // thumb at 150 to 249, the pages cover 0 to 149 and 250 to 399, without gap or overlap.
        return across ? QRect(thumb.right() + 1, all.top(), all.right() - thumb.right(), all.height())
                      : QRect(all.left(), thumb.bottom() + 1, all.width(), all.bottom() - thumb.bottom());
    default:
        return {};  // no arrow buttons, no first/last buttons
    }
}

void KestuScrollBehavior::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                             QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum <= bar->minimum)
        return;
    const bool pressed = (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
    const bool hovered = bar->state & State_MouseOver;
    const bool scrolling = bar->state & State_On;  // the view moved a moment ago
    if (!pressed && !hovered && !scrolling)
        return;

    const bool across = bar->orientation == Qt::Horizontal;
    // The outer edge stays put and the thumb thickens inward: in a 12 px wide bar a thin thumb
    // covers pixels 4 to 9 and a thick one 1 to 9, with kEdgeGap pixels free at the edge.
    const int thickness = pressed || hovered ? kThick : kThin;
    QRect thumb = subControlRect(control, option, SC_ScrollBarSlider, widget);
    if (across) {
        thumb.setTop(thumb.bottom() - kEdgeGap - thickness + 1);
        thumb.setHeight(thickness);
    } else if (bar->direction == Qt::RightToLeft) {
        thumb.setLeft(thumb.left() + kEdgeGap);
        thumb.setWidth(thickness);
    } else {
        thumb.setLeft(thumb.right() - kEdgeGap - thickness + 1);
        thumb.setWidth(thickness);
    }
    thumb.adjust(across ? 2 : 0, across ? 0 : 2, across ? -2 : 0, across ? 0 : -2);

    const KestuSkin& skin = skinOf(widget);
    const double opacity = pressed ? 0.72 : hovered ? 0.56 : 0.4;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(skin.text, opacity));
    const double round = thickness / 2.0;
    painter->drawRoundedRect(QRectF(thumb), round, round);
    painter->restore();
}

void KestuScrollBehavior::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (auto* bar = qobject_cast<QScrollBar*>(widget)) {
        // Hover shows the bar and thickens its thumb.
        bar->setAttribute(Qt::WA_Hover);
        // At rest nothing is painted, so Qt has to draw what lies beneath the bar; an opaque bar
        // would leave stale pixels.
        bar->setAttribute(Qt::WA_OpaquePaintEvent, false);
        // One bar may be polished more than once. The unique connection prevents double updates;
        // it works with member functions but not with lambdas.
        QObject::connect(&skinNotifier(), &SkinNotifier::currentChanged, bar, qOverload<>(&QWidget::update),
                         Qt::UniqueConnection);
    }
}

}  // namespace kestu
