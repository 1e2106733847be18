// What the outside-input harnesses share: the Qt application some readers
// need, and the inputs that stand for gzip-compressed archives (an input
// whose first byte is odd is the bare archive, compressed here, so that
// mutations reach its headers instead of breaking the gzip checksum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestu::fuzzing {

// A QCoreApplication for the process, unless there is one already.
void ensureApplication();

std::string gzipOf(const std::uint8_t* data, std::size_t size);

// The archive an input stands for, as above.
std::string archiveOfInput(const std::uint8_t* data, std::size_t size);

}  // namespace kestu::fuzzing
