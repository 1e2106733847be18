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

// A file the user picked: where it is and the name the upload carries.
struct PickedAudio {
    QString path;  // empty: not a local file
    QString name;
};

// Turns an audio file into a stored track: its tags give the title, artist
// and length unless `title` or `artist` are given (an empty text counts as
// given); an embedded cover becomes the track's thumbnail when it can.
// Fails when the file cannot be read or the upload is refused.
QCoro::Task<Attachment> uploadTrack(QString path, QString fileName, std::optional<QString> title = std::nullopt,
                                    std::optional<QString> artist = std::nullopt);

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

    // The platform picker for several audio files (tests set their own).
    using AudioPicker = std::function<QCoro::Task<std::vector<PickedAudio>>()>;
    static AudioPicker& audioPicker();
    // Uploads the picked files one by one, telling (index, count) before
    // each, and adds them to the library in one request; returns how many.
    // When one upload fails, those already stored are still added (in one
    // request) before the failure is passed on, so a retry does not store
    // them twice.
    QCoro::Task<int> uploadPicked(std::function<void(int, int)> onProgress);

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
