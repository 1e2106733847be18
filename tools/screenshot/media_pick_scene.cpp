// The media pickers: the gallery grid over a library drawn here (--state
// view=selection|denied|error|empty, camera=none), and the GIF tab of the pick sheet on
// the local server's demo GIFs when --server/--demo signs in, else its error,
// and the camera page over a drawn camera.
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "app/media_pick/camera_capture.h"
#include "app/media_pick/gallery_grid.h"
#include "app/media_pick/gif_pick_tab.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/media_pick/photo_library.h"
#include "app/studio/recent_strip.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// A library of coloured pictures, a video every seventh item.
class PaintedLibrary : public PhotoLibrary {
public:
    // Item i has i as its id, is a video when i % 7 is 3 (items 3, 10, 17 and so on) and is dated
    // i times 90 minutes before noon on 1 December 2026, so the list runs newest first. A count of
    // 0 leaves the library empty.
    PaintedLibrary(int count, bool allowed, bool failing)
        : _allowed(allowed)
        , _failing(failing)
    {
        const QDateTime newest(QDate(2026, 12, 1), QTime(12, 0));
        for (int i = 0; i < count; ++i)
            _items.push_back({QString::number(i), QString(), i % 7 == 3, newest.addSecs(-5400LL * i)});
    }
    QCoro::Task<bool> requestAccess(GalleryType) override { co_return _allowed; }
    // When failing is set, the exception is kept in the task and comes out at the caller's
    // co_await, not at the call itself.
    QCoro::Task<std::vector<GalleryAlbum>> albums(GalleryType type, bool onlyAll) override
    {
        if (_failing)
            throw std::runtime_error("the photo index is not readable");
        std::vector<GalleryAlbum> out;
        // An empty library asked for videos has no album at all, while for the other types it
        // still offers "All" with nothing in it. The empty view of the gallery scene depends on
        // this difference.
        if (type == GalleryType::videos && _items.empty())
            co_return out;
        out.push_back({QStringLiteral("all"), QStringLiteral("All"), true});
        if (!onlyAll && !_items.empty()) {
            out.push_back({QStringLiteral("camera"), QStringLiteral("Camera"), false});
            out.push_back({QStringLiteral("trip"), QStringLiteral("Winter trip"), false});
            out.push_back({QStringLiteral("shots"), QStringLiteral("Screenshots"), false});
        }
        co_return out;
    }
    // The range is half open and counts positions among the items of the asked type, not ids:
    // videos from 0 to 2 are items 3 and 10. The album is ignored, so the albums share the same
    // pictures. A range past the end gives what there is.
    QCoro::Task<std::vector<GalleryAsset>> assets(GalleryAlbum, GalleryType type, int start, int end) override
    {
        std::vector<GalleryAsset> out;
        int seen = 0;
        for (const GalleryAsset& a : _items) {
            if (type != GalleryType::all && (type == GalleryType::videos) != a.video)
                continue;
            if (seen >= start && seen < end)
                out.push_back(a);
            // Counted for items outside the range too, but not for those of another type, which
            // were skipped above; otherwise start and end would not match the numbering of a
            // filtered list.
            ++seen;
        }
        co_return out;
    }
    // Goes through assets() so that the number follows the same type filter. The upper bound of 1
    // << 30 lies far above the 260 items used here and so stands for "to the end".
    QCoro::Task<int> count(GalleryAlbum album, GalleryType type) override
    {
        auto all = assets(album, type, 0, 1 << 30);
        co_return int((co_await all).size());
    }
    // A drawn item has no file behind it; its picture exists only as thumbnail() paints it.
    QCoro::Task<std::optional<QString>> fileOf(GalleryAsset) override { co_return std::nullopt; }
    // The picture depends on nothing but the id and the size, so a repeated request gives the same
    // image and two runs of a scene can be compared.
    QCoro::Task<QImage> thumbnail(GalleryAsset asset, QSize size) override
    {
        const int i = asset.id.toInt();
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, size.height());
        // The hue moves 47 degrees per item, which keeps neighbours apart, and the remainder keeps
        // it within 0 to 359: item 8 gives 376, so 16. The lower colour lies 40 degrees further
        // on.
        sky.setColorAt(0, QColor::fromHsv((i * 47) % 360, 120, 235));
        sky.setColorAt(1, QColor::fromHsv((i * 47 + 40) % 360, 160, 120));
        p.fillRect(image.rect(), sky);
        p.setBrush(QColor(255, 255, 255, 70));
        p.setPen(Qt::NoPen);
        // Both radii come from the width, so the disc stays round when the asked size is not
        // square.
        p.drawEllipse(QPointF(size.width() * 0.3, size.height() * 0.35), size.width() * 0.12, size.width() * 0.12);
        p.setBrush(QColor(0, 0, 0, 60));
        QPolygonF hills;
        hills << QPointF(0, size.height()) << QPointF(size.width() * 0.35, size.height() * 0.55)
              << QPointF(size.width() * 0.6, size.height() * 0.75) << QPointF(size.width() * 0.85, size.height() * 0.5)
              << QPointF(size.width(), size.height() * 0.7) << QPointF(size.width(), size.height());
        p.drawPolygon(hills);
        co_return image;
    }

private:
    std::vector<GalleryAsset> _items;
    bool _allowed;
    bool _failing;
};

// Waits the full time with a nested event loop instead of sleeping, so timers, paints and
// suspended coroutines go on meanwhile.
void settleScene(int ms)
{
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

// One drawn camera with a zoom range of 1..5, or none at all.
class DrawnCamera : public platform::CameraController {
public:
    DrawnCamera()
    {
        // The image must exist before the painter opens on it, as a painter cannot begin on a null
        // image. It is drawn once, and frame() hands out this same picture from then on.
        _frame = QImage(1280, 720, QImage::Format_RGB32);
        QPainter p(&_frame);
        QLinearGradient sky(0, 0, 0, 720);
        sky.setColorAt(0, QColor(120, 170, 220));
        sky.setColorAt(1, QColor(40, 70, 50));
        p.fillRect(_frame.rect(), sky);
        p.setBrush(QColor(250, 240, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(900, 180), 70, 70);
    }
    bool initialized() const override { return true; }
    QSize previewSize() const override { return _frame.size(); }
    QImage frame() const override { return _frame; }
    // With no co_await or co_return in the body this is an ordinary function, so the exception
    // leaves the call itself before there is a task to await.
    QCoro::Task<QString> takePicture(QString) override { throw std::runtime_error("not in a picture"); }
    std::optional<std::pair<double, double>> zoomRange() const override { return std::make_pair(1.0, 5.0); }
    // Accepted without effect: the frame stays the same at any factor, so an enlarged preview has
    // to come from whoever draws it.
    QCoro::Task<void> setZoom(double) override { co_return; }
    QCoro::Task<void> dispose() override { co_return; }

private:
    QImage _frame;
};

class DrawnCameras : public platform::CameraSystem {
public:
    explicit DrawnCameras(bool any)
        : _any(any)
    {
    }
    // An empty list is how "no camera" is told; open() does not look at the flag.
    QList<platform::CameraInfo> cameras() override
    {
        if (!_any)
            return {};
        return {{QStringLiteral("drawn"), QStringLiteral("Drawn"), platform::LensDirection::back}};
    }
    // The chosen camera, the preset and the flag are ignored. Each call makes a new controller,
    // which belongs to the caller.
    QCoro::Task<std::unique_ptr<platform::CameraController>> open(platform::CameraInfo, platform::CameraPreset,
                                                                  bool) override
    {
        co_return std::make_unique<DrawnCamera>();
    }

private:
    bool _any;
};

class GalleryBoard : public Board {
public:
    explicit GalleryBoard(const SceneOptions& options)
    {
        const QString view = options.state.value(QStringLiteral("view"), QStringLiteral("selection"));
        // Only "empty" drops the item count to 0, only "denied" refuses access and only "error"
        // makes albums() throw. Another value, "selection" among them, gives the full, readable
        // library.
        setPhotoLibrary(std::make_unique<PaintedLibrary>(view == QLatin1String("empty") ? 0 : 260,
                                                         view != QLatin1String("denied"),
                                                         view == QLatin1String("error")));
        // The library is set for the whole process, so it is taken out again at the end of the
        // scene and does not leak into the next one.
        atSceneEnd([] { setPhotoLibrary(nullptr); });
        // The live camera cell shows the drawn camera; --state camera=none: the placeholder.
        platform::setCameraSystem(
            std::make_unique<DrawnCameras>(options.state.value(QStringLiteral("camera")) != QLatin1String("none")));
        atSceneEnd([] { platform::setCameraSystem(nullptr); });
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 12, 0, 0);
        // Made after the library and the cameras are in place, so that the grid meets the drawn
        // ones from its first request.
        grid = new GalleryGrid([](QStringList) {}, this);
        column->addWidget(grid);
    }
    GalleryGrid* grid;
};

// The studio's recent strip under a stand-in of the studio's controls.
class RecentStripBoard : public Board {
public:
    explicit RecentStripBoard(const SceneOptions& options)
    {
        const QString view = options.state.value(QStringLiteral("view"), QStringLiteral("mixed"));
        setPhotoLibrary(std::make_unique<PaintedLibrary>(view == QLatin1String("empty") ? 0 : 260, true, false));
        atSceneEnd([] { setPhotoLibrary(nullptr); });
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        // The stretch takes the spare height and pushes the strip to the lower edge.
        column->addStretch(1);
        column->addWidget(new RecentStrip([](const QString&) {}, view == QLatin1String("videos"), this));
    }
};

void prepareGalleryPicker(QWidget* widget, const SceneOptions& options)
{
    // The cast holds because the registration below pairs this function with the builder that
    // returns a GalleryBoard.
    auto* board = static_cast<GalleryBoard*>(widget);
    // The grid loads through coroutines, so it gets time to fill before items are picked by
    // number.
    settleScene(200);
    const QString view = options.state.value(QStringLiteral("view"), QStringLiteral("selection"));
    if (view == QLatin1String("selection")) {
        for (int i : {4, 1, 7})
            board->grid->pick(i);
    } else if (view == QLatin1String("empty")) {
        // Asks for videos with no album named, which makes the drawn library answer with an empty
        // album list.
        board->grid->choose(std::nullopt, GalleryType::videos);
    }
    settleScene(300);
}

QWidget* buildGifs(const SceneOptions&) { return new Board; }

void prepareGifs(QWidget* board, const SceneOptions& options)
{
    PickMediaOptions pick;
    pick.gifs = true;
    // Any value but "files" opens on the GIFs. The wait below applies to both tabs.
    pick.startWithGifs = options.state.value(QStringLiteral("tab")) != QLatin1String("files");
    auto* sheet = new MediaPickSheet(board, pick, [](QStringList) {});
    // The tab asks for the GIFs at once; signed out, its message is there
    // on the answer.
    GifPickTab* gifs = sheet->gifTab();
    // A sheet without a GIF tab ends the wait at once.
    sceneSpin([gifs] { return !gifs || !gifs->loading(); });
    // The GIFs' pictures come over the link as their cells are painted.
    if (gifs && !gifs->gifs().isEmpty())
        settleScene(1500);
}

QWidget* buildCamera(const SceneOptions& options)
{
    // Set before the page is made, so that the page cannot find another camera system first.
    platform::setCameraSystem(
        std::make_unique<DrawnCameras>(options.state.value(QStringLiteral("camera")) != QLatin1String("none")));
    atSceneEnd([] { platform::setCameraSystem(nullptr); });
    return new CameraCapturePage;
}

void prepareCamera(QWidget* widget, const SceneOptions&)
{
    settleScene(100);
    auto* page = static_cast<CameraCapturePage*>(widget);
    // With camera=none there is nothing to open and the zoom does not become ready, so the gesture
    // is left out and the page stays as it is.
    if (page->zoom().ready()) {
        page->scaleStart();
        // The 2.5 lies inside the drawn camera's range of 1 to 5, so the range does not cut it.
        // The gesture has to be started before it is updated.
        page->scaleUpdate({2, 2.5, {}});
    }
    settleScene(200);
}

}  // namespace

KESTU_SCENE(QStringLiteral("camera-capture"),
            {QStringLiteral("the in-app camera on a drawn camera zoomed to 2.5×; --state camera=none: no camera"),
             QSize(420, 760), buildCamera, prepareCamera});

KESTU_SCENE(QStringLiteral("gallery-picker"),
            {QStringLiteral("the attach sheet's gallery grid over 260 drawn pictures; --state "
                            "view=selection|denied|error|empty, camera=none"),
             QSize(420, 760), [](const SceneOptions& options) -> QWidget* { return new GalleryBoard(options); },
             prepareGalleryPicker});

KESTU_SCENE(QStringLiteral("recent-strip"),
            {QStringLiteral("the studio's strip of the newest photos and videos; --state view=mixed|videos|empty"),
             QSize(420, 160), [](const SceneOptions& options) -> QWidget* { return new RecentStripBoard(options); },
             [](QWidget*, const SceneOptions&) { settleScene(300); }});

KESTU_SCENE(QStringLiteral("media-picker"),
            {QStringLiteral("the media pick sheet on its GIF tab (signed in with --demo: the local server's GIFs); "
                            "--state tab=files: the Files tab"),
             QSize(420, 760), buildGifs, prepareGifs});

}  // namespace kestu::screenshot
