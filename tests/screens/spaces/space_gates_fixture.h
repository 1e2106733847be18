// The fixture of the gate tables: a cast in a space on the local server, the
// ways to send each request as one of its people, and the runner of a table
// of requests by person.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "app/net/api_call.h"
#include "app/net/api_chats.h"
#include "app/net/api_spaces.h"
#include "tests/support/qt_print.h"
#include "tests/support/space_cast.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {

using Who = const std::string&;

// The request's answer read for nothing but whether it came.
template <class T>
QCoro::Task<void> ignored(QCoro::Task<T> task)
{
    co_await std::move(task);
}

class SpaceGatesServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cast.start(spaceKind())); }
    virtual QString spaceKind() const { return QStringLiteral("community"); }

    // The reason of a refusal, or "" when the request went through.
    static QString outcome(QCoro::Task<void> task)
    {
        try {
            await(std::move(task));
            return {};
        } catch (const ApiException& error) {
            return error.message();
        }
    }

    // A new person; with `member`, a plain member of the space in its open rooms.
    std::uint64_t newcomer(bool member)
    {
        const QString name = QStringLiteral("new%1").arg(++made);
        const std::uint64_t id = devserver::createAccount(
            *cast.server, {name, name + QStringLiteral("@example.com"), name + QStringLiteral("-secret"), name, true});
        if (member) {
            cast.server->store().run(QStringLiteral("INSERT INTO members (chat_id, user_id, role) VALUES (?, ?, "
                                                    "'member')"),
                                     {qint64(cast.space), qint64(id)});
            devserver::seatSpaceRooms(*cast.server, cast.space);
        }
        return id;
    }

    bool in(std::uint64_t user, std::uint64_t chat) { return devserver::isMember(cast.server->store(), chat, user); }

    int count(const QString& sql, std::initializer_list<QVariant> values) { return count(cast, sql, values); }
    static int count(SpaceCast& in, const QString& sql, std::initializer_list<QVariant> values)
    {
        return in.server->store().value(sql, values).toInt();
    }

    int writtenBy(Who who, std::uint64_t room)
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND sender_id = ?"),
                     {qint64(room), qint64(cast.ids[who])});
    }

    QCoro::Task<void> send(Who who, Envelope request) { return apicall::anyReply(cast.api(who), std::move(request)); }

    Envelope message(std::uint64_t room, Who who)
    {
        Envelope request;
        request.mutable_send_message()->set_chat_id(room);
        request.mutable_send_message()->set_text("hello from " + who);
        return request;
    }

    // A message sent as `who`: "" once its echo came back, else the refusal.
    QString writeAs(Who who, std::uint64_t room)
    {
        ApiService& api = cast.api(who);
        Envelope request = message(room, who);
        const std::uint64_t mark = 90'000 + std::uint64_t(++made);
        request.mutable_send_message()->set_client_msg_id(mark);
        bool echoed = false;
        auto listening =
            api.incomingMessages.listen([&](const ChatMessage& m) { echoed |= m.client_msg_id() == mark; });
        return pushedOrRefused(who, std::move(request), [&] { return echoed; });
    }

    // A message deleted as `who`: "" once the deletion came back, else the refusal.
    QString deleteAs(Who who, std::uint64_t room, std::uint64_t messageId)
    {
        ApiService& api = cast.api(who);
        Envelope request;
        request.mutable_delete_message_request()->set_chat_id(room);
        request.mutable_delete_message_request()->set_message_id(messageId);
        bool gone = false;
        auto listening =
            api.messageDeletions.listen([&](const MessageDeleted& d) { gone |= d.message_id() == messageId; });
        return pushedOrRefused(who, std::move(request), [&] { return gone; });
    }

    // The newest message `who` wrote in the room, 0 for none.
    std::uint64_t lastBy(Who who, std::uint64_t room)
    {
        return cast.server->store()
            .value(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM messages WHERE chat_id = ? AND sender_id = ?"),
                   {qint64(room), qint64(cast.ids[who])})
            .toULongLong();
    }

    // A request that a taken one answers by a push alone: "" once `pushed`
    // holds, else the refusal.
    QString pushedOrRefused(Who who, Envelope request, const std::function<bool()>& pushed)
    {
        auto refusal = std::make_shared<std::optional<QString>>();
        writes.push_back(
            [](ApiService& api, Envelope request, std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
                try {
                    co_await apicall::anyReply(api, std::move(request));
                } catch (const ApiException& error) {
                    *out = error.message();
                }
            }(cast.api(who), std::move(request), refusal));
        EXPECT_TRUE(waitUntil([&] { return pushed() || refusal->has_value(); })) << who;
        return refusal->value_or(QString());
    }

    static Envelope historyOf(std::uint64_t room)
    {
        Envelope request;
        request.mutable_history_request()->set_chat_id(room);
        return request;
    }

    TempAppFolder folder;
    std::vector<QCoro::Task<void>> writes;  // outlive the clients they wait on
    SpaceCast cast;
    int made = 0;
};

// One request: who gets through, what the others hear, and what the server
// holds afterwards (checked with whether the request went through).
struct Gate {
    const char* request;
    std::set<std::string> allowed;
    QString refusal;
    std::function<QString(Who)> send;  // the answer: a refusal's reason, or ""
    std::function<void(Who, bool)> stored = {};
    QString passed = {};                           // what the allowed hear; "" for an answer
    std::map<std::string, QString> refusals = {};  // who hears another refusal
};

inline void runGates(std::span<const Gate> gates)
{
    for (const Gate& gate : gates) {
        for (const char* person : SpaceCast::kPeople) {
            const std::string who = person;
            const bool allowed = gate.allowed.contains(who);
            const auto other = gate.refusals.find(who);
            const QString refusal = other != gate.refusals.end() ? other->second : gate.refusal;
            const QString answer = gate.send(who);
            EXPECT_EQ(answer.toStdString(), (allowed ? gate.passed : refusal).toStdString())
                << gate.request << " by " << who;
            if (gate.stored)
                gate.stored(who, allowed && gate.passed.isEmpty());
        }
    }
}

}  // namespace kestu::tests
