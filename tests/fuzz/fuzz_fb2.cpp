// FB2 books as the reader parses them.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "app/apps/reader/book_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A std::exception is an accepted refusal; any other exception leaves the function and stops
    // the fuzzer on this input.
    try {
        kestu::parseFb2(QStringLiteral("t"), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const std::exception&) {
    }
    return 0;
}
