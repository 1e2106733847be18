// How albums and tracks are drawn: two colours from an album's title, the
// square cover (the picture, or a gradient with an album icon), the record
// sleeve with its grooves, year, artist, title and play button, and the small
// thumbnail of one track.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include "app/music/album_file.h"
#include "kestu_media.pb.h"

class QPainter;

namespace kestu {

class CachedImage;

// The same title always gives the same two opaque colours.
std::array<QColor, 2> sleeveColors(const QString& title);

// The grooves of a record over a `size` area; fainter and without label and
// hole when `dimmed` (a cover shows under them). The spacing of 3.2 is
// absolute, so a larger sleeve shows more grooves.
void paintGrooves(QPainter& painter, QSizeF size, bool dimmed);
// The radii of the grooves drawn for a width, outermost first.
std::vector<double> grooveRadii(double width);

class AlbumCover : public QWidget {
    Q_OBJECT
public:
    AlbumCover(AlbumCardData album, double side, double radius, bool full = false, QWidget* parent = nullptr);
    ~AlbumCover() override;
    // Paints the cover into `box` (also used by the sleeve).
    void paintInto(QPainter& painter, const QRectF& box) const;

Q_SIGNALS:
    // The picture arrived or changed.
    void changed();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AlbumCardData _album;
    double _radius;
    std::unique_ptr<CachedImage> _image;
};

class AlbumSleeve : public QWidget {
    Q_OBJECT
public:
    AlbumSleeve(AlbumCardData album, double side, bool playing = false, std::function<void()> onPlay = {},
                QWidget* parent = nullptr);
    ~AlbumSleeve() override;
    double unit() const { return _side / 250.0; }
    QRectF playButton() const;
    bool playing() const { return _playing; }
    void setPlaying(bool playing);
    // Draws the sleeve with its top left at `at` (a painted card in a list
    // keeps one sleeve that is never shown).
    void paintAt(QPainter& painter, QPointF at);

Q_SIGNALS:
    // The picture arrived or the play mark changed.
    void changed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintSleeve(QPainter& p) const;

    AlbumCardData _album;
    double _side;
    // The whole sleeve as last painted; drawn again until the cover changes.
    QPixmap _painted;
    bool _playing;
    std::function<void()> _onPlay;
    AlbumCover* _cover = nullptr;
};

class TrackThumb : public QWidget {
    Q_OBJECT
public:
    explicit TrackThumb(Attachment track, QWidget* parent = nullptr);
    ~TrackThumb() override;
    // Whether it asks the media cache for a picture at all.
    bool loadsPicture() const { return _image != nullptr; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Attachment _track;
    std::unique_ptr<CachedImage> _image;
};

}  // namespace kestu
