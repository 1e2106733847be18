// Where the pictures of an album go: tiles in an area of a given width. Pure
// geometry, the same input always gives the same tiles.
#pragma once

#include <vector>

#include <QtCore/QString>

namespace kestu {

struct MosaicTile {
    int index = 0;  // the item the tile shows
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    QString toString() const;
    friend bool operator==(const MosaicTile&, const MosaicTile&) = default;
};

struct MosaicLayout {
    std::vector<MosaicTile> tiles;  // one per item, in item order
    double height = 0;
};

// The gap between tiles, both ways.
inline constexpr double kMosaicGap = 3;
// The most items an album holds.
inline constexpr int kMosaicMaxItems = 30;

// `aspects` are width / height of the items in order; `layout` is the album
// layout value (0 automatic, 1 rows, 2 grid; anything else is automatic).
// An aspect that is not a positive finite number counts as a square, any
// other is kept within 0.4..2.5.
MosaicLayout mosaicLayout(const std::vector<double>& aspects, int layout, double width);

// The aspect of a delivered item from its pixel size: square when either is
// unknown, else within 0.4..2.5.
double mosaicAspect(double width, double height);

}  // namespace kestu
