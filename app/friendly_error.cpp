/*
 * Chooses the text by the exception's dynamic type: ConnectionLost is tested first, then
 * ApiException, and whatever matches neither ends at the generic text.
 */
#include "app/friendly_error.h"

#include "app/api.h"
#include "app/l10n/app_localizations.h"
#include "app/locale.h"

namespace kestu {

QString friendlyError(const std::exception& error)
{
    const AppLocalizations& strings = appStrings();
    if (dynamic_cast<const ConnectionLost*>(&error))
        return strings.errNoConnection();
    if (const auto* refusal = dynamic_cast<const ApiException*>(&error)) {
        if (refusal->message() == QLatin1String("adult_media"))
            return strings.publishAdultMedia();
        // A refusal with an empty message falls through to the generic text.
        if (!refusal->message().isEmpty())
            return refusal->message();
    }
    return strings.errSomethingWrong();
}

}  // namespace kestu
