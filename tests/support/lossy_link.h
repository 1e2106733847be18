// A lossy link in front of the local server in process: the reply to a
// chosen request lost after the server stored the write, the connection cut
// as a request arrives (nothing of it served) or once it was stored (before
// its reply), and a reply held until the test lets it go.
//
// A rule takes the next requests of its kind, on any connection, from the
// moment it is set; the test arranges which device sends them then.
#pragma once

#include <map>
#include <utility>

#include "devserver/server.h"
#include "kestu.pb.h"

namespace kestu::tests {

class LossyLink {
public:
    explicit LossyLink(devserver::Server& server)
        : _server(server)
    {
        devserver::FrameTaps taps;
        taps.incoming = [this](const devserver::Connection& from, const Envelope& request) {
            ++_arrived[request.payload_case()];
            if (request.request_id() != 0)
                _asked[{from.serial, request.request_id()}] = request.payload_case();
            return take(_onArrival, request.payload_case());
        };
        taps.outgoing = [this](const devserver::Connection& to, const Envelope& frame) {
            if (frame.request_id() == 0)
                return devserver::FrameFate::pass;
            const auto it = _asked.find({to.serial, frame.request_id()});
            if (it == _asked.end())
                return devserver::FrameFate::pass;
            const Envelope::PayloadCase asked = it->second;
            _asked.erase(it);
            return take(_onReply, asked);
        };
        _server.setTaps(std::move(taps));
    }
    ~LossyLink() { _server.setTaps({}); }
    LossyLink(const LossyLink&) = delete;
    LossyLink& operator=(const LossyLink&) = delete;

    // The server stores the write; its reply never arrives.
    void dropReplyTo(Envelope::PayloadCase request, int times = 1) { _onReply[request] = {devserver::FrameFate::drop, times}; }
    // The server stores the write; the connection is cut instead of the reply.
    void cutBeforeReplyTo(Envelope::PayloadCase request, int times = 1) { _onReply[request] = {devserver::FrameFate::cut, times}; }
    // The reply waits for release().
    void holdReplyTo(Envelope::PayloadCase request, int times = 1) { _onReply[request] = {devserver::FrameFate::hold, times}; }
    // The connection is cut as the request arrives: nothing of it is stored.
    void cutOnArrival(Envelope::PayloadCase request, int times = 1) { _onArrival[request] = {devserver::FrameFate::cut, times}; }

    void release() { _server.releaseHeld(); }
    std::size_t held() const { return _server.heldFrames(); }
    // Requests of this kind that reached the server, served or not.
    int arrived(Envelope::PayloadCase request) const
    {
        const auto it = _arrived.find(request);
        return it == _arrived.end() ? 0 : it->second;
    }

private:
    struct Rule {
        devserver::FrameFate fate = devserver::FrameFate::pass;
        int times = 0;
    };
    static devserver::FrameFate take(std::map<Envelope::PayloadCase, Rule>& rules, Envelope::PayloadCase kind)
    {
        const auto it = rules.find(kind);
        if (it == rules.end() || it->second.times <= 0)
            return devserver::FrameFate::pass;
        --it->second.times;
        return it->second.fate;
    }

    devserver::Server& _server;
    std::map<Envelope::PayloadCase, Rule> _onArrival;
    std::map<Envelope::PayloadCase, Rule> _onReply;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Envelope::PayloadCase> _asked;  // (connection, request id)
    std::map<Envelope::PayloadCase, int> _arrived;
};

}  // namespace kestu::tests
