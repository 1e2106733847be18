/*
 * Converts review scores between the wire form, half-point steps, labels and star fills, and
 * averages shop reviews. Steps are the common form: reviewScoreSteps produces them from a message,
 * and the label, wire and star functions take them.
 */
#include "app/protocol/review.h"

#include <algorithm>
#include <cmath>

#include "app/protocol/word_table.h"
#include "kestu_review.pb.h"

namespace kestu {

WorkKind workKindOf(std::string_view kind)
{
    static constexpr std::array<WordEntry<WorkKind>, 7> table{{
        {"book", WorkKind::book},
        {"film", WorkKind::film},
        {"series", WorkKind::series},
        {"anime", WorkKind::anime},
        {"manga", WorkKind::manga},
        {"music", WorkKind::music},
        {"game", WorkKind::game},
    }};
    return wordToValue(kind, table, WorkKind::other);
}

int reviewScoreSteps(std::int32_t rating, bool ratingHalf)
{
    // Widened to 64 bits before doubling, so an extreme rating cannot overflow ahead of the clamp.
    // A rating of 8 with the half flag gives 15 steps, which is 7.5.
    const std::int64_t steps = std::int64_t(rating) * 2 - (ratingHalf ? 1 : 0);
    return int(std::clamp<std::int64_t>(steps, 0, kMaxScoreSteps));
}

int reviewScoreSteps(const WorkReview& review) { return reviewScoreSteps(review.rating(), review.rating_half()); }

QString reviewScoreLabel(int steps)
{
    steps = std::clamp(steps, 0, kMaxScoreSteps);
    QString label = QString::number(steps / 2);
    if (steps % 2 == 1)
        label += QStringLiteral(".5");
    return label + QStringLiteral("/10");
}

WireRating wireRatingOf(int steps)
{
    steps = std::clamp(steps, 0, kMaxScoreSteps);
    // Rounding up undoes the "less one" of reviewScoreSteps: 15 steps become rating 8 with the
    // half flag.
    return {(steps + 1) / 2, steps % 2 == 1};
}

std::array<int, 5> starQuarters(int steps)
{
    std::array<int, 5> quarters{};
    // Each star takes what the stars before it left over: 15 steps fill 4, 4, 4, 3, 0.
    for (int i = 0; i < 5; ++i)
        quarters[std::size_t(i)] = std::clamp(steps - 4 * i, 0, 4);
    return quarters;
}

std::int32_t typedYear(const QString& text)
{
    bool ok = false;
    const int year = text.trimmed().toInt(&ok);
    return ok && year >= 1000 && year <= 2100 ? year : 0;
}

ReviewTotals reviewTotalsOf(const google::protobuf::RepeatedPtrField<Review>& reviews)
{
    ReviewTotals totals;
    for (const Review& review : reviews) {
        ++totals.count;
        totals.starSum += review.rating();
    }
    return totals;
}

std::optional<double> averageStars(std::int64_t count, std::int64_t starSum)
{
    if (count <= 0)
        return std::nullopt;
    // Scaling by 10 around the rounding keeps one decimal: 14 stars over 3 reviews give 4.7.
    return std::round(double(starSum) / double(count) * 10.0) / 10.0;
}

}  // namespace kestu
