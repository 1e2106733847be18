// The entity page and its editor over the demo world.
//   entity-page --state loading|person|own|pending|channel|space|notfound
//   edit-page-sheet --state user|chat|work
// "loading" waits for a connection that never comes; "pending" is a person
// who takes direct messages by request, asked once already.
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/screens/entity/edit_page_sheet.h"
#include "app/screens/entity/entity_page.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// "--state person" or "--state state=person".
QString entitySceneState(const SceneOptions& options, const QString& fallback)
{
    // The names of both scenes stand in one list, so either scene accepts the short form of the
    // other's names too.
    static const QStringList known{QStringLiteral("loading"), QStringLiteral("person"), QStringLiteral("own"),
                                   QStringLiteral("pending"), QStringLiteral("channel"), QStringLiteral("space"),
                                   QStringLiteral("notfound"), QStringLiteral("user"), QStringLiteral("chat"),
                                   QStringLiteral("work")};
    // The list's order decides, not the order of the options: with both "person" and "loading"
    // given, "loading" is returned.
    for (const QString& name : known)
        if (options.state.contains(name))
            return name;
    // The long form is passed on as it is, without a look at the list; the fallback is used when
    // neither form is given.
    return options.state.value(QStringLiteral("state"), fallback);
}

// Turns a state into the entity to open. Ids are looked up by user name or handle, so the scene
// does not depend on the numbers the demo world hands out. "pending" also changes that world, by
// sending a request before the page is built.
EntityRef entitySceneRef(const QString& state)
{
    // Answered before the demo world is fetched: starting it here would give the page the
    // connection that this state has to do without.
    if (state == QLatin1String("loading"))
        return {QStringLiteral("user"), 2};
    DemoWorld& world = demoWorld(0);
    // The names are put straight into the query text, which works because the callers below pass
    // literals without quotes in them.
    const auto user = [&world](const char* name) {
        return world.value(QStringLiteral("SELECT id FROM users WHERE username = '%1'").arg(QLatin1String(name)));
    };
    const auto chat = [&world](const char* handle) {
        return world.value(QStringLiteral("SELECT id FROM chats WHERE handle = '%1'").arg(QLatin1String(handle)));
    };
    if (state == QLatin1String("own"))
        return {QStringLiteral("user"), user("alice")};
    if (state == QLatin1String("pending")) {
        // The id of fern, used both as the recipient of the request and as the page to show.
        const std::uint64_t dave = user("fern");
        DirectRequest request;
        request.set_recipient_id(dave);
        request.set_text("Could you guide us up the ridge on Saturday?");
        bool sent = false;
        // The coroutine gets what it needs as parameters, which are copied into its frame.
        // Captures would live in the lambda object, which is gone once this statement ends, while
        // the coroutine may still be running.
        runLogged(
            [](DirectRequest request, bool* sent) -> QCoro::Task<void> {
                // A failure is swallowed so that the flag after it is set either way and the wait
                // below ends early.
                try {
                    auto sending = api::directRequest(session().api(), std::move(request));
                    co_await sending;
                } catch (...) {
                    // Asked already: the page shows it the same.
                }
                *sent = true;
            }(request, &sent),
            QStringLiteral("scene: direct request"));
        sceneSpin([&sent] { return sent; }, 5000);
        return {QStringLiteral("user"), dave};
    }
    // Channels and communities are both rows of the chats table; the kind named here tells the
    // page which of them it is showing.
    if (state == QLatin1String("channel"))
        return {QStringLiteral("channel"), chat("trailnews")};
    // This id is made up and not looked up, so that the page asks for something the world is not
    // expected to have.
    if (state == QLatin1String("notfound"))
        return {QStringLiteral("group"), 987'654'321};
    if (state == QLatin1String("space"))
        return {QStringLiteral("community"), chat("trailcrew")};
    // Reached by "person" and by any state not handled above.
    return {QStringLiteral("user"), user("bob")};
}

QWidget* buildEntityPageScene(const SceneOptions& options)
{
    // Without a state: the crew's page (a person's wall brings the post cards,
    // whose own right-to-left faults are listed under owner-posts).
    const QString state = entitySceneState(options, QStringLiteral("space"));
    const EntityRef ref = entitySceneRef(state);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* page = new EntityPage(ref, EntityPageActions{.topInset = 0, .bottomInset = 0}, board);
    column->addWidget(page);
    // "loading" never finishes, so waiting for it would just cost the full six seconds. The other
    // states are waited for here, which is why the scene needs no prepare step.
    if (state != QLatin1String("loading"))
        sceneSpin([page] { return !page->isLoading(); }, 6000);
    return board;
}

KESTU_SCENE(QStringLiteral("entity-page"),
            {QStringLiteral("The public page of an entity (--state loading|person|own|pending|channel|space|notfound)"),
             QSize(420, 800), buildEntityPageScene, nullptr});

// Fetches a real page and then changes the local copy, so the editor opens with its fields filled
// while nothing is written back to the server. "chat" and "work" both start from the crew's page,
// and "user" from alice's.
Profile editSceneProfile(const QString& state)
{
    DemoWorld& world = demoWorld(0);
    Profile page;
    if (state == QLatin1String("chat") || state == QLatin1String("work")) {
        const std::uint64_t crew = world.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'"));
        std::optional<Profile> loaded;
        bool done = false;
        runLogged(
            [](std::uint64_t id, std::optional<Profile>* out, bool* done) -> QCoro::Task<void> {
                auto asking = api::profile(session().api(), QStringLiteral("chat"), id);
                *out = co_await asking;
                *done = true;
            }(crew, &loaded, &done),
            QStringLiteral("scene: page"));
        sceneSpin([&done] { return done; }, 5000);
        // If the request failed or took too long, nothing was loaded and the editor gets a blank
        // profile.
        page = loaded.value_or(Profile{});
        if (state == QLatin1String("work")) {
            // Only the shown fields are replaced; the id stays the crew's, and the sheet is given
            // it as the chat id.
            page.set_kind("work");
            page.set_title("Ridge Works studio");
            page.set_handle("ridgeworks");
            page.set_join_policy("request");
        }
        return page;
    }
    const std::uint64_t alice = world.value(QStringLiteral("SELECT id FROM users WHERE username = 'alice'"));
    std::optional<Profile> loaded;
    bool done = false;
    runLogged(
        [](std::uint64_t id, std::optional<Profile>* out, bool* done) -> QCoro::Task<void> {
            auto asking = api::profile(session().api(), QStringLiteral("user"), id);
            *out = co_await asking;
            *done = true;
        }(alice, &loaded, &done),
        QStringLiteral("scene: page"));
    sceneSpin([&done] { return done; }, 5000);
    page = loaded.value_or(Profile{});
    page.set_emblem("⛰");
    page.set_description("Weekend hiker, hut reviewer and map collector.");
    // Adds to the tags that came with the page, whereas the setters above replace what was there.
    page.add_tags("hiking");
    page.add_tags("huts");
    return page;
}

// Just the empty board; the sheet needs a widget to open over, so it is made in the prepare step.
QWidget* buildEditPageScene(const SceneOptions&) { return new Board; }

void prepareEditPageScene(QWidget* board, const SceneOptions& options)
{
    const QString state = entitySceneState(options, QStringLiteral("user"));
    Profile page = editSceneProfile(state);
    EditPageOptions edit;
    // The id has to be read before the page is moved into the sheet below.
    if (state != QLatin1String("user"))
        edit.chatId = page.id();
    new EditPageSheet(board, std::move(page), std::move(edit));
}

KESTU_SCENE(QStringLiteral("edit-page-sheet"),
            {QStringLiteral("The page editor (--state user|chat|work)"), QSize(420, 900), buildEditPageScene,
             prepareEditPageScene});

}  // namespace
}  // namespace kestu::screenshot
