/*
 * Turns the shell's query into a list of tappable hits and keeps that list in step with the
 * server. The screen passes query, direction and insets into the list; the list waits out a pause,
 * runs the search as a coroutine and rebuilds its rows from the stored hits, and a tapped tile
 * hands its hit back up to the shell's roads. Replies arrive after an await, so each is checked
 * against the list's state before it is used. Each tile paints its own copy of a hit, so a change
 * made without a rebuild has to reach both the stored hits and the tiles.
 */
#include "app/screens/activity/global_search.h"

#include <algorithm>
#include <optional>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/roads.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/entity_icon.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/kit_paint.h"
#include "kestu_chat.pb.h"

namespace kestu {

namespace {

constexpr int kSearchTileHeight = 64;
constexpr int kSearchAvatar = 44;

// HexArgb writes #AARRGGBB, which style sheets accept, so a translucent subtext colour keeps its
// alpha; the default name() would drop it.
QString searchMutedStyle(const KestuSkin& skin, int pixels, int weight)
{
    return QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
        .arg(skin.subtext.name(QColor::HexArgb))
        .arg(textPx(pixels))
        .arg(weight);
}

}  // namespace

// A part that is empty or zero leaves no separator behind: handle "ann", 0 members and description
// "Hi" give "@ann · Hi". With no part at all the result is empty, which paintEvent takes as the
// sign to centre the title.
QString searchHitSubtitle(const SearchResult& hit)
{
    QStringList parts;
    if (!hit.handle().empty())
        parts << QStringLiteral("@") + QString::fromStdString(hit.handle());
    if (hit.member_count() > 0)
        parts << appStrings().profileMembers(qint64(hit.member_count()));
    if (!hit.description().empty())
        parts << QString::fromStdString(hit.description());
    return parts.join(QStringLiteral(" · "));
}

// --- SearchHitTile ---

SearchHitTile::SearchHitTile(const SearchResult& hit, std::function<void(const SearchResult&)> open, QWidget* parent)
    : QWidget(parent)
    , _hit(hit)
    , _open(std::move(open))
{
    setObjectName(QStringLiteral("search hit"));
    followSkin(this);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kSearchTileHeight);
    auto* avatar = new GlossyAvatar(QString::fromStdString(hit.title()), kSearchAvatar, hit.avatar_id(), false, {},
                                    this);
    // Without this the avatar would take the clicks that land on it, and the tile would not open
    // there.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar = avatar;
    placeAvatar();
}

// Everything the tile places goes through here, so the rest can be written left to right. In a
// tile 320 wide, an item spanning 16 to 60 moves to 260 to 304 when the layout runs right to left;
// width and height stay.
QRectF SearchHitTile::along(const QRectF& item) const
{
    if (!isRightToLeft())
        return item;
    return QRectF(width() - item.right(), item.top(), item.width(), item.height());
}

// Child widgets are not mirrored by painting, so the avatar has to be moved by hand. The mirrored
// place depends on both the tile's width and its direction, hence the calls from resizeEvent and
// changeEvent. Vertically it sits at (64 - 44) / 2 = 10.
void SearchHitTile::placeAvatar()
{
    _avatar->move(along(QRectF(16, (kSearchTileHeight - kSearchAvatar) / 2, _avatar->width(), _avatar->height()))
                      .topLeft()
                      .toPoint());
}

// Changes the tile's own copy alone; the list updates its stored hit separately. Only the subtitle
// depends on the count, so a repaint is enough, and a count of 0 drops the members part from it.
void SearchHitTile::takeMemberCount(std::uint64_t count)
{
    if (_hit.member_count() == count)
        return;
    _hit.set_member_count(count);
    update();
}

void SearchHitTile::takeJoined(bool joined)
{
    if (_hit.joined() == joined)
        return;
    _hit.set_joined(joined);
    update();
}

void SearchHitTile::resizeEvent(QResizeEvent*) { placeAvatar(); }

void SearchHitTile::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        placeAvatar();
    QWidget::changeEvent(event);
}

QSize SearchHitTile::sizeHint() const { return {320, kSearchTileHeight}; }

void SearchHitTile::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_hovered)
        p.fillRect(rect(), withOpacity(skin.text, 0.05));
    const int left = 16 + kSearchAvatar + 14;
    // The check mark is 18 wide and ends 16 from the edge; the other 8 of the 26 keep the text off
    // it. At width 320 a joined hit's text may run from 74 to 278, and the mark covers 286 to 304.
    const int right = width() - 16 - (_hit.joined() ? 26 : 0);
    const QString subtitle = searchHitSubtitle(_hit);
    const QFont titleFont = kit::sizedFont(font(), 15, 600, 0);
    const QFontMetrics titleMetrics(titleFont);
    const Icon kind = entityIcon(QString::fromStdString(_hit.kind()));
    const int iconRoom = kind.isNull() ? 0 : 6 + 15;
    // The title is centred in the tile when it stands alone, and starts at 13 when a subtitle has
    // to fit below it.
    const int titleTop = subtitle.isEmpty() ? (height() - titleMetrics.height()) / 2 : 13;
    // The kind's icon follows the title directly, so its 21 pixels are taken off before eliding; a
    // long title is shortened instead of pushing the icon out. The max keeps a very narrow tile
    // from asking for a negative width.
    const QString title = titleMetrics.elidedText(QString::fromStdString(_hit.title()), Qt::ElideRight,
                                                  std::max(0, right - left - iconRoom));
    p.setFont(titleFont);
    p.setPen(skin.text);
    // QRect::right() is left + width - 1, so the extra pixel of width makes it equal the end of
    // the text: with an advance of 100 it is 74 + 101 - 1 = 174, and the icon starts at 180.
    const QRect titleRect(left, titleTop, titleMetrics.horizontalAdvance(title) + 1, titleMetrics.height());
    p.drawText(along(titleRect), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (!kind.isNull())
        paintIcon(p, kind,
                  along(QRectF(titleRect.right() + 6, titleRect.top() + (titleRect.height() - 15) / 2.0, 15, 15)), 15,
                  skin.subtext);
    if (!subtitle.isEmpty()) {
        const QFont subFont = kit::sizedFont(font(), 12, 400, 0);
        const QFontMetrics subMetrics(subFont);
        p.setFont(subFont);
        p.setPen(skin.subtext);
        p.drawText(along(QRect(left, titleRect.bottom() + 3, right - left, subMetrics.height())),
                   Qt::AlignLeft | Qt::AlignVCenter, subMetrics.elidedText(subtitle, Qt::ElideRight, right - left));
    }
    if (_hit.joined())
        paintIcon(p, Icons::check, along(QRectF(width() - 16 - 18, (height() - 18) / 2.0, 18, 18)), 18,
                  skin.subtext);
}

void SearchHitTile::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the tile still ends here, with a position outside the rect, and so opens
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _open)
        _open(_hit);
}

void SearchHitTile::enterEvent(QEnterEvent*)
{
    _hovered = true;
    update();
}

void SearchHitTile::leaveEvent(QEvent*)
{
    _hovered = false;
    update();
}

// --- SearchResultsList ---

SearchResultsList::SearchResultsList(OpenAction open, QWidget* parent)
    : QWidget(parent)
    , _open(std::move(open))
{
    setObjectName(QStringLiteral("search results"));
    followSkin(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    // No style sheet: a widget with one keeps the palette it was polished with.
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);
    _column = new QWidget;
    _column->setAutoFillBackground(false);
    _rows = new QVBoxLayout(_column);
    _rows->setSpacing(0);
    _scroll->setWidget(_column);

    _nothing = new QLabel(this);
    _nothing->setObjectName(QStringLiteral("search nothing"));
    _nothing->setAlignment(Qt::AlignCenter);
    _spinner = new Spinner(28, this);
    _spinner->setObjectName(QStringLiteral("search spinner"));
    // Needs the scroll area, the rows, the label and the spinner, so it comes after all of them
    // are made.
    rebuild();
    // A ban, a leave or a newcomer in a chat on show: its hit follows, as the
    // open chat's header does, without searching again.
    session().api().memberChanges.listen(this, [this](const MemberChanged& change) { recount(change.chat_id()); });
}

SearchResultsList::~SearchResultsList() = default;

// Compares the untrimmed text. While hidden the query is only stored; showEvent schedules the
// search for it.
void SearchResultsList::setQuery(const QString& query)
{
    if (query == _query)
        return;
    _query = query;
    if (isVisible())
        schedule();
}

void SearchResultsList::setReversed(bool reversed)
{
    if (reversed == _reversed)
        return;
    _reversed = reversed;
    rebuild();
}

void SearchResultsList::setInsets(double top, double bottom)
{
    if (top == _top && bottom == _bottom)
        return;
    _top = top;
    _bottom = bottom;
    rebuild();
}

void SearchResultsList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    schedule();
}

void SearchResultsList::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closing the search ends the pending search; hits are not kept for the
    // next one.
    _timer.stop();
    // A reply still under way finds the list hidden and is dropped in run().
    _runningQuery.clear();
    _results.clear();
    _loading = false;
    rebuild();
}

void SearchResultsList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The label and the spinner belong to no layout; they lie over the scroll area and are placed
    // by hand, here and in rebuild().
    _nothing->setGeometry(rect());
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void SearchResultsList::schedule()
{
    _timer.start(kPauseMs, [this] { runLogged(run(), QStringLiteral("search: run")); });
}

// One pass of a search. Several may be under way at once; _runningQuery names the latest and
// decides whose reply counts. Earlier hits stay on show while it runs, as rebuild() shows the
// spinner only when there are none.
QCoro::Task<void> SearchResultsList::run()
{
    const QString query = _query.trimmed();
    _runningQuery = query;
    _loading = true;
    rebuild();
    const QPointer<SearchResultsList> alive(this);
    try {
        auto searching = api::search(session().api(), query, 0);
        std::vector<SearchResult> hits = co_await searching;
        // The list may have been destroyed during the await, so `alive` must be tested before any
        // member is touched. Typing "a" and then "ab" sets _runningQuery to "ab", so a late reply
        // for "a" ends here.
        if (!alive || !isVisible() || _runningQuery != query)
            co_return;
        _results = std::move(hits);
        _loading = false;
        rebuild();
    } catch (...) {
        // The hits on show stay.
        if (alive && isVisible() && _runningQuery == query) {
            // Only the latest search may end the loading state; a failed older one would otherwise
            // hide the spinner of the one that replaced it.
            _loading = false;
            rebuild();
        }
    }
}

// User hits are passed over, so one whose id equals the chat's is not mistaken for it. Chats that
// are not among the hits cost no request.
void SearchResultsList::recount(std::uint64_t chatId)
{
    const auto shown = std::find_if(_results.begin(), _results.end(), [&](const SearchResult& hit) {
        return hit.id() == chatId && hit.kind() != "user";
    });
    if (shown != _results.end())
        runLogged(takeCountOf(shown->kind(), chatId), QStringLiteral("search: counting a hit's members"));
}

// The kind is taken by value because the hits, and the string inside them, may be replaced while
// the profile is being fetched. For the same reason the hit is looked up again after the await
// instead of being held by pointer.
QCoro::Task<void> SearchResultsList::takeCountOf(std::string kind, std::uint64_t chatId)
{
    const QPointer<SearchResultsList> alive(this);
    std::optional<Profile> page;
    try {
        auto asking = api::profile(session().api(), QString::fromStdString(kind), chatId);
        page = co_await asking;
    } catch (const ApiException&) {
        co_return;  // the hit keeps the count it came with
    }
    if (!alive || !page || !page->has_member_count())
        co_return;
    // The change may be the user's own leaving or joining: the page says
    // whether they are in now, and the hit is opened by that.
    const auto same = [&](const SearchResult& hit) { return hit.id() == chatId && hit.kind() == kind; };
    // Both copies are changed: the stored hits, from which the next rebuild makes its tiles, and
    // the tiles now on show. Updating in place avoids a rebuild, which would replace every row.
    for (SearchResult& hit : _results)
        if (same(hit)) {
            hit.set_member_count(page->member_count());
            if (page->has_joined())
                hit.set_joined(page->joined());
        }
    for (QWidget* row : rowsTopDown())
        if (auto* tile = qobject_cast<SearchHitTile*>(row); tile && same(tile->hit())) {
            tile->takeMemberCount(page->member_count());
            if (page->has_joined())
                tile->takeJoined(page->joined());
        }
}

void SearchResultsList::present(std::vector<SearchResult> results, bool loading)
{
    // A search still waiting out its pause would otherwise replace the hits given here.
    _timer.stop();
    // Set as run() would set it, so that rebuild() decides on the heading as it does for a real
    // reply.
    _runningQuery = _query.trimmed();
    _results = std::move(results);
    _loading = loading;
    rebuild();
}

bool SearchResultsList::headingShown() const { return _heading != nullptr; }

// isHidden() tells whether the label itself was hidden, so the answer holds even while the list is
// not on screen.
bool SearchResultsList::nothingShown() const { return !_nothing->isHidden(); }

// The stretch is a layout item without a widget and is skipped. In a reversed list the last hit
// comes first and the heading last.
std::vector<QWidget*> SearchResultsList::rowsTopDown() const
{
    std::vector<QWidget*> out;
    for (int i = 0; i < _rows->count(); ++i)
        if (QWidget* w = _rows->itemAt(i)->widget())
            out.push_back(w);
    return out;
}

// Makes all rows anew from the stored state, so pointers to earlier rows are dead after this call.
// With hits, the list shows; without them, either the spinner or the "nothing" label does,
// depending on _loading.
void SearchResultsList::rebuild()
{
    const KestuSkin& skin = skinOf(this);
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old heading was one of the rows just deleted; headingShown() relies on this pointer
    // being null when there is none.
    _heading = nullptr;
    _rows->setContentsMargins(0, int(_top) + 8, 0, int(_bottom) + 8);

    const bool empty = _results.empty();
    _scroll->setVisible(!empty);
    _spinner->setVisible(empty && _loading);
    _nothing->setVisible(empty && !_loading);
    _nothing->setText(AppLocalizations::of(this).searchNothing());
    _nothing->setStyleSheet(searchMutedStyle(skin, 14, 400));
    _nothing->setGeometry(rect());
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    if (empty)
        return;

    std::vector<QWidget*> items;
    // Both must be blank: the hits have to come from an empty search, and the user must not have
    // typed something since.
    if (_runningQuery.isEmpty() && _query.trimmed().isEmpty()) {
        _heading = new QLabel(AppLocalizations::of(this).searchSuggested());
        _heading->setObjectName(QStringLiteral("search suggested"));
        _heading->setStyleSheet(searchMutedStyle(skin, 12, 600));
        _heading->setContentsMargins(20, 8, 20, 6);
        items.push_back(_heading);
    }
    // The tiles are made without a parent; adding them to the layout gives them to the column.
    for (const SearchResult& hit : _results)
        items.push_back(new SearchHitTile(hit, _open));
    // Reversed, the list grows upwards from the bottom: the first item sits
    // lowest.
    if (_reversed) {
        // The leading stretch presses a short list to the bottom. Items heading, A, B are laid out
        // as stretch, B, A, heading.
        _rows->addStretch(1);
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            _rows->addWidget(*it);
    } else {
        for (QWidget* item : items)
            _rows->addWidget(item);
        _rows->addStretch(1);
    }
    if (_reversed) {
        // The scroll bar's maximum still belongs to the old rows until the layout has run, so the
        // jump to the bottom is queued. Each reversed rebuild with hits therefore ends at the
        // first hit, wherever the list was scrolled before.
        QPointer<QScrollArea> scroll(_scroll);
        QMetaObject::invokeMethod(
            this,
            [scroll] {
                if (scroll)
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            },
            Qt::QueuedConnection);
    }
}

// --- GlobalSearchScreen ---

GlobalSearchScreen::GlobalSearchScreen(AppShell& shell, QWidget* parent)
    : QWidget(parent)
    , _shell(shell)
{
    setObjectName(QStringLiteral("global search"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _list = new SearchResultsList(
        [this](const SearchResult& hit) {
            // The chrome is looked up at the time of the tap; when there is none, the tap does
            // nothing.
            if (ShellChrome* chrome = ShellChrome::of(_shell))
                runLogged(chrome->roads().openSearchResult(hit), QStringLiteral("search: open a hit"));
        },
        this);
    layout->addWidget(_list);
    ValueNotifier<QString>& query = shell.state().searchQuery();
    // The notifier reports only later changes, so a query already typed is taken over here.
    _list->setQuery(query.value());
    connect(&query, &ChangeNotifier::changed, this, [this] { _list->setQuery(_shell.state().searchQuery().value()); });
    connect(&appSettings(), &SettingsController::changed, this, &GlobalSearchScreen::follow);
    connect(&shell, &AppShell::laidOut, this, &GlobalSearchScreen::follow);
    follow();
}

void GlobalSearchScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    follow();
}

// Runs on every resize, settings change and shell layout. That stays cheap because both setters
// return early when nothing changed, so the rows are rebuilt only for a new direction or new
// insets.
void GlobalSearchScreen::follow()
{
    const ShellInsets insets = shellInsetsOf(this);
    // With a top inset of 40 and a clearance of 96, the list starts at 96 normally and at 40 when
    // reversed.
    const bool reversed = appSettings().value().reverseChatList;
    _list->setReversed(reversed);
    // Under floating bars the results start below the bar that holds the
    // search field, unless they run upwards from the bottom.
    _list->setInsets(reversed ? insets.top : std::max(insets.top, insets.clearance), insets.bottom);
}

}  // namespace kestu
