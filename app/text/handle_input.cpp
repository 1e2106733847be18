/*
 * Builds the three filters once and returns the same list on each call; lowering must come first,
 * because the second filter drops capitals: "Ab-1" becomes "ab-1", then "ab1".
 */
#include "app/text/handle_input.h"

#include <QtCore/QRegularExpression>

namespace kestu {

const QList<InputFilter>& handleFormatters()
{
    static const QList<InputFilter> rules{
        [](const QString&, const QString& after) { return after.toLower(); },
        [](const QString&, const QString& after) {
            static const QRegularExpression outside(QStringLiteral("[^a-z0-9_]"));
            QString kept = after;
            return kept.remove(outside);
        },
        limitLength(kHandleMaxLength),
    };
    return rules;
}

}  // namespace kestu
