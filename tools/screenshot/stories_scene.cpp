// The story viewer and its pieces:
//   story-viewer-photo    a picture story with its caption and the reply bar
//   story-viewer-text     a text card, paused
//   story-viewer-sticker  a picture with a turned link sticker and a place
//   story-viewer-failed   a person whose stories could not be loaded
//   story-viewer-video    a video story starting: its thumbnail under the spinner
//   story-viewers         one's own story with who saw it (needs --demo)
//   story-archive         the past stories (needs --demo)
//   story-pills           link pills (plain, coloured, outlined) and a place pill
//   story-rings           avatars with unseen, seen and no stories
// Without --demo, lists are given to the viewer directly and pictures put in
// a private cache folder first, so nothing is asked of a server.
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/session.h"
#include "app/stories/story_archive.h"
#include "app/stories/story_pills.h"
#include "app/stories/story_ring.h"
#include "app/themes/avatar_frame.h"
#include "app/stories/story_store.h"
#include "app/stories/story_viewer.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_checks.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Builds the viewer, archive, pill and ring scenes of the screenshot tool. The offline viewer
// scenes make stories, cache their pictures under matching ids, fill the shared story store and
// hand StoryPlayer loaders that answer from memory. Build returns a widget; prepare then lets time
// pass until loading and animations reach the wanted moment, in some scenes pausing the player
// there. Changes to the tray and the media token source are undone through atSceneEnd.
constexpr std::uint64_t storySceneAuthor = 7;

// Fills the shared story store with two people, the second a copy marked as all seen. The first
// carries the id that storySceneViewer also gives the player, so tray and player speak of the same
// person.
void storySceneTray()
{
    StoryAuthor author;
    author.mutable_user()->set_id(storySceneAuthor);
    author.mutable_user()->set_name("Mira Holm");
    // Counted back from now, so the newest story is ten minutes old whenever the scene is drawn.
    author.set_newest_at(QDateTime::currentSecsSinceEpoch() - 600);
    StoryAuthor seen = author;
    seen.mutable_user()->set_id(8);
    seen.mutable_user()->set_name("Jon Berg");
    seen.set_all_seen(true);
    stories().replaceTray({author, seen}, {});
    // The store outlives the scene's widgets; without this reset a scene drawn later in the same
    // run would still find these two people.
    atSceneEnd([] { stories().reset(); });
}

// Makes a photo story whose picture is already cached. The media id follows from the story id:
// story 1 gets media 9001, story 5 gets 9005. Ids within a scene must differ, or two stories would
// claim the same media.
Story storyScenePicture(std::uint64_t id, const std::string& caption)
{
    // Drawn at the 540 by 960 that the media entry states below; change the two together.
    const QByteArray bytes = scenePicture(540, 960, QColor(120, 170, 220));
    Story story;
    story.set_id(id);
    story.set_author_id(storySceneAuthor);
    story.set_kind("photo");
    story.set_media_id(9000 + id);
    story.set_text(caption);
    story.set_expires_at(QDateTime::currentSecsSinceEpoch() + 3600);
    auto* media = story.mutable_media();
    media->set_id(9000 + id);
    media->set_mime_type("image/jpeg");
    media->set_size(std::uint64_t(bytes.size()));
    media->set_width(540);
    media->set_height(960);
    sceneCacheFile(*media, MediaCategory::image, false, bytes);
    return story;
}

// A video story whose playlist never comes: it stays in its start-up.
Story storySceneVideo(std::uint64_t id)
{
    Story story;
    story.set_id(id);
    story.set_author_id(storySceneAuthor);
    story.set_kind("video");
    story.set_media_id(9000 + id);
    story.set_expires_at(QDateTime::currentSecsSinceEpoch() + 3600);
    auto* media = story.mutable_media();
    media->set_id(9000 + id);
    media->set_mime_type("video/mp4");
    media->set_size(4'000'000);
    media->set_width(540);
    media->set_height(960);
    // A copy, so that clearing the size changes only the entry used for the thumbnail; the story's
    // own media keeps its 4,000,000 bytes.
    Attachment thumb = *media;
    thumb.set_size(0);
    sceneCacheFile(thumb, MediaCategory::thumb, true, scenePicture(270, 480, QColor(230, 150, 90)));
    // The thumbnail is fetched with the session's token; the scene has one.
    setMediaTokenSource([] { return QStringLiteral("scene"); });
    atSceneEnd([] { setMediaTokenSource(nullptr); });
    return story;
}

// Puts a StoryPlayer with prepared loaders on a board that owns it. The list answers for whatever
// id is asked, which works because only one author is given; with failing set, the list is ignored
// and each load ends in an error. The tray is filled before the player is created.
QWidget* storySceneViewer(std::vector<Story> list, bool failing)
{
    storySceneTray();
    auto* board = new Board;
    board->setAutoFillBackground(true);
    StoryPlayerInputs inputs;
    inputs.authorIds = {storySceneAuthor};
    // A coroutine lambda reads its captures from the closure, not from its own frame, so the
    // function object has to stay alive until a load has finished. The co_return makes this a
    // coroutine even when it throws: the error travels in the task to whoever awaits it.
    inputs.loadStories = [list, failing](std::uint64_t) -> QCoro::Task<std::vector<Story>> {
        if (failing)
            throw std::runtime_error("offline");
        co_return list;
    };
    // Nothing completes this Completer. As a local of the coroutine it lives in the suspended
    // frame, so the playlist stays pending for as long as that frame exists.
    inputs.loadPlaylist = [](std::uint64_t) -> QCoro::Task<std::optional<QString>> {
        Completer<std::optional<QString>> never;
        co_return co_await never.future();
    };
    auto* player = new StoryPlayer(std::move(inputs), board);
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(player);
    return board;
}

// The checks that leave the program's clock running step the animations
// on as far instead of waiting: what they look at (the texts, the colours
// under them) stands the same, and the texts check draws a viewer 26 times,
// these waits most of its time. The live check steps the program's clock
// and keeps the real wait, which its drawings are matched against.
void storySceneWait(int ms)
{
    // With no stepped time at all, the real wait is used too, so the scenes also work outside the
    // checks.
    if (SteppedTime* stepped = SteppedTime::current(); stepped && !stepped->stepsProgramClock())
        stepped->run(ms);
    else
        sceneWait(ms);
}

// Brings the viewer to a repeatable moment and leaves it paused either way. With pause set, the
// story has only the first 600 ms to load and run; otherwise it runs on for another 1600 ms before
// it is stopped. A root without a StoryPlayer just waits 700 ms.
void storySceneSettle(QWidget* root, bool pause)
{
    storySceneWait(600);
    if (auto* player = root->findChild<StoryPlayer*>()) {
        player->setPaused(true);
        if (!pause) {
            // The bars stand a third of the way in.
            player->setPaused(false);
            storySceneWait(1600);
            player->setPaused(true);
        }
    }
    storySceneWait(100);
}

// Stacks the pill looks in one column. The stories and stickers are made anew in each paint, so
// the widget keeps no state.
class StoryPillBoard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(40, 44, 60));
        StoryLinkSticker coloured;
        coloured.set_foreground(0xFF1B1B1B);
        coloured.set_background(0xFFFFD54F);
        coloured.set_label("Trail map");
        StoryLinkSticker outlined = coloured;
        outlined.set_outlined(true);
        outlined.set_background(0x33000000);
        outlined.set_foreground(0xFFFFFFFF);
        outlined.set_label("");
        Story place;
        place.mutable_place()->set_name("East hut");
        Story nameless;
        // Calling the mutable accessor is enough to mark the place as present, so this story has a
        // place without a name, which differs from having no place.
        nameless.mutable_place();
        const std::vector<StoryPill> pills = {
            storyLinkPill(QStringLiteral("https://example.com/a-very-long-address/that/needs/cutting"), {}, nullptr),
            storyLinkPill(QStringLiteral("https://example.com"), {}, &coloured),
            storyLinkPill(QStringLiteral("https://example.com/outlined"), {}, &outlined),
            storyLinkPill(QStringLiteral("https://example.com"), QStringLiteral("A post by Mira"), &coloured),
            storyPlacePill(place),
            storyPlacePill(nameless),
        };
        double y = 24;
        for (const StoryPill& pill : pills) {
            // Measured with the widget's font, which a painter opened on this widget also starts
            // with. The next position follows from each pill's own height: a pill 30 high at 24
            // puts the next one at 66.
            const QSizeF size = storyPillSize(pill, font());
            paintStoryPill(painter, QRectF(QPointF(24, y), size), pill);
            y += size.height() + 12;
        }
    }
};

// Shows the rings at three avatar sizes, one column per size, above a line of framed avatars.
// Background and ring colour come from the skin it follows.
class StoryRingBoard : public QWidget {
public:
    StoryRingBoard() { followSkin(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const KestuSkin& skin = skinOf(this);
        painter.fillRect(rect(), skin.surface);
        const int sizes[] = {84, 52, 38};
        double x = 24;
        for (const int size : sizes) {
            for (int look = 0; look < 3; ++look) {
                // Rows are 110 apart, while columns move on by avatar size: x runs 24, 148, 240.
                // The largest avatar in the last row ends at 250 + 84 = 334, above the frames at
                // 360.
                const QRectF avatar(x, 30 + look * 110, size, size);
                painter.setPen(Qt::NoPen);
                painter.setBrush(avatarColor(QStringLiteral("Mira %1").arg(look)));
                painter.drawEllipse(avatar);
                // Row 0 is drawn as unseen and row 1 as seen; row 2 gets no ring, for a person
                // without stories.
                if (look < 2)
                    paintStoryRing(painter, avatar, look == 0, skin.subtext);
            }
            x += size + 40;
        }
        // Unseen stories of people who wear a frame, a moment into its loop.
        const AvatarFrame frames[] = {AvatarFrame::aurora, AvatarFrame::fire,   AvatarFrame::gold,
                                      AvatarFrame::neon,   AvatarFrame::leaves, AvatarFrame::smoke};
        x = 24;
        for (const AvatarFrame frame : frames) {
            const QRectF avatar(x, 360, 44, 44);
            painter.setPen(Qt::NoPen);
            painter.setBrush(avatarColor(QStringLiteral("Frame %1").arg(int(frame))));
            painter.drawEllipse(avatar);
            // The fixed 0.15 holds the animated frame at one point, so repeated drawings ask for
            // the same picture.
            paintAvatarFrame(painter, frame, avatar.center(), avatar.width(), 0.15);
            x += 44 + 20;
        }
    }
};

}  // namespace

KESTU_SCENE("story-viewer-photo", {.description = QStringLiteral("A picture story with its caption and reply bar"),
                                   .defaultSize = QSize(420, 860),
                                   .build = [](const SceneOptions&) -> QWidget* {
                                       return storySceneViewer({storyScenePicture(1, "Sunrise at the lake"),
                                                                storyScenePicture(2, "")},
                                                               false);
                                   },
                                   .prepare = [](QWidget* root, const SceneOptions&) { storySceneSettle(root, false); }});

// Text cards carry no media, so nothing is cached here. Passing true to storySceneSettle skips the
// further 1600 ms of running.
KESTU_SCENE("story-viewer-text", {.description = QStringLiteral("A text card, paused"),
                                  .defaultSize = QSize(420, 860),
                                  .build = [](const SceneOptions&) -> QWidget* {
                                      Story text;
                                      text.set_id(3);
                                      text.set_author_id(storySceneAuthor);
                                      text.set_kind("text");
                                      text.set_text("Who is coming on Saturday?");
                                      text.set_bg(0xFF1E6F5C);
                                      Story other = text;
                                      other.set_id(4);
                                      other.set_bg(0);
                                      return storySceneViewer({text, other}, false);
                                  },
                                  .prepare = [](QWidget* root, const SceneOptions&) { storySceneSettle(root, true); }});

KESTU_SCENE("story-viewer-sticker", {.description = QStringLiteral("A picture with a turned link sticker and a place"),
                                     .defaultSize = QSize(420, 860),
                                     .build = [](const SceneOptions&) -> QWidget* {
                                         Story story = storyScenePicture(5, "");
                                         story.set_link("https://example.com/trail-map");
                                         auto* sticker = story.mutable_link_sticker();
                                         sticker->set_label("Trail map");
                                         sticker->set_x(0.4f);
                                         sticker->set_y(0.5f);
                                         sticker->set_scale(1.2f);
                                         sticker->set_rotation(-0.15f);
                                         sticker->set_foreground(0xFF1B1B1B);
                                         sticker->set_background(0xFFFFD54F);
                                         story.mutable_place()->set_name("East hut");
                                         return storySceneViewer({story}, false);
                                     },
                                     .prepare = [](QWidget* root, const SceneOptions&) { storySceneSettle(root, false); }});

// The empty list is never returned, as the loader throws first. With no story to pause, a short
// wait for the error to reach the screen takes the place of storySceneSettle.
KESTU_SCENE("story-viewer-failed", {.description = QStringLiteral("A person whose stories could not be loaded"),
                                    .defaultSize = QSize(420, 860),
                                    .build = [](const SceneOptions&) -> QWidget* { return storySceneViewer({}, true); },
                                    .prepare = [](QWidget*, const SceneOptions&) { sceneWait(300); }});

// Needs no pause: the playlist stays pending, so a longer wait would not bring the video any
// further.
KESTU_SCENE("story-viewer-video", {.description = QStringLiteral("A video story starting: its thumbnail under the spinner"),
                                   .defaultSize = QSize(420, 860),
                                   .build = [](const SceneOptions&) -> QWidget* {
                                       return storySceneViewer({storySceneVideo(6)}, false);
                                   },
                                   .prepare = [](QWidget*, const SceneOptions&) { sceneWait(800); }});

// Only the author's id is set. The loaders keep whatever StoryPlayerInputs starts with, so unlike
// the scenes above no list is supplied here.
KESTU_SCENE("story-viewers", {.description = QStringLiteral("One's own story with who saw it; needs --demo"),
                              .defaultSize = QSize(420, 860),
                              .build = [](const SceneOptions&) -> QWidget* {
                                  auto* board = new Board;
                                  board->setAutoFillBackground(true);
                                  const User* me = session().user();
                                  // With nobody signed in the board stays empty; prepare then
                                  // finds no player and merely waits.
                                  if (!me)
                                      return board;
                                  StoryPlayerInputs inputs;
                                  inputs.authorIds = {me->id()};
                                  auto* player = new StoryPlayer(std::move(inputs), board);
                                  auto* column = new QVBoxLayout(board);
                                  column->setContentsMargins(0, 0, 0, 0);
                                  column->addWidget(player);
                                  return board;
                              },
                              .prepare = [](QWidget* root, const SceneOptions&) {
                                  storySceneWait(1500);
                                  if (auto* player = root->findChild<StoryPlayer*>()) {
                                      // Paused before the viewers are shown, so the story does not
                                      // run on during the wait that follows.
                                      player->setPaused(true);
                                      player->showViewers();
                                  }
                                  storySceneWait(1200);
                              }});

KESTU_SCENE("story-archive", {.description = QStringLiteral("The past stories; needs --demo"),
                              .defaultSize = QSize(420, 860),
                              .build = [](const SceneOptions&) -> QWidget* { return new StoryArchivePage; },
                              .prepare = [](QWidget*, const SceneOptions&) { storySceneWait(2500); }});

// Everything is painted in paintEvent from values in the code, with nothing to load, so prepare
// stays empty.
KESTU_SCENE("story-pills", {.description = QStringLiteral("Link pills and place pills"),
                            .defaultSize = QSize(420, 420),
                            .build = [](const SceneOptions&) -> QWidget* { return new StoryPillBoard; },
                            .prepare = {}});

KESTU_SCENE("story-rings", {.description = QStringLiteral("Avatars with unseen, seen and no stories, and the frames"),
                            .defaultSize = QSize(420, 430),
                            .build = [](const SceneOptions&) -> QWidget* { return new StoryRingBoard; },
                            .prepare = {}});

}  // namespace kestu::screenshot
