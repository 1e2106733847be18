// The post recorder sheet over a plain window: ready for a sound, ready for a
// video, and the failure under the timer (--state phase=audio|video|failed).
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "app/studio/post_recorder.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

QWidget* buildPostRecorder(const SceneOptions&) { return new Board; }

void preparePostRecorder(QWidget* widget, const SceneOptions& options)
{
    QApplication::processEvents();
    PostRecorder* sheet = openPostRecorder(widget, true);
    const QString phase = options.state.value(QStringLiteral("phase"));
    if (phase == QLatin1String("video") || phase == QLatin1String("failed"))
        sheet->selectMode(true);
    QApplication::processEvents();
    if (phase == QLatin1String("failed")) {
        // No camera capture can start here: the press ends in the failure text.
        qputenv("PATH", QByteArray("/nonexistent"));
        sheet->pressRecord();
    }
    // Past the segments' slide.
    QEventLoop wait;
    QTimer::singleShot(400, &wait, &QEventLoop::quit);
    wait.exec();
}

}  // namespace

KESTU_SCENE(QStringLiteral("post-recorder"),
            {QStringLiteral("the post recorder sheet; --state phase=audio|video|failed"), QSize(420, 800),
             buildPostRecorder, preparePostRecorder});

}  // namespace kestu::screenshot
