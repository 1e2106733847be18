/*
 * Trims the system's product name and host name, joins them into one text and pairs it with the
 * platform word, which also stands in when both are blank.
 */
#include "app/core/device_name.h"

#include <QtCore/QSysInfo>

namespace kestu {

namespace {
const QString kPlatform = QStringLiteral("linux");
}

QString deviceText(const QString& productName, const QString& hostName)
{
    const QString product = productName.trimmed();
    const QString host = hostName.trimmed();
    if (product.isEmpty() && host.isEmpty())
        return kPlatform;
    // One part is left here, so it stands alone without the separator.
    if (product.isEmpty() || host.isEmpty())
        return product.isEmpty() ? host : product;
    return product + QStringLiteral(" \u00b7 ") + host;
}

QCoro::Task<std::pair<QString, QString>> describeThisDevice()
{
    // The product name comes from PRETTY_NAME of /etc/os-release.
    co_return std::pair{deviceText(QSysInfo::prettyProductName(), QSysInfo::machineHostName()), kPlatform};
}

}  // namespace kestu
