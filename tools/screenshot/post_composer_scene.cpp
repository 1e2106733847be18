// The product-post composer over the demo world, signed in as the demo
// account, on its own product post: --state view=editor|full|well|topics|preview
// (the editor; 15 of 15 with drawn photos added; the camera well on a drawn
// camera; the topic picker open with two chosen; the preview page).
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QApplication>

#include "app/core/async.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/studio/post_composer.h"
#include "devserver/server.h"
#include "platform/camera.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// A camera that shows one drawn frame, upright like a phone's.
class ComposerSceneCamera : public platform::CameraController {
public:
    // The frame is painted once, here; the painter is local and ends with the constructor, so
    // frame() hands out a finished picture.
    ComposerSceneCamera()
    {
        _frame = QImage(720, 1280, QImage::Format_RGB32);
        QPainter p(&_frame);
        QLinearGradient sky(0, 0, 0, 1280);
        sky.setColorAt(0, QColor(236, 170, 120));
        sky.setColorAt(1, QColor(60, 50, 90));
        // A new QImage leaves its pixels unset, so the sky covers the whole rectangle before the
        // ridge goes on top.
        p.fillRect(_frame.rect(), sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 36, 60));
        QPolygonF ridge;
        // y grows downwards: the outline starts and ends on the bottom edge at 1280 and peaks at
        // 560 on the right edge.
        ridge << QPointF(0, 1280) << QPointF(0, 820) << QPointF(260, 640) << QPointF(420, 760) << QPointF(720, 560)
              << QPointF(720, 1280);
        p.drawPolygon(ridge);
    }
    bool initialized() const override { return true; }
    QSize previewSize() const override { return _frame.size(); }
    QImage frame() const override { return _frame; }
    // Not a coroutine, for its body has no co_return: the exception leaves at the call itself, not
    // at a later co_await.
    QCoro::Task<QString> takePicture(QString) override { throw std::runtime_error("not in a scene"); }
    std::optional<std::pair<double, double>> zoomRange() const override { return std::make_pair(1.0, 4.0); }
    QCoro::Task<void> setZoom(double) override { co_return; }
    QCoro::Task<void> dispose() override { co_return; }

private:
    QImage _frame;
};

class ComposerSceneCameras : public platform::CameraSystem {
public:
    QList<platform::CameraInfo> cameras() override
    {
        return {{QStringLiteral("drawn"), QStringLiteral("Drawn"), platform::LensDirection::back}};
    }
    // The camera and preset asked for are ignored; each call makes a new controller, which the
    // caller owns.
    QCoro::Task<std::unique_ptr<platform::CameraController>> open(platform::CameraInfo, platform::CameraPreset,
                                                                  bool) override
    {
        co_return std::make_unique<ComposerSceneCamera>();
    }
};

QStringList composerScenePhotos(const QString& folder, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        QImage image(480, 360, QImage::Format_RGB32);
        // Steps the hue so that the photos differ: photo 12 gets 348, photo 13 gets 377 % 360 =
        // 17.
        image.fill(QColor::fromHsv((i * 29) % 360, 110, 200));
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawEllipse(QPointF(140 + i * 9, 120), 60, 60);
        p.end();
        const QString path = folder + QStringLiteral("/composer-scene-%1.png").arg(i);
        image.save(path);
        paths << path;
    }
    return paths;
}

QWidget* buildPostComposer(const SceneOptions&) { return new Board; }

// Puts the page on the empty board, then drives it into the asked view. The camera must be in
// place before the page can open its well, and the topics are settled before any view is chosen.
// An unknown view ends up as the plain editor.
void preparePostComposer(QWidget* widget, const SceneOptions& options)
{
    const QString view = options.state.value(QStringLiteral("view"), QStringLiteral("editor"));
    DemoWorld& world = demoWorld();
    const std::uint64_t id = world.value(QStringLiteral(
        "SELECT id FROM posts WHERE kind = 'product' AND author_id = (SELECT id FROM users WHERE username = 'alice')"));
    // Without the demo product post the board stays empty.
    const std::optional<Post> post = scenePost(id);
    if (!post)
        return;
    if (view == QLatin1String("well")) {
        platform::setCameraSystem(std::make_unique<ComposerSceneCameras>());
        atSceneEnd([] { platform::setCameraSystem(nullptr); });
    }
    auto* page = new CreatePostScreen(widget, *post);
    page->show();
    page->raise();
    // The server's topics. A drawing that follows a live switch may find the
    // page's own request failed: the list then comes from the demo store.
    sceneSpin([page] { return !page->vocabulary().empty(); }, 3000);
    if (page->vocabulary().empty() && world.server) {
        std::vector<Tag> tags;
        QSqlQuery& rows = world.server->store().run(QStringLiteral("SELECT id, slug FROM tags ORDER BY id"));
        while (rows.next()) {
            Tag tag;
            tag.set_id(rows.value(0).toULongLong());
            tag.set_slug(rows.value(1).toString().toStdString());
            tags.push_back(std::move(tag));
        }
        // run() gives a reference to a query, not one of our own, so its result set is released as
        // soon as the rows are read.
        rows.finish();
        page->setVocabulary(std::move(tags));
    }
    if (view == QLatin1String("full")) {
        // Offers two photos more than there are free places: with a maximum of 15 and 3 media in
        // the post, 15 - 3 + 2 = 14 files for 12 places.
        const QStringList photos = composerScenePhotos(world.folder.path(), kComposerMaxMedia - int(page->media().size()) + 2);
        auto before = _pickFiles();
        _pickFiles() = [photos](QWidget*, bool, const QString&) { return photos; };
        // The page comes in as a parameter, not a capture: parameters are kept in the coroutine's
        // frame, while captures would die with this temporary lambda at the end of the statement.
        const Future<bool> picking = futureOf(
            [](QPointer<CreatePostScreen> self) -> QCoro::Task<bool> {
                if (self) {
                    auto picking = self->_pickMedia();
                    co_await picking;
                }
                co_return true;
            }(QPointer<CreatePostScreen>(page)));
        sceneSpin([&] { return picking.isDone(); }, 5000);
        // Put back only after the wait, since the picking may run on past its first suspension.
        _pickFiles() = before;
    } else if (view == QLatin1String("well")) {
        runLogged(page->_openRec([](ComposerMedium) {}), QStringLiteral("scene camera"));
        sceneSpin([page] { return page->wellOpen() && !page->wellPreparing(); }, 5000);
    } else if (view == QLatin1String("topics")) {
        page->setTopicsOpen(true);
        // A post that already has two topics is left as it is.
        if (page->tags().size() < 2)
            page->tapTopic(QStringLiteral("nature"));
    }
    QApplication::processEvents();
    if (view == QLatin1String("preview")) {
        QWidget* preview = page->_openPreview();
        if (preview)
            scenePicturesSettle(preview);
    }
    scenePicturesSettle(page);
    // The condition never holds, so this runs events for the full 300 before the picture.
    sceneSpin([] { return false; }, 300);
}

}  // namespace

KESTU_SCENE(QStringLiteral("post-composer"),
            {QStringLiteral("the product-post composer; --state view=editor|full|well|topics|preview"), QSize(420, 860),
             buildPostComposer, preparePostComposer});

}  // namespace kestu::screenshot
