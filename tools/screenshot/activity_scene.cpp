// The global search's list, the new-chat sheet, the people sheet, the bell
// sheet and button, and the visibility order row, drawn with sample data.
#include <QtWidgets/QVBoxLayout>

#include "app/bell/bell_store.h"
#include "app/core/async.h"
#include "app/screens/activity/bell_sheet.h"
#include "app/screens/activity/global_search.h"
#include "app/screens/activity/new_chat_sheet.h"
#include "app/screens/activity/user_picker.h"
#include "app/theme/live_look.h"
#include "app/widgets/visibility_order_row.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Six scenes are registered here, each a build function that puts a widget with sample data on a
// new Board, and two of them add a prepare function that finds that widget again with findChild
// and puts it into its state. Options arrive as a map of state keys, mostly tested by presence.
// The search, people and visibility widgets are handed their data directly. Both bell scenes
// instead fill the shared bell() store before they make their widget, so each one replaces what
// the store held.
SearchResult activitySceneHit(const char* kind, std::uint64_t id, const char* title, const char* handle,
                              std::uint64_t members, const char* description, bool joined)
{
    SearchResult hit;
    hit.set_kind(kind);
    hit.set_id(id);
    hit.set_title(title);
    hit.set_handle(handle);
    hit.set_member_count(members);
    hit.set_description(description);
    hit.set_joined(joined);
    return hit;
}

// The hits differ in kind and in which parts are left empty, so the rows can be compared with
// something absent: "Ben Stone" has a handle but no members, "Hut wardens" has members but no
// handle, and the last has only a title.
std::vector<SearchResult> activitySceneHits()
{
    return {
        activitySceneHit("community", 1, "Alpine club", "alpineclub", 128, "Hikes, huts and ridge walks", false),
        activitySceneHit("channel", 2, "Velk trail news", "trailnews", 5, "", true),
        activitySceneHit("user", 3, "Ben Stone", "ben", 0, "", false),
        activitySceneHit("shop", 4, "Trail outfitters", "outfitters", 2, "Boots, poles and maps", false),
        activitySceneHit("work", 5, "Hut wardens", "", 12, "", true),
        activitySceneHit("voice", 6, "Plain title with nothing else", "", 0, "", false),
    };
}

QWidget* buildGlobalSearch(const SceneOptions& options)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* list = new SearchResultsList([](const SearchResult&) {}, board);
    list->setObjectName(QStringLiteral("scene list"));
    // Only the presence of a key counts, not its value, so "reversed" can be combined with any of
    // the other states.
    list->setReversed(options.state.contains(QStringLiteral("reversed")));
    // The suggested state is the one that leaves the query unset. The nothing and loading states
    // still search for "trail".
    if (!options.state.contains(QStringLiteral("suggested")))
        list->setQuery(QStringLiteral("trail"));
    column->addWidget(list);
    return board;
}

// Fills the list that buildGlobalSearch made. If both keys are given, "nothing" wins over
// "loading"; the two differ only in the flag beside the empty list. The hits are the fallback, so
// "hits" needs no test of its own and "suggested" shows the same six rows without a query.
void prepareGlobalSearch(QWidget* board, const SceneOptions& options)
{
    auto* list = board->findChild<SearchResultsList*>();
    if (options.state.contains(QStringLiteral("nothing")))
        list->present({}, false);
    else if (options.state.contains(QStringLiteral("loading")))
        list->present({}, true);
    else
        list->present(activitySceneHits(), false);
}

KESTU_SCENE(QStringLiteral("global-search"),
            {QStringLiteral("The global search's hits (--state suggested|hits|nothing|loading, reversed)"),
             QSize(400, 640), buildGlobalSearch, prepareGlobalSearch});

QWidget* buildNewChat(const SceneOptions& options)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto* sheet = new NewChatSheet([] {}, [](NewChatResult) {}, board);
    column->addWidget(sheet);
    // The order of the tests decides the kind. "work" wins; with no state, or with "pick", no kind
    // is chosen; any other key leads to a community. So "busy" and "error" alone give a community
    // sheet, while "work" together with "busy" gives a busy work sheet.
    const auto& state = options.state;
    if (state.contains(QStringLiteral("work")))
        sheet->chooseKind(QStringLiteral("work"));
    else if (!state.contains(QStringLiteral("pick")) && !state.isEmpty())
        sheet->chooseKind(QStringLiteral("community"));
    // The step is asked of the sheet rather than worked out from the state again, so the handle
    // and the busy mark are set only once choosing a kind has brought it to the create step.
    if (sheet->step() == NewChatSheet::Step::create) {
        sheet->setHandleText(QStringLiteral("@ridge_walkers"));
        if (state.contains(QStringLiteral("busy")))
            sheet->showBusy(true);
    }
    return board;
}

void prepareNewChat(QWidget* board, const SceneOptions& options)
{
    auto* sheet = board->findChild<NewChatSheet*>();
    // Relies on buildNewChat having chosen a community for "error". The name is emptied before
    // create() is called, so the sheet is submitted without one; the other states leave the sheet
    // as built.
    if (options.state.contains(QStringLiteral("error"))) {
        sheet->setNameText(QString());
        runLogged(sheet->create(), QStringLiteral("scene"));
    }
}

KESTU_SCENE(QStringLiteral("new-chat"),
            {QStringLiteral("The new-chat sheet (--state pick|group|work|busy|error)"), QSize(400, 760), buildNewChat,
             prepareNewChat});

User activitySceneUser(std::uint64_t id, const char* username, const char* name)
{
    User user;
    user.set_id(id);
    user.set_username(username);
    user.set_name(name);
    return user;
}

QWidget* buildPeopleSheet(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    // The last user has a username but an empty name, and is one of the two picked below (ids 2
    // and 5), so a nameless person is seen among the picked as well.
    const std::vector<User> pool = {activitySceneUser(2, "ben", "Ben Stone"), activitySceneUser(3, "cleo", "Cleo"),
                                    activitySceneUser(4, "dana", "Dana Scully"), activitySceneUser(5, "eve_x", "")};
    column->addWidget(new PeopleSheet(QStringLiteral("Attendees"), {pool[0], pool[3]}, pool, std::nullopt,
                                      [](std::vector<User>) {}, board));
    return board;
}

KESTU_SCENE(QStringLiteral("people-sheet"),
            {QStringLiteral("The people sheet over a pool, two people picked"), QSize(400, 720), buildPeopleSheet,
             {}});

// Makes a notice whose list of ids holds just its own. The actor must be a valid string, not null,
// because its first character is read; an empty one stands for a notice without an actor.
Notice activitySceneNotice(std::uint64_t id, const char* kind, const char* actor, bool seen)
{
    Notice n;
    n.set_id(id);
    n.set_kind(kind);
    n.set_seen(seen);
    n.add_ids(id);
    if (actor[0] != 0) {
        // Calling mutable_actor() is what creates the actor message, so it is left untouched for
        // an empty name. The offset keeps actor ids apart from notice ids in these samples: notice
        // 3 gets actor 103.
        n.mutable_actor()->set_id(id + 100);
        n.mutable_actor()->set_name(actor);
    }
    return n;
}

// With requestsOnly the list is the direct request alone. Otherwise it has seven notices, the
// three unseen ones first and then the four seen, so they are not in order of id: 6 and 7 come
// before 4 and 5. Notice 7 has no actor.
std::vector<Notice> activitySceneNotices(bool requestsOnly)
{
    Notice request = activitySceneNotice(1, "direct_request", "Dana Scully", false);
    request.set_direct_request_text("Hi! I saw your ridge photos. Could I ask about the route from the lake?");
    if (requestsOnly)
        return {request};
    Notice likes = activitySceneNotice(2, "post_like", "Cleo", false);
    likes.set_others(2);
    likes.set_post_title("Sunrise over the east ridge");
    Notice review = activitySceneNotice(3, "review", "Ben Stone", false);
    review.set_important(true);
    review.set_post_title("Trail map, 1:25 000");
    Notice order = activitySceneNotice(4, "order_status", "Trail outfitters", true);
    order.set_actor_kind("shop");
    order.set_order_id(17);
    order.set_order_status("shipping");
    order.set_chat_id(9);
    Notice invite = activitySceneNotice(5, "presentation_invite", "Ben Stone", true);
    return {request,
            likes,
            review,
            activitySceneNotice(6, "follow", "Eve", true),
            activitySceneNotice(7, "comment", "", true),
            order,
            invite};
}

QWidget* buildBellSheet(const SceneOptions& options)
{
    // "empty" is tested before "requests" and wins over it. The "kinds" state is not tested: it is
    // what remains when neither key is given.
    if (options.state.contains(QStringLiteral("empty")))
        bell().replace({});
    else
        bell().replace(activitySceneNotices(options.state.contains(QStringLiteral("requests"))));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto* sheet = new BellSheet(board);
    // Qt paints a child widget's background from the palette's Window colour only when this is on,
    // so without it the colour set below would not show.
    sheet->setAutoFillBackground(true);
    onSkinChange(sheet, [sheet] {
        // Works on a copy of the sheet's palette and changes one role, which keeps the other
        // colours as they are.
        QPalette pal = sheet->palette();
        pal.setColor(QPalette::Window, skinOf(sheet).surface);
        sheet->setPalette(pal);
    });
    column->addWidget(sheet);
    return board;
}

KESTU_SCENE(QStringLiteral("bell-sheet"),
            {QStringLiteral("The bell sheet (--state kinds|empty|requests)"), QSize(400, 720), buildBellSheet, {}});

QWidget* buildBellButton(const SceneOptions& options)
{
    // toInt() gives 0 for text that is not a number, so such a count shows the same as count=0:
    // the loop does not run and the store gets an empty list. The default of 7 makes unseen
    // notices with ids 1 to 7.
    const int count = options.state.value(QStringLiteral("count"), QStringLiteral("7")).toInt();
    std::vector<Notice> notices;
    for (int i = 0; i < count; ++i)
        notices.push_back(activitySceneNotice(std::uint64_t(i + 1), "comment", "Ben", false));
    bell().replace(std::move(notices));
    auto* board = new Board;
    auto* row = new QHBoxLayout(board);
    row->addStretch(1);
    row->addWidget(new BellButton(22, board));
    row->addStretch(1);
    return board;
}

KESTU_SCENE(QStringLiteral("bell-button"),
            {QStringLiteral("The bell in the home bar (--state count=0|7|100)"), QSize(120, 80), buildBellButton, {}});

QWidget* buildVisibilityRow(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    // A callback that does nothing is not the same as an empty one: passing none gives the row a
    // callable, while {} gives it nothing to call. The rows below differ by this.
    auto none = [] {};
    auto drag = [](int, const QPoint&) {};
    column->addWidget(new VisibilityOrderRow(QStringLiteral("All chats"), Icons::chatBubble, {}, std::nullopt, false,
                                             {}, drag));
    column->addWidget(
        new VisibilityOrderRow(QStringLiteral("Work"), Icons::dashboard, none, 1, false, none, drag));
    column->addWidget(
        new VisibilityOrderRow(QStringLiteral("Hidden folder"), Icons::bookmark, none, 2, true, none, drag));
    // Differs from the "Work" row in its empty first callback, which makes it the "no edit" row of
    // the scene's description. "All chats" leaves out the last callback and the number too.
    column->addWidget(new VisibilityOrderRow(QStringLiteral("Feed"), Icons::newspaper, {}, 3, false, none, drag));
    column->addStretch(1);
    return board;
}

KESTU_SCENE(QStringLiteral("visibility-row"),
            {QStringLiteral("Rows to show, hide and reorder: always shown, shown, hidden, no edit"), QSize(400, 320),
             buildVisibilityRow, {}});

}  // namespace
}  // namespace kestu::screenshot
