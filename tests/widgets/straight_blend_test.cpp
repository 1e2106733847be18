// The blends a tick writes straight into a window's picture: the one pass
// over the ground and a frame gives the pixels of laying the ground and
// then blending the frame over it.
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "app/widgets/straight_blend.h"

namespace kestu::tests {
namespace {

// A picture of every kind of pixel a frame's step has: clear, solid and
// soft, in runs that start and end off the blend's four-pixel steps.
QImage framePicture(const QSize& size)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int band = (x + 3 * y) % 11;
            const quint32 a = band < 3 ? 0 : band < 6 ? 255 : quint32(23 * band + 7 * y) & 0xff;
            const quint32 r = (quint32(x) * 37 + 11) % (a + 1);
            const quint32 g = (quint32(y) * 53 + 5) % (a + 1);
            const quint32 b = (quint32(x + y) * 19) % (a + 1);
            picture.setPixel(x, y, a << 24 | r << 16 | g << 8 | b);
        }
    return picture;
}

QImage ground(const QSize& size, QImage::Format format)
{
    QImage picture(size, format);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, 0xff000000u | quint32(x * 7 % 256) << 16 | quint32(y * 5 % 256) << 8 | 0x40u);
    return picture;
}

TEST(StraightBlend, TheGroundAndAFrameInOnePassAreTheGroundLaidAndTheFrameBlendedOverIt)
{
    struct Case {
        const char* name;
        QRect spot;     // where the ground goes, in the window's picture
        QPoint frameAt; // the frame's top left there
        QSize frame;
        QRect clip;
    };
    const Case cases[] = {
        {"a frame over the whole spot", QRect(20, 30, 64, 64), QPoint(19, 29), QSize(66, 66), QRect(20, 30, 64, 64)},
        {"a frame inside the spot", QRect(10, 10, 50, 41), QPoint(17, 13), QSize(23, 30), QRect(10, 10, 50, 41)},
        {"a frame across the spot's corner", QRect(40, 40, 37, 29), QPoint(61, 55), QSize(30, 30),
         QRect(40, 40, 37, 29)},
        {"a frame beside the spot", QRect(5, 5, 20, 20), QPoint(40, 5), QSize(10, 10), QRect(5, 5, 20, 20)},
        {"a clip inside the spot", QRect(20, 30, 64, 64), QPoint(19, 29), QSize(66, 66), QRect(25, 33, 41, 19)},
        {"a spot past the picture's edge", QRect(100, 90, 40, 40), QPoint(99, 89), QSize(42, 42),
         QRect(100, 90, 40, 40)},
    };
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", format " << int(format));
            const QImage window = ground(QSize(120, 110), format).convertToFormat(format);
            QImage under = ground(c.spot.size(), format);
            under.invertPixels();
            const QImage frame = framePicture(c.frame);
            QImage twoPasses = window;
            copyPixels(twoPasses, c.spot.topLeft(), under, under.rect());
            blendOver(twoPasses, frame, c.frameAt, frame.rect(), c.clip);
            QImage onePass = window;
            blendOverGround(onePass, under, c.spot.topLeft(), frame, c.frameAt, c.clip);
            // Outside the clip the two-pass way lays the ground too: only the
            // clip's pixels are compared there.
            const QRect written = c.spot & c.clip & window.rect();
            for (int y = 0; y < window.height(); ++y)
                for (int x = 0; x < window.width(); ++x) {
                    const QRgb expected = written.contains(x, y) ? twoPasses.pixel(x, y) : window.pixel(x, y);
                    ASSERT_EQ(onePass.pixel(x, y), expected) << x << "," << y;
                }
        }
}

}  // namespace
}  // namespace kestu::tests
