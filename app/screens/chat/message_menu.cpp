/*
 * Decides which actions one message offers, builds the menu entries for them and carries out the
 * chosen one. showMessageActions gathers the facts and opens the pointer menu; its builder calls
 * messageMenuEntries, which takes the ordered list from messageMenuItems and gives each item a
 * widget and a callback. The callbacks hold a copy of the message and guarded pointers to view and
 * controller, because either may be gone by the time of a click or after a wait. Steps outside the
 * chat go through the shared hooks, looked up when the action runs.
 */
#include "app/screens/chat/message_menu.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include "app/chat/chat_controller.h"
#include "app/chat/chat_helpers.h"
#include "app/chat/friendly_error.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/moderation/moderator_sheet.h"
#include "app/moderation/report_sheet.h"
#include "app/net/api_content.h"
#include "app/protocol/chat.h"
#include "app/screens/chat/message_confirm.h"
#include "app/screens/chat/reaction_strip.h"
#include "app/text/linkify.h"
#include "app/theme/theme.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/toast.h"
#include "kestu_chat.pb.h"
#include "kestu_media.pb.h"
#include "kestu_moderation.pb.h"

namespace kestu {

namespace {

namespace MenuIcons {
constexpr Icon reply{0xe15e};
constexpr Icon select{0xe86c};
constexpr Icon deleteForever{0xe92b};
constexpr Icon edit{0xe3c9};
constexpr Icon forward{0xe154};
constexpr Icon share{0xe80d};
constexpr Icon folderOpen{0xe2c8};
constexpr Icon copy{0xe14d};
constexpr Icon link{0xe157};
constexpr Icon download{0xf090};
constexpr Icon hide{0xe8f5};
constexpr Icon flag{0xe153};
constexpr Icon block{0xe14b};
constexpr Icon shield{0xe8e8};
constexpr Icon close{0xe5cd};
}  // namespace MenuIcons

bool menuAttachmentIsPicture(const ChatMessage& message)
{
    // Says nothing about restriction; messageCanCopy pairs this with messageHasOpenAttachment for
    // that.
    if (!message.has_attachment())
        return false;
    const auto kind = mediaKindOf(message.attachment());
    return kind == MediaKind::image || kind == MediaKind::gif;
}

// Whether the view still shows the message: toasts after a wait need it.
bool menuStillShown(const QPointer<QWidget>& context, const QPointer<ChatController>& controller,
                    std::uint64_t messageId)
{
    // The order matters: each pointer is tested before it is used, and a disposed controller is
    // not asked for the message. A message deleted during the wait also makes this false, which
    // silences the toast.
    return context && context->isVisible() && controller && !controller->disposed() &&
           controller->messageById(messageId).has_value();
}

void menuToast(const QString& text) { showAppToast(text); }

// Text wins over the attachment, so a captioned picture copies only its caption. The parameters
// are taken by value because a coroutine outlives the call that started it, and references to the
// caller's variables would dangle after the first wait.
QCoro::Task<void> menuCopy(QPointer<QWidget> context, QPointer<ChatController> controller, ChatMessage message)
{
    const auto& s = appStrings();
    if (!message.text().empty()) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(message.text()));
        if (menuStillShown(context, controller, message.id()))
            menuToast(s.bubbleCopied());
        co_return;
    }
    if (!messageHasOpenAttachment(message))
        co_return;
    // Stays false when no hook is set, so the user is then told that the copy failed.
    bool copied = false;
    if (auto& put = messageActionHooks().putImageOnClipboard) {
        try {
            auto putting = put(message.attachment());
            copied = co_await std::move(putting);
        } catch (...) {
            // A thrown error counts the same as a hook that answers false: both end in the failure
            // toast below.
            copied = false;
        }
    }
    if (menuStillShown(context, controller, message.id()))
        menuToast(copied ? s.bubbleImageCopied() : s.bubbleCopyFailed());
}

// Runs the report sheet and tells three outcomes apart: true thanks the user, false stays silent,
// and an exception shows its error text. All toasts depend on the message still being shown.
QCoro::Task<void> menuReport(QPointer<QWidget> context, QPointer<ChatController> controller, ChatMessage message)
{
    auto& hook = messageActionHooks().showReportSheet;
    bool reported = false;
    try {
        auto asking = hook ? hook(context, message.chat_id(), message.sender_id(), message.id())
                           : showReportSheet(context, message.chat_id(), message.sender_id(),
                                             {.messageId = message.id()});
        reported = co_await std::move(asking);
    } catch (...) {
        // A report that did not go out is said, not thanked for.
        if (menuStillShown(context, controller, message.id()))
            menuToast(friendlyError(std::current_exception()));
        co_return;
    }
    if (reported && menuStillShown(context, controller, message.id()))
        menuToast(appStrings().bubbleReportedThanks());
}

// Works like menuReport, but its toasts need only a living view: they appear even if the message
// has gone or the view is hidden in the meantime.
QCoro::Task<void> menuBlock(QPointer<QWidget> context, std::uint64_t userId, QString label)
{
    auto& hook = messageActionHooks().confirmBlock;
    bool blocked = false;
    try {
        auto asking = hook ? hook(context, userId, label) : confirmBlock(context, userId, label);
        blocked = co_await std::move(asking);
    } catch (...) {
        if (context)
            menuToast(friendlyError(std::current_exception()));
        co_return;
    }
    if (blocked && context)
        menuToast(appStrings().bubbleBlockedHint());
}

// Reduces a message to what may leave the app. A post is shared by its reference alone, without
// text or attachment; an album gives only the text of its target message; otherwise text and an
// open attachment go together.
void menuShare(QWidget* context, const ChatMessage& message, bool album)
{
    const std::uint64_t postRef = message.post_ref();
    const QString text = postRef == 0 ? QString::fromStdString(message.text()) : QString();
    std::optional<Attachment> attachment;
    if (!album && postRef == 0 && messageHasOpenAttachment(message))
        attachment = message.attachment();
    // Reached for example by an album item without text: nothing is left to share, and the hook is
    // not called.
    if (postRef == 0 && text.isEmpty() && !attachment)
        return;
    if (auto& hook = messageActionHooks().shareOutside) {
        hook(context, postRef, text, attachment);
        return;
    }
    // Without a hook only the text has a fallback, so a post or a bare attachment ends here with
    // no effect.
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
        menuToast(appStrings().bubbleCopied());
    }
}

}  // namespace

// --- rules ---

bool messageHasOpenAttachment(const ChatMessage& message)
{
    // The id and the attachment record must both be there, so a message that carries only the id
    // offers no file actions.
    return message.attachment_id() != 0 && message.has_attachment() && !message.attachment().restricted();
}

bool messageCanCopy(const ChatMessage& message)
{
    // Text makes a message copyable even beside a restricted attachment, since menuCopy then takes
    // the text and never touches the file.
    return !message.text().empty() || (messageHasOpenAttachment(message) && menuAttachmentIsPicture(message));
}

bool messageCanEdit(const ChatMessage& message, bool mine, bool hasController)
{
    // A message without text, such as a bare picture, cannot be edited even by its sender.
    return mine && !message.text().empty() && !message.has_call() && hasController;
}

std::optional<QString> messageFirstLink(const ChatMessage& message)
{
    const QString text = QString::fromStdString(message.text());
    // Text without a link is turned away before it is split into parts; after that the first part
    // that carries a link ends the search.
    if (text.isEmpty() || !hasLink(text))
        return std::nullopt;
    for (const auto& part : linkify(text)) {
        if (part.link)
            return part.link;
    }
    return std::nullopt;
}

QString messageSenderLabel(const std::optional<QString>& senderName, ChatController* controller,
                           const ChatMessage& message)
{
    // The name known to the bubble comes first, then the controller's name for the message, then a
    // fixed phrase. An empty name from the bubble counts as missing.
    if (senderName && !senderName->isEmpty())
        return *senderName;
    if (controller) {
        if (auto name = controller->nameFor(message))
            return *name;
    }
    return QStringLiteral("this person");
}

// The order of the pushes is the order on screen. My own plain text without link or attachment
// gives reactions, reply, select, edit, forward, share, copy, removeForMe, deleteForEveryone and
// cancel.
std::vector<MessageMenuItem> messageMenuItems(const ChatMessage& message, const MessageMenuFacts& facts)
{
    using I = MessageMenuItem;
    const bool open = messageHasOpenAttachment(message);
    // A restricted file is neither forwarded, saved nor shared.
    const bool restricted = message.attachment_id() != 0 && message.has_attachment() && message.attachment().restricted();
    std::vector<I> items{I::reactions, I::reply, I::select};
    // showMessageActions sets moderates only for messages that are not mine, so this entry and the
    // lower deleteForEveryone do not appear together in its menus.
    if (facts.moderates)
        items.push_back(I::deleteForEveryoneTop);
    if (messageCanEdit(message, facts.mine, facts.hasController))
        items.push_back(I::edit);
    // Tests restricted rather than open, because a message with no attachment at all is not open
    // yet can be forwarded.
    if (!restricted)
        items.push_back(I::forward);
    // Mirrors what menuShare can send, so the entry is not offered where menuShare would return at
    // once. A restricted file with a caption still qualifies, by its text alone.
    if (!message.text().empty() || message.post_ref() != 0 || (!facts.album && open))
        items.push_back(I::share);
    if (!facts.album && open)
        items.push_back(I::reveal);
    if (messageCanCopy(message))
        items.push_back(I::copy);
    if (messageFirstLink(message))
        items.push_back(I::copyLink);
    // Unlike share's file and reveal, saving is offered on an album as well and acts on its target
    // message.
    if (open)
        items.push_back(I::saveAs);
    items.push_back(I::removeForMe);
    // Reporting, blocking and moderator tools are aimed at the sender, so they are left out on my
    // own messages even for an administrator.
    if (!facts.mine) {
        items.push_back(I::report);
        items.push_back(I::block);
        if (facts.admin)
            items.push_back(I::moderatorTools);
    }
    if (facts.mine)
        items.push_back(I::deleteForEveryone);
    items.push_back(I::cancel);
    return items;
}

MessageActionHooks& messageActionHooks()
{
    // Created at the first call and shared from then on. Callers get a reference, so a hook set
    // here takes effect at the next action, even in a menu that is already open.
    static MessageActionHooks hooks;
    return hooks;
}

std::vector<QWidget*> messageMenuEntries(PointerMenu& menu, QWidget* context, const MessageActionTarget& target,
                                         const MessageMenuFacts& facts)
{
    using I = MessageMenuItem;
    const auto& s = appStrings();
    QPointer<QWidget> view = context;
    // Copied out of the target, since the callbacks below run long after this call and must not
    // refer to its arguments.
    const auto controller = target.controller;
    const ChatMessage message = target.message;
    const QColor danger = QColor::fromRgba(kDeleteForEveryoneColor);
    std::vector<QWidget*> out;
    // Appends one plain entry to the result; subtitle and colour are optional, and with no colour
    // given the entry receives an empty one.
    auto entry = [&](Icon icon, QString title, std::function<void()> action, QString subtitle = {},
                     std::optional<QColor> color = {}) {
        out.push_back(new PointerMenuEntry(menu, {icon, std::move(title), std::move(subtitle), color},
                                           std::move(action)));
    };
    for (const I item : messageMenuItems(message, facts)) {
        switch (item) {
        case I::reactions: {
            // The strip's callbacks close the menu themselves, and the guarded pointer covers a
            // menu that is already gone.
            QPointer<PointerMenu> self = &menu;
            auto* strip = new ReactionStrip(
                [self, controller, message](const QString& emoji) {
                    if (self)
                        self->close();
                    if (controller)
                        controller->react(message, emoji);
                },
                [self, controller, message, view] {
                    if (self)
                        self->close();
                    if (!controller || !view)
                        return;
                    // The composer lets the keyboard go while the sheet is up.
                    if (QWidget* focused = view->window()->focusWidget())
                        focused->clearFocus();
                    // The callback must close a sheet whose pointer exists only once
                    // showEmojiSheet has returned. Both share this holder, which is filled
                    // afterwards; capturing the pointer itself would have stored an empty one.
                    auto sheet = std::make_shared<QPointer<QWidget>>();
                    *sheet = showEmojiSheet(view, [controller, message, sheet](const QString& picked) {
                        if (*sheet)
                            (*sheet)->close();
                        if (controller)
                            controller->react(message, picked);
                    });
                });
            strip->setObjectName(QStringLiteral("reactions"));
            out.push_back(strip);
            break;
        }
        case I::reply:
            entry(MenuIcons::reply, s.commonReply(), [controller, message] {
                if (controller)
                    controller->setReply(message);
            });
            break;
        case I::select:
            entry(MenuIcons::select, s.selectMessages(), [controller, message] {
                if (controller)
                    controller->toggleSelected(message.id());
            });
            break;
        // Both items build the same entry and differ only in their place in the menu, which
        // messageMenuItems decides.
        case I::deleteForEveryoneTop:
        case I::deleteForEveryone:
            entry(
                MenuIcons::deleteForever, s.bubbleDeleteEveryone(),
                [controller, message] {
                    if (controller)
                        controller->deleteMessage(message);
                },
                {}, danger);
            break;
        case I::edit:
            entry(MenuIcons::edit, s.commonEdit(), [controller, message] {
                if (controller)
                    controller->startEdit(message);
            });
            break;
        case I::forward:
            entry(MenuIcons::forward, s.bubbleForward(), [view, controller, message] {
                // A null controller needs no check here: forwardWithUndo tests it before and after
                // the chat is picked. Failures of the task go to runLogged under the given name.
                auto forwarding = forwardWithUndo(view, controller, {message}, true);
                runLogged(std::move(forwarding), QStringLiteral("forward"));
            });
            break;
        case I::share:
            // The album flag is copied on its own because facts is a reference that may not live
            // until the click.
            entry(MenuIcons::share, s.shareOutside(), [view, message, album = facts.album] {
                menuShare(view, message, album);
            });
            break;
        case I::reveal:
            entry(MenuIcons::folderOpen, s.mediaReveal(), [view, message] {
                // With no hook set, choosing this entry does nothing; saveAs below behaves the
                // same.
                if (auto& hook = messageActionHooks().revealAttachment)
                    hook(view, message.attachment());
            });
            break;
        case I::copy:
            entry(MenuIcons::copy, s.commonCopy(), [view, controller, message] {
                auto copying = menuCopy(view, controller, message);
                runLogged(std::move(copying), QStringLiteral("copy"));
            });
            break;
        case I::copyLink:
            entry(MenuIcons::link, s.bubbleCopyLink(), [view, controller, message] {
                // The link is found again from the copied message. The entry exists only when
                // there was one, so the empty fallback is just a guard.
                QGuiApplication::clipboard()->setText(messageFirstLink(message).value_or(QString()));
                if (menuStillShown(view, controller, message.id()))
                    menuToast(appStrings().bubbleCopied());
            });
            break;
        case I::saveAs:
            entry(MenuIcons::download, s.mediaSaveAs(), [view, message] {
                if (auto& hook = messageActionHooks().saveAttachmentAs)
                    hook(view, message.attachment());
            });
            break;
        case I::removeForMe:
            entry(
                MenuIcons::hide, s.bubbleRemoveForMe(),
                [controller, message] {
                    if (controller)
                        controller->hideMessage(message);
                },
                s.bubbleRemoveForMeSub());
            break;
        case I::report:
            entry(
                MenuIcons::flag, s.commonReport(),
                [view, controller, message] {
                    auto reporting = menuReport(view, controller, message);
                    runLogged(std::move(reporting), QStringLiteral("report"));
                },
                s.bubbleReportSub());
            break;
        case I::block: {
            // Worked out once while building, so the entry and the confirmation that follows name
            // the sender alike.
            const QString label = messageSenderLabel(target.senderName, controller, message);
            entry(
                MenuIcons::block, s.bubbleBlock(label),
                [view, label, sender = message.sender_id()] {
                    auto blocking = menuBlock(view, sender, label);
                    runLogged(std::move(blocking), QStringLiteral("block"));
                },
                s.bubbleBlockSub());
            break;
        }
        case I::moderatorTools:
            entry(MenuIcons::shield, s.modMenu(), [view, controller, message] {
                if (!controller)
                    return;
                // Stays empty for a direct chat, which tells the sheet that there is no chat to
                // moderate, only a user.
                std::optional<std::uint64_t> chatId;
                if (chatKindOf(controller->chat().kind()) != ChatKind::direct)
                    chatId = controller->chat().id();
                if (auto& hook = messageActionHooks().showModeratorSheet)
                    hook(view, chatId, message.sender_id());
                else
                    runLogged(showModeratorSheet(view, chatId, message.sender_id()),
                              QStringLiteral("moderator sheet"));
            });
            break;
        case I::cancel:
            // The colour is given as a member of the skin instead of a fixed value, and the action
            // is empty because cancelling changes nothing.
            out.push_back(new PointerMenuEntry(
                menu, {MenuIcons::close, s.commonCancel(), {}, std::nullopt, &KestuSkin::subtext}, [] {}));
            break;
        }
    }
    return out;
}

void showMessageActions(QWidget* context, QPointF windowPos, const MessageActionTarget& target, bool album)
{
    if (!target.controller || !context)
        return;
    // Gathered once at opening, so a change of rights while the menu is up does not alter its
    // entries. hasController keeps its default of true, as a missing controller has already
    // returned.
    MessageMenuFacts facts;
    facts.mine = target.mine;
    facts.moderates = !target.mine && target.controller->canModerate();
    facts.admin = isModerator();
    facts.album = album;
    QPointer<QWidget> view = context;
    // The builder captures copies and a guarded view, so it does not depend on this call's
    // arguments still existing when it runs.
    openPointerMenu(context, windowPos, [view, target, facts](PointerMenu& menu) {
        return messageMenuEntries(menu, view, target, facts);
    });
}

// Drops restricted messages, asks for a chat, then hands the sending to an undo toast. The raw
// context is used only up to the first wait; after it the guarded view takes over, because the
// widget may be destroyed while the picker is open.
QCoro::Task<void> forwardWithUndo(QWidget* context, QPointer<ChatController> controller,
                                  std::vector<ChatMessage> messages, bool single)
{
    QPointer<QWidget> view = context;
    // Done before picking, so the user is not asked for a chat when nothing can go, and the toast
    // counts what is really sent: three chosen with one restricted reads as two.
    std::erase_if(messages, [](const ChatMessage& m) {
        return m.attachment_id() != 0 && m.has_attachment() && m.attachment().restricted();
    });
    if (messages.empty() || !controller)
        co_return;
    auto& pick = messageActionHooks().pickChatTarget;
    auto picking = pick ? pick(context) : pickChatTarget(context);
    const auto target = co_await std::move(picking);
    // No target means the picker was dismissed; the controller is tested again because it may have
    // gone during the wait.
    if (!target || !controller)
        co_return;
    const std::uint64_t chatId = target->chat().id();
    // Owns copies of all it needs, since the toast can call it after this coroutine has ended.
    // That delay is also why the controller is tested once more inside.
    auto commit = [controller, chatId, messages] {
        if (!controller)
            return;
        try {
            controller->forwardTo(chatId, messages);
        } catch (...) {
            // Nothing goes out half-way without a word.
            showNotice(friendlyError(std::current_exception()));
        }
    };
    // With no visible view there is no place to offer undo, so the forward goes out at once
    // instead of being lost.
    if (!view || !view->isVisible()) {
        commit();
        co_return;
    }
    const QString title = summaryTitleOf(*target);
    const auto& s = appStrings();
    // Nothing has been sent at this point: commit goes to the toast, which leaves the user time to
    // undo. The single flag picks only the wording, without or with a count.
    showUndoToast(single ? s.forwardedToChat(title) : s.forwardedCountTo(qint64(messages.size()), title), commit,
                  s.commonUndo());
}

}  // namespace kestu
