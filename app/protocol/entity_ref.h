// What names a public page: a person ("user") or a chat of some kind, by id.
// Ids are the server's unsigned ones, carried whole.
#pragma once

#include <cstdint>

#include <QtCore/QString>

namespace kestu {

struct EntityRef {
    QString kind;
    std::uint64_t id = 0;

    friend bool operator==(const EntityRef&, const EntityRef&) = default;
};

}  // namespace kestu
