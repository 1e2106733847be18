/*
 * Checks the functions that turn a review's stored values into what the user sees, and the star
 * control that sets a score. Most cases are rows of tables: a catalogue key and kind give a source
 * name and link, a stored rating gives its label, stars and colour, and a tap gives a new score.
 * Scores meet in one unit, steps from 0 to 20, where a step is half a point out of ten and a
 * quarter of a star. The last test clicks on a real widget to join the tap rule to the change
 * callback.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtTest/QTest>

#include "app/l10n/app_localizations.h"
#include "app/reviews/review_kinds.h"
#include "kestu_review.pb.h"

namespace kestu {
namespace {

// One key and kind with the source expected for them. A null name says that no source may be
// found, and url is then not read.
struct SourceCase {
    const char* key;
    const char* kind;
    const char* name;  // null: no source
    const char* url;
};

class CatalogueSourceTable : public ::testing::TestWithParam<SourceCase> {};

TEST_P(CatalogueSourceTable, NamesAndLinksTheSource)
{
    const SourceCase& c = GetParam();
    const auto source = catalogueSource(QString::fromUtf8(c.key), QString::fromUtf8(c.kind));
    if (!c.name) {
        // The text after << is evaluated just when the check fails, which is when source has a
        // value, so reading it is allowed.
        EXPECT_FALSE(source.has_value()) << source->url.toString().toStdString();
        return;
    }
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->name, QString::fromUtf8(c.name));
    EXPECT_EQ(source->url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.url));
}

// The part before the colon picks the service, and the kind picks the path or rules the pair out:
// kitsu:7442 links to /anime/ for anime and gives nothing for film, while wd accepts even the kind
// "whatever". Prefixes are case-sensitive. An empty id, or one with a second colon, a space, a
// slash or a letter outside ASCII, gives no source, so such text does not get into a link.
INSTANTIATE_TEST_SUITE_P(
    Keys, CatalogueSourceTable,
    ::testing::Values(
        SourceCase{"gb:abc_1-Z", "book", "Google Books", "https://books.google.com/books?id=abc_1-Z"},
        SourceCase{"ol:OL45W", "film", "Open Library", "https://openlibrary.org/works/OL45W"},
        SourceCase{"tvmaze:82", "series", "TVmaze", "https://www.tvmaze.com/shows/82"},
        SourceCase{"kitsu:7442", "anime", "Kitsu", "https://kitsu.app/anime/7442"},
        SourceCase{"kitsu:12", "manga", "Kitsu", "https://kitsu.app/manga/12"},
        SourceCase{"kitsu:7442", "film", nullptr, nullptr},
        SourceCase{"shiki:5114", "anime", "Shikimori", "https://shikimori.one/animes/5114"},
        SourceCase{"shiki:2", "manga", "Shikimori", "https://shikimori.one/mangas/2"},
        SourceCase{"apple:1", "film", "Apple", "https://itunes.apple.com/us/movie/id1"},
        SourceCase{"apple:1", "music", nullptr, nullptr},
        SourceCase{"tmdb:603", "film", "TMDB", "https://www.themoviedb.org/movie/603"},
        SourceCase{"tmdb:1399", "series", "TMDB", "https://www.themoviedb.org/tv/1399"},
        SourceCase{"tmdb:603", "book", nullptr, nullptr},
        SourceCase{"kp:301", "film", "Кинопоиск", "https://www.kinopoisk.ru/film/301/"},
        SourceCase{"wiki-ru:42", "film", "Wikipedia", "https://ru.wikipedia.org/?curid=42"},
        SourceCase{"wiki-en:42", "film", "Wikipedia", "https://en.wikipedia.org/?curid=42"},
        SourceCase{"wiki-en:42", "series", nullptr, nullptr},
        SourceCase{"mb:f5093c06", "music", "MusicBrainz", "https://musicbrainz.org/release-group/f5093c06"},
        SourceCase{"itunes-track:99", "music", "iTunes", "https://itunes.apple.com/us/song/id99"},
        SourceCase{"itunes:77", "music", "iTunes", "https://music.apple.com/us/album/77"},
        SourceCase{"itunes:77", "film", nullptr, nullptr},
        SourceCase{"audiodb:3", "music", "TheAudioDB", "https://www.theaudiodb.com/album/3"},
        SourceCase{"steam:620", "game", "Steam", "https://store.steampowered.com/app/620/"},
        SourceCase{"igdb:portal", "game", "IGDB", "https://www.igdb.com/games/portal"},
        SourceCase{"igdb:portal", "film", nullptr, nullptr},
        SourceCase{"wd:Q42", "book", "Wikidata", "https://www.wikidata.org/wiki/Q42"},
        SourceCase{"wd:Q42", "whatever", "Wikidata", "https://www.wikidata.org/wiki/Q42"},
        // Keys of another shape.
        SourceCase{"tmdb603", "film", nullptr, nullptr},
        SourceCase{"tmdb:", "film", nullptr, nullptr},
        SourceCase{"tmdb:6:03", "film", nullptr, nullptr},
        SourceCase{"tmdb:60 3", "film", nullptr, nullptr},
        SourceCase{"wd:Qé", "book", nullptr, nullptr},
        SourceCase{"wd:../x", "book", nullptr, nullptr},
        SourceCase{"TMDB:603", "film", nullptr, nullptr},
        SourceCase{"imdb:tt1", "film", nullptr, nullptr},
        SourceCase{"", "film", nullptr, nullptr}));

TEST(CatalogueSource, HostsAreConfiguration)
{
    CatalogueHosts hosts;
    hosts.tmdb = QStringLiteral("films.example.test");
    setCatalogueHosts(hosts);
    const auto source = catalogueSource(QStringLiteral("tmdb:603"), QStringLiteral("film"));
    // The hosts are process-wide. They are put back before the first check, because a failing
    // ASSERT leaves the test at once and would carry the changed host into later tests.
    setCatalogueHosts(CatalogueHosts{});
    ASSERT_TRUE(source);
    EXPECT_EQ(source->url.toString(), QStringLiteral("https://films.example.test/movie/603"));
}

TEST(ReviewKinds, NamesAndIconsWithTheirFallback)
{
    // The strings are looked up for English directly, so the result does not depend on the
    // application's current language.
    const AppLocalizations l10n = lookupAppLocalizations(Locale{"en", {}, {}});
    EXPECT_EQ(reviewKindName(l10n, QStringLiteral("book")), QStringLiteral("Book"));
    EXPECT_EQ(reviewKindName(l10n, QStringLiteral("game")), QStringLiteral("Game"));
    // An unknown kind is shown by its raw name and with the star icon, so a review of a kind this
    // client does not know can still be displayed.
    EXPECT_EQ(reviewKindName(l10n, QStringLiteral("podcast")), QStringLiteral("podcast"));
    EXPECT_EQ(reviewKindIcon(QStringLiteral("podcast")), ReviewIcons::star);
    EXPECT_EQ(reviewKindIcon(QStringLiteral("game")), Icons::sportsEsports);
    for (const QString& kind : reviewKinds()) {
        EXPECT_TRUE(isReviewKind(kind));
        // The star is the fallback, so a kind added to reviewKinds() without an icon of its own
        // fails here.
        EXPECT_NE(reviewKindIcon(kind), ReviewIcons::star) << kind.toStdString();
    }
    EXPECT_FALSE(isReviewKind(QStringLiteral("Book")));
}

// A stored rating and what is derived from it. quarters holds the filled quarters of the five
// stars, 0 to 4 each, and adds up to steps; band is the colour as alpha, red, green and blue.
struct ScoreCase {
    std::int32_t rating;
    bool half;
    int steps;
    const char* label;
    std::array<int, 5> quarters;
    QRgb band;
};

class ScoreTable : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreTable, StepsLabelStarsAndBand)
{
    const ScoreCase& c = GetParam();
    WorkReview review;
    review.set_rating(c.rating);
    review.set_rating_half(c.half);
    // Steps are twice the rating, less one when half is set: 8 with half gives 15, or 7.5. The
    // label, the stars and the colour are all taken from this one number.
    const int steps = reviewScoreSteps(review);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(reviewScoreLabel(steps), QString::fromUtf8(c.label));
    EXPECT_EQ(starQuarters(steps), c.quarters);
    EXPECT_EQ(reviewScoreColor(steps).rgba(), c.band);
}

// Stars fill from the first: 17 steps are four full stars and one quarter. The first colour is
// seen up to 7 steps, the second from 12 to 17 and the third from 18. A half flag on rating 0
// would give -1 and is held to 0.
INSTANTIATE_TEST_SUITE_P(
    Scores, ScoreTable,
    ::testing::Values(ScoreCase{0, false, 0, "0/10", {0, 0, 0, 0, 0}, 0xFFE05A5A},
                      ScoreCase{1, true, 1, "0.5/10", {1, 0, 0, 0, 0}, 0xFFE05A5A},
                      ScoreCase{4, true, 7, "3.5/10", {4, 3, 0, 0, 0}, 0xFFE05A5A},
                      ScoreCase{6, false, 12, "6/10", {4, 4, 4, 0, 0}, 0xFFF2A93B},
                      ScoreCase{8, true, 15, "7.5/10", {4, 4, 4, 3, 0}, 0xFFF2A93B},
                      ScoreCase{9, true, 17, "8.5/10", {4, 4, 4, 4, 1}, 0xFFF2A93B},
                      ScoreCase{9, false, 18, "9/10", {4, 4, 4, 4, 2}, 0xFF34B36B},
                      ScoreCase{10, false, 20, "10/10", {4, 4, 4, 4, 4}, 0xFF34B36B},
                      // Out of range on the wire: held to 0..20 everywhere.
                      ScoreCase{40, false, 20, "10/10", {4, 4, 4, 4, 4}, 0xFF34B36B},
                      ScoreCase{-3, true, 0, "0/10", {0, 0, 0, 0, 0}, 0xFFE05A5A},
                      ScoreCase{0, true, 0, "0/10", {0, 0, 0, 0, 0}, 0xFFE05A5A}));

// A tap at x within the star numbered index from 0, with the score before it and the score
// expected after it.
struct TapCase {
    int index;
    double x;
    bool rtl;
    int current;
    int expected;
};

class StarTapTable : public ::testing::TestWithParam<TapCase> {};

TEST_P(StarTapTable, GivesTheQuarterHit)
{
    const TapCase& c = GetParam();
    // With a star 20 wide a quarter is 5. Index 2 and x 10 fall in the third quarter, so the score
    // is 2 * 4 + 3 = 11. Right to left the quarters count from the other side, so x 19 is the
    // first. A tap that hits the current score gives 0.
    EXPECT_EQ(Stars::tappedValue(c.index, c.x, 20, c.rtl, c.current), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Taps, StarTapTable,
                         ::testing::Values(TapCase{0, 1, false, 0, 1},    // left quarter of the first star
                                           TapCase{0, 1, false, 1, 0},    // the same quarter again clears
                                           TapCase{0, 19, false, 0, 4},   // its right quarter
                                           TapCase{0, 20, false, 0, 4},   // the edge stays in the star
                                           TapCase{2, 10, false, 0, 11},  // third star, third quarter
                                           TapCase{4, 19.9, false, 20, 0},
                                           TapCase{4, 19.9, false, 7, 20},
                                           TapCase{0, 1, true, 0, 4},     // right to left: left quarter is the last
                                           TapCase{0, 19, true, 0, 1}));

TEST(Stars, TapsOnTheWidgetSetTheScoreAndClearIt)
{
    Stars stars(0, 20);
    int last = -1;
    stars.setOnChanged([&](int value) {
        last = value;
        // The handler writes the score back into the widget. The second click clears because the
        // widget then holds 1, the value that click hits.
        stars.setValue(value);
    });
    // The widget is in no layout, so it is given its natural size by hand for the click positions
    // to fall on the stars.
    stars.resize(stars.sizeHint());
    QTest::mouseClick(&stars, Qt::LeftButton, {}, QPoint(2, 10));
    EXPECT_EQ(last, 1);
    QTest::mouseClick(&stars, Qt::LeftButton, {}, QPoint(2, 10));
    EXPECT_EQ(last, 0);
    stars.setLayoutDirection(Qt::RightToLeft);
    // Right to left the first star stands at the right end.
    QTest::mouseClick(&stars, Qt::LeftButton, {}, QPoint(81, 10));
    EXPECT_EQ(last, 4);
    stars.setEditable(false);
    // -1 is not a possible score, so finding it unchanged shows that the callback did not run.
    last = -1;
    QTest::mouseClick(&stars, Qt::LeftButton, {}, QPoint(2, 10));
    EXPECT_EQ(last, -1);
}

}  // namespace
}  // namespace kestu
