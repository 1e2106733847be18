/*
 * Paints the page behind the shell as a stack of optional child widgets picked by the skin.
 * refresh() creates, updates or deletes each layer, placeLayers() sizes and stacks them, and
 * paintEvent() fills in the gradient when there is no backdrop to draw it. A wallpaper rules out
 * the backdrop, while the ambient layer is independent of both. A null pointer means the layer is
 * not in use, and the wallpaper and its veil come and go together.
 */
#include "app/screens/textured_background.h"

#include <algorithm>

#include <QtGui/QPainter>

#include "app/core/color_math.h"
#include "app/themes/ambient.h"
#include "app/themes/backdrop.h"

namespace kestu {

SkinGradient backgroundGradient(const KestuSkin& skin, bool solidBars)
{
    if (solidBars && !skin.matte)
        return SkinGradient::of(SkinGradient::Direction::topToBottom, {skin.pageDawn(), skin.main, skin.main},
                                {0, 0.34, 1});
    return skin.pageGradient;
}

bool wantsBackdrop(const PageLook& look)
{
    // A grain of 0.001 or less counts as none, so it alone does not bring in the backdrop.
    return look.backdrop.has_value() || look.pattern != ThemePattern::none || look.texture > 0.001;
}

QColor wallpaperVeil(const KestuSkin& skin)
{
    const double lightness = hslOf(skin.main).lightness;
    const QColor shaded = withLightness(skin.main, skin.dark ? lightness + 0.03 : lightness - 0.03);
    return withOpacity(shaded, skin.look.wallpaperDim);
}

// The veil over the wallpaper, from the leading edge.
class WallpaperVeil : public QWidget {
public:
    explicit WallpaperVeil(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setShape(QColor color, std::optional<double> width)
    {
        _color = color;
        _width = width;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QRectF area = rect();
        if (_width) {
            // A width beyond the widget is cut to it. With a width of 200 on a widget of 600, the
            // veil covers 0 to 200, or 400 to 600 in a right-to-left layout.
            area.setWidth(std::min<double>(*_width, width()));
            if (isRightToLeft())
                area.moveRight(width());
        }
        QPainter(this).fillRect(area, _color);
    }

private:
    QColor _color;
    std::optional<double> _width;
};

TexturedBackground::TexturedBackground(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page background"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The layers follow the skin that controls paint with, which reaches the
    // new one only at the end of a theme change's transition; until then the
    // plain fill blends along.
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] {
        // Compares addresses, not contents: the layers are renewed only when both calls name the
        // same skin object, otherwise just the fill is repainted.
        if (&skinNotifier().current() == &skinNotifier().value())
            refresh();
        else
            update();
    });
    refresh();
}

void TexturedBackground::setShape(bool solidBars, std::optional<double> tintWidth)
{
    // Callers may repeat the same shape freely; only a change goes through the layers.
    if (solidBars == _solidBars && tintWidth == _tintWidth)
        return;
    _solidBars = solidBars;
    _tintWidth = tintWidth;
    refresh();
}

void TexturedBackground::refresh()
{
    const KestuSkin& skin = skinOf(this);
    const SkinGradient gradient = backgroundGradient(skin, _solidBars);
    const bool picture = skin.backgroundPath && !skin.backgroundPath->isEmpty();

    if (!picture && wantsBackdrop(skin.look)) {
        if (!_backdrop)
            _backdrop = new ThemeBackdrop(skin.look, gradient, skin.dark, this);
        else
            _backdrop->setLook(skin.look, gradient, skin.dark);
        _backdrop->show();
    } else if (_backdrop) {
        // Clearing the pointer matters as much as the delete: paintEvent() and placeLayers()
        // decide by it.
        delete _backdrop;
        _backdrop = nullptr;
    }

    if (picture) {
        if (!_wallpaper) {
            _wallpaper = new WallpaperImage(*skin.backgroundPath, skin.look.wallpaperBlur, this);
            _veil = new WallpaperVeil(this);
        } else {
            _wallpaper->setWallpaper(*skin.backgroundPath, skin.look.wallpaperBlur);
        }
        // Set on each refresh, as the colour follows the skin and the width may come from a
        // setShape() call.
        _veil->setShape(wallpaperVeil(skin), _tintWidth);
        // A child added to a parent that is already visible stays hidden until it is shown.
        _wallpaper->show();
        _veil->show();
    } else if (_wallpaper) {
        delete _wallpaper;
        delete _veil;
        _wallpaper = nullptr;
        _veil = nullptr;
    }

    const AmbientEffect effect = skin.fx.ambient;
    if (effect != AmbientEffect::none) {
        if (!_ambient)
            _ambient = new AmbientLayer(effect, skin.dark, skin.accent, this);
        else
            _ambient->setLook(effect, skin.dark, skin.accent);
        _ambient->show();
    } else if (_ambient) {
        delete _ambient;
        _ambient = nullptr;
    }
    // Comes after all the changes above, since a layer just made has no geometry or place in the
    // stack yet.
    placeLayers();
    update();
}

void TexturedBackground::placeLayers()
{
    for (QWidget* layer : {static_cast<QWidget*>(_backdrop), static_cast<QWidget*>(_wallpaper),
                           static_cast<QWidget*>(_veil)})
        if (layer)
            layer->setGeometry(rect());
    // Raising in this order puts the veil over the wallpaper and the particles over both.
    if (_veil)
        _veil->raise();
    if (_ambient) {
        _ambient->setGeometry(rect());
        _ambient->raise();
    }
}

// Defined here because turning the pointer into a QWidget needs the full WallpaperVeil class,
// which the header only declares.
QWidget* TexturedBackground::veil() const { return _veil; }

void TexturedBackground::resizeEvent(QResizeEvent*) { placeLayers(); }

void TexturedBackground::paintEvent(QPaintEvent*)
{
    // The plain fill: under the wallpaper, or alone when there is no backdrop.
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    // The backdrop receives the same gradient in refresh(), so filling it here as well would be
    // wasted work.
    if (!_backdrop)
        painter.fillRect(rect(), backgroundGradient(skin, _solidBars).brush(rect()));
}

}  // namespace kestu
