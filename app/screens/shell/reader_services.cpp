#include "app/screens/shell/reader_services.h"

namespace kestu {
namespace {

std::shared_ptr<const ReaderServices>& readerServicesSlot()
{
    static std::shared_ptr<const ReaderServices> services;
    return services;
}

}  // namespace

std::shared_ptr<const ReaderServices> readerServices() { return readerServicesSlot(); }

void setReaderServices(std::shared_ptr<const ReaderServices> services) { readerServicesSlot() = std::move(services); }

}  // namespace kestu
