// The splash's name and maker line are drawn in weights no other screen
// uses; once the splash has gone, Qt keeps no glyph engine of theirs (each
// holds its face's file mapped, a copy of its layout tables and its glyphs).
#include <gtest/gtest.h>

#include <utility>

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/private/qfont_p.h>
#include <QtGui/private/qfontengine_p.h>

#include "app/boot/splash_screen.h"
#include "app/theme/desktop_fonts.h"

namespace kestu {
namespace {

// The engines this thread's font cache keeps for fonts asked at `weight`.
int cachedEngines(int weight)
{
    int count = 0;
    const QFontCache* cache = QFontCache::instance();
    for (auto it = cache->engineCache.cbegin(); it != cache->engineCache.cend(); ++it)
        count += it.key().def.weight == weight;
    return count;
}

// A font measured, so that Qt made its engine.
QFont measured(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    EXPECT_GT(QFontMetricsF(font).height(), 0);
    return font;
}

TEST(SplashFonts, TheSplashsFontsGoWithItAndTheScreensOwnStay)
{
    // A font of another screen, in use while the splash goes.
    const QFont kept = measured(17, QFont::Medium);
    const int keptEngines = cachedEngines(QFont::Medium);
    ASSERT_GT(keptEngines, 0);

    auto* splash = new SplashScreen;
    splash->resize(640, 480);
    QImage picture(splash->size(), QImage::Format_ARGB32_Premultiplied);
    splash->render(&picture);
    ASSERT_GT(cachedEngines(QFont::Black), 0);
    ASSERT_GT(cachedEngines(QFont::Light), 0);

    delete splash;
    EXPECT_EQ(cachedEngines(QFont::Black), 0);
    EXPECT_EQ(cachedEngines(QFont::Light), 0);
    EXPECT_EQ(cachedEngines(QFont::Medium), keptEngines);
    EXPECT_GT(QFontMetricsF(kept).height(), 0);
}

struct Release {
    const char* name;
    bool heldElsewhere;  // another copy of the font lives on
    int otherSize;       // a font of this size, same weight, measured and dropped
};

TEST(SplashFonts, OnlyTheGivenSizesEnginesThatNothingHoldsAreLetGo)
{
    for (const Release& each : {Release{"last copy", false, 0}, Release{"held elsewhere", true, 0},
                                Release{"other size", false, 31}}) {
        SCOPED_TRACE(each.name);
        if (each.otherSize > 0)
            measured(each.otherSize, QFont::ExtraBold);
        QFont font = measured(29, QFont::ExtraBold);
        const int before = cachedEngines(QFont::ExtraBold);
        ASSERT_GT(before, 0);
        const QFont other = each.heldElsewhere ? font : QFont();
        QList<QFont> given;
        given.append(std::exchange(font, QFont()));
        const int released = releaseFontEngines(std::move(given));
        if (each.heldElsewhere) {
            EXPECT_EQ(released, 0);
            EXPECT_EQ(cachedEngines(QFont::ExtraBold), before);
            // The one still held draws as before.
            EXPECT_GT(QFontMetricsF(other).horizontalAdvance(QStringLiteral("Velk")), 0);
        } else {
            EXPECT_GT(released, 0);
            // What stays is the other size's alone.
            EXPECT_EQ(cachedEngines(QFont::ExtraBold) > 0, each.otherSize > 0);
        }
        // Asked again, the font is made anew and measures the same.
        EXPECT_GT(QFontMetricsF(measured(29, QFont::ExtraBold)).height(), 0);
        QFontCache::instance()->clear();
    }
}

}  // namespace
}  // namespace kestu
