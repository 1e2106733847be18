// The demo's dressed pages: the first account wears a full decoration with a
// wallpaper, a status song and its own colours; a few others wear a cover,
// a name effect and a frame that show in chat lists, headers and senders.
#include <QtCore/QBuffer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

QByteArray demoDecorWallpaper()
{
    QImage image(720, 1280, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient dusk(0, 0, 0, image.height());
    dusk.setColorAt(0, QColor(0x1b, 0x23, 0x50));
    dusk.setColorAt(0.6, QColor(0x6a, 0x3d, 0x7a));
    dusk.setColorAt(1, QColor(0xe0, 0x8a, 0x5b));
    p.fillRect(image.rect(), dusk);
    p.end();
    return demoEncoded(image, "PNG");
}

struct DemoDress {
    const char* username;
    const char* frame;
    const char* status;
    const char* decor;
};

constexpr DemoDress kDemoDresses[] = {
    {"bob", "fire", "Ridge run on Sunday, who's in?",
     R"({"cover":"sunset","ornament":"hearts","name":"rainbow","buttons":"shine","background":"dusk"})"},
    {"carol", "leaves", "", R"({"cover":"ocean","name":"ice"})"},
    {"dave", "neon", "Guiding the glacier route all week", R"({"cover":"neon","name":"neon","buttons":"rim"})"},
};

}  // namespace

void seedPageDecorOnce(Server& server)
{
    Store& store = server.store();
    const std::uint64_t alice = userIdNamed(store, QStringLiteral("alice"));
    if (alice == 0)
        return;
    if (hasPageDecor(store, alice))
        return;
    const std::uint64_t wallpaper = storeMedium(server, alice, demoDecorWallpaper(), QStringLiteral("image/png"),
                                                QStringLiteral("dusk-wallpaper.png"), 720, 1280);
    // A song of hers from the songs chat, when the demo has one.
    const std::uint64_t song = store
                                   .value(QStringLiteral("SELECT id FROM media WHERE owner_id = ? AND mime LIKE "
                                                         "'audio/%' AND title <> '' ORDER BY id LIMIT 1"),
                                          {qint64(alice)})
                                   .toULongLong();
    ProfilePalette palette;
    palette.set_background(0xFF141A2E);
    palette.set_accent(0xFFFFB347);
    palette.set_text(0xFFF4F1EA);
    palette.set_subtext(0xFFA9A6B8);
    setPageDecor(store, alice,
                 {QStringLiteral("gold"), QStringLiteral("Mapping every hut on the ridge"),
                  R"({"cover":"aurora","ornament":"sparks","name":"gold","buttons":"glow","background":"stars"})", song,
                  wallpaper, palette});
    for (const DemoDress& dress : kDemoDresses) {
        const std::uint64_t id = userIdNamed(store, QString::fromLatin1(dress.username));
        if (id != 0)
            setPageDecor(store, id,
                         {QString::fromLatin1(dress.frame), QString::fromUtf8(dress.status), dress.decor, 0, 0, {}});
    }
    // Her wall takes visitors' posts, and one is there already.
    setWallVisitors(store, alice, true);
    if (const std::uint64_t bob = userIdNamed(store, QStringLiteral("bob")); bob != 0)
        addPost(store, {.ownerKind = QStringLiteral("user"), .ownerId = alice, .authorId = bob,
                        .kind = QStringLiteral("article"), .text = QStringLiteral("Saw your hut map at the pass. Brilliant!"),
                        .createdAt = nowSeconds()});
}

}  // namespace kestu::devserver
