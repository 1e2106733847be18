/*
 * Packs a presentation into one file and unpacks it again: a magic, a four-byte big-endian length,
 * a gzip-compressed JSON manifest, then the media bodies back to back in manifest order. Export
 * fetches each attachment through the media cache, builds the manifest and writes the file on a
 * worker thread. Import runs on a worker too and checks the manifest against the file size before
 * it creates folders for the bodies. Errors cross back from the workers as text, and the awaiting
 * coroutine throws them again as PresentationFileError. Both directions drop the same set of deck
 * keys.
 */
#include "app/screens/work/presentation/presentation_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include <zlib.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStorageInfo>
#include <QtCore/QTemporaryDir>

#include <QCoro/QCoroFuture>

#include "app/canvas/canvas_model.h"
#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/media/media_cache.h"
#include "app/media/media_saving.h"
#include "app/protocol/json_text.h"

namespace kestu {
namespace {

using Json = nlohmann::ordered_json;

// Top-level deck keys that neither an exported file nor an imported body keeps.
constexpr std::array<const char*, 5> kShowKeys = {"starts", "calendar", "invite", "presentBy", "presenters"};
// sweepShowFolders finds leftover folders by these prefixes, so a folder made under another prefix
// would never be swept.
const char* const kShowExportPrefix = "velkshow-";
const char* const kShowImportPrefix = "velk-import-";

[[noreturn]] void refuse(const char* text)
{
    throw PresentationFileError(text);
}

// Malformed content that the format names no text for.
[[noreturn]] void unreadable()
{
    refuse("The presentation file cannot be read");
}

// Compresses in a single deflate call: deflateBound sizes the buffer for the worst case, so any
// result but Z_STREAM_END is a failure. The narrowing size casts rely on the caller having checked
// the manifest length first.
QByteArray gzipManifest(const QByteArray& text)
{
    z_stream stream{};
    // 31 is the largest window (15) plus 16, which makes zlib write a gzip header and trailer.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        refuse("The presentation could not be compressed");
    QByteArray out(int(deflateBound(&stream, uLong(text.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int done = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    deflateEnd(&stream);
    if (done != Z_STREAM_END)
        refuse("The presentation could not be compressed");
    out.resize(int(written));
    return out;
}

// Inflates a gzip stream piece by piece into the 4 MiB manifest sink.
QByteArray gunzipManifest(const QByteArray& packed)
{
    z_stream stream{};
    // With 31 zlib takes a gzip wrapper only; a raw deflate or zlib stream fails in the first
    // inflate call.
    if (inflateInit2(&stream, 31) != Z_OK)
        unreadable();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    ManifestBytes collected;
    std::array<char, 65536> piece;
    int status = Z_OK;
    // Whatever is thrown inside the loop must still pass through inflateEnd, or zlib's state would
    // leak.
    try {
        while (status != Z_STREAM_END) {
            stream.next_out = reinterpret_cast<Bytef*>(piece.data());
            stream.avail_out = uInt(piece.size());
            status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR also lands here; zlib returns it when it can make no progress, as with a
            // stream that was cut off.
            if (status != Z_OK && status != Z_STREAM_END)
                unreadable();
            const qsizetype got = qsizetype(piece.size() - stream.avail_out);
            collected.add(QByteArrayView(piece.data(), got));
            // The input ended inside the stream.
            if (status == Z_OK && got == 0 && stream.avail_in == 0)
                unreadable();
        }
    } catch (...) {
        inflateEnd(&stream);
        throw;
    }
    // Input left after the end of the stream means the declared length covers more than one gzip
    // member, which is refused. It has to be noted before inflateEnd.
    const bool trailing = stream.avail_in != 0;
    inflateEnd(&stream);
    if (trailing)
        unreadable();
    return collected.bytes();
}

// Reads exactly `count` bytes or fails with "Truncated presentation".
void copyBytes(QFile& from, QFile& to, std::int64_t count)
{
    QByteArray chunk(int(std::min(count, kShowChunk)), Qt::Uninitialized);
    while (count > 0) {
        // Never asks for more than the rest of this body. On import the next body starts right
        // behind it in the same file, so reading further would shift all later ones.
        const qint64 want = std::min(count, kShowChunk);
        const qint64 got = from.read(chunk.data(), want);
        if (got < 0)
            unreadable();
        if (got == 0)
            refuse("Truncated presentation");
        if (to.write(chunk.constData(), got) != got)
            refuse("The presentation file could not be written");
        count -= got;
    }
}

// A failed read returns fewer bytes as well, so a read error and a short file give the same
// message.
QByteArray readExactly(QFile& file, qint64 count)
{
    QByteArray bytes = file.read(count);
    if (bytes.size() != count)
        refuse("Invalid presentation file");
    return bytes;
}

// An integer JSON value within 0..max+1 (anything larger reads as max+1), or none.
std::optional<std::int64_t> boundedInteger(const Json& value, std::int64_t max)
{
    // Unsigned comes first because is_number_integer is true for it too, and a value above the
    // int64 range would wrap in the signed branch. With max 100, 5000 gives 101, -7 gives -1, and
    // 2.0 gives none because it is a float.
    if (value.is_number_unsigned())
        return std::int64_t(std::min<std::uint64_t>(value.get<std::uint64_t>(), std::uint64_t(max) + 1));
    if (value.is_number_integer())
        return std::max<std::int64_t>(std::min<std::int64_t>(value.get<std::int64_t>(), max + 1), -1);
    return std::nullopt;
}

// A media entry that passed the checks. Its index in the vector gives both the place of its body
// in the file and the number of its folder.
struct ManifestEntry {
    QString id;
    QString name;
    std::int64_t size = 0;
};

}  // namespace

// Returns a reference, so the probe can be replaced for the whole process. Nothing locks it and
// imports call it from a worker thread, so replace it only while no import is running.
std::function<std::int64_t(const QString& folder)>& _showFreeSpace()
{
    static std::function<std::int64_t(const QString&)> probe = [](const QString& folder) {
        return std::int64_t(QStorageInfo(folder).bytesAvailable());
    };
    return probe;
}

// Needs an object, since erasing by key throws on other JSON types; both callers check that first.
// An absent key is no error, and nested objects are left alone.
void stripShowKeys(Json& deck)
{
    for (const char* key : kShowKeys)
        deck.erase(key);
}

// Counts code points, not UTF-16 units, so the cut never splits a surrogate pair. With a limit of
// 2, "a😀b" would keep "a" and the whole emoji, three units in all.
QString presentationFileName(const QString& title)
{
    QString head;
    int points = 0;
    for (auto it = title.cbegin(); it != title.cend() && points < kShowNameLength; ++it, ++points) {
        head += *it;
        if (it->isHighSurrogate() && it + 1 != title.cend() && (it + 1)->isLowSurrogate())
            head += *++it;
    }
    return safeDownloadName(head) + QStringLiteral(".velkshow");
}

// The file stores no offsets, only sizes in order. The entries given here must therefore be the
// same list, in the same order, that writePresentationFileNow appends.
QByteArray presentationManifest(const QString& title, const Json& deck,
                                const std::vector<PresentationExportEntry>& entries)
{
    Json media = Json::array();
    for (const PresentationExportEntry& entry : entries) {
        Json item = Json::object();
        item["id"] = entry.id.toStdString();
        item["name"] = entry.name.toStdString();
        item["size"] = entry.size;
        media.push_back(std::move(item));
    }
    Json manifest = Json::object();
    manifest["title"] = title.toStdString();
    manifest["deck"] = deck;
    manifest["media"] = std::move(media);
    return QByteArray::fromStdString(dumpJson(manifest));
}

// Blocks on disk work, so it belongs on a worker. A failure part way leaves an incomplete file at
// `path` for the caller to remove.
void writePresentationFileNow(const QString& path, const QByteArray& manifest,
                              const std::vector<PresentationExportEntry>& entries)
{
    if (manifest.size() > kShowManifestMax)
        refuse("Presentation metadata is too large");
    // An empty body would make a file no reader takes.
    for (const PresentationExportEntry& entry : entries)
        if (entry.size < 1)
            refuse("Truncated presentation");
    const QByteArray packed = gzipManifest(manifest);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        refuse("The presentation file could not be written");
    const auto length = quint32(packed.size());
    // Highest byte first, as the reader expects: a length of 300 is written as 0, 0, 1, 44.
    const char head[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    if (out.write(kShowMagic, kShowMagicSize) != kShowMagicSize || out.write(head, 4) != 4 ||
        out.write(packed) != packed.size())
        refuse("The presentation file could not be written");
    for (const PresentationExportEntry& entry : entries) {
        QFile source(entry.path);
        if (!source.open(QIODevice::ReadOnly))
            refuse("A presentation medium could not be read");
        copyBytes(source, out, entry.size);
    }
    // QFile buffers writes, so a full disk may show only here; closing in the destructor would
    // report nothing.
    if (!out.flush())
        refuse("The presentation file could not be written");
}

// The caller owns `directory`, which must already exist. Whatever was copied before a late failure
// stays there for the caller to remove.
PresentationFileContents readPresentationFileNow(const QString& path, const QString& directory)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        unreadable();
    const std::int64_t length = file.size();
    if (length > kShowFileMax)
        refuse("Invalid presentation file");
    if (readExactly(file, kShowMagicSize) != QByteArray(kShowMagic, kShowMagicSize))
        refuse("Invalid presentation file");
    const QByteArray head = file.read(4);
    if (head.size() != 4)
        unreadable();
    // Each byte goes through uint8_t because char may be signed: 0xFF would otherwise extend to a
    // negative number and spoil the higher bits.
    const std::uint32_t manifestLength = (std::uint32_t(std::uint8_t(head[0])) << 24) |
                                         (std::uint32_t(std::uint8_t(head[1])) << 16) |
                                         (std::uint32_t(std::uint8_t(head[2])) << 8) | std::uint8_t(head[3]);
    // Checked before the read below, so a forged length cannot ask for a huge buffer. It limits
    // the compressed size; the inflated size is a matter for gunzipManifest.
    if (manifestLength == 0 || manifestLength > kShowManifestMax)
        refuse("Invalid presentation metadata");
    const QByteArray packed = file.read(manifestLength);
    if (packed.size() != qsizetype(manifestLength))
        unreadable();
    const QByteArray text = gunzipManifest(packed);
    std::optional<Json> parsed = canvasParseLimited(std::string_view(text.constData(), std::size_t(text.size())));
    if (!parsed || !parsed->is_object())
        unreadable();
    Json& manifest = *parsed;
    const auto deck = manifest.find("deck");
    const auto media = manifest.find("media");
    const auto title = manifest.find("title");
    if (deck == manifest.end() || !deck->is_object() || media == manifest.end() || !media->is_array() ||
        title == manifest.end() || !title->is_string())
        unreadable();
    if (media->size() > kShowMediaMax)
        refuse("Too many media files");

    // Every entry is checked against the file before any body is written.
    std::vector<ManifestEntry> entries;
    std::set<std::string> seen;
    // Where the next body starts. The 14 covers the magic and the four length bytes, so it must
    // change together with kShowMagicSize.
    std::int64_t position = 14 + std::int64_t(manifestLength);
    for (const Json& element : *media) {
        if (!element.is_object())
            unreadable();
        const auto id = element.find("id");
        const auto size = element.find("size");
        const auto name = element.find("name");
        if (id == element.end() || !id->is_string() || size == element.end())
            unreadable();
        const std::optional<std::int64_t> bytes = boundedInteger(*size, kShowBodyMax);
        if (!bytes)
            unreadable();
        // `position` never passes `length`, so the subtraction cannot go negative, and no sum can
        // overflow. With length 1000 and position 900, a size of 100 fits and 101 is refused. A
        // repeated id is refused because ids are the keys of the resulting paths.
        if (*bytes < 1 || *bytes > kShowBodyMax || *bytes > length - position || !seen.insert(id->get<std::string>()).second)
            refuse("Invalid media entry");
        if (name == element.end() || !name->is_string())
            unreadable();
        entries.push_back({QString::fromStdString(id->get<std::string>()),
                           QString::fromStdString(name->get<std::string>()), *bytes});
        position += *bytes;
    }
    // The bodies must end exactly at the end of the file; extra bytes are refused as well.
    if (position != length)
        refuse("Unexpected presentation data");
    if (!QFileInfo(directory).isDir())
        unreadable();
    // A file without media skips the probe.
    if (const std::int64_t bodies = length - 14 - std::int64_t(manifestLength);
        bodies > 0 && _showFreeSpace()(directory) < bodies)
        refuse("Not enough free space for the presentation");

    PresentationFileContents contents;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // One numbered folder per entry keeps equal names apart: two files called "a.png" become
        // 0/a.png and 1/a.png.
        const QString folder = directory + u'/' + QString::number(i);
        // mkdir also returns false for a folder that already exists, which is accepted.
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            refuse("The presentation media could not be written");
        const std::optional<QString> target = confinedPath(folder, safeDownloadName(entries[i].name));
        if (!target)
            refuse("The presentation media could not be written");
        QFile out(*target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            refuse("The presentation media could not be written");
        // There is no seek: the reads so far were sequential and stopped at the first body, so
        // entries must be copied in manifest order.
        copyBytes(file, out, entries[i].size);
        contents.paths.insert(entries[i].id, *target);
    }
    // Stripped on import too, since the file may hold keys that its writer did not remove.
    stripShowKeys(*deck);
    contents.body = QString::fromStdString(deck->dump());
    contents.title = QString::fromStdString(title->get<std::string>());
    return contents;
}

QString makeShowFolder(const QString& prefix)
{
    QTemporaryDir folder(appTempDir() + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!folder.isValid())
        throw PresentationFileError("The temporary folder could not be created");
    // Without this the folder would be deleted as soon as `folder` goes out of scope. From here on
    // the caller owns it.
    folder.setAutoRemove(false);
    return folder.path();
}

// Matches by name alone, so it would also take the folder of a running export or import; call it
// before either starts. Removal runs in the background and its result is ignored.
void sweepShowFolders()
{
    const QDir temp(appTempDir());
    const QStringList left = temp.entryList(
        {QString::fromLatin1(kShowExportPrefix) + u'*', QString::fromLatin1(kShowImportPrefix) + u'*'},
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    if (left.isEmpty())
        return;
    QStringList paths;
    for (const QString& name : left)
        paths << temp.filePath(name);
    (void)QtConcurrent::run([paths] {
        for (const QString& path : paths)
            QDir(path).removeRecursively();
    });
}

// Takes the document by value because the coroutine outlives the call's arguments while suspended.
// On success the file's temporary folder is left to the caller; on failure it is removed here.
QCoro::Task<QString> exportPresentation(WorkDoc doc)
{
    const QString folder = makeShowFolder(QString::fromLatin1(kShowExportPrefix));
    const QString title = QString::fromStdString(doc.title());
    const QString path = folder + u'/' + presentationFileName(title);
    QString failure;
    try {
        std::optional<Json> deck = canvasParseLimited(doc.body());
        if (!deck || !deck->is_object())
            refuse("The presentation cannot be read");
        stripShowKeys(*deck);
        std::vector<PresentationExportEntry> entries;
        for (const Attachment& attachment : doc.attachments()) {
            Future<QString> fetching = mediaCache().file(attachment.id(), attachment.size(), storageCategoryOf(attachment));
            const QString cached = co_await fetching;
            // A missing file has size 0 and is refused with the short ones. The actual size goes
            // into the manifest: with 500 declared, 499 cached bytes are refused and 520 are
            // recorded as 520.
            const std::int64_t size = QFileInfo(cached).size();
            // An empty or short body would make a file no reader takes.
            if (size < 1 || size < std::int64_t(attachment.size()))
                refuse("Truncated presentation");
            entries.push_back({QString::number(attachment.id()), QString::fromStdString(attachment.filename()), cached, size});
        }
        const QByteArray manifest = presentationManifest(title, *deck, entries);
        // The worker gets its own copies and returns its error as text, empty for success, so both
        // kinds of failure meet in the single cleanup below.
        auto writing = QtConcurrent::run([path, manifest, entries]() -> QString {
            try {
                writePresentationFileNow(path, manifest, entries);
                return {};
            } catch (const std::exception& error) {
                return QString::fromUtf8(error.what());
            }
        });
        failure = co_await writing;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        QDir(folder).removeRecursively();
        throw PresentationFileError(failure.toStdString());
    }
    co_return path;
}

QCoro::Task<PresentationFileContents> readPresentationFile(QString path, QString directory)
{
    auto reading = QtConcurrent::run([path, directory] {
        try {
            return std::make_pair(readPresentationFileNow(path, directory), QString());
        } catch (const std::exception& error) {
            return std::make_pair(PresentationFileContents{}, QString::fromUtf8(error.what()));
        }
    });
    auto [contents, failure] = co_await reading;
    if (!failure.isEmpty())
        throw PresentationFileError(failure.toStdString());
    // The explicit move is needed: a structured binding is not moved implicitly on return.
    co_return std::move(contents);
}

}  // namespace kestu
