// The local server's request handling: frames from three connections (one
// not signed in, two signed in), the input format as in devserver_input.h.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/devserver_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestu::fuzzing::DevserverHarness::instance().run(data, size);
    return 0;
}
