// The pictures of a post card laid out as one block: a mosaic of up to four
// cells (the last with "+N"), a roll of one picture per width with arrows and
// dots, a film strip of 260 × 190 frames, a landscape picture, or a pager of
// whole pictures. Each tile loads only while on screen; a click opens the
// gallery at that tile, unless it was the start of a double click.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "app/media_views/cached_image.h"
#include "app/media_views/media_source.h"
#include "kestu_media.pb.h"

namespace kestu {

class CachedImageWidget;
struct CachedImageParams;

class PostTiles : public QWidget {
    Q_OBJECT
public:
    enum class Mode { mosaic, roll, film, landscape, pager };
    static constexpr int filmHeight = 190;
    static constexpr int filmWidth = 260;
    static constexpr int filmGap = 12;
    static constexpr int pagerHeight = 340;
    static constexpr int radius = 12;

    // `local` makes the tile of an attachment that is a local file (a
    // composer's preview); such a tile opens no gallery and gets no play mark.
    using LocalTile = std::function<QWidget*(const Attachment& attachment, ImageFit fit, QWidget* parent)>;

    PostTiles(Mode mode, std::vector<Attachment> items, int templateId, MediaSource source,
              ValueNotifier<bool>* feedMuted, QWidget* parent = nullptr, LocalTile local = {});

    // The run the gallery opens over (the tiles' own items at first).
    void setGallery(std::vector<Attachment> gallery) { _gallery = std::move(gallery); }

    Mode mode() const { return _mode; }
    int count() const { return int(_items.size()); }
    int page() const { return _page; }
    double filmOffset() const { return _filmOffset; }
    void goToPage(int page);
    void scrollFilm(double dx);
    // Whether the arrow keys turn it: a roll, pager or film strip of more than one.
    bool takesKeys() const;
    // One page (or one frame of the strip) on; false at the end.
    bool stepBy(int step);
    // Where tile `index` stands, in this widget; empty when not shown.
    QRect tileRect(int index) const;
    // "+N" over a tile (0: none).
    int moreOn(int index) const;
    // A tile loaded from the server (not a local one).
    const CachedImageParams& tileParams(int index) const;
    // The tile's widget, local or not; null outside the shown tiles.
    QWidget* tileWidget(int index) const;
    bool isLocalTile(int index) const;
    // The gallery index a tap on tile `index` opens at.
    int galleryIndexOf(int index) const;
    // What the last tap opened (for tests: the gallery index), none yet.
    std::optional<int> openedAt() const { return _openedAt; }
    void tapTile(int index);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Which way on screen the next picture lies: 1 to the right, -1 to the left.
    int ahead() const { return isRightToLeft() ? -1 : 1; }
    void place();
    QRectF mediaRect(int width) const;
    int tileAt(QPointF at) const;

    Mode _mode;
    std::vector<Attachment> _items;
    std::vector<Attachment> _gallery;
    int _template;
    MediaSource _source;
    ValueNotifier<bool>* _feedMuted;
    QWidget* _clip = nullptr;
    QWidget* _chrome = nullptr;
    std::vector<QWidget*> _tiles;
    // The server's pictures; null where the tile is local.
    std::vector<CachedImageWidget*> _images;
    std::vector<QWidget*> _veils;
    int _page = 0;
    double _filmOffset = 0;
    std::optional<QPointF> _pressAt;
    double _dragFrom = 0;
    bool _dragged = false;
    Timer _openLater;
    std::optional<int> _openedAt;
};

}  // namespace kestu
