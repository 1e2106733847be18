/*
 * Sets up the one Qt application object of the process and turns raw fuzz bytes into gzip data
 * with zlib.
 */
#include "tests/fuzz/input_support.h"

#include <zlib.h>

#include <QtCore/QCoreApplication>

namespace kestu::fuzzing {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    // Static because QCoreApplication keeps references to argc and argv, which must stay valid as
    // long as it lives.
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

std::string gzipOf(const std::uint8_t* data, std::size_t size)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Room for the worst case, so a single deflate call with Z_FINISH can complete the stream.
    std::string out(deflateBound(&stream, uLong(size)) + 32, '\0');
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

std::string archiveOfInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    if (data[0] & 1)
        return gzipOf(data + 1, size - 1);
    return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
}

}  // namespace kestu::fuzzing
