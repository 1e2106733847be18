// The edits made to every local SDP of a call, and what the call reads from
// a remote one. Each edit gives the SDP back unchanged when it does not apply.
#pragma once

#include <optional>

#include <QtCore/QString>

namespace kestu {

// Appends "x-google-start-bitrate=<kbps>" to the fmtp lines of every video
// payload type that does not carry it yet.
QString injectVideoStartBitrate(const QString& sdp, int kbps);

// The second audio section (the shared screen's sound) goes out as stereo
// Opus at up to 128 kbit/s with in-band FEC.
QString injectScreenAudioStereo(const QString& sdp);

// The mid of the second audio section, if it has one.
std::optional<QString> screenAudioMid(const QString& sdp);

}  // namespace kestu
