// Albums in the message list: the delivered album (two or more messages of one
// send, drawn as one bubble with its pictures in a mosaic, its caption, files
// and time) and the album still on its way (previews, progress, Retry and
// Delete when it failed). The album's target message, the first with text
// else the first, stands for it: its menu, reactions and selection.
#pragma once

#include <memory>
#include <vector>

#include "app/screens/chat/message_rows.h"

namespace kestu {

// Pictures, GIFs and videos go in the mosaic; other files below it.
bool griddable(const ChatMessage& message);
// The message that stands for the album.
const ChatMessage& albumTarget(const std::vector<ChatMessage>& messages);
// The caption: the first non-empty text.
QString albumCaption(const std::vector<ChatMessage>& messages);
// Whether the album is drawn in a bubble frame: a caption, files, or a chat
// that is neither direct nor saved.
bool albumFramed(const std::vector<ChatMessage>& messages, bool notPersonal);
// Whether Retry is offered on a failed pending album: every item is present.
bool pendingAlbumRetryable(const std::vector<std::shared_ptr<PendingMessage>>& items);

// The width of the album area.
inline constexpr double kAlbumWidth = 400;

std::unique_ptr<ListRow> makeAlbumRow(const AlbumRowArgs& args);
std::unique_ptr<ListRow> makePendingAlbumRow(const PendingRowArgs& args);

}  // namespace kestu
