/*
 * Reads the keyboard state by asking the X server on Qt's own connection, and falls back to a
 * reader that reports each key as up when there is no X11 display.
 */
#include "platform/global_keys.h"

#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>

namespace kestu::platform {

namespace {

class X11KeyReader final : public GlobalKeyReader {
public:
    explicit X11KeyReader(Display* display)
        : _display(display)
    {
    }
    bool isDown(unsigned long keysym) override
    {
        const KeyCode code = XKeysymToKeycode(_display, KeySym(keysym));
        // No key on the current layout gives this keysym.
        if (code == 0)
            return false;
        char keys[32] = {};
        XQueryKeymap(_display, keys);
        // One bit per keycode: keycode 38 is bit 6 of byte 4.
        return (keys[code / 8] >> (code % 8)) & 1;
    }

private:
    // Borrowed from Qt, so not closed here.
    Display* _display;
};

class NoKeyReader final : public GlobalKeyReader {
public:
    bool isDown(unsigned long) override { return false; }
};

}  // namespace

std::unique_ptr<GlobalKeyReader> makeGlobalKeyReader()
{
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (Display* display = x11->display())
            return std::make_unique<X11KeyReader>(display);
    return std::make_unique<NoKeyReader>();
}

}  // namespace kestu::platform
