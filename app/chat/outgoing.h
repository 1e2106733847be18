// The optimistic sending road of a chat. Every message the user sends becomes
// a PendingMessage, shown at once and handed to its chat's send queue,
// `Outgoing`. The queue records the message in the outbox on disk, uploads an
// attachment, sends, waits for the server's echo (by client message id) and
// sends again when none comes: after 30 s, at most twice while connected, then
// the item counts as failed until the user retries it. Link failures are
// retried after 10, 30, 60, 120 and 300 s, then every 300 s; without a
// connection the item waits (in the outbox) for the next connection.
//
// One queue per chat id lives in a process-wide registry for the signed-in
// life of the account; `reset` stops and forgets them all when the account is
// left, and no stopped queue writes to the outbox again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/media/audio_tags.h"
#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "app/media/live_upload.h"
#include "app/media/media.h"

namespace kestu {

class ChatMessage;
class MessageScheduled;
class Session;
struct OutboxEntry;
enum class SocketState;

enum class PendingStatus { sending, failed, scheduled };

// The named options of the two kinds of pending message.
struct PendingTextOptions {
    std::optional<std::uint64_t> replyTo;
    bool silent = false;
    bool whenOnline = false;
};
struct PendingAttachmentOptions {
    std::optional<std::uint64_t> attachmentId;
    std::optional<std::int64_t> durationSeconds;
    QString groupId;
    std::optional<QByteArray> previewBytes;
    std::optional<std::uint64_t> replyTo;
    bool silent = false;
    bool skipEncode = false;
    std::optional<QString> sourceFallbackUrl;
    std::optional<QString> sourceFile;
    std::optional<QString> sourceUrl;
    std::optional<QString> videoPathForThumb;
    bool whenOnline = false;
};

class PendingMessage {
public:
    static std::shared_ptr<PendingMessage> ofText(QString text, std::uint64_t clientMsgId,
                                                  PendingTextOptions options = {});
    static std::shared_ptr<PendingMessage> ofAttachment(std::optional<QByteArray> bytes, QString text,
                                                        std::uint64_t clientMsgId, QString filename, MediaKind kind,
                                                        QString mime, PendingAttachmentOptions options = {});

    PendingMessage(const PendingMessage&) = delete;
    PendingMessage& operator=(const PendingMessage&) = delete;

    // "send " and the client id modulo 100000: the start of its log lines.
    QString logTag() const;
    std::int64_t elapsedMs() const;
    bool isAttachment() const { return kind.has_value(); }

    std::uint64_t clientMsgId = 0;
    QString text;
    std::optional<MediaKind> kind;
    std::optional<QByteArray> bytes;
    QString mime;
    QString filename;
    std::optional<QString> sourceFile;
    std::optional<QString> sourceUrl;
    std::optional<QString> sourceFallbackUrl;
    std::optional<QByteArray> previewBytes;
    std::optional<std::int64_t> durationSeconds;
    std::optional<QString> videoPathForThumb;
    std::optional<std::uint64_t> replyTo;
    QString groupId;
    bool silent = false;
    bool whenOnline = false;
    bool skipEncode = false;
    bool suppressNoise = false;
    // The noise filter ran (whatever it gave): it runs once per item.
    bool denoised = false;
    // An audio file's tags: its title and artist go with the upload, its
    // cover as the thumbnail.
    std::optional<AudioTags> tags;
    std::optional<std::uint64_t> attachmentId;
    // The piecewise upload of a large attachment, kept across delivery
    // attempts so accepted pieces are not sent twice.
    std::shared_ptr<LiveUpload> liveUpload;
    PendingStatus status = PendingStatus::sending;
    std::optional<double> progress;
    bool heldOnDisk = false;
    Timer ackTimer;
    Timer retryTimer;
    int resends = 0;
    int attempts = 0;
    bool delivering = false;
    // Must reach the wire before this one (consecutive pictures of one send).
    std::shared_ptr<PendingMessage> after;
    // Completes when the first delivery of this item has ended.
    Completer<bool> done;

private:
    PendingMessage() = default;
    std::int64_t _startedMs = 0;
};

class Outgoing : public ChangeNotifier, public std::enable_shared_from_this<Outgoing> {
    Q_OBJECT
public:
    static constexpr std::int64_t kAckMs = 30'000;
    static constexpr int kMaxResends = 2;
    static constexpr std::int64_t kAfterLimitMs = 120'000;
    static constexpr std::int64_t kRetryDelaysMs[] = {10'000, 30'000, 60'000, 120'000, 300'000};

    ~Outgoing() override;

    // The chat's queue, made and registered on first use.
    static Outgoing& of(std::uint64_t chatId);

    std::uint64_t chatId() const { return _chatId; }
    const std::vector<std::shared_ptr<PendingMessage>>& items() const { return _items; }
    bool stopped() const { return _stopped; }

    // The chat controller appends new items, then calls deliver.
    void append(std::shared_ptr<PendingMessage> item);

    // One delivery attempt; returns at once while one runs for the item.
    QCoro::Task<void> deliver(std::shared_ptr<PendingMessage> item);
    // Delivers every `sending` item in list order, without waiting.
    void flush();
    // Delivers again; an album only while all its items are still queued.
    QCoro::Task<void> retry(std::shared_ptr<PendingMessage> item);
    // Takes the item (an album item: the whole album) out and clears its outbox entry.
    void remove(const std::shared_ptr<PendingMessage>& item);
    // Acknowledges every item the message echoes.
    void resolve(const ChatMessage& message);
    // The upload stage: completes once `attachmentId` is set.
    QCoro::Task<void> uploadAttachment(std::shared_ptr<PendingMessage> item);
    // Brings this chat's outbox entries back into the queue; calls share one restore.
    Future<bool> restoreFromDisk();

    // After every accepted sign-in: restores every chat that has outbox entries.
    static QCoro::Task<void> resumeAll();
    // When the account is left: stops every queue and forgets them.
    static void reset();

private:
    explicit Outgoing(std::uint64_t chatId);

    void notify();
    QCoro::Task<void> deliverOnce(std::shared_ptr<PendingMessage> item);
    QCoro::Task<void> holdOnDisk(std::shared_ptr<PendingMessage> item);
    void sendAlbum(const std::shared_ptr<PendingMessage>& item, int count);
    std::vector<std::shared_ptr<PendingMessage>> albumOf(const PendingMessage& item) const;
    void armAck(const std::shared_ptr<PendingMessage>& item);
    void retryLater(const std::shared_ptr<PendingMessage>& item);
    void releaseFromDisk(PendingMessage& item);
    bool contains(const PendingMessage& item) const;
    void onScheduled(const MessageScheduled& push);
    void onConnectionChange(SocketState state);
    QCoro::Task<bool> restore();
    std::shared_ptr<PendingMessage> restoreAttachment(const OutboxEntry& entry, std::uint64_t userId);
    // The signed-in user this queue may write the outbox for; none once stopped.
    std::optional<std::uint64_t> writer() const;
    void stop();
    QCoro::Task<void> uploadFromDisk(std::shared_ptr<PendingMessage> item, QString token);
    // In pieces from 512 KiB on (falling back to one request when the server
    // refuses pieces), else in one request.
    // The saving of a re-encode, shown when the user asked to see it.
    static void noteEncoded(std::int64_t before, std::int64_t after);
    static QCoro::Task<Attachment> sendBytes(std::shared_ptr<PendingMessage> item, QByteArray bytes,
                                             UploadOptions options);
    void noteUploaded(const PendingMessage& item);
    std::function<void(double)> progressOf(const std::shared_ptr<PendingMessage>& item);
    static QCoro::Task<void> uploadPoster(const PendingMessage& item, std::uint64_t attachmentId);
    void checkAccount(const QString& token) const;

    std::uint64_t _chatId;
    std::vector<std::shared_ptr<PendingMessage>> _items;
    std::vector<Subscription> _subscriptions;
    QMetaObject::Connection _connectionWatch;
    bool _stopped = false;
    std::optional<Future<bool>> _restoring;
};

// Hooks the send queues into the session: stop at every account change,
// clear the outbox at sign-out, resume after every accepted sign-in.
void installChatSending(Session& session);

}  // namespace kestu
