/*
 * Turns the media of a post into attachment ids and sends them in one create or update request.
 * publishPostFromFiles walks the items in order, passes stored ids through, and hands each
 * remaining local file to postUploadDraftFromFile and uploadPostDraft. Pictures travel as bytes in
 * memory; videos stay on disk and go through the compressor, a size check, a probe and a poster.
 * The account check passed as beforeUpload runs after the slow preparation, so a change of account
 * during a wait is noticed before the file goes out.
 */
#include "app/feed/publish_post.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/core/desktop_log.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/recording.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/ask_again.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/playback/upload_encode.h"
#include "app/playback/video_probe.h"
#include "kestu_auth.pb.h"
#include "kestu_chat.pb.h"
#include "kestu_media.pb.h"
#include "kestu_post.pb.h"

namespace kestu {

namespace {

// Size in bytes a JPEG must exceed to be re-encoded; one of exactly 131 072 bytes goes up as it
// is.
constexpr qint64 kPhotoEncodeAbove = 131'072;

}  // namespace

// The label is left out because operator== leaves it out: two equal targets with different labels
// must give one hash, or a QHash lookup could miss the entry.
size_t qHash(const PostTarget& target, size_t seed)
{
    return ::qHashMulti(seed, target.kind, target.id, target.section);
}

PostUploadDraft postUploadDraftFromFile(const QString& path)
{
    const QFileInfo info(path);
    PostUploadDraft draft;
    draft.fileName = info.fileName();
    draft.mimeType = mimeFromName(draft.fileName);
    draft.video = isVideoFileName(draft.fileName);
    draft.path = path;
    if (!info.isFile())
        throw std::runtime_error("file not found: " + path.toStdString());
    // Checked before anything is read: an oversized file never fills memory.
    // A video may still fit once compressed, which the upload tells.
    if (!draft.video && info.size() > media().uploadLimit())
        throw MediaTooLarge(info.size());
    if (!draft.video) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        draft.bytes = file.readAll();
    }
    return draft;
}

QCoro::Task<std::uint64_t> uploadPostDraft(PostUploadDraft draft, std::function<void()> beforeUpload)
{
    if (draft.existing)
        co_return *draft.existing;
    UploadOptions options;
    // A video draft without a path has nothing on disk to stream, so it takes this branch too and
    // goes up from its bytes.
    if (!draft.video || !draft.path) {
        if (draft.mimeType == QLatin1String("image/jpeg") && draft.bytes.size() > kPhotoEncodeAbove) {
            auto encoding = encodeForUpload(draft.bytes, draft.fileName, draft.mimeType);
            // An empty result keeps the original. Bytes, type and name are replaced together so
            // that they go on describing the same picture.
            if (auto encoded = co_await encoding) {
                draft.bytes = encoded->bytes;
                draft.mimeType = encoded->mimeType;
                draft.fileName = encoded->fileName;
            }
        }
        auto probing = probeImage(draft.bytes);
        if (const auto size = co_await probing) {
            options.width = std::uint32_t(size->width());
            options.height = std::uint32_t(size->height());
        }
        // Called after encoding and probing, since the session may change while they are awaited.
        // If it throws, nothing is sent.
        if (beforeUpload)
            beforeUpload();
        auto uploading = media().upload(draft.bytes, draft.fileName, draft.mimeType, options);
        const Attachment stored = co_await uploading;
        co_return stored.id();
    }

    const QString original = *draft.path;
    auto compressing = postVideoCompressor()(original);
    const std::optional<QString> compressed = co_await compressing;
    const QString sent = compressed.value_or(original);
    // The copy is ours: gone once it went up or the upload was given up, so
    // a try again compresses afresh rather than leaving one more behind.
    struct CopyRemover {
        // The remover stays in the coroutine's frame until the end, so the copy is still there for
        // the poster step, and an exception removes it too. When the compressor gives back the
        // original path this is empty, and the user's own file is left alone.
        std::optional<QString> path;
        ~CopyRemover()
        {
            if (path)
                QFile::remove(*path);
        }
    } copy{compressed && *compressed != original ? compressed : std::nullopt};
    if (compressed) {
        // clip.mov and clip both become clip.mp4. A dot in first place is not taken for the start
        // of an extension, so .clip becomes .clip.mp4.
        const qsizetype dot = draft.fileName.lastIndexOf(u'.');
        draft.fileName = (dot > 0 ? draft.fileName.left(dot) : draft.fileName) + QStringLiteral(".mp4");
        draft.mimeType = QStringLiteral("video/mp4");
    }
    // Measured on the file that will be sent, so a large original passes when its copy fits. A
    // size equal to the limit is accepted.
    if (const std::int64_t size = QFileInfo(sent).size(); size > media().uploadLimit())
        throw PostVideoTooLarge(size, media().uploadLimit());
    auto probing = probeVideo(sent);
    if (const auto measure = co_await probing) {
        options.durationMs = std::uint32_t(measure->durationMs);
        options.width = std::uint32_t(measure->width);
        options.height = std::uint32_t(measure->height);
    }
    if (beforeUpload)
        beforeUpload();
    // Streamed from disk, never read whole.
    auto uploading = media().uploadFile(sent, draft.fileName, draft.mimeType, options);
    const Attachment stored = co_await uploading;
    const std::uint64_t id = stored.id();
    // The video is already stored, so a standard exception from here on is logged and the id still
    // returned. That covers one thrown by beforeUpload as well; publishPostFromFiles checks the
    // account again before the next item or the request.
    try {
        auto posterOfOriginal = videoPoster(original, true);
        std::optional<QByteArray> poster = co_await posterOfOriginal;
        // The sent file is a second source, asked when the original gave no poster and the two
        // files differ.
        if (!poster && sent != original) {
            auto posterOfSent = videoPoster(sent, true);
            poster = co_await posterOfSent;
        }
        if (poster) {
            if (beforeUpload)
                beforeUpload();
            auto thumbnail = media().uploadThumbnail(id, *poster);
            co_await thumbnail;
        }
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio poster skipped: ") + QString::fromUtf8(failure.what()));
    }
    co_return id;
}

// Gives a reference to the one function in use: assigning to it changes what later uploads call.
std::function<QCoro::Task<std::optional<QString>>(QString)>& postVideoCompressor()
{
    static std::function<QCoro::Task<std::optional<QString>>(QString)> compress = compressForUpload;
    return compress;
}

QCoro::Task<Post> publishPostFromFiles(bool isPublic, QString kind, std::optional<PostPlace> place, QStringList tags,
                                       PostTarget target, QString text, PublishPostFiles options)
{
    // Compared as an optional, so signing out counts as a change just as another account's token
    // does.
    const std::optional<QString> token = session().token();
    const auto checkAccount = [token] {
        if (session().token() != token)
            throw AccountChanged();
    };
    std::vector<PostMediaItem> items;
    // orderedMedia takes the place of both retainedMedia and files; extras follow in either case.
    // Retained 7, file a.jpg and extra 9 give the ids 7, the one of a.jpg, then 9.
    if (options.orderedMedia) {
        items = *options.orderedMedia;
    } else {
        for (const std::uint64_t id : options.retainedMedia)
            items.emplace_back(id);
        for (const QString& file : options.files)
            items.emplace_back(file);
    }
    items.insert(items.end(), options.extras.begin(), options.extras.end());

    std::vector<std::uint64_t> ids;
    ids.reserve(items.size());
    for (const PostMediaItem& item : items) {
        checkAccount();
        if (const auto* id = std::get_if<std::uint64_t>(&item)) {
            ids.push_back(*id);
            continue;
        }
        const QString& path = std::get<QString>(item);
        if (options.uploaded) {
            if (const auto done = options.uploaded->constFind(path); done != options.uploaded->cend()) {
                ids.push_back(*done);
                continue;
            }
        }
        auto uploading = uploadPostDraft(postUploadDraftFromFile(path), checkAccount);
        const std::uint64_t id = co_await uploading;
        // Recorded as soon as the file is up: if the third of three files fails, a new try with
        // the same table uploads just that one.
        if (options.uploaded)
            options.uploaded->insert(path, id);
        ids.push_back(id);
    }
    checkAccount();

    ApiService& api = session().api();
    if (!options.editing) {
        CreatePostOptions create;
        create.text = text;
        create.mediaIds = ids;
        create.tags = tags;
        create.layout = options.layout;
        create.mosaicTemplate = options.mosaicTemplate;
        create.reelsOnly = options.reelsOnly;
        create.profileSection = target.section;
        create.clientPostId = options.clientPostId;
        if (place)
            create.place = *place;
        // Without a client id a repeated create could store a second post, so this request goes
        // out once.
        if (options.clientPostId.isEmpty()) {
            try {
                auto creating = api::createPost(api, target.kind, target.id, kind, isPublic, create);
                co_return co_await creating;
            } catch (...) {
                throw PublicationRequestFailed();
            }
        }
        // A reply lost on the way leaves the outcome unknown: asked again
        // under the same client id until the server answers (with the post
        // it stored, if it did), for as long as the account stays.
        try {
            // The lambda refers to this coroutine's parameters and to create, which live in its
            // frame until the await below has ended.
            auto creating = askUntilAnswered<Post>(
                api, [&] { return api::createPost(api, target.kind, target.id, kind, isPublic, create); },
                checkAccount, true);
            co_return co_await creating;
        } catch (const AccountChanged&) {
            throw;
        } catch (...) {
            throw PublicationRequestFailed();
        }
    }
    UpdatePostOptions update;
    // With replaceMedia set this is the whole list, retained attachments included, not just the
    // new uploads.
    update.mediaIds = ids;
    update.replaceMedia = true;
    update.tags = tags;
    update.layout = options.layout;
    update.mosaicTemplate = options.mosaicTemplate;
    if (place)
        update.place = *place;
    update.setPlace = options.setPlace;
    try {
        auto updating = api::updatePost(api, options.editing->id(), text, isPublic, update);
        co_return co_await updating;
    } catch (...) {
        throw PublicationRequestFailed();
    }
}

// texts is a reference still read after the chats have been awaited, so the caller must keep it
// alive until the task ends.
QCoro::Task<std::vector<PostTarget>> loadPostTargets(const AppLocalizations& texts)
{
    std::vector<PostTarget> targets;
    const User* user = session().user();
    if (!user)
        co_return targets;
    targets.push_back({QStringLiteral("user"), user->id(), texts.profileMyProfile(), QString()});
    try {
        auto listing = api::listChats(session().api());
        const std::vector<ChatSummary> chats = co_await listing;
        for (const ChatSummary& row : chats) {
            const QString role = QString::fromStdString(row.my_role());
            if (row.chat().kind() != "channel" ||
                (role != QLatin1String("author") && role != QLatin1String("redactor")))
                continue;
            const QString title = QString::fromStdString(row.chat().title());
            const std::uint64_t id = row.chat().id();
            targets.push_back({QStringLiteral("channel"), id,
                               title.isEmpty() ? texts.composeChannelFallback(QString::number(id)) : title, QString()});
        }
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio targets: chats not loaded: ") + QString::fromUtf8(failure.what()));
    }
    co_return targets;
}

}  // namespace kestu
