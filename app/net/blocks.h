// The users the signed-in user has blocked, kept in memory only: filled from
// the server after each sign-in, changed locally by blocking and unblocking,
// emptied when the account is left. Every change replaces the whole set and
// tells the listeners, so a reader holding a copy keeps a consistent
// snapshot.
#pragma once

#include <cstdint>

#include <QtCore/QSet>

#include <QCoro/QCoroTask>

#include "app/core/value_notifier.h"

namespace kestu {

class BlockedUserIds : public ChangeNotifier {
    Q_OBJECT
public:
    using ChangeNotifier::ChangeNotifier;

    const QSet<std::uint64_t>& value() const { return _ids; }
    // Replaces the set and notifies, also when nothing differs.
    void replace(QSet<std::uint64_t> ids);

private:
    QSet<std::uint64_t> _ids;
};

BlockedUserIds& blockedUserIds();

// Asks the server for the list and replaces the set; a failure, or an
// account change meanwhile, leaves the set as it was.
QCoro::Task<void> loadBlocks();
// After a block or unblock succeeded.
void rememberBlock(std::uint64_t userId, bool blocked);
bool isBlocked(std::uint64_t userId);
void clearBlocks();

}  // namespace kestu
