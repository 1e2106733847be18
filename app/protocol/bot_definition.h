// A bot's built-in behaviour, composed without code: commands, each called by
// words, answering with a reply and offering buttons, plus one fallback. Its
// JSON text is the `builtin` of a bot; the client writes it, the server
// answers the bot's chats from it.
#pragma once

#include <list>
#include <optional>
#include <string_view>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu {

// The normal form words are compared in: trimmed, every leading "/" gone,
// trimmed again, fully lower-cased.
QString norm(const QString& text);

struct BotCommand {
    QStringList words;  // as typed; compared only after norm
    QString reply;
    QStringList buttons;  // labels; tapping one sends the label

    BotCommand() = default;
    explicit BotCommand(QStringList words, QString reply = {}, QStringList buttons = {})
        : words(std::move(words))
        , reply(std::move(reply))
        , buttons(std::move(buttons))
    {
    }

    bool isStart() const;
    bool operator==(const BotCommand&) const = default;
};

enum class BotProblem { commands, words, reply, buttons };
// The problem's code, the same word as the JSON key it concerns.
std::string_view botProblemWord(BotProblem problem);

inline constexpr int kBotMaxCommands = 50;
inline constexpr int kBotMaxButtons = 8;

struct BotDefinition {
    // A list, so that a command stays the same object while others are added
    // or removed around it (the builder keys its fields by command).
    std::list<BotCommand> commands;
    QString fallback;

    // Never fails: anything malformed, nested too deep or only partly
    // readable gives the empty definition.
    static BotDefinition decode(std::string_view text);
    static BotDefinition decode(const QString& text);
    // Compact JSON in a fixed key order, non-ASCII characters as they are.
    std::string encode() const;

    // The first command with a word equal to the text after norm.
    BotCommand* commandFor(const QString& text);
    const BotCommand* commandFor(const QString& text) const;
    // The first start command; one with the word "/start" is put in front
    // when there is none.
    BotCommand& start();
    // Appends the label to the command's buttons, and a command answering it
    // at the end when none does yet. The button limit is the caller's.
    void addButton(BotCommand& command, const QString& label);
    // The first rule broken, in the order: too many commands, then per
    // command no word, an empty reply, too many buttons.
    std::optional<BotProblem> problem() const;

    bool operator==(const BotDefinition&) const = default;
};

}  // namespace kestu
