// Who besides an item's owner may change it: every editor of the board, the
// holders of chosen roles, or nobody. The dialog edits that rule on working
// values; Save hands the new rule back.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/widgets/window_modal.h"

namespace kestu {

class WorkRuleChips;

// The role ids a "roles:" rule names, in its order; none for other rules.
std::vector<std::string> canvasRuleRoleIds(const std::string& rule);
// "all" with the switch on, "creator" without a role, else "roles:" and the ids.
std::string canvasForeignRule(bool all, const std::vector<std::string>& roleIds);

struct CanvasRoleChoice {
    std::string id;  // decimal
    QString name;
};

class CanvasPermissionsDialog : public WindowModal {
    Q_OBJECT
public:
    enum Answer { cancelled = -1, saved = 1 };
    CanvasPermissionsDialog(QWidget* window, std::vector<CanvasRoleChoice> roles, const std::string& rule);
    std::string rule() const { return canvasForeignRule(_all, _chosen); }
    // What a tap on the switch or a chip does.
    void setAll(bool all);
    void toggleRole(const std::string& id);

private:
    void fill();

    std::vector<CanvasRoleChoice> _roles;
    std::vector<std::string> _chosen;
    bool _all;
    QWidget* _content = nullptr;
};

// Shows the dialog; the new rule on Save, none otherwise.
QCoro::Task<std::optional<std::string>> editCanvasPermissions(QWidget* context, std::vector<CanvasRoleChoice> roles,
                                                              std::string rule);

}  // namespace kestu
