// The feed home screen:
//   feed-cover   the cover that invites the user in
#include "app/feed/feed_controller.h"
#include "app/feed/feed_screen.h"
#include "app/net/api_service.h"
#include "kestu.pb.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// One connection and controller per scene run, dropped before the application.
FeedView* feedSceneView(bool entered, std::vector<Post> posts)
{
    static ApiService* api = nullptr;
    if (!api) {
        api = new ApiService;
        atSceneEnd([] {
            delete api;
            api = nullptr;
        });
    }
    auto* feed = new FeedController(*api);
    feed->setPosts(std::move(posts));
    auto* view = new FeedView(*feed, {});
    feed->setParent(view);
    if (entered)
        view->enterFeed();
    return view;
}

KESTU_SCENE("feed-cover", {.description = QStringLiteral("The feed's cover, before the user enters"),
                           .defaultSize = QSize(420, 860),
                           .build = [](const SceneOptions&) -> QWidget* { return feedSceneView(false, {}); },
                           .prepare = {}});

}  // namespace
}  // namespace kestu::screenshot
