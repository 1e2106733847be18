/*
 * Wraps bubbles as rows of the message list and registers the makers of those rows with the row
 * factory. A row forwards measuring, painting and input to its bubble, and tells its host when the
 * height or the look has changed. BubbleRowFx sits between a row's paint and its bubble's paint to
 * play the arrival, and drives repaints with a timer until it is over. Host calls outside the
 * constructors' callbacks are guarded as well, because a row can be without a host.
 */
#include "app/screens/chat/bubble_rows.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QPainter>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/settings.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/screens/chat/link_card.h"
#include "app/screens/chat/album_bubble.h"
#include "app/screens/chat/message_bubble.h"
#include "app/screens/chat/pending_bubble.h"
#include "app/theme/theme.h"
#include "app/themes/bubble_fx.h"

namespace kestu {

namespace {

// A painted bubble's arrival: the theme's entrance and its decoration
// growing in, both started at the row's first paint. The row is repainted
// every frame while either runs.
class BubbleRowFx {
public:
    // Both effects can be off, in which case painting goes straight through.
    BubbleRowFx(bool growDecor, bool enter, bool mine)
        : _timing(growDecor, enter)
        , _mine(mine)
    {
    }

    double decorGrowth(std::int64_t nowMs) const { return _timing.decorGrowth(nowMs); }

    // Paints through `paint`, moved, scaled or turned and faded as the
    // entrance has it at this moment.
    template <class Paint>
    void paint(QPainter& painter, const QRect& box, const QRectF& bubble, const RowPaint& state, ListRow* row,
               RowHost* host, Paint&& paint)
    {
        // The paint is recorded before the entrance is read, because the arrival is timed from the
        // row's first paint and not from its creation.
        _timing.painted(state.nowMs);
        const double v = _timing.entrance(state.nowMs);
        if (v < 1 && state.skin) {
            const QPointF at = QPointF(box.topLeft()) + bubble.topLeft();
            // The frame's transform is relative to the bubble's top left corner, so the painter is
            // moved there and back around it. Without this, scaling or turning would work from the
            // painter's origin and shift the bubble.
            const EntranceFrame frame = entranceFrame(state.skin->fx.bubbleEntrance, _mine, v, bubble.size());
            painter.save();
            painter.translate(at);
            // Passing true combines the transform with the current one, which keeps the row's own
            // position in the list.
            painter.setTransform(frame.transform, true);
            painter.translate(-at);
            // Multiplies with the opacity already set, so a fade from outside is kept.
            painter.setOpacity(painter.opacity() * frame.opacity);
            paint();
            painter.restore();
        } else {
            paint();
        }
        // Every paint during an arrival comes through here, so the check for an active timer keeps
        // each frame from restarting it.
        if (_timing.running(state.nowMs) && host && !(_frames && _frames->isActive())) {
            if (!_frames)
                _frames = std::make_unique<Timer>();
            // Ticks about 60 times a second. The repaint follows even after the timer is stopped,
            // so a last frame shows the bubble in its settled state.
            _frames->startPeriodic(16, [this, row, host] {
                if (!_timing.running(clock().nowMs()))
                    _frames->stop();
                host->repaint(row);
            });
        }
    }

private:
    BubbleFxTiming _timing;
    bool _mine;
    // Made for the frames of an arrival only: most rows never play one.
    std::unique_ptr<Timer> _frames;
};

// No controller counts as personal, so callers that need another answer must check for it first,
// as BubbleRow does.
bool personal(const ChatController* controller)
{
    if (!controller)
        return true;
    const std::string& kind = controller->chat().kind();
    return isPersonal(kind);
}

// A delivered message's row. The bubble does the layout and input; the row adds the arrival, the
// reaction to late pictures and the reports to the host.
class BubbleRow : public ListRow {
public:
    // The entrance plays only if the list asks for it and the theme has one. An own message in a
    // channel is treated as not mine, matching the side its bubble takes.
    explicit BubbleRow(const MessageRowArgs& a)
        : _fx(decorGrows(a.message), a.entrance && skinOf(nullptr).fx.bubbleEntrance != BubbleEntrance::none,
              a.mine && !a.channel)
    {
        BubbleArgs args;
        args.controller = a.controller;
        args.message = a.message;
        args.mine = a.mine;
        args.channel = a.channel;
        args.read = a.read;
        args.senderName = a.senderName;
        args.bot = a.senderIsBot;
        args.avatarId = a.avatarId;
        args.emblem = a.emblem;
        args.nameStyle = a.nameStyle;
        args.cover = a.cover;
        args.roleColor = a.roleColor;
        // Without a controller the chat's kind is unknown, so showing sender names decides
        // instead.
        args.notPersonal = a.controller ? !personal(a.controller) : a.showSenders;
        args.joinsPrevious = a.joinedAbove;
        args.joinsNext = a.joinedBelow;
        // The setting is read when the row is made, and that value is handed to the bubble.
        args.mediaBubble = appSettings().value().mediaBubble;
        _bubble = std::make_unique<MessageBubble>(std::move(args));
        // A picture that arrives later: a link card's picture changes the
        // height, a media picture only the look. Rows without one never hear
        // of the pictures.
        if (_bubble->showsPictures()) {
            // This object is the connection's context: destroying it disconnects the callback,
            // which holds a bare pointer to the row. It is declared after the bubble and so goes
            // first.
            _pictures = std::make_unique<QObject>();
            QObject::connect(&linkPictures(), &LinkPictures::ready, _pictures.get(), [this](const QString& url) {
                // The signal fires for any picture, so the bubble is asked whether this url
                // concerns it. One that affects the size needs a new measurement, otherwise a
                // repaint is enough.
                const MessageBubble::PictureUse use = _bubble->pictureUse(url);
                if (!host() || use == MessageBubble::PictureUse::none)
                    return;
                if (use == MessageBubble::PictureUse::sized) {
                    _bubble->measureAgain();
                    host()->remeasure(this);
                } else {
                    host()->repaint(this);
                }
            });
        }
        // The host is looked up at call time, as the row has no host yet while it is being
        // constructed.
        _bubble->setOnResize([this] {
            if (host())
                host()->remeasure(this);
        });
    }

    RowKind kind() const override { return RowKind::message; }
    int measure(int width) override { return _bubble->measure(width); }
    void paint(QPainter& painter, const QRect& box, const RowPaint& state) override
    {
        // A pending measurement is done now, since bubbleRect is read just below and must match
        // this width.
        if (_bubble->needsMeasure())
            _bubble->measure(box.width());
        else if (_bubble->emotesChanged() && host())
            host()->remeasure(this);  // the name takes another width than the picture
        // The growth is read inside the callback, which runs after the first paint has been
        // recorded.
        _fx.paint(painter, box, _bubble->bubbleRect(), state, this, host(), [&] {
            _bubble->paint(painter, box, *state.skin, _fx.decorGrowth(state.nowMs));
        });
    }
    // Only x is checked, so the empty space beside the bubble also hits the message.
    std::optional<RowHit> hitTest(QPoint local, int width) const override
    {
        if (local.x() < 0 || local.x() >= width)
            return std::nullopt;
        return RowHit{RowKind::message, _bubble->messageId(), 0, -1};
    }
    bool tap(QPoint local, int, QWidget* view) override { return _bubble->tap(local, view); }
    bool handAt(QPoint local, int) const override { return _bubble->handCursorAt(local); }
    QString toolTipAt(QPoint local, int) const override { return _bubble->toolTipAt(local); }
    bool dragsAt(QPoint local, int) const override { return _bubble->dragsAt(local); }
    void dragTo(QPoint local, int) override { _bubble->dragTo(local); }
    void dragEnd() override { _bubble->dragEnd(); }
    void dragCancel() override { _bubble->dragCancel(); }
    std::optional<int> textCursorAt(QPoint local, int) const override { return _bubble->textCursorAt(local); }
    bool onText(QPoint local, int) const override { return _bubble->textContains(local); }
    int textLength() const override { return _bubble->textLength(); }
    // The selection lives in the bubble, and the host is asked to repaint so that the change
    // becomes visible.
    void setTextSelection(int from, int to) override
    {
        _bubble->setTextSelection(from, to);
        if (host())
            host()->repaint(this);
    }
    QString textRange(int from, int to) const override { return _bubble->textRange(from, to); }

private:
    // One bubble in three carries the theme's decoration; it grows in on a
    // message that has just arrived.
    static bool decorGrows(const ChatMessage& message)
    {
        // Static because it runs in the constructor's initialiser list, before the bubble exists.
        // The id picks which messages are decorated, so the same message gets the same answer
        // under the same theme.
        const std::int64_t id = std::int64_t(message.id());
        return decorFor(skinOf(nullptr).fx.bubbleDecor, id) != BubbleDecor::none &&
               isFreshMessage(id, std::int64_t(message.sent_at()));
    }

    BubbleRowFx _fx;
    std::unique_ptr<MessageBubble> _bubble;
    std::unique_ptr<QObject> _pictures;
};

// The row of a single message still being sent. It takes the front item without a check, so the
// list must not be empty; makePendingBubbleRow ensures exactly one.
class PendingBubbleRow : public ListRow {
public:
    // A send enters once, when its row is first made.
    explicit PendingBubbleRow(const PendingRowArgs& a)
        : _fx(false, a.entrance && skinOf(nullptr).fx.bubbleEntrance != BubbleEntrance::none, !a.channel)
        , _bubble(std::make_unique<PendingBubble>(a.items.front(), a.controller, a.channel))
        , _clientMsgId(a.items.front()->clientMsgId)
    {
        // "Sending…" and "Waiting for network…" follow the connection.
        QObject::connect(&session().api(), &ApiService::socketStateChanged, &_context, [this] {
            if (host())
                host()->repaint(this);
        });
    }

    RowKind kind() const override { return RowKind::pending; }
    int measure(int width) override { return _bubble->measure(width); }
    bool refresh() override
    {
        _bubble->relayout();
        return true;
    }
    void paint(QPainter& painter, const QRect& box, const RowPaint& state) override
    {
        _fx.paint(painter, box, _bubble->bubbleRect(), state, this, host(),
                  [&] { _bubble->paint(painter, box, *state.skin); });
    }
    std::optional<RowHit> hitTest(QPoint local, int width) const override
    {
        if (local.x() < 0 || local.x() >= width)
            return std::nullopt;
        // There is no server id yet, so the place of the message id holds 0 and the client id
        // identifies the row.
        return RowHit{RowKind::pending, 0, _clientMsgId, -1};
    }
    bool tap(QPoint local, int, QWidget* view) override { return _bubble->tap(local, view); }
    bool handAt(QPoint local, int) const override { return _bubble->handCursorAt(local); }

private:
    BubbleRowFx _fx;
    std::unique_ptr<PendingBubble> _bubble;
    std::uint64_t _clientMsgId;
    // Context of the connection to the socket state. As the last member it is destroyed first,
    // which ends the callback before the bubble goes.
    QObject _context;
};

}  // namespace

std::unique_ptr<ListRow> makeBubbleRow(const MessageRowArgs& args) { return std::make_unique<BubbleRow>(args); }

std::unique_ptr<ListRow> makePendingBubbleRow(const PendingRowArgs& args)
{
    // Albums are split off first, whatever their number of items. After that, anything but exactly
    // one item goes to the plain row.
    if (args.album)
        return makePendingAlbumRow(args);
    if (args.items.size() != 1)
        return makePlainPendingRow(args);
    return std::make_unique<PendingBubbleRow>(args);
}

void installBubbleRows()
{
    // Starts from the current factory and replaces three makers, so the other entries stay as they
    // were.
    RowFactory factory = rowFactory();
    factory.message = makeBubbleRow;
    factory.album = makeAlbumRow;
    factory.pending = makePendingBubbleRow;
    setRowFactory(std::move(factory));
}

}  // namespace kestu
