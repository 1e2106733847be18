// The routines of spaces, the community shop, the workspace and
// administration, and the kept space configurations.
#include "app/net/api_spaces.h"

#include "app/net/api_call.h"
#include "app/protocol/space.h"
#include "app/protocol/workspace.h"

namespace kestu {

using apicall::ask;
using apicall::listOf;
using apicall::utf8;

// --- spaces, rooms, invitations, bans and roles ---

const SpaceResponse& ApiService::keepConfig(const SpaceResponse& response)
{
    // Only a reply that carries a configuration touches the map. Without the test, a reply lacking
    // one would store an empty message over the entry kept earlier, since protobuf getters give a
    // default instance for an unset message. The key is the id of the space inside the reply, so
    // an entry is filed under what the server answered and not under the id that was asked for.
    if (response.has_config())
        _kept->spaceConfigs[response.space().id()] = response.config();
    // Hands back the very reference it was given, so a reply converter can store and return in one
    // expression. The lambdas that do so have a deduced return type, which drops the reference:
    // their result is a copy that no longer depends on the envelope.
    return response;
}

// Looks up with find, so asking about an unknown space adds no entry. The result is a copy, and a
// later keepConfig for the same space does not change a configuration a caller already holds; it
// has to ask again.
SpaceConfig ApiService::spaceConfigOf(std::uint64_t chatId) const
{
    const auto it = _kept->spaceConfigs.find(chatId);
    return it != _kept->spaceConfigs.end() ? it->second : defaultSpaceConfig();
}

// Empties the space configurations alone; the other things held in _kept, such as the ICE servers,
// stay. From here on spaceConfigOf yields the defaults for a space until a reply passes through
// keepConfig again.
void ApiService::clearAccountCaches() { _kept->spaceConfigs.clear(); }

// Like most routines here this is a plain function, not a coroutine: the request is filled in
// during the call, and the task it returns is the one made by ask. The converter holds a bare
// pointer to the service, which therefore has to be alive when the reply is converted.
QCoro::Task<SpaceResponse> api::space(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_space_request()->set_chat_id(chatId);
    return ask(api, std::move(request), Envelope::kSpaceResponse,
               [service = &api](const Envelope& reply) { return service->keepConfig(reply.space_response()); });
}

// The configuration is stored from the server's reply and not from the argument. A refused or lost
// change never reaches the converter, so spaceConfigOf goes on giving the earlier value.
QCoro::Task<SpaceResponse> api::setSpaceConfig(ApiService& api, std::uint64_t chatId, SpaceConfig config)
{
    Envelope request;
    // The pointer leads into `request`. All fields have to be filled in before the envelope is
    // moved into ask, and the pointer must not be used after that.
    auto* change = request.mutable_space_config_request();
    change->set_chat_id(chatId);
    *change->mutable_config() = std::move(config);
    return ask(api, std::move(request), Envelope::kSpaceResponse,
               [service = &api](const Envelope& reply) { return service->keepConfig(reply.space_response()); });
}

QCoro::Task<Chat> api::spaceSettings(ApiService& api, std::uint64_t chatId, std::optional<QString> invitePolicy,
                                     std::optional<QStringList> memberPowers)
{
    Envelope request;
    auto* settings = request.mutable_space_settings_request();
    settings->set_chat_id(chatId);
    // A repeated protobuf field can't tell "not given" from "given but empty", so this flag
    // carries the difference. With no memberPowers it is false and the list stays empty; with an
    // empty QStringList it is true and the list is empty too, which still counts as a given value.
    settings->set_set_member_powers(memberPowers.has_value());
    if (memberPowers)
        apicall::addTexts(settings->mutable_member_powers(), *memberPowers);
    // Stays unset when the caller gave no policy. A given but empty text does reach the setter,
    // because the test is on the optional and not on its contents.
    if (invitePolicy)
        settings->set_invite_policy(utf8(*invitePolicy));
    return ask(api, std::move(request), Envelope::kChatUpdated,
               [](const Envelope& reply) { return reply.chat_updated().chat(); });
}

// One request serves every section action, and all fields are filled in whichever action is named.
// The reply goes straight to the caller without keepConfig, so this routine leaves the kept
// configurations as they are; the same holds for moveRoom and spaceAppeal.
QCoro::Task<SpaceResponse> api::editSection(ApiService& api, std::uint64_t chatId, QString action,
                                            std::uint64_t sectionId, QString title, std::vector<std::uint64_t> order)
{
    Envelope request;
    auto* section = request.mutable_section_request();
    section->set_chat_id(chatId);
    // Protobuf string fields hold UTF-8 while QString holds UTF-16, so each text is converted
    // before it enters a message.
    section->set_action(utf8(action));
    section->set_section_id(sectionId);
    section->set_title(utf8(title));
    apicall::addIds(section->mutable_order(), order);
    // A pointer to the generated getter serves as the converter where the payload is the result
    // itself. A lambda is needed only where something must be unwrapped or done along the way.
    return ask(api, std::move(request), Envelope::kSpaceResponse, &Envelope::space_response);
}

// Names the room and its target section only; no space id goes with them.
QCoro::Task<SpaceResponse> api::moveRoom(ApiService& api, std::uint64_t roomId, std::uint64_t sectionId)
{
    Envelope request;
    auto* move = request.mutable_move_room_request();
    move->set_room_id(roomId);
    move->set_section_id(sectionId);
    return ask(api, std::move(request), Envelope::kSpaceResponse, &Envelope::space_response);
}

QCoro::Task<JoinRequestState> api::requestJoin(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_request_join_request()->set_chat_id(chatId);
    return ask(api, std::move(request), Envelope::kJoinRequestState, &Envelope::join_request_state);
}

// Approval and refusal are the same request, told apart by `approve`. Both come back as a
// JoinRequestState, the type requestJoin yields, so callers can treat the two alike.
QCoro::Task<JoinRequestState> api::decideJoinRequest(ApiService& api, std::uint64_t chatId, std::uint64_t userId,
                                                     bool approve)
{
    Envelope request;
    auto* decide = request.mutable_decide_join_request();
    decide->set_chat_id(chatId);
    decide->set_user_id(userId);
    decide->set_approve(approve);
    return ask(api, std::move(request), Envelope::kJoinRequestState, &Envelope::join_request_state);
}

QCoro::Task<InviteResponse> api::createInvite(ApiService& api, std::uint64_t chatId, bool oneShot)
{
    Envelope request;
    auto* invite = request.mutable_create_invite_request();
    invite->set_chat_id(chatId);
    invite->set_one_shot(oneShot);
    return ask(api, std::move(request), Envelope::kInviteResponse, &Envelope::invite_response);
}

QCoro::Task<UseInviteResponse> api::useInvite(ApiService& api, QString token)
{
    Envelope request;
    request.mutable_use_invite_request()->set_token(utf8(token));
    return ask(api, std::move(request), Envelope::kUseInviteResponse, [service = &api](const Envelope& reply) {
        // Runs while the reply is being converted, so the refresh is raised before the caller
        // receives its result. A refused invitation fails the task without coming here, and no
        // refresh is raised.
        service->raiseChatListRefresh();
        return reply.use_invite_response();
    });
}

// Banning and lifting a ban share this request, with `unban` choosing between them; the reason is
// sent in both cases. The answer has the same type as that of spaceBans, so one handler can take
// either.
QCoro::Task<SpaceBansResponse> api::spaceBan(ApiService& api, std::uint64_t chatId, std::uint64_t userId,
                                             QString reason, bool unban)
{
    Envelope request;
    auto* ban = request.mutable_space_ban_request();
    ban->set_chat_id(chatId);
    ban->set_user_id(userId);
    ban->set_reason(utf8(reason));
    ban->set_unban(unban);
    return ask(api, std::move(request), Envelope::kSpaceBansResponse, &Envelope::space_bans_response);
}

QCoro::Task<SpaceBansResponse> api::spaceBans(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_space_bans_request()->set_chat_id(chatId);
    return ask(api, std::move(request), Envelope::kSpaceBansResponse, &Envelope::space_bans_response);
}

QCoro::Task<SpaceResponse> api::spaceAppeal(ApiService& api, std::uint64_t chatId, QString text)
{
    Envelope request;
    auto* appeal = request.mutable_space_appeal_request();
    appeal->set_chat_id(chatId);
    appeal->set_text(utf8(text));
    return ask(api, std::move(request), Envelope::kSpaceResponse, &Envelope::space_response);
}

// Answers with the bans response, unlike spaceAppeal, which yields a SpaceResponse.
QCoro::Task<SpaceBansResponse> api::answerSpaceAppeal(ApiService& api, std::uint64_t chatId, std::uint64_t appealId,
                                                      bool accept)
{
    Envelope request;
    auto* answer = request.mutable_space_appeal_answer_request();
    answer->set_chat_id(chatId);
    answer->set_appeal_id(appealId);
    answer->set_accept(accept);
    return ask(api, std::move(request), Envelope::kSpaceBansResponse, &Envelope::space_bans_response);
}

namespace {

// Role changes are answered with a RolesResponse wrapped in roles_changed, while roles() receives
// one directly. This converter unwraps it, so reading and changing roles give callers the same
// type. It returns by value because the envelope need not outlive the conversion.
RolesResponse changedRoles(const Envelope& reply) { return reply.roles_changed().roles(); }

}  // namespace

QCoro::Task<RolesResponse> api::roles(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_roles_request()->set_chat_id(chatId);
    return ask(api, std::move(request), Envelope::kRolesResponse, &Envelope::roles_response);
}

// The Role message is all that is sent; whatever ties it to a space or to an existing role has to
// be set in it by the caller.
QCoro::Task<RolesResponse> api::upsertRole(ApiService& api, Role role)
{
    Envelope request;
    *request.mutable_role_upsert_request()->mutable_role() = std::move(role);
    return ask(api, std::move(request), Envelope::kRolesChanged, changedRoles);
}

QCoro::Task<RolesResponse> api::deleteRole(ApiService& api, std::uint64_t chatId, std::uint64_t roleId)
{
    Envelope request;
    auto* remove = request.mutable_role_delete_request();
    remove->set_chat_id(chatId);
    remove->set_role_id(roleId);
    return ask(api, std::move(request), Envelope::kRolesChanged, changedRoles);
}

// `grant` true gives the role and false takes it away, through the same request and with the same
// kind of reply.
QCoro::Task<RolesResponse> api::grantRole(ApiService& api, std::uint64_t chatId, std::uint64_t userId,
                                          std::uint64_t roleId, bool grant)
{
    Envelope request;
    auto* change = request.mutable_grant_role_request();
    change->set_chat_id(chatId);
    change->set_user_id(userId);
    change->set_role_id(roleId);
    change->set_grant(grant);
    return ask(api, std::move(request), Envelope::kRolesChanged, changedRoles);
}

// --- community shop ---

QCoro::Task<Post> api::upsertProduct(ApiService& api, std::uint64_t postId, std::int64_t priceMinor,
                                     ProductOptions options)
{
    Envelope request;
    auto* product = request.mutable_product_upsert_request();
    product->set_post_id(postId);
    product->set_price_minor(priceMinor);
    product->set_currency(utf8(options.currency));
    // The field always receives a number, so a missing stock is written as -1 to keep it apart
    // from a real zero: no value gives -1, a stock of 0 gives 0 and a stock of 12 gives 12.
    product->set_stock(options.stock.value_or(-1));
    product->set_specs(utf8(options.specs));
    product->set_delivery(utf8(options.delivery));
    product->set_payment(utf8(options.payment));
    product->set_hidden(options.hidden);
    return ask(api, std::move(request), Envelope::kPostResponse,
               [](const Envelope& reply) { return reply.post_response().post(); });
}

namespace {

// Shared by checkout and setOrderStatus, which both expect order_changed and give out the order
// inside it, as a copy.
Order changedOrder(const Envelope& reply) { return reply.order_changed().order(); }

}  // namespace

QCoro::Task<Order> api::checkout(ApiService& api, std::uint64_t shopId, std::vector<OrderItem> items, QString note,
                                 QString clientOrderId)
{
    Envelope request;
    auto* checkout = request.mutable_checkout_request();
    checkout->set_shop_id(shopId);
    // The vector was taken by value, so its items can be moved out one after another; the loop
    // variable has to be a non-const reference for that. Their order is preserved, and an empty
    // vector adds nothing.
    for (OrderItem& item : items)
        *checkout->add_items() = std::move(item);
    checkout->set_note(utf8(note));
    // An empty or null id is left unset rather than written as an empty text; QString::isEmpty is
    // true for both.
    if (!clientOrderId.isEmpty())
        checkout->set_client_order_id(utf8(clientOrderId));
    return ask(api, std::move(request), Envelope::kOrderChanged, changedOrder);
}

// Both the shop id and `mine` go into every request; nothing here drops one because of the other.
// The repeated field of the reply is turned into a vector, empty when there are no orders.
QCoro::Task<std::vector<Order>> api::orders(ApiService& api, bool mine, std::uint64_t shopId)
{
    Envelope request;
    auto* orders = request.mutable_orders_request();
    orders->set_shop_id(shopId);
    orders->set_mine(mine);
    return ask(api, std::move(request), Envelope::kOrdersResponse,
               [](const Envelope& reply) { return listOf(reply.orders_response().orders()); });
}

QCoro::Task<Order> api::setOrderStatus(ApiService& api, std::uint64_t orderId, QString status)
{
    Envelope request;
    auto* change = request.mutable_set_order_status_request();
    change->set_order_id(orderId);
    change->set_status(utf8(status));
    return ask(api, std::move(request), Envelope::kOrderChanged, changedOrder);
}

QCoro::Task<std::vector<ShopEntry>> api::shopEntries(ApiService& api, std::uint64_t shopId)
{
    Envelope request;
    auto* entries = request.mutable_shop_entries_request();
    entries->set_shop_id(shopId);
    // Callers can't choose a range here: both bounds go out as 0, whereas workEvents passes on
    // those of its caller.
    entries->set_from(0);
    entries->set_to(0);
    return ask(api, std::move(request), Envelope::kShopEntriesResponse,
               [](const Envelope& reply) { return listOf(reply.shop_entries_response().entries()); });
}

// Gives back the entry the server answered with, which callers should use in place of the one they
// passed in, as that was moved into the request.
QCoro::Task<ShopEntry> api::upsertShopEntry(ApiService& api, ShopEntry entry)
{
    Envelope request;
    *request.mutable_shop_entry_upsert_request()->mutable_entry() = std::move(entry);
    return ask(api, std::move(request), Envelope::kShopEntryChanged,
               [](const Envelope& reply) { return reply.shop_entry_changed().entry(); });
}

QCoro::Task<void> api::deleteShopEntry(ApiService& api, std::uint64_t shopId, std::uint64_t id, bool cancel)
{
    Envelope request;
    auto* remove = request.mutable_shop_entry_delete_request();
    remove->set_shop_id(shopId);
    remove->set_id(id);
    remove->set_cancel(cancel);
    // Names no expected payload and yields no value: the caller learns only that the request was
    // answered, or gets the failure as an exception.
    return apicall::anyReply(api, std::move(request));
}

// --- workspace ---

QCoro::Task<WorkBoardResponse> api::workBoard(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_work_board_request()->set_chat_id(chatId);
    return ask(api, std::move(request), Envelope::kWorkBoardResponse, [service = &api](const Envelope& reply) {
        // Fetching the board raises a chat list refresh although nothing was changed by the
        // request, and workEvents does the same; workDocs does not. Code that reacts to that
        // refresh by calling either of them would therefore raise the next one.
        service->raiseChatListRefresh();
        return reply.work_board_response();
    });
}

QCoro::Task<void> api::setWorkBoardColumns(ApiService& api, std::uint64_t chatId, QStringList columns)
{
    Envelope request;
    auto* board = request.mutable_work_board_columns_request();
    board->set_chat_id(chatId);
    apicall::addTexts(board->mutable_columns(), columns);
    return apicall::anyReply(api, std::move(request));
}

// The caller supplies the complete request message; nothing is added or checked on the way. The
// task returned is the server's copy, taken out of work_task_updated, the same payload
// takeWorkTask waits for.
QCoro::Task<WorkTask> api::upsertWorkTask(ApiService& api, WorkTaskUpsertRequest task)
{
    Envelope request;
    *request.mutable_work_task_upsert_request() = std::move(task);
    return ask(api, std::move(request), Envelope::kWorkTaskUpdated,
               [](const Envelope& reply) { return reply.work_task_updated().task(); });
}

QCoro::Task<WorkTask> api::takeWorkTask(ApiService& api, std::uint64_t chatId, std::uint64_t id)
{
    Envelope request;
    auto* take = request.mutable_take_work_task_request();
    take->set_chat_id(chatId);
    take->set_id(id);
    return ask(api, std::move(request), Envelope::kWorkTaskUpdated,
               [](const Envelope& reply) { return reply.work_task_updated().task(); });
}

QCoro::Task<void> api::deleteWorkTask(ApiService& api, std::uint64_t chatId, std::uint64_t id)
{
    Envelope request;
    auto* remove = request.mutable_work_task_delete_request();
    remove->set_id(id);
    remove->set_chat_id(chatId);
    return apicall::anyReply(api, std::move(request));
}

// The bounds are passed on unchanged, without being put in order or compared.
QCoro::Task<std::vector<WorkEvent>> api::workEvents(ApiService& api, std::uint64_t chatId, std::int64_t from,
                                                    std::int64_t to)
{
    Envelope request;
    auto* events = request.mutable_work_events_request();
    events->set_chat_id(chatId);
    events->set_from(from);
    events->set_to(to);
    return ask(api, std::move(request), Envelope::kWorkEventsResponse, [service = &api](const Envelope& reply) {
        service->raiseChatListRefresh();
        return listOf(reply.work_events_response().events());
    });
}

QCoro::Task<WorkEvent> api::upsertWorkEvent(ApiService& api, WorkEventUpsertRequest event)
{
    Envelope request;
    *request.mutable_work_event_upsert_request() = std::move(event);
    return ask(api, std::move(request), Envelope::kWorkEventUpdated,
               [](const Envelope& reply) { return reply.work_event_updated().event(); });
}

QCoro::Task<void> api::deleteWorkEvent(ApiService& api, std::uint64_t chatId, std::uint64_t id)
{
    Envelope request;
    auto* remove = request.mutable_work_event_delete_request();
    remove->set_id(id);
    remove->set_chat_id(chatId);
    return apicall::anyReply(api, std::move(request));
}

// Sends `docId` as it is and returns all documents of the reply. A caller that wants exactly one
// uses storedWorkDoc, which picks it out of this list.
QCoro::Task<std::vector<WorkDoc>> api::workDocs(ApiService& api, std::uint64_t chatId, std::uint64_t docId)
{
    Envelope request;
    auto* docs = request.mutable_work_docs_request();
    docs->set_chat_id(chatId);
    docs->set_doc_id(docId);
    return ask(api, std::move(request), Envelope::kWorkDocsResponse,
               [](const Envelope& reply) { return listOf(reply.work_docs_response().docs()); });
}

// A coroutine, since it has to look into the reply before it can answer. `api` is held by
// reference across the wait, so the service must outlive the task.
QCoro::Task<std::optional<WorkDoc>> api::storedWorkDoc(ApiService& api, std::uint64_t chatId, std::uint64_t docId)
{
    auto asking = workDocs(api, chatId, docId);
    const std::vector<WorkDoc> docs = co_await asking;
    // The reply isn't taken to hold just the wanted document, so the id is compared: asked for 7,
    // a list of 5 and 7 yields document 7, while a list of 5 alone, or an empty one, yields
    // nullopt. A refusal or a lost connection isn't turned into nullopt; it leaves the co_await
    // above as an exception.
    for (const WorkDoc& doc : docs) {
        if (doc.id() == docId)
            co_return doc;
    }
    co_return std::nullopt;
}

QCoro::Task<WorkDoc> api::upsertWorkDoc(ApiService& api, WorkDocUpsertRequest doc)
{
    // Checked before anything is sent and before `doc` is moved from. As this is a coroutine, the
    // exception is kept in the task and comes out when the caller awaits it, just like a refusal
    // by the server. The text is passed with its length, so it needs no terminating zero.
    if (const auto refusal = boardUpsertRefusal(doc))
        throw ApiException(QString::fromLatin1(refusal->data(), qsizetype(refusal->size())));
    Envelope request;
    *request.mutable_work_doc_upsert_request() = std::move(doc);
    // Uses apicall::reply, which yields the whole envelope, because the body already awaits and
    // can unwrap the document itself. The envelope stays in a local until the document has been
    // copied into the result.
    auto call = apicall::reply(api, std::move(request), Envelope::kWorkDocUpdated);
    const Envelope reply = co_await call;
    co_return reply.work_doc_updated().doc();
}

QCoro::Task<void> api::deleteWorkDoc(ApiService& api, std::uint64_t chatId, std::uint64_t id)
{
    Envelope request;
    auto* remove = request.mutable_work_doc_delete_request();
    remove->set_id(id);
    remove->set_chat_id(chatId);
    return apicall::anyReply(api, std::move(request));
}

// None of the three audiences is optional, unlike the arguments of spaceSettings: a caller that
// means to change one must also decide what to pass for the other two.
QCoro::Task<void> api::setWorkVisibility(ApiService& api, std::uint64_t chatId, QString kind, std::uint64_t id,
                                         QString seeBy, QString openBy, QString editBy)
{
    Envelope request;
    auto* visibility = request.mutable_set_work_visibility_request();
    visibility->set_chat_id(chatId);
    visibility->set_kind(utf8(kind));
    visibility->set_id(id);
    visibility->set_see_by(utf8(seeBy));
    visibility->set_open_by(utf8(openBy));
    visibility->set_edit_by(utf8(editBy));
    return apicall::anyReply(api, std::move(request));
}

QCoro::Task<void> api::setWorkspaceTabs(ApiService& api, std::uint64_t chatId, QStringList tabs)
{
    Envelope request;
    auto* change = request.mutable_workspace_tabs_request();
    change->set_chat_id(chatId);
    apicall::addTexts(change->mutable_tabs(), tabs);
    return apicall::anyReply(api, std::move(request));
}

QCoro::Task<CanvasPresentation> api::canvasPresentation(ApiService& api, std::uint64_t chatId, std::uint64_t docId,
                                                        QString action, std::uint32_t slide,
                                                        std::optional<std::uint64_t> runId)
{
    Envelope request;
    auto* show = request.mutable_canvas_presentation_request();
    show->set_chat_id(chatId);
    show->set_doc_id(docId);
    show->set_action(utf8(action));
    show->set_slide(slide);
    // Set only when given, and a given 0 counts as given. The action and the slide are sent every
    // time, whatever the action.
    if (runId)
        show->set_run_id(*runId);
    return ask(api, std::move(request), Envelope::kCanvasPresentation, &Envelope::canvas_presentation);
}

// --- administration and bots ---

QCoro::Task<AdminStatsResponse> api::adminStats(ApiService& api)
{
    Envelope request;
    // The returned pointer is dropped on purpose. Calling the mutable accessor is what selects
    // this payload in the envelope; without it the request would go out with no payload at all.
    // The requests of adminStaff and listBots, which have no fields to fill in either, rely on the
    // same effect.
    request.mutable_admin_stats_request();
    return ask(api, std::move(request), Envelope::kAdminStatsResponse, &Envelope::admin_stats_response);
}

QCoro::Task<AdminModerationResponse> api::adminModeration(ApiService& api, std::optional<std::uint64_t> reportId)
{
    Envelope request;
    // Taken before the test below, so the payload is selected even when no report id is given.
    auto* moderation = request.mutable_admin_moderation_request();
    if (reportId)
        moderation->set_report_id(*reportId);
    return ask(api, std::move(request), Envelope::kAdminModerationResponse, &Envelope::admin_moderation_response);
}

// Hours and reason go along with every action, so callers pass them even where they have no use
// for them. The result has the type adminModeration gives, which lets a view show it the same way.
QCoro::Task<AdminModerationResponse> api::adminAct(ApiService& api, QString action, std::uint64_t id,
                                                   std::uint32_t hours, QString reason,
                                                   std::optional<std::uint64_t> reportId)
{
    Envelope request;
    auto* act = request.mutable_admin_act_request();
    act->set_action(utf8(action));
    act->set_id(id);
    act->set_hours(hours);
    act->set_reason(utf8(reason));
    if (reportId)
        act->set_report_id(*reportId);
    return ask(api, std::move(request), Envelope::kAdminModerationResponse, &Envelope::admin_moderation_response);
}

QCoro::Task<AdminStaffResponse> api::adminStaff(ApiService& api)
{
    Envelope request;
    request.mutable_admin_staff_request();
    return ask(api, std::move(request), Envelope::kAdminStaffResponse, &Envelope::admin_staff_response);
}

// Names the person by user name and not by id. The answer is of the same type as that of
// adminStaff.
QCoro::Task<AdminStaffResponse> api::adminSetStaff(ApiService& api, QString username, QString role)
{
    Envelope request;
    auto* staff = request.mutable_admin_set_staff_request();
    staff->set_username(utf8(username));
    staff->set_role(utf8(role));
    return ask(api, std::move(request), Envelope::kAdminStaffResponse, &Envelope::admin_staff_response);
}

QCoro::Task<ListBotsResponse> api::listBots(ApiService& api)
{
    Envelope request;
    request.mutable_list_bots_request();
    return ask(api, std::move(request), Envelope::kListBotsResponse, &Envelope::list_bots_response);
}

QCoro::Task<CreateBotResponse> api::createBot(ApiService& api, QString username, QString name)
{
    Envelope request;
    auto* create = request.mutable_create_bot_request();
    create->set_username(utf8(username));
    create->set_name(utf8(name));
    return ask(api, std::move(request), Envelope::kCreateBotResponse, &Envelope::create_bot_response);
}

// Every option is written into the request, empty texts included. Clearing the webhook has a flag
// of its own beside the address, and the two are sent as independent fields.
QCoro::Task<BotSecretResponse> api::updateBot(ApiService& api, std::uint64_t botId, UpdateBotOptions options)
{
    Envelope request;
    auto* update = request.mutable_update_bot_request();
    update->set_bot_id(botId);
    update->set_name(utf8(options.name));
    update->set_webhook_url(utf8(options.webhookUrl));
    update->set_clear_webhook(options.clearWebhook);
    update->set_rotate(utf8(options.rotate));
    update->set_builtin(utf8(options.builtin));
    return ask(api, std::move(request), Envelope::kBotSecretResponse, &Envelope::bot_secret_response);
}

// Yields the same response type as listBots, so a caller can show the result without asking for
// the list again.
QCoro::Task<ListBotsResponse> api::deleteBot(ApiService& api, std::uint64_t botId)
{
    Envelope request;
    request.mutable_delete_bot_request()->set_bot_id(botId);
    return ask(api, std::move(request), Envelope::kListBotsResponse, &Envelope::list_bots_response);
}

}  // namespace kestu
