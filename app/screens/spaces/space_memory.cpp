#include "app/screens/spaces/space_memory.h"

#include <unordered_map>
#include <unordered_set>

#include "kestu_space.pb.h"

namespace kestu {

namespace {

std::unordered_map<std::uint64_t, SpaceResponse>& lastSpaces()
{
    static std::unordered_map<std::uint64_t, SpaceResponse> spaces;
    return spaces;
}

std::unordered_set<std::uint64_t>& collapsedSections()
{
    static std::unordered_set<std::uint64_t> sections;
    return sections;
}

}  // namespace

const SpaceResponse& rememberSpace(const SpaceResponse& response, std::uint64_t spaceId)
{
    return lastSpaces()[spaceId] = response;
}

std::optional<SpaceResponse> rememberedSpace(std::uint64_t spaceId)
{
    const auto found = lastSpaces().find(spaceId);
    if (found == lastSpaces().end())
        return std::nullopt;
    return found->second;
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
