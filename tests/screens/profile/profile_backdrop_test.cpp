// The profile backdrop: which theme a page wears, when a wallpaper counts,
// and that the layers change under one backdrop.
#include <gtest/gtest.h>

#include <QtGui/QPainter>

#include <QtWidgets/QApplication>

#include "app/media_views/cached_image.h"
#include "app/screens/profile/profile_backdrop.h"
#include "app/theme/theme.h"
#include "app/themes/page_decor/decor_views.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

// Builds a page holding just the parts a case asks for, so each row of the table below differs
// from the others only in what it names. The kind and id are the same for every page, and decor is
// stored as the raw JSON text that PageDecor::parse reads later.
Profile backdropPage(bool palette, std::uint64_t wallpaperId, bool restricted, const char* decor)
{
    Profile page;
    page.set_kind("user");
    page.set_id(7);
    page.set_decor(decor);
    if (palette) {
        page.mutable_palette()->set_background(0xFF203040);
        page.mutable_palette()->set_accent(0xFFFF6A00);
        page.mutable_palette()->set_text(0xFFFAFAFA);
        page.mutable_palette()->set_subtext(0xFFB0B0B0);
    }
    // Calling mutable_wallpaper() makes the field present even if nothing is set in it. So id 0
    // without a restriction must skip this block, which leaves the page with no wallpaper message
    // at all.
    if (wallpaperId != 0 || restricted) {
        page.mutable_wallpaper()->set_id(wallpaperId);
        page.mutable_wallpaper()->set_size(1234);
        page.mutable_wallpaper()->set_restricted(restricted);
    }
    return page;
}

TEST(ProfileBackdrop, APaletteMakesThePageThemeElseDarkForAWallpaperStarsOrDusk)
{
    // The three outcomes: a theme built from the page's own colours, the stock dark theme, or no
    // theme of its own.
    enum class Wears { palette, dark, none };
    struct Case {
        const char* what;
        bool palette;
        std::uint64_t wallpaper;
        bool restricted;
        const char* decor;
        Wears wears;
        // Kept apart from wears because the two do not follow each other: a palette page can show
        // a wallpaper, and a page of stars wears the dark theme without one.
        bool wallpaperShown;
    };
    // The rows pair up to show precedence. Wallpaper 41 wears dark alone but the palette's theme
    // when there is one, and the same id marked restricted counts as no wallpaper, so the waves
    // beside it bring no theme.
    const Case cases[] = {
        {"palette and wallpaper", true, 41, false, "", Wears::palette, true},
        {"wallpaper alone", false, 41, false, "", Wears::dark, true},
        {"wallpaper id 0", false, 0, false, R"({"background":"waves"})", Wears::none, false},
        {"restricted wallpaper", false, 41, true, R"({"background":"waves"})", Wears::none, false},
        {"stars", false, 0, false, R"({"background":"stars"})", Wears::dark, false},
        {"dusk", false, 0, false, R"({"background":"dusk"})", Wears::dark, false},
        {"paper", false, 0, false, R"({"background":"paper"})", Wears::none, false},
        {"nothing", false, 0, false, "", Wears::none, false},
    };
    for (const Case& c : cases) {
        const Profile page = backdropPage(c.palette, c.wallpaper, c.restricted, c.decor);
        const BackgroundKind kind = PageDecor::parse(page.decor()).backgroundKind();
        const std::optional<ThemeSpec> spec = profilePageSpec(&page, kind);
        EXPECT_EQ(usableWallpaper(&page).has_value(), c.wallpaperShown) << c.what;
        switch (c.wears) {
        case Wears::palette:
            // Asserted rather than expected, because the lines below dereference the optional and
            // must not run when it is empty.
            ASSERT_TRUE(spec) << c.what;
            // A theme made from a palette has no name, which tells it apart from the dark one,
            // recognised below by its name.
            EXPECT_EQ(spec->name, QString()) << c.what;
            EXPECT_EQ(spec->main, 0xFF203040u) << c.what;
            EXPECT_EQ(spec->accent, 0xFFFF6A00u) << c.what;
            // Compared as optionals, so a colour left unset fails here as well as a wrong one.
            EXPECT_EQ(spec->textColor, std::optional<Argb>(0xFFFAFAFA)) << c.what;
            EXPECT_EQ(spec->subtextColor, std::optional<Argb>(0xFFB0B0B0)) << c.what;
            EXPECT_EQ(spec->radius, 16) << c.what;
            break;
        case Wears::dark:
            ASSERT_TRUE(spec) << c.what;
            EXPECT_EQ(spec->name, KestuSkin::darkSpec().name) << c.what;
            break;
        case Wears::none:
            EXPECT_FALSE(spec) << c.what;
            break;
        }
    }
    EXPECT_FALSE(profilePageSpec(nullptr, BackgroundKind::none)) << "nothing loaded yet";
    EXPECT_FALSE(usableWallpaper(nullptr));
}

TEST(ProfileBackdrop, ThePageReadsItsSkinAndTheLayersChangeUnderOneBackdrop)
{
    tests::TempAppFolder folder;
    tests::FakeClock clock;
    QWidget page;
    page.resize(400, 600);
    auto* body = new QWidget(&page);
    // The first argument is the page whose skin changes, the second the widget the backdrop lies
    // in. Here they are the same; the case at the end uses two.
    auto* backdrop = new ProfileBackdrop(&page, &page);
    backdrop->resize(page.size());
    page.show();
    // Read before any profile is set, so it is the accent of the app's own skin. The later checks
    // for a return to that skin compare with it.
    const QColor appAccent = skinOf(body).accent;

    backdrop->setProfile(backdropPage(true, 0, false, R"({"background":"waves"})"));
    ASSERT_TRUE(backdrop->pageSkin());
    // Compares addresses: the body, a sibling of the backdrop, must resolve to the very skin
    // object the backdrop holds, not to an equal one.
    EXPECT_EQ(&skinOf(body), backdrop->pageSkin().get()) << "the body reads the page's skin";
    EXPECT_NE(skinOf(body).accent, appAccent);
    ASSERT_NE(backdrop->background(), nullptr);
    EXPECT_EQ(backdrop->background()->background(), BackgroundKind::waves);
    EXPECT_EQ(backdrop->background()->size(), backdrop->size());
    // Kept to show that going from waves to grid changes the kind inside the same layer object
    // instead of replacing it. It is not read after the wallpaper takes over.
    PageBackground* waves = backdrop->background();

    backdrop->setProfile(backdropPage(true, 0, false, R"({"background":"grid"})"));
    EXPECT_EQ(backdrop->background(), waves) << "the same layer takes the new background";
    EXPECT_EQ(waves->background(), BackgroundKind::grid);

    backdrop->setProfile(backdropPage(false, 41, false, R"({"background":"grid"})"));
    EXPECT_EQ(backdrop->background(), nullptr) << "a wallpaper lies in place of the page background";
    ASSERT_NE(backdrop->wallpaper(), nullptr);
    EXPECT_EQ(backdrop->wallpaper()->image().params().id, 41u);
    EXPECT_TRUE(backdrop->wallpaper()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // While the picture is on its way, the page's own gradient shows.
    backdrop->setProfile(backdropPage(true, 41, false, ""));
    ASSERT_TRUE(backdrop->pageSkin());
    const QImage shown = backdrop->grab().toImage();
    QImage gradient(shown.size(), QImage::Format_ARGB32_Premultiplied);
    {
        // The painter lives in its own block because it must have finished with the image before
        // the pixels are read.
        QPainter p(&gradient);
        p.fillRect(gradient.rect(), backdrop->pageSkin()->pageGradient.brush(QRectF(gradient.rect())));
    }
    const QPoint middle(shown.width() / 2, shown.height() / 2);
    // The reference image has the pixel size of the grabbed one, so the middle is the same spot of
    // the gradient in both. rgb() leaves alpha out of the comparison.
    EXPECT_EQ(shown.pixelColor(middle).rgb(), gradient.pixelColor(middle).rgb());

    backdrop->setProfile(std::nullopt);
    EXPECT_FALSE(backdrop->pageSkin());
    EXPECT_EQ(backdrop->wallpaper(), nullptr);
    EXPECT_EQ(skinOf(body).accent, appAccent) << "back in the app's own skin";

    // Lying beside the page rather than in it, the backdrop takes the page's
    // skin with it when it goes.
    QWidget holder;
    auto* beside = new ProfileBackdrop(&page, &holder);
    beside->setProfile(backdropPage(true, 0, false, ""));
    EXPECT_NE(skinOf(body).accent, appAccent);
    // Deleted by hand while the page lives on, so the skin can be read afterwards. A deleted child
    // leaves its parent's list, so the holder does not delete it again.
    delete beside;
    EXPECT_EQ(skinOf(body).accent, appAccent) << "the page's skin goes with its backdrop";
}

}  // namespace
}  // namespace kestu
