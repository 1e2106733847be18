// The shared-place chat text, the geocoder's features as places, and the
// small rules every place control agrees on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/places/place_text.h"

namespace kestu::places {
namespace {

using Json = nlohmann::ordered_json;

// The configuration is shared by the whole process. It is reset before a test so that the defaults
// hold, and after it so that a changed host or endpoint does not reach the next one.
class PlaceTextTest : public ::testing::Test {
protected:
    void SetUp() override { PlacesConfig::reset(); }
    void TearDown() override { PlacesConfig::reset(); }
};

TEST_F(PlaceTextTest, ASharedPlaceIsTwoLinesAndReadsBack)
{
    // The link gives latitude before longitude, the reverse of GeoJSON. Both values have four
    // decimals, so the five written ones lose nothing and the place reads back unchanged.
    const QString text = locationMessage(makePlace(QStringLiteral("Red Square"), 55.7539, 37.6208));
    EXPECT_EQ(text, QStringLiteral("Red Square\nhttps://www.openstreetmap.org/#map=16/55.75390/37.62080"));
    const auto place = placeFromMessage(text);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->name(), "Red Square");
    EXPECT_DOUBLE_EQ(place->latitude(), 55.7539);
    EXPECT_DOUBLE_EQ(place->longitude(), 37.6208);
}

TEST_F(PlaceTextTest, CoordinatesAreRoundedToFiveDecimalsWithTheirSign)
{
    // In -33.856789 the sixth decimal is 9, so the fifth goes up from 8 to 9. The tiny negative
    // longitude rounds to zero but keeps its minus sign.
    EXPECT_EQ(locationMessage(makePlace(QStringLiteral("S"), -33.856789, -0.000004)),
              QStringLiteral("S\nhttps://www.openstreetmap.org/#map=16/-33.85679/-0.00000"));
    EXPECT_EQ(coordinateName(1.5, -170), QStringLiteral("1.50000, -170.00000"));
}

TEST_F(PlaceTextTest, OnlyTheExactFormIsAPlace)
{
    const QString link = QStringLiteral("https://www.openstreetmap.org/#map=16/55.75390/37.62080");
    // One code point over the limit of 120 that the next test accepts.
    const QString name121 = QString(121, u'a');
    // The cases stay close to a valid message, so each refusal points at one rule. A trailing line
    // feed counts as a third, empty line. Port 443 is refused although it is the default for
    // https, and 1e1 although it would be 10 and within range.
    const struct {
        const char* why;
        QString text;
    } cases[] = {
        {"three lines", QStringLiteral("Red Square\n") + link + QStringLiteral("\nmore")},
        {"a trailing line feed", QStringLiteral("Red Square\n") + link + u'\n'},
        {"one line", link},
        {"a blank first line", QStringLiteral("   \n") + link},
        {"121 code points", name121 + u'\n' + link},
        {"plain http", QStringLiteral("R\nhttp://www.openstreetmap.org/#map=16/55.75390/37.62080")},
        {"another host", QStringLiteral("R\nhttps://openstreetmap.org/#map=16/55.75390/37.62080")},
        {"a port", QStringLiteral("R\nhttps://www.openstreetmap.org:443/#map=16/55.75390/37.62080")},
        {"user information", QStringLiteral("R\nhttps://me@www.openstreetmap.org/#map=16/55.75390/37.62080")},
        {"another path", QStringLiteral("R\nhttps://www.openstreetmap.org/map#map=16/55.75390/37.62080")},
        {"no path", QStringLiteral("R\nhttps://www.openstreetmap.org#map=16/55.75390/37.62080")},
        {"a query", QStringLiteral("R\nhttps://www.openstreetmap.org/?a=1#map=16/55.75390/37.62080")},
        {"an empty query", QStringLiteral("R\nhttps://www.openstreetmap.org/?#map=16/55.75390/37.62080")},
        {"another zoom", QStringLiteral("R\nhttps://www.openstreetmap.org/#map=15/55.75390/37.62080")},
        {"a fourth part", QStringLiteral("R\nhttps://www.openstreetmap.org/#map=16/55.75390/37.62080/1")},
        {"latitude 90.5", QStringLiteral("R\nhttps://www.openstreetmap.org/#map=16/90.5/37.62080")},
        {"longitude -180.5", QStringLiteral("R\nhttps://www.openstreetmap.org/#map=16/10/-180.5")},
        {"not a number", QStringLiteral("R\nhttps://www.openstreetmap.org/#map=16/nan/10")},
        {"an exponent", QStringLiteral("R\nhttps://www.openstreetmap.org/#map=16/1e1/10")},
        {"empty", QString()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(placeFromMessage(c.text)) << c.why;
}

TEST_F(PlaceTextTest, TheNameKeepsItsBlanksAndTheBoundsAreIncluded)
{
    // Both limits belong to the range, and 180 is kept as it is, not folded to -180. Whole numbers
    // are read too, so five decimals are the written form and not a condition for reading. The
    // leading blanks stay in the name.
    const auto place = placeFromMessage(QStringLiteral("  Pier 39\nhttps://www.openstreetmap.org/#map=16/-90/180"));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->name(), "  Pier 39");
    EXPECT_EQ(place->latitude(), -90);
    EXPECT_EQ(place->longitude(), 180);
    // 120 code points, each outside the basic plane, still count as 120.
    QString astral;
    // This character takes two UTF-16 units, so the name has a QString size of 240. A limit on
    // size() would refuse it; counting code points gives 120.
    for (int i = 0; i < 120; ++i)
        astral += QString::fromUcs4(U"\U0001F5FA");
    EXPECT_TRUE(placeFromMessage(astral + QStringLiteral("\nhttps://www.openstreetmap.org/#map=16/1/2")));
}

TEST_F(PlaceTextTest, TheConfiguredWebMapHostIsTheOnlyOneRead)
{
    // Writing and reading use the same configured host. After the change a new message still reads
    // back, while links to the default host stop being places.
    PlacesConfig::setWebMapHost(QStringLiteral("maps.example.org"));
    const PostPlace place = makePlace(QStringLiteral("Here"), 1, 2);
    EXPECT_TRUE(locationMessage(place).endsWith(QStringLiteral("https://maps.example.org/#map=16/1.00000/2.00000")));
    EXPECT_TRUE(placeFromMessage(locationMessage(place)));
    EXPECT_FALSE(placeFromMessage(QStringLiteral("Here\nhttps://www.openstreetmap.org/#map=16/1/2")));
}

TEST_F(PlaceTextTest, LongitudesFoldIntoTheMap)
{
    const struct {
        // Whole turns of 360 are added or taken away until the value lies from -180 up to but not
        // including 180: 540 - 720 = -180 and -725 + 720 = -5. That is why 180 itself becomes
        // -180.
        double in, out;
    } cases[] = {{190, -170}, {-190, 170}, {180, -180}, {-180, -180}, {540, -180}, {37.5, 37.5}, {-725, -5}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(normalizeLongitude(c.in), c.out) << c.in;
    // Latitude does not wrap round like longitude; it is cut off at 85 degrees on both sides.
    EXPECT_EQ(mapLatitude(89), 85);
    EXPECT_EQ(mapLatitude(-89), -85);
}

// The default coordinates are longitude first, as GeoJSON has them, so latitude is the second
// number.
Json placeFeature(Json properties, Json coordinates = Json::array({37.6208, 55.7539}))
{
    return Json{{"type", "Feature"},
                {"geometry", {{"type", "Point"}, {"coordinates", std::move(coordinates)}}},
                {"properties", std::move(properties)}};
}

TEST_F(PlaceTextTest, FeaturesBecomeATitleAndADetail)
{
    // The title is the first one present of name, street with house number, city and country. The
    // detail lists the remaining parts without repeats: in the full set the state Paris equals the
    // city and appears once. Blanks around a street are trimmed, and a house number may be a
    // number or text.
    const struct {
        const char* why;
        Json properties;
        const char* name;
        const char* detail;
    } cases[] = {
        {"city and country", {{"city", "Moscow"}, {"country", "Russia"}}, "Moscow", "Russia"},
        {"name equal to the city", {{"name", "Moscow"}, {"city", "Moscow"}, {"country", "Russia"}}, "Moscow", "Russia"},
        {"street line",
         {{"street", " Baker Street "}, {"housenumber", "221B"}, {"city", "London"}, {"state", "England"}},
         "Baker Street 221B",
         "London, England"},
        {"the full set",
         {{"name", "Eiffel Tower"},
          {"street", "Avenue Gustave Eiffel"},
          {"housenumber", 5},
          {"city", "Paris"},
          {"state", "Paris"},
          {"country", "France"}},
         "Eiffel Tower",
         "Avenue Gustave Eiffel 5, Paris, France"},
        {"country only", {{"country", "Japan"}}, "Japan", ""},
    };
    for (const auto& c : cases) {
        const auto hit = placeHit(placeFeature(c.properties));
        ASSERT_TRUE(hit) << c.why;
        EXPECT_EQ(hit->place.name(), c.name) << c.why;
        EXPECT_EQ(hit->detail, QString::fromUtf8(c.detail)) << c.why;
        EXPECT_DOUBLE_EQ(hit->place.latitude(), 55.7539) << c.why;
        EXPECT_DOUBLE_EQ(hit->place.longitude(), 37.6208) << c.why;
    }
}

TEST_F(PlaceTextTest, UnusableFeaturesGiveNothing)
{
    // A good name on its own, so those cases fail by their geometry. A state alone is no title,
    // although it may appear in a detail. Longitude -181 is refused here, not folded as a tap on
    // the map would be.
    const Json named = {{"name", "X"}};
    const struct {
        const char* why;
        Json feature;
    } cases[] = {
        {"no name at all", placeFeature({{"state", "Bavaria"}})},
        {"one coordinate", placeFeature(named, Json::array({1}))},
        {"text coordinates", placeFeature(named, Json::array({"1", "2"}))},
        {"latitude past the pole", placeFeature(named, Json::array({10, 91}))},
        {"longitude past the antimeridian", placeFeature(named, Json::array({-181, 10}))},
        {"geometry not an object", Json{{"geometry", 1}, {"properties", named}}},
        {"no properties", Json{{"geometry", {{"coordinates", {1, 2}}}}}},
        {"not an object", Json::array({1, 2})},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(placeHit(c.feature)) << c.why;
}

TEST_F(PlaceTextTest, ALongGeocoderNameIsCutSoTheSharedTextStillReads)
{
    const QString longName = QString(300, u'x');
    const auto hit = placeHit(placeFeature({{"name", longName.toStdString()}}));
    ASSERT_TRUE(hit);
    // size() counts bytes, which equals code points for this ASCII name. The cut lands on the
    // limit for reading a shared place; 121 would make the message unreadable as one.
    EXPECT_EQ(hit->place.name().size(), 120u);
    EXPECT_TRUE(placeFromMessage(locationMessage(hit->place)));
}

TEST_F(PlaceTextTest, AnswerBodiesThatCannotBeUsedFailTheLookUp)
{
    QByteArray deep = QByteArray(40, '[') + QByteArray(40, ']');
    // The padding alone is as long as the limit, so the JSON around it takes the body over. It is
    // otherwise a valid answer with an empty list.
    QByteArray huge = R"({"features":[],"pad":")" + QByteArray(kMaxGeocoderBytes, 'a') + R"("})";
    const struct {
        const char* why;
        QByteArray body;
    } cases[] = {
        {"not JSON", "<html>"},
        {"a list", "[]"},
        {"no features", R"({"type":"FeatureCollection"})"},
        {"features not a list", R"({"features":{}})"},
        {"nested too deep", R"({"features":[)" + deep + "]}"},
        {"over 2 MiB", huge},
    };
    // A body that is unusable as a whole throws, so the caller can tell a failed look-up from one
    // that found nothing.
    for (const auto& c : cases)
        EXPECT_THROW(parseGeocoderBody(c.body), PlaceLookupError) << c.why;

    // One bad feature does not spoil the rest: the second has a single coordinate and is left out,
    // and the others keep their order. The last has no name and takes its city, B, with latitude 3
    // from [4,3].
    const QByteArray good =
        R"({"features":[{"geometry":{"coordinates":[2,1]},"properties":{"name":"A"}},)"
        R"({"geometry":{"coordinates":[2]},"properties":{"name":"skipped"}},)"
        R"({"geometry":{"coordinates":[4,3]},"properties":{"city":"B"}}]})";
    const auto hits = parseGeocoderBody(good);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].place.name(), "A");
    EXPECT_EQ(hits[1].place.name(), "B");
    EXPECT_EQ(hits[1].place.latitude(), 3);
}

TEST_F(PlaceTextTest, TheReverseEndpointSitsBesideTheSearchOne)
{
    // The last path segment is replaced whatever it is called, and a slash after it is ignored, so
    // /api/ gives /reverse and not /api/reverse. Leading segments and the port stay.
    const struct {
        const char* search;
        const char* reverse;
    } cases[] = {
        {"https://geo.example/api/", "https://geo.example/reverse"},
        {"https://geo.example/api", "https://geo.example/reverse"},
        {"https://geo.example/v1/search", "https://geo.example/v1/reverse"},
        {"http://127.0.0.1:9/geocoder/api", "http://127.0.0.1:9/geocoder/reverse"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reverseEndpoint(QUrl(QString::fromUtf8(c.search))).toString(), QString::fromUtf8(c.reverse));
}

TEST_F(PlaceTextTest, GivenParametersReplaceTheEndpointsOwn)
{
    // The endpoint's own limit=3 gives way to 14, while lang=de is kept. The plus sign has to be
    // sent as %2B, since a bare one in a query is commonly read as a blank, and a bare ampersand
    // would split the value.
    const QUrl url = lookupUrl(QUrl(QStringLiteral("https://geo.example/api/?lang=de&limit=3")),
                               {{QStringLiteral("q"), QStringLiteral("a+b & c")}, {QStringLiteral("limit"), QStringLiteral("14")}});
    EXPECT_EQ(url.query(QUrl::FullyEncoded), QStringLiteral("lang=de&q=a%2Bb%20%26%20c&limit=14"));
}

TEST_F(PlaceTextTest, TextsFollowTheInterfaceLanguage)
{
    EXPECT_EQ(placeText(PlaceText::searchFailed, QStringLiteral("ru")), QStringLiteral("Поиск мест недоступен"));
    // A language without its own text falls back to English.
    EXPECT_EQ(placeText(PlaceText::searchFailed, QStringLiteral("de")), QStringLiteral("Place search is unavailable"));
    EXPECT_EQ(placeText(PlaceText::addLocation, QStringLiteral("en")), QStringLiteral("Add location"));
}

TEST_F(PlaceTextTest, OnlySafeServiceAddressesAreTaken)
{
    EXPECT_TRUE(PlacesConfig::isUsableAddress(QUrl(QStringLiteral("https://tiles.example/0/0/0.png"))));
    EXPECT_TRUE(PlacesConfig::isUsableAddress(QUrl(QStringLiteral("http://127.0.0.1:8765/tiles/0/0/0.png"))));
    // Plain http is taken for the loopback address above but not for another host.
    EXPECT_FALSE(PlacesConfig::isUsableAddress(QUrl(QStringLiteral("http://tiles.example/0/0/0.png"))));
    EXPECT_FALSE(PlacesConfig::isUsableAddress(QUrl(QStringLiteral("file:///etc/passwd"))));

    // The two variables are judged separately: the tile address is plain http to another host, so
    // the default template stays, while the loopback geocoder is accepted.
    qputenv("KESTU_PLACES_TILES", "http://tiles.example/{z}/{x}/{y}.png");
    qputenv("KESTU_PLACES_GEOCODER", "http://127.0.0.1:9/geocoder/api");
    PlacesConfig::loadFromEnvironment();
    // Removed right after loading, because the environment belongs to the process and TearDown
    // resets just the configuration.
    qunsetenv("KESTU_PLACES_TILES");
    qunsetenv("KESTU_PLACES_GEOCODER");
    EXPECT_EQ(PlacesConfig::tileTemplate(), QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
    EXPECT_EQ(PlacesConfig::searchEndpoint(), QUrl(QStringLiteral("http://127.0.0.1:9/geocoder/api")));
}

}  // namespace
}  // namespace kestu::places
