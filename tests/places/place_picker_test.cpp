// The place picker against a scripted geocoder: search, taps with their
// reverse look-up and its races, failures and the start states.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtTest/QTest>

#include "app/places/place_picker.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/window_modal.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/wait.h"

namespace kestu::places {
namespace {

using tests::FakeClock;
using tests::FakeServer;
using tests::HttpRequest;
using tests::HttpResponse;
using tests::waitUntil;

// The query is whatever follows the first question mark. Without one, indexOf gives -1, so the
// text is taken from position 0 and the whole path is read as a query.
QUrlQuery pickerQueryOf(const HttpRequest& request)
{
    const auto at = request.path.indexOf('?');
    return QUrlQuery(QString::fromUtf8(request.path.mid(at + 1)));
}

// Fully decoded, so a test compares plain text and not percent escapes. A missing key gives an
// empty string, which then fails against the expected value.
QString pickerParam(const HttpRequest& request, const char* key)
{
    return pickerQueryOf(request).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// The features go in between the list brackets as they are. Several must arrive already joined by
// commas, and an empty array makes a valid answer with an empty list.
HttpResponse geoJson(const QByteArray& features)
{
    return HttpResponse{200, {{"Content-Type", "application/json"}}, R"({"type":"FeatureCollection","features":[)" + features + "]}"};
}

// Callers give latitude first, but GeoJSON wants longitude first, so 55.7558, 37.6173 is written
// as [37.6173,55.7558]. Numbers get six significant digits, so a longer value would be rounded and
// miss the 1e-9 comparisons. Names are not escaped: a quote or a backslash in one would break the
// JSON.
QByteArray namedFeature(const char* name, double lat, double lon, const char* city = "")
{
    return QStringLiteral(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[%1,%2]},)"
                          R"("properties":{"name":"%3","city":"%4"}})")
        .arg(lon)
        .arg(lat)
        .arg(QString::fromUtf8(name), QString::fromUtf8(city))
        .toUtf8();
}

// Pickers are locals of the test bodies, so they are gone before TearDown withdraws the tile
// source and before the server and the clock are destroyed.
class PlacePickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlacesConfig::reset();
        // Just the search address is set. Reverse look-ups then arrive at its sibling,
        // /geocoder/reverse, which is the path the tests script and count.
        PlacesConfig::setSearchEndpoint(QUrl(server.httpBase() + QStringLiteral("/geocoder/api")));
        PlacesConfig::setTileTemplate(server.httpBase() + QStringLiteral("/tile?z={z}&x={x}&y={y}"));
        setTileSource(&tiles);
    }

    void TearDown() override
    {
        // The global pointer aims at a member of this fixture, so it has to be cleared before the
        // member dies.
        setTileSource(nullptr);
        PlacesConfig::reset();
    }

    // The picker is really shown, because isVisible() on a child is false while its window is
    // hidden. The fixed size gives the map and the rows a geometry that clicks can hit. The caller
    // owns the result.
    std::unique_ptr<PlacePicker> openPicker(std::optional<PostPlace> initial = std::nullopt)
    {
        auto picker = std::make_unique<PlacePicker>(std::move(initial));
        picker->resize(420, 760);
        picker->show();
        return picker;
    }

    std::vector<HttpRequest> reverseRequests() const { return server.httpRequests("/geocoder/reverse"); }
    std::vector<HttpRequest> searchRequests() const { return server.httpRequests("/geocoder/api"); }

    // Real time passes so that a reply that should not come has had its chance.
    static void letSocketsRun() { waitUntil([] { return false; }, 150); }

    // The tests move this clock by hand, and the look-up delay and the search time limit follow
    // it. Sockets still need real time, so an advance is followed by waitUntil or letSocketsRun
    // before the outcome is read.
    FakeClock clock;
    FakeServer server;
    // Declared before tiles, which takes its path: members are built in this order and destroyed
    // in reverse, so the directory outlasts the tile source.
    QTemporaryDir cache;
    TileSource tiles{cache.path()};
};

TEST_F(PlacePickerTest, WithoutAPlaceItStartsOverTheWorld)
{
    auto picker = openPicker();
    EXPECT_DOUBLE_EQ(picker->map()->zoom(), 3);
    EXPECT_NEAR(picker->map()->center().latitude, 30, 1e-9);
    EXPECT_NEAR(picker->map()->center().longitude, 18, 1e-9);
    EXPECT_FALSE(picker->selectionRow()->isVisible());
    EXPECT_FALSE(picker->map()->marker());
}

// A place given at the start counts as a finished selection: Done can be tapped at once, with no
// look-up and no clock movement.
TEST_F(PlacePickerTest, WithAPlaceItStartsOnItReadyToBeDone)
{
    auto picker = openPicker(makePlace(QStringLiteral("Red Square"), 55.7539, 37.6208));
    EXPECT_DOUBLE_EQ(picker->map()->zoom(), 15);
    EXPECT_NEAR(picker->map()->center().latitude, 55.7539, 1e-9);
    EXPECT_NEAR(picker->map()->center().longitude, 37.6208, 1e-9);
    EXPECT_TRUE(picker->selectionRow()->isVisible());
    EXPECT_TRUE(picker->doneButton()->hasTap());
    std::optional<PostPlace> done;
    // The click is delivered inside mouseClick, so the signal has already arrived when the next
    // line reads the result. No wait is needed.
    QObject::connect(picker.get(), &PlacePicker::done, [&](const PostPlace& place) { done = place; });
    QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->name(), "Red Square");
}

TEST_F(PlacePickerTest, DoneTrailsOnTheLeftRightToLeftAndComesBackWithTheDirection)
{
    auto picker = openPicker(makePlace(QStringLiteral("Red Square"), 55.7539, 37.6208));
    QWidget* row = picker->selectionRow();
    QWidget* done = picker->doneButton();
    // QRect::right() is x + width - 1, hence the extra 1. In a row 400 wide, a button at x 304 and
    // 80 wide has right() 383, and 400 - 383 - 1 leaves the margin of 16.
    EXPECT_EQ(row->width() - done->geometry().right() - 1, 16);
    // No events are processed between the change and the reading of x(), so the button has to be
    // moved within this call and not by a layout pass later on.
    picker->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(done->x(), 16);
    picker->setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(row->width() - done->geometry().right() - 1, 16);
}

TEST_F(PlacePickerTest, ATapAcrossTheAntimeridianIsNamedByItsPointUntilTheLookUpAnswers)
{
    // The answer lies one degree away from the tap on both axes, so a picker that took over the
    // answer's coordinates would fail the checks at the end.
    server.onHttp("GET", "/geocoder/reverse",
                  [](const HttpRequest&) { return geoJson(namedFeature("Pacific spot", 11, -171)); });
    auto picker = openPicker();
    // Longitude 190 is 10 degrees past the antimeridian and folds to 190 - 360 = -170. The
    // selection and its coordinate name exist at once, but Done stays without a tap until the
    // look-up ends.
    picker->resolvePoint({10, 190});
    ASSERT_TRUE(picker->selected());
    EXPECT_EQ(picker->selected()->longitude(), -170);
    EXPECT_EQ(picker->selected()->name(), "10.00000, -170.00000");
    EXPECT_TRUE(picker->isResolving());
    EXPECT_FALSE(picker->doneButton()->hasTap());

    // One millisecond short of the 350 ms delay. Real time then passes so that a request sent too
    // early would reach the server and be counted.
    clock.advance(349);
    letSocketsRun();
    EXPECT_TRUE(reverseRequests().empty());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !picker->isResolving(); }));
    ASSERT_EQ(reverseRequests().size(), 1u);
    // A copy, not a reference: reverseRequests() returns a temporary vector that is gone after
    // this line.
    const HttpRequest asked = reverseRequests().front();
    EXPECT_EQ(pickerParam(asked, "lat"), QStringLiteral("10.00000"));
    EXPECT_EQ(pickerParam(asked, "lon"), QStringLiteral("-170.00000"));
    EXPECT_EQ(pickerParam(asked, "limit"), QStringLiteral("1"));
    EXPECT_EQ(pickerParam(asked, "radius"), QStringLiteral("1"));
    EXPECT_EQ(asked.header("user-agent"), QByteArray("Velk (app.velk.desktop)"));
    EXPECT_FALSE(asked.header("accept-language").isEmpty());

    // The name comes from the answer; the tapped point stays.
    EXPECT_EQ(picker->selected()->name(), "Pacific spot");
    EXPECT_EQ(picker->selected()->latitude(), 10);
    EXPECT_EQ(picker->selected()->longitude(), -170);
    EXPECT_TRUE(picker->doneButton()->hasTap());
}

TEST_F(PlacePickerTest, ATapOnTheMapPicksThePointUnderThePointer)
{
    server.onHttp("GET", "/geocoder/reverse", [](const HttpRequest&) { return geoJson({}); });
    auto picker = openPicker();
    TileMap* map = picker->map();
    // Away from the middle on both axes, so a pick of the map's centre would not pass. A smaller y
    // is further up, which means further north.
    const QPoint at(map->width() / 2 + 40, map->height() / 2 - 30);
    // Read before the click, so a map moved by the click could not shift the expected point along
    // with it.
    const GeoPoint expected = map->pointAt(at);
    QTest::mouseClick(map, Qt::LeftButton, {}, at);
    ASSERT_TRUE(picker->selected());
    EXPECT_NEAR(picker->selected()->latitude(), expected.latitude, 1e-9);
    EXPECT_NEAR(picker->selected()->longitude(), expected.longitude, 1e-9);
    ASSERT_TRUE(map->marker());
    // An empty answer leaves the coordinate name.
    clock.advance(350);
    ASSERT_TRUE(waitUntil([&] { return !picker->isResolving(); }));
    EXPECT_EQ(picker->selected()->name(), coordinateName(expected.latitude, expected.longitude).toStdString());
}

TEST_F(PlacePickerTest, ANewTapWithinTheDelayCancelsTheFirstLookUp)
{
    server.onHttp("GET", "/geocoder/reverse", [](const HttpRequest&) { return geoJson(namedFeature("Second", 2, 2)); });
    auto picker = openPicker();
    picker->resolvePoint({1, 1});
    // The first look-up still has 150 ms to go. If the second tap did not cancel it, it would fall
    // due during the next advance of 350 ms and the server would count two requests.
    clock.advance(200);
    picker->resolvePoint({2, 2});
    clock.advance(350);
    ASSERT_TRUE(waitUntil([&] { return !picker->isResolving(); }));
    ASSERT_EQ(reverseRequests().size(), 1u);
    EXPECT_EQ(pickerParam(reverseRequests().front(), "lat"), QStringLiteral("2.00000"));
    EXPECT_EQ(picker->selected()->name(), "Second");
}

TEST_F(PlacePickerTest, ALateAnswerForAnEarlierTapIsIgnored)
{
    // The latitude tells the two taps apart. The answer to the first is held back and the second
    // goes out at once, which turns their order around.
    server.onHttp("GET", "/geocoder/reverse", [](const HttpRequest& request) {
        const bool first = pickerParam(request, "lat") == QStringLiteral("1.00000");
        HttpResponse response = geoJson(namedFeature(first ? "First" : "Second", 1, 1));
        response.hold = first;
        return response;
    });
    auto picker = openPicker();
    picker->resolvePoint({1, 1});
    clock.advance(350);
    // The first request must have reached the server before the second tap. Otherwise this would
    // repeat the test above, where the look-up is cancelled before it is sent.
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    picker->resolvePoint({2, 2});
    clock.advance(350);
    // The first answer is still held here, so the resolving state has to follow the latest tap and
    // not the number of open requests.
    ASSERT_TRUE(waitUntil([&] { return !picker->isResolving(); }));
    EXPECT_EQ(picker->selected()->name(), "Second");

    server.releaseHttp();
    letSocketsRun();
    EXPECT_EQ(picker->selected()->name(), "Second");
    EXPECT_EQ(picker->selected()->latitude(), 2);
    EXPECT_FALSE(picker->isResolving());
}

// Unlike a failed search, a failed reverse look-up shows no error text: the point is already
// usable under its coordinate name.
TEST_F(PlacePickerTest, AFailedReverseLookUpKeepsTheCoordinateNameQuietly)
{
    server.onHttp("GET", "/geocoder/reverse", [](const HttpRequest&) { return HttpResponse{503, {}, "busy"}; });
    auto picker = openPicker();
    picker->resolvePoint({48.1, 11.5});
    clock.advance(350);
    ASSERT_TRUE(waitUntil([&] { return !picker->isResolving(); }));
    EXPECT_EQ(picker->selected()->name(), "48.10000, 11.50000");
    EXPECT_TRUE(picker->errorText().isEmpty());
}

TEST_F(PlacePickerTest, SearchNeedsTwoCodePointsAndAsksForFourteen)
{
    server.onHttp("GET", "/geocoder/api", [](const HttpRequest&) {
        return geoJson(namedFeature("Moscow", 55.7558, 37.6173, "Moscow") + "," +
                       namedFeature("Red Square", 55.7539, 37.6208, "Moscow"));
    });
    auto picker = openPicker();
    // Blanks at the ends do not count, so this is one code point. The search is dropped without a
    // request and without entering the searching state.
    picker->searchField()->setText(QStringLiteral("  a  "));
    picker->search();
    letSocketsRun();
    EXPECT_TRUE(searchRequests().empty());
    EXPECT_FALSE(picker->isSearching());

    picker->searchField()->setText(QStringLiteral(" mo "));
    picker->search();
    // The state changes inside search(), before any reply can arrive, and the button loses its tap
    // so that a second search cannot be started from it meanwhile.
    EXPECT_TRUE(picker->isSearching());
    EXPECT_FALSE(picker->searchButton()->hasTap());
    ASSERT_TRUE(waitUntil([&] { return !picker->isSearching(); }));
    ASSERT_EQ(searchRequests().size(), 1u);
    EXPECT_EQ(pickerParam(searchRequests().front(), "q"), QStringLiteral("mo"));
    EXPECT_EQ(pickerParam(searchRequests().front(), "limit"), QStringLiteral("14"));
    ASSERT_TRUE(picker->results());
    ASSERT_EQ(picker->results()->size(), 2u);
    EXPECT_TRUE(picker->resultsLayer()->isVisible());

    // The first row goes back to the map; the others choose.
    const auto rows = picker->resultsLayer()->findChildren<Pressable*>(QStringLiteral("place result"));
    // One row back to the map plus two hits makes three, so rows[2] is the second hit, Red Square.
    ASSERT_EQ(rows.size(), 3);
    QTest::mouseClick(rows[2], Qt::LeftButton);
    ASSERT_TRUE(picker->selected());
    EXPECT_EQ(picker->selected()->name(), "Red Square");
    EXPECT_FALSE(picker->results());
    // Choosing a hit closes the list and brings the map to the place at zoom 15, the same view as
    // for a place given at the start.
    EXPECT_DOUBLE_EQ(picker->map()->zoom(), 15);
    EXPECT_NEAR(picker->map()->center().latitude, 55.7539, 1e-9);
    EXPECT_NEAR(picker->map()->center().longitude, 37.6208, 1e-9);
}

TEST_F(PlacePickerTest, NoResultsOffersTheWayBackToTheMap)
{
    server.onHttp("GET", "/geocoder/api", [](const HttpRequest&) { return geoJson({}); });
    auto picker = openPicker();
    picker->searchField()->setText(QStringLiteral("zzz"));
    picker->search();
    ASSERT_TRUE(waitUntil([&] { return !picker->isSearching(); }));
    // An empty list is still an answer. results() holds a value with nothing in it, while after a
    // failure or a dropped search it holds no value at all.
    ASSERT_TRUE(picker->results());
    EXPECT_TRUE(picker->results()->empty());
    auto* none = picker->resultsLayer()->findChild<TextButton*>(QStringLiteral("place no results"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), QStringLiteral("No places found · Back to map"));
    QTest::mouseClick(none, Qt::LeftButton);
    EXPECT_FALSE(picker->results());
    EXPECT_FALSE(picker->resultsLayer()->isVisible());
}

TEST_F(PlacePickerTest, SearchFailuresSayTheSearchIsUnavailable)
{
    // The brackets match, so the body is well-formed JSON and it is the depth that must be
    // refused: 64 lists inside the features list inside the object.
    const QByteArray deep = QByteArray(64, '[') + QByteArray(64, ']');
    const struct {
        const char* why;
        HttpResponse response;
    } cases[] = {
        {"a server error", HttpResponse{500, {}, "oops"}},
        {"a redirect left unfollowed", HttpResponse{302, {{"Location", "ftp://elsewhere/"}}, ""}},
        {"not JSON", HttpResponse{200, {}, "<html></html>"}},
        {"no features list", HttpResponse{200, {}, R"({"features":7})"}},
        {"nested too deep", HttpResponse{200, {}, R"({"features":[)" + deep + "]}"}},
        {"over 2 MiB", HttpResponse{200, {}, R"({"features":[],"x":")" + QByteArray(kMaxGeocoderBytes + 10, 'a') + R"("})"}},
    };
    for (const auto& c : cases) {
        server.onHttp("GET", "/geocoder/api", [&](const HttpRequest&) { return c.response; });
        auto picker = openPicker();
        picker->searchField()->setText(QStringLiteral("Berlin"));
        picker->search();
        // The fake clock stands still here, so the eight-second limit cannot be what ends the
        // search: the answer itself has to. The largest body needs real time to cross the socket,
        // hence the longer wait.
        ASSERT_TRUE(waitUntil([&] { return !picker->isSearching(); }, 10'000)) << c.why;
        EXPECT_EQ(picker->errorText(), QStringLiteral("Place search is unavailable")) << c.why;
        EXPECT_FALSE(picker->results()) << c.why;
        EXPECT_TRUE(picker->searchButton()->hasTap()) << c.why;
    }
}

TEST_F(PlacePickerTest, ASearchWithoutAnAnswerWithinEightSecondsFails)
{
    server.onHttp("GET", "/geocoder/api", [](const HttpRequest&) {
        HttpResponse response = geoJson(namedFeature("Late", 1, 1));
        response.hold = true;
        return response;
    });
    auto picker = openPicker();
    picker->searchField()->setText(QStringLiteral("Late"));
    picker->search();
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    // The clock has not moved since the search began, so 7999 is one millisecond before the limit
    // and the next step reaches 8000 exactly.
    clock.advance(7999);
    EXPECT_TRUE(picker->isSearching());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !picker->isSearching(); }));
    EXPECT_EQ(picker->errorText(), QStringLiteral("Place search is unavailable"));
    // The answer is let go after the search has failed. It must not bring up a list behind the
    // error.
    server.releaseHttp();
    letSocketsRun();
    EXPECT_FALSE(picker->results());
}

TEST_F(PlacePickerTest, ATapDuringASearchDropsItsAnswer)
{
    server.onHttp("GET", "/geocoder/api", [](const HttpRequest&) {
        HttpResponse response = geoJson(namedFeature("Overtaken", 1, 1));
        response.hold = true;
        return response;
    });
    server.onHttp("GET", "/geocoder/reverse", [](const HttpRequest&) { return geoJson({}); });
    auto picker = openPicker();
    picker->searchField()->setText(QStringLiteral("Over"));
    picker->search();
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    // Picking a point ends the running search at once, while its answer is still held by the
    // server.
    picker->resolvePoint({5, 6});
    EXPECT_FALSE(picker->isSearching());
    server.releaseHttp();
    letSocketsRun();
    EXPECT_FALSE(picker->results());
    // The clock is not advanced, so the 350 ms delay is still running and the selection keeps its
    // coordinate name.
    EXPECT_EQ(picker->selected()->name(), "5.00000, 6.00000");
}

TEST_F(PlacePickerTest, OfflineTheSearchFailsAndATapStillPicksAPoint)
{
    // The addresses still point at the stopped server, so connecting fails. The search ends from
    // that failure, since the clock does not move towards the time limit.
    server.stop();
    auto picker = openPicker();
    picker->searchField()->setText(QStringLiteral("Paris"));
    picker->search();
    ASSERT_TRUE(waitUntil([&] { return !picker->isSearching(); }));
    EXPECT_EQ(picker->errorText(), QStringLiteral("Place search is unavailable"));

    picker->resolvePoint({48.85, 2.29});
    // A tap clears the error left by the search. The reverse look-up fails too, but it adds no
    // error and still leaves Done ready.
    EXPECT_TRUE(picker->errorText().isEmpty());
    clock.advance(350);
    ASSERT_TRUE(waitUntil([&] { return !picker->isResolving(); }));
    EXPECT_EQ(picker->selected()->name(), "48.85000, 2.29000");
    EXPECT_TRUE(picker->doneButton()->hasTap());
}

TEST_F(PlacePickerTest, ClosingThePickerMidLookUpIsHarmless)
{
    server.onHttp("GET", "/geocoder/reverse", [](const HttpRequest&) {
        HttpResponse response = geoJson(namedFeature("Gone", 1, 1));
        response.hold = true;
        return response;
    });
    auto picker = openPicker();
    picker->resolvePoint({1, 1});
    clock.advance(350);
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    // The picker goes while its request is open. The held answer and a time limit of 8000 ms both
    // come due afterwards, with no picker left to receive them. Getting to the end without a crash
    // is the check.
    picker.reset();
    server.releaseHttp();
    clock.advance(8000);
    letSocketsRun();
    SUCCEED();
}

TEST_F(PlacePickerTest, PlaceFieldShowsTheLabelOrThePlaceAndClears)
{
    std::vector<std::optional<PostPlace>> changes;
    PlaceField field(std::nullopt, [&](std::optional<PostPlace> place) { changes.push_back(place); });
    field.resize(320, 48);
    field.show();
    EXPECT_EQ(field.title(), QStringLiteral("Add location"));
    EXPECT_FALSE(field.clearButton()->isVisible());
    // Setting a place from code does not call the callback: after the click on the clear button
    // there is exactly one change, and it is the empty one.
    field.setPlace(makePlace(QStringLiteral("East hut"), 46.5, 8.1));
    EXPECT_EQ(field.title(), QStringLiteral("East hut"));
    ASSERT_TRUE(field.clearButton()->isVisible());
    QTest::mouseClick(field.clearButton(), Qt::LeftButton);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes.front());
}

TEST_F(PlacePickerTest, PickPlaceAnswersTheChosenPlaceOrNone)
{
    QWidget window;
    window.resize(420, 860);
    window.show();
    // The outer optional says whether an answer has come, the inner one whether a place was
    // chosen. Escape gives an outer value with nothing inside.
    std::optional<std::optional<PostPlace>> answer;
    // A lambda coroutine reads its captures through the closure object, so the lambda has to be a
    // named local that outlives both runs. Calling a temporary would leave the captures dangling.
    auto run = [&]() -> QCoro::Task<void> {
        auto picking = pickPlace(&window, makePlace(QStringLiteral("Here"), 3, 4));
        answer = co_await std::move(picking);
    };
    // Looks for a visible sheet, so one that has been closed but is still a child of the window is
    // not mistaken for the second.
    const auto openSheet = [&]() -> WindowModal* {
        for (auto* modal : window.findChildren<WindowModal*>(QStringLiteral("place picker sheet")))
            if (modal->isVisible())
                return modal;
        return nullptr;
    };
    // The coroutine runs up to its first suspension within this call, so the sheet can be looked
    // up right after it. The task is kept while the answer is pending.
    auto task = run();
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    auto* picker = sheet->findChild<PlacePicker*>();
    ASSERT_TRUE(picker);
    // 0.9 of the window's height, the handle included.
    EXPECT_GE(sheet->card()->height(), int(860 * 0.9));
    QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->name(), "Here");

    // Without this the second wait would succeed at once on the answer from the first run.
    answer.reset();
    auto again = run();
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace kestu::places
