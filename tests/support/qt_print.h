// Readable failure messages for Qt strings in GoogleTest assertions.
#pragma once

#include <ostream>

#include <QtCore/QString>

// Found by argument-dependent lookup, as QString lives in the global namespace.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
