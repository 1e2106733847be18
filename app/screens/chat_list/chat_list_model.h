// The state behind the chat list: the whole list in display order, the
// flags of loading and syncing, the noted order that rows slide from, and
// every change to the list: loads from the cache and the server, pushed
// messages and read receipts, and the row actions. The view draws it and
// redraws on `changed`.
//
// The client never sorts the list as a whole: a load takes the server's
// order, a pushed message moves its row to the top of the unpinned block,
// pinning puts a row at the end of the pinned block and unpinning places it
// among the unpinned rows by activity.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/screens/chat_list/chat_folders.h"
#include "kestu_chat.pb.h"

namespace kestu {

class ApiService;

class ChatMessage;
class MessageDeleted;
class MessageEdited;
class ReadReceipt;

class ChatListModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kReloadDelayMs = 400;
    static constexpr int kSyncClockMs = 700;
    static constexpr int kStaleMs = 5000;

    explicit ChatListModel(QObject* parent = nullptr);
    ~ChatListModel() override;

    // Subscribes to the pushes, the connection and the shell's events, then
    // starts the sync clock and the boot load (cache, then server).
    void start();

    // --- what the view reads ---
    const std::vector<ChatSummary>& chats() const { return _chats; }
    bool loading() const { return _loading; }
    bool syncing() const { return _syncing; }
    bool stripShown() const { return _strip; }
    bool serverLoaded() const { return _serverLoaded; }
    std::uint64_t me() const;

    // Folders.
    std::vector<ChatFolderEntry> folders() const;
    ChatFolderEntry selectedFolder() const;
    const QString& selectedFolderId() const { return _folderId; }
    void selectFolder(const QString& id);
    // The rows shown, as indices into chats(): the saved chat first when
    // wanted, then what the selected folder holds.
    std::vector<int> visible() const;

    // The order noted before the last change of order.
    int orderStamp() const { return _orderStamp; }
    std::optional<std::int64_t> orderNotedAtMs() const { return _orderNotedAtMs; }
    std::optional<int> notedIndex(std::uint64_t chatId) const;

    int pinnedCount() const;
    int indexOf(std::uint64_t chatId) const;

    // --- loading ---
    QCoro::Task<void> load();
    void scheduleReload(bool shown = false);
    void refreshIfStale();

    // --- live updates ---
    void onIncoming(const ChatMessage& message);
    void onReadReceipt(const ReadReceipt& receipt);
    void onEdited(const MessageEdited& edit);
    void onDeleted(const MessageDeleted& gone);
    // A person's new frame, cover or name effect, on every row they are in.
    void onDressed(const User& person);

    // --- row actions ---
    QCoro::Task<void> togglePin(std::uint64_t chatId);
    QCoro::Task<void> toggleMute(std::uint64_t chatId);
    // These three are not confirmed by the server. Without a connection they
    // change nothing and answer the reason to show.
    std::optional<QString> markRead(std::uint64_t chatId);
    std::optional<QString> removeChat(std::uint64_t chatId);
    std::optional<QString> deleteChat(std::uint64_t chatId);

    // Shows `list` as a server load would (pictures and the benchmark).
    void showList(std::vector<ChatSummary> list);
    // The syncing and strip flags as a slow reload leaves them (pictures).
    void showSyncing(bool strip);

    // Seconds since the epoch, for pin times (tests set it).
    std::function<std::int64_t()> wallSeconds;
    // How many server loads were started (tests and the bench).
    int loadsStarted() const { return _loadsStarted; }

Q_SIGNALS:
    void changed();

private:
    // A server load ended less than kStaleMs ago.
    bool freshlyLoaded() const;
    // Sends `request` for the chat and takes its row off the list; a failure's
    // text, changing nothing.
    std::optional<QString> dropChat(std::uint64_t chatId, void (*request)(ApiService&, std::uint64_t));
    QCoro::Task<void> boot();
    void startSyncClock();
    void applyList(std::vector<ChatSummary> list, std::uint64_t pushesFrom);
    void noteOrder();
    void place(std::uint64_t chatId, std::int64_t pinnedAt);
    void applyIncoming(const ChatMessage& message, bool note);
    enum class OwnRead { cleared, needsServer, nothing };
    // The user's own read receipt on the list, without redrawing.
    OwnRead applyOwnRead(const ReadReceipt& receipt);
    // The person's dress on every row they are in; false when none changed.
    bool applyDress(const User& person);
    void save();
    QCoro::Task<void> refreshPresence();
    void onConnection();

    std::vector<ChatSummary> _chats;
    QString _folderId = QStringLiteral("all");
    bool _loading = true;
    bool _syncing = true;
    bool _strip = false;
    bool _serverLoaded = false;
    bool _serverListLogged = false;
    std::vector<std::uint64_t> _noted;  // chat ids in the noted order
    int _orderStamp = 0;
    std::optional<std::int64_t> _orderNotedAtMs;
    std::optional<std::int64_t> _lastLoadAtMs;
    Timer _reloadTimer;
    Timer _syncTimer;
    std::vector<Subscription> _subscriptions;
    bool _started = false;
    bool _savePending = false;

    // Each load takes a number; an answer older than the last applied one is
    // dropped. Pushes seen while loads are out are kept with a sequence number
    // and applied again over a load's answer when newer than its row.
    std::uint64_t _loadGeneration = 0;
    std::uint64_t _appliedGeneration = 0;
    std::uint64_t _pushSeq = 0;
    std::deque<std::pair<std::uint64_t, ChatMessage>> _pushesDuringLoads;
    std::deque<std::pair<std::uint64_t, ReadReceipt>> _readsDuringLoads;
    std::deque<std::pair<std::uint64_t, User>> _dressDuringLoads;
    int _loadsOut = 0;
    int _loadsStarted = 0;
};

}  // namespace kestu
