// The menu of the chat in front: a sheet whose entries depend on the chat's
// kind, on whether it is a room of a space and on the user's role there.
// Leaving, removing and deleting wait for the server: a refusal is shown and
// the chat stays.
#pragma once

#include <functional>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

namespace kestu {

class AppShell;
class BannerCenter;
class Chat;
class OpenChat;

enum class ChatMenuEntry { reminders, mute, messageMode, members, rename, edit, settings, openPage, removal };
enum class ChatRemoval { deleteChannel, deleteGroup, removeFromList, unfollow, leave };

std::vector<ChatMenuEntry> chatMenuEntries(const Chat& chat, const QString& role);
ChatRemoval chatRemovalFor(const Chat& chat, const QString& role);
// The entry's title and second line.
QString chatMenuTitle(ChatMenuEntry entry, const Chat& chat, const QString& role, bool muted);
QString chatMenuHint(ChatMenuEntry entry, const Chat& chat, const QString& role, bool muted);

// What the menu acts on; one per shell.
class ChatMenuActions : public QObject {
    Q_OBJECT
public:
    ChatMenuActions(AppShell& shell, BannerCenter& banners, QObject* parent = nullptr);

    bool muted(const OpenChat& chat) const;
    QCoro::Task<void> setMuted(std::int64_t chatId, bool muted);
    void setMessageMode(OpenChat* chat, bool on);
    // Leaves, unfollows or removes the chat once the server took it.
    QCoro::Task<void> leave(std::int64_t chatId);
    // After a confirmation: deletes the chat for everyone. The server's
    // chat-deleted push closes it.
    QCoro::Task<void> deleteChat(std::int64_t chatId);
    QCoro::Task<void> editSpace(std::int64_t chatId);
    void run(ChatMenuEntry entry);

    // Asks before deleting; true for yes. Tests and scenes replace it.
    std::function<QCoro::Task<bool>(const Chat& chat)> confirmDelete;

private:
    AppShell& _shell;
    BannerCenter& _banners;
};

// The sheet itself, over the whole window.
class ChatMenuSheet : public QWidget {
    Q_OBJECT
public:
    ChatMenuSheet(ChatMenuActions& actions, OpenChat& chat, QWidget* window);
    // The entry rows, in order (object names as the entries).
    QList<QWidget*> rows() const { return _rows; }
    void close();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _panel = nullptr;
    QList<QWidget*> _rows;
};

// The delete confirmation dialog over the window; completes with the answer
// (none when closed otherwise).
QCoro::Task<bool> askDeleteChat(QWidget* window, const Chat& chat);

// Names of the entries, as the rows' object names carry them.
QString chatMenuEntryName(ChatMenuEntry entry);

}  // namespace kestu
