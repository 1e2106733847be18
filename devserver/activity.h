// The activity of a user kept by the local server: bell notices, message
// requests and the sections of spaces, for the requests, the demo world and
// the tests.
#pragma once

#include <cstdint>

#include <QtCore/QString>

#include "kestu.pb.h"

namespace kestu::devserver {

class Server;
class Store;

struct NewNotice {
    std::uint64_t userId = 0;  // whose bell
    QString kind;
    std::uint64_t actorId = 0;
    QString actorKind{};
    std::uint64_t postId = 0;
    QString postTitle{};
    std::uint64_t coverId = 0;
    std::uint64_t commentId = 0;
    std::uint64_t reviewId = 0;
    std::uint64_t orderId = 0;
    QString orderStatus{};
    std::uint64_t chatId = 0;
    std::uint64_t presentationId = 0;
    std::uint64_t directRequestId = 0;
    QString directRequestText{};
    bool important = false;
    bool seen = false;
    std::int64_t createdAt = 0;  // seconds; 0: now
};

// Stores the notice and tells the user's connections (NoticeArrived).
std::uint64_t addNotice(Server& server, const NewNotice& notice);
std::uint64_t addDirectRequest(Store& store, std::uint64_t from, std::uint64_t to, const QString& text);
std::uint64_t addSection(Store& store, std::uint64_t spaceId, const QString& title);
SpaceResponse spaceOf(Store& store, std::uint64_t spaceId, std::uint64_t viewer);

}  // namespace kestu::devserver
