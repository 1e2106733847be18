// Word 97-2003 documents: the piece table inside a compound file.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "app/apps/reader/word_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        kestu::readBinaryWordBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const std::exception&) {
    }
    return 0;
}
