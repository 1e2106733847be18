/*
 * Clips a rectangle in the target picture's coordinates, maps it back into the source pictures,
 * then writes it row by row through raw pointers. The three blends treat a pixel as 32 bits with
 * alpha in the top byte and do not check the format, so blendsStraight has to be asked first;
 * copyPixels mixes nothing and only needs equal formats. blendOver and blendOverGround share
 * blendRow, while blendLettersOver has its own loop because it reads the ground from another
 * picture. The SSE2 paths round as straightByteMul does, so a pixel comes out the same in either
 * loop.
 */
#include "app/widgets/straight_blend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestu {

namespace {

#if defined(__SSE2__)
// byteMul of four pixels, each by its own factor (in both 16-bit halves of
// its lane).
inline __m128i byteMul4(__m128i x, __m128i by)
{
    const __m128i rb = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x0080);
    // The four channels are split into two pairs, so that each has 16 bits to be multiplied in.
    // The largest sum is 255 * 255 + 254 + 128 = 65407, which still fits. Channel 200 by 128 gives
    // 25600 + 100 + 128 = 25828, and its high byte is 100.
    __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(x, 8), by);
    __m128i rbs = _mm_mullo_epi16(_mm_and_si128(x, rb), by);
    rbs = _mm_add_epi16(_mm_add_epi16(rbs, _mm_srli_epi16(rbs, 8)), half);
    ag = _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half);
    return _mm_or_si128(_mm_andnot_si128(rb, ag), _mm_srli_epi16(rbs, 8));
}

// Each lane's alpha, in both 16-bit halves of the lane.
inline __m128i alpha4(__m128i x)
{
    const __m128i a = _mm_srli_epi32(x, 24);
    // byteMul4 multiplies 16-bit halves, so the factor must stand in both or two of the channels
    // would be scaled by 0.
    return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}
#endif

// `n` premultiplied pixels of `s` over those of `d`, four at a time as the
// raster engine blends them: a frame's picture is mostly clear, its ring
// mostly solid.
void blendRow(quint32* d, const quint32* s, int n)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    const __m128i none = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(0x00ff);
    for (; x + 4 <= n; x += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i a = _mm_and_si128(c, alpha);
        // A set bit for each of the 16 bytes means that all four pixels are solid, so they are
        // stored without reading what lies under them.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), c);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, none)) == 0xffff)
            continue;
        const __m128i left = _mm_sub_epi16(full, alpha4(c));
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        // The bytewise sum cannot wrap: a premultiplied channel is at most its alpha a, and the
        // scaled ground at most 255 - a. 0x80400000 over 0xff0000ff scales the ground by 127 to
        // 0x7f00007f and gives 0xff40007f.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_add_epi8(c, byteMul4(under, left)));
    }
#endif
    // Goes on from where the fours stopped: of 10 pixels the last two are done here, and without
    // SSE2 the whole row.
    for (; x < n; ++x) {
        const quint32 c = s[x];
        if (c >= 0xff000000u)
            d[x] = c;
        else if (c != 0)
            d[x] = c + straightByteMul(d[x], 255 - (c >> 24));
    }
}

}  // namespace

bool blendsStraight(QImage::Format format)
{
    // Plain ARGB32 is refused because its colours are not yet multiplied by alpha, which the sums
    // in blendRow rely on.
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

// `part` is not clipped to `from`, so it must lie inside it; `at` and `clip` are in pixels of
// `into`.
void blendOver(QImage& into, const QImage& from, const QPoint& at, const QRect& part, const QRect& clip)
{
    const QRect target = QRect(at, part.size()) & clip & into.rect();
    if (target.isEmpty())
        return;
    // bits() detaches a picture whose data is shared, so it is called once, before any row pointer
    // is formed.
    uchar* bits = into.bits();
    const qsizetype line = into.bytesPerLine();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        // What the clip cut off on the left is skipped in the source too: with `at` at x 10, the
        // target from x 12 and `part` from x 3, reading starts at column 5.
        const auto* s = reinterpret_cast<const quint32*>(from.constScanLine(part.y() + y - at.y())) + part.x() +
                        (target.x() - at.x());
        auto* d = reinterpret_cast<quint32*>(bits + y * line) + target.x();
        blendRow(d, s, target.width());
    }
}

// The ground is read from its own picture and not from `into`, so repeated calls with new colours
// do not pile up on the letters drawn before. `colours` must hold an entry for every mask column
// the target reaches.
void blendLettersOver(QImage& into, const QImage& ground, const QPoint& groundAt, const QImage& mask,
                      const QPoint& maskAt, const quint32* colours, const QRect& clip)
{
    const QRect target = QRect(maskAt, mask.size()) & clip & into.rect() & QRect(groundAt, ground.size());
    if (target.isEmpty())
        return;
    uchar* bits = into.bits();
    const qsizetype line = into.bytesPerLine();
    // Colours go by mask column, not by target column: a mask at x 40 clipped to start at x 43
    // begins with colours[3].
    const int from = target.x() - maskAt.x();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const auto* coverage = reinterpret_cast<const quint32*>(mask.constScanLine(y - maskAt.y())) + from;
        const auto* under = reinterpret_cast<const quint32*>(ground.constScanLine(y - groundAt.y())) +
                            (target.x() - groundAt.x());
        auto* d = reinterpret_cast<quint32*>(bits + y * line) + target.x();
        int x = 0;
#if defined(__SSE2__)
        // Four pixels at a time, as the scalar rows below: most of the
        // letters' picture is clear, and a letter's inside solid.
        const __m128i none = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(0x00ff);
        for (; x + 4 <= target.width(); x += 4) {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + x));
            const __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(m, 24), none);
            if (_mm_movemask_epi8(clear) == 0xffff)
                continue;
            // A colour by a coverage of 255 is the colour itself, and by an
            // alpha of 255 the ground goes: the scalar rows' shortcuts.
            const __m128i c =
                byteMul4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + from + x)), alpha4(m));
            const __m128i left = _mm_sub_epi16(full, alpha4(c));
            const __m128i over = _mm_add_epi8(
                c, byteMul4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x)), left));
            // A group may hold clear and covered pixels together. The clear ones get back what
            // `into` held, as the scalar loop leaves them untouched.
            const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                             _mm_or_si128(_mm_and_si128(clear, was), _mm_andnot_si128(clear, over)));
        }
#endif
        for (; x < target.width(); ++x) {
            const quint32 a = coverage[x] >> 24;
            if (a == 0)
                continue;
            // Coverage 128 turns the colour 0xff0000ff into 0x80000080, and the ground then counts
            // by 127.
            const quint32 c = a == 255 ? colours[from + x] : straightByteMul(colours[from + x], a);
            d[x] = c >= 0xff000000u ? c : c + straightByteMul(under[x], 255 - (c >> 24));
        }
    }
}

void blendOverGround(QImage& into, const QImage& ground, const QPoint& groundAt, const QImage& from,
                     const QPoint& at, const QRect& clip)
{
    // The ground sets the area written; the picture `from` only adds to it where the two meet.
    const QRect target = QRect(groundAt, ground.size()) & clip & into.rect();
    if (target.isEmpty())
        return;
    // The columns the picture covers, from the target's left.
    const QRect over = QRect(at, from.size()) & target;
    const int begin = over.isEmpty() ? 0 : over.left() - target.left();
    // right() is the last column inside, hence the 1. A 20 wide picture at x 90 over a target of
    // columns 0 to 99 gives begin 90 and end 100; no overlap gives 0 and 0, which skips the blend
    // below.
    const int end = over.isEmpty() ? 0 : over.right() + 1 - target.left();
    uchar* bits = into.bits();
    const qsizetype line = into.bytesPerLine();
    const uchar* groundBits = ground.constBits();
    const qsizetype groundLine = ground.bytesPerLine();
    const uchar* fromBits = from.constBits();
    const qsizetype fromLine = from.bytesPerLine();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        auto* d = reinterpret_cast<quint32*>(bits + y * line) + target.x();
        // The row's ground first, in one copy: the frame is then blended
        // over pixels already at hand, as blendOver's rows do.
        std::memcpy(d, reinterpret_cast<const quint32*>(groundBits + (y - groundAt.y()) * groundLine) +
                           (target.x() - groundAt.x()),
                    std::size_t(target.width()) * 4);
        if (begin == end || y < over.top() || y > over.bottom())
            continue;
        const auto* s = reinterpret_cast<const quint32*>(fromBits + (y - at.y()) * fromLine) + (over.x() - at.x());
        blendRow(d + begin, s, end - begin);
    }
}

void copyPixels(QImage& into, const QPoint& at, const QImage& ground, const QRect& rect)
{
    const QRect source = rect & ground.rect();
    // Cutting `rect` to the ground moves the target along with it: a rect from x -5 placed at x 50
    // starts at column 0 of the ground and x 55 of `into`. `shift` is then -55 and leads back from
    // 55 to 0.
    const QRect target = source.translated(at - rect.topLeft()) & into.rect();
    if (target.isEmpty())
        return;
    const int bytes = into.depth() / 8;
    const QPoint shift = rect.topLeft() - at;
    uchar* bits = into.bits();
    const qsizetype line = into.bytesPerLine();
    for (int y = target.top(); y <= target.bottom(); ++y)
        std::memcpy(bits + y * line + target.x() * bytes,
                    ground.constScanLine(y + shift.y()) + (target.x() + shift.x()) * bytes,
                    std::size_t(target.width() * bytes));
}

}  // namespace kestu
