/*
 * Shows the grid of installed and built apps, the sheet where apps are added and removed, and the
 * dialog that confirms a removal. The grid is thrown away and made again whenever either list of
 * apps signals a change, and place() alone decides where its tiles go. The sheet makes its rows
 * once; refresh() then brings their buttons in line with what is installed, and measure() fills in
 * the sizes in the background. Both the grid's long press and the sheet end in
 * confirmAndRemoveApp(). Windows may close while a task waits, so tasks hold guarded pointers and
 * test them after waiting.
 */
#include "app/apps/apps_screen.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "app/apps/app_registry.h"
#include "app/storage/app_storage.h"
#include "app/apps/installed_apps.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"

namespace kestu {

namespace {

// Measures at scale 1; the code below multiplies each by the scale. A tile is 72 wide and 62 + 8 +
// 18 = 88 high, so columns repeat every 86 and rows every 106.
constexpr double kTileWidth = 72;
constexpr double kTileBox = 62;
constexpr double kTileLabelGap = 8;
constexpr double kTileLabelHeight = 18;
constexpr double kTileGap = 14;
constexpr double kTileRowGap = 18;

QFont appsFont(const QWidget* widget, double pixels, int weight = QFont::Normal)
{
    QFont font = widget->font();
    // Qt refuses a pixel size of zero or less, hence the floor of 1.
    font.setPixelSize(std::max(1, textPx(pixels)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

QLabel* appsLabel(QWidget* parent, double pixels, int weight, QColor KestuSkin::*colour, bool wrap = false)
{
    auto* label = new QLabel(parent);
    // A label left to itself guesses whether its text is markup; this shows each text exactly as
    // written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(appsFont(label, pixels, weight));
    label->setWordWrap(wrap);
    followSkinText(label, colour);
    return label;
}

// The list of rows under a title, on the panel colour: the sheet's and the
// dialog's card.
class AppsPanel : public QWidget {
public:
    AppsPanel(double radius, bool topOnly, QWidget* parent)
        : QWidget(parent)
        , _radius(radius)
        , _topOnly(topOnly)
    {
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the pen's width, so the hairline is not cut off at the widget's edge.
        QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        // The box reaches past the bottom edge, where the widget clips it: with a radius of 22 it
        // ends about 23 lower, so the bottom corners look square and no bottom line shows.
        if (_topOnly)
            box.adjust(0, 0, 0, _radius + 1);
        QPainterPath path;
        path.addRoundedRect(box, _radius, _radius);
        p.fillPath(path, skin.panel);
        p.setPen(QPen(skin.hairline, 0.5));
        p.drawPath(path);
    }

private:
    double _radius;
    bool _topOnly;
};

// The rounded icon box of a catalogue row.
class AppIconBox : public QWidget {
public:
    AppIconBox(Icon icon, int box, double iconSize, QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
        , _iconSize(iconSize)
    {
        setFixedSize(box, box);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, skin.surface);
        p.setPen(QPen(skin.hairline, 1));
        p.drawPath(path);
        paintIcon(p, _icon, rect(), _iconSize, skin.accentText);
    }

private:
    Icon _icon;
    double _iconSize;
};

// The tick box of the removal dialog; ticked, in the danger colour.
class TickMark : public QWidget {
public:
    explicit TickMark(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(24, 24);
        followSkin(this);
    }
    void setTicked(bool ticked)
    {
        _ticked = ticked;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        paintIcon(p, _ticked ? Icons::checkBox : Icons::checkBoxOutlineBlank, rect(), 20,
                  _ticked ? skin.danger : skin.subtext);
    }

private:
    bool _ticked = false;
};

// The sheet's content, as tall as it needs up to the sheet's cap.
class CatalogBody : public AppsPanel {
public:
    CatalogBody(AppCatalogSheet* sheet, QWidget* parent)
        : AppsPanel(22, true, parent)
        , _sheet(sheet)
    {
    }
    QSize sizeHint() const override
    {
        const QSize own = AppsPanel::sizeHint();
        // A list that needs more than the cap is squeezed by the layout and scrolls, while the
        // title above it stays in place.
        return {own.width(), std::min(own.height(), _sheet->maxHeight())};
    }

private:
    AppCatalogSheet* _sheet;
};

// The list's viewport shows the rows' whole height when it fits.
class CatalogList : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The stock hint of a scroll area is limited to a number of text lines, which would make the
    // sheet too short for its rows. The height therefore comes from the content: rows of 400 ask
    // for 402.
    QSize sizeHint() const override
    {
        const QWidget* inner = widget();
        const int h = inner ? inner->sizeHint().height() : 0;
        return {QScrollArea::sizeHint().width(), h + 2};
    }
};

}  // namespace

double appIconScale() { return std::clamp(1.0, 1.0, 1.15); }

QSize appTileSize(double scale)
{
    // The parts are added before rounding, so a tile is rounded once: at scale 1.15 it is 83 by
    // 101.
    return {int(std::lround(kTileWidth * scale)),
            int(std::lround((kTileBox + kTileLabelGap + kTileLabelHeight) * scale))};
}

namespace {

int appTilesPerRow(int width, double scale)
{
    const double step = (kTileWidth + kTileGap) * scale;
    // The last tile in a row needs no gap after it, so one gap is added to the width first. Four
    // tiles take 4 × 72 + 3 × 14 = 330, and (330 + 14) / 86 is exactly 4. A width too small for
    // one tile still gives 1, which keeps the divisions by this result valid.
    return std::max(1, int((width + kTileGap * scale) / step));
}

}  // namespace

// Fills rows from the bottom up, each from left to right; the caller mirrors them if needed. With
// nine tiles, a width of 360 and a height of 500, there are four to a row and the rows start at y
// = 412, 306 and 200.
std::vector<QRect> layOutAppTiles(int width, int height, int count, double scale)
{
    std::vector<QRect> rects;
    // A negative count cast to an unsigned size would ask for an enormous reserve.
    rects.reserve(std::size_t(std::max(0, count)));
    const QSize tile = appTileSize(scale);
    const int perRow = appTilesPerRow(width, scale);
    const double step = (kTileWidth + kTileGap) * scale;
    const double rowStep = tile.height() + kTileRowGap * scale;
    // When the rows need more than the height given, they are measured from the needed height
    // instead, so the top row starts at about 0 and not above the grid.
    const int bottom = std::max(height, appTilesHeight(width, count, scale));
    for (int i = 0; i < count; ++i) {
        const int row = i / perRow;
        const int column = i % perRow;
        // Each position is rounded from the full product, so rounding errors do not add up along a
        // row.
        const int x = int(std::lround(column * step));
        const int y = int(std::lround(bottom - tile.height() - row * rowStep));
        rects.emplace_back(QPoint(x, y), tile);
    }
    return rects;
}

int appTilesHeight(int width, int count, double scale)
{
    if (count <= 0)
        return 0;
    // Division rounded up: nine tiles at four to a row give (9 + 3) / 4 = 3 rows, which take 3 ×
    // 88 + 2 × 18 = 300.
    const int rows = (count + appTilesPerRow(width, scale) - 1) / appTilesPerRow(width, scale);
    const QSize tile = appTileSize(scale);
    return int(std::lround(rows * tile.height() + (rows - 1) * kTileRowGap * scale));
}

// --- tiles ---

AppTile::AppTile(std::optional<MiniApp> app, QWidget* parent)
    : Pressable(parent)
    , _app(std::move(app))
{
    setFixedSize(appTileSize(appIconScale()));
    onSkinChange(this, [this] { setBorderRadius(skinOf(this).radius); });
    // The label is painted and not held by a child widget, so a new language needs a repaint as
    // well as a new accessible name.
    onLanguageChange(this, [this] { setAccessibleName(label()); update(); });
}

// A tile without an app is the one that opens the catalogue.
QString AppTile::label() const { return _app ? nameOf(*_app) : appStrings().appsMore(); }

void AppTile::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    const double s = appIconScale();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is centred in the wider tile: (72 - 62) / 2 leaves 5 on each side for a longer
    // label.
    const QRectF box((width() - kTileBox * s) / 2, 0, kTileBox * s, kTileBox * s);
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 16 * s, 16 * s);
    // The catalogue tile stays an outline; the fill marks a real app.
    if (_app)
        p.fillPath(path, skin.surface);
    p.setPen(QPen(skin.hairline, 1));
    p.drawPath(path);
    if (_app)
        paintIcon(p, _app->icon, box, 30 * s, skin.accentText);
    else
        paintIcon(p, Icons::add, box, 28 * s, skin.subtext);

    const QFont font = appsFont(this, 13 * s);
    p.setFont(font);
    p.setPen(_app ? skin.text : skin.subtext);
    const QRectF text(0, (kTileBox + kTileLabelGap) * s, width(), kTileLabelHeight * s);
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
               QFontMetrics(font).elidedText(label(), Qt::ElideRight, width()));
}

// --- the screen ---

AppsScreen::AppsScreen(Open open, QWidget* parent)
    : QWidget(parent)
    , _open(std::move(open))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 20, 16, 20);
    column->setSpacing(0);
    _title = appsLabel(this, 24, QFont::Bold, &KestuSkin::text);
    _title->setAlignment(Qt::AlignRight);
    _subtitle = appsLabel(this, 12, QFont::Normal, &KestuSkin::subtext);
    _subtitle->setAlignment(Qt::AlignRight);
    column->addWidget(_title);
    column->addSpacing(4);
    column->addWidget(_subtitle);
    onLanguageChange(this, [this] {
        _title->setText(appStrings().appsTitle());
        _subtitle->setText(appStrings().appsSubtitle());
    });

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    // The grid has no layout and the scroll area is not told to resize it, so its size and the
    // tiles' positions come from place() only.
    _grid = new QWidget;
    _scroll->setWidget(_grid);
    _grid->setAutoFillBackground(false);  // setWidget turns it on
    // The viewport can change size while the screen does not, so the screen's own resize event is
    // not enough to keep the tiles in place.
    _scroll->viewport()->installEventFilter(this);
    installEventFilter(this);
    column->addWidget(_scroll, 1);

    // Both lists lead to a full rebuild; tiles are not matched up with their earlier selves.
    connect(&InstalledApps::ids(), &ChangeNotifier::changed, this, &AppsScreen::rebuild);
    connect(&builtAppList(), &ChangeNotifier::changed, this, &AppsScreen::rebuild);
    rebuild();
}

void AppsScreen::rebuild()
{
    // Deletion waits for the event loop, so a tile whose own handler led here is not destroyed
    // while that handler still runs.
    for (AppTile* tile : _tiles)
        tile->deleteLater();
    _tiles.clear();
    // The handlers hold a guarded pointer and their own copy of the app, so they depend neither on
    // the screen's lifetime nor on the list that is walked here.
    QPointer<AppsScreen> self(this);
    for (const MiniApp& app : InstalledApps::onGrid()) {
        auto* tile = new AppTile(app, _grid);
        tile->setOnTap([self, app] {
            if (self && self->_open)
                self->_open(app);
        });
        // The screen and the app are handed to the coroutine as parameters, which are copied into
        // its frame. Captures would belong to the temporary lambda, which is gone before the
        // dialog is answered.
        tile->setOnLongPress([self, app] {
            if (self)
                runLogged(
                    [](QPointer<AppsScreen> screen, MiniApp app) -> QCoro::Task<void> {
                        auto asking = confirmAndRemoveApp(screen, std::move(app));
                        co_await asking;
                    }(self, app),
                    QStringLiteral("apps: removing an app"));
        });
        _tiles.push_back(tile);
    }
    // Built apps follow the installed ones and get no long press, so this grid offers no way to
    // remove them.
    for (const MiniApp& built : builtAppList().apps()) {
        auto* tile = new AppTile(built, _grid);
        tile->setOnTap([self, built] {
            if (self && self->_open)
                self->_open(built);
        });
        _tiles.push_back(tile);
    }
    // Added last, so it takes the final place, and the grid holds at least this tile even when no
    // app is installed.
    auto* more = new AppTile(std::nullopt, _grid);
    more->setOnTap([self] {
        if (self)
            runLogged(showAppCatalog(self), QStringLiteral("apps: the catalogue"));
    });
    _tiles.push_back(more);
    // Children added to a parent that is already visible stay hidden until they are shown.
    for (AppTile* tile : _tiles)
        tile->show();
    place();
}

void AppsScreen::setSafeArea(SafeArea safeArea)
{
    // The function is kept and asked again on each placing, so margins that change later are
    // picked up by the next place().
    _safeArea = std::move(safeArea);
    place();
}

// Sets the margins, sizes the grid and positions the tiles. It runs again on each resize of the
// screen or its viewport, so it must give the same result when nothing has changed.
void AppsScreen::place()
{
    const QMargins safe = _safeArea ? _safeArea(this) : QMargins();
    const QMargins wanted(16, safe.top() + 20, 16, safe.bottom() + 20);
    // Setting margins starts a new layout pass, which may resize the viewport and lead back here;
    // skipping equal margins lets that come to rest.
    if (layout()->contentsMargins() != wanted)
        layout()->setContentsMargins(wanted);
    const double scale = appIconScale();
    const int width = _scroll->viewport()->width();
    const int needed = appTilesHeight(width, int(_tiles.size()), scale);
    // At least as high as the viewport, so that a few tiles rest at the bottom of the screen and
    // do not hang from the top.
    const int height = std::max(_scroll->viewport()->height(), needed);
    _grid->resize(width, height);
    const auto rects = layOutAppTiles(width, height, int(_tiles.size()), scale);
    // Right to left, the rows start at the bottom-right corner.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    for (std::size_t i = 0; i < _tiles.size(); ++i) {
        // Mirroring keeps the distance to the edge: in a width of 360 a tile at x = 0 has right()
        // = 71 and moves to 360 - 71 - 1 = 288.
        QRect at = rects[i];
        if (mirrored)
            at.moveLeft(width - at.right() - 1);
        _tiles[i]->setGeometry(at);
    }
    // The first row is at the bottom: that is where the list starts.
    _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->maximum());
}

void AppsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool AppsScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport changes with the title too (a language with taller text).
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize)
        place();
    // A change of direction alone causes no resize, yet the tiles have to switch sides.
    if (watched == this && event->type() == QEvent::LayoutDirectionChange)
        place();
    // Events are only observed here, and go on to their receiver as usual.
    return QWidget::eventFilter(watched, event);
}

// --- measuring ---

namespace {

QCoro::Task<qint64> measuredBytes(QString id)
{
    try {
        // bytesUsed() reads this object while it runs, so the storage is a local that lives until
        // the result is there.
        const AppStorage storage(id);
        auto measuring = storage.bytesUsed();
        co_return co_await measuring;
    } catch (...) {
        co_return 0;  // a failed measure counts as nothing
    }
}

}  // namespace

// --- the catalogue sheet ---

AppSheetHandle::AppSheetHandle(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(4);
    followSkin(this);
}

void AppSheetHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(skinOf(this).subtext);
    p.drawRoundedRect(QRectF((width() - 40) / 2.0, 0, 40, 4), 2, 2);
}

// Builds the title and a scrolling list of rows, opens the sheet, and only then starts measuring,
// so the user does not wait for the disk. The rows stay the same for the sheet's lifetime; only
// their buttons and fading change.
AppCatalogSheet::AppCatalogSheet(QWidget* window)
    : WindowModal(window, {.atBottom = true, .maxWidth = 640, .radius = 22}, 0)
{
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new CatalogBody(this, card());
    outer->addWidget(panel);

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(18, 12, 18, 8);
    column->setSpacing(0);
    column->addWidget(new AppSheetHandle(panel));
    column->addSpacing(14);
    auto* title = appsLabel(panel, 20, QFont::Bold, &KestuSkin::text);
    auto* blurb = appsLabel(panel, 12, QFont::Normal, &KestuSkin::subtext, true);
    column->addWidget(title);
    column->addSpacing(4);
    column->addWidget(blurb);
    column->addSpacing(12);
    onLanguageChange(this, [title, blurb] {
        title->setText(appStrings().appsAll());
        blurb->setText(appStrings().appsAllBlurb());
    });

    auto* list = new CatalogList(panel);
    list->setFrameShape(QFrame::NoFrame);
    // The rows follow the list's width, which the wrapped descriptions need to find their height.
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 12);
    rowColumn->setSpacing(10);
    list->setWidget(rows);
    rows->setAutoFillBackground(false);  // setWidget turns it on
    column->addWidget(list, 1);

    for (const MiniApp& app : appCatalog()) {
        // Modules are skipped here because they are added right below their parent: Reader, then
        // PDF, then Notes. The order therefore holds even if a module stands elsewhere in the
        // catalogue.
        if (app.parent)
            continue;
        std::vector<MiniApp> entries{app};
        for (const MiniApp& module : modulesOf(app.id))
            entries.push_back(module);
        for (const MiniApp& entry : entries) {
            Row row;
            row.app = entry;
            row.module = entry.parent.has_value();
            row.widget = new QWidget(rows);
            auto* line = new QHBoxLayout(row.widget);
            line->setContentsMargins(row.module ? 26 : 0, 0, 0, 0);
            line->setSpacing(0);
            line->addWidget(row.module ? new AppIconBox(entry.icon, 34, 18, row.widget)
                                       : new AppIconBox(entry.icon, 44, 24, row.widget));
            line->addSpacing(12);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* name = appsLabel(row.widget, row.module ? 14 : 15, QFont::DemiBold, &KestuSkin::text);
            auto* about = appsLabel(row.widget, 11.5, QFont::Normal, &KestuSkin::subtext, true);
            texts->addWidget(name);
            texts->addWidget(about);
            line->addLayout(texts, 1);
            line->addSpacing(8);
            // An empty button that holds the place in the row until refresh() swaps in one with
            // the right label.
            row.button = new LabelButton(QString(), 13, QFont::Normal, QSize(56, 32), 10, row.widget);
            line->addWidget(row.button);
            onLanguageChange(row.widget, [name, about, entry] {
                name->setText(nameOf(entry));
                about->setText(blurbOf(entry));
            });
            rowColumn->addWidget(row.widget);
            // The position in this list is what a button later hands to act(), so rows must not be
            // moved or removed afterwards.
            _rows.push_back(row);
        }
    }
    rowColumn->addStretch(1);
    onLanguageChange(this, [this] { refresh(); });
    onSkinChange(this, [this] { refresh(); });
    open();
    runLogged(measure(), QStringLiteral("apps: measuring the catalogue"));
}

int AppCatalogSheet::maxHeight() const
{
    const QWidget* window = parentWidget();
    // A window 1000 high allows 820; without a parent the sheet's own height is used.
    return int(std::floor((window ? window->height() : height()) * 0.82));
}

// An app that has not been measured counts as 0, which holds for each of them until the first
// round has finished.
qint64 AppCatalogSheet::sizeWithModules(const QString& id) const
{
    auto sizeOf = [this](const QString& app) {
        const auto it = _sizes.find(app);
        return it == _sizes.end() ? qint64(0) : it->second;
    };
    qint64 sum = sizeOf(id);
    for (const MiniApp& module : modulesOf(id))
        sum += sizeOf(module.id);
    return sum;
}

QCoro::Task<void> AppCatalogSheet::measure()
{
    QPointer<AppCatalogSheet> self(this);
    // Each round takes a new number, so an older one that is still waiting can tell that it has
    // been overtaken.
    const int round = ++_measures;
    _measured = false;
    // Collected apart and moved over at the end, so that the sizes in use come from one complete
    // round and not from a mix of two.
    std::map<QString, qint64> sizes;
    for (const MiniApp& app : appCatalog()) {
        auto measuring = measuredBytes(app.id);
        const qint64 bytes = co_await measuring;
        // The sheet may have been destroyed during the wait, so the pointer is tested before any
        // member is read.
        if (!self || self->_measures != round)
            co_return;  // closed, or a newer round took over
        sizes[app.id] = bytes;
    }
    _sizes = std::move(sizes);
    _measured = true;
    refresh();
    Q_EMIT remeasured();
}

// Brings each row in line with the installed apps and the current colours and language. It may be
// called at any time after the rows exist, and repeating it does no more than replace the buttons.
void AppCatalogSheet::refresh()
{
    const KestuSkin& skin = skinOf(this);
    const AppLocalizations& s = appStrings();
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        Row& row = _rows[i];
        row.installed = InstalledApps::has(row.app.id);
        // A module can be used only with its parent: PDF is faded and its button dead until the
        // Reader is installed.
        row.enabled = !row.module || (row.app.parent && InstalledApps::has(*row.app.parent));
        // The effect itself tells whether the row is faded already, so it is added once. Setting
        // none deletes it, as the widget owns its effect.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(row.widget->graphicsEffect());
        if (!row.enabled && !fade) {
            fade = new QGraphicsOpacityEffect(row.widget);
            fade->setOpacity(0.45);
            row.widget->setGraphicsEffect(fade);
        } else if (row.enabled && fade) {
            row.widget->setGraphicsEffect(nullptr);
        }
        // The label and weight change with the state: a fresh button.
        auto* line = static_cast<QHBoxLayout*>(row.widget->layout());
        auto* button = new LabelButton(row.installed ? s.appsRemove() : s.appsGet(), 13,
                                       row.installed ? QFont::Normal : QFont::Bold, QSize(56, 32), 10, row.widget);
        button->setColor(row.installed || !row.enabled ? skin.subtext : skin.accentText);
        // A disabled row's button gets no handler at all, and act() tests the state once more.
        if (row.enabled) {
            QPointer<AppCatalogSheet> self(this);
            button->setOnTap([self, i] {
                if (self)
                    self->act(i);
            });
        }
        line->replaceWidget(row.button, button);
        // The old button is out of the layout but still a child, so it would stay visible at its
        // old place until deleted. Deletion waits because this may run from that button's own tap.
        row.button->hide();
        row.button->deleteLater();
        row.button = button;
    }
    Q_EMIT refreshed();
}

// Chooses among three paths: install what is missing, take a module out at once, or ask before
// removing an app. The sheet is not connected to the list of installed apps, so each path
// refreshes the rows itself when its task ends.
void AppCatalogSheet::act(std::size_t index)
{
    if (index >= _rows.size() || !_rows[index].enabled)
        return;
    const Row& row = _rows[index];
    // Copied out of the row, since the work goes on after this call has returned.
    const MiniApp app = row.app;
    QPointer<AppCatalogSheet> self(this);
    if (!row.installed) {
        runLogged(
            [](QPointer<AppCatalogSheet> self, QString id) -> QCoro::Task<void> {
                auto installing = InstalledApps::install(id);
                co_await installing;
                if (self)
                    self->refresh();
            }(self, app.id),
            QStringLiteral("apps: installing"));
        return;
    }
    if (row.module) {
        // A module goes at once, keeping its data.
        runLogged(
            [](QPointer<AppCatalogSheet> self, QString id) -> QCoro::Task<void> {
                auto removing = InstalledApps::remove(id);
                co_await removing;
                if (self)
                    self->refresh();
            }(self, app.id),
            QStringLiteral("apps: removing a module"));
        return;
    }
    runLogged(removeApp(app), QStringLiteral("apps: removing"));
}

QCoro::Task<void> AppCatalogSheet::removeApp(MiniApp app)
{
    QPointer<AppCatalogSheet> self(this);
    // The size comes from the last finished round, so the dialog opens without measuring again. It
    // belongs to the window and not to the sheet, which may close first.
    auto asking = confirmAndRemoveApp(parentWidget(), app, sizeWithModules(app.id));
    co_await asking;
    if (!self)
        co_return;
    // The buttons change at once; measuring takes longer and refreshes again at its end. Both also
    // run after a cancelled dialog, where they change nothing but the sizes.
    refresh();
    auto measuring = measure();
    co_await measuring;
}

QCoro::Task<void> showAppCatalog(QWidget* context)
{
    if (!context || !context->window())
        co_return;
    auto* sheet = new AppCatalogSheet(context->window());
    // The task lasts as long as the sheet is unanswered, so a caller that waits for it continues
    // after the sheet has closed.
    co_await qCoro(sheet, &WindowModal::answered);
}

// --- the removal dialog ---

AppRemoveDialog::AppRemoveDialog(QWidget* window, const MiniApp& app, qint64 bytes,
                                 const std::vector<MiniApp>& modules)
    : WindowModal(window, {}, 0)
    , _app(app)
    , _bytes(bytes)
    , _modules(modules)
{
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new AppsPanel(16, false, card());
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 18, 20, 12);
    column->setSpacing(0);
    _title = appsLabel(panel, 17, QFont::DemiBold, &KestuSkin::text, true);
    _body = appsLabel(panel, 13, QFont::Normal, &KestuSkin::subtext, true);
    column->addWidget(_title);
    column->addSpacing(8);
    column->addWidget(_body);
    column->addSpacing(14);

    auto* tickRow = new QWidget(panel);
    auto* tickLine = new QHBoxLayout(tickRow);
    tickLine->setContentsMargins(0, 0, 0, 0);
    tickLine->setSpacing(8);
    auto* mark = new TickMark(tickRow);
    _tickBox = mark;
    _tickLabel = appsLabel(tickRow, 13, QFont::Normal, &KestuSkin::text, true);
    tickLine->addWidget(mark);
    tickLine->addWidget(_tickLabel, 1);
    // The whole row takes the press, so a tap on the words ticks the box too.
    auto* tick = new Pressable(tickRow, panel);
    tick->setBorderRadius(8);
    // Without permission to tick, the row gets no handler and does not react; toggle() tests the
    // same condition again.
    if (canTick())
        tick->setOnTap([this] { toggle(); });
    column->addWidget(tick);

    _warning = appsLabel(panel, 12, QFont::Normal, &KestuSkin::danger, true);
    column->addSpacing(8);
    column->addWidget(_warning);
    column->addSpacing(12);

    // The buttons keep their labels: a language change makes them again.
    auto* buttonRow = new QWidget(panel);
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    column->addWidget(buttonRow);

    onLanguageChange(this, [this, buttonRow, buttons] {
        const auto made = [buttonRow](const QString& label, int weight) {
            return new LabelButton(label, 14, weight, QSize(72, 36), 12, buttonRow);
        };
        _title->setText(appStrings().appsRemoveTitle(nameOf(_app)));
        _body->setText(body());
        _warning->setText(appStrings().appsCannotUndo());
        refreshTick();
        // takeAt() hands the item over, so the item and its widget are both deleted here. The
        // stretch has no widget, and deleting null does nothing.
        while (QLayoutItem* item = buttons->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto* cancelButton = made(appStrings().commonCancel(), QFont::DemiBold);
        auto* removeButton = made(appStrings().appsRemove(), QFont::Bold);
        cancelButton->setObjectName(QStringLiteral("cancel"));
        removeButton->setObjectName(QStringLiteral("remove"));
        cancelButton->setOnTap([this] { cancel(); });
        removeButton->setOnTap([this] { confirm(); });
        // One hook colours both buttons. It hangs on the remove button, and the two are made and
        // deleted in the same pass.
        onSkinChange(removeButton, [cancelButton, removeButton] {
            cancelButton->setColor(skinOf(cancelButton).subtext);
            removeButton->setColor(skinOf(removeButton).danger);
        });
        buttons->addStretch(1);
        buttons->addWidget(cancelButton);
        buttons->addWidget(removeButton);
    });
    open();
}

QString AppRemoveDialog::body() const
{
    // The list holds only modules that are installed, as the caller filters it, so the text names
    // just what goes along with the app.
    if (_modules.empty())
        return appStrings().appsRemoveBody();
    QStringList names;
    for (const MiniApp& module : _modules)
        names << nameOf(module);
    return appStrings().appsRemoveBodyWith(names.join(QStringLiteral(", ")));
}

QString AppRemoveDialog::tickText() const
{
    return _bytes > 0 ? appStrings().appsAlsoDeleteData(humanSize(_bytes)) : appStrings().appsNoData();
}

bool AppRemoveDialog::warningShown() const { return _ticked; }

void AppRemoveDialog::toggle()
{
    if (!canTick())
        return;
    _ticked = !_ticked;
    refreshTick();
}

void AppRemoveDialog::refreshTick()
{
    _tickLabel->setText(tickText());
    static_cast<TickMark*>(_tickBox)->setTicked(_ticked);
    // The warning that this cannot be undone concerns the data, so it appears only while the tick
    // is set.
    _warning->setVisible(_ticked);
}

// Measures if no size was given, asks, and removes on consent. The result is true only after the
// removal has finished; a cancelled dialog or a vanished window gives false.
QCoro::Task<bool> confirmAndRemoveApp(QWidget* context, MiniApp app, std::optional<qint64> bytes)
{
    QPointer<QWidget> guard(context);
    qint64 size = 0;
    if (bytes) {
        size = *bytes;
    } else {
        auto own = measuredBytes(app.id);
        size = co_await own;
        // All the app's modules are measured, installed or not, since a module keeps its data when
        // it is removed from the sheet.
        for (const MiniApp& module : modulesOf(app.id)) {
            auto measuring = measuredBytes(module.id);
            size += co_await measuring;
        }
    }
    // Measuring may take a while, and the widget that asked can be gone by now.
    if (!guard || !guard->window())
        co_return false;
    std::vector<MiniApp> modules;
    for (const MiniApp& module : modulesOf(app.id)) {
        if (InstalledApps::has(module.id))
            modules.push_back(module);
    }
    auto* dialog = new AppRemoveDialog(guard->window(), app, size, modules);
    const int answer = co_await qCoro(dialog, &WindowModal::answered);
    if (answer == 0)
        co_return false;
    // An answer of 0 has left above. Any other removes the app, and 2 alone passes true as the
    // second argument.
    auto removing = InstalledApps::remove(app.id, answer == 2);
    co_await removing;
    co_return true;
}

}  // namespace kestu
