// The full-screen gallery over a run of attachments: pages with a swipe, the
// arrow keys or the arrows, zooms pictures, plays videos in place, offers the
// actions menu, and closes on Escape or a drag up or down. The video it was
// opened on tells how far it got.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "app/media_viewers/attachment_video.h"
#include "app/media_viewers/gallery_page.h"
#include "app/media_viewers/image_zoom.h"
#include "app/media_viewers/media_actions.h"
#include "kestu_media.pb.h"

namespace kestu {

class CachedImage;
class MediaOverlayButton;
class PagerArrows;
class QuickDoubleTap;

struct GalleryOptions {
    std::optional<MediaSource> source{};
    std::optional<std::int64_t> startAtMs{};
    // The feed's shared mute switch (true: muted), or none.
    ValueNotifier<bool>* feedMuted = nullptr;
};

// Shows the gallery over `context`'s window and completes when it has
// closed, with the position the start video reported (none for an empty
// list, which shows nothing).
QCoro::Task<std::optional<std::int64_t>> openMediaGallery(QWidget* context, std::vector<Attachment> items, int index,
                                                          GalleryOptions options = {});

// Opens the gallery and lets it run (a tap on a picture): nobody waits for it.
void showMediaGallery(QWidget* context, std::vector<Attachment> items, int index);

// The arrows over a pager: which show for a page of a run.
struct PagerArrowsShown {
    bool left = false;
    bool right = false;
};
PagerArrowsShown pagerArrowsFor(int index, int count);

// The page dots' colours: the current one opaque, the others at 45 %.
std::vector<double> pagerDotOpacities(int index, int count);

// A picture page: the full picture, fitted, drawn through the zoom when it is
// the current page.
class GalleryImage : public GalleryPage {
    Q_OBJECT
public:
    static constexpr double barClearance = 56;
    GalleryImage(Attachment attachment, const ZoomMatrix* matrix, bool active, QWidget* parent = nullptr);
    ~GalleryImage() override;
    void setActive(bool active) override;
    void tap(QPointF at) override;
    CachedImage& image() { return *_image; }
    QRectF pictureBox() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Attachment _attachment;
    const ZoomMatrix* _matrix;
    bool _active;
    std::unique_ptr<CachedImage> _image;
};

class MediaGallery : public QWidget {
    Q_OBJECT
public:
    static constexpr double closeDistance = 120;
    static constexpr double closeSpeed = 700;
    static constexpr double fadeDistance = 240;
    static constexpr int titleHeight = 56;

    MediaGallery(QWidget* window, std::vector<Attachment> items, int index, GalleryOptions options);
    ~MediaGallery() override;

    int index() const { return _index; }
    int count() const { return int(_items.size()); }
    double dragOffset() const { return _drag; }
    bool zoomed() const { return _zoomed; }
    ZoomMatrix& matrix() { return *_matrix; }
    ImageZoom& zoom() { return *_zoom; }
    PositionReport& report() { return *_report; }
    QString counterText() const;
    bool muteShown() const;
    QWidget* page(int index) const;
    QWidget* body() const { return _body; }
    MediaActionsButton* actionsButton() const { return _actions; }

    // Shows page `index` at once; ignored while zoomed or out of range.
    void go(int index);
    void onZoom(bool zoomed);
    // The vertical drag: adds `dy`; ends with a speed in px/s (true: closed).
    void dragBy(double dy);
    bool endDrag(double speed);
    void close();
    bool closed() const { return _closed; }

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Which way on screen the next page lies: 1 to the right, -1 to the left
    // (right to left).
    int ahead() const { return isRightToLeft() ? -1 : 1; }
    void syncPages();
    void layoutPages();
    void dropPages();
    GalleryPage* currentVideo() const;
    void bodyPress(QPointF at);
    void bodyMove(QPointF at);
    void bodyRelease(QPointF at);

    std::vector<Attachment> _items;
    int _start;
    int _index;
    GalleryOptions _options;
    ValueNotifier<QTransform>* _matrix;
    PositionReport* _report;
    ImageZoom* _zoom = nullptr;
    QuickDoubleTap* _videoTaps = nullptr;
    QWidget* _body = nullptr;
    MediaActionsButton* _actions = nullptr;
    MediaOverlayButton* _mute = nullptr;
    PagerArrows* _arrows = nullptr;
    std::vector<QPointer<QWidget>> _pages;
    double _drag = 0;
    double _swipe = 0;
    bool _zoomed = false;
    bool _closed = false;
    // The body's pointer: where it went down, which way it moves, its speed.
    std::optional<QPointF> _pressAt;
    QPointF _lastAt;
    std::int64_t _lastAtMs = 0;
    double _speedY = 0;
    double _speedX = 0;
    enum class Axis { none, vertical, horizontal, scrub } _axis = Axis::none;
    Timer _longPress;
};

}  // namespace kestu
