// Summaries for the chat list's tests, and a signed-in session against the
// fake server that answers the list from `rows`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/settings.h"
#include "app/screens/chat_list/chat_folders.h"
#include "kestu.pb.h"
#include "tests/support/session_fixture.h"
#include "tests/support/singletons.h"
#include "tests/support/wait.h"

namespace kestu::tests {

// An inline variable has one definition for the whole program, so several test files can include
// this header and the reset is still registered once.
[[maybe_unused]] inline const bool registeredChatListResets =
    registerSingletonReset(ResetLayer::screens, [] { chatFolderSettings().reset(); });

// The last message gets the id of the chat times 100, so chat 1 ends at message 100; read receipts
// and markRead are tested against that. A sentAt of 0 leaves the row without a last message, and a
// pinnedAt of 0 means not pinned.
inline ChatSummary listRow(std::uint64_t id, const std::string& kind = "group", std::int64_t sentAt = 0,
                           std::int64_t pinnedAt = 0)
{
    ChatSummary row;
    row.mutable_chat()->set_id(id);
    row.mutable_chat()->set_kind(kind);
    row.mutable_chat()->set_title(kind + " " + std::to_string(id));
    if (sentAt) {
        auto* last = row.mutable_last_message();
        last->set_id(id * 100);
        last->set_chat_id(id);
        last->set_sender_id(202);
        last->set_sent_at(sentAt);
        last->set_text("hi");
    }
    row.set_pinned_at(pinnedAt);
    return row;
}

inline std::vector<std::uint64_t> rowIds(const std::vector<ChatSummary>& rows)
{
    std::vector<std::uint64_t> ids;
    for (const auto& row : rows)
        ids.push_back(row.chat().id());
    return ids;
}

// The list handler reads `rows` when a request arrives, so a test sets them before the load it
// wants to shape. With `holdLists` set, requests pile up in `held` until the test answers them
// itself, in whatever order it needs.
class ChatListFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        server.on(Envelope::kListChatsRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Counted before the hold check, so requests left waiting count as listings too.
            ++listings;
            if (holdLists) {
                held.push_back(request);
                return std::nullopt;
            }
            return listReply(rows);
        });
        server.on(Envelope::kPresenceQuery, [](const Envelope&) {
            Envelope reply;
            // Touching the field selects the kind of reply, so an empty presence list is still a
            // presence list.
            reply.mutable_presence_list();
            return reply;
        });
        // Signing in comes last, so requests it sets off already find their handlers.
        signIn({Account{anna, QStringLiteral("token-a")}});
    }

    static Envelope listReply(const std::vector<ChatSummary>& list)
    {
        Envelope reply;
        // Selected before the loop, so an empty list still makes a valid list response.
        auto* answer = reply.mutable_chat_list_response();
        for (const auto& row : list)
            *answer->add_chats() = row;
        return reply;
    }

    void pushMessage(const ChatMessage& message)
    {
        Envelope push;
        *push.mutable_message_received()->mutable_message() = message;
        server.push(push);
    }

    std::vector<ChatSummary> rows;
    std::vector<Envelope> held;
    bool holdLists = false;
    int listings = 0;
};

}  // namespace kestu::tests
