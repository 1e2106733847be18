// What this process remembers of spaces while it runs: the last view of each
// space (so a space opened again shows its rooms at once, before the server
// answers) and the sections folded away in room lists. Held in memory only,
// never written to disk, never cleared.
#pragma once

#include <cstdint>
#include <optional>

namespace kestu {

class SpaceResponse;

// Every load of a space takes a number from one counter when its request is
// sent: of two views, the one whose request went later is the newer.
std::uint64_t nextSpaceLoad();

// Keeps `response` as the view of `spaceId` when its load number is newer
// than that of the view held, and returns the view held afterwards: the
// reply itself, or the newer one that came first. `kept` tells which.
const SpaceResponse& rememberSpace(const SpaceResponse& response, std::uint64_t spaceId, std::uint64_t load,
                                   bool* kept = nullptr);
std::optional<SpaceResponse> rememberedSpace(std::uint64_t spaceId);

// Whether a reply can be the view of `spaceId`: one that names another space
// is not.
bool spaceViewOf(const SpaceResponse& response, std::uint64_t spaceId);

// The sections whose rooms are folded away, whatever their space.
bool sectionCollapsed(std::uint64_t sectionId);
void setSectionCollapsed(std::uint64_t sectionId, bool collapsed);

}  // namespace kestu
