/*
 * Builds the plain rows of a chat list and the hashes that tell whether a row still shows its
 * arguments. Message, album and pending rows turn their arguments into bubble content once, in the
 * constructor, then pass measuring, painting and hit tests on to that bubble. Measuring lays out
 * the text and keeps the sizes that painting and hit tests read, so it comes first. The day chip
 * and the loader have fixed heights and draw straight from their box. One shared factory hands out
 * the row makers, with the plain ones filling its gaps.
 */
#include "app/screens/chat/message_rows.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include "app/chat/outgoing.h"
#include "app/theme/text_scale.h"
#include "app/text/text_clean.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

// FNV-1a over bytes, folded with what else a row shows.
struct Hasher {
    std::uint64_t value = 1469598103934665603ull;
    void bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    // Feeds all eight bytes of the value in memory order, so the result is meant for comparison
    // within one machine, not for exchange.
    void add(std::uint64_t v) { bytes(&v, sizeof v); }
    void add(const QString& s)
    {
        // The length goes in before the characters, so neighbouring strings can't run together:
        // "ab" then "c" hashes other input than "a" then "bc".
        add(std::uint64_t(s.size()));
        bytes(s.constData(), std::size_t(s.size()) * sizeof(QChar));
    }
    void add(const std::string& s)
    {
        add(std::uint64_t(s.size()));
        bytes(s.data(), s.size());
    }
    void add(const std::optional<QString>& s)
    {
        // The flag keeps none apart from an empty string: none adds a single 0, an empty string
        // adds 1 and then its length 0.
        add(std::uint64_t(s.has_value()));
        if (s)
            add(*s);
    }
    // Hashing the serialized message means that a change to any serialized field gives new input,
    // even one the plain rows don't draw.
    void message(const ChatMessage& m) { add(m.SerializeAsString()); }
};

RowFactory& factoryStore()
{
    // Made on first use and returned by reference, so setting and reading the factory work on the
    // same object.
    static RowFactory factory;
    return factory;
}

QString timeText(std::int64_t seconds)
{
    // The result is in the local time zone. A value of 0 is not treated as missing: it gives the
    // local clock time of the epoch.
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("HH:mm"));
}

QFont sizedFont(double px, int weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(textPx(int(px)));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A bubble of lines: an optional name, wrapped text, the time and a status
// mark. Kept laid out for the last width it was measured at.
class PlainBubble {
public:
    // The rows fill this by position in a braced list, so a field added or moved here must be
    // matched in each of their constructors.
    struct Content {
        std::optional<QString> name;
        // Used only when there is a name; without a colour the name takes the skin's accent.
        std::optional<std::uint32_t> nameColor;
        QString text;
        QString time;
        QString mark;  // "✓", "✓✓", "…", "!"
        bool mine = false;
        bool joinedAbove = false;
        bool joinedBelow = false;
    };

    explicit PlainBubble(Content content)
        : _c(std::move(content))
    {
    }

    int measure(int width)
    {
        // The content never changes after construction, so the width alone decides whether the
        // kept layout still holds.
        if (width == _width && _height > 0)
            return _height;
        _width = width;
        // The bubble takes 78% of the row, within 80 and 560 pixels: a row of 400 allows 312, one
        // of 1000 stops at 560, and one of 100 is raised from 78 to 80.
        const int maxBubble = std::max(80, std::min(int(width * 0.78), 560));
        const int textWidth = maxBubble - 2 * kPadX;
        const QFont font = sizedFont(14);
        _layout = std::make_unique<QTextLayout>(withLayoutBreaks(_c.text), font);
        QTextOption option;
        // A word too long for a line, such as a link, is broken inside rather than running out of
        // the bubble.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        _layout->setTextOption(option);
        // Keeps the shaped glyphs after endLayout, since paint draws these lines again and again
        // without a new layout.
        _layout->setCacheEnabled(true);
        double y = 0;
        double widest = 0;
        _layout->beginLayout();
        for (QTextLine line = _layout->createLine(); line.isValid(); line = _layout->createLine()) {
            // The width must be set before the height and natural width are read, because setting
            // it is what fills the line with text.
            line.setLineWidth(textWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
            widest = std::max(widest, line.naturalTextWidth());
        }
        _layout->endLayout();
        _textHeight = int(std::ceil(y));
        const QFontMetrics small(sizedFont(11));
        // This must be the same string and font that paint uses for the foot, or the time and mark
        // may not fit the width reserved here.
        _footWidth = small.horizontalAdvance(_c.time + (_c.mark.isEmpty() ? QString() : QStringLiteral("  ") + _c.mark));
        int nameWidth = 0;
        if (_c.name)
            nameWidth = QFontMetrics(sizedFont(12, QFont::DemiBold)).horizontalAdvance(*_c.name);
        // The bubble shrinks to its widest part. Text of 50.4, a foot of 30 and no name give 51,
        // and with 10 pixels of padding on both sides a bubble 71 wide.
        const int inner = std::max({int(std::ceil(widest)), _footWidth, nameWidth});
        _bubbleWidth = std::min(maxBubble, inner + 2 * kPadX);
        _nameHeight = _c.name ? 17 : 0;
        // The 15 pixels are the foot. With a name and 20 pixels of text the bubble is 6 + 17 + 20
        // + 15 + 6 = 64 high, and the row 70 with two 3-pixel gaps.
        const int bubbleHeight = kPadY + _nameHeight + _textHeight + 15 + kPadY;
        _height = topGap() + bubbleHeight + bottomGap();
        return _height;
    }

    void paint(QPainter& p, const QRect& box, const RowPaint& state)
    {
        // A box of another width than the last measured one forces a new layout here; its height
        // is still taken as the caller gave it.
        if (box.width() != _width)
            measure(box.width());
        const KestuSkin& skin = state.skin ? *state.skin : skinOf(nullptr);
        // QRect's right() is the last pixel inside, hence the + 1. In a box from 0 with width 400,
        // a 120-pixel bubble of one's own starts at 399 + 1 - 120 = 280, which is where contains()
        // looks for it.
        const int x = _c.mine ? box.right() + 1 - _bubbleWidth : box.left();
        const QRect bubble(x, box.top() + topGap(), _bubbleWidth, box.height() - topGap() - bottomGap());
        // The pen, brush, font and render hints set below are undone by the restore at the end, so
        // they don't leak into what the caller paints next.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_c.mine ? skin.mineBubble : skin.theirBubble);
        p.drawRoundedRect(bubble, 14, 14);
        // White is used only on one's own bubble, and only when its colour is dark; every other
        // case takes the skin's text colour.
        const QColor ink = _c.mine && skin.mineBubble.lightnessF() < 0.5 ? QColor(Qt::white) : skin.text;
        int y = bubble.top() + kPadY;
        if (_c.name) {
            p.setFont(sizedFont(12, QFont::DemiBold));
            // The colour is read as ARGB, so its top byte is the opacity: a value with a zero top
            // byte draws an invisible name.
            p.setPen(_c.nameColor ? QColor::fromRgba(*_c.nameColor) : skin.accent);
            p.drawText(QRect(bubble.left() + kPadX, y, bubble.width() - 2 * kPadX, 16), Qt::AlignLeft | Qt::AlignVCenter,
                       *_c.name);
            y += _nameHeight;
        }
        p.setPen(ink);
        if (_layout) {
            // Only the lines inside the painter's clip are drawn.
            const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF(box);
            for (int i = 0; i < _layout->lineCount(); ++i) {
                const QTextLine line = _layout->lineAt(i);
                const double top = y + line.y();
                // Lines are stored from top to bottom, so once one starts below the clip the rest
                // do too and the loop can end.
                if (top > clip.bottom())
                    break;
                if (top + line.height() < clip.top())
                    continue;
                // draw() adds the line's own position to this point, so it gets the origin of the
                // whole layout; passing the line's top would count its offset twice.
                line.draw(&p, QPointF(bubble.left() + kPadX, y));
            }
        }
        QColor faint = ink;
        faint.setAlphaF(0.6);
        p.setPen(faint);
        p.setFont(sizedFont(11));
        // The foot is placed from the bottom edge, yet meets the end of the text exactly: in a
        // 64-pixel bubble at 0, bottom() is 63 and 63 - 6 - 14 = 43, the same as 6 + 17 + 20 from
        // above.
        p.drawText(QRect(bubble.left() + kPadX, bubble.bottom() - kPadY - 14, bubble.width() - 2 * kPadX, 14),
                   Qt::AlignRight | Qt::AlignVCenter,
                   _c.time + (_c.mark.isEmpty() ? QString() : QStringLiteral("  ") + _c.mark));
        p.restore();
    }

    // Works from the last measured width and height. Before the first measure the bubble is 0
    // wide, so no point is inside; the gaps above and below it and the free space beside it don't
    // count either.
    bool contains(QPoint local) const
    {
        const int x = _c.mine ? _width - _bubbleWidth : 0;
        return local.x() >= x && local.x() < x + _bubbleWidth && local.y() >= topGap() &&
               local.y() < _height - bottomGap();
    }

private:
    static constexpr int kPadX = 10;
    static constexpr int kPadY = 6;
    // Two joined neighbours stand 1 + 1 pixels apart, others 3 + 3. measure, paint and contains
    // all go through these two helpers and so agree on the bubble's edges.
    int topGap() const { return _c.joinedAbove ? 1 : 3; }
    int bottomGap() const { return _c.joinedBelow ? 1 : 3; }

    Content _c;
    // Null until the first measure.
    std::unique_ptr<QTextLayout> _layout;
    // No real width equals -1, so the first measure always does the layout.
    int _width = -1;
    int _height = 0;
    int _textHeight = 0;
    int _footWidth = 0;
    int _nameHeight = 0;
    int _bubbleWidth = 0;
};

// Picks the first thing there is to show: the text, then the attachment, then the call. A message
// with both text and attachment shows only its text.
QString messageText(const ChatMessage& m)
{
    QString text = QString::fromStdString(m.text());
    if (text.isEmpty() && m.has_attachment()) {
        const QString name = QString::fromStdString(m.attachment().filename());
        text = name.isEmpty() ? QStringLiteral("📎") : QStringLiteral("📎 ") + name;
    }
    // An attachment has already left some text behind by now, if only the clip sign, so a call
    // shows only when there is neither text nor attachment.
    if (text.isEmpty() && m.has_call())
        text = m.call().video() ? QStringLiteral("📹") : QStringLiteral("📞");
    return text;
}

class PlainMessageRow final : public ListRow {
public:
    // The mark is for one's own messages outside channels: two ticks once read, one before. In all
    // other cases it is empty and the foot holds the time alone.
    explicit PlainMessageRow(const MessageRowArgs& a)
        : _id(a.message.id())
        , _bubble({a.senderName, a.roleColor, messageText(a.message), timeText(a.message.sent_at()),
                   a.mine && !a.channel ? (a.read ? QStringLiteral("✓✓") : QStringLiteral("✓")) : QString(), a.mine,
                   a.joinedAbove, a.joinedBelow})
    {
    }
    RowKind kind() const override { return RowKind::message; }
    int measure(int width) override { return _bubble.measure(width); }
    void paint(QPainter& p, const QRect& box, const RowPaint& s) override { _bubble.paint(p, box, s); }
    std::optional<RowHit> hitTest(QPoint local, int) const override
    {
        if (!_bubble.contains(local))
            return std::nullopt;
        return RowHit{RowKind::message, _id, 0, -1};
    }

private:
    std::uint64_t _id;
    PlainBubble _bubble;
};

// Draws the whole album as one bubble with an entry per message and the time of the first. It
// carries no status mark and never joins its neighbours.
class PlainAlbumRow final : public ListRow {
public:
    explicit PlainAlbumRow(const AlbumRowArgs& a)
        : _ids(idsOf(a.messages))
        , _bubble({a.senderName, a.roleColor, albumText(a.messages),
                   timeText(a.messages.empty() ? 0 : a.messages.front().sent_at()), QString(), a.mine, false, false})
    {
    }
    RowKind kind() const override { return RowKind::album; }
    int measure(int width) override { return _bubble.measure(width); }
    void paint(QPainter& p, const QRect& box, const RowPaint& s) override { _bubble.paint(p, box, s); }
    std::optional<RowHit> hitTest(QPoint local, int) const override
    {
        if (!_bubble.contains(local) || _ids.empty())
            return std::nullopt;
        // The bubble doesn't track which entry was hit, so any point in it reports the first
        // message's id and leaves the item at -1.
        return RowHit{RowKind::album, _ids.front(), 0, -1};
    }

private:
    static std::vector<std::uint64_t> idsOf(const std::vector<ChatMessage>& messages)
    {
        std::vector<std::uint64_t> ids;
        for (const ChatMessage& m : messages)
            ids.push_back(m.id());
        return ids;
    }
    // A message with nothing to show still adds an empty entry, so entries and messages stay in
    // step.
    static QString albumText(const std::vector<ChatMessage>& messages)
    {
        QStringList lines;
        for (const ChatMessage& m : messages)
            lines << messageText(m);
        return lines.join(QLatin1Char('\n'));
    }

    std::vector<std::uint64_t> _ids;
    PlainBubble _bubble;
};

// Copies the state of its sends when made and doesn't override refresh, which therefore answers
// false: new progress or a new status needs a new row.
class PlainPendingRow final : public ListRow {
public:
    explicit PlainPendingRow(const PendingRowArgs& a)
        : _clientId(a.items.empty() ? 0 : a.items.front()->clientMsgId)
        , _bubble({std::nullopt, std::nullopt, pendingText(a.items), QString(), statusMark(a.items), true, false,
                   false})
    {
    }
    RowKind kind() const override { return RowKind::pending; }
    int measure(int width) override { return _bubble.measure(width); }
    void paint(QPainter& p, const QRect& box, const RowPaint& s) override { _bubble.paint(p, box, s); }
    std::optional<RowHit> hitTest(QPoint local, int) const override
    {
        if (!_bubble.contains(local))
            return std::nullopt;
        return RowHit{RowKind::pending, 0, _clientId, -1};
    }

private:
    static QString pendingText(const std::vector<std::shared_ptr<PendingMessage>>& items)
    {
        QStringList lines;
        for (const auto& item : items) {
            if (!item)
                continue;
            QString line = item->text;
            // An attachment shows its file name and then its caption, if any: "a.png" with the
            // text "hello" becomes the clip sign, "a.png" and "hello".
            if (item->isAttachment())
                line = QStringLiteral("📎 ") + item->filename + (item->text.isEmpty() ? QString() : QStringLiteral(" ") + item->text);
            lines << line;
        }
        return lines.join(QLatin1Char('\n'));
    }
    // One failed send marks the whole row as failed, whatever the others are doing. Any other
    // state, and an empty list, gives the clock.
    static QString statusMark(const std::vector<std::shared_ptr<PendingMessage>>& items)
    {
        for (const auto& item : items) {
            if (item && item->status == PendingStatus::failed)
                return QStringLiteral("!");
        }
        return QStringLiteral("🕓");
    }

    std::uint64_t _clientId;
    PlainBubble _bubble;
};

class DayChipRow final : public ListRow {
public:
    explicit DayChipRow(QString label)
        : _label(std::move(label))
    {
    }
    RowKind kind() const override { return RowKind::dayChip; }
    // 10 pixels of space, the 24-pixel chip and 10 more: 44 at any width, so the label needs no
    // measuring until paint.
    int measure(int) override { return 10 + 24 + 10; }
    void paint(QPainter& p, const QRect& box, const RowPaint& s) override
    {
        const KestuSkin& skin = s.skin ? *s.skin : skinOf(nullptr);
        const QFont font = sizedFont(12, QFont::DemiBold);
        const int textWidth = QFontMetrics(font).horizontalAdvance(_label);
        // The chip is the label plus 12 pixels on each side, centred: a 60-pixel label makes it 84
        // wide. The corner radius of 12 is half its height, which rounds the ends fully.
        const QRect chip(box.center().x() - (textWidth + 24) / 2, box.top() + 10, textWidth + 24, 24);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = skin.panel;
        fill.setAlpha(221);
        p.setBrush(fill);
        p.drawRoundedRect(chip, 12, 12);
        p.setFont(font);
        p.setPen(skin.text);
        p.drawText(chip, Qt::AlignCenter, _label);
        p.restore();
    }
    std::optional<RowHit> hitTest(QPoint, int) const override { return std::nullopt; }

private:
    QString _label;
};

class LoaderRow final : public ListRow {
public:
    RowKind kind() const override { return RowKind::loader; }
    int measure(int) override { return 16 + 22 + 16; }
    void paint(QPainter& p, const QRect& box, const RowPaint& s) override
    {
        const KestuSkin& skin = s.skin ? *s.skin : skinOf(nullptr);
        const double stroke = 2;
        // A pen draws half its width on either side of the line, so the ring is inset by 1 and
        // made 20 across; its outer edge then spans the 22 pixels that measure reserves.
        const QRectF ring(box.center().x() - 11 + stroke / 2, box.top() + 16 + stroke / 2, 22 - stroke, 22 - stroke);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(skin.accent, stroke, Qt::SolidLine, Qt::RoundCap));
        // One turn a second; the list repaints while the loader shows.
        const double angle = double(s.nowMs % 1000) * 0.36;
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so the minus
        // sign turns the ring clockwise. At 250 ms the angle is 90 and the start -1440, which is
        // six o'clock; the arc covers three quarters of the circle.
        p.drawArc(ring, int(-angle * 16), 270 * 16);
        p.restore();
    }
    std::optional<RowHit> hitTest(QPoint, int) const override { return std::nullopt; }
};

}  // namespace

// The controller and the entrance flag are left out, so a row isn't made anew merely because its
// arrival effect is over.
std::uint64_t rowRevision(const MessageRowArgs& a)
{
    Hasher h;
    h.message(a.message);
    // Each flag has a bit of its own: mine and read alone give 1 + 4 = 5. A new flag needs a free
    // bit, or two different states would hash alike.
    h.add(std::uint64_t(a.mine) | std::uint64_t(a.channel) << 1 | std::uint64_t(a.read) << 2 |
          std::uint64_t(a.senderIsBot) << 3 | std::uint64_t(a.showSenders) << 4 | std::uint64_t(a.joinedAbove) << 5 |
          std::uint64_t(a.joinedBelow) << 6);
    h.add(a.senderName);
    h.add(a.avatarId);
    h.add(a.emblem);
    h.add(a.nameStyle);
    h.add(a.cover);
    // Shifted by one so that colour 0 differs from no colour. The sum is made in 64 bits, so the
    // largest 32-bit colour doesn't wrap round to 0.
    h.add(a.roleColor ? std::uint64_t(*a.roleColor) + 1 : 0);
    return h.value;
}

std::uint64_t rowRevision(const AlbumRowArgs& a)
{
    Hasher h;
    for (const ChatMessage& m : a.messages)
        h.message(m);
    // Albums have no read flag, so bit 2 stays unused and the others keep the places they have for
    // a single message.
    h.add(std::uint64_t(a.mine) | std::uint64_t(a.channel) << 1 | std::uint64_t(a.senderIsBot) << 3 |
          std::uint64_t(a.showSenders) << 4);
    h.add(a.senderName);
    h.add(a.avatarId);
    h.add(a.emblem);
    h.add(a.roleColor ? std::uint64_t(*a.roleColor) + 1 : 0);
    return h.value;
}

// Covers what can change while sending. Progress is 0 when there is none and percent plus one
// otherwise: 0% gives 1, and 0.426 rounds to 43 and gives 44.
std::uint64_t rowRevision(const PendingRowArgs& a)
{
    Hasher h;
    h.add(std::uint64_t(a.channel) | std::uint64_t(a.album) << 1);
    for (const auto& item : a.items) {
        if (!item)
            continue;
        h.add(item->clientMsgId);
        h.add(item->text);
        h.add(item->filename);
        h.add(std::uint64_t(item->status));
        // Whole percents: finer progress only repaints.
        h.add(item->progress ? std::uint64_t(std::lround(*item->progress * 100)) + 1 : 0);
    }
    return h.value;
}

// Takes only the send ids, in order, and the two flags. Status, text and progress stay out, so the
// result holds still while the revision moves with each of them.
std::uint64_t rowIdentity(const PendingRowArgs& a)
{
    Hasher h;
    h.add(std::uint64_t(a.channel) | std::uint64_t(a.album) << 1);
    for (const auto& item : a.items)
        if (item)
            h.add(item->clientMsgId);
    return h.value;
}

// Replaces all three makers at once; those left empty here are filled with plain ones by the next
// rowFactory call.
void setRowFactory(RowFactory factory) { factoryStore() = std::move(factory); }

// Checks for gaps on each call, so a factory that sets only some makers works at any time, and a
// caller never gets an empty function.
const RowFactory& rowFactory()
{
    RowFactory& f = factoryStore();
    if (!f.message)
        f.message = makePlainMessageRow;
    if (!f.album)
        f.album = makePlainAlbumRow;
    if (!f.pending)
        f.pending = makePlainPendingRow;
    return f;
}

std::unique_ptr<ListRow> makePlainMessageRow(const MessageRowArgs& args)
{
    return std::make_unique<PlainMessageRow>(args);
}

std::unique_ptr<ListRow> makePlainAlbumRow(const AlbumRowArgs& args) { return std::make_unique<PlainAlbumRow>(args); }

std::unique_ptr<ListRow> makePlainPendingRow(const PendingRowArgs& args)
{
    return std::make_unique<PlainPendingRow>(args);
}

// Day chips and loaders are made directly and have no place in the factory, so setRowFactory
// doesn't change them.
std::unique_ptr<ListRow> makeDayChipRow(const QString& label) { return std::make_unique<DayChipRow>(label); }

std::unique_ptr<ListRow> makeLoaderRow() { return std::make_unique<LoaderRow>(); }

}  // namespace kestu
