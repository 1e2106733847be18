// The demo world's gallery chat: an album of pictures and videos, video
// messages plain and mirrored, and a video without a thumbnail (the bubble
// makes and uploads its poster). Videos are made with ffmpeg at seeding
// time; without it only the pictures are there, and that is said.
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/store.h"

namespace kestu::devserver {

namespace {

// Seeds the "Lake album" chat: one grouped album of pictures and clips, then three single videos a
// minute apart. seedMediaViewerChat first builds each list with its bytes, running ffmpeg as it
// goes, and then stores and posts the items one by one. An item whose bytes came out empty is
// passed over, so a missing ffmpeg costs the videos and leaves the pictures. demoTestClip makes
// the clips and hands back their bytes, and the pictures and the album's thumbnails are painted
// here.
QByteArray demoViewersPicture(int w, int h, QColor sky)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, sky);
    // darker(170) divides the brightness by 1.7, so each picture fades to a deeper shade of its
    // own sky.
    g.setColorAt(1, sky.darker(170));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(38, 64, 52));
    p.drawPolygon(QPolygonF{QPointF(0, h * 0.8), QPointF(w * 0.3, h * 0.45), QPointF(w * 0.55, h * 0.7),
                            QPointF(w * 0.8, h * 0.35), QPointF(w, h * 0.6), QPointF(w, h), QPointF(0, h)});
    p.end();
    return demoEncoded(image, "JPEG", 88);
}

}  // namespace

// A clip of ffmpeg's test picture with a tone; empty when ffmpeg cannot make it.
QByteArray demoTestClip(const QString& path, int width, int height, int seconds, int toneHz, int keyframeEvery)
{
    const QString duration = QString::number(seconds);
    // Two generated inputs, the moving test picture and a sine tone, get the same duration. Size,
    // length and pitch all stand in the arguments, so demoFfmpeg keeps clips that differ in them
    // apart in its cache.
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=%1x%2:rate=15:duration=%3").arg(width).arg(height).arg(duration),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=22050").arg(toneHz).arg(duration),
                     QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                     QStringLiteral("ultrafast")};
    // Counted in frames, and the clip runs at 15 a second: 15 asks for a keyframe at least once a
    // second. Zero or less leaves the spacing to the encoder.
    if (keyframeEvery > 0)
        args << QStringLiteral("-g") << QString::number(keyframeEvery);
    // The path goes in last, after the optional keyframe arguments, because demoFfmpeg reads the
    // output's name from the end of the list.
    args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-c:a") << QStringLiteral("aac")
         << QStringLiteral("-shortest") << QStringLiteral("-movflags") << QStringLiteral("+faststart") << path;
    return demoFfmpeg(args);
}

// Needs at least one member; with only one, the modulo makes that member send everything.
std::uint64_t seedMediaViewerChat(Server& server, const std::vector<std::uint64_t>& members, std::int64_t at)
{
    Store& store = server.store();
    const std::uint64_t chat =
        createChat(store, QStringLiteral("group"), QStringLiteral("Lake album"), members[0], members);
    QTemporaryDir folder;
    // A temporary folder that could not be made gives empty bytes, just as a failed ffmpeg does,
    // so the loops below have one case to check.
    const auto clip = [&](const char* name, int w, int h, int seconds) {
        return folder.isValid() ? demoTestClip(folder.filePath(QString::fromLatin1(name)), w, h, seconds)
                                : QByteArray();
    };
    // Zero seconds marks a picture; the album loop tells videos by it.
    struct Item {
        QByteArray bytes;
        QString mime;
        QString name;
        int width, height, seconds;
        bool thumb;
    };
    const std::uint64_t sender = members[1 % members.size()];
    // The album: three pictures and two videos sent at once.
    const std::vector<Item> album{
        {demoViewersPicture(1600, 1200, QColor(240, 170, 120)), QStringLiteral("image/jpeg"),
         QStringLiteral("ridge-dawn.jpg"), 1600, 1200, 0, false},
        {demoViewersPicture(1200, 1600, QColor(120, 170, 220)), QStringLiteral("image/jpeg"),
         QStringLiteral("lake-portrait.jpg"), 1200, 1600, 0, false},
        {clip("hut-walk.mp4", 480, 270, 12), QStringLiteral("video/mp4"), QStringLiteral("hut-walk.mp4"), 480, 270, 12,
         true},
        {demoViewersPicture(2400, 1000, QColor(170, 200, 150)), QStringLiteral("image/jpeg"),
         QStringLiteral("meadow-wide.jpg"), 2400, 1000, 0, false},
        {clip("summit-long.mp4", 480, 270, 80), QStringLiteral("video/mp4"), QStringLiteral("summit-long.mp4"), 480,
         270, 80, true},
    };
    // Written to each message of the album after it is posted; this shared value is what ties them
    // into one group.
    const QString group = QStringLiteral("album:5:0:trailalbum");
    int videos = 0;
    for (std::size_t i = 0; i < album.size(); ++i) {
        const Item& item = album[i];
        if (item.bytes.isEmpty())
            continue;
        const std::uint64_t medium =
            storeMedium(server, sender, item.bytes, item.mime, item.name, item.width, item.height);
        if (item.seconds > 0) {
            ++videos;
            store.run(QStringLiteral("UPDATE media SET duration_ms = ? WHERE id = ?"),
                      {qint64(item.seconds) * 1000, qint64(medium)});
            // The thumbnail is a painted picture at half the clip's size, 240 by 135 for a 480 by
            // 270 clip, and not a frame of the video.
            setThumbnail(server, medium, demoViewersPicture(item.width / 2, item.height / 2, QColor(90, 110, 160)));
        }
        // All items carry the same time, as if sent at once. The caption sits on the first, a
        // picture, so it does not depend on ffmpeg.
        const std::uint64_t id =
            postMessage(server, chat, sender, i == 0 ? QStringLiteral("From the weekend") : QString(), at, medium);
        store.run(QStringLiteral("UPDATE messages SET group_id = ? WHERE id = ?"), {group, qint64(id)});
    }
    // Video messages, plain and mirrored, and a video without a thumbnail.
    const std::vector<Item> singles{
        {clip("vmsg_hello.mp4", 400, 500, 9), QStringLiteral("video/mp4"), QStringLiteral("vmsg_hello.mp4"), 400, 500,
         9, false},
        {clip("vmsg_m_selfie.mp4", 400, 500, 7), QStringLiteral("video/mp4"), QStringLiteral("vmsg_m_selfie.mp4"), 400,
         500, 7, false},
        {clip("river-crossing.mp4", 640, 360, 15), QStringLiteral("video/mp4"), QStringLiteral("river-crossing.mp4"), 0,
         0, 15, false},
    };
    // None of these gets a thumbnail, and the last one is also stored with a width and height of
    // 0.
    for (std::size_t i = 0; i < singles.size(); ++i) {
        const Item& item = singles[i];
        if (item.bytes.isEmpty())
            continue;
        const std::uint64_t from = members[i % members.size()];
        const std::uint64_t medium =
            storeMedium(server, from, item.bytes, item.mime, item.name, item.width, item.height);
        store.run(QStringLiteral("UPDATE media SET duration_ms = ? WHERE id = ?"),
                  {qint64(item.seconds) * 1000, qint64(medium)});
        // The time follows the place in the list: 60, 120 and 180 seconds after the album. A
        // skipped clip leaves its minute empty.
        postMessage(server, chat, from, QString(), at + 60 * qint64(i + 1), medium);
        ++videos;
    }
    // Counts the videos of both lists, so this is said only when all five are missing.
    if (videos == 0)
        server.say(QStringLiteral("demo: ffmpeg could not make the videos of \"Lake album\"; only its pictures "
                                  "are there"));
    return chat;
}

}  // namespace kestu::devserver
