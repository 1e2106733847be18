// A presentation made from a .velkshow file the user picks: the file is read
// on a worker into a private folder, every medium the slides use is checked,
// then uploaded, and only then is the deck created in the space.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_workspace.pb.h"

namespace kestu {

// Creates the presentation from the file at `path` in `chatId`; none when an
// upload was refused (its routine has said why). Throws on any other failure;
// nothing is created then. The import folder is removed on every way out.
QCoro::Task<std::optional<WorkDoc>> importPresentationFile(QWidget* context, std::uint64_t chatId, QString path);
// Asks for the file first; none when the user picks nothing.
QCoro::Task<std::optional<WorkDoc>> importPresentation(QWidget* context, std::uint64_t chatId);

}  // namespace kestu
