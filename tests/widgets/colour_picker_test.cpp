/*
 * Opens the colour picker over a real window and checks the colour its future answers after
 * typing, dragging and clicking. The hex field, the square and the hue strip all act on one
 * current colour, so the tests change it through one part and read it through another. Alpha is
 * the point to watch: a complete typed code makes the colour opaque, while the square and strip
 * keep the alpha it was opened with. The helpers find parts by object name inside the open picker.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/widgets/colour_picker.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

class ColourPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        window.resize(480, 640);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    Future<std::optional<QColor>> open(QColor initial)
    {
        auto future = futureOf(pickColor(&window, initial));
        tests::FakeClock::settle();
        return future;
    }

    // Null once the picker has closed. part() and hex() search inside it, so they need an open
    // one.
    QWidget* picker() { return openColourPickerOf(&window); }
    QWidget* part(const char* name) { return picker()->findChild<QWidget*>(QLatin1String(name)); }
    QLineEdit* hex() { return picker()->findChild<InsetField*>(QStringLiteral("colourHex"))->lineEdit(); }
    void tap(QWidget* target) { QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center()); }

    // Clicks save and waits until the future is done before reading its result.
    std::optional<QColor> save(Future<std::optional<QColor>>& answer)
    {
        tap(part("colourSave"));
        EXPECT_TRUE(tests::settles(answer));
        return answer.result();
    }

    QWidget window;
};

TEST(ColourPickerHex, ParsesSixDigitsOnlyAndWritesUpperCaseWithoutAlpha)
{
    struct Case {
        const char* text;
        std::optional<QRgb> color;
    };
    // Hash marks in front are ignored, even two of them, but exactly six digits must follow: five
    // and seven are both refused.
    const Case cases[] = {
        {"#1a2B3c", 0xFF1A2B3Cu}, {"1A2B3C", 0xFF1A2B3Cu}, {"#1A2B3", std::nullopt},
        {"1a2b3c4", std::nullopt}, {"", std::nullopt},     {"##ff00ff", 0xFFFF00FFu},
    };
    for (const Case& c : cases) {
        const auto color = pickerHexColor(QString::fromLatin1(c.text));
        ASSERT_EQ(color.has_value(), c.color.has_value()) << c.text;
        if (color)
            EXPECT_EQ(color->rgba(), *c.color) << c.text;
    }
    // The alpha of 0x80 is left out of the text, and the next case shows that small values are
    // filled up with zeros to six digits.
    EXPECT_EQ(pickerHexOf(QColor::fromRgba(0x801A2B3Cu)), QStringLiteral("1A2B3C"));
    EXPECT_EQ(pickerHexOf(QColor::fromRgba(0xFF00000Au)), QStringLiteral("00000A"));
}

TEST_F(ColourPickerTest, TypedHexSetsTheColourAtOnceKeepsTheTextAndTheStripRewritesIt)
{
    auto answer = open(QColor::fromRgba(0x80336699u));
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(hex()->text(), QStringLiteral("336699"));
    hex()->selectAll();
    QTest::keyClicks(hex(), "#aB12cD");
    EXPECT_EQ(hex()->text(), QStringLiteral("#aB12cD"));
    // Disallowed characters and an eighth character cannot be typed.
    QTest::keyClicks(hex(), "g!z0");
    // g, ! and z are not hex digits. 0 is one, but the hash and six digits already fill the seven
    // characters the field takes.
    EXPECT_EQ(hex()->text(), QStringLiteral("#aB12cD"));
    // A strip tap keeps saturation and value and rewrites the text.
    QWidget* strip = part("colourHue");
    // The left edge of the strip, halfway down.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(0, strip->height() / 2));
    const QString rewritten = hex()->text();
    EXPECT_EQ(rewritten.size(), 6);
    EXPECT_FALSE(rewritten.contains(u'#'));
    EXPECT_EQ(rewritten, rewritten.toUpper());
    const auto saved = save(answer);
    ASSERT_TRUE(saved.has_value());
    // The picker was opened with alpha 0x80, so 255 can only come from the typed code.
    EXPECT_EQ(saved->alpha(), 255) << "a typed code is opaque";
    EXPECT_EQ(saved->hue(), 0) << "the left end of the strip is hue 0";
    const QColor typed = QColor::fromRgba(0xFFAB12CDu);
    // Saturation and value pass through whole-number colour channels on the way, hence the small
    // tolerance.
    EXPECT_NEAR(saved->saturationF(), typed.saturationF(), 0.01);
    EXPECT_NEAR(saved->valueF(), typed.valueF(), 0.01);
}

TEST_F(ColourPickerTest, FiveDigitsChangeNothingAndAlphaSurvivesSquareAndStrip)
{
    auto answer = open(QColor::fromRgba(0x40FF0000u));
    hex()->selectAll();
    // Five digits are not yet a colour. The current one stays, and with it the alpha of 0x40
    // checked at the end.
    QTest::keyClicks(hex(), "00FF0");
    QWidget* field = part("colourField");
    // Far beyond the square's bottom right: full saturation, no value.
    QTest::mousePress(field, Qt::LeftButton, Qt::NoModifier, QPoint(field->width() / 2, field->height() / 2));
    QTest::mouseMove(field, QPoint(field->width() + 200, field->height() + 200));
    // Built by hand so that the event carries both a position outside the square and the held left
    // button, as in a real drag.
    QMouseEvent drag(QEvent::MouseMove, QPointF(field->width() + 200, field->height() + 200),
                     field->mapToGlobal(QPointF(field->width() + 200, field->height() + 200)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &drag);
    QTest::mouseRelease(field, Qt::LeftButton);
    // A value of zero is black, whatever the hue and saturation.
    EXPECT_EQ(hex()->text(), QStringLiteral("000000"));
    // Then the top left corner pinned from outside: white.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(-50, -50), field->mapToGlobal(QPointF(-50, -50)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &press);
    EXPECT_EQ(hex()->text(), QStringLiteral("FFFFFF"));
    // The strip past its right edge is hue 360, red again.
    QWidget* strip = part("colourHue");
    // Goes to the top right corner first, for full saturation and value. From the white set above,
    // a change of hue would not be visible.
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(field->width() - 1, 0));
    QMouseEvent beyond(QEvent::MouseButtonPress, QPointF(strip->width() + 80, 5),
                       strip->mapToGlobal(QPointF(strip->width() + 80, 5)), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(strip, &beyond);
    const auto saved = save(answer);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->alpha(), 0x40) << "the initial alpha is kept without a typed code";
    EXPECT_EQ(saved->red(), 255);
    // The click lands on the last pixel inside the square, so saturation may fall just short of
    // full and leave a trace of green and blue.
    EXPECT_LE(saved->green(), 2);
    EXPECT_LE(saved->blue(), 2);
}

TEST_F(ColourPickerTest, CancelEscapeAndAClickBesideTheCardAnswerNone)
{
    enum class Way { cancel, escape, outside };
    for (const Way way : {Way::cancel, Way::escape, Way::outside}) {
        auto answer = open(QColor(Qt::blue));
        ASSERT_NE(picker(), nullptr);
        hex()->selectAll();
        // Changes the colour before leaving, so an answer of none shows that the change is thrown
        // away.
        QTest::keyClicks(hex(), "112233");
        if (way == Way::cancel)
            tap(part("colourCancel"));
        else if (way == Way::escape)
            QTest::keyClick(picker(), Qt::Key_Escape);
        else
            QTest::mouseClick(picker(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        ASSERT_TRUE(tests::settles(answer));
        EXPECT_EQ(answer.result(), std::nullopt) << int(way);
        // The next round opens another picker over the same window, so the old one must be gone or
        // picker() could find it instead.
        EXPECT_TRUE(tests::waitUntil([this] { return picker() == nullptr; }));
    }
}

}  // namespace
}  // namespace kestu
