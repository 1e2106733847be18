// The last known state of every voice room the client heard of, and the room
// of the user's own voice session.
#include "app/voice/voice_controller.h"

namespace kestu {

// Keeps the latest state per voice room, keyed by chat id, along with the room of the user's own
// session. Broadcast listeners and bulk loads feed the map, and changed() tells readers to query
// inRoom() again. One lazily created instance is shared through voicePresence().
bool VoiceSessionRoom::operator==(const VoiceSessionRoom& other) const
{
    if (bool(chat) != bool(other.chat))
        return false;
    // Two empty rooms are equal, while the same chat id under a new title is not.
    return !chat || (chat->id() == other.chat->id() && chat->title() == other.chat->title());
}

VoicePresence::VoicePresence() = default;

VoicePresence::~VoicePresence() = default;

void VoicePresence::listen(Broadcast<VoiceRoomState>& states)
{
    _states = states.listen([this](const VoiceRoomState& state) { learn(state); });
}

void VoicePresence::listenSessions(Broadcast<VoiceSessionState>& sessions)
{
    _sessions = sessions.listen([this](const VoiceSessionState& session) { learnSession(session); });
}

void VoicePresence::learn(const VoiceRoomState& state)
{
    _rooms[state.chat_id()] = state;
    Q_EMIT changed();
}

// Signals at most once per batch. If a chat id occurs twice, the first entry wins when cached and
// the last when not.
void VoicePresence::learnAll(const std::vector<VoiceRoomState>& states, bool cached)
{
    bool stored = false;
    for (const VoiceRoomState& state : states) {
        // A cached copy never replaces what a push or a fresh load told.
        if (cached && _rooms.count(state.chat_id()))
            continue;
        _rooms[state.chat_id()] = state;
        stored = true;
    }
    if (stored)
        Q_EMIT changed();
}

void VoicePresence::learnSession(const VoiceSessionState& session)
{
    // Stays without a chat when the session has no room, which clears the previous one.
    VoiceSessionRoom room;
    if (session.has_room())
        room.chat = session.room();
    _sessionRoom.setValue(std::move(room));
}

// Returns a copy, empty both for an unknown room and for one without participants.
std::vector<VoiceParticipant> VoicePresence::inRoom(std::uint64_t chatId) const
{
    auto it = _rooms.find(chatId);
    if (it == _rooms.end())
        return {};
    return {it->second.participants().begin(), it->second.participants().end()};
}

void VoicePresence::clear()
{
    _rooms.clear();
    _sessionRoom.setValue({});
    Q_EMIT changed();
}

// Replaces both subscriptions but keeps the learned rooms, unlike clear().
void VoicePresence::dispose()
{
    _states = {};
    _sessions = {};
}

namespace {
std::unique_ptr<VoicePresence>& voicePresenceInstance()
{
    static std::unique_ptr<VoicePresence> instance;
    return instance;
}
}  // namespace

VoicePresence& voicePresence()
{
    auto& instance = voicePresenceInstance();
    if (!instance)
        instance = std::make_unique<VoicePresence>();
    return *instance;
}

// Invalidates references from voicePresence(); the next call there builds an empty instance that
// needs listen() and listenSessions() again.
void resetVoicePresence() { voicePresenceInstance().reset(); }

}  // namespace kestu
