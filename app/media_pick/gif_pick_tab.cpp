/*
 * Searches for GIFs, paints the results as a scrolling grid and turns a tapped one into a local
 * file for the tab's owner. The tab holds the state (results, error, page, the cell being
 * fetched), and the cell view reads it through the getters at each paint, so a change shows once
 * refresh has run. Typing, Enter and scrolling end in load, where the newest search number wins.
 * Load and pick are coroutines that may outlive the tab, so after a wait they test a QPointer to
 * it before touching a member.
 */
#include "app/media_pick/gif_pick_tab.h"

#include <utility>

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryFile>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/emotes/net_picture.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {
constexpr int gifGap = 4;
constexpr int gifColumns = 3;

// The rounded box around the search field, with the search symbol before it.
class GifSearchBox : public QWidget {
public:
    // Takes the field over as its child. The left margin of 40 keeps the text clear of the search
    // symbol, which is drawn between 12 and 34.
    GifSearchBox(QLineEdit* field, QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(40);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(40, 0, 14, 0);
        field->setParent(this);
        field->setFrame(false);
        row->addWidget(field);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.inset);
        // Half a pixel in on each side keeps the outline sharp and inside the widget; a radius of
        // half the height makes the ends round.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        paintIcon(p, Icons::search, QRectF(12, 0, 22, height()), 20, skin.subtext);
    }
};

}  // namespace

// The results, painted: three columns of rounded previews, a dimmed cell
// while its GIF downloads, and one more cell with a spinner while loading.
class GifCells : public QAbstractScrollArea {
public:
    explicit GifCells(GifPickTab* tab)
        : QAbstractScrollArea(tab)
        , _tab(tab)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setObjectName(QStringLiteral("gif cells"));
        verticalScrollBar()->setSingleStep(40);
        // This also fires when setRange pulls the value back, so onScroll can run in the middle of
        // a refresh.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _tab->onScroll(); });
    }
    // What two gaps leave, split in three: a viewport 608 wide gives (608 - 8) / 3 = 200. At least
    // 1, so a viewport not yet laid out gives no empty or negative cells.
    int side() const { return std::max(1, (viewport()->width() - gifGap * (gifColumns - 1)) / gifColumns); }
    int cellCount() const { return int(_tab->gifs().size()) + (_tab->loading() ? 1 : 0); }
    void relayout()
    {
        // Rounds up to whole rows: 25 cells give 27 / 3 = 9. With a side of 200, 24 cells make 8
        // rows of 204, 1632 in all, so a viewport 600 high scrolls to 1032.
        const int rows = (cellCount() + gifColumns - 1) / gifColumns;
        verticalScrollBar()->setRange(0, std::max(0, rows * (side() + gifGap) - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        viewport()->update();
    }
    // In viewport coordinates, with the scroll value taken off. Painting and hit testing share it,
    // so a tap lands on the cell that is seen there.
    QRect cellRect(int cell) const
    {
        const int s = side();
        return QRect((cell % gifColumns) * (s + gifGap), (cell / gifColumns) * (s + gifGap) -
                                                             verticalScrollBar()->value(),
                     s, s);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        relayout();
    }
    void scrollContentsBy(int, int) override { viewport()->update(); }
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const auto& gifs = _tab->gifs();
        for (int cell = 0; cell < cellCount(); ++cell) {
            const QRect r = cellRect(cell);
            if (r.bottom() < 0)
                continue;
            // Cells come in row order, so no later one can be visible either.
            if (r.top() > viewport()->height())
                break;
            QPainterPath clip;
            clip.addRoundedRect(r, 8, 8);
            // The one cell past the results stands for the page being loaded.
            if (cell >= gifs.size()) {
                paintSpinnerDots(p, r, skin.subtext);
                continue;
            }
            const Gif& gif = gifs[cell];
            const QString address = gif.preview.isEmpty() ? gif.proxyPreview : gif.preview;
            NetPicture* picture = netPictures().get(address, gifAuthHeaders(address));
            // Painting repeats, so without this list each pass would add another connection to the
            // same picture. An entry turns null when its picture is deleted.
            if (picture && !_watched.contains(picture)) {
                _watched << picture;
                connect(picture, &NetPicture::changed, viewport(), qOverload<>(&QWidget::update));
            }
            p.save();
            p.setClipPath(clip);
            const QImage frame = picture ? picture->frame() : QImage();
            if (!frame.isNull()) {
                // Covers the cell and lets the clip cut the excess: a 400 by 200 frame in a cell
                // of 200 keeps its size and loses 100 on either side.
                const QSize cover = frame.size().scaled(r.size(), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRect(r.center() - QPoint(cover.width() / 2, cover.height() / 2), cover), frame);
            } else {
                p.fillRect(r, skin.inset);
            }
            if (_tab->fetching() == cell) {
                p.fillRect(r, QColor(0, 0, 0, 110));
                paintSpinnerDots(p, r, Qt::white);
            }
            p.restore();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Stops at the results, so the loading cell can't be picked; a tap in a gap matches
        // nothing.
        for (int cell = 0; cell < _tab->gifs().size(); ++cell) {
            if (cellRect(cell).contains(event->position().toPoint())) {
                runLogged(_tab->pick(cell), QStringLiteral("gifs: picking"));
                return;
            }
        }
    }

private:
    static void paintSpinnerDots(QPainter& p, const QRect& r, const QColor& color)
    {
        // Qt counts arc angles in sixteenths of a degree: this starts at the top and runs 270
        // degrees, a ring with one quarter open.
        p.setPen(QPen(color, 2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(r.center().x() - 8, r.center().y() - 8, 16, 16), 90 * 16, 270 * 16);
    }

    GifPickTab* _tab;
    QList<QPointer<NetPicture>> _watched;
};

std::optional<QString> _writePickedGif(const QByteArray& bytes)
{
    // Our own folder (mode 0700), a fresh name opened exclusively: no other
    // user can plant or read the file.
    QDir().mkpath(appTempDir());
    QTemporaryFile file(appTempDir() + QStringLiteral("/gif-XXXXXX.gif"));
    // Otherwise the file would be deleted as this object goes out of scope, before the caller
    // could use it. The caller owns the file from here on.
    file.setAutoRemove(false);
    if (!file.open())
        return std::nullopt;
    // Written bytes may still sit in the buffer, so the flush is needed to notice a failure such
    // as a full disk here. A partial file is removed.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        return std::nullopt;
    }
    file.close();
    return file.fileName();
}

GifPickTab::GifPickTab(std::function<void(QStringList)> done, QWidget* parent)
    : QWidget(parent)
    , _done(std::move(done))
{
    setObjectName(QStringLiteral("gif tab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("gif search"));
    onLanguageChange(_field, [this] { _field->setPlaceholderText(appStrings().gifSearchHint()); });
    onSkinChange(_field, [this] {
        const KestuSkin& skin = skinOf(this);
        QPalette fieldColours = _field->palette();
        fieldColours.setColor(QPalette::Base, Qt::transparent);
        fieldColours.setColor(QPalette::Text, skin.text);
        fieldColours.setColor(QPalette::PlaceholderText, skin.subtext);
        _field->setPalette(fieldColours);
    });
    // textEdited reports only the user's own edits, so text set from code starts no search.
    connect(_field, &QLineEdit::textEdited, this, [this] { typed(); });
    connect(_field, &QLineEdit::returnPressed, this, [this] { submitted(); });
    column->addWidget(new GifSearchBox(_field, this));
    _message = new QLabel(this);
    _message->setObjectName(QStringLiteral("gif message"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    column->addWidget(_message, 1);
    _spinner = new Spinner(28, this);
    column->addWidget(_spinner, 1, Qt::AlignCenter);
    _cells = new GifCells(this);
    column->addWidget(_cells, 1);
    _credit = new QLabel(this);
    QFont small = _credit->font();
    small.setPixelSize(textPx(11));
    _credit->setFont(small);
    _credit->setAlignment(Qt::AlignCenter);
    column->addWidget(_credit);
    // Comes after the last widget is made, since refresh also writes to the credit label.
    refresh();
    runLogged(load(QString()), QStringLiteral("gifs: loading"));
}

GifPickTab::~GifPickTab()
{
    _debounce.stop();
    // The cells go first: their scrolling calls back into this tab, whose
    // members are gone by the time the base class deletes its children.
    delete std::exchange(_cells, nullptr);
}

void GifPickTab::typed()
{
    _debounce.stop();
    // Each keystroke restarts the wait and the text is read when it runs out, so c, a, t typed
    // quickly sends one search, for cat.
    _debounce.start(debounceMs, [this] { runLogged(load(_field->text().trimmed()), QStringLiteral("gifs: loading")); });
}

void GifPickTab::submitted()
{
    // A timer left running would repeat the search just after Enter.
    _debounce.stop();
    runLogged(load(_field->text().trimmed()), QStringLiteral("gifs: loading"));
}

// Page 1 replaces the results, a later page is added to them. The query is taken by value because
// it is still needed after the wait.
QCoro::Task<void> GifPickTab::load(QString query, int page)
{
    QPointer<GifPickTab> self = this;
    const int search = ++_search;
    _loading = true;
    _error.reset();
    refresh();
    try {
        auto searching = searchGifs(query, page);
        const GifResults results = co_await searching;
        // If ca is search 4 and cat is search 5, the answer to 4 finds _search at 5 and is
        // dropped. It leaves _loading alone, which now belongs to search 5. The pointer is tested
        // first, since _search goes with the tab.
        if (!self || search != _search)
            co_return;
        if (page == 1)
            _gifs = results.gifs;
        else
            _gifs += results.gifs;
        _lastQuery = query;
        _lastPage = page;
        // A short page is the last. When the results end exactly on a full page, one more request
        // follows and its empty answer ends the paging.
        _more = results.gifs.size() >= kGifPageSize;
        _attribution = results.attribution;
    } catch (const GifsUnavailable& e) {
        if (!self || search != _search)
            co_return;
        _error = e.reason();
    } catch (...) {
        if (!self || search != _search)
            co_return;
        _error = appStrings().errNoConnection();
    }
    // Cleared before refresh, which counts the cells with it and may call onScroll.
    _loading = false;
    refresh();
}

void GifPickTab::onScroll()
{
    // A load sets _loading before its first wait, so a burst of scroll events starts one request.
    // _cells is null while the cells are being built or destroyed.
    if (!_cells || _loading || !_more)
        return;
    const QScrollBar* bar = _cells->verticalScrollBar();
    // With a maximum of 1032 the next page is asked for once the value passes 732. It continues
    // the last answered query, as the field may hold newer text by now.
    if (bar->maximum() - bar->value() < pageEdge)
        runLogged(load(_lastQuery, _lastPage + 1), QStringLiteral("gifs: loading"));
}

QCoro::Task<void> GifPickTab::pick(int index)
{
    // One download at a time. An optional holding 0 still counts as set, so the first cell blocks
    // further taps too.
    if (_fetching || index < 0 || index >= _gifs.size())
        co_return;
    QPointer<GifPickTab> self = this;
    _fetching = index;
    refresh();
    // A copy, since a new search may replace _gifs during the download.
    const Gif gif = _gifs[index];
    try {
        auto fetching = gifBytes(gif.url.isEmpty() ? gif.proxyUrl : gif.url, gif.proxyUrl);
        const QByteArray bytes = co_await fetching;
        const std::optional<QString> file = _writePickedGif(bytes);
        // Caught below like a failed download: the cell is no longer dimmed and can be tapped
        // again.
        if (!file)
            throw std::runtime_error("the GIF could not be written");
        // Nobody is left to take the file over.
        if (!self) {
            QFile::remove(*file);
            co_return;
        }
        // _fetching stays set after a success, so further taps are ignored. No member is touched
        // after the callback, which may close the tab.
        if (_done)
            _done({*file});
    } catch (...) {
        if (self) {
            _fetching.reset();
            refresh();
        }
    }
}

void GifPickTab::refresh()
{
    if (!_cells)
        return;
    followSkinText(_message, &KestuSkin::subtext);
    followSkinText(_credit, &KestuSkin::subtext);
    _message->setText(_error.value_or(QString()));
    // Exactly one of message, spinner and cells is visible and takes the free space. Earlier
    // results stay in view during a new search; the spinner shows only when there are none.
    _message->setVisible(_error.has_value());
    _spinner->setVisible(!_error && _loading && _gifs.isEmpty());
    _cells->setVisible(!_error && !(_loading && _gifs.isEmpty()));
    _credit->setText(_attribution);
    _credit->setVisible(!_attribution.isEmpty());
    _cells->relayout();
}

}  // namespace kestu
