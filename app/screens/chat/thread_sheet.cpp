/*
 * Shows one message with its replies and a composer beneath them. ThreadView holds the root and
 * the replies; load() and the incomingMessages listener feed them, and refresh() hands the whole
 * state to ThreadList::setRows(). ThreadList paints its bubbles itself and measures those near the
 * viewport, giving the others a guessed height until scrolling or a resize brings them close.
 * Sending adds no row of its own: replies enter through the load or the listener. The coroutines
 * of the view check a QPointer after waiting, since the sheet can close in the meantime.
 */
#include "app/screens/chat/thread_sheet.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/chat/comment_media.h"
#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/emotes/emote_field.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/session.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/screens/chat/message_bubble.h"
#include "app/text/emote_text.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"
#include "kestu_chat.pb.h"

namespace kestu {

namespace {

constexpr int kThreadDividerHeight = 20;
// The 20-px spinner with 20 px of space above and below it, 60 in all.
constexpr int kThreadSpinnerBox = 20 + 2 * 20;
constexpr int kThreadRowGap = 6;
constexpr int kThreadSideSpace = 12;
constexpr int kThreadComposerLines = 4;

bool threadHolds(const std::vector<ChatMessage>& replies, std::uint64_t id)
{
    return std::any_of(replies.begin(), replies.end(), [id](const ChatMessage& m) { return m.id() == id; });
}

std::uint64_t threadMe()
{
    const User* me = session().user();
    return me ? me->id() : 0;
}

// The reply field: 1 to 4 lines; Return sends, Shift+Return breaks the line.
class ThreadReplyField : public EmoteField {
public:
    ThreadReplyField(EmoteTextController& controller, std::function<void()> submit, QWidget* parent)
        : EmoteField(controller, parent)
        , _submit(std::move(submit))
    {
        setObjectName(QStringLiteral("thread reply field"));
        onLanguageChange(this, [this] { setPlaceholderText(appStrings().threadReplyHint()); });
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setTabChangesFocus(true);
        // The height is fixed to sizeHint(), so the field grows only when the layout asks for that
        // hint again; the updateGeometry() on each change of the document's size makes it do so.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        document()->setDocumentMargin(4);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateGeometry(); });
    }

    // Counts laid-out lines, wrapped ones included. A document 44 px high with margins of 4 and a
    // line spacing of 18 has 36 px of content, so 2 lines; seven lines are clamped to 4, and an
    // empty field still counts 1.
    int lines() const
    {
        const double line = fontMetrics().lineSpacing();
        const double content = document()->size().height() - 2 * document()->documentMargin();
        return std::clamp(int(std::lround(content / line)), 1, kThreadComposerLines);
    }

    QSize sizeHint() const override
    {
        return {200, lines() * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + 2};
    }
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keypad Enter carries Qt::KeypadModifier, which this mask leaves out, so that key sends
        // as well. Return with Shift, Ctrl or Alt goes on to EmoteField.
        const auto held = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && held == Qt::NoModifier) {
            event->accept();
            _submit();
            return;
        }
        EmoteField::keyPressEvent(event);
    }

private:
    std::function<void()> _submit;
};

}  // namespace

// Keeps the copy already held when an id occurs in both lists. Held 5 and 9 with an answer of 3, 5
// and 7 become 3, 5, 7, 9, so a reply pushed during the load is neither lost nor doubled.
void mergeThreadReplies(std::vector<ChatMessage>& replies, const std::vector<ChatMessage>& answer)
{
    std::unordered_set<std::uint64_t> held;
    held.reserve(replies.size() + answer.size());
    for (const ChatMessage& reply : replies)
        held.insert(reply.id());
    // insert() reports false for a known id, which also drops repeats within the answer itself.
    for (const ChatMessage& reply : answer)
        if (held.insert(reply.id()).second)
            replies.push_back(reply);
    std::stable_sort(replies.begin(), replies.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.id() < b.id(); });
}

// Returns true only when the list changed, so the caller can skip the refresh. The new reply goes
// to the end without sorting.
bool addThreadReply(std::vector<ChatMessage>& replies, std::uint64_t rootId, const ChatMessage& message)
{
    // A message that answers nothing has reply_to 0, so a root without an id would otherwise
    // collect all of those.
    if (rootId == 0 || message.reply_to() != rootId || threadHolds(replies, message.id()))
        return false;
    replies.push_back(message);
    return true;
}

// --- the list ---

struct ThreadList::Row {
    explicit Row(BubbleArgs given)
        : args(given)
        , bubble(std::move(given))
    {
    }
    // Kept so that remakeRows() can build the bubble anew. It must stay declared before `bubble`:
    // members initialise in this order, and the bubble moves from the value that is copied here.
    BubbleArgs args;
    MessageBubble bubble;
    int y = 0;
    // Only a guess from the estimate while `width` is -1.
    int height = 0;
    int width = -1;  // the width `height` was measured at
};

ThreadList::ThreadList(QWidget* parent)
    : QWidget(parent)
    , _spinner(new Spinner(20, this))
{
    setObjectName(QStringLiteral("thread list"));
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not show on hovering.
    setMouseTracking(true);
    // The scroll area sizes the list to at least its laid-out height, or a
    // long thread would be cut at the sheet's bottom.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    _spinner->hide();
    // The bubbles lay their texts out in the catalogue's words and the
    // skin's colours: a new language, or a skin once its blend has landed,
    // makes them again.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &ThreadList::remakeRows);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] {
        if (&skinNotifier().current() == &skinNotifier().value())
            remakeRows();
    });
}

void ThreadList::remakeRows()
{
    for (auto& row : _rows) {
        BubbleArgs args = row->args;
        row = std::make_unique<Row>(std::move(args));
    }
    // The new rows all start unmeasured, so the running average starts over with them.
    _measuredSum = 0;
    _measuredCount = 0;
    _laidWidth = -1;
    // Before the list has a width, 400 stands in, the same width sizeHint() gives.
    layOut(width() > 0 ? width() : 400);
    updateGeometry();
    update();
}

ThreadList::~ThreadList() = default;

void ThreadList::setRows(const ChatMessage& root, const std::vector<ChatMessage>& replies, bool loading, bool direct,
                         std::uint64_t me)
{
    // Rows of replies already shown are kept with their measured height: a
    // pushed reply costs one new row, not the whole list again.
    std::unordered_map<std::uint64_t, std::unique_ptr<Row>> kept;
    // Starts at 1 because the root's row is built anew each time; load() may have replaced the
    // root message.
    for (std::size_t i = 1; i < _rows.size(); ++i)
        kept.emplace(_rows[i]->bubble.messageId(), std::move(_rows[i]));
    _rows.clear();
    const auto add = [&](const ChatMessage& message, bool reuse) {
        if (reuse) {
            // A kept row is moved out on first use and leaves a null pointer behind, so a second
            // reply with the same id gets a new row instead of an empty one.
            if (auto it = kept.find(message.id()); it != kept.end() && it->second) {
                _rows.push_back(std::move(it->second));
                return;
            }
        }
        BubbleArgs args;
        args.message = message;
        // Every reply answers the root shown above it: no quote of it.
        if (reuse)
            args.message.clear_reply_to();
        // With nobody signed in `me` is 0 and no message counts as the user's own.
        args.mine = me != 0 && message.sender_id() == me;
        args.notPersonal = !direct;
        _rows.push_back(std::make_unique<Row>(std::move(args)));
    };
    if (root.id() != 0)
        add(root, false);
    for (const ChatMessage& reply : replies)
        add(reply, true);
    _spinner->setVisible(loading);
    // Makes layOut() run even at an unchanged width; it would otherwise return the height of the
    // previous rows.
    _laidWidth = -1;
    layOut(width() > 0 ? width() : 400);
    updateGeometry();
    update();
}

int ThreadList::rowCount() const { return int(_rows.size()); }

int ThreadList::measuredRows() const
{
    return int(std::count_if(_rows.begin(), _rows.end(), [](const auto& row) { return row->width >= 0; }));
}

// The average of the heights measured so far, or 56 before there are any. Heights adding up to 240
// over 3 measurements give 80.
double ThreadList::estimate() const { return _measuredCount > 0 ? _measuredSum / _measuredCount : 56.0; }

// The stretch worth measuring: half a viewport above the visible part and one whole viewport below
// it. A list at y -600 in a 400-px viewport shows 600 to 1000 and gives 400 to 1400.
std::pair<int, int> ThreadList::sight() const
{
    // Inside a scroll area the list is moved under its viewport; alone it
    // shows its own rectangle.
    int top = 0;
    int tall = height() > 0 ? height() : 800;
    if (const QWidget* port = parentWidget()) {
        top = std::max(0, -y());
        tall = port->height() > 0 ? port->height() : tall;
    }
    return {std::max(0, top - tall / 2), top + 2 * tall};
}

// Places the rows from top to bottom and returns the total height. An unchanged width returns at
// once, so callers whose rows or sight have changed must set _laidWidth to -1 first.
int ThreadList::layOut(int width)
{
    if (width == _laidWidth)
        return _height;
    _laidWidth = width;
    // The width left for a bubble between the side spaces: 400 gives 376. The floor of 80 keeps a
    // very narrow list from passing on a tiny or negative width.
    const int inner = std::max(80, width - 2 * kThreadSideSpace);
    const auto [near, far] = sight();
    const int guess = int(std::lround(estimate()));
    int y = 8;
    bool afterRoot = false;
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        Row& row = *_rows[i];
        row.y = y;
        // A row measured at this width keeps its height even when it is far out of sight, so
        // scrolling back costs no new measuring.
        const bool measured = row.width == inner && !row.bubble.needsMeasure();
        if (!measured) {
            // The old height leaves the average before the row is measured again or falls back to
            // the guess; otherwise it would count twice.
            if (row.width >= 0) {
                _measuredSum -= row.height;
                --_measuredCount;
                row.width = -1;
            }
            // The root always; the others when their guessed place is near.
            if (i == 0 || (y < far && y + guess > near)) {
                row.height = row.bubble.measure(inner);
                row.width = inner;
                _measuredSum += row.height;
                ++_measuredCount;
            } else {
                row.height = guess;
            }
        }
        y += row.height + kThreadRowGap;
        if (i == 0) {
            // A root 50 px high at y 8 ends with its gap at 64, where the divider begins, and the
            // replies start at 84. While loading, the spinner sits at 104 and the replies start at
            // 144.
            _dividerY = y;
            y += kThreadDividerHeight;
            afterRoot = true;
            // isVisibleTo() is true for a spinner that would show along with the list, so its
            // space is reserved even before the sheet is on screen.
            if (_spinner->isVisibleTo(this)) {
                _spinner->move((width - 20) / 2, y + 20);
                y += kThreadSpinnerBox;
            }
        }
    }
    // Without any row the loop never reaches the spinner, so it is placed here, below the top
    // space.
    if (!afterRoot && _spinner->isVisibleTo(this)) {
        _spinner->move((width - 20) / 2, y + 20);
        y += kThreadSpinnerBox;
    }
    _height = y + 8;
    return _height;
}

// Replaces guessed heights by measured ones once their rows come near. It does nothing when no
// such row is left, which keeps the frequent calls on scrolling cheap.
void ThreadList::measureSight()
{
    const auto [near, far] = sight();
    const bool pending = std::any_of(_rows.begin(), _rows.end(), [&, near = near, far = far](const auto& row) {
        return row->width < 0 && row->y < far && row->y + row->height > near;
    });
    if (!pending)
        return;
    const int before = _height;
    _laidWidth = -1;
    layOut(width());
    // The scroll area takes its range from the list's size, so a changed height has to be
    // announced. The resize that follows can lead back here through resizeEvent().
    if (_height != before)
        updateGeometry();
    update();
}

QSize ThreadList::sizeHint() const { return {400, _height}; }

void ThreadList::resizeEvent(QResizeEvent*)
{
    const int before = _height;
    layOut(width());
    if (_height != before)
        updateGeometry();
    // Needed besides layOut(), which returns early when only the height changed, although a new
    // size can bring further rows near.
    measureSight();
}

// Scrolling reaches the list as a move within the viewport, which makes this the place where rows
// coming into reach get measured.
void ThreadList::moveEvent(QMoveEvent*) { measureSight(); }

void ThreadList::showEvent(QShowEvent*) { measureSight(); }

void ThreadList::paintEvent(QPaintEvent* event)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        const Row& row = *_rows[i];
        // Unmeasured rows have no layout to paint yet. The extra 20 px cover the root's divider: a
        // root ending at 58 has its line at 74, which must still be drawn when only that strip is
        // dirty.
        if (row.width < 0 || row.y > dirty.bottom() || row.y + row.height + kThreadDividerHeight < dirty.top())
            continue;
        row.bubble.paint(p, QRect(kThreadSideSpace, row.y, width() - 2 * kThreadSideSpace, row.height), skin);
        if (i == 0)
            p.fillRect(QRectF(0, _dividerY + kThreadDividerHeight / 2.0, width(), 1), skin.hairline);
    }
}

void ThreadList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    for (auto& row : _rows) {
        if (at.y() < row->y || at.y() >= row->y + row->height)
            continue;
        // The bubble expects a point relative to its own corner, the one paintEvent() draws it at;
        // both have to shift by the same side space.
        if (row->bubble.tap(at - QPointF(kThreadSideSpace, row->y), this)) {
            // A tap can change what the bubble shows and so its height; the rows below then need
            // new places.
            if (row->bubble.needsMeasure()) {
                _laidWidth = -1;
                layOut(width());
            }
            update();
        }
        return;
    }
}

void ThreadList::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    for (auto& row : _rows)
        if (at.y() >= row->y && at.y() < row->y + row->height) {
            setCursor(row->bubble.handCursorAt(at - QPointF(kThreadSideSpace, row->y)) ? Qt::PointingHandCursor
                                                                                         : Qt::ArrowCursor);
            return;
        }
    // The point lies in a gap, on the divider or beside the spinner, where no bubble sets a
    // cursor.
    unsetCursor();
}

// --- the view ---

ThreadView::ThreadView(ChatController& controller, ChatMessage root, QWidget* parent)
    : QWidget(parent)
    , _controller(&controller)
    , _chatId(root.chat_id() != 0 ? root.chat_id() : controller.chat().id())
    , _direct(controller.chat().kind() == "direct")
    , _root(std::move(root))
    , _upload([](Gif gif) { return uploadCommentGif(std::move(gif)); })
    , _composer(new EmoteTextController(this))
{
    setObjectName(QStringLiteral("thread"));
    const AppLocalizations& t = appStrings();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 14, 8, 6);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("thread title"));
    QFont titleFont = _title->font();
    titleFont.setPixelSize(textPx(17));
    titleFont.setBold(true);
    _title->setFont(titleFont);
    header->addWidget(_title, 1);
    auto* close = new IconButton(Icons::close, 24, this);
    close->setObjectName(QStringLiteral("thread close"));
    close->setOnTap([this] { closeChatSheetOf(this); });
    header->addWidget(close);
    column->addLayout(header);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new ThreadList();
    _scroll->setWidget(_list);
    seeThroughScroll(_scroll);
    column->addWidget(_scroll, 1);

    auto* composerRow = new QHBoxLayout();
    composerRow->setContentsMargins(12, 4, 8, 8);
    composerRow->setSpacing(6);
    _emoji = new IconButton(Icon{0xe24e}, 24, this);  // the smiley
    _emoji->setObjectName(QStringLiteral("thread emoji"));
    _emoji->setToolTip(t.emojiTab());
    composerRow->addWidget(_emoji, 0, Qt::AlignBottom);
    _field = new ThreadReplyField(*_composer, [this] { send(); }, this);
    composerRow->addWidget(_field, 1, Qt::AlignBottom);
    _sendButton = new IconButton(Icons::send, 24, this);
    _sendButton->setObjectName(QStringLiteral("thread send"));
    _sendButton->setOnTap([this] { send(); });
    composerRow->addWidget(_sendButton, 0, Qt::AlignBottom);
    column->addLayout(composerRow);

    // A reply that arrives while the load is still running is shown at once, and
    // mergeThreadReplies() later keeps it only once.
    session().api().incomingMessages.listen(this, [this](const ChatMessage& message) {
        if (addThreadReply(_replies, _root.id(), message))
            refresh();
    });
    // Shows the root and the title without waiting for the load to answer.
    refresh();
    runLogged(load(), QStringLiteral("thread: load"));
}

ThreadView::~ThreadView()
{
    // The field reads its controller until it goes, so it goes first.
    delete _field;
}

QString ThreadView::title() const { return appStrings().threadTitle(qint64(_replies.size())); }

void ThreadView::refresh()
{
    _title->setText(title());
    // While media is being sent the button has no tap handler; the refresh at the end of sendGif()
    // puts it back.
    _emoji->setOnTap(_sendingMedia ? Pressable::Callback{} : Pressable::Callback{[this] {
        runLogged(pickMedia(), QStringLiteral("thread: media"));
    }});
    _list->setRows(_root, _replies, _loading, _direct, threadMe());
}

QCoro::Task<void> ThreadView::load()
{
    QPointer<ThreadView> self(this);
    const std::uint64_t rootId = _root.id();
    std::optional<ThreadResponse> answer;
    std::exception_ptr failure;
    try {
        auto asking = futureOf(api::thread(session().api(), rootId));
        auto limited = within(asking, kThreadLoadLimitMs);
        answer = co_await limited;
    } catch (...) {
        // Only stored here, because the view may be gone by now. The toast waits until `self` has
        // been checked, so a closed sheet reports nothing.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (answer) {
        // An answer without a root, or with another one, leaves the message the thread was opened
        // with in place.
        if (answer->has_root() && answer->root().id() == rootId)
            _root = answer->root();
        mergeThreadReplies(_replies, {answer->replies().begin(), answer->replies().end()});
    } else {
        // Say so, rather than letting "Thread · 0" pass for an empty thread.
        showAppToast(friendlyError(failure));
    }
    // Reached after a failure too, so the spinner goes and replies pushed so far stay visible.
    _loading = false;
    refresh();
}

void ThreadView::send()
{
    const QString text = _composer->wireText().trimmed();
    if (text.isEmpty())
        return;
    SendMessageOptions options;
    options.replyTo = _root.id();
    try {
        api::sendMessage(session().api(), _chatId, text, options);
    } catch (...) {
        showAppToast(friendlyError(std::current_exception()));
        return;
    }
    // Cleared only after sendMessage() has returned without throwing, so a failed send leaves the
    // text in the field.
    _composer->clear();
}

QCoro::Task<void> ThreadView::pickMedia()
{
    QPointer<ThreadView> self(this);
    auto picking = pickCommentMedia(this, *_composer);
    const std::optional<Gif> gif = co_await picking;
    // Ends when the sheet closed during the choice or nothing was picked; `self` must hold before
    // sendGif() is called on this view.
    if (!self || !gif)
        co_return;
    auto sending = sendGif(*gif);
    co_await sending;
}

QCoro::Task<void> ThreadView::sendGif(Gif gif)
{
    // The button is still live while a picker is open, so a second choice can arrive during an
    // upload; it is dropped.
    if (_sendingMedia)
        co_return;
    QPointer<ThreadView> self(this);
    // Remembered to notice an account switch during the upload. The ids below are copied for the
    // same stretch of waiting, so sending does not read them from the view.
    const std::optional<QString> token = session().token();
    const std::uint64_t chatId = _chatId;
    const std::uint64_t rootId = _root.id();
    _sendingMedia = true;
    refresh();
    bool failed = false;
    try {
        auto uploading = _upload(std::move(gif));
        const Attachment attachment = co_await uploading;
        // Closing the sheet or switching accounts during the upload means that nothing is sent, so
        // the reply cannot go out under the other account.
        if (self && session().token() == token) {
            SendMessageOptions options;
            options.attachmentId = attachment.id();
            options.replyTo = rootId;
            api::sendMessage(session().api(), chatId, QString(), options);
        }
    } catch (...) {
        failed = true;
    }
    // Everything below touches the view or reports to its user, so it must not run once the sheet
    // has gone.
    if (!self)
        co_return;
    // After an account switch nothing was sent, and that is no failure to tell.
    if (failed && session().token() == token)
        showAppToast(appStrings().gifSendFailed());
    _sendingMedia = false;
    refresh();
}

// Takes the root by value: it then lives in the coroutine and does not depend on the caller's
// message.
QCoro::Task<void> showThreadSheet(QWidget* context, ChatController& controller, ChatMessage root)
{
    ChatSheetLook look;
    look.heightShare = kThreadSheetShare;
    auto showing = showChatSheet(context, new ThreadView(controller, std::move(root)), look);
    co_await showing;
}

// Has to run before threads can be opened through the registered hook. A null controller opens
// nothing.
void installThreadSheet()
{
    setThreadOpener([](ChatController* controller, const ChatMessage& root, QWidget* view) {
        if (controller)
            runLogged(showThreadSheet(view, *controller, root), QStringLiteral("thread: sheet"));
    });
}

}  // namespace kestu
