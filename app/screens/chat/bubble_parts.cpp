/*
 * Measures and paints the small pieces of a message row, and turns calls, times and reactions into
 * their texts. Each grid has one function that computes its boxes, and painting, sizing and hit
 * testing go through it, so a click lands on what was drawn. Where a width is summed separately
 * from the painting, as in the time row and the reaction chips, both must add the same gaps.
 * Painting functions save and restore the painter, so they leave no font, pen or clip behind. The
 * fonts come from a small per-thread cache.
 */
#include "app/screens/chat/bubble_parts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QtCore/QDateTime>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "kestu_message.pb.h"

namespace kestu {

// The size is rounded, raised to at least 1 and passed through textPx before the lookup, so
// requests that end at the same pixel size share one entry.
QFont bubbleFont(double pixelSize, int weight, bool italic)
{
    // Thousands of rows ask for a handful of fonts: each is made once and
    // shared, rather than every row holding a font of its own.
    struct Made {
        // The application font is part of the key, so after it changes the old entries no longer
        // match and new fonts are made.
        QFont base;
        int px;
        int weight;
        bool italic;
        QFont font;
    };
    // One cache per thread means no lock is needed.
    thread_local std::vector<Made> made;
    const QFont base = QGuiApplication::font();
    const int px = textPx(std::max(1, int(std::lround(pixelSize))));
    for (const Made& m : made)
        if (m.px == px && m.weight == weight && m.italic == italic && m.base == base)
            return m.font;
    // Emptying the cache at 48 entries keeps the linear search short. Callers hold their own QFont
    // values, so clearing does not disturb them.
    if (made.size() >= 48)
        made.clear();  // an old application font's, or sizes no longer asked for
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(italic);
    made.push_back({base, px, weight, italic, f});
    return f;
}

// Walks the outline clockwise from the top left. Qt measures arc angles counter-clockwise from
// three o'clock, hence the sweep of -90 at each corner. Radii of 40 on a box 100 by 30 are clamped
// to 15, which gives a pill, and negative radii become 0.
QPainterPath cornersPath(const QRectF& r, const BubbleCorners& c)
{
    const double most = std::min(r.width(), r.height()) / 2;
    const double tl = std::clamp(c.topLeft, 0.0, most);
    const double tr = std::clamp(c.topRight, 0.0, most);
    const double bl = std::clamp(c.bottomLeft, 0.0, most);
    const double br = std::clamp(c.bottomRight, 0.0, most);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // With a zero radius the line above already ends in the corner, so no arc is needed.
    if (tr > 0)
        path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QString bubbleTime(std::int64_t sentAtSeconds)
{
    return QDateTime::fromSecsSinceEpoch(sentAtSeconds).toLocalTime().toString(QStringLiteral("HH:mm"));
}

// --- time row ---

namespace {
constexpr double kTimeSize = 11;
// Text that starts at the x its row measured, in either direction: a plain
// AlignLeft would turn to the far end of the wide box right to left.
constexpr Qt::Alignment kFromX = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter;
constexpr double kTickSize = 13;
constexpr double kMetaGap = 3;
}  // namespace

// Adds up the same advances and gaps as paint, so a change to one must be made in the other. The
// width is rounded up so that the text is not cut by a fraction of a pixel.
QSizeF TimeRow::size() const
{
    const QFontMetricsF plain(bubbleFont(kTimeSize));
    double w = plain.horizontalAdvance(time);
    if (edited)
        w += QFontMetricsF(bubbleFont(kTimeSize, 400, true)).horizontalAdvance(appStrings().bubbleEdited()) + kMetaGap;
    if (read)
        w += kTickSize + kMetaGap;
    return {std::ceil(w), 15};
}

void TimeRow::paint(QPainter& painter, QPointF topLeft, const KestuSkin& skin) const
{
    painter.save();
    double x = topLeft.x();
    // The box is far wider than the text, since the row starts at x and relies on size for its
    // room.
    const QRectF line(x, topLeft.y(), 1000, 15);
    if (edited) {
        const QFont italic = bubbleFont(kTimeSize, 400, true);
        const QString label = appStrings().bubbleEdited();
        painter.setFont(italic);
        painter.setPen(skin.subtext);
        painter.drawText(QRectF(x, line.top(), 1000, line.height()), kFromX, label);
        x += QFontMetricsF(italic).horizontalAdvance(label) + kMetaGap;
    }
    // The font and pen are set again because the "edited" label may have left the italic font on
    // the painter.
    painter.setFont(bubbleFont(kTimeSize));
    painter.setPen(skin.subtext);
    painter.drawText(QRectF(x, line.top(), 1000, line.height()), kFromX, time);
    x += QFontMetricsF(bubbleFont(kTimeSize)).horizontalAdvance(time) + kMetaGap;
    // The optional has three states: empty draws no tick, false a single one in the subdued
    // colour, true a double one in the accent colour.
    if (read)
        paintIcon(painter, *read ? BubbleIcons::doneAll : BubbleIcons::done,
                  QRectF(x, line.top() + 1, kTickSize, kTickSize), kTickSize, *read ? skin.accentText : skin.subtext);
    painter.restore();
}

// --- calls ---

QString callDuration(std::int64_t s)
{
    // A negative length counts as 0 and gives "0:00". 65 gives "1:05" and 3725 gives "1:02:05";
    // minutes are padded only when hours are shown.
    s = std::max<std::int64_t>(0, s);
    const std::int64_t h = s / 3600;
    const std::int64_t m = (s % 3600) / 60;
    const QString ss = QString::number(s % 60).rightJustified(2, QLatin1Char('0'));
    if (h == 0)
        return QString::number(m) + QLatin1Char(':') + ss;
    return QString::number(h) + QLatin1Char(':') + QString::number(m).rightJustified(2, QLatin1Char('0')) +
           QLatin1Char(':') + ss;
}

// The flags are tested in a fixed order, so a call that is both declined and missed reads as
// declined. The duration is appended only when none of the three is set.
QString callLabel(const CallLog& call, bool mine)
{
    const AppLocalizations& t = appStrings();
    if (call.declined())
        return t.bubbleDeclined();
    if (call.failed())
        return t.callEndedFailed();
    if (call.missed())
        return mine ? t.bubbleNoAnswer() : t.bubbleMissedCall();
    return (mine ? t.bubbleOutgoingCall() : t.bubbleIncomingCall()) + QStringLiteral(" · ") +
           callDuration(call.duration_s());
}

// --- bot buttons ---

double BotButtonGrid::height(double) const
{
    // Rounds up to whole rows: five labels make 3 rows, 3 * 36 + 2 * 6 = 120. The zero case is
    // separate because the gap term would otherwise be -6. The width plays no part, as buttons
    // have a fixed height.
    const auto rows = (labels.size() + 1) / 2;
    return rows == 0 ? 0 : double(rows) * kHeight + double(rows - 1) * kGap;
}

std::vector<QRectF> BotButtonGrid::boxes(double width) const
{
    std::vector<QRectF> out;
    // At a width of 206 each half is 100 and the second column starts at 106.
    const double half = (width - kGap) / 2;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const double y = double(i / 2) * (kHeight + kGap);
        // An even index at the very end has no partner to its right, so it takes the full width.
        const bool lone = i % 2 == 0 && i == labels.size() - 1;
        if (lone)
            out.emplace_back(0, y, width, kHeight);
        else
            out.emplace_back(i % 2 == 0 ? 0 : half + kGap, y, half, kHeight);
    }
    return out;
}

void BotButtonGrid::paint(QPainter& painter, QPointF topLeft, double width, const KestuSkin& skin,
                          std::optional<int> pressed) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto all = boxes(width);
    const QFont font = bubbleFont(13.5, 600);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Half a pixel of inset keeps the one-pixel border inside the box.
        const QRectF box = all[i].translated(topLeft).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(withOpacity(skin.accent, 0.35), 1));
        painter.setBrush(withOpacity(skin.accent, pressed == int(i) ? 0.28 : 0.14));
        painter.drawRoundedRect(box, 10, 10);
        painter.setFont(font);
        painter.setPen(skin.text);
        // 12 pixels are kept free, 6 on each side of the centred label. The lower bound of 0 stops
        // a very narrow box from asking for a negative width.
        const QString label =
            QFontMetricsF(font).elidedText(labels[qsizetype(i)], Qt::ElideRight, std::max(0.0, box.width() - 12));
        painter.drawText(box, Qt::AlignCenter, label);
    }
    painter.restore();
}

// The width must be the one used for painting. A point in a gap between buttons belongs to none.
std::optional<int> BotButtonGrid::buttonAt(QPointF local, double width) const
{
    const auto all = boxes(width);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].contains(local))
            return int(i);
    return std::nullopt;
}

// --- reactions ---

QString ReactionChip::countText() const
{
    // With a count of 5 and two reactors listed, both get avatars and the text is "+3". If the
    // count is 3 but four are listed, the larger number is used, giving "+1".
    const int listed = int(reactors.size());
    if (listed == 0)
        return count > 1 ? QString::number(count) : QString();
    // Avatars past the first few count in the number, like unlisted reactors.
    const int shown = std::min(listed, ReactionFlow::kMaxAvatars);
    const int extra = std::max(count, listed) - shown;
    return extra > 0 ? QLatin1Char('+') + QString::number(extra) : QString();
}

// Makes one chip per reaction in the same order, so an index from ReactionFlow::chipAt also
// indexes message.reactions().
std::vector<ReactionChip> reactionChips(const ChatMessage& message)
{
    std::vector<ReactionChip> out;
    out.reserve(std::size_t(message.reactions_size()));
    for (const Reaction& r : message.reactions()) {
        ReactionChip chip;
        // The emoji string comes from the message, so its length is bounded before it is laid out.
        chip.emoji = QString::fromStdString(r.emoji()).left(64);
        // The cap is applied while the value is still unsigned, as a larger one could turn
        // negative in an int.
        chip.count = int(std::min<std::uint32_t>(r.count(), 1'000'000'000));
        chip.mine = r.mine();
        for (const User& u : r.reactors()) {
            const QString name = !u.name().empty() ? QString::fromStdString(u.name())
                                                   : QLatin1Char('@') + QString::fromStdString(u.username());
            chip.reactors.emplace_back(name, u.avatar_id());
        }
        out.push_back(std::move(chip));
    }
    return out;
}

namespace {
constexpr double kChipPad = 8;
constexpr double kAvatar = 22;

// Mirrors the steps of ReactionFlow::paint and must change with it. Two avatars take 4 + 2 * 22 -
// 6 = 42, as neighbours overlap by 6, so such a chip without a number is 8 + 18 + 42 + 8 = 76
// wide.
double chipWidth(const ReactionChip& chip)
{
    double w = kChipPad + 18;
    const int avatars = std::min<int>(int(chip.reactors.size()), ReactionFlow::kMaxAvatars);
    if (avatars > 0)
        w += 4 + avatars * kAvatar - (avatars - 1) * 6;
    const QString count = chip.countText();
    if (!count.isEmpty())
        w += 4 + QFontMetricsF(bubbleFont(11)).horizontalAdvance(count);
    return std::ceil(w + kChipPad);
}
}  // namespace

std::vector<QRectF> ReactionFlow::boxes(double width) const
{
    std::vector<QRectF> out;
    double x = 0;
    double y = 0;
    for (const ReactionChip& chip : chips) {
        // A chip wider than the row is cut down to the row's width, and the lower bound of 1 keeps
        // boxes from collapsing when there is no width.
        const double w = std::min(chipWidth(chip), std::max(width, 1.0));
        // The test for x > 0 keeps the first chip of a row where it is, so no empty row appears
        // above a chip that fills the width.
        if (x > 0 && x + w > width) {
            x = 0;
            y += kChipHeight + kGap;
        }
        out.emplace_back(x, y, w, kChipHeight);
        x += w + kGap;
    }
    return out;
}

// Takes the furthest right and bottom edges, so the trailing gap is not counted. Without chips the
// size is 0 by 0.
QSizeF ReactionFlow::size(double width) const
{
    double w = 0;
    double h = 0;
    for (const QRectF& box : boxes(width)) {
        w = std::max(w, box.right());
        h = std::max(h, box.bottom());
    }
    return {w, h};
}

void ReactionFlow::paint(QPainter& painter, QPointF topLeft, double width, const KestuSkin& skin) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto all = boxes(width);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ReactionChip& chip = chips[i];
        const QRectF box = all[i].translated(topLeft);
        painter.save();
        // A chip cut down to the row's width can have more content than room, so its drawing is
        // clipped. The inner save and restore lift the clip before the next chip.
        painter.setClipRect(box.adjusted(-2, -2, 2, 2));
        const double line = chip.mine ? 1.5 : 1;
        painter.setPen(QPen(chip.mine ? skin.accentText : skin.hairline, line));
        painter.setBrush(skin.panel);
        // The border is inset by half its width, so the thicker one of an own reaction takes no
        // more room than the thin one.
        painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), 12, 12);
        double x = box.left() + kChipPad;
        paintEmoji(painter, QRectF(x, box.top(), 18, box.height()), chip.emoji, 14, skin.text);
        x += 18;
        const int avatars = std::min<int>(int(chip.reactors.size()), kMaxAvatars);
        if (avatars > 0)
            x += 4;
        for (int a = 0; a < avatars; ++a) {
            const auto& [name, avatarId] = chip.reactors[std::size_t(a)];
            paintAvatar(painter, QRectF(x, box.center().y() - kAvatar / 2, kAvatar, kAvatar), name, avatarId);
            x += kAvatar - 6;
        }
        // Each avatar advanced x by 16 instead of 22; the last one is not overlapped, so its 6
        // pixels are given back before the number.
        if (avatars > 0)
            x += 6;
        const QString count = chip.countText();
        if (!count.isEmpty()) {
            painter.setFont(bubbleFont(11));
            painter.setPen(skin.subtext);
            painter.drawText(QRectF(x + 4, box.top(), 1000, box.height()), kFromX, count);
        }
        painter.restore();
    }
    painter.restore();
}

// Needs the width the chips were painted with, since wrapping depends on it.
std::optional<int> ReactionFlow::chipAt(QPointF local, double width) const
{
    const auto all = boxes(width);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].contains(local))
            return int(i);
    return std::nullopt;
}

void paintEmoji(QPainter& painter, const QRectF& box, const QString& emoji, double pixelSize, const QColor& color)
{
    painter.save();
    painter.setFont(bubbleFont(pixelSize));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, emoji);
    painter.restore();
}

// Falls back to initials while the picture is not there. In that case it also requests the
// picture, at twice the box's width, but does not arrange a repaint; the caller's row has to be
// painted again for the picture to show. An id of 0 requests nothing.
void paintAvatar(QPainter& painter, const QRectF& box, const QString& name, std::uint64_t mediaId)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(box);
    QImage picture;
    if (mediaId != 0) {
        picture = avatarPictures().picture(mediaId);
        if (picture.isNull())
            avatarPictures().request(mediaId, int(std::ceil(box.width() * 2)));
    }
    if (!picture.isNull()) {
        // The picture is rectangular, so the clip is what makes it round.
        painter.setClipPath(circle);
        painter.drawImage(box, picture);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(avatarColor(name));
        painter.drawPath(circle);
        painter.setPen(initialsInk(avatarColor(name), false));
        painter.setFont(bubbleFont(box.height() * 0.42, 700));
        painter.drawText(box, Qt::AlignCenter, initials(name));
    }
    painter.restore();
}

}  // namespace kestu
