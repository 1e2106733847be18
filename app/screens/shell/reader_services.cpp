/*
 * Keeps one process-wide pointer to a table of callables, through which the shell reaches the app
 * catalogue, the installed set, the shelf and the document store. The two fillers bind groups of
 * those callables to the concrete classes and need a mutable table, while the slot holds a const
 * one, so filling comes before setting. A reader gets its own shared_ptr, so replacing the table
 * never frees one still in use.
 */
#include "app/screens/shell/reader_services.h"

#include "app/apps/installed_apps.h"
#include "app/apps/reader/documents.h"
#include "app/apps/reader/library.h"

namespace kestu {
namespace {

// A function-local static is built on first use, so setting or reading the services does not
// depend on the start-up order of other globals.
std::shared_ptr<const ReaderServices>& readerServicesSlot()
{
    static std::shared_ptr<const ReaderServices> services;
    return services;
}

}  // namespace

void answerFromMiniApps(ReaderServices& services)
{
    services.appById = [](const QString& appId) -> std::optional<RunningApp> {
        // Calls the free function, not the field being set; an unknown id becomes nullopt, on
        // which openBook quietly stops.
        const auto app = appById(appId);
        if (!app)
            return std::nullopt;
        return runningAppOf(*app);
    };
    services.installedApps.has = [](const QString& appId) { return InstalledApps::has(appId); };
    services.installedApps.install = [](QString appId) { return InstalledApps::install(std::move(appId)); };
}

void answerFromShelf(ReaderServices& services)
{
    services.library.load = [] { return Library::load(); };
    services.library.ensureDownloaded = [](Book book) { return Library::ensureDownloaded(std::move(book)); };
    services.library.downloadAttachment = [](std::int64_t attachmentId, BookFormat format) {
        return Library::downloadAttachment(attachmentId, format);
    };
    services.library.add = [](Book book) { return Library::add(std::move(book)); };
    services.library.attachDocument = [](QString bookId, std::uint64_t docId, QString sha256) {
        return Library::attachDocument(std::move(bookId), docId, std::move(sha256));
    };
    services.library.sync = [] { return Library::sync(); };
    services.documents.add = [](QString path, QString fileName, QString format, QString title, QString mime) {
        return Documents::add(std::move(path), std::move(fileName), std::move(format), std::move(title),
                              std::move(mime));
    };
}

std::shared_ptr<const ReaderServices> readerServices() { return readerServicesSlot(); }

void setReaderServices(std::shared_ptr<const ReaderServices> services) { readerServicesSlot() = std::move(services); }

}  // namespace kestu
