// Bots against the local server: a user creates a bot (its credentials once),
// builds it from the business-card template, and its direct chat answers
// "/start", a button's label and an unknown word from that definition; the
// owner's requests are checked, and a rotated token stops verifying at once.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/api_spaces.h"
#include "app/protocol/bot_definition.h"
#include "app/protocol/bot_templates.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Plays the owner of bots against an in-memory server in the same process. Requests go through the
// session's API as Olga, while a listener appends incoming messages to got and the server's own
// lines go to said. A test notes the size of got, sends something, and looks for the bot's message
// past that mark. Helpers such as botOfToken read the server's store directly, to check what the
// API answers do not show. Where another user is needed, a separate ApiService logs in beside
// Olga's session.
class BotsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        // The lines are kept because two tests search them for tokens and keys that must not be
        // logged.
        options.say = [this](const QString& line) { said.append(line); };
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        owner = devserver::createAccount(*server, {QStringLiteral("olga"), QStringLiteral("olga@example.com"),
                                                   QStringLiteral("secret-olga"), QStringLiteral("Olga"), true});
        // Pavel serves as the stranger without rights, as a handle already taken, and as a person
        // to tell from a bot in search.
        devserver::createAccount(*server, {QStringLiteral("pavel"), QStringLiteral("pavel@example.com"),
                                           QStringLiteral("secret-pavel"), QStringLiteral("Pavel"), true});
        await(session().login(QStringLiteral("olga"), QStringLiteral("secret-olga")));
        ASSERT_NE(session().user(), nullptr);
        // Listening starts before any test opens a chat, so a greeting cannot slip past.
        session().api().incomingMessages.listen(&context, [this](const ChatMessage& m) { got.push_back(m); });
    }

    void TearDown() override
    {
        // The session is dropped here, while got and context, which its listener uses, still
        // exist.
        setSession(nullptr);
        ServerConfig::reset();
    }

    // The reason text of a refused task.
    template <class T>
    QString refusal(QCoro::Task<T> task)
    {
        try {
            await(std::move(task));
        } catch (const ApiException& failure) {
            return failure.message();
        }
        // Matches no expected reason, so a request wrongly accepted fails the caller's comparison
        // with a readable text. Exceptions other than ApiException pass through to the test.
        return QStringLiteral("(not refused)");
    }

    // The next message the bot sends into the chat.
    std::optional<ChatMessage> botAnswer(std::uint64_t bot, std::size_t after)
    {
        // Looks by index, not iterator, because got grows and may reallocate while the wait lets
        // messages in. A wait that runs out gives nullopt.
        if (!waitUntil([&] {
                for (std::size_t i = after; i < got.size(); ++i)
                    if (got[i].sender_id() == bot)
                        return true;
                return false;
            }))
            return std::nullopt;
        // Scans from the mark again, so the earliest answer is returned even if several came
        // during the wait.
        for (std::size_t i = after; i < got.size(); ++i)
            if (got[i].sender_id() == bot)
                return got[i];
        return std::nullopt;
    }

    // Keeps the order of the buttons, so comparing the lists checks their order as well.
    static QStringList buttonsOf(const ChatMessage& message)
    {
        QStringList labels;
        for (const std::string& label : message.buttons())
            labels << QString::fromStdString(label);
        return labels;
    }

    TempAppFolder folder;
    QStringList said;
    QObject context;
    // Holds the owner's own messages as well as the bots', in order of arrival; that is why
    // searches also check the sender.
    std::vector<ChatMessage> got;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t owner = 0;
};

TEST_F(BotsEndToEnd, ACardBotAnswersStartItsButtonsAndTheFallback)
{
    ApiService& api = session().api();
    const CreateBotResponse created = await(api::createBot(api, QStringLiteral("shop_helper"), QStringLiteral("Shop")));
    const std::uint64_t bot = created.bot().user().id();
    ASSERT_NE(bot, 0u);
    EXPECT_TRUE(created.bot().user().is_bot());
    EXPECT_FALSE(created.token().empty());
    EXPECT_FALSE(created.manage_key().empty());
    EXPECT_NE(created.token(), created.manage_key());
    // The token is looked up in the server's store; a token that fits no bot gives 0.
    EXPECT_EQ(devserver::botOfToken(server->store(), QString::fromStdString(created.token())), bot);
    // Kept only as hashes: the list never carries them, the log never says them.
    const ListBotsResponse listed = await(api::listBots(api));
    ASSERT_EQ(listed.bots_size(), 1);
    EXPECT_EQ(listed.bots(0).user().username(), "shop_helper");
    EXPECT_EQ(listed.bots(0).players(), 0u);
    // DebugString prints the entry as text, so the search is not tied to one particular field.
    EXPECT_EQ(listed.bots(0).DebugString().find(created.token()), std::string::npos);
    for (const QString& line : said) {
        EXPECT_FALSE(line.contains(QString::fromStdString(created.token())));
        EXPECT_FALSE(line.contains(QString::fromStdString(created.manage_key())));
    }

    const std::string card = templateBot(QStringLiteral("card"), QStringLiteral("Shop"), false).encode();
    const BotSecretResponse built = await(api::updateBot(api, bot, {.builtin = QString::fromStdString(card)}));
    // The definition comes back exactly as it was sent, not encoded anew in another form.
    EXPECT_EQ(built.bot().builtin(), card);
    // A secret is returned when one is rotated; a plain update has none to show.
    EXPECT_TRUE(built.secret().empty());

    // Opening the chat greets once, with the three buttons.
    const Chat chat = await(api::openDirect(api, bot));
    // Searching from 0 finds the greeting whether it arrived before or after the answer to
    // openDirect.
    auto greeting = botAnswer(bot, 0);
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->chat_id(), chat.id());
    EXPECT_EQ(QString::fromStdString(greeting->text()),
              QStringLiteral("Hello! This is Shop. What would you like to know?"));
    EXPECT_EQ(buttonsOf(*greeting), (QStringList{"Prices", "Address", "Contacts"}));

    struct Case {
        const char* said;
        QString reply;
        QStringList buttons;
    };
    // Spaces around a word, a leading slash and letter case do not matter: " /PRICES " gets the
    // answer of "Prices". "what?" fits no command and gets the fallback, which has no buttons.
    const Case cases[] = {
        {"/start",
         QStringLiteral("Hello! This is Shop. What would you like to know?"),
         {"Prices", "Address", "Contacts"}},
        {"Prices", QString::fromUtf8("Our prices:\n— service 1 — $10\n— service 2 — $15"), {"Menu"}},
        {" /PRICES ", QString::fromUtf8("Our prices:\n— service 1 — $10\n— service 2 — $15"), {"Menu"}},
        {"what?", QStringLiteral("Pick what you need with the buttons below."), {}},
    };
    for (const Case& c : cases) {
        // The mark is taken before sending. Without it, " /PRICES " would pass on the answer
        // already given to "Prices", since both expect the same text.
        const std::size_t before = got.size();
        api::sendMessage(api, chat.id(), QString::fromUtf8(c.said));
        auto answer = botAnswer(bot, before);
        ASSERT_TRUE(answer) << c.said;
        EXPECT_EQ(QString::fromStdString(answer->text()), c.reply) << c.said;
        EXPECT_EQ(buttonsOf(*answer), c.buttons) << c.said;
    }
    // Opening the chat again greets no more; the bot now has one user.
    const std::size_t before = got.size();
    await(api::openDirect(api, bot));
    await(api::listBots(api));  // a round trip: a greeting would have come first
    for (std::size_t i = before; i < got.size(); ++i)
        EXPECT_NE(got[i].sender_id(), bot);
    // One user, although the chat was opened twice and several messages were sent.
    EXPECT_EQ(await(api::listBots(api)).bots(0).players(), 1u);
}

TEST_F(BotsEndToEnd, ADefinedBotGetsNoCannedDemoAnswers)
{
    ApiService& api = session().api();
    const std::uint64_t bot = await(api::createBot(api, QStringLiteral("quiet_bot"), QString())).bot().user().id();
    BotDefinition definition;
    // Route is offered as a button but has no command of its own, and the definition has no
    // fallback text, so the bot has nothing to say to it.
    definition.commands.push_back(BotCommand({QStringLiteral("/start")}, QStringLiteral("Pick"),
                                             {QStringLiteral("Weather"), QStringLiteral("Route")}));
    definition.commands.push_back(BotCommand({QStringLiteral("Weather")}, QStringLiteral("Sunny")));
    await(api::updateBot(api, bot, {.builtin = QString::fromStdString(definition.encode())}));
    const Chat chat = await(api::openDirect(api, bot));
    // The greeting has to be in before the mark is taken, or it would be counted below as an
    // answer.
    ASSERT_TRUE(botAnswer(bot, 0));
    const std::size_t before = got.size();
    api::sendMessage(api, chat.id(), QStringLiteral("Route"));  // a button with no answer, empty fallback
    // Sent after Route on purpose: botAnswer returns the earliest message past the mark, so an
    // answer to Route that came first would be seen instead of "Sunny".
    api::sendMessage(api, chat.id(), QStringLiteral("Weather"));
    auto answer = botAnswer(bot, before);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text(), "Sunny");
    // The demo's canned answers come after a delay; asked at once, they stay away too.
    const auto route = std::find_if(got.begin() + std::ptrdiff_t(before), got.end(),
                                    [](const ChatMessage& m) { return m.text() == "Route"; });
    // Olga's own message must have come back through the listener, because the next call needs it
    // as a full ChatMessage.
    ASSERT_NE(route, got.end());
    // Asks for the canned answer directly with a delay of 0, so the test need not sit out the
    // usual one.
    devserver::answerBotButton(*server, *route, 0);
    // Two round trips with a turn of the event loop between them give zero-delay work time to run
    // and its message time to arrive before the count.
    await(api::listBots(api));
    QTest::qWait(0);
    await(api::listBots(api));
    int fromBot = 0;
    for (std::size_t i = before; i < got.size(); ++i)
        fromBot += got[i].sender_id() == bot ? 1 : 0;
    EXPECT_EQ(fromBot, 1) << "only the runner answered, and Route got nothing";
}

TEST_F(BotsEndToEnd, CreateAndUpdateRefusalsAndTheOwnersRights)
{
    ApiService& api = session().api();
    struct Handle {
        const char* handle;
        bool accepted;
    };
    // Both ends of the length rule are tried: 4 characters refused and 5 accepted, 33 refused and
    // 32 accepted. The other two have a capital letter and a dash.
    const Handle handles[] = {{"abcd", false},
                              {"abcde", true},
                              {"Upper_case", false},
                              {"has-dash", false},
                              {"a23456789012345678901234567890123", false},
                              {"a2345678901234567890123456789012", true}};
    for (const Handle& h : handles) {
        // The task is created once and moved into whichever branch applies, so each handle is
        // requested a single time.
        auto task = api::createBot(api, QString::fromLatin1(h.handle), QStringLiteral("x"));
        if (h.accepted)
            EXPECT_EQ(await(std::move(task)).bot().user().username(), h.handle);
        else
            EXPECT_EQ(refusal(std::move(task)), QStringLiteral("A handle is 5 to 32 characters: a-z, 0-9 and _"))
                << h.handle;
    }
    // The loop above has already created this bot, so the handle is valid but no longer free.
    EXPECT_EQ(refusal(api::createBot(api, QStringLiteral("abcde"), {})), QStringLiteral("This handle is taken"));
    // Pavel is a person, not a bot: both draw on the same set of handles.
    EXPECT_EQ(refusal(api::createBot(api, QStringLiteral("pavel"), {})), QStringLiteral("This handle is taken"));
    // The handle is in order and the name is one character over the limit, so the reason can only
    // concern the name.
    EXPECT_EQ(refusal(api::createBot(api, QStringLiteral("longname"), QString(65, u'n'))),
              QStringLiteral("A name is at most 64 characters"));

    // Either accepted bot will do: both were created with the name "x" and no definition, which
    // later checks rely on.
    const std::uint64_t bot = await(api::listBots(api)).bots(0).user().id();
    const QString webhookRule = QStringLiteral("A webhook address starts with https:// (http:// only on this machine)");
    struct Hook {
        const char* url;
        bool accepted;
    };
    const Hook hooks[] = {{"https://bots.example.com/hook", true},
                          {"http://127.0.0.1:9000/h", true},
                          {"http://localhost/h", true},
                          {"http://[::1]:80/h", true},
                          {"http://bots.example.com/h", false},
                          {"ftp://bots.example.com/h", false},
                          {"https://", false},
                          {"https://user:pw@example.com/", false}};
    for (const Hook& h : hooks) {
        auto task = api::updateBot(api, bot, {.webhookUrl = QString::fromLatin1(h.url)});
        if (h.accepted)
            EXPECT_EQ(await(std::move(task)).bot().webhook_url(), h.url);
        else
            EXPECT_EQ(refusal(std::move(task)), webhookRule) << h.url;
    }
    // Empty texts and false flags leave everything; the clear flag empties the webhook.
    const BotSecretResponse same = await(api::updateBot(api, bot, {}));
    // The four refused addresses came after this one and did not replace it.
    EXPECT_EQ(same.bot().webhook_url(), "http://[::1]:80/h");
    EXPECT_EQ(same.bot().user().name(), "x");
    // Clearing needs its own flag, because an empty webhook text means "leave it as it is".
    EXPECT_TRUE(await(api::updateBot(api, bot, {.clearWebhook = true})).bot().webhook_url().empty());

    // A definition that does not decode, or breaks a rule, is refused with its code.
    BotDefinition noReply;
    // This definition encodes and decodes but has a command without a reply, so it gets past the
    // decoder and fails on the rule.
    noReply.start();
    struct Builtin {
        std::string text;
        const char* code;
    };
    // The first two fail in decoding: one is not JSON, the other is JSON of the wrong shape. The
    // last two decode but break a rule; "/" leaves no word once its slash is ignored.
    const Builtin builtins[] = {
        {"not json", "builtin"},
        {"[1]", "builtin"},
        {noReply.encode(), "reply"},
        {BotDefinition{{BotCommand({QStringLiteral("/")}, QStringLiteral("r"))}, {}}.encode(), "words"}};
    for (const Builtin& b : builtins)
        EXPECT_EQ(refusal(api::updateBot(api, bot, {.builtin = QString::fromStdString(b.text)})),
                  QString::fromLatin1(b.code));
    EXPECT_TRUE(await(api::listBots(api)).bots(0).builtin().empty()) << "nothing refused was stored";
    // The next test rotates token, manage_key and webhook_secret; another name is refused instead
    // of being ignored.
    EXPECT_EQ(refusal(api::updateBot(api, bot, {.rotate = QStringLiteral("password")})),
              QStringLiteral("unknown credential"));

    // Another user sees none of it and may change none of it.
    ApiService other;
    // A second connection for Pavel, while Olga stays signed in on the session. The transport has
    // to be up before the login is sent, and the login's answer supplies the socket value for
    // markHealthy.
    other.connect();
    ASSERT_TRUE(await(other.awaitTransport()));
    other.markHealthy(await(api::login(other, QStringLiteral("pavel"), QStringLiteral("secret-pavel"))).socket);
    EXPECT_EQ(await(api::listBots(other)).bots_size(), 0);
    // A stranger is told that the bot does not exist, not that it belongs to someone else.
    EXPECT_EQ(refusal(api::updateBot(other, bot, {.name = QStringLiteral("mine")})), QStringLiteral("bot not found"));
    EXPECT_EQ(refusal(api::deleteBot(other, bot)), QStringLiteral("bot not found"));
    // Olga's own id is that of a person, so the bot requests cannot be used to change an account,
    // not even one's own.
    EXPECT_EQ(refusal(api::updateBot(api, owner, {.name = QStringLiteral("me")})), QStringLiteral("bot not found"));
}

TEST_F(BotsEndToEnd, RotationRenamingAndDelete)
{
    ApiService& api = session().api();
    const CreateBotResponse created = await(api::createBot(api, QStringLiteral("rotor_bot"), QStringLiteral("Rotor")));
    const std::uint64_t bot = created.bot().user().id();
    const QString oldToken = QString::fromStdString(created.token());
    ASSERT_EQ(devserver::botOfToken(server->store(), oldToken), bot);

    const BotSecretResponse token = await(api::updateBot(api, bot, {.rotate = QStringLiteral("token")}));
    // The new token is taken from this answer; the checks below need it in plain form.
    ASSERT_FALSE(token.secret().empty());
    EXPECT_EQ(devserver::botOfToken(server->store(), oldToken), 0u) << "the old token stops at once";
    EXPECT_EQ(devserver::botOfToken(server->store(), QString::fromStdString(token.secret())), bot);

    const BotSecretResponse key = await(api::updateBot(api, bot, {.rotate = QStringLiteral("manage_key")}));
    EXPECT_FALSE(key.secret().empty());
    // The manage key is no token: it does not resolve to the bot, and rotating it leaves the
    // current token working.
    EXPECT_EQ(devserver::botOfToken(server->store(), QString::fromStdString(key.secret())), 0u);
    EXPECT_EQ(devserver::botOfToken(server->store(), QString::fromStdString(token.secret())), bot);

    // Unlike the token, the webhook secret can be read from the bot's record, so the old and new
    // values are compared there.
    const std::string oldSecret = key.bot().webhook_secret();
    const BotSecretResponse hook = await(api::updateBot(api, bot, {.rotate = QStringLiteral("webhook_secret")}));
    EXPECT_NE(hook.bot().webhook_secret(), oldSecret);
    EXPECT_EQ(hook.bot().webhook_secret(), hook.secret());

    // Spaces at the ends are cut off and the one inside stays: "  Rotor two " becomes "Rotor two".
    const BotSecretResponse renamed = await(api::updateBot(api, bot, {.name = QStringLiteral("  Rotor two ")}));
    EXPECT_EQ(renamed.bot().user().name(), "Rotor two");
    for (const QString& line : said)
        EXPECT_FALSE(line.contains(QString::fromStdString(token.secret())) ||
                     line.contains(QString::fromStdString(hook.secret())));

    const Chat chat = await(api::openDirect(api, bot));
    std::vector<std::uint64_t> gone;
    // Listens before the deletion is requested, so the event cannot be missed.
    api.chatDeleted.listen(&context, [&](const ChatDeleted& deleted) { gone.push_back(deleted.chat_id()); });
    const ListBotsResponse left = await(api::deleteBot(api, bot));
    EXPECT_EQ(left.bots_size(), 0);
    // The event need not have arrived when deleteBot answers, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return !gone.empty(); })) << "the owner's chat with the bot goes at once";
    EXPECT_EQ(gone.front(), chat.id());
    // Deletion must reach everything that leads to the bot: its token, its user row and the
    // opening of a chat.
    EXPECT_EQ(devserver::botOfToken(server->store(), QString::fromStdString(token.secret())), 0u);
    EXPECT_FALSE(devserver::userById(server->store(), bot));
    EXPECT_EQ(refusal(api::openDirect(api, bot)), QStringLiteral("user not found"));
}

TEST_F(BotsEndToEnd, SearchMarksBotsSoTheirChatOpens)
{
    ApiService& api = session().api();
    await(api::createBot(api, QStringLiteral("findable_bot"), QStringLiteral("Findable")));
    const std::vector<SearchResult> found = await(api::search(api, QStringLiteral("@findable_bot")));
    // Other matches may follow; only the first one has to be the exact handle.
    ASSERT_GE(found.size(), 1u);
    EXPECT_EQ(found.front().kind(), "user");
    EXPECT_TRUE(found.front().bot());
    // The same kind of query for a person, so the flag is shown to tell the two apart and not to
    // be set on every user.
    const std::vector<SearchResult> person = await(api::search(api, QStringLiteral("@pavel")));
    ASSERT_GE(person.size(), 1u);
    EXPECT_FALSE(person.front().bot());
}

TEST_F(BotsEndToEnd, TheDemoWorldSeedsThreeBotsOfTheFirstAccount)
{
    // Alice is created after Olga and Pavel, yet the bots are expected under her.
    devserver::createAccount(*server, {QStringLiteral("alice"), QStringLiteral("alice@example.com"),
                                       QStringLiteral("secret-alice"), QStringLiteral("Alice"), true});
    devserver::seedDemoBotsOnce(*server);
    devserver::seedDemoBotsOnce(*server);  // once only
    ApiService alice;
    alice.connect();
    ASSERT_TRUE(await(alice.awaitTransport()));
    alice.markHealthy(await(api::login(alice, QStringLiteral("alice"), QStringLiteral("secret-alice"))).socket);
    const ListBotsResponse bots = await(api::listBots(alice));
    // The second seeding must add nothing. The order is fixed as well: first a bot with a
    // definition, then one with a webhook, then one with neither and without a name.
    ASSERT_EQ(bots.bots_size(), 3);
    EXPECT_FALSE(bots.bots(0).builtin().empty());
    EXPECT_TRUE(bots.bots(0).webhook_url().empty());
    EXPECT_FALSE(bots.bots(1).webhook_url().empty());
    EXPECT_TRUE(bots.bots(2).webhook_url().empty());
    EXPECT_TRUE(bots.bots(2).builtin().empty());
    EXPECT_TRUE(bots.bots(2).user().name().empty());

    // A list of its own, because got hears only Olga's session.
    std::vector<ChatMessage> heard;
    QObject listener;
    alice.incomingMessages.listen(&listener, [&](const ChatMessage& m) { heard.push_back(m); });
    const std::uint64_t card = bots.bots(0).user().id();
    const Chat chat = await(api::openDirect(alice, card));
    ASSERT_TRUE(waitUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.front().sender_id(), card);
    EXPECT_EQ(heard.front().buttons_size(), 3);
    api::sendMessage(alice, chat.id(), QStringLiteral("Contacts"));
    // Three messages are the greeting, Alice's own "Contacts" and the answer. Without the count
    // the greeting, also from the bot, would end the wait at once.
    ASSERT_TRUE(waitUntil([&] { return heard.size() >= 3 && heard.back().sender_id() == card; }));
    EXPECT_EQ(heard.back().text(), "Phone: +1 000 000 0000");
}

}  // namespace
}  // namespace kestu::tests
