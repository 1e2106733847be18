// A bottom sheet that offers a list of workspace things to pick one from:
// the pages a link can point to, the templates a page can start from.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/widgets/icons.h"

class QWidget;

namespace kestu {

struct WorkPickRow {
    Icon icon;
    QString title;
    QString detail;        // a second, muted line; empty: none
    bool accentIcon = false;
};

struct WorkPickSheetText {
    QString heading;  // a bold title with a drag handle above it
    QString caption;  // a small muted first line
    QString empty;    // shown when there are no rows
};

// The sheet's texts and rows are asked again on a language change. The index
// of the tapped row; none when dismissed.
QCoro::Task<std::optional<int>> pickWorkRow(QWidget* context, QString name,
                                            std::function<WorkPickSheetText()> text,
                                            std::function<std::vector<WorkPickRow>()> rows);

}  // namespace kestu
