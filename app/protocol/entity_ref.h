// What names a public page: a person ("user") or a chat of some kind, by id.
#pragma once

#include <cstdint>

#include <QtCore/QString>

namespace kestu {

struct EntityRef {
    QString kind;
    std::int64_t id = 0;

    friend bool operator==(const EntityRef&, const EntityRef&) = default;
};

}  // namespace kestu
