// A write whose outcome is unknown is asked again under the same client id:
// the server answers a repeated id with what it stored the first time, so
// a reply lost with its connection never stores the thing twice.
#pragma once

#include <functional>
#include <utility>

#include <QCoro/QCoroTask>

#include "app/net/api_service.h"

namespace kestu {

// Runs `ask` (every try carries the same client id) until it is answered:
// each time the connection went before the answer, once connected again.
// After every wait `check` runs, and throws to stop (an account change). A
// wait that ends unconnected fails with ConnectionLost "not connected",
// unless `patient`, which waits on until the server is back.
template <class T>
QCoro::Task<T> askUntilAnswered(ApiService& api, std::function<QCoro::Task<T>()> ask, std::function<void()> check,
                                bool patient)
{
    for (;;) {
        try {
            auto asking = ask();
            co_return co_await asking;
        } catch (const ConnectionLost&) {
            // Unknown: stored or not, the same id asks again.
        }
        for (;;) {
            auto reconnecting = api.awaitConnected();
            const bool back = co_await reconnecting;
            check();
            if (back)
                break;
            if (!patient)
                throw ConnectionLost(ConnectionLost::notConnected);
        }
    }
}

}  // namespace kestu
