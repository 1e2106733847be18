// The bot list, creating a bot with its credentials shown once, and the bot
// page, against the fake server.
#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "app/core/app_events.h"
#include "app/screens/bots/bot_screen.h"
#include "app/screens/bots/bot_secrets.h"
#include "app/screens/bots/developer_settings.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/settings_controls.h"
#include "tests/bots/bots_test_support.h"

namespace kestu::tests {
namespace {

// Plays a server that owns a bot list. A list request is answered from listed and a successful
// create adds to it, so a reload after creating shows the new bot.
class BotListTest : public BotsFixture {
protected:
    void SetUp() override
    {
        BotsFixture::SetUp();
        server.on(Envelope::kListBotsRequest, [this](const Envelope&) -> std::optional<Envelope> {
            // Counted before the request can stall, which lets a test wait for the moment the page
            // has asked.
            ++loads;
            if (stallList)
                return std::nullopt;
            Envelope reply;
            if (refuseList)
                reply.mutable_error()->set_reason("bots are resting");
            else
                *reply.mutable_list_bots_response() = listed;
            return reply;
        });
        server.on(Envelope::kCreateBotRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            asked.push_back(request.create_bot_request());
            Envelope reply;
            // Only the lower bound is played here; the upper one of 32 is kept by the input field
            // and never reaches this handler.
            if (request.create_bot_request().username().size() < 5) {
                reply.mutable_error()->set_reason("A handle is 5 to 32 characters");
                return reply;
            }
            auto* created = reply.mutable_create_bot_response();
            *created->mutable_bot() = botsTestBot(900, request.create_bot_request().username(), "");
            // Token and manage key travel in this answer alone. The list receives only the bot, so
            // a later load cannot bring them back.
            created->set_token("tok-made-up-123");
            created->set_manage_key("key-made-up-456");
            *listed.add_bots() = created->bot();
            return reply;
        });
    }

    DeveloperSettings* showList()
    {
        auto* page = new DeveloperSettings([this](std::function<QString()> title, QWidget* inner) {
            // The title is a function, so it is evaluated here to record the text as it was when
            // the page was opened.
            opened.emplace_back(title(), inner);
            // Makes the window the owner of the inner page, so it is deleted with the window.
            inner->setParent(&window);
        });
        showIn(page);
        return page;
    }

    // Rows carry the handle in their object name; the result is null when the bot has no row.
    ModuleRow* rowOf(DeveloperSettings* page, const char* handle)
    {
        return page->findChild<ModuleRow*>(QStringLiteral("bot:") + QLatin1String(handle));
    }

    // The server's current list. Tests fill it before the page opens or change it between two
    // loads.
    ListBotsResponse listed;
    std::vector<CreateBotRequest> asked;
    std::vector<std::pair<QString, QWidget*>> opened;
    int loads = 0;
    bool stallList = false;
    bool refuseList = false;
};

TEST_F(BotListTest, RowsTellHowEachBotIsConnected)
{
    *listed.add_bots() = botsTestBot(1, "hook_bot", "Hook", "https://bots.example/h", "", 3);
    *listed.add_bots() = botsTestBot(2, "idle_bot", "Idle");
    *listed.add_bots() = botsTestBot(3, "built_bot", "", "", R"({"commands":[],"fallback":""})", 5);
    DeveloperSettings* page = showList();
    ASSERT_TRUE(waitUntil([&] { return page->list().has_value(); }));
    struct Case {
        const char* handle;
        QString title;
        QString line;
    };
    // Without a name the title falls back to the handle. A bot with neither webhook nor definition
    // reads as not connected and shows no user count; one with a definition gets the builder mark
    // after its count.
    const Case cases[] = {
        {"hook_bot", QStringLiteral("Hook"), QStringLiteral("@hook_bot · Users: 3")},
        {"idle_bot", QStringLiteral("Idle"), QStringLiteral("@idle_bot · Not connected")},
        {"built_bot", QStringLiteral("@built_bot"), QStringLiteral("@built_bot · Users: 5 · builder")},
    };
    for (const Case& c : cases) {
        ModuleRow* row = rowOf(page, c.handle);
        ASSERT_NE(row, nullptr) << c.handle;
        EXPECT_EQ(row->title(), c.title);
        EXPECT_EQ(row->subtitle(), c.line);
    }
    tap(rowOf(page, "idle_bot"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().first, QStringLiteral("@idle_bot"));
    EXPECT_NE(qobject_cast<BotScreen*>(opened.front().second), nullptr);
}

TEST_F(BotListTest, SpinnerFirstThenEmptyOrTheErrorKeepingTheLastList)
{
    // Holding back the first answer keeps the page in its loading state, so the spinner can be
    // looked at without a race.
    stallList = true;
    DeveloperSettings* page = showList();
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }));
    EXPECT_NE(page->findChild<Spinner*>(), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("botsPanel")), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("botsError")), nullptr);

    stallList = false;
    refuseList = true;
    // This second load goes out while the first is still unanswered, and its refusal has to end
    // the wait.
    runLogged(page->load(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->error().has_value(); }));
    EXPECT_EQ(*page->error(), QStringLiteral("bots are resting"));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("botsPanel")), nullptr)
        << "a first failure shows only the error";

    refuseList = false;
    runLogged(page->load(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->list().has_value(); }));
    // A load that succeeds also clears the error of the one before.
    EXPECT_FALSE(page->error());
    auto* empty = waitFor<TextLine>(QStringLiteral("botsEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("No bots yet"));
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("botsCreate")), nullptr);

    *listed.add_bots() = botsTestBot(1, "kept_bot", "Kept");
    runLogged(page->load(), QStringLiteral("test"));
    // The list is optional, so it is tested before its size is read.
    ASSERT_TRUE(waitUntil([&] { return page->list() && page->list()->bots_size() == 1; }));
    // The same refusal as before, but now a list has been loaded once, and that decides whether
    // rows are shown with the error.
    refuseList = true;
    runLogged(page->load(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->error().has_value(); }));
    EXPECT_NE(waitFor(QStringLiteral("bot:kept_bot")), nullptr) << "the last list stays under the error";
}

TEST_F(BotListTest, CreatingShowsTheCredentialsOnceAndReloads)
{
    DeveloperSettings* page = showList();
    ASSERT_TRUE(waitUntil([&] { return page->list().has_value(); }));
    tap(waitFor(QStringLiteral("botsCreate")));
    QWidget* dialog = waitFor(QStringLiteral("botCreate"));
    ASSERT_NE(dialog, nullptr);
    auto* handle = dialog->findChild<InsetField*>(QStringLiteral("botHandle"));
    auto* name = dialog->findChild<InsetField*>(QStringLiteral("botName"));
    ASSERT_TRUE(handle && name);

    // Capitals turn small, a hyphen goes, a 33rd character is not taken.
    QTest::keyClicks(handle->lineEdit(), QStringLiteral("My-Bo"));
    // Five keys leave four characters: the hyphen is dropped and M and B become small. That is one
    // below the minimum of five, so the first attempt is refused by the server.
    EXPECT_EQ(handle->text(), QStringLiteral("mybo"));
    QTest::keyClicks(name->lineEdit(), QStringLiteral("Helper"));
    tap(dialog->findChild<Pressable*>(QStringLiteral("botCreateMake")));
    auto* error = waitFor<TextLine>(QStringLiteral("botCreateError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("A handle is 5 to 32 characters"));
    EXPECT_EQ(handle->text(), QStringLiteral("mybo")) << "the typed values stay";
    EXPECT_EQ(name->text(), QStringLiteral("Helper"));
    ASSERT_EQ(asked.size(), 1u);

    // Fills the field exactly to its limit, so the next typed key is the first that has to be
    // turned away.
    handle->setText(QString(32, u'a'));
    QTest::keyClicks(handle->lineEdit(), QStringLiteral("b"));
    EXPECT_EQ(handle->text(), QString(32, u'a'));
    handle->setText(QStringLiteral("my_helper"));
    // The outer spaces stay in the field and are removed when the request is built, so the server
    // gets Helper.
    name->setText(QStringLiteral("  Helper  "));
    // Taken before the tap, so that any reload caused by creating the bot would show up in the
    // difference.
    const int loadsBefore = loads;
    tap(dialog->findChild<Pressable*>(QStringLiteral("botCreateMake")));

    QWidget* secrets = waitFor(QStringLiteral("botSecrets"));
    ASSERT_NE(secrets, nullptr);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.back().username(), "my_helper");
    EXPECT_EQ(asked.back().name(), "Helper");
    // Collected in the order of the rows: the bot token first, the manage key second.
    QStringList values;
    for (SecretRow* row : secrets->findChildren<SecretRow*>())
        values << row->value();
    EXPECT_EQ(values, (QStringList{"tok-made-up-123", "key-made-up-456"}));

    // Neither Escape nor a tap beside it nor the window's close closes it.
    QTest::keyClick(secrets, Qt::Key_Escape);
    // A point in the corner of the overlay, outside the card with the values.
    QTest::mouseClick(secrets, Qt::LeftButton, {}, QPoint(3, 3));
    // The values are not shown a second time, so even closing the window has to wait until the
    // dialog has been closed by its own button.
    window.close();
    QTest::qWait(20);
    EXPECT_TRUE(secrets->isVisible());
    EXPECT_EQ(loads, loadsBefore) << "the list waits for the dialog";

    SecretRow* token = secrets->findChildren<SecretRow*>().front();
    tap(token->copyButton());
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), QStringLiteral("tok-made-up-123"));
    // The desktop hint by which clipboard managers recognise a password and keep it out of their
    // history.
    EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
    EXPECT_EQ(toastText(), QStringLiteral("Copied"));
    // The dialog shows its values openly, so they can also be selected by hand.
    EXPECT_TRUE(token->valueLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    tap(secrets->findChild<Pressable*>(QStringLiteral("botSecretsClose")));
    // Closing the dialog is what starts the reload: one more request than before, and the list now
    // holds the new bot.
    ASSERT_TRUE(waitUntil([&] { return loads == loadsBefore + 1 && page->list()->bots_size() == 1; }));
    EXPECT_NE(waitFor(QStringLiteral("bot:my_helper")), nullptr);
}

TEST_F(BotListTest, CancellingTheCreateDialogSendsNothing)
{
    DeveloperSettings* page = showList();
    ASSERT_TRUE(waitUntil([&] { return page->list().has_value(); }));
    tap(waitFor(QStringLiteral("botsCreate")));
    QWidget* dialog = waitFor(QStringLiteral("botCreate"));
    ASSERT_NE(dialog, nullptr);
    tap(dialog->findChild<Pressable*>(QStringLiteral("botCreateCancel")));
    // Waits for the dialog to be gone, so the checks below see the final state and not one in the
    // middle of closing.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QWidget*>(QStringLiteral("botCreate")) == nullptr; }));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("botSecrets")), nullptr);
}

// Plays a server that holds a single bot. Updates change current and the answer carries the
// result; the counters tell which of the page's callbacks were used.
class BotPageTest : public BotsFixture {
protected:
    void SetUp() override
    {
        BotsFixture::SetUp();
        server.on(Envelope::kUpdateBotRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            updates.push_back(request.update_bot_request());
            Envelope reply;
            // A refusal returns before anything is applied, so current stays as it was.
            if (!refusal.empty()) {
                reply.mutable_error()->set_reason(refusal);
                return reply;
            }
            const UpdateBotRequest& asked = request.update_bot_request();
            BotInfo now = current;
            // An empty name means no change. The webhook needs its own flag, because an empty
            // address also means no change and could not ask for a removal.
            if (!asked.name().empty())
                now.mutable_user()->set_name(asked.name());
            if (asked.clear_webhook())
                now.clear_webhook_url();
            else if (!asked.webhook_url().empty())
                now.set_webhook_url(asked.webhook_url());
            auto* answer = reply.mutable_bot_secret_response();
            // The webhook secret is a field of the bot and comes back inside it. Other kinds are
            // returned once beside the bot, as "new-" and the kind: token gives new-token.
            if (asked.rotate() == "webhook_secret")
                now.set_webhook_secret("whsec-renewed");
            else if (!asked.rotate().empty())
                answer->set_secret("new-" + asked.rotate());
            // Stored so that the next update builds on this one, as with a real server.
            current = now;
            *answer->mutable_bot() = now;
            return reply;
        });
        server.on(Envelope::kDeleteBotRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            ++deletes;
            Envelope reply;
            if (!refusal.empty())
                reply.mutable_error()->set_reason(refusal);
            else
                reply.mutable_list_bots_response();
            (void)request;
            return reply;
        });
        // Counts requests to close whatever is in front, which the page must not use to close
        // itself.
        escapeRequests().listen(&window, [this](const Event&) { ++escapes; });
    }

    BotScreen* showPage(BotInfo bot)
    {
        // Server and page have to start from the same bot, or the first answer would bring in
        // fields of another one.
        current = bot;
        auto* page = new BotScreen(
            bot,
            [this]() -> QCoro::Task<void> {
                // The page calls this after a change on the server so that the list behind it can
                // reload.
                ++changes;
                co_return;
            },
            [this](std::function<QString()> title, QWidget* inner) { inners.emplace_back(title(), inner); },
            [this] { ++closes; });
        showIn(page);
        return page;
    }

    BotInfo current;
    std::vector<UpdateBotRequest> updates;
    std::vector<std::pair<QString, QWidget*>> inners;
    std::string refusal;
    int changes = 0;
    int deletes = 0;
    int escapes = 0;
    int closes = 0;
};

TEST_F(BotPageTest, TheBuilderRowOnlyWithoutAWebhook)
{
    struct Case {
        BotInfo bot;
        // Empty means that the row must be hidden; otherwise it is the title the row must show.
        std::optional<QString> row;
    };
    const Case cases[] = {
        {botsTestBot(1, "hook_bot", "Hook", "https://h.example/x"), std::nullopt},
        {botsTestBot(2, "bare_bot", "Bare"), QStringLiteral("Build without code")},
        {botsTestBot(3, "made_bot", "Made", "", R"({"commands":[],"fallback":""})"),
         QStringLiteral("Open the builder")},
    };
    for (const Case& c : cases) {
        BotScreen* page = showPage(c.bot);
        auto* row = page->findChild<ModuleRow*>(QStringLiteral("botBuilderRow"));
        ASSERT_NE(row, nullptr);
        // The row exists in all three cases and is only hidden for a bot with a webhook, so the
        // test asks for visibility and not for null.
        EXPECT_EQ(row->isVisibleTo(page), c.row.has_value()) << c.bot.user().username();
        if (c.row)
            EXPECT_EQ(row->title(), *c.row);
        delete page;
    }
}

TEST_F(BotPageTest, SavingSendsOnlyWhatChangedAndClearsAnEmptyWebhook)
{
    BotScreen* page = showPage(botsTestBot(5, "page_bot", "Page", "https://old.example/h"));
    auto* name = page->findChild<InsetField*>(QStringLiteral("botNameField"));
    auto* hook = page->findChild<InsetField*>(QStringLiteral("botWebhookField"));
    EXPECT_EQ(name->text(), QStringLiteral("Page"));
    EXPECT_EQ(hook->text(), QStringLiteral("https://old.example/h"));

    // Both fields are emptied together, with different meanings: an empty address asks for the
    // webhook to be removed, an empty name is not a change at all.
    hook->setText(QString());
    name->setText(QString());
    runLogged(page->save(), QStringLiteral("test"));
    // The update is recorded before its answer reaches the page, so the test also waits for the
    // page to become idle.
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 1 && !page->busy(); }));
    EXPECT_TRUE(updates[0].clear_webhook());
    EXPECT_TRUE(updates[0].webhook_url().empty());
    EXPECT_TRUE(updates[0].name().empty()) << "an emptied name leaves the name";
    EXPECT_TRUE(updates[0].rotate().empty());
    EXPECT_TRUE(updates[0].builtin().empty());
    EXPECT_TRUE(page->bot().webhook_url().empty());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(toastText(), QStringLiteral("Save"));
    // Without the webhook the bot can be built, so the row hidden until now appears on the same
    // page.
    EXPECT_TRUE(page->findChild<ModuleRow*>(QStringLiteral("botBuilderRow"))->isVisibleTo(page));

    // Spaces around both values are cut for the request but stay in the fields, as the last check
    // of this test shows.
    hook->setText(QStringLiteral("  https://new.example/h  "));
    name->setText(QStringLiteral(" Renamed "));
    runLogged(page->save(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 2 && !page->busy(); }));
    EXPECT_EQ(updates[1].webhook_url(), "https://new.example/h");
    EXPECT_FALSE(updates[1].clear_webhook());
    EXPECT_EQ(updates[1].name(), "Renamed");

    refusal = "A webhook address starts with https://";
    // Takes away the toast of the save before, which would otherwise still be showing when the
    // test checks that a refusal brings none.
    appMessenger()->hideCurrentSnackBar();
    runLogged(page->save(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->error().has_value(); }));
    EXPECT_EQ(*page->error(), QStringLiteral("A webhook address starts with https://"));
    EXPECT_EQ(page->findChild<TextLine*>(QStringLiteral("botError"))->text(), *page->error());
    EXPECT_FALSE(appMessenger()->isShowing()) << "no Save toast after a refusal";
    EXPECT_EQ(hook->text(), QStringLiteral("  https://new.example/h  ")) << "what was typed stays";
}

TEST_F(BotPageTest, RotatingATokenShowsItOnceAndDecliningSendsNothing)
{
    BotScreen* page = showPage(botsTestBot(6, "rot_bot", "Rot"));
    tap(page->findChild<ModuleRow*>(QStringLiteral("botRotateToken")));
    answerConfirm(false);
    // A request sent in spite of the refusal would need a moment to arrive, so its absence is
    // checked after a short wait.
    QTest::qWait(20);
    EXPECT_TRUE(updates.empty());

    tap(page->findChild<ModuleRow*>(QStringLiteral("botRotateToken")));
    answerConfirm(true);
    QWidget* secrets = waitFor(QStringLiteral("botSecrets"));
    ASSERT_NE(secrets, nullptr);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].rotate(), "token");
    const QList<SecretRow*> rows = secrets->findChildren<SecretRow*>();
    // Only the rotated credential is shown, not the pair that appears when a bot is created.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->value(), QStringLiteral("new-token"));
    EXPECT_EQ(rows.front()->findChild<QLabel*>()->text(), QStringLiteral("Bot token"));
    tap(secrets->findChild<Pressable*>(QStringLiteral("botSecretsClose")));

    // The webhook secret is renewed in place: no dialog.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QWidget*>(QStringLiteral("botSecrets")) == nullptr; }));
    tap(page->findChild<IconButton*>(QStringLiteral("botRenewSecret")));
    answerConfirm(true);
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 2 && !page->busy(); }));
    EXPECT_EQ(updates[1].rotate(), "webhook_secret");
    SecretRow* secretRow = page->findChild<SecretRow*>();
    EXPECT_EQ(secretRow->value(), QStringLiteral("whsec-renewed"));
    QTest::qWait(20);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("botSecrets")), nullptr);
    // Both rotations reload the list; the declined one did not.
    EXPECT_EQ(changes, 2);
}

// The page opens often and shows its webhook secret only when asked for; a
// copy gives the value either way, and a renewed secret stays hidden too.
TEST_F(BotPageTest, TheWebhookSecretIsHiddenUntilItsEyeIsPressed)
{
    BotScreen* page = showPage(botsTestBot(8, "hush_bot", "Hush"));
    const QString secret = QStringLiteral("whsec-made-up-8");
    // Searches every label on the page and not just the secret's row, so the value must not turn
    // up anywhere else either.
    const auto pageShows = [&](const QString& text) {
        for (auto* label : page->findChildren<QLabel*>())
            if (label->text().contains(text))
                return true;
        return false;
    };
    SecretRow* row = page->findChild<SecretRow*>();
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(pageShows(secret)) << "hidden when the page opens";
    // Not even the beginning of the value may show through the mask.
    EXPECT_FALSE(pageShows(QStringLiteral("whsec")));
    // While masked, the text on screen is not the value, so it cannot be selected; the copy button
    // is the way to get it.
    EXPECT_FALSE(row->valueLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    tap(row->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), secret);

    ASSERT_NE(row->revealButton(), nullptr);
    EXPECT_EQ(row->revealButton()->toolTip(), QStringLiteral("Show"));
    tap(row->revealButton());
    EXPECT_EQ(row->valueLabel()->text(), secret);
    EXPECT_EQ(row->revealButton()->toolTip(), QStringLiteral("Hide"));
    tap(row->revealButton());
    // Left hidden on purpose: the renewal below starts from the hidden state and has to stay in
    // it.
    EXPECT_FALSE(pageShows(secret)) << "hidden again";

    tap(page->findChild<IconButton*>(QStringLiteral("botRenewSecret")));
    answerConfirm(true);
    ASSERT_TRUE(waitUntil([&] { return updates.size() == 1 && !page->busy(); }));
    // The row found at the start is still in use, so a renewed secret changes its value and does
    // not replace the widget.
    EXPECT_EQ(row->value(), QStringLiteral("whsec-renewed"));
    EXPECT_FALSE(pageShows(QStringLiteral("whsec-renewed")));
    tap(row->revealButton());
    EXPECT_EQ(row->valueLabel()->text(), QStringLiteral("whsec-renewed"));
}

TEST_F(BotPageTest, DeletingReloadsAndGoesBackARefusalKeepsThePage)
{
    BotScreen* page = showPage(botsTestBot(7, "gone_bot", "Gone"));
    // The refusal comes first, because a successful delete ends the page and leaves nothing to
    // check.
    refusal = "bot not found";
    tap(page->findChild<ModuleRow*>(QStringLiteral("botDelete")));
    QWidget* card = waitFor(QStringLiteral("botConfirm"));
    ASSERT_NE(card, nullptr);
    EXPECT_NE(card->findChild<QLabel*>(), nullptr);
    answerConfirm(true);
    ASSERT_TRUE(waitUntil([&] { return page->error().has_value(); }));
    EXPECT_EQ(*page->error(), QStringLiteral("bot not found"));
    EXPECT_FALSE(page->busy());
    // The controls rest while the request runs, so they must be given back when it fails, or the
    // second attempt could not be made.
    EXPECT_TRUE(page->findChild<ModuleRow*>(QStringLiteral("botDelete"))->hasTap()) << "controls work again";
    // A refused delete neither reloads the list nor closes the page.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(closes, 0);

    refusal.clear();
    tap(page->findChild<ModuleRow*>(QStringLiteral("botDelete")));
    answerConfirm(true);
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(escapes, 0) << "the page closes itself, not whatever is in front";
    // Both attempts reached the server, but only the accepted one led to a reload.
    EXPECT_EQ(deletes, 2);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace kestu::tests
