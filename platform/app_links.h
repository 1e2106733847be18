// Links given to the running program: the one it was started with and those
// a later start hands over. The link handling of the application listens here.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace kestu::platform {

class AppLinks : public QObject {
    Q_OBJECT
public:
    // The link the program was started with, if any.
    QString initialLink() const { return _initial; }
    void setInitialLink(const QString& link) { _initial = link; }

    // A link that arrived while running.
    void deliver(const QString& link) { Q_EMIT received(link); }

Q_SIGNALS:
    void received(const QString& link);

private:
    QString _initial;
};

AppLinks& appLinks();

}  // namespace kestu::platform
