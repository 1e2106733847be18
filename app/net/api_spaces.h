// The request routines of spaces, the community shop, the workspace,
// administration and bots.
// Each takes the connection (api_service.h) first; the messages they take and
// give are forward-declared here, so a caller includes the generated header of
// the area it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/net/api_service.h"

namespace kestu {

class AdminModerationResponse;
class AdminStaffResponse;
class AdminStatsResponse;
class BotSecretResponse;
class CanvasPresentation;
class Chat;
class CreateBotResponse;
class InviteResponse;
class JoinRequestState;
class ListBotsResponse;
class Order;
class OrderItem;
class Post;
class Role;
class RolesResponse;
class ShopEntry;
class SpaceBansResponse;
class SpaceConfig;
class SpaceResponse;
class UseInviteResponse;
class WorkBoardResponse;
class WorkDoc;
class WorkDocUpsertRequest;
class WorkEvent;
class WorkEventUpsertRequest;
class WorkTask;
class WorkTaskUpsertRequest;

// A stock that is not given is unlimited (-1).
struct ProductOptions {
    QString currency{};
    QString specs{};
    QString delivery{};
    QString payment{};
    bool hidden = false;
    std::optional<std::int64_t> stock{};
};

struct UpdateBotOptions {
    QString name{};
    QString webhookUrl{};
    QString rotate{};
    QString builtin{};
    bool clearWebhook = false;
};

namespace api {

// Spaces, rooms, invitations, bans and roles. `space` and
// `setSpaceConfig` keep the configuration they receive.
QCoro::Task<SpaceResponse> space(ApiService& api, std::uint64_t chatId);
QCoro::Task<SpaceResponse> setSpaceConfig(ApiService& api, std::uint64_t chatId, SpaceConfig config);
// The reply also reaches chatUpdated and raises chatListRefresh.
QCoro::Task<Chat> spaceSettings(ApiService& api, std::uint64_t chatId, std::optional<QString> invitePolicy = {},
                                std::optional<QStringList> memberPowers = {});
QCoro::Task<SpaceResponse> editSection(ApiService& api, std::uint64_t chatId, QString action,
                                       std::uint64_t sectionId = 0, QString title = {},
                                       std::vector<std::uint64_t> order = {});
QCoro::Task<SpaceResponse> moveRoom(ApiService& api, std::uint64_t roomId, std::uint64_t sectionId);
QCoro::Task<JoinRequestState> requestJoin(ApiService& api, std::uint64_t chatId);
QCoro::Task<JoinRequestState> decideJoinRequest(ApiService& api, std::uint64_t chatId, std::uint64_t userId,
                                                bool approve);
QCoro::Task<InviteResponse> createInvite(ApiService& api, std::uint64_t chatId, bool oneShot);
// Also raises chatListRefresh.
QCoro::Task<UseInviteResponse> useInvite(ApiService& api, QString token);
QCoro::Task<SpaceBansResponse> spaceBan(ApiService& api, std::uint64_t chatId, std::uint64_t userId,
                                        QString reason = {}, bool unban = false);
QCoro::Task<SpaceBansResponse> spaceBans(ApiService& api, std::uint64_t chatId);
QCoro::Task<SpaceResponse> spaceAppeal(ApiService& api, std::uint64_t chatId, QString text);
QCoro::Task<SpaceBansResponse> answerSpaceAppeal(ApiService& api, std::uint64_t chatId, std::uint64_t appealId,
                                                 bool accept);
QCoro::Task<RolesResponse> roles(ApiService& api, std::uint64_t chatId);
QCoro::Task<RolesResponse> upsertRole(ApiService& api, Role role);
QCoro::Task<RolesResponse> deleteRole(ApiService& api, std::uint64_t chatId, std::uint64_t roleId);
QCoro::Task<RolesResponse> grantRole(ApiService& api, std::uint64_t chatId, std::uint64_t userId, std::uint64_t roleId,
                                     bool grant);

// Community shop. Prices are integers in minor units of the currency.
QCoro::Task<Post> upsertProduct(ApiService& api, std::uint64_t postId, std::int64_t priceMinor,
                                ProductOptions options = {});
// `clientOrderId` names the order once: asked again under it (after a lost
// reply), the server answers with the order it placed the first time.
QCoro::Task<Order> checkout(ApiService& api, std::uint64_t shopId, std::vector<OrderItem> items, QString note,
                            QString clientOrderId = {});
QCoro::Task<std::vector<Order>> orders(ApiService& api, bool mine, std::uint64_t shopId);
QCoro::Task<Order> setOrderStatus(ApiService& api, std::uint64_t orderId, QString status);
QCoro::Task<std::vector<ShopEntry>> shopEntries(ApiService& api, std::uint64_t shopId);
QCoro::Task<ShopEntry> upsertShopEntry(ApiService& api, ShopEntry entry);
QCoro::Task<void> deleteShopEntry(ApiService& api, std::uint64_t shopId, std::uint64_t id, bool cancel);

// Workspace. `workBoard` and `workEvents` also raise chatListRefresh.
QCoro::Task<WorkBoardResponse> workBoard(ApiService& api, std::uint64_t chatId);
QCoro::Task<void> setWorkBoardColumns(ApiService& api, std::uint64_t chatId, QStringList columns);
QCoro::Task<WorkTask> upsertWorkTask(ApiService& api, WorkTaskUpsertRequest request);
QCoro::Task<WorkTask> takeWorkTask(ApiService& api, std::uint64_t chatId, std::uint64_t id);
QCoro::Task<void> deleteWorkTask(ApiService& api, std::uint64_t chatId, std::uint64_t id);
QCoro::Task<std::vector<WorkEvent>> workEvents(ApiService& api, std::uint64_t chatId, std::int64_t from,
                                               std::int64_t to);
QCoro::Task<WorkEvent> upsertWorkEvent(ApiService& api, WorkEventUpsertRequest request);
QCoro::Task<void> deleteWorkEvent(ApiService& api, std::uint64_t chatId, std::uint64_t id);
QCoro::Task<std::vector<WorkDoc>> workDocs(ApiService& api, std::uint64_t chatId, std::uint64_t docId = 0);
// The stored copy of one document; none when it is gone.
QCoro::Task<std::optional<WorkDoc>> storedWorkDoc(ApiService& api, std::uint64_t chatId, std::uint64_t docId);
// A canvas or presentation larger than the board limit fails with
// "workspace_board_metadata_limit" and is not sent.
QCoro::Task<WorkDoc> upsertWorkDoc(ApiService& api, WorkDocUpsertRequest request);
QCoro::Task<void> deleteWorkDoc(ApiService& api, std::uint64_t chatId, std::uint64_t id);
// `kind` is "task", "event" or "room".
QCoro::Task<void> setWorkVisibility(ApiService& api, std::uint64_t chatId, QString kind, std::uint64_t id,
                                    QString seeBy, QString openBy, QString editBy);
QCoro::Task<void> setWorkspaceTabs(ApiService& api, std::uint64_t chatId, QStringList tabs);
QCoro::Task<CanvasPresentation> canvasPresentation(ApiService& api, std::uint64_t chatId, std::uint64_t docId,
                                                   QString action = {}, std::uint32_t slide = 0,
                                                   std::optional<std::uint64_t> runId = {});

// Administration and bots.
QCoro::Task<AdminStatsResponse> adminStats(ApiService& api);
QCoro::Task<AdminModerationResponse> adminModeration(ApiService& api, std::optional<std::uint64_t> reportId = {});
QCoro::Task<AdminModerationResponse> adminAct(ApiService& api, QString action, std::uint64_t id,
                                              std::uint32_t hours = 0, QString reason = {},
                                              std::optional<std::uint64_t> reportId = {});
QCoro::Task<AdminStaffResponse> adminStaff(ApiService& api);
QCoro::Task<AdminStaffResponse> adminSetStaff(ApiService& api, QString username, QString role);
QCoro::Task<ListBotsResponse> listBots(ApiService& api);
// The token and key in the reply are shown to their owner once, never kept.
QCoro::Task<CreateBotResponse> createBot(ApiService& api, QString username, QString name);
QCoro::Task<BotSecretResponse> updateBot(ApiService& api, std::uint64_t botId, UpdateBotOptions options = {});
// The remaining bots.
QCoro::Task<ListBotsResponse> deleteBot(ApiService& api, std::uint64_t botId);

}  // namespace api

}  // namespace kestu
