/*
 * Checks the arithmetic of review scores, which are counted in half points from 0 to 20, along
 * with star filling, typed years and shop averages. Scores go from the wire form to steps and
 * back, and the steps feed the label and the stars.
 */
#include <gtest/gtest.h>

#include "app/protocol/review.h"
#include "kestu_review.pb.h"

namespace kestu {
namespace {

// The half flag takes half a point off the rating: 8 with half is 8 * 2 - 1 = 15 steps, or 7.5.
// Results are held within 0 to 20, and the INT32_MAX row fails if the rating is doubled in 32 bits
// first.
TEST(Reviews, ScoreStepsAndLabel)
{
    struct Case {
        std::int32_t rating;
        bool half;
        int steps;
        const char* label;
    };
    const Case cases[] = {
        {8, true, 15, "7.5/10"},  {0, false, 0, "0/10"},          {0, true, 0, "0/10"},  // never negative
        {1, true, 1, "0.5/10"},   {7, false, 14, "7/10"},         {10, false, 20, "10/10"},
        {11, false, 20, "10/10"},  // never above ten points
        {-3, false, 0, "0/10"},   {INT32_MAX, true, 20, "10/10"}, {INT32_MIN, false, 0, "0/10"},
    };
    for (const Case& c : cases) {
        WorkReview review;
        review.set_rating(c.rating);
        review.set_rating_half(c.half);
        EXPECT_EQ(reviewScoreSteps(review), c.steps) << c.rating << " " << c.half;
        EXPECT_EQ(reviewScoreLabel(reviewScoreSteps(review)), QString::fromLatin1(c.label)) << c.rating;
    }
}

TEST(Reviews, StepsBackToTheWire)
{
    EXPECT_EQ(wireRatingOf(15), (WireRating{8, true}));
    EXPECT_EQ(wireRatingOf(14), (WireRating{7, false}));
    EXPECT_EQ(wireRatingOf(1), (WireRating{1, true}));
    EXPECT_EQ(wireRatingOf(0), (WireRating{0, false}));
    EXPECT_EQ(wireRatingOf(20), (WireRating{10, false}));
    // Every valid step must survive the way to the wire form and back.
    for (int steps = 0; steps <= 20; ++steps) {
        const WireRating wire = wireRatingOf(steps);
        EXPECT_EQ(reviewScoreSteps(wire.rating, wire.half), steps);
    }
}

TEST(Reviews, StarsFillInQuarters)
{
    // Each star holds four steps: 15 fills three stars with 12 and leaves 3 for the fourth.
    EXPECT_EQ(starQuarters(15), (std::array<int, 5>{4, 4, 4, 3, 0}));
    EXPECT_EQ(starQuarters(7), (std::array<int, 5>{4, 3, 0, 0, 0}));
    EXPECT_EQ(starQuarters(0), (std::array<int, 5>{0, 0, 0, 0, 0}));
    EXPECT_EQ(starQuarters(25), (std::array<int, 5>{4, 4, 4, 4, 4}));
}

TEST(Reviews, TypedYear)
{
    // Years from 1000 to 2100 are accepted, both ends included, and 0 stands for refused text.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"999", 0}, {"1000", 1000}, {"2100", 2100}, {"2101", 0}, {" 1984 ", 1984}, {"19a4", 0}, {"", 0}, {"-2000", 0},
    };
    for (const auto& [text, year] : cases)
        EXPECT_EQ(typedYear(QString::fromLatin1(text)), year) << text;
}

TEST(Reviews, ShopReviewAverage)
{
    google::protobuf::RepeatedPtrField<Review> reviews;
    for (int stars : {5, 4, 4})
        reviews.Add()->set_rating(stars);
    const ReviewTotals totals = reviewTotalsOf(reviews);
    EXPECT_EQ(totals, (ReviewTotals{3, 13}));
    // 13 / 3 is 4.33…, rounded to one decimal.
    EXPECT_EQ(averageStars(totals.count, totals.starSum), 4.3);
    // No reviews gives no average, which also avoids dividing by zero.
    EXPECT_EQ(averageStars(0, 0), std::nullopt);
    EXPECT_EQ(averageStars(2, 9), 4.5);
    EXPECT_EQ(workKindOf("anime"), WorkKind::anime);
    EXPECT_EQ(workKindOf("podcast"), WorkKind::other);
}

}  // namespace
}  // namespace kestu
