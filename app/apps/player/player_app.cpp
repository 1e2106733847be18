#include "app/apps/player/player_app.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/app_host.h"
#include "app/apps/app_registry.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/cached_image.h"
#include "app/music/album_art.h"
#include "app/music/albums/album_screen.h"
#include "app/music/music_library.h"
#include "app/music/music_queue.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/playback/now_playing.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon playerSkipBackIcon{0xe045};
constexpr Icon playerSkipNextIcon{0xe044};
constexpr Icon playerPauseCircleIcon{0xe035};
constexpr Icon playerPlayCircleIcon{0xe038};
constexpr Icon playerNoteIcon{0xe405};
constexpr int kPlayerRowHeight = 60;
constexpr int kPlayerSearchAbove = 8;
constexpr double kPlayerTileMax = 180;
constexpr double kPlayerTileShape = 0.78;

QFont playerFont(int pixels, int weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(textPx(pixels));
    f.setWeight(QFont::Weight(weight));
    return f;
}

}  // namespace

QString playerSearchKey(const Attachment& track)
{
    // A line break cannot be typed into the one-line field, so no match
    // spans title and artist.
    return trackTitle(track).toLower() + QLatin1Char('\n') + QString::fromStdString(track.artist()).toLower();
}

std::vector<Attachment> playerShownTracks(const std::vector<Attachment>& library, const QString& search,
                                          const std::vector<QString>* keys)
{
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return library;
    std::vector<Attachment> shown;
    for (std::size_t i = 0; i < library.size(); ++i)
        if ((keys && i < keys->size() ? (*keys)[i] : playerSearchKey(library[i])).contains(needle))
            shown.push_back(library[i]);
    return shown;
}

// The track list, painted: only the rows in view are drawn, and a row's
// thumbnail is asked for only once the row is seen.
class PlayerTrackList : public QAbstractScrollArea {
public:
    PlayerTrackList(PlayerApp& app, QWidget* parent)
        : QAbstractScrollArea(parent)
        , _app(app)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
        verticalScrollBar()->setSingleStep(kPlayerRowHeight / 2);
    }

    // The list shown is the app's own, read where it lies.
    void setTracks(const std::vector<Attachment>& tracks)
    {
        _list = &tracks;
        _selected = std::min(_selected, int(_list->size()) - 1);
        relayout();
        viewport()->update();
    }
    int selected() const { return _selected; }
    int rowAt(QPoint at) const
    {
        const int row = (at.y() + verticalScrollBar()->value()) / kPlayerRowHeight;
        return row >= 0 && row < int(_list->size()) ? row : -1;
    }
    // The menu button's place in a row, in viewport coordinates.
    QRect menuButton(int row) const
    {
        const int top = row * kPlayerRowHeight - verticalScrollBar()->value();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        return QRect(rtl ? 4 : viewport()->width() - 44, top + (kPlayerRowHeight - 40) / 2, 40, 40);
    }
    std::size_t picturesAsked() const { return _pictures.size(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        relayout();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        const int offset = verticalScrollBar()->value();
        const int first = std::max(0, offset / kPlayerRowHeight);
        const int last = std::min(int(_list->size()) - 1, (offset + viewport()->height()) / kPlayerRowHeight);
        const auto& item = nowPlaying().item();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int w = viewport()->width();
        for (int row = first; row <= last; ++row) {
            const Attachment& track = (*_list)[std::size_t(row)];
            const int top = row * kPlayerRowHeight - offset;
            if (row == _hovered || (row == _selected && hasFocus())) {
                QColor veil = skin.text;
                veil.setAlphaF(row == _selected && hasFocus() ? 0.08f : 0.05f);
                p.fillRect(QRect(0, top, w, kPlayerRowHeight), veil);
            }
            const QRectF thumb(rtl ? w - 12 - 44 : 12, top + 8, 44, 44);
            paintThumb(p, track, thumb, skin);
            const bool current = item && item->id == track.id();
            const double textLeft = rtl ? 48 : 12 + 44 + 12;
            const double textWidth = std::max(0.0, w - (12 + 44 + 12) - 48 - 8.0);
            const Qt::Alignment side = rtl ? Qt::AlignRight : Qt::AlignLeft;
            const QFont titleFont = playerFont(15, current ? QFont::Bold : QFont::Normal);
            p.setFont(titleFont);
            p.setPen(current ? skin.accent : skin.text);
            p.drawText(QRectF(textLeft, top + 9, textWidth, 22), Qt::AlignVCenter | side,
                       QFontMetricsF(titleFont).elidedText(trackTitle(track), Qt::ElideRight, textWidth));
            QStringList sub;
            if (!track.artist().empty())
                sub << QString::fromStdString(track.artist());
            if (const QString length = trackLength(track); !length.isEmpty())
                sub << length;
            const QFont subFont = playerFont(13);
            p.setFont(subFont);
            p.setPen(skin.subtext);
            p.drawText(QRectF(textLeft, top + 31, textWidth, 20), Qt::AlignVCenter | side,
                       QFontMetricsF(subFont).elidedText(sub.join(QStringLiteral(" · ")), Qt::ElideRight, textWidth));
            paintIcon(p, Icons::moreVert, QRectF(menuButton(row)), 22, skin.subtext);
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int row = rowAt(event->position().toPoint());
        if (row != _hovered) {
            _hovered = row;
            viewport()->update();
        }
        viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    void leaveEvent(QEvent*) override
    {
        _hovered = -1;
        viewport()->update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const int row = rowAt(event->position().toPoint());
        if (row < 0)
            return;
        _selected = row;
        if (menuButton(row).contains(event->position().toPoint())) {
            const Attachment track = (*_list)[std::size_t(row)];
            QPointer<PlayerApp> app(&_app);
            const QPoint at = viewport()->mapTo(window(), menuButton(row).bottomLeft());
            openPointerMenu(this, at, [app, track](PointerMenu& menu) -> std::vector<QWidget*> {
                PointerMenuEntry::Look look;
                look.icon = Icons::close;
                look.title = appStrings().musicRemoveFromLibrary();
                auto* entry = new PointerMenuEntry(menu, look, [app, track] {
                    if (app)
                        app->remove(track);
                });
                entry->setObjectName(QStringLiteral("remove"));
                return {entry};
            });
            return;
        }
        _app.tapRow(row);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int count = int(_list->size());
        if (count == 0)
            return QAbstractScrollArea::keyPressEvent(event);
        switch (event->key()) {
        case Qt::Key_Down:
            select(std::min(count - 1, _selected + 1));
            return;
        case Qt::Key_Up:
            select(std::max(0, _selected - 1));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (_selected >= 0)
                _app.tapRow(_selected);
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        if (_selected < 0 && !_list->empty())
            _selected = 0;
        viewport()->update();
        QAbstractScrollArea::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        viewport()->update();
        QAbstractScrollArea::focusOutEvent(event);
    }

private:
    void select(int row)
    {
        _selected = row;
        const int top = row * kPlayerRowHeight;
        QScrollBar* bar = verticalScrollBar();
        if (top < bar->value())
            bar->setValue(top);
        else if (top + kPlayerRowHeight > bar->value() + viewport()->height())
            bar->setValue(top + kPlayerRowHeight - viewport()->height());
        viewport()->update();
    }
    void relayout()
    {
        QScrollBar* bar = verticalScrollBar();
        bar->setPageStep(viewport()->height());
        bar->setRange(0, std::max(0, int(_list->size()) * kPlayerRowHeight - viewport()->height()));
    }
    void paintThumb(QPainter& p, const Attachment& track, const QRectF& box, const KestuSkin& skin)
    {
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        p.setClipPath(clip);
        if (track.has_thumbnail()) {
            auto& image = _pictures[track.id()];
            if (!image) {
                CachedImageParams params;
                params.id = track.id();
                params.size = track.size();
                params.category = MediaCategory::audio;
                params.thumb = true;
                params.width = box.width();
                params.height = box.height();
                image = std::make_unique<CachedImage>(params);
                image->setOnScreen(true);
                QObject::connect(image.get(), &CachedImage::changed, viewport(), qOverload<>(&QWidget::update));
            }
            image->paint(p, box, skin);
        } else {
            p.fillRect(box, skin.inset);
            paintIcon(p, playerNoteIcon, box, 22, skin.subtext);
        }
        p.restore();
    }

    PlayerApp& _app;
    const std::vector<Attachment>* _list = &_none;
    const std::vector<Attachment> _none;
    std::map<std::uint64_t, std::unique_ptr<CachedImage>> _pictures;
    int _hovered = -1;
    int _selected = -1;
};

namespace {

// What plays now: the title and artist, skip back, play or pause, skip
// forward, and the position; one line of text while nothing plays.
class PlayerNowCard : public QWidget {
public:
    explicit PlayerNowCard(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("now playing"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(4);
        _nothing = new QLabel(this);
        _nothing->setObjectName(QStringLiteral("nothing"));
        followSkinText(_nothing, &KestuSkin::subtext);
        column->addWidget(_nothing);
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        _title = new QLabel(this);
        _title->setObjectName(QStringLiteral("title"));
        _title->setTextFormat(Qt::PlainText);
        _title->setFont(playerFont(16, QFont::Bold));
        followSkinText(_title, &KestuSkin::text);
        _artist = new QLabel(this);
        _artist->setTextFormat(Qt::PlainText);
        followSkinText(_artist, &KestuSkin::subtext);
        texts->addWidget(_title);
        texts->addWidget(_artist);
        row->addLayout(texts, 1);
        _back = new IconButton(playerSkipBackIcon, 40, this);
        _back->setOnTap([] { runLogged(MusicQueue::instance().skip(-1), QStringLiteral("player skip")); });
        _play = new IconButton(playerPlayCircleIcon, 56, this);
        _play->setObjectName(QStringLiteral("play"));
        _play->setGlyphShare(40.0 / 56);
        _play->setTint([](const KestuSkin& skin) { return skin.accent; });
        _next = new IconButton(playerSkipNextIcon, 40, this);
        _next->setOnTap([] { runLogged(MusicQueue::instance().skip(1), QStringLiteral("player skip")); });
        row->addWidget(_back);
        row->addWidget(_play);
        row->addWidget(_next);
        column->addLayout(row);
        _slider = new QSlider(Qt::Horizontal, this);
        _slider->setObjectName(QStringLiteral("position"));
        _slider->setRange(0, 1000);
        onSkinChange(_slider, [this] { paintSlider(); });
        connect(_slider, &QSlider::sliderMoved, this, [](int value) {
            runLogged(nowPlaying().seekFraction(value / 1000.0), QStringLiteral("player seek"));
        });
        column->addWidget(_slider);
        connect(&nowPlaying(), &ChangeNotifier::changed, this, [this] { refresh(); });
        onLanguageChange(this, [this] { refresh(); });
        refresh();
    }
    QSlider* slider() const { return _slider; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!nowPlaying().item())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.panel);
        p.drawRoundedRect(QRectF(rect()), skin.radius, skin.radius);
    }

private:
    void paintSlider() { _slider->setStyleSheet(skinSliderSheet(skinOf(_slider), _slider->isEnabled())); }
    void refresh()
    {
        NowPlayingController& controller = nowPlaying();
        const auto& item = controller.item();
        _nothing->setVisible(!item);
        _nothing->setText(appStrings().musicNothingPlaying());
        for (QWidget* w : {static_cast<QWidget*>(_title), static_cast<QWidget*>(_artist),
                           static_cast<QWidget*>(_back), static_cast<QWidget*>(_play),
                           static_cast<QWidget*>(_next), static_cast<QWidget*>(_slider)})
            w->setVisible(item.has_value());
        if (!item) {
            update();
            return;
        }
        _title->setText(item->title);
        _artist->setText(item->artist);
        _artist->setVisible(!item->artist.isEmpty());
        _play->setIcon(controller.isPlaying() ? playerPauseCircleIcon : playerPlayCircleIcon);
        if (controller.loading())
            _play->setOnTap({});
        else
            _play->setOnTap([] { runLogged(nowPlaying().toggle(), QStringLiteral("player toggle")); });
        const std::int64_t duration = controller.duration();
        const bool seekable = duration > 0;
        if (_slider->isEnabled() != seekable) {
            _slider->setEnabled(seekable);
            paintSlider();
        }
        if (!_slider->isSliderDown())
            _slider->setValue(seekable ? int(std::lround(
                                             std::clamp(double(controller.position()) / double(duration), 0.0, 1.0) * 1000))
                                       : 0);
        update();
    }

    QLabel* _nothing;
    QLabel* _title;
    QLabel* _artist;
    IconButton* _back;
    IconButton* _play;
    IconButton* _next;
    QSlider* _slider;
};

// The albums as tiles at most 180 wide, 0.78 as wide as high, filling rows.
class PlayerAlbumGrid : public QWidget {
public:
    explicit PlayerAlbumGrid(std::vector<Album> albums, QWidget* parent)
        : QWidget(parent)
        , _albums(std::move(albums))
    {
        setObjectName(QStringLiteral("album grid"));
    }
    int heightForWidth(int width) const override
    {
        const auto [columns, tile] = shape(width);
        const int rows = (int(_albums.size()) + columns - 1) / columns;
        return rows * int(std::ceil(tile / kPlayerTileShape)) + std::max(0, rows - 1) * 12;
    }
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override { return {400, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const auto [columns, tile] = shape(width());
        if (std::abs(tile - _tile) < 0.5 && !_tiles.empty())
            return place(columns, tile);
        _tile = tile;
        qDeleteAll(_tiles);
        _tiles.clear();
        for (const Album& album : _albums) {
            const AlbumCardData summary = AlbumCardData::of(album);
            auto* tileWidget = new Pressable(this);
            tileWidget->setObjectName(QStringLiteral("album %1").arg(album.id()));
            tileWidget->setBorderRadius(6);
            tileWidget->setCursor(Qt::PointingHandCursor);
            auto* column = new QVBoxLayout(tileWidget);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(2);
            column->addWidget(new AlbumCover(summary, tile, 6, false, tileWidget));
            auto* title = new QLabel(tileWidget);
            title->setTextFormat(Qt::PlainText);
            title->setText(QFontMetricsF(title->font()).elidedText(summary.title, Qt::ElideRight, tile));
            followSkinText(title, &KestuSkin::text);
            auto* artist = new QLabel(tileWidget);
            artist->setTextFormat(Qt::PlainText);
            artist->setText(QFontMetricsF(artist->font()).elidedText(summary.artist, Qt::ElideRight, tile));
            followSkinText(artist, &KestuSkin::subtext);
            column->addWidget(title);
            column->addWidget(artist);
            column->addStretch(1);
            QPointer<QWidget> self(this);
            tileWidget->setOnTap([self, summary] {
                if (self)
                    runLogged(showAlbum(self, summary.id, summary), QStringLiteral("player album"));
            });
            tileWidget->show();
            _tiles.push_back(tileWidget);
        }
        place(columns, tile);
    }

private:
    std::pair<int, double> shape(int width) const
    {
        const double gap = 12;
        const int columns = std::max(1, int(std::ceil((width + gap) / (kPlayerTileMax + gap))));
        return {columns, std::max(40.0, (width - gap * (columns - 1)) / columns)};
    }
    void place(int columns, double tile)
    {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int h = int(std::ceil(tile / kPlayerTileShape));
        for (std::size_t i = 0; i < _tiles.size(); ++i) {
            const int c = int(i) % columns;
            const int r = int(i) / columns;
            const double x = c * (tile + 12);
            _tiles[i]->setGeometry(int(rtl ? width() - x - tile : x), r * (h + 12), int(tile), h);
        }
    }

    std::vector<Album> _albums;
    std::vector<QWidget*> _tiles;
    double _tile = 0;
};

QLabel* playerCentredText(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(24, 24, 24, 24);
    followSkinText(label, &KestuSkin::subtext);
    return label;
}

}  // namespace

PlayerApp::PlayerApp(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("player app"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 4, 0);
    _title = addAppTitle(header, this);
    _uploadingLabel = new QLabel(this);
    _uploadingLabel->setObjectName(QStringLiteral("uploading"));
    _uploadingLabel->setFont(playerFont(12));
    followSkinText(_uploadingLabel, &KestuSkin::subtext);
    header->addWidget(_uploadingLabel);
    _upload = new IconButton(Icons::upload, 40, this);
    _upload->setObjectName(QStringLiteral("upload"));
    _upload->setTint([](const KestuSkin& skin) { return skin.accent; });
    header->addWidget(_upload);
    column->addLayout(header);

    _card = new PlayerNowCard(this);
    column->addWidget(_card);

    _tabs = new SegmentedTabs(
        [] {
            const AppLocalizations& t = appStrings();
            return QStringList{t.musicTabTracks(), t.musicTabAlbums()};
        },
        _tab, [this](int tab) { setTab(tab); }, {}, this);
    _tabs->setObjectName(QStringLiteral("tabs"));
    column->addWidget(_tabs);

    _pages = new QStackedWidget(this);
    auto* tracksPage = new QWidget(_pages);
    auto* tracksColumn = new QVBoxLayout(tracksPage);
    tracksColumn->setContentsMargins(0, 0, 0, 0);
    InsetField::Options options;
    options.hintOf = [] { return appStrings().musicSearch(); };
    options.onChanged = [this](const QString&) { refreshTracks(); };
    _search = new InsetField(options, tracksPage);
    _search->setObjectName(QStringLiteral("search"));
    auto* searchIcon = new QAction(_search);
    _search->lineEdit()->addAction(searchIcon, QLineEdit::LeadingPosition);
    onSkinChange(searchIcon, [searchIcon, field = _search] {
        QPixmap icon(20, 20);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        paintIcon(p, Icons::search, QRectF(0, 0, 20, 20), 18, skinOf(field).subtext);
        p.end();
        searchIcon->setIcon(QIcon(icon));
    });
    tracksColumn->addWidget(_search);
    _empty = playerCentredText(tracksPage);
    _empty->setObjectName(QStringLiteral("empty"));
    tracksColumn->addWidget(_empty);
    _list = new PlayerTrackList(*this, tracksPage);
    _list->setObjectName(QStringLiteral("tracks"));
    tracksColumn->addWidget(_list, 1);
    _pages->addWidget(tracksPage);
    _albumsPage = new QWidget(_pages);
    auto* albumsColumn = new QVBoxLayout(_albumsPage);
    albumsColumn->setContentsMargins(0, 0, 0, 0);
    _pages->addWidget(_albumsPage);
    column->addWidget(_pages, 1);

    connect(&MusicLibrary::instance(), &ChangeNotifier::changed, this, [this] {
        _keys.clear();
        refreshTracks();
    });
    connect(&nowPlaying(), &ChangeNotifier::changed, _list->viewport(), qOverload<>(&QWidget::update));
    onLanguageChange(this, [this] {
        refreshHeader();
        refreshTracks();
        refreshAlbums();
    });
    refreshHeader();
    refreshTracks();
    refreshAlbums();
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        if (searchShown()) {
            setTab(0);
            _search->lineEdit()->setFocus(Qt::ShortcutFocusReason);
        }
    });
    runLogged(open(), QStringLiteral("player"));
}

PlayerApp::~PlayerApp() = default;

QCoro::Task<void> PlayerApp::open()
{
    QPointer<PlayerApp> self(this);
    MusicLibrary& library = MusicLibrary::instance();
    co_await library.ensureLoaded();
    // Every opening shows a fresh library.
    co_await library.load();
    if (!self)
        co_return;
    try {
        auto asking = api::myAlbums(session().api());
        std::vector<Album> albums = co_await asking;
        if (self) {
            self->_albums = std::move(albums);
            self->refreshAlbums();
        }
    } catch (...) {
        // The grid keeps its spinner until the next opening.
    }
}

void PlayerApp::setTab(int tab)
{
    _tab = tab;
    _tabs->setSelected(tab);
    _pages->setCurrentIndex(tab);
}

QAbstractScrollArea* PlayerApp::trackList() const { return _list; }

bool PlayerApp::searchShown() const { return !_search->isHidden(); }

void PlayerApp::refreshHeader()
{
    const AppLocalizations& t = appStrings();
    _title->setText(t.appPlayerName());
    _upload->setToolTip(t.musicUpload());
    _uploadingLabel->setText(_uploading.value_or(QString()));
    _uploadingLabel->setVisible(_uploading.has_value());
    if (_uploading)
        _upload->setOnTap({});
    else
        _upload->setOnTap([this] { upload(); });
}

void PlayerApp::refreshTracks()
{
    const MusicLibrary& library = MusicLibrary::instance();
    const std::vector<Attachment>& all = library.tracks();
    // The field goes when the library shrinks, but its text still filters.
    _search->setVisible(all.size() > std::size_t(kPlayerSearchAbove));
    if (_keys.size() != all.size()) {
        _keys.clear();
        _keys.reserve(all.size());
        for (const Attachment& track : all)
            _keys.push_back(playerSearchKey(track));
    }
    _shown = playerShownTracks(all, _search->text(), &_keys);
    _empty->setText(appStrings().musicLibraryEmpty());
    _empty->setVisible(all.empty() && library.loaded());
    _list->setVisible(!all.empty());
    _list->setTracks(_shown);
}

void PlayerApp::refreshAlbums()
{
    auto* column = static_cast<QVBoxLayout*>(_albumsPage->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _grid = nullptr;
    if (!_albums) {
        auto* spinner = new Spinner(28, _albumsPage);
        spinner->setObjectName(QStringLiteral("albums loading"));
        column->addWidget(spinner);
        column->addStretch(1);
    } else if (_albums->empty()) {
        auto* none = playerCentredText(_albumsPage);
        none->setObjectName(QStringLiteral("no albums"));
        none->setText(appStrings().musicNoAlbums());
        column->addWidget(none);
        column->addStretch(1);
    } else {
        auto* scroll = new QScrollArea(_albumsPage);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
        _grid = new PlayerAlbumGrid(*_albums, scroll);
        scroll->setWidget(_grid);
        scroll->viewport()->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
    }
}

void PlayerApp::tapRow(int row)
{
    if (row < 0 || row >= int(_shown.size()))
        return;
    const Attachment& track = _shown[std::size_t(row)];
    const auto& item = nowPlaying().item();
    if (item && item->id == track.id()) {
        runLogged(nowPlaying().toggle(), QStringLiteral("player toggle"));
        return;
    }
    runLogged(MusicQueue::instance().play(_shown, row), QStringLiteral("player play"));
}

void PlayerApp::upload()
{
    if (_uploading)
        return;
    QPointer<PlayerApp> self(this);
    runLogged(
        [](QPointer<PlayerApp> self) -> QCoro::Task<void> {
            try {
                auto uploading = MusicLibrary::instance().uploadPicked([self](int index, int count) {
                    if (!self)
                        return;
                    self->_uploading = appStrings().musicUploadingTrack(index + 1, count);
                    self->refreshHeader();
                });
                const int count = co_await uploading;
                if (count > 0)
                    showAppToast(appStrings().musicAddedToLibrary());
            } catch (const std::exception& e) {
                showAppToast(QString::fromUtf8(e.what()));
            }
            if (self) {
                self->_uploading.reset();
                self->refreshHeader();
            }
        }(self),
        QStringLiteral("player upload"));
}

void PlayerApp::remove(const Attachment& track)
{
    runLogged(
        [](std::uint64_t id) -> QCoro::Task<void> {
            try {
                auto removing = MusicLibrary::instance().remove(id);
                co_await removing;
            } catch (const std::exception& e) {
                showAppToast(QString::fromUtf8(e.what()));
            }
        }(track.id()),
        QStringLiteral("player remove"));
}

void PlayerApp::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && _tab == 0) {
        _list->setFocus();
        QCoreApplication::sendEvent(_list, event);
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* buildPlayerApp(QWidget*, const QVariant&) { return new PlayerApp; }

void registerPlayerApp() { registerAppBuilder(QStringLiteral("player"), buildPlayerApp); }

}  // namespace kestu
