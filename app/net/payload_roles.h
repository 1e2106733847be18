// What each payload the server sends does on arrival. ApiService::dispatch and
// its test both read this one table, so a payload is classified once: a new
// reply type added here completes its request instead of waiting out the
// 20 s reply limit.
#pragma once

#include <cstdint>
#include <span>

namespace kestu {

enum class PayloadRole : std::uint8_t {
    reply,            // completes the request with its id
    push,             // reaches its stream; completes nothing
    both,             // reaches its stream, then completes the request
    pushUnlessAsked,  // a push without a request id, else only a reply
    refusal,          // fails the request with the server's reason
    ignored,          // an envelope without a payload
};

struct PayloadEntry {
    int payloadCase;  // Envelope::PayloadCase
    PayloadRole role;
};

// Every payload the server sends, with its role.
std::span<const PayloadEntry> payloadTable();

// The role of an Envelope::PayloadCase. A payload the table does not list (the
// client's own request types) counts as a reply: should the server ever answer
// with one, the request fails with "unexpected reply" rather than a time-out.
PayloadRole payloadRole(int payloadCase);

// Whether a payload with this role and a request id completes the request.
constexpr bool completesRequest(PayloadRole role)
{
    return role == PayloadRole::reply || role == PayloadRole::both || role == PayloadRole::pushUnlessAsked;
}

}  // namespace kestu
