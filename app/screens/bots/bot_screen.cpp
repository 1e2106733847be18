/*
 * Shows one bot to its owner and carries out the changes made there. The constructor builds the
 * rows once, with empty texts; refresh() derives words, colours, visibility and tap handlers from
 * _bot, _busy and _error, so a method changes that state first and calls refresh() after. Saving
 * and the rotations go through update(), which replaces _bot with the server's answer and then
 * awaits _onChanged; deletion and the builder have paths of their own. The page may be destroyed
 * during any of these waits, so the coroutines hold a QPointer to it and test that before they
 * touch members again.
 */
#include "app/screens/bots/bot_screen.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/bot_definition.h"
#include "app/screens/bots/bot_builder.h"
#include "app/screens/bots/bot_secrets.h"
#include "app/screens/settings/settings_rows.h"
#include "app/widgets/confirm_card.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon kBotExtensionIcon{0xe87b};
constexpr Icon kBotKeyIcon{0xe0da};
constexpr Icon kBotKeyOtherIcon{0xe73c};
constexpr Icon kBotRenewIcon{0xe863};
constexpr Icon kBotDeleteIcon{0xe872};

// The caption is returned without words; the language callback in the constructor sets them, so
// they follow a change of language.
QLabel* botFieldCaption(QWidget* parent)
{
    auto* caption = new QLabel(parent);
    caption->setTextFormat(Qt::PlainText);
    QFont font = caption->font();
    font.setPixelSize(textPx(12));
    caption->setFont(font);
    followSkinText(caption, &KestuSkin::subtext);
    return caption;
}

QWidget* botPageGap(int height)
{
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}

}  // namespace

BotScreen::BotScreen(BotInfo bot, BotsChanged onChanged, OpenInnerPage openInner, std::function<void()> close,
                     QWidget* parent)
    : QWidget(parent)
    , _bot(std::move(bot))
    , _onChanged(std::move(onChanged))
    , _openInner(std::move(openInner))
    , _close(std::move(close))
{
    setObjectName(QStringLiteral("botScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QScrollArea* scroll = settingsScrollArea(this);
    layout->addWidget(scroll);
    auto* content = new QWidget;
    QVBoxLayout* column = settingsColumn(content);

    _players = new TextLine(QString(), 13, TextLine::Tone::secondary);
    _players->setObjectName(QStringLiteral("botPlayers"));
    column->addWidget(_players);
    column->addWidget(botPageGap(10));

    _builderRow = new ModuleRow(kBotExtensionIcon, QColor(), QString(), QString(), QString(), {});
    _builderRow->setObjectName(QStringLiteral("botBuilderRow"));
    // Kept as a member because refresh() hides the panel, not just the row inside it.
    _builderPanel = new SettingsPanel({_builderRow});
    column->addWidget(_builderPanel);
    column->addWidget(botPageGap(14));

    // The name and the webhook, filled once.
    auto* form = new QWidget;
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(16, 12, 16, 12);
    formColumn->setSpacing(6);
    QLabel* nameCaption = botFieldCaption(form);
    formColumn->addWidget(nameCaption);
    InsetField::Options name;
    name.autocorrect = false;
    _name = new InsetField(std::move(name), form);
    _name->setObjectName(QStringLiteral("botNameField"));
    // Filled here and not in refresh(), so a new language, a new skin or the answer to a rotation
    // leaves alone what the owner has typed but not saved.
    _name->setText(QString::fromStdString(_bot.user().name()));
    formColumn->addWidget(_name);
    QLabel* hookCaption = botFieldCaption(form);
    formColumn->addWidget(hookCaption);
    InsetField::Options hook;
    hook.hint = QStringLiteral("https://…");
    hook.autocorrect = false;
    hook.keyboardType = KeyboardType::url;
    _webhook = new InsetField(std::move(hook), form);
    _webhook->setObjectName(QStringLiteral("botWebhookField"));
    _webhook->setText(QString::fromStdString(_bot.webhook_url()));
    formColumn->addWidget(_webhook);
    _save = new LabelButton(QString(), 15, 600, QSize(64, 40), 12, form);
    _save->setObjectName(QStringLiteral("botSave"));
    formColumn->addWidget(_save, 0, Qt::AlignRight);
    column->addWidget(new SettingsPanel({form}));

    _errorLine = new TextLine(QString(), 13, TextLine::Tone::danger);
    _errorLine->setObjectName(QStringLiteral("botError"));
    _errorLine->setContentsMargins(4, 8, 4, 0);
    column->addWidget(_errorLine);
    column->addWidget(botPageGap(14));

    // Made without a parent because SecretRow takes it as its trailing control and reparents it.
    _renew = new IconButton(kBotRenewIcon, 20, nullptr);
    _renew->setObjectName(QStringLiteral("botRenewSecret"));
    auto* secretBox = new QWidget;
    auto* secretColumn = new QVBoxLayout(secretBox);
    secretColumn->setContentsMargins(16, 10, 12, 10);
    // Kept on the page: hidden until asked for.
    _secret = new SecretRow([] { return appStrings().devWebhookSecret(); },
                            QString::fromStdString(_bot.webhook_secret()), _renew, secretBox, true);
    secretColumn->addWidget(_secret);
    _tokenRow = new ModuleRow(kBotKeyIcon, QColor(), QString(), QString(), QString(), {});
    _tokenRow->setObjectName(QStringLiteral("botRotateToken"));
    _tokenRow->setChevron(false);
    _keyRow = new ModuleRow(kBotKeyOtherIcon, QColor(), QString(), QString(), QString(), {});
    _keyRow->setObjectName(QStringLiteral("botRotateKey"));
    _keyRow->setChevron(false);
    column->addWidget(new SettingsPanel({secretBox, _tokenRow, _keyRow}));
    column->addWidget(botPageGap(14));

    _deleteRow = new ModuleRow(kBotDeleteIcon, QColor(), QString(), QString(), QString(), {});
    _deleteRow->setObjectName(QStringLiteral("botDelete"));
    _deleteRow->setChevron(false);
    column->addWidget(new SettingsPanel({_deleteRow}));
    column->addStretch(1);
    scroll->setWidget(content);

    // Both callbacks end in refresh(), which uses the rows and fields built above, so they are
    // registered last.
    onLanguageChange(this, [this, nameCaption, hookCaption] {
        const AppLocalizations& s = appStrings();
        nameCaption->setText(s.devBotName());
        hookCaption->setText(s.devWebhook());
        _save->setLabel(s.commonSave());
        _renew->setToolTip(s.devRotate());
        _tokenRow->setTitle(s.devToken() + QStringLiteral(": ") + s.devRotate());
        _keyRow->setTitle(s.devManageKey() + QStringLiteral(": ") + s.devRotate());
        _deleteRow->setTitle(s.devDelete());
        refresh();
    });
    onSkinChange(this, [this] { refresh(); });
}

// Can run at any time and any number of times. While _busy is set each action gets an empty
// callback and the fields refuse input; the next pass with _busy false puts the handlers back. A
// change to _bot, _busy or _error shows only after this has run.
void BotScreen::refresh()
{
    const AppLocalizations& s = appStrings();
    const KestuSkin& skin = skinOf(this);
    _players->setText(s.devPlayers(_bot.players()));
    // A webhook takes precedence over a built definition: with an address set, the way into the
    // builder is hidden even if builtin holds something. Once the server answers with a bot that
    // has no address, the panel is back.
    const bool hook = !_bot.webhook_url().empty();
    _builderPanel->setVisible(!hook);
    _builderRow->setTitle(_bot.builtin().empty() ? s.devBuildNoCode() : s.devOpenBuilder());
    _builderRow->setSubtitle(s.devBuildNoCodeLine());
    _builderRow->setIcon(kBotExtensionIcon, skin.accent);
    _builderRow->setOnTap(_busy ? Pressable::Callback() : [this] { openBuilder(); });
    _name->setEnabledInput(!_busy);
    _webhook->setEnabledInput(!_busy);
    _save->setColor(withOpacity(skin.accentText, _busy ? 0.4 : 1.0));
    _save->setOnTap(_busy ? Pressable::Callback() : [this] { runLogged(save(), QStringLiteral("bots: save")); });
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
    _secret->setValue(QString::fromStdString(_bot.webhook_secret()));
    _renew->setOnTap(_busy ? Pressable::Callback()
                           : [this] { runLogged(renewWebhookSecret(), QStringLiteral("bots: webhook secret")); });
    _tokenRow->setIcon(kBotKeyIcon, skin.accent);
    _tokenRow->setOnTap(_busy ? Pressable::Callback()
                              : [this] { runLogged(rotate(QStringLiteral("token")), QStringLiteral("bots: token")); });
    _keyRow->setIcon(kBotKeyOtherIcon, skin.accent);
    _keyRow->setOnTap(_busy ? Pressable::Callback()
                            : [this] { runLogged(rotate(QStringLiteral("manage_key")), QStringLiteral("bots: key")); });
    _deleteRow->setIcon(kBotDeleteIcon, skin.danger);
    _deleteRow->setTitleColor(skin.danger);
    _deleteRow->setOnTap(_busy ? Pressable::Callback()
                               : [this] { runLogged(deleteBot(), QStringLiteral("bots: delete")); });
}

// Sends one change and takes over the bot the server answers. Returns the new secret if the answer
// carries one; nullopt stands for a failure, for a page that has gone and for a success without a
// secret. A caller that must tell these apart looks at its own QPointer and at _error, which is
// cleared at the start and so speaks of this attempt.
QCoro::Task<std::optional<QString>> BotScreen::update(Update values)
{
    const QPointer<BotScreen> alive(this);
    _busy = true;
    _error.reset();
    refresh();
    std::optional<BotSecretResponse> answer;
    std::exception_ptr failure;
    try {
        UpdateBotOptions options;
        options.name = values.name;
        options.webhookUrl = values.webhookUrl;
        options.clearWebhook = values.clearWebhook;
        options.rotate = values.rotate;
        auto asking = api::updateBot(session().api(), _bot.user().id(), std::move(options));
        answer = co_await asking;
    } catch (...) {
        // Only stored here: the page may have been destroyed during the wait, so members are
        // written after alive has been tested.
        failure = std::current_exception();
    }
    if (!alive)
        co_return std::nullopt;
    if (!answer) {
        _busy = false;
        _error = friendlyError(failure);
        refresh();
        co_return std::nullopt;
    }
    _bot = answer->bot();
    // Cleared before the list reloads, so the page can be used again while that runs.
    _busy = false;
    refresh();
    if (_onChanged) {
        auto reloading = _onChanged();
        co_await reloading;
    }
    // The page may have gone during the reload, so from here on only the local answer is read.
    if (answer->secret().empty())
        co_return std::nullopt;
    co_return QString::fromStdString(answer->secret());
}

QCoro::Task<void> BotScreen::save()
{
    if (_busy)
        co_return;
    const QPointer<BotScreen> alive(this);
    // Trimmed before the test for empty, so a field holding only spaces counts as emptied and sets
    // clearWebhook. The rotations pass an empty address too but leave that flag false, which sets
    // a removal apart from them.
    const QString hook = _webhook->text().trimmed();
    auto updating = update({_name->text().trimmed(), hook, hook.isEmpty(), QString()});
    co_await updating;
    if (alive && !_error)
        showAppToast(appStrings().commonSave());
}

// Shared by the rotations and the deletion, hence the danger colour for the action. The page can
// be destroyed while the card is up, so callers test their QPointer as well as the answer.
QCoro::Task<bool> BotScreen::confirm(QString text, QString action)
{
    ConfirmCardText card;
    card.objectName = QStringLiteral("botConfirm");
    card.body = text;
    card.action = action;
    card.actionName = QStringLiteral("confirm");
    card.actionColor = skinOf(this).danger;
    card.cancelColor = skinOf(this).subtext;
    auto asking = askConfirmCard(window(), card);
    co_return co_await asking;
}

// The kind goes to the server as what to rotate and also picks the label in the dialog: "token"
// gives the token's label, any other value the manage key's. A further kind would need a label of
// its own here.
QCoro::Task<void> BotScreen::rotate(QString kind)
{
    if (_busy)
        co_return;
    const QPointer<BotScreen> alive(this);
    auto asking = confirm(appStrings().devRotateConfirm(), appStrings().devRotate());
    if (!co_await asking || !alive)
        co_return;
    auto updating = update({{}, {}, false, kind});
    const std::optional<QString> secret = co_await updating;
    // After a failure there is nothing to show here, since update() has already put the reason on
    // the page.
    if (!secret || !alive)
        co_return;
    const bool token = kind == QLatin1String("token");
    std::function<QString()> label = token ? std::function<QString()>([] { return appStrings().devToken(); })
                                           : std::function<QString()>([] { return appStrings().devManageKey(); });
    auto showing = showSecrets(this, {{std::move(label), *secret}});
    co_await showing;
}

// Drops the secret that update() returns instead of opening the dialog as rotate() does, because
// this one stays readable on the page.
QCoro::Task<void> BotScreen::renewWebhookSecret()
{
    if (_busy)
        co_return;
    const QPointer<BotScreen> alive(this);
    auto asking = confirm(appStrings().devRotateConfirm(), appStrings().devRotate());
    if (!co_await asking || !alive)
        co_return;
    // The row shows the new secret from the bot the server answers.
    auto updating = update({{}, {}, false, QStringLiteral("webhook_secret")});
    co_await updating;
}

// After a success _busy stays set, so the page takes no further action for a bot that no longer
// exists. The list is reloaded first and the page closed after that; a failure clears _busy and
// leaves the page open with the reason.
QCoro::Task<void> BotScreen::deleteBot()
{
    if (_busy)
        co_return;
    const QPointer<BotScreen> alive(this);
    auto asking = confirm(appStrings().devDeleteConfirm(QString::fromStdString(_bot.user().username())),
                          appStrings().commonDelete());
    if (!co_await asking || !alive)
        co_return;
    _busy = true;
    _error.reset();
    refresh();
    std::exception_ptr failure;
    try {
        auto deleting = api::deleteBot(session().api(), _bot.user().id());
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        _busy = false;
        _error = friendlyError(failure);
        refresh();
        co_return;
    }
    if (_onChanged) {
        auto reloading = _onChanged();
        co_await reloading;
    }
    if (!alive)
        co_return;
    if (_close)
        _close();
    else
        requestEscape();
}

// Fetches the whole list and picks this bot out by id, so that _bot holds the definition just
// stored and the builder row changes its title from building to opening. If the bot is not listed,
// _bot stays as it was. The list page is then told through _onChanged.
QCoro::Task<void> BotScreen::afterBuilderSave()
{
    const QPointer<BotScreen> alive(this);
    // Read before the wait, because the loop compares with it before it tests alive.
    const std::uint64_t id = _bot.user().id();
    // A failed reload reaches the builder, which shows it.
    auto listing = api::listBots(session().api());
    const ListBotsResponse list = co_await listing;
    for (const BotInfo& listed : list.bots()) {
        if (listed.user().id() == id && alive) {
            _bot = listed;
            refresh();
        }
    }
    if (alive && _onChanged) {
        auto reloading = _onChanged();
        co_await reloading;
    }
}

// A bot with a definition goes straight to the builder; one without goes to the template picker
// first, and the pick opens the builder with that template. Without _openInner there is nowhere to
// put a page, so the call does nothing.
void BotScreen::openBuilder()
{
    if (_busy || !_openInner)
        return;
    const QPointer<BotScreen> self(this);
    // Does nothing once this page has gone. The capture lives in the lambda object and not in the
    // coroutine's frame; self is read only before the wait, so the frame needs nothing from the
    // lambda afterwards.
    BotsChanged saved = [self]() -> QCoro::Task<void> {
        if (self) {
            auto after = self->afterBuilderSave();
            co_await after;
        }
    };
    const auto title = [] { return appStrings().botBuilderTitle(); };
    if (!_bot.builtin().empty()) {
        _openInner(title, new BotBuilderScreen(_bot, std::nullopt, saved));
        return;
    }
    // The username stands in for an empty name: with no name and the username "quizbot", the
    // picker gets "quizbot", without the @ that botTitle() would add.
    const QString name = _bot.user().name().empty() ? QString::fromStdString(_bot.user().username())
                                                    : QString::fromStdString(_bot.user().name());
    OpenInnerPage openInner = _openInner;
    // The bot is read from self at the moment of the pick, so the builder gets it as it is then
    // and not as it was when the picker opened.
    _openInner(title, new BotTemplatePicker(name, [self, openInner, saved, title](BotDefinition picked) {
                   if (self)
                       openInner(title, new BotBuilderScreen(self->bot(), std::move(picked), saved));
               }));
}

}  // namespace kestu
