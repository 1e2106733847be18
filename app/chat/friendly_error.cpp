/*
 * Rethrows the stored exception and picks the text by its type; whatever yields no text of its own
 * ends at the generic one.
 */
#include "app/chat/friendly_error.h"

#include <QtCore/QDebug>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/api_service.h"

namespace kestu {

// The pointer must hold an exception, since rethrowing a null one is undefined.
QString friendlyError(const std::exception_ptr& error)
{
    const auto& strings = appStrings();
    try {
        std::rethrow_exception(error);
    } catch (const ConnectionLost&) {
        return strings.errNoConnection();
    } catch (const ApiException& e) {
        if (e.message() == QLatin1String("adult_media"))
            return strings.publishAdultMedia();
        // An empty reason leaves the try block and gets the generic text.
        if (!e.message().isEmpty())
            return e.message();
    } catch (const MediaTooLarge& e) {
        return strings.uploadTooLarge(QString(), humanSize(e.size()), humanSize(media().uploadLimit()));
    } catch (const std::exception& e) {
        qDebug().noquote() << "kestu: unexpected error surfaced to the user:" << e.what();
    } catch (...) {
        qDebug().noquote() << "kestu: unexpected error surfaced to the user: (not an exception)";
    }
    return strings.errSomethingWrong();
}

}  // namespace kestu
