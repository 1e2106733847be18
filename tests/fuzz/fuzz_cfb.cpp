// Compound files: the header, FAT, directory and every stream.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "app/zelm_office_engine/opc/ole/cfbf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        // Parsing may refuse the bytes with an exception; the outer catch ends the input there as
        // an ordinary outcome.
        const auto file = kestu::CfbfFile::fromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        for (const auto& entry : file.directory()) {
            file.childrenOf(entry);
            // Caught for each entry, so one unreadable stream does not keep the entries after it
            // from being read.
            try {
                file.readEntry(entry);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
