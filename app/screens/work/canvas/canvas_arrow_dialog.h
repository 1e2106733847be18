// The connector's dialog: its two heads, its line style and its colour,
// edited on working values that Save hands back; Delete asks for the
// connector to go. The connector passed in is never changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QCoro/QCoroTask>

#include "app/canvas/canvas_model.h"
#include "app/widgets/window_modal.h"

namespace kestu {

struct CanvasArrowLook {
    int startHead = 0;
    int endHead = 1;
    int lineStyle = 0;
    std::uint32_t color = 0xFFFFFFFF;
};

// The six colours the dialog offers, in their order; the last is the automatic one.
const std::array<std::uint32_t, 6>& canvasArrowColours();

class CanvasArrowDialog : public WindowModal {
    Q_OBJECT
public:
    enum Answer { cancelled = -1, saved = 1, removed = 2 };
    CanvasArrowDialog(QWidget* window, const CanvasItem& connector);
    const CanvasArrowLook& look() const { return _look; }

private:
    void fill();

    CanvasArrowLook _look;
    bool _locked;
    QWidget* _content = nullptr;
};

struct CanvasArrowAnswer {
    CanvasArrowDialog::Answer answer = CanvasArrowDialog::cancelled;
    CanvasArrowLook look;
};

// Shows the dialog over `context`'s window.
QCoro::Task<CanvasArrowAnswer> editCanvasArrow(QWidget* context, CanvasItem connector);

}  // namespace kestu
