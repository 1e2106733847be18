// EPUB books as the reader parses them. An input whose first byte is odd is
// taken as a package document and a chapter, split at the first "\n===\n",
// and packed into an archive first, so that mutations reach the XML and the
// HTML instead of failing the ZIP's CRC.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "app/apps/reader/book_formats.h"
#include "tests/apps/reader/fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        if (data[0] & 1) {
            const qsizetype split = bytes.indexOf("\n===\n");
            const QByteArray opf = split < 0 ? bytes : bytes.left(split);
            const QByteArray chapter = split < 0 ? QByteArray() : bytes.mid(split + 5);
            bytes = kestu::testing::buildZip({{QStringLiteral("META-INF/container.xml"),
                                               kestu::testing::containerXml(QStringLiteral("OPS/p.opf")), true},
                                              {QStringLiteral("OPS/p.opf"), opf, true},
                                              {QStringLiteral("OPS/c.xhtml"), chapter, true}});
        }
        kestu::parseEpub(QStringLiteral("t"), bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
