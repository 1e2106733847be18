// The local server's request handling driven by raw bytes, for the fuzzer
// and for the test that replays its seeds in the normal build.
//
// An input is a run of records: one byte choosing the connection (0 not
// signed in, 1 alice, 2 bob; taken modulo 3), two bytes of length (big
// endian) and that many bytes of frame, handed to the server as a WebSocket
// frame from that connection. A short last record takes what is left.
//
// One server in memory serves every input; its world (users, chats,
// messages, a medium) is made once, and each input runs in a transaction
// that is rolled back after it, so inputs do not see each other's changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kestu {
class Envelope;
namespace devserver {
class Server;
}
}  // namespace kestu

namespace kestu::fuzzing {

// The ids every seed refers to.
struct DevserverWorld {
    std::uint64_t alice = 0, bob = 0, carol = 0;
    std::uint64_t aliceBob = 0;     // direct chat
    std::uint64_t group = 0;        // alice (owner), bob, carol
    std::uint64_t carolsGroup = 0;  // carol alone: neither alice nor bob may read it
    std::uint64_t channel = 0;      // carol's; alice a member who may not post
    std::uint64_t aliceMessage = 0, bobMessage = 0, carolsMessage = 0;
    std::uint64_t carolsMedium = 0;  // shared nowhere
    QString alicePassword, aliceToken;
};

struct DeliveredFrame {
    int connection = 0;  // 0, 1 or 2 as in the input
    QByteArray bytes;
};

class DevserverHarness {
public:
    // Built on first use, kept for the process.
    static DevserverHarness& instance();

    void run(const std::uint8_t* data, std::size_t size);
    void run(const QByteArray& input)
    {
        run(reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()));
    }

    const DevserverWorld& world() const { return _world; }
    devserver::Server& server() { return *_server; }
    // Everything the server sent during the last run, in order.
    const std::vector<DeliveredFrame>& delivered() const { return _delivered; }

private:
    DevserverHarness();
    struct Connections;

    std::unique_ptr<devserver::Server> _server;
    std::shared_ptr<Connections> _connections;
    DevserverWorld _world;
    std::vector<DeliveredFrame> _delivered;
    std::int64_t _clockMs = 0;
};

// One record of an input.
QByteArray record(int connection, const Envelope& envelope);
QByteArray record(int connection, const QByteArray& frame);

struct Seed {
    std::string name;
    QByteArray input;
};

// Well-formed conversations over the world: sign-in, messages, chats,
// blocks, and requests for what the sender may not read.
std::vector<Seed> devserverSeeds(const DevserverWorld& world);

}  // namespace kestu::fuzzing
