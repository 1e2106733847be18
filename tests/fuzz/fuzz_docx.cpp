// DOCX: the ZIP archive and the WordprocessingML body. An input whose first
// byte is odd is taken as the body's XML and packed into an archive first,
// so that mutations reach the XML walk instead of failing the ZIP's CRC.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "app/apps/reader/word_reader.h"
#include "tests/apps/reader/fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        if (data[0] & 1)
            bytes = kestu::testing::buildZip({{QStringLiteral("word/document.xml"), bytes, true}});
        kestu::readDocxBytes(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
