// A signed-in session against the fake server that keeps the messages of a
// chat and answers history requests from them as the real server does:
// pages of at most 50, newest first.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/net/api_service.h"
#include "kestu.pb.h"
#include "tests/support/session_fixture.h"
#include "tests/support/singletons.h"
#include "tests/support/wait.h"

namespace kestu::tests {

// The initialiser does the registering. Being inline, the variable is one for the whole program,
// so the reset is registered once however many test files include this header.
[[maybe_unused]] inline const bool registeredChatResets = registerSingletonReset(ResetLayer::chat, [] {
    Outgoing::reset();
    ChatController::clearDrafts();
});

// An empty text is replaced by "m" and the id, so message 7 reads "m7"; a test that needs a
// message without text must clear it afterwards.
inline ChatMessage chatMessage(std::uint64_t id, std::uint64_t chatId, std::uint64_t sender = 202,
                               const std::string& text = {})
{
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(chatId);
    m.set_sender_id(sender);
    m.set_text(text.empty() ? "m" + std::to_string(id) : text);
    return m;
}

inline std::vector<std::uint64_t> idsOf(const std::vector<ChatMessage>& list)
{
    std::vector<std::uint64_t> ids;
    for (const auto& m : list)
        ids.push_back(m.id());
    return ids;
}

// Both ends are included: range(3, 5) gives 3, 4, 5, and a first above last gives nothing.
inline std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last)
{
    std::vector<std::uint64_t> ids;
    for (auto id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

class ChatFixture : public SessionFixture {
protected:
    static constexpr std::uint64_t kChat = 5;

    void SetUp() override
    {
        SessionFixture::SetUp();
        ChatController::clearDrafts();
        server.on(Envelope::kHistoryRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            if (holdHistory) {
                // The request is kept whole because its request id is needed to answer it later;
                // returning nothing sends nothing.
                held.push_back(request);
                return std::nullopt;
            }
            return historyReply(request);
        });
        signIn({{anna, QStringLiteral("tok-anna")}});
        session().api().noteForeground(true);
    }

    void TearDown() override
    {
        // The controller goes first, while the session it was opened in still stands; the base
        // class takes that down last.
        controller.reset();
        Outgoing::reset();
        ChatController::clearDrafts();
        SessionFixture::TearDown();
    }

    // The server's answer to a history request from `onServer`.
    Envelope historyReply(const Envelope& request)
    {
        Envelope reply;
        const auto& ask = request.history_request();
        auto* response = reply.mutable_history_response();
        response->set_chat_id(ask.chat_id());
        std::vector<ChatMessage> list;
        for (const auto& m : onServer) {
            // An id of 0 means the bound was not given. Both bounds are exclusive: before 10 ends
            // at 9, after 10 starts at 11.
            if (ask.before_id() && m.id() >= ask.before_id())
                continue;
            if (ask.after_id() && m.id() <= ask.after_id())
                continue;
            list.push_back(m);
        }
        if (ask.around_id()) {
            response->set_around_id(ask.around_id());
            const auto at = std::find_if(onServer.begin(), onServer.end(),
                                         [&](const ChatMessage& m) { return m.id() == ask.around_id(); });
            // An around request ignores the other bounds and cuts its page from the full list. For
            // an id the server does not hold, the page stays empty.
            list.clear();
            if (at != onServer.end()) {
                const auto index = at - onServer.begin();
                // The defaults give 24 older, the message itself and 25 newer, 50 in all: around
                // 60 of 1 to 100 is 36 to 85. Near an end the page is shorter, not shifted: around
                // 3 gives 1 to 28.
                const auto from = std::max<std::ptrdiff_t>(0, index - aroundOlder);
                const auto to = std::min<std::ptrdiff_t>(std::ptrdiff_t(onServer.size()), index + aroundNewer + 1);
                list.assign(onServer.begin() + from, onServer.begin() + to);
            }
        } else if (ask.after_id()) {
            // Going forward keeps the oldest 50, so the page joins on without a gap: after 10 of 1
            // to 100 gives 11 to 60.
            if (list.size() > 50)
                list.resize(50);
        } else if (list.size() > 50) {
            // Going back keeps the newest 50: before 80 of 1 to 100 gives 30 to 79.
            list.erase(list.begin(), list.end() - 50);
        }
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            *response->add_messages() = *it;
        return reply;
    }

    void serverHolds(std::uint64_t first, std::uint64_t last)
    {
        onServer.clear();
        for (auto id = first; id <= last; ++id)
            onServer.push_back(chatMessage(id, kChat));
    }

    // Answered requests stay in the list, so an index keeps its meaning from one release to the
    // next.
    void releaseHeld(std::size_t index, const Envelope& reply) { server.reply(held.at(index), reply); }

    Chat chatOf(const std::string& kind = "group", std::uint64_t parent = 0)
    {
        Chat chat;
        chat.set_id(kChat);
        chat.set_kind(kind);
        chat.set_title("Team");
        chat.set_parent_id(parent);
        return chat;
    }

    // The reference holds until the next open or TearDown. A second call builds the new controller
    // before the old one is destroyed.
    ChatController& open(ChatControllerOptions options = {}, const std::string& kind = "group",
                         std::uint64_t parent = 0)
    {
        controller = std::make_unique<ChatController>(chatOf(kind, parent), std::vector<User>{anna, boris, clara},
                                                      std::move(options));
        return *controller;
    }

    bool loaded()
    {
        return waitUntil([this] { return controller && !controller->loading(); });
    }

    // Only announces the message; history replies lack it unless the test also adds it to
    // `onServer`.
    void push(const ChatMessage& message)
    {
        Envelope envelope;
        *envelope.mutable_message_received()->mutable_message() = message;
        server.push(envelope);
    }

    std::vector<Envelope> markReads() { return server.received(Envelope::kMarkReadRequest); }

    // Must be in ascending id order, since pages are cut by position.
    std::vector<ChatMessage> onServer;
    bool holdHistory = false;
    std::vector<Envelope> held;
    int aroundNewer = 25;
    int aroundOlder = 24;
    std::unique_ptr<ChatController> controller;
};

}  // namespace kestu::tests
