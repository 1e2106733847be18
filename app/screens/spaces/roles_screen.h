// The custom roles of a space: the list, each role's page with its powers and
// holders, giving and taking a role away; and the sheet that creates or edits
// a role (name, colour, preset, powers, delete).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/protocol/space.h"
#include "kestu.pb.h"

class QVBoxLayout;

namespace kestu {

class AppLocalizations;
class InsetField;

// "#" and the id for a holder who is no longer among the members.
QString holderLabel(std::uint64_t userId, const std::vector<User>& members);
// The count of holders, then " · " and the labels of the powers the kind
// offers when the role has any power at all.
QString roleSubtitle(const AppLocalizations& strings, const Role& role, std::string_view kind);

class RoleSheet;

class RolesScreen : public QWidget {
    Q_OBJECT
public:
    RolesScreen(const Chat& space, std::vector<User> members, std::map<std::uint64_t, QString> memberRoles,
                QWidget* parent = nullptr);
    ~RolesScreen() override;

    const std::optional<RolesResponse>& roles() const { return _roles; }
    bool failed() const { return _failed; }
    std::optional<std::uint64_t> openRole() const { return _open; }
    void openRolePage(std::optional<std::uint64_t> roleId);
    bool mayManage() const { return mayManageRoles(_roles ? &*_roles : nullptr); }

    QCoro::Task<void> load();
    void retry();
    QCoro::Task<void> grant(std::uint64_t roleId, std::uint64_t userId, bool held);
    // Opens the sheet for a role, or for a new one without.
    QCoro::Task<void> edit(std::optional<Role> role);

private:
    // Keeps the gates on what the server says one may do now.
    void followPowers();
    void rebuild();
    void addList();
    void addRolePage(const Role& role);

    Chat _space;
    std::vector<User> _members;
    std::map<std::uint64_t, QString> _memberRoles;
    std::optional<RolesResponse> _roles;
    bool _failed = false;
    std::optional<std::uint64_t> _open;
    Subscription _pushed;
    std::uint64_t _asked = 0;
    QPointer<RoleSheet> _sheet;
    QVBoxLayout* _column = nullptr;
};

// Edits one role, or makes a new one; ends with the roles as the server then
// holds them, or none when dismissed.
class RoleSheet : public QWidget {
    Q_OBJECT
public:
    RoleSheet(const Chat& space, std::optional<Role> role, PowerList myPowers, QWidget* parent = nullptr);
    ~RoleSheet() override;

    void setOnDone(std::function<void(std::optional<RolesResponse>)> onDone) { _onDone = std::move(onDone); }

    QString name() const;
    void setName(const QString& name);
    const std::set<std::string>& powers() const { return _powers; }
    std::uint32_t color() const { return _color; }
    bool isBusy() const { return _busy; }
    std::optional<RolePreset> preset() const;
    void applyPreset(RolePreset preset);
    // Whether the editor may switch the power now.
    bool mayToggle(Power power) const { return mayTogglePower(_myPowers, power, _busy); }
    // Switches a power the editor holds; others stay as they are.
    void setPower(Power power, bool on);
    // From the colour dialog: the alpha is dropped.
    void setColor(QColor chosen);
    // The editor's powers as the server holds them now.
    void setMyPowers(PowerList myPowers);
    // Closes the sheet as if cancelled.
    void dismiss();
    bool mayDone() const { return !_busy && !name().trimmed().isEmpty(); }

    QCoro::Task<void> save();
    QCoro::Task<void> remove();
    QCoro::Task<void> chooseColor();

private:
    QCoro::Task<void> run(QCoro::Task<RolesResponse> request, bool saving);
    void rebuild();
    PowerList powerList() const;

    Chat _space;
    std::optional<Role> _role;
    PowerList _myPowers;
    std::set<std::string> _powers;
    std::uint32_t _color = 0;
    bool _busy = false;
    QString _nameDraft;
    InsetField* _name = nullptr;
    QVBoxLayout* _column = nullptr;
    std::function<void(std::optional<RolesResponse>)> _onDone;
};

QCoro::Task<std::optional<RolesResponse>> showRoleSheet(QWidget* context, PowerList myPowers, std::optional<Role> role,
                                                        Chat space, QPointer<RoleSheet>* shown = nullptr);

}  // namespace kestu
