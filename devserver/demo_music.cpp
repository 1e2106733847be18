// The demo world's music: a chat of voice messages that play one after the
// other, and tagged tracks with covers, made with ffmpeg at seeding; each
// demo account starts with a few tracks in its library.
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Makes the sounds of a fixed table with ffmpeg, posts them to "Harbour songs" and builds
// libraries and albums from the tagged ones. seedMusic goes through the table in order and
// collects the ids of the tracks and the bytes of their covers. Once the loop is through, it deals
// the tracks out to the members and passes both lists to seedAlbums, which picks from them by
// position. A sound that cannot be made ends the seeding at that point, before libraries and
// albums, and what was already posted stays.
struct DemoSound {
    const char* file;
    const char* mime;
    // Sets both the length of the generated tone and the duration stored with the medium.
    int seconds;
    // The frequency of the sine tone in hertz.
    int pitch;
    const char* title;   // empty: a voice message
    const char* artist;
    const char* cover;   // the cover's colour, empty: none
};

// The order matters. The voice messages stand together so that they can play one after the other,
// and seedAlbums uses the tracks by position: 0 is "Harbour lights", 1 "Slow tide", 2 "Paper
// boats".
const DemoSound kDemoSounds[] = {
    {"voice_1001.ogg", "audio/ogg", 5, 330, "", "", ""},
    {"voice_1002.ogg", "audio/ogg", 8, 392, "", "", ""},
    {"voice_1003.ogg", "audio/ogg", 4, 440, "", "", ""},
    {"harbour-lights.mp3", "audio/mpeg", 32, 262, "Harbour lights", "Mara Quill", "0x2f6f8f"},
    {"slow-tide.mp3", "audio/mpeg", 27, 294, "Slow tide", "Mara Quill", "0x8f4f2f"},
    {"paper-boats.mp3", "audio/mpeg", 21, 349, "Paper boats", "The Lanterns", ""},
};

// Puts the common switches in front, so the caller's last argument remains the output path. True
// means the output file holds data, also when demoFfmpeg took it from its cache, since it writes
// the file in that case too.
bool runDemoFfmpeg(const QStringList& arguments)
{
    return !demoFfmpeg(QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments)
                .isEmpty();
}

// A file that cannot be opened reads as empty, which callers treat like a failed ffmpeg run.
QByteArray readDemoFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Shares an album file in the chat, as the attach sheet does.
void shareAlbumFile(Server& server, std::uint64_t chat, std::uint64_t sender, const QByteArray& bytes,
                    const QString& name, std::int64_t at)
{
    const std::uint64_t medium =
        storeMedium(server, sender, bytes, QStringLiteral("application/x-qalbum"), name, 0, 0, 0);
    postMessage(server, chat, sender, QString(), at, medium);
}

// Two albums of the first account and, in "Record swap", another member's
// album shared as a card, a card naming an album that is gone, and an album
// file too large to read.
void seedAlbums(Server& server, const std::vector<std::uint64_t>& members, const std::vector<std::uint64_t>& tracks,
                const std::vector<QByteArray>& covers, std::int64_t at)
{
    // Tracks and members are indexed up to 2 below without further checks. With fewer of either,
    // the "Record swap" chat is not made at all.
    if (tracks.size() < 3 || members.size() < 3)
        return;
    Store& store = server.store();
    // A chat of their own, so the songs chat keeps only songs.
    const std::uint64_t chat =
        createChat(store, QStringLiteral("group"), QStringLiteral("Record swap"), members[0], members);
    // Stores a cover under the given owner and returns its id and size in bytes, or two zeros when
    // there is no such cover. The index counts the covers that were made, not the tracks.
    auto coverOf = [&](std::size_t i, std::uint64_t owner) -> std::pair<std::uint64_t, std::uint64_t> {
        if (i >= covers.size())
            return {0, 0};
        const std::uint64_t id = storeMedium(server, owner, covers[i], QStringLiteral("image/jpeg"),
                                             QStringLiteral("cover.jpg"), 300, 300, 0);
        return {id, std::uint64_t(covers[i].size())};
    };
    const auto [tidalCover, tidalCoverSize] = coverOf(0, members[0]);
    storeAlbum(store, members[0], QStringLiteral("Tidal songs"), QStringLiteral("Mara Quill"), 2024,
               QStringLiteral("Words and music — Mara Quill\nGuitar — Ilse Brand"), tidalCover,
               {tracks[0], tracks[1], tracks[2]}, at);
    storeAlbum(store, members[0], QStringLiteral("Lantern nights"), QStringLiteral("The Lanterns"), 2019, QString(), 0,
               {tracks[2], tracks[0]}, at + 1);
    const auto [ferryCover, ferryCoverSize] = coverOf(1, members[1]);
    // The id is kept because two of the cards below name this album.
    const std::uint64_t ferry = storeAlbum(store, members[1], QStringLiteral("Night ferry"), QString(), 0,
                                           QStringLiteral("Recorded on the last boat out."), ferryCover,
                                           {tracks[1], tracks[2]}, at + 2);
    // The 2 is the number of tracks the album was just given; keep the two in step.
    shareAlbumFile(server, chat, members[1],
                   albumFileBytes(qint64(ferry), QStringLiteral("Night ferry"), QString(), 0, 2, ferryCover,
                                  ferryCoverSize),
                   QStringLiteral("Night ferry.qalbum"), at + 10);
    // An id well past the highest in use, so the card points at no album: with 3 as the highest it
    // is 1003. COALESCE covers an empty table, where MAX gives null.
    const qint64 gone = store.value(QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1000 FROM albums")).toLongLong();
    shareAlbumFile(server, chat, members[2],
                   albumFileBytes(gone, QStringLiteral("Lost tapes"), QStringLiteral("The Lanterns"), 2011, 9, 0, 0),
                   QStringLiteral("Lost tapes.qalbum"), at + 20);
    QByteArray oversized = albumFileBytes(qint64(ferry), QStringLiteral("Box set"), QString(), 0, 2, 0, 0);
    // Puts a padding field of 8309 bytes in front of the last byte. This counts on the file ending
    // in the closing brace of an object that already has a field, hence the leading comma.
    oversized.insert(oversized.size() - 1, ",\"pad\":\"" + QByteArray(8300, 'x') + "\"");
    shareAlbumFile(server, chat, members[2], oversized, QStringLiteral("Box set.qalbum"), at + 30);
}

}  // namespace

// Returns the chat's id even when ffmpeg fails, since the chat is made first. The first member's
// library gets every track, the others those whose index is odd or even like their own: member 1
// gets track 1, member 2 gets tracks 0 and 2.
std::uint64_t seedMusic(Server& server, const std::vector<std::uint64_t>& members, std::int64_t at)
{
    Store& store = server.store();
    const std::uint64_t chat =
        createChat(store, QStringLiteral("group"), QStringLiteral("Harbour songs"), members[0], members);
    QTemporaryDir folder;
    std::vector<std::uint64_t> tracks;
    std::vector<QByteArray> covers;
    int made = 0;
    for (std::size_t i = 0; i < std::size(kDemoSounds); ++i) {
        const DemoSound& sound = kDemoSounds[i];
        const QString path = folder.filePath(QString::fromLatin1(sound.file));
        const QString tone = QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=22050")
                                 .arg(sound.pitch)
                                 .arg(sound.seconds);
        // The tone must be the first input and the cover the second, because the maps below name
        // them 0:a and 1:v.
        QStringList arguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), tone};
        QByteArray cover;
        const bool track = *sound.title != 0;
        if (*sound.cover) {
            const QString coverPath = folder.filePath(QStringLiteral("cover-%1.jpg").arg(i));
            // Draws one 300 by 300 frame, the colour under a white grid. If this fails the track
            // is still made, only without a cover.
            if (runDemoFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("color=c=%1:size=300x300,drawgrid=w=50:h=50:t=2:c=white@0.4")
                                   .arg(QString::fromLatin1(sound.cover)),
                               QStringLiteral("-frames:v"), QStringLiteral("1"), coverPath}))
                cover = readDemoFile(coverPath);
            // With two inputs the streams are mapped by hand. The cover is copied as the JPEG it
            // is and marked as an attached picture, so players show it as artwork and not as a
            // video.
            if (!cover.isEmpty())
                arguments << QStringLiteral("-i") << coverPath << QStringLiteral("-map") << QStringLiteral("0:a")
                          << QStringLiteral("-map") << QStringLiteral("1:v") << QStringLiteral("-c:v")
                          << QStringLiteral("copy") << QStringLiteral("-disposition:v")
                          << QStringLiteral("attached_pic");
        }
        // These options come after all inputs because ffmpeg applies options to the next file
        // named, here the output.
        if (track)
            arguments << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-id3v2_version")
                      << QStringLiteral("3") << QStringLiteral("-metadata")
                      << QStringLiteral("title=") + QString::fromUtf8(sound.title) << QStringLiteral("-metadata")
                      << QStringLiteral("artist=") + QString::fromUtf8(sound.artist);
        else
            arguments << QStringLiteral("-c:a") << QStringLiteral("libvorbis");
        arguments << path;
        // With no valid folder ffmpeg is not run, and the empty bytes lead to the same exit as a
        // failed run.
        const QByteArray bytes = folder.isValid() && runDemoFfmpeg(arguments) ? readDemoFile(path) : QByteArray();
        if (bytes.isEmpty()) {
            server.say(QStringLiteral("demo: ffmpeg could not make %1; the demo world has no music")
                           .arg(QString::fromLatin1(sound.file)));
            return chat;
        }
        // Starts at the second member and goes round: three members send in the order 1, 2, 0, 1,
        // 2, 0.
        const std::uint64_t sender = members[(i + 1) % members.size()];
        const std::uint64_t medium = storeMedium(server, sender, bytes, QString::fromLatin1(sound.mime),
                                                 QString::fromLatin1(sound.file), 0, 0, sound.seconds * 1000);
        if (track)
            store.run(QStringLiteral("UPDATE media SET title = ?, artist = ? WHERE id = ?"),
                      {QString::fromUtf8(sound.title), QString::fromUtf8(sound.artist), qint64(medium)});
        if (!cover.isEmpty()) {
            setThumbnail(server, medium, cover);
            covers.push_back(cover);
        }
        // Two minutes apart by place in the table, so the sixth sound lands 600 seconds after the
        // first.
        postMessage(server, chat, sender, QString(), at + qint64(i) * 120, medium);
        if (track)
            tracks.push_back(medium);
        ++made;
    }
    // A few tracks in every library; the first account keeps all of them.
    for (std::size_t m = 0; m < members.size(); ++m)
        for (std::size_t t = 0; t < tracks.size(); ++t)
            if (m == 0 || t % 2 == m % 2)
                addToLibrary(store, members[m], tracks[t]);
    // The albums start at 720 seconds, one step after the last sound, and can only be built once
    // the loop has filled both lists.
    seedAlbums(server, members, tracks, covers, at + qint64(std::size(kDemoSounds)) * 120);
    server.say(QStringLiteral("demo: %1 voice messages and tracks in \"Harbour songs\"").arg(made));
    return chat;
}

}  // namespace kestu::devserver
