// Kinds of chats as the spaces see them.
#pragma once

#include <QtCore/QLatin1String>
#include <QtCore/QString>

namespace kestu {

// The user's own saved-messages chat.
inline bool isSaved(const QString& kind) { return kind == QLatin1String("saved"); }

}  // namespace kestu
