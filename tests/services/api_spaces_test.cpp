// Round trips of the routines of spaces, the shop, the workspace and
// administration; the kept space configurations and the board size limit.
#include <gtest/gtest.h>

#include "app/net/api_spaces.h"
#include "app/protocol/workspace.h"
#include "kestu.pb.h"
#include "tests/services/api_round_trip.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Each row is data for one round trip: `call` runs a routine, `sent` is the request it must put on
// the wire, `reply` is the server's answer and `result` is the text of what the caller gets back.
// The three messages are written in protobuf text format. To cover a further argument of a
// routine, add a row; a changed field name or default shows up as a mismatch in the rows that use
// it.
std::vector<RoundTrip> spaceRows()
{
    // Values that a call leaves to its defaults are still spelled out in `sent` when they travel.
    // The plain `spaceBan` row expects `reason: ""` and `unban: false`, and `spaceUnban` covers
    // the same routine with both given. The result is often just the inner part of the reply: the
    // settings rows get the chat out of `chat_updated`, without the wrapper around it.
    return {
        {.name = "space",
         .call = [](ApiService& api) { return described(api::space(api, 20)); },
         .sent = R"(space_request { chat_id: 20 })",
         .reply = R"(space_response { space { id: 20 } my_role: "member" })",
         .result = R"(space { id: 20 } my_role: "member")"},
        {.name = "setSpaceConfig",
         .call =
             [](ApiService& api) {
                 // Just one field of the configuration is set, and `sent` holds just that one. The
                 // routine passes the message on as it was given and does not fill in the other
                 // fields with defaults, so the server can tell what the caller set.
                 SpaceConfig config;
                 config.set_week_start(7);
                 return described(api::setSpaceConfig(api, 20, config));
             },
         .sent = R"(space_config_request { chat_id: 20 config { week_start: 7 } })",
         .reply = R"(space_response { space { id: 20 } config { week_start: 7 } })",
         .result = R"(space { id: 20 } config { week_start: 7 })"},
        {.name = "spaceSettingsPolicyOnly",
         .call = [](ApiService& api) { return described(api::spaceSettings(api, 20, QStringLiteral("members"))); },
         .sent = R"(space_settings_request { chat_id: 20 set_member_powers: false invite_policy: "members" })",
         .reply = R"(chat_updated { chat { id: 20 invite_policy: "members" } })",
         .result = R"(id: 20 invite_policy: "members")",
         .refresh = 1},
        {.name = "spaceSettingsNoPowers",
         .call = [](ApiService& api) { return described(api::spaceSettings(api, 20, std::nullopt, QStringList())); },
         .sent = R"(space_settings_request { chat_id: 20 set_member_powers: true })",
         .reply = R"(chat_updated { chat { id: 20 } })",
         .result = R"(id: 20)",
         .refresh = 1},
        {.name = "spaceSettingsPowers",
         .call =
             [](ApiService& api) {
                 // The three settings rows belong together. A repeated field cannot tell "not
                 // given" from "given but empty", so `set_member_powers` carries that difference:
                 // policy alone sends false, an empty list sends true with no powers, and this
                 // list sends true with both names. In turn, a policy of `std::nullopt` leaves
                 // `invite_policy` out. The reply here names one power although two were sent,
                 // which shows that the result is read from the reply and not from the request.
                 return described(api::spaceSettings(api, 20, std::nullopt, QStringList{"post", "manage_rooms"}));
             },
         .sent = R"(space_settings_request { chat_id: 20 set_member_powers: true member_powers: "post"
                    member_powers: "manage_rooms" })",
         .reply = R"(chat_updated { chat { id: 20 member_powers: "post" } })",
         .result = R"(id: 20 member_powers: "post")",
         .refresh = 1},
        {.name = "editSectionCreate",
         .call = [](ApiService& api) { return described(api::editSection(api, 20, "create", 0, "Talk")); },
         .sent = R"(section_request { chat_id: 20 action: "create" section_id: 0 title: "Talk" })",
         .reply = R"(space_response { sections { id: 1 title: "Talk" } })",
         .result = R"(sections { id: 1 title: "Talk" })"},
        {.name = "editSectionOrder",
         .call =
             [](ApiService& api) {
                 // An "order" edit concerns the whole list, so the section id is 0 and the title
                 // is empty. The ids must arrive as given: {2, 1} becomes `order: 2 order: 1`, and
                 // a routine that sorted them would lose the new arrangement. The empty reply
                 // message gives an empty text as result, which counts as success.
                 return described(api::editSection(api, 20, "order", 0, "", {2, 1}));
             },
         .sent = R"(section_request { chat_id: 20 action: "order" section_id: 0 title: "" order: 2 order: 1 })",
         .reply = R"(space_response {})",
         .result = ""},
        {.name = "moveRoom",
         .call = [](ApiService& api) { return described(api::moveRoom(api, 21, 1)); },
         .sent = R"(move_room_request { room_id: 21 section_id: 1 })",
         .reply = R"(space_response { children { id: 21 section_id: 1 } })",
         .result = R"(children { id: 21 section_id: 1 })"},
        {.name = "requestJoin",
         .call = [](ApiService& api) { return described(api::requestJoin(api, 20)); },
         .sent = R"(request_join_request { chat_id: 20 })",
         .reply = R"(join_request_state { chat_id: 20 state: "pending" })",
         .result = R"(chat_id: 20 state: "pending")"},
        {.name = "decideJoinRequest",
         .call = [](ApiService& api) { return described(api::decideJoinRequest(api, 20, 8, true)); },
         .sent = R"(decide_join_request { chat_id: 20 user_id: 8 approve: true })",
         .reply = R"(join_request_state { chat_id: 20 state: "approved" })",
         .result = R"(chat_id: 20 state: "approved")",
         .refresh = 1},
        {.name = "createInvite",
         .call = [](ApiService& api) { return described(api::createInvite(api, 20, true)); },
         .sent = R"(create_invite_request { chat_id: 20 one_shot: true })",
         .reply = R"(invite_response { token: "0123456789abcdef012345" one_shot: true })",
         .result = R"(token: "0123456789abcdef012345" one_shot: true)"},
        {.name = "useInvite",
         .call = [](ApiService& api) { return described(api::useInvite(api, "0123456789abcdef012345")); },
         .sent = R"(use_invite_request { token: "0123456789abcdef012345" })",
         .reply = R"(use_invite_response { chat { id: 20 } my_role: "member" })",
         .result = R"(chat { id: 20 } my_role: "member")",
         .refresh = 1},
        {.name = "spaceBan",
         .call = [](ApiService& api) { return described(api::spaceBan(api, 20, 8)); },
         .sent = R"(space_ban_request { chat_id: 20 user_id: 8 reason: "" unban: false })",
         .reply = R"(space_bans_response { chat_id: 20 bans { reason: "" } })",
         .result = R"(chat_id: 20 bans { reason: "" })"},
        {.name = "spaceUnban",
         .call = [](ApiService& api) { return described(api::spaceBan(api, 20, 8, "sorry", true)); },
         .sent = R"(space_ban_request { chat_id: 20 user_id: 8 reason: "sorry" unban: true })",
         .reply = R"(space_bans_response { chat_id: 20 })",
         .result = R"(chat_id: 20)"},
        {.name = "spaceBans",
         .call = [](ApiService& api) { return described(api::spaceBans(api, 20)); },
         .sent = R"(space_bans_request { chat_id: 20 })",
         .reply = R"(space_bans_response { appeals { id: 3 } })",
         .result = R"(appeals { id: 3 })"},
        {.name = "spaceAppeal",
         .call = [](ApiService& api) { return described(api::spaceAppeal(api, 20, "let me in")); },
         .sent = R"(space_appeal_request { chat_id: 20 text: "let me in" })",
         .reply = R"(space_response { my_ban { appeal { status: "pending" } } })",
         .result = R"(my_ban { appeal { status: "pending" } })"},
        {.name = "answerSpaceAppeal",
         .call = [](ApiService& api) { return described(api::answerSpaceAppeal(api, 20, 3, false)); },
         .sent = R"(space_appeal_answer_request { chat_id: 20 appeal_id: 3 accept: false })",
         .reply = R"(space_bans_response { chat_id: 20 })",
         .result = R"(chat_id: 20)"},
        {.name = "roles",
         .call = [](ApiService& api) { return described(api::roles(api, 20)); },
         .sent = R"(roles_request { chat_id: 20 })",
         .reply = R"(roles_response { chat_id: 20 roles { id: 1 name: "Mods" } })",
         .result = R"(chat_id: 20 roles { id: 1 name: "Mods" })"},
        {.name = "upsertRole",
         .call =
             [](ApiService& api) {
                 // No id is set on the role, and none is expected in `sent`: the id 2 first
                 // appears in the reply. The routine must therefore not add an `id: 0` of its own.
                 Role role;
                 role.set_chat_id(20);
                 role.set_name("Mods");
                 // The answer wraps the roles twice, `roles_changed { roles { ... } }`, and the
                 // caller gets the inner message. `deleteRole` and `grantRole` unwrap the same
                 // way, so the three share the shape that `roles` returns directly.
                 return described(api::upsertRole(api, role));
             },
         .sent = R"(role_upsert_request { role { chat_id: 20 name: "Mods" } })",
         .reply = R"(roles_changed { roles { chat_id: 20 roles { id: 2 } } })",
         .result = R"(chat_id: 20 roles { id: 2 })"},
        {.name = "deleteRole",
         .call = [](ApiService& api) { return described(api::deleteRole(api, 20, 2)); },
         .sent = R"(role_delete_request { chat_id: 20 role_id: 2 })",
         .reply = R"(roles_changed { roles { chat_id: 20 } })",
         .result = R"(chat_id: 20)"},
        {.name = "grantRole",
         .call = [](ApiService& api) { return described(api::grantRole(api, 20, 8, 1, true)); },
         .sent = R"(grant_role_request { chat_id: 20 user_id: 8 role_id: 1 grant: true })",
         .reply = R"(roles_changed { roles { grants { user_id: 8 role_id: 1 } } })",
         .result = R"(grants { user_id: 8 role_id: 1 })"},
    };
}

// These rows cover products, orders and the shop's entries. Routines that return a list are
// described in square brackets with one pair of braces per element, such as `[{id: 40}]`, while a
// single message is described without them.
std::vector<RoundTrip> shopRows()
{
    // The first product row passes no options, so its `sent` text pins the defaults: empty
    // strings, `hidden: false` and a stock of -1. Changing a default in the options type changes
    // what existing callers send, and this row is where that shows.
    return {
        {.name = "upsertProductNew",
         .call = [](ApiService& api) { return described(api::upsertProduct(api, 30, 1999)); },
         .sent = R"(product_upsert_request { post_id: 30 price_minor: 1999 currency: "" stock: -1 specs: ""
                    delivery: "" payment: "" hidden: false })",
         .reply = R"(post_response { post { id: 30 product { price_minor: 1999 } } })",
         .result = R"(id: 30 product { price_minor: 1999 })"},
        {.name = "upsertProductWithEverything",
         .call =
             [](ApiService& api) {
                 // A stock of 0 has to travel as 0. The default is -1, so a routine that treated 0
                 // as "not given" would send the wrong number here. The designated initializers
                 // must follow the order in which the options type declares its members, which is
                 // why `stock` comes last here although it stands before `specs` in the request
                 // text.
                 return described(api::upsertProduct(api, 30, 1999,
                                                     {.currency = "EUR",
                                                      .specs = "red",
                                                      .delivery = "post",
                                                      .payment = "card",
                                                      .hidden = true,
                                                      .stock = 0}));
             },
         .sent = R"(product_upsert_request { post_id: 30 price_minor: 1999 currency: "EUR" stock: 0 specs: "red"
                    delivery: "post" payment: "card" hidden: true })",
         .reply = R"(post_response { post { id: 30 } })",
         .result = R"(id: 30)"},
        {.name = "checkout",
         .call =
             [](ApiService& api) {
                 // The vector starts with one default item, which is then filled in place. The
                 // request repeats `items` once per element, so this single element gives `items {
                 // post_id: 30 qty: 2 }`.
                 std::vector<OrderItem> items(1);
                 items[0].set_post_id(30);
                 items[0].set_qty(2);
                 // The caller gets the order from inside `order_changed`. `setOrderStatus` is
                 // answered with the same kind of message, so both rows check the same unwrapping.
                 return described(api::checkout(api, 22, items, "ring twice"));
             },
         .sent = R"(checkout_request { shop_id: 22 items { post_id: 30 qty: 2 } note: "ring twice" })",
         .reply = R"(order_changed { order { id: 40 status: "new" } })",
         .result = R"(id: 40 status: "new")"},
        {.name = "orders",
         .call = [](ApiService& api) { return described(api::orders(api, true, 22)); },
         .sent = R"(orders_request { shop_id: 22 mine: true })",
         .reply = R"(orders_response { orders { id: 40 } })",
         .result = R"([{id: 40}])"},
        {.name = "setOrderStatus",
         .call = [](ApiService& api) { return described(api::setOrderStatus(api, 40, "shipping")); },
         .sent = R"(set_order_status_request { order_id: 40 status: "shipping" })",
         .reply = R"(order_changed { order { id: 40 status: "shipping" } })",
         .result = R"(id: 40 status: "shipping")"},
        {.name = "shopEntries",
         .call = [](ApiService& api) { return described(api::shopEntries(api, 22)); },
         .sent = R"(shop_entries_request { shop_id: 22 from: 0 to: 0 })",
         .reply = R"(shop_entries_response { shop_id: 22 entries { id: 1 kind: "income" } })",
         .result = R"([{id: 1 kind: "income"}])"},
        {.name = "upsertShopEntry",
         .call =
             [](ApiService& api) {
                 // The entry carries a shop and an amount but no id, so this is the form for a new
                 // entry; the id 2 comes with the reply. The amount is a whole number of minor
                 // units, as with `price_minor` in the product rows.
                 ShopEntry entry;
                 entry.set_shop_id(22);
                 entry.set_amount_minor(500);
                 // The reply leaves out `shop_id`, and so does the result: the routine hands on
                 // the server's entry and does not merge it with the one that was passed in.
                 return described(api::upsertShopEntry(api, entry));
             },
         .sent = R"(shop_entry_upsert_request { entry { shop_id: 22 amount_minor: 500 } })",
         .reply = R"(shop_entry_changed { entry { id: 2 amount_minor: 500 } })",
         .result = R"(id: 2 amount_minor: 500)"},
        {.name = "deleteShopEntry",
         .call = [](ApiService& api) { return described(api::deleteShopEntry(api, 22, 2, true)); },
         .sent = R"(shop_entry_delete_request { shop_id: 22 id: 2 cancel: true })",
         .reply = R"(shop_entry_changed { deleted: true })",
         .result = "",
         .anyReply = true},
    };
}

// These rows cover boards, tasks, events, documents, visibility, tabs and canvas presentations.
// The rows with an empty `result` and `anyReply` belong to routines whose caller gets no content
// back, even where the reply carries some: the columns come back in the reply to
// `setWorkBoardColumns` but not in its result.
std::vector<RoundTrip> workspaceRows()
{
    // The order of fields in a result need not follow the reply text. In the `workBoard` row the
    // reply names `columns` before `tasks`, and the described result has them the other way round,
    // so write `result` in the order in which the value is described.
    return {
        {.name = "workBoard",
         .call = [](ApiService& api) { return described(api::workBoard(api, 23)); },
         .sent = R"(work_board_request { chat_id: 23 })",
         .reply = R"(work_board_response { chat_id: 23 columns: "todo" tasks { id: 1 } })",
         .result = R"(chat_id: 23 tasks { id: 1 } columns: "todo")",
         .refresh = 1},
        {.name = "setWorkBoardColumns",
         .call =
             [](ApiService& api) {
                 return described(api::setWorkBoardColumns(api, 23, {"todo", "done"}));
             },
         .sent = R"(work_board_columns_request { chat_id: 23 columns: "todo" columns: "done" })",
         .reply = R"(work_board_columns { chat_id: 23 columns: "todo" columns: "done" })",
         .result = "",
         .anyReply = true},
        {.name = "upsertWorkTask",
         .call =
             [](ApiService& api) {
                 // The caller builds the whole request and the routine sends it as it is. `fields`
                 // names what the request is meant to set, here "title", next to the value itself.
                 // The two are filled separately, so a caller that sets a value must also add its
                 // name if it wants it listed.
                 WorkTaskUpsertRequest request;
                 request.set_chat_id(23);
                 request.set_title("Plan");
                 request.add_fields("title");
                 // Only the task is returned from `work_task_updated`. The delete row is answered
                 // with the same message plus `deleted: true`, and there the caller gets nothing.
                 return described(api::upsertWorkTask(api, request));
             },
         .sent = R"(work_task_upsert_request { chat_id: 23 title: "Plan" fields: "title" })",
         .reply = R"(work_task_updated { task { id: 1 title: "Plan" } })",
         .result = R"(id: 1 title: "Plan")"},
        {.name = "takeWorkTask",
         .call = [](ApiService& api) { return described(api::takeWorkTask(api, 23, 1)); },
         .sent = R"(take_work_task_request { chat_id: 23 id: 1 })",
         .reply = R"(work_task_updated { task { id: 1 assignee_ids: 8 } })",
         .result = R"(id: 1 assignee_ids: 8)"},
        {.name = "deleteWorkTask",
         .call = [](ApiService& api) { return described(api::deleteWorkTask(api, 23, 1)); },
         .sent = R"(work_task_delete_request { id: 1 chat_id: 23 })",
         .reply = R"(work_task_updated { task { id: 1 } deleted: true })",
         .result = "",
         .anyReply = true},
        {.name = "workEvents",
         .call = [](ApiService& api) { return described(api::workEvents(api, 23, 1000, 2000)); },
         .sent = R"(work_events_request { chat_id: 23 from: 1000 to: 2000 })",
         .reply = R"(work_events_response { chat_id: 23 events { id: 5 } })",
         .result = R"([{id: 5}])",
         .refresh = 1},
        {.name = "upsertWorkEvent",
         .call =
             [](ApiService& api) {
                 // The event request has no list of field names here, unlike the task request
                 // above. Just the two values that were set are expected on the wire, with no id
                 // and no end time added by the routine.
                 WorkEventUpsertRequest request;
                 request.set_chat_id(23);
                 request.set_starts_at(1000);
                 // The id 5 is taken from the reply's `event`. `deleteWorkEvent` then uses an id
                 // of that kind together with the chat id, since both are part of its request.
                 return described(api::upsertWorkEvent(api, request));
             },
         .sent = R"(work_event_upsert_request { chat_id: 23 starts_at: 1000 })",
         .reply = R"(work_event_updated { event { id: 5 starts_at: 1000 } })",
         .result = R"(id: 5 starts_at: 1000)"},
        {.name = "deleteWorkEvent",
         .call = [](ApiService& api) { return described(api::deleteWorkEvent(api, 23, 5)); },
         .sent = R"(work_event_delete_request { id: 5 chat_id: 23 })",
         .reply = R"(work_event_updated { deleted: true })",
         .result = "",
         .anyReply = true},
        {.name = "workDocs",
         .call = [](ApiService& api) { return described(api::workDocs(api, 23)); },
         .sent = R"(work_docs_request { chat_id: 23 doc_id: 0 })",
         .reply = R"(work_docs_response { chat_id: 23 docs { id: 6 } })",
         .result = R"([{id: 6}])"},
        {.name = "workDocsOne",
         .call = [](ApiService& api) { return described(api::workDocs(api, 23, 6)); },
         .sent = R"(work_docs_request { chat_id: 23 doc_id: 6 })",
         .reply = R"(work_docs_response { docs { id: 6 body: "text" } })",
         .result = R"([{id: 6 body: "text"}])"},
        {.name = "upsertWorkDoc",
         .call =
             [](ApiService& api) {
                 // The body is text to this routine: "{}" is sent unchanged whatever the kind. The
                 // kind matters for the size check, which applies to "canvas" and "presentation";
                 // this body is far below that limit and goes out. BoardLimitTest covers the edge.
                 WorkDocUpsertRequest request;
                 request.set_chat_id(23);
                 request.set_kind("canvas");
                 request.set_body("{}");
                 // The reply holds an id and a kind but no body, and the result shows the same. A
                 // caller cannot count on getting the body it sent back from this routine.
                 return described(api::upsertWorkDoc(api, request));
             },
         .sent = R"(work_doc_upsert_request { chat_id: 23 kind: "canvas" body: "{}" })",
         .reply = R"(work_doc_updated { doc { id: 7 kind: "canvas" } })",
         .result = R"(id: 7 kind: "canvas")"},
        {.name = "deleteWorkDoc",
         .call = [](ApiService& api) { return described(api::deleteWorkDoc(api, 23, 7)); },
         .sent = R"(work_doc_delete_request { id: 7 chat_id: 23 })",
         .reply = R"(work_doc_updated { deleted: true })",
         .result = "",
         .anyReply = true},
        {.name = "setWorkVisibility",
         .call =
             [](ApiService& api) {
                 // The three audiences are plain strings in the order see, open, edit. All have
                 // the same type, so swapped arguments would still compile; three different values
                 // let the row catch that. "roles:4,5" travels as one string and is not split into
                 // ids.
                 return described(api::setWorkVisibility(api, 23, "task", 1, "roles:4,5", "all", "creator"));
             },
         .sent = R"(set_work_visibility_request { chat_id: 23 kind: "task" id: 1 see_by: "roles:4,5" open_by: "all"
                    edit_by: "creator" })",
         .reply = R"(work_task_updated { task { id: 1 } })",
         .result = "",
         .anyReply = true},
        {.name = "setWorkspaceTabs",
         .call =
             [](ApiService& api) {
                 // Tabs behave like the board columns: one repeated field in the given order, with
                 // no content for the caller. The two presentation rows that follow show optional
                 // arguments: without a run id the field is left out, while action and slide are
                 // sent as "" and 0.
                 return described(api::setWorkspaceTabs(api, 23, {"tasks", "docs"}));
             },
         .sent = R"(workspace_tabs_request { chat_id: 23 tabs: "tasks" tabs: "docs" })",
         .reply = R"(workspace_tabs { chat_id: 23 tabs: "tasks" tabs: "docs" })",
         .result = "",
         .anyReply = true},
        {.name = "canvasPresentationState",
         .call = [](ApiService& api) { return described(api::canvasPresentation(api, 23, 7)); },
         .sent = R"(canvas_presentation_request { chat_id: 23 doc_id: 7 action: "" slide: 0 })",
         .reply = R"(canvas_presentation { chat_id: 23 doc_id: 7 })",
         .result = R"(chat_id: 23 doc_id: 7)"},
        {.name = "canvasPresentationStep",
         .call = [](ApiService& api) { return described(api::canvasPresentation(api, 23, 7, "goto", 3, 44)); },
         .sent = R"(canvas_presentation_request { chat_id: 23 doc_id: 7 action: "goto" slide: 3 run_id: 44 })",
         .reply = R"(canvas_presentation { chat_id: 23 doc_id: 7 presenter_id: 1 slide: 3 run_id: 44 })",
         .result = R"(chat_id: 23 doc_id: 7 presenter_id: 1 slide: 3 run_id: 44)"},
    };
}

// These rows cover staff, moderation and bots. Some have an empty reply message and an empty
// result, such as `deleteBot`, because a message with no field set is described as empty text.
// That differs from the rows marked `anyReply` in the workspace table.
std::vector<RoundTrip> adminRows()
{
    // The report id is left out of the request when the caller gives none, and sent as `report_id:
    // 1` when it does. `adminModeration` and `adminAct` each have a row for both forms. `hours`
    // and `reason` are treated otherwise: they go out as 0 and "" even when not given.
    return {
        {.name = "adminStats",
         .call = [](ApiService& api) { return described(api::adminStats(api)); },
         .sent = R"(admin_stats_request {})",
         .reply = R"(admin_stats_response { admin: true users_total: 10 })",
         .result = R"(admin: true users_total: 10)"},
        {.name = "adminModeration",
         .call = [](ApiService& api) { return described(api::adminModeration(api)); },
         .sent = R"(admin_moderation_request {})",
         .reply = R"(admin_moderation_response { admin: true reports { id: 1 } })",
         .result = R"(admin: true reports { id: 1 })"},
        {.name = "adminModerationOfAReport",
         .call = [](ApiService& api) { return described(api::adminModeration(api, 1)); },
         .sent = R"(admin_moderation_request { report_id: 1 })",
         .reply = R"(admin_moderation_response { admin: true })",
         .result = R"(admin: true)"},
        {.name = "adminAct",
         .call = [](ApiService& api) { return described(api::adminAct(api, "dismiss", 1)); },
         .sent = R"(admin_act_request { action: "dismiss" id: 1 hours: 0 reason: "" })",
         .reply = R"(admin_moderation_response { admin: true })",
         .result = R"(admin: true)"},
        {.name = "adminActOnAReport",
         .call = [](ApiService& api) { return described(api::adminAct(api, "suspend", 8, 24, "spam", 1)); },
         .sent = R"(admin_act_request { action: "suspend" id: 8 hours: 24 reason: "spam" report_id: 1 })",
         .reply = R"(admin_moderation_response {})",
         .result = ""},
        {.name = "adminStaff",
         .call = [](ApiService& api) { return described(api::adminStaff(api)); },
         .sent = R"(admin_staff_request {})",
         .reply = R"(admin_staff_response { admin: true can_edit: true })",
         .result = R"(admin: true can_edit: true)"},
        {.name = "adminSetStaff",
         .call = [](ApiService& api) { return described(api::adminSetStaff(api, "bob", "moderator")); },
         .sent = R"(admin_set_staff_request { username: "bob" role: "moderator" })",
         .reply = R"(admin_staff_response { members { username: "bob" role: "moderator" } })",
         .result = R"(members { username: "bob" role: "moderator" })"},
        {.name = "listBots",
         .call = [](ApiService& api) { return described(api::listBots(api)); },
         .sent = R"(list_bots_request {})",
         .reply = R"(list_bots_response { bots { players: 3 } })",
         .result = R"(bots { players: 3 })"},
        {.name = "createBot",
         .call = [](ApiService& api) { return described(api::createBot(api, "helper_bot", "Helper")); },
         .sent = R"(create_bot_request { username: "helper_bot" name: "Helper" })",
         .reply = R"(create_bot_response { bot { players: 0 } token: "bot-token" manage_key: "bot-key" })",
         .result = R"(bot { players: 0 } token: "bot-token" manage_key: "bot-key")"},
        {.name = "updateBotDefaults",
         .call = [](ApiService& api) { return described(api::updateBot(api, 9)); },
         .sent = R"(update_bot_request { bot_id: 9 name: "" webhook_url: "" clear_webhook: false rotate: ""
                    builtin: "" })",
         .reply = R"(bot_secret_response { secret: "" })",
         .result = R"(secret: "")"},
        {.name = "updateBotWithEverything",
         .call =
             [](ApiService& api) {
                 // Together with the row before it, this covers both ends of the options. With
                 // none given, the request still carries all five fields as empty or false; here
                 // each has a value of its own, so two options that were mixed up would show. As
                 // with the product options, the initializers follow the declaration order, with
                 // `clearWebhook` last.
                 return described(api::updateBot(api, 9,
                                                 {.name = "Helper",
                                                  .webhookUrl = "https://hook.invalid",
                                                  .rotate = "token",
                                                  .builtin = "dice",
                                                  .clearWebhook = true}));
             },
         .sent = R"(update_bot_request { bot_id: 9 name: "Helper" webhook_url: "https://hook.invalid"
                    clear_webhook: true rotate: "token" builtin: "dice" })",
         .reply = R"(bot_secret_response { secret: "new-token" })",
         .result = R"(secret: "new-token")"},
        {.name = "deleteBot",
         .call = [](ApiService& api) { return described(api::deleteBot(api, 9)); },
         .sent = R"(delete_bot_request { bot_id: 9 })",
         .reply = R"(list_bots_response {})",
         .result = ""},
    };
}

// The four tables are registered under separate names, so a failing row can be traced to its
// table. A new row needs no change here; a new table needs a line of its own, or its rows never
// run.
KESTU_ROUND_TRIPS(Spaces, spaceRows());
KESTU_ROUND_TRIPS(Shop, shopRows());
KESTU_ROUND_TRIPS(Workspace, workspaceRows());
KESTU_ROUND_TRIPS(Admin, adminRows());

using SpaceConfigTest = ApiFixture;

// Builds the answer that the handlers below share. An empty `weekStart` means an answer with no
// configuration at all, which is not the same as a configuration whose week starts on day 0.
Envelope spaceReply(std::uint64_t id, std::optional<int> weekStart)
{
    // The chain of `mutable_` calls creates each nested message on first use, so the space exists
    // in the reply as soon as its id is set.
    Envelope reply;
    reply.mutable_space_response()->mutable_space()->set_id(id);
    // The test has to stand before `mutable_config()`, because that call alone would create the
    // configuration and mark it as present. The condition asks whether the optional holds a value,
    // so 0 passes and is sent.
    if (weekStart)
        reply.mutable_space_response()->mutable_config()->set_week_start(*weekStart);
    return reply;
}

// Follows what `spaceConfigOf` returns through a fixed sequence of calls on two spaces. The steps
// build on each other: the answers depend on how many requests came before, and the later checks
// on what the earlier replies left in the cache.
TEST_F(SpaceConfigTest, ConfigurationsAreKeptPerSpaceUntilTheAccountChanges)
{
    // Space 20 answers with a configuration, then without one.
    int spaceAnswers = 0;
    // The counter moves only for space 20, because `&&` stops at the id check for others. The
    // first request for 20 sees 0 and gets 7, the second sees 1 and gets no configuration; space
    // 21 gets none at any time.
    server.on(Envelope::kSpaceRequest, [&](const Envelope& request) {
        const std::uint64_t id = request.space_request().chat_id();
        return spaceReply(id, id == 20 && spaceAnswers++ == 0 ? std::optional<int>(7) : std::nullopt);
    });
    // Echoes the week start from the request. The plain number turns into a filled optional, so a
    // value of 0 also comes back as a present configuration, which the last step with space 21
    // relies on.
    server.on(Envelope::kSpaceConfigRequest, [](const Envelope& request) {
        return spaceReply(request.space_config_request().chat_id(),
                          request.space_config_request().config().week_start());
    });
    // The answer to a section edit carries a week start of 3, a number used nowhere else in this
    // test. If that reply were stored, the later check would read 3 in place of the default 1.
    server.on(Envelope::kSectionRequest,
              [](const Envelope& request) { return spaceReply(request.section_request().chat_id(), 3); });
    open();

    // Never loaded: the defaults, and they are not kept.
    const SpaceConfig fresh = api.spaceConfigOf(20);
    // Unloaded spaces get a filled-in configuration, not an empty message: both voice settings
    // read true and the week starts on day 1. Work hours have no default and stay absent.
    EXPECT_TRUE(fresh.voice_video());
    EXPECT_TRUE(fresh.voice_screen());
    EXPECT_EQ(fresh.default_see_by(), "all");
    EXPECT_EQ(fresh.week_start(), 1);
    EXPECT_FALSE(fresh.has_work_hours());

    await(api::space(api, 20));
    // The reply to a plain space request is enough to fill the cache; the test does not store
    // anything itself.
    EXPECT_EQ(api.spaceConfigOf(20).week_start(), 7);
    // A loaded configuration replaces the defaults as a whole. The server sent just the week
    // start, so `voice_video` is now unset where the unloaded space had true. Code that reads a
    // kept configuration must be ready for missing fields.
    EXPECT_FALSE(api.spaceConfigOf(20).has_voice_video());
    // A reply without a configuration keeps the one before.
    await(api::space(api, 20));
    EXPECT_EQ(api.spaceConfigOf(20).week_start(), 7);
    // Other spaces are apart; a section edit is not kept.
    await(api::space(api, 21));
    // Space 21 was answered without a configuration and had none before, so it still gives the
    // defaults. The 7 kept for space 20 must not show here.
    EXPECT_EQ(api.spaceConfigOf(21).week_start(), 1);
    await(api::editSection(api, 21, "create"));
    EXPECT_EQ(api.spaceConfigOf(21).week_start(), 1);
    // Day 0 is chosen because it is also the protobuf zero value. It must be kept as a real choice
    // and not be taken for "unset", which would bring back the default 1.
    SpaceConfig sunday;
    sunday.set_week_start(0);
    await(api::setSpaceConfig(api, 21, sunday));
    EXPECT_EQ(api.spaceConfigOf(21).week_start(), 0);
    // The value alone would also read 0 on an unset field, so the presence of the field is checked
    // as well.
    EXPECT_TRUE(api.spaceConfigOf(21).has_week_start());

    // Another account sees none of them.
    api.clearAccountCaches();
    // Both spaces fall back to 1, from 7 and from 0. Two different kept values are needed to see
    // that the whole cache was cleared and not one entry.
    EXPECT_EQ(api.spaceConfigOf(20).week_start(), 1);
    EXPECT_EQ(api.spaceConfigOf(21).week_start(), 1);
    // Reading true shows that the defaults are back. A kept but emptied configuration would have
    // the field unset, as in the check after the first load.
    EXPECT_TRUE(api.spaceConfigOf(21).voice_video());
}

using BoardLimitTest = ApiFixture;

// A request of `kind` whose encoding is exactly `bytes` long.
WorkDocUpsertRequest docOfSize(const std::string& kind, std::size_t bytes)
{
    // Works in two steps: measure the request with an empty body, then fill the body up to the
    // wanted size. Setting the body to "" first matters, because the field's tag and its one-byte
    // length of 0 are then already part of the measured size.
    WorkDocUpsertRequest request;
    request.set_chat_id(23);
    request.set_kind(kind);
    request.set_body("");
    // Going from a 1-byte to a 3-byte length adds 2 bytes beyond the text itself. If the base were
    // 12, a target of 256,000 would need 255,986 letters: 12 + 2 + 255,986. The subtraction is
    // unsigned, so `bytes` must be at least `base + 2`, and the text must be long enough to need a
    // 3-byte length, that is 16,384 or more.
    const std::size_t base = request.ByteSizeLong();
    // The body's length prefix grows with it: 3 bytes for these sizes.
    request.set_body(std::string(bytes - base - 2, 'x'));
    // Checks the arithmetic on each call. A body whose length takes another number of bytes, or a
    // change in the message, is reported here and not as a puzzling result at the limit.
    EXPECT_EQ(request.ByteSizeLong(), bytes);
    return request;
}

// The size check depends on the kind and is made before anything is sent. Each case runs the same
// call and must end in one of two ways: a returned document, or an exception with nothing at the
// server.
TEST_F(BoardLimitTest, CanvasesAndPresentationsAboveTheLimitAreNotSent)
{
    // Echoes the kind, so that a success can be tied to the request of its own case.
    server.on(Envelope::kWorkDocUpsertRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_work_doc_updated()->mutable_doc()->set_kind(request.work_doc_upsert_request().kind());
        return reply;
    });
    open();
    // The cases below are written with fixed numbers around this limit. Should the constant
    // change, the test stops here with a clear message, and the cases have to be moved along with
    // it.
    ASSERT_EQ(kMaxBoardUpsertBytes, 256'000u);

    // `sent` states the expected outcome for the whole case: true means the call returns and the
    // server sees the request, false means it throws and the server sees nothing.
    struct Case {
        std::string kind;
        std::size_t bytes;
        bool sent;
    };
    // The limit itself is still allowed: 256,000 bytes go out, and one more byte is refused. Other
    // kinds are not held to it, so "doc" and the empty kind pass with 300,000, well above.
    const std::vector<Case> cases = {
        {"canvas", 256'000, true},        {"canvas", 256'001, false}, {"presentation", 256'000, true},
        {"presentation", 256'001, false}, {"doc", 300'000, true},     {"", 300'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " of " + std::to_string(c.bytes));
        // The server is shared by all cases, so its list is emptied first. Otherwise the count of
        // one and the index 0 below would refer to requests of earlier cases.
        server.clearReceived();
        try {
            const WorkDoc doc = await(api::upsertWorkDoc(api, docOfSize(c.kind, c.bytes)));
            // Reached only when the call did not throw, so an oversized board that gets through
            // fails on this line.
            EXPECT_TRUE(c.sent);
            EXPECT_EQ(doc.kind(), c.kind);
            // This is an ASSERT because the next line reads element 0, which must exist.
            ASSERT_EQ(server.received().size(), 1u);
            // The size is measured again on what arrived. It shows that the routine sent the
            // request without adding or dropping a field.
            EXPECT_EQ(server.received()[0].work_doc_upsert_request().ByteSizeLong(), c.bytes);
        } catch (const ApiException& e) {
            EXPECT_FALSE(c.sent);
            EXPECT_EQ(e.message(), QStringLiteral("workspace_board_metadata_limit"));
            // An empty list proves little if a request is still on its way. Letting pending work
            // finish first gives a wrongly sent request the chance to arrive before the check.
            FakeClock::settle();
            EXPECT_TRUE(server.received().empty());
        }
    }
}

}  // namespace
}  // namespace kestu::tests
