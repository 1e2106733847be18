// The bot pages: the list with the create dialog over it, the credentials
// shown once, a bot's page in each of its forms, the template picker and
// the builder. The list and the error page read the demo world's bots of
// the first account; every credential drawn is made up.
#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/protocol/bot_templates.h"
#include "app/screens/bots/bot_builder.h"
#include "app/screens/bots/bot_screen.h"
#include "app/screens/bots/bot_secrets.h"
#include "app/screens/bots/developer_settings.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/space_scene_server.h"

namespace kestu::screenshot {
namespace {

// Builds the bot pages on plain boards and, where a page needs input or a save, brings it to the
// wanted state in a separate prepare step. A build function makes the page from made-up data or
// the demo world; the prepare function then finds it among the board's children, starts a
// coroutine and spins the event loop until the result can be seen. The form value from --state is
// read in both steps, so the two must agree on its names and defaults. Press animations are turned
// off for each board made here.
QWidget* botsSceneBoard(QWidget* page)
{
    Pressable::setAnimationDuration(0);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
    return board;
}

// Each form changes one thing: a webhook address, a built-in definition, or an emptied name. Any
// other form, such as error, yields a named bot with neither webhook nor definition.
BotInfo botsSceneBot(const QString& form)
{
    BotInfo bot;
    User* user = bot.mutable_user();
    user->set_id(990001);
    user->set_username("corner_shop_bot");
    user->set_name("Corner shop");
    user->set_is_bot(true);
    bot.set_webhook_secret("whsec_3f9a1c7e5b2d4f60a8e1");
    bot.set_players(12);
    if (form == QLatin1String("webhook"))
        bot.set_webhook_url("https://bots.example.com/corner-shop/hook");
    else if (form == QLatin1String("builder"))
        bot.set_builtin(templateBot(QStringLiteral("card"), QStringLiteral("Corner shop"), false).encode());
    else if (form == QLatin1String("unconnected"))
        user->set_name("");
    return bot;
}

// A reload callback that completes at once. The co_return is what makes the lambda a coroutine and
// lets it return a task.
BotsChanged botsSceneNoReload()
{
    return []() -> QCoro::Task<void> { co_return; };
}

QWidget* buildBotList(const SceneOptions&)
{
    // The page reads its bots from this world, so it has to stand before the page is made.
    demoWorld();
    // The callback that would open an inner page receives a raw pointer and shows nothing, so it
    // deletes the widget to avoid a leak.
    auto* page = new DeveloperSettings([](std::function<QString()>, QWidget* inner) { delete inner; }, [] {});
    // An error ends the wait as well as a list does, so a failed load is drawn too.
    sceneSpin([page] { return page->list().has_value() || page->error().has_value(); });
    return botsSceneBoard(page);
}

// Drops the dialog's answer, which leaves a task without a result to hand to runLogged.
QCoro::Task<void> botsSceneCreate(QWidget* page)
{
    auto asking = askCreateBot(page);
    co_await asking;
}

void prepareBotCreate(QWidget* board, const SceneOptions& options)
{
    auto* page = board->findChild<DeveloperSettings*>();
    if (!page)
        return;
    // Started without waiting for its answer, because the dialog has to be found and filled in
    // while the coroutine is still running.
    runLogged(botsSceneCreate(page), QStringLiteral("scene: create"));
    QWidget* dialog = nullptr;
    // The condition also stores what it finds, so dialog is set once the wait succeeds and stays
    // null otherwise, which the next check handles.
    sceneSpin([&] { return (dialog = board->findChild<QWidget*>(QStringLiteral("botCreate"))) != nullptr; });
    if (!dialog)
        return;
    // With refused=1 the handle is the four-letter shop and the dialog is sent; otherwise it is
    // filled in and left open.
    const bool refused = options.state.value(QStringLiteral("refused")) == QLatin1String("1");
    if (auto* handle = dialog->findChild<InsetField*>(QStringLiteral("botHandle")))
        handle->setText(refused ? QStringLiteral("shop") : QStringLiteral("corner_shop_bot"));
    if (auto* name = dialog->findChild<InsetField*>(QStringLiteral("botName")))
        name->setText(QStringLiteral("Corner shop"));
    if (!refused)
        return;
    // Four characters: the server's reason shows under the fields.
    if (auto* make = dialog->findChild<Pressable*>(QStringLiteral("botCreateMake"))) {
        // Return is sent as a press and a release, the pair a real key produces, so the button is
        // worked through its keyboard handling.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(make, &press);
        QCoreApplication::sendEvent(make, &release);
    }
    // Existing is not enough: isVisible() is true only when the widget and all its parents are
    // shown, so a hidden error line keeps the wait going.
    sceneSpin([dialog] {
        auto* error = dialog->findChild<QWidget*>(QStringLiteral("botCreateError"));
        return error && error->isVisible();
    });
}

// An empty page, since the credentials are laid over the board in the prepare step.
QWidget* buildBotSecrets(const SceneOptions&) { return botsSceneBoard(new QWidget); }

// The labels are passed as functions, so their text is looked up when it is needed, while the
// made-up values are plain strings. The call runs on while the wait below looks for the dialog.
void prepareBotSecrets(QWidget* board, const SceneOptions&)
{
    runLogged(
        showSecrets(
            board, {{[] { return appStrings().devToken(); }, QStringLiteral("7401:AAH3kQ_made-up-token-Zx9")},
                    {[] { return appStrings().devManageKey(); }, QStringLiteral("mk_live_5c2e9a0d_made_up_key_41b7")}}),
        QStringLiteral("scene: secrets"));
    sceneSpin([board] { return board->findChild<QWidget*>(QStringLiteral("botSecrets")) != nullptr; });
}

QWidget* buildBotPage(const SceneOptions& options)
{
    // Without a form the bot has a built-in definition. The demo world is set up only for error,
    // the one form that goes on to save.
    const QString form = options.state.value(QStringLiteral("form"), QStringLiteral("builder"));
    if (form == QLatin1String("error"))
        demoWorld();
    return botsSceneBoard(new BotScreen(botsSceneBot(form), botsSceneNoReload(), {}));
}

// Acts only for form=error; a missing form reads as empty here and returns early, which fits the
// builder default used when the page was built.
void prepareBotPage(QWidget* board, const SceneOptions& options)
{
    auto* page = board->findChild<BotScreen*>();
    if (!page || options.state.value(QStringLiteral("form")) != QLatin1String("error"))
        return;
    // The made-up bot is no bot of the demo user: the server refuses the save.
    runLogged(page->save(), QStringLiteral("scene: save"));
    sceneSpin([page] { return page->error().has_value(); });
}

QWidget* buildBotTemplates(const SceneOptions&)
{
    // Picking a template does nothing here; the scene only shows the choices.
    return botsSceneBoard(new BotTemplatePicker(QStringLiteral("Corner shop"), [](BotDefinition) {}));
}

QWidget* buildBotBuilder(const SceneOptions& options)
{
    const QString form = options.state.value(QStringLiteral("form"), QStringLiteral("template"));
    // The bot itself carries no definition; what the builder starts from is passed to it
    // separately.
    BotInfo bot = botsSceneBot(QStringLiteral("unconnected"));
    // Set up before the builder exists, so that the save in the prepare step already meets this
    // server.
    if (form == QLatin1String("busy"))
        spaceRoomsSceneOwnServer(QStringLiteral("loading"));
    // Stays empty for problem, so that form starts from nothing; template and busy both start from
    // the card template.
    std::optional<BotDefinition> start;
    if (form != QLatin1String("problem"))
        // The owner's content, the same in every interface language.
        start = templateBot(QStringLiteral("card"), QStringLiteral("Corner shop"), false);
    return botsSceneBoard(new BotBuilderScreen(bot, start, botsSceneNoReload()));
}

void prepareBotBuilder(QWidget* board, const SceneOptions& options)
{
    auto* builder = board->findChild<BotBuilderScreen*>();
    if (!builder)
        return;
    const QString form = options.state.value(QStringLiteral("form"), QStringLiteral("template"));
    // The plain template form is left unsaved and shows the builder as it opens.
    if (form == QLatin1String("problem") || form == QLatin1String("busy")) {
        runLogged(builder->save(), QStringLiteral("scene: save"));
        // Either outcome ends the wait: problem is drawn with its error, busy while its save is
        // still under way.
        sceneSpin([builder] { return builder->error().has_value() || builder->busy(); }, 3000);
    }
}

}  // namespace

KESTU_SCENE(QStringLiteral("bot-list"),
            {QStringLiteral("the developer settings' bot list of the demo user"), QSize(420, 700), buildBotList, {}});
KESTU_SCENE(QStringLiteral("bot-create"),
            {QStringLiteral("the create dialog over the bot list"), QSize(420, 700), buildBotList, prepareBotCreate});
KESTU_SCENE(QStringLiteral("bot-secrets"), {QStringLiteral("new credentials shown once (made-up values)"),
                                            QSize(420, 700), buildBotSecrets, prepareBotSecrets});
KESTU_SCENE(QStringLiteral("bot-page"),
            {QStringLiteral("a bot's page (--state form=builder|webhook|unconnected|error)"), QSize(420, 900),
             buildBotPage, prepareBotPage});
KESTU_SCENE(QStringLiteral("bot-templates"), {QStringLiteral("the template picker (three columns wider than 700)"),
                                              QSize(420, 900),
                                              buildBotTemplates,
                                              {}});
KESTU_SCENE(QStringLiteral("bot-builder"), {QStringLiteral("the builder (--state form=template|problem|busy)"),
                                            QSize(420, 900), buildBotBuilder, prepareBotBuilder});

}  // namespace kestu::screenshot
