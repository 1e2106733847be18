// The signed-in user's music library: the ordered list of track attachments
// on the server. Every change is made on the server first and the whole list
// it answers replaces the local one; screens listen and redraw.
//
// Answers may arrive out of order, so each request takes a number when it
// starts, and an answer older than the last one applied is dropped: a slow
// load cannot undo a newer add or remove.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/value_notifier.h"
#include "kestu_media.pb.h"

namespace kestu {

class MusicLibrary : public ChangeNotifier {
    Q_OBJECT
public:
    static MusicLibrary& instance();
    // Tests: the next instance() makes a fresh library.
    static void reset();

    const std::vector<Attachment>& tracks() const { return _tracks; }
    bool loaded() const { return _loaded; }
    bool has(std::uint64_t id) const;

    // Loads the current user's library once; later calls for the same user
    // share that load. A new user empties the list at once.
    QCoro::Task<void> ensureLoaded();
    // Asks the server again; failures are silent.
    QCoro::Task<void> load();
    // Adds the tracks in their order; nothing is sent for none. Failures
    // reach the caller and leave the list as it was.
    QCoro::Task<void> add(std::vector<Attachment> tracks);
    QCoro::Task<void> remove(std::uint64_t id);

    // Scenes: a list shown without a server.
    void showForScene(std::vector<Attachment> tracks) { apply(++_lastTicket, std::move(tracks)); }

private:
    // Applies an answer unless a newer one was applied already.
    void apply(std::uint64_t ticket, std::vector<Attachment> tracks);

    std::vector<Attachment> _tracks;
    bool _loaded = false;
    std::optional<Future<bool>> _loading;
    std::optional<std::uint64_t> _userId;
    std::uint64_t _lastTicket = 0;
    std::uint64_t _appliedTicket = 0;
};

}  // namespace kestu
