// The emote token, its slots and the text controller's two forms.
#include <gtest/gtest.h>

#include "app/text/emote_text.h"

namespace kestu {
namespace {

const QString kId = QStringLiteral("01ABCDEFGHJK");  // 12 characters

// Builds the wire form <:name:id> without checking anything, so the tests can also make tokens
// that break the rules.
QString token(const QString& name, const QString& id = kId) { return "<:" + name + ":" + id + ">"; }

// One such emoji is a surrogate pair, two code units, so pairs(16) is 32 units long.
QString pairs(int count) { return QString(QStringLiteral("😀")).repeated(count); }

TEST(EmoteToken, WhatCountsAsAToken)
{
    struct Case {
        const char* label;
        QString text;
        bool token;
    };
    // Ids have 10 to 32 letters or digits, names 1 to 32 code units without blanks or angle
    // brackets. The name limit counts code units, not visible characters: 16 pairs make 32 and
    // pass, 17 make 34 and do not.
    const Case cases[] = {
        {"plain", token("wave"), true},
        {"id of 10", token("a", "0123456789"), true},
        {"id of 9", token("a", "012345678"), false},
        {"id of 32", token("a", QString(32, u'x')), true},
        {"id of 33", token("a", QString(33, u'x')), false},
        {"id with a dash", token("a", "0123-456789"), false},
        {"name of 32", token(QString(32, u'n')), true},
        {"name of 33", token(QString(33, u'n')), false},
        {"name of 16 surrogate pairs", token(pairs(16)), true},
        {"name of 17 surrogate pairs", token(pairs(17)), false},
        {"empty name", token(""), false},
        {"blank in name", token("a b"), false},
        {"no-break space in name", token(QStringLiteral("a\u00A0b")), false},
        {"angle in name", token("a<b"), false},
        {"upper-case id", token("x", "ABCDEFGHIJ"), true},
        {"no closing", "<:wave:" + kId, false},
    };
    for (const auto& c : cases) {
        const auto found = emoteTokensIn(c.text);
        EXPECT_EQ(found.size(), c.token ? 1 : 0) << c.label;
        EXPECT_EQ(emoteTokenAt(c.text).has_value(), c.token) << c.label;
        // The round trip must give back the same text either way: a token returns from its slot,
        // and anything that is no token passes through untouched.
        EXPECT_EQ(EmoteTextController::toWire(EmoteTextController::fromWire(c.text)), c.text) << c.label;
    }
}

TEST(EmoteToken, FoundAmidTextAndAfterAFalseStart)
{
    // The "<:" at 1 looks like a start, but the '<' at 4 cannot be part of a name. The search has
    // to go on inside the failed piece, or the real token at 4 would be missed.
    const QString text = "a<:b<:wave:" + kId + ">c" + token("x");
    const auto found = emoteTokensIn(text);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].start, 4);
    EXPECT_EQ(found[0].name, "wave");
    EXPECT_EQ(found[0].id, kId);
    EXPECT_EQ(found[1].name, "x");
    // emoteTokenAt tests only the given position and does not search onwards.
    EXPECT_FALSE(emoteTokenAt(text, 0));
    EXPECT_TRUE(emoteTokenAt(text, 4));
}

TEST(EmoteToken, TokenOfAnEmote)
{
    struct Case {
        QString name;
        QString expected;
    };
    // Each character a name may not hold becomes one underscore, and an empty name becomes
    // "emote". In the last case 33 units must shrink to 32, which would split the last pair, so
    // the cut falls at 31: one letter and 15 pairs.
    const Case cases[] = {
        {"wave", "wave"},
        {"a b:c<d>e\tf", "a_b_c_d_e_f"},
        {"", "emote"},
        {QString(40, u'n'), QString(32, u'n')},
        // Cut in code units, never through a surrogate pair.
        {"n" + pairs(16), "n" + pairs(15)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(emoteTokenOf({kId, c.name, {}}), token(c.expected)) << c.name.toStdString();
}

TEST(EmoteToken, PlainTextShowsNamesBetweenColons)
{
    EXPECT_EQ(plainEmoteText("hi " + token("wave") + "!" + token("x")), "hi :wave:!:x:");
    EXPECT_EQ(plainEmoteText("no tokens <: here"), "no tokens <: here");
    // A name of 33 units makes this no token, so it is shown in full, brackets and id included.
    EXPECT_EQ(plainEmoteText(token(QString(33, u'n'))), token(QString(33, u'n')));
}

TEST(EmoteSpans, SplitsTextAndPictures)
{
    const auto spans = emoteSpans("abc" + token("wave") + "!", 15);
    ASSERT_TRUE(spans);
    ASSERT_EQ(spans->size(), 3);
    EXPECT_EQ((*spans)[0], (EmoteSpan{EmoteSpan::Kind::text, "abc", {}, {}, 0}));
    EXPECT_EQ((*spans)[1].kind, EmoteSpan::Kind::emote);
    EXPECT_EQ((*spans)[1].id, kId);
    EXPECT_EQ((*spans)[1].name, "wave");
    // The picture is 1.35 times the size passed in: 15 * 1.35 = 20.25.
    EXPECT_DOUBLE_EQ((*spans)[1].size, 20.25);
    EXPECT_EQ((*spans)[2].text, "!");

    const auto lone = emoteSpans(token("wave"), 15);
    ASSERT_TRUE(lone);
    // No empty text spans are put around a token that stands alone.
    ASSERT_EQ(lone->size(), 1);
    EXPECT_EQ(lone->front().kind, EmoteSpan::Kind::emote);

    // Text without a valid token gives no list at all, so a caller can tell it apart and draw it
    // as plain text. The id "short" has only 5 characters.
    EXPECT_FALSE(emoteSpans("plain text", 15));
    EXPECT_FALSE(emoteSpans(token("x", "short"), 15));
}

TEST(EmoteSlots, HandedOutInFirstSeenOrderAndKept)
{
    const QString a = token("a"), b = token("b");
    // Each token shrinks to one character, so three tokens and two blanks make 5. The expected
    // values need a slot table that is empty when the test starts.
    const QString shown = EmoteTextController::fromWire(a + " " + b + " " + a);
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown[0], QChar(kFirstSlot));
    EXPECT_EQ(shown[2], QChar(kFirstSlot + 1));
    EXPECT_EQ(shown[4], shown[0]);
    EXPECT_EQ(EmoteTextController::toWire(shown), a + " " + b + " " + a);
    // A slot typed or pasted later stands for its token; an unknown one stays.
    EXPECT_EQ(EmoteTextController::toWire(QString(QChar(kFirstSlot + 1)) + QChar(kFirstSlot + 7)),
              b + QChar(kFirstSlot + 7));
    // The same token in another controller gets the same slot.
    EmoteTextController other;
    // Slots belong to the whole process and not to one controller, so text can move between fields
    // and keep its meaning.
    other.setWireText(b);
    EXPECT_EQ(other.text(), QString(QChar(kFirstSlot + 1)));
}

TEST(EmoteSlots, TheTokenAfterTheLastSlotStaysText)
{
    // Fills the table from empty, so e0 has the first slot and e2047 the last of 2048.
    for (int i = 0; i < kSlotCount; ++i)
        ASSERT_TRUE(slotFor(token("e" + QString::number(i))));
    EXPECT_EQ(slotsInUse(), kSlotCount);
    EXPECT_EQ(*slotFor(token("e2047")), QChar(kFirstSlot + kSlotCount - 1));
    const QString late = token("late");
    // No slot is taken back for a newcomer, since text already on screen may still hold it. The
    // late token stays readable as its wire form in both directions.
    EXPECT_FALSE(slotFor(late));
    EXPECT_EQ(EmoteTextController::fromWire("x" + late), "x" + late);
    EXPECT_EQ(EmoteTextController::toWire("x" + late), "x" + late);
    // Tokens seen before still get their slots.
    EXPECT_EQ(EmoteTextController::fromWire(token("e0")), QString(QChar(kFirstSlot)));
    // Neither the refused token nor the lookup of a known one has changed the count.
    EXPECT_EQ(slotsInUse(), kSlotCount);
}

TEST(EmoteTextController, InsertWire)
{
    EmoteTextController fresh;
    // The two numbers are the selection's ends; -1 means there is none, and then the insertion
    // goes to the end of the text.
    fresh.setValue("abc", -1, -1);
    fresh.insertWire(token("w"));
    EXPECT_EQ(fresh.text(), "abc" + EmoteTextController::fromWire(token("w")));
    EXPECT_EQ(fresh.selectionBase(), 4);
    EXPECT_EQ(fresh.wireText(), "abc" + token("w"));

    EmoteTextController middle;
    // The selection covers "b", which the insertion replaces.
    middle.setValue("abc", 1, 2);
    int changes = 0;
    QObject::connect(&middle, &ChangeNotifier::changed, [&] { ++changes; });
    middle.insertWire("x" + token("w"));
    const QString display = "x" + EmoteTextController::fromWire(token("w"));
    EXPECT_EQ(middle.text(), "a" + display + "c");
    EXPECT_EQ(middle.selectionBase(), 1 + display.size());
    // Base and extent are equal, so the caret stands after the inserted text: 1 + 2 = 3, counted
    // in displayed characters and not in wire form.
    EXPECT_EQ(middle.selectionExtent(), 1 + display.size());
    // Text and selection change together, so listeners hear of it once and never see one without
    // the other.
    EXPECT_EQ(changes, 1);

    EmoteTextController byEmote;
    byEmote.insertEmote({kId, "my emote", {}});
    // The emote's name goes through the same cleaning as in emoteTokenOf, hence the underscore.
    EXPECT_EQ(byEmote.wireText(), token("my_emote"));
    EXPECT_EQ(byEmote.text().size(), 1);
}

TEST(EmoteTextController, WireTextPutsTheCaretAtTheEnd)
{
    EmoteTextController controller;
    controller.setWireText("hi " + token("w"));
    // Three characters of text and one slot; the caret positions below count the slot as one as
    // well.
    EXPECT_EQ(controller.text().size(), 4);
    EXPECT_EQ(controller.selectionBase(), 4);
    EXPECT_EQ(controller.selectionExtent(), 4);
    EXPECT_EQ(controller.wireText(), "hi " + token("w"));
}

}  // namespace
}  // namespace kestu
