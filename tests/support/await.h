// Runs a task to its end from a plain test body. Unlike QCoro::waitFor, an
// exception thrown by the task is thrown here instead of hanging the test,
// and a task that never ends fails after `limit`.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include "app/core/async.h"
#include "tests/support/wait.h"

namespace kestu::tests {

namespace detail {

template <class T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template <class T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, Outcome<T>& outcome, QEventLoop& loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome.value = co_await task;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.done = true;
    loop.quit();
}

}  // namespace detail

template <class T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QEventLoop loop;
    detail::Outcome<T> outcome;
    detail::runToEnd(std::move(task), outcome, loop);
    if (!outcome.done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!outcome.done)
        throw std::runtime_error("the task did not end in time");
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// A running task as a future the test can look at without blocking, for
// tests that drive time with FakeClock (app/async.h).
using kestu::futureOf;

namespace detail {
inline QCoro::Task<bool> ended(QCoro::Task<void> task)
{
    co_await task;
    co_return true;
}
}  // namespace detail

// A task without a value: the future holds true once it ended.
inline Future<bool> futureOf(QCoro::Task<void> task) { return futureOf(detail::ended(std::move(task))); }

// Runs the event loop (sockets, queued work) until the future is done or
// `ms` of real time pass.
template <class T>
bool settles(const Future<T>& future, int ms = 5000)
{
    return waitUntil([&] { return future.isDone(); }, ms);
}

// The text of the exception a done future failed with; "" when it succeeded.
template <class T>
std::string failureOf(const Future<T>& future)
{
    try {
        future.result();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace kestu::tests
