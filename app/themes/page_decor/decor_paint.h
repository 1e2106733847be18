// One frame of each page decoration at a point t (0 to 1) of its loop. Every
// frame is a pure function of the value word, the size and t: particles come
// from a generator seeded afresh with the word each frame, so the same t
// always gives the same picture.
#pragma once

#include <optional>

#include <QtCore/QPoint>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>

#include "app/protocol/page_decor.h"

class QPainter;
class QStaticText;

namespace kestu {

struct StyledNameDrawn;

// How far an ornament reaches beyond its block on the left and right, and
// above and below.
inline constexpr double ornamentReachSide = 8;
inline constexpr double ornamentReachEnd = 10;

// How a cover fades out: not at all, towards the bottom, or towards the
// bottom and the right with `side` of it kept at the left edge.
struct CoverFade {
    bool on = false;
    std::optional<double> side;
};

// Paints the cover over `box`, clipped to a rounded rectangle of `radius`.
void paintPageCover(QPainter& painter, ProfileCover cover, const QRectF& box, double radius, CoverFade fade,
                    double t);

// A still cover with a side fade behind a name row (t = 0), made once per
// look and size and stamped after.
void paintNameplate(QPainter& painter, ProfileCover cover, const QRectF& box, double radius, double sideFade);

// Paints the ornament over an area whose origin lies 8 left of and 10 above
// the block it frames.
void paintPageOrnament(QPainter& painter, OrnamentKind ornament, const QSizeF& area, double t);

// Paints the page background over `size`.
void paintPageBackground(QPainter& painter, BackgroundKind background, const QSizeF& size, double t);
// Whether a background moves (the others are painted once per size).
bool backgroundMoves(BackgroundKind background);

// The brush of a styled name over a text box starting at `left`, `width`
// wide: the colours mirrored beyond the box and slid right by 2·width·t.
// `onLight`: drawn on a light skin, where the styles' bright colours would
// vanish: each colour keeps its hue and is deepened (lightness at most
// `styledNameLightCap`).
QLinearGradient styledNameGradient(NameStyle style, double left, double width, double t, bool onLight = false);
inline constexpr double styledNameLightCap = 0.25;
// One line of `text` in the painter's font, `box` as wide as the text and
// the line centred upright in it, filled with the style's gradient at `t` (plain: the pen's
// colour). Its layout is made once and kept, as a name is painted on every
// frame of its loop.
void paintStyledNameText(QPainter& painter, NameStyle style, const QRectF& box, const QString& text, double t,
                         bool onLight = false);

// One line of a styled name, laid out as plain text in the painter's font
// (`text` its words), drawn at `at` with its glyphs filled by `gradient`
// as a pen of that gradient fills them: from the kept glyphs tinted, where
// the painter allows it. A name of several lines passes each line the one
// gradient of its whole box. `drawn`, where given, learns how the line was
// drawn.
void paintStyledNameLine(QPainter& painter, const QPointF& at, const QStaticText& line, const QString& text,
                         const QLinearGradient& gradient, StyledNameDrawn* drawn = nullptr);
// How many times a styled name's glyphs were drawn, into a kept picture of
// them or straight; tinting kept glyphs draws none.
int styledNameGlyphFills();

// A styled name's letters as paintStyledNameText draws them at one place
// of a device: their coverage (white), its top left device pixel and the
// device's pixel ratio. A frame of the name's loop is this tinted by the
// gradient of the moment.
struct StyledNameLetters {
    QImage mask;
    QPoint whole;
    double dpr = 1;
};
// A line paintStyledNameLine drew from its kept letters, as it drew them:
// a tick tints the same letters by the gradient of its moment, shifted by
// `place`, and lays them at `inDevice` (the painter's device pixels). A
// null mask: the glyphs were filled another way.
struct StyledNameDrawn {
    StyledNameLetters letters;
    QPointF place;
    QPoint inDevice;
};
// The letters paintStyledNameText draws for `text` in `box` with the
// painter's font and transform; false where it draws them another way (a
// turned or scaled painter, no device).
bool styledNameLetters(QPainter& painter, const QRectF& box, const QString& text, StyledNameLetters& letters);
// The colour `gradient` (logical coordinates) gives each device column of
// `letters`' picture, premultiplied; valid until the next call.
const quint32* styledNameColumns(const StyledNameLetters& letters, const QLinearGradient& gradient);
// `letters` tinted by `gradient` (logical coordinates), the picture
// paintStyledNameText lays at `letters.whole` (only its first
// `letters.mask.size()` pixels count); valid until the next call.
const QImage& tintStyledNameLetters(const StyledNameLetters& letters, const QLinearGradient& gradient);

// A button's effect around `box`: what lies behind the content (rim, glow)
// and what lies over it (shine).
void paintButtonEffectBehind(QPainter& painter, ButtonEffectKind effect, const QRectF& box, double radius,
                             const QColor& color, double t);
void paintButtonEffectOver(QPainter& painter, ButtonEffectKind effect, const QRectF& box, double radius, double t);
// How far a button's effect reaches beyond its box.
double buttonEffectReach(ButtonEffectKind effect);

}  // namespace kestu
