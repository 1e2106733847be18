// The small question the chat asks before a step on messages: a title and
// two actions, Cancel in the subtext colour and the action in its own colour,
// on the skin's surface colour. Dismissing it counts as no.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <QCoro/QCoroTask>

class QWidget;

namespace kestu {

struct MessageConfirmText {
    QString title;
    QString body;  // may be empty
    QString action;
    QColor actionColor;
};

QCoro::Task<bool> askMessageConfirm(QWidget* context, MessageConfirmText text);

// The question open over `window` now, if any (tests and scenes).
QWidget* openMessageConfirmOf(QWidget* window);

}  // namespace kestu
