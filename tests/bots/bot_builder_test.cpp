// The template picker and the builder against the fake server: blocks from
// a definition, edits, the rules before saving, Save and Saved, Try it, and
// fields that keep their text and cursor while other answers come and go.
#include <gtest/gtest.h>

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "app/core/app_events.h"
#include "app/core/locale.h"
#include "app/protocol/bot_templates.h"
#include "app/screens/bots/bot_builder.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/settings_controls.h"
#include "tests/bots/bots_test_support.h"

namespace kestu::tests {
namespace {

// Runs the builder screen against a scripted update handler. The flags below choose how the server
// and the reload after a save behave, and may be changed between two saves of one page.
class BotBuilderTest : public BotsFixture {
protected:
    void SetUp() override
    {
        BotsFixture::SetUp();
        server.on(Envelope::kUpdateBotRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // The request is recorded before any outcome is chosen, so updates also counts stalled
            // and refused ones. Stalling wins over a refusal, and a refusal over success.
            updates.push_back(request.update_bot_request());
            if (stallUpdate) {
                held = request;
                return std::nullopt;
            }
            Envelope reply;
            if (!refusal.empty()) {
                reply.mutable_error()->set_reason(refusal);
                return reply;
            }
            BotInfo bot = botsTestBot(50, "built_bot", "Built");
            // The answer carries back the definition it was sent, as a server that stored it
            // would.
            bot.set_builtin(request.update_bot_request().builtin());
            *reply.mutable_bot_secret_response()->mutable_bot() = bot;
            return reply;
        });
        openEntityRequests().listen(&window, [this](const EntityRequest& asked) { entities.push_back(asked); });
    }

    // The two arguments give two starting states. A builtin is what the server already has, so the
    // page opens clean; a start definition is not on the server yet, so the page opens with
    // unsaved changes.
    BotBuilderScreen* showBuilder(const std::string& builtin, std::optional<BotDefinition> start = std::nullopt)
    {
        auto* page = new BotBuilderScreen(botsTestBot(50, "built_bot", "Built", "", builtin), std::move(start),
                                          [this]() -> QCoro::Task<void> {
                                              // Counted before the throw, so saves tells how often
                                              // the reload was asked for, including a reload that
                                              // fails.
                                              ++saves;
                                              if (failReload)
                                                  throw ApiException(QStringLiteral("list unavailable"));
                                              co_return;
                                          });
        showIn(page);
        return page;
    }

    // Gives null when the button exists but is hidden, so null means that the page offers nothing
    // to save. Visibility is asked relative to the page, which leaves out whether the window
    // itself is on screen.
    Pressable* saveButton(BotBuilderScreen* page) const
    {
        auto* save = page->findChild<Pressable*>(QStringLiteral("builderSave"));
        return save && save->isVisibleTo(page) ? save : nullptr;
    }

    // For tasks that finish without further input. One that waits for the prompt or for a stalled
    // answer is started with runLogged instead, so the test can go on and supply what it waits
    // for.
    void runToEnd(QCoro::Task<void> task) { await(std::move(task)); }

    // Answers the text prompt over the window with `text`.
    void answerPrompt(const QString& text)
    {
        // The prompt appears some time after the task was started, so it is waited for.
        QWidget* prompt = waitFor(QStringLiteral("askText"));
        ASSERT_NE(prompt, nullptr);
        auto* field = prompt->findChild<InsetField*>(QStringLiteral("askTextField"));
        field->setText(text);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        // Waits until the prompt is gone; the next call would otherwise find the old one by the
        // same name and type into it.
        waitUntil([&] { return window.findChild<QWidget*>(QStringLiteral("askText")) == nullptr; });
    }

    std::vector<UpdateBotRequest> updates;
    std::vector<EntityRequest> entities;
    // The reason sent back with an error; while it is empty, updates are accepted.
    std::string refusal;
    // The last request left unanswered by stallUpdate, kept so that a test can reply to it later.
    std::optional<Envelope> held;
    bool stallUpdate = false;
    bool failReload = false;
    int saves = 0;
};

TEST_F(BotBuilderTest, AnUnreadableDefinitionOpensAsOneEmptyStartAndIsNotSentBroken)
{
    // No text at all, an object cut short and arrays that never close: each has to lead to the
    // same start block.
    for (const std::string& builtin : {std::string(), std::string("{broken"), std::string("[[[[")}) {
        BotBuilderScreen* page = showBuilder(builtin);
        ASSERT_EQ(page->definition().commands.size(), 1u);
        EXPECT_EQ(page->definition().commands.front().words, QStringList{QStringLiteral("/start")});
        EXPECT_FALSE(page->dirty());
        EXPECT_EQ(saveButton(page), nullptr) << "Saved shows until the first edit";
        auto* saved = page->findChild<Pressable*>(QStringLiteral("builderSaved"));
        EXPECT_TRUE(saved->isVisibleTo(page));
        // Saved is a status without an action, so it takes no tap.
        EXPECT_FALSE(saved->hasTap());

        auto* fallback = qobject_cast<QPlainTextEdit*>(page->fallbackEditor());
        // Typing in the fallback makes the page unsaved but leaves the start answer without text,
        // so save stops at the page's own rule and no request goes out.
        QTest::keyClicks(fallback, QStringLiteral("x"));
        ASSERT_NE(saveButton(page), nullptr);
        runToEnd(page->save());
        ASSERT_TRUE(page->error().has_value());
        EXPECT_EQ(*page->error(), QStringLiteral("Every answer needs some text"));
        EXPECT_TRUE(updates.empty());
        QTest::keyClicks(fallback, QStringLiteral("y"));
        EXPECT_FALSE(page->error()) << "the problem line stays until the next edit";
        delete page;
    }
}

TEST_F(BotBuilderTest, ATemplateIsUnsavedAndSavingSendsOnlyTheDefinition)
{
    const BotDefinition card = templateBot(QStringLiteral("card"), QStringLiteral("Built"), false);
    BotBuilderScreen* page = showBuilder({}, card);
    EXPECT_TRUE(page->dirty());
    ASSERT_NE(saveButton(page), nullptr);
    tap(saveButton(page));
    // The answer and the reload come after the tap, so the test waits until the page is both saved
    // and idle before it reads anything.
    ASSERT_TRUE(waitUntil([&] { return !page->dirty() && !page->busy(); }));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].builtin(), card.encode());
    // Empty name, address and rotate fields ask for no change, so saving from the builder leaves
    // the rest of the bot alone.
    EXPECT_TRUE(updates[0].name().empty());
    EXPECT_TRUE(updates[0].webhook_url().empty());
    EXPECT_FALSE(updates[0].clear_webhook());
    EXPECT_TRUE(updates[0].rotate().empty());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(toastText(), QStringLiteral("Saved"));
    EXPECT_EQ(saveButton(page), nullptr);
}

TEST_F(BotBuilderTest, WhileSavingTheAddActionsRestAndEditsStayUnsaved)
{
    BotBuilderScreen* page = showBuilder({}, templateBot(QStringLiteral("faq"), QStringLiteral("B"), false));
    stallUpdate = true;
    // Started without waiting for its end: the server never answers here, so the page stays busy
    // for all the checks that follow.
    runLogged(page->save(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return page->busy(); }));
    EXPECT_FALSE(page->findChild<Pressable*>(QStringLiteral("addCommand"))->hasTap());
    EXPECT_FALSE(page->findChild<Pressable*>(QStringLiteral("builderTry"))->hasTap());
    for (Pressable* chip : page->findChildren<Pressable*>(QStringLiteral("addButtonChip")))
        EXPECT_FALSE(chip->hasTap());
    for (Pressable* chip : page->findChildren<Pressable*>(QStringLiteral("buttonChip")))
        EXPECT_TRUE(chip->hasTap()) << "button chips stay usable";
    // Save stays visible while busy but takes no second tap. A hidden button would make saveButton
    // return null.
    EXPECT_EQ(saveButton(page)->hasTap(), false);
}

TEST_F(BotBuilderTest, WordsSplitAtCommasAndRepliesStayAsTyped)
{
    BotDefinition definition = templateBot(QStringLiteral("card"), QStringLiteral("B"), false);
    BotBuilderScreen* page = showBuilder({}, definition);
    // Points into the page's own definition, so the words and the reply read through it later show
    // what typing has changed.
    const BotCommand* prices = page->definition().commandFor(QStringLiteral("Prices"));
    ASSERT_NE(prices, nullptr);
    auto* words = qobject_cast<QLineEdit*>(page->wordsEditor(prices));
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->text(), QStringLiteral("Prices"));
    EXPECT_EQ(page->wordsEditor(&page->definition().commands.front()), nullptr) << "the start has no words field";
    words->selectAll();
    // Splitting at commas gives " Menu ", " ", " Prices " and an empty end. Each part is trimmed
    // and blank ones are dropped, which leaves Menu and Prices.
    QTest::keyClicks(words, QStringLiteral(" Menu , , Prices ,"));
    EXPECT_EQ(prices->words, (QStringList{"Menu", "Prices"}));

    auto* reply = qobject_cast<QPlainTextEdit*>(page->replyEditor(prices));
    reply->selectAll();
    QTest::keyClicks(reply, QStringLiteral("  spaced  "));
    // Unlike words, a reply keeps its outer spaces, since they are part of the text a user will
    // read.
    EXPECT_EQ(prices->reply, QStringLiteral("  spaced  "));
}

TEST_F(BotBuilderTest, FieldsKeepTextAndCursorWhenAnswersBeforeThemGo)
{
    BotBuilderScreen* page = showBuilder({}, templateBot(QStringLiteral("card"), QStringLiteral("B"), false));
    auto it = page->definition().commands.begin();
    // Both addresses are taken before the deletion and fourth is used after it. Editors are looked
    // up by the address of their command, so removing one command must not move the others.
    const BotCommand* second = &*std::next(it);
    const BotCommand* fourth = &*std::next(it, 3);
    auto* reply = qobject_cast<QPlainTextEdit*>(page->replyEditor(fourth));
    reply->setFocus();
    QTextCursor cursor = reply->textCursor();
    // A position inside the text tells a kept editor from a rebuilt one. textCursor returns a
    // copy, so the change takes effect only through setTextCursor.
    cursor.setPosition(3);
    reply->setTextCursor(cursor);
    // The template has four answers; taking out the second leaves three and moves the fourth one
    // place up.
    page->deleteCommand(const_cast<BotCommand*>(second));
    FakeClock::settle();
    EXPECT_EQ(page->definition().commands.size(), 3u);
    EXPECT_EQ(page->replyEditor(fourth), reply) << "the same editor";
    EXPECT_EQ(reply->textCursor().position(), 3);
    EXPECT_EQ(reply->toPlainText(), QStringLiteral("Phone: +1 000 000 0000"));
    EXPECT_TRUE(page->dirty());
}

TEST_F(BotBuilderTest, AddingAnswersAndButtons)
{
    BotDefinition definition;
    definition.commands.push_back(BotCommand({QStringLiteral("/start")}, QStringLiteral("Hi")));
    definition.commands.push_back(BotCommand({QStringLiteral("/prices")}, QStringLiteral("P")));
    // Passed as the stored definition and not as a template, so the page opens clean and a later
    // dirty state comes from the actions below.
    BotBuilderScreen* page = showBuilder(definition.encode());
    EXPECT_FALSE(page->dirty());

    // A word another answer already has adds nothing, but counts as a change.
    runLogged(page->addCommand(), QStringLiteral("test"));
    // The comparison ignores case and the leading slash, so PRICES meets /prices and the count
    // stays at two.
    answerPrompt(QStringLiteral("PRICES"));
    ASSERT_TRUE(waitUntil([&] { return page->dirty(); }));
    EXPECT_EQ(page->definition().commands.size(), 2u);

    // The page hands out a read-only view, while its editing methods take a mutable pointer to the
    // same command.
    BotCommand* start = const_cast<BotCommand*>(&page->definition().commands.front());
    runLogged(page->addButton(start), QStringLiteral("test"));
    answerPrompt(QStringLiteral("Address"));
    ASSERT_TRUE(waitUntil([&] { return start->buttons.size() == 1; }));
    ASSERT_EQ(page->definition().commands.size(), 3u);
    // A button needs an answer to lead to. No answer is called Address, so the page appends one
    // with that word and no reply, going from two answers to three.
    EXPECT_EQ(page->definition().commands.back(), BotCommand({QStringLiteral("Address")}));
    EXPECT_NE(page->replyEditor(&page->definition().commands.back()), nullptr) << "a block for the new answer";

    // Removing the chip keeps the answer.
    page->removeButton(start, 0);
    EXPECT_TRUE(start->buttons.isEmpty());
    EXPECT_EQ(page->definition().commands.size(), 3u);

    // Seven buttons take an eighth; eight show the rule and ask nothing.
    for (int i = 0; i < 7; ++i)
        start->buttons << QStringLiteral("b%1").arg(i);
    runLogged(page->addButton(start), QStringLiteral("test"));
    answerPrompt(QStringLiteral("Prices"));
    ASSERT_TRUE(waitUntil([&] { return start->buttons.size() == 8; }));
    EXPECT_EQ(page->definition().commands.size(), 3u) << "Prices had an answer";
    // With eight buttons the call ends at the rule and opens no prompt, so it can be run to its
    // end here.
    runToEnd(page->addButton(start));
    ASSERT_TRUE(page->error().has_value());
    EXPECT_EQ(*page->error(), QStringLiteral("An answer has at most 8 buttons"));
    // Gives a prompt that should not come the time to appear before its absence is checked.
    QTest::qWait(20);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("askText")), nullptr);
}

TEST_F(BotBuilderTest, FiftyOneAnswersAreNotSent)
{
    // The blank template already holds an answer, so fifty more make 51, one above the limit.
    BotDefinition many = templateBot({}, QStringLiteral("B"), false);
    for (int i = 0; i < 50; ++i)
        many.commands.push_back(BotCommand({QStringLiteral("w%1").arg(i)}, QStringLiteral("r")));
    BotBuilderScreen* page = showBuilder({}, many);
    runToEnd(page->save());
    ASSERT_TRUE(page->error().has_value());
    EXPECT_EQ(*page->error(), QStringLiteral("A bot has at most 50 answers"));
    EXPECT_TRUE(updates.empty());
}

TEST_F(BotBuilderTest, TryItSavesFirstAndOpensOnlyWhatWasSaved)
{
    // Given as the stored definition, so nothing is unsaved and tryIt opens the chat without
    // sending an update.
    BotBuilderScreen* page = showBuilder(templateBot(QStringLiteral("pet"), QStringLiteral("B"), false).encode());
    runToEnd(page->tryIt());
    ASSERT_TRUE(waitUntil([&] { return entities.size() == 1; }));
    EXPECT_EQ(entities[0].kind, QStringLiteral("user"));
    EXPECT_EQ(entities[0].id, 50u);
    EXPECT_TRUE(updates.empty()) << "nothing was unsaved";

    auto* reply = qobject_cast<QPlainTextEdit*>(page->replyEditor(&page->definition().commands.front()));
    // Emptying the start reply makes the page both unsaved and invalid. The save inside tryIt then
    // fails at the rule, and the chat is not opened.
    reply->selectAll();
    QTest::keyClick(reply, Qt::Key_Delete);
    runToEnd(page->tryIt());
    QTest::qWait(20);
    EXPECT_EQ(entities.size(), 1u) << "a problem opens nothing";
    EXPECT_EQ(*page->error(), QStringLiteral("Every answer needs some text"));

    QTest::keyClicks(reply, QStringLiteral("Back"));
    runToEnd(page->tryIt());
    ASSERT_TRUE(waitUntil([&] { return entities.size() == 2; }));
    // One update in total: the attempt that failed the rule sent nothing, and only the repaired
    // text went out.
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_FALSE(page->dirty());
}

TEST_F(BotBuilderTest, ARefusedSaveStaysUnsavedAFailedReloadAfterASaveCountsAsSaved)
{
    BotBuilderScreen* page = showBuilder({}, templateBot(QStringLiteral("promo"), QStringLiteral("B"), false));
    refusal = "builtin";
    runToEnd(page->save());
    // The server's reason is shown word for word.
    EXPECT_EQ(*page->error(), QStringLiteral("builtin"));
    EXPECT_TRUE(page->dirty());
    EXPECT_NE(saveButton(page), nullptr);
    EXPECT_TRUE(saveButton(page)->hasTap());
    // The list is reloaded only after an accepted save, so a refusal must not reach the callback.
    EXPECT_EQ(saves, 0);

    refusal.clear();
    failReload = true;
    runToEnd(page->save());
    // Two, because the refused request was recorded as well.
    EXPECT_EQ(updates.size(), 2u);
    EXPECT_FALSE(page->dirty()) << "the server has the definition";
    EXPECT_EQ(saveButton(page), nullptr);
    ASSERT_TRUE(page->error().has_value());
    // The two outcomes are kept apart: the definition counts as saved, while the failed reload
    // still shows its error line.
    EXPECT_EQ(*page->error(), QStringLiteral("list unavailable"));
}

TEST_F(BotBuilderTest, AnEditWhileSavingIsNotMarkedSaved)
{
    BotBuilderScreen* page = showBuilder({}, templateBot(QStringLiteral("promo"), QStringLiteral("B"), false));
    stallUpdate = true;
    runLogged(page->save(), QStringLiteral("test"));
    // Waits until the request has left the page, so the key typed next cannot be part of what was
    // sent.
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    QTest::keyClicks(qobject_cast<QPlainTextEdit*>(page->fallbackEditor()), QStringLiteral("!"));
    Envelope reply;
    *reply.mutable_bot_secret_response()->mutable_bot() = botsTestBot(50, "built_bot", "Built");
    server.reply(*held, reply);
    ASSERT_TRUE(waitUntil([&] { return !page->busy(); }));
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(page->dirty()) << "the edit made during the save is not on the server";
    EXPECT_NE(saveButton(page), nullptr);
}

class BotPickerTest : public BotsFixture {
protected:
    // The locale is shared by the process and the test below sets it to Russian, so the override
    // is dropped before the base fixture is taken down.
    void TearDown() override
    {
        setLocale(std::nullopt);
        BotsFixture::TearDown();
    }
};

TEST_F(BotPickerTest, ColumnsByWindowWidthSoonTilesDoNothingAndRussianTemplates)
{
    std::vector<BotDefinition> picked;
    auto* picker = new BotTemplatePicker(QStringLiteral("Bella"), [&](BotDefinition d) { picked.push_back(d); });
    showIn(picker);
    // 700 and 701 are the two sides of the limit between two and three columns. The widths are
    // ordered so that each step changes the count (3, 2, 3, 2); a layout left over from the step
    // before can never pass.
    for (const auto& [width, columns] : {std::pair{701, 3}, std::pair{700, 2}, std::pair{1400, 3}, std::pair{420, 2}}) {
        window.resize(width, 800);
        // columns is a structured binding, which a default reference capture does not cover in
        // C++17, so it is copied into the lambda by name.
        ASSERT_TRUE(waitUntil([&, columns = columns] { return picker->columns() == columns; })) << width;
    }
    QWidget* booking = picker->findChild<QWidget*>(QStringLiteral("template:booking"));
    ASSERT_NE(booking, nullptr);
    // This tile is a plain widget and not a Pressable, so the click is sent to it directly and
    // must pick nothing.
    EXPECT_EQ(qobject_cast<Pressable*>(booking), nullptr);
    QTest::mouseClick(booking, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_TRUE(picked.empty());

    tap(picker->findChild<Pressable*>(QStringLiteral("template:card")));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], templateBot(QStringLiteral("card"), QStringLiteral("Bella"), false));

    // The language changes while the picker is already open. A template is made in the language of
    // the moment it is tapped, so the same picker now hands out Russian ones.
    setLocale(Locale{QStringLiteral("ru"), {}, {}});
    EXPECT_TRUE(botTemplatesInRussian());
    tap(picker->findChild<Pressable*>(QStringLiteral("template:pet")));
    tap(picker->findChild<Pressable*>(QStringLiteral("templateBlank")));
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ(picked[1], templateBot(QStringLiteral("pet"), QStringLiteral("Bella"), true));
    EXPECT_EQ(picked[2], templateBot({}, QStringLiteral("Bella"), true));
}

}  // namespace
}  // namespace kestu::tests
