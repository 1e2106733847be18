// How this computer names itself to the server.
#pragma once

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <utility>

namespace kestu {

// (device text, platform text): the system's product name and the computer's
// host name joined by " · ", with the platform "linux"; ("linux", "linux")
// when the system tells neither.
QCoro::Task<std::pair<QString, QString>> describeThisDevice();

// The device text from its two parts (either may be empty).
QString deviceText(const QString& productName, const QString& hostName);

}  // namespace kestu
