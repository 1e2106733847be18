// One log line about the audio of a call or a room, from the WebRTC
// statistics: counters as increments since the previous line, so a line
// tells what happened in its period rather than since the start.
#pragma once

#include <map>
#include <optional>

#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

namespace kestu {

class AudioQuality {
public:
    // `reports`: maps with "id", "type" and the statistics' fields. A report
    // of the screen's audio (by mid or track) is labelled "screen audio".
    QString describe(const QVariantList& reports, const std::optional<QString>& screenAudioMid = std::nullopt,
                     const std::optional<QString>& screenAudioTrack = std::nullopt);
    void clear() { _previous.clear(); }

private:
    std::map<QString, QVariantMap> _previous;
};

}  // namespace kestu
