/*
 * Shows a chat's media, files or music as a grid or list that loads page by page, with tabs below
 * to switch the kind. HistoryMedia holds the items, the cursor and the loading flags; redraw()
 * turns them into the visible page and hands the items to HistoryMediaList, which lays out, paints
 * and hit-tests them without a widget per item. Loading begins at construction, on a tab change,
 * near the end of the scroll or from a button, and goes through load(), which refuses while a page
 * is loading. A generation count drops answers that belong to an earlier tab choice.
 */
#include "app/screens/chat/history_media.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/cached_image.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/segmented_tabs.h"
#include "kestu_chat.pb.h"
#include "kestu_media.pb.h"

namespace kestu {

namespace {

// Rows share one fixed height, so a row's place follows from its index alone.
constexpr int kMediaRowHeight = 56;
constexpr int kMediaFooterHeight = 48;
constexpr Icon kMediaFileIcon{0xe24d};     // insert_drive_file
constexpr Icon kMediaExpandIcon{0xe5cf};   // expand_more

bool historyMediaIsVideo(const Attachment& attachment)
{
    // rfind from position 0 can match only at the very start, so this is a prefix test; an empty
    // type counts as an image.
    return attachment.mime_type().rfind("video/", 0) == 0;
}

CachedImageParams historyTileParams(const Attachment& attachment, int tile)
{
    CachedImageParams params;
    params.id = attachment.id();
    params.size = attachment.size();
    const bool video = historyMediaIsVideo(attachment);
    params.category = video ? MediaCategory::video : MediaCategory::image;
    // A video is always shown by its thumbnail, flag or not.
    params.thumb = attachment.has_thumbnail() || video;
    params.whenVisible = true;
    params.width = tile;
    params.height = tile;
    params.fit = ImageFit::cover;
    // The decode width is a constant and does not follow the tile's width.
    params.cacheWidth = kHistoryMediaDecodeWidth;
    return params;
}

QFont historyMediaFont(int pixels, int weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Equal stretches above and below keep the child in the middle. Adding it to the layout makes the
// page its parent, which is why callers can create it without one.
QWidget* historyMediaCentred(QWidget* child, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 0, 32, 0);
    column->addStretch(1);
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// The order here must match the labels given to SegmentedTabs and the index mapping in its
// callback, both in the HistoryMedia constructor.
int historyMediaTabIndex(MediaTab tab)
{
    switch (tab) {
    case MediaTab::media:
        return 0;
    case MediaTab::files:
        return 1;
    case MediaTab::music:
        return 2;
    }
    return 0;
}

}  // namespace

// --- the list ---------------------------------------------------------------

HistoryMediaList::HistoryMediaList(QWidget* parent)
    : QWidget(parent)
    , _spinner(new Spinner(18, this))
    , _button(new IconButton(kMediaExpandIcon, 24, this))
{
    followSkin(this);
    setObjectName(QStringLiteral("history media list"));
    _spinner->hide();
    _button->hide();
    _button->setObjectName(QStringLiteral("history media footer"));
    _button->setFixedSize(40, 40);
    // The button looks up _onFooter at each tap, because setItems replaces that callback.
    _button->setOnTap([this] {
        if (_onFooter)
            _onFooter();
    });
}

HistoryMediaList::~HistoryMediaList() = default;

void HistoryMediaList::setItems(const std::vector<ChatMessage>& items, MediaTab tab, HistoryMedia::Footer footer,
                                std::function<void(int)> onTap, std::function<void()> onFooter)
{
    _onTap = std::move(onTap);
    _onFooter = std::move(onFooter);
    // Pictures are kept by index, so they survive only if the old items are an unchanged prefix of
    // the new ones. Going from 40 items to 80 that begin with the same 40 ids keeps them; a
    // changed id or a shorter list drops them all.
    bool same = tab == _tab && items.size() >= _items.size();
    for (std::size_t i = 0; same && i < _items.size(); ++i)
        same = _items[i].id() == items[i].id();
    if (!same)
        _images.clear();  // another tab or another list: pictures anew
    _items = items;
    // New items get empty slots, which watchTiles fills when their tiles come into view.
    _images.resize(_items.size());
    _tab = tab;
    _footer = footer;
    _button->setIcon(footer == HistoryMedia::Footer::retry ? Icons::refresh : kMediaExpandIcon);
    _spinner->setVisible(footer == HistoryMedia::Footer::spinner);
    _button->setVisible(footer == HistoryMedia::Footer::more || footer == HistoryMedia::Footer::retry);
    // Forces layOut to run at an unchanged width, since the item count, tab or footer may have
    // changed.
    _laidWidth = -1;
    layOut();
    updateGeometry();
    update();
}

void HistoryMediaList::setViewport(const QRect& viewport)
{
    // The rectangle is in the list's own pixels, so its top is the scroll offset. An empty one
    // puts all tiles off screen.
    _viewport = viewport;
    watchTiles();
}

int HistoryMediaList::imageCount() const
{
    // Counts pictures created so far, including those whose tiles have scrolled away again.
    return int(std::count_if(_images.begin(), _images.end(), [](const auto& image) { return image != nullptr; }));
}

// Null for an index out of range and for a tile that has not been in view yet.
const CachedImage* HistoryMediaList::imageOf(int index) const
{
    return index >= 0 && std::size_t(index) < _images.size() ? _images[std::size_t(index)].get() : nullptr;
}

QString HistoryMediaList::titleOf(int index) const
{
    // The index must be valid, as at() throws otherwise. An empty title falls back to the file
    // name.
    const Attachment& attachment = _items.at(std::size_t(index)).attachment();
    return QString::fromStdString(attachment.title().empty() ? attachment.filename() : attachment.title());
}

QString HistoryMediaList::subtitleOf(int index) const
{
    return QString::fromStdString(_items.at(std::size_t(index)).attachment().artist());
}

QWidget* HistoryMediaList::footerWidget() const
{
    // isVisibleTo also answers while the list itself is not on screen, where isVisible would be
    // false.
    if (_spinner->isVisibleTo(this))
        return _spinner;
    if (_button->isVisibleTo(this))
        return _button;
    return nullptr;
}

QSize HistoryMediaList::sizeHint() const { return {320, _height}; }

// Painting, hit-testing and picture loading all take an item's place from here, so they agree. It
// relies on _columns and _tile from the last layOut: with 3 columns, index 7 is in row 2, column
// 1, both counted from 0.
QRect HistoryMediaList::itemRect(int index) const
{
    if (_tab == MediaTab::media) {
        const int row = index / _columns;
        const int column = index % _columns;
        return {kHistoryMediaGap + column * (_tile + kHistoryMediaGap), kHistoryMediaGap + row * (_tile + kHistoryMediaGap),
                _tile, _tile};
    }
    return {0, index * kMediaRowHeight, width(), kMediaRowHeight};
}

void HistoryMediaList::layOut()
{
    // Before the first resize the width may be 0, so 400 is assumed; the real width then differs
    // and causes a new layout.
    const int w = width() > 0 ? width() : 400;
    if (w == _laidWidth)
        return;
    _laidWidth = w;
    const int count = int(_items.size());
    int y = 0;
    if (_tab == MediaTab::media) {
        // As many columns as it takes to keep tiles at most 160 px wide.
        const int usable = std::max(1, w - 2 * kHistoryMediaGap);
        _columns = std::max(1, int(std::ceil(double(usable) / double(kHistoryMediaTileMax + kHistoryMediaGap))));
        // The division drops the remainder, so a strip narrower in pixels than the number of
        // columns can stay free at the right.
        _tile = std::max(1, (usable - (_columns - 1) * kHistoryMediaGap) / _columns);
        // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, and no items give 0.
        const int rows = (count + _columns - 1) / _columns;
        // There is a gap above the first row, between rows and below the last, but none when the
        // grid is empty.
        y = rows > 0 ? kHistoryMediaGap + rows * _tile + (rows - 1) * kHistoryMediaGap + kHistoryMediaGap : 0;
    } else {
        _columns = 1;
        y = count * kMediaRowHeight;
    }
    // The footer goes below the items and adds to the height: three file rows take 168 px, with a
    // footer 216.
    if (_footer != HistoryMedia::Footer::none) {
        const QRect footer(0, y, w, kMediaFooterHeight);
        _spinner->setGeometry(QRect(footer.center() - QPoint(12, 12), QSize(24, 24)));
        _button->move(footer.center() - QPoint(_button->width() / 2, _button->height() / 2));
        y += kMediaFooterHeight;
    }
    // Equal minimum and maximum pin the height, so the resizable scroll area scrolls the list
    // instead of squeezing it. A resize caused here comes back to layOut, which returns at once if
    // the width is the same.
    if (y != _height) {
        _height = y;
        setMinimumHeight(_height);
        setMaximumHeight(_height);
    }
    watchTiles();
}

// Only the tiles inside the viewport have a picture that may load; tiles
// scrolled away withdraw theirs.
void HistoryMediaList::watchTiles()
{
    // The other tabs have no pictures to withdraw, because setItems clears them when the tab
    // changes.
    if (_tab != MediaTab::media || _items.empty())
        return;
    const int step = _tile + kHistoryMediaGap;
    // This range is empty, so with no viewport no tile counts as inside.
    int first = -1;
    int last = -2;
    if (!_viewport.isEmpty() && step > 0) {
        const int firstRow = std::max(0, (_viewport.top() - kHistoryMediaGap) / step);
        const int lastRow = std::max(0, (_viewport.bottom() - kHistoryMediaGap) / step);
        first = firstRow * _columns;
        // The range covers whole rows: lastRow 2 with 3 columns ends at index 8, or at the last
        // item if that comes sooner. The exact test against the viewport follows in the loop.
        last = std::min(int(_items.size()) - 1, (lastRow + 1) * _columns - 1);
    }
    const double ratio = devicePixelRatioF();
    for (std::size_t i = 0; i < _images.size(); ++i) {
        const bool inside = int(i) >= first && int(i) <= last && itemRect(int(i)).intersects(_viewport);
        auto& image = _images[i];
        if (!inside) {
            // The picture object stays in its slot and is only told that it is off screen, so
            // scrolling back uses it again.
            if (image)
                image->setOnScreen(false);
            continue;
        }
        if (!image) {
            image = std::make_unique<CachedImage>(historyTileParams(_items[i].attachment(), _tile));
            image->setScreen(std::max(1, width()), ratio);
            // The captured index stays right because setItems keeps pictures only while the items
            // before and at that index are unchanged.
            const int index = int(i);
            connect(image.get(), &CachedImage::changed, this, [this, index] { update(itemRect(index)); });
        }
        image->setOnScreen(true);
    }
}

void HistoryMediaList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void HistoryMediaList::paintEvent(QPaintEvent* event)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    if (_tab == MediaTab::media) {
        for (std::size_t i = 0; i < _items.size(); ++i) {
            const QRect box = itemRect(int(i));
            // Item tops never decrease with the index, so nothing after this one can touch the
            // dirty area.
            if (box.top() > dirty.bottom())
                break;
            if (!box.intersects(dirty))
                continue;
            if (const auto& image = _images[i])
                image->paint(p, QRectF(box), skin);
            else
                p.fillRect(box, skin.panel);
            if (historyMediaIsVideo(_items[i].attachment())) {
                const QRectF mark(box.center().x() - 18, box.center().y() - 18, 36, 36);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 90));
                p.drawEllipse(mark);
                paintIcon(p, Icons::playArrow, mark, 28, Qt::white);
            }
        }
        return;
    }
    const Icon icon = _tab == MediaTab::music ? Icons::playArrow : kMediaFileIcon;
    const QFont titleFont = historyMediaFont(15);
    const QFont subtitleFont = historyMediaFont(12);
    for (std::size_t i = 0; i < _items.size(); ++i) {
        const QRect row = itemRect(int(i));
        if (row.top() > dirty.bottom())
            break;
        if (!row.intersects(dirty))
            continue;
        paintIcon(p, icon, QRectF(16, row.top() + (row.height() - 24) / 2.0, 24, 24), 24, skin.subtext);
        // Margin, icon and gap put the text at 56; a 400 px row then leaves 400 - 56 - 16 = 328 px
        // for it.
        const int textLeft = 16 + 24 + 16;
        const int textWidth = std::max(10, row.width() - textLeft - 16);
        const QString subtitle = subtitleOf(int(i));
        const QFontMetrics titleMetrics(titleFont);
        const QString title = titleMetrics.elidedText(titleOf(int(i)), Qt::ElideRight, textWidth);
        p.setFont(titleFont);
        p.setPen(skin.text);
        if (subtitle.isEmpty()) {
            p.drawText(QRect(textLeft, row.top(), textWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
            continue;
        }
        const int titleHeight = titleMetrics.height();
        const int subtitleHeight = QFontMetrics(subtitleFont).height();
        // Centres both lines with the 2 px between them: heights of 18 and 14 in a 56 px row start
        // (56 - 18 - 14 - 2) / 2 = 11 px down.
        const int top = row.top() + (row.height() - titleHeight - subtitleHeight - 2) / 2;
        p.drawText(QRect(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
        p.setFont(subtitleFont);
        p.setPen(skin.subtext);
        p.drawText(QRect(textLeft, top + titleHeight + 2, textWidth, subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(subtitleFont).elidedText(subtitle, Qt::ElideRight, textWidth));
    }
}

void HistoryMediaList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    // A release in a gap between tiles or on the footer strip matches no item and does nothing.
    for (std::size_t i = 0; i < _items.size(); ++i) {
        if (!itemRect(int(i)).contains(at))
            continue;
        if (_onTap)
            _onTap(int(i));
        // Leaves at once, since the callback may have led to setItems and changed _items.
        return;
    }
}

// --- the view ---------------------------------------------------------------

HistoryMedia::HistoryMedia(std::uint64_t chatId, std::function<void(const ChatMessage&)> onOpen, QWidget* parent,
                           HistoryPageSearch search)
    : QWidget(parent)
    , _chatId(chatId)
    , _onOpen(std::move(onOpen))
    , _search(std::move(search))
{
    followSkin(this);
    setObjectName(QStringLiteral("history media"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* content = new QWidget(this);
    _states = new QStackedLayout(content);
    _scroll = new QScrollArea(content);
    _scroll->setObjectName(QStringLiteral("history media scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
    _list = new HistoryMediaList();
    _scroll->setWidget(_list);
    // The viewport can change size without a scroll signal, so eventFilter watches it as well.
    _scroll->viewport()->installEventFilter(this);
    _states->addWidget(_scroll);
    _spinnerPage = historyMediaCentred(new Spinner(28, nullptr), content);
    _states->addWidget(_spinnerPage);
    auto* retry = new IconButton(Icons::refresh, 28, nullptr);
    retry->setObjectName(QStringLiteral("history media retry"));
    retry->setFixedSize(48, 48);
    retry->setOnTap([this] { load(); });
    _retryPage = historyMediaCentred(retry, content);
    _states->addWidget(_retryPage);
    auto* nothing = new QLabel;
    // The text is set inside the callback so that it can follow a change of language.
    onLanguageChange(nothing, [nothing] { nothing->setText(appStrings().searchNothing()); });
    nothing->setObjectName(QStringLiteral("history media nothing"));
    nothing->setFont(historyMediaFont(14));
    followSkinText(nothing, &KestuSkin::subtext);
    _nothingPage = historyMediaCentred(nothing, content);
    _states->addWidget(_nothingPage);
    column->addWidget(content, 1);

    _tabs = new SegmentedTabs(
        [] {
            const AppLocalizations& t = appStrings();
            return QStringList{t.galleryTab(), t.attachFilesTab(), t.attachMusic()};
        },
        0, [this](int index) {
        pick(index == 1 ? MediaTab::files : index == 2 ? MediaTab::music : MediaTab::media);
    });
    _tabs->setObjectName(QStringLiteral("history media tabs"));
    auto* tabsRow = new QVBoxLayout();
    tabsRow->setContentsMargins(12, 8, 12, 8);
    tabsRow->addWidget(_tabs);
    column->addLayout(tabsRow);

    // Passes on the visible part in list pixels: scrolled by 300 in a 600 px high viewport, it
    // covers 300 to 899.
    const auto follow = [this] {
        const QScrollBar* bar = _scroll->verticalScrollBar();
        _list->setViewport(QRect(0, bar->value(), _scroll->viewport()->width(), _scroll->viewport()->height()));
    };
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, follow] {
        follow();
        nearEnd();
    });
    // A change of range updates the visible tiles but does not call nearEnd. If the first page
    // does not fill the viewport, the footer button is the way to ask for more.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, follow);
    redraw();
    load();
}

HistoryMedia::~HistoryMedia() = default;

HistoryMedia::Body HistoryMedia::body() const
{
    // Items win over the other states, so once there are some, a later page's loading or failure
    // shows in the footer and leaves the list in place.
    if (!_items.empty())
        return Body::items;
    if (_loading)
        return Body::spinner;
    return _failed ? Body::retry : Body::nothing;
}

HistoryMedia::Footer HistoryMedia::footer() const
{
    // A failure leaves _hasMore true, so the footer stays and can offer the retry.
    if (_items.empty() || (!_hasMore && !_failed))
        return Footer::none;
    if (_loading)
        return Footer::spinner;
    return _failed ? Footer::retry : Footer::more;
}

void HistoryMedia::load()
{
    // After a failure neither condition holds, so the same call serves as the retry.
    if (_loading || !_hasMore)
        return;
    runLogged(loadPage(), QStringLiteral("history media: page"));
}

void HistoryMedia::pick(MediaTab tab)
{
    if (tab == _tab)
        return;
    // From here an answer still on its way for the old tab is ignored. The paging state is reset
    // before the scroll bar moves, because setValue can reach load() through nearEnd; the load()
    // below then returns, as a page is already loading.
    ++_generation;
    _tab = tab;
    _items.clear();
    _held.clear();
    _cursor = 0;
    _hasMore = true;
    _loading = false;
    _tabs->setSelected(historyMediaTabIndex(tab));
    _scroll->verticalScrollBar()->setValue(0);
    redraw();
    load();
}

QCoro::Task<void> HistoryMedia::loadPage()
{
    QPointer<HistoryMedia> self(this);
    // Taken before the wait, so the answer can be compared with the tab choice and cursor it was
    // asked for.
    const int generation = _generation;
    const std::uint64_t cursor = _cursor;
    _loading = true;
    _failed = false;
    redraw();
    auto asking = askHistoryPage(_search, mediaSearchPage(_chatId, _tab, cursor), QStringLiteral("history media"));
    const std::optional<SearchHistoryResponse> answer = co_await asking;
    // A stale answer returns before _loading is touched, because that flag may by now belong to
    // the new tab's request.
    if (!self || generation != _generation)
        co_return;
    _loading = false;
    // The cursor has not moved, so a retry asks for the same page again.
    if (!answer) {
        _failed = true;
        redraw();
        co_return;
    }
    for (const ChatMessage& message : answer->messages())
        if (_held.insert(message.id()).second)
            _items.push_back(message);
    // The next page starts below the answer's last item; a page whose last
    // item does not move below the cursor ends the paging, so a server that
    // repeats itself is not asked forever.
    const std::uint64_t next = answer->messages_size() > 0 ? answer->messages(answer->messages_size() - 1).id() : 0;
    // With the cursor at 500, a page ending in 480 goes on from there, while one ending in 500
    // stops. The first page has cursor 0 and accepts any last id but 0; an empty page gives next =
    // 0 and also stops.
    _hasMore = answer->has_more() && next != 0 && (cursor == 0 || next < cursor);
    if (_hasMore)
        _cursor = next;
    redraw();
}

void HistoryMedia::nearEnd()
{
    // After a failure scrolling does not ask again; that is left to the retry button.
    if (_failed || !_hasMore)
        return;
    const QScrollBar* bar = _scroll->verticalScrollBar();
    if (std::max(0, bar->maximum() - bar->value()) < kHistoryMediaNearEnd)
        load();
}

void HistoryMedia::redraw()
{
    switch (body()) {
    case Body::items:
        _states->setCurrentWidget(_scroll);
        break;
    case Body::spinner:
        _states->setCurrentWidget(_spinnerPage);
        break;
    case Body::retry:
        _states->setCurrentWidget(_retryPage);
        break;
    case Body::nothing:
        _states->setCurrentWidget(_nothingPage);
        break;
    }
    // The list keeps its own copy of the items, so the tap callback checks the index against this
    // view's vector before using it.
    _list->setItems(
        _items, _tab, footer(),
        [this](int index) {
            if (index >= 0 && std::size_t(index) < _items.size() && _onOpen) {
                // A copy, so the message stays valid even if the handler changes _items, for
                // example by switching the tab.
                const ChatMessage item = _items[std::size_t(index)];
                _onOpen(item);
            }
        },
        [this] { load(); });
    // New items can change the scroll range and offset, so the visible area is read again after
    // setItems.
    const QScrollBar* bar = _scroll->verticalScrollBar();
    _list->setViewport(QRect(0, bar->value(), _scroll->viewport()->width(), _scroll->viewport()->height()));
}

bool HistoryMedia::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _scroll->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        const QScrollBar* bar = _scroll->verticalScrollBar();
        _list->setViewport(QRect(0, bar->value(), _scroll->viewport()->width(), _scroll->viewport()->height()));
    }
    // The event is only observed here; the base class decides whether it goes on to the viewport.
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestu
