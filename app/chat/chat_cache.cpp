/*
 * Stores protocol-buffer records as base64 text in the preferences, under keys that carry the user
 * id. The chat list is copied and handed to a background writer, while a chat's messages are
 * encoded and stored within the call. Because of that writer, reading the list and forgetting a
 * user first wait for it to finish. Readers treat missing, damaged and empty records alike and
 * return an empty list.
 */
#include "app/chat/chat_cache.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <QtCore/QByteArray>

#include "app/core/prefs.h"
#include "app/core/prefs_writer.h"
#include "app/net/session.h"
#include "kestu_chat.pb.h"
#include "kestu_message.pb.h"

namespace kestu {

namespace {

std::optional<std::uint64_t> signedInId()
{
    if (const User* user = session().user())
        return user->id();
    return std::nullopt;
}

// None when the record cannot be encoded; an empty record is an empty text,
// which a store must still write (it clears what was cached).
template <class M>
std::optional<QString> encodeCacheRecord(const M& record)
{
    std::string bytes;
    if (!record.SerializeToString(&bytes))
        return std::nullopt;
    // Base64 is plain ASCII, so the Latin-1 conversion here and the one in read lose nothing.
    return QString::fromLatin1(QByteArray::fromStdString(bytes).toBase64());
}

template <class M>
void store(const QString& key, const M& record)
{
    // If encoding fails, the earlier text under the key stays as it was.
    if (const auto text = encodeCacheRecord(record))
        prefs().setString(key, *text);
}

// The chat list may hold thousands of chats: it is encoded on a worker.
PrefsWriter& chatListWriter()
{
    // Left to the end of the run: a write still encoding at exit is lost,
    // like any cache write that fails.
    static auto* writer = new PrefsWriter;
    return *writer;
}

template <class M>
std::optional<M> read(const QString& key)
{
    // An empty record was stored as empty text and comes back as none, which the callers turn into
    // the same empty list as a missing key.
    const auto text = prefs().getString(key);
    if (!text || text->isEmpty())
        return std::nullopt;
    // Strict decoding refuses text with stray characters; the lenient default would skip them and
    // pass altered bytes on to the parser.
    const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    M record;
    if (!record.ParseFromArray(decoded.decoded.constData(), int(decoded.decoded.size())))
        return std::nullopt;
    return record;
}

}  // namespace

QString ChatCache::chatsKey(std::uint64_t userId)
{
    return QStringLiteral("kestu.cache.chats.") + QString::number(userId);
}

QString ChatCache::messagesKey(std::uint64_t userId, std::uint64_t chatId)
{
    return QStringLiteral("kestu.cache.msgs.") + QString::number(userId) + QLatin1Char('.') + QString::number(chatId);
}

std::vector<ChatSummary> ChatCache::load() const
{
    try {
        const auto id = signedInId();
        if (!id)
            return {};
        // A save may still be on the worker. Without this wait the read could return the list from
        // before it.
        chatListWriter().finish();
        const auto record = read<ChatListResponse>(chatsKey(*id));
        if (!record)
            return {};
        return {record->chats().begin(), record->chats().end()};
    } catch (const std::exception&) {
        return {};
    }
}

void ChatCache::save(const std::vector<ChatSummary>& chats) const
{
    try {
        const auto id = signedInId();
        if (!id)
            return;
        // The list is built on the calling thread, so the caller may change `chats` as soon as
        // save returns. The shared pointer captured below keeps the copy alive for as long as the
        // writer needs it.
        auto record = std::make_shared<const ChatListResponse>([&chats] {
            ChatListResponse list;
            list.mutable_chats()->Reserve(int(chats.size()));
            for (const ChatSummary& chat : chats)
                *list.add_chats() = chat;
            return list;
        }());
        chatListWriter().write(chatsKey(*id), [record] { return encodeCacheRecord(*record); });
    } catch (const std::exception&) {
        // A lost cache write only costs a slower start.
    }
}

std::vector<ChatMessage> ChatCache::loadMessages(std::uint64_t chatId) const
{
    try {
        const auto id = signedInId();
        if (!id)
            return {};
        const auto record = read<HistoryResponse>(messagesKey(*id, chatId));
        if (!record)
            return {};
        return {record->messages().begin(), record->messages().end()};
    } catch (const std::exception&) {
        return {};
    }
}

void ChatCache::saveMessages(std::uint64_t chatId, const std::vector<ChatMessage>& messages) const
{
    try {
        const auto id = signedInId();
        if (!id)
            return;
        HistoryResponse record;
        // With 75 messages the first 15 are skipped. The comparison also keeps the unsigned
        // subtraction from wrapping when there are fewer than 60.
        const std::size_t skip = messages.size() > std::size_t(kMaxMessages) ? messages.size() - kMaxMessages : 0;
        for (auto it = messages.begin() + std::ptrdiff_t(skip); it != messages.end(); ++it)
            *record.add_messages() = *it;
        store(messagesKey(*id, chatId), record);
    } catch (const std::exception&) {
        // As above.
    }
}

void ChatCache::finishWrites() const { chatListWriter().finish(); }

void ChatCache::forgetUser(std::uint64_t userId) const
{
    // Must come before the removal: a chat list write still under way would otherwise put the
    // record back after it was deleted.
    chatListWriter().finish();
    Prefs& store = prefs();
    store.remove(chatsKey(userId));
    // The closing dot matters. Without it, forgetting user 1 would also match the keys of user 12.
    const QString prefix = QStringLiteral("kestu.cache.msgs.") + QString::number(userId) + QLatin1Char('.');
    for (const QString& key : store.keys(prefix))
        store.remove(key);
}

ChatCache& chatCache()
{
    static ChatCache cache;
    return cache;
}

void installChatCache(Session& session)
{
    // The mark sits on the session object, so each session gets the hook once, however often this
    // is called.
    static const char* const installed = "kestu.chatCacheInstalled";
    if (session.property(installed).toBool())
        return;
    session.setProperty(installed, true);
    // The hook has to return a task, but the removal runs straight through without suspending. The
    // id comes as an argument because the records must be found by the account that is leaving.
    session.hooks.signingOut.push_back([](std::int64_t id) -> QCoro::Task<void> {
        chatCache().forgetUser(static_cast<std::uint64_t>(id));
        co_return;
    });
}

}  // namespace kestu
