// The demo world's media to play: made with ffmpeg at seeding time from its
// test sources (tones and a test picture), small and quick to encode.
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Makes short sounds and videos with ffmpeg and posts each as a message in a new group chat. For
// each table row seedPlaybackChat gets the bytes from makeDemoClip, stores them as a medium, adds
// length and tags, and then posts the message. The first clip that fails ends the run, and the
// chat keeps what was posted before it.
struct DemoClip {
    const char* file;
    const char* mime;
    const char* text;
    // Used both as the length ffmpeg is asked for and as the stored duration, so the two agree.
    int seconds;
    bool video;
    // Filled for the songs only. seedPageDecorOnce picks a profile song among audio with a
    // non-empty title, so a title on a voice row would make that row a candidate.
    const char* title;
    const char* artist;
};

// ffmpeg picks the container from the file extension, so the extension and the mime type of a row
// have to change together.
const DemoClip kDemoClips[] = {
    {"voice_1.m4a", "audio/mp4", "", 6, false, "", ""},
    {"voice_2.m4a", "audio/mp4", "", 11, false, "", ""},
    {"ridge-song.ogg", "audio/ogg", "A song for the ridge", 24, false, "Ridge song", "The Hikers"},
    {"lake-hum.ogg", "audio/ogg", "", 18, false, "Lake hum", "The Hikers"},
    {"trail-short.mp4", "video/mp4", "The short way up", 20, true, "", ""},
    {"trail-long.mp4", "video/mp4", "The whole ridge, watch it later", 75, true, "", ""},
    {"lake.mov", "video/quicktime", "The lake from the hut", 8, true, "", ""},
};

// The clip's bytes, or empty when ffmpeg cannot make it.
QByteArray makeDemoClip(const QString& path, const DemoClip& clip)
{
    const QString seconds = QString::number(clip.seconds);
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    // The remainder is 0 to 7, so tones run from 220 to 605 Hz in steps of 55; a remainder of 3
    // gives 385. Two files may share a pitch.
    const int pitch = 220 + 55 * int(qHash(QByteArray(clip.file)) % 8);
    const QString tone = QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=22050").arg(pitch).arg(seconds);
    if (clip.video) {
        // Two generated inputs, picture and tone, are joined. The faststart flag moves the index
        // to the front, so playback can begin before the whole file has arrived. The 320x180 here
        // must match the size given to storeMedium.
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("testsrc2=size=320x180:rate=10:duration=") + seconds << QStringLiteral("-f")
                  << QStringLiteral("lavfi") << QStringLiteral("-i") << tone << QStringLiteral("-c:v")
                  << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("ultrafast")
                  << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-c:a")
                  << QStringLiteral("aac") << QStringLiteral("-shortest") << QStringLiteral("-movflags")
                  << QStringLiteral("+faststart");
    } else {
        // The mime type is wrapped in QByteArray so that its text is compared; two bare char
        // pointers would compare addresses.
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << tone
                  << QStringLiteral("-c:a")
                  << (QByteArray(clip.mime) == "audio/ogg" ? QStringLiteral("libvorbis") : QStringLiteral("aac"));
    }
    arguments << path;
    return demoFfmpeg(arguments);
}

}  // namespace

// Members must not be empty: the first one creates the chat, and senders are picked modulo the
// count. The chat's id is returned even when no clip could be made.
std::uint64_t seedPlaybackChat(Server& server, const std::vector<std::uint64_t>& members, std::int64_t at)
{
    Store& store = server.store();
    const std::uint64_t chat = createChat(store, QStringLiteral("group"), QStringLiteral("Trail sounds"), members[0], members);
    // The folder and its files are removed on return, which is fine because storeMedium gets the
    // bytes. An invalid folder yields empty bytes and ends like a failed clip.
    QTemporaryDir folder;
    int made = 0;
    for (std::size_t i = 0; i < std::size(kDemoClips); ++i) {
        const DemoClip& clip = kDemoClips[i];
        const QByteArray bytes = folder.isValid() ? makeDemoClip(folder.filePath(QString::fromLatin1(clip.file)), clip)
                                                  : QByteArray();
        if (bytes.isEmpty()) {
            server.say(QStringLiteral("demo: ffmpeg could not make %1; the demo world has no voice messages, tracks "
                                      "or videos to play")
                           .arg(QString::fromLatin1(clip.file)));
            return chat;
        }
        const std::uint64_t medium =
            storeMedium(server, members[i % members.size()], bytes, QString::fromLatin1(clip.mime),
                        QString::fromLatin1(clip.file), clip.video ? 320 : 0, clip.video ? 180 : 0);
        // Set before the message is posted, so whoever follows the message to its medium finds the
        // length and tags in place.
        store.run(QStringLiteral("UPDATE media SET duration_ms = ?, title = ?, artist = ? WHERE id = ?"),
                  {qint64(clip.seconds) * 1000, QString::fromUtf8(clip.title), QString::fromUtf8(clip.artist),
                   qint64(medium)});
        // The sender is the medium's owner. Clips are spaced 300 apart, so the seventh is dated at
        // + 1800.
        postMessage(server, chat, members[i % members.size()], QString::fromUtf8(clip.text), at + qint64(i) * 300,
                    medium);
        ++made;
    }
    server.say(QStringLiteral("demo: %1 clips to play in \"Trail sounds\"").arg(made));
    return chat;
}

}  // namespace kestu::devserver
