/*
 * Feeds arbitrary bytes to the album decoder and checks that whatever it accepts survives being
 * written and read back. Refused bytes pass; an empty string means nothing was wrong, and other
 * text tells what was.
 */
#include "tests/fuzz/outside_inputs.h"

#include <QtCore/QByteArray>

#include "app/music/album_file.h"

namespace kestu::fuzzing {

std::string albumFileInput(const std::uint8_t* data, std::size_t size)
{
    const auto read = decodeQalbum(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!read)
        return {};
    const QByteArray written = encodeQalbum(*read);
    if (written.size() > qalbumMaxBytes)
        return {};  // a card larger than a file may be is not written to one
    const auto again = decodeQalbum(written);
    if (!again)
        return "the written album is not read back: " + written.toStdString();
    if (!(*again == *read))
        return "the written album reads back otherwise: " + written.toStdString();
    // Comparing bytes as well catches a writer whose output varies for equal albums.
    if (encodeQalbum(*again) != written)
        return "writing the album again gives other bytes: " + written.toStdString();
    return {};
}

}  // namespace kestu::fuzzing
