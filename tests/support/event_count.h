// Counts the events of one kind an object receives, through an event
// filter installed on it; every event goes on as before.
#pragma once

#include <QtCore/QEvent>
#include <QtCore/QObject>

namespace kestu::tests {

struct EventCount : QObject {
    explicit EventCount(QEvent::Type kind)
        : kind(kind)
    {
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == kind;
        return false;
    }

    QEvent::Type kind;
    int count = 0;
};

}  // namespace kestu::tests
