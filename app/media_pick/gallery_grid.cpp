/*
 * Shows a photo library as a three-column grid with filter chips above it, lets the user number a
 * selection and hands the chosen file paths to a callback. State lives in the grid widget; the
 * chip row and the painted cells read it back, and `refresh` pushes a change out to them. Loading
 * is driven by painting: drawing a cell asks for its thumbnail and, near the end of the loaded
 * items, for the next page. The coroutines hold a guarded pointer to the grid and compare a
 * generation number after waiting, so a closed grid or a newer filter choice makes them stop.
 * Index conversions matter throughout, because a camera cell may stand before the first asset and
 * shift cell numbers by one.
 */
#include "app/media_pick/gallery_grid.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_pick/camera_tile.h"

#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr Icon galleryCameraIcon{0xe412};
constexpr Icon galleryVideoIcon{0xe04b};
constexpr int galleryGap = 2;
constexpr int galleryColumns = 3;

// One chip of the row: a rounded label, filled with the accent when selected.
class GalleryChip : public Pressable {
public:
    GalleryChip(const QString& label, bool selected, QWidget* parent)
        : Pressable(parent)
        , _label(label)
        , _selected(selected)
    {
        setBorderRadius(15);
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setFixedHeight(30);
        // 14 pixels of room on either side of the text. The width is measured once with the font
        // set above, so a changed label or text scale needs a new chip, which
        // `GalleryChips::rebuild` makes.
        setFixedWidth(QFontMetrics(f).horizontalAdvance(_label) + 28);
        setObjectName(QStringLiteral("chip ") + label);
    }
    bool selected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on every side, so that the one-pixel outline falls on whole pixels and
        // is not cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(_selected ? Qt::NoPen : QPen(skin.hairline, 1));
        p.setBrush(_selected ? skin.accent : skin.inset);
        p.drawRoundedRect(box, 15, 15);
        p.setPen(_selected ? skin.onPrimary() : skin.text);
        p.drawText(rect(), Qt::AlignCenter, _label);
        if (isPressed() || isHovered())
            p.fillPath([&] {
                QPainterPath path;
                path.addRoundedRect(box, 15, 15);
                return path;
            }(), veilColor());
    }

private:
    QString _label;
    bool _selected;
};

}  // namespace

// The sideways row of chips.
class GalleryChips : public QScrollArea {
public:
    explicit GalleryChips(QWidget* parent)
        : QScrollArea(parent)
    {
        // Room for a 30-pixel chip with the row's margins of 7 above and below: 30 + 7 + 7 = 44.
        // Change the three together.
        setFixedHeight(44);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        // No style sheet: a widget with one keeps the palette it was polished with.
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
    }

    // Builds the whole row anew from the grid's filter, album and album list. Nothing is updated
    // in place, so a chip's selected state and wording are those of the last `refresh`.
    void rebuild(GalleryGrid& grid)
    {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 7, 8, 7);
        layout->setSpacing(8);
        // The taps below hold a raw pointer to the grid; this guarded one is tested first, so a
        // tap that comes after the grid is gone does nothing.
        QPointer<GalleryGrid> owner = &grid;
        auto add = [&](const QString& label, bool selected, std::function<void()> tap) {
            auto* chip = new GalleryChip(label, selected, row);
            chip->setOnTap([owner, tap] {
                if (owner)
                    tap();
            });
            layout->addWidget(chip);
        };
        const auto only = grid.typeFilter();
        const bool anyAlbum = grid.album().has_value();
        GalleryGrid* g = &grid;
        add(appStrings().galleryAll(), !only && !anyAlbum, [g] { g->choose(std::nullopt, std::nullopt); });
        add(appStrings().galleryPhotos(), only == GalleryType::photos,
            [g] { g->choose(std::nullopt, GalleryType::photos); });
        add(appStrings().galleryVideos(), only == GalleryType::videos,
            [g] { g->choose(std::nullopt, GalleryType::videos); });
        // An album chip passes no type and a type chip passes no album, so choosing from this row
        // replaces one kind of filter with the other. Albums are matched by id, as two may share a
        // name.
        for (const GalleryAlbum& album : grid.albums()) {
            const bool selected = anyAlbum && grid.album()->id == album.id;
            add(album.name, selected, [g, album] { g->choose(album, std::nullopt); });
        }
        layout->addStretch(1);
        // The scroll area takes ownership of the new row and deletes the one it held before, chips
        // included.
        setWidget(row);
        // Must follow `setWidget`, which turns the background fill on for the widget it is given;
        // set earlier, this would be undone.
        row->setAutoFillBackground(false);
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // A plain vertical wheel scrolls the row sideways. One notch down is an angle of -120,
        // which moves the row 60 pixels on; the scroll bar keeps the value within its range.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - event->angleDelta().y() / 2 -
                                        event->angleDelta().x() / 2);
        event->accept();
    }
};

// The cells, painted: the camera first (unless only videos), then every
// loaded item with its thumbnail, video mark, selection wash and number.
class GalleryCells : public QAbstractScrollArea {
public:
    explicit GalleryCells(GalleryGrid* grid)
        : QAbstractScrollArea(grid)
        , _grid(grid)
    {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setObjectName(QStringLiteral("gallery cells"));
        verticalScrollBar()->setSingleStep(40);
    }

    // Counts loaded items, not the library's total, so the scroll range grows as pages arrive.
    // Before the first load there is at most the camera cell.
    int cellCount() const
    {
        const int loaded = _grid->assets() ? int(_grid->assets()->size()) : 0;
        return loaded + (_grid->cameraCell() ? 1 : 0);
    }
    // Two gaps lie between three columns: a viewport 360 wide gives (360 - 4) / 3 = 118, the odd
    // pixels staying unused at the trailing edge. Never below 1, so a viewport without width still
    // gives a usable divisor.
    int side() const { return std::max(1, (viewport()->width() - galleryGap * (galleryColumns - 1)) / galleryColumns); }
    // The cell's place in the unscrolled content; callers subtract the scroll value themselves.
    // With a side of 118, cell 4 is column 1, row 1, at (120, 120). Right to left in a 360-pixel
    // viewport, cell 0 starts at x = 242.
    QRect cellRect(int cell) const
    {
        const int s = side();
        // Right to left the first column, the camera's, is the rightmost.
        return QStyle::visualRect(
            layoutDirection(), viewport()->rect(),
            QRect((cell % galleryColumns) * (s + galleryGap), (cell / galleryColumns) * (s + galleryGap), s, s));
    }
    // The larger margin lets the last row scroll clear of the add button, which floats over the
    // cells while something is selected. The content height therefore depends on the selection,
    // and a change of it needs a `relayout`.
    int bottomMargin() const { return _grid->selection().empty() ? 2 : 72; }
    void relayout()
    {
        // Rounded up to whole rows: 10 cells give (10 + 2) / 3 = 4. With a side of 118 and nothing
        // selected that is 4 * 120 + 2 = 482 pixels, so a viewport 400 high can scroll by 82.
        const int rows = (cellCount() + galleryColumns - 1) / galleryColumns;
        const int content = rows * (side() + galleryGap) + bottomMargin();
        verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        placeTile();
        viewport()->update();
    }
    // The live camera cell exists while the first cell is the camera and the
    // cells are shown; it moves with the scrolling.
    void syncTile(bool wanted)
    {
        if (!wanted) {
            // The guarded pointer becomes null with the deletion, so `placeTile`, `tile` and the
            // painter see at once that there is no live cell.
            delete _tile.data();
            return;
        }
        if (!_tile) {
            QPointer<GalleryGrid> grid = _grid;
            _tile = new CameraTile(
                [grid](QString photo) {
                    if (grid)
                        runLogged(grid->tookPhoto(std::move(photo)), QStringLiteral("gallery: camera photo"));
                },
                GalleryGrid::takePhoto(), viewport());
            _tile->show();
        }
        placeTile();
    }
    void placeTile()
    {
        // The tile is a real child widget and does not move with the painted cells, so it has to
        // be placed again after each scroll or change of layout.
        if (_tile)
            _tile->setGeometry(cellRect(0).translated(0, -verticalScrollBar()->value()));
    }
    CameraTile* tile() const { return _tile; }
    // The cell under a point of the viewport, or -1.
    int cellAt(QPoint point) const
    {
        const QPoint at = QPoint(isRightToLeft() ? viewport()->width() - 1 - point.x() : point.x(),
                                 point.y() + verticalScrollBar()->value());
        const int s = side();
        const int column = at.x() / (s + galleryGap);
        const int row = at.y() / (s + galleryGap);
        if (column >= galleryColumns || at.x() % (s + galleryGap) >= s || at.y() % (s + galleryGap) >= s)
            return -1;
        const int cell = row * galleryColumns + column;
        return cell < cellCount() ? cell : -1;
    }
    // Paints the visible cells into `p` (the viewport's coordinates).
    void paintCells(QPainter& p)
    {
        const KestuSkin& skin = skinOf(this);
        const int top = verticalScrollBar()->value();
        const int s = side();
        // Starts at the first cell of the topmost visible row: scrolled by 250 with a step of 120
        // that is row 2, cell 6. The loop stops at the first row below the viewport, so items out
        // of sight cost no thumbnail request.
        const int first = std::max(0, top / (s + galleryGap)) * galleryColumns;
        const int camera = _grid->cameraCell() ? 1 : 0;
        p.setRenderHint(QPainter::Antialiasing);
        // Thumbnails are 200 px; cells may be a little larger.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QFont number = font();
        number.setPixelSize(textPx(12));
        number.setBold(true);
        p.setFont(number);
        for (int cell = first; cell < cellCount(); ++cell) {
            const QRect r = cellRect(cell).translated(0, -top);
            if (r.top() > viewport()->height())
                break;
            if (cell < camera) {
                // Drawn here only where the live cell is not (a render of
                // the grid alone).
                if (!_tile) {
                    p.fillRect(r, skin.inset);
                    paintIcon(p, galleryCameraIcon, r, 30, skin.subtext);
                }
                continue;
            }
            const int index = cell - camera;
            const GalleryAsset& asset = (*_grid->assets())[size_t(index)];
            // Painting is what drives paging: a cell drawn close to the end of the loaded items
            // starts the next load. The load goes on after this paint, and its `refresh` repaints
            // the cells.
            _grid->cellBuilt(index);
            if (const QImage* thumb = _grid->thumbOf(asset); thumb && !thumb->isNull()) {
                const QSize cover = thumb->size().scaled(r.size(), Qt::KeepAspectRatioByExpanding);
                // Cuts the middle of the thumbnail so that it fills the square undistorted. A 200
                // by 100 image in a 118-pixel cell is scaled to cover as 236 by 118; the source is
                // then x = 118 * 200 / 236 / 2 = 50, y = 0, 100 by 100.
                const QRect source((cover.width() - r.width()) * thumb->width() / std::max(1, cover.width()) / 2,
                                   (cover.height() - r.height()) * thumb->height() / std::max(1, cover.height()) / 2,
                                   r.width() * thumb->width() / std::max(1, cover.width()),
                                   r.height() * thumb->height() / std::max(1, cover.height()));
                p.drawImage(r, *thumb, source);
            } else {
                p.fillRect(r, skin.inset);
                // An image that came back null also ends here, but its id is already marked as
                // asked, so repainting does not request it again.
                _grid->requestThumb(asset);
            }
            // The video mark and the number keep to the cell's trailing side.
            const auto trailing = [&](QRectF item) {
                if (isRightToLeft())
                    item.moveLeft(2 * r.x() + r.width() - item.x() - item.width());
                return item;
            };
            if (asset.video)
                paintIcon(p, galleryVideoIcon, trailing(QRectF(r.right() - 20, r.bottom() - 20, 16, 16)), 16,
                          Qt::white);
            const int numberOf = _grid->selectionNumber(asset);
            if (numberOf > 0) {
                QColor wash = skin.accent;
                wash.setAlphaF(0.35);
                p.fillRect(r, wash);
            }
            const QRectF mark = trailing(QRectF(r.right() - 4 - 22 + 1, r.top() + 4, 22, 22));
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(numberOf > 0 ? skin.accent : QColor(0, 0, 0, 0x55));
            p.drawEllipse(mark.adjusted(0.75, 0.75, -0.75, -0.75));
            if (numberOf > 0) {
                // The accent's own text colour: white is lost on a pale accent.
                p.setPen(skin.onPrimary());
                p.drawText(mark, Qt::AlignCenter, QString::number(numberOf));
            }
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(viewport());
        paintCells(p);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        relayout();
    }
    void scrollContentsBy(int, int) override
    {
        // Painting reads the scroll value itself, so scrolling needs no shifting of pixels, just
        // the live tile moved and the viewport redrawn.
        placeTile();
        viewport()->update();
    }
    void changeEvent(QEvent* event) override
    {
        // `cellRect` mirrors the columns by direction, so the live camera tile has to move to the
        // other side as well as the painted cells.
        if (event->type() == QEvent::LayoutDirectionChange)
            relayout();
        QAbstractScrollArea::changeEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const int cell = cellAt(event->position().toPoint());
        if (cell < 0)
            return;
        if (_grid->cameraCell() && cell == 0)
            _grid->openCamera();
        else
            _grid->pick(cell - (_grid->cameraCell() ? 1 : 0));
    }

private:
    GalleryGrid* _grid;
    QPointer<CameraTile> _tile;
};

// One hook shared by all grids and empty until assigned through the returned reference. It is read
// when a live camera tile is made, so set it before that.
std::function<QCoro::Task<std::optional<QString>>(QWidget*)>& GalleryGrid::takePhoto()
{
    static std::function<QCoro::Task<std::optional<QString>>(QWidget*)> hook;
    return hook;
}

GalleryGrid::GalleryGrid(std::function<void(QStringList)> done, QWidget* parent)
    : QWidget(parent)
    , _done(std::move(done))
{
    setObjectName(QStringLiteral("gallery grid"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _chips = new GalleryChips(this);
    column->addWidget(_chips);
    auto* body = new QWidget(this);
    // The order of the pages counts: `refresh` shows the spinner by index 0, while the hint and
    // the cells are found by pointer.
    _content = new QStackedLayout(body);
    auto* spinnerPage = new QWidget(body);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    _spinner = new Spinner(28, spinnerPage);
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    _content->addWidget(spinnerPage);
    _hint = new QLabel(body);
    _hint->setObjectName(QStringLiteral("gallery hint"));
    _hint->setAlignment(Qt::AlignCenter);
    _hint->setWordWrap(true);
    _hint->setMargin(24);
    _content->addWidget(_hint);
    // The cells exist before the scrollbar hook runs, because it receives them. A hook set after a
    // grid is built has no effect on that grid, and `cellsPage` falls back to the bare cells when
    // the hook is unset or returns null.
    _cells = new GalleryCells(this);
    // The date scrollbar takes the cells inside it and stands in their place.
    if (dateScrollbar())
        _scrollbar = dateScrollbar()(*this, _cells);
    _content->addWidget(cellsPage());
    column->addWidget(body, 1);

    // The button is in no layout: it floats over the cells and `resizeEvent` places it. It must
    // exist before the first `refresh`, which uses the chips, hint, cells and button without
    // testing them.
    _add = new GlossyButton(appStrings().galleryAddN(0), [this] {
        auto adding = addSelected();
        runLogged(std::move(adding), QStringLiteral("gallery: adding"));
    }, true, 0.8, Icons::check, this);
    _add->setObjectName(QStringLiteral("gallery add"));
    _add->hide();

    // The chips, the hint and the add button are worded in the language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &GalleryGrid::refresh);
    refresh();
    auto loading = load();
    runLogged(std::move(loading), QStringLiteral("gallery: loading"));
}

GalleryGrid::~GalleryGrid() = default;

std::function<QWidget*(GalleryGrid&, QAbstractScrollArea*)>& GalleryGrid::dateScrollbar()
{
    static std::function<QWidget*(GalleryGrid&, QAbstractScrollArea*)> hook;
    return hook;
}

// Takes a cell index, not an asset index. With the camera shown, cell 0 becomes asset -1 and has
// no date, and cell 1 is asset 0. Cells not loaded yet have no date either.
std::optional<QDate> GalleryGrid::dateOfCell(int index) const
{
    if (!_assets)
        return std::nullopt;
    const int asset = index - (cameraCell() ? 1 : 0);
    if (asset < 0 || asset >= int(_assets->size()))
        return std::nullopt;
    return (*_assets)[size_t(asset)].created.date();
}

// The first number is the whole library's count, the second what is loaded, both including the
// camera cell: 500 items with 80 loaded and a camera give 501 and 81.
std::pair<int, int> GalleryGrid::cellCounts() const
{
    const int camera = cameraCell() ? 1 : 0;
    return {camera + _total, camera + (_assets ? int(_assets->size()) : 0)};
}

QCoro::Task<void> GalleryGrid::loadThroughCell(int index)
{
    QPointer<GalleryGrid> self = this;
    // One load at a time: wait for the running one.
    while (self && self->_loadingMore) {
        auto pause = sleepFor(30);
        co_await pause;
    }
    if (!self)
        co_return;
    // Turns a cell index into a number of assets: with the camera shown, cell 10 is asset 9, which
    // takes 10 - 1 + 1 = 10 assets.
    auto loading = loadUpTo(index - (cameraCell() ? 1 : 0) + 1);
    co_await loading;
}

// The 1-based place in the order of picking, or 0 when not selected. Numbers are not stored, so
// after removing the first of three picks the other two become 1 and 2.
int GalleryGrid::selectionNumber(const GalleryAsset& asset) const
{
    const auto it = std::find(_selection.begin(), _selection.end(), asset);
    return it == _selection.end() ? 0 : int(it - _selection.begin()) + 1;
}

// A text here takes the place of the cells, as `refresh` shows them when it is empty. Denied
// access comes before an error. An empty list gets a text under the videos filter alone; otherwise
// the cells page stays, with the camera cell if there is one.
QString GalleryGrid::hint() const
{
    if (_denied)
        return QStringLiteral(
            "Velk cannot see your photos. Grant photo access in system settings, or use the Files tab.");
    if (_error)
        return appStrings().galleryOpenError(*_error);
    if (_assets && _assets->empty() && _only == GalleryType::videos)
        return appStrings().galleryEmpty();
    return {};
}

// Replaces the filter and starts over; choosing what is already chosen does nothing. The selection
// is kept on purpose of the data model: it holds assets, not indices, so picks from several albums
// add up.
void GalleryGrid::choose(std::optional<GalleryAlbum> album, std::optional<GalleryType> only)
{
    const bool sameAlbum = album.has_value() == _album.has_value() && (!album || album->id == _album->id);
    if (only == _only && sameAlbum)
        return;
    _only = only;
    _album = std::move(album);
    _assets.reset();
    _current.reset();
    // A page load still running for the old choice finds a newer generation and leaves this flag
    // alone, so it has to be cleared here or the new list could never load more.
    _loadingMore = false;
    _denied = false;
    _error.reset();
    refresh();
    auto loading = load();
    runLogged(std::move(loading), QStringLiteral("gallery: loading"));
}

// Asks for access, then the albums, the first page and the count. Results stay in local variables
// until the last wait is over, so the list, its album and its total change together.
QCoro::Task<void> GalleryGrid::load()
{
    QPointer<GalleryGrid> self = this;
    const int g = ++_generation;
    const GalleryType type = _only.value_or(GalleryType::all);
    PhotoLibrary& library = photoLibrary();
    try {
        auto asking = within(futureOf(library.requestAccess(type)), libraryTimeoutMs);
        const bool allowed = co_await asking;
        // Repeated after each wait. The grid is tested first, since reading `_generation` from a
        // destroyed one is invalid; a different number means a newer `load` has taken over and
        // these results are stale.
        if (!self || _generation != g)
            co_return;
        if (!allowed) {
            _denied = true;
            refresh();
            co_return;
        }
        auto listing = within(futureOf(library.albums(type, true)), libraryTimeoutMs);
        const std::vector<GalleryAlbum> all = co_await listing;
        if (!self || _generation != g)
            co_return;
        if (all.empty()) {
            _assets = std::vector<GalleryAsset>();
            _current.reset();
            _total = 0;
            _atEnd = true;
            refresh();
            if (!_album) {
                auto albums = loadAlbums();
                co_await albums;
            }
            co_return;
        }
        // With no album chosen the library's first listed album stands in; it is remembered in
        // `_current`, so later pages come from the same place.
        const GalleryAlbum current = _album.value_or(all.front());
        auto fetching = within(futureOf(library.assets(current, type, 0, pageSize)), libraryTimeoutMs);
        std::vector<GalleryAsset> items = co_await fetching;
        if (!self || _generation != g)
            co_return;
        auto counting = within(futureOf(library.count(current, type)), libraryTimeoutMs);
        const int total = co_await counting;
        if (!self || _generation != g)
            co_return;
        _current = current;
        _total = total;
        // A short page means there is nothing more; a full page also ends the list when it already
        // reaches the total.
        _atEnd = int(items.size()) < pageSize || int(items.size()) >= total;
        _assets = std::move(items);
        refresh();
        auto albums = loadAlbums();
        co_await albums;
    } catch (const std::exception& e) {
        // A failure of an overtaken load is dropped, so it cannot put an error over the newer
        // list.
        if (self && _generation == g) {
            _error = QString::fromUtf8(e.what());
            refresh();
        }
    }
}

// Fills the album chips until a list is found, then never asks again. Failures are swallowed here;
// passed on, they would reach the `catch` in `load` and replace loaded photos with an error text.
QCoro::Task<void> GalleryGrid::loadAlbums()
{
    if (!_albums.empty())
        co_return;
    QPointer<GalleryGrid> self = this;
    try {
        auto listing = within(futureOf(photoLibrary().albums(GalleryType::all, false)), libraryTimeoutMs);
        const std::vector<GalleryAlbum> all = co_await listing;
        // Two loads may overlap and both pass the first test. Testing again after the wait keeps
        // the albums from being added twice.
        if (!self || !_albums.empty())
            co_return;
        for (const GalleryAlbum& album : all) {
            if (!album.all)
                _albums.push_back(album);
        }
        refresh();
    } catch (...) {
        // No album chips.
    }
}

QCoro::Task<void> GalleryGrid::loadUpTo(int n)
{
    if (!_current || _loadingMore || _atEnd || !_assets)
        co_return;
    QPointer<GalleryGrid> self = this;
    _loadingMore = true;
    const int g = _generation;
    const GalleryType type = _only.value_or(GalleryType::all);
    const int from = int(_assets->size());
    try {
        auto fetching = within(futureOf(photoLibrary().assets(*_current, type, from, n + pageSize)), libraryTimeoutMs);
        std::vector<GalleryAsset> more = co_await fetching;
        if (!self)
            co_return;
        if (_generation == g && _assets) {
            _assets->insert(_assets->end(), more.begin(), more.end());
            // An empty page ends the list even if the total promised more; otherwise the same
            // request would be repeated at every repaint.
            _atEnd = more.empty() || int(_assets->size()) >= _total;
        }
    } catch (...) {
        // Tried again when the cells come near the end once more.
    }
    if (!self)
        co_return;
    // Runs after success and failure alike. The flag is cleared just for the own generation, as
    // under a newer one it may belong to another load.
    if (_generation == g) {
        _loadingMore = false;
        refresh();
    }
}

// If 80 items were loaded and `loadAhead` were 12, index 67 would do nothing and 68 would load
// more. `loadUpTo` sets its flag before it first waits, so the remaining cells of the same paint
// return early.
void GalleryGrid::cellBuilt(int assetIndex)
{
    if (!_assets || _loadingMore || _atEnd || assetIndex < int(_assets->size()) - loadAhead)
        return;
    auto loading = loadUpTo(int(_assets->size()) + pageSize);
    runLogged(std::move(loading), QStringLiteral("gallery: loading more"));
}

// Toggles one asset. The order of `_selection` is both the number shown on the cells and the order
// of the files handed over.
void GalleryGrid::pick(int assetIndex)
{
    if (!_assets || assetIndex < 0 || assetIndex >= int(_assets->size()))
        return;
    const GalleryAsset& asset = (*_assets)[size_t(assetIndex)];
    const auto it = std::find(_selection.begin(), _selection.end(), asset);
    if (it != _selection.end())
        _selection.erase(it);
    else
        _selection.push_back(asset);
    refresh();
}

QCoro::Task<void> GalleryGrid::addSelected()
{
    if (_selection.empty() || _busy)
        co_return;
    _busy = true;
    refresh();
    QPointer<GalleryGrid> self = this;
    // A copy, because picks can still change the selection while the files are being resolved. An
    // asset without a file is left out and the rest go on.
    const auto chosen = _selection;
    QStringList files;
    for (const GalleryAsset& asset : chosen) {
        auto resolving = photoLibrary().fileOf(asset);
        if (const std::optional<QString> file = co_await resolving)
            files << *file;
        if (!self)
            co_return;
    }
    if (_done)
        _done(files);
}

// Hands over the selected files with the new photo last; with nothing selected the photo goes
// alone. `_busy` is shared with `addSelected`, so the two cannot run at once. The path is taken by
// value, as the coroutine may outlive the caller's string.
QCoro::Task<void> GalleryGrid::tookPhoto(QString photo)
{
    if (_busy)
        co_return;
    _busy = true;
    refresh();
    QPointer<GalleryGrid> self = this;
    const auto chosen = _selection;
    QStringList files;
    for (const GalleryAsset& asset : chosen) {
        auto resolving = photoLibrary().fileOf(asset);
        if (const std::optional<QString> file = co_await resolving)
            files << *file;
        if (!self)
            co_return;
    }
    files << photo;
    if (_done)
        _done(files);
}

void GalleryGrid::openCamera()
{
    if (CameraTile* tile = _cells->tile())
        runLogged(tile->openFull(), QStringLiteral("gallery: camera"));
}

CameraTile* GalleryGrid::cameraTile() const { return _cells->tile(); }

void GalleryGrid::requestThumb(const GalleryAsset& asset)
{
    if (_asked.contains(asset.id))
        return;
    // Marked before the wait, so that repaints in the meantime do not ask again for the same id.
    _asked.insert(asset.id, true);
    QPointer<GalleryGrid> self = this;
    // The grid and the asset are parameters, not captures: parameters are copied into the
    // coroutine's frame, while captures would die with this temporary lambda at the first wait.
    auto making = [](QPointer<GalleryGrid> grid, GalleryAsset asset) -> QCoro::Task<void> {
        auto thumbnail = photoLibrary().thumbnail(asset, QSize(thumbSide, thumbSide));
        QImage image = co_await thumbnail;
        if (!grid)
            co_return;
        grid->_thumbs.insert(asset.id, std::move(image));
        grid->_cells->viewport()->update();
    }(self, asset);
    runLogged(std::move(making), QStringLiteral("gallery: a thumbnail"));
}

// Points into the stored thumbnails, so use it before another one is inserted. Null means not
// arrived yet.
const QImage* GalleryGrid::thumbOf(const GalleryAsset& asset) const
{
    const auto it = _thumbs.constFind(asset.id);
    return it == _thumbs.constEnd() ? nullptr : &*it;
}

// Brings every widget in line with the state; call it after changing any of it. The page is chosen
// first, because the live camera tile and the add button depend on which page is current.
void GalleryGrid::refresh()
{
    const QString text = hint();
    // Denied and error show nothing but their hint.
    _chips->setVisible(!_denied && !_error);
    if (!_denied && !_error)
        _chips->rebuild(*this);
    followSkinText(_hint, &KestuSkin::subtext);
    _hint->setText(text);
    if (!text.isEmpty())
        _content->setCurrentWidget(_hint);
    else if (!_assets)
        _content->setCurrentIndex(0);
    else
        _content->setCurrentWidget(cellsPage());
    if (countsChanged) {
        const auto [total, loaded] = cellCounts();
        countsChanged(total, loaded);
    }
    _cells->syncTile(cameraCell() && _content->currentWidget() == cellsPage());
    _cells->relayout();
    _add->setVisible(!_selection.empty() && _content->currentWidget() == cellsPage());
    _add->setLabel(appStrings().galleryAddN(qint64(_selection.size())));
    _add->setEnabled(!_busy);
    // The button's size hint changes with its label, so it is placed again without a real resize;
    // the handler ignores its argument, which is why null will do.
    resizeEvent(nullptr);
}

QWidget* GalleryGrid::cellsPage() const { return _scrollbar ? _scrollbar : static_cast<QWidget*>(_cells); }

void GalleryGrid::resizeEvent(QResizeEvent*)
{
    if (_add) {
        const QSize hintSize = _add->sizeHint();
        // Centred, 12 pixels above the bottom: in a grid 360 by 600 a button of 120 by 44 goes to
        // (120, 544).
        _add->setGeometry((width() - hintSize.width()) / 2, height() - 12 - hintSize.height(), hintSize.width(),
                          hintSize.height());
        _add->raise();
    }
}

}  // namespace kestu
