/*
 * Shows the blocked users from `_list` and keeps the page in step with the server. Each change of
 * state ends in rebuild, which draws the page anew from `_list` and `_error`. A tap on a row
 * starts a coroutine that changes `_list` and redraws first and sends the request after; if that
 * request fails, load fetches the server's list again. The coroutines can outlive the widget, so
 * they hold a QPointer to it and touch members after a wait only while it is still set.
 */
#include "app/screens/settings/blocked_screen.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/blocks.h"
#include "app/net/session.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/settings_controls.h"

namespace kestu {

namespace {

constexpr double kBlockedAvatarSize = 38;

// One blocked person: the name row with its unblock button, and the switch
// that hides the signed-in user from them.
QWidget* blockedEntryWidget(const BlockedUser& entry, Pressable*& unblock, SwitchRow*& hideMe)
{
    const AppLocalizations& strings = appStrings();
    const QString username = QString::fromStdString(entry.user().username());
    auto* box = new QWidget;
    // The id travels with the box as a dynamic property, so unblockButtonOf and hideMeSwitchOf can
    // find the row in the widget tree without a map to keep in step with each rebuild.
    box->setProperty("blockedUserId", QVariant::fromValue<qulonglong>(entry.user().id()));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(2);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(12);
    row->addWidget(new GlossyAvatar(username, kBlockedAvatarSize, entry.user().avatar_id()));
    auto* name = new TextLine(QStringLiteral("@") + username, 15);
    name->setObjectName(QStringLiteral("blockedName"));
    row->addWidget(name, 1);
    auto* button = new TextButton(nullptr);
    button->setObjectName(QStringLiteral("unblock"));
    button->setText(strings.composerUnblock());
    row->addWidget(button);
    column->addLayout(row);

    // The second text is chosen once, here; it follows a flip of the switch only because setHideMe
    // rebuilds the page.
    auto* toggle = new SwitchRow(strings.blockedHiddenFromThem(),
                                 entry.hide_me() ? strings.blockedTheyCant() : strings.blockedTheyCan(),
                                 entry.hide_me(), nullptr);
    toggle->setObjectName(QStringLiteral("hideMe"));
    column->addWidget(toggle);
    // Both controls go back through the reference parameters, since their handlers need the screen
    // and are attached in rebuild.
    unblock = button;
    hideMe = toggle;
    return box;
}

}  // namespace

BlockedScreen::BlockedScreen(QWidget* parent)
    : QWidget(parent)
    , _scroll(settingsScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &BlockedScreen::rebuild);
    // Drawn before the load starts: with neither a list nor an error yet, this puts up the
    // spinner.
    rebuild();
    load();
}

// The exception is stored, not its text, so a rebuild after a language change words it anew.
QString BlockedScreen::errorText() const { return _error ? friendlyError(_error) : QString(); }

QString BlockedScreen::shownText() const
{
    if (_error)
        return errorText();
    // A list not loaded yet differs from an empty one: it falls through to the empty string, and
    // rebuild then shows the spinner.
    if (_list && _list->empty())
        return appStrings().blockedEmpty();
    return {};
}

void BlockedScreen::load()
{
    // A newer load wins; an older reply that comes later is dropped.
    ++_loadGeneration;
    runLogged(loadNow(), QStringLiteral("blocked: load"));
}

QCoro::Task<void> BlockedScreen::loadNow()
{
    const QPointer<BlockedScreen> alive(this);
    const std::uint64_t generation = _loadGeneration;
    _loading = true;
    std::optional<std::vector<BlockedUser>> reply;
    std::exception_ptr failure;
    // The outcome stays in locals until the check below, so an outdated load can change neither
    // the list nor the error.
    try {
        auto asking = api::blockedUsers(session().api());
        reply = co_await asking;
    } catch (...) {
        failure = std::current_exception();
    }
    // `alive` must be tested first, as `_loadGeneration` is a member of the widget. If load 2
    // starts while load 1 waits, load 1 finds 1 against 2 and leaves, with `_loading` untouched
    // because load 2 still runs.
    if (!alive || generation != _loadGeneration)
        co_return;
    _loading = false;
    if (reply)
        _list = std::move(reply);
    else
        _error = failure;
    rebuild();
}

// The entry comes by value, so the coroutine's copy stays valid while the row it came from is
// erased and the page rebuilt.
QCoro::Task<void> BlockedScreen::unblock(BlockedUser entry)
{
    const QPointer<BlockedScreen> alive(this);
    const std::uint64_t userId = entry.user().id();
    // Taking out the only entry leaves a list that is empty but set, so the rebuild shows the
    // empty text before the server has answered.
    if (_list)
        std::erase_if(*_list, [&](const BlockedUser& shown) { return shown.user().id() == userId; });
    rebuild();
    bool done = false;
    // The exception ends here so that the code below runs after a failure too; `done` tells the
    // two outcomes apart.
    try {
        auto asking = api::setBlocked(session().api(), userId, false, false);
        co_await asking;
        done = true;
    } catch (...) {
    }
    // The app-wide set follows the server, also once the page is gone.
    if (done)
        rememberBlock(userId, false);
    else if (alive)
        load();
}

QCoro::Task<void> BlockedScreen::setHideMe(BlockedUser entry, bool hideMe)
{
    const QPointer<BlockedScreen> alive(this);
    const std::uint64_t userId = entry.user().id();
    if (_list) {
        for (BlockedUser& shown : *_list)
            if (shown.user().id() == userId)
                shown.set_hide_me(hideMe);
    }
    rebuild();
    try {
        // The block itself stays on (true) and only the hide flag changes, so there is no call to
        // rememberBlock as in unblock.
        auto asking = api::setBlocked(session().api(), userId, true, hideMe);
        co_await asking;
    } catch (...) {
        if (alive)
            load();
    }
}

void BlockedScreen::rebuild()
{
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    const QString centred = shownText();
    // Text present: show it. No text and no list: show the spinner. Otherwise the list is set and
    // not empty, which the loop below relies on.
    if (!centred.isEmpty() || !_list) {
        column->addStretch(1);
        if (!centred.isEmpty()) {
            auto* text = new TextLine(centred, 14, TextLine::Tone::secondary, Qt::AlignHCenter);
            text->setObjectName(QStringLiteral("blockedState"));
            text->setContentsMargins(24, 0, 24, 0);
            column->addWidget(text);
        } else {
            column->addWidget(new Spinner(32, nullptr), 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
        replaceScrollContent(_scroll, content);
        return;
    }
    QList<QWidget*> rows;
    for (const BlockedUser& entry : *_list) {
        Pressable* unblockButton = nullptr;
        SwitchRow* hideMe = nullptr;
        rows.append(blockedEntryWidget(entry, unblockButton, hideMe));
        // The handlers capture a copy of the entry: `entry` refers into `_list`, whose elements go
        // when a row is erased or a new reply is moved in.
        unblockButton->setOnTap([this, entry] { runLogged(unblock(entry), QStringLiteral("blocked: unblock")); });
        hideMe->setOnChanged([this, entry](bool value) {
            runLogged(setHideMe(entry, value), QStringLiteral("blocked: hide me"));
        });
    }
    auto* panel = new SettingsPanel(rows);
    panel->setObjectName(QStringLiteral("blockedList"));
    column->addWidget(panel);
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

Pressable* BlockedScreen::unblockButtonOf(std::uint64_t userId) const
{
    if (!_scroll->widget())
        return nullptr;
    // An unset property converts to 0, so the isValid test keeps an id of 0 from matching a widget
    // that carries no id at all.
    for (QWidget* box : _scroll->widget()->findChildren<QWidget*>())
        if (box->property("blockedUserId").toULongLong() == userId && box->property("blockedUserId").isValid())
            return box->findChild<Pressable*>(QStringLiteral("unblock"));
    return nullptr;
}

// Gives null when the person has no row, as after an unblock or while the spinner or a text is
// shown.
SwitchRow* BlockedScreen::hideMeSwitchOf(std::uint64_t userId) const
{
    if (!_scroll->widget())
        return nullptr;
    for (QWidget* box : _scroll->widget()->findChildren<QWidget*>())
        if (box->property("blockedUserId").isValid() && box->property("blockedUserId").toULongLong() == userId)
            return box->findChild<SwitchRow*>(QStringLiteral("hideMe"));
    return nullptr;
}

}  // namespace kestu
