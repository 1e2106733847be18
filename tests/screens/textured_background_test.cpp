// The page background: which layers a skin asks for, their order, the veil's
// width and colour, and the starting gradient.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>

#include "app/core/color_math.h"
#include "app/screens/textured_background.h"
#include "app/themes/ambient.h"
#include "app/themes/backdrop.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

// Each test builds a skin from a ThemeSpec and then checks what the page background makes of it.
// The widget tests put the skin in scope on a root widget before they create the background,
// because the layers are chosen from that skin. A later skin is followed by refresh(). Layers are
// judged by presence, stacking order, geometry and painted pixels, while the last test calls the
// gradient and veil functions on the skin without a widget.
std::shared_ptr<const KestuSkin> skinWith(const std::function<void(ThemeSpec&)>& change, bool matte = true)
{
    ThemeSpec spec;
    change(spec);
    return std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, matte));
}

TEST(TexturedBackgroundTest, TheSkinDecidesWhichLayersShowAndTheParticlesStayOnTop)
{
    // The wallpaper cases name a file that exists on disk for the whole test. Its pixels are left
    // unset, and no check here depends on the picture's colours.
    tests::TempAppFolder folder;
    const QString picture = folder.path() + QStringLiteral("/wall.png");
    QImage(40, 30, QImage::Format_RGB32).save(picture);

    struct Case {
        const char* name;
        std::function<void(ThemeSpec&)> change;
        bool backdrop;
        bool wallpaper;
        bool ambient;
    };
    const Case cases[] = {
        {"plain", [](ThemeSpec&) {}, false, false, false},
        {"backdrop colours", [](ThemeSpec& s) { s.backdrop = QList<Argb>{0xFF112233, 0xFF445566}; }, true, false, false},
        {"pattern", [](ThemeSpec& s) { s.pattern = ThemePattern::dots; }, true, false, false},
        {"grain", [](ThemeSpec& s) { s.texture = 0.2; }, true, false, false},
        {"grain too faint", [](ThemeSpec& s) { s.texture = 0.001; }, false, false, false},
        {"wallpaper over colours",
         [&](ThemeSpec& s) {
             // With both set, the wallpaper wins and no backdrop layer is made for the colours.
             s.backdrop = QList<Argb>{0xFF112233, 0xFF445566};
             s.backgroundImage = picture;
         },
         false, true, false},
        {"snow", [](ThemeSpec& s) { s.fx.ambient = AmbientEffect::snow; }, false, false, true},
        {"snow over a pattern",
         [](ThemeSpec& s) {
             s.pattern = ThemePattern::dots;
             s.fx.ambient = AmbientEffect::snow;
         },
         true, false, true},
    };
    for (const Case& c : cases) {
        // The root is declared before the background, so the background is destroyed first and
        // leaves its parent. In the other order the root would delete a child that lives on the
        // stack.
        QWidget root;
        setSkinScope(&root, skinWith(c.change));
        TexturedBackground background(&root);
        background.resize(300, 200);
        root.show();
        EXPECT_EQ(background.backdrop() != nullptr, c.backdrop) << c.name;
        EXPECT_EQ(background.wallpaper() != nullptr, c.wallpaper) << c.name;
        // The veil has no column of its own in the table: it is there exactly when the wallpaper
        // is.
        EXPECT_EQ(background.veil() != nullptr, c.wallpaper) << c.name;
        EXPECT_EQ(background.ambient() != nullptr, c.ambient) << c.name;
        if (c.ambient) {
            // Qt paints children in list order, so the last child is the topmost one.
            EXPECT_EQ(background.children().last(), background.ambient()) << c.name << ": particles on top";
            // The particles cover the whole page, so they must let the mouse through.
            EXPECT_TRUE(background.ambient()->testAttribute(Qt::WA_TransparentForMouseEvents)) << c.name;
        }
        // The cast holds only while the background's children are widgets; a timer or layout added
        // as a child would break it.
        for (QObject* child : background.children())
            EXPECT_EQ(static_cast<QWidget*>(child)->geometry(), QRect(0, 0, 300, 200)) << c.name;
    }
}

TEST(TexturedBackgroundTest, AThemeChangeSwapsTheLayersInPlace)
{
    QWidget root;
    setSkinScope(&root, skinWith([](ThemeSpec& s) { s.pattern = ThemePattern::dots; }));
    TexturedBackground background(&root);
    background.resize(200, 100);
    ASSERT_NE(background.backdrop(), nullptr);
    // A new skin in scope is followed by refresh(), and the old layer must have left the children
    // by the time that returns, as no events run before the checks.
    setSkinScope(&root, skinWith([](ThemeSpec&) {}));
    background.refresh();
    EXPECT_EQ(background.backdrop(), nullptr);
    EXPECT_TRUE(background.children().isEmpty());
}

TEST(TexturedBackgroundTest, TheVeilCoversTheTintWidthFromTheLeadingEdge)
{
    tests::TempAppFolder folder;
    const QString picture = folder.path() + QStringLiteral("/wall.png");
    QImage(40, 30, QImage::Format_RGB32).save(picture);
    const auto skin = skinWith([&](ThemeSpec& s) {
        s.backgroundImage = picture;
        s.wallpaperDim = 0.5;
    });
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QWidget root;
        root.setLayoutDirection(direction);
        setSkinScope(&root, skin);
        TexturedBackground background(&root);
        background.resize(300, 100);
        root.show();
        // With 100 of 300 pixels tinted, the veil lies over x 0 to 100 left to right and over 200
        // to 300 right to left.
        background.setShape(true, 100.0);
        ASSERT_NE(background.veil(), nullptr);
        background.wallpaper()->hide();  // only the veil over a black page
        QImage shot(300, 100, QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::black);
        // DrawChildren alone leaves out the widget's window background, so a pixel the veil
        // doesn't paint stays black.
        background.veil()->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        const int veiled = direction == Qt::LeftToRight ? 50 : 250;
        const int clear = direction == Qt::LeftToRight ? 250 : 50;
        EXPECT_NE(shot.pixelColor(veiled, 50), QColor(Qt::black)) << direction;
        EXPECT_EQ(shot.pixelColor(clear, 50), QColor(Qt::black)) << direction;
    }
}

TEST(TexturedBackgroundTest, GradientAndVeilColours)
{
    const auto glossy = skinWith([](ThemeSpec&) {}, false);
    // Only the glossy skin with true gets the three-stop gradient; the other two combinations
    // tried here fall back to the skin's page gradient.
    const SkinGradient solid = backgroundGradient(*glossy, true);
    ASSERT_EQ(solid.count, 3);
    EXPECT_EQ(solid.colors[0], glossy->pageDawn());
    EXPECT_EQ(solid.colors[1], glossy->main);
    EXPECT_DOUBLE_EQ(solid.stopAt(1), 0.34);
    EXPECT_EQ(backgroundGradient(*glossy, false), glossy->pageGradient);
    const auto matte = skinWith([](ThemeSpec&) {});
    EXPECT_EQ(backgroundGradient(*matte, true), matte->pageGradient);

    const auto dim = skinWith([](ThemeSpec& s) { s.wallpaperDim = 0.4; });
    const QColor veil = wallpaperVeil(*dim);
    // The dim becomes the alpha: 0.4 × 255 = 102.
    EXPECT_EQ(veil.alpha(), 102);
    // The veil is the main colour moved 0.03 in lightness, up on a dark skin and down on a light
    // one. The tolerance leaves room for rounding in the colour.
    EXPECT_NEAR(hslOf(veil).lightness - hslOf(dim->main).lightness, dim->dark ? 0.03 : -0.03, 0.005);
}

}  // namespace
}  // namespace kestu
