// The activity of a user kept by the local server: bell notices, message
// requests and the sections of spaces, for the requests, the demo world and
// the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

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

// A custom role of a space; its position follows the space's last role.
struct NewRole {
    std::uint64_t spaceId = 0;
    QString name;
    QStringList powers{};
    std::uint32_t color = 0;  // 0xRRGGBB; 0: none
    std::uint64_t authorId = 0;
};
std::uint64_t addRole(Store& store, const NewRole& role);
void grantRole(Store& store, std::uint64_t roleId, std::uint64_t userId);
bool spaceHasRole(Store& store, std::uint64_t spaceId, std::uint64_t roleId);
// The viewer's powers in a space, in canonical order: those of the built-in
// role and of every role the viewer holds there; none for a non-member.
std::vector<std::string> powersIn(Store& store, std::uint64_t spaceId, std::uint64_t viewer);
bool holdsPower(Store& store, std::uint64_t spaceId, std::uint64_t viewer, std::string_view power);
// The roles by position then id, their grants, and the viewer's powers.
RolesResponse rolesOf(Store& store, std::uint64_t spaceId, std::uint64_t viewer);

}  // namespace kestu::devserver
