// The GL view module: the QOpenGLWidget of gl_view.h.
#include <QtGui/QOpenGLContext>
#include <QtGui/QPainter>
#include <QtOpenGLWidgets/QOpenGLWidget>

#include "app/media_viewers/gl_view.h"

namespace kestu {

namespace {

// Holds the owner's hooks by value and calls each only if it is set.
class HookedGlView final : public QOpenGLWidget {
public:
    HookedGlView(QWidget* parent, GlViewHooks hooks)
        : QOpenGLWidget(parent)
        , _hooks(std::move(hooks))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The context goes with the base class, after the hooks: the owner has
    // released what it drew with by then.
    ~HookedGlView() override { disconnect(_going); }

protected:
    void initializeGL() override
    {
        // Direct, so that the hook runs before the context is gone. The connection is kept for the
        // destructor: the base class destroys the context after `_hooks` is gone, and the lambda
        // must not run then.
        _going = connect(
            context(), &QOpenGLContext::aboutToBeDestroyed, this,
            [this] {
                if (_hooks.contextGoing)
                    _hooks.contextGoing();
            },
            Qt::DirectConnection);
        if (_hooks.initialize)
            _hooks.initialize();
    }

    void paintGL() override
    {
        QPainter painter(this);
        // The hook gets device pixels: a 640x360 view at ratio 2 paints 1280x720.
        const QSize pixels = size() * devicePixelRatioF();
        if (_hooks.paint)
            _hooks.paint(painter, defaultFramebufferObject(), pixels.width(), pixels.height());
    }

private:
    GlViewHooks _hooks;
    QMetaObject::Connection _going;
};

QWidget* glViewCreate(QWidget* parent, GlViewHooks hooks) { return new HookedGlView(parent, std::move(hooks)); }

// The cast is unchecked, so the view must come from glViewCreate().
void glViewMakeCurrent(QWidget* view) { static_cast<HookedGlView*>(view)->makeCurrent(); }

void glViewDoneCurrent(QWidget* view) { static_cast<HookedGlView*>(view)->doneCurrent(); }

}  // namespace

}  // namespace kestu

// Exported with C linkage so that its name equals kGlViewModuleName.
extern "C" __attribute__((visibility("default"))) const kestu::GlViewModule* kestu_gl_view_module()
{
    using namespace kestu;
    // Static, so the returned pointer outlives the call.
    static const GlViewModule table{&glViewCreate, &glViewMakeCurrent, &glViewDoneCurrent};
    return &table;
}
