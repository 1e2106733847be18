// The reader's settings in the preferences, the reading light against a
// recording brightness, and the window's dimming layer offscreen.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "app/apps/reader/reader_settings.h"
#include "app/core/prefs.h"
#include "platform/window_brightness.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/recording_brightness.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::await;

// The settings, the reading light and the window brightness are shared by the whole process, so
// each test puts them back both before and after itself.
class ReaderSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReadingLight::reset();
        readerSettings().setValue({});
        platform::setWindowBrightness(std::make_unique<tests::RecordingBrightness>(light));
    }
    void TearDown() override
    {
        // The recorder was built on the log in this fixture, so it is taken out here, while the
        // log still exists.
        platform::setWindowBrightness(nullptr);
        ReadingLight::reset();
        readerSettings().setValue({});
    }
    tests::TempAppFolder folder;
    // What the recorder writes down (levels set, resets) and the answer it gives when asked for
    // the current level.
    tests::RecordingBrightness::Log light;
};

TEST_F(ReaderSettingsTest, StoredValuesLoadWithTheirDefaults)
{
    // An empty paper or level means the key is left out of the preferences, not stored as blank.
    struct Case {
        const char* name;
        std::optional<QString> paper;
        std::optional<double> level;
        ReaderPaper expected;
        std::optional<double> remembered;
    };
    // The last row stores a level of -1, which loads as nothing remembered, and a paper name that
    // is not known, which falls back to the default.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, ReaderPaper::paper, std::nullopt},
        {"a known paper and level", QStringLiteral("night"), 0.4, ReaderPaper::night, 0.4},
        {"an unknown paper, no level", QStringLiteral("parchment"), -1.0, ReaderPaper::paper, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both keys are cleared first, so a row with nothing stored does not read what the row
        // before wrote.
        prefs().remove(QStringLiteral("kestu.reader.paper"));
        prefs().remove(QStringLiteral("kestu.reader.brightnessLevel"));
        if (c.paper)
            prefs().setString(QStringLiteral("kestu.reader.paper"), *c.paper);
        if (c.level)
            prefs().setDouble(QStringLiteral("kestu.reader.brightnessLevel"), *c.level);
        await(loadReaderSettings());
        EXPECT_EQ(readerSettings().value().paper, c.expected) << c.name;
        // Neither switch is ever stored in this test, so these are their defaults: flipping off,
        // the brightness drag on.
        EXPECT_FALSE(readerSettings().value().pdfFlipMode) << c.name;
        EXPECT_TRUE(readerSettings().value().brightnessDrag) << c.name;
        EXPECT_EQ(ReadingLight::remembered(), c.remembered) << c.name;
    }
}

TEST_F(ReaderSettingsTest, AChangeIsPublishedThenWritten)
{
    std::vector<ReaderPaper> seen;
    // The slot looks at the preferences during the signal itself, which is the only moment that
    // shows the order of publishing and writing.
    QObject::connect(&readerSettings(), &ChangeNotifier::changed, [&seen] {
        seen.push_back(readerSettings().value().paper);
        // Published before the preference is written.
        EXPECT_FALSE(prefs().getString(QStringLiteral("kestu.reader.paper")).has_value());
    });
    await(setReaderPaper(ReaderPaper::sepia));
    // Must come before the other setters: they publish too, and by then the paper is stored, so
    // the check in the slot would fail.
    QObject::disconnect(&readerSettings(), &ChangeNotifier::changed, nullptr, nullptr);
    EXPECT_EQ(seen, std::vector<ReaderPaper>{ReaderPaper::sepia});
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.reader.paper")), u"sepia");
    await(setPdfFlipMode(true));
    await(setBrightnessDrag(false));
    // Loads from the preferences again, so the comparison covers the stored form of all three
    // values.
    await(loadReaderSettings());
    EXPECT_EQ(readerSettings().value(), (ReaderSettings{ReaderPaper::sepia, true, false}));
    EXPECT_EQ(paperColours(ReaderPaper::night).background, QColor::fromRgba(0xFF14120F));
    EXPECT_EQ(paperColours(ReaderPaper::sepia).label, u"Sepia");
    EXPECT_NEAR(paperColours(ReaderPaper::white).faint.alphaF(), 0.55, 0.01);
}

TEST_F(ReaderSettingsTest, TheReadingLightStartsFromTheWindowAndStaysInItsRange)
{
    ReadingLight::begin();
    // With no remembered level, beginning leaves the window's brightness alone.
    EXPECT_TRUE(light.sets.empty());  // nothing remembered yet

    ReadingLight::nudge(0.1);  // from the window's 0.8
    EXPECT_NEAR(*ReadingLight::showing().value(), 0.9, 1e-9);
    // The sum is cut to the range before it is kept, so the next nudge starts from 1.0 and not
    // from 5.9.
    ReadingLight::nudge(5);
    EXPECT_EQ(ReadingLight::showing().value(), 1.0);
    ReadingLight::nudge(-5);
    // The lower end is kLeast and not zero, however far the nudge goes.
    EXPECT_EQ(ReadingLight::showing().value(), ReadingLight::kLeast);
    // Settling clears the level on show but keeps it as the remembered one, which the next begin
    // applies.
    ReadingLight::settle();
    EXPECT_EQ(ReadingLight::showing().value(), std::nullopt);
    EXPECT_EQ(light.sets.back(), ReadingLight::kLeast);

    ReadingLight::end();
    EXPECT_EQ(light.resets, 1);
    // Emptied so that the list below holds only what the second begin sets.
    light.sets.clear();
    ReadingLight::begin();  // the next book: the remembered level again
    EXPECT_EQ(light.sets, std::vector<double>{ReadingLight::kLeast});

    // A window that cannot tell its level starts at the middle.
    ReadingLight::reset();
    light.answer.reset();
    // A nudge of zero shows the starting level itself.
    ReadingLight::nudge(0);
    EXPECT_EQ(ReadingLight::showing().value(), 0.5);
}

TEST(WindowDimming, ALayerDarkensTheWindowAndLetsInputThrough)
{
    // Passing null puts the built-in brightness back in place of a recorder; this test is about
    // its dimming layer.
    platform::setWindowBrightness(nullptr);
    QWidget window;
    window.resize(400, 300);
    window.show();
    // The brightness object is handed no window and has to find one itself, so the window is shown
    // and activated before it is used.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    platform::WindowBrightness& brightness = platform::windowBrightness();
    EXPECT_EQ(brightness.current(), 1.0);
    ASSERT_TRUE(brightness.set(0.5));
    auto* layer = window.findChild<QWidget*>(QStringLiteral("window dim layer"));
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->isVisible());
    // Without this attribute the layer, which covers the whole window, would swallow every click.
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(layer->geometry(), window.rect());
    // Grabbing a widget paints its children as well, so the layer is part of the picture. The
    // pixel is then compared with the palette's undimmed window colour.
    const QImage shot = window.grab().toImage();
    EXPECT_LT(qGray(shot.pixel(200, 150)), qGray(window.palette().window().color().rgb()));
    EXPECT_EQ(brightness.current(), 0.5);
    // The layer has to follow the window's size, or a larger window would show a bright edge.
    window.resize(600, 500);
    QApplication::processEvents();
    EXPECT_EQ(layer->geometry(), window.rect());

    brightness.reset();
    // No events are processed in between, so the layer must be gone when reset returns. One that
    // was merely scheduled for deletion would still be found here.
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("window dim layer")), nullptr);
    EXPECT_EQ(brightness.current(), 1.0);
    platform::setWindowBrightness(nullptr);
}

}  // namespace
}  // namespace kestu
