// A seeded demo world kept on disk for the drawings of a check to share:
// seeding takes most of a demo drawing's processor, and every drawing of a
// run would seed the same world again.
#pragma once

#include <QtCore/QString>

namespace kestu::screenshot {

// With VELK_DEMO_WORLD_CACHE naming a folder, fills the data folder
// `dataDir` with a copy of the demo world kept there, seeding it first when
// none is kept for this program or the kept one is older than
// VELK_DEMO_WORLD_MAX_AGE seconds (120 by default). False without the
// variable or when nothing could be kept: the caller seeds its own.
bool restoreKeptDemoWorld(const QString& dataDir);

}  // namespace kestu::screenshot
