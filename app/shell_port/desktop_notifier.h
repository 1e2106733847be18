// The desktop's notification (shown only while the window is not looked at;
// quiet: without the sound). The desktop host registers it; the banners use it.
#pragma once

#include <cstdint>

#include <QtCore/QString>

namespace kestu {

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const QString& body, std::int64_t chatId, bool quiet, const QString& title) = 0;
};
DesktopNotifier* desktopNotifier();
void setDesktopNotifier(DesktopNotifier* notifier);

}  // namespace kestu
