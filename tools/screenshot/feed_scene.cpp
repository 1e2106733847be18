// The feed home screen and its post cards:
//   feed-cover         the cover that invites the user in
//   feed-posts         the entered feed with cards of several kinds
//   feed-empty         the entered feed with nothing to show
//   feed-error         the entered feed after its first page failed
//   post-card-layouts  every body: text, single picture, pager, roll, the
//                      mosaic cases, film strip, article, repost, extras;
//                      --state from=N starts at the Nth card
//   post-menu-author   the "…" menu of the user's own post
//   post-menu-viewer   the menu of someone else's post, as a moderator
//   post-likers        the "Liked by" sheet
//   owner-posts        a person's posts on their page as cards, or with
//                      --state grid=1 as square tiles (pictures or text);
//                      --state page=1 builds the cards as the page scrolls
// Pictures are put in a private cache folder first, so nothing is downloaded.
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/feed/feed_controller.h"
#include "app/feed/feed_screen.h"
#include "app/feed/owner_posts.h"
#include "app/feed/post_card.h"
#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_service.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Makes up a fixed list of posts whose pictures come from the scene's cache, and shows them as a
// feed, as loose cards, as one card or as a person's list. The posts go into a controller that
// works without a connection, and the views and cards read them from there. Posts are handed over
// before the views are shown, and pictures, menus and sheets are dealt with in the prepare step,
// once the widgets exist. Scenes pick posts by their place in the shared list, so its order
// matters to nearly all of them.
std::vector<Attachment> feedScenePictures(std::uint64_t firstId, int count)
{
    static const QColor skies[] = {QColor(120, 170, 230), QColor(240, 160, 120), QColor(150, 200, 170),
                                   QColor(200, 150, 220), QColor(240, 200, 110), QColor(110, 190, 210),
                                   QColor(230, 120, 150)};
    std::vector<Attachment> items;
    // Even places get a wide picture of 1200 × 800 and odd ones an upright of 900 × 1100, so
    // layouts meet both shapes. The colours start again at the eighth picture. Ids run on from
    // firstId, and the callers start at least ten apart so that no two posts share a picture id:
    // seven from 140 end at 146.
    for (int i = 0; i < count; ++i)
        items.push_back(sceneCachedPicture(firstId + std::uint64_t(i), i % 2 ? 900 : 1200, i % 2 ? 1100 : 800,
                                         skies[i % 7]));
    return items;
}

// Derives owner, age and counts from the id, so posts differ from each other yet come out the same
// each time. Post 2 gets owner and author 702, an age of 4800 seconds, 14 likes and 6 comments;
// post 12 gets 84 % 40 = 4 likes and 36 % 9 = 0 comments.
Post feedScenePost(std::uint64_t id, const char* kind, const char* text, std::vector<Attachment> media = {},
                   const char* name = "Mira Castell")
{
    Post post;
    post.set_id(id);
    post.set_kind(kind);
    post.set_text(text);
    post.set_is_public(true);
    post.set_owner_kind("user");
    post.set_owner_id(700 + id);
    post.mutable_author()->set_id(700 + id);
    post.mutable_author()->set_name(name);
    // Counted back from the app's own clock in steps of 40 minutes, so post 1 is 40 minutes old
    // and post 15 is ten hours old. A higher id therefore means an older post.
    post.set_created_at(clock().nowMs() / 1000 - std::int64_t(id) * 2400);
    post.set_likes_count(std::uint32_t(id * 7 % 40));
    post.set_comment_count(std::uint32_t(id * 3 % 9));
    for (auto& item : media)
        *post.add_media() = item;
    return post;
}

// Describes a file by its metadata alone; unlike the pictures, no contents are made for it.
Attachment feedSceneFile(std::uint64_t id, const char* name, const char* mime, std::uint64_t size)
{
    Attachment a;
    a.set_id(id);
    a.set_filename(name);
    a.set_mime_type(mime);
    a.set_size(size);
    return a;
}

// The post with id N sits at index N - 1, and the scenes below choose by index: posts[10] is the
// article with id 11. Add new posts at the end, or those scenes will show other cards.
std::vector<Post> feedSceneLayouts()
{
    std::vector<Post> posts;
    posts.push_back(feedScenePost(1, "text",
                                  "A plain post without pictures. The caption wraps over as many lines as it needs, "
                                  "up to twenty, before a Read more link cuts it."));
    posts.push_back(feedScenePost(2, "text", "One picture under the header.", feedScenePictures(100, 1)));
    posts.push_back(feedScenePost(3, "text", "Three pictures in a pager.", feedScenePictures(110, 3)));
    // No layout is set, which leaves the roll as a sideways one; the posts after it have the same
    // kind and become mosaics through set_layout.
    Post roll = feedScenePost(4, "roll", "A roll of four, swiped sideways.", feedScenePictures(120, 4));
    posts.push_back(roll);
    Post two = feedScenePost(5, "roll", "Mosaic of two.", feedScenePictures(130, 2));
    two.set_layout("mosaic");
    posts.push_back(two);
    // Sets a template number, while the mosaic before it leaves the number unset and so takes the
    // layout's own choice.
    Post top = feedScenePost(6, "roll", "Mosaic, template 1, seven pictures.", feedScenePictures(140, 7));
    top.set_layout("mosaic");
    top.set_mosaic_template(1);
    posts.push_back(top);
    Post three = feedScenePost(7, "roll", "Mosaic of three, big on the left.", feedScenePictures(150, 3));
    three.set_layout("mosaic");
    posts.push_back(three);
    // The same number of pictures as the post before it, so the two cards differ by the template
    // alone.
    Post gridThree = feedScenePost(8, "roll", "Mosaic of three, template 2: the grid.", feedScenePictures(160, 3));
    gridThree.set_layout("mosaic");
    gridThree.set_mosaic_template(2);
    posts.push_back(gridThree);
    // Six pictures are two more than the grid has tiles for: four are shown and the rest are
    // counted as +2.
    Post grid = feedScenePost(9, "roll", "Mosaic of six: the grid with +2.", feedScenePictures(170, 6));
    grid.set_layout("mosaic");
    posts.push_back(grid);
    posts.push_back(feedScenePost(10, "slides", "A film strip of slides, 260 × 190 each.", feedScenePictures(180, 4)));
    auto articleMedia = feedScenePictures(190, 2);
    // The escaped bytes stand in a literal of their own because a hex escape takes in as many hex
    // digits as follow. Joined to the next line, the "B" of "By" would be read as part of the last
    // escape.
    posts.push_back(feedScenePost(11, "article",
                                  "Notes from the coast\n\nWe walked the cliffs at dawn, when the light is low and "
                                  "the sea still grey. The path runs along the edge for miles."
                                  "\xee\x80\x80"
                                  "By noon the fog had gone.",
                                  articleMedia));
    // Has no words or pictures of its own, just a reference to a post that is not in this list.
    Post repost = feedScenePost(12, "text", "");
    repost.mutable_reference()->set_kind("post");
    repost.mutable_reference()->set_id(4242);
    posts.push_back(repost);
    auto extras = feedScenePictures(200, 1);
    // The file takes id 201, the next after the single picture's 200, and comes last in the media.
    extras.push_back(feedSceneFile(201, "field-notes.pdf", "application/pdf", 2'400'000));
    Post filtered = feedScenePost(13, "text", "A picture and a file; the filter kept this one out of the public feed.",
                                  extras);
    filtered.set_feed_filtered(true);
    posts.push_back(filtered);
    Post hidden = feedScenePost(14, "text", "For followers only: a lock in the header.");
    // Undoes the public flag that feedScenePost sets on each post.
    hidden.set_is_public(false);
    hidden.set_viewer_follows(true);
    posts.push_back(hidden);
    Post channel = feedScenePost(15, "text", "Posted by a channel, credited to it.", feedScenePictures(210, 1));
    // Only the owner becomes a channel. The author set by feedScenePost stays, so the card has
    // both and must choose whom to credit.
    channel.set_owner_kind("channel");
    channel.set_owner_name("Coastal Walks");
    channel.mutable_place()->set_name("Porthcurno");
    posts.push_back(channel);
    return posts;
}

// The controller gets its posts before the view is built, so entering the feed finds them there.
// It starts without a parent, as the view that will own it needs it first.
FeedView* feedSceneView(bool entered, std::vector<Post> posts)
{
    auto* feed = new FeedController(sceneOfflineApi());
    feed->setPosts(std::move(posts));
    auto* view = new FeedView(*feed, {});
    // From here on the controller is deleted along with the view.
    feed->setParent(view);
    if (entered) {
        view->enterFeed(false);
    }
    return view;
}

// Cards in columns across the window.
QWidget* feedSceneCards(const std::vector<Post>& posts, const SceneOptions& options, int columnWidth)
{
    auto* board = new Board;
    // The board owns the controller as well as the cards that refer to it.
    auto* controller = new PostListController(sceneOfflineApi(), board);
    controller->setPosts(posts);
    // Used when the options carry no size, so that the sums below have a real width and height to
    // work with.
    const QSize size = options.size.isEmpty() ? QSize(420, 860) : options.size;
    // As many columns as fit, which then share the whole width: 1280 with a column of 320 gives
    // four of 320, and 1000 gives three of 333. The lower bound of one keeps a narrow window from
    // dividing by zero below.
    const int columns = std::max(1, size.width() / columnWidth);
    const int width = size.width() / columns;
    auto* grid = new QGridLayout(board);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->setSpacing(0);
    std::vector<QVBoxLayout*> stacks;
    for (int c = 0; c < columns; ++c) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(0);
        grid->addLayout(stack, 0, c, Qt::AlignTop);
        stacks.push_back(stack);
    }
    // Counts from 0, so from=3 starts at the fourth post. Text that is not a number reads as 0, a
    // negative is raised to 0, and a value past the end leaves the board empty.
    const int from = options.state.value(QStringLiteral("from"), QStringLiteral("0")).toInt();
    std::vector<int> heights(std::size_t(columns), 0);
    for (std::size_t i = std::size_t(std::max(0, from)); i < posts.size(); ++i) {
        // A card has to exist before its height can be known, so each is built first and thrown
        // away again if it finds no room.
        auto* card = new PostCard(*controller, posts[i].id(), {}, board);
        const int h = card->heightForWidth(width);
        // The measured height is fixed, so the layout cannot stretch or squeeze the card, and the
        // sums in heights stay true.
        card->setFixedSize(width, h);
        // Each card goes to the column that is shortest so far; of equal ones the leftmost is
        // taken.
        const auto shortest = std::size_t(std::min_element(heights.begin(), heights.end()) - heights.begin());
        // A card may run up to 200 pixels past the bottom. At a height of 800 the limit is 1000:
        // on a column of 700, a card of 280 is kept and one of 350 is dropped. An empty column
        // takes its first card however tall it is.
        if (heights[shortest] + h > size.height() + 200 && heights[shortest] > 0) {
            delete card;
            // Goes on instead of stopping, as a shorter card later in the list may still fit.
            continue;
        }
        heights[shortest] += h;
        stacks[shortest]->addWidget(card);
    }
    // The stretch takes up the height left over, so the cards stay together at the top.
    for (auto* stack : stacks)
        stack->addStretch(1);
    return board;
}

// One card on the board, for the menus and the likers sheet.
QWidget* feedSceneOneCard(Post post)
{
    // The same arrangement as in feedSceneCards but with a single post, and the card's height is
    // left to the layout.
    auto* board = new Board;
    auto* controller = new PostListController(sceneOfflineApi(), board);
    controller->setPosts({post});
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 8, 0, 0);
    column->addWidget(new PostCard(*controller, post.id(), {}, board));
    column->addStretch(1);
    return board;
}

// Searches the whole tree below root and gives null when there is no card, so callers test the
// result before using it.
PostCard* feedSceneCardOf(QWidget* root)
{
    return root->findChild<PostCard*>();
}

// The view is returned without a board around it, and not entered, which leaves the cover in
// place.
KESTU_SCENE("feed-cover", {.description = QStringLiteral("The feed's cover, before the user enters"),
                           .defaultSize = QSize(420, 860),
                           .build = [](const SceneOptions&) -> QWidget* { return feedSceneView(false, {}); },
                           .prepare = {}});

KESTU_SCENE("feed-posts", {.description = QStringLiteral("The entered feed with cards of several kinds"),
                           .defaultSize = QSize(420, 860),
                           .build = [](const SceneOptions&) -> QWidget* {
                               auto posts = feedSceneLayouts();
                               // A short choice that puts different bodies near the top: one
                               // picture, the roll, plain text, the mosaic of seven and the
                               // article.
                               std::vector<Post> shown = {posts[1], posts[3], posts[0], posts[5], posts[10]};
                               auto* board = new Board;
                               auto* column = new QVBoxLayout(board);
                               column->setContentsMargins(0, 0, 0, 0);
                               column->addWidget(feedSceneView(true, shown));
                               return board;
                           },
                           .prepare = [](QWidget* root, const SceneOptions&) { scenePicturesSettle(root); }});

KESTU_SCENE("feed-empty", {.description = QStringLiteral("The entered feed with nothing to show"),
                           .defaultSize = QSize(420, 860),
                           .build = [](const SceneOptions&) -> QWidget* {
                               auto* board = new Board;
                               auto* column = new QVBoxLayout(board);
                               column->setContentsMargins(0, 0, 0, 0);
                               // Entered with an empty list and with no page asked for here, which
                               // is how it differs from the error scene.
                               column->addWidget(feedSceneView(true, {}));
                               return board;
                           },
                           .prepare = {}});

KESTU_SCENE("feed-error", {.description = QStringLiteral("The entered feed after its first page failed"),
                           .defaultSize = QSize(420, 860),
                           .build = [](const SceneOptions&) -> QWidget* {
                               auto* board = new Board;
                               auto* column = new QVBoxLayout(board);
                               column->setContentsMargins(0, 0, 0, 0);
                               FeedView* view = feedSceneView(true, {});
                               // Adding the view to the layout makes it a child of the board, so
                               // the search from the board below can reach the controller, which
                               // is the view's own child.
                               column->addWidget(view);
                               // Without a connection the page fails at once.
                               auto* feed = board->findChild<FeedController*>();
                               if (!feed)
                                   feed = view->findChild<FeedController*>();
                               // The list is empty, so the failed page has no older cards to hide
                               // behind.
                               if (feed)
                                   runLogged(feed->loadMore(), QStringLiteral("scene page"));
                               return board;
                           },
                           .prepare = {}});

KESTU_SCENE("post-card-layouts",
            {.description = QStringLiteral("Every body of a post card, the mosaic cases among them"),
             .defaultSize = QSize(1280, 800),
             .build = [](const SceneOptions& options) -> QWidget* {
                 // With the default width of 1280 this makes four columns.
                 return feedSceneCards(feedSceneLayouts(), options, 320);
             },
             .prepare = [](QWidget* root, const SceneOptions&) { scenePicturesSettle(root); }});

KESTU_SCENE("post-menu-author", {.description = QStringLiteral("The menu of the user's own post"),
                                 .defaultSize = QSize(420, 860),
                                 .build = [](const SceneOptions&) -> QWidget* {
                                     // The post with one picture, whose owner and author are both
                                     // 702.
                                     return feedSceneOneCard(feedSceneLayouts()[1]);
                                 },
                                 .prepare = [](QWidget* root, const SceneOptions&) {
                                     scenePicturesSettle(root);
                                     // The menu is opened with the author's own id as the viewer
                                     // and without moderator rights. The card must be on the board
                                     // first, so this happens in the prepare step.
                                     if (PostCard* card = feedSceneCardOf(root))
                                         card->openMenuAs(card->post().author().id(), false);
                                 }});

KESTU_SCENE("post-menu-viewer",
            {.description = QStringLiteral("The menu of someone else's post on the user's wall, as a moderator"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions&) -> QWidget* {
                 Post post = feedSceneLayouts()[1];
                 // Changes the owner but not the author, which stays 702. The menu is then opened
                 // as 9999: someone who owns the wall but did not write the post.
                 post.set_owner_id(9999);
                 return feedSceneOneCard(post);
             },
             .prepare = [](QWidget* root, const SceneOptions&) {
                 scenePicturesSettle(root);
                 if (PostCard* card = feedSceneCardOf(root))
                     card->openMenuAs(9999, true);
             }});

KESTU_SCENE("post-likers", {.description = QStringLiteral("The \"Liked by\" sheet"),
                            .defaultSize = QSize(420, 860),
                            .build = [](const SceneOptions&) -> QWidget* {
                                return feedSceneOneCard(feedSceneLayouts()[3]);
                            },
                            .prepare = [](QWidget* root, const SceneOptions&) {
                                scenePicturesSettle(root);
                                PostCard* card = feedSceneCardOf(root);
                                if (!card)
                                    return;
                                std::vector<User> users;
                                // The two arrays are read side by side and must keep the same
                                // length as the loop's count. The third person has no name, so
                                // that row has just the handle to show.
                                const char* names[] = {"Ana Ribeiro", "Tomas Vidal", "", "Lena Okafor"};
                                const char* handles[] = {"ana", "tomas", "quietfox", "lena"};
                                for (int i = 0; i < 4; ++i) {
                                    User user;
                                    user.set_id(std::uint64_t(900 + i));
                                    user.set_name(names[i]);
                                    user.set_username(handles[i]);
                                    users.push_back(user);
                                }
                                // The users are handed over directly, so the sheet has its people
                                // without a request.
                                card->showLikersOf(users);
                            }});

KESTU_SCENE("owner-posts",
            {.description = QStringLiteral("A person's posts on their page: cards, or tiles with --state grid=1"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions& options) -> QWidget* {
                 const bool grid = options.state.value(QStringLiteral("grid")) == QLatin1String("1");
                 auto* board = new Board;
                 auto* scroll = new QScrollArea(board);
                 // Lets the list take the width of the viewport rather than keep a size of its
                 // own.
                 scroll->setWidgetResizable(true);
                 scroll->setFrameShape(QFrame::NoFrame);
                 // The viewport would otherwise paint its own background over the board's.
                 scroll->viewport()->setAutoFillBackground(false);
                 auto* column = new QVBoxLayout(board);
                 column->setContentsMargins(0, 8, 0, 0);
                 column->addWidget(scroll);
                 OwnerPostsOptions shown;
                 shown.ownerId = 700;
                 shown.grid = grid;
                 // Separate from the grid option, so that either can be given with or without the
                 // other.
                 shown.pageScroll = options.state.value(QStringLiteral("page")) == QLatin1String("1");
                 shown.emptyText = QStringLiteral("You have not posted yet");
                 auto* list = new OwnerPostsList(sceneOfflineApi(), shown);
                 // The scene has no server: the posts are handed over as if loaded.
                 auto posts = feedSceneLayouts();
                 std::vector<Post> mine;
                 // Indices into the shared list, not ids. Posts with pictures are mixed with plain
                 // text ones, such as 0 and 13, so that the tiles show both of their forms.
                 for (std::size_t i : {1u, 0u, 5u, 3u, 9u, 10u, 13u, 6u, 2u})
                     mine.push_back(posts[i]);
                 // The posts are in place before the list goes into the scroll area, which then
                 // takes ownership of it; until that call the list has no parent.
                 list->controller().setPosts(mine);
                 scroll->setWidget(list);
                 return board;
             },
             .prepare = [](QWidget* root, const SceneOptions&) { scenePicturesSettle(root); }});

}  // namespace
}  // namespace kestu::screenshot
