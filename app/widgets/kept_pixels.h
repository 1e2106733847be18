// The window's device pixels under a widget, copied from the window's picture
// in a whole paint, just before the widget paints over them. A tick lays them
// back and paints the widget's moving part alone, so that nothing under the
// see-through widget is painted for it.
#pragma once

#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QRegion>

class QPainter;
class QWidget;

namespace kestu {

class KeptPixels {
public:
    // Keeps what lies under `region` (in `widget`'s coordinates) in the
    // picture `p` paints into. Only a pass into the window's own picture at
    // whole device pixels shows it: any other (a grab, an effect's layer, a
    // fractional scale) forgets what was kept.
    void keep(const QWidget* widget, QPainter& p, const QRegion& region);
    // Whether all of `region` is kept for `widget` where it stands now.
    bool holds(const QWidget* widget, const QRegion& region) const;
    // The same, with the pixel ratio of the picture the widget is shown in
    // given (asking the widget for it looks up its screen).
    bool holds(const QWidget* widget, const QRegion& region, double ratio) const;
    // Lays the kept pixels of `region` with `p`, in the widget's coordinates.
    void lay(QPainter& p, const QRegion& region) const;
    void forget();

    // Where the widget stood in its window, and its pixel ratio, when kept.
    QRect place() const { return _place; }
    double ratio() const { return _ratio; }
    qsizetype bytes() const { return _picture.sizeInBytes(); }
    // The kept pixels, in the widget's device pixels (only those of
    // `holds`' regions are known).
    const QImage& picture() const { return _picture; }

private:
    QImage _picture;
    QRegion _known;
    QRect _place;
    double _ratio = 0;
};

}  // namespace kestu
