/*
 * Pins the built-in document templates by exact value: the picker's ids and icons, the names and
 * descriptions in English and Russian, and the starting bodies. The bodies are also run through
 * parseDocBlocks, which ties the template text to the block parser, so a change in either can fail
 * here. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include "app/spaces/doc_blocks.h"
#include "app/spaces/doc_templates.h"

namespace kestu {
namespace {

TEST(DocTemplates, PickerOrderAndIcons)
{
    QStringList ids;
    QStringList icons;
    for (const DocTemplate& t : docTemplates()) {
        ids.append(t.id);
        icons.append(t.icon);
    }
    // List equality is order-sensitive, so moving, adding or dropping a template fails here even
    // when its words and body are right.
    EXPECT_EQ(ids, (QStringList{"meeting", "requirements", "decision", "howto", "retro"}));
    EXPECT_EQ(icons, (QStringList{"groups", "assignment", "gavel", "menu_book", "replay"}));
}

TEST(DocTemplates, WordsInBothLanguages)
{
    struct Case {
        const char* id;
        const char* english;
        const char* englishDescription;
        const char* russian;
        const char* russianDescription;
    };
    // The ids are written out by hand, not read from docTemplates(), so a new template needs its
    // own row here and in the body table below.
    const Case cases[] = {
        {"meeting", "Meeting notes", "Who came, what was decided, who does what", "Протокол встречи",
         "Кто был, что решили, кто что делает"},
        {"requirements", "Requirements", "Goal, stories, what is in and out", "Требования",
         "Цель, сценарии, что входит и что нет"},
        {"decision", "Decision", "Context, options, the choice and why", "Решение",
         "Контекст, варианты, что выбрали и почему"},
        {"howto", "How-to", "Step by step", "Инструкция", "Шаг за шагом, как сделать"},
        {"retro", "Retrospective", "What went well, what did not, what changes", "Ретроспектива",
         "Что было хорошо, что плохо, что изменим"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(docTemplateWords(c.id, false), std::make_pair(QString(c.english), QString(c.englishDescription)));
        EXPECT_EQ(docTemplateWords(c.id, true), std::make_pair(QString(c.russian), QString(c.russianDescription)));
    }
}

TEST(DocTemplates, UnknownIdGivesNothing)
{
    // Lookup is exact: "Meeting" differs from a real id only by case and "retro " only by a
    // trailing space, and both must find nothing.
    for (const char* id : {"Meeting", "", "retro "}) {
        for (const bool russian : {false, true}) {
            EXPECT_EQ(docTemplateWords(id, russian), std::make_pair(QString(), QString()));
            EXPECT_TRUE(docTemplateBody(id, russian).isEmpty());
        }
    }
}

TEST(DocTemplates, RetroBodies)
{
    const QString english = docTemplateBody("retro", false);
    EXPECT_EQ(english, "## What went well\n- \u2026\n## What got in the way\n- \u2026\n## What we will try\n"
                       "- [ ] \u2026");
    // QString counts UTF-16 units, so each ellipsis is 1: headings 17 + 22 + 19, items 3 + 3 + 7,
    // and 5 line breaks make 76.
    EXPECT_EQ(english.size(), 76);
    EXPECT_EQ(docTemplateBody("retro", true).size(), 65);
}

// Keeps one kind per parsed block in document order, so comparing lists checks both the number of
// blocks and their sequence, but not their text.
QList<DocKind> kindsOf(const QString& body)
{
    QList<DocKind> kinds;
    for (const DocBlock& block : parseDocBlocks(body))
        kinds.append(block.kind);
    return kinds;
}

TEST(DocTemplates, BodiesAreBlockMarkup)
{
    using K = DocKind;
    struct Case {
        const char* id;
        QList<DocKind> kinds;
    };
    const Case cases[] = {
        {"meeting", {K::callout, K::h2, K::bullet, K::h2, K::numbered, K::h2, K::bullet, K::h2, K::check}},
        {"requirements",
         {K::callout, K::h2, K::paragraph, K::h2, K::bullet, K::h2, K::bullet, K::h2, K::bullet, K::h2, K::check}},
        {"decision",
         {K::callout, K::h2, K::paragraph, K::h2, K::numbered, K::numbered, K::h2, K::paragraph, K::h2, K::bullet,
          K::h2, K::bullet}},
        {"howto", {K::paragraph, K::h2, K::bullet, K::h2, K::numbered, K::numbered, K::numbered, K::callout}},
        {"retro", {K::h2, K::bullet, K::h2, K::bullet, K::h2, K::check}},
    };
    for (const Case& c : cases) {
        // Both languages are held to one list of kinds, so a translation may change words but not
        // add, drop or reorder blocks.
        for (const bool russian : {false, true}) {
            const QString body = docTemplateBody(c.id, russian);
            EXPECT_EQ(kindsOf(body), c.kinds) << c.id << (russian ? " ru" : " en");
            EXPECT_FALSE(body.endsWith(u'\n'));
        }
    }
}

TEST(DocTemplates, NumberedLinesKeepTheirNumbers)
{
    // Kinds alone can't tell "1. 2." from "1. 1.", so the digits are matched in the raw text.
    EXPECT_TRUE(docTemplateBody("decision", false).contains("\n1. \u2026\n2. \u2026\n"));
    EXPECT_TRUE(docTemplateBody("howto", true).contains("\n1. \u2026\n2. \u2026\n3. \u2026\n"));
}

}  // namespace
}  // namespace kestu
