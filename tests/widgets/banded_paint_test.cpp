// Painting in bands: the same pixels as one paint of the whole, within the
// painter's own clip, and the painter's clip as it was afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>

#include "app/theme/skin_paint.h"
#include "app/widgets/brand.h"

namespace kestu {
namespace {

// Paints over a plain background, in bands if rows is given and in one go if not, so that two
// results can be compared pixel by pixel.
QImage bandedPicture(const std::function<void(QPainter&)>& paint, std::optional<int> rows, std::optional<QRect> clip)
{
    QImage image(150, 140, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 30, 40));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // With the clip used below, rows 2 to 101, the closing red strip of rows 0 to 3 may colour
    // rows 2 and 3 only. If painting in bands left another clip behind, the strip would come out
    // different.
    if (clip)
        p.setClipRect(*clip);
    if (rows)
        paintInBands(p, QRect(0, 0, 150, 140), *rows, [&] { paint(p); });
    else
        paint(p);
    // What the painter does next lies within its own clip only.
    p.fillRect(QRect(0, 0, 150, 4), Qt::red);
    return image;
}

TEST(BandedPaint, PaintsWhatOnePaintOfTheWholePaints)
{
    QRadialGradient glow(QPointF(75, 70), 90);
    glow.setColorAt(0, QColor(0x23, 0x4A, 0x60));
    glow.setColorAt(1, QColor(0x0D, 0x1D, 0x28));
    // Gradients, fractional positions and smoothed edges are sensitive to a band being shifted or
    // an edge being painted twice.
    const std::vector<std::function<void(QPainter&)>> paints = {
        [&](QPainter& p) { p.fillRect(QRectF(0, 0, 150, 140), glow); },
        [](QPainter& p) { paintVelkMark(p, QRectF(10.5, 7.25, 120, 120)); },
        [](QPainter& p) {
            p.setPen(QPen(Qt::white, 3));
            p.drawEllipse(QRectF(12.3, 9.7, 110, 117));
        },
        [](QPainter& p) {
            QLinearGradient face(0, 0, 0, 140);
            face.setColorAt(0, QColor(0x6A, 0x7B, 0xFF));
            face.setColorAt(1, QColor(0x2E, 0x36, 0x80));
            p.setPen(QPen(QColor(255, 255, 255, 60), 1));
            p.setBrush(face);
            p.drawRoundedRect(QRectF(3.5, 4, 140, 130), 12, 12);
        },
    };
    for (std::size_t i = 0; i < paints.size(); ++i) {
        for (const std::optional<QRect> clip : {std::optional<QRect>(), std::optional<QRect>(QRect(20, 2, 90, 100))}) {
            const QImage whole = bandedPicture(paints[i], std::nullopt, clip);
            // 140 rows leave a remainder of 8 with 12 and of 12 with 64, which covers an
            // incomplete last band; 500 is more than the whole picture.
            for (const int rows : {12, 64, 500})
                EXPECT_EQ(bandedPicture(paints[i], rows, clip), whole) << i << " rows " << rows << " clipped " << bool(clip);
        }
    }
}

}  // namespace
}  // namespace kestu
