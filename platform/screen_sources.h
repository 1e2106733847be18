// The screens and windows a call can share, with small pictures of them. On
// X11 the screens come from Qt (`QScreen`) and the windows from the window
// manager's `_NET_CLIENT_LIST` on Qt's own display (Xlib); pictures are taken
// with `QScreen::grabWindow`. Elsewhere, or when no window manager lists its
// windows, only the screens are listed.
#pragma once

#include <memory>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

namespace kestu::platform {

enum class ScreenSourceKind { screen, window };

struct ScreenSource {
    // "screen:<index>" or "window:0x<id>", as the calls' screen capture reads it.
    QString id;
    QString name;
    ScreenSourceKind kind = ScreenSourceKind::screen;
};

class ScreenSourceLister {
public:
    virtual ~ScreenSourceLister() = default;
    // Screens and windows in the system's order. Fails with
    // std::runtime_error when the display cannot be asked.
    virtual QCoro::Task<std::vector<ScreenSource>> sources(QSize thumbnailSize) = 0;
    // A PNG of the source fitted into `size`; empty when no picture could be
    // taken. Throws std::runtime_error for a source that is not there.
    virtual QByteArray thumbnail(const QString& sourceId, QSize size) = 0;
};

std::unique_ptr<ScreenSourceLister> makeScreenSourceLister();

}  // namespace kestu::platform
