// The start-up sequence of the application: from the moment the program hands
// over to the first frame of the root view.
#pragma once

#include <functional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

class QWidget;

namespace kestu {

// One step of the sequence. Every step is guarded: a step that fails is
// logged ("startup: <name> failed: ...") and the sequence goes on with
// defaults, so a broken preference never leaves the user without a window.
struct StartupStep {
    QString name;
    std::function<QCoro::Task<void>()> run;
};

// What the program gives the application: the command-line arguments and
// its window.
struct HostHooks {
    QStringList arguments;
    // Puts the root view into the main window and shows it.
    std::function<void(QWidget* root)> showRoot;
    // Brings the main window to the front (a later start asked for it).
    std::function<void()> bringToFront;
    // Ends the process with this exit code once the event loop runs.
    std::function<void(int code)> quit;
    // A deep link handed over by a later start.
    std::function<void(const QString& link)> onLink;
    // The root view's first frame is drawn (called once, on a later turn).
    std::function<void()> firstFrameDrawn;
};

class Startup {
public:
    // The largest total size of decoded pictures the image cache keeps.
    static constexpr qint64 kImageCacheBudget = 64 * 1024 * 1024;

    explicit Startup(HostHooks host);

    // The steps in their fixed order.
    std::vector<StartupStep> steps();

    // Runs `steps` one after another. Completes once the root view is shown,
    // or once this copy has handed over to a running one and asked to quit.
    QCoro::Task<void> run(std::vector<StartupStep> steps);

    // Whether this copy goes on (false: another copy runs; the host quits).
    bool goesOn() const { return _goesOn; }
    QWidget* root() const { return _root; }
    // The names of the steps that failed, in order.
    const QStringList& failures() const { return _failures; }

private:
    QCoro::Task<void> claimInstance();
    QCoro::Task<void> showRoot();
    void installErrorReporting();

    HostHooks _host;
    bool _goesOn = true;
    QWidget* _root = nullptr;
    QStringList _failures;
};

// `main` of the application: builds the steps and runs them.
QCoro::Task<void> appMain(HostHooks host);

}  // namespace kestu
