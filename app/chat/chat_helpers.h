// Small routines the chat and several other screens share: the text shown
// for an error, the title and avatar of a chat row, the chat picker for
// forwarding and sharing, the large-emoji rule of bubbles, durations and the
// preview label of an attachment message.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/chat/friendly_error.h"

class QWidget;

namespace kestu {

class ChatMessage;
class ChatSummary;

QString summaryTitleOf(const ChatSummary& summary);
// 0 for none.
std::uint64_t summaryAvatarOf(const ChatSummary& summary);

// Asks the server for the chat list and lets the user pick one in a sheet
// over `context`. None when the list cannot be had, the view went away
// meanwhile or the sheet was closed without a pick.
QCoro::Task<std::optional<ChatSummary>> pickChatTarget(QWidget* context);

// The number of emoji a text consists of (an emote token counts as one); 0
// when it holds anything else or more than `limit`.
int emojiOnlyCount(const QString& text, int limit = 3);
// The point size of a bubble text of one to three emoji only, else none.
std::optional<double> emojiOnlyFontSize(const QString& text);

// "m:ss"; minutes are not folded into hours.
QString fmtDuration(std::int64_t seconds);

// The label of a message's attachment in previews; empty without one.
QString attachmentKindLabel(const ChatMessage& message);

}  // namespace kestu
