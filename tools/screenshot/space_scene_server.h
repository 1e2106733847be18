// A small server of the space scenes' own, and a session signed to it: it
// answers a space's view by `mode` ("loading": nothing ever; "failed": every
// request refused; "empty": an empty space its viewer may arrange, anything
// else held; "empty-refusing": the same, anything else refused).
#pragma once

#include <QtCore/QString>

#include <cstdint>

namespace kestu {
class User;
}

namespace kestu::screenshot {

void spaceRoomsSceneOwnServer(const QString& mode);

// A person of the space scenes.
User spaceSceneUser(std::uint64_t id, const char* username, const char* name);

}  // namespace kestu::screenshot
