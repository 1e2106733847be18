// The icon of an entity kind, shown beside names in lists and search hits.
#pragma once

#include <QtCore/QStringView>

#include "app/widgets/icons.h"

namespace kestu {

// "channel", "group", "community", "shop", "work" and "user" have one; any
// other kind none.
Icon entityIcon(QStringView kind);

}  // namespace kestu
