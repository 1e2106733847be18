/*
 * Turns an edited story into a posted one: shareStoryFile renders it, storyShareSend probes and
 * uploads the result, and postStudioStory sends the request that names the uploaded media. The
 * token is compared again after awaits, since the session can change while a coroutine waits.
 * Cleanup comes last, because probing, uploading and poster making still need the rendered file.
 */
#include "app/studio/story_share.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/feed/publish_post.h"
#include "app/media/media.h"
#include "app/media/recording.h"
#include "app/net/api_content.h"
#include "app/net/ask_again.h"
#include "app/net/session.h"
#include "app/playback/video_probe.h"

namespace kestu {

namespace {

void storyShareCheckAccount(const std::optional<QString>& token)
{
    if (session().token() != token)
        throw AccountChanged();
}

// The upload runs detached from the share, so its failure must end here. Both parameters are taken
// by value and live in the coroutine's own frame.
QCoro::Task<void> storySharePoster(std::uint64_t id, QByteArray poster)
{
    try {
        auto sending = media().uploadThumbnail(id, poster);
        co_await sending;
    } catch (...) {
        // A story without its poster still plays.
    }
}

QCoro::Task<StoryResponse> storyShareSend(ApiService& api, QString rendered, bool video, const StoryEdits& edits,
                                          QString caption, std::optional<PostPlace> place,
                                          std::optional<QString> token, QString clientStoryId)
{
    const QString fileName = QFileInfo(rendered).fileName();
    Attachment attachment;
    if (video) {
        auto probing = probeVideo(rendered);
        const std::optional<VideoMeasure> measure = co_await probing;
        storyShareCheckAccount(token);
        UploadOptions options;
        if (measure) {
            // A negative size is raised to 0 before the cast, as -1 would turn into 4294967295.
            // Without a measure the options keep their defaults.
            options.width = std::uint32_t(std::max(0, measure->width));
            options.height = std::uint32_t(std::max(0, measure->height));
        }
        auto uploading = media().uploadFile(rendered, fileName, QStringLiteral("video/mp4"), options);
        attachment = co_await uploading;
        // The poster is made now, while the rendered file is there; its upload is not waited for.
        auto making = videoPoster(rendered);
        const std::optional<QByteArray> poster = co_await making;
        // The poster travels as bytes, so it may still be uploading after the rendered file is
        // removed. It is skipped if the account changed while it was made.
        if (poster && session().token() == token)
            runLogged(storySharePoster(attachment.id(), *poster), QStringLiteral("story poster"));
    } else {
        QFile file(rendered);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("Story file unreadable");
        const QByteArray bytes = file.readAll();
        auto probing = probeImage(bytes);
        const std::optional<QSize> size = co_await probing;
        storyShareCheckAccount(token);
        UploadOptions options;
        if (size) {
            options.width = std::uint32_t(std::max(0, size->width()));
            options.height = std::uint32_t(std::max(0, size->height()));
        }
        auto uploading = media().upload(bytes, fileName, QStringLiteral("image/jpeg"), options);
        attachment = co_await uploading;
    }
    // Another account may have signed in during the upload; the story must not be posted there
    // with this attachment.
    storyShareCheckAccount(token);
    PostStoryOptions options;
    options.mediaId = attachment.id();
    options.link = edits.link;
    if (!edits.link.isEmpty())
        options.linkSticker = edits.linkSticker();
    if (place)
        options.place = *place;
    options.clientStoryId = clientStoryId;
    try {
        auto posting = postStudioStory(api, video ? QStringLiteral("video") : QStringLiteral("photo"), caption,
                                       options, token);
        co_return co_await posting;
    } catch (...) {
        throw PublicationRequestFailed();
    }
}

}  // namespace

QCoro::Task<StoryResponse> postStudioStory(ApiService& api, QString kind, QString text, PostStoryOptions options,
                                           std::optional<QString> token)
{
    if (options.clientStoryId.isEmpty()) {
        auto posting = api::postStory(api, kind, text, options);
        co_return co_await posting;
    }
    // The first lambda builds a fresh request for a repeated ask. It takes kind, text and options
    // by reference, which holds because they live in this frame until the await ends.
    auto posting = askUntilAnswered<StoryResponse>(
        api, [&] { return api::postStory(api, kind, text, options); }, [token] { storyShareCheckAccount(token); },
        true);
    co_return co_await posting;
}

QCoro::Task<StoryResponse> shareStoryFile(ApiService& api, QString media, bool isVideo, StoryEdits edits,
                                          std::optional<QByteArray> overlay, QString caption,
                                          std::optional<PostPlace> place, std::optional<QString> token,
                                          QString clientStoryId)
{
    QElapsedTimer took;
    took.start();
    auto rendering = edits.render(media, overlay, isVideo);
    const QString rendered = co_await rendering;
    dlog(QStringLiteral("story render: ") + QString::number(took.elapsed()) + QStringLiteral("ms"));
    // A photo that carries a gif counts as a video from here on, so it gets the video upload, a
    // poster and the kind "video".
    const bool video = isVideo || edits.gif.has_value();
    std::exception_ptr failure;
    StoryResponse reply;
    // The failure is kept rather than thrown on at once, so the cleanup below runs for both
    // outcomes.
    try {
        auto sending = storyShareSend(api, rendered, video, edits, caption, place, token, clientStoryId);
        reply = co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    // If the render handed back the input path, there is nothing to remove and the source media
    // must stay. Otherwise the whole folder around the file goes, so a render must write into a
    // folder of its own.
    if (rendered != media && !QDir(QFileInfo(rendered).path()).removeRecursively())
        dlog(QStringLiteral("story export: temporary files could not be cleaned up"));
    if (failure)
        std::rethrow_exception(failure);
    co_return reply;
}

}  // namespace kestu
