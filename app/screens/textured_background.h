// The window's page background behind every screen of the shell: the skin's
// gradient, the theme's backdrop (colours, pattern, grain) or its wallpaper
// under a veil, and the ambient particles over either.
#pragma once

#include <optional>

#include <QtWidgets/QWidget>

#include "app/theme/theme.h"

namespace kestu {

class AmbientLayer;
class ThemeBackdrop;
class WallpaperImage;
class WallpaperVeil;

// The gradient the background starts from: with solid bars on a skin that is
// not matte, the page dawn through the main colour (stops 0, 0.34, 1); else
// the skin's page gradient.
SkinGradient backgroundGradient(const KestuSkin& skin, bool solidBars);

// Whether the skin's look asks for the backdrop view rather than a plain fill.
bool wantsBackdrop(const PageLook& look);

// The wallpaper veil: the main colour 0.03 lighter on dark skins, 0.03 darker
// on light ones, at the look's wallpaper dim.
QColor wallpaperVeil(const KestuSkin& skin);

class TexturedBackground : public QWidget {
    Q_OBJECT
public:
    explicit TexturedBackground(QWidget* parent = nullptr);

    // Solid bars (the shell's split) and the veil's width from the leading
    // edge (none: the whole width).
    void setShape(bool solidBars, std::optional<double> tintWidth);
    // Rebuilds the layers from the skin this widget reads.
    void refresh();

    ThemeBackdrop* backdrop() const { return _backdrop; }
    WallpaperImage* wallpaper() const { return _wallpaper; }
    QWidget* veil() const;
    AmbientLayer* ambient() const { return _ambient; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLayers();

    bool _solidBars = false;
    std::optional<double> _tintWidth;
    ThemeBackdrop* _backdrop = nullptr;
    WallpaperImage* _wallpaper = nullptr;
    WallpaperVeil* _veil = nullptr;
    AmbientLayer* _ambient = nullptr;
};

}  // namespace kestu
