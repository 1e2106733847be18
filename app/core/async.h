// A future completed from outside, awaitable from coroutines.
//
// `Completer<T>` hands out `Future<T>`s of one shared state; completing it (with
// a value or an exception) resumes every awaiting coroutine on a later turn of
// the event loop, never inside the call that completed it. A second completion
// is ignored, so a reply racing its time limit is harmless.
//
// The rules for every coroutine of the program:
//
// - Liveness after `co_await`: whatever the coroutine touches after a
//   suspension may be gone. A QObject is held in a `QPointer` and checked
//   after each `co_await`; where a newer load must win over an older one still
//   in flight, a generation counter is taken before and compared after.
// - A task nobody awaits starts through `runLogged`, never bare: its failure,
//   whatever was thrown, becomes a log line instead of ending the program.
// - GCC 12 mishandles temporaries inside a `co_await` expression (they can be
//   destroyed before the coroutine resumes): name the task, and any temporary
//   argument it takes by reference, in a local first, then `co_await` the name.
// - A widget that emits its answer and goes, while a task awaits that signal
//   with `qCoro(widget, ...)`, goes through `deleteAfterQueuedCalls`: the task
//   resumes through a call queued to the widget itself.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QString>

#include "app/core/clock.h"

namespace kestu {

// Deletes `object` once the calls already queued to it have run. deleteLater
// alone can go first where deferred deletions are flushed on their own, as a
// wait that spins the event loop does, and the queued calls are then dropped.
inline void deleteAfterQueuedCalls(QObject* object)
{
    QMetaObject::invokeMethod(object, &QObject::deleteLater, Qt::QueuedConnection);
}

// Runs a task nobody awaits: a failure becomes the log line `what`,
// " failed: " and the reason, instead of ending the program. Every exception
// is caught, including those not derived from std::exception.
QCoro::Task<void> runLogged(QCoro::Task<void> task, QString what);

namespace detail {

// Runs `fn` on a later turn of the event loop.
inline void post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

template <class T>
struct FutureState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::function<void()>> waiters;

    void finish()
    {
        done = true;
        auto pending = std::move(waiters);
        waiters.clear();
        for (auto& waiter : pending)
            post(std::move(waiter));
    }
};

}  // namespace detail

template <class T>
class Future {
public:
    explicit Future(std::shared_ptr<detail::FutureState<T>> state)
        : _state(std::move(state))
    {
    }

    bool isDone() const { return _state->done; }

    // Calls `fn` on a later turn of the event loop once the future is done
    // (also when it already is).
    void onDone(std::function<void()> fn) const
    {
        if (_state->done)
            detail::post(std::move(fn));
        else
            _state->waiters.push_back(std::move(fn));
    }

    // The value, or the exception rethrown. Only once done.
    T result() const
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
        return *_state->value;
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) const
    {
        onDone([awaiting] { awaiting.resume(); });
    }
    T await_resume() const { return result(); }

private:
    std::shared_ptr<detail::FutureState<T>> _state;
};

template <class T>
class Completer {
public:
    Completer()
        : _state(std::make_shared<detail::FutureState<T>>())
    {
    }

    Future<T> future() const { return Future<T>(_state); }
    bool isDone() const { return _state->done; }

    // Both return false when the future was already done.
    bool complete(T value) const
    {
        if (_state->done)
            return false;
        _state->value = std::move(value);
        _state->finish();
        return true;
    }

    bool fail(std::exception_ptr error) const
    {
        if (_state->done)
            return false;
        _state->error = std::move(error);
        _state->finish();
        return true;
    }

    template <class E>
    bool fail(E error) const
    {
        return fail(std::make_exception_ptr(std::move(error)));
    }

private:
    std::shared_ptr<detail::FutureState<T>> _state;
};

// A caller's own time limit around a future ran out.
class TimedOut : public std::exception {
public:
    const char* what() const noexcept override { return "timed out"; }
};

// The same result as `future`, or TimedOut once `ms` pass on the clock first.
template <class T>
Future<T> within(Future<T> future, std::int64_t ms)
{
    Completer<T> limited;
    auto timer = std::make_shared<Timer>();
    timer->start(ms, [limited] { limited.fail(TimedOut{}); });
    future.onDone([future, limited, timer] {
        timer->stop();
        try {
            limited.complete(future.result());
        } catch (...) {
            limited.fail(std::current_exception());
        }
    });
    return limited.future();
}

namespace detail {
template <class T>
QCoro::Task<void> forwardTask(QCoro::Task<T> task, Completer<T> completer)
{
    try {
        T value = co_await task;
        completer.complete(std::move(value));
    } catch (...) {
        completer.fail(std::current_exception());
    }
}
}  // namespace detail

// A running task as a future: to put a time limit on it (within) or to look
// at it without awaiting.
template <class T>
Future<T> futureOf(QCoro::Task<T> task)
{
    Completer<T> completer;
    detail::forwardTask(std::move(task), completer);
    return completer.future();
}

}  // namespace kestu
