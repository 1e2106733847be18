/*
 * Turns a pending message into a list of elements, each a rectangle with a closure that paints it
 * and, for the buttons of a failed send, one that takes taps. measure() builds the list for a
 * width and has to run before paint(), tap() and handCursorAt(), which only walk it. Progress and
 * connection are read while painting, so a repaint shows them; the status picks the elements in
 * measure(), so a change of it needs relayout() and a new measure.
 */
#include "app/screens/chat/pending_bubble.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include "app/chat/chat_controller.h"
#include "app/chat/chat_helpers.h"
#include "app/chat/outgoing.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/chat/bubble_parts.h"
#include "app/text/text_clean.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

// Space between the bubble's edge and its content on each side, so a bubble is 24 wider and 16
// taller than what it holds.
constexpr double kPendingPadX = 12;
constexpr double kPendingPadY = 8;
const QColor failedInk() { return QColor::fromRgba(0xFFFF8A80); }

// One source for all bubbles, empty until setConnectedSource() fills it. As a local static it is
// built on first use, whatever the order in which globals are set up.
std::function<bool()>& connectedSource()
{
    static std::function<bool()> source;
    return source;
}

bool connectedNow()
{
    if (connectedSource())
        return connectedSource()();
    return session().api().socketState() == SocketState::connected;
}

// A plain text laid out at a width, 15 px with line height 1.25.
struct PlainText {
    std::shared_ptr<QTextLayout> layout;
    QSizeF size;
};
// Places the lines by hand, since QTextLayout leaves the width and position of each line to the
// caller. The size returned is that of the lines, so a short word makes a narrow bubble.
PlainText layoutPlain(const QString& text, double width)
{
    PlainText out;
    // Only the first 20000 UTF-16 units are laid out, which bounds the work for a huge text; the
    // message itself keeps all of it.
    out.layout = std::make_shared<QTextLayout>(withLayoutBreaks(text.left(20000)), bubbleFont(15));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    out.layout->setCacheEnabled(true);
    double y = 0;
    double widest = 0;
    const double step = 15 * 1.25;
    out.layout->beginLayout();
    for (QTextLine line = out.layout->createLine(); line.isValid(); line = out.layout->createLine()) {
        line.setLineWidth(width);
        // A line lower than the 18.75 step sits in the middle of it: one 16.75 high starts 1 below
        // y. A higher one, say 22, moves y on by its own height instead of the step.
        line.setPosition(QPointF(0, y + (step - line.height()) / 2));
        y += std::max(step, line.height());
        widest = std::max(widest, line.naturalTextWidth());
    }
    out.layout->endLayout();
    out.size = QSizeF(std::ceil(std::min(widest, width)), std::ceil(y));
    return out;
}

// A button under a failed message, as looks only: measure() asks for its width and places it, and
// the element's own closure handles the tap.
struct Action {
    Icon icon;
    QString label;
    bool danger;
    // Left inset 12, icon 18, gap 6, label, right inset 14: a label 40 wide gives 90. paint()
    // starts the label at the same 12 + 18 + 6, so the two have to change together.
    double width() const { return 12 + 18 + 6 + QFontMetricsF(bubbleFont(13.5, 600)).horizontalAdvance(label) + 14; }
    void paint(QPainter& p, const QRectF& r, const KestuSkin& skin) const
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.panel);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2, r.height() / 2);
        const QColor ink = danger ? failedInk() : skin.accentText;
        paintIcon(p, icon, QRectF(r.left() + 12, r.top(), 18, r.height()), 18, ink);
        p.setFont(bubbleFont(13.5, 600));
        p.setPen(ink);
        p.drawText(r.adjusted(12 + 18 + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
        p.restore();
    }
};

}  // namespace

// An empty function brings back the session's own state. Nothing is repainted here: a line on
// screen keeps its text until the next paint.
void PendingBubble::setConnectedSource(std::function<bool()> source) { connectedSource() = std::move(source); }

PendingBubble::PendingBubble(std::shared_ptr<PendingMessage> pending, ChatController* controller, bool channel)
    : _pending(std::move(pending))
    , _controller(controller)
    , _channel(channel)
{
}

PendingBubble::~PendingBubble() = default;

// The connection matters only while sending; the failed and scheduled states return before it is
// asked.
QString PendingBubble::stateText() const
{
    const AppLocalizations& t = appStrings();
    switch (_pending->status) {
    case PendingStatus::failed:
        return _pending->isAttachment() ? t.bubbleUploadFailed() : t.bubbleNotSent();
    case PendingStatus::scheduled:
        return t.bubbleSendsWhenOnline();
    case PendingStatus::sending:
        break;
    }
    return connectedNow() ? t.bubbleSending() : t.bubbleWaitingNetwork();
}

// Lays everything out relative to the row's top left corner, back to front, and returns the height
// in whole pixels, at least 1. The same width again returns the kept height; relayout() sets the
// width to -1, which no real width equals, to force the work.
int PendingBubble::measure(int width)
{
    if (double(width) == _width)
        return std::max(1, int(std::ceil(_height)));
    _width = width;
    _elements.clear();
    // Emptied first, as only the failed branch fills them; otherwise the rectangles of an earlier
    // failure would stay after a retry.
    _retry = _delete = {};
    const PendingMessage& item = *_pending;
    const bool trailing = !_channel;
    // At least 60, so that after 24 of padding 36 stay for the content even in a very narrow view.
    const double maxW = std::max(60.0, bubbleMaxWidth(width));
    auto sideX = [&](double w) { return trailing ? width - kRowMargin - w : kRowMargin; };
    const double top = kRunGap / 2;
    const KestuSkin& current = skinOf(nullptr);

    // Preview and text, stacked.
    double contentW = 0;
    double contentH = 0;
    QSizeF preview;
    QString tileLabel;
    Icon tileIcon;
    QImage picture;
    if (item.kind) {
        if (item.previewBytes) {
            picture = QImage::fromData(*item.previewBytes);
            // Shrunk once here to twice the preview's width, so that each paint draws from a
            // smaller image.
            if (!picture.isNull() && picture.width() > 440)
                picture = picture.scaledToWidth(440, Qt::SmoothTransformation);
            // The width is fixed and the height follows the picture within 60..320: 1000 x 500
            // gives 220 x 110, while 440 x 880 would give 440 and is held at 320.
            if (!picture.isNull() && picture.width() > 0)
                preview = QSizeF(220, std::clamp(220.0 * picture.height() / picture.width(), 60.0, 320.0));
        }
        // Reached without preview bytes and also with bytes that do not decode: both get the icon
        // tile.
        if (preview.isEmpty()) {
            preview = QSizeF(220, 90);
            switch (*item.kind) {
            case MediaKind::audio:
                tileIcon = BubbleIcons::mic;
                tileLabel = item.durationSeconds ? fmtDuration(*item.durationSeconds) : appStrings().commonVoice();
                break;
            case MediaKind::video:
                tileIcon = BubbleIcons::videocam;
                tileLabel = appStrings().commonVideo();
                break;
            case MediaKind::gif:
                tileIcon = BubbleIcons::gif;
                tileLabel = QStringLiteral("GIF");
                break;
            default:
                tileIcon = BubbleIcons::file;
                tileLabel = item.filename.left(300);
                break;
            }
        }
        // Only the width gives way in a narrow view, the height stays: with maxW 200 the preview
        // is 176 wide. The paint closure crops the picture to the box that results.
        preview.setWidth(std::min(preview.width(), maxW - 2 * kPendingPadX));
        contentW = preview.width();
        contentH = preview.height();
    }
    PlainText text;
    if (!item.text.isEmpty()) {
        text = layoutPlain(item.text, maxW - 2 * kPendingPadX);
        contentW = std::max(contentW, text.size.width());
        // The gap of 6 counts only with a preview above: 110 + 6 + 19 gives 135, the text alone
        // 19. The step of y after the preview uses the same 6.
        contentH += (contentH > 0 ? 6 : 0) + text.size.height();
    }
    const QRectF bubble(sideX(contentW + 2 * kPendingPadX), top, contentW + 2 * kPendingPadX, contentH + 2 * kPendingPadY);
    _bubbleRect = bubble;
    const double radius = current.radius;
    const bool channel = _channel;
    _elements.push_back({bubble, [radius, channel](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                             p.save();
                             p.setRenderHint(QPainter::Antialiasing);
                             const double rr = skin.radius > 0 ? skin.radius : radius;
                             const BubbleCorners corners = channel ? BubbleCorners{rr, rr, 0, rr} : BubbleCorners{rr, rr, rr, 0};
                             const QPainterPath path = cornersPath(r, corners);
                             if (channel) {
                                 p.fillPath(path, skin.theirBubble);
                             } else {
                                 QLinearGradient g(r.topLeft(), r.bottomLeft());
                                 g.setColorAt(0, skin.accentText);
                                 g.setColorAt(1, skin.accent);
                                 p.fillPath(path, g);
                             }
                             p.setPen(QPen(skin.hairline, 1));
                             p.setBrush(Qt::NoBrush);
                             p.drawPath(cornersPath(r.adjusted(0.5, 0.5, -0.5, -0.5), corners));
                             p.restore();
                         },
                         {}, {}});
    double y = bubble.top() + kPendingPadY;
    if (item.kind) {
        const QRectF r(bubble.left() + kPendingPadX, y, preview.width(), preview.height());
        const std::shared_ptr<PendingMessage> pending = _pending;
        _elements.push_back({r, [pending, picture, tileIcon, tileLabel](QPainter& p, const QRectF& box, const KestuSkin& skin) {
                                 p.save();
                                 p.setRenderHint(QPainter::Antialiasing);
                                 const double rr = std::max(0.0, skin.radius - 4);
                                 QPainterPath clip;
                                 clip.addRoundedRect(box, rr, rr);
                                 p.setClipPath(clip);
                                 if (!picture.isNull()) {
                                     // Covers the box and lets the rest fall outside the clip: 440
                                     // x 880 in a 220 x 320 box is drawn at 220 x 440, with 60
                                     // lost above and 60 below.
                                     const QSizeF s = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
                                     p.drawImage(QRectF(box.center() - QPointF(s.width(), s.height()) / 2, s), picture);
                                 } else {
                                     p.fillRect(box, skin.panel);
                                     paintIcon(p, tileIcon, QRectF(box.left(), box.top() + 14, box.width(), 30), 28,
                                               skin.subtext);
                                     p.setFont(bubbleFont(12));
                                     p.setPen(skin.subtext);
                                     p.drawText(QRectF(box.left() + 8, box.top() + 52, box.width() - 16, 18),
                                                Qt::AlignCenter,
                                                QFontMetricsF(bubbleFont(12)).elidedText(tileLabel, Qt::ElideMiddle,
                                                                                         box.width() - 16));
                                 }
                                 // A black veil of 40% over picture or tile, so that the white
                                 // marks drawn after it stand out on light pictures too.
                                 p.fillRect(box, QColor::fromRgba(0x66000000));
                                 const QPointF c = box.center();
                                 const PendingStatus status = pending->status;
                                 if (status == PendingStatus::failed) {
                                     paintIcon(p, BubbleIcons::error, QRectF(c - QPointF(16, 16), QSizeF(32, 32)), 32, Qt::white);
                                 } else if (status == PendingStatus::scheduled) {
                                     paintIcon(p, BubbleIcons::schedule, QRectF(c - QPointF(15, 15), QSizeF(30, 30)), 30,
                                               Qt::white);
                                 } else if (!pending->progress) {
                                     p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
                                     p.setBrush(Qt::NoBrush);
                                     // Qt counts arc angles in sixteenths of a degree, positive
                                     // against the clock: this starts at the top and runs 270
                                     // degrees clockwise. The inset of 1.25 is half the pen's
                                     // width.
                                     p.drawArc(QRectF(c - QPointF(13, 13), QSizeF(26, 26)).adjusted(1.25, 1.25, -1.25, -1.25),
                                               90 * 16, -270 * 16);
                                 }
                                 // A scheduled message can show both its icon and this bar, a
                                 // failed one has no bar. A progress of 0.5 fills 110 of 220.
                                 if (pending->progress && status != PendingStatus::failed) {
                                     const double f = std::clamp(*pending->progress, 0.0, 1.0);
                                     const QRectF bar(box.left(), box.bottom() - 3, box.width(), 3);
                                     p.fillRect(bar, QColor::fromRgba(0x33FFFFFF));
                                     p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * f, 3), Qt::white);
                                 }
                                 p.restore();
                             },
                             {}, {}});
        y += preview.height() + 6;
    }
    if (text.layout) {
        const auto layout = text.layout;
        _elements.push_back({QRectF(bubble.left() + kPendingPadX, y, text.size.width(), text.size.height()),
                             [layout, channel](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                 p.save();
                                 // On the accent gradient the skin's text colour can vanish
                                 // (pale accents of matte skins): the colour made for accent fills.
                                 p.setPen(channel ? skin.text : skin.onPrimary());
                                 layout->draw(&p, r.topLeft());
                                 p.restore();
                             },
                             {}, {}});
    }

    // The state line.
    double ly = bubble.bottom() + 4;
    const PendingStatus status = item.status;
    if (status == PendingStatus::failed) {
        const QString label = stateText();
        const QFont font = bubbleFont(12.5);
        const double w = QFontMetricsF(font).horizontalAdvance(label) + 2;
        // The failed line keeps to the trailing edge.
        _elements.push_back({QRectF(width - kRowMargin - w, ly, w, 17), [label, font](QPainter& p, const QRectF& r, const KestuSkin&) {
                                 p.setFont(font);
                                 p.setPen(failedInk());
                                 p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, label);
                             },
                             {}, {}});
        ly += 20;
        const Action retry{BubbleIcons::refresh, appStrings().commonRetry(), false};
        const Action remove{BubbleIcons::bin, appStrings().commonDelete(), true};
        const double rw = retry.width();
        const double dw = remove.width();
        // Delete comes first, against the right margin, because Retry is set 8 to the left of it.
        // With widths of 90 and 80, Retry starts 178 before the margin.
        _delete = QRectF(width - kRowMargin - dw, ly, dw, 32);
        _retry = QRectF(_delete.left() - 8 - rw, ly, rw, 32);
        // The controller may be gone when a tap comes; the QPointer is null then, and the tap does
        // nothing but still counts as taken. The shared pointer keeps the message alive for the
        // closures.
        const QPointer<ChatController> guard(_controller);
        const std::shared_ptr<PendingMessage> pending = _pending;
        _elements.push_back({_retry, [retry](QPainter& p, const QRectF& r, const KestuSkin& skin) { retry.paint(p, r, skin); },
                             [guard, pending](QPointF, QSizeF, QWidget*) {
                                 if (guard) {
                                     auto task = guard->retryPending(pending);
                                     runLogged(std::move(task), QStringLiteral("chat: retry pending"));
                                 }
                                 return true;
                             },
                             [](QPointF, QSizeF) { return true; }});
        _elements.push_back({_delete, [remove](QPainter& p, const QRectF& r, const KestuSkin& skin) { remove.paint(p, r, skin); },
                             [guard, pending](QPointF, QSizeF, QWidget*) {
                                 if (guard)
                                     guard->removePending(pending);
                                 return true;
                             },
                             [](QPointF, QSizeF) { return true; }});
        ly += 32;
    } else {
        // Painted from the state at paint time: the connection may change.
        const bool scheduled = status == PendingStatus::scheduled;
        const double w = std::min(maxW, 220.0);
        // A plain pointer to the bubble whose own list holds the closure. It stays good while the
        // bubble keeps its address; a copy of the bubble needs a new measure() to point at itself.
        const PendingBubble* self = this;
        _elements.push_back({QRectF(sideX(w), ly, w, 15), [self, scheduled](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                 const QString label = self->stateText();
                                 const QFont font = bubbleFont(11);
                                 const double tw = QFontMetricsF(font).horizontalAdvance(label) + (scheduled ? 16 : 0);
                                 // Set from the right end of the line: with a label 60 wide a
                                 // scheduled line takes 76, so the icon starts 76 and the text 60
                                 // before that end.
                                 double x = r.right() - tw;
                                 if (scheduled) {
                                     paintIcon(p, BubbleIcons::schedule, QRectF(x, r.top(), 12, r.height()), 12, skin.subtext);
                                     x += 16;
                                 }
                                 p.setFont(font);
                                 p.setPen(skin.subtext);
                                 p.drawText(QRectF(x, r.top(), r.right() - x + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                            label);
                             },
                             {}, {}});
        ly += 15;
    }
    _height = ly + kRunGap / 2;
    return std::max(1, int(std::ceil(_height)));
}

void PendingBubble::paint(QPainter& painter, const QRect& box, const KestuSkin& skin) const
{
    painter.save();
    // Elements are kept relative to the row, so the painter moves to the box's corner first. They
    // are painted in list order, which puts the bubble under the preview and the text.
    painter.translate(box.topLeft());
    painter.setClipRect(QRect(QPoint(), box.size()));
    for (const BubbleElement& e : _elements)
        if (e.paint)
            e.paint(painter, e.rect, skin);
    painter.restore();
}

bool PendingBubble::tap(QPointF local, QWidget* view)
{
    // From the last element back, so the one painted on top is asked first. A closure that returns
    // false lets the search go on to those below.
    for (auto it = _elements.rbegin(); it != _elements.rend(); ++it)
        if (it->tappable() && it->rect.contains(local) && it->tap(local - it->rect.topLeft(), it->rect.size(), view))
            return true;
    return false;
}

bool PendingBubble::handCursorAt(QPointF local) const
{
    // Unlike in tap(), the first element hit that has a hand closure gives the answer, even when
    // it is false.
    for (auto it = _elements.rbegin(); it != _elements.rend(); ++it)
        if (it->hasHand() && it->rect.contains(local))
            return it->hand(local - it->rect.topLeft(), it->rect.size());
    return false;
}

}  // namespace kestu
