/*
 * Covers the two steps of adding a GIF to a comment: pickCommentMedia waits on a Completer that
 * the sheet's callbacks fill, and uploadCommentGif downloads the chosen GIF and uploads its bytes.
 */
#include "app/chat/comment_media.h"

#include <algorithm>
#include <stdexcept>

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "app/core/async.h"
#include "app/emotes/emoji_picker.h"
#include "app/media/media.h"
#include "app/net/session.h"
#include "app/text/emote_text.h"

namespace kestu {

QCoro::Task<std::optional<Gif>> pickCommentMedia(QWidget* context, EmoteTextController& controller)
{
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    Completer<std::optional<Gif>> answer;
    // Becomes null if the field is destroyed while the sheet is open; later picks are then
    // dropped.
    QPointer<EmoteTextController> field(&controller);
    // The handlers are built before the sheet exists, so they share this holder, which is filled
    // once showPickerSheet returns.
    auto sheet = std::make_shared<QPointer<QWidget>>();
    EmojiPickerHandlers handlers;
    handlers.onPick = [field](const QString& text) {
        if (field)
            field->insertWire(text);
    };
    handlers.onEmote = [field](const Emote& emote) {
        if (field)
            field->insertEmote(emote);
    };
    handlers.onGif = [answer, sheet](const Gif& gif) {
        // Answered before the close, because the sheet's destruction answers none.
        answer.complete(gif);
        if (*sheet)
            (*sheet)->close();
    };
    *sheet = showPickerSheet(context, std::move(handlers), 0.62, true);
    if (!*sheet)
        co_return std::nullopt;
    QObject::connect(sheet->data(), &QObject::destroyed, [answer] { answer.complete(std::nullopt); });
    auto waiting = answer.future();
    co_return co_await waiting;
}

QCoro::Task<Attachment> uploadCommentGif(Gif gif)
{
    const auto token = session().token();
    auto fetching = gifBytes(gif.url, gif.proxyUrl);
    const QByteArray bytes = co_await fetching;
    // Compared after the download, so a GIF chosen under one account is not uploaded under
    // another.
    if (session().token() != token)
        throw std::logic_error("Account changed");
    UploadOptions options;
    // Without the max, a width of -1 would become 4294967295.
    options.width = std::uint32_t(std::max(0, gif.width));
    options.height = std::uint32_t(std::max(0, gif.height));
    auto uploading = media().upload(bytes, QStringLiteral("gif.gif"), QStringLiteral("image/gif"), options);
    co_return co_await uploading;
}

}  // namespace kestu
