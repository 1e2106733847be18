// The demo world's stories: upright pictures, text cards, a short video made
// with ffmpeg, a link sticker, a place and a repost by the people the first
// account follows, and the first account's own stories with viewers and
// reactions. They keep their age at every demo start, so the tray is never
// empty; one story of each person is past its day and stays in the archive.
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSql/QSqlQuery>

#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/stories.h"

namespace kestu::devserver {

namespace {

// An upright picture: a two-colour sky over a lake, different for each seed.
QByteArray demoStoryPicture(int seed)
{
    constexpr int width = 540;
    constexpr int height = 960;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 140, 230));
    sky.setColorAt(0.6, QColor::fromHsv((seed * 47 + 40) % 360, 90, 250));
    sky.setColorAt(1, QColor::fromHsv((seed * 47 + 200) % 360, 120, 120));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 240, 200, 230));
    painter.drawEllipse(QPointF(width * (0.25 + 0.1 * (seed % 5)), height * 0.3), 60, 60);
    painter.setBrush(QColor::fromHsv((seed * 31) % 360, 120, 90));
    QPolygonF ridge;
    ridge << QPointF(0, height * 0.62);
    for (int x = 0; x <= width; x += 60)
        ridge << QPointF(x, height * (0.5 + 0.08 * (((x / 60 + seed) % 3) - 1)));
    ridge << QPointF(width, height * 0.62) << QPointF(width, height) << QPointF(0, height);
    painter.drawPolygon(ridge);
    painter.end();
    return demoEncoded(image, "JPEG", 85);
}

// Six seconds of ffmpeg's test picture, upright, a key frame every two
// seconds for the playlist's pieces; empty without ffmpeg.
QByteArray demoStoryClip()
{
    QTemporaryDir folder;
    return folder.isValid() ? demoTestClip(folder.filePath(QStringLiteral("story.mp4")), 270, 480, 6, 330, 30)
                            : QByteArray();
}

void seedDemoStoriesOf(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now)
{
    Store& store = server.store();
    const std::uint64_t me = ids[0];
    int seed = 0;
    auto picture = [&](std::uint64_t owner) {
        ++seed;
        return storeMedium(server, owner, demoStoryPicture(seed), QStringLiteral("image/jpeg"),
                           QStringLiteral("story-%1.jpg").arg(seed), 540, 960);
    };
    auto add = [&](NewStory story, std::int64_t age) {
        story.createdAt = now - age;
        story.demoAge = age;
        return addStory(store, story);
    };
    for (std::size_t i = 1; i <= 3 && i < ids.size(); ++i)
        store.run(QStringLiteral("INSERT OR IGNORE INTO follows (user_id, followee_id) VALUES (?, ?)"),
                  {qint64(me), qint64(ids[i])});

    // The first followed person: a picture, a text card and the video.
    const std::uint64_t first = ids[1];
    add({.authorId = first, .kind = QStringLiteral("photo"), .mediaId = picture(first),
         .text = QStringLiteral("Sunrise at the lake")},
        5 * 3600);
    add({.authorId = first, .kind = QStringLiteral("text"), .text = QStringLiteral("Who is coming on Saturday?"),
         .bg = 0xFF1E6F5C},
        4 * 3600);
    const QByteArray clip = demoStoryClip();
    if (clip.isEmpty()) {
        server.say(QStringLiteral("demo: ffmpeg could not make the story clip; the video story is left out"));
    } else {
        const std::uint64_t video =
            storeMedium(server, first, clip, QStringLiteral("video/mp4"), QStringLiteral("story.mp4"), 270, 480, 6000);
        add({.authorId = first, .kind = QStringLiteral("video"), .mediaId = video}, 3 * 3600);
    }
    // The second: a picture with a link sticker and a place, and a repost.
    const std::uint64_t second = ids[2];
    StoryLinkSticker sticker;
    sticker.set_label("Trail map");
    sticker.set_x(0.4f);
    sticker.set_y(0.5f);
    sticker.set_scale(1.2f);
    sticker.set_rotation(-0.15f);
    sticker.set_foreground(0xFF1B1B1B);
    sticker.set_background(0xFFFFD54F);
    PostPlace place;
    place.set_name("East hut");
    place.set_latitude(46.5);
    place.set_longitude(8.1);
    add({.authorId = second, .kind = QStringLiteral("photo"), .mediaId = picture(second),
         .link = demoPageLink(server, QStringLiteral("east-ridge")), .sticker = sticker, .place = place},
        2 * 3600);
    add({.authorId = second, .kind = QStringLiteral("text"), .text = QStringLiteral("Worth reading"),
         .link = demoPageLink(server, QStringLiteral("winter-buses")) + QStringLiteral("#velk-repost")},
        3600);
    // The third: one picture, already seen by the first account.
    const std::uint64_t third = ids[3];
    const std::uint64_t seenStory =
        add({.authorId = third, .kind = QStringLiteral("photo"), .mediaId = picture(third)}, 6 * 3600);
    markStoryViewed(store, seenStory, me, now - 3600, {});
    // Past their day: only in the archive.
    for (const auto author : {first, me})
        add({.authorId = author, .kind = QStringLiteral("text"), .text = QStringLiteral("Yesterday on the ridge"),
             .bg = 0xFF6A2E3F},
            30 * 3600);

    // The first account's own: seen by three, with two reactions.
    const std::uint64_t mine =
        add({.authorId = me, .kind = QStringLiteral("photo"), .mediaId = picture(me), .text = QStringLiteral("On my way")},
            90 * 60);
    add({.authorId = me, .kind = QStringLiteral("text"), .text = QStringLiteral("Back by six")}, 30 * 60);
    const char* const reactions[] = {"❤️", "", "🔥"};
    for (std::size_t i = 1; i <= 3 && i < ids.size(); ++i)
        markStoryViewed(store, mine, ids[i], now - std::int64_t(i) * 600, QString::fromUtf8(reactions[i - 1]));
}

}  // namespace

void seedStories(Server& server, const std::vector<std::uint64_t>& ids, std::int64_t now)
{
    if (ids.size() < 4)
        return;
    seedDemoStoriesOf(server, ids, now);
}

void seedStoriesOnce(Server& server)
{
    Store& store = server.store();
    const std::int64_t now = nowSeconds();
    if (store.value(QStringLiteral("SELECT 1 FROM stories WHERE demo_age IS NOT NULL LIMIT 1")).isValid()) {
        // Every start makes the demo stories their own age again.
        store.run(QStringLiteral("UPDATE stories SET created_at = ? - demo_age, expires_at = ? - demo_age + 86400 "
                                 "WHERE demo_age IS NOT NULL"),
                  {qint64(now), qint64(now)});
        // And their links to the demo pages name the port it listens on now,
        // which need not be the one it was seeded on.
        const QString pages = QStringLiteral("/demo/pages/");
        store.run(QStringLiteral("UPDATE stories SET link = ? || substr(link, instr(link, ?) + ?) "
                                 "WHERE demo_age IS NOT NULL AND link LIKE 'http://127.0.0.1:%' "
                                 "AND instr(link, ?) > 0"),
                  {demoPageLink(server, QString()), pages, qint64(pages.size()), pages});
        return;
    }
    std::vector<std::uint64_t> ids;
    QSqlQuery& people = store.run(QStringLiteral("SELECT id FROM users WHERE is_system = 0 ORDER BY id LIMIT 5"));
    while (people.next())
        ids.push_back(people.value(0).toULongLong());
    people.finish();
    store.begin();
    seedStories(server, ids, now);
    store.commit();
}

}  // namespace kestu::devserver
