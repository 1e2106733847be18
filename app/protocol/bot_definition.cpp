/*
 * Reads a bot's definition from JSON, writes it back, and finds the command that answers a text.
 * Decoding is all or nothing: text of the wrong shape gives an empty definition, not a partial
 * one. Words are compared in a normal form without outer blanks, leading slashes or case, and
 * lookup, the start command and button handling all rely on that same form. The editing methods
 * change the command list in place, and problem() checks the result against the limits.
 */
#include "app/protocol/bot_definition.h"
#include "app/protocol/json_text.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace kestu {

namespace {

using BotJson = nlohmann::ordered_json;

// Real definitions nest four deep; a text past this is refused unread.
constexpr int kBotJsonDepthCap = 32;

QString botJsonText(const BotJson& value)
{
    // A string is taken without its quotes; other values become their JSON text, so 5 reads as "5"
    // and true as "true".
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(dumpJson(value, -1, ' ', false, BotJson::error_handler_t::replace));
}

// Absent or null: empty; an array: each element as text; anything else fails.
bool botJsonTexts(const BotJson& object, const char* key, QStringList& out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_array())
        return false;
    for (const BotJson& element : *it)
        out.push_back(botJsonText(element));
    return true;
}

std::optional<BotCommand> botCommandFromJson(const BotJson& object)
{
    if (!object.is_object())
        return std::nullopt;
    BotCommand command;
    // Either list having the wrong type rejects the whole command.
    if (!botJsonTexts(object, "words", command.words) || !botJsonTexts(object, "buttons", command.buttons))
        return std::nullopt;
    if (const auto it = object.find("reply"); it != object.end() && !it->is_null())
        command.reply = botJsonText(*it);
    return command;
}

BotJson botTextsJson(const QStringList& texts)
{
    BotJson array = BotJson::array();
    for (const QString& text : texts)
        array.push_back(text.toStdString());
    return array;
}

}  // namespace

namespace {

// A word without its blanks and leading slashes, before lower-casing.
QStringView botWordCore(QStringView word)
{
    // Trimmed twice because blanks may follow the slashes: " // help" first becomes "// help",
    // then " help", then "help". A lone "/" ends up empty.
    word = word.trimmed();
    while (word.startsWith(u'/'))
        word = word.mid(1);
    return word.trimmed();
}

// Whether `word` normalises to `wanted` (already normal) without copying it:
// code unit by code unit, simple lower-casing is the full one everywhere but
// U+0130 and outside the basic plane, which take the long way.
bool botWordIs(QStringView word, const QString& wanted)
{
    word = botWordCore(word);
    for (const QChar c : word) {
        if (c.isSurrogate() || c.unicode() == 0x0130)
            return word.toString().toLower() == wanted;
    }
    // On this path lower-casing keeps the number of code units, so different lengths cannot match.
    if (word.size() != wanted.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i].toLower() != wanted[i])
            return false;
    }
    return true;
}

}  // namespace

QString norm(const QString& text) { return botWordCore(text).toString().toLower(); }

bool BotCommand::isStart() const
{
    static const QString start = QStringLiteral("start");
    return std::any_of(words.begin(), words.end(), [](const QString& word) { return botWordIs(word, start); });
}

std::string_view botProblemWord(BotProblem problem)
{
    switch (problem) {
    case BotProblem::commands:
        return "commands";
    case BotProblem::words:
        return "words";
    case BotProblem::reply:
        return "reply";
    case BotProblem::buttons:
        return "buttons";
    }
    return {};
}

BotDefinition BotDefinition::decode(const QString& text)
{
    const std::string utf8 = text.toStdString();
    return decode(std::string_view(utf8));
}

BotDefinition BotDefinition::decode(std::string_view text)
{
    // Blank text is answered here, before the parser sees it.
    if (QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().isEmpty())
        return {};
    bool tooDeep = false;
    const auto capped = [&tooDeep](int depth, BotJson::parse_event_t event, BotJson&) {
        const bool opens =
            event == BotJson::parse_event_t::object_start || event == BotJson::parse_event_t::array_start;
        // The outermost object opens at depth 0, so 32 levels pass and the 33rd sets the flag.
        // From then on the callback rejects whatever follows, and the check after parsing refuses
        // the text as a whole.
        if (opens && depth >= kBotJsonDepthCap)
            tooDeep = true;
        return !tooDeep;
    };
    const BotJson json = parseOrderedJson(text, capped, false);
    if (tooDeep || json.is_discarded() || !json.is_object())
        return {};
    BotDefinition definition;
    if (const auto it = json.find("commands"); it != json.end() && !it->is_null()) {
        if (!it->is_array())
            return {};
        for (const BotJson& element : *it) {
            std::optional<BotCommand> command = botCommandFromJson(element);
            // One malformed command empties the whole definition, including commands already read.
            if (!command)
                return {};
            definition.commands.push_back(std::move(*command));
        }
    }
    if (const auto it = json.find("fallback"); it != json.end() && !it->is_null())
        definition.fallback = botJsonText(*it);
    return definition;
}

std::string BotDefinition::encode() const
{
    BotJson json = BotJson::object();
    BotJson list = BotJson::array();
    // All three keys are written even when empty, in this order, since ordered_json keeps
    // insertion order. Keys that decoding does not read are not carried over.
    for (const BotCommand& command : commands) {
        BotJson object = BotJson::object();
        object["words"] = botTextsJson(command.words);
        object["reply"] = command.reply.toStdString();
        object["buttons"] = botTextsJson(command.buttons);
        list.push_back(std::move(object));
    }
    json["commands"] = std::move(list);
    json["fallback"] = fallback.toStdString();
    return dumpJson(json, -1, ' ', false, BotJson::error_handler_t::replace);
}

const BotCommand* BotDefinition::commandFor(const QString& text) const
{
    // The text is normalised once, as botWordIs expects; the stored words are compared without
    // copies. If two commands share a word, the earlier one wins.
    const QString wanted = norm(text);
    for (const BotCommand& command : commands) {
        for (const QString& word : command.words) {
            if (botWordIs(word, wanted))
                return &command;
        }
    }
    return nullptr;
}

BotCommand* BotDefinition::commandFor(const QString& text)
{
    // as_const selects the const overload; without it this method would call itself. Casting the
    // const away is valid because this object is not const here.
    return const_cast<BotCommand*>(std::as_const(*this).commandFor(text));
}

BotCommand& BotDefinition::start()
{
    for (BotCommand& command : commands) {
        if (command.isStart())
            return command;
    }
    // Asking for a missing start command creates it, at the front of the list, so this call can
    // change the definition.
    commands.emplace_front(QStringList{QStringLiteral("/start")});
    return commands.front();
}

void BotDefinition::addButton(BotCommand& command, const QString& label)
{
    command.buttons.push_back(label);
    // A label that already calls a command adds none: "HELP" finds the word "/help". Otherwise a
    // command with the label as its only word is appended, after the last use of the `command`
    // reference.
    if (commandFor(label) == nullptr)
        commands.emplace_back(QStringList{label});
}

std::optional<BotProblem> BotDefinition::problem() const
{
    // Reports only the first problem, going through the commands in order and checking words,
    // reply and buttons in each. Counts equal to the limits pass, and so does a definition without
    // commands.
    if (commands.size() > std::size_t(kBotMaxCommands))
        return BotProblem::commands;
    for (const BotCommand& command : commands) {
        // One word with something left after trimming and slash removal is enough; a command whose
        // words are all like "/" could not be called.
        const bool called = std::any_of(command.words.begin(), command.words.end(),
                                        [](const QString& word) { return !botWordCore(word).isEmpty(); });
        if (!called)
            return BotProblem::words;
        if (command.reply.trimmed().isEmpty())
            return BotProblem::reply;
        if (command.buttons.size() > kBotMaxButtons)
            return BotProblem::buttons;
    }
    return std::nullopt;
}

}  // namespace kestu
