// The studio's strip of the newest photos and videos of the photo library: one
// line of tiles, a tap hands the file over.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/media_pick/photo_library.h"

namespace kestu {

class RecentStrip : public QWidget {
public:
    static constexpr int kHeight = 56;
    static constexpr int kTile = 56;
    static constexpr int kGap = 6;
    static constexpr int kCount = 20;
    // Each ask of the library.
    static constexpr int kLimitMs = 10'000;

    RecentStrip(std::function<void(const QString& file)> onPick, bool videosOnly, QWidget* parent = nullptr);

    // Loads again (once shown) when it changes.
    void setVideosOnly(bool videosOnly);
    bool videosOnly() const { return _videosOnly; }
    const std::vector<GalleryAsset>& assets() const { return _assets; }
    bool hasThumbnail(const QString& assetId) const { return _thumbnails.count(assetId) != 0; }
    QRect tileRect(int index) const;
    QSize sizeHint() const override { return {320, kHeight}; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _thumbnail(GalleryAsset asset, int generation);
    QCoro::Task<void> _pick(GalleryAsset asset);

    std::function<void(const QString&)> _onPick;
    bool _videosOnly;
    bool _shownOnce = false;
    int _generation = 0;
    int _offset = 0;  // scrolled, px
    std::vector<GalleryAsset> _assets;
    std::map<QString, QImage> _thumbnails;
};

}  // namespace kestu
