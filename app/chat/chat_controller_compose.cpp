// The composing actions of the chat controller: the tray, sending, editing,
// replying, forwarding, pasting, channel posts, the selection and the
// actions on single messages.
#include "app/chat/chat_controller.h"

#include <algorithm>

#include <QtCore/QBuffer>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtWidgets/QFileDialog>

#include "app/chat/chat_helpers.h"
#include "app/chat/outgoing.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/core/shared_in.h"
#include "app/emotes/emoji_picker.h"
#include "app/media/recording.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/blocks.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/text/text_clean.h"
#include "kestu.pb.h"

namespace kestu {


namespace {

// Tells whether the bytes start with the eight-byte PNG signature. fromRawData wraps the literal
// without copying it, and the explicit length sets how many bytes are compared.
bool isPng(const QByteArray& bytes) { return bytes.startsWith(QByteArray::fromRawData("\x89PNG\r\n\x1a\n", 8)); }

// Encodes an image as PNG in memory. A null image or a failed save gives an empty array, which
// callers test instead of catching an error.
QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return {};
    return png;
}

}  // namespace

// Turns clipboard image bytes into PNG, or gives nullopt when they can't be converted or decoded.
// The converter's answer is not taken as PNG on faith: it passes through unchanged only if the
// signature matches, otherwise QImage decodes it and pngOf encodes it again.
QCoro::Task<std::optional<QByteArray>> pastedImagePng(QByteArray bytes)
{
    auto converting = pastedImageAsPng(std::move(bytes));
    auto converted = co_await std::move(converting);
    if (!converted || converted->isEmpty())
        co_return std::nullopt;
    if (isPng(*converted))
        co_return converted;
    QImage image;
    if (!image.loadFromData(*converted))
        co_return std::nullopt;
    QByteArray png = pngOf(image);
    if (png.isEmpty())
        co_return std::nullopt;
    co_return png;
}

// --- the tray ---

void ChatController::watchStagedPreview(const std::shared_ptr<StagedAttachment>& item)
{
    // Fills in a tray item's preview after it has been staged: a poster for a video, or tags and
    // cover for audio held in memory. The result arrives later, so by then the item may have been
    // removed or sent, or the controller may be gone.
    QPointer<ChatController> self = this;
    // The order of the tests matters: self is checked first, because _disposed and _staged can't
    // be read once the controller is destroyed. Items are compared by pointer, so two attachments
    // of the same file stay distinct.
    const auto inTray = [this, self](const std::shared_ptr<StagedAttachment>& it) {
        return self && !_disposed && std::find(_staged.begin(), _staged.end(), it) != _staged.end();
    };
    if (item->kind() == MediaKind::video && item->videoPathForThumb) {
        // The coroutine lambda captures nothing and takes everything as parameters. Parameters are
        // copied into the coroutine frame, whereas captures would live in the temporary lambda
        // object and be gone after the first wait.
        runLogged(
            [](std::shared_ptr<StagedAttachment> it, QString path, auto stillThere,
               QPointer<ChatController> owner) -> QCoro::Task<void> {
                auto asking = videoPoster(path);
                auto poster = co_await std::move(asking);
                if (poster && stillThere(it)) {
                    it->preview = std::move(*poster);
                    owner->notify();
                }
            }(item, *item->videoPathForThumb, inTray, self),
            QStringLiteral("chat: poster"));
    } else if (item->kind() == MediaKind::audio && item->bytes) {
        runLogged(
            [](std::shared_ptr<StagedAttachment> it, QByteArray bytes, QString name, auto stillThere,
               QPointer<ChatController> owner) -> QCoro::Task<void> {
                auto reading = readAudioTags(std::move(bytes), std::move(name));
                auto tags = co_await std::move(reading);
                if (tags && stillThere(it)) {
                    // The cover is copied to the preview before the tags are moved into the item.
                    // Swapping these two lines would read from a moved-from value.
                    it->preview = tags->cover;
                    it->tags = std::move(*tags);
                    owner->notify();
                }
            }(item, *item->bytes, item->filename, inTray, self),
            QStringLiteral("chat: audio tags"));
    }
}

// Puts an attachment held in memory into the tray and returns the shared item, which send() later
// reads.
std::shared_ptr<StagedAttachment> ChatController::stage(QByteArray bytes, QString mime, QString filename,
                                                        std::optional<QString> videoPathForThumb)
{
    auto item = std::make_shared<StagedAttachment>();
    item->mime = std::move(mime);
    item->filename = std::move(filename);
    item->videoPathForThumb = std::move(videoPathForThumb);
    // Images and GIFs serve as their own preview. The copy must be taken before bytes is moved
    // into the item just below.
    if (item->kind() == MediaKind::image || item->kind() == MediaKind::gif)
        item->preview = bytes;
    item->bytes = std::move(bytes);
    _staged.push_back(item);
    notify();
    // Called after the push to _staged, because the result of the preview work is dropped when the
    // item isn't found in the tray.
    watchStagedPreview(item);
    return item;
}

// Stages a file by path without reading its contents. The item has no bytes, so an image staged
// this way has no preview in the tray, while a video gets a poster through its path.
std::shared_ptr<StagedAttachment> ChatController::stageFile(QString path, QString mime, QString filename)
{
    auto item = std::make_shared<StagedAttachment>();
    item->file = path;
    item->mime = std::move(mime);
    item->filename = std::move(filename);
    if (item->kind() == MediaKind::video)
        item->videoPathForThumb = path;
    _staged.push_back(item);
    notify();
    // Tags are read only from bytes in memory.
    if (item->kind() == MediaKind::video)
        watchStagedPreview(item);
    return item;
}

// Checks a file and chooses how it is held: by path, in memory, or not at all. A null result means
// nothing was staged and a notice was shown.
std::shared_ptr<StagedAttachment> ChatController::stagePickedFile(QString path, std::optional<QString> filename)
{
    const QFileInfo info(path);
    // The caller's name wins when it isn't empty. It matters beyond display, since the MIME type,
    // and with it the choice between disk and memory, is derived from this name.
    const QString name = filename && !filename->isEmpty() ? *filename : info.fileName();
    // Gone since it was picked, or not ours to read: skipped, and said so.
    if (!info.isFile() || !info.isReadable()) {
        showNotice(appStrings().readerCouldNotRead(name));
        return nullptr;
    }
    const QString mime = mimeFromName(name);
    const std::int64_t size = info.size();
    const std::int64_t limit = media().uploadLimit();
    // A video stays on disk whatever its size: reading one whole into memory
    // could exhaust it.
    if (mediaKindOfMime(mime) == MediaKind::video || (size > kBigFileBytes && size <= limit))
        return stageFile(path, mime, name);
    // What reaches this point is not a video. Sizes up to kBigFileBytes that also fit the limit
    // are read whole; anything above the limit falls through to the notice at the end.
    if (size <= limit) {
        QFile file(path);
        // Opening can still fail after the readability check, for instance when the file vanishes
        // in between, so it is tested separately with the same notice.
        if (!file.open(QIODevice::ReadOnly)) {
            showNotice(appStrings().readerCouldNotRead(name));
            return nullptr;
        }
        return stage(file.readAll(), mime, name);
    }
    showNotice(appStrings().uploadTooLarge(name, humanSize(size), humanSize(limit)));
    return nullptr;
}

QCoro::Task<void> ChatController::_stageShare(SharedIn content)
{
    if (!content.text.isEmpty()) {
        const QString existing = _input.wireText();
        // Shared text is added to the draft, not put in its place. A draft of "hi" and a shared
        // "look" become two lines, while an empty draft takes the text without a leading line
        // break.
        _input.setWireText(existing.isEmpty() ? content.text : existing + QLatin1Char('\n') + content.text);
    }
    for (const auto& path : content.paths) {
        if (QFileInfo::exists(path))
            stagePickedFile(path);
    }
    co_return;
}

QCoro::Task<void> ChatController::pickAndStageAttachment(QWidget* context)
{
    const QString path = QFileDialog::getOpenFileName(context);
    // The dialog runs its own event loop, so the controller may be disposed while it is open. An
    // empty path means the user cancelled.
    if (!path.isEmpty() && !_disposed)
        stagePickedFile(path, QFileInfo(path).fileName());
    co_return;
}

QCoro::Task<void> ChatController::pickAndStageMusic(QWidget* context)
{
    const QList<QUrl> picked = QFileDialog::getOpenFileUrls(
        context, {}, {}, QStringLiteral("Audio (*.mp3 *.m4a *.aac *.ogg *.opus *.flac *.wav)"));
    for (const auto& url : picked) {
        if (_disposed)
            break;
        if (url.isLocalFile())
            stagePickedFile(url.toLocalFile(), url.fileName());
    }
    co_return;
}

void ChatController::unstage(const std::shared_ptr<StagedAttachment>& item)
{
    // Erases by pointer, so an item that has already left the tray changes nothing beyond the
    // extra notify.
    std::erase(_staged, item);
    notify();
}

void ChatController::selectStagedMosaic(int layout)
{
    // Zero means no mosaic was chosen: a channel post is then laid out as a carousel. The value is
    // put back to zero once the tray has been sent or published.
    _stagedMosaic = layout;
    notify();
}

// Pastes the richest content the clipboard offers: a local file first, then an image, then text.
// The order matters because one clipboard entry can carry several of these at once, such as a
// copied file with its name as text.
QCoro::Task<void> ChatController::smartPaste()
{
    QPointer<ChatController> self = this;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        co_return;
    try {
        for (const auto& url : data->urls()) {
            if (url.isLocalFile()) {
                // Only the first local file is staged, and the paste ends here even if
                // stagePickedFile refused it with a notice. Links that aren't local files fall
                // through and can still be pasted as text.
                stagePickedFile(url.toLocalFile());
                co_return;
            }
        }
    } catch (...) {
    }
    try {
        if (data->hasImage()) {
            QByteArray raw;
            // Encoded bytes are taken as the clipboard offers them, PNG before BMP. Only when both
            // are empty is the decoded QImage fetched and encoded by pngOf.
            for (const char* format : {"image/png", "image/bmp"}) {
                raw = data->data(QString::fromLatin1(format));
                if (!raw.isEmpty())
                    break;
            }
            if (raw.isEmpty())
                raw = pngOf(qvariant_cast<QImage>(data->imageData()));
            if (!raw.isEmpty()) {
                auto converting = pastedImagePng(raw);
                auto png = co_await std::move(converting);
                // The conversion suspends, so the controller may be destroyed or disposed
                // meanwhile. self is tested before the member _disposed is read.
                if (!self || _disposed)
                    co_return;
                if (png)
                    stage(std::move(*png), QStringLiteral("image/png"), QStringLiteral("pasted.png"));
                // An image that can't be converted ends the paste without falling back to text.
                co_return;
            }
        }
    } catch (...) {
        // An exception may have been thrown after the wait, when the controller could already be
        // gone. The text fallback below uses _input and needs it alive.
        if (!self)
            co_return;
    }
    const QString text = data->text();
    if (text.isEmpty())
        co_return;
    // A paste that would make the draft too long to send is refused here, with
    // the same notice the send gives: laying out a megabyte in the field would
    // freeze the window for nothing.
    EmoteTextController after;
    // The paste is tried on a scratch controller with the same text and selection, so the length
    // measured is that of the resulting draft, including the effect of a selection being pasted
    // over. The real field isn't touched until the check passes.
    after.setValue(_input.text(), _input.selectionBase(), _input.selectionExtent());
    after.insertWire(text);
    if (_tooLong(after.wireText()))
        co_return;
    _input.insertWire(text);
}

// --- sending ---

QString ChatController::cleanedInput() const { return cleanTypedText(_input.toWire().trimmed()); }

// Besides answering, it shows the notice itself, so callers only need to stop. The limit counts
// bytes as textBytes measures them, and a text of exactly kMaxTextBytes is still accepted.
bool ChatController::_tooLong(const QString& text) const
{
    const std::size_t size = textBytes(text);
    if (size <= kMaxTextBytes)
        return false;
    showNotice(appStrings().messageTooLong(humanSize(std::int64_t(size)), humanSize(std::int64_t(kMaxTextBytes))));
    return true;
}

void ChatController::clearComposer() { _input.clear(); }

// Sends what the composer holds. Channel posting comes first, then an open edit, then a plain text
// message, then attachments. Each earlier case ends the call, so an edit in progress is never sent
// as a new message.
void ChatController::send(bool silent, bool whenOnline)
{
    if (_disposed)
        return;
    if (_composeChannelPosts) {
        runLogged(_publishChannelPost(), QStringLiteral("chat: publish"));
        return;
    }
    if (commitEdit())
        return;
    // Read before the composer is cleared. From here on, text is the only copy used for the
    // message or the caption.
    const QString text = cleanedInput();
    if (_staged.empty()) {
        if (text.isEmpty() || _tooLong(text))
            return;
        PendingTextOptions options;
        // The reply id is copied into the options before _replyingTo is reset further down.
        if (_replyingTo)
            options.replyTo = _replyingTo->id();
        options.silent = silent;
        options.whenOnline = whenOnline;
        auto item = PendingMessage::ofText(text, newClientMsgId(), options);
        // The message joins the queue and the composer is emptied before delivery starts, so the
        // text shows as pending at once and a second press finds nothing to send.
        out().append(item);
        clearComposer();
        removeDraft();
        _replyingTo.reset();
        notify();
        runLogged(out().deliver(item), QStringLiteral("chat: send"));
        return;
    }
    // Checked before the tray is taken, so a caption that is too long leaves both the text and the
    // attachments in place.
    if (_tooLong(text))
        return;
    // The tray is emptied into a local list before any upload starts. The clear() after the move
    // puts _staged into a known empty state, since a moved-from vector is only guaranteed to be
    // valid.
    const auto items = std::move(_staged);
    _staged.clear();
    clearComposer();
    removeDraft();
    const int visual = int(std::count_if(items.begin(), items.end(), [](const auto& it) { return it->visual(); }));
    const int layout = _stagedMosaic;
    _stagedMosaic = 0;
    // The group id is built from the number of visual items, the layout and whenOnline. Whether it
    // denotes an album is read back from the id itself, and that decides below if items are
    // chained.
    const QString groupId = QString::fromStdString(sendGroupId(visual, layout, whenOnline, newGroupId()));
    const bool album = albumGroup(groupId.toStdString()).has_value();
    std::shared_ptr<PendingMessage> previousVisual;
    bool first = true;
    for (const auto& item : items) {
        UploadArgs args;
        args.source = item->file;
        // Only the first item carries the text. The others get an empty string, not an unset
        // caption, because _uploadAndSend would answer an unset one by reading the input field.
        args.caption = first ? text : QString();
        args.videoPathForThumb = item->videoPathForThumb;
        args.tags = item->tags;
        args.groupId = item->visual() ? groupId : QString();
        // Outside an album, each visual item refers to the visual one before it. With photo,
        // document, photo, the second photo points at the first photo; the document gets no such
        // link and isn't used as one.
        if (item->visual() && !album)
            args.after = previousVisual;
        first = false;
        runLogged(_uploadAndSend(item->bytes, item->mime, item->filename, silent, whenOnline, std::move(args)),
                  QStringLiteral("chat: send attachment"));
        // Each call appends its pending message before its first wait.
        if (item->visual() && !out().items().empty())
            previousVisual = out().items().back();
    }
    notify();
}

// Builds one pending attachment, then either hands it to the channel post path or queues and
// delivers it. Everything it needs from the controller is read before the first wait.
QCoro::Task<void> ChatController::_uploadAndSend(std::optional<QByteArray> bytes, QString mime, QString filename,
                                                 bool silent, bool whenOnline, UploadArgs args)
{
    QPointer<ChatController> self = this;
    const MediaKind kind = mediaKindOfMime(mime);
    const QString caption = args.caption ? *args.caption : _input.toWire().trimmed();
    PendingAttachmentOptions options;
    // Images and GIFs preview their own bytes, and anything else may use the cover from its tags.
    // The bytes are copied here because they are moved into the message later.
    if ((kind == MediaKind::image || kind == MediaKind::gif) && bytes)
        options.previewBytes = *bytes;
    else if (args.tags && args.tags->cover)
        options.previewBytes = *args.tags->cover;
    // A duration given by the caller wins over the one in the tags, which is in milliseconds and
    // is divided down to seconds.
    if (args.durationSeconds)
        options.durationSeconds = args.durationSeconds;
    else if (args.tags && args.tags->durationMs)
        options.durationSeconds = *args.tags->durationMs / 1000;
    options.videoPathForThumb = args.videoPathForThumb;
    // send() calls this once per attachment, and the first call resets _replyingTo below. In a
    // batch of several, only the first message is therefore a reply.
    if (_replyingTo)
        options.replyTo = _replyingTo->id();
    options.groupId = args.groupId;
    options.silent = silent;
    options.whenOnline = whenOnline;
    // An attachment that comes from a file on disk always skips encoding, whatever the caller
    // asked for.
    options.skipEncode = args.skipEncode || args.source.has_value();
    options.sourceFile = args.source;
    auto item =
        PendingMessage::ofAttachment(std::move(bytes), caption, newClientMsgId(), filename, kind, mime, options);
    item->after = args.after;
    item->suppressNoise = args.suppressNoise;
    item->tags = args.tags;
    if (_composeChannelPosts) {
        auto _publishing = _stageAndPublish(item);
        co_await std::move(_publishing);
        co_return;
    }
    out().append(item);
    // Holding the queue keeps it alive through the waits below, so delivery goes on even if the
    // controller is destroyed while the poster is being made.
    auto queue = out().shared_from_this();
    clearComposer();
    _replyingTo.reset();
    notify();
    if (kind == MediaKind::video && args.videoPathForThumb) {
        const auto started = clock().nowMs();
        auto asking = videoPoster(*args.videoPathForThumb);
        auto poster = co_await std::move(asking);
        if (poster)
            item->previewBytes = std::move(*poster);
        dlog(item->logTag() + QStringLiteral(": poster in ") + QString::number(clock().nowMs() - started) +
             QStringLiteral("ms"));
        // Only the notification depends on the controller; the item and the queue are held by this
        // coroutine.
        if (self)
            notify();
    }
    auto delivering = queue->deliver(item);
    co_await std::move(delivering);
}

// Sends a given text without touching the composer: the draft, the staged items and an open reply
// stay as they are. Returns false when disposed or when only whitespace was given.
bool ChatController::sendImmediateText(const QString& raw)
{
    const QString text = raw.trimmed();
    if (_disposed || text.isEmpty())
        return false;
    auto item = PendingMessage::ofText(text, newClientMsgId());
    out().append(item);
    notify();
    runLogged(out().deliver(item), QStringLiteral("chat: send"));
    return true;
}

// Sends an attachment by its existing id, without uploading it again. In channel post mode it
// becomes part of a post; otherwise it goes straight to the API without a pending message, and an
// ApiException becomes a notice.
QCoro::Task<void> ChatController::sendExistingAttachment(Attachment attachment)
{
    if (_composeChannelPosts) {
        PendingAttachmentOptions options;
        options.attachmentId = attachment.id();
        auto item = PendingMessage::ofAttachment(std::nullopt, QString(), newClientMsgId(),
                                                 QString::fromStdString(attachment.filename()), mediaKindOf(attachment),
                                                 QString::fromStdString(attachment.mime_type()), options);
        auto _publishing = _stageAndPublish(item);
        co_await std::move(_publishing);
        co_return;
    }
    try {
        SendMessageOptions options;
        options.attachmentId = attachment.id();
        options.clientMsgId = newClientMsgId();
        api::sendMessage(session().api(), _chat.id(), QString(), options);
    } catch (const ApiException&) {
        showNotice(appStrings().musicSendOffline());
    }
}

// Queues a GIF by address, with no bytes at hand: the source URL and the proxy URL as fallback
// travel in the pending message.
QCoro::Task<void> ChatController::sendGif(Gif gif)
{
    if (_disposed)
        co_return;
    PendingAttachmentOptions options;
    options.sourceUrl = gif.url;
    options.sourceFallbackUrl = gif.proxyUrl;
    auto item = PendingMessage::ofAttachment(std::nullopt, QString(), newClientMsgId(), QStringLiteral("gif.gif"),
                                             MediaKind::gif, QStringLiteral("image/gif"), options);
    if (_composeChannelPosts) {
        auto publishing = _stageAndPublish(item);
        co_await std::move(publishing);
        co_return;
    }
    auto queue = out().shared_from_this();
    queue->append(item);
    notify();
    auto delivering = queue->deliver(item);
    co_await std::move(delivering);
}

// --- channel posts ---

QCoro::Task<void> ChatController::_publishChannelPost()
{
    // Publishes the composer text and the whole tray as one channel post. _publishing lets one run
    // go at a time, and a user who can't moderate gets no further. Text and tray stay in place
    // until the post exists, so a failed attempt can be repeated.
    if (_publishing || !canModerate())
        co_return;
    // The raw text is kept beside the cleaned one so that, after publishing, it can be told
    // whether the user has typed anything since.
    const QString rawWire = _input.toWire();
    const QString text = cleanedInput();
    // A copy, unlike the move in send(): the tray must survive a failure, and the copy later tells
    // published items from ones staged in the meantime.
    const auto items = _staged;
    if ((text.isEmpty() && items.empty()) || _tooLong(text))
        co_return;
    QPointer<ChatController> self = this;
    const int layout = _stagedMosaic;
    // The token marks the account the post was started for. It is compared around the waits, so a
    // switch of account stops the uploads, the post and the notices.
    const auto token = session().token();
    const auto sameAccount = [&token] { return session().token() == token; };
    _publishing = true;
    notify();
    showNotice(appStrings().createPublishing());
    // Chat id, visibility and queue are copied before the first wait because the controller may be
    // destroyed while uploads run.
    const std::uint64_t chatId = _chat.id();
    const bool isPublic = _chat.is_public();
    auto queue = out().shared_from_this();
    try {
        std::vector<std::uint64_t> mediaIds;
        for (const auto& item : items) {
            if (!sameAccount())
                break;
            // The pending message is stored on the tray item, so a second attempt after a failure
            // reuses the same one. Items from _stageAndPublish arrive with theirs already set.
            if (!item->pending) {
                PendingAttachmentOptions options;
                options.sourceFile = item->file;
                options.skipEncode = item->file.has_value();
                options.videoPathForThumb = item->videoPathForThumb;
                options.previewBytes = item->preview;
                item->pending = PendingMessage::ofAttachment(item->bytes, QString(), newClientMsgId(), item->filename,
                                                             item->kind(), item->mime, options);
            }
            auto pending = item->pending;
            if (pending->videoPathForThumb && !pending->previewBytes) {
                auto asking = videoPoster(*pending->videoPathForThumb);
                auto poster = co_await std::move(asking);
                if (poster)
                    pending->previewBytes = std::move(*poster);
            }
            if (!sameAccount())
                break;
            auto uploading = queue->uploadAttachment(pending);
            co_await std::move(uploading);
            // Thrown to reach the catch below, which shows the failure notice. No post is created
            // with a medium missing.
            if (!pending->attachmentId)
                throw std::runtime_error("the upload gave no attachment id");
            // Uploads run one after another, so the ids keep the order of the tray.
            mediaIds.push_back(*pending->attachmentId);
        }
        if (sameAccount()) {
            CreatePostOptions options;
            options.text = text;
            options.mediaIds = mediaIds;
            // Layout 0 gives a carousel and any other value a mosaic with that number as its
            // template.
            options.layout = layout != 0 ? QStringLiteral("mosaic") : QStringLiteral("carousel");
            options.mosaicTemplate = std::uint32_t(layout);
            auto request = api::createPost(session().api(), QStringLiteral("channel"), chatId, QStringLiteral("roll"),
                                           isPublic, options);
            co_await std::move(request);
            if (sameAccount()) {
                if (!self || _disposed) {
                    // With the controller gone, only the saved draft is left to tidy, and it is
                    // removed only if it still equals what was published.
                    if (ChatController::draftFor(chatId) == rawWire)
                        ChatController::clearDraft(chatId);
                } else {
                    // Text typed while the post was uploading differs from rawWire and is kept.
                    if (_input.toWire() == rawWire) {
                        clearComposer();
                        removeDraft();
                    }
                    // Removes just the items that went into this post; anything staged during the
                    // upload stays for the next one.
                    std::erase_if(_staged, [&items](const auto& it) {
                        return std::find(items.begin(), items.end(), it) != items.end();
                    });
                    if (_staged.empty())
                        _stagedMosaic = 0;
                }
                showNotice(appStrings().newChatPublished());
            }
        }
    } catch (...) {
        if (sameAccount())
            showNotice(appStrings().createPostFailed() + QStringLiteral(". ") +
                       friendlyError(std::current_exception()));
    }
    // Also reached after a failure or an account switch, so _publishing is reset on each path
    // where the controller still exists.
    if (!self)
        co_return;
    _publishing = false;
    notify();
}

// Puts an already built pending message into the tray and publishes at once, together with the
// composer text and whatever else is staged. If a publication is already running, the item just
// stays in the tray.
QCoro::Task<void> ChatController::_stageAndPublish(std::shared_ptr<PendingMessage> item)
{
    if (_disposed)
        co_return;
    auto tray = std::make_shared<StagedAttachment>();
    tray->bytes = item->bytes;
    tray->file = item->sourceFile;
    tray->mime = item->mime;
    tray->filename = item->filename;
    tray->videoPathForThumb = item->videoPathForThumb;
    tray->preview = item->previewBytes;
    // Lets the publisher reuse this message instead of building a new one. A GIF given by URL has
    // neither bytes nor file in the tray, so its source is known only here.
    tray->pending = item;
    _staged.push_back(tray);
    notify();
    auto _publishing = _publishChannelPost();
    co_await std::move(_publishing);
}

// --- forwarding ---

void ChatController::forwardTo(std::uint64_t targetChatId, const std::vector<ChatMessage>& sources)
{
    std::vector<ChatMessage> sorted = sources;
    // Sources may come in any order. Sorting by id sends 7, 3, 5 as 3, 5, 7, so the copies follow
    // the order of the originals.
    std::sort(sorted.begin(), sorted.end(), [](const ChatMessage& a, const ChatMessage& b) { return a.id() < b.id(); });
    auto& api = session().api();
    for (const auto& message : sorted) {
        SendMessageOptions options;
        options.attachmentId = message.attachment_id();
        options.postRef = message.post_ref();
        options.storyRef = message.story_ref();
        options.clientMsgId = newClientMsgId();
        // An existing source name is kept, so the credit stays with the first author through
        // several forwards. Otherwise the sender's name is used, with a neutral wording when none
        // is known.
        if (!message.forwarded_from().empty()) {
            options.forwardedFrom = QString::fromStdString(message.forwarded_from());
        } else {
            const auto name = nameFor(message);
            options.forwardedFrom = name ? *name : QStringLiteral("this person");
        }
        // A forward of a forward points at the first source.
        if (message.forwarded_chat_id() != 0) {
            options.forwardedChatId = message.forwarded_chat_id();
            options.forwardedMessageId = message.forwarded_message_id();
        } else {
            // A message without a chat id of its own is taken to belong to this chat.
            options.forwardedChatId = message.chat_id() != 0 ? message.chat_id() : _chat.id();
            options.forwardedMessageId = message.id();
        }
        api::sendMessage(api, targetChatId, QString::fromStdString(message.text()), options);
    }
}

// --- editing and replying ---

void ChatController::startEdit(const ChatMessage& message)
{
    // Keeps a copy of the message, which commitEdit() compares with the new text. The input is
    // replaced by the message text, and an open reply is dropped.
    _editing = message;
    _replyingTo.reset();
    _input.setWire(QString::fromStdString(message.text()));
    notify();
    Q_EMIT focusRequested();
}

// Returns true when an edit was open, even if it could not be saved, which tells send() to stop.
// False means there was no edit and the input is an ordinary message.
bool ChatController::commitEdit()
{
    if (!_editing)
        return false;
    const QString text = cleanedInput();
    if (_tooLong(text))
        return true;
    const ChatMessage target = *_editing;
    // Empty or unchanged text sends no request; the edit is simply closed and the composer
    // cleared.
    if (!text.isEmpty() && text != QString::fromStdString(target.text())) {
        // Sent first: without a connection the edit stays open with its text.
        try {
            api::editMessage(session().api(), _chat.id(), target.id(), text);
        } catch (...) {
            showNotice(friendlyError(std::current_exception()));
            return true;
        }
    }
    _editing.reset();
    clearComposer();
    notify();
    return true;
}

void ChatController::cancelEdit()
{
    if (!_editing)
        return;
    _editing.reset();
    clearComposer();
    notify();
}

void ChatController::setReply(const ChatMessage& message)
{
    _replyingTo = message;
    notify();
    Q_EMIT focusRequested();
}

void ChatController::clearReply()
{
    _replyingTo.reset();
    notify();
}

// --- composer text ---

void ChatController::_onInput() { _hasText.setValue(!_input.text().trimmed().isEmpty()); }

void ChatController::insertText(const QString& wire) { _input.insertWire(wire); }

void ChatController::insertEmote(const Emote& emote)
{
    rememberEmoji(emoteTokenOf(emote));
    _input.insertEmote(emote);
}

// Deletes the selection, or else the one visible character before the cursor. The text is replaced
// as a whole, so the cursor has to be set again afterwards.
void ChatController::backspace()
{
    const QString text = _input.text();
    if (_input.hasValidSelection() && _input.selectionBase() != _input.selectionExtent()) {
        // A selection made backwards has its base after its extent. Base 5 and extent 2 give start
        // 2 and end 5, so three units are removed and the cursor lands at 2.
        const int start = std::min(_input.selectionBase(), _input.selectionExtent());
        const int end = std::max(_input.selectionBase(), _input.selectionExtent());
        QString rest = text;
        rest.remove(start, end - start);
        _input.setText(rest);
        _input.setSelection(start, start);
        return;
    }
    // Without a valid selection the cursor is taken to be at the end of the text.
    const int cursor = _input.hasValidSelection() ? _input.selectionExtent() : int(text.size());
    if (cursor <= 0)
        return;
    // Steps back by grapheme, not by UTF-16 unit. For "a" followed by an emoji stored as a
    // surrogate pair, the cursor at 3 moves to 1 and both halves go together; removing one unit
    // would leave broken text.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(cursor);
    const qsizetype previous = finder.toPreviousBoundary();
    const int start = previous < 0 ? 0 : int(previous);
    QString rest = text;
    rest.remove(start, cursor - start);
    _input.setText(rest);
    _input.setSelection(start, start);
}

void ChatController::toggleEmoji()
{
    // An open panel stays open here and only focus is requested; closePanel() is what closes it.
    if (_panelOpen) {
        Q_EMIT focusRequested();
        return;
    }
    _panelOpen = true;
    Q_EMIT focusReleased();
    notify();
}

void ChatController::closePanel()
{
    if (!_panelOpen)
        return;
    _panelOpen = false;
    notify();
}

void ChatController::setComposeChannelPosts(bool on)
{
    _composeChannelPosts = on;
    // Leaving channel post mode also closes the panel; entering it leaves the panel as it was.
    if (!on)
        _panelOpen = false;
    notify();
}

// --- selection ---

void ChatController::toggleSelected(std::uint64_t id)
{
    // erase() returns how many ids it removed, so zero means the id wasn't selected and is now
    // added.
    if (!_selection.erase(id))
        _selection.insert(id);
    notify();
}

void ChatController::clearSelection()
{
    if (_selection.empty())
        return;
    _selection.clear();
    notify();
}

std::vector<ChatMessage> ChatController::selectedMessages() const
{
    // Only messages currently shown are returned, so a selected id that is no longer among them is
    // left out. The result is in ascending id order.
    std::vector<ChatMessage> list;
    for (const auto& message : shownMessages()) {
        if (_selection.count(message.id()))
            list.push_back(message);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.id() < b.id(); });
    return list;
}

// --- lookups and actions ---

std::optional<ChatMessage> ChatController::messageById(std::uint64_t id) const
{
    for (const auto& message : shownMessages()) {
        if (message.id() == id)
            return message;
    }
    return std::nullopt;
}

std::vector<Attachment> ChatController::galleryMedia() const
{
    std::vector<Attachment> list;
    for (const auto& message : shownMessages()) {
        if (!message.has_attachment())
            continue;
        const auto kind = mediaKindOf(message.attachment());
        if (kind == MediaKind::image || kind == MediaKind::gif || kind == MediaKind::video)
            list.push_back(message.attachment());
    }
    return list;
}

bool ChatController::mentionsMe(const ChatMessage& message) const
{
    // Tells whether a message by someone else names the current user. A missing user or an empty
    // username gives false, as the pattern would otherwise match a bare @ sign.
    const User* me = session().user();
    if (!me || me->username().empty() || message.sender_id() == me->id())
        return false;
    // The characters around the name must not be letters, digits or underscores. For the user
    // "ann", "hi @Ann!" matches, while "@anna" and "x@ann" don't. The name is escaped so that a
    // dot in it is taken literally.
    const QString pattern = QStringLiteral("(^|[^a-zA-Z0-9_])@") +
                            QRegularExpression::escape(QString::fromStdString(me->username())) +
                            QStringLiteral("([^a-zA-Z0-9_]|$)");
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    return re.match(QString::fromStdString(message.text())).hasMatch();
}

void ChatController::react(const ChatMessage& message, const QString& emoji)
{
    api::react(session().api(), message.id(), emoji);
}

void ChatController::deleteMessage(const ChatMessage& message)
{
    api::deleteMessage(session().api(), _chat.id(), message.id());
}

void ChatController::hideMessage(const ChatMessage& message)
{
    api::hideMessage(session().api(), _chat.id(), message.id());
}

void ChatController::removePending(const std::shared_ptr<PendingMessage>& item) { out().remove(item); }

QCoro::Task<void> ChatController::retryPending(std::shared_ptr<PendingMessage> item)
{
    // The queue is held locally so that it outlives the controller if the chat is closed during
    // the retry.
    auto queue = out().shared_from_this();
    auto retrying = queue->retry(std::move(item));
    co_await std::move(retrying);
}

QCoro::Task<void> ChatController::finishReminder(std::uint64_t messageId)
{
    QPointer<ChatController> self = this;
    SavedItemsRequest request;
    request.set_chat_id(_chat.id());
    request.set_finish_reminder_message_id(messageId);
    auto asking = api::savedItems(session().api(), request);
    const auto reply = co_await std::move(asking);
    // The reply goes through the same handler as other saved items, but only while the controller
    // is alive and not disposed.
    if (self && !_disposed)
        _onSavedItems(reply);
}

// --- membership and settings ---

QCoro::Task<void> ChatController::join()
{
    // Does nothing for a user who already has a role or for a chat that isn't public. The role is
    // set only after the request succeeds, so an exception leaves it empty.
    if (!_myRole.isEmpty() || !_chat.is_public())
        co_return;
    QPointer<ChatController> self = this;
    auto joining = api::joinChat(session().api(), _chat.id());
    co_await std::move(joining);
    if (!self)
        co_return;
    _myRole = _chat.kind() == "channel" ? QStringLiteral("reader") : QStringLiteral("member");
    notify();
}

QCoro::Task<void> ChatController::setMuted(bool value)
{
    QPointer<ChatController> self = this;
    const bool old = _muted;
    // The new state is shown at once, before the server answers. The answer then decides the final
    // value, and on an exception the old one comes back.
    _muted = value;
    notify();
    bool result = old;
    try {
        auto request = api::setChatMuted(session().api(), _chat.id(), value);
        result = co_await std::move(request);
    } catch (...) {
        result = old;
    }
    if (!self)
        co_return;
    _muted = result;
    notify();
}

QCoro::Task<void> ChatController::unblockPeer()
{
    const auto peer = blockedPeer();
    if (!peer)
        co_return;
    QPointer<ChatController> self = this;
    // The id is copied before the wait because it is still needed afterwards, when the controller
    // may be gone.
    const std::uint64_t id = peer->id();
    auto request = api::setBlocked(session().api(), id, false);
    co_await std::move(request);
    // Recorded before the check on self, so the unblocking is remembered even if the chat was
    // closed while the request ran. Only the reload needs the controller.
    rememberBlock(id, false);
    if (!self || _disposed)
        co_return;
    auto reloading = _load();
    co_await std::move(reloading);
}

}  // namespace kestu
