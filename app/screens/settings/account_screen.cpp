/*
 * Builds the account settings page and the dialogs it opens for renaming and deleting the account.
 * SettingsDialog is an overlay laid over the window that reports one yes or no through answered();
 * the flows are coroutines that fill such a dialog and wait for that signal. The page keeps no
 * copy of the account data: rebuild() reads the session and makes all rows anew, whenever the
 * session or the language reports a change. Its actions hold a QPointer to the page and check it
 * after a wait, since the page may be closed by then.
 */
#include "app/screens/settings/account_screen.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/net/api_accounts.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/settings/account_security.h"
#include "app/screens/settings/sessions_screen.h"
#include "app/screens/settings/settings_rows.h"
#include "app/stories/story_archive.h"
#include "app/text/handle_input.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr int kAccountDialogWidth = 420;

// Empty when nobody is signed in. deleteConfirmed() relies on this and refuses an empty name.
QString accountUsername()
{
    const User* me = session().user();
    return me ? QString::fromStdString(me->username()) : QString();
}

// Rethrows the stored exception to sort it by type, with ApiException first so that its own
// message() is used. The pointer must not be null, so call this with std::current_exception()
// inside a catch block.
QString accountFailureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// One stored account: avatar, name, handle, and a tick on the open one.
class AccountRow : public Pressable {
public:
    // Without a name the title falls back to the handle, so a user "anna1" with no name shows
    // "@anna1" on both lines. The title also becomes the object name, by which
    // AccountScreen::rowTitled() finds the row.
    AccountRow(const User& user, bool current, Callback onTap)
        : _title(!user.name().empty() ? QString::fromStdString(user.name())
                                      : QStringLiteral("@") + QString::fromStdString(user.username()))
        , _handle(QStringLiteral("@") + QString::fromStdString(user.username()))
        , _current(current)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(60);
        auto* avatar = new GlossyAvatar(_title, 36, user.avatar_id(), false, {}, this);
        // Lets taps on the avatar fall through to the row beneath it.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->setGeometry(16, 12, 36, 36);
        if (current)
            setToolTip(appStrings().accountCurrent());
        setOnTap(std::move(onTap));
        setObjectName(_title);
    }
    QString title() const { return _title; }
    bool current() const { return _current; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont title = font();
        title.setPixelSize(textPx(15));
        title.setWeight(QFont::DemiBold);
        QFont handle = font();
        handle.setPixelSize(textPx(13));
        // The text starts at 66, after the avatar that ends at 52, and 48 at the right are kept
        // for the tick, also on rows without one. A row 360 wide leaves 246 for the text, and
        // longer names are cut with an ellipsis.
        const int room = width() - 66 - 48;
        p.setFont(title);
        p.setPen(skin.text);
        p.drawText(QRect(66, 11, room, 20), Qt::AlignLeading | Qt::AlignVCenter,
                   QFontMetrics(title).elidedText(_title, Qt::ElideRight, room));
        p.setFont(handle);
        p.setPen(skin.subtext);
        p.drawText(QRect(66, 31, room, 18), Qt::AlignLeading | Qt::AlignVCenter,
                   QFontMetrics(handle).elidedText(_handle, Qt::ElideRight, room));
        if (_current)
            paintIcon(p, Icons::check, QRectF(width() - 44, 18, 24, 24), 22, skin.accent);
    }

private:
    QString _title;
    QString _handle;
    bool _current;
};

LabelButton* accountDialogButton(const QString& label, const QColor& color, QWidget* parent)
{
    auto* button = new LabelButton(label, 15, 600, QSize(64, 36), 12, parent);
    button->setColor(color);
    return button;
}

}  // namespace

// --- SettingsDialog -------------------------------------------------------------------------------

SettingsDialog::SettingsDialog(QWidget* window, const QString& objectName, const QString& title)
    : QWidget(window)
    , _title(title)
    , _card(new QWidget(this))
    , _body(new QWidget(_card))
    , _buttons(new QWidget(_card))
{
    setObjectName(objectName);
    // Needed for setFocus() below to take effect, so that Escape reaches keyPressEvent() in a
    // dialog without an input field.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(24, 20, 24, 14);
    column->setSpacing(12);
    column->addWidget(new TextLine(title, 18, TextLine::Tone::text, Qt::AlignLeading, true));
    auto* bodyColumn = new QVBoxLayout(_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(8);
    column->addWidget(_body);
    auto* row = new QHBoxLayout(_buttons);
    row->setContentsMargins(0, 4, 0, 0);
    row->addStretch(1);
    column->addWidget(_buttons);
    // A child widget isn't resized along with its parent, so the dialog watches the window and
    // covers it again after each resize.
    window->installEventFilter(this);
    // Children added to a shown card show a moment later; the card is placed
    // again whenever its layout asks, so it always holds all of them.
    _card->installEventFilter(this);
    place();
    show();
    raise();
    setFocus();
}

// A dialog destroyed without an answer, for example together with its window, still reports a no
// to whoever waits for it. The flag is shared with answer(), so answered() is emitted once in the
// dialog's life.
SettingsDialog::~SettingsDialog()
{
    if (!_answered) {
        _answered = true;
        Q_EMIT answered(false);
    }
}

// Adding to the layout makes the widget a child of the body, so the dialog owns it from here on.
void SettingsDialog::addContent(QWidget* widget) { _body->layout()->addWidget(widget); }

// The returned button is a LabelButton, which is why callers may cast it down with static_cast.
// Buttons follow a stretch, so they gather at the trailing edge in the order they are added. An
// empty onTap is allowed for a button that gets its callback later.
Pressable* SettingsDialog::addButton(const QString& label, const QColor& color, const QString& name,
                                     std::function<void()> onTap)
{
    auto* button = accountDialogButton(label, color, _buttons);
    button->setObjectName(name);
    button->setOnTap(std::move(onTap));
    static_cast<QHBoxLayout*>(_buttons->layout())->addWidget(button);
    place();
    return button;
}

// The first answer counts and later ones are ignored. The flag is set before the signal goes out,
// so a receiver that calls back in here returns at once. Deletion is handed to
// deleteAfterQueuedCalls() because this often runs inside a tap on one of the dialog's own
// buttons, which must still exist when the call returns.
void SettingsDialog::answer(bool yes)
{
    if (_answered)
        return;
    _answered = true;
    hide();
    Q_EMIT answered(yes);
    deleteAfterQueuedCalls(this);
}

void SettingsDialog::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    // Keeps 24 free at each side: a window 360 wide gives a card of 312, and one 1000 wide gives
    // the full 420, placed at 290.
    const int cardWidth = std::min(width() - 48, kAccountDialogWidth);
    // A layout whose height doesn't depend on its width returns a negative number here, and then
    // the size hint is used. Wrapped text makes the height depend on the width, so the width has
    // to be settled first.
    const int cardHeight = _card->layout()->heightForWidth(cardWidth) > 0 ? _card->layout()->heightForWidth(cardWidth)
                                                                          : _card->sizeHint().height();
    // The card is centred but starts no higher than 12: in a window 300 high, a card of 290 would
    // begin at 5 and is moved down to 12.
    _card->setGeometry((width() - cardWidth) / 2, std::max(12, (height() - cardHeight) / 2), cardWidth, cardHeight);
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only reacts to the events and passes them on: the base class returns false, so the window
    // and the card still handle them themselves.
    if ((watched == parentWidget() && event->type() == QEvent::Resize)
        || (watched == _card && event->type() == QEvent::LayoutRequest))
        place();
    return QWidget::eventFilter(watched, event);
}

void SettingsDialog::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

void SettingsDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Half-transparent black dims the page behind. The card's rounded panel is painted here too,
    // beneath the card's children, so its background depends on this widget being repainted.
    p.fillRect(rect(), QColor(0, 0, 0, 0x80));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(skinOf(this).panel);
    p.drawRoundedRect(_card->geometry(), 20, 20);
}

// A press beside the card counts as a no. The base class isn't called, because it would ignore the
// event and let the press travel on to the widget behind the dialog.
void SettingsDialog::mousePressEvent(QMouseEvent* event)
{
    if (!_card->geometry().contains(event->position().toPoint()))
        answer(false);
}

void SettingsDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        answer(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- rename ---------------------------------------------------------------------------------------

bool renameReady(const QString& input, const QString& current)
{
    // The length is taken after trimming, so " abcd " counts as 4 and is refused. The comparison
    // respects case: "Anna1" differs from "anna1" and passes here.
    const QString name = input.trimmed();
    return name.size() >= 5 && name != current;
}

QCoro::Task<bool> showRenameSheet(QWidget* context)
{
    const AppLocalizations& strings = appStrings();
    const KestuSkin& skin = skinOf(context);
    QPointer<SettingsDialog> dialog = new SettingsDialog(context->window(), QStringLiteral("rename"),
                                                         strings.renameHandleTitle());
    dialog->addContent(new TextLine(strings.renameBody(), 14, TextLine::Tone::secondary));

    // What the dialog's callbacks share. The coroutine's frame holds the shared pointer until the
    // dialog is answered. The two functions are stored inside the state, so they must not hold it
    // by a shared pointer, or it would keep itself alive forever.
    struct RenameState {
        bool busy = false;
        QString error;
        InsetField* field = nullptr;
        TextLine* errorLine = nullptr;
        LabelButton* cancel = nullptr;
        LabelButton* save = nullptr;
        std::function<void()> save_;
        std::function<void()> refresh;
    };
    auto state = std::make_shared<RenameState>();
    const QString current = accountUsername();

    InsetField::Options options;
    options.prefix = QStringLiteral("@");
    options.hint = strings.renameHandleHint();
    options.inputFormatters = handleFormatters();
    options.autocorrect = false;
    options.autofocus = true;
    std::weak_ptr<RenameState> weak = state;
    // The setText() call below may report a change before refresh has been assigned, hence the
    // test for an empty function.
    options.onChanged = [weak](const QString&) {
        if (auto s = weak.lock(); s && s->refresh)
            s->refresh();
    };
    // Submitting from the keyboard bypasses the Save button, so it repeats the same conditions.
    options.onSubmitted = [weak, current](const QString& text) {
        if (auto s = weak.lock(); s && !s->busy && renameReady(text, current))
            s->save_();
    };
    state->field = new InsetField(options);
    state->field->setText(current);
    state->field->setObjectName(QStringLiteral("handle"));
    dialog->addContent(state->field);
    state->errorLine = new TextLine(QString(), 13, TextLine::Tone::danger);
    state->errorLine->setObjectName(QStringLiteral("error"));
    state->errorLine->hide();
    dialog->addContent(state->errorLine);
    dialog->addContent(new TextLine(strings.devHandleRule(), 12, TextLine::Tone::secondary));

    SettingsDialog* raw = dialog;
    state->cancel = static_cast<LabelButton*>(
        dialog->addButton(strings.commonCancel(), skin.subtext, QStringLiteral("cancel"), [raw] { raw->answer(false); }));
    state->save = static_cast<LabelButton*>(dialog->addButton(strings.commonSave(), skin.accent, QStringLiteral("save"), {}));

    RenameState* s = state.get();
    // Brings the whole dialog in line with busy, error and the text. An empty callback switches a
    // button off, so while a request runs neither Save nor Cancel reacts.
    state->refresh = [s, raw, current] {
        const bool ready = !s->busy && renameReady(s->field->text(), current);
        s->save->setOnTap(ready ? Pressable::Callback([s] { s->save_(); }) : Pressable::Callback());
        s->cancel->setOnTap(s->busy ? Pressable::Callback() : Pressable::Callback([raw] { raw->answer(false); }));
        s->field->setEnabledInput(!s->busy);
        s->errorLine->setText(s->error);
        s->errorLine->setVisible(!s->error.isEmpty());
        s->save->setVisible(true);
        raw->update();
    };
    state->save_ = [s, raw, current, weak] {
        const QString name = s->field->text().trimmed().toLower();
        // Lowercasing can bring back the current name: "Anna1" passes renameReady() for "anna1"
        // but ends here, closing with a no and without a request.
        if (name.isEmpty() || name == current) {
            raw->answer(false);
            return;
        }
        // busy and error have to be set before refresh(), which reads both to lock the buttons and
        // hide the last failure.
        s->busy = true;
        s->error.clear();
        s->refresh();
        QPointer<SettingsDialog> alive(raw);
        // This coroutine lambda captures nothing and gets its values as parameters, which are
        // copied into its frame. The lambda object itself is gone at the end of this statement, so
        // captures would dangle after the first wait.
        runLogged(
            [](QString name, QPointer<SettingsDialog> alive, std::weak_ptr<RenameState> weak) -> QCoro::Task<void> {
                std::optional<User> renamed;
                QString failure;
                try {
                    auto asking = api::changeUsername(session().api(), name);
                    renamed = co_await asking;
                } catch (...) {
                    failure = accountFailureText(std::current_exception());
                }
                if (renamed) {
                    // Done before looking at the dialog: the server has already changed the name,
                    // so the session must learn it even if the dialog is gone.
                    session().setUser(*renamed);
                    if (alive)
                        alive->answer(true);
                    co_return;
                }
                // Any failure frees the dialog for another try.
                auto s = weak.lock();
                if (!alive || !s)
                    co_return;
                s->busy = false;
                s->error = failure;
                s->refresh();
            }(name, alive, weak),
            QStringLiteral("account: rename"));
    };
    state->refresh();

    // Control doesn't return to the event loop between showing the dialog and this wait, so a tap
    // can't be answered before anyone listens.
    const bool result = co_await qCoro(raw, &SettingsDialog::answered);
    co_return result;
}

// --- delete ---------------------------------------------------------------------------------------

bool deleteConfirmed(const QString& input, const QString& username)
{
    // The match is exact in case, with only outer spaces forgiven: " anna1 " confirms "anna1",
    // "Anna1" doesn't. Without the test for an empty username, an untouched field would count as
    // confirmed.
    return !username.isEmpty() && input.trimmed() == username;
}

namespace {

// Only Continue gives a yes. Keep, Escape, a press beside the card and the loss of the dialog all
// give a no.
QCoro::Task<bool> askDeleteWarning(QWidget* window)
{
    const AppLocalizations& strings = appStrings();
    const KestuSkin& skin = skinOf(window);
    auto* dialog = new SettingsDialog(window, QStringLiteral("deleteWarning"), strings.deleteTitle());
    dialog->addContent(new TextLine(strings.deleteBody(), 14, TextLine::Tone::secondary));
    dialog->addButton(strings.deleteKeep(), skin.accent, QStringLiteral("keep"), [dialog] { dialog->answer(false); });
    dialog->addButton(strings.commonContinue(), skin.text, QStringLiteral("continue"), [dialog] { dialog->answer(true); });
    const bool yes = co_await qCoro(dialog, &SettingsDialog::answered);
    co_return yes;
}

QCoro::Task<bool> askTypeToConfirm(QWidget* window, QString username)
{
    const AppLocalizations& strings = appStrings();
    const KestuSkin& skin = skinOf(window);
    auto* dialog = new SettingsDialog(window, QStringLiteral("deleteConfirm"), strings.deleteConfirmTitle());
    auto* body = new QLabel;
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    // The label reads its text as HTML, so both parts are escaped and only the bold tags here act
    // as markup.
    body->setText(strings.deleteConfirmBody().toHtmlEscaped() + QStringLiteral("<b>") + username.toHtmlEscaped() +
                  QStringLiteral("</b>"));
    followSkinStyle(body, [](const KestuSkin& skin) {
        return QStringLiteral("color: %1; background: transparent;").arg(skin.subtext.name(QColor::HexArgb));
    });
    dialog->addContent(body);
    InsetField::Options options;
    options.hint = strings.deleteHintUsername();
    options.autocorrect = false;
    options.autofocus = true;
    auto* field = new InsetField(options);
    field->setObjectName(QStringLiteral("username"));
    dialog->addContent(field);
    dialog->addButton(strings.commonCancel(), skin.subtext, QStringLiteral("cancel"), [dialog] { dialog->answer(false); });
    auto* confirm = static_cast<LabelButton*>(
        dialog->addButton(strings.settingsDeleteAccount(), skin.subtext, QStringLiteral("delete"), {}));
    // Delete has a callback only while the typed name matches, and it changes colour at the same
    // moment. The lambda is copied into the signal connection, so it holds values and pointers,
    // not references to this frame.
    auto refresh = [dialog, field, confirm, username, danger = skin.danger, off = skin.subtext] {
        const bool match = deleteConfirmed(field->text(), username);
        confirm->setColor(match ? danger : off);
        confirm->setOnTap(match ? Pressable::Callback([dialog] { dialog->answer(true); }) : Pressable::Callback());
    };
    refresh();
    // The field reports each change through its line edit.
    if (QLineEdit* line = field->lineEdit())
        QObject::connect(line, &QLineEdit::textChanged, dialog, [refresh](const QString&) { refresh(); });
    const bool yes = co_await qCoro(dialog, &SettingsDialog::answered);
    co_return yes;
}

// The answer isn't used, so closing the notice in another way than OK makes no difference.
QCoro::Task<void> showDeleteDone(QWidget* window, QDateTime purgeAt)
{
    const AppLocalizations& strings = appStrings();
    auto* dialog = new SettingsDialog(window, QStringLiteral("deleteDone"), strings.deleteDeleted());
    dialog->addContent(new TextLine(strings.deleteDoneBody(purgeAt.toString(QStringLiteral("dd.MM.yyyy"))), 14,
                                    TextLine::Tone::secondary));
    dialog->addButton(QStringLiteral("OK"), skinOf(window).accent, QStringLiteral("ok"), [dialog] { dialog->answer(true); });
    co_await qCoro(dialog, &SettingsDialog::answered);
}

}  // namespace

// Runs the warning, the typed confirmation and the request in this order, and a no at either
// question ends it before anything is sent. The result tells whether the account was deleted, not
// whether the closing notice was seen.
QCoro::Task<bool> showDeleteAccountFlow(QWidget* context)
{
    const QPointer<QWidget> caller(context);
    QWidget* window = context->window();
    // Read once at the start, so the name shown and the name compared are the same even if the
    // session changes in between.
    const QString username = accountUsername();
    auto warning = askDeleteWarning(window);
    // The wait comes first in the condition, so the caller is checked as it is afterwards. A
    // living caller also means that window still exists, since a window destroys its children with
    // it.
    if (!co_await warning || !caller)
        co_return false;
    auto typed = askTypeToConfirm(window, username);
    if (!co_await typed || !caller)
        co_return false;
    QDateTime purgeAt;
    try {
        auto deleting = api::deleteAccount(session().api());
        purgeAt = co_await deleting;
    } catch (...) {
        const QString failure = accountFailureText(std::current_exception());
        // The notice needs both a living caller and a toast host; without either the failure is
        // only returned as false.
        if (caller)
            if (ToastHost* host = appMessenger())
                host->showSnackBar(noticeSnackBar(appStrings().deleteFailed(failure)));
        co_return false;
    }
    // The account is already deleted at this point, so the result stays true although nobody is
    // left to see the notice.
    if (!caller)
        co_return true;
    auto done = showDeleteDone(window, purgeAt);
    co_await done;
    co_return true;
}

// --- AccountScreen --------------------------------------------------------------------------------

AccountScreen::AccountScreen(std::function<void()> onLoggedOut,
                             std::function<void(std::function<QString()>, QWidget*)> openInner, QWidget* parent)
    : QWidget(parent)
    , _onLoggedOut(std::move(onLoggedOut))
    , _openInner(std::move(openInner))
    , _scroll(settingsScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    connect(&session().generation, &ChangeNotifier::changed, this, &AccountScreen::rebuild);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AccountScreen::rebuild);
    rebuild();
}

// Safe to call at any time after construction, with or without a signed-in user: then no account
// row is marked and the handle row has no second line.
void AccountScreen::rebuild()
{
    const AppLocalizations& strings = appStrings();
    const KestuSkin& skin = skinOf(this);
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    const User* me = session().user();

    column->addWidget(new SectionLabel(strings.accountsTitle()));
    QList<QWidget*> accounts;
    for (const Account& account : session().accounts()) {
        // The tap keeps the id by value, not the account, because the session's list may have
        // changed by the time the row is tapped.
        const std::int64_t id = account.id();
        const bool current = me && std::int64_t(me->id()) == id;
        accounts.append(new AccountRow(account.user, current, [this, id] {
            runLogged(switchTo(id), QStringLiteral("account: switch"));
        }));
    }
    auto* add = new ModuleRow(Icons::add, QColor(), strings.accountAdd(), {}, {},
                              [this] { runLogged(addAccount(), QStringLiteral("account: add")); });
    add->setChevron(false);
    accounts.append(add);
    column->addWidget(new SettingsPanel(accounts));
    column->addSpacing(18);

    column->addWidget(new SectionLabel(strings.settingsSectionAccount()));
    // Takes the title as a pointer to a string method, so the inner page's title can be read again
    // in a new language. The page itself is made only on a tap, and not at all when there is
    // nothing to open it with.
    auto open = [this](QString (AppLocalizations::*title)() const, std::function<QWidget*()> make) {
        return [this, title, make] {
            if (_openInner)
                _openInner([title] { return (appStrings().*title)(); }, make());
        };
    };
    auto* password = new ModuleRow(Icons::lock, QColor(), strings.authPassword(), {}, {},
                                   open(&AppLocalizations::authPassword, [] { return new AccountSecurity(false); }));
    auto* services = new ModuleRow(Icons::link, QColor(), strings.accountConnectedServices(), {}, {},
                                   open(&AppLocalizations::accountConnectedServices, [] { return new AccountSecurity(true); }));
    auto* sessionsRow = new ModuleRow(Icons::devices, QColor(), strings.sessionsTitle(), strings.sessionsSub(), {},
                                      open(&AppLocalizations::sessionsTitle, [] { return new SessionsScreen; }));
    auto* handle = new ModuleRow(Icons::edit, QColor(), strings.settingsChangeHandle(),
                                 me ? QStringLiteral("@") + QString::fromStdString(me->username()) : QString(), {},
                                 [this] { runLogged(rename(), QStringLiteral("account: rename")); });
    auto* remove = new ModuleRow(Icons::deleteForever, QColor(), strings.settingsDeleteAccount(),
                                 strings.settingsDeleteAccountSub(), {},
                                 [this] { runLogged(deleteAccount(), QStringLiteral("account: delete")); });
    remove->setIcon(Icons::deleteForever, skin.danger);
    remove->setTitleColor(skin.danger);
    // Until the own profile page exists, its archive road starts here.
    auto* pastStories = new ModuleRow(Icon{0xe889}, QColor(), strings.storyArchive(), {}, {},
                                      [this] { openStoryArchive(this); });
    pastStories->setObjectName(QStringLiteral("past stories"));
    column->addWidget(new SettingsPanel({pastStories, password, services, sessionsRow, handle, remove}));
    column->addSpacing(18);
    auto* logOut =
        new PanelButton(strings.settingsLogOut(), [this] { runLogged(logout(), QStringLiteral("account: log out")); });
    logOut->setObjectName(QStringLiteral("logOut"));
    column->addWidget(logOut);
    column->addStretch(1);
    // The old rows leave only now, when the new content is complete.
    replaceScrollContent(_scroll, content);
}

// Looks through the module rows, then the panel buttons, then the object names, which is how
// account rows are found. An account titled like a module row is therefore hidden by that row.
// Gives null when nothing matches.
Pressable* AccountScreen::rowTitled(const QString& title) const
{
    if (!_scroll->widget())
        return nullptr;
    for (ModuleRow* row : _scroll->widget()->findChildren<ModuleRow*>())
        if (row->title() == title)
            return row;
    for (PanelButton* button : _scroll->widget()->findChildren<PanelButton*>())
        if (button->label() == title)
            return button;
    return _scroll->widget()->findChild<Pressable*>(title);
}

QStringList AccountScreen::accountTitles() const
{
    QStringList titles;
    if (_scroll->widget())
        // AccountRow has no meta-object of its own: tell it apart by its C++ type.
        for (Pressable* candidate : _scroll->widget()->findChildren<Pressable*>())
            if (const auto* row = dynamic_cast<const AccountRow*>(candidate))
                titles.append(row->title());
    return titles;
}

QCoro::Task<void> AccountScreen::addAccount()
{
    const QPointer<AccountScreen> alive(this);
    // The limit is checked before the session is asked to begin, so a full list changes nothing
    // but shows the toast.
    if (int(session().accounts().size()) >= Session::kMaxAccounts) {
        showAppToast(appStrings().accountAddLimit(Session::kMaxAccounts));
        co_return;
    }
    auto adding = session().beginAddAccount();
    const bool began = co_await adding;
    if (!began && alive)
        showAppToast(appStrings().accountSwitchInCall());
}

QCoro::Task<void> AccountScreen::switchTo(std::int64_t id)
{
    const QPointer<AccountScreen> alive(this);
    const User* me = session().user();
    // A tap on the account that is already open ends here, without a switch or a toast.
    if (me && std::int64_t(me->id()) == id)
        co_return;
    auto switching = session().switchTo(id);
    const bool switched = co_await switching;
    if (!switched && alive)
        showAppToast(appStrings().accountSwitchInCall());
}

QCoro::Task<void> AccountScreen::logout()
{
    const QPointer<AccountScreen> alive(this);
    auto leaving = session().logout();
    co_await leaving;
    // The callback is a member of the page, so alive has to be tested before it is read.
    if (alive && _onLoggedOut)
        _onLoggedOut();
}

QCoro::Task<void> AccountScreen::rename()
{
    const QPointer<AccountScreen> alive(this);
    auto asking = showRenameSheet(this);
    const bool renamed = co_await asking;
    // The handle row holds its text from the time it was built, so it needs new rows to show the
    // new name.
    if (renamed && alive)
        rebuild();
}

QCoro::Task<void> AccountScreen::deleteAccount()
{
    const QPointer<AccountScreen> alive(this);
    auto flow = showDeleteAccountFlow(this);
    const bool deleted = co_await flow;
    // Signing out goes through logout(), the same way as the button, so _onLoggedOut runs here as
    // well. After a refusal or a failed request the user stays signed in.
    if (deleted && alive) {
        auto out = logout();
        co_await out;
    }
}

}  // namespace kestu
