// The root of everything on screen: KestuApp (theme and language for the whole
// window) around the bootstrap, which shows the splash screen until the stored
// session is resumed or refused, then the main shell.
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class QStackedLayout;

namespace kestu {

// Builds the main shell; `signedIn` opens it on its home pages, otherwise on
// its sign-in mode. The shell registers itself here.
using ShellFactory = std::function<QWidget*(bool signedIn)>;
void setShellFactory(ShellFactory factory);

// Stores that belong to one account and are emptied when the account
// changes (the bell, stories, order attention, installed apps ...); each
// registers its reset here.
void addAccountStoreReset(std::function<void()> reset);

// Shows the splash screen while Session.tryResume runs, then the shell; and
// again, with a fresh shell, after every change of the session's account
// generation.
class Bootstrap : public QWidget {
    Q_OBJECT
public:
    explicit Bootstrap(QWidget* parent = nullptr);
    ~Bootstrap() override;

    // What shows now: the splash screen or the shell.
    QWidget* current() const;
    bool showsSplash() const;
    int reopenCount() const { return _reopen; }

Q_SIGNALS:
    // The shell replaced the splash screen; `signedIn` as given to the shell.
    void shellShown(bool signedIn);

private:
    void start();
    QCoro::Task<void> resume(int reopen);
    void showShell(bool signedIn);

    QStackedLayout* _stack;
    QWidget* _splash = nullptr;
    QWidget* _shell = nullptr;
    int _reopen = 0;
};

// Follows the application's lifecycle: the connection's foreground flag, and,
// while someone is signed in, the foreground report and the liveness probe on
// return.
class PresenceReporter : public QObject {
    Q_OBJECT
public:
    explicit PresenceReporter(QObject* parent = nullptr);

    void onStateChanged(Qt::ApplicationState state);
};

// The root view: the whole window's theme and language, the bootstrap inside.
class KestuApp : public QWidget {
    Q_OBJECT
public:
    explicit KestuApp(QWidget* parent = nullptr);

    Bootstrap* bootstrap() const { return _bootstrap; }

private:
    void applyTheme();

    Bootstrap* _bootstrap;
};

}  // namespace kestu
