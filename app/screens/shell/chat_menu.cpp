/*
 * Builds the bottom sheet of actions for the chat in front and carries out the chosen one. Plain
 * functions turn the chat's kind, its parent and the user's role into entries, wording and the
 * kind of removal; ChatMenuSheet makes one row per entry from them. A tapped row closes the sheet
 * and hands its entry to ChatMenuActions::run, which reads the front chat anew and calls a hook,
 * the shell state or a server coroutine. The coroutines hold a QPointer to the actions object and
 * test it after each wait before touching members, since the shell may go in the meantime.
 */
#include "app/screens/shell/chat_menu.h"
#include "app/widgets/confirm_card.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/banners.h"
#include "app/shell_port/shell_hooks.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/sheet_kit.h"
#include "kestu_chat.pb.h"
#include "kestu_profile.pb.h"

namespace kestu {

namespace {

// Shared by the danger rows and the delete button of the confirmation.
const QColor kDanger(0xE0, 0x52, 0x52);

// Exact match on two role names, so an empty or unknown role manages nothing.
bool manager(const QString& role) { return role == QLatin1String("author") || role == QLatin1String("redactor"); }

}  // namespace

// The order of the pushes is the order of the rows. Mute and removal are present for every chat.
// For example, a "redactor" in a chat with parent_id 5 gets rename but no open page; with
// parent_id 0 it is the other way round.
std::vector<ChatMenuEntry> chatMenuEntries(const Chat& chat, const QString& role)
{
    const std::string& kind = chat.kind();
    const bool room = chat.parent_id() != 0;
    std::vector<ChatMenuEntry> entries;
    if (isSaved(kind))
        entries.push_back(ChatMenuEntry::reminders);
    entries.push_back(ChatMenuEntry::mute);
    if (kind == "channel" && manager(role))
        entries.push_back(ChatMenuEntry::messageMode);
    if (showsMembers(kind))
        entries.push_back(ChatMenuEntry::members);
    if (room && manager(role))
        entries.push_back(ChatMenuEntry::rename);
    // Narrower than rename above: a "redactor" may rename a room, but only an "author" gets this
    // entry.
    if (isSpace(kind) && role == QLatin1String("author"))
        entries.push_back(ChatMenuEntry::edit);
    // Any role opens the settings entry; only an empty one hides it.
    if ((kind == "community" || kind == "work") && !role.isEmpty())
        entries.push_back(ChatMenuEntry::settings);
    // A space's own page is reached from its menu; a room has none of its own.
    if (!room)
        entries.push_back(ChatMenuEntry::openPage);
    entries.push_back(ChatMenuEntry::removal);
    return entries;
}

// A personal kind outranks the role: its author still only removes it from the list. Elsewhere the
// author deletes and everyone else unfollows a channel or leaves. Title, hint, row colour and
// run() all ask here, so the words on the row match what the tap does.
ChatRemoval chatRemovalFor(const Chat& chat, const QString& role)
{
    if (!isPersonal(chat.kind()) && role == QLatin1String("author"))
        return chat.kind() == "channel" ? ChatRemoval::deleteChannel : ChatRemoval::deleteGroup;
    if (isPersonal(chat.kind()))
        return ChatRemoval::removeFromList;
    return chat.kind() == "channel" ? ChatRemoval::unfollow : ChatRemoval::leave;
}

QString chatMenuEntryName(ChatMenuEntry entry)
{
    // Indexed by the enumerator's value, so the strings must stand in the order of ChatMenuEntry:
    // messageMode is 2 and yields "message mode". An enumerator added without its string here
    // would shift the names or read past the end.
    static const char* const names[] = {"reminders", "mute",     "message mode", "members", "rename",
                                        "edit",      "settings", "open page",    "removal"};
    return QLatin1String(names[static_cast<int>(entry)]);
}

QString chatMenuTitle(ChatMenuEntry entry, const Chat& chat, const QString& role, bool muted)
{
    const AppLocalizations& s = appStrings();
    switch (entry) {
    case ChatMenuEntry::reminders:
        return s.savedMyReminders();
    case ChatMenuEntry::mute:
        // The title names what a tap will do, while the hint of the same row tells the present
        // state or effect.
        return muted ? s.commonUnmute() : s.commonMute();
    case ChatMenuEntry::messageMode:
        return s.channelMessageMode();
    case ChatMenuEntry::members:
        return s.shellMembers();
    case ChatMenuEntry::rename:
        return s.shellRename();
    case ChatMenuEntry::edit:
        return s.shellEdit();
    case ChatMenuEntry::settings:
        return s.settingsTitle();
    case ChatMenuEntry::openPage:
        return s.shellOpenPage();
    case ChatMenuEntry::removal:
        switch (chatRemovalFor(chat, role)) {
        case ChatRemoval::deleteChannel:
            return s.chatListDeleteChannel();
        case ChatRemoval::deleteGroup:
            return s.chatListDeleteGroup();
        case ChatRemoval::removeFromList:
            return s.chatListRemove();
        case ChatRemoval::unfollow:
            return s.chatListUnfollow();
        case ChatRemoval::leave:
            return s.commonLeave();
        }
    }
    // Reached only by a value outside the enumerators, since each case above returns, the nested
    // removal switch included.
    return {};
}

// Only mute and removal can have a second line. An empty result also decides the layout: MenuRow
// then takes the lower, one-line height.
QString chatMenuHint(ChatMenuEntry entry, const Chat& chat, const QString& role, bool muted)
{
    const AppLocalizations& s = appStrings();
    if (entry == ChatMenuEntry::mute)
        return muted ? s.shellNotifOff() : s.shellStopNotif();
    if (entry != ChatMenuEntry::removal)
        return {};
    switch (chatRemovalFor(chat, role)) {
    case ChatRemoval::removeFromList:
        return s.chatListRemoveHint();
    case ChatRemoval::unfollow:
        return s.chatListUnfollowHint();
    case ChatRemoval::leave:
        return s.chatListLeaveHint();
    // The two deletions carry no hint; their warning comes in the confirmation instead.
    default:
        return {};
    }
}

// --- actions ---

ChatMenuActions::ChatMenuActions(AppShell& shell, BannerCenter& banners, QObject* parent)
    : QObject(parent)
    , _shell(shell)
    , _banners(banners)
{
    // Set here so that a delete always has a question to ask; a replacement must also be callable,
    // as run() calls it without a test.
    confirmDelete = [this](const Chat& chat) { return askDeleteChat(_shell.window(), chat); };
}

bool ChatMenuActions::muted(const OpenChat& chat) const
{
    const auto id = static_cast<std::int64_t>(chat.chat().id());
    const ChatDirectory::Entry* entry = _banners.directory().find(id);
    // Three sources by precedence: the state noted in the banners, then the directory's entry,
    // then the chat itself. If the note says false and the directory still says true, the answer
    // is false, so a fresh unmute shows before the directory catches up. The entry may be null,
    // hence the inner choice.
    return _banners.mutedOf(id).value_or(entry ? entry->muted : chat.muted());
}

QCoro::Task<void> ChatMenuActions::setMuted(std::int64_t chatId, bool muted)
{
    // Shown at once; the old state comes back when the server refuses.
    const QPointer<ChatMenuActions> alive(this);
    // Must be read before the new state is noted, or the rollback would restore the very value the
    // server refused.
    const std::optional<bool> before = _banners.mutedOf(chatId);
    _banners.noteMuted(chatId, muted);
    Q_EMIT _shell.state().changed();
    try {
        auto asking = api::setChatMuted(session().api(), static_cast<std::uint64_t>(chatId), muted);
        const bool taken = co_await asking;
        // The server's answer replaces the assumed state, even where it differs from what was
        // asked.
        if (alive)
            _banners.noteMuted(chatId, taken);
    } catch (...) {
        // Tested first because both the rollback and the toast go through members of this object.
        if (!alive)
            co_return;
        // With nothing noted earlier, the opposite of the request stands in for the old state;
        // that fits run(), which always asks for the opposite of what muted() reports.
        _banners.noteMuted(chatId, before.value_or(!muted));
        _shell.state().toast(friendlyError(std::current_exception()));
    }
}

void ChatMenuActions::setMessageMode(OpenChat* chat, bool on)
{
    ShellState& state = _shell.state();
    // Acts only on the chat in front; a null pointer or a chat that has since been replaced is
    // ignored.
    if (!chat || state.chat() != chat)
        return;
    // Done for switching on and off alike, so either change starts with the channel messages
    // hidden.
    chat->setChannelMessagesVisible(false);
    if (shellHooks().setComposeChannelPosts)
        shellHooks().setComposeChannelPosts(*chat, on);
    state.setChannelMessageMode(static_cast<std::int64_t>(chat->chat().id()), on);
}

QCoro::Task<void> ChatMenuActions::leave(std::int64_t chatId)
{
    const QPointer<ChatMenuActions> alive(this);
    try {
        auto leaving = api::removeChatConfirmed(session().api(), static_cast<std::uint64_t>(chatId));
        // The wait stands inside the try because a coroutine's failure is thrown at the co_await.
        co_await leaving;
    } catch (...) {
        // Refused or lost: the chat stays in front and the user is told.
        if (alive)
            _shell.state().toast(friendlyError(std::current_exception()));
        co_return;
    }
    if (!alive)
        co_return;
    ShellState& state = _shell.state();
    // The user may have opened another chat while the server was answering; only if the left chat
    // is still in front does the shell go home.
    if (state.chat() && static_cast<std::int64_t>(state.chat()->chat().id()) == chatId) {
        auto closing = state.backToHome();
        co_await closing;
    }
}

QCoro::Task<void> ChatMenuActions::deleteChat(std::int64_t chatId)
{
    const QPointer<ChatMenuActions> alive(this);
    try {
        auto deleting = api::deleteChatConfirmed(session().api(), static_cast<std::uint64_t>(chatId));
        co_await deleting;
    } catch (...) {
        if (alive)
            _shell.state().toast(friendlyError(std::current_exception()));
    }
}

QCoro::Task<void> ChatMenuActions::editSpace(std::int64_t chatId)
{
    const QPointer<ChatMenuActions> alive(this);
    auto asking = api::profile(session().api(), QStringLiteral("chat"), static_cast<std::uint64_t>(chatId));
    const std::optional<Profile> page = co_await asking;
    // Nothing opens when the actions object has gone, the profile came back empty or no edit page
    // is installed; calling an empty std::function would throw.
    if (!alive || !page || !shellHooks().editPage)
        co_return;
    shellHooks().editPage(_shell, *page, chatId);
}

void ChatMenuActions::run(ChatMenuEntry entry)
{
    ShellState& state = _shell.state();
    OpenChat* chat = state.chat();
    if (!chat)
        return;
    // A copy, because the delete question can outlast the open chat it was asked about.
    const Chat target = chat->chat();
    const auto id = static_cast<std::int64_t>(target.id());
    const ShellHooks& hooks = shellHooks();
    switch (entry) {
    case ChatMenuEntry::reminders:
        if (hooks.showReminders)
            hooks.showReminders(_shell, *chat);
        return;
    case ChatMenuEntry::mute:
        // Toggles the effective state: a chat muted() reports as true is sent false.
        runLogged(setMuted(id, !muted(*chat)), QStringLiteral("shell: muting a chat"));
        return;
    case ChatMenuEntry::messageMode:
        // The set of channels in message mode decides the direction: a count of 1 turns the mode
        // off, 0 turns it on.
        setMessageMode(chat, !state.messageModeChannels().count(id));
        return;
    case ChatMenuEntry::members:
        if (hooks.showMembers)
            hooks.showMembers(_shell, *chat);
        return;
    case ChatMenuEntry::rename:
        if (hooks.renameRoom)
            hooks.renameRoom(_shell, *chat);
        return;
    case ChatMenuEntry::edit:
        runLogged(editSpace(id), QStringLiteral("shell: editing a space's page"));
        return;
    case ChatMenuEntry::settings:
        if (hooks.spaceSettings) {
            // The hook may return null, and then no inner screen is opened.
            if (QWidget* screen = hooks.spaceSettings(_shell, *chat))
                state.openInner(appStrings().spaceSettingsTitle(), screen, false);
        }
        return;
    case ChatMenuEntry::openPage:
        if (isSpace(target.kind()))
            state.openEntity({QString::fromStdString(target.kind()), target.id()});
        else
            state.openChatPage();
        return;
    case ChatMenuEntry::removal: {
        const ChatRemoval removal = chatRemovalFor(target, chat->myRole());
        // Only the two deletions ask first; the other removals go to the server at once.
        if (removal == ChatRemoval::deleteChannel || removal == ChatRemoval::deleteGroup) {
            const QPointer<ChatMenuActions> alive(this);
            // The lambda captures nothing and takes its data as by-value parameters, which live in
            // the coroutine's frame. Captures would belong to the temporary lambda and be gone
            // after the first suspension.
            runLogged(
                [](QPointer<ChatMenuActions> self, Chat chat) -> QCoro::Task<void> {
                    auto asking = self->confirmDelete(chat);
                    const bool yes = co_await asking;
                    // Tested again after the answer, as the actions object can vanish while the
                    // dialog is open.
                    if (yes && self) {
                        auto deleting = self->deleteChat(static_cast<std::int64_t>(chat.id()));
                        co_await deleting;
                    }
                }(alive, target),
                QStringLiteral("shell: deleting a chat"));
            return;
        }
        // Unfollowing, leaving and removing from the list share one request; they differ only in
        // their wording.
        runLogged(leave(id), QStringLiteral("shell: leaving a chat"));
        return;
    }
    }
}

// --- the sheet ---

namespace {

// One entry of the sheet: a title, and under it a hint if there is one. It paints its own text and
// takes the tap from Pressable.
class MenuRow : public Pressable {
public:
    MenuRow(const QString& title, const QString& hint, bool danger, QWidget* parent)
        : Pressable(parent)
        , _title(title)
        , _hint(hint)
        , _danger(danger)
    {
        setFixedHeight(hint.isEmpty() ? 48 : 60);
        setBorderRadius(12);
    }

    // Sets the height again as well, because a new wording may gain or lose the hint.
    void setTexts(const QString& title, const QString& hint)
    {
        _title = title;
        _hint = hint;
        setFixedHeight(hint.isEmpty() ? 48 : 60);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Skin and font sizes are looked up at each paint, so a repaint is enough to pick up a
        // change.
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        QFont titleFont = font();
        titleFont.setPixelSize(textPx(15));
        titleFont.setWeight(QFont::DemiBold);
        QFont hintFont = font();
        hintFont.setPixelSize(textPx(12));
        const QRectF text = QRectF(rect()).adjusted(20, 0, -20, 0);
        painter.setPen(_danger ? kDanger : skin.text);
        painter.setFont(titleFont);
        const QFontMetricsF titleMetrics(titleFont);
        // Without a hint the title is centred in the whole row rather than placed near the top.
        if (_hint.isEmpty()) {
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeading, _title);
            return;
        }
        painter.drawText(QRectF(text.left(), 10, text.width(), titleMetrics.height()), Qt::AlignLeading, _title);
        painter.setPen(skin.subtext);
        painter.setFont(hintFont);
        // The hint starts 2 below the title: a title 18 high spans 10 to 28 and the hint 30 to 48
        // of the 60. It is cut with an ellipsis at the text width.
        painter.drawText(QRectF(text.left(), 12 + titleMetrics.height(), text.width(), 18), Qt::AlignLeading,
                         QFontMetrics(hintFont).elidedText(_hint, Qt::ElideRight, static_cast<int>(text.width())));
    }

private:
    QString _title;
    QString _hint;
    bool _danger;
};

// The sheet's rounded background, which holds the rows.
class Panel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(skinOf(this).panel);
        // The shape reaches 20 below the widget, as far as the corner radius, so the lower corners
        // are clipped away and the panel meets the window's foot with straight edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
    }
};

}  // namespace

// Entries, role and mute state are taken once, at opening, and captured by value; later changes to
// the chat don't alter an open menu. The panel is created before any resize can arrive, since
// resizeEvent uses it unchecked.
ChatMenuSheet::ChatMenuSheet(ChatMenuActions& actions, OpenChat& chat, QWidget* window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("chat menu"));
    setAttribute(Qt::WA_DeleteOnClose);
    _panel = new Panel(this);
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(8, 14, 8, 14);
    column->setSpacing(2);
    const Chat target = chat.chat();
    const QString role = chat.myRole();
    const bool muted = actions.muted(chat);
    const QPointer<ChatMenuActions> act(&actions);
    for (ChatMenuEntry entry : chatMenuEntries(target, role)) {
        // Red marks every removal except taking a chat off the list.
        const bool danger = entry == ChatMenuEntry::removal &&
                            chatRemovalFor(target, role) != ChatRemoval::removeFromList;
        auto* row = new MenuRow(chatMenuTitle(entry, target, role, muted), chatMenuHint(entry, target, role, muted),
                                danger, _panel);
        row->setObjectName(chatMenuEntryName(entry));
        // Every entry first closes the sheet, then acts.
        row->setOnTap([this, act, entry] {
            // Closing only schedules the deletion, so this row and the captured values are still
            // there for the call that follows. Closing first also keeps the sheet from covering
            // whatever the entry opens.
            close();
            if (act)
                act->run(entry);
        });
        column->addWidget(row);
        _rows << row;
        // Worded again in a new language; the entries stay.
        connect(&localeNotifier(), &LocaleNotifier::changed, row, [row, entry, target, role, muted] {
            row->setTexts(chatMenuTitle(entry, target, role, muted), chatMenuHint(entry, target, role, muted));
        });
    }
    setGeometry(window->rect());
    // The entries act on the chat in front: once the one this menu was made
    // for has gone (its user taken out, another chat in its place), so does
    // the menu, and the notice of why shows uncovered.
    connect(&chat, &QObject::destroyed, this, [this] { close(); });
    coverParent(this);
    // A layer of the window: Escape closes it and leaves the chat under it.
    new EscapeCloses(this, [this] { close(); });
    // The rows' new words may change their heights: the panel stands again on the foot.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { resizeEvent(nullptr); });
    show();
    raise();
}

// Stands in for QWidget::close, which is not virtual; a call through a QWidget pointer runs Qt's
// own, where WA_DeleteOnClose does the deleting. Deletion waits for the event loop because callers
// include the sheet's own rows. Repeated calls still delete once.
void ChatMenuSheet::close()
{
    hide();
    deleteLater();
}

// The event stays unused because the language handler calls this with null. That handler is
// connected after the rows' own, so they have their new heights when the panel is measured.
void ChatMenuSheet::resizeEvent(QResizeEvent*)
{
    const int width = std::min(this->width(), 520);
    const int height = _panel->sizeHint().height();
    // Centred and set on the foot: in a window 800 by 700 a panel 300 high is 520 wide at x 140, y
    // 400. A window narrower than 520 is filled from side to side.
    _panel->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
}

void ChatMenuSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Dims the window under the sheet with black at 102 of 255, or 40 percent.
    painter.fillRect(rect(), QColor(0, 0, 0, 0x66));
}

void ChatMenuSheet::mousePressEvent(QMouseEvent* event)
{
    // Presses the panel's children leave unhandled travel up to here too, so the position is
    // tested; a press between two rows keeps the menu open.
    if (!_panel->geometry().contains(event->position().toPoint()))
        close();
}

// --- the delete confirmation ---

QCoro::Task<bool> askDeleteChat(QWidget* window, const Chat& chat)
{
    // The chat comes by reference and is read only before the wait, so it need not outlive the
    // dialog.
    const AppLocalizations& s = appStrings();
    auto asking = askConfirmCard(window, {QStringLiteral("delete chat dialog"),
                                          chat.kind() == "channel" ? s.chatListDeleteChannel() : s.chatListDeleteGroup(),
                                          s.chatListDeleteWarn(), s.commonDelete(), QStringLiteral("delete"), kDanger,
                                          skinOf(window).accent});
    co_return co_await asking;
}

}  // namespace kestu

