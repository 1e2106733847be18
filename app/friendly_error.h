// The text a user sees for a failed server request.
#pragma once

#include <exception>

#include <QtCore/QString>

namespace kestu {

// "No connection" for a transport failure; for a server refusal its reason,
// except the reasons that have a text of their own; anything else a generic
// text.
QString friendlyError(const std::exception& error);

}  // namespace kestu
