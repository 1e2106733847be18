/*
 * Keeps a count of unanswered messages for each order chat and sums the counts by shop. Lists of
 * orders bring in the chats with the server's counts, and incoming messages then adjust them one
 * at a time. Messages of chats that no list has named are passed over. A chat marked open stays at
 * zero until closed() or reset() lifts the mark.
 */
#include "app/spaces/shop_attention.h"

#include <memory>

#include <QtCore/QPointer>

#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "kestu_auth.pb.h"
#include "kestu_message.pb.h"
#include "kestu_shop.pb.h"

namespace kestu {

namespace {

std::uint64_t attentionViewer()
{
    const User* me = session().user();
    return me ? me->id() : 0;
}

}  // namespace

// With buyer 7 and a count of 2: viewer 7 gets 3 for a message from 4; staff member 3 gets 3 for
// one from 7, but 0 for one from 4.
std::uint32_t orderUnreadAfter(std::uint32_t count, std::uint64_t senderId, std::uint64_t buyerId, std::uint64_t viewer)
{
    if (senderId == viewer)
        return count;
    // The buyer hears from the shop; the shop hears from the buyer and
    // counts as answered once any of its staff wrote.
    const bool unanswered = viewer == buyerId || senderId == buyerId;
    if (!unanswered)
        return 0;
    // Stays at the top, since one more would wrap to 0 and look like nothing unread.
    return count == UINT32_MAX ? count : count + 1;
}

OrderAttention::OrderAttention(QObject* parent) : QObject(parent) {}

OrderAttention::~OrderAttention() = default;

// Subscribes once per service object, compared by address, and again when the session has another
// one.
void OrderAttention::_listen()
{
    ApiService* api = &session().api();
    if (_listening == api)
        return;
    _listening = api;
    _messages = api->incomingMessages.listen([this](const ChatMessage& message) { _onMessage(message); });
}

void OrderAttention::take(const std::vector<Order>& orders, std::uint64_t shopId)
{
    _listen();
    for (const Order& order : orders) {
        // Orders without a chat would otherwise all share the entry of id 0.
        if (order.chat_id() == 0)
            continue;
        OrderChat& chat = _chats[order.chat_id()];
        chat.shopId = shopId;
        chat.buyerId = order.buyer().id();
        chat.unread = _open.contains(order.chat_id()) ? 0 : order.unread();
    }
    Q_EMIT changed();
}

QCoro::Task<void> OrderAttention::load(std::uint64_t shopId, bool mine)
{
    _listen();
    QPointer<OrderAttention> self(this);
    // The wait can outlast this object or the session's generation. The answer is used only when
    // both still stand, so orders asked for in one session do not enter the table of the next.
    const int generation = session().generation.value();
    try {
        auto asked = api::orders(session().api(), mine, shopId);
        const std::vector<Order> list = co_await asked;
        if (self && session().generation.value() == generation)
            take(list, shopId);
    } catch (...) {
        // Nothing changes; the next load tries again.
    }
}

void OrderAttention::opened(std::uint64_t chatId)
{
    // Marked even when the chat is not known yet, so that a later take() stores 0 for it.
    _open.insert(chatId);
    auto it = _chats.find(chatId);
    if (it != _chats.end() && it->second.unread != 0) {
        it->second.unread = 0;
        Q_EMIT changed();
    }
}

void OrderAttention::closed(std::uint64_t chatId) { _open.erase(chatId); }

void OrderAttention::readAll(std::uint64_t shopId)
{
    for (auto& [id, chat] : _chats)
        if (chat.shopId == shopId)
            chat.unread = 0;
    Q_EMIT changed();
}

std::uint64_t OrderAttention::of(std::uint64_t shopId) const
{
    std::uint64_t sum = 0;
    for (const auto& [id, chat] : _chats)
        if (chat.shopId == shopId)
            sum += chat.unread;
    return sum;
}

std::uint32_t OrderAttention::countOf(std::uint64_t chatId) const
{
    auto it = _chats.find(chatId);
    return it == _chats.end() ? 0 : it->second.unread;
}

std::optional<std::uint64_t> OrderAttention::shopOfChat(std::uint64_t chatId) const
{
    auto it = _chats.find(chatId);
    if (it == _chats.end())
        return std::nullopt;
    return it->second.shopId;
}

// The subscription stays, but messages find no chat here until the next take().
void OrderAttention::reset()
{
    _chats.clear();
    _open.clear();
    Q_EMIT changed();
}

void OrderAttention::_onMessage(const ChatMessage& message)
{
    const std::uint64_t viewer = attentionViewer();
    if (viewer == 0 || message.sender_id() == viewer)
        return;
    auto it = _chats.find(message.chat_id());
    if (it == _chats.end() || _open.contains(message.chat_id()))
        return;
    const std::uint32_t before = it->second.unread;
    it->second.unread = orderUnreadAfter(before, message.sender_id(), it->second.buyerId, viewer);
    if (it->second.unread != before)
        Q_EMIT changed();
}

namespace {
std::unique_ptr<OrderAttention>& orderAttentionInstance()
{
    static std::unique_ptr<OrderAttention> instance;
    return instance;
}
}  // namespace

OrderAttention& orderAttention()
{
    auto& instance = orderAttentionInstance();
    if (!instance)
        instance = std::make_unique<OrderAttention>();
    return *instance;
}

// Destroys the object, so references from earlier orderAttention() calls end here; the next call
// makes an empty one.
void resetOrderAttention() { orderAttentionInstance().reset(); }

}  // namespace kestu
