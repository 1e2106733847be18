// Text is drawn at the program's one text scale; icon glyphs are not text.
#include <gtest/gtest.h>

#include <vector>

#include <QtGui/QFontMetricsF>
#include <QtWidgets/QLineEdit>

#include "app/theme/text_scale.h"
#include "app/widgets/icons.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/inset_field.h"

namespace kestu {
namespace {

// The scale is shared by the whole program. The destructor puts it back even when an ASSERT has
// ended a test early.
class TextScaleTest : public ::testing::Test {
protected:
    ~TextScaleTest() override { setTextScale(textScaleFor(1)); }
};

TEST_F(TextScaleTest, NominalSizesAreDrawnAtEightyFivePercentByDefault)
{
    EXPECT_DOUBLE_EQ(textScale(), 0.85);
    struct Case {
        double nominal;
        int drawn;
    };
    // Nominal size times 0.85, rounded: 15 gives 12.75 and so 13, 17 gives 14.45 and so 14. The
    // last case would round to 0 and is held at 1.
    for (const Case c : std::vector<Case>{{11, 9}, {12, 10}, {13, 11}, {15, 13}, {17, 14}, {20, 17}, {0.5, 1}})
        EXPECT_EQ(textPx(c.nominal), c.drawn) << c.nominal;
    EXPECT_EQ(cssFontSize(14), QStringLiteral("font-size: 12px"));

    setTextScale(textScaleFor(1.25));
    // The factor is now 1.25 * 0.85 = 1.0625, so 15 becomes 15.94 and is drawn at 16.
    EXPECT_EQ(textPx(15), 16);
    EXPECT_EQ(cssFontSize(14), QStringLiteral("font-size: 15px"));
}

TEST_F(TextScaleTest, AControlsTextFollowsTheScale)
{
    InsetField small(InsetField::Options{});
    ASSERT_NE(small.lineEdit(), nullptr);
    EXPECT_EQ(small.lineEdit()->font().pixelSize(), 14);  // 16 nominal
    EXPECT_EQ(kit::sizedFont(small.font(), 15, 600, 0).pixelSize(), 13);
    const int smallHeight = small.sizeHint().height();

    // `small` keeps the font it was built with, which lets both sizes be compared: 16 * 1.275 =
    // 20.4 gives 20 against 14, about 1.43 times as much.
    setTextScale(textScaleFor(1.5));
    InsetField large(InsetField::Options{});
    EXPECT_EQ(large.lineEdit()->font().pixelSize(), 20);
    // The field grows with its text, as it is measured from it.
    EXPECT_GT(QFontMetricsF(large.lineEdit()->font()).height(), QFontMetricsF(small.lineEdit()->font()).height() * 1.3);
    EXPECT_GT(large.sizeHint().height(), smallHeight);
}

TEST_F(TextScaleTest, IconGlyphsKeepTheirSize)
{
    // Scaled like text, a 24 px glyph would shrink to 20 at 0.85.
    for (const double scale : {0.85, 1.7}) {
        setTextScale(scale);
        EXPECT_EQ(iconFont(24).pixelSize(), 24) << scale;
        EXPECT_EQ(iconFont(13).pixelSize(), 13) << scale;
    }
}

}  // namespace
}  // namespace kestu
