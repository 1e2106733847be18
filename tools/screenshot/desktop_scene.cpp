// The desktop chrome: the caption bar in its states, the zoom and the
// colour-vision filter; and the update badge in every state.
#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/desktop/desktop_chrome.h"
#include "app/desktop/desktop_update.h"
#include "app/desktop/desktop_window.h"
#include "app/desktop/update_line.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Colour swatches, so the filter shows what it does.
class Swatches : public QWidget {
public:
    // The minimum height gives the row room in the column, as this plain widget has no size hint
    // of its own.
    Swatches() { setMinimumHeight(60); }

protected:
    // Cuts the width into seven equal columns, one for each colour, and insets each swatch by 4
    // pixels on every side: 700 pixels give columns of 100 and swatches 92 wide. The last three
    // colours are read from the skin at each paint, so a repaint after a skin change picks up the
    // new ones.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const KestuSkin& skin = skinOf(this);
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, QColor(255, 165, 0), skin.accent, skin.danger,
                                    skin.success};
        // The cast keeps the fraction. At 760 pixels a column is 108.57 wide; whole numbers would
        // give 108 and leave 4 pixels bare at the right.
        const double w = double(width()) / colours.size();
        for (int i = 0; i < colours.size(); ++i)
            p.fillRect(QRectF(i * w + 4, 4, w - 8, height() - 8), colours[i]);
    }
};

// Built on the first call and then shared by the five captions and the chrome. What a scene sets
// on it, such as full screen, stays until the process ends.
DesktopWindow& sceneWindow()
{
    static DesktopWindow window;
    return window;
}

// Returns the chrome, which is handed the finished board, and not the board itself. The filter is
// set on the chrome, so it takes in the chrome's own caption as well as the content.
QWidget* buildChrome(const SceneOptions& options)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);
    // The hover number counts the buttons from the left: 0 minimise, 1 maximise or restore, 2
    // close, and -1 for none.
    const struct {
        const char* title;
        int hover;
        bool maximized;
    } rows[] = {
        {"At rest", -1, false},
        {"Minimise hovered", 0, false},
        {"Maximise hovered", 1, false},
        {"Close hovered", 2, false},
        {"Maximised, restore hovered", 1, true},
    };
    for (const auto& row : rows) {
        column->addWidget(caption(QString::fromLatin1(row.title), board));
        auto* bar = new WindowCaption(sceneWindow(), board);
        // Both states are set by hand, so neither a pointer nor a window that is really maximised
        // is needed.
        bar->setMaximizedShown(row.maximized);
        bar->setHovered(row.hover);
        column->addWidget(bar);
    }
    column->addWidget(caption(QStringLiteral("Colours"), board));
    column->addWidget(new Swatches);
    column->addStretch(1);

    auto* chrome = new DesktopChrome(sceneWindow(), board);
    // A missing key reads as an empty string, so anything but exactly "1" leaves the filter off.
    // The widget takes ownership of the effect.
    if (options.state.value(QStringLiteral("filter")) == QLatin1String("1"))
        chrome->setGraphicsEffect(new ColorVisionEffect(chrome));
    if (options.state.value(QStringLiteral("fullscreen")) == QLatin1String("1"))
        sceneWindow().setFullScreen(true);
    bool ok = false;
    // A missing or malformed number leaves ok false, and the test below also turns away 0 and
    // negatives; in these cases the zoom is left alone.
    const double zoom = options.state.value(QStringLiteral("zoom")).toDouble(&ok);
    if (ok && zoom > 0) {
        desktopZoom().setValue(zoom);
        applyZoomToScreens(zoom);
        chrome->caption()->setZoom(zoom);
    }
    return chrome;
}

KESTU_SCENE(QStringLiteral("desktop-chrome"),
            {QStringLiteral("The caption bar in its states over colour swatches; --state zoom=1.25, filter=1, "
                            "fullscreen=1"),
             QSize(800, 420), buildChrome, {}});

QWidget* buildBadges(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    // An empty progress differs from 0: it stands for an unknown length, which is why downloading
    // appears twice, once without a number and once at 0.4.
    const struct {
        UpdateState state;
        const char* name;
        std::optional<double> progress;
    } rows[] = {
        {UpdateState::idle, "idle (nothing)", std::nullopt},
        {UpdateState::checking, "checking (nothing)", std::nullopt},
        {UpdateState::available, "available", std::nullopt},
        {UpdateState::downloading, "downloading, length unknown", std::nullopt},
        {UpdateState::downloading, "downloading 40 %", 0.4},
        {UpdateState::ready, "ready", 1.0},
        {UpdateState::installing, "installing", 1.0},
        {UpdateState::failed, "failed", std::nullopt},
    };
    for (const auto& row : rows) {
        // Each row has its own object, so the eight states can stand side by side; a shared one
        // would be left in the last state set.
        auto* update = new DesktopUpdate(UpdateSources{}, board);
        update->showStateForPreview(row.state, QStringLiteral("v0.0.3.0_4"), row.progress);
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* badge = new UpdateLine(*update, board);
        auto* holder = new QWidget(board);
        // The holder keeps its square even where the badge shows nothing, so the labels of the
        // idle and checking rows line up with the others.
        holder->setFixedSize(UpdateLine::kSize, UpdateLine::kSize);
        badge->setParent(holder);
        line->addWidget(holder);
        auto* label = new QLabel(board);
        // The text is put together inside the callback, so the tooltip part is read again in the
        // new language. The captures are copies because row ends with its turn of the loop.
        onLanguageChange(label, [label, badge, name = QString::fromLatin1(row.name)] {
            label->setText(name + QStringLiteral("   ") + badge->tipText());
        });
        followSkinText(label, &KestuSkin::text);
        line->addWidget(label, 1);
        column->addLayout(line);
    }
    column->addStretch(1);
    return board;
}

KESTU_SCENE(QStringLiteral("update-badge"),
            {QStringLiteral("The update badge in every state, with its tooltip text"), QSize(800, 340), buildBadges, {}});

}  // namespace
}  // namespace kestu::screenshot
