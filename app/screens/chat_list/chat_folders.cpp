/*
 * Files chats into folders by their kind or by chosen ids, and keeps the folder set and two
 * switches in the preferences. Built-in folders travel as string ids: these go into the stored
 * JSON, and chatFolderFromId leads from them back to the enum for labels and matching. Reading
 * stored text puts "all" first, which the chat list relies on when it takes the front entry. The
 * preference keys hold the signed-in user's id, worked out at each call, so load() has to run
 * again after an account change before the set in memory is that account's.
 */
#include "app/screens/chat_list/chat_folders.h"

#include <array>
#include <map>

#include <nlohmann/json.hpp>

#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/json_text.h"
#include "kestu_chat.pb.h"

namespace kestu {

namespace {

// The order here is the order of the default tabs. ChatFolder::all must stay first:
// decodeChatFolders takes the front default as "all" and appends from index 1. A new enum value
// missing here would not be found by its id.
constexpr ChatFolder kAllChatFolders[] = {ChatFolder::all,      ChatFolder::people,   ChatFolder::groups,
                                          ChatFolder::work,     ChatFolder::channels, ChatFolder::bots};

// Without an account part this is the fallback key in loadFolder, and with one the stem of the
// account's own key.
const QString kOldFolderKey = QStringLiteral("kestu.chatList.folder");

// Gives 0 when signed out, so settings made then live under keys of their own with a 0 in them.
std::uint64_t folderUserId()
{
    const User* user = session().user();
    return user ? user->id() : 0;
}

QString folderAccountKey() { return kOldFolderKey + QLatin1Char('.') + QString::number(folderUserId()); }

}  // namespace

// These strings are stored. A changed one would make decodeChatFolders drop the user's entry as
// unknown and append the default, losing its place and hidden flag.
QString chatFolderId(ChatFolder folder)
{
    switch (folder) {
    case ChatFolder::all:
        return QStringLiteral("all");
    case ChatFolder::people:
        return QStringLiteral("people");
    case ChatFolder::groups:
        return QStringLiteral("groups");
    case ChatFolder::work:
        return QStringLiteral("work");
    case ChatFolder::channels:
        return QStringLiteral("channels");
    case ChatFolder::bots:
        return QStringLiteral("bots");
    }
    // Reached only by a value outside the enum; without a default label a compiler can warn about
    // a missed case.
    return {};
}

std::optional<ChatFolder> chatFolderFromId(const QString& id)
{
    // Searching through chatFolderId keeps the two directions in step without a second table.
    for (ChatFolder folder : kAllChatFolders)
        if (chatFolderId(folder) == id)
            return folder;
    return std::nullopt;
}

QString folderName(const AppLocalizations& strings, ChatFolder folder)
{
    switch (folder) {
    case ChatFolder::all:
        return strings.folderAll();
    case ChatFolder::people:
        return strings.folderPeople();
    case ChatFolder::groups:
        return strings.folderGroups();
    case ChatFolder::work:
        return strings.folderWork();
    case ChatFolder::channels:
        return strings.folderChannels();
    case ChatFolder::bots:
        return strings.folderBots();
    }
    return {};
}

ChatFolder folderOf(const ChatSummary& summary, std::uint64_t me)
{
    const std::string& kind = summary.chat().kind();
    if (isPersonal(kind)) {
        // One bot among the other members is enough. The user's own entry is skipped so that it
        // does not decide the folder.
        for (const User& member : summary.members())
            if (member.id() != me && member.is_bot())
                return ChatFolder::bots;
        return ChatFolder::people;
    }
    if (kind == "channel")
        return ChatFolder::channels;
    if (kind == "work" || kind == "shop")
        return ChatFolder::work;
    return ChatFolder::groups;
}

bool ChatFolderEntry::matches(const ChatSummary& summary, std::uint64_t me) const
{
    if (isAll())
        return true;
    // A custom folder goes by its chosen ids alone, whatever the chat's kind. They are kept as
    // decimal text, so chat 42 is looked up as "42".
    if (isCustom())
        return chatIds.count(QString::number(summary.chat().id())) > 0;
    return id == chatFolderId(folderOf(summary, me));
}

QString ChatFolderEntry::label(const AppLocalizations& strings) const
{
    if (isCustom())
        return name;
    const auto folder = chatFolderFromId(id);
    // An id that is no built-in one stands as its own label, so the tab is not blank.
    return folder ? folderName(strings, *folder) : id;
}

std::vector<ChatFolderEntry> defaultChatFolders()
{
    std::vector<ChatFolderEntry> out;
    for (ChatFolder folder : kAllChatFolders)
        out.push_back({chatFolderId(folder), {}, {}, false});
    return out;
}

QString encodeChatFolders(const std::vector<ChatFolderEntry>& entries)
{
    auto list = nlohmann::ordered_json::array();
    for (const ChatFolderEntry& entry : entries) {
        // Chat ids are written as JSON strings, and the decoder refuses a set that holds them as
        // numbers.
        auto ids = nlohmann::ordered_json::array();
        for (const QString& id : entry.chatIds)
            ids.push_back(id.toStdString());
        nlohmann::ordered_json object;
        object["id"] = entry.id.toStdString();
        object["name"] = entry.name.toStdString();
        object["chatIds"] = std::move(ids);
        object["hidden"] = entry.hidden;
        list.push_back(std::move(object));
    }
    return QString::fromStdString(dumpJson(list));
}

std::optional<std::vector<ChatFolderEntry>> decodeChatFolders(const QString& json)
{
    const auto parsed = parseJson(json.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return std::nullopt;
    std::vector<ChatFolderEntry> kept;
    std::map<QString, std::size_t> placeOf;
    for (const auto& object : parsed) {
        if (!object.is_object())
            return std::nullopt;
        const auto id = object.find("id");
        const auto name = object.find("name");
        const auto chatIds = object.find("chatIds");
        const auto hidden = object.find("hidden");
        // The types are checked before get<>(), which throws on a mismatch. One bad field rejects
        // the whole set instead of losing a single folder silently.
        if (id == object.end() || !id->is_string() || name == object.end() || !name->is_string() ||
            chatIds == object.end() || !chatIds->is_array() || hidden == object.end() || !hidden->is_boolean())
            return std::nullopt;
        ChatFolderEntry entry;
        entry.id = QString::fromStdString(id->get<std::string>());
        entry.name = QString::fromStdString(name->get<std::string>());
        for (const auto& chatId : *chatIds) {
            if (!chatId.is_string())
                return std::nullopt;
            entry.chatIds.insert(QString::fromStdString(chatId.get<std::string>()));
        }
        entry.hidden = hidden->get<bool>();
        if (entry.isAll())
            continue;
        if (entry.name.isEmpty() && !chatFolderFromId(entry.id))
            continue;
        const auto known = placeOf.find(entry.id);
        // For a repeated id the later entry wins but takes the earlier one's place: work, mine,
        // work gives the second work, then mine.
        if (known != placeOf.end()) {
            kept[known->second] = std::move(entry);
        } else {
            placeOf[entry.id] = kept.size();
            kept.push_back(std::move(entry));
        }
    }
    // Stored groups and mine come out as all, groups, mine, people, work, channels, bots. As "all"
    // is taken from the defaults, it comes back visible whatever was stored.
    std::vector<ChatFolderEntry> out;
    const auto defaults = defaultChatFolders();
    out.push_back(defaults.front());
    out.insert(out.end(), kept.begin(), kept.end());
    for (std::size_t i = 1; i < defaults.size(); ++i)
        if (!placeOf.count(defaults[i].id))
            out.push_back(defaults[i]);
    return out;
}

std::vector<ChatFolderEntry> shownChatFolders(const std::vector<ChatSummary>& chats,
                                              const std::vector<ChatFolderEntry>& entries, std::uint64_t me)
{
    // One pass over the chats marks the kinds of folder that hold any; a
    // list of thousands is not walked once per folder.
    std::array<bool, std::size_t(ChatFolder::bots) + 1> held{};
    std::size_t kinds = 0;
    for (std::size_t i = 0; i < chats.size() && kinds < held.size(); ++i) {
        // The saved chat does not make a built-in folder appear.
        if (chats[i].chat().kind() == "saved")
            continue;
        // The enum value is the index, so bots must stay the last enumerator: the array is sized
        // by it.
        bool& mark = held[std::size_t(folderOf(chats[i], me))];
        kinds += mark ? 0 : 1;
        mark = true;
    }
    std::vector<ChatFolderEntry> out;
    for (const ChatFolderEntry& entry : entries) {
        if (entry.hidden)
            continue;
        const auto folder = chatFolderFromId(entry.id);
        // An empty built-in folder loses its tab but not its entry, so it returns to the same
        // place with its first chat.
        const bool offered = entry.isAll() || entry.isCustom() || (folder && held[std::size_t(*folder)]);
        if (offered)
            out.push_back(entry);
    }
    return out;
}

// A chat in a built-in folder and in a custom one counts in both, so the folders' sums need not
// add up to that of "all".
std::int64_t chatFolderUnread(const std::vector<ChatSummary>& chats, const ChatFolderEntry& entry, std::uint64_t me)
{
    std::int64_t sum = 0;
    for (const ChatSummary& chat : chats)
        if (!chat.muted() && entry.matches(chat, me))
            sum += chat.unread();
    return sum;
}

QString ChatFolderSettings::prefix()
{
    return QStringLiteral("kestu.chatList.") + QString::number(folderUserId()) + QLatin1Char('.');
}

void ChatFolderSettings::load()
{
    const QString at = prefix();
    _showFolders = prefs().getBool(at + QStringLiteral("showFolders")).value_or(true);
    _showMine = prefs().getBool(at + QStringLiteral("showMine")).value_or(true);
    // Set before reading, so that a missing key or unreadable text leaves the defaults and not the
    // entries of the account loaded before.
    _entries = defaultChatFolders();
    try {
        if (const auto stored = prefs().getString(at + QStringLiteral("folders"))) {
            if (auto decoded = decodeChatFolders(*stored))
                _entries = std::move(*decoded);
            else
                dlog(QStringLiteral("chat list: the stored folders are unreadable; the defaults stand"));
        }
    } catch (const std::exception& e) {
        _entries = defaultChatFolders();
        dlog(QStringLiteral("chat list: reading the folders failed: ") + QString::fromUtf8(e.what()));
    }
    Q_EMIT changed();
}

void ChatFolderSettings::setShowFolders(bool on)
{
    _showFolders = on;
    // Told before the value is written: a listener must read it from this object, not from the
    // preferences.
    Q_EMIT changed();
    prefs().setBool(prefix() + QStringLiteral("showFolders"), on);
}

void ChatFolderSettings::setShowMine(bool on)
{
    _showMine = on;
    Q_EMIT changed();
    prefs().setBool(prefix() + QStringLiteral("showMine"), on);
}

void ChatFolderSettings::setEntries(std::vector<ChatFolderEntry> entries)
{
    // The set is taken as it is. It must not be empty and should start with "all", because the
    // chat list uses its front entry without a check.
    _entries = std::move(entries);
    Q_EMIT changed();
    prefs().setString(prefix() + QStringLiteral("folders"), encodeChatFolders(_entries));
}

void ChatFolderSettings::reset()
{
    // Sends no changed(), so a view already built does not hear of it.
    _entries = defaultChatFolders();
    _showFolders = true;
    _showMine = true;
}

ChatFolderSettings& chatFolderSettings()
{
    // Not deleted at exit, so it stays valid while other static objects are destroyed.
    static auto* settings = new ChatFolderSettings;
    return *settings;
}

void saveFolder(const QString& id) { prefs().setString(folderAccountKey(), id); }

QString loadFolder()
{
    if (auto id = prefs().getString(folderAccountKey()))
        return *id;
    // The shared key serves an account that has not saved a choice yet; it is read but not copied
    // to the account's key.
    if (auto id = prefs().getString(kOldFolderKey))
        return *id;
    return QStringLiteral("all");
}

}  // namespace kestu
