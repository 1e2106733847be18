// The demo world's feed: posts of every kind and layout by several users and
// the trail channel, with drawn pictures and a short vertical video made with
// ffmpeg at seeding time.
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// A picture of `width` × `height`: a sky gradient, a sun and a few hills,
// different for every seed.
QByteArray demoFeedPicture(quint32 seed, int width, int height)
{
    // The same seed and size give the same picture, as long as the random calls below keep their
    // number and order.
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor::fromHsv(int(180 + random.bounded(60)), 110, 235));
    sky.setColorAt(1, QColor::fromHsv(int(10 + random.bounded(50)), 80, 250));
    // A new QImage holds undefined pixels, so this first fill has to cover the whole area.
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 236, 190));
    // The centre falls between 0.2 and 0.8 of the width. Both radii come from the width, which
    // keeps the sun round in upright pictures too.
    painter.drawEllipse(QPointF(width * (0.2 + random.bounded(0.6)), height * 0.25), width * 0.06, width * 0.06);
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hills;
        // Each layer starts lower and is painted over the one before. At height 853 the bases are
        // about 469, 580 and 691, and the colours get darker towards the front.
        const double base = height * (0.55 + layer * 0.13);
        hills.moveTo(0, height);
        // The step is a whole number and must not be 0, so the width has to be at least 12. For
        // 1280 it is 106, which gives 13 points from 0 to 1272; the outline then drops to the
        // bottom right corner.
        for (int x = 0; x <= width; x += width / 12)
            hills.lineTo(x, base - random.bounded(height / 8));
        hills.lineTo(width, height);
        hills.closeSubpath();
        painter.setBrush(QColor::fromHsv(int(90 + layer * 15 + random.bounded(20)), 110 + layer * 35, 190 - layer * 45));
        painter.drawPath(hills);
    }
    // The painter is still in scope here, so painting is ended by hand before the image is
    // encoded.
    painter.end();
    return demoEncoded(image, "JPEG", 85);
}

// Four seconds of ffmpeg's test picture, upright; empty without ffmpeg.
QByteArray demoFeedVerticalClip()
{
    // The folder and the clip in it are deleted on return; only the bytes leave this function. An
    // invalid folder gives the same empty result as a failed clip.
    QTemporaryDir folder;
    return folder.isValid() ? demoTestClip(folder.filePath(QStringLiteral("upright.mp4")), 240, 426, 4, 440) : QByteArray();
}

}  // namespace

// Needs at least five ids, since ids[4] writes the channel's posts. ids[0] is the demo user and
// the rest are the other authors. Posts are added one after another through `add`, which gives
// each its time, so their order here is their order in the feed.
void seedFeed(Server& server, const std::vector<std::uint64_t>& ids, std::uint64_t channel, std::int64_t now)
{
    Store& store = server.store();
    quint32 seed = 5400;
    // The counter is shared by all pictures and raised before use: the first one is drawn from
    // 5401 and named trail-5401.jpg. No two pictures of a run share a seed, and the next run draws
    // the same ones.
    auto picture = [&](std::uint64_t owner, int width = 1280, int height = 853) {
        ++seed;
        return storeMedium(server, owner, demoFeedPicture(seed, width, height), QStringLiteral("image/jpeg"),
                           QStringLiteral("trail-%1.jpg").arg(seed), width, height);
    };
    // Every third picture, starting with the second, is upright. Four pictures come out as wide,
    // upright, wide, wide, so layouts meet mixed shapes.
    auto pictures = [&](std::uint64_t owner, int count) {
        std::vector<std::uint64_t> out;
        for (int i = 0; i < count; ++i)
            out.push_back(i % 3 == 1 ? picture(owner, 853, 1280) : picture(owner));
        return out;
    };
    // Posts are half an hour apart. With the three videos there are 50 of them, which spans 25
    // hours, so the last one lands about 47 hours back and the cap of one minute ago is not
    // reached.
    std::int64_t at = now - 3 * 86400;
    // Takes the post by value because it fills in fields. A user's post is owned by its author; a
    // channel's post keeps the ownerId it was given.
    auto add = [&](NewPost post) {
        at += 1800;
        if (post.ownerKind == QLatin1String("user"))
            post.ownerId = post.authorId;
        post.createdAt = std::min(at, now - 60);
        return addPost(store, post);
    };
    const std::uint64_t me = ids[0];
    // Cycles through everyone but the demo user. With 7 ids, 0 gives ids[1], 5 gives ids[6] and 6
    // gives ids[1] again.
    const auto author = [&](int i) { return ids[std::size_t(1 + i % int(ids.size() - 1))]; };

    // A long run of plain posts, so the feed pages.
    const char* const lines[] = {
        "Morning mist over the valley.", "Packed for the weekend — who is in?", "The hut has new bunks.",
        "Found a shortcut past the waterfall.", "Rain tomorrow, sun on Sunday.", "Best soup I ever had at the top.",
    };
    for (int i = 0; i < 24; ++i) {
        NewPost post{.authorId = author(i), .text = QString::fromUtf8(lines[i % 6])};
        // Texts repeat every 6 posts and pictures every 3, so the first and fourth texts always
        // come with a picture and the others never do.
        if (i % 3 == 0)
            post.media = {picture(post.authorId)};
        post.tags = {i % 2 ? QStringLiteral("travel") : QStringLiteral("nature")};
        add(post);
    }
    // Every body and mosaic case.
    for (const int count : {2, 3, 4, 5, 7}) {
        NewPost mosaic{.authorId = author(count), .kind = QStringLiteral("roll"),
                       .text = QStringLiteral("Mosaic of %1").arg(count), .layout = QStringLiteral("mosaic"),
                       .media = {}};
        // Filled in a second step, so that the pictures can be stored under the post's own author.
        mosaic.media = pictures(mosaic.authorId, count);
        add(mosaic);
    }
    for (const int chosen : {1, 2}) {
        NewPost mosaic{.authorId = author(chosen), .kind = QStringLiteral("roll"),
                       .text = QStringLiteral("Mosaic template %1").arg(chosen), .layout = QStringLiteral("mosaic"),
                       .mosaicTemplate = chosen};
        mosaic.media = pictures(mosaic.authorId, 4);
        add(mosaic);
    }
    NewPost roll{.authorId = author(1), .kind = QStringLiteral("roll"), .text = QStringLiteral("A roll along the ridge")};
    roll.media = pictures(roll.authorId, 4);
    add(roll);
    NewPost film{.authorId = author(2), .kind = QStringLiteral("slides"), .text = QStringLiteral("Film strip of the climb")};
    film.media = pictures(film.authorId, 5);
    add(film);
    // Headline and body travel in one string, with the character U+E000 between them.
    add({.authorId = author(3), .kind = QStringLiteral("article"),
         .text = QStringLiteral("How to pack light\uE000Take one warm layer, one dry layer and one layer against the "
                                "wind. Everything else stays home.")});
    add({.ownerKind = QStringLiteral("channel"), .ownerId = channel, .authorId = ids[4],
         .text = QStringLiteral("**{{sports.schedule}}** {{date|2026-12-19}}\n{{sport.football}} 18:00 {{live}}\n"
                                "{{more|3}}\n{{times_msk}}")});
    // The id is kept for two later uses: the next post refers to it, and the likes at the end go
    // to it.
    const std::uint64_t shared = add({.ownerKind = QStringLiteral("channel"), .ownerId = channel, .authorId = ids[4],
                                      .text = QStringLiteral("The ridge trail is open again after the storm."),
                                      .media = {picture(ids[4])}});
    add({.authorId = author(4), .text = QStringLiteral("Worth reading"), .refKind = QStringLiteral("post"),
         .refId = shared});
    add({.authorId = author(5), .text = QStringLiteral("Kept out of the public feed"), .feedFiltered = true});
    add({.authorId = ids[1], .text = QStringLiteral("Only for those who follow me"), .isPublic = false});
    // The post just added is not public, so the demo user is made a follower of its author. An
    // existing follow is left as it is.
    store.run(QStringLiteral("INSERT OR IGNORE INTO follows (user_id, followee_id) VALUES (?, ?)"),
              {qint64(me), qint64(ids[1])});
    add({.authorId = author(6), .text = QStringLiteral("Lunch with a view"), .placeName = QStringLiteral("East hut"),
         .latitude = 46.5, .longitude = 8.1, .media = {picture(author(6))}});
    add({.authorId = me, .text = QStringLiteral("My first post on the trail"), .media = {picture(me)}});
    // The demo user's page has two sections besides the wall: one of cards, one of tiles.
    setPageSections(store, me, {{QStringLiteral("trips"), QStringLiteral("Trips")},
                                {QStringLiteral("photos"), QStringLiteral("Photos"), true}});
    // profileSection must repeat a key from the setPageSections call above, here "trips" and below
    // "photos".
    add({.authorId = me, .text = QStringLiteral("Three days along the lakes"), .media = pictures(me, 3),
         .profileSection = QStringLiteral("trips")});
    // The fifth post has no picture, so the section of tiles also holds a post with text alone.
    // Both branches spell out the vector type because a bare brace list cannot stand in a
    // conditional expression.
    for (int i = 0; i < 5; ++i)
        add({.authorId = me, .text = QStringLiteral("From the ridge %1").arg(i + 1),
             .media = i == 4 ? std::vector<std::uint64_t>{} : std::vector<std::uint64_t>{picture(me)},
             .profileSection = QStringLiteral("photos")});

    // The clip is made once and its bytes are stored three times, each under its own owner. If it
    // cannot be made, only the videos are left out.
    const QByteArray clip = demoFeedVerticalClip();
    if (clip.isEmpty()) {
        server.say(QStringLiteral("demo: ffmpeg could not make the upright clip; the videos tab stays empty"));
    } else {
        for (int i = 0; i < 3; ++i) {
            const std::uint64_t owner = author(i);
            const std::uint64_t video = storeMedium(server, owner, clip, QStringLiteral("video/mp4"),
                                                    QStringLiteral("upright-%1.mp4").arg(i), 240, 426);
            // Matches the four seconds asked for in demoFeedVerticalClip; the two numbers have to
            // change together.
            store.run(QStringLiteral("UPDATE media SET duration_ms = 4000 WHERE id = ?"), {qint64(video)});
            add({.authorId = owner, .kind = QStringLiteral("vertical"), .text = QStringLiteral("Up the ridge, part %1").arg(i + 1),
                 .media = {video}});
        }
    }
    // A few likes so counts and likers show.
    std::int64_t likedAt = now - 3600;
    // Everyone in ids likes the channel's post, the demo user included, one second apart so that
    // the likers have a definite order.
    for (const auto id : ids)
        store.run(QStringLiteral("INSERT OR IGNORE INTO post_likes (post_id, user_id, at) VALUES (?, ?, ?)"),
                  {qint64(shared), qint64(id), qint64(likedAt++)});
}

}  // namespace kestu::devserver
