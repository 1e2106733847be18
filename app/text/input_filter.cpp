#include "app/text/input_filter.h"

#include <QtCore/QRegularExpression>

namespace kestu {

InputFilter limitLength(int length)
{
    return [length](const QString& before, const QString& after) {
        if (after.size() <= length)
            return after;
        return before.size() <= length ? before : after.left(length);
    };
}

InputFilter allowOnly(const QRegularExpression& allowed)
{
    const QRegularExpression whole(QRegularExpression::anchoredPattern(allowed.pattern()), allowed.patternOptions());
    return
        [whole](const QString& before, const QString& after) { return whole.match(after).hasMatch() ? after : before; };
}

}  // namespace kestu
