// Round trips of the request routines against the fake server, one table row
// per routine (or per variant of its arguments): the request as sent, the
// server's reply, and the routine's result. Each row also runs against a
// refusal, a reply of the wrong kind, and a missing socket.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "tests/support/api_fixture.h"

namespace kestu::tests {

struct RoundTrip {
    std::string name;
    // Calls the routine and describes its result.
    std::function<QCoro::Task<std::string>(ApiService&)> call;
    // The envelope that must go out, in text form, without its request id.
    std::string sent;
    // The server's answer in text form; empty for a one-way send.
    std::string reply{};
    // The description of the result.
    std::string result{};
    // The routine reads nothing from its reply.
    bool anyReply = false;
    // A one-way send that swallows a missing socket.
    bool quiet = false;
    // How much chatListRefresh rises.
    int refresh = 0;
};

// A row as a test's parameter. GoogleTest copies a parameter several times
// for each test it registers, and registers every test in every process,
// which CTest starts once per test: the row's texts and routine are shared,
// not copied.
struct RoundTripRow {
    std::shared_ptr<const RoundTrip> row;

    const RoundTrip& operator*() const { return *row; }
    const RoundTrip* operator->() const { return row.get(); }
};

// Printed by GoogleTest for a failing row.
inline void PrintTo(const RoundTripRow& row, std::ostream* out) { *out << row->name; }

class RoundTripTest : public ApiFixture, public ::testing::WithParamInterface<RoundTripRow> {};

// The rows whose routine awaits a reply: they also meet refusals and replies
// of the wrong kind.
class AwaitedRoundTripTest : public RoundTripTest {};
std::vector<RoundTripRow> sharedRows(std::vector<RoundTrip> rows);
std::vector<RoundTripRow> awaitedOnly(const std::vector<RoundTripRow>& rows);

// Every row, and the awaited ones again. The rows are made once: GoogleTest
// asks for them again for each test of the suites.
#define KESTU_ROUND_TRIPS(group, rows)                                                                                 \
    const std::vector<RoundTripRow>& group##RoundTripRows()                                                            \
    {                                                                                                                  \
        static const std::vector<RoundTripRow> shared = sharedRows(rows);                                              \
        return shared;                                                                                                 \
    }                                                                                                                  \
    INSTANTIATE_TEST_SUITE_P(group, RoundTripTest, ::testing::ValuesIn(group##RoundTripRows()), rowName);              \
    INSTANTIATE_TEST_SUITE_P(group, AwaitedRoundTripTest, ::testing::ValuesIn(awaitedOnly(group##RoundTripRows())),    \
                             rowName)

// --- describing results ---
std::string describe(const google::protobuf::Message& message);
std::string describe(bool value);
std::string describe(std::int64_t value);
std::string describe(std::uint64_t value);
std::string describe(const QString& text);
std::string describe(const QDateTime& time);
std::string describe(const AuthResult& result);
std::string describe(const RegisterResult& result);
std::string describe(const GoogleAuthResult& result);
std::string describe(const CodeLoginResult& result);

template <class T>
std::string describe(const std::optional<T>& value)
{
    return value ? describe(*value) : std::string("none");
}

template <class T>
std::string describe(const std::vector<T>& items)
{
    std::string text = "[";
    for (const T& item : items) {
        if (text.size() > 1)
            text += ", ";
        text += "{" + describe(item) + "}";
    }
    return text + "]";
}

// The routine's task, described once it ends.
template <class T>
QCoro::Task<std::string> described(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        co_await task;
        co_return std::string();
    } else {
        T value = co_await task;
        co_return describe(value);
    }
}

// For the one-way sends, which give nothing.
QCoro::Task<std::string> sent();

// The test names of the rows.
std::string rowName(const ::testing::TestParamInfo<RoundTripRow>& info);

}  // namespace kestu::tests
