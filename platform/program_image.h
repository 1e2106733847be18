// The program's images in memory after the loader has finished with them.
#pragma once

#include <cstddef>

namespace kestu::platform {

// Gives back the pages of the load-time relocation tables of the program and
// of every library loaded so far: the dynamic loader reads each once, when it
// loads the object, and nothing reads them again, yet they stay mapped (the
// program's 1.3 MB and about 2 MB of Qt's and the other libraries'). Only
// pages wholly inside a table and inside a read-only, never written part of
// an image are given back; they stay in the page cache and would simply be
// read again if anything touched them. Called again after more libraries were
// loaded, it gives back theirs too. The number of bytes given back; 0 where
// no image has such a table.
std::size_t releaseLoadTimeTables();

}  // namespace kestu::platform
