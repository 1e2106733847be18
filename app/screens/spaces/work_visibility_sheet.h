// Who sees a workspace item (here: a room of a space): every member, or only
// the holders of one of the space's roles.
#pragma once

#include <cstdint>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

class QWidget;

namespace kestu {

struct WorkVisibilityOptions {
    QString editBy = QStringLiteral("creator");
    QString openBy = QStringLiteral("all");
};

// Completes true when a changed rule was saved; false when dismissed, when
// the rule picked is the current one, or when the server refused (a toast
// says why).
QCoro::Task<bool> showWorkVisibilitySheet(QWidget* context, std::uint64_t spaceId, std::uint64_t itemId, QString kind,
                                          QString seeBy, WorkVisibilityOptions options = {});

}  // namespace kestu
