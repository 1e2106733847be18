/*
 * Shows a sheet with the screens and windows that can be shared and gives the chosen one's id back
 * to the awaiting caller. pickScreenSource creates a lister and a sheet, whose constructor opens
 * it and starts load. load lists the sources, has showList build the tiles and then fetches the
 * thumbnails one by one into them. A tap records the id and answers the sheet; that answer resumes
 * pickScreenSource and also sets _closed, which makes load stop at its next check. load can
 * outlast the sheet, so it looks at the sheet again after each wait.
 */
#include "app/screens/call/screen_picker.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr Icon pickerIconScreen{0xe30c};  // desktop_windows
constexpr Icon pickerIconWindow{0xe069};  // web_asset
// The sheet's possible answers; pickScreenSource returns an id for pickerChosen alone.
constexpr int pickerDismissed = 0;
constexpr int pickerChosen = 1;
constexpr int pickerGap = 12;
constexpr int pickerMargin = 16;
constexpr int pickerNameHeight = 24;
constexpr int pickerMaxWidth = 760;

// A source: its picture fitted whole above (or its kind's icon), its name
// on one line below.
class ScreenSourceTile : public Pressable {
public:
    ScreenSourceTile(platform::ScreenSource source, QWidget* parent)
        : Pressable(parent)
        , _source(std::move(source))
    {
        setBorderRadius(10);
        setCursor(Qt::PointingHandCursor);
        // tile() finds a tile by this name, so it has to stay the source's id.
        setObjectName(_source.id);
        setToolTip(_source.name);
    }
    void setPicture(const QByteArray& bytes)
    {
        // Bytes that cannot be decoded leave the pixmap null, and the tile goes on painting the
        // icon of its kind.
        _picture.loadFromData(bytes);
        setProperty("hasPicture", !_picture.isNull());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const KestuSkin& skin = skinOf(this);
        // Leaves a 4 px edge and the strip for the name: a tile of 200 x 137 has a picture box of
        // 192 x 105.
        const QRectF box(4, 4, width() - 8, height() - 8 - pickerNameHeight);
        QPainterPath frame;
        frame.addRoundedRect(box, 8, 8);
        QColor well = skin.text;
        well.setAlphaF(0.07);
        p.fillPath(frame, well);
        if (!_picture.isNull()) {
            // Scaled by the tighter side: 1920 x 1080 in a 192 x 105 box becomes about 187 x 105,
            // centred by the next step.
            QSizeF fitted = QSizeF(_picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
            const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                                fitted.width(), fitted.height());
            p.drawPixmap(target, _picture, QRectF(_picture.rect()));
        } else {
            paintIcon(p, _source.kind == platform::ScreenSourceKind::screen ? pickerIconScreen : pickerIconWindow, box,
                      40, skin.subtext);
        }
        QFont f = font();
        f.setPixelSize(textPx(13));
        p.setFont(f);
        p.setPen(skin.text);
        const QRectF nameBox(8, height() - pickerNameHeight - 2, width() - 16, pickerNameHeight);
        // A name too wide for the tile ends in an ellipsis; the tooltip has it in full.
        p.drawText(nameBox, Qt::AlignHCenter | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(_source.name, Qt::ElideRight, int(nameBox.width())));
    }

private:
    platform::ScreenSource _source;
    QPixmap _picture;
};

QString pickerKindWord(platform::ScreenSourceKind kind)
{
    return kind == platform::ScreenSourceKind::screen ? QStringLiteral("screen") : QStringLiteral("window");
}

}  // namespace

// Returns a reference so that a caller can put its own maker in place. While it is empty,
// pickScreenSource uses the platform's lister.
std::function<std::unique_ptr<platform::ScreenSourceLister>()>& screenSourceListers()
{
    static std::function<std::unique_ptr<platform::ScreenSourceLister>()> make;
    return make;
}

ScreenSourceSheet::ScreenSourceSheet(std::shared_ptr<platform::ScreenSourceLister> lister, QWidget* window)
    : WindowModal(window, {true, pickerMaxWidth, 22}, pickerDismissed)
    , _lister(std::move(lister))
{
    setObjectName(QStringLiteral("screen picker"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(pickerMargin, 14, pickerMargin, 18);
    column->setSpacing(12);
    auto* title = new QLabel(card());
    title->setObjectName(QStringLiteral("title"));
    onLanguageChange(title, [title] { title->setText(appStrings().voiceShareScreenPick()); });
    followSkinText(title, &KestuSkin::text);
    QFont f = title->font();
    f.setPixelSize(textPx(17));
    f.setWeight(QFont::Bold);
    title->setFont(f);
    column->addWidget(title);
    _spinner = new Spinner(24, card());
    column->addWidget(_spinner);
    _empty = new QLabel(card());
    _empty->setObjectName(QStringLiteral("empty"));
    onLanguageChange(_empty, [this] { _empty->setText(appStrings().voiceShareScreenNone()); });
    followSkinText(_empty, &KestuSkin::text);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setContentsMargins(0, 12, 0, 12);
    // Until showList runs, the spinner stands alone; the empty notice and the grid start out
    // hidden.
    _empty->hide();
    column->addWidget(_empty);
    _scroll = new QScrollArea(card());
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layOut sets the grid's size itself, so the scroll area must not stretch it.
    _scroll->setWidgetResizable(false);
    // The grid sits on the card's own surface.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    _grid = new QWidget;
    _grid->setObjectName(QStringLiteral("grid"));
    _grid->setAutoFillBackground(false);
    _scroll->setWidget(_grid);
    _scroll->hide();
    column->addWidget(_scroll);
    // Connected before the sheet opens and load starts, so that no answer can be missed.
    connect(this, &WindowModal::answered, this, [this] { _closed = true; });
    open();
    // load gets a guarded pointer and its own share of the lister, so neither the sheet's end nor
    // its members' matters to a request still under way.
    runLogged(load(QPointer<ScreenSourceSheet>(this), _lister), QStringLiteral("screen picker"));
}

// Asks about visibility relative to the card, so the result does not depend on the window being on
// screen.
bool ScreenSourceSheet::showsSpinner() const { return _spinner->isVisibleTo(card()); }

bool ScreenSourceSheet::showsEmpty() const { return _empty->isVisibleTo(card()); }

QWidget* ScreenSourceSheet::tile(const QString& sourceId) const
{
    for (QWidget* tile : _tiles)
        if (tile->objectName() == sourceId)
            return tile;
    return nullptr;
}

// The sheet may be deleted during any wait, so it is reached through the QPointer. The parameters
// are taken by value and live on in the coroutine across its waits.
QCoro::Task<void> ScreenSourceSheet::load(QPointer<ScreenSourceSheet> sheet,
                                          std::shared_ptr<platform::ScreenSourceLister> lister)
{
    std::vector<platform::ScreenSource> sources;
    try {
        auto listing = lister->sources(kThumbnailSize);
        sources = co_await listing;
    } catch (const std::exception& error) {
        dlog(QStringLiteral("screen picker: listing sources: ") + QString::fromUtf8(error.what()));
        // A failed listing goes on as an empty list, and the sheet then shows the same notice as
        // when there is nothing to share.
        sources.clear();
    }
    // Screens come first and the lister's order is otherwise kept: window A, screen 1, window B
    // becomes screen 1, window A, window B.
    std::stable_sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) {
        return a.kind == platform::ScreenSourceKind::screen && b.kind != platform::ScreenSourceKind::screen;
    });
    QStringList entries;
    for (const auto& source : sources)
        entries << pickerKindWord(source.kind) + QStringLiteral(" \"") + source.name + QLatin1Char('"');
    dlog(QStringLiteral("screen picker: %1 sources: ").arg(sources.size()) + entries.join(QStringLiteral(", ")));
    if (!sheet || sheet->_closed)
        co_return;
    // showList receives a copy, since the loop below still walks this list.
    sheet->showList(sources);
    // One source after another; every step first checks the sheet is open.
    for (const auto& source : sources) {
        if (!sheet || sheet->_closed)
            co_return;
        const QString quoted = QLatin1Char('"') + source.name + QLatin1Char('"');
        // Caught for each source separately, so one that fails keeps its icon and the next is
        // still tried.
        try {
            // The capturer answers the first request before it has a frame.
            lister->thumbnail(source.id, kThumbnailSize);
            QByteArray picture;
            // Pauses before each new request and stops at the first picture that is not empty.
            // After kRetries empty answers the source is left with its icon, so one source cannot
            // hold up the rest for good.
            for (int attempt = 0; attempt < kRetries && picture.isEmpty(); ++attempt) {
                auto pause = sleepFor(kRetryMs);
                co_await pause;
                if (!sheet || sheet->_closed)
                    co_return;
                picture = lister->thumbnail(source.id, kThumbnailSize);
            }
            if (!picture.isEmpty())
                sheet->storeThumbnail(source.id, std::move(picture));
            else
                dlog(QStringLiteral("screen picker: no picture for ") + quoted);
        } catch (const std::exception& error) {
            dlog(QStringLiteral("screen picker: thumbnail of ") + quoted + QStringLiteral(": ") +
                 QString::fromUtf8(error.what()));
        }
    }
}

void ScreenSourceSheet::showList(std::vector<platform::ScreenSource> sources)
{
    _spinner->hide();
    _empty->setVisible(sources.empty());
    _scroll->setVisible(!sources.empty());
    for (const auto& source : sources) {
        auto* tile = new ScreenSourceTile(source, _grid);
        const QString id = source.id;
        // The tap handler keeps its own copy of the id, because the list it comes from does not
        // outlive this function.
        tile->setOnTap([this, id] {
            // Set before answering, since the handlers of the answer read the choice.
            _chosen = id;
            answer(pickerChosen);
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        tile->show();
        _tiles.push_back(tile);
    }
    _sources = std::move(sources);
    // Runs once the tiles are all there, because the number of rows depends on their count.
    layOut();
}

void ScreenSourceSheet::storeThumbnail(const QString& sourceId, QByteArray picture)
{
    _thumbnails.insert(sourceId, picture);
    // The cast holds because showList fills _tiles with tiles of this type. With no tile of that
    // id, the bytes are just kept.
    if (auto* tile = static_cast<ScreenSourceTile*>(this->tile(sourceId)))
        tile->setPicture(picture);
}

void ScreenSourceSheet::resizeEvent(QResizeEvent* event)
{
    layOut();
    WindowModal::resizeEvent(event);
}

void ScreenSourceSheet::changeEvent(QEvent* event)
{
    // The columns run from the other side after a change of direction, so the tiles have to be
    // placed again.
    if (event->type() == QEvent::LayoutDirectionChange)
        layOut();
    WindowModal::changeEvent(event);
}

void ScreenSourceSheet::layOut()
{
    // A resize can come before the sources are listed.
    if (_tiles.empty())
        return;
    const int cardWidth = std::min(width(), pickerMaxWidth);
    const int scrollBar = _scroll->verticalScrollBar()->sizeHint().width();
    const int available = std::max(1, cardWidth - 2 * pickerMargin - scrollBar);
    // As many columns as tiles of at most the largest width fit.
    _columns = std::max(1, int(std::ceil(double(available + pickerGap) / (kTileMaxWidth + pickerGap))));
    const int tileWidth = std::max(1, (available - pickerGap * (_columns - 1)) / _columns);
    const int tileHeight = tileWidth * 11 / 16;
    // Rounds up so that a part-filled last row counts: 7 tiles in 3 columns make 3 rows.
    const int rows = (int(_tiles.size()) + _columns - 1) / _columns;
    // Rows read from the leading side: right to left the first tile is on the right.
    const bool rtl = isRightToLeft();
    for (int i = 0; i < int(_tiles.size()); ++i) {
        const int x = (i % _columns) * (tileWidth + pickerGap);
        // With 4 columns of 166 in 700, tile 5 is in column 1 of row 1 at x = 178; right to left
        // it goes to 700 - 178 - 166 = 356.
        _tiles[i]->setGeometry(rtl ? available - x - tileWidth : x, (i / _columns) * (tileHeight + pickerGap),
                               tileWidth, tileHeight);
    }
    // Gaps lie between rows, not after the last: two rows of 114 make 240.
    const int gridHeight = rows * tileHeight + (rows - 1) * pickerGap;
    _grid->setFixedSize(available, gridHeight);
    // The sheet takes at most 80 % of the window; the grid scrolls within it.
    const int chrome = 14 + 18 + 12 + card()->findChild<QLabel*>(QStringLiteral("title"))->sizeHint().height();
    // At least one row stays in view however low the window is. A window 800 high with 64 of
    // chrome leaves 576.
    const int room = std::max(tileHeight, int(height() * 0.8) - chrome);
    _scroll->setFixedSize(available + scrollBar, std::min(gridHeight, room));
}

QCoro::Task<std::optional<QString>> pickScreenSource(QWidget* from)
{
    auto& make = screenSourceListers();
    std::shared_ptr<platform::ScreenSourceLister> lister(make ? make() : platform::makeScreenSourceLister());
    auto* sheet = new ScreenSourceSheet(lister, from->window());
    // The sheet goes once it answered: take the choice as it is made.
    auto chosen = std::make_shared<QString>();
    // Connected before the wait below, so the choice is copied before this coroutine resumes. The
    // string is shared so that it can be read without touching the sheet afterwards.
    QObject::connect(sheet, &WindowModal::answered, sheet, [sheet, chosen] { *chosen = sheet->chosen(); });
    const int answered = co_await qCoro(sheet, &WindowModal::answered);
    // An empty id counts as no choice, even if the sheet was answered by a tap.
    if (answered != pickerChosen || chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}

}  // namespace kestu
