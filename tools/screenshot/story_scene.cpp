// The story editor: the preview of a photo with its overlay
// (--state effect=original|monochrome|warm frame=0|1|2 show=text|link|gif|all)
// and the element editor (--state mode=text|link|invalid|black|nooutline);
// a story video shown still in the editor (--state effect=...), the
// studio's still of a draft video, and the story video on its stage
// (--state phase=loading|failed|playing|paused).
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/studio/draft_video_still.h"
#include "app/media_viewers/video_surface.h"
#include "app/studio/story_video_preview.h"
#include "app/studio/story_editor.h"
#include "app/studio/story_element_editor.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Sets up the story editor and story video scenes. Each scene starts as an empty StoryBoard; its
// prepare function reads the --state values, fills the board's edits where it uses them, and only
// then creates the widget that works on them. Pictures and the test clip come from files made on
// demand. Since decoding and playback run on their own time, the prepare functions spin the event
// loop until the content is there or a limit is reached. StorySceneLoop stands between the video
// preview and the real player to hold a chosen state.
QString storyScenePicture(const char* name, QSize size, QColor from, QColor to)
{
    const QString path = sceneDrawnFile(QStringLiteral("story-scene-") + QLatin1String(name));
    // An existing file is reused as it is, so the name stands for size and colours: a second call
    // with the same name and other colours gets the first drawing. Each picture needs a name of
    // its own.
    if (!QFile::exists(path)) {
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient fill(0, 0, size.width(), size.height());
        fill.setColorAt(0, from);
        fill.setColorAt(1, to);
        p.fillRect(image.rect(), fill);
        p.setBrush(QColor(255, 214, 120));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.3), size.width() * 0.12, size.width() * 0.12);
        p.end();
        image.save(path);
    }
    return path;
}

// Holds the edits the shown widget works on.
class StoryBoard : public Board {
public:
    // The editor widgets get its address and outlast the prepare function that makes them, so it
    // lives in the board and not on that function's stack.
    StoryEdits edits;
};

// Lets 400 ms pass in a nested event loop, so timers, repaints and results from workers are still
// delivered; a plain sleep would hold them up.
void storySceneSettle()
{
    QEventLoop wait;
    QTimer::singleShot(400, &wait, &QEventLoop::quit);
    wait.exec();
}

// Two seconds at 10 frames a second, so 20 frames in all. The scenes that need a video share this
// one clip.
QString storySceneClip()
{
    return sceneClip(QStringLiteral("story-clip.mp4"), QStringLiteral("testsrc2=size=360x640:rate=10:duration=2"));
}

// The prepare functions cast the widget to StoryBoard unchecked, so a scene that uses one of them
// must be built by this function.
QWidget* buildStoryBoard(const SceneOptions&) { return new StoryBoard; }

void prepareStoryPreview(QWidget* widget, const SceneOptions& options)
{
    auto* board = static_cast<StoryBoard*>(widget);
    StoryEdits& edits = board->edits;
    const QString effect = options.state.value(QStringLiteral("effect"), QStringLiteral("original"));
    // An unknown effect name falls back to the original look, and a frame that is not a number
    // becomes 0.
    edits.effect = storyEffectNamed(effect.toStdString()).value_or(StoryEffect::original);
    edits.frame = options.state.value(QStringLiteral("frame"), QStringLiteral("0")).toInt();
    // The value all passes each of the three tests below, while a single name passes one; an
    // unknown value leaves the photo without any element.
    const QString show = options.state.value(QStringLiteral("show"), QStringLiteral("all"));
    if (show == QLatin1String("text") || show == QLatin1String("all")) {
        edits.text = QStringLiteral("Morning at the lake");
        edits.textPosition = {QPointF(0, -0.35), 1.1, 6.1};
    }
    if (show == QLatin1String("link") || show == QLatin1String("all")) {
        edits.link = QStringLiteral("https://example.org/lake");
        edits.linkLabel = QStringLiteral("Trail map");
    }
    if (show == QLatin1String("gif") || show == QLatin1String("all"))
        edits.gif = storyScenePicture("sticker.png", QSize(96, 96), QColor(255, 110, 160), QColor(140, 90, 255));
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* preview = new StoryEditorPreview(
        storyScenePicture("photo.png", QSize(1080, 1920), QColor(40, 90, 160), QColor(240, 150, 90)), false,
        &edits, false, {}, board);
    column->addWidget(preview);
    // The photo decodes on a worker: on a busy machine a fixed wait drew it
    // black now and then.
    sceneSpin([preview] { return preview->measured(); });
    storySceneSettle();
}

void prepareElementEditor(QWidget* widget, const SceneOptions& options)
{
    // A steady caret: the picture must not depend on when it is drawn.
    QApplication::setCursorFlashTime(0);
    auto* board = static_cast<StoryBoard*>(widget);
    StoryEdits& edits = board->edits;
    const QString mode = options.state.value(QStringLiteral("mode"), QStringLiteral("text"));
    // Both link and invalid open the link editor; the other modes edit the text. Only link starts
    // with an address, so invalid begins with none and has it typed in below.
    const bool link = mode == QLatin1String("link") || mode == QLatin1String("invalid");
    edits.text = QStringLiteral("Morning at the lake");
    if (mode == QLatin1String("black"))
        edits.textColor = 0xFF000000;
    if (mode == QLatin1String("nooutline"))
        edits.outlined = false;
    if (mode == QLatin1String("link"))
        edits.link = QStringLiteral("https://example.org/lake");
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* editor = new StoryElementEditor(&edits, link, {}, board);
    column->addWidget(editor);
    if (mode == QLatin1String("invalid")) {
        // The field belongs to the link editor, which is why invalid counts as a link mode above.
        // Going through the field and save() puts the address before the editor's own handling
        // instead of writing it into the edits.
        editor->findChild<QLineEdit*>(QStringLiteral("storyLinkField"))->setText(QStringLiteral("ftp://files"));
        editor->save();
    }
    storySceneSettle();
}

void prepareStoryStill(QWidget* widget, const SceneOptions& options)
{
    auto* board = static_cast<StoryBoard*>(widget);
    StoryEdits& edits = board->edits;
    const QString effect = options.state.value(QStringLiteral("effect"), QStringLiteral("original"));
    edits.effect = storyEffectNamed(effect.toStdString()).value_or(StoryEffect::original);
    edits.text = QStringLiteral("Morning at the lake");
    edits.textPosition = {QPointF(0, -0.35), 1.1, 6.1};
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    // The loop below looks for the DraftVideoStill at once and uses it unchecked, so the preview
    // must already have made it by the time its constructor returns.
    column->addWidget(new StoryEditorPreview(storySceneClip(), true, &edits, true, {}, board));
    // The poster comes from ffmpeg.
    for (int i = 0; i < 20 && !board->findChild<DraftVideoStill*>()->asked(); ++i)
        storySceneSettle();
    storySceneSettle();
}

// The loop's state held still for a picture: a set place in a minute-long
// video, playing or paused as asked, its loading held or failed. The real
// player only loads and plays, so that frames come to be replaced.
class StorySceneLoop : public StoryLoopPlayer {
public:
    enum class Phase { loading, failed, ready };

    StorySceneLoop(std::shared_ptr<StoryLoopPlayer> real, Phase phase)
        : _real(std::move(real))
        , _phase(phase)
    {
        _value.positionMs = 24'000;
        _value.durationMs = 60'000;
    }

    // Loading waits on a Completer that nothing completes, and failed throws before the real
    // player is touched. Only ready starts the real player, looping and muted, and then reports
    // itself initialized. The place stays at 24 of 60 seconds, or 40 percent, however far the real
    // player has come.
    QCoro::Task<void> initialize() override
    {
        if (_phase == Phase::loading) {
            auto never = _held.future();
            co_await never;
        }
        if (_phase == Phase::failed)
            throw PlayerFailed("no decoder");
        auto initializing = _real->initialize();
        co_await initializing;
        _real->setLooping(true);
        _real->setVolume(0);
        _real->play();
        _value.initialized = true;
    }
    void setLooping(bool looping) override { _value.looping = looping; }
    void play() override
    {
        _value.playing = true;
        emit changed();
    }
    // Changes only the reported state, as the other controls do. The real player keeps running, so
    // frames still arrive in the paused scene.
    void pause() override
    {
        _value.playing = false;
        emit changed();
    }
    void setSpeed(double speed) override { _value.speed = speed; }
    void setVolume(double volume) override { _value.volume = volume; }
    QCoro::Task<void> seekTo(std::int64_t ms) override
    {
        _value.positionMs = ms;
        co_return;
    }
    PlayerValue value() const override { return _value; }

private:
    std::shared_ptr<StoryLoopPlayer> _real;
    Phase _phase;
    Completer<bool> _held;
    PlayerValue _value;
};

void prepareStoryVideo(QWidget* widget, const SceneOptions& options)
{
    const QString phase = options.state.value(QStringLiteral("phase"), QStringLiteral("playing"));
    const auto held = phase == QLatin1String("loading")  ? StorySceneLoop::Phase::loading
                      : phase == QLatin1String("failed") ? StorySceneLoop::Phase::failed
                                                         : StorySceneLoop::Phase::ready;
    // The same player goes to the preview and, wrapped, into the loop, so the frames and the load
    // that starts them belong together.
    auto mpv = MpvPlayer::file(storySceneClip());
    auto* preview = new StoryVideoPreview(mpv, std::make_shared<StorySceneLoop>(mpvStoryLoopPlayer(mpv), held), widget);
    // Every frame the player draws is one still picture, so that two
    // drawings of the scene match.
    const QImage still(storyScenePicture("frame.png", QSize(360, 640), QColor(30, 120, 110), QColor(230, 200, 120)));
    // The scaled copy is kept between calls and made again only when a frame's size or format
    // changes. It starts empty, so the first real frame always makes it.
    preview->surface()->setFrameFilter([still, sized = QImage()](QImage& frame) mutable {
        if (sized.size() != frame.size() || sized.format() != frame.format())
            sized = still.scaled(frame.size()).convertToFormat(frame.format());
        frame = sized;
    });
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(preview);
    // Tells whether the wanted state is still to come. Loading has nothing to wait for; ready
    // needs both the loop and a first frame, as the loop can be ready before anything is drawn.
    const auto waiting = [&] {
        if (held == StorySceneLoop::Phase::loading)
            return false;
        if (held == StorySceneLoop::Phase::failed)
            return !preview->loop()->failed();
        return !preview->loop()->ready() || preview->surface()->frame().isNull();
    };
    // At most 20 rounds of 400 ms, about 8 seconds; after that the scene is drawn as it stands.
    for (int i = 0; i < 20 && waiting(); ++i)
        storySceneSettle();
    if (phase == QLatin1String("paused"))
        preview->loop()->tap();
    storySceneSettle();
}

// Works without the board's edits. The margins leave the still 340 by 620 of the scene's 420 by
// 860.
void prepareDraftStill(QWidget* widget, const SceneOptions&)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(40, 120, 40, 120);
    auto* still = new DraftVideoStill(storySceneClip(), widget);
    column->addWidget(still);
    for (int i = 0; i < 20 && !still->asked(); ++i)
        storySceneSettle();
}

}  // namespace

KESTU_SCENE(QStringLiteral("story-editor-preview"),
            {QStringLiteral("a story photo with its overlay; --state effect=original|monochrome|warm frame=0|1|2 "
                            "show=text|link|gif|all"),
             QSize(420, 860), buildStoryBoard, prepareStoryPreview});
KESTU_SCENE(QStringLiteral("story-element-editor"),
            {QStringLiteral("the story text or link editor; --state mode=text|link|invalid|black|nooutline"),
             QSize(420, 860), buildStoryBoard, prepareElementEditor});

KESTU_SCENE(QStringLiteral("story-editor-still"),
            {QStringLiteral("a story video shown still in the editor, with text; --state "
                            "effect=original|monochrome|warm"),
             QSize(420, 860), buildStoryBoard, prepareStoryStill});
KESTU_SCENE(QStringLiteral("story-video-preview"),
            {QStringLiteral("a story video on its stage; --state phase=loading|failed|playing|paused"),
             QSize(420, 860), buildStoryBoard, prepareStoryVideo});
KESTU_SCENE(QStringLiteral("draft-video-still"),
            {QStringLiteral("the studio's still of a draft video with its play mark"), QSize(420, 860),
             buildStoryBoard, prepareDraftStill});

}  // namespace kestu::screenshot
