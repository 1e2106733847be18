// The centred question over the window that the chat menu and the link roads
// ask before a step that cannot be taken back.
#pragma once

#include <optional>

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtGui/QColor>

class QWidget;

namespace kestu {

struct ConfirmCardText {
    QString objectName;  // the overlay's, for tests and accessibility
    QString title;
    QString body;  // shown as plain text, wrapped
    QString action;
    QString actionName;  // the action button's object name
    QColor actionColor;
    QColor cancelColor;
};

// True when the action is tapped; false on Cancel or a click outside the card.
QCoro::Task<bool> askConfirmCard(QWidget* window, ConfirmCardText text);
// True for the action, false for the declining button (`decline`, or Cancel
// when empty), none for a click outside the card: for questions where closing
// is not the same as "no".
QCoro::Task<std::optional<bool>> askConfirmCardAnswer(QWidget* window, ConfirmCardText text, QString decline = {});

}  // namespace kestu
