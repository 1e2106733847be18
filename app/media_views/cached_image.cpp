/*
 * Turns a cached media file into a painted picture: startLoad or retry obtains a future for the
 * file's path, and follow awaits it, decodes the file on a worker and keeps the frame. A
 * generation counter ties each follow to the load it was started for, so an answer to an older
 * load is dropped. Decoded frames also go into one memory cache shared by the views, which paint
 * can consult before a load has answered. State is derived from a few flags, and paint walks down
 * a chain of fallbacks according to it. The widget at the end feeds in screen size, visibility and
 * taps, and repaints on `changed`.
 */
#include "app/media_views/cached_image.h"

#include <algorithm>
#include <cmath>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCache>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtSvg/QSvgRenderer>

#include <QCoro/QCoroFuture>

#include "app/core/desktop_log.h"
#include "app/media/avif_image.h"
#include "app/media/jpeg_scaled.h"
#include "app/media_views/visible_media.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

// Decoded pictures by file and decode width, shared by every view so that a
// picture shown again draws in its first frame.
QCache<QString, QImage>& cachedImageMemory()
{
    // The cost unit is KiB, so the limit is 96 MiB of pixels; beyond it QCache drops the least
    // recently used pictures.
    static QCache<QString, QImage> memory(96 * 1024);  // KiB
    return memory;
}

QString cachedImageMemoryKey(const QString& path, std::optional<int> width)
{
    // One file can be held at several widths: "path|480" and "path|own" are separate entries, so a
    // small decode never answers for a large one.
    return path + QLatin1Char('|') + (width ? QString::number(*width) : QStringLiteral("own"));
}

const QImage* cachedImageRemembered(const QString& path, std::optional<int> width)
{
    // The cache keeps ownership, and a later insert may delete the picture. Draw from the pointer
    // or copy the image at once, and do not store the pointer.
    return cachedImageMemory().object(cachedImageMemoryKey(path, width));
}

void cachedImageRemember(const QString& path, std::optional<int> width, const QImage& image)
{
    // A 1920 × 1080 picture at 4 bytes a pixel costs 8,100 KiB, so about twelve fit. The minimum
    // of 1 keeps tiny pictures from counting as free.
    const qsizetype kib = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
    // The cache takes over the new QImage, which shares its pixels with `image` rather than
    // copying them. A picture costing more than the whole limit is deleted at once, so callers
    // must keep their own copy.
    cachedImageMemory().insert(cachedImageMemoryKey(path, width), new QImage(image), kib);
}

// Where a picture of `size` lands in `box` for the fit.
QRectF cachedImageTarget(QSizeF size, const QRectF& box, ImageFit fit)
{
    if (fit == ImageFit::fill || size.isEmpty())
        return box;
    // For a 400 × 200 picture in a 100 × 100 box, cover gives 200 × 100 and hangs over by 50 on
    // the left and right, while contain gives 100 × 50 with 25 free above and below.
    const QSizeF scaled =
        size.scaled(box.size(), fit == ImageFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
}

void cachedImageDrawFrame(QPainter& p, const QImage& image, const QRectF& box, ImageFit fit)
{
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // With cover the target is larger than the box, so it has to be clipped; intersecting keeps a
    // clip the caller has already set, such as rounded corners.
    p.setClipRect(box, Qt::IntersectClip);
    p.drawImage(cachedImageTarget(QSizeF(image.size()), box, fit), image);
    p.restore();
}

void cachedImageTile(QPainter& p, const QRectF& box, const KestuSkin& skin)
{
    p.fillRect(box, skin.panel);
}

}  // namespace

std::optional<int> cachedImageDecodeWidth(const CachedImageParams& params, double screenWidth, double pixelRatio)
{
    // Checked before `thumb`, so a thumbnail with an explicit width is reduced as well; the
    // download gate relies on this for its 16-pixel preview.
    if (params.cacheWidth)
        return std::clamp(*params.cacheWidth, 1, CachedImage::maxDecodeWidth);
    if (params.thumb)
        return std::nullopt;
    // An infinite width counts as no width and falls back to the screen's.
    const double drawn = params.width && std::isfinite(*params.width) ? *params.width : screenWidth;
    const double pixels = std::round(drawn * std::max(pixelRatio, 0.0));
    // A width of 320 at ratio 1.5 decodes at 480. The clamp runs on the double, before the cast,
    // so a huge value never reaches the int conversion.
    return int(std::clamp(pixels, 1.0, double(CachedImage::maxDecodeWidth)));
}

QImage decodeCachedPicture(const QString& path, std::optional<int> width)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // This is the size as stored, before the automatic transform, so for a photo turned by 90° the
    // width compared here is the height of the upright picture.
    const QSize stored = reader.size();
    QImage image;
    if (width && stored.isValid() && stored.width() > *width) {
        // 4000 × 3000 at width 1000 gives height 750; the minimum of 1 keeps a very flat picture
        // from being scaled to height 0.
        const int height = std::max(1, int(std::lround(double(stored.height()) * *width / stored.width())));
        const QSize scaled(*width, height);
        // The JPEG scaler is tried first and is handed the transformation, because it bypasses the
        // reader's automatic one. If it gives nothing, the reader scales instead, and its scaled
        // size must be set before read().
        if (reader.format() == "jpeg") {
            if (std::optional<QImage> photo = decodeJpegScaled(path, scaled, reader.transformation()))
                image = std::move(*photo);
        }
        if (image.isNull())
            reader.setScaledSize(scaled);
    }
    if (image.isNull())
        image = reader.read();
    if (image.isNull()) {
        // Qt has no reader for AVIF (posters come as AVIF too).
        const AvifLimits limits;
        // The size is checked before anything is read into memory, and peek leaves the position at
        // the start, so the read below still gets the whole file.
        if (info.size() > limits.maxBytes)
            return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !looksLikeAvif(file.peek(64)))
            return {};
        image = decodeAvif(file.read(limits.maxBytes), limits);
    }
    if (image.isNull())
        return {};
    // Catches what was not reduced above: AVIF, formats whose size the reader cannot tell, and
    // turned photos. One stored as 900 × 4000 passes a limit of 1000, comes out 4000 wide and is
    // scaled here.
    if (width && image.width() > *width)
        image = image.scaledToWidth(*width, Qt::SmoothTransformation);
    return image;
}

// --- CachedImage ---

CachedImage::CachedImage(CachedImageParams params, QObject* parent)
    : QObject(parent)
    , _params(std::move(params))
{
    if (_params.thumbFirst) {
        CachedImageParams stand = _params;
        stand.thumb = true;
        stand.whenVisible = true;
        stand.thumbFirst = false;
        _thumbStandIn = std::make_unique<CachedImage>(stand);
        connect(_thumbStandIn.get(), &CachedImage::changed, this, &CachedImage::changed);
    }
    connect(&session().api(), &ApiService::socketStateChanged, this,
            [this](SocketState state) { onConnection(state == SocketState::connected); });
    if (!_params.loadsOnlyOnScreen())
        startLoad();
}

CachedImage::~CachedImage() { cancelQueued(); }

void CachedImage::setParams(const CachedImageParams& params)
{
    // Compared before `_params` is overwritten. A new width, height or fit only repaints with the
    // frame already decoded.
    const bool reload = !params.sameIdentity(_params) || params.whenVisible != _params.whenVisible ||
                        params.thumbFirst != _params.thumbFirst;
    _params = params;
    if (_thumbStandIn) {
        CachedImageParams stand = params;
        stand.thumb = true;
        stand.whenVisible = true;
        stand.thumbFirst = false;
        _thumbStandIn->setParams(stand);
    }
    if (!reload) {
        Q_EMIT changed();
        return;
    }
    // The queued load is withdrawn first, then the generation is raised so that a direct load,
    // which cannot be withdrawn, is ignored when it ends. `_frame` stays, so paint can go on
    // showing the old picture until the new one is ready.
    cancelQueued();
    _load.reset();
    ++_generation;
    _loaded = false;
    _failed = false;
    _svg.reset();
    _svgBroken = false;
    if (!_params.loadsOnlyOnScreen() || _onScreen)
        startLoad();
    Q_EMIT changed();
}

void CachedImage::setPlaceholder(std::function<void(QPainter&, const QRectF&, const KestuSkin&)> paint)
{
    _placeholder = std::move(paint);
    Q_EMIT changed();
}

void CachedImage::setScreen(double screenWidth, double pixelRatio)
{
    // Starts no load and sends no `changed`: the values count from the next decode or memory
    // lookup.
    _screenWidth = screenWidth;
    _pixelRatio = pixelRatio;
}

void CachedImage::setOnScreen(bool onScreen)
{
    _onScreen = onScreen;
    if (_thumbStandIn)
        _thumbStandIn->setOnScreen(onScreen);
    if (!_params.loadsOnlyOnScreen())
        return;
    // `_load` stays set after a load has finished, so scrolling back to a shown picture loads
    // nothing, while a failed one is tried again. Scrolling away acts only while `_cancel` is set,
    // that is, while a queued load is pending.
    if (onScreen && (!_load || _failed))
        startLoad();
    else if (!onScreen && _cancel)
        cancelQueued();
}

CachedImage::State CachedImage::state() const
{
    // The order matters: `_load` is still set after success and after failure, so testing it first
    // would report a finished picture as loading.
    if (_failed)
        return State::failed;
    if (_loaded)
        return State::shown;
    return _load ? State::loading : State::idle;
}

std::optional<int> CachedImage::decodeWidth() const
{
    return cachedImageDecodeWidth(_params, _screenWidth, _pixelRatio);
}

void CachedImage::startLoad()
{
    _failed = false;
    _loaded = false;
    // The number captured here goes to follow, which gives up once `_generation` has moved on.
    const std::uint64_t generation = ++_generation;
    Future<QString> load = [&] {
        // Pictures that load only on screen go through the prefetch queue and can be withdrawn
        // through `_cancel`; the others ask for the file directly and leave `_cancel` empty.
        if (_params.loadsOnlyOnScreen()) {
            Completer<bool> cancel;
            _cancel = cancel;
            return queuedLoad(cancel);
        }
        MediaFetchOptions options;
        options.thumb = _params.thumb;
        return mediaCache().file(_params.id, _params.size, _params.category, options);
    }();
    _load = load;
    // Repaints every 80 ms to turn the progress ring, and stops itself at the first tick after
    // loading has ended.
    _spin.startPeriodic(80, [this] {
        if (state() == State::loading)
            Q_EMIT changed();
        else
            _spin.stop();
    });
    Q_EMIT changed();
    runLogged(follow(load, generation), QStringLiteral("cached image"));
}

Future<QString> CachedImage::queuedLoad(Completer<bool> cancel)
{
    // Looks for the file in the cache before queueing. The local completer is finished on the
    // spot, with the path or with a cancellation; if it is still open, there was no cached file
    // and the prefetch below takes over.
    if (_params.preferCached) {
        const std::optional<QString> whole = mediaCache().cached(_params.id, _params.size, _params.category, _params.thumb);
        Completer<QString> now;
        if (cancel.isDone())
            now.fail(MediaDownloadCancelled{});
        else if (whole)
            now.complete(*whole);
        if (now.isDone())
            return now.future();
    }
    return mediaCache().prefetch(_params.id, _params.size, _params.category, cancel.future(), _params.thumb,
                                 queuesBehindPreviews(_params.thumbFirst, _params.size));
}

void CachedImage::cancelQueued()
{
    if (!_cancel)
        return;
    // The fields are cleared and the generation raised before complete(), so whatever that call
    // sets off finds the load already gone, and follow does not record the withdrawal as a
    // failure.
    const Completer<bool> cancel = *_cancel;
    _cancel.reset();
    _load.reset();
    ++_generation;
    cancel.complete(true);
    Q_EMIT changed();
}

QCoro::Task<void> CachedImage::follow(Future<QString> load, std::uint64_t generation)
{
    // The object may be destroyed while the coroutine is suspended, so after each wait the guard
    // is checked before any member is touched. For that reason an error is only stored at first.
    QPointer<CachedImage> self(this);
    QString path;
    std::exception_ptr error;
    try {
        path = co_await load;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || self->_generation != generation)
        co_return;
    // A finished load withdraws from the queue.
    if (_cancel) {
        // With `_cancel` empty, scrolling away during the decode below no longer drops the load.
        const Completer<bool> cancel = *_cancel;
        _cancel.reset();
        cancel.complete(true);
    }
    const QString label = _params.thumb ? QStringLiteral("thumbnail") : QStringLiteral("image");
    if (error) {
        // A cancelled download counts as a failure too, so a tap or a return to the screen tries
        // again, but it is not logged.
        _failed = true;
        try {
            std::rethrow_exception(error);
        } catch (const MediaDownloadCancelled&) {
        } catch (const std::exception& e) {
            dlog(label + QLatin1Char(' ') + QString::number(_params.id) + QStringLiteral(": ") +
                 QString::fromUtf8(e.what()));
        } catch (...) {
            dlog(label + QLatin1Char(' ') + QString::number(_params.id) + QStringLiteral(": unknown failure"));
        }
        Q_EMIT changed();
        co_return;
    }
    _path = path;
    if (_params.svg) {
        _svg.reset();
        // An SVG is not decoded to a frame but kept as a renderer, and links are refused as in
        // decodeCachedPicture. A broken file still counts as shown, so it gets an icon in paint
        // and taps do not retry it.
        _svgBroken = QFileInfo(path).isSymLink();
        if (!_svgBroken) {
            _svg = std::make_unique<QSvgRenderer>(path);
            _svgBroken = !_svg->isValid();
        }
        _loaded = true;
        Q_EMIT changed();
        co_return;
    }
    // Worked out only now that the file is here, so it uses the current parameters and screen.
    const std::optional<int> width = decodeWidth();
    if (const QImage* remembered = cachedImageRemembered(path, width)) {
        // The copy shares the pixels and keeps them alive if the cache later drops its entry.
        _frame = *remembered;
        _loaded = true;
        Q_EMIT changed();
        co_return;
    }
    // The worker gets copies of the path and width and touches no member, so it may outlast this
    // object. The generation is checked again afterwards because the parameters can change during
    // the decode.
    auto decoding = QtConcurrent::run(&decodeCachedPicture, path, width);
    QImage image = co_await decoding;
    if (!self || self->_generation != generation)
        co_return;
    if (image.isNull()) {
        _failed = true;
        dlog(label + QLatin1Char(' ') + QString::number(_params.id) + QStringLiteral(": not a readable picture"));
        Q_EMIT changed();
        co_return;
    }
    cachedImageRemember(path, width, image);
    _frame = std::move(image);
    _loaded = true;
    Q_EMIT changed();
}

// Takes the parameters by value, since the coroutine can still be waiting when `_params` changes.
QCoro::Task<QString> CachedImage::retryLoad(CachedImageParams params)
{
    auto waiting = session().api().awaitConnected(retryWaitMs);
    co_await waiting;
    MediaFetchOptions options;
    options.thumb = params.thumb;
    Future<QString> file = mediaCache().file(params.id, params.size, params.category, options);
    QString path = co_await file;
    co_return path;
}

void CachedImage::retry()
{
    cancelQueued();
    _failed = false;
    _loaded = false;
    // Raised here as well, because cancelQueued does nothing when no queued load is pending. The
    // retry itself bypasses the queue, so scrolling away does not withdraw it.
    const std::uint64_t generation = ++_generation;
    Future<QString> load = futureOf(retryLoad(_params));
    _load = load;
    Q_EMIT changed();
    runLogged(follow(load, generation), QStringLiteral("cached image"));
}

bool CachedImage::tap()
{
    if (state() != State::failed)
        return false;
    retry();
    return true;
}

void CachedImage::onConnection(bool connected)
{
    // A failed picture that is off screen is left alone here; setOnScreen retries it when it comes
    // back into view.
    if (connected && _failed && (!_params.loadsOnlyOnScreen() || _onScreen))
        startLoad();
}

void CachedImage::paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const
{
    const State now = state();
    // The thumbnail takes precedence over the placeholder. When either exists, a failure shows it
    // instead of the refresh icon, yet a tap still retries.
    const auto standIn = [&]() -> bool {
        if (_thumbStandIn) {
            _thumbStandIn->paint(p, box, skin);
            return true;
        }
        if (_placeholder) {
            _placeholder(p, box, skin);
            return true;
        }
        return false;
    };
    if (now == State::failed) {
        if (standIn())
            return;
        cachedImageTile(p, box, skin);
        paintIcon(p, Icons::refresh, box, 24, skin.subtext);
        return;
    }
    if (now == State::shown) {
        if (_params.svg) {
            if (_svgBroken || !_svg) {
                cachedImageTile(p, box, skin);
                paintIcon(p, Icon{0xe3ad}, box, 24, skin.subtext);
                return;
            }
            p.save();
            p.setClipRect(box, Qt::IntersectClip);
            _svg->render(&p, cachedImageTarget(QSizeF(_svg->defaultSize()), box, _params.fit));
            p.restore();
            return;
        }
        cachedImageDrawFrame(p, _frame, box, _params.fit);
        return;
    }
    // Not there yet.
    if (_params.preferCached && !_params.svg) {
        // Lets a picture decoded earlier appear in the first frame, even before any load has
        // started. It is found only if both the path and the decode width match those it was
        // remembered under.
        const QString path = mediaCache().pathOf(_params.id, _params.size, _params.category, _params.thumb);
        if (const QImage* remembered = cachedImageRemembered(path, decodeWidth())) {
            cachedImageDrawFrame(p, *remembered, box, _params.fit);
            return;
        }
    }
    if (!_frame.isNull()) {
        cachedImageDrawFrame(p, _frame, box, _params.fit);
        return;
    }
    if (standIn())
        return;
    if (now == State::idle)
        return;
    cachedImageTile(p, box, skin);
    const QRectF ring(box.center() - QPointF(10, 10), QSizeF(20, 20));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin.accent, 2, Qt::SolidLine, Qt::RoundCap));
    // One turn a second: at 250 ms the start is 90°. drawArc counts in sixteenths of a degree, and
    // the negative angle makes the ring turn clockwise.
    const int start = int((clock().nowMs() % 1000) * 360 / 1000);
    p.drawArc(ring, -start * 16, 270 * 16);
    p.restore();
}

// --- CachedImageWidget ---

CachedImageWidget::CachedImageWidget(CachedImageParams params, QWidget* parent)
    : QWidget(parent)
{
    _image = new CachedImage(std::move(params), this);
    if (const QScreen* s = screen())
        _image->setScreen(s->geometry().width(), s->devicePixelRatio());
    connect(_image, &CachedImage::changed, this, qOverload<>(&QWidget::update));
    // Without these calls a picture that loads only on screen would stay idle.
    _visible = new VisibleMedia(this, [this](bool visible) { _image->setOnScreen(visible); });
    updateGeometry();
}

void CachedImageWidget::setParams(const CachedImageParams& params)
{
    _image->setParams(params);
    updateGeometry();
}

QSize CachedImageWidget::sizeHint() const
{
    const CachedImageParams& s = _image->params();
    const QImage& frame = _image->frame();
    // The frame is in device pixels and the hint in logical ones: a 480 × 240 frame at ratio 1.5
    // gives 320 × 160. With neither a size nor a frame, the hint is 24 × 24.
    const double w = s.width.value_or(frame.isNull() ? 24.0 : frame.width() / std::max(1.0, devicePixelRatioF()));
    double h = 24.0;
    if (s.height)
        h = *s.height;
    else if (!frame.isNull() && frame.width() > 0)
        h = w * frame.height() / frame.width();
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void CachedImageWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    _image->paint(p, QRectF(rect()), skinOf(this));
}

void CachedImageWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a tap that started a retry is consumed; any other release goes to the base class, so a
    // parent can still react to it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _image->tap()) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace kestu
