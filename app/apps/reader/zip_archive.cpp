#include "app/apps/reader/zip_archive.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <QtCore/QFile>

#include <zip.h>

#include "platform/lazy_library.h"

namespace kestu {

namespace {

constexpr std::int64_t kReadChunk = 64 * 1024;

// libzip (and the libcrypto it maps) opened on the first archive rather
// than at start; only its header is compiled in.
#define KESTU_ZIP_CALLS(X) \
    X(zip_open) \
    X(zip_open_from_source) \
    X(zip_discard) \
    X(zip_error_init) \
    X(zip_error_init_with_code) \
    X(zip_error_fini) \
    X(zip_error_strerror) \
    X(zip_source_buffer_create) \
    X(zip_source_free) \
    X(zip_get_num_entries) \
    X(zip_get_name) \
    X(zip_stat_init) \
    X(zip_stat_index) \
    X(zip_get_error) \
    X(zip_fopen_index) \
    X(zip_fclose) \
    X(zip_fread) \
    X(zip_file_get_error)

struct ZipCalls {
#define KESTU_ZIP_MEMBER(name) decltype(&::name) name = nullptr;
    KESTU_ZIP_CALLS(KESTU_ZIP_MEMBER)
#undef KESTU_ZIP_MEMBER
    std::string missing;  // why archives cannot be read; empty when they can
};

const ZipCalls& zipCalls()
{
    static const ZipCalls calls = [] {
        // Never closed: an archive read on a worker thread may outlive the UI.
        static auto* library = new platform::LazyLibrary({"libzip.so.4", "libzip.so"});
        ZipCalls made;
        if (!library->load()) {
            made.missing = "the ZIP library could not be loaded: " + library->error();
            return made;
        }
#define KESTU_ZIP_LOOKUP(name) library->lookUp(made.name, #name, made.missing);
        KESTU_ZIP_CALLS(KESTU_ZIP_LOOKUP)
#undef KESTU_ZIP_LOOKUP
        return made;
    }();
    return calls;
}

// The calls, or a ZIP error when the library is missing; an archive that
// exists was opened through them, so only opening asks.
const ZipCalls& zipCallsToOpen()
{
    const ZipCalls& calls = zipCalls();
    if (!calls.missing.empty())
        throw std::runtime_error("ZIP error: " + calls.missing);
    return calls;
}

[[noreturn]] void fail(zip_error_t* error)
{
    throw std::runtime_error(std::string("ZIP error: ") + zipCalls().zip_error_strerror(error));
}

// For an error of our own, released before the throw.
[[noreturn]] void failOwned(zip_error_t* error)
{
    const std::string reason = zipCalls().zip_error_strerror(error);
    zipCalls().zip_error_fini(error);
    throw std::runtime_error("ZIP error: " + reason);
}

}  // namespace

ZipArchive::ZipArchive(struct zip* archive, QByteArray keep)
    : _archive(archive)
    , _bytes(std::move(keep))
{
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : _archive(std::exchange(other._archive, nullptr))
    , _bytes(std::move(other._bytes))
{
}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept
{
    if (this != &other) {
        if (_archive)
            zipCalls().zip_discard(_archive);
        _archive = std::exchange(other._archive, nullptr);
        _bytes = std::move(other._bytes);
    }
    return *this;
}

ZipArchive::~ZipArchive()
{
    if (_archive)
        zipCalls().zip_discard(_archive);
}

ZipArchive ZipArchive::openFile(const QString& path)
{
    const ZipCalls& lib = zipCallsToOpen();
    const QByteArray local = QFile::encodeName(path);
    int code = 0;
    struct zip* archive = lib.zip_open(local.constData(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t error;
        lib.zip_error_init_with_code(&error, code);
        failOwned(&error);
    }
    return ZipArchive(archive, {});
}

ZipArchive ZipArchive::openBytes(const QByteArray& bytes)
{
    const ZipCalls& lib = zipCallsToOpen();
    zip_error_t error;
    lib.zip_error_init(&error);
    // libzip reads the bytes in place; the archive keeps a reference to them.
    QByteArray keep = bytes;
    zip_source_t* source = lib.zip_source_buffer_create(keep.constData(), zip_uint64_t(keep.size()), 0, &error);
    if (!source)
        failOwned(&error);
    struct zip* archive = lib.zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        lib.zip_source_free(source);
        failOwned(&error);
    }
    lib.zip_error_fini(&error);
    return ZipArchive(archive, std::move(keep));
}

std::int64_t ZipArchive::count() const { return std::max<zip_int64_t>(zipCalls().zip_get_num_entries(_archive, 0), 0); }

QString ZipArchive::name(std::int64_t index) const
{
    const char* name = zipCalls().zip_get_name(_archive, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

std::optional<QByteArray> ZipArchive::read(std::int64_t index, std::int64_t limit) const
{
    zip_stat_t stat;
    zipCalls().zip_stat_init(&stat);
    if (zipCalls().zip_stat_index(_archive, zip_uint64_t(index), 0, &stat) != 0)
        fail(zipCalls().zip_get_error(_archive));
    std::int64_t declared = 0;
    if (stat.valid & ZIP_STAT_SIZE) {
        if (stat.size > zip_uint64_t(limit))
            return std::nullopt;
        declared = std::int64_t(stat.size);
    }

    zip_file_t* file = zipCalls().zip_fopen_index(_archive, zip_uint64_t(index), 0);
    if (!file)
        fail(zipCalls().zip_get_error(_archive));
    struct Closer {
        zip_file_t* file;
        ~Closer() { zipCalls().zip_fclose(file); }
    } closer{file};

    // Room for the declared size only: what the entry says is not trusted
    // beyond the limit, and every chunk is checked against it.
    QByteArray out;
    out.reserve(qsizetype(std::max<std::int64_t>(declared, 1)));
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t n = zipCalls().zip_fread(file, chunk.data(), zip_uint64_t(chunk.size()));
        if (n < 0) {
            const std::string reason = zipCalls().zip_error_strerror(zipCalls().zip_file_get_error(file));
            throw std::runtime_error("ZIP error: " + reason);
        }
        if (n == 0)
            break;
        if (n > limit - out.size())
            return std::nullopt;
        out.append(chunk.constData(), qsizetype(n));
    }
    return out;
}

}  // namespace kestu
