// The page background of a theme: the backdrop colours with their quarter
// turn after each send, the pattern layer (lines, dots, blobs, or tiles of
// icon glyphs), the grain, and the wallpaper picture with its blur.
//
// The generated pictures (doodle tiles, the grain tile, blurred wallpapers)
// are made once and kept in small application-wide caches; views that asked
// before a picture existed listen to `themeImagesReady` and ask again. The
// backdrop paints into a cached pixmap per size and look and repaints only
// during the 600 ms turn.
#pragma once

#include <optional>
#include <tuple>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "app/theme/theme.h"

class QPainter;

namespace kestu {

// Counts the generated pictures stored so far.
ValueNotifier<int>& themeImagesReady();

// The sends so far; the composer bumps it before each send, and every
// backdrop with colours turns by a quarter.
class BackdropPulse {
public:
    static ValueNotifier<int>& sends();
    static void bump();
};

// The twelve patterns drawn from icon glyphs.
bool isDoodle(ThemePattern pattern);
// A pattern scale in steps of 0.05 (halves away from zero).
double quantisedScale(double scale);
// The tile of a doodle pattern at a scale and pixel ratio, or none while it is
// being made (the making starts then, once). At most 16 tiles are kept, the
// least recently used going first.
std::optional<QImage> doodleTile(ThemePattern pattern, double scale, double ratio);
// The 128 x 128 grain tile, or none while it is being made.
std::optional<QImage> grainTile();
// Makes a tile now, without the cache (tests, the benchmark).
QImage renderDoodleTile(ThemePattern pattern, double scale, double ratio);
QImage renderGrain();
// Drops every cached picture (tests).
void resetThemeImages();
// How many doodle tiles are kept, and whether one is (tests).
int cachedTileCount();
bool tileCached(ThemePattern pattern, double scale, double ratio);

// Paints the backdrop colours into `rect`: a diagonal gradient with glows of
// the second and fourth colours, turned by `phase` (in turns) corner by
// corner clockwise. Fewer than two colours: the fallback gradient.
void paintBackdropColors(QPainter& painter, const QRectF& rect, const std::optional<QList<Argb>>& colors,
                         const SkinGradient& fallback, double phase);

// One frame of a backdrop.
struct BackdropPainter {
    PageLook look;
    SkinGradient gradient;
    bool dark = true;
    double phase = 0;
    std::optional<QImage> tile;
    double tileRatio = 1;
    std::optional<QImage> grain;

    void paint(QPainter& painter, const QRectF& rect) const;
};

// An empty picture for a backdrop of `pixels`, in the format a pixmap has
// here, its rows 64 bytes longer than their pixels. Copying a frame into a
// window image row by row runs about ten times slower on some CPUs when the
// two lie 16 bytes past a multiple of 4 KiB apart (as two blocks of the heap
// in a row can); with rows of unequal length only a few rows meet that.
QImage backdropPicture(QSize pixels, double dpr);

// The backdrop view: fills its area; turns after each send (not under the
// desktop's reduced motion).
class ThemeBackdrop : public QWidget {
    Q_OBJECT
public:
    ThemeBackdrop(PageLook look, SkinGradient gradient, bool dark, QWidget* parent = nullptr);

    void setLook(PageLook look, SkinGradient gradient, bool dark);
    int turns() const { return _turns; }
    double phase() const;
    bool turning() const { return _end.isActive(); }
    // How many times the cached picture was painted anew (tests, benchmark).
    int renders() const { return _renders; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onSend();
    void ensureTile();
    BackdropPainter painter() const;

    PageLook _look;
    SkinGradient _gradient;
    bool _dark = true;
    int _turns = 0;
    double _v = 1;
    std::int64_t _turnStartMs = 0;
    Timer _timer;
    Timer _end;
    std::optional<QImage> _tile;
    std::optional<std::tuple<ThemePattern, double, double>> _tileKey;
    QImage _cache;
    QString _cacheKey;
    int _renders = 0;
};

// The key of a wallpaper at a blur and a pixel size.
QString wallpaperKey(const QString& path, double blur, QSize pixels);
// Reads the picture fitted into `pixels` (never enlarged) and blurs it with
// sigma 24 x blur when blur is over 0.01, edges mirrored. A null image when
// the file cannot be decoded.
QImage loadWallpaper(const QString& path, double blur, QSize pixels);
// From this sigma on the wallpaper is blurred at half its size.
inline constexpr double kWallpaperHalfBlur = 8;
// The cached wallpaper of a key (at most 4 kept), or a null image.
QImage cachedWallpaper(const QString& key);
void resetWallpapers();

// The wallpaper view: decodes the picture at the window's pixel size on a
// worker, blurs it there, and shows it covering the area; empty until then
// and when the picture cannot be read.
class WallpaperImage : public QWidget {
    Q_OBJECT
public:
    WallpaperImage(QString path, double blur, QWidget* parent = nullptr);

    void setWallpaper(QString path, double blur);
    const QImage& image() const { return _image; }
    const QString& key() const { return _key; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();

    QString _path;
    double _blur = 0;
    QImage _image;
    QString _key;
};

}  // namespace kestu
