// The page decoration text: what reading keeps, what writing gives, and that
// one bad slot never spoils the others.
#include <gtest/gtest.h>

#include <string>

#include "app/protocol/page_decor.h"

namespace kestu {
namespace {

// One row: the text to read, the word expected in each slot, and the exact text written back. An
// empty word means that the slot is unset.
struct DecorCase {
    const char* what;
    std::string text;
    const char* cover;
    const char* ornament;
    const char* name;
    const char* buttons;
    const char* background;
    const char* encoded;
};

TEST(PageDecor, ReadsEachSlotByItselfAndWritesOnlyTheSetOnes)
{
    // Text that is not a JSON object, is nested too deeply or is too long gives an empty
    // decoration, even where a valid cover stands in it. Otherwise each slot is judged against its
    // own list: "gold" is a name but no cover, and "neon" is both. Writing uses a fixed slot order
    // whatever the order read. In the size row the padding alone has maxTextBytes letters, so only
    // the length can be the reason for refusing it.
    const DecorCase cases[] = {
        {"empty", "", "", "", "", "", "", ""},
        {"blanks", "  \n\t ", "", "", "", "", "", ""},
        {"not json", "{cover:aurora", "", "", "", "", "", ""},
        {"array", R"(["aurora"])", "", "", "", "", "", ""},
        {"number", "42", "", "", "", "", "", ""},
        {"string", R"("aurora")", "", "", "", "", "", ""},
        {"empty object", "{}", "", "", "", "", "", ""},
        {"unlisted name, other member", R"({"cover":"aurora","name":"plaid","x":1})", "aurora", "", "", "", "",
         R"({"cover":"aurora"})"},
        {"cover a number", R"({"cover":7,"name":"gold"})", "", "", "gold", "", "", R"({"name":"gold"})"},
        {"value of another slot", R"({"cover":"gold","name":"aurora"})", "", "", "", "", "", ""},
        {"neon in both", R"({"name":"neon","cover":"neon"})", "neon", "", "neon", "", "",
         R"({"cover":"neon","name":"neon"})"},
        {"case matters", R"({"cover":"Aurora","buttons":"GLOW"})", "", "", "", "", "", ""},
        {"all five, any order",
         R"({"background":"bokeh","buttons":"shine","name":"fire","ornament":"snow","cover":"sakura"})", "sakura",
         "snow", "fire", "shine", "bokeh",
         R"({"cover":"sakura","ornament":"snow","name":"fire","buttons":"shine","background":"bokeh"})"},
        {"white space around", "  {\"ornament\" : \"hearts\"}\n", "", "hearts", "", "", "", R"({"ornament":"hearts"})"},
        {"nested other member", R"({"background":"grid","extra":{"a":[1,2]}})", "", "", "", "", "grid",
         R"({"background":"grid"})"},
        {"too deep", R"({"cover":"ocean","x":[[[[[[[[[[1]]]]]]]]]]})", "", "", "", "", "", ""},
        {"over the size limit",
         R"({"cover":"night","pad":")" + std::string(PageDecor::maxTextBytes, 'a') + R"("})", "", "", "", "", "", ""},
    };
    for (const DecorCase& c : cases) {
        const PageDecor decor = PageDecor::parse(c.text);
        EXPECT_EQ(decor.cover(), c.cover) << c.what;
        EXPECT_EQ(decor.ornament(), c.ornament) << c.what;
        EXPECT_EQ(decor.name(), c.name) << c.what;
        EXPECT_EQ(decor.buttons(), c.buttons) << c.what;
        EXPECT_EQ(decor.background(), c.background) << c.what;
        EXPECT_EQ(decor.encode(), c.encoded) << c.what;
        // The decoration must count as empty exactly when nothing is written for it, so the
        // expected text serves for both checks.
        EXPECT_EQ(decor.isEmpty(), std::string(c.encoded).empty()) << c.what;
        // What was written reads back as the same decoration.
        EXPECT_EQ(PageDecor::parse(decor.encode()), decor) << c.what;
    }
}

// The argument has to tell a field that was not named from one set to "": the first keeps the old
// word, the second clears the slot.
TEST(PageDecor, CopyWithKeepsWhatIsLeftOutAndAnEmptyWordSwitchesASlotOff)
{
    const PageDecor named = PageDecor().copyWith({.name = "gold"});
    EXPECT_EQ(named.encode(), R"({"name":"gold"})");
    // copyWith returns a new value and leaves its source alone; named still holds "gold" when it
    // is copied again below.
    EXPECT_TRUE(named.copyWith({.name = ""}).isEmpty());
    EXPECT_EQ(named.copyWith({.name = ""}).encode(), "");

    const PageDecor both = named.copyWith({.cover = "aurora"});
    EXPECT_EQ(both.encode(), R"({"cover":"aurora","name":"gold"})");
    // Naming no field at all gives an equal copy, not an empty decoration.
    EXPECT_EQ(both.copyWith({}).encode(), both.encode());
    // One call can clear a slot and set another, and name, not mentioned, stays.
    EXPECT_EQ(both.copyWith({.cover = "", .background = "dusk"}).encode(), R"({"name":"gold","background":"dusk"})");

    // Writing does not judge the words; reading does.
    const PageDecor odd = PageDecor().copyWith({.buttons = "wobble"});
    EXPECT_EQ(odd.encode(), R"({"buttons":"wobble"})");
    EXPECT_TRUE(PageDecor::parse(odd.encode()).isEmpty());
    // A slot can hold a word that names no kind, so a non-empty word doesn't promise a kind other
    // than none.
    EXPECT_EQ(odd.buttonsKind(), ButtonEffectKind::none);
    // A word that is not UTF-8 still writes.
    EXPECT_FALSE(PageDecor().copyWith({.ornament = "\xff\xfe"}).encode().empty());
}

// Every slot resolves its word to an enum of its own, so the same word can stand in two slots
// without a clash. The words here differ, so a getter that looked at the wrong slot would not find
// its kind.
TEST(PageDecor, SlotsNameTheirKinds)
{
    const PageDecor decor = PageDecor::parse(
        R"({"cover":"night","ornament":"branches","name":"ice","buttons":"rim","background":"paper"})");
    EXPECT_EQ(decor.coverKind(), ProfileCover::night);
    EXPECT_EQ(decor.ornamentKind(), OrnamentKind::branches);
    EXPECT_EQ(decor.nameKind(), NameStyle::ice);
    EXPECT_EQ(decor.buttonsKind(), ButtonEffectKind::rim);
    EXPECT_EQ(decor.backgroundKind(), BackgroundKind::paper);
    // An unset slot gives none, the same answer as for an unlisted word.
    EXPECT_EQ(PageDecor().coverKind(), ProfileCover::none);
}

}  // namespace
}  // namespace kestu
