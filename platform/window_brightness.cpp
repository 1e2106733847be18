/*
 * Dims a window by laying a translucent black child widget over it. `set` picks the window, moves
 * the layer there when it sits on another one, and turns the level into an alpha. The layer keeps
 * to its window's size and stacking by filtering that window's events.
 */
#include "platform/window_brightness.h"

#include <algorithm>

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace kestu::platform {
namespace {

// The darkest the layer goes, at level 0: the text stays readable.
constexpr double kDeepestDim = 0.85;

class DimLayer : public QWidget {
public:
    explicit DimLayer(QWidget* window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("window dim layer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        window->installEventFilter(this);
        follow();
    }

    void setDim(double alpha)
    {
        _alpha = alpha;
        setVisible(alpha > 0);
        follow();
        update();
    }

protected:
    // Returns false so that the window still handles the event itself.
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Over everything the window shows, at its size.
        if (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded ||
            event->type() == QEvent::ZOrderChange)
            follow();
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Rounded to the nearest step: an alpha of 0.85 gives 217.25, cut to 217 of 255.
        painter.fillRect(rect(), QColor(0, 0, 0, std::clamp(int(_alpha * 255 + 0.5), 0, 255)));
    }

private:
    void follow()
    {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        // `setDim` shows the layer before it calls `follow`, so a layer that has just appeared is
        // raised too.
        if (isVisible())
            raise();
    }

    double _alpha = 0;
};

class DimmingBrightness final : public WindowBrightness {
public:
    std::optional<double> current() override { return _level; }

    bool set(double level) override
    {
        // The active window comes first, then the first visible top-level one. With neither, the
        // stored level stays as it was.
        QWidget* window = QApplication::activeWindow();
        if (!window) {
            const QWidgetList tops = QApplication::topLevelWidgets();
            const auto shown = std::find_if(tops.begin(), tops.end(), [](QWidget* w) { return w->isVisible(); });
            window = shown == tops.end() ? nullptr : *shown;
        }
        if (!window)
            return false;
        // The window owns the layer as its child, so the pointer turns null when the window is
        // destroyed, and a new layer is made. When the window differs, the old layer goes first.
        if (!_layer || _layer->parentWidget() != window) {
            delete _layer.data();
            _layer = new DimLayer(window);
        }
        _level = std::clamp(level, 0.0, 1.0);
        // Level 0.5 gives an alpha of 0.425; level 1 gives 0, which hides the layer.
        _layer->setDim((1.0 - *_level) * kDeepestDim);
        return true;
    }

    void reset() override
    {
        delete _layer.data();
        _level = 1.0;
    }

private:
    QPointer<DimLayer> _layer;
    std::optional<double> _level = 1.0;
};

std::unique_ptr<WindowBrightness>& brightnessSlot()
{
    static std::unique_ptr<WindowBrightness> slot;
    return slot;
}

}  // namespace

WindowBrightness& windowBrightness()
{
    // Also reached after a null was put in: the new object starts at level 1.
    if (!brightnessSlot())
        brightnessSlot() = std::make_unique<DimmingBrightness>();
    return *brightnessSlot();
}

void setWindowBrightness(std::unique_ptr<WindowBrightness> brightness) { brightnessSlot() = std::move(brightness); }

}  // namespace kestu::platform
