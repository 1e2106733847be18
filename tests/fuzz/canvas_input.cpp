/*
 * Decodes arbitrary bytes as a canvas body, then checks that no arrow points at a missing item and
 * that writing and reading settle on the same bytes.
 */
#include "app/canvas/canvas_model.h"
#include "tests/fuzz/outside_inputs.h"

#include <string_view>
#include <unordered_set>

namespace kestu::fuzzing {

std::string canvasBodyInput(const std::uint8_t* data, std::size_t size)
{
    const CanvasModel read = CanvasModel::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    // Ids are gathered in a first pass, since an arrow may come before the items it joins.
    std::unordered_set<std::string> ids;
    for (const CanvasItem& item : read.items)
        ids.insert(item.id);
    for (const CanvasItem& item : read.items)
        if (item.isArrow() && (!ids.contains(item.from) || !ids.contains(item.to)))
            return "a connector read dangles: " + item.id;
    const std::string written = read.encode();
    const CanvasModel again = CanvasModel::decode(written);
    if (again.items.size() != read.items.size())
        return "the written body reads back with other items: " + written;
    if (again.encode() != written)
        return "the written body writes back otherwise: " + written;
    return {};
}

}  // namespace kestu::fuzzing
