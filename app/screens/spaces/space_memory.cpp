/*
 * Keeps the newest response of each space and the set of collapsed sections in function-local
 * statics, so both last as long as the process. Numbers from `nextSpaceLoad` put loads in order,
 * and `rememberSpace` uses them to keep a late, older reply from replacing a newer one.
 */
#include "app/screens/spaces/space_memory.h"

#include <unordered_map>
#include <unordered_set>

#include "kestu_space.pb.h"

namespace kestu {

namespace {

struct RememberedSpace {
    std::uint64_t load = 0;
    SpaceResponse response;
};

std::unordered_map<std::uint64_t, RememberedSpace>& lastSpaces()
{
    static std::unordered_map<std::uint64_t, RememberedSpace> spaces;
    return spaces;
}

std::uint64_t& spaceLoads()
{
    static std::uint64_t loads = 0;
    return loads;
}

std::unordered_set<std::uint64_t>& collapsedSections()
{
    static std::unordered_set<std::uint64_t> sections;
    return sections;
}

}  // namespace

std::uint64_t nextSpaceLoad() { return ++spaceLoads(); }

const SpaceResponse& rememberSpace(const SpaceResponse& response, std::uint64_t spaceId, std::uint64_t load, bool* kept)
{
    auto [held, fresh] = lastSpaces().try_emplace(spaceId);
    // `fresh` admits a first response even with load 0, which is not above the default 0. After
    // load 5, both 4 and another 5 are turned away.
    const bool newer = fresh || load > held->second.load;
    if (newer) {
        held->second.load = load;
        held->second.response = response;
    }
    if (kept)
        *kept = newer;
    // May be an earlier, newer response than the one passed in.
    return held->second.response;
}

std::optional<SpaceResponse> rememberedSpace(std::uint64_t spaceId)
{
    const auto found = lastSpaces().find(spaceId);
    if (found == lastSpaces().end())
        return std::nullopt;
    return found->second.response;
}

bool spaceViewOf(const SpaceResponse& response, std::uint64_t spaceId)
{
    // A response that carries no space fits any id.
    return !response.has_space() || response.space().id() == spaceId;
}

bool sectionCollapsed(std::uint64_t sectionId) { return collapsedSections().contains(sectionId); }

void setSectionCollapsed(std::uint64_t sectionId, bool collapsed)
{
    if (collapsed)
        collapsedSections().insert(sectionId);
    else
        collapsedSections().erase(sectionId);
}

}  // namespace kestu
