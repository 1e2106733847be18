/*
 * Shows one album in a bottom sheet that can be dragged, and plays it through the shared music
 * queue. showAlbum() puts an AlbumSheet over the window and waits for its answer, while the
 * AlbumView inside first draws the summary it was given and then fetches the whole album by id.
 * State changes such as a finished load, shuffle, repeat or language go through rebuild(), which
 * makes the content anew on the next turn of the event loop. Playback is not owned here: taps
 * start, toggle or skip the queue, and nowPlaying() reports back, after which showPlayback()
 * changes just the marks that differ. The view reports drags of its handle as signals, and the
 * sheet turns them into a height or a close.
 */
#include "app/music/albums/album_screen.h"

#include <algorithm>
#include <chrono>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/music/album_art.h"
#include "app/music/music_library.h"
#include "app/music/music_queue.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/playback/now_playing.h"
#include "app/reviews/review_editor.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

constexpr Icon albumShuffleIcon{0xe043};
constexpr Icon albumPreviousIcon{0xe045};
constexpr Icon albumNextIcon{0xe044};
constexpr Icon albumRepeatIcon{0xe040};
constexpr Icon albumRepeatOneIcon{0xe041};
constexpr Icon albumEqualiserIcon{0xe01d};
constexpr Icon albumPauseIcon{0xe034};
constexpr Icon albumLibraryAddIcon{0xe02e};
// Share of the height the sheet opens with, and also the ceiling when it is dragged up.
constexpr double kAlbumSheetShare = 0.94;
// A drag that brings the share down to this value or lower closes the sheet instead of resizing
// it.
constexpr double kAlbumSheetLeast = 0.5;

// Callers give the unscaled size; textPx() turns it into the pixels actually used.
QFont albumFont(int pixels, int weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(textPx(pixels));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Titles and artists are free text, so the format is fixed to plain: angle brackets in a title
// show as typed instead of being parsed as rich text. The colour comes as a pointer to a skin
// member rather than a value, so followSkinText() can look it up in whichever skin applies.
QLabel* albumLabel(const QString& text, int pixels, int weight, QColor KestuSkin::*colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(albumFont(pixels, weight));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    followSkinText(label, colour);
    return label;
}

// The accent of an album: the second of its sleeve colours.
QColor albumAccent(const QString& title) { return sleeveColors(title)[1]; }

// One track: its number or the playing mark, the title, the length, and a
// hairline under it; a tap anywhere on the row.
class AlbumTrackRow : public Pressable {
public:
    // The row keeps its own copy of the track and takes the album title, not a colour, because the
    // accent is worked out from the title at each paint.
    AlbumTrackRow(Attachment track, int index, QString accentOf, QWidget* parent)
        : Pressable(parent)
        , _track(std::move(track))
        , _index(index)
        , _accentOf(std::move(accentOf))
    {
        setFixedHeight(48);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(trackTitle(_track));
    }
    // Returns early when nothing differs, so callers may repeat a mark without causing a repaint.
    // `playing` shows only on the current row; on the others the number is drawn whatever it says.
    void setMark(bool current, bool playing)
    {
        if (_current == current && _playing == playing)
            return;
        _current = current;
        _playing = playing;
        update();
    }
    bool current() const { return _current; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        const QColor accent = albumAccent(_accentOf);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The number column is 36 wide and 8 from the leading edge. Painting is not mirrored by
        // Qt, so each box here is computed for both directions by hand.
        const QRectF lead = rtl ? QRectF(width() - 44, 0, 36, height()) : QRectF(8, 0, 36, height());
        if (_current) {
            // The icon tells the state: the equaliser while the track sounds, the pause sign while
            // it is current but halted. The big play button uses the pause sign the other way
            // round, for what a tap will do.
            paintIcon(p, _playing ? albumEqualiserIcon : albumPauseIcon, lead, 20, accent);
        } else {
            p.setFont(albumFont(14));
            p.setPen(skin.subtext);
            p.drawText(lead, Qt::AlignCenter, QString::number(_index + 1));
        }
        const QString length = trackLength(_track);
        p.setFont(albumFont(13));
        // The 8 added here is slack beside the text; with no known length the column shrinks to
        // nothing and the title gets the space.
        const double lengthWidth = length.isEmpty() ? 0 : QFontMetricsF(p.font()).horizontalAdvance(length) + 8;
        const QRectF lengthBox = rtl ? QRectF(8, 0, lengthWidth, height())
                                     : QRectF(width() - 8 - lengthWidth, 0, lengthWidth, height());
        if (!length.isEmpty()) {
            p.setPen(skin.subtext);
            p.drawText(lengthBox, Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight), length);
        }
        const QFont titleFont = albumFont(15, _current ? QFont::Bold : QFont::Normal);
        p.setFont(titleFont);
        p.setPen(_current ? accent : skin.text);
        const double start = 52;
        // What is left between the number column and the length. In a row 400 wide with a
        // lengthWidth of 40, room is 400 - 52 - 8 - 40 - 8 = 292, so the title runs from 52 to 344
        // and the length box starts at 352. The clamp keeps a very narrow row from giving a
        // negative width to the box and to elidedText().
        const double room = std::max(0.0, width() - start - 8 - lengthWidth - 8);
        const QRectF titleBox = rtl ? QRectF(width() - start - room, 0, room, height()) : QRectF(start, 0, room, height());
        p.drawText(titleBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                   QFontMetricsF(titleFont).elidedText(trackTitle(_track), Qt::ElideRight, room));
        p.fillRect(QRectF(0, height() - 1, width(), 1), skin.hairline);
    }

private:
    Attachment _track;
    int _index;
    QString _accentOf;
    bool _current = false;
    bool _playing = false;
};

// The big round play button filled with the album's accent.
class AlbumPlayButton : public Pressable {
public:
    AlbumPlayButton(QString accentOf, QWidget* parent)
        : Pressable(parent)
        , _accentOf(std::move(accentOf))
    {
        setCircle(true);
        setFixedSize(62, 62);
        setCursor(Qt::PointingHandCursor);
    }
    void setPlaying(bool playing)
    {
        _playing = playing;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(albumAccent(_accentOf));
        p.drawEllipse(QRectF(rect()));
        paintIcon(p, _playing ? albumPauseIcon : Icons::playArrow, QRectF(rect()), 34, Qt::white);
    }

private:
    QString _accentOf;
    bool _playing = false;
};

// The sheet that holds the view: a bottom card over the dimmed window,
// dragged by the view's handle and closed when dragged to half.
class AlbumSheet : public WindowModal {
public:
    // Builds the whole card before open() is called on the last line, so the sheet appears with
    // its view and its drag handling in place.
    AlbumSheet(QWidget* window, std::int64_t id, AlbumCardData summary)
        : WindowModal(window, albumSheetLook(), 0)
    {
        setObjectName(QStringLiteral("album sheet"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(card());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        // Made without a parent because setWidget() hands it to the scroll area, which then owns
        // and deletes it.
        _view = new AlbumView(id, std::move(summary));
        scroll->setWidget(_view);
        // These two calls must stay after setWidget(), which switches the widget's own background
        // filling on; done earlier, the view would cover the card's background again.
        scroll->viewport()->setAutoFillBackground(false);
        _view->setAutoFillBackground(false);
        column->addWidget(scroll);
        // `dy` is the distance from where the press began, not from the last move, so the share at
        // the start of the drag is noted once and each step is computed from it. With a height of
        // 800 and a start of 0.94, dragging down 200 gives 0.94 - 0.25 = 0.69, and the sheet
        // closes from about 352 on. Dragging up gives a negative `dy`, which the minimum holds at
        // the opening share. The max() guards the division against a height of zero.
        connect(_view, &AlbumView::handleDragged, this, [this](double dy) {
            if (!_dragging) {
                _dragging = true;
                _startShare = heightShare();
            }
            const double share = std::min(kAlbumSheetShare, _startShare - dy / std::max(1, height()));
            if (share <= kAlbumSheetLeast) {
                answer(0);
                return;
            }
            setHeightShare(share);
        });
        // Ends the drag, so the next one takes its starting share from the height the sheet has by
        // then.
        connect(_view, &AlbumView::handleReleased, this, [this] { _dragging = false; });
        open();
    }
    AlbumView* view() const { return _view; }

private:
    static Look albumSheetLook()
    {
        Look look;
        look.atBottom = true;
        look.maxWidth = 680;
        look.radius = 18;
        look.heightShare = kAlbumSheetShare;
        return look;
    }

    AlbumView* _view;
    bool _dragging = false;
    double _startShare = kAlbumSheetShare;
};

}  // namespace

// Returns a reference to the stored function, so assigning to it replaces the clock for all views.
// playPause() calls it, hence the double parentheses there, to choose the first track of a
// shuffled play.
std::function<std::int64_t()>& AlbumView::microsNow()
{
    static std::function<std::int64_t()> now = [] {
        return std::int64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
    };
    return now;
}

// One generator shared by all views and seeded once from the system; since a reference is
// returned, a caller can reseed it to get a repeatable order.
std::mt19937& AlbumView::shuffleSource()
{
    static std::mt19937 source{std::random_device{}()};
    return source;
}

// The first rebuild() is only queued, so it draws whatever is known when the event loop next runs:
// usually the summary with a spinner, until load() finishes and queues another.
AlbumView::AlbumView(std::int64_t id, AlbumCardData summary, QWidget* parent)
    : QWidget(parent)
    , _id(id)
    , _summary(std::move(summary))
{
    setObjectName(QStringLiteral("album view"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(20, 8, 20, 24);
    _column->setSpacing(0);
    // The controller tells of every step; the view is made again only when
    // what it shows of playback changes.
    connect(&nowPlaying(), &ChangeNotifier::changed, this, [this] {
        if (std::pair(current(), playing()) != _shownPlayback)
            showPlayback();
    });
    onLanguageChange(this, [this] { rebuild(); });
    rebuild();
    runLogged(load(), QStringLiteral("album"));
}

AlbumView::~AlbumView() = default;

// Ends in one of two states: `_album` filled, or `_missing` set. A thrown error and an answer
// without an album are treated alike, and neither is tried again by this view.
QCoro::Task<void> AlbumView::load()
{
    QPointer<AlbumView> self(this);
    std::optional<Album> album;
    bool failed = false;
    try {
        auto fetching = api::album(session().api(), std::uint64_t(_id));
        album = co_await fetching;
    } catch (...) {
        failed = true;
    }
    // The view may have been destroyed while the request was under way, so no member may be
    // touched before this check. The results are held in locals until then for the same reason.
    if (!self)
        co_return;
    if (failed || !album)
        _missing = true;
    else
        _album = std::move(album);
    rebuild();
}

// The index of the playing track in this album, or -1 while the album is not loaded, nothing is
// playing or the track is not in it. The match is by track id, so a track started from somewhere
// else also counts as current here. If an id occurs twice, the first place wins.
int AlbumView::current() const
{
    const auto& item = nowPlaying().item();
    if (!_album || !item)
        return -1;
    for (int i = 0; i < _album->tracks_size(); ++i)
        if (_album->tracks(i).id() == item->id)
            return i;
    return -1;
}

// Music that sounds from outside this album gives false, because current() is then -1.
bool AlbumView::playing() const { return current() >= 0 && nowPlaying().isPlaying(); }

// Affects the next playFrom() only; a queue that is already running keeps its order. The rebuild
// is there to give the button its new tint.
void AlbumView::toggleShuffle()
{
    _shuffle = !_shuffle;
    rebuild();
}

// Hands the whole album to the queue and starts at `index`, ignoring an index outside the track
// list. The tracks are copied, so shuffling never disturbs the order of the rows.
void AlbumView::playFrom(int index)
{
    if (!_album || index < 0 || index >= _album->tracks_size())
        return;
    std::vector<Attachment> tracks(_album->tracks().begin(), _album->tracks().end());
    int start = index;
    if (_shuffle) {
        // The chosen track must sound first even when shuffled, so it is copied out before erase()
        // shifts the others, and put back in front. With five tracks and index 3, the tracks 0, 1,
        // 2 and 4 are shuffled, 3 goes before them and `start` becomes 0.
        const Attachment first = tracks[std::size_t(index)];
        tracks.erase(tracks.begin() + index);
        std::shuffle(tracks.begin(), tracks.end(), shuffleSource());
        tracks.insert(tracks.begin(), first);
        start = 0;
    }
    runLogged(MusicQueue::instance().play(std::move(tracks), start), QStringLiteral("album play"));
}

// Toggles when the playing track belongs to this album, and otherwise starts the album from the
// top or, with shuffle on, from a track picked by the clock.
void AlbumView::playPause()
{
    if (current() >= 0) {
        runLogged(nowPlaying().toggle(), QStringLiteral("album toggle"));
        return;
    }
    // Also keeps the remainder below from dividing by a track count of zero.
    if (!_album || _album->tracks_size() == 0)
        return;
    const int count = _album->tracks_size();
    // For a clock value ending in 457 and an album of 12 tracks, 457 % 12 = 1, so the second track
    // starts; playFrom() then shuffles the rest behind it.
    const int start = _shuffle ? int((microsNow()() % 1000) % count) : 0;
    playFrom(start);
}

// Tapping the current row pauses or resumes it; starting it through playFrom() would replace the
// queue. Rows pass indexes from 0 up, so the -1 of current() never matches a tap.
void AlbumView::tapTrack(int index)
{
    if (index == current())
        runLogged(nowPlaying().toggle(), QStringLiteral("album toggle"));
    else
        playFrom(index);
}

// Steps from off to all, to one and back to off. The mode lives in the shared queue, not in this
// view, and the rebuild is needed because the button's icon and tint are chosen while it is being
// made.
void AlbumView::cycleRepeat()
{
    MusicQueue& queue = MusicQueue::instance();
    switch (queue.loop()) {
    case LoopMode::off:
        queue.setLoop(LoopMode::all);
        break;
    case LoopMode::all:
        queue.setLoop(LoopMode::one);
        break;
    case LoopMode::one:
        queue.setLoop(LoopMode::off);
        break;
    }
    rebuild();
}

void AlbumView::keep()
{
    if (!_album)
        return;
    std::vector<Attachment> tracks(_album->tracks().begin(), _album->tracks().end());
    QPointer<AlbumView> self(this);
    // The lambda is a coroutine and outlives this statement, while the lambda object does not. Its
    // data therefore comes in as parameters, which are stored in the coroutine's frame; captures
    // would dangle after the first suspension. Adding goes on if the view is closed meanwhile, and
    // only the toast is dropped.
    runLogged(
        [](QPointer<AlbumView> self, std::vector<Attachment> tracks) -> QCoro::Task<void> {
            try {
                auto adding = MusicLibrary::instance().add(std::move(tracks));
                co_await adding;
                if (self)
                    showAppToast(appStrings().musicAddedToLibrary());
            } catch (const std::exception& e) {
                if (self)
                    showAppToast(QString::fromUtf8(e.what()));
            }
        }(self, std::move(tracks)),
        QStringLiteral("album keep"));
}

// rebuild() only queues the work, so the base class still handles the event before any widget is
// replaced.
void AlbumView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        rebuild();
    QWidget::changeEvent(event);
}

// Watches the handle made by rebuild(), and turns press, move and release into the two signals the
// sheet listens to. Events handled here are consumed; moves without the left button go on to the
// base class.
bool AlbumView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _handle) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Global coordinates are needed because the handle itself moves as the sheet changes
            // height; a position relative to the handle would shift with every step of the drag.
            _dragY = static_cast<QMouseEvent*>(event)->globalPosition().y();
            return true;
        }
        if (event->type() == QEvent::MouseMove && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            Q_EMIT handleDragged(static_cast<QMouseEvent*>(event)->globalPosition().y() - _dragY);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            Q_EMIT handleReleased();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AlbumView::rebuild()
{
    // Several changes in one turn of the event loop make the view once.
    if (_rebuildQueued)
        return;
    _rebuildQueued = true;
    // The delay also lets a button's tap handler finish before its button is replaced. Passing
    // `this` as the context drops the call if the view is destroyed first. State is read when the
    // timer fires, so changes made after the request are included.
    QTimer::singleShot(0, this, [this] {
        _rebuildQueued = false;
        // Must match what is drawn below, since later playback changes are compared with it to
        // decide whether anything needs updating.
        _shownPlayback = {current(), playing()};
        // These point into the old content, so they are cleared before it goes. A null
        // `_playButton` also tells showPlayback() that there are no controls to update, as while
        // loading.
        _rows.clear();
        _playButton = nullptr;
        _previous = _next = nullptr;
        if (_content) {
            // deleteLater() leaves the old content alive for a while; hiding it takes it out of
            // the layout at once, so the old and the new are not shown together.
            _content->hide();
            _content->deleteLater();
        }
        _content = new QWidget(this);
        _content->setObjectName(QStringLiteral("album content"));
        auto* column = new QVBoxLayout(_content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        const AppLocalizations& t = appStrings();
        // The loaded album replaces the summary as soon as it is there. When loading failed, the
        // summary still fills the cover, title and byline above the notice.
        const AlbumCardData shown = _album ? AlbumCardData::of(*_album) : _summary;

        _handle = new QWidget(_content);
        _handle->setObjectName(QStringLiteral("handle"));
        _handle->setFixedHeight(22);
        _handle->setCursor(Qt::SizeVerCursor);
        _handle->installEventFilter(this);
        auto* bar = new QWidget(_handle);
        bar->setFixedSize(40, 4);
        bar->move(0, 9);
        followSkinStyle(bar, [](const KestuSkin& skin) {
            return QStringLiteral("background: %1; border-radius: 2px;").arg(skin.subtext.name(QColor::HexArgb));
        });
        auto* handleRow = new QHBoxLayout(_handle);
        // The margins of 9 above and below the bar of 4 add up to the handle's fixed height of 22.
        handleRow->setContentsMargins(0, 9, 0, 9);
        handleRow->addStretch(1);
        handleRow->addWidget(bar);
        handleRow->addStretch(1);
        column->addWidget(_handle);
        column->addSpacing(8);

        auto* cover = new AlbumCover(shown, 220, 18, true, _content);
        cover->setObjectName(QStringLiteral("cover"));
        column->addWidget(cover, 0, Qt::AlignHCenter);
        column->addSpacing(16);
        auto* title = albumLabel(shown.title, 24, QFont::ExtraBold, &KestuSkin::text, _content);
        title->setObjectName(QStringLiteral("title"));
        column->addWidget(title);
        // Either part may be absent: without an artist only the year shows, without the separator,
        // and a year of 0 counts as not given.
        QStringList byline;
        if (!shown.artist.isEmpty())
            byline << shown.artist;
        if (shown.year > 0)
            byline << QString::number(shown.year);
        auto* by = albumLabel(byline.join(QStringLiteral(" · ")), 15, QFont::Normal, &KestuSkin::subtext, _content);
        by->setObjectName(QStringLiteral("byline"));
        column->addSpacing(4);
        column->addWidget(by);
        // This line is worked out from the tracks themselves, so it has to wait for the loaded
        // album.
        if (_album) {
            const std::vector<Attachment> tracks(_album->tracks().begin(), _album->tracks().end());
            auto* summary = albumLabel(albumSummary(t, tracks), 12, QFont::Normal, &KestuSkin::subtext, _content);
            summary->setObjectName(QStringLiteral("summary"));
            column->addSpacing(4);
            column->addWidget(summary);
        }
        column->addSpacing(18);

        // `_missing` is tested first because `_album` is empty in that state too; the other order
        // would show the spinner forever after a failed load.
        if (_missing) {
            auto* gone = albumLabel(t.musicAlbumGone(), 15, QFont::Normal, &KestuSkin::subtext, _content);
            gone->setObjectName(QStringLiteral("gone"));
            column->addWidget(gone);
        } else if (!_album) {
            auto* spinner = new Spinner(28, _content);
            spinner->setObjectName(QStringLiteral("loading"));
            column->addWidget(spinner);
        } else {
            const QString accentOf = shown.title;
            const int now = current();
            const bool sounding = playing();
            auto* controls = new QHBoxLayout;
            controls->setSpacing(10);
            controls->addStretch(1);
            auto* shuffle = new IconButton(albumShuffleIcon, 44, _content);
            shuffle->setObjectName(QStringLiteral("shuffle"));
            shuffle->setToolTip(t.musicShuffle());
            // The tint function holds copies of the values, so it can be called later without the
            // view, but a change of shuffle shows only after a rebuild.
            const bool shuffled = _shuffle;
            shuffle->setTint([shuffled, accentOf](const KestuSkin& skin) {
                return shuffled ? albumAccent(accentOf) : skin.subtext;
            });
            shuffle->setOnTap([this] { toggleShuffle(); });
            auto* previous = new IconButton(albumPreviousIcon, 56, _content);
            previous->setObjectName(QStringLiteral("previous"));
            // Skipping moves the shared queue, so the tap is given only while a track of this
            // album is current; otherwise the button would skip in music started elsewhere. It
            // follows the queue's order, which after a shuffled start differs from the rows.
            // showPlayback() has to keep to the same rule.
            if (now >= 0)
                previous->setOnTap([] { runLogged(MusicQueue::instance().skip(-1), QStringLiteral("album skip")); });
            auto* play = new AlbumPlayButton(accentOf, _content);
            play->setObjectName(QStringLiteral("play"));
            play->setPlaying(sounding);
            play->setOnTap([this] { playPause(); });
            auto* next = new IconButton(albumNextIcon, 56, _content);
            next->setObjectName(QStringLiteral("next"));
            if (now >= 0)
                next->setOnTap([] { runLogged(MusicQueue::instance().skip(1), QStringLiteral("album skip")); });
            const LoopMode loop = MusicQueue::instance().loop();
            auto* repeat = new IconButton(loop == LoopMode::one ? albumRepeatOneIcon : albumRepeatIcon, 44, _content);
            repeat->setObjectName(QStringLiteral("repeat"));
            repeat->setToolTip(t.musicRepeat());
            repeat->setTint([loop, accentOf](const KestuSkin& skin) {
                return loop == LoopMode::off ? skin.subtext : albumAccent(accentOf);
            });
            repeat->setOnTap([this] { cycleRepeat(); });
            for (QWidget* w : {static_cast<QWidget*>(shuffle), static_cast<QWidget*>(previous),
                               static_cast<QWidget*>(play), static_cast<QWidget*>(next),
                               static_cast<QWidget*>(repeat)})
                controls->addWidget(w, 0, Qt::AlignVCenter);
            controls->addStretch(1);
            column->addLayout(controls);
            column->addSpacing(14);
            // Kept for showPlayback(); `_content` owns the widgets, and the next rebuild clears
            // these pointers before deleting it.
            _playButton = play;
            _previous = previous;
            _next = next;
            _rows.clear();
            for (int i = 0; i < _album->tracks_size(); ++i) {
                auto* row = new AlbumTrackRow(_album->tracks(i), i, accentOf, _content);
                _rows.push_back(row);
                row->setObjectName(QStringLiteral("track%1").arg(i));
                row->setMark(i == now, i == now && sounding);
                row->setOnTap([this, i] { tapTrack(i); });
                column->addWidget(row);
            }
            const QString credits = QString::fromStdString(_album->credits());
            if (!credits.isEmpty()) {
                column->addSpacing(20);
                auto* heading = new QLabel(t.musicCredits().toUpper(), _content);
                heading->setFont(albumFont(12, QFont::Bold));
                followSkinText(heading, &KestuSkin::subtext);
                column->addWidget(heading);
                column->addSpacing(6);
                auto* text = new QLabel(credits, _content);
                text->setObjectName(QStringLiteral("credits"));
                // Credits are free text, so they are shown exactly as typed, with markup
                // characters left alone.
                text->setTextFormat(Qt::PlainText);
                text->setWordWrap(true);
                text->setFont(albumFont(14));
                followSkinText(text, &KestuSkin::text);
                column->addWidget(text);
            }
            column->addSpacing(20);
            auto* actions = new QHBoxLayout;
            actions->setSpacing(10);
            actions->addStretch(1);
            auto* keepButton = new PanelButton(t.musicAddToLibrary(), [this] { keep(); }, false,
                                               albumLibraryAddIcon, _content);
            keepButton->setObjectName(QStringLiteral("keep"));
            // Title and year are copied now, so the tap does not depend on `_album` later. As in
            // keep(), the coroutine gets them as parameters rather than captures.
            const QString reviewTitle = QString::fromStdString(_album->title());
            const int reviewYear = _album->year();
            auto* review = new PanelButton(
                t.reviewWrite(),
                [this, reviewTitle, reviewYear] {
                    runLogged(
                        [](QPointer<QWidget> at, QString title, int year) -> QCoro::Task<void> {
                            if (!at)
                                co_return;
                            auto editing = showReviewEditor(at, std::nullopt, QStringLiteral("music"), title, year);
                            co_await editing;
                        }(this, reviewTitle, reviewYear),
                        QStringLiteral("album review"));
                },
                false, Icons::rateReview, _content);
            review->setObjectName(QStringLiteral("review"));
            actions->addWidget(keepButton);
            actions->addWidget(review);
            actions->addStretch(1);
            column->addLayout(actions);
        }
        // The scroll area stretches the view to at least its own height, and this takes up the
        // surplus so that short content stays at the top.
        column->addStretch(1);
        // Adding the finished content to the layout is also what makes it visible, since a child
        // created under a widget already on screen stays hidden until shown.
        _column->addWidget(_content);
    });
}

// Without controls, or with a rebuild already waiting, it leaves the work to rebuild(), which
// reads the playback state afresh.
void AlbumView::showPlayback()
{
    // Only the marks change: the old and the new current row, the big
    // button and whether previous and next act.
    if (!_playButton || _rebuildQueued)
        return rebuild();
    const auto [was, wasPlaying] = _shownPlayback;
    const int now = current();
    const bool sounding = playing();
    _shownPlayback = {now, sounding};
    // Going from track 2 to track 3 clears row 2 and marks row 3. On a pause both values are the
    // same, and the second setMark() returns early. A value of -1 stands for no row and is
    // skipped. The cast holds because rebuild() puts only AlbumTrackRow objects in `_rows`.
    for (int i : {was, now})
        if (i >= 0 && i < int(_rows.size()))
            static_cast<AlbumTrackRow*>(_rows[std::size_t(i)])->setMark(i == now, i == now && sounding);
    static_cast<AlbumPlayButton*>(_playButton)->setPlaying(sounding);
    // The skip taps change only when playback enters or leaves this album; a step from one of its
    // tracks to another keeps them.
    if ((was >= 0) != (now >= 0)) {
        if (now >= 0) {
            _previous->setOnTap([] { runLogged(MusicQueue::instance().skip(-1), QStringLiteral("album skip")); });
            _next->setOnTap([] { runLogged(MusicQueue::instance().skip(1), QStringLiteral("album skip")); });
        } else {
            _previous->setOnTap({});
            _next->setOnTap({});
        }
    }
}

// Finishes when the sheet is answered, for instance by dragging it down, and does nothing without
// a window. `context` is used only before the wait, so it may be destroyed while the sheet is
// open.
QCoro::Task<void> showAlbum(QWidget* context, std::int64_t id, AlbumCardData summary)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return;
    QPointer<AlbumSheet> sheet = new AlbumSheet(window, id, std::move(summary));
    co_await qCoro(sheet.data(), &WindowModal::answered);
}

AlbumView* openAlbumViewOf(QWidget* window)
{
    if (!window)
        return nullptr;
    // AlbumSheet declares no Q_OBJECT, so it is searched for as a WindowModal under the object
    // name set in its constructor; the two strings must stay equal. Hidden sheets are passed over,
    // and the result is null when no visible one holds a view.
    for (auto* sheet : window->findChildren<WindowModal*>(QStringLiteral("album sheet")))
        if (sheet->isVisible())
            if (auto* view = sheet->findChild<AlbumView*>())
                return view;
    return nullptr;
}

}  // namespace kestu
