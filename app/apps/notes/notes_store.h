// The user's notes: one list, stored as one synchronised value of the
// "notes" namespace (millisecond stamps), newest first.
//
// A pull replaces the whole value, so every change made here is also kept
// beside the list, unsent, until a pulled list shows it: a newer list from
// another device then gets those changes applied on top instead of wiping
// them (the later `updatedAt` wins; deletions travel too).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

namespace kestu {

struct Note {
    QString id;           // creation time in microseconds since the epoch
    QString text;         // block markup
    QDateTime updatedAt;  // local time

    nlohmann::ordered_json toJson() const;
    // None unless "id" and "text" are texts; an unreadable "updatedAt" is `now`.
    static std::optional<Note> fromJson(const nlohmann::json& value, const QDateTime& now);

    bool operator==(const Note& other) const = default;
};

using NoteList = std::vector<Note>;

// A change made on this device and not yet seen in a pulled list: the note
// as it now is, or none when it was deleted at `atMs`.
struct NoteChange {
    QString id;
    std::optional<Note> note;
    qint64 atMs = 0;  // epoch milliseconds of the change

    bool operator==(const NoteChange& other) const = default;
};

// The first block with text that is not a divider or media, trimmed;
// "Empty note" without one.
QString noteTitle(const Note& note);
// "HH:MM" on the day of `now`, else "DD.MM.YYYY".
QString noteTimeText(const QDateTime& updatedAt, const QDateTime& now);

// The stored text as notes, newest first: anything unreadable gives an empty
// list, bad notes are dropped.
NoteList parseNotes(const QString& stored, const QDateTime& now);
QString encodeNotes(const NoteList& notes);

std::vector<NoteChange> parseNoteChanges(const QString& stored);
QString encodeNoteChanges(const std::vector<NoteChange>& changes);
// Adds `change`, replacing an earlier one of the same note.
void recordNoteChange(std::vector<NoteChange>& changes, NoteChange change);

struct NoteMerge {
    NoteList notes;                  // newest first
    std::vector<NoteChange> unseen;  // the changes the pulled list did not show yet
};
// Applies this device's changes onto a pulled list. A note changed on both
// sides keeps the later `updatedAt`; a note deleted here stays deleted
// unless it was changed there after the deletion.
NoteMerge mergeNoteChanges(const NoteList& pulled, const std::vector<NoteChange>& changes);

class NotesStore {
public:
    // The user's key ("notes." + id); empty while nobody is signed in.
    static QString key();
    // Reads the list, moving the old preference value over once.
    static QCoro::Task<NoteList> load();
    // Stores the list (stamped and sent), and the changes it carries beside
    // it until a pull shows them. Encoded off the UI thread.
    static QCoro::Task<void> save(std::shared_ptr<const NoteList> notes, std::vector<NoteChange> changes);
    // Pulls the namespace; when a newer list came, applies the changes still
    // unseen onto it. The stored list when it changed, else none.
    static QCoro::Task<std::optional<NoteList>> sync();
};

}  // namespace kestu
