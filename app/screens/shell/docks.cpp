/*
 * Decides from a snapshot of calls, voice and playback which docks show, and where they stand in a
 * pane. `shownDocks` gives an ordered list of kinds; `planDocks` places that list by shell mode,
 * the earliest kinds taking the places in the title bar and the rest falling back to strips. The
 * registered source and the clearance are statics shared by the whole process, and
 * `publishDockClearance` changes the clearance later, from the event loop.
 */
#include "app/screens/shell/docks.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace kestu {

namespace {

// A QPointer, so a source that has been destroyed reads as null and `currentDocks` falls back to a
// default snapshot.
QPointer<DockSource>& source()
{
    static QPointer<DockSource> current;
    return current;
}

}  // namespace

bool callUp(const DockSnapshot& snapshot) { return snapshot.call != CallPhase::idle && !snapshot.callMinimised; }

DockSource* dockSource() { return source(); }

void setDockSource(DockSource* dock) { source() = dock; }

DockSnapshot currentDocks() { return source() ? source()->snapshot() : DockSnapshot{}; }

std::vector<DockKind> shownDocks(const DockSnapshot& s, bool voiceRoomInFront)
{
    std::vector<DockKind> kinds;
    const bool callLive = s.call != CallPhase::idle && s.call != CallPhase::ended;
    if (callLive && s.callMinimised)
        kinds.push_back(DockKind::call);
    if (s.voiceJoined && !voiceRoomInFront)
        kinds.push_back(DockKind::voice);
    // An ended call leaves room for the take-over dock, but a voice room joined here blocks it
    // even while `voiceRoomInFront` hides the voice dock.
    const bool callIdle = s.call == CallPhase::idle || s.call == CallPhase::ended;
    if (s.connected && callIdle && !s.voiceJoined && (s.remoteCall || s.remoteVoice))
        kinds.push_back(DockKind::elsewhere);
    if (s.videoMessage)
        kinds.push_back(DockKind::video);
    else if (s.audioTitle)
        kinds.push_back(DockKind::audio);
    return kinds;
}

namespace {

void addStrips(DockPlan& plan, const std::vector<DockKind>& kinds, std::size_t from, const DockPane& pane)
{
    int n = 0;
    // Each strip is 50 high with a gap of 6 below: two strips from top 100 stand at 100 and 156
    // and take a room of 112.
    for (std::size_t i = from; i < kinds.size(); ++i, ++n)
        plan.docks.push_back({kinds[i], DockForm::strip, QRectF(12, pane.top + 56.0 * n, pane.width - 24, 50), true});
    plan.room = 56.0 * n;
}

}  // namespace

DockPlan planDocks(const std::vector<DockKind>& kinds, const DockPane& pane)
{
    DockPlan plan;
    if (pane.portrait || pane.mode == ShellMode::app) {
        if (pane.sideCapsule && !kinds.empty()) {
            plan.side = true;
            const double y = pane.top + 8;
            // Each kind gets the same top and no height, so the rect fixes only the column's edge
            // and width.
            for (DockKind kind : kinds)
                plan.docks.push_back({kind, DockForm::side, QRectF(pane.width - 46 - 8, y, 46, 0), false});
            plan.room = 0;
            return plan;
        }
        addStrips(plan, kinds, 0, pane);
        return plan;
    }
    const ShellMode m = pane.mode;
    if (m == ShellMode::chat || m == ShellMode::inner || m == ShellMode::page || m == ShellMode::style) {
        if (!kinds.empty())
            plan.docks.push_back({kinds.front(), DockForm::besideTitle, QRectF(), true});
        addStrips(plan, kinds, 1, pane);
        return plan;
    }
    if (m == ShellMode::search && !pane.reverseChatList) {
        addStrips(plan, kinds, 0, pane);
        return plan;
    }
    const bool empty = m == ShellMode::empty;
    const double start = empty ? 12 : pane.width / 2 + 22;
    const double room = pane.width - (empty ? 12 : 60) - start;
    // A dock needs at least 160 and there is one gap of 8 fewer than docks, hence the added 8. At
    // width 1000 in home mode, start is 522 and room 418, so floor(426 / 168) allows 2 docks, each
    // (418 - 8) / 2 = 205 wide.
    const int n = std::clamp(static_cast<int>(std::floor((room + 8) / 168)), 0, static_cast<int>(kinds.size()));
    if (n == 0) {
        addStrips(plan, kinds, 0, pane);
        return plan;
    }
    const double w = std::clamp((room - 8.0 * (n - 1)) / n, 160.0, 280.0);
    double x = start + (room - (w * n + 8.0 * (n - 1))) / 2;
    for (int i = 0; i < n; ++i) {
        plan.docks.push_back({kinds[static_cast<std::size_t>(i)], DockForm::inBar,
                              QRectF(x, pane.barCentre - 20, w, 40), kinds[static_cast<std::size_t>(i)] != DockKind::video});
        x += w + 8;
    }
    addStrips(plan, kinds, static_cast<std::size_t>(n), pane);
    return plan;
}

double firstDockWidth(DockKind kind, bool words, double paneWidth)
{
    switch (kind) {
    case DockKind::call:
        return words ? 200 : 100;
    case DockKind::voice:
        return words ? 240 : 164;
    default:
        if (!words)
            return 144;
        return paneWidth >= 640 ? 240 : 180;
    }
}

QString speedLabel(double rate)
{
    const QString number =
        rate == std::floor(rate) ? QString::number(static_cast<long long>(rate)) : QString::number(rate, 'g', 6);
    return number + QChar(0x00D7);
}

ValueNotifier<double>& dockClearance()
{
    static ValueNotifier<double> room{0};
    return room;
}

bool publishDockClearance(double height, QObject* alive)
{
    if (height == dockClearance().value())
        return false;
    // The timer can fire after the caller's object is gone, so the lambda holds a guarded pointer
    // instead of the raw one.
    const QPointer<QObject> guard(alive);
    QTimer::singleShot(0, [guard, height] {
        if (guard)
            dockClearance().setValue(height);
    });
    return true;
}

}  // namespace kestu
