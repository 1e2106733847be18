// Page decorations at a fixed point of their loops: the six covers, the five
// ornaments around an identity block, the six page backgrounds, and styled
// names over nameplates as chat-list rows show them.
#include <functional>

#include <QtCore/QFile>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include "app/core/async.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "app/screens/profile/page_decor_sheet.h"
#include "app/theme/theme.h"
#include "app/themes/page_decor/decor_paint.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {

namespace {

using DecorTile = std::function<void(QPainter&, const QRectF&)>;
using DecorLabel = std::function<QString(const AppLocalizations&)>;

// One tile of a DecorBoard. Both members are functions called on each paint: the label is looked
// up in the strings of that moment, and the painter gets the tile's rectangle in the board's
// coordinates.
struct DecorCell {
    DecorLabel label;
    DecorTile paint;
};

// A grid of tiles on the skin's page, each captioned in the current language.
class DecorBoard : public QWidget {
public:
    // The column count is the one for a wide board, and paintEvent may use fewer. The tile height
    // leaves out the caption, which takes its own space below each tile.
    DecorBoard(std::vector<DecorCell> cells, int columns, double tileHeight)
        : _cells(std::move(cells))
        , _columns(columns)
        , _tileHeight(tileHeight)
    {
        followSkin(this);
    }

protected:
    // Everything is laid out anew from the current width on each paint, so a resize needs no other
    // handling. Each cell gets its panel first, then its own drawing, then its caption.
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        const AppLocalizations& strings = AppLocalizations::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), skin.pageGradient.brush(QRectF(rect())));
        // A board narrower than 600 halves its columns: 3 becomes 1 and 2 becomes 1. The lower
        // bound keeps a single column from becoming 0, which would divide by zero below.
        const int columns = width() < 600 ? std::max(1, _columns / 2) : _columns;
        const double gap = 14;
        // There is one gap more than there are columns, as both edges have one. At a width of 1400
        // with three columns that is (1400 - 14 * 4) / 3 = 448 for a tile.
        const double tileWidth = (width() - gap * (columns + 1)) / columns;
        QFont caption = font();
        caption.setPixelSize(12);
        caption.setBold(true);
        for (std::size_t i = 0; i < _cells.size(); ++i) {
            const int column = int(i) % columns;
            const int row = int(i) / columns;
            // A row takes the tile and 34 more: 4 down to the caption, 24 for the caption and 6
            // before the next tile. With a height of 130 the first tile runs from 14 to 144, its
            // caption from 148 to 172, and the second row starts at 178.
            const QRectF tile(gap + column * (tileWidth + gap), gap + row * (_tileHeight + 34), tileWidth, _tileHeight);
            p.setPen(Qt::NoPen);
            p.setBrush(skin.panel);
            p.drawRoundedRect(tile, 14, 14);
            // The cell painters move the origin, set clips and change pens and fonts without
            // undoing it. Without this save and the restore after it, the caption and the tiles
            // that follow would be shifted or cut off.
            p.save();
            _cells[i].paint(p, tile);
            p.restore();
            p.setFont(caption);
            p.setPen(skin.subtext);
            p.drawText(QRectF(tile.left(), tile.bottom() + 4, tile.width(), 24), Qt::AlignLeft | Qt::AlignVCenter,
                       _cells[i].label(strings));
        }
    }

private:
    std::vector<DecorCell> _cells;
    int _columns;
    double _tileHeight;
};

// The name and handle of a made-up person in the middle of a tile.
void decorIdentity(QPainter& p, const QRectF& tile, const KestuSkin& skin)
{
    // The circle has a radius of 26, so it spans 20 to 72 below the tile's top. The name's line
    // starts at 78 and ends at 100, which fits a tile 130 high.
    const QPointF centre(tile.center().x(), tile.top() + 46);
    p.setPen(Qt::NoPen);
    p.setBrush(skin.accent);
    p.drawEllipse(centre, 26, 26);
    QFont name;
    name.setPixelSize(16);
    name.setBold(true);
    p.setFont(name);
    p.setPen(skin.text);
    p.drawText(QRectF(tile.left(), tile.top() + 78, tile.width(), 22), Qt::AlignCenter, QStringLiteral("Alice Moreau"));
}

QWidget* buildCovers(const SceneOptions&)
{
    // The labels are pointers to members of AppLocalizations. std::function calls such a pointer
    // on the strings object it is given, so no text is fixed here and the caption follows the
    // language.
    const std::pair<ProfileCover, DecorLabel> covers[] = {
        {ProfileCover::aurora, &AppLocalizations::frameAurora}, {ProfileCover::sunset, &AppLocalizations::decorSunset},
        {ProfileCover::ocean, &AppLocalizations::decorOcean},   {ProfileCover::night, &AppLocalizations::decorNight},
        {ProfileCover::neon, &AppLocalizations::frameNeon},     {ProfileCover::sakura, &AppLocalizations::decorSakura},
    };
    std::vector<DecorCell> cells;
    // The cover is copied into the lambda because the array is gone when this function returns,
    // while the lambda runs later, on each paint. The fixed 0.3 makes repeated drawings ask for
    // the same point of the loop.
    for (const auto& entry : covers)
        cells.push_back({entry.second, [cover = entry.first](QPainter& p, const QRectF& tile) {
                             paintPageCover(p, cover, tile, 14, {true, std::nullopt}, 0.3);
                         }});
    return new DecorBoard(std::move(cells), 3, 130);
}

QWidget* buildOrnaments(const SceneOptions&)
{
    const std::pair<OrnamentKind, DecorLabel> ornaments[] = {
        {OrnamentKind::branches, &AppLocalizations::decorBranches}, {OrnamentKind::smoke, &AppLocalizations::frameSmoke},
        {OrnamentKind::sparks, &AppLocalizations::decorSparks},     {OrnamentKind::snow, &AppLocalizations::decorSnow},
        {OrnamentKind::hearts, &AppLocalizations::decorHearts},
    };
    std::vector<DecorCell> cells;
    for (const auto& entry : ornaments)
        cells.push_back({entry.second, [ornament = entry.first](QPainter& p, const QRectF& tile) {
                             // A cell painter is not given the board, so the skin is asked for
                             // without a widget. The identity is drawn first and the ornament goes
                             // over it.
                             decorIdentity(p, tile, skinOf(nullptr));
                             const QRectF block = tile.adjusted(24, 12, -24, -12);
                             // The ornament is painted from the origin and reaches past the block
                             // it surrounds. The origin therefore moves out by the reach on the
                             // left and top, and the size grows by twice the reach to cover both
                             // sides. A tile of 448 by 130 has a block of 400 by 106, to which
                             // those reaches are added.
                             p.translate(block.left() - ornamentReachSide, block.top() - ornamentReachEnd);
                             paintPageOrnament(p, ornament,
                                               QSizeF(block.width() + 2 * ornamentReachSide,
                                                      block.height() + 2 * ornamentReachEnd),
                                               0.35);
                         }});
    return new DecorBoard(std::move(cells), 3, 130);
}

QWidget* buildBackgrounds(const SceneOptions&)
{
    const std::pair<BackgroundKind, DecorLabel> backgrounds[] = {
        {BackgroundKind::stars, &AppLocalizations::decorStars}, {BackgroundKind::waves, &AppLocalizations::decorWaves},
        {BackgroundKind::bokeh, &AppLocalizations::decorBokeh}, {BackgroundKind::grid, &AppLocalizations::decorGrid},
        {BackgroundKind::dusk, &AppLocalizations::decorDusk},   {BackgroundKind::paper, &AppLocalizations::decorPaper},
    };
    std::vector<DecorCell> cells;
    for (const auto& entry : backgrounds)
        cells.push_back({entry.second, [background = entry.first](QPainter& p, const QRectF& tile) {
                             // The clip rounds the background off like the panel under it. It is
                             // set before the origin moves because the tile is in board
                             // coordinates; after the translate the same path would land off the
                             // tile by the tile's own offset.
                             QPainterPath clip;
                             clip.addRoundedRect(tile, 14, 14);
                             p.setClipPath(clip);
                             // The background is given only a size and no position, so the origin
                             // has to be at the tile's corner.
                             p.translate(tile.topLeft());
                             paintPageBackground(p, background, tile.size(), 0.4);
                         }});
    return new DecorBoard(std::move(cells), 3, 150);
}

QWidget* buildStyledNames(const SceneOptions&)
{
    // One row's nameplate, name style and caption. The whole struct is copied into the paint
    // lambda; the copied person pointer stays valid because it points at a string literal, which
    // lives as long as the program.
    struct Dressed {
        const char* person;
        ProfileCover cover;
        NameStyle style;
        DecorLabel label;
    };
    const Dressed people[] = {
        {"Alice Moreau", ProfileCover::aurora, NameStyle::gold, &AppLocalizations::frameGold},
        {"Bob Okafor", ProfileCover::sunset, NameStyle::rainbow, &AppLocalizations::decorRainbow},
        {"Carol Nguyen", ProfileCover::ocean, NameStyle::ice, &AppLocalizations::decorIce},
        {"Dave Lindqvist", ProfileCover::neon, NameStyle::neon, &AppLocalizations::frameNeon},
        {"Erin Walsh", ProfileCover::night, NameStyle::fire, &AppLocalizations::frameFire},
        {"Fern Ito", ProfileCover::none, NameStyle::plain, &AppLocalizations::decorNone},
    };
    std::vector<DecorCell> cells;
    // Order matters within a tile: the nameplate fills it first and the name is written over it.
    // The last entry has no cover and the plain style, and so goes through the plain branch of the
    // pen below.
    for (const Dressed& dressed : people)
        cells.push_back({dressed.label, [dressed](QPainter& p, const QRectF& tile) {
                             const KestuSkin& skin = skinOf(nullptr);
                             paintNameplate(p, dressed.cover, tile, 14, 0.55);
                             QFont name;
                             name.setPixelSize(17);
                             name.setBold(true);
                             p.setFont(name);
                             const QString text = QString::fromLatin1(dressed.person);
                             // Measured with the very font the painter has just been given, so
                             // that the gradient spans the letters of this name and not the whole
                             // tile. A short name thus runs through all its colours just as a long
                             // one does.
                             const double width = QFontMetricsF(name).horizontalAdvance(text);
                             // The text starts 18 inside the tile. The box is one wider than the
                             // measured advance, and as high as the tile so that the vertical
                             // centring puts the name in its middle.
                             const QRectF box(tile.left() + 18, tile.top(), width + 1, tile.height());
                             // Plain names use the skin's text colour. The other styles write with
                             // a pen whose brush is the gradient, which begins at the box's left
                             // edge because brush coordinates are the painter's and not the
                             // text's.
                             if (dressed.style == NameStyle::plain)
                                 p.setPen(skin.text);
                             else
                                 p.setPen(QPen(QBrush(styledNameGradient(dressed.style, box.left(), width, 0.2, !skin.dark)), 0));
                             p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
                         }});
    return new DecorBoard(std::move(cells), 2, 56);
}

// The decoration sheet over a page: --state fresh (nothing chosen), all
// (every group chosen), uploading (a song on its way to a server that never
// answers) or error (a file that is no picture refused). The decorations
// rest at the start of their loops, so every drawing is alike.
void preparePageDecorSheet(QWidget* board, const SceneOptions& options)
{
    // The setting is shared by the whole process, so it goes off before the sheet is built and is
    // turned on again at the scene's end.
    appSettings().setLiveEffects(false);
    atSceneEnd([] { appSettings().setLiveEffects(true); });
    // Both ways of naming a state work: "state=error" gives the value directly, and a bare "error"
    // arrives as a key, which the loop finds. With several bare words the last in the list's order
    // wins, so "uploading" beats "error" and "error" beats "all". Other words match no branch
    // below and leave the sheet fresh.
    QString state = options.state.value(QStringLiteral("state"));
    for (const char* word : {"all", "error", "uploading"})
        if (options.state.contains(QString::fromLatin1(word)))
            state = QString::fromLatin1(word);
    Profile page;
    page.set_kind("user");
    page.set_id(7);
    page.set_title("Alice Moreau");
    // The page has to be complete before the sheet is made, as it is handed over in the
    // constructor. The other states pass a page with only its kind, id and title.
    if (state == QLatin1String("all")) {
        page.set_frame("gold");
        page.set_status_line("Mapping every hut on the ridge");
        page.set_decor(R"({"cover":"aurora","ornament":"sparks","name":"gold","buttons":"glow","background":"stars"})");
        page.mutable_wallpaper()->set_id(12);
    }
    auto* sheet = new PageDecorSheet(board, page, paletteOfSkin(skinOf(board)));
    if (state == QLatin1String("error")) {
        // The name says picture while the content is text, so it is the content that has to be
        // refused.
        const QString path = sceneMediaFolder().filePath(QStringLiteral("notes.png"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("plain words, no picture");
        // Closing writes the buffered bytes out, so the sheet reads a complete file.
        file.close();
        runLogged(sheet->useWallpaper(path), QStringLiteral("scene: decoration wallpaper"));
        // Both conditions are needed: not being busy alone would also be true before the work has
        // begun, and the error text is what the drawing has to show.
        sceneSpin([sheet] { return !sheet->isBusy() && !sheet->errorText().isEmpty(); }, 5000);
    }
    if (state == QLatin1String("uploading")) {
        // The song goes to a loopback server that takes it and never answers.
        ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(sceneSilentPort()));
        // The server address and the token source are in place before useSong starts, since the
        // upload needs both. They outlive the sheet, so the scene's end takes them back together
        // with the media object.
        setMediaTokenSource([] { return QStringLiteral("scene"); });
        atSceneEnd([] {
            setMediaTokenSource(nullptr);
            setMedia(nullptr);
            ServerConfig::reset();
        });
        const QString path = sceneMediaFolder().filePath(QStringLiteral("ridge song.mp3"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(4096, '\0'));
        file.close();
        runLogged(sheet->useSong(path), QStringLiteral("scene: decoration song"));
        // This waits for the work to begin and not to end: the server never answers, so the sheet
        // stays busy and its spinner can be drawn.
        sceneSpin([sheet] { return sheet->isBusy(); }, 5000);
        // The sheet's end, with the song row and its spinner, in sight.
        if (auto* scroll = sheet->findChild<QScrollArea*>())
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
}

}  // namespace

// The build step returns a bare board, and the sheet is added in prepare, because it is made over
// a board that already exists and takes its palette from that board's skin.
KESTU_SCENE(QStringLiteral("page-decor-sheet"),
            {QStringLiteral("the page decoration sheet (--state fresh|all|uploading|error)"), QSize(420, 900),
             [](const SceneOptions&) -> QWidget* { return new Board; }, preparePageDecorSheet});
// Six cells in three columns make two rows. The second tile starts at 178, ends at 308 and has its
// caption down to 336, within the height of 380.
KESTU_SCENE(QStringLiteral("page-covers"),
            {QStringLiteral("the six page covers fading downwards, at a third of their loop"), QSize(1400, 380),
             buildCovers, {}});
KESTU_SCENE(QStringLiteral("page-ornaments"),
            {QStringLiteral("the five ornaments around an identity block"), QSize(1400, 380), buildOrnaments, {}});
KESTU_SCENE(QStringLiteral("page-backgrounds"),
            {QStringLiteral("the six page backgrounds"), QSize(1400, 420), buildBackgrounds, {}});
// Six cells in two columns make three rows of 56 + 34 = 90. The last tile runs from 194 to 250 and
// its caption ends at 278, within the height of 300.
KESTU_SCENE(QStringLiteral("styled-names"),
            {QStringLiteral("styled names over nameplates, as chat rows and headers show them"), QSize(1400, 300),
             buildStyledNames, {}});

}  // namespace kestu::screenshot
