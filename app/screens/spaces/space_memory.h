// What this process remembers of spaces while it runs: the last view of each
// space (so a space opened again shows its rooms at once, before the server
// answers) and the sections folded away in room lists. Held in memory only,
// never written to disk, never cleared.
#pragma once

#include <cstdint>
#include <optional>

namespace kestu {

class SpaceResponse;

// Stores `response` as the last view of `spaceId`, replacing an older one,
// and returns it.
const SpaceResponse& rememberSpace(const SpaceResponse& response, std::uint64_t spaceId);
std::optional<SpaceResponse> rememberedSpace(std::uint64_t spaceId);

// The sections whose rooms are folded away, whatever their space.
bool sectionCollapsed(std::uint64_t sectionId);
void setSectionCollapsed(std::uint64_t sectionId, bool collapsed);

}  // namespace kestu
