// The studio page itself over a drawn camera, its time held still: the camera
// stages (--state mode=post|story|rec, phase=live|recording|countdown|timer|
// error), the story stage, the text card, the post stage (--state
// show=draft|retained|menu), the rec stage, and the publish options
// (--state kind=post|story|reels|over).
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

#include "app/core/clock.h"
#include "app/net/session.h"
#include "app/studio/create_center.h"
#include "app/studio/post_draft.h"
#include "app/studio/publish_options.h"
#include "app/studio/studio_camera.h"
#include "kestu_auth.pb.h"
#include "kestu_post.pb.h"
#include "platform/camera.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// A camera that shows a drawn landscape and "records" into nothing.
class StudioStageCamera : public platform::CameraController {
public:
    // Draws the landscape once, and frame() then returns that same still picture on each call, so
    // the preview looks alike in every run. The painter is a local, so it is finished when the
    // constructor ends and before anyone can ask for the frame.
    StudioStageCamera()
        : _frame(1280, 720, QImage::Format_RGB32)
    {
        QPainter p(&_frame);
        QLinearGradient sky(0, 0, 0, 720);
        sky.setColorAt(0, QColor(96, 150, 210));
        // The stops are fractions of the 720 px height, so the warm band lies at 0.6 * 720 = 432,
        // behind the ridge drawn below.
        sky.setColorAt(0.6, QColor(200, 190, 170));
        sky.setColorAt(1, QColor(50, 80, 60));
        p.fillRect(_frame.rect(), sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 236, 190));
        p.drawEllipse(QPointF(880, 190), 64, 64);
        p.setBrush(QColor(60, 90, 80));
        // The ridge peaks at y 330 and 360; the last two points close the shape along the bottom
        // edge, so the ground is filled right down.
        p.drawPolygon(QPolygonF({QPointF(0, 560), QPointF(320, 330), QPointF(620, 520), QPointF(900, 360),
                                 QPointF(1280, 580), QPointF(1280, 720), QPointF(0, 720)}));
    }
    bool initialized() const override { return true; }
    QSize previewSize() const override { return _frame.size(); }
    QImage frame() const override { return _frame; }
    // With no co_await or co_return this is an ordinary function, not a coroutine. The exception
    // therefore leaves at the call itself, before there is a task to await.
    QCoro::Task<QString> takePicture(QString) override { throw std::runtime_error("not in a picture"); }
    // A range wider than a single value, so the page sees a camera that can zoom. setZoom accepts
    // any factor and leaves the frame as it is.
    std::optional<std::pair<double, double>> zoomRange() const override { return std::make_pair(1.0, 5.0); }
    QCoro::Task<void> setZoom(double) override { co_return; }
    QCoro::Task<void> dispose() override { co_return; }
    // Ignores the path and the numbers and writes no file; it only sets the flag that
    // isRecording() reports. Nothing in this class clears the flag, so the camera goes on
    // recording for as long as the picture needs it.
    QCoro::Task<void> startRecording(QString, int, int) override
    {
        _recording = true;
        co_return;
    }
    bool isRecording() const override { return _recording; }

private:
    QImage _frame;
    bool _recording = false;
};

// Offers one back camera or none at all. An empty list is how the error phase comes about: there
// is no camera for the page to open.
class StudioStageCameras : public platform::CameraSystem {
public:
    explicit StudioStageCameras(bool any)
        : _any(any)
    {
    }
    QList<platform::CameraInfo> cameras() override
    {
        if (!_any)
            return {};
        return {{QStringLiteral("drawn"), QStringLiteral("Drawn"), platform::LensDirection::back}};
    }
    // Ignores which camera and preset are asked for, and makes a new controller for each call,
    // which the caller then owns.
    QCoro::Task<std::unique_ptr<platform::CameraController>> open(platform::CameraInfo, platform::CameraPreset,
                                                                  bool) override
    {
        co_return std::make_unique<StudioStageCamera>();
    }

private:
    bool _any;
};

// One clock for all the stage scenes. It is a function static, so it outlives each scene, and the
// plain pointer given to setClock stays valid. Its time moves only through advance(), as the
// recording phase does, and it is not wound back between scenes.
ManualClock& studioStageClock()
{
    static ManualClock clock;
    return clock;
}

// A picture drawn once a run.
QString studioStagePicture(const char* name, QSize size, QColor colour)
{
    // The name alone identifies the picture: if the file is there, `size` and `colour` are not
    // looked at. Two scenes that want different pictures need different names.
    const QString path = sceneDrawnFile(QStringLiteral("studio-stage-") + QLatin1String(name));
    if (!QFile::exists(path)) {
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient fall(0, 0, 0, size.height());
        fall.setColorAt(0, colour.lighter(150));
        fall.setColorAt(1, colour.darker(160));
        p.fillRect(image.rect(), fall);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        // Both radii come from the width, so the disc stays round whatever the shape of the
        // picture. For the 720 by 1280 story picture the centre is at (475.2, 384) and the radius
        // is 100.8.
        p.drawEllipse(QPointF(size.width() * 0.66, size.height() * 0.3), size.width() * 0.14, size.width() * 0.14);
        p.end();
        image.save(path);
    }
    return path;
}

// The scene's own world: its clock held, its camera drawn (or none), no
// account (so nothing is written to drafts) and no click.
QWidget* buildStudioStage(const SceneOptions& options)
{
    // Read here and not in the prepare function, because the camera system has to be in place
    // before the page is made. Any scene that uses this builder therefore gets a board without a
    // camera for phase=error.
    const bool none = options.state.value(QStringLiteral("phase")) == QLatin1String("error");
    platform::setCameraSystem(std::make_unique<StudioStageCameras>(!none));
    setClock(&studioStageClock());
    studioCameraClick() = [] {};
    // Takes the drawn camera and the held clock out again when the scene ends, so that later
    // scenes do not run on them.
    atSceneEnd([] {
        platform::setCameraSystem(nullptr);
        setClock(nullptr);
    });
    return new Board;
}

// Opens the page and waits until it has finished restoring, with a limit of 4000. The callers
// change the mode, the draft and the fields right after this, and a restore that was still running
// could get in their way. The page is returned even if the limit is reached.
CreateCenterPage* openStudioStage(QWidget* board, CreateCenterOptions options = {})
{
    QApplication::processEvents();
    auto* page = new CreateCenterPage(board, std::move(options));
    page->show();
    sceneSpin([page] { return !page->restoring(); }, 4000);
    return page;
}

void waitForStudioCamera(CreateCenterPage* page)
{
    // A failed camera ends the wait as well. Without that test, the error phase would sit here
    // until the limit, since its camera never becomes ready.
    sceneSpin([page] { return page->capture().ready() || page->capture().failed(); }, 4000);
}

// Combines two choices. The mode is "post" through the opening options, "rec" through a switch
// after opening, and otherwise the story; the phase then decides what is done with the shutter,
// the delay and the clock. The defaults are the story mode and the live phase.
void prepareStudioCamera(QWidget* board, const SceneOptions& options)
{
    const QString mode = options.state.value(QStringLiteral("mode"), QStringLiteral("story"));
    const QString phase = options.state.value(QStringLiteral("phase"), QStringLiteral("live"));
    CreateCenterPage* page = openStudioStage(board, {.startWithPost = mode == QLatin1String("post")});
    // The rec mode takes the first branch even when the phase is "recording"; the other modes are
    // set again with a second argument of true for that phase. Both happen before the wait, so the
    // camera waited for is the one that belongs to the final mode.
    if (mode == QLatin1String("rec"))
        page->_setMode(StudioMode::rec);
    else if (phase == QLatin1String("recording"))
        page->_setMode(page->mode(), true);
    waitForStudioCamera(page);
    StudioCamera& capture = page->capture();
    if (phase == QLatin1String("recording")) {
        // The shutter's task is started and not awaited, so the scene spins until the camera
        // reports that it is recording. Only then is the clock moved by 9000, so that this time
        // falls inside the recording. Events are processed as the clock advances, which lets the
        // page follow it.
        runLogged(capture.shoot(), QStringLiteral("scene: shutter"));
        sceneSpin([&] { return capture.recording(); }, 3000);
        studioStageClock().advance(9000, [] { QApplication::processEvents(); });
    } else if (phase == QLatin1String("countdown") || phase == QLatin1String("timer")) {
        // Both phases change the delay by one step. "timer" stops there and shows the setting;
        // "countdown" also presses the shutter. The held clock is not advanced in either, so the
        // countdown is caught near its start.
        capture.cycleDelay();
        if (phase == QLatin1String("countdown"))
            runLogged(capture.shoot(), QStringLiteral("scene: shutter"));
    }
    // The test is never true, so this always runs for its full 300 and gives the page time to
    // settle.
    sceneSpin([] { return false; }, 300);
}

// Puts a portrait picture on the story stage as if it had been chosen. With show=edited, which is
// the default, it adds text, an effect, a frame, a place and a caption; any other value leaves the
// photo plain.
void prepareStudioStoryStage(QWidget* board, const SceneOptions& options)
{
    CreateCenterPage* page = openStudioStage(board);
    waitForStudioCamera(page);
    page->_chosen({studioStagePicture("story.png", QSize(720, 1280), QColor(0x2a, 0x6f, 0x97))});
    if (options.state.value(QStringLiteral("show"), QStringLiteral("edited")) == QLatin1String("edited")) {
        page->storyEdits().text = QStringLiteral("Summit at noon");
        page->storyEdits().effect = StoryEffect::warm;
        page->storyEdits().frame = 1;
        PostPlace place;
        place.set_name("Lake Ohrid");
        page->_rememberPlace(StudioMode::story, place);
        page->captionField()->setPlainText(QStringLiteral("The long way round"));
    }
    sceneSpin([] { return false; }, 500);
}

void prepareStudioTextCard(QWidget* board, const SceneOptions& options)
{
    // The card's field holds the keyboard: a steady cursor draws the same in
    // every picture, however long the drawing took.
    QApplication::setCursorFlashTime(0);
    CreateCenterPage* page = openStudioStage(board);
    waitForStudioCamera(page);
    // "Aa" pressed as a mouse would.
    QWidget* toggle = page->findChild<QWidget*>(QStringLiteral("studioTextToggle"));
    // The toggle is looked up by its object name. findChild gives null when no child has that
    // name, and the pointer is used at once, so the name here must follow the one on the page.
    const QPointF at = QRectF(toggle->rect()).center();
    // sendEvent delivers the event before it returns and does not take ownership, so an event on
    // the stack will do, and the press is fully handled before the release is made. The release
    // passes NoButton as the buttons still held, because Qt leaves out the button that has just
    // been let go.
    QMouseEvent down(QEvent::MouseButtonPress, at, toggle->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(toggle, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, toggle->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(toggle, &up);
    // Comes after the click, so the words go into the card that the toggle has opened. Any value
    // other than "text" leaves the field empty.
    if (options.state.value(QStringLiteral("show"), QStringLiteral("text")) == QLatin1String("text")) {
        page->captionField()->setPlainText(QStringLiteral("Back on Monday with the trail notes"));
        PostPlace place;
        place.set_name("Upper hut");
        page->_rememberPlace(StudioMode::story, place);
    }
    sceneSpin([] { return false; }, 300);
}

// Shows either an existing post being edited ("retained") or a new draft of three pictures
// ("draft"); "menu" is the new draft with its mosaic menu open.
void prepareStudioPostStage(QWidget* board, const SceneOptions& options)
{
    const QString show = options.state.value(QStringLiteral("show"), QStringLiteral("draft"));
    CreateCenterOptions open{.startWithPost = true};
    if (show == QLatin1String("retained")) {
        // The edited post goes in with the opening options, so it has to be complete before
        // openStudioStage is called. It holds two cached pictures and a text of its own.
        auto edited = std::make_shared<Post>();
        edited->set_id(77);
        edited->set_kind("roll");
        edited->set_owner_kind("user");
        edited->set_owner_id(1);
        edited->set_text("Harbour days");
        *edited->add_media() = sceneCachedPicture(9101, 640, 480, QColor(0x2a, 0x5a, 0x8a));
        *edited->add_media() = sceneCachedPicture(9102, 640, 480, QColor(0x8a, 0x5a, 0x2a));
        // mutable_media takes an index that must already exist, so the names are set after both
        // pictures have been added. The second name is long on purpose, to show how a tight space
        // treats it.
        edited->mutable_media(0)->set_filename("harbour at dawn.jpg");
        edited->mutable_media(1)->set_filename("fish market with the long name of the stall.jpg");
        open.editing = edited;
    }
    CreateCenterPage* page = openStudioStage(board, open);
    if (show != QLatin1String("retained")) {
        // Pictures and text are in place before the post stage is shown. The "retained" case skips
        // all this, because its page was opened on a post that has its own.
        page->postDraft().add({studioStagePicture("a.png", QSize(480, 360), QColor(0x3a, 0x6e, 0xa5)),
                               studioStagePicture("b.png", QSize(480, 360), QColor(0xa5, 0x6e, 0x3a)),
                               studioStagePicture("c.png", QSize(480, 360), QColor(0x4a, 0x8a, 0x5a))});
        page->postTextField()->setPlainText(QStringLiteral("Morning on the ridge trail"));
        page->_showPost();
    }
    if (show == QLatin1String("menu")) {
        // Steps until the layout is the mosaic instead of counting steps, so it does not matter
        // where the draft starts. It ends only if cycleLayout reaches that name, which is why the
        // pictures are added first. The events are then processed so that the page has taken up
        // the layout before the menu opens.
        while (page->postDraft().layout() != QLatin1String("mosaic"))
            page->postDraft().cycleLayout();
        QApplication::processEvents();
        page->_openMosaicMenu();
    }
    sceneSpin([] { return false; }, 500);
}

void prepareStudioRecStage(QWidget* board, const SceneOptions&)
{
    CreateCenterPage* page = openStudioStage(board);
    // The mode is switched before the video is handed over. This scene does not wait for the
    // camera, as a finished video is what it shows.
    page->_setMode(StudioMode::rec);
    page->setRecVideo(studioStagePicture("cut.mp4", QSize(8, 8), Qt::black));
    sceneSpin([] { return false; }, 300);
}

// Opens the sheet straight on the board, with no studio page behind it. "post" starts with one
// tag, "over" with four, and "story" and "reels" with none.
void prepareStudioPublishOptions(QWidget* board, const SceneOptions& options)
{
    const QString kind = options.state.value(QStringLiteral("kind"), QStringLiteral("post"));
    QApplication::processEvents();
    PublishOptionsAsk ask;
    ask.story = kind == QLatin1String("story");
    ask.reels = kind == QLatin1String("reels");
    if (kind == QLatin1String("post"))
        ask.tags = {QStringLiteral("travel")};
    if (kind == QLatin1String("over"))
        ask.tags = {QStringLiteral("travel"), QStringLiteral("music"), QStringLiteral("art"), QStringLiteral("old-slug")};
    auto* sheet = new PublishOptionsSheet(board, ask);
    // A story's sheet is given no tag list. For the other kinds the list has twelve slugs; in the
    // "over" case "travel", "music" and "art" are among them and "old-slug" is not, so that one
    // shows a chosen tag that the list does not know.
    if (!ask.story) {
        std::vector<Tag> tags;
        for (const char* slug : {"news", "tech", "science", "travel", "music", "art", "books", "movies", "sports",
                                 "food", "nature", "photography"}) {
            Tag tag;
            tag.set_slug(slug);
            tags.push_back(tag);
        }
        sheet->setVocabulary(std::move(tags));
    }
    sceneSpin([] { return false; }, 400);
}

}  // namespace

KESTU_SCENE(QStringLiteral("studio-camera"),
            {QStringLiteral("the studio's camera stage over a drawn camera; --state mode=post|story|rec, "
                            "phase=live|recording|countdown|timer|error"),
             QSize(420, 860), buildStudioStage, prepareStudioCamera});
KESTU_SCENE(QStringLiteral("studio-story-stage"),
            {QStringLiteral("a story photo with its tools; --state show=edited|plain"), QSize(420, 860), buildStudioStage,
             prepareStudioStoryStage});
KESTU_SCENE(QStringLiteral("studio-text-card"),
            {QStringLiteral("the story's text card with its colours; --state show=text|empty"), QSize(420, 860),
             buildStudioStage, prepareStudioTextCard});
KESTU_SCENE(QStringLiteral("studio-post-stage"),
            {QStringLiteral("the post stage; --state show=draft|retained|menu"), QSize(420, 860), buildStudioStage,
             prepareStudioPostStage});
KESTU_SCENE(QStringLiteral("studio-rec-stage"),
            {QStringLiteral("the rec mode with a finished video"), QSize(420, 860), buildStudioStage, prepareStudioRecStage});
// Uses the stage builder only for its board and held clock; its prepare function opens no camera.
KESTU_SCENE(QStringLiteral("publish-options"),
            {QStringLiteral("the publish options; --state kind=post|story|reels|over"), QSize(420, 860), buildStudioStage,
             prepareStudioPublishOptions});

}  // namespace kestu::screenshot
