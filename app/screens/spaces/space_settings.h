// The settings of a space for those who run it: the way to its roles and
// bans, what every member may do and who may invite (the author's), the
// voice switches, and the welcome text or the planning defaults of a work
// space.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QStringList>
#include <QtCore/QTime>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/protocol/space.h"
#include "kestu_chat.pb.h"
#include "kestu_space.pb.h"

class QVBoxLayout;

namespace kestu {

class InsetField;

// The roles chosen in a "who sees new items" value ("roles:" and ids), in
// their order; parts that are no number are skipped. Any other value: none.
std::vector<std::uint64_t> seeByRoles(std::string_view value);
// The value after toggling one role: a new id goes last; none left is "all".
std::string seeByToggled(std::string_view value, std::uint64_t roleId);
// The member powers after switching one: all eight walked in canonical
// order, the switched one as asked, the others as they are.
QStringList memberPowersToggled(const PowerList& current, Power power, bool on);

class SpaceSettingsScreen : public QWidget {
    Q_OBJECT
public:
    using Change = std::function<void(SpaceConfig&)>;
    // Asks for a time under a title, starting at `start`; none when dismissed.
    using TimePicker = std::function<QCoro::Task<std::optional<QTime>>(QWidget* context, QString title, QTime start)>;

    SpaceSettingsScreen(const Chat& space, QString myRole, std::function<void()> onRoles,
                        std::function<void(QString title, QWidget* screen)> onPush, QWidget* parent = nullptr);
    ~SpaceSettingsScreen() override;

    // The picker of both halves of the working hours; tests give their own.
    static TimePicker& timePicker();

    const Chat& space() const { return _space; }
    const std::optional<SpaceConfig>& config() const { return _config; }
    bool isBusy() const { return _busy; }
    bool isLoaded() const { return _config.has_value(); }

    bool isAuthor() const { return _myRole == QLatin1String("author"); }
    const QString& myRole() const { return _myRole; }
    bool mayConfigure() const;
    bool mayBan() const;

    // Shown at once and sent; changes go out one after another, each on top
    // of what the server last confirmed, and a refused one is taken back
    // alone. Nothing happens before the configuration is loaded.
    QCoro::Task<void> configure(Change change);
    // The invite policy (empty: unchanged) and the member powers (none:
    // unchanged); shown once the server answers.
    QCoro::Task<void> save(QString invitePolicy, std::optional<QStringList> memberPowers);
    QCoro::Task<void> togglePower(Power power, bool on);
    // Asks for the start and then the end of the working day.
    QCoro::Task<void> editHours();
    void saveWelcome();

private:
    QCoro::Task<void> load();
    // Keeps the gates on what the server says one may do now.
    void followPowers();
    QCoro::Task<void> reloadPowers();
    QCoro::Task<void> sendChanges();
    void rebuild();
    void addNavigation();
    void addMemberSections();
    void addVoiceSection();
    void addWorkSections();
    void addWelcomeSection();

    Chat _space;
    QString _myRole;
    std::function<void()> _onRoles;
    std::function<void(QString, QWidget*)> _onPush;
    bool _busy = false;
    std::optional<SpaceConfig> _config;
    // What the server last stored, and the changes not yet answered.
    SpaceConfig _confirmed;
    std::deque<Change> _pending;
    bool _sending = false;
    PowerList _myPowers;
    std::uint64_t _powersAsked = 0;
    std::vector<Role> _roles;
    QString _welcomeDraft;
    InsetField* _welcome = nullptr;
    QVBoxLayout* _column = nullptr;
};

}  // namespace kestu
