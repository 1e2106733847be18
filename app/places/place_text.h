// Places on the client side without any screen: the addresses of the map
// services, the two-line chat text of a shared place, the geocoder's answers
// turned into places, and the few numbers every place control agrees on.
#pragma once

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <nlohmann/json_fwd.hpp>

#include "kestu_post.pb.h"

namespace kestu::places {

inline constexpr int kSearchLimit = 14;
inline constexpr int kReverseDebounceMs = 350;
inline constexpr int kRequestTimeoutMs = 8000;
inline constexpr int kNameMaxCodePoints = 120;
inline constexpr int kSearchFieldMax = 180;
inline constexpr int kLinkZoom = 16;
inline constexpr int kPlaceZoom = 15;
inline constexpr int kWorldZoom = 3;
inline constexpr int kMinZoom = 2;
inline constexpr int kMaxZoom = 19;
inline constexpr double kMapLatitudeLimit = 85.0;
inline constexpr double kDefaultLatitude = 30.0;
inline constexpr double kDefaultLongitude = 18.0;
// What outside services may send before an answer counts as broken.
inline constexpr qsizetype kMaxGeocoderBytes = 2 * 1024 * 1024;
inline constexpr int kMaxGeocoderDepth = 32;
inline constexpr qsizetype kMaxTileBytes = 1024 * 1024;

// The outside services of the maps. Read at the moment of use; the program
// fills them from its environment at start-up (loadFromEnvironment), tests
// set them directly.
class PlacesConfig {
public:
    // "https://host/{z}/{x}/{y}.png"-style template of the raster tiles.
    static QString tileTemplate();
    // The geocoder's search endpoint; the reverse one follows from it.
    static QUrl searchEndpoint();
    // Host of the shared-place links, also the only host they are read from.
    static QString webMapHost();
    static QUrl attributionPage();
    // Reverse-domain identifier sent in the User-Agent of every request.
    static QString applicationId();

    static void setTileTemplate(const QString& value);
    static void setSearchEndpoint(const QUrl& value);
    static void setWebMapHost(const QString& value);
    static void setAttributionPage(const QUrl& value);
    static void reset();

    // KESTU_PLACES_TILES, KESTU_PLACES_GEOCODER, KESTU_PLACES_WEB_MAP and
    // KESTU_PLACES_ATTRIBUTION. An address that is neither https nor plain
    // http on a loopback host is refused (logged), and the default stays.
    static void loadFromEnvironment();
    // Whether an outside address may be used: https, or http on loopback.
    static bool isUsableAddress(const QUrl& url);
};

// One geocoder answer row: a detail line (may be empty) and the place.
struct PlaceHit {
    QString detail;
    PostPlace place;
};

// A geocoder answer that cannot be used: bad status, broken body, time-out.
class PlaceLookupError : public std::runtime_error {
public:
    explicit PlaceLookupError(const char* what)
        : std::runtime_error(what)
    {
    }
};

PostPlace makePlace(const QString& name, double latitude, double longitude);

// A coordinate with exactly five decimals, rounded, "-" for negatives.
QString coordinateText(double value);
// "<latitude>, <longitude>", the name of a place known only by its point.
QString coordinateName(double latitude, double longitude);
// Any longitude folded into -180…180.
double normalizeLongitude(double longitude);
// The latitude the map can show: -85…85.
double mapLatitude(double latitude);
// The first `limit` code points of `text`.
QString firstCodePoints(const QString& text, int limit);
qsizetype codePointCount(const QString& text);

// "https://<web map>/#map=16/<lat>/<lon>".
QUrl placeLink(const PostPlace& place);
// The name, a line feed, and the link.
QString locationMessage(const PostPlace& place);
// The place of a text made by locationMessage, or none for anything else.
std::optional<PostPlace> placeFromMessage(const QString& text);

// A GeoJSON feature of the geocoder as a result row, or none when it has no
// usable point or no name.
std::optional<PlaceHit> placeHit(const nlohmann::ordered_json& feature);
// A whole answer body; throws PlaceLookupError when it is too large, nests
// too deep, is no JSON object or has no "features" list.
std::vector<PlaceHit> parseGeocoderBody(const QByteArray& body);

// The reverse look-up endpoint beside a search endpoint.
QUrl reverseEndpoint(const QUrl& search);
// `endpoint` with `parameters` added; a given name replaces the endpoint's own.
QUrl lookupUrl(const QUrl& endpoint, const std::vector<std::pair<QString, QString>>& parameters);

// "Velk (<application id>)".
QByteArray placesUserAgent();

// Texts the catalogue does not hold: Russian for a Russian interface,
// English otherwise.
enum class PlaceText {
    searchHint,
    noResults,
    backToMap,
    searchFailed,
    addLocation,
};
QString placeText(PlaceText which);
QString placeText(PlaceText which, const QString& languageCode);
QString attachPlaceLabel();

}  // namespace kestu::places
