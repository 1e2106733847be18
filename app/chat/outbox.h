// An account's unsent messages on disk, so that they survive a restart: one
// preference value per user, "kestu.outbox.<user id>", holds the compact JSON
// list of entries, and the folder "outbox" in the application-support folder
// holds copies of attachment bytes. The send queues record an entry as soon as
// a message is made, store the attachment id once uploaded, clear the entry
// when the server has echoed the message (or the user removed it) and read the
// entries back after sign-in.
//
// Every change, for every user and sign-out's clearing included, is one whole
// load-change-store step run to its end on the UI thread before the call
// returns, so the steps form one chain and never interleave. Each step is
// written to disk at once (atomically, through the preference store): a kill at
// any moment leaves either the list before the step or the list after it.
// Client ids exceed 2^53 and are kept as exact 64-bit integers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json_fwd.hpp>

namespace kestu {

struct OutboxEntry {
    std::uint64_t chatId = 0;
    std::uint64_t clientId = 0;
    QString text;
    std::uint64_t replyTo = 0;
    bool silent = false;
    bool whenOnline = false;     // always written false
    std::int64_t createdAt = 0;  // whole seconds since the epoch; 0 never expires
    QString file;                // full path of the attachment's file, "" for a text
    bool ownsFile = false;       // the file is the outbox's own copy
    QString mime;
    QString filename;
    std::int64_t durationSeconds = 0;
    std::uint64_t attachmentId = 0;
    QString groupId;
    bool skipEncode = false;
    bool suppressNoise = false;

    bool isAttachment() const { return !file.isEmpty() || attachmentId != 0; }

    // A text entry has the first seven keys only; an attachment all sixteen.
    nlohmann::ordered_json toJson() const;
    // None for anything but an object with "chatId" and "clientId" numbers
    // and every other key of its own type (or missing or null).
    static std::optional<OutboxEntry> fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const OutboxEntry&, const OutboxEntry&) = default;
};

class Outbox {
public:
    static constexpr int kMaxEntries = 200;
    static constexpr std::int64_t kLifetimeSeconds = 604'800;  // 7 days

    static QString keyFor(std::uint64_t userId);
    // The folder of the held copies.
    static QString folder();

    // The user's live entries, oldest first. `nowSeconds` for tests.
    static std::vector<OutboxEntry> load(std::uint64_t userId, std::optional<std::int64_t> nowSeconds = {});

    // Each of these is one step of the chain; true when it reached the disk.
    // Adds the entry at the end, replacing one with the same client id.
    static bool record(std::uint64_t userId, const OutboxEntry& entry);
    // Removes the entry and deletes its owned file.
    static bool clear(std::uint64_t userId, std::uint64_t clientId);
    static bool noteUploaded(std::uint64_t userId, std::uint64_t clientId, std::uint64_t attachmentId);
    // Deletes every owned file of the user's entries and removes the key.
    static bool clearAll(std::uint64_t userId);

    // Writes a held copy of attachment bytes (on a worker thread), on disk
    // before it completes; its path, or none when it could not be written.
    static QCoro::Task<std::optional<QString>> holdBytes(std::uint64_t clientId, QByteArray bytes, QString filename);
    // The name of a held copy: the client id, and the file name's extension
    // when that is 1 to 8 letters or digits after a dot that does not begin
    // the name. Anything else gives no extension, so no name leaves the folder.
    static QString heldName(std::uint64_t clientId, const QString& filename);

    // The entry of a text message, made now.
    static OutboxEntry entryFor(std::uint64_t chatId, std::uint64_t clientId, std::optional<std::uint64_t> replyTo,
                                bool silent, const QString& text);

    // Whole seconds since the epoch, as entries are stamped.
    static std::int64_t nowSeconds();

private:
    static bool mutate(std::uint64_t userId, const std::function<void(std::vector<OutboxEntry>&)>& change);
    static void dropFile(const OutboxEntry& entry);
};

}  // namespace kestu
