/*
 * Turns places into text and back, and geocoder answers into places, without drawing anything or
 * sending requests. The service addresses live in one settings object for the whole process, which
 * the PlacesConfig setters change and the link and message code reads at each call. A place
 * travels as a two-line message: locationMessage writes the name and a link, and placeFromMessage
 * accepts that shape, so the two must change together. For look-ups, reverseEndpoint and lookupUrl
 * build the address, and parseGeocoderBody checks the body as a whole before placeHit judges each
 * feature by itself.
 */
#include "app/places/place_text.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>

#include <nlohmann/json.hpp>

#include "app/core/desktop_log.h"
#include "app/core/json_depth.h"
#include "app/core/locale.h"
#include "app/l10n/locale_tag.h"
#include "app/net/config.h"
#include "app/protocol/json_text.h"

namespace kestu::places {

namespace {

// The initialisers are the defaults: reset() assigns a fresh object, which brings all four back at
// once.
struct PlacesSettings {
    QString tiles = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    QUrl search = QUrl(QStringLiteral("https://photon.komoot.io/api/"));
    QString webMap = QStringLiteral("www.openstreetmap.org");
    QUrl attribution = QUrl(QStringLiteral("https://www.openstreetmap.org/copyright"));
};

// Built on the first call, so the strings exist even for a caller that runs during static
// initialisation.
PlacesSettings& placesSettings()
{
    static PlacesSettings settings;
    return settings;
}

const QRegularExpression& placeNumberPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)$"));
    return pattern;
}

std::optional<double> placeNumber(const QString& text)
{
    if (!placeNumberPattern().match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || std::isnan(value))
        return std::nullopt;
    return value;
}

// Both ends count as inside, so the poles and the 180 degree meridian are accepted.
bool placeInRange(double latitude, double longitude)
{
    return !std::isnan(latitude) && !std::isnan(longitude) && latitude >= -90.0 && latitude <= 90.0 &&
           longitude >= -180.0 && longitude <= 180.0;
}

// Gives an empty string for a missing or null property, so callers need one test only. A value
// that is no string is written out as JSON: a house number sent as the number 12 becomes "12".
QString placeProperty(const nlohmann::ordered_json& properties, const char* key)
{
    const auto found = properties.find(key);
    if (found == properties.end() || found->is_null())
        return {};
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>()).trimmed();
    return QString::fromStdString(found->dump()).trimmed();
}

}  // namespace

QString PlacesConfig::tileTemplate() { return placesSettings().tiles; }
QUrl PlacesConfig::searchEndpoint() { return placesSettings().search; }
QString PlacesConfig::webMapHost() { return placesSettings().webMap; }
QUrl PlacesConfig::attributionPage() { return placesSettings().attribution; }
QString PlacesConfig::applicationId() { return QStringLiteral("app.velk.desktop"); }

void PlacesConfig::setTileTemplate(const QString& value) { placesSettings().tiles = value; }
void PlacesConfig::setSearchEndpoint(const QUrl& value) { placesSettings().search = value; }
// QUrl lower-cases the host it parses, and placeFromMessage compares with this value exactly, so a
// capital letter kept here would make every link fail to match.
void PlacesConfig::setWebMapHost(const QString& value) { placesSettings().webMap = value.toLower(); }
void PlacesConfig::setAttributionPage(const QUrl& value) { placesSettings().attribution = value; }
void PlacesConfig::reset() { placesSettings() = PlacesSettings{}; }

bool PlacesConfig::isUsableAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && ServerConfig::isLoopbackHost(url.host());
}

void PlacesConfig::loadFromEnvironment()
{
    // Handles one variable: unset or blank leaves the setting alone, and so does a refused
    // address, so one bad value does not stop the others from being applied.
    const auto take = [](const char* name, auto apply) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (value.isEmpty())
            return;
        // The template's braces are not URL characters; check the rest.
        QString probe = value;
        // A path ending in "/{z}/{x}/{y}.png" is checked as "/0/0/0.png"; strict parsing would
        // refuse the braces.
        probe.replace(QLatin1String("{z}"), QLatin1String("0"))
            .replace(QLatin1String("{x}"), QLatin1String("0"))
            .replace(QLatin1String("{y}"), QLatin1String("0"));
        if (!isUsableAddress(QUrl(probe, QUrl::StrictMode))) {
            dlog(QStringLiteral("places: %1 is not a usable address; the default stays").arg(QLatin1String(name)));
            return;
        }
        // Passes on the original value and not the probe, because the tile template must keep its
        // placeholders.
        apply(value);
    };
    take("KESTU_PLACES_TILES", [](const QString& v) { setTileTemplate(v); });
    take("KESTU_PLACES_GEOCODER", [](const QString& v) { setSearchEndpoint(QUrl(v)); });
    take("KESTU_PLACES_ATTRIBUTION", [](const QString& v) { setAttributionPage(QUrl(v)); });
    const QString webMap = qEnvironmentVariable("KESTU_PLACES_WEB_MAP").trimmed();
    if (!webMap.isEmpty()) {
        const QUrl probe(QStringLiteral("https://") + webMap, QUrl::StrictMode);
        if (probe.isValid() && probe.port() == -1 && probe.userInfo().isEmpty() && probe.path().isEmpty())
            setWebMapHost(webMap);
        else
            dlog(QStringLiteral("places: KESTU_PLACES_WEB_MAP is not a host name; the default stays"));
    }
}

PostPlace makePlace(const QString& name, double latitude, double longitude)
{
    PostPlace place;
    place.set_name(name.toStdString());
    place.set_latitude(latitude);
    place.set_longitude(longitude);
    return place;
}

// The 'f' format never gives an exponent and QString::number ignores the user's locale, so the
// result always has a point and fits the pattern placeNumber reads. 59.9386321 becomes "59.93863".
QString coordinateText(double value) { return QString::number(value, 'f', 5); }

QString coordinateName(double latitude, double longitude)
{
    return coordinateText(latitude) + QStringLiteral(", ") + coordinateText(longitude);
}

// Shifts the range to start at zero, takes the remainder and shifts back. 190 gives 370, then 10,
// then -170. fmod keeps the sign of its input, so -190 gives -10, is lifted to 350 and ends as
// 170. Exactly 180 comes out as -180.
double normalizeLongitude(double longitude)
{
    double folded = std::fmod(longitude + 180.0, 360.0);
    if (folded < 0)
        folded += 360.0;
    return folded - 180.0;
}

double mapLatitude(double latitude) { return std::clamp(latitude, -kMapLatitudeLimit, kMapLatitudeLimit); }

// QString counts UTF-16 units, so a surrogate pair is stepped over as one; a lone surrogate also
// counts as one. An emoji followed by "a" has size 3 but count 2.
qsizetype codePointCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// Must pair surrogates just as codePointCount does, or a name cut here could still be over the
// limit there.
QString firstCodePoints(const QString& text, int limit)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Tested before the next character is consumed, so the cut falls between code points and
        // never inside a pair. A text of exactly `limit` code points is returned whole.
        if (count == limit)
            return text.left(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return text;
}

QUrl placeLink(const PostPlace& place)
{
    // The position sits in the fragment, as in "#map=16/59.93863/30.31413", latitude first.
    // Rounding to five decimals means a place read back can differ slightly from the one sent.
    return QUrl(QStringLiteral("https://") + PlacesConfig::webMapHost() + QStringLiteral("/#map=%1/").arg(kLinkZoom) +
                coordinateText(place.latitude()) + u'/' + coordinateText(place.longitude()));
}

QString locationMessage(const PostPlace& place)
{
    return QString::fromStdString(place.name()) + u'\n' + placeLink(place).toString(QUrl::FullyEncoded);
}

// Strict on purpose of the format: any deviation gives none, so ordinary chat text with a link in
// it is not taken for a place.
std::optional<PostPlace> placeFromMessage(const QString& text)
{
    // Exactly two lines are required, so even a trailing line feed, which adds an empty third one,
    // is refused.
    const QStringList lines = text.split(u'\n');
    if (lines.size() != 2)
        return std::nullopt;
    const QString& name = lines.at(0);
    if (name.trimmed().isEmpty() || codePointCount(name) > kNameMaxCodePoints)
        return std::nullopt;
    const QUrl url(lines.at(1), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() || url.port() != -1 ||
        url.authority() != PlacesConfig::webMapHost() || url.path() != QLatin1String("/") || url.hasQuery())
        return std::nullopt;
    const QStringList parts = url.fragment(QUrl::FullyDecoded).split(u'/');
    // The literal 16 has to agree with kLinkZoom, which placeLink writes; if only one changes,
    // messages made here are no longer recognised.
    if (parts.size() != 3 || parts.at(0) != QLatin1String("map=16"))
        return std::nullopt;
    const auto latitude = placeNumber(parts.at(1));
    const auto longitude = placeNumber(parts.at(2));
    if (!latitude || !longitude || !placeInRange(*latitude, *longitude))
        return std::nullopt;
    return makePlace(name, *latitude, *longitude);
}

std::optional<PlaceHit> placeHit(const nlohmann::ordered_json& feature)
{
    if (!feature.is_object())
        return std::nullopt;
    const auto geometry = feature.find("geometry");
    const auto properties = feature.find("properties");
    if (geometry == feature.end() || !geometry->is_object() || properties == feature.end() ||
        !properties->is_object())
        return std::nullopt;
    const auto coordinates = geometry->find("coordinates");
    if (coordinates == geometry->end() || !coordinates->is_array() || coordinates->size() < 2 ||
        !(*coordinates)[0].is_number() || !(*coordinates)[1].is_number())
        return std::nullopt;
    // GeoJSON puts longitude first, the reverse of makePlace and the link. Swapping them would
    // often still pass the range check and put the place elsewhere.
    const double longitude = (*coordinates)[0].get<double>();
    const double latitude = (*coordinates)[1].get<double>();
    if (!placeInRange(latitude, longitude))
        return std::nullopt;

    const QString name = placeProperty(*properties, "name");
    const QString street = placeProperty(*properties, "street");
    const QString house = placeProperty(*properties, "housenumber");
    const QString city = placeProperty(*properties, "city");
    const QString state = placeProperty(*properties, "state");
    const QString country = placeProperty(*properties, "country");

    QStringList streetParts;
    for (const QString& part : {street, house})
        if (!part.isEmpty())
            streetParts << part;
    const QString streetLine = streetParts.join(u' ');

    QString title;
    // The first non-empty candidate becomes the title. The state is not among them, so a feature
    // that has nothing but a state is dropped.
    for (const QString& candidate : {name, streetLine, city, country}) {
        if (!candidate.isEmpty()) {
            title = candidate;
            break;
        }
    }
    if (title.isEmpty())
        return std::nullopt;

    // Leaves out what the title already says and repeated parts. Title "Hermitage", street line
    // "Palace Square 2", city and state both "Saint Petersburg" and country "Russia" give "Palace
    // Square 2, Saint Petersburg, Russia".
    QStringList detail;
    for (const QString& part : {streetLine, city, state, country})
        if (!part.isEmpty() && part != title && !detail.contains(part))
            detail << part;

    // The name is cut to the same limit placeFromMessage enforces, since a longer one would not be
    // read back from a message.
    return PlaceHit{detail.join(QStringLiteral(", ")), makePlace(firstCodePoints(title, kNameMaxCodePoints), latitude, longitude)};
}

std::vector<PlaceHit> parseGeocoderBody(const QByteArray& body)
{
    // Size and nesting are checked on the raw bytes, before a JSON tree is built from them.
    if (body.size() > kMaxGeocoderBytes)
        throw PlaceLookupError("Place lookup failed");
    if (jsonNestingDepth(body, kMaxGeocoderDepth) > kMaxGeocoderDepth)
        throw PlaceLookupError("Place lookup failed");
    const auto json = parseOrderedJson(std::string_view(body.constData(), std::size_t(body.size())), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw PlaceLookupError("Place lookup failed");
    const auto features = json.find("features");
    if (features == json.end() || !features->is_array())
        throw PlaceLookupError("Place lookup failed");
    std::vector<PlaceHit> hits;
    // Unusable features are skipped without failing the answer. An empty list therefore means
    // nothing was found, while a broken answer throws.
    for (const auto& feature : *features)
        if (auto hit = placeHit(feature))
            hits.push_back(std::move(*hit));
    return hits;
}

QUrl reverseEndpoint(const QUrl& search)
{
    // A relative path replaces everything after the last slash, so "/api" needs "reverse" and
    // "/api/" needs "../reverse"; both end at "/reverse". The query of the search endpoint is not
    // carried over.
    return search.resolved(QUrl(search.path().endsWith(u'/') ? QStringLiteral("../reverse") : QStringLiteral("reverse")));
}

// The endpoint's own items come first, minus those given again. "?lang=de&x=1" with lang=en
// becomes "x=1&lang=en".
QUrl lookupUrl(const QUrl& endpoint, const std::vector<std::pair<QString, QString>>& parameters)
{
    std::vector<std::pair<QString, QString>> items;
    for (const auto& item : QUrlQuery(endpoint).queryItems(QUrl::FullyDecoded)) {
        const bool replaced = std::any_of(parameters.begin(), parameters.end(),
                                          [&](const auto& given) { return given.first == item.first; });
        if (!replaced)
            items.emplace_back(item.first, item.second);
    }
    items.insert(items.end(), parameters.begin(), parameters.end());
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        // Encodes name and value separately, so that typed "&", "=" or "+" stays part of the text:
        // "a&b c" is sent as "a%26b%20c".
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url = endpoint;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QByteArray placesUserAgent()
{
    return QByteArrayLiteral("Velk (") + PlacesConfig::applicationId().toUtf8() + ')';
}

QString placeText(PlaceText which, const QString& languageCode)
{
    const bool ru = canonicalLanguageCode(languageCode) == QLatin1String("ru");
    switch (which) {
    case PlaceText::searchHint:
        return ru ? QStringLiteral("Город, адрес, место") : QStringLiteral("City, address, or place");
    case PlaceText::noResults:
        return ru ? QStringLiteral("Места не найдены · Вернуться к карте") : QStringLiteral("No places found · Back to map");
    case PlaceText::backToMap:
        return ru ? QStringLiteral("Вернуться к карте") : QStringLiteral("Back to map");
    case PlaceText::searchFailed:
        return ru ? QStringLiteral("Поиск мест недоступен") : QStringLiteral("Place search is unavailable");
    case PlaceText::addLocation:
        return ru ? QStringLiteral("Добавить место") : QStringLiteral("Add location");
    }
    // Reached only for a value outside the enumeration, as every enumerator returns above.
    return {};
}

QString placeText(PlaceText which)
{
    const QString name = appStrings().localeName();
    // Keeps the language part of the locale name with either separator: "ru_RU" and "ru-RU" both
    // give "ru".
    return placeText(which, name.section(u'_', 0, 0).section(u'-', 0, 0));
}

QString attachPlaceLabel() { return placeText(PlaceText::addLocation); }

}  // namespace kestu::places
