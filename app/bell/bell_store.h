// The activity bell's inbox: the notices the server keeps for the signed-in
// user (comments, likes, follows, reviews, orders, presentation invitations,
// message requests). One app-wide store, `bell()`, loads the list, reloads it
// when the server announces a notice or the connection comes back, hides the
// groups the user muted and tells the server what was seen or dismissed.
//
// The muted groups live in the preference "kestu.bell.muted" (a list of group
// names); the notices live in memory only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "kestu_moderation.pb.h"

namespace kestu {

class ApiService;

enum class BellGroup { comments, replies, likes, follows, reviews, orders, presentations };

// Every group, in declaration order.
inline constexpr BellGroup kBellGroups[] = {BellGroup::comments, BellGroup::replies,      BellGroup::likes,
                                            BellGroup::follows,  BellGroup::reviews,      BellGroup::orders,
                                            BellGroup::presentations};

// "comments", "replies", ... as stored in the preference.
QString bellGroupName(BellGroup group);
std::optional<BellGroup> bellGroupNamed(QStringView name);

class BellStore : public QObject {
    Q_OBJECT
public:
    static inline const QString mutedKey = QStringLiteral("kestu.bell.muted");

    explicit BellStore(QObject* parent = nullptr);
    ~BellStore() override;

    // The group of a notice kind; kinds the bell does not list count as
    // orders.
    static BellGroup groupOf(QStringView kind);

    // Connects to the session's server connection and reads the muted
    // groups; a second call does nothing.
    void start();
    bool started() const { return _started; }
    // Replaces the list with the server's. Only the latest refresh lands, and
    // only for the user who was signed in when it began.
    QCoro::Task<void> refresh();
    // Empties the list (sign-out, another account); replies of refreshes
    // begun before are dropped.
    void reset();
    // The sheet was closed: everything is seen.
    void closed();
    void dismiss(const Notice& notice);
    // Removes every notice but the pending message requests.
    void clear();
    void setMuted(BellGroup group, bool muted);

    // Puts a list in place as a reply would (tools).
    void replace(std::vector<Notice> notices);

    const std::vector<Notice>& notices() const { return _notices; }
    const std::vector<BellGroup>& muted() const { return _muted; }
    bool isMuted(BellGroup group) const;
    std::vector<Notice> visible() const;
    int unseen() const;

Q_SIGNALS:
    void changed();

private:
    void loadMuted();
    void attach(ApiService& api);

    std::vector<Notice> _notices;
    std::vector<BellGroup> _muted;
    bool _started = false;
    std::uint64_t _generation = 0;
    Subscription _arrivals;
    QObject* _socketWatch = nullptr;
};

// The app's one store, made on first use.
BellStore& bell();
// Drops the app's store (tests): the next `bell()` makes a fresh one.
void resetBell();

}  // namespace kestu
