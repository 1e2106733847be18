/*
 * Lists the owner's bots on a settings page, creates new ones and opens a page for the one tapped.
 * load() fills _list or _error and rebuild() draws the whole page from those two, so each change
 * ends in a rebuild and no row is updated in place. Creating runs in sequence: the dialog sends
 * the request itself, the new credentials are shown, and only then is the list loaded again. A
 * bot's page gets a callback to load(), through which its changes reach the list.
 */
#include "app/screens/bots/developer_settings.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/bots/bot_screen.h"
#include "app/screens/bots/bot_secrets.h"
#include "app/screens/settings/settings_pages.h"
#include "app/screens/settings/settings_rows.h"
#include "app/text/handle_input.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// The longest name the create dialog lets the owner type.
constexpr int kBotNameMax = 64;

// The create dialog: a handle and a name; while the request runs both
// actions rest, and a refusal keeps what was typed.
class CreateBotDialog : public WindowModal {
public:
    explicit CreateBotDialog(QWidget* window)
        : WindowModal(window, Look{.maxWidth = 400}, 0)
    {
        setObjectName(QStringLiteral("botCreate"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(20, 18, 20, 12);
        column->setSpacing(10);
        QLabel* title = modalHeading(QString(), card(), 0);
        column->addWidget(title);

        InsetField::Options handle;
        handle.hint = appStrings().devBotHandle();
        handle.prefix = QStringLiteral("@");
        handle.inputFormatters = handleFormatters();
        handle.autocorrect = false;
        handle.autofocus = true;
        // Enter in either field does the same as the create button; make() ignores it while a
        // request is running.
        handle.onSubmitted = [this](const QString&) { make(); };
        _handle = new InsetField(std::move(handle), card());
        _handle->setObjectName(QStringLiteral("botHandle"));
        column->addWidget(_handle);
        _rule = new TextLine(QString(), 12, TextLine::Tone::secondary);
        _rule->setContentsMargins(8, 0, 8, 0);
        column->addWidget(_rule);

        InsetField::Options name;
        name.hint = appStrings().devBotName();
        name.inputFormatters = {limitLength(kBotNameMax)};
        name.onSubmitted = [this](const QString&) { make(); };
        _name = new InsetField(std::move(name), card());
        _name->setObjectName(QStringLiteral("botName"));
        column->addWidget(_name);

        _errorLine = new TextLine(QString(), 13, TextLine::Tone::danger);
        _errorLine->setObjectName(QStringLiteral("botCreateError"));
        _errorLine->setContentsMargins(8, 0, 8, 0);
        _errorLine->hide();
        column->addWidget(_errorLine);

        auto* actions = new QHBoxLayout;
        _cancel = new LabelButton(QString(), 15, 400, QSize(64, 40), 12, card());
        _cancel->setObjectName(QStringLiteral("botCreateCancel"));
        _make = new LabelButton(QString(), 15, 600, QSize(64, 40), 12, card());
        _make->setObjectName(QStringLiteral("botCreateMake"));
        actions->addWidget(_cancel);
        actions->addStretch(1);
        actions->addWidget(_make);
        column->addLayout(actions);

        // The hints given in the field options are read only once, so they are set again here
        // through the line edits.
        onLanguageChange(this, [this, title] {
            const AppLocalizations& s = appStrings();
            title->setText(s.devCreate());
            _rule->setText(s.devHandleRule());
            _cancel->setLabel(s.commonCancel());
            _make->setLabel(s.devCreate());
            _handle->lineEdit()->setPlaceholderText(s.devBotHandle());
            _name->lineEdit()->setPlaceholderText(s.devBotName());
        });
        // The tap handlers of both buttons are set only in refresh(), not where the buttons are
        // made.
        onSkinChange(this, [this] { refresh(); });
        open();
        _handle->setFocus();
    }

    // Set just before the dialog answers 1, and read by askCreateBot() once that answer arrives.
    // It stays empty when the owner cancels or the server refuses.
    std::optional<CreateBotResponse> created;
    bool busy() const { return _busy; }

private:
    // Rests or restores the controls according to _busy. Cancel rests as well, so the dialog's own
    // button cannot dismiss it while a bot is being created and its credentials are on their way.
    void refresh()
    {
        const KestuSkin& skin = skinOf(this);
        _cancel->setColor(withOpacity(skin.subtext, _busy ? 0.4 : 1.0));
        _make->setColor(withOpacity(skin.accentText, _busy ? 0.4 : 1.0));
        _cancel->setOnTap(_busy ? Pressable::Callback() : [this] { answer(0); });
        _make->setOnTap(_busy ? Pressable::Callback() : [this] { make(); });
        _handle->setEnabledInput(!_busy);
        _name->setEnabledInput(!_busy);
    }

    // Sets _busy before the request starts, so a second Enter or tap cannot create a second bot.
    // An earlier error is hidden until the new attempt has its own result.
    void make()
    {
        if (_busy)
            return;
        _busy = true;
        _errorLine->hide();
        refresh();
        runLogged(makeNow(_handle->text().trimmed(), _name->text().trimmed()), QStringLiteral("bots: create"));
    }

    // The texts are taken by value, so the coroutine's frame holds its own copies across the wait.
    QCoro::Task<void> makeNow(QString handle, QString name)
    {
        const QPointer<CreateBotDialog> alive(this);
        std::optional<CreateBotResponse> answer;
        std::exception_ptr failure;
        try {
            auto asking = api::createBot(session().api(), handle, name);
            answer = co_await asking;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        if (answer) {
            created = std::move(answer);
            // The local variable answer hides the method of that name, hence this->. It comes
            // after created is set, because whoever waits for the answer reads created next.
            this->answer(1);
            co_return;
        }
        // The dialog stays open after a failure: the fields are enabled again with their text
        // untouched, and the reason appears below them.
        _busy = false;
        _errorLine->setText(friendlyError(failure));
        _errorLine->show();
        refresh();
    }

    InsetField* _handle;
    InsetField* _name;
    TextLine* _rule;
    TextLine* _errorLine;
    LabelButton* _cancel;
    LabelButton* _make;
    bool _busy = false;
};

QWidget* developerGap(int height)
{
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}

}  // namespace

// A bot with an empty name is shown by its handle: the username "quizbot" gives "@quizbot".
QString botTitle(const BotInfo& bot)
{
    const QString name = QString::fromStdString(bot.user().name());
    return name.isEmpty() ? QStringLiteral("@") + QString::fromStdString(bot.user().username()) : name;
}

// For "quizbot" with 5 users: a webhook gives the handle and the users, a built definition alone
// adds the built-in note after them, and neither gives the handle and the webhook-off text with no
// count. With both set the webhook wins and the note is left out, just as BotScreen then hides its
// builder row.
QString botStatusLine(const BotInfo& bot)
{
    const AppLocalizations& s = appStrings();
    const bool hook = !bot.webhook_url().empty();
    const bool built = !bot.builtin().empty();
    QString line = QStringLiteral("@") + QString::fromStdString(bot.user().username()) + QStringLiteral(" · ");
    line += hook || built ? s.devPlayers(bot.players()) : s.devWebhookOff();
    if (built && !hook)
        line += QStringLiteral(" · ") + s.devBuiltinLine();
    return line;
}

QCoro::Task<std::optional<CreateBotResponse>> askCreateBot(QWidget* context)
{
    if (!context || !context->window())
        co_return std::nullopt;
    QPointer<CreateBotDialog> dialog = new CreateBotDialog(context->window());
    const int answered = co_await qCoro(dialog.data(), &WindowModal::answered);
    // Any answer other than 1 counts as cancelled. The dialog may have been destroyed by now, so
    // the pointer is tested before created is read from it.
    if (answered != 1 || !dialog)
        co_return std::nullopt;
    co_return dialog->created;
}

DeveloperSettings::DeveloperSettings(OpenInnerPage openInner, std::function<void()> closeInner, QWidget* parent)
    : QWidget(parent)
    , _openInner(std::move(openInner))
    , _closeInner(std::move(closeInner))
    , _scroll(settingsScrollArea(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &DeveloperSettings::rebuild);
    // Runs before the first load() so that the page shows its spinner while the request is out.
    // Texts are read while building, which is why a new language also needs a full rebuild.
    rebuild();
    runLogged(load(), QStringLiteral("bots: load"));
}

// Failures end in _error and are not thrown, so a bot's page that awaits this after a change
// carries on even if the list request fails. A failed reload leaves the earlier _list in place,
// and the page then shows the error above the old rows.
QCoro::Task<void> DeveloperSettings::load()
{
    const QPointer<DeveloperSettings> alive(this);
    std::optional<ListBotsResponse> answer;
    std::exception_ptr failure;
    try {
        auto asking = api::listBots(session().api());
        answer = co_await asking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (answer) {
        _list = std::move(answer);
        _error.reset();
    } else {
        _error = friendlyError(failure);
    }
    rebuild();
}

// A cancelled dialog ends here without a reload. A refusal by the server never gets this far,
// since the dialog shows it and stays open.
QCoro::Task<void> DeveloperSettings::create()
{
    const QPointer<DeveloperSettings> alive(this);
    auto asking = askCreateBot(this);
    const std::optional<CreateBotResponse> created = co_await asking;
    if (!alive || !created)
        co_return;
    // Shown before the reload, so that a slow or failing list request cannot hold back the
    // credentials, which come only with this answer.
    auto showing = showSecrets(
        this, {{[] { return appStrings().devToken(); }, QString::fromStdString(created->token())},
               {[] { return appStrings().devManageKey(); }, QString::fromStdString(created->manage_key())}});
    co_await showing;
    if (!alive)
        co_return;
    auto loading = load();
    co_await loading;
}

// Without _openInner a tap on a row does nothing.
void DeveloperSettings::open(const BotInfo& bot)
{
    if (!_openInner)
        return;
    const QPointer<DeveloperSettings> self(this);
    // Holds a QPointer because the bot's page may outlast this one; with the list gone the
    // callback completes at once. self is read only before the wait, since the capture belongs to
    // the lambda and not to the coroutine's frame.
    BotsChanged changed = [self]() -> QCoro::Task<void> {
        if (self) {
            auto loading = self->load();
            co_await loading;
        }
    };
    const QString handle = QString::fromStdString(bot.user().username());
    _openInner([handle] { return QStringLiteral("@") + handle; }, new BotScreen(bot, changed, _openInner, _closeInner));
}

// Draws one of four states: a spinner with neither list nor error, the error alone, the list
// alone, or the error above the list. The create button comes with the list, so it is missing
// until a first load has succeeded.
void DeveloperSettings::rebuild()
{
    const AppLocalizations& s = appStrings();
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);
    if (_error) {
        auto* error = new TextLine(*_error, 14, TextLine::Tone::danger);
        error->setObjectName(QStringLiteral("botsError"));
        column->addWidget(error);
        column->addWidget(developerGap(8));
    }
    if (_list) {
        QList<QWidget*> rows;
        // An empty list still gets its panel, with one line of text in it, and the create button
        // below.
        if (_list->bots_size() == 0) {
            auto* empty = new TextLine(s.devEmpty(), 14, TextLine::Tone::secondary);
            empty->setObjectName(QStringLiteral("botsEmpty"));
            empty->setContentsMargins(16, 14, 16, 14);
            rows.append(empty);
        }
        for (const BotInfo& bot : _list->bots()) {
            // The tap handler holds its own copy of the bot, so it does not depend on _list, which
            // load() replaces.
            auto* row = new ModuleRow(Icons::smartToy, QColor(), botTitle(bot), botStatusLine(bot), QString(),
                                      [this, bot] { open(bot); });
            row->setObjectName(QStringLiteral("bot:") + QString::fromStdString(bot.user().username()));
            // The icon's colour is a plain value, so each row sets it again when the skin changes;
            // the rest of the page needs no rebuild for that.
            onSkinChange(row, [row] { row->setIcon(Icons::smartToy, skinOf(row).accent); });
            rows.append(row);
        }
        auto* panel = new SettingsPanel(rows);
        panel->setObjectName(QStringLiteral("botsPanel"));
        column->addWidget(panel);
        column->addWidget(developerGap(14));
        auto* make = new GlossyButton(
            s.devCreate(), [this] { runLogged(create(), QStringLiteral("bots: create")); }, true, 0.8, Icons::add);
        make->setObjectName(QStringLiteral("botsCreate"));
        column->addWidget(make);
    } else if (!_error) {
        column->addStretch(1);
        column->addWidget(new Spinner(32, nullptr), 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    replaceScrollContent(_scroll, content);
}

// Registers a factory and builds nothing yet: the page, and with it the first request for the
// list, comes when the settings ask for it.
void installBotScreens()
{
    registerSettingsPage(SettingsPage::bots, [](const SettingsActions& actions) -> QWidget* {
        return new DeveloperSettings(actions.openInner, actions.closeInner);
    });
}

}  // namespace kestu
