// The demo world's attachments of every kind, in the group "Trail files":
// pictures with and without a thumbnail or a size, one over 20 MiB, an SVG,
// a readable book, a PDF, an archive, an Android package, a restricted file, and a
// shared theme with its picture beside a theme file that cannot be read.
#include <QtCore/QBuffer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/store.h"

namespace kestu::devserver {

namespace {

// Paints a sky and a ridge at the wanted size and encodes them at quality 90. The result depends
// on the arguments alone, so demoEncoded, which is keyed by the pixels, can reuse what an earlier
// process made.
QByteArray demoAttachmentPicture(int width, int height, const char* format, QColor sky, bool noise = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, sky);
    gradient.setColorAt(1, sky.darker(180));
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 60, 50));
    // Points are fractions of the size, so the outline is the same at any scale: at 160 by 120 it
    // starts at (0, 96) and first peaks at (48, 54). The last two points close the shape along the
    // bottom edge.
    const QPolygonF ridge{QPointF(0, height * 0.8), QPointF(width * 0.3, height * 0.45),
                          QPointF(width * 0.55, height * 0.7), QPointF(width * 0.8, height * 0.35),
                          QPointF(width, height * 0.6), QPointF(width, height), QPointF(0, height)};
    p.drawPolygon(ridge);
    // The painter has to let go of the image before the pixels are changed by hand or encoded.
    p.end();
    if (noise) {
        // Grain that no encoder squeezes, so the file stays large.
        quint32 seed = 12345;
        for (int y = 0; y < height; ++y) {
            // The cast relies on Format_RGB32, which stores a pixel in 32 bits; another format
            // would need different access.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // A fixed start value and unsigned arithmetic, which wraps by definition, give the
                // same grain on each run. Random noise would change the pixels and with them the
                // key in demoEncoded.
                seed = seed * 1664525u + 1013904223u;
                // The top five bits give 0 to 31, so d runs from -16 to 15. One d goes to all
                // three channels, which varies the brightness, and qBound keeps the sums from
                // spilling out of a byte.
                const int d = int(seed >> 27) - 16;
                const QRgb c = line[x];
                line[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255), qBound(0, qBlue(c) + d, 255));
            }
        }
    }
    return demoEncoded(image, format, 90);
}

// An empty zip archive: the end-of-directory record alone.
QByteArray demoAttachmentZip()
{
    // The length is passed explicitly. With the 18 zero bytes appended next, the record reaches 22
    // bytes, the smallest a zip can be: no entries and no comment.
    QByteArray bytes("PK\x05\x06", 4);
    bytes.append(QByteArray(18, '\0'));
    return bytes;
}

// A theme file as the client writes one, its picture inside.
QByteArray demoAttachmentTheme()
{
    QJsonObject theme;
    theme[QStringLiteral("name")] = QStringLiteral("Lake at dusk");
    theme[QStringLiteral("base")] = QStringLiteral("flat");
    // Colours are opaque ARGB numbers above the range of a signed 32-bit int: 0xFF1E2A44 is
    // 4280166980. A double holds them exactly, while an int would turn them negative.
    theme[QStringLiteral("main")] = double(0xFF1E2A44u);
    theme[QStringLiteral("accent")] = double(0xFFF2A65Au);
    theme[QStringLiteral("radius")] = 18;
    theme[QStringLiteral("pattern")] = QStringLiteral("none");
    theme[QStringLiteral("bgc")] = QJsonArray{double(0xFF1E2A44u), double(0xFF6A4C93u), double(0xFFF2A65Au)};
    QJsonObject file;
    file[QStringLiteral("qtheme")] = 1;
    file[QStringLiteral("theme")] = theme;
    // JSON cannot carry raw bytes, so the JPEG goes in as base64, which is plain ASCII and
    // therefore fits fromLatin1.
    file[QStringLiteral("wallpaper")] =
        QString::fromLatin1(demoAttachmentPicture(480, 800, "JPEG", QColor(230, 140, 110)).toBase64());
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

}  // namespace

// `members` must not be empty: the first one creates the chat, and the senders are picked modulo
// its size.
std::uint64_t seedAttachmentChat(Server& server, const std::vector<std::uint64_t>& members, std::int64_t at)
{
    Store& store = server.store();
    const std::uint64_t chat =
        createChat(store, QStringLiteral("group"), QStringLiteral("Trail files"), members[0], members);
    // Rows below are filled by position, so the field order matters. A width and height of 0 stand
    // for an unknown size, and an empty thumb means that none is set.
    struct Item {
        QString text;
        QByteArray bytes;
        QString mime;
        QString name;
        int width;
        int height;
        QByteArray thumb;
        bool restricted;
    };
    const QByteArray thumb = demoAttachmentPicture(160, 120, "JPEG", QColor(120, 170, 220));
    const QByteArray svg(
        "<svg xmlns='http://www.w3.org/2000/svg' width='240' height='160' viewBox='0 0 240 160'>"
        "<rect width='240' height='160' fill='#8fc1e3'/><path d='M0 130 L70 60 L120 110 L180 40 L240 100 L240 160 "
        "L0 160 Z' fill='#2f4f3f'/><circle cx='200' cy='30' r='14' fill='#f6d365'/></svg>");
    const QByteArray book("Trail notes\n\nDay one. We left the hut at six and reached the ridge by noon.\n"
                          "Day two. Fog in the morning; the lake was still as glass.\n");
    // The panorama is sized for the large-file case: 2700 x 2700 pixels at three bytes each are
    // 21,870,000 bytes, above the 20,971,520 of 20 MiB. Shrinking it or choosing a compressed
    // format could drop it below that limit.
    std::vector<Item> items{
        {QStringLiteral("The ridge at dawn"), demoAttachmentPicture(1600, 1200, "JPEG", QColor(240, 170, 120)),
         QStringLiteral("image/jpeg"), QStringLiteral("ridge-dawn.jpg"), 1600, 1200, thumb, false},
        {QStringLiteral("No size known for this one"), demoAttachmentPicture(800, 500, "PNG", QColor(150, 200, 160)),
         QStringLiteral("image/png"), QStringLiteral("meadow.png"), 0, 0, {}, false},
        {QStringLiteral("The full panorama (big)"), demoAttachmentPicture(2700, 2700, "BMP", QColor(110, 150, 210), true),
         QStringLiteral("image/bmp"), QStringLiteral("summit-panorama.bmp"), 2700, 2700, thumb, false},
        {QStringLiteral("Route sketch"), svg, QStringLiteral("image/svg+xml"), QStringLiteral("route.svg"), 240, 160, {},
         false},
        {QStringLiteral("The survey as a PDF"), demoPdfBook(120), QStringLiteral("application/pdf"),
         QStringLiteral("valley-survey.pdf"), 0, 0, {}, false},
        {QStringLiteral("Notes from the trip"), book, QStringLiteral("text/plain"), QStringLiteral("trail-notes.txt"), 0,
         0, {}, false},
        {QStringLiteral("Maps for offline use"), demoAttachmentZip(), QStringLiteral("application/zip"),
         QStringLiteral("maps.zip"), 0, 0, {}, false},
        {QStringLiteral("The tracker app"), demoAttachmentZip(), QStringLiteral("application/vnd.android.package-archive"),
         QStringLiteral("trail-tracker.apk"), 0, 0, {}, false},
        {QStringLiteral("This one was taken down"), demoAttachmentPicture(400, 300, "JPEG", QColor(200, 80, 80)),
         QStringLiteral("image/jpeg"), QStringLiteral("removed.jpg"), 400, 300, {}, true},
        {QStringLiteral("My theme for the trip"), demoAttachmentTheme(), QStringLiteral("application/x-qtheme"),
         QStringLiteral("Lake at dusk.qtheme"), 0, 0, {}, false},
        {QStringLiteral("This one got cut off"), QByteArray("{\"qtheme\":1,\"theme\":{\"name\""),
         QStringLiteral("application/x-qtheme"), QStringLiteral("cut.qtheme"), 0, 0, {}, false},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        // Senders take turns: with four members, the fifth item comes from the first member again.
        const std::uint64_t sender = members[i % members.size()];
        const std::uint64_t medium = storeMedium(server, sender, item.bytes, item.mime, item.name, item.width, item.height);
        // Stored as given: a picture "without a size" keeps none.
        store.run(QStringLiteral("UPDATE media SET width = ?, height = ? WHERE id = ?"),
                  {item.width, item.height, qint64(medium)});
        if (!item.thumb.isEmpty())
            setThumbnail(server, medium, item.thumb);
        // Restricted after its bytes are stored but before it is posted, so the message refers to
        // a medium that is already taken down.
        if (item.restricted)
            restrictMedium(store, medium);
        // Messages are two minutes apart in list order; the eleventh, at index 10, is dated 20
        // minutes after `at`.
        postMessage(server, chat, sender, item.text, at + qint64(i) * 120, medium);
    }
    server.say(QStringLiteral("demo: %1 attachments of every kind in \"Trail files\"").arg(items.size()));
    return chat;
}

}  // namespace kestu::devserver
