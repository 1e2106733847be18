/*
 * Connects the shell to the voice room: opening, joining, watching a stream and coming back,
 * together with the docks shown while a room is on. VoiceRoads hangs on a ShellState and moves its
 * pages, while joining and leaving go to the shared VoiceRoomModel. installVoiceScreens has to run
 * before the rest, since it sets that model and registers the dock source and the shell hooks. The
 * dock and the dock source both lead back through _returnToVoiceRoom.
 */
#include "app/screens/voice/voice_entry.h"

#include "app/calls/call_controller.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/app_shell.h"
#include "app/shell_port/shell_hooks.h"
#include "app/screens/shell_state.h"
#include "app/screens/voice/voice_buttons.h"
#include "app/screens/voice/voice_room_model.h"
#include "app/screens/voice/voice_room_screen.h"

namespace kestu {

namespace {

// A call that has ended but not yet gone back to idle does not count as in progress.
bool voiceEntryCallInProgress()
{
    const CallState state = calls().state();
    return state != CallState::idle && state != CallState::ended;
}

QString voiceEntryTitle(const Chat& room) { return QString::fromStdString(room.title()); }

}  // namespace

// The shell state is the parent, so the roads are deleted with it.
VoiceRoads::VoiceRoads(ShellState& state, VoiceRoomModel& model)
    : QObject(&state)
    , _state(&state)
    , _model(model)
{
    setObjectName(QStringLiteral("voice roads"));
}

// Finds the roads among the state's direct children and makes them on first use, so one state
// keeps one set. The model must have been installed by then.
VoiceRoads& VoiceRoads::of(ShellState& state)
{
    if (auto* roads = state.findChild<VoiceRoads*>(QString(), Qt::FindDirectChildrenOnly))
        return *roads;
    return *new VoiceRoads(state, voiceRoomModel());
}

VoiceRoomScreen* VoiceRoads::frontScreen() const
{
    // The stack is checked for being empty because back() on an empty one is undefined.
    if (!_state || _state->mode() != ShellMode::inner || _state->innerStack().empty())
        return nullptr;
    // Gives null when the top page is of another kind, so a voice room lying under another page is
    // not in front.
    return qobject_cast<VoiceRoomScreen*>(_state->innerStack().back().body.data());
}

bool VoiceRoads::voiceRoomInFront() const { return frontScreen() != nullptr; }

// True means the caller must stop; the user has then been told by a toast, if the shell is still
// there.
bool VoiceRoads::refusedForCall()
{
    if (!voiceEntryCallInProgress())
        return false;
    if (_state)
        _state->toast(appStrings().voiceEndCallFirst());
    return true;
}

void VoiceRoads::_openVoiceRoom(const Chat& room, std::optional<std::int64_t> streamUserId)
{
    if (!_state)
        return;
    const auto id = static_cast<std::int64_t>(room.id());
    if (VoiceRoomScreen* shown = frontScreen(); shown && shown->roomId() == id) {
        // Already in front: a streamer swaps the same page to that stream.
        if (!streamUserId)
            return;
        // Replaced, not opened on top, so going from stream to stream does not pile up pages of
        // one room.
        _state->replaceInner(voiceEntryTitle(room), new VoiceRoomScreen(room, streamUserId, _model));
        return;
    }
    _state->openInner(voiceEntryTitle(room), new VoiceRoomScreen(room, streamUserId, _model), true);
}

void VoiceRoads::_joinVoiceRoom(const Chat& room)
{
    const VoiceRoomStatus status = _model.status();
    const std::optional<Chat> current = _model.room();
    // Tested before the call check, so tapping the room one is already in, or still joining, opens
    // its screen even during a call.
    if ((status == VoiceRoomStatus::joining || status == VoiceRoomStatus::joined) && current &&
        current->id() == room.id()) {
        _openVoiceRoom(room);
        return;
    }
    if (refusedForCall())
        return;
    // Not awaited: the dock shows how the connection goes.
    runLogged(_model.join(room), QStringLiteral("voice: join from the shell"));
}

// Takes the room by value, because the coroutine goes on after the caller's reference may be gone.
QCoro::Task<void> VoiceRoads::_watchVoiceStream(Chat room, std::int64_t streamerId)
{
    if (refusedForCall())
        co_return;
    // Opened before the join is awaited, so the user sees the room while it connects.
    _openVoiceRoom(room, streamerId);
    QPointer<VoiceRoads> self(this);
    VoiceRoomModel* model = &_model;
    co_await model->join(room);
    // The shell may have closed during the join; no member may be touched before this check.
    if (!self || !self->_state)
        co_return;
    // The user may have moved on meanwhile.
    const std::optional<Chat> current = model->room();
    if (model->status() != VoiceRoomStatus::joined || !current || current->id() != room.id())
        co_return;
    // Goes on only if the same room and stream are still in front. If the page was opened for user
    // 7 and now shows user 9, nothing more is asked.
    VoiceRoomScreen* front = self->frontScreen();
    if (!front || front->roomId() != static_cast<std::int64_t>(room.id()) || front->streamUserId() != streamerId)
        co_return;
    bool sharing = false;
    bool found = false;
    for (const VoiceRoomMember& m : model->members()) {
        if (static_cast<std::int64_t>(m.user.id()) == streamerId) {
            sharing = m.screenOn;
            found = true;
            break;
        }
    }
    // The member list comes first; the presence is asked only when the streamer is not in that
    // list.
    if (!found)
        for (const VoiceRoomParticipantView& p : model->inRoom(static_cast<std::int64_t>(room.id())))
            if (static_cast<std::int64_t>(p.user.id()) == streamerId) {
                sharing = p.screen;
                break;
            }
    if (!model->screenAllowed() || !sharing)
        co_return;
    co_await watchVoiceStream(QPointer<QWidget>(front), *model, streamerId);
}

void VoiceRoads::_returnToVoiceRoom()
{
    const std::optional<Chat> room = _model.room();
    if (room && !voiceRoomInFront())
        _openVoiceRoom(*room);
}

// --- the docks ---

VoiceDockSource::VoiceDockSource(VoiceRoomModel& model, QObject* parent)
    : CallDockSource(parent)
    , _model(model)
{
    connect(&model, &VoiceRoomModel::changed, this, &DockSource::changed);
}

DockSnapshot VoiceDockSource::snapshot() const
{
    DockSnapshot s = CallDockSource::snapshot();
    const VoiceRoomStatus status = _model.status();
    // Joining already counts, so the docks show the room before the connection is up.
    s.voiceJoined = status == VoiceRoomStatus::joining || status == VoiceRoomStatus::joined;
    return s;
}

void VoiceDockSource::backToVoiceRoom()
{
    if (_state)
        VoiceRoads::of(*_state)._returnToVoiceRoom();
}

void VoiceDockSource::leaveVoiceRoom() { runLogged(_model.leave(), QStringLiteral("voice: leave from the docks")); }

void installVoiceScreens(VoiceRoomModel& model)
{
    setVoiceRoomModel(&model);
    // Static, so the hooks below can reach it without capturing it. It turns null when the model,
    // its parent, is deleted, and the next install then makes a new source.
    static QPointer<VoiceDockSource> docks;
    if (!docks)
        docks = new VoiceDockSource(model, &model);
    setDockSource(docks);
    // Asking this also points the dock source at the asking shell, so that backToVoiceRoom acts on
    // that one.
    shellHooks().voiceRoomInFront = [](AppShell& shell) {
        if (docks)
            docks->setShell(&shell.state());
        return VoiceRoads::of(shell.state()).voiceRoomInFront();
    };
    shellHooks().voiceDock = [](AppShell& shell, bool compact, bool words, QWidget* parent) -> QWidget* {
        ShellState* state = &shell.state();
        if (docks)
            docks->setShell(state);
        // The dock's tap may come after the shell state is gone; it then does nothing.
        QPointer<ShellState> guard(state);
        return new VoiceDock(voiceRoomModel(), compact, words,
                             [guard] {
                                 if (guard)
                                     VoiceRoads::of(*guard)._returnToVoiceRoom();
                             },
                             parent);
    };
}

}  // namespace kestu
