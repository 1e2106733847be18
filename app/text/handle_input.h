// The input rules of every field where a user types a username (@handle):
// lower case, only a-z, 0-9 and "_", at most 32 characters. Applied as the
// user types, in that order.
#pragma once

#include <QtCore/QList>

#include "app/text/input_filter.h"

namespace kestu {

inline constexpr int kHandleMaxLength = 32;

const QList<InputFilter>& handleFormatters();

}  // namespace kestu
