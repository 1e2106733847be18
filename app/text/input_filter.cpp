#include "app/text/input_filter.h"

#include <QtCore/QRegularExpression>

namespace kestu {

InputFilter limitLength(int length)
{
    return [length](const QString& before, const QString& after) {
        if (after.size() <= length)
            return after;
        // Typing into a full field changes nothing; a paste that overflows
        // keeps what fits, never half of a character.
        if (before.size() == length)
            return before;
        QString kept = after.left(length);
        if (!kept.isEmpty() && kept.back().isHighSurrogate())
            kept.chop(1);
        return kept;
    };
}

InputFilter allowOnly(const QRegularExpression& allowed)
{
    const QRegularExpression whole(QRegularExpression::anchoredPattern(allowed.pattern()), allowed.patternOptions());
    return
        [whole](const QString& before, const QString& after) { return whole.match(after).hasMatch() ? after : before; };
}

}  // namespace kestu
