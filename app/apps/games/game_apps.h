// The games' screens, opened from the apps screen.
#pragma once

namespace kestu {

void registerGameApps();

}  // namespace kestu
