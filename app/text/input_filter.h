// Filters applied to a field's text as the user types.
#pragma once

#include <functional>

#include <QtCore/QString>

class QRegularExpression;

namespace kestu {

// Given the text before and the text the edit would make, the text to keep.
using InputFilter = std::function<QString(const QString& before, const QString& after)>;
// At most `length` UTF-16 code units.
InputFilter limitLength(int length);
// Keeps the edit only when the whole new text matches `allowed`.
InputFilter allowOnly(const QRegularExpression& allowed);

}  // namespace kestu
