// The ready-made bots a new built-in bot starts from, in English and Russian.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include <QtCore/QString>

#include "app/protocol/bot_definition.h"

namespace kestu {

struct BotTemplate {
    const char* id;
    const char* icon;     // a name of the icon set
    std::uint32_t color;  // ARGB of the icon square
    bool forKids;
    bool soon;  // not available yet: dimmed, cannot be picked
};

// The picker's tiles in their order.
std::span<const BotTemplate> botTemplates();

// (title, description) of a template; two empty texts for an unknown id.
std::pair<QString, QString> templateWords(const QString& id, bool russian);

// A new definition on every call, with `name` in the greetings; ids without
// content of their own give the blank bot.
BotDefinition templateBot(const QString& id, const QString& name, bool russian);

}  // namespace kestu
