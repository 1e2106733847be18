// The common steps of the request routines of ApiService: await the reply,
// check that it carries the payload the routine reads, read it. Only the
// routines' own source files include this.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/net/api_service.h"
#include "kestu.pb.h"

namespace kestu {

// What ApiService keeps besides the connection state.
struct ApiService::Kept {
    std::optional<IceServers> iceServers;
    // Ids of album items whose separate echo is swallowed once; oldest first.
    std::deque<std::uint64_t> albumEchoIds;
    std::unordered_map<std::uint64_t, SpaceConfig> spaceConfigs;
};

}  // namespace kestu

namespace kestu::apicall {

inline constexpr const char* kUnexpectedReply = "unexpected reply";

// The reply to `request`. A refusal fails with the server's reason, a reply
// that carries another payload than `expected` with "unexpected reply".
QCoro::Task<Envelope> reply(ApiService& api, Envelope request, Envelope::PayloadCase expected);

// The reply to a sign-in `request`, as reply() checks it, with the serial of
// the socket it came on.
QCoro::Task<std::pair<Envelope, std::uint64_t>> signIn(ApiService& api, Envelope request,
                                                       Envelope::PayloadCase expected);

// Waits for any reply and reads nothing from it; only a refusal or a lost
// connection fails.
QCoro::Task<void> anyReply(ApiService& api, Envelope request);

// The reply's payload as `read` takes it: a getter of Envelope, or a function
// of the reply envelope.
template <class Read>
auto ask(ApiService& api, Envelope request, Envelope::PayloadCase expected, Read read)
    -> QCoro::Task<std::decay_t<std::invoke_result_t<Read, const Envelope&>>>
{
    auto call = reply(api, std::move(request), expected);
    const Envelope answer = co_await call;
    co_return std::invoke(read, answer);
}

template <class T>
std::vector<T> listOf(const google::protobuf::RepeatedPtrField<T>& items)
{
    return std::vector<T>(items.begin(), items.end());
}

inline std::string utf8(const QString& text) { return text.toStdString(); }

inline void addTexts(google::protobuf::RepeatedPtrField<std::string>* into, const QStringList& texts)
{
    for (const QString& text : texts)
        into->Add(utf8(text));
}

template <class Ids>
void addIds(google::protobuf::RepeatedField<std::uint64_t>* into, const Ids& ids)
{
    into->Add(ids.begin(), ids.end());
}

}  // namespace kestu::apicall
