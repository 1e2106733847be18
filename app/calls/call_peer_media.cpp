// The media of the call: the peer connection, its senders and transceivers,
// the microphone capture, the codec preference and the remote tracks.
#include "app/calls/call_controller.h"

#include <algorithm>
#include <utility>

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include "app/calls/call_hooks.h"
#include "app/calls/call_microphone.h"
#include "app/calls/call_sdp.h"
#include "app/core/desktop_log.h"
#include "app/net/api_service.h"
#include "app/playback/playback_gate.h"
#include "kestu.pb.h"
#include "platform/call_media.h"

namespace kestu {

using platform::RtcCandidate;
using platform::RtcDirection;
using platform::RtcKind;
using platform::RtcPeer;
using platform::RtcPeerState;
using platform::RtcSdpType;

namespace {

// The camera profile's lowest bitrate, the encoder's start (kbit/s).
constexpr int callStartBitrateKbps = 800;

// The m-line index of the second audio section, when there is one.
std::optional<int> callScreenAudioLine(const QString& sdp)
{
    int line = -1, audio = 0;
    for (const QString& text : sdp.split(QLatin1Char('\n'))) {
        if (!text.startsWith(QLatin1String("m=")))
            continue;
        ++line;
        if (text.startsWith(QLatin1String("m=audio ")) && ++audio == 2)
            return line;
    }
    return std::nullopt;
}

}  // namespace

QString CallController::withStartBitrate(const QString& sdp) const
{
    return injectVideoStartBitrate(injectScreenAudioStereo(sdp), callStartBitrateKbps);
}

QCoro::Task<void> CallController::openPeer(std::optional<QString> remoteOfferSdp, bool preserveLocalMedia)
{
    QPointer<CallController> self(this);
    if (preserveLocalMedia && _mic) {
        co_await openPreservingPeer();
        co_return;
    }
    // The answer goes out before the microphone opens (see dial): the line
    // is agreed now and captureAfterOffer puts the capture on it.
    holdAudioRoute(QStringLiteral("call"));
    auto building = buildPeer(std::move(remoteOfferSdp));
    const bool built = co_await building;
    if (!self || !built)
        co_return;
    preferH264();
    startCallCamera();
}

QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> CallController::openCapture()
{
    holdAudioRoute(QStringLiteral("call"));
    // Without a sound server this throws a clear capture error.
    if (!_microphone)
        _microphone = std::make_unique<CallMicrophone>([this] { applyMic(); },
                                                       [this](std::shared_ptr<platform::RtcLocalTrack> track) {
                                                           _mic = track;
                                                           if (_peer && _micSender >= 0)
                                                               _peer->replaceTrack(_micSender, track);
                                                           applyMic();
                                                       });
    auto opening = _microphone->open(engine());
    std::shared_ptr<platform::RtcLocalTrack> opened = co_await opening;
    co_return opened;
}

void CallController::followCapture()
{
    _microphone->follow(engine(), _mic, [this] { return live() && _peer && _micSender >= 0; });
    applyMic();
}

// The microphone of a call placed or answered before it was open: it goes
// on the line the offer or the answer already agreed on.
QCoro::Task<void> CallController::captureAfterOffer(int generation)
{
    QPointer<CallController> self(this);
    std::shared_ptr<RtcPeer> peer = _peer;
    // Opening the microphone can hold the thread for seconds; the offer just
    // sent is written out by the event loop first (a zero timer comes after
    // the sockets in a turn of the loop).
    Completer<bool> written;
    QTimer::singleShot(0, this, [written] { written.complete(true); });
    auto sent = written.future();
    co_await sent;
    if (!self)
        co_return;
    if (generation != _generation)
        co_return;  // ended before the capture started: nothing was opened
    std::shared_ptr<platform::RtcLocalTrack> opened;
    try {
        auto capturing = openCapture();
        opened = co_await capturing;
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        // Nothing of this capture was opened: a newer call keeps what it has.
        mediaSetupFailed(error, generation, nullptr, nullptr);
        co_return;
    }
    if (!self) {
        opened->stop();
        co_return;
    }
    if (generation != _generation || !peer || peer != _peer) {
        if (live())
            opened->stop();  // a newer call owns the fields
        else
            releaseOrphaned(nullptr, opened);
        co_return;
    }
    _mic = opened;
    _mic->setEnabled(!_muted);
    if (_micSender >= 0)
        peer->replaceTrack(_micSender, _mic);
    followCapture();
}

QCoro::Task<bool> CallController::buildPeer(std::optional<QString> remoteOfferSdp)
{
    QPointer<CallController> self(this);

    std::shared_ptr<RtcPeer> peer(engine().createPeer(peerConfig()));
    _peer = peer;
    _micSender = _videoSender = _screenAudioSender = -1;
    attachHandlers(peer);

    std::optional<int> screenLine;
    if (remoteOfferSdp) {
        _remoteScreenAudioMid = screenAudioMid(*remoteOfferSdp);
        screenLine = callScreenAudioLine(*remoteOfferSdp);
        auto applying = describe(*peer, false, RtcSdpType::offer, *remoteOfferSdp);
        co_await applying;
        if (!self || peer != _peer)
            co_return false;
        _remoteDescriptionSet = true;
    }
    // A call placed or answered before its microphone is open agrees on the
    // line now and gets the capture on it later: the answerer takes the
    // offer's first audio line that is not the screen's sound.
    if (_mic) {
        _micSender = peer->addTrack(_mic, QStringLiteral("local"));
    } else if (remoteOfferSdp) {
        const auto lines = peer->transceivers();
        for (std::size_t i = 0; i < lines.size() && _micSender < 0; ++i) {
            const auto& line = lines[i];
            const bool screenSound = (_remoteScreenAudioMid && !line.mid.isEmpty() && line.mid == *_remoteScreenAudioMid)
                                     || (line.mid.isEmpty() && screenLine && int(i) == *screenLine);
            if (line.kind == RtcKind::audio && line.receiverHasTrack && line.senderTrackId.isEmpty() && !screenSound) {
                peer->setDirection(int(i), RtcDirection::sendrecv);
                _micSender = int(i);
            }
        }
    }
    if (_micSender < 0)
        _micSender = peer->addTransceiver(RtcKind::audio, RtcDirection::sendrecv, QStringLiteral("local"));
    if (remoteOfferSdp) {
        const auto lines = peer->transceivers();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == RtcKind::video && lines[i].senderTrackId.isEmpty() && lines[i].receiverHasTrack) {
                peer->setDirection(int(i), RtcDirection::sendrecv);
                _videoSender = int(i);
                break;
            }
        }
    }
    if (_videoSender < 0)
        _videoSender = peer->addTransceiver(RtcKind::video, RtcDirection::sendrecv, QStringLiteral("local"));
    if (!remoteOfferSdp) {
        _screenAudioSender = peer->addTransceiver(RtcKind::audio, RtcDirection::sendrecv, QStringLiteral("local"));
    } else if (_remoteScreenAudioMid || screenLine) {
        const auto lines = peer->transceivers();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& line = lines[i];
            const bool sameMid = _remoteScreenAudioMid && !line.mid.isEmpty() && line.mid == *_remoteScreenAudioMid;
            const bool sameLine = line.mid.isEmpty() && screenLine && int(i) == *screenLine;
            if ((sameMid || sameLine) && line.kind == RtcKind::audio && int(i) != _micSender
                && line.senderTrackId.isEmpty()) {
                peer->setDirection(int(i), RtcDirection::sendrecv);
                _screenAudioSender = int(i);
                break;
            }
        }
    }
    co_return true;
}

// The ICE servers the server pushed at sign-in, else the built-in ones.
platform::RtcConfig CallController::peerConfig() const
{
    platform::RtcConfig config;
    const IceServers* pushed = _api.iceServers();
    if (pushed && pushed->servers_size() > 0) {
        for (const IceServer& server : pushed->servers()) {
            platform::RtcIceServer entry;
            for (const auto& url : server.urls())
                entry.urls << QString::fromStdString(url);
            entry.username = QString::fromStdString(server.username());
            entry.credential = QString::fromStdString(server.credential());
            config.iceServers.push_back(entry);
        }
    } else {
        config.iceServers = _env.fallbackIceServers;
    }
    return config;
}

QCoro::Task<void> CallController::openPreservingPeer()
{
    // The capture of the running call goes on the new connection as it is:
    // microphone, camera or screen, and the screen's sound.
    std::shared_ptr<RtcPeer> peer(engine().createPeer(peerConfig()));
    _peer = peer;
    _micSender = _videoSender = _screenAudioSender = -1;
    attachHandlers(peer);
    _micSender = peer->addTrack(_mic, QStringLiteral("local"));
    _videoSender = peer->addTransceiver(RtcKind::video, RtcDirection::sendrecv, QStringLiteral("local"));
    if (const auto video = localVideoTrack())
        peer->replaceTrack(_videoSender, video);
    _screenAudioSender = peer->addTransceiver(RtcKind::audio, RtcDirection::sendrecv, QStringLiteral("local"));
    if (_sharingScreen && _screenAudio)
        peer->replaceTrack(_screenAudioSender, _screenAudio);
    preferH264();
    if (_cameraOn || _sharingScreen)
        applyVideoEnvelope();
    applyMic();
    co_return;
}

void CallController::startCallCamera()
{
    if (!_cameraOn || _cameraTrack || !_peer)
        return;
    try {
        _cameraTrack = openCameraTrack();
        if (_videoSender >= 0)
            _peer->replaceTrack(_videoSender, _cameraTrack);
        ++_captureEpoch;
        applyVideoEnvelope();
    } catch (const std::exception& error) {
        dlog(QStringLiteral("call: camera toggle failed: ") + QString::fromUtf8(error.what()));
        _cameraOn = false;
    }
}

void CallController::attachHandlers(const std::shared_ptr<RtcPeer>& shared)
{
    RtcPeer* peer = shared.get();
    peer->onIceCandidate = [this, peer](const RtcCandidate& c) {
        onLocalCandidate(peer, c.candidate, c.sdpMid, c.sdpMLineIndex);
    };
    peer->onConnectionState = [this, peer](RtcPeerState state) { onConnectionState(peer, state); };
    peer->onIceConnectionState = [this, peer](const QString& state) {
        if (peer == _peer.get())
            dlog(QStringLiteral("call: %1 ICE %2").arg(_callId).arg(state));
    };
    peer->onTrack = [this, peer](const platform::RtcRemoteTrack& track) { onRemoteTrack(peer, track); };
}

void CallController::preferH264()
{
    if (!_peer)
        return;
    try {
        const QStringList codecs = engine().videoCodecs();
        QStringList h264, rest;
        for (const QString& codec : codecs)
            (codec.toLower() == QLatin1String("video/h264") ? h264 : rest) << codec;
        if (codecs.isEmpty() || h264.isEmpty())
            return;
        const auto lines = _peer->transceivers();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == RtcKind::video)
                _peer->setCodecPreferences(int(i), h264 + rest);
        qDebug().noquote() << QStringLiteral("call: asked for H.264 first (%1 profiles)").arg(h264.size());
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("call: could not set a codec preference: ") + QString::fromUtf8(error.what());
    }
}

void CallController::applyMic()
{
    if (_mic)
        _mic->setEnabled(!_muted && (!_microphone || _microphone->gateOpen()));
}

void CallController::applyPeerVolume()
{
    if (!_peer)
        return;
    for (const QString& track : _remoteAudio) {
        double volume = _peerVolume;
        if (!_remoteScreenAudioTrackId.isEmpty() && track == _remoteScreenAudioTrackId)
            volume = micRecording().value() ? 0.0 : _streamVolume;
        try {
            _peer->setRemoteVolume(track, volume);
        } catch (const std::exception& error) {
            dlog(QStringLiteral("call: applying peer volume failed: ") + QString::fromUtf8(error.what()));
        }
    }
}

void CallController::onRemoteTrack(RtcPeer* peer, const platform::RtcRemoteTrack& track)
{
    if (peer != _peer.get())
        return;
    if (track.kind == RtcKind::audio) {
        if (_remoteScreenAudioMid && track.mid == *_remoteScreenAudioMid)
            _remoteScreenAudioTrackId = track.id;
        if (std::find(_remoteAudio.begin(), _remoteAudio.end(), track.id) == _remoteAudio.end())
            _remoteAudio.push_back(track.id);
        applyPeerVolume();
    }
    if (!track.streamIds.isEmpty()) {
        // A video track's stream wins; an audio track's only while no video came.
        if (track.kind == RtcKind::video || _remoteVideoTrack.isEmpty()) {
            if (!_remoteStream || _remoteStream->id != track.streamIds.first())
                _remoteStream = std::make_shared<CallRemoteStream>(CallRemoteStream{track.streamIds.first(), {}, false});
            if (!_remoteStream->tracks.contains(track.id))
                _remoteStream->tracks.append(track.id);
        }
    }
    if (track.kind == RtcKind::video) {
        dlog(QStringLiteral("call: their video track arrived (%1 stream(s))").arg(track.streamIds.size()));
        _remoteVideoTrack = track.id;
        ++_remoteVideoEpoch;
        _remoteVideoQuiet = false;
    }
    if (track.streamIds.isEmpty())
        adoptStreamless(track);
    notify();
}

// A track the peer sent without a stream goes into one of our own, made once
// per peer connection and shared by every such track.
void CallController::adoptStreamless(const platform::RtcRemoteTrack& track)
{
    if (!_adoptedStream)
        _adoptedStream = std::make_shared<CallRemoteStream>(CallRemoteStream{QStringLiteral("local"), {}, true});
    if (!_adoptedStream->tracks.contains(track.id))
        _adoptedStream->tracks.append(track.id);
    if (track.kind == RtcKind::video) {
        _remoteStream = _adoptedStream;
        ++_remoteVideoEpoch;
        dlog(QStringLiteral("call: their streamless video track is in a stream now"));
    } else if (!_remoteStream) {
        _remoteStream = _adoptedStream;
    }
}

}  // namespace kestu
