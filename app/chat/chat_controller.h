// The state of one open chat view: the chat and its members, the live
// message list and an optional history window around an older message, the
// peer's read mark, per-sender caches, the composer with its tray, reply and
// edit targets, and the selection. The views read it and rebuild on its
// changed() signal; nothing is emitted once it is disposed.
//
// Everything runs on the UI thread. Every step that resumes after a wait
// checks that the controller still lives and is not disposed, so late replies
// change nothing. The chat's send queue (Outgoing) outlives the controller,
// which only borrows it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QPointF>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "app/media/audio_tags.h"
#include "app/media/media.h"
#include "app/playback/now_playing.h"
#include "app/protocol/chat.h"
#include "app/emotes/emote_services.h"
#include "app/text/emote_text.h"
#include "kestu_auth.pb.h"
#include "kestu_chat.pb.h"
#include "kestu_message.pb.h"

class QWidget;

namespace kestu {

class VoiceRecorder;

class Attachment;
class Outgoing;
class PendingMessage;
class ReadReceipt;
class MessageDeleted;
class MessageEdited;
class ReactionsUpdate;
class PollUpdate;
class LinkPreviewReady;
class RolesResponse;
class SavedItemsResponse;
struct SharedIn;
enum class SocketState;

// The merged list when `page` (the newest page, oldest first) overlaps
// `current`: the messages of `current` older than the page, then the page;
// none when they do not overlap or either is empty. Messages whose ids are in
// `arrivedInFlight` (pushed while the page was on its way) are never dropped:
// those the page lacks keep their place by id.
std::optional<std::vector<ChatMessage>> mergeNewestPage(const std::vector<ChatMessage>& current,
                                                        const std::vector<ChatMessage>& page,
                                                        const std::unordered_set<std::uint64_t>& arrivedInFlight = {});

// Clipboard picture bytes in PNG form: a bitmap is converted as the media
// layer does, any other picture is decoded and encoded anew, so nothing but
// PNG is ever labelled "image/png". None when the bytes are no picture.
QCoro::Task<std::optional<QByteArray>> pastedImagePng(QByteArray bytes);

// One item of the composer's tray.
struct StagedAttachment {
    std::shared_ptr<PendingMessage> pending;
    std::optional<QByteArray> bytes;  // none for a file kept on disk
    std::optional<QString> file;      // the file on disk for a large item
    QString mime;
    QString filename;
    std::optional<QString> videoPathForThumb;
    std::optional<QByteArray> preview;
    std::optional<AudioTags> tags;

    MediaKind kind() const { return mediaKindOfMime(mime); }
    // Pictures, videos and GIFs may form albums.
    bool visual() const
    {
        const auto k = kind();
        return k == MediaKind::image || k == MediaKind::video || k == MediaKind::gif;
    }
};

struct ChatControllerOptions {
    std::vector<MemberRead> reads;
    QString myRole = QStringLiteral("member");
    QHash<std::uint64_t, QString> memberRoles;
    bool muted = false;
    bool channelMessagesVisible = false;
    bool composeChannelPosts = false;
};

class ChatController : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;
    static constexpr int kWindowSide = 25;
    static constexpr int kLoadRetries = 3;
    static constexpr std::int64_t kLoadRetryMs = 700;
    static constexpr std::int64_t kCacheDelayMs = 400;
    static constexpr std::int64_t kBigFileBytes = 104'857'600;

    ChatController(Chat chat, std::vector<User> members, ChatControllerOptions options = {});
    ~ChatController() override;

    // --- state ---
    const Chat& chat() const { return _chat; }
    const std::vector<User>& members() const { return _members; }
    const QString& myRole() const { return _myRole; }
    const QHash<std::uint64_t, QString>& memberRoles() const { return _memberRoles; }
    bool muted() const { return _muted; }
    bool channelMessagesVisible() const { return _channelMessagesVisible; }
    bool composeChannelPosts() const { return _composeChannelPosts; }

    const std::vector<ChatMessage>& messages() const { return _messages; }  // live list, oldest first
    const std::optional<std::vector<ChatMessage>>& historyWindow() const { return _historyWindow; }
    bool windowHasOlder() const { return _windowHasOlder; }
    bool windowHasNewer() const { return _windowHasNewer; }
    bool windowLoading() const { return _windowLoading; }
    bool loading() const { return _loading; }
    bool loadFailed() const { return _loadFailed; }
    bool loadingOlder() const { return _loadingOlder; }
    bool reachedOldest() const { return _reachedOldest; }
    std::int64_t peerReadUpTo() const { return _peerReadUpTo; }
    std::uint64_t myReadUpTo() const { return _myReadUpTo; }

    // --- composing state ---
    // The composer's text, which the view edits.
    EmoteTextController& input() { return _input; }
    const ValueNotifier<bool>& hasText() const { return _hasText; }
    bool panelOpen() const { return _panelOpen; }
    const std::optional<ChatMessage>& editing() const { return _editing; }
    const std::optional<ChatMessage>& replyingTo() const { return _replyingTo; }
    const std::vector<std::shared_ptr<StagedAttachment>>& staged() const { return _staged; }
    int stagedMosaic() const { return _stagedMosaic; }
    bool publishing() const { return _publishing; }

    // Emitted when the composer's field should take the keyboard focus.
    Q_SIGNAL void focusRequested();
    // Emitted when the emoji dock opens: the field gives the focus up, so a
    // click into it (or the toggle) can close the dock again.
    Q_SIGNAL void focusReleased();

    // --- voice recording ---
    static constexpr std::int64_t kVoiceLimitMs = 900'000;
    static constexpr std::int64_t kVoiceClockMs = 1'000;
    bool holding() const { return _holding; }
    bool recordStarting() const { return _recordStarting; }
    bool recording() const { return _recording; }
    bool recordFinishing() const { return _recordFinishing; }
    bool recordLocked() const { return _recordLocked; }
    bool recordPaused() const { return _recordPaused; }
    QPointF recordDrag() const { return _recordDrag; }
    int recordSeconds() const { return _recordSeconds; }
    // The milliseconds recorded so far, pauses left out: what the take holds.
    std::int64_t recordedMs() const;
    // Advances once per counted second; the indicator rebuilds on it.
    const ValueNotifier<int>& voiceTick() const { return _voiceTick; }
    VoiceRecorder* voiceRecorder() const { return _recorder.get(); }

    // --- getters ---
    bool disposed() const { return _disposed; }
    bool isMember() const { return !_myRole.isEmpty(); }
    bool canPost() const { return isMember() && _myRole != QLatin1String("reader"); }
    bool canModerate() const { return mayModerate(chatRoleOf(_myRole.toStdString())); }
    bool canJoin() const { return _myRole.isEmpty() && _chat.is_public(); }
    QString title() const;
    bool verified() const;
    std::optional<User> blockedPeer() const;
    bool showOlderLoader() const { return _historyWindow ? _windowLoading : _loadingOlder; }
    Outgoing& out();
    const std::vector<std::shared_ptr<PendingMessage>>& pending();
    std::vector<std::shared_ptr<PendingMessage>> visiblePending();
    // The history window while one is open, else the live list.
    const std::vector<ChatMessage>& shownMessages() const { return _historyWindow ? *_historyWindow : _messages; }

    bool isRead(const ChatMessage& message) const { return std::int64_t(message.id()) <= _peerReadUpTo; }
    std::optional<QString> nameFor(const ChatMessage& message);
    std::uint64_t avatarFor(const ChatMessage& message);
    QString emblemFor(const ChatMessage& message);
    QString nameStyleFor(const ChatMessage& message);
    QString coverFor(const ChatMessage& message);
    std::optional<std::uint32_t> roleColorFor(const ChatMessage& message) const;
    bool isBotSender(const ChatMessage& message);

    // --- loading and the history window ---
    QCoro::Task<void> loadOlder();
    // Fails as the request does; false when superseded or the target is missing.
    QCoro::Task<bool> openHistoryWindow(std::uint64_t messageId);
    QCoro::Task<bool> loadHistorySide(bool newer);
    void closeHistoryWindow();

    // --- what the message list reports ---
    void setRoomBottomVisible(bool visible);
    void setChannelMessagesVisible(bool visible);

    // The voice message to play after `item` ended, or none.
    std::optional<PlayingItem> nextRecordedAfter(const PlayingItem& item) const;

    // --- composing: the tray ---
    std::shared_ptr<StagedAttachment> stage(QByteArray bytes, QString mime, QString filename,
                                            std::optional<QString> videoPathForThumb = {});
    std::shared_ptr<StagedAttachment> stageFile(QString path, QString mime, QString filename);
    // None when refused (over the upload limit).
    std::shared_ptr<StagedAttachment> stagePickedFile(QString path, std::optional<QString> filename = {});
    QCoro::Task<void> pickAndStageAttachment(QWidget* context = nullptr);
    QCoro::Task<void> pickAndStageMusic(QWidget* context = nullptr);
    void unstage(const std::shared_ptr<StagedAttachment>& item);
    void selectStagedMosaic(int layout);
    QCoro::Task<void> smartPaste();

    // --- composing: sending ---
    void send(bool silent = false, bool whenOnline = false);
    bool sendImmediateText(const QString& text);
    QCoro::Task<void> sendExistingAttachment(Attachment attachment);
    // Sends a GIF search hit: its bytes are fetched by the upload stage (from
    // the hit's address, the server's copy as the fallback). Completes when
    // delivered.
    QCoro::Task<void> sendGif(Gif gif);

    // --- editing and replying ---
    void startEdit(const ChatMessage& message);
    bool commitEdit();
    void cancelEdit();
    void setReply(const ChatMessage& message);
    void clearReply();

    // --- composer text ---
    void insertText(const QString& wire);
    // Records the emote's token among the recent emoji, then inserts the
    // emote at the cursor.
    void insertEmote(const Emote& emote);
    void backspace();
    void toggleEmoji();
    void closePanel();
    void setComposeChannelPosts(bool on);

    // --- selection ---
    void toggleSelected(std::uint64_t id);
    bool isSelected(std::uint64_t id) const { return _selection.count(id) != 0; }
    bool selecting() const { return !_selection.empty(); }
    const std::set<std::uint64_t>& selected() const { return _selection; }
    void clearSelection();
    std::vector<ChatMessage> selectedMessages() const;

    // --- lookups and actions on messages ---
    std::optional<ChatMessage> messageById(std::uint64_t id) const;
    std::vector<Attachment> galleryMedia() const;
    bool mentionsMe(const ChatMessage& message) const;
    void react(const ChatMessage& message, const QString& emoji);
    void deleteMessage(const ChatMessage& message);
    void hideMessage(const ChatMessage& message);
    void removePending(const std::shared_ptr<PendingMessage>& item);
    QCoro::Task<void> retryPending(std::shared_ptr<PendingMessage> item);
    // Marks a reminder of the saved chat done.
    QCoro::Task<void> finishReminder(std::uint64_t messageId);
    // Sends the messages to another chat as forwards, oldest first.
    void forwardTo(std::uint64_t targetChatId, const std::vector<ChatMessage>& sources);

    // --- membership and settings ---
    QCoro::Task<void> join();
    QCoro::Task<void> setMuted(bool value);
    QCoro::Task<void> unblockPeer();

    // --- voice recording: what the record button and indicator call ---
    QCoro::Task<bool> startVoice();
    QCoro::Task<void> startVoiceLocked();
    void setRecordDrag(QPointF offset);
    void lockRecording();
    QCoro::Task<void> pauseRecording();
    QCoro::Task<void> resumeRecording();
    QCoro::Task<void> cancelRecording();
    QCoro::Task<void> cancelVoice();
    QCoro::Task<void> stopRecordingAndSend(bool silent = false, bool whenOnline = false);
    QCoro::Task<void> stopVoiceAndSend(bool silent = false, bool whenOnline = false);
    // Video notes are not offered on the desktop: a notice says so.
    void toggleMode();
    void cancelVideo();

    // Asks for the microphone: true only when it was granted before this
    // request (a grant given by this very request records nothing; the user
    // presses again). Start-up installs the system's question; none: granted.
    static std::function<QCoro::Task<bool>()>& microphoneAlreadyGranted();

    void dispose();

    // The in-memory draft of a chat (composer wire text), for tests and views.
    static std::optional<QString> draftFor(std::uint64_t chatId);
    static void clearDraft(std::uint64_t chatId);
    static void clearDrafts();

private:
    // --- state (read through the accessors above) ---
    Chat _chat;
    std::vector<User> _members;
    QString _myRole;
    QHash<std::uint64_t, QString> _memberRoles;
    bool _muted = false;
    bool _channelMessagesVisible = false;
    bool _composeChannelPosts = false;

    std::vector<ChatMessage> _messages;  // live list, oldest first
    std::optional<std::vector<ChatMessage>> _historyWindow;
    bool _windowHasOlder = false;
    bool _windowHasNewer = false;
    bool _windowLoading = false;
    bool _loading = true;
    bool _loadFailed = false;
    bool _loadingOlder = false;
    bool _reachedOldest = false;
    std::int64_t _peerReadUpTo = 0;
    std::uint64_t _myReadUpTo = 0;

    EmoteTextController _input;
    ValueNotifier<bool> _hasText{false};
    bool _panelOpen = false;
    std::optional<ChatMessage> _editing;
    std::optional<ChatMessage> _replyingTo;
    std::vector<std::shared_ptr<StagedAttachment>> _staged;
    int _stagedMosaic = 0;
    bool _publishing = false;

    void notify();
    QCoro::Task<void> _boot();
    // `firstGeneration` is the generation of the chain's first try (0: this is
    // the first try).
    QCoro::Task<void> _load(int attempt = 0, std::uint64_t firstGeneration = 0);
    void startLoad();
    void _takeNewestPage(std::vector<ChatMessage> page, std::uint64_t pushMark);
    // A page request leaves: pushes are noted until every page has landed.
    // Gives the mark to hand to _patchPage.
    std::uint64_t _pageSent();
    // Applies over `page` what pushes changed after `pushMark`: deleted
    // messages leave it, edits, reactions, polls and previews are laid over.
    void _patchPage(std::vector<ChatMessage>& page, std::uint64_t pushMark) const;
    // A page request has ended, landed or failed.
    void _pageDone();
    void _markReadToNewest();
    void _cacheMessagesSoon();
    void _cacheMessagesNow();
    QCoro::Task<void> _loadRoleColors();
    void _applyRoles(const RolesResponse& roles);
    void _onIncoming(const ChatMessage& message);
    void _onReadReceipt(const ReadReceipt& receipt);
    void _onDeleted(const MessageDeleted& deleted);
    void _onEdited(const MessageEdited& edited);
    void _onReactions(const ReactionsUpdate& update);
    void _onPoll(const PollUpdate& update);
    // A member's new frame, cover or name effect: their sender lines wear it.
    void _onDressed(const User& person);
    void _onLinkPreview(const LinkPreviewReady& ready);
    void _onSavedItems(const SavedItemsResponse& response);
    void _onConnectionChange(SocketState state);
    void _onAwayChanged();
    void _onLifecycle(Qt::ApplicationState state);
    void _onInput();
    // Replaces the message with `id` in both lists by a changed copy; the
    // change is noted for pages still on their way.
    void _updateMessage(std::uint64_t id, std::function<void(ChatMessage&)> change);
    void buildSenderCaches();
    std::uint64_t myId() const;

    // Composing internals.
    QCoro::Task<void> _stageShare(SharedIn content);
    bool _tooLong(const QString& text) const;
    QString cleanedInput() const;
    struct UploadArgs {
        std::shared_ptr<PendingMessage> after;
        std::optional<QString> caption;
        std::optional<std::int64_t> durationSeconds;
        QString groupId;
        bool skipEncode = false;
        std::optional<QString> source;
        bool suppressNoise = false;
        std::optional<AudioTags> tags;
        std::optional<QString> videoPathForThumb;
    };
    QCoro::Task<void> _uploadAndSend(std::optional<QByteArray> bytes, QString mime, QString filename, bool silent,
                                     bool whenOnline, UploadArgs args);
    QCoro::Task<void> _publishChannelPost();
    QCoro::Task<void> _stageAndPublish(std::shared_ptr<PendingMessage> item);
    void clearComposer();
    void removeDraft();
    void watchStagedPreview(const std::shared_ptr<StagedAttachment>& item);

    // Voice recording internals.
    QCoro::Task<bool> _startVoice();
    void _beginStarting();
    void _endStarting();
    void _clearGesture();
    void _startVoiceClock();
    void _endRecording();
    QCoro::Task<std::optional<QString>> _finishCapture();
    std::unique_ptr<VoiceRecorder> _recorder;
    bool _holding = false;
    bool _recordStarting = false;
    bool _recording = false;
    bool _recordFinishing = false;
    bool _recordLocked = false;
    bool _recordPaused = false;
    QPointF _recordDrag;
    int _recordSeconds = 0;
    // Recorded before the last pause, and when the running stretch began.
    std::int64_t _recordedBeforeMs = 0;
    std::optional<std::int64_t> _recordingSinceMs;
    ValueNotifier<int> _voiceTick{0};
    Timer _voiceClock;
    Timer _recordLimit;
    bool _videoMode = false;

    bool _disposed = false;
    int _windowToken = 0;
    std::uint64_t _lastRoomRead = 0;
    bool _roomBottomVisible = false;
    std::unordered_map<std::uint64_t, std::uint32_t> _roleColors;
    Timer _cacheTimer;
    std::set<std::uint64_t> _selection;

    // Newest-page loads: each request takes a generation; a reply applies only
    // when no later request's reply has been applied already.
    std::uint64_t _loadIssued = 0;
    std::uint64_t _loadApplied = 0;
    // Page requests of any kind (newest, older, window) on their way.
    int _pagesInFlight = 0;
    // Pushed message ids with the push counter at their arrival, kept while
    // pages are in flight so a page that lacks them cannot drop them.
    std::uint64_t _pushCounter = 0;
    std::unordered_map<std::uint64_t, std::uint64_t> _pushedAt;
    // What pushes did to messages while pages were in flight, in order: a
    // page asked for before them is patched with them before it shows.
    struct PushNote {
        std::uint64_t at = 0;
        std::uint64_t id = 0;
        std::function<void(ChatMessage&)> change;  // none: deleted
    };
    std::vector<PushNote> _pushNotes;

    bool _cachesBuilt = false;
    std::unordered_map<std::uint64_t, QString> _names;
    std::unordered_map<std::uint64_t, std::uint64_t> _avatars;
    std::unordered_map<std::uint64_t, QString> _emblems;
    std::unordered_map<std::uint64_t, QString> _nameStyles;
    std::unordered_map<std::uint64_t, QString> _covers;
    std::unordered_set<std::uint64_t> _botIds;

    std::shared_ptr<Outgoing> _out;
    std::vector<Subscription> _subscriptions;
    std::vector<QMetaObject::Connection> _connections;
};

}  // namespace kestu
