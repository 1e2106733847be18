// An OpenGL child view from the GL view module (libkestu_gl_view.so,
// gl_view_module.cpp): a QOpenGLWidget that hands its moments to the
// owner's functions. Qt OpenGL and its widget are mapped the first time a
// window draws video with OpenGL, not at every start.
#pragma once

#include <functional>

class QPainter;
class QWidget;

namespace kestu {

struct GlViewHooks {
    // The view's context is made and current; it calls `contextGoing` (with
    // it current) before it is destroyed.
    std::function<void()> initialize;
    std::function<void()> contextGoing;
    // Paints a frame into `framebuffer` (its context current) through
    // `painter`, `pixels` wide and high.
    std::function<void(QPainter& painter, unsigned framebuffer, int width, int height)> paint;
};

struct GlViewModule {
    // A new view in `parent`, passing mouse events through.
    QWidget* (*create)(QWidget* parent, GlViewHooks hooks);
    // Its context current on this thread, or no longer.
    void (*makeCurrent)(QWidget* view);
    void (*doneCurrent)(QWidget* view);
};

inline constexpr const char* kGlViewModuleName = "kestu_gl_view_module";
using GlViewModuleEntry = const GlViewModule* (*)();

}  // namespace kestu
