// The graffiti sketch over a plain window: a few strokes in several colours,
// the last colour chosen (--state drawing=empty for a fresh sheet).
#include <QtWidgets/QApplication>

#include "app/studio/wall_sketch.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

QWidget* buildWallSketch(const SceneOptions&) { return new Board; }

void prepareWallSketch(QWidget* widget, const SceneOptions& options)
{
    QApplication::processEvents();
    WallSketch* sketch = openWallSketch(widget);
    if (!sketch || options.state.value(QStringLiteral("drawing")) == QLatin1String("empty"))
        return;
    const QSizeF sheet = sketch->sheetSize();
    const auto& palette = sketchPalette();
    // A wave per colour, one above the other, and a dot.
    for (int row = 0; row < 4; ++row) {
        sketch->setColour(palette[std::size_t(row + 1)]);
        const double y = sheet.height() * (0.2 + 0.18 * row);
        sketch->drawing().add(sketch->colour(), QPointF(sheet.width() * 0.1, y));
        for (int step = 1; step <= 16; ++step) {
            const double x = sheet.width() * (0.1 + 0.05 * step);
            sketch->drawing().extend(QPointF(x, y + ((step % 2) ? -10.0 : 10.0)));
        }
    }
    sketch->setColour(palette[0]);
    sketch->drawing().add(sketch->colour(), QPointF(sheet.width() * 0.9, sheet.height() * 0.85));
    QApplication::processEvents();
}

}  // namespace

KESTU_SCENE(QStringLiteral("graffiti-sketch"),
            {QStringLiteral("the graffiti sketch dialog; --state drawing=empty|some"), QSize(420, 860),
             buildWallSketch, prepareWallSketch});

}  // namespace kestu::screenshot
