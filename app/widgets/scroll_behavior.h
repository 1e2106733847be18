// How every scroll view of the program scrolls and shows where it is.
#pragma once

#include <QtWidgets/QProxyStyle>

namespace kestu {

// The application's scroll behaviour: a vertical scroll view gets one slim
// bar that lies over its content (it takes no room), painted in the skin's
// colours, shown while the view scrolls, while the pointer is on it and while
// it is dragged, and draggable like any bar; a horizontal one gets none (its
// content still scrolls by wheel and keys). No arrow buttons. As a style over
// the application's own, it reaches every scroll view, present and future.
class KestuScrollBehavior : public QProxyStyle {
    Q_OBJECT
public:
    // Room the bar has at the view's edge, and the thumb's thickness at rest
    // and under the pointer, in logical pixels.
    static constexpr int kExtent = 12;
    static constexpr int kThin = 6;
    static constexpr int kThick = 9;

    // Makes it the application's style; a second call changes nothing.
    static void install();

    explicit KestuScrollBehavior(QStyle* base = nullptr);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};

}  // namespace kestu
