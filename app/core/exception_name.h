// Names of exception types for log lines.
#pragma once

#include <exception>

#include <QtCore/QString>

namespace kestu {

// The exception's type as written in the source ("std::runtime_error",
// "kestu::ApiException"), never a compiler-mangled name.
QString exceptionTypeName(const std::exception& e);

}  // namespace kestu
