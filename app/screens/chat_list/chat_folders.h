// Chat folders: six built-in folders that file chats by kind, and folders of
// the user's own that hold chosen chats. The set, its order, which folders
// are hidden and two switches are kept per account; so is the folder last
// selected.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace kestu {

class AppLocalizations;
class ChatSummary;

enum class ChatFolder { all, people, groups, work, channels, bots };

QString chatFolderId(ChatFolder folder);
std::optional<ChatFolder> chatFolderFromId(const QString& id);
QString folderName(const AppLocalizations& strings, ChatFolder folder);

// The built-in folder a chat belongs in; unknown kinds go to groups.
ChatFolder folderOf(const ChatSummary& summary, std::uint64_t me);

struct ChatFolderEntry {
    QString id;
    QString name;  // empty for a built-in folder
    std::set<QString> chatIds;
    bool hidden = false;

    bool isCustom() const { return !name.isEmpty(); }
    bool isAll() const { return id == QLatin1String("all"); }
    bool matches(const ChatSummary& summary, std::uint64_t me) const;
    // The tab's text.
    QString label(const AppLocalizations& strings) const;
    bool operator==(const ChatFolderEntry&) const = default;
};

std::vector<ChatFolderEntry> defaultChatFolders();
// The stored JSON of a folder set, and back. Reading gives none for text that
// is not a well-formed set; entries with an unknown built-in id or the id
// "all" are dropped, "all" comes first and missing built-ins are appended.
QString encodeChatFolders(const std::vector<ChatFolderEntry>& entries);
std::optional<std::vector<ChatFolderEntry>> decodeChatFolders(const QString& json);

// The folders offered as tabs: not hidden; "all" and every custom folder;
// a built-in one only when some chat other than the saved one is in it.
std::vector<ChatFolderEntry> shownChatFolders(const std::vector<ChatSummary>& chats,
                                              const std::vector<ChatFolderEntry>& entries, std::uint64_t me);
// Unread of the chats in a folder that are not muted; no cap.
std::int64_t chatFolderUnread(const std::vector<ChatSummary>& chats, const ChatFolderEntry& entry, std::uint64_t me);

class ChatFolderSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::vector<ChatFolderEntry> entries() const { return _entries; }
    bool showFolders() const { return _showFolders; }
    bool showMine() const { return _showMine; }

    // Reads the signed-in account's set; anything unreadable gives the
    // defaults (logged).
    void load();
    void setShowFolders(bool on);
    void setShowMine(bool on);
    void setEntries(std::vector<ChatFolderEntry> entries);

    // Back to the defaults, nothing stored (tests).
    void reset();

    static QString prefix();

Q_SIGNALS:
    void changed();

private:
    std::vector<ChatFolderEntry> _entries = defaultChatFolders();
    bool _showFolders = true;
    bool _showMine = true;
};

ChatFolderSettings& chatFolderSettings();

// The folder the user last selected, per account (with the key of older
// versions as a fallback), else "all".
void saveFolder(const QString& id);
QString loadFolder();

}  // namespace kestu
