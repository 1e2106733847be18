// The style sheet of one board item or slide node: its text, fill and
// outline, corner radius, triangle base or ellipse proportion, text colour,
// size, weight, slant and alignment, edited on a working copy that Save
// hands back. The item passed in is never changed.
#pragma once

#include <optional>

#include <QCoro/QCoroTask>

#include "app/canvas/canvas_model.h"
#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"

class QPlainTextEdit;
class QVBoxLayout;

namespace kestu {

struct CanvasStyleOptions {
    bool defaults = false;         // editing the stored default of a kind: no text field
    bool transparentFill = false;  // a slide node: the fill may be "none"
};

// Sets on `to` the fields that make up an item's style.
void copyCanvasStyle(const CanvasItem& from, CanvasItem& to);

// The seven swatches of the palettes, in their order.
const std::array<std::uint32_t, 7>& canvasSwatches();

// A circular swatch (or the "none" sign) that shows a check when chosen.
class CanvasSwatch : public Pressable {
public:
    CanvasSwatch(std::optional<std::uint32_t> colour, bool chosen, QWidget* parent);
    bool chosen() const { return _chosen; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::uint32_t> _colour;
    bool _chosen;
};

class CanvasStyleSheet : public WindowModal {
    Q_OBJECT
public:
    CanvasStyleSheet(QWidget* window, const CanvasItem& item, CanvasStyleOptions options);

    const CanvasItem& copy() const { return _copy; }

    enum Answer { cancelled = -1, saved = 1 };

private:
    void build();
    void rebuild();
    void scheduleRebuild();
    void addCaption(QVBoxLayout* column, const QString& text);
    void addPalette(QVBoxLayout* column, const QString& name, const QString& caption, bool withNone,
                    std::optional<std::uint32_t> current, std::function<void(std::optional<std::uint32_t>)> choose);
    void addSlider(QVBoxLayout* column, const QString& name, const QString& caption, double lo, double hi,
                   double value, std::function<void(double)> change);

    CanvasItem _copy;
    CanvasStyleOptions _options;
    QWidget* _content = nullptr;
    QPlainTextEdit* _text = nullptr;
};

// Shows the sheet over `context`'s window; the edited copy on Save, none
// on Cancel or when dismissed.
QCoro::Task<std::optional<CanvasItem>> editCanvasItem(QWidget* context, CanvasItem item,
                                                      CanvasStyleOptions options = {});

}  // namespace kestu
