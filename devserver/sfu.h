// A small media server for voice rooms that speaks the LiveKit signalling
// protocol: for the local server and for tests. It checks HS256 access
// tokens, forwards each published stream (Opus audio; H.264, VP8 or VP9
// video, one layer as published) to the participants that subscribed to it
// without decoding it, honours mutes, subscriptions and paused tracks, and
// reports speakers from the audio level each publisher writes into its
// packets (the client-to-mixer level header extension). A client whose
// signalling dropped may resume its session within a window; its media
// connections carry on meanwhile.
//
// Data packets are relayed to the room or to the participants they name. A
// participant that joins with automatic subscription gets every track of the
// room without asking. Media candidates are gathered on the address the
// server listens on alone, unless that is any address.
//
// What a real server adds is left out: simulcast layers, bandwidth
// estimation, retransmission across forwarding, TURN, ICE restarts, several
// nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

namespace kestu::devserver {

struct SfuOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    QByteArray apiKey = QByteArrayLiteral("velk");
    // The token signing secret; a random one when empty.
    QByteArray secret;
    // Unix seconds, for token times; the wall clock when unset.
    std::function<std::int64_t()> nowSecs;
    // How long a session whose signalling dropped waits to be resumed.
    int resumeWindowMs = 10000;
    // The UDP ports media candidates take, both 0: any.
    quint16 mediaPortMin = 0;
    quint16 mediaPortMax = 0;
};

// What a valid token lets its bearer do.
struct SfuGrant {
    QString identity;
    QString name;
    QString room;
};

// Checks a token: HS256 with `secret`, issued by `apiKey`, in its time window,
// granting a room join. Empty `why` and a grant when it passes.
std::optional<SfuGrant> checkSfuToken(const QString& token, const QByteArray& apiKey, const QByteArray& secret,
                                      std::int64_t nowSecs, QString* why);
// A token for `identity` in `room`, valid from `nowSecs` for `ttlSecs`.
QString signSfuToken(const QByteArray& apiKey, const QByteArray& secret, const QString& room, const QString& identity,
                     const QString& name, std::int64_t nowSecs, std::int64_t ttlSecs);

// Reads a range of UDP ports, "<first>-<last>", into `options`; false when
// it is not one.
bool parseSfuMediaPorts(const QString& text, SfuOptions& options);

// Whether an RTP payload of `encoding` ("VP8", "VP9", "H264"; others never)
// begins a key frame, or for H.264 carries a unit only key frames have: an
// IDR slice or a sequence parameter set.
bool sfuKeyFramePayload(const QString& encoding, const std::uint8_t* payload, std::size_t size);

// The video frames of one published track that reached the server.
struct SfuVideoFrames {
    std::int64_t count = 0;
    // The indexes of the latest key frames among them, oldest first.
    std::vector<std::int64_t> keyFrames;
};

class TestSfu : public QObject {
public:
    explicit TestSfu(SfuOptions options = {});
    ~TestSfu() override;

    bool start();
    quint16 port() const;
    // "ws://<address>:<port>".
    QString url() const;
    QString issueToken(const QString& room, const QString& identity, const QString& name,
                       std::int64_t ttlSecs = 6 * 3600) const;

    int participantCount(const QString& room) const;
    // RTP payloads forwarded to subscribers so far, over all rooms.
    std::int64_t forwardedPackets() const;
    SfuVideoFrames videoFrames(const QString& trackSid) const;
    // Closes the signalling socket of `identity` as a network drop would.
    bool dropSignal(const QString& identity);
    // Ends the session of `identity` without a word, as a restarted server
    // would have forgotten it.
    bool forget(const QString& identity);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace kestu::devserver
