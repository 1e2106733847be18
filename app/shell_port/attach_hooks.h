// What other features put into the chat's attach sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

class QWidget;

namespace kestu {

class ChatController;

// What other features put into the sheet as they come; without them the
// gallery tab picks pictures with the file dialog, and the albums, library,
// place and poll entries show nothing or stay away.
struct AttachHooks {
    // The device gallery: calls `picked` with the chosen files, in order.
    std::function<QWidget*(std::function<void(QStringList)> picked, QWidget* parent)> galleryGrid;
    // Asks for a place and answers its message text; none when none chosen.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> pickPlace;
    std::function<void(QWidget* context, std::uint64_t chatId)> showPollSheet;
    // The albums and the library sections, given a way to close the sheet.
    std::function<QWidget*(ChatController&, std::function<void()> close, QWidget* parent)> albumsSection;
    std::function<QWidget*(ChatController&, std::function<void()> close, QWidget* parent)> librarySection;
};
AttachHooks& attachHooks();

}  // namespace kestu
