// A signed-in session against the fake server for the search, picker,
// new-chat and bell tests, with helpers to build notices and hits and to
// count the requests of a kind.
#pragma once

#include <string>
#include <vector>

#include "app/bell/bell_store.h"
#include "kestu.pb.h"
#include "tests/support/session_fixture.h"
#include "tests/support/singletons.h"
#include "tests/support/wait.h"

namespace kestu::tests {

[[maybe_unused]] inline const bool registeredBellReset = registerSingletonReset(ResetLayer::screens, [] { resetBell(); });

inline Notice notice(std::uint64_t id, const std::string& kind, bool seen = false, std::vector<std::uint64_t> ids = {})
{
    Notice n;
    n.set_id(id);
    n.set_kind(kind);
    n.set_seen(seen);
    if (ids.empty())
        ids = {id};
    for (std::uint64_t each : ids)
        n.add_ids(each);
    return n;
}

inline Envelope noticesReply(const std::vector<Notice>& notices)
{
    Envelope reply;
    auto* list = reply.mutable_notices_response();
    for (const Notice& n : notices)
        *list->add_notices() = n;
    return reply;
}

inline SearchResult hit(const std::string& kind, std::uint64_t id, const std::string& title,
                        const std::string& handle = {})
{
    SearchResult result;
    result.set_kind(kind);
    result.set_id(id);
    result.set_title(title);
    result.set_handle(handle);
    return result;
}

inline Envelope searchReply(const std::vector<SearchResult>& hits)
{
    Envelope reply;
    auto* list = reply.mutable_search_response();
    for (const SearchResult& h : hits)
        *list->add_results() = h;
    return reply;
}

class ActivityFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        server.on(Envelope::kPresenceQuery, [](const Envelope&) {
            Envelope reply;
            reply.mutable_presence_list();
            return reply;
        });
        server.on(Envelope::kListChatsRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_chat_list_response();
            return reply;
        });
        signIn({Account{anna, QStringLiteral("token-a")}});
    }

    // Requests of a kind the server has seen so far.
    std::size_t count(Envelope::PayloadCase payload) const { return server.received(payload).size(); }
    // Lets requests sent without waiting reach the server.
    void flushRequests(Envelope::PayloadCase payload, std::size_t atLeast)
    {
        ASSERT_TRUE(waitUntil([&] { return count(payload) >= atLeast; })) << "expected " << atLeast;
    }
};

}  // namespace kestu::tests
