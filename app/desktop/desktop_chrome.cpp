/*
 * Puts a caption bar over the program's content and handles application-wide keys, the zoom and a
 * colour filter. A shortcut enters through DesktopChrome's event filter and changes the shared
 * DesktopZoom, whose signal makes the chrome rescale the screens and pass the new factor to the
 * caption. Signals from the settings and the full-screen state switch the colour effect and the
 * caption's visibility in the same way. The caption keeps its geometry in unzoomed pixels, so
 * painting and hit testing both convert with its own copy of the factor.
 */
#include "app/desktop/desktop_chrome.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <cmath>
#include <memory>

#include <QtCore/QHash>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "app/desktop/desktop_window.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/page_host.h"
#include "platform/desktop_shell.h"
#include "platform/desktop_text_scale.h"

namespace kestu {

namespace {

const QString kZoomKey = QStringLiteral("kestu.desktop.zoom");

std::unique_ptr<DesktopZoom>& zoomInstance()
{
    static std::unique_ptr<DesktopZoom> zoom;
    return zoom;
}

// 16.16 fixed-point weights of the matrix, per input channel value.
struct MatrixTables {
    // Named output first, then input: gr is what red adds to green. The two weights of each output
    // sum to 1, so greys and white stay as they are.
    std::array<std::uint32_t, 256> rr, rg, gr, gg, br, bb;
    MatrixTables()
    {
        for (int v = 0; v < 256; ++v) {
            const auto w = [v](double k) { return std::uint32_t(std::lround(k * v * 65536.0)); };
            rr[v] = w(0.65);
            rg[v] = w(0.35);
            gr[v] = w(0.25);
            gg[v] = w(0.75);
            br[v] = w(0.55);
            bb[v] = w(0.45);
        }
    }
};

// Adds one half before dropping the fraction, which rounds to nearest: 165.75 becomes 166.
std::uint32_t channel(std::uint32_t fixed) { return std::min<std::uint32_t>(255, (fixed + 32768) >> 16); }

}  // namespace

// --- zoom ---

DesktopZoom::DesktopZoom(QObject* parent)
    : ValueNotifier<double>(1.0, parent)
{
}

void DesktopZoom::zoomIn()
{
    // Takes the first step above the value, so 1.0 goes to 1.1; at 2.0 there is none, and set()
    // then changes nothing.
    const auto next = std::find_if(kSteps.begin(), kSteps.end(), [this](double s) { return s > value(); });
    set(next == kSteps.end() ? kSteps.back() : *next);
}

void DesktopZoom::zoomOut()
{
    // Searching from the end finds the largest step below the value: 1.0 gives 0.9.
    const auto last = std::find_if(kSteps.rbegin(), kSteps.rend(), [this](double s) { return s < value(); });
    set(last == kSteps.rend() ? kSteps.front() : *last);
}

void DesktopZoom::reset() { set(1.0); }

void DesktopZoom::load()
{
    const auto stored = prefs().getDouble(kZoomKey);
    // setValue() rather than set(), so loading does not write the preference back. A number off
    // the steps, such as 1.15, leaves the current factor alone.
    if (stored && std::find(kSteps.begin(), kSteps.end(), *stored) != kSteps.end())
        setValue(*stored);
}

void DesktopZoom::set(double factor)
{
    if (factor == value())
        return;
    setValue(factor);
    prefs().setDouble(kZoomKey, factor);
}

DesktopZoom& desktopZoom()
{
    auto& zoom = zoomInstance();
    if (!zoom)
        zoom = std::make_unique<DesktopZoom>();
    return *zoom;
}

// Destroys the object and with it the connections to its signal. References from desktopZoom() are
// invalid afterwards, and the next call makes a new object at 1.0.
void resetDesktopZoom() { zoomInstance().reset(); }

void applyZoomToScreens(double factor)
{
    // The factor each screen had before any zoom: the system's own scale.
    static QHash<QString, qreal> base;
    static double current = 1.0;
    static bool watching = false;
    // Read before it is overwritten: the window sizes gathered below are still in units of the old
    // factor.
    const double before = current;
    current = factor;
    // Windows keep their size on screen: their logical size follows the factor.
    QList<QPair<QWidget*, QRect>> onScreen;
    // Sizes are gathered before any screen factor changes. A window 1000 wide at 1.0 becomes 800
    // at 1.25, and 800 × 1.25 gives 1000 again on the way back.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->isMaximized() && !window->isFullScreen()) {
            const QRect g = window->geometry();
            onScreen.append({window, QRect(g.topLeft(), QSize(int(std::lround(g.width() * before)),
                                                                int(std::lround(g.height() * before))))});
        }
    }
    // Uses the static `current`, not the argument, so that a screen added later gets the zoom in
    // force at that moment.
    const auto apply = [](QScreen* screen) {
        const QString name = screen->name();
        // The system's factor is read once per screen name, before it is overwritten; reading it
        // again would multiply zoom upon zoom. With a base of 1.25, zoom 1.6 sets 2.0.
        if (!base.contains(name))
            base.insert(name, QHighDpiScaling::factor(screen));
        QHighDpiScaling::setScreenFactor(screen, base.value(name) * current);
    };
    for (QScreen* screen : QGuiApplication::screens())
        apply(screen);
    for (const auto& [window, g] : onScreen)
        window->resize(int(std::lround(g.width() / factor)), int(std::lround(g.height() / factor)));
    if (!watching && qApp) {
        watching = true;
        QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, apply);
    }
}

double desktopTextScale(platform::DesktopTextSettings& settings)
{
    return textScaleFor(platform::desktopTextScaleFactor(settings));
}

ChromeKey chromeKeyFor(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is split off so that the other modifiers can be compared for equality;
    // Ctrl+Alt+Q is therefore no shortcut.
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    const auto exact = modifiers & ~Qt::KeypadModifier;
    if (key == Qt::Key_Escape && exact == Qt::NoModifier && !keypad)
        return ChromeKey::escape;
    if (exact == Qt::ControlModifier) {
        if (key == Qt::Key_Equal && !keypad)
            return ChromeKey::zoomIn;
        if (key == Qt::Key_Plus && keypad)
            return ChromeKey::zoomIn;
        if (key == Qt::Key_Minus)
            return ChromeKey::zoomOut;
        if (key == Qt::Key_0)
            return ChromeKey::reset;
        if (key == Qt::Key_Q && !keypad)
            return ChromeKey::quit;
    }
    // Shift and "=" is "+" on most layouts.
    if (exact == (Qt::ControlModifier | Qt::ShiftModifier) && !keypad && (key == Qt::Key_Equal || key == Qt::Key_Plus))
        return ChromeKey::zoomIn;
    return ChromeKey::none;
}

// --- colour filter ---

void applyColorVisionMatrix(QImage& image)
{
    static const MatrixTables t;
    // The loop below treats each pixel as one 32-bit QRgb, so other formats are converted first.
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            const std::uint32_t r = qRed(p), g = qGreen(p), b = qBlue(p);
            // Pure red (255, 0, 0) becomes (166, 64, 140). A weighted mean never exceeds its
            // larger input, so premultiplied channels stay within their alpha.
            line[x] = qRgba(int(channel(t.rr[r] + t.rg[g])), int(channel(t.gr[r] + t.gg[g])),
                            int(channel(t.br[r] + t.bb[b])), qAlpha(p));
        }
    }
}

void ColorVisionEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    QImage image = source.toImage();
    applyColorVisionMatrix(image);
    QPixmap filtered = QPixmap::fromImage(std::move(image));
    filtered.setDevicePixelRatio(source.devicePixelRatio());
    const QTransform saved = painter->worldTransform();
    // The pixmap and its offset are already in device coordinates, so the painter's own transform
    // must not be applied on top.
    painter->setWorldTransform(QTransform());
    painter->drawPixmap(offset, filtered);
    painter->setWorldTransform(saved);
}

// --- caption bar ---

WindowCaption::WindowCaption(DesktopWindow& window, QWidget* parent)
    : QWidget(parent)
    , _window(window)
{
    // Gives move events with no button held, which the hover highlight needs.
    setMouseTracking(true);
    // Qt erases nothing beneath such a widget, so paintEvent() has to fill all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    followSkin(this);
    // The chrome forwards only later changes, so the present factor is taken here.
    setZoom(desktopZoom().value());
    // Asked once; then the window's maximise and unmaximise follow.
    if (auto* host = _window.window())
        _maximized = host->isMaximized();
    connect(&_window, &DesktopWindow::maximizedChanged, this, &WindowCaption::setMaximizedShown);
}

QSize WindowCaption::sizeHint() const { return {200, int(std::lround(kHeight / _zoom))}; }

void WindowCaption::setZoom(double zoom)
{
    // The factor is used as a divisor, so zero or less falls back to 1.
    _zoom = zoom > 0 ? zoom : 1.0;
    setFixedHeight(std::max(1, int(std::lround(kHeight / _zoom))));
    update();
}

void WindowCaption::setMaximizedShown(bool maximized)
{
    if (_maximized == maximized)
        return;
    _maximized = maximized;
    update();
}

void WindowCaption::setHovered(int button)
{
    if (_hover == button)
        return;
    _hover = button;
    update();
}

QRectF WindowCaption::buttonRect(int index) const
{
    const double full = width() * _zoom;
    // In unzoomed pixels, counted from the right: with width 800 at zoom 1.25 the bar is 1000 wide
    // and the buttons start at 892, 928 and 964.
    return {full - (3 - index) * kButtonWidth, 0, double(kButtonWidth), double(kHeight)};
}

int WindowCaption::buttonAt(QPointF at) const
{
    // Brings the pointer into buttonRect()'s pixels. Edges count as inside, so on an edge two
    // buttons share the lower index wins.
    const QPointF p = at * _zoom;
    for (int i = 0; i < 3; ++i) {
        if (buttonRect(i).contains(p))
            return i;
    }
    return -1;
}

void WindowCaption::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(1 / _zoom, 1 / _zoom);
    // One pixel taller than the bar, because the rounded logical height can overshoot: at zoom
    // 1.1, 24 / 1.1 rounds to 22, which covers 24.2 pixels and would leave a strip unpainted.
    const QRectF bar(0, 0, width() * _zoom, double(kHeight) + 1);
    p.fillRect(bar, skin.surface);

    QFont title = font();
    title.setPixelSize(textPx(11));
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(skin.subtext);
    p.drawText(QRectF(0, 0, bar.width(), kHeight), Qt::AlignCenter, QStringLiteral("Velk"));

    for (int i = 0; i < 3; ++i) {
        const QRectF r = buttonRect(i);
        const bool hot = _hover == i;
        if (hot) {
            QColor fill = i == 2 ? skin.danger : skin.text;
            if (i != 2)
                fill.setAlphaF(0.08f);
            p.fillRect(r, fill);
        }
        QPen pen(hot && i == 2 ? QColor(Qt::white) : skin.subtext, 1.0);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPointF c = r.center();
        if (i == 0) {
            p.drawLine(QPointF(c.x() - 7, c.y() + 0.5), QPointF(c.x() + 7, c.y() + 0.5));
        } else if (i == 1) {
            if (_maximized) {
                const double s = 11;
                const QRectF back(c.x() - s / 2 + 2, c.y() - s / 2 - 0.5, s - 2.5, s - 2.5);
                const QRectF front(c.x() - s / 2 - 0.5, c.y() - s / 2 + 2, s - 2.5, s - 2.5);
                QPainterPath behind;
                behind.addRect(back);
                QPainterPath cover;
                // The front square, grown by one pixel, is cut out of the rear one so that the
                // rear outline does not run through it.
                cover.addRect(front.adjusted(-1, -1, 1, 1));
                p.drawPath(behind.subtracted(cover));
                p.drawRect(front);
            } else {
                const double s = 13;
                p.drawRect(QRectF(c.x() - s / 2 + 0.5, c.y() - s / 2 + 0.5, s - 1, s - 1));
            }
        } else {
            const double h = 7;
            p.drawLine(QPointF(c.x() - h / 2 * 1.4, c.y() - h / 2 * 1.4), QPointF(c.x() + h / 2 * 1.4, c.y() + h / 2 * 1.4));
            p.drawLine(QPointF(c.x() + h / 2 * 1.4, c.y() - h / 2 * 1.4), QPointF(c.x() - h / 2 * 1.4, c.y() + h / 2 * 1.4));
        }
    }
}

void WindowCaption::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press on a button is only recorded, and its action waits for the release. Elsewhere on the
    // bar the press starts a window move.
    _pressed = buttonAt(event->position());
    if (_pressed < 0) {
        if (auto* host = _window.window())
            host->startMove();
    }
}

void WindowCaption::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release clears the record, and sliding off the button before letting go cancels its
    // action.
    const int pressed = std::exchange(_pressed, -1);
    if (event->button() == Qt::LeftButton && pressed >= 0 && buttonAt(event->position()) == pressed)
        press(pressed);
}

void WindowCaption::mouseMoveEvent(QMouseEvent* event) { setHovered(buttonAt(event->position())); }

void WindowCaption::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && buttonAt(event->position()) < 0)
        toggleMaximize();
}

// No move event arrives once the pointer is outside, so the highlight has to be cleared here.
void WindowCaption::leaveEvent(QEvent*) { setHovered(-1); }

void WindowCaption::toggleMaximize()
{
    auto* host = _window.window();
    if (!host)
        return;
    if (host->isMaximized())
        host->unmaximize();
    else
        host->maximize();
    setMaximizedShown(host->isMaximized());
}

void WindowCaption::press(int button)
{
    auto* host = _window.window();
    switch (button) {
    case 0:
        if (host)
            host->minimize();
        break;
    case 1: toggleMaximize(); break;
    case 2: _window.closeRequest(); break;
    default: break;
    }
}

// --- chrome ---

DesktopChrome::DesktopChrome(DesktopWindow& window, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , _window(window)
    , _caption(new WindowCaption(window, this))
    , _content(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_caption);
    if (_content) {
        column->addWidget(_content, 1);
        // Pages over the whole program stay under the caption.
        markPageHost(_content);
    }

    onEscape = [] { requestEscape(); };
    connect(&_window.fullScreen(), &ChangeNotifier::changed, this, [this] { followFullScreen(); });
    connect(&desktopZoom(), &ChangeNotifier::changed, this, [this] {
        applyZoomToScreens(desktopZoom().value());
        _caption->setZoom(desktopZoom().value());
    });
    connect(&appSettings(), &SettingsController::changed, this, [this] { followColorBlind(); });
    // The signals report only later changes, so the present states are applied once by hand.
    followFullScreen();
    followColorBlind();
    // Installed on the application object, so keys are seen for widgets in every window, before
    // the widgets get them.
    qApp->installEventFilter(this);
}

DesktopChrome::~DesktopChrome()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void DesktopChrome::followFullScreen()
{
    // A new caption after full screen asks the window again whether it is maximised.
    const bool full = _window.fullScreen().value();
    _caption->setVisible(!full);
    if (!full) {
        if (auto* host = _window.window())
            _caption->setMaximizedShown(host->isMaximized());
    }
}

void DesktopChrome::followColorBlind()
{
    const bool on = appSettings().value().colorBlind;
    // Other settings raise the same signal; without this check each of them would replace a
    // running effect with a new one.
    if (on == filterOn())
        return;
    // The effect exists only while on, so the plain path costs nothing.
    setGraphicsEffect(on ? new ColorVisionEffect(this) : nullptr);
}

bool DesktopChrome::eventFilter(QObject* watched, QEvent* event)
{
    // Qt delivers a key to the native window object first, which is not a widget. Passing it over
    // also makes the casts below valid.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const ChromeKey what = chromeKeyFor(key->key(), key->modifiers());
    switch (what) {
    // Returning true stops the key, so the focused widget never sees it. The zoom keys work in
    // every window, while quit and Escape are limited to the chrome's own.
    case ChromeKey::zoomIn: desktopZoom().zoomIn(); return true;
    case ChromeKey::zoomOut: desktopZoom().zoomOut(); return true;
    case ChromeKey::reset: desktopZoom().reset(); return true;
    case ChromeKey::quit:
        // As the tray's Quit: the call and the room end, then the program.
        if (static_cast<QWidget*>(watched)->window() != window())
            return false;
        runLogged(_window.quit(), QStringLiteral("desktop: quit"));
        return true;
    case ChromeKey::escape: {
        // A dialog, a menu or a pop-up closes itself first.
        auto* widget = static_cast<QWidget*>(watched);
        // sendEvent() below comes back through this filter; the flag lets that copy pass,
        // otherwise it would recurse without end.
        if (_offeringEscape || widget->window() != window() || QApplication::activePopupWidget() ||
            QApplication::activeModalWidget())
            return false;
        // So does what lies over the window inside it (a gallery, a sheet, a
        // card): the key goes to the focus and its parents first, and only
        // one that nobody took means "back".
        // Delivered as Qt delivers keys: accepted unless a widget ignores it,
        // as every widget does with a key it has no use for.
        QKeyEvent offered(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
        _offeringEscape = true;
        QApplication::sendEvent(widget, &offered);
        _offeringEscape = false;
        if (!offered.isAccepted() && onEscape)
            onEscape();
        // The original is stopped even when a widget took the copy, or that widget would get
        // Escape twice.
        return true;
    }
    case ChromeKey::none: break;
    }
    return false;
}

}  // namespace kestu
