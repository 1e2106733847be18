/*
 * Fills a scrolling row of square tiles from the photo library and hands over the file of the tile
 * that was clicked. The first show starts _load, which asks for access, finds the album marked as
 * holding everything, takes its first page and starts one _thumbnail per asset; a tile is a pale
 * square until its picture arrives. These steps are coroutines that can outlive the widget, so
 * they hold a QPointer and test it after a wait. The loading ones also compare _generation, which
 * tells a current result from an outdated one.
 */
#include "app/studio/recent_strip.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>

#include "app/core/async.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

RecentStrip::RecentStrip(std::function<void(const QString&)> onPick, bool videosOnly, QWidget* parent)
    : QWidget(parent)
    , _onPick(std::move(onPick))
    , _videosOnly(videosOnly)
{
    setObjectName(QStringLiteral("recentStrip"));
    followSkin(this);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RecentStrip::setVideosOnly(bool videosOnly)
{
    if (videosOnly == _videosOnly)
        return;
    _videosOnly = videosOnly;
    // Before the first show the new kind is only kept; showEvent then loads with it.
    if (_shownOnce)
        runLogged(_load(), QStringLiteral("recent strip"));
}

void RecentStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_shownOnce)
        return;
    _shownOnce = true;
    runLogged(_load(), QStringLiteral("recent strip"));
}

QCoro::Task<void> RecentStrip::_load()
{
    // Raised before the first wait, so that a load or thumbnail started earlier finds its number
    // outdated and drops its result.
    const int generation = ++_generation;
    const GalleryType type = _videosOnly ? GalleryType::videos : GalleryType::all;
    QPointer<RecentStrip> self(this);
    std::vector<GalleryAsset> found;
    // An unreadable library, a refusal or a library that does not answer
    // leaves the strip as it was.
    try {
        auto asking = within(futureOf(photoLibrary().requestAccess(type)), kLimitMs);
        if (!co_await asking || !self)
            co_return;
        auto listing = within(futureOf(photoLibrary().albums(type, true)), kLimitMs);
        const std::vector<GalleryAlbum> albums = co_await listing;
        if (!self)
            co_return;
        const auto all = std::find_if(albums.begin(), albums.end(), [](const GalleryAlbum& album) { return album.all; });
        if (all == albums.end())
            co_return;
        auto paging = within(futureOf(photoLibrary().assets(*all, type, 0, kCount)), kLimitMs);
        found = co_await paging;
    } catch (...) {
        co_return;
    }
    // self is tested first: with the widget gone, the other two conditions would read a deleted
    // object.
    if (!self || generation != _generation || !isVisible())
        co_return;
    _assets = std::move(found);
    _thumbnails.clear();
    _offset = 0;
    for (const GalleryAsset& asset : _assets)
        runLogged(_thumbnail(asset, generation), QStringLiteral("recent strip"));
    update();
}

// The asset comes by value: the coroutine keeps its own copy while a later load replaces _assets.
QCoro::Task<void> RecentStrip::_thumbnail(GalleryAsset asset, int generation)
{
    QPointer<RecentStrip> self(this);
    auto making = within(futureOf(photoLibrary().thumbnail(asset, QSize(150, 150))), kLimitMs);
    const QImage picture = co_await making;
    if (!self || generation != _generation || picture.isNull())
        co_return;
    // Thumbnails may arrive in any order, so they are kept by asset id, which paintEvent looks up,
    // and not by position.
    _thumbnails[asset.id] = picture;
    update();
}

QCoro::Task<void> RecentStrip::_pick(GalleryAsset asset)
{
    QPointer<RecentStrip> self(this);
    auto finding = photoLibrary().fileOf(asset);
    const std::optional<QString> file = co_await finding;
    if (self && file && _onPick)
        _onPick(*file);
}

// In widget coordinates, scroll included: tile 3 at an offset of 40 starts at 3 * 62 - 40 = 146.
QRect RecentStrip::tileRect(int index) const
{
    return {index * (kTile + kGap) - _offset, 0, kTile, kTile};
}

void RecentStrip::paintEvent(QPaintEvent*)
{
    if (_assets.empty())
        return;
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor placeholder = skin.text;
    placeholder.setAlphaF(0.08);
    for (int i = 0; i < int(_assets.size()); ++i) {
        const QRect tile = tileRect(i);
        if (!tile.intersects(rect()))
            continue;
        QPainterPath corners;
        corners.addRoundedRect(QRectF(tile), 8, 8);
        painter.save();
        painter.setClipPath(corners);
        const auto thumbnail = _thumbnails.find(_assets[std::size_t(i)].id);
        if (thumbnail == _thumbnails.end()) {
            painter.fillRect(tile, placeholder);
        } else {
            // Cropped to fill the square tile.
            const QImage& picture = thumbnail->second;
            // The size at which the picture just covers the tile; source is the middle part in the
            // picture's own pixels. A 150 x 100 picture covers 56 x 56 at 84 x 56, so source
            // starts at x = 14 * 150 / 84 = 25 and is 100 x 100.
            const QSize cover = picture.size().scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF source((cover.width() - tile.width()) / 2.0 * picture.width() / cover.width(),
                                (cover.height() - tile.height()) / 2.0 * picture.height() / cover.height(),
                                tile.width() * double(picture.width()) / cover.width(),
                                tile.height() * double(picture.height()) / cover.height());
            painter.drawImage(QRectF(tile), picture, source);
        }
        painter.restore();
        if (_assets[std::size_t(i)].video)
            paintIcon(painter, Icons::videocam, QRectF(tile.right() - 19, tile.bottom() - 17, 16, 14), 14, Qt::white);
    }
}

void RecentStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Tiles do not overlap, so the first match is the only one; a release in a gap picks nothing.
    for (int i = 0; i < int(_assets.size()); ++i) {
        if (tileRect(i).contains(event->position().toPoint())) {
            runLogged(_pick(_assets[std::size_t(i)]), QStringLiteral("recent strip"));
            return;
        }
    }
}

void RecentStrip::wheelEvent(QWheelEvent* event)
{
    // The last tile has no gap after it: 20 tiles take 20 * 62 - 6 = 1234 px, which leaves 914 to
    // scroll in a strip 320 wide. Without tiles the length is -6, and the max keeps the clamp's
    // upper bound at 0.
    const int length = int(_assets.size()) * (kTile + kGap) - kGap;
    const int room = std::max(0, length - width());
    const QPoint delta = event->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    _offset = std::clamp(_offset - step / 2, 0, room);
    update();
    event->accept();
}

}  // namespace kestu
