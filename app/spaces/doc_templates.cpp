/*
 * Holds the page templates as two constant tables of UTF-16 texts, English and Russian, and looks
 * them up by id. docTemplates gives the order and the icons; a caller takes an id from it and asks
 * docTemplateWords for the title and description and docTemplateBody for the markup. Both search
 * through textsOf, so an id it does not find gives empty strings in either. The ids tie the list
 * and the two tables together: a template has to stand in all three under the same spelling.
 */
#include "app/spaces/doc_templates.h"

namespace kestu {
namespace {

// Points to string literals, which live as long as the program, so the tables need no construction
// at run time and a pointer to an entry stays valid.
struct TemplateTexts {
    // The lookup key, not a text to show; it is the same in both languages.
    const char16_t* id;
    const char16_t* title;
    const char16_t* description;
    // Lines joined by line feeds, the last one without. The marker of a line picks its block: "##
    // " gives a heading, "- [ ] " an open check item, "> [!info] " a callout.
    const char16_t* body;
};

// English texts.
constexpr TemplateTexts kEnglish[] = {
    {u"meeting", u"Meeting notes", u"Who came, what was decided, who does what",
     u"> [!info] Date: \u2026 \u00b7 Host: \u2026\n"
     u"## Attendees\n"
     u"- \u2026\n"
     u"## Agenda\n"
     u"1. \u2026\n"
     u"## Decisions\n"
     u"- \u2026\n"
     u"## Action items\n"
     u"- [ ] Who \u2014 what \u2014 by when"},
    {u"requirements", u"Requirements", u"Goal, stories, what is in and out",
     u"> [!info] Status: draft \u00b7 Owner: \u2026\n"
     u"## Goal\n"
     u"Why it is needed and how we will know it worked.\n"
     u"## User stories\n"
     u"- As a user, I want \u2026 so that \u2026\n"
     u"## In scope\n"
     u"- \u2026\n"
     u"## Out of scope\n"
     u"- \u2026\n"
     u"## Open questions\n"
     u"- [ ] \u2026"},
    {u"decision", u"Decision", u"Context, options, the choice and why",
     u"> [!info] Decided: date \u00b7 By: \u2026\n"
     u"## Context\n"
     u"What is going on and why a decision is needed.\n"
     u"## Options\n"
     u"1. \u2026\n"
     u"2. \u2026\n"
     u"## Decision\n"
     u"What we chose.\n"
     u"## Why\n"
     u"- \u2026\n"
     u"## Consequences\n"
     u"- \u2026"},
    {u"howto", u"How-to", u"Step by step",
     u"In short: what this helps you do.\n"
     u"## You will need\n"
     u"- \u2026\n"
     u"## Steps\n"
     u"1. \u2026\n"
     u"2. \u2026\n"
     u"3. \u2026\n"
     u"> [!info] If something goes wrong, ask in the \u00abhelp\u00bb room."},
    {u"retro", u"Retrospective", u"What went well, what did not, what changes",
     u"## What went well\n"
     u"- \u2026\n"
     u"## What got in the way\n"
     u"- \u2026\n"
     u"## What we will try\n"
     u"- [ ] \u2026"},
};

// Russian texts, in the same order.
constexpr TemplateTexts kRussian[] = {
    {u"meeting", u"Протокол встречи", u"Кто был, что решили, кто что делает",
     u"> [!info] Дата: \u2026 \u00b7 Ведущий: \u2026\n"
     u"## Участники\n"
     u"- \u2026\n"
     u"## Повестка\n"
     u"1. \u2026\n"
     u"## Решения\n"
     u"- \u2026\n"
     u"## Задачи\n"
     u"- [ ] Кто \u2014 что \u2014 к какому сроку"},
    {u"requirements", u"Требования", u"Цель, сценарии, что входит и что нет",
     u"> [!info] Статус: черновик \u00b7 Ответственный: \u2026\n"
     u"## Цель\n"
     u"Зачем это нужно и как поймём, что получилось.\n"
     u"## Сценарии\n"
     u"- Как пользователь, я хочу \u2026, чтобы \u2026\n"
     u"## Входит\n"
     u"- \u2026\n"
     u"## Не входит\n"
     u"- \u2026\n"
     u"## Открытые вопросы\n"
     u"- [ ] \u2026"},
    {u"decision", u"Решение", u"Контекст, варианты, что выбрали и почему",
     u"> [!info] Решили: дата \u00b7 Кто: \u2026\n"
     u"## Контекст\n"
     u"Что происходит и почему нужно решать.\n"
     u"## Варианты\n"
     u"1. \u2026\n"
     u"2. \u2026\n"
     u"## Решение\n"
     u"Что выбрали.\n"
     u"## Почему\n"
     u"- \u2026\n"
     u"## Последствия\n"
     u"- \u2026"},
    {u"howto", u"Инструкция", u"Шаг за шагом, как сделать",
     u"Коротко: что эта инструкция помогает сделать.\n"
     u"## Что понадобится\n"
     u"- \u2026\n"
     u"## Шаги\n"
     u"1. \u2026\n"
     u"2. \u2026\n"
     u"3. \u2026\n"
     u"> [!info] Если что-то пошло не так \u2014 напишите в комнату \u00abпомощь\u00bb."},
    {u"retro", u"Ретроспектива", u"Что было хорошо, что плохо, что изменим",
     u"## Что было хорошо\n"
     u"- \u2026\n"
     u"## Что мешало\n"
     u"- \u2026\n"
     u"## Что попробуем\n"
     u"- [ ] \u2026"},
};

const TemplateTexts* textsOf(const QString& id, bool russian)
{
    // Both tables need the same number of entries: the conditional expression has to choose
    // between two arrays of one type, so a template added to one language alone does not compile.
    for (const TemplateTexts& texts : russian ? kRussian : kEnglish) {
        // Upper and lower case differ here: "Meeting" finds nothing.
        if (id == QStringView(texts.id))
            return &texts;
    }
    return nullptr;
}

}  // namespace

const QList<DocTemplate>& docTemplates()
{
    // Built on the first call and shared from then on, so callers may keep the reference while the
    // program runs.
    static const QList<DocTemplate> templates = {
        {QStringLiteral("meeting"), QStringLiteral("groups")},
        {QStringLiteral("requirements"), QStringLiteral("assignment")},
        {QStringLiteral("decision"), QStringLiteral("gavel")},
        {QStringLiteral("howto"), QStringLiteral("menu_book")},
        {QStringLiteral("retro"), QStringLiteral("replay")},
    };
    return templates;
}

std::pair<QString, QString> docTemplateWords(const QString& id, bool russian)
{
    const TemplateTexts* texts = textsOf(id, russian);
    if (!texts)
        return {};
    // Without a length, fromUtf16 reads up to the closing zero of the literal and copies the text,
    // so the caller gets strings of its own.
    return {QString::fromUtf16(texts->title), QString::fromUtf16(texts->description)};
}

QString docTemplateBody(const QString& id, bool russian)
{
    const TemplateTexts* texts = textsOf(id, russian);
    return texts ? QString::fromUtf16(texts->body) : QString();
}

}  // namespace kestu
