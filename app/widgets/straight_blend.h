// Kept pictures blended straight into a window's 32-bit picture, with no
// painter: a tick that moves a frame or slides a name's colours costs a few
// rows of pixels instead of a painter's set-up, its clip and its state.
// Each gives the same pixels as the raster engine's source-over.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtGui/QImage>

namespace kestu {

// A premultiplied pixel `x` with every channel scaled by a / 255, rounded as
// the raster engine rounds it.
inline quint32 straightByteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

// Whether a picture of `format` takes these blends (RGB32 or premultiplied
// ARGB32).
bool blendsStraight(QImage::Format format);

// The source-over of an unscaled premultiplied picture (`part` of `from`,
// its top left at `at`) onto `into`, within `clip`: the same pixels as
// drawing it there.
void blendOver(QImage& into, const QImage& from, const QPoint& at, const QRect& part, const QRect& clip);

// Letters tinted by `colours` (one per column of `mask`, premultiplied),
// their coverage `mask` (white) with its top left at `maskAt`, laid over
// `ground` (the pixels under them, its top left at `groundAt`) into `into`
// within `clip`: the pixels of laying the ground and blending the tinted
// letters over it. Only the pixels the letters cover are written: the
// letters stand still while their colours slide, so the others hold the
// ground already.
void blendLettersOver(QImage& into, const QImage& ground, const QPoint& groundAt, const QImage& mask,
                      const QPoint& maskAt, const quint32* colours, const QRect& clip);

// `ground`'s pixels in `rect` (in `ground`'s pixels) copied into `into` with
// that rect's top left at `at`: both pictures of one format.
void copyPixels(QImage& into, const QPoint& at, const QImage& ground, const QRect& rect);

}  // namespace kestu
