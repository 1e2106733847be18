// "Trail album": a long history to search in (a few hundred messages, so a
// search crosses several scan windows and pages), pictures enough for more
// than one page of the gallery, short videos when ffmpeg is there, files,
// and tracks tagged with a title and an artist (made here as WAV tones).
#include <cmath>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/store.h"

namespace kestu::devserver {

namespace {

// Fills one group chat, "Trail album", with enough text, pictures, clips, files and tagged tones
// to search and page through, and returns its id. seedSearchChat sends every message through one
// local lambda that moves the sender and the time on, so the order of its calls is the order of
// the chat. Media are made first, then stored, and the id from storeMedium goes into the message
// that carries them. Pictures and clips go through demoEncoded and demoFfmpeg, which can reuse
// kept results, while the tones are computed anew on each seeding.
QByteArray albumPicture(int width, int height, int hue, const char* format = "JPEG")
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    // The hue is wrapped because QColor takes 0 to 359 and callers pass more: the last album
    // picture asks for 39 * 37 = 1443, which becomes 3.
    sky.setColorAt(0, QColor::fromHsv(hue % 360, 90, 240));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 160, 150));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((hue + 180) % 360, 120, 70));
    // The sine takes the hue as radians, which only serves to vary the hills. rise stays between
    // 0.1 and 0.5, so both peaks (rise and rise + 0.15) stay above the valley at 0.7 of the
    // height.
    const double rise = 0.3 + 0.2 * std::sin(hue);
    p.drawPolygon(QPolygonF{QPointF(0, height * 0.85), QPointF(width * 0.35, height * rise),
                            QPointF(width * 0.6, height * 0.7), QPointF(width, height * (rise + 0.15)),
                            QPointF(width, height), QPointF(0, height)});
    p.setBrush(QColor(255, 240, 200));
    p.drawEllipse(QPointF(width * 0.78, height * 0.22), width * 0.06, width * 0.06);
    // The painter has to finish before the image is handed on to be hashed and encoded.
    p.end();
    return demoEncoded(image, format, 85);
}


// A short test video, or empty without ffmpeg.
QByteArray albumVideo(const QString& path, int seconds)
{
    // The path must stay last: demoFfmpeg takes the last argument as the output to read back. The
    // limit is in milliseconds, so ffmpeg gets one minute.
    return demoFfmpeg({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=320x240:rate=10:duration=%1").arg(seconds), QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-movflags"),
                  QStringLiteral("+faststart"), path},
                      60'000);
}

// "car" stands here as a word of its own and at the start of "carpet", "cars" and "Cards", so
// whole-word and prefix searches give different hits. "Café" is not ASCII, which is why the lines
// are read with fromUtf8.
const char* const kAlbumLines[] = {
    "Who has the red car keys?",
    "The red carpet at the hut was new",
    "We parked the cars below the ridge",
    "Lake was still as glass this morning",
    "Start at six, the trail gets busy later",
    "Café at the pass opens at eight",
    "Bring a warm layer for the summit",
    "The map says two hours to the lake",
    "Fog on the ridge again",
    "Photos from the ridge are up",
    "Anyone up for a swim in the lake?",
    "Cards after dinner?",
};

}  // namespace

// Builds a mono 16-bit PCM WAV in memory, a 44-byte header and then the samples, so the tracks
// need no ffmpeg. Four seconds at 8000 Hz make 32000 samples and 64044 bytes.
QByteArray albumTone(double frequency, double seconds)
{
    constexpr int rate = 8000;
    const auto samples = qint32(rate * seconds);
    QByteArray bytes(44 + samples * 2, '\0');
    char* d = bytes.data();
    const auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, d + at); };
    const auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, d + at); };
    memcpy(d, "RIFF", 4);
    // RIFF counts what follows its first 8 bytes: the other 36 of the header plus the samples,
    // 64036 for four seconds.
    put32(4, quint32(36 + samples * 2));
    memcpy(d + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    // Bytes per second: the rate times the 2 bytes of one mono sample. A change of channels or
    // sample width has to change this, the block size at 32 and the bits at 34 together.
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(d + 36, "data", 4);
    put32(40, quint32(samples * 2));
    for (qint32 i = 0; i < samples; ++i) {
        // Fades in and out over 800 samples, a tenth of a second, so the tone does not click at
        // its ends. Sample 400 plays at half strength.
        const double fade = std::min(1.0, std::min(i, samples - i) / 800.0);
        const auto value = qint16(6000 * fade * std::sin(2 * M_PI * frequency * i / rate));
        qToLittleEndian(value, d + 44 + i * 2);
    }
    return bytes;
}

// Needs at least one member, since members[0] owns the chat and senders are picked modulo the
// size. Without ffmpeg the clips are left out and the rest is still seeded.
std::uint64_t seedSearchChat(Server& server, const std::vector<std::uint64_t>& members, std::int64_t at)
{
    Store& store = server.store();
    const std::uint64_t chat =
        createChat(store, QStringLiteral("group"), QStringLiteral("Trail album"), members[0], members);
    std::int64_t when = at;
    int posted = 0;
    // Members speak in turn, 90 seconds apart, whatever the kind of message. The 420 lines of talk
    // alone cover ten and a half hours from the given time.
    const auto say = [&](const QString& text, std::uint64_t medium = 0) {
        postMessage(server, chat, members[std::size_t(posted) % members.size()], text, when, medium);
        when += 90;
        ++posted;
    };
    // The long past: plain talk, so a search scans windows with and without hits.
    for (int i = 0; i < 420; ++i) {
        // 7 and 12 share no factor, so the picks used, at every fifth i, run 0, 11, 10 and so on
        // through all twelve lines. The 84 such messages hold each line seven times.
        const int pick = (i * 7) % int(std::size(kAlbumLines));
        say(i % 5 == 0 ? QString::fromUtf8(kAlbumLines[pick])
                       : QStringLiteral("Day %1 of the walk, stage %2 done").arg(i / 12 + 1).arg(i % 12 + 1));
    }
    // More pictures than one page of the gallery.
    for (int i = 0; i < 40; ++i) {
        const std::uint64_t medium =
            storeMedium(server, members[std::size_t(i) % members.size()], albumPicture(480, 360, i * 37),
                        QStringLiteral("image/jpeg"), QStringLiteral("album-%1.jpg").arg(i + 1), 480, 360);
        // Only every fourth picture has a caption, so a text search can find ten of the forty.
        say(i % 4 == 0 ? QStringLiteral("Ridge photo %1").arg(i + 1) : QString(), medium);
    }
    // Removed with its clips when the function returns; by then their bytes have been read into
    // memory.
    QTemporaryDir folder;
    for (int i = 0; i < 2; ++i) {
        const QByteArray video =
            folder.isValid() ? albumVideo(folder.filePath(QStringLiteral("clip-%1.mp4").arg(i)), 3 + i) : QByteArray();
        if (video.isEmpty()) {
            server.say(QStringLiteral("demo: ffmpeg could not make a video; \"Trail album\" has none"));
            break;
        }
        const std::uint64_t medium = storeMedium(server, members[0], video, QStringLiteral("video/mp4"),
                                                 QStringLiteral("clip-%1.mp4").arg(i + 1), 320, 240);
        store.run(QStringLiteral("UPDATE media SET duration_ms = ? WHERE id = ?"), {(3 + i) * 1000, qint64(medium)});
        setThumbnail(server, medium, albumPicture(320, 240, 200 + i * 40));
        say(QStringLiteral("A clip from the lake"), medium);
    }
    struct AlbumFile {
        const char* name;
        const char* mime;
        QByteArray bytes;
    };
    const AlbumFile files[] = {
        {"packing-list.txt", "text/plain", "Boots\nRain jacket\nMap\nSnacks\n"},
        {"route.gpx", "application/gpx+xml", "<?xml version=\"1.0\"?><gpx version=\"1.1\"></gpx>\n"},
        {"hut-booking.csv", "text/csv", "night,beds\nfriday,4\nsaturday,4\n"},
    };
    for (const AlbumFile& file : files) {
        const std::uint64_t medium = storeMedium(server, members[1 % members.size()], file.bytes,
                                                 QString::fromLatin1(file.mime), QString::fromLatin1(file.name), 0, 0);
        say(QString(), medium);
    }
    struct AlbumTrack {
        const char* name;
        const char* title;
        const char* artist;
        double frequency;
    };
    const AlbumTrack tracks[] = {
        {"ridge-song.wav", "Ridge song", "The Hikers", 330},
        {"lake-hum.wav", "Lake hum", "The Hikers", 262},
        {"campfire.wav", "", "", 392},
    };
    for (const AlbumTrack& track : tracks) {
        const std::uint64_t medium = storeMedium(server, members[2 % members.size()], albumTone(track.frequency, 4),
                                                 QStringLiteral("audio/wav"), QString::fromLatin1(track.name), 0, 0);
        // The 4000 ms repeat the four seconds asked of albumTone; change them together.
        store.run(QStringLiteral("UPDATE media SET duration_ms = 4000, title = ?, artist = ? WHERE id = ?"),
                  {QString::fromUtf8(track.title), QString::fromUtf8(track.artist), qint64(medium)});
        say(QString(), medium);
    }
    // The newest message holds "red car", as does the very first one, so a search for it has to
    // reach both ends of the history.
    say(QStringLiteral("The red car is back at the lake"));
    server.say(QStringLiteral("demo: %1 messages to search in \"Trail album\"").arg(posted));
    return chat;
}

}  // namespace kestu::devserver
