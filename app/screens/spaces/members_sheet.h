// The members of a chat or space in a sheet: adding people, invite links,
// sorting by name or role, each member's row with its built-in role and
// custom roles, and the actions on a member (another role, removal, a ban,
// custom roles); and leaving. Every action waits for the server; the sheet
// changes its copy only when the server took it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "kestu.pb.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

class ChoiceChip;
class SpaceText;
class UserPicker;

// The order of the sheet's list: by display name, or by rank (author,
// redactor, holder of a custom role, anyone else) and then name. The keys
// are made once per call.
std::vector<const User*> sortedMembers(const std::vector<User>& members,
                                       const std::map<std::uint64_t, QString>& roles,
                                       const RolesResponse* custom, bool byRole);

// "1 member", otherwise the number and " members"; fixed English in every
// language.
QString membersTitle(std::size_t count);

class MembersSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kListMaxHeight = 320;

    MembersSheet(const Chat& chat, std::vector<User> members, QString myRole,
                 std::map<std::uint64_t, QString> memberRoles, QWidget* parent = nullptr);
    ~MembersSheet() override;

    // Called once the user left the chat (true) or the sheet is to close.
    void setOnClose(std::function<void(bool left)> onClose) { _onClose = std::move(onClose); }

    const std::vector<User>& members() const { return _members; }
    const std::map<std::uint64_t, QString>& roles() const { return _roles; }
    const std::optional<QString>& error() const { return _error; }
    bool isBusy() const { return _busy; }
    bool byRole() const { return _byRole; }
    void setByRole(bool byRole);
    bool oneShot() const { return _oneShot; }
    void setOneShot(bool oneShot);
    const std::optional<QString>& inviteLink() const { return _link; }
    const std::optional<RolesResponse>& customRoles() const { return _custom; }

    // Kept until the sort, the members or the roles change.
    const std::vector<const User*>& sorted();
    // The custom roles a member holds, in the roles' order.
    std::vector<const Role*> richOf(std::uint64_t userId) const;

    bool showsPicker() const;
    bool showsInvite() const;
    bool showsSortChips() const { return _members.size() > 2; }
    bool showsLeave() const;
    bool mayBan() const;
    // The rows made so far: only those near the visible part of the list.
    std::vector<QWidget*> madeRows() const;

    QCoro::Task<void> addFound(SearchResult found);
    QCoro::Task<void> setRole(std::uint64_t userId, QString role);
    QCoro::Task<void> remove(std::uint64_t userId);
    // Asks for the reason first; cancelled, nothing is sent.
    QCoro::Task<void> ban(std::uint64_t userId);
    QCoro::Task<void> setCustomRole(std::uint64_t userId, std::uint64_t roleId, bool held);
    QCoro::Task<void> mintInvite();
    QCoro::Task<void> leave();
    // The custom roles of one member, as ticks.
    void pickRoles(std::uint64_t userId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The custom roles or one's powers over them changed.
    void customRolesChanged();

private:
    QCoro::Task<void> loadCustomRoles();
    // Keeps the sheet on the roles and powers the server holds now.
    void followPlaces();
    void dropQuestionsWithoutPower();
    // Runs an action with the busy flag; a refusal becomes the error text.
    QCoro::Task<bool> guarded(QCoro::Task<void> action);
    // The order is made again; with `roles`, each member's custom roles too.
    void changed(bool roles);
    void rebuild();
    // The title, the chips and the rows after the members, their roles or
    // the order changed; the rest of the frame stays.
    void refreshRows();
    void placeRows();
    // Gives a row (made or reused) the member it shows, with its actions.
    void showRow(QWidget* row, const User& user);
    void dropMember(std::uint64_t userId);
    // The members were added to or taken from.
    void membersMoved();

    Chat _chat;
    std::vector<User> _members;
    QString _myRole;
    std::map<std::uint64_t, QString> _roles;
    std::optional<QString> _error;
    bool _busy = false;
    bool _oneShot = true;
    std::optional<RolesResponse> _custom;
    // Who holds custom roles, by user id: each holder's place in _heldRoles,
    // where their roles stand in the roles' order.
    struct HeldRange {
        std::uint64_t userId;
        std::uint32_t begin;
        std::uint32_t end;
    };
    std::vector<HeldRange> _heldBy;
    std::vector<const Role*> _heldRoles;
    bool _byRole = false;
    std::optional<QString> _link;
    std::optional<std::vector<const User*>> _sorted;
    // The members' places in name order, kept until the members change.
    std::optional<std::vector<std::uint32_t>> _nameOrder;
    std::uint64_t _membersVersion = 0;
    std::uint64_t _pickerExcludes = ~std::uint64_t(0);
    std::function<void(bool)> _onClose;
    Subscription _roleUpdates;
    std::uint64_t _rolesAsked = 0;
    QPointer<QWidget> _banQuestion;
    std::uint64_t _me = 0;

    QVBoxLayout* _column = nullptr;
    UserPicker* _picker = nullptr;
    SpaceText* _title = nullptr;
    ChoiceChip* _byName = nullptr;
    ChoiceChip* _byRank = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    std::map<std::size_t, QWidget*> _rows;
    // Rows not placed: kept hidden for the next order or scroll.
    std::vector<QWidget*> _spare;
};

// Opens the sheet over the window of `context`; true when the user left.
QCoro::Task<bool> showMembersSheet(QWidget* context, Chat chat, std::vector<User> members, QString myRole,
                                   std::map<std::uint64_t, QString> memberRoles);

}  // namespace kestu
