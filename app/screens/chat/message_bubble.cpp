/*
 * Lays one chat message out as an ordered list of painted elements and answers taps, cursors,
 * drags and text selection from that layout. The constructor decides which parts the message
 * needs; measure() runs build() when the width or the emotes changed, and build() fills the
 * elements, the height and the rectangles of bubble, text and attachment. paint() walks the
 * elements first to last, tap() and handCursorAt() last to first, so what lies on top answers
 * first. A tap or a card that finished loading sets `_width` to -1, which makes the next measure()
 * build again.
 */
#include "app/screens/chat/message_bubble.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "app/chat/chat_controller.h"
#include "app/chat/chat_helpers.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/emotes/emoji_anim.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/attachment_view.h"
#include "app/net/config.h"
#include "app/screens/chat/bubble_attachment.h"
#include "app/screens/chat/bubble_parts.h"
#include "app/screens/chat/link_card.h"
#include "app/screens/chat/poll_card.h"
#include "app/places/place_text.h"
#include "app/protocol/message.h"
#include "app/places/place_picker.h"
#include "app/spaces/linked_text.h"
#include "app/text/emote_text.h"
#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"
#include "app/themes/bubble_fx.h"
#include "app/themes/page_decor/decor_paint.h"
#include "app/widgets/toast.h"

namespace kestu {

// A row with 800 px to give allows 600; a negative width counts as 0. build() raises very small
// results to 60.
double bubbleMaxWidth(double available) { return 0.75 * std::max(available, 0.0); }

namespace {

// The first two pad text inside a painted bubble, `kMediaPad` is the thin rim around a picture
// that fills its bubble alone, and the last two are the space between entries and before a time
// set beside them.
constexpr double kPadX = 12;
constexpr double kPadY = 8;
constexpr double kMediaPad = 3;
constexpr double kEntryGap = 4;
constexpr double kTimeGap = 6;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The size a picture of the attachment is shown at, inside `maxWidth`.
QSizeF mediaSize(const Attachment& a, double maxWidth)
{
    // The size comes from the attachment's own numbers, so the row has its final height before the
    // picture is loaded.
    const double w = std::min(maxWidth, 260.0);
    // Without dimensions a fixed shape is used: at 260 wide, 187 high.
    if (a.width() == 0 || a.height() == 0)
        return {w, std::round(w * 0.72)};
    // At 260 wide, 1000 by 500 gives 130 high. A narrow 100 by 1000 would give 2600 and is held at
    // 360, and a very flat picture is raised to 80; painting then cuts what overflows.
    const double h = std::clamp(w * double(a.height()) / double(a.width()), 80.0, 360.0);
    return {w, std::round(h)};
}

QString mediaPath(const Attachment& a)
{
    // This path is also the picture's key in LinkPictures: painting asks with it and pictureUse()
    // compares against it, so both must go through here. For id 42 with a thumbnail it is
    // "/media/42/thumb"; the single leading slash makes LinkPictures join it to the server's base.
    return QStringLiteral("/media/") + QString::number(a.id()) + (a.has_thumbnail() ? QStringLiteral("/thumb") : QString());
}

// The picture of a visual attachment, or a quiet panel while it loads.
void paintMedia(QPainter& p, const QRectF& r, const Attachment& a, const QPainterPath& clip, const KestuSkin& skin)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(clip, Qt::IntersectClip);
    p.fillRect(r, withOpacity(skin.text, 0.08));
    // The first paint starts the fetch; until the picture arrives the tinted panel and an icon
    // stand in its place.
    const QImage picture = linkPictures().picture(mediaPath(a));
    if (!picture.isNull()) {
        // Scaled to cover the rectangle and centred, so the overflow is cut evenly on both sides
        // by the clip.
        const QSizeF scaled = QSizeF(picture.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(r.center() - QPointF(scaled.width(), scaled.height()) / 2, scaled), picture);
    } else {
        paintIcon(p, mediaKindOf(a) == MediaKind::video ? BubbleIcons::videocam : BubbleIcons::play, r, 28,
                  withOpacity(skin.subtext, 0.7));
    }
    // Drawn over the picture and over the panel alike, so a video can be told from a still before
    // it has loaded.
    if (mediaKindOf(a) == MediaKind::video) {
        const QRectF mark(r.center() - QPointF(22, 22), QSizeF(44, 44));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 0x73));
        p.drawEllipse(mark);
        paintIcon(p, BubbleIcons::play, mark, 30, Qt::white);
    }
    p.restore();
}

// The one-line chip of a file or voice message: icon, name, size or length.
constexpr double kChipHeight = 44;
QString chipTitle(const Attachment& a)
{
    // Audio with a title is named by it, audio without one gets the general voice label.
    // paintChip() makes the same distinction for the icon, so the two tests must agree.
    if (mediaKindOf(a) == MediaKind::audio) {
        if (!a.title().empty())
            return qs(a.title());
        return appStrings().commonVoice();
    }
    // A very long name is cut before it is measured and elided.
    return a.filename().empty() ? appStrings().commonFile() : qs(a.filename()).left(300);
}
QString chipDetail(const Attachment& a)
{
    // Whole seconds, rounded down: 61,900 ms is shown as 61 seconds. Audio without a known length
    // falls through to its size.
    if (mediaKindOf(a) == MediaKind::audio && a.duration_ms() > 0)
        return fmtDuration(a.duration_ms() / 1000);
    // The size is unsigned; capping it at 2 to the power of 50 keeps the signed value from turning
    // negative.
    return humanSize(std::int64_t(std::min<std::uint64_t>(a.size(), std::uint64_t(1) << 50)));
}
double chipNaturalWidth(const Attachment& a)
{
    const double title = QFontMetricsF(bubbleFont(14, 600)).horizontalAdvance(chipTitle(a));
    const double detail = QFontMetricsF(bubbleFont(12)).horizontalAdvance(chipDetail(a));
    // The disc of 36, the gap of 10, the wider of the two texts and 4 to spare. paintChip() places
    // its text with the same 36 and 10, so a change to one needs the other.
    return 36 + 10 + std::max(title, detail) + 4;
}
void paintChip(QPainter& p, const QRectF& r, const Attachment& a, const KestuSkin& skin, const QColor& ink)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(r.left(), r.center().y() - 18, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(skin.accent, 0.22));
    p.drawEllipse(disc);
    const MediaKind kind = mediaKindOf(a);
    paintIcon(p, kind == MediaKind::audio ? (a.title().empty() ? BubbleIcons::mic : BubbleIcons::musicNote)
                                          : BubbleIcons::file,
              disc, 20, ink);
    const double x = disc.right() + 10;
    // A chip narrower than its icon still gives the text a positive width to be elided to.
    const double w = std::max(1.0, r.right() - x);
    const QFont title = bubbleFont(14, 600);
    p.setFont(title);
    p.setPen(ink);
    // Elided in the middle, so the end of a file name, with its extension, stays readable.
    p.drawText(QRectF(x, r.top() + 3, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(title).elidedText(chipTitle(a), Qt::ElideMiddle, w));
    p.setFont(bubbleFont(12));
    p.setPen(skin.subtext);
    p.drawText(QRectF(x, r.top() + 23, w, 16), Qt::AlignLeft | Qt::AlignVCenter, chipDetail(a));
    p.restore();
}

// The glass capsule with the time over bare media.
QSizeF pillSize(const QString& time, bool tick)
{
    // The tick takes 12 and a gap of 3, the two sides 7 each. A time 27.4 wide with a tick gives
    // 27.4 + 15 + 14 = 56.4, rounded up to 57.
    return {std::ceil(QFontMetricsF(bubbleFont(11)).horizontalAdvance(time) + (tick ? 15 : 0) + 14), 20};
}
void paintPill(QPainter& p, const QRectF& r, const QString& time, std::optional<bool> read)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0x73));
    p.drawRoundedRect(r, 10, 10);
    p.setFont(bubbleFont(11));
    p.setPen(Qt::white);
    p.drawText(QRectF(r.left() + 7, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter, time);
    // Three states: no value draws no tick, false one tick, true the double tick in its own
    // colour.
    if (read) {
        const double x = r.right() - 7 - 12;
        paintIcon(p, *read ? BubbleIcons::doneAll : BubbleIcons::done, QRectF(x, r.center().y() - 6, 12, 12), 12,
                  *read ? QColor::fromRgba(0xFF7FD4FF) : QColor(Qt::white));
    }
    p.restore();
}

// A small card standing for a shared post, story or review.
void paintReference(QPainter& p, const QRectF& r, const LinkReference& ref, const KestuSkin& skin, bool ownSide)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(ownSide ? QColor::fromRgba(0x22FFFFFF) : skin.panel);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    paintIcon(p, BubbleIcons::article, QRectF(r.left() + 8, r.top(), 28, r.height()), 22, skin.accentText);
    const AppLocalizations& t = appStrings();
    // A kind that is neither story nor post is shown by its raw name, so the card never stands
    // without a label unless the kind is empty.
    const QString label = ref.kind == QLatin1String("story") ? t.storyCardTitle()
                          : ref.kind == QLatin1String("post") ? t.shellPostTitle()
                                                              : ref.kind;
    p.setFont(bubbleFont(14, 600));
    p.setPen(skin.text);
    p.drawText(QRectF(r.left() + 42, r.top(), r.width() - 50, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    p.restore();
}

std::function<void(ChatController*, const ChatMessage&, QWidget*)>& threadOpener()
{
    // Empty until setThreadOpener() fills it, so callers must test it before calling.
    static std::function<void(ChatController*, const ChatMessage&, QWidget*)> open;
    return open;
}

}  // namespace

BubbleReferenceHooks& bubbleReferenceHooks()
{
    // The card hook is read while a bubble is constructed, so it has to be set before the bubbles
    // that should use it; bubbles made earlier keep their plain reference cards.
    static BubbleReferenceHooks hooks;
    return hooks;
}

namespace {

// The controller's own copy of message `id` in the list it shows, or none.
// The list is oldest first, which is by id; anything else is looked for in turn.
const ChatMessage* bubbleSharedMessage(const ChatController& controller, std::uint64_t id)
{
    // The result points into the controller's list and holds only until that list changes. That is
    // why the bubble stores the id and looks the message up again for each use.
    const std::vector<ChatMessage>& shown = controller.shownMessages();
    const auto at = std::lower_bound(shown.begin(), shown.end(), id,
                                     [](const ChatMessage& m, std::uint64_t wanted) { return m.id() < wanted; });
    // The binary search gives the first id not below the wanted one, so it must still be compared:
    // in 5, 9, 12 a search for 10 lands on 12 and goes on to the full scan.
    if (at != shown.end() && at->id() == id)
        return &*at;
    for (const ChatMessage& m : shown)
        if (m.id() == id)
            return &m;
    return nullptr;
}

}  // namespace

// Only the look is moved out of `args` here; its message stays intact, which the body depends on
// when it decides whether to keep that message. Text, link card, attachment and references are
// chosen once, while their sizes and places are left to build().
MessageBubble::MessageBubble(BubbleArgs args)
    : _args(static_cast<BubbleLook&&>(args))
    , _messageId(args.message.id())
{
    // A row of a chat shares the controller's message; without a controller
    // (the thread sheet, scenes) or for a message it does not hold, the
    // bubble keeps its own.
    if (!_args.controller || !bubbleSharedMessage(*_args.controller, _messageId))
        _own = std::make_unique<const ChatMessage>(std::move(args.message));
    // Must be taken after the move above: once `_own` has the message, the one in `args` no longer
    // holds its content.
    const ChatMessage& shown = _own ? *_own : args.message;

    const KestuSkin& skin = skinOf(nullptr);
    BubbleFlags flags;
    flags.mine = _args.mine;
    flags.channel = _args.channel;
    flags.notPersonal = _args.notPersonal;
    flags.mediaBubble = _args.mediaBubble;
    flags.joinsNext = _args.joinsNext;
    // Shape, radius and the text colours are taken from the skin now and go into `_b` and `_text`,
    // which build() then works from.
    flags.shape = skin.fx.bubbleShape;
    flags.radius = skin.radius;
    flags.isOwnHost = [](const QString& host) { return ServerConfig::isOwnHost(host); };
    flags.placeOf = [](const QString& text) -> std::optional<QString> {
        const auto place = places::placeFromMessage(text);
        return place ? std::optional<QString>(QString::fromStdString(place->name())) : std::nullopt;
    };
    _b = layoutBubble(shown, flags);
    // A single emoji gets no text object, since build() paints it itself. As a result the text
    // methods below report no cursor, no length and no range for it.
    if (_b.hasText && !_b.singleEmoji) {
        LinkedTextStyle style;
        style.font = bubbleFont(_b.fontSize);
        style.color = skin.text;
        style.linkColor = skin.accentText;
        _text = std::make_unique<LinkedText>(_b.shownText, style);
    }
    // A link already shown as a reference or as a place gets no preview card on top.
    if (shown.has_link_preview() && !_b.linkRef && !_b.place)
        _card = std::make_unique<LinkCard>(shown.link_preview());
    // The result may be null; build() then falls back to paintMedia() or paintChip(), without
    // taps.
    _attachment = BubbleAttachment::make(shown, _args.mine, _args.controller != nullptr, _args.controller);
    if (const auto& card = bubbleReferenceHooks().card) {
        const bool light = _b.ownSide;
        auto addCard = [&](const LinkReference& ref, bool fromLink) {
            std::shared_ptr<AttachmentPiece> piece(card(ref.kind, std::uint64_t(ref.id), light, fromLink));
            // With no card for this kind nothing is stored, and build() draws the plain reference
            // card instead.
            if (!piece)
                return;
            // A card that finished loading has another size: measure again.
            std::weak_ptr<Shared> shared = _shared;
            // The piece is both sender and context, so the connection ends with it. The width is
            // reset first, so that a measure() made from within the callback builds again instead
            // of returning the old height; `held` keeps the shared state alive while the callback
            // runs.
            QObject::connect(piece.get(), &AttachmentPiece::changed, piece.get(), [this, shared] {
                _width = -1;
                if (const auto held = shared.lock(); held && held->onResize)
                    held->onResize();
            });
            _references.emplace_back(ref, std::move(piece));
        };
        // build() finds each piece by comparing references, so kind and id must be formed in the
        // same way here and there; a mismatch would show the plain card.
        if (shown.post_ref() != 0)
            addCard({QStringLiteral("post"), std::int64_t(shown.post_ref())}, false);
        if (shown.story_ref() != 0)
            addCard({QStringLiteral("story"), std::int64_t(shown.story_ref())}, false);
        if (_b.linkRef)
            addCard(*_b.linkRef, true);
    }
}

MessageBubble::~MessageBubble() = default;

const ChatMessage* MessageBubble::message() const
{
    // Without a message of its own the bubble was given a controller, as the constructor ensures.
    // The result can still be null once the controller no longer holds the message, so callers
    // must check it.
    if (_own)
        return _own.get();
    return bubbleSharedMessage(*_args.controller, _messageId);
}

MessageBubble::PictureUse MessageBubble::pictureUse(const QString& imageUrl) const
{
    // `sized` means that the picture changes the row's height: the link card takes no room for it
    // until it is loaded.
    if (_card && !_card->preview().image_url().empty() && QString::fromStdString(_card->preview().image_url()) == imageUrl)
        return PictureUse::sized;
    // `painted` means that a repaint is enough, because mediaSize() does not depend on the loaded
    // picture. It applies only without an attachment object, which otherwise does the painting
    // itself.
    if (!_attachment) {
        const ChatMessage* m = message();
        if (m && m->has_attachment() && mediaPath(m->attachment()) == imageUrl)
            return PictureUse::painted;
    }
    return PictureUse::none;
}

void MessageBubble::measureAgain()
{
    _width = -1;
    // The card keeps a height of its own for its last width. Without this reset the rebuilt bubble
    // would ask at the same inner width and get the height from before the picture came.
    if (_card)
        _card->measureAgain();
}

bool MessageBubble::showsPictures() const
{
    if (_card && !_card->preview().image_url().empty())
        return true;
    // With an attachment object the message is not looked at, since the pictures of LinkPictures
    // are then not used for it.
    const ChatMessage* m = _attachment ? nullptr : message();
    return m && m->has_attachment();
}

bool MessageBubble::emotesChanged() const { return _text && _text->emotesChanged(); }

void MessageBubble::setOnResize(std::function<void()> onResize)
{
    // Kept in the shared state for the reference cards, which look it up when they change, so a
    // callback set after they were made still reaches them. It is copied here because the
    // attachment's handler below takes the original.
    _shared->onResize = onResize;
    if (!_attachment)
        return;
    _attachment->setOnResize([this, onResize = std::move(onResize)] {
        // Reset before the callback, so a measure() made from inside it already builds the new
        // layout.
        _width = -1;
        if (onResize)
            onResize();
    });
}

int MessageBubble::measure(int width)
{
    // The reset value -1 never equals a real width, so it always leads to a build. Emotes that
    // changed do the same at an unchanged width, because they can change how the text is laid out.
    if (double(width) != _width || emotesChanged()) {
        build(width);
        // Kept for the row's life: no room left over from growing.
        _elements.shrink_to_fit();
    }
    // Rounded up so that nothing is cut at the bottom: 41.2 becomes 42. The lower bound of 1 keeps
    // a row from having no height, even when nothing could be built.
    return std::max(1, int(std::ceil(_height)));
}

void MessageBubble::addCallRow(const ChatMessage& message, double width)
{
    const CallLog& call = message.call();
    const bool alert = callRecordAlert(call, _args.mine);
    const QString label = callLabel(call, _args.mine);
    const QString time = bubbleTime(message.sent_at());
    const QFont labelFont = bubbleFont(13, 600);
    // Margin, icon, gap, label, gap, time and margin. A label of 80 and a time of 28 give 12 + 16
    // + 8 + 80 + 8 + 28 + 14 = 166, capped at the row without its margins.
    const double w = std::min(width - 2 * kRowMargin,
                              12 + 16 + 8 + QFontMetricsF(labelFont).horizontalAdvance(label) + 8 +
                                  QFontMetricsF(bubbleFont(11)).horizontalAdvance(time) + 14);
    const double top = kRunGap / 2;
    // Centred in the row whichever side called; a call record belongs to neither side.
    const QRectF box((width - w) / 2, top, w, 34);
    _bubbleRect = box;
    const bool video = call.video();
    const bool missed = call.missed();
    // The painter holds copies of label, time and flags, not the message, so it can still draw
    // after the controller has let the message go.
    _elements.push_back({box, [=](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                             p.save();
                             p.setRenderHint(QPainter::Antialiasing);
                             p.setPen(QPen(skin.hairline, 1));
                             p.setBrush(skin.theirBubble);
                             p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
                             const Icon icon = video ? (missed ? BubbleIcons::videocamOff : BubbleIcons::videocam)
                                                     : (missed ? BubbleIcons::callMissed : BubbleIcons::call);
                             paintIcon(p, icon, QRectF(r.left() + 12, r.top(), 16, r.height()), 16,
                                       alert ? skin.danger : skin.subtext);
                             const double x = r.left() + 12 + 16 + 8;
                             p.setFont(labelFont);
                             p.setPen(alert ? skin.danger : skin.text);
                             const double lw = QFontMetricsF(labelFont).horizontalAdvance(label);
                             p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                        QFontMetricsF(labelFont).elidedText(label, Qt::ElideRight, r.right() - x - 10));
                             p.setFont(bubbleFont(11));
                             p.setPen(skin.subtext);
                             p.drawText(QRectF(x + lw + 8, r.top(), 200, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                        time);
                             p.restore();
                         },
                         {}, {}});
    _height = top + box.height() + kRunGap / 2;
}

void MessageBubble::build(double width)
{
    // Noted before the message is looked up, so a bubble whose message is gone does not try to
    // build on every measure() at the same width.
    _width = width;
    const ChatMessage* shown = message();
    if (!shown)
        return;  // the controller let the message go: the row keeps its last look until it is dropped
    _elements.clear();
    // Set again below only if the message shows such a part. A rectangle left from the previous
    // layout would let drags and text selection answer where nothing is drawn any more.
    _textRect = {};
    _attachmentRect = {};
    if (shown->has_call()) {
        addCallRow(*shown, width);
        return;
    }
    const ChatMessage& m = *shown;
    const BubbleLayout& b = _b;
    ChatController* controller = _args.controller;
    const AppLocalizations& t = appStrings();
    // Three quarters of the row, but never under 60: a row of 800 gives 600, a row of 50 gives 60.
    const double maxW = std::max(60.0, bubbleMaxWidth(width));
    // Each neighbour adds half of the space between two rows. Joined bubbles add a sixth each, so
    // they stand at a third of the normal distance.
    const double top = _args.joinsPrevious ? kRunGap / 6 : kRunGap / 2;
    const double bottomGap = _args.joinsNext ? kRunGap / 6 : kRunGap / 2;
    const bool own = b.ownSide;
    // Places a piece of width `w` on the row's side.
    auto sideX = [&](double w) { return own ? width - kRowMargin - w : kRowMargin; };
    const QString time = bubbleTime(m.sent_at());
    // A member, not a local, because the painters of the time read it through the bubble long
    // after build() has returned. Messages of the other side carry no read state and so show no
    // tick.
    _timeRow = TimeRow{m.edited_at() != 0, time, own ? std::optional<bool>(_args.read) : std::nullopt};
    const TimeRow& timeRow = _timeRow;
    const QSizeF timeSize = timeRow.size();

    // The selection tint lies under everything; its height is set at the end.
    const bool selected = controller && controller->isSelected(m.id());
    if (selected)
        _elements.push_back({QRectF(0, 0, width, 0), [](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                 p.fillRect(r, withOpacity(skin.accent, 0.16));
                             },
                             {}, {}});

    double y = top;
    // --- header ---
    if (m.reminder_status() != REMINDER_NONE) {
        const QString author = t.savedReminderAuthor();
        const QFont font = bubbleFont(12, 600);
        const double w = std::min(maxW, QFontMetricsF(font).horizontalAdvance(author) + 2);
        _elements.push_back({QRectF(sideX(w), y, w, 16), [author, font](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                 p.setFont(font);
                                 p.setPen(skin.accentText);
                                 p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, author);
                             },
                             {}, {}});
        // The line is 16 high, with 2 px below it.
        y += 18;
    }
    if (_args.senderName) {
        const QString name = *_args.senderName;
        const QFont font = bubbleFont(12, 700);
        // Only the lower 24 bits count as colour and the alpha is forced to full: 0x12FF8800 is
        // drawn as 0xFFFF8800. An invalid colour stands for "no role" and leads to the accent
        // colour below.
        const QColor role = _args.roleColor ? QColor::fromRgb(QRgb(0xFF000000u | (*_args.roleColor & 0xFFFFFFu)))
                                            : QColor();
        const bool bot = _args.bot;
        const QString emblem = _args.emblem.left(16);
        // Room kept for what follows the name: 14 for the bot icon, 18 for the emblem, 14 when
        // there is a cover.
        const double extras = (bot ? 14 : 0) + (emblem.isEmpty() ? 0 : 18) + (_args.cover.isEmpty() ? 0 : 14);
        // The name gives way first. With 200 px, the bot icon and an emblem it gets at most 200 -
        // 24 - 32 = 144; at 60 px with all three extras the result is -10, so both uses below
        // raise it to 0.
        const double nameW = std::min(maxW - 24 - extras, QFontMetricsF(font).horizontalAdvance(name) + 1);
        const double w = 24 + std::max(0.0, nameW) + extras;
        const std::uint64_t avatar = _args.avatarId;
        const ProfileCover plate = profileCoverOf(_args.cover.toStdString());
        const NameStyle nameStyle = nameStyleOf(_args.nameStyle.toStdString());
        _elements.push_back({QRectF(sideX(w), y, w, 20), [=](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                 paintNameplate(p, plate, r, 9, 0.7);
                                 paintAvatar(p, QRectF(r.left(), r.top() + 1, 18, 18), name, avatar);
                                 p.setFont(font);
                                 const QRectF nameBox(r.left() + 24, r.top(), std::max(0.0, nameW), r.height());
                                 // A bubble is drawn once: its styled name rests at the start of its loop.
                                 if (nameStyle != NameStyle::plain)
                                     p.setPen(QPen(QBrush(styledNameGradient(nameStyle, nameBox.left(), nameBox.width(), 0, !skin.dark)), 0));
                                 else
                                     p.setPen(role.isValid() ? role : skin.accentText);
                                 p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                                            QFontMetricsF(font).elidedText(name, Qt::ElideRight, nameBox.width()));
                                 // Bot icon and emblem follow the name one after the other, so the
                                 // emblem moves up when there is no icon.
                                 double x = nameBox.right() + 4;
                                 if (bot) {
                                     paintIcon(p, BubbleIcons::smartToy, QRectF(x, r.top(), 10, r.height()), 10,
                                               skin.subtext);
                                     x += 14;
                                 }
                                 if (!emblem.isEmpty())
                                     paintEmoji(p, QRectF(x, r.top(), 18, r.height()), emblem, 14, skin.text);
                             },
                             {}, {}});
        y += 22;
    }

    const std::uint64_t id = m.id();
    const std::int64_t chatId = std::int64_t(m.chat_id());

    // --- bare media: the picture and its time pill ---
    if (b.bareMedia()) {
        // Copied, since the fallback painter needs the attachment later and `m` may refer to the
        // controller's list.
        const Attachment a = m.attachment();
        const QSizeF size = mediaSize(a, maxW);
        const QRectF box(sideX(size.width()), y, size.width(), size.height());
        // Files with this name prefix are clipped to an ellipse that fills the box instead of to
        // the bubble's corners.
        const bool round = QString::fromStdString(a.filename()).startsWith(QLatin1String("vmsg_"));
        const BubbleCorners corners = b.corners;
        const std::optional<bool> read = own ? std::optional<bool>(_args.read) : std::nullopt;
        _bubbleRect = box;
        _attachmentRect = box;
        // The element shares ownership of the attachment, so painting and taps never meet a
        // destroyed one. It hides the outer `shown`, the message, from here to the end of the
        // block.
        const std::shared_ptr<BubbleAttachment> shown = _attachment;
        _elements.push_back({box, [=](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                 QPainterPath clip;
                                 if (round)
                                     clip.addEllipse(r);
                                 else
                                     clip = cornersPath(r, corners);
                                 if (shown) {
                                     // The attachment is given no clip of its own, so the corners
                                     // are cut here, and save and restore keep that clip away from
                                     // the time pill.
                                     p.save();
                                     p.setClipPath(clip, Qt::IntersectClip);
                                     shown->paint(p, r, skin);
                                     p.restore();
                                 } else {
                                     paintMedia(p, r, a, clip, skin);
                                 }
                                 // The pill sits 6 px inside the lower right corner and is drawn
                                 // after the picture, outside its clip.
                                 const QSizeF pill = pillSize(time, read.has_value());
                                 paintPill(p, QRectF(r.right() - 6 - pill.width(), r.bottom() - 6 - pill.height(),
                                                     pill.width(), pill.height()),
                                           time, read);
                             },
                             shown ? std::function<bool(QPointF, QSizeF, QWidget*)>(
                                         [shown](QPointF l, QSizeF sz, QWidget* v) { return shown->tap(l, sz, v); })
                                   : nullptr,
                             shown ? std::function<bool(QPointF, QSizeF)>(
                                         [shown](QPointF l, QSizeF sz) { return shown->hand(l, sz); })
                                   : nullptr});
        y += size.height();
    } else {
        // --- the content entries, each with its natural width and height ---
        struct Entry {
            // Entries are collected first with their natural sizes and placed only afterwards,
            // because the column's width, the bubble's size and the place of the time depend on
            // all of them together.
            double w = 0;
            double h = 0;
            bool full = false;   // takes the column's whole width
            bool media = false;  // nearly fills the bubble
            std::function<void(QPainter&, const QRectF&, const KestuSkin&)> paint;
            std::function<bool(QPointF, QSizeF, QWidget*)> tap;
            std::function<bool(QPointF, QSizeF)> hand;
            bool text = false;  // the message's own text: what a drag selects
        };
        std::vector<Entry> entries;
        // Which entry shows the attachment, for drags over it.
        std::optional<std::size_t> attachmentEntry;
        const auto attachmentTap = [shown = _attachment]() -> std::function<bool(QPointF, QSizeF, QWidget*)> {
            // An empty function marks the entry as not tappable, so tap() passes over it to
            // whatever lies below.
            if (!shown)
                return nullptr;
            return [shown](QPointF l, QSizeF sz, QWidget* v) { return shown->tap(l, sz, v); };
        };
        const auto attachmentHand = [shown = _attachment]() -> std::function<bool(QPointF, QSizeF)> {
            if (!shown)
                return nullptr;
            return [shown](QPointF l, QSizeF sz) { return shown->hand(l, sz); };
        };
        // A file's chip is as wide as the chip that paints it needs (its name
        // and subtitle beside the icon and the folder button), up to `room`.
        const auto fileChipWidth = [shown = _attachment](const Attachment& a, double room, double least) {
            const double natural = shown ? shown->size(room).width() : chipNaturalWidth(a);
            // The room has the last word: a natural width of 120 with a least width of 180 gives
            // 180, but only 150 when the room is 150.
            return std::min(room, std::max(least, natural));
        };
        const bool painted = b.painted;
        // Strongly rounded corners would cut into the text, so the padding grows with them: a
        // radius of 26 gives 12 + 10 * 0.4 = 16 at the sides and 8 + 14 * 0.3 = 12.2 above and
        // below.
        const double padX = b.roundText ? kPadX + std::max(0.0, b.bubbleCorners.topLeft - 16) * 0.4 : kPadX;
        const double padY =
            b.roundText ? kPadY + std::max(0.0, std::max(b.bubbleCorners.topLeft, b.bubbleCorners.topRight) - 12) * 0.3
                        : kPadY;
        // What the entries may use. A painted bubble of 600 with a padding of 12 leaves 576, with
        // a floor of 40; an unpainted column has no padding to take off.
        const double innerW = painted ? std::max(40.0, maxW - 2 * padX) : maxW;
        const bool ownColours = own && painted;

        auto addRef = [&](const LinkReference& ref) {
            // Pieces made in the constructor are found by their reference. The three closures hold
            // the piece itself, so it stays alive as long as the element does.
            for (const auto& [shownRef, piece] : _references)
                if (shownRef == ref) {
                    const QSizeF size = piece->size(innerW, {});
                    std::shared_ptr<AttachmentPiece> held = piece;
                    entries.push_back({size.width(), size.height(), false, false,
                                       [held](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                           held->paint(p, r, skin);
                                       },
                                       [held](QPointF l, QSizeF sz, QWidget* v) { return held->tap(l, sz, v); },
                                       [held](QPointF l, QSizeF sz) { return held->handAt(l, sz); }});
                    return;
                }
            // Without a piece the plain card is painted, 52 high and up to 220 wide, and it
            // answers no taps.
            entries.push_back({std::min(innerW, 220.0), 52, false, false,
                               [ref, ownColours](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                   paintReference(p, r, ref, skin, ownColours);
                               },
                               {}, {}});
        };
        if (m.post_ref() != 0)
            addRef({QStringLiteral("post"), std::int64_t(m.post_ref())});
        if (m.story_ref() != 0)
            addRef({QStringLiteral("story"), std::int64_t(m.story_ref())});
        if (b.linkRef)
            addRef(*b.linkRef);
        if (b.place) {
            const QString place = *b.place;
            // The whole place is read from the text again, because `_b` holds only its name.
            // Without one the row is still drawn, but neither reacts to a tap nor shows a hand.
            const std::optional<PostPlace> shared = places::placeFromMessage(storyReplyText(m));
            entries.push_back({innerW, 40, false, false,
                               [place](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                   paintIcon(p, BubbleIcons::place, QRectF(r.left(), r.top(), 20, r.height()), 20,
                                             skin.accentText);
                                   p.setFont(bubbleFont(14));
                                   p.setPen(skin.text);
                                   p.drawText(r.adjusted(26, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                                              place);
                               },
                               [shared](QPointF, QSizeF, QWidget* view) {
                                   if (shared)
                                       places::showPlace(view, *shared);
                                   return shared.has_value();
                               },
                               [shared](QPointF, QSizeF) { return shared.has_value(); }});
        }
        if (b.forwarded) {
            const QString credit = t.bubbleForwardedFrom(qs(m.forwarded_from()).left(200));
            const QFont font = bubbleFont(11, 400, true);
            // Only a credit with a message id can be followed; the underline, the tap and the hand
            // cursor all depend on this one flag.
            const bool jumps = m.forwarded_message_id() != 0;
            const std::int64_t fromChat = std::int64_t(m.forwarded_chat_id());
            const std::int64_t fromMessage = std::int64_t(m.forwarded_message_id());
            const double w = std::min(innerW, 16 + QFontMetricsF(font).horizontalAdvance(credit) + 2);
            entries.push_back(
                {w, 16, false, false,
                 [=](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                     const QColor ink = withOpacity(skin.text, 0.7);
                     paintIcon(p, BubbleIcons::forward, QRectF(r.left(), r.top(), 12, r.height()), 12, ink);
                     QFont f = font;
                     f.setUnderline(jumps);
                     p.setFont(f);
                     p.setPen(ink);
                     p.drawText(r.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                QFontMetricsF(f).elidedText(credit, Qt::ElideRight, r.width() - 16));
                 },
                 jumps ? std::function<bool(QPointF, QSizeF, QWidget*)>([=](QPointF, QSizeF, QWidget*) {
                     // The jump works only inside this chat. A message forwarded from another chat
                     // gets the notice instead, and the tap counts as handled either way.
                     if (fromChat == chatId)
                         requestJumpToMessage(chatId, fromMessage);
                     else
                         showNotice(appStrings().chatOriginalUnavailable());
                     return true;
                 })
                       : nullptr,
                 jumps ? std::function<bool(QPointF, QSizeF)>([](QPointF, QSizeF) { return true; }) : nullptr});
        }
        if (m.reply_to() != 0) {
            const std::uint64_t target = m.reply_to();
            // The quoted message may not be at hand, and without a controller it never is. The
            // general title and the "…" then stand, and a tap still asks for the jump.
            std::optional<ChatMessage> replied = controller ? controller->messageById(target) : std::nullopt;
            QString title = t.commonReply();
            QString snippet = QStringLiteral("…");
            if (replied) {
                // The controller needs no check here: a quoted message can only have come from it.
                if (auto name = controller->nameFor(*replied))
                    title = *name;
                if (!replied->text().empty()) {
                    QString s = storyReplyText(*replied);
                    // Replaced before the text is shortened, so the cut at 300 cannot leave half
                    // of an emote token that the pattern would no longer match.
                    s.replace(emoteTokenPattern(), QStringLiteral(":\\1:"));
                    snippet = s.left(300).simplified();
                } else if (replied->has_attachment()) {
                    snippet = attachmentKindLabel(*replied);
                }
            }
            const QFont titleFont = bubbleFont(11, 700);
            const QFont snippetFont = bubbleFont(12);
            const double w = std::min(innerW, 14 + std::max(QFontMetricsF(titleFont).horizontalAdvance(title),
                                                            QFontMetricsF(snippetFont).horizontalAdvance(snippet)) +
                                                  10);
            const bool ownQuote = own;
            // The 38 are made up of 3 above, 15 for the title, 17 for the snippet and 3 below. In
            // a stacked bubble the quote takes the whole width of the column.
            entries.push_back({w, 38, b.stacked, false,
                               [=](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                   p.save();
                                   p.setRenderHint(QPainter::Antialiasing);
                                   QPainterPath clip;
                                   clip.addRoundedRect(r, 6, 6);
                                   p.setClipPath(clip);
                                   p.fillRect(r, ownQuote ? QColor::fromRgba(0x22FFFFFF) : skin.panel);
                                   p.fillRect(QRectF(r.left(), r.top(), 3, r.height()), skin.accentText);
                                   const QRectF inner = r.adjusted(10, 3, -6, -3);
                                   p.setFont(titleFont);
                                   p.setPen(skin.accentText);
                                   p.drawText(QRectF(inner.left(), inner.top(), inner.width(), 15),
                                              Qt::AlignLeft | Qt::AlignVCenter,
                                              QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, inner.width()));
                                   p.setFont(snippetFont);
                                   p.setPen(withOpacity(skin.text, 0.8));
                                   p.drawText(QRectF(inner.left(), inner.top() + 15, inner.width(), 17),
                                              Qt::AlignLeft | Qt::AlignVCenter,
                                              QFontMetricsF(snippetFont).elidedText(snippet, Qt::ElideRight,
                                                                                    inner.width()));
                                   p.restore();
                               },
                               [chatId, target](QPointF, QSizeF, QWidget*) {
                                   requestJumpToMessage(chatId, std::int64_t(target));
                                   return true;
                               },
                               [](QPointF, QSizeF) { return true; }});
        }
        // An attachment that sizes itself is placed like any other entry, even in a message that
        // would otherwise be a file row; `rowWithFile` below makes the same exception. A plain
        // file row is left out here and built there.
        const bool sizedCard = _attachment && _attachment->sizesItself();
        if (b.hasAttachment && b.mediaInBubble && (!b.fileRow || sizedCard)) {
            const Attachment a = m.attachment();
            if (sizedCard) {
                const QSizeF size = _attachment->size(innerW);
                entries.push_back({size.width(), size.height(), false, false,
                                   [shown = _attachment](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                       shown->paint(p, r, skin);
                                   },
                                   attachmentTap(), attachmentHand()});
                attachmentEntry = entries.size() - 1;
            } else if (b.visualInBubble) {
                // GIF boxes are always 160 by 160. Other pictures may use the full bubble except
                // for the thin rim, not just the narrower text column.
                const QSizeF size = b.gifBox ? QSizeF(160, 160) : mediaSize(a, maxW - 2 * kMediaPad);
                // The radius is reduced by the rim, so that picture and bubble corners run
                // parallel: a skin radius of 18 gives 15 inside.
                const BubbleCorners inner = BubbleCorners::all(std::max(0.0, skinOf(nullptr).radius - kMediaPad));
                entries.push_back({size.width(), size.height(), false, true,
                                   [a, inner, shown = _attachment](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                       if (!shown) {
                                           paintMedia(p, r, a, cornersPath(r, inner), skin);
                                           return;
                                       }
                                       // The attachment is clipped here to the inner corners; save
                                       // and restore keep the clip from reaching the entries
                                       // painted after it.
                                       p.save();
                                       p.setClipPath(cornersPath(r, inner), Qt::IntersectClip);
                                       shown->paint(p, r, skin);
                                       p.restore();
                                   },
                                   attachmentTap(), attachmentHand()});
                attachmentEntry = entries.size() - 1;
            } else {
                entries.push_back({fileChipWidth(a, innerW, 180), kChipHeight, false, false,
                                   [a, own, shown = _attachment](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                       if (shown)
                                           shown->paint(p, r, skin);
                                       else
                                           paintChip(p, r, a, skin, own ? skin.text : skin.text);
                                   },
                                   attachmentTap(), attachmentHand()});
                attachmentEntry = entries.size() - 1;
            }
        }
        if (b.hasText && b.singleEmoji) {
            const QString emoji = b.shownText.trimmed();
            const double side = b.emojiBox;
            // The glyph's size if no animation is shown: the big size when there is one, else the
            // emoji size, else 15. The entry's box is `side` in each case.
            const double fallback = b.bigSize ? *b.bigSize : b.emojiSize.value_or(15);
            entries.push_back({side, side, false, false,
                               [emoji, fallback](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                   // Drawn straight onto the list's view, the emoji plays its
                                   // animation there; elsewhere it stays a glyph.
                                   paintAnimatedEmoji(p, r, emoji, fallback, skin.text,
                                                      dynamic_cast<QWidget*>(p.device()));
                               },
                               {}, {}});
        } else if (_text) {
            LinkedText* linked = _text.get();
            // Must come before layout(), which places the time row after the last words. An empty
            // size clears the room asked for by an earlier build.
            linked->setTrailing(b.inlineTime ? timeSize : QSizeF());
            const QSizeF size = linked->layout(innerW);
            const bool inlineTime = b.inlineTime;
            // The bubble owns its pieces and outlives them: they read its parts
            // rather than keep copies (a copy too big for the function is one
            // more block per row).
            entries.push_back({std::max(size.width(), inlineTime ? linked->trailingRect().right() : 0.0), size.height(),
                               false, false,
                               [this](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                   const LinkedText* linked = _text.get();
                                   const std::pair<int, int>& selection = _shared->selection;
                                   // Read at paint time from the shared state, so a new selection
                                   // needs a repaint but no build. An empty or reversed range
                                   // draws nothing.
                                   if (selection.second > selection.first) {
                                       QColor tint = skin.accent;
                                       tint.setAlphaF(0.35f);
                                       for (const QRectF& box : linked->rangeRects(selection.first, selection.second))
                                           p.fillRect(box.translated(r.topLeft()), tint);
                                   }
                                   linked->paint(p, r.topLeft());
                                   // Here the time belongs to the text entry; in the arrangement
                                   // below, `TimePlace::inside` keeps it from being painted a
                                   // second time.
                                   if (_b.inlineTime)
                                       _timeRow.paint(p, r.topLeft() + linked->trailingRect().topLeft(), skin);
                               },
                               // A plain text has nothing to tap: no answers kept for it.
                               linked->plain() ? BubbleElement::Tap()
                                               : BubbleElement::Tap([linked](QPointF local, QSizeF, QWidget* view) {
                                                     return linked->tap(local, view);
                                                 }),
                               linked->plain() ? BubbleElement::Hand()
                                               : BubbleElement::Hand([linked](QPointF local, QSizeF) {
                                                     return linked->handCursorAt(local);
                                                 }),
                               true});
        }
        if (m.has_poll() && m.poll().options_size() > 0) {
            // Made at the first build and kept over later ones; the closures below hold a plain
            // pointer to it, which the bubble's ownership keeps valid.
            if (!_poll)
                _poll = std::make_unique<PollCard>(m.id(), m.poll());
            PollCard* poll = _poll.get();
            const double pollW = std::min(innerW, 320.0);
            entries.push_back({pollW, poll->measure(pollW), true, false,
                               [poll](QPainter& p, const QRectF& r, const KestuSkin& skin) { poll->paint(p, r, skin); },
                               [poll](QPointF local, QSizeF, QWidget*) {
                                   const auto option = poll->optionAt(local);
                                   // A tap between the options is not taken, so the bubble can
                                   // report it as unhandled.
                                   if (!option)
                                       return false;
                                   poll->tap(*option);
                                   return true;
                               },
                               [poll](QPointF local, QSizeF) { return poll->optionAt(local).has_value(); }});
        }
        if (_card) {
            LinkCard* card = _card.get();
            // Measuring also makes the card ask for its picture. When that arrives, measureAgain()
            // has to be called for the card to get room for it.
            const double h = card->measure(innerW);
            entries.push_back({innerW, h, true, false,
                               [card](QPainter& p, const QRectF& r, const KestuSkin& skin) { card->paint(p, r.topLeft(), skin); },
                               [card](QPointF local, QSizeF, QWidget* view) {
                                   // The upper 6 px are the card's empty gap, not part of its box,
                                   // so neither the tap nor the hand cursor answers there.
                                   if (local.y() < 6)
                                       return false;
                                   card->open(view);
                                   return true;
                               },
                               [](QPointF local, QSizeF) { return local.y() >= 6; }});
        }
        auto addButtons = [&](QStringList labels, std::function<void(const QString&, QWidget*)> onTap) {
            // Painter, tap and hand share one grid, so the button that is hit is the one that was
            // drawn. Both get the width from the same element rectangle.
            auto grid = std::make_shared<BotButtonGrid>(BotButtonGrid{std::move(labels)});
            double natural = 0;
            for (const QString& label : grid->labels)
                natural = std::max(natural, QFontMetricsF(bubbleFont(13.5, 600)).horizontalAdvance(label) + 24);
            // With several labels, two columns of the widest one and the 6 px between them. A
            // widest text of 70 makes a button of 94 and a grid of 194; alone, the same label gets
            // the minimum of 160.
            const double w = std::min(innerW, std::max(160.0, grid->labels.size() > 1 ? 2 * natural + 6 : natural));
            entries.push_back({w, grid->height(w), true, false,
                               [grid](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                   grid->paint(p, r.topLeft(), r.width(), skin);
                               },
                               onTap ? std::function<bool(QPointF, QSizeF, QWidget*)>([grid, onTap](QPointF local, QSizeF size, QWidget* view) {
                                   const auto at = grid->buttonAt(local, size.width());
                                   if (!at)
                                       return false;
                                   onTap(grid->labels[*at], view);
                                   return true;
                               })
                                     : nullptr,
                               onTap ? std::function<bool(QPointF, QSizeF)>([grid](QPointF local, QSizeF size) {
                                   return grid->buttonAt(local, size.width()).has_value();
                               })
                                     : nullptr});
        };
        if (m.reminder_status() == REMINDER_PENDING) {
            std::function<void(const QString&, QWidget*)> finish;
            if (controller) {
                // The element can outlive the controller, so the handler holds a guarded pointer
                // and does nothing once it is null.
                const QPointer<ChatController> guard(controller);
                finish = [guard, id](const QString&, QWidget* view) {
                    if (!guard)
                        return;
                    const QPointer<QWidget> shown(view);
                    // The coroutine captures nothing and gets everything as parameters. Parameters
                    // are copied into its frame, while captures live in the closure object, which
                    // is gone as soon as the handler returns, with the coroutine perhaps still
                    // waiting.
                    auto run = [](QPointer<ChatController> c, std::uint64_t messageId,
                                  QPointer<QWidget> still) -> QCoro::Task<void> {
                        try {
                            auto task = c->finishReminder(messageId);
                            co_await std::move(task);
                        } catch (...) {
                            // The view may have been closed during the wait; the notice is shown
                            // only while it still exists.
                            if (still)
                                showAppToast(appStrings().savedSaveFailed());
                        }
                    };
                    runLogged(run(guard, id, shown), QStringLiteral("chat: finish reminder"));
                };
            }
            addButtons({t.savedComplete()}, finish);
        }
        if (m.reminder_status() == REMINDER_DONE) {
            const QString done = t.savedDone();
            entries.push_back({QFontMetricsF(bubbleFont(13)).horizontalAdvance(done) + 2, 18, false, false,
                               [done](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                   p.setFont(bubbleFont(13));
                                   p.setPen(skin.subtext);
                                   p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, done);
                               },
                               {}, {}});
        }
        if (m.buttons_size() > 0) {
            QStringList labels;
            for (const std::string& label : m.buttons())
                labels.append(qs(label).left(200));
            std::function<void(const QString&, QWidget*)> send;
            if (controller) {
                const QPointer<ChatController> guard(controller);
                send = [guard](const QString& label, QWidget*) {
                    // A tap sends the label itself as the text of a message.
                    if (guard)
                        guard->sendImmediateText(label);
                };
            }
            addButtons(labels, send);
        }

        // --- arrangement ---
        const bool rowWithFile = b.fileRow && !sizedCard;
        double columnW = 0;
        // The widest entry sets the column; narrower ones keep their own width unless they ask for
        // all of it.
        for (const Entry& e : entries)
            columnW = std::max(columnW, e.w);
        double contentW = columnW;
        double contentH = 0;
        // Gaps stand only between entries: heights of 38 and 20 make 38 + 4 + 20 = 62.
        for (std::size_t i = 0; i < entries.size(); ++i)
            contentH += entries[i].h + (i > 0 ? kEntryGap : 0);
        enum class TimePlace { none, inside, right, below } place = TimePlace::below;
        if (rowWithFile) {
            const Attachment a = m.attachment();
            // The list is built anew with the chip alone, since in a file row the time must fit
            // beside it. With an inner width of 300 and a time of 40 the chip has 300 - 6 - 40 =
            // 254 to use.
            entries.clear();
            const double chipW = fileChipWidth(a, innerW - kTimeGap - timeSize.width(), 150);
            entries.push_back({chipW, kChipHeight, false, false,
                               [a, shown = _attachment](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                   if (shown)
                                       shown->paint(p, r, skin);
                                   else
                                       paintChip(p, r, a, skin, skin.text);
                               },
                               attachmentTap(), attachmentHand()});
            // The list was emptied, so the index has to be set again for drags and tooltips to
            // find the chip.
            attachmentEntry = entries.size() - 1;
            contentW = chipW;
            contentH = kChipHeight;
            place = TimePlace::right;
        } else if (b.inlineTime) {
            place = TimePlace::inside;
        } else if (b.stacked || !painted) {
            // Decided in this order: file row, time inside the text, stacked or unpainted, then
            // beside the column if it fits. A column of 200 with a time of 40 needs 246; if the
            // inner width is less, the time stays below.
            place = TimePlace::below;
        } else if (columnW + kTimeGap + timeSize.width() <= innerW) {
            place = TimePlace::right;
        }
        // A picture alone in its bubble gets the thin rim. As soon as a text or a quote joins it,
        // the normal padding applies and the picture is centred instead.
        const bool mediaOnly = b.visualInBubble && entries.size() == 1 && entries[0].media;
        const double padXNow = painted ? (mediaOnly ? kMediaPad : padX) : 0;
        const double padYNow = painted ? (mediaOnly ? kMediaPad : padY) : 0;
        double bubbleW = contentW + 2 * padXNow;
        double bubbleH = contentH + 2 * padYNow;
        // Beside the content the time widens the bubble. Below it, it adds its own height and 2
        // px, and the bubble is at least as wide as the time with its padding.
        if (place == TimePlace::right)
            bubbleW += kTimeGap + timeSize.width();
        if (place == TimePlace::below) {
            bubbleH += timeSize.height() + 2;
            bubbleW = std::max(bubbleW, timeSize.width() + 2 * padXNow);
        }
        const QRectF bubble(sideX(bubbleW), y, bubbleW, bubbleH);
        _bubbleRect = bubble;
        if (painted) {
            const BubbleCorners corners = b.bubbleCorners;
            // The message's id gives the theme's decoration the same seed at every paint and every
            // build.
            const std::int64_t seed = std::int64_t(m.id());
            // Pushed before the entries, so the fill lies under them, and without a tap, so a
            // touch beside the entries stays unhandled.
            _elements.push_back({bubble, [corners, own, seed, shared = _shared](QPainter& p, const QRectF& r,
                                                                                      const KestuSkin& skin) {
                                     p.save();
                                     p.setRenderHint(QPainter::Antialiasing);
                                     const QPainterPath path = cornersPath(r, corners);
                                     if (skin.base == ThemeBase::glossy)
                                         paintBoxShadow(p, r, std::max({corners.topLeft, corners.topRight}), false,
                                                        BoxShadow{QColor::fromRgba(0x55000000), QPointF(0, 1), 3, 0});
                                     if (own) {
                                         QLinearGradient g(r.topLeft(), r.bottomLeft());
                                         g.setColorAt(0, skin.mineGradient[0]);
                                         g.setColorAt(1, skin.mineGradient[1]);
                                         p.fillPath(path, g);
                                     } else {
                                         p.fillPath(path, skin.theirBubble);
                                     }
                                     if (skin.fx.bubbleFrame == BubbleFrame::hairline) {
                                         p.setPen(QPen(skin.hairline, 1));
                                         p.setBrush(Qt::NoBrush);
                                         // Half a pixel inward, so the 1 px line stays inside the
                                         // bubble and sharp.
                                         p.drawPath(cornersPath(r.adjusted(0.5, 0.5, -0.5, -0.5), corners));
                                     }
                                     // The theme's fill, frame and decoration.
                                     BubbleFxPainter fx = BubbleFxPainter::of(
                                         skin, corners, own, seed, p.device() ? p.device()->devicePixelRatioF() : 1);
                                     if (fx.needed()) {
                                         // The growth is read from the shared state at paint time;
                                         // paint() stores it there before it calls any element.
                                         fx.t = shared->decorGrowth;
                                         // The decoration is given only a size and paints from the
                                         // origin, so the painter is moved to the bubble's corner
                                         // first.
                                         p.translate(r.topLeft());
                                         fx.paint(p, r.size());
                                     }
                                     p.restore();
                                 },
                                 {}, {}});
        }
        double ey = bubble.top() + padYNow;
        const double ex = bubble.left() + padXNow;
        for (std::size_t entry = 0; entry < entries.size(); ++entry) {
            Entry& e = entries[entry];
            // An entry never gets more than the content's width, which in a file row is the chip's
            // alone.
            const double w = e.full ? contentW : std::min(e.w, contentW);
            double x = ex;
            if (e.media && painted && !mediaOnly)
                x = bubble.left() + (bubble.width() - w) / 2;
            // Bare columns keep to the row's side.
            if (!painted && own)
                x = bubble.right() - w;
            const QRectF r(x, ey, w, e.h);
            // Remembered for selection and drags, which work on these rectangles instead of
            // searching the elements.
            if (e.text)
                _textRect = r;
            if (attachmentEntry == entry)
                _attachmentRect = r;
            // The functions are moved out of the entry, so the entries must not be used for
            // painting or taps after this.
            _elements.push_back({r, std::move(e.paint), std::move(e.tap), std::move(e.hand)});
            ey += e.h + kEntryGap;
        }
        auto paintTime = [this](QPainter& p, const QRectF& rr, const KestuSkin& skin) {
            _timeRow.paint(p, rr.topLeft(), skin);
        };
        if (place == TimePlace::right) {
            // Set against the lower right corner inside the padding, so beside several entries the
            // time lines up with the last one.
            const QRectF r(bubble.right() - padXNow - timeSize.width(), bubble.bottom() - padYNow - timeSize.height(),
                           timeSize.width(), timeSize.height());
            _elements.push_back({r, paintTime});
        } else if (place == TimePlace::below) {
            // Under a bare column of the other side the time starts at the left, like the column
            // itself.
            const double tx = painted || own ? bubble.right() - padXNow - timeSize.width() : bubble.left();
            const QRectF r(tx, bubble.bottom() - padYNow - timeSize.height(), timeSize.width(), timeSize.height());
            _elements.push_back({r, paintTime});
        }
        y += bubbleH;
    }

    // --- reactions ---
    if (m.reactions_size() > 0) {
        auto flow = std::make_shared<ReactionFlow>(ReactionFlow{reactionChips(m)});
        const QSizeF size = flow->size(maxW);
        y += 4;
        const QRectF box(sideX(size.width()), y, size.width(), size.height());
        const QPointer<ChatController> guard(controller);
        // A copy, because `m` may refer to the controller's list, which can change before the chip
        // is tapped.
        const ChatMessage copy = m;
        // Size, painting and hit test must all wrap at this same width. The box is only as wide as
        // the chips came out, so using its width instead could break the lines differently.
        const double flowW = maxW;
        _elements.push_back({box,
                             [flow, flowW](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                 flow->paint(p, r.topLeft(), flowW, skin);
                             },
                             [flow, flowW, guard, copy](QPointF local, QSizeF, QWidget*) {
                                 const auto at = flow->chipAt(local, flowW);
                                 if (!at)
                                     return false;
                                 const QString emoji = flow->chips[std::size_t(*at)].emoji;
                                 dlog(QStringLiteral("tap: reaction chip ") + emoji + QStringLiteral(" on #") +
                                      QString::number(copy.id()));
                                 if (guard)
                                     guard->react(copy, emoji);
                                 return true;
                             },
                             [flow, flowW](QPointF local, QSizeF) { return flow->chipAt(local, flowW).has_value(); }});
        y += size.height();
    }
    // --- thread link ---
    if (m.reply_count() > 0 && controller) {
        const QString label = t.threadReplies(qint64(m.reply_count()));
        const QFont font = bubbleFont(12, 600);
        const double w = 12 + 15 + 6 + QFontMetricsF(font).horizontalAdvance(label) + 12;
        y += 4;
        const QRectF box(sideX(w), y, w, 26);
        const QPointer<ChatController> guard(controller);
        const ChatMessage copy = m;
        _elements.push_back({box,
                             [label, font](QPainter& p, const QRectF& r, const KestuSkin& skin) {
                                 p.save();
                                 p.setRenderHint(QPainter::Antialiasing);
                                 p.setPen(Qt::NoPen);
                                 p.setBrush(withOpacity(skin.accent, 0.10));
                                 p.drawRoundedRect(r, 10, 10);
                                 paintIcon(p, BubbleIcons::forum, QRectF(r.left() + 12, r.top(), 15, r.height()), 15,
                                           skin.accentText);
                                 p.setFont(font);
                                 p.setPen(skin.accentText);
                                 p.drawText(r.adjusted(12 + 15 + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
                                 p.restore();
                             },
                             [guard, copy](QPointF, QSizeF, QWidget* view) {
                                 // The opener is looked up at the moment of the tap. With none
                                 // set, or with the controller gone, nothing opens, but the tap
                                 // still counts as handled.
                                 if (guard && threadOpener())
                                     threadOpener()(guard, copy, view);
                                 return true;
                             },
                             [](QPointF, QSizeF) { return true; }});
        y += 26;
    }
    _height = y + bottomGap;
    // The tint was the first element pushed into the emptied list, so it is at the front. Its
    // height could not be known until everything else was placed.
    if (selected)
        _elements.front().rect.setHeight(_height);
}

void MessageBubble::paint(QPainter& painter, const QRect& box, const KestuSkin& skin, double decorGrowth) const
{
    // Stored before the loop, as the bubble's painter takes it from the shared state; the
    // elements' paint functions have no parameter for it.
    _shared->decorGrowth = decorGrowth;
    painter.save();
    painter.translate(box.topLeft());
    // Nothing may be drawn outside the row, so shadows and decorations are cut at its edge.
    // Elements are laid out from the row's corner, hence the translation first.
    painter.setClipRect(QRect(QPoint(), box.size()));
    for (const BubbleElement& e : _elements)
        if (e.paint)
            e.paint(painter, e.rect, skin);
    painter.restore();
}

bool MessageBubble::tap(QPointF local, QWidget* view)
{
    ChatController* controller = _args.controller;
    // While messages are being selected, a tap anywhere in the row only toggles it, and links,
    // buttons and media do not react.
    if (controller && controller->selecting()) {
        controller->toggleSelected(_messageId);
        return true;
    }
    for (auto it = _elements.rbegin(); it != _elements.rend(); ++it) {
        if (!it->tappable() || !it->rect.contains(local))
            continue;
        // Each element gets the point relative to its own corner. One that returns false has not
        // taken the tap, and the search goes on with the elements below it.
        if (it->tap(local - it->rect.topLeft(), it->rect.size(), view)) {
            _width = -1;  // a spoiler may have opened: measure again
            return true;
        }
    }
    return false;
}

bool MessageBubble::dragsAt(QPointF local) const
{
    if (!_attachment || !_attachmentRect.contains(local))
        return false;
    // In selection mode no drag begins, so that the gesture cannot move something inside the
    // attachment.
    if (_args.controller && _args.controller->selecting())
        return false;
    return _attachment->dragsAt(local - _attachmentRect.topLeft(), _attachmentRect.size());
}

void MessageBubble::dragTo(QPointF local)
{
    // No test whether the point is inside: a drag that began on the attachment may leave it, and
    // the position is then negative or beyond the size passed along.
    if (_attachment)
        _attachment->dragTo(local - _attachmentRect.topLeft(), _attachmentRect.size());
}

void MessageBubble::dragEnd()
{
    if (_attachment)
        _attachment->dragEnd();
}

void MessageBubble::dragCancel()
{
    if (_attachment)
        _attachment->dragCancel();
}

std::optional<int> MessageBubble::textCursorAt(QPointF local) const
{
    // Only an absent or empty text gives no answer. A point outside the rectangle is passed on, so
    // a selection can be carried on past the text's edge; textContains() is the strict test.
    if (!_text || _textRect.isEmpty())
        return std::nullopt;
    return _text->cursorAt(local - _textRect.topLeft());
}

bool MessageBubble::textContains(QPointF local) const { return _text && _textRect.contains(local); }

// 0 also when the text has not been laid out yet, so callers get an empty range instead of
// positions in a text that is not shown.
int MessageBubble::textLength() const { return _text && !_textRect.isEmpty() ? _text->cursorEnd() : 0; }

void MessageBubble::setTextSelection(int from, int to)
{
    // Takes effect at the next paint, without a build; the repaint itself is left to the caller.
    _shared->selection = {from, to};
}

QString MessageBubble::textRange(int from, int to) const
{
    return _text && !_textRect.isEmpty() ? _text->plainRange(from, to) : QString();
}

bool MessageBubble::handCursorAt(QPointF local) const
{
    for (auto it = _elements.rbegin(); it != _elements.rend(); ++it)
        if (it->hasHand() && it->rect.contains(local))
            return it->hand(local - it->rect.topLeft(), it->rect.size());
    return false;
}

QString MessageBubble::toolTipAt(QPointF local) const
{
    // The rectangle is empty until an attachment has been laid out, so a bubble not yet built has
    // no tooltip.
    if (!_attachment || !_attachmentRect.contains(local))
        return {};
    return _attachment->toolTip(local - _attachmentRect.topLeft(), _attachmentRect.size());
}

void setThreadOpener(std::function<void(ChatController*, const ChatMessage&, QWidget*)> open)
{
    // Replaces any earlier opener. Bubbles already built use the new one as well, because their
    // thread link asks for it on each tap.
    threadOpener() = std::move(open);
}

}  // namespace kestu
