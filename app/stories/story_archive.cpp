/*
 * Pages through the archive and shows the loaded stories as a grid of tiles, all from one vector,
 * _items, which requests append to and the grid and the player read. Construction, scrolling and a
 * reconnect go through more(), which starts loadPage() only when no request runs, the end is not
 * reached and the back-off has passed. loadPage() asks from the last item's id, appends the answer
 * and calls rebuild(), which replaces every tile and places the new ones by hand; a resize does
 * the same. A tap on a tile reaches openAt() through a callback that holds the tile's index.
 */
#include "app/stories/story_archive.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/story.h"
#include "app/stories/story_thumbnail.h"
#include "app/stories/story_viewer.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

namespace {

constexpr Icon storyArchiveMovieIcon{0xe02c};

// One tile: the text card's colour and text, else the story's thumbnail
// (an icon when there is none), a play mark for videos, and the day, month and views at the foot.
class StoryArchiveTile : public QWidget {
public:
    StoryArchiveTile(Story story, std::function<void()> open, QWidget* parent)
        : QWidget(parent)
        , _story(std::move(story))
        , _open(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
        // Text cards and stories with media id 0 leave _thumbnail null, so paintEvent() has to
        // test it before painting.
        if (storyKindOf(_story.kind()) != StoryKind::text && _story.media_id() != 0) {
            const bool video = storyKindOf(_story.kind()) == StoryKind::video;
            _thumbnail = new StoryThumbnail(_story, 260,
                                            [video](QPainter& painter, const QRectF& box, const KestuSkin& skin) {
                                                // The box loses its lowest 20 px, the height of the
                                                // foot strip, so the icon sits centred in the part
                                                // that stays visible.
                                                paintIcon(painter, video ? storyArchiveMovieIcon : Icons::image,
                                                          box.adjusted(0, 0, 0, -20), 28, skin.subtext);
                                            },
                                            this);
            connect(_thumbnail, &StoryThumbnail::changed, this, qOverload<>(&QWidget::update));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        // Set before the first fill: everything painted from here on, the foot strip included, is
        // cut to the rounded corners.
        painter.setClipPath(clip);
        const KestuSkin& skin = skinOf(this);
        const bool text = storyKindOf(_story.kind()) == StoryKind::text;
        painter.fillRect(rect(), text && _story.bg() != 0 ? QColor::fromRgba(_story.bg()) : skin.panel);
        QFont font = painter.font();
        if (text) {
            font.setPixelSize(textPx(12));
            painter.setFont(font);
            // White on the story's own colour; on the panel, the skin's text
            // colour, or a light skin's panel would swallow it.
            painter.setPen(_story.bg() != 0 ? QColor(Qt::white) : skin.text);
            painter.drawText(rect().adjusted(6, 6, -6, -24), Qt::AlignCenter | Qt::TextWordWrap,
                             QString::fromStdString(_story.text()));
        } else if (_thumbnail) {
            _thumbnail->paint(painter, QRectF(rect()), skin);
        }
        if (storyKindOf(_story.kind()) == StoryKind::video)
            paintIcon(painter, Icons::playArrow, QRectF(width() - 22, 4, 18, 18), 18, Qt::white);
        const QRectF strip(0, height() - 20, width(), 20);
        painter.fillRect(strip, QColor(0, 0, 0, 138));
        font.setPixelSize(textPx(11));
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The stamp is in seconds and the day is the device's local one; 5 March with 12 views
        // reads "5.03 · 12 👁".
        const QDate day = QDateTime::fromSecsSinceEpoch(_story.created_at()).toLocalTime().date();
        painter.drawText(strip, Qt::AlignCenter,
                         QStringLiteral("%1.%2 · %3 👁").arg(day.day()).arg(day.month(), 2, 10, QLatin1Char('0')).arg(_story.views()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Dragging off the tile before letting go cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _open();
    }

private:
    Story _story;
    std::function<void()> _open;
    StoryThumbnail* _thumbnail = nullptr;
};

}  // namespace

StoryArchivePage::Footer& StoryArchivePage::footer()
{
    // Handed out by reference for others to assign. The constructor reads it once, so a footer set
    // later shows only on pages made after that.
    static Footer made;
    return made;
}

StoryArchivePage::StoryArchivePage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("story-archive"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(12, 8, 12, 8);
    auto* back = new QPushButton(QStringLiteral("←"), this);
    back->setFlat(true);
    // Closing destroys the page even while a request runs; loadPage() notices through its
    // QPointer.
    connect(back, &QPushButton::clicked, this, &QWidget::deleteLater);
    auto* title = new QLabel(this);
    onLanguageChange(title, [title] { title->setText(appStrings().storyArchive()); });
    QFont font = title->font();
    font.setPixelSize(textPx(17));
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    head->addWidget(back);
    head->addWidget(title, 1);
    column->addLayout(head);
    _empty = new QLabel(this);
    onLanguageChange(_empty, [this] { _empty->setText(appStrings().storyArchiveEmpty()); });
    _empty->setAlignment(Qt::AlignCenter);
    _empty->hide();
    column->addWidget(_empty, 1);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    // The grid has no layout. Its width follows the viewport because the area is resizable, and
    // the minimum height set in rebuild() gives the scroll range.
    _grid = new QWidget;
    _scroll->setWidget(_grid);
    column->addWidget(_scroll, 1);
    if (footer())
        if (QWidget* foot = footer()(this))
            column->addWidget(foot);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { nearEnd(); });
    connect(&session().api(), &ApiService::socketStateChanged, this, [this](SocketState state) {
        if (state == SocketState::connected) {
            // A reconnect lifts the wait but leaves _backoffMs alone, so another failure goes on
            // doubling from where it stood.
            _retryAfter = 0;
            nearEnd();
        }
    });
    more();
}

void StoryArchivePage::more()
{
    // _loading keeps two requests from asking from the same last id and appending the same page
    // twice.
    if (_loading || _exhausted || clock().nowMs() < _retryAfter)
        return;
    runLogged(loadPage(), QStringLiteral("story archive"));
}

void StoryArchivePage::nearEnd()
{
    // With a maximum of 1000 px this fires from 800 on. When everything fits, the maximum is 0 and
    // the test holds at once.
    const QScrollBar* bar = _scroll->verticalScrollBar();
    if (bar->value() >= bar->maximum() - 200)
        more();
}

QCoro::Task<void> StoryArchivePage::loadPage()
{
    // The page can be deleted while the request is awaited, so no member may be touched after
    // co_await until this pointer is tested.
    QPointer<StoryArchivePage> self(this);
    _loading = true;
    rebuild();
    try {
        // The id of the last loaded story is the cursor for the next page; 0 asks for the first.
        auto asking = api::storyArchive(session().api(), _items.empty() ? 0 : _items.back().id());
        std::vector<Story> page = co_await asking;
        if (!self)
            co_return;
        // Only an empty page marks the end; a short one is followed by another request.
        _exhausted = page.empty();
        for (Story& story : page)
            _items.push_back(std::move(story));
        _backoffMs = 0;
        _retryAfter = 0;
    } catch (const std::exception&) {
        if (!self)
            co_return;
        // Tried again only on a scroll, a tap or a reconnect, never by the
        // page's own rebuild, and not before the back-off has passed.
        _backoffMs = _backoffMs == 0 ? firstBackoffMs : std::min(lastBackoffMs, _backoffMs * 2);
        // Failures in a row wait 1, 2, 4, 8, 16 and then 30 s each; a page that loads starts the
        // series over.
        _retryAfter = clock().nowMs() + _backoffMs;
    }
    _loading = false;
    rebuild();
}

void StoryArchivePage::rebuild()
{
    delete _grid->layout();
    // deleteLater() leaves the old tiles alive until control is back in the event loop, so a tile
    // whose handler is still running is not destroyed under it.
    for (QWidget* tile : _grid->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        tile->deleteLater();
    // While the first page loads both the notice and the grid are hidden, so the notice does not
    // flash up before the answer.
    _empty->setVisible(_items.empty() && !_loading);
    _scroll->setVisible(!_items.empty());
    // The 8 px are the 4 px margins left and right. Columns are rounded up so that no tile exceeds
    // tileMaxWidth: a viewport of 408 gives width 400, 404 / 134 rounds up to 4 columns, and tiles
    // are (400 - 12) / 4 = 97 wide and 172 high.
    const int width = std::max(1, _scroll->viewport()->width() - 8);
    const int columns = std::max(1, (width + 4) / (tileMaxWidth + 4) + ((width + 4) % (tileMaxWidth + 4) ? 1 : 0));
    const int tileWidth = (width - 4 * (columns - 1)) / columns;
    const int tileHeight = int(tileWidth / 0.5625);
    for (int i = 0; i < int(_items.size()); ++i) {
        auto* tile = new StoryArchiveTile(_items[std::size_t(i)], [this, i] { openAt(i); }, _grid);
        tile->setGeometry(4 + (i % columns) * (tileWidth + 4), 4 + (i / columns) * (tileHeight + 4), tileWidth, tileHeight);
        tile->show();
    }
    // Rounded up to count a part-filled last row: 9 tiles in 4 columns make 3 rows.
    const int rows = (int(_items.size()) + columns - 1) / columns;
    _grid->setMinimumHeight(rows * (tileHeight + 4) + 4);
}

void StoryArchivePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

void StoryArchivePage::openAt(int index)
{
    if (index < 0 || index >= int(_items.size()))
        return;
    StoryPlayerInputs inputs;
    inputs.authorIds = {_items[std::size_t(index)].author_id()};
    // Copied in reverse, which puts the oldest first. The index no longer fits the reversed list,
    // so the starting story is named by its id.
    inputs.firstStories = std::vector<Story>(_items.rbegin(), _items.rend());
    inputs.initialStoryId = _items[std::size_t(index)].id();
    openStoryPlayer(this, std::move(inputs), false);
}

StoryArchivePage* openStoryArchive(QWidget* context)
{
    QWidget* window = context->window();
    auto* page = new StoryArchivePage(window);
    // The constructor has already built the grid without this size; the resize event lays it out
    // again.
    page->setGeometry(window->rect());
    coverParent(page);
    page->show();
    page->raise();
    return page;
}

}  // namespace kestu
