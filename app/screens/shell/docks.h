// The docks: the small controls a minimised call, a voice room, a
// conversation on another device, a detached video message and the audio
// player keep on screen while the user does something else; which show, the
// form each takes (a strip across the pane, a pill in the title bar, a pill
// beside a page title, a capsule at the side) and where they stand.
//
// Calls, voice rooms and playback reach the shell through one DockSource;
// until those features register theirs, no dock shows.
#pragma once

#include <optional>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include "app/core/value_notifier.h"
#include "app/screens/shell_state.h"

namespace kestu {

enum class CallPhase { idle, dialling, ringing, connecting, connected, ended };

// What the docks are made from, at one moment.
struct DockSnapshot {
    bool connected = true;  // the server connection
    CallPhase call = CallPhase::idle;
    bool callMinimised = false;
    bool callVideo = false;
    bool voiceJoined = false;  // joining or joined here
    bool remoteCall = false;   // a call of the user on another device
    bool remoteVoice = false;  // a voice room of the user on another device
    bool takeOverPending = false;
    bool videoMessage = false;
    std::optional<QString> audioTitle;  // the now-playing item
    bool audioPlaying = false;
    bool audioLoading = false;
    double audioSpeed = 1;
};

// A call with its screen full size: it covers the window, so back minimises
// it and Escape does nothing. A call that ended but is not idle yet counts.
bool callUp(const DockSnapshot& snapshot);

class DockSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual DockSnapshot snapshot() const = 0;
    virtual void restoreCall() = 0;
    virtual void minimiseCall() = 0;
    virtual void hangUp() = 0;
    virtual void backToVoiceRoom() = 0;
    virtual void leaveVoiceRoom() = 0;
    virtual void takeOver() = 0;
    virtual void togglePlay() = 0;
    virtual void cycleSpeed() = 0;
    virtual void stopAudio() = 0;

Q_SIGNALS:
    void changed();
};

// The source in use; null while none is registered.
DockSource* dockSource();
void setDockSource(DockSource* source);
DockSnapshot currentDocks();

enum class DockKind { call, voice, elsewhere, video, audio };
enum class DockForm { strip, inBar, besideTitle, side };

// The kinds shown, in their fixed order. `voiceRoomInFront`: the shell shows
// the voice room itself.
std::vector<DockKind> shownDocks(const DockSnapshot& snapshot, bool voiceRoomInFront);

struct PlacedDock {
    DockKind kind;
    DockForm form;
    QRectF rect;  // in pane coordinates; empty for the beside-title dock
    bool words = true;
};

struct DockPlan {
    std::vector<PlacedDock> docks;
    double room = 0;  // the height the strips take (what dockClearance shows)
    bool side = false;
};

struct DockPane {
    ShellMode mode = ShellMode::home;
    bool portrait = false;
    bool sideCapsule = true;
    bool reverseChatList = false;
    double width = 0;
    double height = 0;
    double top = 0;        // where strips start
    double barCentre = 28;  // the title bar's vertical centre
    double bottomInset = 0;
};
DockPlan planDocks(const std::vector<DockKind>& kinds, const DockPane& pane);

// The width given to the first dock beside a title.
double firstDockWidth(DockKind kind, bool words, double paneWidth);

// The speed of the audio dock: "1×", "1.5×", "2×".
QString speedLabel(double rate);

// The height dock strips take at the top of the front pane.
ValueNotifier<double>& dockClearance();
// Sets dockClearance after the current frame when `height` differs, and only
// while `alive` still lives. Returns whether a change was scheduled.
bool publishDockClearance(double height, QObject* alive);

}  // namespace kestu
