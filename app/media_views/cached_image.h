// One picture of an attachment from the media cache: the original or the
// server's thumbnail, decoded on a worker at no more than the width it is
// drawn in device pixels (at most 4,096), with a quiet tile while it loads,
// a tap-to-retry tile when it fails, a new try when the server connection
// comes back, and, for pictures in lists, loading only while on screen
// through the cache's prefetch queue (withdrawn when scrolled away).
//
// CachedImage holds the state and paints into a box, so painted rows (the
// message list) and widgets (CachedImageWidget) share it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/media/media_cache.h"

class QPainter;
class QSvgRenderer;

namespace kestu {

class KestuSkin;
class VisibleMedia;

enum class ImageFit { cover, contain, fill };

struct CachedImageParams {
    std::uint64_t id = 0;
    std::uint64_t size = 0;
    MediaCategory category = MediaCategory::image;
    bool thumb = false;
    bool svg = false;
    bool whenVisible = false;
    // The thumbnail stands in while the original loads; loads only on screen.
    bool thumbFirst = false;
    // An already decoded or cached file is shown at once, before any queue.
    bool preferCached = false;
    std::optional<double> width;
    std::optional<double> height;
    ImageFit fit = ImageFit::cover;
    std::optional<int> cacheWidth;

    // What the picture is: a change of these loads it afresh.
    bool sameIdentity(const CachedImageParams& other) const
    {
        return id == other.id && size == other.size && category == other.category && thumb == other.thumb;
    }
    bool loadsOnlyOnScreen() const { return whenVisible || thumbFirst; }
};

// The width in pixels to decode at: `cacheWidth` when given; none (the
// picture's own size) for a thumbnail; else the drawn width (the screen's
// when none) times the pixel ratio, rounded and held to 1..4,096.
std::optional<int> cachedImageDecodeWidth(const CachedImageParams& params, double screenWidth, double pixelRatio);

// Decodes a file at most `width` pixels wide (height in proportion), never
// through a link; a null image when it cannot be read. Safe on any thread.
QImage decodeCachedPicture(const QString& path, std::optional<int> width);

class CachedImage : public QObject {
    Q_OBJECT
public:
    enum class State { idle, loading, shown, failed };
    static constexpr std::int64_t retryWaitMs = 20'000;
    static constexpr int maxDecodeWidth = 4096;

    explicit CachedImage(CachedImageParams params, QObject* parent = nullptr);
    ~CachedImage() override;

    const CachedImageParams& params() const { return _params; }
    // Takes a new set of parameters; only a change of identity or of the
    // loading mode loads again.
    void setParams(const CachedImageParams& params);
    // What stands in while loading or after a failure; none: the built-in tile.
    void setPlaceholder(std::function<void(QPainter&, const QRectF&, const KestuSkin&)> paint);
    // The screen's width and pixel ratio, for the decode width.
    void setScreen(double screenWidth, double pixelRatio);
    // From the on-screen watcher; only pictures that load only on screen care.
    void setOnScreen(bool onScreen);

    State state() const;
    bool onScreen() const { return _onScreen; }
    bool hasLoad() const { return _load.has_value(); }
    // The decoded frame (the old one while a new one decodes).
    const QImage& frame() const { return _frame; }
    std::optional<int> decodeWidth() const;

    void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const;
    // A tap: retries after a failure; true when it acted.
    bool tap();
    // Waits up to 20 s for the connection, then loads directly either way.
    void retry();

Q_SIGNALS:
    // Something to draw changed.
    void changed();

private:
    void startLoad();
    void cancelQueued();
    Future<QString> queuedLoad(Completer<bool> cancel);
    QCoro::Task<void> follow(Future<QString> load, std::uint64_t generation);
    QCoro::Task<QString> retryLoad(CachedImageParams params);
    void onConnection(bool connected);
    bool showFromMemory();

    CachedImageParams _params;
    std::optional<Future<QString>> _load;
    std::optional<Completer<bool>> _cancel;
    std::uint64_t _generation = 0;
    bool _onScreen = false;
    bool _failed = false;
    bool _loaded = false;
    QString _path;
    QImage _frame;
    std::unique_ptr<QSvgRenderer> _svg;
    bool _svgBroken = false;
    double _screenWidth = 1920;
    double _pixelRatio = 1;
    std::function<void(QPainter&, const QRectF&, const KestuSkin&)> _placeholder;
    std::unique_ptr<CachedImage> _thumbStandIn;
    Timer _spin;
};

// A CachedImage as a widget of the requested size, watched on screen by
// VisibleMedia; a tap on the failure tile retries.
class CachedImageWidget : public QWidget {
    Q_OBJECT
public:
    explicit CachedImageWidget(CachedImageParams params, QWidget* parent = nullptr);

    CachedImage& image() { return *_image; }
    void setParams(const CachedImageParams& params);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CachedImage* _image = nullptr;
    VisibleMedia* _visible = nullptr;
};

}  // namespace kestu
