// The theme creator on each of its tabs, its controls one by one, and the
// colour dialog.
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/settings.h"
#include "app/screens/settings/theme_creator.h"
#include "app/screens/settings/theme_creator_controls.h"
#include "app/theme/theme.h"
#include "app/themes/active_theme.h"
#include "app/widgets/colour_picker.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

void creatorSceneWait(int ms)
{
    sceneWait(ms);  // asleep between events
}

// A picture of soft bands for the photo state, made once.
QString creatorScenePhoto()
{
    const QString path = QDir(sceneMediaFolder().path()).filePath(QStringLiteral("creator-photo.png"));
    if (!QFile::exists(path)) {
        QImage image(640, 400, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(40 + x / 8, 70 + y / 4, 120 + (x + y) / 12));
        image.save(path);
    }
    return path;
}

void prepareCreatorScene(QWidget* board, const SceneOptions& options);

// The creator opened on the theme worn. Leaving it wears the theme from
// before it opened; the tool's own skin is put back after, so the next
// drawing starts from what the tool chose. A skin switched from outside (the
// live check) opens the page afresh on the new theme, as a user would find it.
class CreatorBoard : public Board {
public:
    explicit CreatorBoard(SceneOptions options)
        : _options(std::move(options))
    {
        QObject::connect(&skinNotifier(), &SkinNotifier::changed, this, [this] {
            if (_opening || !_opened)
                return;
            ThemeCreator* creator = openThemeCreatorOf(this);
            if (creator && creator->spec().name == skinNotifier().value().name)
                return;
            if (!_reopen) {
                _reopen = true;
                QTimer::singleShot(0, this, [this] {
                    _reopen = false;
                    close();
                    prepare();
                });
            }
        });
    }
    ~CreatorBoard() override { close(); }

    void prepare()
    {
        _opening = true;
        prepareCreatorScene(this, _options);
        _opening = false;
        _opened = true;
    }

private:
    void close()
    {
        const auto shown = std::make_shared<const KestuSkin>(skinNotifier().value());
        _opening = true;
        for (ThemeCreator* creator : findChildren<ThemeCreator*>(QString(), Qt::FindDirectChildrenOnly))
            delete creator;
        skinNotifier().setValue(shown);
        _opening = false;
    }

    SceneOptions _options;
    bool _opening = false;
    bool _opened = false;
    bool _reopen = false;
};

void prepareCreatorScene(QWidget* board, const SceneOptions& options)
{
    const auto& state = options.state;
    // The page starts from the worn theme: the built-in the scene wears.
    for (const ThemeSpec& builtIn : KestuSkin::builtInSpecs())
        if (builtIn.name == skinNotifier().value().name)
            applyTheme(builtIn);
    if (state.value(QStringLiteral("effects")) == QStringLiteral("off"))
        appSettings().setLiveEffects(false);
    std::optional<ThemeSpec> editing;
    if (state.value(QStringLiteral("photo")) == QStringLiteral("1")) {
        ThemeSpec pictured = activeThemeSpec();
        pictured.name = QStringLiteral("Evening photo");
        pictured.builtIn = false;
        pictured.madeHere = true;
        pictured.backgroundImage = creatorScenePhoto();
        pictured.textColor = 0xFFFFFFFF;
        editing = pictured;
    }
    runLogged(showThemeCreator(board, editing), QStringLiteral("scene creator"));
    creatorSceneWait(50);
    if (ThemeCreator* creator = openThemeCreatorOf(board)) {
        if (state.value(QStringLiteral("palette")) == QStringLiteral("1"))
            creator->_edit(creator->spec().copyWith({.main = mainForBackdrop(backdropPalettes()[8]),
                                                     .backdrop = backdropPalettes()[8]}));
        creator->setTab(std::clamp(state.value(QStringLiteral("tab"), QStringLiteral("0")).toInt(), 0, 4));
    }
    // The page's entrance, the tab's fade and the miniatures' tiles.
    creatorSceneWait(700);
}

// The controls with edge values: a slider past its end, chips, swatches with
// none, a preset and a custom colour chosen.
QWidget* buildCreatorControls(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(new CreatorSlider({QStringLiteral("Corners"), 32, 0, 28, 28,
                                         [](double v) { return QString::number(std::lround(v)); }, {}, {}}));
    column->addWidget(new CreatorSlider({QStringLiteral("Dimming"), 0.45, 0, 0.8, 20, {}, {}, {}}));
    column->addWidget(new CreatorChips({QStringLiteral("None"), QStringLiteral("Rise"), QStringLiteral("Pop"),
                                        QStringLiteral("Slide"), QStringLiteral("Bloom")},
                                       2, [](int) {}));
    const QList<Argb> presets = {0xFFFFFFFF, 0xFFECECEC, 0xFFBFC4CC, 0xFF5A6068, 0xFF14171C, 0xFF000000};
    column->addWidget(new CreatorSwatches(presets, QColor(0, 0, 0, 0), [](QColor) {}));
    column->addWidget(new CreatorSwatches(presets, QColor::fromRgba(0xFFBFC4CC), [](QColor) {}, [] {}));
    column->addWidget(new CreatorSwatches(presets, QColor::fromRgba(0xFF7B2CBF), [](QColor) {}, [] {}));
    column->addStretch(1);
    return board;
}

KESTU_SCENE(QStringLiteral("theme-creator"),
            {QStringLiteral("The theme creator (--state tab=0..4, photo=1, palette=1, effects=off; narrow: stacked)"),
             QSize(1400, 900), [](const SceneOptions& options) -> QWidget* { return new CreatorBoard(options); },
             [](QWidget* board, const SceneOptions&) { static_cast<CreatorBoard*>(board)->prepare(); }});

KESTU_SCENE(QStringLiteral("theme-creator-controls"),
            {QStringLiteral("The creator's slider past its end, chips and the three swatch states"), QSize(420, 560),
             buildCreatorControls, {}});

KESTU_SCENE(QStringLiteral("colour-picker"),
            {QStringLiteral("The colour dialog over a board"), QSize(420, 560),
             [](const SceneOptions&) -> QWidget* { return new Board; },
             [](QWidget* board, const SceneOptions&) {
                 runLogged([](QWidget* on) -> QCoro::Task<void> {
                     auto picking = pickColor(on, QColor::fromRgba(0xFF3B82F6));
                     co_await picking;
                 }(board), QStringLiteral("scene colour"));
                 creatorSceneWait(100);
             }});

}  // namespace
}  // namespace kestu::screenshot
