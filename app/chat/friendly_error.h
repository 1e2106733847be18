// The text a user sees for a failed request or upload.
#pragma once

#include <exception>

#include <QtCore/QString>

namespace kestu {

// "No connection" for a transport failure; for a server refusal its reason,
// except the reasons that have a text of their own; an upload over the limit
// says so with both sizes; anything else a generic text.
QString friendlyError(const std::exception_ptr& error);

}  // namespace kestu
