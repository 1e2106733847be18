/*
 * Checks how a bot definition is read from JSON, written back, searched by word, tested against
 * its limits and built from templates. Reading has two outcomes: a text with a broken structure
 * gives the empty definition as a whole, while absent members and scalars of another type are
 * tolerated. Writing has one fixed form, so texts in that form survive a round trip byte for byte.
 * Lookup, start() and addButton() compare words in normalised form, and the templates are held to
 * the same rules that problem() applies to other definitions.
 */
#include <gtest/gtest.h>

#include "app/protocol/bot_definition.h"
#include "app/protocol/bot_templates.h"

namespace kestu {
namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// Turns the optional problem into an optional word, so a test can compare with std::nullopt or
// "reply" directly and a failure prints something readable.
std::optional<std::string> problemWord(const BotDefinition& definition)
{
    const auto problem = definition.problem();
    if (!problem)
        return std::nullopt;
    return std::string(botProblemWord(*problem));
}

TEST(BotDefinitionReading, MalformedTextsGiveTheEmptyDefinition)
{
    // One bad part discards everything: the list that ends in 7 starts with a valid command, and
    // even that is not kept. The last text is complete but for its closing brace.
    const char* const broken[] = {
        "",
        "   \n\t ",
        "[]",
        "5",
        "not json",
        R"({"commands":"start"})",
        R"({"commands":[{"words":["a"],"reply":"x"},7]})",
        R"({"commands":[{"words":"a","reply":"x"}]})",
        R"({"commands":[{"words":["a"],"reply":"x","buttons":{}}]})",
        R"({"commands":[{"words":["a"],"reply":"x"}],"fallback":"y")",
    };
    for (const char* text : broken)
        EXPECT_EQ(BotDefinition::decode(std::string_view(text)), BotDefinition{}) << text;
}

TEST(BotDefinitionReading, NestingPastTheCapGivesTheEmptyDefinition)
{
    // The 5000 opening brackets are all closed again, so the text is well-formed JSON and only its
    // depth can cause the refusal. The valid reply and fallback around them are dropped too.
    std::string deep = R"({"commands":[{"words":[)";
    for (int i = 0; i < 5000; ++i)
        deep += '[';
    for (int i = 0; i < 5000; ++i)
        deep += ']';
    deep += R"(],"reply":"x"}],"fallback":"f"})";
    EXPECT_EQ(BotDefinition::decode(std::string_view(deep)), BotDefinition{});
    // A modest nested value inside words is kept as its text.
    const BotDefinition shallow =
        BotDefinition::decode(std::string_view(R"({"commands":[{"words":[[1,{"a":2}]],"reply":"x"}]})"));
    ASSERT_EQ(shallow.commands.size(), 1u);
    EXPECT_EQ(shallow.commands.front().words, QStringList{QStringLiteral(R"([1,{"a":2}])")});
}

TEST(BotDefinitionReading, LenientMembersAndScalarsAsText)
{
    struct Case {
        const char* text;
        BotDefinition expected;
    };
    // Null is read in two ways. As a whole member (commands, reply, buttons, fallback) it counts
    // as absent, but as an entry of the words list it becomes the text "null". Numbers and
    // booleans turn into their JSON text, so 2.5 becomes "2.5". A command without words is still
    // kept, with an empty list.
    const Case cases[] = {
        {"{}", BotDefinition{}},
        {R"({"commands":null,"fallback":null,"other":[1]})", BotDefinition{}},
        {R"({"commands":[{"words":["Hi"]}],"fallback":5})",
         BotDefinition{{BotCommand(QStringList{QStringLiteral("Hi")})}, QStringLiteral("5")}},
        {R"({"commands":[{"words":[null,true,2.5,"x"],"reply":12,"buttons":null}]})",
         BotDefinition{
             {BotCommand({QStringLiteral("null"), QStringLiteral("true"), QStringLiteral("2.5"), QStringLiteral("x")},
                         QStringLiteral("12"))},
             {}}},
        {R"({"commands":[{"reply":null,"buttons":[false]}],"fallback":"ok"})",
         BotDefinition{{BotCommand({}, {}, {QStringLiteral("false")})}, QStringLiteral("ok")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BotDefinition::decode(std::string_view(c.text)), c.expected) << c.text;
    // Both keys are written even when there is nothing in them.
    EXPECT_EQ(BotDefinition{}.encode(), R"({"commands":[],"fallback":""})");
}

TEST(BotDefinitionWriting, ByteExactRoundTrips)
{
    const char* const texts[] = {
        R"({"commands":[],"fallback":""})",
        R"({"commands":[{"words":["/start","Меню"],"reply":"Здравствуйте! 🐾 «ёлка»","buttons":["Цены"]}],"fallback":"Ё"})",
        R"({"commands":[{"words":["say \"hi\"","back\\slash","a/b"],"reply":"line\nnext\ttab\u0001\u001f","buttons":[]}],"fallback":"👍🏽 ⚽"})",
        R"({"commands":[{"words":[],"reply":"","buttons":["","",""]}],"fallback":"x"})",
    };
    for (const char* text : texts) {
        const BotDefinition read = BotDefinition::decode(std::string_view(text));
        EXPECT_EQ(read.encode(), text);
        EXPECT_EQ(BotDefinition::decode(read.encode()), read);
    }
    // Key order on writing is fixed, whatever the order read.
    const BotDefinition reordered = BotDefinition::decode(
        std::string_view(R"({"fallback":"f","commands":[{"buttons":["b"],"reply":"r","words":["w"]}]})"));
    EXPECT_EQ(reordered.encode(), R"({"commands":[{"words":["w"],"reply":"r","buttons":["b"]}],"fallback":"f"})");
    // The card template written: its start command first, its fallback last.
    const std::string card = templateBot(QStringLiteral("card"), QStringLiteral("Bella"), false).encode();
    // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
    EXPECT_EQ(card.rfind(R"({"commands":[{"words":["/start","Menu"],"reply":"Hello! This is Bella.)", 0), 0u);
    EXPECT_TRUE(card.ends_with(R"(],"fallback":"Pick what you need with the buttons below."})"));
    EXPECT_NE(card.find(R"({"words":["Prices"],"reply":"Our prices:\n— service 1)"), std::string::npos);
}

TEST(BotDefinitionWords, NormAndLookup)
{
    struct Case {
        const char* text;
        const char* normal;
    };
    // The steps are: trim, drop one run of leading slashes, trim again, then lower the case. " / /
    // " becomes "/ /", then " /", then "/". The second slash stays because slashes are dropped
    // only once.
    const Case cases[] = {
        {"  /Start ", "start"}, {"///  Menu", "menu"}, {"/ /x", "/x"}, {" / / ", "/"}, {"//", ""}, {"   ", ""},
        {"ЦЕНЫ", "цены"},       {"ÉCOLE", "école"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(norm(u8(c.text)), u8(c.normal)) << c.text;

    BotDefinition definition;
    definition.commands = {BotCommand({QStringLiteral("Menu")}, QStringLiteral("a")),
                           BotCommand({QStringLiteral("/Prices")}, QStringLiteral("b")),
                           BotCommand({QStringLiteral("PRICES")}, QStringLiteral("c"))};
    // The lookup agrees with norm for letters whose lower case is longer,
    // outside the basic plane, and Greek capitals.
    for (const char* word : {"İSTANBUL", "𐐀BC", "ΟΔΟΣ", "STRASSE", "Ǆ", "/ŁÓDŹ "}) {
        BotDefinition one;
        one.commands.push_back(BotCommand({u8(word)}, QStringLiteral("r")));
        EXPECT_NE(one.commandFor(norm(u8(word))), nullptr) << word;
        // The lookup normalises the word it is given, so raw and normalised spellings both find
        // the command. The added x below shows that the whole word has to match and not just its
        // beginning.
        EXPECT_NE(one.commandFor(u8(word)), nullptr) << word;
        EXPECT_EQ(one.commandFor(u8(word) + QStringLiteral("x")), nullptr) << word;
    }
    // The lower case of this letter is an i followed by a combining dot, two code units for one. A
    // comparison that first checks the lengths of the raw words would go wrong here.
    EXPECT_EQ(norm(u8("İ")).size(), 2);
    // Both "/Prices" and "PRICES" normalise to "prices"; the earlier command wins, hence reply b.
    const BotCommand* found = definition.commandFor(QStringLiteral("prices"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->reply, QStringLiteral("b"));
    EXPECT_EQ(definition.commandFor(QStringLiteral("nobody")), nullptr);
}

TEST(BotDefinitionWords, StartFindsOrInserts)
{
    BotDefinition empty;
    EXPECT_EQ(problemWord(empty), std::nullopt);
    // A definition without commands has no problem, but start() changes it: the inserted command
    // has a blank reply, which problem() then reports. Calling start() just to look is therefore
    // not harmless to the result.
    BotCommand& inserted = empty.start();
    EXPECT_EQ(inserted.words, QStringList{QStringLiteral("/start")});
    EXPECT_EQ(empty.commands.size(), 1u);
    EXPECT_EQ(problemWord(empty), "reply");

    BotDefinition third;
    third.commands = {BotCommand({QStringLiteral("a")}), BotCommand({QStringLiteral("b")}),
                      BotCommand({QStringLiteral("/START")}, QStringLiteral("go"))};
    // The existing command is found whatever its case and stays where it is, here in third place;
    // nothing is inserted or moved to the front.
    EXPECT_EQ(&third.start(), &third.commands.back());
    EXPECT_EQ(third.commands.size(), 3u);
}

TEST(BotDefinitionWords, AddButtonAddsAnAnswerOnlyWhenNoneAnswers)
{
    BotDefinition definition;
    definition.commands = {BotCommand({QStringLiteral("/start")}, QStringLiteral("hi")),
                           BotCommand({QStringLiteral("/prices")}, QStringLiteral("p"))};
    // This reference is held while addButton appends to the same list it points into. That works
    // only as long as the container of commands doesn't move its elements when it grows, as a
    // vector may.
    BotCommand& start = definition.commands.front();
    // "/prices" already answers "Prices" once both are normalised, so only the button is added.
    // "Address" below has no answer yet, so a command with that word and an empty reply is
    // appended for it.
    definition.addButton(start, QStringLiteral("Prices"));
    EXPECT_EQ(definition.commands.size(), 2u);
    EXPECT_EQ(start.buttons, QStringList{QStringLiteral("Prices")});
    definition.addButton(start, QStringLiteral("Address"));
    ASSERT_EQ(definition.commands.size(), 3u);
    EXPECT_EQ(definition.commands.back(), BotCommand({QStringLiteral("Address")}));
    EXPECT_EQ(&definition.commands.front(), &start);  // commands keep their identity
}

TEST(BotDefinitionRules, ProblemsInTheirOrder)
{
    const auto fine = [] { return BotCommand({QStringLiteral("w")}, QStringLiteral("r")); };
    const auto withButtons = [&](int count) {
        BotCommand command = fine();
        for (int i = 0; i < count; ++i)
            command.buttons << QStringLiteral("b%1").arg(i);
        return command;
    };
    // Makes a definition of count valid commands, with the first replaced when one is given. They
    // all share the word w, so the case of fifty also shows that repeated words are not reported
    // as a problem.
    const auto many = [&](int count, std::optional<BotCommand> first = std::nullopt) {
        BotDefinition definition;
        for (int i = 0; i < count; ++i)
            definition.commands.push_back(i == 0 && first ? *first : fine());
        return definition;
    };
    struct Case {
        const char* name;
        BotDefinition definition;
        std::optional<std::string> problem;
    };
    // The checks run in the order commands, words, reply, buttons, and the first failure is the
    // one reported. The cases with two faults pin this down: nine buttons without words gives
    // "words", and fifty-one commands with a blank first reply gives "commands". The limits
    // themselves, 50 commands and 8 buttons, are allowed.
    const Case cases[] = {
        {"fifty", many(50), std::nullopt},
        {"fifty-one with a bad first", many(51, BotCommand({QStringLiteral("w")})), "commands"},
        {"slash only", many(1, BotCommand({QStringLiteral("/")}, QStringLiteral("r"))), "words"},
        {"blanks only", many(1, BotCommand({QStringLiteral("  ")}, QStringLiteral("r"))), "words"},
        {"no words", many(1, BotCommand({}, QStringLiteral("r"))), "words"},
        {"blank reply", many(1, BotCommand({QStringLiteral("w")}, QStringLiteral(" \n "))), "reply"},
        {"eight buttons", many(1, withButtons(8)), std::nullopt},
        {"nine buttons", many(1, withButtons(9)), "buttons"},
        {"nine buttons and no words", many(1, BotCommand({}, QStringLiteral("r"), QStringList(9, QStringLiteral("b")))),
         "words"},
        {"nine buttons and no reply",
         many(1, BotCommand({QStringLiteral("w")}, {}, QStringList(9, QStringLiteral("b")))), "reply"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(problemWord(c.definition), c.problem) << c.name;
}

TEST(BotTemplates, EveryTemplatePassesWhateverTheName)
{
    const QString names[] = {QString(), QStringLiteral("Bella"), u8("Бот 🐾 \"q\""), QStringLiteral("   ")};
    // The null id and an unknown one are included because templateBot has to give a usable bot for
    // them as well.
    QStringList ids{QString(), QStringLiteral("unknown")};
    for (const BotTemplate& tile : botTemplates())
        ids << QString::fromLatin1(tile.id);
    for (const QString& id : ids) {
        for (const bool russian : {false, true}) {
            for (const QString& name : names) {
                BotDefinition definition = templateBot(id, name, russian);
                EXPECT_EQ(problemWord(definition), std::nullopt) << id.toStdString();
                ASSERT_FALSE(definition.commands.empty());
                // start() inserts a command when it finds none, so the definition can't be const.
                // Getting the front one back shows that each template begins with its start
                // command.
                EXPECT_EQ(&definition.start(), &definition.commands.front()) << id.toStdString();
            }
        }
    }
}

TEST(BotTemplates, CatalogueTextsAndTheBlankBot)
{
    ASSERT_EQ(botTemplates().size(), 9u);
    int soon = 0;
    for (const BotTemplate& tile : botTemplates()) {
        soon += tile.soon ? 1 : 0;
        EXPECT_FALSE(templateWords(QString::fromLatin1(tile.id), false).first.isEmpty());
        EXPECT_FALSE(templateWords(QString::fromLatin1(tile.id), true).second.isEmpty());
    }
    EXPECT_EQ(soon, 3);
    EXPECT_EQ(templateWords(QStringLiteral("reminder"), false).second, QStringLiteral("\"Time for the dentist\""));
    EXPECT_EQ(templateWords(QStringLiteral("card"), true).first, u8("Визитка"));
    EXPECT_EQ(templateWords(QStringLiteral("nope"), false), (std::pair<QString, QString>{}));

    // Ids that have no commands of their own, known or not, fall back to the same bot: one start
    // command that greets with the name, and an empty fallback.
    for (const char* id : {"booking", "orders", "reminder", "x", ""}) {
        const BotDefinition blank = templateBot(QString::fromLatin1(id), QStringLiteral("Bella"), false);
        EXPECT_EQ(blank,
                  (BotDefinition{{BotCommand({QStringLiteral("/start")}, QStringLiteral("Hi! I am Bella."))}, {}}))
            << id;
    }
    EXPECT_EQ(templateBot({}, QStringLiteral("Белла"), true).commands.front().reply, u8("Привет! Я Белла."));
    EXPECT_EQ(templateBot(QStringLiteral("card"), QStringLiteral("Bella"), false).commands.front().reply,
              QStringLiteral("Hello! This is Bella. What would you like to know?"));
    EXPECT_EQ(templateBot(QStringLiteral("pet"), QStringLiteral("Bella"), false).commands.front().reply,
              u8("Hi! I am Bella 🐾 I am a little hungry…"));
    EXPECT_EQ(templateBot(QStringLiteral("faq"), QStringLiteral("Bella"), true).fallback,
              u8("Такого вопроса я не знаю. Нажмите «Вопросы»."));
}

TEST(BotTemplates, EveryCallGivesIndependentLists)
{
    BotDefinition one = templateBot(QStringLiteral("pet"), QStringLiteral("P"), false);
    const BotDefinition two = templateBot(QStringLiteral("pet"), QStringLiteral("P"), false);
    // No command answers "Sleep" yet, so this adds a button, 3 to 4, and a command. Had the two
    // bots shared their lists, the second would show 4 buttons as well.
    one.addButton(one.commands.front(), QStringLiteral("Sleep"));
    EXPECT_EQ(one.commands.front().buttons.size(), 4);
    EXPECT_EQ(two.commands.front().buttons.size(), 3);
    EXPECT_EQ(std::next(one.commands.begin())->buttons.size(), 3);  // the other commands keep theirs
    EXPECT_EQ(one.commands.size(), two.commands.size() + 1);
}

}  // namespace
}  // namespace kestu
