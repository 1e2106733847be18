// Who is online: for every user the client has heard about, whether the
// server last reported them online and when they were last seen, turned into
// the short line under a chat title. Fed by presence pushes and queries;
// emptied when the open account changes.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace kestu {

class AppLocalizations;
class Presence;

class PresenceStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Records one report and tells the listeners.
    void apply(const Presence& presence);
    // Records each report of a list (any range of Presence) in order and
    // tells the listeners once.
    template <class List>
    void applyAll(const List& list)
    {
        for (const auto& presence : list)
            applyOne(presence);
        Q_EMIT changed();
    }
    // Forgets everything and tells the listeners.
    void clear();

    // False for a user never reported.
    bool isOnline(std::int64_t userId) const;
    // Seconds since the Unix epoch; 0 for a user never reported.
    std::int64_t lastSeen(std::int64_t userId) const;

    // "online", "last seen 5m ago", ... or "" when the time is unknown.
    // `nowMs`: the wall-clock time to count from (default: now).
    QString describe(const AppLocalizations& strings, std::int64_t userId,
                     std::optional<std::int64_t> nowMs = std::nullopt) const;

Q_SIGNALS:
    void changed();

private:
    void applyOne(const Presence& presence);

    std::unordered_map<std::int64_t, bool> _online;
    std::unordered_map<std::int64_t, std::int64_t> _lastSeen;
};

// The application's store, created on first use and kept for the process.
PresenceStore& presenceStore();

}  // namespace kestu
