#include "app/apps/notes/notes_store.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QTimeZone>

#include <qcoro/qcorofuture.h>

#include "app/storage/app_storage.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/spaces/doc_blocks.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

const AppStorage& notesStorage()
{
    static const AppStorage storage(QStringLiteral("notes"));
    return storage;
}

// The changes not yet seen in a pulled list live beside the list, never sent.
QString changesKey()
{
    const User* user = session().user();
    return user ? QStringLiteral("changes.") + QString::number(user->id()) : QString();
}

QString legacyKey()
{
    const User* user = session().user();
    return user ? QStringLiteral("kestu.notes.") + QString::number(user->id()) : QString();
}

// Stored lists are read within limits: nesting past this is not a note list.
constexpr int kMaxDepth = 64;

// Whether brackets nest deeper than the limit anywhere outside strings.
bool nestsTooDeep(const QByteArray& bytes)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::optional<nlohmann::json> readJsonText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    if (nestsTooDeep(bytes))
        return std::nullopt;
    nlohmann::json value = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Local time without asking the system at every note: the offset from UTC
// is looked up once per hour of wall time (reading) or of UTC (writing), so
// a list of thousands is read and written in milliseconds. One per list.
class LocalOffsets {
public:
    // The wall time's offset in seconds.
    int ofWall(const QDate& date, int hour)
    {
        const qint64 key = date.toJulianDay() * 24 + hour;
        const auto it = _wall.find(key);
        if (it != _wall.end())
            return it->second;
        const int offset = QDateTime(date, QTime(hour, 30)).offsetFromUtc();
        return _wall.emplace(key, offset).first->second;
    }
    int ofUtc(qint64 utcMs)
    {
        const qint64 key = utcMs / 3'600'000 - (utcMs % 3'600'000 < 0);
        const auto it = _utc.find(key);
        if (it != _utc.end())
            return it->second;
        const int offset = QDateTime::fromMSecsSinceEpoch(key * 3'600'000 + 1'800'000).offsetFromUtc();
        return _utc.emplace(key, offset).first->second;
    }

private:
    std::unordered_map<qint64, int> _wall;
    std::unordered_map<qint64, int> _utc;
};

// The stored form: local wall time with milliseconds, no zone.
std::string stampText(const QDateTime& time, LocalOffsets& offsets)
{
    const qint64 utc = time.toMSecsSinceEpoch();
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(utc + qint64(offsets.ofUtc(utc)) * 1000, Qt::UTC);
    const QDate d = wall.date();
    const QTime t = wall.time();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second(), t.msec());
    return text;
}

// "yyyy-MM-ddTHH:mm:ss" with an optional fraction, as this app writes it,
// read by hand; none for any other form (Qt reads those). The time held is
// UTC, so comparing and sorting convert nothing.
std::optional<QDateTime> readPlainStamp(const std::string& t, LocalOffsets& offsets)
{
    auto digits = [&](std::size_t at, std::size_t count, int& out) {
        if (at + count > t.size())
            return false;
        out = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        !digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day) || !digits(11, 2, hour) ||
        !digits(14, 2, minute) || !digits(17, 2, second))
        return std::nullopt;
    int ms = 0;
    std::size_t at = 19;
    if (at < t.size() && t[at] == '.') {
        int scale = 100;
        for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, scale /= 10)
            ms += (t[at] - '0') * scale;
    }
    if (at != t.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC).addSecs(-offsets.ofWall(date, hour));
}

QDateTime readStamp(const std::string& text, LocalOffsets& offsets)
{
    if (const auto plain = readPlainStamp(text, offsets))
        return *plain;
    const QString s = QString::fromStdString(text);
    QDateTime time = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(s, Qt::ISODate);
    return time.isValid() ? time.toUTC() : QDateTime();
}

nlohmann::ordered_json noteJson(const Note& note, LocalOffsets& offsets)
{
    nlohmann::ordered_json object;
    object["id"] = note.id.toStdString();
    object["text"] = note.text.toStdString();
    object["updatedAt"] = stampText(note.updatedAt, offsets);
    return object;
}

std::optional<Note> noteOf(const nlohmann::json& value, const QDateTime& now, LocalOffsets& offsets)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = value.find("id");
    const auto text = value.find("text");
    if (id == value.end() || !id->is_string() || text == value.end() || !text->is_string())
        return std::nullopt;
    Note note{QString::fromStdString(id->get<std::string>()), QString::fromStdString(text->get<std::string>()), now};
    const auto updated = value.find("updatedAt");
    if (updated != value.end() && updated->is_string()) {
        const QDateTime stamp = readStamp(updated->get<std::string>(), offsets);
        if (stamp.isValid())
            note.updatedAt = stamp;
    }
    return note;
}

void sortNewestFirst(NoteList& notes)
{
    // Each time converted once, not at every comparison.
    std::vector<std::pair<qint64, std::size_t>> order;  // UTC milliseconds, index
    order.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        order.emplace_back(notes[i].updatedAt.toMSecsSinceEpoch(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    NoteList sorted;
    sorted.reserve(notes.size());
    for (const auto& [stamp, index] : order)
        sorted.push_back(std::move(notes[index]));
    notes = std::move(sorted);
}

// Bumped by every save: a sync that saw one meanwhile leaves the kept
// changes alone, and an older save's encoding is not written over a newer.
int& saveGeneration()
{
    static int generation = 0;
    return generation;
}

// A list held here meets a newer one written on another device: the changes
// kept beside it are applied onto that one, so neither side's notes are lost.
std::optional<QString> mergeHeldNotes(const QString& key, const QString&, const QString& theirs)
{
    const QString prefix = QStringLiteral("notes.");
    if (!key.startsWith(prefix))
        return std::nullopt;
    const QString keptAt = notesStorage().valueKey(QStringLiteral("changes.") + key.mid(prefix.size()));
    const std::vector<NoteChange> kept = parseNoteChanges(prefs().getString(keptAt).value_or(QString()));
    if (kept.empty())
        return std::nullopt;
    NoteMerge merge = mergeNoteChanges(parseNotes(theirs, QDateTime::currentDateTime()), kept);
    prefs().setString(keptAt, encodeNoteChanges(merge.unseen));
    if (merge.unseen.empty())
        return std::nullopt;  // their list shows every change made here
    return encodeNotes(merge.notes);
}

const bool kHeldNotesMerged = (AppStorage::setMerger(QStringLiteral("notes"), mergeHeldNotes), true);

}  // namespace

nlohmann::ordered_json Note::toJson() const
{
    LocalOffsets offsets;
    return noteJson(*this, offsets);
}

std::optional<Note> Note::fromJson(const nlohmann::json& value, const QDateTime& now)
{
    LocalOffsets offsets;
    return noteOf(value, now, offsets);
}

QString noteTitle(const Note& note)
{
    for (const DocBlock& block : parseDocBlocks(note.text, true)) {
        if (block.kind == DocKind::divider || block.kind == DocKind::media)
            continue;
        const QString title = block.text.trimmed();
        if (!title.isEmpty())
            return title;
    }
    return appStrings().notesEmptyOne();
}

QString noteTimeText(const QDateTime& updatedAt, const QDateTime& now)
{
    const QDateTime local = updatedAt.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm"));
    return local.toString(QStringLiteral("dd.MM.yyyy"));
}

namespace {

// Reads a stored list straight into notes, with no document in between: what
// a parse into a document and noteOf over each element keep, this keeps (a
// list of objects, each with a string id and text, a later key over an
// earlier one), in half the time for thousands of notes.
class NoteListReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit NoteListReader(const QDateTime& now)
        : _now(now)
    {
    }

    NoteList notes;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& value) override
    {
        if (_depth == 2) {
            if (std::optional<std::string>* field = current()) {
                *field = std::move(value);
                return true;
            }
        }
        return scalar();
    }
    bool start_object(std::size_t) override
    {
        if (_depth == 0)
            return false;
        if (_depth == 1) {
            _id.reset();
            _text.reset();
            _updated.reset();
        } else if (_depth == 2) {
            cleared();
        }
        ++_depth;
        return true;
    }
    bool key(string_t& name) override
    {
        if (_depth == 2)
            _key = std::move(name);
        return true;
    }
    bool end_object() override
    {
        if (--_depth == 1 && _id && _text) {
            Note note{QString::fromStdString(*_id), QString::fromStdString(*_text), _now};
            if (_updated) {
                const QDateTime stamp = readStamp(*_updated, _offsets);
                if (stamp.isValid())
                    note.updatedAt = stamp;
            }
            notes.push_back(std::move(note));
        }
        return true;
    }
    bool start_array(std::size_t) override
    {
        // An element that is no object spoils the list.
        if (_depth == 1)
            return false;
        if (_depth == 2)
            cleared();
        ++_depth;
        return true;
    }
    bool end_array() override
    {
        --_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    std::optional<std::string>* current()
    {
        if (_key == "id")
            return &_id;
        if (_key == "text")
            return &_text;
        if (_key == "updatedAt")
            return &_updated;
        return nullptr;
    }
    // A value that is not a string: a known field holds none now.
    void cleared()
    {
        if (std::optional<std::string>* field = current())
            field->reset();
    }
    bool scalar()
    {
        // The list itself or one of its elements is no list or object.
        if (_depth <= 1)
            return false;
        if (_depth == 2)
            cleared();
        return true;
    }

    const QDateTime& _now;
    LocalOffsets _offsets;
    int _depth = 0;
    std::string _key;
    std::optional<std::string> _id;
    std::optional<std::string> _text;
    std::optional<std::string> _updated;
};

}  // namespace

NoteList parseNotes(const QString& stored, const QDateTime& now)
{
    if (stored.isEmpty())
        return {};
    const QByteArray bytes = stored.toUtf8();
    if (nestsTooDeep(bytes))
        return {};
    NoteListReader reader(now);
    if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader))
        return {};
    sortNewestFirst(reader.notes);
    return std::move(reader.notes);
}

QString encodeNotes(const NoteList& notes)
{
    // Written by hand so each note keeps its key order.
    std::string out = "[";
    LocalOffsets offsets;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i)
            out += ',';
        out += dumpJson(noteJson(notes[i], offsets), -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    out += ']';
    return QString::fromStdString(out);
}

std::vector<NoteChange> parseNoteChanges(const QString& stored)
{
    std::vector<NoteChange> changes;
    const auto value = readJsonText(stored);
    if (!value || !value->is_array())
        return changes;
    const QDateTime now = QDateTime::currentDateTime();
    for (const nlohmann::json& element : *value) {
        if (!element.is_object())
            continue;
        const auto id = element.find("id");
        const auto at = element.find("at");
        if (id == element.end() || !id->is_string() || at == element.end() || !at->is_number_integer())
            continue;
        NoteChange change{QString::fromStdString(id->get<std::string>()), std::nullopt, at->get<qint64>()};
        const auto note = element.find("note");
        if (note != element.end() && !note->is_null()) {
            change.note = Note::fromJson(*note, now);
            if (!change.note || change.note->id != change.id)
                continue;
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

QString encodeNoteChanges(const std::vector<NoteChange>& changes)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const NoteChange& change : changes) {
        nlohmann::ordered_json entry;
        entry["id"] = change.id.toStdString();
        entry["at"] = change.atMs;
        entry["note"] = change.note ? change.note->toJson() : nlohmann::ordered_json();
        list.push_back(std::move(entry));
    }
    return QString::fromStdString(dumpJson(list, -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void recordNoteChange(std::vector<NoteChange>& changes, NoteChange change)
{
    std::erase_if(changes, [&](const NoteChange& c) { return c.id == change.id; });
    changes.push_back(std::move(change));
}

NoteMerge mergeNoteChanges(const NoteList& pulled, const std::vector<NoteChange>& changes)
{
    NoteMerge merge{pulled, {}};
    NoteList& notes = merge.notes;
    for (const NoteChange& change : changes) {
        const auto there = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == change.id; });
        bool applied = false;
        if (change.note) {
            if (there == notes.end()) {
                notes.push_back(*change.note);
                applied = true;
            } else if (there->updatedAt <= change.note->updatedAt) {
                applied = *there != *change.note;
                *there = *change.note;
            }
        } else if (there != notes.end() && there->updatedAt.toMSecsSinceEpoch() <= change.atMs) {
            notes.erase(there);
            applied = true;
        }
        // A change the pulled list already shows, or one a later change
        // there overtook, is settled.
        if (applied)
            merge.unseen.push_back(change);
    }
    sortNewestFirst(notes);
    return merge;
}

QString NotesStore::key()
{
    const User* user = session().user();
    return user ? QStringLiteral("notes.") + QString::number(user->id()) : QString();
}

QCoro::Task<NoteList> NotesStore::load()
{
    const QString key = NotesStore::key();
    if (key.isEmpty())
        co_return NoteList{};
    std::optional<QString> stored = co_await notesStorage().readString(key);
    if (!stored) {
        // The old place, moved over once and unstamped, so that the first
        // pull replaces it with whatever the server already holds.
        const QString legacy = legacyKey();
        const std::optional<QString> old = prefs().getString(legacy);
        if (old && !old->isEmpty()) {
            co_await notesStorage().writeString(key, *old, false);
            prefs().remove(legacy);
            stored = *old;
        }
    }
    if (!stored || stored->isEmpty())
        co_return NoteList{};
    co_return parseNotes(*stored, QDateTime::currentDateTime());
}

QCoro::Task<void> NotesStore::save(std::shared_ptr<const NoteList> notes, std::vector<NoteChange> changes)
{
    const QString key = NotesStore::key();
    const QString kept = changesKey();
    if (key.isEmpty())
        co_return;
    const int generation = ++saveGeneration();
    if (!changes.empty()) {
        const std::optional<QString> keptText = co_await notesStorage().readString(kept);
        std::vector<NoteChange> all = parseNoteChanges(keptText.value_or(QString()));
        for (NoteChange& change : changes)
            recordNoteChange(all, std::move(change));
        co_await notesStorage().writeString(kept, encodeNoteChanges(all), false);
    }
    // The list is never changed once made, so the worker reads it as it is.
    QFuture<QString> encoding = QtConcurrent::run([notes = std::move(notes)] { return encodeNotes(*notes); });
    const QString text = co_await encoding;
    // A later save carries a newer list.
    if (generation != saveGeneration() || NotesStore::key() != key)
        co_return;
    co_await notesStorage().writeString(key, text, true);
}

QCoro::Task<std::optional<NoteList>> NotesStore::sync()
{
    const QString key = NotesStore::key();
    const QString kept = changesKey();
    if (key.isEmpty())
        co_return std::nullopt;
    const int generation = saveGeneration();
    const QStringList changed = co_await notesStorage().syncPull();
    if (!changed.contains(key) || NotesStore::key() != key)
        co_return std::nullopt;
    NoteList pulled = co_await load();
    // A save since the pull began has written over what it took; the kept
    // changes wait for the next pull.
    if (generation != saveGeneration())
        co_return pulled;
    const std::optional<QString> keptText = co_await notesStorage().readString(kept);
    NoteMerge merge = mergeNoteChanges(pulled, parseNoteChanges(keptText.value_or(QString())));
    if (generation != saveGeneration() || NotesStore::key() != key)
        co_return co_await load();
    co_await notesStorage().writeString(kept, encodeNoteChanges(merge.unseen), false);
    if (merge.notes == pulled)
        co_return pulled;
    auto merged = std::make_shared<const NoteList>(std::move(merge.notes));
    QFuture<QString> encoding = QtConcurrent::run([merged] { return encodeNotes(*merged); });
    const QString text = co_await encoding;
    // A save meanwhile wrote a newer list; that one is the list now.
    if (generation != saveGeneration() || NotesStore::key() != key)
        co_return co_await load();
    co_await notesStorage().writeString(key, text, true);
    co_return *merged;
}

}  // namespace kestu
