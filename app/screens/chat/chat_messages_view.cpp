/*
 * Shows a chat's messages as a scrolling list and keeps row objects only as built by slotAt, near
 * the viewport. Positions count upwards from the newest row at the foot; the scroll offset is
 * likewise 0 at the foot and grows towards older messages. A controller change runs regroup, which
 * renews the row layout and raises the generation; the next layoutPass makes, refreshes or
 * measures nearby rows and writes their screen boxes to _placed. Painting, hit tests, selection
 * and the floating day read _placed and _slots, so they are as current as the last layout. Scroll
 * moves feed onScroll, which loads pages and tracks what was seen. Jumps are coroutines that wait
 * for frames and look again whether the view still exists.
 */
#include "app/screens/chat/chat_messages_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QtCore/QDateTime>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QScrollBar>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/message.h"
#include "app/screens/chat/jump_controls.h"
#include "app/screens/chat/message_menu.h"
#include "app/theme/text_scale.h"
#include "app/widgets/pointer_menu.h"
#include "app/theme/theme.h"
#include "app/themes/bubble_fx.h"
#include "app/widgets/scroll_state.h"

namespace kestu {

namespace {

// Milliseconds in which the mark behind a jumped-to message fades in; frame() keeps asking for
// frames until they have passed.
constexpr int kHighlightFadeMs = 260;
// Height in pixels assumed for a row before a first row has been measured; estimate() uses the
// average of measured rows after that.
constexpr double kEstimate = 64;

// Empty when no user is signed in. Callers then treat messages as not their own.
std::optional<std::uint64_t> myUserId()
{
    const User* me = session().user();
    if (!me)
        return std::nullopt;
    return me->id();
}

std::int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// Sent within the last few seconds: its bubble plays the arrival effect.

QString failureText(std::exception_ptr failure)
{
    // Rethrowing is the way to learn the type of a stored exception. The API's own exception is
    // tried first so that its message is used, and anything that is neither of the two types falls
    // through to the fixed text.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

}  // namespace

// Sets up the widget, the signals that lead to a new layout, and the first grouping of rows.
// Nothing is measured here: the rows are built when the requested frame or a resize runs
// layoutPass.
ChatMessagesView::ChatMessagesView(ChatController& controller, std::optional<int> topInset, QWidget* parent)
    : QAbstractScrollArea(parent)
    , _controller(controller)
    , _topInset(topInset)
    , _scroll(std::make_unique<HeldScrollController>([] {}))
    , _self(this)
{
    setObjectName(QStringLiteral("chat messages"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A click can give the list the focus, which it needs to receive the copy key. returnFocus
    // hands the focus back to the composer when no text is selected.
    setFocusPolicy(Qt::ClickFocus);
    // The view and its viewport fill no background, so whatever lies behind the list shows between
    // the rows.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends moves only while a button is held, and the hand cursor over links
    // and buttons would not follow the pointer.
    viewport()->setMouseTracking(true);
    followSkin(viewport());

    // The way back and the unseen count start from the newest message.
    _seenMark = _controller.messages().empty() ? 0 : _controller.messages().back().id();

    // Runs for moves of the scroll controller, whether they come from the wheel, the bar or a
    // jump. The bar is brought in line first, then the day, paging and seen state are derived from
    // the new offset.
    connect(_scroll.get(), &HeldScrollController::moved, this, [this] {
        syncScrollBar();
        // Only motion shows the day: not the first layout, whose rows may
        // have been laid out at another size than the one shown.
        updateFloatDate();
        onScroll();
        noteMotion();
        requestFrame();
    });
    connect(_scroll.get(), &HeldScrollController::settled, this, [this] {
        // A jump settles in places the user did not choose to read, so the unseen messages are
        // counted again only after other movements.
        if (_unseenCount > 0 && !_jumping)
            scheduleUnseenCheck();
    });
    connect(&_controller, &ChangeNotifier::changed, this, &ChatMessagesView::onControllerChanged);
    // The rows lay their texts out in the catalogue's words and the skin's
    // colours and shapes: a new language or skin makes them again.
    const auto remakeRows = [this] {
        // The largest revision serves as a value no row is expected to have, so the next check in
        // slotAt finds a difference and renews the row.
        for (auto& [key, slot] : _slots)
            slot.revision = std::numeric_limits<std::uint64_t>::max();
        // slotAt compares a row with its data once per generation. Without this step the altered
        // revisions above would go unnoticed until the next change of the messages.
        ++_generation;
        requestFrame();
        viewport()->update();
    };
    connect(&localeNotifier(), &LocaleNotifier::changed, this, remakeRows);
    // Once per skin switch, when its blend has landed: the rows paint their
    // colours from the blended skin meanwhile, and making every row again on
    // each step of the blend costs a frame's budget per step.
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [remakeRows] {
        // Both refer to the same skin object only when no blend is running. On the steps in
        // between the addresses differ and the rows stay as they are.
        if (&skinNotifier().current() == &skinNotifier().value())
            remakeRows();
    });
    // The selection reaches the rows through these four functions and keeps keys, not positions,
    // for its ends. The last one returns null for a row that has not been built, and never builds
    // one.
    _textSelection = std::make_unique<MessageTextSelection>(MessageTextSelection::Rows{
        [this](const RowKey& key) { return _rows.positionOf(key); },
        [this](int position) { return _rows.keyAt(position); },
        [this] { return _rows.rowCount(); },
        [this](int position) { return builtRow(position); },
    });
    connect(&_textSelection->selectedText, &ChangeNotifier::changed, this,
            [this] { setSelectedText(_textSelection->selectedText.value()); });
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { _scroll->beginDrag(); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { _scroll->endDrag(0); });
    // Kept in _connections so the destructor can cut it by hand. Qt would drop it only in the
    // QObject destructor, after this class's members are gone, while the base widget's teardown
    // may still move the focus.
    _connections.push_back(connect(qApp, &QApplication::focusChanged, this, [this] { keepComposer(); }));
    // The composer over the list (growing by the emoji dock) keeps the last
    // rows clear of it: at the bottom the newest stays in sight.
    connect(&composerTop(), &ChangeNotifier::changed, this, [this] {
        placeJumpControl();
        requestFrame();
    });
    connect(&pendingMessageJump(), &ChangeNotifier::changed, this, [this] { takePendingJump(); });
    _jumpSubscription = jumpToMessageRequests().listen([this](const MessageJump& jump) {
        // The request is sent to every listener, so a view answers only for its own chat.
        if (std::uint64_t(jump.chatId) == _controller.chat().id())
            runLogged(jumpTo(std::uint64_t(jump.messageId), true), QStringLiteral("chat: jump"));
    });
    // Groups the messages already loaded, so the first frame has rows to lay out even if the
    // controller reports no further change.
    regroup();
    requestFrame();
}

// The controller may be disposed before the view, and is told that the bottom is no longer visible
// only if it still works. The connections are cut before the members they use are destroyed.
ChatMessagesView::~ChatMessagesView()
{
    _motionTimer.stop();
    if (!_controller.disposed())
        _controller.setRoomBottomVisible(false);
    for (const auto& c : _connections)
        disconnect(c);
}

// --- what the view shows ---

ChatMessagesView::Face ChatMessagesView::face() const
{
    // Loading is looked at first: a chat that is still loading has no messages yet, and would
    // otherwise show the greeting for an empty chat.
    if (_controller.loading())
        return Face::spinner;
    // A pending message alone is enough to show the list, so a first message appears in a new chat
    // before it is delivered.
    if (shown().empty() && _rows.pendingRowCount() == 0)
        return Face::empty;
    return Face::list;
}

const std::vector<ChatMessage>& ChatMessagesView::shown() const { return _controller.shownMessages(); }

void ChatMessagesView::setComposer(QWidget* composer)
{
    _composer = composer;
    keepComposer();
}

// Stops when the text is unchanged. Otherwise it asks for the focus check, because an emptied
// selection lets the composer have the focus back.
void ChatMessagesView::setSelectedText(const QString& text)
{
    if (text == _selectedText)
        return;
    _selectedText = text;
    keepComposer();
}

// Lays out at once and not at the next frame, so the following paint already uses rows placed for
// the new inset.
void ChatMessagesView::setTopInset(std::optional<int> inset)
{
    if (inset == _topInset)
        return;
    _topInset = inset;
    layoutNow();
    viewport()->update();
}

// A value given from outside wins, even 0. Without one, hidden bars leave a tenth of the window's
// height free: 80 px in a window 800 px high.
double ChatMessagesView::topInset() const
{
    if (_topInset)
        return *_topInset;
    if (appSettings().value().hideBars)
        return window() ? window()->height() * 0.1 : 0;
    return 0;
}

// The floor of 40 px keeps the width handed to measure() positive while the viewport is still tiny
// or has no size.
int ChatMessagesView::rowWidth() const { return std::max(40, viewport()->width() - int(2 * kSidePad)); }

// The average height of the rows measured so far: three rows of 240 px together make 80. The test
// for a count above zero also prevents a division by zero.
double ChatMessagesView::estimate() const
{
    return _measuredCount > 0 ? _measuredSum / _measuredCount : kEstimate;
}

// --- the model ---

void ChatMessagesView::onControllerChanged()
{
    // A disposed controller may still send a last change; its messages must not be read any more.
    if (_controller.disposed())
        return;
    // Must come first: the row layout is built over the controller's list, and the steps below, as
    // well as the next paint, look up messages through it.
    regroup();
    requestFrame();
    onMessagesChanged();
    // A jump that arrived while the chat was loading was left waiting. The change that ends the
    // loading brings it here again.
    takePendingJump();
    update();
    viewport()->update();
}

// Rebuilds the mapping from positions to messages, but keeps the slots. Rows are found again by
// their key, so a message that moves from position 0 to 1 because a new one arrived keeps its
// built row and its measured height.
void ChatMessagesView::regroup()
{
    // The rows in sight keep their place through the next layout (the
    // anchor it left behind), however the rows below them change.
    const std::vector<ChatMessage>& list = shown();
    std::vector<PendingRow> pending;
    // A history window shows an older stretch of the chat, and what is being sent now does not
    // belong under it.
    if (!_controller.historyWindow())
        pending = pendingRows(_controller.visiblePending());
    // While a newer page is loading the older loader is left out, and loadNewer groups the rows
    // again when it is done.
    const bool loader = _controller.showOlderLoader() && !_newerAnchor;
    _rows = RowLayout(&list, groupAlbums(list), std::move(pending), loader);
    // Makes slotAt compare each row it meets with the fresh data once, even where the key is the
    // same: a read mark, a name or a neighbour may have changed.
    ++_generation;
    // Sends that were delivered or dropped need no entrance mark any more.
    if (!_enteredPending.empty()) {
        // Collects the marks of sends that are still pending and drops the rest, so the set does
        // not grow with the messages sent.
        std::unordered_set<std::uint64_t> still;
        for (const auto& item : _controller.pending())
            if (item && _enteredPending.contains(item->clientMsgId))
                still.insert(item->clientMsgId);
        _enteredPending.swap(still);
    }
}

// The time of the row before k, from which slotAt decides whether a day separator is due. With 5
// message rows, k = 5 is the first pending row and gets the time of message row 4; k = 6 follows
// another pending row and gets the present time. The oldest row has nothing before it and gets
// none.
std::optional<std::int64_t> ChatMessagesView::previousSeconds(int k) const
{
    if (k <= 0)
        return std::nullopt;
    if (k - 1 < _rows.messageRows())
        return _rows.firstOf(k - 1).sent_at();
    return nowSeconds();
}

// The height the layout reckons with: the measured one if it was taken at the present width, else
// the rounded average. A slot marked with width -1 therefore counts as unmeasured until slotAt has
// seen it, and asking for a height never builds a row.
int ChatMessagesView::heightAt(int position) const
{
    // The loader has no entry in _slots, so it is given a fixed height here.
    if (_rows.isLoader(position))
        return 54;
    const auto found = _slots.find(_rows.keyAt(position));
    if (found != _slots.end() && found->second.width == _slotWidth && found->second.height > 0)
        return found->second.height;
    return int(std::lround(estimate()));
}

// The height of the whole content, partly measured and partly estimated, so it changes as rows are
// measured. Three rows of 64 px with no inset and no composer overlap make 12 + 12 + 192 = 216.
double ChatMessagesView::contentExtent() const
{
    double sum = topInset() + 12 + bottomPad();
    for (int p = 0; p < _rows.positions(); ++p)
        sum += heightAt(p);
    return sum;
}

// Brings the row at a position up to date and returns it measured for _slotWidth. It works in two
// stages: once per generation the data is compared and the row made or refreshed if needed, then
// the row is measured if its width is stale. Callers must have set _slotWidth before.
ChatMessagesView::Slot& ChatMessagesView::slotAt(int position)
{
    // One loader slot is shared and measured on each call. It stays out of _slots, so it takes no
    // part in the average height.
    static Slot loaderSlot;
    const RowKey key = _rows.keyAt(position);
    if (key.kind == RowKey::loader) {
        if (!loaderSlot.row)
            loaderSlot.row = makeLoaderRow();
        loaderSlot.width = _slotWidth;
        loaderSlot.height = loaderSlot.row->measure(_slotWidth);
        return loaderSlot;
    }
    Slot& slot = _slots[key];
    bool made = false;
    // The data is gathered once per generation. Other passes in the same generation, such as those
    // during scrolling, go straight to the width check below.
    if (slot.checkedAt != _generation) {
        slot.checkedAt = _generation;
        const int k = _rows.chronological(position);
        const Chat& chat = _controller.chat();
        const bool channel = chat.kind() == "channel";
        std::uint64_t revision = 0;
        std::uint64_t identity = 0;
        // Holds how to build the row, not the row itself: the arguments are needed for the
        // revision in any case, but the costly build runs only when the comparison below asks for
        // it.
        std::function<std::unique_ptr<ListRow>()> make;
        std::int64_t seconds = nowSeconds();
        const auto prev = previousSeconds(k);
        if (k >= _rows.messageRows()) {
            PendingRowArgs args;
            args.controller = &_controller;
            args.items = _rows.pendingRow(k - _rows.messageRows());
            args.channel = channel;
            // The group of the first item decides whether the pending row is drawn as an album.
            args.album = albumGroup(args.items.front()->groupId.toStdString()).has_value();
            revision = rowRevision(args);
            // A pending row gets an identity, message rows keep 0. That is what lets the same send
            // be refreshed in place further down when just its state has changed.
            identity = rowIdentity(args);
            const std::uint64_t sendId = args.items.front()->clientMsgId;
            // Set after the revision was taken, so the switch from true to false once the row has
            // entered does not count as a change of the row.
            args.entrance = !_enteredPending.contains(sendId);
            make = [this, args, sendId] {
                // Marked when the row is really built, so a send whose row must be built again
                // later does not play its entrance twice.
                _enteredPending.insert(sendId);
                return rowFactory().pending(args);
            };
        } else {
            const MessageRow& row = _rows.messageRow(k);
            const ChatMessage& first = _rows.firstOf(k);
            seconds = first.sent_at();
            const auto me = myUserId();
            // A message that carries a reminder status is laid out as one from somebody else, even
            // when the user's own id is its sender.
            const bool mine = first.reminder_status() == REMINDER_NONE && me && first.sender_id() == *me;
            const bool personal = isPersonal(chat.kind());
            if (row.size() == 1) {
                MessageRowArgs args;
                args.controller = &_controller;
                args.message = first;
                args.mine = mine;
                args.channel = channel;
                args.read = mine && !channel && _controller.isRead(first);
                // Finds a neighbour the bubble may join: a row of exactly one delivered message.
                // Albums, pending rows and places beyond either end give null, so the run of
                // bubbles breaks there.
                auto single = [&](int j) -> const ChatMessage* {
                    if (j < 0 || j >= _rows.messageRows() || _rows.messageRow(j).size() != 1)
                        return nullptr;
                    return &_rows.firstOf(j);
                };
                const ChatMessage* above = single(k - 1);
                const ChatMessage* below = single(k + 1);
                // Both sides are asked in chronological order, the older message first. A row's
                // look therefore depends on its neighbours, which is why the arrival of a new
                // message can change the row above it.
                args.joinedAbove = above && joins(*above, first);
                args.joinedBelow = below && joins(first, *below);
                // In group chats the name stands on the first bubble of a run. With three joined
                // messages of one sender, the two lower ones carry none.
                if (!mine && !personal && !args.joinedAbove)
                    args.senderName = _controller.nameFor(first);
                args.senderIsBot = _controller.isBotSender(first);
                args.avatarId = _controller.avatarFor(first);
                args.emblem = _controller.emblemFor(first);
                args.nameStyle = _controller.nameStyleFor(first);
                args.cover = _controller.coverFor(first);
                args.roleColor = _controller.roleColorFor(first);
                args.showSenders = !personal;
                revision = rowRevision(args);
                // Also set after the revision: a message ceases to be fresh as time passes, and
                // that alone must not rebuild its row.
                args.entrance = !mine && isFreshMessage(std::int64_t(first.id()), std::int64_t(first.sent_at()));
                // The lambda copies the arguments here, so what is to reach the row must be set
                // before this line.
                make = [args] { return rowFactory().message(args); };
            } else {
                AlbumRowArgs args;
                args.controller = &_controller;
                // The album takes over all messages of the row, while sender, time and side come
                // from the first of them.
                for (int index : row)
                    args.messages.push_back(_rows.message(index));
                args.mine = mine;
                args.channel = channel;
                // Albums join no neighbour, so the name is not held back by a bubble above as it
                // is for single messages.
                if (!mine && !personal)
                    args.senderName = _controller.nameFor(first);
                args.senderIsBot = _controller.isBotSender(first);
                args.avatarId = _controller.avatarFor(first);
                args.emblem = _controller.emblemFor(first);
                args.roleColor = _controller.roleColorFor(first);
                args.showSenders = !personal;
                revision = rowRevision(args);
                make = [args] { return rowFactory().album(args); };
            }
        }
        QString chipLabel;
        // The label stays empty when the row falls on the same day as the one before. An empty
        // label means no separator.
        if (startsNewDay(seconds, prev))
            chipLabel = dayLabel(seconds, appStrings(), currentLocaleTag(), nowSeconds());
        // The order of the tests matters: refresh() acts on the row, so it is called last, and
        // only for a changed revision of the same sends. If it answers false, the next branch
        // builds the row anew.
        if (slot.row && slot.revision != revision && identity != 0 && slot.identity == identity &&
            slot.row->refresh()) {
            // The same sends in a new state: measured and painted again, not
            // made anew (which would play the entrance again).
            slot.revision = revision;
            // A width of -1 never equals a real one, so the block below measures the row again.
            slot.width = -1;
        } else if (!slot.row || slot.revision != revision) {
            slot.row = make();
            // The row reports repaints and changes of height through its host. It must know the
            // host before it is measured or painted.
            slot.row->setHost(this);
            slot.revision = revision;
            slot.identity = identity;
            slot.width = -1;
            made = true;
        }
        // The second condition covers a label that is unchanged while its separator is absent. A
        // new or vanished separator changes the height of the whole slot, hence the stale width.
        if (chipLabel != slot.chipLabel || (!chipLabel.isEmpty() && !slot.chip)) {
            slot.chipLabel = chipLabel;
            slot.chip = chipLabel.isEmpty() ? nullptr : makeDayChipRow(chipLabel);
            slot.width = -1;
        }
    }
    if (slot.width != _slotWidth) {
        // A slot measured at another width already counts in the average. Its old height is taken
        // out first, or a resize would count the row twice.
        const bool counted = slot.width >= 0 && slot.height > 0;
        if (counted) {
            _measuredSum -= slot.height;
            --_measuredCount;
        }
        slot.width = _slotWidth;
        slot.chipHeight = slot.chip ? slot.chip->measure(_slotWidth) : 0;
        // The separator is part of the slot, so a row of 48 px under a separator of 30 px makes
        // 78. At least 1 px is kept for the row because heightAt takes a height of 0 for
        // unmeasured.
        slot.height = std::max(1, slot.row->measure(_slotWidth)) + slot.chipHeight;
        _measuredSum += slot.height;
        ++_measuredCount;
    }
    // A row made again (a new language or skin) takes the selected text once
    // measured: before, it knows no length of text, and a selection running
    // through it or from it would hold nothing.
    if (made && _textSelection && _textSelection->active())
        _textSelection->applyTo(position, slot.row.get());
    return slot;
}

// The whole viewport is painted again, whichever row asked.
void ChatMessagesView::repaint(const ListRow*) { viewport()->update(); }

// Finds the slot by comparing pointers and does not touch the row itself. For a row that is in no
// slot any more, nothing but an extra frame follows.
void ChatMessagesView::remeasure(const ListRow* row)
{
    for (auto& [key, slot] : _slots) {
        if (slot.row.get() == row) {
            slot.width = -1;
            break;
        }
    }
    requestFrame();
}

// --- frames ---

void ChatMessagesView::requestFrame()
{
    // Several requests before the next frame end in one layout. This makes it cheap to call from
    // every change.
    if (_frameRequested)
        return;
    _frameRequested = true;
    _frameTimer.start(kFrameMs, [this] { frame(); });
}

void ChatMessagesView::frame()
{
    // Cleared before the work, so that the layout and the checks below can ask for another frame.
    _frameRequested = false;
    layoutPass();
    // The motion that showed the day moved the rows since: the day follows
    // their new places (the separator may have come into view).
    if (_floatTimer.isActive())
        floatDateFromRows();
    // The first layout gives a jump that was waiting for this chat another chance to be taken.
    if (!_firstFrameDone) {
        _firstFrameDone = true;
        takePendingJump();
    }
    // The spinners turn while they show.
    if (face() == Face::spinner || (_rows.loader() && !_placed.empty() && _rows.isLoader(_placed.back().position)))
        requestFrame();
    // The chip fades both ways frame by frame: fading out too, or its last
    // drawing stays on screen until something else moves.
    if (const double chip = floatOpacity(); chip > 0 && chip < 1)
        requestFrame();
    // Keeps the frames coming while the mark fades in. Afterwards its strength is constant and no
    // further frames are needed for it.
    if (_highlighted && clock().nowMs() - _highlightSince < kHighlightFadeMs)
        requestFrame();
}

// Does the waiting frame's layout at once and cancels the timer, so the same layout does not run
// twice.
void ChatMessagesView::layoutNow()
{
    _frameTimer.stop();
    _frameRequested = false;
    layoutPass();
}

// Ends when a layout that was due has been done. The two timers may fire in either order, so if
// the requested frame has not run after the wait, it is laid out here and the caller can rely on
// _placed.
QCoro::Task<void> ChatMessagesView::nextFrame()
{
    requestFrame();
    // The view may be destroyed during the wait. The guard is empty then, and no member may be
    // used.
    QPointer<ChatMessagesView> self(this);
    auto wait = sleepFor(kFrameMs);
    co_await wait;
    if (self && _frameRequested)
        layoutNow();
}

// Finds out which rows lie near the window, measures them and fixes their places, while the row
// the user is looking at stays where it is. Heights are partly estimates until a row is built, so
// the offset is corrected as the real heights become known.
void ChatMessagesView::layoutPass()
{
    // The rows' places change here, at a frame or at once: either way the
    // screen shows the new ones, not the last painted.
    viewport()->update();
    _placed.clear();
    if (face() != Face::list) {
        // Without a list there is nothing to scroll. Once rows appear, the pass attaches again and
        // treats it as a first layout.
        _scroll->detach();
        placeJumpControl();
        return;
    }
    // Remembered before attaching, because the end of the pass must know whether the list has just
    // come into being.
    const bool attaching = !_scroll->hasClients();
    _scroll->attach();
    const int width = rowWidth();
    if (width != _slotWidth) {
        // The slots are not touched here: heightAt and slotAt see that their width differs and
        // treat them as unmeasured.
        _slotWidth = width;
    }
    const double h = viewport()->height();
    const double padBottom = bottomPad();
    // First the extent as known, so the offset can be held within it.
    _scroll->setMetrics(contentExtent() - h, h);
    double offset = _scroll->offset();
    // Where the row in sight at the last layout should stand now: where it
    // stood, moved by whatever scrolled the list since. Rows below it that
    // came, went, were measured or re-estimated must not move it.
    std::optional<std::pair<RowKey, double>> hold;
    // At the bottom there is no hold, so new messages push the older ones up and the newest stays
    // in sight. Further up, a raised offset moves the rows down: a row with its foot at 300 when
    // the offset was 500 is expected at 340 when it is 540.
    if (_anchor && offset > kAtBottom) {
        const double expected = _anchor->bottom + (offset - _anchor->atOffset);
        if (expected > 0 && expected <= h)
            hold = {_anchor->key, expected};
    }
    // Cleared after use and set again while placing. If no suitable row has its foot in sight, the
    // next layout goes by the offset alone.
    _anchor.reset();
    std::optional<int> holdPosition;
    // The hold names the row by its key, and its position is looked up afresh, since rows may have
    // been added or removed below it. A row that is gone gives no position, and the offset stays.
    if (hold)
        holdPosition = _rows.positionOf(hold->first);
    if (holdPosition) {
        // Start from the estimate, so the pass lays out what will be in sight.
        double below = padBottom;
        for (int p = 0; p < *holdPosition; ++p)
            below += heightAt(p);
        // The offset at which the held row's foot lands at its expected place. With a height of
        // 600, a foot at 340 and 700 px of content below the row, it is 700 - 260 = 440.
        offset = below - (h - hold->second);
    }
    // Rows by their bottom above the content's foot; their screen places
    // follow once the offset is final.
    struct Laid {
        int position;
        double bottom;
        double height;
    };
    std::vector<Laid> laid;
    // The distance from the content's foot to the bottom of the row at hand, beginning with the
    // padding and growing with each row upwards.
    double b = padBottom;
    const int n = _rows.positions();
    for (int p = 0; p < n; ++p) {
        // Rows within one and a half heights beyond either edge are built too, so short scrolls
        // find them ready. With h = 600 and an offset of 1000 that is 100 to 2500. Both limits are
        // taken anew per row because the offset may shift inside the loop.
        const double lo = offset - 1.5 * h;
        const double hi = offset + h + 1.5 * h;
        double rowHeight = heightAt(p);
        if (b + rowHeight >= lo && b <= hi) {
            const double measured = slotAt(p).height;
            // A row wholly below the window that measures 90 instead of the estimated 64 moves
            // everything above it up by 26. Adding 26 to the offset cancels that.
            if (measured != rowHeight && b + rowHeight <= offset) {
                // Below the window: keep what is in sight in place.
                offset += measured - rowHeight;
            }
            rowHeight = measured;
            laid.push_back({p, b, rowHeight});
        } else if (b > hi) {
            // Positions go upwards, so everything after this row lies further out still. Rows
            // below the lower limit are not built but still add their height.
            break;
        }
        b += rowHeight;
    }
    if (holdPosition) {
        for (const Laid& row : laid) {
            if (row.position == *holdPosition) {
                // Measuring may have shifted the held row after all. Its present foot is worked
                // out from the final heights, and the difference to the expected place goes into
                // the offset.
                offset += hold->second - (h - (row.bottom - offset));
                break;
            }
        }
    }
    // The measured heights have changed the extent since the first call. The range must be right
    // before the offset is corrected against it.
    _scroll->setMetrics(contentExtent() - h, h);
    if (offset != _scroll->offset())
        _scroll->correctBy(offset - _scroll->offset());
    // The places are computed from the controller's offset, not from the wish above, so rows and
    // scroll state agree.
    offset = _scroll->offset();
    _placed.reserve(laid.size());
    for (const Laid& row : laid) {
        // Turns the distance from the content's foot into a screen coordinate. The entries go into
        // _placed from the lowest row to the highest, an order that other methods rely on.
        const double screenBottom = h - (row.bottom - offset);
        _placed.push_back({row.position, QRect(int(kSidePad), int(std::lround(screenBottom - row.height)), width,
                                               int(row.height))});
        // The lowest row whose foot is in sight anchors the next layout.
        if (!_anchor && screenBottom > 0 && screenBottom <= h && _rows.chronological(row.position) >= 0)
            _anchor = Anchor{_rows.keyAt(row.position), screenBottom, offset};
    }
    syncScrollBar();
    placeJumpControl();
    // A list that has just appeared gets the scroll rules once without having moved, so a short
    // chat can ask for older messages straight away.
    if (attaching)
        onScroll();
}

// The bar counts from the top, the offset from the bottom, so the value is mirrored: with a
// maximum of 1000 and an offset of 200 the bar stands at 800.
void ChatMessagesView::syncScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    // Changing the range or value makes Qt call scrollContentsBy. The flag keeps that from being
    // taken for a move by the user and sent back to the controller.
    _syncingBar = true;
    const int max = int(std::lround(_scroll->maxExtent()));
    bar->setRange(0, max);
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setSingleStep(40);
    bar->setValue(max - int(std::lround(_scroll->offset())));
    _syncingBar = false;
}

// Qt calls this when the bar moves. The base version is not used, since the rows are placed by
// layoutPass; the bar's value is mirrored back into an offset.
void ChatMessagesView::scrollContentsBy(int, int)
{
    if (_syncingBar || !_scroll->hasClients())
        return;
    const double target = _scroll->maxExtent() - verticalScrollBar()->value();
    // While the slider is held, the move belongs to the drag begun on sliderPressed. A click in
    // the groove or a key goes as a plain jump.
    if (verticalScrollBar()->isSliderDown())
        _scroll->dragTo(target);
    else
        _scroll->jumpTo(target);
}

std::vector<ChatMessagesView::Placed> ChatMessagesView::laidOut() const { return _placed; }

// Asks the row under the point what is there. A slot's upper part may be its day separator, so
// that height is taken off first and a point on the separator hits nothing. The loader has no slot
// and also gives nothing.
std::optional<RowHit> ChatMessagesView::hitAt(QPoint point) const
{
    for (const Placed& placed : _placed) {
        if (!placed.box.contains(point))
            continue;
        const auto found = _slots.find(_rows.keyAt(placed.position));
        if (found == _slots.end() || !found->second.row)
            return std::nullopt;
        const Slot& slot = found->second;
        const QPoint local = point - placed.box.topLeft() - QPoint(0, slot.chipHeight);
        if (local.y() < 0)
            return std::nullopt;
        return slot.row->hitTest(local, placed.box.width());
    }
    return std::nullopt;
}

// Like hitAt, but returns the row itself with the point in its own coordinates. The pointer
// belongs to the slot and must not be kept across a rebuild without looking it up again.
std::optional<ChatMessagesView::RowAt> ChatMessagesView::rowAt(QPoint point) const
{
    for (const Placed& placed : _placed) {
        if (!placed.box.contains(point))
            continue;
        const auto found = _slots.find(_rows.keyAt(placed.position));
        if (found == _slots.end() || !found->second.row)
            return std::nullopt;
        const Slot& slot = found->second;
        const QPoint local = point - placed.box.topLeft() - QPoint(0, slot.chipHeight);
        if (local.y() < 0)
            return std::nullopt;
        return RowAt{slot.row.get(), local, placed.box.width()};
    }
    return std::nullopt;
}

// The separator's words for a row that is laid out. A position outside the built stretch gives an
// empty string even if a new day begins there.
QString ChatMessagesView::chipAt(int position) const
{
    for (const Placed& placed : _placed) {
        if (placed.position != position)
            continue;
        const auto found = _slots.find(_rows.keyAt(position));
        return found == _slots.end() || !found->second.chip ? QString() : found->second.chipLabel;
    }
    return {};
}

// --- painting ---

void ChatMessagesView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const KestuSkin& skin = skinOf(this);
    const AppLocalizations& strings = appStrings();
    const QRect area = viewport()->rect();
    switch (face()) {
    case Face::spinner: {
        p.setRenderHint(QPainter::Antialiasing);
        // One turn per second: 250 ms into it the angle is 90 degrees. Qt counts arcs in
        // sixteenths of a degree and counterclockwise, hence the factor 16 and the minus for a
        // clockwise turn.
        const double angle = double(clock().nowMs() % 1000) * 0.36;
        p.setPen(QPen(skin.accent, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(area.center().x() - 14, area.center().y() - 14, 28, 28), int(-angle * 16), 270 * 16);
        return;
    }
    case Face::empty: {
        QFont font;
        font.setPixelSize(textPx(15));
        p.setFont(font);
        p.setPen(skin.subtext);
        p.drawText(area.adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap, strings.chatEmptySayHi());
        return;
    }
    case Face::list:
        break;
    }
    paintList(p);
    // Drawn after the rows and over them: the saved messages stay readable below the strip when
    // loading has failed.
    if (_controller.loadFailed()) {
        QFont font;
        font.setPixelSize(textPx(12));
        const int stripHeight = QFontMetrics(font).height() + 10;
        QColor fill = skin.panel;
        fill.setAlpha(235);
        p.fillRect(QRect(0, 0, area.width(), stripHeight), fill);
        p.setFont(font);
        p.setPen(skin.text);
        p.drawText(QRect(0, 0, area.width(), stripHeight), Qt::AlignCenter, strings.chatOfflineSaved());
    }
    const double opacity = floatOpacity();
    // Uses the last day shown, not the current one. While the chip fades out the current day is
    // already empty, but its words must still be drawn.
    if (opacity > 0 && _floatShownDay) {
        const QString words = dayLabel(*_floatShownDay, strings, currentLocaleTag(), nowSeconds());
        QFont font;
        font.setPixelSize(textPx(12));
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        const int w = metrics.horizontalAdvance(words) + 24;
        const int hgt = metrics.height() + 8;
        const QRect chip(area.center().x() - w / 2, int(topInset() + 8), w, hgt);
        p.save();
        p.setOpacity(opacity);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = skin.panel;
        fill.setAlpha(221);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(chip, 12, 12);
        p.setFont(font);
        p.setPen(skin.text);
        p.drawText(chip, Qt::AlignCenter, words);
        p.restore();
    }
}

// Paints the laid-out rows that touch the viewport, and nothing is built for the slots here. A row
// without a built slot is passed over until the next layout.
void ChatMessagesView::paintList(QPainter& p)
{
    const KestuSkin& skin = skinOf(this);
    RowPaint state{&skin, clock().nowMs()};
    const QRect area = viewport()->rect();
    for (const Placed& placed : _placed) {
        if (!placed.box.intersects(area))
            continue;
        if (_rows.isLoader(placed.position)) {
            const auto loader = makeLoaderRow();
            loader->paint(p, placed.box, state);
            continue;
        }
        const auto found = _slots.find(_rows.keyAt(placed.position));
        if (found == _slots.end() || !found->second.row)
            continue;
        Slot& slot = found->second;
        if (slot.chip)
            slot.chip->paint(p, QRect(placed.box.topLeft(), QSize(placed.box.width(), slot.chipHeight)), state);
        const QRect rowBox = placed.box.adjusted(0, slot.chipHeight, 0, 0);
        if (_highlighted) {
            const int k = _rows.chronological(placed.position);
            bool holds = false;
            if (k >= 0 && k < _rows.messageRows()) {
                // Any message of an album can be the target of a jump, and then the whole row is
                // marked.
                for (int index : _rows.messageRow(k))
                    holds = holds || _rows.message(index).id() == *_highlighted;
            }
            if (holds) {
                // Grows from 0 to 1 over the fade. After 130 of 260 ms the alpha is 51, and it
                // stays at 102 from the end of the fade until the highlight timer clears the mark.
                const double t =
                    std::clamp(double(clock().nowMs() - _highlightSince) / kHighlightFadeMs, 0.0, 1.0);
                QColor fill = skin.accent;
                fill.setAlpha(int(102 * t));
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRoundedRect(rowBox.adjusted(-6, 0, 6, 0), 10, 10);
                p.restore();
            }
        }
        p.save();
        // A row may not paint outside its own box, so a row taller than measured does not run over
        // its neighbours.
        p.setClipRect(rowBox.intersected(area));
        slot.row->paint(p, rowBox, state);
        p.restore();
    }
}

void ChatMessagesView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The width of the rows follows the viewport, so they are placed at once and the next paint
    // does not show boxes of the old size.
    layoutNow();
    placeJumpControl();
}

void ChatMessagesView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // Right-to-left and left-to-right put the button on opposite sides.
    if (event->type() == QEvent::LayoutDirectionChange && _jumpButton)
        placeJumpControl();
}

void ChatMessagesView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    requestFrame();
}

// --- pointers ---

bool ChatMessagesView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (auto* mouse = static_cast<QMouseEvent*>(event); mouse->button() == Qt::RightButton) {
            openActionsAt(mouse->position().toPoint());
            // Returns before the count of pressed pointers is raised. The release of this button
            // still lowers it, which the clamp further down absorbs.
            return true;
        } else if (mouse->button() == Qt::LeftButton) {
            // A drag whose release never arrived is ended before the new press is looked at.
            rowDragCancel();
            const QPoint point = mouse->position().toPoint();
            if (const auto at = rowAt(point); at && at->row->dragsAt(at->local, at->width)) {
                // A drag here goes to the row (a scrubber); selection stays as it was.
                _rowDrag = RowDrag{at->row, point, false};
                // Clears what an earlier selection drag may have left behind, so the moves that
                // follow belong to the row alone.
                _dragging = false;
                _dragAnchor.reset();
            } else {
                selectionPress(point);
            }
        }
        [[fallthrough]];
    case QEvent::TouchBegin:
        _pointersDown = std::clamp(_pointersDown + 1, 0, 99);
        // Only notes in the log that the scrolling list swallows this tap; the release below is
        // where the tap is really withheld.
        if (const auto eating = _scroll->eatingTaps())
            dlog(QStringLiteral("tap: eaten by the chat list (") + *eating + QStringLiteral(")"));
        break;
    case QEvent::MouseButtonRelease:
        // The order decides who owns the release: first a drag in a row, then a drag that selected
        // text. Only when neither took place and the list is not busy scrolling does it count as a
        // tap.
        if (auto* mouse = static_cast<QMouseEvent*>(event); mouse->button() == Qt::LeftButton && rowDragRelease()) {
            // The end of a drag a row took taps nothing.
        } else if (mouse->button() == Qt::LeftButton && selectionRelease()) {
            // The end of a drag that selected text taps nothing.
        } else if (mouse->button() == Qt::LeftButton && !_scroll->eatingTaps()) {
            // A row that answers true has changed through the tap and is measured again, as its
            // height may be different now.
            if (const auto at = rowAt(mouse->position().toPoint()); at && at->row->tap(at->local, at->width, this))
                remeasure(at->row);
        }
        [[fallthrough]];
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // Kept at 0 or above because a release can come without a counted press, for example after
        // a right click.
        _pointersDown = std::clamp(_pointersDown - 1, 0, 99);
        keepComposer();
        break;
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A row being dragged comes before text selection. Both return early, so the cursor's
        // shape does not change during a drag.
        if ((mouse->buttons() & Qt::LeftButton) && rowDragMove(mouse->position().toPoint()))
            return true;
        if ((mouse->buttons() & Qt::LeftButton) && selectionMove(mouse->position().toPoint()))
            return true;
        const auto at = rowAt(mouse->position().toPoint());
        viewport()->setCursor(at && at->row->handAt(at->local, at->width) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        break;
    }
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto at = rowAt(help->pos());
        const QString tip = at ? at->row->toolTipAt(at->local, at->width) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Opens the menu for selected text if the point lies on a row that is part of the selection, else
// the menu of the message under the point. Pending rows and empty space open nothing.
void ChatMessagesView::openActionsAt(QPoint viewportPoint)
{
    // Over selected text the text menu opens instead.
    if (_textSelection->hasSelection()) {
        if (const auto placed = placedAt(viewportPoint, false); placed && _textSelection->rangeAt(placed->position)) {
            // The menu's entries may be used after the view has gone, so they hold a guard instead
            // of the bare pointer.
            QPointer<ChatMessagesView> self = this;
            openPointerMenu(this, viewport()->mapTo(window(), QPointF(viewportPoint)), [self](PointerMenu& menu) {
                const auto& s = appStrings();
                return std::vector<QWidget*>{
                    new PointerMenuEntry(menu, {Icon{0xe14d}, s.commonCopy(), {}, {}},
                                         [self] {
                                             if (self)
                                                 self->copySelection();
                                         }),
                    new PointerMenuEntry(menu, {Icon{0xe162}, s.commonSelectAll(), {}, {}},
                                         [self] {
                                             if (self) {
                                                 self->_textSelection->selectAll();
                                                 self->viewport()->update();
                                             }
                                         }),
                };
            });
            return;
        }
    }
    const auto hit = hitAt(viewportPoint);
    if (!hit || (hit->kind != RowKind::message && hit->kind != RowKind::album))
        return;
    // The hit carries only an id. The message may have been deleted since the layout, and then no
    // menu opens.
    const auto message = _controller.messageById(hit->messageId);
    if (!message)
        return;
    const User* me = session().user();
    MessageActionTarget target;
    target.controller = &_controller;
    target.message = *message;
    target.mine = me && message->sender_id() == me->id();
    target.senderName = _controller.nameFor(*message);
    showMessageActions(this, viewport()->mapTo(window(), QPointF(viewportPoint)), target,
                       hit->kind == RowKind::album);
}

void ChatMessagesView::wheelEvent(QWheelEvent* event)
{
    // Noted even when there is nothing to scroll; noteMotion uses the time to tell wheel scrolling
    // from other movement.
    _lastWheelAt = clock().nowMs();
    _wheelSeen = true;
    if (!_scroll->hasClients())
        return;
    double dy = 0;
    // Exact pixels, as touchpads give them, are preferred. A plain wheel reports 120 units per
    // notch, which become 100 px. Turning the wheel up raises the offset, towards older messages.
    if (!event->pixelDelta().isNull())
        dy = event->pixelDelta().y();
    else
        dy = event->angleDelta().y() / 120.0 * 100.0;
    _scroll->jumpTo(_scroll->offset() + dy);
    event->accept();
}

void ChatMessagesView::keyPressEvent(QKeyEvent* event)
{
    // Without a selection copySelection returns false, and the key goes on to the base class like
    // any other.
    if (event->matches(QKeySequence::Copy) && copySelection()) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// --- text selection ---

ListRow* ChatMessagesView::builtRow(int position) const
{
    if (position < 0 || position >= _rows.rowCount())
        return nullptr;
    const auto found = _slots.find(_rows.keyAt(position));
    return found == _slots.end() ? nullptr : found->second.row.get();
}

// Finds a row by height alone; the horizontal position does not matter. With nearest set, a point
// in a gap or beyond the ends gets the closest row, and of two equally close the lower one, since
// _placed runs upwards. Unlike rowAt, a point on the separator is kept and has a negative y in the
// row.
std::optional<ChatMessagesView::PlacedHit> ChatMessagesView::placedAt(QPoint point, bool nearest) const
{
    const Placed* best = nullptr;
    int bestDistance = std::numeric_limits<int>::max();
    for (const Placed& placed : _placed) {
        if (_rows.isLoader(placed.position))
            continue;
        const int distance = placed.box.top() > point.y()      ? placed.box.top() - point.y()
                             : placed.box.bottom() < point.y() ? point.y() - placed.box.bottom()
                                                               : 0;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &placed;
        }
    }
    if (!best || (!nearest && bestDistance > 0))
        return std::nullopt;
    const auto found = _slots.find(_rows.keyAt(best->position));
    if (found == _slots.end() || !found->second.row)
        return std::nullopt;
    const QPoint local = point - best->box.topLeft() - QPoint(0, found->second.chipHeight);
    return PlacedHit{best->position, found->second.row.get(), local, best->box.width()};
}

// Serves as the test whether a remembered row still exists: the given pointer is only compared,
// and the one returned comes from the slot. The row must also be among those laid out.
std::optional<ChatMessagesView::RowAt> ChatMessagesView::rowPointOf(const ListRow* row, QPoint point) const
{
    for (const Placed& placed : _placed) {
        const auto found = _slots.find(_rows.keyAt(placed.position));
        if (found == _slots.end() || found->second.row.get() != row)
            continue;
        const QPoint local = point - placed.box.topLeft() - QPoint(0, found->second.chipHeight);
        return RowAt{found->second.row.get(), local, placed.box.width()};
    }
    return std::nullopt;
}

// Returns true as long as the press belongs to a row, even before the drag has started, so that no
// text selection begins in the meantime.
bool ChatMessagesView::rowDragMove(QPoint point)
{
    if (!_rowDrag)
        return false;
    const auto at = rowPointOf(_rowDrag->row, point);
    if (!at) {
        // The row went away under the pointer (the list was rebuilt).
        _rowDrag.reset();
        return false;
    }
    if (!_rowDrag->moving) {
        // Only sideways movement starts the drag. With a start distance of 10, a press at x = 100
        // does nothing at 106 and begins to drag at 112.
        if (std::abs(point.x() - _rowDrag->from.x()) < QApplication::startDragDistance())
            return true;
        _rowDrag->moving = true;
    }
    at->row->dragTo(at->local, at->width);
    return true;
}

bool ChatMessagesView::rowDragRelease()
{
    if (!_rowDrag)
        return false;
    // The state is copied and cleared before the row is called, so a call back into the view finds
    // no drag running.
    const RowDrag drag = *_rowDrag;
    _rowDrag.reset();
    if (!drag.moving)
        return false;  // a press without a move: a tap
    // The row may have been rebuilt since the last move; its end is reported only if it is still
    // there. The release counts as a drag either way and must not become a tap.
    if (rowPointOf(drag.row, drag.from))
        drag.row->dragEnd();
    return true;
}

void ChatMessagesView::rowDragCancel()
{
    if (!_rowDrag)
        return;
    const RowDrag drag = *_rowDrag;
    _rowDrag.reset();
    // A row that never saw a move was never dragged and needs no cancel.
    if (drag.moving && rowPointOf(drag.row, drag.from))
        drag.row->dragCancel();
}

// Clears the old selection and remembers where a new one could begin. Nothing is selected yet:
// that waits until the pointer has moved far enough, so that a simple click can still be a tap.
bool ChatMessagesView::selectionPress(QPoint point)
{
    _dragging = false;
    _dragAnchor.reset();
    if (_textSelection->active())
        _textSelection->clear();
    const auto hit = placedAt(point, false);
    if (!hit || !hit->row->onText(hit->local, hit->width))
        return false;
    const auto cursor = hit->row->textCursorAt(hit->local, hit->width);
    if (!cursor)
        return false;
    // The row's key is kept, not its position. A message arriving during the drag shifts the
    // positions but not the key.
    _dragAnchor = MessageTextSelection::End{_rows.keyAt(hit->position), *cursor};
    _dragFrom = point;
    return true;
}

bool ChatMessagesView::selectionMove(QPoint point)
{
    if (!_dragAnchor)
        return false;
    if (!_dragging) {
        // The distance is the sum of both directions: 6 px across and 5 px down count as 11. Below
        // the limit the move is left to others.
        if ((point - _dragFrom).manhattanLength() < QApplication::startDragDistance())
            return false;
        _dragging = true;
        _textSelection->start(*_dragAnchor);
    }
    // The pointer may leave the rows (a gap, above the first): the nearest
    // row answers. The list never scrolls by itself while a drag selects.
    if (const auto hit = placedAt(point, true)) {
        if (const auto cursor = hit->row->textCursorAt(hit->local, hit->width))
            _textSelection->extendTo({_rows.keyAt(hit->position), *cursor});
    }
    viewport()->update();
    return true;
}

// Tells whether text was really being selected. After a press without enough movement it returns
// false, and the release goes on as a tap.
bool ChatMessagesView::selectionRelease()
{
    const bool dragged = _dragging;
    _dragging = false;
    _dragAnchor.reset();
    return dragged;
}

// Returns false without touching the clipboard when nothing is selected.
bool ChatMessagesView::copySelection()
{
    if (!_textSelection->hasSelection())
        return false;
    QGuiApplication::clipboard()->setText(_textSelection->selectedText.value());
    return true;
}

// --- scrolling ---

bool ChatMessagesView::atBottom() const
{
    if (_controller.historyWindow())
        return false;
    return !_scroll->hasClients() || _scroll->offset() <= kAtBottom;
}

// Draws the consequences of the present offset: what has been seen, whether the button shows and
// which page to load. The live list and a history window follow different rules.
void ChatMessagesView::onScroll()
{
    if (!_scroll->hasClients())
        return;
    const double offset = _scroll->offset();
    if (!_controller.historyWindow()) {
        // During a jump the list can pass the bottom without anybody reading there, so the bottom
        // is not reported as visible.
        _controller.setRoomBottomVisible(atBottom() && !_jumping);
        if (atBottom()) {
            if (_unseenCount > 0 || _oldestUnseen)
                markSeen();
            if (!_jumping)
                clearWayBack();
        }
        // The list counts as away once a full viewport lies below: with 600 px, from an offset of
        // 600 on.
        setAway(offset >= _scroll->viewport());
        // Asks for older messages some way before the oldest row is reached. This can be called on
        // every move near the top, so repeated calls are normal here.
        if (offset > _scroll->maxExtent() - kOlderAhead)
            runLogged(_controller.loadOlder(), QStringLiteral("chat: older page"));
        return;
    }
    // A jump or a newer page moves the list itself; loading by offset at the same time would
    // disturb the place it is heading for.
    if (_jumping || _newerAnchor)
        return;
    if (offset <= kAtBottom && _controller.windowHasNewer() && !_controller.windowLoading()) {
        runLogged(loadNewer(), QStringLiteral("chat: newer page"));
        return;
    }
    if (_scroll->maxExtent() - offset < kWindowOlderAhead) {
        // The guard is passed as a parameter, not captured. A coroutine copies its parameters into
        // its frame, while captures live in the lambda, which is gone when this block ends and the
        // load may still be running.
        auto older = [](QPointer<ChatController> c) -> QCoro::Task<void> {
            if (!c)
                co_return;
            auto side = c->loadHistorySide(false);
            co_await side;
        };
        runLogged(older(QPointer<ChatController>(&_controller)), QStringLiteral("chat: older window page"));
    }
}

// Forgets where a jump came from. Called when the live list is at its bottom, since there is
// nothing to return to from there.
void ChatMessagesView::clearWayBack()
{
    _returnOffset.reset();
    _returnMessage.reset();
    _afterUnreadJump = false;
}

// Acts only on a change, as onScroll calls it for every move.
void ChatMessagesView::setAway(bool away)
{
    if (away == _awayFromBottom)
        return;
    _awayFromBottom = away;
    placeJumpControl();
}

// Loads the next newer page of a history window and keeps the reader at the former last message.
// _newerAnchor marks the load as running: onScroll stays quiet meanwhile, and a jump clears it to
// take over.
QCoro::Task<void> ChatMessagesView::loadNewer()
{
    const std::vector<ChatMessage>& list = shown();
    if (list.empty())
        co_return;
    const std::uint64_t q = list.back().id();
    QPointer<ChatMessagesView> self(this);
    _newerAnchor = q;
    _targetKey.reset();
    regroup();
    requestFrame();
    std::exception_ptr failure;
    try {
        auto side = _controller.loadHistorySide(true);
        const bool came = co_await side;
        // After each wait both must still hold: the view exists and no jump has cleared the
        // anchor. Otherwise the scroll would pull the list away from where the user has gone.
        if (came && self && _newerAnchor == q) {
            auto frame = nextFrame();
            co_await frame;
            if (self && _newerAnchor == q) {
                auto scrolling = scrollToRowOf(q, false);
                co_await scrolling;
            }
        }
    } catch (...) {
        // The failure is kept so the anchor can be cleared first. If the anchor stayed, onScroll
        // would load no further pages in this window. Then the exception goes on to the caller.
        failure = std::current_exception();
    }
    if (self && _newerAnchor == q) {
        _newerAnchor.reset();
        // With the anchor gone, the loader for older messages may appear again.
        regroup();
        requestFrame();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Brings a message's row into view although it may never have been measured. It guesses an offset,
// lays out, looks whether the row is now among those placed and tries again, at most 20 times.
// Once the row has a real box, the exact goal is computed and the search ends.
QCoro::Task<void> ChatMessagesView::scrollToRowOf(std::uint64_t id, bool animate)
{
    QPointer<ChatMessagesView> self(this);
    for (int attempt = 1; attempt <= 20 && self; ++attempt) {
        // Asked again on every attempt: rows that arrived while the list
        // moved stand below the target and shift its place.
        const int b = rowIndexOf(id);
        const int n = rowCount();
        if (b < 0)
            co_return;
        if (!_scroll->hasClients())
            co_return;
        // The box must come from the present rows and offset, not from a layout before the last
        // move.
        layoutNow();
        const auto target = std::find_if(_placed.begin(), _placed.end(), [&](const Placed& p) {
            return p.position == b;
        });
        if (target != _placed.end()) {
            // Alignment 0.3 from the bottom edge: the row's bottom sits 30 %
            // of the way up the viewport (less the row's own share).
            const double h = viewport()->height();
            // QRect's bottom is the last pixel inside, hence the 1. With h = 600, a row of 100 px
            // should stand 150 above the foot; if it stands at 250, the offset grows by 100.
            const double rowBottomFromFoot = h - (target->box.bottom() + 1);
            const double wanted = (h - target->box.height()) * 0.3;
            const double goal =
                std::clamp(_scroll->offset() + (rowBottomFromFoot - wanted), 0.0, _scroll->maxExtent());
            if (animate) {
                auto moving = _scroll->animateTo(goal, 220, ScrollCurve::easeOut);
                co_await moving;
            } else {
                _scroll->jumpTo(goal);
            }
            co_return;
        }
        // Ends the search when the list cannot scroll, and keeps the next line from dividing by
        // zero.
        if (n < 2 || _scroll->maxExtent() <= 0)
            co_return;
        // Assumes rows of equal height: in a list of 101 rows with an extent of 10000, row 40 is
        // sought at 4000.
        double offset = _scroll->maxExtent() / (n - 1) * b;
        // Uneven rows can make the guess land beside the target again and again. From the fourth
        // attempt the list goes one viewport at a time towards it, judged by the lowest and
        // highest row laid out.
        if (attempt >= 4 && !_placed.empty()) {
            if (b < _placed.front().position)
                offset = _scroll->offset() - _scroll->viewport();
            else if (b > _placed.back().position)
                offset = _scroll->offset() + _scroll->viewport();
        }
        _scroll->jumpTo(std::clamp(offset, 0.0, _scroll->maxExtent()));
        auto frame = nextFrame();
        co_await frame;
    }
}

// Keeps a record for the log of movements that did not come from the wheel. It sums them for a
// second and notes what was going on when they began; it has no effect on the scrolling.
void ChatMessagesView::noteMotion()
{
    if (!_scroll->hasClients())
        return;
    const double offset = _scroll->offset();
    // Movement within 400 ms of a wheel event is put down to the wheel. The reference point still
    // moves along, or the next difference would include it.
    if (_wheelSeen && clock().nowMs() - _lastWheelAt < 400) {
        _motionPixels = offset;
        return;
    }
    if (_motionPixels)
        _motionSum += offset - *_motionPixels;
    _motionPixels = offset;
    // The causes are collected once per period, at its first movement, and kept until the timer
    // has written or dropped them.
    if (_motionTrace.isEmpty()) {
        QStringList what;
        if (const auto activity = _scroll->position()->eatingTaps())
            what << *activity;
        if (_jumping)
            what << QStringLiteral("jump");
        if (_newerAnchor)
            what << QStringLiteral("newer page");
        if (verticalScrollBar()->isSliderDown())
            what << QStringLiteral("scroll bar");
        if (what.isEmpty())
            what << QStringLiteral("layout");
        while (what.size() > 8)
            what.removeLast();
        _motionTrace = what.join(QStringLiteral(" | "));
    }
    if (_motionTimer.isActive())
        return;
    _motionTimer.start(1000, [this] {
        const QString trace = _motionTrace;
        _motionTrace.clear();
        // Movements of less than 2 px are not logged. Their sum is kept, so slow drift still shows
        // up in a later period.
        if (std::abs(_motionSum) < 2 || !_scroll->hasClients())
            return;
        dlog(QStringLiteral("chat scroll: moved ") + QString::number(_motionSum, 'f', 0) +
             QStringLiteral(" px without the wheel (buttons down ") + QString::number(_pointersDown) +
             QStringLiteral(", jump ") + (_jumping ? QStringLiteral("running") : QStringLiteral("no")) +
             QStringLiteral(", selected ") + QString::number(_selectedText.size()) + QStringLiteral(" chars, at ") +
             QString::number(_scroll->offset(), 'f', 0) + QStringLiteral("/") +
             QString::number(_scroll->maxExtent(), 'f', 0) + QStringLiteral(") by: ") + trace);
        _motionSum = 0;
    });
}

// --- the composer's focus ---

void ChatMessagesView::keepComposer()
{
    // The check waits for a frame, so it sees where the focus ended up and not a state in the
    // middle of an event.
    _focusTimer.start(kFrameMs, [this] { returnFocus(); });
}

void ChatMessagesView::returnFocus()
{
    // While a button or finger is down, taking the focus could disturb what it is doing. Its
    // release calls keepComposer again.
    if (_pointersDown != 0 || !_composer)
        return;
    if (_composer->hasFocus() || !_composer->isVisible() || !_composer->window())
        return;
    if (!_controller.canPost() || _controller.panelOpen())
        return;
    if (!isVisible())
        return;
    QWidget* focus = QApplication::focusWidget();
    // The list gives the focus up only when no text is selected, because the copy key has to reach
    // it otherwise. Any other widget that holds the focus keeps it.
    const bool selection = (focus == this || focus == viewport()) && _selectedText.isEmpty();
    if (focus && !selection)
        return;
    _composer->setFocus(Qt::OtherFocusReason);
}

// The free space below the newest row: 12 px plus whatever the composer covers, so 72 for an
// overlap of 60.
double ChatMessagesView::bottomPad() const { return 12 + composerOverlap(); }

double ChatMessagesView::composerOverlap() const
{
    const double top = composerTop().value();
    if (top <= 0 || !isVisible())
        return 0;
    // Brought into window coordinates to be compared with the composer's top edge. With the view
    // ending at 800 and the composer beginning at 740, 60 px are covered. A composer below the
    // view covers nothing.
    const double bottom = mapTo(window(), QPoint(0, height())).y();
    return top < bottom ? bottom - top : 0;
}

// --- unseen ---

std::optional<std::uint64_t> ChatMessagesView::newestVisibleId() const
{
    if (_placed.empty())
        return std::nullopt;
    const double line = viewport()->height() - composerOverlap();
    const int p = _rows.pendingRowCount();
    for (const Placed& placed : _placed) {
        // Pending rows occupy the lowest positions and have no delivered message, so they are
        // passed over.
        if (placed.position < p)
            continue;
        if (placed.box.top() < line) {
            const int k = _rows.chronological(placed.position);
            if (k < 0 || k >= _rows.messageRows())
                return std::nullopt;
            return _rows.lastOf(k).id();
        }
    }
    return std::nullopt;
}

// Counts again what arrived below the part the user has seen. Away from the bottom the mark
// advances to the newest visible message; at the bottom everything is seen.
void ChatMessagesView::updateUnseen()
{
    const auto& live = _controller.messages();
    if (!live.empty() && !atBottom() && _seenMark != 0) {
        _controller.setRoomBottomVisible(false);
        const std::uint64_t newest = live.back().id();
        // With the mark at 100 and message 103 in sight, the mark becomes 103 and the count starts
        // after it. In a history window the visible rows say nothing about the newest messages, so
        // the mark stays.
        if (newest > _seenMark && !_controller.historyWindow()) {
            if (const auto visible = newestVisibleId(); visible && *visible > _seenMark)
                _seenMark = *visible;
        }
        const Unseen unseen = unseenSince(live, _seenMark, myUserId());
        // Nothing countable has arrived although there are newer messages. The mark goes past them
        // so they are not looked at again.
        if (unseen.count == 0 && newest > _seenMark)
            _seenMark = newest;
        if (unseen.count == _unseenCount && unseen.oldest == _oldestUnseen)
            return;
        _unseenCount = unseen.count;
        _oldestUnseen = unseen.oldest;
        placeJumpControl();
        return;
    }
    if (!live.empty())
        _controller.setRoomBottomVisible(_scroll->hasClients() && atBottom() && !_jumping);
    markSeen();
}

// Sets the mark to the newest message and clears the count. It may run while the list is
// elsewhere, for instance just before toBottom; the away state and the way back are cleared only
// if the list really is at the bottom and no jump is running.
void ChatMessagesView::markSeen()
{
    const auto& live = _controller.messages();
    _seenMark = live.empty() ? 0 : live.back().id();
    const bool here = atBottom() && !_jumping;
    if (_unseenCount != 0 || _oldestUnseen || (here && _awayFromBottom)) {
        _unseenCount = 0;
        _oldestUnseen.reset();
        if (here) {
            _awayFromBottom = false;
            clearWayBack();
        }
        placeJumpControl();
    }
}

// Puts the check off until the new messages have been laid out, since the count depends on which
// rows are in sight. Further calls before then are covered by the same check.
void ChatMessagesView::scheduleUnseenCheck()
{
    if (_unseenCheckPending)
        return;
    _unseenCheckPending = true;
    QPointer<ChatMessagesView> self(this);
    requestFrame();
    // One millisecond more than a frame lets the layout go first. If the frame is still
    // outstanding, it is done here before the rows are read.
    clock().schedule(kFrameMs + 1, [self] {
        if (!self)
            return;
        self->_unseenCheckPending = false;
        if (self->_frameRequested)
            self->layoutNow();
        self->updateUnseen();
    });
}

void ChatMessagesView::onMessagesChanged()
{
    const auto& live = _controller.messages();
    // What the list shows at its foot is seen now, not a frame later: a
    // scroll up within that frame must not count everything after it as seen.
    if (_seenMark == 0 && !live.empty() && atBottom())
        _seenMark = live.back().id();
    // Either case leads to a check: at the bottom, so the new message is marked seen, and above
    // it, so the count goes up. If the list is scrolled up and nothing newer came, as after an
    // older page, there is nothing to do.
    if (atBottom() || _unseenCount > 0)
        scheduleUnseenCheck();
    else if (!live.empty() && live.back().id() > _seenMark)
        scheduleUnseenCheck();
}

// Takes a jump that was requested before this chat could serve it. It is left in place for another
// chat or while this one is loading, and tried again later.
void ChatMessagesView::takePendingJump()
{
    const auto& waiting = pendingMessageJump().value();
    if (!waiting)
        return;
    if (std::uint64_t(waiting->chatId) != _controller.chat().id() || _controller.loading())
        return;
    // Read before the value is cleared, as waiting refers to that value. Clearing notifies this
    // view again, and that call finds nothing, so the jump starts once.
    const std::uint64_t message = std::uint64_t(waiting->messageId);
    pendingMessageJump().setValue(std::nullopt);
    QPointer<ChatMessagesView> self(this);
    // Takes the view and the id as parameters so that the coroutine owns them; captures would end
    // with this function.
    auto run = [](QPointer<ChatMessagesView> view, std::uint64_t id) -> QCoro::Task<void> {
        auto frame = view->nextFrame();
        co_await frame;
        if (!view)
            co_return;
        auto jump = view->jumpTo(id, true);
        co_await jump;
    };
    runLogged(run(self, message), QStringLiteral("chat: waiting jump"));
}

// --- jumps ---

QCoro::Task<void> ChatMessagesView::jumpTo(std::uint64_t id, bool remember)
{
    if (id == 0 || _jumping)
        co_return;
    QPointer<ChatMessagesView> self(this);
    const bool loaded = _controller.messageById(id).has_value();
    std::optional<double> saved;
    // An offset within a history window would mean nothing in the live list, so it is taken only
    // from the live one.
    if (remember && !_controller.historyWindow() && _scroll->hasClients())
        saved = _scroll->offset();
    // Noted before the window opens and the wait begins, so it is the message that was newest when
    // the user jumped.
    std::optional<std::uint64_t> newest;
    if (!_controller.messages().empty())
        newest = _controller.messages().back().id();
    // Stays set over the waits and is cleared on each way out on which the view still exists.
    // While it is set, the bottom is not reported visible and no further jump can start.
    _jumping = true;
    try {
        if (!loaded) {
            auto opening = _controller.openHistoryWindow(id);
            const bool opened = co_await opening;
            if (!self)
                co_return;
            if (!opened) {
                showNotice(appStrings().chatJumpNotFound());
                _jumping = false;
                co_return;
            }
        }
        if (!self)
            co_return;
        _newerAnchor.reset();
        // A way back that exists is kept, so after several jumps in a row the button returns to
        // where the first one began.
        if (!_returnOffset && !_returnMessage && saved) {
            // From a place further up, or when a window has replaced the list, the offset is the
            // way back. From the bottom the newest message is kept instead, unless it is the
            // target itself.
            if (*saved > kAtBottom || !loaded)
                _returnOffset = saved;
            else if (newest && *newest != id)
                _returnMessage = newest;
        }
        _highlightTimer.stop();
        _highlighted = id;
        _highlightSince = clock().nowMs();
        // Groups the rows that are shown now, perhaps those of the new window, before the layout
        // and the search for the row.
        regroup();
        auto frame = nextFrame();
        co_await frame;
        if (!self)
            co_return;
        auto scrolling = scrollToRowOf(id, true);
        co_await scrolling;
        if (!self)
            co_return;
        // The time runs from the end of the scrolling, so a long way to the message does not
        // shorten the mark.
        _highlightTimer.start(kHighlightMs, [this] {
            _highlighted.reset();
            viewport()->update();
        });
        _jumping = false;
        placeJumpControl();
    } catch (...) {
        const QString reason = failureText(std::current_exception());
        dlog(QStringLiteral("chat: history jump failed (") + reason + QStringLiteral(")"));
        if (self) {
            showNotice(appStrings().errNoConnection());
            _jumping = false;
        }
    }
}

QCoro::Task<void> ChatMessagesView::jumpToUnread()
{
    if (_jumping || !_oldestUnseen)
        co_return;
    QPointer<ChatMessagesView> self(this);
    // Makes the next press of the button go to the bottom without stopping at mentions.
    _afterUnreadJump = true;
    auto jump = jumpTo(*_oldestUnseen, false);
    co_await jump;
    if (self)
        scheduleUnseenCheck();
}

// Chooses the next stop in a fixed order: the place a jump came from, the oldest unseen message,
// the next unread mention, then the bottom. In a history window it first returns to the live list.
QCoro::Task<void> ChatMessagesView::onJumpPressed()
{
    if (_jumping)
        co_return;
    QPointer<ChatMessagesView> self(this);
    const auto back = _returnOffset;
    const auto backTo = _returnMessage;
    // The way back is taken out before it is used, so it serves for one press and the next goes on
    // to the following stop.
    _returnOffset.reset();
    _returnMessage.reset();
    if (!_controller.historyWindow()) {
        // An offset the list already stands at is no way back; then the press moves on to the next
        // choice instead of seeming to do nothing.
        if (back && _scroll->hasClients() && std::abs(_scroll->offset() - *back) > kAtBottom) {
            _scroll->jumpTo(std::clamp(*back, 0.0, _scroll->maxExtent()));
            co_return;
        }
        if (backTo && _controller.messageById(*backTo)) {
            auto jump = jumpTo(*backTo, false);
            co_await jump;
            co_return;
        }
        if (_oldestUnseen) {
            auto unread = jumpToUnread();
            co_await unread;
            co_return;
        }
        if (!_afterUnreadJump) {
            for (const ChatMessage& m : _controller.messages()) {
                // The id of the last mention visited is kept, so each press goes to a later one.
                // With unread mentions at 210 and 230, the first press shows 210 and the second
                // 230.
                if (m.id() > _lastMentionJump && m.id() > _controller.myReadUpTo() && _controller.mentionsMe(m)) {
                    _lastMentionJump = m.id();
                    auto jump = jumpTo(m.id(), false);
                    co_await jump;
                    // Leaves the loop for good. The message list may have changed during the wait,
                    // so the loop must not go on with it.
                    co_return;
                }
            }
        }
        _afterUnreadJump = false;
        markSeen();
        toBottom();
        co_return;
    }
    _newerAnchor.reset();
    _highlighted.reset();
    // The live list returns here, but its extent is known only after the next layout. The offset
    // is therefore limited and set after the frame.
    _controller.closeHistoryWindow();
    auto frame = nextFrame();
    co_await frame;
    if (!self)
        co_return;
    if (_scroll->hasClients()) {
        _scroll->jumpTo(std::clamp(back.value_or(0.0), 0.0, _scroll->maxExtent()));
        // Applies the rules of the live list even if the offset did not change and no move was
        // reported.
        onScroll();
    }
    if (backTo) {
        auto jump = jumpTo(*backTo, false);
        co_await jump;
    }
}

void ChatMessagesView::toBottom()
{
    if (!_scroll->hasClients())
        return;
    // Over more than six viewports the list jumps without animation. At 600 px that is an offset
    // above 3600.
    if (_scroll->offset() > 6 * _scroll->viewport()) {
        _scroll->jumpTo(0);
        return;
    }
    runLogged(_scroll->animateTo(0, 200, ScrollCurve::easeOut), QStringLiteral("chat: to bottom"));
}

// Returns the button only while it is shown. Visibility is asked relative to the view, so the
// answer holds even if the view itself is not on screen.
JumpToNewestButton* ChatMessagesView::jumpButton() const
{
    return _jumpButton && _jumpButton->isVisibleTo(const_cast<ChatMessagesView*>(this)) ? _jumpButton : nullptr;
}

UnseenBadge* ChatMessagesView::unseenBadge() const
{
    return _badge && _badge->isVisibleTo(const_cast<ChatMessagesView*>(this)) ? _badge : nullptr;
}

// Decides which of two controls shows and where. The button appears in a history window or when
// the list is away from the bottom; if there are unseen messages but the list is only slightly
// scrolled, the badge stands alone.
void ChatMessagesView::placeJumpControl()
{
    const bool window = _controller.historyWindow().has_value();
    const bool shows = face() == Face::list && (window || _awayFromBottom || _unseenCount > 0);
    const bool standalone = shows && !window && !_awayFromBottom;
    // Made on the first call and then only moved and updated. The view is their parent and deletes
    // them; their callbacks hold a guard.
    if (!_jumpButton) {
        QPointer<ChatMessagesView> self(this);
        _jumpButton = new JumpToNewestButton(0, [self] {
            if (self)
                runLogged(self->onJumpPressed(), QStringLiteral("chat: jump button"));
        }, this);
        _badge = new UnseenBadge(0, this);
        _badge->setObjectName(QStringLiteral("unseen badge"));
        _badge->setOnTap([self] {
            if (self)
                runLogged(self->jumpToUnread(), QStringLiteral("chat: unseen badge"));
        });
    }
    _jumpButton->setCount(_unseenCount);
    _badge->setCount(_unseenCount);
    // Lifts the controls above the composer: an overlap of 60 px gives 72.
    const int lift = int(std::lround(composerOverlap())) + 12;
    const QRect area = rect();
    // The button itself, not the air around it, stands 12 px in.
    const QSize buttonSize = _jumpButton->sizeHint();
    const int air = JumpToNewestButton::kAir;
    // On the trailing side, by the scroll bar: the left one right to left.
    const bool rtl = isRightToLeft();
    // The button's size includes air for its painted edge, so the widget is pushed outwards by
    // that much. The 1 is added because QRect's right edge is its last pixel.
    _jumpButton->setGeometry(rtl ? area.left() + 12 - air : area.right() + 1 - 12 + air - buttonSize.width(),
                             area.bottom() + 1 - lift + air - buttonSize.height(), buttonSize.width(),
                             buttonSize.height());
    const QSize badgeSize = _badge->sizeHint();
    // The standalone badge has 6 px of air above and below.
    _badge->setGeometry(rtl ? area.left() + 12 : area.right() + 1 - 12 - badgeSize.width(),
                        area.bottom() + 1 - lift - 6 - badgeSize.height(), badgeSize.width(), badgeSize.height());
    _jumpButton->setVisible(shows && !standalone);
    _badge->setVisible(standalone);
    // Brings the controls to the front so that they stay above the viewport.
    _jumpButton->raise();
    _badge->raise();
}

// --- floating date ---

void ChatMessagesView::updateFloatDate()
{
    if (!floatDateFromRows())
        return;
    QPointer<ChatMessagesView> self(this);
    _floatTimer.start(kChipHideMs, [self] {
        if (self)
            self->setFloatDate(std::nullopt);
    });
}

// Returns false when no day can be told from the rows, and true when the chip was brought up to
// date, which includes hiding it because the separator is visible.
bool ChatMessagesView::floatDateFromRows()
{
    if (_placed.empty())
        return false;
    // The day of the highest row in sight, under the chip: the rows laid out
    // above the window (1.5 heights of them) are not what the user reads, and
    // their day is often an earlier one.
    const double h = viewport()->height();
    const double top = topInset();
    // The loader above the oldest message names no day: the message under it does.
    auto inSight = std::find_if(_placed.rbegin(), _placed.rend(), [&](const Placed& placed) {
        return placed.box.bottom() + 1 > top && placed.box.top() < h && !_rows.isLoader(placed.position);
    });
    if (inSight == _placed.rend())
        return false;
    const int k = _rows.chronological(inSight->position);
    // Pending rows have no sent time, so they leave the chip as it is.
    if (k < 0 || k >= _rows.messageRows())
        return false;
    const std::int64_t day = _rows.firstOf(k).sent_at();
    const QString text = dayLabel(day, appStrings(), currentLocaleTag(), nowSeconds());
    // While the day's own separator is in view it says the day already: the
    // chip would read it twice.
    for (const Placed& placed : _placed) {
        if (_rows.isLoader(placed.position))
            continue;
        const auto found = _slots.find(_rows.keyAt(placed.position));
        if (found == _slots.end() || found->second.chipHeight <= 0 || found->second.chipLabel != text)
            continue;
        // The separator counts as visible when part of it lies between the inset and the
        // viewport's foot, not when just its row does.
        if (placed.box.top() + found->second.chipHeight > top && placed.box.top() < h) {
            setFloatDate(std::nullopt);
            return true;
        }
    }
    // The words are compared, not the times: two messages of one day differ in their seconds but
    // need no change of the chip.
    if (floatDate() != text)
        setFloatDate(day);
    return true;
}

std::optional<QString> ChatMessagesView::floatDate() const
{
    if (!_floatDay)
        return std::nullopt;
    return dayLabel(*_floatDay, appStrings(), currentLocaleTag(), nowSeconds());
}

// Changes the day and starts a fade only when the chip appears or disappears. From one day to
// another the words change while the opacity runs on.
void ChatMessagesView::setFloatDate(std::optional<std::int64_t> day)
{
    if (day == _floatDay)
        return;
    const double before = floatOpacity();
    _floatDay = day;
    const bool show = _floatDay.has_value();
    // An empty day leaves the last one in place, since paintEvent needs it for the fade-out.
    if (show)
        _floatShownDay = _floatDay;
    if (show != _floatShown) {
        // Start the fade from where the chip stands now.
        _floatShown = show;
        // Sets the start of the fade back so that it continues from the present opacity. Hiding at
        // 0.3 gives 0.7 of the fade as already passed, and floatOpacity then yields 1 - 0.7 = 0.3
        // without a leap.
        const double from = show ? before : 1 - before;
        _floatChangedAt = clock().nowMs() - std::int64_t(from * kChipFadeMs);
    }
    requestFrame();
    viewport()->update();
}

double ChatMessagesView::floatOpacity() const
{
    // Before the chip was first shown there is no fade to compute.
    if (_floatChangedAt == 0 && !_floatShown)
        return 0;
    const double t = std::clamp(double(clock().nowMs() - _floatChangedAt) / kChipFadeMs, 0.0, 1.0);
    return _floatShown ? t : 1 - t;
}

}  // namespace kestu
