// The program's own image in memory after the loader has finished with it.
#pragma once

#include <cstddef>

namespace kestu::platform {

// Gives back the pages of the program's load-time relocation tables: the
// dynamic loader reads them once, before main, and nothing reads them again,
// yet they stay mapped (1.3 MB of the program's resident memory). Only pages
// wholly inside a table and inside a read-only, never written part of the
// image are given back; they stay in the page cache and would simply be read
// again if anything touched them. The number of bytes given back; 0 where
// the image has no such table.
std::size_t releaseLoadTimeTables();

}  // namespace kestu::platform
