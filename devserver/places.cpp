// The map services of the demo: raster tiles drawn on request (land, water,
// a grid and the tile's address) and a geocoder over a handful of places,
// answering search and reverse look-ups with GeoJSON feature collections.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>

#include <QtCore/QBuffer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "devserver/handlers.h"
#include "devserver/transport.h"

namespace kestu::devserver {

namespace {

// One geocoder entry. An empty string stands for a part the place doesn't have, and placesFeature
// leaves it out of the answer, so these pointers must never be null.
struct DemoPlace {
    const char* name;
    const char* street;
    const char* housenumber;
    const char* city;
    const char* state;
    const char* country;
    // Degrees, with south and west negative: Sydney is -33.8568, 151.2153.
    double latitude;
    double longitude;
};

// Search walks this table from the top and stops at its limit, so the order here is the order of
// the results. The table lives as long as the program, which lets the reverse look-up keep a plain
// pointer into it.
constexpr DemoPlace kDemoPlaces[] = {
    {"Red Square", "", "", "Moscow", "Moscow", "Russia", 55.7539, 37.6208},
    {"", "", "", "Moscow", "Moscow", "Russia", 55.7558, 37.6173},
    {"Eiffel Tower", "Avenue Gustave Eiffel", "5", "Paris", "Île-de-France", "France", 48.8584, 2.2945},
    {"Brandenburg Gate", "Pariser Platz", "", "Berlin", "Berlin", "Germany", 52.5163, 13.3777},
    {"Golden Gate Bridge", "", "", "San Francisco", "California", "United States", 37.8199, -122.4783},
    {"Sydney Opera House", "Bennelong Point", "", "Sydney", "New South Wales", "Australia", -33.8568, 151.2153},
    {"Shibuya Crossing", "", "", "Tokyo", "Tokyo", "Japan", 35.6595, 139.7005},
    {"East hut", "", "", "", "Bern", "Switzerland", 46.5, 8.1},
    {"", "Baker Street", "221B", "London", "England", "United Kingdom", 51.5238, -0.1586},
};

// Smooth pseudo-random land and water, the same at every zoom level.
double placesHash(int x, int y)
{
    // Unsigned arithmetic wraps by definition, so large or negative lattice coordinates still give
    // a defined, repeatable value. The same corner must hash the same in every call, or
    // neighbouring cells would not meet.
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Divides by the largest 32-bit value, so the result lies between 0 and 1, both ends included.
    return double(h ^ (h >> 16)) / 4294967295.0;
}

// Value noise: hashes the four lattice corners around the point and blends them, first along x,
// then along y. The result stays within the range of the corners, 0 to 1.
double placesNoise(double x, double y)
{
    // floor, not a plain cast, since a cast rounds towards zero and would give the wrong cell
    // below zero.
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    // Smoothstep flattens the blend at both ends of a cell, which hides the lattice lines: 0.25
    // becomes 0.0625 * 2.5 = 0.15625, while 0, 0.5 and 1 stay as they are.
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    const double a = placesHash(x0, y0), b = placesHash(x0 + 1, y0);
    const double c = placesHash(x0, y0 + 1), d = placesHash(x0 + 1, y0 + 1);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// Takes u and v as fractions of the whole world, not of a tile, so a spot is land or water
// whatever the zoom.
bool placesLand(double u, double v)
{
    double value = 0;
    double amplitude = 0.5;
    double frequency = 8;
    // Six octaves with frequencies 8 to 256 and weights 1/2 to 1/64. The weights add up to 63/64,
    // so the 0.5 threshold sits near the middle of the possible range.
    for (int octave = 0; octave < 6; ++octave) {
        // The world wraps east to west.
        const double period = frequency;
        value += amplitude * placesNoise(std::fmod(u * period + period * 4, period), v * period);
        amplitude *= 0.5;
        frequency *= 2;
    }
    return value > 0.5;
}

QJsonObject placesFeature(const DemoPlace& place)
{
    QJsonObject properties;
    const auto put = [&](const char* key, const char* value) {
        if (*value)
            properties.insert(QLatin1String(key), QString::fromUtf8(value));
    };
    put("name", place.name);
    put("street", place.street);
    put("housenumber", place.housenumber);
    put("city", place.city);
    put("state", place.state);
    put("country", place.country);
    // GeoJSON wants longitude before latitude, the reverse of the order in DemoPlace.
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                       {QStringLiteral("geometry"),
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                                    {QStringLiteral("coordinates"), QJsonArray{place.longitude, place.latitude}}}},
                       {QStringLiteral("properties"), properties}};
}

void placesReply(QTcpSocket* socket, const QJsonArray& features)
{
    const QJsonObject body{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                           {QStringLiteral("features"), features}};
    transport::writeReply(socket, 200, {{"Content-Type", "application/json"}},
                          QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Great-circle distance by the haversine formula on a sphere of radius 6371 km. One degree of
// latitude comes to about 111.2 km.
double placesDistanceKm(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double rad = std::numbers::pi / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLon = (lon2 - lon1) * rad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 6371.0 * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

// A missing, non-numeric, zero or negative limit gives the fallback, and anything above 50 is cut:
// "80" gives 50, "abc" gives the fallback.
int placesLimit(const QUrlQuery& query, int fallback)
{
    bool ok = false;
    const int limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    return ok && limit > 0 ? std::min(limit, 50) : fallback;
}

QByteArray drawPlaceTile(int z, int x, int y)
{
    constexpr int size = 256;
    QImage image(size, size, QImage::Format_RGB32);
    // The world is 2^z tiles wide and high, so dividing a tile coordinate by n turns it into a
    // fraction of the world.
    const double n = std::exp2(z);
    const QRgb land = qRgb(0xec, 0xe7, 0xdc);
    const QRgb water = qRgb(0xaa, 0xd3, 0xdf);
    // Drawn in 4-pixel cells: plenty for a demo, and quick.
    for (int py = 0; py < size; py += 4) {
        for (int px = 0; px < size; px += 4) {
            // Samples the middle of the cell, two pixels in. For z = 1, x = 1, px = 0 this is (1 +
            // 2/256) / 2 = 0.50390625.
            const double u = (x + (px + 2) / double(size)) / n;
            const double v = (y + (py + 2) / double(size)) / n;
            const QRgb colour = placesLand(u, v) ? land : water;
            for (int dy = 0; dy < 4; ++dy) {
                // The cast relies on Format_RGB32 storing one 32-bit QRgb per pixel. As 256
                // divides by 4, the fills end exactly at the image's edge.
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(py + dy));
                std::fill(line + px, line + px + 4, colour);
            }
        }
    }
    QPainter painter(&image);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    for (int i = 0; i < size; i += 64) {
        painter.drawLine(i, 0, i, size);
        painter.drawLine(0, i, size, i);
    }
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(0x55, 0x55, 0x55));
    painter.drawText(QRect(6, 4, size - 12, 20), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    // The painter has to let go of the image before it is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

QByteArray placeTilePng(int z, int x, int y)
{
    // A tile follows from its place alone, and a map asks for the same few
    // again every time it is shown: each is encoded once, the last few
    // hundred kept.
    static std::mutex lock;
    // Shared by all calls and touched only under the lock. The lock is also held while a tile is
    // drawn, so two callers never draw the same tile at once, but misses wait for one another.
    static std::map<std::tuple<int, int, int>, QByteArray> drawn;
    const std::lock_guard<std::mutex> hold(lock);
    const auto key = std::make_tuple(z, x, y);
    if (const auto found = drawn.find(key); found != drawn.end())
        return found->second;
    // Nothing tracks age: at 512 tiles the whole map is dropped and filled afresh, which bounds
    // the memory.
    if (drawn.size() >= 512)
        drawn.clear();
    return drawn.emplace(key, drawPlaceTile(z, x, y)).first->second;
}

// False means the path is not one of ours and nothing was written to the socket. True means a
// reply has gone out, errors included, so the caller must not answer again.
bool servePlaces(HttpContext& context)
{
    const QByteArray path = context.request.pathOnly();
    const bool tile = path.startsWith("/tiles/");
    const bool search = path == "/geocoder/api";
    const bool reverse = path == "/geocoder/reverse";
    if (!tile && !search && !reverse)
        return false;
    // Checked after the path, so a POST to a foreign path is still left to others.
    if (context.request.method != "GET") {
        transport::writeReply(context.socket, 405, {}, "GET only");
        return true;
    }
    const auto at = context.request.path.indexOf('?');
    const QUrlQuery query(at < 0 ? QString() : QString::fromUtf8(context.request.path.mid(at + 1)));

    if (tile) {
        // Skips the 7 characters of "/tiles/". "/tiles/3/4/2.png" becomes "3/4/2", so z = 3, x =
        // 4, y = 2; the extension is optional.
        QByteArray rest = path.mid(7);
        if (rest.endsWith(".png"))
            rest.chop(4);
        const QList<QByteArray> parts = rest.split('/');
        bool okZ = false, okX = false, okY = false;
        const int z = parts.size() == 3 ? parts[0].toInt(&okZ) : -1;
        const int x = parts.size() == 3 ? parts[1].toInt(&okX) : -1;
        const int y = parts.size() == 3 ? parts[2].toInt(&okY) : -1;
        // The bounds on z come before the shifts, which would be undefined for a negative or too
        // large z. At z = 3 both x and y run from 0 to 7.
        if (!okZ || !okX || !okY || z < 0 || z > 19 || x < 0 || y < 0 || x >= (1 << z) || y >= (1 << z)) {
            transport::writeReply(context.socket, 404, {}, "no such tile");
            return true;
        }
        transport::writeReply(context.socket, 200, {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=86400"}},
                              placeTilePng(z, x, y));
        return true;
    }

    QJsonArray features;
    if (search) {
        const QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
        const int limit = placesLimit(query, 14);
        for (const DemoPlace& place : kDemoPlaces) {
            // An empty string is contained in any text, so without this check a blank query would
            // return the table up to its limit.
            if (features.size() >= limit || q.isEmpty())
                break;
            // State and house number are not searched. Joining with spaces lets a query span
            // neighbouring fields: "berlin germany" finds the Brandenburg Gate.
            const QString haystack = QStringList{QString::fromUtf8(place.name), QString::fromUtf8(place.street),
                                                 QString::fromUtf8(place.city), QString::fromUtf8(place.country)}
                                         .join(u' ');
            if (haystack.contains(q, Qt::CaseInsensitive))
                features.append(placesFeature(place));
        }
    } else {
        bool okLat = false, okLon = false;
        const double lat = query.queryItemValue(QStringLiteral("lat")).toDouble(&okLat);
        const double lon = query.queryItemValue(QStringLiteral("lon")).toDouble(&okLon);
        // A missing parameter reads as an empty string, which fails to parse and ends here too.
        if (!okLat || !okLon) {
            transport::writeReply(context.socket, 400, {}, "lat and lon wanted");
            return true;
        }
        // The demo's places are few: the nearest within 25 km answers.
        const DemoPlace* nearest = nullptr;
        // Both the search radius and the best distance so far: each hit tightens it. At 55.7558,
        // 37.6173 Red Square matches first at about 0.3 km, then the Moscow entry replaces it at 0
        // km.
        double best = 25.0;
        for (const DemoPlace& place : kDemoPlaces) {
            const double km = placesDistanceKm(lat, lon, place.latitude, place.longitude);
            if (km <= best) {
                best = km;
                nearest = &place;
            }
        }
        // With nothing in range the answer is still a 200, with an empty collection.
        if (nearest)
            features.append(placesFeature(*nearest));
    }
    placesReply(context.socket, features);
    return true;
}

}  // namespace kestu::devserver
