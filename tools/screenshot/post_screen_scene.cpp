// The post screen and the channel screen over the local server's demo world:
//   post-screen        a demo post with threaded comments, the focused one
//                      tinted, and the reply banner (--state plain: neither)
//   post-screen-empty  the user's own post without comments
//   channel            the trail channel with its bar; --state reader (Mute,
//                      the default), muted (Unmute), author (New post),
//                      visitor (Subscribe), closed (no bar content)
//   channel-empty      a channel without posts
//   reel-page          a reel page of a demo video post, playing
//   reel-video-states  four inline videos: poster, spinner, failure, playing
//   video-why-dialog   the diagnostics of a video that will not play
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/secret_store.h"
#include "app/feed/channel_screen.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_reel.h"
#include "app/feed/post_screen.h"
#include "app/feed/reel_video.h"
#include "app/playback/mpv_player.h"
#include "app/core/settings.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/widgets/toast.h"
#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Builds the post, channel and video scenes from the app's own widgets over the demo world's local
// server. The post and channel builders look up their subject in the server's store, hand the
// widgets a PostListController owned by the board, and run events until loading ends. The video
// scenes first replace ReelVideo's opener, which then picks an outcome by attachment id. Their
// prepare steps wait for the failure or for playback, and the scenes with playing videos pause
// them so that the picture holds still.
QWidget* postSceneScreen(std::uint64_t postId, bool threads, const SceneOptions& options)
{
    DemoWorld& w = demoWorld();
    auto* board = new Board;
    installAppMessenger(board);
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    // Read as the signed-in user sees it; without such a post the scene is a bare board.
    const auto post = devserver::postById(w.server->store(), postId, session().user()->id());
    if (!post)
        return board;
    // The board owns the list, so it outlives this function; the screen gets it by reference.
    auto* list = new PostListController(session().api(), board);
    list->setPosts({*post});
    // Stays 0 for the plain state and for a post without threads; otherwise it becomes the lowest
    // comment id that answers another comment.
    std::uint64_t focus = 0;
    const bool plain = options.state.value(QStringLiteral("state")) == QLatin1String("plain");
    if (threads && !plain)
        focus = demoWorld().value(QStringLiteral("SELECT MIN(id) FROM post_comments WHERE post_id = %1 AND reply_to <> 0")
                                   .arg(postId));
    auto* screen = new PostScreen(*list, *post, focus, board);
    column->addWidget(screen);
    // The comments are there only once loading ends, so the wait must come before the reply banner
    // is set up. The check for an empty list below guards front(), which needs at least one
    // comment.
    sceneSpin([screen] { return !screen->loading(); });
    if (threads && !plain && !screen->comments().empty())
        screen->answer(screen->comments().front());
    return board;
}

// Posts with equally many comments are ordered by id, highest first, so the choice does not depend
// on the order of the rows.
KESTU_SCENE("post-screen",
            {.description = QStringLiteral("A post with threaded comments, a focused answer and the reply banner"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions& options) -> QWidget* {
                 // The post with the most comments and answers.
                 const std::uint64_t id = demoWorld().value(QStringLiteral(
                     "SELECT post_id FROM post_comments GROUP BY post_id ORDER BY COUNT(*) DESC, post_id DESC LIMIT 1"));
                 // true asks for the focused answer and the reply banner, which the plain state
                 // still turns off.
                 return postSceneScreen(id, true, options);
             },
             .prepare = {}});

KESTU_SCENE("post-screen-empty", {.description = QStringLiteral("The user's own post without comments"),
                                  .defaultSize = QSize(420, 860),
                                  .build = [](const SceneOptions& options) -> QWidget* {
                                      // The demo's own posts all have talk under them: a new one.
                                      DemoWorld& w = demoWorld();
                                      const std::uint64_t me = session().user()->id();
                                      // Writes a real row into the demo store, so the screen can
                                      // load the post like any other. Its time is 2 * 3600 = 7200
                                      // seconds before now, which keeps the post two hours old
                                      // whenever the scene runs.
                                      const std::uint64_t id = devserver::addPost(
                                          w.server->store(),
                                          {.ownerId = me, .authorId = me,
                                           .text = QStringLiteral("Packed for the ridge tomorrow. Anyone joining?"),
                                           .createdAt = QDateTime::currentSecsSinceEpoch() - 2 * 3600});
                                      // false leaves the focus at 0 and skips the reply banner,
                                      // whatever the state.
                                      return postSceneScreen(id, false, options);
                                  },
                                  .prepare = {}});

// Finds the channel by title and sets the viewer's relation to it from the state alone, not from
// the store. The Chat is filled by hand with just id, kind, title and the public flag, and the
// controller made from it drives both the posts and the bar.
QWidget* postSceneChannel(const QString& title, const SceneOptions& options)
{
    DemoWorld& w = demoWorld();
    const std::uint64_t chatId =
        demoWorld().value(QStringLiteral("SELECT id FROM chats WHERE kind = 'channel' AND title = '%1'").arg(title));
    Chat chat;
    chat.set_id(chatId);
    chat.set_kind("channel");
    chat.set_title(title.toStdString());
    const QString asked = options.state.value(QStringLiteral("state"));
    const QString state = asked.isEmpty() ? QStringLiteral("reader") : asked;
    // Visitor and closed both have an empty role; this flag is what tells them apart.
    chat.set_is_public(state != QLatin1String("closed"));
    ChatControllerOptions chatOptions;
    // Muted is a reader with the flag below set: "muted" gives role "reader" and muted true,
    // "author" gives role "author" and muted false. Any other state but "reader" leaves the role
    // empty.
    chatOptions.myRole = state == QLatin1String("author")     ? QStringLiteral("author")
                         : state == QLatin1String("reader") || state == QLatin1String("muted") ? QStringLiteral("reader")
                                                                                                : QString();
    chatOptions.muted = state == QLatin1String("muted");
    // Kept in the demo world because the body and the bar take the controller by reference and are
    // used after this function returns. The assignment destroys the controller that was there
    // before.
    w.controller = std::make_unique<ChatController>(chat, std::vector<User>{}, chatOptions);
    auto* board = new Board;
    installAppMessenger(board);
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* posts = new PostListController(session().api(), board);
    auto* body = new ChannelBody(*w.controller, *posts, {}, board);
    // The stretch of 1 gives the posts all the spare height; the bar below keeps its own.
    column->addWidget(body, 1);
    column->addWidget(new ChannelComposerBar(*w.controller, board));
    sceneSpin([body] { return !body->loading(); });
    return board;
}

KESTU_SCENE("channel", {.description = QStringLiteral("The trail channel's posts with its bar by role"),
                        .defaultSize = QSize(420, 860),
                        .build = [](const SceneOptions& options) -> QWidget* {
                            // The title must match a channel in the demo store, since the lookup
                            // goes by title.
                            return postSceneChannel(QStringLiteral("Velk trail news"), options);
                        },
                        .prepare = {}});

KESTU_SCENE("channel-empty", {.description = QStringLiteral("A channel without posts"),
                              .defaultSize = QSize(420, 860),
                              .build = [](const SceneOptions& options) -> QWidget* {
                                  DemoWorld& w = demoWorld();
                                  const std::uint64_t owner = session().user()->id();
                                  // The chat must exist before postSceneChannel looks up its id.
                                  // The signed-in user owns it, yet the bar still follows the
                                  // state, since the role is not read from the store.
                                  devserver::createChat(w.server->store(), QStringLiteral("channel"),
                                                        QStringLiteral("Quiet channel"), owner, {owner});
                                  return postSceneChannel(QStringLiteral("Quiet channel"), options);
                              },
                              .prepare = {}});

// Videos of the scenes: attachment 1 never opens (spinner), 2 fails, the
// rest stream from the local server.
void postSceneVideoOpener()
{
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), true, true});
    ReelVideo::setOpener([](Attachment attachment, bool download, VideoCancelToken token,
                            OpenVideoOptions options) -> QCoro::Task<VideoPlayerPtr> {
        // Waits on the cancel token instead of opening anything, so the spinner stays; once the
        // token's future completes, the coroutine ends with an empty player.
        if (attachment.id() == 1) {
            auto never = token.future();
            co_await never;
            co_return VideoPlayerPtr();
        }
        // Thrown inside a coroutine, so the error reaches whoever awaits the opening, as a real
        // failure to load would.
        if (attachment.id() == 2)
            throw std::runtime_error("loading failed (unrecognized file format)");
        auto opening = openAttachmentVideo(attachment, download, token, options);
        co_return co_await opening;
    });
    // The opener is shared by all ReelVideo widgets, so it is cleared when the scene ends.
    atSceneEnd([] { ReelVideo::setOpener({}); });
}

// Takes the first medium of the vertical post with the lowest id. Without a post or media it
// returns a default Attachment, whose id is 0.
Attachment postSceneDemoVideo()
{
    DemoWorld& w = demoWorld();
    const std::uint64_t postId =
        demoWorld().value(QStringLiteral("SELECT id FROM posts WHERE kind = 'vertical' ORDER BY id LIMIT 1"));
    const auto post = devserver::postById(w.server->store(), postId, session().user()->id());
    return post && post->media_size() > 0 ? post->media(0) : Attachment();
}

// Waits for the videos that should play to get going, then pauses every ready one, so that the
// picture shows a still frame from the video.
void postSceneSettleVideos(QWidget* root)
{
    // A video opens on a timer of the program's clock and then plays on the
    // real one.
    sceneSpinOnClock(
        [root] {
            // Ids 1 and 2 are left out because the opener never gives them a player, and waiting
            // for them would use up the whole limit. ready() is tested before player() is used. A
            // video at 450 ms keeps the wait going, one at 600 ms ends it.
            for (auto* video : root->findChildren<ReelVideo*>())
                if (video->attachment().id() > 2 && video->shouldPlay() &&
                    (!video->ready() || video->player()->value().positionMs < 600))
                    return false;
            return true;
        },
        10'000);
    for (auto* video : root->findChildren<ReelVideo*>())
        if (video->ready() && video->player())
            video->player()->pause();
    // Lets the widgets handle what the pause has queued before the picture is taken.
    QApplication::processEvents();
}

QWidget* postSceneReel()
{
    DemoWorld& w = demoWorld();
    // Must come before the reel is made, so that its video opens through this opener.
    postSceneVideoOpener();
    const std::uint64_t postId =
        demoWorld().value(QStringLiteral("SELECT id FROM posts WHERE kind = 'vertical' ORDER BY id LIMIT 1"));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto post = devserver::postById(w.server->store(), postId, session().user()->id());
    if (!post)
        return board;
    // These edits change only the local copy, not the store: the reel gets a place, twelve likes
    // and a file beside the video. They come before setPosts(), so the list and the reel start
    // from the same post.
    post->mutable_place()->set_name("East ridge");
    post->set_likes_count(12);
    Attachment file;
    file.set_id(777);
    file.set_mime_type("application/pdf");
    file.set_filename("route.pdf");
    *post->add_media() = file;
    auto* list = new PostListController(session().api(), board);
    list->setPosts({*post});
    // Static because the reel gets a pointer to it and lives on after this function returns.
    static ValueNotifier<bool> muted{true};
    column->addWidget(new PostReel(*list, *post, {}, &muted, true, board));
    return board;
}

KESTU_SCENE("reel-page", {.description = QStringLiteral("A reel page of a demo video post, playing"),
                          .defaultSize = QSize(420, 860),
                          .build = [](const SceneOptions&) -> QWidget* { return postSceneReel(); },
                          .prepare = [](QWidget* root, const SceneOptions&) { postSceneSettleVideos(root); }});

QWidget* postSceneVideoStates()
{
    postSceneVideoOpener();
    const Attachment demo = postSceneDemoVideo();
    auto* board = new Board;
    auto* grid = new QHBoxLayout(board);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setSpacing(12);
    // Adds one video to the row. Id 0 keeps the demo video's own id, which streams from the
    // server; 1 and 2 select the opener's spinner and failure. So add(0, false, false) and add(0,
    // true, false) show the same video, idle and playing.
    const auto add = [&](std::uint64_t id, bool active, bool tap) {
        Attachment attachment = demo;
        if (id != 0)
            attachment.set_id(id);
        ReelVideoArgs args;
        args.attachment = attachment;
        args.fill = true;
        args.active = active;
        auto* video = new ReelVideo(args, board);
        // Keeps each of the four from being squeezed away in the shared row.
        video->setMinimumSize(80, 160);
        grid->addWidget(video, 1);
        if (tap)
            video->togglePlay();
        return video;
    };
    add(0, false, false);  // poster
    add(1, true, true);    // spinner
    add(2, true, true);    // failure
    add(0, true, false);   // playing
    return board;
}

KESTU_SCENE("reel-video-states",
            {.description = QStringLiteral("Inline videos: poster, spinner, failure, playing"),
             .defaultSize = QSize(1280, 800),
             .build = [](const SceneOptions&) -> QWidget* { return postSceneVideoStates(); },
             .prepare = [](QWidget* root, const SceneOptions&) {
                 // The failure needs a wait of its own: postSceneSettleVideos() looks only at ids
                 // above 2 and could return before video 2 has failed.
                 sceneSpinOnClock([root] {
                     for (auto* video : root->findChildren<ReelVideo*>())
                         if (video->attachment().id() == 2 && !video->failed())
                             return false;
                     return true;
                 });
                 postSceneSettleVideos(root);
             }});

KESTU_SCENE("video-why-dialog", {.description = QStringLiteral("Why a video will not play"),
                                 .defaultSize = QSize(420, 860),
                                 .build = [](const SceneOptions&) -> QWidget* {
                                     postSceneVideoOpener();
                                     auto* board = new Board;
                                     auto* column = new QVBoxLayout(board);
                                     Attachment attachment = postSceneDemoVideo();
                                     // Id 2 makes the opener throw, while the other fields still
                                     // describe the real demo video.
                                     attachment.set_id(2);
                                     ReelVideoArgs args;
                                     args.attachment = attachment;
                                     args.fill = true;
                                     args.active = true;
                                     auto* video = new ReelVideo(args, board);
                                     column->addWidget(video);
                                     video->togglePlay();
                                     return board;
                                 },
                                 .prepare = [](QWidget* root, const SceneOptions&) {
                                     // Null if the board has no video; the wait then runs to its
                                     // limit and no dialog opens.
                                     auto* video = root->findChild<ReelVideo*>();
                                     // The video opens on a timer of the program's clock.
                                     sceneSpinOnClock([video] { return video && video->failed(); });
                                     // Asked for only after the wait, since the dialog explains a
                                     // failure that must have happened first.
                                     if (video)
                                         video->showWhy();
                                     // Gives the freshly opened dialog a pass of events to be laid
                                     // out and painted.
                                     QApplication::processEvents();
                                 }});

}  // namespace
}  // namespace kestu::screenshot
