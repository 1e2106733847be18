// Reading the tags of a 10 MB MP3 with title, artist and a 900 KB cover, the
// way the tray and the music library read a picked file (goal: under 20 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "app/media/audio_tags.h"
#include "bench/goals.h"

namespace {

QByteArray audioTagsBenchFile()
{
    // MPEG frames of silence (128 kbit/s, 44.1 kHz: 417 bytes each) up to 10 MB.
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x64);
    QByteArray body;
    while (body.size() < 10 * 1024 * 1024)
        body += frame;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/big.mp3");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(body);
    }
    {
        TagLib::MPEG::File file(path.toLocal8Bit().constData());
        auto* tag = file.ID3v2Tag(true);
        tag->setTitle("Long Road");
        tag->setArtist("The Ferrymen");
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setMimeType("image/jpeg");
        picture->setPicture(TagLib::ByteVector(900 * 1024, 'c'));
        tag->addFrame(picture);
        file.save(TagLib::MPEG::File::ID3v2);
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void BM_ReadAudioTags(benchmark::State& state)
{
    static const QByteArray bytes = audioTagsBenchFile();
    for (auto _ : state) {
        auto tags = kestu::readAudioTagsNow(bytes);
        if (!tags || !tags->cover || tags->title.isEmpty())
            state.SkipWithError("no tags read");
        benchmark::DoNotOptimize(tags);
    }
}
BENCHMARK(BM_ReadAudioTags)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return kestu::bench::benchMain(argc, argv, {
        kestu::bench::timeUnder("BM_ReadAudioTags", 20),
    });
}
