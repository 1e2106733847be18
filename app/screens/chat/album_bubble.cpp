/*
 * Paints an album, several messages shown as one chat row, in two forms: one for messages already
 * sent and one for sends still under way. In both, `measure` computes the mosaic and the positions
 * that painting and hit testing then read, so it has to run before either, and painting repeats it
 * when the width differs. The sent form splits copies of its messages into tiles and file lines,
 * while the pending form reads status and progress from shared send items each time. Free
 * functions decide what counts as a tile, which message stands for the album and whether it gets a
 * frame.
 */
#include "app/screens/chat/album_bubble.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media_views/attachment_view.h"
#include "app/media_views/media_source.h"
#include "app/protocol/message.h"
#include "app/screens/chat/bubble_parts.h"
#include "app/screens/chat/link_card.h"
#include "app/screens/chat/message_bubble.h"
#include "app/screens/chat/mosaic_layout.h"
#include "app/spaces/linked_text.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "kestu_media.pb.h"

namespace kestu {

namespace {

constexpr double kAlbumFramePad = 3;
constexpr double kAlbumCaptionPad = 8;
constexpr double kAlbumFileHeight = 40;
constexpr double kAlbumFileGap = 6;
constexpr double kAlbumTimeHeight = 16;
constexpr double kAlbumSenderHeight = 22;
constexpr double kAlbumTileRadius = 4;
constexpr Icon kAlbumVideoIcon{0xe04b};
constexpr Icon kAlbumImageIcon{0xe3f4};
constexpr Icon kAlbumFileIcon{0xe24d};
constexpr Icon kAlbumRetryIcon{0xe5d5};
constexpr Icon kAlbumDeleteIcon{0xe872};

// Prefers the thumbnail when there is one: id 42 gives "/media/42/thumb", otherwise "/media/42".
QString albumMediaPath(const Attachment& a)
{
    return QStringLiteral("/media/") + QString::number(a.id()) + (a.has_thumbnail() ? QStringLiteral("/thumb") : QString());
}

// A picture scaled to cover `box` and centred, cropping the excess.
void albumPaintCover(QPainter& p, const QRectF& box, const QImage& picture)
{
    // A 400 by 200 picture in a 100 by 100 box scales to 200 by 100 and starts 50 left of the box.
    // The overhang is not cut here, so the caller must have set a clip.
    const QSizeF scaled = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF(box.center() - QPointF(scaled.width(), scaled.height()) / 2, scaled), picture);
}

void albumPaintTile(QPainter& p, const QRectF& box, const ChatMessage& message, const KestuSkin& skin)
{
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(box, kAlbumTileRadius, kAlbumTileRadius);
    // Intersecting keeps the clip the caller has already set; replacing it would let the corner
    // tiles paint over the mosaic's rounded top.
    p.setClipPath(clip, Qt::IntersectClip);
    p.fillRect(box, withOpacity(skin.text, 0.08));
    if (message.has_attachment()) {
        // A null picture means there is none to draw yet, and an icon takes its place. The row
        // repaints when `linkPictures()` signals `ready`, which brings this lookup round again.
        const QImage picture = linkPictures().picture(albumMediaPath(message.attachment()));
        const bool video = mediaKindOf(message.attachment()) == MediaKind::video;
        if (!picture.isNull())
            albumPaintCover(p, box, picture);
        else
            paintIcon(p, video ? kAlbumVideoIcon : kAlbumImageIcon, box, 26, withOpacity(skin.subtext, 0.7));
        if (video) {
            const QRectF mark(box.center() - QPointF(18, 18), QSizeF(36, 36));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 0x73));
            p.drawEllipse(mark);
            paintIcon(p, Icon{0xe037}, mark, 24, Qt::white);
        }
    }
    p.restore();
}

// Three corners are rounded and one bottom corner is square; which one depends on the side the
// album stands on.
QPainterPath albumFramePath(const QRectF& r, double radius, bool onRight)
{
    BubbleCorners corners{radius, radius, onRight ? radius : 0, onRight ? 0 : radius};
    return cornersPath(r, corners);
}

class AlbumRow final : public ListRow {
public:
    explicit AlbumRow(const AlbumRowArgs& a)
        : _args(a)
        , _target(albumTarget(a.messages))
        , _caption(albumCaption(a.messages))
    {
        // A message without an attachment id lands in neither list and can add only its text to
        // the album. One with an id but no attachment data is not griddable, so it becomes a file
        // line.
        for (const auto& m : a.messages) {
            if (griddable(m))
                _media.push_back(m);
            else if (m.attachment_id() != 0)
                _files.push_back(m);
        }
        // In a channel even one's own album stands on the left.
        _onRight = a.mine && !a.channel;
        _framed = albumFramed(a.messages, a.showSenders);
        // The row has no widget to take a skin from yet, so these inks are provisional; `paint`
        // builds the caption again if its skin differs.
        if (!_caption.isEmpty())
            makeCaption(skinOf(nullptr).text, skinOf(nullptr).accentText);
        // The signal's path is ignored, so any arriving picture repaints the row, whether or not
        // it belongs to this album.
        QObject::connect(&linkPictures(), &LinkPictures::ready, &_context, [this](const QString&) {
            if (host())
                host()->repaint(this);
        });
    }

    RowKind kind() const override { return RowKind::album; }

    // Walks a running `y` from top to bottom and stores where each part begins. A new part has to
    // be added here and in `paint` together, or the parts below it will be drawn in the wrong
    // place.
    int measure(int width) override
    {
        _rowWidth = width;
        // The frame's pads are taken off even when there is no frame, so framed and unframed
        // albums get equally wide mosaics. The floor of 40 keeps a very narrow list from giving a
        // negative width.
        _w = std::clamp(double(width) - 2 * kRowMargin - 2 * kAlbumFramePad, 40.0, kAlbumWidth);
        std::vector<double> aspects;
        for (const auto& m : _media)
            aspects.push_back(m.has_attachment() ? mosaicAspect(m.attachment().width(), m.attachment().height()) : 1.0);
        // Stays 0 when the album has no tiles or its group id yields no group.
        int layout = 0;
        if (!_media.empty()) {
            if (auto group = albumGroup(_media.front().group_id()))
                layout = group->layout;
        }
        _mosaic = mosaicLayout(aspects, layout, _w);
        double y = 4;
        if (_args.senderName)
            y += kAlbumSenderHeight;
        _frameTop = y;
        const double pad = _framed ? kAlbumFramePad : 0;
        y += pad;
        _mosaicTop = y;
        y += _mosaic.height;
        _captionTop = y;
        if (_text) {
            // The text must be laid out at this width before its height is read. `paint` starts it
            // half a pad down, so a text 20 high takes 28, with 4 above and 4 below.
            _text->layout(_w - 2 * kAlbumCaptionPad);
            y += kAlbumCaptionPad + _text->size().height();
        }
        _filesTop = y + (_files.empty() ? 0 : kAlbumFileGap);
        // There is one gap fewer than there are files: two files take 2 * (40 + 6) - 6 = 86.
        if (!_files.empty())
            y = _filesTop + double(_files.size()) * (kAlbumFileHeight + kAlbumFileGap) - kAlbumFileGap;
        y += 2;
        _timeTop = y;
        y += kAlbumTimeHeight + pad;
        _frameBottom = y;
        // The chips are those of the target message alone, and they start below `_frameBottom`,
        // outside the frame.
        _reactions = ReactionFlow{reactionChips(_target)};
        if (!_reactions.chips.empty()) {
            _reactionsTop = y + 4;
            y = _reactionsTop + _reactions.size(_w).height();
        }
        // Rounded up so that a fractional layout is not cut off at the bottom.
        return std::max(1, int(std::ceil(y + 4)));
    }

    // A right-hand album is placed by counting back from the right margin. The pads count only
    // when framed, so the outer edge meets the margin in both cases.
    double left() const
    {
        const double total = _w + (_framed ? 2 * kAlbumFramePad : 0);
        return _onRight ? _rowWidth - kRowMargin - total : kRowMargin;
    }

    QRectF frameRect() const
    {
        return QRectF(left(), _frameTop, _w + (_framed ? 2 * kAlbumFramePad : 0), _frameBottom - _frameTop);
    }

    void paint(QPainter& p, const QRect& box, const RowPaint& state) override
    {
        // Positions from another width would misplace everything, so the layout is redone. The
        // height it returns is dropped here, so this does not change the row's own height.
        if (box.width() != _rowWidth)
            measure(box.width());
        const KestuSkin& skin = *state.skin;
        p.save();
        // From here on coordinates are local to the row, the same ones `hitTest` and `tap`
        // receive.
        p.translate(box.topLeft());
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = frameRect();
        const double x0 = frame.left() + (_framed ? kAlbumFramePad : 0);
        if (_args.senderName) {
            p.setFont(bubbleFont(12, 700));
            p.setPen(_args.roleColor ? QColor::fromRgb(*_args.roleColor) : skin.accentText);
            // The name starts 22 in: 18 for the avatar and a gap of 4.
            const QRectF line(frame.left() + 22, 4, _w - 22, kAlbumSenderHeight - 4);
            paintAvatar(p, QRectF(frame.left(), 4, 18, 18), *_args.senderName, _args.avatarId);
            p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(p.font()).elidedText(*_args.senderName, Qt::ElideRight, line.width()));
        }
        const bool selected = _args.controller && _args.controller->isSelected(_target.id());
        if (_framed) {
            const QPainterPath path = albumFramePath(frame, skin.radius, _onRight);
            if (_onRight) {
                QLinearGradient g(frame.topLeft(), frame.bottomLeft());
                g.setColorAt(0, skin.mineGradient[0]);
                g.setColorAt(1, skin.mineGradient[1]);
                p.fillPath(path, g);
            } else {
                p.fillPath(path, skin.theirBubble);
            }
            p.setPen(QPen(skin.hairline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
        // The mosaic: rounded top corners, square bottom ones.
        {
            p.save();
            const QRectF area(x0, _mosaicTop, _w, _mosaic.height);
            BubbleCorners top{skin.radius, skin.radius, 0, 0};
            p.setClipPath(cornersPath(area, top), Qt::IntersectClip);
            for (const MosaicTile& tile : _mosaic.tiles) {
                // Skips a tile that has no message behind it; `tileAt` makes the same check before
                // it indexes.
                if (tile.index < 0 || std::size_t(tile.index) >= _media.size())
                    continue;
                albumPaintTile(p, QRectF(x0 + tile.x, _mosaicTop + tile.y, tile.width, tile.height),
                               _media[std::size_t(tile.index)], skin);
            }
            p.restore();
        }
        // The inks of a message bubble on either side: the skin keeps its text
        // colours legible on its own bubble too, where white vanishes on a
        // light skin's pale one.
        const QColor textColor = skin.text;
        // The colours are fixed when the caption is built, so a change of skin needs a new one.
        // The new text has no layout yet and gets the width used in `measure`.
        if (_text && (_captionInk != skin.text || _captionLinkInk != skin.accentText)) {
            makeCaption(skin.text, skin.accentText);
            _text->layout(_w - 2 * kAlbumCaptionPad);
        }
        if (_text) {
            const QPointF at(x0 + kAlbumCaptionPad, _captionTop + kAlbumCaptionPad / 2);
            // Painted before the text so that the tint lies behind the letters. An empty or
            // reversed range draws nothing.
            if (_selection.second > _selection.first) {
                QColor tint = skin.accent;
                tint.setAlphaF(0.35f);
                for (const QRectF& r : _text->rangeRects(_selection.first, _selection.second))
                    p.fillRect(r.translated(at), tint);
            }
            _textTopLeft = at;
            _text->paint(p, at);
        }
        for (std::size_t i = 0; i < _files.size(); ++i) {
            const QRectF r(x0, _filesTop + double(i) * (kAlbumFileHeight + kAlbumFileGap), _w, kAlbumFileHeight);
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(textColor, 0.1));
            p.drawRoundedRect(r, 8, 8);
            paintIcon(p, kAlbumFileIcon, QRectF(r.left() + 6, r.top(), 28, r.height()), 22, textColor);
            p.setPen(textColor);
            p.setFont(bubbleFont(13));
            const Attachment& a = _files[i].attachment();
            p.drawText(r.adjusted(40, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(p.font()).elidedText(QString::fromStdString(a.filename()), Qt::ElideMiddle,
                                                          r.width() - 48));
        }
        p.setFont(bubbleFont(11));
        p.setPen(skin.subtext);
        // The album shows one time, that of its first message, even when another message is its
        // target.
        p.drawText(QRectF(x0, _timeTop, _w - 6, kAlbumTimeHeight), Qt::AlignRight | Qt::AlignVCenter,
                   bubbleTime(_args.messages.front().sent_at()));
        if (!_reactions.chips.empty())
            _reactions.paint(p, QPointF(x0, _reactionsTop), _w, skin);
        // The veil spans the full row width, not just the frame. It ends at `_frameBottom` + 2,
        // above the reaction chips, which start at + 4.
        if (selected) {
            QColor veil = skin.accent;
            veil.setAlphaF(0.18f);
            p.fillRect(QRectF(0, 0, _rowWidth, _frameBottom + 2), veil);
        }
        p.restore();
    }

    // Only the horizontal range can miss. A point beside the tiles still hits the album with item
    // -1, so the caption, the files and the empty space all count as the row. Tile boxes come from
    // the last `measure`, not from `width`.
    std::optional<RowHit> hitTest(QPoint local, int width) const override
    {
        if (local.x() < 0 || local.x() >= width)
            return std::nullopt;
        int item = -1;
        const QRectF frame = frameRect();
        const double x0 = frame.left() + (_framed ? kAlbumFramePad : 0);
        for (const MosaicTile& tile : _mosaic.tiles) {
            if (QRectF(x0 + tile.x, _mosaicTop + tile.y, tile.width, tile.height).contains(local))
                item = tile.index;
        }
        return RowHit{RowKind::album, _target.id(), 0, item};
    }

    // The media message under `local`, if any.
    const ChatMessage* tileAt(QPoint local, int width) const
    {
        const auto hit = hitTest(local, width);
        if (!hit || hit->item < 0 || std::size_t(hit->item) >= _media.size())
            return nullptr;
        return &_media[std::size_t(hit->item)];
    }

    // Returns false when the point is on no tile or no gallery hook is set, which leaves the tap
    // unhandled. Selection mode comes first, so a tile does not open while the chat is selecting.
    bool tap(QPoint local, int width, QWidget* view) override
    {
        // While the chat selects, a tap selects the album through its target.
        if (_args.controller && _args.controller->selecting()) {
            _args.controller->toggleSelected(_target.id());
            return true;
        }
        const ChatMessage* tile = tileAt(local, width);
        if (!tile || !tile->has_attachment() || !attachmentViewHooks().openGallery)
            return false;
        // The gallery runs over the chat's media, starting at this tile.
        std::vector<Attachment> around;
        // Without a controller the list stays empty and `galleryFor` has only the tapped
        // attachment to work with.
        if (_args.controller)
            around = _args.controller->galleryMedia();
        auto [gallery, start] = galleryFor(tile->attachment(), around);
        MediaSource source;
        source.senderId = tile->sender_id();
        source.chatId = tile->chat_id();
        source.messageId = tile->id();
        if (_args.controller)
            source.senderName = _args.controller->nameFor(*tile).value_or(QString());
        attachmentViewHooks().openGallery(view, gallery, start, source);
        return true;
    }

    bool handAt(QPoint local, int width) const override { return tileAt(local, width) != nullptr; }

    // The caption is the album's selectable text.
    std::optional<int> textCursorAt(QPoint local, int) const override
    {
        if (!_text)
            return std::nullopt;
        // `_text` counts from its own top left corner, so the caption's place in the row is
        // subtracted first.
        return _text->cursorAt(QPointF(local) - captionTopLeft());
    }
    bool onText(QPoint local, int) const override
    {
        return _text && QRectF(captionTopLeft(), _text->size()).contains(local);
    }
    int textLength() const override { return _text ? _text->cursorEnd() : 0; }
    void setTextSelection(int from, int to) override
    {
        _selection = {from, to};
        if (host())
            host()->repaint(this);
    }
    QString textRange(int from, int to) const override { return _text ? _text->plainRange(from, to) : QString(); }

private:
    // Must give the same point at which `paint` draws the caption; otherwise the cursor and text
    // hits would be offset from the visible letters.
    QPointF captionTopLeft() const
    {
        const QRectF frame = frameRect();
        return QPointF(frame.left() + (_framed ? kAlbumFramePad : 0) + kAlbumCaptionPad,
                       _captionTop + kAlbumCaptionPad / 2);
    }

    AlbumRowArgs _args;
    ChatMessage _target;
    QString _caption;
    std::vector<ChatMessage> _media;
    std::vector<ChatMessage> _files;
    bool _onRight = false;
    bool _framed = true;
    // Replaces the whole text object, and with it any layout. The caller has to lay it out before
    // reading its size or painting; after the constructor, `measure` does that.
    void makeCaption(const QColor& ink, const QColor& linkInk)
    {
        LinkedTextStyle style;
        style.font = bubbleFont(15);
        style.color = ink;
        style.linkColor = linkInk;
        _text = std::make_unique<LinkedText>(_caption, style);
        _captionInk = ink;
        _captionLinkInk = linkInk;
    }

    std::unique_ptr<LinkedText> _text;
    QColor _captionInk, _captionLinkInk;
    int _rowWidth = 0;
    double _w = kAlbumWidth;
    MosaicLayout _mosaic;
    double _frameTop = 0, _mosaicTop = 0, _captionTop = 0, _filesTop = 0, _timeTop = 0, _frameBottom = 0;
    double _reactionsTop = 0;
    ReactionFlow _reactions;
    std::pair<int, int> _selection{0, 0};
    mutable QPointF _textTopLeft;
    // Receiver of the `ready` connection, so the connection ends with the row and the lambda
    // cannot run on a dead `this`. Being declared last, it is destroyed before the other members.
    QObject _context;
};

// --- the album on its way ---

class PendingAlbumRow final : public ListRow {
public:
    explicit PendingAlbumRow(const PendingRowArgs& a)
        : _args(a)
    {
        // Previews are decoded once, here, so that painting only draws them.
        for (const auto& item : a.items) {
            QImage preview;
            if (item->previewBytes && !item->previewBytes->isEmpty()) {
                QBuffer buffer;
                buffer.setData(*item->previewBytes);
                QImageReader reader(&buffer);
                const QSize size = reader.size();
                // Scaling while decoding avoids holding a full-size image: 4000 by 3000 becomes
                // 320 by 240. A very flat picture such as 4000 by 10 would round to height 0,
                // hence the minimum of 1.
                if (size.isValid() && size.width() > 320)
                    reader.setScaledSize(QSize(320, std::max(1, size.height() * 320 / size.width())));
                preview = reader.read();
            }
            // A null image is stored too when there are no bytes or decoding fails, because
            // `paint` uses one index for both previews and items.
            _previews.push_back(preview);
        }
    }

    RowKind kind() const override { return RowKind::pending; }
    // Status and progress are read from the sends at each measure and paint.
    bool refresh() override { return true; }

    // One failed item makes the whole album count as failed.
    bool failed() const
    {
        return std::any_of(_args.items.begin(), _args.items.end(),
                           [](const auto& item) { return item->status == PendingStatus::failed; });
    }
    double progress() const
    {
        if (_args.items.empty())
            return 0;
        double sum = 0;
        // An item that has its attachment id counts as complete, and one without a reported value
        // as 0. Three items, one complete, one at 0.5 and one silent, give 1.5 / 3 = 0.5.
        for (const auto& item : _args.items)
            sum += item->attachmentId ? 1.0 : std::clamp(item->progress.value_or(0.0), 0.0, 1.0);
        return sum / double(_args.items.size());
    }

    int measure(int width) override
    {
        _rowWidth = width;
        // The 8 is the bubble's padding, 4 on either side of the mosaic.
        _w = std::clamp(double(width) - 2 * kRowMargin - 8, 0.0, kAlbumWidth);
        std::vector<double> aspects;
        // Shapes are assumed from the kind alone, 16:9 for a video and square for the rest, so the
        // mosaic may change once the sent album is laid out from real sizes.
        for (const auto& item : _args.items)
            aspects.push_back(item->kind == MediaKind::video ? 16.0 / 9.0 : 1.0);
        int layout = 0;
        if (!_args.items.empty()) {
            if (auto group = albumGroup(_args.items.front()->groupId.toStdString()))
                layout = group->layout;
        }
        _mosaic = mosaicLayout(aspects, layout, _w);
        double h = 4 + 4 + _mosaic.height;
        if (!_args.items.empty() && !_args.items.front()->text.isEmpty())
            h += 24;
        // The buttons need 40 where the progress line needs 8, so failing makes the row 32 taller
        // and calls for a new measure. With a mosaic of 200 and a caption, the row is 244 high
        // while running and 276 when failed.
        h += failed() ? 40 : 8;
        _height = h + 4;
        return std::max(1, int(std::ceil(_height)));
    }

    // Leaves 4 free above and below, and is valid only after `measure` has set `_height`.
    QRectF bubbleRect() const { return QRectF(_rowWidth - kRowMargin - _w - 8, 4, _w + 8, _height - 8); }

    void paint(QPainter& p, const QRect& box, const RowPaint& state) override
    {
        if (box.width() != _rowWidth)
            measure(box.width());
        const KestuSkin& skin = *state.skin;
        p.save();
        p.translate(box.topLeft());
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bubble = bubbleRect();
        p.setPen(Qt::NoPen);
        p.setBrush(skin.accent);
        p.drawRoundedRect(bubble, skin.radius, skin.radius);
        // What stands on the accent fill takes the colour made for it: a
        // matte dark skin's accent is pale, and white would vanish there.
        const QColor onFill = skin.onPrimary();
        const QPointF origin = bubble.topLeft() + QPointF(4, 4);
        for (const MosaicTile& tile : _mosaic.tiles) {
            const QRectF r(origin.x() + tile.x, origin.y() + tile.y, tile.width, tile.height);
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(r, kAlbumTileRadius, kAlbumTileRadius);
            p.setClipPath(clip, Qt::IntersectClip);
            p.fillRect(r, skin.inset);
            const auto& item = _args.items[std::size_t(tile.index)];
            const QImage& preview = _previews[std::size_t(tile.index)];
            if (!preview.isNull())
                albumPaintCover(p, r, preview);
            else
                paintIcon(p, item->kind == MediaKind::video ? kAlbumVideoIcon : kAlbumImageIcon, r, 26, skin.subtext);
            p.restore();
        }
        double y = origin.y() + _mosaic.height + 4;
        if (!_args.items.front()->text.isEmpty()) {
            p.setPen(onFill);
            p.setFont(bubbleFont(14));
            p.drawText(QRectF(origin.x() + 4, y, _w - 8, 20), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(p.font()).elidedText(_args.items.front()->text, Qt::ElideRight, _w - 8));
            y += 24;
        }
        if (failed()) {
            // Delete ends 8 from the bubble's right edge, and retry sits 4 to its left. Both boxes
            // are kept in row coordinates for `tap` and `handAt`. When a retry is not possible its
            // box is left empty, while delete remains.
            _deleteBox = QRectF(bubble.right() - 40, y, 32, 32);
            _retryBox = pendingAlbumRetryable(_args.items) ? QRectF(bubble.right() - 76, y, 32, 32) : QRectF();
            paintIcon(p, kAlbumDeleteIcon, _deleteBox, 22, onFill);
            if (!_retryBox.isEmpty())
                paintIcon(p, kAlbumRetryIcon, _retryBox, 22, onFill);
        } else {
            // Clears boxes left from an earlier failure, so that taps no longer reach buttons that
            // are not drawn.
            _deleteBox = _retryBox = {};
            const QRectF track(origin.x(), y + 2, _w, 2);
            p.fillRect(track, withOpacity(onFill, 0.25));
            const double value = progress();
            // Both ends go to the moving piece: at 0 nothing has been reported, and at 1 the
            // uploads are complete but the album is still pending.
            if (value > 0 && value < 1) {
                p.fillRect(QRectF(track.left(), track.top(), track.width() * value, 2), onFill);
            } else {
                // Running without a value: a short piece moving on the paint clock.
                const double phase = double(state.nowMs % 1200) / 1200.0;
                // The piece is a quarter of the track and travels over the other three quarters
                // every 1200 ms. At 600 ms the phase is 0.5, so it covers 37.5% to 62.5%.
                p.fillRect(QRectF(track.left() + track.width() * phase * 0.75, track.top(), track.width() * 0.25, 2),
                           onFill);
                // Each frame asks for the next; without this the piece would stand still. A bar
                // with a real value does not request repaints.
                if (host())
                    host()->repaint(this);
            }
        }
        p.restore();
    }

    std::optional<RowHit> hitTest(QPoint local, int width) const override
    {
        if (local.x() < 0 || local.x() >= width || _args.items.empty())
            return std::nullopt;
        // The message id is 0 here, so the row is identified by the client id of its first item.
        return RowHit{RowKind::pending, 0, _args.items.front()->clientMsgId, -1};
    }

    bool tap(QPoint local, int, QWidget*) override
    {
        if (_args.items.empty() || !_args.controller)
            return false;
        auto first = _args.items.front();
        // Both boxes are empty until a failed state has been painted, so earlier taps fall
        // through. Either action is given the first item to stand for the album.
        if (!_retryBox.isEmpty() && _retryBox.contains(local)) {
            auto retrying = _args.controller->retryPending(first);
            runLogged(std::move(retrying), QStringLiteral("retry album"));
            return true;
        }
        if (!_deleteBox.isEmpty() && _deleteBox.contains(local)) {
            _args.controller->removePending(first);
            return true;
        }
        return false;
    }

    bool handAt(QPoint local, int) const override
    {
        return (!_retryBox.isEmpty() && _retryBox.contains(local)) || (!_deleteBox.isEmpty() && _deleteBox.contains(local));
    }

    // Tests and scenes: where the buttons are after the last paint.
    QRectF retryBox() const { return _retryBox; }
    QRectF deleteBox() const { return _deleteBox; }

private:
    PendingRowArgs _args;
    std::vector<QImage> _previews;
    int _rowWidth = 0;
    double _w = kAlbumWidth;
    double _height = 0;
    MosaicLayout _mosaic;
    QRectF _retryBox;
    QRectF _deleteBox;
};

}  // namespace

// The id alone is not enough, since the kind is read from the attachment data.
bool griddable(const ChatMessage& message)
{
    if (message.attachment_id() == 0 || !message.has_attachment())
        return false;
    const auto kind = mediaKindOf(message.attachment());
    return kind == MediaKind::image || kind == MediaKind::gif || kind == MediaKind::video;
}

// Picks the first message with text, or the first of all when none has any. The list must not be
// empty, and the result refers into it, so a caller that outlives the list needs a copy, as
// `AlbumRow` makes.
const ChatMessage& albumTarget(const std::vector<ChatMessage>& messages)
{
    for (const auto& m : messages) {
        if (!m.text().empty())
            return m;
    }
    return messages.front();
}

// Follows the same search as `albumTarget`, so the caption shown belongs to the target. Text in
// later messages is not shown.
QString albumCaption(const std::vector<ChatMessage>& messages)
{
    for (const auto& m : messages) {
        if (!m.text().empty())
            return QString::fromStdString(m.text());
    }
    return {};
}

// Only an album of nothing but tiles, with no caption and no senders shown, goes without a frame.
bool albumFramed(const std::vector<ChatMessage>& messages, bool notPersonal)
{
    if (notPersonal || !albumCaption(messages).isEmpty())
        return true;
    return std::any_of(messages.begin(), messages.end(),
                       [](const ChatMessage& m) { return m.attachment_id() != 0 && !griddable(m); });
}

// A retry needs the full set: if the group's count is 4 and one item was removed, the remaining 3
// cannot be retried.
bool pendingAlbumRetryable(const std::vector<std::shared_ptr<PendingMessage>>& items)
{
    if (items.empty())
        return false;
    const auto group = albumGroup(items.front()->groupId.toStdString());
    // A plain group of items has no count to miss one from.
    return !group || int(items.size()) == group->count;
}

std::unique_ptr<ListRow> makeAlbumRow(const AlbumRowArgs& args)
{
    // An `AlbumRow` takes its target and its time from the first message without checking, so an
    // empty list must not reach it.
    if (args.messages.empty())
        return makePlainAlbumRow(args);
    return std::make_unique<AlbumRow>(args);
}

std::unique_ptr<ListRow> makePendingAlbumRow(const PendingRowArgs& args)
{
    // `PendingAlbumRow::paint` reads the first item's text unchecked, so this test is its
    // guarantee that one exists.
    if (args.items.empty())
        return makePlainPendingRow(args);
    return std::make_unique<PendingAlbumRow>(args);
}

}  // namespace kestu
