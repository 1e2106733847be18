#include "app/media/audio_tags.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <QCoro/QCoroFuture>

#include "app/core/app_paths.h"
#include "app/media/audio_tags_reader.h"
#include "app/media/media_command_runner.h"
#include "platform/lazy_library.h"

namespace kestu {

namespace {

using AudioTagsRead = AudioTagsFound;

// TagLib lives in a module of its own, opened on the first file read: the
// program does not map it at start. Without the module no tags are read, as
// for a file of a kind it does not know.
std::optional<AudioTagsRead> audioTagsFromModule(const QByteArray& bytes)
{
    // Never destroyed: a read on a worker may outlive the UI.
    static auto* library = new platform::LazyLibrary(platform::programModulePaths("libkestu_audio_tags.so"));
    static const auto read = reinterpret_cast<ReadAudioTagsEntry>(library->symbol(kReadAudioTagsName));
    if (!read) {
        static std::once_flag told;
        std::call_once(told, [] {
            qDebug().noquote() << "audio tags: the tag reader could not be loaded:"
                               << QString::fromStdString(library->error());
        });
        return std::nullopt;
    }
    AudioTagsRead found;
    if (!read(bytes, found))
        return std::nullopt;
    return found;
}

bool audioTagsMatroska(const QByteArray& head)
{
    return head.startsWith("\x1A\x45\xDF\xA3");
}

// WebM and Matroska: their tags through the media runner's probe.
AudioTagsRead audioTagsFromProbe(const MediaProbe& probe)
{
    AudioTagsRead read;
    read.title = probe.tags.value(QStringLiteral("title")).trimmed();
    read.artist = probe.tags.value(QStringLiteral("artist")).trimmed();
    if (probe.durationMs > 0)
        read.durationMs = probe.durationMs;
    return read;
}

std::optional<AudioTagsRead> audioTagsRead(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(4096);
    std::optional<AudioTagsRead> read;
    if (audioTagsMatroska(head)) {
        // ffprobe reads these; see readAudioTags.
        return std::nullopt;
    } else {
        read = audioTagsFromModule(bytes);
    }
    if (!read || (read->title.isEmpty() && !read->picture))
        return std::nullopt;
    return read;
}

}  // namespace

std::optional<QByteArray> audioCoverOf(const QByteArray& picture)
{
    if (picture.isEmpty())
        return std::nullopt;
    if (picture.size() <= kAudioCoverKeepBytes)
        return picture;
    // Too large to keep as it came: shrunk by Qt's JPEG writer, else dropped.
    QBuffer in;
    in.setData(picture);
    QImageReader reader(&in);
    QSize size = reader.size();
    if (size.isValid() && (size.width() > kAudioCoverSide || size.height() > kAudioCoverSide)) {
        const double k = double(kAudioCoverSide) / double(std::max(size.width(), size.height()));
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * k))),
                                   std::max(1, int(std::lround(size.height() * k)))));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", 85) || jpeg.isEmpty() ||
        jpeg.size() > kAudioCoverKeepBytes)
        return std::nullopt;
    return jpeg;
}

std::optional<AudioTags> readAudioTagsNow(const QByteArray& bytes)
{
    try {
        const auto read = audioTagsRead(bytes);
        if (!read)
            return std::nullopt;
        AudioTags tags;
        tags.title = read->title;
        tags.artist = read->artist;
        if (read->picture)
            tags.cover = audioCoverOf(*read->picture);
        tags.durationMs = read->durationMs;
        return tags;
    } catch (const std::exception& e) {
        qDebug().noquote() << "audio tags: none read —" << e.what();
        return std::nullopt;
    }
}

QCoro::Task<std::optional<AudioTags>> readAudioTags(QByteArray bytes, QString fileName)
{
    if (bytes.isEmpty())
        co_return std::nullopt;
    std::optional<AudioTags> tags;
    if (audioTagsMatroska(bytes.left(4))) {
        // ffprobe reads a file only: a short-lived copy in our private folder.
        QDir().mkpath(appTempDir());
        QTemporaryFile copy(appTempDir() + QStringLiteral("/tags-XXXXXX.mka"));
        if (copy.open() && copy.write(bytes) == bytes.size() && copy.flush()) {
            copy.close();
            auto probing = mediaCommandRunner().probe(QFileInfo(copy.fileName()).absoluteFilePath());
            const std::optional<MediaProbe> probe = co_await probing;
            if (probe) {
                const AudioTagsRead read = audioTagsFromProbe(*probe);
                if (!read.title.isEmpty())
                    tags = AudioTags{read.title, read.artist, std::nullopt, read.durationMs};
            }
        }
    } else {
        // Parsed on a worker straight from memory: no copy on disk at all.
        auto reading = QtConcurrent::run([bytes] { return readAudioTagsNow(bytes); });
        tags = co_await reading;
    }
    if (!tags)
        qDebug().noquote() << "audio tags: none read — no title or picture in" << fileName;
    co_return tags;
}

}  // namespace kestu
