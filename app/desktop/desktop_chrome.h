// What every screen is shown inside on the desktop: the colour-vision filter,
// the zoom with its keyboard shortcuts and Escape, and the window's own
// caption bar above the content.
//
// The zoom is Qt's per-screen scale factor: the content is laid out at
// W/z × H/z, drawn crisp at the larger scale, and mouse positions map back
// by themselves; dialogs and menus scale with it. The caption bar undoes
// the factor, so it stays 24 pixels high at every zoom.
#pragma once

#include <array>
#include <functional>

#include <QtCore/QObject>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/value_notifier.h"

class QImage;

namespace kestu {

namespace platform {
class DesktopTextSettings;
}

class DesktopWindow;

class DesktopZoom : public ValueNotifier<double> {
public:
    static constexpr std::array<double, 10> kSteps{0.7, 0.8, 0.9, 1.0, 1.1, 1.25, 1.4, 1.6, 1.8, 2.0};

    explicit DesktopZoom(QObject* parent = nullptr);

    void zoomIn();
    void zoomOut();
    void reset();
    // Takes the stored factor when it is exactly one of the steps.
    void load();

private:
    void set(double factor);
};

DesktopZoom& desktopZoom();
void resetDesktopZoom();

// Applies a factor to every screen's scale (and to screens added later);
// the screens' own factors are kept underneath.
void applyZoomToScreens(double factor);

// The text scale every screen below the chrome draws at: the desktop's own
// text scale factor (1 when it says nothing usable) times 0.85.
double desktopTextScale(platform::DesktopTextSettings& settings);

// What a key press means to the chrome.
enum class ChromeKey { none, zoomIn, zoomOut, reset, escape, quit };
ChromeKey chromeKeyFor(int key, Qt::KeyboardModifiers modifiers);

// The colour matrix of the colour-vision filter, on one picture in place
// (premultiplied or not: the matrix leaves alpha alone and has no offset).
void applyColorVisionMatrix(QImage& image);

class ColorVisionEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter* painter) override;
};

// The caption bar: the title and the minimise, maximise and close buttons;
// dragging it moves the window, a double click toggles maximise.
class WindowCaption : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;
    static constexpr int kButtonWidth = 36;

    WindowCaption(DesktopWindow& window, QWidget* parent = nullptr);

    bool maximized() const { return _maximized; }
    // Which button is under the pointer: 0 minimise, 1 maximise, 2 close, -1 none.
    int hovered() const { return _hover; }
    void setHovered(int button);
    // The zoom the caption undoes, to stay the same size on screen.
    void setZoom(double zoom);
    void setMaximizedShown(bool maximized);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int buttonAt(QPointF at) const;
    QRectF buttonRect(int index) const;
    void toggleMaximize();
    void press(int button);

    DesktopWindow& _window;
    double _zoom = 1.0;
    int _hover = -1;
    int _pressed = -1;
    bool _maximized = false;
};

// The wrappers around the root view: caption above, content below, the
// shortcuts, and the colour filter over both while the setting is on.
class DesktopChrome : public QWidget {
    Q_OBJECT
public:
    DesktopChrome(DesktopWindow& window, QWidget* content, QWidget* parent = nullptr);
    ~DesktopChrome() override;

    WindowCaption* caption() const { return _caption; }
    QWidget* content() const { return _content; }
    bool filterOn() const { return graphicsEffect() != nullptr; }

    // What Escape does when no dialog, menu or sheet takes it first.
    std::function<void()> onEscape;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followFullScreen();
    void followColorBlind();

    DesktopWindow& _window;
    WindowCaption* _caption;
    QWidget* _content;
    bool _offeringEscape = false;
};

}  // namespace kestu
