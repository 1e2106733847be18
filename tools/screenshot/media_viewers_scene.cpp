// The media viewers: video bubbles in their idle looks (own and other's), the
// gallery (a zoomed picture, a video page, the open menu, a broken picture),
// the full-screen player with its jump and scrub badges over a generated
// clip, and the media actions sheet and menu. Pictures go into a private
// cache folder first, so nothing is downloaded.
#include <memory>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_paths.h"
#include "app/media/media_cache.h"
#include "app/media_viewers/fullscreen_video.h"
#include "app/media_viewers/media_actions.h"
#include "app/media_viewers/media_gallery.h"
#include "app/media_viewers/video_bubble.h"
#include "app/media_viewers/video_surface.h"
#include "app/playback/mpv_player.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Runs the event loop until `done` or `ms` pass.
void mediaViewersSpin(const std::function<bool()>& done, int ms)
{
    // The condition is first asked at the first tick, about 20 ms in, even if it already holds.
    // The caller is not told whether it came true or the time ran out. A condition that stays
    // false makes this a plain wait of ms, which is how the scenes below let things settle.
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    tick.start(20);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// With bytes, the attachment gets their true size and they are put into the cache under the given
// category. Without bytes it claims 4,000,000 bytes and nothing is cached, so it looks like a file
// that has yet to be fetched.
Attachment mediaViewersItem(std::uint64_t id, const char* name, const char* mime, const QByteArray& bytes,
                            MediaCategory category)
{
    // Called before anything is cached, so that the bytes land in the scene's own folder.
    sceneMediaFolder();
    Attachment a;
    a.set_id(id);
    a.set_filename(name);
    a.set_mime_type(mime);
    a.set_size(bytes.isEmpty() ? 4'000'000 : std::uint64_t(bytes.size()));
    if (!bytes.isEmpty())
        sceneCacheFile(a, category, false, bytes);
    return a;
}

// One attachment piece on a bubble of the skin's colours.
class MediaViewersBubble final : public QWidget {
public:
    MediaViewersBubble(std::unique_ptr<AttachmentPiece> view, bool mine)
        : _view(std::move(view))
        , _mine(mine)
    {
        // The piece is measured within 320 pixels of width and gets 8 pixels of bubble on each
        // side: a piece of 320 by 180 makes a widget of 336 by 196.
        const QSizeF s = _view->size(320, QSizeF(1100, 900));
        setFixedSize(int(s.width()) + 16, int(s.height()) + 16);
        // The piece is not a widget and cannot repaint itself, so its change signal is turned into
        // an update of this one.
        connect(_view.get(), &AttachmentPiece::changed, this, qOverload<>(&QWidget::update));
    }
    AttachmentPiece& view() { return *_view; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(_mine ? skin.accent : skin.panel);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        // Measured with the same limits as in the constructor; other limits would draw the piece
        // at a size the fixed widget was not made for.
        const QSizeF s = _view->size(320, QSizeF(1100, 900));
        _view->paint(p, QRectF(QPointF(8, 8), s), skin);
    }

private:
    std::unique_ptr<AttachmentPiece> _view;
    bool _mine;
};

// No video bytes are cached for these items, only thumbnails where a look needs one, so the
// bubbles stay in their idle state and nothing plays.
QWidget* buildVideoBubbles(const SceneOptions& options)
{
    sceneMediaFolder();
    const QByteArray thumb = scenePicture(320, 180, QColor(120, 170, 220));
    const QByteArray round = scenePicture(240, 300, QColor(230, 160, 120));
    struct Look {
        QString title;
        Attachment attachment;
        bool mine;
    };
    Attachment withThumb = mediaViewersItem(11, "summit-walk.mp4", "video/mp4", {}, MediaCategory::video);
    withThumb.set_width(1280);
    withThumb.set_height(720);
    withThumb.set_has_thumbnail(true);
    sceneCacheFile(withThumb, MediaCategory::thumb, true, thumb);
    Attachment noThumb = mediaViewersItem(12, "a-very-long-name-of-a-river-crossing-video-2026.mp4", "video/mp4", {},
                                          MediaCategory::video);
    noThumb.set_width(720);
    noThumb.set_height(720);
    // A copy of the item without a thumbnail, so only the id, the size and the name differ.
    // 300,000,000 bytes are about 286 MiB, well over the limit of 100 MiB this look is about.
    Attachment large = noThumb;
    large.set_id(13);
    large.set_size(300'000'000);
    large.set_filename("drone-flight.mov");
    Attachment note = mediaViewersItem(14, "vmsg_note.mp4", "video/mp4", {}, MediaCategory::video);
    note.set_has_thumbnail(true);
    sceneCacheFile(note, MediaCategory::thumb, true, round);
    // Besides the id, the file name is the only thing that differs from the plain video message,
    // so the mirrored look hangs on the name. The thumbnail is stored again for the new id.
    Attachment mirrored = note;
    mirrored.set_id(15);
    mirrored.set_filename("vmsg_m_selfie.mp4");
    sceneCacheFile(mirrored, MediaCategory::thumb, true, round);
    const std::vector<Look> looks{
        {QStringLiteral("other's video, thumbnail"), withThumb, false},
        {QStringLiteral("own video, no thumbnail"), noThumb, true},
        {QStringLiteral("over 100 MiB"), large, false},
        {QStringLiteral("video message"), note, false},
        {QStringLiteral("own mirrored video message"), mirrored, true},
    };
    auto* board = new Board;
    auto* grid = new QGridLayout(board);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(14);
    // A width of 0 or less counts as 1100. From 900 on there are three columns, below that one: at
    // 1100 the fifth look, index 4, goes to row 1, column 1.
    const int across = (options.size.width() > 0 ? options.size.width() : 1100) >= 900 ? 3 : 1;
    int at = 0;
    for (const Look& look : looks) {
        AttachmentViewArgs args;
        args.attachment = look.attachment;
        args.accent = look.mine;
        auto* cell = new QWidget;
        auto* box = new QVBoxLayout(cell);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(caption(look.title, cell));
        // The bubble has a fixed size; aligned left it keeps to the edge of its cell instead of
        // being centred in a wider one.
        box->addWidget(new MediaViewersBubble(std::make_unique<VideoBubble>(args), look.mine), 0, Qt::AlignLeft);
        box->addStretch(1);
        grid->addWidget(cell, at / across, at % across, Qt::AlignTop);
        ++at;
    }
    // rowCount() is the index one past the last used row, so an empty row takes the spare height
    // and the looks stay together at the top. Five looks in three columns fill rows 0 and 1, and
    // row 2 stretches.
    grid->setRowStretch(grid->rowCount(), 1);
    return board;
}

void prepareVideoBubbles(QWidget* widget, const SceneOptions&)
{
    // The condition stays false on purpose: the full 600 ms go to loading the thumbnails, and the
    // update then repaints with them.
    mediaViewersSpin([] { return false; }, 600);
    widget->update();
}

// The bytes of a file, empty when it cannot be read.
QByteArray mediaViewersBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 90 s test clip made once by ffmpeg in the scene's folder.
QString mediaViewersClip()
{
    // At 10 frames a second the 90 seconds are 900 small frames. The seeks to 12 and 34 seconds in
    // the scenes below need a clip longer than that.
    return sceneClip(QStringLiteral("trail.mp4"), QStringLiteral("testsrc2=size=640x360:rate=10:duration=90"));
}

QWidget* buildGalleryBoard(const SceneOptions&) { return new Board; }

void prepareGallery(QWidget* widget, const SceneOptions& options)
{
    const QString page = options.state.value(QStringLiteral("page"), QStringLiteral("zoom"));
    // The clip is read only for page=video, as making it needs ffmpeg; on the other pages the
    // video item has no bytes. The last item has 360 cached bytes of plain text, so it is found in
    // the cache and then fails to decode.
    std::vector<Attachment> items{
        mediaViewersItem(21, "ridge.jpg", "image/jpeg", scenePicture(1600, 1200, QColor(240, 170, 120)),
                         MediaCategory::image),
        mediaViewersItem(22, "lake.jpg", "image/jpeg", scenePicture(1200, 1600, QColor(120, 170, 220)),
                         MediaCategory::image),
        mediaViewersItem(23, "crossing.mp4", "video/mp4", page == QLatin1String("video") ? mediaViewersBytes(mediaViewersClip()) : QByteArray(),
                         MediaCategory::video),
        mediaViewersItem(24, "broken.jpg", "image/jpeg", QByteArray("no picture in here").repeated(20),
                         MediaCategory::image),
    };
    MediaSource source;
    source.senderId = 77;
    source.senderName = QStringLiteral("Dora");
    source.chatId = 5;
    source.messageId = 900;
    GalleryOptions galleryOptions;
    galleryOptions.source = source;
    // The index follows the order of the items above: 2 is the video and 3 the broken picture. The
    // zoom and menu pages, and an unknown value, open on the first picture.
    const int index = page == QLatin1String("video") ? 2 : page == QLatin1String("broken") ? 3 : 0;
    // Set before the gallery exists, so that a player made for its video page starts with these
    // outputs.
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), true, true});
    auto* gallery = new MediaGallery(widget, items, index, galleryOptions);
    mediaViewersSpin([] { return false; }, 500);
    // The zoom is asked for after the first wait, when the picture has had time to load and be
    // laid out. On a board of 1100 by 800 the fixed point is (660, 360).
    if (page == QLatin1String("zoom"))
        gallery->zoom().zoomBy(QPointF(widget->width() * 0.6, widget->height() * 0.45), 2.5);
    if (page == QLatin1String("menu"))
        gallery->actionsButton()->openMenu();
    // The video page gets longer, as its player has to open the clip and show a first frame.
    mediaViewersSpin([] { return false; }, page == QLatin1String("video") ? 1500 : 200);
}

QWidget* buildFullscreenVideo(const SceneOptions&)
{
    auto* board = new Board;
    // A plain widget paints its palette's window colour only with this flag set; without it the
    // black below would have no effect.
    board->setAutoFillBackground(true);
    QPalette palette = board->palette();
    palette.setColor(QPalette::Window, Qt::black);
    board->setPalette(palette);
    return board;
}

void prepareFullscreenVideo(QWidget* widget, const SceneOptions& options)
{
    const QString clip = mediaViewersClip();
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), true, true});
    auto player = MpvPlayer::file(clip);
    Future<bool> ready = player->initialize();
    // Goes on after 8 seconds even when the player is not ready, so a clip that cannot be opened
    // does not hang the run.
    mediaViewersSpin([&] { return ready.isDone(); }, 8000);
    // The seek is awaited before the view is made, so the jump and scrub badges count from 34
    // seconds, with room on both sides within the clip.
    Future<bool> seeking = player->seekTo(34'000);
    mediaViewersSpin([&] { return seeking.isDone(); }, 4000);
    const bool round = options.state.value(QStringLiteral("round")) == QStringLiteral("1");
    // round=1 sets both the 0.8 and the flag; without it neither is given, so the two arguments do
    // not contradict each other.
    auto* view = new FullscreenVideo(player, [] { return true; }, round ? std::optional<double>(0.8) : std::nullopt,
                                     round, widget);
    // There is no layout on the board, so the view would not get the board's size by itself.
    view->setGeometry(widget->rect());
    view->show();
    mediaViewersSpin([] { return false; }, 600);
    const QString badge = options.state.value(QStringLiteral("badge"), QStringLiteral("jump"));
    // The jump goes backwards, hence the minus. A value such as "none" takes neither branch and
    // leaves the player without a badge.
    if (badge == QLatin1String("jump"))
        view->jump(-FullscreenVideo::jumpMs);
    else if (badge == QLatin1String("scrub")) {
        // The scrub is measured from the start of a press, so the press comes first. The drag
        // covers a quarter of the width.
        view->pressBegan();
        view->scrub(widget->width() * 0.25, widget->width());
    }
    mediaViewersSpin([] { return false; }, 300);
    // Disposed at the end of the scene and not here, because the view still shows the player's
    // frame when this function returns. The lambda holds its own copy of the handle.
    atSceneEnd([player] { player->dispose(); });
}

QWidget* buildVideoSurfaceBoard(const SceneOptions&) { return new Board; }

// A generated clip's picture in a view of its own, below a caption telling
// which renderer draws it.
void prepareVideoSurface(QWidget* widget, const SceneOptions&)
{
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), true, true});
    auto player = MpvPlayer::file(mediaViewersClip());
    Future<bool> ready = player->initialize();
    mediaViewersSpin([&] { return ready.isDone(); }, 8000);
    Future<bool> seeking = player->seekTo(12'000);
    mediaViewersSpin([&] { return seeking.isDone(); }, 4000);
    auto* surface = new VideoSurface(player, widget);
    const int w = widget->width() - 32;
    // Keeps 16:9 unless the board is too low; the 72 are 56 above and 16 below. On a board of 1100
    // by 700 the width is 1068, and the height is the smaller of 600 and 628, so 600.
    const int h = std::min(w * 9 / 16, widget->height() - 72);
    surface->setGeometry(16, 56, w, h);
    surface->show();
    mediaViewersSpin([] { return false; }, 600);
    // Asked after the wait above, so that the surface has been shown and has had time to settle on
    // a renderer; a caption made earlier could name the wrong one.
    auto* label = caption(surface->drawing() == VideoSurface::Drawing::openGl ? QStringLiteral("Video surface · OpenGL")
                                                                              : QStringLiteral("Video surface · software"),
                          widget);
    label->setGeometry(16, 16, w, 28);
    label->show();
    mediaViewersSpin([] { return false; }, 200);
    atSceneEnd([player] { player->dispose(); });
}

QWidget* buildMediaActions(const SceneOptions&) { return new Board; }

void prepareMediaActions(QWidget* widget, const SceneOptions& options)
{
    // Nothing is cached for this picture: the menu and the sheet are about its data, not its
    // pixels.
    Attachment picture = mediaViewersItem(31, "ridge.jpg", "image/jpeg", {}, MediaCategory::image);
    MediaSource source;
    source.senderId = 77;
    source.senderName = QStringLiteral("Dora");
    source.chatId = 5;
    source.messageId = 900;
    if (options.state.value(QStringLiteral("look")) == QStringLiteral("menu")) {
        auto* button = new MediaActionsButton(picture, source, widget);
        button->setGeometry(widget->width() - 56, 12, 40, 40);
        button->show();
        button->openMenu();
    } else {
        // The task is started and not awaited, since the sheet has to stay open while the picture
        // is taken; awaiting it here would wait for a choice nobody makes. Any look but "menu"
        // comes here.
        runLogged(showMediaActionsSheet(widget, picture, source), QStringLiteral("scene sheet"));
    }
    mediaViewersSpin([] { return false; }, 300);
}

}  // namespace

KESTU_SCENE(QStringLiteral("video-bubbles"),
            {QStringLiteral("Inline video bubbles: ordinary videos with and without a thumbnail, one over 100 MiB, "
                            "video messages plain and mirrored, own and other's"),
             QSize(1100, 900), buildVideoBubbles, prepareVideoBubbles});
KESTU_SCENE(QStringLiteral("media-gallery"),
            {QStringLiteral("The media gallery (--state page=zoom|video|menu|broken)"), QSize(1100, 800),
             buildGalleryBoard, prepareGallery});
KESTU_SCENE(QStringLiteral("fullscreen-video"),
            {QStringLiteral("The full-screen player over a generated clip (--state badge=jump|scrub|none round=1)"),
             QSize(1100, 700), buildFullscreenVideo, prepareFullscreenVideo});
KESTU_SCENE(QStringLiteral("video-surface"),
            {QStringLiteral("A generated clip's picture drawn by the player's renderer (OpenGL where the window "
                            "offers it, else software)"),
             QSize(1100, 700), buildVideoSurfaceBoard, prepareVideoSurface});
KESTU_SCENE(QStringLiteral("media-actions"),
            {QStringLiteral("The media actions (--state look=sheet|menu)"), QSize(900, 700), buildMediaActions,
             prepareMediaActions});

}  // namespace kestu::screenshot
