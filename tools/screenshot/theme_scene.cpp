// The theme's page background and effects: backdrops with 2, 3 and 4
// colours, the patterns, doodles, grain and a wallpaper (theme-backdrop); each
// ambient effect at a fixed moment (ambient); bubble shapes, frames,
// decorations, entrances half-way and button rings (bubble-effects); the
// theme chooser with two own themes (style); shared theme-file cards and
// their install pop-up (qtheme-card).
#include <functional>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/media/media_cache.h"
#include "app/screens/chat/qtheme_card.h"
#include "app/screens/settings/style_view.h"
#include "app/theme/theme.h"
#include "app/theme/theme_effects.h"
#include "app/themes/active_theme.h"
#include "app/themes/ambient.h"
#include "app/themes/backdrop.h"
#include "app/themes/bubble_fx.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Lays `count` cells over the width: as many columns as fit at `minWidth`.
QList<QRect> cells(const QSize& area, int count, int minWidth, int cellHeight, int gap = 12, int top = 12)
{
    // Counts the columns that fit, but never fewer than one and never more than `count`. A width
    // of 1600 with a gap of 12 and a least width of 180 gives 1588 / 192 = 8 columns of (1600 -
    // 108) / 8 = 186 px. The lower bound also keeps the division below from being by zero when
    // `count` is 0 or the board is very narrow; a single column may then be narrower than
    // `minWidth`.
    const int columns = std::max(1, std::min(count, (area.width() - gap) / (minWidth + gap)));
    const int w = (area.width() - gap * (columns + 1)) / columns;
    QList<QRect> out;
    // The extra 18 px per row hold the caption that label() puts under a cell: 2 px down and 16 px
    // high. With cells 150 high, the second row starts 150 + 12 + 18 = 180 px below the first.
    for (int i = 0; i < count; ++i)
        out << QRect(gap + (i % columns) * (w + gap), top + (i / columns) * (cellHeight + gap + 18), w, cellHeight);
    return out;
}

// Writes under the cell, not in it, so it has to be called after a clip to the cell has been
// lifted. It leaves the painter with its small bold font and its pen, and whoever draws text next
// must set their own.
void label(QPainter& p, const QRect& cell, const QString& text, const QColor& colour)
{
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QRect(cell.left(), cell.bottom() + 2, cell.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Returns when `ready` holds or when the limit of 5000 is reached, and does not say which. Code
// after it must cope with the thing still missing.
void waitFor(const std::function<bool()>& ready)
{
    sceneSpin(ready, 5000);  // asleep between events
}

// --- theme-backdrop ---

struct BackdropCell {
    // Drawn under the cell as its caption.
    QString name;
    PageLook look;
};

class BackdropBoard : public Board {
public:
    BackdropBoard()
    {
        const KestuSkin& skin = skinNotifier().value();
        // Starts from the worn skin's look and replaces only the colours, pattern, texture,
        // inversion and pattern opacity, so the rest, such as the pattern scale and the wallpaper
        // dimming, still follows the skin. Passing nullopt leaves the look without backdrop
        // colours of its own.
        auto look = [&](const std::optional<QList<Argb>>& colours, ThemePattern pattern, double texture = 0,
                        bool inverted = false) {
            PageLook l = skin.look;
            l.backdrop = colours;
            l.pattern = pattern;
            l.texture = texture;
            l.patternInverted = inverted;
            l.patternOpacity = 0.6;
            return l;
        };
        const QList<Argb> two{0xFF1D2B64, 0xFFF8CDDA};
        const QList<Argb> three{0xFF0F2027, 0xFF2C9AA0, 0xFF203A43};
        const QList<Argb> four{0xFF3A1C71, 0xFFD76D77, 0xFF1A2A6C, 0xFFFFAF7B};
        // The order matters to paintEvent: the entry at index 3 gets a shifted phase, and the last
        // one is drawn from the wallpaper picture. A new entry should go between these two, or the
        // tests there must change with it.
        _cells = {
            {QStringLiteral("2 colours"), look(two, ThemePattern::none)},
            {QStringLiteral("3 colours"), look(three, ThemePattern::none)},
            {QStringLiteral("4 colours"), look(four, ThemePattern::none)},
            {QStringLiteral("4 colours, one send"), look(four, ThemePattern::none)},
            {QStringLiteral("grid"), look(three, ThemePattern::grid)},
            {QStringLiteral("dots"), look(three, ThemePattern::dots)},
            {QStringLiteral("blobs"), look(two, ThemePattern::blobs)},
            {QStringLiteral("diagonal"), look(std::nullopt, ThemePattern::diagonal)},
            {QStringLiteral("doodles: chat"), look(four, ThemePattern::chat)},
            {QStringLiteral("doodles: nature, inverted"), look(three, ThemePattern::nature, 0, true)},
            {QStringLiteral("grain 0.8"), look(two, ThemePattern::none, 0.8)},
            {QStringLiteral("wallpaper, blur 0.4"), look(std::nullopt, ThemePattern::none)},
        };
        // The results are not used here. The calls ask for the tiles early, and prepare() waits
        // until they are there.
        for (const auto& cell : _cells)
            if (isDoodle(cell.look.pattern))
                doodleTile(cell.look.pattern, cell.look.patternScale, devicePixelRatioF());
        grainTile();
        // A generated picture stands in for a photo.
        QImage photo(960, 640, QImage::Format_RGB32);
        QPainter pp(&photo);
        QLinearGradient sky(0, 0, 0, 640);
        sky.setColorAt(0, QColor(0xFF2B5876));
        sky.setColorAt(1, QColor(0xFFF3904F));
        pp.fillRect(photo.rect(), sky);
        pp.setBrush(QColor(0xFF1B2A1E));
        pp.setPen(Qt::NoPen);
        // The centre lies at y 700, below the 640 px picture. With a radius of 260 the ellipse
        // reaches up to y 440, so only its top shows, as a hill.
        pp.drawEllipse(QPointF(300, 700), 500, 260);
        pp.setBrush(QColor(0xFFFFE29A));
        pp.drawEllipse(QPointF(700, 230), 60, 60);
        // Ended before the save below, so the file is written from a finished picture. The file is
        // written anew for each board.
        pp.end();
        _wallpaper = sceneDrawnFile(QStringLiteral("wallpaper.png"));
        photo.save(_wallpaper);
    }

    // Has to run before the picture is taken. It waits for the grain and both doodle tiles, loads
    // the wallpaper from the file that the constructor saved, and asks for a repaint. Until then
    // the last cell has no image and is painted like the other cells.
    void prepare()
    {
        waitFor([&] { return grainTile() && doodleTile(ThemePattern::chat, 1, devicePixelRatioF()) &&
                             doodleTile(ThemePattern::nature, 1, devicePixelRatioF()); });
        _wallpaperImage = loadWallpaper(_wallpaper, 0.4, QSize(400, 300));
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        Board::paintEvent(e);
        QPainter p(this);
        const KestuSkin& skin = skinOf(this);
        // Made from the number of entries, so rects[i] always belongs to _cells[i].
        const auto rects = cells(size(), int(_cells.size()), 180, 150);
        for (int i = 0; i < _cells.size(); ++i) {
            const QRect r = rects[i];
            // The save and restore keep the rounded clip to one cell. Without the restore, the
            // next cell would be cut by this one's clip, and so would the caption, which lies
            // below the cell.
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(r, 12, 12);
            p.setClipPath(clip);
            if (i == _cells.size() - 1 && !_wallpaperImage.isNull()) {
                const QImage& img = _wallpaperImage;
                // Takes the larger of the two ratios, so the picture covers the cell and the
                // overhang is cut by the clip. A 400 by 300 image in a 186 by 150 cell gives 0.465
                // and 0.5; at 0.5 it is drawn 200 by 150 and loses about 7 px on either side.
                const double s = std::max(r.width() / double(img.width()), r.height() / double(img.height()));
                const QSizeF drawn(img.width() * s, img.height() * s);
                p.drawImage(QRectF(r.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), img);
                // The skin's tint is laid over the picture with the look's dimming as its opacity,
                // so 0 leaves the picture unchanged and 1 hides it.
                QColor veil = skin.wallpaperTint;
                veil.setAlphaF(float(skin.look.wallpaperDim));
                p.fillRect(r, veil);
            } else {
                BackdropPainter bp;
                bp.look = _cells[i].look;
                bp.gradient = skin.pageGradient;
                bp.dark = skin.dark;
                // The third and fourth cells have the same look. Only this phase sets them apart,
                // and it shows the gradient a quarter of the way on.
                bp.phase = i == 3 ? 0.25 : 0;
                // Tiles and grain are fetched on each paint and only for the looks that use them.
                // Of the cells here, only "grain 0.8" has a texture above the threshold.
                if (isDoodle(bp.look.pattern))
                    bp.tile = doodleTile(bp.look.pattern, bp.look.patternScale, devicePixelRatioF());
                bp.tileRatio = devicePixelRatioF();
                if (bp.look.texture > 0.001)
                    bp.grain = grainTile();
                bp.paint(p, r);
            }
            p.restore();
            label(p, r, _cells[i].name, skin.subtext);
        }
    }

private:
    QList<BackdropCell> _cells;
    // Path of the generated picture, set by the constructor and read by prepare().
    QString _wallpaper;
    // Null until prepare() has loaded it, which is what paintEvent tests.
    QImage _wallpaperImage;
};

// --- ambient ---

class AmbientBoard : public Board {
protected:
    // Draws each effect at a time written into the code and not read from a clock, so repeated
    // paints show the same moment and the scene needs no prepare step.
    void paintEvent(QPaintEvent* e) override
    {
        Board::paintEvent(e);
        QPainter p(this);
        const KestuSkin& skin = skinOf(this);
        const AmbientEffect effects[] = {AmbientEffect::starfall, AmbientEffect::snow,    AmbientEffect::sakura,
                                         AmbientEffect::fireflies, AmbientEffect::bubbles, AmbientEffect::rain,
                                         AmbientEffect::embers};
        // The 7 here and in the loop is the length of the array above, so a new effect needs all
        // three changed. At a width of 1600 the seven cells fit in one row, each (1600 - 96) / 7 =
        // 214 px wide.
        const auto rects = cells(size(), 7, 180, 220);
        for (int i = 0; i < 7; ++i) {
            const QRect r = rects[i];
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(r, 12, 12);
            p.setClipPath(clip);
            p.fillRect(r, skin.pageGradient.brush(r));
            // Darkens the gradient on dark skins. On light ones the alpha is 0 and the fill
            // changes nothing.
            p.fillRect(r, QColor(0, 0, 0, skin.dark ? 60 : 0));
            // The effect painter takes only a size and draws from (0, 0), so the origin is moved
            // to the cell. The clip was set before this and stays where it is on the board.
            p.translate(r.topLeft());
            // Starfall at 0.4 s shows the first shooting star mid-pass.
            const double t = effects[i] == AmbientEffect::starfall ? 0.4 : 2.3;
            AmbientPainter{effects[i], skin.dark, skin.accent}.paint(p, r.size(), t);
            p.restore();
            label(p, r, enumName(effects[i]), skin.subtext);
        }
    }
};

// --- bubble-effects ---

class EffectsBoard : public Board {
protected:
    // Draws one sample bubble for all three columns of the board: the shape first, then the text
    // over it. Only the fill depends on `mine`; the corner radii come from the caller.
    void bubble(QPainter& p, const QRectF& r, BubbleCorners corners, bool mine, const QString& text)
    {
        const KestuSkin& skin = skinOf(this);
        // The shape with its four corner radii, drawn as the bubble would.
        QPainterPath shape;
        const double tl = corners.topLeft, tr = corners.topRight, bl = corners.bottomLeft, br = corners.bottomRight;
        // Goes clockwise from just after the top left corner. Each quadTo uses the rectangle's own
        // corner as its control point, so a radius of 0 gives a sharp corner. The radii are not
        // limited here: on a bubble 38 px high, two on the same side that add up to more than 38
        // would make the side line run backwards.
        shape.moveTo(r.left() + tl, r.top());
        shape.lineTo(r.right() - tr, r.top());
        shape.quadTo(r.topRight(), QPointF(r.right(), r.top() + tr));
        shape.lineTo(r.right(), r.bottom() - br);
        shape.quadTo(r.bottomRight(), QPointF(r.right() - br, r.bottom()));
        shape.lineTo(r.left() + bl, r.bottom());
        shape.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bl));
        shape.lineTo(r.left(), r.top() + tl);
        shape.quadTo(r.topLeft(), QPointF(r.left() + tl, r.top()));
        p.fillPath(shape, mine ? skin.mineBubble : skin.theirBubble);
        // The bubble's text colour on either side, as the chat draws it.
        p.setPen(skin.text);
        // Size and weight are both set because label() leaves a bold 11 px font on the same
        // painter.
        QFont f = p.font();
        f.setPixelSize(13);
        f.setBold(false);
        p.setFont(f);
        p.drawText(r.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

    void paintEvent(QPaintEvent* e) override
    {
        Board::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        // Below 700 px the three groups are stacked in one column; otherwise they stand side by
        // side. At 1600 px a column is (1600 - 48) / 3 = 517.3 px wide, and the columns start at
        // about 12, 541 and 1071.
        const bool narrow = width() < 700;
        const double colW = narrow ? width() - 24.0 : (width() - 48.0) / 3;
        auto column = [&](int c) { return narrow ? 12.0 : 12 + c * (colW + 12); };
        double y0 = 12;
        // Takes `y` by reference and moves it past the heading. The rectangle has no height and
        // serves only as an anchor for label(): with y = 16 the text is drawn from -1 to 15, and
        // the first bubble starts at 34.
        auto heading = [&](double x, double& y, const QString& text) {
            label(p, QRect(int(x), int(y) - 18, int(colW), 0), text, skin.subtext);
            y += 18;
        };

        // Shapes, mine and theirs.
        double y = y0 + 4;
        double x = column(0);
        heading(x, y, QStringLiteral("shapes"));
        const BubbleShape shapes[] = {BubbleShape::classic, BubbleShape::round, BubbleShape::sharp, BubbleShape::leaf,
                                      BubbleShape::pill};
        for (BubbleShape shape : shapes) {
            // The side follows the shape's number in its enum, even ones on the own side, so the
            // samples change sides if the enum is reordered.
            const bool mine = int(shape) % 2 == 0;
            // Own bubbles end at the column's right edge and the others start at its left, as in a
            // chat.
            const QRectF r(mine ? x + colW - 180 : x, y, 180, 38);
            bubble(p, r, bubbleRadius(shape, mine, skin.radius), mine, enumName(shape));
            y += 48;
        }

        // Frames and decorations.
        if (narrow)
            y += 10;
        else
            y = y0 + 4;
        // When narrow, column() gives the same x for each group, so `y` runs on under the shapes
        // with 10 px between. When wide, `y` has gone back to the top and only x moves.
        x = column(1);
        heading(x, y, QStringLiteral("frames and decorations"));
        struct Fx {
            BubbleFrame frame;
            BubbleDecor decor;
            bool mine;
        };
        // Each row but the last sets either a frame or a decoration, so that one can be seen
        // alone. The last pairs the hairline frame with the vine, and as the caption prefers the
        // decoration, it reads as the vine.
        const Fx fxs[] = {{BubbleFrame::neon, BubbleDecor::none, true},     {BubbleFrame::glow, BubbleDecor::none, false},
                          {BubbleFrame::none, BubbleDecor::sakura, false},  {BubbleFrame::none, BubbleDecor::sparkles, true},
                          {BubbleFrame::none, BubbleDecor::hearts, false},  {BubbleFrame::none, BubbleDecor::frost, true},
                          {BubbleFrame::hairline, BubbleDecor::vine, false}};
        for (const Fx& fx : fxs) {
            // The bubbles stand away from the column's edges, 56 px on the left or 20 px on the
            // right. With a height of 36 and a step of 58 there are 22 px between them, which
            // leaves room for what is drawn outside the bubble.
            const QRectF r(fx.mine ? x + colW - 170 : x + 56, y + 12, 150, 36);
            const BubbleCorners corners = bubbleRadius(BubbleShape::round, fx.mine, skin.radius);
            const QString name = fx.decor == BubbleDecor::none ? enumName(fx.frame) : enumName(fx.decor);
            bubble(p, r, corners, fx.mine, name);
            // The painter starts from the skin's settings, and its frame and decoration are then
            // replaced, so the sample shows what its row names and not what the theme has chosen.
            // It runs after bubble(), so its drawing lies on top.
            BubbleFxPainter painter = BubbleFxPainter::of(skin, corners, fx.mine, 0);
            painter.frame = fx.frame;
            painter.decor = fx.decor;
            p.save();
            p.translate(r.topLeft());
            painter.paint(p, r.size());
            p.restore();
            y += 58;
        }

        // Entrances half-way, and the button rings.
        if (narrow)
            y += 10;
        else
            y = y0 + 4;
        x = column(2);
        heading(x, y, QStringLiteral("entrances half-way"));
        const BubbleEntrance entrances[] = {BubbleEntrance::rise, BubbleEntrance::pop, BubbleEntrance::slide,
                                            BubbleEntrance::bloom};
        for (BubbleEntrance entrance : entrances) {
            // Two entrances are shown on the own side and two on the other, as the side is also an
            // input to entranceFrame.
            const bool mine = entrance == BubbleEntrance::pop || entrance == BubbleEntrance::bloom;
            const QRectF r(mine ? x + colW - 180 : x, y, 180, 38);
            const EntranceFrame frame = entranceFrame(entrance, mine, 0.5, r.size());
            p.save();
            p.translate(r.topLeft());
            // The `true` combines this transform with the translation just made. Without it the
            // translation would be replaced, and the bubble would be drawn relative to the board's
            // corner. The restore below takes back the transform and the opacity together.
            p.setTransform(frame.transform, true);
            p.setOpacity(frame.opacity);
            bubble(p, QRectF(QPointF(), r.size()), bubbleRadius(BubbleShape::round, mine, skin.radius), mine,
                   enumName(entrance));
            p.restore();
            y += 52;
        }
        y += 8;
        heading(x, y, QStringLiteral("button rings"));
        const ButtonFrame rings[] = {ButtonFrame::ring, ButtonFrame::glow, ButtonFrame::neon};
        double bx = x + 10;
        for (ButtonFrame frame : rings) {
            // The buttons are 44 px wide and placed 80 px apart, which leaves 36 px between them
            // for the rings and their glow.
            const QRectF button(bx, y + 10, 44, 44);
            p.setPen(Qt::NoPen);
            p.setBrush(skin.primaryButton());
            p.drawEllipse(button);
            // As with the bubbles, the skin gives the starting values and the frame is then
            // replaced. The fixed phase of 0.3 holds a moving ring at one point.
            RingPainter ring = RingPainter::of(skin);
            ring.frame = frame;
            ring.phase = 0.3;
            p.save();
            p.translate(button.topLeft());
            ring.paint(p, button.size());
            p.restore();
            label(p, QRect(int(bx) - 4, int(y) + 52, 60, 0), enumName(frame), skin.subtext);
            bx += 80;
        }
    }
};

// --- style ---

// The theme chooser over the page, with two own themes unless mine=0.
QWidget* buildStyleScene(const SceneOptions& options)
{
    // A copy of the theme list, so the two samples are added to it without touching the list it
    // came from. Only mine=0 leaves them out.
    QList<ThemeSpec> themes = allThemes();
    if (options.state.value(QStringLiteral("mine"), QStringLiteral("1")) != QStringLiteral("0")) {
        ThemeSpec dusk;
        dusk.name = QStringLiteral("Dusk walk");
        dusk.main = 0xFF2A1B3D;
        dusk.accent = 0xFFF2A65A;
        dusk.backdrop = QList<Argb>{0xFF2A1B3D, 0xFF44318D, 0xFFE98074};
        dusk.madeHere = true;
        ThemeSpec moss;
        // A name too long for a tile, to show how the chooser shortens or wraps it. This theme has
        // a pattern and no backdrop, while the other has a backdrop and no pattern.
        moss.name = QStringLiteral("Moss and paper notes for the long winter evenings");
        moss.main = 0xFF1E3B2F;
        moss.accent = 0xFF9BD770;
        moss.pattern = ThemePattern::dots;
        moss.madeHere = true;
        themes << dusk << moss;
    }
    // The notifier is shared, and it is set before StyleView is made, so that the view finds the
    // sample themes when it is built.
    themesNotifier().setValue(themes);
    auto* board = new Board;
    auto* layout = new QVBoxLayout(board);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StyleView);
    return board;
}

// --- qtheme-card ---

// Puts the files into the media cache as if they had been downloaded.
QCoro::Task<void> storeQthemeSceneFiles(std::vector<std::pair<Attachment, QByteArray>> files,
                                        std::shared_ptr<bool> stored)
{
    // `files` is taken by value and so lives in the coroutine's frame. The references in this loop
    // therefore stay valid across each co_await, even after the caller's list is gone. The files
    // are stored one after another, and the flag is set only after the last; if one put throws, it
    // stays false.
    for (const auto& [attachment, bytes] : files) {
        auto putting = mediaCache().put(attachment.id(), attachment.size(), storageCategoryOf(attachment), bytes);
        co_await putting;
    }
    *stored = true;
}

// Theme-file cards as a bubble holds them: a theme with its picture on
// someone else's bubble and on the own accent-coloured one, and a file that
// cannot be read; --state popup=1 opens the install pop-up.
class QthemeBoard : public Board {
public:
    // Builds two theme files in memory, puts them into the media cache and only then makes the
    // cards, so that the cards can find their files there. It returns when no card is loading any
    // more or when the wait runs out.
    QthemeBoard()
    {
        ThemeSpec dusk;
        dusk.name = QStringLiteral("Lake at dusk");
        dusk.main = 0xFF1E2A44;
        dusk.accent = 0xFFF2A65A;
        dusk.backdrop = QList<Argb>{0xFF1E2A44, 0xFF6A4C93, 0xFFF2A65A};
        QImage sky(480, 800, QImage::Format_RGB32);
        {
            QPainter p(&sky);
            QLinearGradient g(0, 0, 0, 800);
            g.setColorAt(0, QColor(230, 140, 110));
            g.setColorAt(1, QColor(60, 40, 80));
            p.fillRect(sky.rect(), g);
        }
        QByteArray picture;
        {
            QBuffer out(&picture);
            out.open(QIODevice::WriteOnly);
            // The buffer lives in its own block, so it is closed and gone before `picture` is read
            // below.
            sky.save(&out, "JPEG", 85);
        }
        nlohmann::ordered_json file = nlohmann::ordered_json::object();
        file["qtheme"] = 1;
        file["theme"] = dusk.toJson();
        // The picture goes into the JSON as base64 text, because raw JPEG bytes are not valid in a
        // JSON string.
        file["wallpaper"] = picture.toBase64().toStdString();
        const QByteArray good = QByteArray::fromStdString(file.dump());
        // Stops inside the "theme" object, so it can never parse. This is the file for the broken
        // card.
        const QByteArray broken("{\"qtheme\":1,\"theme\":{");
        const auto attachment = [](std::uint64_t id, const QByteArray& bytes, const char* name) {
            Attachment a;
            a.set_id(id);
            // The size is taken from the bytes themselves, as storeQthemeSceneFiles hands both to
            // the cache and they have to agree.
            a.set_size(std::uint64_t(bytes.size()));
            a.set_filename(name);
            return a;
        };
        const Attachment a = attachment(9001, good, "Lake at dusk.qtheme");
        const Attachment b = attachment(9002, broken, "cut.qtheme");
        // Shared between this constructor and the storing task. The wait below can run out while
        // the task is still going, and the task then still has a valid flag to write to.
        auto stored = std::make_shared<bool>(false);
        runLogged(storeQthemeSceneFiles({{a, good}, {b, broken}}, stored), QStringLiteral("scene files"));
        waitFor([stored] { return *stored; });
        // The order is relied on elsewhere: paintEvent gives the card at index 1 the own bubble's
        // colour, which goes with its `accent`, and prepare() takes the theme for the pop-up from
        // the first card.
        for (auto [attachment, accent] : {std::pair{a, false}, std::pair{a, true}, std::pair{b, false}}) {
            AttachmentViewArgs args;
            args.attachment = attachment;
            args.accent = accent;
            auto card = std::make_unique<QthemeCard>(args);
            // The cards are not widgets and cannot repaint themselves, so a change in one repaints
            // the board. qOverload<> picks the update() without arguments from its overloads.
            connect(card.get(), &AttachmentPiece::changed, this, qOverload<>(&QWidget::update));
            _cards.push_back(std::move(card));
        }
        // Waits for every card to leave the loading state and not for a success, as the broken
        // file never gives a theme.
        waitFor([this] {
            return std::all_of(_cards.begin(), _cards.end(),
                               [](const auto& c) { return c->state() != QthemeCard::State::loading; });
        });
    }
    void prepare(const SceneOptions& options)
    {
        // The theme is tested before it is dereferenced, because the first card has none if its
        // loading did not finish in time; no pop-up is opened then.
        if (options.state.value(QStringLiteral("popup")) == QStringLiteral("1") && _cards.front()->theme())
            runLogged(showQthemePopup(this, *_cards.front()->theme(), _cards.front()->wallpaper()),
                      QStringLiteral("scene pop-up"));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Board::paintEvent(event);
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double x = 16;
        for (std::size_t i = 0; i < _cards.size(); ++i) {
            const QSizeF size = _cards[i]->size(QthemeCard::kWidth, QSizeF(this->size()));
            // The bubble is 20 px larger than the card each way, and the card is painted 10 px
            // inside it. The next bubble starts 16 px after this one ends, so the row adapts to
            // the width each card reports.
            const QRectF bubble(x, 24, size.width() + 20, size.height() + 20);
            p.setPen(Qt::NoPen);
            // The second card on the own bubble, in the own bubble's colour.
            p.setBrush(i == 1 ? skin.mineBubble : skin.panel);
            p.drawRoundedRect(bubble, skin.radius, skin.radius);
            _cards[i]->paint(p, bubble.adjusted(10, 10, -10, -10), skin);
            x += bubble.width() + 16;
        }
    }

private:
    // Owned by the board, which paints them by hand in this order.
    std::vector<std::unique_ptr<QthemeCard>> _cards;
};

// The cast in the prepare step is valid because the builder of this same scene has returned a
// BackdropBoard. The two must be changed together; the qtheme-card scene follows the same rule.
KESTU_SCENE(QStringLiteral("theme-backdrop"),
            {QStringLiteral("Backdrop colours, patterns, doodles, grain and a blurred wallpaper"), QSize(1600, 520),
             [](const SceneOptions&) -> QWidget* { return new BackdropBoard; },
             [](QWidget* w, const SceneOptions&) { static_cast<BackdropBoard*>(w)->prepare(); }});

KESTU_SCENE(QStringLiteral("ambient"),
            {QStringLiteral("Each ambient effect at a fixed moment"), QSize(1600, 520),
             [](const SceneOptions&) -> QWidget* { return new AmbientBoard; }, {}});

// The empty last member means no prepare step: all the samples are worked out in paintEvent.
KESTU_SCENE(QStringLiteral("bubble-effects"),
            {QStringLiteral("Bubble shapes, frames, decorations, entrances half-way and button rings"),
             QSize(1600, 480), [](const SceneOptions&) -> QWidget* { return new EffectsBoard; }, {}});

KESTU_SCENE(QStringLiteral("qtheme-card"),
            {QStringLiteral("Theme-file cards: loaded, on the own bubble, broken (--state popup=1: the pop-up)"),
             QSize(700, 560), [](const SceneOptions&) -> QWidget* { return new QthemeBoard; },
             [](QWidget* w, const SceneOptions& options) { static_cast<QthemeBoard*>(w)->prepare(options); }});

KESTU_SCENE(QStringLiteral("style"),
            {QStringLiteral("The theme chooser: the theme in use, own themes, the gallery (--state mine=0: none)"),
             QSize(420, 900), buildStyleScene,
             [](QWidget*, const SceneOptions&) {
                 // Tiles and pictures made on workers arrive meanwhile.
                 QElapsedTimer timer;
                 // Started before the wait, which ends once more than 600 ms have passed. That is
                 // well under the limit of waitFor, so the time decides and not the limit.
                 timer.start();
                 waitFor([&timer] { return timer.elapsed() > 600; });
             }});

}  // namespace
}  // namespace kestu::screenshot
