/*
 * Checks readAudioTags against real audio encoded on the spot, so ffmpeg must be on the PATH with
 * the encoders named here. The fixture's clip() encodes a tone and returns its bytes, and mp3()
 * builds on it by writing tags into the encoded file. The tests hand such bytes and a file name to
 * readAudioTags, await the answer and compare title, artist, cover and length. The files of one
 * test share a temporary folder.
 */
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "app/media/audio_tags.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Fixtures made here: a second of tone by ffmpeg, tags written with TagLib.
class AudioTagsTest : public ::testing::Test {
protected:
    // The extra arguments land between the input and the output path, so ffmpeg applies them to
    // the output. The extension of name picks the container, and the codec too when extra names
    // none. If ffmpeg writes no file, the result is an empty array.
    QByteArray clip(const QString& name, const QStringList& extra = {})
    {
        const QString out = dir.path() + u'/' + name;
        QProcess ffmpeg;
        ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                     QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:duration=1")} +
                         extra + QStringList{out});
        ffmpeg.waitForFinished(30'000);
        QFile file(out);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Each call encodes plain.mp3 anew over the last one, thanks to the -y in clip(), so tags and
    // covers from an earlier call in the same test don't carry over.
    QByteArray mp3(const QString& title, const QString& artist, const std::optional<QByteArray>& cover = {})
    {
        clip(QStringLiteral("plain.mp3"));
        const QString path = dir.path() + QStringLiteral("/plain.mp3");
        {
            // The inner scope closes TagLib's file after saving, before QFile reads it back.
            TagLib::MPEG::File file(path.toLocal8Bit().constData());
            // Passing true makes an ID3v2 tag if the file has none, so the pointer needs no null
            // check.
            TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
            tag->setTitle(TagLib::String(title.toStdString(), TagLib::String::UTF8));
            tag->setArtist(TagLib::String(artist.toStdString(), TagLib::String::UTF8));
            if (cover) {
                // addFrame() hands the frame over to the tag, which deletes it, so it must not be
                // deleted here.
                auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
                frame->setMimeType("image/jpeg");
                frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
                frame->setPicture(TagLib::ByteVector(cover->constData(), unsigned(cover->size())));
                tag->addFrame(frame);
            }
            file.save(TagLib::MPEG::File::ID3v2);
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Size must be at least 2, since the first two bytes are set by index.
    static QByteArray bytesOf(int size, char fill)
    {
        QByteArray bytes(size, fill);
        bytes[0] = char(0xFF);
        bytes[1] = char(0xD8);
        return bytes;
    }

    QTemporaryDir dir;
};

TEST_F(AudioTagsTest, TitleArtistCoverAndLengthComeFromAnMp3)
{
    // 921,600 bytes, under the 1,048,576 of 1 MiB, so the cover is expected back byte for byte.
    // The spaces around the title should be trimmed.
    const QByteArray cover = bytesOf(900 * 1024, 'c');
    const auto tags = await(readAudioTags(mp3(QStringLiteral("  Blue Hour "), QStringLiteral("Nadia K"), cover),
                                          QStringLiteral("song.mp3")));
    ASSERT_TRUE(tags.has_value());
    EXPECT_EQ(tags->title, QStringLiteral("Blue Hour"));
    EXPECT_EQ(tags->artist, QStringLiteral("Nadia K"));
    ASSERT_TRUE(tags->cover.has_value());
    EXPECT_EQ(*tags->cover, cover);  // up to 1 MiB: as it came
    ASSERT_TRUE(tags->durationMs.has_value());
    // Accepts 880 to 1120 ms, because MP3 stores whole frames plus encoder padding and rarely
    // lasts exactly one second.
    EXPECT_NEAR(double(*tags->durationMs), 1000, 120);
}

TEST_F(AudioTagsTest, WhatCountsAsTags)
{
    // found says whether there should be a result at all: a title or a cover is enough, an artist
    // alone is not.
    struct Case {
        const char* name;
        QString title;
        QString artist;
        bool cover;
        bool found;
    };
    const std::vector<Case> cases{
        {"only an artist gives none", {}, QStringLiteral("Nadia K"), false, false},
        {"a cover without a title gives tags", {}, {}, true, true},
        {"a title alone gives tags", QStringLiteral("Intro"), {}, false, true},
        {"nothing gives none", {}, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cover = c.cover ? std::optional<QByteArray>(bytesOf(2048, 'x')) : std::nullopt;
        const auto tags = await(readAudioTags(mp3(c.title, c.artist, cover), QStringLiteral("a.mp3")));
        ASSERT_EQ(tags.has_value(), c.found);
        if (tags) {
            EXPECT_EQ(tags->title, c.title);
            EXPECT_EQ(tags->cover.has_value(), c.cover);
        }
    }
}

TEST_F(AudioTagsTest, ALargeCoverIsShrunkOrDropped)
{
    // 3 MB as an uncompressed picture: shrunk by the JPEG writer.
    QImage picture(1000, 1000, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    }
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "BMP"));
    // 1000 x 1000 pixels at 3 bytes each make 3,000,000 bytes plus a header, well over 1 MiB.
    ASSERT_GT(bmp.size(), 2'900'000);
    // mp3() labels every picture image/jpeg, so the BMP goes in under a type it doesn't have.
    auto tags = await(readAudioTags(mp3(QStringLiteral("Big"), QStringLiteral("A"), bmp), QStringLiteral("b.mp3")));
    ASSERT_TRUE(tags && tags->cover);
    EXPECT_LE(tags->cover->size(), kAudioCoverKeepBytes);
    const QImage shrunk = QImage::fromData(*tags->cover, "JPEG");
    EXPECT_FALSE(shrunk.isNull());
    EXPECT_LE(std::max(shrunk.width(), shrunk.height()), kAudioCoverSide);

    // 3 MB that is no picture: dropped, the words stay.
    tags = await(readAudioTags(mp3(QStringLiteral("Big"), QStringLiteral("A"), bytesOf(3'000'000, 'z')),
                               QStringLiteral("b.mp3")));
    ASSERT_TRUE(tags.has_value());
    EXPECT_EQ(tags->title, QStringLiteral("Big"));
    EXPECT_FALSE(tags->cover.has_value());
}

TEST_F(AudioTagsTest, TheContainerIsToldByTheContentNotTheName)
{
    const QByteArray tagged = mp3(QStringLiteral("Named"), QStringLiteral("B"));
    // No extension, a wrong one and the right one, over the same MP3 bytes.
    for (const QString& name : {QStringLiteral("track"), QStringLiteral("track.wav"), QStringLiteral("t.mp3")}) {
        SCOPED_TRACE(name.toStdString());
        const auto tags = await(readAudioTags(tagged, name));
        ASSERT_TRUE(tags.has_value());
        EXPECT_EQ(tags->title, QStringLiteral("Named"));
    }
    // The other way round: 1,400 bytes of text under an .mp3 name, then no bytes at all. Both must
    // give none, not an empty set of tags.
    EXPECT_FALSE(await(readAudioTags(QByteArray("just some words, not a song\n").repeated(50),
                                     QStringLiteral("fake.mp3")))
                     .has_value());
    EXPECT_FALSE(await(readAudioTags(QByteArray(), QStringLiteral("empty.mp3"))).has_value());
}

TEST_F(AudioTagsTest, OtherContainersAreRead)
{
    struct Case {
        QString name;
        QStringList encode;
    };
    const std::vector<Case> cases{
        {QStringLiteral("a.m4a"), {QStringLiteral("-c:a"), QStringLiteral("aac")}},
        {QStringLiteral("a.flac"), {}},
        {QStringLiteral("a.ogg"), {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}},
        {QStringLiteral("a.opus"), {QStringLiteral("-c:a"), QStringLiteral("libopus")}},
        {QStringLiteral("a.wav"), {}},
        {QStringLiteral("a.webm"), {QStringLiteral("-c:a"), QStringLiteral("libopus")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QByteArray bytes = clip(c.name, c.encode + QStringList{QStringLiteral("-metadata"),
                                                                      QStringLiteral("title=Field Notes"),
                                                                      QStringLiteral("-metadata"),
                                                                      QStringLiteral("artist=Ola")});
        // Stops here if ffmpeg made nothing, for instance for want of an encoder, so that it isn't
        // taken for a reading error.
        ASSERT_GT(bytes.size(), 100);
        const auto tags = await(readAudioTags(bytes, c.name));
        ASSERT_TRUE(tags.has_value());
        EXPECT_EQ(tags->title, QStringLiteral("Field Notes"));
        EXPECT_EQ(tags->artist, QStringLiteral("Ola"));
        ASSERT_TRUE(tags->durationMs.has_value());
        EXPECT_NEAR(double(*tags->durationMs), 1000, 150);
    }
}

}  // namespace
}  // namespace kestu::tests
