/*
 * Keeps one process-wide pointer to the model behind the voice screens and answers whether a given
 * room is the one being joined or already joined.
 */
#include "app/screens/voice/voice_room_model.h"

#include <stdexcept>

#include <QtCore/QPointer>

namespace kestu {

namespace {
QPointer<VoiceRoomModel>& voiceRoomModelSlot()
{
    // The QPointer turns null when the model is destroyed, so a later voiceRoomModel() throws
    // instead of returning a dangling reference.
    static QPointer<VoiceRoomModel> model;
    return model;
}
}  // namespace

VoiceRoomModel& voiceRoomModel()
{
    VoiceRoomModel* model = voiceRoomModelSlot();
    if (!model)
        throw std::logic_error("voice: no voice-room model installed");
    return *model;
}

bool hasVoiceRoomModel() { return voiceRoomModelSlot() != nullptr; }

void setVoiceRoomModel(VoiceRoomModel* model) { voiceRoomModelSlot() = model; }

bool voiceRoomLive(const VoiceRoomModel& model, std::int64_t roomId)
{
    const VoiceRoomStatus status = model.status();
    if (status != VoiceRoomStatus::joining && status != VoiceRoomStatus::joined)
        return false;
    const std::optional<Chat> room = model.room();
    return room && static_cast<std::int64_t>(room->id()) == roomId;
}

}  // namespace kestu
