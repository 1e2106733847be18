/*
 * Keeps a list of messages per user as JSON in the preferences, and copies of their files in an
 * outbox folder. Edits go through mutate, which loads the list, lets the caller's function change
 * it and writes it back whole; clearAll removes the key instead. load leaves out expired entries
 * and sorts the rest oldest first, an order record needs when it makes room. holdBytes stores a
 * copy under a name built from the clientId, and dropFile deletes the owned copies of entries that
 * expire, are cleared or are pushed out.
 */
#include "app/chat/outbox.h"

#include <cmath>
#include <exception>
#include <limits>
#include <type_traits>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QThreadPool>

#include <nlohmann/json.hpp>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/atomic_file.h"
#include "app/core/prefs.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

using Json = nlohmann::ordered_json;

// Outbox trouble goes to the developer's console only.
void console(const QString& text) { qDebug().noquote() << text; }

// The integer part of any JSON number, when it fits T.
template <class T>
std::optional<T> integerOf(const Json& value)
{
    // Tested first because the library reports an unsigned number as an integer too. For a signed
    // 64-bit T, 2^63 is over the maximum and gives none instead of a negative number.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > std::uint64_t(std::numeric_limits<T>::max()))
            return std::nullopt;
        return T(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (n < 0)
                return std::nullopt;
        }
        return T(n);
    }
    if (value.is_number_float()) {
        // Cuts toward zero: 3.9 gives 3, and -0.5 becomes -0.0, which is not below 0.0 and so
        // passes as 0 even for an unsigned T.
        const double d = std::trunc(value.get<double>());
        // 2^63 and 2^64 are exact doubles; anything from there up does not fit.
        const double top = std::is_unsigned_v<T> ? 18446744073709551616.0 : 9223372036854775808.0;
        const double bottom = std::is_unsigned_v<T> ? 0.0 : -9223372036854775808.0;
        if (!std::isfinite(d) || d >= top || d < bottom)
            return std::nullopt;
        return T(d);
    }
    return std::nullopt;
}

// Reads one key into `out`: missing or null keeps the default; a value of
// another type makes the whole entry invalid.
template <class T>
bool readKey(const Json& object, const char* key, T& out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean())
            return false;
        out = it->template get<bool>();
        return true;
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!it->is_string())
            return false;
        out = QString::fromStdString(it->template get<std::string>());
        return true;
    } else {
        const auto n = integerOf<T>(*it);
        if (!n)
            return false;
        out = *n;
        return true;
    }
}

std::string utf8(const QString& text) { return text.toStdString(); }

// Compares the direct parent only, as cleaned text. With the folder /a/outbox, the path
// /a/outbox/7.jpg is inside, while /a/outbox/sub/7.jpg and /a/outbox/../7.jpg are not.
bool isInside(const QString& path, const QString& folder)
{
    const QString parent = QFileInfo(path).absoluteDir().absolutePath();
    return QDir::cleanPath(parent) == QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

}  // namespace

Json OutboxEntry::toJson() const
{
    Json json = Json::object();
    json["chatId"] = chatId;
    json["clientId"] = clientId;
    json["text"] = utf8(text);
    json["replyTo"] = replyTo;
    json["silent"] = silent;
    json["whenOnline"] = false;
    json["createdAt"] = createdAt;
    // A text entry goes without these keys; readKey accepts their absence, so fromJson leaves the
    // fields at their defaults.
    if (isAttachment()) {
        json["file"] = utf8(file);
        json["ownsFile"] = ownsFile;
        json["mime"] = utf8(mime);
        json["filename"] = utf8(filename);
        json["durationSeconds"] = durationSeconds;
        json["attachmentId"] = attachmentId;
        json["groupId"] = utf8(groupId);
        json["skipEncode"] = skipEncode;
        json["suppressNoise"] = suppressNoise;
    }
    return json;
}

std::optional<OutboxEntry> OutboxEntry::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    // readKey lets a missing or null key pass, so the two ids are tested here; otherwise an entry
    // without them would load with default ids.
    for (const char* required : {"chatId", "clientId"}) {
        const auto it = json.find(required);
        if (it == json.end() || !it->is_number())
            return std::nullopt;
    }
    OutboxEntry entry;
    const bool valid =
        readKey(json, "chatId", entry.chatId) && readKey(json, "clientId", entry.clientId) &&
        readKey(json, "text", entry.text) && readKey(json, "replyTo", entry.replyTo) &&
        readKey(json, "silent", entry.silent) && readKey(json, "whenOnline", entry.whenOnline) &&
        readKey(json, "createdAt", entry.createdAt) && readKey(json, "file", entry.file) &&
        readKey(json, "ownsFile", entry.ownsFile) && readKey(json, "mime", entry.mime) &&
        readKey(json, "filename", entry.filename) && readKey(json, "durationSeconds", entry.durationSeconds) &&
        readKey(json, "attachmentId", entry.attachmentId) && readKey(json, "groupId", entry.groupId) &&
        readKey(json, "skipEncode", entry.skipEncode) && readKey(json, "suppressNoise", entry.suppressNoise);
    if (!valid)
        return std::nullopt;
    return entry;
}

QString Outbox::keyFor(std::uint64_t userId) { return QStringLiteral("kestu.outbox.") + QString::number(userId); }

QString Outbox::folder() { return QDir(appSupportDir()).filePath(QStringLiteral("outbox")); }

std::int64_t Outbox::nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// Does not write the list back: an expired entry has its file dropped here but stays in the
// preferences until a mutate stores the filtered list.
std::vector<OutboxEntry> Outbox::load(std::uint64_t userId, std::optional<std::int64_t> now)
{
    try {
        const auto text = prefs().getString(keyFor(userId));
        if (!text || text->isEmpty())
            return {};
        const std::string bytes = text->toStdString();
        const Json list = parseOrderedJson(bytes, nullptr, false);
        if (!list.is_array())
            return {};
        const std::int64_t current = now.value_or(nowSeconds());
        std::vector<OutboxEntry> kept;
        for (const Json& element : list) {
            auto entry = OutboxEntry::fromJson(element);
            if (!entry)
                continue;
            // Taken in 128 bits, so a stored createdAt near the 64-bit minimum cannot overflow the
            // difference. A time in the future gives a negative age and is kept.
            const auto age = static_cast<__int128>(current) - entry->createdAt;
            // An entry with createdAt 0 never expires; an age of exactly kLifetimeSeconds already
            // does.
            if (entry->createdAt != 0 && age >= kLifetimeSeconds) {
                dropFile(*entry);
                continue;
            }
            kept.push_back(std::move(*entry));
        }
        // createdAt has whole seconds, and the stable sort keeps entries of the same second in
        // their stored order.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const OutboxEntry& a, const OutboxEntry& b) { return a.createdAt < b.createdAt; });
        return kept;
    } catch (const std::exception& e) {
        console(QStringLiteral("outbox: could not read (") + QString::fromUtf8(e.what()) + QStringLiteral(")"));
        return {};
    }
}

// Gives true only once the flush has succeeded; an exception derived from std::exception, also one
// from change, ends as false. change gets the filtered and sorted list of load, so entries skipped
// there are missing from what is written.
bool Outbox::mutate(std::uint64_t userId, const std::function<void(std::vector<OutboxEntry>&)>& change)
{
    try {
        std::vector<OutboxEntry> entries = load(userId);
        change(entries);
        Json list = Json::array();
        for (const OutboxEntry& entry : entries)
            list.push_back(entry.toJson());
        // With the replace handler, invalid UTF-8 in a text is written as replacement characters
        // instead of throwing and failing the whole write.
        const std::string text = dumpJson(list, -1, ' ', false, Json::error_handler_t::replace);
        Prefs& store = prefs();
        store.setString(keyFor(userId), QString::fromStdString(text));
        if (!store.flush()) {
            console(QStringLiteral("outbox: could not write (") + store.lastError() + QStringLiteral(")"));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        console(QStringLiteral("outbox: could not write (") + QString::fromUtf8(e.what()) + QStringLiteral(")"));
        return false;
    }
}

bool Outbox::record(std::uint64_t userId, const OutboxEntry& entry)
{
    return mutate(userId, [&](std::vector<OutboxEntry>& entries) {
        // Replaces an entry of the same clientId without deleting its file: holdBytes names copies
        // by clientId, so the new entry may point to that very file.
        std::erase_if(entries, [&](const OutboxEntry& e) { return e.clientId == entry.clientId; });
        entries.push_back(entry);
        // load sorted the list and the new entry went to the back, so the front is the oldest of
        // the stored ones. With kMaxEntries already there, one is pushed out together with its
        // owned copy.
        while (entries.size() > std::size_t(kMaxEntries)) {
            dropFile(entries.front());
            entries.erase(entries.begin());
        }
    });
}

bool Outbox::clear(std::uint64_t userId, std::uint64_t clientId)
{
    return mutate(userId, [&](std::vector<OutboxEntry>& entries) {
        // The predicate runs once per element, so a matching entry's file is dropped once. With an
        // unknown clientId the list stays as loaded and is still written.
        std::erase_if(entries, [&](const OutboxEntry& e) {
            if (e.clientId != clientId)
                return false;
            dropFile(e);
            return true;
        });
    });
}

// Changes the first entry with this clientId, which record keeps unique. toJson stores the
// attachmentId only when isAttachment() holds. An unknown clientId changes nothing, yet the result
// is true if the write succeeds.
bool Outbox::noteUploaded(std::uint64_t userId, std::uint64_t clientId, std::uint64_t attachmentId)
{
    return mutate(userId, [&](std::vector<OutboxEntry>& entries) {
        for (OutboxEntry& entry : entries) {
            if (entry.clientId == clientId) {
                entry.attachmentId = attachmentId;
                return;
            }
        }
    });
}

// The files are dropped before the key is removed, because their paths are read from the stored
// entries.
bool Outbox::clearAll(std::uint64_t userId)
{
    try {
        // Loading already drops the copies of expired entries.
        for (const OutboxEntry& entry : load(userId))
            dropFile(entry);
        Prefs& store = prefs();
        store.remove(keyFor(userId));
        if (!store.flush()) {
            console(QStringLiteral("outbox: could not clear (") + store.lastError() + QStringLiteral(")"));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        console(QStringLiteral("outbox: could not clear (") + QString::fromUtf8(e.what()) + QStringLiteral(")"));
        return false;
    }
}

void Outbox::dropFile(const OutboxEntry& entry)
{
    // An owned copy always lies in our folder; a path anywhere else is never ours to delete.
    if (!entry.ownsFile || entry.file.isEmpty() || !isInside(entry.file, folder()))
        return;
    QFile::remove(entry.file);
}

// For clientId 42, "photo.JPG" gives "42.JPG" and "a.tar.gz" gives "42.gz", while "notes",
// ".profile" and "x.longextension" give "42". Only ASCII letters and digits pass as an extension,
// so no path separator gets in and the copy lies directly in the folder, as isInside requires.
QString Outbox::heldName(std::uint64_t clientId, const QString& filename)
{
    QString name = QString::number(clientId);
    const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name;
    const QString extension = filename.mid(dot + 1);
    if (extension.isEmpty() || extension.size() > 8)
        return name;
    for (const QChar c : extension) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!plain)
            return name;
    }
    return name + QLatin1Char('.') + extension;
}

// The write runs on a pool thread while the coroutine waits. The path is returned only after the
// write succeeded; a failure is logged and gives none.
QCoro::Task<std::optional<QString>> Outbox::holdBytes(std::uint64_t clientId, QByteArray bytes, QString filename)
{
    const QString dir = folder();
    const QString path = QDir(dir).filePath(heldName(clientId, filename));
    Completer<QString> written;
    // Captures by value, because the job runs on another thread and must not depend on the
    // coroutine's frame.
    QThreadPool::globalInstance()->start([dir, path, bytes, written] {
        QString error;
        const bool ok = QDir().mkpath(dir) && writeFileAtomically(path, bytes, &error);
        // When mkpath fails the write is skipped and error is still empty, so the reason is filled
        // in here.
        if (!ok && error.isEmpty())
            error = QStringLiteral("cannot create ") + dir;
        // The completer belongs to the UI thread: hand the result back there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [written, ok, error] {
                if (ok)
                    written.complete(QString());
                else
                    written.fail(std::make_exception_ptr(std::runtime_error(error.toStdString())));
            },
            Qt::QueuedConnection);
    });
    try {
        auto done = written.future();
        co_await done;
    } catch (const std::exception& e) {
        console(QStringLiteral("outbox: could not keep the file (") + QString::fromUtf8(e.what()) +
                QStringLiteral(")"));
        co_return std::nullopt;
    }
    co_return path;
}

// No reply target is stored as 0. The file fields keep their defaults, and createdAt starts the
// lifetime that load measures.
OutboxEntry Outbox::entryFor(std::uint64_t chatId, std::uint64_t clientId, std::optional<std::uint64_t> replyTo,
                             bool silent, const QString& text)
{
    OutboxEntry entry;
    entry.chatId = chatId;
    entry.clientId = clientId;
    entry.text = text;
    entry.replyTo = replyTo.value_or(0);
    entry.silent = silent;
    entry.createdAt = nowSeconds();
    return entry;
}

}  // namespace kestu
