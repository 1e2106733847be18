// Whether a key is held anywhere on the desktop, also while another program
// is in front. On X11 through XQueryKeymap on Qt's own display; Wayland gives
// programs no global key state, so there every key reads as up.
#pragma once

#include <memory>

namespace kestu::platform {

class GlobalKeyReader {
public:
    virtual ~GlobalKeyReader() = default;
    // `keysym`: an X keysym. Anything unknown or unreadable reads as up.
    virtual bool isDown(unsigned long keysym) = 0;
};

// The X11 reader when the application runs on X11, else one that reads up.
std::unique_ptr<GlobalKeyReader> makeGlobalKeyReader();

}  // namespace kestu::platform
