// The picture of a player in a window. Where the window offers OpenGL the
// player draws straight into it through mpv's render API; elsewhere (no
// OpenGL, an offscreen window) the software renderer draws it into an image.
// Whichever draws, the renderer is this view's while it lives and is freed
// for the next view when it goes; the player plays on meanwhile.
#pragma once

#include <functional>

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "app/playback/video_open.h"

namespace kestu {

class VideoSurfaceGl;

class VideoSurface : public QWidget {
    Q_OBJECT
public:
    enum class Drawing { software, openGl };

    VideoSurface(VideoPlayerPtr player, QWidget* parent = nullptr);
    ~VideoSurface() override;

    // Whether this window can have OpenGL views at all.
    static bool openGlOffered(const QWidget* window);
    Drawing drawing() const;
    const VideoPlayerPtr& player() const { return _player; }
    // Painted over the picture (in this view's coordinates), whichever draws it.
    void setOverlay(std::function<void(QPainter&)> overlay);
    // Paints again (the overlay changed).
    void refresh();
    // Changes every picture before it is drawn, which then always draws by
    // software; none: the pictures as they come.
    void setFrameFilter(std::function<void(QImage&)> filter);
    // The last picture of the software renderer; null while OpenGL draws.
    const QImage& frame() const { return _frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class VideoSurfaceGl;
    void onFrame();
    void dropOpenGl();

    VideoPlayerPtr _player;
    std::function<void(QPainter&)> _overlay;
    std::function<void(QImage&)> _filter;
    VideoSurfaceGl* _gl = nullptr;
    QImage _frame;
};

}  // namespace kestu
