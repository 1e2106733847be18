// The two questions the board's toolbar asks: the filter sheet (people,
// importance, tags, Clear) and the column setup (hide columns here; those who
// arrange the board also reorder and add them). Each works on its own copy
// and gives nothing back until its Apply or Save.
#pragma once

#include <optional>
#include <set>
#include <vector>

#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/screens/work/board/work_filter.h"
#include "kestu_auth.pb.h"

class QWidget;

namespace kestu {

QCoro::Task<std::optional<WorkFilter>> showWorkFilterSheet(QWidget* context, WorkFilter filter,
                                                           std::vector<User> members, QStringList tags);

struct BoardSetupAnswer {
    QStringList order;
    std::set<QString> hidden;
};

// Most columns a board holds, and the longest name one may have.
inline constexpr int kBoardColumnsAtMost = 40;
inline constexpr int kBoardNameAtMost = 48;

// Why a new column name is refused: it holds a comma or is already there,
// letter case aside; empty when it may be added.
bool boardNameTaken(const QString& name, const QStringList& order);

QCoro::Task<std::optional<BoardSetupAnswer>> showBoardSetup(QWidget* context, QStringList columns,
                                                            std::set<QString> hidden, bool mayArrange);

}  // namespace kestu
