// Rules around the review messages: the half-point score of work reviews, the
// typed year, and the average of a product's shop reviews.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <QtCore/QString>
#include <google/protobuf/repeated_field.h>

namespace kestu {
class Review;
class WorkReview;

enum class WorkKind { book, film, series, anime, manga, music, game, other };
WorkKind workKindOf(std::string_view kind);

// A work review's score in half points ("steps", 0..20): `rating` × 2, less one
// when `ratingHalf` is set; kept within 0..20 whatever the server sends.
inline constexpr int kMaxScoreSteps = 20;
int reviewScoreSteps(std::int32_t rating, bool ratingHalf);
int reviewScoreSteps(const WorkReview& review);

// "7.5/10": whole points, ".5" for an odd number of steps, "/10".
QString reviewScoreLabel(int steps);

// The wire form of a score: `rating` = (steps + 1) / 2, `ratingHalf` = odd steps.
struct WireRating {
    std::int32_t rating = 0;
    bool half = false;
    friend bool operator==(const WireRating&, const WireRating&) = default;
};
WireRating wireRatingOf(int steps);

// How full each of the five stars is, in quarters (0..4); a star is 4 steps.
std::array<int, 5> starQuarters(int steps);

// A typed year as sent: a whole number from 1000 to 2100, else 0.
std::int32_t typedYear(const QString& text);

// The shop reviews of a product: their number and the sum of their stars.
struct ReviewTotals {
    std::int64_t count = 0;
    std::int64_t starSum = 0;
    friend bool operator==(const ReviewTotals&, const ReviewTotals&) = default;
};
ReviewTotals reviewTotalsOf(const google::protobuf::RepeatedPtrField<Review>& reviews);

// The average shown for a product: stars / count to one decimal; none while
// there are no reviews.
std::optional<double> averageStars(std::int64_t count, std::int64_t starSum);

}  // namespace kestu
