// A broadcast stream: each event goes to the listeners present when it was
// published (and still there), on a later turn of the event loop and in the
// order published. Nothing is replayed to a listener that subscribes late.
//
// Why not a Qt signal: a queued signal reaches whoever is connected when the
// queue is run, so a listener that connects between the publish and the
// delivery gets an event from before it started listening, which it may
// already have read in the state it loaded. A Broadcast fixes the audience
// at the publish. It also works for plain values outside any QObject and tells its
// owner when the first listener comes (setOnListen).
//
// Every listener is bound to a lifetime, so none outlives what it captures:
// either a context QObject (the listener ends with it) or a Subscription the
// caller keeps (the listener ends when it is destroyed). There is no way to
// add a listener with neither.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include <QtCore/QPointer>

#include "app/core/async.h"

namespace kestu {

namespace detail {
// Reports an exception that escaped a listener; delivery goes on.
void reportListenerFailure(const char* what);
}  // namespace detail

// Cancels its subscription when destroyed or reset.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : _cancel(std::move(cancel))
    {
    }
    Subscription(Subscription&& other) noexcept
        : _cancel(std::exchange(other._cancel, nullptr))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, nullptr);
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto fn = std::exchange(_cancel, nullptr))
            fn();
    }
    bool isActive() const { return bool(_cancel); }

private:
    std::function<void()> _cancel;
};

template <class T>
class Broadcast {
public:
    using Listener = std::function<void(const T&)>;

    Broadcast()
        : _state(std::make_shared<State>())
    {
    }
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;

    // Subscribes until the returned subscription ends; dropping it unsubscribes
    // at once.
    [[nodiscard]] Subscription listen(Listener listener)
    {
        const auto id = ++_state->lastId;
        const bool first = _state->listeners.empty();
        _state->listeners.emplace(id, std::move(listener));
        if (first && _state->onListen)
            _state->onListen();
        std::weak_ptr<State> weak = _state;
        return Subscription([weak, id] {
            if (auto state = weak.lock())
                state->listeners.erase(id);
        });
    }

    // Subscribes for as long as `context` lives. A null context is refused:
    // the listener would have no lifetime at all.
    void listen(QObject* context, Listener listener)
    {
        if (!context)
            throw std::invalid_argument("Broadcast::listen needs a context object");
        auto subscription = std::make_shared<Subscription>();
        QPointer<QObject> guard(context);
        *subscription = listen([guard, listener = std::move(listener)](const T& value) {
            if (guard)
                listener(value);
        });
        QObject::connect(context, &QObject::destroyed, [subscription] { subscription->cancel(); });
    }

    bool hasListener() const { return !_state->listeners.empty(); }

    // Runs `hook` whenever a listener subscribes while nobody listened, right
    // after it was added.
    void setOnListen(std::function<void()> hook) { _state->onListen = std::move(hook); }

    void publish(T value)
    {
        std::weak_ptr<State> weak = _state;
        // Only the listeners present now get this event: those removed
        // before it is delivered are skipped, those added later get the next.
        const auto last = _state->lastId;
        detail::post([weak, last, value = std::move(value)] {
            auto state = weak.lock();
            if (!state)
                return;
            for (auto it = state->listeners.begin(); it != state->listeners.end();) {
                const auto id = it->first;
                if (id > last)
                    break;
                auto listener = it->second;
                try {
                    listener(value);
                } catch (const std::exception& e) {
                    detail::reportListenerFailure(e.what());
                } catch (...) {
                    detail::reportListenerFailure("unknown error");
                }
                it = state->listeners.upper_bound(id);
            }
        });
    }

private:
    struct State {
        std::uint64_t lastId = 0;
        std::map<std::uint64_t, Listener> listeners;
        std::function<void()> onListen;
    };
    std::shared_ptr<State> _state;
};

// An event without a value.
struct Event {};

}  // namespace kestu
