// The chat list's settings page (a link to the folder set-up and the two
// switches) and the folder set-up page: every folder as a row that can be
// hidden and, except "all", moved; custom folders are created, filled with
// chats from the cached list and deleted here.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QtWidgets/QWidget>

#include "app/screens/chat_list/chat_folders.h"

namespace kestu {

class ChatSummary;
class VisibilityOrderRow;

// The set with the entry at `from` moved to `to`; nothing goes before "all".
std::vector<ChatFolderEntry> foldersMoved(std::vector<ChatFolderEntry> entries, int from, int to);
// The set with that folder's hidden flag turned; "all" stays shown.
std::vector<ChatFolderEntry> foldersToggled(std::vector<ChatFolderEntry> entries, const QString& id);
// The set after the chat choice of `entry`: saved (added or updated with
// `chatIds`) or deleted.
std::vector<ChatFolderEntry> foldersChosen(std::vector<ChatFolderEntry> entries, const ChatFolderEntry& entry,
                                           const std::set<QString>& chatIds, bool save);
// A new folder of the user's, stamped with `micros` since the epoch.
ChatFolderEntry newChatFolder(const QString& name, std::int64_t micros);

using OpenInnerPage = std::function<void(std::function<QString()> title, QWidget* body)>;

class ChatListSettings : public QWidget {
    Q_OBJECT
public:
    explicit ChatListSettings(OpenInnerPage openInner, QWidget* parent = nullptr);
    void openFolderSetup();

private:
    void rebuild();
    OpenInnerPage _openInner;
};

class ChatFolderSetup : public QWidget {
    Q_OBJECT
public:
    explicit ChatFolderSetup(QWidget* parent = nullptr);

    const std::vector<VisibilityOrderRow*>& rows() const { return _rows; }
    // A new folder: asks its name, then its chats.
    void add();
    // Shows the chat choice of `entry` (what the edit button and `add` do).
    QWidget* chooseChats(const ChatFolderEntry& entry);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuild();
    void startDrag(int index);
    int dropIndexAt(int y) const;

    std::vector<VisibilityOrderRow*> _rows;
    QWidget* _column = nullptr;
    std::optional<int> _dragging;
};

// The chat choice of one folder: check rows of the cached chats and Delete
// (for an existing folder), Cancel and Save.
class ChatFolderChoice : public QWidget {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<bool> answer, std::set<QString> chosen)>;

    ChatFolderChoice(QWidget* window, const ChatFolderEntry& entry, std::vector<ChatSummary> candidates, bool exists,
                     Done done);

    const std::set<QString>& chosen() const { return _chosen; }
    void toggle(std::uint64_t chatId);
    // Delete (false), Save (true) or Cancel (none).
    void answer(std::optional<bool> answer);
    bool offersDelete() const { return _exists; }
    std::size_t candidateCount() const { return _candidates.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect card() const;
    QRect rowRect(int index) const;
    QRect buttonRect(int index) const;  // 0 delete, 1 cancel, 2 save

    ChatFolderEntry _entry;
    std::vector<ChatSummary> _candidates;
    std::set<QString> _chosen;
    bool _exists;
    Done _done;
};

}  // namespace kestu
