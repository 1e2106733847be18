/*
 * Draws the chat list by hand: a sliding status strip, a row of folder tabs and a scroll area that
 * paints its rows straight from the model's summaries. Model, settings, locale and socket changes
 * lead to refresh, which takes the visible rows anew, starts their slides and lays the parts out.
 * A whole paint notes where a row's avatar frame and styled name lie; placeMoving turns those
 * spots into the region the two animation clocks may dirty. When the clocks tick, repaintTicked
 * tries the cheapest way first: spots blended from kept pixels, then painting into the window's
 * picture, then a pass of Qt's. Rows are indices into the model's chats, so they have to be
 * rebuilt when the model changes, before the next paint or hit test.
 */
#include "app/screens/chat_list/chat_list_view.h"

#include "app/core/desktop_log.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include <QtCore/QDateTime>
#include <QtGui/QBackingStore>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/core/presence.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/user.h"
#include "app/screens/app_shell.h"
#include "app/screens/chat_list/chat_row_menu.h"
#include "app/screens/shell/chat_menu.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/covered_above.h"
#include "app/widgets/entity_icon.h"
#include "app/widgets/frame_showing.h"
#include "app/stories/story_following.h"
#include "app/stories/story_ring.h"
#include "app/stories/story_store.h"
#include "app/stories/story_viewer.h"
#include "app/themes/avatar_frame.h"
#include "app/themes/page_decor/decor_clock.h"
#include "app/themes/page_decor/decor_paint.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/kept_text.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/middle_autoscroll.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/straight_blend.h"
#include "app/widgets/toast.h"
#include "kestu_account.pb.h"
#include "kestu_message.pb.h"

namespace kestu {

using kit::onAccentFill;
using kit::sizedFont;

namespace {

// Direct chats ring the peer's unseen stories; the saved-messages row rings
// the unseen stories of everyone followed.
bool chatRowHasRing(const ChatSummary& summary, const User* peer)
{
    // The saved row is settled without looking at `peer`, which may be null there. A direct chat
    // without a known peer gets no ring, and neither does a chat of another kind.
    if (summary.chat().kind() == "saved")
        return !unseenFollowing(stories()).empty();
    return summary.chat().kind() == "direct" && peer &&
           storyRingLook(stories(), peer->id(), false) == StoryRingLook::unseen;
}

// The frame a row's ring shows: the peer's, on a direct chat with unseen
// stories.
AvatarFrame chatRowFrame(const ChatSummary& summary, const User* peer)
{
    // A result of none does not mean that the row has no ring: paintRow falls back to the plain
    // story ring when the frame is none and chatRowHasRing still holds.
    if (summary.chat().kind() != "direct" || !peer || !chatRowHasRing(summary, peer))
        return AvatarFrame::none;
    return avatarFrameOf(*peer);
}

// The cover and name effect a direct chat's row shows: the peer's.
const User* chatRowDressed(const ChatSummary& summary, const User* peer)
{
    // Null stands for "nothing to dress": callers then skip the nameplate and draw the title as
    // plain text.
    return summary.chat().kind() == "direct" ? peer : nullptr;
}

constexpr Icon kListIconPushPin{0xf10d};
constexpr Icon kListIconBellOff{0xe7f6};
constexpr Icon kListIconBot{0xf06c};
// The row's height follows from these: 52 for the avatar and 10 above and below give 72 px, see
// rowHeight.
constexpr int kListRowPadX = 16;
constexpr int kListRowPadY = 10;
constexpr int kListAvatar = 52;
// Empty space before the first row and after the last. The range, rowTop, chatAt and scrollToChat
// each count it in, so a change of one formula has to be made in the others too, or clicks land on
// the wrong row.
constexpr int kListEdgePad = 6;

// Caps the badge at three characters: 99 stays "99", 100 becomes "99+".
QString listBadgeLabel(std::uint32_t count) { return count <= 99 ? QString::number(count) : QStringLiteral("99+"); }

// A row's avatar, on the reading side's end of the row.
QRectF listRowAvatar(const QRectF& row, bool rightToLeft)
{
    // In a row from 0 to 360 the avatar starts at 16, or at 360 - 16 - 52 = 292 when mirrored.
    // Painting and the tap on a ringed avatar both use this, so the target stays under the
    // picture.
    const double x = rightToLeft ? row.right() - kListRowPadX - kListAvatar : row.left() + kListRowPadX;
    return QRectF(x, row.top() + kListRowPadY, kListAvatar, kListAvatar);
}

// The slide is linear. The clamp makes a late tick land exactly on the target instead of running
// past it.
double stripEase(double t) { return std::clamp(t, 0.0, 1.0); }

// The direction of a text's first strong letter; `otherwise` for a text with
// none (digits, emoji, marks).
bool readsRightToLeft(const QString& text, bool otherwise)
{
    // Digits and punctuation are passed over, so "12 abc" is decided by the "a", while "42" falls
    // through to `otherwise`. Embedding and override marks count like letters of their direction.
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirL:
        case QChar::DirLRE:
        case QChar::DirLRO:
            return false;
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
            return true;
        default:
            break;
        }
    }
    return otherwise;
}

}  // namespace

// --- the strip ---

ChatListStrip::ChatListStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chat list strip"));
    followSkin(this);
}

void ChatListStrip::setMode(Mode mode, const QString& text)
{
    if (mode == _mode && text == _text)
        return;
    // The height changes just when one side of the switch is `none`. Going from offline to
    // updating swaps the words in place, with no slide.
    const bool heightMoves = (mode == Mode::none) != (_mode == Mode::none);
    _mode = mode;
    // On closing, the old words stay, so that they ride out with the bar instead of vanishing at
    // the start of the slide. An empty text in an open mode also leaves the old words standing.
    if (!text.isEmpty() || mode == Mode::none)
        _text = mode == Mode::none ? _text : text;
    if (heightMoves) {
        // The slide starts from the height of this moment, not from an end position, so a change
        // of mind halfway turns round without a jump. It then takes the full slide time again.
        _from = _height;
        _startMs = clock().nowMs();
        _tick.startPeriodic(16, [this] { step(); });
    }
    update();
}

void ChatListStrip::step()
{
    // At t = 1 the sum gives the target itself. The last step also emits heightChanged, so the
    // view lays out once more with the final height after the timer has stopped.
    const double t = stripEase(double(clock().nowMs() - _startMs) / kSlideMs);
    _height = _from + (targetHeight() - _from) * t;
    if (t >= 1)
        _tick.stop();
    Q_EMIT heightChanged();
}

// The height is kept as a fraction for the slide and rounded here. The width is 0 because the view
// sets it in layoutParts.
QSize ChatListStrip::sizeHint() const { return {0, int(std::lround(_height))}; }

void ChatListStrip::paintEvent(QPaintEvent*)
{
    if (height() <= 0)
        return;
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), skin.surface);
    // Aligned to the top: the text rides with the bar's full height.
    const QRectF bar(0, height() - kHeight, width(), kHeight);
    const QFont font = sizedFont(this->font(), 12, 500, 0);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(_text);
    double x = (width() - textWidth) / 2;
    // The turning ring takes 10 px and a gap of 8, and is centred together with the words. With a
    // width of 300 and a text of 82 the ring starts at (300 - 82 - 18) / 2 = 100 and the text at
    // 118.
    if (_mode == Mode::updating) {
        x = (width() - textWidth - 18) / 2;
        QPen pen(skin.subtext, 1.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QRectF ring(x, bar.center().y() - 5, 10, 10);
        // One degree per 4 ms, so a full turn takes 1440 ms. drawArc counts in sixteenths of a
        // degree, anticlockwise, hence the factor 16 and the minus sign.
        const int turn = int((clock().nowMs() / 4) % 360);
        p.drawArc(ring, -turn * 16, 270 * 16);
        x += 18;
    }
    p.setFont(font);
    p.setPen(skin.subtext);
    drawKeptText(p, QRectF(x, bar.top(), textWidth + 2, bar.height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
}

// --- the folder bar ---

ChatFolderBar::ChatFolderBar(ChatListModel& model, QWidget* parent)
    : QWidget(parent)
    , _model(model)
{
    setObjectName(QStringLiteral("chat folder bar"));
    followSkin(this);
}

QSize ChatFolderBar::sizeHint() const { return {0, kHeight + _inset}; }

// The inset is part of the bar's own height: sizeHint adds it and tabs() places the tabs below it.
// It has to be set before the size hint is read, as layoutParts does.
void ChatFolderBar::setTopInset(int inset)
{
    _inset = inset;
    updateGeometry();
}

// The one source of tab geometry, computed afresh for painting, clicks and the wheel, in the order
// of the model's folders. Scrolling is already taken off. When reading from the right, the
// finished places are mirrored: in a bar of 400 px a tab from 12 to 104 ends up from 296 to 388.
std::vector<std::pair<QString, QRectF>> ChatFolderBar::tabs() const
{
    std::vector<std::pair<QString, QRectF>> out;
    const AppLocalizations& strings = AppLocalizations::of(this);
    // Widths are measured in the bold weight of a selected tab, although the others are painted
    // lighter. Selecting a tab therefore does not shift its neighbours.
    const QFont font = sizedFont(this->font(), 14, 700, 0);
    const QFont countFont = sizedFont(this->font(), 11, 700, 0);
    const QFontMetricsF metrics(font);
    const QFontMetricsF countMetrics(countFont);
    double x = 12 - _scroll;
    const std::uint64_t me = _model.me();
    for (const ChatFolderEntry& entry : _model.folders()) {
        // 12 px of padding on either side of the label, and for unread chats a gap of 6 and a pill
        // with 12 px of padding. A label of 40 and a count of 10 give 24 + 40 + 6 + 12 + 10 = 92.
        double w = 24 + metrics.horizontalAdvance(entry.label(strings));
        const std::int64_t unread = chatFolderUnread(_model.chats(), entry, me);
        if (unread > 0)
            w += 6 + 12 + countMetrics.horizontalAdvance(QString::number(unread));
        out.emplace_back(entry.id, QRectF(x, _inset + (kHeight - 32) / 2.0, w, 32));
        x += w + 6;
    }
    // The first tab leads on the reading side.
    if (isRightToLeft())
        for (auto& [id, rect] : out)
            rect.moveLeft(width() - rect.right());
    return out;
}

void ChatFolderBar::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    const AppLocalizations& strings = AppLocalizations::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto folders = _model.folders();
    const auto places = tabs();
    const QString selected = _model.selectedFolder().id;
    const std::uint64_t me = _model.me();
    // Folder and place are paired by index, which holds because tabs() walks the same list in the
    // same order. The second bound keeps the loop inside both vectors.
    for (std::size_t i = 0; i < folders.size() && i < places.size(); ++i) {
        const ChatFolderEntry& entry = folders[i];
        const QRectF tab = places[i].second;
        const bool on = entry.id == selected;
        if (on) {
            if (skin.matte) {
                p.setPen(QPen(skin.hairline, 1));
                p.setBrush(skin.panelLight().brush(tab));
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(withOpacity(skin.accent, 0.18));
            }
            // Half a pixel inwards, so that the 1 px outline of a matte skin falls within the tab
            // and on whole pixels.
            p.drawRoundedRect(tab.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        }
        const QFont font = sizedFont(this->font(), 14, on ? 700 : 500, 0);
        p.setFont(font);
        p.setPen(on ? skin.accentText : skin.subtext);
        const QString label = entry.label(strings);
        const double labelWidth = QFontMetricsF(font).horizontalAdvance(label);
        const bool rtl = isRightToLeft();
        const double labelLeft = rtl ? tab.right() - 12 - labelWidth - 2 : tab.left() + 12;
        drawKeptText(p, QRectF(labelLeft, tab.top(), labelWidth + 2, tab.height()), Qt::AlignVCenter, label);
        const std::int64_t unread = chatFolderUnread(_model.chats(), entry, me);
        if (unread > 0) {
            const QFont countFont = sizedFont(this->font(), 11, 700, 0);
            const QString count = QString::number(unread);
            const double cw = QFontMetricsF(countFont).horizontalAdvance(count) + 12;
            // The pill follows the label on its reading side: to the left of it when mirrored,
            // otherwise to the right, with the gap of 6 that tabs() reserved.
            const double pillLeft = rtl ? labelLeft - 6 - cw : tab.left() + 12 + labelWidth + 6;
            const QRectF pill(pillLeft, tab.center().y() - 8, cw, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(skin.accent);
            p.drawRoundedRect(pill, 9, 9);
            p.setFont(countFont);
            p.setPen(skin.matte ? onAccentFill(skin) : QColor(Qt::white));
            drawKeptText(p, pill, Qt::AlignCenter, count);
        }
    }
}

void ChatFolderBar::changeEvent(QEvent* event)
{
    // No tab places are stored, so a repaint is enough to mirror the bar.
    if (event->type() == QEvent::LayoutDirectionChange)
        update();
    QWidget::changeEvent(event);
}

void ChatFolderBar::mouseReleaseEvent(QMouseEvent* event)
{
    // A click in the 6 px between two tabs hits nothing. The loop ends at the first hit, and the
    // places are not used again once the selection has changed.
    for (const auto& [id, rect] : tabs())
        if (rect.contains(event->position())) {
            _model.selectFolder(id);
            return;
        }
}

void ChatFolderBar::wheelEvent(QWheelEvent* event)
{
    const auto places = tabs();
    if (places.empty())
        return;
    const QRectF& last = places.back().second;
    // The tab places include the scroll, so adding it back gives a width that does not depend on
    // it. A last tab ending at 450 with a scroll of 50 gives 512; in a bar of 400 the scroll can
    // then reach 112.
    const double contentWidth = (isRightToLeft() ? width() - last.left() : last.right()) + _scroll + 12;
    const QPoint delta = event->angleDelta();
    // The larger axis wins, so a plain mouse wheel scrolls the tabs sideways as well. A usual
    // notch of 120 moves them by 60 px.
    const double by = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    // The inner max keeps the upper bound at 0 when the tabs fit, since clamp needs its bounds in
    // order.
    _scroll = std::clamp(_scroll - by / 2, 0.0, std::max(0.0, contentWidth - width()));
    update();
}

// --- the rows ---

ChatRowsList::ChatRowsList(ChatListView& view, QWidget* parent)
    : QAbstractScrollArea(parent)
    , _view(view)
    , _edge(new EdgeRefresh(this))
    , _followingRing(new FollowingStoryRing(this))
{
    setObjectName(QStringLiteral("chat rows"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport fills no background of its own, so what lies under the list shows through. This
    // is why the ticks have to keep and lay that ground themselves.
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(false);
    verticalScrollBar()->setSingleStep(40);
    _edge->onChange = [this] { viewport()->update(); };
    _frameClock = new AvatarFrameClock(viewport());
    _frameClock->setSize(kListAvatar);
    // The clock ticks as often as the quickest frame in sight needs; a
    // slower frame is repainted only on the ticks it is due.
    _frameClock->setOwnStep([this] {
        // Strides are powers of two: the rows due are those up to the
        // longest stride due, and that names them.
        int longest = 1;
        // Doubles as long as the next power of two is due as well. If 1, 2 and 4 are due but 8 is
        // not, it ends at 4, and rows with a stride of 1, 2 or 4 are collected.
        while (longest < DecorFrames::maxStride && decorFrames().due(2 * longest))
            longest *= 2;
        for (const FramedRow& row : _framedRows)
            if (decorFrames().due(row.stride))
                _due.push_back(row.spot);
        noteDue(unsigned(1 + std::countr_zero(unsigned(longest))));
    });
    // Both clocks tick on the same frame of the frame source: their spots
    // are repainted in one pass once the frame has been heard.
    connect(&decorFrames(), &DecorFrames::framed, this, &ChatRowsList::repaintTicked);
    _nameClock = new DecorClock(viewport(), styledNamePeriodMs);
    _nameClock->setOwnStep([this] {
        // Styled names have no strides: each tick of this clock dirties the names of the styled
        // rows in sight.
        _due.insert(_due.end(), _styledRows.begin(), _styledRows.end());
        noteDue(dueNames);
    });
    followSkin(this);
}

// The spots of the last tick, cut down to what still moves: a paint that ran in between may have
// placed the moving parts elsewhere.
QRegion ChatRowsList::tickedSpots() const
{
    QRegion spots;
    for (const QRect& spot : _lastDue)
        spots += spot;
    return spots & _moving;
}

void ChatRowsList::noteDue(unsigned step)
{
    // Builds a key for the frame from the steps noted, one octal digit per step: 3 followed by 2
    // gives 3 * 8 + 2 = 26. The key names a set of spots for the cache in paintTickFromKept. A key
    // that has grown too long becomes `dueUnknown`, which is not looked up there.
    _dueKey = _dueKey < dueKeyBound ? _dueKey * 8 + step : dueUnknown;
}

void ChatRowsList::repaintTicked()
{
    // Taken and reset before the early returns, so that a frame which paints nothing does not
    // leave its digits in the next frame's key.
    const unsigned key = std::exchange(_dueKey, 0u);
    if (_due.empty())
        return;
    // The spots are gathered as rectangles: most frames need no region of them.
    std::vector<QRect>& due = _dueNow;
    // The two vectors trade buffers, so their memory is reused from frame to frame. After the swap
    // `_due` holds the spots of the frame before and has to be emptied, or those would be painted
    // again.
    due.swap(_due);
    _due.clear();
    QWidget* port = viewport();
    if (!port->isVisible())
        return;
    // Remembered so that tickedSpots can build a region later, if the cheapest way turns out not
    // to be open.
    _lastDue.assign(due.begin(), due.end());
    // The list is see-through, so Qt paints everything under a spot before
    // the spot, all the way down from the window. A tick lays the kept
    // picture of that ground itself and the list counts as opaque for that
    // pass alone: whatever else waits to be painted goes first, over the
    // see-through list, so that nothing under it is left out.
    QWidget* top = tickWindow();
    // Painting what was waiting may go through paintEvent, which drops the kept spots and places
    // the moving region anew. Both are therefore looked at only after this call.
    paintPending(top);
    // Kept spots outlive no pass of Qt's over the list: the list stands
    // where it stood, on the ground it was on.
    if (paintTickFromKept(due, key, top))
        return;
    const QRegion spots = tickedSpots();
    if (spots.isEmpty())
        return;
    // The ground under these spots is not known yet. A plain update lets Qt paint it, and
    // paintEvent keeps it on that pass, so later ticks can use the faster ways.
    if (!underKept(spots)) {
        port->update(spots);
        return;
    }
    if (paintTickInPlace(spots))
        return;
    // The attribute stops Qt from painting the ground under the list, and the flag tells
    // paintEvent to lay the kept ground in its place. One without the other would leave stale
    // pixels or do the work twice.
    port->setAttribute(Qt::WA_OpaquePaintEvent, true);
    _opaqueTick = true;
    port->update(spots);
    // Sent, not posted: the pass has to be over before the flag and the attribute are taken back
    // below, since they must not hold for an ordinary paint.
    QEvent sync(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(top, &sync);
    _opaqueTick = false;
    port->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool ChatRowsList::coveredAbove(const QRect& area) const
{
    // An effect on the way up paints the list into a layer of its own, not
    // into the window's picture.
    for (const QWidget* at = viewport(); at; at = at->isWindow() ? nullptr : at->parentWidget())
        if (at->graphicsEffect())
            return true;
    // The qualified name reaches the free function; the bare name would find this member.
    return kestu::coveredAbove(viewport(), area);
}

bool ChatRowsList::paintTickInPlace(const QRegion& spots)
{
    QWidget* port = viewport();
    // A ratio other than that of the kept ground, spots not yet placed, or a widget above the
    // spots rules this way out. These tests come before any painting, so on false repaintTicked
    // can go on to the next way.
    const QImage* picture = shownPicture(port);
    if (!_movingPlaced || !picture || picture->devicePixelRatioF() != _under.ratio() ||
        coveredAbove(spots.boundingRect()))
        return false;
    QBackingStore* store = port->backingStore();
    // What Qt's own pass would do for one opaque widget: paint into the
    // window's picture between the store's begin and end, then show the
    // spots. Whatever waited to be painted went first (see repaintTicked).
    const QPoint offset = _under.place().topLeft();
    const QRegion inWindow = spots.translated(offset);
    // The inner block ends the painter before endPaint: a painter must not be active on the
    // store's device by then.
    store->beginPaint(inWindow);
    {
        QPainter p(store->paintDevice());
        // The device is the whole window's picture. The painter is moved to the list's corner, so
        // rows and clip keep the list's own coordinates.
        p.translate(offset);
        p.setClipRegion(spots);
        // Direction, font and pen are what a painter opened on the viewport would start with. This
        // one is opened on the store's picture, so they are set by hand for the text to come out
        // the same.
        p.setLayoutDirection(port->layoutDirection());
        p.setFont(port->font());
        p.setPen(port->palette().color(port->foregroundRole()));
        layUnder(p, spots);
        // The rows keep what lies under their moving parts for the ticks after.
        _keepSpots = !_edge->spinner();
        // paintRow copies the pixels under a moving part only while `_keepSpots` is set. It is
        // switched off again at once, so that paints of Qt's take no copies.
        paintRows(p, spots);
        _keepSpots = false;
    }
    // The spots kept may have moved: the ticks' sets of them are found anew.
    _dueAreas.clear();
    store->endPaint();
    showDrawnSpots(tickWindow(), inWindow);
    return true;
}

bool ChatRowsList::paintTickFromKept(const std::vector<QRect>& due, unsigned key, QWidget* top)
{
    // The kept pixels know nothing of the refresh spinner, which lies over the rows, so this way
    // is closed while it shows. A false from this method means that nothing was painted.
    if (_kept.empty() || due.empty() || !_movingPlaced || _edge->spinner())
        return false;
    // The list's picture is its window's.
    QImage* picture = shownPicture(top);
    // The blends below write to the pixels directly, so the format has to be one they handle and
    // the scale that of the kept ground.
    if (!picture || picture->devicePixelRatio() != _under.ratio() || !blendsStraight(picture->format()))
        return false;
    QImage& into = *picture;
    // The frames' strides repeat a few sets of spots: what a set needs is
    // found once. Whether a widget lies over the spots changes only with a
    // pass of Qt's over the window: the sets are kept until the window
    // hears one, the spots kept change, or the window's picture is another.
    if (watchWindow(this, _passesOf, top))
        _dueAreas.clear();
    // The picture's serial: painting into it changes the rest of its key.
    const qint64 shown = into.cacheKey() >> 32;
    // Looks up what an earlier frame with the same key worked out: its spots, its region in the
    // window and whether something covers it.
    auto made = std::find_if(_dueAreas.begin(), _dueAreas.end(), [&](const DueArea& a) { return a.key == key; });
    if (key == dueUnknown)
        made = _dueAreas.end();
    // The set was made for another picture, for example before the window's store was replaced.
    // Its checks of format and bounds no longer count, so it is made anew.
    if (made != _dueAreas.end() && made->picture != shown) {
        _dueAreas.erase(made);
        made = _dueAreas.end();
    }
    if (made == _dueAreas.end()) {
        DueArea area;
        const double dpr = into.devicePixelRatio();
        QRegion spots;
        for (const QRect& spot : due) {
            const auto kept = std::find_if(_kept.begin(), _kept.end(), [&](const KeptSpot& k) { return k.spot == spot; });
            // One spot without usable pixels gives up the whole set. The tick then goes to a
            // slower way, which can keep the missing spot for the next time.
            if (kept == _kept.end() || kept->under.format() != into.format() || !into.rect().contains(kept->inDevice))
                return false;
            // A spot may have been noted twice in one frame, when a clock ticked twice; it is
            // painted once.
            if (std::find(area.spots.begin(), area.spots.end(), &*kept) != area.spots.end())
                continue;
            // The set holds pointers into `_kept`. When entries of `_kept` are added or removed,
            // the sets have to be cleared as well, as paintEvent and paintTickInPlace do;
            // otherwise the pointers dangle.
            area.spots.push_back(&*kept);
            spots += spot;
            if (kept->frame == AvatarFrame::none)
                continue;
            // The frame's prepared pictures depend on its kind, centre, size and pixel ratio, and
            // are made again only when one of these differs.
            if (!kept->look.isFor(kept->frame, kept->centre, kept->size, dpr))
                kept->look = KeptAvatarFrame(kept->frame, kept->centre, kept->size, dpr);
            area.dots = area.dots || kept->dot;
        }
        // Bounds the cache by emptying it whole before the new set goes in. Sets are cheap to find
        // again, so no order of use is kept.
        if (_dueAreas.size() >= std::size_t(DecorFrames::maxStride))
            _dueAreas.clear();
        area.key = key;
        area.inWindow = spots.translated(_under.place().topLeft());
        area.picture = shown;
        // The answer is stored with the set, so while it stands later ticks of this key are turned
        // away without another walk over the widgets.
        area.covered = coveredAbove(spots.boundingRect());
        _dueAreas.push_back(std::move(area));
        made = _dueAreas.end() - 1;
    }
    if (made->covered)
        return false;
    const DueArea& area = *made;
    QBackingStore* store = top->backingStore();
    store->beginPaint(area.inWindow);
    for (KeptSpot* kept : area.spots) {
        const QRect& r = kept->inDevice;
        // A kept spot without a frame is a name. Its letter shapes are stored as a mask, and only
        // the colours of the gradient's columns are computed for the moment of the name clock.
        if (kept->frame == AvatarFrame::none) {
            const quint32* colours = styledNameColumns(
                kept->letters,
                styledNameGradient(kept->style, kept->nameLeft, kept->nameWidth, _nameClock->value(), kept->onLight));
            blendLettersOver(into, kept->under, r.topLeft(), kept->letters.mask, kept->letters.whole, colours, r);
            continue;
        }
        // The ground and the frame's step over it, in one pass.
        const QImage& frame = kept->look.picture(avatarFramePhase(kept->frame, _frameClock->seconds()));
        blendOverGround(into, kept->under, r.topLeft(), frame, kept->look.origin(), r);
    }
    // The presence dot lies over the frame, as a row paints it.
    if (area.dots) {
        // The painter is opened only for frames with a presence dot. The kept dot is in the list's
        // coordinates, unlike the blended pictures, hence the shift to the list's corner.
        QPainter p(&into);
        p.translate(_under.place().topLeft());
        p.setRenderHint(QPainter::Antialiasing);
        for (const KeptSpot* kept : area.spots) {
            if (kept->frame == AvatarFrame::none || !kept->dot)
                continue;
            p.setClipRect(kept->spot);
            p.setPen(QPen(kept->dotRim, 2));
            // Colour, rim width and inset have to match those of the dot in paintRow, or the dot
            // would change its look between a tick and a whole paint.
            p.setBrush(QColor::fromRgba(0xFF4CD964));
            p.drawEllipse(kept->dot->adjusted(1, 1, -1, -1));
        }
    }
    store->endPaint();
    showDrawnSpots(top, area.inWindow);
    return true;
}

bool ChatRowsList::underKept(const QRegion& region) const { return _under.holds(viewport(), region); }

void ChatRowsList::keepUnder(QPainter& p, const QRegion& region)
{
    // The picture is as large as the list: kept only while something in it
    // moves, and only what lies under the moving spots (those of the last
    // whole paint; a spot not kept yet is ticked by a plain repaint, which
    // keeps it).
    if (_moving.isEmpty()) {
        _under.forget();
        return;
    }
    // At this point the painter's picture holds the ground alone, since the rows are drawn
    // afterwards. Called later, it would keep the rows as part of the ground.
    _under.keep(viewport(), p, region & _moving);
}

bool ChatRowsList::reversed() const { return appSettings().value().reverseChatList; }

int ChatRowsList::rowHeight() const
{
    // 72 px, or 78 with card backgrounds: the extra 6 are the 3 px that paintRow leaves free above
    // and below a card.
    const int inner = kListAvatar + 2 * kListRowPadY;
    return appSettings().value().chatRowBackground ? inner + 6 : inner;
}

void ChatRowsList::rebuild()
{
    _rows = _view.model().visible();
    // The new range may pull the scroll value back when the list has become shorter, so it is set
    // before any row place is computed from that value.
    updateRange();
    // Rows in sight start their slides.
    const ChatListModel& model = _view.model();
    const std::int64_t now = clock().nowMs();
    const bool reverse = reversed();
    bool running = false;
    // Only the rows in sight and one either side, found from the offset
    // (the same bounds hold when the list is drawn from the bottom).
    const int h = rowHeight();
    const int offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    // With rows of 72, an offset of 720 and a height of 600, this gives 570 / 72 = 7, and `last`
    // gives 1386 / 72 + 1 = 20. The estimate is a little wide on purpose; the test in the loop
    // drops rows more than one place outside.
    const int first = std::max(0, (offset - kListEdgePad - 2 * h) / h);
    const int last = std::min(int(_rows.size()) - 1, (offset - kListEdgePad + height + h) / h + 1);
    for (int position = first; position <= last; ++position) {
        const double top = rowTop(position);
        if (top + h < -h || top > height + h)
            continue;
        const std::uint64_t id = model.chats()[_rows[position]].chat().id();
        // Creates the slide state when a row first comes into sight. It is keyed by chat id, so it
        // follows the chat when positions change.
        ListMove& move = _moves[id];
        move.maybeStart(model.orderStamp(), model.orderNotedAtMs(), model.notedIndex(id), position, reverse, now);
        running = running || move.runningAt(now);
    }
    // A timer already running is left alone, and the new slides join its ticks.
    if (running && !_frames.isActive())
        _frames.startPeriodic(16, [this] { animate(); });
    viewport()->update();
}

void ChatRowsList::animate()
{
    const std::int64_t now = clock().nowMs();
    bool running = false;
    for (const auto& [id, move] : _moves)
        running = running || move.runningAt(now);
    if (!running)
        _frames.stop();
    // Also repaints on the tick that finds every slide finished, so that the rows are drawn once
    // at their resting places.
    viewport()->update();
}

void ChatRowsList::updateRange()
{
    // Ten rows of 72 give 720 + 12 = 732; in a viewport of 600 the value runs from 0 to 132. A
    // list shorter than the viewport gets an empty range.
    const int content = int(_rows.size()) * rowHeight() + 2 * kListEdgePad;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, content - viewport()->height()));
    bar->setPageStep(viewport()->height());
    // Value 0 is the newest edge in both directions of the list. A reversed list turns just the
    // bar's appearance, so scroll arithmetic elsewhere needs no second case for the edge.
    bar->setInvertedAppearance(reversed());
    setProperty(MiddleAutoscroll::kScrollsUp, reversed());
}

double ChatRowsList::rowTop(int position) const
{
    const int offset = verticalScrollBar()->value();
    // Where the row rests, without its slide; callers that need the drawn place add offsetAt times
    // the height. In a reversed list of height 600 with rows of 72, position 0 starts at 600 - 6 -
    // 72 = 522 and later positions lie above it.
    if (reversed())
        return viewport()->height() - kListEdgePad - (position + 1) * rowHeight() + offset;
    return kListEdgePad + position * rowHeight() - offset;
}

bool ChatRowsList::atNewestEdge() const { return verticalScrollBar()->value() == 0; }

// The row where it is drawn now, slide included, even when it is scrolled out of sight. Nothing is
// returned for a chat outside the selected folder's rows.
std::optional<QRectF> ChatRowsList::rowRect(std::uint64_t chatId) const
{
    const auto& chats = _view.model().chats();
    const std::int64_t now = clock().nowMs();
    for (int position = 0; position < int(_rows.size()); ++position) {
        if (chats[_rows[position]].chat().id() != chatId)
            continue;
        double top = rowTop(position);
        const auto move = _moves.find(chatId);
        if (move != _moves.end())
            top += move->second.offsetAt(now) * rowHeight();
        return QRectF(0, top, viewport()->width(), rowHeight());
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ChatRowsList::chatAt(const QPoint& point) const
{
    const auto& chats = _view.model().chats();
    const std::int64_t now = clock().nowMs();
    // Slides shift a row by at most one place: look at the neighbours too.
    const int h = rowHeight();
    // floor, not a plain cast: a point in the edge padding, say y = 2 at offset 0, gives a
    // fraction below zero and has to become -1, not 0. At y = 300 the guess is 294 / 72, so 4.
    const int guess = reversed() ? int(std::floor((viewport()->height() - kListEdgePad + verticalScrollBar()->value() -
                                                   point.y()) / double(h)))
                                 : int(std::floor((point.y() - kListEdgePad + verticalScrollBar()->value()) / double(h)));
    for (int position = guess - 1; position <= guess + 1; ++position) {
        if (position < 0 || position >= int(_rows.size()))
            continue;
        const std::uint64_t id = chats[_rows[position]].chat().id();
        double top = rowTop(position);
        const auto move = _moves.find(id);
        if (move != _moves.end())
            top += move->second.offsetAt(now) * h;
        // The lower edge is excluded, so a point on the border belongs to one row. While sliding
        // rows overlap, the one with the lower position wins.
        if (point.y() >= top && point.y() < top + h)
            return id;
    }
    return std::nullopt;
}

void ChatRowsList::scrollToChat(std::uint64_t chatId)
{
    const auto& chats = _view.model().chats();
    for (int position = 0; position < int(_rows.size()); ++position) {
        if (chats[_rows[position]].chat().id() != chatId)
            continue;
        const int fromEdge = kListEdgePad + position * rowHeight();
        QScrollBar* bar = verticalScrollBar();
        _scrollFrom = bar->value();
        // Puts the row a fifth of the viewport away from the newest edge, as far as the range
        // allows. Position 20 with rows of 72 lies at 1446, so a viewport of 600 scrolls to 1326.
        // Start and target are members, so a second call simply redirects the running scroll.
        _scrollTarget = std::clamp(fromEdge - int(viewport()->height() * 0.2), bar->minimum(), bar->maximum());
        _scrollStartMs = clock().nowMs();
        // Over 350 ms, easing out: fast at first, settling on the row.
        _scrollTick.startPeriodic(16, [this] {
            const double t = std::clamp(double(clock().nowMs() - _scrollStartMs) / kScrollToMs, 0.0, 1.0);
            // Cubic: at half the time 1 - 0.125 = 87.5 % of the way is done.
            const double eased = 1 - std::pow(1 - t, 3);
            verticalScrollBar()->setValue(int(std::lround(_scrollFrom + (_scrollTarget - _scrollFrom) * eased)));
            if (t >= 1)
                _scrollTick.stop();
        });
        return;
    }
}

void ChatRowsList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport's height.
    updateRange();
}

void ChatRowsList::scrollContentsBy(int, int)
{
    // Rows are placed from the bar's value when they are painted, so scrolling is no more than a
    // full repaint. That paint also drops the kept spots, which belonged to the old places.
    _edge->scrolled(!atNewestEdge());
    viewport()->update();
}

bool ChatRowsList::eventFilter(QObject* watched, QEvent* event)
{
    // Watches the window's own passes, since such a pass may have moved a widget over the spots
    // and the stored `covered` answers may be out of date. The event itself is passed on
    // untouched.
    if (watched == _passesOf && event->type() == QEvent::UpdateRequest)
        _dueAreas.clear();
    return QAbstractScrollArea::eventFilter(watched, event);
}

QWidget* ChatRowsList::tickWindow()
{
    // Spares a walk up the parents on each tick. viewportEvent drops the answer when the list is
    // shown, hidden or given a new parent.
    if (!_tickWindow)
        _tickWindow = viewport()->window();
    return _tickWindow;
}

bool ChatRowsList::viewportEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::ParentChange)
        _tickWindow = nullptr;
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatRowsList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        viewport()->update();
    QAbstractScrollArea::changeEvent(event);
}

void ChatRowsList::layUnder(QPainter& p, const QRegion& region) const { _under.lay(p, region); }

void ChatRowsList::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    // Only the moving spots: the rows in sight and their spots are as the
    // last whole paint left them.
    const bool tickOnly = _movingPlaced && event->region().subtracted(_moving).isEmpty();
    // Qt's pass paints the ground under the list, and a whole paint the rows
    // as they stand now: what was kept under the spots may be out of date.
    if (!_opaqueTick || !tickOnly) {
        // Both go together, because the sets point into the kept spots.
        _kept.clear();
        _dueAreas.clear();
    }
    // Nothing was painted under the list for a tick's pass: the ground first.
    if (_opaqueTick)
        layUnder(p, event->region());
    else
        keepUnder(p, event->region());
    paintRows(p, event->region());
    static bool drawnMarked = false;
    // The mark is set once per run of the program, by the first paint that has rows to show.
    if (!drawnMarked && !_rows.empty()) {
        drawnMarked = true;
        startupMark(QStringLiteral("chat list drawn"));
    }

    if (tickOnly)
        return;
    // Has to follow paintRows: it reads the spots that the rows have just recorded in `_spots`.
    placeMoving();
}

void ChatRowsList::paintRows(QPainter& p, const QRegion& region)
{
    p.setRenderHint(QPainter::Antialiasing);
    const auto& chats = _view.model().chats();
    const std::int64_t now = clock().nowMs();
    const int h = rowHeight();
    const QRect dirty = region.boundingRect();
    for (int position = 0; position < int(_rows.size()); ++position) {
        double top = rowTop(position);
        // A cheap first test with one row of slack, before the slide is looked up. The test
        // further down repeats it with the real place.
        if (top + 2 * h < dirty.top() || top - h > dirty.bottom())
            continue;
        const ChatSummary& summary = chats[_rows[position]];
        const auto move = _moves.find(summary.chat().id());
        double opacity = 1;
        if (move != _moves.end()) {
            top += move->second.offsetAt(now) * h;
            opacity = move->second.opacityAt(now);
        }
        if (top + h < dirty.top() || top > dirty.bottom())
            continue;
        // A tick dirties a frame or a name in a few rows: the rows between
        // them, inside the dirty bounds but not the dirty region, are left.
        if (!region.intersects(QRect(0, int(std::floor(top)) - 1, viewport()->width(), h + 2)))
            continue;
        // Set for each row, because a sliding row may be partly transparent, and put back to 1
        // after the loop, so that the spinner does not take on the last row's opacity.
        p.setOpacity(opacity);
        paintRow(p, summary, QRectF(0, top, viewport()->width(), h), region);
    }
    p.setOpacity(1);
    // Last, so that the spinner lies over the rows.
    paintSpinner(p);
}

void ChatRowsList::placeMoving()
{
    // The ticks' sets of spots are named after these rows.
    _dueAreas.clear();
    const auto& chats = _view.model().chats();
    const int h = rowHeight();
    // The frames in sight turn; rows out of sight cost nothing.
    _framedRows.clear();
    _styledRows.clear();
    _moving = QRegion();
    _movingPlaced = true;
    AvatarFrame anyFrame = AvatarFrame::none;
    // Starts above the longest stride, so that the first framed row is taken whatever its stride.
    int quickest = DecorFrames::maxStride + 1;
    const std::uint64_t me = _view.model().me();
    for (int position = 0; position < int(_rows.size()); ++position) {
        const double top = rowTop(position);
        if (top + h < 0 || top > viewport()->height())
            continue;
        const ChatSummary& summary = chats[_rows[position]];
        const User* peer = chatRowPeer(summary, me);
        const QRect whole(0, int(top), viewport()->width(), h);
        const auto spots = _spots.find(summary.chat().id());
        // A spot counts if it still lies inside the row's resting place. One recorded before a
        // scroll or in the middle of a slide fails this, and the row is then treated as moving in
        // full.
        const bool placed = spots != _spots.end() && whole.contains(spots->second.frame);
        const User* dressed = chatRowDressed(summary, peer);
        const bool styled = dressed && nameStyleOf(*dressed) != NameStyle::plain;
        const AvatarFrame frame = chatRowFrame(summary, peer);
        // A row not drawn whole yet moves as a whole until it is.
        if (!placed && (styled || frame != AvatarFrame::none))
            _movingPlaced = false;
        // A row too narrow for its title records no name spot; the whole row stands in for it.
        if (styled)
            _styledRows.push_back(placed && !spots->second.name.isEmpty() ? spots->second.name : whole);
        if (frame == AvatarFrame::none)
            continue;
        const int stride = DecorFrames::strideFor(avatarFrameVisibleMs(frame, kListAvatar));
        // The clock is given the frame with the shortest stride, so that it ticks often enough for
        // that one. The others keep their own stride in `_framedRows`.
        if (stride < quickest) {
            quickest = stride;
            anyFrame = frame;
        }
        _framedRows.push_back({placed ? spots->second.frame : whole, stride});
    }
    for (const FramedRow& row : _framedRows)
        _moving += row.spot;
    for (const QRect& row : _styledRows)
        _moving += row;
    // Spots of chats that are gone are not removed one by one: with 10 rows the map is emptied
    // once it holds more than 104. A row without an entry is drawn in full on its next paint and
    // records a new one.
    if (_spots.size() > 4 * _rows.size() + 64)
        _spots.clear();
    _frameClock->setFrame(anyFrame);
    if (_nameClock->moving() != !_styledRows.empty())
        _nameClock->setMoving(!_styledRows.empty());
}

void ChatRowsList::paintSpinner(QPainter& p) const
{
    const auto spinner = _edge->spinner();
    if (!spinner)
        return;
    const KestuSkin& skin = skinOf(this);
    const double size = 34 * spinner->scale;
    // The lift is measured from the newest edge: down from the top, or up from the bottom in a
    // reversed list.
    const QPointF centre(viewport()->width() / 2.0,
                         reversed() ? viewport()->height() - spinner->lift - size / 2 : spinner->lift + size / 2);
    p.save();
    p.setOpacity(spinner->opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(skin.panel);
    p.drawEllipse(centre, size / 2, size / 2);
    QPen pen(skin.accent, 2.4 * spinner->scale);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const double r = 11 * spinner->scale;
    const QRectF ring(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    // While pulling, the arc grows clockwise from the top: a progress of 0.25 spans 90 degrees.
    // Without a progress a three-quarter arc turns, one degree per 3 ms.
    if (spinner->progress)
        p.drawArc(ring, 90 * 16, -int(360 * 16 * *spinner->progress));
    else
        p.drawArc(ring, -int((clock().nowMs() / 3) % 360) * 16, 270 * 16);
    p.restore();
}

void ChatRowsList::paintRow(QPainter& p, const ChatSummary& summary, const QRectF& rect, const QRegion& dirty) const
{
    ++_rowPaints;
    const KestuSkin& skin = skinOf(this);
    const std::uint64_t me = _view.model().me();
    const bool cards = appSettings().value().chatRowBackground;
    const auto selectedId = _view.selectedChat();
    const bool selected = selectedId && std::uint64_t(*selectedId) == summary.chat().id();

    QRectF row = rect;
    if (cards) {
        row = rect.adjusted(8, 3, -8, -3);
        // With cards, the selection's tint is mixed into the panel colour so that the row gets one
        // fill. Without cards, the tint is laid directly on the see-through ground.
        QColor card = skin.panel;
        if (selected)
            card = over(withOpacity(skin.accent, skin.matte ? 0.12 : 0.22), card);
        p.setPen(Qt::NoPen);
        p.setBrush(card);
        p.drawRoundedRect(row, skin.radius, skin.radius);
    } else if (selected) {
        p.fillRect(row, withOpacity(skin.accent, skin.matte ? 0.12 : 0.16));
    }

    const User* peer = chatRowPeer(summary, me);
    const User* dressed = chatRowDressed(summary, peer);
    if (dressed)
        paintNameplate(p, profileCoverOf(*dressed), row, cards ? skin.radius : 0, 0.55);

    // Laid out from the left, then mirrored inside the row when the reading
    // runs right to left: the avatar leads, the time and badge trail.
    const bool rtl = isRightToLeft();
    // Mirrors a rectangle within the row: in a row from 0 to 360, one from 300 to 340 moves to 20
    // to 60. Everything below is computed from the left and passes through this just before it is
    // drawn.
    const auto at = [&](const QRectF& r) {
        return rtl ? QRectF(row.left() + row.right() - r.right(), r.top(), r.width(), r.height()) : r;
    };
    // Avatar.
    const QRectF avatarFromLeft = listRowAvatar(row, false);
    const QRectF avatar = listRowAvatar(row, rtl);
    // An id of 0 means that there is no picture. Until a requested one arrives the initials are
    // drawn; pictureReady then repaints the rows.
    const std::uint64_t mediaId = summary.chat().kind() == "direct" && peer ? peer->avatar_id()
                                                                             : summary.chat().avatar_id();
    const QImage picture = mediaId ? avatarPictures().picture(mediaId) : QImage();
    if (mediaId && picture.isNull())
        avatarPictures().request(mediaId, kListAvatar * 2);

    // A tick of the frame or the name dirties only their spots: past the
    // avatar and its frame only the name is drawn again, from its kept
    // layout, and the rest is as it was.
    RowSpots& spots = _spots[summary.chat().id()];
    // 6 px on each side leave room for a frame that reaches beyond the avatar, so the spot is at
    // least 64 px square.
    const QRect frameSpot = avatar.adjusted(-6, -6, 6, 6).toAlignedRect();
    const QRegion rowDirty = dirty.intersected(rect.toAlignedRect());
    // Holds if the row stands where its last whole paint left it and nothing outside its two spots
    // is dirty. A new or moved row has a different frame spot and is painted in full.
    const bool tick =
        spots.frame == frameSpot && rowDirty.subtracted(QRegion(spots.frame).united(spots.name)).isEmpty();

    // The title (and the language it is put in) only where a paint needs it.
    std::optional<QString> titleMade;
    const auto title = [&]() -> const QString& {
        if (!titleMade)
            titleMade = chatRowTitle(summary, me, AppLocalizations::of(this));
        return *titleMade;
    };
    // A tick of the name alone leaves the avatar and its frame as they are.
    const bool frameDue = !tick || rowDirty.intersects(frameSpot);
    // The disc is painted once per look and blitted after that; a tick takes
    // the look of the row's last paint.
    const bool saved = summary.chat().kind() == "saved";
    const auto initialsFont = [this] { return sizedFont(font(), 19, 700, 0); };
    // The key names everything the disc's look depends on, so a change of picture, colour, letters
    // or font leads to another stored disc.
    AvatarLooks::Key look;
    look.family = 1;
    look.size100 = kListAvatar * 100;
    if (!picture.isNull()) {
        look.picture = picture.cacheKey();
        // -1 notes that the row showed a picture. Should the picture be missing on a later tick,
        // the colour and letters are worked out anew, not taken from fields that were not filled.
        spots.lookFlags = -1;
    } else if (tick && spots.lookFlags >= 0) {
        look.color = spots.lookColor;
        look.text = spots.lookText;
        look.font = spots.lookFont;
        look.flags = spots.lookFlags;
    } else {
        // Stored in the row's spots, so that the ticks need neither the title nor its initials.
        // The flag keeps the bookmark of the saved row apart from a letter disc with the same
        // colour and text.
        look.color = (saved ? skin.accent : avatarColor(title())).rgba();
        look.text = saved ? QString(QChar(Icons::bookmark.code)) : initials(title());
        look.font = saved ? QString() : initialsFont().key();
        look.flags = saved ? 1 : 0;
        spots.lookColor = look.color;
        spots.lookText = look.text;
        spots.lookFont = look.font;
        spots.lookFlags = look.flags;
    }
    if (frameDue)
        avatarLooks().draw(p, avatar.topLeft(), look, kListAvatar, [&](QPainter& q) {
            // Drawn from the origin: the disc is made as a picture of its own, and draw() places
            // it at the avatar's corner.
            const QRectF square(0, 0, kListAvatar, kListAvatar);
            q.setRenderHint(QPainter::Antialiasing);
            QPainterPath circle;
            circle.addEllipse(square);
            q.setClipPath(circle, Qt::IntersectClip);
            if (!picture.isNull()) {
                q.drawImage(square, picture);
            } else {
                q.fillRect(square, QColor::fromRgba(look.color));
                const QColor ink = initialsInk(QColor::fromRgba(look.color), false);
                if (saved) {
                    paintIcon(q, Icons::bookmark, square, 26, ink);
                } else {
                    q.setPen(ink);
                    q.setFont(initialsFont());
                    q.drawText(square, Qt::AlignCenter, look.text);
                }
            }
        });
    if (!tick) {
        // Frame, ring and presence are settled on a whole paint and reused by the ticks. This
        // spares the stores a lookup per tick and keeps the ring and the frame exclusive of each
        // other.
        spots.shownFrame = chatRowFrame(summary, peer);
        spots.ring = spots.shownFrame == AvatarFrame::none && chatRowHasRing(summary, peer);
        spots.online = peer && presenceStore().isOnline(std::int64_t(peer->id()));
    }
    // An in-place tick keeps what lies under a spot before its moving part
    // is drawn: the ticks after lay that and draw the part alone.
    const auto keep = [&](const QRect& spot) -> KeptSpot* {
        // The spot has to be dirty in full, because the ground was freshly laid just there.
        // Elsewhere the copy would contain the moving part from an earlier step. A row that is
        // fading is not kept either.
        if (!_keepSpots || !tick || p.opacity() < 1 || !QRegion(spot).subtracted(dirty).isEmpty())
            return nullptr;
        QPaintDevice* device = p.device();
        const QTransform& to = p.deviceTransform();
        // The copy must match whole device pixels, so the painter may only shift by whole pixels
        // and scale evenly by a whole number. A screen ratio of 2 passes; at 1.5 nothing is kept
        // and the ticks stay with the slower ways.
        if (!device || device->devType() != QInternal::Image || to.type() > QTransform::TxScale ||
            to.m11() != std::round(to.m11()) || to.m22() != to.m11() || to.dx() != std::round(to.dx()) ||
            to.dy() != std::round(to.dy()))
            return nullptr;
        const auto& shown = *static_cast<const QImage*>(device);
        const QRect inDevice = to.mapRect(QRectF(spot)).toRect();
        if (shown.depth() != 32 || !shown.rect().contains(inDevice))
            return nullptr;
        // Replaces the older copy of the same spot. Removing and adding entries may move the
        // vector's storage, so the pointer returned is good only until the next call.
        std::erase_if(_kept, [&](const KeptSpot& k) { return k.spot == spot; });
        KeptSpot& kept = _kept.emplace_back();
        kept.spot = spot;
        kept.inDevice = inDevice;
        kept.under = shown.copy(inDevice);
        return &kept;
    };
    const AvatarFrame frame = frameDue ? spots.shownFrame : AvatarFrame::none;
    if (frame != AvatarFrame::none) {
        if (p.worldTransform().type() <= QTransform::TxTranslate)
            if (KeptSpot* kept = keep(spots.frame)) {
                kept->frame = frame;
                // In device pixels, because paintTickFromKept blends the frame without a painter.
                // The dot stays in list coordinates, as it is drawn with one.
                kept->centre = p.worldTransform().map(avatar.center()) * p.device()->devicePixelRatioF();
                kept->size = avatar.width();
                if (spots.online)
                    kept->dot = at(QRectF(avatarFromLeft.right() - 13, avatarFromLeft.bottom() - 13, 13, 13));
                kept->dotRim = skin.surface;
            }
        // Follows the copy taken above, which therefore holds the ground with the avatar's disc
        // but without the frame.
        paintKeptAvatarFrame(p, frame, avatar.center(), avatar.width(),
                             avatarFramePhase(frame, _frameClock->seconds()));
    }
    else if (frameDue && spots.ring)
        paintStoryRing(p, avatar, true, skin.subtext);
    if (frameDue && spots.online) {
        // A box of 13 px in the avatar's lower corner on the text's side, drawn 1 px smaller all
        // round to make room for the 2 px rim.
        const QRectF dot = at(QRectF(avatarFromLeft.right() - 13, avatarFromLeft.bottom() - 13, 13, 13));
        p.setPen(QPen(skin.surface, 2));
        p.setBrush(QColor::fromRgba(0xFF4CD964));
        p.drawEllipse(dot.adjusted(1, 1, -1, -1));
    }

    if (tick) {
        if (!spots.name.isEmpty() && rowDirty.intersects(spots.name) && dressed) {
            p.setFont(sizedFont(font(), 16, 600, 0));
            const NameStyle style = nameStyleOf(*dressed);
            if (KeptSpot* kept = style != NameStyle::plain ? keep(spots.name) : nullptr) {
                if (styledNameLetters(p, spots.nameBox, spots.shownTitle, kept->letters)) {
                    kept->style = style;
                    kept->nameLeft = spots.nameBox.left();
                    kept->nameWidth = spots.nameBox.width();
                    kept->onLight = !skin.dark;
                } else {
                    // `keep` appended its entry at the end, so this takes back exactly that one
                    // when the letters could not be prepared.
                    _kept.pop_back();
                }
            }
            // Uses the box and the shortened title of the last whole paint, so a tick neither
            // measures nor elides.
            paintStyledNameText(p, style, spots.nameBox, spots.shownTitle, _nameClock->value(), !skin.dark);
        }
        return;
    }
    // Recorded only on a whole paint; from here on later ticks can recognise the row. The name's
    // spot is emptied first, so that a plain title or the early return for a narrow row leaves no
    // old one behind.
    spots.frame = frameSpot;
    spots.name = QRect();
    const AppLocalizations& strings = AppLocalizations::of(this);

    // End column: pin, time, badge.
    const QDateTime now = QDateTime::currentDateTime();
    const QString time = chatRowTime(summary, now);
    const QFont timeFont = sizedFont(font(), 12, 400, 0);
    const double timeWidth = keptAdvance(timeFont, time);
    const bool pinned = summary.pinned_at() != 0;
    // The pin takes 12 px and a gap of 4, in front of the time.
    const double endWidth = timeWidth + (pinned ? 16 : 0);
    const double endRight = row.right() - kListRowPadX;
    double badgeWidth = 0;
    const bool neverOpened = chatNeverOpened(summary, me);
    QString badge;
    QFont badgeFont;
    // A chat that was never opened shows the word for "new" even if it also has unread messages.
    if (neverOpened) {
        badge = strings.chatListNew();
        badgeFont = sizedFont(font(), 11, 800, 0.6);
        badgeWidth = keptAdvance(badgeFont, badge) + 14;
    } else if (summary.unread() > 0) {
        badge = listBadgeLabel(summary.unread());
        badgeFont = sizedFont(font(), 12, 700, 0);
        // At least as wide as it is high, so a single digit sits in a circle: an advance of 7
        // gives 19, which is raised to 20.
        badgeWidth = std::max(20.0, keptAdvance(badgeFont, badge) + 12);
    }
    const double endColumn = std::max(endWidth, badgeWidth);
    const double textTop = row.top() + kListRowPadY + 4;
    p.setFont(timeFont);
    p.setPen(skin.subtext);
    drawKeptText(p, at(QRectF(endRight - timeWidth, textTop, timeWidth + 1, 20)), (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, time);
    if (pinned)
        paintIcon(p, kListIconPushPin, at(QRectF(endRight - timeWidth - 16, textTop + 4, 12, 12)), 12, skin.subtext);
    if (!badge.isEmpty()) {
        const QRectF pill = at(QRectF(endRight - badgeWidth, textTop + 26, badgeWidth, neverOpened ? 18 : 20));
        p.setPen(Qt::NoPen);
        p.setBrush(skin.accent);
        p.drawRoundedRect(pill, neverOpened ? 9 : 10, neverOpened ? 9 : 10);
        p.setFont(badgeFont);
        // The ink of the accent fill: white reads on no pale accent.
        p.setPen(onAccentFill(skin));
        drawKeptText(p, pill, Qt::AlignCenter, badge);
    }

    // Middle column.
    const double left = avatarFromLeft.right() + 14;
    // The text ends 10 px before the wider of time and badge. In a plain row from 0 to 360 with an
    // end column of 40, the text runs from 16 + 52 + 14 = 82 to 344 - 40 - 10 = 294.
    const double right = endRight - endColumn - 10;
    if (right <= left)
        return;
    double x = left;
    const QFont titleFont = sizedFont(font(), 16, 600, 0);
    p.setFont(titleFont);
    p.setPen(skin.text);
    // The marks' room is summed before the title is shortened, so that they follow a long title
    // without running into the time. These sums have to match the steps of `x` below: 21 is a gap
    // of 6 and an icon of 15.
    double marksWidth = 0;
    const Icon kind = entityIcon(QString::fromStdString(summary.chat().kind()));
    const bool verified = summary.chat().verified() || (peer && peer->verified());
    const bool bot = peer && peer->is_bot();
    marksWidth += kind.isNull() ? 0 : 21;
    marksWidth += summary.muted() ? 20 : 0;
    marksWidth += verified ? 21 : 0;
    marksWidth += bot ? 16 : 0;
    const QString shownTitle = keptElided(titleFont, title(), std::max(0.0, right - left - marksWidth));
    const double titleWidth = keptAdvance(titleFont, shownTitle);
    if (const NameStyle style = dressed ? nameStyleOf(*dressed) : NameStyle::plain; style != NameStyle::plain) {
        spots.nameBox = at(QRectF(x, textTop, titleWidth, 22));
        // One pixel more on each side, since smoothed edges of letters may reach beyond the
        // measured box.
        spots.name = spots.nameBox.toAlignedRect().adjusted(-1, -1, 1, 1);
        spots.shownTitle = shownTitle;
        paintStyledNameText(p, style, spots.nameBox, shownTitle, _nameClock->value(), !skin.dark);
    } else
        drawKeptText(p, at(QRectF(x, textTop, titleWidth + 1, 22)), Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), shownTitle);
    p.setPen(skin.text);
    x += titleWidth;
    const QColor mark = skin.subtext;
    if (!kind.isNull()) {
        paintIcon(p, kind, at(QRectF(x + 6, textTop + 3, 15, 15)), 15, mark);
        x += 21;
    }
    if (summary.muted()) {
        paintIcon(p, kListIconBellOff, at(QRectF(x + 6, textTop + 4, 14, 14)), 14, mark);
        x += 20;
    }
    if (verified) {
        paintIcon(p, Icons::verified, at(QRectF(x + 6, textTop + 3, 15, 15)), 15, skin.accent);
        x += 21;
    }
    if (bot)
        paintIcon(p, kListIconBot, at(QRectF(x + 6, textTop + 6, 10, 10)), 10, mark);

    // Preview line. It reads in its message's own direction, as the bubble
    // does: an Arabic message in a left-to-right list starts at the column's
    // right end (and an English one in a right-to-left list at its left end),
    // and each piece is shaped in its own direction, so a question mark stays
    // at its sentence's end.
    const ChatRowPreview preview = chatRowPreview(summary, me, strings);
    const double lineTop = textTop + 22 + 3;
    const bool lineRtl = readsRightToLeft(preview.body, rtl);
    // When the line and the interface read in different directions, the piece is first mirrored
    // within the text column. In a left-to-right row with a column from 82 to 294, an icon at 82
    // to 97 moves to 279 to 294.
    const auto inLine = [&](const QRectF& r) {
        return at(lineRtl == rtl ? r : QRectF(left + right - r.right(), r.top(), r.width(), r.height()));
    };
    x = left;
    const QColor iconColor = preview.iconTone == ChatRowPreview::Tone::danger ? skin.danger : skin.accent;
    if (!preview.icon.isNull()) {
        paintIcon(p, preview.icon, inLine(QRectF(x, lineTop + 2, 15, 15)), 15, iconColor);
        x += 19;
    }
    const Qt::LayoutDirection interfaceDirection = p.layoutDirection();
    // The pieces share one line: each is shortened to what the ones before it left over and then
    // moves `x` on. An empty piece, or one with no room left, draws nothing.
    auto piece = [&](const QString& text, const QFont& f, const QColor& colour) {
        if (text.isEmpty() || x >= right)
            return;
        const QString shown = keptElided(f, text, right - x);
        p.setFont(f);
        p.setPen(colour);
        p.setLayoutDirection(readsRightToLeft(shown, lineRtl) ? Qt::RightToLeft : Qt::LeftToRight);
        const double w = keptAdvance(f, shown);
        // AlignAbsolute is needed because the painter's direction was just changed; without it Qt
        // would swap left and right for a right-to-left piece.
        drawKeptText(p, inLine(QRectF(x, lineTop, w + 1, 20)),
                     Qt::AlignVCenter | Qt::AlignAbsolute | (lineRtl ? Qt::AlignRight : Qt::AlignLeft), shown);
        x += w;
    };
    piece(preview.lead, sizedFont(font(), 14, 600, 0), skin.text);
    piece(preview.label, sizedFont(font(), 14, 600, 0), skin.accent);
    piece(preview.body, sizedFont(font(), 14, 400, 0), skin.subtext);
    // The same painter goes on to the next row, which expects the interface's direction.
    p.setLayoutDirection(interfaceDirection);
}

void ChatRowsList::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Opens the menu at the pointer and returns before a press is recorded, so the release that
    // follows neither opens the chat nor ends a drag.
    if (event->button() == Qt::RightButton) {
        if (const auto chat = chatAt(at))
            _view.showRowMenu(*chat, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    _pressAt = at;
    _pressChat = chatAt(at);
    _pressScroll = verticalScrollBar()->value();
    _dragging = false;
    _longPressed = false;
    if (_pressChat) {
        const std::uint64_t chat = *_pressChat;
        // The chat is captured by value, as `_pressChat` may change before the timer fires.
        // `_longPressed` then keeps the release from opening the chat as well.
        _longPress.start(kLongPressMs, [this, chat] {
            _longPressed = true;
            _view.showRowMenu(chat);
        });
    }
}

void ChatRowsList::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressAt)
        return;
    const QPoint at = event->position().toPoint();
    const int dy = at.y() - _pressAt->y();
    // More than 8 px of vertical travel make it a drag. From then on the press no longer counts as
    // a tap or a long press, even if the pointer returns.
    if (!_dragging && std::abs(dy) > 8) {
        _dragging = true;
        _longPress.stop();
    }
    if (!_dragging)
        return;
    // A mouse drag moves the list like a finger; past the newest edge it pulls.
    const int toward = reversed() ? -dy : dy;  // positive: towards older rows
    // Reckoned from the scroll value at the press, not from the last move, so that rounding or
    // missed events do not add up.
    const int wanted = _pressScroll - toward;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::clamp(wanted, bar->minimum(), bar->maximum()));
    // Beyond the newest edge the surplus goes to the refresh pull, as the difference from what it
    // already holds: 30 px past with a pull of 20 passes on -10.
    if (wanted < 0) {
        const double past = -wanted;
        const double pull = _edge->pull();
        _edge->overscroll(true, true, -(past - pull));
    }
}

void ChatRowsList::mouseReleaseEvent(QMouseEvent* event)
{
    _longPress.stop();
    // Copied before the state is reset, because the fields have to be clear for the next press
    // whichever way this method ends.
    const bool wasDrag = _dragging;
    const auto pressed = _pressChat;
    _pressAt.reset();
    _pressChat.reset();
    _dragging = false;
    if (wasDrag) {
        // A drag ends here in either case; the model is loaded again only if the pull was released
        // far enough for `released` to say so.
        if (_edge->released())
            runLogged(_edge->run([this] { return _view.model().load(); }), QStringLiteral("chat list: pull"));
        return;
    }
    if (_longPressed || event->button() != Qt::LeftButton || !pressed)
        return;
    // The pointer has to be let go on the chat it was pressed on. Chats are compared, not places,
    // so a row that slid in underneath is not opened by mistake.
    if (chatAt(event->position().toPoint()) != pressed)
        return;
    // A tap on a ringed avatar opens the stories instead of the chat.
    if (const auto box = rowRect(*pressed)) {
        const QRectF avatar = listRowAvatar(*box, isRightToLeft());
        const auto& chats = _view.model().chats();
        const auto summary = std::find_if(chats.begin(), chats.end(),
                                          [&](const ChatSummary& s) { return s.chat().id() == *pressed; });
        // 3 px beyond the avatar still count, to take in the ring around it.
        if (summary != chats.end() && avatar.adjusted(-3, -3, 3, 3).contains(event->position())) {
            const User* peer = chatRowPeer(*summary, _view.model().me());
            if (chatRowHasRing(*summary, peer)) {
                // A ring on a row that is not "saved" implies a direct chat with a known peer, so
                // `peer` is not null in the other branch.
                if (summary->chat().kind() == "saved")
                    _followingRing->open();
                else
                    openStories(this, peer->id());
                return;
            }
        }
    }
    _view.openChat(*pressed);
}

void ChatRowsList::wheelEvent(QWheelEvent* event)
{
    // Touchpads give exact pixels. For a plain wheel a usual notch of 120 becomes 40 px, the same
    // as the scroll bar's single step.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 3 : event->pixelDelta();
    if (std::abs(delta.x()) > std::abs(delta.y()))
        return event->ignore();
    // Wheel up shows older rows in a normal list, newer ones in a reversed.
    const int toward = reversed() ? delta.y() : -delta.y();
    QScrollBar* bar = verticalScrollBar();
    const int wanted = bar->value() + toward;
    bar->setValue(std::clamp(wanted, bar->minimum(), bar->maximum()));
    // The bar's minimum is 0, so the whole negative rest lies past the newest edge and goes to the
    // pull.
    if (wanted < 0)
        _edge->overscroll(true, true, wanted - bar->value() < 0 ? double(wanted) : 0.0);
    // A wheel has no release, so 150 ms without another event stand in for it. Each event starts
    // the wait again.
    _wheelEnd.start(150, [this] {
        if (_edge->released())
            runLogged(_edge->run([this] { return _view.model().load(); }), QStringLiteral("chat list: pull"));
    });
    event->accept();
}

// --- the view ---

ChatListView::ChatListView(OpenAction open, SelectedId selected, QWidget* parent, bool start)
    : QWidget(parent)
    , _model(new ChatListModel(this))
    , _open(std::move(open))
    , _selected(std::move(selected))
    , _strip(new ChatListStrip(this))
    , _bar(new ChatFolderBar(*_model, this))
    , _rows(new ChatRowsList(*this, this))
    , _spinner(new Spinner(28, this))
    , _empty(new QLabel(this))
{
    setObjectName(QStringLiteral("chat list"));
    followSkin(this);
    auto* empty = static_cast<QLabel*>(_empty);
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    empty->setContentsMargins(32, 32, 32, 32);
    // Changes that can alter rows, texts or the strip go to refresh. Presence, pictures and
    // stories affect only how rows look, so those just repaint the viewport.
    connect(_model, &ChatListModel::changed, this, &ChatListView::refresh);
    connect(_strip, &ChatListStrip::heightChanged, this, &ChatListView::layoutParts);
    connect(&appSettings(), &SettingsController::changed, this, &ChatListView::refresh);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &ChatListView::refresh);
    connect(&presenceStore(), &PresenceStore::changed, _rows->viewport(), qOverload<>(&QWidget::update));
    connect(&avatarPictures(), &AvatarPictures::pictureReady, _rows->viewport(), qOverload<>(&QWidget::update));
    connect(&session().api(), &ApiService::socketStateChanged, this, &ChatListView::refresh);
    connect(&stories(), &StoryStore::changed, _rows->viewport(), qOverload<>(&QWidget::update));
    // Fills the parts from what the model already holds, before loading may begin. With `start`
    // false the caller decides when to load.
    refresh();
    if (start)
        _model->start();
}

ChatListView::~ChatListView() = default;

void ChatListView::refresh()
{
    const ChatListModel& model = *_model;
    const AppLocalizations& strings = AppLocalizations::of(this);
    // A `connected` function, when one is set, answers in place of the session's socket.
    const bool up = connected ? connected() : session().api().socketState() == SocketState::connected;
    // A missing connection outranks a running sync. During the first load the strip stays closed
    // too, since the spinner in the middle already tells of it.
    if (!up)
        _strip->setMode(ChatListStrip::Mode::offline,
                        session().fromCache() ? strings.chatListOffline() : strings.chatListConnecting());
    else if (model.syncing() && model.stripShown() && !model.loading())
        _strip->setMode(ChatListStrip::Mode::updating, strings.chatListUpdating());
    else
        _strip->setMode(ChatListStrip::Mode::none, {});
    auto* empty = static_cast<QLabel*>(_empty);
    QFont font = sizedFont(this->font(), 15, 400, 0);
    empty->setFont(font);
    empty->setText(strings.chatListEmpty());
    followSkinText(empty, &KestuSkin::subtext);
    _rows->rebuild();
    _bar->update();
    layoutParts();
}

void ChatListView::layoutParts()
{
    const ShellInsets insets = shellInsetsOf(this);
    // Runs on each step of the strip's slide through heightChanged, so the bar and the rows move
    // along with the strip.
    const int stripHeight = _strip->sizeHint().height();
    _strip->setGeometry(0, 0, width(), stripHeight);
    int top = stripHeight;
    const bool loading = _model->loading();
    _spinner->setVisible(loading);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    // A single folder leaves nothing to choose from, so the bar shows from two on.
    const bool showBar = !loading && _model->folders().size() >= 2;
    _bar->setVisible(showBar);
    if (showBar) {
        // The top inset is counted once: inside the bar when it shows, otherwise added to the
        // rows' top below. It goes in before the size hint is read, because the hint includes it.
        _bar->setTopInset(int(insets.top));
        _bar->setGeometry(0, top, width(), _bar->sizeHint().height());
        top += _bar->height();
    } else {
        top += int(insets.top);
    }
    const int bottom = height() - int(insets.bottom);
    const bool empty = _model->visible().empty();
    // Spinner, rows and the empty text exclude one another: loading shows the first, and
    // afterwards the rows that are visible decide between the other two, which share one place.
    _rows->setVisible(!loading && !empty);
    _empty->setVisible(!loading && empty);
    _rows->setGeometry(0, top, width(), std::max(0, bottom - top));
    _empty->setGeometry(0, top, width(), std::max(0, bottom - top));
}

void ChatListView::resizeEvent(QResizeEvent*)
{
    layoutParts();
    // A taller view brings more rows into sight, and rebuild looks at their slides too.
    _rows->rebuild();
}

// Draws nothing, so that the ground behind the view shows between and under the rows.
void ChatListView::paintEvent(QPaintEvent*) {}

void ChatListView::openChat(std::uint64_t chatId)
{
    const int at = _model->indexOf(chatId);
    if (at < 0 || !_open)
        return;
    // A copy, because the callback may lead to changes in the model's chats while it still reads
    // the summary.
    const ChatSummary summary = _model->chats()[at];
    _open(summary);
}

QWidget* ChatListView::showRowMenu(std::uint64_t chatId, std::optional<QPoint> at)
{
    const int index = _model->indexOf(chatId);
    if (index < 0)
        return nullptr;
    const ChatSummary summary = _model->chats()[index];
    const std::uint64_t me = _model->me();
    // The menu may outlive the view, so its actions check for the view first. They carry the
    // chat's id and not its index, which may be another by the time of the choice.
    QPointer<ChatListView> self(this);
    auto act = [self, chatId](ChatRowAction action) {
        if (self)
            self->runRowAction(chatId, action);
    };
    // The menus word their tiles in the language of the moment.
    if (!at)
        return showChatRowMenu(
            window(),
            [summary, me] {
                return ChatRowMenuContents{chatRowTitle(summary, me, appStrings()),
                                           chatRowMenuTiles(summary, appStrings())};
            },
            act);
    // A right click: the same tiles in the menu at the pointer.
    return openPointerMenu(this, window()->mapFromGlobal(*at), [summary, act](PointerMenu& menu) {
        std::vector<QWidget*> entries;
        for (const ChatRowMenuTile& tile : chatRowMenuTiles(summary, appStrings())) {
            PointerMenuEntry::Look look{tile.icon, tile.title, tile.hint, std::nullopt};
            if (tile.danger)
                look.color = QColor::fromRgba(kChatRowDangerRgb);
            entries.push_back(new PointerMenuEntry(menu, look, [act, action = tile.action] { act(action); }));
        }
        return entries;
    });
}

void ChatListView::runRowAction(std::uint64_t chatId, ChatRowAction action)
{
    // Looked up again, since the chat may have left the list while the menu was open.
    const int index = _model->indexOf(chatId);
    if (index < 0)
        return;
    std::optional<QString> failure;
    switch (action) {
    // Pinning and muting run as tasks of their own and return at once. Marking as read and
    // removing give back a message on failure, which is shown below.
    case ChatRowAction::pin:
        runLogged(_model->togglePin(chatId), QStringLiteral("chat list: pin"));
        return;
    case ChatRowAction::mute:
        runLogged(_model->toggleMute(chatId), QStringLiteral("chat list: mute"));
        return;
    case ChatRowAction::markRead:
        failure = _model->markRead(chatId);
        break;
    case ChatRowAction::remove:
        failure = _model->removeChat(chatId);
        break;
    case ChatRowAction::deleteChat: {
        const Chat chat = _model->chats()[index].chat();
        QPointer<ChatListView> self(this);
        // View and chat are parameters, not captures: a coroutine keeps its parameters in its own
        // frame, while captures would go with the lambda object as soon as this method returns.
        auto ask = [](QPointer<ChatListView> view, Chat target) -> QCoro::Task<void> {
            auto asking = askDeleteChat(view->window(), target);
            const bool yes = co_await asking;
            // The view may have been closed while the question was open, so it is checked after
            // the wait and before its model is used.
            if (!yes || !view)
                co_return;
            if (auto why = view->_model->deleteChat(target.id()))
                showAppToast(*why);
        };
        runLogged(ask(self, chat), QStringLiteral("chat list: delete"));
        return;
    }
    }
    if (failure)
        showAppToast(*failure);
}

QWidget* makeChatListPage(AppShell& shell)
{
    QPointer<AppShell> guard(&shell);
    auto* view = new ChatListView(
        [guard](const ChatSummary& summary) {
            if (guard)
                guard->state().openChatFromSummary(summary);
        },
        [guard]() -> std::optional<std::int64_t> {
            if (!guard)
                return std::nullopt;
            return guard->state().selectedChatListId();
        });
    // Repaints when the shell's state changes, since the selected chat is asked for during
    // painting. With the view as context, the connection ends together with it.
    QObject::connect(&shell.state(), &ShellState::changed, view, [view] { view->rows()->viewport()->update(); });
    return view;
}

void installChatList()
{
    registerHomePage(HomeScreen::chats, makeChatListPage);
    // Loaded once here for the account of the moment; the connection below repeats it when the
    // session's generation changes.
    chatFolderSettings().load();
    // Each sign-in reads that account's folders.
    QObject::connect(&session().generation, &ChangeNotifier::changed, &chatFolderSettings(),
                     [] { chatFolderSettings().load(); });
}

}  // namespace kestu
