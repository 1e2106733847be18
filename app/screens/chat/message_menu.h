// The action menu of one message: the quick reactions and the operations
// that apply to this message and this user, in a fixed order, opened at the
// pointer by a right click on a bubble or an album. Everything it does goes
// through the chat controller or the server connection; it keeps no state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "kestu_message.pb.h"

class QWidget;

namespace kestu {

class Attachment;
class ChatController;
class ChatSummary;
class PointerMenu;

enum class MessageMenuItem {
    reactions,
    reply,
    select,
    deleteForEveryoneTop,  // a moderator, on someone else's message
    edit,
    forward,
    share,
    reveal,
    copy,
    copyLink,
    saveAs,
    removeForMe,
    report,
    block,
    moderatorTools,
    deleteForEveryone,  // my own message
    cancel,
};

// What decides the entries besides the message.
struct MessageMenuFacts {
    bool mine = false;
    bool moderates = false;  // not mine, and I am an author or redactor of the chat
    bool admin = false;      // the account's administrator flag
    bool album = false;      // opened on an album, for its target message
    bool hasController = true;
};

std::vector<MessageMenuItem> messageMenuItems(const ChatMessage& message, const MessageMenuFacts& facts);

// A restricted attachment is neither saved nor shared nor copied.
bool messageHasOpenAttachment(const ChatMessage& message);
// Text, or an open picture or GIF.
bool messageCanCopy(const ChatMessage& message);
bool messageCanEdit(const ChatMessage& message, bool mine, bool hasController);
// The first link of the text, if any.
std::optional<QString> messageFirstLink(const ChatMessage& message);
// The name shown on the sender's block entry and on forward credits.
QString messageSenderLabel(const std::optional<QString>& senderName, ChatController* controller,
                           const ChatMessage& message);

// Steps that belong to other screens, set at start-up; a missing one falls
// back to a plain form (noted per hook).
struct MessageActionHooks {
    // The system share: the public link of a post (`postRef` not 0), else the
    // text, and the attachment when given. Default: the text to the clipboard.
    std::function<void(QWidget* context, std::uint64_t postRef, const QString& text,
                       const std::optional<Attachment>& attachment)>
        shareOutside;
    // The chat a forward goes to. Default: the chat picker sheet.
    std::function<QCoro::Task<std::optional<ChatSummary>>(QWidget* context)> pickChatTarget;
    // Shows the downloaded file in the file manager. Default: nothing.
    std::function<void(QWidget* context, const Attachment& attachment)> revealAttachment;
    // Asks where to save the file. Default: nothing.
    std::function<void(QWidget* context, const Attachment& attachment)> saveAttachmentAs;
    // Puts the picture on the clipboard; true on success. Default: false.
    std::function<QCoro::Task<bool>(Attachment attachment)> putImageOnClipboard;
    // The report sheet; true when a report went out. Default: showReportSheet.
    std::function<QCoro::Task<bool>(QWidget* context, std::uint64_t chatId, std::uint64_t senderId,
                                    std::uint64_t messageId)>
        showReportSheet;
    // Confirms and blocks; true when blocked. Default: confirmBlock.
    std::function<QCoro::Task<bool>(QWidget* context, std::uint64_t userId, QString label)> confirmBlock;
    // The moderator sheet (no chat id for a direct chat). Default: showModeratorSheet.
    std::function<void(QWidget* context, std::optional<std::uint64_t> chatId, std::uint64_t senderId)>
        showModeratorSheet;
};
MessageActionHooks& messageActionHooks();

// One message the menu acts on, with what the bubble knows of it.
struct MessageActionTarget {
    QPointer<ChatController> controller;
    ChatMessage message;
    bool mine = false;
    std::optional<QString> senderName;
};

// Builds the entries for `menu` (the reaction strip first); `context` is the
// view the message is shown in: toasts follow only while it still shows it.
std::vector<QWidget*> messageMenuEntries(PointerMenu& menu, QWidget* context, const MessageActionTarget& target,
                                         const MessageMenuFacts& facts);

// Opens the menu at `windowPos`; nothing without a controller.
void showMessageActions(QWidget* context, QPointF windowPos, const MessageActionTarget& target, bool album = false);

// Forwards `messages` to a picked chat after an undo toast (`text` of the
// chat's title); a failure to send shows the no-connection notice.
QCoro::Task<void> forwardWithUndo(QWidget* context, QPointer<ChatController> controller,
                                  std::vector<ChatMessage> messages, bool single);

// The colour of the delete-for-everyone entry.
inline constexpr unsigned kDeleteForEveryoneColor = 0xFFFF8A80;

}  // namespace kestu
