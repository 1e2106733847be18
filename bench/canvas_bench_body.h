// The full board both canvas benchmarks work on.
#pragma once

#include <algorithm>
#include <string>

#include "app/canvas/canvas_model.h"

namespace {

// 1,500 notes and shapes in a grid and 500 connectors between neighbours,
// their ports on sides that need an orthogonal route; texts pad the body to
// about 255,000 bytes.
inline std::string canvasBenchBody(std::size_t targetBytes = 255'000)
{
    kestu::CanvasModel model;
    const char* kinds[] = {"note", "rect", "ellipse", "triangle", "text"};
    for (int i = 0; i < 1500; ++i) {
        kestu::CanvasItem item;
        item.id = "s" + std::to_string(i);
        item.kind = kinds[i % 5];
        item.x = 40 + (i % 40) * 145;
        item.y = 40 + (i / 40) * 150;
        item.w = 110;
        item.h = 90;
        item.owner = "1";
        model.items.push_back(item);
    }
    for (int i = 0; i < 500; ++i) {
        kestu::CanvasItem arrow;
        arrow.id = "c" + std::to_string(i);
        arrow.kind = "arrow";
        arrow.from = "s" + std::to_string(i);
        arrow.to = "s" + std::to_string(i + 40);
        arrow.fromPort = kestu::CanvasPort::right;
        arrow.toPort = kestu::CanvasPort::right;
        arrow.lineStyle = i % 4;
        model.items.push_back(arrow);
    }
    std::size_t size = model.encode().size();
    for (int i = 0; size < targetBytes; i = (i + 1) % 1500) {
        const std::size_t add = std::min<std::size_t>(targetBytes - size, 40);
        model.items[std::size_t(i)].text += std::string(add, 'w');
        size += add + (model.items[std::size_t(i)].text.size() == add ? 7 : 0);
    }
    return model.encode();
}

}  // namespace
