/*
 * Carries a chat's unsent messages from the moment they are queued until the server echoes them.
 * deliver() runs one attempt: the item is recorded in the outbox, its attachment uploaded, and the
 * message or its whole album sent, after which an ack timer waits for resolve() to see the echo.
 * Link failures come back through a retry timer, a new connection through flush(), and a restart
 * through resumeAll(), which rebuilds the queues from the outbox. The steps are coroutines on
 * shared state, so an item may be removed or the account left during a wait; `_stopped`,
 * contains() and the session token are checked again for that reason. The client message id ties
 * together the queued item, its disk entry and its echo.
 */
#include "app/chat/outgoing.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/chat/friendly_error.h"
#include "app/chat/outbox.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/emotes/emote_services.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/net/api_chats.h"
#include "app/net/session.h"
#include "app/playback/upload_encode.h"
#include "app/recording/recording_noise.h"
#include "app/protocol/message.h"
#include "kestu.pb.h"

namespace kestu {

namespace {

using Registry = std::map<std::uint64_t, std::shared_ptr<Outgoing>>;

// One queue per chat id, owned here until reset(). A coroutine that holds shared_from_this() can
// keep a queue alive for longer than its place in this map.
Registry& registry()
{
    static Registry queues;
    return queues;
}

// Words for the log's "try" line. `other` leaves the switch and reads "file".
QString kindName(MediaKind kind)
{
    switch (kind) {
    case MediaKind::image:
        return QStringLiteral("image");
    case MediaKind::gif:
        return QStringLiteral("gif");
    case MediaKind::audio:
        return QStringLiteral("audio");
    case MediaKind::video:
        return QStringLiteral("video");
    case MediaKind::other:
        break;
    }
    return QStringLiteral("file");
}

QString idText(std::uint64_t id) { return QString::number(id); }

// Begins with a space so that it can be appended to a finished log line, as in "on the wire
// +120ms".
QString elapsedText(const PendingMessage& item)
{
    return QStringLiteral(" +") + QString::number(item.elapsedMs()) + QStringLiteral("ms");
}

// Rethrows to learn the type, so `failure` must not be null. ApiException is tried first so that
// its own message() is used.
QString reasonOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The disk form of an attachment item. Missing optionals become 0, which restoring reads as
// "none". `createdAt` is the moment of recording, not the moment the item was made, and
// `whenOnline` keeps its default because holdOnDisk() turns such items away before it gets here.
OutboxEntry entryOf(std::uint64_t chatId, const PendingMessage& item, const QString& path, bool owns)
{
    OutboxEntry entry;
    entry.chatId = chatId;
    entry.clientId = item.clientMsgId;
    entry.text = item.text;
    entry.replyTo = item.replyTo.value_or(0);
    entry.silent = item.silent;
    entry.createdAt = Outbox::nowSeconds();
    entry.file = path;
    entry.ownsFile = owns;
    entry.mime = item.mime;
    entry.filename = item.filename;
    entry.durationSeconds = item.durationSeconds.value_or(0);
    entry.attachmentId = item.attachmentId.value_or(0);
    entry.groupId = item.groupId;
    entry.skipEncode = item.skipEncode;
    entry.suppressNoise = item.suppressNoise;
    return entry;
}

// An empty group id marks a message sent on its own. Callers ask this before they use albumOf(),
// which would otherwise count every item without a group as one album.
std::optional<AlbumGroup> albumOfGroup(const QString& groupId)
{
    if (groupId.isEmpty())
        return std::nullopt;
    return albumGroup(groupId.toStdString());
}

}  // namespace

// --- PendingMessage ---

std::shared_ptr<PendingMessage> PendingMessage::ofText(QString text, std::uint64_t clientMsgId,
                                                       PendingTextOptions options)
{
    // `kind` is left unset, and that is what marks an item as a text: holdOnDisk() and
    // uploadAttachment() both branch on it.
    std::shared_ptr<PendingMessage> item(new PendingMessage);
    item->_startedMs = clock().nowMs();
    item->clientMsgId = clientMsgId;
    item->text = std::move(text);
    item->replyTo = options.replyTo;
    item->silent = options.silent;
    item->whenOnline = options.whenOnline;
    item->skipEncode = true;
    return item;
}

std::shared_ptr<PendingMessage> PendingMessage::ofAttachment(std::optional<QByteArray> bytes, QString text,
                                                             std::uint64_t clientMsgId, QString filename,
                                                             MediaKind kind, QString mime,
                                                             PendingAttachmentOptions options)
{
    // The content may come as bytes in memory, as `sourceFile` on disk or as `sourceUrl` still to
    // be fetched. uploadAttachment() prefers the file, and fetches the URL only when there are no
    // bytes. With `attachmentId` already given, none of them is used and nothing is uploaded.
    std::shared_ptr<PendingMessage> item(new PendingMessage);
    item->_startedMs = clock().nowMs();
    item->clientMsgId = clientMsgId;
    item->text = std::move(text);
    item->kind = kind;
    item->bytes = std::move(bytes);
    item->mime = std::move(mime);
    item->filename = std::move(filename);
    item->attachmentId = options.attachmentId;
    item->durationSeconds = options.durationSeconds;
    item->groupId = options.groupId;
    item->previewBytes = options.previewBytes;
    item->replyTo = options.replyTo;
    item->silent = options.silent;
    item->skipEncode = options.skipEncode;
    item->sourceFallbackUrl = options.sourceFallbackUrl;
    item->sourceFile = options.sourceFile;
    item->sourceUrl = options.sourceUrl;
    item->videoPathForThumb = options.videoPathForThumb;
    item->whenOnline = options.whenOnline;
    return item;
}

// Shows at most the last five digits of the client id: 1234567890123 gives "send 90123", and an id
// ending in 00042 gives "send 42". Two items can share a tag, so it suits log lines and not
// lookups.
QString PendingMessage::logTag() const { return QStringLiteral("send ") + QString::number(clientMsgId % 100000); }

// Counted from when this object was made, so it spans all attempts, with the waits between them.
std::int64_t PendingMessage::elapsedMs() const { return clock().nowMs() - _startedMs; }

// --- the queue ---

Outgoing::Outgoing(std::uint64_t chatId)
    : _chatId(chatId)
{
    // Both listeners capture a bare `this`, and stop() drops them by clearing `_subscriptions`.
    // Echoes are filtered by chat here, while onScheduled() does its own chat check.
    ApiService& api = session().api();
    _subscriptions.push_back(api.incomingMessages.listen([this](const ChatMessage& message) {
        if (message.chat_id() == _chatId)
            resolve(message);
    }));
    _subscriptions.push_back(api.scheduledMessages.listen([this](const MessageScheduled& push) { onScheduled(push); }));
    _connectionWatch =
        connect(&api, &ApiService::socketStateChanged, this, [this](SocketState state) { onConnectionChange(state); });
}

Outgoing::~Outgoing() = default;

// Makes the queue on first use. The reference is good for as long as the registry holds the queue,
// which ends with reset(), so a caller that waits should hold shared_from_this(), as resumeAll()
// does.
Outgoing& Outgoing::of(std::uint64_t chatId)
{
    Registry& queues = registry();
    auto it = queues.find(chatId);
    if (it == queues.end()) {
        // Deleted on a later turn: a running step may still be inside one of its slots.
        std::shared_ptr<Outgoing> queue(new Outgoing(chatId), [](Outgoing* q) { q->deleteLater(); });
        it = queues.emplace(chatId, std::move(queue)).first;
    }
    return *it->second;
}

// A stopped queue emits nothing, even when a coroutine begun before stop() resumes and calls this.
void Outgoing::notify()
{
    if (!_stopped)
        Q_EMIT changed();
}

// Only queues the item: it neither signals nor starts a delivery. On a stopped queue the item is
// dropped.
void Outgoing::append(std::shared_ptr<PendingMessage> item)
{
    if (_stopped)
        return;
    _items.push_back(std::move(item));
}

// Compares addresses, not client ids. A second object restored under the same client id does not
// count as this one, so a coroutine still holding the old object stops.
bool Outgoing::contains(const PendingMessage& item) const
{
    return std::any_of(_items.begin(), _items.end(), [&](const auto& each) { return each.get() == &item; });
}

// The user whose outbox this queue may change. After stop() there is none, so a step that finishes
// late cannot write into the list of the account opened next.
std::optional<std::uint64_t> Outgoing::writer() const
{
    if (_stopped)
        return std::nullopt;
    if (const User* user = session().user())
        return user->id();
    return std::nullopt;
}

QCoro::Task<void> Outgoing::deliver(std::shared_ptr<PendingMessage> item)
{
    // Holds the queue while this coroutine is suspended, since reset() may drop it from the
    // registry in the meantime.
    auto self = shared_from_this();
    // The ack timer, the retry timer, flush() and retry() can all ask for the same item. Whoever
    // comes while an attempt is running returns at once, so a reconnect in the middle of an upload
    // does not start a second one.
    if (item->delivering)
        co_return;
    item->delivering = true;
    // This attempt takes the place of the scheduled one; left running, the timer could start
    // another right after it.
    item->retryTimer.stop();
    if (item->status != PendingStatus::sending) {
        item->status = PendingStatus::sending;
        notify();
    }
    // The failure is kept until the cleanup below has run. `delivering` must be cleared on both
    // outcomes, or no later attempt could start. `done` is completed after a failure too, so an
    // item waiting behind this one is released when the attempt ends, whether it worked or not.
    std::exception_ptr failure;
    try {
        auto once = deliverOnce(item);
        co_await once;
    } catch (...) {
        failure = std::current_exception();
    }
    item->delivering = false;
    item->done.complete(true);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> Outgoing::deliverOnce(std::shared_ptr<PendingMessage> item)
{
    auto self = shared_from_this();
    // Remembered to recognise the account later: a different token when a failure is handled means
    // the failure belongs to a session that has been left.
    const QString token = session().token().value_or(QString());
    {
        QString what = QStringLiteral("text");
        if (item->kind)
            what = kindName(*item->kind) + QLatin1Char(' ') + humanSize(item->bytes ? item->bytes->size() : 0);
        if (item->attachmentId)
            what += QStringLiteral(", uploaded");
        dlog(item->logTag() + QStringLiteral(": try ") + QString::number(item->attempts + 1) + elapsedText(*item) +
             QStringLiteral(" (") + what + QStringLiteral(")"));
    }
    // Runs before the upload, so that a stop in the middle of a long upload still leaves an entry
    // to resume from.
    auto holding = holdOnDisk(item);
    co_await holding;
    if (_stopped || !contains(*item))
        co_return;

    std::exception_ptr failure;
    try {
        auto uploading = uploadAttachment(item);
        co_await uploading;
        // The user may have removed the item, or the account may have been left, while the bytes
        // were going out. The uploaded attachment is then simply not sent.
        if (_stopped || !contains(*item))
            co_return;
        // Each album member runs its own delivery and ends up here. sendAlbum() does nothing until
        // all of them have an attachment id, so in effect the last one to finish uploading sends
        // the album.
        if (const auto album = albumOfGroup(item->groupId)) {
            sendAlbum(item, album->count);
            co_return;
        }
        // Keeps a message behind an earlier one that is still uploading. What it waits for is the
        // end of that item's attempt, not its echo.
        if (item->after && !item->after->done.isDone()) {
            try {
                auto waiting = within(item->after->done.future(), kAfterLimitMs);
                co_await waiting;
            } catch (const std::exception&) {
                // At the limit it goes anyway.
            }
            if (_stopped || !contains(*item))
                co_return;
        }
        SendMessageOptions options;
        options.attachmentId = item->attachmentId.value_or(0);
        options.replyTo = item->replyTo.value_or(0);
        options.clientMsgId = item->clientMsgId;
        options.groupId = item->groupId;
        options.silent = item->silent;
        options.whenOnline = item->whenOnline;
        api::sendMessage(session().api(), _chatId, item->text, options);
        dlog(item->logTag() + QStringLiteral(": on the wire") + elapsedText(*item));
        // Reached only if sendMessage() did not throw, so no ack is awaited for a failed call.
        armAck(item);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // A queue stopped by an account change says nothing: the account it spoke for is gone.
    const bool accountGone = _stopped || session().token().value_or(QString()) != token;
    // Sorts the failure by type. After an ApiException the item stays in `sending` with no timer
    // set, and the flush() of the next connection takes it up. A file over the limit fails for
    // good. For everything else uploadWorthRetrying() decides.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException&) {
        dlog(QStringLiteral("chat: no socket; ") + idText(item->clientMsgId) + QStringLiteral(" waits in the outbox"));
        // Only while still queued: a retry racing its echo leaves no entry behind.
        if (!item->kind && !item->whenOnline && !item->heldOnDisk && contains(*item)) {
            if (const auto user = writer()) {
                item->heldOnDisk = true;
                Outbox::record(*user,
                               Outbox::entryFor(_chatId, item->clientMsgId, item->replyTo, item->silent, item->text));
            }
        }
    } catch (const MediaTooLarge& e) {
        if (accountGone)
            co_return;
        // flush() passes over failed items, so a reconnect does not try the same oversized file
        // again; it takes an explicit retry().
        item->status = PendingStatus::failed;
        notify();
        const QString limit = humanSize(media().uploadLimit());
        if (item->kind == MediaKind::video)
            showNotice(appStrings().uploadVideoTooLarge(humanSize(e.size()), limit));
        else
            showNotice(appStrings().uploadTooLarge(item->filename, humanSize(e.size()), limit));
    } catch (...) {
        if (accountGone)
            co_return;
        if (uploadWorthRetrying(failure)) {
            dlog(QStringLiteral("chat: ") + idText(item->clientMsgId) + QStringLiteral(" failed on the link (") +
                 reasonOf(failure) + QStringLiteral("); retrying"));
            // The status stays `sending`, so a reconnect may pick the item up before the timer
            // does. deliver() then stops the timer.
            item->progress.reset();
            notify();
            retryLater(item);
        } else {
            item->status = PendingStatus::failed;
            item->progress.reset();
            notify();
            showNotice(appStrings().uploadFailed(item->filename) + QLatin1Char(' ') + friendlyError(failure));
        }
    }
}

// Called at the start of every attempt; once `heldOnDisk` is set, later calls return at once. An
// attachment known only by its URL has neither file nor bytes and is not recorded yet. If the
// upload fails after the fetch, the bytes are there and the next attempt records them.
QCoro::Task<void> Outgoing::holdOnDisk(std::shared_ptr<PendingMessage> item)
{
    auto self = shared_from_this();
    if (item->heldOnDisk || item->whenOnline)
        co_return;
    const auto user = writer();
    if (!user)
        co_return;
    // A text is on disk from the moment it is made, so a stop before its echo loses nothing.
    if (!item->kind) {
        item->heldOnDisk = true;
        Outbox::record(*user, Outbox::entryFor(_chatId, item->clientMsgId, item->replyTo, item->silent, item->text));
        co_return;
    }
    std::optional<QString> path;
    bool owns = false;
    if (item->sourceFile) {
        // The user's own file is recorded where it lies. `owns` stays false, so that clearing the
        // entry leaves that file alone.
        path = item->sourceFile;
    } else if (item->bytes) {
        auto holding = Outbox::holdBytes(item->clientMsgId, *item->bytes, item->filename);
        path = co_await holding;
        owns = true;
        // The account was left, or the item removed, while the copy was written.
        if (path && (writer() != user || !contains(*item))) {
            // No entry names this copy yet, so clearing the outbox would not find it.
            QFile::remove(*path);
            co_return;
        }
    }
    if (!path || item->heldOnDisk)
        co_return;
    item->heldOnDisk = true;
    // Recorded after holdBytes() has finished, so the entry points at a complete copy.
    // `skipEncode` is taken at the same stage as the bytes: a copy made before encoding says it
    // still needs encoding, and a restored item is then encoded as usual.
    Outbox::record(*user, entryOf(_chatId, *item, *path, owns));
    dlog(item->logTag() + QStringLiteral(": held on disk") + elapsedText(*item));
}

// Sorting by client id makes front() the same member in every call, which sendAlbum() relies on:
// the album's text and its ack timer belong to that member. Meant for items with a group id, since
// an empty one matches all items sent on their own.
std::vector<std::shared_ptr<PendingMessage>> Outgoing::albumOf(const PendingMessage& item) const
{
    std::vector<std::shared_ptr<PendingMessage>> album;
    for (const auto& each : _items) {
        if (each->groupId == item.groupId)
            album.push_back(each);
    }
    std::sort(album.begin(), album.end(), [](const auto& a, const auto& b) { return a->clientMsgId < b->clientMsgId; });
    return album;
}

// Safe to call too early. In an album of 3, the calls made after the first and second upload find
// an id missing and return; the call after the third sends all three in one request.
void Outgoing::sendAlbum(const std::shared_ptr<PendingMessage>& item, int count)
{
    const auto album = albumOf(*item);
    if (int(album.size()) != count)
        return;
    for (const auto& each : album) {
        if (!each->attachmentId)
            return;
    }
    const auto& first = album.front();
    // A running ack timer means the album is already on the wire. When flush() redelivers three
    // uploaded members, the first call sends and arms the timer, and the other two stop here.
    if (first->ackTimer.isActive())
        return;
    std::vector<AlbumItem> parts;
    for (const auto& each : album) {
        AlbumItem part;
        part.set_attachment_id(*each->attachmentId);
        part.set_client_msg_id(each->clientMsgId);
        parts.push_back(part);
    }
    // An album has one text, one reply target and one silent flag, all taken from its first
    // member.
    api::sendAlbum(session().api(), _chatId, first->groupId, first->text, parts, first->replyTo.value_or(0),
                   first->silent);
    dlog(first->logTag() + QStringLiteral(": on the wire") + elapsedText(*first));
    armAck(first);
}

// Starts the wait for the echo. The callback holds weak pointers because the timer belongs to the
// item: a strong one would keep a removed item alive through its own timer. A resend carries the
// same client id, so the echo of either copy resolves the item.
void Outgoing::armAck(const std::shared_ptr<PendingMessage>& item)
{
    std::weak_ptr<Outgoing> queue = weak_from_this();
    std::weak_ptr<PendingMessage> weak = item;
    item->ackTimer.start(kAckMs, [queue, weak] {
        const auto self = queue.lock();
        const auto it = weak.lock();
        if (!self || !it || self->_stopped || !self->contains(*it))
            return;
        // Offline the item waits; the next connection sends it again.
        if (session().api().socketState() != SocketState::connected)
            return;
        // `resends` counts only the sends started by this timer, not those from flush() or
        // retryLater(). At the limit the item turns failed and stays in the queue for the user to
        // retry or remove.
        if (it->resends >= kMaxResends) {
            it->status = PendingStatus::failed;
            self->notify();
            return;
        }
        ++it->resends;
        auto again = self->deliver(it);
        runLogged(std::move(again), QStringLiteral("chat: a delivery"));
    });
}

void Outgoing::retryLater(const std::shared_ptr<PendingMessage>& item)
{
    // The first failure takes the first delay, each later one the next, and once the table is used
    // up the last delay repeats. The index is read before `attempts` goes up, so attempt 0 gets
    // slot 0.
    const int index = std::clamp(item->attempts, 0, int(std::size(kRetryDelaysMs)) - 1);
    ++item->attempts;
    std::weak_ptr<Outgoing> queue = weak_from_this();
    std::weak_ptr<PendingMessage> weak = item;
    item->retryTimer.start(kRetryDelaysMs[index], [queue, weak] {
        const auto self = queue.lock();
        const auto it = weak.lock();
        if (!self || !it || self->_stopped || !self->contains(*it))
            return;
        auto again = self->deliver(it);
        runLogged(std::move(again), QStringLiteral("chat: a delivery"));
    });
}

// Without a writer the flag and the entry both stay, so a message left behind by an account change
// can still be restored at the next sign-in. Clearing the entry also deletes the outbox's own copy
// of the file.
void Outgoing::releaseFromDisk(PendingMessage& item)
{
    if (!item.heldOnDisk)
        return;
    if (const auto user = writer()) {
        item.heldOnDisk = false;
        Outbox::clear(*user, item.clientMsgId);
    }
}

void Outgoing::resolve(const ChatMessage& message)
{
    // Only the user's own messages can be echoes; a message from someone else must not clear an
    // item, even if its client id happens to match.
    const User* me = session().user();
    if (_stopped || !me || message.sender_id() != me->id() || _items.empty())
        return;
    // The id may arrive in the message's own field or inside the attachment object; 0 in both
    // means there is none.
    const std::uint64_t echoedAttachment =
        message.attachment_id() ? message.attachment_id() : message.attachment().id();
    bool removed = false;
    for (auto it = _items.begin(); it != _items.end();) {
        PendingMessage& item = **it;
        // The client id decides; an attachment id only speaks for an echo that has none.
        const bool echoed = message.client_msg_id() != 0 ? message.client_msg_id() == item.clientMsgId
                                                         : (item.attachmentId && echoedAttachment != 0 &&
                                                            echoedAttachment == *item.attachmentId);
        if (!echoed) {
            ++it;
            continue;
        }
        item.ackTimer.stop();
        item.retryTimer.stop();
        releaseFromDisk(item);
        dlog(item.logTag() + QStringLiteral(": landed") + elapsedText(item));
        // `item` refers into this slot, and the erase may free the object, so the timers, the disk
        // entry and the log line are dealt with first.
        it = _items.erase(it);
        removed = true;
    }
    if (removed)
        notify();
}

void Outgoing::onScheduled(const MessageScheduled& push)
{
    if (_stopped || push.chat_id() != _chatId)
        return;
    // A scheduled message stays in the queue. With the ack timer stopped and the status no longer
    // `sending`, neither that timer nor flush() sends it again, and a later echo still removes it
    // through resolve().
    for (const auto& item : _items) {
        if (item->clientMsgId == push.client_msg_id()) {
            item->ackTimer.stop();
            item->status = PendingStatus::scheduled;
            notify();
            return;
        }
    }
}

void Outgoing::onConnectionChange(SocketState state)
{
    if (state == SocketState::connected)
        flush();
}

void Outgoing::flush()
{
    if (_stopped)
        return;
    // A QCoro task runs at once up to its first wait, so deliver() can reach code that changes
    // `_items` while this loop is going. The copy keeps the iteration valid and the items alive.
    // Deliveries are started without waiting for one another; order among them comes from `after`.
    const auto snapshot = _items;
    for (const auto& item : snapshot) {
        if (item->status != PendingStatus::sending)
            continue;
        auto delivering = deliver(item);
        runLogged(std::move(delivering), QStringLiteral("chat: a delivery"));
    }
}

// Unlike the timers, this passes a failure of the delivery on to the caller. For an album it
// restarts all members, because sendAlbum() needs every one uploaded, and does nothing if some are
// gone from the queue.
QCoro::Task<void> Outgoing::retry(std::shared_ptr<PendingMessage> item)
{
    auto self = shared_from_this();
    const auto album = albumOfGroup(item->groupId);
    if (!album) {
        auto delivering = deliver(item);
        co_await delivering;
        co_return;
    }
    const auto members = albumOf(*item);
    if (int(members.size()) != album->count)
        co_return;
    std::vector<Future<bool>> running;
    for (const auto& member : members) {
        // Queue and item are passed as parameters, not captured: a coroutine copies its parameters
        // into its frame, while captures live in the lambda object, which is gone at the end of
        // this statement.
        auto delivering = [](std::shared_ptr<Outgoing> queue,
                             std::shared_ptr<PendingMessage> one) -> QCoro::Task<bool> {
            auto inner = queue->deliver(one);
            co_await inner;
            co_return true;
        }(self, member);
        running.push_back(futureOf(std::move(delivering)));
    }
    // All members were started above, so their uploads overlap; this only waits for the results.
    for (auto& each : running)
        co_await each;
}

void Outgoing::remove(const std::shared_ptr<PendingMessage>& item)
{
    // An album leaves as a whole, since sendAlbum() would refuse to send it with a member missing.
    // A delivery already running is not interrupted: deliverOnce() finds contains() false after
    // its wait and sends nothing.
    std::vector<std::shared_ptr<PendingMessage>> leaving{item};
    if (albumOfGroup(item->groupId))
        leaving = albumOf(*item);
    for (const auto& each : leaving) {
        each->ackTimer.stop();
        each->retryTimer.stop();
        releaseFromDisk(*each);
        std::erase(_items, each);
    }
    notify();
}

// --- restoring from the outbox ---

Future<bool> Outgoing::restoreFromDisk()
{
    // Calls that overlap share one restore and get the same future; once it is done the slot is
    // emptied, so a later call reads the disk again. The callback holds the queue weakly because
    // the queue owns the future.
    if (!_restoring) {
        auto restoring = restore();
        _restoring = futureOf(std::move(restoring));
        std::weak_ptr<Outgoing> queue = weak_from_this();
        _restoring->onDone([queue] {
            if (const auto self = queue.lock())
                self->_restoring.reset();
        });
    }
    return *_restoring;
}

// Rebuilds this chat's items from the outbox. Entries whose client id is already queued are passed
// over, so running it again adds no duplicates.
QCoro::Task<bool> Outgoing::restore()
{
    auto self = shared_from_this();
    const auto user = writer();
    if (!user)
        co_return false;
    bool appended = false;
    for (const OutboxEntry& entry : Outbox::load(*user)) {
        if (entry.chatId != _chatId)
            continue;
        const bool queued = std::any_of(_items.begin(), _items.end(),
                                        [&](const auto& item) { return item->clientMsgId == entry.clientId; });
        if (queued)
            continue;
        std::shared_ptr<PendingMessage> item;
        if (entry.isAttachment()) {
            item = restoreAttachment(entry, *user);
            if (!item)
                continue;
        } else {
            PendingTextOptions options;
            if (entry.replyTo != 0)
                options.replyTo = entry.replyTo;
            options.silent = entry.silent;
            item = PendingMessage::ofText(entry.text, entry.clientId, options);
            // The entry already exists. Without the flag the next attempt would record it anew
            // with a fresh `createdAt`, and its lifetime would start over.
            item->heldOnDisk = true;
        }
        _items.push_back(std::move(item));
        appended = true;
    }
    if (appended) {
        // Done after the loop, when all entries are in and the members can be counted. If only 3
        // entries of an album of 4 came back, those 3 turn failed, so flush() does not upload
        // parts of an album that cannot be sent.
        for (const auto& item : _items) {
            const auto album = albumOfGroup(item->groupId);
            if (album && int(albumOf(*item).size()) < album->count)
                item->status = PendingStatus::failed;
        }
        notify();
        // When offline nothing is started here; onConnectionChange() flushes once the socket is
        // up.
        if (session().api().socketState() == SocketState::connected)
            flush();
    }
    co_return appended;
}

// Returns null for an entry that yields no item. The outbox's own copy is read back into memory, a
// user's file is used in place through `sourceFile`, and if the file is gone but the upload was
// finished, the attachment id alone is enough to send.
std::shared_ptr<PendingMessage> Outgoing::restoreAttachment(const OutboxEntry& entry, std::uint64_t userId)
{
    try {
        const QString path = entry.file;
        const bool exists = !path.isEmpty() && QFileInfo::exists(path);
        // With neither a file nor an uploaded id there is nothing left to send, so the entry is
        // dropped instead of being tried at every start.
        if (!exists && entry.attachmentId == 0) {
            Outbox::clear(userId, entry.clientId);
            return nullptr;
        }
        const MediaKind kind = mediaKindOfMime(entry.mime);
        std::optional<QByteArray> bytes;
        if (exists && entry.ownsFile) {
            QFile file(path);
            // An unreadable copy ends in the handler below, which logs it and leaves the entry on
            // disk for a later restore.
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            bytes = file.readAll();
        }
        PendingAttachmentOptions options;
        if (bytes && kind == MediaKind::image)
            options.previewBytes = bytes;
        if (entry.durationSeconds != 0)
            options.durationSeconds = entry.durationSeconds;
        if (exists && kind == MediaKind::video)
            options.videoPathForThumb = path;
        if (entry.replyTo != 0)
            options.replyTo = entry.replyTo;
        options.groupId = entry.groupId;
        options.silent = entry.silent;
        options.skipEncode = entry.skipEncode;
        if (exists && !entry.ownsFile)
            options.sourceFile = path;
        if (!bytes && !options.sourceFile)
            options.sourceUrl = QString();
        auto item =
            PendingMessage::ofAttachment(bytes, entry.text, entry.clientId, entry.filename, kind, entry.mime, options);
        item->heldOnDisk = true;
        item->suppressNoise = entry.suppressNoise;
        // With the id set, uploadAttachment() returns at once and the message goes out without a
        // second upload.
        if (entry.attachmentId != 0)
            item->attachmentId = entry.attachmentId;
        return item;
    } catch (const std::exception& e) {
        dlog(QStringLiteral("outbox: could not restore ") + idText(entry.clientId) + QStringLiteral(" (") +
             QString::fromUtf8(e.what()) + QStringLiteral(")"));
        return nullptr;
    }
}

QCoro::Task<void> Outgoing::resumeAll()
{
    const User* user = session().user();
    if (!user)
        co_return;
    // Only the id is kept across the waits below; the user is asked for again before each chat,
    // since the account may change while a queue is restoring.
    const std::uint64_t userId = user->id();
    try {
        std::vector<std::uint64_t> chats;
        for (const OutboxEntry& entry : Outbox::load(userId)) {
            if (std::find(chats.begin(), chats.end(), entry.chatId) == chats.end())
                chats.push_back(entry.chatId);
        }
        for (const std::uint64_t chatId : chats) {
            const User* now = session().user();
            if (!now || now->id() != userId)
                co_return;  // another account is open: its own resume follows
            // Holds the queue through the wait, in case reset() empties the registry meanwhile.
            auto queue = Outgoing::of(chatId).shared_from_this();
            auto restoring = queue->restoreFromDisk();
            co_await restoring;
        }
        if (!chats.empty())
            dlog(QStringLiteral("outbox: resumed ") + QString::number(chats.size()) + QStringLiteral(" chat(s)"));
    } catch (const std::exception& e) {
        dlog(QStringLiteral("outbox: resume failed (") + QString::fromUtf8(e.what()) + QStringLiteral(")"));
    }
}

// Ends the queue for good. `_stopped` is set first so that whatever the steps below set off
// already sees it. The disk entries are left alone, which lets the messages come back when the
// account is opened again.
void Outgoing::stop()
{
    _stopped = true;
    _subscriptions.clear();
    disconnect(_connectionWatch);
    for (const auto& item : _items) {
        item->ackTimer.stop();
        item->retryTimer.stop();
        if (item->liveUpload)
            item->liveUpload->_stop();
    }
    _items.clear();
}

void Outgoing::reset()
{
    // The map is taken out before any queue is stopped, so a call to of() during the loop gets a
    // new queue and cannot disturb the iteration. A moved-from map has unspecified content, hence
    // the clear().
    Registry queues = std::move(registry());
    registry().clear();
    for (auto& [chatId, queue] : queues)
        queue->stop();
}

// --- the upload stage ---

void Outgoing::checkAccount(const QString& token) const
{
    // Called after waits in the upload stage. The exception unwinds to deliverOnce(), which finds
    // the same condition true and ends without a notice or a retry.
    if (_stopped || session().token().value_or(QString()) != token)
        throw std::logic_error("Account changed");
}

std::function<void(double)> Outgoing::progressOf(const std::shared_ptr<PendingMessage>& item)
{
    // Weak, so that an upload still reporting does not keep a removed item or a dropped queue
    // alive.
    std::weak_ptr<Outgoing> queue = weak_from_this();
    std::weak_ptr<PendingMessage> weak = item;
    return [queue, weak](double fraction) {
        const auto self = queue.lock();
        const auto it = weak.lock();
        if (!self || !it)
            return;
        // 0.42 is shown as it is; 1.0 clears the progress, as the bytes are out and only the
        // server's answer is awaited.
        it->progress = fraction >= 1.0 ? std::nullopt : std::optional<double>(fraction);
        self->notify();
    };
}

// `item` is a reference held across a wait, so the caller must keep the object alive until the
// task ends; both callers have a shared_ptr in their own frame.
QCoro::Task<void> Outgoing::uploadPoster(const PendingMessage& item, std::uint64_t attachmentId)
{
    // A video's poster or an audio file's cover; the message goes without
    // one when this fails.
    std::optional<QByteArray> poster;
    if (item.videoPathForThumb)
        poster = item.previewBytes;
    else if (item.tags)
        poster = item.tags->cover;
    if (!poster || poster->isEmpty())
        co_return;
    const QByteArray picture = *poster;
    try {
        auto thumbnail = media().uploadThumbnail(attachmentId, picture);
        co_await thumbnail;
    } catch (const std::exception&) {
    }
}

// Stores the id in the disk entry, so that after a restart the message is sent without uploading
// again.
void Outgoing::noteUploaded(const PendingMessage& item)
{
    if (!item.heldOnDisk || !item.attachmentId)
        return;
    if (const auto user = writer())
        Outbox::noteUploaded(*user, item.clientMsgId, *item.attachmentId);
}

// Leaves `attachmentId` set, or throws. Bytes are fetched if need be, cleaned, encoded, measured
// and sent, in that order, and each stage writes its result back to the item so that a retry does
// not repeat it. A text, or an item already uploaded, passes straight through.
QCoro::Task<void> Outgoing::uploadAttachment(std::shared_ptr<PendingMessage> item)
{
    auto self = shared_from_this();
    const QString token = session().token().value_or(QString());
    if (item->kind && !item->attachmentId && item->sourceFile) {
        checkAccount(token);
        auto uploading = uploadFromDisk(item, token);
        co_await uploading;
        noteUploaded(*item);
    }
    if (!item->kind || item->attachmentId)
        co_return;
    if (!item->bytes && item->sourceUrl && !item->sourceUrl->isEmpty()) {
        // A GIF picked from a search: its bytes come first, with their progress
        // told only when the whole percent changes.
        item->progress = 0.0;
        notify();
        std::weak_ptr<Outgoing> queue = weak_from_this();
        std::weak_ptr<PendingMessage> weak = item;
        auto fetching = gifBytes(*item->sourceUrl, item->sourceFallbackUrl.value_or(QString()),
                                 [queue, weak](double fraction) {
                                     const auto q = queue.lock();
                                     const auto it = weak.lock();
                                     if (!q || !it)
                                         return;
                                     // 0.421 and 0.428 are both 42 percent, so the second is
                                     // stored without a signal; 0.431 makes it 43 and notifies.
                                     const int before = int(std::floor(it->progress.value_or(0) * 100));
                                     it->progress = fraction;
                                     if (int(std::floor(fraction * 100)) != before)
                                         q->notify();
                                 });
        const QByteArray fetched = co_await fetching;
        checkAccount(token);
        item->bytes = fetched;
        item->previewBytes = fetched;
        item->progress.reset();
        notify();
    }
    if (!item->bytes)
        throw std::runtime_error("the attachment has no bytes to send");
    if (item->suppressNoise && !item->denoised) {
        auto cleaning = denoiseRecording(*item->bytes, mediaKindOfMime(item->mime) == MediaKind::video);
        const std::optional<QByteArray> cleaned = co_await cleaning;
        // Set whether or not cleaning worked, so a retry does not repeat it. If it failed, the
        // user is told and the recording goes out as it was made.
        item->denoised = true;
        if (cleaned) {
            item->bytes = *cleaned;
            notify();
        } else {
            showNotice(appStrings().recordingNoiseFailed());
        }
    }
    if (!item->skipEncode) {
        // Once per attachment: a retry sends what the first attempt made.
        item->skipEncode = true;
        auto encoding = encodeForUpload(*item->bytes, item->filename, item->mime, item->videoPathForThumb);
        const std::optional<EncodedMedia> encoded = co_await encoding;
        checkAccount(token);
        if (encoded) {
            item->bytes = encoded->bytes;
            item->mime = encoded->mimeType;
            item->filename = encoded->fileName;
            // Replaced only when the encoder gives a path; otherwise the earlier video path stays
            // in use.
            if (encoded->videoPath)
                item->videoPathForThumb = encoded->videoPath;
            noteEncoded(encoded->originalSize, encoded->bytes.size());
        }
    }

    // Measured after encoding, so the size describes the bytes actually sent. Both stay 0 for
    // anything but an image and for an image that cannot be probed.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (mediaKindOfMime(item->mime) == MediaKind::image) {
        auto probing = probeImage(*item->bytes);
        if (const auto size = co_await probing) {
            width = std::uint32_t(size->width());
            height = std::uint32_t(size->height());
        }
    }
    // Taken here so that fetching, cleaning and encoding do not count towards the logged upload
    // rate.
    const std::int64_t startMs = item->elapsedMs();

    checkAccount(token);
    UploadOptions options;
    options.durationMs = std::uint32_t(item->durationSeconds.value_or(0) * 1000);
    options.width = width;
    options.height = height;
    if (item->tags) {
        options.title = item->tags->title;
        options.artist = item->tags->artist;
    }
    options.onProgress = progressOf(item);
    // Keeps hold of exactly what was sent, for the cache and the log line below. A QByteArray copy
    // shares its data, so this costs no second buffer.
    const QByteArray bytes = *item->bytes;
    auto uploading = sendBytes(item, bytes, options);
    const Attachment attachment = co_await uploading;
    checkAccount(token);
    item->progress.reset();
    notify();

    auto poster = uploadPoster(*item, attachment.id());
    co_await poster;
    try {
        // Files the sent bytes under their new id, so that showing one's own message needs no
        // download.
        auto keeping = mediaCache().put(attachment.id(), attachment.size(), storageCategoryOf(attachment), bytes);
        co_await keeping;
    } catch (const std::exception&) {
        // Only costs a download later.
    }
    // Set after the poster has been tried: an album is sent as soon as every member has an id, and
    // another member's delivery could otherwise send it while this poster is still uploading.
    item->attachmentId = attachment.id();
    const std::int64_t tookMs = item->elapsedMs() - startMs;
    QString rate = QStringLiteral(" (live)");
    // Bits per millisecond equal kbit/s: 250,000 bytes in 2,000 ms give 1,000 kbit/s. Under 1 ms
    // the division is skipped.
    if (tookMs >= 1)
        rate = QStringLiteral(" (") + QString::number(std::llround(double(bytes.size()) * 8.0 / double(tookMs))) +
               QStringLiteral(" kbit/s)");
    dlog(item->logTag() + QStringLiteral(": uploaded ") + humanSize(bytes.size()) + QStringLiteral(" in ") +
         QString::number(tookMs) + QStringLiteral("ms") + rate + elapsedText(*item));
    noteUploaded(*item);
}

void Outgoing::noteEncoded(std::int64_t before, std::int64_t after)
{
    if (appSettings().value().showEncodeSaving)
        showNotice(humanSize(before) + QStringLiteral(" → ") + humanSize(after));
}

QCoro::Task<Attachment> Outgoing::sendBytes(std::shared_ptr<PendingMessage> item, QByteArray bytes,
                                            UploadOptions options)
{
    // Audio files with tags always go in one request: pieces carry no tags.
    if (!item->liveUpload && !item->tags && LiveUpload::worthPieces(bytes.size()))
        item->liveUpload = std::make_shared<LiveUpload>();
    // The local pointer keeps the piecewise upload alive through the wait, and afterwards shows
    // whether the item still has the same one. An empty result from finish() falls through to the
    // single request below.
    if (const auto live = item->liveUpload) {
        auto finishing = live->finish(bytes, options.durationMs, item->filename, options.height, item->mime,
                                      options.onProgress, options.width);
        if (const std::optional<Attachment> stored = co_await finishing)
            co_return *stored;
        // Refused: this message goes in one request from now on.
        if (item->liveUpload == live)
            item->liveUpload.reset();
    }
    auto uploading = media().upload(bytes, item->filename, item->mime, options);
    Attachment stored = co_await uploading;
    co_return stored;
}

QCoro::Task<void> Outgoing::uploadFromDisk(std::shared_ptr<PendingMessage> item, QString token)
{
    auto self = shared_from_this();
    UploadOptions options;
    options.onProgress = progressOf(item);
    if (!item->skipEncode && mediaKindOfMime(item->mime) == MediaKind::video &&
        appSettings().value().compressBeforeSend) {
        // Set before the wait, so a video is compressed at most once; a retry uploads whatever
        // `sourceFile` names by then.
        item->skipEncode = true;
        const std::int64_t before = QFileInfo(*item->sourceFile).size();
        auto compressing = compressForUpload(*item->sourceFile);
        const std::optional<QString> encoded = co_await compressing;
        checkAccount(token);
        if (encoded) {
            // File, name and type change together, so a retry sends the compressed file under the
            // description that fits it.
            item->sourceFile = *encoded;
            item->videoPathForThumb = *encoded;
            item->filename = _renamed(item->filename, QStringLiteral("mp4"));
            item->mime = QStringLiteral("video/mp4");
            noteEncoded(before, QFileInfo(*encoded).size());
        }
    }
    Attachment attachment;
    // The size is read after compressing, since that may take the file below the size worth
    // sending in pieces. Such a file is uploaded by its path and not read into memory here.
    if (LiveUpload::worthPieces(QFileInfo(*item->sourceFile).size())) {
        // Pieces are cut from the file's content in memory.
        QFile file(*item->sourceFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + item->sourceFile->toStdString());
        const QByteArray bytes = file.readAll();
        file.close();
        auto uploading = sendBytes(item, bytes, options);
        attachment = co_await uploading;
    } else {
        auto uploading = media().uploadFile(*item->sourceFile, item->filename, item->mime, options);
        attachment = co_await uploading;
    }
    checkAccount(token);
    item->progress.reset();
    notify();
    auto poster = uploadPoster(*item, attachment.id());
    co_await poster;
    item->attachmentId = attachment.id();
}

// --- the session's hooks ---

void installChatSending(Session& session)
{
    // A property on the session marks the hooks as installed, so a second call does not register
    // them twice.
    static const char* const installed = "kestu.chatSendingInstalled";
    if (session.property(installed).toBool())
        return;
    session.setProperty(installed, true);
    // Leaving an account stops its queues but keeps its outbox, so the messages resume when it is
    // opened again. Signing out, below, deletes the outbox as well.
    session.hooks.leaving.push_back([]() -> QCoro::Task<void> {
        Outgoing::reset();
        co_return;
    });
    session.hooks.signingOut.push_back([](std::int64_t userId) -> QCoro::Task<void> {
        // Stopped first, so no queue writes for this account after the clearing.
        Outgoing::reset();
        Outbox::clearAll(static_cast<std::uint64_t>(userId));
        co_return;
    });
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // owner, and resumeAll() logs standard exceptions itself.
    session.hooks.resumeOutbox.push_back([] { Outgoing::resumeAll(); });
}

}  // namespace kestu
