// A product's page and its reviews, over the demo world's Trail outfitters.
//   product-page  --state photos|no-photo|manager|sold-out|buyers-only
//                 (photos: the trekking poles seen by their reviewer; manager: by the shop's owner;
//                 buyers-only: the headlamp, which the viewer never received)
//   reviews-list                                  (the poles' reviews, the viewer's own focused)
//   review-sheet                                  (the viewer editing their review of the poles)
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/feed/feed_controller.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/screens/shop/product_reviews.h"
#include "app/screens/shop/product_screen.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// The buyer who reviewed the poles, and the shop's owner.
constexpr int kProductBuyer = 0;
constexpr int kProductOwner = 1;

std::uint64_t productSceneShop(DemoWorld& world)
{
    return world.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'outfitters'"));
}

// Finds a product of the shop by the beginning of its text, so the names used by the scenes must
// match the demo world's wording.
Post productScenePost(DemoWorld& world, const char* name)
{
    // In the pattern %2 is the placeholder and the last % is the wildcard of LIKE: "Headlamp"
    // gives 'Headlamp%', which matches only a text that begins with the name. The first arg()
    // fills %1, the lowest number left, so the shop's id has to come before the name.
    const std::uint64_t id = world.value(QStringLiteral("SELECT id FROM posts WHERE owner_kind = 'shop' AND owner_id = %1 "
                                                        "AND text LIKE '%2%'")
                                             .arg(productSceneShop(world))
                                             .arg(QLatin1String(name)));
    // With no such post the scene goes on with an empty one, whose id is 0.
    return scenePost(id).value_or(Post{});
}

// Makes a plain call of an asynchronous request: the coroutine writes its answer and a flag
// through pointers to the locals, and the function spins the event loop until the flag is set.
ReviewsResponse productSceneReviews(std::uint64_t postId)
{
    ReviewsResponse answer;
    bool done = false;
    runLogged(
        [](std::uint64_t id, ReviewsResponse* out, bool* done) -> QCoro::Task<void> {
            // A failed request is swallowed on purpose of the flag, which is set after the catch
            // either way, so the spin below ends. The caller then gets an empty response: no
            // reviews and none of the viewer's own.
            try {
                auto asked = api::reviews(session().api(), id);
                *out = co_await asked;
            } catch (...) {
            }
            *done = true;
        }(postId, &answer, &done),
        QStringLiteral("scene: reviews"));
    sceneSpin([&done] { return done; });
    return answer;
}

QWidget* buildProductPageScene(const SceneOptions& options)
{
    // The state is the first key in the options, "photos" without one. A name not listed below
    // shows the trekking poles, seen by the buyer.
    const QString state = options.state.isEmpty() ? QStringLiteral("photos") : options.state.begin().key();
    const bool manager = state == QLatin1String("manager");
    // The account is chosen before anything is asked for, since the reviews and the post are
    // fetched in its session. Only "manager" signs in as the owner.
    DemoWorld& world = demoWorld(manager ? kProductOwner : kProductBuyer);
    const char* name = state == QLatin1String("no-photo")      ? "Route advice"
                       : state == QLatin1String("sold-out")    ? "Down jacket"
                       : state == QLatin1String("buyers-only") ? "Headlamp"
                                                               : "Trekking poles";
    const Post post = productScenePost(world, name);
    auto* board = new Board;
    // The screen works on a list of posts, so it gets one that holds just this product. The board
    // is the parent of both.
    auto* list = new PostListController(session().api(), board);
    list->setPosts({post});
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new ProductScreen(post, *list, manager, 0, board);
    column->addWidget(page);
    bool loaded = false;
    // Connected before the event loop runs again, so an answer that comes on a later turn is
    // noticed by the spin below.
    QObject::connect(page, &ProductScreen::reviewsLoaded, board, [&loaded] { loaded = true; });
    sceneSpin([&loaded] { return loaded; });
    return board;
}

KESTU_SCENE(QStringLiteral("product-page"),
            {QStringLiteral("a product's page (--state photos|no-photo|manager|sold-out|buyers-only)"), QSize(420, 900),
             buildProductPageScene, [](QWidget* root, const SceneOptions&) {
                 auto* page = root->findChild<ProductScreen*>();
                 // Lets the picture arrive before the drawing. A page without a pager, as for a
                 // product with no photo, passes at once; otherwise the wait has a limit of 5000.
                 sceneSpin([page] { return !page || !page->pager() || page->pager()->pictureSettled(); }, 5000);
             }});

// Signs the buyer in and returns a bare board, shared by the two review scenes. Their sheets are
// opened by the prepare functions, which need a board to put them on.
QWidget* buildReviewBoard(const SceneOptions&)
{
    demoWorld(kProductBuyer);
    return new Board;
}

void prepareReviewsListScene(QWidget* board, const SceneOptions&)
{
    DemoWorld& world = demoWorld(kProductBuyer);
    const Post poles = productScenePost(world, "Trekking poles");
    const ReviewsResponse answer = productSceneReviews(poles.id());
    const std::vector<Review> reviews(answer.reviews().begin(), answer.reviews().end());
    // Zero means that the viewer has no review in the answer, and so no review to focus.
    const std::uint64_t focus = answer.has_mine() ? answer.mine().id() : 0;
    new ReviewsListSheet(board, reviews, focus);
    scenePicturesSettle(board);
}

KESTU_SCENE(QStringLiteral("reviews-list"),
            {QStringLiteral("a product's reviews with likes and replies, the viewer's own highlighted"), QSize(420, 800),
             buildReviewBoard, prepareReviewsListScene});

void prepareReviewSheetScene(QWidget* board, const SceneOptions&)
{
    DemoWorld& world = demoWorld(kProductBuyer);
    const Post poles = productScenePost(world, "Trekking poles");
    const ReviewsResponse answer = productSceneReviews(poles.id());
    // Stays empty when the viewer has no review, which is how the sheet is told that there is
    // nothing to edit yet. The shared holder passed with it is not read back here.
    std::optional<Review> mine;
    if (answer.has_mine())
        mine = answer.mine();
    new ReviewSheet(board, mine, poles, std::make_shared<std::optional<Review>>());
}

KESTU_SCENE(QStringLiteral("review-sheet"),
            {QStringLiteral("a buyer editing their review: stars, text, photos"), QSize(420, 720), buildReviewBoard,
             prepareReviewSheetScene});

}  // namespace
}  // namespace kestu::screenshot
