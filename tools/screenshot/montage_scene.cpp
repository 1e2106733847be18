// The montage editor over three clips with a sound track
// (--state tool=trim|speed|join|look|sound clip=0|1|2), a clip still loading,
// a render at 40 % and a failed render.
#include <memory>

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include "app/studio/montage_studio.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// A clip player that stands still on its first picture, or never loads.
class MontageScenePlayer : public StoryLoopPlayer {
public:
    // A player built with loads false reports its size and length from the start but never turns
    // initialized, since initialize() stays parked.
    explicit MontageScenePlayer(bool loads)
        : _loads(loads)
    {
        // The picture is 9:16, the same shape as the 270 x 480 still, so both fill the same frame.
        _value.pictureSize = QSize(1080, 1920);
        _value.durationMs = 6000;
    }
    QCoro::Task<void> initialize() override
    {
        // Nothing completes _never, so the coroutine stays at the co_await and the flag below is
        // not reached. The completer is a member so that it lives as long as the player.
        if (!_loads) {
            auto never = _never.future();
            co_await never;
        }
        _value.initialized = true;
    }
    void setLooping(bool looping) override { _value.looping = looping; }
    void play() override { _value.playing = true; }
    void pause() override { _value.playing = false; }
    void setSpeed(double speed) override { _value.speed = speed; }
    void setVolume(double volume) override { _value.volume = volume; }
    QCoro::Task<void> seekTo(std::int64_t ms) override
    {
        // The position is only recorded, with no suspension, so a caller that awaits the seek goes
        // straight on.
        _value.positionMs = ms;
        co_return;
    }
    PlayerValue value() const override { return _value; }

private:
    bool _loads;
    PlayerValue _value;
    Completer<bool> _never;
};

QImage montageSceneStill(QColor from, QColor to)
{
    // A QImage made from a size holds uninitialised pixels. The gradient has to cover the whole
    // rectangle before the shapes are drawn.
    QImage image(QSize(270, 480), QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, image.height());
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    p.fillRect(image.rect(), fill);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 230, 170));
    p.drawEllipse(QPointF(190, 120), 34, 34);
    p.setBrush(QColor(20, 40, 60, 200));
    p.drawRect(QRectF(0, 360, 270, 120));
    return image;
}

class MontageBoard : public Board {
public:
    // The factory is global. It is saved when the board is built, before a prepare step replaces
    // it, and put back by the destructor. Boards alive together must go in reverse order, or an
    // older scene's factory would be left installed.
    MontagePlayerFactory saved = montagePlayerFactory();
    ~MontageBoard() override { montagePlayerFactory() = saved; }
};

std::shared_ptr<MontageProject> montageSceneProject()
{
    std::vector<Clip> clips{Clip::forFile(QStringLiteral("/clips/harbour.mp4"), 6000, true),
                            Clip::forFile(QStringLiteral("/clips/market.mp4"), 4500, true),
                            Clip::forFile(QStringLiteral("/clips/ferry.mp4"), 8000, false)};
    // The first clip keeps 5200 - 800 = 4400 ms of its 6000 ms, so the trim tool has a cut to show
    // at both ends.
    clips[0].in = 800;
    clips[0].out = 5200;
    clips[1].curve = SpeedCurve::rampUp;
    clips[1].transition = Transition::fade;
    clips[1].filter = ClipFilter::warm;
    clips[2].transition = Transition::slide;
    clips[2].filter = ClipFilter::mono;
    auto project = std::make_shared<MontageProject>(clips);
    project->sound = QStringLiteral("/music/evening-tide.ogg");
    project->soundVolume = 0.6;
    return project;
}

QWidget* buildMontageBoard(const SceneOptions&) { return new MontageBoard; }

MontageStudioPage* openMontageScene(QWidget* board, bool loads)
{
    // The factory has to be in place before the page is made, so that the page's players come from
    // it. It captures loads by value because it is called after this function has returned too.
    montagePlayerFactory() = [loads](const QString& file) {
        // The file name picks the still: ferry.mp4 gets the dark blue picture, while harbour.mp4
        // and market.mp4 share the lighter one.
        const bool ferry = file.contains(QStringLiteral("ferry"));
        MontagePreviewSource source;
        source.player = std::make_shared<MontageScenePlayer>(loads);
        source.still = ferry ? montageSceneStill(QColor(30, 70, 120), QColor(200, 120, 80))
                             : montageSceneStill(QColor(60, 120, 170), QColor(240, 170, 110));
        return source;
    };
    MontageStudioOptions options;
    options.project = montageSceneProject();
    auto* page = new MontageStudioPage(board, std::move(options));
    // Work the page has started gets 200 ms of events before the caller changes its state or the
    // scene is drawn.
    sceneWait(200);
    return page;
}

void prepareMontageEditor(QWidget* board, const SceneOptions& options)
{
    MontageStudioPage* page = openMontageScene(board, true);
    // A missing value and text that is no number both give 0, which leaves the page on the clip it
    // opened with.
    const int clip = options.state.value(QStringLiteral("clip"), QStringLiteral("0")).toInt();
    if (clip != 0) {
        runLogged(page->select(clip), QStringLiteral("montage scene"));
        sceneWait(200);
    }
    const QString tool = options.state.value(QStringLiteral("tool"), QStringLiteral("trim"));
    for (MontageTool each : kMontageTools) {
        // The names are indexed by the enum's value, so their order must follow MontageTool. A
        // name that matches none leaves the tool as the page opened it.
        static const char* const names[] = {"trim", "speed", "join", "look", "sound"};
        if (tool == QLatin1String(names[int(each)]))
            page->setTool(each);
    }
}

void prepareMontageLoading(QWidget* board, const SceneOptions&)
{
    // With loads false the players never finish initialize(), so the page is drawn in the middle
    // of its wait.
    openMontageScene(board, false);
}

void prepareMontageRendering(QWidget* board, const SceneOptions&)
{
    // Progress is a fraction, so 0.4 stands for 40 %. It is set on a page whose clips have already
    // had time to load.
    openMontageScene(board, true)->showRendering(0.4);
}

void prepareMontageFailed(QWidget* board, const SceneOptions&)
{
    openMontageScene(board, true)->showRenderFailed();
}

}  // namespace

// The four scenes share one board builder and one size and differ just in the prepare step, which
// runs on the board that the builder returned.
KESTU_SCENE(QStringLiteral("montage-editor"),
            {QStringLiteral("the montage editor; --state tool=trim|speed|join|look|sound clip=0|1|2"), QSize(420, 860),
             buildMontageBoard, prepareMontageEditor});
KESTU_SCENE(QStringLiteral("montage-loading"),
            {QStringLiteral("the montage editor while its clip loads"), QSize(420, 860), buildMontageBoard,
             prepareMontageLoading});
KESTU_SCENE(QStringLiteral("montage-rendering"),
            {QStringLiteral("the montage editor rendering, at 40 %"), QSize(420, 860), buildMontageBoard,
             prepareMontageRendering});
KESTU_SCENE(QStringLiteral("montage-failed"),
            {QStringLiteral("the montage editor after a failed render"), QSize(420, 860), buildMontageBoard,
             prepareMontageFailed});

}  // namespace kestu::screenshot
