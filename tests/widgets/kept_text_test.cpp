// Kept text: drawn from a kept layout, a text shows pixel for pixel what
// QPainter::drawText shows in the same rectangle, and a second paint of an
// unchanged text lays nothing out again.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/widgets/kept_text.h"

namespace kestu {
namespace {

// Both ways of drawing go through this one setup, so two images can differ only by what the
// callback painted. The picture is larger than the largest rectangle tested, which ends at 204 by
// 104, so its edge cuts off no box.
QImage drawn(Qt::LayoutDirection direction, const QFont& font, const std::function<void(QPainter&)>& draw)
{
    QImage image(220, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setLayoutDirection(direction);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    p.setPen(Qt::black);
    draw(p);
    return image;
}

// Each combination is painted three times: by drawText for reference, then twice from the kept
// layout. Two directions, four sizes, eight texts, six sets of flags and four rectangles make 1536
// combinations.
TEST(KeptText, DrawsWhatDrawTextDrawsAndLaysOutOnce)
{
    // The texts cover what layouts tend to treat specially: spaces at either end, wrapping, a line
    // break, right-to-left scripts and a long run of digits with no place to break.
    const QString texts[] = {QStringLiteral("Score 12"),
                             QStringLiteral("Hello world  "),
                             QStringLiteral("  leading"),
                             QStringLiteral("a caption long enough to wrap over a few lines of its box"),
                             QStringLiteral("two\nlines"),
                             QStringLiteral("שלום עולם"),
                             QStringLiteral("مرحبا بالعالم"),
                             QStringLiteral("Überlänge 1234567890123456789")};
    const int flagsList[] = {Qt::AlignCenter, Qt::AlignCenter | Qt::TextWordWrap, Qt::AlignVCenter | Qt::AlignLeading,
                             Qt::AlignHCenter | Qt::AlignBottom, Qt::AlignVCenter | Qt::AlignRight,
                             Qt::TextWordWrap | Qt::AlignLeft};
    // Roomy, tight, one a text overflows (so drawText clips), fractional.
    const QRectF rects[] = {QRectF(3.5, 2, 120, 40), QRectF(0, 0, 60, 20), QRectF(10, 10, 194, 94),
                            QRectF(0, 0, 30, 12)};
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        for (const int pixels : {11, 15, 16, 48}) {
            QFont font;
            font.setPixelSize(pixels);
            for (const QString& text : texts) {
                for (const int flags : flagsList) {
                    for (const QRectF& rect : rects) {
                        const QImage expected =
                            drawn(direction, font, [&](QPainter& p) { p.drawText(rect, flags, text); });
                        // The counter only grows, so the test compares differences and not totals.
                        const int before = keptTextLayouts();
                        const QImage first =
                            drawn(direction, font, [&](QPainter& p) { drawKeptText(p, rect, flags, text); });
                        const QImage second =
                            drawn(direction, font, [&](QPainter& p) { drawKeptText(p, rect, flags, text); });
                        // A lambda, because gtest evaluates a streamed message only when the check
                        // fails; the string is not built for the combinations that pass.
                        const auto what = [&] {
                            return text.toStdString() + " at " + std::to_string(pixels) + " px, flags " +
                                   std::to_string(flags) + ", " + std::to_string(rect.width()) + " wide, " +
                                   (direction == Qt::RightToLeft ? "right to left" : "left to right");
                        };
                        // ASSERT ends the test at the first differing picture instead of reporting
                        // the same fault for many combinations.
                        ASSERT_EQ(first, expected) << what();
                        ASSERT_EQ(second, expected) << what();
                        // At most one, not exactly one: the first paint may already find a layout
                        // kept from an earlier rectangle, as unwrapped text does not depend on the
                        // width.
                        EXPECT_LE(keptTextLayouts() - before, 1) << what() << ": laid out again";
                    }
                }
            }
        }
    }
}

TEST(KeptText, ANewTextFontOrWrappedRoomIsLaidOutAnew)
{
    QFont font;
    font.setPixelSize(15);
    const QString text = QStringLiteral("a caption long enough to wrap");
    // The picture is thrown away; only the layout counter matters in this test.
    const auto paint = [&](const QFont& f, const QString& t, const QRectF& rect, int flags) {
        drawn(Qt::LeftToRight, f, [&](QPainter& p) { drawKeptText(p, rect, flags, t); });
    };
    paint(font, text, QRectF(0, 0, 200, 40), Qt::AlignCenter);
    // Read after the first paint, so that the layout made there is not counted in the steps below.
    const int start = keptTextLayouts();
    paint(font, text, QRectF(5, 5, 160, 30), Qt::AlignCenter);
    EXPECT_EQ(keptTextLayouts(), start) << "one line, moved and narrowed: the same layout";
    paint(font, text + QLatin1Char('!'), QRectF(0, 0, 200, 40), Qt::AlignCenter);
    // One more character makes another text, and the bold font below adds a second layout for the
    // original one.
    EXPECT_EQ(keptTextLayouts(), start + 1);
    QFont bold = font;
    bold.setBold(true);
    paint(bold, text, QRectF(0, 0, 200, 40), Qt::AlignCenter);
    EXPECT_EQ(keptTextLayouts(), start + 2);
    paint(font, text, QRectF(0, 0, 100, 60), Qt::AlignCenter | Qt::TextWordWrap);
    paint(font, text, QRectF(0, 0, 80, 60), Qt::AlignCenter | Qt::TextWordWrap);
    // Two more than before, one for each wrapped width: 100 and 80 may break the lines at
    // different places.
    EXPECT_EQ(keptTextLayouts(), start + 4) << "wrapped lines depend on the width";
}

// The kept measures give what the font's metrics give, measured once.
TEST(KeptText, MeasuresAreTheMetricsOwnAndKept)
{
    QFont font;
    font.setPixelSize(14);
    QFont bold = font;
    bold.setBold(true);
    // The null string at the end and the negative width below are the edges: the kept functions
    // must answer there just as QFontMetricsF does.
    const QString texts[] = {QStringLiteral("Trail crew"), QStringLiteral("مرحبا بالعالم"),
                             QStringLiteral("A title far too long for the row it stands in"), QString()};
    for (const QFont& f : {font, bold}) {
        for (const QString& text : texts) {
            for (const double width : {-5.0, 0.0, 40.5, 120.0, 1000.0}) {
                const int before = keptMeasures();
                for (int twice = 0; twice < 2; ++twice) {
                    EXPECT_EQ(keptElided(f, text, width), QFontMetricsF(f).elidedText(text, Qt::ElideRight, width))
                        << text.toStdString() << " in " << width;
                    EXPECT_EQ(keptAdvance(f, text), QFontMetricsF(f).horizontalAdvance(text)) << text.toStdString();
                }
                // One elided text and one advance make two measures at most, and the second round
                // must add none. From the second width on, the advance may already be kept, so
                // fewer are allowed.
                EXPECT_LE(keptMeasures() - before, 2) << text.toStdString() << ": measured again";
            }
        }
    }
}

// A worker painting a picture draws as drawText draws and leaves the UI
// thread's kept layouts alone.
TEST(KeptText, AWorkerDrawsAsDrawTextAndKeepsNothing)
{
    QFont font;
    font.setPixelSize(15);
    const QRectF rect(3.5, 2, 120, 40);
    const QString text = QStringLiteral("Drawn on a worker");
    // The reference comes from drawText, which adds nothing to the kept layouts, so the count
    // taken next is not disturbed by it.
    const QImage expected = drawn(Qt::LeftToRight, font, [&](QPainter& p) { p.drawText(rect, Qt::AlignCenter, text); });
    const int before = keptTextLayouts();
    QImage onWorker;
    std::thread worker([&] {
        onWorker = drawn(Qt::LeftToRight, font, [&](QPainter& p) { drawKeptText(p, rect, Qt::AlignCenter, text); });
    });
    // The worker writes onWorker through a reference, so the picture may be read only after the
    // join.
    worker.join();
    EXPECT_EQ(onWorker, expected);
    // Read on the test's own thread: the worker's painting has not added to the count seen here.
    EXPECT_EQ(keptTextLayouts(), before);
}

}  // namespace
}  // namespace kestu
