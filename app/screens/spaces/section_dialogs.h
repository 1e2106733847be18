// The small questions a space's room list asks: a section's (or a room's)
// name, the section a room belongs to, and the sheet that creates a room.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "kestu_chat.pb.h"
#include "kestu_space.pb.h"

class QWidget;

namespace kestu {

// Empty `initial`: a new section; otherwise a rename that accepts only a
// changed name. Completes with the trimmed name, or none when cancelled.
QCoro::Task<std::optional<QString>> showSectionNameDialog(QWidget* context, QString initial = {});

// "No section" (0) first, then the sections in the given order; the current
// one is ticked. Completes with the picked id, or none when dismissed.
QCoro::Task<std::optional<std::uint64_t>> showPickSectionDialog(QWidget* context, std::uint64_t currentSectionId,
                                                                std::vector<Section> sections);

// Creates a text or voice room in the space, in the section (0 = none).
// Completes with the created room, or none when closed without creating.
QCoro::Task<std::optional<Chat>> showAddRoomSheet(QWidget* context, std::optional<std::uint64_t> sectionId,
                                                  std::uint64_t spaceId);

}  // namespace kestu
