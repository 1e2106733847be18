// The media of comment and thread reply fields: the picker in a tall sheet
// that inserts emoji and emotes into the field and answers a picked GIF, and
// the upload of that GIF.
#pragma once

#include <optional>

#include <QCoro/QCoroTask>

#include "app/emotes/emote_services.h"
#include "kestu_media.pb.h"

class QWidget;

namespace kestu {

class EmoteTextController;

// Opens the picker over `context`'s window (62 % of its height, with a drag
// handle). Emoji and emotes go into `controller` and leave the sheet open; a
// GIF closes it and is the answer; closing it otherwise answers none.
QCoro::Task<std::optional<Gif>> pickCommentMedia(QWidget* context, EmoteTextController& controller);

// The GIF's bytes (its address, the server's copy as the fallback) uploaded
// as "gif.gif". Fails with "Account changed" when the account changed
// meanwhile; fetch and upload failures go to the caller.
QCoro::Task<Attachment> uploadCommentGif(Gif gif);

}  // namespace kestu
